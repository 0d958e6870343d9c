#include "js/JS_ScriptFunction.h"

#include <algorithm>

#include "core/ArgConvert.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/NXObjectBase.h"
#include "core/Profile.h"
#include "core/Script.h"
#include "core/VM.h"
#include "core/VMDebug.h"
#include "core/VMException.h"
#include "core/Variable.h"
#include "js/JS_Array.h"
#include "js/JS_Convert.h"
#include "js/JS_Function.h"
#include "js/JS_Object.h"

namespace {

const JS_Name kLengthName = JS_MakeName("length");

NXObjectBase* ScopeOf(NXObjectBase* function)
{
    VariableNode* n = JS_FindOwnNode(function, kJSScopeName);
    return n && JS_IsObject(n->value) ? n->value.pObj : nullptr;
}

BuiltinHandler NativeHandlerOf(NXObjectBase* function)
{
    VariableNode* n = JS_FindOwnNode(function, kJSCallCppName);
    if (!n || n->value.Kind() != VALUE_PTR || !JS_IsRoutine(n->value.ptr, kJSRoutineCall)) return nullptr;
    return reinterpret_cast<BuiltinHandler>(n->value.ptr);
}

void MakeArguments(RValue& out, NXObjectBase* function, int argc, const RValue* args)
{
    JS_CreateArgumentsObject(out, function, argc, args, false);
}

int ToObject(RValue* out, const RValue& value)
{
    switch (value.Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_STRING:
    case VALUE_BOOL:
    case VALUE_OBJECT: return F_JS_ToObject(out, value);
    default: return 1;
    }
}

bool IsScriptFunction(NXObjectBase* function) { return JS_ScriptIndexOf(function) >= 0; }

// A locals object for a call of code whose scope is outer.
NXObjectBase* CallLocals(const VMCode* code, NXObjectBase* outer)
{
    NXObjectBase* l = VM_CreateLocals(std::max(g_LocalCount, code->localCount));
    l->link = outer;
    return l;
}

// Runs the script of function with this and the given locals (null: the
// interpreter makes them); the Arguments object only for a unit that can
// read it.
void RunScript(NXObjectBase* thisObject, RValue* result, NXObjectBase* function, NXObjectBase* locals, int argc,
               RValue* args, const VMCode* code)
{
    RValue arguments = RValue_MakeUndefined();
    if (code->info.usesArguments) MakeArguments(arguments, function, argc, args);
    ProfileScope profile(kProfileKindCode, code->index);
    VM_Exec(code, thisObject, thisObject, result, locals, argc, args, 0,
            JS_IsObject(arguments) ? arguments.pObj : nullptr);
    RValue_Release(arguments);
}

const VMCode* CodeOf(NXObjectBase* function)
{
    const int index = JS_ScriptIndexOf(function);
    return index >= 0 ? g_VMHost.getScript(index) : nullptr;
}

// The locals object of every call whose unit never reaches its locals (no
// local named, no scope taken, no Arguments object, no function made): it
// holds nothing and links to nothing, so one object serves them all. It is
// never registered, so the collector never frees it.
NXObjectBase* UnreachedLocals()
{
    static NXObjectBase* const s_locals = new NXObjectBase(0, VALUE_UNSET);
    return s_locals;
}

void ScriptCall(NXObjectBase* thisObject, RValue* result, NXObjectBase* function, int argc, RValue* args)
{
    const VMCode* code = CodeOf(function);
    if (!code) return;
    // (The debugger shows and sets a paused call's locals: it gets its own.)
    if (!code->info.usesLocals && !g_VMDebugServer) {
        RunScript(thisObject, result, function, UnreachedLocals(), argc, args, code);
        return;
    }
    NXObjectBase* locals = CallLocals(code, ScopeOf(function));
    RunScript(thisObject, result, function, locals, argc, args, code);
    VM_ReleaseLocals(locals);
}

// A getter runs in its defining scope itself: its locals are that scope's.
void ScriptGetter(NXObjectBase* thisObject, RValue* result, NXObjectBase* function, int, RValue*)
{
    const VMCode* code = CodeOf(function);
    if (!code) return;
    RunScript(thisObject, result, function, ScopeOf(function), 0, nullptr, code);
}

void ScriptSetter(NXObjectBase* thisObject, RValue* result, NXObjectBase* function, int argc, RValue* args)
{
    ScriptCall(thisObject, result, function, argc, args);
}

}  // namespace

namespace {

// The function whose "[[Call_Script]]" node was looked for last, with that
// node (null: it has none): while g_VariableListEpoch stands (the function's
// list is watched) the answer holds, and the node's value is read again.
struct LastScriptFunction {
    uint64_t epoch = 0;
    NXObjectBase* function = nullptr;
    VariableNode* node = nullptr;
};
LastScriptFunction s_lastFunction;

VariableNode* CallScriptNode(NXObjectBase* function)
{
    LastScriptFunction& last = s_lastFunction;
    if (last.epoch == g_VariableListEpoch && last.function == function) return last.node;
    VariableNode* n = JS_FindOwnNode(function, kJSCallScriptName);
    if (function->vars) {
        function->vars->Watch();
        last.function = function;
        last.node = n;
        last.epoch = g_VariableListEpoch;
    }
    return n;
}

}  // namespace

int JS_ScriptIndexOf(NXObjectBase* function)
{
    if (!function) return -1;
    VariableNode* n = CallScriptNode(function);
    if (!n || n->value.Kind() != VALUE_PTR || !n->value.ptr || !g_Scripts) return -1;
    // The pointer is compared with the table's, never followed. The index
    // last found is tried first: calls in a loop name the same function.
    static int s_lastIndex = 0;
    const void* script = n->value.ptr;
    if (s_lastIndex < g_ScriptCount && static_cast<const void*>(g_Scripts[s_lastIndex]) == script) return s_lastIndex;
    for (int i = 0; i < g_ScriptCount; ++i)
        if (g_Scripts[i] && static_cast<const void*>(g_Scripts[i]) == script) return s_lastIndex = i;
    return -1;
}

void JS_ScriptConstruct(RValue& result, NXObjectBase* function, NXObjectBase*, int argc, RValue* args)
{
    // An ordinary object whose [[Prototype]] is the function's prototype
    // record (null when that is no object), made with it at once.
    NXObjectBase* proto = function && function->slotCount > 0 && JS_IsObject(function->slots[0]) ? function->slots[0].pObj
                                                                                                  : nullptr;
    NXObjectBase* o = JS_NewObjectOf(proto, kJSSharedClassObject,
                                     reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty));
    RValue_Release(result);
    result = JS_MakeObjectValue(o);
    if (JS_ScriptIndexOf(function) >= 0) {
        RValue discard = RValue_MakeUndefined();
        ScriptCall(o, &discard, function, argc, args);
        RValue_Release(discard);
    }
}

void F_JS_ScriptRef(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    const int64_t index = int64_t(Arg_GetInt32(args, 0)) - kScriptIdBase;
    if (index < 0 || index >= g_ScriptCount || !g_Scripts || !g_Scripts[index]) return;
    CScript* script = g_Scripts[index];
    RValue fv = RValue_MakeUndefined();
    JS_NewObject(fv);
    NXObjectBase* f = fv.pObj;
    JS_SetOwnObject(f, kJSPrototypeName, g_JSFunctionPrototype, 0);
    RValue cls = RValue_MakeUndefined();
    RValue_SetString(cls, "Function");
    JS_SetOwnValue(f, kJSClassName, cls, 0);
    RValue_Release(cls);
    JS_SetOwnValue(f, kJSExtensibleName, RValue_MakeReal(1), 0);
    JS_SetOwnValue(f, kJSCallCppName, RValue_MakePtr(nullptr), 0);
    JS_SetOwnRoutine(f, kJSHasInstanceName, reinterpret_cast<const void*>(&JS_HasInstance));
    // The scope is the running call's locals, kept past the call's end.
    NXObjectBase* scope = g_VMCurrent ? g_VMCurrent->locals : nullptr;
    if (scope) VM_KeepLocals(scope);
    JS_SetOwnObject(f, kJSScopeName, scope, 0);
    JS_SetOwnValue(f, kJSFormalsName, RValue_MakePtr(nullptr), 0);
    JS_SetOwnValue(f, kJSCodeName, RValue_MakePtr(script->GetCode()), 0);
    JS_SetOwnValue(f, kJSCallScriptName, RValue_MakePtr(script), 0);
    // The argument count of the script's CODE entry (bytecode version 15 and
    // later; 0 before, and without code).
    const CCode* code = script->GetCode();
    JS_SetOwnValue(f, kLengthName, RValue_MakeReal(code ? code->m_argCount : 0), 0);
    JS_SetOwnRoutine(f, kJSConstructName, reinterpret_cast<const void*>(&JS_ScriptConstruct));
    if (f->slotCount > 0) {
        RValue_Release(f->slots[0]);
        f->slots[0] = JS_MakeObjectValue(JS_NewPrototypeRecord(f), kJSConfigurable | kJSWritable);
    }
    RValue_Release(result);
    result = fv;
}

void F_JS_This(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue_Release(result);
    result = JS_MakeObjectValue(JS_ThisObject(self));
}

void F_JS_GlobalScope(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Release(result);
    result = JS_MakeObjectValue(g_GlobalScope);
}

bool JS_ScriptExecuteFunction(RValue& result, CInstance* self, int argc, RValue* args)
{
    if (!g_ObjectMode || !JS_IsObject(args[0]) || !JS_HasCallProperty(args[0].pObj)) return false;
    RValue_Release(result);
    result = RValue_MakeUndefined();
    JS_CallFunctionValue(JS_ThisObject(self), &result, args[0], argc - 1, args + 1);
    return true;
}

void JS_AddScriptGlobal(const char* name, int scriptId)
{
    if (!g_GlobalObject || !name) return;
    RValue id = RValue_MakeReal(scriptId);
    RValue f = RValue_MakeUndefined();
    F_JS_ScriptRef(f, nullptr, nullptr, 1, &id);
    if (JS_IsObject(f)) g_GlobalObject->AddObjectProperty(name, f.pObj, 0);
    RValue_Release(f);
}

void JS_ConnectScriptFunctions()
{
    JS_RegisterRoutine(reinterpret_cast<const void*>(&JS_ScriptConstruct), kJSRoutineConstruct);
    g_pfnJSScriptCall = ScriptCall;
    g_pfnJSScriptGetter = ScriptGetter;
    g_pfnJSScriptSetter = ScriptSetter;
    g_pfnJSIsScriptFunction = IsScriptFunction;
    VMFunctionHooks& h = g_VMFunctionHooks;
    h.scriptIndexOf = JS_ScriptIndexOf;
    h.nativeHandlerOf = NativeHandlerOf;
    h.scopeOf = ScopeOf;
    h.makeArguments = MakeArguments;
    h.toObject = ToObject;
    h.selfValue = F_JS_This;
}

void JS_AddScriptFunctionBuiltins()
{
    JS_AddSupportBuiltin("@@script_ref@@", F_JS_ScriptRef, 0);
    JS_AddSupportBuiltin("@@This@@", F_JS_This, 0);
    JS_AddSupportBuiltin("@@GlobalScope@@", F_JS_GlobalScope, 0);
}
