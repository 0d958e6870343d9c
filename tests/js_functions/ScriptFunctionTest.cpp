// Script functions in object-mode bytecode: closures made by
// "@@script_ref@@", callv with each kind of this, constructors, getters and
// setters written as scripts, script callbacks of native methods, and the
// bounds on nesting and on what a call leaves behind.
#include "js_bytecode/JSBytecodeFixture.h"

#include "core/Script.h"

#include <cmath>

namespace {

// A value kept reachable for the collector while it lives.
struct RootedValue {
    RValue v = RValue_MakeUndefined();
    RootedValue() { GC_AddRootValue(&v); }
    ~RootedValue()
    {
        GC_RemoveRootValue(&v);
        RValue_Release(v);
    }
};

bool Registered(const NXObjectBase* o)
{
    for (int32_t i = 0; i < g_ObjectRegistry.capacity; ++i)
        if (g_ObjectRegistry.slots[i] == o) return true;
    return false;
}

// The factory (script 0): count = 0; return the counter (script 1), which
// adds one to count in its defining scope and returns it.
const char* kFactory =
    "    push.d 0\n"
    "    conv.d.v\n"
    "    pop.v.v local.100001\n"
    "    push.i 100001\n"
    "    conv.i.v\n"
    "    call.i __script_ref__ 1\n"
    "    ret.v\n";
const char* kCounter =
    "    push.v chain.100001\n"
    "    push.d 1\n"
    "    conv.d.v\n"
    "    add.v.v 256\n"
    "    pop.v.v chain.100001\n"
    "    push.v chain.100001\n"
    "    ret.v\n";
// f = factory(); return f() + f() * 10 (local 0 holds f, local 2 this).
const char* kMakeAndCallTwice =
    "    call.i 100000 0\n"
    "    pop.v.v local.100000\n"
    "    call.i __NewObject__ 0\n"
    "    pop.v.v local.100002\n"
    "    push.v local.100002\n"
    "    push.v local.100000\n"
    "    call.v 0\n"
    "    push.v local.100002\n"
    "    push.v local.100000\n"
    "    call.v 0\n"
    "    push.d 10\n"
    "    conv.d.v\n"
    "    mul.v.v 256\n"
    "    add.v.v 256\n"
    "    ret.v\n";
// The function of script 0 into local 0, a new object into local 2.
const char* const kFunctionAndObject = "    push.i 100000\n"
                                       "    conv.i.v\n"
                                       "    call.i __script_ref__ 1\n"
                                       "    pop.v.v local.100000\n"
                                       "    call.i __NewObject__ 0\n"
                                       "    pop.v.v local.100002\n";
// Calls script 0 through callv 20,000 times with the pushed arguments
// (this a new object in local 2) and returns the sum of its results.
std::string SumOf20000Calls(const std::string& pushArguments, int argc)
{
    return std::string(kFunctionAndObject) +
           "    push.d 0\n"
           "    conv.d.v\n"
           "    pop.v.v local.100001\n"
           "again:\n" +
           pushArguments +
           "    push.v local.100002\n"
           "    push.v local.100000\n"
           "    call.v " + std::to_string(argc) + "\n"
           "    push.v local.100001\n"
           "    add.v.v 256\n"
           "    pop.v.v local.100001\n"
           "    push.v local.100001\n"
           "    push.d 20000\n"
           "    conv.d.v\n"
           "    set.v.v lt\n"
           "    bt again\n"
           "    push.v local.100001\n"
           "    ret.v\n";
}

const char* kCallLocal0 =
    "    push.v local.100002\n"
    "    push.v local.100000\n"
    "    call.v 0\n"
    "    ret.v\n";

}  // namespace

class JSFunctionsTest : public JSBytecodeTest {
protected:
    void SetUp() override
    {
        JSBytecodeTest::SetUp();
        // The fixture's locals are collectable objects: the tests keep them.
        m_localsRoot = JS_MakeObjectValue(m_locals);
        GC_AddRootValue(&m_localsRoot);
    }
    void TearDown() override
    {
        GC_RemoveRootValue(&m_localsRoot);
        Script_Clear();
        JSBytecodeTest::TearDown();
    }
    RValue m_localsRoot;

    // The script function of a new unit made of source alone (the script
    // table bound for it), held in local 0 for the collector; null when it
    // could not be made.
    NXObjectBase* OnlyScriptFunction(const std::string& source)
    {
        ClearJSScripts();
        AddJSScript(source);
        ScopedValue bind;
        if (!RunJS("    push.d 0\n    conv.d.v\n    ret.v\n", bind.v)) return nullptr;  // binds the script table
        RValue id = RValue_MakeReal(kScriptIdBase), f = RValue_MakeUndefined();
        F_JS_ScriptRef(f, nullptr, nullptr, 1, &id);
        if (!JS_IsObject(f)) return nullptr;
        RValue_Release(*Local(0));
        *Local(0) = f;
        return f.pObj;
    }

    // Runs loop once to warm up, then again: the second run's result and how
    // many objects the registry gained over it.
    int32_t RegistryGrowthOver(const std::string& loop, RValue& result)
    {
        ScopedValue warm;
        EXPECT_TRUE(RunJS(loop, warm.v));
        const int32_t before = g_ObjectRegistry.count;
        EXPECT_TRUE(RunJS(loop, result));
        return g_ObjectRegistry.count - before;
    }
};

TEST_F(JSFunctionsTest, ACounterOutlivesItsFactoryAndIsFreedWhenUnreachable)
{
    AddJSScript(kFactory);
    AddJSScript(kCounter);
    ScopedValue r;
    ASSERT_TRUE(RunJS(kMakeAndCallTwice, r.v));
    EXPECT_EQ(r.v.val, 1 + 2 * 10);
    ASSERT_TRUE(JS_IsObject(*Local(0)));
    NXObjectBase* f = Local(0)->pObj;
    VariableNode* scope = JS_FindOwnNode(f, kJSScopeName);
    ASSERT_TRUE(scope && JS_IsObject(scope->value));
    NXObjectBase* factoryScope = scope->value.pObj;
    for (int i = 0; i < 100; ++i) GC_Collect();
    ASSERT_TRUE(Registered(factoryScope));
    ScopedValue again;
    VMCode call = Build(m_preamble + kCallLocal0, "again");
    std::string err;
    ASSERT_TRUE(VM_PrepareCode(call, Tables(), err)) << err;
    VM_Exec(&call, nullptr, nullptr, &again.v, m_locals, 0, nullptr, 0, nullptr);
    EXPECT_EQ(again.v.val, 3);
    // Once nothing holds the counter, its scope goes with it.
    RValue_Release(*Local(0));
    *Local(0) = RValue_MakeUndefined();
    GC_Collect();
    EXPECT_FALSE(Registered(factoryScope));
    EXPECT_FALSE(Registered(f));
}

TEST_F(JSFunctionsTest, CallvTakesItsThisFromTheSecondValue)
{
    // The body returns "@@This@@": an object this as it is, a number as a
    // Number object; undefined cannot become an object.
    AddJSScript("    call.i __This__ 0\n    ret.v\n");
    NXObjectBase* o = JS_NewObjectRaw();
    *Local(2) = JS_MakeObjectValue(o);
    const std::string callWithLocal2 =
        "    push.i 100000\n"
        "    conv.i.v\n"
        "    call.i __script_ref__ 1\n"
        "    pop.v.v local.100000\n"
        "    push.v local.100002\n"
        "    push.v local.100000\n"
        "    call.v 0\n"
        "    ret.v\n";
    {
        ScopedValue r;
        ASSERT_TRUE(RunJS(callWithLocal2, r.v));
        ASSERT_TRUE(JS_IsObject(r.v));
        EXPECT_EQ(r.v.pObj, o);
    }
    {
        *Local(2) = RValue_MakeReal(4);
        ScopedValue r;
        ASSERT_TRUE(RunJS(callWithLocal2, r.v));
        ASSERT_TRUE(JS_IsObject(r.v));
        EXPECT_STREQ(JS_ClassOf(r.v.pObj), "Number");
    }
    {
        *Local(2) = RValue_MakeUndefined();
        g_VMSuppressErrors = true;
        ScopedValue r;
        ASSERT_TRUE(RunJS(callWithLocal2, r.v));
        g_VMSuppressErrors = false;
        EXPECT_EQ(g_VMLastError, "could not convert rvalue of kind=5 to object");
    }
}

TEST_F(JSFunctionsTest, BuiltinsInAScriptFunctionWithAnObjectThisGetAnInstance)
{
    // The body calls a builtin that writes its self's instance fields, then
    // returns "@@This@@": the builtin gets an instance, "@@This@@" the object.
    AddJSScript("    call.i set_direction 0\n    popz.v\n    call.i __This__ 0\n    ret.v\n");
    NXObjectBase* o = JS_NewObjectRaw();
    *Local(2) = JS_MakeObjectValue(o);
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.i 100000\n"
        "    conv.i.v\n"
        "    call.i __script_ref__ 1\n"
        "    pop.v.v local.100000\n"
        "    push.v local.100002\n"
        "    push.v local.100000\n"
        "    call.v 0\n"
        "    ret.v\n",
        r.v));
    ASSERT_TRUE(JS_IsObject(r.v));
    EXPECT_EQ(r.v.pObj, o);
    ASSERT_NE(s_lastSelf, nullptr);
    EXPECT_EQ(reinterpret_cast<NXObjectBase*>(s_lastSelf)->objectKind, kObjectInstance);
}

TEST_F(JSFunctionsTest, CallvOfWhatIsNoFunctionThrows)
{
    struct Case {
        const char* setup;
        const char* thrown;
    };
    static const Case kCases[] = {
        {"    push.v local.100006\n", "ReferenceError: Invalid callv target"},
        {"    push.d 3\n    conv.d.v\n", "TypeError: Invalid callv target #2"},
        {"    call.i __NewObject__ 0\n", "TypeError: Invalid callv target #1"},
    };
    for (const Case& c : kCases) {
        *Local(2) = JS_MakeObjectValue(JS_NewObjectRaw());
        RValue_Release(*Local(6));
        *Local(6) = RValue_MakeKind(VALUE_UNSET);
        ScopedValue r;
        ASSERT_TRUE(RunJS(std::string("    push.v local.100002\n") + c.setup + "    call.v 0\n    ret.v\n", r.v));
        const std::string thrown = ThrownText();
        EXPECT_EQ(thrown, c.thrown) << c.setup;
        VMException_Reset();
        Error_ResetForRestart();
    }
}

TEST_F(JSFunctionsTest, AScriptFunctionIsAFunctionAndConstructsItsOwnObject)
{
    // The body sets this.x = 5 and returns another object.
    AddJSScript(
        "    push.d 5\n"
        "    conv.d.v\n"
        "    call.i __This__ 0\n"
        "    pop.v.v member.100002\n"
        "    call.i __NewObject__ 0\n"
        "    ret.v\n");
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.i 100000\n"
        "    conv.i.v\n"
        "    call.i __script_ref__ 1\n"
        "    pop.v.v local.100000\n"
        "    push.v local.100000\n"
        "    call.i typeof 1\n"
        "    ret.v\n",
        r.v));
    EXPECT_EQ(Text(r.v), "function");
    NXObjectBase* f = Local(0)->pObj;
    RValue made = RValue_MakeUndefined();
    JS_ScriptConstruct(made, f, nullptr, 0, nullptr);
    ASSERT_TRUE(JS_IsObject(made));
    RValue x = RValue_MakeKind(VALUE_UNSET);
    JS_Get(made.pObj, &x, "x");
    EXPECT_EQ(x.val, 5);
    ASSERT_TRUE(JS_IsObject(f->slots[0]));
    EXPECT_EQ(JS_PrototypeOf(made.pObj), f->slots[0].pObj);
    RValue_Release(made);
}

TEST_F(JSFunctionsTest, ConstructorsThatReachNoLocalsShareAnEmptyOne)
{
    // A constructor whose unit never reaches its locals runs with an empty
    // locals object that links to nothing, one that does with its own,
    // linked to the function's scope; in any order, each sets this.x from
    // its argument, and what one call did never shows in the next.
    struct Seen {
        bool locals = false;
        int slots = -1;
        int vars = -1;
        bool linked = false;
    };
    static Seen s_seen;
    Code_Function_Add("locals_seen", [](RValue&, CInstance*, CInstance*, int, RValue*) {
        NXObjectBase* l = g_VMCurrent ? g_VMCurrent->locals : nullptr;
        s_seen = Seen{l != nullptr, l ? l->slotCount : -1, l && l->vars ? l->vars->Count() : -1, l && l->link};
    }, 0, true);
    int probe = -1;
    ASSERT_TRUE(Code_Function_Find("locals_seen", &probe));
    const std::string probeCall = ".func locals_seen " + std::to_string(probe) + "\n    call.i locals_seen 0\n    popz.v\n";
    struct Case {
        const char* body;  // leaves this.x's value
        bool ownLocals;
    };
    static const Case kCases[] = {
        {"    push.v arg.0\n", false},
        {"    push.v arg.0\n    pop.v.v local.100003\n    push.v local.100003\n", true},
    };
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (int round = 0; round < 3; ++round) {
            for (const Case& c : kCases) {
                ClearJSScripts();
                AddJSScript(probeCall + c.body +
                            "    call.i __This__ 0\n    pop.v.v member.100002\n    push.d 0\n    conv.d.v\n    ret.v\n");
                ScopedValue r;
                ASSERT_TRUE(RunJS("    push.i 100000\n    conv.i.v\n    call.i __script_ref__ 1\n"
                                  "    pop.v.v local.100000\n    push.d 0\n    conv.d.v\n    ret.v\n",
                                  r.v));
                NXObjectBase* f = Local(0)->pObj;
                RValue arg = RValue_MakeReal(7 + round);
                RValue made = RValue_MakeUndefined();
                s_seen = Seen{};
                JS_ScriptConstruct(made, f, nullptr, 1, &arg);
                const std::string what = std::string(c.body) + (prepared ? " (prepared)" : "");
                ASSERT_TRUE(JS_IsObject(made)) << what;
                RValue x = RValue_MakeKind(VALUE_UNSET);
                JS_Get(made.pObj, &x, "x");
                EXPECT_EQ(x.Kind(), VALUE_REAL) << what;
                EXPECT_EQ(x.val, 7 + round) << what;
                RValue_Release(x);
                EXPECT_TRUE(s_seen.locals) << what;
                if (c.ownLocals) {
                    EXPECT_GT(s_seen.slots, 0) << what;
                } else {
                    EXPECT_EQ(s_seen.slots, 0) << what;
                    EXPECT_EQ(s_seen.vars, 0) << what;
                    EXPECT_FALSE(s_seen.linked) << what;
                }
                RValue_Release(made);
            }
        }
    }
    g_VMUsePrepared = true;
    EXPECT_EQ(LastError(), "");
}

TEST_F(JSFunctionsTest, AGetterAssignsInItsDefiningScopeASetterInItsOwn)
{
    // Both halves assign local 3; the getter's locals are the scope it was
    // made in (the fixture's locals), the setter's a new one linked to it.
    AddJSScript("    push.d 7\n    conv.d.v\n    pop.v.v local.100003\n    push.d 1\n    conv.d.v\n    ret.v\n");
    AddJSScript("    push.d 9\n    conv.d.v\n    pop.v.v local.100003\n    exit.i\n");
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.i 100000\n"
        "    conv.i.v\n"
        "    call.i __script_ref__ 1\n"
        "    pop.v.v local.100004\n"
        "    push.i 100001\n"
        "    conv.i.v\n"
        "    call.i __script_ref__ 1\n"
        "    pop.v.v local.100005\n",
        r.v));
    NXObjectBase* pair = JS_NewAccessorPair();
    pair->slots[0] = *Local(4);
    pair->slots[1] = *Local(5);
    RValue pairValue = JS_MakeObjectValue(pair);
    NXObjectBase* o = JS_NewObjectRaw();
    *Local(0) = JS_MakeObjectValue(o);
    RValue out = RValue_MakeUndefined();
    EXPECT_EQ(JS_CallSetter(o, RValue_MakeReal(1), pairValue), 0);
    EXPECT_EQ(Local(3)->Kind(), VALUE_UNSET);
    EXPECT_EQ(JS_CallGetter(o, &out, pairValue), 0);
    EXPECT_EQ(out.val, 1);
    EXPECT_EQ(Local(3)->val, 7);
}

TEST_F(JSFunctionsTest, ScriptCallbacksOfNativeMethods)
{
    // [3, 1, 2].sort((a, b) => a - b) and [1, 2].map(v => v * 2).
    AddJSScript("    push.v arg.0\n    push.v arg.1\n    sub.v.v 256\n    ret.v\n");
    AddJSScript("    push.v arg.0\n    push.d 2\n    conv.d.v\n    mul.v.v 256\n    ret.v\n");
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.i 100000\n"
        "    conv.i.v\n"
        "    call.i __script_ref__ 1\n"
        "    pop.v.v local.100004\n"
        "    push.i 100001\n"
        "    conv.i.v\n"
        "    call.i __script_ref__ 1\n"
        "    pop.v.v local.100005\n",
        r.v));
    RValue three[3] = {RValue_MakeReal(3), RValue_MakeReal(1), RValue_MakeReal(2)};
    NXObjectBase* a = JS_NewArrayObject(0);
    for (int i = 0; i < 3; ++i) JS_ArrayStore_Set(JS_ArrayStore(a), i, three[i]);
    RValue sorted = RValue_MakeUndefined();
    JS_Array_Sort(sorted, JS_AsInstance(a), JS_AsInstance(a), 1, Local(4));
    NXObjectBase* store = JS_ArrayStore(a);
    ASSERT_EQ(store->slotCount, 3);
    EXPECT_EQ(store->slots[0].val, 1);
    EXPECT_EQ(store->slots[1].val, 2);
    EXPECT_EQ(store->slots[2].val, 3);
    RValue mapped = RValue_MakeUndefined();
    JS_Array_Map(mapped, JS_AsInstance(a), JS_AsInstance(a), 1, Local(5));
    ASSERT_TRUE(JS_IsObject(mapped));
    NXObjectBase* m = JS_ArrayStore(mapped.pObj);
    ASSERT_EQ(m->slotCount, 3);
    EXPECT_EQ(m->slots[2].val, 6);
    RValue_Release(sorted);
    RValue_Release(mapped);
}

TEST_F(JSFunctionsTest, AGetterThatReadsItselfStopsAtTheNestingBound)
{
    // The getter of n reads this.n: each read is one more nested execution.
    AddJSScript("    call.i __This__ 0\n    push.v member.100007\n    ret.v\n");
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.i 100000\n"
        "    conv.i.v\n"
        "    call.i __script_ref__ 1\n"
        "    pop.v.v local.100004\n",
        r.v));
    NXObjectBase* pair = JS_NewAccessorPair();
    pair->slots[0] = *Local(4);
    NXObjectBase* o = JS_NewObjectRaw();
    ASSERT_GT(o->slotCount, 7);
    o->slots[7] = JS_MakeObjectValue(pair, kJSEnumerable | kJSConfigurable);
    RValue out = RValue_MakeUndefined();
    JS_CallGetter(o, &out, o->slots[7]);
    EXPECT_EQ(g_VMLastError, "Stack overflow...");
    EXPECT_EQ(g_VMCurrent, nullptr);
    RValue_Release(out);
}

TEST_F(JSFunctionsTest, CallsLeaveNothingBehind)
{
    // A callee that reads no arguments gets no Arguments object, and its
    // locals go when it returns: many calls grow the registry by nothing.
    AddJSScript("    push.d 1\n    conv.d.v\n    ret.v\n");
    ScopedValue r;
    const int32_t growth = RegistryGrowthOver(SumOf20000Calls("", 0), r.v);
    EXPECT_EQ(r.v.val, 20000);
    EXPECT_LE(growth, 4);  // the function, its record, this
}

TEST_F(JSFunctionsTest, CallsOfACalleeThatOnlyReadsItsArgumentsLeaveNothingBehind)
{
    // The callee reads its arguments through the argument scope and never
    // names the Arguments object: it gets none and reads the call's own
    // arguments (a - b here). 20,000 calls grow the registry by nothing; a
    // callee that writes an argument still gets its object and reads back
    // what it wrote.
    AddJSScript("    push.v arg.0\n    push.v arg.1\n    sub.v.v 256\n    ret.v\n");
    AddJSScript("    push.d 9\n    conv.d.v\n    pop.v.v arg.0\n    push.v arg.0\n    ret.v\n");
    ScopedValue r;
    const int32_t growth =
        RegistryGrowthOver(SumOf20000Calls("    push.d 2\n    conv.d.v\n    push.d 3\n    conv.d.v\n", 2), r.v);
    EXPECT_EQ(r.v.val, 20000);  // 3 - 2 each call
    EXPECT_LE(growth, 4);
    ScopedValue written;
    ASSERT_TRUE(RunJS(
        "    push.i 100001\n"
        "    conv.i.v\n"
        "    call.i __script_ref__ 1\n"
        "    pop.v.v local.100000\n"
        "    push.d 1\n"
        "    conv.d.v\n"
        "    push.v local.100002\n"
        "    push.v local.100000\n"
        "    call.v 1\n"
        "    ret.v\n",
        written.v));
    EXPECT_EQ(written.v.val, 9);
}

namespace {

// Pushes a reference to script n (id 100000 + n) through "@@script_ref@@".
std::string RefOf(int n)
{
    return "    push.i " + std::to_string(100000 + n) + "\n    conv.i.v\n    call.i __script_ref__ 1\n";
}

std::string PushReal(int v) { return "    push.d " + std::to_string(v) + "\n    conv.d.v\n"; }

// Script 0 called through callv with the pushed arguments (the last pushed
// is the first argument), this a new object kept in local 2; the result goes
// to local 3.
std::string CallScript0(const std::string& pushArguments, int argc)
{
    return RefOf(0) + "    pop.v.v local.100000\n"
                      "    call.i __NewObject__ 0\n"
                      "    pop.v.v local.100002\n" +
           pushArguments +
           "    push.v local.100002\n"
           "    push.v local.100000\n"
           "    call.v " + std::to_string(argc) + "\n"
           "    pop.v.v local.100003\n"
           "    push.v local.100003\n"
           "    ret.v\n";
}

// Calls the function in local 3 with no arguments, this local 2; its result
// replaces it.
const char* kCallLocal3 =
    "    push.v local.100002\n"
    "    push.v local.100003\n"
    "    call.v 0\n"
    "    pop.v.v local.100003\n"
    "    push.v local.100003\n"
    "    ret.v\n";

struct ArgumentCase {
    const char* name;
    std::vector<std::string> scripts;
    std::string main;       // leaves its result in local 3
    int closureCalls;       // calls of local 3's function after main, collections between
    double real;            // the result, a real unless
    bool undefined;         // the result is undefined
};

// A closure's body: the argument of its outer call (arg id: levels << 8 | number).
const std::string kOuterMakesClosure = "    push.v arg.0\n    popz.v\n" + RefOf(1) + "    ret.v\n";
const std::string kReturnIt = "    ret.v\n";
const std::string kArgs78 = PushReal(8) + PushReal(7);

const ArgumentCase kArgumentCases[] = {
    {"own argument, no Arguments object", {"    push.v arg.0\n    ret.v\n"}, CallScript0(PushReal(7), 1), 0, 7, false},
    {"own argument past those passed, no Arguments object", {"    push.v arg.1\n" + kReturnIt},
     CallScript0(PushReal(7), 1), 0, 0, true},
    {"own argument past those passed, with the Arguments object",
     {"    push.v local.100000\n    popz.v\n    push.v arg.3\n" + kReturnIt}, CallScript0(PushReal(7), 1), 0, 0,
     true},
    {"arguments[1]", {PushReal(1) + "    push.v local.100000\n    push.v element.0\n    ret.v\n"},
     CallScript0(kArgs78, 2), 0, 8, false},
    {"arguments.length", {"    push.v local.100000\n    push.v member.100006\n    ret.v\n"},
     CallScript0(kArgs78, 2), 0, 2, false},
    {"own argument after a nested call with other arguments",
     {PushReal(100) + "    call.i __This__ 0\n    push.v arg.1\n    call.v 1\n    push.v arg.0\n    add.v.v 256\n    ret.v\n",
      "    push.v arg.0\n    ret.v\n"},
     CallScript0(RefOf(1) + PushReal(7), 2), 0, 107, false},
    {"own argument after a nested call threw and was caught",
     {"    push.i -1\n    conv.i.v\n    push.i @catch\n    conv.i.v\n    call.i __try_hook__ 2\n    popz.v\n" +
          PushReal(100) +
          "    call.i __This__ 0\n    push.v arg.1\n    call.v 1\n    popz.v\n"
          "    call.i __try_unhook__ 0\n    popz.v\n    b done\n"
          "catch:\n    popz.v\n    call.i __try_unhook__ 0\n    popz.v\n    call.i __finish_catch__ 0\n    popz.v\n"
          "done:\n    push.v arg.0\n    ret.v\n",
      "    push.v arg.0\n    call.i __throw__ 1\n    popz.v\n" + PushReal(0) + "    ret.v\n"},
     CallScript0(RefOf(1) + PushReal(7), 2), 0, 7, false},
    {"a closure reads its outer call's first argument", {kOuterMakesClosure, "    push.v arg.256\n    ret.v\n"},
     CallScript0(kArgs78, 2), 1, 7, false},
    {"a closure reads its outer call's second argument", {kOuterMakesClosure, "    push.v arg.257\n    ret.v\n"},
     CallScript0(kArgs78, 2), 1, 8, false},
    {"a closure reads past its outer call's arguments", {kOuterMakesClosure, "    push.v arg.258\n" + kReturnIt},
     CallScript0(kArgs78, 2), 1, 0, true},
    {"a closure's arguments are its own", {kOuterMakesClosure, "    push.v local.100000\n    push.v member.100006\n    ret.v\n"},
     CallScript0(kArgs78, 2), 1, 0, false},
    {"a closure reads its outer call's Arguments object kept in a variable",
     {"    push.v local.100000\n    pop.v.v local.100003\n" + RefOf(1) + "    ret.v\n",
      PushReal(1) + "    push.v chain.100003\n    push.v element.0\n    ret.v\n"},
     CallScript0(kArgs78, 2), 1, 8, false},
    {"a closure two scopes in reads the outermost call's argument",
     {kOuterMakesClosure, RefOf(2) + "    ret.v\n", "    push.v arg.512\n    ret.v\n"}, CallScript0(kArgs78, 2), 2, 7,
     false},
    {"a closure made by a plain script call reads that call's argument",
     {kOuterMakesClosure, "    push.v arg.256\n    ret.v\n"},
     kArgs78 + "    call.i 100000 2\n    pop.v.v local.100003\n    call.i __NewObject__ 0\n    pop.v.v local.100002\n"
               "    push.v local.100003\n    ret.v\n",
     1, 7, false},
};

}  // namespace

TEST_F(JSFunctionsTest, EveryReaderFindsTheArgumentsItNames)
{
    // Callees that read their arguments only through the argument scope get
    // no Arguments object; closures read their outer calls' arguments after
    // those calls returned (the collector runs in between), and reads past
    // the arguments passed give undefined.
    for (const ArgumentCase& c : kArgumentCases) {
        SCOPED_TRACE(c.name);
        ClearError();
        VMException_Reset();
        for (const std::string& s : c.scripts) AddJSScript(s);
        ScopedValue r;
        ASSERT_TRUE(RunJS(c.main, r.v));
        for (int i = 0; i < c.closureCalls; ++i) {
            GC_Collect();
            GC_Collect();
            RValue_Release(r.v);
            r.v = RValue_MakeUndefined();
            ASSERT_TRUE(RunJS(kCallLocal3, r.v));
        }
        if (c.undefined) {
            EXPECT_EQ(r.v.Kind(), VALUE_UNDEFINED);
        } else {
            EXPECT_EQ(r.v.Kind(), VALUE_REAL);
            if (r.v.Kind() == VALUE_REAL) EXPECT_EQ(r.v.val, c.real);
        }
        EXPECT_EQ(LastError(), "");
        // The next case starts from an empty script table and locals.
        for (int i = 0; i < 8; ++i) {
            RValue_Release(*Local(i));
            *Local(i) = RValue_MakeKind(VALUE_UNSET);
        }
        ClearJSScripts();
    }
}

namespace {

struct UsesArgumentsCase {
    const char* source;
    bool uses;
    bool locals;  // the unit reaches its locals object at all
};

const UsesArgumentsCase kUsesArguments[] = {
    {"    push.v arg.0\n    popz.v\n", false, false},
    {"    push.v arg.257\n    popz.v\n", false, true},
    {"    push.d 1\n    conv.d.v\n    pop.v.v arg.0\n", true, true},
    {"    push.v local.100000\n    popz.v\n", true, true},
    {"    push.v chain.100000\n    popz.v\n", true, true},
    {"    push.i 100000\n    conv.i.v\n    call.i __script_ref__ 1\n    popz.v\n", true, true},
    {"    push.d 1\n    conv.d.v\n    popz.v\n", false, false},
    {"    push.v local.100003\n    popz.v\n", false, true},
    {"    push.l.v local.100003\n    popz.v\n", false, true},
    {"    push.d 1\n    conv.d.v\n    pop.v.v local.100003\n", false, true},
    {"    push.v chain.100003\n    popz.v\n", false, true},
    {"    push.v self.100003\n    popz.v\n", false, false},
    {"    call.i __This__ 0\n    push.v member.100003\n    popz.v\n", false, false},
};

}  // namespace

TEST_F(JSFunctionsTest, TheVerifierTellsWhichUnitsCanReadTheirArgumentsObject)
{
    AddJSScript("    push.d 0\n    conv.d.v\n    ret.v\n");
    BindScriptTable();
    for (const UsesArgumentsCase& c : kUsesArguments) {
        VMCode code = Build(m_preamble + c.source + "    exit.i\n", "unit");
        std::string err;
        ASSERT_TRUE(VM_PrepareCode(code, Tables(), err)) << c.source << err;
        EXPECT_EQ(code.info.usesArguments, c.uses) << c.source;
        EXPECT_EQ(code.info.usesLocals, c.locals) << c.source;
    }
}

TEST_F(JSFunctionsTest, ACalleeThatReachesNoLocalsRunsWithoutALocalsObject)
{
    // Each body notes whether its call has a locals object, reads what it
    // names and returns this plus its argument; callv gives it 5 and a new
    // object with y = 1 as this. Only bodies that can reach their locals get
    // them, and every body reads what it reads either way.
    static int s_hadLocals = -1;
    Code_Function_Add("locals_probe", [](RValue&, CInstance*, CInstance*, int, RValue*) {
        s_hadLocals = g_VMCurrent && g_VMCurrent->locals ? 1 : 0;
    }, 0, true);
    int probe = -1;
    ASSERT_TRUE(Code_Function_Find("locals_probe", &probe));
    struct Case {
        const char* reads;  // leaves one value, added to this.y + arg 0
        bool locals;
    };
    static const Case kCases[] = {
        {"    push.d 0\n    conv.d.v\n", false},
        {"    push.v arg.0\n", false},
        {"    push.v local.100003\n    call.i typeof 1\n    popz.v\n    push.d 0\n    conv.d.v\n", true},
        {"    push.v chain.100003\n    call.i typeof 1\n    popz.v\n    push.d 0\n    conv.d.v\n", true},
        {"    push.v arg.256\n    call.i typeof 1\n    popz.v\n    push.d 0\n    conv.d.v\n", true},
        {"    push.d 0\n    conv.d.v\n    push.i 100000\n    conv.i.v\n    call.i __script_ref__ 1\n    popz.v\n", true},
    };
    const std::string probeCall = ".func locals_probe " + std::to_string(probe) + "\n    call.i locals_probe 0\n    popz.v\n";
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (const Case& c : kCases) {
            ClearJSScripts();
            const std::string reads = c.reads;
            AddJSScript(probeCall + reads + "    call.i __This__ 0\n    push.v member.100003\n    add.v.v 256\n" +
                        "    push.v arg.0\n    add.v.v 256\n    ret.v\n");
            NXObjectBase* o = JS_NewObjectRaw();
            JS_Put(o, RValue_MakeReal(1), "y", false);
            RValue_Release(*Local(2));
            *Local(2) = JS_MakeObjectValue(o);
            s_hadLocals = -1;
            ScopedValue r;
            ASSERT_TRUE(RunJS("    push.i 100000\n    conv.i.v\n    call.i __script_ref__ 1\n    pop.v.v local.100000\n"
                              "    push.d 5\n    conv.d.v\n"
                              "    push.v local.100002\n    push.v local.100000\n    call.v 1\n    ret.v\n",
                              r.v))
                << c.reads;
            const std::string what = std::string(c.reads) + (prepared ? " (prepared)" : "");
            EXPECT_EQ(s_hadLocals, c.locals ? 1 : 0) << what;
            ASSERT_EQ(r.v.Kind(), VALUE_REAL) << what;
            const double argumentRead = reads.find("arg.0") != std::string::npos ? 5 : 0;
            EXPECT_EQ(r.v.val, 1 + 5 + argumentRead) << what;
        }
    }
    g_VMUsePrepared = true;
    EXPECT_EQ(LastError(), "");
}

TEST_F(JSFunctionsTest, ANativeFunctionReadsUndefinedPastItsArguments)
{
    // A builtin registered with three arguments, called with one through a
    // function object, reads the other two as undefined.
    static int s_undefined = 0;
    Code_Function_Add("three_args", [](RValue&, CInstance*, CInstance*, int, RValue* args) {
        s_undefined = (args[1].Kind() == VALUE_UNDEFINED) + (args[2].Kind() == VALUE_UNDEFINED);
    }, 3, true);
    int id = -1;
    ASSERT_TRUE(Code_Function_Find("three_args", &id));
    *Local(0) = JS_MakeObjectValue(JS_MakeTableFunction(g_BuiltinFunctions[id].handler, 3));
    *Local(2) = JS_MakeObjectValue(JS_NewObjectRaw());
    ScopedValue r;
    ASSERT_TRUE(RunJS(
        "    push.d 1\n"
        "    conv.d.v\n"
        "    push.v local.100002\n"
        "    push.v local.100000\n"
        "    call.v 1\n"
        "    ret.v\n",
        r.v));
    EXPECT_EQ(s_undefined, 2);
}

namespace {

int s_padUndefined = 0;
double s_padFirst = 0;

// A builtin that counts the undefined values among its N registered arguments.
template <int N>
void PadProbe(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    s_padFirst = args[0].val;
    for (int i = 1; i < N; ++i) s_padUndefined += args[i].Kind() == VALUE_UNDEFINED;
}

}  // namespace

TEST_F(JSFunctionsTest, TheRuntimesHandlerCallPadsToTheRegisteredCount)
{
    // JS_CallHandler (what callv and the runtime's calls use for a builtin
    // of the table) gives a builtin registered with more arguments than it
    // got undefined values for the rest, within the inline buffer and past
    // it; the value given arrives as it is.
    struct PadCase {
        const char* name;
        BuiltinHandler handler;
        int registered;
    };
    const PadCase cases[] = {{"pad_three", PadProbe<3>, 3}, {"pad_twenty", PadProbe<20>, 20}};
    for (const PadCase& c : cases) {
        s_padUndefined = 0;
        s_padFirst = 0;
        Code_Function_Add(c.name, c.handler, c.registered, true);
        RValue one = RValue_MakeReal(5);
        RValue result = RValue_MakeUndefined();
        JS_CallHandler(c.handler, JS_NewObjectRaw(), &result, 1, &one);
        EXPECT_EQ(s_padFirst, 5) << c.name;
        EXPECT_EQ(s_padUndefined, c.registered - 1) << c.name;
        RValue_Release(result);
    }
}

namespace {

// f = the function of script 0 in local 0, o = a new object in local 2 with
// o.x = f; then calls pushes the arguments of o.x(...) and the call itself.
std::string WithFunctionOnObject(const std::string& calls)
{
    return std::string(kFunctionAndObject) +
           "    push.v local.100000\n"
           "    push.v local.100002\n"
           "    pop.v.v member.100002\n" +
           calls + "    ret.v\n";
}

// o.x(n, 2): n as a real, 2 the second argument.
std::string CallX(int n)
{
    return "    push.d 2\n    conv.d.v\n    push.d " + std::to_string(n) +
           "\n    conv.d.v\n    push.v local.100002\n    push.v local.100002\n    push.v member.100002\n    call.v 2\n";
}

// Script 0 as this.x(n - 1, 2) + 1 down to 0 at n = 0: a chain of n callv
// frames on one stack.
const char* kCountDown =
    "    push.v arg.0\n"
    "    push.d 0\n"
    "    conv.d.v\n"
    "    set.v.v eq\n"
    "    bf deeper\n"
    "    push.d 0\n"
    "    conv.d.v\n"
    "    ret.v\n"
    "deeper:\n"
    "    push.v arg.1\n"
    "    push.v arg.0\n"
    "    push.d 1\n"
    "    conv.d.v\n"
    "    sub.v.v 256\n"
    "    call.i __This__ 0\n"
    "    call.i __This__ 0\n"
    "    push.v member.100002\n"
    "    call.v 2\n"
    "    push.d 1\n"
    "    conv.d.v\n"
    "    add.v.v 256\n"
    "    ret.v\n";

}  // namespace

TEST_F(JSFunctionsTest, CallvOfAScriptFunctionDoesWhatTheFullCallDoes)
{
    // A callee that reads no locals and no Arguments object, with an object
    // this, is entered at once; every other callee gets what the full call
    // gives it (its Arguments object, its locals linked to its scope, a
    // stack grown for its frame). Each case runs on the prepared form and on
    // the bytecode, which makes every call the full way.
    struct Case {
        const char* what;
        const char* callee;  // script 0
        std::string main;
        double expect;
    };
    const Case kCases[] = {
        {"the arguments read in place", "    push.v arg.0\n    push.v arg.1\n    sub.v.v 256\n    ret.v\n",
         WithFunctionOnObject(CallX(7)), 5},
        {"this written in the callee",
         "    push.v arg.0\n    call.i __This__ 0\n    pop.v.v member.100003\n    push.d 0\n    conv.d.v\n    ret.v\n",
         WithFunctionOnObject(CallX(7) + "    popz.v\n    push.v local.100002\n    push.v member.100003\n"), 7},
        {"the Arguments object's length", "    push.v local.100000\n    push.v member.100006\n    ret.v\n",
         WithFunctionOnObject(CallX(7)), 2},
        {"an argument written, then read",
         "    push.d 9\n    conv.d.v\n    pop.v.v arg.0\n    push.v arg.0\n    push.v arg.1\n    add.v.v 256\n    ret.v\n",
         WithFunctionOnObject(CallX(7)), 11},
        {"a local of the callee", "    push.v arg.0\n    pop.v.v local.100003\n    push.v local.100003\n    ret.v\n",
         WithFunctionOnObject(CallX(7)), 7},
        {"the callee's scope read through the chain", "    push.v chain.100004\n    ret.v\n",
         "    push.d 6\n    conv.d.v\n    pop.v.v local.100004\n" + WithFunctionOnObject(CallX(7)), 6},
        {"1,000 frames deep", kCountDown, WithFunctionOnObject(CallX(1000)), 1000},
        {"20,000 frames deep (the stack grows)", kCountDown, WithFunctionOnObject(CallX(20000)), 20000},
    };
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (const Case& c : kCases) {
            const std::string what = std::string(c.what) + (prepared ? " (prepared)" : " (bytecode)");
            ClearJSScripts();
            AddJSScript(c.callee);
            const uint32_t growths = g_VMStackGrowths;
            ScopedValue r;
            ASSERT_TRUE(RunJS(c.main, r.v)) << what;
            ASSERT_EQ(r.v.Kind(), VALUE_REAL) << what;
            EXPECT_EQ(r.v.val, c.expect) << what;
            if (c.expect == 20000) EXPECT_GT(g_VMStackGrowths, growths) << what;
            EXPECT_EQ(LastError(), "") << what;
        }
    }
    g_VMUsePrepared = true;
}

namespace {

// The method a getter of "x" gives (see the method-call cases).
RValue s_gotMethod = RValue_MakeUndefined();

}  // namespace

TEST_F(JSFunctionsTest, AMethodCallOnALocalDoesWhatItsFourInstructionsDo)
{
    // o.x(4) with o in local 2: pushed as this, pushed again, its member x
    // read, callv. On the prepared form the four run as one instruction
    // while the local holds an object; the bytecode runs them one by one.
    // Script 0 returns this.y + its argument; o.y is 3 where o is an object.
    struct Case {
        const char* what;
        void (*setup)(NXObjectBase* f, RValue* local);  // f: the function of script 0
        double expect;                                  // NaN: an error is thrown
        const char* thrown = "TypeError: Invalid callv target #2";
    };
    static const Case kCases[] = {
        {"a script function of the object",
         [](NXObjectBase* f, RValue* local) {
             NXObjectBase* o = JS_NewObjectRaw();
             JS_Put(o, JS_MakeObjectValue(f), "x", false);
             JS_Put(o, RValue_MakeReal(3), "y", false);
             *local = JS_MakeObjectValue(o);
         },
         7},
        {"a script function of its prototype",
         [](NXObjectBase* f, RValue* local) {
             NXObjectBase* p = JS_NewObjectRaw();
             JS_Put(p, JS_MakeObjectValue(f), "x", false);
             NXObjectBase* o = JS_NewObjectRaw();
             JS_SetOwnObject(o, kJSPrototypeName, p, 0);
             JS_Put(o, RValue_MakeReal(3), "y", false);
             *local = JS_MakeObjectValue(o);
         },
         7},
        {"a script function a getter gives",
         [](NXObjectBase* f, RValue* local) {
             s_gotMethod = JS_MakeObjectValue(f);
             NXObjectBase* o = JS_NewObjectRaw();
             JS_SetOwnValue(o, JS_MakeName("x"),
                            JS_MakeObjectValue(JS_MakeNativeAccessorPair(
                                [](RValue& result, CInstance*, CInstance*, int, RValue*) {
                                    RValue_Release(result);
                                    result = s_gotMethod;
                                },
                                nullptr)),
                            kJSEnumerable | kJSConfigurable);
             JS_Put(o, RValue_MakeReal(3), "y", false);
             *local = JS_MakeObjectValue(o);
         },
         7},
        {"a native method",
         [](NXObjectBase*, RValue* local) {
             NXObjectBase* o = JS_NewObjectRaw();
             NXObjectBase* m = JS_MakeNativeFunction(
                 [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
                     RValue_Release(result);
                     result = RValue_MakeReal(argc > 0 ? args[0].val * 10 : -1);
                 },
                 1, false);
             JS_Put(o, JS_MakeObjectValue(m), "x", false);
             *local = JS_MakeObjectValue(o);
         },
         40},
        {"a member that is no function",
         [](NXObjectBase*, RValue* local) {
             NXObjectBase* o = JS_NewObjectRaw();
             JS_Put(o, RValue_MakeReal(3), "x", false);
             *local = JS_MakeObjectValue(o);
         },
         NAN},
        {"no such member", [](NXObjectBase*, RValue* local) { *local = JS_MakeObjectValue(JS_NewObjectRaw()); }, NAN},
        {"a number in the local", [](NXObjectBase*, RValue* local) { *local = RValue_MakeReal(5); }, NAN},
        {"a string in the local", [](NXObjectBase*, RValue* local) { *local = Str("text"); }, NAN},
        {"undefined in the local", [](NXObjectBase*, RValue* local) { *local = RValue_MakeUndefined(); }, NAN,
         "TypeError: Variable <unknown_object>.x(100002, -2147483648) cannot be resolved."},
    };
    const std::string call = "    push.d 4\n    conv.d.v\n    push.v local.100002\n    push.v local.100002\n"
                             "    push.v member.100002\n    call.v 1\n    ret.v\n";
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (const Case& c : kCases) {
            const std::string what = std::string(c.what) + (prepared ? " (prepared)" : " (bytecode)");
            NXObjectBase* const fn = OnlyScriptFunction("    call.i __This__ 0\n    push.v member.100003\n    push.v arg.0\n    add.v.v 256\n    ret.v\n");
            ASSERT_TRUE(fn) << what;
            RValue_Release(*Local(2));
            c.setup(fn, Local(2));
            ScopedValue r;
            ASSERT_TRUE(RunJS(call, r.v)) << what;
            if (std::isnan(c.expect)) {
                EXPECT_EQ(ThrownText(), c.thrown) << what;
                VMException_Reset();
                Error_ResetForRestart();
            } else {
                ASSERT_EQ(r.v.Kind(), VALUE_REAL) << what;
                EXPECT_EQ(r.v.val, c.expect) << what;
                EXPECT_EQ(LastError(), "") << what;
            }
            s_gotMethod = RValue_MakeUndefined();
        }
    }
    g_VMUsePrepared = true;
}

TEST_F(JSFunctionsTest, AMethodCallOnALocalGoesOnAfterItsCall)
{
    // o.x(4) + 1 with o in local 2, x on o's prototype: the caller goes on
    // after the call, whichever way the call entered its callee (at once for
    // a callee that reads no locals and no Arguments object, else the full
    // way, or a native method), with what the callee left.
    struct Case {
        const char* what;
        const char* callee;  // script 0; this.y is 3
        bool native;         // x a native method (argument times 10) instead
        double expect;
    };
    static const Case kCases[] = {
        {"this and the argument read in place",
         "    call.i __This__ 0\n    push.v member.100003\n    push.v arg.0\n    add.v.v 256\n    ret.v\n", false, 8},
        {"a local of the callee",
         "    push.v arg.0\n    pop.v.v local.100003\n    push.v local.100003\n    call.i __This__ 0\n"
         "    push.v member.100003\n    add.v.v 256\n    ret.v\n",
         false, 8},
        {"the Arguments object's length", "    push.v local.100000\n    push.v member.100006\n    ret.v\n", false, 2},
        {"the callee ends without a value", "    push.v arg.0\n    popz.v\n    exit.i\n", false, 1},
        {"a native method", "    push.d 0\n    conv.d.v\n    ret.v\n", true, 41},
    };
    const std::string call = "    push.d 4\n    conv.d.v\n    push.v local.100002\n    push.v local.100002\n"
                             "    push.v member.100002\n    call.v 1\n    push.d 1\n    conv.d.v\n    add.v.v 256\n"
                             "    ret.v\n";
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (const Case& c : kCases) {
            const std::string what = std::string(c.what) + (prepared ? " (prepared)" : " (bytecode)");
            NXObjectBase* const fn = OnlyScriptFunction(c.callee);
            ASSERT_TRUE(fn) << what;
            NXObjectBase* method = fn;
            if (c.native)
                method = JS_MakeNativeFunction(
                    [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
                        RValue_Release(result);
                        result = RValue_MakeReal(argc > 0 ? args[0].val * 10 : -1);
                    },
                    1, false);
            NXObjectBase* p = JS_NewObjectRaw();
            JS_Put(p, JS_MakeObjectValue(method), "x", false);
            NXObjectBase* o = JS_NewObjectRaw();
            JS_SetOwnObject(o, kJSPrototypeName, p, 0);
            JS_Put(o, RValue_MakeReal(3), "y", false);
            RValue_Release(*Local(2));
            *Local(2) = JS_MakeObjectValue(o);
            // Twice: the second call's method read answered from the first's.
            for (int round = 0; round < 2; ++round) {
                ScopedValue r;
                ASSERT_TRUE(RunJS(call, r.v)) << what;
                ASSERT_EQ(r.v.Kind(), VALUE_REAL) << what;
                EXPECT_EQ(r.v.val, c.expect) << what << " round " << round;
                EXPECT_EQ(LastError(), "") << what;
            }
        }
    }
    g_VMUsePrepared = true;
}

TEST_F(JSFunctionsTest, AMethodReadsAndWritesTheMembersOfItsThis)
{
    // o.x(4) with o in local 2: o.y = 3 its own, o.n = 5 on its prototype,
    // o.message an accessor (getter 42, setter kept); the method reads and
    // writes members of this right after taking it (call.i of "@@This@@",
    // then push.v or pop.v.v of a member), each call made twice (the second
    // answered from what the first remembered).
    struct Case {
        const char* what;
        const char* method;  // script 0
        bool readOnlyY;      // o.y not writable
        double expect;       // NaN: this itself is the result
        double setterGot;    // NaN: the setter was not called
    };
    const double kThis = std::nan("");
    static const Case kCases[] = {
        {"this.y read", "    call.i __This__ 0\n    push.v member.100003\n    ret.v\n", false, 3, kThis},
        {"this.n read from the prototype", "    call.i __This__ 0\n    push.v member.100007\n    ret.v\n", false, 5, kThis},
        {"this.message read through its getter", "    call.i __This__ 0\n    push.v member.100004\n    ret.v\n", false, 42,
         kThis},
        {"this returned", "    call.i __This__ 0\n    ret.v\n", false, kThis, kThis},
        {"this.y stored, then read",
         "    push.v arg.0\n    call.i __This__ 0\n    pop.v.v member.100003\n    call.i __This__ 0\n"
         "    push.v member.100003\n    ret.v\n",
         false, 4, kThis},
        {"this.y stored while read-only",
         "    push.v arg.0\n    call.i __This__ 0\n    pop.v.v member.100003\n    call.i __This__ 0\n"
         "    push.v member.100003\n    ret.v\n",
         true, 3, kThis},
        {"this stored into this.y, then read",
         "    call.i __This__ 0\n    call.i __This__ 0\n    pop.v.v member.100003\n    call.i __This__ 0\n"
         "    push.v member.100003\n    ret.v\n",
         false, kThis, kThis},
        {"this.message stored through its setter",
         "    push.v arg.0\n    call.i __This__ 0\n    pop.v.v member.100004\n    push.d 0\n    conv.d.v\n    ret.v\n",
         false, 0, 4},
    };
    const std::string call = "    push.d 4\n    conv.d.v\n    push.v local.100002\n    push.v local.100002\n"
                             "    push.v member.100002\n    call.v 1\n    ret.v\n";
    for (bool prepared : {true, false}) {
        g_VMUsePrepared = prepared;
        for (const Case& c : kCases) {
            const std::string what = std::string(c.what) + (prepared ? " (prepared)" : " (bytecode)");
            NXObjectBase* const fn = OnlyScriptFunction(c.method);
            ASSERT_TRUE(fn) << what;
            NXObjectBase* p = JS_NewObjectRaw();
            JS_Put(p, JS_MakeObjectValue(fn), "x", false);
            JS_Put(p, RValue_MakeReal(5), "n", false);
            NXObjectBase* o = JS_NewObjectRaw();
            JS_SetOwnObject(o, kJSPrototypeName, p, 0);
            JS_Put(o, RValue_MakeReal(3), "y", false);
            if (c.readOnlyY) o->slots[kIdY - kVariableIdBase].flags = kJSEnumerable | kJSConfigurable;
            JS_SetOwnValue(o, JS_MakeName("message"), JS_MakeObjectValue(TestAccessorPair()),
                           kJSEnumerable | kJSConfigurable);
            RValue_Release(*Local(2));
            *Local(2) = JS_MakeObjectValue(o);
            for (int round = 0; round < 2; ++round) {
                g_TestSetterGot = std::nan("");
                JS_Put(o, RValue_MakeReal(3), "y", false);
                ScopedValue r;
                ASSERT_TRUE(RunJS(call, r.v)) << what;
                if (std::isnan(c.expect)) {
                    ASSERT_TRUE(JS_IsObject(r.v)) << what << " round " << round;
                    EXPECT_EQ(r.v.pObj, o) << what << " round " << round;
                } else {
                    ASSERT_EQ(r.v.Kind(), VALUE_REAL) << what << " round " << round;
                    EXPECT_EQ(r.v.val, c.expect) << what << " round " << round;
                }
                if (std::isnan(c.setterGot)) EXPECT_TRUE(std::isnan(g_TestSetterGot)) << what << " round " << round;
                else EXPECT_EQ(g_TestSetterGot, c.setterGot) << what << " round " << round;
                EXPECT_EQ(LastError(), "") << what;
            }
        }
    }
    g_VMUsePrepared = true;
}
