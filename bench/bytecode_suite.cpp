// Classic interpreter workloads through the whole runner, each beside its
// Lua twin in Debian's lua5.4 and in LuaJIT's interpreter (luajit -joff) in
// the same run: fib, fannkuch-redux, spectral-norm, Mandelbrot, n-body,
// binary trees over arrays, text built a character at a time, life over
// instance-variable arrays and heapsort (tests/support/ClassicPrograms.h
// writes them as a compiler of the package format does).
//
// Each round runs the player (tools/player, headless, with the package),
// lua5.4 and luajit -joff one after the other, in turned order every other
// round (see RunProgramRounds); the figures are each side's best of the
// rounds, in-process (the main thread's processor time between the
// program's two marks) and whole-process. The answers must agree.
//
// BYTECODE_SUITE_ROUNDS sets the rounds (default 4, so that each order runs twice); BYTECODE_SUITE_PLAYER
// runs another player; BYTECODE_SUITE_BASELINE also runs that player in
// every round beside ours (ratio_to_base); BYTECODE_SUITE_SIZE=profile
// writes the programs at about a tenth of their work (for callgrind), =small
// at the test's sizes, and
// BYTECODE_SUITE_KEEP=1 keeps the packages (their folder is printed).
#include "BenchFolder.h"
#include "ProgramRounds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ClassicPrograms.h"

namespace {

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::filesystem::path BenchDir()
{
    static const BenchFolder folder("bytecode_suite", true, "BYTECODE_SUITE_KEEP");
    return folder.dir;
}

std::vector<std::string> BenchEnv()
{
    return {"ALSOFT_CONF=" + (BenchDir() / "alsoft.conf").string(), "XDG_DATA_HOME=" + (BenchDir() / "xdg").string()};
}

void BM_SuiteProgram(benchmark::State& state)
{
    const int which = int(state.range(0));
    const std::string sizeName = EnvOr("BYTECODE_SUITE_SIZE", "full");
    const classic::Size size = sizeName == "profile" ? classic::Profile : sizeName == "small" ? classic::Small : classic::Full;
    const std::string game = (BenchDir() / ("suite_" + std::to_string(which) + ".win")).string();
    const classic::Program prog = classic::WritePackage(which, size, game);
    state.SetLabel(prog.name);
    const std::string player = EnvOr("BYTECODE_SUITE_PLAYER", WHOLE_GAME_PLAYER);
    const std::string baseline = EnvOr("BYTECODE_SUITE_BASELINE", "");
    const int rounds = std::max(1, std::atoi(EnvOr("BYTECODE_SUITE_ROUNDS", "4").c_str()));
    ProgramRounds runs;
    for (auto _ : state) runs = RunProgramRounds(rounds, player, baseline, game, prog.lua, BenchEnv());
    ReportProgramRounds(state, runs);
}
BENCHMARK(BM_SuiteProgram)->DenseRange(0, classic::kProgramCount - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
