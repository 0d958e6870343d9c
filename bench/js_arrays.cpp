// Arrays of the object runtime beside node --jitless doing the same in the
// same run: sorting 100,000 random reals with a native comparator (Node: a
// JavaScript comparator) and with the default comparison, sorting 100,000
// equal numbers with the default comparison, and a for-in over an object of
// 100 named properties 10,000 times. Goal: each at most 2x Node's time.
#include "core/NXObjectBase.h"
#include "js/JS_Array.h"
#include "js/JS_ForIn.h"
#include "js/JS_Function.h"
#include "js/JS_Object.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Times array sorting and property enumeration in the object runtime, and has Node time the same
// kinds of work in a child process. The sort benchmarks share Sort, which builds a fresh array for
// each turn off the clock and either passes Ascending as the comparator or leaves the comparison
// to the runtime. The for-in benchmark walks one object over and over. The Node benchmark reports
// the figures its script prints as counters.
void Ascending(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    r = RValue_MakeReal(args[0].val - args[1].val);
}

RValue MakeArray(const std::vector<double>& values)
{
    std::vector<RValue> v;
    for (double d : values) v.push_back(RValue_MakeReal(d));
    RValue a = RValue_MakeUndefined();
    F_JS_NewArray(a, nullptr, nullptr, int(v.size()), v.data());
    return a;
}

std::vector<double> Randoms()
{
    // The fixed seed gives both random sorts the same values; Node's script draws its own.
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> d(0, 1);
    std::vector<double> v(100000);
    for (double& x : v) x = d(g);
    return v;
}

void Sort(benchmark::State& state, const std::vector<double>& values, bool native)
{
    g_ObjectMode = true;
    RValue cmp = JS_MakeObjectValue(JS_MakeNativeFunction(Ascending, 2, false));
    for (auto _ : state) {
        // A sorted array would be a different test, so each turn gets a new one, built while the
        // clock is stopped.
        state.PauseTiming();
        RValue a = MakeArray(values);
        state.ResumeTiming();
        RValue r = RValue_MakeUndefined();
        // The argument count makes the choice: cmp is passed either way, but with a count of 0 it
        // is not offered as an argument.
        JS_Array_Sort(r, JS_AsInstance(a.pObj), nullptr, native ? 1 : 0, &cmp);
        benchmark::DoNotOptimize(r);
    }
}

void BM_SortRandomNative(benchmark::State& state) { Sort(state, Randoms(), true); }
void BM_SortRandomDefault(benchmark::State& state) { Sort(state, Randoms(), false); }
void BM_SortEqualDefault(benchmark::State& state) { Sort(state, std::vector<double>(100000, 7), false); }
BENCHMARK(BM_SortRandomNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRandomDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEqualDefault)->Unit(benchmark::kMillisecond);

void BM_ForIn100(benchmark::State& state)
{
    g_ObjectMode = true;
    NXObjectBase* o = JS_NewObjectRaw();
    for (int i = 0; i < 100; ++i) {
        RValue d = RValue_MakeReal(i);
        d.flags = 7;
        JS_DefineOwnProperty(o, ("p" + std::to_string(i)).c_str(), &d, false);
    }
    for (auto _ : state) {
        for (int k = 0; k < 10000; ++k) {
            // A new iterator for each pass, so setting it up is part of the time per name.
            CPropertyIterator it;
            it.Init(o, 1);
            RValue n = RValue_MakeUndefined();
            while (it.Next(&n)) benchmark::DoNotOptimize(n);
            RValue_Release(n);
        }
    }
    // One turn visits 10,000 x 100 = 1e6 names. The rate, inverted, is seconds per name: a turn of
    // 20 ms gives 20e-9.
    state.counters["ns_per_name"] = benchmark::Counter(1e6 * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ForIn100)->Unit(benchmark::kMillisecond);

void BM_NodeJitless(benchmark::State& state)
{
    // The script stands inside double quotes on a shell command line, so it uses only single
    // quotes itself. Each random sort works on a slice of r, copied before its clock starts.
    const char* script =
        "const t=()=>Number(process.hrtime.bigint())/1e6;const r=[];for(let i=0;i<100000;++i)r.push(Math.random());"
        "let a=r.slice(),s=t();a.sort((x,y)=>x-y);const n1=t()-s;a=r.slice();s=t();a.sort();const n2=t()-s;"
        "a=new Array(100000).fill(7);s=t();a.sort();const n3=t()-s;const o={};for(let i=0;i<100;++i)o['p'+i]=i;"
        "s=t();let c=0;for(let k=0;k<10000;++k)for(const n in o)c+=n.length;const n4=t()-s;"
        "console.log(n1,n2,n3,n4*1e6/1e6);";
    double v[4] = {-1, -1, -1, -1};
    for (auto _ : state) {
        FILE* p = popen((std::string("node --jitless -e \"") + script + "\" 2>/dev/null").c_str(), "r");
        // Without node the shell still starts and popen succeeds; it is the missing four numbers
        // that mark the failure.
        if (!p || std::fscanf(p, "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]) != 4) v[0] = -1;
        if (p) pclose(p);
    }
    if (v[0] < 0) {
        state.SkipWithError("node is not installed (Debian's nodejs)");
        return;
    }
    state.counters["sort_js_comparator_ms"] = v[0];
    state.counters["sort_default_ms"] = v[1];
    state.counters["sort_equal_ms"] = v[2];
    // Milliseconds times 1e6 are nanoseconds, and the loop visits 1e6 names, so the factors
    // cancel: 20 ms is 20 ns per name.
    state.counters["forin_ns_per_name"] = v[3] * 1e6 / 1e6;
}
BENCHMARK(BM_NodeJitless)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
