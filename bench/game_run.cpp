// A whole headless run on the real clock: WinMain over a written package
// whose one room runs at speed 60 and whose one instance ends the game after
// 301 steps. Reports the mean period between step starts (the goal is 16,667
// us within 0.2 ms) and the worst single period, as the runner measures them.
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Console.h"
#include "core/Timing.h"
#include "graphics/GR_Window.h"
#include "runtime/Command.h"
#include "core/CompiledGame.h"
#include "runtime/Event.h"
#include "runtime/TorvaneM.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 300;
std::vector<int64_t> g_StepStarts;

void CountStep(CInstance*, CInstance*)
{
    g_StepStarts.push_back(Timing_Time());
    if (int(g_StepStarts.size()) == kFrames + 1) Command_GameEnd();
}

const CompiledScriptEntry kScripts[] = {
    {"tql_Bench_CountStep", reinterpret_cast<CompiledFunction>(CountStep)},
};

std::string WriteGame(const std::filesystem::path& dir)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Pacing";
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::ObjectInfo o;
    o.name = "counter";
    o.events[kEventStep].push_back({0, 0});
    pkgw::WriteOBJT(w, {o}, 15);
    pkgw::RoomInfo r;
    r.speed = 60;
    pkgw::RoomInstanceInfo i;
    i.id = 100001;
    r.instances.push_back(i);
    pkgw::WriteROOM(w, {r});
    w.AddStrings();
    std::string path = (dir / "pacing.win").string();
    pkgw::WriteFileBytes(path, w.Build());
    return path;
}

void BM_HeadlessGameAt60(benchmark::State& state)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_run_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    std::string game = WriteGame(dir);
    g_bWindowOffscreen = true;
    CompiledGameDescriptor d{};
    d.compiledScriptCount = 1;
    d.scripts = kScripts;
    int code = 0;
    for (auto _ : state) {
        g_StepStarts.clear();
        g_StepStarts.reserve(kFrames + 1);
        std::vector<std::string> args = {"runner", "-game", game, "-headless"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        code = WinMain(int(argv.size()), argv.data(), &d);
    }
    double sum = 0, worst = 0;
    int late = 0, worstAt = 0;
    for (size_t i = 1; i < g_StepStarts.size(); ++i) {
        double p = double(g_StepStarts[i] - g_StepStarts[i - 1]);
        sum += p;
        double dev = std::abs(p - 1000000.0 / 60.0);
        if (dev > 1000.0) ++late;
        if (dev > worst) {
            worst = dev;
            worstAt = int(i);
        }
    }
    size_t n = g_StepStarts.size() > 1 ? g_StepStarts.size() - 1 : 1;
    state.counters["exit_code"] = code;
    state.counters["frames"] = double(g_StepStarts.size() > 0 ? g_StepStarts.size() - 1 : 0);
    state.counters["mean_period_us"] = sum / double(n);
    state.counters["worst_deviation_us"] = worst;
    state.counters["worst_at_frame"] = worstAt;
    // The first period carries the device's first present (shaders made,
    // buffers allocated); the rest is the steady pace.
    if (g_StepStarts.size() > 2)
        state.counters["mean_period_after_first_us"] =
            double(g_StepStarts.back() - g_StepStarts[1]) / double(g_StepStarts.size() - 2);
    state.counters["frames_off_by_1ms"] = late;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_HeadlessGameAt60)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
