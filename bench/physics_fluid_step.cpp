// One particle sub-step of water settled in a static box, beside a plain
// loop doing the water rules alone on the same particles in the same run:
// - BM_FluidStep/n: CPhysicsParticleSystem::Step on n water particles
//   (diameter 0.5 m) resting in a box of four static fixtures, with the
//   library world the step looks bodies up in (collisions, body contacts,
//   pressure and damping against the walls).
// - BM_FluidPlainLoop/n: gravity, the speed limit, integration, pairs on a
//   sorted grid with their weights, pressure and damping on the same
//   particles, walls as a clamp; no flags, groups or bodies.
// Goal: BM_FluidStep at most 1.5 x BM_FluidPlainLoop at 10,000 and 50,000.
// Items per second are particles per second.
#include "physics/PhysicsParticleSolver.h"
#include "physics/PhysicsParticles.h"

#include "PlainWater.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr float kH = 1.0f / 60.0f;
constexpr float kRadius = 0.25f;
const b2Vec2 kGravity(0.0f, 10.0f);

// A box of inner width w and height 40 m whose floor lies at y = 0
// (upwards negative), water filling its bottom from a lattice block.
struct FluidScene {
    std::unique_ptr<b2World> world;
    CPhysicsParticleSystem particles;
    float width = 0;

    explicit FluidScene(int n)
    {
        world = std::make_unique<b2World>(kGravity);
        particles.radius = kRadius;
        const float s = particles.Stride();
        // Pools four times as wide as they are deep.
        const int cols = std::max(20, int(std::sqrt(double(n) * 8.0)));
        width = float(cols) * s;
        b2BodyDef bd;
        b2Body* body = world->CreateBody(&bd);
        b2PolygonShape side;
        const float t = 1.0f, height = 200.0f;
        side.SetAsBox(width / 2 + t, t / 2, b2Vec2(width / 2, t / 2), 0.0f);   // floor
        body->CreateFixture(&side, 0.0f);
        side.SetAsBox(width / 2 + t, t / 2, b2Vec2(width / 2, -height - t / 2), 0.0f);   // lid
        body->CreateFixture(&side, 0.0f);
        side.SetAsBox(t / 2, height / 2, b2Vec2(-t / 2, -height / 2), 0.0f);
        body->CreateFixture(&side, 0.0f);
        side.SetAsBox(t / 2, height / 2, b2Vec2(width + t / 2, -height / 2), 0.0f);
        body->CreateFixture(&side, 0.0f);
        for (int i = 0; i < n; ++i) {
            const float x = s * (0.5f + float(i % cols)), y = -s * (0.5f + float(i / cols));
            particles.CreateParticle(0, b2Vec2(x, y), b2Vec2(0.0f, 0.0f), {255, 255, 255, 255}, 0);
        }
        // Settled: a few seconds of sub-steps before anything is timed.
        for (int k = 0; k < 240; ++k) Step();
    }
    void Step()
    {
        particles.Solver().SaveBodyTransforms(world.get());
        particles.Step(kH, kGravity, world.get());
    }
};

// The settled scenes, made once per count.
FluidScene& Scene(int n)
{
    static std::map<int, std::unique_ptr<FluidScene>> scenes;
    auto& s = scenes[n];
    if (!s) s = std::make_unique<FluidScene>(n);
    return *s;
}

void BM_FluidStep(benchmark::State& state)
{
    const int n = int(state.range(0));
    FluidScene& scene = Scene(n);
    // Every sub-step starts from the same settled state (put back untimed).
    const std::vector<b2Vec2> p0 = scene.particles.position, v0 = scene.particles.velocity;
    for (auto _ : state) {
        state.PauseTiming();
        scene.particles.position = p0;
        scene.particles.velocity = v0;
        state.ResumeTiming();
        scene.Step();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["contacts"] = double(scene.particles.Solver().Contacts().size());
    scene.particles.position = p0;
    scene.particles.velocity = v0;
}

void BM_FluidPlainLoop(benchmark::State& state)
{
    const int n = int(state.range(0));
    FluidScene& scene = Scene(n);
    PlainWater plain;
    plain.d = 2 * kRadius;
    plain.h = kH;
    plain.gravity = kGravity.y;
    plain.p = scene.particles.position;
    plain.v = scene.particles.velocity;
    plain.right = scene.width;
    for (auto _ : state) {
        state.PauseTiming();
        plain.p = scene.particles.position;
        plain.v = scene.particles.velocity;
        state.ResumeTiming();
        plain.Step();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["contacts"] = double(plain.pairs.size());
}

}  // namespace

// Alternated, so that the machine's load falls on both alike.
BENCHMARK(BM_FluidStep)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FluidPlainLoop)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FluidStep)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FluidPlainLoop)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FluidStep)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FluidPlainLoop)->Arg(50000)->Unit(benchmark::kMicrosecond);
