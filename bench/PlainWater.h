// The water rules written as one would write them for a box of water alone:
// the yardstick the particle solver is measured against. Gravity and the
// speed limit, a box given by its inner sides as a clamp, contacts from a
// sorted grid of cell d, then pressure and damping over the pairs.
#pragma once
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct PlainWater {
    std::vector<b2Vec2> p, v;
    float d = 0.5f, h = 1.0f / 60.0f, gravity = 10.0f, density = 1, damping = 1;
    float left = 0, right = 0, bottom = 0;   // the box's inner sides (y grows downwards)
    struct Key {
        uint64_t key;
        int32_t index;
    };
    struct Pair {
        int32_t a, b;
        float w;
        b2Vec2 n;
    };
    std::vector<Key> keys;
    std::vector<Pair> pairs;
    std::vector<float> weight;

    static uint64_t KeyOf(int32_t cx, int32_t cy) { return uint64_t(uint32_t(cy + (1 << 30))) << 32 | uint32_t(cx + (1 << 30)); }

    void Step()
    {
        const size_t n = p.size();
        const float r = d / 2, vc = d / h, vc2 = vc * vc;
        const b2Vec2 dv = h * b2Vec2(0.0f, gravity);
        for (size_t i = 0; i < n; ++i) {
            b2Vec2 u = v[i] + dv;
            const float u2 = b2Dot(u, u);
            if (u2 > vc2) u *= vc / std::sqrt(u2);
            b2Vec2 q = p[i] + h * u;
            if (q.y > bottom - r) q.y = bottom - r, u.y = std::min(u.y, 0.0f);
            if (q.x < left + r) q.x = left + r, u.x = std::max(u.x, 0.0f);
            if (q.x > right - r) q.x = right - r, u.x = std::min(u.x, 0.0f);
            p[i] = q;
            v[i] = u;
        }
        // Sorted grid of cell d.
        const float inv = 1.0f / d;
        keys.resize(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = {KeyOf(int32_t(std::floor(p[i].x * inv)), int32_t(std::floor(p[i].y * inv))), int32_t(i)};
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.key < b.key; });
        pairs.clear();
        const float d2 = d * d;
        auto pair = [&](int32_t a, int32_t b) {
            const b2Vec2 delta = p[size_t(b)] - p[size_t(a)];
            const float r2 = b2Dot(delta, delta);
            if (!(r2 < d2)) return;
            const float len = std::sqrt(r2);
            pairs.push_back({a, b, 1.0f - len * inv, len > 0.0f ? (1.0f / len) * delta : b2Vec2(1.0f, 0.0f)});
        };
        // Walk the next cell of the row and the three of the next row with
        // cursors that only move forwards.
        size_t rightCell = 0, below[3] = {0, 0, 0};
        for (size_t k = 0; k < n; ++k) {
            const uint64_t key = keys[k].key;
            const int32_t a = keys[k].index;
            for (size_t m = k + 1; m < n && keys[m].key == key; ++m) pair(a, keys[m].index);
            const uint64_t targets[4] = {key + 1, key + (uint64_t(1) << 32) - 1, key + (uint64_t(1) << 32),
                                         key + (uint64_t(1) << 32) + 1};
            size_t* cursor[4] = {&rightCell, &below[0], &below[1], &below[2]};
            for (int t = 0; t < 4; ++t) {
                size_t& c = *cursor[t];
                while (c < n && keys[c].key < targets[t]) ++c;
                for (size_t m = c; m < n && keys[m].key == targets[t]; ++m) pair(a, keys[m].index);
            }
        }
        // Pressure.
        weight.assign(n, 0.0f);
        for (const Pair& c : pairs) {
            weight[size_t(c.a)] += c.w;
            weight[size_t(c.b)] += c.w;
        }
        const float critical = 0.05f * density * vc * vc;
        for (float& w : weight) w = critical * std::max(0.0f, std::min(w, 5.0f) - 1.0f);
        const float k = h / (density * d);
        for (const Pair& c : pairs) {
            const b2Vec2 f = (k * c.w * (weight[size_t(c.a)] + weight[size_t(c.b)])) * c.n;
            v[size_t(c.a)] -= f;
            v[size_t(c.b)] += f;
        }
        // Damping.
        for (const Pair& c : pairs) {
            const float vn = b2Dot(v[size_t(c.b)] - v[size_t(c.a)], c.n);
            if (vn < 0.0f) {
                const b2Vec2 f = (damping * c.w * vn) * c.n;
                v[size_t(c.a)] += f;
                v[size_t(c.b)] -= f;
            }
        }
    }
};
