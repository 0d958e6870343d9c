// Calls from bytecode: scripts with arguments and recursion, script_execute,
// builtins with their arguments, results and call trace, and the ids that
// name nothing.
#include "Bytecode2Support.h"

#include <new>
#include <string>
#include <vector>

using namespace bc2;

namespace {

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), as script 0.
std::string FibScript()
{
    const std::string a0 = PushBuiltin("argument0");
    return a0 + "push.i.e 2\nset.i.v lt\nbf rec\n" + a0 + "ret.v\nrec:\n" + a0 +
           "push.i.e 1\nsub.i.v\ncall.i 100000 1\n" + a0 + "push.i.e 2\nsub.i.v\ncall.i 100000 1\nadd.v.v\nret.v";
}

TEST_F(Bytecode2Test, RecursiveScriptComputesFibonacci)
{
    AddScript(FibScript());
    struct Case {
        int n;
        double fib;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {10, 55}, {20, 6765}};
    for (const Case& c : cases) {
        ScopedValue r;
        ASSERT_TRUE(Run("push.i " + std::to_string(c.n) + "\nconv.i.v\ncall.i 100000 1\nret.v", r.v));
        EXPECT_EQ(s_exits, 0) << g_VMLastError;
        ASSERT_EQ(r.v.Kind(), VALUE_REAL);
        EXPECT_EQ(r.v.val, c.fib) << c.n;
    }
    EXPECT_EQ(g_ArgCount, 0);
    EXPECT_EQ(g_Args, nullptr);
}

TEST_F(Bytecode2Test, ArgumentVariablesReadTheRunningCallsArguments)
{
    // Script n returns argument n; called with the three reals 7, 8, 9
    // (argument 0 is the last pushed), an argument past them reads undefined.
    struct Case {
        int n;
        bool provided;
        double value;
    };
    const Case cases[] = {{0, true, 7}, {1, true, 8}, {2, true, 9}, {3, false, 0}, {15, false, 0}};
    for (const Case& c : cases) AddScript(PushBuiltin(("argument" + std::to_string(c.n)).c_str()) + "ret.v");
    int script = 100000;
    for (const Case& c : cases) {
        ScopedValue r;
        ASSERT_TRUE(Run("push.i.e 9\nconv.i.v\npush.i.e 8\nconv.i.v\npush.i.e 7\nconv.i.v\ncall.i " +
                            std::to_string(script++) + " 3\nret.v",
                        r.v));
        EXPECT_EQ(s_exits, 0) << g_VMLastError;
        if (c.provided) {
            ASSERT_EQ(r.v.Kind(), VALUE_REAL) << c.n;
            EXPECT_EQ(r.v.val, c.value) << c.n;
        } else {
            EXPECT_EQ(r.v.Kind(), VALUE_UNDEFINED) << c.n;
        }
    }
}

TEST_F(Bytecode2Test, ScriptExecuteCallsTheNamedScriptWithTheRestOfTheArguments)
{
    // Scripts 0-2 must not run; script 3 gives argument_count * 100 + a0 * 10 + a1.
    for (int i = 0; i < 3; ++i) AddScript("push.i.e -1\nconv.i.v\nret.v");
    AddScript(PushBuiltin("argument_count") + "push.i.e 100\nmul.i.v\n" + PushBuiltin("argument0") +
              "push.i.e 10\nmul.i.v\nadd.v.v\n" + PushBuiltin("argument1") + "add.v.v\nret.v");
    ScopedValue r;
    // Arguments are pushed last first: script_execute(3, 4, 2).
    ASSERT_TRUE(Run("push.i.e 2\nconv.i.v\npush.i.e 4\nconv.i.v\npush.i.e 3\nconv.i.v\ncall.i 499999 3\nret.v", r.v));
    EXPECT_EQ(s_exits, 0) << g_VMLastError;
    EXPECT_EQ(r.v.val, 242.0);
    // A script number given as undefined is the converter's error under script_execute's name.
    m_hookFn = [](RValue& result, int, RValue*) { RValue_SetUndefined(result); };
    m_seen.clear();
    ASSERT_TRUE(Run(Call(m_hook, 0) + "call.i 499999 1\nret.v", r.v));
    EXPECT_EQ(s_exits, 1);
    ASSERT_NE(g_ErrorLast, nullptr);
    EXPECT_NE(std::string(g_ErrorLast->text).find("script_execute argument 1 incorrect type"), std::string::npos)
        << g_ErrorLast->text;
}

TEST_F(Bytecode2Test, IdsThatNameNoScriptAreReported)
{
    // Id 499998 is the highest script id call.i gives (499999 is
    // script_execute, 500000 extension function 0); no script stands there.
    m_tables.scriptCount = 400001;
    struct Case {
        std::string source;
    };
    const Case cases[] = {
        {"call.i 499998 0\nret.v"},
        {"push.i 400000\nconv.i.v\ncall.i 499999 1\nret.v"},
        {"push.i.e 1\nconv.i.v\npush.i 12\nconv.i.v\ncall.i 499999 2\nret.v"},
        {"call.i 499999 0\nret.v"},
    };
    for (const Case& c : cases) {
        Error_ResetForRestart();
        s_exits = 0;
        const int64_t before = MemoryManager_BlocksInUse();
        ScopedValue r;
        ASSERT_TRUE(Run(c.source, r.v));
        EXPECT_EQ(g_VMLastError, "call to non-existent script\n") << c.source;
        EXPECT_EQ(s_exits, 1) << c.source;
        EXPECT_LE(MemoryManager_BlocksInUse(), before + 2) << c.source;  // the reporter's texts
    }
}

TEST_F(Bytecode2Test, EndlessRecursionStopsAsStackOverflowAfterAFewEnlargements)
{
    // Script 0 calls itself without end. The execution stops with the
    // overflow report; the stack doubles on its way to the limit, so it is
    // enlarged a handful of times, not once per small block (thousands).
    AddScript("call.i 100000 0\nret.v");
    const uint32_t before = g_VMStackGrowths;
    ScopedValue r;
    ASSERT_TRUE(Run("call.i 100000 0\nret.v", r.v));
    EXPECT_EQ(g_VMLastError, "Stack overflow...");
    EXPECT_LT(g_VMStackGrowths - before, 20u);
    EXPECT_GT(g_VMStackGrowths - before, 3u);
    // The same recursion bounded at depth 5000 runs to its end.
    g_VMLastError.clear();
    g_CodeError = false;
    const std::string a0 = PushBuiltin("argument0");
    AddScript(a0 + "push.i.e 0\nset.i.v eq\nbf rec\npush.i.e 0\nconv.i.v\nret.v\nrec:\n" + a0 +
              "push.i.e 1\nsub.i.v\ncall.i 100001 1\npush.i.e 1\nadd.i.v\nret.v");
    ASSERT_TRUE(Run("push.i 5000\nconv.i.v\ncall.i 100001 1\nret.v", r.v));
    EXPECT_EQ(g_VMLastError, "");
    ASSERT_EQ(r.v.Kind(), VALUE_REAL);
    EXPECT_EQ(r.v.val, 5000.0);
}

TEST_F(Bytecode2Test, ScriptWithoutBytecodeGivesZeroAndReleasesItsArguments)
{
    AddScript("");
    ScopedValue r;
    ASSERT_TRUE(Run("push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\ncall.i 100000 2\nret.v", r.v));
    const int64_t before = MemoryManager_BlocksInUse();
    ASSERT_TRUE(Run("push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\ncall.i 100000 2\nret.v", r.v));
    EXPECT_EQ(r.v.Kind(), VALUE_REAL);
    EXPECT_EQ(r.v.val, 0.0);
    EXPECT_EQ(MemoryManager_BlocksInUse(), before);
}

TEST_F(Bytecode2Test, BuiltinsTakeTheirArgumentsInOrderAndLeaveOneResult)
{
    // test_sum(a, b, c) = a + 2b + 3c; argument 0 is the last pushed.
    struct Case {
        std::string args;
        int argc;
        double expect;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"push.i.e 5\nconv.i.v\n", 1, 5},
        {"push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\npush.i.e 3\nconv.i.v\n", 3, 3 + 4 + 3},
    };
    for (const Case& c : cases) {
        ScopedValue r;
        // A value beneath the call stays where it was.
        ASSERT_TRUE(Run("push.i.e 100\nconv.i.v\n" + c.args + Call(m_sum, c.argc) + "add.v.v\nret.v", r.v));
        EXPECT_EQ(s_exits, 0) << g_VMLastError;
        EXPECT_EQ(r.v.val, 100 + c.expect) << c.args;
    }
}

// test_three(a, b, c), registered with three arguments: notes how many values
// it was given and the kinds of all three it declares.
struct ThreeSeen {
    int argc = -1;
    uint32_t kinds[3] = {};
    double first = 0;
};
ThreeSeen g_ThreeSeen;

void F_Three(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_ThreeSeen.argc = argc;
    for (int i = 0; i < 3; ++i) g_ThreeSeen.kinds[i] = args[i].Kind();
    g_ThreeSeen.first = args[0].Kind() == VALUE_REAL ? args[0].val : -1;
    result = RValue_MakeReal(7);
}

TEST_F(Bytecode2Test, BuiltinCalledWithFewerValuesReadsTheRestAsUndefined)
{
    const int three = AddBuiltin("test_three", F_Three, 3);
    m_tables.builtinFuncCount = g_BuiltinFunctionCount;
    struct Case {
        const char* args;
        int argc;
        uint32_t kinds[3];
    };
    const Case cases[] = {
        {"", 0, {VALUE_UNDEFINED, VALUE_UNDEFINED, VALUE_UNDEFINED}},
        {"push.d 4.5\nconv.d.v\n", 1, {VALUE_REAL, VALUE_UNDEFINED, VALUE_UNDEFINED}},
        {"push.d 1\nconv.d.v\npush.d 4.5\nconv.d.v\n", 2, {VALUE_REAL, VALUE_REAL, VALUE_UNDEFINED}},
    };
    for (const Case& c : cases) {
        g_ThreeSeen = ThreeSeen{};
        ScopedValue r;
        // A value beneath the call stays where it was and the result lands on it.
        ASSERT_TRUE(Run(std::string("push.i.e 100\nconv.i.v\n") + c.args + Call(three, c.argc) + "add.v.v\nret.v", r.v));
        EXPECT_EQ(s_exits, 0) << g_VMLastError;
        EXPECT_EQ(g_ThreeSeen.argc, c.argc);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g_ThreeSeen.kinds[i], c.kinds[i]) << c.argc << " values, argument " << i;
        if (c.argc > 0) {
            EXPECT_EQ(g_ThreeSeen.first, 4.5);
        }
        EXPECT_EQ(r.v.val, 107.0);
    }
}

TEST_F(Bytecode2Test, BuiltinHeadsTheCallTraceWhileItRuns)
{
    CallTraceNode outer;
    CallTrace_Push(&outer, "the_event", 3);
    ScopedValue r;
    ASSERT_TRUE(Run(Call(m_trace, 0) + "ret.v", r.v));
    EXPECT_STREQ(RValue_GetString(r.v), "test_trace");
    EXPECT_EQ(g_CallTrace, &outer);
    CallTrace_Pop(&outer);
}

TEST_F(Bytecode2Test, ArgumentErrorsNameTheBuiltin)
{
    ScopedValue r;
    m_hookFn = [](RValue& result, int, RValue*) { RValue_SetUndefined(result); };
    ASSERT_TRUE(Run(Call(m_hook, 0) + Call(m_real, 1) + "ret.v", r.v));
    ASSERT_NE(g_ErrorLast, nullptr);
    EXPECT_NE(std::string(g_ErrorLast->text).find("test_real argument 1 incorrect type (5)"), std::string::npos)
        << g_ErrorLast->text;
}

// A handler whose work asks for a container larger than one can be, or for
// memory there is not, ends in a runtime error naming its builtin (and so the
// run's own shut-down) whichever way it is called; a handler that throws
// nothing is not touched.
static void F_TooLong(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(1);
    std::vector<uint64_t> v;
    v.resize(v.max_size() + size_t(1));
}
static void F_NoMemory(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(1);
    throw std::bad_alloc();
}

TEST_F(Bytecode2Test, LengthAndMemoryFailuresOfAHandlerAreRuntimeErrorsNamingIt)
{
    const int tooLong = AddBuiltin("test_too_long", F_TooLong, 0);
    const int noMemory = AddBuiltin("test_no_memory", F_NoMemory, 0);
    m_tables.builtinFuncCount = g_BuiltinFunctionCount;
    struct Case {
        int id;
        const char* name;
        const char* says;
    };
    const Case cases[] = {
        {tooLong, "test_too_long", "test_too_long: asked for a size larger than can be held"},
        {noMemory, "test_no_memory", "test_no_memory: out of memory"},
    };
    for (const Case& c : cases) {
        for (const bool bytecode : {true, false}) {
            g_ErrorAbort = false;
            s_exits = 0;
            if (bytecode) {
                ScopedValue r;
                ASSERT_TRUE(Run(Call(c.id, 0) + "ret.v", r.v));
            } else {
                RValue result = RValue_MakeUndefined();
                Builtin_Call(nullptr, nullptr, &result, 0, c.id, nullptr);
                RValue_Release(result);
            }
            EXPECT_EQ(s_exits, 1) << c.name << (bytecode ? " from bytecode" : " from compiled code");
            EXPECT_EQ(s_exitCode, 1) << c.name;
            ASSERT_NE(g_ErrorLast, nullptr) << c.name;
            EXPECT_NE(std::string(g_ErrorLast->text).find(c.says), std::string::npos) << g_ErrorLast->text;
        }
    }
    g_ErrorAbort = false;
}

TEST_F(Bytecode2Test, StringResultsAndArgumentsKeepTheirCounts)
{
    m_hookFn = [](RValue& result, int argc, RValue* args) {
        ASSERT_EQ(argc, 1);
        RValue_Copy(result, args[0]);  // the result shares the argument's string
    };
    ScopedValue warm;
    ASSERT_TRUE(Run("push.s \"abc\"\nconv.s.v\n" + Call(m_hook, 1) + "ret.v", warm.v));
    const int64_t before = MemoryManager_BlocksInUse();
    {
        ScopedValue r;
        ASSERT_TRUE(Run("push.s \"abc\"\nconv.s.v\n" + Call(m_hook, 1) + "ret.v", r.v));
        ASSERT_EQ(r.v.Kind(), VALUE_STRING);
        EXPECT_STREQ(RValue_GetString(r.v), "abc");
        EXPECT_EQ(r.v.pStr->refCount, 1);
    }
    EXPECT_EQ(MemoryManager_BlocksInUse(), before);
}

// Executions reuse their stacks (one kept per depth of nesting, never
// cleared): a run nested inside a builtin keeps to a stack of its own, the
// outer run's items survive it, and runs after a stopped run, a nested run
// and a stack grown past what is kept give the same results again.
TEST_F(Bytecode2Test, RepeatedAndNestedRunsKeepTheirOwnStacks)
{
    VMCode inner = Build("push.s \"in\"\nconv.s.v\npush.s \"ner\"\nconv.s.v\nadd.v.v\nret.v", "inner");
    std::string err;
    ASSERT_TRUE(VM_PrepareCode(inner, Tables(), err)) << err;
    static VMCode* s_inner = nullptr;
    s_inner = &inner;
    // test_hook(): the inner unit's result, run from inside the builtin.
    m_hookFn = [](RValue& result, int, RValue*) {
        ScopedValue r;
        VM_Exec(s_inner, nullptr, nullptr, &r.v, nullptr, 0, nullptr, 0, nullptr);
        RValue_Copy(result, r.v);
    };
    // Script 0 counts down from argument0 by calling itself: deep enough to
    // grow the stack well past what is kept for the next run.
    const std::string a0 = PushBuiltin("argument0");
    AddScript(a0 + "push.i.e 0\nset.i.v eq\nbt done\n" + a0 + "push.i.e 1\nsub.i.v\ncall.i 100000 1\npush.i.e 1\n"
                   "add.i.v\nret.v\ndone:\npush.i.e 0\nconv.i.v\nret.v");
    const std::string nested = "push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\n" + Call(m_hook, 0) + "add.v.v\nadd.v.v\nret.v";
    const std::string stops = "push.s \"x\"\nconv.s.v\npush.s \"y\"\nconv.s.v\npush.s \"z\"\nconv.s.v\npush.i.e 1\n"
                              "conv.i.v\nadd.v.v\nret.v";
    const std::string deep = "push.i 3000\nconv.i.v\ncall.i 100000 1\nret.v";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ScopedValue r;
        ASSERT_TRUE(Run(nested, r.v));
        EXPECT_EQ(s_exits, 0) << g_VMLastError;
        ASSERT_EQ(r.v.Kind(), VALUE_STRING);
        EXPECT_STREQ(RValue_GetString(r.v), "abinner");
        s_exits = 0;
        ScopedValue stopped;
        ASSERT_TRUE(Run(stops, stopped.v));  // a string plus a real: the run stops with strings beneath
        EXPECT_EQ(s_exits, 1);
        s_exits = 0;
        g_CodeError = false;
        ScopedValue d;
        ASSERT_TRUE(Run(deep, d.v));
        EXPECT_EQ(s_exits, 0) << g_VMLastError;
        EXPECT_EQ(d.v.val, 3000.0);
    }
    s_inner = nullptr;
}

}  // namespace
