// Whole games through the real runner, as a new user's packages run: each
// package is written with the package writer, its code assembled as a
// compiler emits it, and played by the player (build/.../tools/player) as a
// process of its own, GL headless through SDL's offscreen driver, beside the
// same program in LÖVE 11 or Lua in the same run.
//
// BM_Bunnymark/N/S/A: a controller creates N instances of an object whose
// create event picks a random position and speed (instance variables vx and
// vy) and whose step event adds the speeds to x and y and negates a speed at
// the room's edges (constants); the object's S x S sprite is drawn by the
// default draw into the application surface of a 960 x 540 room whose speed
// is too high to pace. The controller marks frames 30 and 330 and prints the
// frame rate between them; with A = 0 it first turns the application surface
// off (application_surface_enable(0): one pass, as LÖVE draws). LÖVE runs bench/whole_game_bunny.lua: the same
// bunnies as tables, moved in love.update, drawn in love.draw. Each side also
// runs without the step (no step event / no update loop) and without the
// drawing (invisible instances / no draw loop), so that the processor time a
// frame spends per instance on stepping and on drawing comes apart:
// step = full - without step, draw = full - without drawing, both per
// instance per frame, on the main thread (what the game loop itself costs)
// and over the whole process (the renderer's threads included).
//
// BM_BunnymarkFloor/N/S: the same sprites drawn by a bare GL program of our
// own, through a texture then the window (the application surface's two
// passes) and straight into the window (one pass), beside LÖVE (also through
// a canvas, as the application surface draws) and our player in the same
// rounds: the floor under BM_Bunnymark's frame rates.
//
// BM_Program/K: an ordinary program as the create event of the one instance
// of a room, timed between two marks and as a whole process, beside the
// same program run by lua5.4 and luajit -joff as whole processes:
//   0 array: a sieve of primes below 4,000,000 over a local array (fill,
//     cross out, count);
//   1 instance: 5,000,000 steps of an oscillator over instance variables
//     with its constants in global variables;
//   2 locals: 10,000,000 turns of two float recurrences whose locals are
//     read through push.l and through push.v of the local scope, mixed;
//   3 strings: 4,000,000 appends of "ab" to a local string, measured and
//     emptied every 64 appends.
//
// BM_PacedFrame: Fennick (its menu) paced by the runner at 60 frames a
// second, beside LÖVE drawing one 960 x 540 picture a frame and sleeping out
// the rest of each 1/60 s (and LÖVE drawing it through a canvas with a
// depth-stencil, the application surface's two passes): the processor time
// a frame of the whole process, over five seconds after a second of warming
// up.
//
// Processor times come from /proc (schedstat) when the program prints a
// mark, so a process's start-up is outside them; "whole" figures are the
// process's own user and system time from start to exit.
//
// WHOLE_GAME_PLAYER=path runs another player than the one built beside this
// benchmark (WHOLE_GAME_FENNICK another Fennick); WHOLE_GAME_BASELINE=path also runs that player (an older build)
// in every round, right after ours, and reports its figures as "base_...",
// so that old and new binaries are compared in the same minutes.
// WHOLE_GAME_BASELINE_FENNICK=path does the same for BM_PacedFrame's Fennick.
// WHOLE_GAME_KEEP=1 keeps the packages in the temporary folder afterwards.
// WHOLE_GAME_SAVE_FRAME=name makes the bunnymark save its last frame (SaveFrame).
#include "BenchFolder.h"
#include "WholeGameRun.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 960, kHeight = 540;
constexpr int kTimedFrames = 300;

// The benchmark's folder of packages and settings; both sides play into
// OpenAL Soft's null backend. WHOLE_GAME_KEEP set: the packages stay.
fs::path BenchDir()
{
    static const BenchFolder folder("whole_game", true, "WHOLE_GAME_KEEP");
    return folder.dir;
}

std::string Player()
{
    const char* p = std::getenv("WHOLE_GAME_PLAYER");
    return p && *p ? p : WHOLE_GAME_PLAYER;
}

std::string Fennick()
{
    const char* p = std::getenv("WHOLE_GAME_FENNICK");
    return p && *p ? p : FENNICK_GAME;
}

std::string Baseline()
{
    const char* p = std::getenv("WHOLE_GAME_BASELINE");
    return p && *p ? p : "";
}

std::vector<std::string> BenchEnv()
{
    return {"ALSOFT_CONF=" + (BenchDir() / "alsoft.conf").string(), "XDG_DATA_HOME=" + (BenchDir() / "xdg").string()};
}

// Assembly text with {name} replaced by the placeholder of a function or
// variable of the package.
struct Source {
    BytecodePackage& p;
    std::map<std::string, uint32_t> ids;
    void Function(const std::string& name) { ids[name] = p.Add(name, true); }
    void Variable(const std::string& name, int32_t scope, int32_t slot) { ids[name] = p.Add(name, false, scope, slot); }
    std::string operator()(std::string text) const
    {
        for (const auto& [name, id] : ids)
            for (size_t at; (at = text.find("{" + name + "}")) != std::string::npos;)
                text.replace(at, name.size() + 2, std::to_string(id));
        return text;
    }
};

// ---- the bunnymark --------------------------------------------------------------------

struct BunnySpec {
    int count = 1000;
    int size = 32;
    bool step = true;
    bool draw = true;
    int canvas = 0;  // LÖVE only: drawn through a canvas, 1 with a depth-stencil, 2 without (whole_game_bunny.lua)
    bool surface = true;  // ours only: false turns the application surface off (one pass, as LÖVE draws)
    int width = kWidth, height = kHeight;  // of the room and the window
    int frames = kTimedFrames;             // timed, from frame 30 on
    std::string EndMark() const { return std::to_string(30 + frames); }
};

// WHOLE_GAME_SAVE_FRAME=name: the bunnymark's controller saves the screen
// (screen_save) as that PNG in the game's save area at its last frame, so
// that two builds' pixels can be compared byte for byte; unset, nothing.
std::string SaveFrame()
{
    const char* name = std::getenv("WHOLE_GAME_SAVE_FRAME");
    if (!name || !*name) return "";
    return std::string("\n    push.s \"") + name + "\"\n    conv.s.v\n    call.i {screen_save} 1\n    popz.v";
}

std::string WriteBunnyPackage(const BunnySpec& spec, const std::string& path)
{
    BytecodePackage p;
    Source s{p, {}};
    for (const char* f : {"instance_create", "random", "show_debug_message", "string", "game_end",
                          "application_surface_enable", "screen_save"})
        s.Function(f);
    s.Variable("x", -6, 0);
    s.Variable("y", -6, 0);
    s.Variable("current_time", -6, 0);
    s.Variable("vx", -1, 0);
    s.Variable("vy", -1, 0);
    s.Variable("frame", -5, 0);
    s.Variable("t0", -5, 1);
    const std::string maxX = std::to_string(spec.width - spec.size), maxY = std::to_string(spec.height - spec.size);
    std::vector<std::string> strings;
    // Controller, create: frame = 0; repeat count: instance_create(0, 0, oBunny);
    // without the surface, application_surface_enable(0) first.
    const std::string surfaceOff = spec.surface ? "" : R"(
    push.i.e 0
    conv.i.v
    call.i {application_surface_enable} 1
    popz.v)";
    p.Unit("tql_Object_oController_Create_0", s(surfaceOff + R"(
    push.i.e 0
    conv.i.v
    pop.v.v global.{frame}
    push.i.e 0
    conv.i.v
    pop.v.v local.100000
more:
    push.l.v local.100000
    push.i )" + std::to_string(spec.count) + R"(
    set.i.v lt
    bf done
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i {instance_create} 3
    popz.v
    push.l.v local.100000
    push.i.e 1
    add.i.v
    pop.v.v local.100000
    b more
done:
)"), 1, strings);
    // Controller, step: counts frames, marks frames 30 and 330, prints the
    // frame rate between them and ends the game.
    p.Unit("tql_Object_oController_Step_0", s(R"(
    push.v global.{frame}
    push.i.e 1
    add.i.v
    pop.v.v global.{frame}
    push.v global.{frame}
    push.i.e 30
    set.i.v eq
    bf later
    push.b.v self.{current_time}
    pop.v.v global.{t0}
    push.s "mark 30"
    conv.s.v
    call.i {show_debug_message} 1
    popz.v
later:
    push.v global.{frame}
    push.i )" + spec.EndMark() + R"(
    set.i.v eq
    bf done
    push.s "mark )" + spec.EndMark() + R"("
    conv.s.v
    call.i {show_debug_message} 1
    popz.v
    push.s "fps "
    conv.s.v
    push.i )" + std::to_string(spec.frames * 1000) + R"(
    conv.i.v
    push.b.v self.{current_time}
    push.v global.{t0}
    sub.v.v
    div.v.v
    call.i {string} 1
    add.v.v
    call.i {show_debug_message} 1
    popz.v)" + SaveFrame() + R"(
    call.i {game_end} 0
    popz.v
done:
)"), 0, strings);
    // Bunny, create: a random place in the room and a speed of -4 to 4 each way.
    p.Unit("tql_Object_oBunny_Create_0", s(R"(
    push.i )" + maxX + R"(
    conv.i.v
    call.i {random} 1
    pop.v.v self.{x}
    push.i )" + maxY + R"(
    conv.i.v
    call.i {random} 1
    pop.v.v self.{y}
    push.i.e 8
    conv.i.v
    call.i {random} 1
    push.i.e 4
    sub.i.v
    pop.v.v self.{vx}
    push.i.e 8
    conv.i.v
    call.i {random} 1
    push.i.e 4
    sub.i.v
    pop.v.v self.{vy}
)"), 0, strings);
    // Bunny, step: x += vx; y += vy; a speed negated past an edge.
    p.Unit("tql_Object_oBunny_Step_0", s(R"(
    push.v self.{x}
    push.v self.{vx}
    add.v.v
    pop.v.v self.{x}
    push.v self.{y}
    push.v self.{vy}
    add.v.v
    pop.v.v self.{y}
    push.v self.{x}
    push.i.e 0
    set.i.v lt
    bt flipx
    push.v self.{x}
    push.i )" + maxX + R"(
    set.i.v gt
    bf keepx
flipx:
    push.v self.{vx}
    neg.v.v
    pop.v.v self.{vx}
keepx:
    push.v self.{y}
    push.i.e 0
    set.i.v lt
    bt flipy
    push.v self.{y}
    push.i )" + maxY + R"(
    set.i.v gt
    bf keepy
flipy:
    push.v self.{vy}
    neg.v.v
    pop.v.v self.{vy}
keepy:
)"), 0, strings);

    pkgw::PackageWriter w;
    BytecodePackage::InternStrings(w, strings);
    pkgw::Gen8Info g;
    g.gameName = "Bunnymark";
    g.displayName = "Bunnymark";
    g.windowWidth = uint32_t(spec.width);
    g.windowHeight = uint32_t(spec.height);
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});

    // The sprite: a gradient, half transparent, on a page of its own.
    const int n = spec.size;
    pkgw::Bytes page = {'R', 'A', 'W', ' '};
    for (uint32_t v : {uint32_t(n), uint32_t(n), 0u})
        for (int i = 0; i < 4; ++i) page.push_back(uint8_t(v >> (8 * i)));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int span = std::max(1, n - 1);
            page.push_back(uint8_t(x * 255 / span));
            page.push_back(uint8_t(y * 255 / span));
            page.push_back(0x80);
            page.push_back(0x80);
        }
    const auto s16 = int16_t(n);
    std::vector<pkgw::Label> tpag = pkgw::WriteTPAG(w, {{0, 0, s16, s16, 0, 0, s16, s16, s16, s16, 0}});
    pkgw::SpriteRecord sprite;
    sprite.name = "sBunny";
    sprite.width = sprite.height = n;
    sprite.bboxRight = sprite.bboxBottom = n - 1;
    sprite.frames = {0};
    pkgw::WriteSPRT(w, {sprite}, tpag);

    pkgw::ObjectInfo controller;
    controller.name = "oController";
    controller.events[0].push_back({0, 0});
    controller.events[3].push_back({0, 1});
    pkgw::ObjectInfo bunny;
    bunny.name = "oBunny";
    bunny.sprite = 0;
    bunny.visible = spec.draw;
    bunny.events[0].push_back({0, 2});
    if (spec.step) bunny.events[3].push_back({0, 3});
    pkgw::WriteOBJT(w, {controller, bunny}, 15);

    pkgw::RoomInfo room;
    room.name = "room0";
    room.width = spec.width;
    room.height = spec.height;
    room.speed = 9999;
    room.colour = 0x404040;
    pkgw::RoomInstanceInfo inst;
    inst.object = 0;
    inst.id = 100001;
    room.instances.push_back(inst);
    pkgw::WriteROOM(w, {room});
    p.WriteCode(w, pkgw::VariableHeader{2, 2, 0});
    pkgw::WriteTXTR(w, {{0, page}});
    w.AddStrings();
    pkgw::WriteFileBytes(path, w.Build());
    return path;
}

// One side's three runs of one bunnymark configuration.
struct BunnySide {
    SampledRun full, noStep, noDraw;
    bool Ran() const { return full.ran && noStep.ran && noDraw.ran; }
};

SampledRun RunBunnies(const std::string& player, BunnySpec spec)
{
    const std::string name = "bunny_" + std::to_string(spec.count) + "_" + std::to_string(spec.size) + "_" +
                             std::to_string(spec.step) + std::to_string(spec.draw) + std::to_string(spec.surface) +
                             "_" + std::to_string(spec.width) + "x" + std::to_string(spec.height) + ".win";
    const std::string game = WriteBunnyPackage(spec, (BenchDir() / name).string());
    return RunSampled(player, {"-game", game}, BenchEnv());
}

SampledRun RunLoveBunnies(BunnySpec spec)
{
    const fs::path dir = BenchDir() / "love_bunny";
    fs::create_directories(dir);
    std::ofstream(dir / "conf.lua") << "function love.conf(t)\n  t.window.width = " << spec.width
                                    << "\n  t.window.height = " << spec.height << "\n  t.window.vsync = 0\nend\n";
    fs::copy_file(RUNNER_SOURCE_DIR "/bench/whole_game_bunny.lua", dir / "main.lua",
                  fs::copy_options::overwrite_existing);
    return RunSampled("love", {dir.string(), std::to_string(spec.count), std::to_string(spec.size),
                               spec.step ? "1" : "0", spec.draw ? "1" : "0", std::to_string(spec.canvas),
                               std::to_string(spec.width), std::to_string(spec.height), std::to_string(spec.frames)},
                      BenchEnv());
}

template <typename Runner>
BunnySide RunSide(Runner run, int count, int size, bool surface = true)
{
    BunnySide side;
    side.full = run(BunnySpec{count, size, true, true, 0, surface});
    side.noStep = run(BunnySpec{count, size, false, true, 0, surface});
    side.noDraw = run(BunnySpec{count, size, true, false, 0, surface});
    return side;
}

// Nanoseconds per instance per frame between the marks.
double PerInstanceFrame(double seconds, int count) { return seconds * 1e9 / (double(count) * kTimedFrames); }

void Report(benchmark::State& state, const std::string& who, const BunnySide& side, int count)
{
    auto main = [](const SampledRun& r) { return r.MainCpu("30", "330"); };
    auto all = [](const SampledRun& r) { return r.ProcessCpu("30", "330"); };
    state.counters[who + "_fps"] = side.full.Value("fps");
    state.counters[who + "_main_ns_per_inst_frame"] = PerInstanceFrame(main(side.full), count);
    state.counters[who + "_process_ns_per_inst_frame"] = PerInstanceFrame(all(side.full), count);
    state.counters[who + "_step_main_ns"] = PerInstanceFrame(main(side.full) - main(side.noStep), count);
    state.counters[who + "_draw_main_ns"] = PerInstanceFrame(main(side.full) - main(side.noDraw), count);
    state.counters[who + "_step_process_ns"] = PerInstanceFrame(all(side.full) - all(side.noStep), count);
    state.counters[who + "_draw_process_ns"] = PerInstanceFrame(all(side.full) - all(side.noDraw), count);
    // How much of the timed frames' wall time the main thread ran.
    const double wall = side.full.Wall("30", "330");
    state.counters[who + "_main_busy"] = wall > 0 ? main(side.full) / wall : 0;
}

// The bunnymark's four cases: 1,000 and 10,000 instances of 2 x 2 and 32 x 32.
void BunnyCases(benchmark::internal::Benchmark* b)
{
    for (const int count : {1000, 10000})
        for (const int size : {2, 32}) b->Args({count, size});
}

// BM_Bunnymark's eight cells: the four cases with the application surface
// on (1, the default) and off (0).
void BunnySurfaceCases(benchmark::internal::Benchmark* b)
{
    for (const int surface : {1, 0})
        for (const int count : {1000, 10000})
            for (const int size : {2, 32}) b->Args({count, size, surface});
}

void BM_Bunnymark(benchmark::State& state)
{
    const int count = int(state.range(0)), size = int(state.range(1));
    const bool surface = state.range(2) != 0;
    state.SetLabel(surface ? "surface on" : "surface off");
    BunnySide ours, base, love;
    const std::string baseline = Baseline();
    for (auto _ : state) {
        ours = RunSide([](BunnySpec s) { return RunBunnies(Player(), s); }, count, size, surface);
        if (!baseline.empty())
            base = RunSide([&](BunnySpec s) { return RunBunnies(baseline, s); }, count, size, surface);
        love = RunSide(RunLoveBunnies, count, size);
    }
    if (!ours.Ran()) {
        state.SkipWithError(("the player did not run the bunnymark: " + ours.full.text).c_str());
        return;
    }
    Report(state, "ours", ours, count);
    if (base.Ran()) {
        Report(state, "base", base, count);
        const double baseFps = base.full.Value("fps");
        state.counters["fps_ratio_ours_to_base"] = baseFps > 0 ? ours.full.Value("fps") / baseFps : 0;
    }
    if (!love.Ran()) return;  // LÖVE missing: our figures alone
    Report(state, "love", love, count);
    const double loveFps = love.full.Value("fps");
    state.counters["fps_ratio_ours_to_love"] = loveFps > 0 ? ours.full.Value("fps") / loveFps : 0;
}
BENCHMARK(BM_Bunnymark)
    ->Apply(BunnySurfaceCases)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// BM_EmptyRoom/A: the frame's fixed cost. The bunnymark's package without
// bunnies in a 160 x 120 room, 3,000 frames timed, unpaced, with the
// application surface on (A = 1) and off (0), beside LÖVE drawing nothing
// into a 160 x 120 window: frames a second, processor time a frame of the
// whole process (the rasterizer's threads included) and of its main thread,
// and context switches a frame over all its threads; and LÖVE clearing a
// canvas without a depth-stencil and drawing it to the window
// ("love_canvas": the application surface's two passes).
void BM_EmptyRoom(benchmark::State& state)
{
    BunnySpec spec;
    spec.count = 0;
    spec.size = 2;
    spec.surface = state.range(0) != 0;
    spec.width = 160;
    spec.height = 120;
    spec.frames = 3000;
    state.SetLabel(spec.surface ? "surface on" : "surface off");
    SampledRun ours, base, love, loveCanvas;
    const std::string baseline = Baseline();
    for (auto _ : state) {
        ours = RunBunnies(Player(), spec);
        if (!baseline.empty()) base = RunBunnies(baseline, spec);
        love = RunLoveBunnies(spec);
        BunnySpec canvas = spec;
        canvas.canvas = 2;
        loveCanvas = RunLoveBunnies(canvas);
    }
    const std::string end = spec.EndMark();
    auto report = [&](const std::string& who, const SampledRun& r) {
        state.counters[who + "_fps"] = r.Value("fps");
        state.counters[who + "_process_us_per_frame"] = r.ProcessCpu("30", end) / spec.frames * 1e6;
        state.counters[who + "_main_us_per_frame"] = r.MainCpu("30", end) / spec.frames * 1e6;
        state.counters[who + "_switches_per_frame"] = r.Switches("30", end) / spec.frames;
    };
    if (!ours.ran || ours.ProcessCpu("30", end) < 0) {
        state.SkipWithError(("the player did not run the empty room: " + ours.text).c_str());
        return;
    }
    report("ours", ours);
    if (base.ran) report("base", base);
    if (love.ran) report("love", love);
    if (loveCanvas.ran) report("love_canvas", loveCanvas);
}
BENCHMARK(BM_EmptyRoom)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// BM_BunnymarkFloor/N/S: the floor under the bunnymark's frame rate. A bare
// GL program of our own (bench/floor/bunny_floor.cpp: no runner, no scripts)
// moves and draws the same N sprites of S x S three ways: into a 960 x 540
// texture with a depth-stencil that a rectangle over the window then
// samples (the application surface's two passes), the same with no
// depth-stencil attached ("plain": what the software rasterizer's paths for
// such targets, rectangles and 8-bit shading, buy; they draw other pixels at
// texel ties and round texture times colour their own way), and straight
// into the window (LÖVE's one pass); beside them LÖVE, LÖVE drawing the bunnies
// through a canvas with a depth-stencil that it then draws to the window
// (the yardstick doing the application surface's two passes, scripts and
// all; also through a canvas without one: "plain_canvas") and our player, each in every round, kFloorRounds rounds alternated;
// the median of each side's frame rates.
constexpr int kFloorRounds = 3;

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_BunnymarkFloor(benchmark::State& state)
{
    const int count = int(state.range(0)), size = int(state.range(1));
    std::vector<double> two, plain, one, love, loveCanvas, lovePlainCanvas, ours;
    bool floorRan = true;
    for (auto _ : state) {
        for (int round = 0; round < kFloorRounds; ++round) {
            for (const char* passes : {"two", "plain", "one"}) {
                const SampledRun run = RunSampled(
                    BUNNY_FLOOR, {std::to_string(count), std::to_string(size), passes, "0", "3"}, BenchEnv());
                floorRan = floorRan && run.ran;
                (passes[0] == 't' ? two : passes[0] == 'p' ? plain : one).push_back(run.Value("frames_per_second"));
            }
            const SampledRun l = RunLoveBunnies(BunnySpec{count, size, true, true});
            if (l.ran) love.push_back(l.Value("fps"));
            for (const int canvas : {1, 2}) {
                const SampledRun lc = RunLoveBunnies(BunnySpec{count, size, true, true, canvas});
                if (lc.ran) (canvas == 1 ? loveCanvas : lovePlainCanvas).push_back(lc.Value("fps"));
            }
            const SampledRun o = RunBunnies(Player(), BunnySpec{count, size, true, true});
            if (o.ran) ours.push_back(o.Value("fps"));
        }
    }
    if (!floorRan) {
        state.SkipWithError("the floor program did not run");
        return;
    }
    const double twoFps = Median(two), oneFps = Median(one), loveFps = Median(love), oursFps = Median(ours);
    state.counters["floor_two_pass_fps"] = twoFps;
    state.counters["floor_one_pass_fps"] = oneFps;
    state.counters["floor_two_to_one"] = oneFps > 0 ? twoFps / oneFps : 0;
    state.counters["floor_plain_fps"] = Median(plain);
    state.counters["floor_plain_to_two"] = twoFps > 0 ? Median(plain) / twoFps : 0;
    state.counters["ours_fps"] = oursFps;
    state.counters["ours_to_floor_two"] = twoFps > 0 ? oursFps / twoFps : 0;
    if (loveFps <= 0) return;  // LÖVE missing: the floor and our figures alone
    state.counters["love_fps"] = loveFps;
    state.counters["floor_two_to_love"] = twoFps / loveFps;
    state.counters["floor_one_to_love"] = oneFps / loveFps;
    state.counters["ours_to_love"] = oursFps / loveFps;
    const double canvasFps = Median(loveCanvas), plainFps = Median(lovePlainCanvas);
    if (canvasFps <= 0 || plainFps <= 0) return;
    state.counters["love_canvas_fps"] = canvasFps;
    state.counters["love_canvas_to_love"] = canvasFps / loveFps;
    state.counters["ours_to_love_canvas"] = oursFps / canvasFps;
    state.counters["love_plain_canvas_fps"] = plainFps;
    state.counters["ours_to_love_plain_canvas"] = oursFps / plainFps;
}
BENCHMARK(BM_BunnymarkFloor)
    ->Apply(BunnyCases)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- a paced frame ------------------------------------------------------------------------

const char kLovePacedFrame[] = R"(-- One 960 x 540 picture drawn a frame, paced at 60 frames a second; with
-- the argument "canvas", drawn into a 960 x 540 canvas with a depth-stencil
-- that is then drawn to the window (the application surface's two passes).
function love.run()
  local a = love.arg.parseGameArguments(arg)
  local data = love.image.newImageData(960, 540)
  data:mapPixel(function(x, y) return x / 960, y / 540, 0.5, 1 end)
  local img = love.graphics.newImage(data)
  local canvas = a[1] == "canvas" and love.graphics.newCanvas(960, 540) or nil
  local frame, t0 = 1 / 60, love.timer.getTime()
  local k = 0
  return function()
    love.event.pump()
    for name in love.event.poll() do
      if name == "quit" then return 0 end
    end
    love.graphics.origin()
    if canvas then love.graphics.setCanvas({canvas, depthstencil = true}) end
    love.graphics.clear(0, 0, 0, 1)
    love.graphics.draw(img, 0, 0)
    if canvas then
      love.graphics.setCanvas()
      love.graphics.draw(canvas, 0, 0)
    end
    love.graphics.present()
    k = k + 1
    local left = t0 + k * frame - love.timer.getTime()
    if left > 0 then love.timer.sleep(left) end
  end
end
)";

void BM_PacedFrame(benchmark::State& state)
{
    constexpr double kWarmup = 1.0, kSeconds = 5.0, kFrames = kSeconds * 60;
    const fs::path love = BenchDir() / "love_paced";
    fs::create_directories(love);
    std::ofstream(love / "conf.lua") << "function love.conf(t)\n  t.window.width = 960\n  t.window.height = 540\n"
                                        "  t.window.vsync = 0\nend\n";
    std::ofstream(love / "main.lua") << kLovePacedFrame;
    SampledRun ours, base, lv, lvCanvas;
    const char* baseline = std::getenv("WHOLE_GAME_BASELINE_FENNICK");
    for (auto _ : state) {
        ours = RunForSeconds(Fennick(), {}, BenchEnv(), kWarmup, kSeconds);
        if (baseline && *baseline) base = RunForSeconds(baseline, {}, BenchEnv(), kWarmup, kSeconds);
        lv = RunForSeconds("love", {love.string()}, BenchEnv(), kWarmup, kSeconds);
        lvCanvas = RunForSeconds("love", {love.string(), "canvas"}, BenchEnv(), kWarmup, kSeconds);
    }
    if (!ours.ran) {
        state.SkipWithError("Fennick did not run");
        return;
    }
    const double oursFrame = ours.ProcessCpu("from", "to") / kFrames;
    state.counters["ours_process_us_per_frame"] = oursFrame * 1e6;
    state.counters["ours_main_us_per_frame"] = ours.MainCpu("from", "to") / kFrames * 1e6;
    if (base.ran) state.counters["base_process_us_per_frame"] = base.ProcessCpu("from", "to") / kFrames * 1e6;
    if (!lv.ran) return;
    const double loveFrame = lv.ProcessCpu("from", "to") / kFrames;
    state.counters["love_process_us_per_frame"] = loveFrame * 1e6;
    state.counters["love_main_us_per_frame"] = lv.MainCpu("from", "to") / kFrames * 1e6;
    state.counters["ratio_to_love"] = oursFrame / std::max(1e-9, loveFrame);
    if (!lvCanvas.ran) return;
    const double canvasFrame = lvCanvas.ProcessCpu("from", "to") / kFrames;
    state.counters["love_canvas_process_us_per_frame"] = canvasFrame * 1e6;
    state.counters["ratio_to_love_canvas"] = oursFrame / std::max(1e-9, canvasFrame);
}
BENCHMARK(BM_PacedFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- bytecode programs ------------------------------------------------------------------

struct Program {
    const char* name;
    int locals;
    const char* body;  // assembly; leaves what it reports in RESULT's operand
    const char* result;
    const char* lua;   // the same program; leaves its answer in r
};

const Program kPrograms[] = {
    {"array", 4, R"(
    push.i.e 0
    conv.i.v
    pop.v.v local.100001
fill:
    push.l.v local.100001
    push.i 4000000
    set.i.v lt
    bf sieve
    push.i.e 1
    conv.i.v
    push.l.v local.100001
    conv.v.i
    pop.v.v local.100000[]
    push.l.v local.100001
    push.i.e 1
    add.i.v
    pop.v.v local.100001
    b fill
sieve:
    push.i.e 2
    conv.i.v
    pop.v.v local.100001
outer:
    push.l.v local.100001
    push.i 2000
    set.i.v lt
    bf count
    push.l.v local.100001
    conv.v.i
    push.v local.100000[]
    push.i.e 0
    set.i.v eq
    bt next
    push.l.v local.100001
    push.l.v local.100001
    mul.v.v
    pop.v.v local.100002
inner:
    push.l.v local.100002
    push.i 4000000
    set.i.v lt
    bf next
    push.i.e 0
    conv.i.v
    push.l.v local.100002
    conv.v.i
    pop.v.v local.100000[]
    push.l.v local.100002
    push.l.v local.100001
    add.v.v
    pop.v.v local.100002
    b inner
next:
    push.l.v local.100001
    push.i.e 1
    add.i.v
    pop.v.v local.100001
    b outer
count:
    push.i.e 0
    conv.i.v
    pop.v.v local.100003
    push.i.e 2
    conv.i.v
    pop.v.v local.100001
scan:
    push.l.v local.100001
    push.i 4000000
    set.i.v lt
    bf done
    push.l.v local.100003
    push.l.v local.100001
    conv.v.i
    push.v local.100000[]
    add.v.v
    pop.v.v local.100003
    push.l.v local.100001
    push.i.e 1
    add.i.v
    pop.v.v local.100001
    b scan
done:
)",
     "push.l.v local.100003",
     "local n, f = 4000000, {}; for i = 0, n - 1 do f[i] = 1 end; for i = 2, 1999 do if f[i] ~= 0 then local j = i * "
     "i; while j < n do f[j] = 0; j = j + i end end end; local c = 0; for i = 2, n - 1 do c = c + f[i] end; r = c"},
    {"instance", 1, R"(
    push.d 0.5
    conv.d.v
    pop.v.v global.{k}
    push.d 0.01
    conv.d.v
    pop.v.v global.{dt}
    push.d 1.0
    conv.d.v
    pop.v.v self.{px}
    push.i.e 0
    conv.i.v
    pop.v.v self.{pv}
    push.i.e 0
    conv.i.v
    pop.v.v self.{pe}
    push.i.e 0
    conv.i.v
    pop.v.v local.100000
more:
    push.l.v local.100000
    push.i 5000000
    set.i.v lt
    bf done
    push.v self.{pv}
    push.v self.{px}
    push.v global.{k}
    mul.v.v
    push.v global.{dt}
    mul.v.v
    sub.v.v
    pop.v.v self.{pv}
    push.v self.{px}
    push.v self.{pv}
    push.v global.{dt}
    mul.v.v
    add.v.v
    pop.v.v self.{px}
    push.v self.{pe}
    push.v self.{px}
    push.v self.{px}
    mul.v.v
    add.v.v
    pop.v.v self.{pe}
    push.l.v local.100000
    push.i.e 1
    add.i.v
    pop.v.v local.100000
    b more
done:
)",
     "push.v self.{pe}",
     "K, DT = 0.5, 0.01; local self = {x = 1, v = 0, e = 0}; for i = 1, 5000000 do self.v = self.v - self.x * K * "
     "DT; self.x = self.x + self.v * DT; self.e = self.e + self.x * self.x end; r = self.e"},
    {"locals", 3, R"(
    push.i.e 0
    conv.i.v
    pop.v.v local.100000
    push.i.e 0
    conv.i.v
    pop.v.v local.100001
    push.i.e 0
    conv.i.v
    pop.v.v local.100002
more:
    push.v local.100002
    push.i 10000000
    set.i.v lt
    bf done
    push.l.v local.100000
    push.v local.100002
    push.d 0.5
    conv.d.v
    mul.v.v
    add.v.v
    pop.v.v local.100000
    push.v local.100000
    push.l.v local.100001
    push.d 0.25
    conv.d.v
    mul.v.v
    sub.v.v
    pop.v.v local.100001
    push.v local.100002
    push.i.e 1
    add.i.v
    pop.v.v local.100002
    b more
done:
)",
     "push.v local.100001",
     "local a, b = 0, 0; for i = 0, 9999999 do a = a + i * 0.5; b = a - b * 0.25 end; r = b"},
    {"strings", 3, R"(
    push.s ""
    conv.s.v
    pop.v.v local.100000
    push.i.e 0
    conv.i.v
    pop.v.v local.100001
    push.i.e 0
    conv.i.v
    pop.v.v local.100002
more:
    push.l.v local.100002
    push.i 4000000
    set.i.v lt
    bf done
    push.l.v local.100000
    push.s "ab"
    conv.s.v
    add.v.v
    pop.v.v local.100000
    push.l.v local.100002
    push.i.e 64
    mod.i.v
    push.i.e 63
    set.i.v eq
    bf next
    push.l.v local.100001
    push.l.v local.100000
    call.i {string_length} 1
    add.v.v
    pop.v.v local.100001
    push.s ""
    conv.s.v
    pop.v.v local.100000
next:
    push.l.v local.100002
    push.i.e 1
    add.i.v
    pop.v.v local.100002
    b more
done:
)",
     "push.l.v local.100001",
     "local s, n = '', 0; for i = 0, 3999999 do s = s .. 'ab'; if i % 64 == 63 then n = n + #s; s = '' end end; r = n"},
};

std::string WriteProgramPackage(const Program& prog, const std::string& path)
{
    BytecodePackage p;
    Source s{p, {}};
    for (const char* f : {"show_debug_message", "string", "game_end", "string_length"}) s.Function(f);
    s.Variable("px", -1, 0);
    s.Variable("pv", -1, 1);
    s.Variable("pe", -1, 2);
    s.Variable("k", -5, 0);
    s.Variable("dt", -5, 1);
    std::vector<std::string> strings;
    const std::string text = std::string("    push.s \"mark start\"\n    conv.s.v\n    call.i {show_debug_message} 1\n"
                                         "    popz.v\n") +
                             prog.body +
                             "    push.s \"mark end\"\n    conv.s.v\n    call.i {show_debug_message} 1\n    popz.v\n"
                             "    push.s \"result \"\n    conv.s.v\n    " +
                             prog.result +
                             "\n    call.i {string} 1\n    add.v.v\n    call.i {show_debug_message} 1\n    popz.v\n"
                             "    call.i {game_end} 0\n    popz.v\n";
    p.Unit("tql_Object_oProgram_Create_0", s(text), uint16_t(prog.locals), strings);
    BytecodePackage::OneObjectRoom game;
    game.gameName = std::string("Program_") + prog.name;
    game.objectName = "oProgram";
    game.width = 320;
    game.height = 240;
    game.events = {{0, 0}};
    game.globals = 2;
    game.instanceSlots = 3;
    p.WriteOneObjectGame(path, game, strings);
    return path;
}

SampledRun RunLuaProgram(const std::string& interpreter, const std::vector<std::string>& flags, const char* body)
{
    std::vector<std::string> args = flags;
    args.push_back("-e");
    args.push_back(std::string("io.write('mark start\\n'); io.flush(); ") + body +
                   "; io.write('mark end\\n'); io.write('result ' .. tostring(r) .. '\\n'); io.flush()");
    return RunSampled(interpreter, args, BenchEnv());
}

void BM_Program(benchmark::State& state)
{
    const Program& prog = kPrograms[state.range(0)];
    state.SetLabel(prog.name);
    const std::string game = WriteProgramPackage(prog, (BenchDir() / (std::string(prog.name) + ".win")).string());
    SampledRun ours, base, lua, jit;
    const std::string baseline = Baseline();
    for (auto _ : state) {
        ours = RunSampled(Player(), {"-game", game}, BenchEnv());
        if (!baseline.empty()) base = RunSampled(baseline, {"-game", game}, BenchEnv());
        lua = RunLuaProgram("lua5.4", {}, prog.lua);
        jit = RunLuaProgram("luajit", {"-joff"}, prog.lua);
    }
    if (!ours.ran || ours.MainCpu("start", "end") < 0) {
        state.SkipWithError(("the player did not run the program: " + ours.text).c_str());
        return;
    }
    const double oursCpu = ours.MainCpu("start", "end");
    state.counters["ours_s"] = oursCpu;
    state.counters["ours_whole_s"] = ours.cpuSeconds;
    state.counters["ours_result"] = ours.Value("result");
    if (base.ran && base.MainCpu("start", "end") > 0) {
        state.counters["base_s"] = base.MainCpu("start", "end");
        state.counters["ratio_to_base"] = oursCpu / base.MainCpu("start", "end");
    }
    if (lua.ran) {
        state.counters["lua_s"] = lua.MainCpu("start", "end");
        state.counters["lua_whole_s"] = lua.cpuSeconds;
        state.counters["lua_result"] = lua.Value("result");
        state.counters["ratio_to_lua"] = oursCpu / std::max(1e-9, lua.MainCpu("start", "end"));
        state.counters["whole_ratio_to_lua"] = ours.cpuSeconds / std::max(1e-9, lua.cpuSeconds);
    }
    if (jit.ran) {
        state.counters["luajit_joff_s"] = jit.MainCpu("start", "end");
        state.counters["ratio_to_luajit_joff"] = oursCpu / std::max(1e-9, jit.MainCpu("start", "end"));
    }
}
BENCHMARK(BM_Program)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
