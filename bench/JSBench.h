// Object-mode bytecode benchmarks: the object runtime connected to the
// interpreter as the wiring connects it (hooks, member names, the support
// builtins a unit calls), units assembled and verified with object mode on,
// and Node.js's interpreter (node --jitless) timing the same loop in the
// same run, in processor time as the interpreter's side is timed.
#pragma once
#include "BytecodeAsm.h"
#include "LuaClock.h"
#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/GC.h"
#include "core/RValue.h"
#include "core/VM.h"
#include "core/Variable.h"
#include "js/JS_Array.h"
#include "js/JS_Function.h"
#include "js/JS_Hooks.h"
#include "js/JS_Interpreter.h"
#include "js/JS_Object.h"
#include "js/JS_ScriptFunction.h"

#include <cstdio>
#include <string>
#include <vector>

// Object mode on, the runtime's hooks of core and of the interpreter
// connected, the prototypes at the chains' ends made, "@@NewObject@@" and
// the script-function builtins registered. members are the instance-variable
// names (slots 2 up, ids 100002 up) that member access names.
inline void JSBench_Connect(const std::vector<const char*>& members)
{
    g_ObjectMode = true;
    Code_Variable_UseSeparateTables(true);
    Code_Variable_AllocNameTables(0, int(members.size()) + 2);
    Code_Variable_SetName("reserved0", kScopeSelf, 0);
    Code_Variable_SetName("reserved1", kScopeSelf, 1);
    for (size_t i = 0; i < members.size(); ++i) Code_Variable_SetName(members[i], kScopeSelf, int(i) + 2);
    g_pfnObjectGetProperty = JS_ObjectPropertyHook;
    g_pfnAccessorGet = JS_AccessorGetHook;
    g_pfnAccessorSet = JS_AccessorSetHook;
    g_pfnObjectToNumber = JS_ObjectToNumberHook;
    g_pObjectTextHook = JS_ObjectTextHook;
    GC_AddRootProvider(JS_MarkRoots);
    JS_ConnectInterpreter();
    JS_ConnectScriptFunctions();
    g_VMFunctionHooks.callNative = JS_CallHandler;
    g_JSObjectPrototype = JS_NewObjectRaw();
    JS_SetOwnObject(g_JSObjectPrototype, kJSPrototypeName, nullptr, 0);
    g_JSFunctionPrototype = JS_NewObjectRaw();
    JS_SetOwnObject(g_JSFunctionPrototype, kJSPrototypeName, g_JSObjectPrototype, 0);
    JS_AddSupportBuiltin("@@NewObject@@", F_JS_NewObject, 0);
    JS_AddScriptFunctionBuiltins();
}

// The id of a registered builtin, -1 when absent.
inline int JSBench_Function(const char* name)
{
    int id = -1;
    return Code_Function_Find(name, &id) ? id : -1;
}

// Verifier tables of object mode for units of the benchmark.
inline VMVerifyTables JSBench_Tables(int scripts, int locals)
{
    VMVerifyTables t;
    t.builtinFuncCount = g_BuiltinFunctionCount;
    t.builtinVarCount = g_BuiltinVariableCount;
    t.scriptCount = scripts;
    t.instanceCount = Code_Variable_InstanceCount();
    t.localCount = locals;
    t.objectMode = true;
    Code_Function_Find("@@try_hook@@", &t.tryHookId);
    Code_Function_Find("@@script_ref@@", &t.scriptRefId);
    return t;
}

// An assembled and verified unit; bytes stay with it.
struct JSBenchUnit {
    std::vector<uint8_t> bytes;
    VMCode code;
    bool Build(const char* name, const std::string& source, const VMVerifyTables& tables, std::string& err)
    {
        VMAsmUnit u;
        if (!VM_Assemble(source, u, err)) return false;
        bytes = u.code;
        code = VMCode{};
        code.name = name;
        code.bytes = bytes.data();
        code.size = uint32_t(bytes.size());
        code.localCount = tables.localCount;
        return VM_PrepareCode(code, tables, err);
    }
};

// Processor seconds node --jitless spends on body (JavaScript that leaves
// its answer in `r`), and the answer; -1 when node is missing or printed
// nothing readable.
inline double NodeJitlessSeconds(const std::string& body, double* value)
{
    std::string script = "const c0=process.cpuUsage();" + body +
                         ";const c=process.cpuUsage(c0);console.log((c.user+c.system)/1e6, r)";
    std::string quoted = "'";
    for (char ch : script) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    quoted += "'";
    FILE* p = popen(("node --jitless -e " + quoted + " 2>/dev/null").c_str(), "r");
    if (!p) return -1;
    double seconds = -1, v = 0;
    if (std::fscanf(p, "%lf %lf", &seconds, &v) != 2) seconds = -1;
    pclose(p);
    if (value) *value = v;
    return seconds;
}
