// Matrices, projections, the half-pixel rule, view bounds and the world stack.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/GR_Matrix.h"
#include "graphics_device/GraphicsTestUtil.h"

using grtest::MatrixNear;
using grtest::Rows;

// Checks the matrix builders and the engine's transform state built on them. The pure functions
// are compared with tables; the fixture tests go through the GR_D3D_ calls, which keep the
// engine's own matrices and also send them to the recording device. Points are row vectors, so a
// product applies its left factor first and a translation sits in the last row. The engine's
// projection and the device's can differ by half a pixel, so it matters which of the two a test
// reads.
TEST(Matrix, BuildersTable)
{
    const float c30 = std::cos(30 * kDegToRad), s30 = std::sin(30 * kDegToRad);
    struct Case { const char* name; GfxMatrix got, want; };
    // In the ortho and perspective rows 31999 is far minus near, 32000 - 1. The negative ortho
    // height turns y downwards. For the field of view, half of 90 degrees gives 1 / tan 45 = 1 on
    // y, and the aspect of 2 halves that to 0.5 on x.
    const Case kCases[] = {
        {"translation", Matrix_Translation(1, 2, 3), Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1})},
        {"scaling", Matrix_Scaling(2, 3, 4), Rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1})},
        {"rotation x", Matrix_RotationX(30), Rows({1, 0, 0, 0, 0, c30, -s30, 0, 0, s30, c30, 0, 0, 0, 0, 1})},
        {"rotation y", Matrix_RotationY(30), Rows({c30, 0, s30, 0, 0, 1, 0, 0, -s30, 0, c30, 0, 0, 0, 0, 1})},
        {"rotation z", Matrix_RotationZ(30), Rows({c30, -s30, 0, 0, s30, c30, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
        // About an axis, the sign runs the other way: the cores pass minus the angle.
        {"axis x", Matrix_RotationAxis(5, 0, 0, -30), Matrix_RotationX(30)},
        {"axis z", Matrix_RotationAxis(0, 0, 1, -30), Matrix_RotationZ(30)},
        {"ortho", Matrix_Ortho(640, -480, 1, 32000),
         Rows({2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1.0f / 31999, 0, 0, 0, 1.0f / -31999, 1})},
        {"perspective", Matrix_Perspective(1, 0.75f, 1, 32000),
         Rows({2, 0, 0, 0, 0, 2 / 0.75f, 0, 0, 0, 0, 32000.0f / 31999, 1, 0, 0, -32000.0f / 31999, 0})},
        {"perspective fov", Matrix_PerspectiveFov(90 * kDegToRad, 2, 1, 100),
         Rows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 100.0f / 99, 1, 0, 0, -100.0f / 99, 0})},
        // Looking down +z from (320, 240, -16000): x right, y down, translation back to the centre.
        {"look-at", Matrix_LookAt(320, 240, -16000, 320, 240, 0, 0, 1, 0),
         Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -320, -240, 16000, 1})},
    };
    for (const Case& c : kCases) EXPECT_TRUE(MatrixNear(c.got, c.want)) << c.name;
}

TEST(Matrix, MultiplyAppliesLeftFirstAndInverseUndoes)
{
    GfxMatrix m;
    // The point (1, 1, 0) doubles to (2, 2, 0) and then moves to (12, 2, 0). With the factors
    // exchanged x would be (1 + 10) * 2 = 22.
    Matrix_Multiply(m, Matrix_Scaling(2, 2, 2), Matrix_Translation(10, 0, 0));
    float x = 1, y = 1, z = 0;
    Matrix_TransformPoint(m, x, y, z);
    EXPECT_FLOAT_EQ(x, 12);   // scaled, then moved
    EXPECT_FLOAT_EQ(y, 2);

    GfxMatrix a;
    Matrix_Multiply(a, Matrix_RotationZ(33), Matrix_Translation(5, -7, 2));
    GfxMatrix inv, product;
    ASSERT_TRUE(Matrix_Inverse(inv, a));
    Matrix_Multiply(product, a, inv);
    EXPECT_TRUE(MatrixNear(product, GfxMatrix{}));
    GfxMatrix keep = Matrix_Translation(1, 1, 1);
    // A scale of 0 on x makes the determinant 0. A caller that ignores the result goes on with
    // whatever its matrix held before.
    EXPECT_FALSE(Matrix_Inverse(keep, Matrix_Scaling(0, 1, 1)));
    EXPECT_TRUE(MatrixNear(keep, Matrix_Translation(1, 1, 1)));   // untouched
    // A cast to int would cut -0.5 to 0; the floor has to go down to -1.
    EXPECT_EQ(Math_FloorF(-0.5f), -1.0f);
}

TEST(ViewBounds, Table)
{
    struct Case { float x, y, w, h, angle; GR_IntRect expect; };
    // Without rotation the left and top edges fit a margin of less than a pixel taken off before
    // truncation: 10 becomes 9, while 0 and -10 stay. With rotation the box is built about the
    // view's centre: at 45 degrees it reaches 70.71 either side of 50, from -20.71 to 120.71, cut
    // to -20 and 120.
    static const Case kCases[] = {
        {0, 0, 640, 480, 0, {0, 0, 640, 480}},
        {10, 20, 100, 50, 0, {9, 19, 110, 70}},
        {10, 20, 100, 50, 0.0005f, {9, 19, 110, 70}},   // below 0.001 degrees: no rotation
        {-10, -20, 100, 50, 0, {-10, -20, 90, 30}},     // truncation toward zero
        {0, 0, 100, 50, 90, {24, -25, 75, 75}},         // a quarter turn swaps width and height (cos 90 is not quite 0)
        {0, 0, 100, 100, 45, {-20, -20, 120, 120}},     // 141.42 wide
    };
    for (const Case& c : kCases)
        EXPECT_EQ(GR_ComputeViewBounds(c.x, c.y, c.w, c.h, c.angle), c.expect)
            << c.x << " " << c.y << " " << c.w << " " << c.h << " " << c.angle;
}

using Transforms = grtest::RecordingDeviceFixture;

TEST_F(Transforms, ProjectionIsShiftedOnTheDeviceOnlyAndNeverDrifts)
{
    GR_D3D_SetView(0, 0, 640, 480, 0);
    GfxMatrix asSet = Matrix_Ortho(640, -480, 1, 32000);
    GfxMatrix stored;
    GR_D3D_GetMatrix(kMatrixProjection, stored);
    EXPECT_TRUE(MatrixNear(stored, asSet));
    GfxMatrix onDevice = device->GetTransform(GfxTransform::Projection);
    // Clip space is 2 units wide over 640 pixels, so half a pixel is 1/640. The sign differs on
    // the next line because clip space has y upwards and the target has it downwards.
    EXPECT_FLOAT_EQ(onDevice.m[3][0], asSet.m[3][0] - 1.0f / 640);
    EXPECT_FLOAT_EQ(onDevice.m[3][1], asSet.m[3][1] + 1.0f / 480);
    // Read back and set again, many times: the device's matrix stays where it was.
    for (int i = 0; i < 20; ++i) {
        // GetMatrix returns the matrix without the shift. If it returned the device's, every round
        // would add another half pixel.
        GR_D3D_GetMatrix(kMatrixProjection, stored);
        GR_D3D_SetMatrix(kMatrixProjection, stored);
    }
    EXPECT_EQ(device->GetTransform(GfxTransform::Projection), onDevice);
    // Without the adjustment the device gets the matrix as it is.
    g_bHalfPixelAdjust = false;
    GR_D3D_SetMatrix(kMatrixProjection, asSet);
    EXPECT_EQ(device->GetTransform(GfxTransform::Projection), asSet);
}

TEST_F(Transforms, ViewsAreYDownIn2DAndYUpIn3DWithoutPerspective)
{
    GfxMatrix p;
    GR_D3D_SetView(0, 0, 320, 200, 0);
    GR_D3D_GetMatrix(kMatrixProjection, p);
    EXPECT_FLOAT_EQ(p.m[1][1], -2.0f / 200);
    EXPECT_TRUE(g_bProjectionRangeOrtho);

    GR_D3D_Set3DMode(true);
    EXPECT_TRUE(g_bPerspective);
    // Entering 3D mode has just turned perspective on, so it can be switched off only after that
    // call.
    GR_D3D_SetPerspective(false);
    GR_D3D_SetView(0, 0, 320, 200, 0);
    GR_D3D_GetMatrix(kMatrixProjection, p);
    EXPECT_FLOAT_EQ(p.m[1][1], 2.0f / 200);

    GR_D3D_SetPerspective(true);
    GR_D3D_SetView(0, 0, 320, 200, 0);
    GR_D3D_GetMatrix(kMatrixProjection, p);
    EXPECT_TRUE(MatrixNear(p, Matrix_Perspective(1, 200.0f / 320, 1, 32000)));
    EXPECT_FALSE(g_bProjectionRangeOrtho);
    GfxMatrix v;
    GR_D3D_GetMatrix(kMatrixView, v);
    // The projection is 1 wide at distance 1 and therefore 320 wide at distance 320, so the plane
    // at depth 0 shows exactly the width of the view.
    EXPECT_FLOAT_EQ(v.m[3][2], 320);   // the eye stands w in front of the plane
}

TEST_F(Transforms, DepthTestFollowsModeAndHiddenFlag)
{
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ZEnable), 0u);
    GR_D3D_Set3DMode(true);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ZEnable), 1u);
    GR_D3D_SetHidden(false);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ZEnable), 0u);
    // The depth test needs both the 3D mode and the hidden flag. Here the flag is on again, and
    // leaving 3D mode is enough to stop the test.
    GR_D3D_SetHidden(true);
    GR_D3D_Set3DMode(false);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ZEnable), 0u);
    EXPECT_FALSE(g_bPerspective);
}

TEST_F(Transforms, DrawingDepth)
{
    struct Case { bool mode3d; float z, expect; };
    // In 2D the depth is 0 whatever is asked for. In 3D it is held within -16000 to 16000, and NaN
    // ends up at the lower bound.
    static const Case kCases[] = {
        {false, 100, 0}, {true, 100, 100}, {true, 20000, 16000}, {true, -20000, -16000}, {true, NAN, -16000},
    };
    for (const Case& c : kCases) {
        GR_D3D_Set3DMode(c.mode3d);
        GR_D3D_SetDepth(c.z);
        EXPECT_EQ(g_DrawingDepth, c.expect) << c.mode3d << " " << c.z;
    }
}

TEST_F(Transforms, StackHoldsFiftyOneEntries)
{
    EXPECT_TRUE(GR_D3D_TransformStackEmpty());
    EXPECT_FALSE(GR_D3D_TransformStackPop());
    EXPECT_FALSE(GR_D3D_TransformStackTop());
    EXPECT_FALSE(GR_D3D_TransformStackDiscard());
    // Entry i holds a translation by i, so the number read back later tells which entry it came
    // from.
    for (int i = 0; i < 51; ++i) {
        GR_D3D_TransformSetTranslation(float(i), 0, 0);
        ASSERT_TRUE(GR_D3D_TransformStackPush()) << i;
    }
    EXPECT_FALSE(GR_D3D_TransformStackPush());   // the 52nd
    GR_D3D_TransformSetIdentity();
    ASSERT_TRUE(GR_D3D_TransformStackTop());
    EXPECT_EQ(device->GetTransform(GfxTransform::World), Matrix_Translation(50, 0, 0));
    // Top copied entry 50 and left it on the stack. Discard removes it without touching the world,
    // and so the Pop that follows brings back 49.
    ASSERT_TRUE(GR_D3D_TransformStackDiscard());
    ASSERT_TRUE(GR_D3D_TransformStackPop());
    GfxMatrix w;
    GR_D3D_GetMatrix(kMatrixWorld, w);
    EXPECT_EQ(w, Matrix_Translation(49, 0, 0));
    GR_D3D_TransformStackClear();
    EXPECT_TRUE(GR_D3D_TransformStackEmpty());
}

TEST_F(Transforms, AddAppliesAfterTheExistingWorld)
{
    GR_D3D_TransformSetTranslation(10, 0, 0);
    GR_D3D_TransformAddRotationZ(90);
    float x = 1, y = 0, z = 0;
    GR_D3D_TransformVertex(x, y, z);
    // Moved to (11, 0), then turned a quarter about the origin.
    EXPECT_NEAR(x, 0, 1e-4);
    // Only the size of y is checked, which leaves the direction of the turn open. Turning first
    // and moving second would have put x at 10.
    EXPECT_NEAR(std::fabs(y), 11, 1e-4);
    // The engine call takes the same sign as the z rotation, whereas Matrix_RotationAxis needs the
    // angle negated to match it.
    GR_D3D_TransformSetRotationAxis(0, 0, 1, 90);
    GfxMatrix w;
    GR_D3D_GetMatrix(kMatrixWorld, w);
    EXPECT_TRUE(MatrixNear(w, Matrix_RotationZ(90)));
}

TEST_F(Transforms, CullRectFollowsTheInverseWorld)
{
    GR_D3D_SetView(0, 0, 100, 100, 0);
    GR_D3D_TransformSetTranslation(50, 10, 0);
    GR_UpdateViewCullRect();
    // The view covers 0 to 100 both ways. Taking the world's (50, 10) off its corners gives the
    // same area in the coordinates that drawing code passes in, -50 to 50 and -10 to 90.
    EXPECT_EQ(g_ViewCullRect, (GR_IntRect{-50, -10, 50, 90}));
    EXPECT_FALSE(g_bViewDirty);
    GR_D3D_TransformSetScaling(0, 1, 1);   // singular: used unchanged
    GR_UpdateViewCullRect();
    // A zero scale has no inverse, so the world matrix itself is applied: x collapses to 0 and y
    // keeps 0 to 100.
    EXPECT_EQ(g_ViewCullRect, (GR_IntRect{0, 0, 0, 100}));
}

TEST_F(Transforms, NothingIsStoredWithoutADevice)
{
    g_pD3DDevice = nullptr;
    // The matrix is dropped, not kept for a later device, so the world stays at the identity from
    // the fixture's reset.
    GR_D3D_SetMatrix(kMatrixWorld, Matrix_Translation(3, 3, 3));
    GfxMatrix w;
    GR_D3D_GetMatrix(kMatrixWorld, w);
    EXPECT_EQ(w, GfxMatrix{});
}
