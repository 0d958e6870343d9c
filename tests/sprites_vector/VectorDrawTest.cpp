// Vector sprites on the recording device: the stencil states of nested
// clips, states restored after a draw, vertex colours under colour
// transforms (against the Python model in vector.expect), soft edge quads,
// bitmap items decoded like PIL, and the draws that must draw nothing.
#include "VectorFixture.h"

#include "core/MemoryManager.h"
#include "files/Support_Stream.h"
#include "graphics/GR_ReadBack.h"
#include "sprites/Function_Graphics.h"

#include <cmath>

using namespace vectortest;

namespace {

struct QV16 {
    float x, y, z;
    uint32_t c;
};

bool LoadFixture(CSprite& s, const std::string& name, int ox = 0, int oy = 0)
{
    const pkgw::Bytes bytes = Fixture(name);
    if (!s.LoadVectorData(bytes.data(), bytes.size(), ox, oy)) return false;
    s.kind = kSpriteVector;
    return true;
}

// The stream module's inflater, as the wiring connects it.
bool InflateForTest(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
{
    CStream source(0);
    source.WriteBuffer(data, int64_t(size));
    source.Seek(0, 0);
    CStream inflated(0);
    const int rc = CStream::Inflate(&source, &inflated, int64_t(limit));
    if (rc != 0 && rc != kInflateLimitReached) return false;
    out.assign(inflated.GetMemory(), inflated.GetMemory() + inflated.GetPosition());
    return true;
}

using Stencil = StateDevice::Stencil;
constexpr uint32_t kAlways = GfxCmp_Always, kEqual = GfxCmp_Equal;
constexpr uint32_t kIncr = GfxStencilOp_IncrSat, kDecr = GfxStencilOp_DecrSat, kKeep = GfxStencilOp_Keep;

}  // namespace

TEST_F(VectorDevice, NestedClipsCountOnTheStencil)
{
    CSprite s;
    ASSERT_TRUE(LoadFixture(s, "clips.nxs")) << Log();
    s.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    GraphicsFlush();
    // Objects: red square, clip A and clip B (to depth 10), blue (inside
    // both), green at depth 11 (both clips popped first), clip C, yellow.
    const std::vector<Stencil> want = {
        {0, kAlways, kKeep, 0, 0xF},    // red square, no clip active
        {1, kAlways, kIncr, 0, 0},      // clip A pushed
        {1, kAlways, kIncr, 1, 0},      // clip B pushed
        {1, kEqual, kKeep, 2, 0xF},     // blue where both clips cover
        {1, kAlways, kDecr, 2, 0},      // clip B popped
        {1, kAlways, kDecr, 1, 0},      // clip A popped
        {0, kAlways, kDecr, 0, 0xF},    // green: no clip, stencil off
        {1, kAlways, kIncr, 0, 0},      // clip C pushed
        {1, kEqual, kKeep, 1, 0xF},     // yellow inside C
        {1, kAlways, kDecr, 1, 0},      // clip C popped after the last object
    };
    ASSERT_EQ(dev->stencil.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const Stencil& g = dev->stencil[i];
        EXPECT_EQ(g.enable, want[i].enable) << "draw " << i;
        if (g.enable) {
            EXPECT_EQ(g.func, want[i].func) << "draw " << i;
            EXPECT_EQ(g.pass, want[i].pass) << "draw " << i;
            EXPECT_EQ(g.ref, want[i].ref) << "draw " << i;
        }
        EXPECT_EQ(g.colourWrite, want[i].colourWrite) << "draw " << i;
        EXPECT_EQ(dev->draws[i].bytes.size(), 6u * 16u) << "draw " << i;
    }
    EXPECT_EQ(g_VectorDrawStats.deepestClip, 2);
    // Afterwards the stencil is off and colour writes are back.
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_StencilEnable), 0u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ColourWriteEnable), 0xFu);
}

TEST_F(VectorDevice, EveryStateTouchedIsPutBack)
{
    CSprite s;
    ASSERT_TRUE(LoadFixture(s, "clips.nxs")) << Log();
    CRenderStateCache& rs = g_RenderStateCache;
    const std::pair<int, uint32_t> set[] = {{kRS_StencilEnable, 1}, {kRS_StencilRef, 7}, {kRS_StencilFunc, 5},
                                            {kRS_StencilPass, 2},   {kRS_ColourWriteEnable, 0x7},
                                            {kRS_ZWriteEnable, 0}};
    for (const auto& [state, value] : set) rs.SetRenderState(state, value);
    rs.SetSamplerState(0, 2, 1);
    rs.SetSamplerState(0, 3, 0);
    g_SwfAntialias = 1;
    s.DrawVector(0, 0, 0, 3, 4, 2, 2, 30, 0xFFFFFF, 1);
    for (const auto& [state, value] : set) EXPECT_EQ(rs.GetRenderState(state), value) << "state " << state;
    EXPECT_EQ(rs.GetSamplerState(0, 2), 1u);
    EXPECT_EQ(rs.GetSamplerState(0, 3), 0u);
    // Clip shapes draw with the caller's colour mask restored between them.
    GraphicsFlush();
    EXPECT_EQ(dev->stencil[3].colourWrite, 0x7u);
}

TEST_F(VectorDevice, ColourTransformsAndSoftEdgesMatchTheModel)
{
    CSprite s;
    ASSERT_TRUE(LoadFixture(s, "colours.nxs")) << Log();
    g_SwfAntialias = 1;
    g_SwfAntialiasLevel = 1.0f;
    s.DrawVector(0, 0, 0, 10, 10, 1, 1, 0, 0xC08040, 0.8f);
    GraphicsFlush();
    std::vector<QV16> v;
    for (const batchtest::Draw& d : dev->draws) {
        ASSERT_EQ(d.stride, 16u);
        auto part = d.Vertices<QV16>();
        v.insert(v.end(), part.begin(), part.end());
    }
    const auto lines = ExpectLines("colour");
    ASSERT_EQ(lines.size(), 4u);
    // Per object: 6 fill vertices, then 4 edges of 6 vertices (the outer
    // ones third, fifth and sixth).
    ASSERT_EQ(v.size(), lines.size() * 30);
    for (size_t k = 0; k < lines.size(); ++k) {
        const uint32_t colour = uint32_t(std::stoul(lines[k][2], nullptr, 16));
        const uint32_t outerAlpha = uint32_t(std::stoul(lines[k][3]));
        const QV16* o = &v[k * 30];
        for (int i = 0; i < 6; ++i) EXPECT_EQ(o[i].c, colour) << "object " << k << " vertex " << i;
        for (int e = 0; e < 4; ++e)
            for (int i = 0; i < 6; ++i) {
                const QV16& q = o[6 + e * 6 + i];
                const bool outer = i == 2 || i == 4 || i == 5;
                EXPECT_EQ(q.c, outer ? ((colour & 0xFFFFFFu) | outerAlpha << 24) : colour)
                    << "object " << k << " edge " << e << " vertex " << i;
            }
        // The first edge runs from (10, 10) to (18, 10); its outer corners lie
        // one pixel (the level) out along the corner directions.
        EXPECT_NEAR(o[6].x, 10.0f, 1e-4);
        EXPECT_NEAR(o[6].y, 10.0f, 1e-4);
        const float dx = o[6 + 5].x - o[6].x, dy = o[6 + 5].y - o[6].y;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 1.0f, 1e-3);
        EXPECT_LT(dx, 0.0f);
        EXPECT_LT(dy, 0.0f);
    }
    EXPECT_EQ(g_VectorDrawStats.edgeQuads, 16u);
}

TEST_F(VectorDevice, EdgeWidthFollowsTheLevelAndVanishesAtScaleZero)
{
    CSprite s;
    ASSERT_TRUE(LoadFixture(s, "colours.nxs")) << Log();
    g_SwfAntialias = 1;
    struct Case {
        float level, scale, width;   // width in pixels, 0 for no edge quads
    };
    const Case cases[] = {{0.5f, 1, 0.5f}, {1, 4, 1}, {1, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        dev->draws.clear();
        g_VectorDrawStats = VectorDrawStats{};
        g_SwfAntialiasLevel = c.level;
        s.DrawVector(0, 0, 0, 10, 10, c.scale, c.scale, 0, 0xFFFFFF, 1);
        GraphicsFlush();
        if (c.width == 0) {
            EXPECT_EQ(g_VectorDrawStats.edgeQuads, 0u) << c.level << " " << c.scale;
            continue;
        }
        ASSERT_EQ(g_VectorDrawStats.edgeQuads, 16u);
        std::vector<QV16> v = dev->draws.at(0).Vertices<QV16>();
        const float dx = v[11].x - v[6].x, dy = v[11].y - v[6].y;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), c.width, 1e-3) << c.level << " " << c.scale;
    }
}

TEST_F(VectorDevice, BitmapKindsDecodeLikePil)
{
    g_VectorSpriteHost.inflate = InflateForTest;
    CSprite s;
    ASSERT_TRUE(LoadFixture(s, "bitmaps.nxs")) << Log();
    const auto images = ExpectLines("image");
    ASSERT_EQ(images.size(), 10u);
    for (const auto& l : images) {
        const int kind = std::stoi(l[1]);
        const VectorItem& item = s.vectorData->items[size_t(kind)];
        ASSERT_EQ(item.imageKind, kind);
        ASSERT_NE(item.platformTexture, nullptr) << "kind " << kind;
        const int w = std::stoi(l[2]), h = std::stoi(l[3]);
        ASSERT_EQ(item.textureWidth, w);
        ASSERT_EQ(item.textureHeight, h);
        uint32_t* px = GR_D3D_ReadTexture(item.platformTexture, 0, 0, w, h);
        ASSERT_NE(px, nullptr);
        const pkgw::Bytes rgba = Fixture(l[4]);
        ASSERT_EQ(rgba.size(), size_t(w) * size_t(h) * 4);
        // JPEG decoders may differ by a step in rounding; everything else is exact.
        const int tolerance = kind <= 2 ? 3 : 0;
        for (int i = 0; i < w * h; ++i) {
            const uint8_t* p = &rgba[size_t(i) * 4];
            const uint32_t want = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(int((px[i] >> shift) & 0xFF) - int((want >> shift) & 0xFF));
                EXPECT_LE(d, shift == 24 ? 0 : tolerance) << "kind " << kind << " pixel " << i;
            }
        }
        MEM_FREE(px);
    }
    for (const auto& l : ExpectLines("decodes")) {
        const VectorItem& item = s.vectorData->items[size_t(std::stoi(l[1]))];
        EXPECT_EQ(item.texture >= 0, l[2] == "1") << "item " << l[1];
    }

    // Without the stream service the separate alpha cannot be read: no texture.
    g_VectorSpriteHost = VectorSpriteHost{};
    CSprite t;
    ASSERT_TRUE(LoadFixture(t, "bitmaps.nxs"));
    EXPECT_EQ(t.vectorData->items[2].texture, -1);
    EXPECT_GE(t.vectorData->items[1].texture, 0);
}

// The bounds the decoder asks the inflater for, and what it got.
std::vector<size_t> g_AlphaLimits;
std::vector<size_t> g_AlphaSizes;
bool CountingInflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
{
    g_AlphaLimits.push_back(limit);
    const bool ok = InflateForTest(data, size, limit, out);
    g_AlphaSizes.push_back(out.size());
    return ok;
}

TEST_F(VectorDevice, AnAlphaStreamPastThePixelsIsInflatedOnlyForThem)
{
    // alpha_bomb.nxs: the bitmap of bitmaps.nxs's kind 2 whose alpha stream
    // goes on for 64 MB.
    g_AlphaLimits.clear();
    g_AlphaSizes.clear();
    g_VectorSpriteHost.inflate = CountingInflate;
    CSprite s;
    ASSERT_TRUE(LoadFixture(s, "alpha_bomb.nxs")) << Log();
    const VectorItem& item = s.vectorData->items[0];
    ASSERT_NE(item.platformTexture, nullptr);
    ASSERT_EQ(g_AlphaLimits, std::vector<size_t>{15});
    EXPECT_EQ(g_AlphaSizes, std::vector<size_t>{15});
    uint32_t* px = GR_D3D_ReadTexture(item.platformTexture, 0, 0, 5, 3);
    ASSERT_NE(px, nullptr);
    const pkgw::Bytes rgba = Fixture("kind2.rgba");
    for (int i = 0; i < 15; ++i) EXPECT_EQ(px[i] >> 24, rgba[size_t(i) * 4 + 3]) << i;
    MEM_FREE(px);
}

TEST_F(VectorDevice, GradientFillsAreTexturedAndClamped)
{
    CSprite s;
    ASSERT_TRUE(LoadFixture(s, "gradients.nxs")) << Log();
    const VectorFill& linear = s.vectorData->items[0].subShapes[0].fills[0];
    ASSERT_GE(linear.texture, 0);
    ASSERT_NE(GR_Texture_Entry(linear.texture), nullptr);
    EXPECT_EQ(GR_Texture_Entry(linear.texture)->width, 256);
    uint32_t* px = GR_D3D_ReadTexture(GR_Texture_Get(linear.texture), 0, 0, 256, 1);
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < 256; i += 51) EXPECT_EQ(px[i], CSprite::GradientColour(linear, i)) << i;
    MEM_FREE(px);
    EXPECT_EQ(s.vectorData->items[0].subShapes[0].fills[2].texture, -1) << "kind 7";
    s.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    GraphicsFlush();
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(dev->draws[0].stride, 24u);
    struct QV24 {
        float x, y, z;
        uint32_t c;
        float u, v;
    };
    auto v = dev->draws[0].Vertices<QV24>();
    ASSERT_EQ(v.size(), 6u);
    // The gradient square -16384..16384 maps onto 0..1: point (200, 0) in
    // twentieths is u = 200 / 32768 + 0.5.
    EXPECT_NEAR(v[1].u, 200.0f / 32768.0f + 0.5f, 1e-6);
    EXPECT_NEAR(v[0].u, 0.5f, 1e-6);
}

TEST_F(VectorDevice, BitmapFillWithoutItsBitmapDrawsNothing)
{
    CSprite s;
    ASSERT_TRUE(LoadFixture(s, "missing_bitmap.nxs")) << Log();
    s.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    GraphicsFlush();
    // Only the fill naming id 7 (an earlier item) draws.
    size_t vertices = 0;
    for (const batchtest::Draw& d : dev->draws) vertices += d.bytes.size() / d.stride;
    EXPECT_EQ(vertices, 6u);
    EXPECT_EQ(g_VectorDrawStats.triangles, 2u);
}

TEST_F(VectorDevice, TiledDrawsCoverTheRegionAndStopOnEmptyTiles)
{
    CSprite s;
    ASSERT_TRUE(LoadFixture(s, "versioned6.nxs")) << Log();   // 30 x 25, four triangles a copy
    struct Case {
        float xscale, yscale;
        int width;
        uint64_t triangles;
    };
    const Case cases[] = {
        {1, 1, 30, 4 * 5 * 5},   // ceil(100 / 30) + 1 columns, ceil(100 / 25) + 1 rows
        {-2, 1, 30, 4 * 3 * 5},  // |scale| sizes the tile: 60 wide
        {0, 1, 30, 0},
        {1, 1, 0, 0},            // no width: nothing, rather than for ever
        {1e-30f, 1, 30, 0},      // tiles far below a pixel: nothing
    };
    for (const Case& c : cases) {
        g_VectorDrawStats = VectorDrawStats{};
        s.width = c.width;
        s.DrawVectorTiled(0, 7, 9, c.xscale, c.yscale, 0, 0, 100, 100, 0xFFFFFF, 1);
        EXPECT_EQ(g_VectorDrawStats.triangles, c.triangles) << c.xscale << " " << c.width;
        GraphicsFlush();
    }
}

TEST_F(VectorDevice, SpriteDrawsHandVectorSpritesOn)
{
    CSprite s;
    ASSERT_TRUE(LoadFixture(s, "versioned6.nxs", 2, 3)) << Log();
    g_ViewCullRect = {0, 0, 640, 480};
    g_bViewDirty = false;
    SpriteDraw(&s, 0, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_VectorDrawStats.triangles, 4u);
    SpriteDrawSimple(&s, 1, 100, 100);
    EXPECT_EQ(g_VectorDrawStats.triangles, 8u);
    s.DrawStretched(0, 0, 0, 60, 50, 0xFFFFFF, 1);
    EXPECT_EQ(g_VectorDrawStats.triangles, 12u);
    s.DrawTiled(0, 0, 0, 1, 1, 1, 1, 0, 0, 10, 10, 0xFFFFFF, 1);
    EXPECT_EQ(g_VectorDrawStats.triangles, 12u + 4u * 4u);
    GraphicsFlush();
    // The stretched copy: its box's top left corner at (0, 0), twice the size.
    g_ViewCullRect = {};
    EXPECT_EQ(s.GetTexture(0), -1);
    const SpriteRect r = s.GetFrameRect(0);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 25);
}
