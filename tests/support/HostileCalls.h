// Tables of builtin calls with hostile arguments and what each must end in:
// a runtime error whose text holds a given part (the builtin's name and the
// refused argument), a real result, a text result of a given length, or no
// report at all. The runner's exit on a fatal report is caught (as
// BuiltinRefusals catches it), so a table goes on after an error; the
// fixture that runs a table connects the wiring and registers the builtins
// first.
#pragma once
#include "BuiltinCalls.h"
#include "BuiltinRefusals.h"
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

// Calls the builtin with the case's arguments and checks how it ended.
inline void Expect(const Case& c, CInstance* self = nullptr)
{
    BuiltinRefusals::Catch();
    const BuiltinOutcome out = BuiltinRefusals::Call(c.builtin, c.args, self, self);
    const std::string& report = out.text;
    const Value& result = out.result;
    switch (c.ends) {
    case Ends::RuntimeError:
        EXPECT_TRUE(out.error) << c.builtin;
        EXPECT_EQ(out.exits, 1) << c.builtin << ": a runtime error ends the run";
        EXPECT_NE(report.find(c.reportPart), std::string::npos) << c.builtin << " reported: " << report;
        break;
    case Ends::Real:
        EXPECT_FALSE(out.error) << c.builtin << " reported: " << report;
        ASSERT_TRUE(result.IsReal()) << c.builtin;
        if (!std::isnan(c.real)) EXPECT_EQ(result.v.val, c.real) << c.builtin;
        break;
    case Ends::TextLength:
        EXPECT_FALSE(out.error) << c.builtin << " reported: " << report;
        ASSERT_EQ(result.v.kind, VALUE_STRING) << c.builtin;
        EXPECT_EQ(double(RValue_GetStringLength(result.v)), c.real) << c.builtin;
        break;
    case Ends::NoReport: EXPECT_FALSE(out.error) << c.builtin << " reported: " << report; break;
    }
}

} // namespace hostile
