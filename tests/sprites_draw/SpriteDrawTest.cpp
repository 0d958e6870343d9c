// Sprite drawing on the recording device: the quad a transformed draw makes,
// culling by the bounding radius, frame choice and the draw error line.
#include "core/Console.h"
#include "graphics/GR_Frame.h"
#include "graphics_batch/BatchFixture.h"
#include "sprites/Sprite.h"
#include "ConsoleText.h"

#include <cmath>
#include <fstream>
#include <string>

using namespace batchtest;

namespace {

// Draws a hand-built three-frame sprite in many ways and checks the vertices that reach the
// recording device. SetUp points the sprite at page entries owned by the fixture and sets the view
// and projection globals which culling depends on. A test then draws, calls Flushed to push the
// batch out, and looks at the vertex count, positions or page columns. Flushed also empties the
// record, so each check sees only what was drawn since the one before.
struct SpriteDraws : BatchFixture {
    int page = -1;
    TPageEntry frames[3] = {};
    CSprite sprite;
    TErrStreamConsole log;

    void SetUp() override
    {
        BatchFixture::SetUp();
        g_DebugConsole = &log;
        page = GR_Texture_Create(256, 256, false);
        // sprTapMe: 74 x 72 at (2, 5) of an 80 x 80 frame, from (100, 20) of
        // the page; the other frames are plain 80 x 80 pieces.
        frames[0] = {100, 20, 74, 72, 2, 5, 74, 72, 80, 80, int16_t(page)};
        // The three pieces start at different page columns, 100, 0 and 80, so the u of the first
        // vertex tells which frame was drawn.
        frames[1] = {0, 100, 80, 80, 0, 0, 80, 80, 80, 80, int16_t(page)};
        frames[2] = {80, 100, 80, 80, 0, 0, 80, 80, 80, 80, int16_t(page)};
        sprite.width = sprite.height = 80;
        sprite.originX = sprite.originY = 40;
        sprite.frameCount = 3;
        sprite.hasFrames = true;
        sprite.entries = {&frames[0], &frames[1], &frames[2]};
        sprite.boundingRadius = CSprite::ComputeRadius(80, 80, 40, 40);
        sprite.name = "sprTapMe";
        g_ViewCullRect = {0, 0, 640, 480};
        g_bViewDirty = false;
        g_b3DMode = false;
        g_bProjectionIsOrtho = false;
    }
    void TearDown() override
    {
        sprite.entries.clear();   // the entries are this fixture's
        sprite.hasFrames = false;
        // One test aims this at a local surface object, so the pointer must not outlive that test.
        g_CurrentTargetTextures[0] = nullptr;
        g_b3DMode = false;
        g_bProjectionIsOrtho = false;
        g_ViewCullRect = {};
        BatchFixture::TearDown();
    }
    // Draws wait in the batch until GraphicsFlush, so reading the device without it would miss
    // them. One sprite quad comes back as 6 vertices, two triangles, and a culled draw as none.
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
    // The page's u of a vertex, as a pixel column.
    float U(const QuadVertex& v) const { return v.u * 256.0f; }
};

TEST_F(SpriteDraws, TransformedDrawMatchesTheFloatModel)
{
    std::ifstream in(RUNNER_TEST_DATA "/sprites_draw/tapme_quad.txt");
    ASSERT_TRUE(in) << "tests/data/sprites_draw/tapme_quad.txt";
    // Angles are in degrees at this level, while the emitter called further down takes radians.
    SpriteDraw(&sprite, 0, 448, 448, 1.5f, 1.5f, -22.5f, 0xFFFFFF, 1.0f);
    auto v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        double x, y, u, w;
        // The fourth column is the page's v; it is read into w because v already names the vertex
        // list.
        ASSERT_TRUE(in >> x >> y >> u >> w);
        // Positions go through a rotation and get a small tolerance. The texture coordinates are
        // not rotated and must match exactly once narrowed to float.
        EXPECT_NEAR(v[i].x, x, 1e-4) << "vertex " << i;
        EXPECT_NEAR(v[i].y, y, 1e-4) << "vertex " << i;
        EXPECT_EQ(v[i].u, float(u)) << "vertex " << i;
        EXPECT_EQ(v[i].v, float(w)) << "vertex " << i;
    }
    // The sprite layer hands the emitter exactly these arguments.
    const float rad = float(-22.5 * 3.1415927410125732 / 180.0);
    // The angle is converted in double with the float value of pi and narrowed at the end. The
    // comparison below is exact, so another pi or an earlier rounding could fail it.
    ASSERT_TRUE(GR_TPE_DrawExt(&frames[0], 40.0f, 40.0f, 448, 448, 1.5f, 1.5f, rad, 0xFFFFFF, 1.0));
    auto direct = Flushed();
    ASSERT_EQ(direct.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, direct[i].x) << i;
        EXPECT_EQ(v[i].y, direct[i].y) << i;
    }
}

TEST_F(SpriteDraws, CullingByTheBoundingRadius)
{
    // A round radius replaces the computed one, so the limits can be read off: x from -100 to 740
    // and y from -100 to 580 at scale 1.
    sprite.boundingRadius = 100;
    struct Case {
        const char* what;
        float x, y, xscale, yscale;
        bool threeD, ortho;
        bool drawn;
    };
    // Touching the view still draws, and one unit further out does not. SpriteDraw uses the larger
    // absolute scale for both axes: with 0.5 and -3 the radius grows to 300, so x -299 draws and
    // -301 is culled.
    const Case cases[] = {
        {"radius 100 at x -90", -90, 100, 1, 1, false, false, true},
        {"touching at x -100", -100, 100, 1, 1, false, false, true},
        {"radius 100 at x -101", -101, 100, 1, 1, false, false, false},
        {"right of the view", 741, 100, 1, 1, false, false, false},
        {"above the view", 100, -101, 1, 1, false, false, false},
        {"below the view", 100, 581, 1, 1, false, false, false},
        {"scales 0.5 and -3 cull with x 3", -299, 100, 0.5f, -3, false, false, true},
        {"scales 0.5 and -3 at -301", -301, 100, 0.5f, -3, false, false, false},
        {"3D mode never culls", -5000, 100, 1, 1, true, false, true},
        {"orthographic flag never culls", -5000, 100, 1, 1, false, true, true},
    };
    for (const Case& c : cases) {
        // Both flags are set for every case, so a 3D or orthographic case cannot leak into the
        // next one.
        g_b3DMode = c.threeD;
        g_bProjectionIsOrtho = c.ortho;
        SpriteDraw(&sprite, 1, c.x, c.y, c.xscale, c.yscale, 0, 0xFFFFFF, 1.0f);
        EXPECT_EQ(Flushed().size(), c.drawn ? 6u : 0u) << c.what;
    }
}

TEST_F(SpriteDraws, SurfaceTargetStopsCullingOnlyForSimpleAndGeneralDraws)
{
    sprite.boundingRadius = 100;
    GR_TargetTexture surface;
    g_CurrentTargetTextures[0] = &surface;
    // At x -500 a radius of 100 reaches only to -400, well outside the view, so a quad can appear
    // only where culling is skipped.
    SpriteDraw(&sprite, 1, -500, 100, 1, 1, 0, 0xFFFFFF, 1.0f);
    EXPECT_TRUE(Flushed().empty()) << "SpriteDraw culls while a surface is the target";
    SpriteDrawSimple(&sprite, 1, -500, 100);
    EXPECT_EQ(Flushed().size(), 6u);
    sprite.DrawGeneral(1, 0, 0, 80, 80, -500, 100, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
    EXPECT_EQ(Flushed().size(), 6u);
    // With no surface as the target, the same two draws are culled again, which shows that the
    // target made the difference.
    g_CurrentTargetTextures[0] = nullptr;
    SpriteDrawSimple(&sprite, 1, -500, 100);
    sprite.DrawGeneral(1, 0, 0, 80, 80, -500, 100, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
    EXPECT_TRUE(Flushed().empty());
}

TEST_F(SpriteDraws, GeneralDrawCullsEachAxisWithItsOwnScale)
{
    sprite.boundingRadius = 100;
    struct Case { float x, y, xscale, yscale; bool drawn; };
    // Unlike SpriteDraw, each axis is tested alone: radius 100 becomes 50 in x and 300 in y for
    // scales 0.5 and 3. The sign of a scale is dropped.
    const Case cases[] = {
        {-50, 100, 0.5f, 3, true},    // x: 50 >= 50
        {-51, 100, 0.5f, 3, false},   // x: 50 < 51, though y's radius is 300
        {100, -300, 0.5f, -3, true},  // y: 300 >= 300
        {100, -301, 0.5f, -3, false},
        {-150, 100, 3, 0.5f, true},   // x uses x's scale only
    };
    for (const Case& c : cases) {
        sprite.DrawGeneral(1, 0, 0, 80, 80, c.x, c.y, c.xscale, c.yscale, 0, ~0u, ~0u, ~0u, ~0u, 1);
        EXPECT_EQ(Flushed().size(), c.drawn ? 6u : 0u) << c.x << ", " << c.y;
    }
}

TEST_F(SpriteDraws, FrameIndexWrapsForEveryDraw)
{
    // Frame 5 of 3 is frame 2 (page column 80); -1 is the last frame too.
    using DrawFn = void (*)(CSprite& s, int frame);
    // The lambdas capture nothing, so they convert to the plain function pointer type and one loop
    // can run draws with different signatures.
    const std::pair<const char*, DrawFn> draws[] = {
        {"SpriteDraw", [](CSprite& s, int f) { SpriteDraw(&s, f, 100, 100, 1, 1, 0, 0xFFFFFF, 1); }},
        {"SpriteDrawSimple", [](CSprite& s, int f) { SpriteDrawSimple(&s, f, 100, 100); }},
        {"DrawStretched", [](CSprite& s, int f) { s.DrawStretched(f, 100, 100, 40, 40, 0xFFFFFF, 1); }},
        {"DrawPos", [](CSprite& s, int f) { s.DrawPos(f, 0, 0, 10, 0, 10, 10, 0, 10, 0xFFFFFF, 1); }},
        {"DrawPart", [](CSprite& s, int f) { s.DrawPart(f, 0, 0, 80, 80, 100, 100, 1, 1, 0xFFFFFF, 1); }},
        {"DrawGeneral",
         [](CSprite& s, int f) { s.DrawGeneral(f, 0, 0, 80, 80, 100, 100, 1, 1, 0, ~0u, ~0u, ~0u, ~0u, 1); }},
        {"DrawTiled", [](CSprite& s, int f) { s.DrawTiled(f, 100, 100, 1, 1, 1, 0, 0, 0, 640, 480, 0xFFFFFF, 1); }},
    };
    for (const auto& [name, draw] : draws) {
        // With three frames, 5 and -1 both wrap to 2, so all three values must give the piece at
        // column 80.
        for (int frame : {5, -1, 2}) {
            draw(sprite, frame);
            auto v = Flushed();
            ASSERT_FALSE(v.empty()) << name << " frame " << frame;
            ASSERT_EQ(v.size() % 6, 0u) << name << " frame " << frame;
            // Tiling repeats the quad across the area, so only its vertex count may exceed 6. The
            // std::string makes this a comparison of text, not of pointers.
            if (std::string(name) != "DrawTiled") EXPECT_EQ(v.size(), 6u) << name;
            // Frame 1 begins at column 0, so any of its left-hand vertices would fail here.
            for (const QuadVertex& q : v) EXPECT_GE(U(q), 80.0f) << name << " frame " << frame;
            EXPECT_EQ(U(v[0]), 80.0f) << name << " frame " << frame;
        }
        draw(sprite, -3);   // -3 of 3 is frame 0
        auto v = Flushed();
        ASSERT_FALSE(v.empty()) << name;
        EXPECT_EQ(U(v[0]), 100.0f) << name;
    }
}

TEST_F(SpriteDraws, SimpleDrawPutsTheUntrimmedCornerAtThePositionLessTheOrigin)
{
    // The expected corner is 100 - 16 + 2 = 86 across and 100 - 16 + 5 = 89 down.
    sprite.originX = sprite.originY = 16;
    SpriteDrawSimple(&sprite, 0, 100, 100);
    auto v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 100.0f - 16 + 2);   // the trimmed piece starts 2, 5 into the frame
    EXPECT_EQ(v[0].y, 100.0f - 16 + 5);
}

TEST_F(SpriteDraws, MissingEntryWritesTheDrawErrorAndNothingElse)
{
    sprite.entries[1] = nullptr;
    SpriteDraw(&sprite, 1, 100, 100, 1, 1, 0, 0xFFFFFF, 1);
    // Frame 4 wraps to 1, the entry just removed, so both draws reach the missing entry and each
    // writes one line.
    SpriteDrawSimple(&sprite, 4, 100, 100);
    EXPECT_TRUE(Flushed().empty());
    EXPECT_EQ(TestSupport_ConsoleText(log),
              "Error attempting to draw sprite sprTapMe\nError attempting to draw sprite sprTapMe\n");
}

TEST_F(SpriteDraws, NothingDrawsWithoutFramesOrWithoutSize)
{
    // A zero width or a negative height ends the draw before any quad is made.
    sprite.DrawStretched(0, 10, 10, 0, 40, 0xFFFFFF, 1);
    sprite.DrawStretched(0, 10, 10, 40, -1, 0xFFFFFF, 1);
    EXPECT_TRUE(Flushed().empty());
    CSprite empty;
    SpriteDraw(&empty, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    SpriteDrawSimple(&empty, 0, 10, 10);
    empty.DrawTiled(0, 0, 0, 1, 1, 1, 1, 0, 0, 10, 10, 0xFFFFFF, 1);
    SpriteDraw(nullptr, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Flushed().empty());
    // A null sprite, a sprite without frames and an empty size are all silent, unlike a missing
    // entry in a sprite that has frames.
    EXPECT_EQ(TestSupport_ConsoleText(log), "");
}

TEST_F(SpriteDraws, StretchedDrawScalesToTheAskedSizeFromTheTopLeft)
{
    // The 80 x 80 frame is scaled by 2 and 0.5, so the far corner is at 10 + 160 and 20 + 40. The
    // sprite's origin of 40 plays no part.
    sprite.DrawStretched(1, 10, 20, 160, 40, 0xFFFFFF, 1);
    auto v = Flushed();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 10.0f);
    EXPECT_EQ(v[0].y, 20.0f);
    EXPECT_EQ(v[2].x, 170.0f);
    EXPECT_EQ(v[2].y, 60.0f);
}

} // namespace
