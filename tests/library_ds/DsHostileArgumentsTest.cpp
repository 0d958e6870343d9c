// Positions, sizes and bucket counts a structure cannot hold: each call ends
// in a runtime error naming the builtin and the argument, or in a clamp, and
// never asks for more memory than its real work needs.
#include "DsFixture.h"
#include "HostileCalls.h"
#include "library/Support_Data_Structures.h"
#include "library/Support_Data_Structures_Grid.h"

#include <cmath>

namespace {

using hostile::Error;
using hostile::Quiet;
using hostile::Real;

class DsHostileArguments : public DsTest {};

TEST_F(DsHostileArguments, ListPositionsPastWhatAListHolds)
{
    const double list = CallReal("ds_list_create", {});
    const hostile::Case cases[] = {
        Error("ds_list_set", {list, 2147483647.0, 0}, "ds_list_set argument 2 out of range (2147483647)"),
        Error("ds_list_set_pre", {list, 2147483646.0, 0}, "ds_list_set_pre argument 2 out of range (2147483646)"),
        Error("ds_list_set_post", {list, 2147483647.0, 0}, "ds_list_set_post argument 2 out of range"),
        Error("ds_list_set", {list, double(kDsListMaxCount), 0}, "ds_list_set argument 2 out of range (67108864)"),
        // Negative and not-a-number positions do nothing, as before.
        Quiet("ds_list_set", {list, -1.0, 0}),
        Quiet("ds_list_set", {list, -2147483648.0, 0}),
        Quiet("ds_list_set", {list, 1e18, 0}),
        Real("ds_list_size", {list}, 0),
        Quiet("ds_list_set", {list, NAN, 0}),  // not a number reads as position 0
        Real("ds_list_size", {list}, 1),
        // A position inside the bound still grows the list up to it.
        Quiet("ds_list_set", {list, 5.0, 7}),
        Real("ds_list_size", {list}, 6),
    };
    for (const hostile::Case& c : cases) hostile::Expect(c);
}

TEST_F(DsHostileArguments, GridSizesPastWhatAGridHolds)
{
    const hostile::Case cases[] = {
        // 2^31 - 1 squared: the byte count would wrap a 64-bit size.
        Error("ds_grid_create", {2147483647.0, 2147483647.0}, "ds_grid_create: a grid of 2147483647 by 2147483647"),
        Error("ds_grid_create", {65536.0, 65536.0}, "larger than 67108864 cells"),
        Error("ds_grid_create", {67108865.0, 1.0}, "ds_grid_create"),
        // No cells at any width: nothing to allocate.
        Real("ds_grid_create", {2147483647.0, 0.0}, NAN),
        Real("ds_grid_create", {-2147483648.0, 2147483647.0}, NAN),
    };
    for (const hostile::Case& c : cases) hostile::Expect(c);
    const double grid = CallReal("ds_grid_create", {Num(4), Num(4)});
    const hostile::Case resizes[] = {
        Error("ds_grid_resize", {grid, 2147483647.0, 2147483647.0}, "ds_grid_resize: a grid of 2147483647 by"),
        Error("ds_grid_resize", {grid, 8193.0, 8193.0}, "ds_grid_resize"),
        Real("ds_grid_width", {grid}, 4),  // a refused resize leaves the grid alone
        Quiet("ds_grid_resize", {grid, 3.0, 5.0}),
        Real("ds_grid_height", {grid}, 5),
    };
    for (const hostile::Case& c : resizes) hostile::Expect(c);
}

TEST_F(DsHostileArguments, MapBucketCounts)
{
    const hostile::Case cases[] = {
        Error("ds_map_create", {2147483647.0}, "ds_map_create argument 1 out of range (2147483647)"),
        Error("ds_map_create", {double(kDsMapMaxBuckets + 1)}, "ds_map_create argument 1 out of range"),
        // Counts below one are one bucket; the largest accepted is made.
        Real("ds_map_create", {-2147483648.0}, NAN),
        Real("ds_map_create", {NAN}, NAN),
        Real("ds_map_create", {16.0}, NAN),
    };
    for (const hostile::Case& c : cases) hostile::Expect(c);
}

} // namespace
