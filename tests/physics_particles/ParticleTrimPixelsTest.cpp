// Shape particles drawn texel for pixel cover only the part of their picture
// that is not clear: on the OpenGL device without a display, with the plain
// 2D view of the target, the same scene drawn with every quad whole and with
// the quads cut gives the same pixels, bit for bit (colour and alpha), with
// point and linear filtering, normal and additive blending, over a partly
// transparent background, at fractional positions and across the target's
// edges; and a scene the cut must not touch (rotated, scaled, another view,
// a blend that shows clear texels) draws no quad cut.
#include "ParticleFixture.h"
#include "platform_gfx/GfxTestUtil.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_BuiltinImages.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/gl/GLDevice.h"

#include <memory>

namespace {

constexpr uint32_t W = 160, H = 120;

class ParticleTrimPixels : public ::testing::Test {
protected:
    std::unique_ptr<GfxSystem> system;
    std::unique_ptr<GfxDevice> device;
    int m_renderWidth = 0, m_renderHeight = 0;
    bool m_interpolation = false;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        Particle_ResetRunState();
        // Bit for bit on the general path (GLFastPathPixelTest holds the
        // fast paths to the sampling rule).
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device, true));
        gfxtest::Set2DStates(*device);
        g_pD3DDevice = device.get();
        m_renderWidth = g_RenderWidth;
        m_renderHeight = g_RenderHeight;
        m_interpolation = GR_Texture_GetInterpolation();
        g_RenderWidth = int(W);
        g_RenderHeight = int(H);
        g_DrawingDepth = 0;
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
        g_RenderStateCache.Reset();
        g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 1);
        GR_Draw_SetBlendMode(0);
        GR_D3D_TransformSetIdentity();
        GR_D3D_SetView(0, 0, float(W), float(H), 0);
        size_t size = 0;
        const uint8_t* table = GR_BuiltinImageTable(size);
        ASSERT_TRUE(GR_Texture_RegisterBuiltins(table, size));
        Particle_InitShapeTextures();
        g_bParticleShapeTrim = true;
    }
    void TearDown() override
    {
        g_bParticleShapeTrim = true;
        GR_Texture_SetInterpolation(m_interpolation);
        g_RenderWidth = m_renderWidth;
        g_RenderHeight = m_renderHeight;
        Particle_FreeShapeTextures();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
        device.reset();
        system.reset();
        Particle_ResetRunState();
        TestSupport_ResetRunState();
    }

    // Draws the system over a partly transparent background with the cut on
    // or off; the pixels read back and the quads drawn cut.
    std::vector<uint32_t> Draw(int sys, bool cut, uint64_t& trimmed)
    {
        g_bParticleShapeTrim = cut;
        EXPECT_EQ(device->BeginScene(), GfxResult::Ok);
        EXPECT_EQ(device->Clear(GfxClear_Target, 0x60305070, 1.0f, 0), GfxResult::Ok);
        const uint64_t before = g_ParticleQuadsTrimmed;
        ParticleSystem_Draw(sys);
        GraphicsFlush();
        trimmed = g_ParticleQuadsTrimmed - before;
        std::vector<uint32_t> px = gfxtest::ReadBackBuffer(*device);
        device->EndScene();
        GR_Batch_NewFrame();
        return px;
    }
};

// Particles of every shape at fractional places, some across the edges,
// in several colours and alphas, half of them of an additive type.
int Scene(int& cuttable)
{
    const int sys = ParticleSystem_Create();
    cuttable = 0;
    int n = 0;
    for (int shape = 0; shape < kParticleShapeCount; ++shape)
        for (int additive = 0; additive < 2; ++additive) {
            const int t = ParticleType_Create();
            ParticleType_Shape(t, shape);
            ParticleType_Blend(t, additive != 0);
            for (int k = 0; k < 12; ++k, ++n) {
                const float x = float((n * 37) % (W + 40)) - 20.0f + float(k % 4) * 0.25f;
                const float y = float((n * 53) % (H + 40)) - 20.0f + float(k % 3) * 0.3f;
                const uint32_t colour = 0x102030u * uint32_t(1 + n % 7) & 0xFFFFFFu;
                ParticleSystem_CreateParticlesColour(sys, x, y, t, colour, 1);
                ParticleSystem_Get(sys)->particles.back().alpha = 0.2f + 0.1f * float(k % 8);
                if (g_ParticleShapeTrims[shape].on) ++cuttable;
            }
        }
    return sys;
}

TEST_F(ParticleTrimPixels, CutQuadsDrawTheSamePixelsAsWholeOnes)
{
    // The pixel dot and the line have clear margins to cut; the pixel dot's
    // 4 x 4 texels are drawn from 8 x 8.
    ASSERT_TRUE(g_ParticleShapeTrims[0].on);
    EXPECT_EQ(g_ParticleShapeTrims[0].right - g_ParticleShapeTrims[0].left, 8);
    EXPECT_EQ(g_ParticleShapeTrims[0].bottom - g_ParticleShapeTrims[0].top, 8);
    EXPECT_TRUE(g_ParticleShapeTrims[3].on);
    int cuttable = 0;
    const int sys = Scene(cuttable);
    ASSERT_GT(cuttable, 0);
    for (bool interpolate : {false, true}) {
        SCOPED_TRACE(interpolate ? "linear filtering" : "point filtering");
        GR_Texture_SetInterpolation(interpolate);
        uint64_t cutWhole = 0, cutCut = 0;
        const std::vector<uint32_t> whole = Draw(sys, false, cutWhole);
        GR_Texture_SetInterpolation(interpolate);
        const std::vector<uint32_t> cut = Draw(sys, true, cutCut);
        EXPECT_EQ(cutWhole, 0u);
        EXPECT_EQ(cutCut, uint64_t(cuttable));
        size_t changed = 0, differ = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            changed += whole[i] != 0x60305070u;
            if (whole[i] != cut[i] && ++differ <= 5)
                ADD_FAILURE() << "pixel " << i % W << "," << i / W << ": whole " << std::hex << whole[i] << " cut "
                              << cut[i];
        }
        EXPECT_GT(changed, 1000u);   // the scene draws
        EXPECT_EQ(differ, 0u);
    }
}

TEST_F(ParticleTrimPixels, NothingIsCutUnlessEveryTexelLandsOnAPixelAndClearOnesChangeNothing)
{
    struct Case {
        const char* what;
        void (*set)(int sys, int type);
    };
    const Case cases[] = {
        {"rotated", [](int, int t) { ParticleType_Orientation(t, 30, 30, 0, 0, false); }},
        {"twice the size", [](int, int t) { ParticleType_Size(t, 2, 2, 0, 0); }},
        {"scaled on one axis", [](int, int t) { ParticleType_Scale(t, 1, 0.5f); }},
        {"a zoomed view", [](int, int) { GR_D3D_SetView(0, 0, float(W) / 2, float(H) / 2, 0); }},
        {"a world transform", [](int, int) { GR_D3D_TransformSetTranslation(0.5f, 0, 0); }},
        {"blending off", [](int, int) { g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 0); }},
        {"a blend adding the source whole", [](int, int) { GR_Draw_SetBlendModeExt(GfxBlend_One, GfxBlend_One); }},
        {"a subtracting blend", [](int, int) { GR_Draw_SetBlendMode(3); }},
        {"depth written", [](int, int) {
             g_RenderStateCache.SetRenderState(kRS_ZEnable, 1);
             g_RenderStateCache.SetRenderState(kRS_ZWriteEnable, 1);
         }},
        {"stencil on", [](int, int) { g_RenderStateCache.SetRenderState(kRS_StencilEnable, 1); }},
        {"fog on", [](int, int) { g_RenderStateCache.SetRenderState(kRS_FogEnable, 1); }},
        {"the stage's alpha the vertex's", [](int, int) {
             GraphicsFlush();
             g_pD3DDevice->SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_SelectArg2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Particle_ResetRunState();
        g_RenderStateCache.Reset();
        g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 1);
        GR_Draw_SetBlendMode(0);
        GraphicsFlush();
        gfxtest::Set2DStates(*device);
        GR_D3D_TransformSetIdentity();
        GR_D3D_SetView(0, 0, float(W), float(H), 0);
        const int sys = ParticleSystem_Create(), t = ParticleType_Create();
        ParticleSystem_CreateParticles(sys, 50, 40, t, 3);
        uint64_t cut = 0;
        Draw(sys, true, cut);
        EXPECT_EQ(cut, 3u) << "the plain case cuts";
        ParticleSystem_ClearParticles(sys);
        c.set(sys, t);   // a type's settings reach the particles made after them
        ParticleSystem_CreateParticles(sys, 50, 40, t, 3);
        Draw(sys, true, cut);
        EXPECT_EQ(cut, 0u);
    }
}

}  // namespace
