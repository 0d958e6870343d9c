/*
 * Puts windows, mouse, cursors, keyboard, monitors and clipboard on top of SDL2, behind
 * Windows-style messages and key codes. Platform_InitVideo has to succeed first; until then window
 * creation and many of the other calls do nothing or report failure. In the running loop
 * Platform_PumpMessages takes SDL events from the queue, Platform_TranslateEvent turns each into
 * zero or more messages, and these go to the caller's dispatch function in order. Key mapping is
 * shared: the same scancode table serves incoming events, made-up key presses and questions about
 * held keys.
 */
#include "platform/Window.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "core/Console.h"
#include "core/StartTrace.h"
#include "core/Timing.h"
#include "platform/DialogWindow.h"

namespace {

// Set at the end of a successful Platform_InitVideo. g_Offscreen comes from the driver SDL really
// chose, so it can be true although no offscreen run was asked for.
bool g_VideoReady = false;
bool g_Offscreen = false;
// Indexed by cursor kind. A null slot means not loaded, or a kind without a picture.
SDL_Cursor* g_Cursors[kCursorCount] = {};

SDL_Window* W(void* window) { return static_cast<SDL_Window*>(window); }

}  // namespace

// Once video is up a further call returns at once, so offscreen matters just until the first
// success.
bool Platform_InitVideo(bool offscreen)
{
    if (g_VideoReady) return true;
    bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
    // SDL picks its driver inside SDL_InitSubSystem, so the hint has to be in place before that
    // call.
    if (offscreen || noDisplay) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    StartTrace_Mark("window: video init");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // A display variable can be set while the display itself cannot be reached; the second try
        // then runs without one.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            g_DebugConsole->Output("Window: no video driver: %s\n", SDL_GetError());
            return false;
        }
    }
    // OpenGL windows load the GL library; it stays loaded for the life of the
    // process (unloading a driver while its threads and caches live is not
    // safe, and windows come and go).
    StartTrace_Mark("window: video up");
    // SDL counts loads of the library, and each OpenGL window adds and removes one. This extra
    // load keeps the count above zero when the last window goes. A failure is printed but does not
    // fail the start, since windows without OpenGL can still be made.
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        g_DebugConsole->Output("Window: cannot load the OpenGL library: %s\n", SDL_GetError());
    StartTrace_Mark("window: library loaded");
    const char* driver = SDL_GetCurrentVideoDriver();
    g_Offscreen = driver && SDL_strcmp(driver, "offscreen") == 0;
    g_VideoReady = true;
    return true;
}

bool Platform_IsOffscreen() { return g_Offscreen; }

// Reports the first display. The outputs are untouched on failure, and SDL gives a refresh rate of
// 0 when it does not know it. Depth counts the used bits: a format with 8 bits each of red, green
// and blue and an unused byte gives 24, not 32.
bool Platform_GetDesktopMode(int& width, int& height, int& bitsPerPixel, int& refreshRate)
{
    SDL_DisplayMode m;
    if (!g_VideoReady || SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
    width = m.w;
    height = m.h;
    bitsPerPixel = int(SDL_BITSPERPIXEL(m.format));
    refreshRate = m.refresh_rate;
    return true;
}

void Platform_GetFrameMetrics(int& captionHeight, int& sizingFrame)
{
    // SDL cannot tell a window manager's decoration before a window exists;
    // these are the usual sizes of a desktop's title bar and resize border.
    captionHeight = 23;
    sizingFrame = 4;
}

// SDL shows a new window unless told to hide it, so a style without the visible bit must name the
// hidden flag. Full screen uses the desktop's own mode, so no display mode is switched.
static uint32_t SdlFlags(uint32_t style)
{
    uint32_t f = 0;
    if (style & kWinStyle_Borderless) f |= SDL_WINDOW_BORDERLESS;
    if (style & kWinStyle_Sizeable) f |= SDL_WINDOW_RESIZABLE;
    if (style & kWinStyle_FullScreen) f |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    f |= (style & kWinStyle_Visible) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    return f;
}

// extraSdlFlags holds raw SDL bits added to those made from style. The result is null on failure,
// else a window that the caller gives back through Platform_DestroyWindow.
void* Platform_CreateWindow(const char* title, int width, int height, uint32_t style, uint32_t extraSdlFlags)
{
    if (!g_VideoReady) return nullptr;
    SDL_Window* w = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                     SdlFlags(style) | extraSdlFlags);
    if (!w) g_DebugConsole->Output("Window: %s\n", SDL_GetError());
    return w;
}

void Platform_DestroyWindow(void* window)
{
    if (window) SDL_DestroyWindow(W(window));
}

void Platform_ShowWindow(void* window)
{
    if (window) SDL_ShowWindow(W(window));
}

void Platform_HideWindow(void* window)
{
    if (window) SDL_HideWindow(W(window));
}

void Platform_RaiseWindow(void* window)
{
    if (window) SDL_RaiseWindow(W(window));
}

void Platform_SetWindowTitle(void* window, const char* title)
{
    if (window) SDL_SetWindowTitle(W(window), title ? title : "");
}

// A missing visible bit leaves the window's visibility as it is; hiding takes Platform_HideWindow.
void Platform_SetWindowStyle(void* window, uint32_t style)
{
    if (!window) return;
    // Full screen comes first because SDL ignores border changes on a full-screen window: one that
    // leaves full screen must have left before its border is set.
    SDL_SetWindowFullscreen(W(window), (style & kWinStyle_FullScreen) ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_SetWindowBordered(W(window), (style & kWinStyle_Borderless) ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(W(window), (style & kWinStyle_Sizeable) ? SDL_TRUE : SDL_FALSE);
    if (style & kWinStyle_Visible) SDL_ShowWindow(W(window));
}

bool Platform_GetClientSize(void* window, int& width, int& height)
{
    if (!window) return false;
    SDL_GetWindowSize(W(window), &width, &height);
    return true;
}

// Sizes of zero or less are ignored and the window keeps its size.
void Platform_SetClientSize(void* window, int width, int height)
{
    if (window && width > 0 && height > 0) SDL_SetWindowSize(W(window), width, height);
}

bool Platform_GetWindowPosition(void* window, int& x, int& y)
{
    if (!window) return false;
    SDL_GetWindowPosition(W(window), &x, &y);
    return true;
}

void Platform_SetWindowPosition(void* window, int x, int y)
{
    if (window) SDL_SetWindowPosition(W(window), x, y);
}

void Platform_CentreWindow(void* window)
{
    if (window) SDL_SetWindowPosition(W(window), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// Zero or less stands for no limit and is replaced by 1 or 16384, as SDL refuses such values. For
// example minW 0 with maxW 800 allows widths from 1 to 800.
void Platform_SetSizeLimits(void* window, int minW, int minH, int maxW, int maxH)
{
    if (!window) return;
    SDL_SetWindowMinimumSize(W(window), minW > 0 ? minW : 1, minH > 0 ? minH : 1);
    SDL_SetWindowMaximumSize(W(window), maxW > 0 ? maxW : 16384, maxH > 0 ? maxH : 16384);
}

bool Platform_SetWindowIcon(void* window, const uint32_t* pixels, int width, int height)
{
    if (!window || !pixels || width <= 0 || height <= 0) return false;
    // The surface borrows the caller's pixels instead of copying them, with width * 4 bytes to a
    // row (128 for a 32-pixel icon). SDL makes its own copy in SDL_SetWindowIcon, so the surface
    // can go straight after and the pixels need not outlive this call.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                        width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return false;
    SDL_SetWindowIcon(W(window), s);
    SDL_FreeSurface(s);
    return true;
}

void Platform_CaptureMouse(bool on)
{
    // The offscreen driver cannot capture; that is harmless.
    if (g_VideoReady) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

// The position is in desktop coordinates, so it is also known outside the program's windows.
bool Platform_GetGlobalMouse(int& x, int& y)
{
    if (!g_VideoReady) return false;
    SDL_GetGlobalMouseState(&x, &y);
    return true;
}

void Platform_WarpMouseGlobal(int x, int y)
{
    if (g_VideoReady) SDL_WarpMouseGlobal(x, y);
}

void Platform_LoadCursors()
{
    // The position in this table is the cursor kind, so the order must follow the kinds. -1 marks
    // kind 1, which has no picture and is shown by hiding the pointer; two kinds SDL has no shape
    // for use the arrow.
    static const int kSystem[kCursorCount] = {
        SDL_SYSTEM_CURSOR_ARROW, -1, SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZENWSE,
        SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_ARROW /* up arrow */, SDL_SYSTEM_CURSOR_WAIT,
        SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_NO, SDL_SYSTEM_CURSOR_WAITARROW,
        SDL_SYSTEM_CURSOR_ARROW /* help */, SDL_SYSTEM_CURSOR_SIZEALL,
    };
    if (!g_VideoReady) return;
    // Filled slots are skipped, so a repeated call does not leak cursors and retries those that
    // failed.
    for (int i = 0; i < kCursorCount; ++i)
        if (!g_Cursors[i] && kSystem[i] >= 0) g_Cursors[i] = SDL_CreateSystemCursor(SDL_SystemCursor(kSystem[i]));
}

void Platform_FreeCursors()
{
    for (SDL_Cursor*& c : g_Cursors) {
        if (c) SDL_FreeCursor(c);
        // Cleared so that Platform_SetCursor cannot use a freed cursor and Platform_LoadCursors
        // can fill the slot again.
        c = nullptr;
    }
}

void Platform_SetCursor(int kind)
{
    if (!g_VideoReady) return;
    // Kind 1 and values outside the table hide the pointer.
    if (kind < 0 || kind == 1 || kind >= kCursorCount) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    // With an empty slot the previous shape stays, but the pointer is still made visible.
    if (g_Cursors[kind]) SDL_SetCursor(g_Cursors[kind]);
    SDL_ShowCursor(SDL_ENABLE);
}

// ---- keys

int Platform_VirtualKey(int sc, int kc)
{
    // On a French layout the key in the US Q position gives 'a', so it returns 'A'. Position
    // decides only when the layout gives no Latin letter, or when a caller passes 0 for kc.
    if (kc >= 'a' && kc <= 'z') return kc - 'a' + 'A';   // letters follow the keyboard layout
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    // SDL numbers its digit keys 1 to 9 and then 0, so 0 needs a line of its own; the keypad is
    // split the same way.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc == SDL_SCANCODE_0) return '0';
    // F5 gives 0x74. F13 to F24 need a second range because their SDL scancodes do not follow F12,
    // though the resulting codes do.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 0x70 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return 0x7C + (sc - SDL_SCANCODE_F13);
    // Num Lock is not looked at: keypad 7 gives 0x67 in either state.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 0x61 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return kVK_Return;
    case SDL_SCANCODE_ESCAPE: return kVK_Escape;
    case SDL_SCANCODE_BACKSPACE: return kVK_Back;
    case SDL_SCANCODE_TAB: return kVK_Tab;
    case SDL_SCANCODE_SPACE: return 0x20;
    // Left and right share one code here; Platform_KeyBits tells them apart.
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return kVK_Shift;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return kVK_Control;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return kVK_Alt;
    case SDL_SCANCODE_PAUSE: return 0x13;
    case SDL_SCANCODE_CAPSLOCK: return 0x14;
    case SDL_SCANCODE_PAGEUP: return 0x21;
    case SDL_SCANCODE_PAGEDOWN: return 0x22;
    case SDL_SCANCODE_END: return 0x23;
    case SDL_SCANCODE_HOME: return 0x24;
    case SDL_SCANCODE_LEFT: return 0x25;
    case SDL_SCANCODE_UP: return 0x26;
    case SDL_SCANCODE_RIGHT: return 0x27;
    case SDL_SCANCODE_DOWN: return 0x28;
    case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
    case SDL_SCANCODE_INSERT: return 0x2D;
    case SDL_SCANCODE_DELETE: return 0x2E;
    case SDL_SCANCODE_LGUI: return 0x5B;
    case SDL_SCANCODE_RGUI: return 0x5C;
    case SDL_SCANCODE_APPLICATION: return 0x5D;
    case SDL_SCANCODE_KP_0: return 0x60;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
    case SDL_SCANCODE_KP_PLUS: return 0x6B;
    case SDL_SCANCODE_KP_MINUS: return 0x6D;
    case SDL_SCANCODE_KP_PERIOD: return 0x6E;
    case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
    case SDL_SCANCODE_SCROLLLOCK: return 0x91;
    // Punctuation goes by key position as named on a US keyboard, whatever the layout prints
    // there.
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;
    default: return 0;
    }
}

bool Platform_PostVirtualKey(int vk, bool down)
{
    int found = SDL_SCANCODE_UNKNOWN;
    // The sided codes are handled here because Platform_VirtualKey returns the shared ones, so the
    // search below would not find them.
    switch (vk) {
    case kVK_Shift: case kVK_LShift: found = SDL_SCANCODE_LSHIFT; break;
    case kVK_RShift: found = SDL_SCANCODE_RSHIFT; break;
    case kVK_Control: case kVK_LControl: found = SDL_SCANCODE_LCTRL; break;
    case kVK_RControl: found = SDL_SCANCODE_RCTRL; break;
    case kVK_Alt: case kVK_LAlt: found = SDL_SCANCODE_LALT; break;
    case kVK_RAlt: found = SDL_SCANCODE_RALT; break;
    default:
        // Searches the mapping backwards, and the lowest scancode wins: Return finds the main key
        // rather than the keypad's Enter.
        for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc) {
            if (Platform_VirtualKey(sc, 0) == vk) {
                found = sc;
                break;
            }
        }
    }
    // Unmapped scancodes give 0, so a vk of 0 would have matched one of them in the search; the
    // test on vk rejects that.
    if (vk <= 0 || found == SDL_SCANCODE_UNKNOWN) return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_Scancode(found);
    e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(found));
    // Platform_TranslateEvent trusts the key code before the position. On a French layout the
    // scancode found for 'A' carries 'q' and would come back as 'Q', so the letter is written over
    // it.
    if (vk >= 'A' && vk <= 'Z') e.key.keysym.sym = 'a' + (vk - 'A');
    // The event just joins the queue: SDL's own keyboard state does not change, so
    // Platform_KeyIsDown does not see it. SDL answers 1 when it was queued, 0 when a filter
    // dropped it.
    return SDL_PushEvent(&e) == 1;
}

bool Platform_KeyIsDown(int vk)
{
    if (vk <= 0 || vk > 255) return false;
    int count = 0;
    // The array belongs to SDL and is brought up to date as events are pumped, so the answer is as
    // fresh as the last pump.
    const Uint8* state = SDL_GetKeyboardState(&count);
    if (!state) return false;
    switch (vk) {
    case kVK_LShift: return state[SDL_SCANCODE_LSHIFT];
    case kVK_RShift: return state[SDL_SCANCODE_RSHIFT];
    case kVK_LControl: return state[SDL_SCANCODE_LCTRL];
    case kVK_RControl: return state[SDL_SCANCODE_RCTRL];
    case kVK_LAlt: return state[SDL_SCANCODE_LALT];
    case kVK_RAlt: return state[SDL_SCANCODE_RALT];
    default: break;
    }
    // Several scancodes can share a code, so the search goes on until a held one matches: the
    // plain Shift code is true for either Shift key. Unmapped keys give 0, which was refused
    // above.
    for (int sc = 1; sc < count; ++sc)
        if (state[sc] && Platform_VirtualKey(sc, 0) == vk) return true;
    return false;
}

// Tells the state of the lock, not whether its key is held.
bool Platform_NumLockOn()
{
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

std::vector<PlatformRect> Platform_GetMonitors()
{
    std::vector<PlatformRect> out;
    if (!g_VideoReady) return out;
    int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{};
        PlatformRect m;
        // Position and size become edges: x 0, y 25, 1920 by 1055 gives right 1920 and bottom
        // 1080. A display that cannot be read still adds an entry, so positions in the list keep
        // matching SDL's display numbers.
        if (SDL_GetDisplayUsableBounds(i, &r) == 0) m = PlatformRect{r.x, r.y, r.x + r.w, r.y + r.h};
        out.push_back(m);
    }
    return out;
}

bool Platform_ClipboardHasText()
{
    return g_VideoReady && SDL_HasClipboardText() == SDL_TRUE;
}

std::string Platform_ClipboardGetText()
{
    if (!g_VideoReady) return std::string();
    // SDL hands over a block of its own allocator, so it is copied and then released with
    // SDL_free.
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

void Platform_ClipboardSetText(const char* text)
{
    if (g_VideoReady) SDL_SetClipboardText(text ? text : "");
}

// Gives the part of a key message's last parameter that tells twin keys apart, with the scan code
// starting at bit 16. The Shift keys differ by scan code; the Ctrl and Alt pairs share one and
// differ by the extended bit. Keys not listed give 0, so their messages carry no scan code.
uint32_t Platform_KeyBits(int sc)
{
    switch (sc) {
    case SDL_SCANCODE_LSHIFT: return kScanLShift << 16;
    case SDL_SCANCODE_RSHIFT: return kScanRShift << 16;
    case SDL_SCANCODE_LCTRL: return 0x1Du << 16;
    case SDL_SCANCODE_RCTRL: return (0x1Du << 16) | kKeyExtended;
    case SDL_SCANCODE_LALT: return 0x38u << 16;
    case SDL_SCANCODE_RALT: return (0x38u << 16) | kKeyExtended;
    // The extended bit separates keys that share a virtual key, such as the two Enter keys.
    case SDL_SCANCODE_KP_ENTER: case SDL_SCANCODE_KP_DIVIDE: case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_DELETE: case SDL_SCANCODE_HOME: case SDL_SCANCODE_END: case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN: case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_UP:
    case SDL_SCANCODE_DOWN: case SDL_SCANCODE_RGUI: case SDL_SCANCODE_LGUI: case SDL_SCANCODE_APPLICATION:
        return kKeyExtended;
    default: return 0;
    }
}

namespace {

void Push(std::vector<PlatformMessage>& out, uint32_t msg, uintptr_t w, intptr_t l)
{
    out.push_back(PlatformMessage{msg, w, l});
}

// Decodes UTF-8 text into UTF-16 units.
void PushText(std::vector<PlatformMessage>& out, const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p++;
        int more = 0;
        if (c >= 0xF0) { c &= 0x07; more = 3; }
        else if (c >= 0xE0) { c &= 0x0F; more = 2; }
        else if (c >= 0xC0) { c &= 0x1F; more = 1; }
        else if (c >= 0x80) continue;   // a stray continuation byte
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        // The terminating zero is no continuation byte, so a sequence cut off by the end of the
        // text stops there.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3F);
        if (more > 0) continue;         // cut short
        // Beyond 16 bits a character takes two messages: 0x1F600 less 0x10000 is 0xF600, which
        // splits into 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            Push(out, kMsg_Char, 0xD800 + (c >> 10), 1);
            Push(out, kMsg_Char, 0xDC00 + (c & 0x3FF), 1);
        } else {
            Push(out, kMsg_Char, c, 1);
        }
    }
}

uint32_t ButtonMessage(uint8_t button, bool down)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return down ? kMsg_LButtonDown : kMsg_LButtonUp;
    case SDL_BUTTON_RIGHT: return down ? kMsg_RButtonDown : kMsg_RButtonUp;
    case SDL_BUTTON_MIDDLE: return down ? kMsg_MButtonDown : kMsg_MButtonUp;
    // Further buttons have no message; the caller drops the event on 0.
    default: return 0;
    }
}

}  // namespace

// Appends to out without clearing it. An event without a counterpart adds nothing, while a key
// press or a focus change can add several messages whose order matters.
void Platform_TranslateEvent(const SDL_Event& e, std::vector<PlatformMessage>& out)
{
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keysym& k = e.key.keysym;
        int vk = Platform_VirtualKey(k.scancode, k.sym);
        if (vk == 0) break;
        bool down = e.type == SDL_KEYDOWN;
        // When Alt itself is released the modifier state no longer contains it, so the key is
        // tested too; otherwise its release would go out as an ordinary key.
        bool alt = (k.mod & KMOD_ALT) != 0 || vk == kVK_Alt;
        uint32_t bits = Platform_KeyBits(k.scancode) | 1u;   // repeat count 1
        if (down && e.key.repeat) bits |= kKeyRepeat;
        // A release carries both bits: the key was down before, and it is now going up.
        if (!down) bits |= kKeyRepeat | kKeyUpTransition;
        uint32_t msg = down ? (alt ? kMsg_SysKeyDown : kMsg_KeyDown) : (alt ? kMsg_SysKeyUp : kMsg_KeyUp);
        Push(out, msg, uintptr_t(vk), intptr_t(bits));
        if (!down) break;
        // What a keyboard's translation adds: control characters (SDL's text
        // events carry printable text only) and Alt+Enter's menu command.
        bool ctrl = (k.mod & KMOD_CTRL) != 0;
        if (alt && vk == kVK_Return) {
            if (!e.key.repeat) Push(out, kMsg_SysCommand, kSysCommand_KeyMenu, kVK_Return);
        } else if (!alt && (vk == kVK_Back || vk == kVK_Tab || vk == kVK_Return || vk == kVK_Escape)) {
            Push(out, kMsg_Char, uintptr_t(vk), intptr_t(bits));
        } else if (ctrl && !alt && vk >= 'A' && vk <= 'Z') {
            // Ctrl+A gives 1 and Ctrl+C gives 3.
            Push(out, kMsg_Char, uintptr_t(vk - 'A' + 1), intptr_t(bits));
        }
        break;
    }
    case SDL_TEXTINPUT:
        // With Ctrl held the key press has already produced its control character, so text
        // arriving as well would be a second one. The text event carries no modifiers, hence the
        // question to SDL.
        if (!(SDL_GetModState() & KMOD_CTRL)) PushText(out, e.text.text);
        break;
    case SDL_MOUSEMOTION:
        Push(out, kMsg_MouseMove, 0, MakeLParam(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        uint32_t msg = ButtonMessage(e.button.button, e.type == SDL_MOUSEBUTTONDOWN);
        if (msg) Push(out, msg, 0, MakeLParam(e.button.x, e.button.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        // SDL reports reversed scrolling with the sign turned round; negating it gives the same
        // meaning for both settings.
        int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        int delta = y * kWheelDelta;
        // The delta travels as a signed 16-bit number in the upper half of the parameter. Without
        // the limits 40000 would be read back as -25536.
        if (delta > 32767) delta = 32767;
        if (delta < -32768) delta = -32768;
        // Made unsigned before the shift, so a negative delta does not spill above bit 31: -120
        // becomes 0xFF880000.
        Push(out, kMsg_MouseWheel, uintptr_t(uint32_t(delta) << 16), 0);
        break;
    }
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_RESIZED:
            // A resize by the user (or the window manager) ends as one size change.
            Push(out, kMsg_Size, kSize_Restored, MakeLParam(e.window.data1, e.window.data2));
            break;
        case SDL_WINDOWEVENT_MAXIMIZED: {
            // This event carries no size, so the window is asked for it; a window that no longer
            // exists gives 0 by 0.
            SDL_Window* w = SDL_GetWindowFromID(e.window.windowID);
            int cw = 0, ch = 0;
            if (w) SDL_GetWindowSize(w, &cw, &ch);
            Push(out, kMsg_Size, kSize_Maximised, MakeLParam(cw, ch));
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED: Push(out, kMsg_Size, kSize_Minimised, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // The program is activated before its window, and focus comes last. On loss the window
            // gives way first and the program last.
            Push(out, kMsg_ActivateApp, 1, 0);
            Push(out, kMsg_Activate, kActivate_Active, 0);
            Push(out, kMsg_SetFocus, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            Push(out, kMsg_Activate, kActivate_Inactive, 0);   // to no window of ours
            Push(out, kMsg_KillFocus, 0, 0);
            Push(out, kMsg_ActivateApp, 0, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE: Push(out, kMsg_Close, 0, 0); break;
        default: break;
        }
        break;
    // SDL by default follows the closing of its last window with SDL_QUIT, so a receiver can get
    // kMsg_Close twice.
    case SDL_QUIT: Push(out, kMsg_Close, 0, 0); break;
    // A gamepad can be announced both as a joystick and as a controller, so plugging in one device
    // may give two messages.
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: Push(out, kMsg_DeviceChange, 7, 0); break;
    default: break;
    }
}

void Platform_WaitForEvent(int64_t micros)
{
    // The offscreen driver cannot wait for an event: SDL would look for one
    // every millisecond of the wait. No window event comes from it, so the
    // slice is slept whole; the caller pumps after each slice.
    if (g_VideoReady && !g_Offscreen && micros >= 2000) {
        // SDL counts in whole milliseconds, so the wait ends early rather than late: 16700 us
        // becomes 15 ms, and the smallest accepted 2000 becomes 1. The null pointer leaves the
        // event in the queue for Platform_PumpMessages.
        SDL_WaitEventTimeout(nullptr, int((micros - 1000) / 1000));
        return;
    }
    Timing_SleepSlice(micros);
}

void Platform_PumpMessages(void (*dispatch)(const PlatformMessage& m))
{
    if (!g_VideoReady) return;
    SDL_Event e;
    // Local to this call, so a handler that pumps again from inside dispatch does not disturb the
    // list being walked.
    std::vector<PlatformMessage> msgs;
    while (SDL_PollEvent(&e)) {
        // A modeless dialog's window takes its own events.
        if (DialogWindow_ModelessEvent(&e)) continue;
        // Translation appends, so without this the messages of earlier events would be sent again.
        msgs.clear();
        Platform_TranslateEvent(e, msgs);
        // Messages go out before the next event is taken, so events a handler queues are picked up
        // by this same loop.
        for (const PlatformMessage& m : msgs) dispatch(m);
    }
}
