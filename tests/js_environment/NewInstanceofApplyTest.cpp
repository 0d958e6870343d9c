// "@@new@@" and "@@instanceof@@" with every message they throw, and
// Function.prototype's toString, call and apply (the this rules, array-likes,
// the bound on the argument count), Object.prototype.toLocaleString.
#include "JSRuntimeFixture.h"

#include "core/NXObjectBase.h"
#include "js/JS_Array.h"
#include "js/JS_Init.h"
#include "js/JS_ObjectFunction.h"
#include "js/JS_StdLib.h"
#include "runtime/Instance.h"

#include <string>
#include <vector>

namespace {

// What the last call of Recorder saw.
struct Seen {
    // Tests compare this by pointer, so they check that the very same object arrived as this, not
    // one that looks like it.
    NXObjectBase* self = nullptr;
    // A real 4 is stored as "0:4", because VALUE_REAL prints as 0. A value of another kind gets
    // "-" for its number, as in the check for an unset argument.
    std::vector<std::string> args;  // each argument's kind and number
    // Tells a call without arguments from no call at all. In both cases args is empty, and only
    // this count differs.
    int calls = 0;
} s_seen;

// Native routine behind m_recorder. It replaces self and args on each call, adds one to calls, and
// returns argc, so a test can read the argument count from the result as well as from s_seen.
void Recorder(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    s_seen.self = JS_ThisObject(self);
    s_seen.args.clear();
    for (int i = 0; i < argc; ++i)
        s_seen.args.push_back(std::to_string(args[i].Kind()) + ":" +
                              (args[i].Kind() == VALUE_REAL ? std::to_string(int(args[i].val)) : "-"));
    ++s_seen.calls;
    // The result slot may already hold a value on entry, so it is released before being
    // overwritten.
    RValue_Release(result);
    result = RValue_MakeReal(argc);
}

// Stands in for a constructor routine. The answer depends on argc, so a wrong argument count shows
// up in the result: two arguments give 42, and counting the constructor itself as a third would
// give 43.
void Construct42(RValue& result, NXObjectBase*, NXObjectBase*, int argc, RValue*)
{
    RValue_Release(result);
    result = RValue_MakeReal(40 + argc);
}

// Calls the support builtins directly through their handlers, without running a script. Run makes
// the call and collects the outcome, Recorder shows what a callee received, and m_kept holds the
// results until the test ends.
class SupportBuiltinsTest : public JSRuntimeTest {
protected:
    void SetUp() override
    {
        JSRuntimeTest::SetUp();
        // GlobalNamed looks up Object, Error, Array and the other standard constructors on this
        // object once JS_Init has run.
        g_GlobalObject = new NXObjectBase(Code_Variable_InstanceCount(), 0xFFFFFFu);
        JS_Init();
        // s_seen is shared by the whole file, so without this reset a test would start with the
        // calls and arguments of the one before.
        s_seen = Seen{};
        // Made anew for each test, after JS_Init, because TearDown resets the environment the
        // function object belongs to.
        m_recorder = JS_MakeNativeFunction(Recorder, 0, false);
    }
    void TearDown() override
    {
        // The kept values go first, while the environment they came from still exists. The base
        // class tears down last, the reverse of SetUp.
        TearDownKept();
        JS_ResetEnvironment();
        JSRuntimeTest::TearDown();
    }
    static RValue Obj(NXObjectBase* o) { return JS_MakeObjectValue(o); }
    // Finds a standard constructor by its global name, looking at own properties only. The answer
    // is nullptr when the name is absent or holds something other than an object.
    static NXObjectBase* GlobalNamed(const char* name)
    {
        RValue v;
        JS_GetOwnProperty(g_GlobalObject, &v, name);
        return JS_IsObject(v) ? v.pObj : nullptr;
    }
    // A support builtin's result (its own value; released by the caller's
    // test through Keep) and the error it threw.
    struct Outcome {
        // The same value also sits in m_kept, which releases it at the end of the test, so a test
        // must not release it itself.
        RValue result;
        std::string thrown;
    };
    // Calls the handler with one object as both self and other. The arguments are taken by value,
    // so the handler works on a copy of the vector and the case tables keep their entries for the
    // messages that follow.
    Outcome Run(BuiltinHandler h, std::vector<RValue> args, NXObjectBase* self = nullptr)
    {
        // Starting from undefined lets a test see whether a handler that threw also wrote a
        // result: the F_JS_New error cases expect undefined to be still there.
        Outcome o{RValue_MakeUndefined(), ""};
        h(o.result, JS_AsInstance(self), JS_AsInstance(self), int(args.size()), args.data());
        o.thrown = Thrown();
        m_kept.push_back(o.result);
        return o;
    }
    void TearDownKept()
    {
        // Each entry is released once, and the list is then emptied so that a second call would
        // find nothing left to release.
        for (RValue& v : m_kept) RValue_Release(v);
        m_kept.clear();
    }

    NXObjectBase* m_recorder = nullptr;
    std::vector<RValue> m_kept;
};

TEST_F(SupportBuiltinsTest, NewMessagesAndConstruction)
{
    NXObjectBase* plain = JS_NewObjectRaw();
    NXObjectBase* inherits = JS_NewObjectRaw();
    NXObjectBase* withConstruct = JS_NewObjectRaw();
    JS_SetConstruct(withConstruct, Construct42);
    // The prototype link leads to an object with a working construct routine, while the object has
    // none of its own. The "only on the chain" case thus shows that F_JS_New does not follow the
    // chain for it.
    JS_SetOwnObject(inherits, kJSPrototypeName, withConstruct, 0);
    NXObjectBase* forged = JS_NewObjectRaw();
    // The address of an int takes the place of a routine. It is static so that the address stays
    // valid, and F_JS_New is expected to refuse it with the same message as a plain object instead
    // of calling it.
    static int notARoutine;
    JS_SetOwnRoutine(forged, kJSConstructName, &notARoutine);
    NXObjectBase* nullConstruct = JS_NewObjectRaw();
    // Here the property exists but its pointer is null, which must give the same answer as having
    // no such property.
    JS_SetOwnRoutine(nullConstruct, kJSConstructName, nullptr);
    struct Case {
        const char* what;
        std::vector<RValue> args;
        const char* thrown;
    };
    // Three groups: a constructor that is missing or unset gives a ReferenceError, a value that is
    // not an object gives the first TypeError, and an object without a usable routine of its own
    // gives the second.
    const std::vector<Case> cases = {
        {"no argument", {}, "ReferenceError: Trying to find a constructor which does not exist"},
        {"unset", {RValue_MakeKind(VALUE_UNSET)}, "ReferenceError: Trying to find a constructor which does not exist"},
        {"number", {RValue_MakeReal(3)}, "TypeError: Trying to construct something which isn't an object"},
        {"undefined", {RValue_MakeUndefined()}, "TypeError: Trying to construct something which isn't an object"},
        {"null", {RValue_MakeKind(VALUE_NULL)}, "TypeError: Trying to construct something which isn't an object"},
        {"plain object", {Obj(plain)}, "TypeError: Trying to construct something that isn't a function"},
        {"only on the chain", {Obj(inherits)}, "TypeError: Trying to construct something that isn't a function"},
        {"forged pointer", {Obj(forged)}, "TypeError: Trying to construct something that isn't a function"},
        {"null routine", {Obj(nullConstruct)}, "TypeError: Trying to construct something that isn't a function"},
    };
    for (const Case& c : cases) {
        Outcome o = Run(F_JS_New, c.args);
        EXPECT_EQ(o.thrown, c.thrown) << c.what;
        EXPECT_EQ(o.result.Kind(), VALUE_UNDEFINED) << c.what;
    }
    // The routine gets the arguments after the constructor.
    Outcome o = Run(F_JS_New, {Obj(withConstruct), RValue_MakeReal(1), RValue_MakeReal(2)});
    EXPECT_EQ(o.thrown, "");
    // 40 plus the two numbers. The constructor in args[0] is not passed on to its own routine.
    EXPECT_EQ(o.result.val, 42);
    // Standard constructors: Object, Error, Array, Function.
    Outcome obj = Run(F_JS_New, {Obj(GlobalNamed("Object"))});
    // An assertion rather than an expectation, because the next line follows pObj.
    ASSERT_TRUE(JS_IsObject(obj.result));
    EXPECT_EQ(JS_PrototypeOf(obj.result.pObj), g_JSObjectPrototype);
    RValue message = Str("boom");
    Outcome err = Run(F_JS_New, {Obj(GlobalNamed("TypeError")), message});
    // This string was never put in m_kept, so it is released here, once the call that needed it is
    // over. The checks below look only at the prototype of the error.
    RValue_Release(message);
    ASSERT_TRUE(JS_IsObject(err.result));
    EXPECT_EQ(JS_PrototypeOf(err.result.pObj), g_JSTypeErrorPrototype);
    Outcome arr = Run(F_JS_New, {Obj(GlobalNamed("Array")), RValue_MakeReal(3)});
    ASSERT_TRUE(JS_IsObject(arr.result));
    // Only the kind of object is checked here, not the length that the single argument 3 gives it.
    EXPECT_TRUE(JS_IsArrayObject(arr.result.pObj));
    Outcome fn = Run(F_JS_New, {Obj(GlobalNamed("Function"))});
    EXPECT_EQ(fn.thrown, "");
}

TEST_F(SupportBuiltinsTest, InstanceofMessagesAndAnswers)
{
    NXObjectBase* error = GlobalNamed("Error");
    NXObjectBase* typeError = GlobalNamed("TypeError");
    ASSERT_TRUE(error && typeError);
    // The value on the left in most cases below. Its chain runs through the prototypes of
    // TypeError, Error and Object, which is why those three constructors answer true and
    // RangeError answers false.
    Outcome e = Run(F_JS_New, {Obj(typeError)});
    ASSERT_TRUE(JS_IsObject(e.result));
    NXObjectBase* numberSlot = JS_MakeNativeFunction(Recorder, 0, false);
    // Room for slot 0 has to exist before the next line writes to it. That slot, where instanceof
    // looks for the prototype to search for, then holds the number 5 instead of an object.
    numberSlot->EnsureSlots(1);
    numberSlot->slots[0] = RValue_MakeReal(5);
    NXObjectBase* noHasInstance = JS_NewObjectRaw();
    NXObjectBase* nullHasInstance = JS_NewObjectRaw();
    JS_SetOwnRoutine(nullHasInstance, kJSHasInstanceName, nullptr);
    NXObjectBase* forgedHasInstance = JS_NewObjectRaw();
    static int notARoutine;
    JS_SetOwnRoutine(forgedHasInstance, kJSHasInstanceName, &notARoutine);
    // An object kind whose pointer is null. Used as a constructor it answers false without an
    // error, unlike the number 1, which throws.
    RValue nullObject = RValue_MakeKind(VALUE_OBJECT);
    nullObject.pObj = nullptr;

    struct Case {
        const char* what;
        std::vector<RValue> args;  // constructor, value
        const char* thrown;
        int answer;  // -1 undefined, 0 false, 1 true
    };
    // The builtin takes the constructor first and the value second, the reverse of how the
    // operator is written. The two numberSlot rows show an order: a number as value answers false
    // before slot 0 is examined, and only an object as value reaches the error.
    const std::vector<Case> cases = {
        {"no value", {Obj(error)}, "ReferenceError: lhs of instanceof does not exist", -1},
        {"unset value", {Obj(error), RValue_MakeKind(VALUE_UNSET)}, "ReferenceError: lhs of instanceof does not exist", -1},
        {"unset constructor", {RValue_MakeKind(VALUE_UNSET), e.result}, "ReferenceError: rhs of instanceof does not exist", -1},
        {"number constructor", {RValue_MakeReal(1), e.result},
         "TypeError: Trying to look for instances of something which isn't an object", 0},
        {"null object reference", {nullObject, e.result}, "", 0},
        {"no [[HasInstance]]", {Obj(noHasInstance), e.result},
         "TypeError: Trying to find instances of something which isn't a function (2)", 0},
        {"null [[HasInstance]]", {Obj(nullHasInstance), e.result},
         "TypeError: Trying to find instances of something which isn't a function (1)", 0},
        {"forged [[HasInstance]]", {Obj(forgedHasInstance), e.result},
         "TypeError: Trying to find instances of something which isn't a function (2)", 0},
        {"slot 0 a number", {Obj(numberSlot), e.result}, "TypeError: Left-hand side of instanceof is not an object", 0},
        {"number value", {Obj(error), RValue_MakeReal(3)}, "", 0},
        {"number value, number slot", {Obj(numberSlot), RValue_MakeReal(3)}, "", 0},
        {"own kind", {Obj(typeError), e.result}, "", 1},
        {"parent kind", {Obj(error), e.result}, "", 1},
        {"Object", {Obj(GlobalNamed("Object")), e.result}, "", 1},
        {"other kind", {Obj(GlobalNamed("RangeError")), e.result}, "", 0},
    };
    for (const Case& c : cases) {
        Outcome o = Run(F_JS_InstanceOf, c.args);
        EXPECT_EQ(o.thrown, c.thrown) << c.what;
        // The ReferenceErrors leave the result undefined. The TypeErrors in the table throw and
        // still leave false in the result, so those rows carry both a message and the answer 0.
        if (c.answer < 0) {
            EXPECT_EQ(o.result.Kind(), VALUE_UNDEFINED) << c.what;
        } else {
            EXPECT_EQ(o.result.Kind(), VALUE_BOOL) << c.what;
            EXPECT_EQ(o.result.val, c.answer) << c.what;
        }
    }
}

TEST_F(SupportBuiltinsTest, FunctionToStringAndToLocaleString)
{
    Outcome ok = Run(JS_Function_ToString, {}, m_recorder);
    EXPECT_EQ(Text(ok.result), "function () {}");
    // Function.prototype is refused just as a plain object is, although it is the object that
    // functions inherit from.
    EXPECT_EQ(Run(JS_Function_ToString, {}, g_JSFunctionPrototype).thrown, "TypeError: NoMessage");
    EXPECT_EQ(Run(JS_Function_ToString, {}, JS_NewObjectRaw()).thrown, "TypeError: NoMessage");
    // toLocaleString calls the toString found along the chain.
    NXObjectBase* o = JS_NewObjectRaw();
    EXPECT_EQ(Text(Run(JS_Object_ToLocaleString, {}, o).result), "[object Object]");
    // An own toString hides the inherited one, so the next call must reach Recorder instead of
    // giving "[object Object]".
    JS_SetOwnObjectNamed(o, "toString", m_recorder, 7);
    Outcome mine = Run(JS_Object_ToLocaleString, {}, o);
    EXPECT_EQ(s_seen.self, o);
    // Recorder returns its argument count, so 0 means that toString was called without arguments.
    EXPECT_EQ(mine.result.val, 0);
    // The own property still hides the inherited toString, but a number cannot be called, so a
    // TypeError follows instead of a fall back to the prototype.
    JS_SetOwnReal(o, "toString", 5, 7);
    EXPECT_EQ(Run(JS_Object_ToLocaleString, {}, o).thrown, "TypeError: NoMessage");
}

TEST_F(SupportBuiltinsTest, CallChoosesItsThisAndPassesTheRest)
{
    NXObjectBase* o = JS_NewObjectRaw();
    Outcome r = Run(JS_Function_CallMethod, {Obj(o), RValue_MakeReal(1), RValue_MakeReal(2)}, m_recorder);
    // Three values go in and two reach the function, because the first one becomes its this.
    EXPECT_EQ(r.result.val, 2);
    EXPECT_EQ(s_seen.self, o);
    EXPECT_EQ(s_seen.args, (std::vector<std::string>{"0:1", "0:2"}));
    // A number: a Number object; null, undefined and no argument: the global scope.
    Run(JS_Function_CallMethod, {RValue_MakeReal(7)}, m_recorder);
    // A number cannot be this directly, so call wraps it. The pointer is checked first because
    // JS_ClassOf reads from it on the next line.
    ASSERT_NE(s_seen.self, nullptr);
    EXPECT_STREQ(JS_ClassOf(s_seen.self), "Number");
    for (std::vector<RValue> args : {std::vector<RValue>{RValue_MakeKind(VALUE_NULL)},
                                     std::vector<RValue>{RValue_MakeUndefined()}, std::vector<RValue>{}}) {
        Run(JS_Function_CallMethod, args, m_recorder);
        EXPECT_EQ(s_seen.self, g_GlobalScope);
        // Even a null or undefined given as this is used up as the first argument and must not
        // show up in the list.
        EXPECT_TRUE(s_seen.args.empty());
    }
    // Here this is a plain object with nothing to call. Both methods are expected to name
    // themselves in the message.
    EXPECT_EQ(Run(JS_Function_CallMethod, {}, JS_NewObjectRaw()).thrown,
              "TypeError: Using Function.prototype.call on a non-callable object");
    EXPECT_EQ(Run(JS_Function_Apply, {}, JS_NewObjectRaw()).thrown,
              "TypeError: Using Function.prototype.apply on a non-callable object");
}

TEST_F(SupportBuiltinsTest, ApplyReadsAnArrayLikeWithinItsBound)
{
    NXObjectBase* o = JS_NewObjectRaw();
    RValue two[] = {RValue_MakeReal(4), RValue_MakeReal(5)};
    RValue array = RValue_MakeUndefined();
    F_JS_NewArray(array, nullptr, nullptr, 2, two);
    m_kept.push_back(array);
    Outcome r = Run(JS_Function_Apply, {Obj(o), array}, m_recorder);
    EXPECT_EQ(r.thrown, "");
    EXPECT_EQ(r.result.val, 2);
    EXPECT_EQ(s_seen.args, (std::vector<std::string>{"0:4", "0:5"}));
    // An array-like: "length" by ToUint32, missing indexes unset.
    auto like = [&](RValue length) {
        // Only index 1 is filled, so one object shows both what a present element becomes and what
        // the gap at index 0 becomes.
        NXObjectBase* l = JS_NewObjectRaw();
        JS_Put(l, length, "length", false);
        JS_Put(l, RValue_MakeReal(8), "1", false);
        return Obj(l);
    };
    struct Case {
        const char* what;
        RValue length;
        const char* thrown;
        int argc;  // -1: not called
    };
    // ToUint32 cuts the fraction and wraps modulo 2^32: 2.5 gives 2, 2^32 + 1 gives 1, and NaN and
    // undefined give 0. With -1 the result is 4294967295, far above the limit, hence the
    // RangeError. 65536 is the largest count accepted.
    const Case cases[] = {
        {"3", RValue_MakeReal(3), "", 3},
        {"2.5", RValue_MakeReal(2.5), "", 2},
        {"65536", RValue_MakeReal(65536), "", 65536},
        {"65537", RValue_MakeReal(65537), "RangeError: Function.prototype.apply: argument list too long", -1},
        {"4e9", RValue_MakeReal(4e9), "RangeError: Function.prototype.apply: argument list too long", -1},
        {"-1", RValue_MakeReal(-1), "RangeError: Function.prototype.apply: argument list too long", -1},
        {"NaN", RValue_MakeReal(std::numeric_limits<double>::quiet_NaN()), "", 0},
        {"2^32 + 1", RValue_MakeReal(4294967297.0), "", 1},
        {"undefined", RValue_MakeUndefined(), "", 0},
    };
    for (const Case& c : cases) {
        s_seen = Seen{};
        Outcome a = Run(JS_Function_Apply, {Obj(o), like(c.length)}, m_recorder);
        EXPECT_EQ(a.thrown, c.thrown) << c.what;
        // A list that is too long must be refused before the function runs, not cut short, so the
        // count has to stay 0.
        EXPECT_EQ(s_seen.calls, c.argc < 0 ? 0 : 1) << c.what;
        if (c.argc >= 0) EXPECT_EQ(int(s_seen.args.size()), c.argc) << c.what;
        // Index 1 is only recorded from two arguments on. With a length of 1, as for 2^32 + 1,
        // reading args[1] would run past the vector.
        if (c.argc >= 2) {
            EXPECT_EQ(s_seen.args[0], std::to_string(VALUE_UNSET) + ":-") << c.what;
            EXPECT_EQ(s_seen.args[1], "0:8") << c.what;
        }
    }
    // No list, undefined or null: no arguments; a number: TypeError.
    for (std::vector<RValue> args : {std::vector<RValue>{Obj(o)}, std::vector<RValue>{Obj(o), RValue_MakeUndefined()},
                                     std::vector<RValue>{Obj(o), RValue_MakeKind(VALUE_NULL)}}) {
        s_seen = Seen{};
        EXPECT_EQ(Run(JS_Function_Apply, args, m_recorder).thrown, "");
        // Without this check a function that was never called would pass too, since args is empty
        // after the reset.
        EXPECT_EQ(s_seen.calls, 1);
        EXPECT_TRUE(s_seen.args.empty());
    }
    s_seen = Seen{};
    EXPECT_EQ(Run(JS_Function_Apply, {Obj(o), RValue_MakeReal(2)}, m_recorder).thrown,
              "TypeError: Second argument to Function.prototype.apply is not an object");
    EXPECT_EQ(s_seen.calls, 0);
}

// A builtin of the function table reached through a function object (as the
// "tq" functions are) never gets a plain object as its self: it gets an
// instance (the this object when it is one, the run's stand-in otherwise)
// and its arguments padded with undefined to its registered count.
struct TableSeen {
    // Stays -1 when the builtin was not called, and is also -1 when it was called without an
    // object as self.
    int32_t selfKind = -1;
    NXObjectBase* self = nullptr;
    int argc = -1;
    uint32_t kinds[3] = {99, 99, 99};
} s_table;

// Reads args[0] to args[2] whatever argc says, so it depends on the caller padding the array to
// three entries. It must only be registered with a count of 3.
void TableBuiltin(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    NXObjectBase* o = JS_ThisObject(self);
    s_table.self = o;
    s_table.selfKind = o ? o->objectKind : -1;
    s_table.argc = argc;
    for (int i = 0; i < 3; ++i) s_table.kinds[i] = args[i].Kind();
    RValue_Release(result);
    result = RValue_MakeReal(1);
}

TEST_F(SupportBuiltinsTest, TableBuiltinsGetAnInstanceAndPaddedArguments)
{
    // Compared at the end of the test: registering the builtin adds one entry, and making a
    // function object for it or calling it must add no more.
    const int before = g_BuiltinFunctionCount;
    Code_Function_Add("env_table_three", TableBuiltin, 3, false);
    NXObjectBase* f = JS_MakeTableFunction(TableBuiltin, 3);
    NXObjectBase* plain = JS_NewObjectRaw();
    s_table = TableSeen{};
    Outcome r = Run(JS_Function_CallMethod, {Obj(plain), RValue_MakeReal(5)}, f);
    EXPECT_EQ(r.thrown, "");
    EXPECT_EQ(s_table.selfKind, int32_t(kObjectInstance));
    EXPECT_NE(s_table.self, plain);
    // Padding does not change the count. The builtin sees argc 1 for the 5 that was passed, while
    // entries 1 and 2 of the array hold undefined.
    EXPECT_EQ(s_table.argc, 1);
    EXPECT_EQ(s_table.kinds[0], uint32_t(VALUE_REAL));
    EXPECT_EQ(s_table.kinds[1], uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(s_table.kinds[2], uint32_t(VALUE_UNDEFINED));
    NXObjectBase* standIn = s_table.self;
    // Through a getter and with no arguments at all: the same stand-in.
    s_table = TableSeen{};
    RValue out = RValue_MakeUndefined();
    JS_Call(plain, &out, f, 0, nullptr);
    EXPECT_EQ(s_table.self, standIn);
    EXPECT_EQ(s_table.kinds[2], uint32_t(VALUE_UNDEFINED));
    // An instance as this is passed as it is.
    CInstance* inst = new CInstance(0.0f, 0.0f, 100010, 0, false);
    JS_Call(JS_ThisObject(inst), &out, f, 0, nullptr);
    EXPECT_EQ(s_table.self, JS_ThisObject(inst));
    // Deleted only after the comparison above, which still needs its address.
    delete inst;
    // The runtime's own methods still get the object itself.
    Run(JS_Function_CallMethod, {Obj(plain)}, m_recorder);
    // Recorder was made with JS_MakeNativeFunction, not as a table function, so it receives the
    // plain object that TableBuiltin was not given.
    EXPECT_EQ(s_seen.self, plain);
    EXPECT_EQ(g_BuiltinFunctionCount, before + 1);
}

} // namespace
