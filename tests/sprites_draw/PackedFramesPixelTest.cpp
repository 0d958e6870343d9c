// Frames of a strip packed onto shared texture pages draw exactly as the
// same frames from images of their own (a texture each, as a one-frame
// sprite still has): at 1:1, scaled, rotated, stretched and in parts, with
// point sampling and with linear filtering at the frames' edges, for frames
// at the start, the end and the second row of a page. Frames thinner than
// 8 texels (a shared transparent texel, or none) are compared where point
// sampling fixes the result. A frame wider than 8,192 texels draws its far
// columns; a device whose textures are smaller refuses such a frame with a
// line. Both images are drawn onto the OpenGL device headless, blending
// off, and read back.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <png.h>

#include <cstdlib>

#include "RunnerReset.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "platform_gfx/GfxTestUtil.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Runtime.h"

using namespace gfxtest;

namespace {

constexpr uint32_t W = 256, H = 256;

// A picture whose every texel differs from its neighbours, alpha included.
std::vector<uint32_t> Picture(int w, int h)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    uint32_t seed = 0x9E3779B9u;
    for (uint32_t& p : px) {
        seed = seed * 1664525u + 1013904223u;
        p = seed | 0x40000000u;   // never fully clear
    }
    return px;
}

std::vector<uint32_t> Frame(const std::vector<uint32_t>& strip, int stripW, int i, int w, int h)
{
    std::vector<uint32_t> f(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f[size_t(y) * size_t(w) + size_t(x)] = strip[size_t(y) * size_t(stripW) + size_t(i * w + x)];
    return f;
}

// With TQL_PACKED_PAGE_PNG set, the first page of a case is kept there as
// a PNG, to look at.
void KeepPage(const CSprite& s, const char* name)
{
    const char* folder = std::getenv("TQL_PACKED_PAGE_PNG");
    CTexture* page = folder && *folder && !s.textures.empty() ? GR_Texture_Get(s.textures[0]) : nullptr;
    if (!page) return;
    const int w = int(page->Width()), h = int(page->Height());
    uint32_t* px = GR_D3D_ReadTextureRegion(page, 0, 0, w, h);
    if (!px) return;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(w);
    image.height = uint32_t(h);
    image.format = PNG_FORMAT_BGRA;
    png_image_write_to_file(&image, (std::string(folder) + "/" + name + ".png").c_str(), 0, px, 0, nullptr);
    MEM_FREE(px);
}

struct PackedFrames : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        // The general way (GfxGLOptions::reference): there the two layouts
        // filter to the same values, where the fast paths' 8-bit filtering
        // rounds by the texture's size (GLFastPathPixelTest holds those to
        // the sampling rule).
        ASSERT_TRUE(OpenHeadlessDevice(W, H, system, device, true));
        Set2DStates(*device);
        Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = device.get();
        g_DrawingDepth = 0;
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
        g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 0);
        g_ViewCullRect = {0, 0, int32_t(W), int32_t(H)};
        g_bViewDirty = false;
        // As the runner draws: edges clamped, not repeated.
        device->SetSamplerState(0, GfxSamp::AddressU, GfxAddress_Clamp);
        device->SetSamplerState(0, GfxSamp::AddressV, GfxAddress_Clamp);
    }
    void TearDown() override
    {
        GraphicsFlush();
        Sprite_Init();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        GR_TPE_ClearRegistry();
        g_ViewCullRect = {};
        g_pD3DDevice = nullptr;
        if (device) device->EndScene();
        device.reset();
        system.reset();
        TestSupport_ResetRunState();
    }
    void Filter(bool linear)
    {
        GraphicsFlush();
        const uint32_t f = linear ? GfxFilter_Linear : GfxFilter_Point;
        device->SetSamplerState(0, GfxSamp::MagFilter, f);
        device->SetSamplerState(0, GfxSamp::MinFilter, f);
    }
    // The back buffer after one draw onto a cleared target.
    std::vector<uint32_t> Drawn(const std::function<void()>& draw)
    {
        GraphicsFlush();
        device->Clear(GfxClear_Target, 0xFF204060u, 1.0f, 0);
        draw();
        GraphicsFlush();
        return ReadBackBuffer(*device);
    }
};

// One way of drawing a frame of a sprite; onCentre: a frame edge may lie
// exactly on pixel centres.
struct Draw {
    const char* name;
    bool onCentre;
    void (*run)(CSprite* s, int frame);
};

const Draw kDraws[] = {
    {"1:1", false, [](CSprite* s, int f) { SpriteDrawSimple(s, f, 20, 20); }},
    {"scaled 3.5 off the grid", false,
     [](CSprite* s, int f) { SpriteDraw(s, f, 20.3f, 21.7f, 3.5f, 2.75f, 0, 0xFFFFFF, 1); }},
    {"shrunk", true, [](CSprite* s, int f) { SpriteDraw(s, f, 30.5f, 30.25f, 0.7f, 0.45f, 0, 0xFFFFFF, 1); }},
    {"rotated", true, [](CSprite* s, int f) { SpriteDraw(s, f, 120, 110, 4.2f, 3.1f, 33, 0xFFFFFF, 1); }},
    {"stretched", true, [](CSprite* s, int f) { s->DrawStretched(f, 10.5f, 12.5f, 150, 90, 0xFFFFFF, 1); }},
    {"part at the right edge", true,
     [](CSprite* s, int f) {
         s->DrawPart(f, float(s->width) - 3, 1, 3, float(s->height) - 1, 40.5f, 30.5f, 6.5f, 5.5f, 0xFFFFFF, 1);
     }},
    {"general at the bottom edge", false,
     [](CSprite* s, int f) {
         s->DrawGeneral(f, 0, float(s->height) - 3, float(s->width), 3, 30.25f, 40.75f, 5.5f, 7.25f, 12, 0xFFFFFF,
                        0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
     }},
};

// What a case's frames are compared for: with every draw and both filters
// (frames of 8 texels or more each way, whole copies of their edges around
// them); with point sampling (a copy of their first texels before them);
// with point sampling where no edge lies on a pixel centre (frames that abut).
enum Compared { kEverything, kPoint, kPointOffCentre };

int Worst(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int sh = 0; sh < 32; sh += 8) worst = std::max(worst, std::abs(Channel(a, sh) - Channel(b, sh)));
    return worst;
}

// With linear filtering every pixel is within 1 of the frame of its own's
// (the filter's weights may round a step apart where the page's
// coordinates are not the frame's own). With point sampling a pixel whose
// centre falls exactly on a texel boundary may take the texel on the other
// side, as the coordinates round: such a pixel still holds a texel of the
// frame, never one from beyond it (every texel of the pictures differs).
void Compare(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, bool linear,
             const std::vector<uint32_t>& frame)
{
    const std::set<uint32_t> texels(frame.begin(), frame.end());
    int off = 0, shifted = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (linear ? Worst(got[i], want[i]) <= 1 : got[i] == want[i]) continue;
        if (!linear && texels.count(got[i]) && texels.count(want[i])) ++shifted;
        else if (++off <= 3)
            ADD_FAILURE() << "pixel " << i % W << "," << i / W << " is " << std::hex << got[i] << " where "
                          << want[i];
    }
    EXPECT_EQ(off, 0) << shifted << " more took the texel beside theirs";
}

struct StripCase {
    const char* name;
    int w, h, frames;
    std::vector<int> check;   // frames compared
    Compared compared;
};

}  // namespace

TEST_F(PackedFrames, DrawAsFramesOfTheirOwn)
{
    const StripCase kCases[] = {
        // 12 x 10 (own textures of 16 x 16: zeros beyond the right and bottom
        // edges); 1,200 of them take two rows of a 16,384-wide page.
        {"12x10", 12, 10, 1200, {0, 1, 700, 1169, 1170, 1171, 1199}, kEverything},
        // 16 x 8 (own textures of their exact size: edges clamp to themselves).
        {"16x8", 16, 8, 1100, {0, 1, 909, 910, 1099}, kEverything},
        {"8x33", 8, 33, 5, {0, 2, 4}, kEverything},
        // Thinner: 5 x 9 frames, 6,000 of them in rows of 2,730; 3 x 20.
        {"5x9", 5, 9, 6000, {0, 3, 2729, 2730, 5999}, kPoint},
        {"3x20", 3, 20, 7, {0, 3, 6}, kPoint},
        // Frames in the corner of a picture of 24 x 24: their edge texels
        // copied around them on the page.
        {"24x24", 24, 24, 4, {0, 3}, kEverything},
        {"2x12", 2, 12, 9, {0, 4, 8}, kPointOffCentre},
        {"1x6", 1, 6, 12, {0, 5, 11}, kPointOffCentre},
    };
    for (const StripCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const int stripW = c.w * c.frames;
        const std::vector<uint32_t> strip = Picture(stripW, c.h);
        const int packed = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(packed);
        ASSERT_TRUE(s->LoadFromPixels(strip.data(), stripW, c.h, c.frames, false, false, false, 0, 0, true));
        ASSERT_EQ(s->frameCount, c.frames);
        ASSERT_LT(s->textures.size(), size_t(c.frames)) << "the frames share pages";
        KeepPage(*s, c.name);
        for (int f : c.check) {
            const std::vector<uint32_t> own = Frame(strip, stripW, f, c.w, c.h);
            const int single = Sprite_AddEmpty();
            CSprite* o = Sprite_Data(single);
            ASSERT_TRUE(o->LoadFromPixels(own.data(), c.w, c.h, 1, false, false, false, 0, 0, true));
            s = Sprite_Data(packed);
            ASSERT_EQ(o->textures.size(), 1u);
            ASSERT_NE(s->entries[size_t(f)]->tp, o->entries[0]->tp);
            for (bool linear : {false, true}) {
                if (linear && c.compared != kEverything) continue;
                Filter(linear);
                for (const Draw& d : kDraws) {
                    if (d.onCentre && c.compared == kPointOffCentre) continue;
                    SCOPED_TRACE(std::string(d.name) + (linear ? ", linear" : ", point") + ", frame " +
                                 std::to_string(f));
                    const std::vector<uint32_t> want = Drawn([&] { d.run(o, 0); });
                    const std::vector<uint32_t> got = Drawn([&] { d.run(s, f); });
                    Compare(got, want, linear, own);
                }
            }
            Sprite_Delete(single);
        }
        Sprite_Delete(packed);
    }
}

// A frame wider than 8,192 texels has a texture of its own as wide (the
// device allows 16,384): its far columns draw, where a texture cut at 8,192
// drew the edge column stretched.
TEST_F(PackedFrames, AFrameWiderThan8192DrawsItsFarColumns)
{
    if (GR_D3D_GetMaxTextureSize() < 16384) GTEST_SKIP() << "the device's textures are smaller";
    constexpr int kWide = 16384, kTall = 4;
    const std::vector<uint32_t> strip = Picture(kWide, kTall);
    const int index = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(index);
    ASSERT_TRUE(s->LoadFromPixels(strip.data(), kWide, kTall, 1, false, false, false, 0, 0, true));
    ASSERT_EQ(GR_Texture_Get(s->entries[0]->tp)->Width(), uint32_t(kWide));
    Filter(false);
    const std::vector<uint32_t> px = Drawn([&] { s->DrawPart(0, 12000, 0, 100, kTall, 10, 10, 1, 1, 0xFFFFFF, 1); });
    for (int y = 0; y < kTall; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(px[size_t(10 + y) * W + size_t(10 + x)], strip[size_t(y) * kWide + size_t(12000 + x)])
                << x << "," << y;
}

// A frame whose size rounded up would take four times its texels has a
// texture of its own size and a transparent texel past its right and bottom
// edges: its far columns and rows draw, and nothing past them.
TEST_F(PackedFrames, AFrameThatRoundsFarUpKeepsItsOwnSize)
{
    constexpr int kW = 8193, kH = 2049;
    const std::vector<uint32_t> picture = Picture(kW, kH);
    const int index = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(index);
    ASSERT_TRUE(s->LoadFromPixels(picture.data(), kW, kH, 1, false, false, false, 0, 0, true));
    const CTexture* t = GR_Texture_Get(s->entries[0]->tp);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), uint32_t(kW + 1));
    EXPECT_EQ(t->Height(), uint32_t(kH + 1));
    Filter(false);
    const std::vector<uint32_t> px =
        Drawn([&] { s->DrawPart(0, kW - 50, kH - 40, 50, 40, 10, 10, 1, 1, 0xFFFFFF, 1); });
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(px[size_t(10 + y) * W + size_t(10 + x)],
                      picture[size_t(kH - 40 + y) * kW + size_t(kW - 50 + x)])
                << x << "," << y;
    EXPECT_EQ(px[size_t(50) * W + 60], 0xFF204060u) << "nothing past the frame";
}

// On a device whose textures are at most 8,192 wide, sprite frames wider or
// taller are refused when they are made, with a line; the sprite keeps what
// it held, and a strip whose frames fit loads.
struct WideFrames : ::testing::Test {
    std::unique_ptr<GfxRecordingDevice> device;
    TErrStreamConsole log;
    tagIConsole* saved = nullptr;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        std::unique_ptr<GfxSystem> sys = Gfx_CreateRecordingSystem();
        GfxCaps caps;
        sys->GetDeviceCaps(0, caps);
        caps.maxTextureWidth = caps.maxTextureHeight = 8192;
        GfxPresentParams pp;
        pp.backBufferWidth = pp.backBufferHeight = 64;
        device = std::make_unique<GfxRecordingDevice>(caps, pp, GfxRules{});
        ASSERT_EQ(device->Initialise(), GfxResult::Ok);
        g_pD3DDevice = device.get();
        saved = g_DebugConsole;
        g_DebugConsole = &log;
    }
    void TearDown() override
    {
        Sprite_Init();
        GR_Texture_FreeAll();
        GR_TPE_ClearRegistry();
        if (saved) g_DebugConsole = saved;
        g_pD3DDevice = nullptr;
        device.reset();
        TestSupport_ResetRunState();
    }
};

TEST_F(WideFrames, AreRefusedWhereTheDeviceTexturesAreSmaller)
{
    const std::vector<uint32_t> wide(size_t(8200) * 2, 0xFF112233u), tall(size_t(3) * 8300, 0xFF445566u);
    const int index = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(index);
    ASSERT_TRUE(s->LoadFromPixels(wide.data(), 8200, 2, 2, false, false, false, 0, 0, true)) << "frames of 4,100";
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_FALSE(s->LoadFromPixels(wide.data(), 8200, 2, 1, false, false, false, 0, 0, true));
    EXPECT_FALSE(s->LoadFromPixels(tall.data(), 3, 8300, 3, false, false, false, 0, 0, true));
    EXPECT_EQ(s->frameCount, 2) << "the sprite keeps its frames";
    EXPECT_EQ(s->width, 4100);
    const CBitmap32 screen(8200, 4, 0xFF0000);
    const int fresh = Sprite_AddEmpty();
    Sprite_Data(fresh)->CreateFromBitmap(screen, false, false, false, true, 0, 0, true);
    EXPECT_EQ(Sprite_Data(fresh)->frameCount, 0);
    EXPECT_FALSE(Sprite_Data(fresh)->AddFromBitmap(screen, false, false, true));
    const std::string text(log.Text(), log.Length());
    EXPECT_NE(text.find("Sprite frame of 8200 x 2 refused: the largest texture is 8192 x 8192\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Sprite frame of 1 x 8300 refused: the largest texture is 8192 x 8192\n"), std::string::npos);
    EXPECT_NE(text.find("Sprite frame of 8200 x 4 refused"), std::string::npos);
}
