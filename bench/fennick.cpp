// Fennick's start-up and its game step.
//
// BM_FennickStartToFirstFrame: a process starting Fennick headless without
// sound until its first presented frame (rmMenu's), beside
// BM_Love11StartToFirstFrame: LÖVE 11 starting a game that loads and draws
// one 960 x 540 picture and presents it once. Both are timed from the spawn
// to the process's end, which each ends right after that first present; the
// goal is half LÖVE's time.
//
// BM_FirstFrameFloor: the floor of both, a program of SDL and GL alone
// (bench/floor) that opens the same window and context, clears, presents once
// and leaves: the part of either time that any runner on SDL and Mesa spends.
//
// With RUNNER_START_TRACE set, the runs of Fennick write the runner's start-up
// timeline (src/core/StartTrace.h) to the standard error, counted from the
// spawn.
//
// BM_FennickGameStep: one step of rmGame without drawing (DoAStep), twelve
// cards dealt and waiting for a click; the goal is under 50 us.
//
// This program is its own child: "--first-frame" runs Fennick until the first
// presented frame and leaves at once.
#include "FennickGame.h"
#include "core/StartTrace.h"
#include "graphics/GR_Runner.h"
#include "graphics/Image_PNG.h"
#include "runtime/Command.h"
#include "runtime/MainLoop.h"
#include "runtime/StepPhases.h"
#include "runtime/Torvane.h"
#include "runtime/TorvaneM.h"

#include "LoveRun.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string g_Self;

// The folder the runs write in (save area, LÖVE's game), made once.
const fs::path& WorkFolder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("bench_fennick_" + std::to_string(getpid()));
        fs::create_directories(d / "xdg");
        return d;
    }();
    return dir;
}

// Runs argv with the offscreen video driver and the work folder's save area;
// the wall time from the spawn to its end in seconds, or -1 when it failed.
double TimeProcess(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0)
            env.push_back(*e);
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("XDG_DATA_HOME=" + (WorkFolder() / "xdg").string());
    // A traced run counts its timeline from the spawn (the variable's value
    // is the clock reading of the spawn) and keeps its standard error.
    const bool traced = StartTrace_On();
    size_t traceAt = 0;
    if (traced) {
        traceAt = env.size();
        for (size_t i = 0; i < env.size(); ++i)
            if (env[i].rfind("RUNNER_START_TRACE=", 0) == 0) traceAt = i;
        if (traceAt == env.size()) env.emplace_back();
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!traced) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (traced) env[traceAt] = "RUNNER_START_TRACE=" + std::to_string(StartTrace_Now());
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void TimeRuns(benchmark::State& state, const std::vector<std::string>& args, const char* what)
{
    for (auto _ : state) {
        const double seconds = TimeProcess(args);
        if (seconds < 0) {
            state.SkipWithError(what);
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_FennickStartToFirstFrame(benchmark::State& state)
{
    TimeRuns(state, {g_Self, "--first-frame"}, "Fennick did not reach its first frame");
}
BENCHMARK(BM_FennickStartToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Love11StartToFirstFrame(benchmark::State& state)
{
    std::vector<uint8_t> rgba(size_t(960) * 540 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const size_t p = i / 4;
        rgba[i] = uint8_t(p % 960 * 255 / 959);
        rgba[i + 1] = uint8_t(p / 960 * 255 / 539);
        rgba[i + 2] = 128;
        rgba[i + 3] = 255;
    }
    // The picture is the benchmark's own file, not one of a game's save area.
    const fs::path picture = WorkFolder() / "picture.png";
    const auto resolve = g_pfnSavePathResolve;
    g_pfnSavePathResolve = [](const char* name) { return std::string(name); };
    write_png_file(picture.c_str(), rgba.data(), 960, 540);
    g_pfnSavePathResolve = resolve;
    const std::string conf = "function love.conf(t)\n"
                             "  t.window.width = 960; t.window.height = 540; t.window.vsync = 0\n"
                             "  t.modules.audio = false; t.modules.sound = false; t.modules.joystick = false\n"
                             "end\n";
    const std::string main = "function love.run()\n"
                             "  local picture = love.graphics.newImage('picture.png')\n"
                             "  return function()\n"
                             "    love.graphics.clear(0.75, 0.75, 0.75)\n"
                             "    love.graphics.draw(picture, 0, 0)\n"
                             "    love.graphics.present()\n"
                             "    print('presented 1')\n"
                             "    return 0\n"
                             "  end\n"
                             "end\n";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"conf.lua", conf}, {"main.lua", main}, {"picture.png", Love_File(picture.string())}};
    for (auto _ : state) {
        const LoveRun run = Love_Run("fennick_start", files);
        if (!Love_Ran(state, run)) return;
        state.SetIterationTime(run.wallSeconds);
    }
}
BENCHMARK(BM_Love11StartToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstFrameFloor(benchmark::State& state)
{
    TimeRuns(state, {FIRST_FRAME_FLOOR}, "the floor program did not present its frame");
}
BENCHMARK(BM_FirstFrameFloor)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The in-process run of BM_FennickGameStep: the first frame asks for rmGame,
// the third (rmGame's second) runs the measured steps and ends the game.
benchmark::State* g_StepState = nullptr;
int g_Frames = 0;
bool g_Stepped = false;

void StepFrames(bool present)
{
    if (!present) return;
    ++g_Frames;
    if (g_Frames == 1) Command_RoomGoto(1);
    if (g_Frames != 3) return;
    // The step's phases without the room's drawing.
    const auto drawRoom = g_StepHooks.drawRoom;
    g_StepHooks.drawRoom = Step_NoRoomDrawing;
    for (auto _ : *g_StepState) DoAStep();
    g_StepHooks.drawRoom = drawRoom;
    g_Stepped = true;
    Runner_PostQuit();
}

void BM_FennickGameStep(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("XDG_DATA_HOME", (WorkFolder() / "xdg").c_str(), 1);
    CompiledGameDescriptor descriptor{};
    CompiledGame_GetDescriptor(&descriptor);
    g_StepState = &state;
    g_Frames = 0;
    g_Stepped = false;
    g_pfnFrameDrawn = StepFrames;
    std::string name = "fennick", headless = "-headless", noaudio = "-noaudio";
    char* argv[] = {name.data(), headless.data(), noaudio.data(), nullptr};
    WinMain(3, argv, &descriptor);
    g_pfnFrameDrawn = GR_IgnoreFrameDrawn;
    if (!g_Stepped) state.SkipWithError("Fennick did not reach rmGame");
}
BENCHMARK(BM_FennickGameStep)->Unit(benchmark::kMicrosecond);

// The child of BM_FennickStartToFirstFrame: leaves as soon as a frame has
// been presented.
void LeaveAtFirstFrame(bool presented)
{
    if (!presented) return;
    StartTrace_Mark("first frame presented");
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    g_Self = fs::canonical("/proc/self/exe").string();
    if (argc > 1 && std::strcmp(argv[1], "--first-frame") == 0) {
        StartTrace_Mark("main");
        CompiledGameDescriptor descriptor{};
        CompiledGame_GetDescriptor(&descriptor);
        g_pfnFrameEnded = LeaveAtFirstFrame;
        std::string name = "fennick", headless = "-headless", noaudio = "-noaudio";
        char* args[] = {name.data(), headless.data(), noaudio.data(), nullptr};
        WinMain(3, args, &descriptor);
        return 1;   // the game ended without presenting a frame
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(WorkFolder(), ec);
    return 0;
}
