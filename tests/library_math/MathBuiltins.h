// Fixture of the maths and string builtin tests: the run state reset, the
// wiring connected and the builtins registered, the output log collected in
// memory and error dialogs off (reports still reach the log). Builtins are
// called by name through Builtin_Call, as compiled code calls them.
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
#include "core/Random.h"
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"

// A value that releases what it holds.
struct OwnedValue {
    // Starts undefined so that the destructor can release it even when nothing was ever stored.
    RValue v = RValue_MakeUndefined();
    OwnedValue() = default;
    explicit OwnedValue(const RValue& from) { RValue_CopyInto(v, from); }
    OwnedValue(const OwnedValue& o) { RValue_CopyInto(v, o.v); }
    OwnedValue& operator=(const OwnedValue& o)
    {
        // Unlike in the constructors, v may already hold a value here, hence the other copy
        // function.
        RValue_Copy(v, o.v);
        return *this;
    }
    ~OwnedValue() { RValue_Release(v); }
};

inline OwnedValue Str(const std::string& text)
{
    OwnedValue o;
    // The length is passed along, so the bytes need not end at the first zero.
    RValue_SetStringLength(o.v, text.data(), text.size());
    return o;
}

inline OwnedValue Num(double d)
{
    OwnedValue o;
    // Plain assignment is enough: o.v is still undefined and a real holds no reference.
    o.v = RValue_MakeReal(d);
    return o;
}

class MathBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        g_ShowErrors = false;
        // Saved for TearDown, since tests change the epsilon and the seed and the next test would
        // inherit them.
        m_epsilon = g_CompareEpsilon;
        m_random = g_RandomState;
    }
    void TearDown() override
    {
        g_CompareEpsilon = m_epsilon;
        g_RandomState = m_random;
        TestSupport_ResetRunState();
    }

    static int Id(const char* name)
    {
        int id = -1;
        // Not fatal: after an unknown name the test is marked failed but the id is still returned.
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        return id;
    }

    static OwnedValue Call(const char* name, std::initializer_list<OwnedValue> args = {})
    {
        return CallList(name, std::vector<OwnedValue>(args));
    }
    static OwnedValue CallList(const char* name, std::vector<OwnedValue> args)
    {
        std::vector<RValue*> ptrs;
        // args is a copy owned by this call and must not grow after this loop, or the collected
        // pointers would dangle.
        for (OwnedValue& a : args) ptrs.push_back(&a.v);
        OwnedValue result;
        Builtin_Call(nullptr, nullptr, &result.v, int(ptrs.size()), Id(name), ptrs.data());
        return result;
    }
    static double Real(const char* name, std::initializer_list<OwnedValue> args = {})
    {
        OwnedValue r = CallList(name, std::vector<OwnedValue>(args));
        EXPECT_EQ(r.v.kind, VALUE_REAL) << name;
        // Read even when the kind check failed, so a second mismatch on the value may follow the
        // first.
        return r.v.val;
    }
    static std::string Text(const char* name, std::initializer_list<OwnedValue> args = {})
    {
        OwnedValue r = CallList(name, std::vector<OwnedValue>(args));
        EXPECT_EQ(r.v.kind, VALUE_STRING) << name;
        // A null text becomes "", as std::string must not be built from null; the explicit length
        // keeps bytes after an embedded zero.
        return std::string(RValue_GetString(r.v) ? RValue_GetString(r.v) : "", RValue_GetStringLength(r.v));
    }
    std::string Log() const { return TestSupport_ConsoleText(m_out); }

    TErrStreamConsole m_out, m_debug;
    double m_epsilon = 0;
    RandomState m_random{};
};
