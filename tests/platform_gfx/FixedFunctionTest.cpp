// Lights, material and fog of the OpenGL device's fixed-function emulation,
// compared with values worked out by hand from the lighting and fog formulas.
#include <gtest/gtest.h>

#include "platform_gfx/GfxTestUtil.h"
#include "platform/gfx/gl/GLDevice.h"

using namespace gfxtest;

namespace {

// Gives each test an OpenGL device without a window and with a scene already open on a 16 by 12
// back buffer. A test sets its transforms and states, clears to black, draws one quad through
// DrawPrimitiveUP and reads a pixel back. That pixel is held against a value which Pack builds
// from the formula in double precision. State set by a test stays on the device, so loops set
// again whatever a case changes and clear the target before each draw.
struct FixedFixture : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    // Declared after the system, so it is destroyed first.
    std::unique_ptr<GfxDevice> device;
    static constexpr uint32_t W = 16, H = 12;

    void SetUp() override
    {
        system = Gfx_CreateGLSystem(GfxGLOptions{true});
        ASSERT_NE(system, nullptr);
        GfxPresentParams pp;
        pp.backBufferWidth = W;
        pp.backBufferHeight = H;
        ASSERT_EQ(system->CreateDevice(0, nullptr, 0, pp, device), GfxResult::Ok);
        device->SetRenderState(GfxRS::CullMode, GfxCull_None);
        // The tests clear only the colour target, never depth, so with the depth test on, a later
        // quad could be rejected against an earlier one.
        device->SetRenderState(GfxRS::ZEnable, 0);
        device->SetTextureStageState(0, GfxTSS::ColorArg2, GfxTA_Diffuse);
        device->SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_Modulate);
        device->SetTextureStageState(0, GfxTSS::AlphaArg2, GfxTA_Diffuse);
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        device->Clear(GfxClear_Target, 0xFF000000, 1, 0);
    }
    void TearDown() override
    {
        // A failed ASSERT in SetUp skips the test body but still runs TearDown, so there may be no
        // device here.
        if (device) device->EndScene();
    }

    // The material and ambient colour the renderer's light builtins set.
    void EngineMaterial(uint32_t ambient)
    {
        GfxMaterial m;
        // White factors let the ambient render state and the light colours reach the result
        // unscaled.
        m.diffuse = m.ambient = m.specular = {1, 1, 1, 1};
        m.emissive = {0, 0, 0, 0};
        m.power = 1;
        device->SetMaterial(m);
        device->SetRenderState(GfxRS::Ambient, ambient);
    }

    // A quad facing the camera of the 2D view (normal towards -z).
    void DrawLitQuad(float x0, float y0, float x1, float y1, uint32_t colour)
    {
        const V36 tl{x0, y0, 0, 0, 0, -1, colour, 0, 0}, tr{x1, y0, 0, 0, 0, -1, colour, 1, 0},
            br{x1, y1, 0, 0, 0, -1, colour, 1, 1}, bl{x0, y1, 0, 0, 0, -1, colour, 0, 1};
        const V36 q[6] = {tl, tr, br, br, bl, tl};
        // The vertex format code and the stride passed below must both match V36, which holds
        // position, normal, colour and texture coordinates in that order.
        device->SetFVF(0x152);
        // ASSERT leaves only this helper when it fails; the calling test carries on to its pixel
        // check.
        ASSERT_EQ(device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V36)), GfxResult::Ok);
    }
};

uint32_t Pack(double r, double g, double b, double a = 1.0)
{
    // Clamping before rounding stands for the saturation of a lit colour: 0.25 gives 63.75 and so
    // 64, while 1.125 gives 255.
    auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace

TEST_F(FixedFixture, DirectionalLightGivesNDotL)
{
    Set2DView(*device, W, H);
    EngineMaterial(0xFF202020);
    device->SetRenderState(GfxRS::Lighting, 1);
    struct Case { float dx, dy, dz; };
    // The expected N.L values are 1, 0.707, 0.447, 0.707, 0 and 0. The last light shines from
    // behind the quad, so its -1 is clamped and only the ambient 0x20 per channel remains.
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {0, -2, 1}, {3, 4, 5}, {1, 0, 0}, {0, 0, -1}};
    for (const Case& c : cases) {
        GfxLight light;
        light.type = GfxLightType::Directional;
        // Three different intensities, so that swapped colour channels would show up.
        light.diffuse = {1.0f, 0.5f, 0.25f, 0};
        double len = std::sqrt(double(c.dx) * c.dx + double(c.dy) * c.dy + double(c.dz) * c.dz);
        light.direction = {float(c.dx / len), float(c.dy / len), float(c.dz / len)};
        device->SetLight(0, light);
        device->LightEnable(0, true);
        device->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        DrawLitQuad(0, 0, W, H, 0xFFFFFFFF);
        // N = (0, 0, -1), L = -direction.
        double ndotl = std::max(0.0, c.dz / len);
        double amb = double(0x20) / 255.0;
        // For direction (0, 0, 1) red is 32 + 255, clamped to 255, and blue is 32 + 63.75, rounded
        // to 96.
        uint32_t want = Pack(amb + 1.0 * ndotl, amb + 0.5 * ndotl, amb + 0.25 * ndotl);
        auto px = ReadBackBuffer(*device);
        EXPECT_TRUE(Near(px[5 * W + 7], want, 1)) << c.dx << "," << c.dy << "," << c.dz;
    }
}

TEST_F(FixedFixture, VertexColourIsTheDiffuseMaterialAndLightsAdd)
{
    Set2DView(*device, W, H);
    EngineMaterial(0xFF000000);
    device->SetRenderState(GfxRS::Lighting, 1);
    GfxLight a, b;
    a.type = b.type = GfxLightType::Directional;
    a.diffuse = {0.25f, 0.25f, 0.25f, 0};
    a.direction = {0, 0, 1};
    b.diffuse = {0.5f, 0.0f, 0.5f, 0};
    b.direction = {0, 0, 1};
    device->SetLight(0, a);
    // Slots 1 and 2 stay unset, so this also checks that enabled lights need not have consecutive
    // indices.
    device->SetLight(3, b);
    device->LightEnable(0, true);
    device->LightEnable(3, true);
    DrawLitQuad(0, 0, W, H, 0x80FF8040);   // alpha 128
    // The lights sum to (0.75, 0.25, 0.75) before the vertex colour scales them, which gives
    // 0x80BF2030. Alpha comes from the vertex alone, and the value assumes no blending with the
    // black clear.
    uint32_t want = Pack(1.0 * 0.75, (128 / 255.0) * 0.25, (64 / 255.0) * 0.75, 128 / 255.0);
    EXPECT_TRUE(Near(ReadBackBuffer(*device)[20], want, 1));

    device->LightEnable(3, false);   // a disabled light adds nothing
    device->Clear(GfxClear_Target, 0xFF000000, 1, 0);
    DrawLitQuad(0, 0, W, H, 0xFFFFFFFF);
    EXPECT_TRUE(Near(ReadBackBuffer(*device)[20], Pack(0.25, 0.25, 0.25), 1));

    device->SetRenderState(GfxRS::Lighting, 0);   // unlit: the vertex colour itself
    DrawLitQuad(0, 0, W, H, 0xFF123456);
    // No lighting arithmetic is involved, so the match has to be exact.
    EXPECT_EQ(ReadBackBuffer(*device)[20], 0xFF123456u);
}

TEST_F(FixedFixture, PointLightWithRangeAndAttenuation)
{
    Set2DView(*device, W, H);
    EngineMaterial(0xFF000000);
    device->SetRenderState(GfxRS::Lighting, 1);
    // The light sits over the quad's centre, so every corner is equally far.
    const float cx = 8, cy = 6, h = 10, range = 40;
    GfxLight light;
    light.type = GfxLightType::Point;
    light.diffuse = {1, 1, 1, 0};
    // Negative z is the side the quad's normal points to; from the other side N.L would be clamped
    // to zero.
    light.position = {cx, cy, -h};
    light.range = range;
    light.attenuation0 = 1;
    light.attenuation1 = 1 / range;
    device->SetLight(1, light);
    device->LightEnable(1, true);
    DrawLitQuad(cx - 6, cy - 4, cx + 6, cy + 4, 0xFFFFFFFF);
    double d = std::sqrt(36.0 + 16.0 + h * h);
    // With d = sqrt(152), about 12.33, this is 0.811 / 1.308 = 0.62, or 158 of 255. Light is
    // worked out at the corners and interpolated, so the centre pixel shows the corner value;
    // lighting the centre itself, at distance 10, would give 0.8.
    double v = (h / d) / (1.0 + d / range);
    EXPECT_TRUE(Near(ReadBackBuffer(*device)[6 * W + 8], Pack(v, v, v), 1));

    // The ambient colour is black, so a light that is out of range must leave exactly black.
    light.range = 5;   // every corner out of range: unlit
    device->SetLight(1, light);
    device->Clear(GfxClear_Target, 0xFF000000, 1, 0);
    DrawLitQuad(cx - 6, cy - 4, cx + 6, cy + 4, 0xFFFFFFFF);
    EXPECT_EQ(ReadBackBuffer(*device)[6 * W + 8], 0xFF000000u);
}

TEST_F(FixedFixture, TableFogInTheOrthographicViewUsesDeviceDepth)
{
    // The renderer's 2D view: eye at z -16000, range 1..32000, fog range given
    // as device depth (distance - near) / (far - near).
    Set2DView(*device, W, H);
    device->SetRenderState(GfxRS::Lighting, 0);
    device->SetRenderState(GfxRS::FogEnable, 1);
    device->SetRenderState(GfxRS::FogTableMode, GfxFog_Linear);
    device->SetRenderState(GfxRS::FogColor, 0xFF0000FF);
    const float start = 16000, end = 17000, zn = 1, zf = 32000;
    // Render states take integers, so the float travels as its bit pattern.
    device->SetRenderState(GfxRS::FogStart, Gfx_FloatBits((start - zn) / (zf - zn)));
    device->SetRenderState(GfxRS::FogEnd, Gfx_FloatBits((end - zn) / (zf - zn)));
    struct Case { float z; double f; };
    // The fog factor is the share of the quad's own colour that remains. At z 500 the distance is
    // 16500, so f = (17000 - 16500) / 1000 = 0.5. At z -100 the quad lies before the fog start and
    // at z 2000 beyond its end, so f is clamped to 1 and 0.
    const Case cases[] = {{500, 0.5}, {250, 0.75}, {-100, 1.0}, {2000, 0.0}};
    for (const Case& c : cases) {
        device->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        V24 q[6];
        Quad24(q, 0, 0, W, H, 0xFFFFFFFF, c.z);
        device->SetFVF(0x142);
        device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V24));
        // White fades to blue, so the blue channel stays full for every f while red and green
        // equal f.
        uint32_t want = Pack(c.f, c.f, 1.0);
        EXPECT_TRUE(Near(ReadBackBuffer(*device)[30], want, 1)) << "z " << c.z;
    }
}

TEST_F(FixedFixture, PerspectiveFogKindsAtAKnownDepth)
{
    device->SetTransform(GfxTransform::View, GfxMatrix::Identity());
    device->SetTransform(GfxTransform::Projection, Matrix_PerspectiveFov(1.5707964f, float(W) / H, 1, 100));
    device->SetRenderState(GfxRS::Lighting, 0);
    device->SetRenderState(GfxRS::FogEnable, 1);
    device->SetRenderState(GfxRS::FogColor, 0xFFFF0000);
    device->SetRenderState(GfxRS::FogStart, Gfx_FloatBits(5));
    device->SetRenderState(GfxRS::FogEnd, Gfx_FloatBits(25));
    device->SetRenderState(GfxRS::FogDensity, Gfx_FloatBits(0.1f));
    struct Case { const char* name; uint32_t table, vertex; double f; };
    // The quad lies at eye depth 10: linear fog gives (25 - 10) / (25 - 5) = 0.75. Density times
    // depth is 1, so exp and exp2 both give exp(-1), about 0.368. Device depth would be about 0.91
    // here, short of the start at 5, so the table linear case would show no fog if it used that.
    const Case cases[] = {
        {"table linear on eye depth", GfxFog_Linear, GfxFog_None, 0.75},
        {"vertex linear", GfxFog_None, GfxFog_Linear, 0.75},
        {"vertex exp", GfxFog_None, GfxFog_Exp, std::exp(-1.0)},
        {"table exp2", GfxFog_Exp2, GfxFog_None, std::exp(-1.0)},
    };
    for (const Case& c : cases) {
        // Both modes are set for each case, so that the previous case's mode does not linger
        // beside the new one.
        device->SetRenderState(GfxRS::FogTableMode, c.table);
        device->SetRenderState(GfxRS::FogVertexMode, c.vertex);
        device->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        V24 q[6];
        // A 90 degree field of view sees 10 units up and down and about 13.3 sideways at depth 10,
        // so the quad covers the whole target. Its corners share one depth but lie far off axis,
        // so fog by radial distance would give a different result.
        Quad24(q, -40, -40, 40, 40, 0xFF00FF00, 10);
        device->SetFVF(0x142);
        device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V24));
        uint32_t want = Pack(1.0 - c.f, c.f, 0.0);
        EXPECT_TRUE(Near(ReadBackBuffer(*device)[6 * W + 8], want, 1)) << c.name;
    }
}

TEST_F(FixedFixture, StageOperationsCombineTextureAndDiffuse)
{
    Set2DView(*device, W, H);
    device->SetRenderState(GfxRS::Lighting, 0);
    GfxRef<GfxTexture> tex;
    device->CreateTexture(1, 1, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.out());
    // With a single texel, neither the texture coordinates nor the filter can affect the sampled
    // colour.
    GfxLockedRect lr;
    tex->LockRect(0, lr, nullptr, 0);
    const uint32_t texel = 0xFF804020;
    memcpy(lr.bits, &texel, 4);
    tex->UnlockRect(0);
    device->SetTexture(0, tex.get());
    device->SetRenderState(GfxRS::TextureFactor, 0xFF102030);
    struct Case { uint32_t op, arg1, arg2; uint32_t want; };
    const uint32_t diffuse = 0xFF4080C0;
    // Modulate gives 0xFF202018, for example 0x80 * 0x40 / 255 = 32 in red. The sums stay below
    // 255, so Add is not tested for saturation. Complement takes each colour channel from 255,
    // turning 0x80 into 0x7F. Disable ignores both arguments and passes the diffuse colour
    // through.
    const Case cases[] = {
        {GfxTOP_SelectArg1, GfxTA_Texture, GfxTA_Diffuse, 0xFF804020},
        {GfxTOP_SelectArg2, GfxTA_Texture, GfxTA_Diffuse, 0xFF4080C0},
        {GfxTOP_Modulate, GfxTA_Texture, GfxTA_Diffuse, Pack(0x80 / 255.0 * 0x40 / 255.0, 0x40 / 255.0 * 0x80 / 255.0,
                                                              0x20 / 255.0 * 0xC0 / 255.0)},
        {GfxTOP_Add, GfxTA_Texture, GfxTA_Diffuse, 0xFFC0C0E0},
        {GfxTOP_Add, GfxTA_Texture, GfxTA_TFactor, 0xFF906050},
        {GfxTOP_SelectArg1, GfxTA_Texture | GfxTA_Complement, GfxTA_Diffuse, 0xFF7FBFDF},
        {GfxTOP_Disable, GfxTA_Texture, GfxTA_Diffuse, 0xFF4080C0},
    };
    for (const Case& c : cases) {
        // Only the colour operation and its arguments vary; the alpha stage keeps the fixture's
        // modulate, and opaque inputs keep the result's alpha at 0xFF.
        device->SetTextureStageState(0, GfxTSS::ColorOp, c.op);
        device->SetTextureStageState(0, GfxTSS::ColorArg1, c.arg1);
        device->SetTextureStageState(0, GfxTSS::ColorArg2, c.arg2);
        device->Clear(GfxClear_Target, 0xFF000000, 1, 0);
        V24 q[6];
        Quad24(q, 0, 0, W, H, diffuse);
        device->SetFVF(0x142);
        device->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, q, sizeof(V24));
        EXPECT_TRUE(Near(ReadBackBuffer(*device)[10], c.want, 1)) << "op " << c.op << " arg1 " << c.arg1;
    }
}
