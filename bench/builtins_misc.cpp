// The misc builtins beside what they stand on: a global read by name
// (variable_global_get's resolution) beside the read by slot id; an external
// call of a two-real function beside a direct call of the same function; and
// date_datetime_string beside gmtime_r and strftime.
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/Variable.h"
#include "files/LoadSave.h"
#include "library/Function_Misc.h"
#include "library/Support_Date.h"
#include "net/External.h"
#include "runtime/InitFunctions.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <ctime>
#include <string>

namespace {

// The wiring, the builtins and the builtin variables, and separate name
// tables of 64 globals with "tries" at slot 40, as a bytecode 15 game has.
void SetUpGame()
{
    // The set-up runs once per process, from whichever benchmark needs it first; later ones share
    // the same tables and global object.
    static bool done = false;
    if (done) return;
    done = true;
    Runner_Connect();
    InitTQLFunctions();
    Variable_BuiltIn_Init();
    Code_Variable_AllocNameTables(64, 0);
    Code_Variable_UseSeparateTables(true);
    // The temporary string made for each name lives until the end of the full statement, so its
    // c_str() stays valid during the call.
    for (int i = 0; i < 64; ++i)
        Code_Variable_SetName(i == 40 ? "tries" : ("global" + std::to_string(i)).c_str(), kScopeGlobal, i);
    // The 64 slots match the 64 names above, and slot 40 is the one named "tries", so reads by id
    // and by name both give 3. The object is kept for the life of the process.
    g_GlobalObject = new NXObjectBase(64, VALUE_REAL);
    g_GlobalObject->slots[40] = RValue_MakeReal(3);
}

void BM_VariableReadBySlot(benchmark::State& state)
{
    SetUpGame();
    RValue out = RValue_MakeUndefined();
    for (auto _ : state) {
        // The base plus 40 is the id of "tries", so this and the read by name differ in how the
        // variable is found, not in which one is read.
        Variable_GetValue(g_GlobalObject, kVariableIdBase + 40, kArrayNoIndex, &out);
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_VariableReadBySlot);

void BM_VariableGlobalGetByName(benchmark::State& state)
{
    SetUpGame();
    RValue out = RValue_MakeUndefined();
    for (auto _ : state) {
        // The name is resolved again in every iteration; that lookup is what is being measured.
        Misc_VariableGet(g_GlobalObject, true, "tries", kArrayNoIndex, &out);
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_VariableGlobalGetByName);

// The whole builtin call, argument string included.
void BM_VariableGlobalGetBuiltin(benchmark::State& state)
{
    SetUpGame();
    int id = -1;
    Code_Function_Find("variable_global_get", &id);
    // The argument is built once. The loop times the call that reads it, not the making of the
    // string.
    RValue name = RValue_MakeUndefined();
    RValue_SetString(name, "tries");
    RValue* argv[1] = {&name};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 1, id, argv);
        benchmark::DoNotOptimize(result.val);
    }
    RValue_Release(name);
}
BENCHMARK(BM_VariableGlobalGetBuiltin);

LoadSaveRoots s_Roots;
const LoadSaveRoots& BenchRoots() { return s_Roots; }

// Defines the external function on the first call and returns the stored id from then on. The
// value -2 means not tried yet; any other negative result is kept too, so a failed definition is
// not repeated and the caller tests for id < 0.
int DefineAdd()
{
    SetUpGame();
    static int id = -2;
    if (id != -2) return id;
    const std::string path = BENCH_EXTLIB;
    // Splits at the last slash: "/a/b/lib.so" gives the root "/a/b/" and the name "lib.so".
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the root is empty and the
    // whole string is the name.
    s_Roots.game = path.substr(0, path.rfind('/') + 1);
    // Must be in place before External_Define, which is given the bare file name without its
    // folder.
    g_pfnLoadSaveRoots = BenchRoots;
    const int types[2] = {kExternalReal, kExternalReal};
    id = External_Define(path.substr(path.rfind('/') + 1).c_str(), "bench_add", 0, 2, types, false);
    return id;
}

void BM_DirectCallTwoReals(benchmark::State& state)
{
    void* h = dlopen(BENCH_EXTLIB, RTLD_NOW);
    auto add = reinterpret_cast<double (*)(double, double)>(dlsym(h, "bench_add"));
    // A volatile pointer is read again for each call, so the compiler cannot assume the target and
    // has to make a real indirect call.
    double (*volatile call)(double, double) = add;
    double a = 1, b = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(call(a, b));
    }
    dlclose(h);
}
BENCHMARK(BM_DirectCallTwoReals);

void BM_ExternalCallTwoReals(benchmark::State& state)
{
    const int id = DefineAdd();
    if (id < 0) {
        state.SkipWithError("bench_add could not be defined");
        return;
    }
    RValue args[2] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        // Takes the values as one contiguous array, unlike Builtin_Call, which takes an array of
        // pointers.
        External_Call(id, 2, args, result);
        benchmark::DoNotOptimize(result.val);
    }
}
BENCHMARK(BM_ExternalCallTwoReals);

void BM_Strftime(benchmark::State& state)
{
    // The same second as in BM_DateDatetimeString, so both format the same moment.
    const time_t t = 1456749015;
    char text[1024];
    for (auto _ : state) {
        std::tm fields;
        gmtime_r(&t, &fields);
        benchmark::DoNotOptimize(std::strftime(text, sizeof text, "%c", &fields));
    }
}
BENCHMARK(BM_Strftime);

void BM_DateDatetimeString(benchmark::State& state)
{
    SetUpGame();
    // Local time is turned off to match gmtime_r, which gives UTC fields. The flag is global and
    // stays off afterwards.
    g_DateLocalTime = false;
    int id = -1;
    Code_Function_Find("date_datetime_string", &id);
    // The builtin takes a date value, so the seconds are converted once, before the loop.
    RValue arg = RValue_MakeReal(Date_FromSeconds(1456749015));
    RValue* argv[1] = {&arg};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 1, id, argv);
        benchmark::DoNotOptimize(result.pStr);
    }
    // The result holds the string of the last call and has to be released; the numeric results of
    // the other benchmarks need no release.
    RValue_Release(result);
}
BENCHMARK(BM_DateDatetimeString);

} // namespace
