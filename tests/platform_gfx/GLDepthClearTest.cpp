// Depth and stencil clears as later draws see them: whatever the device does
// with a clear that nothing has tested against yet, a draw that tests depth
// or stencil finds every pixel of the cleared area holding the cleared value,
// through changes of target and clears of parts of the buffer.
#include <gtest/gtest.h>

#include "platform_gfx/GfxTestUtil.h"

using namespace gfxtest;

namespace {

constexpr uint32_t W = 16, H = 12;
constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;
// Quads at these depths of the 2D view: kNear lies in front of kFar.
constexpr float kNear = 100.0f, kFar = 200.0f;

struct DepthClearFixture : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;

    void SetUp() override
    {
        ASSERT_TRUE(OpenHeadlessDevice(W, H, system, device));
        Set2DStates(*device);
        Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        ASSERT_EQ(device->Clear(GfxClear_Target | GfxClear_ZBuffer | GfxClear_Stencil, kBlack, 1.0f, 0),
                  GfxResult::Ok);
    }
    void TearDown() override
    {
        if (device) device->EndScene();
    }
    // A quad over x0..x1, y0..y1 at depth z, through the depth test (less or
    // equal, writing depth) when depthTest.
    void Draw(float x0, float y0, float x1, float y1, float z, uint32_t colour, bool depthTest)
    {
        device->SetRenderState(GfxRS::ZEnable, depthTest ? 1 : 0);
        device->SetRenderState(GfxRS::ZFunc, GfxCmp_LessEqual);
        device->SetRenderState(GfxRS::ZWriteEnable, 1);
        V24 q[6];
        Quad24(q, x0, y0, x1, y1, colour, z);
        device->SetFVF(0x142);
        ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V24)), GfxResult::Ok);
        device->SetRenderState(GfxRS::ZEnable, 0);
    }
    void ClearDepthIn(const GfxRect& r, float z)
    {
        device->SetScissorRect(r);
        device->SetRenderState(GfxRS::ScissorTestEnable, 1);
        ASSERT_EQ(device->Clear(GfxClear_ZBuffer, 0, z, 0), GfxResult::Ok);
        device->SetRenderState(GfxRS::ScissorTestEnable, 0);
    }
    std::vector<uint32_t> Pixels() { return ReadBackBuffer(*device); }
};

bool Inside(const GfxRect& r, uint32_t x, uint32_t y)
{
    return int32_t(x) >= r.left && int32_t(x) < r.right && int32_t(y) >= r.top && int32_t(y) < r.bottom;
}

}  // namespace

// Two depth clears in a row over a depth of 0, each of the whole target or of
// a part: a far quad over everything then passes exactly where the last clear
// that covers a pixel set 1.
TEST_F(DepthClearFixture, SuccessiveClearsOfWholeAndPartLeaveEachValueWhereItWasCleared)
{
    const GfxRect whole{0, 0, int32_t(W), int32_t(H)}, part{4, 2, 9, 7}, corner{0, 0, 3, 3};
    struct Case {
        const char* name;
        GfxRect first;
        float firstZ;
        GfxRect second;
        float secondZ;
    };
    const Case cases[] = {
        {"whole then part", whole, 0.0f, part, 1.0f},
        {"part then whole", part, 1.0f, whole, 0.0f},
        {"whole then whole", whole, 0.0f, whole, 1.0f},
        {"part then the same part", part, 0.0f, part, 1.0f},
        {"part then another part", corner, 1.0f, part, 1.0f},
        {"part then a larger part", part, 1.0f, GfxRect{2, 1, 12, 9}, 0.0f},
    };
    for (const Case& c : cases) {
        // Depth 0 everywhere first, made by a draw that tests against it.
        ClearDepthIn(whole, 0.0f);
        Draw(0, 0, float(W), float(H), kNear, kBlack, true);
        ClearDepthIn(c.first, c.firstZ);
        ClearDepthIn(c.second, c.secondZ);
        Draw(0, 0, float(W), float(H), kFar, kRed, false);   // no depth test: the colour only
        Draw(0, 0, float(W), float(H), kFar, kBlue, true);
        const std::vector<uint32_t> px = Pixels();
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                float z = 0.0f;
                if (Inside(c.first, x, y)) z = c.firstZ;
                if (Inside(c.second, x, y)) z = c.secondZ;
                ASSERT_EQ(px[y * W + x], z == 1.0f ? kBlue : kRed) << c.name << " at " << x << "," << y;
            }
    }
}

// A depth clear made while the back buffer is bound covers the whole back
// buffer even when the next depth test happens on a smaller target sharing
// the depth buffer; back on the back buffer, the test sees the clear there too.
TEST_F(DepthClearFixture, ClearHoldsAcrossASmallerTargetSharingTheDepthBuffer)
{
    GfxRef<GfxSurface> bb, small;
    ASSERT_EQ(device->GetBackBuffer(bb.out()), GfxResult::Ok);
    ASSERT_EQ(device->CreateRenderTarget(8, 6, GfxFormat::A8R8G8B8, 0, false, small.out()), GfxResult::Ok);
    Draw(0, 0, float(W), float(H), kNear, kBlack, true);   // depth of kNear everywhere
    ASSERT_EQ(device->Clear(GfxClear_ZBuffer, 0, 1.0f, 0), GfxResult::Ok);

    ASSERT_EQ(device->SetRenderTarget(0, small.get()), GfxResult::Ok);
    Set2DView(*device, 8, 6);
    Draw(0, 0, 8, 6, kFar, kRed, true);
    const std::vector<uint32_t> smallPx = ReadTarget(*device, small.get());
    for (uint32_t k = 0; k < 8 * 6; ++k) ASSERT_EQ(smallPx[k], kRed) << "small target, pixel " << k;

    ASSERT_EQ(device->SetRenderTarget(0, bb.get()), GfxResult::Ok);
    Set2DView(*device, float(W), float(H));
    Draw(0, 0, float(W), float(H), kFar + 10.0f, kBlue, true);
    const std::vector<uint32_t> px = Pixels();
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            // The small target's draw wrote kFar where it covered the depth buffer.
            const bool behind = x < 8 && y < 6;
            ASSERT_EQ(px[y * W + x], behind ? kBlack : kBlue) << x << "," << y;
        }
}

// A stencil clear followed by a clear of depth alone keeps its stencil value:
// a draw that tests only the stencil finds it, and a clear of both replaces it.
TEST_F(DepthClearFixture, StencilClearSurvivesALaterDepthOnlyClear)
{
    struct Case {
        const char* name;
        uint32_t secondFlags;
        uint32_t secondStencil;
        bool passes;   // the test asks for stencil 3
    };
    const Case cases[] = {
        {"depth only", GfxClear_ZBuffer, 5, true},
        {"depth and stencil", GfxClear_ZBuffer | GfxClear_Stencil, 5, false},
        {"colour only", GfxClear_Target, 5, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(GfxClear_ZBuffer | GfxClear_Stencil, 0, 1.0f, 3), GfxResult::Ok);
        ASSERT_EQ(device->Clear(c.secondFlags, kBlack, 1.0f, c.secondStencil), GfxResult::Ok);
        Draw(0, 0, float(W), float(H), kFar, kRed, false);
        device->SetRenderState(GfxRS::StencilEnable, 1);
        device->SetRenderState(GfxRS::StencilFunc, GfxCmp_Equal);
        device->SetRenderState(GfxRS::StencilRef, 3);
        device->SetRenderState(GfxRS::StencilMask, 0xFF);
        device->SetRenderState(GfxRS::StencilPass, GfxStencilOp_Keep);
        Draw(0, 0, float(W), float(H), kFar, kBlue, false);
        device->SetRenderState(GfxRS::StencilEnable, 0);
        const std::vector<uint32_t> px = Pixels();
        for (uint32_t k = 0; k < W * H; ++k) ASSERT_EQ(px[k], c.passes ? kBlue : kRed) << c.name << ", pixel " << k;
    }
}
