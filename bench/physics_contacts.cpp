// The cost of recording contacts and dispatching collision events, beside
// the library's steps of the same game step in the same run:
// - BM_ContactsUpdate: an awake pile of 2,000 ten-pixel boxes (50 columns of
//   40, touching, between two walls on a floor: about 4,000 touching pairs)
//   at update speed 120 and room speed 60, every box with an empty collision
//   event for boxes, the floor and the walls; one PhysicsWorldUpdate per
//   iteration (two library steps, the contact records, the events of every
//   pair both ways, the copy back into the instances).
// - BM_RawTwoSteps: the same pile built straight on the library, two steps of
//   1/120 s and ClearForces per iteration.
// Goal: (ours - raw) at most 15% of raw (which also holds the world's own
// share of the update, the copy back and the previous positions).
// Run with --benchmark_enable_random_interleaving=true and repetitions, so
// that both alternate under the same load.
#include "PhysicsBench.h"

#include <benchmark/benchmark.h>

namespace {

constexpr float kScale = 0.1f;
constexpr int kColumns = 50, kRows = 40;
constexpr float kHalf = 5.0f;
constexpr int kWarmUp = 60;

float BoxX(int i) { return 100.0f + float(i % kColumns) * 2.0f * kHalf; }
float BoxY(int i) { return 600.0f - kHalf - float(i / kColumns) * 2.0f * kHalf; }

// Floor under the pile and walls on both sides, in pixels: centre, half sizes.
struct Slab { float x, y, hw, hh; };
constexpr Slab kFloor = {350.0f, 610.0f, 300.0f, 10.0f};
constexpr Slab kLeftWall = {85.0f, 400.0f, 10.0f, 200.0f};
constexpr Slab kRightWall = {605.0f, 400.0f, 10.0f, 200.0f};

void KeepAwake(b2World* w)
{
    for (b2Body* b = w->GetBodyList(); b; b = b->GetNext()) b->SetSleepingAllowed(false);
}

double TouchingPairs(b2World* w)
{
    int n = 0;
    for (b2Contact* c = w->GetContactList(); c; c = c->GetNext()) n += c->IsTouching() ? 1 : 0;
    return double(n);
}

CPhysicsWorld* LoadPile()
{
    physicspkg::Game g;
    g.objects = {physbench::Square("oFloor", 0.0f, kFloor.hw, kFloor.hh),
                 physbench::Square("oWall", 0.0f, kLeftWall.hw, kLeftWall.hh),
                 physbench::Square("oBox", 1.0f, kHalf, kHalf)};
    const int empty = g.Unit("tql_Object_oBox_Collision", "");
    for (int other = 0; other < 3; ++other) g.On(2, 4, other, empty);
    pkgw::RoomInfo r = physicspkg::Room("rPile", 60, kScale, 0.0f, 10.0f);
    r.width = r.height = 1000;
    r.instances.push_back(physicspkg::At(0, 100001, int(kFloor.x), int(kFloor.y)));
    r.instances.push_back(physicspkg::At(1, 100002, int(kLeftWall.x), int(kLeftWall.y)));
    r.instances.push_back(physicspkg::At(1, 100003, int(kRightWall.x), int(kRightWall.y)));
    for (int i = 0; i < kColumns * kRows; ++i)
        r.instances.push_back(physicspkg::At(2, 100004 + i, int(BoxX(i)), int(BoxY(i))));
    g.rooms = {r};
    physbench::Load(g);
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) return nullptr;
    w->updateSpeed = 120;
    KeepAwake(w->world);
    return w;
}

void BM_ContactsUpdate(benchmark::State& state)
{
    CPhysicsWorld* w = LoadPile();
    if (!w) {
        state.SkipWithError("no physics world");
        return;
    }
    for (int i = 0; i < kWarmUp; ++i) PhysicsWorldUpdate(w, 60, false);
    const int capacity = w->Contacts().Capacity();
    for (auto _ : state) PhysicsWorldUpdate(w, 60, false);
    state.counters["touching"] = TouchingPairs(w->world);
    // Records the stack grew by while timed (a pile that settles into more
    // pairs than it had).
    state.counters["grown"] = double(w->Contacts().Capacity() - capacity);
}
BENCHMARK(BM_ContactsUpdate)->Unit(benchmark::kMillisecond);

void BM_RawTwoSteps(benchmark::State& state)
{
    std::unique_ptr<b2World> w = physbench::RawWorld(0.0f, 10.0f);
    for (const Slab& s : {kFloor, kLeftWall, kRightWall}) physbench::RawStatic(*w, kScale, s.x, s.y, s.hw, s.hh);
    for (int i = 0; i < kColumns * kRows; ++i) physbench::RawBox(*w, kScale, BoxX(i), BoxY(i), kHalf, 1.0f);
    KeepAwake(w.get());
    auto step = [&] {
        w->Step(1.0f / 120.0f, 10, 10);
        w->Step(1.0f / 120.0f, 10, 10);
        w->ClearForces();
    };
    for (int i = 0; i < kWarmUp; ++i) step();
    for (auto _ : state) step();
    state.counters["touching"] = TouchingPairs(w.get());
}
BENCHMARK(BM_RawTwoSteps)->Unit(benchmark::kMillisecond);

}  // namespace
