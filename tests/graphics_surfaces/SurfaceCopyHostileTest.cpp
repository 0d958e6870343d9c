// surface_copy and surface_copy_part with places, corners and sizes at the
// int32 limits: the clip to both surfaces is worked out in 64 bits, so a part
// wholly outside copies nothing, a size past the surfaces is cut to them, and
// no step overflows on the way.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BuiltinRefusals.h"
#include "GLWindowFixture.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Surface.h"
#include "runtime/InitFunctions.h"

namespace {

constexpr double kMax = 2147483647.0, kMin = -2147483648.0;

struct SurfaceCopyHostile : GLWindowTest<64, 48> {
    int dst = -1, src = -1;
    void SetUp() override
    {
        GLWindowTest::SetUp();
        if (HasFatalFailure()) return;
        InitTQLFunctions();
        ASSERT_TRUE(Start_Frame());
        dst = GR_Surface_Create(16, 8);
        src = GR_Surface_Create(16, 8);
        ASSERT_GE(dst, 0);
        ASSERT_GE(src, 0);
        Fill(src, 0x0000FF);
    }
    void TearDown() override
    {
        if (g_SceneDepth == 1) End_Frame(false);
        GLWindowTest::TearDown();
    }
    static void Fill(int surface, uint32_t colour)
    {
        ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
        GR_Draw_ClearAlpha(colour, 1.0);
        ASSERT_TRUE(GR_Surface_ResetTarget());
    }
    // Pixels of the destination that hold the source's colour.
    int Copied()
    {
        GraphicsFlush();
        std::unique_ptr<CBitmap32> from(GR_Surface_ToBitmap(src, 0, 0, 1, 1));
        std::unique_ptr<CBitmap32> to(GR_Surface_ToBitmap(dst, 0, 0, 16, 8));
        if (!from || !to) return -1;
        int n = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) n += to->Pixel(x, y) == from->Pixel(0, 0);
        return n;
    }
};

TEST_F(SurfaceCopyHostile, PartsOutsideCopyNothingAndSizesAreCutToTheSurfaces)
{
    BuiltinRefusals refusals;
    struct Case {
        double x, y, left, top, w, h;   // left < 0 ... : surface_copy (the whole source)
        bool whole;
        int copied;
    };
    const Case kCases[] = {
        {0, 0, 0, 0, 0, 0, true, 128},
        {-8, 0, 0, 0, 0, 0, true, 64},
        {kMax, 0, 0, 0, 0, 0, true, 0},
        {kMin, 0, 0, 0, 0, 0, true, 0},
        {0, kMin, 0, 0, 0, 0, true, 0},
        {0, kMax, 0, 0, 0, 0, true, 0},
        {1e18, -1e18, 0, 0, 0, 0, true, 0},
        {4, 2, 0, 0, 4, 4, false, 16},
        {0, 0, 0, 0, kMax, kMax, false, 128},
        {0, 0, kMin, 0, 16, 8, false, 0},          // the corner's shift moved x past 32 bits before
        {0, 0, 0, kMin, 16, 8, false, 0},
        {kMax, kMax, kMin, kMin, kMax, kMax, false, 0},
        {kMin, kMin, kMax, kMax, kMax, kMax, false, 0},
        {kMin, 0, 0, 0, kMax, 8, false, 0},
        {-4, 0, kMin, 0, kMax, 8, false, 0},
        {0, 0, 0, 0, kMin, kMin, false, 0},
        {NAN, INFINITY, -INFINITY, NAN, 8, 8, false, 64},   // non-numbers convert to 0
    };
    for (const Case& c : kCases) {
        Fill(dst, 0x00FF00);
        const BuiltinOutcome out =
            c.whole ? BuiltinRefusals::Call("surface_copy", {Value(dst), Value(c.x), Value(c.y), Value(src)})
                    : BuiltinRefusals::Call("surface_copy_part", {Value(dst), Value(c.x), Value(c.y), Value(src),
                                                                  Value(c.left), Value(c.top), Value(c.w),
                                                                  Value(c.h)});
        const std::string what = std::to_string(c.x) + "," + std::to_string(c.y) + " from " +
                                 std::to_string(c.left) + "," + std::to_string(c.top) + " " +
                                 std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_FALSE(out.error) << what << ": " << out.text;
        EXPECT_EQ(Copied(), c.copied) << what;
    }
}

} // namespace
