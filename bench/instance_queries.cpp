// collision_rectangle and place_free over a room of 1,000 and 10,000 solid
// 16 x 16 box instances, asked where nothing is (so every instance is
// visited), beside a plain scan of the same boxes in a std::vector and a
// query of Box2D's b2DynamicTree holding them.
//
// Items are instances looked at per second (for the tree, the instances it
// holds). Goal: the walks within 3x of the plain scan's rate; the tree's
// figure says whether an index over the instances would pay.
//
// For the record, /PlaceFreeAfterMoves: before each place_free, 16 of the
// instances move a pixel (and back the next time), so their boxes go stale
// and the walk works them out again, as in a room where things move. And
// /EachMovesAndAsks: every instance in turn moves a pixel and asks
// place_free where it now is, as a room where each instance steps itself
// (items are the instances that moved and asked).
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Console.h"
#include "runtime/Collision.h"
#include "runtime/Command.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Wiring.h"

#include <benchmark/benchmark.h>
#include <box2d/b2_dynamic_tree.h>

#include <random>
#include <vector>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

constexpr int kRoomSize = 20000;
constexpr int kBoxSize = 16;

struct Box {
    int32_t left, top, right, bottom;
};

pkgw::Bytes g_Bytes;
int g_Loaded = -1;
CInstance* g_Self = nullptr;
std::vector<Box> g_Boxes;

// One room holding n solid boxes at random places, entered; the caller's
// instance stands outside the room where nothing is.
void LoadRoom(int n)
{
    if (g_Loaded == n) return;
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    if (g_Loaded < 0) Runner_Connect();
    Room_Free();
    InstanceIdHash_FreeAll();
    Object_FreeAll();
    Package_Reset();
    pkgw::SpriteRecord s;
    s.name = "box";
    s.width = s.height = kBoxSize;
    s.bboxRight = s.bboxBottom = kBoxSize - 1;
    s.frames = {-1};
    s.masks = {std::vector<uint8_t>(size_t(kBoxSize * kBoxSize), 1)};
    pkgw::ObjectInfo o;
    o.name = "wall";
    o.sprite = 0;
    o.solid = true;
    pkgw::RoomInfo r;
    r.name = "r";
    r.width = r.height = kRoomSize;
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::WriteSPRT(w, {s}, {});
    pkgw::WriteOBJT(w, {o}, 15);
    pkgw::WriteROOM(w, {r});
    w.AddStrings();
    g_Bytes = w.Build();
    LoadGameData_FirstPass(g_Bytes.data(), uint32_t(g_Bytes.size()));
    LoadGameData_ProcessChunks(g_Bytes.data(), uint32_t(g_Bytes.size()));
    Object_LinkParents();
    ObjectLists_Build();
    Room_StartGame();
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> place(0, kRoomSize - kBoxSize);
    g_Boxes.clear();
    for (int i = 0; i < n; ++i) {
        CInstance* inst = Command_InstanceCreate(0, float(place(rng)), float(place(rng)));
        Collision_FreshBox(inst);
        g_Boxes.push_back({inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom});
    }
    g_Self = Command_InstanceCreate(0, -1000, -1000);
    g_Self->solid = false;
    g_Loaded = n;
}

void BM_CollisionRectangle(benchmark::State& state)
{
    const int n = int(state.range(0));
    LoadRoom(n);
    int found = 0;
    for (auto _ : state) {
        found += Command_CollisionRectangle(g_Self, -500, -500, -400, -400, kInstanceAll, false, true);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_CollisionRectangle)->Arg(1000)->Arg(10000);

void BM_PlaceFree(benchmark::State& state)
{
    const int n = int(state.range(0));
    LoadRoom(n);
    bool free = true;
    for (auto _ : state) {
        free &= Command_PlaceFree(g_Self, -500, -500);
        benchmark::DoNotOptimize(free);
    }
    if (!free) state.SkipWithError("the place was meant to be free");
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_PlaceFree)->Arg(1000)->Arg(10000);

void BM_PlaceFreeAfterMoves(benchmark::State& state)
{
    const int n = int(state.range(0));
    LoadRoom(n);
    std::vector<CInstance*> movers;
    const int stride = n / 16;
    int k = 0;
    for (CInstance* inst = g_RunRoom->activeHead; inst; inst = inst->next, ++k)
        if (inst != g_Self && k % stride == 0 && movers.size() < 16) movers.push_back(inst);
    bool free = true;
    float step = 1.0f;
    for (auto _ : state) {
        for (CInstance* inst : movers) inst->SetPosition(inst->x + step, inst->y);
        step = -step;
        free &= Command_PlaceFree(g_Self, -500, -500);
        benchmark::DoNotOptimize(free);
    }
    if (!free) state.SkipWithError("the place was meant to be free");
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_PlaceFreeAfterMoves)->Arg(1000)->Arg(10000);

void BM_EachMovesAndAsks(benchmark::State& state)
{
    const int n = int(state.range(0));
    LoadRoom(n);
    std::vector<CInstance*> all;
    for (CInstance* inst = g_RunRoom->activeHead; inst; inst = inst->next) all.push_back(inst);
    float step = 1.0f;
    int blocked = 0;
    for (auto _ : state) {
        for (CInstance* inst : all) {
            inst->SetPosition(inst->x + step, inst->y);
            blocked += !Command_PlaceFree(inst, inst->x, inst->y + 1);
        }
        step = -step;
        benchmark::DoNotOptimize(blocked);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(all.size()));
}
BENCHMARK(BM_EachMovesAndAsks)->Arg(1000)->Arg(10000);

void BM_VectorScan(benchmark::State& state)
{
    const int n = int(state.range(0));
    LoadRoom(n);
    const Box q{-500, -500, -400, -400};
    for (auto _ : state) {
        int hits = 0;
        for (const Box& b : g_Boxes)
            hits += b.left <= q.right && q.left <= b.right && b.top <= q.bottom && q.top <= b.bottom;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_VectorScan)->Arg(1000)->Arg(10000);

struct TreeQuery {
    int hits = 0;
    bool QueryCallback(int32) { return ++hits, true; }
};

void BM_DynamicTree(benchmark::State& state)
{
    const int n = int(state.range(0));
    LoadRoom(n);
    b2DynamicTree tree;
    for (const Box& b : g_Boxes) {
        b2AABB a;
        a.lowerBound.Set(float(b.left), float(b.top));
        a.upperBound.Set(float(b.right + 1), float(b.bottom + 1));
        tree.CreateProxy(a, nullptr);
    }
    b2AABB q;
    q.lowerBound.Set(-500, -500);
    q.upperBound.Set(-400, -400);
    for (auto _ : state) {
        TreeQuery t;
        tree.Query(&t, q);
        benchmark::DoNotOptimize(t.hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_DynamicTree)->Arg(1000)->Arg(10000);

}  // namespace
