// The fixture of the data-structure tests: a clean run state with empty
// pools, the ds_* builtins in the table, reports captured from the output
// console, and calls of builtins by name, padded as the interpreter pads them.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "library/Function_Data_Structures.h"

// A value released when it goes out of scope.
struct Held {
    RValue v{};
    Held() { RValue_SetUndefined(v); }
    explicit Held(const RValue& from) { RValue_CopyInto(v, from); }
    Held(const Held& o) { RValue_CopyInto(v, o.v); }
    Held& operator=(const Held& o)
    {
        RValue_Copy(v, o.v);
        return *this;
    }
    ~Held() { RValue_Release(v); }
    double Real() const { return v.val; }
    uint32_t Kind() const { return v.Kind(); }
    std::string Text() const { return RValue_ToText(v); }
};

inline Held Str(const char* text)
{
    Held h;
    RValue_InitString(h.v, text);
    return h;
}
inline Held Num(double d)
{
    return Held(RValue_MakeReal(d));
}

class DsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        DS_FreeAll();
        DS_SetPrecision(1e-8);
        int id;
        if (!Code_Function_Find("ds_set_precision", &id)) InitDSFunctions();
        g_bHeadless = true;
        g_OutputConsole = &m_out;
    }
    void TearDown() override
    {
        DS_FreeAll();
        DS_SetPrecision(1e-8);
        TestSupport_ResetRunState();
    }

public:
    // Calls the builtin of that name with the arguments, padded with undefined
    // up to its registered count; argc counts the given arguments only, as the
    // interpreter passes it.
    Held Call(const char* name, std::initializer_list<Held> args)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        if (id < 0) return Held();
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[id];
        std::vector<RValue> argv;
        for (const Held& a : args) argv.push_back(a.v);  // borrowed, as the interpreter passes them
        const int argc = int(argv.size());
        while (e.argumentCount >= 0 && int(argv.size()) < e.argumentCount) argv.push_back(RValue_MakeUndefined());
        Held result;
        e.handler(result.v, nullptr, nullptr, argc, argv.data());
        return result;
    }
    double CallReal(const char* name, std::initializer_list<Held> args)
    {
        Held r = Call(name, args);
        EXPECT_EQ(r.Kind(), VALUE_REAL) << name;
        return r.Real();
    }

protected:
    std::string Log() const { return TestSupport_ConsoleText(m_out); }
    int Reports(const char* text) const
    {
        const std::string needle = text;  // inside the framed report
        const std::string log = Log();
        int n = 0;
        for (size_t p = log.find(needle); p != std::string::npos; p = log.find(needle, p + 1)) ++n;
        return n;
    }

    TErrStreamConsole m_out;
};

constexpr const char* kNoDs = "Data structure with index does not exist.";
