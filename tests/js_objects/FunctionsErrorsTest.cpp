// Native function objects, accessor halves of builtin variables, instanceof's
// [[HasInstance]], error objects and their throwers, the report of an
// exception nobody handles, and core's hooks served by the object runtime.
#include "JSRuntimeFixture.h"
#include "core/ArgConvert.h"

#include <cmath>
#include <string>

namespace {

// Counts the runs of Counting, which also notes the this object it saw. A test sets the count to
// 0, makes its calls through the runtime and then reads these globals to learn whether and how the
// handler was reached.
int g_calls = 0;
NXObjectBase* g_seenSelf = nullptr;
int g_seenArgc = -1;

// The result shows how it was called: twice the first argument, or -1 when there is none. Used as
// a valueOf it therefore gives -1, since that call passes no arguments.
void Counting(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ++g_calls;
    g_seenSelf = JS_ThisObject(self);
    EXPECT_EQ(self, other);
    g_seenArgc = argc;
    r = RValue_MakeReal(argc > 0 ? args[0].val * 2 : -1);
}

// Leaves the result alone and only throws, so a caller has to learn of the failure from the
// exception state.
void ThrowsRange(RValue&, CInstance*, CInstance*, int, RValue*)
{
    JS_ThrowRangeError("too far");
}

// Storage behind VarGet and VarSet. A property read or write that reaches the accessors shows up
// here.
double g_variable = 0;
bool VarGet(NXObjectBase*, int32_t index, RValue* out)
{
    EXPECT_EQ(index, 0);
    *out = RValue_MakeReal(g_variable);
    return false;
}
bool VarSet(NXObjectBase*, int32_t, const RValue* v)
{
    g_variable = v->val;
    return false;
}

// A toString that throws, for the report of an uncaught exception.
void ToStringThrows(RValue&, CInstance*, CInstance*, int, RValue*)
{
    JS_ThrowTypeError("no text");
}
void ToStringText(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(r, "an object's text");
}

} // namespace

// Adds nothing to the fixture; it groups these tests under a name of their own.
class JSFunctions : public JSRuntimeTest {};

// Follows one native function from creation through both ways of calling it, then a handler that
// throws.
TEST_F(JSFunctions, NativeFunctionObjects)
{
    NXObjectBase* f = JS_MakeNativeFunction(Counting, 1, true);
    EXPECT_STREQ(JS_ClassOf(f), "Function");
    RValue len = RValue_MakeKind(VALUE_UNSET);
    JS_Get(f, &len, "length");
    EXPECT_EQ(len.val, 1);
    // JS_Get hands back the property's flags along with its value; for length none are set.
    EXPECT_EQ(len.flags, 0u);
    RValue fv = JS_MakeObjectValue(f);
    EXPECT_TRUE(JS_IsCallable(fv));
    EXPECT_STREQ(JS_TypeOf(fv), "function");
    // Making the function object was enough to have its handler known as one of the runtime's own
    // routines; the test does not register it.
    EXPECT_TRUE(JS_IsRoutine(reinterpret_cast<const void*>(&Counting), kJSRoutineRuntimeOwn));
    NXObjectBase* me = NewObject();
    RValue r = RValue_MakeUndefined();
    RValue arg = RValue_MakeReal(21);
    // Reset here because the count is shared by the whole process and 609 is compared against an
    // exact number.
    g_calls = 0;
    EXPECT_EQ(JS_Call(me, &r, f, 1, &arg), 0);
    // 21 doubled, so the argument arrived and the result came back.
    EXPECT_EQ(r.val, 42);
    EXPECT_EQ(g_seenSelf, me);
    EXPECT_EQ(JS_CallFunctionValue(me, &r, fv, 0, nullptr), 0);
    EXPECT_EQ(r.val, -1);
    EXPECT_EQ(JS_CallFunctionValue(me, &r, RValue_MakeReal(3), 0, nullptr), 1);  // a number: nothing called
    // Two calls reached the handler, the one that gave 42 and the one that gave -1; the attempt to
    // call a number added none.
    EXPECT_EQ(g_calls, 2);
    // A native throw: the call reports 2 while the exception is pending.
    NXObjectBase* t = JS_MakeNativeFunction(ThrowsRange, 0, false);
    g_pfnJSFindHandler = [] { return g_JSExceptionPending = true; };  // an execution takes it
    EXPECT_EQ(JS_Call(me, &r, t, 0, nullptr), 2);
    // The hook is global, so it is put back at once; left in place, it would make later throws
    // look handled.
    g_pfnJSFindHandler = JS_NoHandler;
    EXPECT_EQ(Thrown(), "RangeError: too far");
    // Function.prototype's and the Function constructor's routines.
    r = RValue_MakeReal(5);
    // r holds 5 beforehand so that the two routines can be told apart: this one overwrites it with
    // undefined, the next leaves it as it was.
    F_JS_FunctionProtoCall(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    r = RValue_MakeReal(5);
    F_JS_FunctionNop(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 5);
}

TEST_F(JSFunctions, BuiltinVariableAccessorPairs)
{
    // The pair keeps its getter half in slot 0 and its setter half in slot 1, and the checks below
    // reach them there.
    NXObjectBase* pair = JS_MakeAccessorPair(VarGet, VarSet);
    ASSERT_TRUE(JS_IsAccessorPair(JS_MakeObjectValue(pair)));
    RValue g = JS_MakeObjectValue(pair->slots[0].pObj);
    EXPECT_STREQ(JS_TypeOf(g), "object");  // [[Call_Cpp_Builtin]] does not count for typeof
    RValue len = RValue_MakeKind(VALUE_UNSET);
    JS_Get(pair->slots[1].pObj, &len, "length");
    // The setter half takes one argument, the new value.
    EXPECT_EQ(len.val, 1);
    NXObjectBase* o = NewObject();
    RValue pv = JS_MakeObjectValue(pair, 0);
    // The property's value is the pair itself. Reading "v" then runs VarGet and writing it runs
    // VarSet, so neither operation returns or replaces the pair.
    JS_DefineOwnProperty(o, "v", &pv, false);
    g_variable = 3;
    RValue got = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o, &got, "v");
    EXPECT_EQ(got.val, 3);
    RValue nine = RValue_MakeReal(9);
    JS_Put(o, nine, "v", false);
    EXPECT_EQ(g_variable, 9);
    // Core's accessor hooks: a variable that holds a pair goes through it.
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(JS_AccessorGetHook(o, &out, &pv));
    EXPECT_EQ(out.val, 9);
    RValue four = RValue_MakeReal(4);
    EXPECT_TRUE(JS_AccessorSetHook(o, &four, &pv));
    EXPECT_EQ(g_variable, 4);
    // A plain number is not a pair, so the hook declines with false and the caller has to treat
    // the value as ordinary.
    EXPECT_FALSE(JS_AccessorGetHook(o, &out, &four));
}

TEST_F(JSFunctions, HasInstance)
{
    NXObjectBase* f = JS_MakeNativeFunction(Counting, 0, true);
    NXObjectBase* proto = NewObject();
    NXObjectBase* o = NewObject();
    NXObjectBase* deeper = NewObject();
    // Builds the chain deeper, o, proto, so that a match on proto needs two steps up from deeper.
    JS_SetOwnObject(o, kJSPrototypeName, proto, 0);
    JS_SetOwnObject(deeper, kJSPrototypeName, o, 0);
    RValue ov = JS_MakeObjectValue(deeper);
    RValue num = RValue_MakeReal(1);
    // A primitive is an instance of nothing. This answer comes even while slot 0 is empty, so the
    // operand is checked before the function's prototype.
    EXPECT_EQ(JS_HasInstance(f, &num), 0);
    EXPECT_EQ(JS_HasInstance(f, &ov), 2);  // slot 0 holds no object
    // Slot 0 of a function is the prototype that instanceof looks for in the operand's chain.
    f->slots[0] = JS_MakeObjectValue(proto, 6);
    EXPECT_EQ(JS_HasInstance(f, &ov), 1);
    // An unrelated object takes its place; the chain of deeper has not changed, but the answer
    // falls to 0.
    f->slots[0] = JS_MakeObjectValue(NewObject(), 6);
    EXPECT_EQ(JS_HasInstance(f, &ov), 0);
    // [[Construct]] of a constructible native function: a new object.
    RValue r = RValue_MakeUndefined();
    JS_ConstructPlainObject(r, f, nullptr, 0, nullptr);
    ASSERT_TRUE(JS_IsObject(r));
    EXPECT_STREQ(JS_ClassOf(r.pObj), "Object");
}

TEST_F(JSFunctions, ErrorObjectsAndThrowers)
{
    NXObjectBase* typeProto = NewObject();
    // Set before the throwers run, because the runtime keeps this prototype in a global.
    g_JSTypeErrorPrototype = typeProto;
    RValue x = Str("x");
    RValue e = RValue_MakeUndefined();
    JS_CreateErrorObject("TypeError", typeProto, e, nullptr, 1, &x);
    ASSERT_TRUE(JS_IsObject(e));
    EXPECT_STREQ(JS_ClassOf(e.pObj), "Error");
    EXPECT_EQ(JS_PrototypeOf(e.pObj), typeProto);
    RValue m;
    JS_GetOwnProperty(e.pObj, &m, "message");
    EXPECT_EQ(Text(m), "x");
    EXPECT_EQ(m.flags, 0u);
    RValue n;
    JS_GetOwnProperty(e.pObj, &n, "name");
    EXPECT_EQ(Text(n), "TypeError");
    EXPECT_EQ(n.flags, 0u);
    EXPECT_TRUE(JS_IsObject(e.pObj->slots[0]));  // the prototype record
    RValue_Release(x);
    // Without an argument the message reads as empty text, and a null prototype is accepted.
    JS_CreateErrorObject("Error", nullptr, e, nullptr, 0, nullptr);
    JS_GetOwnProperty(e.pObj, &m, "message");
    EXPECT_EQ(Text(m), "");
    struct Row {
        void (*thrower)(const char*);
        const char* name;
    };
    // The four throwers share a signature and differ in the name their error carries, so one loop
    // checks them all.
    static const Row kRows[] = {{JS_ThrowTypeError, "TypeError"},
                                {JS_ThrowSyntaxError, "SyntaxError"},
                                {JS_ThrowRangeError, "RangeError"},
                                {JS_ThrowReferenceError, "ReferenceError"}};
    for (const Row& r : kRows) {
        // Each row must find its own report, not the one left by the row before.
        ClearError();
        r.thrower("message text");
        EXPECT_TRUE(g_JSRethrowPending);
        EXPECT_FALSE(g_JSExceptionPending);  // nobody handles it: reported, not pending
        EXPECT_NE(LastError().find("Unable to find a handler for exception [object Error]"), std::string::npos)
            << LastError();
        // The report above shows only "[object Error]"; the name and message are read from the
        // exception itself.
        EXPECT_EQ(Thrown(), std::string(r.name) + ": message text");
    }
    EXPECT_EQ(JS_PrototypeOf(g_JSException.Kind() == VALUE_OBJECT ? g_JSException.pObj : NewObject()),
              JS_PrototypeOf(NewObject()));
}

// Throws values of several kinds with no handler in place and checks the text the report gives
// each one.
TEST_F(JSFunctions, UnhandledExceptionReport)
{
    ClearError();
    JS_Throw(RValue_MakeReal(42));
    EXPECT_NE(LastError().find("Unable to find a handler for exception 42"), std::string::npos) << LastError();
    EXPECT_TRUE(g_JSRethrowPending);
    EXPECT_FALSE(g_JSExceptionPending);
    // The flags outlast the report, so the state is reset between throws.
    VMException_Reset();
    RValue s = Str("text");
    ClearError();
    JS_Throw(s);
    EXPECT_NE(LastError().find("exception text"), std::string::npos);
    RValue_Release(s);
    VMException_Reset();
    // An object's text comes from its toString.
    NXObjectBase* o = NewObject();
    RValue f = JS_MakeObjectValue(JS_MakeNativeFunction(ToStringText, 0, false), 7);
    JS_DefineOwnProperty(o, "toString", &f, false);
    ClearError();
    JS_Throw(JS_MakeObjectValue(o));
    EXPECT_NE(LastError().find("exception an object's text"), std::string::npos) << LastError();
    VMException_Reset();
    // A toString that throws: no search inside the report, the class instead,
    // and the exception is still the one thrown.
    NXObjectBase* bad = NewObject();
    RValue t = JS_MakeObjectValue(JS_MakeNativeFunction(ToStringThrows, 0, false), 7);
    JS_DefineOwnProperty(bad, "toString", &t, false);
    ClearError();
    JS_Throw(JS_MakeObjectValue(bad));
    EXPECT_NE(LastError().find("Unable to find a handler for exception [object Object]"), std::string::npos)
        << LastError();
    // The TypeError raised inside toString must not replace the exception being reported.
    EXPECT_EQ(g_JSException.pObj, bad);
    EXPECT_FALSE(g_JSExceptionPending);
    VMException_Reset();
}

TEST_F(JSFunctions, CoreHooks)
{
    // Object arguments of builtins read as numbers through ToPrimitive.
    NXObjectBase* o = NewObject();
    RValue f = JS_MakeObjectValue(JS_MakeNativeFunction(Counting, 0, false), 7);
    JS_DefineOwnProperty(o, "valueOf", &f, false);
    RValue ov = JS_MakeObjectValue(o);
    // Counting runs as valueOf without arguments and answers -1, which shows that the hook really
    // called it.
    EXPECT_EQ(JS_ObjectToNumberHook(ov), -1);
    // An object with no usable conversion method reads as NaN rather than 0.
    EXPECT_TRUE(std::isnan(JS_ObjectToNumberHook(JS_MakeObjectValue(NewObject()))));
    // The text of an object value is its toString's.
    NXObjectBase* t = NewObject();
    RValue ts = JS_MakeObjectValue(JS_MakeNativeFunction(ToStringText, 0, false), 7);
    JS_DefineOwnProperty(t, "toString", &ts, false);
    EXPECT_EQ(RValue_ToText(JS_MakeObjectValue(t)), "an object's text");
    // With no toString to call, the text is empty.
    EXPECT_EQ(RValue_ToText(JS_MakeObjectValue(NewObject())), "");
    // IsExtensible reads through the chain with a reference of its own.
    EXPECT_TRUE(o->IsExtensible());
    // An own property holding 0 is enough to make the object report itself as not extensible.
    JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0);
    EXPECT_FALSE(o->IsExtensible());
}
