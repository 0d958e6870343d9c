// Builtins called with hostile arguments, and what came of each call: the
// result, and the runtime error it raised (its text), if any. Runtime errors
// are caught: the process is not ended and the abort a report leaves is
// cleared before every call, so a table of cases runs to its end.
#pragma once
#include "BuiltinCalls.h"
#include "core/Error.h"
#include "core/RValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

struct BuiltinOutcome {
    Value result;
    bool error = false;   // a report was made (runtime error or error action)
    std::string text;     // the report's text (error_last), or empty
    int exits = 0;        // the run's ends it asked for (a runtime error's is one)
};

// Installs the error catcher for the life of the object.
class BuiltinRefusals {
public:
    BuiltinRefusals()
        : m_exit(g_ErrorHost.exitProcess), m_show(g_ShowErrors)
    {
        Catch();
    }
    ~BuiltinRefusals()
    {
        g_ErrorHost.exitProcess = m_exit;
        g_ShowErrors = m_show;
        g_ErrorAbort = false;
    }
    BuiltinRefusals(const BuiltinRefusals&) = delete;
    BuiltinRefusals& operator=(const BuiltinRefusals&) = delete;

    // Counts the run's ends instead of ending the process, and shows no
    // report; kept until something sets them otherwise (the object puts back
    // what was there when it goes).
    static void Catch()
    {
        g_ErrorHost.exitProcess = [](int) { ++s_exits; };
        g_ShowErrors = false;
    }
    static BuiltinOutcome Call(const char* name, std::vector<Value> args = {}, CInstance* self = nullptr,
                               CInstance* other = nullptr)
    {
        g_ErrorAbort = false;
        g_ErrorOccurred = false;
        s_exits = 0;
        BuiltinOutcome out{CallBuiltinWith(name, std::move(args), self, other), false, {}, 0};
        out.error = g_ErrorOccurred;
        if (out.error && g_ErrorLast) out.text = g_ErrorLast->text;
        out.exits = s_exits;
        g_ErrorAbort = false;
        return out;
    }
    // True when the call raised a report whose text names the builtin.
    static bool ErrorNames(const BuiltinOutcome& out, const char* name)
    {
        return out.error && out.text.find(name) != std::string::npos;
    }

private:
    static inline int s_exits = 0;
    void (*m_exit)(int);
    bool m_show;
};

// The numbers every count, size, position and index is tried with.
inline constexpr double kHostileNumbers[] = {-1.0, 0.0, 2147483647.0, -2147483648.0, 1e18, -1e18,
                                             NAN, INFINITY, -INFINITY};
