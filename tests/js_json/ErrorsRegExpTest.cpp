// The error family, Error.prototype.toString and RegExp: each kind's
// prototype chain ends at Object.prototype through Error.prototype, the
// constructors make errors of their kind (called and constructed), the
// throwers use those prototypes, toString's four forms, and RegExp's names
// that all throw.
#include "JSStdObjectsFixture.h"

// Reads the built-in error and RegExp objects through the global object and the g_JS prototype
// pointers, then runs their native routines directly. A routine's result comes back in an RValue,
// while a thrown error is left in g_JSException and compared as text through Thrown(). Because a
// throw does not unwind the C++ stack, each check of a thrown error directly follows the call that
// should raise it.
class ErrorsRegExp : public StdObjectsTest {};

TEST_F(ErrorsRegExp, KindsAndTheirChains)
{
    static const char* const kKinds[] = {"Error", "EvalError", "RangeError", "ReferenceError",
                                         "SyntaxError", "TypeError", "URIError"};
    // Paired with kKinds by index, so both lists must keep the same order and length, and the loop
    // bound of 7 must match them. Error has to stay at index 0, because the chain check treats
    // that entry as the root of the family.
    NXObjectBase* const prototypes[] = {g_JSErrorPrototype, g_JSEvalErrorPrototype, g_JSRangeErrorPrototype,
                                        g_JSReferenceErrorPrototype, g_JSSyntaxErrorPrototype,
                                        g_JSTypeErrorPrototype, g_JSURIErrorPrototype};
    for (int i = 0; i < 7; ++i) {
        NXObjectBase* p = prototypes[i];
        ASSERT_NE(p, nullptr) << kKinds[i];
        EXPECT_STREQ(JS_ClassOf(p), "Error");
        // For i = 0 (Error) the parent is Object.prototype; for i = 5 (TypeError) it is
        // Error.prototype.
        EXPECT_EQ(JS_PrototypeOf(p), i == 0 ? g_JSObjectPrototype : g_JSErrorPrototype) << kKinds[i];
        EXPECT_EQ(Text(Get(p, "name")), kKinds[i]);
        EXPECT_EQ(Text(Get(p, "message")), "");
        // The prototype itself is the this value here. Its message is empty, so the text is the
        // bare name, such as "RangeError", with no colon.
        EXPECT_EQ(Text(Call(JS_Error_ToString, JS_MakeObjectValue(p), {})), kKinds[i]);
        NXObjectBase* ctor = GetObject(m_global, kKinds[i]);
        ASSERT_NE(ctor, nullptr) << kKinds[i];
        EXPECT_EQ(GetObject(p, "constructor"), ctor);
        EXPECT_EQ(ctor->slots[0].pObj, p);
        // An exact match: any further flag on the slot fails the test.
        EXPECT_EQ(ctor->slots[0].flags, kJSConfigurable | kJSWritable);
        // Each prototype has its own toString function.
        if (i > 0) {
            // Compares identity, since an inherited toString would come back as the same object as
            // Error.prototype's.
            EXPECT_NE(GetObject(p, "toString"), GetObject(g_JSErrorPrototype, "toString"));
        }
        // Called and constructed, the constructor makes an error of its kind.
        RValue message = Str("went wrong");
        RValue called = Call(JS_FindOwnNode(ctor, kJSCallCppName)
                                 ? reinterpret_cast<BuiltinHandler>(JS_FindOwnNode(ctor, kJSCallCppName)->value.ptr)
                                 : nullptr,
                             JS_MakeObjectValue(ctor), {message});
        ASSERT_TRUE(JS_IsObject(called));
        EXPECT_EQ(JS_PrototypeOf(called.pObj), p);
        EXPECT_EQ(Text(Call(JS_Error_ToString, called, {})), std::string(kKinds[i]) + ": went wrong");
        // Construction has its own routine, apart from the call routine used above. It writes the
        // new object into its first argument, and the argument array stays with the test, which
        // releases it afterwards.
        auto construct = reinterpret_cast<JS_ConstructRoutine>(
            const_cast<void*>(JS_OwnRoutine(ctor, kJSConstructName.text, kJSRoutineConstruct)));
        ASSERT_NE(construct, nullptr);
        RValue made = RValue_MakeUndefined();
        RValue args[1] = {Str("x")};
        construct(made, ctor, nullptr, 1, args);
        RValue_Release(args[0]);
        ASSERT_TRUE(JS_IsObject(made));
        EXPECT_EQ(JS_PrototypeOf(made.pObj), p);
        RValue_Release(made);
    }
    // The throwers' errors now have their kind's prototype.
    JS_ThrowTypeError("bad");
    ASSERT_TRUE(JS_IsObject(g_JSException));
    EXPECT_EQ(JS_PrototypeOf(g_JSException.pObj), g_JSTypeErrorPrototype);
    EXPECT_EQ(Thrown(), "TypeError: bad");
}

TEST_F(ErrorsRegExp, ToStringForms)
{
    // A null name is written as the own text "Error", while a null message leaves the object as
    // JS_CreateErrorObject made it.
    struct Case {
        const char* name;     // null: not set (inherited)
        const char* message;  // null: not set
        const char* text;
    };
    // Name and message are joined by ": " only when both have text: "Custom" and "why" give
    // "Custom: why". If one is empty the other stands alone, and two empty texts give an empty
    // result.
    static const Case kCases[] = {
        {nullptr, nullptr, "Error"},
        {nullptr, "m", "Error: m"},
        {"", "only the message", "only the message"},
        {"Custom", "", "Custom"},
        {"Custom", "why", "Custom: why"},
        {"", "", ""},
    };
    for (const Case& c : kCases) {
        RValue e = RValue_MakeUndefined();
        RValue none[1] = {RValue_MakeUndefined()};
        // The argument count is 0, so the maker is given no message and the array is only a
        // placeholder.
        JS_CreateErrorObject("Error", g_JSErrorPrototype, e, nullptr, 0, none);
        // Drop the own name and message the maker set, so the prototype's show.
        if (c.name) JS_SetOwnText(e.pObj, "name", c.name, 0);
        else JS_SetOwnText(e.pObj, "name", "Error", 0);
        // Tests the pointer, not the length, so "" is still stored as an own message.
        if (c.message) JS_SetOwnText(e.pObj, "message", c.message, 0);
        EXPECT_EQ(Text(Call(JS_Error_ToString, e, {})), c.text);
        RValue_Release(e);
    }
    // A plain object with no message makes toString throw instead of falling back to a default
    // text.
    Call(JS_Error_ToString, JS_MakeObjectValue(NewObject()), {});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
}

TEST_F(ErrorsRegExp, RegExpIsNamesThatThrow)
{
    NXObjectBase* ctor = GetObject(m_global, "RegExp");
    ASSERT_NE(ctor, nullptr);
    EXPECT_STREQ(JS_ClassOf(g_JSRegExpPrototype), "RegExp");
    EXPECT_EQ(GetObject(g_JSRegExpPrototype, "constructor"), ctor);
    EXPECT_EQ(ctor->slots[0].pObj, g_JSRegExpPrototype);
    RValue r = RValue_MakeUndefined();
    RValue pattern[1] = {Str("a+")};
    // RegExp is tried by construction and then as a plain call; both must raise the same error.
    JS_RegExp_Construct(r, ctor, nullptr, 1, pattern);
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    JS_Call(m_global, &r, ctor, 1, pattern);
    EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function");
    for (const char* name : {"toString", "exec", "test"}) {
        RValue f = Get(g_JSRegExpPrototype, name);
        // Stops the test before f.pObj is used as a function if the name is missing or not
        // callable.
        ASSERT_TRUE(JS_IsCallable(f)) << name;
        JS_Call(g_JSRegExpPrototype, &r, f.pObj, 1, pattern);
        EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function") << name;
    }
    RValue_Release(pattern[0]);
    RValue_Release(r);
}
