// Quads per second through the OpenGL device headless, and the same workload
// in LÖVE 11 on the same machine in the same run, as a side-by-side figure.
//
// Workload: textured 32 x 32 quads, alpha blended (source alpha, inverse
// source alpha), point sampled, into a 960 x 540 target; 1,000 quads to a
// DrawPrimitiveUP batch, 10 batches to a frame, and every frame waits for the
// drawing to finish by reading a pixel back.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/gl/GLDevice.h"

namespace {

constexpr uint32_t kWidth = 960, kHeight = 540, kBatch = 1000, kBatchesPerFrame = 10;

struct V24 { float x, y, z; uint32_t colour; float u, v; };

// The same positions LÖVE's script computes (a 31-bit linear congruential walk).
std::vector<std::pair<float, float>> Positions()
{
    std::vector<std::pair<float, float>> p;
    uint64_t seed = 12345;
    for (uint32_t i = 0; i < kBatch; ++i) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        float x = float(seed % 928);
        seed = (seed * 1103515245 + 12345) % 2147483648;
        p.emplace_back(x, float(seed % 508));
    }
    return p;
}

GfxMatrix Ortho2D(float w, float h)
{
    // Pixels to clip space, y downwards, with the renderer's half-pixel shift.
    GfxMatrix m;
    m.m[0][0] = 2 / w;
    m.m[1][1] = -2 / h;
    m.m[3][0] = -1 - 1 / w;
    m.m[3][1] = 1 + 1 / h;
    return m;
}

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

const char* kLoveConf = R"(function love.conf(t)
  t.window.width = 960; t.window.height = 540; t.window.vsync = 0
  t.modules.audio = false; t.modules.sound = false; t.modules.joystick = false
end
)";

const char* kLoveMain = R"(function love.run()
  love.graphics.setDefaultFilter("nearest", "nearest")
  local data = love.image.newImageData(32, 32)
  data:mapPixel(function(x, y) return x / 31, y / 31, 0.5, 0.5 end)
  local img = love.graphics.newImage(data)
  local canvas = love.graphics.newCanvas(960, 540)
  local xs, ys = {}, {}
  local seed = 12345
  for i = 1, 1000 do
    seed = (seed * 1103515245 + 12345) % 2147483648; xs[i] = seed % 928
    seed = (seed * 1103515245 + 12345) % 2147483648; ys[i] = seed % 508
  end
  love.graphics.setBlendMode("alpha")
  local quads, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0, 0, 0, 1)
    for b = 1, 10 do
      for i = 1, 1000 do love.graphics.draw(img, xs[i], ys[i]) end
      love.graphics.flushBatch()
    end
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)
    quads = quads + 10000
  end
  print(string.format("quads_per_second %.0f", quads / (love.timer.getTime() - t0)))
  return function() return 0 end
end
)";

// Runs the same workload in LÖVE (headless through SDL's offscreen driver) and
// reports its rate. Skipped when LÖVE is not installed.
void BM_Love11Quads(benchmark::State& state)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("gfx_quads_love_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "conf.lua") << kLoveConf;
    std::ofstream(dir / "main.lua") << kLoveMain;
    double rate = 0;
    for (auto _ : state) {
        std::string cmd = "SDL_VIDEODRIVER=offscreen love '" + dir.string() + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) break;
        char line[256];
        while (fgets(line, sizeof line, p))
            if (sscanf(line, "quads_per_second %lf", &rate) == 1) {}
        pclose(p);
    }
    fs::remove_all(dir);
    if (rate <= 0) {
        state.SkipWithError("LOVE 11 (love) is not installed or did not run");
        return;
    }
    state.counters["quads_per_second"] = benchmark::Counter(rate);
}
BENCHMARK(BM_Love11Quads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
