#include "runtime/MainLoop.h"

#include "core/Console.h"
#include "core/Profile.h"
#include "core/RealConvert.h"
#include "core/StartTrace.h"
#include "core/Timing.h"
#include "runtime/AsyncRequests.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"
#include "runtime/WalkAhead.h"

#include <cmath>

MainLoopHooks g_MainLoopHooks;
bool g_FrameSleep = true;
int64_t g_FrameReferenceTime = 0;
int64_t g_FpsSecondStart = 0;
int32_t g_FrameCount = 0;
int64_t g_LastStepTime = 0;

namespace {

constexpr int kSpeedWithoutRoom = 60;

int CurrentSpeed()
{
    int speed = kSpeedWithoutRoom;
    if (g_MainLoopHooks.roomSpeed(&speed)) return speed > 0 ? speed : 1;
    return kSpeedWithoutRoom;
}

} // namespace

int64_t MainLoop_FrameWait(int speed, int64_t elapsed)
{
    if (speed <= 0) speed = 1;
    double wait = 1000000.0 / double(speed) - double(elapsed);
    if (wait < 0) wait = 0;
    // Truncated, taken through single precision and capped at one second, as
    // the loop has always done; below 2^24 the float step changes nothing.
    float single = float(Real_ToInt64(wait));
    if (single > 1000000.0f) single = 1000000.0f;
    return Real_ToInt64(double(single));
}

void MainLoop_Begin()
{
    int64_t now = Timing_Time();
    g_FrameReferenceTime = now;
    g_FpsSecondStart = now;
    g_LastStepTime = now;
    g_Fps = 0;
    g_FrameCount = 0;
    g_MainLoopHooks.processMessages();
    g_DebugConsole->Output("**********************************.\n");
    g_DebugConsole->Output("Entering main loop.\n");
    g_DebugConsole->Output("**********************************.\n");
    g_MainLoopHooks.logMemoryStats();
}

void MainLoop_StepTime()
{
    int64_t now = Timing_Time();
    g_DeltaTime = now - g_LastStepTime;
    g_LastStepTime = now;
}

int MainLoop_Frame()
{
    const MainLoopHooks& h = g_MainLoopHooks;
    g_ProfileHooks.frameStart();
    int64_t now = Timing_Time();
    if (now < g_FrameReferenceTime) g_FrameReferenceTime = now;   // the clock went back
    int speed = CurrentSpeed();
    int64_t elapsed = now - g_FrameReferenceTime;
    // The profiler's own time of the last frame is not the game's.
    if (g_ProfileActive) elapsed -= int64_t(g_ProfileLastOverhead);
    if (elapsed < 0) elapsed = 0;
    int64_t wait = MainLoop_FrameWait(speed, elapsed);
    if (g_FrameSleep) {
        ProfileScope sync(kProfRoomSpeedSync);
        Timing_Sleep(wait);
    }
    if (g_Running == 0) {   // a quit arrived during the wait
        g_ProfileHooks.frameEnd();
        return kSpeedWithoutRoom;
    }

    g_FrameReferenceTime = now + wait;
    if (g_FpsSecondStart > g_FrameReferenceTime) g_FpsSecondStart = g_FrameReferenceTime;
    if (g_FrameReferenceTime / 1000000 > g_FpsSecondStart / 1000000) {
        g_Fps = g_FrameCount;
        g_FrameCount = 0;
        g_FpsSecondStart = g_FrameReferenceTime;
    }
    ++g_FrameCount;

    h.soundTick();
    if (!g_DebuggerPause) {
        if (g_PendingResize > 1) {
            h.applyPendingResize();
            --g_PendingResize;
        } else if (g_PendingResize == 1) {
            h.resetDevice();
            g_PendingResize = 0;
        }
        // The first frame's phases on the start-up timeline.
        static bool traced = false;
        const bool trace = !traced && StartTrace_On();
        traced = true;
        h.startFrame();
        if (trace) StartTrace_Mark("first frame: started");
        if (g_ProfileActive) g_ProfileHooks.stepBegin();
        h.doAStep();
        if (g_ProfileActive) g_ProfileHooks.stepEnd();
        if (trace) StartTrace_Mark("first frame: stepped and drawn");
        h.drawVirtualKeys();
        // A frame after which a room change is pending is not presented.
        h.endFrame(g_NewRoom < 0 && g_DrawEnabled);
        if (trace) StartTrace_Mark("first frame: ended");
        g_ProfileHooks.frameEnd();
        if (h.gameSwitchPending()) g_NewRoom = kRoomSwitchGame;
        switch (g_NewRoom) {
        case kRoomEndGame:
        case kRoomSwitchGame:
            g_Running = 0;
            return kSpeedWithoutRoom;
        case kRoomRestartGame:
            h.endGame();
            h.announceGamePads();
            h.startGame();
            break;
        case kRoomNoChange:
            break;
        default:
            h.switchRoom(g_NewRoom);
            break;
        }
    } else {
        g_ProfileHooks.frameEnd();
    }
    h.tickDebugger();
    return CurrentSpeed();
}

namespace {

// GetImageNumber of instances without a skeleton state depends on their
// sprite alone while no code runs: the count of the last sprite asked for is
// kept until an event runs.
class FrameCounts {
public:
    int Of(const CInstance* inst)
    {
        if (inst->skeleton) return inst->GetImageNumber();
        if (!m_known || inst->sprite_index != m_sprite) {
            m_frames = inst->GetImageNumber();
            m_sprite = inst->sprite_index;
            m_known = true;
        }
        return m_frames;
    }
    void Forget() { m_known = false; }

private:
    bool m_known = false;
    int m_sprite = 0;
    int m_frames = 0;
};

// The update before the phases: previous positions and image animation of
// every active instance. Notes whether a timeline runs and a path is
// followed, so the phases that need them can be skipped otherwise.
void UpdateInstances(bool* anyTimeline, bool* anyPath)
{
    FrameCounts counts;
    EventLookup animationEnd(kEventOther, kOtherAnimationEnd);
    WalkAhead ahead;
    CInstance* inst = g_EventHost.firstActive();
    while (inst) {
        ahead.At(inst, [](const CInstance* p) {
            WalkAhead_Prefetch(&p->next);          // and the previous position
            WalkAhead_Prefetch(&p->image_index);   // and the position
        });
        CInstance* next = inst->next;
        inst->xprevious = inst->x;
        inst->yprevious = inst->y;
        inst->path_positionprevious = inst->path_position;
        inst->image_index = float(double(inst->image_index) + double(inst->image_speed));
        // Without a sprite the frame count is 0: Animation End then runs in
        // every step while image_index is 0 or more.
        const int frames = counts.Of(inst);
        const bool wrapsUp = std::trunc(inst->image_index) >= float(frames);
        if (wrapsUp || inst->image_index < 0.0f) {
            if (wrapsUp) inst->image_index -= float(frames);
            else inst->image_index += float(frames);
            // Code runs only where the object has a handler (a sprite of one
            // frame wraps in every step: most instances have none).
            if (animationEnd.Has(inst->object_index)) {
                animationEnd.PerformSelf(inst);
                counts.Forget();
            }
        }
        if (inst->timeline_running) *anyTimeline = true;
        if (inst->path_index >= 0) *anyPath = true;
        inst = next;
    }
}

// After every phase: the queued changes, then whether the step goes on.
bool PhaseEnds()
{
    UpdateActiveLists();
    return g_NewRoom != kRoomNoChange;
}

} // namespace

namespace {

// The event phases of a step, from the animation update to the particles;
// false when a phase left a room change pending (the step stops there).
bool UpdatePhases()
{
    const StepHooks& h = g_StepHooks;
    ProfileMarkerScope marker(0xff0000ffu, "Update");
    bool anyTimeline = false, anyPath = false;
    UpdateInstances(&anyTimeline, &anyPath);

    HandleStep(kStepBegin);
    if (PhaseEnds()) return false;
    h.networkTick();
    if (PhaseEnds()) return false;
    if (anyTimeline) HandleTimelines();
    if (PhaseEnds()) return false;
    HandleAlarm();
    if (PhaseEnds()) return false;
    HandleKeyboard();
    if (PhaseEnds()) return false;
    HandleJoystick();
    if (PhaseEnds()) return false;
    HandleMouse();
    if (PhaseEnds()) return false;
    HandleStep(kStepNormal);
    if (PhaseEnds()) return false;
    const bool physicsStepped = HandleInstanceMovement(anyPath);
    if (PhaseEnds()) return false;
    HandleOther();
    if (PhaseEnds()) return false;
    HandleAsyncEvents();
    if (PhaseEnds()) return false;
    if (!physicsStepped) HandleCollision();
    if (PhaseEnds()) return false;
    HandleStep(kStepEnd);
    if (PhaseEnds()) return false;
    h.particles();
    return true;
}

} // namespace

void DoAStep()
{
    const StepHooks& h = g_StepHooks;
    MainLoop_StepTime();
    h.collectGarbage();
    h.applyQueuedLoad();
    {
        ProfileMarkerScope marker(0xff00ff00u, "IO&Nixa");
        h.ioUpdate();
        h.platformTick();
    }
    if (h.frozen()) return;
    if (!UpdatePhases()) return;

    h.removeDestroyed();
    if (g_DrawEnabled) {
        ProfileMarkerScope marker(0xff00ffffu, "Draw");
        h.drawRoom();
    }
    UpdateActiveLists();
    {
        ProfileMarkerScope marker(0xff008080u, "Scroll");
        h.scrollBackgrounds();
    }
    UpdateActiveLists();
    ++g_StepCount;
}
