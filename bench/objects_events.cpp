// Event dispatch and object lists: PerformEvent for an instance whose
// handler sits three parents up, the per-event lists and collision pairs of
// a game with many objects, and the motion coupling of one instance.
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/CompiledGame.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"

#include <benchmark/benchmark.h>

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

} // namespace
