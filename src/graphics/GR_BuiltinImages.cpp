#include "graphics/GR_BuiltinImages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int N = kBuiltinShapeSize;
constexpr float kC = N / 2.0f;   // the centre, between the middle pixels

// Deterministic value noise in 0..1, smooth over cells of the given size.
float Hash(int x, int y, int seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float Noise(float x, float y, float cell, int seed)
{
    const float fx = x / cell, fy = y / cell;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    const float tx = fx - float(ix), ty = fy - float(iy);
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed), c = Hash(ix, iy + 1, seed),
                d = Hash(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Coverage of a shape by 4 x 4 samples per pixel; inside(x, y) in pixel units.
float Cover(int px, int py, const std::function<bool(float, float)>& inside)
{
    int hits = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) hits += inside(float(px) + (float(sx) + 0.5f) / 4, float(py) + (float(sy) + 0.5f) / 4);
    return float(hits) / 16.0f;
}

bool InStar(float x, float y, int points, float outer, float inner)
{
    const float dx = x - kC, dy = y - kC;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r > outer) return false;
    float a = std::atan2(dy, dx) + float(M_PI) / 2;   // a point straight up
    const float step = 2 * float(M_PI) / float(points);
    a = std::fmod(std::fmod(a, step) + step, step);
    // Distance to the edge between an outer and an inner point, by interpolating in angle.
    const float t = std::fabs(a - step / 2) / (step / 2);   // 1 at a point, 0 between points
    const float edge = inner + (outer - inner) * t * t;
    return r <= edge;
}

// The alpha (0..1) of pixel (x, y) of shape s.
float Alpha(int s, int x, int y)
{
    const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
    const float dx = fx - kC, dy = fy - kC;
    const float r = std::sqrt(dx * dx + dy * dy);
    switch (s) {
    case 0:   // pixel: a small square dot
        return (std::fabs(dx) < 2 && std::fabs(dy) < 2) ? 1.0f : 0.0f;
    case 1:   // disk
        return Cover(x, y, [](float u, float v) { return (u - kC) * (u - kC) + (v - kC) * (v - kC) <= 30.0f * 30.0f; });
    case 2:   // square
        return (x >= 2 && y >= 2 && x < N - 2 && y < N - 2) ? 1.0f : 0.0f;
    case 3:   // line: horizontal, soft at its ends
        return Clamp01(1.0f - std::fabs(dy) / 3.0f) * Clamp01((kC - std::fabs(dx)) / 6.0f);
    case 4:   // star: five points
        return Cover(x, y, [](float u, float v) { return InStar(u, v, 5, 30, 12); });
    case 5:   // circle: an outline
        return Cover(x, y, [](float u, float v) {
            const float d = std::sqrt((u - kC) * (u - kC) + (v - kC) * (v - kC));
            return d <= 30 && d >= 26;
        });
    case 6:   // ring: soft both sides
        return Clamp01(1.0f - std::fabs(r - 22.0f) / 8.0f);
    case 7:   // sphere: fading from the centre
        return Clamp01(1.0f - r / 31.0f);
    case 8: {  // flare: a bright core with four rays
        const float core = Clamp01(1.0f - r / 12.0f);
        const float rays = Clamp01(1.0f - std::min(std::fabs(dx), std::fabs(dy)) / 2.0f) * Clamp01(1.0f - r / 31.0f);
        return Clamp01(core + rays);
    }
    case 9: {  // spark: thin rays in eight directions
        const float diag = std::fabs(std::fabs(dx) - std::fabs(dy)) / std::sqrt(2.0f);
        const float axis = std::min(std::fabs(dx), std::fabs(dy));
        const float ray = Clamp01(1.0f - std::min(axis, diag * 1.5f) / 1.5f);
        return Clamp01(ray * Clamp01(1.0f - r / 31.0f) + Clamp01(1.0f - r / 5.0f));
    }
    case 10: {  // explosion: a ragged disc
        const float edge = 20.0f + 10.0f * Noise(std::atan2(dy, dx) * 12 + 40, 0, 1.7f, 10);
        return Clamp01((edge - r) / 3.0f) * (0.6f + 0.4f * Noise(fx, fy, 6, 11));
    }
    case 11: {  // cloud: soft lumps
        const float n = Noise(fx, fy, 12, 21) * 0.7f + Noise(fx, fy, 5, 22) * 0.3f;
        return Clamp01((1.0f - r / 31.0f) * 1.6f * n);
    }
    case 12: {  // smoke: thinner and wispier than cloud
        const float n = Noise(fx, fy, 8, 31) * 0.6f + Noise(fx, fy, 3, 32) * 0.4f;
        return Clamp01((1.0f - r / 31.0f) * (n - 0.25f) * 1.8f);
    }
    case 13: {  // snow: a six-armed flake
        float best = 1e9f;
        for (int k = 0; k < 6; ++k) {
            const float a = float(k) * float(M_PI) / 3;
            const float ux = std::cos(a), uy = std::sin(a);
            const float along = dx * ux + dy * uy, across = std::fabs(-dx * uy + dy * ux);
            if (along >= 0 && along <= 28) best = std::min(best, across);
        }
        return Clamp01(1.5f - best) + Clamp01(1.0f - r / 4.0f);
    }
    default:  // 14: no shape of its own
        return 0.0f;
    }
}

std::vector<uint8_t> MakeTable()
{
    const size_t block = 16 + size_t(N) * N * 4;
    const size_t header = 4 + 8 * size_t(kBuiltinShapeCount);
    std::vector<uint8_t> t(header + block * kBuiltinShapeCount);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&t[at], &v, 4); };
    put(0, kBuiltinShapeCount);
    for (int s = 0; s < kBuiltinShapeCount; ++s) {
        const size_t at = header + block * size_t(s);
        put(4 + 8 * size_t(s), uint32_t(block));
        put(8 + 8 * size_t(s), uint32_t(at));
        std::memcpy(&t[at], "RAW ", 4);
        put(at + 4, N);
        put(at + 8, N);
        put(at + 12, 0);
        uint8_t* px = &t[at + 16];
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                uint8_t* p = px + (size_t(y) * N + size_t(x)) * 4;
                p[0] = p[1] = p[2] = 255;   // red, green, blue, alpha
                p[3] = uint8_t(std::lround(Clamp01(Alpha(s, x, y)) * 255.0f));
            }
    }
    return t;
}

}  // namespace

const uint8_t* GR_BuiltinImageTable(size_t& size)
{
    static const std::vector<uint8_t> table = MakeTable();
    size = table.size();
    return table.data();
}
