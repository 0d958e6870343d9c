// Paths drawn through the wiring's line strips: the strips that reach the
// recording device (a 10-pixel path is two segments; a strip longer than a
// primitive holds continues in the next), and a path drawn headless on the
// OpenGL device and read back.
#include "graphics_batch/BatchFixture.h"
#include "platform_gfx/GfxTestUtil.h"
#include "platform/gfx/gl/GLDevice.h"
#include "runtime/Path_Main.h"
#include "runtime/Wiring.h"

namespace {

struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

struct PathStrips : batchtest::BatchFixture {
    void SetUp() override
    {
        batchtest::BatchFixture::SetUp();
        Runner_Connect();
    }
    void TearDown() override
    {
        Path_FreeAll();
        batchtest::BatchFixture::TearDown();
    }
};

TEST_F(PathStrips, ATenPixelPathIsTwoSegments)
{
    CPath p;
    p.SetClosed(false);
    p.AddPoint(0, 0, 100);
    p.AddPoint(10, 0, 100);
    GR_Draw_SetColour(0x0000FF);
    Path_Draw(&p, 5, 7, false);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    const batchtest::Draw& d = dev->draws[0];
    EXPECT_EQ(d.kind, GfxPrimitive::LineStrip);
    EXPECT_EQ(d.primitives, 2u);
    EXPECT_EQ(d.texture, nullptr);
    ASSERT_EQ(d.stride, sizeof(Vertex));
    const std::vector<Vertex> v = d.Vertices<Vertex>();
    ASSERT_EQ(v.size(), 3u);
    const float xs[] = {5, 10, 15};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i].x, xs[i]) << i;
        EXPECT_EQ(v[i].y, 7.0f) << i;
        EXPECT_EQ(v[i].colour, 0xFFFF0000u) << i;   // the draw colour, opaque red
    }
    EXPECT_EQ(dev->Stats().primitives, 2u);
}

TEST_F(PathStrips, ALongStripContinuesInTheNextPrimitive)
{
    // 8000 pixels: 2000 segments, more than one primitive's 1001 vertices.
    CPath p;
    p.SetClosed(false);
    p.AddPoint(0, 0, 100);
    p.AddPoint(8000, 0, 100);
    Path_Draw(&p, 0, 0, true);
    GraphicsFlush();
    uint64_t segments = 0;
    float lastX = 0;
    for (const batchtest::Draw& d : dev->draws) {
        EXPECT_EQ(d.kind, GfxPrimitive::LineStrip);
        segments += d.primitives;
        const std::vector<Vertex> v = d.Vertices<Vertex>();
        ASSERT_FALSE(v.empty());
        // Each strip starts where the one before ended.
        EXPECT_EQ(v.front().x, lastX);
        lastX = v.back().x;
    }
    EXPECT_EQ(segments, 2000u);
    EXPECT_EQ(lastX, 8000.0f);
}

// Headless OpenGL: the strip lands on the back buffer.
struct PathPixels : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    static constexpr uint32_t W = 64, H = 48;
    static constexpr uint32_t kClear = 0xFF203040;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
        gfxtest::Set2DStates(*device);
        gfxtest::Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        ASSERT_EQ(device->Clear(GfxClear_Target, kClear, 1.0f, 0), GfxResult::Ok);
        g_pD3DDevice = device.get();
        g_DrawingDepth = 0;
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
    }
    void TearDown() override
    {
        GraphicsFlush();
        GR_Batch_FreeAll();
        g_pD3DDevice = nullptr;
        if (device) device->EndScene();
        device.reset();
        system.reset();
        TestSupport_ResetRunState();
    }
};

TEST_F(PathPixels, AnAbsolutePathIsReadBackWhereItLies)
{
    CPath p;
    p.SetClosed(false);
    p.AddPoint(8, 20.5f, 100);
    p.AddPoint(40, 20.5f, 100);
    GR_Draw_SetColour(0x0000FF);
    Path_Draw(&p, 0, 0, true);
    GraphicsFlush();
    const std::vector<uint32_t> px = gfxtest::ReadBackBuffer(*device);
    ASSERT_EQ(px.size(), size_t(W) * H);
    auto at = [&](int x, int y) { return px[size_t(y) * W + size_t(x)]; };
    // The line covers row 20 from x 8 up to 40; the rows around it keep the
    // clear colour.
    int red = 0;
    for (int x = 10; x < 38; ++x) red += at(x, 20) == 0xFFFF0000u;
    EXPECT_EQ(red, 28);
    for (int x = 0; x < int(W); ++x) {
        EXPECT_EQ(at(x, 10), kClear) << x;
        EXPECT_EQ(at(x, 30), kClear) << x;
    }
    EXPECT_EQ(at(50, 20), kClear);
}

} // namespace
