// Times a Lua chunk in Debian's lua5.4 or in LuaJIT's interpreter
// (luajit -joff) in a child process: the chunk runs between two os.clock()
// readings and its value is printed beside the time. Used by the bytecode
// benchmarks to put the same workload side by side with Lua in one run.
#pragma once
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

// Processor seconds of the calling thread. The interpreter's side is timed
// this way because os.clock() times the Lua side in processor time too: on a
// shared machine, time spent waiting for a processor counts on neither side.
inline double ThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Keeps the best (lowest) of a series of timings; -1 (a missing
// interpreter) only while nothing better came.
inline void KeepBest(double& best, double seconds)
{
    if (seconds < 0) return;
    best = best < 0 ? seconds : std::min(best, seconds);
}

// Seconds the chunk took, or -1 when the interpreter is missing or printed
// nothing readable. body is Lua that leaves its answer in the local `r`.
inline double LuaClockSeconds(const char* interpreter, const std::string& body, double* value)
{
    const std::string command = std::string(interpreter) + " -e 'local c = os.clock(); " + body +
                                "; print(os.clock() - c, r)' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    double seconds = -1, v = 0;
    if (std::fscanf(p, "%lf %lf", &seconds, &v) != 2) seconds = -1;
    pclose(p);
    if (value) *value = v;
    return seconds;
}

inline double Lua54Seconds(const std::string& body, double* value) { return LuaClockSeconds("lua5.4", body, value); }
inline double LuaJitInterpSeconds(const std::string& body, double* value)
{
    return LuaClockSeconds("luajit -joff", body, value);
}
