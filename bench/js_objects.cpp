// Property access of the object runtime: each turn two [[Get]]s of own
// properties of an object of 8, one [[Get]] found three prototypes up and one
// [[Put]] of an existing writable property, ten million turns; beside it
// node --jitless running the same loop over the same shapes (the goal: at
// most 2x its time) and Lua 5.4's time for the same loop, alternated in the
// same run, three rounds, the best of each side kept (without node the run
// is skipped with the reason; without lua5.4 its figure is left out).
#include "core/Code_Variable.h"
#include "core/NXObjectBase.h"
#include "js/JS_Object.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kTurns = 10000000;

const char* const kNodeScript =
    "const a={q:1},b=Object.create(a),c=Object.create(b);"
    "const o=Object.create(c);o.p0=1;o.p1=2;o.p2=3;o.p3=4;o.p4=5;o.p5=6;o.p6=7;o.p7=8;"
    "let s=0;const t0=process.hrtime.bigint();"
    "for(let i=0;i<10000000;++i){s+=o.p1+o.p6+o.q;o.p3=i;}"
    "const t1=process.hrtime.bigint();console.log(Number(t1-t0)/1e6, s);";

const char* const kLuaScript =
    "local a={q=1} local b=setmetatable({},{__index=a}) local c=setmetatable({},{__index=b}) "
    "local o=setmetatable({p0=1,p1=2,p2=3,p3=4,p4=5,p5=6,p6=7,p7=8},{__index=c}) "
    "local s=0 local t0=os.clock() for i=1,10000000 do s=s+o.p1+o.p6+o.q o.p3=i end "
    "print((os.clock()-t0)*1000, s)";

// Runs a command that prints its loop's milliseconds first; -1 when it
// cannot be run.
double RunTimed(const std::string& command)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    double ms = -1;
    if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
    if (pclose(p) != 0) ms = -1;
    return ms;
}

std::string Quoted(const char* script)
{
    std::string q = "'";
    for (const char* c = script; *c; ++c) q += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    return q + "'";
}

void Define(NXObjectBase* o, const char* name, double v)
{
    RValue d = RValue_MakeReal(v);
    d.flags = kJSAttributeMask;
    JS_DefineOwnProperty(o, name, &d, false);
}

// Ten million turns of the runtime's loop; its milliseconds.
double OursMs(NXObjectBase* o)
{
    const auto t0 = std::chrono::steady_clock::now();
    double s = 0;
    for (int i = 0; i < kTurns; ++i) {
        RValue v1 = RValue_MakeKind(VALUE_UNSET), v2 = RValue_MakeKind(VALUE_UNSET), v3 = RValue_MakeKind(VALUE_UNSET);
        JS_Get(o, &v1, "p1");
        JS_Get(o, &v2, "p6");
        JS_Get(o, &v3, "q");
        s += v1.val + v2.val + v3.val;
        JS_Put(o, RValue_MakeReal(i), "p3", false);
    }
    benchmark::DoNotOptimize(s);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_GetPutAgainstNode(benchmark::State& state)
{
    g_ObjectMode = true;
    NXObjectBase* a = JS_NewObjectRaw();
    NXObjectBase* b = JS_NewObjectRaw();
    NXObjectBase* c = JS_NewObjectRaw();
    NXObjectBase* o = JS_NewObjectRaw();
    JS_SetOwnObject(a, kJSPrototypeName, nullptr, 0);
    JS_SetOwnObject(b, kJSPrototypeName, a, 0);
    JS_SetOwnObject(c, kJSPrototypeName, b, 0);
    JS_SetOwnObject(o, kJSPrototypeName, c, 0);
    Define(a, "q", 1);
    const char* names[] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7"};
    for (int i = 0; i < 8; ++i) Define(o, names[i], i + 1);
    // Alternated, the best of each kept: the machine is shared.
    double ours = 1e300, node = 1e300, lua = 1e300;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            ours = std::min(ours, OursMs(o));
            const double n = RunTimed("node --jitless -e " + Quoted(kNodeScript) + " 2>/dev/null");
            if (n < 0) {
                state.SkipWithError("node is not installed (Debian's nodejs)");
                return;
            }
            node = std::min(node, n);
            if (const double l = RunTimed("lua5.4 -e " + Quoted(kLuaScript) + " 2>/dev/null"); l >= 0) lua = std::min(lua, l);
        }
    }
    state.counters["ns_per_turn"] = ours * 1e6 / kTurns;
    state.counters["node_jitless_ns_per_turn"] = node * 1e6 / kTurns;
    if (lua < 1e300) state.counters["lua54_ns_per_turn"] = lua * 1e6 / kTurns;  // absent without lua5.4
    state.counters["ratio_to_node_jitless"] = ours / node;
}
BENCHMARK(BM_GetPutAgainstNode)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
