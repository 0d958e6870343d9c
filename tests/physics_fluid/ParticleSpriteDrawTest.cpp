// Drawing physics particles on a recording device: six vertices per drawn
// particle with the frame's texture, uv and the particle's colour, the
// selection by type mask and category, the turned and scaled quads of the
// extended draw, an empty target drawn as one pixel without touching the
// shared entry, and the world's debug drawing of one outline per particle in
// its colour.
#include "SpriteDrawFixture.h"

#include <cmath>

namespace {

using gfxtest::V24;

TEST_F(ParticleSpriteDrawTest, SixVerticesPerParticleWithTheFramesUvAndColour)
{
    EnterEmpty();
    MakeSprite();
    Num("physics_particle_create", {0, 32, 64, 0, 0, 0x0000FF, 0.5, 1});          // drawn: flags 0
    Num("physics_particle_create", {int(kParticleWall), 96, 32, 0, 0, 0x00FF00, 1.0, 2});
    Num("physics_particle_create", {int(kParticleViscous), 160, 0, 0, 0, 0xFF0000, 1.0, 1});
    struct Case {
        int typemask, category;
        std::vector<int> drawn;
    };
    const Case cases[] = {
        {0, 0, {0}},                                    // only the flag-0 particles
        {int(kParticleWall), 0, {0, 1}},
        {int(kParticleWall | kParticleViscous), 1, {0, 2}},
        {int(kParticleViscous), 2, {}},
        {-1, 0, {0, 1, 2}},
    };
    const float px[3] = {32, 96, 160}, py[3] = {64, 32, 0};
    const uint32_t colour[3] = {0x7FFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typemask);
        Call("physics_particle_draw", {c.typemask, c.category, 0, 0});
        const std::vector<V24> v = Vertices();
        ASSERT_EQ(v.size(), 6 * c.drawn.size());
        for (size_t k = 0; k < c.drawn.size(); ++k) {
            const int i = c.drawn[k];
            const float l = px[i] - 3, t = py[i] - 2, r = l + 8, b = t + 6;
            const float u1 = 8.0f / 64, v1 = 6.0f / 32;
            const V24 expect[6] = {{l, t, 0, colour[i], 0, 0},   {r, t, 0, colour[i], u1, 0},
                                   {r, b, 0, colour[i], u1, v1}, {r, b, 0, colour[i], u1, v1},
                                   {l, b, 0, colour[i], 0, v1},  {l, t, 0, colour[i], 0, 0}};
            for (int n = 0; n < 6; ++n) {
                const V24& got = v[6 * k + size_t(n)];
                EXPECT_EQ(std::memcmp(&got, &expect[n], sizeof(V24)), 0)
                    << k << "/" << n << ": " << got.x << "," << got.y << " " << std::hex << got.colour;
            }
        }
    }
    // Frame 1 (subimg 3 wraps to it): the trimmed piece at its offset.
    Call("physics_particle_draw", {0, 0, 0, 3});
    std::vector<V24> v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 32 + 1 - 3.0f);
    EXPECT_EQ(v[0].y, 64 + 1 - 2.0f);
    EXPECT_EQ(v[2].x, 32 + 1 - 3.0f + 5);
    EXPECT_EQ(v[0].u, 16.0f / 64);
    EXPECT_EQ(v[2].v, 12.0f / 32);
    // A missing sprite draws nothing.
    Call("physics_particle_draw", {0, 0, 5, 0});
    EXPECT_TRUE(Vertices().empty());
    // An empty target draws a one-pixel quad and leaves the entry as it was.
    m_frames[0].cropWidth = 0;
    Call("physics_particle_draw", {0, 0, 0, 0});
    v = Vertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].x - v[0].x, 1.0f);
    EXPECT_EQ(m_frames[0].cropWidth, 0);
}

TEST_F(ParticleSpriteDrawTest, ExtendedDrawScalesTurnsAndColoursEveryVertex)
{
    EnterEmpty();
    MakeSprite();
    Num("physics_particle_create", {0, 32, 64, 0, 0, 0x0000FF, 1.0, 0});
    struct Case {
        double angle;
        bool turned;
    };
    for (const Case c : {Case{0.0001, false}, Case{90.0, true}, Case{-30.0, true}}) {
        SCOPED_TRACE(c.angle);
        Call("physics_particle_draw_ext", {0, 0, 0, 0, 2.0, 0.5, c.angle, 0x336699, 0.5});
        const std::vector<V24> v = Vertices();
        ASSERT_EQ(v.size(), 6u);
        const float dx[4] = {-6, 10, 10, -6}, dy[4] = {-1, -1, 2, 2};
        const int corner[6] = {0, 1, 2, 2, 3, 0};
        const float th = float(c.angle * 3.1415927410125732 / 180.0);
        for (int n = 0; n < 6; ++n) {
            const int k = corner[n];
            float x = 32 + dx[k], y = 64 + dy[k];
            if (c.turned) {
                x = 32 + dx[k] * std::cos(th) + dy[k] * std::sin(th);
                y = 64 - dx[k] * std::sin(th) + dy[k] * std::cos(th);
            }
            EXPECT_FLOAT_EQ(v[size_t(n)].x, x) << n;
            EXPECT_FLOAT_EQ(v[size_t(n)].y, y) << n;
            EXPECT_EQ(v[size_t(n)].colour, 0x7F996633u) << n;   // alpha 127, then r g b
        }
    }
}

TEST_F(ParticleSpriteDrawTest, DebugDrawingOutlinesEveryParticleInItsColour)
{
    EnterEmpty();
    Num("physics_particle_create", {0, 32, 32, 0, 0, 0x0000FF, 1.0, 0});
    Num("physics_particle_create", {0, 160, 32, 0, 0, 0x00FF00, 0.0, 0});
    Call("physics_world_draw_debug", {1});
    GraphicsFlush();
    // The outlines' points lie on circles of radius 16 px about the
    // particles (the ellipse outline keeps within its box's pixels), each
    // in its particle's colour.
    struct V16 {
        float x, y, z;
        uint32_t colour;
    };
    const float cx[2] = {32, 160};
    const uint32_t colours[2] = {0xFFFF0000u, 0xFF00FF00u};
    int points[2] = {0, 0};
    double sx[2] = {0, 0}, sy[2] = {0, 0};
    std::vector<V16> all;
    for (const batchtest::Draw& d : dev->draws) {
        ASSERT_EQ(d.stride, 16u);
        for (const V16& p : d.Vertices<V16>()) all.push_back(p);
    }
    for (const V16& p : all) {
        const int which = p.x < 96 ? 0 : 1;
        EXPECT_EQ(p.colour, colours[which]);
        EXPECT_NEAR(std::hypot(p.x - cx[which], p.y - 32), 16.0, 1.5);
        ++points[which];
        sx[which] += p.x;
        sy[which] += p.y;
    }
    EXPECT_GE(points[0], 8);
    EXPECT_EQ(points[0], points[1]);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(sx[k] / points[k], cx[k], 2.0) << k;
        EXPECT_NEAR(sy[k] / points[k], 32.0, 2.0) << k;
    }
}

}  // namespace
