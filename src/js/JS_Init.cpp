/*
 * Builds the environment object-mode code runs in: the global object, the "tq" object behind it
 * with builtin functions, constants and game-wide variables, the standard constructors, and the
 * accessor pairs instances share. InitJSFunctions registers the support builtins;
 * JS_ObjectRuntimeStart then turns object mode on and runs JS_Init, which JS_RestartEnvironment
 * repeats from nothing. JS_GiveInstanceAccessors hands the shared pairs to an instance, so it
 * needs a finished JS_Init. JS_ResetEnvironment undoes the links and forgets the objects. The
 * handlers of "new" and "instanceof" are here too.
 */
#include "js/JS_Init.h"

#include "core/Code_Constant.h"
#include "core/Code_Function.h"
#include "core/NXObjectBase.h"
#include "core/StartTrace.h"
#include "core/Variable.h"
#include "core/VariableList.h"
#include "core/VMException.h"
#include "js/JS_Array.h"
#include "js/JS_Convert.h"
#include "js/JS_Date_Object.h"
#include "js/JS_Error.h"
#include "js/JS_Error_Object.h"
#include "js/JS_ForIn.h"
#include "js/JS_Function.h"
#include "js/JS_GlobalNames.h"
#include "js/JS_Json.h"
#include "js/JS_Number_Object.h"
#include "js/JS_Object.h"
#include "js/JS_ObjectFunction.h"
#include "js/JS_StdLib.h"
#include "js/JS_String_Object.h"

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

// Each handler starts as JS_Unimplemented, so the registration never meets a null one.
// Replacements must be in place before InitJSFunctions runs, because it copies the pointers into
// the function table.
JSSupportHandlers g_JSSupportHandlers = {
    JS_Unimplemented, JS_Unimplemented, JS_Unimplemented, JS_Unimplemented, JS_Unimplemented,
    JS_Unimplemented, JS_Unimplemented, JS_Unimplemented, JS_Unimplemented,
};

namespace {

// Not enumerable, so a for-in loop over the global object does not list its methods.
constexpr uint32_t kMethodFlags = kJSConfigurable | kJSWritable;

// The instance builtin variables' accessor pairs, shared by every instance
// of the load (their halves act on the this they are called with).
struct SharedAccessor {
    // Its text points into SharedNames, so those strings must stay unmoved for as long as the pair
    // is listed.
    JS_Name name;
    NXObjectBase* pair;
};
std::vector<SharedAccessor>& SharedAccessors()
{
    static std::vector<SharedAccessor> s;
    return s;
}
// The names the pairs are kept under (the variable table's own copies can
// move when the table changes).
std::vector<std::string>& SharedNames()
{
    static std::vector<std::string> s;
    return s;
}

// Two passes over the variable table: the first stores all names, the second takes pointers to
// them. Taking a pointer while the vector still grew could leave it dangling, since a short
// string's text lies inside the string object that moves.
void BuildInstanceAccessors()
{
    std::vector<SharedAccessor>& pairs = SharedAccessors();
    std::vector<std::string>& names = SharedNames();
    pairs.clear();
    names.clear();
    names.reserve(size_t(g_BuiltinVariableCount));
    for (int i = 0; i < g_BuiltinVariableCount; ++i) {
        const BuiltinVariableEntry& e = g_BuiltinVariables[i];
        if (!e.name || JS_IsGlobalBuiltinName(e.name)) continue;
        names.emplace_back(e.name);
    }
    size_t n = 0;
    for (int i = 0; i < g_BuiltinVariableCount; ++i) {
        const BuiltinVariableEntry& e = g_BuiltinVariables[i];
        // This test must stay the same as in the first pass, as n counts on it. With a table of
        // "room", "x", "y", names holds "x" and "y"; "room" is skipped without moving n, so "x"
        // takes names[0] and "y" names[1].
        if (!e.name || JS_IsGlobalBuiltinName(e.name)) continue;
        pairs.push_back({JS_MakeName(names[n++].c_str()), JS_MakeAccessorPair(e.getter, e.setter)});
    }
}

void SetOwnFunction(NXObjectBase* target, const char* name, BuiltinHandler handler)
{
    JS_AddMethod(target, name, handler, 0, kMethodFlags);
}

// Pass 1 of "tq": every builtin of the function table, the first of a name
// kept (as the table's look-up finds the first).
void AddBuiltinFunctions(NXObjectBase* tq)
{
    for (int i = 0; i < g_BuiltinFunctionCount; ++i) {
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[i];
        if (!e.handler) continue;
        JS_Name name = JS_MakeName(e.name);
        // JS_AddNewOwnValue adds without a look-up, so a repeated name would otherwise get a
        // second node.
        if (JS_FindOwnNode(tq, name)) continue;
        // Not marked as the runtime's own, so JS_CallHandler gives it an instance as self and pads
        // its arguments to the registered count.
        NXObjectBase* f = JS_MakeTableFunction(e.handler, e.argumentCount);
        JS_AddNewOwnValue(tq, name, JS_MakeObjectValue(f), kJSEnumerable);
    }
}

// Pass 2: the constants but "global", the newest of a name winning (as the
// constant look-up finds the newest).
void AddConstants(NXObjectBase* tq)
{
    for (int i = 0; i < g_ConstantCount; ++i) {
        const char* name = g_ConstantNames[i];
        // JS_SetUpGlobalObject binds this name itself, to the global object.
        if (!name || std::strcmp(name, "global") == 0) continue;
        RValue v = RValue_MakeUndefined();
        RValue_CopyInto(v, g_ConstantValues[i]);
        // Sets rather than adds: a later constant replaces an earlier one, and also a builtin
        // function of the same name from pass 1.
        JS_SetOwnValue(tq, JS_MakeName(name), v, kJSEnumerable);
        RValue_Release(v);
    }
}

// Pass 3: the global builtin variables, in table order.
void AddGlobalVariables(NXObjectBase* tq)
{
    for (int i = 0; i < g_BuiltinVariableCount; ++i) {
        const BuiltinVariableEntry& e = g_BuiltinVariables[i];
        if (!e.name || !JS_IsGlobalBuiltinName(e.name)) continue;
        JS_SetOwnObject(tq, JS_MakeName(e.name), JS_MakeAccessorPair(e.getter, e.setter), kJSEnumerable);
    }
}

void SetOrdinaryInternals(NXObjectBase* object)
{
    // JS_Init writes this link again after its step 3, so the value given here need not be the
    // final one.
    JS_SetOwnObject(object, kJSPrototypeName, g_JSObjectPrototype, 0);
    JS_SetClass(object, "Object");
    JS_SetOwnValue(object, kJSExtensibleName, RValue_MakeBool(true), 0);
    JS_SetOwnRoutine(object, kJSGetOwnName, reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty));
    JS_SetOwnRoutine(object, kJSDeleteName, reinterpret_cast<const void*>(&JS_Delete));
    JS_SetOwnRoutine(object, kJSDefineName, reinterpret_cast<const void*>(&JS_DefineOwnProperty));
}

void ForgetStandardObjects()
{
    NXObjectBase** const all[] = {
        &g_JSObjectPrototype,      &g_JSFunctionPrototype,     &g_JSArrayPrototype,      &g_JSStringPrototype,
        &g_JSNumberPrototype,      &g_JSBooleanPrototype,      &g_JSDatePrototype,       &g_JSRegExpPrototype,
        &g_JSErrorPrototype,       &g_JSEvalErrorPrototype,    &g_JSRangeErrorPrototype, &g_JSReferenceErrorPrototype,
        &g_JSSyntaxErrorPrototype, &g_JSTypeErrorPrototype,    &g_JSURIErrorPrototype,   &g_JSBuiltinObject,
    };
    // The pairs go before the strings their names point to.
    for (NXObjectBase** p : all) *p = nullptr;
    SharedAccessors().clear();
    SharedNames().clear();
}

} // namespace

// ---------------------------------------------------------------------------
// Registration

void InitJSFunctions()
{
    const JSSupportHandlers& h = g_JSSupportHandlers;
    const struct {
        const char* name;
        BuiltinHandler handler;
        int count;
    } kSupport[] = {
        {"$ERROR", h.error, 1},
        {"ERROR", h.error, 1},
        {"testFailed", h.error, 1},
        {"@@typeof@@", F_JS_TypeOf, 1},
        {"@@new@@", F_JS_New, 1},
        {"@@delete@@", F_JS_Delete, 1},
        {"@@try_hook@@", h.tryHook, 2},
        {"@@try_unhook@@", h.tryUnhook, 0},
        {"@@throw@@", h.throwValue, 1},
        {"@@finish_catch@@", h.finishCatch, 0},
        {"@@finish_finally@@", h.finishFinally, 0},
        {"@@script_ref@@", h.scriptRef, 0},
        {"@@instanceof@@", F_JS_InstanceOf, 2},
        {"@@This@@", h.thisObject, 0},
        {"@@GlobalScope@@", h.globalScope, 0},
        {"@@NewArray@@", F_JS_NewArray, 0},
        {"@@NewObject@@", F_JS_NewObject, 0},
        {"@@NewProperty@@", F_JS_NewProperty, 0},
        {"@@ForInIterator@@", F_JS_ForInIterator, 0},
        {"@@ForInIteratorGetNext@@", F_JS_ForInIteratorGetNext, 0},
        {"@@ForInIteratorDelete@@", F_JS_ForInIteratorDelete, 0},
    };
    for (const auto& s : kSupport) JS_AddSupportBuiltin(s.name, s.handler, s.count);
}

// ---------------------------------------------------------------------------
// The environment

void JS_SetUpGlobalObject(NXObjectBase* global)
{
    if (!global) return;
    JS_SetOwnValue(global, JS_MakeName("undefined"), RValue_MakeUndefined(), 0);
    // All exponent bits set with a non-zero fraction is a NaN; spelling out the bits fixes one
    // pattern, and memcpy moves them without a numeric conversion.
    uint64_t nanBits = 0x7FFFFFFFFFFFFFFFull;
    double nan;
    std::memcpy(&nan, &nanBits, sizeof nan);
    JS_SetOwnReal(global, "NaN", nan, 0);
    JS_SetOwnReal(global, "Infinity", std::numeric_limits<double>::infinity(), 0);

    SetOwnFunction(global, "isNaN", JS_Global_IsNaN);
    SetOwnFunction(global, "isFinite", JS_Global_IsFinite);
    JS_SetUpNumberParsers(global);
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"})
        SetOwnFunction(global, name, JS_Unimplemented);

    SetOrdinaryInternals(global);

    NXObjectBase* tq = JS_NewObjectRaw();
    // Stored before the passes fill it, so that JS_MarkRoots already reaches the object while they
    // create functions.
    g_JSBuiltinObject = tq;
    AddBuiltinFunctions(tq);
    AddConstants(tq);
    AddGlobalVariables(tq);

    JS_SetOwnObjectNamed(global, "tq", tq, kJSEnumerable);
    JS_SetOwnObjectNamed(global, "global", global, kJSEnumerable);

    // JS_Init has set the scope by now; this serves a call made without it.
    if (!g_GlobalScope) g_GlobalScope = global;
    g_GlobalScope->link = tq;
    // "tq" ends the scope chain: global object, then "tq", then nothing.
    tq->link = nullptr;
}

// Does nothing without a global object. Step 1 must come first: a function object made while
// g_JSFunctionPrototype is null gets a null prototype for good, and the later steps make many
// functions.
void JS_Init()
{
    NXObjectBase* global = g_GlobalObject;
    if (!global) return;
    // On a restart the pointers still name the previous environment's objects; cleared, they
    // cannot be linked into the new one.
    ForgetStandardObjects();
    g_GlobalScope = global;

    JS_SetUpFunction(global);                               // 1
    JS_SetUpGlobalObject(global);                           // 2
    JS_SetUpObject(global);                                 // 3
    // The objects of steps 1 and 2 that inherit from Object.prototype.
    for (NXObjectBase* o : {global, g_JSBuiltinObject})
        JS_SetOwnObject(o, kJSPrototypeName, g_JSObjectPrototype, 0);
    JS_SetUpArray(global);                                  // 4
    JS_SetUpString(global);                                 // 5
    JS_SetUpMath(global);                                   // 6
    JS_SetUpBoolean(global);                                // 7
    JS_SetUpErrors(global);                                 // 8
    JS_SetUpNumber(global);                                 // 9
    JS_SetUpDate(global);                                   // 10
    JS_SetUpRegExp(global);                                 // 11
    JS_SetUpJSON(global);                                   // 12

    // Reads the variable table once; a builtin variable added later has no shared pair until
    // JS_Init runs again.
    BuildInstanceAccessors();
}

void JS_ObjectRuntimeStart()
{
    // Comes first because JS_RestartEnvironment and JS_GiveInstanceAccessors do nothing while the
    // mode is off.
    g_ObjectMode = true;
    StartTrace_Mark("object runtime: start");
    JS_Init();
    StartTrace_Mark("object runtime: environment built");
}

void JS_ObjectRuntimeResources()
{
    JS_CreateResourceObject();
}

void JS_RestartEnvironment()
{
    if (!g_ObjectMode) return;
    JS_Init();
    JS_CreateResourceObject();
}

// Each instance gets its own nodes but the same pairs: with 50 pairs, 200 instances hold 10000
// nodes and still 50 pairs. This works because a getter or setter is called with the instance as
// this.
void JS_GiveInstanceAccessors(CInstance* instance)
{
    if (!g_ObjectMode || !instance) return;
    NXObjectBase* o = JS_ThisObject(instance);
    for (const SharedAccessor& a : SharedAccessors()) {
        // A name the instance already has keeps its value, so a second call adds nothing.
        if (JS_FindOwnNode(o, a.name)) continue;
        VariableNode* n = VariableNode_NewByName(a.name.text);
        n->value = JS_MakeObjectValue(a.pair, 0);
        o->vars->Insert(n);
    }
}

int JS_InstanceAccessorCount()
{
    return int(SharedAccessors().size());
}

void JS_MarkEnvironmentRoots(void (*mark)(NXObjectBase* object))
{
    // The vector is no place the collector looks, and until an instance holds a pair nothing else
    // need refer to it.
    for (const SharedAccessor& a : SharedAccessors()) mark(a.pair);
}

void JS_ResetEnvironment()
{
    g_ObjectMode = false;
    // The chain's head may be an instance the room's end has freed (a run
    // that ends inside a unit leaves self at the head): only the global
    // object, which outlives the run, is unlinked from "tq".
    if (g_GlobalObject && g_JSBuiltinObject && g_GlobalObject->link == g_JSBuiltinObject) g_GlobalObject->link = nullptr;
    // Must follow the unlinking above, which compares against g_JSBuiltinObject before it is
    // cleared here.
    ForgetStandardObjects();
    g_GlobalScope = nullptr;
}

// ---------------------------------------------------------------------------
// "@@new@@" and "@@instanceof@@"

void F_JS_New(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    if (argc < 1 || JS_IsUnset(args[0])) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    if (!JS_IsObject(args[0])) {
        JS_ThrowTypeError("Trying to construct something which isn't an object");
        return;
    }
    NXObjectBase* ctor = args[0].pObj;
    // Only a routine registered for construction is accepted, so a pointer stored under this name
    // for another use ends in the TypeError and is not called.
    const void* routine = JS_OwnRoutine(ctor, kJSConstructName, kJSRoutineConstruct);
    if (!routine) {
        JS_ThrowTypeError("Trying to construct something that isn't a function");
        return;
    }
    // The constructor itself is dropped from the arguments: for new F(1, 2) args is {F, 1, 2} with
    // argc 3, and the routine gets argc 2 starting at the 1.
    reinterpret_cast<JS_ConstructRoutine>(const_cast<void*>(routine))(result, ctor, JS_ThisObject(other), argc - 1,
                                                                      args + 1);
}

// The operands arrive right one first: for "o instanceof F" args[0] is F and args[1] is o.
void F_JS_InstanceOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2 || JS_IsUnset(args[1])) {
        JS_ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (JS_IsUnset(args[0])) {
        JS_ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    RValue_Release(result);
    // Set before the checks that follow, so when they throw the result is already false; the two
    // throws above leave it untouched.
    result = RValue_MakeBool(false);
    if (args[0].Kind() != VALUE_OBJECT) {
        JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
        return;
    }
    NXObjectBase* ctor = args[0].pObj;
    // An object value with a null pointer answers false without an exception.
    if (!ctor) return;
    RValue h;
    JS_GetProperty(ctor, &h, kJSHasInstanceName.text);
    if (h.Kind() != VALUE_PTR) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    if (!h.ptr) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
        return;
    }
    // Only a routine the runtime registered for the use is ever called.
    if (!JS_IsRoutine(h.ptr, kJSRoutineHasInstance)) {
        JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
        return;
    }
    int answer = reinterpret_cast<JS_HasInstanceRoutine>(h.ptr)(ctor, &args[1]);
    if (answer == 2) {
        JS_ThrowTypeError("Left-hand side of instanceof is not an object");
        return;
    }
    // The result is already a bool, so only its number changes. JS_HasInstance answers 0 for a
    // left operand that is no object, so 5 instanceof F is plainly false.
    result.val = answer == 1 ? 1.0 : 0.0;
}
