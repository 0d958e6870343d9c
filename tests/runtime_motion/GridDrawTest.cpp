// Grids drawn through the wiring: one filled rectangle per cell on the
// recording device, red (255) where forbidden and green (32768) elsewhere,
// in the current alpha; and a grid drawn headless on the OpenGL device and
// read back.
#include "graphics_batch/BatchFixture.h"
#include "platform_gfx/GfxTestUtil.h"
#include "platform/gfx/gl/GLDevice.h"
#include "runtime/Motion_Grid.h"
#include "runtime/Wiring.h"

#include <algorithm>
#include <map>

namespace {

struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

struct GridRectangles : batchtest::BatchFixture {
    void SetUp() override
    {
        batchtest::BatchFixture::SetUp();
        Runner_Connect();
    }
};

TEST_F(GridRectangles, OneRectanglePerCellInTheCurrentAlpha)
{
    // 3 x 2 cells of 10 x 8 from (4, 6); (1, 0) and (2, 1) forbidden.
    const int g = MPGrid_Create(4, 6, 3, 2, 10, 8);
    MPGrid_Get(g)->AddCell(1, 0);
    MPGrid_Get(g)->AddCell(2, 1);
    GR_Draw_SetAlpha(0.5);
    const uint32_t alpha = GR_Draw_GetAlphaByte() << 24;
    MPGrid_Get(g)->Draw();
    GraphicsFlush();

    // Every rectangle, by its top left corner: its colours and far corner.
    struct Seen {
        std::vector<uint32_t> colours;
        float right = -1e9f, bottom = -1e9f;
    };
    std::map<std::pair<float, float>, Seen> cells;
    size_t rectangles = 0;
    for (const batchtest::Draw& d : dev->draws) {
        ASSERT_EQ(d.kind, GfxPrimitive::TriangleFan);
        const std::vector<Vertex> v = d.Vertices<Vertex>();
        // A fan of 5 vertices per rectangle.
        ASSERT_EQ(v.size() % 5, 0u);
        for (size_t k = 0; k < v.size(); k += 5) {
            ++rectangles;
            float left = 1e9f, top = 1e9f;
            Seen s;
            for (size_t n = k; n < k + 5; ++n) {
                left = std::min(left, v[n].x);
                top = std::min(top, v[n].y);
                s.right = std::max(s.right, v[n].x);
                s.bottom = std::max(s.bottom, v[n].y);
                s.colours.push_back(v[n].colour);
            }
            cells[{left, top}] = s;
        }
    }
    EXPECT_EQ(rectangles, 6u);
    ASSERT_EQ(cells.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 2; ++j) {
            const float x = float(4 + i * 10), y = float(6 + j * 8);
            auto it = cells.find({x, y});
            ASSERT_NE(it, cells.end()) << i << "," << j;
            const bool forbidden = (i == 1 && j == 0) || (i == 2 && j == 1);
            const uint32_t want = alpha | (forbidden ? 0xFF0000u : 0x008000u);
            for (uint32_t c : it->second.colours) EXPECT_EQ(c, want) << i << "," << j;
            // The far corner is the next cell's corner, which a filled
            // rectangle takes in as a whole pixel (and a hair more).
            EXPECT_NEAR(it->second.right, x + 10 + 1, 0.02f) << i << "," << j;
            EXPECT_NEAR(it->second.bottom, y + 8 + 1, 0.02f) << i << "," << j;
        }
    }
    MPGrid_DestroyAll();
}

// Headless OpenGL: the cells land on the back buffer.
struct GridPixels : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    static constexpr uint32_t W = 64, H = 48;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
        gfxtest::Set2DStates(*device);
        gfxtest::Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        ASSERT_EQ(device->Clear(GfxClear_Target, 0xFF000000, 1.0f, 0), GfxResult::Ok);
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

TEST_F(GridPixels, ForbiddenCellsReadBackRed)
{
    // 4 x 3 cells of 16 filling the back buffer; an L of forbidden cells.
    const int g = MPGrid_Create(0, 0, 4, 3, 16, 16);
    CGrid* grid = MPGrid_Get(g);
    grid->AddCell(1, 0);
    grid->AddCell(1, 1);
    grid->AddCell(2, 1);
    grid->AddCell(3, 2);
    grid->Draw();
    GraphicsFlush();
    const std::vector<uint32_t> px = gfxtest::ReadBackBuffer(*device);
    ASSERT_EQ(px.size(), size_t(W) * H);
    std::string seen;
    for (int j = 0; j < 3; ++j) {
        if (j) seen += '/';
        for (int i = 0; i < 4; ++i) {
            // The inside of the cell, away from the edges it shares.
            int red = 0, green = 0;
            for (int y = j * 16 + 3; y < j * 16 + 13; ++y)
                for (int x = i * 16 + 3; x < i * 16 + 13; ++x) {
                    const uint32_t p = px[size_t(y) * W + size_t(x)];
                    red += p == 0xFFFF0000u;
                    green += p == 0xFF008000u;
                }
            seen += red == 100 ? '#' : green == 100 ? '.' : '?';
        }
    }
    EXPECT_EQ(seen, ".#../.##./...#");
}

} // namespace
