// The runner's one microsecond clock, counted from start-up, and the timed
// wait that paces frames. The wait sleeps for the bulk of the time and spends
// the last part (the sleep margin) pumping window messages and reading the
// clock, so that input keeps flowing and the frame starts on time; between
// two readings it waits for the next window event or a short slice of time,
// whichever comes first, rather than spinning on the clock.
//
// The clock and the sleeper come from a replaceable time source, so that
// tests of pacing, alarms and timeouts never wait for real time.
#pragma once
#include <cstdint>

class ITimeSource {
public:
    virtual ~ITimeSource() = default;
    // Microseconds of a clock that only moves forward (any origin).
    virtual int64_t NowMicros() = 0;
    // Gives up the processor for about this many microseconds.
    virtual void SleepMicros(int64_t micros) = 0;
    // Microseconds since 1 January 1970 00:00 UTC by the wall clock (the
    // calendar time the date builtins read). The system's real-time clock
    // unless a source has its own.
    virtual int64_t WallMicros();
    // A source that passes whole waits itself (a virtual clock that moves by
    // exactly the wait) answers true, and Timing_Sleep then pumps the window
    // messages once instead of sleeping and watching the clock. The system
    // source answers false.
    virtual bool PassWait(int64_t micros);
    // Waits at most micros in the sleep margin, or less when a window event
    // arrives; the wait reads the clock again after it. The system source
    // waits through g_pTimingEventWait. This default returns at once, so a
    // source whose clock moves only when told is watched pump by pump.
    virtual void WaitSlice(int64_t micros);
};

// The system source: CLOCK_MONOTONIC and clock_nanosleep.
ITimeSource* Timing_SystemSource();
// Replaces the time source (null restores the system one). Set it before
// worker threads start; Timing_Init should follow so the origin is its own.
void Timing_SetSource(ITimeSource* source);
ITimeSource* Timing_GetSource();

// Records the origin; called once at start-up before any thread starts.
void Timing_Init();
// Microseconds since Timing_Init (64-bit; never wraps). Safe on any thread.
int64_t Timing_Time();
// The raw clock reading taken by Timing_Init (randomize adds it to the time).
int64_t Timing_StartReading();
// The wall clock of the time source: microseconds since 1970 (UTC).
int64_t Timing_WallMicros();

// The sleep margin in milliseconds (10 by default; "-sleepmargin" and
// options.ini set it). Negative values give 0.
void Timing_SetSleepMargin(int ms);
int Timing_GetSleepMargin();

// Pumps the window messages during the last part of a wait; the main loop
// sets it. Until then nothing is pumped.
inline void Timing_NoPump() {}
extern void (*g_pTimingPump)();

// The longest the sleep margin waits between two readings of the clock.
constexpr int64_t kTimingSliceMicros = 2000;

// Waits for the next window event or micros, whichever comes first: the
// system source's wait in the sleep margin. The wiring points it at the
// window layer; until then it sleeps micros.
void Timing_SleepSlice(int64_t micros);
extern void (*g_pTimingEventWait)(int64_t micros);

// Waits this many microseconds, at most 3,000,000: 0 or less returns at once;
// the time above the margin is slept in whole milliseconds, the rest is spent
// pumping messages until the clock reaches the end (or goes backwards), with
// a wait of the source's (WaitSlice, at most kTimingSliceMicros and never
// past the end) after each reading. A source that passes waits itself is
// handed the whole wait.
void Timing_Sleep(int64_t micros);

// The wait that is left of a frame at the given speed (frames a second) when
// elapsed microseconds have passed since it began, clamped to 0..1,000,000.
// A speed of 0 or less paces at 60, the speed without a room.
int64_t Timing_FrameWait(int64_t elapsed, int roomSpeed);
