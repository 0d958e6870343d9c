// script_execute: the argument count cut to the index and 15 more, a real
// index truncated, the argument count the script sees and the one restored
// after it, copies that leave the caller's strings and arrays as they were.
#include "ResourceFixture.h"

#include "core/MemoryManager.h"

namespace {

using namespace restest;

class ScriptExecute : public ResourceTest {};

TEST_F(ScriptExecute, TwentyArgumentsReachTheScriptAsFifteen)
{
    std::vector<Value> args;
    args.emplace_back(double(kCount));
    for (int i = 1; i < 20; ++i) args.emplace_back(double(i));
    g_ArgCount = 7;
    Value r = CallValues("script_execute", args);
    ASSERT_TRUE(r.IsReal());
    EXPECT_EQ(r.v.val, 15);
    EXPECT_EQ(g_Seen.argc, 15);
    EXPECT_EQ(g_Seen.argCount, 15);
    ASSERT_EQ(g_Seen.reals.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(g_Seen.reals[size_t(i)], i + 1) << i;
    EXPECT_EQ(g_ArgCount, 7);
    EXPECT_EQ(Out(), "");
}

TEST_F(ScriptExecute, RealIndexIsTruncatedForTheCheckAndTheCall)
{
    Value r = Call("script_execute", {2.7, 4.0});
    EXPECT_EQ(g_Seen.calls, 1);
    EXPECT_EQ(g_Seen.argc, 1);
    ASSERT_TRUE(r.IsReal());
    EXPECT_EQ(r.v.val, 1);
    // 3.5 names no script, though 3.5 rounded would.
    Value missing = Call("script_execute", {3.5});
    EXPECT_TRUE(missing.IsUndefined());
    EXPECT_NE(Out().find("Trying to execute non-existing script."), std::string::npos);
    EXPECT_EQ(g_Seen.calls, 1);
}

TEST_F(ScriptExecute, MissingScriptLeavesTheResultUndefinedAndRunsNothing)
{
    for (double index : {-1.0, 3.0, 1e12}) {
        ClearOut();
        Value r = Call("script_execute", {index, 1.0});
        EXPECT_TRUE(r.IsUndefined()) << index;
        EXPECT_NE(Out().find("Trying to execute non-existing script."), std::string::npos) << index;
    }
    EXPECT_EQ(g_Seen.calls, 0);
}

TEST_F(ScriptExecute, StringAndArrayArgumentsKeepTheirReferenceCounts)
{
    Value text("shared text");
    Value array;
    RValue* row = RValue_NewArrayRow(array.v, 3);
    row[0] = RValue_MakeReal(1);
    const int textRefs = text.v.pStr->refCount;
    const int arrayRefs = array.v.pArr->refCount;
    const int64_t blocks = MemoryManager_BlocksInUse();
    const int64_t bytes = MemoryManager_BytesInUse();
    {
        std::vector<Value> args;
        args.emplace_back(double(kEcho));
        args.emplace_back(text);
        args.emplace_back(array);
        Value r = CallValues("script_execute", args);
        EXPECT_EQ(r.Text(), "shared text");
        EXPECT_EQ(r.v.pStr, text.v.pStr);
    }
    EXPECT_EQ(text.v.pStr->refCount, textRefs);
    EXPECT_EQ(array.v.pArr->refCount, arrayRefs);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
}

// An index of another kind is converted as builtin arguments are (a text as
// its number, a bool, 32- and 64-bit integers), and a result that holds a
// value when the handler is called is released before the script's lands.
TEST_F(ScriptExecute, OtherIndexKindsAndAHeldResult)
{
    auto kinded = [](RValue v) {
        Value out;
        out.v = v;
        return out;
    };
    const Value indexes[] = {Value("2"), Value(" 2 "), kinded(RValue_MakeInt32(2)), kinded(RValue_MakeInt64(2))};
    for (const Value& index : indexes) {
        g_Seen = ScriptSeen{};
        std::vector<Value> args;
        args.emplace_back(index);
        args.emplace_back(5.0);
        Value r = CallValues("script_execute", args);
        EXPECT_EQ(g_Seen.calls, 1) << RValue_ToText(index.v);
        ASSERT_TRUE(r.IsReal()) << RValue_ToText(index.v);
        EXPECT_EQ(r.v.val, 1) << RValue_ToText(index.v);
    }
    // bool true is script 1, which fails.
    g_Seen = ScriptSeen{};
    std::vector<Value> failing;
    failing.emplace_back(kinded(RValue_MakeBool(true)));
    CallValues("script_execute", failing);
    EXPECT_EQ(g_Seen.calls, 1);
    EXPECT_NE(Out().find("scrFail went wrong"), std::string::npos) << Out();

    // The handler itself with a result holding a string: the string goes.
    const int64_t blocks = MemoryManager_BlocksInUse();
    Value held("held");
    RValue args[2] = {RValue_MakeReal(kCount), RValue_MakeReal(9)};
    g_Seen = ScriptSeen{};
    F_ScriptExecute(held.v, nullptr, nullptr, 2, args);
    EXPECT_EQ(g_Seen.calls, 1);
    ASSERT_TRUE(held.IsReal());
    EXPECT_EQ(held.v.val, 1);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST_F(ScriptExecute, PendingErrorIsReportedAfterTheCall)
{
    Value r = Call("script_execute", {double(kFail)});
    EXPECT_EQ(g_Seen.calls, 1);
    EXPECT_NE(Out().find("scrFail went wrong"), std::string::npos) << Out();
    EXPECT_TRUE(r.IsUndefined());
}

} // namespace
