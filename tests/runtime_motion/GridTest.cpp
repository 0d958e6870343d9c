// Grids through their builtins: creation and the grid table, cells and
// rectangles, instances marked with and without precise shapes, the search's
// edge cases (the inner point of a diagonal route, a diagonal gap, the grid's
// far edge, forbidden corners, marks reset), the path check, and the copy
// into a ds_grid with its two errors.
#include "MotionFixture.h"

#include <cmath>

namespace motiontest {
namespace {

class Grid : public MotionTest {
protected:
    // A grid made through the builtin, its id.
    static int Create(int left, int top, int h, int v, int cw, int ch)
    {
        return int(Num("mp_grid_create", {double(left), double(top), double(h), double(v), double(cw), double(ch)}));
    }
    static int Cell(int grid, int i, int j)
    {
        return int(Num("mp_grid_get_cell", {double(grid), double(i), double(j)}));
    }
    // The cells row by row: '#' forbidden, '.' free, '?' anything else.
    static std::string Cells(int grid, int h, int v)
    {
        std::string s;
        for (int j = 0; j < v; ++j) {
            if (j) s += '/';
            for (int i = 0; i < h; ++i) {
                const int c = Cell(grid, i, j);
                s += c == -1 ? '#' : c == 0 ? '.' : '?';
            }
        }
        return s;
    }
    static bool Route(int grid, int path, float sx, float sy, float gx, float gy, bool diagonal)
    {
        return Num("mp_grid_path", {double(grid), double(path), sx, sy, gx, gy, diagonal ? 1.0 : 0.0}) != 0;
    }
    static void Forbid(int grid, std::initializer_list<std::pair<int, int>> cells)
    {
        for (const auto& c : cells) Call("mp_grid_add_cell", {double(grid), double(c.first), double(c.second)});
    }
};

TEST_F(Grid, ADiagonalRouteGoesThroughTheCellCentreAndEndsAtTheGoal)
{
    const int g = Create(0, 0, 3, 3, 10, 10);
    const int p = Path_Add();
    ASSERT_TRUE(Route(g, p, 1.5f, 2.25f, 27.5f, 23.25f, true));
    EXPECT_EQ(Points(p), (std::vector<float>{1.5f, 2.25f, 15, 15, 27.5f, 23.25f}));
    EXPECT_FALSE(Path_Data(p)->GetClosed());
    EXPECT_EQ(Path_Data(p)->GetKind(), kPathStraight);
    // Without diagonals: four steps along the edges. The walk back from the
    // goal tries left first, so the route ends along the bottom row.
    ASSERT_TRUE(Route(g, p, 1.5f, 2.25f, 27.5f, 23.25f, false));
    EXPECT_EQ(Points(p), (std::vector<float>{1.5f, 2.25f, 5, 15, 5, 25, 15, 25, 27.5f, 23.25f}));
    // Start and goal in one cell: just the two points.
    ASSERT_TRUE(Route(g, p, 11, 12, 18, 19, true));
    EXPECT_EQ(Points(p), (std::vector<float>{11, 12, 18, 19}));
    // Odd cell sizes: the centres' halves are truncated.
    const int odd = Create(100, 50, 3, 1, 7, 5);
    ASSERT_TRUE(Route(odd, p, 100, 50, 120, 54, false));
    EXPECT_EQ(Points(p), (std::vector<float>{100, 50, 110, 52, 120, 54}));
}

TEST_F(Grid, ADiagonalGapBetweenTwoForbiddenCellsIsNotCrossed)
{
    const int g = Create(0, 0, 2, 2, 10, 10);
    Forbid(g, {{1, 0}, {0, 1}});
    const int p = Path_Add();
    EXPECT_FALSE(Route(g, p, 5, 5, 15, 15, true));
    EXPECT_EQ(Path_Data(p)->GetNumber(), 0) << "a failed search leaves the path alone";
    EXPECT_EQ(Cells(g, 2, 2), ".#/#.");
    // One of the two cells free again: the route goes round it.
    Call("mp_grid_clear_cell", {double(g), 1, 0});
    ASSERT_TRUE(Route(g, p, 5, 5, 15, 15, true));
    EXPECT_EQ(Points(p), (std::vector<float>{5, 5, 15, 5, 15, 15}));
}

TEST_F(Grid, StartAndGoalMustLieInsideOnFreeCells)
{
    // Columns cover x 20..59, rows y 30..49.
    const int g = Create(20, 30, 4, 2, 10, 10);
    Forbid(g, {{3, 1}});
    const int p = Path_Add();
    struct Case {
        float sx, sy, gx, gy;
        bool found;
    };
    const Case cases[] = {
        {59, 30, 20, 49, true},     // the last pixels inside
        {60, 30, 25, 35, false},    // start at left + cell width x count
        {25, 50, 25, 35, false},    // start at top + cell height x count
        {19, 35, 25, 35, false},    // left of the grid
        {25, 35, 60, 35, false},    // goal beyond the right edge
        {25, 35, 25, 29, false},    // goal above the grid
        {55, 45, 25, 35, false},    // start on a forbidden cell
        {25, 35, 55, 45, false},    // goal on a forbidden cell
        {59.9f, 30, 25, 35, true},  // coordinates truncated to whole pixels
        {std::nanf(""), 30, 25, 35, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Route(g, p, c.sx, c.sy, c.gx, c.gy, true), c.found) << c.sx << "," << c.sy << " " << c.gx << ","
                                                                        << c.gy;
        EXPECT_EQ(Cells(g, 4, 2), "..../...#");
    }
}

TEST_F(Grid, RoutesNeverCutAForbiddenCorner)
{
    // Forbidden (2, 3) and (4, 2); from cell (5, 2) to (0, 3) with diagonals.
    const int g = Create(0, 0, 6, 4, 10, 10);
    Forbid(g, {{2, 3}, {4, 2}});
    const int p = Path_Add();
    ASSERT_TRUE(Route(g, p, 55, 25, 5, 35, true));
    const std::vector<float> xy = Points(p);
    EXPECT_EQ(xy, (std::vector<float>{55, 25, 55, 15, 45, 15, 35, 15, 25, 25, 15, 25, 5, 35}));
    // No diagonal step passes a forbidden cell beside it.
    for (size_t k = 2; k + 1 < xy.size(); k += 2) {
        const int i0 = int(xy[k - 2]) / 10, j0 = int(xy[k - 1]) / 10, i1 = int(xy[k]) / 10, j1 = int(xy[k + 1]) / 10;
        EXPECT_LE(std::abs(i1 - i0) + std::abs(j1 - j0), 2);
        EXPECT_EQ(Cell(g, i1, j1), 0);
        if (i0 != i1 && j0 != j1) {
            EXPECT_EQ(Cell(g, i1, j0), 0) << "step " << k / 2;
            EXPECT_EQ(Cell(g, i0, j1), 0) << "step " << k / 2;
        }
    }
}

TEST_F(Grid, TheRouteIsAShortestOneWhenANeighbourWasMarkedFirst)
{
    // A neighbour reached first from elsewhere must not hide the diagonal
    // step beside it: four steps, not five.
    const int g = Create(0, 0, 5, 5, 10, 10);
    Forbid(g, {{1, 1}, {3, 2}});
    const int p = Path_Add();
    ASSERT_TRUE(Route(g, p, 45, 25, 15, 25, true));
    EXPECT_EQ(Points(p), (std::vector<float>{45, 25, 45, 35, 35, 35, 25, 35, 15, 25}));
}

TEST_F(Grid, NoRouteAcrossAWallAndTheMarksAreReset)
{
    const int g = Create(0, 0, 5, 3, 8, 8);
    Call("mp_grid_add_rectangle", {double(g), 16, 0, 23, 23});   // column 2
    const int p = Path_Add();
    EXPECT_FALSE(Route(g, p, 0, 0, 39, 23, true));
    EXPECT_EQ(Cells(g, 5, 3), "..#../..#../..#..");
    Call("mp_grid_clear_cell", {double(g), 2, 2});
    EXPECT_TRUE(Route(g, p, 0, 0, 39, 23, true));
    EXPECT_EQ(Cells(g, 5, 3), "..#../..#../.....");
}

TEST_F(Grid, ALargeSearchGrowsItsQueueInOrder)
{
    // From the centre of an open 1200 x 1200 grid with diagonals the
    // frontier holds more than 4096 cells, so the queue doubles during the
    // search; the route and the reset cells come out as on a small grid.
    const int n = 1200;
    const int g = Create(0, 0, n, n, 1, 1);
    const int p = Path_Add();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Route(g, p, 600, 600, 0, 1199, true)) << round;
        const std::vector<float> xy = Points(p);
        ASSERT_EQ(xy.size(), size_t(2 * 601)) << "600 steps";
        for (size_t k = 2; k < xy.size(); k += 2) {
            EXPECT_EQ(std::fabs(xy[k] - xy[k - 2]), 1.0f) << k;
            ASSERT_LE(std::fabs(xy[k + 1] - xy[k - 1]), 1.0f) << k;
        }
        EXPECT_EQ(Cell(g, 600, 600), 0);
        EXPECT_EQ(Cell(g, 0, 0), 0);
        EXPECT_EQ(Cell(g, 1199, 1199), 0);
    }
    CGrid* grid = MPGrid_Get(g);
    ASSERT_NE(grid, nullptr);
    int marked = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) marked += grid->GetCell(i, j) != 0;
    EXPECT_EQ(marked, 0);
}

TEST_F(Grid, RectanglesCoverTheCellsTheyReachAndNothingOutside)
{
    struct Case {
        const char* what;
        float x1, y1, x2, y2;
        const char* cells;   // 4 x 3 cells of 16 pixels from (0, 0)
    };
    const Case cases[] = {
        {"one pixel", 5, 5, 5, 5, "#.../..../...."},
        {"corners in any order", 40, 20, 17, 16, "..../.##./...."},
        {"a far edge on a cell border", 0, 0, 16, 0, "##../..../...."},
        {"left of the grid within one cell", -10, 0, -1, 40, "..../..../...."},
        {"above the grid within one cell", 0, -15, 63, -0.5f, "..../..../...."},
        {"reaching in from the left", -10, 20, 0, 20, "..../#.../...."},
        {"beyond the right and bottom", 64, 48, 100, 100, "..../..../...."},
        {"across the whole grid", -1000, 17, 1000, 17, "..../####/...."},
        {"fractions", 15.9f, 31.9f, 16.0f, 32.0f, "..../##../##.."},
    };
    for (const Case& c : cases) {
        const int g = Create(0, 0, 4, 3, 16, 16);
        Call("mp_grid_add_rectangle", {double(g), c.x1, c.y1, c.x2, c.y2});
        EXPECT_EQ(Cells(g, 4, 3), c.cells) << c.what;
        // Clearing the same rectangle of a full grid frees the same cells.
        Call("mp_grid_add_rectangle", {double(g), 0, 0, 63, 47});
        Call("mp_grid_clear_rectangle", {double(g), c.x1, c.y1, c.x2, c.y2});
        std::string inverse = c.cells;
        for (char& ch : inverse)
            if (ch != '/') ch = ch == '#' ? '.' : '#';
        EXPECT_EQ(Cells(g, 4, 3), inverse) << c.what;
        Call("mp_grid_destroy", {double(g)});
    }
    // A grid that lies left of and above the origin: floor, not truncation.
    const int g = Create(-40, -40, 3, 3, 16, 16);
    Call("mp_grid_add_rectangle", {double(g), -100, -100, -41, -41});
    EXPECT_EQ(Cells(g, 3, 3), ".../.../...");
    Call("mp_grid_add_rectangle", {double(g), -24, -24, -24, -24});
    EXPECT_EQ(Cells(g, 3, 3), ".../.#./...") << "-24 lies in column and row 1 (-24..-9)";
}

TEST_F(Grid, CellsOutsideTheGridAreIgnoredAndReadForbidden)
{
    const int g = Create(0, 0, 3, 2, 10, 10);
    Call("mp_grid_add_cell", {double(g), 3, 0});
    Call("mp_grid_add_cell", {double(g), -1, 1});
    Call("mp_grid_add_cell", {double(g), 0, 2});
    EXPECT_EQ(Cells(g, 3, 2), ".../...");
    for (auto [i, j] : {std::pair{3, 0}, {-1, 0}, {0, 2}, {0, -1}, {1 << 30, 1 << 30}}) EXPECT_EQ(Cell(g, i, j), -1);
    Call("mp_grid_add_cell", {double(g), 2, 1});
    EXPECT_EQ(Cell(g, 2, 1), -1);
    Call("mp_grid_clear_all", {double(g)});
    EXPECT_EQ(Cells(g, 3, 2), ".../...");
}

TEST_F(Grid, CreateRefusesSizesThatCannotWork)
{
    struct Case {
        int h, v, cw, ch;
    };
    const Case bad[] = {
        {4, 4, 0, 16}, {4, 4, 16, 0}, {4, 4, -3, 16}, {0, 4, 16, 16}, {4, -1, 16, 16}, {65536, 65536, 1, 1},
        {46341, 46341, 1, 1},
    };
    for (const Case& c : bad) {
        m_out.Clear();
        EXPECT_EQ(Create(0, 0, c.h, c.v, c.cw, c.ch), -1) << c.h << "x" << c.v << " cells of " << c.cw << "x" << c.ch;
        EXPECT_NE(Out().find("mp_grid_create"), std::string::npos) << Out();
    }
    EXPECT_TRUE(g_Grids.empty()) << "no slot was taken";
    m_out.Clear();
    EXPECT_EQ(Create(0, 0, 1, 1, 1, 1), 0);
    EXPECT_EQ(Out(), "");
}

TEST_F(Grid, TheTableReusesEmptySlotsAndIgnoresBadIds)
{
    const int a = Create(0, 0, 2, 2, 10, 10), b = Create(0, 0, 2, 2, 10, 10), c = Create(0, 0, 2, 2, 10, 10);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    Call("mp_grid_destroy", {double(b)});
    Call("mp_grid_destroy", {double(b)});
    EXPECT_EQ(Create(0, 0, 2, 2, 10, 10), 1) << "the first empty slot";
    EXPECT_EQ(Create(0, 0, 2, 2, 10, 10), 3);
    Call("mp_grid_destroy", {double(a)});
    const int p = Path_Add();
    for (double id : {double(a), -1.0, 4.0, 1e9}) {
        EXPECT_EQ(Cell(int(id), 0, 0), -1) << id;
        EXPECT_EQ(Num("mp_grid_path", {id, double(p), 1, 1, 2, 2, 1}), 0) << id;
        Call("mp_grid_add_cell", {id, 0, 0});
        Call("mp_grid_clear_cell", {id, 0, 0});
        Call("mp_grid_clear_all", {id});
        Call("mp_grid_add_rectangle", {id, 0, 0, 5, 5});
        Call("mp_grid_clear_rectangle", {id, 0, 0, 5, 5});
        Call("mp_grid_add_instances", {id, -3, 0});
        Call("mp_grid_draw", {id});
        Call("mp_grid_destroy", {id});
    }
    EXPECT_EQ(Out(), "") << "bad ids are ignored without a report";
    EXPECT_EQ(Cell(c, 0, 0), 0);
}

TEST_F(Grid, PathBuiltinsCheckTheirPathFirst)
{
    Enter();
    const int g = Create(0, 0, 2, 2, 10, 10);
    CInstance* m = Make(kMover, 10, 10);
    struct Case {
        const char* name;
        std::vector<double> args;
    };
    // Path 7 does not exist; the grid id is also bad in the last case: the
    // path is still what is reported.
    const Case cases[] = {
        {"mp_grid_path", {double(g), 7, 1, 1, 15, 15, 1}},
        {"mp_grid_path", {99, 7, 1, 1, 15, 15, 1}},
        {"mp_linear_path", {7, 100, 100, 4, 0}},
        {"mp_linear_path_object", {7, 100, 100, 4, kWall}},
        {"mp_potential_path", {7, 100, 100, 4, 3, 0}},
        {"mp_potential_path_object", {7, 100, 100, 4, 3, kWall}},
    };
    for (const Case& c : cases) {
        m_out.Clear();
        std::vector<Value> values(c.args.begin(), c.args.end());
        std::vector<RValue*> ptrs;
        for (Value& v : values) ptrs.push_back(&v.v);
        Value result;
        Builtin_Call(m, nullptr, &result.v, int(ptrs.size()), Id(c.name), ptrs.data());
        EXPECT_EQ(result.v.kind, VALUE_UNDEFINED) << c.name;
        EXPECT_NE(Out().find("Trying to assign to a non-existing path."), std::string::npos) << c.name << Out();
    }
    EXPECT_FLOAT_EQ(m->x, 10.0f);
}

TEST_F(Grid, InstancesMarkTheCellsUnderTheirBox)
{
    Enter();
    // Cells of 8 pixels from (0, 0), 10 x 10.
    const int g = Create(0, 0, 10, 10, 8, 8);
    CInstance* block = Make(kBlock, 4, 4);        // box 4..35: cells 0..4
    Call("mp_grid_add_instances", {double(g), double(block->id), 0});
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) EXPECT_EQ(Cell(g, i, j), (i <= 4 && j <= 4) ? -1 : 0) << i << "," << j;

    // A box wholly left of and above the grid by less than a cell marks
    // nothing.
    Call("mp_grid_clear_all", {double(g)});
    CInstance* near = Make(kMover, -20, -20);     // box -20..-5
    Call("mp_grid_add_instances", {double(g), double(near->id), 0});
    EXPECT_EQ(Num("mp_grid_get_cell", {double(g), 0, 0}), 0);

    // Precise: the triangle (pixels x <= y) at (40, 40) marks the cells its
    // mask meets: not those above the diagonal.
    CInstance* tri = Make(kTri, 40, 40);          // box 40..71: cells 5..8
    Call("mp_grid_add_instances", {double(g), double(tri->id), 1});
    std::string precise;
    for (int j = 5; j <= 8; ++j) {
        for (int i = 5; i <= 8; ++i) precise += Cell(g, i, j) == -1 ? '#' : '.';
        precise += '/';
    }
    EXPECT_EQ(precise, "#.../##../###./####/");
    Call("mp_grid_add_instances", {double(g), double(tri->id), 0});
    for (int i = 5; i <= 8; ++i)
        for (int j = 5; j <= 8; ++j) EXPECT_EQ(Cell(g, i, j), -1) << "without precise the whole box";
}

TEST_F(Grid, InstancesAreChosenAsTheirReferenceSays)
{
    Enter();
    // One cell per 32 pixels; each instance fills exactly one cell.
    CInstance* wall = Make(kWall, 0, 0);          // cell 0
    Make(kWallChild, 32, 0);                      // cell 1
    CInstance* block = Make(kBlock, 64, 0);       // cell 2
    CInstance* gone = Make(kBlock, 96, 0);        // cell 3, deactivated
    Instance_Deactivate(gone);
    struct Case {
        const char* what;
        int obj;
        const char* cells;
    };
    const Case cases[] = {
        {"self", -1, "#..."},
        {"other", -2, "..#."},
        {"every active instance", -3, "###."},
        {"an object and its children", kWall, "##.."},
        {"the child object alone", kWallChild, ".#.."},
        {"an id", 0, "..#."},               // block's id, filled in below
        {"a deactivated id", 1, "...."},    // gone's id
        {"noone", -4, "...."},
        {"an object without instances", kTri, "...."},
    };
    for (const Case& c : cases) {
        const int g = Create(0, 0, 4, 1, 32, 32);
        int obj = c.obj;
        if (std::string(c.what) == "an id") obj = block->id;
        if (std::string(c.what) == "a deactivated id") obj = gone->id;
        Call("mp_grid_add_instances", {double(g), double(obj), 0}, wall, block);
        EXPECT_EQ(Cells(g, 4, 1), c.cells) << c.what;
        Call("mp_grid_destroy", {double(g)});
    }
}

TEST_F(Grid, CopiesIntoADsGridOfTheSameSize)
{
    const int g = Create(0, 0, 3, 2, 10, 10);
    Forbid(g, {{2, 0}, {0, 1}});
    const int ds = int(Num("ds_grid_create", {3, 2}));
    Call("ds_grid_set", {double(ds), 1, 1, 42});
    m_out.Clear();
    Call("mp_grid_to_ds_grid", {double(g), double(ds)});
    EXPECT_EQ(Out(), "");
    const double expect[3][2] = {{0, -1}, {0, 0}, {-1, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(Num("ds_grid_get", {double(ds), double(i), double(j)}), expect[i][j]) << i << "," << j;

    struct Case {
        const char* what;
        int grid, dsGrid;
        const char* message;
    };
    const int small = int(Num("ds_grid_create", {2, 3}));
    Call("ds_grid_set", {double(small), 0, 0, 7});
    const Case errors[] = {
        {"no such grid", 5, ds, "Invalid source or destination grid"},
        {"no such ds_grid", g, 40, "Invalid source or destination grid"},
        {"sizes differ", g, small, "Error, grid sizes do not match (mp_grid_to_ds_grid) \n"},
    };
    for (const Case& c : errors) {
        m_out.Clear();
        Call("mp_grid_to_ds_grid", {double(c.grid), double(c.dsGrid)});
        EXPECT_NE(Out().find(c.message), std::string::npos) << c.what << ": " << Out();
    }
    EXPECT_EQ(Num("ds_grid_get", {double(small), 0, 0}), 7) << "nothing copied";
}

} // namespace
} // namespace motiontest
