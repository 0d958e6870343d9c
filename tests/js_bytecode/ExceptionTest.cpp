// try, catch and finally in object-mode bytecode: handlers in the unit, in
// callers two script calls up and outside a nested execution, finally
// blocks that rethrow, and exceptions nothing handles.
#include "JSBytecodeFixture.h"

namespace {

// try { <body> } catch (e) { return e }, the catch at label "catch".
std::string CatchReturning(const std::string& body)
{
    // The hook takes the finally label first and the catch label on top, with -1 meaning that the
    // try has none. A body that doesn't throw runs on to the unhook and returns the text "no
    // throw", so a test can tell the two ways out apart. At the catch label the thrown value is on
    // top of the stack; it is parked in local.100001, so bodies should keep to other locals. Each
    // path unhooks exactly once.
    return "    push.i -1\n"
           "    conv.i.v\n"
           "    push.i @catch\n"
           "    conv.i.v\n"
           "    call.i __try_hook__ 2\n"
           "    popz.v\n" +
           body +
           "    call.i __try_unhook__ 0\n"
           "    popz.v\n"
           "    push.s \"no throw\"\n"
           "    conv.s.v\n"
           "    ret.v\n"
           "catch:\n"
           "    pop.v.v local.100001\n"
           "    call.i __try_unhook__ 0\n"
           "    popz.v\n"
           "    call.i __finish_catch__ 0\n"
           "    popz.v\n"
           "    push.v local.100001\n"
           "    ret.v\n";
}

// The popz.v takes the call's result. It isn't reached when the throw works, but it keeps the
// stack level on the straight path.
const char* kThrow42 =
    "    push.d 42\n"
    "    conv.d.v\n"
    "    call.i __throw__ 1\n"
    "    popz.v\n";

}  // namespace

TEST_F(JSBytecodeTest, ThrowCaughtInTheSameUnit)
{
    ScopedValue r;
    ASSERT_TRUE(RunJS(CatchReturning(kThrow42), r.v));
    // The kind comes first: "no throw" would arrive here as a string, and val has meaning only for
    // a number.
    ASSERT_EQ(r.v.Kind(), VALUE_REAL);
    EXPECT_EQ(r.v.val, 42);
    // Both flags are globals, so one left set here would carry over into whatever runs next.
    EXPECT_FALSE(g_JSExceptionPending);
    EXPECT_FALSE(g_JSRethrowPending);
    EXPECT_EQ(LastError(), "");
}

TEST_F(JSBytecodeTest, BothLoopFormsResumeAtTheHandler)
{
    // Values left beneath the throwing call are released on the way (ASan
    // and LeakSanitizer watch the strings).
    const std::string body =
        "    push.s \"left on the stack\"\n"
        "    conv.s.v\n"
        "    push.s \"thrown\"\n"
        "    conv.s.v\n"
        "    call.i __throw__ 1\n"
        "    popz.v\n"
        "    popz.v\n";
    for (bool prepared : {true, false}) {
        // The flag selects the interpreter loop and is read by the run, so it is set before RunJS
        // in each round. The body's second popz.v is for "left on the stack": a throw jumps past
        // it, and the handler has to drop that string instead.
        g_VMUsePrepared = prepared;
        ScopedValue r;
        ASSERT_TRUE(RunJS(CatchReturning(body), r.v));
        EXPECT_EQ(Text(r.v), "thrown") << prepared;
    }
    // The flag is global and outlives this test, so the later ones get the prepared loop back.
    g_VMUsePrepared = true;
}

TEST_F(JSBytecodeTest, ThrowTwoScriptCallsUpIsCaughtByTheCaller)
{
    // script0 calls script1, which throws a string; main catches it. The
    // popped calls' arguments and stack items are released.
    AddJSScript(
        "    push.s \"arg\"\n"
        "    conv.s.v\n"
        "    call.i 100001 1\n"
        "    ret.v\n");
    // Scripts are called by the order they were added: the first is 100000, this one 100001.
    // "pending" lies under the thrown string and would be the return value if the throw did
    // nothing.
    AddJSScript(
        "    push.s \"pending\"\n"
        "    conv.s.v\n"
        "    push.s \"from script1\"\n"
        "    conv.s.v\n"
        "    call.i __throw__ 1\n"
        "    popz.v\n"
        "    ret.v\n");
    ScopedValue r;
    // The popz.v drops whatever script0 returns, so a throw lost on the way up would show as "no
    // throw".
    ASSERT_TRUE(RunJS(CatchReturning("    call.i 100000 0\n    popz.v\n"), r.v));
    EXPECT_EQ(Text(r.v), "from script1");
}

TEST_F(JSBytecodeTest, FinallyOnlyRunsThenRethrowsToTheOuterHandler)
{
    // script0: try { throw 7 } finally { mark() }; main catches the 7.
    AddJSScript(
        "    push.i @fin\n"
        "    conv.i.v\n"
        "    push.i -1\n"
        "    conv.i.v\n"
        "    call.i __try_hook__ 2\n"
        "    popz.v\n"
        "    push.d 7\n"
        "    conv.d.v\n"
        "    call.i __throw__ 1\n"
        "    popz.v\n"
        "    push.s \"normal\"\n"
        "    conv.s.v\n"
        "fin:\n"
        "    popz.v\n"
        "    call.i __try_unhook__ 0\n"
        "    popz.v\n"
        "    call.i mark 0\n"
        "    popz.v\n"
        "    call.i __finish_finally__ 0\n"
        "    popz.v\n"
        "    push.s \"after finally\"\n"
        "    conv.s.v\n"
        "    ret.v\n");
    ScopedValue r;
    ASSERT_TRUE(RunJS(CatchReturning("    call.i 100000 0\n    popz.v\n"), r.v));
    // At fin the first popz.v drops the 7, or "normal" when nothing was thrown, so both paths
    // arrive with one value to discard. __finish_finally__ takes no arguments and still throws the
    // 7 on, so the exception is also held somewhere other than the operand stack. Had it fallen
    // through, main would have returned "no throw".
    ASSERT_EQ(r.v.Kind(), VALUE_REAL);
    EXPECT_EQ(r.v.val, 7);
    EXPECT_EQ(s_marks, 1);
}

TEST_F(JSBytecodeTest, FinallyRethrowOfAStringKeepsItAlive)
{
    // The rethrowing builtin's result is released by the interpreter: the
    // exception it hands over must hold a reference of its own.
    AddJSScript(
        "    push.i @fin\n"
        "    conv.i.v\n"
        "    push.i -1\n"
        "    conv.i.v\n"
        "    call.i __try_hook__ 2\n"
        "    popz.v\n"
        "    push.s \"a thrown text\"\n"
        "    conv.s.v\n"
        "    call.i __throw__ 1\n"
        "    popz.v\n"
        "    push.s \"normal\"\n"
        "    conv.s.v\n"
        "fin:\n"
        "    popz.v\n"
        "    call.i __try_unhook__ 0\n"
        "    popz.v\n"
        "    call.i __finish_finally__ 0\n"
        "    popz.v\n"
        "    push.s \"after finally\"\n"
        "    conv.s.v\n"
        "    ret.v\n");
    ScopedValue r;
    ASSERT_TRUE(RunJS(CatchReturning("    call.i 100000 0\n    popz.v\n"), r.v));
    // A string shows what the 7 of the test before can't: a number has no reference to lose, while
    // a string released too early would be read after it was freed.
    EXPECT_EQ(Text(r.v), "a thrown text");
}

TEST_F(JSBytecodeTest, FinallyWithoutAThrowFallsThrough)
{
    ScopedValue r;
    // "normal" stands in for the exception that fin's popz.v would otherwise drop. With nothing
    // pending, __finish_finally__ simply returns and the unit goes on to its 3.
    ASSERT_TRUE(RunJS(
        "    push.i @fin\n"
        "    conv.i.v\n"
        "    push.i -1\n"
        "    conv.i.v\n"
        "    call.i __try_hook__ 2\n"
        "    popz.v\n"
        "    push.s \"normal\"\n"
        "    conv.s.v\n"
        "fin:\n"
        "    popz.v\n"
        "    call.i __try_unhook__ 0\n"
        "    popz.v\n"
        "    call.i mark 0\n"
        "    popz.v\n"
        "    call.i __finish_finally__ 0\n"
        "    popz.v\n"
        "    push.d 3\n"
        "    conv.d.v\n"
        "    ret.v\n",
        r.v));
    EXPECT_EQ(r.v.val, 3);
    EXPECT_EQ(s_marks, 1);
}

TEST_F(JSBytecodeTest, CatchThenFinallyDoesNotRethrow)
{
    // try { throw 5 } catch (e) { x = e } finally { mark() } return x
    ScopedValue r;
    // The catch leaves the try hooked, because fin does the one unhook for both paths. It pushes
    // "caught" for the same reason the normal path pushes "normal": fin begins by popping one
    // value. __finish_catch__ ends the exception, so __finish_finally__ has nothing to throw again
    // and the 5 kept in local.100001 is returned.
    ASSERT_TRUE(RunJS(
        "    push.i @fin\n"
        "    conv.i.v\n"
        "    push.i @catch\n"
        "    conv.i.v\n"
        "    call.i __try_hook__ 2\n"
        "    popz.v\n"
        "    push.d 5\n"
        "    conv.d.v\n"
        "    call.i __throw__ 1\n"
        "    popz.v\n"
        "    push.s \"normal\"\n"
        "    conv.s.v\n"
        "    b fin\n"
        "catch:\n"
        "    pop.v.v local.100001\n"
        "    call.i __finish_catch__ 0\n"
        "    popz.v\n"
        "    push.s \"caught\"\n"
        "    conv.s.v\n"
        "fin:\n"
        "    popz.v\n"
        "    call.i __try_unhook__ 0\n"
        "    popz.v\n"
        "    call.i mark 0\n"
        "    popz.v\n"
        "    call.i __finish_finally__ 0\n"
        "    popz.v\n"
        "    push.v local.100001\n"
        "    ret.v\n",
        r.v));
    EXPECT_EQ(r.v.val, 5);
    EXPECT_EQ(s_marks, 1);
    EXPECT_FALSE(g_JSRethrowPending);
}

TEST_F(JSBytecodeTest, NestedTryRethrowsFromTheInnerCatch)
{
    // try { try { throw 1 } catch (e) { throw e + 1 } } catch (e2) { return e2 }
    ScopedValue r;
    // The inner catch unhooks its own try before it throws, so that the second throw goes to the
    // outer handler and not back to itself. It adds 1 to the value still on the stack, 1 + 1 = 2,
    // and throws that. The outer catch never pops the 2, which is what ret.v returns. Each exit.i
    // is reached only if the throw before it fails.
    ASSERT_TRUE(RunJS(
        "    push.i -1\n"
        "    conv.i.v\n"
        "    push.i @outer\n"
        "    conv.i.v\n"
        "    call.i __try_hook__ 2\n"
        "    popz.v\n"
        "    push.i -1\n"
        "    conv.i.v\n"
        "    push.i @inner\n"
        "    conv.i.v\n"
        "    call.i __try_hook__ 2\n"
        "    popz.v\n"
        "    push.d 1\n"
        "    conv.d.v\n"
        "    call.i __throw__ 1\n"
        "    popz.v\n"
        "    exit.i\n"
        "inner:\n"
        "    call.i __try_unhook__ 0\n"
        "    popz.v\n"
        "    push.d 1\n"
        "    conv.d.v\n"
        "    add.v.v 256\n"
        "    call.i __throw__ 1\n"
        "    popz.v\n"
        "    exit.i\n"
        "outer:\n"
        "    call.i __try_unhook__ 0\n"
        "    popz.v\n"
        "    call.i __finish_catch__ 0\n"
        "    popz.v\n"
        "    ret.v\n",
        r.v));
    ASSERT_EQ(r.v.Kind(), VALUE_REAL);
    EXPECT_EQ(r.v.val, 2);
}

TEST_F(JSBytecodeTest, NativeThrowIsCaughtWithTheErrorOnTop)
{
    // undefined.x throws a TypeError; the catch reads its message.
    *Local(2) = RValue_MakeUndefined();
    ScopedValue r;
    ASSERT_TRUE(RunJS(CatchReturning(
                          "    push.v local.100002\n"
                          "    push.v member.100002\n"
                          "    popz.v\n"),
                      r.v));
    ASSERT_TRUE(JS_IsObject(r.v));
    // JS_Get fills both values with strings, which are released at the end of the test.
    RValue message = RValue_MakeKind(VALUE_UNSET), name = RValue_MakeKind(VALUE_UNSET);
    JS_Get(r.v.pObj, &message, "message");
    JS_Get(r.v.pObj, &name, "name");
    EXPECT_EQ(Text(name), "TypeError");
    // 100002 is kIdX, the id of the member the unit reads, so the message gives both the name and
    // the id.
    EXPECT_NE(Text(message).find("x(100002, -2147483648) cannot be resolved."), std::string::npos) << Text(message);
    RValue_Release(message);
    RValue_Release(name);
}

TEST_F(JSBytecodeTest, ThrowInANestedExecutionIsCaughtOutsideIt)
{
    // The inner unit has to be set before the run, since run_inner executes whatever s_inner
    // points to. It has no try of its own, so the 9 must leave that execution and be raised again
    // at the call in the outer unit.
    SetInner(
        "    push.s \"inner pending\"\n"
        "    conv.s.v\n"
        "    push.d 9\n"
        "    conv.d.v\n"
        "    call.i __throw__ 1\n"
        "    popz.v\n"
        "    ret.v\n");
    ScopedValue r;
    ASSERT_TRUE(RunJS(CatchReturning("    call.i run_inner 0\n    popz.v\n"), r.v));
    ASSERT_EQ(r.v.Kind(), VALUE_REAL);
    EXPECT_EQ(r.v.val, 9);
    // Both executions have ended, so neither may remain as the current one.
    EXPECT_EQ(g_VMCurrent, nullptr);
}

TEST_F(JSBytecodeTest, UncaughtThrowIsReported)
{
    ScopedValue r;
    // RunJS gives true even though the exception is never handled; only the error text shows what
    // happened.
    ASSERT_TRUE(RunJS(std::string(kThrow42) + "    push.d 1\n    conv.d.v\n    ret.v\n", r.v));
    EXPECT_NE(LastError().find("Unable to find a handler for exception 42"), std::string::npos) << LastError();
    EXPECT_FALSE(g_JSExceptionPending);
}

TEST_F(JSBytecodeTest, ErrorBuiltinReportsItsTextLiterally)
{
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.s \"100%s done %d\"\n"
        "    conv.s.v\n"
        "    call.i _ERROR 1\n"
        "    popz.v\n",
        r.v));
    // Used as a format string, the text would lose its %s and %d to arguments that don't exist.
    EXPECT_NE(LastError().find("100%s done %d"), std::string::npos) << LastError();
}

TEST_F(JSBytecodeTest, ThrowInsideAWithBodyGivesSelfBack)
{
    // with (o) { throw 3 } inside a try: the catch runs with the self the
    // statement started with, and the with's record is gone.
    ScopedValue r;
    // The try is hooked before pushenv, so its handler lies outside the with. The throw jumps over
    // popenv, which leaves the unwinding to restore self. In the catch, set_direction records the
    // self it is called with.
    ASSERT_TRUE(RunJS(
        "    call.i __NewObject__ 0\n"
        "    pop.v.v local.100002\n"
        "    push.i -1\n"
        "    conv.i.v\n"
        "    push.i @catch\n"
        "    conv.i.v\n"
        "    call.i __try_hook__ 2\n"
        "    popz.v\n"
        "    push.v local.100002\n"
        "    pushenv obj done\n"
        "body:\n"
        "    push.d 3\n"
        "    conv.d.v\n"
        "    call.i __throw__ 1\n"
        "    popz.v\n"
        "done:\n"
        "    popenv body\n"
        "    exit.i\n"
        "catch:\n"
        "    popz.v\n"
        "    call.i __try_unhook__ 0\n"
        "    popz.v\n"
        "    call.i __finish_catch__ 0\n"
        "    popz.v\n"
        "    call.i set_direction 0\n"
        "    popz.v\n"
        "    push.d 1\n"
        "    conv.d.v\n"
        "    ret.v\n",
        r.v));
    // This also proves that set_direction ran. The check below needs that, because s_lastSelf
    // starts as null and is written only for a self that isn't null; a leftover with would have
    // stored the object there.
    EXPECT_EQ(r.v.val, 1);
    EXPECT_EQ(s_lastSelf, nullptr);  // self is the run's own (none) again
}
