// Run-time sprites on the OpenGL device headless, blending off so that the
// texture's own bytes reach the target: a sprite added from a PNG draws its
// pixels at an integer position and its precise mask misses on a removed
// pixel; a duplicate of a trimmed package frame reads the page back into an
// own bitmap of the untrimmed size, the rows at their offset. Set
// TQL_RTSPRITE_PNG to a file name to keep the drawn target as a PNG.
#include <png.h>

#include <cstdlib>

#include "RuntimeFixture.h"
#include "graphics_batch/BatchFixture.h"
#include "platform/gfx/gl/GLDevice.h"
#include "platform_gfx/GfxTestUtil.h"

using namespace gfxtest;
using namespace rtsprite;

namespace {

void KeepAsPng(const std::vector<uint32_t>& px, uint32_t w, uint32_t h)
{
    const char* name = std::getenv("TQL_RTSPRITE_PNG");
    if (!name || !*name) return;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_BGRA;
    png_image_write_to_file(&image, name, 0, px.data(), 0, nullptr);
}

class DeviceSprites : public RuntimeSprites {
protected:
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    static constexpr uint32_t W = 160, H = 96;

    void SetUp() override
    {
        RuntimeSprites::SetUp();
        Files()["keyed.png"] = Fixture("keyed.png");
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
        Set2DStates(*device);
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
        ASSERT_EQ(device->Clear(GfxClear_Target, 0x00000000, 1.0f, 0), GfxResult::Ok);
    }
    void TearDown() override
    {
        Sprite_Init();
        if (device) {
            GraphicsFlush();
            GR_Batch_FreeAll();
            GR_Texture_FreeAll();
            GR_TPE_ClearRegistry();
            device->EndScene();
        }
        g_ViewCullRect = {};
        g_pD3DDevice = nullptr;
        device.reset();
        system.reset();
        RuntimeSprites::TearDown();
    }
    // The drawn rectangle (x, y, w, h) of the target.
    CBitmap32 Drawn(const std::vector<uint32_t>& px, int x, int y, int w, int h)
    {
        std::vector<uint32_t> out;
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) out.push_back(px[size_t(r) * W + size_t(c)]);
        return CBitmap32(out.data(), w, h);
    }
};

} // namespace

TEST_F(DeviceSprites, APreciseSpriteFromAPngDrawsItsPixelsAndMissesWhereItIsClear)
{
    const int index = Sprite_Add("keyed.png", 1, true, true, false, true, 4, 3);
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Data(index);
    ASSERT_GE(s->textures.at(0), 0) << "a texture on the device";
    constexpr int X = 10, Y = 20;
    SpriteDrawSimple(s, 0, float(X + s->originX), float(Y + s->originY));
    GraphicsFlush();
    const std::vector<uint32_t> px = ReadBackBuffer(*device);
    KeepAsPng(px, W, H);
    const CBitmap32 drawn = Drawn(px, X, Y, 24, 18);
    // The texture's bytes exactly, as the loader made them.
    EXPECT_EQ(Rgba(drawn), Rgba(*s->bitmaps[0]));
    // Against PIL: the picture's colours where opaque, clear where magenta.
    const Expected e = PilPixels("keyed.png");
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x) {
            const uint32_t want = e.argb[size_t(y) * 24 + x];
            const uint32_t got = drawn.Pixel(x, y);
            if ((want & 0xFFFFFF) == 0xFF00FF) EXPECT_EQ(got >> 24, 0u) << x << "," << y;
            else EXPECT_EQ(got, want) << x << "," << y;
        }
    EXPECT_EQ(px[size_t(Y + 18) * W + X], 0u) << "nothing below the frame";

    // Precise: a point on the clear centre of the ring misses, one on the ring hits.
    ASSERT_TRUE(s->masksBuilt);
    const int ix = 50, iy = 40;
    const SpriteRect box{ix - s->originX + s->bboxLeft, iy - s->originY + s->bboxTop, ix - s->originX + s->bboxRight,
                         iy - s->originY + s->bboxBottom};
    EXPECT_FALSE(s->CollisionPoint(0, box, ix, iy, 1, 1, 0, ix - 4 + 11, iy - 3 + 8)) << "centre of the ring";
    EXPECT_TRUE(s->CollisionPoint(0, box, ix, iy, 1, 1, 0, ix - 4 + 5, iy - 3 + 8)) << "on the ring";
}

TEST_F(DeviceSprites, ADuplicateOfATrimmedPackageFrameHoldsThePageCropAtItsOffset)
{
    // A 64 x 64 page; the frame is its piece (10, 20, 12 x 8), trimmed from a
    // 20 x 16 frame where it sits at (3, 5).
    std::vector<uint32_t> page(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) page[size_t(y) * 64 + x] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x80;
    const CBitmap32 pageBitmap(page.data(), 64, 64);
    const int pageId = GR_Texture_CreateFromBitmap(&pageBitmap);
    ASSERT_GE(pageId, 0);
    TPageEntry entry{10, 20, 12, 8, 3, 5, 12, 8, 20, 16, int16_t(pageId)};
    const int p = Sprite_AddEmpty();
    CSprite* package = Sprite_Data(p);
    package->width = 20;
    package->height = 16;
    package->frameCount = 1;
    package->hasFrames = true;
    package->entries = {&entry};
    package->masksBuilt = true;
    package->masks.assign(1, CollisionMask{320, std::vector<uint8_t>(320, 1)});

    const int d = Sprite_Duplicate(p);
    ASSERT_GE(d, 0);
    const CSprite* copy = Sprite_Data(d);
    ASSERT_EQ(copy->bitmaps.size(), 1u);
    const CBitmap32& b = *copy->bitmaps[0];
    ASSERT_EQ(b.GetWidth(), 20);
    ASSERT_EQ(b.GetHeight(), 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 3 && x < 15 && y >= 5 && y < 13;
            const uint32_t want = inside ? page[size_t(y - 5 + 20) * 64 + size_t(x - 3 + 10)] : 0u;
            EXPECT_EQ(b.Pixel(x, y), want) << x << "," << y;
        }
    EXPECT_TRUE(copy->ownEntries);
    EXPECT_NE(copy->entries.at(0), &entry);
    EXPECT_GE(copy->textures.at(0), 0);
    EXPECT_NE(copy->textures.at(0), pageId);
    EXPECT_FALSE(copy->masksBuilt) << "no masks until a later mask operation";
    EXPECT_TRUE(copy->masks.empty());

    // The copy draws its own bitmap; the package sprite is unchanged.
    SpriteDrawSimple(Sprite_Data(d), 0, 70.0f, 30.0f);
    GraphicsFlush();
    const std::vector<uint32_t> px = ReadBackBuffer(*device);
    EXPECT_EQ(Rgba(Drawn(px, 70, 30, 20, 16)), Rgba(b));
    EXPECT_TRUE(package->HasPackageFrames());
    EXPECT_EQ(package->entries.at(0), &entry);

    // Merging the package sprite into the duplicate is refused and changes nothing.
    g_ErrorOccurred = false;
    Sprite_Data(d)->Merge(*package);
    EXPECT_NE(LastError().find("sprite_merge() requires the source sprite to have been duplicated"),
              std::string::npos);
    EXPECT_EQ(Sprite_Data(d)->frameCount, 1);
    // Adding a picture to the package sprite reads its frame back first.
    const CBitmap32 white(std::vector<uint32_t>(20 * 16, 0xFFFFFFFFu).data(), 20, 16);
    ASSERT_TRUE(package->AddFromBitmap(white, false, false, true));
    EXPECT_EQ(package->frameCount, 2);
    EXPECT_FALSE(package->HasPackageFrames());
    EXPECT_EQ(Rgba(*package->bitmaps[0]), Rgba(b));
    EXPECT_EQ(package->bitmaps[1]->Pixel(0, 0), 0xFFFFFFFFu);
}
