// Pixels of a user vertex format on the OpenGL device headless: a quad of
// (position_3d, colour, texcoord) vertices over a point-sampled 4 x 4 texture
// gives back every texel exactly, and the same vertices drawn as points give
// their corner colours exactly, from memory and frozen alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "graphics/Buffer_Vertex.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_VertexFormat.h"
#include "platform/gfx/gl/GLDevice.h"
#include "platform_gfx/GfxTestUtil.h"
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"
#include "sprites_graphics/GraphicsFixture.h"

using namespace gfxtest;
using gfxbuiltins::CallReal;

namespace {

constexpr uint32_t kClear = 0xFF102030;
constexpr uint32_t W = 160, H = 160;
// The texture: sixteen distinct opaque texels, row by row.
uint32_t Texel(int x, int y) { return 0xFF000000u | uint32_t(40 + 60 * x) << 16 | uint32_t(30 + 70 * y) << 8 | uint32_t(x * 16 + y * 64 + 8); }
const uint32_t kCorners[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

struct VertexPixels : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    std::vector<uint32_t> px;
    int texture = -1;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        g_ShowErrors = false;
        g_ErrorHost.exitProcess = [](int) { ADD_FAILURE() << "a runtime error ended the run"; };
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
        Set2DStates(*device);
        device->SetSamplerState(0, GfxSamp::MagFilter, GfxFilter_Point);
        device->SetSamplerState(0, GfxSamp::MinFilter, GfxFilter_Point);
        Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        ASSERT_EQ(device->Clear(GfxClear_Target, kClear, 1.0f, 0), GfxResult::Ok);
        g_pD3DDevice = device.get();
        g_DrawingDepth = 0;
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
        std::vector<uint32_t> texels;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) texels.push_back(Texel(x, y));
        texture = GR_Texture_CreateFromData(4, 4, reinterpret_cast<const uint8_t*>(texels.data()), texels.size() * 4);
        ASSERT_TRUE(GR_Texture_Exists(texture));
    }
    void TearDown() override
    {
        GraphicsFlush();
        VertexBuffer_FreeAll();
        VertexFormat_Reset();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
        if (device) device->EndScene();
        device.reset();
        system.reset();
        g_ShowErrors = true;
        TestSupport_ResetRunState();
    }

    // A 64 x 64 quad at (x0, y0) as two triangles of corners top-left,
    // top-right, bottom-left, bottom-right with those colours.
    int Quad(int format, float x0, float y0, const uint32_t colours[4])
    {
        const int b = int(CallReal("vertex_create_buffer"));
        CallReal("vertex_begin", {b, format});
        const float xs[4] = {x0, x0 + 64, x0, x0 + 64}, ys[4] = {y0, y0, y0 + 64, y0 + 64};
        const int order[6] = {0, 1, 2, 2, 1, 3};
        for (int i : order) {
            // Elements in another order than the format's: the checked writers place them.
            CallReal("vertex_texcoord", {b, double(i & 1), double(i >> 1)});
            CallReal("vertex_argb", {b, double(colours[i])});
            CallReal("vertex_position_3d", {b, xs[i], ys[i], 0});
        }
        CallReal("vertex_end", {b});
        return b;
    }
    uint32_t At(int x, int y) const { return px[size_t(y) * W + size_t(x)]; }
    void Read()
    {
        GraphicsFlush();
        px = ReadBackBuffer(*device);
        // For a look at the frame: VERTEX_TEST_PPM=<file> writes it (binary PPM).
        if (const char* path = std::getenv("VERTEX_TEST_PPM")) {
            if (FILE* f = std::fopen(path, "wb")) {
                std::fprintf(f, "P6 %u %u 255\n", W, H);
                for (uint32_t c : px) {
                    const uint8_t rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
                    std::fwrite(rgb, 1, 3, f);
                }
                std::fclose(f);
            }
        }
    }
    // The 64 x 64 quad at (x0, y0) shows texel (x / 16, y / 16) in every pixel.
    int WrongTexels(int x0, int y0) const
    {
        int wrong = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) wrong += At(x0 + x, y0 + y) != Texel(x / 16, y / 16);
        return wrong;
    }
};

TEST_F(VertexPixels, AUserFormatQuadShowsExactTexelsAndItsPointsExactCornerColours)
{
    CallReal("vertex_format_begin");
    CallReal("vertex_format_add_position_3d");
    CallReal("vertex_format_add_colour");
    CallReal("vertex_format_add_textcoord");
    const int format = int(CallReal("vertex_format_end"));
    ASSERT_EQ(VertexFormat_Get(format)->stride, 24u);
    const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // Textured with white vertices (texel times white is the texel), from
    // memory on the left and frozen on the right; then the corner-coloured
    // vertices as untextured points below, the same two ways.
    const int loose = Quad(format, 8, 8, white);
    const int frozen = Quad(format, 88, 8, white);
    // Points at pixel centres (the 2D view puts integer coordinates on pixel corners).
    const int loosePoints = Quad(format, 8.5f, 88.5f, kCorners);
    const int frozenPoints = Quad(format, 88.5f, 88.5f, kCorners);
    for (int b : {frozen, frozenPoints}) CallReal("vertex_freeze", {b});
    ASSERT_TRUE(GR_VertexBuffer_Get(frozen)->frozen);
    for (int b : {loose, frozen}) CallReal("vertex_submit", {b, 4, texture});
    for (int b : {loosePoints, frozenPoints}) CallReal("vertex_submit", {b, 1, -1});
    Read();
    EXPECT_FALSE(g_ErrorOccurred);
    for (int x0 : {8, 88}) {
        EXPECT_EQ(WrongTexels(x0, 8), 0) << x0;
        // Nothing outside the quad.
        EXPECT_EQ(At(x0 - 1, 8), kClear) << x0;
        EXPECT_EQ(At(x0 + 64, 8 + 63), kClear) << x0;
        EXPECT_EQ(At(x0, 7), kClear) << x0;
        EXPECT_EQ(At(x0 + 63, 8 + 64), kClear) << x0;
        // The four corners as points, each its own colour.
        EXPECT_EQ(At(x0, 88), kCorners[0]) << x0;
        EXPECT_EQ(At(x0 + 64, 88), kCorners[1]) << x0;
        EXPECT_EQ(At(x0, 88 + 64), kCorners[2]) << x0;
        EXPECT_EQ(At(x0 + 64, 88 + 64), kCorners[3]) << x0;
        EXPECT_EQ(At(x0 + 32, 88 + 32), kClear) << x0;
    }

    // The format deleted and its id taken by another layout: the buffers
    // still draw in theirs (not through the batch's look-up by id).
    CallReal("vertex_format_delete", {format});
    CallReal("vertex_format_begin");
    CallReal("vertex_format_add_position");
    ASSERT_EQ(CallReal("vertex_format_end"), format);
    ASSERT_EQ(device->Clear(GfxClear_Target, kClear, 1.0f, 0), GfxResult::Ok);
    for (int b : {loose, frozen}) CallReal("vertex_submit", {b, 4, texture});
    for (int b : {loosePoints, frozenPoints}) CallReal("vertex_submit", {b, 1, -1});
    Read();
    EXPECT_FALSE(g_ErrorOccurred);
    for (int x0 : {8, 88}) {
        EXPECT_EQ(WrongTexels(x0, 8), 0) << x0;
        EXPECT_EQ(At(x0 + 64, 88 + 64), kCorners[3]) << x0;
    }
}

}  // namespace
