// Drawing a path: the number of segments (a quarter of the length, rounded
// to the nearest with ties to even), where the strip lies for a relative and
// an absolute path, and paths too short to draw.
#include "PathFixture.h"

namespace pathtest {
namespace {

using DrawTest = PathTest;

TEST_F(DrawTest, SegmentsAreAQuarterOfTheLengthRoundedToEven)
{
    struct Case {
        float length;
        int strips;     // 0: nothing drawn
        int vertices;
    };
    const Case kCases[] = {
        {10, 1, 3},     // 2.5 rounds to 2
        {14, 1, 5},     // 3.5 rounds to 4
        {6, 1, 3},      // 1.5 rounds to 2
        {2, 0, 0},      // 0.5 rounds to 0: nothing
        {3, 1, 2},
        {1, 0, 0},
        {0, 0, 0},
        {400, 1, 101},
    };
    for (const Case& c : kCases) {
        g_Strips.clear();
        CPath p = MakePath({{0, 0, 100}, {c.length, 0, 100}});
        Path_Draw(&p, 0, 0, true);
        ASSERT_EQ(int(g_Strips.size()), c.strips) << c.length;
        if (c.strips) {
            EXPECT_EQ(int(g_Strips[0].size()) / 2, c.vertices) << c.length;
        }
    }
    g_Strips.clear();
    Path_Draw(nullptr, 0, 0, false);
    EXPECT_TRUE(g_Strips.empty());
}

TEST_F(DrawTest, RelativePathsStartAtTheGivenPointAbsoluteOnesWhereTheyLie)
{
    CPath p = MakePath({{20, 30, 100}, {30, 30, 100}});
    Path_Draw(&p, 100, 200, false);
    ASSERT_EQ(g_Strips.size(), 1u);
    EXPECT_EQ(g_Strips[0], (std::vector<float>{100, 200, 105, 200, 110, 200}));
    g_Strips.clear();
    Path_Draw(&p, 100, 200, true);
    ASSERT_EQ(g_Strips.size(), 1u);
    EXPECT_EQ(g_Strips[0], (std::vector<float>{20, 30, 25, 30, 30, 30}));
}

TEST_F(DrawTest, WithoutADrawingLayerNothingIsDrawn)
{
    // Without a drawing layer nothing happens.
    g_PathDrawHost = PathDrawHost{};
    CPath p = MakePath({{0, 0, 100}, {40, 0, 100}});
    Path_Draw(&p, 0, 0, false);
    EXPECT_TRUE(g_Strips.empty());
}

} // namespace
} // namespace pathtest
