// Grid cell access through the builtin table, guarded and fast forms, beside
// a trivial builtin called the same way (the cost of the call itself); and
// the grid text of 1000 x 1000 reals written and read, in bytes of record per
// second, beside Base64 encoding of the same bytes.
#include "core/Base64.h"
#include "core/Code_Function.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures_Grid.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The body is one addition on args[0], so nearly all the time measured with it is spent in
// Builtin_Call itself. The ds_grid timings can be read against that figure.
void F_Trivial(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(args[0].val + 1);
}

// The builtin table as a game has it: the ds_* builtins among 300 others.
int Table(const char* name)
{
    // Every builtin benchmark builds its own table, so the old one is dropped before the 301 plain
    // entries and the ds_* family are added. The name is looked up here once, outside the timed
    // loops, which then call by id.
    Code_Function_Free();
    for (int i = 0; i < 300; ++i) Code_Function_Add(("pad" + std::to_string(i)).c_str(), F_Trivial, 1, false);
    Code_Function_Add("trivial", F_Trivial, 1, false);
    InitDSFunctions();
    int id = -1;
    Code_Function_Find(name, &id);
    return id;
}

void BM_TrivialBuiltinCall(benchmark::State& state)
{
    const int id = Table("trivial");
    RValue arg = RValue_MakeReal(1);
    RValue* argv[1] = {&arg};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        // The result is a plain real, so each turn may overwrite it without a release.
        Builtin_Call(nullptr, nullptr, &result, 1, id, argv);
        benchmark::DoNotOptimize(result.val);
    }
    Code_Function_Free();
}
BENCHMARK(BM_TrivialBuiltinCall);

// state.range(0): 1 guarded, 0 fast.
void BM_GridGet(benchmark::State& state)
{
    const int id = Table("ds_grid_get");
    DS_SetGridAccessors(state.range(0) != 0);
    const int g = g_DsGrids.Alloc();
    // The grid belongs to its slot from here on and is not deleted in this function; DS_FreeAll
    // ends its life. Cell (5, 7) lies inside 64 x 64, so the guarded form runs its checks and
    // passes them.
    g_DsGrids.slots[g] = new CDS_Grid(64, 64);
    RValue a0 = RValue_MakeReal(g), a1 = RValue_MakeReal(5), a2 = RValue_MakeReal(7);
    RValue* argv[3] = {&a0, &a1, &a2};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 3, id, argv);
        benchmark::DoNotOptimize(result.val);
    }
    DS_FreeAll();
    Code_Function_Free();
}
BENCHMARK(BM_GridGet)->Arg(1)->Arg(0);

void BM_GridSet(benchmark::State& state)
{
    const int id = Table("ds_grid_set");
    DS_SetGridAccessors(state.range(0) != 0);
    const int g = g_DsGrids.Alloc();
    g_DsGrids.slots[g] = new CDS_Grid(64, 64);
    // Each turn stores the same real 2 in the same cell (5, 7), so no turn depends on the one
    // before.
    RValue a0 = RValue_MakeReal(g), a1 = RValue_MakeReal(5), a2 = RValue_MakeReal(7), a3 = RValue_MakeReal(2);
    RValue* argv[4] = {&a0, &a1, &a2, &a3};
    RValue result = RValue_MakeUndefined();
    for (auto _ : state) {
        Builtin_Call(nullptr, nullptr, &result, 4, id, argv);
        benchmark::DoNotOptimize(result.val);
    }
    DS_FreeAll();
    Code_Function_Free();
}
BENCHMARK(BM_GridSet)->Arg(1)->Arg(0);

constexpr int kSide = 1000;
// For 1000 x 1000 cells this is 12 + 12,000,000 = 12,000,012 bytes. It counts record bytes, not
// characters of text, so the three rates below share one unit.
constexpr int64_t kRecordBytes = 12 + int64_t(kSide) * kSide * 12;  // header, then kind and real per cell

// The caller owns the grid and must delete it. Cell (3, 4) holds 3 * 0.5 + 4 = 5.5, and the values
// run from 0 to 1498.5.
CDS_Grid* FilledGrid()
{
    CDS_Grid* g = new CDS_Grid(kSide, kSide);
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y) g->At(x, y) = RValue_MakeReal(x * 0.5 + y);
    return g;
}

void BM_GridWrite(benchmark::State& state)
{
    CDS_Grid* g = FilledGrid();
    for (auto _ : state) {
        char* text = g->WriteText();
        benchmark::DoNotOptimize(text);
        // The text belongs to the caller and goes back through MEM_FREE, not delete. Freeing it
        // inside the loop keeps memory flat and counts as part of the write.
        MEM_FREE(text);
    }
    state.SetBytesProcessed(state.iterations() * kRecordBytes);
    delete g;
}
BENCHMARK(BM_GridWrite)->Unit(benchmark::kMillisecond);

void BM_GridRead(benchmark::State& state)
{
    CDS_Grid* g = FilledGrid();
    char* text = g->WriteText();
    // The text is made once before the loop, and each turn reads it back into the grid it came
    // from, so size and values stay the same.
    for (auto _ : state) benchmark::DoNotOptimize(g->ReadText(text, false));
    state.SetBytesProcessed(state.iterations() * kRecordBytes);
    MEM_FREE(text);
    delete g;
}
BENCHMARK(BM_GridRead)->Unit(benchmark::kMillisecond);

void BM_Base64OfTheSameBytes(benchmark::State& state)
{
    std::vector<char> bytes(size_t(kRecordBytes), 'a');
    // 12,000,012 divides by three, so Base64 needs 16,000,016 characters without padding; the
    // buffer has one more.
    std::vector<char> out(Base64_EncodedSize(bytes.size()) + 1);
    for (auto _ : state) benchmark::DoNotOptimize(Base64_Encode(bytes.data(), bytes.size(), out.data()));
    state.SetBytesProcessed(state.iterations() * kRecordBytes);
}
BENCHMARK(BM_Base64OfTheSameBytes)->Unit(benchmark::kMillisecond);

} // namespace
