// Whole scenes through the runner beside their twins written straight on the
// library, alternated in one run:
// - boxes: 1,000 or 5,000 boxes of 8 x 8 px (scale 0.1) dropped in rows onto a
//   floor, room speed 60 (one library step of 1/60 s, 10 + 10 iterations a
//   game step), with no collision event, or with one on every box-box and
//   box-floor pair (a native handler that counts). Each iteration loads the
//   package, enters the room (untimed) and runs 120 game steps (the step
//   phases an unpaced headless frame runs, without drawing).
//   BM_Runner: physics on; BM_RunnerOff: the same package with the room's
//   physics off (the runner's own frame); BM_Twin: the same bodies made on a
//   raw b2World, stepped and forces cleared 120 times, with a contact
//   walk of the touching contacts calling a counting handler twice for
//   each (the game's two events) in the event case. BM_RunnerPhysicsPhase:
//   the runner's movement phase alone (world step, write-back, contact
//   dispatch), timed inside the same game steps.
//   The ratio of the issue: (Runner - RunnerOff) / Twin; with events the
//   frame of physics off is cheaper than the frame of a pile (the instance
//   collision phase meets overlapping boxes only when they pile), so
//   PhysicsPhase / Twin is also printed. Each Twin run also
//   compares its final body places, to the bit, with the runner's (counter
//   "agree": 1 when every body agrees).
// - water: 9,999 particles poured into a box of three static walls through
//   the runner (BM_WaterRunner, 120 game steps; BM_WaterRunnerOff the same
//   package with physics off), beside the plain loop of the water rules of
//   bench_physics_fluid_step (BM_WaterPlainLoop, 120 steps of the same
//   count, walls as a clamp, so its places are not compared).
// Run with --benchmark_repetitions and --benchmark_enable_random_interleaving
// so that ours and the twin's alternate under the same load.
#include "NativeHandlers.h"
#include "PhysicsBench.h"
#include "PlainWater.h"

#include "physics/PhysicsParticleSolver.h"
#include "physics/PhysicsParticles.h"
#include "runtime/Event.h"
#include "runtime/StepPhases.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float kScale = 0.1f;
constexpr int kSteps = 120;
size_t g_Events = 0;
void CountEvent(CInstance*, CInstance*) { ++g_Events; }

float BoxX(int i, int columns) { return 100.0f + float(i % columns) * 10.0f + 3.0f * float((i / columns) % 3); }
float BoxY(int i, int columns) { return 580.0f - float(i / columns) * 10.0f; }
int Columns(int n) { return n <= 1000 ? 40 : 100; }
float FloorWidth(int n) { return float(Columns(n)) * 10.0f + 200.0f; }

NativeHandlers g_Native;

// Loads a game as physbench::Load does, the handlers installed after the
// reset.
void LoadWithHandlers(physicspkg::Game& game)
{
    physbench::Load(game, [] { g_Native.Install("tql_Count_", {CountEvent}); });
}

void LoadBoxes(int n, bool events, bool physics)
{
    enum { kFloor = 0, kBox };
    physicspkg::Game g;
    g.compiled = true;
    pkgw::ObjectInfo floor = physicspkg::Box("oFloor", 0.0f);
    const float fw = FloorWidth(n);
    floor.points = {{0.0f, 0.0f}, {fw, 0.0f}, {fw, 20.0f}, {0.0f, 20.0f}};
    pkgw::ObjectInfo box = physicspkg::Box("oBox", 1.0f);
    box.points = {{0.0f, 0.0f}, {8.0f, 0.0f}, {8.0f, 8.0f}, {0.0f, 8.0f}};
    g.objects = {floor, box};
    if (!events) {
        // Without events, a shared collision group makes every pair collide.
        g.objects[kFloor].group = 1;
        g.objects[kBox].group = 1;
    } else {
        g.On(kBox, kEventCollision, kFloor, 0);
        g.On(kBox, kEventCollision, kBox, 0);
        g.On(kFloor, kEventCollision, kBox, 0);
    }
    pkgw::RoomInfo r = physicspkg::Room("room0", 60, kScale, 0.0f, 10.0f);
    r.physics = physics ? 1 : 0;
    r.width = int(fw) + 100;
    r.height = 700;
    r.instances.push_back(physicspkg::At(kFloor, 100001, 0, 600));
    for (int i = 0; i < n; ++i)
        r.instances.push_back(physicspkg::At(kBox, 100002 + i, int(BoxX(i, Columns(n))), int(BoxY(i, Columns(n)))));
    g.rooms = {r};
    LoadWithHandlers(g);
}

// One game step as an unpaced headless frame runs it, without drawing.
void GameStep()
{
    HandleStep(kStepBegin);
    HandleAlarm();
    HandleStep(kStepNormal);
    HandleInstanceMovement(false);
    HandleCollision();
    HandleStep(kStepEnd);
    UpdateActiveLists();
}

// The runner's last final places (x, y, angle bits of every box body).
std::vector<uint32_t> g_RunnerState[2][2];

std::vector<uint32_t> StateOf(const std::vector<const b2Body*>& bodies)
{
    std::vector<uint32_t> out;
    for (const b2Body* b : bodies) {
        const float v[3] = {b->GetPosition().x, b->GetPosition().y, b->GetAngle()};
        for (float f : v) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            out.push_back(bits);
        }
    }
    return out;
}

// The game step, with the time of its movement phase (where the world
// steps, positions are written back and collision events are dispatched)
// added to phase.
void GameStepTimed(double& phase)
{
    HandleStep(kStepBegin);
    HandleAlarm();
    HandleStep(kStepNormal);
    const auto t0 = std::chrono::steady_clock::now();
    HandleInstanceMovement(false);
    phase += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    HandleCollision();
    HandleStep(kStepEnd);
    UpdateActiveLists();
}

// phaseOnly: the iteration's time is that of the movement phases alone.
void Runner(benchmark::State& state, bool physics, bool phaseOnly = false)
{
    const int n = int(state.range(0));
    const bool events = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoadBoxes(n, events, physics);
        g_Events = 0;
        state.ResumeTiming();
        double phase = 0;
        for (int s = 0; s < kSteps; ++s) GameStepTimed(phase);
        if (phaseOnly) state.SetIterationTime(phase);
    }
    if (physics) {
        std::vector<const b2Body*> bodies;
        for (int i = 0; i < n; ++i)
            if (const CPhysicsObject* o = Physics_ObjectOf(Instance_FindById(100002 + i))) bodies.push_back(o->body);
        g_RunnerState[n > 1000][events] = StateOf(bodies);
        state.counters["events"] = double(g_Events);
    }
}
void BM_Runner(benchmark::State& state) { Runner(state, true); }
void BM_RunnerOff(benchmark::State& state) { Runner(state, false); }
void BM_RunnerPhysicsPhase(benchmark::State& state) { Runner(state, true, true); }


// The runner's final places of the scene (its last run's, or a run made
// now when the twin runs first).
const std::vector<uint32_t>& RunnerState(int n, bool events)
{
    std::vector<uint32_t>& state = g_RunnerState[n > 1000][events];
    if (state.empty()) {
        LoadBoxes(n, events, true);
        double phase = 0;
        for (int s = 0; s < kSteps; ++s) GameStepTimed(phase);
        std::vector<const b2Body*> bodies;
        for (int i = 0; i < n; ++i)
            if (const CPhysicsObject* o = Physics_ObjectOf(Instance_FindById(100002 + i))) bodies.push_back(o->body);
        state = StateOf(bodies);
    }
    return state;
}

void BM_Twin(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool events = state.range(1) != 0;
    const std::vector<uint32_t>& runner = RunnerState(n, events);
    std::vector<const b2Body*> bodies;
    std::unique_ptr<b2World> w;
    size_t begun = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w = physbench::RawWorld(0.0f, 10.0f);
        const float fw = FloorWidth(n);
        // The object's box from its points, placed at the instance's origin.
        {
            b2BodyDef bd;
            bd.position.Set(0.0f, 600.0f * kScale);
            const b2Vec2 pts[4] = {{0, 0}, {fw * kScale, 0}, {fw * kScale, 20 * kScale}, {0, 20 * kScale}};
            b2PolygonShape s;
            s.Set(pts, 4);
            b2FixtureDef fd;
            fd.shape = &s;
            fd.density = 0.0f;
            fd.friction = 0.2f;
            fd.restitution = 0.1f;
            w->CreateBody(&bd)->CreateFixture(&fd);
        }
        bodies.clear();
        for (int i = 0; i < n; ++i) {
            b2BodyDef bd;
            bd.type = b2_dynamicBody;
            bd.position.Set(float(int(BoxX(i, Columns(n)))) * kScale, float(int(BoxY(i, Columns(n)))) * kScale);
            bd.linearDamping = bd.angularDamping = 0.1f;
            const b2Vec2 pts[4] = {{0, 0}, {8 * kScale, 0}, {8 * kScale, 8 * kScale}, {0, 8 * kScale}};
            b2PolygonShape s;
            s.Set(pts, 4);
            b2FixtureDef fd;
            fd.shape = &s;
            fd.density = 1.0f;
            fd.friction = 0.2f;
            fd.restitution = 0.1f;
            b2Body* b = w->CreateBody(&bd);
            b->CreateFixture(&fd);
            bodies.push_back(b);
        }
        begun = 0;
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) {
            w->Step(1.0f / 60.0f, 10, 10);
            w->ClearForces();
            // The game's events: each touching pair's handler, once for
            // each of its two bodies.
            if (events)
                for (b2Contact* c = w->GetContactList(); c; c = c->GetNext())
                    if (c->IsTouching()) {
                        CountEvent(nullptr, nullptr);
                        CountEvent(nullptr, nullptr);
                        ++begun;
                    }
        }
    }
    state.counters["agree"] = !runner.empty() && runner == StateOf(bodies) ? 1.0 : 0.0;
    state.counters["touching"] = double(begun);
    w.reset();
}

void BoxArgs(benchmark::internal::Benchmark* b)
{
    b->Args({1000, 0})->Args({5000, 0})->Args({1000, 1})->Args({5000, 1});
    b->Unit(benchmark::kMillisecond)->Iterations(3);
}

// The water scene: a box of three static walls 64 m wide, 9,999 particles of
// radius 0.25 m in rows from its floor.
constexpr int kWater = 9999;
void LoadWater(bool physics)
{
    physicspkg::Game g;
    pkgw::ObjectInfo wall = physicspkg::Box("oWall", 0.0f);
    wall.points = {{0.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 400.0f}, {0.0f, 400.0f}};
    pkgw::ObjectInfo floor = physicspkg::Box("oFloor", 0.0f);
    floor.points = {{0.0f, 0.0f}, {660.0f, 0.0f}, {660.0f, 10.0f}, {0.0f, 10.0f}};
    g.objects = {wall, floor};
    pkgw::RoomInfo r = physicspkg::Room("room0", 60, kScale, 0.0f, 10.0f);
    r.physics = physics ? 1 : 0;
    r.width = 700;
    r.height = 700;
    r.instances = {physicspkg::At(0, 100001, 0, 200), physicspkg::At(0, 100002, 650, 200),
                   physicspkg::At(1, 100003, 0, 600)};
    g.rooms = {r};
    physbench::Load(g);
    if (!physics) return;
    CPhysicsWorld* w = Physics_CurrentWorld();
    w->particles.radius = 0.25f;
    const float s = w->particles.Stride();
    const int columns = int(64.0f / s);
    for (int i = 0; i < kWater; ++i)
        w->particles.CreateParticle(0, b2Vec2(1.0f + s * (0.5f + float(i % columns)), 60.0f - s * (0.5f + float(i / columns))),
                                    b2Vec2(0.0f, 0.0f), {255, 255, 255, 255}, 0);
}

void Water(benchmark::State& state, bool physics)
{
    for (auto _ : state) {
        state.PauseTiming();
        LoadWater(physics);
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s) GameStep();
    }
    if (physics) state.counters["contacts"] = double(Physics_CurrentWorld()->particles.Solver().Contacts().size());
}
void BM_WaterRunner(benchmark::State& state) { Water(state, true); }
void BM_WaterRunnerOff(benchmark::State& state) { Water(state, false); }

void BM_WaterPlainLoop(benchmark::State& state)
{
    // The plain loop of the water rules on the same particles: walls as a
    // clamp at the box's inner sides.
    PlainWater plain;
    plain.left = 1.0f;
    plain.right = 65.0f;
    plain.bottom = 60.0f;
    for (auto _ : state) {
        state.PauseTiming();
        const float s = 0.375f;
        const int columns = int(64.0f / s);
        plain.p.clear();
        plain.v.assign(kWater, b2Vec2(0.0f, 0.0f));
        for (int i = 0; i < kWater; ++i)
            plain.p.push_back(b2Vec2(1.0f + s * (0.5f + float(i % columns)), 60.0f - s * (0.5f + float(i / columns))));
        state.ResumeTiming();
        for (int k = 0; k < kSteps; ++k) plain.Step();
    }
    state.counters["contacts"] = double(plain.pairs.size());
}

}  // namespace

BENCHMARK(BM_Runner)->Apply(BoxArgs);
BENCHMARK(BM_RunnerOff)->Apply(BoxArgs);
BENCHMARK(BM_Twin)->Apply(BoxArgs);
BENCHMARK(BM_RunnerPhysicsPhase)->Apply(BoxArgs)->UseManualTime();
BENCHMARK(BM_WaterRunner)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WaterRunnerOff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WaterPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
