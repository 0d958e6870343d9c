// Fennick's texts in its two fonts: the glyph quads that GR_Text_Draw writes
// on the recording device against a model of the one-line draw, and the
// pixels drawn on the OpenGL device headless against the glyph sheet cut with
// PIL (tests/data/graphics_text/fennick_text.txt, made by
// make_fennick_text.py).
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "graphics/GR_Text.h"
#include "graphics_batch/BatchFixture.h"
#include "graphics_text/FennickTextLoad.h"
#include "platform_gfx/GfxTestUtil.h"
#include "platform/gfx/gl/GLDevice.h"

using namespace batchtest;

namespace {

// The text column of fennick_text.txt indexes this array, so the order is tied to the data file.
// The lengths, 13 and 15 characters, also enter the quad count expected below.
const char* const kTexts[] = {"Toll gemacht!", "Fehlversuche: 3"};

struct FennickTextQuads : BatchFixture {
    // A member, so the buffer handed to Package_Adopt lives as long as the fixture.
    pkgw::Bytes bytes;
    void SetUp() override
    {
        BatchFixture::SetUp();
        // Comes after the base SetUp because the loader turns the texture pages into textures,
        // which needs a current device.
        texttest::LoadFennickFonts(bytes);
    }
    void TearDown() override
    {
        GR_Text_Shutdown();
        Font_Init();
        BatchFixture::TearDown();
    }
};

TEST_F(FennickTextQuads, GlyphQuadsFollowTheModel)
{
    ASSERT_FALSE(HasFatalFailure());
    std::ifstream f(RUNNER_TEST_DATA "/graphics_text/fennick_text.txt");
    ASSERT_TRUE(f) << "missing fennick_text.txt";
    std::vector<QuadVertex> drawn;
    int drawnFont = -1, drawnText = -1, quads = 0;
    // Colour and alpha together give the vertex colour 0x7FFF0000: red moves to the third byte,
    // and 0.5 * 255 = 127.5 is cut to 127, or 0x7F.
    GR_Draw_SetColour(0x0000FF);   // red as 0x00BBGGRR
    GR_Draw_SetAlpha(0.5);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind != "quad") continue;
        int font, text, k;
        float l, t, r, b, u0, v0, u1, v1;
        ASSERT_TRUE(in >> font >> text >> k >> l >> t >> r >> b >> u0 >> v0 >> u1 >> v1) << line;
        // The file has one line per glyph, but a text is drawn once, when the font or text number
        // changes. The -1 start values force the draw for the first line.
        if (font != drawnFont || text != drawnText) {
            GR_Text_SetFont(font);
            ASSERT_EQ(g_TextFont, font);
            const char* s = kTexts[text];
            const int w = GR_Text_StringWidth(GR_Text_CurrentFont(), s, -1);
            // Centres the text on x = 320 with its top at 216. The width is halved as a float, so
            // a width of 101 starts at 269.5, not on a whole pixel.
            GR_Text_Draw(320.0f - float(w) / 2, 240.0f - 24, s, -1, -1);
            GraphicsFlush();
            drawn.clear();
            // The vertices of all recorded draws are joined, so glyph k is found at the same place
            // however the batch was split.
            for (const Draw& d : dev->draws) {
                auto v = d.Vertices<QuadVertex>();
                drawn.insert(drawn.end(), v.begin(), v.end());
            }
            dev->draws.clear();
            drawnFont = font;
            drawnText = text;
        }
        SCOPED_TRACE(line);
        // Six vertices a glyph: k = 2 starts at vertex 12 and needs at least 18, checked before
        // the pointer is taken.
        ASSERT_GE(drawn.size(), size_t(k + 1) * 6);
        const QuadVertex* q = &drawn[size_t(k) * 6];
        // Two triangles, top left to top right to bottom right, then bottom right to bottom left
        // to top left. The order is part of what is compared.
        const QuadVertex want[6] = {{l, t, 0, 0x7FFF0000u, u0, v0}, {r, t, 0, 0x7FFF0000u, u1, v0},
                                    {r, b, 0, 0x7FFF0000u, u1, v1}, {r, b, 0, 0x7FFF0000u, u1, v1},
                                    {l, b, 0, 0x7FFF0000u, u0, v1}, {l, t, 0, 0x7FFF0000u, u0, v0}};
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(q[i].x, want[i].x) << i;
            EXPECT_FLOAT_EQ(q[i].y, want[i].y) << i;
            EXPECT_EQ(q[i].z, 0.0f) << i;
            EXPECT_EQ(q[i].colour, want[i].colour) << i;
            EXPECT_FLOAT_EQ(q[i].u, want[i].u) << i;
            EXPECT_FLOAT_EQ(q[i].v, want[i].v) << i;
        }
        ++quads;
    }
    // Every character of both texts has a glyph: 13 + 15 quads a font.
    EXPECT_EQ(quads, 2 * (13 + 15));

    // The width of "Toll gemacht!" is the sum of the shifts the independent
    // reader decodes (tests/data/graphics_fonts/fennick_fonts.txt).
    std::ifstream widths(RUNNER_TEST_DATA "/graphics_fonts/fennick_fonts.txt");
    ASSERT_TRUE(widths);
    int checked = 0;
    while (std::getline(widths, line)) {
        std::istringstream in(line);
        std::string kind;
        int font, width;
        if (!(in >> kind) || kind != "width" || !(in >> font >> width)) continue;
        EXPECT_EQ(GR_Text_StringWidth(Font_Get(font), "Toll gemacht!", -1), width) << font;
        ++checked;
    }
    // One width line for each font. Lines that don't parse are skipped above, so this count is
    // what catches a missing one.
    EXPECT_EQ(checked, 2);
}

struct FennickTextPixels : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    pkgw::Bytes bytes;
    static constexpr uint32_t W = 512, H = 128;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
        gfxtest::Set2DStates(*device);
        // Point sampling takes single texels without mixing neighbours, which an exact checksum of
        // the pixels depends on.
        device->SetSamplerState(0, GfxSamp::MagFilter, GfxFilter_Point);
        device->SetSamplerState(0, GfxSamp::MinFilter, GfxFilter_Point);
        gfxtest::Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = device.get();
        g_DrawingDepth = 0;
        g_VertexBufferMethod = 0;
        g_bShaderCornerIds = false;
        GR_Draw_Init();
        // The glyphs' own bytes, not blended over the clear colour.
        g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 0);
        texttest::LoadFennickFonts(bytes);
    }
    // Runs even when SetUp stopped early, hence the test of device. The flush and the frees come
    // while g_pD3DDevice is still set, and the device goes before the system that it was opened
    // with.
    void TearDown() override
    {
        GR_Text_Shutdown();
        Font_Init();
        GraphicsFlush();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        GR_TPE_ClearRegistry();
        g_pD3DDevice = nullptr;
        if (device) device->EndScene();
        device.reset();
        system.reset();
        TestSupport_ResetRunState();
    }
};

TEST_F(FennickTextPixels, GlyphsAreTheSheetsPixelsInTheDrawColour)
{
    ASSERT_FALSE(HasFatalFailure());
    std::ifstream f(RUNNER_TEST_DATA "/graphics_text/fennick_text.txt");
    ASSERT_TRUE(f) << "missing fennick_text.txt";
    constexpr int PX = 8, PY = 40, Margin = 4;
    std::string line;
    int checked = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string kind, crcText;
        in >> kind;
        if (kind != "pixels") continue;
        int font, text, bw, bh;
        ASSERT_TRUE(in >> font >> text >> bw >> bh >> crcText) << line;
        SCOPED_TRACE(line);
        // Each case starts from all-zero pixels, so nothing of the previous text enters the
        // checksum and any non-zero pixel was drawn by this one.
        ASSERT_EQ(device->Clear(GfxClear_Target, 0x00000000, 1.0f, 0), GfxResult::Ok);
        GR_Text_SetFont(font);
        GR_Draw_SetColour(0);
        GR_Draw_SetAlpha(1);
        GR_Text_Draw(float(PX), float(PY), kTexts[text], -1, -1);
        GraphicsFlush();
        const std::vector<uint32_t> px = gfxtest::ReadBackBuffer(*device);
        std::vector<uint8_t> rgba;
        // The box starts Margin pixels left of the text origin, at x = 4, and at the origin's own
        // row, y = 40.
        for (int y = PY; y < PY + bh; ++y)
            for (int x = PX - Margin; x < PX - Margin + bw; ++x) {
                const uint32_t p = px[size_t(y) * W + size_t(x)];
                // Splits the 0xAARRGGBB word into R, G, B, A bytes, the order the checksum is
                // taken in: 0x80112233 becomes 11 22 33 80.
                rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
            }
        EXPECT_EQ(crc32(0L, rgba.data(), uInt(rgba.size())), std::stoul(crcText, nullptr, 16));
        // Something was drawn, and nothing past the box.
        EXPECT_NE(std::count_if(px.begin(), px.end(), [](uint32_t p) { return p != 0; }), 0);
        // Row PY + bh is the first one under the box, read over the full width. It must exist in
        // the 128-row buffer, so bh can be at most 87.
        for (int x = 0; x < int(W); ++x) EXPECT_EQ(px[size_t(PY + bh) * W + size_t(x)], 0u) << x;
        ++checked;
    }
    // Two fonts times two texts; a data file without pixels lines would otherwise pass unnoticed.
    EXPECT_EQ(checked, 4);
}

} // namespace
