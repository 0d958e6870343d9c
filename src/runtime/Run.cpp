/*
 * Holds the storage for the run-level values and puts them back at set points. Each caption
 * variable owns one reference to its text, so the functions here change captions through
 * Run_SetCaption rather than by plain assignment. Run_InitGlobals may run again over a previous
 * run's values, since it releases old captions as it writes.
 */
#include "runtime/Run.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"

int g_NewRoom = kRoomNoChange;
int g_Running = 0;
bool g_DebuggerPause = false;

int32_t g_Score = 0;
int32_t g_Lives = -1;
double g_Health = 100.0;
bool g_ShowScore = true, g_ShowLives = false, g_ShowHealth = false;
bool g_ScoreCaptionSet = false;
CountedString* g_CaptionScore = nullptr;
CountedString* g_CaptionLives = nullptr;
CountedString* g_CaptionHealth = nullptr;
int32_t g_CursorSprite = -1;
int32_t g_TransitionKind = 0;
int32_t g_ViewCurrent = 0;
int64_t g_StepCount = 0;
bool g_DrawEnabled = true;
int32_t g_GameId = 0;
uint32_t g_ApplicationSurface = kNoApplicationSurface;
int32_t g_ApplicationSurfaceWidth = -1, g_ApplicationSurfaceHeight = -1;
bool g_ApplicationSurfaceEnabled = true;
bool g_ApplicationSurfaceResizePending = false;
int64_t g_DeltaTime = 0;
int32_t g_Fps = 0;
float g_FpsReal = 0.0f;
int g_PendingResize = 0;

// Takes the new reference before dropping the old one, so passing the text already held is
// harmless: a count of 1 goes to 2 and back to 1. The caller's own reference stays the caller's to
// release.
void Run_SetCaption(CountedString*& caption, CountedString* text)
{
    if (text) ++text->refCount;
    CountedString* old = caption;
    caption = text;
    if (old) CountedString_Release(old);
}

namespace {

// Changes only the variables, so id, size and flags return to their defaults together; it frees no
// surface.
void ResetSurface()
{
    g_ApplicationSurface = kNoApplicationSurface;
    g_ApplicationSurfaceWidth = -1;
    g_ApplicationSurfaceHeight = -1;
    g_ApplicationSurfaceEnabled = true;
    g_ApplicationSurfaceResizePending = false;
}

} // namespace

void Run_InitGlobals()
{
    g_NewRoom = kRoomNoChange;
    g_Running = 0;
    g_DebuggerPause = false;
    g_Score = 0;
    g_Lives = -1;
    g_Health = 100.0;
    g_ShowScore = true;
    g_ShowLives = false;
    g_ShowHealth = false;
    g_ScoreCaptionSet = false;
    Run_SetCaption(g_CaptionScore, nullptr);
    Run_SetCaption(g_CaptionLives, nullptr);
    // The local reference is released once the caption has taken its own, leaving the caption's in
    // place.
    CountedString* health = CountedString_New("Health: ");
    Run_SetCaption(g_CaptionHealth, health);
    CountedString_Release(health);
    g_CursorSprite = -1;
    g_TransitionKind = 0;
    g_ViewCurrent = 0;
    g_StepCount = 0;
    g_DrawEnabled = true;
    g_GameId = 0;
    ResetSurface();
    g_DeltaTime = 0;
    g_Fps = 0;
    g_PendingResize = 0;
}

void Run_ResetGlobals()
{
    Run_SetCaption(g_CaptionScore, nullptr);
    Run_SetCaption(g_CaptionLives, nullptr);
    Run_SetCaption(g_CaptionHealth, nullptr);
    ResetSurface();
    g_GameId = 0;
    g_Running = 0;
}
