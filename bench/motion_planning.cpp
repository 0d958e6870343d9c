// Motion planning.
//
// Grid search: mp_grid_path's core (CGrid::Path) corner to corner over open
// 200 x 200 and 1000 x 1000 grids, with and without diagonals, beside a
// textbook breadth-first search over the same cells (std::vector marks made
// afresh for each search, std::deque queue, the route walked back into a
// std::vector). Items are cells per second. Goal: CGrid::Path (the reset of
// its marks included) within 1.5x of the textbook search's time.
//
// Potential steps: mp_potential_step's core in a room of 1,000 solid 16 x 16
// boxes, once with the way ahead free (one direction tried) and once boxed in
// (every direction tried, then a turn on the spot). Reported, not judged:
// the figures say whether an index over the instances would pay.
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Console.h"
#include "runtime/Collision.h"
#include "runtime/Command.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Motion.h"
#include "runtime/Motion_Grid.h"
#include "runtime/Object_Class.h"
#include "runtime/Path_Class.h"
#include "runtime/Room.h"
#include "runtime/Wiring.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <random>
#include <utility>
#include <vector>

namespace {

// The textbook search over a column-major grid of h x v cells (true =
// forbidden): distances in a fresh vector, a deque for the frontier, a
// diagonal step only between two cells that are not forbidden; the route
// from start to goal as cell indices.
std::vector<int> TextbookRoute(const std::vector<bool>& forbidden, int h, int v, int start, int goal, bool diagonal)
{
    std::vector<int> dist(size_t(h) * v, -1);
    std::deque<int> queue;
    dist[size_t(start)] = 0;
    queue.push_back(start);
    auto open = [&](int i, int j) { return i >= 0 && i < h && j >= 0 && j < v && !forbidden[size_t(i) * v + j]; };
    static const int kSteps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    const int steps = diagonal ? 8 : 4;
    auto step = [&](int i, int j, int s) {
        const int ni = i + kSteps[s][0], nj = j + kSteps[s][1];
        if (!open(ni, nj)) return -1;
        if (s >= 4 && (!open(ni, j) || !open(i, nj))) return -1;
        return ni * v + nj;
    };
    while (!queue.empty()) {
        const int k = queue.front();
        queue.pop_front();
        if (k == goal) break;
        for (int s = 0; s < steps; ++s) {
            const int n = step(k / v, k % v, s);
            if (n >= 0 && dist[size_t(n)] < 0) {
                dist[size_t(n)] = dist[size_t(k)] + 1;
                queue.push_back(n);
            }
        }
    }
    std::vector<int> route;
    if (dist[size_t(goal)] < 0) return route;
    for (int k = goal; k != start;) {
        route.push_back(k);
        for (int s = 0; s < steps; ++s) {
            const int n = step(k / v, k % v, s);
            if (n >= 0 && dist[size_t(n)] == dist[size_t(k)] - 1) {
                k = n;
                break;
            }
        }
    }
    route.push_back(start);
    return route;
}

void BM_GridPath(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool diagonal = state.range(1) != 0;
    CGrid grid(0, 0, n, n, 4, 4);
    CPath path;
    const float far = float(n * 4 - 1);
    for (auto _ : state) {
        const bool found = grid.Path(&path, 0, 0, far, far, diagonal);
        benchmark::DoNotOptimize(found);
    }
    if (path.GetNumber() != (diagonal ? n : 2 * n - 1)) state.SkipWithError("unexpected route length");
    state.SetItemsProcessed(int64_t(state.iterations()) * n * n);
}
BENCHMARK(BM_GridPath)
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_TextbookPath(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool diagonal = state.range(1) != 0;
    const std::vector<bool> forbidden(size_t(n) * n, false);
    size_t length = 0;
    for (auto _ : state) {
        const std::vector<int> route = TextbookRoute(forbidden, n, n, 0, n * n - 1, diagonal);
        length = route.size();
        benchmark::DoNotOptimize(route.data());
    }
    if (length != size_t(diagonal ? n : 2 * n - 1)) state.SkipWithError("unexpected route length");
    state.SetItemsProcessed(int64_t(state.iterations()) * n * n);
}
BENCHMARK(BM_TextbookPath)
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

constexpr int kRoomSize = 2000;
constexpr int kBoxSize = 16;
constexpr int kSolids = 1000;
pkgw::Bytes g_Bytes;
CInstance* g_Mover = nullptr;
bool g_Loaded = false;

// One room of 1,000 solid boxes at random places away from the mover's
// corner (the first 300 x 300 pixels stay clear but for the walls placed
// round the boxed-in spot).
void LoadRoom()
{
    if (g_Loaded) return;
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    Runner_Connect();
    pkgw::SpriteRecord s;
    s.name = "box";
    s.width = s.height = kBoxSize;
    s.bboxRight = s.bboxBottom = kBoxSize - 1;
    s.frames = {-1};
    s.masks = {std::vector<uint8_t>(size_t(kBoxSize * kBoxSize), 1)};
    pkgw::ObjectInfo wall;
    wall.name = "wall";
    wall.sprite = 0;
    wall.solid = true;
    pkgw::ObjectInfo mover = wall;
    mover.name = "mover";
    mover.solid = false;
    pkgw::RoomInfo r;
    r.name = "r";
    r.width = r.height = kRoomSize;
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::WriteSPRT(w, {s}, {});
    pkgw::WriteOBJT(w, {wall, mover}, 15);
    pkgw::WriteROOM(w, {r});
    w.AddStrings();
    g_Bytes = w.Build();
    LoadGameData_FirstPass(g_Bytes.data(), uint32_t(g_Bytes.size()));
    LoadGameData_ProcessChunks(g_Bytes.data(), uint32_t(g_Bytes.size()));
    Object_LinkParents();
    ObjectLists_Build();
    Room_StartGame();
    std::mt19937 rng(51);
    std::uniform_int_distribution<int> place(0, kRoomSize - kBoxSize);
    for (int made = 8; made < kSolids;) {
        const int x = place(rng), y = place(rng);
        if (x < 300 && y < 300) continue;
        Command_InstanceCreate(0, float(x), float(y));
        ++made;
    }
    // Walls all round (100, 100), touching the mover's box there; last in
    // the room's list, so that a blocked test walks past every other box
    // before it meets them.
    const int ring[8][2] = {{84, 100}, {116, 100}, {100, 84}, {100, 116}, {84, 84}, {116, 84}, {84, 116}, {116, 116}};
    for (const auto& p : ring) Command_InstanceCreate(0, float(p[0]), float(p[1]));
    g_Mover = Command_InstanceCreate(1, 200, 200);
    g_Loaded = true;
}

void BM_PotentialStepAheadFree(benchmark::State& state)
{
    LoadRoom();
    for (auto _ : state) {
        g_Mover->SetPosition(200, 200);
        g_Mover->SetDirection(315);
        const bool arrived = Command_PotentialStep(g_Mover, 280, 280, 4, kInstanceAll, false);
        benchmark::DoNotOptimize(arrived);
    }
    if (g_Mover->x == 200) state.SkipWithError("the mover was meant to move");
}
BENCHMARK(BM_PotentialStepAheadFree)->Unit(benchmark::kMicrosecond);

void BM_PotentialStepBoxedIn(benchmark::State& state)
{
    LoadRoom();
    for (auto _ : state) {
        g_Mover->SetPosition(100, 100);
        g_Mover->SetDirection(0);
        g_PotentialSettings.maxRotation = 180;   // every direction may be tried
        const bool arrived = Command_PotentialStep(g_Mover, 1900, 1900, 4, kInstanceAll, false);
        benchmark::DoNotOptimize(arrived);
    }
    Motion_ResetState();
    if (g_Mover->x != 100) state.SkipWithError("the mover was meant to stay");
}
BENCHMARK(BM_PotentialStepBoxedIn)->Unit(benchmark::kMicrosecond);

// One place test over the same room, for scale: a step costs about this
// times the number of places it tests.
void BM_PlaceFree(benchmark::State& state)
{
    LoadRoom();
    g_Mover->SetPosition(200, 200);
    for (auto _ : state) benchmark::DoNotOptimize(Command_PlaceFree(g_Mover, 204, 204));
}
BENCHMARK(BM_PlaceFree)->Unit(benchmark::kMicrosecond);

} // namespace
