/*
 * Creates and destroys the main window and turns its messages into input calls, focus flags and
 * resize requests. Messages come from the platform pump through Dispatch into GR_Window_WndProc,
 * which reaches other modules through g_WindowHooks. A user resize is not applied here: the
 * procedure stores the pending size and starts the g_PendingResize countdown. GR_Window_Create
 * must succeed before there is a window to show, raise or limit.
 */
#include "graphics/GR_Window.h"

#include "core/Console.h"
#include "graphics/GR_WindowState.h"
#include "platform/Window.h"
#include "platform/gfx/gl/GLDevice.h"
#include "runtime/LoadGameData.h"
#include "runtime/Options.h"
#include "runtime/IO_Pending.h"
#include "runtime/Run.h"

void* g_hMainWindow = nullptr;
uint32_t g_WindowStyle = 0;
uint32_t g_FullScreenStyle = kWinStyle_Borderless | kWinStyle_FullScreen;
int g_WindowClientWidth = 0, g_WindowClientHeight = 0;
int g_WindowOuterWidth = 0, g_WindowOuterHeight = 0;
int g_WindowRestoreWidth = 0, g_WindowRestoreHeight = 0;
int g_PendingWidth = -1, g_PendingHeight = -1;
bool g_bUserResized = false;
// Used up by the first restored or maximised size message, and set again by GR_Window_ResetAll.
bool g_bSkipNextSize = true;
bool g_bSizing = false;
// Mouse buttons now held. Capture starts when this leaves 0 and ends when it comes back.
int g_MouseCaptureCount = 0;
// Scan bits of the last right shift press, kept for KeyUp to compare with; 0 until there is one.
uint32_t g_RightShiftScanBits = 0;
int g_CurrentCursor = 0;
bool g_bShowPending = true;
bool g_bQuitPosted = false;
int g_WindowMinWidth = 0, g_WindowMinHeight = 0, g_WindowMaxWidth = 0, g_WindowMaxHeight = 0;
bool g_bFullScreen = false;
bool g_bWindowActive = true;
uint32_t g_WindowAlive = 0;
WindowHooks g_WindowHooks;
bool g_bWindowOffscreen = false;

namespace {

constexpr uint32_t kInfoFullScreen = 0x1, kInfoShowCursor = 0x20, kInfoSizeable = 0x40, kInfoBorderless = 0x4000;

// The cast through int16_t extends the sign, so a captured mouse left of or above the window gives
// negative coordinates: 0xFFFF becomes -1.
int LoWord(intptr_t l) { return int(int16_t(uint16_t(uint32_t(l) & 0xFFFF))); }
int HiWord(intptr_t l) { return int(int16_t(uint16_t((uint32_t(l) >> 16) & 0xFFFF))); }

void Dispatch(const PlatformMessage& m) { GR_Window_WndProc(g_hMainWindow, m.message, m.wParam, m.lParam); }

void MouseDown(int button, intptr_t lParam)
{
    // Only the first button held takes the capture; further ones just raise the count, so that a
    // drag lasts until the last release.
    if (g_MouseCaptureCount == 0) Platform_CaptureMouse(true);
    ++g_MouseCaptureCount;
    IO_OnMouseDown(button, LoWord(lParam), HiWord(lParam));
}

void MouseUp(int button, intptr_t lParam)
{
    // A release whose press was not counted would take the count to -1, and the next press would
    // then find it nonzero and skip the capture. Holding it at 0 prevents that.
    if (--g_MouseCaptureCount <= 0) {
        g_MouseCaptureCount = 0;
        Platform_CaptureMouse(false);
    }
    IO_OnMouseUp(button, LoWord(lParam), HiWord(lParam));
}

void KeyDown(uintptr_t key, intptr_t lParam)
{
    bool repeat = (uint32_t(lParam) & kKeyRepeat) != 0;
    bool extended = (uint32_t(lParam) & kKeyExtended) != 0;
    switch (int(key)) {
    case kVK_Alt:
        // Alt, Control and Shift are each reported twice, as the general key and as the left or
        // right one, so that either can be tested. KeyUp must release the same pair.
        IO_OnKeyDown(kVK_Alt, repeat);
        IO_OnKeyDown(extended ? kVK_RAlt : kVK_LAlt, repeat);
        break;
    case kVK_Control:
        IO_OnKeyDown(kVK_Control, repeat);
        IO_OnKeyDown(extended ? kVK_RControl : kVK_LControl, repeat);
        break;
    case kVK_Shift: {
        IO_OnKeyDown(kVK_Shift, repeat);
        // The right shift key is told apart by its scan code.
        uint32_t scan = uint32_t(lParam) & kKeyScanCodeMask;
        if (scan == (kScanRShift << 16)) {
            g_RightShiftScanBits = scan;
            IO_OnKeyDown(kVK_RShift, repeat);
        } else {
            IO_OnKeyDown(kVK_LShift, repeat);
        }
        break;
    }
    default: IO_OnKeyDown(int(key), repeat); break;
    }
}

void KeyUp(uintptr_t key, intptr_t lParam)
{
    bool extended = (uint32_t(lParam) & kKeyExtended) != 0;
    switch (int(key)) {
    case kVK_Alt:
        IO_OnKeyUp(kVK_Alt);
        IO_OnKeyUp(extended ? kVK_RAlt : kVK_LAlt);
        break;
    case kVK_Control:
        IO_OnKeyUp(kVK_Control);
        IO_OnKeyUp(extended ? kVK_RControl : kVK_LControl);
        break;
    case kVK_Shift: {
        IO_OnKeyUp(kVK_Shift);
        uint32_t scan = uint32_t(lParam) & kKeyScanCodeMask;
        // Left is the fallback: a release counts as the right shift only if its scan bits equal
        // those stored by KeyDown.
        IO_OnKeyUp(scan == g_RightShiftScanBits ? kVK_RShift : kVK_LShift);
        break;
    }
    default: IO_OnKeyUp(int(key)); break;
    }
}

}  // namespace

// Sizes are settled before the window is made, and the caption, icon, cursor and limits are
// applied after, since they need its handle. Both early returns leave g_hMainWindow null, which is
// how a caller can tell that creation failed.
void GR_Window_Create(int width, int height)
{
    uint32_t info = g_GameHeader.infoFlags;
    if (g_hMainWindow) GR_Window_Destroy(g_hMainWindow);   // a restart of the runner makes a new one
    if (!Platform_InitVideo(g_bWindowOffscreen)) {
        g_OutputConsole->Output("Failed to create mainwindow\n");
        return;
    }
    int dw = 1024, dh = 768, bits = 32, hz = 60;
    Platform_GetDesktopMode(dw, dh, bits, hz);
    int caption = 0, frame = 0;
    Platform_GetFrameMetrics(caption, frame);
    bool borderless = (info & kInfoBorderless) != 0;
    int reserve = borderless ? 0 : caption + 2 * frame;

    // Only the height gives way to the caption and frame. On a 1920 by 1080 desktop with caption
    // 30 and frame 8, reserve is 46, so a request for 1920 by 1080 gives a client of 1920 by 1034.
    int cw = width < dw ? width : dw;
    int ch = height < dh - reserve ? height : dh - reserve;
    if (cw < 1) cw = 1;
    if (ch < 1) ch = 1;
    g_WindowClientWidth = g_WindowOuterWidth = cw;
    g_WindowClientHeight = g_WindowOuterHeight = ch;

    if (borderless) g_WindowStyle = kWinStyle_Borderless;
    else if (info & kInfoSizeable) g_WindowStyle = kWinStyle_Sizeable;
    else g_WindowStyle = 0;
    g_FullScreenStyle = kWinStyle_Borderless | kWinStyle_FullScreen;
    bool full = (info & kInfoFullScreen) != 0;

    // The header's own window size wins; otherwise the size asked for is kept as it came, before
    // it was cut to the desktop.
    g_WindowRestoreWidth = g_GameHeader.windowWidth > 0 ? g_GameHeader.windowWidth : width;
    g_WindowRestoreHeight = g_GameHeader.windowHeight > 0 ? g_GameHeader.windowHeight : height;

    g_DebugConsole->Output("AdjustWindowRectEx\n");
    // A borderless window keeps the outer size equal to the client size. GR_Window_SetPosition
    // relies on that difference to find the frame width.
    if (!borderless) {
        g_WindowOuterWidth = cw + 2 * frame;
        g_WindowOuterHeight = ch + caption + 2 * frame;
    }
    g_DebugConsole->Output("RegisterClassEx\n");
    const uint32_t* iconPixels = nullptr;
    int iw = 0, ih = 0;
    bool haveIcon = g_WindowHooks.icon(&iconPixels, &iw, &ih);
    if (!haveIcon) {
        g_OutputConsole->Output("Unable to load icon\n");
        g_OutputConsole->Output("Unable to load small icon\n");
    }

    g_DebugConsole->Output("CreateWindowEx\n");
    // g_WindowStyle keeps the windowed style even when the window starts full screen.
    uint32_t style = full ? g_FullScreenStyle : g_WindowStyle;
    g_hMainWindow = Platform_CreateWindow("", cw, ch, style, Gfx_GLWindowFlags());
    if (!g_hMainWindow) {
        g_OutputConsole->Output("Failed to create mainwindow\n");
        return;
    }
    g_WindowAlive = 1;
    g_bQuitPosted = false;
    g_bShowPending = true;
    GR_Window_SetCaption(g_GameHeader.displayName.c_str());
    GR_Window_InitViews();
    if (haveIcon) Platform_SetWindowIcon(g_hMainWindow, iconPixels, iw, ih);

    // The cursor shows only if both the game header and the options allow it.
    g_CurrentCursor = ((info & kInfoShowCursor) && g_GameOptions.showCursor) ? 0 : -1;
    Platform_LoadCursors();
    Platform_SetCursor(g_CurrentCursor);
    GR_Window_ApplySizeLimits();

    // A new window reports its first size as it is created; the procedure
    // skips that one (the skip-next-size flag).
    GR_Window_WndProc(g_hMainWindow, kMsg_Size, kSize_Restored, MakeLParam(cw, ch));
}

// Acts on g_hMainWindow whatever window is passed. Messages give 0, also those it does not know,
// except a wheel message with no movement, which gives 1.
intptr_t GR_Window_WndProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    (void)window;
    switch (message) {
    case kMsg_Destroy:
        // Only flags change here; the handle stays valid until GR_Window_Destroy.
        g_WindowAlive = 0;
        g_bQuitPosted = true;
        return 0;
    case kMsg_Size:
        // Sizes reported during a drag are dropped, because kMsg_ExitSizeMove reads the final one.
        // Full screen sizes are not user resizes.
        if (g_bSizing || g_bFullScreen) return 0;
        if (wParam == kSize_Restored || wParam == kSize_Maximised) {
            if (g_bSkipNextSize) {
                g_bSkipNextSize = false;
            } else {
                g_bUserResized = true;
                // The masks undo the sign extension of LoWord and HiWord: a width of 40000 would
                // otherwise read as -25536.
                int w = LoWord(lParam) & 0xFFFF, h = HiWord(lParam) & 0xFFFF;
                // A zero width withdraws the pending size, yet the countdown below still starts.
                if (w == 0) {
                    g_PendingWidth = g_PendingHeight = -1;
                } else {
                    g_PendingWidth = w;
                    g_PendingHeight = h;
                }
                g_PendingResize = 10;
            }
        }
        return 0;
    case kMsg_Activate:
        // The activation state is in the low 16 bits of wParam, so the rest is masked off; a
        // deactivation with a nonzero lParam does not pause.
        if ((wParam & 0xFFFF) == kActivate_Inactive && lParam == 0) g_WindowHooks.osPauseEvent();
        return 0;
    case kMsg_SetFocus: g_bWindowActive = true; return 0;
    case kMsg_KillFocus: g_bWindowActive = false; return 0;
    case kMsg_Close:
        // The SDL window outlives the message (the device still draws into
        // it); it is hidden now and destroyed at shut-down.
        Platform_HideWindow(g_hMainWindow);
        // Closing goes through the destroy case, so the flags that end the loop are set in one
        // place.
        return GR_Window_WndProc(window, kMsg_Destroy, 0, 0);
    case kMsg_ActivateApp: g_bWindowActive = wParam != 0; return 0;
    case kMsg_NcActivate:
        // This message can only switch the flag on; switching it off is left to kMsg_KillFocus and
        // kMsg_ActivateApp.
        if (!g_bWindowActive && wParam) g_bWindowActive = true;
        return 0;
    case kMsg_KeyDown:
    case kMsg_SysKeyDown:
        // The key press is still passed on to KeyDown after the hook has run.
        if (message == kMsg_SysKeyDown && wParam == uintptr_t(kVK_F4) && g_WindowHooks.runningWithExitGame())
            g_WindowHooks.gameEnd();
        KeyDown(wParam, lParam);
        return 0;
    case kMsg_KeyUp:
    case kMsg_SysKeyUp: KeyUp(wParam, lParam); return 0;
    case kMsg_Char: IO_OnChar(uint16_t(wParam)); return 0;
    case kMsg_SysCommand:
        // The low four bits of a system command are reserved for the system, so they are masked
        // off before comparing.
        if ((wParam & 0xFFF0) == kSysCommand_KeyMenu && lParam == kVK_Return && g_GameOptions.altEnterFullScreen)
            g_WindowHooks.setFullscreen(!g_bFullScreen);
        return 0;
    case kMsg_MouseMove: IO_OnMouseMove(LoWord(lParam), HiWord(lParam)); return 0;
    case kMsg_LButtonDown: MouseDown(1, lParam); return 0;
    case kMsg_RButtonDown: MouseDown(2, lParam); return 0;
    case kMsg_MButtonDown: MouseDown(3, lParam); return 0;
    case kMsg_LButtonUp:
    // A button pressed in the client area may be released over the frame, and that release must
    // lower the capture count too.
    case kMsg_NcLButtonUp: MouseUp(1, lParam); return 0;
    case kMsg_RButtonUp:
    case kMsg_NcRButtonUp: MouseUp(2, lParam); return 0;
    case kMsg_MButtonUp:
    case kMsg_NcMButtonUp: MouseUp(3, lParam); return 0;
    case kMsg_MouseWheel: {
        // The wheel delta is the signed high word: 0xFF88 is -120. Only its sign counts, so each
        // message is one step however large the delta.
        int delta = int(int16_t(uint16_t((uint32_t(wParam) >> 16) & 0xFFFF)));
        if (delta > 0) IO_OnWheelUp();
        else if (delta < 0) IO_OnWheelDown();
        else return 1;
        return 0;
    }
    case kMsg_Sizing: g_bSizing = true; return 0;
    case kMsg_DeviceChange:
        g_WindowHooks.joystickRefresh(0);
        g_WindowHooks.joystickRefresh(1);
        g_WindowHooks.gamePadRescan();
        return 0;
    case kMsg_ExitSizeMove:
        // Moving the window without sizing it also ends with this message, and must not start a
        // resize.
        if (g_bSizing) {
            g_bSizing = false;
            g_bUserResized = true;
            int w = 1, h = 1;
            Platform_GetClientSize(g_hMainWindow, w, h);
            // Held to at least 1, since -1 stands for no pending size and a surface needs a side
            // above zero.
            g_PendingWidth = w > 1 ? w : 1;
            g_PendingHeight = h > 1 ? h : 1;
            g_PendingResize = 10;
        }
        return 0;
    default: return 0;
    }
}

// Takes effect once for each window created, as GR_Window_Create sets g_bShowPending again. The
// passes let the messages caused by showing the window be handled before the caller goes on.
void GR_Window_ShowPending()
{
    if (!g_bShowPending || !g_hMainWindow) return;
    Platform_ShowWindow(g_hMainWindow);
    int passes = (g_WindowStyle & kWinStyle_Borderless) ? 1 : 10;
    for (int i = 0; i < passes; ++i) g_WindowHooks.processMessages();
    g_bShowPending = false;
}

void GR_Window_BringToFront()
{
    if (!g_hMainWindow) return;
    Platform_ShowWindow(g_hMainWindow);
    Platform_RaiseWindow(g_hMainWindow);
}

void GR_Window_Destroy(void* window)
{
    if (!window) return;
    // The shared state is cleared before the platform window goes, so the globals do not hold a
    // dead handle. Another window passed in leaves them alone.
    if (window == g_hMainWindow) {
        Platform_FreeCursors();
        g_hMainWindow = nullptr;
        g_WindowAlive = 0;
    }
    Platform_DestroyWindow(window);
}

void GR_Window_PumpMessages() { Platform_PumpMessages(Dispatch); }

void GR_Window_ApplySizeLimits()
{
    Platform_SetSizeLimits(g_hMainWindow, g_WindowMinWidth, g_WindowMinHeight, g_WindowMaxWidth, g_WindowMaxHeight);
}

// Resets the shared variables without touching the window itself, its size limits or the connected
// hooks; GR_Window_Destroy is what removes the window.
void GR_Window_ResetAll()
{
    g_WindowStyle = 0;
    g_WindowClientWidth = g_WindowClientHeight = g_WindowOuterWidth = g_WindowOuterHeight = 0;
    g_WindowRestoreWidth = g_WindowRestoreHeight = 0;
    g_PendingWidth = g_PendingHeight = -1;
    g_PendingResize = 0;
    g_bUserResized = false;
    g_bSkipNextSize = true;
    g_bSizing = false;
    g_MouseCaptureCount = 0;
    g_RightShiftScanBits = 0;
    g_CurrentCursor = 0;
    g_bShowPending = true;
    g_bQuitPosted = false;
    g_bFullScreen = false;
    g_bWindowActive = true;
    WindowInput_Clear();
    GR_WindowState_Reset();
}
