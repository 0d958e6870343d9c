/*
 * Holds the keyboard, mouse and typed-text state that the game reads during one step. Window input
 * gathers in g_WindowInput, and IO_Update moves it into g_InputState once a step, or fills the
 * state from a recording instead. Pressed and released flags last one step, while held flags carry
 * over. The clearing functions change both sides, because a take-over would otherwise bring the
 * old values back. Game pads are polled in the same update, after keyboard and mouse.
 */
#include "runtime/IO.h"

#include <cstring>

#include "core/Utf8.h"
#include "platform/Window.h"
#include "runtime/CommandLine.h"
#include "runtime/Gamepad_Class.h"
#include "runtime/IO_Record.h"
#include "runtime/VirtualKeys.h"

InputState g_InputState;
// Counted in UTF-16 units, not characters. It is the position where IO_ApplyChar writes next, so
// it has to change together with g_InputState.keyboardString.
int g_KeyboardStringLength = 0;
int32_t g_MouseDeviceX[kIOMouseDevices] = {};
int32_t g_MouseDeviceY[kIOMouseDevices] = {};
PointerRecord g_Pointers[kIOPointerCount];
// Maps a key code to the key it stands for; each entry maps to itself until IO_SetKeyMap changes
// it.
int32_t g_KeyMap[kIOKeyCount];

// Gives the stored position unconverted, and 0, 0 for a device number out of range.
void IO_DeviceMouseAsIs(int device, int* x, int* y)
{
    bool ok = device >= 0 && device < kIOMouseDevices;
    *x = ok ? g_MouseDeviceX[device] : 0;
    *y = ok ? g_MouseDeviceY[device] : 0;
}
void (*g_pfnDeviceMouseToRoom)(int device, int* x, int* y) = IO_DeviceMouseAsIs;

namespace {

// Set at program start (and by the run reset): the first take-over starts
// the pending side from the current one.
bool s_TakeOverSync = true;

// Room for 1024 characters of three bytes (a joined pair is four bytes for
// two units) and the terminator.
char s_KeyboardStringUtf8[kIOKeyboardStringMax * 3 + 1];

bool ValidKey(int key) { return key >= 0 && key < kIOKeyCount; }
// Buttons count from 1 but their arrays from 0, so callers subtract 1 after this test.
bool ValidButton(int b) { return b >= 1 && b <= kIOButtons; }
bool ValidDevice(int d) { return d >= 0 && d < kIOMouseDevices; }

// Its constructor fills the key map during static initialisation, so the map is usable before
// IO_Init runs.
struct KeyMapInit {
    KeyMapInit() { IO_ResetKeyMap(); }
} s_KeyMapInit;

// Makes the pending record match the current state, so the first take-over does not replace that
// state with something older. Reached through IO_Update, the one-step flags have just been zeroed,
// so presses gathered before the first take-over are dropped along with typed characters. Only
// mouse device 0 has a pending side.
void SyncPendingFromCurrent()
{
    const InputState& s = g_InputState;
    WindowInputRecord& p = g_WindowInput;
    p.lastChar = s.lastChar;
    p.lastKey = s.lastKey;
    p.currentKey = s.currentKey;
    std::memcpy(p.keysHeld, s.keysHeld, sizeof p.keysHeld);
    std::memcpy(p.keysPressed, s.keysPressed, sizeof p.keysPressed);
    std::memcpy(p.keysReleased, s.keysReleased, sizeof p.keysReleased);
    p.currentButton = s.currentButton[0];
    p.lastButton = s.lastButton[0];
    std::memcpy(p.buttonsHeld, s.buttonsHeld[0], kIOButtons);
    std::memcpy(p.buttonsPressed, s.buttonsPressed[0], kIOButtons);
    std::memcpy(p.buttonsReleased, s.buttonsReleased[0], kIOButtons);
    p.wheelUp = s.wheelUp[0];
    p.wheelDown = s.wheelDown[0];
    p.charCount = 0;
}

}  // namespace

void IO_Init()
{
    for (PointerRecord& p : g_Pointers) p = PointerRecord{};
    IO_Clear();
    IO_ResetKeyMap();
    IO_OpenRecording(g_Settings.record, g_Settings.playback, g_Settings.recordFile);
    // The slot table is not made again here: options.ini, read with the
    // package before this step, may have filled slots already.
    g_VirtualKeyTouched = 0;
}

void IO_Shutdown()
{
    Gamepad_Shutdown();
    IO_CloseRecording();
    IO_ResetVirtualKeys();
}

void IO_ResetRunState()
{
    g_InputState = InputState{};
    g_KeyboardStringLength = 0;
    std::memset(g_MouseDeviceX, 0, sizeof g_MouseDeviceX);
    std::memset(g_MouseDeviceY, 0, sizeof g_MouseDeviceY);
    for (PointerRecord& p : g_Pointers) p = PointerRecord{};
    IO_ResetKeyMap();
    WindowInput_Clear();
    // The next take-over then starts from the blank state set above.
    s_TakeOverSync = true;
    IO_CloseRecording();
    IO_ResetVirtualKeys();
}

void IO_Update()
{
    InputState& s = g_InputState;
    // These flags must be zeroed before new input arrives: IO_TakeWindowInput only ever sets key
    // and button flags to 1, so an old press would otherwise repeat each step.
    std::memset(s.keysReleased, 0, sizeof s.keysReleased);
    std::memset(s.keysPressed, 0, sizeof s.keysPressed);
    std::memset(s.wheelUp, 0, sizeof s.wheelUp);
    std::memset(s.wheelDown, 0, sizeof s.wheelDown);
    std::memset(s.buttonsPressed, 0, sizeof s.buttonsPressed);
    std::memset(s.buttonsReleased, 0, sizeof s.buttonsReleased);
    if (IO_IsPlayingBack()) {
        // The recorded state replaces the window's input for the whole run.
        IO_PlaybackRead();
    } else {
        IO_TakeWindowInput();
        IO_UpdateVirtualKeys();
    }
    // Pads are not in the record: they are polled live either way.
    XInput_Poll();
    // Comes after virtual keys have been applied, so their effect is part of the state by the time
    // it is recorded.
    if (IO_IsRecording()) IO_RecordWrite();
}

void IO_TakeWindowInput()
{
    if (s_TakeOverSync) {
        SyncPendingFromCurrent();
        s_TakeOverSync = false;
    }
    InputState& s = g_InputState;
    int cx = 0, cy = 0;
    // If the platform gives no position, the last known cursor position stays.
    if (Platform_GetGlobalMouse(cx, cy)) {
        s.cursorX = cx;
        s.cursorY = cy;
    }
    WindowInputRecord p;
    WindowInput_Take(p);

    s.mouseX = p.mouseX;
    s.mouseY = p.mouseY;
    g_MouseDeviceX[0] = p.mouseX;
    g_MouseDeviceY[0] = p.mouseY;
    g_Pointers[0].state = p.pointer0.state;
    g_Pointers[0].x = p.mouseX;
    g_Pointers[0].y = p.mouseY;
    g_Pointers[0].last = 0;

    // Characters are applied one by one in typing order, so a backspace removes what was typed
    // just before it.
    for (int i = 0; i < p.charCount; ++i) IO_ApplyChar(p.chars[i]);
    s.lastChar = p.lastChar;
    s.currentKey = p.currentKey;
    s.lastKey = p.lastKey;
    std::memcpy(s.keysHeld, p.keysHeld, sizeof s.keysHeld);
    // The one-step flags are merged, not copied: a flag already set stays set, and one key may
    // show both a press and a release in the same step.
    for (int k = 0; k < kIOKeyCount; ++k) {
        if (p.keysPressed[k]) s.keysPressed[k] = 1;
        if (p.keysReleased[k]) s.keysReleased[k] = 1;
    }

    // The window feeds mouse device 0 only; the other devices' entries are left alone.
    s.currentButton[0] = p.currentButton;
    s.lastButton[0] = p.lastButton;
    for (int b = 0; b < kIOButtons; ++b) {
        s.buttonsHeld[0][b] = p.buttonsHeld[b];
        if (p.buttonsPressed[b]) s.buttonsPressed[0][b] = 1;
        if (p.buttonsReleased[b]) s.buttonsReleased[0][b] = 1;
    }
    s.wheelUp[0] = p.wheelUp;
    s.wheelDown[0] = p.wheelDown;
}

void IO_ApplyChar(uint16_t c)
{
    uint16_t* str = g_InputState.keyboardString;
    int& len = g_KeyboardStringLength;
    // Backspace removes the last unit, and does nothing on empty text.
    if (c == 8) {
        if (len > 0) str[--len] = 0;
        return;
    }
    // Other control characters, such as Enter (13), add nothing to the text.
    if (c < 32) {
        str[len] = 0;
        return;
    }
    // When the text is full it restarts from its last unit, leaving room for the terminator. With
    // a maximum of 1024 and 1023 units ending in "a", typing "x" leaves "ax" and a length of 2.
    if (len >= kIOKeyboardStringMax - 1) {
        uint16_t keep = str[len - 1];
        std::memset(str, 0, sizeof g_InputState.keyboardString);
        str[0] = keep;
        len = 1;
    }
    str[len++] = c;
    str[len] = 0;
}

void IO_Clear()
{
    InputState& s = g_InputState;
    std::memset(s.keyboardString, 0, sizeof s.keyboardString);
    g_KeyboardStringLength = 0;
    // Characters still waiting are dropped too, or the next take-over would add them to the
    // emptied text.
    g_WindowInput.charCount = 0;
    g_WindowInput.charsDropped = 0;
    IO_ClearKeyboard();
    WindowInputRecord& p = g_WindowInput;
    s.currentButton[0] = s.lastButton[0] = 0;
    p.currentButton = p.lastButton = 0;
    s.wheelUp[0] = s.wheelDown[0] = 0;
    p.wheelUp = p.wheelDown = 0;
    // Only device 0 has its buttons and wheel cleared, and mouse positions are kept.
    std::memset(s.buttonsHeld[0], 0, kIOButtons);
    std::memset(s.buttonsPressed[0], 0, kIOButtons);
    std::memset(s.buttonsReleased[0], 0, kIOButtons);
    std::memset(p.buttonsHeld, 0, sizeof p.buttonsHeld);
    std::memset(p.buttonsPressed, 0, sizeof p.buttonsPressed);
    std::memset(p.buttonsReleased, 0, sizeof p.buttonsReleased);
}

bool IO_KeyDown(int key) { return ValidKey(key) && g_InputState.keysHeld[key]; }
bool IO_KeyPressed(int key) { return ValidKey(key) && g_InputState.keysPressed[key]; }
bool IO_KeyReleased(int key) { return ValidKey(key) && g_InputState.keysReleased[key]; }

bool IO_ButtonDown(int button, int device)
{
    // The range tests come first, so bad numbers read as false and never index the arrays. Button
    // 1 is element 0.
    return ValidButton(button) && ValidDevice(device) && g_InputState.buttonsHeld[device][button - 1];
}
bool IO_ButtonPressed(int button, int device)
{
    return ValidButton(button) && ValidDevice(device) && g_InputState.buttonsPressed[device][button - 1];
}
bool IO_ButtonReleased(int button, int device)
{
    return ValidButton(button) && ValidDevice(device) && g_InputState.buttonsReleased[device][button - 1];
}
bool IO_WheelUp(int device) { return ValidDevice(device) && g_InputState.wheelUp[device]; }
bool IO_WheelDown(int device) { return ValidDevice(device) && g_InputState.wheelDown[device]; }
// 0 stands for no button as well as for a device out of range.
int IO_GetCurrentButton(int device) { return ValidDevice(device) ? g_InputState.currentButton[device] : 0; }
int IO_GetLastButton(int device) { return ValidDevice(device) ? g_InputState.lastButton[device] : 0; }
int IO_GetCurrentKey() { return g_InputState.currentKey; }
int IO_GetLastKey() { return g_InputState.lastKey; }
int IO_GetLastChar() { return g_InputState.lastChar; }

// Converts the text to UTF-8 in one shared buffer, so the next call overwrites the earlier result.
// The walk stops at the first zero unit or at the maximum length, since a full text may have no
// terminator within it.
const char* IO_GetKeyboardString()
{
    const uint16_t* str = g_InputState.keyboardString;
    char* out = s_KeyboardStringUtf8;
    for (int i = 0; i < kIOKeyboardStringMax && str[i]; ++i) {
        uint32_t c = str[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < kIOKeyboardStringMax && str[i + 1] >= 0xDC00 &&
            str[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600. The extra increment skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (str[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a pair on its own has no valid UTF-8 form, so the replacement character is
            // written.
            c = kUnicodeReplacement;
        }
        UTF8_EncodeChar(out, c);
    }
    *out = 0;
    return s_KeyboardStringUtf8;
}

// A code outside the table is returned unchanged.
int IO_GetKeyMap(int code) { return ValidKey(code) ? g_KeyMap[code] : code; }

void IO_SetCurrentKey(int key)
{
    // The unsigned comparison rejects negative keys too, as -1 becomes the largest value. Only the
    // current side changes, so the next window take-over replaces it.
    if (uint32_t(key) < uint32_t(kIOKeyCount)) g_InputState.currentKey = key;
}

void IO_SetLastKey(int key)
{
    g_InputState.lastKey = key;
    // The pending side is set as well, or the next take-over would restore the old last key.
    // Zeroing its current key makes that take-over report none unless a new key arrives first.
    g_WindowInput.lastKey = key;
    g_WindowInput.currentKey = 0;
}

void IO_SetLastChar(int byte)
{
    // Only the low byte counts, and it is sign-extended: 65 stays 65, but 0xE9 becomes 0xFFE9.
    uint16_t c = uint16_t(int16_t(int8_t(uint8_t(byte))));
    g_InputState.lastChar = c;
    g_WindowInput.lastChar = c;
}

void IO_SetKeyboardString(const char* text)
{
    uint16_t* str = g_InputState.keyboardString;
    // Nothing below writes a terminator, so the text relies on the array being zeroed here. Null
    // text leaves it empty.
    std::memset(str, 0, sizeof g_InputState.keyboardString);
    int len = 0;
    if (text) {
        const char* cursor = text;
        while (len < kIOKeyboardStringMax) {
            uint32_t c = UTF8_DecodeChar(cursor);
            if (c == 0) break;
            if (c >= 0x10000) {
                // Two units, as typed characters beyond U+FFFF arrive.
                if (len + 2 > kIOKeyboardStringMax) break;
                // Splits the character into two units: U+10437 leaves 0x437, giving D801 and DC37.
                c -= 0x10000;
                str[len++] = uint16_t(0xD800 + (c >> 10));
                str[len++] = uint16_t(0xDC00 + (c & 0x3FF));
            } else {
                str[len++] = uint16_t(c);
            }
        }
    }
    g_KeyboardStringLength = len;
    // Characters typed before this and not yet taken over would land after
    // the new text; they belong to the old one.
    g_WindowInput.charCount = 0;
}

void IO_SetCurrentButton(int button, int device)
{
    // Numbers out of range, 0 included, are ignored.
    if (ValidButton(button) && ValidDevice(device)) g_InputState.currentButton[device] = button;
}

void IO_SetLastButton(int button, int device)
{
    if (ValidButton(button) && ValidDevice(device)) g_InputState.lastButton[device] = button;
}

void IO_ClearKey(int key)
{
    if (!ValidKey(key)) return;
    g_InputState.keysHeld[key] = g_InputState.keysPressed[key] = g_InputState.keysReleased[key] = 0;
    // Without this, a key still held on the pending side would be copied back at the next
    // take-over.
    g_WindowInput.keysHeld[key] = g_WindowInput.keysPressed[key] = g_WindowInput.keysReleased[key] = 0;
}

void IO_ClearButton(int button, int device)
{
    if (!ValidButton(button) || !ValidDevice(device)) return;
    int b = button - 1;
    g_InputState.buttonsHeld[device][b] = g_InputState.buttonsPressed[device][b] = 0;
    g_InputState.buttonsReleased[device][b] = 0;
    // The pending record covers one mouse only, so other devices have nothing to clear there.
    if (device == 0) g_WindowInput.buttonsHeld[b] = g_WindowInput.buttonsPressed[b] = g_WindowInput.buttonsReleased[b] = 0;
}

// Clears keys, last key and last character on both sides, but not the typed text, which IO_Clear
// empties itself.
void IO_ClearKeyboard()
{
    InputState& s = g_InputState;
    WindowInputRecord& p = g_WindowInput;
    std::memset(s.keysHeld, 0, sizeof s.keysHeld);
    std::memset(s.keysPressed, 0, sizeof s.keysPressed);
    std::memset(s.keysReleased, 0, sizeof s.keysReleased);
    std::memset(p.keysHeld, 0, sizeof p.keysHeld);
    std::memset(p.keysPressed, 0, sizeof p.keysPressed);
    std::memset(p.keysReleased, 0, sizeof p.keysReleased);
    s.currentKey = s.lastKey = 0;
    p.currentKey = p.lastKey = p.previousKey = 0;
    s.lastChar = p.lastChar = 0;
}

void IO_SetKeyMap(int code, int key)
{
    // Only the code is checked, since it indexes the table; the key is stored as given.
    if (ValidKey(code)) g_KeyMap[code] = key;
}

void IO_ResetKeyMap()
{
    for (int i = 0; i < kIOKeyCount; ++i) g_KeyMap[i] = i;
}
