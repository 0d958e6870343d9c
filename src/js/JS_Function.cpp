#include "js/JS_Function.h"

#include "core/Code_FunctionIndex.h"
#include "core/NXObjectBase.h"
#include "core/VMCallPadded.h"
#include "core/VMException.h"
#include "js/JS_Array.h"
#include "js/JS_Convert.h"
#include "js/JS_Object.h"
#include "runtime/Instance.h"

void JS_NoScriptCall(NXObjectBase*, RValue*, NXObjectBase*, int, RValue*) {}
JS_ScriptCallRoutine g_pfnJSScriptCall = JS_NoScriptCall;
JS_ScriptCallRoutine g_pfnJSScriptGetter = JS_NoScriptCall;
JS_ScriptCallRoutine g_pfnJSScriptSetter = JS_NoScriptCall;
bool (*g_pfnJSIsScriptFunction)(NXObjectBase*) = JS_NoScriptFunction;

namespace {

const JS_Name kLengthName = JS_MakeName("length");

NXObjectBase* NewFunctionObject(int length)
{
    // A new object holds none of these names: each is added without a look-up.
    NXObjectBase* f = JS_NewBareObject();
    JS_AddNewOwnValue(f, kJSPrototypeName,
                      g_JSFunctionPrototype ? JS_MakeObjectValue(g_JSFunctionPrototype) : RValue_MakeKind(VALUE_NULL), 0);
    JS_AddNewOwnValue(f, kJSClassName, JS_SharedClassText(kJSSharedClassFunction), 0);
    JS_AddNewOwnValue(f, kJSExtensibleName, RValue_MakeReal(1), 0);
    JS_AddNewOwnValue(f, kJSHasInstanceName, RValue_MakePtr(reinterpret_cast<void*>(&JS_HasInstance)), 0);
    JS_AddNewOwnValue(f, kLengthName, RValue_MakeReal(length), 0);
    return f;
}

bool IsScript(NXObjectBase* f)
{
    VariableNode* n = JS_FindOwnNode(f, kJSCallScriptName);
    return n && n->value.Kind() == VALUE_PTR && g_pfnJSIsScriptFunction(f);
}

// The handler in [[Call_Cpp]] when it is a registered one.
BuiltinHandler CallHandler(NXObjectBase* f)
{
    VariableNode* n = JS_FindOwnNode(f, kJSCallCppName);
    if (!n || n->value.Kind() != VALUE_PTR || !JS_IsRoutine(n->value.ptr, kJSRoutineCall)) return nullptr;
    return reinterpret_cast<BuiltinHandler>(n->value.ptr);
}

CInstance* s_standIn = nullptr;

const void* VariableHalf(NXObjectBase* f)
{
    VariableNode* n = JS_FindOwnNode(f, kJSCallBuiltinName);
    if (!n || n->value.Kind() != VALUE_PTR || !JS_IsRoutine(n->value.ptr, kJSRoutineVariable)) return nullptr;
    return n->value.ptr;
}

NXObjectBase* Half(const RValue& pair, int which)
{
    if (!JS_IsAccessorPair(pair)) return nullptr;
    const RValue& h = pair.pObj->slots[which];
    return h.Kind() == VALUE_ACCESSOR || h.Kind() == VALUE_OBJECT ? h.pObj : nullptr;
}

} // namespace

NXObjectBase* JS_MakeNativeFunction(BuiltinHandler handler, int length, bool constructible)
{
    JS_RegisterRoutine(reinterpret_cast<const void*>(handler), kJSRoutineCall | kJSRoutineRuntimeOwn);
    NXObjectBase* f = NewFunctionObject(length);
    JS_AddNewOwnValue(f, kJSCallCppName, RValue_MakePtr(reinterpret_cast<void*>(handler)), 0);
    if (constructible)
        JS_AddNewOwnValue(f, kJSConstructName, RValue_MakePtr(reinterpret_cast<void*>(&JS_ConstructPlainObject)), 0);
    return f;
}

NXObjectBase* JS_MakeTableFunction(BuiltinHandler handler, int length)
{
    NXObjectBase* f = NewFunctionObject(length);
    JS_AddNewOwnValue(f, kJSCallCppName, RValue_MakePtr(reinterpret_cast<void*>(handler)), 0);
    return f;
}

NXObjectBase* JS_MakeBuiltinFunction(const void* routine, int length)
{
    JS_RegisterRoutine(routine, kJSRoutineVariable);
    NXObjectBase* f = NewFunctionObject(length);
    JS_AddNewOwnValue(f, kJSCallBuiltinName, RValue_MakePtr(const_cast<void*>(routine)), 0);
    JS_AddNewOwnValue(f, kJSConstructName, RValue_MakePtr(reinterpret_cast<void*>(&JS_ConstructPlainObject)), 0);
    return f;
}

CInstance* JS_BuiltinSelf(NXObjectBase* object)
{
    if (object && object->objectKind == kObjectInstance) return static_cast<CInstance*>(object);
    if (!s_standIn) s_standIn = new CInstance(0.0f, 0.0f, 0, 0, false);
    return s_standIn;
}

namespace {

// Handlers found to take a plain object as self, by a few bits of their
// address: a routine's uses are only ever added to, so a hit stays right.
constexpr size_t kSelfAsIsWays = 16;
BuiltinHandler s_selfAsIs[kSelfAsIsWays] = {};

size_t SelfAsIsWay(BuiltinHandler h) { return (reinterpret_cast<uintptr_t>(h) >> 4) & (kSelfAsIsWays - 1); }

}  // namespace

NXObjectBase* JS_BytecodeBuiltinSelf(BuiltinHandler h, NXObjectBase* object)
{
    // Outside object mode code runs on instances only (a with names
    // instances): whatever self is stays.
    if (!g_ObjectMode || !object || object->objectKind == kObjectInstance) return object;
    BuiltinHandler& known = s_selfAsIs[SelfAsIsWay(h)];
    if (known == h) return object;
    if (JS_IsRoutine(reinterpret_cast<const void*>(h), kJSRoutineSupport | kJSRoutineRuntimeOwn)) {
        known = h;
        return object;
    }
    return JS_BuiltinSelf(object);
}

void JS_AddSupportBuiltin(const char* name, BuiltinHandler h, int argumentCount)
{
    Code_Function_Add(name, h, argumentCount, true);
    JS_RegisterRoutine(reinterpret_cast<const void*>(h), kJSRoutineSupport);
}

void JS_FreeStandIn()
{
    // The stand-in never joined its object's lists, and the run's reset may
    // have freed the objects already: it has nothing to leave.
    if (s_standIn) s_standIn->object = s_standIn->previousObject = nullptr;
    delete s_standIn;
    s_standIn = nullptr;
}

namespace {

// A handler of the runtime's own, called as its native function calls it:
// with the this object as self and other.
inline void CallRuntimeOwn(BuiltinHandler h, NXObjectBase* thisObject, RValue& result, int argc, RValue* args)
{
    CInstance* self = JS_AsInstance(thisObject);
    h(result, self, self, argc, args);
}

}  // namespace

void JS_CallHandler(BuiltinHandler h, NXObjectBase* thisObject, RValue* result, int argc, RValue* args)
{
    if (JS_IsRoutine(reinterpret_cast<const void*>(h), kJSRoutineRuntimeOwn)) {
        CallRuntimeOwn(h, thisObject, *result, argc, args);
        return;
    }
    // A builtin of the table acts on an instance and reads up to its
    // registered count of arguments: it gets the this object when that is an
    // instance (the stand-in otherwise) and the arguments padded with
    // undefined.
    CInstance* self = JS_BuiltinSelf(thisObject);
    const int index = Code_Function_IndexOfHandler(h);
    const BuiltinFunctionEntry* entry = index >= 0 ? &g_BuiltinFunctions[index] : nullptr;
    const BuiltinFunctionEntry* previous = g_CurrentBuiltin;
    if (entry) g_CurrentBuiltin = entry;
    const int slots = entry ? entry->argumentCount : 0;
    VM_CallHandler(h, slots, *result, self, self, argc, args, [&] { return entry ? entry->name : nullptr; });
    g_CurrentBuiltin = previous;
}

int JS_Call(NXObjectBase* thisObject, RValue* result, NXObjectBase* function, int argc, RValue* args)
{
    if (function) {
        if (IsScript(function)) {
            g_pfnJSScriptCall(thisObject, result, function, argc, args);
        } else if (BuiltinHandler h = CallHandler(function)) {
            JS_CallHandler(h, thisObject, result, argc, args);
        }
    }
    return g_JSExceptionPending ? 2 : 0;
}

int JS_CallFunctionValue(NXObjectBase* thisObject, RValue* result, const RValue& function, int argc, RValue* args)
{
    if (!JS_IsObject(function)) return 1;
    return JS_Call(thisObject, result, function.pObj, argc, args);
}

namespace {

// The getter JS_CallGetter last found to be a native function of the
// runtime's own (no "[[Call_Script]]" node, a registered handler in its
// "[[Call_Cpp]]" node): the function, its list's stamp then, that node and
// the handler it held. While the stamp is as it was the list has the same
// nodes (so still no script node); the node must still hold the handler,
// whose registration stays (a routine's uses are only ever added to).
struct KnownNativeGetter {
    NXObjectBase* function = nullptr;
    uint64_t stamp = 0;
    VariableNode* cpp = nullptr;
    BuiltinHandler handler = nullptr;
};
KnownNativeGetter s_knownGetter;

// The handler of the remembered getter when g is it still, else null.
[[gnu::always_inline]] inline BuiltinHandler KnownGetterHandler(NXObjectBase* g)
{
    const KnownNativeGetter& k = s_knownGetter;
    if (g != k.function || !g->vars || g->vars->Stamp() != k.stamp || k.cpp->value.Kind() != VALUE_PTR ||
        k.cpp->value.ptr != reinterpret_cast<void*>(k.handler))
        return nullptr;
    return k.handler;
}

void RememberNativeGetter(NXObjectBase* g, BuiltinHandler h)
{
    VariableNode* cpp = JS_FindOwnNode(g, kJSCallCppName);
    if (!g->vars || JS_FindOwnNode(g, kJSCallScriptName) || !cpp || cpp->value.ptr != reinterpret_cast<void*>(h) ||
        !JS_IsRoutine(reinterpret_cast<const void*>(h), kJSRoutineRuntimeOwn))
        return;
    s_knownGetter = {g, g->vars->Stamp(), cpp, h};
}

}  // namespace

int JS_CallGetter(NXObjectBase* thisObject, RValue* out, const RValue& pair)
{
    if (!JS_IsAccessorPair(pair)) return 0;
    if (BuiltinHandler deferred = JS_DeferredHalf(pair.pObj, 0)) {
        // What the function it stands for would do: a handler of the
        // runtime's own called with the this object as self.
        RValue_Release(*out);
        CallRuntimeOwn(deferred, thisObject, *out, 0, nullptr);
        return g_JSExceptionPending ? 2 : 0;
    }
    NXObjectBase* g = Half(pair, 0);
    RValue_Release(*out);
    if (!g) return 0;
    // What the steps below come to for the getter remembered: JS_CallHandler
    // with a handler of the runtime's own.
    if (BuiltinHandler known = KnownGetterHandler(g)) {
        CallRuntimeOwn(known, thisObject, *out, 0, nullptr);
        return g_JSExceptionPending ? 2 : 0;
    }
    if (IsScript(g)) {
        g_pfnJSScriptGetter(thisObject, out, g, 0, nullptr);
    } else if (BuiltinHandler h = CallHandler(g)) {
        RememberNativeGetter(g, h);
        JS_CallHandler(h, thisObject, out, 0, nullptr);
    } else if (const void* r = VariableHalf(g)) {
        reinterpret_cast<BuiltinGetter>(const_cast<void*>(r))(thisObject, 0, out);
    }
    return g_JSExceptionPending ? 2 : 0;
}

int JS_CallSetter(NXObjectBase* thisObject, const RValue& value, const RValue& pair)
{
    if (!JS_IsAccessorPair(pair)) return 0;
    BuiltinHandler deferred = JS_DeferredHalf(pair.pObj, 1);
    NXObjectBase* s = deferred ? nullptr : Half(pair, 1);
    if (!s && !deferred) return 0;
    RValue arg;
    RValue_CopyInto(arg, value);
    RValue discard = RValue_MakeUndefined();
    if (deferred) {
        CallRuntimeOwn(deferred, thisObject, discard, 1, &arg);
    } else if (IsScript(s)) {
        g_pfnJSScriptSetter(thisObject, &discard, s, 1, &arg);
    } else if (BuiltinHandler h = CallHandler(s)) {
        JS_CallHandler(h, thisObject, &discard, 1, &arg);
    } else if (const void* r = VariableHalf(s)) {
        reinterpret_cast<BuiltinSetter>(const_cast<void*>(r))(thisObject, 0, &arg);
    }
    RValue_Release(discard);
    RValue_Release(arg);
    return g_JSExceptionPending ? 2 : 0;
}

int JS_HasInstance(NXObjectBase* function, const RValue* value)
{
    if (!value || !JS_IsObject(*value)) return 0;
    if (!function || function->slotCount < 1 || !JS_IsObject(function->slots[0])) return 2;
    NXObjectBase* proto = function->slots[0].pObj;
    NXObjectBase* start = value->pObj;
    int steps = 0;
    NXObjectBase* tortoise = start;
    int power = 1;
    for (NXObjectBase* p = JS_PrototypeOf(start); p; p = JS_PrototypeOf(p)) {
        if (p == proto) return 1;
        // A chain that loops back ends as at its end.
        if (p == tortoise) return 0;
        if (++steps == power) {
            tortoise = p;
            power *= 2;
            steps = 0;
        }
    }
    return 0;
}

void F_JS_FunctionProtoCall(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Release(result);
}

void F_JS_FunctionNop(RValue&, CInstance*, CInstance*, int, RValue*) {}

void JS_ConstructPlainObject(RValue& result, NXObjectBase*, NXObjectBase*, int, RValue*)
{
    JS_NewObject(result);
}

bool JS_AccessorGetHook(NXObjectBase* scope, RValue* out, const RValue* accessor)
{
    if (!accessor || !JS_IsAccessorPair(*accessor)) return false;
    RValue pair = *accessor;
    RValue got = RValue_MakeUndefined();
    JS_CallGetter(scope, &got, pair);
    RValue_Release(*out);
    *out = got;
    return true;
}

bool JS_AccessorSetHook(NXObjectBase* scope, const RValue* value, const RValue* accessor)
{
    if (!accessor || !JS_IsAccessorPair(*accessor)) return false;
    RValue pair = *accessor;
    JS_CallSetter(scope, *value, pair);
    return true;
}
