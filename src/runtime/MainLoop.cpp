#include "runtime/MainLoop.h"

#include "core/Console.h"
#include "core/RealConvert.h"
#include "core/Timing.h"
#include "runtime/Run.h"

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
    if (g_MainLoopHooks.roomSpeed && g_MainLoopHooks.roomSpeed(&speed)) return speed > 0 ? speed : 1;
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
    if (g_MainLoopHooks.processMessages) g_MainLoopHooks.processMessages();
    g_DebugConsole->Output("**********************************.\n");
    g_DebugConsole->Output("Entering main loop.\n");
    g_DebugConsole->Output("**********************************.\n");
    if (g_MainLoopHooks.logMemoryStats) g_MainLoopHooks.logMemoryStats();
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
    int64_t now = Timing_Time();
    if (now < g_FrameReferenceTime) g_FrameReferenceTime = now;   // the clock went back
    int speed = CurrentSpeed();
    int64_t elapsed = now - g_FrameReferenceTime;
    int64_t wait = MainLoop_FrameWait(speed, elapsed);
    if (g_FrameSleep) Timing_Sleep(wait);
    if (g_Running == 0) return kSpeedWithoutRoom;   // a quit arrived during the wait

    g_FrameReferenceTime = now + wait;
    if (g_FpsSecondStart > g_FrameReferenceTime) g_FpsSecondStart = g_FrameReferenceTime;
    if (g_FrameReferenceTime / 1000000 > g_FpsSecondStart / 1000000) {
        g_Fps = g_FrameCount;
        g_FrameCount = 0;
        g_FpsSecondStart = g_FrameReferenceTime;
    }
    ++g_FrameCount;

    if (h.soundTick) h.soundTick();
    if (!g_DebuggerPause) {
        if (g_PendingResize > 1) {
            if (h.applyPendingResize) h.applyPendingResize();
            --g_PendingResize;
        } else if (g_PendingResize == 1) {
            if (h.resetDevice) h.resetDevice();
            g_PendingResize = 0;
        }
        if (h.startFrame) h.startFrame();
        if (h.doAStep) h.doAStep();
        if (h.drawVirtualKeys) h.drawVirtualKeys();
        // A frame after which a room change is pending is not presented.
        if (h.endFrame) h.endFrame(g_NewRoom < 0 && g_DrawEnabled);
        if (h.gameSwitchPending && h.gameSwitchPending()) g_NewRoom = kRoomSwitchGame;
        switch (g_NewRoom) {
        case kRoomEndGame:
        case kRoomSwitchGame:
            g_Running = 0;
            return kSpeedWithoutRoom;
        case kRoomRestartGame:
            if (h.endGame) h.endGame();
            if (h.announceGamePads) h.announceGamePads();
            if (h.startGame) h.startGame();
            break;
        case kRoomNoChange:
            break;
        default:
            if (h.switchRoom) h.switchRoom(g_NewRoom);
            break;
        }
    }
    return CurrentSpeed();
}
