// The frame loop: MainLoop_Frame waits out the rest of the frame time that the
// room speed sets, ticks the sound, begins the frame, runs one game step, ends
// and presents the frame and acts on the pending room code.
//
// Pacing keeps a reference time: each frame is due 1,000,000 / speed
// microseconds after the previous frame was due, not after the previous wait
// ended; a late frame runs at once and the next one is due from its start.
// The clock and the sleeper are those of core/Timing.h, so a test drives the
// loop with a fake time source.
//
// The parts of a frame that other modules own (the current room, sound,
// drawing, the step, room switching) are reached through g_MainLoopHooks;
// each starts at a named default below, which does nothing (without a room
// the speed is 60).
#pragma once
#include <cstdint>

inline bool MainLoop_NoRoom(int*) { return false; }
inline void MainLoop_NoSound() {}
inline void MainLoop_NoResize() {}
inline void MainLoop_NoDeviceReset() {}
inline void MainLoop_NoFrameStart() {}
inline void MainLoop_NoStep() {}
inline void MainLoop_NoVirtualKeys() {}
inline void MainLoop_NoFrameEnd(bool) {}
inline void MainLoop_NoGameEnd() {}
inline void MainLoop_NoGamePads() {}
inline void MainLoop_NoGameStart() {}
inline void MainLoop_NoRoomSwitch(int) {}
inline bool MainLoop_NoGameSwitch() { return false; }
inline void MainLoop_NoMessages() {}
inline void MainLoop_NoMemoryStats() {}
inline void MainLoop_NoDebugger() {}

struct MainLoopHooks {
    // The current room's speed after its correction (0 or less becomes 1 in
    // the room); false when there is no current room.
    bool (*roomSpeed)(int* speed) = MainLoop_NoRoom;
    void (*soundTick)() = MainLoop_NoSound;
    void (*applyPendingResize)() = MainLoop_NoResize;
    void (*resetDevice)() = MainLoop_NoDeviceReset;
    void (*startFrame)() = MainLoop_NoFrameStart;
    void (*doAStep)() = MainLoop_NoStep;
    void (*drawVirtualKeys)() = MainLoop_NoVirtualKeys;
    void (*endFrame)(bool present) = MainLoop_NoFrameEnd;
    void (*endGame)() = MainLoop_NoGameEnd;
    void (*announceGamePads)() = MainLoop_NoGamePads;
    void (*startGame)() = MainLoop_NoGameStart;
    void (*switchRoom)(int room) = MainLoop_NoRoomSwitch;
    bool (*gameSwitchPending)() = MainLoop_NoGameSwitch;   // nxg_player_run asked for another game
    void (*processMessages)() = MainLoop_NoMessages;       // pumped during the wait and by MainLoop_Begin
    void (*logMemoryStats)() = MainLoop_NoMemoryStats;
    // The remote debugger's service, at the end of every frame, paused or not.
    void (*tickDebugger)() = MainLoop_NoDebugger;
};
extern MainLoopHooks g_MainLoopHooks;

// Frame sleeping (the debugger service may switch it off).
extern bool g_FrameSleep;
// The clock reading at which the current frame was due to start.
extern int64_t g_FrameReferenceTime;
extern int64_t g_FpsSecondStart;
extern int32_t g_FrameCount;
// The time of the last step's start (delta_time is measured from it).
extern int64_t g_LastStepTime;

// The microseconds left of a frame at this speed after elapsed have passed:
// computed in floating point, 0 when late, at most 1,000,000.
int64_t MainLoop_FrameWait(int speed, int64_t elapsed);

// Prepares the clocks and logs the entry into the main loop.
void MainLoop_Begin();
// One frame; returns the current room's speed, 60 without a room or when the
// loop stops.
int MainLoop_Frame();
// delta_time and the time of the last step; the step's first act.
void MainLoop_StepTime();
// One game step: delta_time, the queued load, the input, the previous
// positions and image animation of every active instance, then the event
// phases (StepPhases.h) in their fixed order, each followed by
// UpdateActiveLists. A phase after which a room change or the end of the game
// is pending ends the step at once: the rest of the phases, the drawing and
// the scrolling are skipped and the step counter stays.
void DoAStep();
