// Costs of compiled code reaching the runtime: running a native event through
// its code unit, calling a builtin by index, performing a script with string
// arguments, walking a with-loop over an object's instances, and the named
// constant look-ups behind options.ini and asset_get_index.
#include "core/CallTrace.h"
#include "core/Code.h"
#include "core/Code_Constant.h"
#include "core/Code_Function.h"
#include "core/NXObjectBase.h"
#include "core/Script.h"
#include "core/WithIterator.h"
#include "core/CompiledGame.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Each benchmark sets up just the global runtime state it needs, repeats one operation in its
// timed loop, then tears that state down so the next benchmark starts from its own setup. The
// native functions here play the part of compiled game code: InstallGame publishes them through a
// descriptor, and the event and script benchmarks reach them through the runtime's ordinary entry
// points. This counter gives their bodies a visible side effect.
int g_Sink = 0;

void NativeEvent(CInstance*, CInstance*)
{
    CallTraceScope trace("tql_Object_oKarte_Step_0");
    trace.SetLine(1);
    ++g_Sink;
    trace.SetLine(2);
}

// Reads args[0] without checking argc, so a caller must pass at least one argument, and a string.
// The result slot is handed back unwritten. With "Fen" and "nick" each call adds 2 + 3 = 5 to the
// sink.
RValue* NativeScript(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    CallTraceScope trace("tql_Script_script_join");
    trace.SetLine(1);
    g_Sink += argc + int(RValue_GetStringLength(*args[0]));
    return result;
}

// Sums val without looking at the arguments' kinds, so they must be reals: 1 and 2 give 3.
void F_Add(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double s = 0;
    for (int i = 0; i < argc; ++i) s += args[i].val;
    result = RValue_MakeReal(s);
}

// The two functions have different signatures and share one pointer type only through the cast, so
// each must be cast back to its own signature before it is called.
const CompiledScriptEntry kTable[] = {
    {"tql_Object_oKarte_Step_0", reinterpret_cast<CompiledFunction>(&NativeEvent)},
    {"tql_Script_script_join", reinterpret_cast<CompiledFunction>(&NativeScript)},
};

void InstallGame()
{
    g_RunCompiledCode = true;
    CompiledGameDescriptor d{};
    // Must match the number of rows in kTable.
    d.compiledScriptCount = 2;
    d.scripts = kTable;
    CompiledGame_CreateFrom(&d);
}

void BM_CodeExecuteNativeEvent(benchmark::State& state)
{
    InstallGame();
    CCode code(0, false);
    for (auto _ : state) Code_Execute(nullptr, nullptr, &code, nullptr, 1);
    benchmark::DoNotOptimize(g_Sink);
    CompiledGame_Free();
}
BENCHMARK(BM_CodeExecuteNativeEvent);

void BM_BuiltinCallTwoArgs(benchmark::State& state)
{
    // Emptying the table first makes add its first entry, the index 0 passed to Builtin_Call
    // below.
    Code_Function_Free();
    Code_Function_Add("add", F_Add, 2, false);
    RValue a = RValue_MakeReal(1), b = RValue_MakeReal(2);
    RValue* args[] = {&a, &b};
    RValue r = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &r, 2, 0, args);
        benchmark::DoNotOptimize(r.val);
    }
    Code_Function_Free();
}
BENCHMARK(BM_BuiltinCallTwoArgs);

// A one-script SCPT chunk in a small package.
std::vector<uint8_t> ScriptPackage(uint32_t* chunk, uint32_t* size)
{
    // The leading bytes shift all offsets: the length lands at 8, the text at 12, the record at 24
    // and the chunk at 32, with size 8.
    std::vector<uint8_t> p(8, 0);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) p.push_back(uint8_t(v >> (8 * i)));
    };
    // Counts the characters without the terminating zero, which sizeof text still copies, so 12
    // bytes follow.
    u32(11);
    uint32_t name = uint32_t(p.size());
    const char text[] = "script_join";
    p.insert(p.end(), text, text + sizeof text);
    uint32_t rec = uint32_t(p.size());
    u32(name);
    u32(1);
    *chunk = uint32_t(p.size());
    // The chunk is a count followed by the record's offset from the start of the package, not of
    // the chunk.
    u32(1);
    u32(rec);
    *size = uint32_t(p.size()) - *chunk;
    return p;
}

void BM_ScriptPerformTwoStrings(benchmark::State& state)
{
    InstallGame();
    uint32_t chunk, size;
    std::vector<uint8_t> package = ScriptPackage(&chunk, &size);
    Script_Load(package.data(), uint32_t(package.size()), chunk, size);
    Script_Prepare();
    RValue result = RValue_MakeUndefined();
    RValue args[2];
    for (auto _ : state) {
        // Both strings are made anew inside the loop, so the measured time includes building them.
        RValue_InitString(args[0], "Fen");
        RValue_InitString(args[1], "nick");
        Script_Perform(0, nullptr, nullptr, 2, &result, args);
    }
    benchmark::DoNotOptimize(g_Sink);
    Script_Free();
    CompiledGame_Free();
}
BENCHMARK(BM_ScriptPerformTwoStrings);

// An object whose with-children list holds n instances.
std::vector<NXObjectBase*> g_Instances;

void BM_WithLoopOverObject(benchmark::State& state)
{
    for (int i = 0; i < state.range(0); ++i) g_Instances.push_back(new NXObjectBase(0, VALUE_REAL));
    WithHost h;
    h.objectExists = [](int) { return true; };
    h.forEachWithChild = [](int, WithHost::Visit visit, void* ctx) {
        for (NXObjectBase* o : g_Instances) visit(reinterpret_cast<CInstance*>(o), ctx);
    };
    g_WithHost = h;
    VM_CreateWithList();
    int64_t bodies = 0;
    for (auto _ : state) {
        CInstance* self = nullptr;
        CInstance* other = nullptr;
        WithIterator it;
        // Begin already selects the first instance, hence the do-while; End runs even when there
        // was none.
        if (WithIterator_Begin(&it, &self, &other, 3) > 0) {
            do {
                ++bodies;
            } while (WithIterator_Next(&it, &self));
        }
        WithIterator_End(&it, &self, &other);
    }
    // Counts loop bodies, not whole loops: 100 instances over 1,000 iterations report 100,000
    // items.
    state.SetItemsProcessed(bodies);
    // The host's callback walks g_Instances, so it is removed before the objects are deleted.
    g_WithHost = WithHost{};
    VM_FreeWithList();
    for (NXObjectBase* o : g_Instances) delete o;
    g_Instances.clear();
}
BENCHMARK(BM_WithLoopOverObject)->Arg(3)->Arg(100)->Arg(1000);

void BM_ConstantFind(benchmark::State& state)
{
    Code_Constant_Free();
    Code_Constant_AddBuiltins();
    // The first built-in is the oldest: the search walks the whole table.
    const char* name = state.range(0) ? "SELF" : "timezone_utc";
    for (auto _ : state) benchmark::DoNotOptimize(Code_Constant_Find(name));
    Code_Constant_Free();
}
BENCHMARK(BM_ConstantFind)->Arg(0)->Arg(1);

void BM_AssetGetIndexOfConstant(benchmark::State& state)
{
    Code_Constant_Free();
    Code_Constant_AddBuiltins();
    RValue out = RValue_MakeUndefined();
    for (auto _ : state) {
        Asset_GetIndex("vk_left", &out);
        benchmark::DoNotOptimize(out.val);
    }
    Code_Constant_Free();
}
BENCHMARK(BM_AssetGetIndexOfConstant);

void BM_ConstantTableBuild(benchmark::State& state)
{
    for (auto _ : state) {
        Code_Constant_AddBuiltins();
        // Freeing inside the loop makes each build start from an empty table, and its cost is part
        // of the figure.
        Code_Constant_Free();
    }
}
BENCHMARK(BM_ConstantTableBuild);

} // namespace
