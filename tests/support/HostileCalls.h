// Tables of builtin calls with hostile arguments and what each must end in:
// a runtime error whose text holds a given part (the builtin's name and the
// refused argument), a real result, a text result of a given length, or no
// report at all. The runner's exit on a fatal report is caught, so a table
// goes on after an error; the fixture that runs a table connects the wiring
// and registers the builtins first.
#pragma once
#include "BuiltinCalls.h"
#include "core/Error.h"
#include "core/RValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace hostile {

enum class Ends { RuntimeError, Real, TextLength, NoReport };

struct Case {
    const char* builtin;
    std::vector<Value> args;
    Ends ends;
    // RuntimeError: a part of the report's text; Real: the result (NaN: any
    // real); TextLength: the result's byte count.
    std::string reportPart = "";
    double real = 0;
};

inline Case Error(const char* builtin, std::vector<Value> args, std::string part)
{
    return Case{builtin, std::move(args), Ends::RuntimeError, std::move(part), 0};
}
inline Case Real(const char* builtin, std::vector<Value> args, double real)
{
    return Case{builtin, std::move(args), Ends::Real, "", real};
}
inline Case TextLength(const char* builtin, std::vector<Value> args, double length)
{
    return Case{builtin, std::move(args), Ends::TextLength, "", length};
}
inline Case Quiet(const char* builtin, std::vector<Value> args)
{
    return Case{builtin, std::move(args), Ends::NoReport, "", 0};
}

inline int g_Exits = 0;

// Calls the builtin with the case's arguments and checks how it ended.
inline void Expect(const Case& c, CInstance* self = nullptr)
{
    g_ErrorHost.exitProcess = [](int) { ++g_Exits; };
    g_ShowErrors = false;
    g_ErrorAbort = false;
    g_ErrorOccurred = false;
    g_Exits = 0;
    std::vector<Value> values(c.args);
    std::vector<RValue*> ptrs;
    for (Value& a : values) ptrs.push_back(&a.v);
    Value result;
    Builtin_Call(self, self, &result.v, int(ptrs.size()), BuiltinId(c.builtin), ptrs.data());
    const std::string report = g_ErrorOccurred && g_ErrorLast ? std::string(g_ErrorLast->text) : std::string();
    switch (c.ends) {
    case Ends::RuntimeError:
        EXPECT_TRUE(g_ErrorOccurred) << c.builtin;
        EXPECT_EQ(g_Exits, 1) << c.builtin << ": a runtime error ends the run";
        EXPECT_NE(report.find(c.reportPart), std::string::npos) << c.builtin << " reported: " << report;
        break;
    case Ends::Real:
        EXPECT_FALSE(g_ErrorOccurred) << c.builtin << " reported: " << report;
        ASSERT_TRUE(result.IsReal()) << c.builtin;
        if (!std::isnan(c.real)) EXPECT_EQ(result.v.val, c.real) << c.builtin;
        break;
    case Ends::TextLength:
        EXPECT_FALSE(g_ErrorOccurred) << c.builtin << " reported: " << report;
        ASSERT_EQ(result.v.kind, VALUE_STRING) << c.builtin;
        EXPECT_EQ(double(RValue_GetStringLength(result.v)), c.real) << c.builtin;
        break;
    case Ends::NoReport: EXPECT_FALSE(g_ErrorOccurred) << c.builtin << " reported: " << report; break;
    }
    g_ErrorAbort = false;
}

} // namespace hostile
