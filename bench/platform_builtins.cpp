// get_timer and device_mouse_x called through the builtin table (name looked
// up once, handler called with a result value as the interpreter does)
// against Timing_Time and the window layer's mouse query made directly: goal
// an overhead under 50 ns a call.
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "core/Timing.h"
#include "files/Nixa_Functions.h"
#include "graphics/GR_WindowState.h"

#include <benchmark/benchmark.h>

namespace {

BuiltinHandler Handler(const char* name)
{
    static bool registered = false;
    if (!registered) {
        Timing_Init();
        Nixa_RegisterFamilies();
        registered = true;
    }
    int id = -1;
    if (!Code_Function_Find(name, &id)) return nullptr;
    BuiltinHandler handler = nullptr;
    Code_Function_GetInfo(id, nullptr, &handler, nullptr, nullptr);
    return handler;
}

void BM_GetTimerBuiltin(benchmark::State& state)
{
    BuiltinHandler handler = Handler("get_timer");
    if (!handler) {
        state.SkipWithError("get_timer is not registered");
        return;
    }
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        handler(result, nullptr, nullptr, 0, nullptr);
        benchmark::DoNotOptimize(result.val);
    }
}
BENCHMARK(BM_GetTimerBuiltin);

void BM_TimingTimeDirect(benchmark::State& state)
{
    Handler("get_timer");
    for (auto _ : state) benchmark::DoNotOptimize(double(Timing_Time()));
}
BENCHMARK(BM_TimingTimeDirect);

void BM_DeviceMouseXBuiltin(benchmark::State& state)
{
    BuiltinHandler handler = Handler("device_mouse_x");
    if (!handler) {
        state.SkipWithError("device_mouse_x is not registered");
        return;
    }
    RValue result = RValue_MakeUndefined();
    RValue device = RValue_MakeReal(0);
    for (auto _ : state) {
        handler(result, nullptr, nullptr, 1, &device);
        benchmark::DoNotOptimize(result.val);
    }
}
BENCHMARK(BM_DeviceMouseXBuiltin);

void BM_ViewsMouseXDirect(benchmark::State& state)
{
    Handler("device_mouse_x");
    for (auto _ : state) benchmark::DoNotOptimize(GR_Window_ViewsMouseGetX(0));
}
BENCHMARK(BM_ViewsMouseXDirect);

} // namespace
