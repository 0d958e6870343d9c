// Quads per second through the OpenGL device headless, and the same workload
// in LÖVE 11 on the same machine in the same run, as a side-by-side figure.
//
// Workload: textured 32 x 32 quads, alpha blended (source alpha, inverse
// source alpha), point sampled, into a 960 x 540 target; 1,000 quads to a
// DrawPrimitiveUP batch, 10 batches to a frame, and every frame waits for the
// drawing to finish by reading a pixel back.
#include <benchmark/benchmark.h>

#include "QuadWorkload.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/gl/GLDevice.h"

namespace {

struct V24 { float x, y, z; uint32_t colour; float u, v; };

void BM_GLDeviceQuads(benchmark::State& state)
{
    auto system = Gfx_CreateGLSystem(GfxGLOptions{true});
    if (!system) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    std::unique_ptr<GfxDevice> dev;
    GfxPresentParams pp;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    pp.enableAutoDepthStencil = false;
    if (system->CreateDevice(0, nullptr, 0, pp, dev) != GfxResult::Ok) {
        state.SkipWithError("no device");
        return;
    }
    GfxRef<GfxTexture> tex;
    dev->CreateTexture(32, 32, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out());
    GfxLockedRect lr;
    tex->LockRect(0, lr, nullptr, 0);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            uint32_t argb = 0x80000000u | uint32_t(x * 255 / 31) << 16 | uint32_t(y * 255 / 31) << 8 | 0x80u;
            memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &argb, 4);
        }
    tex->UnlockRect(0);
    GfxRef<GfxSurface> bb, probe;
    dev->GetBackBuffer(bb.out());
    dev->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, 0, true, probe.out());

    std::vector<V24> vertices;
    for (auto [x, y] : Positions()) {
        const V24 tl{x, y, 0, 0xFFFFFFFF, 0, 0}, tr{x + 32, y, 0, 0xFFFFFFFF, 1, 0},
            br{x + 32, y + 32, 0, 0xFFFFFFFF, 1, 1}, bl{x, y + 32, 0, 0xFFFFFFFF, 0, 1};
        for (const V24& v : {tl, tr, br, br, bl, tl}) vertices.push_back(v);
    }
    dev->SetRenderState(GfxRS::Lighting, 0);
    dev->SetRenderState(GfxRS::CullMode, GfxCull_None);
    dev->SetRenderState(GfxRS::AlphaBlendEnable, 1);
    dev->SetRenderState(GfxRS::SrcBlend, GfxBlend_SrcAlpha);
    dev->SetRenderState(GfxRS::DestBlend, GfxBlend_InvSrcAlpha);
    dev->SetTextureStageState(0, GfxTSS::ColorArg2, GfxTA_Diffuse);
    dev->SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_Modulate);
    dev->SetTextureStageState(0, GfxTSS::AlphaArg2, GfxTA_Diffuse);
    dev->SetTransform(GfxTransform::Projection, Ortho2D(kWidth, kHeight));
    dev->SetTexture(0, tex.get());
    dev->SetFVF(0x142);

    uint64_t quads = 0;
    for (auto _ : state) {
        dev->BeginScene();
        dev->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        for (uint32_t b = 0; b < kBatchesPerFrame; ++b)
            dev->DrawPrimitiveUP(GfxPrimitive::TriangleList, kBatch * 2, vertices.data(), sizeof(V24));
        dev->EndScene();
        // Wait for the frame: copy one pixel out and read it.
        GfxRect one{0, 0, 1, 1};
        dev->StretchRect(bb.get(), &one, probe.get(), nullptr, GfxTextureFilter::Point);
        probe->LockRect(lr, nullptr, GfxLock_ReadOnly);
        benchmark::DoNotOptimize(*static_cast<uint32_t*>(lr.bits));
        probe->UnlockRect();
        quads += kBatch * kBatchesPerFrame;
    }
    state.SetItemsProcessed(int64_t(quads));
    state.counters["quads_per_second"] = benchmark::Counter(double(quads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GLDeviceQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the same workload in LÖVE (headless through SDL's offscreen driver) and
// reports its rate. Skipped when LÖVE is not installed.
void BM_Love11Quads(benchmark::State& state)
{
    RunLoveQuads(state, "gfx_quads");
}
BENCHMARK(BM_Love11Quads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
