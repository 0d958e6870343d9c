// Fixture of the action builtin tests: the object fixture's clean tables,
// native handlers and room stand-in, the action builtins registered, reports
// collected from the output and debug consoles, and calls of builtins by name
// padded with undefined values to their registered counts.
#pragma once
#include "runtime_objects/ObjectsFixture.h"

#include "core/Random.h"
#include "core/RValue.h"
#include "library/Function_Action.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace acttest {

// A value that releases what it holds.
struct Val {
    RValue v = RValue_MakeUndefined();
    Val() = default;
    explicit Val(double d) { v = RValue_MakeReal(d); }
    explicit Val(const char* text) { RValue_InitString(v, text); }
    Val(const Val& o) { RValue_CopyInto(v, o.v); }
    Val& operator=(const Val& o)
    {
        RValue_Copy(v, o.v);
        return *this;
    }
    ~Val() { RValue_Release(v); }
};

class ActionsTest : public objtest::ObjectsTest {
protected:
    void SetUp() override
    {
        objtest::ObjectsTest::SetUp();
        int id;
        if (!Code_Function_Find("action_effect", &id)) InitActionFunctions();
        Action_ResetParticleState();
        g_OutputConsole = &m_out;
        g_ShowErrors = false;
        m_newAudio = g_GameOptions.newAudio;  // the run-state reset keeps the audio choice
    }
    void TearDown() override
    {
        g_GameOptions.newAudio = m_newAudio;
        objtest::ObjectsTest::TearDown();
    }

    // Calls the builtin with these arguments for self, as the interpreter
    // calls it (argc counts the given arguments; the rest are undefined).
    Val Call(const char* name, CInstance* self, std::initializer_list<Val> args)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        Val result;
        if (id < 0) return result;
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[id];
        std::vector<RValue> argv;
        for (const Val& a : args) argv.push_back(a.v);
        const int argc = int(argv.size());
        while (e.argumentCount >= 0 && int(argv.size()) < e.argumentCount) argv.push_back(RValue_MakeUndefined());
        e.handler(result.v, self, self, argc, argv.data());
        return result;
    }
    bool Test(const char* name, CInstance* self, std::initializer_list<Val> args)
    {
        Val r = Call(name, self, args);
        EXPECT_EQ(r.v.Kind(), VALUE_REAL) << name;
        return r.v.val > 0.5;
    }

    // Times text occurs in what the consoles received.
    int Reports(const char* text) const
    {
        const std::string log = TestSupport_ConsoleText(m_out) + Log();
        int n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) ++n;
        return n;
    }

    TErrStreamConsole m_out;
    bool m_newAudio = false;
};

} // namespace acttest
