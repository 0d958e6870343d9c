// Surfaces on the OpenGL device, headless: drawing into a surface and drawing
// it back, ids, the target stack and its limits, the view kept across a
// target, the sizes refused, and the loss of every surface in a device reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GLWindowFixture.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "runtime/CommandLine.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"
#include "sprites/RoomDraw.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

struct SurfaceGL : GLWindowTest<kWidth, kHeight> {
    void SetUp() override
    {
        GLWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override
    {
        if (g_SceneDepth == 1) End_Frame(false);
        g_RunRoom = nullptr;
        GLWindowTest::TearDown();
    }
    std::string LastError() const { return g_ErrorLast && g_ErrorLast->text ? g_ErrorLast->text : ""; }
    std::vector<uint32_t> Screen()
    {
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        EXPECT_TRUE(GR_Screen_ReadRect(0, 0, kWidth, kHeight, px, w, h));
        return px;
    }
};

TEST_F(SurfaceGL, DrawnIntoThenDrawnBack)
{
    const int s = GR_Surface_Create(16, 8);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    GR_Draw_ClearAlpha(0x0000FF, 1.0);   // opaque red (0x00BBGGRR)
    ASSERT_TRUE(GR_Surface_ResetTarget());
    GR_Draw_ClearAlpha(0x00FF00, 1.0);   // opaque green back buffer
    GR_Surface_Draw(s, 10, 20);
    GraphicsFlush();
    const std::vector<uint32_t> px = Screen();
    ASSERT_EQ(px.size(), size_t(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= 10 && x < 26 && y >= 20 && y < 28;
            ASSERT_EQ(px[size_t(y * kWidth + x)], inside ? 0xFFFF0000u : 0xFF00FF00u) << x << "," << y;
        }
    // The read-back of the surface itself.
    CBitmap32* bitmap = GR_Surface_ToBitmap(s, 0, 0, 16, 8);
    ASSERT_NE(bitmap, nullptr);
    delete bitmap;
}

TEST_F(SurfaceGL, FreedIdsAreNotReused)
{
    const int a = GR_Surface_Create(8, 8);
    ASSERT_GE(a, 0);
    GR_Surface_Free(a, false);
    EXPECT_FALSE(GR_Surface_Exists(a));
    const int b = GR_Surface_Create(8, 8);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(GR_Surface_GetWidth(b), 8);
    EXPECT_EQ(GR_Surface_GetWidth(a), -1);
    EXPECT_EQ(GR_Surface_GetTexture(a), -1);
}

// Sizes that cannot be a target give -1 and leave no entry behind.
TEST_F(SurfaceGL, BrokenSizesAreRefused)
{
    const int limit = GR_D3D_GetMaxTextureSize();
    struct Case { int w, h; } const cases[] = {{0, 8}, {8, 0}, {-3, 8}, {8, -1}, {limit + 1, 4}, {4, limit + 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(GR_Surface_Create(c.w, c.h), -1) << c.w << " x " << c.h;
        EXPECT_EQ(g_Surfaces ? g_Surfaces->Count() : 0, 0) << c.w << " x " << c.h;
    }
    // A resize to a broken size loses the surface.
    const int s = GR_Surface_Create(4, 4);
    EXPECT_FALSE(GR_Surface_Resize(s, 0, 4));
    EXPECT_FALSE(GR_Surface_Exists(s));
}

// Eight device levels: the ninth nested target fails with the message, and
// the refused push leaves no record, so both stacks unwind together.
TEST_F(SurfaceGL, NinthNestedTargetIsRefusedAndLeavesNoRecord)
{
    const int s = GR_Surface_Create(8, 8);
    for (int i = 0; i < kRenderTargetStackDepth; ++i) ASSERT_TRUE(GR_Surface_SetTarget(0, s)) << i;
    EXPECT_EQ(LastError().find(kSurfaceStackFullMessage), std::string::npos);
    EXPECT_FALSE(GR_Surface_SetTarget(0, s));
    EXPECT_NE(LastError().find(kSurfaceStackFullMessage), std::string::npos);
    EXPECT_EQ(g_SurfaceStack.size(), size_t(kRenderTargetStackDepth));
    for (int i = 0; i < kRenderTargetStackDepth; ++i) ASSERT_TRUE(GR_Surface_ResetTarget()) << i;
    EXPECT_FALSE(GR_Surface_ResetTarget());
    EXPECT_EQ(g_SurfaceBound[0], -1);
    EXPECT_EQ(GR_D3D_RenderTargetStackLevels(), 0);
}

TEST_F(SurfaceGL, ViewComesBackWhole)
{
    GR_D3D_SetView(10.5f, 3.75f, 40.5f, 30.0f, 0.0f);
    const int s = GR_Surface_Create(8, 8);
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    EXPECT_EQ(g_DefaultView.w, 8.0f);
    EXPECT_EQ(g_Viewport.width, 8u);
    // Half a pixel of the surface, not of the render size.
    EXPECT_FLOAT_EQ(g_ProjectionApplied.m[3][0] - g_Matrices[kMatrixProjection].m[3][0], -1.0f / 8.0f);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(g_DefaultView.x, 10.0f);
    EXPECT_EQ(g_DefaultView.y, 3.0f);
    EXPECT_EQ(g_DefaultView.w, 40.0f);
    EXPECT_EQ(g_Viewport.width, uint32_t(kWidth));
    EXPECT_FLOAT_EQ(g_ProjectionApplied.m[3][0] - g_Matrices[kMatrixProjection].m[3][0], -1.0f / float(kWidth));
}

TEST_F(SurfaceGL, FreeingTheCurrentTargetResetsFirst)
{
    const int s = GR_Surface_Create(8, 8);
    ASSERT_TRUE(GR_Surface_SetTarget(0, s));
    GR_Surface_Free(s, false);
    EXPECT_TRUE(g_SurfaceStack.empty());
    EXPECT_EQ(g_SurfaceBound[0], -1);
    EXPECT_EQ(GR_D3D_RenderTargetStackLevels(), 0);
    EXPECT_FALSE(GR_Surface_ResetTarget());
}

// A surface freed while a nested target still remembers it as the one to
// return to: the return leaves nothing pointing at the freed entry.
TEST_F(SurfaceGL, FreedOuterTargetIsForgottenByTheStack)
{
    const int outer = GR_Surface_Create(8, 8), inner = GR_Surface_Create(4, 4);
    ASSERT_TRUE(GR_Surface_SetTarget(0, outer));
    ASSERT_TRUE(GR_Surface_SetTarget(0, inner));   // outer is only on the stack now
    GR_Surface_Free(outer, false);
    EXPECT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(g_CurrentTargetTextures[0], nullptr);
    EXPECT_TRUE(GR_Surface_ResetTarget());
}

TEST_F(SurfaceGL, DeviceResetLosesEverySurfaceAndTheRoomMakesItsOwnAgain)
{
    CRoom room;
    room.width = kWidth;
    room.height = kHeight;
    g_RunRoom = &room;
    const int mine = GR_Surface_Create(8, 8);
    DrawRoom();
    const int app = int(g_ApplicationSurface);
    ASSERT_TRUE(GR_Surface_Exists(app));
    EXPECT_EQ(g_ApplicationSurfaceWidth, kWidth);
    End_Frame(false);

    ASSERT_TRUE(GR_D3D_Reset());
    EXPECT_FALSE(GR_Surface_Exists(mine));
    EXPECT_FALSE(GR_Surface_Exists(app));
    EXPECT_EQ(g_ApplicationSurface, kNoApplicationSurface);

    ASSERT_TRUE(Start_Frame());
    DrawRoom();
    EXPECT_TRUE(GR_Surface_Exists(int(g_ApplicationSurface)));
    EXPECT_GT(int(g_ApplicationSurface), app) << "a new id";
    g_RunRoom = nullptr;
}

// A view with a surface of its own draws the room into that surface (its
// whole size) instead of its port.
TEST_F(SurfaceGL, ViewDrawsIntoItsOwnSurface)
{
    CRoom room;
    room.width = kWidth;
    room.height = kHeight;
    room.colour = 0x336699;
    room.viewsEnabled = true;
    RoomView& v = room.views[0];
    v.enabled = true;
    v.x = 0, v.y = 0, v.width = 16, v.height = 8;
    v.portX = 0, v.portY = 0, v.portWidth = kWidth, v.portHeight = kHeight;
    v.surface = GR_Surface_Create(16, 8);
    ASSERT_GE(v.surface, 0);
    g_RunRoom = &room;
    DrawRoom();
    g_RunRoom = nullptr;
    EXPECT_TRUE(g_SurfaceStack.empty());
    CBitmap32* bitmap = GR_Surface_ToBitmap(v.surface, 0, 0, 16, 8);
    ASSERT_NE(bitmap, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(bitmap->Pixel(x, y), 0xFF996633u) << x << "," << y;
    delete bitmap;
}

}  // namespace
