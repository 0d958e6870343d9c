// Vector sprites.
//
// BM_VectorDrawGL/0 beside BM_Love11VectorMeshes in the same run: 1,000
// vector sprites of 200 solid triangles each (a 32 x 32 pixel grid, alpha
// blended) drawn per frame through SpriteDraw into a 960 x 540 target on the
// OpenGL device headless, one pixel read back a frame; LÖVE 11 draws the
// same 200 triangles as a Mesh at the same 1,000 positions. Goal: at least
// LÖVE's frames per second with anti-aliasing off. BM_VectorDrawGL/1 is the
// same with anti-aliasing on (80 soft edge quads a sprite): its cost is
// reported, no goal.
//
// BM_VectorRead: CSprite::LoadVectorData over a block of 1,000 such shapes;
// goal: at least 200 MB of vector data a second. The reader allocates per
// path array, never per triangle.
#include <benchmark/benchmark.h>

#include "QuadWorkload.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Matrix.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/gl/GLDevice.h"
#include "sprites/Function_Graphics.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Vector.h"

namespace {

constexpr int kSprites = 1000;
constexpr int kGrid = 10;                     // 10 x 10 cells, two triangles each
constexpr float kCell = 3.2f * 20.0f;         // in twentieths: 32 pixels across
constexpr uint32_t kFill = 0x80336699u;       // red, green, blue, alpha bytes as stored

struct Block {
    std::vector<uint8_t> bytes;
    void u32(uint32_t v) { bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
};

// A version 6 block with `shapes` shape items (one path each: the grid's
// 121 points, 200 triangles, the 40 outline edges with their directions)
// and one frame placing the first.
std::vector<uint8_t> GridBlock(int shapes)
{
    Block b;
    b.u32(0x80000000u);   // no shared tables, a version word
    b.u32(6);
    b.u32(uint32_t(shapes));
    const int side = kGrid + 1;
    for (int s = 0; s < shapes; ++s) {
        b.u32(1);
        b.u32(uint32_t(s));
        for (int i = 0; i < 4; ++i) b.u32(0);
        b.u32(1);                                  // sub-shapes
        b.u32(1), b.u32(0), b.u32(1);              // one fill, no lines, one path
        b.u32(1), b.u32(kFill);                    // solid
        const uint32_t edges = 4 * kGrid;
        b.u32(0), b.u32(0), b.u32(0xFFFFFFFFu);    // path head: fill 0, no line
        b.u32(side * side), b.u32(0), b.u32(2 * kGrid * kGrid), b.u32(0), b.u32(0);
        b.u32(edges), b.u32(side * side), b.u32(0), b.u32(0);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) b.f32(float(x) * kCell), b.f32(float(y) * kCell);
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) {
                const uint32_t a = uint32_t(y * side + x), c = a + 1, d = a + uint32_t(side), e = d + 1;
                b.u32(a), b.u32(c), b.u32(e);
                b.u32(a), b.u32(e), b.u32(d);
            }
        for (int i = 0; i < kGrid; ++i) {   // the outline, clockwise
            b.u32(uint32_t(i)), b.u32(uint32_t(i + 1));
            b.u32(uint32_t(i * side + kGrid)), b.u32(uint32_t((i + 1) * side + kGrid));
            b.u32(uint32_t(kGrid * side + kGrid - i)), b.u32(uint32_t(kGrid * side + kGrid - i - 1));
            b.u32(uint32_t((kGrid - i) * side)), b.u32(uint32_t((kGrid - i - 1) * side));
        }
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const float dx = x == 0 ? -1.0f : x == kGrid ? 1.0f : 0.0f;
                const float dy = y == 0 ? -1.0f : y == kGrid ? 1.0f : 0.0f;
                b.f32(dx), b.f32(dy);
            }
    }
    b.u32(0), b.u32(1);   // frame list: one frame
    b.f32(0), b.f32(640), b.f32(0), b.f32(640);
    b.u32(0), b.u32(0), b.u32(0);
    b.u32(1);
    b.f32(0), b.f32(640), b.f32(0), b.f32(640);
    b.u32(1), b.u32(0), b.u32(1), b.u32(0);
    for (int i = 0; i < 4; ++i) b.u32(256);
    for (int i = 0; i < 4; ++i) b.u32(0);
    for (int i = 0; i < 4; ++i) b.f32(0);
    b.f32(1), b.f32(0), b.f32(0), b.f32(0), b.f32(1), b.f32(0);
    b.u32(0), b.u32(0), b.u32(0);
    return b.bytes;
}

// The positions of QuadWorkload.h's LÖVE script.
std::vector<std::pair<float, float>> LovePositions() { return Bench_LovePositions(kSprites); }

void BM_VectorDrawGL(benchmark::State& state)
{
    auto system = Gfx_CreateGLSystem(GfxGLOptions{true});
    std::unique_ptr<GfxDevice> dev;
    GfxPresentParams pp;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    if (!system || system->CreateDevice(0, nullptr, 0, pp, dev) != GfxResult::Ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    g_pD3DDevice = dev.get();
    GR_Draw_Init();
    g_RenderStateCache.Reset();
    g_RenderStateCache.ForceAll();
    dev->SetRenderState(GfxRS::Lighting, 0);
    dev->SetRenderState(GfxRS::CullMode, GfxCull_None);
    dev->SetTransform(GfxTransform::Projection, Ortho2D(kWidth, kHeight));
    g_MatrixWorldViewProj = Ortho2D(kWidth, kHeight);
    g_RenderWidth = int(kWidth);
    g_RenderHeight = int(kHeight);
    g_ViewCullRect = {0, 0, int32_t(kWidth), int32_t(kHeight)};
    g_bViewDirty = false;
    g_SwfAntialias = state.range(0) ? 1 : 0;
    g_SwfAntialiasLevel = 1.0f;

    CSprite sprite;
    const std::vector<uint8_t> block = GridBlock(1);
    sprite.LoadVectorData(block.data(), block.size(), 0, 0);
    sprite.kind = kSpriteVector;
    GfxRef<GfxSurface> bb, probe;
    dev->GetBackBuffer(bb.out());
    dev->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, 0, true, probe.out());
    const auto pos = LovePositions();
    uint64_t frames = 0;
    g_VectorDrawStats = VectorDrawStats{};
    for (auto _ : state) {
        dev->BeginScene();
        dev->Clear(GfxClear_Target | GfxClear_Stencil, 0xFF000000, 1, 0);
        for (const auto& [x, y] : pos) SpriteDraw(&sprite, 0, x, y, 1, 1, 0, 0xFFFFFF, 1);
        GraphicsFlush();
        dev->EndScene();
        GR_Batch_NewFrame();
        GfxRect one{0, 0, 1, 1};
        dev->StretchRect(bb.get(), &one, probe.get(), nullptr, GfxTextureFilter::Point);
        GfxLockedRect lr;
        probe->LockRect(lr, nullptr, GfxLock_ReadOnly);
        benchmark::DoNotOptimize(*static_cast<uint32_t*>(lr.bits));
        probe->UnlockRect();
        ++frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["triangles_per_frame"] = double(g_VectorDrawStats.triangles) / double(frames ? frames : 1);
    state.counters["edge_quads_per_frame"] = double(g_VectorDrawStats.edgeQuads) / double(frames ? frames : 1);
    sprite.Clear();
    GR_Batch_FreeAll();
    GR_Texture_FreeAll();
    g_SwfAntialias = 0;
    g_pD3DDevice = nullptr;
}
BENCHMARK(BM_VectorDrawGL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* kLoveMeshMain = R"(function love.run()
  local verts = {}
  local side = 11
  local function p(x, y) return {x * 3.2, y * 3.2, 0, 0, 0x33 / 255, 0x66 / 255, 0x99 / 255, 0x80 / 255} end
  for y = 0, 9 do
    for x = 0, 9 do
      local a, c, d, e = p(x, y), p(x + 1, y), p(x, y + 1), p(x + 1, y + 1)
      verts[#verts + 1] = a; verts[#verts + 1] = c; verts[#verts + 1] = e
      verts[#verts + 1] = a; verts[#verts + 1] = e; verts[#verts + 1] = d
    end
  end
  local mesh = love.graphics.newMesh(verts, "triangles", "static")
  local canvas = love.graphics.newCanvas(960, 540)
  local xs, ys, seed = {}, {}, 12345
  for i = 1, 1000 do
    seed = (seed * 1103515245 + 12345) % 2147483648; xs[i] = seed % 928
    seed = (seed * 1103515245 + 12345) % 2147483648; ys[i] = seed % 508
  end
  love.graphics.setBlendMode("alpha")
  local frames, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0, 0, 0, 1)
    for i = 1, 1000 do love.graphics.draw(mesh, xs[i], ys[i]) end
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)
    frames = frames + 1
  end
  print(string.format("frames_per_second %.2f", frames / (love.timer.getTime() - t0)))
  return function() return 0 end
end
)";

void BM_Love11VectorMeshes(benchmark::State& state)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vector_love_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "conf.lua") << kLoveQuadsConf;
    std::ofstream(dir / "main.lua") << kLoveMeshMain;
    double rate = 0;
    for (auto _ : state) {
        std::string cmd = "SDL_VIDEODRIVER=offscreen love '" + dir.string() + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) break;
        char line[256];
        while (std::fgets(line, sizeof line, p))
            if (std::sscanf(line, "frames_per_second %lf", &rate) == 1) {}
        pclose(p);
    }
    fs::remove_all(dir);
    if (rate <= 0) {
        state.SkipWithError("LOVE 11 (love) is not installed or did not run");
        return;
    }
    state.counters["frames_per_second"] = benchmark::Counter(rate);
}
BENCHMARK(BM_Love11VectorMeshes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VectorRead(benchmark::State& state)
{
    const std::vector<uint8_t> block = GridBlock(kSprites);
    for (auto _ : state) {
        CSprite s;
        benchmark::DoNotOptimize(s.LoadVectorData(block.data(), block.size(), 0, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
    state.counters["block_bytes"] = double(block.size());
}
BENCHMARK(BM_VectorRead)->Unit(benchmark::kMillisecond);

}  // namespace
