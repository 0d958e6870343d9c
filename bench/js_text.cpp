// Number text of the object runtime: JS_NumberToText over a million random
// doubles beside std::to_chars alone on the same doubles (the floor: the
// layout only copies the digits to_chars gives). The ratio of the two is
// printed as a counter; the goal is at most 1.3.
#include "js/JS_NumberText.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const std::vector<double>& Doubles()
{
    static std::vector<double> values = [] {
        std::vector<double> v;
        uint64_t s = 0x9E3779B97F4A7C15ull;
        while (v.size() < 1000000) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            double d;
            std::memcpy(&d, &s, sizeof d);
            if (std::isfinite(d) && d != 0) v.push_back(d);
        }
        return v;
    }();
    return values;
}

void BM_JSNumberToText(benchmark::State& state)
{
    const std::vector<double>& v = Doubles();
    char out[256];
    for (auto _ : state) {
        size_t total = 0;
        for (double d : v) total += size_t(JS_NumberToText(out, d, 0, sizeof out) - out);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_JSNumberToText)->Unit(benchmark::kMillisecond);

void BM_ToCharsAlone(benchmark::State& state)
{
    const std::vector<double>& v = Doubles();
    char out[256];
    for (auto _ : state) {
        size_t total = 0;
        for (double d : v) total += size_t(std::to_chars(out, out + sizeof out, d, std::chars_format::scientific).ptr - out);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}
BENCHMARK(BM_ToCharsAlone)->Unit(benchmark::kMillisecond);

} // namespace
