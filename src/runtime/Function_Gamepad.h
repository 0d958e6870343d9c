// The gamepad_* builtins over the pad slots (Gamepad_Class.h).
#pragma once

// Registers the 18 builtins, then sets the slots up (Gamepad_Init).
void InitGamepadFunctions();
