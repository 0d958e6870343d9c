// Event dispatch and object lists: PerformEvent for an instance whose
// handler sits three parents up, the per-event lists and collision pairs of
// a game with many objects, the motion coupling of one instance, and many
// instances of one object deleted.
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/CompiledGame.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

int g_Count = 0;
void Handler(CInstance*, CInstance*)
{
    ++g_Count;
}
const CompiledScriptEntry kScripts[] = {{"tql_Bench_0", reinterpret_cast<CompiledFunction>(Handler)}};

// objectCount objects in chains of four (each a child of the one before);
// the head of every chain has a step handler and a collision handler with
// the next chain's head.
void MakeObjects(int objectCount)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    Object_FreeAll();
    Object_Init();
    g_RunCompiledCode = true;
    CompiledGameDescriptor d{};
    d.compiledScriptCount = 1;
    d.scripts = kScripts;
    CompiledGame_CreateFrom(&d);
    for (int i = 0; i < objectCount; ++i) {
        int index = Object_Add();
        CObject* o = Object_GetByIndex(index);
        if (i % 4 == 0) {
            o->AddEvent(kEventStep, 0)->code = new CCode(0, false);
            if (i + 4 < objectCount) o->AddEvent(kEventCollision, i + 4)->code = new CCode(0, false);
        } else {
            o->parentIndex = i - 1;
        }
    }
    Object_LinkParents();
}

void BM_PerformInheritedStep(benchmark::State& state)
{
    MakeObjects(8);
    CInstance* inst = Instance_Create(0, 0, 100000, 3);
    for (auto _ : state) benchmark::DoNotOptimize(PerformEvent(inst, inst, 3, kEventStep, 0));
    InstanceIdHash_FreeAll();
    Object_FreeAll();
}
BENCHMARK(BM_PerformInheritedStep);

void BM_ObjectListsBuild(benchmark::State& state)
{
    MakeObjects(int(state.range(0)));
    for (auto _ : state) ObjectLists_Build();
    Object_FreeAll();
}
BENCHMARK(BM_ObjectListsBuild)->Arg(16)->Arg(128);

void BM_MotionCoupling(benchmark::State& state)
{
    MakeObjects(1);
    CInstance* inst = Instance_Create(0, 0, 100000, 0);
    float d = 0;
    for (auto _ : state) {
        inst->SetDirection(d);
        inst->SetSpeed(3.0f + d * 0.001f);
        d += 1.0f;
        benchmark::DoNotOptimize(inst->hspeed);
    }
    InstanceIdHash_FreeAll();
    Object_FreeAll();
}
BENCHMARK(BM_MotionCoupling);

// n instances of one object (a child, so its parent lists them as well) are
// deleted, in the order they were made (range 1 = 0) or the reverse (1);
// time_per_instance should stay flat from 1,000 to 100,000 instances.
void BM_DestroyManyOfOneObject(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool reverse = state.range(1) != 0;
    MakeObjects(2);
    std::vector<CInstance*> made(static_cast<size_t>(n));
    int64_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i) made[size_t(i)] = Instance_Create(0, 0, 100000 + i, 1);
        state.ResumeTiming();
        if (reverse)
            for (int i = n - 1; i >= 0; --i) Instance_Delete(made[size_t(i)]);
        else
            for (int i = 0; i < n; ++i) Instance_Delete(made[size_t(i)]);
        deleted += n;
    }
    // Seconds per instance deleted (printed with its prefix: n, u, m).
    state.counters["time_per_instance"] =
        benchmark::Counter(double(deleted), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    InstanceIdHash_FreeAll();
    Object_FreeAll();
}
BENCHMARK(BM_DestroyManyOfOneObject)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
