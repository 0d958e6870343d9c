// Grids and the grid builtins: a table of random grids and operations from a
// Python model (tests/data/library_dsgrid), the edge cases of cells,
// rectangles and disks, sort, shuffle, resize, and the two accessor forms.
#include "library_ds/DsFixture.h"
#include "library_dstext/DsTokens.h"

#include <cmath>
#include <fstream>
#include <limits>

#include "core/Random.h"
#include "library/Support_Data_Structures_Grid.h"
#include "runtime/ReleaseMode.h"

namespace {

// Runs of whitespace count as one separator, so no token is empty and a blank string gives an
// empty vector.
std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string t;
    while (ss >> t) out.push_back(t);
    return out;
}

// Tests reach grids through the builtins and read the results back as text. The accessors in use
// depend on the release mode, which is global, so it is set on the way in and again on the way
// out.
class DsGrid : public DsTest {
protected:
    void SetUp() override
    {
        DsTest::SetUp();
        // What the wiring connects: the grid switcher and tql_release_mode.
        g_ReleaseModeSwitchers.Add(DS_SetGridAccessors);
        int id;
        // SetUp runs before every test, so the lookup keeps tql_release_mode from being registered
        // a second time.
        if (!Code_Function_Find("tql_release_mode", &id)) InitReleaseModeFunctions();
        // True means checks on here, the reverse of the script call: tql_release_mode(1)
        // corresponds to false.
        Runner_SetReleaseMode(true);
    }
    void TearDown() override
    {
        // A test that ends, or stops early, with the checks off must not hand that mode on to the
        // next one.
        Runner_SetReleaseMode(true);
        DsTest::TearDown();
    }
    // A grid made from "W H cells..." (column by column).
    double Make(const std::vector<std::string>& t)
    {
        const int w = std::stoi(t[0]), h = std::stoi(t[1]);
        const double id = CallReal("ds_grid_create", {Num(w), Num(h)});
        // Cells start after the two sizes and run down each column: with height 2, the third cell
        // goes to (1,0).
        size_t k = 2;
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) Call("ds_grid_set", {Num(id), Num(x), Num(y), Parse(t[k++])});
        return id;
    }
    std::string Cells(double id)
    {
        // Read straight from the pool with no null test, so the id must name a live grid. The walk
        // is column by column, as in Make, which lets the output be compared with the model's
        // list.
        CDS_Grid* g = g_DsGrids.Get(int(id));
        std::string out;
        for (int x = 0; x < g->Width(); ++x)
            for (int y = 0; y < g->Height(); ++y) out += (out.empty() ? "" : " ") + Token(g->At(x, y));
        return out;
    }
    // A grid of the given rows ("a b c" per row; numbers are reals, others strings).
    double Rows(std::initializer_list<std::vector<Held>> rows)
    {
        // The width comes from the first row, so there must be at least one row and no later row
        // may be shorter.
        const int h = int(rows.size()), w = int(rows.begin()->size());
        const double id = CallReal("ds_grid_create", {Num(w), Num(h)});
        int y = 0;
        for (const auto& row : rows) {
            for (int x = 0; x < w; ++x) Call("ds_grid_set", {Num(id), Num(x), Num(y), row[size_t(x)]});
            ++y;
        }
        return id;
    }
    // Text lets one comparison serve both kinds of cell: the real 2 reads as "2".
    std::string Get(double id, int x, int y) { return Call("ds_grid_get", {Num(id), Num(x), Num(y)}).Text(); }
};

// Each line of the data has five fields: the builtin, its arguments, the cells of the target grid,
// the source grid, and the expected outcome.
TEST_F(DsGrid, OperationsAgreeWithTheModel)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/library_dsgrid/grid_cases.txt");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        // Fields contain spaces themselves, so the split is on the whole three-character
        // separator, and the last field runs to the end of the line.
        for (size_t p = 0;;) {
            const size_t q = line.find(" | ", p);
            f.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
            if (q == std::string::npos) break;
            p = q + 3;
        }
        ASSERT_EQ(f.size(), 5u) << line;
        // Grids of earlier cases are dropped first, so each case runs against its own grids alone.
        DS_FreeAll();
        const double id = Make(Split(f[2]));
        std::vector<Held> args{Num(id)};
        // The word "self" passes the target as its own source, and "-" means no source. Any other
        // text is built into a second grid, whose id goes in before the remaining arguments.
        if (f[3] == "self") args.push_back(Num(id));
        else if (f[3] != "-") args.push_back(Num(Make(Split(f[3]))));
        // Tokens starting with r or s, and the token u, are tagged values for Parse; the rest are
        // plain numbers such as coordinates.
        for (const std::string& a : Split(f[1])) args.push_back(a[0] == 'r' || a[0] == 's' || a == "u" ? Parse(a) : Num(std::stod(a)));
        const std::string& name = f[0];
        Held r;
        {
            int fid = -1;
            ASSERT_TRUE(Code_Function_Find(name.c_str(), &fid)) << name;
            std::vector<RValue> argv;
            for (const Held& a : args) argv.push_back(a.v);
            g_BuiltinFunctions[fid].handler(r.v, nullptr, nullptr, int(argv.size()), argv.data());
        }
        const std::vector<std::string> want = Split(f[4]);
        // An expected grid is compared with the target's cells, rejoined with single spaces as
        // Cells writes them; otherwise the value the handler returned is compared.
        if (want[0] == "grid") {
            std::string cells;
            for (size_t i = 1; i < want.size(); ++i) cells += (i > 1 ? " " : "") + want[i];
            EXPECT_EQ(Cells(id), cells) << line;
        } else {
            EXPECT_EQ(Token(r.v), want[1]) << line;
        }
        ++n;
    }
    // If the data file did not open, the loop would run zero times and nothing would fail; the
    // exact count catches that.
    EXPECT_EQ(n, 240);
    EXPECT_EQ(Log(), "");
}

TEST_F(DsGrid, CellOperations)
{
    struct Case {
        int op;
        Held cell, value;
        const char* want;
    };
    // Adding joins two strings, but a string added to a number replaces it. Multiplying leaves a
    // string cell as it was, and an undefined cell takes the number added to it.
    const Case kCases[] = {
        {kDsGridAdd, Str("a"), Str("b"), "ab"},
        {kDsGridAdd, Num(5), Str("b"), "b"},
        {kDsGridMultiply, Str("a"), Num(2), "a"},
        {kDsGridAdd, Held(), Num(2), "2"},
        {kDsGridAdd, Num(2), Num(3), "5"},
        {kDsGridMultiply, Num(2), Num(3), "6"},
        {kDsGridSet, Str("x"), Num(1), "1"},
    };
    for (const Case& c : kCases) {
        Held cell = c.cell;
        DS_GridApplyOp(c.op, cell.v, c.value.v);
        EXPECT_EQ(cell.Text(), c.want) << c.op;
    }
    // A join past 1023 bytes is cut before a character it would split.
    std::string left(1022, 'x');
    // 1022 plus 2 bytes is 1024, one too many. Cutting at 1023 would keep half of the character,
    // so all of it goes and the length stays 1022.
    Held cell = Str(left.c_str());
    DS_GridApplyOp(kDsGridAdd, cell.v, Str("\xC3\xA9").v);  // a two-byte character at 1022..1023
    EXPECT_EQ(RValue_GetStringLength(cell.v), 1022u);
    // One byte shorter, 1021 plus 2 is exactly 1023, and the character is kept.
    Held fits = Str(std::string(1021, 'x').c_str());
    DS_GridApplyOp(kDsGridAdd, fits.v, Str("\xC3\xA9").v);
    EXPECT_EQ(RValue_GetStringLength(fits.v), 1023u);
    // A cell added to itself doubles; a string repeats.
    Held self = Str("ab");
    // Target and source are the same value, so the source text has to be read before the cell is
    // overwritten.
    DS_GridApplyOp(kDsGridAdd, self.v, self.v);
    EXPECT_EQ(self.Text(), "abab");
}

TEST_F(DsGrid, RectanglesDisksAndSearches)
{
    double g = CallReal("ds_grid_create", {Num(6), Num(6)});
    // The corners are given in reverse, (3,4) to (1,2), and must be put in order: 3 by 3 cells of
    // 1 give the sum 9.
    Call("ds_grid_set_region", {Num(g), Num(3), Num(4), Num(1), Num(2), Num(1)});
    EXPECT_EQ(CallReal("ds_grid_get_sum", {Num(g), Num(1), Num(2), Num(3), Num(4)}), 9.0);
    EXPECT_EQ(CallReal("ds_grid_get_sum", {Num(g), Num(0), Num(0), Num(5), Num(5)}), 9.0);
    Call("ds_grid_set_region", {Num(g), Num(10), Num(10), Num(20), Num(20), Num(5)});  // wholly outside
    EXPECT_EQ(CallReal("ds_grid_get_sum", {Num(g), Num(0), Num(0), Num(5), Num(5)}), 9.0);

    struct DiskCase {
        double cx, cy, r;
        int cells;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A disk includes its edge: from 2.5, radius 0.5 just reaches columns 2 and 3, while radius 0
    // reaches no cell. A radius of 0 on a cell covers that one cell, and a negative or non-finite
    // input covers none.
    const DiskCase kDisks[] = {
        {2, 3, 0, 1}, {2.5, 3, 0, 0}, {2.5, 3, 0.5, 2}, {nan, 3, 2, 0}, {2, inf, 2, 0}, {2, 3, nan, 0}, {2, 3, inf, 0}, {2, 3, -1, 0},
    };
    // At the grid itself: the builtins' converter already reads a number
    // that is not finite as 0.
    for (const DiskCase& d : kDisks) {
        CDS_Grid grid(6, 6);
        grid.DiskOp(kDsGridSet, d.cx, d.cy, d.r, RValue_MakeReal(1));
        Held sum;
        grid.GetDiskSum(sum.v, d.cx, d.cy, d.r);
        EXPECT_EQ(sum.Real(), d.cells) << d.cx << " " << d.cy << " " << d.r;
        // The disk sum shows that reading covers the cells just written; the sum over the whole
        // grid shows that no others were touched.
        grid.GetSum(sum.v, 0, 0, 5, 5);
        EXPECT_EQ(sum.Real(), d.cells) << d.cx << " " << d.cy << " " << d.r;
    }
    double k = CallReal("ds_grid_create", {Num(6), Num(6)});
    Call("ds_grid_set_disk", {Num(k), Num(nan), Num(3), Num(inf), Num(1)});  // centre (0, 3), radius 0
    EXPECT_EQ(CallReal("ds_grid_get_sum", {Num(k), Num(0), Num(0), Num(5), Num(5)}), 1.0);
    double c = CallReal("ds_grid_create", {Num(6), Num(6)});
    Call("ds_grid_set_disk", {Num(c), Num(2.5), Num(3), Num(0.5), Num(1)});
    EXPECT_EQ(Get(c, 2, 3), "1");
    EXPECT_EQ(Get(c, 3, 3), "1");

    double v = CallReal("ds_grid_create", {Num(4), Num(6)});
    Call("ds_grid_set", {Num(v), Num(3), Num(0), Str("here")});
    // Of the two matches, (3,0) and (1,5), the search must give the second, because it finishes a
    // column before moving to the next x.
    Call("ds_grid_set", {Num(v), Num(1), Num(5), Str("here")});
    EXPECT_EQ(CallReal("ds_grid_value_x", {Num(v), Num(0), Num(0), Num(3), Num(5), Str("here")}), 1.0);
    EXPECT_EQ(CallReal("ds_grid_value_y", {Num(v), Num(0), Num(0), Num(3), Num(5), Str("here")}), 5.0);
    EXPECT_EQ(CallReal("ds_grid_value_exists", {Num(v), Num(0), Num(0), Num(3), Num(5), Str("gone")}), 0.0);
    EXPECT_EQ(CallReal("ds_grid_value_x", {Num(v), Num(0), Num(0), Num(3), Num(5), Str("gone")}), -1.0);

    double m = Rows({{Num(1), Num(2), Str("x")}});
    // The string counts neither in the sum nor in the divisor: (1 + 2) / 2 is 1.5, whereas
    // dividing by three cells would give 1.
    EXPECT_EQ(CallReal("ds_grid_get_mean", {Num(m), Num(0), Num(0), Num(2), Num(0)}), 1.5);
    double s = Rows({{Str("x"), Str("y")}});
    // With no numbers in the region the mean is 0 and not a division by zero.
    EXPECT_EQ(CallReal("ds_grid_get_mean", {Num(s), Num(0), Num(0), Num(1), Num(0)}), 0.0);
    double mx = Rows({{Num(3), Str("zz"), Num(7)}});
    EXPECT_EQ(CallReal("ds_grid_get_max", {Num(mx), Num(0), Num(0), Num(2), Num(0)}), 7.0);
    EXPECT_EQ(Call("ds_grid_get_max", {Num(mx), Num(5), Num(5), Num(6), Num(6)}).Kind(), VALUE_UNDEFINED);

    double row = Rows({{Str("a"), Str("b"), Str("c"), Str("d")}});
    // Source and target overlap by one column. Copying left to right in place would smear the
    // first cell into "aaaa", so the result "aabc" shows that the source is read before it is
    // overwritten.
    Call("ds_grid_set_grid_region", {Num(row), Num(row), Num(0), Num(0), Num(2), Num(0), Num(1), Num(0)});
    EXPECT_EQ(Get(row, 0, 0) + Get(row, 1, 0) + Get(row, 2, 0) + Get(row, 3, 0), "aabc");
    // Corners far outside never overflow.
    Call("ds_grid_set_grid_region", {Num(row), Num(row), Num(-2e9), Num(0), Num(2e9), Num(0), Num(-2e9), Num(2e9)});
    // Each corner fits in 32 bits, but their distance, 4e9, does not. The region must still be
    // clipped to the whole grid, which fills the last cell too.
    Call("ds_grid_set_region", {Num(row), Num(-2e9), Num(-2e9), Num(2e9), Num(2e9), Str("z")});
    EXPECT_EQ(Get(row, 3, 0), "z");
}

TEST_F(DsGrid, SortIsATotalOrderOfRows)
{
    double g = Rows({{Num(2)}, {Str("a")}, {Num(1)}});
    // Ascending order puts strings before numbers, and the descending sort below gives the exact
    // reverse.
    Call("ds_grid_sort", {Num(g), Num(0), Num(1)});
    EXPECT_EQ(Get(g, 0, 0) + "," + Get(g, 0, 1) + "," + Get(g, 0, 2), "a,1,2");
    Call("ds_grid_sort", {Num(g), Num(0), Num(0.4)});  // Arg_GetBool: true only above 0.5
    EXPECT_EQ(Get(g, 0, 0) + "," + Get(g, 0, 1) + "," + Get(g, 0, 2), "2,1,a");
    // An ascending sort would change the present order, so the unchanged result shows that a
    // missing column makes the call do nothing.
    Call("ds_grid_sort", {Num(g), Num(1), Num(1)});  // a column past the width
    EXPECT_EQ(Get(g, 0, 0) + "," + Get(g, 0, 1) + "," + Get(g, 0, 2), "2,1,a");

    // Rows move whole; ties keep row order; mixed kinds, NaN and a long
    // column sort without fault (the order is total).
    double t = Rows({{Num(1), Str("r0")}, {Num(0), Str("r1")}, {Num(1), Str("r2")}, {Held(), Str("r3")}});
    Call("ds_grid_sort", {Num(t), Num(0), Num(1)});
    // Undefined comes first, then 0, then the two rows with 1 in their original order. Reading
    // column 1 shows that the labels travelled with their keys.
    EXPECT_EQ(Get(t, 1, 0) + Get(t, 1, 1) + Get(t, 1, 2) + Get(t, 1, 3), "r3r1r0r2");
    const int n = 300;
    double big = CallReal("ds_grid_create", {Num(2), Num(n)});
    for (int y = 0; y < n; ++y) {
        // Strings, undefined, NaN and numbers from 0 to 12 are mixed on purpose. NaN compares
        // false with every number, so a plain less-than would not give the sort a consistent
        // order.
        Held v = y % 5 == 0 ? Str(y % 2 ? "b" : "a") : y % 7 == 0 ? Held() : y % 11 == 0 ? Num(std::nan("")) : Num(y % 13);
        Call("ds_grid_set", {Num(big), Num(0), Num(y), v});
        Call("ds_grid_set", {Num(big), Num(1), Num(y), Num(y)});
    }
    Call("ds_grid_sort", {Num(big), Num(0), Num(1)});
    // Column 1 holds the original row numbers, 0 to 299, whose sum of 44850 must survive the sort.
    double rowSum = CallReal("ds_grid_get_sum", {Num(big), Num(1), Num(0), Num(1), Num(n - 1)});
    EXPECT_EQ(rowSum, n * (n - 1) / 2.0);
}

TEST_F(DsGrid, ShuffleDraws32PerCellAndKeepsTheCells)
{
    double g = CallReal("ds_grid_create", {Num(3), Num(4)});
    for (int i = 0; i < 12; ++i) Call("ds_grid_set", {Num(g), Num(i % 3), Num(i / 3), Num(i)});
    Random_SetSeed(77);
    Call("ds_grid_shuffle", {Num(g)});
    // The next draw after the shuffle must equal the one after 32 * 12 = 384 draws from the same
    // seed, which pins how far the shuffle moves the generator.
    const uint32_t after = Random_Next32();
    Random_SetSeed(77);
    for (int i = 0; i < 32 * 12; ++i) Random_Next32();
    EXPECT_EQ(Random_Next32(), after);
    // The cells hold 0 to 11, which add up to 66 in whatever order they end.
    EXPECT_EQ(CallReal("ds_grid_get_sum", {Num(g), Num(0), Num(0), Num(2), Num(3)}), 66.0);
}

TEST_F(DsGrid, SizesResizeCopyAndBadIds)
{
    double g = CallReal("ds_grid_create", {Num(3), Num(3)});
    // Each cell is labelled with its own column and row, so a cell that moved during the resize
    // would show.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) Call("ds_grid_set", {Num(g), Num(x), Num(y), Str((std::to_string(x) + std::to_string(y)).c_str())});
    Call("ds_grid_resize", {Num(g), Num(2), Num(4)});
    // Cells that fit keep their coordinates, column 2 is dropped, and the new fourth row is filled
    // with 0.
    EXPECT_EQ(Cells(g), Cells(Rows({{Str("00"), Str("10")}, {Str("01"), Str("11")}, {Str("02"), Str("12")}, {Num(0), Num(0)}})));

    // A negative width becomes 0 but still gives a valid id. Setting a region and shuffling must
    // cope with no cells, and the copy must take over the size of its source.
    double neg = CallReal("ds_grid_create", {Num(-3), Num(4)});
    EXPECT_EQ(CallReal("ds_grid_width", {Num(neg)}), 0.0);
    Call("ds_grid_set_region", {Num(neg), Num(0), Num(0), Num(5), Num(5), Num(1)});
    Call("ds_grid_shuffle", {Num(neg)});
    Call("ds_grid_copy", {Num(neg), Num(g)});
    EXPECT_EQ(Cells(neg), Cells(g));

    Call("ds_grid_destroy", {Num(neg)});
    EXPECT_EQ(CallReal("ds_grid_width", {Num(neg)}), 0.0);
    EXPECT_EQ(Reports(kNoDs), 1);
    Call("ds_grid_destroy", {Num(neg)});
    // A width of 0 on a live grid is fatal, but this id is already freed, so the call ends in the
    // ordinary report. The three reports are the width query, the second destroy and this resize.
    Call("ds_grid_resize", {Num(neg), Num(0), Num(1)});  // the id is tested first
    EXPECT_EQ(Reports(kNoDs), 3);

    Call("ds_grid_set_post", {Num(g), Num(0), Num(0), Num(7)});
    // The post form returns what the cell held before, 7, while the pre form below returns the
    // value just stored, 9.
    EXPECT_EQ(CallReal("ds_grid_set_post", {Num(g), Num(0), Num(0), Num(8)}), 7.0);
    EXPECT_EQ(CallReal("ds_grid_set_pre", {Num(g), Num(0), Num(0), Num(9)}), 9.0);
}

TEST_F(DsGrid, GuardedAccessorsPrintTheOutOfBoundsLineAndFastOnesStaySilent)
{
    double g = CallReal("ds_grid_create", {Num(10), Num(5)});
    ASSERT_EQ(g, 0.0);
    Call("ds_grid_set", {Num(g), Num(10), Num(0), Num(1)});
    EXPECT_EQ(Call("ds_grid_get", {Num(g), Num(0), Num(5)}).Kind(), VALUE_UNDEFINED);
    Call("ds_grid_add", {Num(g), Num(-1), Num(0), Num(1)});
    EXPECT_EQ(Log(),
              "Grid 0, index out of bounds writing [10,0] - size is [10,5]\n"
              "Grid 0, index out of bounds writing [0,5] - size is [10,5]\n"
              "Grid 0, index out of bounds writing [-1,0] - size is [10,5]\n");

    Runner_SetReleaseMode(false);  // as tql_release_mode(1) asks
    const std::string before = Log();
    struct Probe {
        double id, x, y;
    };
    // The probes step one past each edge, then try an unused id, a negative id, an id far beyond
    // the pool, and coordinates whose product overflows 32 bits. All must read as undefined and
    // leave the log as it was.
    const Probe kProbes[] = {{0, 10, 0}, {0, 0, 5}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {1e9, 0, 0}, {0, 2e9, 2e9}};
    for (const Probe& p : kProbes) {
        Call("ds_grid_set", {Num(p.id), Num(p.x), Num(p.y), Str("out")});
        EXPECT_EQ(Call("ds_grid_get", {Num(p.id), Num(p.x), Num(p.y)}).Kind(), VALUE_UNDEFINED);
    }
    EXPECT_EQ(Log(), before);
    // None of the probes may have left "out" in a real cell.
    EXPECT_EQ(CallReal("ds_grid_value_exists", {Num(g), Num(0), Num(0), Num(9), Num(4), Str("out")}), 0.0);
    Call("ds_grid_set", {Num(g), Num(9), Num(4), Num(3)});
    EXPECT_EQ(CallReal("ds_grid_get", {Num(g), Num(9), Num(4)}), 3.0);

    // Passing 0 brings the guarded accessors back, so the same write outside the grid is logged
    // again.
    Call("tql_release_mode", {Num(0)});  // checks back on
    EXPECT_TRUE(g_ReleaseModeChecks);
    Call("ds_grid_set", {Num(g), Num(10), Num(0), Num(1)});
    EXPECT_NE(Log(), before);
}

} // namespace
