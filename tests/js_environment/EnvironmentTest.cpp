// The standard environment that JS_Init builds on the global object: the
// properties of its own steps (tests/data/js_environment/environment.txt),
// the "tq" object over the builtin tables, the order of the twelve steps'
// objects, the support builtins' registration, the accessors of instances,
// and a second load that leaves no more objects than the first.
#include "JSRuntimeFixture.h"

#include "core/Code_Constant.h"
#include "core/Code_Function.h"
#include "core/GC.h"
#include "core/NXObjectBase.h"
#include "core/Variable.h"
#include "js/JS_Array.h"
#include "js/JS_GlobalNames.h"
#include "js/JS_Init.h"
#include "js/JS_ObjectFunction.h"
#include "js/JS_StdLib.h"
#include "runtime/Instance.h"
#include "runtime/Variable_Instance.h"

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

void ProbeTwo(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(2); }
void ProbeAny(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(-1); }
void ProbeFirst(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(1); }

double s_score = 0;
bool GetScore(NXObjectBase*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(s_score);
    return true;
}
bool SetScore(NXObjectBase*, int32_t, const RValue* v)
{
    s_score = v->val;
    return true;
}
bool GetFps(NXObjectBase*, int32_t, RValue* out)
{
    *out = RValue_MakeReal(60);
    return true;
}

class EnvironmentTest : public JSRuntimeTest {
protected:
    void SetUp() override
    {
        JSRuntimeTest::SetUp();
        GC_AddRootProvider(JS_MarkEnvironmentRoots);
        Code_Function_Free();
        Code_Function_Add("env_probe_two", ProbeTwo, 2, false);
        Code_Function_Add("env_probe_any", ProbeAny, -1, false);
        Code_Function_Add("env_probe_two", ProbeFirst, 5, false);  // a second of the name
        InitJSFunctions();
        Code_Constant_AddReal("c_env_red", 255);
        Code_Constant_AddReal("global", -5);
        Code_Constant_AddReal("c_env_twice", 1);
        Code_Constant_AddReal("c_env_twice", 2);
        Variable_BuiltIn_RegisterInstance();
        Variable_BuiltIn_Add("score", GetScore, SetScore);
        Variable_BuiltIn_Add("fps", GetFps, nullptr);
        g_GlobalObject = new NXObjectBase(Code_Variable_InstanceCount(), 0xFFFFFFu);
        JS_Init();
    }
    void TearDown() override
    {
        JS_ResetEnvironment();
        GC_RemoveRootProvider(JS_MarkEnvironmentRoots);
        Variable_BuiltIn_Free();
        Code_Constant_Free();
        Code_Function_Free();
        JSRuntimeTest::TearDown();
    }

    static NXObjectBase* Global() { return g_GlobalObject; }
    // An own property's value (unset when absent), no reference taken.
    static RValue Own(NXObjectBase* o, const char* name)
    {
        RValue v;
        JS_GetOwnProperty(o, &v, name);
        return v;
    }
    static NXObjectBase* OwnObject(NXObjectBase* o, const char* name)
    {
        RValue v = Own(o, name);
        return JS_IsObject(v) ? v.pObj : nullptr;
    }
    // "global", "X" (global.X) or "X.prototype" (slot 0 of global.X).
    static NXObjectBase* Resolve(const std::string& path)
    {
        if (path == "global") return Global();
        size_t dot = path.find('.');
        NXObjectBase* ctor = OwnObject(Global(), path.substr(0, dot).c_str());
        if (dot == std::string::npos || !ctor) return ctor;
        return ctor->slotCount > 0 && JS_IsObject(ctor->slots[0]) ? ctor->slots[0].pObj : nullptr;
    }
    static double Length(NXObjectBase* f)
    {
        RValue v = Own(f, "length");
        return v.Kind() == VALUE_REAL ? v.val : -999;
    }
};

TEST_F(EnvironmentTest, EveryPropertyOfTheOwnStepsHasItsFlagsAndLength)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/js_environment/environment.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string path, name, length;
        uint32_t flags = 99;
        fields >> path >> name >> flags >> length;
        SCOPED_TRACE(line);
        NXObjectBase* o = Resolve(path);
        ASSERT_NE(o, nullptr);
        RValue v;
        if (name == "prototype") v = o->slots[0];
        else v = Own(o, name.c_str());
        ASSERT_FALSE(JS_IsUnset(v));
        EXPECT_EQ(v.flags & kJSAttributeMask, flags);
        if (length != "-") {
            ASSERT_TRUE(JS_IsObject(v));
            EXPECT_EQ(Length(v.pObj), std::stod(length));
            EXPECT_TRUE(JS_IsCallable(v));
        }
        ++rows;
    }
    EXPECT_EQ(rows, 45);
}

TEST_F(EnvironmentTest, InternalsAndChainsOfTheRoots)
{
    NXObjectBase* fp = g_JSFunctionPrototype;
    NXObjectBase* op = g_JSObjectPrototype;
    ASSERT_TRUE(fp && op);
    EXPECT_STREQ(JS_ClassOf(fp), "[[Function]]");
    EXPECT_EQ(JS_PrototypeOf(fp), op);
    EXPECT_EQ(JS_PrototypeOf(op), nullptr);
    EXPECT_EQ(Own(op, "[[Prototype]]").flags & kJSAttributeMask, 6u);
    EXPECT_STREQ(JS_ClassOf(op), "Object");
    EXPECT_EQ(Resolve("Function.prototype"), fp);
    EXPECT_EQ(Resolve("Object.prototype"), op);
    EXPECT_EQ(OwnObject(fp, "constructor"), Resolve("Function"));
    EXPECT_EQ(OwnObject(op, "constructor"), Resolve("Object"));
    // The global object and "tq" are ordinary objects of this load's chain.
    for (NXObjectBase* o : {Global(), g_JSBuiltinObject}) {
        EXPECT_EQ(JS_PrototypeOf(o), op);
        EXPECT_STREQ(JS_ClassOf(o), "Object");
        EXPECT_TRUE(o->IsExtensible());
    }
    // NaN by its bit pattern, Infinity, undefined.
    RValue nan = Own(Global(), "NaN");
    uint64_t bits;
    std::memcpy(&bits, &nan.val, 8);
    EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(Own(Global(), "Infinity").val, std::numeric_limits<double>::infinity());
    EXPECT_EQ(Own(Global(), "undefined").Kind(), VALUE_UNDEFINED);
    // Each standard object's chain ends in Object.prototype: the prototypes
    // of every step and every native function.
    for (const char* name : {"Function", "Object", "Array", "String", "Boolean", "Number", "Date", "RegExp", "Error",
                             "TypeError", "RangeError"}) {
        SCOPED_TRACE(name);
        NXObjectBase* p = Resolve(std::string(name) + ".prototype");
        ASSERT_NE(p, nullptr);
        NXObjectBase* last = p;
        for (int i = 0; i < 8 && JS_PrototypeOf(last); ++i) last = JS_PrototypeOf(last);
        EXPECT_EQ(last, op);
    }
    // The global object reaches Object.prototype's methods; the four URI
    // functions throw.
    RValue has = RValue_MakeKind(VALUE_UNSET);
    JS_GetProperty(Global(), &has, "hasOwnProperty");
    EXPECT_TRUE(JS_IsCallable(has));
    RValue r = RValue_MakeUndefined();
    RValue arg = Str("tq");
    JS_Call(Global(), &r, has.pObj, 1, &arg);
    EXPECT_TRUE(JS_ToBoolean(r));
    RValue_Release(arg);
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"}) {
        RValue u = RValue_MakeUndefined();
        JS_Call(Global(), &u, OwnObject(Global(), name), 0, nullptr);
        EXPECT_EQ(Thrown(), "ReferenceError: unimplemented function") << name;
    }
    EXPECT_NE(OwnObject(Global(), "decodeURI"), OwnObject(Global(), "encodeURI"));
}

// The joins of the later steps: each standard object sits on the global
// object under its name, as its own step makes it.
TEST_F(EnvironmentTest, EveryStepsObjectIsOnTheGlobalObject)
{
    const char* const kNames[] = {"Function", "Object",     "Array",      "String",         "Math",
                                  "Boolean",  "Error",      "EvalError",  "RangeError",     "ReferenceError",
                                  "SyntaxError", "TypeError", "URIError", "Number",         "Date",
                                  "RegExp",   "JSON",       "parseInt",   "parseFloat",     "isNaN",
                                  "isFinite"};
    for (const char* name : kNames) EXPECT_NE(OwnObject(Global(), name), nullptr) << name;
    EXPECT_STREQ(JS_ClassOf(OwnObject(Global(), "Math")), "Math");
    NXObjectBase* const kPrototypes[] = {g_JSArrayPrototype,  g_JSStringPrototype, g_JSNumberPrototype,
                                         g_JSBooleanPrototype, g_JSDatePrototype,  g_JSRegExpPrototype,
                                         g_JSErrorPrototype,   g_JSTypeErrorPrototype};
    for (NXObjectBase* p : kPrototypes) EXPECT_NE(p, nullptr);
    EXPECT_EQ(Resolve("Array.prototype"), g_JSArrayPrototype);
    EXPECT_EQ(Resolve("String.prototype"), g_JSStringPrototype);
    EXPECT_EQ(Resolve("Date.prototype"), g_JSDatePrototype);
    // Math.max through a call of its function object.
    NXObjectBase* max = OwnObject(OwnObject(Global(), "Math"), "max");
    ASSERT_NE(max, nullptr);
    RValue args[] = {RValue_MakeReal(3), RValue_MakeReal(11), RValue_MakeReal(7)};
    RValue r = RValue_MakeUndefined();
    JS_Call(OwnObject(Global(), "Math"), &r, max, 3, args);
    EXPECT_EQ(r.val, 11);
}

TEST_F(EnvironmentTest, TheBuiltinObjectHoldsFunctionsConstantsAndGlobalVariables)
{
    NXObjectBase* tq = OwnObject(Global(), "tq");
    ASSERT_EQ(tq, g_JSBuiltinObject);
    EXPECT_EQ(OwnObject(Global(), "global"), Global());
    EXPECT_EQ(Own(Global(), "global").flags & kJSAttributeMask, 1u);
    EXPECT_EQ(tq->link, nullptr);
    EXPECT_EQ(g_GlobalScope, Global());
    EXPECT_EQ(g_GlobalScope->link, tq);

    // Pass 1: a function per builtin, its registered count as "length"; the
    // first of a name is kept.
    for (int i = 0; i < g_BuiltinFunctionCount; ++i) {
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[i];
        RValue v = Own(tq, e.name);
        ASSERT_TRUE(JS_IsObject(v)) << e.name;
        EXPECT_EQ(v.flags & kJSAttributeMask, 1u) << e.name;
        EXPECT_STREQ(JS_ClassOf(v.pObj), "Function");
        EXPECT_EQ(JS_PrototypeOf(v.pObj), g_JSFunctionPrototype);
        EXPECT_EQ(JS_FindOwnNode(v.pObj, kJSConstructName), nullptr) << e.name;
    }
    EXPECT_EQ(Length(OwnObject(tq, "env_probe_two")), 2);
    EXPECT_EQ(Length(OwnObject(tq, "env_probe_any")), -1);
    EXPECT_EQ(Length(OwnObject(tq, "@@instanceof@@")), 2);
    RValue r = RValue_MakeUndefined();
    JS_Call(tq, &r, OwnObject(tq, "env_probe_two"), 0, nullptr);
    EXPECT_EQ(r.val, 2);  // the first registration

    // Pass 2: every constant but "global", the newest of a name.
    EXPECT_EQ(Own(tq, "c_env_red").val, 255);
    EXPECT_EQ(Own(tq, "c_env_red").flags & kJSAttributeMask, 1u);
    EXPECT_EQ(Own(tq, "c_env_twice").val, 2);
    EXPECT_TRUE(JS_IsUnset(Own(tq, "global")));

    // Pass 3: accessor pairs for the global builtin variables only.
    RValue score = Own(tq, "score");
    ASSERT_TRUE(JS_IsAccessorPair(score));
    EXPECT_EQ(score.flags & kJSAttributeMask, 1u);
    s_score = 7;
    RValue got = RValue_MakeKind(VALUE_UNSET);
    EXPECT_EQ(JS_Get(tq, &got, "score"), 0);
    EXPECT_EQ(got.val, 7);
    EXPECT_EQ(JS_Put(tq, RValue_MakeReal(12), "score", false), 0);
    EXPECT_EQ(s_score, 12);
    RValue fps = Own(tq, "fps");
    ASSERT_TRUE(JS_IsAccessorPair(fps));
    EXPECT_TRUE(JS_IsUnset(fps.pObj->slots[1]));  // no setter: its half unset
    EXPECT_TRUE(JS_IsUnset(Own(tq, "x")));         // an instance variable
    int pairs = 0;
    for (int i = 0; i < g_BuiltinVariableCount; ++i) {
        const char* name = g_BuiltinVariables[i].name;
        EXPECT_EQ(JS_IsAccessorPair(Own(tq, name)), JS_IsGlobalBuiltinName(name)) << name;
        pairs += JS_IsGlobalBuiltinName(name) ? 1 : 0;
    }
    EXPECT_GE(pairs, 2);  // score and fps, and the instance table's global rows
    EXPECT_EQ(JS_InstanceAccessorCount(), g_BuiltinVariableCount - pairs);
}

TEST_F(EnvironmentTest, TheGlobalNameTable)
{
    EXPECT_EQ(kJSGlobalBuiltinNameCount, 127);
    for (int i = 0; i < kJSGlobalBuiltinNameCount; ++i) EXPECT_TRUE(JS_IsGlobalBuiltinName(kJSGlobalBuiltinNames[i]));
    for (const char* name : {"room", "score", "argument15", "torvane_version", "working_directory", "undefined",
                             "mouse_x", "view_yview", "application_surface"})
        EXPECT_TRUE(JS_IsGlobalBuiltinName(name)) << name;
    for (const char* name : {"x", "y", "sprite_index", "alarm", "depth", "argument16", "Room", "room ", "", "id"})
        EXPECT_FALSE(JS_IsGlobalBuiltinName(name)) << name;
    EXPECT_FALSE(JS_IsGlobalBuiltinName(nullptr));
}

TEST_F(EnvironmentTest, SupportBuiltinsAreRegisteredInTableOrder)
{
    struct Row {
        const char* name;
        int count;
    };
    static const Row kRows[] = {
        {"$ERROR", 1},          {"ERROR", 1},           {"testFailed", 1},        {"@@typeof@@", 1},
        {"@@new@@", 1},         {"@@delete@@", 1},      {"@@try_hook@@", 2},      {"@@try_unhook@@", 0},
        {"@@throw@@", 1},       {"@@finish_catch@@", 0}, {"@@finish_finally@@", 0}, {"@@script_ref@@", 0},
        {"@@instanceof@@", 2},  {"@@This@@", 0},        {"@@GlobalScope@@", 0},   {"@@NewArray@@", 0},
        {"@@NewObject@@", 0},   {"@@NewProperty@@", 0}, {"@@ForInIterator@@", 0}, {"@@ForInIteratorGetNext@@", 0},
        {"@@ForInIteratorDelete@@", 0},
    };
    // The fixture registered three probes first.
    ASSERT_EQ(g_BuiltinFunctionCount, 3 + 21);
    for (int i = 0; i < 21; ++i) {
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[3 + i];
        EXPECT_STREQ(e.name, kRows[i].name);
        EXPECT_EQ(e.argumentCount, kRows[i].count) << e.name;
        EXPECT_EQ(e.flag, 1) << e.name;
        EXPECT_NE(e.handler, nullptr) << e.name;
    }
    EXPECT_EQ(g_BuiltinFunctions[3 + 4].handler, F_JS_New);
    EXPECT_EQ(g_BuiltinFunctions[3 + 12].handler, F_JS_InstanceOf);
    EXPECT_EQ(g_BuiltinFunctions[3 + 0].handler, g_BuiltinFunctions[3 + 2].handler);
}

// Every new instance gets each instance builtin variable as an accessor
// property (one pair per variable, shared); reads and writes reach the field.
TEST_F(EnvironmentTest, InstancesReadAndWriteTheirVariablesThroughAccessors)
{
    g_InstanceObjectHost.created = JS_GiveInstanceAccessors;
    CInstance* a = new CInstance(10.0f, 20.0f, 100001, 0, false);
    CInstance* b = new CInstance(1.0f, 2.0f, 100002, 0, false);
    NXObjectBase* oa = JS_ThisObject(a);
    NXObjectBase* ob = JS_ThisObject(b);
    // Instances have no internal routines: their properties are list nodes
    // that core's variable access reads, calling an accessor's halves with
    // the instance as this (the hooks the wiring connects).
    VariableNode* na = JS_FindOwnNode(oa, "x");
    VariableNode* nb = JS_FindOwnNode(ob, "x");
    ASSERT_TRUE(na && nb);
    ASSERT_TRUE(JS_IsAccessorPair(na->value));
    EXPECT_EQ(na->value.pObj, nb->value.pObj);
    EXPECT_EQ(JS_FindOwnNode(oa, "score"), nullptr);  // a global one: on "tq" only
    RValue v = RValue_MakeUndefined();
    EXPECT_TRUE(JS_AccessorGetHook(oa, &v, &na->value));
    EXPECT_EQ(v.val, 10);
    RValue put = RValue_MakeReal(33);
    EXPECT_TRUE(JS_AccessorSetHook(ob, &put, &nb->value));
    EXPECT_EQ(b->x, 33.0f);
    EXPECT_EQ(a->x, 10.0f);
    VariableNode* ny = JS_FindOwnNode(ob, "y");
    ASSERT_TRUE(ny && JS_IsAccessorPair(ny->value));
    EXPECT_TRUE(JS_AccessorGetHook(ob, &v, &ny->value));
    EXPECT_EQ(v.val, 2);
    int count = 0;
    for (int i = 0; i < g_BuiltinVariableCount; ++i) {
        const char* name = g_BuiltinVariables[i].name;
        VariableNode* n = JS_FindOwnNode(oa, name);
        EXPECT_EQ(n != nullptr, !JS_IsGlobalBuiltinName(name)) << name;
        count += n ? 1 : 0;
    }
    EXPECT_EQ(count, JS_InstanceAccessorCount());
    // Outside object mode instances get nothing.
    g_ObjectMode = false;
    CInstance* c = new CInstance(0.0f, 0.0f, 100003, 0, false);
    EXPECT_EQ(JS_FindOwnNode(JS_ThisObject(c), "x"), nullptr);
    g_ObjectMode = true;
    delete a;
    delete b;
    delete c;
}

// A second load builds the environment again; once the collector has run,
// the objects of the first are gone and the registry holds as many as after
// the first load.
TEST_F(EnvironmentTest, ASecondLoadLeavesNoMoreObjectsThanTheFirst)
{
    GC_Collect();
    const int first = g_ObjectRegistry.count;
    NXObjectBase* oldObjectPrototype = g_JSObjectPrototype;
    JS_Init();
    EXPECT_NE(g_JSObjectPrototype, oldObjectPrototype);
    EXPECT_EQ(JS_PrototypeOf(Global()), g_JSObjectPrototype);
    EXPECT_GT(g_ObjectRegistry.count, first);
    GC_Collect();
    EXPECT_EQ(g_ObjectRegistry.count, first);
    // The new environment works after the collection.
    NXObjectBase* keys = OwnObject(OwnObject(Global(), "Object"), "keys");
    ASSERT_NE(keys, nullptr);
    RValue r = RValue_MakeUndefined();
    RValue arg = JS_MakeObjectValue(g_JSBuiltinObject);
    JS_Call(Global(), &r, keys, 1, &arg);
    ASSERT_TRUE(JS_IsObject(r));
    EXPECT_TRUE(JS_IsArrayObject(r.pObj));
}

// game_restart in object mode builds the environment and the resource
// object again; a collection brings the registry back to the count after
// the first build. Outside object mode it builds nothing.
TEST_F(EnvironmentTest, GameRestartBuildsAgainAndACollectionLeavesTheFirstCount)
{
    JS_ObjectRuntimeResources();
    GC_Collect();
    const int first = g_ObjectRegistry.count;
    NXObjectBase* oldMath = OwnObject(Global(), "Math");
    JS_RestartEnvironment();
    EXPECT_NE(OwnObject(Global(), "Math"), oldMath);
    EXPECT_GT(g_ObjectRegistry.count, first);
    GC_Collect();
    EXPECT_EQ(g_ObjectRegistry.count, first);
    g_ObjectMode = false;
    NXObjectBase* math = OwnObject(Global(), "Math");
    JS_RestartEnvironment();
    EXPECT_EQ(OwnObject(Global(), "Math"), math);
    EXPECT_EQ(g_ObjectRegistry.count, first);
    g_ObjectMode = true;
}

// The reset of a run: object mode off, the set-up's globals forgotten.
TEST_F(EnvironmentTest, TheResetForgetsTheEnvironment)
{
    JS_ResetEnvironment();
    EXPECT_FALSE(g_ObjectMode);
    EXPECT_EQ(g_JSObjectPrototype, nullptr);
    EXPECT_EQ(g_JSFunctionPrototype, nullptr);
    EXPECT_EQ(g_JSBuiltinObject, nullptr);
    EXPECT_EQ(g_GlobalScope, nullptr);
    EXPECT_EQ(JS_InstanceAccessorCount(), 0);
    g_ObjectMode = true;
}

} // namespace
