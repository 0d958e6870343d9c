/*
 * Checks the built-in global variables by name, as a script reaches them. A test finds the
 * variable's id, writes or reads it through Variable_SetValue and Variable_GetValue, and compares
 * the result with the runner's globals, the log or the recorded events. The base fixture builds
 * the variable table and replaces the event call with a recorder; two derived fixtures add script
 * arguments and a list of active instances. Much of the state is global, so what a fixture or test
 * changes has to be put back.
 */
#include "StartupFixture.h"

#include "core/RValue.h"
#include "core/VM.h"
#include "core/Variable.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Run.h"
#include "runtime/Variable_Global.h"

#include <cmath>
#include <vector>

namespace {

// Type and number of the events fired since the last clear. It is global because the recording
// lambda has no captures and could not reach a member.
std::vector<std::pair<int, int>> g_EventsAll;

class VariableGlobalTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        Run_InitGlobals();
        Variable_BuiltIn_Init();
        g_EventsAll.clear();
        g_pfnPerformEventAll = [](int type, int number) { g_EventsAll.push_back({type, number}); };
    }
    // Puts the real event function back and frees the variable table before the run's globals are
    // reset. The game header is replaced by a fresh one because tests write its fields directly.
    void TearDown() override
    {
        g_pfnPerformEventAll = PerformEvent_All;
        Variable_BuiltIn_Free();
        Run_ResetGlobals();
        Variable_BuiltIn_ResetWorkingDirectory();
        g_GameHeader = GameHeader();
        StartupTest::TearDown();
    }
    // An unknown name fails the test but does not stop it; the id is returned either way.
    static int Id(const char* name)
    {
        int id = Variable_BuiltIn_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // The caller owns the result: a string or an array read this way carries its own reference and
    // has to be released. Without an index the variable is read as a whole.
    static RValue Get(const char* name, int32_t index = kArrayNoIndex)
    {
        RValue out = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetValue(nullptr, Id(name), index, &out)) << name;
        return out;
    }
    // Takes the number without looking at the kind, so it suits only variables that hold a number.
    static double GetReal(const char* name) { return Get(name).val; }
    static std::string GetText(const char* name)
    {
        RValue v = Get(name);
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_STRING)) << name;
        // The text is copied before the release, which may free it. A null text counts as empty.
        std::string s = RValue_GetString(v) ? RValue_GetString(v) : "";
        RValue_Release(v);
        return s;
    }
    // Returns false if the variable refuses the write. The value stays the caller's, who still has
    // to release it.
    static bool Set(const char* name, const RValue& v) { return Variable_SetValue(nullptr, Id(name), kArrayNoIndex, &v); }
    static bool SetReal(const char* name, double d) { return Set(name, RValue_MakeReal(d)); }
};

struct NumberCase {
    const char* name;
    double written;
    double read;
};

// What is written and what is read back. Halves go to the even neighbour, so 12.5 gives 12 and
// 13.5 gives 14. A number too large for 32 bits gives INT32_MIN even when it is positive. For the
// show flags 0.5 is rounded to 0 first and so is off, whereas error_occurred compares the
// unrounded value and is on at 0.5. Health keeps its fraction, and the transition variables read 0
// whatever is written.
const NumberCase kNumberCases[] = {
    {"score", 12.5, 12},       // rounded, halves to even
    {"score", 13.5, 14},
    {"score", -2.5, -2},
    {"score", 1e300, double(INT32_MIN)},
    {"lives", 3.4, 3},
    {"health", 55.25, 55.25},
    {"cursor_sprite", 4.6, 5},
    {"show_score", 0.5, 0},    // as a flag: rounded, then above 0.5
    {"show_score", 0.51, 1},
    {"show_score", 1.5, 1},
    {"show_lives", -3, 0},
    {"show_health", 2, 1},
    {"transition_kind", 3, 0},
    {"transition_steps", 9, 0},
    {"error_occurred", 0.5, 1},   // no rounding here
    {"error_occurred", 0.49, 0},
};

TEST_F(VariableGlobalTest, NumberTable)
{
    for (const NumberCase& c : kNumberCases) {
        // The write must be accepted even where the value is then dropped, as with
        // transition_steps.
        EXPECT_TRUE(SetReal(c.name, c.written)) << c.name;
        EXPECT_EQ(GetReal(c.name), c.read) << c.name << " = " << c.written;
    }
}

TEST_F(VariableGlobalTest, Defaults)
{
    EXPECT_EQ(GetReal("score"), 0);
    EXPECT_EQ(GetReal("lives"), -1);
    EXPECT_EQ(GetReal("health"), 100);
    EXPECT_EQ(GetReal("show_score"), 1);
    EXPECT_EQ(GetReal("show_lives"), 0);
    EXPECT_EQ(GetReal("cursor_sprite"), -1);
    EXPECT_EQ(GetText("caption_health"), "Health: ");
    EXPECT_EQ(GetText("caption_score"), "");
    EXPECT_EQ(GetText("caption_lives"), "");
    // Read as an unsigned number: the value lies above INT32_MAX and would be negative if it
    // passed through a signed 32-bit integer.
    EXPECT_EQ(GetReal("application_surface"), double(0xFEEEDEADu));
    EXPECT_EQ(GetReal("secure_mode"), 0);
    EXPECT_EQ(GetText("game_guid"), "");
}

TEST_F(VariableGlobalTest, ReadOnlyVariablesRefuseWrites)
{
    for (const char* name : {"fps", "current_time", "game_id", "debug_mode", "undefined", "application_surface",
                             "working_directory", "program_directory", "game_save_id"})
        EXPECT_FALSE(SetReal(name, 1)) << name;
}

// An event fires when the value goes from above zero to zero or below, not when it was there
// already. Lives are rounded first, so 3 to 0.4 becomes 0 and fires while 0.6 becomes 1 and does
// not. Health is not rounded, so 0.1 is still above zero.
TEST_F(VariableGlobalTest, LivesAndHealthEvents)
{
    struct Case {
        const char* name;
        double from, to;
        int event;   // -1: none
    } cases[] = {
        {"lives", 1, 0, 6}, {"lives", 0, -1, -1}, {"lives", 3, 0.4, 6}, {"lives", 3, 0.6, -1},
        {"health", 0.5, 0, 9}, {"health", 0, -5, -1}, {"health", 10, -1, 9}, {"health", 10, 0.1, -1},
    };
    for (const Case& c : cases) {
        SetReal(c.name, c.from);
        // Clears the record after the starting value is set, so that only the second write is
        // judged.
        g_EventsAll.clear();
        SetReal(c.name, c.to);
        if (c.event < 0) {
            EXPECT_TRUE(g_EventsAll.empty()) << c.name << " " << c.from << " -> " << c.to;
        } else {
            // Must stop the test on a wrong count, since the next line reads the first entry.
            ASSERT_EQ(g_EventsAll.size(), 1u) << c.name << " " << c.from << " -> " << c.to;
            EXPECT_EQ(g_EventsAll[0], std::make_pair(7, c.event));
        }
    }
    // Not while a room change is pending.
    SetReal("lives", 2);
    // With a room change pending the step from 2 to 0, which would otherwise fire, stays silent.
    g_NewRoom = 3;
    g_EventsAll.clear();
    SetReal("lives", 0);
    EXPECT_TRUE(g_EventsAll.empty());
    g_NewRoom = kRoomNoChange;
}

TEST_F(VariableGlobalTest, TransitionKindLogsEachWrite)
{
    SetReal("transition_kind", 3);
    SetReal("transition_kind", 4);
    std::string line = "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                       "SV_TransitionKind() .\n";
    // Compares the whole log: one line for each write and nothing else from the set-up.
    EXPECT_EQ(Log(), line + line);
}

TEST_F(VariableGlobalTest, CaptionsShareTheirText)
{
    RValue s = RValue_MakeUndefined();
    RValue_InitString(s, "Punkte: ");
    EXPECT_TRUE(Set("caption_score", s));
    // One reference belongs to s and one to the variable: the text is shared and not copied.
    EXPECT_EQ(s.pStr->refCount, 2);
    EXPECT_EQ(GetText("caption_score"), "Punkte: ");
    // Other values leave the text alone.
    EXPECT_TRUE(SetReal("caption_score", 5));
    EXPECT_EQ(GetText("caption_score"), "Punkte: ");
    RValue t = RValue_MakeUndefined();
    RValue_InitString(t, "Neu");
    Set("caption_score", t);
    EXPECT_EQ(s.pStr->refCount, 1);   // the old text's reference was released
    RValue_Release(s);
    RValue_Release(t);
    EXPECT_EQ(GetText("caption_score"), "Neu");
}

TEST_F(VariableGlobalTest, SpecialValues)
{
    EXPECT_EQ(Get("undefined").Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Get("null").Kind(), uint32_t(VALUE_NULL));
    // pointer_null is a pointer whose address is null, a different kind from the value null above.
    RValue pn = Get("pointer_null");
    EXPECT_EQ(pn.Kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(pn.ptr, nullptr);
    RValue pi = Get("pointer_invalid");
    EXPECT_EQ(intptr_t(pi.ptr), intptr_t(-1));
    // The variable is the reverse of the header's flag: 0 reads as debug mode on, 1 as off.
    g_GameHeader.debugFlag = 0;
    EXPECT_EQ(GetReal("debug_mode"), 1);
    g_GameHeader.debugFlag = 1;
    EXPECT_EQ(GetReal("debug_mode"), 0);
}

TEST_F(VariableGlobalTest, GameNamesAndFolders)
{
    g_GameHeader.gameName = "Fennick";
    g_GameHeader.displayName = "Fennick Memory";
    g_GameHeader.gameId = 42;
    EXPECT_EQ(GetText("game_project_name"), "Fennick");
    EXPECT_EQ(GetText("game_display_name"), "Fennick Memory");
    EXPECT_EQ(GetReal("game_id"), 42);
    std::string program = GetText("program_directory");
    EXPECT_FALSE(program.empty());
    // The program directory comes without a trailing slash, unlike a working directory that is not
    // empty.
    EXPECT_NE(program.back(), '/');
}

TEST_F(VariableGlobalTest, ErrorLast)
{
    RValue s = RValue_MakeUndefined();
    RValue_InitString(s, "boom");
    Set("error_last", s);
    // The test gives up its reference before reading, so the variable must hold one of its own for
    // the text to survive.
    RValue_Release(s);
    EXPECT_EQ(GetText("error_last"), "boom");
    SetReal("error_last", 1);
    EXPECT_EQ(GetText("error_last"), "boom");
}

TEST_F(VariableGlobalTest, CurrentTimeInMilliseconds)
{
    double a = GetReal("current_time");
    double b = GetReal("current_time");
    // Two readings may fall in the same millisecond, so equal values are allowed.
    EXPECT_GE(b, a);
    // The time has no fraction of a millisecond.
    EXPECT_EQ(a, std::floor(a));
}

// Script arguments: a call with two values, one of them an array.
class ArgumentTest : public VariableGlobalTest {
protected:
    // Points the runner's argument list at m_args but announces only two of the three values. The
    // second starts undefined and becomes an array when 7 is written at index 2. The third is a
    // marker behind the end of the call.
    void SetUp() override
    {
        VariableGlobalTest::SetUp();
        m_savedArgs = g_Args;
        m_savedCount = g_ArgCount;
        m_args[0] = RValue_MakeReal(5);
        m_args[1] = RValue_MakeUndefined();
        RValue_WriteIndexed(m_args[1], RValue_MakeReal(7), 2);
        m_args[2] = RValue_MakeReal(-99);   // beyond the call: must never change
        g_Args = m_args;
        g_ArgCount = 2;
        g_ErrorAbort = false;
        g_ShowErrors = false;
        g_bHeadless = true;
    }
    void TearDown() override
    {
        // Releases through m_args and not g_Args, which a test may have set to null.
        for (RValue& v : m_args) RValue_Release(v);
        g_Args = m_savedArgs;
        g_ArgCount = m_savedCount;
        g_ErrorAbort = false;
        VariableGlobalTest::TearDown();
    }
    RValue m_args[3];
    RValue* m_savedArgs = nullptr;
    int32_t m_savedCount = 0;
};

TEST_F(ArgumentTest, Reads)
{
    EXPECT_EQ(GetReal("argument_count"), 2);
    EXPECT_EQ(GetReal("argument0"), 5);
    // On a numbered argument the index picks an element of the array it holds; on the plain name
    // argument, as below, it picks the argument itself.
    EXPECT_EQ(Get("argument1", 2).val, 7);
    EXPECT_EQ(Get("argument2").Kind(), uint32_t(VALUE_UNDEFINED));   // not provided: undefined
    EXPECT_EQ(Get("argument15").Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Get("argument", 0).val, 5);
    // The whole array comes back with a reference of its own, released below.
    RValue whole = Get("argument", 1);
    EXPECT_EQ(whole.Kind(), uint32_t(VALUE_ARRAY));
    RValue_Release(whole);
}

TEST_F(ArgumentTest, ArgumentOutsideTheCallIsAnError)
{
    // 2 is the first index behind the two arguments given, and reading without an index is refused
    // too. The numbered names differ: argument2 simply reads as undefined.
    for (int32_t index : {2, 15, -1, int32_t(kArrayNoIndex)}) {
        g_ErrorAbort = false;
        // Cleared for each index, so that an error from the previous round cannot satisfy the
        // check.
        g_ErrorOccurred = false;
        RValue out = RValue_MakeReal(1);
        Variable_GetValue(nullptr, Id("argument"), index, &out);
        EXPECT_TRUE(g_ErrorOccurred) << index;
        ASSERT_NE(g_ErrorLast, nullptr);
        EXPECT_NE(std::string(g_ErrorLast->text).find("illegal access of argument, argument is not provided to script"),
                  std::string::npos);
    }
}

TEST_F(ArgumentTest, Writes)
{
    SetReal("argument0", 8);
    EXPECT_EQ(m_args[0].val, 8);
    // Writes 8 to element 0 and must leave the 7 at index 2 in place.
    Variable_SetValue(nullptr, Id("argument1"), 0, &m_args[0]);   // one element of the array
    EXPECT_EQ(Get("argument1", 0).val, 8);
    EXPECT_EQ(Get("argument1", 2).val, 7);
    RValue nine = RValue_MakeReal(9);
    // Through the plain name, index 1 means the second argument as a whole, so the 9 replaces the
    // array.
    Variable_SetValue(nullptr, Id("argument"), 1, &nine);
    EXPECT_EQ(m_args[1].val, 9);
    Variable_SetValue(nullptr, Id("argument"), 40, &nine);         // outside 0..15 counts as 0
    EXPECT_EQ(m_args[0].val, 9);
}

// These writes report success but store nothing. Index 2 is within 0..15 yet behind the call, so
// it is dropped, while an index such as 40 is first turned into 0 and does reach an argument.
TEST_F(ArgumentTest, WritesOutsideTheCallAreIgnored)
{
    RValue v = RValue_MakeReal(1);
    EXPECT_TRUE(Variable_SetValue(nullptr, Id("argument2"), kArrayNoIndex, &v));
    EXPECT_TRUE(Variable_SetValue(nullptr, Id("argument15"), 3, &v));
    EXPECT_TRUE(Variable_SetValue(nullptr, Id("argument"), 2, &v));
    EXPECT_EQ(m_args[2].val, -99);
    EXPECT_EQ(m_args[2].Kind(), uint32_t(VALUE_REAL));
    // A call without arguments: the list is null, so the count has to be tested before the list is
    // touched.
    g_ArgCount = 0;
    g_Args = nullptr;
    EXPECT_TRUE(Variable_SetValue(nullptr, Id("argument0"), kArrayNoIndex, &v));
    EXPECT_EQ(Get("argument0").Kind(), uint32_t(VALUE_UNDEFINED));
}

struct WorkingDirCase {
    const char* game;
    const char* expect;
};

const WorkingDirCase kWorkingDirCases[] = {
    {"/games/fennick/data.win", "/games/fennick/"},
    {"C:\\games\\data.win", "C:\\games\\"},
    {"/a\\b/c.win", "/a\\b/"},
    {"/data.win", ""},
    {"data.win", ""},
};

TEST_F(VariableGlobalTest, WorkingDirectoryTable)
{
    for (const WorkingDirCase& c : kWorkingDirCases) {
        // The first folder set is kept, so each row needs a reset to be heard.
        Variable_BuiltIn_ResetWorkingDirectory();
        Variable_BuiltIn_SetWorkingDirectory(c.game);
        EXPECT_EQ(GetText("working_directory"), c.expect) << c.game;
    }
    Variable_BuiltIn_SetWorkingDirectory("/other/x.win");   // the first text is kept
    // The last row left an empty text, and even that counts as set: the later path is ignored.
    EXPECT_EQ(GetText("working_directory"), "");
}

// x has id 0, and score comes after image_speed: the ids follow the order of registration, with
// the instance's own variables in front.
TEST_F(VariableGlobalTest, InitRegistersInstanceVariablesFirst)
{
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
    EXPECT_GT(Variable_BuiltIn_Find("score"), Variable_BuiltIn_Find("image_speed"));
}

TEST_F(VariableGlobalTest, RunningEvent)
{
    g_CurrentEventType = 7;
    g_CurrentEventNumber = 62;
    g_CurrentEventObject = 4;
    g_ActionRelative = true;
    EXPECT_EQ(GetReal("event_type"), 7);
    EXPECT_EQ(GetReal("event_number"), 62);
    EXPECT_EQ(GetReal("event_object"), 4);
    EXPECT_EQ(GetReal("argument_relative"), 1);
    g_ActionRelative = false;
    EXPECT_EQ(GetReal("argument_relative"), 0);
    // These globals are put back to 0 by hand, so that later tests do not appear to run inside an
    // event.
    g_CurrentEventType = g_CurrentEventNumber = g_CurrentEventObject = 0;
}

} // namespace

namespace {

// instance_count and instance_id over the running room's active list.
class ActiveListTest : public VariableGlobalTest {
protected:
    void SetUp() override
    {
        VariableGlobalTest::SetUp();
        InstanceIdHash_Init();
        for (int i = 0; i < 3; ++i) {
            // Creates ids 100010 to 100012 and links them by hand in both directions, in creation
            // order.
            m_inst[i] = Instance_Create(0, 0, 100010 + i, 0, false);
            if (i > 0) {
                m_inst[i - 1]->next = m_inst[i];
                m_inst[i]->prev = m_inst[i - 1];
            }
        }
        // A lambda without captures cannot reach members of the fixture, so the head of the list
        // is kept in a static.
        s_first = m_inst[0];
        g_EventHost.firstActive = [] { return s_first; };
    }
    void TearDown() override
    {
        // Takes the list away from the runner first, then unlinks the instances, and only then
        // frees them.
        g_EventHost = EventHost{};
        for (CInstance* i : m_inst) i->next = i->prev = nullptr;
        InstanceIdHash_FreeAll();
        VariableGlobalTest::TearDown();
    }
    static inline CInstance* s_first = nullptr;
    CInstance* m_inst[3] = {};
};

// instance_id takes positions 0 to count - 1, so with three instances index 2 gives 100012 and
// index 3 gives -4. A negative, missing or very large index gives -4 too.
TEST_F(ActiveListTest, CountAndIds)
{
    EXPECT_EQ(GetReal("instance_count"), 3);
    struct Case {
        int32_t index;
        double id;
    } cases[] = {{0, 100010}, {2, 100012}, {3, -4}, {-1, -4}, {kArrayNoIndex, -4}, {1000000, -4}};
    for (const Case& c : cases) EXPECT_EQ(Get("instance_id", c.index).val, c.id) << c.index;
    // With no active instances the count is 0, and index 0 is then out of range as well.
    g_EventHost.firstActive = Event_NoActiveInstances;
    EXPECT_EQ(GetReal("instance_count"), 0);
    EXPECT_EQ(Get("instance_id", 0).val, -4);
}

// The value follows the runner's global, but a write from a script is refused.
TEST_F(VariableGlobalTest, ViewCurrent)
{
    g_ViewCurrent = 3;
    EXPECT_EQ(GetReal("view_current"), 3);
    EXPECT_FALSE(SetReal("view_current", 1));
}

} // namespace
