// A start-up timeline for finding where the time before the first frame goes.
// Off unless the environment variable RUNNER_START_TRACE is set; then each
// mark writes one line to the standard error:
//     start-trace <milliseconds> <what>
// The milliseconds count from the CLOCK_MONOTONIC reading in nanoseconds that
// the variable holds (a parent that spawns the runner sets it to the moment of
// the spawn, so the line also shows the time of exec and dynamic linking), or
// from the first mark when the variable holds anything else.
#pragma once

// Writes a mark when tracing is on; a mark costs one branch when it is off.
void StartTrace_Mark(const char* what);
// True when RUNNER_START_TRACE is set.
bool StartTrace_On();
// CLOCK_MONOTONIC in nanoseconds, the clock the origin is read on.
long long StartTrace_Now();
