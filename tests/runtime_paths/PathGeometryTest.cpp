// A path's computed points, length, time and positions, its edits, and the
// path table (ids, names, duplicate and assign).
#include "PathFixture.h"

#include <cmath>
#include <limits>

namespace pathtest {
namespace {

using GeometryTest = PathTest;

// The computed points as pairs, so that a whole curve can be compared at once. Speed and distance
// are left out, and tests that need them read them directly.
std::vector<std::pair<float, float>> Points(const CPath& p)
{
    std::vector<std::pair<float, float>> out;
    for (const PathComputedPoint& c : p.Computed()) out.push_back({c.x, c.y});
    return out;
}

// The control points as pairs: what the edits change, as opposed to the points computed from them.
// Speeds are left out here too.
std::vector<std::pair<float, float>> Controls(const CPath& p)
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < p.GetNumber(); ++i) out.push_back({p.GetPoint(i).x, p.GetPoint(i).y});
    return out;
}

TEST_F(GeometryTest, ANewPathIsClosedStraightWithPrecisionFour)
{
    CPath p;
    EXPECT_TRUE(p.GetClosed());
    EXPECT_EQ(p.GetKind(), kPathStraight);
    EXPECT_EQ(p.GetPrecision(), 4);
    // AddPoint returns the index of the new point.
    EXPECT_EQ(p.AddPoint(0, 0, 100), 0);
    EXPECT_EQ(p.AddPoint(30, 0, 100), 1);
    EXPECT_EQ(p.AddPoint(30, 40, 100), 2);
    // Straight: the control points, then the first again.
    EXPECT_EQ(Points(p), (std::vector<std::pair<float, float>>{{0, 0}, {30, 0}, {30, 40}, {0, 0}}));
    // The last side runs from (30, 40) back to (0, 0): the root of 900 + 1600 is 50. It counts
    // because the path is closed.
    EXPECT_FLOAT_EQ(p.GetLength(), 30.0f + 40.0f + 50.0f);
    EXPECT_FLOAT_EQ(p.Computed().back().distance, 120.0f);
}

TEST_F(GeometryTest, LengthPositionAndTimeOfAnOpenStraightPath)
{
    CPath p = MakePath({{0, 0, 100}, {100, 0, 50}});
    EXPECT_FLOAT_EQ(p.GetLength(), 100.0f);
    // A segment takes its length divided by the mean speed of its two ends, as a share of 100.
    // Here that is (100 + 50) / 2 = 75, so 100 / 0.75 = 133.3.
    EXPECT_FLOAT_EQ(p.GetTime(), 100.0f / 0.75f);
    struct Case {
        double t;
        float x, y, speed;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Speed is interpolated like the place: at 0.25 it is 100 - 0.25 * 50 = 87.5. Finite values
    // outside 0 to 1 are held at the nearer end, but plus infinity gives the start and not the
    // end, so it has to be told apart from a large number such as 1.5.
    const Case kCases[] = {
        {0.25, 25, 0, 87.5},
        {0.5, 50, 0, 75},
        {0.0, 0, 0, 100},
        {-0.5, 0, 0, 100},
        {1.0, 100, 0, 50},
        {1.5, 100, 0, 50},
        // Not a position: the start.
        {std::nan(""), 0, 0, 100},
        {inf, 0, 0, 100},
        {-inf, 0, 0, 100},
    };
    for (const Case& c : kCases) {
        const PathPoint at = p.GetPosition(c.t);
        EXPECT_FLOAT_EQ(at.x, c.x) << c.t;
        EXPECT_FLOAT_EQ(at.y, c.y) << c.t;
        EXPECT_FLOAT_EQ(at.speed, c.speed) << c.t;
    }
    EXPECT_FLOAT_EQ(p.GetX(0.75), 75.0f);
    EXPECT_FLOAT_EQ(p.GetY(0.75), 0.0f);
    EXPECT_FLOAT_EQ(p.GetSpeed(0.75), 62.5f);
}

TEST_F(GeometryTest, DegenerateAndZeroLengthPaths)
{
    // No point: (0, 0) at speed 100.
    CPath none = MakePath({});
    EXPECT_EQ(none.GetPosition(0.5).x, 0.0f);
    EXPECT_EQ(none.GetPosition(0.5).speed, 100.0f);
    EXPECT_EQ(none.GetLength(), 0.0f);
    EXPECT_EQ(none.GetTime(), 0.0f);
    // One point, and a length of 0: the first point.
    CPath one = MakePath({{7, 8, 30}});
    EXPECT_EQ(Points(one), (std::vector<std::pair<float, float>>{{7, 8}}));
    EXPECT_EQ(one.GetPosition(0.7).x, 7.0f);
    // Zero-length segments take no time (never 0 / 0, even at speed 0).
    CPath still = MakePath({{5, 5, 0}, {5, 5, 0}, {5, 5, 0}});
    EXPECT_EQ(still.GetTime(), 0.0f);
    EXPECT_EQ(still.GetPosition(0.5).x, 5.0f);
    // The middle segment has no length. Half of the length 20 falls right on it, so the lookup
    // must not divide by that segment's length. At 0.75 the distance is 15, halfway along the last
    // segment.
    CPath pause = MakePath({{0, 0, 100}, {10, 0, 100}, {10, 0, 100}, {20, 0, 100}});
    EXPECT_FLOAT_EQ(pause.GetTime(), 20.0f);
    EXPECT_FLOAT_EQ(pause.GetPosition(0.5).x, 10.0f);
    EXPECT_FLOAT_EQ(pause.GetPosition(0.75).x, 15.0f);
}

TEST_F(GeometryTest, SmoothPathsAtPrecisionZeroKeepOnlyTheEnds)
{
    CPath open = MakePath({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, false, kPathSmooth, 0);
    EXPECT_EQ(Points(open), (std::vector<std::pair<float, float>>{{0, 0}, {100, 100}}));
    // Precision 1: the same ends and the middle of the one piece
    // (50, 0)-(100, 0)-(100, 50) between them.
    open.SetPrecision(1);
    // The piece is a quadratic curve with (100, 0) as its control point. Its middle weighs the
    // three points 1/4, 1/2, 1/4: x = 12.5 + 50 + 25 = 87.5 and y = 0 + 0 + 12.5 = 12.5. Reading
    // it right after SetPrecision also shows that the setter makes the points be computed anew.
    EXPECT_EQ(Points(open), (std::vector<std::pair<float, float>>{{0, 0}, {87.5f, 12.5f}, {100, 100}}));
    // Higher precision: more points, the same ends.
    open.SetPrecision(4);
    const auto pts = Points(open);
    ASSERT_GT(pts.size(), 3u);
    EXPECT_EQ(pts.front(), (std::pair<float, float>{0, 0}));
    EXPECT_EQ(pts.back(), (std::pair<float, float>{100, 100}));
    // A closed smooth path ends on its first computed point.
    CPath closed = MakePath({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, true, kPathSmooth, 3);
    // The pairs are compared exactly, so the closing point has to equal the first one and not just
    // come near it.
    EXPECT_EQ(Points(closed).front(), Points(closed).back());
    // Two points of an open smooth path: a straight line.
    CPath two = MakePath({{0, 0, 100}, {0, 60, 100}}, false, kPathSmooth, 8);
    EXPECT_FLOAT_EQ(two.GetLength(), 60.0f);
}

TEST_F(GeometryTest, SettersClampKindAndPrecision)
{
    struct Case {
        int value;
        int kind, precision;
    };
    // Each value goes to both setters. Kind keeps just 1 and turns the rest into 0, while
    // precision is held within 0 to 8: 12 gives kind 0 and precision 8.
    const Case kCases[] = {{2, 0, 2}, {1, 1, 1}, {0, 0, 0}, {-1, 0, 0}, {12, 0, 8}, {8, 0, 8}, {-1000, 0, 0}};
    for (const Case& c : kCases) {
        CPath p;
        p.SetKind(c.value);
        p.SetPrecision(c.value);
        EXPECT_EQ(p.GetKind(), c.kind) << c.value;
        EXPECT_EQ(p.GetPrecision(), c.precision) << c.value;
    }
}

TEST_F(GeometryTest, PointEditsIgnoreIndicesOutside)
{
    CPath p = MakePath({{0, 0, 100}, {10, 0, 100}});
    // Inserting accepts 0 up to the number of points, where the last value appends. Changing and
    // deleting stop one earlier. With two points, 3 is therefore too far for an insert and 2 too
    // far for the others.
    p.InsertPoint(-1, 9, 9, 9);
    p.InsertPoint(3, 9, 9, 9);
    p.ChangePoint(2, 9, 9, 9);
    p.ChangePoint(-1, 9, 9, 9);
    p.DeletePoint(2);
    p.DeletePoint(-1);
    EXPECT_EQ(Controls(p), (std::vector<std::pair<float, float>>{{0, 0}, {10, 0}}));
    p.InsertPoint(2, 20, 0, 100);   // at the end
    p.InsertPoint(0, -10, 0, 100);  // at the front
    // The insert at the front moved the rest up by one, so index 1 is now the former first point
    // (0, 0).
    p.ChangePoint(1, 1, 1, 50);
    EXPECT_EQ(Controls(p), (std::vector<std::pair<float, float>>{{-10, 0}, {1, 1}, {10, 0}, {20, 0}}));
    EXPECT_EQ(p.GetPoint(1).speed, 50.0f);
    p.DeletePoint(1);
    EXPECT_EQ(Controls(p), (std::vector<std::pair<float, float>>{{-10, 0}, {10, 0}, {20, 0}}));
    // A shared zero point outside.
    EXPECT_EQ(p.GetPoint(3).x, 0.0f);
    EXPECT_EQ(p.GetPoint(-1).speed, 0.0f);
    // Reads after the edits see them: the computed points follow.
    EXPECT_FLOAT_EQ(p.GetLength(), 30.0f);
    p.Clear();
    EXPECT_EQ(p.GetNumber(), 0);
    EXPECT_EQ(p.GetLength(), 0.0f);
}

TEST_F(GeometryTest, GeometricEditsWorkAboutTheCentre)
{
    using Pts = std::vector<std::pair<float, float>>;
    // The edits are plain function pointers, so the lambdas in the table cannot capture anything.
    struct Case {
        const char* what;
        void (*edit)(CPath&);
        Pts expect;
    };
    // The centre is the middle of the box around the points, not their mean: x runs from 0 to 10
    // and y from 0 to 20. Mirror gives x' = 10 - x and flip y' = 20 - y. Rescale takes (0, 0) to
    // (5 - 2 * 5, 10 - 0.5 * 10) = (-5, 5). Appending a path to itself reads the list that is
    // growing, so it must stop at the original three points.
    const Case kCases[] = {
        {"reverse", [](CPath& p) { p.Reverse(); }, {{10, 20}, {10, 0}, {0, 0}}},
        {"shift", [](CPath& p) { p.Shift(5, -5); }, {{5, -5}, {15, -5}, {15, 15}}},
        {"mirror", [](CPath& p) { p.Mirror(); }, {{10, 0}, {0, 0}, {0, 20}}},
        {"flip", [](CPath& p) { p.Flip(); }, {{0, 20}, {10, 20}, {10, 0}}},
        {"rescale", [](CPath& p) { p.Rescale(2, 0.5f); }, {{-5, 5}, {15, 5}, {15, 15}}},
        // About the centre (5, 10): x' = x cos a + y sin a, y' = y cos a - x sin a.
        {"rotate 90", [](CPath& p) { p.Rotate(90); }, {{-5, 15}, {-5, 5}, {15, 5}}},
        {"append itself", [](CPath& p) { p.Append(p); }, {{0, 0}, {10, 0}, {10, 20}, {0, 0}, {10, 0}, {10, 20}}},
    };
    for (const Case& c : kCases) {
        CPath p = MakePath({{0, 0, 100}, {10, 0, 100}, {10, 20, 100}});
        c.edit(p);
        const Pts got = Controls(p);
        ASSERT_EQ(got.size(), c.expect.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.expect[i].first, 1e-4) << c.what << " point " << i;
            EXPECT_NEAR(got[i].second, c.expect[i].second, 1e-4) << c.what << " point " << i;
        }
    }
    float cx = 1, cy = 1;
    // The outputs start at 1, so the zeros show that Centre writes them for a path without points
    // too.
    CPath().Centre(&cx, &cy);
    EXPECT_EQ(cx, 0.0f);
    EXPECT_EQ(cy, 0.0f);
}

TEST_F(GeometryTest, CopyTakesKindClosedPrecisionAndPoints)
{
    CPath a = MakePath({{1, 2, 3}, {4, 5, 6}}, false, kPathSmooth, 7);
    // This path differs from the source in kind, closing, precision and points, so a match
    // afterwards can come from CopyFrom alone.
    CPath b = MakePath({{9, 9, 9}}, true);
    b.CopyFrom(a);
    EXPECT_EQ(b.GetKind(), kPathSmooth);
    EXPECT_FALSE(b.GetClosed());
    EXPECT_EQ(b.GetPrecision(), 7);
    EXPECT_EQ(Controls(b), Controls(a));
    EXPECT_EQ(Points(b), Points(a));
}

TEST_F(GeometryTest, TableAddDeleteDuplicateAndAssign)
{
    ASSERT_TRUE(Load({Record("pth_loop", {{0, 0, 100}, {10, 0, 100}}), NoPath()})) << Log();
    EXPECT_EQ(Path_Count(), 2);
    // An id is a slot number. The empty slot 1 is counted and not reused, so the new path gets 2,
    // and its name is built from that id.
    EXPECT_EQ(Path_Add(), 2);
    EXPECT_STREQ(Path_Name(2), "__newpath2");
    EXPECT_STREQ(Path_Name(1), "<undefined>");
    EXPECT_STREQ(Path_Name(-4), "<undefined>");
    EXPECT_EQ(Path_Find("pth_loop"), 0);
    EXPECT_EQ(Path_Find("__newpath2"), 2);
    EXPECT_EQ(Path_Find("none"), -1);
    EXPECT_EQ(Path_Data(7), nullptr);
    const CPath* added = Path_Data(2);
    EXPECT_TRUE(added->GetClosed());
    EXPECT_EQ(added->GetPrecision(), 4);
    EXPECT_EQ(added->GetKind(), kPathStraight);

    // Duplicating an empty slot fails without using up an id: the next duplicate still gets 3.
    EXPECT_EQ(Path_Duplicate(1), -1);
    EXPECT_EQ(Path_Duplicate(0), 3);
    EXPECT_STREQ(Path_Name(3), "__newpath3");
    EXPECT_FLOAT_EQ(Path_Data(3)->GetLength(), 10.0f);

    // Assign: into an empty slot, over a path; refused for a missing source
    // and a target outside.
    EXPECT_TRUE(Path_Assign(1, 0));
    // A path assigned into an empty slot gets the generated name for that id, not the name of its
    // source.
    EXPECT_STREQ(Path_Name(1), "__newpath1");
    EXPECT_FLOAT_EQ(Path_Data(1)->GetLength(), 10.0f);
    EXPECT_TRUE(Path_Assign(2, 0));
    EXPECT_EQ(Path_Data(2)->GetNumber(), 2);
    // 4 equals the count, one past the last slot. Assigning does not grow the table.
    EXPECT_FALSE(Path_Assign(4, 0));
    EXPECT_FALSE(Path_Assign(-1, 0));
    EXPECT_TRUE(Path_Delete(3));
    EXPECT_FALSE(Path_Assign(0, 3));
    EXPECT_FALSE(Path_Delete(3));
    // Deleting path 3 emptied its slot but did not remove it, so the count stays and the ids of
    // other paths do not shift.
    EXPECT_EQ(Path_Count(), 4);
    // The refusals so far must not have logged this error, so the text found below can come only
    // from the self-assignment.
    EXPECT_EQ(Log().find("assign a path to itself"), std::string::npos);

    // Assigning a path to itself reports the error and changes nothing.
    EXPECT_FALSE(Path_Assign(0, 0));
    EXPECT_NE(Log().find("ERROR: Can not assign a path to itself!"), std::string::npos) << Log();
    EXPECT_EQ(Path_Data(0)->GetNumber(), 2);
}

} // namespace
} // namespace pathtest
