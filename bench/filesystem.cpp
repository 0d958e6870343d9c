// File-system builtins against the standard tools doing the same work, in
// one run: zip_unzip of an archive of 1,000 small files and of one 16 MB file
// against Debian's `unzip -q` (goal: within 1.5x), file_copy of 64 MB against
// std::filesystem::copy_file (within 1.5x), and file_find_first and
// file_find_next over 10,000 files against std::filesystem::directory_iterator
// (within 3x).
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/RValue.h"
#include "files/Function_File.h"
#include "files/Function_FileSystem.h"
#include "files/LoadSave.h"
#include "platform/Process.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

// Runs the benchmarks on one scratch tree, which the first call of TheSetup() builds and its
// destructor deletes. The builtin side calls UseBenchRoots() to install the tree's roots and a
// silent console, then goes through Call() with the ids Setup looked up; the standard side reaches
// the same input files by full path. Each benchmark fetches the setup before its timed loop, so
// building the archives and the other input files is not measured.
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

// Bytes that compress about as well as game data: runs of text and noise.
std::string Content(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // Blocks of 64 bytes repeat in threes: noise from the generator's top byte, then two of
        // letters. Bytes 0 to 63 are noise and byte 64 is 'm', since 64 % 26 is 12. The same size
        // and seed give the same bytes in each run.
        out[i] = (i / 64) % 3 == 0 ? char(x >> 24) : char('a' + (i % 26));
    }
    return out;
}

void MakeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files)
{
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : files) {
        // The last argument 0 leaves the bytes owned by the caller: libzip neither copies nor
        // frees them.
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
    }
    zip_close(z);   // reads the buffers, which live until here
}

struct Setup {
    std::string root;
    LoadSaveRoots roots;
    int unzip = -1, copy = -1, findFirst = -1, findNext = -1, findClose = -1;
    Setup()
    {
        // The process id keeps two runs at once out of each other's tree.
        root = (fs::temp_directory_path() / ("tql_bench_fs_" + std::to_string(getpid()))).string();
        for (const char* d : {"cur", "game", "save", "save/found"}) fs::create_directories(root + "/" + d);
        roots = {root + "/cur", root + "/game/", root + "/game/", root + "/save/"};
        std::vector<std::pair<std::string, std::string>> many;
        // Ten folders of 100 files, 200 to 2,000 bytes each: file 250 goes to f2 with 200 + 5 *
        // 300 = 1,700 bytes. The archive gets no entries for the folders themselves.
        for (int i = 0; i < 1000; ++i)
            many.push_back({"f" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".txt",
                            Content(200 + size_t(i % 7) * 300, uint32_t(i))});
        MakeArchive(root + "/save/many.zip", many);
        MakeArchive(root + "/save/big.zip", {{"big.bin", Content(16u << 20, 7)}});
        std::ofstream(root + "/save/copy_source.bin", std::ios::binary) << Content(64u << 20, 9);
        // Each temporary stream closes at the end of its statement, so the 10,000 files are never
        // open together.
        for (int i = 0; i < 10000; ++i) std::ofstream(root + "/save/found/entry" + std::to_string(i) + ".dat") << "x";

        FileSystem_FillHandlers();
        InitFileFunctions();
        Code_Function_Find("zip_unzip", &unzip);
        Code_Function_Find("file_copy", &copy);
        Code_Function_Find("file_find_first", &findFirst);
        Code_Function_Find("file_find_next", &findNext);
        Code_Function_Find("file_find_close", &findClose);
    }
    ~Setup() { fs::remove_all(root); }
};
Setup& TheSetup()
{
    // Built on the first call, and destroyed on a normal exit, which removes the tree.
    static Setup s;
    return s;
}
const LoadSaveRoots& BenchRoots() { return TheSetup().roots; }

void UseBenchRoots()
{
    // Static because the global console pointers still hold its address after the return.
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    g_pfnLoadSaveRoots = BenchRoots;
}

RValue Text(const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(v, text);
    return v;
}

// Calls a builtin by id. It releases the arguments itself, so a caller must not release what it
// passes, but the result is the caller's to release.
RValue Call(int id, std::vector<RValue> args)
{
    std::vector<RValue*> ptrs;
    // The pointers aim into args, which must not grow from here on.
    for (RValue& a : args) ptrs.push_back(&a);
    RValue result = RValue_MakeUndefined();
    Builtin_Call(nullptr, nullptr, &result, int(ptrs.size()), id, ptrs.data());
    for (RValue& a : args) RValue_Release(a);
    return result;
}

// Deletes the last iteration's output with the clock stopped, so that each extraction writes new
// files. A folder that does not exist yet is no error to remove_all.
void Fresh(benchmark::State& state, const std::string& folder)
{
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
}

void UnzipBuiltin(benchmark::State& state, const char* archive)
{
    Setup& s = TheSetup();
    UseBenchRoots();
    double entries = 0;
    for (auto _ : state) {
        Fresh(state, s.root + "/save/out");
        RValue r = Call(s.unzip, {Text(archive), Text("out")});
        // Overwritten each time round, so the counter shows the last call's return value, not a
        // sum.
        entries = r.val;
        RValue_Release(r);
    }
    state.counters["entries"] = entries;
}

void UnzipTool(benchmark::State& state, const char* archive)
{
    Setup& s = TheSetup();
    const std::string tool = Process_FindProgram("unzip");
    if (tool.empty()) {
        state.SkipWithError("unzip is not installed");
        return;
    }
    for (auto _ : state) {
        Fresh(state, s.root + "/save/out");
        // The measured time includes starting the process; -o keeps unzip from stopping to ask
        // about existing files.
        const pid_t pid = Process_Start(tool, {"unzip", "-q", "-o", s.root + "/save/" + archive, "-d", s.root + "/save/out"}, "");
        int status = 0;
        // Waits for the tool to end; without this only its launch would be timed.
        waitpid(pid, &status, 0);
    }
}

void BM_Unzip1000Files_Builtin(benchmark::State& state) { UnzipBuiltin(state, "many.zip"); }
void BM_Unzip1000Files_UnzipTool(benchmark::State& state) { UnzipTool(state, "many.zip"); }
void BM_Unzip16MB_Builtin(benchmark::State& state) { UnzipBuiltin(state, "big.zip"); }
void BM_Unzip16MB_UnzipTool(benchmark::State& state) { UnzipTool(state, "big.zip"); }
BENCHMARK(BM_Unzip1000Files_Builtin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip1000Files_UnzipTool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip16MB_Builtin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip16MB_UnzipTool)->Unit(benchmark::kMillisecond);

void BM_Copy64MB_Builtin(benchmark::State& state)
{
    Setup& s = TheSetup();
    UseBenchRoots();
    for (auto _ : state) {
        // The target is not deleted between iterations, so later ones find it already there, as in
        // the copy_file benchmark.
        RValue r = Call(s.copy, {Text("copy_source.bin"), Text("copy_target.bin")});
        if (r.val != 0) state.SkipWithError("file_copy failed");
        RValue_Release(r);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t(64) << 20));
}
BENCHMARK(BM_Copy64MB_Builtin)->Unit(benchmark::kMillisecond);

void BM_Copy64MB_CopyFile(benchmark::State& state)
{
    Setup& s = TheSetup();
    // Without overwrite_existing the second iteration would throw, because the first left its
    // target behind.
    for (auto _ : state)
        fs::copy_file(s.root + "/save/copy_source.bin", s.root + "/save/copy_std.bin",
                      fs::copy_options::overwrite_existing);
    state.SetBytesProcessed(state.iterations() * (int64_t(64) << 20));
}
BENCHMARK(BM_Copy64MB_CopyFile)->Unit(benchmark::kMillisecond);

void BM_Find10000_Builtins(benchmark::State& state)
{
    Setup& s = TheSetup();
    UseBenchRoots();
    size_t names = 0;
    for (auto _ : state) {
        // Reset so that the counter reports one pass over the folder, not the total of the
        // iterations.
        names = 0;
        RValue r = Call(s.findFirst, {Text("found/*.dat"), RValue_MakeReal(0)});
        // An empty string ends the listing. Each name is released before r takes the next one, and
        // the final empty result after the loop.
        while (RValue_GetStringLength(r) > 0) {
            ++names;
            RValue_Release(r);
            r = Call(s.findNext, {});
        }
        RValue_Release(r);
        // Closing the search is part of the timed work.
        r = Call(s.findClose, {});
        RValue_Release(r);
    }
    state.counters["names"] = double(names);
}
BENCHMARK(BM_Find10000_Builtins)->Unit(benchmark::kMillisecond);

void BM_Find10000_DirectoryIterator(benchmark::State& state)
{
    Setup& s = TheSetup();
    size_t names = 0;
    for (auto _ : state) {
        names = 0;
        // The extension test stands in for the builtins' *.dat mask and adds 1 for a match. Setup
        // wrote 10,000 such files, so the two "names" counters can be compared.
        for (const fs::directory_entry& e : fs::directory_iterator(s.root + "/save/found"))
            names += e.path().extension() == ".dat";
    }
    state.counters["names"] = double(names);
}
BENCHMARK(BM_Find10000_DirectoryIterator)->Unit(benchmark::kMillisecond);

}  // namespace
