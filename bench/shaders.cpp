// Shaders on the OpenGL device headless, beside LÖVE 11 doing the same.
//
// BM_ShaderQuadsGL: 10,000 textured 32 x 32 quads a frame in 100 batches of
// 100, through GR_Texture_Draw and the batch, a tint shader current and its
// tint uniform changed before every batch; one pixel read back per frame.
// BM_FixedQuadsGL is the same without a shader (the fixed-function rate),
// BM_Love11ShaderQuads the same in LÖVE with shader:send per batch.
// Goals: at least LÖVE's rate, and at least 0.8 of the fixed-function rate.
// Both also report the process CPU time (all threads) per quad.
//
// BM_ShaderLoad20: an SHDR chunk of 20 distinct HLSL pairs loaded and
// compiled on the device; BM_Love11NewShader20: LÖVE's newShader of the same
// 20 programs in GLSL. Reported as ms per pair; goal: at most 3 x LÖVE's.
// The LÖVE benchmarks are skipped when LÖVE is not installed.
#include <benchmark/benchmark.h>

#include "QuadWorkload.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_Shader.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/gl/GLDevice.h"

namespace {

// Times the same quads through a shader path and a fixed-function path, then has an external LÖVE
// process do matching work. GLScene brings up the device and the globals the graphics layer uses,
// QuadFrames or BM_ShaderLoad20 works inside it, and Stop takes it all down, so each device
// benchmark starts on a new device. The LÖVE half writes a Lua program to a temporary directory,
// runs it and reads its figure from a printed line that starts with "result". The batch counts
// here are repeated as literals in the Lua text, so a change has to be made in both places.
constexpr uint32_t kQuadsPerBatch = 100, kShaderBatches = 100;

// The factor is printed with six decimals, so k = 7 gives 1.007000 and each k yields a different
// source text.
std::string TintVS(int k)
{
    return "float4x4 tq_Matrices[5];\n"
           "struct VSIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };\n"
           "struct VSOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };\n"
           "VSOut main(VSIn i) { VSOut o; o.pos = mul(tq_Matrices[4], float4(i.pos.xyz, 1)); o.col = i.col * " +
           std::to_string(1.0 + k * 0.001) + "; o.uv = i.uv; return o; }\n";
}
// QuadFrames looks u_tint up by this name, so a rename here has to be made there too.
std::string TintPS(int k)
{
    return "sampler2D tq_BaseTexture;\nfloat4 u_tint;\n"
           "struct PSIn { float4 col : COLOR0; float2 uv : TEXCOORD0; };\n"
           "float4 main(PSIn i) : COLOR0 { return tex2D(tq_BaseTexture, i.uv) * i.col * u_tint * " +
           std::to_string(1.0 + k * 0.001) + "; }\n";
}

// Drops all console output, so messages from the measured code cost no I/O and do not mix with the
// benchmark report.
class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

// Owns the device for one benchmark. Only a Start that returned true needs a matching Stop,
// because the globals that Stop resets are set after the device exists.
struct GLScene {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> dev;
    // A member rather than a local of LoadShaders, so the bytes outlive the load call.
    std::vector<uint8_t> package;
    int tex = -1;
    QuietConsole quiet;

    bool Start(benchmark::State& state)
    {
        g_DebugConsole = &quiet;
        system = Gfx_CreateGLSystem(GfxGLOptions{true});
        GfxPresentParams pp;
        pp.backBufferWidth = kWidth;
        pp.backBufferHeight = kHeight;
        pp.enableAutoDepthStencil = false;
        if (!system || system->CreateDevice(0, nullptr, 0, pp, dev) != GfxResult::Ok) {
            state.SkipWithError("no OpenGL device");
            return false;
        }
        g_pD3DDevice = dev.get();
        g_pfnMatricesChanged = GR_Shader_MatricesChanged;
        GR_Draw_Init();
        std::vector<uint32_t> px(32 * 32);
        // Packs alpha 0x80, an x ramp in bits 16 to 23, a y ramp in bits 8 to 15 and a constant
        // 0x80 low byte. For x = 16 the ramp gives 16 * 255 / 31 = 131, and x = 31 reaches 255.
        // The Lua program builds the same gradient with x / 31 and y / 31.
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                px[y * 32 + x] = 0x80000000u | uint32_t(x * 255 / 31) << 16 | uint32_t(y * 255 / 31) << 8 | 0x80u;
        tex = GR_Texture_CreateFromData(32, 32, reinterpret_cast<uint8_t*>(px.data()), px.size() * 4);
        dev->SetRenderState(GfxRS::Lighting, 0);
        dev->SetRenderState(GfxRS::CullMode, GfxCull_None);
        // With the two factors below, the result is source * alpha + target * (1 - alpha), so the
        // half-transparent texels make each quad read the target as well as write it.
        dev->SetRenderState(GfxRS::AlphaBlendEnable, 1);
        dev->SetRenderState(GfxRS::SrcBlend, GfxBlend_SrcAlpha);
        dev->SetRenderState(GfxRS::DestBlend, GfxBlend_InvSrcAlpha);
        dev->SetTextureStageState(0, GfxTSS::ColorArg2, GfxTA_Diffuse);
        dev->SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_Modulate);
        dev->SetTextureStageState(0, GfxTSS::AlphaArg2, GfxTA_Diffuse);
        GR_D3D_SetMatrix(kMatrixProjection, Ortho2D(kWidth, kHeight));
        return true;
    }
    // An SHDR chunk of count distinct tint pairs, loaded.
    bool LoadShaders(int count)
    {
        pkgw::PackageWriter w;
        std::vector<pkgw::ShaderRecord> records(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            records[size_t(k)].name = "sh_tint" + std::to_string(k);
            // Slots 4 and 5 carry the vertex and pixel text; the record's other source slots are
            // left at their defaults.
            records[size_t(k)].sources[4] = TintVS(k);
            records[size_t(k)].sources[5] = TintPS(k);
        }
        pkgw::WriteSHDR(w, records);
        w.AddStrings();
        package = w.Build();
        PackageChunk chunk;
        // Index 0 is right only while SHDR is the first chunk written, so anything added to the
        // package has to come after WriteSHDR.
        chunk.offset = w.ChunkDataOffset(0);
        chunk.size = uint32_t(w.FindChunk("SHDR")->Size());
        return Shader_Load(chunk, package.data(), uint32_t(package.size()));
    }
    // Shaders, batches and textures are freed while g_pD3DDevice is still set; only then is the
    // global cleared and the device destroyed, followed by the system that created it. Callers
    // must drop their own surface references first.
    void Stop()
    {
        Shader_FreeAll();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pfnMatricesChanged = GR_IgnoreMatrixChange;
        g_pD3DDevice = nullptr;
        dev.reset();
        system.reset();
    }
};

// Runs the shared frame with or without the shader, so the two benchmarks differ only in the
// shader set-up, the uniform write and where the flush falls in the batch loop.
void QuadFrames(benchmark::State& state, bool shader)
{
    GLScene s;
    if (!s.Start(state)) return;
    if (shader) {
        if (!s.LoadShaders(1) || !Shader_Get(0)->program) {
            state.SkipWithError("the tint shader did not compile");
            s.Stop();
            return;
        }
        // The shader is made current once and stays so for the whole run; inside the frame only
        // its uniform changes.
        Shader_Set(Shader_Get(0));
        Shader_Apply();
    }
    const int tint = shader ? GR_Shader_FindUniform(Shader_Get(0), "u_tint") : -1;
    GfxRef<GfxSurface> bb, probe;
    s.dev->GetBackBuffer(bb.out());
    s.dev->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, 0, true, probe.out());
    const auto pos = Positions();
    auto frame = [&] {
        s.dev->BeginScene();
        s.dev->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        for (uint32_t b = 0; b < kShaderBatches; ++b) {
            if (shader) {
                // What shader_set_uniform_f does: flush, then write.
                GraphicsFlush();
                // The first component runs from 0 to 0.99 over the frame, for example 0.5 at b =
                // 50, so each batch has a value different from the one before.
                GR_Shader_SetUniformF(tint, 4, float(b) / kShaderBatches, 1, 1, 1);
            }
            for (uint32_t i = 0; i < kQuadsPerBatch; ++i) {
                // Quad 34 of batch 12 takes index 1234 modulo the table size, so the positions
                // repeat when the table is shorter than a frame.
                const auto& [x, y] = pos[(b * kQuadsPerBatch + i) % pos.size()];
                GR_Texture_Draw(s.tex, x, y);
            }
            // Ends the batch by hand so that this path also issues 100 batches; with a shader, the
            // flush before the next uniform write does it.
            if (!shader) GraphicsFlush();
        }
        // Needed for the last shader batch, which has no following uniform write to flush it.
        GraphicsFlush();
        s.dev->EndScene();
        GR_Batch_NewFrame();
        GfxRect one{0, 0, 1, 1};
        // Reading a rendered pixel makes the CPU wait until the frame is finished, so the measured
        // time includes the rendering and not just the queuing of commands.
        s.dev->StretchRect(bb.get(), &one, probe.get(), nullptr, GfxTextureFilter::Point);
        GfxLockedRect lr;
        probe->LockRect(lr, nullptr, GfxLock_ReadOnly);
        benchmark::DoNotOptimize(*static_cast<uint32_t*>(lr.bits));
        probe->UnlockRect();
    };
    // One frame first: the driver compiles its programs for the states at the
    // first draws, once, which is not the rate being measured.
    frame();
    uint64_t quads = 0;
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    for (auto _ : state) {
        frame();
        quads += kQuadsPerBatch * kShaderBatches;
    }
    // The nanosecond difference may be negative and still add up correctly: from 2.9 s to 3.1 s it
    // is 1e9 - 8e8 = 2e8 ns.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    state.SetItemsProcessed(int64_t(quads));
    state.counters["quads_per_second"] = benchmark::Counter(double(quads), benchmark::Counter::kIsRate);
    // The CPU time of the whole process (the rasterizer's threads too) per
    // quad: steadier than the rate on a busy machine.
    const double cpuNs = double(cpu1.tv_sec - cpu0.tv_sec) * 1e9 + double(cpu1.tv_nsec - cpu0.tv_nsec);
    state.counters["cpu_ns_per_quad"] = quads ? cpuNs / double(quads) : 0;
    // Both surfaces belong to the device, so they are released before Stop destroys it.
    probe.reset();
    bb.reset();
    s.Stop();
}

void BM_ShaderQuadsGL(benchmark::State& state) { QuadFrames(state, true); }
// Wall time is used because rendering may run on threads that the main thread's CPU time does not
// include.
BENCHMARK(BM_ShaderQuadsGL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FixedQuadsGL(benchmark::State& state) { QuadFrames(state, false); }
BENCHMARK(BM_FixedQuadsGL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShaderLoad20(benchmark::State& state)
{
    GLScene s;
    if (!s.Start(state)) return;
    int compiled = 0;
    double ms = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The timed span covers generating the sources and building the package as well as loading
        // it.
        s.LoadShaders(20);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        for (int k = 0; k < Shader_Count(); ++k) compiled += Shader_Get(k)->program ? 1 : 0;
    }
    // With the three iterations registered below the sum has to be 60, that is 20 working programs
    // in the table after each load.
    if (compiled != 20 * int(state.iterations())) state.SkipWithError("a pair did not compile");
    state.counters["ms_per_pair"] = benchmark::Counter(ms / double(20 * state.iterations()));
    s.Stop();
}
BENCHMARK(BM_ShaderLoad20)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- LÖVE 11

constexpr const char* kLoveConf = R"(function love.conf(t)
  t.window.width = 960; t.window.height = 540; t.window.vsync = 0
  t.modules.audio = false; t.modules.sound = false; t.modules.joystick = false
end
)";

// Positions stay within 0 to 927 and 0 to 507, so a 32 x 32 image always fits the 960 x 540
// canvas. The index is shifted for Lua's 1-based tables: b = 12, i = 35 gives 1234 % 1000 + 1 =
// 235. Returning a function that returns 0 makes LÖVE quit after the result is printed.
constexpr const char* kLoveShaderQuads = R"(function love.run()
  love.graphics.setDefaultFilter("nearest", "nearest")
  local data = love.image.newImageData(32, 32)
  data:mapPixel(function(x, y) return x / 31, y / 31, 0.5, 0.5 end)
  local img = love.graphics.newImage(data)
  local canvas = love.graphics.newCanvas(960, 540)
  local shader = love.graphics.newShader([[
    uniform vec4 u_tint;
    vec4 effect(vec4 colour, Image tex, vec2 uv, vec2 sc) { return Texel(tex, uv) * colour * u_tint; }
  ]])
  local xs, ys, seed = {}, {}, 12345
  for i = 1, 1000 do
    seed = (seed * 1103515245 + 12345) % 2147483648; xs[i] = seed % 928
    seed = (seed * 1103515245 + 12345) % 2147483648; ys[i] = seed % 508
  end
  love.graphics.setBlendMode("alpha")
  local quads, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0, 0, 0, 1)
    love.graphics.setShader(shader)
    for b = 0, 99 do
      shader:send("u_tint", {b / 100, 1, 1, 1})
      for i = 1, 100 do
        local k = (b * 100 + i - 1) % 1000 + 1
        love.graphics.draw(img, xs[k], ys[k])
      end
      love.graphics.flushBatch()
    end
    love.graphics.setShader()
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)
    quads = quads + 10000
  end
  print(string.format("result %.3f", quads / (love.timer.getTime() - t0)))
  return function() return 0 end
end
)";

// The kept table holds every shader, so the garbage collector cannot release one during the
// timing. The printed figure is already milliseconds per program.
constexpr const char* kLoveNewShader = R"(function love.run()
  local t0 = love.timer.getTime()
  local kept = {}
  for k = 0, 19 do
    local m = string.format("%.3f", 1 + k * 0.001)
    kept[#kept + 1] = love.graphics.newShader(
      "uniform vec4 u_tint;\nvec4 effect(vec4 colour, Image tex, vec2 uv, vec2 sc) { return Texel(tex, uv) * colour * u_tint * " .. m .. "; }\n",
      "varying vec4 vtint;\nvec4 position(mat4 transform_projection, vec4 vertex_position) { return transform_projection * vec4(vertex_position.xyz, 1.0) * " .. m .. "; }\n")
  end
  print(string.format("result %.3f", (love.timer.getTime() - t0) * 1000 / 20))
  return function() return 0 end
end
)";

// Returns the number from the program's result line, or 0 when no such line was printed, which the
// callers treat as LÖVE being absent. The process id in the directory name keeps simultaneous runs
// apart.
double RunLove(const char* tag, const char* main)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / (std::string(tag) + "_love_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Each temporary stream is closed at the end of its statement, so both files are complete on
    // disk before the command starts.
    std::ofstream(dir / "conf.lua") << kLoveConf;
    std::ofstream(dir / "main.lua") << main;
    double result = 0;
    const std::string cmd = "SDL_VIDEODRIVER=offscreen love '" + dir.string() + "' 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char line[256];
        // Reads to the end of the output; lines that do not match leave the result as it was, and
        // the last match wins.
        while (std::fgets(line, sizeof line, p))
            if (std::sscanf(line, "result %lf", &result) == 1) {}
        pclose(p);
    }
    fs::remove_all(dir);
    return result;
}

void BM_Love11ShaderQuads(benchmark::State& state)
{
    double rate = 0;
    for (auto _ : state) rate = RunLove("shader_quads", kLoveShaderQuads);
    if (rate <= 0) return state.SkipWithError("LOVE 11 (love) is not installed or did not run");
    state.counters["quads_per_second"] = benchmark::Counter(rate);
}
// One iteration is enough because the Lua program loops for two seconds itself. The counter is the
// figure to compare, since the benchmark's own time includes starting the process.
BENCHMARK(BM_Love11ShaderQuads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Love11NewShader20(benchmark::State& state)
{
    double ms = 0;
    for (auto _ : state) ms = RunLove("shader_new", kLoveNewShader);
    if (ms <= 0) return state.SkipWithError("LOVE 11 (love) is not installed or did not run");
    state.counters["ms_per_pair"] = benchmark::Counter(ms);
}
BENCHMARK(BM_Love11NewShader20)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
