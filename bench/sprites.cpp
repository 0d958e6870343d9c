// Sprites through SpriteDraw.
//
// BM_SpriteDrawGL/32 and /2, beside BM_Love11Sprites/32 and /2 in the same run:
// 10,000 trimmed frames a frame (1,000 to a batch, the positions of
// QuadWorkload.h), alpha blended into a 960 x 540 target on the OpenGL device
// headless, one pixel read back a frame; LÖVE 11 draws the same images at the
// same positions. With 32 x 32 frames both sides are bound by the software
// rasterizer's fill rate (goal: at least LÖVE's sprites per second); with 2 x 2
// frames the CPU cost shows (goal: at least twice LÖVE's). Each reports its
// sprites per second and the process CPU time per sprite.
//
// BM_SpriteDrawGLOffTarget: the 2 x 2 sprites off the target, where nothing
// is filled and only the CPU's work per sprite counts.
//
// BM_SpritesFloor: the same quads from a program of SDL and GL alone, drawn
// the cheapest ways GL offers: how much of the goal the driver leaves room for.
//
// BM_SpriteDrawRecording and BM_TPEDrawExtRecording: the same draw with
// rotation and scale through SpriteDraw and straight through GR_TPE_DrawExt
// on the recording device; goal: the sprite layer adds at most 20%.
#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include "QuadTargetGL.h"

#include <time.h>

#include <memory>
#include <vector>

#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/gl/GLDevice.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "sprites/Sprite.h"

namespace {


// A sprite of one trimmed frame of size n on a page: the piece is the whole
// frame less a one-pixel border when n allows it.
struct BenchSprite {
    TPageEntry entry{};
    CSprite sprite;
    BenchSprite(int page, int n)
    {
        const int16_t border = n > 2 ? 1 : 0, piece = int16_t(n - 2 * border);
        entry = {0, 0, piece, piece, border, border, piece, piece, int16_t(n), int16_t(n), int16_t(page)};
        sprite.width = sprite.height = n;
        sprite.originX = sprite.originY = n / 2;
        sprite.frameCount = 1;
        sprite.hasFrames = true;
        sprite.entries = {&entry};
        sprite.boundingRadius = CSprite::ComputeRadius(n, n, n / 2, n / 2);
        sprite.name = "sprBench";
    }
    ~BenchSprite() { sprite.entries.clear(); }
};

// Draws the workload with every sprite moved right by shiftX pixels.
void RunSpriteDrawGL(benchmark::State& state, int n, float shiftX)
{
    QuadTargetGL target;
    if (!target.Open(state)) return;
    std::vector<uint32_t> px(size_t(n * n));
    const int d = n > 1 ? n - 1 : 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            px[size_t(y * n + x)] = 0x80000000u | uint32_t(x * 255 / d) << 16 | uint32_t(y * 255 / d) << 8 | 0x80u;
    const int page = GR_Texture_CreateFromData(n, n, reinterpret_cast<uint8_t*>(px.data()), px.size() * 4);
    BenchSprite s(page, n);
    // The CPU-side cull rectangle covers the shifted sprites: they reach GL, which clips them.
    g_ViewCullRect = {0, 0, int32_t(float(kWidth) + shiftX), int32_t(kHeight)};
    g_bViewDirty = false;
    const auto pos = Positions();
    const float half = float(n / 2);
    target.RunFrames(state, "sprite", [&] {
        for (const auto& [x, y] : pos) SpriteDraw(&s.sprite, 0, x + half + shiftX, y + half, 1, 1, 0, 0xFFFFFF, 1);
    });
}

void BM_SpriteDrawGL(benchmark::State& state)
{
    RunSpriteDrawGL(state, int(state.range(0)), 0);
}
BENCHMARK(BM_SpriteDrawGL)->Arg(32)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 2 x 2 sprites drawn wholly to the right of the target: nothing is
// filled, so the time is the CPU's (the emitters, the batch and GL's vertex
// work and clipping). No yardstick; it shows what the vertex stage costs.
void BM_SpriteDrawGLOffTarget(benchmark::State& state)
{
    RunSpriteDrawGL(state, 2, float(kWidth) + 64);
}
BENCHMARK(BM_SpriteDrawGLOffTarget)->Unit(benchmark::kMillisecond)->UseRealTime();

// LÖVE's script of QuadWorkload.h with n x n images; it reports quads (sprites)
// per second, and the process CPU time per sprite is measured here.
void BM_Love11Sprites(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::string script = kLoveQuadsMain;
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = script.find(from);
        if (at != std::string::npos) script.replace(at, from.size(), to);
    };
    const std::string d = std::to_string(n > 1 ? n - 1 : 1);
    replace("newImageData(32, 32)", "newImageData(" + std::to_string(n) + ", " + std::to_string(n) + ")");
    replace("x / 31, y / 31", "x / " + d + ", y / " + d);
    RunLoveQuadsPerItem(state, "sprites", script, "sprite");
}
BENCHMARK(BM_Love11Sprites)->Arg(32)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same quads drawn by bench/floor/sprites_floor.cpp, a program
// of SDL and GL alone, the cheapest ways GL offers (its head lists the ways
// and the two target formats). Reports its sprites per second and its CPU
// time per sprite over the drawing, of the process and of the drawing thread.
void BM_SpritesFloor(benchmark::State& state, int n, const char* way, const char* target)
{
    LoveRun run;
    for (auto _ : state) run = Bench_RunProgram(SPRITES_FLOOR, {std::to_string(n), way, target});
    if (!run.ran) {
        state.SkipWithError("the floor program did not run");
        return;
    }
    state.counters["sprites_per_second"] = benchmark::Counter(run.Value("sprites_per_second"));
    state.counters["cpu_ns_per_sprite"] = run.Value("cpu_ns_per_sprite");
    state.counters["thread_cpu_ns_per_sprite"] = run.Value("thread_cpu_ns_per_sprite");
}
#define SPRITES_FLOOR_CASE(name, n, way, target) \
    BENCHMARK_CAPTURE(BM_SpritesFloor, name, n, way, target)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()
SPRITES_FLOOR_CASE(runs16_bgra_32, 32, "runs16", "bgra");
SPRITES_FLOOR_CASE(one16_rgba_2, 2, "one16", "rgba");
SPRITES_FLOOR_CASE(runs16_rgba_2, 2, "runs16", "rgba");
SPRITES_FLOOR_CASE(runs16_bgra_2, 2, "runs16", "bgra");
SPRITES_FLOOR_CASE(index16_bgra_2, 2, "index16", "bgra");
SPRITES_FLOOR_CASE(runs24_bgra_2, 2, "runs24", "bgra");
SPRITES_FLOOR_CASE(stream24_bgra_2, 2, "stream24", "bgra");

// The recording device: the sprite layer against the emitter it calls.
struct Recording {
    std::unique_ptr<GfxSystem> system = Gfx_CreateRecordingSystem();
    std::unique_ptr<GfxDevice> dev;
    int page = -1;
    bool Open()
    {
        GfxPresentParams pp;
        pp.backBufferWidth = kWidth;
        pp.backBufferHeight = kHeight;
        if (system->CreateDevice(0, nullptr, 0, pp, dev) != GfxResult::Ok) return false;
        g_pD3DDevice = dev.get();
        GR_Draw_Init();
        page = GR_Texture_Create(256, 256, false);
        g_ViewCullRect = {0, 0, int32_t(kWidth), int32_t(kHeight)};
        g_bViewDirty = false;
        dev->BeginScene();
        return true;
    }
    void EndBatch()
    {
        GraphicsFlush();
        GR_Batch_NewFrame();
        static_cast<GfxRecordingDevice*>(dev.get())->ClearLog();
    }
    ~Recording()
    {
        if (dev) dev->EndScene();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
    }
};

void BM_SpriteDrawRecording(benchmark::State& state)
{
    Recording r;
    if (!r.Open()) {
        state.SkipWithError("no device");
        return;
    }
    BenchSprite s(r.page, 32);
    const auto pos = Positions();
    uint64_t sprites = 0;
    for (auto _ : state) {
        for (const auto& [x, y] : pos) SpriteDraw(&s.sprite, 0, x, y, 1.5f, 1.5f, 30.0f, 0xFFFFFF, 1.0f);
        r.EndBatch();
        sprites += kBatch;
    }
    state.SetItemsProcessed(int64_t(sprites));
}
BENCHMARK(BM_SpriteDrawRecording);

void BM_TPEDrawExtRecording(benchmark::State& state)
{
    Recording r;
    if (!r.Open()) {
        state.SkipWithError("no device");
        return;
    }
    BenchSprite s(r.page, 32);
    const auto pos = Positions();
    const float rad = float(30.0 * 3.1415927410125732 / 180.0);
    uint64_t quads = 0;
    for (auto _ : state) {
        for (const auto& [x, y] : pos) GR_TPE_DrawExt(&s.entry, 16, 16, x, y, 1.5f, 1.5f, rad, 0xFFFFFF, 1.0);
        r.EndBatch();
        quads += kBatch;
    }
    state.SetItemsProcessed(int64_t(quads));
}
BENCHMARK(BM_TPEDrawExtRecording);

}  // namespace
