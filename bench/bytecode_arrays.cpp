// Array loops through the whole runner, in the shape a compiler emits for
// plain code, beside the same programs in Debian's lua5.4 (and LuaJIT's
// interpreter, luajit -joff) in the same run:
//   sieve:  a sieve of Eratosthenes over a 30,000-element local array, 2,000
//           times (fill a[1..N] = 1, then cross out and count the primes);
//   nbody:  five bodies in local arrays of reals (x, y, z, vx, vy, vz,
//           mass), 500,000 steps of 0.01;
//   grid:   Gauss-Seidel sweeps over a 2-D local array of 100 x 100 reals,
//           each inner cell the mean of its four neighbours.
// The package is written here with the package writer, its code assembled as
// a compiler emits plain code: every local is a value slot (pop.v.v of the
// local scope, push.l.v reads), integer constants are pushed as integers and
// converted to values (conv.i.v), reals as push.d and conv.d.v, arithmetic
// is on two values, each index is a value converted to an integer (conv.v.i)
// before the push.v or pop.v.v of the local array element with the index on
// the stack (a 2-D index as i * 32000 + j of two checked integers), and the
// loops test a value against an integer (set.i.v, bf).
//
// Each round runs the player (tools/player, headless through SDL's offscreen
// driver, with the package), lua5.4 and luajit -joff, one after the other;
// the figures are each side's best of the rounds: processor time of the main
// thread between the program's two marks ("in-process clock") and of the
// whole process from start to exit. ratio_to_lua < 1: faster than Lua.
//
// BYTECODE_ARRAYS_PLAYER=path runs another player; BYTECODE_ARRAYS_BASELINE=
// path also runs that player (an older build) in every round beside ours
// (the order turns round every other round, see RunProgramRounds), and
// reports "base_..." figures and ratio_to_base, so that two builds are
// compared in the same minutes. BYTECODE_ARRAYS_ROUNDS sets the rounds
// (default 3). For profiling: BYTECODE_ARRAYS_SCALE=n divides each program's
// repetitions by n, and BYTECODE_ARRAYS_KEEP=1 keeps the packages (their
// folder is printed).
#include "BenchFolder.h"
#include "ProgramRounds.h"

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
#include "ClassicPrograms.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

namespace {

namespace fs = std::filesystem;

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// A program's count of repetitions, divided by BYTECODE_ARRAYS_SCALE.
int Scaled(int n)
{
    static const int scale = std::max(1, std::atoi(EnvOr("BYTECODE_ARRAYS_SCALE", "1").c_str()));
    return std::max(1, n / scale);
}

// ---- the compiler's shapes ------------------------------------------------------------

// Pieces of code, each the assembly that pushes one value (or does one
// statement), put together as a compiler puts plain code together.
struct Shape {
    std::map<std::string, uint32_t>* functions = nullptr;  // called names and their placeholders
    BytecodePackage* package = nullptr;
    int labels = 0;

    static std::string Slot(int local) { return "local." + std::to_string(100000 + local); }
    // A local read.
    static std::string Get(int local) { return "    push.l.v " + Slot(local) + "\n"; }
    // An integer constant: pushed as an integer, converted to a value.
    static std::string Int(int k)
    {
        const bool shortForm = k >= -32768 && k <= 32767;
        return std::string(shortForm ? "    push.i.e " : "    push.i ") + std::to_string(k) + "\n    conv.i.v\n";
    }
    // A real constant.
    static std::string Real(double d)
    {
        char text[64];
        std::snprintf(text, sizeof text, "    push.d %.17g\n    conv.d.v\n", d);
        return text;
    }
    static std::string Op(const std::string& a, const std::string& b, const char* op)
    {
        return a + b + "    " + op + ".v.v\n";
    }
    static std::string Add(const std::string& a, const std::string& b) { return Op(a, b, "add"); }
    static std::string Sub(const std::string& a, const std::string& b) { return Op(a, b, "sub"); }
    static std::string Mul(const std::string& a, const std::string& b) { return Op(a, b, "mul"); }
    static std::string Div(const std::string& a, const std::string& b) { return Op(a, b, "div"); }
    // x = value
    static std::string Let(int local, const std::string& value) { return value + "    pop.v.v " + Slot(local) + "\n"; }
    // A 1-D index: the value converted to an integer.
    static std::string Index(const std::string& value) { return value + "    conv.v.i\n"; }
    // A 2-D index [i, j]: each converted and checked, then i * 32000 + j.
    static std::string Index2(const std::string& i, const std::string& j)
    {
        return i + "    conv.v.i\n    break -1\n    push.i 32000\n    mul.i.i\n" + j +
               "    conv.v.i\n    break -1\n    add.i.i\n";
    }
    // a[index] read, the index code leaving an integer.
    static std::string At(int array, const std::string& index) { return index + "    push.v " + Slot(array) + "[]\n"; }
    // a[index] = value
    static std::string Put(int array, const std::string& index, const std::string& value)
    {
        return value + index + "    pop.v.v " + Slot(array) + "[]\n";
    }
    // A loop test: a value against an integer constant (lt le eq ne ge gt).
    static std::string Test(const std::string& value, const char* cmp, int k)
    {
        return value + "    push.i " + std::to_string(k) + "\n    set.i.v " + cmp + "\n";
    }
    std::string Call(const char* name, const std::string& argument)
    {
        auto it = functions->find(name);
        if (it == functions->end()) it = functions->emplace(name, package->Add(name, true)).first;
        return argument + "    call.i " + std::to_string(it->second) + " 1\n";
    }
    std::string While(const std::string& test, const std::string& body)
    {
        const std::string top = "w" + std::to_string(labels++), end = "w" + std::to_string(labels++);
        return top + ":\n" + test + "    bf " + end + "\n" + body + "    b " + top + "\n" + end + ":\n";
    }
    std::string If(const std::string& test, const std::string& body)
    {
        const std::string end = "f" + std::to_string(labels++);
        return test + "    bf " + end + "\n" + body + end + ":\n";
    }
};

struct Program {
    const char* name;
    int locals;
    std::string body;    // assembly; leaves the value it reports in local 0
    std::string lua;     // the same program; leaves its answer in r
    double expect;       // the answer (0: whatever both sides agree on)
};

// ---- the sieve ------------------------------------------------------------------------

constexpr int kSieveN = 30000;
const int kSieveRounds = Scaled(2000);

Program Sieve(Shape& s)
{
    enum { c, a, rep, i, j };
    const std::string cross = s.While(s.Test(Shape::Get(j), "le", kSieveN),
                                      Shape::Put(a, Shape::Index(Shape::Get(j)), Shape::Int(0)) +
                                          Shape::Let(j, Shape::Add(Shape::Get(j), Shape::Get(i))));
    const std::string count =
        s.If(s.Test(Shape::At(a, Shape::Index(Shape::Get(i))), "eq", 1),
             Shape::Let(c, Shape::Add(Shape::Get(c), Shape::Int(1))) +
                 Shape::Let(j, Shape::Mul(Shape::Get(i), Shape::Get(i))) + cross);
    const std::string round =
        Shape::Let(i, Shape::Int(1)) +
        s.While(s.Test(Shape::Get(i), "le", kSieveN),
                Shape::Put(a, Shape::Index(Shape::Get(i)), Shape::Int(1)) +
                    Shape::Let(i, Shape::Add(Shape::Get(i), Shape::Int(1)))) +
        Shape::Let(i, Shape::Int(2)) +
        s.While(s.Test(Shape::Get(i), "le", kSieveN), count + Shape::Let(i, Shape::Add(Shape::Get(i), Shape::Int(1))));
    const std::string body = Shape::Let(c, Shape::Int(0)) + Shape::Let(rep, Shape::Int(0)) +
                             s.While(s.Test(Shape::Get(rep), "lt", kSieveRounds),
                                     round + Shape::Let(rep, Shape::Add(Shape::Get(rep), Shape::Int(1))));
    const std::string n = std::to_string(kSieveN);
    const std::string lua = "local a, c = {}, 0; for rep = 1, " + std::to_string(kSieveRounds) + " do for i = 1, " + n +
                            " do a[i] = 1 end; for i = 2, " + n + " do if a[i] == 1 then c = c + 1; local j = i * i; "
                            "while j <= " + n + " do a[j] = 0; j = j + i end end end end; r = c";
    return {"sieve", 5, body, lua, 3245.0 * kSieveRounds};
}

// ---- n-body ---------------------------------------------------------------------------

const int kBodySteps = Scaled(500000);

Program NBody(Shape& s)
{
    enum { out, x, y, z, vx, vy, vz, m, step, i, j, dx, dy, dz, d2, mag };
    const classic::Bodies start = classic::NBodyStart();
    const int arrays[7] = {x, y, z, vx, vy, vz, m};
    const std::string init = start.Stores([&](int k, int b, double value) {
        return Shape::Put(arrays[k], Shape::Index(Shape::Int(b)), Shape::Real(value));
    });
    const std::string luaInit = start.Lua();
    auto el = [](int array, int index) { return Shape::At(array, Shape::Index(Shape::Get(index))); };
    auto g = Shape::Get;
    // v[i] = v[i] - d * m[j] * mag, v[j] = v[j] + d * m[i] * mag
    auto kick = [&](int v, int d) {
        return Shape::Put(v, Shape::Index(g(i)), Shape::Sub(el(v, i), Shape::Mul(Shape::Mul(g(d), el(m, j)), g(mag)))) +
               Shape::Put(v, Shape::Index(g(j)), Shape::Add(el(v, j), Shape::Mul(Shape::Mul(g(d), el(m, i)), g(mag))));
    };
    const std::string pair =
        Shape::Let(dx, Shape::Sub(el(x, i), el(x, j))) + Shape::Let(dy, Shape::Sub(el(y, i), el(y, j))) +
        Shape::Let(dz, Shape::Sub(el(z, i), el(z, j))) +
        Shape::Let(d2, Shape::Add(Shape::Add(Shape::Mul(g(dx), g(dx)), Shape::Mul(g(dy), g(dy))), Shape::Mul(g(dz), g(dz)))) +
        Shape::Let(mag, Shape::Div(Shape::Real(0.01), Shape::Mul(g(d2), s.Call("sqrt", g(d2))))) + kick(vx, dx) +
        kick(vy, dy) + kick(vz, dz) + Shape::Let(j, Shape::Add(g(j), Shape::Int(1)));
    auto drift = [&](int p, int v) {
        return Shape::Put(p, Shape::Index(g(i)), Shape::Add(el(p, i), Shape::Mul(Shape::Real(0.01), el(v, i))));
    };
    const std::string advance =
        Shape::Let(i, Shape::Int(0)) +
        s.While(s.Test(g(i), "lt", 5), Shape::Let(j, Shape::Add(g(i), Shape::Int(1))) +
                                           s.While(s.Test(g(j), "lt", 5), pair) +
                                           Shape::Let(i, Shape::Add(g(i), Shape::Int(1)))) +
        Shape::Let(i, Shape::Int(0)) +
        s.While(s.Test(g(i), "lt", 5), drift(x, vx) + drift(y, vy) + drift(z, vz) + Shape::Let(i, Shape::Add(g(i), Shape::Int(1))));
    // What is reported: the sum of the five bodies' coordinates, to nine places.
    std::string sum = Shape::Int(0);
    for (int b = 0; b < 5; ++b)
        for (int p : {x, y, z}) sum = Shape::Add(sum, Shape::At(p, Shape::Index(Shape::Int(b))));
    const std::string body = init + Shape::Let(step, Shape::Int(0)) +
                             s.While(s.Test(g(step), "lt", kBodySteps),
                                     advance + Shape::Let(step, Shape::Add(g(step), Shape::Int(1)))) +
                             Shape::Let(out, s.Call("floor", Shape::Mul(sum, Shape::Real(1e9))));
    const std::string lua =
        luaInit + "local sqrt = math.sqrt; for step = 1, " + std::to_string(kBodySteps) +
        " do for i = 0, 4 do for j = i + 1, 4 do local dx = x[i] - x[j]; local dy = y[i] - y[j]; local dz = z[i] - z[j]; "
        "local d2 = dx * dx + dy * dy + dz * dz; local mag = 0.01 / (d2 * sqrt(d2)); "
        "vx[i] = vx[i] - dx * m[j] * mag; vx[j] = vx[j] + dx * m[i] * mag; "
        "vy[i] = vy[i] - dy * m[j] * mag; vy[j] = vy[j] + dy * m[i] * mag; "
        "vz[i] = vz[i] - dz * m[j] * mag; vz[j] = vz[j] + dz * m[i] * mag end end; "
        "for i = 0, 4 do x[i] = x[i] + 0.01 * vx[i]; y[i] = y[i] + 0.01 * vy[i]; z[i] = z[i] + 0.01 * vz[i] end end; "
        "local s = 0; for b = 0, 4 do s = s + x[b]; s = s + y[b]; s = s + z[b] end; r = math.floor(s * 1e9)";
    return {"nbody", 16, body, lua, 0};
}

// ---- the 2-D grid ---------------------------------------------------------------------

constexpr int kGridSize = 100;
const int kGridSweeps = Scaled(2000);

Program Grid(Shape& s)
{
    enum { out, grid, sweep, i, j };
    auto g = Shape::Get;
    auto cell = [](const std::string& row, const std::string& col) { return Shape::At(grid, Shape::Index2(row, col)); };
    auto plus1 = [&](int local) { return Shape::Add(g(local), Shape::Int(1)); };
    auto minus1 = [&](int local) { return Shape::Sub(g(local), Shape::Int(1)); };
    const int last = kGridSize - 1;
    // Every cell 0, the top row 1.
    const std::string init =
        Shape::Let(i, Shape::Int(0)) +
        s.While(s.Test(g(i), "lt", kGridSize),
                Shape::Let(j, Shape::Int(0)) +
                    s.While(s.Test(g(j), "lt", kGridSize),
                            Shape::Put(grid, Shape::Index2(g(i), g(j)), Shape::Int(0)) + Shape::Let(j, plus1(j))) +
                    Shape::Let(i, plus1(i))) +
        Shape::Let(j, Shape::Int(0)) +
        s.While(s.Test(g(j), "lt", kGridSize),
                Shape::Put(grid, Shape::Index2(Shape::Int(0), g(j)), Shape::Int(1)) + Shape::Let(j, plus1(j)));
    // g[i, j] = (g[i - 1, j] + g[i + 1, j] + g[i, j - 1] + g[i, j + 1]) * 0.25
    const std::string relax = Shape::Put(
        grid, Shape::Index2(g(i), g(j)),
        Shape::Mul(Shape::Add(Shape::Add(Shape::Add(cell(minus1(i), g(j)), cell(plus1(i), g(j))), cell(g(i), minus1(j))),
                              cell(g(i), plus1(j))),
                   Shape::Real(0.25)));
    const std::string sweeps =
        Shape::Let(sweep, Shape::Int(0)) +
        s.While(s.Test(g(sweep), "lt", kGridSweeps),
                Shape::Let(i, Shape::Int(1)) +
                    s.While(s.Test(g(i), "lt", last),
                            Shape::Let(j, Shape::Int(1)) +
                                s.While(s.Test(g(j), "lt", last), relax + Shape::Let(j, plus1(j))) +
                                Shape::Let(i, plus1(i))) +
                    Shape::Let(sweep, plus1(sweep)));
    const int mid = kGridSize / 4;
    const std::string body =
        init + sweeps +
        Shape::Let(out, s.Call("floor", Shape::Mul(cell(Shape::Int(mid), Shape::Int(mid)), Shape::Real(1e9))));
    const std::string n = std::to_string(kGridSize), l = std::to_string(last);
    const std::string lua = "local g = {}; for i = 0, " + n + " - 1 do local row = {}; for j = 0, " + n +
                            " - 1 do row[j] = 0 end; g[i] = row end; for j = 0, " + n +
                            " - 1 do g[0][j] = 1 end; for sweep = 1, " + std::to_string(kGridSweeps) +
                            " do for i = 1, " + l + " - 1 do for j = 1, " + l +
                            " - 1 do g[i][j] = (g[i - 1][j] + g[i + 1][j] + g[i][j - 1] + g[i][j + 1]) * 0.25 end "
                            "end end; r = math.floor(g[" + std::to_string(mid) + "][" + std::to_string(mid) +
                            "] * 1e9)";
    return {"grid", 5, body, lua, 0};
}

// ---- running them ---------------------------------------------------------------------

fs::path BenchDir()
{
    static const BenchFolder folder("bytecode_arrays", true, "BYTECODE_ARRAYS_KEEP");
    return folder.dir;
}

std::vector<std::string> BenchEnv()
{
    return {"ALSOFT_CONF=" + (BenchDir() / "alsoft.conf").string(), "XDG_DATA_HOME=" + (BenchDir() / "xdg").string()};
}

Program Make(int which, BytecodePackage& p, std::map<std::string, uint32_t>& functions)
{
    Shape s;
    s.functions = &functions;
    s.package = &p;
    return which == 0 ? Sieve(s) : which == 1 ? NBody(s) : Grid(s);
}

// The program as the create event of the one instance of a room: marks
// around it, its result printed, then the game ends.
std::string WritePackage(int which, const std::string& path, std::string& lua, double& expect, std::string& name)
{
    BytecodePackage p;
    std::map<std::string, uint32_t> functions;
    Shape s;
    s.functions = &functions;
    s.package = &p;
    const Program prog = Make(which, p, functions);
    lua = prog.lua;
    expect = prog.expect;
    name = prog.name;
    auto say = [&](const std::string& value) { return s.Call("show_debug_message", value) + "    popz.v\n"; };
    const std::string text = say("    push.s \"mark start\"\n    conv.s.v\n") + prog.body +
                             say("    push.s \"mark end\"\n    conv.s.v\n") +
                             say(Shape::Add("    push.s \"result \"\n    conv.s.v\n", s.Call("string", Shape::Get(0)))) +
                             "    call.i " + std::to_string(p.Add("game_end", true)) + " 0\n    popz.v\n";
    std::vector<std::string> strings;
    p.Unit("tql_Object_oProgram_Create_0", text, uint16_t(prog.locals), strings);
    BytecodePackage::OneObjectRoom game;
    game.gameName = std::string("Arrays_") + prog.name;
    game.objectName = "oProgram";
    game.width = 320;
    game.height = 240;
    game.events = {{0, 0}};
    p.WriteOneObjectGame(path, game, strings);
    return path;
}

void BM_ArrayProgram(benchmark::State& state)
{
    std::string lua, name;
    double expect = 0;
    const int which = int(state.range(0));
    const std::string game = WritePackage(which, (BenchDir() / ("arrays_" + std::to_string(which) + ".win")).string(),
                                          lua, expect, name);
    state.SetLabel(name);
    const std::string player = EnvOr("BYTECODE_ARRAYS_PLAYER", WHOLE_GAME_PLAYER);
    const std::string baseline = EnvOr("BYTECODE_ARRAYS_BASELINE", "");
    const int rounds = std::max(1, std::atoi(EnvOr("BYTECODE_ARRAYS_ROUNDS", "3").c_str()));
    ProgramRounds runs;
    for (auto _ : state) runs = RunProgramRounds(rounds, player, baseline, game, lua, BenchEnv());
    if (!ReportProgramRounds(state, runs)) return;
    if (expect != 0 && runs.ours.result != expect) state.SkipWithError("the runner's result is not the expected one");
}
BENCHMARK(BM_ArrayProgram)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
