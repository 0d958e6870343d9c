// String methods of the object runtime as an object-mode package calls them
// through function values (callv), played by the player headless: a loop of
// "text".charCodeAt(i) over every position of a 64 KB string (goal: at most
// 3x node --jitless per call; BENCH_CHARCODE_CALLS=N takes the first N
// positions only, for a runner whose calls are slow), and split of a 1.1 MB
// text at "," ten times (goal: at most 2x node --jitless). The package times
// its own loops with get_timer and prints the microseconds; node --jitless
// runs the same loops in the same run, alternated with the player.
#include "HeadlessPlayer.h"
#include "ObjectModeProgram.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>


namespace {

// charCodeAt calls, each on the 64 KB string.
const int kCalls = [] {
    // Unset, non-numeric, zero, negative or too large values fall back to the whole string: atoi
    // gives 0 for "abc", and 100000 exceeds the 65536 positions, so both yield 65536.
    const char* n = std::getenv("BENCH_CHARCODE_CALLS");
    const int calls = n ? std::atoi(n) : 0;
    return calls > 0 && calls <= 65536 ? calls : 65536;
}();
// Goes into both scripts through Filled and divides both split times, so the per-split figures
// stay right if it changes.
constexpr int kSplits = 10;        // splits of the 1.1 MB text

// CALLS and SPLITS are placeholders that Filled replaces before assembly. Arguments are pushed
// last first, and a method's receiver goes on top of them. Both loops test at the bottom, so each
// body runs at least once. The four printed labels must match the names Figures::Read looks for
// and those in kNodeScript.
const char* const kProgram = R"(
.unit main
    ; s = 64 KB of text
    num 8192
    str "abcdefgh"
    call.i string_repeat 2
    pop.v.v local.$s
    num 0
    pop.v.v local.$total
    call.i get_timer 0
    pop.v.v local.$t0
    num 0
    pop.v.v local.$i
loop:
    ; total = total + s.charCodeAt(i)
    push.v local.$total
    push.v local.$i
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    pop.v.v local.$total
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num CALLS
    set.v.v olt
    bt loop
    str "charcode_us "
    call.i get_timer 0
    push.v local.$t0
    sub.v.v 256
    add.v.v 256
    print
    str "charcode_total "
    push.v local.$total
    add.v.v 256
    print
    ; text = 1.1 MB of "abcdefghij,"; text.split(",") SPLITS times
    num 100000
    str "abcdefghij,"
    call.i string_repeat 2
    pop.v.v local.$text
    num 0
    pop.v.v local.$n
    call.i get_timer 0
    pop.v.v local.$t0
split:
    str ","
    push.v local.$text
    method split 1
    pop.v.v local.$parts
    push.v local.$n
    num 1
    add.v.v 256
    pop.v.v local.$n
    push.v local.$n
    num SPLITS
    set.v.v olt
    bt split
    str "split_us "
    call.i get_timer 0
    push.v local.$t0
    sub.v.v 256
    add.v.v 256
    print
    str "split_parts "
    push.v local.$parts
    push.v member.@length
    add.v.v 256
    print
    exit.i

.unit room
    exit.i
)";

// Divides hrtime's nanoseconds by 1e3 to report microseconds, as the package does. RunNode puts
// this text between double quotes in a shell command, so it may hold single quotes but no double
// quote, dollar sign or backtick.
const char* const kNodeScript =
    "const h=()=>Number(process.hrtime.bigint())/1e3;"
    "const s='abcdefgh'.repeat(8192);let total=0;let t0=h();"
    "for(let i=0;i<CALLS;i++)total=total+s.charCodeAt(i);"
    "const c=h()-t0;const text='abcdefghij,'.repeat(100000);let parts;t0=h();"
    "for(let n=0;n<SPLITS;n++)parts=text.split(',');"
    "console.log('charcode_us '+c);console.log('charcode_total '+total);"
    "console.log('split_us '+(h()-t0));console.log('split_parts '+parts.length);";

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains the searched word
    // is not replaced again. The searched word must not be empty, or the loop would not end.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}
std::string Filled(const char* text)
{
    return Replace(Replace(text, "CALLS", std::to_string(kCalls)), "SPLITS", std::to_string(kSplits));
}

struct Figures {
    // -1 marks a figure not read yet; for the two times it fails the check at the end of Read.
    double charcodeUs = -1, charcodeTotal = -1, splitUs = -1, splitParts = -1;
    std::string text;  // the output read
    // The parameter hides the member of the same name, so Read never stores the output; RunPlayer
    // does that itself.
    bool Read(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            char word[64];
            double v = 0;
            // The width 63 leaves room for the terminating null in word. A line counts only if a
            // word and a number both parse, as in "split_us 51234".
            if (std::sscanf(line.c_str(), "%63s %lf", word, &v) != 2) continue;  // the runner's own lines
            const std::string name = word;
            if (name == "charcode_us") charcodeUs = v;
            else if (name == "charcode_total") charcodeTotal = v;
            else if (name == "split_us") splitUs = v;
            else if (name == "split_parts") splitParts = v;
        }
        // Only the times decide success, and zero fails too, since the times become divisors in
        // the ratios. The total and the part count are compared at the end of the benchmark.
        return charcodeUs > 0 && splitUs > 0;
    }
};

std::string ReadAll(const std::string& path)
{
    // A file that cannot be opened gives an empty string, which Read then turns down.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The package played headless by the player, its output read back.
bool RunPlayer(const std::filesystem::path& dir, const std::string& game, Figures& out)
{
    const std::string output = (dir / "output.txt").string();
    // Without this, a player that exits cleanly but writes nothing would pass with the previous
    // round's figures.
    std::filesystem::remove(output);
    std::vector<std::string> args = {WHOLE_GAME_PLAYER, "-game", game, "-headless", "-output", output};
    // posix_spawn wants null-terminated arrays of char pointers. These point into the strings of
    // args, which must stay alive and unchanged until the spawn; env and envp work the same way.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = HeadlessPlayer_Environment(dir);
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The figures come through the -output file, so the player's stdout and stderr can be dropped.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a usable path to the player.
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    // A player ended by a signal fails WIFEXITED and counts as a failure, like a non-zero exit
    // code.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    // Stored before parsing, so that the skip message can show what the player wrote when Read
    // fails.
    out.text = ReadAll(output);
    return out.Read(out.text);
}

bool RunNode(Figures& out)
{
    const std::string script = Filled(kNodeScript);
    FILE* p = popen(("node --jitless -e \"" + script + "\" 2>/dev/null").c_str(), "r");
    if (!p) return false;
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    // The exit status is not needed: without node the shell writes nothing to stdout, and Read
    // finds no times.
    pclose(p);
    return out.Read(text);
}

void BM_StringsAgainstNodeJitless(benchmark::State& state)
{
    // The process id keeps runs going on at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_js_strings_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string game = (dir / "strings.win").string();
    std::string error;
    if (!ObjectModeProgram_Write(Filled(kProgram), game, error)) {
        state.SkipWithError(("the package: " + error).c_str());
        return;
    }
    Figures ours, node;
    double oursCall = 1e300, nodeCall = 1e300, oursSplit = 1e300, nodeSplit = 1e300;
    for (auto _ : state) {
        // Alternated, the best of each kept: the machine is shared.
        for (int round = 0; round < 3; ++round) {
            if (!RunPlayer(dir, game, ours)) {
                state.SkipWithError(("the player did not run the package: " + ours.text).c_str());
                return;
            }
            if (!RunNode(node)) {
                state.SkipWithError("node is not installed (Debian's nodejs)");
                return;
            }
            // Microseconds to nanoseconds per call: 6553.6 us over 65536 calls is 100 ns.
            oursCall = std::min(oursCall, ours.charcodeUs * 1e3 / kCalls);
            nodeCall = std::min(nodeCall, node.charcodeUs * 1e3 / kCalls);
            // Microseconds to milliseconds per split: 50000 us over 10 splits is 5 ms.
            oursSplit = std::min(oursSplit, ours.splitUs / 1e3 / kSplits);
            nodeSplit = std::min(nodeSplit, node.splitUs / 1e3 / kSplits);
        }
    }
    // Exact comparison of doubles works because both are small whole numbers: over all positions
    // the total is 8192 * 804 = 6586368, and the comma ending the text makes 100001 parts, the
    // last one empty.
    if (ours.charcodeTotal != node.charcodeTotal || ours.splitParts != node.splitParts)
        state.SkipWithError("the player and node disagree on the results");
    state.counters["charcode_ns_per_call"] = oursCall;
    state.counters["node_charcode_ns_per_call"] = nodeCall;
    // Above 1 the player is slower than node; the goals are not enforced here, only the ratios
    // reported.
    state.counters["charcode_ratio"] = oursCall / nodeCall;
    state.counters["split_ms"] = oursSplit;
    state.counters["node_split_ms"] = nodeSplit;
    state.counters["split_ratio"] = oursSplit / nodeSplit;
    // With an error_code, remove_all reports a failed cleanup there instead of throwing, and the
    // figures still stand.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
// One iteration already holds the three rounds. The time the framework itself shows covers
// starting the processes and building the texts, so the counters are the figures to read.
BENCHMARK(BM_StringsAgainstNodeJitless)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
