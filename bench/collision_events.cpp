// Collision events through the whole player: a package whose room holds N
// moving instances of two objects, "a" and "b", each with a collision event
// with the other (a global counter goes up), 8 x 8 boxes scattered over a
// room of 64 x 64 pixels an instance so that few of them meet, beside the
// same room with the collision events removed. N = 1,000, 5,000, 20,000.
// And a pile: 400 instances within 4 x 4 pixels, where every pair meets.
//
// Each run prints "mark from" after a few warm-up steps and "mark to" a
// number of steps later; step_ms is the main thread's processor time per
// step between the two, phase_ms the difference between the room with
// events and the room without (the collision phase and its events).
// Goals: with/without at most 1.5 at every N; phase_ms from 1,000 to 20,000
// grows by at most 30x; the pile no slower than before (COLLISION_BASELINE
// names another player, run alternately with the same packages and reported
// as base_*).
#include "BytecodePackage.h"
#include "HeadlessPlayer.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "WholeGameRun.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kWarmup = 5;
constexpr int kBoxSize = 8;

struct Spec {
    int count = 1000;
    bool events = true;
    bool pile = false;
    int steps = 40;
};

// The package of spec at path: object 0 the controller (marks and the end),
// 1 "a" and 2 "b" (a Create event that sets a random direction at speed 1,
// and when events are on, a collision event with the other object).
std::string WritePackage(const Spec& spec, const std::string& path)
{
    BytecodeText t;
    BytecodePackage& p = t.p;
    const uint32_t frame = p.Add("frame", false, -5, 0);
    const uint32_t hits = p.Add("hits", false, -5, 1);
    std::vector<std::string> strings;
    const std::string f = std::to_string(frame), h = std::to_string(hits);
    const std::string mark = std::to_string(kWarmup), end = std::to_string(kWarmup + spec.steps);
    // 0: controller's step.
    p.Unit("tql_Object_ctl_Step_0",
           "push.v global." + f + "\npush.i.e 1\nadd.i.v\npop.v.v global." + f + "\n" + "push.v global." + f +
               "\npush.i " + mark + "\nset.i.v eq\nbf m1\n" + t.Print(t.Str("mark from")) + "m1:\n" + "push.v global." +
               f + "\npush.i " + end + "\nset.i.v eq\nbf m2\n" + t.Print(t.Str("mark to")) +
               t.Print(t.Call("string", {"push.v global." + h + "\n"})) + t.Do(t.Call("game_end", {})) + "m2:\n",
           0, strings);
    // 3: controller's create.
    const std::string zero = "push.i.e 0\nconv.i.v\n";
    // 1: the movers' create event.
    p.Unit("tql_Object_a_Create_0",
           t.Do(t.Call("motion_set", {t.Call("random", {t.Num(360)}), spec.pile ? t.Num(0) : t.Num(1)})), 0,
           strings);
    // 2: a collision event.
    p.Unit("tql_Object_a_Collision_b", "push.v global." + h + "\npush.i.e 1\nadd.i.v\npop.v.v global." + h + "\n", 0,
           strings);
    p.Unit("tql_Object_ctl_Create_0", zero + "pop.v.v global." + f + "\n" + zero + "pop.v.v global." + h + "\n", 0,
           strings);

    pkgw::PackageWriter w;
    BytecodePackage::InternStrings(w, strings);
    pkgw::Gen8Info g;
    g.gameName = "Collisions";
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::SpriteRecord s;
    s.name = "box";
    s.width = s.height = kBoxSize;
    s.bboxRight = s.bboxBottom = kBoxSize - 1;
    s.frames = {-1};
    s.masks = {std::vector<uint8_t>(size_t(kBoxSize * kBoxSize), 1)};
    pkgw::WriteSPRT(w, {s}, {});
    pkgw::ObjectInfo ctl;
    ctl.name = "ctl";
    ctl.events[0].push_back({0, 3, 1});
    ctl.events[3].push_back({0, 0, 1});
    pkgw::ObjectInfo a, b;
    a.name = "a";
    b.name = "b";
    for (pkgw::ObjectInfo* o : {&a, &b}) {
        o->sprite = 0;
        o->events[0].push_back({0, 1, 1});
    }
    if (spec.events) {
        a.events[4].push_back({2, 2, 1});
        b.events[4].push_back({1, 2, 1});
    }
    pkgw::WriteOBJT(w, {ctl, a, b}, 15);
    pkgw::RoomInfo room;
    room.name = "room0";
    room.speed = 9999;
    const int side = spec.pile ? 64 : int(std::lround(64.0 * std::sqrt(double(spec.count))));
    room.width = room.height = side;
    std::mt19937 rng(20261225);
    std::uniform_int_distribution<int> place(0, spec.pile ? 3 : side - kBoxSize);
    int id = 100001;
    pkgw::RoomInstanceInfo c;
    c.object = 0;
    c.id = id++;
    room.instances.push_back(c);
    for (int i = 0; i < spec.count; ++i) {
        pkgw::RoomInstanceInfo inst;
        inst.object = 1 + (i & 1);
        inst.id = id++;
        inst.x = place(rng) + (spec.pile ? 30 : 0);
        inst.y = place(rng) + (spec.pile ? 30 : 0);
        room.instances.push_back(inst);
    }
    pkgw::WriteROOM(w, {room});
    p.WriteCode(w, pkgw::VariableHeader{2, 0, 0});
    w.AddStrings();
    pkgw::WriteFileBytes(path, w.Build());
    return path;
}

struct BenchFolder {
    fs::path dir;
    BenchFolder() : dir(fs::temp_directory_path() / ("bench_collision_events_" + std::to_string(getpid())))
    {
        fs::create_directories(dir);
    }
    ~BenchFolder()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const BenchFolder& Folder()
{
    static const BenchFolder folder;
    return folder;
}

std::string Player()
{
    const char* p = std::getenv("COLLISION_PLAYER");
    return p && *p ? p : COLLISION_PLAYER;
}

// Milliseconds of the main thread per step in one run; -1 when it did not
// finish.
double StepMs(const std::string& player, const std::string& game, int steps)
{
    const std::vector<std::string> env = HeadlessPlayer_Environment(Folder().dir);
    const SampledRun r = RunSampled(player, {"-game", game}, env, 600);
    const double ms = r.MainCpu("from", "to") * 1000.0 / steps;
    return r.ran && ms >= 0 ? ms : -1;
}

constexpr int kRuns = 5;

// The least step time of kRuns runs of each package, the runs of the two
// taken by turns so that the machine's load falls on both alike.
void Report(benchmark::State& state, const std::string& player, const std::string& prefix, const Spec& with,
            const std::string& withGame, const std::string& withoutGame)
{
    double on = -1, off = -1;
    auto least = [](double best, double ms) { return ms >= 0 && (best < 0 || ms < best) ? ms : best; };
    for (int i = 0; i < kRuns; ++i) {
        on = least(on, StepMs(player, withGame, with.steps));
        if (!withoutGame.empty()) off = least(off, StepMs(player, withoutGame, with.steps));
    }
    if (on < 0 || (!withoutGame.empty() && off < 0)) {
        state.SkipWithError("the player did not finish the package");
        return;
    }
    state.counters[prefix + "step_ms"] = on;
    if (withoutGame.empty()) return;
    state.counters[prefix + "step_no_events_ms"] = off;
    state.counters[prefix + "ratio"] = off > 0 ? on / off : 0;
    state.counters[prefix + "phase_ms"] = on - off;
}

void BM_FewMeet(benchmark::State& state)
{
    Spec with;
    with.count = int(state.range(0));
    with.steps = with.count >= 20000 ? 50 : with.count >= 5000 ? 100 : 200;
    if (const char* steps = std::getenv("COLLISION_STEPS"); steps && std::atoi(steps) > 0) with.steps = std::atoi(steps);
    Spec without = with;
    without.events = false;
    const fs::path& dir = Folder().dir;
    const std::string n = std::to_string(with.count);
    const std::string withGame = WritePackage(with, (dir / ("few_" + n + ".win")).string());
    if (std::getenv("COLLISION_KEEP")) fs::copy_file(withGame, std::getenv("COLLISION_KEEP"), fs::copy_options::overwrite_existing);
    const std::string withoutGame = WritePackage(without, (dir / ("few_" + n + "_none.win")).string());
    const char* base = std::getenv("COLLISION_BASELINE");
    for (auto _ : state) {
        Report(state, Player(), "", with, withGame, withoutGame);
        if (base && *base) Report(state, base, "base_", with, withGame, withoutGame);
    }
}
BENCHMARK(BM_FewMeet)->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Pile(benchmark::State& state)
{
    Spec with;
    with.count = int(state.range(0));
    with.pile = true;
    with.steps = 20;
    const std::string game =
        WritePackage(with, (Folder().dir / ("pile_" + std::to_string(with.count) + ".win")).string());
    const char* base = std::getenv("COLLISION_BASELINE");
    for (auto _ : state) {
        Report(state, Player(), "", with, game, "");
        if (base && *base) Report(state, base, "base_", with, game, "");
    }
}
BENCHMARK(BM_Pile)->Arg(400)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
