// The input state the game reads: keys, characters, mouse buttons, the wheel
// and the pointer, changed only at the start of a step. The window procedure
// records what arrives in the pending side (IO_Pending.h, through IO_On*);
// IO_Update turns it into this state once per step, so every event, builtin
// and variable of a step sees the same input, and pressed and released count
// from the previous step. With playback on, the step's state comes from the
// record file instead (IO_Record.h); with recording on, it is written there;
// virtual keys (VirtualKeys.h) add theirs after the window input.
// Out-of-range keys (0..255), buttons (1..3) and devices (0..9) are ignored by
// every setter and read as 0 or false.
#pragma once
#include <cstdint>

#include "runtime/IO_Pending.h"

constexpr int kIOKeyCount = 256;
constexpr int kIOMouseDevices = 10;
constexpr int kIOButtons = 3;
constexpr int kIOKeyboardStringMax = 1024;   // 16-bit units, a 0 follows
constexpr int kIOPointerCount = 128;

struct InputState {
    uint16_t lastChar = 0;
    uint16_t keyboardString[kIOKeyboardStringMax + 1] = {};
    int32_t  lastKey = 0;
    int32_t  currentKey = 0;
    uint8_t  keysHeld[kIOKeyCount] = {};
    uint8_t  keysReleased[kIOKeyCount] = {};
    uint8_t  keysPressed[kIOKeyCount] = {};
    int32_t  lastButton[kIOMouseDevices] = {};
    int32_t  currentButton[kIOMouseDevices] = {};
    uint8_t  buttonsHeld[kIOMouseDevices][kIOButtons] = {};
    uint8_t  buttonsReleased[kIOMouseDevices][kIOButtons] = {};
    uint8_t  buttonsPressed[kIOMouseDevices][kIOButtons] = {};
    uint8_t  wheelUp[kIOMouseDevices] = {};
    uint8_t  wheelDown[kIOMouseDevices] = {};
    int32_t  cursorX = 0, cursorY = 0;   // the system cursor, screen coordinates
    int32_t  mouseX = 0, mouseY = 0;     // device 0, client coordinates
};

struct PointerRecord {
    int32_t state = 0;   // bit 31 set while the left button is down
    int32_t x = 0, y = 0;
    int32_t last = 0;
};

extern InputState g_InputState;
extern int g_KeyboardStringLength;              // characters in the keyboard string
extern int32_t g_MouseDeviceX[kIOMouseDevices];   // client coordinates; device 0 only is written
extern int32_t g_MouseDeviceY[kIOMouseDevices];
extern PointerRecord g_Pointers[kIOPointerCount];
extern int32_t g_KeyMap[kIOKeyCount];

// Life cycle.
void IO_Init();
void IO_Update();
void IO_TakeWindowInput();
void IO_Clear();
void IO_Shutdown();
// Run-level reset: a state as after IO_Init, with the sync flag set again.
void IO_ResetRunState();

// Queries.
bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
bool IO_ButtonDown(int button, int device);
bool IO_ButtonPressed(int button, int device);
bool IO_ButtonReleased(int button, int device);
bool IO_WheelUp(int device);
bool IO_WheelDown(int device);
int IO_GetCurrentButton(int device);
int IO_GetLastButton(int device);
int IO_GetCurrentKey();
int IO_GetLastKey();
int IO_GetLastChar();
// The keyboard string as UTF-8 (surrogate pairs joined; a lone surrogate is
// U+FFFD), in a buffer owned here, valid until the next call.
const char* IO_GetKeyboardString();
int IO_GetKeyMap(int code);

// Setters.
void IO_SetCurrentKey(int key);
void IO_SetLastKey(int key);
void IO_SetLastChar(int byte);
void IO_SetKeyboardString(const char* text);
void IO_SetCurrentButton(int button, int device);
void IO_SetLastButton(int button, int device);
void IO_ClearKey(int key);
void IO_ClearButton(int button, int device);
void IO_ClearKeyboard();
void IO_SetKeyMap(int code, int key);
void IO_ResetKeyMap();

// Applies one typed character to the current keyboard string: Backspace
// removes the last one, other characters below 32 add nothing, and a
// character stored into a string of 1023 or more restarts it as its last
// character followed by the new one.
void IO_ApplyChar(uint16_t c);

// The mouse of a device in room coordinates (mouse_x, mouse_y): the window's
// mapping through the views, installed by the wiring; until then the window
// position itself, (0, 0) for devices outside 0..9.
void IO_DeviceMouseAsIs(int device, int* x, int* y);
extern void (*g_pfnDeviceMouseToRoom)(int device, int* x, int* y);
