// The sprite positions the LÖVE quad scripts compute, for the runner's side
// and the floor programs to draw the same: a 31-bit linear congruential walk
// from 12345, x below 928 and y below 508 in turn. Plain C++, so programs
// that link no runner code can use it.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

inline std::vector<std::pair<float, float>> Bench_LovePositions(int count)
{
    std::vector<std::pair<float, float>> p;
    p.reserve(size_t(count > 0 ? count : 0));
    uint64_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        const float x = float(seed % 928);
        seed = (seed * 1103515245 + 12345) % 2147483648;
        p.emplace_back(x, float(seed % 508));
    }
    return p;
}
