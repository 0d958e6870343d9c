// Calls through the builtin table and variable reads: by slot id, from a
// variable list by id, and a named property.
#include "core/Code_Function.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/Variable.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Times a builtin call and three ways of reaching a variable, on tables and objects built before
// each loop. The callee does a single addition, so the call figure is mostly dispatch. That
// benchmark empties the function table before and after its run, so ids found earlier do not
// survive it.
void F_Trivial(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(args[0].val + 1);
}

void BM_BuiltinCall(benchmark::State& state)
{
    Code_Function_Free();
    // The padding puts "trivial" behind 300 other entries; its id is looked up once, so the search
    // is not timed.
    for (int i = 0; i < 300; ++i) Code_Function_Add(("pad" + std::to_string(i)).c_str(), F_Trivial, 1, false);
    Code_Function_Add("trivial", F_Trivial, 1, false);
    int id = -1;
    Code_Function_Find("trivial", &id);
    RValue arg = RValue_MakeReal(1);
    RValue* argv[1] = {&arg};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 1, id, argv);
        benchmark::DoNotOptimize(result.val);
    }
    Code_Function_Free();
}
BENCHMARK(BM_BuiltinCall);

void BM_VariableReadBySlot(benchmark::State& state)
{
    NXObjectBase obj(64, VALUE_REAL);
    obj.slots[17] = RValue_MakeReal(3);
    RValue out = RValue_MakeUndefined();
    for (auto _ : state) {
        // Id 100017 stands for slot 17, filled above: slot ids start at 100000.
        Variable_GetValue(&obj, 100017, kArrayNoIndex, &out);
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_VariableReadBySlot);

// An object without slots keeps its variables in its list.
void BM_VariableReadFromList(benchmark::State& state)
{
    NXObjectBase obj(0, VALUE_REAL);
    // Ids 100000 to 100039, so the read below asks for the same id as the slot benchmark but finds
    // it among 40 list entries.
    for (int i = 0; i < 40; ++i) obj.vars->Set(100000 + i, kArrayNoIndex, RValue_MakeReal(i));
    RValue out = RValue_MakeUndefined();
    for (auto _ : state) {
        Variable_GetValue(&obj, 100017, kArrayNoIndex, &out);
        benchmark::DoNotOptimize(out.val);
    }
}
BENCHMARK(BM_VariableReadFromList);

void BM_PropertyByName(benchmark::State& state)
{
    NXObjectBase obj(0, VALUE_REAL);
    for (int i = 0; i < 40; ++i) obj.AddRealProperty(("prop" + std::to_string(i)).c_str(), i, 0);
    for (auto _ : state) {
        // Stops at the node, without copying a value out, so the time is that of the search by
        // text alone.
        VariableNode* n = obj.vars->FindByName("prop17");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_PropertyByName);

} // namespace
