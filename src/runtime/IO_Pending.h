// The pending side of the input state (IO.h): the 2,560-byte window-input
// record into which the window procedure records raw keyboard and mouse
// input as messages arrive. The
// input layer copies it whole before every frame (WindowInput_Take), which
// also clears the edges (pressed, released, wheel) and the typed characters,
// so each take-over sees exactly what happened since the previous one.
//
// Keys are 0..255 after the key map (the input layer installs it through
// g_pfnWindowKeyMap; until then keys are kept as they come). Held keys and buttons stay held
// across take-overs. Typed characters are queued in order; the input layer
// applies them to its keyboard string.
#pragma once
#include <cstddef>
#include <cstdint>

struct WindowPointerRecord {
    int32_t state = 0;   // 0x80000003 while the left button is down, else 0
    int32_t x = 0, y = 0;
    int32_t last = 0;
};

constexpr int kWindowInputMaxChars = 864;

struct WindowInputRecord {
    uint8_t  keysHeld[256] = {};
    uint8_t  keysPressed[256] = {};
    uint8_t  keysReleased[256] = {};
    int32_t  lastKey = 0;
    int32_t  currentKey = 0;
    int32_t  previousKey = 0;       // the current key before the latest key went down
    uint16_t lastChar = 0;
    uint16_t charCount = 0;         // characters queued in chars
    int32_t  mouseX = 0, mouseY = 0;    // client coordinates
    int32_t  currentButton = 0;     // 1 left, 2 right, 3 middle, 0 none
    int32_t  lastButton = 0;
    uint8_t  buttonsHeld[3] = {};
    uint8_t  buttonsPressed[3] = {};
    uint8_t  buttonsReleased[3] = {};
    uint8_t  wheelUp = 0, wheelDown = 0;
    uint8_t  charsDropped = 0;      // characters arrived while the queue was full
    uint8_t  reserved[4] = {};
    WindowPointerRecord pointer0;
    uint16_t chars[kWindowInputMaxChars] = {};
};
static_assert(sizeof(WindowInputRecord) == 2560, "the window-input record is 2,560 bytes");

extern WindowInputRecord g_WindowInput;
inline int WindowInput_KeyAsIs(int code) { return code; }
extern int (*g_pfnWindowKeyMap)(int code);

// Called by the window procedure.
void IO_OnKeyDown(int code, bool repeat);
void IO_OnKeyUp(int code);
void IO_OnChar(uint16_t c);
void IO_OnMouseDown(int button, int x, int y);
void IO_OnMouseUp(int button, int x, int y);
void IO_OnMouseMove(int x, int y);
void IO_OnWheelUp();
void IO_OnWheelDown();

// Copies the record into out and clears its edges and character queue.
void WindowInput_Take(WindowInputRecord& out);
// Everything back to zero (start-up).
void WindowInput_Clear();
