// The action builtins through Builtin_Call, beside a trivial builtin called
// the same way: action_set_alarm on an instance, action_if_variable on two
// reals and action_move with a nine-character text. None should allocate.
//
// BM_ActionMoveFloor is what action_move cannot do without, through the same
// bridge: a builtin of two arguments that only makes action_move's draws
// (modulo nine until a "1" of the text is hit), the generator's sequence that
// every run must keep.
#include <benchmark/benchmark.h>

#include "core/Code_Function.h"
#include "core/Random.h"
#include "core/RValue.h"
#include "library/Function_Action.h"
#include "runtime/Instance.h"

#include <string>

namespace {

void F_Trivial(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(args[0].val + 1);
}

// action_move's draws alone: the same generator outputs modulo nine until the
// character drawn is "1".
void F_MoveDraws(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = RValue_GetString(args[0]);
    uint32_t pick;
    do {
        pick = Random_Next32() % 9u;
    } while (text[pick] != '1');
    benchmark::DoNotOptimize(pick);
}

// The builtin table with padding before the actions, as a game's table has.
int Register(const char* name)
{
    if (g_BuiltinFunctionCount == 0) {
        for (int i = 0; i < 300; ++i) Code_Function_Add(("pad" + std::to_string(i)).c_str(), F_Trivial, 1, false);
        Code_Function_Add("trivial", F_Trivial, 1, false);
        Code_Function_Add("move_draws", F_MoveDraws, 2, false);
        InitActionFunctions();
    }
    int id = -1;
    Code_Function_Find(name, &id);
    return id;
}

void BM_ActionsBaselineBuiltinCall(benchmark::State& state)
{
    const int id = Register("trivial");
    RValue arg = RValue_MakeReal(1);
    RValue* argv[1] = {&arg};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 1, id, argv);
        benchmark::DoNotOptimize(result.val);
    }
}
BENCHMARK(BM_ActionsBaselineBuiltinCall);

void BM_ActionSetAlarm(benchmark::State& state)
{
    const int id = Register("action_set_alarm");
    CInstance inst(0, 0, 100001, 0, false);
    RValue steps = RValue_MakeReal(60), alarm = RValue_MakeReal(3);
    RValue* argv[2] = {&steps, &alarm};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(&inst, &inst, &result, 2, id, argv);
        benchmark::DoNotOptimize(inst.alarm[3]);
    }
}
BENCHMARK(BM_ActionSetAlarm);

void BM_ActionIfVariable(benchmark::State& state)
{
    const int id = Register("action_if_variable");
    RValue a = RValue_MakeReal(0.3), b = RValue_MakeReal(0.3), op = RValue_MakeReal(0);
    RValue* argv[3] = {&a, &b, &op};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 3, id, argv);
        benchmark::DoNotOptimize(result.val);
    }
}
BENCHMARK(BM_ActionIfVariable);

void BM_ActionMove(benchmark::State& state)
{
    const int id = Register("action_move");
    CInstance inst(0, 0, 100001, 0, false);
    RValue text, speed = RValue_MakeReal(2);
    RValue_InitString(text, "111101111");
    RValue* argv[2] = {&text, &speed};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(&inst, &inst, &result, 2, id, argv);
        benchmark::DoNotOptimize(inst.direction);
    }
    RValue_Release(text);
}
BENCHMARK(BM_ActionMove);

void BM_ActionMoveFloor(benchmark::State& state)
{
    const int id = Register("move_draws");
    CInstance inst(0, 0, 100001, 0, false);
    RValue text, speed = RValue_MakeReal(2);
    RValue_InitString(text, "111101111");
    RValue* argv[2] = {&text, &speed};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) Builtin_Call(&inst, &inst, &result, 2, id, argv);
    RValue_Release(text);
}
BENCHMARK(BM_ActionMoveFloor);

} // namespace
