// Script calls through the interpreter, against Debian's lua5.4 running the
// same recursive function in the same run:
//   fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), n = 25 (242,785 calls).
// Reported (each the best of the runs, in processor time as os.clock()
// gives Lua's): calls per second of the interpreter, its time, Lua's and LuaJIT's
// interpreter's (luajit -joff), and the ratio of the interpreter's time to
// Lua's (below 1: faster than Lua). Argument 1 runs the prepared form, 0 the
// bytecode form.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BytecodeAsm.h"
#include "core/NXObjectBase.h"
#include "core/VM.h"
#include "LuaClock.h"
#include "core/Variable.h"
#include "runtime/Variable_Global.h"

namespace {

constexpr int kN = 25;
constexpr double kCalls = 242785;  // calls of fib(25), the outermost one included
constexpr double kFib = 75025;

const std::string kLuaFib = "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end; "
                           "r = fib(" + std::to_string(kN) + ")";

struct Program {
    std::vector<uint8_t> script, main;
    VMCode fib, entry;
};

bool Build(Program& p, std::string& err)
{
    if (g_BuiltinVariableCount == 0) Variable_BuiltIn_Init();
    const std::string a0 = "push.b.v self." + std::to_string(Variable_BuiltIn_Find("argument0")) + "\n";
    const std::string fib = a0 + "push.i.e 2\nset.i.v lt\nbf rec\n" + a0 + "ret.v\nrec:\n" + a0 +
                            "push.i.e 1\nsub.i.v\ncall.i 100000 1\n" + a0 +
                            "push.i.e 2\nsub.i.v\ncall.i 100000 1\nadd.v.v\nret.v";
    VMAsmUnit s, m;
    if (!VM_Assemble(fib, s, err)) return false;
    if (!VM_Assemble("push.i.e " + std::to_string(kN) + "\nconv.i.v\ncall.i 100000 1\nret.v", m, err)) return false;
    p.script = s.code;
    p.main = m.code;
    VMVerifyTables t;
    t.scriptCount = 1;
    t.builtinVarCount = g_BuiltinVariableCount;
    p.fib.name = "fib";
    p.fib.bytes = p.script.data();
    p.fib.size = uint32_t(p.script.size());
    p.entry.name = "main";
    p.entry.bytes = p.main.data();
    p.entry.size = uint32_t(p.main.size());
    return VM_PrepareCode(p.fib, t, err) && VM_PrepareCode(p.entry, t, err);
}

Program* g_Program = nullptr;

void BM_FibCallsAgainstLua(benchmark::State& state)
{
    Program p;
    std::string err;
    if (!Build(p, err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    g_Program = &p;
    g_VMHost.getScript = [](int32_t index) -> const VMCode* { return index == 0 ? &g_Program->fib : nullptr; };
    double vmSeconds = -1, luaSeconds = -1, jitSeconds = -1, vmValue = 0, luaValue = 0, jitValue = 0;
    g_VMUsePrepared = state.range(0) != 0;
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        const double t0 = ThreadCpuSeconds();
        VM_Exec(&p.entry, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        const double seconds = ThreadCpuSeconds() - t0;
        KeepBest(vmSeconds, seconds);
        vmValue = result.val;
        RValue_Release(result);
        state.SetIterationTime(seconds);
        KeepBest(luaSeconds, Lua54Seconds(kLuaFib, &luaValue));
        KeepBest(jitSeconds, LuaJitInterpSeconds(kLuaFib, &jitValue));
    }
    g_VMHost = VMHost{};
    state.counters["calls_per_s"] = kCalls / vmSeconds;
    g_VMUsePrepared = true;
    state.counters["vm_s"] = vmSeconds;
    state.counters["lua_s"] = luaSeconds;
    state.counters["luajit_joff_s"] = jitSeconds;
    state.counters["ratio_vm_to_lua"] = luaSeconds > 0 ? vmSeconds / luaSeconds : -1;
    if (vmValue != kFib || luaValue != kFib) state.SkipWithError("fib(25) is not 75025");
}
BENCHMARK(BM_FibCallsAgainstLua)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
