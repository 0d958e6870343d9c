// PreciseCollision of two 142 x 142 frames that overlap fully without a hit
// (the first sprite solid only on even columns, the second only on odd ones,
// so every pixel is mapped for the first and half of them for the second).
//
// BM_PreciseCollision/plain, /scaled and /rotated report pixels per second
// (items); BM_Memchr scans as many mask bytes with std::memchr in the same
// run. Goals: plain within 4x memchr's byte rate, rotated within 20x.
// Two more for the record: /plain shifted (the second frame two pixels to
// the right, so the spans do not start on word boundaries) and /turned (both
// at 33 degrees; met at the same placement again, each frame is laid out
// once and read by word spans) and /turning (at 33 and 33.5 degrees by
// turns, so no layout is kept and every row is walked pixel by pixel).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "sprites/Sprite.h"

namespace {

constexpr int kSize = 142;

void Fill(CSprite& s, int parity)
{
    s.width = s.height = kSize;
    s.frameCount = 1;
    CollisionMask m;
    m.size = kSize * kSize;
    m.pixels.resize(m.size);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) m.pixels[size_t(y * kSize + x)] = (x & 1) == parity;
    s.masks = {m};
    s.masksBuilt = true;
}

enum Mode { kPlain, kScaled, kRotated, kPlainShifted, kTurned, kTurning };

void BM_PreciseCollision(benchmark::State& state)
{
    CSprite a, b;
    Fill(a, 0);
    Fill(b, 1);
    const Mode mode = Mode(state.range(0));
    // Scaled: both at 1.0001 so every pixel still maps inside the frame.
    const float scale = mode == kScaled ? 1.0001f : 1.0f;
    float angle = mode == kRotated ? 0.00001f : mode == kTurned || mode == kTurning ? 33.0f : 0.0f;
    const SpriteRect box{0, 0, kSize - 1, kSize - 1};
    const int bx = mode == kPlainShifted ? 2 : 0;
    const SpriteRect boxB{bx, 0, bx + kSize - 1, kSize - 1};
    bool hit = false;
    for (auto _ : state) {
        hit |= PreciseCollision(&a, 0, box, 0, 0, scale, scale, angle, &b, 0, boxB, bx, 0, scale, scale, angle);
        benchmark::DoNotOptimize(hit);
        if (mode == kTurning) angle = angle == 33.0f ? 33.5f : 33.0f;
    }
    if (hit) state.SkipWithError("the frames were meant not to collide");
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}
BENCHMARK(BM_PreciseCollision)->Arg(kPlain)->Arg(kScaled)->Arg(kRotated)->Arg(kPlainShifted)->Arg(kTurned)->Arg(kTurning);

void BM_Memchr(benchmark::State& state)
{
    std::vector<uint8_t> bytes(size_t(kSize) * kSize, 0);
    for (auto _ : state) {
        const void* found = std::memchr(bytes.data(), 1, bytes.size());
        benchmark::DoNotOptimize(found);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSize * kSize);
}
BENCHMARK(BM_Memchr);

}  // namespace
