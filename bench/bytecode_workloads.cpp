// Everyday workloads through the interpreter, each beside the same work in
// Debian's lua5.4 and in LuaJIT's interpreter (luajit -joff), in one run:
//   strings: 1,000,000 concatenations of two short strings;
//   array:   fill a[i] = i for 1,000,000 indices, then sum them;
//   instances: 1,000 times, a with-statement over 1,000 instances of one
//            object in which each adds 1 to its own x (Lua: a list of tables).
// (Array indices past 31,999 address further rows of the same array, so the
// million elements are one index space, as a Lua table's are.)
// Times are the best of the runs, in processor time (as os.clock() gives
// Lua's). Argument 1 runs the prepared form, 0 the bytecode form. Also: the cost of
// preparing bytecode, per kilobyte, beside the cost of verifying it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "BytecodeAsm.h"
#include "LuaClock.h"
#include "core/NXObjectBase.h"
#include "core/VM.h"
#include "core/WithIterator.h"

namespace {

struct Workload {
    const char* name;
    const char* source;
    int locals;
    const char* lua;
};

const Workload kStrings = {"strings", R"(
    push.s    "ab"
    conv.s.v
    pop.v.v   local.100000
    push.s    "cd"
    conv.s.v
    pop.v.v   local.100001
    push.i.e  0
    conv.i.v
    pop.v.v   local.100003
top:
    push.l.v  local.100003
    push.i    1000000
    set.i.v   lt
    bf        end
    push.l.v  local.100000
    push.l.v  local.100001
    add.v.v
    pop.v.v   local.100002
    push.l.v  local.100003
    push.i.e  1
    add.i.v
    pop.v.v   local.100003
    b         top
end:
    push.l.v  local.100003
    ret.v
)",
                           4,
                           "local a, b, t = \"ab\", \"cd\"; local n = 0; for i = 1, 1000000 do t = a .. b; n = n + 1 "
                           "end; r = n"};

const Workload kArray = {"array", R"(
    push.i.e  0
    conv.i.v
    pop.v.v   local.100001
fill:
    push.l.v  local.100001
    push.i    1000000
    set.i.v   lt
    bf        sum
    push.l.v  local.100001
    push.l.v  local.100001
    conv.v.i
    pop.v.v   local.100000[]
    push.l.v  local.100001
    push.i.e  1
    add.i.v
    pop.v.v   local.100001
    b         fill
sum:
    push.i.e  0
    conv.i.v
    pop.v.v   local.100001
    push.i.e  0
    conv.i.v
    pop.v.v   local.100002
more:
    push.l.v  local.100001
    push.i    1000000
    set.i.v   lt
    bf        end
    push.l.v  local.100002
    push.l.v  local.100001
    conv.v.i
    push.v    local.100000[]
    add.v.v
    pop.v.v   local.100002
    push.l.v  local.100001
    push.i.e  1
    add.i.v
    pop.v.v   local.100001
    b         more
end:
    push.l.v  local.100002
    ret.v
)",
                         3,
                         "local a = {}; for i = 1, 1000000 do a[i] = i - 1 end; local s = 0; for i = 1, 1000000 do s = "
                         "s + a[i] end; r = s"};

const Workload kInstances = {"instances", R"(
    push.i.e  0
    conv.i.v
    pop.v.v   local.100000
again:
    push.l.v  local.100000
    push.i    1000
    set.i.v   lt
    bf        end
    push.i.e  0
    pushenv   done
body:
    push.v    self.100000
    push.i.e  1
    add.i.v
    pop.v.v   self.100000
done:
    popenv    body
    push.l.v  local.100000
    push.i.e  1
    add.i.v
    pop.v.v   local.100000
    b         again
end:
    push.l.v  local.100000
    ret.v
)",
                             1,
                             "local objs = {}; for i = 1, 1000 do objs[i] = {x = 0} end; local k = 0; while k < 1000 "
                             "do for _, o in ipairs(objs) do o.x = o.x + 1 end; k = k + 1 end; r = k"};

// The instances of object 0 for the with-statement: plain objects whose
// first variable slot is x.
std::vector<NXObjectBase*> g_Instances;

void MakeInstances(int n)
{
    for (int i = 0; i < n; ++i) g_Instances.push_back(new NXObjectBase(1, VALUE_REAL));
    WithHost h;
    h.objectExists = [](int object) { return object == 0; };
    h.forEachWithChild = [](int, WithHost::Visit visit, void* ctx) {
        for (NXObjectBase* o : g_Instances) visit(reinterpret_cast<CInstance*>(o), ctx);
    };
    g_WithHost = h;
    VM_CreateWithList();
}

void FreeInstances()
{
    g_WithHost = WithHost{};
    VM_FreeWithList();
    for (NXObjectBase* o : g_Instances) delete o;
    g_Instances.clear();
}

bool Prepare(const Workload& w, VMAsmUnit& unit, VMCode& code, std::string& err)
{
    if (!VM_Assemble(w.source, unit, err)) return false;
    code.name = w.name;
    code.bytes = unit.code.data();
    code.size = uint32_t(unit.code.size());
    VMVerifyTables tables;
    tables.localCount = w.locals;
    tables.stringCount = uint32_t(unit.strings.size());
    tables.instanceCount = 1;
    return VM_PrepareCode(code, tables, err);
}

// Prepare, or the benchmark skipped with the reason.
bool PrepareOrSkip(benchmark::State& state, const Workload& w, VMAsmUnit& unit, VMCode& code)
{
    std::string err;
    if (Prepare(w, unit, code, err)) return true;
    state.SkipWithError(err.c_str());
    return false;
}

void RunWorkload(benchmark::State& state, const Workload& w)
{
    VMAsmUnit unit;
    VMCode code;
    if (!PrepareOrSkip(state, w, unit, code)) return;
    static VMAsmUnit* s_unit = nullptr;
    s_unit = &unit;
    g_VMHost.packageString = [](uint32_t i, size_t* len) -> const char* {
        if (i >= s_unit->strings.size()) return nullptr;
        *len = s_unit->strings[i].size();
        return s_unit->strings[i].c_str();
    };
    g_LocalCount = w.locals;
    g_VMUsePrepared = state.range(0) != 0;
    double vmSeconds = -1, luaSeconds = -1, jitSeconds = -1, vmValue = 0, luaValue = 0, jitValue = 0;
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        const double t0 = ThreadCpuSeconds();
        VM_Exec(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        const double seconds = ThreadCpuSeconds() - t0;
        KeepBest(vmSeconds, seconds);
        vmValue = result.val;
        RValue_Release(result);
        state.SetIterationTime(seconds);
        KeepBest(luaSeconds, Lua54Seconds(w.lua, &luaValue));
        KeepBest(jitSeconds, LuaJitInterpSeconds(w.lua, &jitValue));
    }
    g_VMUsePrepared = true;
    g_VMHost = VMHost{};
    state.counters["vm_s"] = vmSeconds;
    state.counters["lua_s"] = luaSeconds;
    state.counters["luajit_joff_s"] = jitSeconds;
    state.counters["ratio_vm_to_lua"] = luaSeconds > 0 ? vmSeconds / luaSeconds : -1;
    if (vmValue != luaValue) state.SkipWithError("the interpreter and Lua disagree");
}

void BM_StringsAgainstLua(benchmark::State& state) { RunWorkload(state, kStrings); }
void BM_ArrayAgainstLua(benchmark::State& state) { RunWorkload(state, kArray); }
void BM_InstancesAgainstLua(benchmark::State& state)
{
    MakeInstances(1000);
    RunWorkload(state, kInstances);
    const double expect = 1000.0 * double(state.iterations());
    if (g_Instances[0]->slots[0].val != expect) state.SkipWithError("an instance's x is not what the loops added");
    FreeInstances();
}
BENCHMARK(BM_StringsAgainstLua)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayAgainstLua)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstancesAgainstLua)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The array workload's interpreter side alone, run as often as the library
// likes: steady numbers and a long enough run to profile (perf record), with
// no Lua processes in between. Counters: page faults per run (the fresh
// storage the fill touches) beside the time.
void BM_ArrayInterpreterAlone(benchmark::State& state)
{
    VMAsmUnit unit;
    VMCode code;
    if (!PrepareOrSkip(state, kArray, unit, code)) return;
    g_LocalCount = kArray.locals;
    g_VMUsePrepared = true;
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    double value = 0;
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        VM_Exec(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        value = result.val;
        RValue_Release(result);
    }
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    state.counters["faults_per_run"] =
        double(after.ru_minflt - before.ru_minflt) / double(std::max<int64_t>(state.iterations(), 1));
    if (value != 499999500000.0) state.SkipWithError("the sum is not 0 + 1 + ... + 999,999");
}
BENCHMARK(BM_ArrayInterpreterAlone)->Unit(benchmark::kMillisecond);

// Preparing against verifying, per kilobyte of bytecode: the array workload's
// unit (the largest here) prepared again and again.
void BM_PrepareCostPerKilobyte(benchmark::State& state)
{
    VMAsmUnit unit;
    VMCode code;
    if (!PrepareOrSkip(state, kArray, unit, code)) return;
    VMVerifyTables tables;
    tables.localCount = kArray.locals;
    std::string err;
    double verifySeconds = 0, prepareSeconds = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        VMVerifyInfo info;
        auto t0 = std::chrono::steady_clock::now();
        const bool ok = VM_Verify(code.bytes, code.size, 0, tables, info, err);
        auto t1 = std::chrono::steady_clock::now();
        VM_BuildPreparedForm(code);
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ok);
        verifySeconds += std::chrono::duration<double>(t1 - t0).count();
        prepareSeconds += std::chrono::duration<double>(t2 - t1).count();
        ++rounds;
    }
    const double kb = double(code.size) / 1024.0 * double(rounds);
    state.counters["verify_us_per_kb"] = verifySeconds * 1e6 / kb;
    state.counters["prepare_us_per_kb"] = prepareSeconds * 1e6 / kb;
}
BENCHMARK(BM_PrepareCostPerKilobyte);

}  // namespace
