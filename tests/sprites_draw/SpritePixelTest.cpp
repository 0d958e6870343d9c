// Pixels: every frame of Fennick's sprites drawn with SpriteDrawSimple at a
// whole position on the OpenGL device headless, blending off, read back and
// checked byte for byte against the page cut with PIL (fennick_frames.txt,
// made by tests/data/sprites_draw/make_fennick_frames.py).
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "PackageWriter.h"
#include "graphics_batch/BatchFixture.h"
#include "platform_gfx/GfxTestUtil.h"
#include "platform/gfx/gl/GLDevice.h"
#include "sprites/Sprite.h"

using namespace gfxtest;

namespace {

// Renders sprite frames from the built game package on a headless device and compares a checksum
// of the pixels with a stored one. SetUp opens the device, begins a scene and points the drawing
// globals at it. The test loads sprites and texture pages from the package, then clears, draws,
// flushes and reads back once for each line of the data file. TearDown runs in the opposite
// direction: it flushes and frees what was drawn with before the device and the system go.
struct FennickPixels : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    // The target size is also the row stride of the read-back pixels, where (x, y) is at y * W +
    // x. A piece drawn at the offset needs one spare pixel to its right and below.
    static constexpr uint32_t W = 512, H = 512;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
        Set2DStates(*device);
        // Point filtering takes single texels, so the bytes read back can equal the page's own
        // bytes.
        device->SetSamplerState(0, GfxSamp::MagFilter, GfxFilter_Point);
        device->SetSamplerState(0, GfxSamp::MinFilter, GfxFilter_Point);
        Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = device.get();
        g_DrawingDepth = 0;
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
        // The frame's own bytes, alpha included, not blended over the clear colour.
        g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 0);
        g_ViewCullRect = {0, 0, int32_t(W), int32_t(H)};
        g_bViewDirty = false;
    }
    void TearDown() override
    {
        // Batched draws and textures still belong to the device, so they are dealt with while
        // g_pD3DDevice is set.
        GraphicsFlush();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        GR_TPE_ClearRegistry();
        Sprite_Init();
        g_ViewCullRect = {};
        g_pD3DDevice = nullptr;
        // TearDown also runs when an assertion ended SetUp early, and then there may be no device.
        if (device) device->EndScene();
        device.reset();
        system.reset();
        TestSupport_ResetRunState();
    }
};

TEST_F(FennickPixels, EveryFrameDrawsThePagesPixelsAtItsOffset)
{
    const pkgw::Bytes bytes = pkgw::ReadFileBytes(RUNNER_BINARY_DIR "/game/fennick.win");
    ASSERT_FALSE(bytes.empty()) << "build the game first";
    ASSERT_TRUE(Package_Adopt(bytes.data(), bytes.size()));
    std::string error;
    ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
    ASSERT_TRUE(Sprite_Load(*g_Package.Find(Package_Tag("SPRT")), g_Package.data, g_Package.size));

    // The texture pages, as the TXTR loader makes them; the entries' page
    // numbers become texture ids.
    const PackageChunk* txtr = g_Package.Find(Package_Tag("TXTR"));
    ASSERT_NE(txtr, nullptr);
    ByteReader r(g_Package.data, g_Package.size);
    r.seek(txtr->offset);
    const uint32_t pageCount = r.u32();
    std::vector<int> pages;
    for (uint32_t i = 0; i < pageCount; ++i) {
        // A second reader follows each offset, so r stays in the offset table and moves on by one
        // entry per round.
        ByteReader e(g_Package.data, g_Package.size);
        e.seek(r.u32() + 4);
        const uint32_t image = e.u32();
        ASSERT_TRUE(e.ok());
        // The size passed is the distance from the image to the end of the chunk, an upper limit
        // and not the image's own length.
        pages.push_back(GR_Texture_LoadFromGameData(g_Package.data + image, txtr->end() - image, false));
        ASSERT_TRUE(GR_Texture_Exists(pages.back()));
    }
    for (int i = 0; i < Sprite_Count(); ++i)
        for (TPageEntry* e : Sprite_Data(i)->entries)
            if (e && e->tp >= 0 && size_t(e->tp) < pages.size() && e->tp != pages[size_t(e->tp)])
                e->tp = int16_t(pages[size_t(e->tp)]);   // each entry once: the shared ones hold ids already

    std::ifstream f(RUNNER_TEST_DATA "/sprites_draw/fennick_frames.txt");
    ASSERT_TRUE(f);
    std::string line;
    int frames = 0;
    constexpr int X = 8, Y = 8;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        int sprite, frame, xo, yo, w, h;
        std::string crcText;
        // A line holds the sprite, the frame, the piece's offset within the frame, its size, and
        // the checksum in hexadecimal.
        ASSERT_TRUE(in >> sprite >> frame >> xo >> yo >> w >> h >> crcText) << line;
        CSprite* s = Sprite_Data(sprite);
        ASSERT_NE(s, nullptr) << line;
        // Clearing to zero for every frame is what lets the checks outside the piece expect 0.
        ASSERT_EQ(device->Clear(GfxClear_Target, 0x00000000, 1.0f, 0), GfxResult::Ok);
        // The draw subtracts the origin, so adding it here puts the frame's untrimmed corner at
        // (8, 8) whatever the sprite's origin is.
        SpriteDrawSimple(s, frame, float(X + s->originX), float(Y + s->originY));
        GraphicsFlush();
        const std::vector<uint32_t> px = ReadBackBuffer(*device);
        std::vector<uint8_t> rgba;
        rgba.reserve(size_t(w) * size_t(h) * 4);
        for (int y = Y + yo; y < Y + yo + h; ++y)
            for (int x = X + xo; x < X + xo + w; ++x) {
                const uint32_t p = px[size_t(y) * W + size_t(x)];
                // Pixels come as alpha, red, green, blue from the top byte down and are stored as
                // red, green, blue, alpha: 0x80112233 becomes 11 22 33 80.
                rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
            }
        const uLong crc = crc32(0L, rgba.data(), uInt(rgba.size()));
        EXPECT_EQ(crc, std::stoul(crcText, nullptr, 16)) << Sprite_Name(sprite) << " frame " << frame;
        // Nothing outside the piece.
        EXPECT_EQ(px[size_t(Y + yo + h) * W + size_t(X + xo)], 0u) << Sprite_Name(sprite) << " frame " << frame;
        EXPECT_EQ(px[size_t(Y + yo) * W + size_t(X + xo + w)], 0u) << Sprite_Name(sprite) << " frame " << frame;
        ++frames;
    }
    // An empty or shortened data file would pass the loop without a failure, so the number of
    // lines is checked as well.
    EXPECT_EQ(frames, 48);
}

} // namespace
