// The interpreter loop: running, returning, script calls and frames, stack
// growth, the message pump, breaks and the error path.
#include <memory>

#include "VMTestSupport.h"
#include "core/Bytecode.h"
#include "core/MemoryManager.h"

namespace {

// Drives the interpreter with short assembled programs and checks what each leaves behind: the
// result value, the recorded error and exit count, the arguments, and the number of memory blocks
// in use. Most tests add scripts first, then call Run, which assembles, prepares and executes the
// main code with the fixture's locals. A script is called by the id 100000 plus its index. Errors
// do not end the process, because the fixture records the exit and lets the test go on. Tests that
// need a prepared code again, or an unprepared one, call VM_Exec themselves.
const char* kSumLoop = R"(
    push.i.e  0
    conv.i.v
    pop.v.v   local.100000
    push.i.e  1
    conv.i.v
    pop.v.v   local.100001
top:
    push.l.v  local.100001
    push.i    1000
    conv.i.v
    set.v.v   le
    bf        end
    push.l.v  local.100000
    push.l.v  local.100001
    add.v.v
    pop.v.v   local.100000
    push.l.v  local.100001
    push.i.e  1
    add.i.v
    pop.v.v   local.100001
    b         top
end:
    push.l.v  local.100000
    ret.v
)";

TEST_F(VMTest, SumOneToThousand)
{
    ScopedValue r;
    ASSERT_TRUE(Run(kSumLoop, r.v));
    EXPECT_EQ(r.v.Kind(), VALUE_REAL);
    EXPECT_EQ(r.v.val, 500500.0);
    EXPECT_EQ(s_exits, 0);
    // The counter ends one past the limit, since 1001 is the first value to fail the "le" test.
    EXPECT_EQ(Local(1)->val, 1001.0);
}

TEST_F(VMTest, ResultOfTheItemLeftOnTopIsAWholeValue)
{
    struct Case {
        const char* source;
        uint32_t kind;
        double value;
    };
    const Case cases[] = {
        {"push.i.e 7", VALUE_REAL, 7},
        {"push.d 2.5", VALUE_REAL, 2.5},
        {"push.l 1234567890123", VALUE_REAL, 1234567890123.0},
        {"push.b true", VALUE_BOOL, 1},
        {"push.f 0.5", VALUE_REAL, 0.5},
        {"push.i.e 3\nret.i", VALUE_REAL, 3},
        {"push.d 1.5\nret.d", VALUE_REAL, 1.5},
        {"push.b false\nret.b", VALUE_BOOL, 0},
        {"push.i.e 9\nconv.i.v\nret.v", VALUE_REAL, 9},
        {"ret.e", VALUE_UNDEFINED, 0},
    };
    for (const Case& c : cases) {
        ScopedValue r;
        // The marker shows whether the run wrote a result at all; even "ret.e" has to replace it,
        // with undefined.
        r.v = RValue_MakeReal(-99);
        ASSERT_TRUE(Run(c.source, r.v)) << c.source;
        EXPECT_EQ(r.v.Kind(), c.kind) << c.source;
        if (c.kind != VALUE_UNDEFINED) {
            EXPECT_EQ(r.v.val, c.value) << c.source;
        }
    }
    ScopedValue s;
    ASSERT_TRUE(Run("push.s \"text\"", s.v));
    ASSERT_EQ(s.v.Kind(), VALUE_STRING);
    EXPECT_STREQ(RValue_GetString(s.v), "text");
    // One reference means the result is the sole owner: the stack's own reference was handed over
    // or released.
    EXPECT_EQ(s.v.pStr->refCount, 1);
}

TEST_F(VMTest, NothingLeftLeavesTheResultAlone)
{
    ScopedValue r;
    r.v = RValue_MakeReal(42);
    // "popz.i" empties the stack before the code ends, so there is no top item to turn into a
    // result. In the next run the 1 is still on the stack, but "exit.i" discards it.
    ASSERT_TRUE(Run("push.i.e 1\npopz.i", r.v));
    EXPECT_EQ(r.v.val, 42.0);
    ASSERT_TRUE(Run("push.i.e 1\nexit.i", r.v));
    EXPECT_EQ(r.v.val, 42.0);
}

TEST_F(VMTest, ScriptCallsPassArgumentsAndTypedReturnsBecomeValues)
{
    // script0(a, b) = a - b, returned as a value
    AddScript("push.l.v local.100000\npop.v.v local.100000\n"  // locals untouched by arguments
              "push.i.e 0\nret.i");
    AddScript("push.d 1.25\nret.d");
    AddScript("push.s \"back\"\nret.s");
    AddScript("push.b true\nret.b");
    AddScript("push.i.e 5\nexit.i");  // exit: the call's result is the real 0
    AddScript("");                     // no bytecode: the real 0, nothing runs
    ScopedValue r;
    // Script 1 returns the real 1.25 and script 2 the string "back", both as values, so the add
    // meets a real and a string.
    ASSERT_TRUE(Run("call.i 100001 0\ncall.i 100002 0\nadd.v.v\nret.v", r.v));
    EXPECT_EQ(s_exits, 1);  // adding a real to a string is an execution error
    EXPECT_EQ(g_VMLastError, "DoAdd :: Execution Error");

    // Clears the error left by the failed add, so the runs below start without it.
    Error_ResetForRestart();
    ScopedValue a;
    ASSERT_TRUE(Run("call.i 100001 0\nret.v", a.v));
    EXPECT_EQ(a.v.Kind(), VALUE_REAL);
    EXPECT_EQ(a.v.val, 1.25);
    ASSERT_TRUE(Run("call.i 100002 0\nret.v", a.v));
    EXPECT_STREQ(RValue_GetString(a.v), "back");
    EXPECT_EQ(a.v.pStr->refCount, 1);
    ASSERT_TRUE(Run("call.i 100003 0\nret.v", a.v));
    EXPECT_EQ(a.v.Kind(), VALUE_BOOL);
    EXPECT_EQ(a.v.val, 1.0);
    ASSERT_TRUE(Run("call.i 100004 0\nret.v", a.v));
    EXPECT_EQ(a.v.Kind(), VALUE_REAL);
    EXPECT_EQ(a.v.val, 0.0);
    // The 3 is passed as an argument and must be gone after the call; if it stayed on top, "ret.v"
    // would return 3 instead of 0.
    ASSERT_TRUE(Run("push.i.e 3\nconv.i.v\ncall.i 100005 1\nret.v", a.v));
    EXPECT_EQ(a.v.val, 0.0);
}

// A prepared call keeps the callee it found last; another script look-up
// installed between runs of the same code is asked again.
TEST_F(VMTest, CachedScriptCallAsksAnotherLookUpAgain)
{
    AddScript("push.d 40\nconv.d.v\nret.v");
    AddScript("push.d 2\nconv.d.v\nret.v");
    // Static because the look-up below has to convert to a plain function pointer, which a lambda
    // with captures cannot do.
    static const VMCode* s_answer = nullptr;
    const auto own = g_VMHost.getScript;
    const auto other = [](int32_t index) -> const VMCode* { return index == 0 ? s_answer : nullptr; };
    ScopedValue r;
    // Besides giving 40 + 40 = 80, this run leaves the prepared code in m_main. The steps below
    // execute that same code without preparing it again, so a callee it has kept is still there.
    ASSERT_TRUE(Run("call.i 100000 0\ncall.i 100000 0\nadd.v.v\nret.v", r.v));
    EXPECT_EQ(r.v.val, 80.0);
    struct Step {
        const char* what;
        const VMCode* (*lookUp)(int32_t);
        int answer;  // the script another look-up answers for index 0 (-1: none)
        double expect;
    };
    // Steps two to four change the look-up function itself, and that alone must make the call ask
    // again. The last step keeps the function and changes only its answer, from script 0 to script
    // 1, so the change has to be announced.
    const Step kSteps[] = {
        {"the same look-up again", own, 0, 80},
        {"another look-up answering script 1", other, 1, 4},
        {"the first look-up back", own, 0, 80},
        {"another look-up answering script 0", other, 0, 80},
        {"the same look-up answering script 1 after the change is told", other, 1, 4},
    };
    for (const Step& step : kSteps) {
        s_answer = step.answer < 0 ? nullptr : &m_scripts[size_t(step.answer)];
        // Runs for the first and the last step, where the look-up is the one already installed.
        if (step.lookUp == g_VMHost.getScript) VM_ScriptsChanged();
        g_VMHost.getScript = step.lookUp;
        ScopedValue out;
        VM_Exec(&m_main, nullptr, nullptr, &out.v, m_locals, 0, nullptr, 0, nullptr);
        EXPECT_EQ(out.v.val, step.expect) << step.what;
        EXPECT_EQ(s_exits, 0) << step.what << ": " << g_VMLastError;
    }
    // The look-up now answers null for index 0, so the call must report an error rather than run
    // the script it found before.
    s_answer = nullptr;
    VM_ScriptsChanged();
    ScopedValue out;
    VM_Exec(&m_main, nullptr, nullptr, &out.v, m_locals, 0, nullptr, 0, nullptr);
    EXPECT_EQ(s_exits, 1);
    EXPECT_NE(g_VMLastError.find("non-existent script"), std::string::npos) << g_VMLastError;
}

TEST_F(VMTest, ArgumentsAreReadableDuringTheCallAndRestoredAfter)
{
    // Static so that the message hook, a lambda without captures, can write to them.
    static int32_t seenCount = -1;
    static std::string seenText;
    static double seenSecond = 0;
    seenCount = -1;
    // The pump runs inside the script (4,096 branches) and looks at its arguments.
    g_VMHost.processMessages = [] {
        seenCount = g_ArgCount;
        // The argument pushed last comes first: "arg" is g_Args[0] and the 2.5 pushed before it is
        // g_Args[1].
        seenText = RValue_GetString(g_Args[0]) ? RValue_GetString(g_Args[0]) : "";
        seenSecond = g_Args[1].val;
    };
    std::string body;
    // A branch of 1 goes one word ahead, to the next instruction, so each one adds to the branch
    // count without skipping anything.
    for (int i = 0; i < 4096; ++i) body += "b 1\n";
    AddScript(body + "push.i.e 0\nret.i");
    const char* caller = "push.d 2.5\nconv.d.v\npush.s \"arg\"\nconv.s.v\ncall.i 100000 2\nret.v";
    ScopedValue r;
    ASSERT_TRUE(Run(caller, r.v));  // warms the pool of locals objects
    // Counted after one full run, so that blocks kept for reuse are already included and only a
    // leak in the second run would raise the number.
    const int64_t before = MemoryManager_BlocksInUse();
    ASSERT_TRUE(Run(caller, r.v));
    EXPECT_EQ(seenCount, 2);
    EXPECT_EQ(seenText, "arg");
    EXPECT_EQ(seenSecond, 2.5);
    EXPECT_EQ(g_ArgCount, 0);
    EXPECT_EQ(r.v.val, 0.0);
    EXPECT_EQ(MemoryManager_BlocksInUse(), before);  // the argument string was released
}

TEST_F(VMTest, DeepCallChainsGrowTheStack)
{
    // 400 scripts, each calling the next and adding 1 to what it returns.
    const int depth = 400;
    // Each script pushes a 7 as the argument for the next. The last one makes no call, so its 7 is
    // still beneath the result when it returns and must be dropped with the frame.
    for (int i = 0; i < depth; ++i) {
        std::string next = i + 1 < depth ? "call.i " + std::to_string(100000 + i + 1) + " 1\n"
                                         : "push.i.e 0\nconv.i.v\n";
        AddScript("push.d 7\nconv.d.v\n" + next + "push.i.e 1\nadd.i.v\nret.v");
    }
    ScopedValue r;
    // The 1000 lies below all the nested frames and is added only after they return, so it shows
    // that values survive when the stack grows. The chain returns 1 for each of 400 scripts, which
    // gives 1400.
    ASSERT_TRUE(Run("push.d 1000\nconv.d.v\npush.d 7\nconv.d.v\ncall.i 100000 1\nadd.v.v\nret.v", r.v));
    EXPECT_EQ(s_exits, 0) << g_VMLastError;
    EXPECT_EQ(r.v.val, 1000.0 + depth);
}

TEST_F(VMTest, EveryFourThousandNinetySixthBranchPumps)
{
    std::string code;
    for (int i = 0; i < 4095; ++i) code += "b 1\n";
    // The 4,096th branch is not taken and still pumps.
    ScopedValue r;
    ASSERT_TRUE(Run(code + "push.b false\nbt 1\npush.i.e 1", r.v));
    EXPECT_EQ(s_pumps, 1);
    EXPECT_EQ(g_VMBranchCount, 4096u);
    // Another 4,095 branches stay one short of the next pump, whether the count goes on to 8,191
    // or starts again from 0.
    ASSERT_TRUE(Run(code, r.v));
    EXPECT_EQ(s_pumps, 1);
}

TEST_F(VMTest, ArrayIndexCheck)
{
    struct Case {
        const char* source;
        const char* error;
    };
    // The limit is exclusive: 31999 passes and 32000 fails. The check leaves the index on the
    // stack, which is why "popz.i" follows it.
    const Case cases[] = {
        {"push.i 32000\nbreak -1\npopz.i", "Array index must be < 32000"},
        {"push.i.e -1\nbreak -1\npopz.i", "Array index must be +'ve"},
        {"push.i 31999\nbreak -1\npopz.i", ""},
        {"push.i.e 0\nbreak -1\npopz.i", ""},
    };
    for (const Case& c : cases) {
        // The fixture is set up once for the whole test, so the error state and the counters have
        // to be cleared for each case.
        Error_ResetForRestart();
        s_exits = 0;
        g_VMLastError.clear();
        ScopedValue r;
        ASSERT_TRUE(Run(c.source, r.v));
        EXPECT_EQ(g_VMLastError, c.error) << c.source;
        EXPECT_EQ(s_exits, *c.error ? 1 : 0) << c.source;
        if (*c.error) {
            EXPECT_EQ(s_exitCode, -1);
        }
    }
}

TEST_F(VMTest, FatalErrorsAreReportedAndEndTheRun)
{
    ScopedValue r;
    // The exit hook only records the call, so VM_Exec comes back here and the error state can be
    // examined.
    ASSERT_TRUE(Run("push.i.e 1\npush.i.e 0\ndiv.i.i\nret.i", r.v));
    EXPECT_EQ(g_VMLastError, "DoDiv :: Divide by zero");
    EXPECT_EQ(s_exits, 1);
    EXPECT_EQ(s_exitCode, -1);
    EXPECT_TRUE(g_ErrorOccurred);
    ASSERT_NE(g_ErrorLast, nullptr);
    EXPECT_NE(std::string(g_ErrorLast->text).find("DoDiv :: Divide by zero"), std::string::npos);
    EXPECT_EQ(r.v.Kind(), VALUE_UNDEFINED);  // nothing returned after the error
}

TEST_F(VMTest, SuppressedErrorsStopQuietly)
{
    // With this set, the division by zero raises g_CodeError instead of going to the reporter: no
    // exit is recorded, g_ErrorOccurred stays false and the result keeps its 5.
    g_VMSuppressErrors = true;
    ScopedValue r;
    r.v = RValue_MakeReal(5);
    ASSERT_TRUE(Run("push.i.e 1\npush.i.e 0\nmod.i.i\nret.i", r.v));
    EXPECT_TRUE(g_CodeError);
    EXPECT_EQ(s_exits, 0);
    EXPECT_FALSE(g_ErrorOccurred);
    EXPECT_EQ(r.v.val, 5.0);
}

TEST_F(VMTest, ErrorsInsideScriptsUnwindTheirFrames)
{
    // Fails one call deep, with the caller's string argument still held, so both the script's
    // frame and the caller's have to be unwound.
    AddScript("push.s \"x\"\nconv.s.v\npopz.v\npush.i.e 1\npush.i.e 0\nrem.i.i\nret.i");
    const int64_t before = MemoryManager_BlocksInUse();
    ScopedValue r;
    ASSERT_TRUE(Run("push.s \"arg\"\nconv.s.v\ncall.i 100000 1\nret.v", r.v));
    EXPECT_EQ(g_VMLastError, "DoRem :: Divide by zero");
    EXPECT_EQ(g_ArgCount, 0);
    EXPECT_EQ(g_Args, nullptr);
    // The argument string, the script's locals and the stack block are gone.
    EXPECT_LE(MemoryManager_BlocksInUse(), before + 2);  // the error text kept by the reporter
}

TEST_F(VMTest, UnverifiedCodeIsRefused)
{
    // Build only assembles. Run would prepare the code as well, and that is the step left out
    // here.
    VMCode c = Build("push.i.e 1", "raw");
    ScopedValue r;
    VM_Exec(&c, nullptr, nullptr, &r.v, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_NE(g_VMLastError.find("not verified"), std::string::npos);
    EXPECT_EQ(s_exits, 1);
}

TEST_F(VMTest, UnsetLocalIsReported)
{
    ScopedValue r;
    // The id is within the eight locals of the fixture, so the code verifies; the error comes when
    // the slot, which was never assigned, is read.
    ASSERT_TRUE(Run("push.l.v local.100003\nret.v", r.v));
    EXPECT_NE(g_VMLastError.find("not set before reading it."), std::string::npos);
    EXPECT_NE(g_VMLastError.find("(100003, -2147483648)"), std::string::npos) << g_VMLastError;
}

TEST_F(VMTest, DupCopiesAndSwaps)
{
    ScopedValue r;
    // dup.v 1 copies the top two values; 0x8001 copies the value one item deep.
    ASSERT_TRUE(Run("push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ndup.v 1\nsub.v.v\npopz.v\nsub.v.v\nret.v", r.v));
    EXPECT_EQ(r.v.val, -1.0);
    ASSERT_TRUE(Run("push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ndup.v 0x8001\nret.v", r.v));
    EXPECT_EQ(r.v.val, 1.0);
    // Swap: one value moved beneath one: 1 2 -> 2 1, then 2 - 1 ... a - b with a = 2.
    ASSERT_TRUE(Run("push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ndup.v 0x0111\nsub.v.v\nret.v", r.v));
    EXPECT_EQ(r.v.val, 1.0);
    // Strings gain a reference for each copy.
    ASSERT_TRUE(Run("push.s \"s\"\ndup.s 0\nadd.s.s\nret.s", r.v));
    EXPECT_STREQ(RValue_GetString(r.v), "ss");
}

}  // namespace

namespace {

// Owns copies of the texts that ErrorLocation gives as pointers, so the checks can read them after
// the hook has returned.
struct SeenLocation {
    bool inBytecode = false;
    bool hasDebugInfo = false;
    std::string codeName;
    std::string directive;
    int line = 0;
    std::string text;
};
SeenLocation g_Seen;

TEST_F(VMTest, ErrorLocationNamesTheSourceLine)
{
    const char* source = "a = 1;\r\n#line obj_Step 20\r\nb = 2;\r\nc = 1 / 0;";
    VMCode c = Build("push.i.e 1\npush.i.e 0\ndiv.i.i\nret.i", "tql_Object_obj_Step_0");
    // The division (offset 8) comes from the last line.
    static const VMDebugEntry entries[] = {{0, 0}, {8, 41}};
    c.debug = entries;
    c.debugCount = 2;
    c.source = source;
    std::string err;
    ASSERT_TRUE(VM_PrepareCode(c, Tables(), err)) << err;
    g_Seen = SeenLocation{};
    auto saved = g_pfnErrorLocation;
    g_pfnErrorLocation = [](ErrorLocation* where) {
        VM_DescribeLocation(where);
        g_Seen.inBytecode = where->inBytecode;
        g_Seen.hasDebugInfo = where->hasDebugInfo;
        g_Seen.codeName = where->codeName ? where->codeName : "";
        g_Seen.directive = where->lineDirective ? where->lineDirective : "";
        g_Seen.line = where->line;
        g_Seen.text = where->lineText ? where->lineText : "";
    };
    ScopedValue r;
    VM_Exec(&c, nullptr, nullptr, &r.v, m_locals, 0, nullptr, 0, nullptr);
    // Put back before the checks, so the hook serves this one run.
    g_pfnErrorLocation = saved;
    EXPECT_EQ(g_VMLastError, "DoDiv :: Divide by zero");
    EXPECT_TRUE(g_Seen.inBytecode);
    EXPECT_TRUE(g_Seen.hasDebugInfo);
    EXPECT_EQ(g_Seen.codeName, "tql_Object_obj_Step_0");
    EXPECT_EQ(g_Seen.directive, "obj_Step");
    EXPECT_EQ(g_Seen.line, 21);
    EXPECT_EQ(g_Seen.text, "c = 1 / 0;");
}

}  // namespace
