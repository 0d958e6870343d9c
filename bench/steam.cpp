// The Steam tick's delivery of queued callbacks: 1,000 screenshot requests
// queued in the local layer and delivered by one Steam_Tick to the
// screenshot callback object, against invoking 1,000 std::function objects
// that hold the same handler (setting the requested flag). Goal: within 3x.
#include "net/Steam.h"
#include "net/Steam_Screenshots.h"
#include "platform/steam/SteamControl.h"
#include "runtime/LoadGameData.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

constexpr int kCallbacks = 1000;

struct StartedSteam {
    StartedSteam()
    {
        g_GameHeader.steamAppId = 480;
        g_SteamLayerHost.asked = [] { return true; };
        g_SteamLayerHost.appId = [] { return uint32_t(480); };
        Steam_Init();
    }
    ~StartedSteam()
    {
        Steam_ResetProcessState();
        SteamControl_Reset();
    }
};

void BM_SteamTickDelivers(benchmark::State& state)
{
    StartedSteam steam;
    if (!Steam_IsInitialised()) {
        state.SkipWithError("Steam did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kCallbacks; ++i) SteamControl_RaiseScreenshotRequest();
        g_ScreenshotCallbacks->requested = false;
        state.ResumeTiming();
        Steam_Tick();
        benchmark::DoNotOptimize(g_ScreenshotCallbacks->requested);
    }
    state.SetItemsProcessed(state.iterations() * kCallbacks);
}
BENCHMARK(BM_SteamTickDelivers);

struct Requested {
    bool requested = false;
    void OnRequest(void*) { requested = true; }
};

void BM_StdFunctionsInvoked(benchmark::State& state)
{
    Requested target;
    std::vector<std::function<void(void*)>> calls;
    uint8_t payload = 0;
    for (auto _ : state) {
        state.PauseTiming();
        calls.clear();
        for (int i = 0; i < kCallbacks; ++i) calls.emplace_back([&target](void* p) { target.OnRequest(p); });
        target.requested = false;
        state.ResumeTiming();
        for (auto& call : calls) call(&payload);
        benchmark::DoNotOptimize(target.requested);
    }
    state.SetItemsProcessed(state.iterations() * kCallbacks);
}
BENCHMARK(BM_StdFunctionsInvoked);

} // namespace
