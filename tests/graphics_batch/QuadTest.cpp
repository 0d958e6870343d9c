// The quad emitters' vertices on the recording device: sizes, offsets,
// rotation thresholds, corner ids, clipping to trimmed pieces and tiling.
#include <cmath>

#include "graphics_batch/BatchFixture.h"

using namespace batchtest;

namespace {

using Quads = BatchFixture;

// Draws textured quads and compares the batched vertices with hand-computed positions, colours and
// texture coordinates. SetUp gives each test a 64 x 64 texture page, and the tests build local
// page entries that refer to it. A quad is six vertices: 0 top-left, 1 top-right, 2 and 3
// bottom-right, 4 bottom-left, 5 top-left again. The tiled emitters for entries also read the
// global g_ViewBounds, which has to be set before the call.
struct QuadEmitters : Quads {
    int page = -1;
    void SetUp() override
    {
        // The base set-up comes first, because the page is created on the device that it prepares.
        Quads::SetUp();
        page = GR_Texture_Create(64, 64, false);
    }
    // Flushes the batch and joins the vertices of all its draws, so a test can index them without
    // knowing how they were split. The recorded draws are then cleared, and the next call returns
    // only newer vertices.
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

TEST_F(QuadEmitters, EveryEmitterRefusesMissingTextures)
{
    TPageEntry orphan{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 42};   // its page is not in use
    EXPECT_FALSE(GR_TPE_Draw(nullptr, 0, 0));
    EXPECT_FALSE(GR_TPE_Draw(&orphan, 0, 0));
    EXPECT_FALSE(GR_TPE_DrawExt(&orphan, 0, 0, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(GR_TPE_DrawPart(&orphan, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(GR_TPE_DrawGeneral(&orphan, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
    EXPECT_FALSE(GR_TPE_DrawTiled(&orphan, 0, 0, 0, 0, 1, 1, true, true, 0, 1));
    EXPECT_FALSE(GR_TPE_DrawPos(&orphan, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1));
    // One id below the valid range and one that is not in use.
    for (int id : {-1, 99}) {
        EXPECT_FALSE(GR_Texture_DrawExt(id, 0, 0, 0, 0, 1, 1, 0, 0, 1));
        EXPECT_FALSE(GR_Texture_DrawPart(id, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1));
        EXPECT_FALSE(GR_Texture_DrawGeneral(id, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
        EXPECT_FALSE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 10, 10, 0, 1));
    }
    // Returning false is not enough: a refused call must not leave vertices in the batch either.
    EXPECT_TRUE(Flushed().empty());
}

TEST_F(QuadEmitters, PlainDrawOfAZeroWidthEntryIsOnePixelWide)
{
    TPageEntry e{0, 0, 8, 8, 2, 3, 0, 5, 8, 8, int16_t(page)};
    GR_Draw_SetAlpha(0.5);
    ASSERT_TRUE(GR_TPE_Draw(&e, 10, 20));
    // The draw writes the corrected width back into the entry, so the caller's entry changes.
    EXPECT_EQ(e.cropWidth, 1);
    auto v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    // Position plus the entry's offset: 10 + 2 and 20 + 3. The far corner adds the corrected width
    // 1 and the height 5, giving (13, 28).
    EXPECT_EQ(v[0].x, 12.0f);
    EXPECT_EQ(v[0].y, 23.0f);
    EXPECT_EQ(v[2].x, 13.0f);
    EXPECT_EQ(v[2].y, 28.0f);
    EXPECT_EQ(v[0].colour, 0x7FFFFFFFu);
    // The texture span still uses the source width of 8, although the quad is one pixel wide.
    EXPECT_FLOAT_EQ(v[2].u, 8.0f / 64);
}

TEST_F(QuadEmitters, SmallAnglesRotateExtButNotGeneral)
{
    TPageEntry e{0, 0, 10, 10, 0, 0, 10, 10, 10, 10, int16_t(page)};
    ASSERT_TRUE(GR_TPE_DrawExt(&e, 0, 0, 100, 100, 1, 1, 0.005f, 0xFFFFFF, 1));
    // The same tiny angle as above, but this emitter treats it as no rotation. Its vertices are 6
    // to 11 and can be compared exactly.
    ASSERT_TRUE(GR_TPE_DrawGeneral(&e, 0, 0, 10, 10, 100, 100, 1, 1, 0.005f, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));
    auto v = Flushed();
    ASSERT_EQ(v.size(), 12u);
    // Top-right corner: rotated (x + 10 cos a, y - 10 sin a) against (110, 100).
    EXPECT_FLOAT_EQ(v[1].x, 100 + 10 * std::cos(0.005f));
    EXPECT_FLOAT_EQ(v[1].y, 100 - 10 * std::sin(0.005f));
    EXPECT_EQ(v[7].x, 110.0f);
    EXPECT_EQ(v[7].y, 100.0f);
}

TEST_F(QuadEmitters, CornerIdsMarkTheCornersOfTheEmittersThatCarryThem)
{
    g_bShaderCornerIds = true;
    TPageEntry e{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
    ASSERT_TRUE(GR_TPE_Draw(&e, 0, 0));
    ASSERT_TRUE(GR_Texture_DrawExt(page, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));   // carries none
    auto v = Flushed();
    ASSERT_EQ(v.size(), 12u);
    // The corner number replaces two colour bits, its low bit in bit 0 and its high bit in bit 16.
    // Going round from the top-left the corners are 0, 1, 2, 3, so bottom-right (2) is 0xFFFFFFFE
    // and bottom-left (3) is 0xFFFFFFFF.
    const uint32_t want[6] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFEFFFE};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[size_t(i)].colour, want[i]) << i;
    for (int i = 6; i < 12; ++i) EXPECT_EQ(v[size_t(i)].colour, 0xFFFFFFFFu) << i;
    // The flag is global and would alter the colours that other tests compare.
    g_bShaderCornerIds = false;
}

TEST_F(QuadEmitters, ZeroSizedTextureDrawsAsEightByEight)
{
    GR_Texture_Entry(page)->width = 0;
    ASSERT_TRUE(GR_Texture_DrawExt(page, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    // The draw repairs the texture entry itself, width and scale together; with only the width
    // corrected, the u of 8 * 1/8 = 1 below would be wrong.
    EXPECT_EQ(GR_Texture_Entry(page)->width, 8);
    EXPECT_FLOAT_EQ(GR_Texture_Entry(page)->uScale, 1.0f / 8);
    auto v = Flushed();
    EXPECT_EQ(v[2].x, 8.0f);
    EXPECT_EQ(v[2].u, 1.0f);
}

TEST_F(QuadEmitters, PartLeftOfATrimmedPieceIsShortenedAlongTheRotatedAxis)
{
    // The piece sits at (4, 4) inside a 16 x 16 original. The requested part starts at (0, 4), so
    // it overhangs the piece by 4 pixels on the left and by none at the top.
    TPageEntry e{16, 0, 8, 8, 4, 4, 8, 8, 16, 16, int16_t(page)};
    const float a = float(M_PI / 2);
    ASSERT_TRUE(GR_TPE_DrawPart(&e, 0, 4, 8, 8, 50, 50, 1, 1, a, 0xFFFFFF, 1));
    auto v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    // 4 pixels cut off the left moved the start by trunc(4 sin a) upwards, and
    // 4 pixels remain of the width, starting at the piece's first texel.
    EXPECT_NEAR(v[0].x, 50.0f, 1e-4);
    EXPECT_NEAR(v[0].y, 46.0f, 1e-4);
    EXPECT_NEAR(v[1].y, 42.0f, 1e-4);   // the 4-pixel width, rotated upwards
    EXPECT_FLOAT_EQ(v[0].u, 16.0f / 64);
    EXPECT_FLOAT_EQ(v[1].u, 20.0f / 64);
}

TEST_F(QuadEmitters, TiledBackgroundOverAViewCoversItWithTwoSpareColumns)
{
    TPageEntry e{0, 0, 100, 50, 0, 0, 100, 50, 100, 50, int16_t(page)};
    g_ViewBounds = GR_IntRect{0, 0, 640, 480};
    ASSERT_TRUE(GR_TPE_DrawTiled(&e, 0, 0, 30, 0, 1, 1, true, false, 0xFFFFFF, 1));
    auto v = Flushed();
    // 640 / 100 rounds up to 7 columns, plus 2 spare, in one row because vertical tiling is off.
    // The last column starts at -70 + 8 * 100 = 730, past the right edge, so the scroll offset
    // leaves no gap.
    ASSERT_EQ(v.size(), 9u * 6);
    EXPECT_EQ(v[0].x, -70.0f);   // left + fmod(30, 100) - 100
    EXPECT_EQ(v[6 * 8].x, 730.0f);
}

TEST_F(QuadEmitters, HugeTiledDrawsAreSplitIntoWholeRows)
{
    TPageEntry e{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, int16_t(page)};
    g_ViewBounds = GR_IntRect{0, 0, 300, 300};
    ASSERT_TRUE(GR_TPE_DrawTiled(&e, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
    // Flushes directly instead of through Flushed, because the size of each single draw matters
    // here.
    GraphicsFlush();
    uint64_t vertices = 0;
    for (const Draw& d : dev->draws) {
        const uint64_t n = d.bytes.size() / sizeof(QuadVertex);
        EXPECT_EQ(n % (302 * 6), 0u);   // whole rows of 302 tiles
        vertices += n;
    }
    // 300 one-pixel tiles plus 2 spare in each direction, so splitting has neither lost nor
    // repeated a tile.
    EXPECT_EQ(vertices, 302ull * 302 * 6);
}

TEST_F(QuadEmitters, TiledDrawsOfMillionsOfTilesAreRefused)
{
    TPageEntry e{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, int16_t(page)};
    g_ViewBounds = GR_IntRect{0, 0, 4000, 4000};
    // A scale of 0.001 on a one-pixel tile asks for about 4 million columns and as many rows. The
    // next call tiles 1.28-pixel steps over an area of 10 million, nearly 8 million each way.
    EXPECT_FALSE(GR_TPE_DrawTiled(&e, 0, 0, 0, 0, 0.001f, 0.001f, true, true, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_DrawTiled(page, 0, 0, 0, 0, 0.02f, 0.02f, true, true, 0, 0, 1e7f, 1e7f, 0xFFFFFF, 1));
    EXPECT_TRUE(Flushed().empty());
}

TEST_F(QuadEmitters, DrawPosMapsTheSourceOntoFourPoints)
{
    TPageEntry e{8, 8, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)};
    // The four points go round the quad from top-left to bottom-left. Vertex 2 is therefore the
    // third point (12, 12), and vertex 4 the fourth (-1, 9).
    ASSERT_TRUE(GR_TPE_DrawPos(&e, 0, 0, 10, 2, 12, 12, -1, 9, 0x0000FF, 1.0));
    auto v = Flushed();
    EXPECT_EQ(v[2].x, 12.0f);
    EXPECT_EQ(v[4].x, -1.0f);
    EXPECT_EQ(v[4].colour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(v[2].u, 24.0f / 64);
}

TEST(ColourToARGB, AlphaIsTruncatedAndLimited)
{
    struct Case { double alpha; uint32_t byte; };
    // The product is truncated and then limited: 0.999 * 255 = 254.7 gives 254, 1.003 * 255 =
    // 255.8 gives 255, and 2.0 would give 510 but stops at 255 instead of overflowing the byte.
    const Case cases[] = {{1.0, 255}, {0.5, 127}, {0.0, 0}, {-0.5, 0}, {1.003, 255}, {2.0, 255}, {0.999, 254}};
    for (const Case& c : cases) EXPECT_EQ(GR_ColourToARGB(0x123456, c.alpha), c.byte << 24 | 0x563412u) << c.alpha;
}

}  // namespace
