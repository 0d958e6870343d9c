// The room drawn each frame, GL headless, beside LÖVE 11 running the same
// program in the same run.
//
// Workload: 1,000 or 10,000 instances of one sprite (32 x 32, or 2 x 2 where
// the cost per instance decides) in a 960 x 540 room, each moving itself by
// its hspeed and vspeed and bouncing at the room's edges (a step-end handler
// of a compiled game), drawn by default into the application surface, which
// is copied onto the back buffer; every frame waits for the drawing by
// reading one pixel of the application surface back, as LÖVE reads one pixel
// of its canvas. BM_Step runs the whole game step (movement,
// events, drawing), BM_DrawRoom the drawing alone. bench/room_draw.lua is
// the LÖVE program: the same sprites moving the same way, drawn into a
// canvas that is then drawn to the screen.
//
// BM_Surface sets a 256 x 256 surface as the target, draws into it, resets
// and draws the surface, every frame; LÖVE does the same with setCanvas.
// Both wait for the frame the same way: one pixel of the surface (LÖVE: of
// the canvas) read straight back, not a copy of the back buffer's pixel into
// another target first, which costs the software rasteriser a pass of its own.
//
// What a frame costs before its first sprite: BM_Step and LÖVE with no
// instance, and BM_FrameFloor, a program of SDL and GL alone doing only the
// per-frame work of an application surface (bench/floor/frame_floor.cpp).
// What the whole frame costs at least: BM_RoomFloor, the same sprites moved
// and drawn by a program of SDL and GL alone (bench/floor/room_floor.cpp).
#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "core/CompiledGame.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Window.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/MainLoop.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"
#include "sprites/RoomDraw.h"
#include "sprites/Sprite.h"

namespace {

constexpr int kWidth = 960, kHeight = 540;

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

int g_SpriteSize = 32;

// The step-end handler: bounce off the room's edges.
void Bounce(CInstance* self, CInstance*)
{
    if ((self->x < 0 && self->hspeed < 0) || (self->x > float(kWidth - g_SpriteSize) && self->hspeed > 0))
        self->SetHSpeed(-self->hspeed);
    if ((self->y < 0 && self->vspeed < 0) || (self->y > float(kHeight - g_SpriteSize) && self->vspeed > 0))
        self->SetVSpeed(-self->vspeed);
}

// A window, a device, one object whose step end bounces, one sprite and a
// room of instances; everything undone at the end.
class BounceWorld {
public:
    BounceWorld(int instances, int spriteSize)
    {
        g_SpriteSize = spriteSize;
        g_DebugConsole = g_OutputConsole = &m_quiet;
        Runner_Connect();
        g_bWindowOffscreen = true;
        GR_Window_Create(kWidth, kHeight);
        m_ok = g_hMainWindow && GR_D3D_Init(g_hMainWindow, kWidth, kHeight, 0);
        if (!m_ok) return;

        static const CompiledScriptEntry kScripts[] = {
            {"tql_Bench_bounce", reinterpret_cast<CompiledFunction>(Bounce)}};
        CompiledGameDescriptor d{};
        d.compiledScriptCount = 1;
        d.scripts = kScripts;
        CompiledGame_CreateFrom(&d);
        pkgw::ObjectInfo ball;
        ball.name = "oBall";
        ball.events[3].push_back({2, 0});   // step end: code 0
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Bounce";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::WriteOBJT(w, {ball}, 15);
        w.AddStrings();
        m_package = w.Build();
        m_ok = LoadGameData_FirstPass(m_package.data(), uint32_t(m_package.size())) &&
               LoadGameData_ProcessChunks(m_package.data(), uint32_t(m_package.size()));
        if (!m_ok) return;
        ObjectLists_Build();

        // The sprite: a gradient, half transparent, on a texture of its own.
        std::vector<uint32_t> px(size_t(spriteSize) * size_t(spriteSize));
        for (int y = 0; y < spriteSize; ++y)
            for (int x = 0; x < spriteSize; ++x)
                px[size_t(y * spriteSize + x)] = 0x80000080u | uint32_t(x * 255 / std::max(1, spriteSize - 1)) << 16 |
                                                 uint32_t(y * 255 / std::max(1, spriteSize - 1)) << 8;
        const int tex = GR_Texture_CreateFromData(spriteSize, spriteSize, reinterpret_cast<uint8_t*>(px.data()),
                                                  px.size() * 4);
        const auto s = int16_t(spriteSize);
        m_frame = {0, 0, s, s, 0, 0, s, s, s, s, int16_t(tex)};
        auto* sprite = new CSprite;
        sprite->width = sprite->height = spriteSize;
        sprite->frameCount = 1;
        sprite->hasFrames = true;
        sprite->entries = {&m_frame};
        sprite->boundingRadius = CSprite::ComputeRadius(spriteSize, spriteSize, 0, 0);
        g_Sprites.sprites = static_cast<CSprite**>(MEM_ALLOC(sizeof(CSprite*)));
        g_Sprites.sprites[0] = sprite;
        g_Sprites.count = 1;

        m_room = std::make_unique<CRoom>();
        m_room->width = kWidth;
        m_room->height = kHeight;
        g_RunRoom = m_room.get();
        uint64_t seed = 12345;
        auto next = [&seed](uint32_t n) {
            seed = (seed * 1103515245 + 12345) % 2147483648;
            return uint32_t(seed % n);
        };
        for (int i = 0; i < instances; ++i) {
            const float x = float(next(uint32_t(kWidth - spriteSize))), y = float(next(uint32_t(kHeight - spriteSize)));
            CInstance* inst = m_room->AddInstance(x, y, 0);
            inst->sprite_index = 0;
            inst->SetHSpeed(float(int(next(9)) - 4) + 0.5f);
            inst->SetVSpeed(float(int(next(9)) - 4) + 0.5f);
        }
        g_pD3DDevice->GetBackBuffer(m_backBuffer.out());
        g_pD3DDevice->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, 0, true, m_probe.out());
    }
    ~BounceWorld()
    {
        m_probe.reset();
        m_backBuffer.reset();
        g_RunRoom = nullptr;
        m_room.reset();
        if (g_Sprites.count > 0 && g_Sprites.sprites[0]) g_Sprites.sprites[0]->entries.clear();
        Sprite_Init();
        LoadGameData_Free();
        GR_D3D_Shutdown();
        if (g_hMainWindow) GR_Window_Destroy(g_hMainWindow);
        GR_Window_ResetAll();
    }
    bool Ok() const { return m_ok; }
    int SpriteTexture() const { return m_frame.tp; }

    // Waits for the frame's drawing as LÖVE waits for its canvas: one pixel of
    // the application surface read straight back; without an application
    // surface, one pixel of the back buffer through the probe.
    void Wait()
    {
        if (GR_Surface_Exists(int(g_ApplicationSurface))) {
            WaitOnSurface(int(g_ApplicationSurface));
            return;
        }
        GraphicsFlush();
        GfxRect one{0, 0, 1, 1};
        g_pD3DDevice->StretchRect(m_backBuffer.get(), &one, m_probe.get(), nullptr, GfxTextureFilter::Point);
        GfxLockedRect lr;
        if (m_probe->LockRect(lr, nullptr, GfxLock_ReadOnly) == GfxResult::Ok) {
            benchmark::DoNotOptimize(*static_cast<uint32_t*>(lr.bits));
            m_probe->UnlockRect();
        }
    }

    // Waits for a surface's drawing as LÖVE waits for its canvas: one pixel of
    // the surface's texture read straight back (no copy into another target).
    void WaitOnSurface(int surface)
    {
        GraphicsFlush();
        CTexture* t = GR_Texture_Get(GR_Surface_GetTexture(surface));
        if (!t || !t->texture) return;
        GfxRect one{0, 0, 1, 1};
        GfxLockedRect lr;
        if (t->texture->LockRect(0, lr, &one, GfxLock_ReadOnly) == GfxResult::Ok) {
            benchmark::DoNotOptimize(*static_cast<uint32_t*>(lr.bits));
            t->texture->UnlockRect(0);
        }
    }

private:
    QuietConsole m_quiet;
    bool m_ok = false;
    pkgw::Bytes m_package;
    TPageEntry m_frame{};
    std::unique_ptr<CRoom> m_room;
    GfxRef<GfxSurface> m_backBuffer, m_probe;
};

double ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// cpu_ns_per_instance: this thread's CPU time over all frames (the software
// rasterizer's vertex work included, its worker threads not) per instance
// per frame.
void Report(benchmark::State& state, int64_t frames, int instances, double cpuNs)
{
    state.SetItemsProcessed(frames * instances);
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    if (frames > 0 && instances > 0) state.counters["cpu_ns_per_instance"] = cpuNs / double(frames) / instances;
}

void BM_Step(benchmark::State& state)
{
    const int n = int(state.range(0));
    BounceWorld world(n, int(state.range(1)));
    if (!world.Ok()) {
        state.SkipWithError("no OpenGL device or package");
        return;
    }
    // One frame first: the driver compiles its programs for the states at the
    // first draws, once, which is not the rate being measured.
    Start_Frame();
    DoAStep();
    world.Wait();
    End_Frame(false);
    int64_t frames = 0;
    const double cpu0 = ThreadCpuNs();
    for (auto _ : state) {
        Start_Frame();
        DoAStep();
        world.Wait();
        End_Frame(false);
        ++frames;
    }
    Report(state, frames, n, ThreadCpuNs() - cpu0);
}
BENCHMARK(BM_Step)->ArgsProduct({{1000, 10000}, {32, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();
// No instance: what every frame costs before its first sprite.
BENCHMARK(BM_Step)->Args({0, 2})->Unit(benchmark::kMillisecond)->UseRealTime();

// The step without its drawing (drawing switched off as
// draw_enable_drawevent does): the runner's own cost per instance, which the
// GL benchmarks above include along with the driver's.
void BM_StepWithoutDrawing(benchmark::State& state)
{
    const int n = int(state.range(0));
    BounceWorld world(n, int(state.range(1)));
    if (!world.Ok()) {
        state.SkipWithError("no OpenGL device or package");
        return;
    }
    g_DrawEnabled = false;
    DoAStep();
    int64_t frames = 0;
    const double cpu0 = ThreadCpuNs();
    for (auto _ : state) {
        DoAStep();
        ++frames;
    }
    Report(state, frames, n, ThreadCpuNs() - cpu0);
    g_DrawEnabled = true;
}
BENCHMARK(BM_StepWithoutDrawing)->ArgsProduct({{1000, 10000}, {2}})->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DrawRoom(benchmark::State& state)
{
    const int n = int(state.range(0));
    BounceWorld world(n, int(state.range(1)));
    if (!world.Ok()) {
        state.SkipWithError("no OpenGL device or package");
        return;
    }
    Start_Frame();   // the first frame compiles the driver's programs (BM_Step)
    DrawRoom();
    world.Wait();
    End_Frame(false);
    int64_t frames = 0;
    const double cpu0 = ThreadCpuNs();
    for (auto _ : state) {
        Start_Frame();
        DrawRoom();
        world.Wait();
        End_Frame(false);
        ++frames;
    }
    Report(state, frames, n, ThreadCpuNs() - cpu0);
}
BENCHMARK(BM_DrawRoom)->ArgsProduct({{1000, 10000}, {32, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

// A 256 x 256 surface set as the target, cleared and drawn into, reset, and
// drawn onto the back buffer, each frame.
void BM_Surface(benchmark::State& state)
{
    BounceWorld world(0, 32);
    if (!world.Ok()) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const int surface = GR_Surface_Create(256, 256);
    const int tex = world.SpriteTexture();
    auto frame = [&] {
        Start_Frame();
        GR_Surface_SetTarget(0, surface);
        GR_Draw_ClearAlpha(0x202020, 1.0);
        for (int i = 0; i < 64; ++i) GR_Texture_Draw(tex, float((i % 8) * 32), float((i / 8) * 32));
        GR_Surface_ResetTarget();
        GR_Surface_Draw(surface, 100, 100);
        world.WaitOnSurface(surface);
        End_Frame(false);
    };
    frame();   // the first frame compiles the driver's programs (BM_Step)
    int64_t frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    GR_Surface_Free(surface, true);
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Surface)->Unit(benchmark::kMicrosecond)->UseRealTime();

// LÖVE 11 running bench/room_draw.lua with the given arguments; its
// frames_per_second becomes the counter. Skipped when LÖVE is not installed.
void RunLove(benchmark::State& state, const std::vector<std::string>& args)
{
    const std::string conf = "function love.conf(t)\n"
                             "  t.window.width = 960; t.window.height = 540; t.window.vsync = 0\n"
                             "  t.modules.audio = false; t.modules.sound = false; t.modules.joystick = false\n"
                             "end\n";
    const std::string main = Love_File(RUNNER_SOURCE_DIR "/bench/room_draw.lua");
    LoveRun run;
    for (auto _ : state) run = Love_Run("room_draw", {{"conf.lua", conf}, {"main.lua", main}}, args);
    if (!Love_Ran(state, run)) return;
    state.counters["frames_per_second"] = benchmark::Counter(run.Value("frames_per_second"));
}

void BM_Love11Sprites(benchmark::State& state)
{
    RunLove(state, {"sprites", std::to_string(state.range(0)), std::to_string(state.range(1))});
}
BENCHMARK(BM_Love11Sprites)->ArgsProduct({{1000, 10000}, {32, 2}})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Love11Sprites)->Args({0, 2})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Love11Canvas(benchmark::State& state)
{
    RunLove(state, {"canvas", "0", "32"});
}
BENCHMARK(BM_Love11Canvas)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs a floor program and collects the "name value" lines it prints; empty
// when it could not start or ended with a status other than 0.
std::map<std::string, double> RunFloor(const std::string& command)
{
    std::map<std::string, double> values;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return values;
    char line[128], name[64];
    double value = 0;
    while (std::fgets(line, sizeof line, out))
        if (std::sscanf(line, "%63s %lf", name, &value) == 2) values[name] = value;
    if (pclose(out) != 0) values.clear();
    return values;
}

// The floor (bench/floor/frame_floor.cpp): a program of SDL and GL alone
// that clears an application surface each frame and brings it to the frame,
// by drawing it onto the window (0: as LÖVE's canvas reaches the screen) or
// copying it onto a texture standing for the back buffer (1: the runner's
// copy), or clears the window with no surface (2).
void BM_FrameFloor(benchmark::State& state)
{
    static const char* const kModes[] = {"draw", "copy", "direct"};
    const std::string command = std::string(FRAME_FLOOR) + " " + kModes[state.range(0)] + " 2";
    double fps = 0;
    for (auto _ : state) fps = RunFloor(command)["frames_per_second"];
    if (fps <= 0) {
        state.SkipWithError("the floor program did not run");
        return;
    }
    state.counters["frames_per_second"] = benchmark::Counter(fps);
}
BENCHMARK(BM_FrameFloor)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of BM_Step (bench/floor/room_floor.cpp): the same sprites stepped
// in plain C++, written into one vertex buffer (16-byte vertices, mapped with
// invalidation) and drawn by one call in runs of 48 vertices into an
// application surface with its depth-stencil, which is then copied onto a
// stand-in back buffer; one pixel of the surface read back a frame. The
// fastest of the ways that program offers here. cpu_ns_per_instance: its
// drawing thread's CPU time per sprite per frame, as BM_Step's.
void BM_RoomFloor(benchmark::State& state)
{
    const std::string command = std::string(ROOM_FLOOR) + " " + std::to_string(state.range(0)) + " " +
                                std::to_string(state.range(1)) + " range-16-runs48 2";
    std::map<std::string, double> values;
    for (auto _ : state) values = RunFloor(command);
    if (values["frames_per_second"] <= 0) {
        state.SkipWithError("the floor program did not run");
        return;
    }
    state.counters["frames_per_second"] = benchmark::Counter(values["frames_per_second"]);
    if (state.range(0) > 0)
        state.counters["cpu_ns_per_instance"] = benchmark::Counter(values["thread_cpu_ns_per_sprite"]);
}
BENCHMARK(BM_RoomFloor)->ArgsProduct({{1000, 10000}, {32, 2}})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoomFloor)->Args({0, 2})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
