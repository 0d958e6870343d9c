// draw_sprite through the builtin table on the OpenGL device headless: the
// frame of Fennick's sprGoldMedal drawn at (300, 336) holds the page's
// pixels byte for byte (blending off), as PIL cut them from the page
// (tests/data/sprites_draw/fennick_frames.txt).
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "PackageWriter.h"
#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/Package.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Text.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/gl/GLDevice.h"
#include "platform_gfx/GfxTestUtil.h"
#include "runtime/CodeChunks.h"
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"
#include "sprites/Sprite.h"
#include "sprites_graphics/GraphicsFixture.h"

using namespace gfxtest;

namespace {

// Draws one sprite frame from a real game package through OpenGL and checks the CRC-32 of the
// back-buffer pixels it covers against a stored row. SetUp opens the headless device and points
// the drawing globals at it; the test body then adopts the package, loads texture pages and
// sprites, draws, flushes and reads back. TearDown undoes this in reverse, because the graphics
// globals are shared by the whole process.
struct SpritePixelsGL : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    // A fixture member, not a local of the test, so the buffer handed to Package_Adopt still
    // exists when TearDown resets g_Package.
    pkgw::Bytes bytes;
    static constexpr uint32_t W = 640, H = 480;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
        Set2DStates(*device);
        // Point filtering copies single texels; a linear filter could mix neighbours and break the
        // byte-exact CRC.
        device->SetSamplerState(0, GfxSamp::MagFilter, GfxFilter_Point);
        device->SetSamplerState(0, GfxSamp::MinFilter, GfxFilter_Point);
        Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = device.get();
        g_DrawingDepth = 0;
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
        g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 0);
        g_ViewCullRect = {0, 0, int32_t(W), int32_t(H)};
        g_bViewDirty = false;
    }
    void TearDown() override
    {
        // Flushing comes first, while the device and the textures that queued draws may use still
        // exist.
        GraphicsFlush();
        GR_Text_Shutdown();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        GR_TPE_ClearRegistry();
        Sprite_Init();
        g_ViewCullRect = {};
        // This global is a plain pointer to the device the fixture owns, so it is cleared before
        // device.reset() could leave it dangling.
        g_pD3DDevice = nullptr;
        if (device) device->EndScene();
        device.reset();
        system.reset();
        g_Package = GamePackage{};
        TestSupport_ResetRunState();
    }
};

TEST_F(SpritePixelsGL, GoldMedalDrawsThePagesPixels)
{
    bytes = pkgw::ReadFileBytes(RUNNER_BINARY_DIR "/game/fennick.win");
    ASSERT_FALSE(bytes.empty()) << "build the game first";
    ASSERT_TRUE(Package_Adopt(bytes.data(), bytes.size()));
    std::string error;
    ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
    const PackageChunk* txtr = g_Package.Find(Package_Tag("TXTR"));
    ASSERT_NE(txtr, nullptr);
    ASSERT_TRUE(TXTR_Load(*txtr, g_Package.data, g_Package.size));
    ASSERT_TRUE(Sprite_Load(*g_Package.Find(Package_Tag("SPRT")), g_Package.data, g_Package.size));
    const int medal = Sprite_Find("sprGoldMedal");
    ASSERT_GE(medal, 0);

    std::ifstream f(RUNNER_TEST_DATA "/sprites_draw/fennick_frames.txt");
    ASSERT_TRUE(f);
    int sprite = -1, frame = 0, xo = 0, yo = 0, w = 0, h = 0;
    std::string crcText;
    // Stops at the first row for the medal. getline runs once more before the sprite test ends the
    // loop, but that only overwrites line; the parsed fields stay.
    for (std::string line; std::getline(f, line) && sprite != medal;) {
        std::istringstream in(line);
        in >> sprite >> frame >> xo >> yo >> w >> h >> crcText;
    }
    ASSERT_EQ(sprite, medal);

    ASSERT_EQ(device->Clear(GfxClear_Target, 0x00000000, 1.0f, 0), GfxResult::Ok);
    constexpr int X = 300, Y = 336;
    gfxbuiltins::CallBuiltin("draw_sprite", {medal, 0, X, Y});
    GraphicsFlush();
    const std::vector<uint32_t> px = ReadBackBuffer(*device);
    std::vector<uint8_t> rgba;
    for (int y = Y + yo; y < Y + yo + h; ++y)
        for (int x = X + xo; x < X + xo + w; ++x) {
            const uint32_t p = px[size_t(y) * W + size_t(x)];
            // Reorders a 0xAARRGGBB pixel into R, G, B, A bytes: 0x80112233 becomes 11 22 33 80.
            rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        }
    EXPECT_EQ(crc32(0L, rgba.data(), uInt(rgba.size())), std::stoul(crcText, nullptr, 16));
    // The row loop ends before Y + yo + h, so this is the first row past the frame; the clear left
    // it 0.
    EXPECT_EQ(px[size_t(Y + yo + h) * W + size_t(X + xo)], 0u) << "nothing below the frame";
    EXPECT_EQ(px[size_t(Y + yo) * W + size_t(X + xo + w)], 0u) << "nothing right of it";
    EXPECT_EQ(px[size_t(Y + yo - 1) * W + size_t(X + xo)], 0u) << "nothing above it";
}

}  // namespace
