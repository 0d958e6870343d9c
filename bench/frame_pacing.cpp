// Frame pacing on the real clock: 300 frames at room speed 60 through
// MainLoop_Frame, headless, with an empty step. Reports the mean period
// between step starts (the goal is 16,667 us within 0.2 ms) and the worst
// single period.
#include "core/Timing.h"
#include "runtime/MainLoop.h"
#include "runtime/Run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<int64_t> g_StepStarts;

void BM_FramePacing60(benchmark::State& state)
{
    for (auto _ : state) {
        Timing_SetSource(nullptr);
        Timing_Init();
        Run_InitGlobals();
        g_MainLoopHooks = {};
        g_MainLoopHooks.roomSpeed = [](int* speed) {
            *speed = 60;
            return true;
        };
        g_MainLoopHooks.doAStep = [] { g_StepStarts.push_back(Timing_Time()); };
        g_StepStarts.clear();
        g_StepStarts.reserve(301);
        g_Running = 1;
        MainLoop_Begin();
        for (int i = 0; i < 301; ++i) MainLoop_Frame();
        g_Running = 0;
    }
    double sum = 0, worst = 0;
    for (size_t i = 1; i < g_StepStarts.size(); ++i) {
        double p = double(g_StepStarts[i] - g_StepStarts[i - 1]);
        sum += p;
        worst = std::max(worst, std::abs(p - 1000000.0 / 60.0));
    }
    size_t n = g_StepStarts.size() - 1;
    state.counters["mean_period_us"] = sum / double(n);
    state.counters["worst_deviation_us"] = worst;
    state.counters["frames"] = double(n);
    g_MainLoopHooks = {};
    Run_ResetGlobals();
}
BENCHMARK(BM_FramePacing60)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
