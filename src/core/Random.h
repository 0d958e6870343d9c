// The runtime's one pseudo-random generator for all game-visible randomness:
// WELL512a over 16 32-bit words, seeded from a 32-bit seed through a linear
// congruential step. Main thread only.
#pragma once
#include <cstdint>

constexpr uint32_t kRandomMask = 0xDA442D24u;
constexpr uint32_t kRandomMaskOld = 0xDA442D20u;  // random_use_old_version(true)

struct RandomState {
    uint32_t state[16];
    uint32_t index;  // 0..15
    uint32_t seed;   // the last seed
    uint32_t mask;   // tempering mask
};

extern RandomState g_RandomState;

// Fills the 16 words from seed: x = ((x * 214013 + 2531011) >> 16) & 0x7FFF,
// each word the 15-bit value, the next step starting from it; index 0. The
// program starts seeded with 0.
void Random_SetSeed(uint32_t seed);
uint32_t Random_GetSeed();
void Random_UseOldVersion(bool old);

// The next output. Inline: the builtins that draw (irandom draws twice) would
// otherwise pay a call and a reload of the state per draw.
inline uint32_t Random_Next32()
{
    // Everything is read and worked out before the two words and the index
    // are written back, and the output is returned from the register rather
    // than read again, so the next draw does not wait on its own stores.
    RandomState& r = g_RandomState;
    const uint32_t i = r.index;
    const uint32_t a = r.state[i];
    const uint32_t c3 = r.state[(i - 3) & 15];
    const uint32_t b = a ^ c3 ^ (a << 16) ^ (c3 << 15);
    uint32_t c = r.state[(i - 7) & 15];
    c ^= c >> 11;
    const uint32_t n = b ^ c;
    const uint32_t d = n ^ ((n << 5) & r.mask);
    const uint32_t j = (i - 1) & 15;
    const uint32_t e = r.state[j];
    const uint32_t out = e ^ b ^ d ^ (e << 2) ^ (b << 18) ^ (c << 28);
    r.state[i] = n;
    r.state[j] = out;
    r.index = j;
    return out;
}
// The next output times 2^-32, times x unless x is exactly 1: [0, x).
double Random_Real(double x);
// The next output modulo |n| (unsigned). n = 0 gives 0 (and still draws).
int64_t Random_Int(int64_t n);
