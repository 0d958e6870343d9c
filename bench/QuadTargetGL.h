// The OpenGL side of the quad workloads (QuadWorkload.h): a headless device
// of kWidth x kHeight without depth made the renderer's device, with the
// unlit, alpha-blended 2D states and the pixel projection; each frame clears,
// draws kBatchesPerFrame batches, flushing after each, and reads one pixel
// back. And a code unit calling one builtin at each of the workload's
// positions, for the benchmarks that draw from bytecode.
#pragma once
#include "QuadWorkload.h"

#include "BytecodeAsm.h"
#include "core/BytecodeVerify.h"
#include "core/Code_Function.h"
#include "core/VM.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Texture.h"
#include "platform/gfx/gl/GLDevice.h"
#include "platform/gfx/recording/RecordingDevice.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class QuadTargetGL {
public:
    // False, with the benchmark skipped, when no OpenGL device opens.
    bool Open(benchmark::State& state)
    {
        m_system = Gfx_CreateGLSystem(GfxGLOptions{true});
        GfxPresentParams pp;
        pp.backBufferWidth = kWidth;
        pp.backBufferHeight = kHeight;
        pp.enableAutoDepthStencil = false;
        if (!m_system || m_system->CreateDevice(0, nullptr, 0, pp, m_dev) != GfxResult::Ok) {
            state.SkipWithError("no OpenGL device");
            return false;
        }
        g_pD3DDevice = m_dev.get();
        GR_Draw_Init();
        m_dev->SetRenderState(GfxRS::Lighting, 0);
        m_dev->SetRenderState(GfxRS::CullMode, GfxCull_None);
        m_dev->SetRenderState(GfxRS::AlphaBlendEnable, 1);
        m_dev->SetRenderState(GfxRS::SrcBlend, GfxBlend_SrcAlpha);
        m_dev->SetRenderState(GfxRS::DestBlend, GfxBlend_InvSrcAlpha);
        m_dev->SetTextureStageState(0, GfxTSS::ColorArg2, GfxTA_Diffuse);
        m_dev->SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_Modulate);
        m_dev->SetTextureStageState(0, GfxTSS::AlphaArg2, GfxTA_Diffuse);
        m_dev->SetTransform(GfxTransform::Projection, Ortho2D(kWidth, kHeight));
        m_dev->GetBackBuffer(m_bb.out());
        m_dev->CreateRenderTarget(1, 1, GfxFormat::A8R8G8B8, 0, true, m_probe.out());
        return true;
    }
    // One frame: drawBatch draws one batch's quads.
    void Frame(const std::function<void()>& drawBatch)
    {
        m_dev->BeginScene();
        m_dev->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        for (uint32_t b = 0; b < kBatchesPerFrame; ++b) {
            drawBatch();
            GraphicsFlush();
        }
        m_dev->EndScene();
        GR_Batch_NewFrame();
        GfxRect one{0, 0, 1, 1};
        m_dev->StretchRect(m_bb.get(), &one, m_probe.get(), nullptr, GfxTextureFilter::Point);
        GfxLockedRect lr;
        m_probe->LockRect(lr, nullptr, GfxLock_ReadOnly);
        benchmark::DoNotOptimize(*static_cast<uint32_t*>(lr.bits));
        m_probe->UnlockRect();
    }
    // Runs the frames of the benchmark's loop and reports "<what>s_per_second",
    // "cpu_ns_per_<what>" (the process: the driver's threads too) and
    // "thread_cpu_ns_per_<what>" (the drawing thread alone).
    void RunFrames(benchmark::State& state, const char* what, const std::function<void()>& drawBatch)
    {
        // One frame first: the driver compiles its programs for the states at
        // the first draws, once, which is not the rate being measured.
        Frame(drawBatch);
        uint64_t quads = 0;
        const double cpu0 = CpuSeconds(), thread0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (auto _ : state) {
            Frame(drawBatch);
            quads += kBatch * kBatchesPerFrame;
        }
        const double cpu = CpuSeconds() - cpu0, thread = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
        state.SetItemsProcessed(int64_t(quads));
        state.counters[std::string(what) + "s_per_second"] =
            benchmark::Counter(double(quads), benchmark::Counter::kIsRate);
        state.counters["cpu_ns_per_" + std::string(what)] = quads ? cpu * 1e9 / double(quads) : 0;
        state.counters["thread_cpu_ns_per_" + std::string(what)] = quads ? thread * 1e9 / double(quads) : 0;
    }
    ~QuadTargetGL()
    {
        m_probe.reset();
        m_bb.reset();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
    }

private:
    std::unique_ptr<GfxSystem> m_system;
    std::unique_ptr<GfxDevice> m_dev;
    GfxRef<GfxSurface> m_bb, m_probe;
};

// The same batches on the recording device: the cost of everything up to the
// device without a rasterizer. Each iteration draws one batch, flushes and
// forgets the recorded calls; reports items processed.
class QuadTargetRecording {
public:
    bool Open(benchmark::State& state)
    {
        m_system = Gfx_CreateRecordingSystem();
        GfxPresentParams pp;
        pp.backBufferWidth = kWidth;
        pp.backBufferHeight = kHeight;
        if (m_system->CreateDevice(0, nullptr, 0, pp, m_dev) != GfxResult::Ok) {
            state.SkipWithError("no device");
            return false;
        }
        g_pD3DDevice = m_dev.get();
        GR_Draw_Init();
        m_dev->BeginScene();
        return true;
    }
    void RunBatches(benchmark::State& state, const std::function<void()>& drawBatch)
    {
        uint64_t quads = 0;
        for (auto _ : state) {
            drawBatch();
            GraphicsFlush();
            GR_Batch_NewFrame();
            static_cast<GfxRecordingDevice*>(m_dev.get())->ClearLog();
            quads += kBatch;
        }
        state.SetItemsProcessed(int64_t(quads));
    }
    ~QuadTargetRecording()
    {
        if (m_dev) m_dev->EndScene();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
    }

private:
    std::unique_ptr<GfxSystem> m_system;
    std::unique_ptr<GfxDevice> m_dev;
};

// LÖVE running mainScript (a quad workload that prints quads_per_second
// after two seconds of drawing): reports "<what>s_per_second" and the
// process's CPU time per item, "cpu_ns_per_<what>".
inline void RunLoveQuadsPerItem(benchmark::State& state, const char* tag, const std::string& mainScript,
                                const char* what)
{
    LoveRun run;
    for (auto _ : state) run = Love_Run(tag, {{"conf.lua", kLoveQuadsConf}, {"main.lua", mainScript}});
    if (!Love_Ran(state, run)) return;
    const double rate = run.Value("quads_per_second");
    state.counters[std::string(what) + "s_per_second"] = benchmark::Counter(rate);
    state.counters["cpu_ns_per_" + std::string(what)] = rate > 0 ? run.cpuSeconds * 1e9 / (rate * 2.0) : 0;
}

// One code unit calling builtin with args(x, y) (in the call's order) at each
// of the workload's positions, its results dropped. The builtin table is the
// one registerBuiltins fills; it is emptied again with the program.
class BuiltinQuadsProgram {
public:
    bool Build(const char* builtin, void (*registerBuiltins)(),
               const std::function<std::vector<double>(float x, float y)>& args, std::string& error)
    {
        Code_Function_Free();
        registerBuiltins();
        int id = -1;
        if (!Code_Function_Find(builtin, &id)) {
            error = std::string(builtin) + " is not registered";
            return false;
        }
        std::string source;
        for (const auto& [x, y] : Positions()) {
            const std::vector<double> a = args(x, y);
            for (auto it = a.rbegin(); it != a.rend(); ++it)   // pushed last first
                source += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
            source += "call.i " + std::to_string(id) + " " + std::to_string(a.size()) + "\npopz.v\n";
        }
        source += "push.i.e 0\nconv.i.v\nret.v\n";
        VMAsmUnit unit;
        if (!VM_Assemble(source, unit, error)) return false;
        m_bytes = unit.code;
        VMVerifyTables t;
        t.builtinFuncCount = g_BuiltinFunctionCount;
        m_code.name = builtin;
        m_code.bytes = m_bytes.data();
        m_code.size = uint32_t(m_bytes.size());
        return VM_PrepareCode(m_code, t, error);
    }
    void Run() const
    {
        RValue result = RValue_MakeUndefined();
        VM_Exec(&m_code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        RValue_Release(result);
    }
    ~BuiltinQuadsProgram() { Code_Function_Free(); }

private:
    std::vector<uint8_t> m_bytes;
    VMCode m_code;
};
