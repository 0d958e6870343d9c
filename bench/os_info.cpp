// The achievement cache's load of a full queue (2,049 entries) against
// reading the same file with std::ifstream: goal within 2x. Two loads: a
// file that already holds exactly what the queue writes (read and parsed,
// not rewritten) and one with a cut-off last entry (read, parsed and written
// back once). Plus the locale and version queries games call.
#include "core/Console.h"
#include "files/AchievementCache.h"
#include "files/LoadSave.h"
#include "platform/OSInfo.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

// Scratch directories named after the process id, so that two runs at once don't share a cache
// file, plus the exact bytes of a full queue held in memory for the benchmarks to write and
// measure.
struct Folders {
    std::string root;
    LoadSaveRoots roots;
    std::string file;
    std::string bytes;
    Folders()
    {
        root = (fs::temp_directory_path() / ("tql_bench_osinfo_" + std::to_string(getpid()))).string();
        fs::create_directories(root + "/save");
        fs::create_directories(root + "/game");
        roots = {root + "/cur", root + "/game/", root + "/game/", root + "/save/"};
        file = root + "/save/" + AchievementCache_FileName();
        // One entry is a little-endian int32 kind, the name, a NUL, then a little-endian int32
        // value. Kinds cycle through 1, 2, 3. Entry 100 has kind 2 and value 700 (0x2BC), whose
        // bytes are BC 02 00 00.
        for (int i = 0; i < kAchievementCacheLimit; ++i) {
            const std::string name = "achievement_number_" + std::to_string(i);
            const int32_t kind = 1 + i % 3, value = i * 7;
            for (int b = 0; b < 4; ++b) bytes += char(uint32_t(kind) >> (8 * b));
            bytes += name;
            bytes += '\0';
            for (int b = 0; b < 4; ++b) bytes += char(uint32_t(value) >> (8 * b));
        }
    }
    ~Folders() { fs::remove_all(root); }
    // Replaces the whole file; the stream's destructor flushes and closes it on return, so a load
    // that follows sees all of the content.
    void Write(const std::string& content) const
    {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f << content;
    }
};
// Built on the first call and destroyed at normal exit, which removes the directories; every
// benchmark here that uses files shares the one instance.
Folders& TheFolders()
{
    static Folders f;
    return f;
}
const LoadSaveRoots& BenchRoots() { return TheFolders().roots; }

void Setup()
{
    // Static because the global pointer still refers to it after this function returns.
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_pfnLoadSaveRoots = BenchRoots;
}

void BM_AchievementCacheLoad(benchmark::State& state)
{
    Setup();
    TheFolders().Write(TheFolders().bytes);
    for (auto _ : state) {
        AchievementCache_Load();
        benchmark::DoNotOptimize(g_AchievementCache.count);
        state.PauseTiming();
        if (g_AchievementCache.count != kAchievementCacheLimit) state.SkipWithError("entries lost");
        // Empties the queue untimed, so each load starts from nothing.
        AchievementCache_Clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFolders().bytes.size()));
}
BENCHMARK(BM_AchievementCacheLoad)->Unit(benchmark::kMicrosecond);

void BM_AchievementCacheLoadWithRewrite(benchmark::State& state)
{
    Setup();
    // The tail is a kind of 1 and a name with neither its NUL nor a value. The length 8 must be
    // given, as the literal would otherwise end at its first zero byte.
    const std::string cut = TheFolders().bytes + std::string("\x01\x00\x00\x00tail", 8);
    for (auto _ : state) {
        state.PauseTiming();
        // Each load writes the file back without the partial entry, so the cut version has to be
        // restored before every iteration.
        TheFolders().Write(cut);
        state.ResumeTiming();
        AchievementCache_Load();
        benchmark::DoNotOptimize(g_AchievementCache.count);
        state.PauseTiming();
        AchievementCache_Clear();
        state.ResumeTiming();
    }
    // Counts only the bytes read, not those written back.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cut.size()));
}
BENCHMARK(BM_AchievementCacheLoadWithRewrite)->Unit(benchmark::kMicrosecond);

void BM_IfstreamRead(benchmark::State& state)
{
    Setup();
    TheFolders().Write(TheFolders().bytes);
    for (auto _ : state) {
        std::ifstream f(TheFolders().file, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TheFolders().bytes.size()));
}
BENCHMARK(BM_IfstreamRead)->Unit(benchmark::kMicrosecond);

void BM_Language(benchmark::State& state)
{
    // Needs no Setup, since no file is involved; DoNotOptimize keeps the unused result from being
    // discarded.
    for (auto _ : state) benchmark::DoNotOptimize(OS_GetLanguage());
}
BENCHMARK(BM_Language);

void BM_Version(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(OS_GetVersion());
}
BENCHMARK(BM_Version);

} // namespace
