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

// The water rules written as one would for this scene alone.
struct PlainFluid {
    std::vector<b2Vec2> p, v;
    float width = 0, d = 2 * kRadius, density = 1, damping = 1;
    struct Key {
        uint64_t key;
        int32_t index;
    };
    struct Pair {
        int32_t a, b;
        float w;
        b2Vec2 n;
    };
    std::vector<Key> keys;
    std::vector<Pair> pairs;
    std::vector<float> weight;

    static uint64_t KeyOf(int32_t cx, int32_t cy) { return uint64_t(uint32_t(cy + (1 << 30))) << 32 | uint32_t(cx + (1 << 30)); }

    void Step()
    {
        const size_t n = p.size();
        const float vc = d / kH, vc2 = vc * vc;
        const b2Vec2 dv = kH * kGravity;
        for (size_t i = 0; i < n; ++i) {
            b2Vec2 u = v[i] + dv;
            const float u2 = b2Dot(u, u);
            if (u2 > vc2) u *= vc / std::sqrt(u2);
            b2Vec2 q = p[i] + kH * u;
            // The box as a clamp.
            if (q.y > -kRadius) q.y = -kRadius, u.y = std::min(u.y, 0.0f);
            if (q.x < kRadius) q.x = kRadius, u.x = std::max(u.x, 0.0f);
            if (q.x > width - kRadius) q.x = width - kRadius, u.x = std::min(u.x, 0.0f);
            p[i] = q;
            v[i] = u;
        }
        // Sorted grid of cell d.
        const float inv = 1.0f / d;
        keys.resize(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = {KeyOf(int32_t(std::floor(p[i].x * inv)), int32_t(std::floor(p[i].y * inv))), int32_t(i)};
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.key < b.key; });
        pairs.clear();
        const float d2 = d * d;
        auto pair = [&](int32_t a, int32_t b) {
            const b2Vec2 delta = p[size_t(b)] - p[size_t(a)];
            const float r2 = b2Dot(delta, delta);
            if (!(r2 < d2)) return;
            const float r = std::sqrt(r2);
            pairs.push_back({a, b, 1.0f - r * inv, r > 0.0f ? (1.0f / r) * delta : b2Vec2(1.0f, 0.0f)});
        };
        // Walk the next cell of the row and the three of the next row with
        // cursors that only move forwards.
        size_t right = 0, below[3] = {0, 0, 0};
        for (size_t k = 0; k < n; ++k) {
            const uint64_t key = keys[k].key;
            const int32_t a = keys[k].index;
            for (size_t m = k + 1; m < n && keys[m].key == key; ++m) pair(a, keys[m].index);
            const uint64_t targets[4] = {key + 1, key + (uint64_t(1) << 32) - 1, key + (uint64_t(1) << 32),
                                         key + (uint64_t(1) << 32) + 1};
            size_t* cursor[4] = {&right, &below[0], &below[1], &below[2]};
            for (int t = 0; t < 4; ++t) {
                size_t& c = *cursor[t];
                while (c < n && keys[c].key < targets[t]) ++c;
                for (size_t m = c; m < n && keys[m].key == targets[t]; ++m) pair(a, keys[m].index);
            }
        }
        // Pressure.
        weight.assign(n, 0.0f);
        for (const Pair& c : pairs) {
            weight[size_t(c.a)] += c.w;
            weight[size_t(c.b)] += c.w;
        }
        const float critical = 0.05f * density * vc * vc;
        for (float& w : weight) w = critical * std::max(0.0f, std::min(w, 5.0f) - 1.0f);
        const float k = kH / (density * d);
        for (const Pair& c : pairs) {
            const b2Vec2 f = (k * c.w * (weight[size_t(c.a)] + weight[size_t(c.b)])) * c.n;
            v[size_t(c.a)] -= f;
            v[size_t(c.b)] += f;
        }
        // Damping.
        for (const Pair& c : pairs) {
            const float vn = b2Dot(v[size_t(c.b)] - v[size_t(c.a)], c.n);
            if (vn < 0.0f) {
                const b2Vec2 f = (damping * c.w * vn) * c.n;
                v[size_t(c.a)] += f;
                v[size_t(c.b)] -= f;
            }
        }
    }
};

void BM_FluidPlainLoop(benchmark::State& state)
{
    const int n = int(state.range(0));
    FluidScene& scene = Scene(n);
    PlainFluid plain;
    plain.p = scene.particles.position;
    plain.v = scene.particles.velocity;
    plain.width = scene.width;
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
