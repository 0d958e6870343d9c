// The profiler's cost per timed section: a SectionBegin/SectionEnd pair under
// a node of eight children, against its floor (three clock readings, as the
// pair reads the clock three times, plus one hash-map increment standing in
// for the node update); and a native code unit run through Code_Execute with
// and without a profiled frame around it (one kind-1 section per run).
#include "core/CallTrace.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/CompiledGame.h"
#include "core/Profile.h"
#include "core/Timing.h"
#include "net/Profiler.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>

namespace {

int g_Sink = 0;

// About a microsecond of work, so that the section's cost is a small share.
void BusyEvent(CInstance*, CInstance*)
{
    double x = 1.0;
    for (int i = 0; i < 200; ++i) x = x * 1.0000001 + 0.5 / (x + 1.0);
    g_Sink += int(x) & 1;
}

const CompiledScriptEntry kTable[] = {
    {"tql_Object_obj_Step_0", reinterpret_cast<CompiledFunction>(&BusyEvent)},
};

void StartProfiling()
{
    Timing_Init();
    g_Profiler.Init("/dev/null", 0);
    g_Profiler.FrameStart();
}

void BM_SectionPairUnderEightChildren(benchmark::State& state)
{
    StartProfiling();
    for (int id = 0; id < 8; ++id) {
        g_Profiler.SectionBegin(kProfileKindEngine, id);
        g_Profiler.SectionEnd();
    }
    int id = 0;
    for (auto _ : state) {
        g_Profiler.SectionBegin(kProfileKindEngine, id);
        g_Profiler.SectionEnd();
        id = (id + 1) & 7;
    }
    g_Profiler.FrameEnd();
    g_Profiler.Shutdown();
}
BENCHMARK(BM_SectionPairUnderEightChildren);

void BM_FloorThreeClockReadsAndAMapIncrement(benchmark::State& state)
{
    Timing_Init();
    std::unordered_map<uint32_t, uint64_t> totals;
    for (uint32_t k = 0; k < 8; ++k) totals[k] = 0;
    uint32_t key = 0;
    for (auto _ : state) {
        const int64_t a = Timing_Time();
        const int64_t b = Timing_Time();
        const int64_t c = Timing_Time();
        totals[key] += uint64_t(c - a + b);
        key = (key + 1) & 7;
    }
    benchmark::DoNotOptimize(totals);
}
BENCHMARK(BM_FloorThreeClockReadsAndAMapIncrement);

void RunUnits(benchmark::State& state, bool profiled)
{
    g_RunCompiledCode = true;
    CompiledGameDescriptor d{};
    d.compiledScriptCount = 1;
    d.scripts = kTable;
    CompiledGame_CreateFrom(&d);
    CCode code(0, false);
    if (profiled) StartProfiling();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) Code_Execute(nullptr, nullptr, &code, nullptr, 1);
    }
    if (profiled) {
        g_Profiler.FrameEnd();
        g_Profiler.Shutdown();
    }
    benchmark::DoNotOptimize(g_Sink);
    CompiledGame_Free();
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

void BM_ThousandStepEventsUnprofiled(benchmark::State& state) { RunUnits(state, false); }
void BM_ThousandStepEventsProfiled(benchmark::State& state) { RunUnits(state, true); }
BENCHMARK(BM_ThousandStepEventsUnprofiled);
BENCHMARK(BM_ThousandStepEventsProfiled);

} // namespace
