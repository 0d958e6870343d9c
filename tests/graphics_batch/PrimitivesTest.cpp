// The 2D cores' vertices on the recording device: positions, offsets,
// colours, counts, and the user primitive's limits.
#include <cmath>

#include "graphics_batch/BatchFixture.h"
#include "core/Error.h"

using namespace batchtest;

namespace {

// Issues 2D drawing calls, flushes the batch and inspects what reached the recording device. Draws
// collect in dev->draws, so a test has to call GraphicsFlush before reading them and clear the
// list before a second round. Colours go in as 0x00BBGGRR and arrive in the vertices as
// 0xAARRGGBB. Colour, alpha, circle precision and the error flags are global state that later
// calls pick up, so the order of the setters matters.
struct V16 { float x, y, z; uint32_t c; };
// Vertices<T> views a draw's recorded bytes as this type, so field order and size must match what
// the drawing call wrote: 24 bytes here and 16 for V16. Choosing the wrong one shifts every field
// after the first vertex.
struct V24 { float x, y, z; uint32_t c; float u, v; };

using Primitives = BatchFixture;

TEST_F(Primitives, FilledRectangleWritesItsFarCornerOffset)
{
    GR_Draw_SetColour(0x0000FF);
    // Takes the current colour set above, whereas the next call brings its own four. After
    // sorting, the near corner stays at 0 and the far corner becomes 10 + 1 = 11.
    GR_Draw_Rectangle(10, 10, 0, 0, false);   // corners sorted
    GR_Draw_RectangleColour(0, 0, 10, 10, 0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, false);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 2u);
    auto r = dev->draws[0].Vertices<V24>();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].x, 0.0f);
    EXPECT_EQ(r[0].y, 0.0f);
    EXPECT_EQ(r[2].x, 11.0f);
    EXPECT_EQ(r[2].y, 11.0f);
    EXPECT_EQ(r[0].c, 0xFFFF0000u);
    auto g = dev->draws[1].Vertices<V24>();
    EXPECT_EQ(dev->draws[1].kind, GfxPrimitive::TriangleFan);
    ASSERT_EQ(g.size(), 5u);
    // The four-colour fan puts its far corner at 10 + 1.01, unlike the plain rectangle's exact 11.
    // As 11.01 has no exact float form, the comparison allows rounding.
    EXPECT_FLOAT_EQ(g[2].x, 11.01f);
    EXPECT_FLOAT_EQ(g[2].y, 11.01f);
    EXPECT_EQ(g[1].c, 0xFF00FF00u);
    EXPECT_EQ(g[2].c, 0xFF0000FFu);
}

TEST_F(Primitives, OutlineRectangleSetsItsCornerPixels)
{
    GR_Draw_Rectangle(2, 3, 8, 9, true);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 2u);
    EXPECT_EQ(dev->draws[0].kind, GfxPrimitive::LineStrip);
    // Four line segments close the outline; the separate point list that follows covers the corner
    // pixels.
    EXPECT_EQ(dev->draws[0].primitives, 4u);
    EXPECT_EQ(dev->draws[1].kind, GfxPrimitive::PointList);
    auto p = dev->draws[1].Vertices<V16>();
    // The third point is the far corner (8, 9) moved by the offset of 1 in each direction.
    EXPECT_EQ(p[2].x, 9.0f);
    EXPECT_EQ(p[2].y, 10.0f);
}

TEST(CirclePrecision, RoundsDownToAMultipleOfFourWithinLimits)
{
    struct Case { int in, out; };
    // The value is held within 4 to 64 and cut down to a multiple of 4: 30 becomes 28, 63 becomes
    // 60, 100 becomes 64, and both 7 and -5 become 4.
    const Case cases[] = {{30, 28}, {2, 4}, {100, 64}, {24, 24}, {4, 4}, {64, 64}, {7, 4}, {-5, 4}, {63, 60}};
    for (const Case& c : cases) {
        GR_Draw_SetCirclePrecision(c.in);
        EXPECT_EQ(g_CirclePrecision, c.out) << c.in;
    }
    // Besides checking the default, this puts the global back to 24 for tests that rely on it.
    GR_Draw_Init();
    EXPECT_EQ(g_CirclePrecision, 24);
}

TEST_F(Primitives, CirclesFollowThePrecision)
{
    GR_Draw_SetCirclePrecision(8);
    GR_Draw_Circle(50, 50, 10, true);
    GR_Draw_CircleColour(50, 50, 10, 0x0000FF, 0x00FF00, false);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 2u);
    auto rim = dev->draws[0].Vertices<V16>();
    // Eight segments need nine strip vertices, since the last repeats the first to close the
    // circle.
    ASSERT_EQ(rim.size(), 9u);
    // Offset by the primitive offset: centre (51, 51).
    EXPECT_FLOAT_EQ(rim[0].x, 61.0f);
    EXPECT_FLOAT_EQ(rim[0].y, 51.0f);
    // Vertex 2 of 8 is a quarter turn, where the float cosine is close to zero but not exactly
    // zero, hence the tolerance.
    EXPECT_NEAR(rim[2].x, 51.0f, 1e-4);
    EXPECT_FLOAT_EQ(rim[2].y, 61.0f);
    EXPECT_FLOAT_EQ(rim[8].x, rim[0].x);
    auto fill = dev->draws[1].Vertices<V16>();
    // Eight separate triangles of three vertices, each starting at the centre, so the centre
    // colour recurs at every third vertex.
    ASSERT_EQ(fill.size(), 24u);
    EXPECT_EQ(fill[0].c, 0xFFFF0000u);   // centre colour
    EXPECT_EQ(fill[1].c, 0xFF00FF00u);   // rim colour
    EXPECT_FLOAT_EQ(fill[0].x, 51.0f);
}

TEST_F(Primitives, RoundedRectangleHasPrecisionPlusSixVertices)
{
    GR_Draw_Roundrect(0, 0, 20, 10, 4, 4, false);
    GR_Draw_Roundrect(0, 0, 20, 10, 4, 4, true);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 2u);
    auto f = dev->draws[0].Vertices<V24>();
    // 24 + 6, so the test depends on the default circle precision being in force when it starts.
    ASSERT_EQ(f.size(), 30u);
    EXPECT_EQ(dev->draws[0].kind, GfxPrimitive::TriangleFan);
    EXPECT_FLOAT_EQ(f[0].x, (1.0f + 21.01f) / 2);   // centre, far corner + 0.01, all offset
    // The last vertex repeats the first rim point, closing the fan around the centre in vertex 0.
    EXPECT_FLOAT_EQ(f[29].x, f[1].x);
    auto o = dev->draws[1].Vertices<V24>();
    EXPECT_FLOAT_EQ(o[0].x, o[1].x);   // the centre replaced by the first rim point
}

TEST_F(Primitives, WideLinesArrowsAndButtons)
{
    GR_Draw_LineWidth(0, 0, 10, 0, 4);
    // A line without length has no direction to widen at right angles to; the single draw expected
    // below shows that it added nothing.
    GR_Draw_LineWidth(5, 5, 5, 5, 4);   // zero length: nothing
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    auto w = dev->draws[0].Vertices<V16>();
    // With offset 1 and half width 2 the band runs from 1 + 2 = 3 to 1 - 2 = -1.
    EXPECT_FLOAT_EQ(w[0].y, 3.0f);   // y1 + offset + w/2
    EXPECT_FLOAT_EQ(w[2].y, -1.0f);
    dev->draws.clear();

    // The requested head of 50 is limited to the arrow's length of 10, so its base lies at x = 0,
    // its tip at x = 10 and its half width is 10 / 3. The shaft is drawn first, the head second.
    GR_Draw_Arrow(0, 0, 10, 0, 50);   // head as long as the arrow
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 2u);
    auto head = dev->draws[1].Vertices<V24>();
    EXPECT_FLOAT_EQ(head[0].x, 0.0f);
    EXPECT_FLOAT_EQ(head[0].y, 10.0f / 3);
    EXPECT_FLOAT_EQ(head[1].x, 10.0f);
    dev->draws.clear();

    GR_Draw_Button(0, 0, 20, 20, true);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);   // all triangle lists of 24-byte vertices
    auto b = dev->draws[0].Vertices<V24>();
    // Two edge triangles, white from vertex 0 and grey from vertex 3, come before the six vertices
    // of the face.
    ASSERT_EQ(b.size(), 12u);
    EXPECT_EQ(b[0].c, 0xFFFFFFFFu);
    EXPECT_EQ(b[3].c, 0xFF808080u);
    EXPECT_FLOAT_EQ(b[8].x, 19.0f);   // face: (2, 2)-(18, 18), far corner offset
}

TEST_F(Primitives, HealthBarAtZeroShowsOnlyBackAndBorder)
{
    GR_Draw_Healthbar(0, 0, 100, 10, 0, 0x808080, 0x0000FF, 0x00FFFF, 0x00FF00, 0, true, true);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 3u);   // back, border strip, border corners
    dev->draws.clear();
    // Back and border are switched off so that the bar is the only draw and its vertices start at
    // index 0.
    GR_Draw_Healthbar(0, 0, 100, 10, 25, 0x808080, 0x0000FF, 0x00FFFF, 0x00FF00, 1, false, false);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    auto bar = dev->draws[0].Vertices<V24>();
    // A quarter of the width of 100 is left, and with direction 1 it keeps the right-hand end: 100
    // - 25 = 75.
    EXPECT_FLOAT_EQ(bar[0].x, 75.0f);              // shrunk from the right
    // The ramp goes from red at 0 to yellow at 50, so 25 is its midpoint and green 127.5 rounds to
    // 0x80.
    EXPECT_EQ(bar[0].c, 0xFFFF8000u);              // halfway from red to yellow
}

TEST_F(Primitives, ColourAndAlpha)
{
    GR_Draw_SetColour(0x123456);
    EXPECT_EQ(GR_Draw_GetColour(), 0x123456u);
    EXPECT_EQ(g_DrawColour, 0xFF563412u);
    GR_Draw_SetAlpha(0.5);
    // Alpha is truncated, unlike the health bar's blend: 0.5 * 255 = 127.5 gives 0x7F. The colour
    // bits stay as they were set.
    EXPECT_EQ(g_DrawColour, 0x7F563412u);
    // Values outside 0 to 1 are limited on being set, so the getter returns the limited value and
    // not 7.
    GR_Draw_SetAlpha(7);
    EXPECT_DOUBLE_EQ(GR_Draw_GetAlpha(), 1.0);
    GR_Draw_SetAlpha(-1);
    EXPECT_EQ(g_DrawAlphaByte, 0u);
    // Each component is cut to its low byte, so 0x1FF becomes 0xFF and does not spill into green.
    EXPECT_EQ(GR_Colour_FromRGB(0x1FF, 2, 3), 0x0302FFu);
}

TEST_F(Primitives, UserPrimitiveLimitsAndCounts)
{
    GR_Draw_PrimitiveBegin(kBatchPoints, -1);
    // Adding stops at 1001 vertices. The last four calls are dropped, and the check of index 1000
    // below shows that the earliest vertices are the ones kept.
    for (int i = 0; i < 1005; ++i) GR_Draw_Vertex(float(i), 0);
    EXPECT_EQ(GR_Draw_PrimitiveVertexCount(), 1001);
    GR_Draw_PrimitiveEnd();
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(dev->draws[0].primitives, 1001u);
    EXPECT_EQ(dev->draws[0].Vertices<V24>()[1000].x, 1000.0f);   // no offset
    dev->draws.clear();

    // Two vertices do not complete a triangle, so ending the primitive sends nothing.
    GR_Draw_PrimitiveBegin(kBatchTriangles, -1);
    GR_Draw_Vertex(0, 0);
    GR_Draw_Vertex(1, 0);
    GR_Draw_PrimitiveEnd();
    GraphicsFlush();
    EXPECT_TRUE(dev->draws.empty());
}

TEST_F(Primitives, UserPrimitiveTextures)
{
    // Errors are only recorded in g_ErrorOccurred while display is off. The flag stays set once
    // raised, so it is cleared before each call whose result is checked.
    g_ShowErrors = false;
    g_ErrorOccurred = false;
    GR_Draw_PrimitiveBegin(kBatchTriangles, 5);   // no such texture
    EXPECT_TRUE(g_ErrorOccurred);
    g_ErrorOccurred = false;
    GR_Draw_PrimitiveBegin(kBatchTriangles, 16385 + 12345);   // no such entry: refused, never read
    EXPECT_TRUE(g_ErrorOccurred);

    int page = GR_Texture_Create(64, 32, false);
    TPageEntry e{8, 4, 16, 8, 0, 0, 16, 8, 16, 8, int16_t(page)};
    // The entry has to be registered before GR_TPE_ToValue can supply the value passed to
    // GR_Draw_PrimitiveBegin.
    GR_TPE_Register(&e);
    g_ErrorOccurred = false;
    GR_Draw_PrimitiveBegin(kBatchTriangles, GR_TPE_ToValue(&e));
    EXPECT_FALSE(g_ErrorOccurred);
    // Texture coordinates from 0 to 1 are relative to the entry, not the page: u = 0 maps to 8 /
    // 64, u = 1 to (8 + 16) / 64 and v = 1 to (4 + 8) / 32.
    GR_Draw_VertexTexture(0, 0, 0, 0);
    GR_Draw_VertexTexture(1, 0, 1, 0);
    GR_Draw_VertexTextureColour(1, 1, 1, 1, 0x0000FF, 0.5);
    GR_Draw_PrimitiveEnd();
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(dev->draws[0].texture, GR_Texture_Get(page)->texture);
    auto v = dev->draws[0].Vertices<V24>();
    EXPECT_FLOAT_EQ(v[0].u, 8.0f / 64);
    EXPECT_FLOAT_EQ(v[1].u, 24.0f / 64);
    EXPECT_FLOAT_EQ(v[2].v, 12.0f / 32);
    EXPECT_EQ(v[2].c, 0x7FFF0000u);
    // Takes the local entry out of the table while it still exists.
    GR_TPE_Unregister(&e);
    g_ShowErrors = true;
}

}  // namespace
