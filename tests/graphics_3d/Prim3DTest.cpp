// The 3D primitive recorder: pieces of long primitives, the vertex forms and
// their colours, page-entry mapping, and the shapes' geometry, as they reach
// the capturing device.
#include "graphics_3d/D3DFixture.h"

#include <cmath>

namespace {

using namespace d3dtest;

struct Recorder : D3DFixture {};

// A long primitive is cut into pieces that keep it connected.
struct PieceCase {
    int kind;
    int vertices;
    std::vector<uint32_t> pieces;   // vertices per draw
};
// Later pieces repeat the vertices that connect them. The line strip repeats one: 1000, then 1 +
// 999, then 1 + 501 = 502. The fan repeats its centre and the last vertex, so 2500 ends in 2 + 502
// = 504. The triangle strip repeats the last two, so 2100 ends in 2 + 102 = 104.
const PieceCase kPieces[] = {
    {kBatchLineStrip, 2500, {1000, 1000, 502}},
    {kBatchTriangles, 1000, {999}},           // the 1000th vertex forms no triangle and is not drawn
    {kBatchTriangleFan, 2500, {1000, 1000, 504}},
    {kBatchTriangleStrip, 2100, {1000, 1000, 104}},
    {kBatchPoints, 1000, {1000}},
    {kBatchLines, 2001, {2000}},   // list pieces join in the batch; the odd last vertex makes no line
};

TEST_F(Recorder, LongPrimitivesArePieces)
{
    for (const PieceCase& c : kPieces) {
        dev->draws.clear();
        GR_Prim3D_Begin(c.kind, -1);
        // x is the vertex's index, so the checks below can tell which vertices were repeated at a
        // cut.
        for (int i = 0; i < c.vertices; ++i) GR_Prim3D_Vertex(float(i), float(i % 7), 0);
        GR_Prim3D_End();
        auto& draws = Draws();
        ASSERT_EQ(draws.size(), c.pieces.size()) << c.kind;
        // Holds the vertices of the piece before, because each kind is checked for how its next
        // piece begins.
        std::vector<V36> previous;
        for (size_t p = 0; p < draws.size(); ++p) {
            auto v = draws[p].Vertices<V36>();
            EXPECT_EQ(v.size(), c.pieces[p]) << c.kind << " piece " << p;
            // Position and normal take 12 bytes each, the colour 4 and the texture coordinates 8.
            EXPECT_EQ(draws[p].stride, 36u);
            if (p > 0 && c.kind == kBatchLineStrip) EXPECT_EQ(v[0].x, previous.back().x);
            if (c.kind == kBatchTriangleFan) EXPECT_EQ(v[0].x, 0.0f) << "the centre starts every piece";
            if (p > 0 && c.kind == kBatchTriangleFan) EXPECT_EQ(v[1].x, previous.back().x);
            if (p > 0 && c.kind == kBatchTriangleStrip) {
                // A strip needs its last two vertices to go on, in the same order, or the next
                // triangle would be a different one.
                EXPECT_EQ(v[0].x, previous[previous.size() - 2].x);
                EXPECT_EQ(v[1].x, previous.back().x);
            }
            previous = v;
        }
    }
    // The triangle list leaves its single vertex counted.
    GR_Prim3D_Begin(kBatchTriangles, -1);
    for (int i = 0; i < 1000; ++i) GR_Prim3D_Vertex(0, 0, 0);
    // 999 vertices went out as whole triangles, and the last one waits in the buffer for two more.
    EXPECT_EQ(g_Prim3D.count, 1);
}

// Triangles in a strip alternate their winding, so a cut after an odd number of vertices would
// turn the rest around. Repeating the first carried vertex adds an empty triangle and brings the
// turn back in step.
TEST_F(Recorder, FlushOfAnOddStripDoublesItsVertex)
{
    GR_Prim3D_Begin(kBatchTriangleStrip, -1);
    for (int i = 0; i < 5; ++i) GR_Prim3D_Vertex(float(i), 0, 0);
    GR_Prim3D_Flush();
    ASSERT_EQ(g_Prim3D.count, 3);
    EXPECT_EQ(g_Prim3D.vertices[0].x, 3.0f);
    EXPECT_EQ(g_Prim3D.vertices[1].x, 3.0f);
    EXPECT_EQ(g_Prim3D.vertices[2].x, 4.0f);
    GR_Prim3D_Vertex(5, 0, 0);
    GR_Prim3D_End();
    auto& draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    // Five vertices make three triangles. With the sixth the whole strip has four, and the second
    // draw adds that one plus the empty one.
    EXPECT_EQ(draws[0].primitives, 3u);
    EXPECT_EQ(draws[1].primitives, 2u);   // (3, 3, 4) is empty; (3, 4, 5) keeps the strip's turn
}

// The kinds 0 and 7 lie just outside the valid range of 1 to 6. The loop of 2500 vertices goes
// well past the length of a piece, so neither storing nor cutting may happen for such a kind.
TEST_F(Recorder, KindsOutsideOneToSixKeepNothing)
{
    for (int kind : {0, 7, -3}) {
        GR_Prim3D_Begin(kind, -1);
        for (int i = 0; i < 2500; ++i) GR_Prim3D_VertexNormalTextureColour(1, 2, 3, 0, 0, 1, 0, 0, 0xFF, 1);
        EXPECT_EQ(g_Prim3D.count, 0) << kind;
        GR_Prim3D_End();
        EXPECT_TRUE(Draws().empty()) << kind;
    }
}

// End draws but does not empty the buffer; Begin does that. The second End therefore draws six
// vertices, the first triangle again among them.
TEST_F(Recorder, EndKeepsTheCountAndDrawsAgain)
{
    GR_Prim3D_Begin(kBatchTriangles, -1);
    for (int i = 0; i < 3; ++i) GR_Prim3D_Vertex(float(i), 0, 0);
    GR_Prim3D_End();
    for (int i = 0; i < 3; ++i) GR_Prim3D_Vertex(float(i), 1, 0);
    GR_Prim3D_End();
    // Triangles are summed over the draws, since the batch may join two lists into one draw.
    uint32_t triangles = 0;
    for (auto& d : Draws()) triangles += d.primitives;
    EXPECT_EQ(triangles, 1u + 2u);
}

// The vertex forms: normal, colour word, coordinates.
TEST_F(Recorder, VertexFormsAndColourBits)
{
    // Script colours have red in the lowest byte and vertex colours have blue there, so red and
    // blue change places on the way; green stays where it is.
    GR_Draw_SetColour(0x00FF00);   // green, opaque
    GR_Prim3D_Begin(kBatchPoints, -1);
    GR_Prim3D_Vertex(1, 2, 3);
    GR_Prim3D_VertexColour(1, 2, 3, 0x0000FF, 0.5);
    GR_Prim3D_VertexTexture(1, 2, 3, 0.25f, 0.75f);
    GR_Prim3D_VertexTextureColour(1, 2, 3, 0.25f, 0.75f, 0xFF0000, 2.0);
    GR_Prim3D_VertexNormal(1, 2, 3, 0, 1, 0);
    GR_Prim3D_VertexNormalColour(1, 2, 3, 0, 1, 0, 0x000000, -1.0);
    GR_Prim3D_VertexNormalTexture(1, 2, 3, 0, 0, 1, 0.5f, 0.5f);
    GR_Prim3D_VertexNormalTextureColour(1, 2, 3, 1, 0, 0, 1, 1, 0x102030, 1.0);
    // Eight points are far below the length of a piece, so nothing has been flushed and the
    // vertices can be read straight from the buffer.
    ASSERT_EQ(g_Prim3D.count, 8);
    struct Want { uint32_t colour; float nx, ny, nz, u, v; };
    // Alpha is clamped to 0..1 and cut to a byte: 0.5 gives 0x7F, 2.0 gives 0xFF and -1.0 gives 0.
    // In the last row 0x102030 is swapped to 0x302010, and the mark of a given colour makes it
    // 0x302011.
    const Want want[8] = {
        {0xFF00FF00u, 0, 0, 0, 0, 0},
        {0x7FFF0001u, 0, 0, 0, 0, 0},       // given colours have the lowest bit set
        {0xFF00FF00u, 0, 0, 0, 0.25f, 0.75f},
        {0xFF0000FFu, 0, 0, 0, 0.25f, 0.75f},
        {0xFF00FF00u, 0, 1, 0, 0, 0},
        {0x00000001u, 0, 1, 0, 0, 0},
        {0xFF00FF00u, 0, 0, 1, 0.5f, 0.5f},
        {0xFF302011u, 1, 0, 0, 1, 1},
    };
    for (int i = 0; i < 8; ++i) {
        const V36& v = g_Prim3D.vertices[i];
        EXPECT_EQ(v.colour, want[i].colour) << i;
        EXPECT_EQ(v.x, 1.0f);
        EXPECT_EQ(v.z, 3.0f);
        EXPECT_EQ(v.nx, want[i].nx) << i;
        EXPECT_EQ(v.ny, want[i].ny) << i;
        EXPECT_EQ(v.nz, want[i].nz) << i;
        EXPECT_EQ(v.u, want[i].u) << i;
        EXPECT_EQ(v.v, want[i].v) << i;
    }
    // The drawing colour loses its lowest bit.
    GR_Draw_SetColour(0xFFFFFF);
    GR_Prim3D_Vertex(0, 0, 0);
    EXPECT_EQ(g_Prim3D.vertices[8].colour, 0xFFFFFFFEu);
}

TEST_F(Recorder, TexturesAndPageEntries)
{
    const int plain = GR_Texture_Create(32, 32, false);
    const int page = GR_Texture_Create(64, 32, false);
    // The entry covers 16 by 8 texels at (8, 4) on a page of 64 by 32. A coordinate u becomes (8 +
    // 16 * u) / 64 and v becomes (4 + 8 * v) / 32.
    TPageEntry e{8, 4, 16, 8, 0, 0, 16, 8, 16, 8, int16_t(page)};
    GR_TPE_Register(&e);

    GR_Prim3D_Begin(kBatchTriangles, GR_TPE_ToValue(&e));
    GR_Prim3D_VertexTexture(0, 0, 0, 0, 0);
    GR_Prim3D_VertexNormalTexture(1, 0, 0, 0, 0, 1, 1, 1);
    // Halfway across the entry: (8 + 16 * 0.5) / 64 = 16 / 64.
    GR_Prim3D_VertexTextureColour(1, 1, 0, 0.5f, 1, 0xFFFFFF, 1);
    GR_Prim3D_End();
    // Texture ids, -1 and values that name nothing draw without mapping.
    GR_Prim3D_Begin(kBatchTriangles, plain);
    for (int i = 0; i < 3; ++i) GR_Prim3D_VertexTexture(0, 0, 0, 1, 1);
    GR_Prim3D_End();
    GR_Prim3D_Begin(kBatchTriangles, 9999);
    for (int i = 0; i < 3; ++i) GR_Prim3D_VertexTexture(0, 0, 0, 1, 1);
    GR_Prim3D_End();

    auto& draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    // A page entry draws with the texture of its page, so the mapped coordinates must refer to the
    // whole page.
    EXPECT_EQ(draws[0].texture, GR_Texture_Get(page)->texture);
    auto v = draws[0].Vertices<V36>();
    EXPECT_FLOAT_EQ(v[0].u, 8.0f / 64);
    EXPECT_FLOAT_EQ(v[0].v, 4.0f / 32);
    EXPECT_FLOAT_EQ(v[1].u, 24.0f / 64);   // (1, 1): the entry's lower right corner
    EXPECT_FLOAT_EQ(v[1].v, 12.0f / 32);
    EXPECT_FLOAT_EQ(v[2].u, 16.0f / 64);
    EXPECT_EQ(draws[1].texture, GR_Texture_Get(plain)->texture);
    // A plain texture id has no entry to map into, so the coordinate arrives as it was given.
    EXPECT_EQ(draws[1].Vertices<V36>()[0].u, 1.0f);
    EXPECT_EQ(draws[2].texture, nullptr);
    EXPECT_TRUE(Reports().empty()) << "an unknown texture is no error in 3D";

    // A 2D begin replaces the mapping a 3D begin set, and the reverse.
    GR_Prim3D_Begin(kBatchTriangles, GR_TPE_ToValue(&e));
    // The 2D and the 3D begin share one mapping, and the later call decides. The 2D begin does not
    // empty the 3D buffer, which is why the two vertices below land at index 0 and then 1.
    GR_Draw_PrimitiveBegin(kBatchTriangles, -1);
    GR_Prim3D_VertexTexture(0, 0, 0, 1, 1);
    EXPECT_EQ(g_Prim3D.vertices[0].u, 1.0f);
    GR_Draw_PrimitiveBegin(kBatchTriangles, GR_TPE_ToValue(&e));
    GR_Prim3D_VertexTexture(0, 0, 0, 1, 1);
    EXPECT_FLOAT_EQ(g_Prim3D.vertices[1].u, 24.0f / 64);
    // The entry is a local variable, so it is taken out of the table before the test returns.
    GR_TPE_Unregister(&e);
}

// ---------------------------------------------------------------------------
// Shapes.

struct Shapes : D3DFixture {};

TEST_F(Shapes, BlockIsThirtySixVerticesFacingOut)
{
    GR_Draw_SetColour(0x0000FF);
    GR_Draw3D_Block(0, 0, 0, 10, 20, 30, -1, 2, 3);
    auto& draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, GfxPrimitive::TriangleList);
    auto v = draws[0].Vertices<V36>();
    ASSERT_EQ(v.size(), 36u);
    // The order of the faces in the vertex list: low z, high z, high y, high x, low y, low x.
    const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}};
    // The centre of the box; the half extents 5, 10 and 15 are the divisors in the check below.
    const float cx = 5, cy = 10, cz = 15;
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 6; ++k) {
            const V36& p = v[size_t(f * 6 + k)];
            EXPECT_EQ(p.nx, normals[f][0]);
            EXPECT_EQ(p.ny, normals[f][1]);
            EXPECT_EQ(p.nz, normals[f][2]);
            EXPECT_EQ(p.colour, 0xFFFF0000u);
            // Every corner lies on the face its normal points out of.
            const float out = (p.x - cx) * p.nx / 5 + (p.y - cy) * p.ny / 10 + (p.z - cz) * p.nz / 15;
            // For the face at high x, p.x is 10 and (10 - 5) * 1 / 5 = 1. A normal that points
            // inwards would give -1, so the sign tests the direction.
            EXPECT_FLOAT_EQ(out, 1.0f) << f;
        }
        // A (0, 0), B (0, v), C (h, v), C, D (h, 0), A.
        EXPECT_EQ(v[size_t(f * 6 + 1)].v, 3.0f);
        EXPECT_EQ(v[size_t(f * 6 + 2)].u, 2.0f);
        EXPECT_EQ(v[size_t(f * 6 + 4)].v, 0.0f);
    }
}

struct StepsCase {
    int steps;
    int used;
};
// Steps are held between 3, the fewest that enclose a volume, and 128. The table tries both
// limits, values beyond them and a negative number.
const StepsCase kSteps[] = {{2, 3}, {3, 3}, {24, 24}, {128, 128}, {500, 128}, {-5, 3}};

TEST_F(Shapes, StepsAreClamped)
{
    for (const StepsCase& c : kSteps) {
        dev->draws.clear();
        GR_Draw3D_Cylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, false, c.steps);
        auto& cyl = Draws();
        ASSERT_EQ(cyl.size(), 1u) << c.steps;
        // The side is a strip with two vertices per step and a closing pair that meets the start:
        // 24 steps give 2 * 25 = 50.
        EXPECT_EQ(cyl[0].Vertices<V36>().size(), size_t(2 * (c.used + 1))) << c.steps;

        dev->draws.clear();
        GR_Draw3D_Cylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, true, c.steps);
        auto& closed = Draws();
        // A closed cylinder is a fan, the side strip and another fan, in this order.
        ASSERT_EQ(closed.size(), 3u);
        EXPECT_EQ(closed[0].kind, GfxPrimitive::TriangleFan);
        // A cap has the centre, one vertex per step and the first rim vertex again to close it,
        // hence the steps plus 2.
        EXPECT_EQ(closed[0].Vertices<V36>().size(), size_t(c.used + 2));
        EXPECT_EQ(closed[2].Vertices<V36>().size(), size_t(c.used + 2));
    }
}

// Half as many rings as steps go from top to bottom, each a strip of 24 + 1 pairs of vertices,
// which makes 50.
TEST_F(Shapes, EllipsoidOfTwentyFourStepsIsTwelveStrips)
{
    GR_Draw3D_Ellipsoid(-10, -10, -10, 10, 10, 10, -1, 1, 1, 24);
    auto& draws = Draws();
    ASSERT_EQ(draws.size(), 12u);
    for (auto& d : draws) {
        EXPECT_EQ(d.kind, GfxPrimitive::TriangleStrip);
        auto v = d.Vertices<V36>();
        ASSERT_EQ(v.size(), 50u);
        for (const V36& p : v) {
            // A sphere: positions are ten times their unit normals.
            EXPECT_NEAR(std::sqrt(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz), 1.0, 1e-5);
            EXPECT_NEAR(p.x, 10 * p.nx, 1e-4);
            EXPECT_NEAR(p.z, 10 * p.nz, 1e-4);
        }
    }
    EXPECT_NEAR(draws[0].Vertices<V36>()[0].z, 10.0, 1e-5);   // the first ring starts at z2
    // In a strip the odd vertices lie on the lower edge, so the second vertex of the last strip is
    // at the bottom, z1.
    EXPECT_NEAR(draws[11].Vertices<V36>()[1].z, -10.0, 1e-5);
}

TEST_F(Shapes, ConeRisesToItsApex)
{
    GR_Draw3D_Cone(0, 0, 0, 10, 10, 20, -1, 1, 1, true, 4);
    auto& draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    auto strip = draws[0].Vertices<V36>();
    ASSERT_EQ(strip.size(), 10u);
    // Vertices come in pairs of apex and base. Four steps need five pairs, and the apex is
    // repeated in each of them at the middle of the box, x = 5.
    for (size_t i = 0; i < strip.size(); i += 2) {
        EXPECT_EQ(strip[i].x, 5.0f);
        EXPECT_EQ(strip[i].z, 20.0f);
        EXPECT_EQ(strip[i + 1].z, 0.0f);
    }
    auto fan = draws[1].Vertices<V36>();
    // The base is the second draw, and its normal points down, away from the apex.
    EXPECT_EQ(fan[0].nz, -1.0f);
}

TEST_F(Shapes, FlatWallsAndFloorsDrawNothingAndKeepRepeat)
{
    for (bool repeat : {false, true}) {
        GR_Texture_SetRepeat(repeat);
        GraphicsFlush();
        dev->draws.clear();
        // Both shapes have no extent: the wall starts and ends at the same x and y, and the floor
        // has equal x on both sides. The wall's normal is divided by its length, which would be
        // zero here, so it has to stop before that.
        GR_Draw3D_Wall(5, 5, 0, 5, 5, 10, -1, 1, 1);
        GR_Draw3D_Floor(5, 0, 3, 5, 10, 3, -1, 1, 1);
        EXPECT_TRUE(Draws().empty());
        EXPECT_EQ(GR_Texture_GetRepeat(), repeat);
        GR_Draw3D_Wall(0, 0, 0, 10, 0, 10, -1, 1, 1);
        EXPECT_EQ(GR_Texture_GetRepeat(), repeat) << "a shape puts repeat back";
        auto& draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        auto v = draws[0].Vertices<V36>();
        ASSERT_EQ(v.size(), 4u);
        // The wall runs 10 along x, so its length is 10 and the normal's y is -(10 - 0) / 10 = -1.
        EXPECT_EQ(v[0].ny, -1.0f);   // ((y2 - y1) / L, -(x2 - x1) / L, 0)
        EXPECT_EQ(v[2].z, 10.0f);
    }
    // The loop ends with repeat switched on, so it is switched off again for whatever runs next.
    GR_Texture_SetRepeat(false);
}

TEST_F(Shapes, ShapesDrawWithRepeatOn)
{
    GR_Texture_SetRepeat(false);
    GraphicsFlush();
    dev->ClearLog();
    GR_Draw3D_Floor(0, 0, 0, 10, 10, 0, -1, 1, 1);
    // Wrap addressing (1) reaches the device before the draw.
    const auto& log = dev->Log();
    // The starting values make a missing entry fail the test: without a wrap entry wrap stays at
    // the log's size, above any draw, and without a draw entry draw stays 0, which no index is
    // below.
    size_t draw = 0, wrap = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        // The first switch to wrapping is the one taken, so a later one cannot hide that it came
        // before the draw.
        if (log[i] == "SetSamplerState 0 AddressU 1" && wrap == log.size()) wrap = i;
        if (log[i].rfind("DrawPrimitive TriangleFan", 0) == 0) draw = i;
    }
    EXPECT_LT(wrap, draw);
    EXPECT_FALSE(GR_Texture_GetRepeat());
}

}  // namespace
