// Value copy and release, string concatenation, element access and CRC-32.
#include "core/Crc32.h"
#include "core/RValue.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

// The cheap end of the range: a real has no text behind it, so src needs no release after the
// loop, unlike the string case below.
static void BM_CopyReleaseReal(benchmark::State& state)
{
    RValue src = RValue_MakeReal(3.25);
    RValue dst = RValue_MakeUndefined();
    for (auto _ : state) {
        RValue_Copy(dst, src);
        benchmark::DoNotOptimize(dst);
        RValue_Release(dst);
    }
}
BENCHMARK(BM_CopyReleaseReal);

// src is released only after the loop, so each pass copies from a live string.
static void BM_CopyReleaseString(benchmark::State& state)
{
    RValue src;
    RValue_InitString(src, "a string of some length");
    RValue dst = RValue_MakeUndefined();
    for (auto _ : state) {
        RValue_Copy(dst, src);
        benchmark::DoNotOptimize(dst);
        RValue_Release(dst);
    }
    RValue_Release(src);
}
BENCHMARK(BM_CopyReleaseString);

// Nothing is released inside the loop: from the second pass on, the copy lands on a dst that still
// holds the other string, so the cost of letting go of the old value is part of the time.
static void BM_AssignStringOverString(benchmark::State& state)
{
    RValue a, b;
    RValue_InitString(a, "first");
    RValue_InitString(b, "second");
    RValue dst = RValue_MakeUndefined();
    bool flip = false;
    for (auto _ : state) {
        // flip starts false, so the passes take b, a, b and so on.
        RValue_Copy(dst, flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(dst);
    }
    RValue_Release(dst);
    RValue_Release(a);
    RValue_Release(b);
}
BENCHMARK(BM_AssignStringOverString);

// Joins two string values into a new one, as the add operation of strings does.
static void BM_StringConcat(benchmark::State& state)
{
    RValue a, b, out = RValue_MakeUndefined();
    std::string left(size_t(state.range(0)), 'x');
    RValue_InitString(a, left.c_str());
    RValue_InitString(b, "tail");
    for (auto _ : state) {
        size_t la = RValue_GetStringLength(a), lb = RValue_GetStringLength(b);
        CountedString* s = CountedString_NewUninitialised(la + lb);
        std::memcpy(s->text, RValue_GetString(a), la);
        std::memcpy(s->text + la, RValue_GetString(b), lb);
        // The last pass's string has to go before pStr is overwritten, as out holds the pointer to
        // it. The new string then belongs to out and is released after the loop.
        RValue_Release(out);
        out.pStr = s;
        out.kind = VALUE_STRING;
        benchmark::DoNotOptimize(out);
    }
    RValue_Release(out);
    RValue_Release(a);
    RValue_Release(b);
}
// With the four characters of "tail" the results are 12 and 260 long.
BENCHMARK(BM_StringConcat)->Arg(8)->Arg(256);

static void BM_ArrayReadWrite(benchmark::State& state)
{
    RValue arr = RValue_MakeUndefined();
    // All 64 elements are written up front, so the timed writes never extend the array.
    for (int i = 0; i < 64; ++i) RValue_WriteIndexed(arr, RValue_MakeReal(i), i);
    RValue out = RValue_MakeUndefined();
    int i = 0;
    for (auto _ : state) {
        // The mask wraps the index because 64 is a power of two: i = 63 reads element 63 and
        // writes element 0.
        RValue_ReadIndexed(out, arr, i & 63);
        RValue_WriteIndexed(arr, out, (i + 1) & 63);
        ++i;
    }
    benchmark::DoNotOptimize(out);
    RValue_Release(arr);
}
BENCHMARK(BM_ArrayReadWrite);

static void BM_RealToText(benchmark::State& state)
{
    RValue v = RValue_MakeReal(1234.5678);
    std::string s;
    for (auto _ : state) {
        // The text is appended, so without this the string would grow each pass. clear() keeps the
        // capacity in practice, which leaves the formatting as the main cost.
        s.clear();
        RValue_AppendText(s, v);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RealToText);

// Repeatable test bytes, cut to eight bits: 7, 138, 13 and so on. As 131 is odd, each run of 256
// bytes holds every byte value once.
static std::vector<uint8_t> CrcData(size_t n)
{
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i * 131 + 7);
    return d;
}

static void BM_Crc32Runtime(benchmark::State& state)
{
    auto d = CrcData(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(CRC32_Buffer(d.data(), d.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Runtime)->Arg(16)->Arg(4096)->Arg(1 << 20);

// Same bytes and sizes as the benchmark above, so the two rates compare directly. zlib starts a
// new checksum from 0.
static void BM_Crc32Zlib(benchmark::State& state)
{
    auto d = CrcData(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, d.data(), uInt(d.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Zlib)->Arg(16)->Arg(4096)->Arg(1 << 20);
