/*
 * Folds each window message into one global record and hands that record on. The handlers check
 * their key or button first, then update held state, which persists, and edge flags, which gather
 * until WindowInput_Take copies the record and resets them.
 */
#include "runtime/IO_Pending.h"

#include <cstring>

WindowInputRecord g_WindowInput;
int (*g_pfnWindowKeyMap)(int code) = WindowInput_KeyAsIs;

namespace {

int MapKey(int code) { return g_pfnWindowKeyMap(code); }

bool ValidButton(int b) { return b >= 1 && b <= 3; }

}  // namespace

void WindowInput_Clear() { g_WindowInput = WindowInputRecord{}; }

void IO_OnKeyDown(int code, bool repeat)
{
    int key = MapKey(code);
    if (key < 0 || key > 255) return;
    WindowInputRecord& r = g_WindowInput;
    r.previousKey = r.currentKey;
    r.lastKey = key;
    r.currentKey = key;
    // A repeat never counts as a press, but it still marks the key held below.
    if (!r.keysHeld[key] && !repeat) r.keysPressed[key] = 1;
    r.keysHeld[key] = 1;
}

void IO_OnKeyUp(int code)
{
    int key = MapKey(code);
    if (key < 0 || key > 255) return;
    WindowInputRecord& r = g_WindowInput;
    if (r.currentKey == key) {
        int prev = r.previousKey;
        // Hold 65, then press 66: releasing 66 makes 65 current again, because it is still held.
        // With no earlier key held the result is 0.
        r.currentKey = (prev != key && prev >= 0 && prev <= 255 && r.keysHeld[prev]) ? prev : 0;
    }
    r.keysHeld[key] = 0;
    r.keysReleased[key] = 1;
}

void IO_OnChar(uint16_t c)
{
    WindowInputRecord& r = g_WindowInput;
    r.lastChar = c;
    // A full queue keeps the earliest characters and drops the new one, though lastChar has
    // already taken it.
    if (r.charCount >= kWindowInputMaxChars) {
        r.charsDropped = 1;
        return;
    }
    r.chars[r.charCount++] = c;
}

void IO_OnMouseDown(int button, int x, int y)
{
    if (!ValidButton(button)) return;
    WindowInputRecord& r = g_WindowInput;
    r.currentButton = button;
    r.lastButton = button;
    if (!r.buttonsHeld[button - 1]) r.buttonsPressed[button - 1] = 1;
    r.buttonsHeld[button - 1] = 1;
    if (button == 1) r.pointer0 = WindowPointerRecord{int32_t(0x80000003u), x, y, 0};
}

void IO_OnMouseUp(int button, int x, int y)
{
    if (!ValidButton(button)) return;
    WindowInputRecord& r = g_WindowInput;
    r.currentButton = 0;
    // The pressed flag stays, as for keys: a click or a tap that goes down
    // and up between two take-overs shows as pressed and released.
    r.buttonsHeld[button - 1] = 0;
    r.buttonsReleased[button - 1] = 1;
    if (button == 1) r.pointer0 = WindowPointerRecord{0, x, y, 0};
}

void IO_OnMouseMove(int x, int y)
{
    g_WindowInput.mouseX = x;
    g_WindowInput.mouseY = y;
}

void IO_OnWheelUp() { g_WindowInput.wheelUp = 1; }
void IO_OnWheelDown() { g_WindowInput.wheelDown = 1; }

void WindowInput_Take(WindowInputRecord& out)
{
    WindowInputRecord& r = g_WindowInput;
    // The copy must come before the clearing, or the edges would be lost. Held state, current and
    // last values, the mouse position and pointer0 stay for the next take-over.
    out = r;
    std::memset(r.keysPressed, 0, sizeof r.keysPressed);
    std::memset(r.keysReleased, 0, sizeof r.keysReleased);
    std::memset(r.buttonsPressed, 0, sizeof r.buttonsPressed);
    std::memset(r.buttonsReleased, 0, sizeof r.buttonsReleased);
    r.wheelUp = r.wheelDown = 0;
    r.charCount = 0;
    r.charsDropped = 0;
}
