// Drawing particle systems: the vertices handed to the batch on a recording
// device (six per shape particle, colour with red and blue swapped and the
// alpha byte, centre truncated, corners rotated by the angle), the drawing
// order, blend switches, the interpolation setting kept, the depth query of
// the room drawing; and on the OpenGL device without a display, the pixels a
// square particle of size 1 covers.
#include "ParticleFixture.h"
#include "graphics_batch/BatchFixture.h"
#include "platform_gfx/GfxTestUtil.h"
#include "graphics/GR_BuiltinImages.h"
#include "platform/gfx/gl/GLDevice.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using gfxtest::V24;

// Keeps, with every draw, the blend's destination factor in force.
class BlendRecordingDevice : public batchtest::CapturingDevice {
public:
    using batchtest::CapturingDevice::CapturingDevice;
    std::vector<uint32_t> destBlend;

protected:
    GfxResult DoDraw(const GfxDrawCall& call) override
    {
        destBlend.push_back(GetRenderState(GfxRS::DestBlend));
        return batchtest::CapturingDevice::DoDraw(call);
    }
};

class ParticleDrawTest : public ParticleTest {
protected:
    std::unique_ptr<BlendRecordingDevice> dev;

    void SetUp() override
    {
        ParticleTest::SetUp();
        GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        dev = std::make_unique<BlendRecordingDevice>(batchtest::Caps(), pp, GfxRules{});
        ASSERT_EQ(dev->Initialise(), GfxResult::Ok);
        ASSERT_EQ(dev->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = dev.get();
        g_DrawingDepth = 0;
        g_RenderStateCache.Reset();
        GraphicsFlush();
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
        size_t size = 0;
        const uint8_t* table = GR_BuiltinImageTable(size);
        ASSERT_TRUE(GR_Texture_RegisterBuiltins(table, size));
        Particle_InitShapeTextures();
        for (CTexture* t : g_ParticleShapeTextures) ASSERT_NE(t, nullptr);
        m_system = ParticleSystem_Create();
        dev->draws.clear();
        dev->destBlend.clear();
    }
    void TearDown() override
    {
        GraphicsFlush();
        Particle_FreeShapeTextures();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
        if (dev) dev->EndScene();
        dev.reset();
        ParticleTest::TearDown();
    }

    // A particle of a new type set up by the caller, placed by hand.
    CParticle& Add(int type, float x, float y, uint32_t colour, float alpha, float size = 1, float angle = 0)
    {
        ParticleSystem_CreateParticles(m_system, x, y, type, 1);
        CParticle& p = ParticleSystem_Get(m_system)->particles.back();
        p.colour = colour;
        p.alpha = alpha;
        p.size = size;
        p.angle = angle;
        p.random = 0;
        return p;
    }
    std::vector<V24> AllVertices()
    {
        GraphicsFlush();
        std::vector<V24> all;
        for (const batchtest::Draw& d : dev->draws) {
            std::vector<V24> v = d.Vertices<V24>();
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    }

    int m_system = -1;
};

TEST_F(ParticleDrawTest, SixVerticesPerShapeParticle)
{
    const int t = ParticleType_Create();
    ParticleType_Shape(t, 2);
    ParticleType_Scale(t, 2, 0.5f);
    Add(t, 10.7f, 20.2f, 0x0000FF, 0.5f, 0.25f);
    ParticleSystem_Position(m_system, 1, 2);
    g_DrawingDepth = 7;
    ParticleSystem_Draw(m_system);
    const std::vector<V24> v = AllVertices();
    ASSERT_EQ(v.size(), 6u);
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_EQ(dev->draws[0].kind, GfxPrimitive::TriangleList);
    EXPECT_EQ(dev->draws[0].texture, g_ParticleShapeTextures[2]->texture);
    // Centre (11, 22) after truncation; half sizes 2 * 0.25 * 32 = 16 and 4.
    const float kCorners[6][4] = {{-16, -4, 0, 0}, {16, -4, 1, 0}, {16, 4, 1, 1},
                                  {16, 4, 1, 1},   {-16, 4, 0, 1}, {-16, -4, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, 11 + kCorners[i][0]) << i;
        EXPECT_EQ(v[i].y, 22 + kCorners[i][1]) << i;
        EXPECT_EQ(v[i].z, 7.0f) << i;
        EXPECT_EQ(v[i].u, kCorners[i][2]) << i;
        EXPECT_EQ(v[i].v, kCorners[i][3]) << i;
        EXPECT_EQ(v[i].colour, 0x7FFF0000u) << i;   // red moved up, alpha 0.5 * 255 truncated
    }
}

TEST_F(ParticleDrawTest, AlphaByteAndRotation)
{
    const int t = ParticleType_Create();
    ParticleType_Shape(t, 1);
    struct Case { float alpha; uint32_t byte; };
    const Case kCases[] = {{1.5f, 255}, {-0.5f, 0}, {1.0f, 255}, {0.999f, 254}, {0.0f, 0}};
    for (const Case& c : kCases) Add(t, 0, 0, 0x332211, c.alpha);
    Add(t, 100, 100, 0, 1, 1, 90);   // a quarter turn counter-clockwise
    Add(t, 100, 100, 0, 1, 1, 0.005f);   // below 0.01 degrees: not rotated
    ParticleSystem_Draw(m_system);
    const std::vector<V24> v = AllVertices();
    ASSERT_EQ(v.size(), 6u * 7);
    for (size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(v[i * 6].colour, kCases[i].byte << 24 | 0x112233u) << kCases[i].alpha;
    // The corner (-32, -32) turned by 90 degrees: (x, y) -> (x cos + y sin, -x sin + y cos).
    const V24& r = v[5 * 6];
    EXPECT_NEAR(r.x, 100 - 32, 1e-3);
    EXPECT_NEAR(r.y, 100 + 32, 1e-3);
    const V24& s = v[6 * 6];
    EXPECT_EQ(s.x, 100 - 32.0f);
    EXPECT_EQ(s.y, 100 - 32.0f);
}

TEST_F(ParticleDrawTest, DrawOrderFollowsTheSystemSetting)
{
    const int t = ParticleType_Create();
    ParticleType_Shape(t, 2);
    for (int i = 0; i < 3; ++i) Add(t, float(10 * i), 0, 0, 1);
    ParticleSystem_Draw(m_system);
    std::vector<V24> v = AllVertices();
    ASSERT_EQ(v.size(), 18u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[size_t(i) * 6].x, 10 * i - 32.0f);   // oldest first, newest on top
    dev->draws.clear();
    ParticleSystem_DrawOrder(m_system, false);
    ParticleSystem_Draw(m_system);
    v = AllVertices();
    ASSERT_EQ(v.size(), 18u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v[size_t(i) * 6].x, 10 * (2 - i) - 32.0f);
}

TEST_F(ParticleDrawTest, BlendSwitchesBetweenAdditiveAndNormalTypes)
{
    const int normal = ParticleType_Create(), additive = ParticleType_Create();
    ParticleType_Shape(normal, 2);
    ParticleType_Shape(additive, 2);
    ParticleType_Blend(additive, true);
    const int kOrder[] = {normal, additive, additive, normal, additive};
    for (int t : kOrder) Add(t, 0, 0, 0, 1);
    ParticleSystem_Draw(m_system);
    GraphicsFlush();
    // One draw per run of equal blending; normal blending again at the end.
    const std::vector<uint32_t> expect = {GfxBlend_InvSrcAlpha, GfxBlend_One, GfxBlend_InvSrcAlpha, GfxBlend_One};
    EXPECT_EQ(dev->destBlend, expect);
    const size_t kVertices[] = {6, 12, 6, 6};
    ASSERT_EQ(dev->draws.size(), std::size(kVertices));
    for (size_t i = 0; i < std::size(kVertices); ++i)
        EXPECT_EQ(dev->draws[i].bytes.size(), kVertices[i] * 24) << i;
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_DestBlend), uint32_t(GfxBlend_InvSrcAlpha));
}

TEST_F(ParticleDrawTest, InterpolationSettingIsKept)
{
    const int t = ParticleType_Create();
    ParticleType_Shape(t, 2);
    Add(t, 0, 0, 0, 1);
    for (bool on : {true, false, true}) {
        GR_Texture_SetInterpolation(on);
        ParticleSystem_Draw(m_system);
        EXPECT_EQ(GR_Texture_GetInterpolation(), on);
    }
}

// What ends the drawing of a system, and what only skips a particle.
TEST_F(ParticleDrawTest, SkippedParticlesAndEndsOfDrawing)
{
    const int t = ParticleType_Create(), gone = ParticleType_Create(), bad = ParticleType_Create();
    const int line = ParticleType_Create();
    ParticleType_Shape(t, 2);
    ParticleType_Shape(bad, 14);
    ParticleType_Shape(line, 3);
    Add(t, 0, 0, 0, 1);
    Add(gone, 0, 0, 0, 1);
    ParticleType_Destroy(gone);   // a destroyed type: skipped
    CTexture* kept = g_ParticleShapeTextures[3];
    g_ParticleShapeTextures[3] = nullptr;   // a missing shape texture: skipped
    Add(line, 0, 0, 0, 1);
    Add(t, 0, 0, 0, 1);
    ParticleSystem_Draw(m_system);
    EXPECT_EQ(AllVertices().size(), 12u);
    g_ParticleShapeTextures[3] = kept;
    // A shape outside 0..13 ends the system's drawing.
    dev->draws.clear();
    Add(bad, 0, 0, 0, 1);
    Add(t, 0, 0, 0, 1);
    ParticleSystem_Draw(m_system);
    EXPECT_EQ(AllVertices().size(), 18u);
    // So does a particle without life.
    dev->draws.clear();
    ParticleSystem_DrawOrder(m_system, false);
    ParticleSystem_Get(m_system)->particles.back().life = 0;
    ParticleSystem_Draw(m_system);
    EXPECT_EQ(AllVertices().size(), 0u);
}

TEST_F(ParticleDrawTest, DrawAtDepthTakesSystemsWithinAHundredth)
{
    const int t = ParticleType_Create();
    ParticleType_Shape(t, 2);
    Add(t, 0, 0, 0, 1);
    ParticleSystem_Depth(m_system, 50);
    struct Case { float depth; size_t vertices; };
    const Case kCases[] = {{50.005f, 6}, {49.995f, 6}, {50.02f, 0}, {49.98f, 0}, {50, 6}};
    for (const Case& c : kCases) {
        dev->draws.clear();
        ParticleSystem_DrawAtDepth(c.depth);
        EXPECT_EQ(AllVertices().size(), c.vertices) << c.depth;
    }
    ParticleSystem_AutomaticDraw(m_system, false);
    dev->draws.clear();
    ParticleSystem_DrawAtDepth(50);
    EXPECT_EQ(AllVertices().size(), 0u);
}

// The room drawing's three depth questions against a walk over every system
// (what they answer by definition), through a long random run of systems
// made, destroyed, moved in depth and switched in and out of automatic
// drawing: depths equal, within a hundredth, huge, infinite, not a number
// and at or below the -1e9 that means none. Each system draws one square,
// placed by its id, so the order drawn shows which systems and in what order.
TEST_F(ParticleDrawTest, DepthQueriesAnswerAsAWalkOverEverySystem)
{
    const int t = ParticleType_Create();
    ParticleType_Shape(t, 2);
    ParticleSystem_Destroy(m_system);
    const float kDepths[] = {0, 50, 50.005f, 49.995f, 50.02f, 50.01f, -3, 1e8f, 1e8f + 8, -1e9f, -2e9f, 1e30f,
                             INFINITY, -INFINITY, NAN, 7.25f, 7.25f, 100000, -100000};
    auto walkMax = [] {
        double best = -1e9;
        for (const CParticleSystem* s : g_ParticleSystems)
            if (s && s->automaticDraw && s->depth > best) best = s->depth;
        return float(best);
    };
    auto walkNext = [](float d) {
        double best = -1e9;
        for (const CParticleSystem* s : g_ParticleSystems)
            if (s && s->automaticDraw && s->depth < d && s->depth > best) best = s->depth;
        return float(best);
    };
    auto walkAt = [](float d) {
        std::vector<int> ids;
        for (size_t i = 0; i < g_ParticleSystems.size(); ++i) {
            const CParticleSystem* s = g_ParticleSystems[i];
            if (s && s->automaticDraw && std::fabs(s->depth - d) < 0.01f) ids.push_back(int(i));
        }
        return ids;
    };
    auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    uint32_t r = 12345;
    auto next = [&r](uint32_t n) {
        r = r * 1664525u + 1013904223u;
        return (r >> 8) % n;
    };
    for (int round = 0; round < 60; ++round) {
        const int op = int(next(5));
        if (op <= 1 || g_ParticleSystems.empty()) {
            const int id = ParticleSystem_Create();
            ParticleSystem_Position(id, float(1000 * id), 0);
            ParticleSystem_CreateParticles(id, 0, 0, t, 1);
            ParticleSystem_Depth(id, kDepths[next(std::size(kDepths))]);
        } else if (op == 2) {
            ParticleSystem_Destroy(int(next(uint32_t(g_ParticleSystems.size()))));
        } else if (op == 3) {
            ParticleSystem_Depth(int(next(uint32_t(g_ParticleSystems.size()))), kDepths[next(std::size(kDepths))]);
        } else {
            const int id = int(next(uint32_t(g_ParticleSystems.size())));
            if (ParticleSystem_Exists(id)) ParticleSystem_AutomaticDraw(id, !ParticleSystem_Get(id)->automaticDraw);
        }
        ASSERT_TRUE(same(ParticleSystem_GetMaxDepth(), walkMax())) << round;
        std::vector<float> probes(std::begin(kDepths), std::end(kDepths));
        for (float d : kDepths) {
            probes.push_back(d + 0.005f);
            probes.push_back(d - 0.0099f);
            probes.push_back(std::nextafter(d, INFINITY));
        }
        for (float d : probes) {
            ASSERT_TRUE(same(ParticleSystem_GetNextDepth(d), walkNext(d))) << round << " " << d;
            dev->draws.clear();
            ParticleSystem_DrawAtDepth(d);
            std::vector<int> drawn;
            const std::vector<V24> v = AllVertices();
            for (size_t i = 0; i < v.size(); i += 6) drawn.push_back(int(std::lround((v[i].x + 32) / 1000)));
            ASSERT_EQ(drawn, walkAt(d)) << round << " " << d;
        }
    }
}

// On the OpenGL device without a display, blending off and interpolation
// off: a square particle of size 1 at (40, 30) fills the 64 x 64 pixels from
// (8, -2) with the particle's colour and the square image's alpha.
TEST(ParticlePixels, SquareOfSizeOneCoversItsImage)
{
    TestSupport_ResetRunState();
    Particle_ResetRunState();
    constexpr uint32_t W = 96, H = 80;
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
    gfxtest::Set2DStates(*device);
    gfxtest::Set2DView(*device, float(W), float(H));
    ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
    ASSERT_EQ(device->Clear(GfxClear_Target, 0x00000000, 1.0f, 0), GfxResult::Ok);
    g_pD3DDevice = device.get();
    g_DrawingDepth = 0;
    g_VertexBufferMethod = 0;
    GR_Draw_Init();
    g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 0);
    GR_Texture_SetInterpolation(false);
    size_t size = 0;
    const uint8_t* table = GR_BuiltinImageTable(size);
    ASSERT_TRUE(GR_Texture_RegisterBuiltins(table, size));
    Particle_InitShapeTextures();

    const int s = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_Shape(t, 2);
    ParticleSystem_CreateParticlesColour(s, 40.9f, 30.5f, t, 0x4080C0, 1);
    ParticleSystem_Draw(s);
    GraphicsFlush();
    const std::vector<uint32_t> px = gfxtest::ReadBackBuffer(*device);

    // The square image: entry 2 of the table, "RAW " with a 16-byte head.
    uint32_t offset;
    std::memcpy(&offset, table + 8 + 8 * 2, 4);
    const uint8_t* image = table + offset + 16;
    size_t wrong = 0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const int u = int(x) - 8, v = int(y) + 2;
            uint32_t expect = 0;
            if (u >= 0 && u < 64 && v >= 0 && v < 64) {
                const uint32_t a = image[(size_t(v) * 64 + size_t(u)) * 4 + 3];
                expect = a << 24 | 0xC08040u;
            }
            if (px[size_t(y) * W + x] != expect && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << px[size_t(y) * W + x] << " want "
                              << expect;
        }
    EXPECT_EQ(wrong, 0u);

    Particle_FreeShapeTextures();
    GR_Batch_FreeAll();
    GR_Texture_FreeAll();
    g_pD3DDevice = nullptr;
    device->EndScene();
    device.reset();
    system.reset();
    Particle_ResetRunState();
    TestSupport_ResetRunState();
}

}  // namespace

namespace {

// Sprite particles: three 80 x 80 frames side by side on a 256-wide page, so
// the left edge of a drawn quad tells the frame.
class SpriteParticleDrawTest : public ParticleDrawTest {
protected:
    void SetUp() override
    {
        ParticleDrawTest::SetUp();
        m_page = GR_Texture_Create(256, 256, false);
        for (int k = 0; k < 3; ++k) m_frames[k] = {int16_t(80 * k), 0, 80, 80, 0, 0, 80, 80, 80, 80, int16_t(m_page)};
        m_sprite.width = m_sprite.height = 80;
        m_sprite.originX = m_sprite.originY = 40;
        m_sprite.frameCount = 3;
        m_sprite.hasFrames = true;
        m_sprite.entries = {&m_frames[0], &m_frames[1], &m_frames[2]};
        m_sprite.boundingRadius = CSprite::ComputeRadius(80, 80, 40, 40);
        m_table[0] = &m_sprite;
        g_Sprites.count = 1;
        g_Sprites.sprites = m_table;
        g_ViewCullRect = {0, 0, 640, 480};
        g_bViewDirty = false;
        m_type = ParticleType_Create();
    }
    void TearDown() override
    {
        g_Sprites.count = 0;
        g_Sprites.sprites = nullptr;
        m_sprite.entries.clear();
        m_sprite.hasFrames = false;
        g_ViewCullRect = {};
        ParticleDrawTest::TearDown();
    }
    // The frame of each drawn quad, from its smallest u.
    std::vector<int> Frames()
    {
        const std::vector<V24> v = AllVertices();
        dev->draws.clear();
        std::vector<int> frames;
        for (size_t q = 0; q + 6 <= v.size(); q += 6) {
            float u = 1;
            for (size_t i = q; i < q + 6; ++i) u = std::min(u, v[i].u);
            frames.push_back(int(std::lround(u * 256 / 80)));
        }
        return frames;
    }

    int m_page = -1;
    TPageEntry m_frames[3] = {};
    CSprite m_sprite;
    CSprite* m_table[1] = {};
    int m_type = -1;
};

TEST_F(SpriteParticleDrawTest, FrameByAnimationSettings)
{
    struct Case { bool animate, stretch; int image, age, life, frame; };
    const Case kCases[] = {
        {false, false, 1, 7, 10, 1},   // not animated: the start frame
        {true, true, 0, 5, 10, 1},     // stretched over the life: 3 * 5 / 10
        {true, true, 1, 9, 10, 0},     // 3 * 9 / 10 + 1 = 3, wrapped
        {true, false, 1, 4, 10, 2},    // one frame a step: 1 + 4, wrapped
        {true, false, 0, 0, 10, 0},
    };
    for (const Case& c : kCases) {
        ParticleType_Sprite(m_type, 0, c.animate, c.stretch, false);
        CParticle& p = Add(m_type, 100, 100, 0xFFFFFF, 1);
        p.image = c.image;
        p.age = c.age;
        p.life = c.life;
        ParticleSystem_Draw(m_system);
        EXPECT_EQ(Frames(), std::vector<int>{c.frame}) << c.animate << c.stretch << " age " << c.age;
        ParticleSystem_ClearParticles(m_system);
    }
}

TEST_F(SpriteParticleDrawTest, SizeScalesPositionAndColour)
{
    ParticleType_Sprite(m_type, 0, false, false, false);
    ParticleType_Scale(m_type, 2, 1);
    Add(m_type, 100, 100, 0x0000FF, 0.5f, 0.5f);
    ParticleSystem_Position(m_system, 10, 0);
    ParticleSystem_Draw(m_system);
    const std::vector<V24> v = AllVertices();
    ASSERT_EQ(v.size(), 6u);
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const V24& x : v) {
        left = std::min(left, x.x);
        right = std::max(right, x.x);
        top = std::min(top, x.y);
        bottom = std::max(bottom, x.y);
        EXPECT_EQ(x.colour, 0x7FFF0000u);
    }
    // 80 x 80 at scale (2 * 0.5, 1 * 0.5) around the origin (40, 40), at (110, 100).
    EXPECT_NEAR(left, 70, 1e-3);
    EXPECT_NEAR(right, 150, 1e-3);
    EXPECT_NEAR(top, 80, 1e-3);
    EXPECT_NEAR(bottom, 120, 1e-3);
}

TEST_F(SpriteParticleDrawTest, SpriteWithoutFramesEndsTheDrawing)
{
    const int shape = ParticleType_Create();
    ParticleType_Shape(shape, 2);
    ParticleType_Sprite(m_type, 0, true, false, false);
    Add(shape, 0, 0, 0, 1);
    Add(m_type, 100, 100, 0, 1);
    Add(shape, 0, 0, 0, 1);
    m_sprite.frameCount = 0;
    ParticleSystem_Draw(m_system);
    EXPECT_EQ(AllVertices().size(), 6u);
    m_sprite.frameCount = 3;
    // A sprite index that names no sprite falls back to the shape.
    ParticleType_Get(m_type)->sprite = 5;
    dev->draws.clear();
    ParticleSystem_Draw(m_system);
    EXPECT_EQ(AllVertices().size(), 18u);
}

}  // namespace
