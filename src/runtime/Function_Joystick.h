// The joystick_* builtins and the step's joystick reads over the joystick
// half of the pad layer (platform/input/PadLayer.h). Builtins number the
// joysticks 1 and 2 (2 is the second, any other number the first); the step
// numbers them 0 and 1.
#pragma once
#include <cstdint>

// Registers the joystick rows of the "Interaction.." group.
void InitJoystickFunctions();

// A numeric-keypad key code for the stick: 97..99 bottom row, 100..102
// middle, 103..105 top; 101 when the joystick cannot be read.
int Joystick_Direction(int joystick);

// What the step's joystick phase reads (joystick 0 or 1).
bool Joystick_Present(int joystick);
bool Joystick_Read(int joystick, int* x, int* y, uint32_t* buttons);
// The device change: both joysticks are tested again before the next phase.
void Joystick_Refresh(int joystick);
