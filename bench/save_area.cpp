// The save area against the plain library calls doing the same work:
// resolving mixed names (std::filesystem's lexically_normal and a prefix
// compare), reading a 1 MB file (std::ifstream) and writing a 4 KB file
// (fopen, fwrite, fclose). Goals: within 2x, 1.2x and 2x.
#include "files/LoadSave.h"
#include "core/Console.h"
#include "core/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

// Plain, nested, dotted, backslashed, absolute and drive-letter names, taken in turn so that no
// single form decides the time.
const char* const kNames[] = {
    "save.dat", "levels/one/map.txt", "./a//b/../c.ini", "..\\..\\escape.txt", "/proc/self/status",
    "deep/er/folder/with/a/longer/name/file.bin", "C:\\x", "scores.tbl",
};
// Both path benchmarks do this many calls per iteration, so 1 ms reported means 10 ns per name.
constexpr int kCallsPerIteration = 100000;

// A folder of the benchmark's own as save and game folders.
struct Folders {
    std::string root;
    LoadSaveRoots roots;
    Folders()
    {
        // The process id keeps two simultaneous runs out of each other's folder, which the
        // destructor removes whole.
        root = (fs::temp_directory_path() / ("tql_bench_save_" + std::to_string(getpid()))).string();
        fs::create_directories(root + "/save");
        fs::create_directories(root + "/game");
        roots = {root + "/cur", root + "/game/", root + "/game/", root + "/save/"};
    }
    ~Folders() { fs::remove_all(root); }
};
// Created on first use and destroyed at program exit, so all the benchmarks share one folder and
// the reference BenchRoots returns stays valid between them.
Folders& TheFolders()
{
    static Folders f;
    return f;
}
const LoadSaveRoots& BenchRoots() { return TheFolders().roots; }

void UseBenchRoots()
{
    // Static because g_DebugConsole still points at it after this function returns.
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_pfnLoadSaveRoots = BenchRoots;
}

} // namespace

static void BM_SavePath(benchmark::State& state)
{
    UseBenchRoots();
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerIteration; ++i) {
            std::string p = LoadSave_SavePath(kNames[i % std::size(kNames)]);
            benchmark::DoNotOptimize(p);
        }
    }
}
BENCHMARK(BM_SavePath)->Unit(benchmark::kMillisecond);

static void BM_LexicallyNormalPrefix(benchmark::State& state)
{
    const LoadSaveRoots& roots = BenchRoots();
    const fs::path current = roots.current;
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerIteration; ++i) {
            // Joining with an absolute name discards current, so "/proc/self/status" stays as it
            // is, fails the prefix test and gives an empty string. "./a//b/../c.ini" becomes
            // a/c.ini under current and passes.
            fs::path p = (current / kNames[i % std::size(kNames)]).lexically_normal();
            const std::string& text = p.native();
            bool under = text.compare(0, roots.current.size(), roots.current) == 0;
            // The remainder keeps its leading slash, since roots.current ends without one.
            std::string out = under ? roots.save + text.substr(roots.current.size()) : std::string();
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_LexicallyNormalPrefix)->Unit(benchmark::kMillisecond);

static void BM_ReadFile1MB(benchmark::State& state)
{
    UseBenchRoots();
    // The stream below is a temporary, closed at the end of its statement, so all 1,048,576 bytes
    // are written out before the first timed read.
    std::string path = TheFolders().root + "/save/big.bin";
    { std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'r'); }
    for (auto _ : state) {
        size_t size = 0;
        uint8_t* block = LoadSave_ReadFile(path.c_str(), &size);
        benchmark::DoNotOptimize(block);
        // The block belongs to the caller. Freeing it inside the loop keeps memory level and is
        // timed, as the vector's release is in the ifstream benchmark.
        MEM_FREE(block);
    }
}
BENCHMARK(BM_ReadFile1MB);

static void BM_IfstreamRead1MB(benchmark::State& state)
{
    std::string path = TheFolders().root + "/save/big_ifstream.bin";
    { std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'r'); }
    for (auto _ : state) {
        // Opening at the end lets tellg give the size; the seek back to 0 must then come before
        // the read.
        std::ifstream f(path, std::ios::binary | std::ios::ate);
        std::vector<char> bytes(size_t(f.tellg()));
        f.seekg(0);
        f.read(bytes.data(), std::streamsize(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_IfstreamRead1MB);

static void BM_WriteFile4KB(benchmark::State& state)
{
    UseBenchRoots();
    std::string data(4096, 'w');
    // Passes a bare name, so the timing includes whatever path resolution LoadSave_WriteFile does,
    // while the fopen benchmark builds its full path once, before the loop.
    for (auto _ : state) benchmark::DoNotOptimize(LoadSave_WriteFile("small.bin", data.data(), data.size()));
}
BENCHMARK(BM_WriteFile4KB);

static void BM_FopenWrite4KB(benchmark::State& state)
{
    std::string path = TheFolders().root + "/save/small_fopen.bin";
    std::string data(4096, 'w');
    for (auto _ : state) {
        // "wb" truncates, so the file stays at 4096 bytes however many iterations run.
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}
BENCHMARK(BM_FopenWrite4KB);
