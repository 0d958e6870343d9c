// The screen on the OpenGL device, headless, where the back buffer is the
// offscreen window's own framebuffer: a frame that does not clear draws over
// the last one, and every read of the screen (the pixel read, the read
// through a copy that screen_save and sprite_create_from_screen make, the
// rectangle read) gives what was drawn, before and after a present, with
// the application surface drawn onto the screen, and after a draw that needs
// a depth-stencil has moved the back buffer off the window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GLWindowFixture.h"
#include "core/MemoryManager.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Surface.h"
#include "runtime/Room.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
// As scripts write colours (0x00BBGGRR) and as the screen reads them back (0xAARRGGBB).
constexpr uint32_t kGreen = 0x00FF00, kRed = 0x0000FF, kBlue = 0xFF0000;
constexpr uint32_t kGreenPx = 0xFF00FF00, kRedPx = 0xFFFF0000, kBluePx = 0xFF0000FF;

struct ScreenReadGL : GLWindowTest<kWidth, kHeight> {
    void SetUp() override
    {
        GLWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override
    {
        if (g_SceneDepth == 1) End_Frame(false);
        g_RenderStateCache.SetRenderState(kRS_ZEnable, 0);
        g_RunRoom = nullptr;
        GLWindowTest::TearDown();
    }
    static void Box(float x1, float y1, float x2, float y2, uint32_t colour)
    {
        GR_Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
        GraphicsFlush();
    }
    static void NextFrame()
    {
        ASSERT_TRUE(End_Frame(true));
        ASSERT_TRUE(Start_Frame());
    }
    // The screen three ways: the rectangle read, the read through a copy,
    // and a bitmap of it; all three must agree.
    static std::vector<uint32_t> Screen()
    {
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        EXPECT_TRUE(GR_Screen_ReadRect(0, 0, kWidth, kHeight, px, w, h));
        int cw = kWidth, ch = kHeight;
        uint32_t* copied = GR_D3D_ReadScreen(kWidth, kHeight, 0, 0, cw, ch);
        EXPECT_NE(copied, nullptr);
        if (copied) {
            EXPECT_EQ(std::vector<uint32_t>(copied, copied + size_t(cw) * size_t(ch)), px) << "read through a copy";
            MEM_FREE(copied);
        }
        return px;
    }
    // Where each box of a list is, the colour of the last one over it; the
    // background elsewhere.
    struct Expect { int x1, y1, x2, y2; uint32_t px; };
    static ::testing::AssertionResult Shows(const std::vector<uint32_t>& px, uint32_t background,
                                            std::initializer_list<Expect> boxes)
    {
        if (px.size() != size_t(kWidth * kHeight)) return ::testing::AssertionFailure() << "nothing read";
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint32_t want = background;
                for (const Expect& b : boxes)
                    if (x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2) want = b.px;
                const uint32_t got = px[size_t(y * kWidth + x)];
                if (got != want) {
                    char text[96];
                    snprintf(text, sizeof text, "(%d, %d) is 0x%08x, not 0x%08x", x, y, got, want);
                    return ::testing::AssertionFailure() << text;
                }
                const uint32_t pixel = GR_Draw_GetPixel(x, y);   // 0xAABBGGRR
                const uint32_t argb = (pixel & 0xFF00FF00u) | ((pixel & 0xFF) << 16) | ((pixel >> 16) & 0xFF);
                if (argb != want) {
                    char text[96];
                    snprintf(text, sizeof text, "the pixel read of (%d, %d) gives 0x%08x, not 0x%08x", x, y, argb, want);
                    return ::testing::AssertionFailure() << text;
                }
            }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ScreenReadGL, AFrameWithoutAClearDrawsOverTheLast)
{
    GR_Draw_ClearAlpha(kGreen, 1.0);
    Box(4, 4, 19, 11, kRed);
    EXPECT_TRUE(Shows(Screen(), kGreenPx, {{4, 4, 19, 11, kRedPx}}));
    NextFrame();
    // The new frame starts with the last one: read before anything is drawn,
    // then drawn over.
    EXPECT_TRUE(Shows(Screen(), kGreenPx, {{4, 4, 19, 11, kRedPx}}));
    Box(10, 8, 40, 30, kBlue);
    NextFrame();
    NextFrame();
    EXPECT_TRUE(Shows(Screen(), kGreenPx, {{4, 4, 19, 11, kRedPx}, {10, 8, 40, 30, kBluePx}}));
    // A part of the screen as a bitmap, as sprite_create_from_screen takes it.
    CBitmap32* part = GR_Screen_ToBitmap(8, 6, 16, 8);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->GetWidth(), 16);
    ASSERT_EQ(part->GetHeight(), 8);
    const std::vector<uint32_t> whole = Screen();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(part->GetData()[y * 16 + x], whole[size_t((6 + y) * kWidth + 8 + x)]) << x << "," << y;
    delete part;
}

// A draw that tests depth moves the back buffer off the window, with what it
// holds; the frames after it still draw over the last one.
TEST_F(ScreenReadGL, ADrawThatTestsDepthKeepsTheScreen)
{
    GR_Draw_ClearAlpha(kGreen, 1.0);
    Box(4, 4, 19, 11, kRed);
    NextFrame();
    g_RenderStateCache.SetRenderState(kRS_ZEnable, 1);
    Box(30, 20, 50, 40, kBlue);
    g_RenderStateCache.SetRenderState(kRS_ZEnable, 0);
    EXPECT_TRUE(Shows(Screen(), kGreenPx, {{4, 4, 19, 11, kRedPx}, {30, 20, 50, 40, kBluePx}}));
    NextFrame();
    Box(0, 0, 3, 3, kRed);
    NextFrame();
    EXPECT_TRUE(Shows(Screen(), kGreenPx, {{4, 4, 19, 11, kRedPx}, {30, 20, 50, 40, kBluePx}, {0, 0, 3, 3, kRedPx}}));
}

// A surface the size of the screen copied over it whole (as the application
// surface is at the end of a frame) is what the screen shows and reads, in
// that frame and the next; drawing over it after the copy keeps both.
TEST_F(ScreenReadGL, ASurfaceCopiedOverTheScreenIsWhatItReads)
{
    const int s = GR_Surface_Create(kWidth, kHeight);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    GR_Draw_ClearAlpha(kBlue, 1.0);
    Box(8, 8, 23, 15, kRed);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    GR_Draw_ClearAlpha(kGreen, 1.0);
    ASSERT_TRUE(GR_DrawApplicationSurface(s, 0, 0, float(kWidth), float(kHeight), false, true));
    NextFrame();
    EXPECT_TRUE(Shows(Screen(), kBluePx, {{8, 8, 23, 15, kRedPx}}));
    // The surface cleared in the next frame leaves the screen as it was.
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    GR_Draw_ClearAlpha(kGreen, 1.0);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_TRUE(Shows(Screen(), kBluePx, {{8, 8, 23, 15, kRedPx}}));
    // Copied again and drawn over before the present.
    ASSERT_TRUE(GR_DrawApplicationSurface(s, 0, 0, float(kWidth), float(kHeight), false, true));
    Box(40, 30, 50, 40, kRed);
    NextFrame();
    EXPECT_TRUE(Shows(Screen(), kGreenPx, {{40, 30, 50, 40, kRedPx}}));
    GR_Surface_Free(s, false);
}

}  // namespace
