// The ds_grid_* builtins. Each handler reads all its arguments first, then
// tests the id. ds_grid_set and ds_grid_get come in two forms: the guarded
// pair (a report for a bad id, a console line for a cell outside the grid)
// and a fast pair for release mode that keeps one unsigned range test of id
// and cell and says nothing.
#include <cstring>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "library/Function_Data_Structures.h"
#include "library/Support_Data_Structures_Grid.h"

namespace {

// Shared by each handler that finds no grid under an id. The two handlers taking two ids report it
// once, whichever of the two ids is bad.
const char kNoStructure[] = "Data structure with index does not exist.";
const char kBadResize[] = "Error: Can not resize a grid with a dimension of <=0\n";
// The five %d take, in this order, the id, x, y, the width and the height, all int. OutOfBounds
// passes them through a variadic call, so a change here must be matched there.
const char kOutOfBounds[] = "Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n";

// Arg_GetInt32 with the common case inline: a real inside the int32 range
// truncates; everything else goes to the converter.
inline int32_t IntArg(const RValue* args, int n)
{
    // The lower bound is exclusive and one below the smallest int32, because truncation goes
    // toward zero: -2147483648.5 still becomes -2147483648, and 3.9 becomes 3. A NaN fails both
    // comparisons and so also goes to the converter instead of an undefined cast.
    const RValue& v = args[n];
    if (v.kind == VALUE_REAL && v.val > -2147483649.0 && v.val < 2147483648.0) return int32_t(v.val);
    return Arg_GetInt32(args, n);
}

// The accessors' copy, with the common case inline: into a result that holds
// nothing to release (as the caller hands it over) a plain copy is enough.
inline void GiveCell(RValue& result, const RValue& cell)
{
    // The mask drops the top eight bits of kind. Any kind of 4 or more in the low 24 bits passes
    // the first test, so 5 gives 5 & 0x00FFFFFC = 4 and takes the plain copy. Kinds 0 to 3 give 0
    // there and are told apart by the second test, which lets through only VALUE_REAL. The rest go
    // to RValue_Copy.
    if ((result.kind & 0x00FFFFFCu) != 0 || (result.kind & 3u) == VALUE_REAL) RValue_CopyInto(result, cell);
    else RValue_Copy(result, cell);
}

// A real stored over a real is its bytes; everything else is the assignment.
inline void StoreCell(CDS_Grid* g, int x, int y, const RValue& value)
{
    // At is called without a range test, so the caller must have checked x and y with Inside, as
    // GuardedStore and FastGrid do.
    RValue& cell = g->At(x, y);
    if (cell.kind == VALUE_REAL && value.kind == VALUE_REAL) cell = value;
    else g->SetCell(x, y, value);
}

// The guarded lookup: reports a bad id and returns null, so callers only have to stop. FastGrid is
// its silent counterpart, and the two-grid handlers call g_DsGrids.Get themselves to report once
// for both ids.
CDS_Grid* Grid(int id)
{
    CDS_Grid* g = g_DsGrids.Get(id);
    if (!g) Error_Show_Action(kNoStructure, false);
    return g;
}

// Releases what the result held before overwriting it; a bare assignment would drop a held
// reference without releasing it. This also makes it fine to call twice on one result, as the
// width and height getters do.
void SetReal(RValue& result, double d)
{
    RValue_Release(result);
    result = RValue_MakeReal(d);
}

void OutOfBounds(int id, int x, int y, const CDS_Grid* g)
{
    g_OutputConsole->Output(kOutOfBounds, id, x, y, g->Width(), g->Height());
}

// Arguments 0 to 4 of a rectangle builtin, converted before the id is looked up. A handler that
// needs one more argument finds it at args[5]. The corners are kept as the script gave them; they
// are not sorted or clipped here.
struct Rect {
    // Members initialise in the order declared here, whatever the constructor's list says, so this
    // order is also the order in which the arguments are converted.
    int id, x1, y1, x2, y2;
    explicit Rect(RValue* args)
        : id(Arg_GetInt32(args, 0)), x1(Arg_GetInt32(args, 1)), y1(Arg_GetInt32(args, 2)),
          x2(Arg_GetInt32(args, 3)), y2(Arg_GetInt32(args, 4))
    {
    }
};

// Arguments 0 to 3 of a disk builtin; a further argument is at args[4]. Centre and radius stay
// reals, so a disk may be centred between cells.
struct Disk {
    int id;
    double cx, cy, r;
    explicit Disk(RValue* args)
        : id(Arg_GetInt32(args, 0)), cx(Arg_GetReal(args, 1)), cy(Arg_GetReal(args, 2)), r(Arg_GetReal(args, 3))
    {
    }
};

void F_DsGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int w = Arg_GetInt32(args, 0), h = Arg_GetInt32(args, 1);
    // Tested before a slot is taken, so a refused size leaves the pool as it was and the script
    // gets -1, which is never a valid id.
    if (!CDS_Grid::SizeFits(w, h)) {
        // The limit is cast because %lld needs exactly a long long in a variadic call.
        Builtin_Refuse("a grid of %d by %d is larger than %lld cells", w, h, static_cast<long long>(kDsGridMaxCells));
        SetReal(result, -1);
        return;
    }
    // Alloc may grow the slot array, so slots is read only after it returns. The slot is still
    // empty at that point and has to be filled at once, or the next Alloc could hand out the same
    // id.
    const int id = g_DsGrids.Alloc();
    g_DsGrids.slots[id] = new CDS_Grid(w, h);
    SetReal(result, id);
}

void F_DsGridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = Arg_GetInt32(args, 0);
    CDS_Grid* g = Grid(id);
    if (!g) return;
    // The slot is emptied before the grid is deleted, so the pool never points at a dead grid.
    // Release also lowers firstFree: with firstFree at 5, destroying grid 2 sets it to 2 and the
    // next ds_grid_create returns 2. A script that kept the old id then reaches the new grid.
    g_DsGrids.Release(id);
    delete g;
}

void F_DsGridCopy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int dst = Arg_GetInt32(args, 0), src = Arg_GetInt32(args, 1);
    CDS_Grid* d = g_DsGrids.Get(dst);
    // The source is looked up only when the destination exists. Both ids may be the same, in which
    // case Assign gets the grid itself.
    CDS_Grid* s = d ? g_DsGrids.Get(src) : nullptr;
    if (!d || !s) {
        Error_Show_Action(kNoStructure, false);
        return;
    }
    d->Assign(s);
}

void F_DsGridResize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = Arg_GetInt32(args, 0), w = Arg_GetInt32(args, 1), h = Arg_GetInt32(args, 2);
    CDS_Grid* g = Grid(id);
    if (!g) return;
    // A size of zero or less is reported as an error and an oversized one is refused below; either
    // way the grid keeps its old size and cells.
    if (w <= 0 || h <= 0) {
        Error_Show_Action(kBadResize, true);
        return;
    }
    if (!CDS_Grid::SizeFits(w, h)) {
        Builtin_Refuse("a grid of %d by %d is larger than %lld cells", w, h, static_cast<long long>(kDsGridMaxCells));
        return;
    }
    g->Resize(w, h);
}

void F_DsGridWidth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set first, so that a bad id leaves 0 as the result.
    SetReal(result, 0.0);
    if (CDS_Grid* g = Grid(Arg_GetInt32(args, 0))) SetReal(result, g->Width());
}

void F_DsGridHeight(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, 0.0);
    if (CDS_Grid* g = Grid(Arg_GetInt32(args, 0))) SetReal(result, g->Height());
}

void F_DsGridClear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* g = Grid(Arg_GetInt32(args, 0))) g->Clear(args[1]);
}

// The guarded store behind ds_grid_set, _set_pre and _set_post: 0 plain,
// 1 the result is the new value, 2 the result is the old value.
void GuardedStore(RValue& result, RValue* args, int give)
{
    // All three are converted before any test. On a bad id or a cell outside the grid nothing is
    // stored and the result is left untouched in every mode.
    const int id = IntArg(args, 0), x = IntArg(args, 1), y = IntArg(args, 2);
    CDS_Grid* g = Grid(id);
    if (!g) return;
    if (!g->Inside(x, y)) {
        OutOfBounds(id, x, y, g);
        return;
    }
    // The old value must be copied out before the store overwrites the cell.
    if (give == 2) RValue_Copy(result, g->At(x, y));
    StoreCell(g, x, y, args[3]);
    if (give == 1) RValue_Copy(result, args[3]);
}

void F_DsGridSet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GuardedStore(result, args, 0);
}
void F_DsGridSetPre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GuardedStore(result, args, 1);
}
void F_DsGridSetPost(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GuardedStore(result, args, 2);
}

void F_DsGridGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int id = IntArg(args, 0), x = IntArg(args, 1), y = IntArg(args, 2);
    CDS_Grid* g = Grid(id);
    if (!g) return;
    if (!g->Inside(x, y)) {
        OutOfBounds(id, x, y, g);
        // A read outside the grid drops whatever the result held, while a bad id above returns
        // with the result untouched.
        RValue_Release(result);
        return;
    }
    GiveCell(result, g->At(x, y));
}

// The fast pair: one unsigned test each of the id and the cell, no words.
inline CDS_Grid* FastGrid(int id, int x, int y)
{
    // The cast folds the negative test into the upper one: -1 becomes 4294967295, which is not
    // below any count. A slot below count can still be empty after a destroy, hence the null test
    // that follows.
    if (uint32_t(id) >= uint32_t(g_DsGrids.count)) return nullptr;
    CDS_Grid* g = g_DsGrids.slots[id];
    return (g && g->Inside(x, y)) ? g : nullptr;
}

void F_DsGridSetUnchecked(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = IntArg(args, 0), x = IntArg(args, 1), y = IntArg(args, 2);
    if (CDS_Grid* g = FastGrid(id, x, y)) StoreCell(g, x, y, args[3]);
}

// Unlike the guarded form, a bad id releases the result here too, since FastGrid does not say
// which of its tests failed.
void F_DsGridGetUnchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int id = IntArg(args, 0), x = IntArg(args, 1), y = IntArg(args, 2);
    if (CDS_Grid* g = FastGrid(id, x, y)) GiveCell(result, g->At(x, y));
    else RValue_Release(result);
}

// Op is fixed at compile time, one handler per table row. The coordinates are passed on untested,
// so dealing with a cell outside the grid is left to CellOp, which is given the id as well.
template <int Op>
void F_DsGridCellOp(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = IntArg(args, 0), x = IntArg(args, 1), y = IntArg(args, 2);
    if (CDS_Grid* g = Grid(id)) g->CellOp(id, Op, x, y, args[3]);
}

// The value follows the rectangle's five arguments, hence args[5] and the 6 in the table rows.
template <int Op>
void F_DsGridRegionOp(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Rect a(args);
    if (CDS_Grid* g = Grid(a.id)) g->RegionOp(Op, a.x1, a.y1, a.x2, a.y2, args[5]);
}

// A disk takes one argument fewer than a rectangle, so the value is args[4].
template <int Op>
void F_DsGridDiskOp(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const Disk a(args);
    if (CDS_Grid* g = Grid(a.id)) g->DiskOp(Op, a.cx, a.cy, a.r, args[4]);
}

// The first id names the grid that is changed, the second the grid that is read. The two may be
// the same grid, so GridRegionOp can be called with itself as the source.
template <int Op>
void F_DsGridGridRegionOp(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = Arg_GetInt32(args, 0), src = Arg_GetInt32(args, 1);
    const int x1 = Arg_GetInt32(args, 2), y1 = Arg_GetInt32(args, 3), x2 = Arg_GetInt32(args, 4),
              y2 = Arg_GetInt32(args, 5), tx = Arg_GetInt32(args, 6), ty = Arg_GetInt32(args, 7);
    CDS_Grid* d = g_DsGrids.Get(id);
    CDS_Grid* s = d ? g_DsGrids.Get(src) : nullptr;
    if (!d || !s) {
        Error_Show_Action(kNoStructure, false);
        return;
    }
    d->GridRegionOp(Op, s, x1, y1, x2, y2, tx, ty);
}

using RectQuery = void (CDS_Grid::*)(RValue&, int, int, int, int) const;
using DiskQuery = void (CDS_Grid::*)(RValue&, double, double, double) const;
using RectSearch = void (CDS_Grid::*)(RValue&, int, int, int, int, const RValue&) const;
using DiskSearch = void (CDS_Grid::*)(RValue&, double, double, double, const RValue&) const;

// The query is a member pointer given as a template argument, so each row gets its own handler
// without a run-time choice. The query writes the result itself; on a bad id the result is left as
// it came in.
template <RectQuery Q>
void F_DsGridRectQuery(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const Rect a(args);
    if (CDS_Grid* g = Grid(a.id)) (g->*Q)(result, a.x1, a.y1, a.x2, a.y2);
}

template <DiskQuery Q>
void F_DsGridDiskQuery(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const Disk a(args);
    if (CDS_Grid* g = Grid(a.id)) (g->*Q)(result, a.cx, a.cy, a.r);
}

template <RectSearch Q>
void F_DsGridRectSearch(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const Rect a(args);
    if (CDS_Grid* g = Grid(a.id)) (g->*Q)(result, a.x1, a.y1, a.x2, a.y2, args[5]);
}

// As with the rectangle search, the value looked for comes last and is passed as it is, without
// conversion to a real.
template <DiskSearch Q>
void F_DsGridDiskSearch(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const Disk a(args);
    if (CDS_Grid* g = Grid(a.id)) (g->*Q)(result, a.cx, a.cy, a.r, args[4]);
}

void F_DsGridShuffle(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CDS_Grid* g = Grid(Arg_GetInt32(args, 0))) g->Shuffle();
}

void F_DsGridWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // DS_GiveText takes over the block that WriteText returns, so it must not be freed here.
    if (CDS_Grid* g = Grid(Arg_GetInt32(args, 0))) DS_GiveText(result, g->WriteText());
}

// The legacy flag counts only when the call has exactly three arguments.
void F_DsGridRead(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int id = Arg_GetInt32(args, 0);
    // The count is tested first, so args[2] is not touched in a two-argument call. A call with a
    // third argument of 1 is legacy; one with 0 is not.
    const bool legacy = argc == 3 && Arg_GetInt32(args, 2) > 0;
    const char* text = DS_TextArg(args, argc, 1);
    // Looked up even when the text is null, so a bad id is still reported. A valid id with a
    // second argument that is not a string does nothing.
    CDS_Grid* g = Grid(id);
    if (g && text) g->ReadText(text, legacy);
}

void F_DsGridSort(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int id = Arg_GetInt32(args, 0), column = Arg_GetInt32(args, 1);
    // Sort takes a sign, not a flag: true becomes 1 and false becomes -1.
    const int direction = Arg_GetBool(args, 2) ? 1 : -1;
    if (CDS_Grid* g = Grid(id)) g->Sort(column, direction);
}

} // namespace

// Swaps the handlers by name. ds_grid_set_pre and ds_grid_set_post have no fast form and stay
// guarded in both modes. InitDSGridFunctions registers the guarded pair, so the fast one is in use
// only after a call with false.
void DS_SetGridAccessors(bool checks)
{
    Code_Function_Replace("ds_grid_set", checks ? F_DsGridSet : F_DsGridSetUnchecked);
    Code_Function_Replace("ds_grid_get", checks ? F_DsGridGet : F_DsGridGetUnchecked);
}

void InitDSGridFunctions()
{
    struct Row {
        const char* name;
        BuiltinHandler handler;
        int args;
    };
    // The number in each row must cover the highest argument its handler reads: ds_grid_set_region
    // reads up to args[5], so it has 6.
    static const Row kRows[] = {
        {"ds_grid_create", F_DsGridCreate, 2},
        {"ds_grid_destroy", F_DsGridDestroy, 1},
        {"ds_grid_copy", F_DsGridCopy, 2},
        {"ds_grid_resize", F_DsGridResize, 3},
        {"ds_grid_width", F_DsGridWidth, 1},
        {"ds_grid_height", F_DsGridHeight, 1},
        {"ds_grid_clear", F_DsGridClear, 2},
        {"ds_grid_set", F_DsGridSet, 4},
        {"ds_grid_set_pre", F_DsGridSetPre, 4},
        {"ds_grid_set_post", F_DsGridSetPost, 4},
        {"ds_grid_add", F_DsGridCellOp<kDsGridAdd>, 4},
        {"ds_grid_multiply", F_DsGridCellOp<kDsGridMultiply>, 4},
        {"ds_grid_set_region", F_DsGridRegionOp<kDsGridSet>, 6},
        {"ds_grid_add_region", F_DsGridRegionOp<kDsGridAdd>, 6},
        {"ds_grid_multiply_region", F_DsGridRegionOp<kDsGridMultiply>, 6},
        {"ds_grid_set_disk", F_DsGridDiskOp<kDsGridSet>, 5},
        {"ds_grid_add_disk", F_DsGridDiskOp<kDsGridAdd>, 5},
        {"ds_grid_multiply_disk", F_DsGridDiskOp<kDsGridMultiply>, 5},
        {"ds_grid_set_grid_region", F_DsGridGridRegionOp<kDsGridSet>, 8},
        {"ds_grid_add_grid_region", F_DsGridGridRegionOp<kDsGridAdd>, 8},
        {"ds_grid_multiply_grid_region", F_DsGridGridRegionOp<kDsGridMultiply>, 8},
        {"ds_grid_get", F_DsGridGet, 3},
        {"ds_grid_get_sum", F_DsGridRectQuery<&CDS_Grid::GetSum>, 5},
        {"ds_grid_get_max", F_DsGridRectQuery<&CDS_Grid::GetMax>, 5},
        {"ds_grid_get_min", F_DsGridRectQuery<&CDS_Grid::GetMin>, 5},
        {"ds_grid_get_mean", F_DsGridRectQuery<&CDS_Grid::GetMean>, 5},
        {"ds_grid_get_disk_sum", F_DsGridDiskQuery<&CDS_Grid::GetDiskSum>, 4},
        {"ds_grid_get_disk_max", F_DsGridDiskQuery<&CDS_Grid::GetDiskMax>, 4},
        {"ds_grid_get_disk_min", F_DsGridDiskQuery<&CDS_Grid::GetDiskMin>, 4},
        {"ds_grid_get_disk_mean", F_DsGridDiskQuery<&CDS_Grid::GetDiskMean>, 4},
        {"ds_grid_value_exists", F_DsGridRectSearch<&CDS_Grid::ValueExists>, 6},
        {"ds_grid_value_x", F_DsGridRectSearch<&CDS_Grid::ValueX>, 6},
        {"ds_grid_value_y", F_DsGridRectSearch<&CDS_Grid::ValueY>, 6},
        {"ds_grid_value_disk_exists", F_DsGridDiskSearch<&CDS_Grid::ValueDiskExists>, 5},
        {"ds_grid_value_disk_x", F_DsGridDiskSearch<&CDS_Grid::ValueDiskX>, 5},
        {"ds_grid_value_disk_y", F_DsGridDiskSearch<&CDS_Grid::ValueDiskY>, 5},
        {"ds_grid_shuffle", F_DsGridShuffle, 1},
        {"ds_grid_write", F_DsGridWrite, 1},
        {"ds_grid_read", F_DsGridRead, 2},
        {"ds_grid_sort", F_DsGridSort, 3},
    };
    // Stops the build when a row is added or lost without this count being changed too.
    static_assert(sizeof(kRows) / sizeof(kRows[0]) == 40);
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.args, true);
}
