// Grid routes against a model: random grids (sizes, cell sizes, offsets,
// forbidden cells, start and goal points, with and without diagonals) whose
// routes were computed once by tests/data/runtime_motion/make_grid_routes.py
// and whose lengths that script checked against networkx's shortest paths.
// Every point of every route must match; a case without a route must fail
// and leave the path alone; every cell reads as before after the search.
#include "MotionFixture.h"

#include <fstream>
#include <sstream>

namespace motiontest {
namespace {

struct RouteCase {
    int line = 0;
    int left = 0, top = 0, hcells = 0, vcells = 0, cellWidth = 0, cellHeight = 0;
    bool diagonal = false;
    float sx = 0, sy = 0, gx = 0, gy = 0;
    std::vector<std::string> rows;  // '.' free, '#' forbidden
    bool found = false;
    std::vector<float> points;      // x, y pairs
    int steps = -1;                 // networkx's length, -1 for none
};

std::vector<RouteCase> LoadCases()
{
    std::vector<RouteCase> cases;
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/runtime_motion/grid_routes.txt");
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        if (text.empty() || text[0] == '#') continue;
        std::istringstream s(text);
        RouteCase c;
        c.line = line;
        int diagonal = 0, found = 0, n = 0;
        std::string rows;
        s >> c.left >> c.top >> c.hcells >> c.vcells >> c.cellWidth >> c.cellHeight >> diagonal >> c.sx >> c.sy >>
            c.gx >> c.gy >> rows >> found >> n;
        c.diagonal = diagonal != 0;
        c.found = found != 0;
        std::istringstream r(rows);
        for (std::string row; std::getline(r, row, '/');) c.rows.push_back(row);
        for (int i = 0; i < 2 * n; ++i) {
            float v = 0;
            s >> v;
            c.points.push_back(v);
        }
        s >> c.steps;
        EXPECT_TRUE(bool(s)) << "line " << line;
        cases.push_back(std::move(c));
    }
    return cases;
}

std::vector<float> PointsOf(const CPath& p)
{
    std::vector<float> xy;
    for (int i = 0; i < p.GetNumber(); ++i) {
        xy.push_back(p.GetPoint(i).x);
        xy.push_back(p.GetPoint(i).y);
    }
    return xy;
}

using GridRoutes = MotionTest;

TEST_F(GridRoutes, EveryPointMatchesTheModel)
{
    const std::vector<RouteCase> cases = LoadCases();
    ASSERT_GE(cases.size(), 400u);
    int withRoute = 0;
    for (const RouteCase& c : cases) {
        CGrid grid(c.left, c.top, c.hcells, c.vcells, c.cellWidth, c.cellHeight);
        ASSERT_EQ(int(c.rows.size()), c.vcells) << "line " << c.line;
        for (int j = 0; j < c.vcells; ++j)
            for (int i = 0; i < c.hcells; ++i)
                if (c.rows[size_t(j)][size_t(i)] == '#') grid.AddCell(i, j);
        CPath path;
        path.AddPoint(-7, -7, 50);   // what a failed search must leave alone
        path.SetClosed(true);
        const bool found = grid.Path(&path, c.sx, c.sy, c.gx, c.gy, c.diagonal);
        ASSERT_EQ(found, c.found) << "line " << c.line;
        if (found) {
            ++withRoute;
            EXPECT_EQ(PointsOf(path), c.points) << "line " << c.line;
            EXPECT_EQ(path.GetKind(), kPathStraight);
            EXPECT_FALSE(path.GetClosed()) << "line " << c.line;
            for (int i = 0; i < path.GetNumber(); ++i) EXPECT_EQ(path.GetPoint(i).speed, 100.0f);
            // Route length in steps, as networkx measured it (start and goal
            // in one cell: two points and no step).
            const bool oneCell = path.GetNumber() == 2 && c.steps == 0;
            EXPECT_EQ(oneCell ? 0 : path.GetNumber() - 1, c.steps) << "line " << c.line;
        } else {
            EXPECT_EQ(PointsOf(path), (std::vector<float>{-7, -7})) << "line " << c.line;
            EXPECT_TRUE(path.GetClosed());
        }
        // The search's marks are gone: every cell is as it was set.
        for (int j = 0; j < c.vcells; ++j)
            for (int i = 0; i < c.hcells; ++i)
                ASSERT_EQ(grid.GetCell(i, j), c.rows[size_t(j)][size_t(i)] == '#' ? -1 : 0)
                    << "line " << c.line << " cell " << i << "," << j;
    }
    EXPECT_GT(withRoute, 100) << "the table should hold many routes";
}

} // namespace
} // namespace motiontest
