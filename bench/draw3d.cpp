// 3D drawing, GL headless, beside LÖVE 11 running bench/draw3d.lua in the
// same run.
//
// BM_ModelFrame: a model of 100 ellipsoids of 24 steps (57,600 triangles)
// drawn 100 times a frame at different places, with a perspective
// projection and the depth test on, into a 960 x 540 back buffer; every
// frame waits for the drawing by reading one pixel back. BM_Love11Model is
// the same triangles in a static LÖVE mesh, drawn 100 times a frame on a
// canvas with a depth buffer through a perspective shader. Goal: at least
// LÖVE's frames per second.
//
// BM_Recorder: vertices through GR_Prim3D_VertexNormalTextureColour in
// triangle-list primitives of 999 vertices, ended into a model mesh (no
// device work). Goal: at least 50 million vertices a second, with no
// allocation per primitive (the counter allocations_per_primitive).
#include "CountingNew.h"
#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "graphics/Function_3D.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Model3D.h"
#include "graphics/GR_Prim3D.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "runtime/Wiring.h"

namespace {

constexpr int kWidth = 960, kHeight = 540;

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};
QuietConsole g_Quiet;

void BM_Recorder(benchmark::State& state)
{
    CModelMesh mesh;
    g_Prim3D.target = &mesh;
    GR_Draw_Init();
    int64_t vertices = 0, primitives = 0;
    // Room for one primitive's triangles, reused: the mesh's count goes back each time.
    GraphicsRecorder_Reserve(mesh.triangles, 999);
    size_t news = 0;
    for (auto _ : state) {
        const uint64_t before = Bench_NewCount();
        GR_Prim3D_Begin(4, -1);
        for (int i = 0; i < 999; ++i)
            GR_Prim3D_VertexNormalTextureColour(float(i), float(i & 7), 1.0f, 0, 0, 1, 0.5f, 0.5f, 0x00FF00, 1.0);
        mesh.triangles.count = 0;
        GR_Prim3D_End();
        news += Bench_NewCount() - before;
        vertices += 999;
        ++primitives;
    }
    benchmark::DoNotOptimize(mesh.triangles.vertices[0]);
    g_Prim3D.target = nullptr;
    state.SetItemsProcessed(vertices);
    state.counters["vertices_per_second"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
    state.counters["allocations_per_primitive"] = double(news) / double(primitives ? primitives : 1);
}
BENCHMARK(BM_Recorder);

double CallBuiltin(const char* name, std::initializer_list<double> args)
{
    int id = -1;
    if (!Code_Function_Find(name, &id)) return -1;
    RValue argv[16];
    int n = 0;
    for (double a : args) argv[n++] = RValue_MakeReal(a);
    RValue result = RValue_MakeUndefined();
    g_BuiltinFunctions[id].handler(result, nullptr, nullptr, n, argv);
    return result.Kind() == VALUE_REAL ? result.val : 0;
}

// With BENCH_3D_SNAPSHOT set to a file name, the first frame is written there
// as a binary PPM, to compare with what LÖVE draws.
void Snapshot()
{
    const char* path = std::getenv("BENCH_3D_SNAPSHOT");
    if (!path || !*path) return;
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (!GR_Screen_ReadRect(0, 0, kWidth, kHeight, px, w, h)) return;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (uint32_t p : px) {
        const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

void BM_ModelFrame(benchmark::State& state)
{
    g_DebugConsole = g_OutputConsole = &g_Quiet;
    Runner_Connect();
    int id;
    if (!Code_Function_Find("d3d_start", &id)) Init3DFunctions();
    g_bWindowOffscreen = true;
    GR_Window_Create(kWidth, kHeight);
    if (!g_hMainWindow || !GR_D3D_Init(g_hMainWindow, kWidth, kHeight, 0)) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    GfxRef<GfxSurface> back, probe;
    g_pD3DDevice->GetBackBuffer(back.out());
    g_pD3DDevice->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, 0, true, probe.out());
    const double m = CallBuiltin("d3d_model_create", {});
    for (int e = 0; e < 100; ++e) {
        const double cx = (e % 10) * 12 - 54, cz = (e / 10) * 12 - 54;
        CallBuiltin("d3d_model_ellipsoid", {m, cx - 5, -5, cz - 5, cx + 5, 5, cz + 5, 1, 1, 24});
    }
    GR_Draw_SetColour(0x4080FF);
    int64_t frames = 0;
    for (auto _ : state) {
        Start_Frame();
        GR_D3D_Clear(0x202020, 1.0f, 0, GfxClear_Target | GfxClear_ZBuffer);
        CallBuiltin("d3d_start", {});
        CallBuiltin("d3d_set_projection_ext", {0, -300, 0, 0, 0, 0, 0, 0, 1, 60, double(kWidth) / kHeight, 1, 2000});
        for (int d = 0; d < 100; ++d)
            CallBuiltin("d3d_model_draw", {m, (d % 10) * 130.0 - 585, 200.0 + (d / 10) * 40, (d / 10) * 10.0 - 45, -1});
        CallBuiltin("d3d_end", {});
        GraphicsFlush();
        GfxRect one{0, 0, 1, 1};
        g_pD3DDevice->StretchRect(back.get(), &one, probe.get(), nullptr, GfxTextureFilter::Point);
        GfxLockedRect lr;
        if (probe->LockRect(lr, nullptr, GfxLock_ReadOnly) == GfxResult::Ok) {
            benchmark::DoNotOptimize(*static_cast<uint32_t*>(lr.bits));
            probe->UnlockRect();
        }
        if (frames == 0) Snapshot();
        End_Frame(false);
        ++frames;
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["triangles_per_frame"] = double(Model_Get(int(m))->meshes[0]->triangles.count / 3 * 100);
    Model_FreeAll();
    probe.reset();
    back.reset();
    GR_Batch_FreeAll();
    GR_Texture_FreeAll();
    GR_D3D_Shutdown();
    if (g_hMainWindow) GR_Window_Destroy(g_hMainWindow);
    GR_Window_ResetAll();
}
BENCHMARK(BM_ModelFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Love11Model(benchmark::State& state)
{
    const std::string conf = "function love.conf(t)\n"
                             "  t.window.width = 960; t.window.height = 540; t.window.vsync = 0\n"
                             "  t.window.depth = 24\n"
                             "  t.modules.audio = false; t.modules.sound = false; t.modules.joystick = false\n"
                             "end\n";
    const std::string main = Love_File(RUNNER_SOURCE_DIR "/bench/draw3d.lua");
    LoveRun run;
    for (auto _ : state) run = Love_Run("draw3d", {{"conf.lua", conf}, {"main.lua", main}});
    if (!Love_Ran(state, run)) return;
    state.counters["frames_per_second"] = benchmark::Counter(run.Value("frames_per_second"));
}
BENCHMARK(BM_Love11Model)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
