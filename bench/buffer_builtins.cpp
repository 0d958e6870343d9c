// The buffer builtins' cost over the buffer itself: a million buffer_write
// and buffer_read calls of u8 and f64 through the builtin table against
// IBuffer::Write and Read directly; and a group of 100 asynchronous saves of
// 64 KB, processed by the asynchronous phase, against fwrite of the same
// files.
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "files/BufferAsync.h"
#include "files/Buffer_Pool.h"
#include "files/LoadSave.h"
#include "runtime/AsyncRequests.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <filesystem>
#include <string>

namespace {

// Measures buffer access and file saving twice each, once through the builtin table and once
// through the plain C++ or stdio calls. The builtin side gets function ids by name from Find,
// which registers the buffer functions on first use, and passes its arguments to Builtin_Call as
// arrays of RValue pointers. Both save benchmarks write the same number of equally sized files
// under one temporary folder per process.
constexpr int kCalls = 1000000;
constexpr int kFiles = 100;
// 65,536 bytes, so one iteration over the 100 files writes 6,553,600 bytes.
constexpr int kFileBytes = 64 << 10;

// Returns the id of a builtin, or -1 if the lookup leaves id untouched. Registration is guarded by
// a static, so repeated calls cost only the lookup; callers keep the id outside their timed loops.
int Find(const char* name)
{
    static bool registered = false;
    if (!registered) {
        InitBufferFunctions();
        registered = true;
    }
    int id = -1;
    Code_Function_Find(name, &id);
    return id;
}

void BM_BuiltinWriteRead(benchmark::State& state)
{
    const int type = int(state.range(0));
    const int write = Find("buffer_write"), read = Find("buffer_read"), seek = Find("buffer_seek");
    // Eight bytes for each call, enough for a million f64 values; the u8 run touches only the
    // first million bytes.
    const int buffer = Buffer_Create(kCalls * 8, buffer_fixed, 1);
    // Shared by both calls: the write takes all three values, while the read is called with a
    // count of 2 and takes just the buffer and the type.
    RValue args[3] = {RValue_MakeReal(buffer), RValue_MakeReal(type), RValue_MakeReal(7)};
    RValue seekArgs[3] = {RValue_MakeReal(buffer), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue* ptrs[3] = {&args[0], &args[1], &args[2]};
    RValue* seekPtrs[3] = {&seekArgs[0], &seekArgs[1], &seekArgs[2]};
    RValue result = RValue_MakeReal(0);
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 3, seek, seekPtrs);
        for (int i = 0; i < kCalls; ++i) Builtin_Call(nullptr, nullptr, &result, 3, write, ptrs);
        // The write pass leaves the position behind its last value, so the reads need a second
        // rewind to see what was written.
        Builtin_Call(nullptr, nullptr, &result, 3, seek, seekPtrs);
        double sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            Builtin_Call(nullptr, nullptr, &result, 2, read, ptrs);
            sum += result.val;
        }
        benchmark::DoNotOptimize(sum);
    }
    // One write and one read for each of kCalls; the two seeks are not counted. Starting the
    // product with a double keeps it from overflowing an integer.
    state.counters["ns_per_call"] =
        benchmark::Counter(double(state.iterations()) * 2 * kCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Buffer_Delete(buffer);
}
BENCHMARK(BM_BuiltinWriteRead)->Arg(buffer_u8)->Arg(buffer_f64)->Unit(benchmark::kMillisecond);

void BM_DirectWriteRead(benchmark::State& state)
{
    const int type = int(state.range(0));
    // Used as an object and not by id, with the same size, types and pass order as the builtin
    // version, so the gap between the two figures is the cost of the call path.
    Buffer_Standard buffer(kCalls * 8, buffer_fixed, 1);
    RValue value = RValue_MakeReal(7);
    RValue out = RValue_MakeReal(0);
    for (auto _ : state) {
        buffer.Seek(0, 0);
        for (int i = 0; i < kCalls; ++i) buffer.Write(type, value);
        buffer.Seek(0, 0);
        double sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            buffer.Read(type, out);
            sum += out.val;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(double(state.iterations()) * 2 * kCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectWriteRead)->Arg(buffer_u8)->Arg(buffer_f64)->Unit(benchmark::kMillisecond);

std::string Folder()
{
    static std::string dir;
    if (dir.empty()) {
        // The process id keeps runs at the same time apart. The trailing slash is needed because
        // callers append names directly, as in Folder() + "plain/".
        dir = (std::filesystem::temp_directory_path() / ("tql_bench_bufasync_" + std::to_string(getpid()))).string() + "/";
        std::filesystem::create_directories(dir);
    }
    return dir;
}
// The hook takes a function returning a reference, so the roots need storage that outlives the
// benchmark that fills them.
LoadSaveRoots g_Roots;
const LoadSaveRoots& Roots() { return g_Roots; }

void BM_GroupSave(benchmark::State& state)
{
    // Called for its side effect: the buffer functions are registered before the first buffer is
    // created.
    Find("buffer_create");
    // All four roots point to the same folder, so the files land there whichever root a save uses.
    g_Roots = {Folder(), Folder(), Folder(), Folder()};
    g_pfnLoadSaveRoots = Roots;
    const int buffer = Buffer_Create(kFileBytes, buffer_fixed, 1);
    std::memset(Buffer_Lookup(buffer)->GetData(), 0x5A, kFileBytes);
    const int begin = Find("buffer_async_group_begin"), save = Find("buffer_save_async"),
              end = Find("buffer_async_group_end");
    RValue result = RValue_MakeReal(0);
    RValue group;
    RValue_InitString(group, "bench");
    RValue* groupPtr[1] = {&group};
    // The names are built once, outside the timed loop, and each iteration saves over the same
    // files.
    std::vector<RValue> names(kFiles);
    for (int i = 0; i < kFiles; ++i) RValue_InitString(names[size_t(i)], ("f" + std::to_string(i) + ".bin").c_str());
    RValue id = RValue_MakeReal(buffer), zero = RValue_MakeReal(0), size = RValue_MakeReal(kFileBytes);
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 1, begin, groupPtr);
        for (int i = 0; i < kFiles; ++i) {
            RValue* args[4] = {&id, &names[size_t(i)], &zero, &size};
            Builtin_Call(nullptr, nullptr, &result, 4, save, args);
        }
        Builtin_Call(nullptr, nullptr, &result, 0, end, nullptr);
        // Inside the loop, so the time covers the processing of the group and not just the
        // queueing of its requests.
        HandleAsyncEvents();
    }
    for (RValue& n : names) RValue_Release(n);
    RValue_Release(group);
    Buffer_Delete(buffer);
}
BENCHMARK(BM_GroupSave)->Unit(benchmark::kMillisecond);

void BM_FwriteFiles(benchmark::State& state)
{
    std::vector<uint8_t> bytes(kFileBytes, 0x5A);
    // A folder of its own, as the group save uses the same names, f0.bin to f99.bin, one level up.
    const std::string dir = Folder() + "plain/";
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            // Mode "wb" truncates, so each iteration rewrites the files at the same size.
            FILE* f = std::fopen((dir + "f" + std::to_string(i) + ".bin").c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
}
BENCHMARK(BM_FwriteFiles)->Unit(benchmark::kMillisecond);

struct Cleanup {
    ~Cleanup()
    {
        std::error_code ec;
        std::filesystem::remove_all(Folder(), ec);
    }
} g_Cleanup;

} // namespace
