// The figures of a whole program run in rounds beside its Lua twin: each
// side's best in-process time (processor time of the main thread between the
// program's marks "start" and "end") and whole-process time, and the answer
// it printed as "result". RunLuaTwin runs a Lua chunk that leaves its answer
// in r the same way, printing the same marks.
#pragma once
#include "WholeGameRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

struct BestRun {
    double inProcess = -1, whole = -1, result = 0;
    bool ran = false;
    void Take(const SampledRun& r)
    {
        const double t = r.MainCpu("start", "end");
        if (!r.ran || t < 0) return;
        ran = true;
        result = r.Value("result");
        inProcess = inProcess < 0 ? t : std::min(inProcess, t);
        whole = whole < 0 ? r.cpuSeconds : std::min(whole, r.cpuSeconds);
    }
};

inline SampledRun RunLuaTwin(const std::string& interpreter, const std::vector<std::string>& flags,
                             const std::string& body, const std::vector<std::string>& env)
{
    std::vector<std::string> args = flags;
    args.push_back("-e");
    args.push_back("io.write('mark start\\n'); io.flush(); " + body +
                   "; io.write('mark end\\n'); io.write(string.format('result %.17g\\n', r)); io.flush()");
    return RunSampled(interpreter, args, env);
}

// Each side's best over the rounds: the player (and a baseline player, when
// named) with the package, lua5.4 and luajit -joff with the twin, one after
// the other in every round. The order turns round every other round (ours
// first, then last), since a run right after another tends to be faster on
// this machine: each side gets both places. failure holds what the player
// printed when a run of it failed.
struct ProgramRounds {
    BestRun ours, base, lua54, jit;
    std::string failure;
};

inline ProgramRounds RunProgramRounds(int rounds, const std::string& player, const std::string& baseline,
                                      const std::string& game, const std::string& lua,
                                      const std::vector<std::string>& env)
{
    ProgramRounds r;
    const auto runOurs = [&] {
        const SampledRun run = RunSampled(player, {"-game", game}, env);
        if (!run.ran && r.failure.empty()) r.failure = run.text;
        r.ours.Take(run);
    };
    const auto runBase = [&] {
        if (!baseline.empty()) r.base.Take(RunSampled(baseline, {"-game", game}, env));
    };
    const auto runLua = [&] { r.lua54.Take(RunLuaTwin("lua5.4", {}, lua, env)); };
    const auto runJit = [&] { r.jit.Take(RunLuaTwin("luajit", {"-joff"}, lua, env)); };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            runOurs(), runBase(), runLua(), runJit();
        } else {
            runJit(), runLua(), runBase(), runOurs();
        }
    }
    return r;
}

// The rounds' figures as the benchmark's counters (ratios below 1: faster
// than the other side); fails the benchmark when the player did not run or
// when an interpreter's answer differs from the player's. False when the
// player did not run.
inline bool ReportProgramRounds(benchmark::State& state, const ProgramRounds& runs)
{
    const BestRun &ours = runs.ours, &base = runs.base, &lua54 = runs.lua54, &jit = runs.jit;
    if (!ours.ran) {
        state.SkipWithError(("the player did not run the program: " + runs.failure).c_str());
        return false;
    }
    auto ratio = [](double a, double b) { return a / std::max(1e-9, b); };
    state.counters["ours_s"] = ours.inProcess;
    state.counters["ours_whole_s"] = ours.whole;
    state.counters["result"] = ours.result;
    if (base.ran) {
        state.counters["base_s"] = base.inProcess;
        state.counters["base_whole_s"] = base.whole;
        state.counters["ratio_to_base"] = ratio(ours.inProcess, base.inProcess);
    }
    if (lua54.ran) {
        state.counters["lua_s"] = lua54.inProcess;
        state.counters["lua_whole_s"] = lua54.whole;
        state.counters["ratio_to_lua"] = ratio(ours.inProcess, lua54.inProcess);
        state.counters["whole_ratio_to_lua"] = ratio(ours.whole, lua54.whole);
        if (lua54.result != ours.result) state.SkipWithError("the runner and lua5.4 disagree on the result");
    }
    if (jit.ran) {
        state.counters["luajit_joff_s"] = jit.inProcess;
        state.counters["ratio_to_luajit_joff"] = ratio(ours.inProcess, jit.inProcess);
        if (jit.result != ours.result) state.SkipWithError("the runner and luajit disagree on the result");
    }
    return true;
}
