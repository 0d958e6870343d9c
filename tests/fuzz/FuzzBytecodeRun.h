// Runs verified fuzz bytecode in the interpreter: a few builtins, scripts that
// are the unit itself (so calls recurse), errors suppressed so that they stop
// the execution quietly, and a budget of branches enforced through the pump,
// one of calls enforced through the profiler's section hook (a call tree
// needs no branch: a unit that calls itself twice a level down to the bound on
// nested executions makes 2^160 calls) and one of heap bytes enforced through
// the sanitizer's allocation hooks (an array element store at row i, element
// j makes i + 1 rows and j + 1 cells, up to 1.5 MB for one store, and a store
// into a shared array copies it whole, so a loop within the branch budget can
// fill or churn through gigabytes). Only the harness stops such a
// program; in the runner it is the game's own endless loop.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/BytecodeVerify.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/NXObjectBase.h"
#include "core/Profile.h"
#include "core/VM.h"
#include "core/VMException.h"
#include "core/Variable.h"
#include "js/JS_Function.h"
#include "js/JS_Hooks.h"
#include "js/JS_Interpreter.h"
#include "js/JS_ScriptFunction.h"
#include "js/JS_Object.h"

namespace fuzzrun {

inline const VMCode* g_Self = nullptr;
inline int g_Pumps = 0;
inline int g_Calls = 0;

// A run ends at its 31st pump (about 123,000 branches) or at as many calls:
// every builtin call, script call and nested execution of a script function
// opens a profiler section, and the hook stops the execution that is running
// as an error would, but leaves its position alone (VM_Error moves it to the
// unit's end), since the call in progress still has to be unwound from where
// it stands; the interpreter acts on the stop at its next check (after a
// builtin or a nested execution, at a pump), and each later call stops the
// execution then running.
constexpr int kFuzzPumpBudget = 30;
constexpr int kFuzzCallBudget = kFuzzPumpBudget * 4096;
inline void StopForMemory();
inline void CountCall(int, int)
{
    StopForMemory();
    if (++g_Calls <= kFuzzCallBudget || !g_VMCurrent) return;
    g_VMCurrent->stopped = true;
    g_VMLastError = "budget";
    g_CodeError = true;
}

// The heap budget: bytes allocated while the run executes, freed or not. A
// run that copies a shared array at every store, or regrows its rows, frees
// as much as it makes, but the time goes into the copies and the sanitizer's
// allocator keeps the pages of every block size it has used. The sanitizer
// calls the hook for every block of the process; while a run is watched,
// crossing the budget marks it and makes the next branch pump, where the run
// is stopped (the hook itself may not allocate, so it cannot report).
// Between the crossing and that branch only straight-line code runs, at most
// one store per instruction of the unit.
constexpr int64_t kFuzzMemoryBudget = int64_t(32) << 20;
inline std::atomic<int64_t> g_RunBytes{0};
inline std::atomic<bool> g_Watching{false};
inline std::atomic<bool> g_MemoryStop{false};
}  // namespace fuzzrun

// The sanitizer's allocation interface (declared weak: a build without it
// simply has no heap budget).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace fuzzrun {
inline void OnMalloc(const volatile void*, size_t size)
{
    if (!g_Watching.load(std::memory_order_relaxed)) return;
    if (g_RunBytes.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size) <= kFuzzMemoryBudget) return;
    g_MemoryStop.store(true, std::memory_order_relaxed);
    g_VMBranchCount |= 4096 - 1;   // the next branch pumps
}
inline void OnFree(const volatile void*) {}
// Installs the hooks once; false when the build has no sanitizer.
inline bool WatchHeap()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
}
inline void StopForMemory()
{
    if (!g_MemoryStop.load(std::memory_order_relaxed) || !g_VMCurrent) return;
    g_VMCurrent->stopped = true;
    g_VMLastError = "memory budget";
    g_CodeError = true;
}

inline void Identity(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) RValue_Copy(result, args[0]);
}
inline void MakeText(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(result, "text"); }
inline void MakeArray(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_Release(result);
    RValue_NewArrayRow(result, 2);
}
inline void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Builtins 0 to 3 are the four above; in object mode the builtins of try
// statements follow them, "@@try_hook@@" first.
constexpr int kFuzzBuiltins = 4;
constexpr int kFuzzObjectBuiltins = 15;
constexpr int kFuzzTryHookId = 4;
constexpr int kFuzzScriptRefId = 12;

// The tables of one input: the first four bytes choose their sizes, the top
// bit of the first one object mode.
inline VMVerifyTables FuzzBytecodeTables(const uint8_t* data)
{
    VMVerifyTables t;
    t.stringCount = data[0] & 7;
    t.builtinVarCount = data[1] & 31;
    t.builtinFuncCount = kFuzzBuiltins;
    t.scriptCount = data[2] & 3;
    t.extensionFuncCount = 2;
    t.globalCount = data[3] & 7;
    t.instanceCount = 4;
    t.localCount = (data[3] >> 4) & 7;
    if (data[0] & 0x80) {
        t.objectMode = true;
        t.builtinFuncCount = kFuzzObjectBuiltins;
        t.tryHookId = kFuzzTryHookId;
        t.scriptRefId = kFuzzScriptRefId;
    }
    return t;
}

}  // namespace fuzzrun

// What one run left behind, as text: the result, whether and how it failed,
// the globals it wrote and how often it pumped, for comparing two runs.
inline std::string FuzzDescribeValue(const RValue& v)
{
    char buf[64];
    std::string out = std::to_string(v.Kind()) + ":" + std::to_string(v.flags) + ":";
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        std::snprintf(buf, sizeof buf, "%a", v.val);
        return out + buf;
    case VALUE_INT32:
    case VALUE_INT64: return out + std::to_string(v.v64);
    case VALUE_STRING: return out + (RValue_GetString(v) ? RValue_GetString(v) : "<null>");
    default: return out;
    }
}

// Runs the unit once on the chosen form (prepared or bytecode) with fresh
// globals and fresh branch and call counts, and describes the outcome. With
// countCalls false no call is counted (nor profiled): only for a unit already
// known to stay within the call budget, so that the interpreter's quick paths
// that profiling turns off run too.
inline std::string FuzzBytecodeRunOnce(const uint8_t* code, size_t size, const VMVerifyTables& t,
                                       const VMVerifyInfo& info, bool prepared, bool countCalls = true)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        Code_Function_Add("fuzz_identity", fuzzrun::Identity, -1, false);
        Code_Function_Add("fuzz_text", fuzzrun::MakeText, 0, false);
        Code_Function_Add("fuzz_array", fuzzrun::MakeArray, 0, false);
        Code_Function_Add("fuzz_nothing", fuzzrun::Nothing, 0, false);
        JS_AddExceptionFunctions();
        JS_AddScriptFunctionBuiltins();
        JS_ConnectInterpreter();
        JS_ConnectScriptFunctions();
    }
    g_ObjectMode = t.objectMode;
    if (t.objectMode) {
        g_pfnObjectGetProperty = JS_ObjectPropertyHook;
        g_pfnAccessorGet = JS_AccessorGetHook;
        g_pfnAccessorSet = JS_AccessorSetHook;
    }
    VMCode unit;
    unit.name = "fuzz";
    unit.bytes = code;
    unit.size = uint32_t(size);
    unit.localCount = t.localCount;
    unit.verified = true;
    unit.info = info;
    VM_BuildPreparedForm(unit);
    fuzzrun::g_Self = &unit;
    fuzzrun::g_Pumps = 0;
    fuzzrun::g_Calls = 0;
    fuzzrun::WatchHeap();
    fuzzrun::g_MemoryStop = false;
    g_bHeadless = true;
    g_bNoStdout = true;
    g_VMSuppressErrors = true;
    g_CodeError = false;
    g_VMLastError.clear();
    g_VMBranchCount = 0;
    g_LocalCount = t.localCount;
    Variable_Global_Create(t.globalCount);
    g_VMHost = VMHost{};
    g_VMHost.getScript = [](int32_t index) -> const VMCode* { return index == 0 ? fuzzrun::g_Self : nullptr; };
    g_VMHost.packageString = [](uint32_t, size_t* n) -> const char* {
        *n = 1;
        return "s";
    };
    g_VMHost.processMessages = [] {
        if (fuzzrun::g_MemoryStop) VM_Error(g_VMCurrent, "memory budget");
        else if (++fuzzrun::g_Pumps > fuzzrun::kFuzzPumpBudget) VM_Error(g_VMCurrent, "budget");
    };
    const ProfileHooks profileHooks = g_ProfileHooks;
    if (countCalls) {
        g_ProfileHooks = ProfileHooks{};
        g_ProfileHooks.sectionBegin = fuzzrun::CountCall;
        g_ProfileActive = true;
    }
    const bool wasPrepared = g_VMUsePrepared;
    g_VMUsePrepared = prepared;
    RValue result = RValue_MakeUndefined();
    fuzzrun::g_RunBytes = 0;
    fuzzrun::g_Watching = true;
    VM_Exec(&unit, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    fuzzrun::g_Watching = false;
    g_VMUsePrepared = wasPrepared;
    g_ProfileActive = false;
    g_ProfileHooks = profileHooks;
    std::string outcome = "result " + FuzzDescribeValue(result) + "\nerror " + std::to_string(g_CodeError) + " " +
                          g_VMLastError + "\npumps " + std::to_string(fuzzrun::g_Pumps) + " branches " +
                          std::to_string(g_VMBranchCount) + " calls " + std::to_string(fuzzrun::g_Calls) + "\n";
    RValue_Release(result);
    for (int i = 0; g_GlobalObject && i < g_GlobalObject->slotCount; ++i)
        outcome += "global " + std::to_string(i) + " " + FuzzDescribeValue(g_GlobalObject->slots[i]) + "\n";
    outcome += "exception " + std::to_string(g_JSRethrowPending) + " " + FuzzDescribeValue(g_JSException) + "\n";
    g_VMSuppressErrors = false;
    g_CodeError = false;
    VMException_Reset();
    g_ObjectMode = false;
    g_pfnObjectGetProperty = NXObject_OwnPropertyOnly;
    g_pfnAccessorGet = Variable_NoAccessorGet;
    g_pfnAccessorSet = Variable_NoAccessorSet;
    return outcome;
}

// A run within both budgets is repeated without counting calls: the same
// unit on fresh state makes the same calls (the forms target relies on runs
// repeating), and this time the quick paths run.
inline void FuzzBytecodeRun(const uint8_t* code, size_t size, const VMVerifyTables& t, const VMVerifyInfo& info)
{
    FuzzBytecodeRunOnce(code, size, t, info, true);
    if (fuzzrun::g_Calls <= fuzzrun::kFuzzCallBudget && fuzzrun::g_Pumps <= fuzzrun::kFuzzPumpBudget &&
        !fuzzrun::g_MemoryStop)
        FuzzBytecodeRunOnce(code, size, t, info, true, false);
}
