// The platform builtins that work on this machine (virtual keys, the device
// mouse, the GUI layer, the application surface, pause and focus, the timer,
// the runner's own switches) and the stand-ins for services that exist only
// on other platforms: each checks its arguments, calls an empty hook and
// gives a fixed result, so a game written for several platforms runs here
// unchanged. Nixa_Functions.inc names them in its rows; they are defined in
// library/Function_Platform.cpp, which may reach the graphics layers.
#pragma once
#include <cstdint>

#include "core/Code_Function.h"

#define TQL_PLATFORM_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// Stand-ins, one per result shape.
TQL_PLATFORM_BUILTIN(F_StubNoResult);
TQL_PLATFORM_BUILTIN(F_StubZero);
TQL_PLATFORM_BUILTIN(F_StubMinusOne);
TQL_PLATFORM_BUILTIN(F_StubEmptyString);

// Virtual keys.
TQL_PLATFORM_BUILTIN(F_VirtualKeyAdd);
TQL_PLATFORM_BUILTIN(F_VirtualKeyDelete);
TQL_PLATFORM_BUILTIN(F_VirtualKeyShow);
TQL_PLATFORM_BUILTIN(F_VirtualKeyHide);

// Achievements.
TQL_PLATFORM_BUILTIN(F_AchievementLogin);
TQL_PLATFORM_BUILTIN(F_AchievementAvailable);
TQL_PLATFORM_BUILTIN(F_AchievementPost);
TQL_PLATFORM_BUILTIN(F_AchievementEvent);

// Cloud storage.
TQL_PLATFORM_BUILTIN(F_CloudFileSave);
TQL_PLATFORM_BUILTIN(F_CloudStringSave);
TQL_PLATFORM_BUILTIN(F_CloudSynchronise);

// Advertising.
TQL_PLATFORM_BUILTIN(F_NixaEnableAds);
TQL_PLATFORM_BUILTIN(F_AdsSlotNoResult);   // the slot is the first argument
TQL_PLATFORM_BUILTIN(F_AdsSlotZero);       // the same, result 0
TQL_PLATFORM_BUILTIN(F_AdsMove);           // the slot is the third argument

// Timer, GUI layer, device input, pause and focus.
TQL_PLATFORM_BUILTIN(F_GetTimer);
TQL_PLATFORM_BUILTIN(F_DisplaySetGuiSize);
TQL_PLATFORM_BUILTIN(F_DisplaySetGuiMaximise);
TQL_PLATFORM_BUILTIN(F_DisplayGetGuiWidth);
TQL_PLATFORM_BUILTIN(F_DisplayGetGuiHeight);
TQL_PLATFORM_BUILTIN(F_DeviceMouseXToGui);
TQL_PLATFORM_BUILTIN(F_DeviceMouseYToGui);
TQL_PLATFORM_BUILTIN(F_DeviceMouseCheckButton);
TQL_PLATFORM_BUILTIN(F_DeviceMouseCheckButtonPressed);
TQL_PLATFORM_BUILTIN(F_DeviceMouseCheckButtonReleased);
TQL_PLATFORM_BUILTIN(F_DeviceMouseX);
TQL_PLATFORM_BUILTIN(F_DeviceMouseY);
TQL_PLATFORM_BUILTIN(F_DeviceMouseRawX);
TQL_PLATFORM_BUILTIN(F_DeviceMouseRawY);
TQL_PLATFORM_BUILTIN(F_FacebookStatus);
TQL_PLATFORM_BUILTIN(F_OsIsPaused);
TQL_PLATFORM_BUILTIN(F_WindowHasFocus);

// Analytics.
TQL_PLATFORM_BUILTIN(F_AnalyticsEvent);
TQL_PLATFORM_BUILTIN(F_AnalyticsEventExt);

// Phone tiles: one handler per row of the tile table (its name and
// parameter list for the message, the kind of argument it needs).
template <int Tile> TQL_PLATFORM_BUILTIN(F_PhoneTile);
TQL_PLATFORM_BUILTIN(F_PhoneTileWideContent);
TQL_PLATFORM_BUILTIN(F_PhoneTileCycleImages);

// Runner and application surface.
TQL_PLATFORM_BUILTIN(F_TqlReleaseMode);
TQL_PLATFORM_BUILTIN(F_ApplicationSurfaceDrawEnable);
TQL_PLATFORM_BUILTIN(F_ApplicationGetPosition);
TQL_PLATFORM_BUILTIN(F_ApplicationSurfaceEnable);
TQL_PLATFORM_BUILTIN(F_ApplicationSurfaceIsEnabled);
TQL_PLATFORM_BUILTIN(F_NxgPlayerRun);
TQL_PLATFORM_BUILTIN(F_NxgPlayerRestarted);
TQL_PLATFORM_BUILTIN(F_NxgPlayerLaunchArgs);

// The pause event: set when the main window loses activation to another
// application; the platform tick turns it into os_is_paused for one frame.
void OS_SetPauseEvent();
void OS_UpdatePauseEvent();
// True while a nxg_player_run request waits: the frame loop ends.
bool Platform_GameSwitchPending();
// The queued script calls of services that call back (none on this
// platform): run once a frame before the asynchronous requests.
void Platform_RunScriptCallbacks();
// The pause flags back to their start (run state reset).
void Platform_ResetRunState();

// The unsupported Windows 8 builtins and the push-notification builtins.
void InitWin8Functions();
void InitPushFunctions();
// Its halves: the console line (every run) and the registration (once).
void Push_Announce();
void Push_RegisterFunctions();
