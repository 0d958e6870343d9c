// sprite_get_width through the builtin table beside a direct read of the
// sprite table, in the same run: the cost of the call bridge, the argument
// conversion and the handler over the read itself. Goal: under 50 ns apart.
// Each walks eight run-time sprites in turn so that the index varies.
#include <benchmark/benchmark.h>

#include "core/Code_Function.h"
#include "core/RValue.h"
#include "sprites/Function_Resource.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Runtime.h"

namespace {

constexpr int kSprites = 8;

// Eight empty sprites of different widths and the resource builtins, once.
int SpriteGetWidthId()
{
    static const int id = [] {
        for (int i = 0; i < kSprites; ++i) Sprite_Data(Sprite_AddEmpty())->width = 10 + i;
        InitMediaResourceFunctions();
        int found = -1;
        Code_Function_Find("sprite_get_width", &found);
        return found;
    }();
    return id;
}

void BM_SpriteGetWidthBuiltin(benchmark::State& state)
{
    const int id = SpriteGetWidthId();
    RValue arg = RValue_MakeReal(0);
    RValue* args[] = {&arg};
    RValue result = RValue_MakeUndefined();
    int i = 0;
    double sum = 0;
    for (auto _ : state) {
        arg.val = double(i);
        Builtin_Call(nullptr, nullptr, &result, 1, id, args);
        sum += result.val;
        i = (i + 1) & (kSprites - 1);
    }
    benchmark::DoNotOptimize(sum);
    if (sum != double(state.iterations()) * 13.5 && state.iterations() % kSprites == 0)
        state.SkipWithError("wrong widths");
}
BENCHMARK(BM_SpriteGetWidthBuiltin);

void BM_SpriteGetWidthDirect(benchmark::State& state)
{
    SpriteGetWidthId();
    int i = 0;
    double sum = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(i);
        const CSprite* s = Sprite_Data(i);
        sum += s ? double(s->width) : -1.0;
        i = (i + 1) & (kSprites - 1);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SpriteGetWidthDirect);

} // namespace
