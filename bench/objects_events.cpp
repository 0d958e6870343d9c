// Event dispatch and object lists: PerformEvent for an instance whose
// handler sits three parents up, the per-event lists and collision pairs of
// a game with many objects, the motion coupling of one instance, many
// instances of one object deleted (alone, from a room with an instance
// layer, from the deactivated list) and instances looked up by id.
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/CompiledGame.h"
#include "runtime/Event.h"
#include "core/ObjectLookup.h"
#include "runtime/Instance.h"
#include "runtime/Layer.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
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

// A running room with one instance layer (instances made by the room join
// it), its layers built; DropLayeredRoom deletes it and what it holds.
CRoom* MakeLayeredRoom()
{
    CRoom* room = new CRoom();
    LayerDesc layer;
    layer.id = 1;
    layer.type = kLayerInstances;
    LayerElementDesc listed;
    listed.kind = kLayerInstances;
    listed.instanceId = 99999;
    layer.elements.push_back(listed);
    room->layers.push_back(layer);
    g_RunRoom = room;
    Layer_BuildRoomLayers(room);
    return room;
}

void DropLayeredRoom(CRoom* room)
{
    Layer_FreeRoomLayers();
    g_RunRoom = nullptr;
    delete room;
}

// The order in which the n made instances are deleted: 0 the order they
// were made, 1 the reverse, 2 a fixed shuffle.
std::vector<int> DeletionOrder(int n, int64_t kind)
{
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    if (kind == 1) std::reverse(order.begin(), order.end());
    if (kind == 2) std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    return order;
}

// n instances made by a room with an instance layer (each joins the layer),
// deactivated first when asked (moved to the deactivated list by the
// end-of-phase update), and deleted by the room in the order of range 1;
// only the deletions are timed. time_per_instance should stay flat from
// 1,000 to 100,000.
void DeleteFromLayeredRoom(benchmark::State& state, bool deactivated)
{
    const int n = int(state.range(0));
    const std::vector<int> order = DeletionOrder(n, state.range(1));
    MakeObjects(2);
    CRoom* room = MakeLayeredRoom();
    std::vector<CInstance*> made(static_cast<size_t>(n));
    int64_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i) {
            made[size_t(i)] = room->AddInstance(0, 0, 1);
            made[size_t(i)]->deactivated = deactivated;
        }
        if (deactivated) room->UpdateActivation();
        state.ResumeTiming();
        for (int i : order) room->DeleteInstance(made[size_t(i)]);
        deleted += n;
    }
    state.counters["time_per_instance"] =
        benchmark::Counter(double(deleted), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    DropLayeredRoom(room);
    InstanceIdHash_FreeAll();
    Object_FreeAll();
}

void BM_DestroyInLayeredRoom(benchmark::State& state) { DeleteFromLayeredRoom(state, false); }
BENCHMARK(BM_DestroyInLayeredRoom)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DeleteDeactivated(benchmark::State& state) { DeleteFromLayeredRoom(state, true); }
BENCHMARK(BM_DeleteDeactivated)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Instance_FindById over n live instances: ids in a scattered order, every
// eighth one absent (above the last id); time per look-up.
void BM_FindInstanceById(benchmark::State& state)
{
    const int n = int(state.range(0));
    MakeObjects(2);
    for (int i = 0; i < n; ++i) Instance_Create(0, 0, kInstanceIdBase + i, 1);
    uint32_t k = 1;
    int64_t found = 0;
    for (auto _ : state) {
        k = k * 1664525u + 1013904223u;
        const uint32_t pick = (k >> 8) % uint32_t(n);
        const int id = kInstanceIdBase + int(pick) + ((k & 7u) == 0 ? n : 0);
        found += Instance_FindById(id) != nullptr;
    }
    benchmark::DoNotOptimize(found);
    InstanceIdHash_FreeAll();
    Object_FreeAll();
}
BENCHMARK(BM_FindInstanceById)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace
