// The date builtin tests' fixture: the builtin fixture of the misc family
// with the time zone chosen per test (TZ and tzset, put back afterwards), the
// strings' locale C.UTF-8, the wall clock a fake the test sets, the current_*
// variables registered, and the fatal error's process exit counted instead
// of taken.
#pragma once
#include "library_misc/MiscFixture.h"

#include "core/Timing.h"
#include "core/Variable.h"
#include "library/Support_Date.h"
#include "runtime/Torvane.h"
#include "runtime/Variable_Global.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

class FakeWallClock : public ITimeSource {
public:
    int64_t NowMicros() override { return 0; }
    void SleepMicros(int64_t) override {}
    int64_t WallMicros() override { return wall; }
    int64_t wall = 0;
};

class DateBuiltins : public MiscBuiltinsTest {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ")) m_savedZone = tz;
        if (const char* lc = std::getenv("LC_ALL")) m_savedLocale = lc;
        setenv("LC_ALL", "C.UTF-8", 1);
        MiscBuiltinsTest::SetUp();
        Timing_SetSource(&m_clock);
        Variable_BuiltIn_Init();
        g_RunnerHooks.builtinVariables.Run();
        s_exits = &m_exits;
        g_ErrorHost.exitProcess = [](int) { ++*s_exits; };
        UseZone("UTC");
    }
    void TearDown() override
    {
        MiscBuiltinsTest::TearDown();
        Timing_SetSource(nullptr);
        if (m_savedZone) setenv("TZ", m_savedZone->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        if (m_savedLocale) setenv("LC_ALL", m_savedLocale->c_str(), 1);
        else unsetenv("LC_ALL");
        s_exits = nullptr;
    }
    void UseZone(const std::string& zone)
    {
        if (zone == m_zone) return;
        setenv("TZ", zone.c_str(), 1);
        tzset();
        m_zone = zone;
    }
    // A global builtin variable's value.
    static double Global(const char* name)
    {
        RValue v = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetValue(nullptr, Variable_BuiltIn_Find(name), kArrayNoIndex, &v)) << name;
        EXPECT_EQ(v.kind, VALUE_REAL) << name;
        const double d = v.val;
        RValue_Release(v);
        return d;
    }

    FakeWallClock m_clock;
    int m_exits = 0;
    std::string m_zone;
    std::optional<std::string> m_savedZone, m_savedLocale;
    static inline int* s_exits = nullptr;
};
