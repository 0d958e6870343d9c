// Playback's cost on a whole run: WinMain headless, in this process, on the
// capture runner's virtual clock (so no frame waits for real time), over a
// game of native handlers that draws a rectangle and a bar each frame and
// ends after 1,000 steps. A run that plays back a 1,000-step record file
// should take within 5% of the same run without playback.
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/CompiledGame.h"
#include "core/Timing.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Window.h"
#include "runtime/Command.h"
#include "runtime/Event.h"
#include "runtime/IO_Record.h"
#include "runtime/TorvaneM.h"

#include "../tests/e2e/harness/VirtualClock.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSteps = 1000;
int g_Steps = 0;

void CountStep(CInstance*, CInstance*)
{
    // The equality holds once per run, at step 1,000. RunOnce must zero g_Steps first, or a second
    // run would count on from the old total and never ask for the end.
    if (++g_Steps == kSteps) Command_GameEnd();
}

void DrawFrame(CInstance*, CInstance*)
{
    GR_Draw_RectangleColour(10, 10, 29, 29, 0x3366CC, 0x3366CC, 0x3366CC, 0x3366CC, false);
    // The right edge follows the step count and wraps at 320, the window's width: at step 1,000 it
    // is 1000 % 320 = 40.
    GR_Draw_RectangleColour(0, 200, float(g_Steps % 320), 209, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, false);
}

// Order matters: the second number in WriteGame's event entries, 0 for step and 1 for draw,
// matches the position here, and RunOnce passes the count of 2 by hand.
const CompiledScriptEntry kScripts[] = {
    {"tql_Bench_CountStep", reinterpret_cast<CompiledFunction>(CountStep)},
    {"tql_Bench_DrawFrame", reinterpret_cast<CompiledFunction>(DrawFrame)},
};

std::string WriteGame(const std::filesystem::path& dir)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Replay";
    g.windowWidth = 320;
    g.windowHeight = 240;
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::ObjectInfo o;
    o.name = "oBench";
    o.events[kEventStep].push_back({0, 0});
    o.events[kEventDraw].push_back({0, 1});
    pkgw::WriteOBJT(w, {o}, 15);
    pkgw::RoomInfo r;
    r.width = 320;
    r.height = 240;
    r.speed = 60;
    pkgw::RoomInstanceInfo i;
    i.id = 100001;
    r.instances.push_back(i);
    pkgw::WriteROOM(w, {r});
    w.AddStrings();
    std::string path = (dir / "replay.win").string();
    pkgw::WriteFileBytes(path, w.Build());
    return path;
}

struct Setup {
    std::filesystem::path dir;
    std::string game, record;
    Setup()
    {
        // The process id keeps benchmark processes running at the same time out of each other's
        // files.
        dir = std::filesystem::temp_directory_path() / ("bench_replay_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        game = WriteGame(dir);
        record = (dir / "steps.rec").string();
        g_bWindowOffscreen = true;
    }
    ~Setup()
    {
        // With an error code, remove_all reports a failed delete there instead of throwing out of
        // the destructor, which would terminate the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

int RunOnce(const Setup& s, const char* mode)
{
    // Static because Timing_SetSource gets a bare pointer: the clock stays allocated after the
    // return, until the next run replaces it with a fresh one.
    static VirtualClock* clock = nullptr;
    delete clock;
    clock = new VirtualClock(false);
    Timing_SetSource(clock);
    g_Steps = 0;
    CompiledGameDescriptor d{};
    d.compiledScriptCount = 2;
    d.scripts = kScripts;
    std::vector<std::string> args = {"runner", "-game", s.game, "-headless", "-noaudio"};
    if (mode) {
        args.push_back(mode);
        args.push_back(s.record);
    }
    // These pointers lead into the strings of args, so args must be complete by now and outlive
    // the WinMain call.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return WinMain(int(argv.size()), argv.data(), &d);
}

void BM_RunWithoutPlayback(benchmark::State& state)
{
    Setup s;
    for (auto _ : state) RunOnce(s, nullptr);
    state.counters["steps"] = g_Steps;
}
BENCHMARK(BM_RunWithoutPlayback)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RunPlayingBack(benchmark::State& state)
{
    Setup s;
    // Recording happens before the loop, so it is not timed; it writes the file that file_size
    // measures and each playback reads.
    RunOnce(s, "-record");
    state.counters["record_bytes"] = double(std::filesystem::file_size(s.record));
    for (auto _ : state) RunOnce(s, "-playback");
    // Holds the last iteration's count only; below 1,000 means that run ended early.
    state.counters["steps"] = g_Steps;
}
BENCHMARK(BM_RunPlayingBack)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
