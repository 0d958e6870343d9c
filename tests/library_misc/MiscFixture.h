// Fixture of the event, variable, alarm and date builtin tests: the run state
// reset, the wiring connected and the builtins registered, the output and
// debug consoles collected in memory and error dialogs off (reports still
// reach the consoles). Builtins are called by name as compiled code calls
// them, with a self instance when a test gives one.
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
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"

class CInstance;

// A value that releases what it holds.
struct MiscValue {
    RValue v = RValue_MakeUndefined();
    MiscValue() = default;
    MiscValue(double d) { v = RValue_MakeReal(d); }
    MiscValue(const char* text) { RValue_SetString(v, text); }
    MiscValue(const MiscValue& o) { RValue_CopyInto(v, o.v); }
    MiscValue& operator=(const MiscValue& o)
    {
        RValue_Copy(v, o.v);
        return *this;
    }
    ~MiscValue() { RValue_Release(v); }
};

class MiscBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        g_ShowErrors = false;
    }
    void TearDown() override { TestSupport_ResetRunState(); }

public:
    static bool Registered(const char* name)
    {
        int id = -1;
        return Code_Function_Find(name, &id);
    }
    MiscValue Call(const char* name, std::initializer_list<MiscValue> args = {})
    {
        std::vector<MiscValue> copies(args);
        std::vector<RValue*> ptrs;
        for (MiscValue& a : copies) ptrs.push_back(&a.v);
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        MiscValue result;
        Builtin_Call(m_self, m_self, &result.v, int(ptrs.size()), id, ptrs.data());
        return result;
    }
    double Real(const char* name, std::initializer_list<MiscValue> args = {})
    {
        MiscValue r = Call(name, args);
        EXPECT_EQ(r.v.kind, VALUE_REAL) << name;
        return r.v.val;
    }
    std::string Text(const char* name, std::initializer_list<MiscValue> args = {})
    {
        MiscValue r = Call(name, args);
        EXPECT_EQ(r.v.kind, VALUE_STRING) << name;
        const char* s = RValue_GetString(r.v);
        return s ? std::string(s, RValue_GetStringLength(r.v)) : std::string();
    }
    // Everything written to both consoles (reports go to the debug console).
    std::string Log() const { return TestSupport_ConsoleText(m_out) + TestSupport_ConsoleText(m_debug); }
    std::string Output() const { return TestSupport_ConsoleText(m_out); }

protected:
    CInstance* m_self = nullptr;
    TErrStreamConsole m_out, m_debug;
};
