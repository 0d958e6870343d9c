// Entering and leaving a room with many placed instances (creation through
// the active list, the id table and the object lists), and re-sorting after
// depth changes.
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Code.h"
#include "core/Console.h"
#include "core/ObjectLookup.h"
#include "runtime/Instance.h"
#include "runtime/Layer.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

#include <benchmark/benchmark.h>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

// Kept at file scope so that the bytes handed to the loader outlive LoadRooms, while the benchmark
// loops go on switching rooms.
pkgw::Bytes g_Bytes;

// Builds a package in memory with the full room at index 0 and an empty one at index 1, then loads
// it. Both benchmarks load into the same globals, so everything from the previous load is freed
// first, before g_Bytes is overwritten.
void LoadRooms(int instances, bool sameDepth)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    Room_Free();
    Layer_FreePools();
    InstanceIdHash_FreeAll();
    Object_FreeAll();
    Package_Reset();
    pkgw::ObjectInfo a;
    a.name = "a";
    pkgw::ObjectInfo b = a;
    b.name = "b";
    b.depth = -5;
    pkgw::RoomInfo r;
    r.name = "r";
    for (int i = 0; i < instances; ++i) {
        pkgw::RoomInstanceInfo e;
        e.id = 100000 + i;
        // With sameDepth every instance is of object a; otherwise even i gives a and odd i gives
        // b, so depths alternate with -5 along the list.
        e.object = sameDepth ? 0 : i % 2;
        e.x = i;
        r.instances.push_back(e);
    }
    pkgw::RoomInfo empty;
    empty.name = "empty";
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.roomOrder = {0, 1};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::WriteOBJT(w, {a, b}, 15);
    pkgw::WriteROOM(w, {r, empty});
    w.AddStrings();
    g_Bytes = w.Build();
    Object_RegisterLoader();
    Room_RegisterLoader();
    Room_InstallHooks();
    LoadGameData_FirstPass(g_Bytes.data(), uint32_t(g_Bytes.size()));
    LoadGameData_ProcessChunks(g_Bytes.data(), uint32_t(g_Bytes.size()));
    ObjectLists_Build();
}

void BM_EnterAndLeave(benchmark::State& state)
{
    LoadRooms(int(state.range(0)), state.range(1) != 0);
    Room_StartGame();
    for (auto _ : state) {
        // Leaves the full room for the empty one, then enters it again, so one counted item is an
        // instance both removed and created.
        SwitchRoom(1);
        SwitchRoom(0);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    Room_EndGame();
}
BENCHMARK(BM_EnterAndLeave)->Args({1000, 1})->Args({1000, 0})->Args({10000, 1});
// Entering grows linearly: the time per instance at 100k and 1M stays level.
BENCHMARK(BM_EnterAndLeave)->Args({100000, 1})->Args({1000000, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DepthChanges(benchmark::State& state)
{
    LoadRooms(int(state.range(0)), true);
    Room_StartGame();
    float d = 0;
    for (auto _ : state) {
        // Flips between 10 and 0, starting with 10, so no two successive passes set the same
        // depth.
        d = d == 0 ? 10 : 0;
        int n = 0;
        // Stops after 100 instances; both registered sizes are larger, which makes the fixed 100
        // in the item count right.
        for (CInstance* i = g_RunRoom->activeHead; i && n < 100; i = i->next, ++n) i->SetDepth(d);
        Room_UpdateActiveLists();
    }
    state.SetItemsProcessed(state.iterations() * 100);
    Room_EndGame();
}
BENCHMARK(BM_DepthChanges)->Arg(1000)->Arg(10000);

} // namespace
