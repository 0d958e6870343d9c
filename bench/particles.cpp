// Particle systems updated and drawn every frame on the OpenGL device
// headless, beside LÖVE 11's ParticleSystem with the same load in the same run.
//
// BM_ParticlesGL/<n>: n live particles (a stream of n / 60 a step, each
// living 60 steps, moving 1 pixel a step over a 960 x 540 target) drawn as
// 64 x 64 alpha-blended quads of the flare shape; each frame one update, one
// draw, and one pixel read back. Goal: no slower than LÖVE.
//
// BM_Love11ParticlesSameRun/<n>: a LÖVE ParticleSystem with n particles
// living one second, emitted at n a second over the same area, updated by
// 1/60 s and drawn with alpha blending from a 64 x 64 image, one pixel read
// back per frame (skipped when LÖVE is not installed).
//
// BM_ParticlesInterleavedBlend: 10,000 particles whose types alternate
// between additive and normal blending; reports the draw calls per frame
// that the blend switches cost.
//
// BM_ParticlesUpdateTrickle, BM_ParticleTablesMade, BM_ParticleDepthMerge: below.
#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include "QuadWorkload.h"

#include <memory>
#include <vector>

#include "core/Random.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_BuiltinImages.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "physics/Particle_Main.h"
#include "physics/Particle_System.h"
#include "platform/gfx/gl/GLDevice.h"

namespace {

constexpr int kLife = 60;

// The OpenGL device headless with the 2D states, the shape textures, and a
// 1 x 1 probe to read a pixel back each frame.
struct ParticleStage {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> dev;
    GfxRef<GfxSurface> bb, probe;

    bool Open()
    {
        system = Gfx_CreateGLSystem(GfxGLOptions{true});
        GfxPresentParams pp;
        pp.backBufferWidth = kWidth;
        pp.backBufferHeight = kHeight;
        pp.enableAutoDepthStencil = false;
        if (!system || system->CreateDevice(0, nullptr, 0, pp, dev) != GfxResult::Ok) return false;
        g_pD3DDevice = dev.get();
        GR_Draw_Init();
        dev->SetRenderState(GfxRS::Lighting, 0);
        dev->SetRenderState(GfxRS::CullMode, GfxCull_None);
        dev->SetRenderState(GfxRS::AlphaBlendEnable, 1);
        dev->SetTextureStageState(0, GfxTSS::ColorArg2, GfxTA_Diffuse);
        dev->SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_Modulate);
        dev->SetTextureStageState(0, GfxTSS::AlphaArg2, GfxTA_Diffuse);
        dev->SetTransform(GfxTransform::Projection, Ortho2D(kWidth, kHeight));
        size_t size = 0;
        const uint8_t* table = GR_BuiltinImageTable(size);
        GR_Texture_RegisterBuiltins(table, size);
        Particle_InitShapeTextures();
        dev->GetBackBuffer(bb.out());
        dev->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, 0, true, probe.out());
        Random_SetSeed(1);
        return true;
    }
    void Frame(int sys)
    {
        ParticleSystem_Update(sys);
        dev->BeginScene();
        dev->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        ParticleSystem_Draw(sys);
        GraphicsFlush();
        dev->EndScene();
        GR_Batch_NewFrame();
        GfxRect one{0, 0, 1, 1};
        dev->StretchRect(bb.get(), &one, probe.get(), nullptr, GfxTextureFilter::Point);
        GfxLockedRect lr;
        probe->LockRect(lr, nullptr, GfxLock_ReadOnly);
        benchmark::DoNotOptimize(*static_cast<uint32_t*>(lr.bits));
        probe->UnlockRect();
    }
    ~ParticleStage()
    {
        ParticleSystem_FreeAll();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
    }
};

int FlareType(bool additive)
{
    const int t = ParticleType_Create();
    ParticleType_Shape(t, 8);
    ParticleType_Life(t, kLife, kLife);
    ParticleType_Speed(t, 1, 1, 0, 0);
    ParticleType_Direction(t, 0, 360, 0, 0);
    ParticleType_Alpha2(t, 1, 0.4f);
    ParticleType_Blend(t, additive);
    return t;
}

void BM_ParticlesGL(benchmark::State& state)
{
    ParticleStage stage;
    if (!stage.Open()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const int n = int(state.range(0));
    const int sys = ParticleSystem_Create();
    const int type = FlareType(false);
    const int e = ParticleEmitter_Create(sys);
    ParticleEmitter_Region(sys, e, 0, float(kWidth), 0, float(kHeight), 0, 0);
    ParticleEmitter_Stream(sys, e, type, n / kLife);
    for (int i = 0; i < kLife; ++i) ParticleSystem_Update(sys);   // the steady count
    uint64_t frames = 0;
    for (auto _ : state) {
        stage.Frame(sys);
        ++frames;
    }
    state.counters["live"] = double(ParticleSystem_Count(sys));
    state.counters["particles_per_second"] =
        benchmark::Counter(double(frames) * ParticleSystem_Count(sys), benchmark::Counter::kIsRate);
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParticlesGL)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* kLoveParticlesMain = R"(function love.run()
  local N = %d
  local data = love.image.newImageData(64, 64)
  data:mapPixel(function(x, y)
    local dx, dy = x - 31.5, y - 31.5
    return 1, 1, 1, math.max(0, 1 - math.sqrt(dx * dx + dy * dy) / 32)
  end)
  local img = love.graphics.newImage(data)
  local canvas = love.graphics.newCanvas(960, 540)
  local ps = love.graphics.newParticleSystem(img, N)
  ps:setParticleLifetime(1, 1)
  ps:setEmissionRate(N)
  ps:setPosition(480, 270)
  ps:setEmissionArea("uniform", 480, 270)
  ps:setSpeed(60, 60)
  ps:setSpread(2 * math.pi)
  ps:setColors(1, 1, 1, 1, 1, 1, 1, 0.4)
  for i = 1, 60 do ps:update(1 / 60) end
  love.graphics.setBlendMode("alpha")
  local frames, live, t0 = 0, 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    ps:update(1 / 60)
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0, 0, 0, 1)
    love.graphics.draw(ps)
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)
    frames = frames + 1
    live = live + ps:getCount()
  end
  print(string.format("particles_per_second %%.0f", live / (love.timer.getTime() - t0)))
  print(string.format("live %%.0f", live / frames))
  return function() return 0 end
end
)";

void BM_Love11ParticlesSameRun(benchmark::State& state)
{
    char main[4096];
    std::snprintf(main, sizeof main, kLoveParticlesMain, int(state.range(0)));
    LoveRun run;
    for (auto _ : state) run = Love_Run("particles", {{"conf.lua", kLoveQuadsConf}, {"main.lua", main}});
    if (!Love_Ran(state, run)) return;
    state.counters["particles_per_second"] = benchmark::Counter(run.Value("particles_per_second"));
    state.counters["live"] = run.Value("live");
}
BENCHMARK(BM_Love11ParticlesSameRun)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticlesInterleavedBlend(benchmark::State& state)
{
    ParticleStage stage;
    if (!stage.Open()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const int sys = ParticleSystem_Create();
    const int normal = FlareType(false), additive = FlareType(true);
    ParticleType_Life(normal, 1000000, 1000000);
    ParticleType_Life(additive, 1000000, 1000000);
    ParticleType_Speed(normal, 0, 0, 0, 0);
    ParticleType_Speed(additive, 0, 0, 0, 0);
    for (int i = 0; i < 10000; ++i)
        ParticleSystem_CreateParticles(sys, float(i % kWidth), float(i / kWidth * 50 % kHeight), i % 2 ? additive : normal,
                                       1);
    uint64_t frames = 0, calls = 0;
    for (auto _ : state) {
        const uint64_t before = g_BatchStats.drawCalls;
        stage.Frame(sys);
        calls += g_BatchStats.drawCalls - before;
        ++frames;
    }
    state.counters["draw_calls_per_frame"] = double(calls) / double(frames ? frames : 1);
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParticlesInterleavedBlend)->Unit(benchmark::kMillisecond)->UseRealTime();

// BM_ParticlesUpdateTrickle/<n>: one update of a system of n long-lived
// particles (no drawing), made by one burst, that the emitter's stream then
// feeds one particle a step: the
// update's cost should be that of its particles, not a copy of all of them
// for the one made.
void BM_ParticlesUpdateTrickle(benchmark::State& state)
{
    Random_SetSeed(1);
    const int sys = ParticleSystem_Create();
    const int type = ParticleType_Create();
    ParticleType_Life(type, 1000000, 1000000);
    const int e = ParticleEmitter_Create(sys);
    ParticleEmitter_Region(sys, e, 0, 100, 0, 100, 0, 0);
    ParticleEmitter_Burst(sys, e, type, int(state.range(0)));
    ParticleEmitter_Stream(sys, e, type, 1);
    for (auto _ : state) ParticleSystem_Update(sys);
    state.counters["live"] = double(ParticleSystem_Count(sys));
    ParticleSystem_FreeAll();
}
BENCHMARK(BM_ParticlesUpdateTrickle)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// BM_ParticleTablesMade/<n>: n particle types, n systems and n emitters of
// one system made one after another (then all freed): each should take the
// lowest empty slot without a walk over the table.
void BM_ParticleTablesMade(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) ParticleType_Create();
        for (int i = 0; i < n; ++i) ParticleSystem_Create();
        for (int i = 0; i < n; ++i) ParticleEmitter_Create(0);
        ParticleSystem_FreeAll();
    }
    state.counters["entries_per_second"] =
        benchmark::Counter(double(state.iterations()) * 3.0 * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParticleTablesMade)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// BM_ParticleDepthMerge/<n>: the room drawing's merge by depth over n
// particle systems at n different depths (empty, so only the questions
// count): the greatest depth, then the systems at each depth and the next
// depth below, as a frame asks them.
void BM_ParticleDepthMerge(benchmark::State& state)
{
    ParticleStage stage;
    if (!stage.Open()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const int n = int(state.range(0));
    for (int i = 0; i < n; ++i) ParticleSystem_Depth(ParticleSystem_Create(), float(i));
    int64_t depths = 0;
    for (auto _ : state) {
        for (float d = ParticleSystem_GetMaxDepth(); d > -1e9f; d = ParticleSystem_GetNextDepth(d)) {
            ParticleSystem_DrawAtDepth(d);
            ++depths;
        }
    }
    state.counters["depths_per_frame"] = double(depths) / double(state.iterations());
}
BENCHMARK(BM_ParticleDepthMerge)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
