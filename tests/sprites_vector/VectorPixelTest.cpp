// Vector sprites on the OpenGL device headless: nested clips over a square
// give, at pixel centres away from edges, the colours of the PIL composite
// in vector.expect (within 1); anti-aliasing changes only pixels next to
// the shapes' edges. Set VECTOR_CAPTURE to a folder to keep both frames as
// raw RGBA files for looking at.
#include "VectorFixture.h"

#include "platform/gfx/gl/GLDevice.h"
#include "platform_gfx/GfxTestUtil.h"
#include "sprites/Function_Graphics.h"

#include <cstdlib>
#include <fstream>

using namespace vectortest;

namespace {

struct VectorPixels : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    static constexpr uint32_t W = 64, H = 64;

    void SetUp() override
    {
        ResetVectorState();
        system = Gfx_CreateGLSystem(GfxGLOptions{true});
        ASSERT_NE(system, nullptr) << "no OpenGL 3.3 core context could be made headless";
        GfxPresentParams pp;
        pp.backBufferWidth = W;
        pp.backBufferHeight = H;
        ASSERT_TRUE(pp.enableAutoDepthStencil && pp.autoDepthStencilFormat == GfxFormat::D24S8);
        ASSERT_EQ(system->CreateDevice(0, nullptr, GfxCreate_HardwareVertexProcessing, pp, device), GfxResult::Ok);
        gfxtest::Set2DStates(*device);
        gfxtest::Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = device.get();
        g_DrawingDepth = 0;
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
        g_RenderStateCache.Reset();
        g_RenderStateCache.ForceAll();   // the cache's defaults (blending on) reach the device
        EngineView(int(W), int(H));
    }
    void TearDown() override
    {
        GraphicsFlush();
        Sprite_Init();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
        if (device) device->EndScene();
        device.reset();
        system.reset();
        ResetVectorState();
    }

    std::vector<uint32_t> Frame(CSprite& s, bool antialias, const char* keep, bool clearStencil = true)
    {
        device->Clear(GfxClear_Target | GfxClear_ZBuffer | (clearStencil ? GfxClear_Stencil : 0), 0xFF000000u, 1.0f,
                      0);
        g_SwfAntialias = antialias ? 1 : 0;
        g_SwfAntialiasLevel = 1.0f;
        s.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        GraphicsFlush();
        std::vector<uint32_t> px = gfxtest::ReadBackBuffer(*device);
        if (const char* dir = std::getenv("VECTOR_CAPTURE")) {
            std::ofstream out(std::string(dir) + "/" + keep, std::ios::binary);
            for (uint32_t p : px) {
                const uint8_t rgba[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
                out.write(reinterpret_cast<const char*>(rgba), 4);
            }
        }
        return px;
    }
};

// Within two pixels of an edge of a shape drawn unclipped (the red square
// 8..56, the green one 44..60), or of the target's border.
bool NearAnEdge(int x, int y)
{
    auto nearLine = [](int v, std::initializer_list<int> lines) {
        for (int l : lines)
            if (std::abs(v - l) <= 2 || std::abs(v + 1 - l) <= 2) return true;
        return false;
    };
    const bool inRed = x >= 6 && x <= 57 && y >= 6 && y <= 57;
    const bool inGreen = x >= 42 && x <= 61 && y >= 42 && y <= 61;
    return (inRed && (nearLine(x, {8, 56}) || nearLine(y, {8, 56}))) ||
           (inGreen && (nearLine(x, {44, 60}) || nearLine(y, {44, 60})));
}

}  // namespace

TEST_F(VectorPixels, NestedClipsMatchTheComposite)
{
    CSprite s;
    const pkgw::Bytes bytes = Fixture("clips.nxs");
    ASSERT_TRUE(s.LoadVectorData(bytes.data(), bytes.size(), 0, 0));
    const std::vector<uint32_t> px = Frame(s, false, "clips.rgba");
    const auto lines = ExpectLines("pixel");
    ASSERT_GE(lines.size(), 10u);
    for (const auto& l : lines) {
        const int x = std::stoi(l[1]), y = std::stoi(l[2]);
        const uint32_t want = 0xFF000000u | uint32_t(std::stoi(l[3])) << 16 | uint32_t(std::stoi(l[4])) << 8 |
                              uint32_t(std::stoi(l[5]));
        const uint32_t got = px[size_t(y) * W + size_t(x)];
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)), 1)
                << "pixel " << x << "," << y << std::hex << " got " << got << " want " << want;
    }
}

TEST_F(VectorPixels, AntialiasingChangesOnlyEdgePixels)
{
    CSprite s;
    const pkgw::Bytes bytes = Fixture("clips.nxs");
    ASSERT_TRUE(s.LoadVectorData(bytes.data(), bytes.size(), 0, 0));
    const std::vector<uint32_t> hard = Frame(s, false, "hard.rgba");
    const std::vector<uint32_t> soft = Frame(s, true, "soft.rgba");
    int changed = 0;
    for (int y = 0; y < int(H); ++y)
        for (int x = 0; x < int(W); ++x) {
            const size_t i = size_t(y) * W + size_t(x);
            if (hard[i] == soft[i]) continue;
            ++changed;
            EXPECT_TRUE(NearAnEdge(x, y)) << "pixel " << x << "," << y << " changed away from every edge";
        }
    EXPECT_GT(changed, 0) << "soft edges changed nothing";
    // Just outside the red square's left edge, half way down: a faded red.
    const uint32_t outside = soft[30 * W + 7];
    EXPECT_GT((outside >> 16) & 0xFF, 0u);
    EXPECT_LT((outside >> 16) & 0xFF, 253u);
    EXPECT_EQ(hard[30 * W + 7] & 0xFFFFFFu, 0u);
    // Every clip was taken off the stencil again: a second frame on the same
    // stencil buffer draws the same.
    const std::vector<uint32_t> again = Frame(s, true, "again.rgba", false);
    EXPECT_EQ(again, soft);
}
