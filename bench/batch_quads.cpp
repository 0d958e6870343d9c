// Quads through the quad emitter and the vertex batch.
//
// BM_QuadEmitterRecording: texture-page entries drawn with GR_TPE_DrawExt into
// the batch on the recording device (no GPU), flushed every 1,000 quads: the
// cost of the emitter, the append test and the vertex writes. Goal: 10 million
// vertices a second, under 100 ns a quad.
//
// BM_BatchQuadsGL and BM_Love11QuadsSameRun: the same 32 x 32 alpha-blended
// quads as bench_gfx_quads, but emitted through GR_Texture_Draw and the batch
// on the OpenGL device headless, beside LÖVE 11 running the same workload in
// the same run (skipped when LÖVE is not installed).
#include <benchmark/benchmark.h>

#include "QuadWorkload.h"

#include <memory>
#include <vector>

#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_Texture.h"
#include "platform/gfx/gl/GLDevice.h"
#include "platform/gfx/recording/RecordingDevice.h"

namespace {

// Times textured quads pushed through the vertex batch on a recording device and on OpenGL, with a
// LÖVE run for comparison. Each device benchmark publishes its device in g_pD3DDevice before
// GR_Draw_Init and the texture creation, since the GR_ calls are given no device of their own. The
// timed loop then queues quads, calls GraphicsFlush and starts a new batch frame. Teardown frees
// the batch and the textures and clears the global while the local unique_ptr still holds the
// device.
void BM_QuadEmitterRecording(benchmark::State& state)
{
    auto system = Gfx_CreateRecordingSystem();
    std::unique_ptr<GfxDevice> dev;
    GfxPresentParams pp;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    if (system->CreateDevice(0, nullptr, 0, pp, dev) != GfxResult::Ok) {
        state.SkipWithError("no device");
        return;
    }
    // A borrowed pointer: dev keeps the ownership, so the global has to be reset before this
    // function returns.
    g_pD3DDevice = dev.get();
    GR_Draw_Init();
    int page = GR_Texture_Create(256, 256, false);
    // Brace initialisation rejects narrowing a non-constant int, hence the cast; the page id must
    // fit in 16 bits.
    TPageEntry e{0, 0, 32, 32, 2, 2, 28, 28, 32, 32, int16_t(page)};
    const auto pos = Positions();
    dev->BeginScene();
    uint64_t quads = 0;
    for (auto _ : state) {
        for (const auto& [x, y] : pos) GR_TPE_DrawExt(&e, 16, 16, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0);
        GraphicsFlush();
        GR_Batch_NewFrame();
        // The downcast is unchecked and relies on dev coming from the recording system above.
        // Clearing is part of the timed work and keeps one iteration's log out of the next.
        static_cast<GfxRecordingDevice*>(dev.get())->ClearLog();
        // Counts kBatch although the loop runs over pos, so Positions() must hold exactly kBatch
        // entries for the rates to be right.
        quads += kBatch;
    }
    dev->EndScene();
    state.SetItemsProcessed(int64_t(quads));
    state.counters["vertices_per_second"] = benchmark::Counter(double(quads * 6), benchmark::Counter::kIsRate);
    // kIsRate divides the quads by the elapsed seconds and kInvert flips that to seconds per quad:
    // 10 million quads in one second give 1e-7, which the console prints as 100n.
    state.counters["ns_per_quad"] =
        benchmark::Counter(double(quads), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    GR_Batch_FreeAll();
    GR_Texture_FreeAll();
    g_pD3DDevice = nullptr;
}
BENCHMARK(BM_QuadEmitterRecording);

void BM_BatchQuadsGL(benchmark::State& state)
{
    auto system = Gfx_CreateGLSystem(GfxGLOptions{true});
    std::unique_ptr<GfxDevice> dev;
    GfxPresentParams pp;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    pp.enableAutoDepthStencil = false;
    if (!system || system->CreateDevice(0, nullptr, 0, pp, dev) != GfxResult::Ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    g_pD3DDevice = dev.get();
    GR_Draw_Init();
    std::vector<uint32_t> px(32 * 32);
    // Dividing by 31 makes the ramps reach the full range: x = 31 gives 31 * 255 / 31 = 255 in
    // bits 16 to 23, and y does the same in bits 8 to 15. The top and bottom bytes stay 0x80.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            px[y * 32 + x] = 0x80000000u | uint32_t(x * 255 / 31) << 16 | uint32_t(y * 255 / 31) << 8 | 0x80u;
    int tex = GR_Texture_CreateFromData(32, 32, reinterpret_cast<uint8_t*>(px.data()), px.size() * 4);
    dev->SetRenderState(GfxRS::Lighting, 0);
    dev->SetRenderState(GfxRS::CullMode, GfxCull_None);
    dev->SetRenderState(GfxRS::AlphaBlendEnable, 1);
    dev->SetRenderState(GfxRS::SrcBlend, GfxBlend_SrcAlpha);
    dev->SetRenderState(GfxRS::DestBlend, GfxBlend_InvSrcAlpha);
    dev->SetTextureStageState(0, GfxTSS::ColorArg2, GfxTA_Diffuse);
    dev->SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_Modulate);
    dev->SetTextureStageState(0, GfxTSS::AlphaArg2, GfxTA_Diffuse);
    dev->SetTransform(GfxTransform::Projection, Ortho2D(kWidth, kHeight));
    GfxRef<GfxSurface> bb, probe;
    dev->GetBackBuffer(bb.out());
    dev->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, 0, true, probe.out());
    const auto pos = Positions();
    uint64_t quads = 0;
    for (auto _ : state) {
        dev->BeginScene();
        dev->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        for (uint32_t b = 0; b < kBatchesPerFrame; ++b) {
            for (const auto& [x, y] : pos) GR_Texture_Draw(tex, x, y);
            GraphicsFlush();
        }
        dev->EndScene();
        GR_Batch_NewFrame();
        // Copying one pixel and reading it on the CPU makes the iteration wait until the frame is
        // drawn. Without it the loop would mostly time the submission of commands.
        GfxRect one{0, 0, 1, 1};
        dev->StretchRect(bb.get(), &one, probe.get(), nullptr, GfxTextureFilter::Point);
        GfxLockedRect lr;
        probe->LockRect(lr, nullptr, GfxLock_ReadOnly);
        benchmark::DoNotOptimize(*static_cast<uint32_t*>(lr.bits));
        probe->UnlockRect();
        quads += kBatch * kBatchesPerFrame;
    }
    state.SetItemsProcessed(int64_t(quads));
    state.counters["quads_per_second"] = benchmark::Counter(double(quads), benchmark::Counter::kIsRate);
    GR_Batch_FreeAll();
    GR_Texture_FreeAll();
    g_pD3DDevice = nullptr;
}
// Wall-clock time, because waiting for the GPU need not show up as processor time; the rate
// counter is divided by the same clock.
BENCHMARK(BM_BatchQuadsGL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Love11QuadsSameRun(benchmark::State& state)
{
    RunLoveQuads(state, "batch_quads");
}
// A single iteration, so the library does not repeat the whole external run to settle its timing.
BENCHMARK(BM_Love11QuadsSameRun)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
