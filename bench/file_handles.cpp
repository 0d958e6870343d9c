// Text files through the file builtins against the standard library doing
// the same work: 10^5 lines written with file_text_write_string and
// file_text_writeln and closed (std::ofstream writing the same bytes), then
// read back with file_text_readln (std::getline). Goals: within 2x and 3x.
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "files/Function_File.h"
#include "files/LoadSave.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLines = 100000;

// Swallows console output, so that messages neither mix with the report nor add their printing to
// the timings.
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

// A folder of the benchmark's own as current, game and save folders, and the
// file family registered.
struct Setup {
    std::string root;
    LoadSaveRoots roots;
    std::vector<RValue> lines;   // the script's strings, made once
    int openWrite = -1, openRead = -1, close = -1, writeString = -1, writeln = -1, readln = -1;
    Setup()
    {
        // The process id in the name keeps two runs at the same time out of each other's files.
        root = (fs::temp_directory_path() / ("tql_bench_files_" + std::to_string(getpid()))).string();
        for (const char* d : {"cur", "game", "save"}) fs::create_directories(root + "/" + d);
        roots = {root + "/cur", root + "/game/", root + "/game/", root + "/save/"};
        for (int i = 0; i < kLines; ++i) {
            const std::string text = "line " + std::to_string(i) + " of the benchmark's text file";
            lines.push_back(RValue_MakeUndefined());
            RValue_SetStringLength(lines.back(), text.data(), text.size());
        }
        // The file builtins must be registered before the lookups by name that follow; the ids are
        // then kept for every benchmark.
        InitFileFunctions();
        Code_Function_Find("file_text_open_write", &openWrite);
        Code_Function_Find("file_text_open_read", &openRead);
        Code_Function_Find("file_text_close", &close);
        Code_Function_Find("file_text_write_string", &writeString);
        Code_Function_Find("file_text_writeln", &writeln);
        Code_Function_Find("file_text_readln", &readln);
    }
    ~Setup()
    {
        for (RValue& v : lines) RValue_Release(v);
        fs::remove_all(root);
    }
};
// Built at the first call, which each benchmark makes before its timed loop, and destroyed at
// process exit. All benchmarks therefore share one folder and one set of strings.
Setup& TheSetup()
{
    static Setup s;
    return s;
}
const LoadSaveRoots& BenchRoots() { return TheSetup().roots; }

// Must run before any file builtin is called, since it points the file layer at the benchmark's
// folders. The console is static because the two global pointers outlive this call.
void UseBenchRoots()
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    g_pfnLoadSaveRoots = BenchRoots;
}

// The argument count comes from the pointers: Call(id, &slot) passes 1, Call(id, &slot, &line)
// passes 2. Give b only together with a, or the count would be 1 with a null first argument. The
// caller owns the returned value and releases it if it may hold a string.
RValue Call(int id, RValue* a = nullptr, RValue* b = nullptr)
{
    RValue* args[] = {a, b};
    RValue result = RValue_MakeUndefined();
    Builtin_Call(nullptr, nullptr, &result, (a ? 1 : 0) + (b ? 1 : 0), id, args);
    return result;
}

void BuiltinsWrite(Setup& s)
{
    RValue name = RValue_MakeUndefined();
    // A bare name ends up in the save folder, which is why BM_ReadLines_Getline can open the same
    // file as save/bench.txt.
    RValue_SetString(name, "bench.txt");
    RValue slot = Call(s.openWrite, &name);
    for (RValue& line : s.lines) {
        RValue r = Call(s.writeString, &slot, &line);
        RValue_Release(r);
        r = Call(s.writeln, &slot);
        RValue_Release(r);
    }
    RValue r = Call(s.close, &slot);
    RValue_Release(r);
    RValue_Release(name);
}

void BM_WriteLines_Builtins(benchmark::State& state)
{
    Setup& s = TheSetup();
    UseBenchRoots();
    // One iteration is a whole file, so opening and closing are timed along with the 100000 lines.
    for (auto _ : state) BuiltinsWrite(s);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_WriteLines_Builtins)->Unit(benchmark::kMillisecond);

void BM_WriteLines_Ofstream(benchmark::State& state)
{
    Setup& s = TheSetup();
    const std::string path = s.root + "/save/ofstream.txt";
    for (auto _ : state) {
        // The stream is destroyed at the end of each iteration, so its flush and close are timed
        // too, as the builtins' close is. Binary mode keeps the explicit "\r\n" as two bytes on
        // any platform.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        for (const RValue& line : s.lines)
            f.write(RValue_GetString(line), std::streamsize(RValue_GetStringLength(line))) << "\r\n";
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_WriteLines_Ofstream)->Unit(benchmark::kMillisecond);

void BM_ReadLines_Builtins(benchmark::State& state)
{
    Setup& s = TheSetup();
    UseBenchRoots();
    // Writes the file anew before timing, so this benchmark also works when a filter leaves the
    // writing ones out.
    BuiltinsWrite(s);
    RValue name = RValue_MakeUndefined();
    RValue_SetString(name, "bench.txt");
    size_t bytes = 0;
    for (auto _ : state) {
        RValue slot = Call(s.openRead, &name);
        // Reads exactly as many lines as BuiltinsWrite wrote, so no end-of-file test is needed or
        // timed.
        for (int i = 0; i < kLines; ++i) {
            RValue line = Call(s.readln, &slot);
            bytes += RValue_GetStringLength(line);
            RValue_Release(line);
        }
        RValue r = Call(s.close, &slot);
        RValue_Release(r);
    }
    RValue_Release(name);
    // The sum of lengths is used here so that the compiler has to keep the work that produced it.
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadLines_Builtins)->Unit(benchmark::kMillisecond);

void BM_ReadLines_Getline(benchmark::State& state)
{
    Setup& s = TheSetup();
    UseBenchRoots();
    BuiltinsWrite(s);
    const std::string path = s.root + "/save/bench.txt";
    size_t bytes = 0;
    for (auto _ : state) {
        std::ifstream f(path, std::ios::binary);
        // Declared outside the inner loop, so its buffer is reused from line to line, whereas the
        // builtin returns a new value each time. getline removes the '\n' but leaves a '\r' before
        // it in the count.
        std::string line;
        while (std::getline(f, line)) bytes += line.size();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadLines_Getline)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The share of the reading that opening and closing takes (the whole file
// read into memory and freed), for reading the two numbers above.
void BM_OpenClose_Builtins(benchmark::State& state)
{
    // Same file and same open and close calls as BM_ReadLines_Builtins, without the lines between
    // them, so its time can be subtracted from that one's. No item count is set, as no lines are
    // read.
    Setup& s = TheSetup();
    UseBenchRoots();
    BuiltinsWrite(s);
    RValue name = RValue_MakeUndefined();
    RValue_SetString(name, "bench.txt");
    for (auto _ : state) {
        RValue slot = Call(s.openRead, &name);
        RValue r = Call(s.close, &slot);
        RValue_Release(r);
    }
    RValue_Release(name);
}
BENCHMARK(BM_OpenClose_Builtins)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// What any builtin returning a line pays before it reads a byte: a string
// value made from the line's bytes and released, 10^5 times.
void BM_StringValues_Reference(benchmark::State& state)
{
    // Only the prepared strings are needed; no file is touched, so UseBenchRoots is not called.
    Setup& s = TheSetup();
    for (auto _ : state) {
        for (const RValue& line : s.lines) {
            RValue v = RValue_MakeUndefined();
            RValue_SetStringLength(v, RValue_GetString(line), RValue_GetStringLength(line));
            benchmark::DoNotOptimize(v.pStr);
            // Releasing inside the loop makes each turn pay for both making and freeing a value,
            // as the loop over file_text_readln does.
            RValue_Release(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_StringValues_Reference)->Unit(benchmark::kMillisecond);

} // namespace
