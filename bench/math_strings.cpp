// The maths and string builtins through Builtin_Call: string_char_at over
// every position of a 100 KB text (one pass, thanks to the position cursor),
// string_replace_all over 1 MB, and irandom and sin beside a trivial builtin
// and beside their own work without the call.
#include "core/Code_Function.h"
#include "core/Random.h"
#include "core/RValue.h"
#include "library/Function_Math.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

void F_Trivial(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(args[0].val + 1);
}

int Register(const char* name)
{
    Code_Function_Free();
    InitMathFunctions();
    Code_Function_Add("trivial", F_Trivial, 1, false);
    int id = -1;
    Code_Function_Find(name, &id);
    return id;
}

std::string AsciiText(size_t n)
{
    std::string t(n, ' ');
    for (size_t i = 0; i < n; ++i) t[i] = char('a' + i % 26);
    return t;
}

void BM_StringCharAtEveryPosition(benchmark::State& state)
{
    const int id = Register("string_char_at");
    const size_t n = 100 * 1024;
    RValue text = RValue_MakeUndefined();
    RValue_SetString(text, AsciiText(n).c_str());
    RValue pos = RValue_MakeReal(0);
    RValue* argv[2] = {&text, &pos};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        for (size_t i = 1; i <= n; ++i) {
            pos.val = double(i);
            Builtin_Call(nullptr, nullptr, &result, 2, id, argv);
        }
        benchmark::DoNotOptimize(result.pStr);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    RValue_Release(result);
    Math_ResetState();
    RValue_Release(text);
    Code_Function_Free();
}
BENCHMARK(BM_StringCharAtEveryPosition)->Unit(benchmark::kMillisecond);

void BM_StringReplaceAll(benchmark::State& state)
{
    const int id = Register("string_replace_all");
    RValue text = RValue_MakeUndefined(), sub = RValue_MakeUndefined(), with = RValue_MakeUndefined();
    RValue_SetString(text, AsciiText(1024 * 1024).c_str());
    RValue_SetString(sub, "klm");
    RValue_SetString(with, "KLMN");
    RValue* argv[3] = {&text, &sub, &with};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 3, id, argv);
        benchmark::DoNotOptimize(result.pStr);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024);
    RValue_Release(result);
    RValue_Release(text);
    RValue_Release(sub);
    RValue_Release(with);
    Code_Function_Free();
}
BENCHMARK(BM_StringReplaceAll)->Unit(benchmark::kMillisecond);

void CallOneArgument(benchmark::State& state, const char* name, double value)
{
    const int id = Register(name);
    RValue arg = RValue_MakeReal(value);
    RValue* argv[1] = {&arg};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 1, id, argv);
        benchmark::DoNotOptimize(result.val);
    }
    Code_Function_Free();
}

// The same call path with a builtin that does almost nothing.
void BM_MathBuiltinCallBaseline(benchmark::State& state) { CallOneArgument(state, "trivial", 1); }
void BM_IRandom(benchmark::State& state) { CallOneArgument(state, "irandom", 1000); }
void BM_Sin(benchmark::State& state) { CallOneArgument(state, "sin", 0.75); }
BENCHMARK(BM_MathBuiltinCallBaseline);
BENCHMARK(BM_IRandom);
BENCHMARK(BM_Sin);

// The floors under the two builtins, without the call: the generator's two
// draws and reduction that irandom makes (its sequence is fixed), and libm's
// sin of the same argument widened from single precision.
void BM_IRandomDrawsAlone(benchmark::State& state)
{
    volatile uint64_t span = 1001;
    for (auto _ : state) {
        uint64_t a = Random_Next32();
        uint64_t b = Random_Next32();
        benchmark::DoNotOptimize((a | ((b & 0x7FFFFFFFu) << 32)) % span);
    }
}
void BM_LibmSinAlone(benchmark::State& state)
{
    volatile float x = 0.75f;
    for (auto _ : state) benchmark::DoNotOptimize(std::sin(double(x)));
}
BENCHMARK(BM_IRandomDrawsAlone);
BENCHMARK(BM_LibmSinAlone);

} // namespace
