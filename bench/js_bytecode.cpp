// Member access in object-mode bytecode: an assembled loop
//   o = {}; o.x = 0; for (i = 0; i < 10000000; ++i) o.x = o.x + 1
// (o a local "@@NewObject@@" object, the add and the member read and write in
// their object forms), against node --jitless running the same loop in the
// same run (the goal: at most 3x its time), with Lua 5.4's o.x = o.x + 1
// printed beside. Each side is the best of three runs in processor time.
// BENCH_JS_TURNS=N runs N turns instead (for a profiler's run).
#include "JSBench.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const int kTurns = [] {
    const char* n = std::getenv("BENCH_JS_TURNS");
    const int turns = n ? std::atoi(n) : 0;
    return turns > 0 ? turns : 10000000;
}();

const std::string kNodeLoop = "const o={};o.x=0;for(let i=0;i<" + std::to_string(kTurns) + ";++i){o.x=o.x+1}const r=o.x";
const std::string kLuaLoop = "local o={} o.x=0 for i=1," + std::to_string(kTurns) + " do o.x=o.x+1 end r=o.x";

std::string Loop(int newObject)
{
    return "    call.i " + std::to_string(newObject) + " 0\n" +
           "    pop.v.v local.100001\n"
           "    push.d 0\n"
           "    conv.d.v\n"
           "    push.v local.100001\n"
           "    pop.v.v member.100002\n"
           "    push.i.e 0\n"
           "    conv.i.v\n"
           "    pop.v.v local.100002\n"
           "top:\n"
           "    push.l.v local.100002\n"
           "    push.i " + std::to_string(kTurns) + "\n"
           "    set.i.v lt\n"
           "    bf end\n"
           "    push.v local.100001\n"
           "    push.v member.100002\n"
           "    push.d 1\n"
           "    conv.d.v\n"
           "    add.v.v 256\n"
           "    push.v local.100001\n"
           "    pop.v.v member.100002\n"
           "    push.l.v local.100002\n"
           "    push.i.e 1\n"
           "    add.i.v\n"
           "    pop.v.v local.100002\n"
           "    b top\n"
           "end:\n"
           "    push.v local.100001\n"
           "    push.v member.100002\n"
           "    ret.v\n";
}

void BM_MemberLoopAgainstNode(benchmark::State& state)
{
    JSBench_Connect({"x"});
    std::string err;
    JSBenchUnit unit;
    if (!unit.Build("member_loop", Loop(JSBench_Function("@@NewObject@@")), JSBench_Tables(0, 4), err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    g_LocalCount = 4;
    double vmSeconds = -1, nodeSeconds = -1, luaSeconds = -1, vmValue = 0, nodeValue = 0, luaValue = 0;
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        const double t0 = ThreadCpuSeconds();
        VM_Exec(&unit.code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        const double seconds = ThreadCpuSeconds() - t0;
        KeepBest(vmSeconds, seconds);
        vmValue = result.val;
        RValue_Release(result);
        GC_Collect();
        state.SetIterationTime(seconds);
        KeepBest(nodeSeconds, NodeJitlessSeconds(kNodeLoop, &nodeValue));
        KeepBest(luaSeconds, Lua54Seconds(kLuaLoop, &luaValue));
    }
    state.counters["ns_per_turn"] = vmSeconds * 1e9 / kTurns;
    state.counters["node_jitless_ns_per_turn"] = nodeSeconds > 0 ? nodeSeconds * 1e9 / kTurns : -1;
    state.counters["lua54_ns_per_turn"] = luaSeconds > 0 ? luaSeconds * 1e9 / kTurns : -1;
    state.counters["ratio_to_node_jitless"] = nodeSeconds > 0 ? vmSeconds / nodeSeconds : -1;
    if (vmValue != kTurns) state.SkipWithError("the loop did not count to its end");
    if (nodeSeconds < 0) state.SkipWithError("node is not installed (Debian's nodejs)");
    else if (nodeValue != kTurns) state.SkipWithError("node's loop disagrees");
}
BENCHMARK(BM_MemberLoopAgainstNode)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
