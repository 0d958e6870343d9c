// The main window over SDL2, in the shape the renderer's window code expects:
// a window with a windowed or full-screen style, client sizes, cursors and
// mouse capture, and a message pump that turns SDL events into the window
// messages the window procedure handles (Windows message numbers, Windows
// virtual-key codes with left and right modifiers apart, the control
// characters a keyboard's translation would give).
//
// With no display (or when asked) SDL runs its offscreen driver: windows exist
// and OpenGL draws into them through EGL, but nothing is shown.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

union SDL_Event;

// Window messages (the numbers of the platform the renderer was written for).
enum : uint32_t {
    kMsg_Destroy = 0x0002, kMsg_Size = 0x0005, kMsg_Activate = 0x0006, kMsg_SetFocus = 0x0007,
    kMsg_KillFocus = 0x0008, kMsg_Close = 0x0010, kMsg_Quit = 0x0012, kMsg_ActivateApp = 0x001C,
    kMsg_SetCursor = 0x0020, kMsg_GetMinMaxInfo = 0x0024, kMsg_NcActivate = 0x0086,
    kMsg_NcLButtonUp = 0x00A2, kMsg_NcRButtonUp = 0x00A5, kMsg_NcMButtonUp = 0x00A8,
    kMsg_KeyDown = 0x0100, kMsg_KeyUp = 0x0101, kMsg_Char = 0x0102, kMsg_SysKeyDown = 0x0104,
    kMsg_SysKeyUp = 0x0105, kMsg_SysCommand = 0x0112, kMsg_MouseMove = 0x0200, kMsg_LButtonDown = 0x0201,
    kMsg_LButtonUp = 0x0202, kMsg_RButtonDown = 0x0204, kMsg_RButtonUp = 0x0205, kMsg_MButtonDown = 0x0207,
    kMsg_MButtonUp = 0x0208, kMsg_MouseWheel = 0x020A, kMsg_Sizing = 0x0214, kMsg_DeviceChange = 0x0219,
    kMsg_ExitSizeMove = 0x0232,
};
// Size message kinds (wParam), activation states, system commands.
enum : uint32_t { kSize_Restored = 0, kSize_Minimised = 1, kSize_Maximised = 2 };
enum : uint32_t { kActivate_Inactive = 0, kActivate_Active = 1 };
enum : uint32_t { kSysCommand_KeyMenu = 0xF100 };
constexpr int kWheelDelta = 120;

// Virtual-key codes used by name.
enum : int {
    kVK_Back = 8, kVK_Tab = 9, kVK_Return = 13, kVK_Shift = 16, kVK_Control = 17, kVK_Alt = 18,
    kVK_Escape = 27, kVK_F4 = 115, kVK_LShift = 160, kVK_RShift = 161, kVK_LControl = 162,
    kVK_RControl = 163, kVK_LAlt = 164, kVK_RAlt = 165,
};

// lParam bits of key messages.
constexpr uint32_t kKeyScanCodeMask = 0x00FF0000u;   // the key's scan code
constexpr uint32_t kKeyExtended = 1u << 24;          // right-hand Alt and Control, cursor block, ...
constexpr uint32_t kKeyRepeat = 1u << 30;            // the key was already down
constexpr uint32_t kKeyUpTransition = 1u << 31;
constexpr uint32_t kScanLShift = 0x2A, kScanRShift = 0x36;

struct PlatformMessage {
    uint32_t  message = 0;
    uintptr_t wParam = 0;
    intptr_t  lParam = 0;
};

inline intptr_t MakeLParam(int lo, int hi) { return intptr_t(uint32_t((uint32_t(hi) << 16) | (uint32_t(lo) & 0xFFFF))); }

// SDL video, with the offscreen driver when offscreen is asked or no display
// can be opened. Safe to call more than once.
bool Platform_InitVideo(bool offscreen);
bool Platform_IsOffscreen();

// The desktop of the first display; false when it cannot be read.
bool Platform_GetDesktopMode(int& width, int& height, int& bitsPerPixel, int& refreshRate);
// Height of a caption bar and thickness of a sizing frame of the desktop's
// windows (used to keep a window with its frame on the desktop).
void Platform_GetFrameMetrics(int& captionHeight, int& sizingFrame);

// Window styles.
enum : uint32_t {
    kWinStyle_Borderless = 0x1,   // no caption or frame
    kWinStyle_Sizeable = 0x2,     // the user can resize it
    kWinStyle_FullScreen = 0x4,   // covers the desktop
    kWinStyle_Visible = 0x8,
};

// A window of that client size centred on the desktop. The handle is the
// SDL_Window*; null on failure (the reason logged).
void* Platform_CreateWindow(const char* title, int width, int height, uint32_t style, uint32_t extraSdlFlags);
void  Platform_DestroyWindow(void* window);
void  Platform_ShowWindow(void* window);
void  Platform_HideWindow(void* window);
void  Platform_RaiseWindow(void* window);
void  Platform_SetWindowTitle(void* window, const char* title);
void  Platform_SetWindowStyle(void* window, uint32_t style);
bool  Platform_GetClientSize(void* window, int& width, int& height);
void  Platform_SetClientSize(void* window, int width, int height);
bool  Platform_GetWindowPosition(void* window, int& x, int& y);
void  Platform_SetWindowPosition(void* window, int x, int y);
void  Platform_CentreWindow(void* window);
void  Platform_SetSizeLimits(void* window, int minW, int minH, int maxW, int maxH);   // 0: no limit
// The window's icon from 32-bit 0xAARRGGBB pixels, top row first.
bool  Platform_SetWindowIcon(void* window, const uint32_t* pixels, int width, int height);

// Mouse.
void Platform_CaptureMouse(bool on);
bool Platform_GetGlobalMouse(int& x, int& y);

// The usable rectangle (left, top, right, bottom) of every display; empty
// when the video layer is not up.
struct PlatformRect { int left = 0, top = 0, right = 0, bottom = 0; };
std::vector<PlatformRect> Platform_GetMonitors();
void Platform_WarpMouseGlobal(int x, int y);

// Cursors, in the order of the window builtins' cursor kinds: arrow, none,
// cross, I-beam, size NE-SW, size N-S, size NW-SE, size W-E, up arrow, wait,
// hand, no, app-starting, help, size-all.
constexpr int kCursorCount = 15;
void Platform_LoadCursors();
void Platform_FreeCursors();
void Platform_SetCursor(int kind);   // -1 or 1 (none) hides it

// Turns one SDL event into the messages the window procedure receives.
// keyModifiers: the SDL modifier state at the event (Alt makes system keys).
void Platform_TranslateEvent(const SDL_Event& e, std::vector<PlatformMessage>& out);
// The Windows virtual-key code and the key lParam bits (scan code, extended)
// of an SDL key; 0 for keys without one.
int      Platform_VirtualKey(int sdlScancode, int sdlKeycode);
// Queues a key-down or key-up of a virtual key in our own event queue, as the
// keyboard would (the left key for shift, control and alt); false when no
// key of this keyboard gives that code.
bool     Platform_PostVirtualKey(int vk, bool down);
// Whether the physical key of a virtual-key code is down at this moment, and
// whether num lock is on (SDL's keyboard state).
bool     Platform_KeyIsDown(int vk);
bool     Platform_NumLockOn();
// The clipboard's text (UTF-8): whether it has any, a copy (empty when none),
// and setting it (an empty text empties the clipboard).
bool        Platform_ClipboardHasText();
std::string Platform_ClipboardGetText();
void        Platform_ClipboardSetText(const char* text);
uint32_t Platform_KeyBits(int sdlScancode);

// Takes every waiting SDL event and hands its messages to dispatch in order.
void Platform_PumpMessages(void (*dispatch)(const PlatformMessage& m));
// Waits for the next window event or micros, whichever comes first, without
// taking the event from the queue. SDL wakes within whole milliseconds; the
// last millisecond of a wait is slept, so that its granularity never ends a
// wait late. Without video it only sleeps.
void Platform_WaitForEvent(int64_t micros);
