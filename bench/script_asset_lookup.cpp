// Two resource builtins against what they stand on, in the same run:
//
// BM_ScriptExecuteEmpty / BM_ScriptPerformEmpty: script_execute of an empty
// script with three real arguments through Builtin_Call, beside a direct
// Script_Perform of the same script with the same arguments. Goal:
// script_execute at most 1.5 times Script_Perform's time.
// BM_ScriptExecuteBridgeFloor: the same call of four values through
// Builtin_Call to a builtin that does nothing: what the bridge alone adds to
// Script_Perform, the floor under script_execute's time.
//
// BM_AssetGetIndexLastObject / BM_UnorderedMapFind: asset_get_index of the
// last of 10,000 object names through Builtin_Call, beside
// std::unordered_map<std::string, int>::find of the same name among the same
// 10,000 names. Goal: at most 5 times the map's time.
#include "core/Code_Constant.h"
#include "core/Code_Function.h"
#include "core/CompiledGame.h"
#include "core/RValue.h"
#include "core/Script.h"
#include "runtime/Object_Class.h"
#include "sprites/Function_Resource.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kObjects = 10000;

int g_Calls = 0;

// The empty script: a compiled body that does nothing.
RValue* EmptyScript(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ++g_Calls;
    return result;
}

const CompiledScriptEntry kTable[] = {
    {"tql_Script_scrEmpty", reinterpret_cast<CompiledFunction>(&EmptyScript)},
};

// A package whose SCPT chunk holds one script, "scrEmpty", bound to code 0.
std::vector<uint8_t> ScriptPackage(uint32_t* chunk, uint32_t* size)
{
    std::vector<uint8_t> p(8, 0);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) p.push_back(uint8_t(v >> (8 * i)));
    };
    const char text[] = "scrEmpty";
    u32(sizeof text - 1);
    const uint32_t name = uint32_t(p.size());
    p.insert(p.end(), text, text + sizeof text);
    const uint32_t rec = uint32_t(p.size());
    u32(name);
    u32(0);
    *chunk = uint32_t(p.size());
    u32(1);
    u32(rec);
    *size = uint32_t(p.size()) - *chunk;
    return p;
}

void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// The script table with scrEmpty and the resource builtins, once.
int ScriptExecuteId()
{
    static std::vector<uint8_t> package;
    static const int id = [] {
        g_RunCompiledCode = true;
        CompiledGameDescriptor d{};
        d.compiledScriptCount = 1;
        d.scripts = kTable;
        CompiledGame_CreateFrom(&d);
        uint32_t chunk = 0, size = 0;
        package = ScriptPackage(&chunk, &size);
        Script_Load(package.data(), uint32_t(package.size()), chunk, size);
        Script_Prepare();
        InitResourceFunctions();
        Code_Function_Add("bench_nothing", F_Nothing, -1, false);
        int found = -1;
        Code_Function_Find("script_execute", &found);
        return found;
    }();
    return id;
}

void BM_ScriptExecuteEmpty(benchmark::State& state)
{
    const int id = ScriptExecuteId();
    RValue index = RValue_MakeReal(0), a = RValue_MakeReal(1), b = RValue_MakeReal(2), c = RValue_MakeReal(3);
    RValue* argv[] = {&index, &a, &b, &c};
    RValue result = RValue_MakeUndefined();
    const int before = g_Calls;
    for (auto _ : state) Builtin_Call(nullptr, nullptr, &result, 4, id, argv);
    if (g_Calls - before != int(state.iterations())) state.SkipWithError("the script did not run each time");
}
BENCHMARK(BM_ScriptExecuteEmpty);

void BM_ScriptExecuteBridgeFloor(benchmark::State& state)
{
    ScriptExecuteId();
    int id = -1;
    Code_Function_Find("bench_nothing", &id);
    RValue index = RValue_MakeReal(0), a = RValue_MakeReal(1), b = RValue_MakeReal(2), c = RValue_MakeReal(3);
    RValue* argv[] = {&index, &a, &b, &c};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) Builtin_Call(nullptr, nullptr, &result, 4, id, argv);
}
BENCHMARK(BM_ScriptExecuteBridgeFloor);

void BM_ScriptPerformEmpty(benchmark::State& state)
{
    ScriptExecuteId();
    RValue args[3];
    RValue result = RValue_MakeUndefined();
    const int before = g_Calls;
    for (auto _ : state) {
        // Script_Perform consumes its arguments: the caller gives fresh ones.
        args[0] = RValue_MakeReal(1);
        args[1] = RValue_MakeReal(2);
        args[2] = RValue_MakeReal(3);
        Script_Perform(0, nullptr, nullptr, 3, &result, args);
    }
    if (g_Calls - before != int(state.iterations())) state.SkipWithError("the script did not run each time");
}
BENCHMARK(BM_ScriptPerformEmpty);

std::string ObjectName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "oEnemy%05d", i);
    return name;
}

// 10,000 objects named oEnemy00000 to oEnemy09999 and the resource builtins.
int AssetGetIndexId()
{
    static const int id = [] {
        Object_Init();
        for (int i = 0; i < kObjects; ++i) Object_GetByIndex(Object_Add())->SetName(ObjectName(i).c_str());
        g_pfnAssetFind[kAssetObject] = Object_Find;
        ScriptExecuteId();
        int found = -1;
        Code_Function_Find("asset_get_index", &found);
        return found;
    }();
    return id;
}

void BM_AssetGetIndexLastObject(benchmark::State& state)
{
    const int id = AssetGetIndexId();
    RValue name;
    RValue_InitString(name, ObjectName(kObjects - 1).c_str());
    RValue* argv[] = {&name};
    RValue result = RValue_MakeUndefined();
    double sum = 0;
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 1, id, argv);
        sum += result.val;
    }
    benchmark::DoNotOptimize(sum);
    if (sum != double(state.iterations()) * (kObjects - 1)) state.SkipWithError("the last object was not found");
    RValue_Release(name);
}
BENCHMARK(BM_AssetGetIndexLastObject);

void BM_UnorderedMapFind(benchmark::State& state)
{
    std::unordered_map<std::string, int> names;
    for (int i = 0; i < kObjects; ++i) names.emplace(ObjectName(i), i);
    const std::string last = ObjectName(kObjects - 1);
    int found = -1;
    for (auto _ : state) {
        auto it = names.find(last);
        found = it == names.end() ? -1 : it->second;
        benchmark::DoNotOptimize(found);
    }
    if (found != kObjects - 1) state.SkipWithError("the last name was not found");
}
BENCHMARK(BM_UnorderedMapFind);

} // namespace
