// The main window: created at start-up (step "Create Window") before the
// device, with the sizes the renderer and the window builtins share, and the
// window procedure that turns window messages into input (the window-input
// record), focus and activation, pending sizes after a user resize, Alt+Enter
// and closing.
//
// On this platform the window is an SDL window (platform/Window.h); its
// events reach GR_Window_WndProc through GR_Window_PumpMessages, which the
// runner's message pump calls.
#pragma once
#include <cstdint>

extern void* g_hMainWindow;                     // the SDL window, null before creation or after failure
extern uint32_t g_WindowStyle;                  // windowed style (platform kWinStyle_* bits)
extern uint32_t g_FullScreenStyle;
extern int g_WindowClientWidth, g_WindowClientHeight;
extern int g_WindowOuterWidth, g_WindowOuterHeight;
extern int g_WindowRestoreWidth, g_WindowRestoreHeight;   // windowed size to return to
extern int g_PendingWidth, g_PendingHeight;     // -1: none
// The device reset countdown is g_PendingResize (runtime/Run.h): 0 idle, 1
// reset at the next frame, above 1 apply the pending size each frame and
// reset when it reaches 1. A user resize sets it to 10.
extern bool g_bUserResized;
extern bool g_bSkipNextSize;
extern bool g_bSizing;
extern int g_MouseCaptureCount;
extern uint32_t g_RightShiftScanBits;
extern int g_CurrentCursor;                     // the platform cursor kind: 0 arrow, -1 or 1 none
extern bool g_bShowPending;
extern bool g_bQuitPosted;                      // the window was destroyed: the loop should end
extern int g_WindowMinWidth, g_WindowMinHeight, g_WindowMaxWidth, g_WindowMaxHeight;   // 0: none

// Values every running copy of the program shares on the original platform;
// here they are process globals.
extern bool g_bFullScreen;
extern bool g_bWindowActive;
extern uint32_t g_WindowAlive;

// Hands every waiting window event to the window procedure.
void GR_Window_PumpMessages();

// What the window procedure does until the owning modules connect their
// services: the step is skipped, no game is running with a game to return to,
// the window pumps its own events, and there is no icon.
inline void GR_Window_SkipStep() {}
inline bool GR_Window_NotRunningWithExitGame() { return false; }
inline void GR_Window_NoFullscreenSwitch(bool) {}
inline void GR_Window_NoJoystickRefresh(int) {}
inline bool GR_Window_NoIcon(const uint32_t**, int*, int*) { return false; }

// Services of other modules that the window procedure calls.
struct WindowHooks {
    void (*osPauseEvent)() = GR_Window_SkipStep;                   // the application lost activation
    void (*gameEnd)() = GR_Window_SkipStep;                        // Alt+F4 in a game started with a game to return to
    bool (*runningWithExitGame)() = GR_Window_NotRunningWithExitGame;
    void (*setFullscreen)(bool on) = GR_Window_NoFullscreenSwitch; // Alt+Enter
    void (*joystickRefresh)(int index) = GR_Window_NoJoystickRefresh; // device arrival
    void (*gamePadRescan)() = GR_Window_SkipStep;
    void (*processMessages)() = GR_Window_PumpMessages;            // the runner's message pump
    // 32-bit pixels (0xAARRGGBB) of the program's icon; false when there is none.
    bool (*icon)(const uint32_t** pixels, int* width, int* height) = GR_Window_NoIcon;
};
extern WindowHooks g_WindowHooks;

// Uses the offscreen video driver even with a display (tests, servers).
extern bool g_bWindowOffscreen;

void     GR_Window_Create(int width, int height);
intptr_t GR_Window_WndProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void     GR_Window_ShowPending();
void     GR_Window_BringToFront();
void     GR_Window_Destroy(void* window);
// Applies g_WindowMin*/g_WindowMax* to the window.
void     GR_Window_ApplySizeLimits();
// Back to the state at program start (tests, restart of the runner).
void     GR_Window_ResetAll();
