// Collision events through the whole player: a package whose room holds N
// moving instances of two objects, "a" and "b", each with a collision event
// with the other (a global counter goes up), 8 x 8 boxes scattered over a
// room of 64 x 64 pixels an instance so that few of them meet, beside the
// same room with the collision events removed. N = 1,000, 5,000, 20,000.
// And a pile: 400 instances within 4 x 4 pixels, where every pair meets.
// The movers are invisible (their sprite has no picture), so a step is
// their movement and collisions and the frame around it.
//
// Each run prints "mark from" after a few warm-up steps and "mark to" a
// number of steps later. step_ms is the main thread's processor time per
// step between the two; between_us the wall time per step from the
// controller's step event to its end step event (the movement, other and
// collision phases), as the package measures it with get_timer; phase_us
// the difference of between_us with and without the events: the collision
// phase with its events. Each figure is the least of COLLISION_RUNS runs
// (5), the two rooms run by turns.
//
// Goals: step_ms with/without (ratio) at most 1.5 at every N; phase_us from
// 1,000 to 20,000 grows by at most 30x; the pile no slower than before.
//
// Beside each N, the floor (bench/floor/collision_floor.cpp): the same room's
// moves and the least collision work (boxes, a grid of b, each a asked) in
// plain C++, run by turns with the player. floor_phase_us is its collision
// work a step (the least of the runs); floor_ratio what the ratio would be
// were the player's phase as cheap: (step without events + floor phase) /
// step without events.
// COLLISION_BASELINE names another player, run by turns with the same
// packages and reported as base_*; COLLISION_STEPS sets the steps measured.
#include "BenchFolder.h"
#include "BytecodePackage.h"
#include "HeadlessPlayer.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "WholeGameRun.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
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
    auto global = [&](const char* name, int slot) { return "global." + std::to_string(p.Add(name, false, -5, slot)); };
    const std::string frame = global("frame", 0), hits = global("hits", 1), t0 = global("t0", 2), acc = global("acc", 3);
    auto get = [](const std::string& g) { return "push.v " + g + "\n"; };
    auto set = [](const std::string& g) { return "pop.v.v " + g + "\n"; };
    const std::string zero = "push.i.e 0\nconv.i.v\n";
    auto when = [&](int at, const std::string& label) {
        return get(frame) + "push.i " + std::to_string(at) + "\nset.i.v eq\nbf " + label + "\n";
    };
    std::vector<std::string> strings;
    // 0: the controller's step: the marks, the time between its step and its
    // end step added up between them, the end; the clock read last.
    p.Unit("tql_Object_ctl_Step_0",
           get(frame) + "push.i.e 1\nadd.i.v\n" + set(frame) + when(kWarmup, "m1") + t.Print(t.Str("mark from")) +
               zero + set(acc) + "m1:\n" + when(kWarmup + spec.steps, "m2") + t.Print(t.Str("mark to")) +
               t.Print(t.Str("between ") + get(acc) + t.Num(spec.steps) + "div.v.v\n" +
                       "call.i " + std::to_string(p.Add("string", true)) + " 1\nadd.v.v\n") +
               t.Print(t.Str("hits ") + t.Call("string", {get(hits)}) + "add.v.v\n") + t.Do(t.Call("game_end", {})) +
               "m2:\n" + t.Call("get_timer", {}) + set(t0),
           0, strings);
    // 1: the movers' create event: a random direction.
    p.Unit("tql_Object_a_Create_0",
           t.Do(t.Call("motion_set", {t.Call("random", {t.Num(360)}), spec.pile ? t.Num(0) : t.Num(1)})), 0,
           strings);
    // 2: a collision event.
    p.Unit("tql_Object_a_Collision_b", get(hits) + "push.i.e 1\nadd.i.v\n" + set(hits), 0, strings);
    // 3: the controller's create.
    p.Unit("tql_Object_ctl_Create_0", zero + set(frame) + zero + set(hits) + zero + set(acc) + zero + set(t0), 0,
           strings);
    // 4: the controller's end step.
    p.Unit("tql_Object_ctl_EndStep_0", get(acc) + t.Call("get_timer", {}) + get(t0) + "sub.v.v\nadd.v.v\n" + set(acc),
           0, strings);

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
    ctl.events[3].push_back({2, 4, 1});
    pkgw::ObjectInfo a, b;
    a.name = "a";
    b.name = "b";
    for (pkgw::ObjectInfo* o : {&a, &b}) {
        o->sprite = 0;
        o->visible = false;   // the sprite has no picture: the step is the movers' own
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
    p.WriteCode(w, pkgw::VariableHeader{4, 0, 0});
    w.AddStrings();
    pkgw::WriteFileBytes(path, w.Build());
    // COLLISION_KEEP names a folder that keeps a copy of every package (to
    // play or profile one by hand).
    if (const char* keep = std::getenv("COLLISION_KEEP"); keep && *keep)
        fs::copy_file(path, fs::path(keep) / fs::path(path).filename(), fs::copy_options::overwrite_existing);
    return path;
}

const BenchFolder& Folder()
{
    static const BenchFolder folder("collision_events");
    return folder;
}

std::string Player()
{
    const char* p = std::getenv("COLLISION_PLAYER");
    return p && *p ? p : COLLISION_PLAYER;
}

struct Timed {
    double stepMs = -1;      // the main thread's processor time per step
    double betweenUs = -1;   // wall time per step from the controller's step to its end step
};

// One run of the package; -1s when it did not finish.
Timed TimeRun(const std::string& player, const std::string& game, int steps)
{
    const std::vector<std::string> env = HeadlessPlayer_Environment(Folder().dir);
    const SampledRun r = RunSampled(player, {"-game", game}, env, 900);
    Timed t;
    const double ms = r.MainCpu("from", "to") * 1000.0 / steps;
    if (r.ran && ms >= 0) {
        t.stepMs = ms;
        t.betweenUs = r.Value("between");
    }
    return t;
}

int Runs()
{
    const char* runs = std::getenv("COLLISION_RUNS");
    return runs && std::atoi(runs) > 0 ? std::atoi(runs) : 5;
}

// The least times of a few runs of each package, the runs of the two taken
// by turns so that the machine's load falls on both alike.
void Report(benchmark::State& state, const std::string& player, const std::string& prefix, const Spec& with,
            const std::string& withGame, const std::string& withoutGame)
{
    Timed on, off;
    auto least = [](Timed& best, const Timed& t) {
        if (t.stepMs < 0) return;
        if (best.stepMs < 0 || t.stepMs < best.stepMs) best.stepMs = t.stepMs;
        if (best.betweenUs < 0 || t.betweenUs < best.betweenUs) best.betweenUs = t.betweenUs;
    };
    for (int i = 0; i < Runs(); ++i) {
        least(on, TimeRun(player, withGame, with.steps));
        if (!withoutGame.empty()) least(off, TimeRun(player, withoutGame, with.steps));
    }
    if (on.stepMs < 0 || (!withoutGame.empty() && off.stepMs < 0)) {
        state.SkipWithError("the player did not finish the package");
        return;
    }
    state.counters[prefix + "step_ms"] = on.stepMs;
    state.counters[prefix + "between_us"] = on.betweenUs;
    if (withoutGame.empty()) return;
    state.counters[prefix + "step_no_events_ms"] = off.stepMs;
    state.counters[prefix + "ratio"] = off.stepMs > 0 ? on.stepMs / off.stepMs : 0;
    // The collision phase: the difference of the times from the step to the
    // end step (the movement and other phases alike in both rooms).
    state.counters[prefix + "phase_us"] = on.betweenUs - off.betweenUs;
}

// The floor's collision work a step for count records over steps steps, in
// microseconds; -1 when it did not run.
double FloorPhaseUs(int count, int steps)
{
    const std::string command = std::string(COLLISION_FLOOR) + " " + std::to_string(count) + " " + std::to_string(steps);
    FILE* out = popen(command.c_str(), "r");
    if (!out) return -1;
    char line[256];
    double move = 0, phase = -1;
    long long meetings = 0;
    while (std::fgets(line, sizeof line, out))
        if (std::sscanf(line, "move_us %lf phase_us %lf meetings %lld", &move, &phase, &meetings) != 3) phase = -1;
    if (pclose(out) != 0) return -1;
    return phase;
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
    const std::string withoutGame = WritePackage(without, (dir / ("few_" + n + "_none.win")).string());
    const char* base = std::getenv("COLLISION_BASELINE");
    for (auto _ : state) {
        Report(state, Player(), "", with, withGame, withoutGame);
        if (base && *base) Report(state, base, "base_", with, withGame, withoutGame);
        double floor = -1;
        for (int i = 0; i < Runs(); ++i)
            if (const double p = FloorPhaseUs(with.count, with.steps); p >= 0 && (floor < 0 || p < floor)) floor = p;
        const double without = state.counters["step_no_events_ms"] * 1000.0;
        if (floor >= 0 && without > 0) {
            state.counters["floor_phase_us"] = floor;
            state.counters["floor_ratio"] = (without + floor) / without;
        }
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
