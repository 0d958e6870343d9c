// Vertex buffers.
//
// BM_FrozenTrianglesGL and BM_Love11MeshSameRun: 10,000 opaque triangles of a
// user format (2D position, colour) frozen into a static device buffer and
// submitted 10 times a frame into a 960 x 540 target on the OpenGL device
// headless, one pixel read back per frame; beside LÖVE 11 drawing the same
// triangles from a static Mesh 10 times a frame in the same run (skipped
// when LÖVE is not installed). Goal: at least LÖVE's frames per second.
//
// BM_WritersChecked and BM_WritersFast: vertices of (position, colour,
// texcoord) written through Builtin_Call, 1,000 to a vertex_begin ...
// vertex_end, with the checked writers and with release mode's fast ones.
// Goal: the fast set writes at least twice the checked set's vertices a second.
// BM_WritersBridgeFloor measures the call bridge and a fast writer's first
// test under both; BM_WritersBridgeEmpty the bridge alone, the same 3,000
// calls with the same argument stores to a builtin of three arguments that
// does nothing.
#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QuadWorkload.h"
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "graphics/Buffer_Vertex.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_VertexFormat.h"
#include "platform/gfx/gl/GLDevice.h"
#include "runtime/InitFunctions.h"
#include "runtime/ReleaseMode.h"
#include "runtime/Wiring.h"

namespace {

constexpr int kTriangles = 10000, kDrawsPerFrame = 10;

void Connect()
{
    static bool done = false;
    if (done) return;
    Runner_Connect();
    InitTQLFunctions();
    done = true;
}

int FunctionId(const char* name)
{
    int id = -1;
    Code_Function_Find(name, &id);
    return id;
}

double Call(const char* name, std::vector<double> args)
{
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_MakeReal(a));
    std::vector<RValue*> pointers;
    for (RValue& v : values) pointers.push_back(&v);
    RValue result = RValue_MakeUndefined();
    Builtin_Call(nullptr, nullptr, &result, int(values.size()), FunctionId(name), pointers.data());
    const double d = result.Kind() == VALUE_REAL ? result.val : -1;
    RValue_Release(result);
    return d;
}

// The triangles: a 31-bit linear congruential walk gives each a corner in
// the target; the other two are 12 pixels right and 12 down. The same walk
// is in LÖVE's script.
struct Tri { float x, y; uint32_t colour; };
std::vector<Tri> Triangles()
{
    std::vector<Tri> t;
    uint64_t seed = 12345;
    for (int i = 0; i < kTriangles; ++i) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        const float x = float(seed % 940);
        seed = (seed * 1103515245 + 12345) % 2147483648;
        const float y = float(seed % 520);
        t.push_back({x, y, 0xFF000000u | uint32_t(seed & 0xFFFFFF)});
    }
    return t;
}

void BM_FrozenTrianglesGL(benchmark::State& state)
{
    Connect();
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
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    const double format = Call("vertex_format_end", {});
    const double buffer = Call("vertex_create_buffer", {});
    Call("vertex_begin", {buffer, format});
    for (const Tri& t : Triangles()) {
        const float xs[3] = {t.x, t.x + 12, t.x}, ys[3] = {t.y, t.y, t.y + 12};
        for (int i = 0; i < 3; ++i) {
            Call("vertex_position", {buffer, xs[i], ys[i]});
            Call("vertex_argb", {buffer, double(t.colour)});
        }
    }
    Call("vertex_end", {buffer});
    Call("vertex_freeze", {buffer});
    CVertexBuffer* b = GR_VertexBuffer_Get(int(buffer));
    if (!b || !b->frozen) {
        state.SkipWithError("the buffer did not freeze");
        return;
    }
    dev->SetRenderState(GfxRS::Lighting, 0);
    dev->SetRenderState(GfxRS::CullMode, GfxCull_None);
    dev->SetTransform(GfxTransform::Projection, Ortho2D(kWidth, kHeight));
    GfxRef<GfxSurface> bb, probe;
    dev->GetBackBuffer(bb.out());
    dev->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, 0, true, probe.out());
    uint64_t frames = 0;
    for (auto _ : state) {
        dev->BeginScene();
        dev->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        for (int d = 0; d < kDrawsPerFrame; ++d) VertexBuffer_Submit(b, kBatchTriangles, nullptr);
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
    state.counters["triangles_per_second"] =
        benchmark::Counter(double(frames) * kTriangles * kDrawsPerFrame, benchmark::Counter::kIsRate);
    probe.reset();
    bb.reset();
    VertexBuffer_FreeAll();
    VertexFormat_Reset();
    GR_Batch_FreeAll();
    GR_Texture_FreeAll();
    g_pD3DDevice = nullptr;
}
BENCHMARK(BM_FrozenTrianglesGL)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* kLoveMeshMain = R"(function love.run()
  local canvas = love.graphics.newCanvas(960, 540)
  local vertices, seed = {}, 12345
  for i = 1, 10000 do
    seed = (seed * 1103515245 + 12345) % 2147483648; local x = seed % 940
    seed = (seed * 1103515245 + 12345) % 2147483648; local y = seed % 520
    local c = seed % 16777216
    local r, g, b = math.floor(c / 65536) / 255, math.floor(c / 256) % 256 / 255, c % 256 / 255
    vertices[#vertices + 1] = {x, y, 0, 0, r, g, b, 1}
    vertices[#vertices + 1] = {x + 12, y, 0, 0, r, g, b, 1}
    vertices[#vertices + 1] = {x, y + 12, 0, 0, r, g, b, 1}
  end
  local mesh = love.graphics.newMesh(vertices, "triangles", "static")
  local frames, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0, 0, 0, 1)
    for d = 1, 10 do love.graphics.draw(mesh) end
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)
    frames = frames + 1
  end
  print(string.format("frames_per_second %.1f", frames / (love.timer.getTime() - t0)))
  return function() return 0 end
end
)";

void BM_Love11MeshSameRun(benchmark::State& state)
{
    LoveRun run;
    for (auto _ : state) run = Love_Run("vertex_buffers", {{"conf.lua", kLoveQuadsConf}, {"main.lua", kLoveMeshMain}});
    if (!Love_Ran(state, run)) return;
    state.counters["frames_per_second"] = benchmark::Counter(run.Value("frames_per_second"));
}
BENCHMARK(BM_Love11MeshSameRun)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes 1,000 vertices of (position, colour, texcoord) per iteration through
// the builtin table, in the set release mode chooses.
void Writers(benchmark::State& state, bool checked)
{
    Connect();
    Runner_SetReleaseMode(true);
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    Call("vertex_format_add_textcoord", {});
    const double format = Call("vertex_format_end", {});
    const double buffer = Call("vertex_create_buffer", {});
    Runner_SetReleaseMode(checked);
    const int begin = FunctionId("vertex_begin"), end = FunctionId("vertex_end");
    const int position = FunctionId("vertex_position"), colour = FunctionId("vertex_colour"),
              texcoord = FunctionId("vertex_texcoord");
    RValue args[3] = {RValue_MakeReal(buffer), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue* pointers[3] = {&args[0], &args[1], &args[2]};
    RValue result = RValue_MakeUndefined();
    uint64_t vertices = 0;
    for (auto _ : state) {
        args[1] = RValue_MakeReal(format);
        Builtin_Call(nullptr, nullptr, &result, 2, begin, pointers);
        for (int i = 0; i < 1000; ++i) {
            args[1] = RValue_MakeReal(i);
            args[2] = RValue_MakeReal(i * 0.5);
            Builtin_Call(nullptr, nullptr, &result, 3, position, pointers);
            args[1] = RValue_MakeReal(0xFF8040);
            args[2] = RValue_MakeReal(1);
            Builtin_Call(nullptr, nullptr, &result, 3, colour, pointers);
            args[1] = RValue_MakeReal(0.25);
            args[2] = RValue_MakeReal(0.75);
            Builtin_Call(nullptr, nullptr, &result, 3, texcoord, pointers);
        }
        Builtin_Call(nullptr, nullptr, &result, 1, end, pointers);
        vertices += 1000;
    }
    benchmark::DoNotOptimize(GR_VertexBuffer_Get(int(buffer))->data[0]);
    state.counters["vertices_per_second"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
    Runner_SetReleaseMode(true);
    VertexBuffer_FreeAll();
    VertexFormat_Reset();
}
// The call bridge alone: the same 3,000 calls to a fast writer that finds no
// buffer (its first test), the floor under both sets.
void BM_WritersBridgeFloor(benchmark::State& state)
{
    Connect();
    Runner_SetReleaseMode(false);
    const int position = FunctionId("vertex_position");
    RValue args[3] = {RValue_MakeReal(-1), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue* pointers[3] = {&args[0], &args[1], &args[2]};
    RValue result = RValue_MakeUndefined();
    uint64_t vertices = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3000; ++i) {
            args[1] = RValue_MakeReal(i);
            Builtin_Call(nullptr, nullptr, &result, 3, position, pointers);
        }
        vertices += 1000;
    }
    state.counters["vertices_per_second"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
    Runner_SetReleaseMode(true);
}
BENCHMARK(BM_WritersBridgeFloor);

void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

void BM_WritersBridgeEmpty(benchmark::State& state)
{
    Connect();
    static const int nothing = [] {
        Code_Function_Add("bench_nothing", F_Nothing, 3, false);
        return FunctionId("bench_nothing");
    }();
    RValue args[3] = {RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue* pointers[3] = {&args[0], &args[1], &args[2]};
    RValue result = RValue_MakeUndefined();
    uint64_t vertices = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            args[1] = RValue_MakeReal(i);
            args[2] = RValue_MakeReal(i * 0.5);
            Builtin_Call(nullptr, nullptr, &result, 3, nothing, pointers);
            args[1] = RValue_MakeReal(0xFF8040);
            args[2] = RValue_MakeReal(1);
            Builtin_Call(nullptr, nullptr, &result, 3, nothing, pointers);
            args[1] = RValue_MakeReal(0.25);
            args[2] = RValue_MakeReal(0.75);
            Builtin_Call(nullptr, nullptr, &result, 3, nothing, pointers);
        }
        vertices += 1000;
    }
    state.counters["vertices_per_second"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WritersBridgeEmpty);

void BM_WritersChecked(benchmark::State& state) { Writers(state, true); }
void BM_WritersFast(benchmark::State& state) { Writers(state, false); }
BENCHMARK(BM_WritersChecked);
BENCHMARK(BM_WritersFast);

}  // namespace
