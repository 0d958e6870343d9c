// Physics particles drawn and exported.
//
// BM_ParticleDrawGL beside BM_Love11Quads in the same run: 10,000 particles a
// frame drawn with physics_particle_draw's routine (a world of 1,000
// particles at the positions of QuadWorkload.h, drawn 10 times a frame, each
// draw one batch) as the 32 x 32 half-transparent sprite, alpha blended into a
// 960 x 540 target on the OpenGL device headless, one pixel read back a
// frame; LÖVE 11 draws 10,000 quads of the same image at the same places
// (kLoveQuadsMain). Goal: no slower than LÖVE.
//
// BM_ParticleGetData/50000 beside BM_ParticleMemcpy/50000: every field of
// 50,000 particles (flags 31: flags, position, velocity, colour, category)
// written through the buffer's typed writes, and memcpy of as many bytes
// (1.4 MB), the floor. Goal: at most 8 x the memcpy.
#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include "BenchSprite.h"
#include "QuadTargetGL.h"

#include "files/Buffer_Pool.h"
#include "physics/Function_PhysicsParticles.h"
#include "physics/PhysicsWorld_Class.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float kScale = 0.1f;

void BM_ParticleDrawGL(benchmark::State& state)
{
    QuadTargetGL target;
    if (!target.Open(state)) return;
    OneSprite sprite;
    CPhysicsWorld world(kScale, 60);
    for (const auto& [x, y] : Positions())
        world.particles.CreateParticle(0, b2Vec2(x * kScale, y * kScale), b2Vec2(0.0f, 0.0f), {255, 255, 255, 255}, 0);
    target.RunFrames(state, "particle", [&] { PhysicsParticles_Draw(world, 0, 0, 0, 0); });
}
BENCHMARK(BM_ParticleDrawGL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Love11Quads(benchmark::State& state)
{
    RunLoveQuadsPerItem(state, "physics_particle_draw", kLoveQuadsMain, "particle");
}
BENCHMARK(BM_Love11Quads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kExported = 50000;
constexpr int kBytesPerParticle = 28;

void BM_ParticleGetData(benchmark::State& state)
{
    CPhysicsWorld world(kScale, 60);
    for (int i = 0; i < kExported; ++i)
        world.particles.CreateParticle(uint32_t(i & 0x1F0), b2Vec2(float(i % 300), float(i / 300)),
                                       b2Vec2(float(i % 7), -1.0f), {uint8_t(i), 2, 3, 255}, i % 5);
    const int id = Buffer_Create(kExported * kBytesPerParticle, 0, 1);   // fixed
    IBuffer* buffer = Buffer_Lookup(id);
    for (auto _ : state) {
        PhysicsParticles_WriteData(world, buffer, 31, 0, kExported);
        benchmark::DoNotOptimize(buffer->GetData()[kExported * kBytesPerParticle - 1]);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kExported) * kBytesPerParticle);
    Buffer_Delete(id);
}
BENCHMARK(BM_ParticleGetData)->Unit(benchmark::kMicrosecond);

void BM_ParticleMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(size_t(kExported) * kBytesPerParticle, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(from.size()));
}
BENCHMARK(BM_ParticleMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
