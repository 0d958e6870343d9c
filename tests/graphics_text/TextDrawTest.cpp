// Text drawing on the recording device: where the lines of a text go by the
// alignments and the separation, the rotated run, the gradient's corner
// colours, the built-in default font and the fall-back to it. The package
// font has "a" (8 x 10 at (0, 0), shift 9, offset 1), "b" (6 x 12 at (10, 0),
// shift 7) and a space (shift 4) on an entry at (16, 8) of a 128 x 64 page.
#include <cmath>

#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_BuiltinImages.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Text.h"
#include "graphics_batch/BatchFixture.h"
#include "ConsoleText.h"

using namespace batchtest;

namespace {

struct TextDraw : BatchFixture {
    TErrStreamConsole log;
    pkgw::Bytes bytes;
    int page = -1;

    void SetUp() override
    {
        BatchFixture::SetUp();
        g_DebugConsole = &log;
        page = GR_Texture_Create(128, 64, false);
        ASSERT_GE(page, 0);
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "TextDraw";
        pkgw::WriteGEN8(w, g);
        pkgw::TPageRecord entry{16, 8, 64, 32, 0, 0, 64, 32, 64, 32, int16_t(page)};
        std::vector<pkgw::Label> tpag = pkgw::WriteTPAG(w, {entry});
        pkgw::FontRecord f;
        f.name = "fntDraw";
        f.face = "Harvest";
        f.entry = 0;
        auto glyph = [](uint16_t c, int16_t x, int16_t width, int16_t height, int16_t shift, int16_t offset) {
            pkgw::FontGlyph gl;
            gl.character = c;
            gl.x = x;
            gl.width = width;
            gl.height = height;
            gl.shift = shift;
            gl.offset = offset;
            return gl;
        };
        f.glyphs = {glyph(' ', 20, 0, 0, 4, 0), glyph('a', 0, 8, 10, 9, 1), glyph('b', 10, 6, 12, 7, 0)};
        pkgw::WriteFONT(w, {f}, tpag);
        w.AddStrings();
        bytes = w.Build();
        ASSERT_TRUE(Package_Adopt(bytes.data(), bytes.size()));
        std::string error;
        ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
        ASSERT_TRUE(Font_Load(*g_Package.Find(Package_Tag("FONT")), g_Package.data, g_Package.size))
            << TestSupport_ConsoleText(log);
        GR_Text_SetFont(0);
        ASSERT_EQ(g_TextFont, 0);
    }
    void TearDown() override
    {
        GR_Text_Shutdown();
        Font_Init();
        BatchFixture::TearDown();
    }
    std::vector<QuadVertex> Flushed()
    {
        GraphicsFlush();
        std::vector<QuadVertex> all;
        for (const Draw& d : dev->draws) {
            auto v = d.Vertices<QuadVertex>();
            all.insert(all.end(), v.begin(), v.end());
        }
        dev->draws.clear();
        return all;
    }
};

TEST_F(TextDraw, LinesGoWhereTheAlignmentsPutThem)
{
    struct Corner {
        float left, top;
    };
    struct Case {
        const char* text;
        int halign, valign, separation;
        bool transformed;
        std::vector<Corner> quads;   // top-left corner of each glyph quad in order
    };
    const Case cases[] = {
        {"ab", 0, 0, -1, false, {{101, 50}, {109, 50}}},
        {"ab", 1, 0, -1, false, {{93, 50}, {101, 50}}},             // width 16: half is 8
        {"a", 1, 0, -1, false, {{97, 50}}},                         // width 9: trunc(9 / 2) = 4
        {"ab", 2, 0, -1, false, {{85, 50}, {93, 50}}},
        {"a#b#a", 0, 0, 15, false, {{101, 50}, {100, 65}, {101, 80}}},
        {"a#b#a", 0, 1, 15, false, {{101, 28}, {100, 43}, {101, 58}}},   // 45 / 2 = 22 whole pixels
        {"a#b#a", 0, 2, 15, false, {{101, 5}, {100, 20}, {101, 35}}},
        {"a#b#a", 0, 1, 15, true, {{101, 27.5f}, {100, 42.5f}, {101, 57.5f}}},   // 22.5 transformed
        {"a#b#a", 0, 2, 15, true, {{101, 5}, {100, 20}, {101, 35}}},
        {"a#b#a", 1, 0, 15, true, {{96.5f, 50}, {96.5f, 65}, {96.5f, 80}}},   // centre by half the width in floats
        {"a##b", 0, 0, -1, false, {{101, 50}, {100, 74}}},          // an empty line still moves down
        {"a b", 0, 0, -1, false, {{101, 50}, {109, 50}, {113, 50}}},   // the space is a quad of no size
        {"aQb", 0, 0, -1, false, {{101, 50}, {109, 50}}},           // no glyph, no fall-back: skipped
        {"", 0, 0, -1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.halign * 100 + c.valign * 10 + int(c.transformed));
        GR_Text_SetHAlign(c.halign);
        GR_Text_SetVAlign(c.valign);
        if (c.transformed) GR_Text_DrawTransformed(100, 50, c.text, c.separation, -1, 1, 1, 0);
        else GR_Text_Draw(100, 50, c.text, c.separation, -1);
        const std::vector<QuadVertex> v = Flushed();
        ASSERT_EQ(v.size(), c.quads.size() * 6);
        for (size_t i = 0; i < c.quads.size(); ++i) {
            EXPECT_FLOAT_EQ(v[i * 6].x, c.quads[i].left) << i;
            EXPECT_FLOAT_EQ(v[i * 6].y, c.quads[i].top) << i;
        }
    }
}

TEST_F(TextDraw, QuadCornersTextureCoordinatesAndColour)
{
    GR_Draw_SetColour(0x336699);
    GR_Draw_SetAlpha(0.25);
    g_DrawingDepth = 7;
    GR_Text_Draw(100, 50, "b", -1, -1);
    const std::vector<QuadVertex> v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    // TL, TR, BR, BR, BL, TL; the entry at (16, 8) of 128 x 64 plus the glyph's (10, 0).
    const float l = 100, t = 50, r = 106, b = 62, u0 = 26.0f / 128, v0 = 8.0f / 64, u1 = 32.0f / 128,
                v1 = 20.0f / 64;
    const float want[6][4] = {{l, t, u0, v0}, {r, t, u1, v0}, {r, b, u1, v1},
                              {r, b, u1, v1}, {l, b, u0, v1}, {l, t, u0, v0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[size_t(i)].x, want[i][0]);
        EXPECT_FLOAT_EQ(v[size_t(i)].y, want[i][1]);
        EXPECT_FLOAT_EQ(v[size_t(i)].u, want[i][2]);
        EXPECT_FLOAT_EQ(v[size_t(i)].v, want[i][3]);
        EXPECT_EQ(v[size_t(i)].z, 7.0f);
        EXPECT_EQ(v[size_t(i)].colour, 0x3F996633u);   // alpha trunc(0.25 * 255) = 63, red and blue swapped
    }
    // With corner ids on, the corners carry their numbers in red and blue's low bits.
    g_bShaderCornerIds = true;
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_SetAlpha(1);
    GR_Text_Draw(100, 50, "b", -1, -1);
    const std::vector<QuadVertex> ids = Flushed();
    ASSERT_EQ(ids.size(), 6u);
    const uint32_t corners[6] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFEFFFEu};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ids[size_t(i)].colour, corners[i]) << i;
    g_bShaderCornerIds = false;
}

TEST_F(TextDraw, RotatedRunsFollowTheBaseline)
{
    // 90 degrees with x scale 2: the run goes up the screen, each glyph's
    // width along -y and its height along +x.
    GR_Text_DrawTransformed(100, 50, "ab", -1, -1, 2, 1, 90);
    const std::vector<QuadVertex> v = Flushed();
    ASSERT_EQ(v.size(), 12u);
    struct P {
        float x, y;
    };
    // a: origin (100, 48) after its offset 1 x 2; b: the pen 18 further up.
    const P want[12] = {{100, 48}, {100, 32}, {110, 32}, {110, 32}, {110, 48}, {100, 48},
                        {100, 32}, {100, 20}, {112, 20}, {112, 20}, {112, 32}, {100, 32}};
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(v[size_t(i)].x, want[i].x, 1e-4) << i;
        EXPECT_NEAR(v[size_t(i)].y, want[i].y, 1e-4) << i;
    }
    // Two lines: the second starts one line height (12) along the rotated
    // down direction, +x.
    GR_Text_DrawTransformed(100, 50, "a#a", -1, -1, 1, 1, 90);
    const std::vector<QuadVertex> two = Flushed();
    ASSERT_EQ(two.size(), 12u);
    EXPECT_NEAR(two[6].x - two[0].x, 12, 1e-4);
    EXPECT_NEAR(two[6].y - two[0].y, 0, 1e-4);
    // Below the angle threshold nothing turns.
    GR_Text_DrawTransformed(100, 50, "a", -1, -1, 1, 1, 0.0005f);
    const std::vector<QuadVertex> flat = Flushed();
    ASSERT_EQ(flat.size(), 6u);
    EXPECT_EQ(flat[1].y, 50.0f);
    EXPECT_EQ(flat[1].x, 109.0f);
}

TEST_F(TextDraw, GradientsRunOverTheWholeLine)
{
    const uint32_t c1 = 0x0000FF, c2 = 0xFF0000, c3 = 0x00FF00, c4 = 0x000000;
    for (bool transformed : {false, true}) {
        SCOPED_TRACE(transformed);
        if (transformed) GR_Text_DrawTransformedColour(100, 50, "ab", -1, -1, 1, 1, 0, c1, c2, c3, c4, 0.5f);
        else GR_Text_DrawColour(100, 50, "ab", -1, -1, c1, c2, c3, c4, 0.5f);
        const std::vector<QuadVertex> v = Flushed();
        ASSERT_EQ(v.size(), 12u);
        // The line is 16 wide: a covers 0..9, b 9..16.
        // Four-colour draws of an entry round the alpha: 0.5 gives 128.
        auto at = [](uint32_t a, uint32_t b, double amount) {
            return (GR_ColourToARGB(Colour_Merge(a, b, amount), 1.0) & 0x00FFFFFFu) | 0x80000000u;
        };
        const uint32_t want[2][4] = {{at(c1, c2, 0), at(c1, c2, 9.0 / 16), at(c4, c3, 9.0 / 16), at(c4, c3, 0)},
                                     {at(c1, c2, 9.0 / 16), at(c1, c2, 1), at(c4, c3, 1), at(c4, c3, 9.0 / 16)}};
        for (int g = 0; g < 2; ++g) {
            EXPECT_EQ(v[size_t(g) * 6 + 0].colour, want[g][0]) << g;
            EXPECT_EQ(v[size_t(g) * 6 + 1].colour, want[g][1]) << g;
            EXPECT_EQ(v[size_t(g) * 6 + 2].colour, want[g][2]) << g;
            EXPECT_EQ(v[size_t(g) * 6 + 4].colour, want[g][3]) << g;
        }
        EXPECT_EQ(want[0][0], 0x80FF0000u);
        EXPECT_EQ(want[1][1], 0x800000FFu);
        EXPECT_FLOAT_EQ(v[6].x, 109.0f);
    }
}

TEST_F(TextDraw, TheDefaultFontDrawsFromBuiltInImage15)
{
    GR_Texture_Init();   // registers the built-in images
    GR_Text_SetFont(-1);
    CFontTQ* def = GR_Text_CurrentFont();
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->GetFaceName(), "debug");
    EXPECT_EQ(def->GetSize(), 10);
    EXPECT_EQ(def->GetGlyphCount(), kBuiltinFontGlyphs);
    EXPECT_EQ(def->GetFirst(), 32);
    EXPECT_EQ(def->GetLast(), 136);
    // Its own entry can be handed to scripts as a texture; the package font's too.
    ASSERT_NE(def->GetEntry(), nullptr);
    EXPECT_EQ(GR_TPE_FromValue(def->GetTexture()), def->GetEntry());
    EXPECT_EQ(Font_Get(0)->GetTexture(), GR_TPE_ToValue(Font_Get(0)->GetEntry()));
    const uint8_t* rects = GR_BuiltinFontRects();
    int tallest = 0;
    for (int i = 0; i < kBuiltinFontGlyphs; ++i) tallest = std::max(tallest, int(rects[4 * i + 3]));
    EXPECT_EQ(def->GetLineHeight(), tallest);
    const uint8_t* A = rects + 4 * ('A' - 32);
    const uint8_t* B = rects + 4 * ('B' - 32);
    EXPECT_EQ(GR_Text_StringWidth(def, "AB", -1), A[2] + B[2]);

    GR_Text_Draw(10, 20, "A", -1, -1);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    GfxTexture* sheet = dev->draws[0].texture;
    EXPECT_NE(sheet, nullptr);
    std::vector<QuadVertex> v = dev->draws[0].Vertices<QuadVertex>();
    dev->draws.clear();
    ASSERT_EQ(v.size(), 6u);
    // The quad and its texture coordinates reach half a pixel past the glyph.
    EXPECT_FLOAT_EQ(v[0].x, 9.5f);
    EXPECT_FLOAT_EQ(v[0].y, 19.5f);
    EXPECT_FLOAT_EQ(v[2].x, 10.5f + A[2]);
    EXPECT_FLOAT_EQ(v[2].y, 20.5f + A[3]);
    EXPECT_FLOAT_EQ(v[0].u, (A[0] - 0.5f) / 256);
    EXPECT_FLOAT_EQ(v[0].v, (A[1] - 0.5f) / 128);
    EXPECT_FLOAT_EQ(v[2].u, (A[0] + A[2] + 0.5f) / 256);
    EXPECT_FLOAT_EQ(v[2].v, (A[1] + A[3] + 0.5f) / 128);

    // A texture table emptied under the font (a device reset) and its id
    // taken by another texture: the font makes its sheet again instead of
    // drawing from the stranger.
    GR_Texture_FreeAll();
    std::vector<int> others;
    for (int i = 0; i < 4; ++i) others.push_back(GR_Texture_Create(8, 8, false));
    GR_Text_Draw(10, 20, "A", -1, -1);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    for (int id : others) EXPECT_NE(dev->draws[0].texture, GR_Texture_Get(id)->texture) << id;
    EXPECT_NE(dev->draws[0].texture, nullptr);
    dev->draws.clear();
}

TEST_F(TextDraw, ADeletedFontFallsBackToTheDefaultFont)
{
    EXPECT_STREQ(GR_Text_CurrentFont()->GetFaceName(), "Harvest");
    ASSERT_TRUE(Font_Delete(0));
    EXPECT_STREQ(GR_Text_CurrentFont()->GetFaceName(), "debug");   // still current, but gone
    GR_Text_SetFont(0);
    EXPECT_EQ(g_TextFont, -1);
    EXPECT_STREQ(GR_Text_CurrentFont()->GetFaceName(), "debug");
    // Shut-down forgets the default font and the settings.
    GR_Text_SetHAlign(1);
    GR_Text_Shutdown();
    EXPECT_EQ(g_TextHAlign, 0);
    EXPECT_EQ(g_TextFont, -1);
}

} // namespace
