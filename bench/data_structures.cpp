// Data structures: map set and find of string keys beside std::unordered_map,
// a find_next walk over the whole map (linear in its size), making, filling
// and destroying a default map of a few entries (an async event's map: the
// cost follows the entries, not the 4096 buckets), list appends
// beside std::vector<RValue>, and the list's insertion sort beside the same
// insertion sort over std::vector<double> with the same comparison.
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::vector<std::string> Keys(int n)
{
    std::vector<std::string> keys;
    keys.reserve(size_t(n));
    for (int i = 0; i < n; ++i) keys.push_back("key_" + std::to_string(i * 7919));
    return keys;
}

std::vector<RValue> KeyValues(const std::vector<std::string>& keys)
{
    std::vector<RValue> out(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) RValue_InitString(out[i], keys[i].c_str());
    return out;
}

void ReleaseAll(std::vector<RValue>& v)
{
    for (RValue& r : v) RValue_Release(r);
}

void BM_MapSetFindStrings(benchmark::State& state)
{
    const std::vector<std::string> keys = Keys(10000);
    std::vector<RValue> kv = KeyValues(keys);
    for (auto _ : state) {
        CDS_Map map;
        for (size_t i = 0; i < kv.size(); ++i) map.Set(kv[i], RValue_MakeReal(double(i)), nullptr);
        double sum = 0;
        for (const RValue& k : kv) sum += map.Find(k)->value.val;
        benchmark::DoNotOptimize(sum);
    }
    ReleaseAll(kv);
}
BENCHMARK(BM_MapSetFindStrings);

void BM_UnorderedMapSetFindStrings(benchmark::State& state)
{
    const std::vector<std::string> keys = Keys(10000);
    for (auto _ : state) {
        std::unordered_map<std::string, double> map;
        for (size_t i = 0; i < keys.size(); ++i) map[keys[i]] = double(i);
        double sum = 0;
        for (const std::string& k : keys) sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_UnorderedMapSetFindStrings);

// find_first, then find_next of each key handed back: the remembered match
// makes each step constant, so the time per key stays flat from 10,000 to
// 100,000 keys.
void BM_MapFindNextWalk(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<RValue> kv = KeyValues(Keys(n));
    CDS_Map map;
    for (const RValue& k : kv) map.Add(k, RValue_MakeReal(0));
    for (auto _ : state) {
        int steps = 0;
        for (DsMapEntry* e = map.FindFirst(); e; e = map.FindNext(e->key)) ++steps;
        benchmark::DoNotOptimize(steps);
    }
    state.SetItemsProcessed(state.iterations() * n);
    ReleaseAll(kv);
}
BENCHMARK(BM_MapFindNextWalk)->Arg(10000)->Arg(100000);

// A default map with six string keys spread over its buckets: made, filled,
// walked once, cleared, filled again and destroyed.
void BM_MapSmallLifetime(benchmark::State& state)
{
    std::vector<RValue> kv = KeyValues(Keys(6));
    for (auto _ : state) {
        auto* map = new CDS_Map;
        for (const RValue& k : kv) map->Add(k, RValue_MakeReal(1));
        int steps = 0;
        for (DsMapEntry* e = map->FindFirst(); e; e = map->FindNext(e->key)) ++steps;
        map->Clear();
        for (const RValue& k : kv) map->Add(k, RValue_MakeReal(2));
        delete map;
        benchmark::DoNotOptimize(steps);
    }
    ReleaseAll(kv);
}
BENCHMARK(BM_MapSmallLifetime);

void BM_ListAddReals(benchmark::State& state)
{
    for (auto _ : state) {
        CDS_List list;
        for (int i = 0; i < 1000000; ++i) list.Add(RValue_MakeReal(double(i)));
        benchmark::DoNotOptimize(list.Size());
    }
}
BENCHMARK(BM_ListAddReals)->Unit(benchmark::kMillisecond);

void BM_VectorPushBackReals(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<RValue> v;
        for (int i = 0; i < 1000000; ++i) v.push_back(RValue_MakeReal(double(i)));
        benchmark::DoNotOptimize(v.size());
    }
}
BENCHMARK(BM_VectorPushBackReals)->Unit(benchmark::kMillisecond);

std::vector<double> Shuffled(int n)
{
    std::vector<double> v(static_cast<size_t>(n));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-1000, 1000);
    for (double& x : v) x = d(rng);
    return v;
}

void BM_ListSortReals(benchmark::State& state)
{
    const std::vector<double> data = Shuffled(10000);
    for (auto _ : state) {
        state.PauseTiming();
        CDS_List list;
        for (double x : data) list.Add(RValue_MakeReal(x));
        state.ResumeTiming();
        list.Sort(true);
        benchmark::DoNotOptimize(list.GetItem(0));
    }
}
BENCHMARK(BM_ListSortReals)->Unit(benchmark::kMillisecond);

void BM_InsertionSortDoubles(benchmark::State& state)
{
    const std::vector<double> data = Shuffled(10000);
    const auto compare = [](double a, double b, double eps) {
        return RValue_Compare(RValue_MakeReal(a), RValue_MakeReal(b), eps);
    };
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> v = data;
        state.ResumeTiming();
        const double eps = g_DsPrecision;
        for (size_t i = 1; i < v.size(); ++i)
            for (size_t j = i; j >= 1 && compare(v[j - 1], v[j], eps) > 0; --j) std::swap(v[j - 1], v[j]);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_InsertionSortDoubles)->Unit(benchmark::kMillisecond);

}  // namespace
