// Game-shaped object-mode programs (tests/data/js_games: NAME.asm, the
// package's code, and NAME.js, its JavaScript twin) played by the player
// headless beside node --jitless in the same run, alternated round by round
// (ours first in even rounds, node first in odd ones), each side's best kept.
// Each side times its own work: the bench adds to each program a reading of
// the clock where its work starts (the player's first event, the twin's
// first statement) and a line "time US" where it ends (before the player's
// game_end, after the twin's last statement), so neither side's start-up
// nor its noise is in the figure. The whole process less the same side's
// empty program is kept beside it for comparison. Their outputs, less the
// time lines, must be equal. Three parts:
// - the suite: each program at its full size, ours / node (goal: at most 2x);
// - the scale run: vector and scheduler at 1x, 2x, 4x and 8x their smallest
//   size, the time per unit of work (goal: flat within 20%);
// - peak memory: vector math and the binary trees, which make their garbage
//   inside one event, as the growth of the peak resident set over the empty
//   program's, beside node's (goal: at most 2x node's plus 16 MiB).
// BENCH_JS_GAMES_ROUNDS=N sets the rounds (3); BENCH_JS_GAMES_ONLY=NAME runs
// one program of the suite (NAME,NAME... several); with BENCH_JS_GAMES_WRITE=FILE
// as well, that program's package (at BENCH_JS_GAMES_SIZE, else its suite
// size) is written to FILE for a profiler and nothing is run (without the
// clock readings, so that a profile holds only the program's own work).
#include "HeadlessPlayer.h"
#include "ObjectModeProgram.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Program {
    const char* name;
    long size;        // the suite's size (SIZE)
    long scaleBase;   // the scale run's smallest size (0: not in it)
};
constexpr long kDepth = 12;  // the trees' DEPTH

const Program kPrograms[] = {
    {"vector", 600000, 100000}, {"scheduler", 8000, 1000}, {"trees", 60, 0},
    {"entities", 1500, 0},     {"text_lines", 20000, 0},  {"frames", 400, 0},
    {"queues", 200000, 0},     {"states", 20000, 0},      {"particles", 8000, 0},
};

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Sized(std::string text, long size)
{
    for (const auto& [from, to] : {std::pair{std::string("SIZE"), std::to_string(size)},
                                   std::pair{std::string("DEPTH"), std::to_string(kDepth)}})
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}


// The clock readings the bench adds to a program: the player's clock
// (get_timer, microseconds) read at the start of the main unit into a global,
// and at every game_end the difference printed; the twin's the same through
// process.hrtime.
const char kTimeLine[] = "time ";

std::string TimedAsm(std::string text)
{
    const std::string start = ".unit main\n";
    const std::string end = "    call.i game_end 0\n";
    const std::string startCode = start + "    call.i get_timer 0\n    str \"tql_bench_t0\"\n"
                                          "    call.i variable_global_set 2\n    popz.v\n";
    const std::string endCode = std::string("    str \"") + kTimeLine +
                                "\"\n    call.i get_timer 0\n    global tql_bench_t0\n    sub.v.v 256\n"
                                "    add.v.v 256\n    print\n" + end;
    if (size_t at = text.find(start); at != std::string::npos) text.replace(at, start.size(), startCode);
    for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, at + endCode.size()))
        text.replace(at, end.size(), endCode);
    return text;
}

std::string TimedJs(const std::string& text)
{
    return "var tql_bench_t0 = process.hrtime.bigint();\n" + text + "\nconsole.log(\"" + kTimeLine +
           "\" + Number(process.hrtime.bigint() - tql_bench_t0) / 1000);\n";
}

struct Run {
    bool ok = false;
    double seconds = 0;      // the whole process
    double selfSeconds = -1; // the program's own reading of its work (-1: none)
    long maxRssKiB = 0;
    std::string output;      // less the time line
};

// Takes the time line out of r.output into r.selfSeconds.
void TakeTimeLine(Run& r)
{
    std::istringstream in(r.output);
    std::string line, rest;
    while (std::getline(in, line)) {
        if (line.rfind(kTimeLine, 0) == 0) r.selfSeconds = std::atof(line.c_str() + sizeof kTimeLine - 1) / 1e6;
        else rest += line + "\n";
    }
    r.output = rest;
}

// Starts args with env, standard output to outPath; the wall time and the
// peak resident set of the process.
Run Spawn(std::vector<std::string> args, const std::vector<std::string>& env, const std::string& outPath)
{
    Run r;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    std::vector<char*> envp;
    for (std::string& v : e) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    struct rusage use {};
    if (wait4(pid, &status, 0, &use) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKiB = use.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

class Runner {
public:
    explicit Runner(const std::filesystem::path& dir) : m_dir(dir), m_env(HeadlessPlayer_Environment(dir)) {}

    // The package of source played by the player; its output.
    Run Ours(const std::string& source, std::string& error)
    {
        const std::string game = (m_dir / "game.win").string();
        if (!ObjectModeProgram_Write(source, game, error, 1000000)) return {};
        const std::string log = (m_dir / "log.txt").string(), output = (m_dir / "output.txt").string();
        std::filesystem::remove(output);
        Run r = Spawn({WHOLE_GAME_PLAYER, "-game", game, "-headless", "-output", output}, m_env, log);
        r.output = ObjectModeProgram_GameLines(ReadAll(output));
        TakeTimeLine(r);
        return r;
    }
    Run Node(const std::string& source)
    {
        const std::string js = (m_dir / "twin.js").string(), output = (m_dir / "node.txt").string();
        std::ofstream(js) << source;
        Run r = Spawn({"node", "--jitless", js}, m_env, output);
        r.output = ReadAll(output);
        TakeTimeLine(r);
        return r;
    }

private:
    std::filesystem::path m_dir;
    std::vector<std::string> m_env;
};

std::string Source(const std::string& name, const char* ext)
{
    return ReadAll(std::string(RUNNER_SOURCE_DIR) + "/tests/data/js_games/" + name + ext);
}

// A program of the suite measured on both sides, best of the rounds.
struct Figures {
    double ours = 1e300, node = 1e300;          // whole processes
    double oursSelf = 1e300, nodeSelf = 1e300;  // the programs' own readings
    long oursRss = 0, nodeRss = 0;
    bool agree = true;
    std::string error;
};

int Rounds()
{
    const char* n = std::getenv("BENCH_JS_GAMES_ROUNDS");
    const int r = n ? std::atoi(n) : 0;
    return r > 0 ? r : 3;
}

Figures Measure(Runner& run, const std::string& asmText, const std::string& jsText, int rounds)
{
    Figures f;
    f.oursRss = f.nodeRss = 1L << 40;
    for (int i = 0; i < rounds; ++i) {
        std::string error;
        Run a, b;
        if (i % 2 == 0) {
            a = run.Ours(asmText, error);
            b = run.Node(jsText);
        } else {
            b = run.Node(jsText);
            a = run.Ours(asmText, error);
        }
        if (!a.ok || !b.ok) {
            f.error = !a.ok ? "the player failed: " + error + a.output : "node --jitless failed: " + b.output;
            return f;
        }
        if (a.output != b.output) {
            f.agree = false;
            f.error = "outputs differ: ours [" + a.output + "] node [" + b.output + "]";
        }
        f.ours = std::min(f.ours, a.seconds);
        f.node = std::min(f.node, b.seconds);
        if (a.selfSeconds >= 0) f.oursSelf = std::min(f.oursSelf, a.selfSeconds);
        if (b.selfSeconds >= 0) f.nodeSelf = std::min(f.nodeSelf, b.selfSeconds);
        f.oursRss = std::min(f.oursRss, a.maxRssKiB);
        f.nodeRss = std::min(f.nodeRss, b.maxRssKiB);
    }
    return f;
}

// Whether the comma-separated list only (null: every program) names name.
bool Selected(const char* only, const std::string& name)
{
    if (!only) return true;
    std::istringstream in(only);
    for (std::string item; std::getline(in, item, ',');)
        if (item == name) return true;
    return false;
}

// A program of the suite at size, both sides timed.
Figures MeasureProgram(Runner& run, const std::string& name, long size, int rounds)
{
    return Measure(run, TimedAsm(Sized(Source(name, ".asm"), size)), TimedJs(Sized(Source(name, ".js"), size)), rounds);
}

void BM_GameProgramsAgainstNodeJitless(benchmark::State& state)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_js_games_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Runner run(dir);
    const int rounds = Rounds();
    const char* only = std::getenv("BENCH_JS_GAMES_ONLY");
    if (const char* file = std::getenv("BENCH_JS_GAMES_WRITE"); file && only) {
        const char* sized = std::getenv("BENCH_JS_GAMES_SIZE");
        for (const Program& p : kPrograms) {
            if (!Selected(only, p.name)) continue;
            std::string error;
            if (!ObjectModeProgram_Write(Sized(Source(p.name, ".asm"), sized ? std::atol(sized) : p.size), file, error,
                                         1000000))
                state.SkipWithError(error.c_str());
        }
        for (auto _ : state) {}
        return;
    }
    for (auto _ : state) {
        const Figures empty = Measure(run, ".unit main\n    call.i game_end 0\n    popz.v\n    exit.i\n", "", rounds);
        if (!empty.error.empty()) {
            state.SkipWithError(empty.error.c_str());
            return;
        }
        std::printf("start-up: ours %.3f s (%ld KiB), node --jitless %.3f s (%ld KiB)\n", empty.ours, empty.oursRss,
                    empty.node, empty.nodeRss);
        std::printf("%-12s %8s | %10s %10s %8s | %10s %10s %8s\n", "program", "size", "ours s", "node s", "ratio",
                    "ours-up s", "node-up s", "ratio");
        std::printf("%-12s %8s | %-30s | %s\n", "", "", "(each side's own reading)", "(whole process less start-up)");
        double worst = 0;
        for (const Program& p : kPrograms) {
            if (!Selected(only, p.name)) continue;
            const Figures f = MeasureProgram(run, p.name, p.size, rounds);
            if (!f.error.empty()) {
                std::printf("%-12s %s\n", p.name, f.error.c_str());
                state.SkipWithError((std::string(p.name) + ": " + f.error).c_str());
                continue;
            }
            const double ours = f.ours - empty.ours, node = f.node - empty.node;
            const double ratio = f.oursSelf / f.nodeSelf;
            worst = std::max(worst, ratio);
            std::printf("%-12s %8ld | %10.3f %10.3f %8.2f | %10.3f %10.3f %8.2f\n", p.name, p.size, f.oursSelf,
                        f.nodeSelf, ratio, ours, node, ours / node);
            state.counters[std::string(p.name) + "_ratio"] = ratio;
            if (std::string(p.name) == "trees" || std::string(p.name) == "vector") {
                const double oursMiB = double(f.oursRss - empty.oursRss) / 1024.0;
                const double nodeMiB = double(f.nodeRss - empty.nodeRss) / 1024.0;
                std::printf("%-12s peak memory growth: ours %.1f MiB, node %.1f MiB, goal at most %.1f MiB\n", p.name,
                            oursMiB, nodeMiB, 2 * nodeMiB + 16);
                state.counters[std::string(p.name) + "_peak_MiB"] = oursMiB;
                state.counters[std::string("node_") + p.name + "_peak_MiB"] = nodeMiB;
            }
            std::fflush(stdout);
        }
        state.counters["worst_ratio"] = worst;
        // The scale run: time per unit of work at 1x to 8x the smallest size.
        for (const Program& p : kPrograms) {
            if (!p.scaleBase || !Selected(only, p.name)) continue;
            double first = 0, spread = 0;
            for (long k = 1; k <= 8; k *= 2) {
                const long size = p.scaleBase * k;
                const Figures f = MeasureProgram(run, p.name, size, rounds);
                if (!f.error.empty()) {
                    state.SkipWithError((std::string(p.name) + ": " + f.error).c_str());
                    break;
                }
                const double per = f.oursSelf / double(size) * 1e6;
                const double nodePer = f.nodeSelf / double(size) * 1e6;
                if (k == 1) first = per;
                spread = std::max(spread, std::abs(per / first - 1));
                std::printf("scale %-10s %8ld  ours %.3f us a unit, node %.3f us a unit (%.2fx of the smallest)\n", p.name,
                            size, per, nodePer, per / first);
                std::fflush(stdout);
            }
            state.counters[std::string(p.name) + "_scale_spread"] = spread;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_GameProgramsAgainstNodeJitless)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
