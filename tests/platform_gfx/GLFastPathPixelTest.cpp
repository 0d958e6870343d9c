// The GL device's default drawing (no depth-stencil attached until a draw
// uses one, the texture stage's clamp left to fixed-point targets, the back
// buffer on the window's own framebuffer) against its reference drawing
// (GfxGLOptions::reference: the software rasterizer's general path). The
// fast paths may sample a texel edge at a tie and round 8-bit filtering a
// little differently; nothing else may change. So every pixel that differs
// from the reference must be, for point sampling, the colour of a texel next
// to the pixel's sample point (tinted and blended over the background, to
// within the one level of the blend's own rounding), and for linear
// filtering within 2 levels a channel of the exact filtered value; a pixel
// no sprite covers must not change at all. And the back buffer on the window
// draws exactly what the same device draws into a texture back buffer.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gl/GLDevice.h"
#include "platform_gfx/GfxTestUtil.h"

using namespace gfxtest;

namespace {

constexpr uint32_t W = 160, H = 120, kBackground = 0xFF203040;
constexpr int kTexSize = 8;

// One sprite: a kTexSize square texture drawn as a w x h quad centred at
// (cx, cy) and turned by angle (radians), tinted by colour.
struct Sprite {
    float cx, cy, w, h, angle;
    uint32_t colour;
};

struct Scene {
    const char* name;
    bool linear;
    bool glyph;    // the texture is white with a coverage ramp in its alpha, as a font's page is
    bool blend;    // source alpha over the background (else the sprite replaces it)
    bool transformed;   // positions given on the target, a pixel's centre at integer coordinates
    std::vector<Sprite> sprites;   // apart from each other: a pixel is under at most one
};

// The sprites of a scene in a row of five, each at a half-pixel offset of
// its own and scaled and turned as given.
std::vector<Sprite> Row(float y, float w, float h, float angle, uint32_t colour)
{
    std::vector<Sprite> row;
    for (int i = 0; i < 5; ++i)
        row.push_back(Sprite{16.0f + 31.0f * float(i) + 0.5f * float(i % 2), y + 0.5f * float(i / 2 % 2), w, h,
                             angle * float(i), colour});
    return row;
}

std::vector<uint32_t> Texels(bool glyph)
{
    std::vector<uint32_t> t(kTexSize * kTexSize);
    for (int y = 0; y < kTexSize; ++y)
        for (int x = 0; x < kTexSize; ++x) {
            const uint32_t i = uint32_t(y * kTexSize + x);
            if (glyph) {
                const uint32_t a = (x + y) % 3 == 0 ? 0 : (i * 47 + 30) & 0xFF;
                t[i] = a << 24 | 0xFFFFFF;
            } else {
                const uint32_t a = i % 4 == 0 ? 255 : (i * 37 + 60) & 0xFF;
                t[i] = a << 24 | ((i * 29) & 0xFF) << 16 | ((255 - i * 11) & 0xFF) << 8 | ((i * 53 + 7) & 0xFF);
            }
        }
    return t;
}

double Channel(uint32_t c, int k) { return double((c >> (8 * k)) & 0xFF); }

// The pixel a texel colour (as doubles, 0..255, b g r a) makes: tinted by
// the sprite's colour and blended over the background or replacing it.
void Shade(const double texel[4], uint32_t tint, bool blend, double out[4])
{
    double src[4];
    for (int k = 0; k < 4; ++k) src[k] = texel[k] * Channel(tint, k) / 255.0;
    const double a = src[3] / 255.0;
    for (int k = 0; k < 4; ++k) out[k] = blend ? src[k] * a + Channel(kBackground, k) * (1.0 - a) : src[k];
}

struct Devices {
    std::unique_ptr<GfxSystem> referenceSystem, fastSystem;
    std::unique_ptr<GfxDevice> reference, fastTexture, fastWindow;
    SDL_Window* window = nullptr;
    ~Devices()
    {
        fastWindow.reset();
        if (window) SDL_DestroyWindow(window);
    }
};

::testing::AssertionResult Open(Devices& d)
{
    d.referenceSystem = Gfx_CreateGLSystem(GfxGLOptions{true, true});
    d.fastSystem = Gfx_CreateGLSystem(GfxGLOptions{true, false});
    if (!d.referenceSystem || !d.fastSystem) return ::testing::AssertionFailure() << "no OpenGL 3.3 core context";
    GfxPresentParams pp;
    pp.backBufferWidth = W;
    pp.backBufferHeight = H;
    if (d.referenceSystem->CreateDevice(0, nullptr, GfxCreate_HardwareVertexProcessing, pp, d.reference) !=
            GfxResult::Ok ||
        d.fastSystem->CreateDevice(0, nullptr, GfxCreate_HardwareVertexProcessing, pp, d.fastTexture) != GfxResult::Ok)
        return ::testing::AssertionFailure() << "a device could not be made";
    // A window of the back buffer's size: its framebuffer is the back buffer.
    d.window = SDL_CreateWindow("", 0, 0, int(W), int(H), Gfx_GLWindowFlags() | SDL_WINDOW_HIDDEN);
    if (!d.window) return ::testing::AssertionFailure() << "no window: " << SDL_GetError();
    if (d.fastSystem->CreateDevice(0, d.window, GfxCreate_HardwareVertexProcessing, pp, d.fastWindow) != GfxResult::Ok)
        return ::testing::AssertionFailure() << "the window's device could not be made";
    return ::testing::AssertionSuccess();
}

std::vector<uint32_t> Draw(GfxDevice& d, const Scene& scene)
{
    GfxRef<GfxTexture> texture;
    EXPECT_EQ(d.CreateTexture(kTexSize, kTexSize, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, texture.out()),
              GfxResult::Ok);
    const std::vector<uint32_t> texels = Texels(scene.glyph);
    EXPECT_EQ(texture->WriteLevel(0, texels.data()), GfxResult::Ok);
    EXPECT_EQ(d.BeginScene(), GfxResult::Ok);
    // As the room draws: colour, depth and stencil cleared together.
    EXPECT_EQ(d.Clear(GfxClear_Target | GfxClear_ZBuffer | GfxClear_Stencil, kBackground, 1, 0), GfxResult::Ok);
    Set2DStates(d);
    Set2DView(d, float(W), float(H));
    d.SetRenderState(GfxRS::AlphaBlendEnable, scene.blend ? 1 : 0);
    d.SetRenderState(GfxRS::SrcBlend, GfxBlend_SrcAlpha);
    d.SetRenderState(GfxRS::DestBlend, GfxBlend_InvSrcAlpha);
    const uint32_t filter = scene.linear ? GfxFilter_Linear : GfxFilter_Point;
    d.SetSamplerState(0, GfxSamp::MinFilter, filter);
    d.SetSamplerState(0, GfxSamp::MagFilter, filter);
    d.SetSamplerState(0, GfxSamp::AddressU, GfxAddress_Clamp);
    d.SetSamplerState(0, GfxSamp::AddressV, GfxAddress_Clamp);
    d.SetTexture(0, texture.get());
    struct V28 { float x, y, z, rhw; uint32_t colour; float u, v; };
    std::vector<V28> list;
    for (const Sprite& s : scene.sprites) {
        const float c = std::cos(s.angle), sn = std::sin(s.angle);
        const float lx[6] = {-1, 1, 1, 1, -1, -1}, ly[6] = {-1, -1, 1, 1, 1, -1};
        for (int k = 0; k < 6; ++k) {
            const float x = lx[k] * s.w / 2, y = ly[k] * s.h / 2;
            list.push_back(V28{s.cx + x * c - y * sn, s.cy + x * sn + y * c, 0, 1, s.colour, (lx[k] + 1) / 2,
                               (ly[k] + 1) / 2});
        }
    }
    if (scene.transformed) {
        d.SetFVF(GfxFVF_XYZRHW | GfxFVF_Diffuse | GfxFVF_Tex1);
        EXPECT_EQ(d.DrawPrimitiveUP(GfxPrimitive::TriangleList, uint32_t(list.size() / 3), list.data(), sizeof(V28)),
                  GfxResult::Ok);
    } else {
        // The same vertices without their 1/w.
        std::vector<V24> plain;
        for (const V28& v : list) plain.push_back(V24{v.x, v.y, v.z, v.colour, v.u, v.v});
        d.SetFVF(GfxFVF_XYZ | GfxFVF_Diffuse | GfxFVF_Tex1);
        EXPECT_EQ(
            d.DrawPrimitiveUP(GfxPrimitive::TriangleList, uint32_t(plain.size() / 3), plain.data(), sizeof(V24)),
            GfxResult::Ok);
    }
    EXPECT_EQ(d.EndScene(), GfxResult::Ok);
    GfxRef<GfxSurface> back;
    EXPECT_EQ(d.GetBackBuffer(back.out()), GfxResult::Ok);
    std::vector<uint32_t> px = ReadTarget(d, back.get());
    d.SetTexture(0, nullptr);
    EXPECT_EQ(d.Present(), GfxResult::Ok);
    return px;
}

// Whether a changed pixel keeps the rule; why not, when it does not.
bool Allowed(const Scene& scene, uint32_t x, uint32_t y, uint32_t got, std::string& why)
{
    const std::vector<uint32_t> texels = Texels(scene.glyph);
    const double centre = scene.transformed ? 0.0 : 0.5;   // where a pixel's centre is
    const double px = double(x) + centre, py = double(y) + centre;
    for (const Sprite& s : scene.sprites) {
        // The centre in the sprite's texture, in texels.
        const double c = std::cos(double(s.angle)), sn = std::sin(double(s.angle));
        const double dx = px - double(s.cx), dy = py - double(s.cy);
        const double u = (dx * c + dy * sn) / double(s.w) + 0.5, v = (-dx * sn + dy * c) / double(s.h) + 0.5;
        const double slack = 0.02;
        if (u < -slack || u > 1 + slack || v < -slack || v > 1 + slack) continue;
        const double tx = u * kTexSize - 0.5, ty = v * kTexSize - 0.5;
        auto texel = [&](int i, int j, double out[4]) {
            i = std::clamp(i, 0, kTexSize - 1);
            j = std::clamp(j, 0, kTexSize - 1);
            for (int k = 0; k < 4; ++k) out[k] = Channel(texels[size_t(j * kTexSize + i)], k);
        };
        auto near = [&](const double want[4], double levels) {  // every channel
            for (int k = 0; k < 4; ++k)
                if (std::fabs(Channel(got, k) - want[k]) > levels + 1e-9) return false;
            return true;
        };
        const int i0 = int(std::floor(tx)), j0 = int(std::floor(ty));
        if (!scene.linear) {
            for (int j = j0; j <= j0 + 1; ++j)
                for (int i = i0; i <= i0 + 1; ++i) {
                    double t[4], want[4];
                    texel(i, j, t);
                    Shade(t, s.colour, scene.blend, want);
                    if (near(want, 1.0)) return true;
                }
            why = "not the colour of a texel next to its sample point";
            return false;
        }
        const double fx = tx - i0, fy = ty - j0;
        double t00[4], t10[4], t01[4], t11[4], filtered[4], want[4];
        texel(i0, j0, t00);
        texel(i0 + 1, j0, t10);
        texel(i0, j0 + 1, t01);
        texel(i0 + 1, j0 + 1, t11);
        for (int k = 0; k < 4; ++k)
            filtered[k] = (t00[k] * (1 - fx) + t10[k] * fx) * (1 - fy) + (t01[k] * (1 - fx) + t11[k] * fx) * fy;
        // Any filtered value within 2 levels a channel of the exact one,
        // tinted and blended: the pixel must lie in the range that makes,
        // give or take the blend's own rounding.
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) {
            double lo = 1e9, hi = -1e9;
            for (const double dc : {-2.0, 2.0})
                for (const double da : {-2.0, 2.0}) {
                    double t[4];
                    for (int m = 0; m < 4; ++m) t[m] = std::clamp(filtered[m] + (m == 3 ? da : dc), 0.0, 255.0);
                    double out[4];
                    Shade(t, s.colour, scene.blend, out);
                    lo = std::min(lo, out[k]);
                    hi = std::max(hi, out[k]);
                }
            inside = Channel(got, k) >= lo - 1.0 - 1e-9 && Channel(got, k) <= hi + 1.0 + 1e-9;
        }
        if (inside) return true;
        Shade(filtered, s.colour, scene.blend, want);
        char text[112];
        snprintf(text, sizeof text, "more than 2 levels from the exact filtered value (it gives %.2f, %.2f, %.2f, %.2f)",
                 want[2], want[1], want[0], want[3]);
        why = text;
        return false;
    }
    why = "under no sprite";
    return false;
}

const Scene kScenes[] = {
    {"sprites at half-pixel positions, point sampled", false, false, true, false, Row(20, 8, 8, 0, 0xFFFFFFFF)},
    {"sprites at half-pixel positions, replacing", false, false, false, false, Row(20, 8, 8, 0, 0xFFFFFFFF)},
    {"scaled up and down, point sampled", false, false, true, false, Row(50, 13, 6, 0, 0xFFFFFFFF)},
    {"scaled, linear", true, false, true, false, Row(50, 13, 19, 0, 0xFFFFFFFF)},
    {"rotated, point sampled", false, false, true, false, Row(80, 16, 16, 0.3f, 0xFFFFFFFF)},
    {"rotated, linear", true, false, true, false, Row(80, 16, 16, 0.3f, 0xFFFFFFFF)},
    {"tinted and blended, linear", true, false, true, false, Row(100, 11, 11, 0.1f, 0xC080FF40)},
    {"text, point sampled", false, true, true, false, Row(40, 8, 8, 0, 0xFF30C0F0)},
    {"text, linear and scaled", true, true, true, false, Row(60, 12, 12, 0, 0xFFF0E040)},
    {"on the target, point sampled", false, false, true, true, Row(20, 8, 8, 0, 0xFFFFFFFF)},
    {"on the target, linear, scaled", true, false, true, true, Row(50, 12, 10, 0, 0xFFFFFFFF)},
};

}  // namespace

TEST(GLFastPathPixels, ChangedPixelsKeepTheSamplingRule)
{
    Devices d;
    ASSERT_TRUE(Open(d));
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        const std::vector<uint32_t> want = Draw(*d.reference, scene);
        const std::vector<uint32_t> got = Draw(*d.fastWindow, scene);
        const std::vector<uint32_t> inTexture = Draw(*d.fastTexture, scene);
        ASSERT_EQ(got.size(), want.size());
        size_t apart = 0;
        for (size_t i = 0; i < got.size() && i < inTexture.size(); ++i) apart += got[i] != inTexture[i];
        EXPECT_EQ(apart, 0u) << "pixels the window's framebuffer draws otherwise than a texture back buffer";
        size_t drawn = 0, changed = 0, broken = 0;
        std::string first;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const size_t i = size_t(y) * W + x;
                drawn += want[i] != kBackground;
                if (got[i] == want[i]) continue;
                ++changed;
                std::string why;
                if (Allowed(scene, x, y, got[i], why)) continue;
                if (broken++ == 0) {
                    char text[160];
                    snprintf(text, sizeof text, "(%u, %u): 0x%08x against the reference's 0x%08x, ", x, y, got[i],
                             want[i]);
                    first = text + why;
                }
            }
        EXPECT_GT(drawn, 100u);
        EXPECT_EQ(broken, 0u) << changed << " pixels changed, " << broken << " against the rule, the first at " << first;
        std::printf("%s: %zu of %zu pixels changed\n", scene.name, changed, drawn);
    }
}
