// Fixed-function draws on the OpenGL device whose vertex colours are all
// opaque white leave the colour out of the vertex layout and multiply by white
// in the program instead. Each case draws its quads twice into a cleared back
// buffer: all white, and with one off-target triangle first whose colour is
// not quite white, which keeps the colour in the layout for the whole draw.
// Both must give the same pixels, for the 2D renderer's sprite states (alpha,
// rotation, scale, filtering, blending, the alpha test, fog, lighting, flat
// shading, the stage's colour operations), pre-transformed vertices, and
// vertex declarations (which always read the colour) against the flexible
// format. A draw of white quads between tinted ones keeps every colour. The
// device draws the general way, where the two layouts' pixels are the same
// bits; on the fast paths the software rasterizer picks per draw.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/gl/GLDevice.h"
#include "platform_gfx/GfxTestUtil.h"

using namespace gfxtest;

namespace {

constexpr uint32_t kClear = 0xFF203040, W = 96, H = 64;
constexpr uint32_t kNearWhite = 0xFEFFFFFF;

struct V28 {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Corners of a w x h quad at (x, y), turned by angle (radians) about its
// centre, in the emitters' order TL, TR, BR, BR, BL, TL, with their (u, v).
void Corners(float x, float y, float w, float h, float angle, float px[6], float py[6], float pu[6], float pv[6])
{
    const float cx = x + w / 2, cy = y + h / 2, c = std::cos(angle), s = std::sin(angle);
    const float lx[6] = {-w / 2, w / 2, w / 2, w / 2, -w / 2, -w / 2}, ly[6] = {-h / 2, -h / 2, h / 2, h / 2, h / 2, -h / 2};
    const float us[6] = {0, 1, 1, 1, 0, 0}, vs[6] = {0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) {
        px[i] = cx + lx[i] * c - ly[i] * s;
        py[i] = cy + lx[i] * s + ly[i] * c;
        pu[i] = us[i];
        pv[i] = vs[i];
    }
}

struct Sprites {
    float w = 8, h = 8, angle = 0, offset = 0;
    uint32_t colour = 0xFFFFFFFF;   // of every quad
};

struct WhiteFixture : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    GfxRef<GfxTexture> texture;

    void SetUp() override
    {
        // Bit for bit on the general path (GLFastPathPixelTest holds the
        // fast paths to the sampling rule).
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device, true));
        ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, texture.out()),
                  GfxResult::Ok);
        GfxLockedRect lr;
        ASSERT_EQ(texture->LockRect(0, lr, nullptr, 0), GfxResult::Ok);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t i = y * 8 + x;
                const uint32_t a = i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : (i * 37) & 0xFF;
                const uint32_t texel = a << 24 | ((i * 29) & 0xFF) << 16 | ((255 - i * 11) & 0xFF) << 8 | ((i * 53) & 0xFF);
                memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &texel, 4);
            }
        texture->UnlockRect(0);
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
    }
    void TearDown() override
    {
        if (device) device->EndScene();
    }

    void Reset()
    {
        GfxDevice& d = *device;
        Set2DStates(d);
        Set2DView(d, float(W), float(H));
        d.SetRenderState(GfxRS::AlphaBlendEnable, 1);
        d.SetRenderState(GfxRS::SrcBlend, GfxBlend_SrcAlpha);
        d.SetRenderState(GfxRS::DestBlend, GfxBlend_InvSrcAlpha);
        d.SetRenderState(GfxRS::AlphaTestEnable, 0);
        d.SetRenderState(GfxRS::FogEnable, 0);
        d.SetRenderState(GfxRS::FogTableMode, GfxFog_None);
        d.SetRenderState(GfxRS::FogVertexMode, GfxFog_None);
        d.SetRenderState(GfxRS::ShadeMode, GfxShade_Gouraud);
        d.SetSamplerState(0, GfxSamp::MinFilter, GfxFilter_Point);
        d.SetSamplerState(0, GfxSamp::MagFilter, GfxFilter_Point);
        d.SetTexture(0, texture.get());
        d.SetVertexDeclaration(nullptr);
    }

    // The quads of s at a spread of positions; first a small triangle off the
    // target in the given colour when leadColour is not 0.
    template <class V, class Make>
    std::vector<V> List(const Sprites& s, uint32_t leadColour, Make make)
    {
        std::vector<V> list;
        if (leadColour) {
            list.push_back(make(-9, -9, 0, 0, leadColour));
            list.push_back(make(-8, -9, 0, 0, leadColour));
            list.push_back(make(-9, -8, 0, 0, leadColour));
        }
        float x[6], y[6], u[6], v[6];
        for (int i = 0; i < 10; ++i) {
            Corners(float((i * 23) % 80) + s.offset, float((i * 13) % 52) + s.offset, s.w, s.h, s.angle, x, y, u, v);
            for (int k = 0; k < 6; ++k) list.push_back(make(x[k], y[k], u[k], v[k], s.colour));
        }
        return list;
    }

    std::vector<uint32_t> DrawFvf(const Sprites& s, uint32_t leadColour, bool transformed)
    {
        EXPECT_EQ(device->Clear(GfxClear_Target | GfxClear_ZBuffer, kClear, 1, 0), GfxResult::Ok);
        if (transformed) {
            auto list = List<V28>(s, leadColour, [](float x, float y, float u, float v, uint32_t c) {
                return V28{x, y, 0.25f, 1, c, u, v};
            });
            device->SetFVF(GfxFVF_XYZRHW | GfxFVF_Diffuse | GfxFVF_Tex1);
            EXPECT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, uint32_t(list.size() / 3), list.data(),
                                              sizeof(V28)),
                      GfxResult::Ok);
        } else {
            auto list = List<V24>(s, leadColour,
                                  [](float x, float y, float u, float v, uint32_t c) { return V24{x, y, 0, c, u, v}; });
            device->SetFVF(0x142);
            EXPECT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, uint32_t(list.size() / 3), list.data(),
                                              sizeof(V24)),
                      GfxResult::Ok);
        }
        return ReadBackBuffer(*device);
    }
};

// Same size, pixels equal, something drawn.
::testing::AssertionResult SamePixels(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want)
{
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    size_t differing = 0, drawn = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i] && differing++ == 0) first = i;
        drawn += got[i] != kClear;
    }
    if (differing) {
        char text[96];
        snprintf(text, sizeof text, " pixels differ, first at %zu,%zu: 0x%08x against 0x%08x", first % W, first / W,
                 got[first], want[first]);
        return ::testing::AssertionFailure() << differing << text;
    }
    if (!drawn) return ::testing::AssertionFailure() << "nothing drawn";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(WhiteFixture, WhiteQuadsDrawAsWithTheirColour)
{
    struct Case {
        std::string name;
        std::function<void(GfxDevice&)> states;   // after the 2D defaults
        Sprites sprites;
        bool transformed = false;
    };
    const Case cases[] = {
        {"texel for texel", [](GfxDevice&) {}, {}},
        {"rotated and scaled", [](GfxDevice&) {}, {13, 11, 0.52f, 0.25f}},
        {"linear filtering, scaled",
         [](GfxDevice& d) {
             d.SetSamplerState(0, GfxSamp::MinFilter, GfxFilter_Linear);
             d.SetSamplerState(0, GfxSamp::MagFilter, GfxFilter_Linear);
         },
         {12, 12, 0, 0.5f}},
        {"untextured", [](GfxDevice& d) { d.SetTexture(0, nullptr); }, {7, 5}},
        {"additive blending", [](GfxDevice& d) { d.SetRenderState(GfxRS::DestBlend, GfxBlend_One); }, {}},
        {"alpha test",
         [](GfxDevice& d) {
             d.SetRenderState(GfxRS::AlphaTestEnable, 1);
             d.SetRenderState(GfxRS::AlphaFunc, GfxCmp_Greater);
             d.SetRenderState(GfxRS::AlphaRef, 100);
         },
         {}},
        {"colour from the vertices alone",
         [](GfxDevice& d) {
             d.SetTextureStageState(0, GfxTSS::ColorOp, GfxTOP_SelectArg2);
             d.SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_SelectArg2);
         },
         {}},
        {"twice the modulation, diffuse alpha blend",
         [](GfxDevice& d) {
             d.SetTextureStageState(0, GfxTSS::ColorOp, GfxTOP_Modulate2x);
             d.SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_BlendDiffuseAlpha);
         },
         {9, 7, 0.3f}},
        {"flat shading", [](GfxDevice& d) { d.SetRenderState(GfxRS::ShadeMode, GfxShade_Flat); }, {}},
        {"table fog",
         [](GfxDevice& d) {
             d.SetRenderState(GfxRS::FogEnable, 1);
             d.SetRenderState(GfxRS::FogTableMode, GfxFog_Linear);
             d.SetRenderState(GfxRS::FogColor, 0xFF00FF80);
             d.SetRenderState(GfxRS::FogStart, Gfx_FloatBits(-0.5f));
             d.SetRenderState(GfxRS::FogEnd, Gfx_FloatBits(1.5f));
         },
         {}},
        {"vertex fog",
         [](GfxDevice& d) {
             d.SetRenderState(GfxRS::FogEnable, 1);
             d.SetRenderState(GfxRS::FogVertexMode, GfxFog_Linear);
             d.SetRenderState(GfxRS::FogColor, 0xFF8000FF);
             d.SetRenderState(GfxRS::FogStart, Gfx_FloatBits(15000));
             d.SetRenderState(GfxRS::FogEnd, Gfx_FloatBits(17000));
         },
         {10, 10, 0.2f}},
        {"lighting on",
         [](GfxDevice& d) {
             d.SetRenderState(GfxRS::Lighting, 1);
             d.SetRenderState(GfxRS::Ambient, 0xFF806040);
         },
         {}},
        {"pre-transformed", [](GfxDevice&) {}, {}, true},
        {"pre-transformed, rotated and scaled", [](GfxDevice&) {}, {11, 9, 0.4f, 0.5f}, true},
    };
    for (const Case& c : cases) {
        Reset();
        c.states(*device);
        const auto got = DrawFvf(c.sprites, 0, c.transformed);
        const auto want = DrawFvf(c.sprites, kNearWhite, c.transformed);
        EXPECT_TRUE(SamePixels(got, want)) << c.name;
        // And a tinted draw right after a white one keeps its colour.
        Sprites tinted = c.sprites;
        tinted.colour = 0x80FF8040;
        const auto tintedGot = DrawFvf(tinted, 0, c.transformed);
        const auto tintedWant = DrawFvf(tinted, kNearWhite, c.transformed);
        EXPECT_TRUE(SamePixels(tintedGot, tintedWant)) << c.name << ", tinted";
        EXPECT_NE(tintedGot, got) << c.name << ": the tint shows";
    }
}

TEST_F(WhiteFixture, DeclaredLayoutsReadTheirColourAndDrawAsTheFlexibleFormat)
{
    // Position, colour and texture coordinate declared as the flexible format lays them out.
    const GfxVertexElement elements[] = {
        {0, 0, GfxDeclType::Float3, 0, GfxDeclUsage::Position, 0},
        {0, 12, GfxDeclType::Color, 0, GfxDeclUsage::Color, 0},
        {0, 16, GfxDeclType::Float2, 0, GfxDeclUsage::TexCoord, 0},
    };
    GfxRef<GfxVertexDeclaration> decl;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, 3, decl.out()), GfxResult::Ok);
    for (uint32_t colour : {0xFFFFFFFFu, 0x80FF8040u}) {
        Reset();
        Sprites s{13, 11, 0.52f, 0.25f, colour};
        const auto flexible = DrawFvf(s, 0, false);
        EXPECT_EQ(device->Clear(GfxClear_Target | GfxClear_ZBuffer, kClear, 1, 0), GfxResult::Ok);
        auto list = List<V24>(s, 0, [](float x, float y, float u, float v, uint32_t c) { return V24{x, y, 0, c, u, v}; });
        device->SetVertexDeclaration(decl.get());
        EXPECT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, uint32_t(list.size() / 3), list.data(),
                                          sizeof(V24)),
                  GfxResult::Ok);
        EXPECT_TRUE(SamePixels(ReadBackBuffer(*device), flexible)) << "colour " << colour;
    }
}
