// Method calls in object-mode bytecode: o.inc(1) ten million times, inc a
// script function on o's prototype that reads and writes this.n, called
// through callv; against node --jitless running the same in the same run
// (the goal: at most 3x its time), with Lua 5.4's o:inc(1) printed beside.
// Each side is the best of three runs in processor time. Argument 0: inc
// reads its argument as the builtin variable argument0; 1: through the
// argument scope (arg.0), as code that may read its arguments object does.
// BENCH_JS_CALLS=N makes N calls instead (for a profiler's run).
#include "JSBench.h"

#include "core/MemoryManager.h"
#include "core/Script.h"
#include "runtime/Variable_Global.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const int kCalls = [] {
    const char* n = std::getenv("BENCH_JS_CALLS");
    const int calls = n ? std::atoi(n) : 0;
    return calls > 0 ? calls : 10000000;
}();

const std::string kNodeCalls = "function P(){}P.prototype.inc=function(a){this.n=this.n+a};const o=new P();o.n=0;"
                               "for(let i=0;i<" + std::to_string(kCalls) + ";++i)o.inc(1);const r=o.n";
const std::string kLuaCalls = "local P={} P.__index=P function P.inc(self,a) self.n=self.n+a end "
                              "local o=setmetatable({n=0},P) for i=1," + std::to_string(kCalls) +
                              " do o:inc(1) end r=o.n";

// Members: n (100002) and inc (100003).
std::string Inc(int self, const std::string& argument)
{
    const std::string me = "    call.i " + std::to_string(self) + " 0\n";
    return me + "    push.v member.100002\n" + argument + "    add.v.v 256\n" + me +
           "    pop.v.v member.100002\n"
           "    push.i.e 0\n"
           "    conv.i.v\n"
           "    ret.v\n";
}

std::string Calls()
{
    return "    push.i.e 0\n"
           "    conv.i.v\n"
           "    pop.v.v local.100002\n"
           "top:\n"
           "    push.l.v local.100002\n"
           "    push.i " + std::to_string(kCalls) + "\n"
           "    set.i.v lt\n"
           "    bf end\n"
           "    push.d 1\n"
           "    conv.d.v\n"
           "    push.v local.100001\n"
           "    push.v local.100001\n"
           "    push.v member.100003\n"
           "    call.v 1\n"
           "    popz.v\n"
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

JSBenchUnit* g_Inc = nullptr;

void BM_MethodCallsAgainstNode(benchmark::State& state)
{
    static bool connected = false;
    if (!connected) {
        if (g_BuiltinVariableCount == 0) Variable_BuiltIn_Init();
        JSBench_Connect({"n", "inc"});
        MemoryManager_SetLengthT(g_Scripts, 1, __FILE__, __LINE__);
        MemoryManager_SetLengthT(g_ScriptNames, 1, __FILE__, __LINE__);
        g_Scripts[0] = new CScript("inc", -1);
        g_ScriptNames[0] = nullptr;
        g_ScriptCount = 1;
        connected = true;
    }
    const std::string argument = state.range(0) == 0
                                     ? "    push.b.v self." + std::to_string(Variable_BuiltIn_Find("argument0")) + "\n"
                                     : std::string("    push.v arg.0\n");
    std::string err;
    JSBenchUnit inc, main;
    const VMVerifyTables tables = JSBench_Tables(1, 4);
    if (!inc.Build("inc", Inc(JSBench_Function("@@This@@"), argument), tables, err) ||
        !main.Build("calls", Calls(), tables, err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    g_Inc = &inc;
    g_VMHost.getScript = [](int32_t index) -> const VMCode* { return index == 0 ? &g_Inc->code : nullptr; };
    g_LocalCount = 4;
    double vmSeconds = -1, nodeSeconds = -1, luaSeconds = -1, vmValue = 0, nodeValue = 0, luaValue = 0;
    for (auto _ : state) {
        // o.n = 0 on o, inc on its prototype; local 1 holds o.
        NXObjectBase* proto = JS_NewObjectRaw();
        NXObjectBase* o = JS_NewObjectRaw();
        JS_SetOwnObject(o, kJSPrototypeName, proto, 0);
        RValue id = RValue_MakeReal(kScriptIdBase), f = RValue_MakeUndefined();
        F_JS_ScriptRef(f, nullptr, nullptr, 1, &id);
        JS_Put(proto, f, "inc", false);
        RValue_Release(f);
        JS_Put(o, RValue_MakeReal(0), "n", false);
        NXObjectBase* locals = VM_CreateLocals(4);
        locals->slots[1] = JS_MakeObjectValue(o);
        RValue result = RValue_MakeUndefined();
        const double t0 = ThreadCpuSeconds();
        VM_Exec(&main.code, nullptr, nullptr, &result, locals, 0, nullptr, 0, nullptr);
        const double seconds = ThreadCpuSeconds() - t0;
        KeepBest(vmSeconds, seconds);
        vmValue = result.val;
        RValue_Release(result);
        NXObjectBase_Free(locals);
        GC_Collect();
        state.SetIterationTime(seconds);
        KeepBest(nodeSeconds, NodeJitlessSeconds(kNodeCalls, &nodeValue));
        KeepBest(luaSeconds, Lua54Seconds(kLuaCalls, &luaValue));
    }
    state.counters["ns_per_call"] = vmSeconds * 1e9 / kCalls;
    state.counters["node_jitless_ns_per_call"] = nodeSeconds > 0 ? nodeSeconds * 1e9 / kCalls : -1;
    state.counters["lua54_ns_per_call"] = luaSeconds > 0 ? luaSeconds * 1e9 / kCalls : -1;
    state.counters["ratio_to_node_jitless"] = nodeSeconds > 0 ? vmSeconds / nodeSeconds : -1;
    if (vmValue != kCalls) state.SkipWithError("the calls did not add up");
    if (nodeSeconds < 0) state.SkipWithError("node is not installed (Debian's nodejs)");
    else if (nodeValue != kCalls) state.SkipWithError("node's calls disagree");
}
BENCHMARK(BM_MethodCallsAgainstNode)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
