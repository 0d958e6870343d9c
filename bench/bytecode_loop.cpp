// The interpreter on a tight loop, against Debian's lua5.4 running the same
// loop in the same run:  s = 0; for i = 1, N do s = s + i % 7 end
// Reported (each the best of the runs, in processor time as os.clock()
// gives Lua's): instructions per second of the interpreter, its time, Lua's and
// LuaJIT's interpreter's (luajit -joff) times, and the ratio of the
// interpreter's time to Lua's (below 1: faster than Lua). Argument 1 runs the
// prepared form, 0 the bytecode form. And the same loop under the debugger's
// debug loop against the bytecode form.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BytecodeAsm.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "core/VM.h"
#include "net/Debug_NetworkInterface.h"
#include "LuaClock.h"

namespace {

constexpr int64_t kN = 50000000;

// 15 instructions a turn of the loop.
const char* kLoop = R"(
    push.i.e  0
    conv.i.v
    pop.v.v   local.100000
    push.i.e  1
    conv.i.v
    pop.v.v   local.100001
top:
    push.l.v  local.100001
    push.i    50000000
    set.i.v   le
    bf        end
    push.l.v  local.100000
    push.l.v  local.100001
    push.i.e  7
    mod.i.v
    add.v.v
    pop.v.v   local.100000
    push.l.v  local.100001
    push.i.e  1
    add.i.v
    pop.v.v   local.100001
    b         top
end:
    push.l.v  local.100000
    ret.v
)";
constexpr int64_t kPerTurn = 15;
constexpr int64_t kSetup = 6 + 4 + 2;  // set-up, the final test and the return

const char* kLuaLoop = "local s = 0; for i = 1, 50000000 do s = s + i % 7 end; r = s";

// Assembles and prepares the loop into code (its bytes in unit); false after
// telling the state why.
bool PrepareLoop(benchmark::State& state, VMAsmUnit& unit, VMCode& code)
{
    std::string err;
    if (!VM_Assemble(kLoop, unit, err)) {
        state.SkipWithError(err.c_str());
        return false;
    }
    code.name = "bench_loop";
    code.bytes = unit.code.data();
    code.size = uint32_t(unit.code.size());
    VMVerifyTables tables;
    tables.localCount = 2;
    if (!VM_PrepareCode(code, tables, err)) {
        state.SkipWithError(err.c_str());
        return false;
    }
    g_LocalCount = 2;
    return true;
}

void BM_LoopAgainstLua(benchmark::State& state)
{
    VMAsmUnit unit;
    VMCode code;
    if (!PrepareLoop(state, unit, code)) return;
    double vmSeconds = -1, luaSeconds = -1, jitSeconds = -1, vmSum = 0, luaSum = 0, jitSum = 0;
    g_VMUsePrepared = state.range(0) != 0;
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        const double t0 = ThreadCpuSeconds();
        VM_Exec(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        const double seconds = ThreadCpuSeconds() - t0;
        KeepBest(vmSeconds, seconds);
        vmSum = result.val;
        RValue_Release(result);
        state.SetIterationTime(seconds);
        KeepBest(luaSeconds, Lua54Seconds(kLuaLoop, &luaSum));
        KeepBest(jitSeconds, LuaJitInterpSeconds(kLuaLoop, &jitSum));
    }
    const double instructions = double(kN * kPerTurn + kSetup);
    state.counters["instr_per_s"] = instructions / vmSeconds;
    g_VMUsePrepared = true;
    state.counters["vm_s"] = vmSeconds;
    state.counters["lua_s"] = luaSeconds;
    state.counters["luajit_joff_s"] = jitSeconds;
    state.counters["ratio_vm_to_lua"] = luaSeconds > 0 ? vmSeconds / luaSeconds : -1;
    if (vmSum != luaSum) state.SkipWithError("the interpreter and Lua disagree on the sum");
}
BENCHMARK(BM_LoopAgainstLua)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A debugger link that is open and answers nothing.
struct IdleDebugServer : DebugServer {
    void Service() override {}
    int Port() const override { return 0; }
};

// The same loop under the debug loop (a debugger server open, no breakpoint
// armed) against its bytecode form without a server, alternated in each
// iteration; best of each. Goal: ratio_debug_to_bytecode at most 1.5.
void BM_DebugLoopAgainstBytecode(benchmark::State& state)
{
    VMAsmUnit unit;
    VMCode code;
    if (!PrepareLoop(state, unit, code)) return;
    g_VMUsePrepared = false;
    IdleDebugServer server;
    double debugSeconds = -1, bytecodeSeconds = -1, debugSum = 0, bytecodeSum = 0;
    auto run = [&](bool linked, double& best, double& sum) {
        Debug_SetServer(linked ? &server : nullptr);
        RValue result = RValue_MakeUndefined();
        const double t0 = ThreadCpuSeconds();
        VM_Exec(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        const double seconds = ThreadCpuSeconds() - t0;
        Debug_SetServer(nullptr);
        KeepBest(best, seconds);
        sum = result.val;
        RValue_Release(result);
        return seconds;
    };
    for (auto _ : state) {
        state.SetIterationTime(run(true, debugSeconds, debugSum));
        run(false, bytecodeSeconds, bytecodeSum);
    }
    g_VMUsePrepared = true;
    state.counters["debug_s"] = debugSeconds;
    state.counters["bytecode_s"] = bytecodeSeconds;
    state.counters["ratio_debug_to_bytecode"] = bytecodeSeconds > 0 ? debugSeconds / bytecodeSeconds : -1;
    if (debugSum != bytecodeSum) state.SkipWithError("the two loops disagree on the sum");
}
BENCHMARK(BM_DebugLoopAgainstBytecode)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
