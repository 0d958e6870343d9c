// The floor of the collision-events benchmark (BM_FewMeet of
// bench/collision_events.cpp): the same step's work with nothing but plain
// C++, no runner.
//
//   collision_floor <n> <steps>
//
// n records of the runner's instance size (512 bytes, made one by one, as
// the room makes its instances), half of them "a" and half "b", scattered
// over a square room of 64 x 64 pixels a record at the benchmark's seed,
// each moving at speed 1 in a random direction. Each step moves them all,
// then does the least the collision phase must: work out the 8 x 8 box of
// every record from its position (the sprite's box and origin, scale 1,
// rounded as the runner rounds), put the b boxes in a uniform grid (cells a
// power of two about twice the box, at most four cells a box, each box in
// the cell of its top-left corner), and ask the grid for the b boxes that
// meet each a box. The fields a step reads sit where the runner keeps them
// (the speeds in the instance's first line, the position in the second, the
// box and its stale flag in the third).
//
// Prints "move_us <m> phase_us <p> meetings <k>": the mean time a step, over
// the steps after a few warm-up ones, of the moves and of the collision work,
// in microseconds, and the box meetings found in all.
#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Record {
    char head[96];
    float hspeed = 0, vspeed = 0;
    char image[72];
    float x = 0, y = 0;
    char id[16];
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool dirty = true;
    char rest[512 - 96 - 8 - 72 - 8 - 16 - 17];
};
static_assert(sizeof(Record) == 512);

struct Box {
    int32_t left, top, right, bottom, slot;
};

int Round(double v) { return _mm_cvtsd_si32(_mm_set_sd(v)); }

// The box of an unscaled, unturned 8 x 8 sprite with its origin at 0, 0.
void WorkOut(Record* r)
{
    const int32_t left = Round(r->x), top = Round(r->y);
    r->left = left;
    r->top = top;
    r->right = Round(8.0f + float(left)) - 1;
    r->bottom = Round(8.0f + float(top)) - 1;
    r->dirty = false;
}

void Boxes(const std::vector<Record*>& list, std::vector<Box>& out)
{
    out.clear();
    for (size_t k = 0; k < list.size(); ++k) {
        if (k + 8 < list.size()) __builtin_prefetch(&list[k + 8]->x), __builtin_prefetch(&list[k + 8]->left);
        Record* r = list[k];
        if (r->dirty) WorkOut(r);
        out.push_back({r->left, r->top, r->right, r->bottom, int32_t(k)});
    }
}

struct Grid {
    int shift = 0;
    int64_t originX = 0, originY = 0, cols = 0, rows = 0, reach = 0;
    std::vector<uint32_t> start, at;
    std::vector<Box> items;

    void Build(const std::vector<Box>& boxes)
    {
        const size_t n = boxes.size();
        shift = 4;   // twice the 8-pixel box
        int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
        reach = 0;
        for (const Box& b : boxes) {
            minX = std::min<int64_t>(minX, b.left);
            maxX = std::max<int64_t>(maxX, b.left);
            minY = std::min<int64_t>(minY, b.top);
            maxY = std::max<int64_t>(maxY, b.top);
            reach = std::max<int64_t>(reach, std::max(b.right - b.left, b.bottom - b.top));
        }
        const int64_t limit = 4 * int64_t(n) + 64;
        for (;;) {
            cols = ((maxX - minX) >> shift) + 1;
            rows = ((maxY - minY) >> shift) + 1;
            if (cols * rows <= limit) break;
            ++shift;
        }
        originX = minX;
        originY = minY;
        start.assign(size_t(cols * rows) + 1, 0);
        std::vector<uint32_t> cell(n);
        for (size_t i = 0; i < n; ++i) {
            cell[i] = uint32_t(((boxes[i].top - originY) >> shift) * cols + ((boxes[i].left - originX) >> shift));
            ++start[cell[i] + 1];
        }
        for (size_t c = 0; c + 1 < start.size(); ++c) start[c + 1] += start[c];
        items.resize(n);
        at.assign(start.begin(), start.end() - 1);
        for (size_t i = 0; i < n; ++i) items[at[cell[i]]++] = boxes[i];
    }

    // The b boxes meeting a.
    int64_t Meetings(const Box& a) const
    {
        const int64_t x0 = std::max<int64_t>(0, (a.left - reach - originX) >> shift);
        const int64_t x1 = std::min<int64_t>(cols - 1, (a.right - originX) >> shift);
        const int64_t y0 = std::max<int64_t>(0, (a.top - reach - originY) >> shift);
        const int64_t y1 = std::min<int64_t>(rows - 1, (a.bottom - originY) >> shift);
        int64_t met = 0;
        for (int64_t y = y0; y <= y1; ++y)
            for (uint32_t i = start[size_t(y * cols + x0)]; i < start[size_t(y * cols + x1 + 1)]; ++i) {
                const Box& b = items[i];
                met += b.left <= a.right && b.right >= a.left && b.top <= a.bottom && b.bottom >= a.top;
            }
        return met;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 50;
    if (n <= 0 || steps <= 0) {
        std::fprintf(stderr, "usage: collision_floor <n> <steps>\n");
        return 2;
    }
    const int side = int(std::lround(64.0 * std::sqrt(double(n))));
    std::mt19937 rng(20261225);
    std::uniform_int_distribution<int> place(0, side - 8);
    std::uniform_real_distribution<float> turn(0.0f, 360.0f);
    std::vector<Record*> all, as, bs;
    for (int i = 0; i < n; ++i) {
        Record* r = new Record();
        r->x = float(place(rng));
        r->y = float(place(rng));
        const float d = turn(rng) * 3.14159265f / 180.0f;
        r->hspeed = std::cos(d);
        r->vspeed = -std::sin(d);
        all.push_back(r);
        (i & 1 ? bs : as).push_back(r);
    }
    std::vector<Box> aBoxes, bBoxes;
    Grid grid;
    using Clock = std::chrono::steady_clock;
    auto us = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::micro>(to - from).count();
    };
    double move = 0, phase = 0;
    int64_t meetings = 0;
    constexpr int kWarmup = 5;
    for (int s = 0; s < kWarmup + steps; ++s) {
        const Clock::time_point t0 = Clock::now();
        for (Record* r : all) {
            r->x += r->hspeed;
            r->y += r->vspeed;
            r->dirty = true;
        }
        const Clock::time_point t1 = Clock::now();
        Boxes(bs, bBoxes);
        grid.Build(bBoxes);
        Boxes(as, aBoxes);
        for (const Box& a : aBoxes) meetings += grid.Meetings(a);
        const Clock::time_point t2 = Clock::now();
        if (s >= kWarmup) {
            move += us(t0, t1);
            phase += us(t1, t2);
        }
    }
    std::printf("move_us %.2f phase_us %.2f meetings %lld\n", move / steps, phase / steps, (long long)meetings);
    for (Record* r : all) delete r;
    return 0;
}
