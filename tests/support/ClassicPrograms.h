// Classic interpreter workloads as whole packages, each with a Lua twin that
// computes the same answer: recursive calls (fib), fannkuch-redux,
// spectral-norm, a Mandelbrot set, n-body, binary trees over arrays, text
// built a character at a time, life over instance-variable arrays and a
// heapsort of generated reals. The benchmark bench_bytecode_suite times them
// beside lua5.4 and luajit -joff; a test runs each at a small size and checks
// its answer.
//
// The code is what a compiler of the package format writes for plain
// scripts: locals are value slots, constants keep their type (push.i.e 2;
// add.i.v, push.d 2; mul.v.d), an integer constant stored into a local is
// pop.v.i, a constant passed, returned or stored into an element is
// converted first (conv.i.v), indices are values converted to integers
// (conv.v.i), tests are set.<top>.<beneath> then bf, and a script reads its
// arguments (argument0, argument1) into locals first. Nothing is shaped to
// meet a particular combined instruction of the interpreter.
//
// Every program leaves its answer, an integer, in local 0 of the instance's
// create event, which prints "result <answer>" between the marks "mark start"
// and "mark end", then ends the game.
#pragma once
#include "BytecodePackage.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace classic {

// An expression's code and the type it leaves on the stack: i (32-bit
// integer), d (real), s (string), b (bool) or v (value).
struct E {
    std::string code;
    char t = 'v';
};

struct Script {
    std::string name;
    std::string code;
    int locals = 0;
};

struct Program {
    std::string name;
    int locals = 0;                // of the create event
    std::string body;              // the create event's program; its answer in local 0
    std::vector<Script> scripts;   // called by name
    int instanceSlots = 0;         // instance variables of the program's object
    std::string lua;               // the twin: a chunk that leaves its answer in the global r
};

// Writes the expressions and statements of a compiler, collecting the names
// the code calls and the instance variables it uses into the package.
class Compiler {
public:
    explicit Compiler(BytecodePackage& package) : m_p(package) {}

    static std::string Slot(int local) { return "local." + std::to_string(100000 + local); }
    static E V(int local) { return {"    push.l.v " + Slot(local) + "\n", 'v'}; }
    static E I(int k)
    {
        const bool shortForm = k >= -32768 && k <= 32767;
        return {std::string(shortForm ? "    push.i.e " : "    push.i ") + std::to_string(k) + "\n", 'i'};
    }
    static E D(double d)
    {
        char text[64];
        std::snprintf(text, sizeof text, "    push.d %.17g\n", d);
        return {text, 'd'};
    }
    static E S(const std::string& text) { return {"    push.s \"" + text + "\"\n", 's'}; }
    // a op b: the operation typed by its two operands (the top's type first).
    static E Bin(const E& a, const E& b, const char* op)
    {
        const char t = a.t == 'v' || b.t == 'v' ? 'v' : a.t == 'd' || b.t == 'd' ? 'd' : a.t;
        return {a.code + b.code + "    " + op + "." + b.t + "." + a.t + "\n", t};
    }
    static E Add(const E& a, const E& b) { return Bin(a, b, "add"); }
    static E Sub(const E& a, const E& b) { return Bin(a, b, "sub"); }
    static E Mul(const E& a, const E& b) { return Bin(a, b, "mul"); }
    static E Div(const E& a, const E& b) { return Bin(a, b, "div"); }
    static E Mod(const E& a, const E& b) { return Bin(a, b, "mod"); }
    // a cmp b (lt le eq ne ge gt)
    static E Cmp(const E& a, const E& b, const char* cmp)
    {
        return {a.code + b.code + "    set." + b.t + "." + a.t + " " + cmp + "\n", 'b'};
    }
    // The expression as a value (what arguments, returns and element stores take).
    static std::string Val(const E& e)
    {
        return e.t == 'v' ? e.code : e.code + "    conv." + e.t + ".v\n";
    }
    // The expression as an array index.
    static std::string Idx(const E& e) { return e.t == 'i' ? e.code : e.code + "    conv." + e.t + ".i\n"; }
    // local = e
    static std::string Let(int local, const E& e) { return Store(e, Slot(local)); }
    static E At(int array, const E& index) { return {Idx(index) + "    push.v " + Slot(array) + "[]\n", 'v'}; }
    static std::string Put(int array, const E& index, const E& value)
    {
        return Val(value) + Idx(index) + "    pop.v.v " + Slot(array) + "[]\n";
    }
    // local += k, as a compiler writes it
    static std::string Step(int local, int k) { return Let(local, Add(V(local), I(k))); }

    // Instance variables of self, by name.
    uint32_t Member(const std::string& name)
    {
        auto it = m_members.find(name);
        if (it != m_members.end()) return it->second;
        const uint32_t id = m_p.Add(name, false, -1, int32_t(m_members.size()));
        m_members.emplace(name, id);
        return id;
    }
    int MemberCount() const { return int(m_members.size()); }
    E SelfGet(const std::string& name) { return {"    push.v self." + std::to_string(Member(name)) + "\n", 'v'}; }
    std::string SelfLet(const std::string& name, const E& e) { return Store(e, "self." + std::to_string(Member(name))); }
    E SelfAt(const std::string& name, const E& index)
    {
        return {Idx(index) + "    push.v self." + std::to_string(Member(name)) + "[]\n", 'v'};
    }
    std::string SelfPut(const std::string& name, const E& index, const E& value)
    {
        return Val(value) + Idx(index) + "    pop.v.v self." + std::to_string(Member(name)) + "[]\n";
    }
    // argumentN of the running script
    E Arg(int n)
    {
        const std::string name = "argument" + std::to_string(n);
        auto it = m_names.find(name);
        if (it == m_names.end()) it = m_names.emplace(name, m_p.Add(name, false, -6, 0)).first;
        return {"    push.b.v self." + std::to_string(it->second) + "\n", 'v'};
    }
    // A call of a builtin or a script; the last argument is pushed first.
    E Call(const std::string& name, const std::vector<E>& args)
    {
        auto it = m_names.find(name);
        if (it == m_names.end()) it = m_names.emplace(name, m_p.Add(name, true)).first;
        std::string code;
        for (size_t i = args.size(); i-- > 0;) code += Val(args[i]);
        return {code + "    call.i " + std::to_string(it->second) + " " + std::to_string(args.size()) + "\n", 'v'};
    }
    static std::string Do(const E& call) { return call.code + "    popz.v\n"; }
    static std::string Ret(const E& e) { return Val(e) + "    ret.v\n"; }
    // while (test) body; "@BREAK@" in body leaves the loop.
    std::string While(const E& test, std::string body)
    {
        const std::string top = Label(), end = Label();
        for (size_t at; (at = body.find("@BREAK@")) != std::string::npos;) body.replace(at, 7, end);
        return top + ":\n" + Test(test) + "    bf " + end + "\n" + body + "    b " + top + "\n" + end + ":\n";
    }
    static std::string Break() { return "    b @BREAK@\n"; }
    std::string If(const E& test, const std::string& body)
    {
        const std::string end = Label();
        return Test(test) + "    bf " + end + "\n" + body + end + ":\n";
    }
    std::string IfElse(const E& test, const std::string& then, const std::string& otherwise)
    {
        const std::string other = Label(), end = Label();
        return Test(test) + "    bf " + other + "\n" + then + "    b " + end + "\n" + other + ":\n" + otherwise + end +
               ":\n";
    }

private:
    static std::string Store(const E& e, const std::string& target)
    {
        if (e.t == 's' || e.t == 'b') return Val(e) + "    pop.v.v " + target + "\n";
        return e.code + "    pop.v." + e.t + " " + target + "\n";
    }
    static std::string Test(const E& e) { return e.t == 'b' ? e.code : e.code + "    conv." + e.t + ".b\n"; }
    std::string Label() { return "L" + std::to_string(m_labels++); }

    BytecodePackage& m_p;
    std::map<std::string, uint32_t> m_names, m_members;
    int m_labels = 0;
};

// ---- the programs ---------------------------------------------------------------------
// Each takes its size; the comment gives the answer at the sizes the test uses.

// fib(n), recursively: a script of one argument.
inline Program Fib(Compiler& c, int n)
{
    using C = Compiler;
    enum { x };
    const std::string fib = C::Let(x, c.Arg(0)) + c.If(C::Cmp(C::V(x), C::I(2), "lt"), C::Ret(C::V(x))) +
                            C::Ret(C::Add(c.Call("fib", {C::Sub(C::V(x), C::I(1))}),
                                          c.Call("fib", {C::Sub(C::V(x), C::I(2))})));
    Program p{"fib", 1, C::Let(0, c.Call("fib", {C::I(n)})), {{"fib", fib, 1}}, 0, ""};
    p.lua = "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end; r = fib(" +
            std::to_string(n) + ")";
    return p;
}

// fannkuch-redux(n): the checksum times 1000 plus the most flips.
inline Program Fannkuch(Compiler& c, int n)
{
    using C = Compiler;
    enum { out, perm, perm1, count, maxf, csum, pc, r, i, j, k, t, flips, perm0, go, more };
    auto v = C::V;
    auto upTo = [&](int local, const E& end, const std::string& body) {
        return C::Let(local, C::I(0)) + c.While(C::Cmp(v(local), end, "lt"), body + C::Step(local, 1));
    };
    const std::string reverse =
        C::Let(i, C::I(0)) + C::Let(j, v(k)) +
        c.While(C::Cmp(v(i), v(j), "lt"), C::Let(t, C::At(perm, v(i))) + C::Put(perm, v(i), C::At(perm, v(j))) +
                                              C::Put(perm, v(j), v(t)) + C::Step(i, 1) + C::Step(j, -1));
    const std::string next =
        C::Let(more, C::I(1)) +
        c.While(C::Cmp(v(more), C::I(1), "eq"),
                c.IfElse(C::Cmp(v(r), C::I(n), "eq"), C::Let(go, C::I(0)) + C::Let(more, C::I(0)),
                         C::Let(perm0, C::At(perm1, C::I(0))) +
                             upTo(i, v(r), C::Put(perm1, v(i), C::At(perm1, C::Add(v(i), C::I(1))))) +
                             C::Put(perm1, v(r), v(perm0)) +
                             C::Put(count, v(r), C::Sub(C::At(count, v(r)), C::I(1))) +
                             c.IfElse(C::Cmp(C::At(count, v(r)), C::I(0), "gt"), C::Let(more, C::I(0)), C::Step(r, 1))));
    const std::string body =
        C::Let(maxf, C::I(0)) + C::Let(csum, C::I(0)) + C::Let(pc, C::I(0)) +
        upTo(i, C::I(n), C::Put(perm1, v(i), v(i))) + C::Let(r, C::I(n)) + C::Let(go, C::I(1)) +
        c.While(C::Cmp(v(go), C::I(1), "eq"),
                c.While(C::Cmp(v(r), C::I(1), "ne"), C::Put(count, C::Sub(v(r), C::I(1)), v(r)) + C::Step(r, -1)) +
                    upTo(i, C::I(n), C::Put(perm, v(i), C::At(perm1, v(i)))) + C::Let(flips, C::I(0)) +
                    C::Let(k, C::At(perm, C::I(0))) +
                    c.While(C::Cmp(v(k), C::I(0), "ne"), reverse + C::Step(flips, 1) + C::Let(k, C::At(perm, C::I(0)))) +
                    c.If(C::Cmp(v(flips), v(maxf), "gt"), C::Let(maxf, v(flips))) +
                    c.IfElse(C::Cmp(C::Mod(v(pc), C::I(2)), C::I(0), "eq"), C::Let(csum, C::Add(v(csum), v(flips))),
                             C::Let(csum, C::Sub(v(csum), v(flips)))) +
                    next + C::Step(pc, 1)) +
        C::Let(out, C::Add(C::Mul(v(csum), C::I(1000)), v(maxf)));
    Program p{"fannkuch", 16, body, {}, 0, ""};
    p.lua = "local n = " + std::to_string(n) +
            "; local perm, perm1, count = {}, {}, {}; local maxf, csum, pc = 0, 0, 0; "
            "for i = 0, n - 1 do perm1[i] = i end; local rr = n; "
            "while true do while rr ~= 1 do count[rr - 1] = rr; rr = rr - 1 end; "
            "for i = 0, n - 1 do perm[i] = perm1[i] end; local flips = 0; local k = perm[0]; "
            "while k ~= 0 do local i, j = 0, k; while i < j do local t = perm[i]; perm[i] = perm[j]; perm[j] = t; "
            "i = i + 1; j = j - 1 end; flips = flips + 1; k = perm[0] end; "
            "if flips > maxf then maxf = flips end; "
            "if pc % 2 == 0 then csum = csum + flips else csum = csum - flips end; local done = false; "
            "while true do if rr == n then done = true; break end; local perm0 = perm1[0]; "
            "for i = 0, rr - 1 do perm1[i] = perm1[i + 1] end; perm1[rr] = perm0; count[rr] = count[rr] - 1; "
            "if count[rr] > 0 then break end; rr = rr + 1 end; if done then break end; pc = pc + 1 end; "
            "r = csum * 1000 + maxf";
    return p;
}

// spectral-norm(n): sqrt(uBv / vBv) after ten rounds, times 1e9, floored.
// A(i, j) is a script of two arguments, called 40 n^2 times.
inline Program SpectralNorm(Compiler& c, int n)
{
    using C = Compiler;
    auto v = C::V;
    enum { ai, aj, aij };
    const std::string a =
        C::Let(ai, c.Arg(0)) + C::Let(aj, c.Arg(1)) + C::Let(aij, C::Add(v(ai), v(aj))) +
        C::Ret(C::Div(C::D(1.0), C::Add(C::Add(C::Div(C::Mul(v(aij), C::Add(v(aij), C::I(1))), C::I(2)), v(ai)), C::I(1))));
    enum { out, u, vv, t, rep, i, j, s, vbv, vnorm };
    // y[i] = sum over j of A(i, j) x[j] (or A(j, i), transposed)
    auto mult = [&](int x, int y, bool transposed) {
        const E call = transposed ? c.Call("A", {v(j), v(i)}) : c.Call("A", {v(i), v(j)});
        return C::Let(i, C::I(0)) +
               c.While(C::Cmp(v(i), C::I(n), "lt"),
                       C::Let(s, C::I(0)) + C::Let(j, C::I(0)) +
                           c.While(C::Cmp(v(j), C::I(n), "lt"),
                                   C::Let(s, C::Add(v(s), C::Mul(call, C::At(x, v(j))))) + C::Step(j, 1)) +
                           C::Put(y, v(i), v(s)) + C::Step(i, 1));
    };
    const std::string body =
        C::Let(i, C::I(0)) + c.While(C::Cmp(v(i), C::I(n), "lt"), C::Put(u, v(i), C::I(1)) + C::Step(i, 1)) +
        C::Let(rep, C::I(0)) +
        c.While(C::Cmp(v(rep), C::I(10), "lt"),
                mult(u, t, false) + mult(t, vv, true) + mult(vv, t, false) + mult(t, u, true) + C::Step(rep, 1)) +
        C::Let(vbv, C::I(0)) + C::Let(vnorm, C::I(0)) + C::Let(i, C::I(0)) +
        c.While(C::Cmp(v(i), C::I(n), "lt"),
                C::Let(vbv, C::Add(v(vbv), C::Mul(C::At(u, v(i)), C::At(vv, v(i))))) +
                    C::Let(vnorm, C::Add(v(vnorm), C::Mul(C::At(vv, v(i)), C::At(vv, v(i))))) + C::Step(i, 1)) +
        C::Let(out, c.Call("floor", {C::Mul(c.Call("sqrt", {C::Div(v(vbv), v(vnorm))}), C::D(1e9))}));
    Program p{"spectralnorm", 10, body, {{"A", a, 3}}, 0, ""};
    p.lua = "local function A(i, j) local ij = i + j; return 1.0 / (ij * (ij + 1) / 2 + i + 1) end; "
            "local function Av(x, y, N) for i = 0, N - 1 do local a = 0; for j = 0, N - 1 do a = a + A(i, j) * x[j] "
            "end; y[i] = a end end; "
            "local function Atv(x, y, N) for i = 0, N - 1 do local a = 0; for j = 0, N - 1 do a = a + A(j, i) * x[j] "
            "end; y[i] = a end end; local n = " + std::to_string(n) +
            "; local u, v, t = {}, {}, {}; for i = 0, n - 1 do u[i] = 1 end; "
            "for rep = 1, 10 do Av(u, t, n); Atv(t, v, n); Av(v, t, n); Atv(t, u, n) end; local vBv, vv = 0, 0; "
            "for i = 0, n - 1 do vBv = vBv + u[i] * v[i]; vv = vv + v[i] * v[i] end; "
            "r = math.floor(math.sqrt(vBv / vv) * 1e9)";
    return p;
}

// The Mandelbrot set over an n x n grid, at most 50 iterations a point: the
// iterations of all points added up.
inline Program Mandelbrot(Compiler& c, int n)
{
    using C = Compiler;
    auto v = C::V;
    enum { out, y, x, ci, cr, zr, zi, tr, ti, i };
    const std::string point =
        C::Let(cr, C::Sub(C::Div(C::Mul(C::D(2.0), v(x)), C::I(n)), C::D(1.5))) + C::Let(zr, C::D(0.0)) +
        C::Let(zi, C::D(0.0)) + C::Let(i, C::I(0)) +
        c.While(C::Cmp(v(i), C::I(50), "lt"),
                C::Let(tr, C::Add(C::Sub(C::Mul(v(zr), v(zr)), C::Mul(v(zi), v(zi))), v(cr))) +
                    C::Let(ti, C::Add(C::Mul(C::Mul(C::D(2.0), v(zr)), v(zi)), v(ci))) + C::Let(zr, v(tr)) +
                    C::Let(zi, v(ti)) +
                    c.If(C::Cmp(C::Add(C::Mul(v(zr), v(zr)), C::Mul(v(zi), v(zi))), C::D(4.0), "gt"), C::Break()) +
                    C::Step(i, 1)) +
        C::Let(out, C::Add(v(out), v(i)));
    const std::string body =
        C::Let(out, C::I(0)) + C::Let(y, C::I(0)) +
        c.While(C::Cmp(v(y), C::I(n), "lt"),
                C::Let(ci, C::Sub(C::Div(C::Mul(C::D(2.0), v(y)), C::I(n)), C::D(1.0))) + C::Let(x, C::I(0)) +
                    c.While(C::Cmp(v(x), C::I(n), "lt"), point + C::Step(x, 1)) + C::Step(y, 1));
    Program p{"mandelbrot", 10, body, {}, 0, ""};
    p.lua = "local n = " + std::to_string(n) +
            "; local count = 0; for y = 0, n - 1 do local ci = 2.0 * y / n - 1.0; for x = 0, n - 1 do "
            "local cr = 2.0 * x / n - 1.5; local zr, zi, i = 0.0, 0.0, 0; while i < 50 do "
            "local tr = zr * zr - zi * zi + cr; local ti = 2.0 * zr * zi + ci; zr = tr; zi = ti; "
            "if zr * zr + zi * zi > 4.0 then break end; i = i + 1 end; count = count + i end end; r = count";
    return p;
}

// The sun, Jupiter, Saturn, Uranus and Neptune at the start of the n-body
// programs: position, velocity and mass of each.
struct Bodies {
    double at[5][7];  // per body: x, y, z, vx, vy, vz, m
    // The code that stores each: put(k, b, value) for quantity k of body b.
    template <class Put>
    std::string Stores(Put put) const
    {
        std::string code;
        for (int b = 0; b < 5; ++b)
            for (int k = 0; k < 7; ++k) code += put(k, b, at[b][k]);
        return code;
    }
    // The Lua twins' start: seven tables x, y, z, vx, vy, vz, m filled.
    std::string Lua() const
    {
        static const char* const names[7] = {"x", "y", "z", "vx", "vy", "vz", "m"};
        return "local x, y, z, vx, vy, vz, m = {}, {}, {}, {}, {}, {}, {}; " +
               Stores([](int k, int b, double value) {
                   char text[96];
                   std::snprintf(text, sizeof text, "%s[%d] = %.17g; ", names[k], b, value);
                   return std::string(text);
               });
    }
};
inline Bodies NBodyStart()
{
    const double pi = 3.141592653589793, solarMass = 4 * pi * pi, year = 365.24;
    return {{
        {0, 0, 0, 0, 0, 0, solarMass},
        {4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01, 1.66007664274403694e-03 * year,
         7.69901118419740425e-03 * year, -6.90460016972063023e-05 * year, 9.54791938424326609e-04 * solarMass},
        {8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01, -2.76742510726862411e-03 * year,
         4.99852801234917238e-03 * year, 2.30417297573763929e-05 * year, 2.85885980666130812e-04 * solarMass},
        {1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01, 2.96460137564761618e-03 * year,
         2.37847173959480950e-03 * year, -2.96589568540237556e-05 * year, 4.36624404335156298e-05 * solarMass},
        {1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01, 2.68067772490389322e-03 * year,
         1.62824170038242295e-03 * year, -9.51592254519715870e-05 * year, 5.15138902046611451e-05 * solarMass},
    }};
}

// n-body: the sun and four planets in local arrays, steps of 0.01; the sum
// of the coordinates at the end times 1e9, floored.
inline Program NBody(Compiler& c, int steps)
{
    using C = Compiler;
    auto v = C::V;
    enum { out, x, y, z, vx, vy, vz, m, step, i, j, dx, dy, dz, d2, mag };
    const Bodies start = NBodyStart();
    const int arrays[7] = {x, y, z, vx, vy, vz, m};
    const std::string init =
        start.Stores([&](int k, int b, double value) { return C::Put(arrays[k], C::I(b), C::D(value)); });
    const std::string luaInit = start.Lua();
    auto el = [](int array, int index) { return C::At(array, C::V(index)); };
    // w[i] = w[i] - d * m[j] * mag; w[j] = w[j] + d * m[i] * mag
    auto kick = [&](int w, int d) {
        return C::Put(w, v(i), C::Sub(el(w, i), C::Mul(C::Mul(v(d), el(m, j)), v(mag)))) +
               C::Put(w, v(j), C::Add(el(w, j), C::Mul(C::Mul(v(d), el(m, i)), v(mag))));
    };
    const std::string pair =
        C::Let(dx, C::Sub(el(x, i), el(x, j))) + C::Let(dy, C::Sub(el(y, i), el(y, j))) +
        C::Let(dz, C::Sub(el(z, i), el(z, j))) +
        C::Let(d2, C::Add(C::Add(C::Mul(v(dx), v(dx)), C::Mul(v(dy), v(dy))), C::Mul(v(dz), v(dz)))) +
        C::Let(mag, C::Div(C::D(0.01), C::Mul(v(d2), c.Call("sqrt", {v(d2)})))) + kick(vx, dx) + kick(vy, dy) +
        kick(vz, dz) + C::Step(j, 1);
    auto drift = [&](int p, int w) { return C::Put(p, v(i), C::Add(el(p, i), C::Mul(C::D(0.01), el(w, i)))); };
    const std::string advance =
        C::Let(i, C::I(0)) +
        c.While(C::Cmp(v(i), C::I(5), "lt"), C::Let(j, C::Add(v(i), C::I(1))) +
                                                 c.While(C::Cmp(v(j), C::I(5), "lt"), pair) + C::Step(i, 1)) +
        C::Let(i, C::I(0)) +
        c.While(C::Cmp(v(i), C::I(5), "lt"), drift(x, vx) + drift(y, vy) + drift(z, vz) + C::Step(i, 1));
    E sum = C::I(0);
    for (int b = 0; b < 5; ++b)
        for (int p : {x, y, z}) sum = C::Add(sum, C::At(p, C::I(b)));
    const std::string body = init + C::Let(step, C::I(0)) +
                             c.While(C::Cmp(v(step), C::I(steps), "lt"), advance + C::Step(step, 1)) +
                             C::Let(out, c.Call("floor", {C::Mul(sum, C::D(1e9))}));
    Program p{"nbody", 16, body, {}, 0, ""};
    p.lua = luaInit + "local sqrt = math.sqrt; for step = 1, " + std::to_string(steps) +
            " do for i = 0, 4 do for j = i + 1, 4 do local dx = x[i] - x[j]; local dy = y[i] - y[j]; "
            "local dz = z[i] - z[j]; local d2 = dx * dx + dy * dy + dz * dz; local mag = 0.01 / (d2 * sqrt(d2)); "
            "vx[i] = vx[i] - dx * m[j] * mag; vx[j] = vx[j] + dx * m[i] * mag; "
            "vy[i] = vy[i] - dy * m[j] * mag; vy[j] = vy[j] + dy * m[i] * mag; "
            "vz[i] = vz[i] - dz * m[j] * mag; vz[j] = vz[j] + dz * m[i] * mag end end; "
            "for i = 0, 4 do x[i] = x[i] + 0.01 * vx[i]; y[i] = y[i] + 0.01 * vy[i]; z[i] = z[i] + 0.01 * vz[i] end "
            "end; local s = 0; for b = 0, 4 do s = s + x[b]; s = s + y[b]; s = s + z[b] end; "
            "r = math.floor(s * 1e9)";
    return p;
}

// Binary trees in a pool of instance-variable arrays (left and right child
// of each node): for each depth from 4 to maxDepth in steps of 2,
// 2^(maxDepth - depth + 4) trees made by the script make and walked by the
// script check; the nodes walked added up.
inline Program BinaryTrees(Compiler& c, int maxDepth)
{
    using C = Compiler;
    auto v = C::V;
    enum { d, n };
    const E less = C::Sub(v(d), C::I(1));
    const std::string make =
        C::Let(d, c.Arg(0)) + C::Let(n, c.SelfGet("next")) + c.SelfLet("next", C::Add(v(n), C::I(1))) +
        c.IfElse(C::Cmp(v(d), C::I(0), "gt"),
                 c.SelfPut("left", v(n), c.Call("make", {less})) + c.SelfPut("right", v(n), c.Call("make", {less})),
                 c.SelfPut("left", v(n), C::I(-1))) +
        C::Ret(v(n));
    enum { node, l };
    const std::string check = C::Let(node, c.Arg(0)) + C::Let(l, c.SelfAt("left", v(node))) +
                              c.If(C::Cmp(v(l), C::I(0), "lt"), C::Ret(C::I(1))) +
                              C::Ret(C::Add(C::Add(C::I(1), c.Call("check", {v(l)})),
                                            c.Call("check", {c.SelfAt("right", v(node))})));
    enum { out, k };
    std::string body = C::Let(out, C::I(0));
    for (int depth = 4; depth <= maxDepth; depth += 2)
        body += C::Let(k, C::I(0)) +
                c.While(C::Cmp(v(k), C::I(1 << (maxDepth - depth + 4)), "lt"),
                        c.SelfLet("next", C::I(0)) +
                            C::Let(out, C::Add(v(out), c.Call("check", {c.Call("make", {C::I(depth)})}))) +
                            C::Step(k, 1));
    Program p{"binarytrees", 2, body, {{"make", make, 2}, {"check", check, 2}}, c.MemberCount(), ""};
    p.lua = "local left, right, nxt = {}, {}, 0; "
            "local function make(d) local n = nxt; nxt = n + 1; if d > 0 then left[n] = make(d - 1); "
            "right[n] = make(d - 1) else left[n] = -1 end; return n end; "
            "local function check(n) local l = left[n]; if l < 0 then return 1 end; "
            "return 1 + check(l) + check(right[n]) end; local total = 0; "
            "for depth = 4, " + std::to_string(maxDepth) + ", 2 do for k = 1, 2 ^ (" + std::to_string(maxDepth) +
            " - depth + 4) do nxt = 0; total = total + check(make(depth)) end end; r = total";
    return p;
}

// Text built a character at a time: rounds texts of 300 characters, each
// compared with the first round's and measured, one of its characters read.
inline Program Text(Compiler& c, int rounds)
{
    using C = Compiler;
    auto v = C::V;
    enum { out, rep, i, s, t, same };
    const int len = 300;
    auto build = [&](int text, const E& shift) {
        return C::Let(text, C::S("")) + C::Let(i, C::I(0)) +
               c.While(C::Cmp(v(i), C::I(len), "lt"),
                       C::Let(text, C::Add(v(text), c.Call("chr", {C::Add(C::I(97), C::Mod(shift, C::I(26)))}))) +
                           C::Step(i, 1));
    };
    const std::string body =
        C::Let(out, C::I(0)) + C::Let(same, C::I(0)) + build(t, v(i)) + C::Let(rep, C::I(0)) +
        c.While(C::Cmp(v(rep), C::I(rounds), "lt"),
                build(s, C::Add(v(i), v(rep))) + c.If(C::Cmp(v(s), v(t), "eq"), C::Step(same, 1)) +
                    C::Let(out, C::Add(C::Add(v(out), c.Call("string_length", {v(s)})),
                                       c.Call("ord", {c.Call("string_char_at",
                                                             {v(s), C::Add(C::I(1), C::Mod(v(rep), C::I(len)))})}))) +
                    C::Step(rep, 1)) +
        C::Let(out, C::Add(C::Mul(v(out), C::I(1000)), v(same)));
    Program p{"text", 6, body, {}, 0, ""};
    p.lua = "local L = 300; local t = ''; for i = 0, L - 1 do t = t .. string.char(97 + i % 26) end; "
            "local total, same = 0, 0; for rep = 0, " + std::to_string(rounds - 1) +
            " do local s = ''; for i = 0, L - 1 do s = s .. string.char(97 + (i + rep) % 26) end; "
            "if s == t then same = same + 1 end; total = total + #s + string.byte(s, 1 + rep % L) end; "
            "r = total * 1000 + same";
    return p;
}

// Life on a w x w grid with a dead border, in two instance-variable arrays
// read at computed indices: the live cells after the generations.
inline Program Life(Compiler& c, int w, int generations)
{
    using C = Compiler;
    auto v = C::V;
    enum { out, x, y, k, n, g, cell };
    const int s = w + 2, all = s * s;
    auto cur = [&](const E& index) { return c.SelfAt("cur", index); };
    auto near = [&](int offset) {
        return cur(offset < 0 ? C::Sub(v(k), C::I(-offset)) : C::Add(v(k), C::I(offset)));
    };
    auto grid = [&](const std::string& body) {
        return C::Let(y, C::I(1)) +
               c.While(C::Cmp(v(y), C::I(w), "le"),
                       C::Let(x, C::I(1)) + c.While(C::Cmp(v(x), C::I(w), "le"), body + C::Step(x, 1)) + C::Step(y, 1));
    };
    auto everyCell = [&](const std::string& body) {
        return C::Let(k, C::I(0)) + c.While(C::Cmp(v(k), C::I(all), "lt"), body + C::Step(k, 1));
    };
    const std::string here = C::Let(k, C::Add(C::Mul(v(y), C::I(s)), v(x)));
    E sum = near(-s - 1);
    for (int offset : {-s, -s + 1, -1, 1, s - 1, s, s + 1}) sum = C::Add(sum, near(offset));
    const std::string step =
        here + C::Let(n, sum) + C::Let(cell, C::I(0)) + c.If(C::Cmp(v(n), C::I(3), "eq"), C::Let(cell, C::I(1))) +
        c.If(C::Cmp(v(n), C::I(2), "eq"), c.If(C::Cmp(cur(v(k)), C::I(1), "eq"), C::Let(cell, C::I(1)))) +
        c.SelfPut("nxt", v(k), v(cell));
    const std::string body =
        everyCell(c.SelfPut("cur", v(k), C::I(0)) + c.SelfPut("nxt", v(k), C::I(0))) +
        grid(c.If(C::Cmp(C::Mod(C::Add(C::Mul(v(x), v(x)), C::Mul(v(y), C::I(3))), C::I(7)), C::I(2), "lt"),
                  here + c.SelfPut("cur", v(k), C::I(1)))) +
        C::Let(g, C::I(0)) +
        c.While(C::Cmp(v(g), C::I(generations), "lt"),
                grid(step) + everyCell(c.SelfPut("cur", v(k), c.SelfAt("nxt", v(k)))) + C::Step(g, 1)) +
        C::Let(out, C::I(0)) + everyCell(C::Let(out, C::Add(v(out), cur(v(k)))));
    Program p{"life", 7, body, {}, c.MemberCount(), ""};
    p.lua = "local W, S = " + std::to_string(w) + ", " + std::to_string(s) +
            "; local cur, nxt = {}, {}; for k = 0, S * S - 1 do cur[k] = 0; nxt[k] = 0 end; "
            "for y = 1, W do for x = 1, W do if (x * x + y * 3) % 7 < 2 then cur[y * S + x] = 1 end end end; "
            "for g = 1, " + std::to_string(generations) +
            " do for y = 1, W do for x = 1, W do local k = y * S + x; "
            "local n = cur[k - S - 1] + cur[k - S] + cur[k - S + 1] + cur[k - 1] + cur[k + 1] + cur[k + S - 1] + "
            "cur[k + S] + cur[k + S + 1]; local v = 0; if n == 3 then v = 1 end; "
            "if n == 2 then if cur[k] == 1 then v = 1 end end; nxt[k] = v end end; "
            "for k = 0, S * S - 1 do cur[k] = nxt[k] end end; local alive = 0; "
            "for k = 0, S * S - 1 do alive = alive + cur[k] end; r = alive";
    return p;
}

// Heapsort of n reals from a linear congruential generator, in a local
// array (1 to n): the middle and the last element times 1e9, floored, added.
inline Program Heapsort(Compiler& c, int n)
{
    using C = Compiler;
    auto v = C::V;
    enum { out, a, last, i, l, ir, rra, j, go };
    const std::string fill =
        C::Let(last, C::I(42)) + C::Let(i, C::I(1)) +
        c.While(C::Cmp(v(i), C::I(n), "le"),
                C::Let(last, C::Mod(C::Add(C::Mul(v(last), C::I(3877)), C::I(29573)), C::I(139968))) +
                    C::Put(a, v(i), C::Div(v(last), C::I(139968))) + C::Step(i, 1));
    const std::string sift =
        C::Let(i, v(l)) + C::Let(j, C::Mul(v(l), C::I(2))) +
        c.While(C::Cmp(v(j), v(ir), "le"),
                c.If(C::Cmp(v(j), v(ir), "lt"),
                     c.If(C::Cmp(C::At(a, v(j)), C::At(a, C::Add(v(j), C::I(1))), "lt"), C::Step(j, 1))) +
                    c.IfElse(C::Cmp(v(rra), C::At(a, v(j)), "lt"),
                             C::Put(a, v(i), C::At(a, v(j))) + C::Let(i, v(j)) + C::Let(j, C::Add(v(j), v(i))),
                             C::Let(j, C::Add(v(ir), C::I(1))))) +
        C::Put(a, v(i), v(rra));
    const std::string body =
        fill + C::Let(l, C::I(n / 2 + 1)) + C::Let(ir, C::I(n)) + C::Let(go, C::I(1)) +
        c.While(C::Cmp(v(go), C::I(1), "eq"),
                c.IfElse(C::Cmp(v(l), C::I(1), "gt"), C::Step(l, -1) + C::Let(rra, C::At(a, v(l))),
                         C::Let(rra, C::At(a, v(ir))) + C::Put(a, v(ir), C::At(a, C::I(1))) + C::Step(ir, -1) +
                             c.If(C::Cmp(v(ir), C::I(1), "eq"), C::Put(a, C::I(1), v(rra)) + C::Let(go, C::I(0)))) +
                    c.If(C::Cmp(v(go), C::I(1), "eq"), sift)) +
        C::Let(out, C::Add(c.Call("floor", {C::Mul(C::At(a, C::I(n / 2)), C::D(1e9))}),
                           c.Call("floor", {C::Mul(C::At(a, C::I(n)), C::D(1e9))})));
    Program p{"heapsort", 9, body, {}, 0, ""};
    const std::string ns = std::to_string(n);
    p.lua = "local N = " + ns +
            "; local a = {}; local last = 42; for i = 1, N do last = (last * 3877 + 29573) % 139968; "
            "a[i] = last / 139968 end; local l, ir = " + std::to_string(n / 2 + 1) + ", N; while true do local rra; "
            "if l > 1 then l = l - 1; rra = a[l] else rra = a[ir]; a[ir] = a[1]; ir = ir - 1; "
            "if ir == 1 then a[1] = rra; break end end; local i, j = l, l * 2; while j <= ir do "
            "if j < ir and a[j] < a[j + 1] then j = j + 1 end; "
            "if rra < a[j] then a[i] = a[j]; i = j; j = j + i else j = ir + 1 end end; a[i] = rra end; "
            "r = math.floor(a[" + std::to_string(n / 2) + "] * 1e9) + math.floor(a[N] * 1e9)";
    return p;
}

// ---- programs added after the interpreter's tuning, to judge it on code it
// was not shaped for -----------------------------------------------------------

// A sieve of Eratosthenes over an array grown an element at a time: the
// primes up to n.
inline Program Sieve(Compiler& c, int n)
{
    using C = Compiler;
    auto v = C::V;
    enum { out, flags, i, j };
    const std::string body =
        C::Let(i, C::I(0)) + c.While(C::Cmp(v(i), C::I(n), "le"), C::Put(flags, v(i), C::I(1)) + C::Step(i, 1)) +
        C::Let(i, C::I(2)) +
        c.While(C::Cmp(C::Mul(v(i), v(i)), C::I(n), "le"),
                c.If(C::Cmp(C::At(flags, v(i)), C::I(1), "eq"),
                     C::Let(j, C::Mul(v(i), v(i))) +
                         c.While(C::Cmp(v(j), C::I(n), "le"),
                                 C::Put(flags, v(j), C::I(0)) + C::Let(j, C::Add(v(j), v(i))))) +
                    C::Step(i, 1)) +
        C::Let(out, C::I(0)) + C::Let(i, C::I(2)) +
        c.While(C::Cmp(v(i), C::I(n), "le"), C::Let(out, C::Add(v(out), C::At(flags, v(i)))) + C::Step(i, 1));
    Program p{"sieve", 4, body, {}, 0, ""};
    p.lua = "local n = " + std::to_string(n) +
            "; local flags = {}; local i = 0; while i <= n do flags[i] = 1; i = i + 1 end; i = 2; "
            "while i * i <= n do if flags[i] == 1 then local j = i * i; while j <= n do flags[j] = 0; j = j + i end "
            "end; i = i + 1 end; local count = 0; i = 2; while i <= n do count = count + flags[i]; i = i + 1 end; "
            "r = count";
    return p;
}

// Two n x n matrices of small whole numbers multiplied, each in one local
// array by rows (a[i * n + k]): the sum of the product's elements.
inline Program MatrixMultiply(Compiler& c, int n)
{
    using C = Compiler;
    auto v = C::V;
    enum { out, a, b, m, i, j, k, s };
    auto at = [&](int row, int column) { return C::Add(C::Mul(v(row), C::I(n)), v(column)); };
    const std::string fill =
        C::Let(i, C::I(0)) +
        c.While(C::Cmp(v(i), C::I(n), "lt"),
                C::Let(j, C::I(0)) +
                    c.While(C::Cmp(v(j), C::I(n), "lt"),
                            C::Put(a, at(i, j), C::Mod(C::Add(v(i), v(j)), C::I(7))) +
                                C::Put(b, at(i, j), C::Mod(C::Mul(v(i), v(j)), C::I(5))) + C::Step(j, 1)) +
                    C::Step(i, 1));
    const std::string multiply =
        C::Let(i, C::I(0)) +
        c.While(C::Cmp(v(i), C::I(n), "lt"),
                C::Let(j, C::I(0)) +
                    c.While(C::Cmp(v(j), C::I(n), "lt"),
                            C::Let(s, C::I(0)) + C::Let(k, C::I(0)) +
                                c.While(C::Cmp(v(k), C::I(n), "lt"),
                                        C::Let(s, C::Add(v(s), C::Mul(C::At(a, at(i, k)), C::At(b, at(k, j))))) +
                                            C::Step(k, 1)) +
                                C::Put(m, at(i, j), v(s)) + C::Step(j, 1)) +
                    C::Step(i, 1));
    const std::string body = fill + multiply + C::Let(out, C::I(0)) + C::Let(i, C::I(0)) +
                             c.While(C::Cmp(v(i), C::I(n * n), "lt"),
                                     C::Let(out, C::Add(v(out), C::At(m, v(i)))) + C::Step(i, 1));
    Program p{"matmul", 8, body, {}, 0, ""};
    p.lua = "local n = " + std::to_string(n) +
            "; local a, b, m = {}, {}, {}; for i = 0, n - 1 do for j = 0, n - 1 do a[i * n + j] = (i + j) % 7; "
            "b[i * n + j] = (i * j) % 5 end end; for i = 0, n - 1 do for j = 0, n - 1 do local s = 0; "
            "for k = 0, n - 1 do s = s + a[i * n + k] * b[k * n + j] end; m[i * n + j] = s end end; local t = 0; "
            "for i = 0, n * n - 1 do t = t + m[i] end; r = t";
    return p;
}

// A breadth-first search over a w x w grid with walls, kept in two
// instance-variable arrays (walls and distances) with a dead border, through
// a queue in a local array that grows at its tail; rounds times. The
// distances of the cells reached added up, plus their count.
inline Program GridSearch(Compiler& c, int w, int rounds)
{
    using C = Compiler;
    auto v = C::V;
    enum { out, q, head, tail, x, y, k, nk, d, rep, reached };
    const int s = w + 2, all = s * s, start = s + 1;
    auto wall = [&](const E& index) { return c.SelfAt("wall", index); };
    auto dist = [&](const E& index) { return c.SelfAt("dist", index); };
    const std::string walls =
        C::Let(y, C::I(0)) +
        c.While(C::Cmp(v(y), C::I(s), "lt"),
                C::Let(x, C::I(0)) +
                    c.While(C::Cmp(v(x), C::I(s), "lt"),
                            C::Let(k, C::Add(C::Mul(v(y), C::I(s)), v(x))) + c.SelfPut("wall", v(k), C::I(0)) +
                                c.If(C::Cmp(v(x), C::I(0), "eq"), c.SelfPut("wall", v(k), C::I(1))) +
                                c.If(C::Cmp(v(y), C::I(0), "eq"), c.SelfPut("wall", v(k), C::I(1))) +
                                c.If(C::Cmp(v(x), C::I(s - 1), "eq"), c.SelfPut("wall", v(k), C::I(1))) +
                                c.If(C::Cmp(v(y), C::I(s - 1), "eq"), c.SelfPut("wall", v(k), C::I(1))) +
                                c.If(C::Cmp(C::Mod(C::Add(C::Mul(v(x), C::I(7)), C::Mul(v(y), C::I(13))), C::I(11)),
                                            C::I(0), "eq"),
                                     c.SelfPut("wall", v(k), C::I(1))) +
                                C::Step(x, 1)) +
                    C::Step(y, 1));
    auto neighbour = [&](int offset) {
        return C::Let(nk, C::Add(v(k), C::I(offset))) +
               c.If(C::Cmp(wall(v(nk)), C::I(0), "eq"),
                    c.If(C::Cmp(dist(v(nk)), C::I(0), "lt"),
                         c.SelfPut("dist", v(nk), v(d)) + C::Put(q, v(tail), v(nk)) + C::Step(tail, 1)));
    };
    const std::string search =
        C::Let(k, C::I(0)) + c.While(C::Cmp(v(k), C::I(all), "lt"), c.SelfPut("dist", v(k), C::I(-1)) + C::Step(k, 1)) +
        c.SelfPut("dist", C::I(start), C::I(0)) + C::Put(q, C::I(0), C::I(start)) + C::Let(head, C::I(0)) +
        C::Let(tail, C::I(1)) +
        c.While(C::Cmp(v(head), v(tail), "lt"),
                C::Let(k, C::At(q, v(head))) + C::Step(head, 1) + C::Let(d, C::Add(dist(v(k)), C::I(1))) +
                    neighbour(1) + neighbour(-1) + neighbour(s) + neighbour(-s)) +
        C::Let(k, C::I(0)) +
        c.While(C::Cmp(v(k), C::I(all), "lt"),
                c.If(C::Cmp(dist(v(k)), C::I(0), "ge"),
                     C::Let(out, C::Add(v(out), dist(v(k)))) + C::Step(reached, 1)) +
                    C::Step(k, 1));
    const std::string body = C::Let(out, C::I(0)) + C::Let(reached, C::I(0)) + walls + C::Let(rep, C::I(0)) +
                             c.While(C::Cmp(v(rep), C::I(rounds), "lt"), search + C::Step(rep, 1)) +
                             C::Let(out, C::Add(v(out), v(reached)));
    Program p{"gridsearch", 11, body, {}, c.MemberCount(), ""};
    std::string luaNeighbours;
    for (const char* offset : {"1", "-1", "S", "-S"})
        luaNeighbours += std::string("local nk = k + ") + offset +
                         "; if wall[nk] == 0 and dist[nk] < 0 then dist[nk] = d; q[tail] = nk; tail = tail + 1 end; ";
    p.lua = "local S, rounds = " + std::to_string(s) + ", " + std::to_string(rounds) +
            "; local wall, dist, q = {}, {}, {}; for y = 0, S - 1 do for x = 0, S - 1 do local k = y * S + x; "
            "wall[k] = 0; if x == 0 or y == 0 or x == S - 1 or y == S - 1 or (x * 7 + y * 13) % 11 == 0 then "
            "wall[k] = 1 end end end; local total, reached = 0, 0; for rep = 1, rounds do "
            "for k = 0, S * S - 1 do dist[k] = -1 end; dist[S + 1] = 0; q[0] = S + 1; local head, tail = 0, 1; "
            "while head < tail do local k = q[head]; head = head + 1; local d = dist[k] + 1; " +
            luaNeighbours + "end; "
            "for k = 0, S * S - 1 do if dist[k] >= 0 then total = total + dist[k]; reached = reached + 1 end end "
            "end; r = total + reached";
    return p;
}

// The suite's programs, in order, at a size: Small (the test's), Profile
// (about a tenth of the work, for instruction counts) or Full (the
// benchmark's).
enum Size { Small, Profile, Full };
constexpr int kProgramCount = 12;  // the last three: the ones added after the tuning
inline Program Make(int which, Compiler& c, Size size)
{
    auto pick = [size](int small, int profile, int full) { return size == Small ? small : size == Profile ? profile : full; };
    switch (which) {
    case 0: return Fib(c, pick(12, 27, 32));
    case 1: return Fannkuch(c, pick(5, 8, 9));
    case 2: return SpectralNorm(c, pick(10, 110, 350));
    case 3: return Mandelbrot(c, pick(20, 130, 400));
    case 4: return NBody(c, pick(100, 25000, 250000));
    case 5: return BinaryTrees(c, pick(6, 12, 14));
    case 6: return Text(c, pick(30, 1000, 10000));
    case 7: return Life(c, pick(10, 64, 64), pick(5, 30, 300));
    case 8: return Heapsort(c, pick(500, 20000, 200000));
    case 9: return Sieve(c, pick(1000, 200000, 2000000));
    case 10: return MatrixMultiply(c, pick(8, 50, 110));
    default: return GridSearch(c, pick(12, 100, 300), pick(1, 3, 6));
    }
}

// Writes program which as a package at path: the create event of the one
// instance of a room runs it between the marks, prints its answer and ends
// the game. Returns the program (its name and Lua twin).
inline Program WritePackage(int which, Size size, const std::string& path)
{
    BytecodePackage p;
    Compiler c(p);
    Program prog = Make(which, c, size);
    using C = Compiler;
    auto say = [&](const E& value) { return C::Do(c.Call("show_debug_message", {value})); };
    const std::string text = say(C::S("mark start")) + prog.body + say(C::S("mark end")) +
                             say(C::Add(C::S("result "), c.Call("string", {C::V(0)}))) +
                             C::Do(c.Call("game_end", {}));
    std::vector<std::string> strings;
    p.Unit("tql_Object_oProgram_Create_0", text, uint16_t(prog.locals), strings);
    BytecodePackage::OneObjectRoom game;
    for (const Script& s : prog.scripts) {
        game.scripts.push_back({s.name, uint32_t(p.units.size())});
        p.Unit("tql_Script_" + s.name, s.code, uint16_t(s.locals), strings);
    }
    game.gameName = "Suite_" + prog.name;
    game.objectName = "oProgram";
    game.width = 320;
    game.height = 240;
    game.events = {{0, 0}};
    game.instanceSlots = std::max(prog.instanceSlots, 2);
    p.WriteOneObjectGame(path, game, strings);
    return prog;
}

}  // namespace classic
