// Paths and timelines: a position lookup on a 5,000-point path beside
// std::upper_bound and a lerp over the same distances; a 10,000-point route
// built point by point and read once beside a vector of the points with one
// prefix sum (the computed points are rebuilt once, not on every point); the
// timeline phase for 10,000 instances.
#include "PackageWriter.h"
#include "core/Package.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Path_Main.h"
#include "runtime/StepPhases.h"
#include "runtime/Timeline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A random walk from the origin in which x and y each move by at most 20 a point, at a constant
// speed of 100. The fixed seed gives equal routes for equal n, so the path and its yardstick
// measure the same geometry.
std::vector<PathPoint> RandomRoute(size_t n)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> step(-20.0f, 20.0f);
    std::vector<PathPoint> pts;
    float x = 0, y = 0;
    for (size_t i = 0; i < n; ++i) {
        pts.push_back({x, y, 100.0f});
        x += step(rng);
        y += step(rng);
    }
    return pts;
}

// Fractions of the path's length in [0, 1), seeded so that both lookup benchmarks ask for the same
// places in the same order.
std::vector<double> RandomPositions(size_t n)
{
    std::mt19937 rng(777);
    std::uniform_real_distribution<double> t(0.0, 1.0);
    std::vector<double> out(n);
    for (double& v : out) v = t(rng);
    return out;
}

void BM_PathGetPosition(benchmark::State& state)
{
    CPath path;
    path.SetClosed(false);
    for (const PathPoint& p : RandomRoute(5000)) path.AddPoint(p.x, p.y, p.speed);
    // Reading the length here has the computed points built before timing starts, so the loop
    // measures lookups alone.
    path.GetLength();
    const std::vector<double> ts = RandomPositions(4096);
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index and works because 4096 is a power of two; the count and the
        // mask must change together.
        const PathPoint at = path.GetPosition(ts[i++ & 4095]);
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_PathGetPosition);

void BM_UpperBoundLerp(benchmark::State& state)
{
    const std::vector<PathPoint> pts = RandomRoute(5000);
    std::vector<float> dist(pts.size(), 0.0f);
    for (size_t k = 1; k < pts.size(); ++k)
        dist[k] = dist[k - 1] + float(std::hypot(pts[k].x - pts[k - 1].x, pts[k].y - pts[k - 1].y));
    const std::vector<double> ts = RandomPositions(4096);
    size_t i = 0;
    for (auto _ : state) {
        const double d = dist.back() * ts[i++ & 4095];
        size_t k = size_t(std::upper_bound(dist.begin(), dist.end(), d) - dist.begin());
        // Steps back from the first distance beyond d to the start of its segment, and stops at
        // the last segment so that k + 1 stays in range. With distances 0, 10, 25 and d = 12,
        // upper_bound gives 2, k becomes 1 and f is 2 / 15. Needs at least two points, or size() -
        // 2 wraps.
        k = std::min(k == 0 ? 0 : k - 1, dist.size() - 2);
        const double f = (d - dist[k]) / (dist[k + 1] - dist[k]);
        PathPoint at{float(pts[k].x + (pts[k + 1].x - pts[k].x) * f), float(pts[k].y + (pts[k + 1].y - pts[k].y) * f),
                     100.0f};
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_UpperBoundLerp);

void BM_PathBuildAndRead(benchmark::State& state)
{
    const std::vector<PathPoint> pts = RandomRoute(10000);
    for (auto _ : state) {
        CPath path;
        path.SetClosed(false);
        for (const PathPoint& p : pts) path.AddPoint(p.x, p.y, p.speed);
        benchmark::DoNotOptimize(path.GetLength());
    }
}
BENCHMARK(BM_PathBuildAndRead)->Unit(benchmark::kMicrosecond);

void BM_VectorAndPrefixSum(benchmark::State& state)
{
    const std::vector<PathPoint> pts = RandomRoute(10000);
    for (auto _ : state) {
        std::vector<PathPoint> v;
        // No reserve here: the points arrive one at a time, as they do through AddPoint, so the
        // growth of the vector is timed too.
        for (const PathPoint& p : pts) v.push_back(p);
        std::vector<PathComputedPoint> c;
        c.reserve(v.size());
        float total = 0;
        for (size_t k = 0; k < v.size(); ++k) {
            // The first point has no predecessor and keeps a total of 0; each later one stores the
            // length up to and including itself.
            if (k) total += float(std::hypot(double(v[k].x) - v[k - 1].x, double(v[k].y) - v[k - 1].y));
            c.push_back({v[k].x, v[k].y, v[k].speed, total});
        }
        benchmark::DoNotOptimize(c.data());
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_VectorAndPrefixSum)->Unit(benchmark::kMicrosecond);

// Head of the instance list linked through next. It sits at namespace scope so that the
// captureless firstActive hook can read it.
CInstance* g_Head = nullptr;

// 10,000 instances running one timeline with a moment every 10 steps (its
// moments have no code: the phase's own cost).
void BM_TimelinePhase(benchmark::State& state)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    pkgw::WriteGEN8(w, g);
    pkgw::TimelineRecord t;
    t.name = "tl_bench";
    // 100 moments, at 0, 10 and so on up to 990.
    for (int32_t time = 0; time < 1000; time += 10) t.moments.push_back({time, 0});
    pkgw::WriteTMLN(w, {t});
    w.AddStrings();
    const pkgw::Bytes bytes = w.Build();
    std::string error;
    // The order matters: adopting fills g_Package, the walk fills its chunk table, and only then
    // can Find look up TMLN, whose result is dereferenced unchecked. The first failure skips the
    // rest.
    if (!Package_Adopt(bytes.data(), bytes.size()) ||
        !Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error) ||
        !TimeLine_Load(*g_Package.Find(Package_Tag("TMLN")), g_Package.data, g_Package.size)) {
        state.SkipWithError("timeline package refused");
        return;
    }
    g_StepTimelines.hasMoments = TimeLine_HasMoments;
    g_StepTimelines.lastMomentTime = TimeLine_LastMomentTime;
    g_StepTimelines.runMoments = TimeLine_RunMoments;
    g_EventHost.firstActive = [] { return g_Head; };
    std::vector<CInstance*> all;
    for (int i = 0; i < 10000; ++i) {
        CInstance* inst = Instance_Create(0, 0, 100001 + i, 0, false);
        inst->timeline_index = 0;
        inst->timeline_running = true;
        inst->timeline_loop = true;
        // Ten instances start at each position from 0 to 999, so 1,000 of them begin on a moment's
        // time and the work is spread over the steps.
        inst->timeline_position = float(i % 1000);
        inst->next = g_Head;
        g_Head = inst;
        all.push_back(inst);
    }
    for (auto _ : state) HandleTimelines();
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
    // Deletes through the vector, not the list, so no next pointer is read from an instance
    // already deleted.
    for (CInstance* inst : all) Instance_Delete(inst);
    g_Head = nullptr;
    // The library may call this function several times while it settles the iteration count, and
    // other benchmarks share these globals, so each call puts the hooks back to their defaults and
    // unloads the timelines.
    g_EventHost = EventHost{};
    g_StepTimelines = StepTimelines{};
    TimeLine_Shutdown();
}
BENCHMARK(BM_TimelinePhase)->Unit(benchmark::kMicrosecond);

} // namespace
