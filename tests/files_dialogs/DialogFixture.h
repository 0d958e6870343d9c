// Fixture of the dialog tests: the run state reset, the wiring connected,
// the builtins registered, the scripted presenter installed, the consoles
// collected in memory. Event 63's maps are recorded as key/value texts
// instead of being made, so a test reads exactly the pairs a completion
// built; the asynchronous events raised are recorded in order.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "files/DialogAnswers.h"
#include "files/InputQuery.h"
#include "runtime/AsyncRequests.h"
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"

// A value that releases what it holds.
struct DialogValue {
    RValue v = RValue_MakeUndefined();
    DialogValue() = default;
    DialogValue(double d) { v = RValue_MakeReal(d); }
    DialogValue(int i) { v = RValue_MakeReal(i); }
    DialogValue(const char* text) { RValue_SetString(v, text); }
    DialogValue(const DialogValue& o) { RValue_CopyInto(v, o.v); }
    DialogValue& operator=(const DialogValue& o)
    {
        RValue_Copy(v, o.v);
        return *this;
    }
    ~DialogValue() { RValue_Release(v); }
};

// One delivered event: its number and its map's pairs (reals as "%g").
struct DialogEvent {
    int number;
    std::map<std::string, std::string> pairs;
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        g_ShowErrors = false;
        Dialog_Script_Install();
        s_maps.clear();
        s_events.clear();
        g_AsyncHooks.createMap = RecordMap;
        g_AsyncHooks.destroyMap = [](int) {};
        g_AsyncHooks.performAsyncEvent = RecordEvent;
    }
    void TearDown() override
    {
        Async_FreeAll();
        TestSupport_ResetRunState();
    }

    static int RecordMap(const AsyncPair* pairs, int count)
    {
        std::map<std::string, std::string> m;
        for (int i = 0; i < count; ++i) {
            char real[64];
            std::snprintf(real, sizeof real, "%g", pairs[i].real);
            m[pairs[i].key] = pairs[i].isString ? std::string(pairs[i].text) : std::string(real);
        }
        s_maps.push_back(m);
        return int(s_maps.size()) - 1;
    }
    static void RecordEvent(int n)
    {
        DialogEvent e{n, {}};
        if (g_AsyncLoad >= 0 && g_AsyncLoad < int(s_maps.size())) e.pairs = s_maps[size_t(g_AsyncLoad)];
        s_events.push_back(e);
    }

    DialogValue Call(const char* name, std::initializer_list<DialogValue> args = {})
    {
        std::vector<DialogValue> copies(args);
        std::vector<RValue*> ptrs;
        for (DialogValue& a : copies) ptrs.push_back(&a.v);
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        DialogValue result;
        if (id >= 0) Builtin_Call(nullptr, nullptr, &result.v, int(ptrs.size()), id, ptrs.data());
        return result;
    }
    double Real(const char* name, std::initializer_list<DialogValue> args = {})
    {
        DialogValue r = Call(name, args);
        EXPECT_EQ(r.v.kind, VALUE_REAL) << name;
        return r.v.val;
    }
    std::string Text(const char* name, std::initializer_list<DialogValue> args = {})
    {
        DialogValue r = Call(name, args);
        EXPECT_EQ(r.v.kind, VALUE_STRING) << name;
        const char* s = RValue_GetString(r.v);
        return s ? std::string(s, RValue_GetStringLength(r.v)) : std::string();
    }
    std::string Log() const { return TestSupport_ConsoleText(m_out) + TestSupport_ConsoleText(m_debug); }

    static inline std::vector<std::map<std::string, std::string>> s_maps;
    static inline std::vector<DialogEvent> s_events;
    TErrStreamConsole m_out, m_debug;
};
