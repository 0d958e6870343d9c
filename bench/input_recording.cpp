// Input recording: writing one step's record (field by field into a buffer,
// then an unbuffered write and a flush) beside the bare unbuffered write and
// flush of 3034 bytes, in the same run. The record write should cost at most
// 1.2 times the bare one.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/IO.h"
#include "runtime/IO_Record.h"

namespace {

std::string TempPath(const char* name)
{
    return "/tmp/bench_" + std::string(name) + "_" + std::to_string(getpid()) + ".rec";
}

void BM_RecordWrite(benchmark::State& state)
{
    const std::string path = TempPath("record");
    IO_OpenRecording(true, false, path);
    g_InputState.keysHeld['A'] = 1;
    g_InputState.mouseX = 123;
    for (auto _ : state) IO_RecordWrite();
    IO_CloseRecording();
    std::remove(path.c_str());
}
BENCHMARK(BM_RecordWrite);

void BM_UnbufferedWriteAndFlush(benchmark::State& state)
{
    const std::string path = TempPath("raw");
    FILE* f = std::fopen(path.c_str(), "w+b");
    std::setvbuf(f, nullptr, _IONBF, 0);
    unsigned char bytes[kIORecordSize] = {1, 2, 3};
    for (auto _ : state) {
        std::fwrite(bytes, 1, sizeof bytes, f);
        std::fflush(f);
        benchmark::DoNotOptimize(bytes);
    }
    std::fclose(f);
    std::remove(path.c_str());
}
BENCHMARK(BM_UnbufferedWriteAndFlush);

}  // namespace
