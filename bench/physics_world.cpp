// The physics layer's own share of a game step and of making bodies, beside
// the library doing the same work raw in the same run:
// - BM_WorldUpdate: 2,000 boxes settling on a floor, one PhysicsWorldUpdate
//   per iteration (library step, forces cleared, previous positions, the copy
//   back into the instances); BM_RawStep: b2World::Step and ClearForces on
//   the same scene built straight on the library; BM_LibraryStepInOurWorld:
//   the library's step on our world. Goal: the update's own share (update
//   less the library's step on our world) at most 10% of the step.
// - BM_BindBodies: 2,000 instances get their bodies through AddFixture
//   (checks, categories, records); BM_RawBodies: the same bodies and fixtures
//   made raw.
// - BM_EnterPhysicsRoom / BM_EnterPlainRoom: entering (and leaving) a room of
//   2,000 physics instances and a floor, with physics on and with it off;
//   BM_RawRoomBodies: the world, the same bodies and fixtures made raw and
//   destroyed. Goal: (physics - plain) at most 2 x raw.
// Run with --benchmark_enable_random_interleaving=true and repetitions, so
// that ours and the library's alternate under the same load.
#include "PhysicsBench.h"

#include "physics/PhysicsWorld_Class.h"
#include "runtime/Instance.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <memory>
#include <vector>

namespace {

constexpr int kBoxes = 2000;
constexpr float kScale = 0.1f;

// Box i of the pile, in pixels: 50 columns, 40 rows, 12 px apart.
float BoxX(int i) { return 100.0f + float(i % 50) * 12.0f; }
float BoxY(int i) { return 500.0f - float(i / 50) * 12.0f; }

struct Scene {
    std::unique_ptr<CPhysicsWorld> world;
    std::vector<std::unique_ptr<CInstance>> instances;
    CPhysicsFixture box, floor;

    Scene()
    {
        box.SetBoxShape(0.5f, 0.5f);
        box.density = 1.0f;
        box.filter.group = 1;   // every box touches every box and the floor
        floor.SetBoxShape(40.0f, 1.0f);
        floor.filter.group = 1;
    }
    void Bind()
    {
        world = std::make_unique<CPhysicsWorld>(kScale, 60);
        instances.clear();
        auto make = [&](float x, float y, CPhysicsFixture& def) {
            instances.push_back(std::make_unique<CInstance>(x, y, 100001 + int(instances.size()), -1, false));
            world->AddFixture(&def, instances.back().get(), 0.0f, 0.0f);
        };
        make(400.0f, 530.0f, floor);
        for (int i = 0; i < kBoxes; ++i) make(BoxX(i), BoxY(i), box);
    }
    ~Scene()
    {
        // Bodies go with the world; the instances forget them first.
        world.reset();
        instances.clear();
    }
};

std::unique_ptr<b2World> RawScene()
{
    auto w = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
    w->SetAutoClearForces(false);
    b2BodyDef fd;
    fd.position.Set(400.0f * kScale, 530.0f * kScale);
    b2PolygonShape ground;
    ground.SetAsBox(40.0f * kScale, 1.0f * kScale);
    w->CreateBody(&fd)->CreateFixture(&ground, 0.0f);
    b2PolygonShape shape;
    shape.SetAsBox(0.5f * kScale, 0.5f * kScale);
    for (int i = 0; i < kBoxes; ++i) {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(BoxX(i) * kScale, BoxY(i) * kScale);
        w->CreateBody(&bd)->CreateFixture(&shape, 1.0f);
    }
    return w;
}

void BM_WorldUpdate(benchmark::State& state)
{
    Scene s;
    s.Bind();
    for (int i = 0; i < 120; ++i) PhysicsWorldUpdate(s.world.get(), 60, false);
    for (auto _ : state) PhysicsWorldUpdate(s.world.get(), 60, false);
}
BENCHMARK(BM_WorldUpdate)->Unit(benchmark::kMillisecond);

// The library's step alone on our world (our contact filter and listener
// take part, as in every update): what BM_WorldUpdate adds to it is the
// update's own share.
void BM_LibraryStepInOurWorld(benchmark::State& state)
{
    Scene s;
    s.Bind();
    for (int i = 0; i < 120; ++i) PhysicsWorldUpdate(s.world.get(), 60, false);
    b2World* w = s.world->world;
    for (auto _ : state) {
        w->Step(1.0f / 60.0f, 10, 10);
        w->ClearForces();
        // The contacts the listener recorded are let go as the update's
        // dispatch would, without events.
        while (s.world->Contacts().Pop()) {
        }
    }
}
BENCHMARK(BM_LibraryStepInOurWorld)->Unit(benchmark::kMillisecond);

void BM_RawStep(benchmark::State& state)
{
    std::unique_ptr<b2World> w = RawScene();
    for (int i = 0; i < 120; ++i) {
        w->Step(1.0f / 60.0f, 10, 10);
        w->ClearForces();
    }
    for (auto _ : state) {
        w->Step(1.0f / 60.0f, 10, 10);
        w->ClearForces();
    }
}
BENCHMARK(BM_RawStep)->Unit(benchmark::kMillisecond);

void BM_BindBodies(benchmark::State& state)
{
    for (auto _ : state) {
        Scene s;
        s.Bind();
        benchmark::DoNotOptimize(s.world->world->GetBodyCount());
    }
}
BENCHMARK(BM_BindBodies)->Unit(benchmark::kMillisecond);

void BM_RawBodies(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<b2World> w = RawScene();
        benchmark::DoNotOptimize(w->GetBodyCount());
    }
}
BENCHMARK(BM_RawBodies)->Unit(benchmark::kMillisecond);

// The room entry: rooms 0 (physics) and 1 (physics off) hold the same floor
// and 2,000 one-pixel boxes of the pile above; room 2 is empty.
void LoadEntryRooms()
{
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    physicspkg::Game g;
    g.objects = {physbench::Square("oFloor", 0.0f, 400.0f, 10.0f), physbench::Square("oBox", 1.0f, 0.5f, 0.5f)};
    pkgw::RoomInfo on = physicspkg::Room("rPhysics", 60, kScale, 0.0f, 10.0f);
    on.width = 1000;
    on.height = 1000;
    on.instances.push_back(physicspkg::At(0, 100001, 400, 530));
    for (int i = 0; i < kBoxes; ++i)
        on.instances.push_back(physicspkg::At(1, 100002 + i, int(BoxX(i)), int(BoxY(i))));
    pkgw::RoomInfo off = on;
    off.name = "rPlain";
    off.physics = 0;
    for (size_t i = 0; i < off.instances.size(); ++i) off.instances[i].id = 110000 + int(i);
    pkgw::RoomInfo empty;
    empty.name = "rEmpty";
    g.rooms = {empty, on, off};
    physbench::Load(g);
}

void EnterRoom(benchmark::State& state, int room)
{
    LoadEntryRooms();
    for (auto _ : state) {
        SwitchRoom(room);
        benchmark::DoNotOptimize(g_RunRoom);
        SwitchRoom(0);
    }
}

void BM_EnterPhysicsRoom(benchmark::State& state) { EnterRoom(state, 1); }
BENCHMARK(BM_EnterPhysicsRoom)->Unit(benchmark::kMillisecond);

void BM_EnterPlainRoom(benchmark::State& state) { EnterRoom(state, 2); }
BENCHMARK(BM_EnterPlainRoom)->Unit(benchmark::kMillisecond);

void BM_RawRoomBodies(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<b2World> w = physbench::RawWorld(0.0f, 10.0f);
        physbench::RawStatic(*w, kScale, 400.0f, 530.0f, 400.0f, 10.0f);
        for (int i = 0; i < kBoxes; ++i) physbench::RawBox(*w, kScale, float(int(BoxX(i))), float(int(BoxY(i))), 0.5f, 1.0f);
        benchmark::DoNotOptimize(w->GetBodyCount());
    }
}
BENCHMARK(BM_RawRoomBodies)->Unit(benchmark::kMillisecond);

}  // namespace
