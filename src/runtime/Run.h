// The run-level state of a game: the pending room code, whether the frame
// loop runs, and the values scripts see as builtin variables (score, lives,
// health, the captions, the step counter, fps and delta_time). Defaults come
// from Run_InitGlobals at start-up; StartGame resets part of them; a game
// save stores and restores them.
#pragma once
#include <cstdint>

struct CountedString;

// Pending room codes.
constexpr int kRoomNoChange = -1;
constexpr int kRoomEndGame = -100;
constexpr int kRoomRestartGame = -200;
constexpr int kRoomLoadGame = -300;
constexpr int kRoomSwitchGame = -400;

constexpr uint32_t kNoApplicationSurface = 0xFEEEDEADu;

extern int g_NewRoom;                 // the pending room code
extern int g_Running;                 // 1 while the frame loop runs
extern bool g_DebuggerPause;          // frames only serve the debugger while set

extern int32_t g_Score;
extern int32_t g_Lives;
extern double g_Health;
extern bool g_ShowScore, g_ShowLives, g_ShowHealth;
extern bool g_ScoreCaptionSet;        // show_score was written
extern CountedString* g_CaptionScore; // null: no text (reads as "")
extern CountedString* g_CaptionLives;
extern CountedString* g_CaptionHealth;
extern int32_t g_CursorSprite;
extern int32_t g_TransitionKind;
extern int32_t g_ViewCurrent;
extern int64_t g_StepCount;           // steps since StartGame
extern bool g_DrawEnabled;            // draw_enable_drawevent
extern int32_t g_GameId;
extern uint32_t g_ApplicationSurface;
extern int32_t g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight;
extern bool g_ApplicationSurfaceEnabled;
extern bool g_ApplicationSurfaceResizePending;
extern int64_t g_DeltaTime;           // microseconds between the last two step starts
extern int32_t g_Fps;                 // frames counted in the last whole second
extern float g_FpsReal;               // measured by the debug overlay
extern int g_PendingResize;           // window resize countdown (window code)

// Sets every run-level value to its default and makes the caption_health text.
void Run_InitGlobals();
// End of a run: frees the caption texts and resets the application surface
// and the game id.
void Run_ResetGlobals();
// Replaces a caption text with another reference to text (may be null).
void Run_SetCaption(CountedString*& caption, CountedString* text);
