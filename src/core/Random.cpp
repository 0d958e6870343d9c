#include "core/Random.h"

RandomState g_RandomState;

namespace {

struct SeedAtStart {
    SeedAtStart()
    {
        g_RandomState.mask = kRandomMask;
        Random_SetSeed(0);
    }
} g_SeedAtStart;

} // namespace

void Random_SetSeed(uint32_t seed)
{
    g_RandomState.seed = seed;
    uint32_t x = seed;
    for (uint32_t& w : g_RandomState.state) {
        x = ((x * 214013u + 2531011u) >> 16) & 0x7FFFu;
        w = x;
    }
    g_RandomState.index = 0;
}

uint32_t Random_GetSeed()
{
    return g_RandomState.seed;
}

void Random_UseOldVersion(bool old)
{
    g_RandomState.mask = old ? kRandomMaskOld : kRandomMask;
}

double Random_Real(double x)
{
    double r = double(Random_Next32()) * (1.0 / 4294967296.0);
    return x == 1.0 ? r : r * x;
}

int64_t Random_Int(int64_t n)
{
    uint32_t u = Random_Next32();
    uint64_t m = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    if (m == 0) return 0;
    // The output has 32 bits: a wider divisor leaves it whole, and a narrower
    // one takes the 32-bit division (several times quicker than the 64-bit one).
    if (m > UINT32_MAX) return int64_t(u);
    return int64_t(u % uint32_t(m));
}
