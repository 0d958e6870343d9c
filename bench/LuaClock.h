// Times a Lua chunk in Debian's lua5.4 or in LuaJIT's interpreter
// (luajit -joff) in a child process: the chunk runs between two os.clock()
// readings and its value is printed beside the time. Used by the bytecode
// benchmarks to put the same workload side by side with Lua in one run.
#pragma once
#include <cstdio>
#include <string>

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
