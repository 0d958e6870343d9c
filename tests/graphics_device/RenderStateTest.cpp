// The render-state cache on the recording device: what reaches the device,
// when, and in the device's numbering.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/GR_Batch.h"
#include "graphics/GR_Flush.h"
#include "graphics_device/GraphicsTestUtil.h"

using RenderStates = grtest::RecordingDeviceFixture;

// Checks that the render-state cache keeps what the engine asks for apart from what the device
// has, and passes on only the differences, translated to device values. The tests set states
// through the cache or the GR_ functions, then look at the dirty mask, the cached value or the
// recording device. Setting a state changes the cache alone, so a check on the device has to come
// after a Flush, a ForceAll or a GR_RestoreRenderState.
TEST_F(RenderStates, ToggledAndSetBackCausesNoStateCallAndDoesNotEndTheBatch)
{
    g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 0);
    EXPECT_NE(g_RenderStateCache.DirtyMask(), 0u);
    // The fixture has flushed with blending on, so 1 is what the device already holds and the
    // dirty bit clears again.
    g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 1);
    EXPECT_EQ(g_RenderStateCache.DirtyMask(), 0u);   // the batch goes on

    // A lambda without captures can reach a static local but not an ordinary one. The zeroing
    // matters when the test is repeated in one process, since the counter keeps its value.
    static int draws;
    draws = 0;
    g_pfnBatchDrawPending = [] { ++draws; };
    GR_Texture_SetInterpolationExt(3, false);
    GR_Texture_SetInterpolationExt(3, true);
    GraphicsFlush();
    g_pfnBatchDrawPending = GR_Batch_DrawPending;
    EXPECT_EQ(draws, 1);   // the flush itself draws what the batch holds
    EXPECT_EQ(device->Stats().stateChanges, 0u);
    EXPECT_EQ(device->Stats().drawCalls, 0u);
    EXPECT_TRUE(device->Log().empty());
}

TEST_F(RenderStates, FlushTranslatesIntoDeviceValues)
{
    struct Case { int index; uint32_t value; GfxRS state; uint32_t expect; };
    // Values without a device counterpart fall back to a fixed choice: fill mode 9 becomes solid,
    // blend factor 18 zero, alpha function 0 always, vertex fog 5 linear and stencil operation 9
    // keep. The colour write mask keeps its low four bits, so 0x35 becomes 5, while the stencil
    // reference goes through unchanged.
    static const Case kCases[] = {
        {kRS_FillMode, 1, GfxRS::FillMode, GfxFill_Point},
        {kRS_FillMode, 9, GfxRS::FillMode, GfxFill_Solid},
        {kRS_ShadeMode, 1, GfxRS::ShadeMode, GfxShade_Flat},
        {kRS_CullMode, 1, GfxRS::CullMode, GfxCull_CW},
        {kRS_CullMode, 2, GfxRS::CullMode, GfxCull_CCW},
        {kRS_CullMode, 7, GfxRS::CullMode, GfxCull_None},
        {kRS_SrcBlend, 17, GfxRS::SrcBlend, 17},
        {kRS_SrcBlend, 18, GfxRS::SrcBlend, GfxBlend_Zero},
        {kRS_DestBlend, 0, GfxRS::DestBlend, GfxBlend_Zero},
        {kRS_ZFunc, 7, GfxRS::ZFunc, GfxCmp_GreaterEqual},
        {kRS_AlphaFunc, 0, GfxRS::AlphaFunc, GfxCmp_Always},
        {kRS_FogTableMode, 2, GfxRS::FogTableMode, GfxFog_Exp2},
        {kRS_FogVertexMode, 5, GfxRS::FogVertexMode, GfxFog_Linear},
        {kRS_ColourWriteEnable, 0x35, GfxRS::ColorWriteEnable, 5},
        {kRS_StencilFail, 8, GfxRS::StencilFail, GfxStencilOp_Decr},
        {kRS_StencilPass, 9, GfxRS::StencilPass, GfxStencilOp_Keep},
        {kRS_StencilRef, 77, GfxRS::StencilRef, 77},
    };
    for (const Case& c : kCases) {
        g_RenderStateCache.SetRenderState(c.index, c.value);
        // The flush belongs inside the loop: several rows use the same state, and a later value
        // would replace the earlier one before the device saw it.
        g_RenderStateCache.Flush();
        EXPECT_EQ(device->GetRenderState(c.state), c.expect) << c.index << " = " << c.value;
        EXPECT_EQ(g_RenderStateCache.DirtyMask(), 0u);
    }
}

TEST_F(RenderStates, SamplerStatesTranslateFilterAndAddress)
{
    GR_Texture_SetInterpolation(false);
    GR_Texture_SetRepeat(true);
    g_RenderStateCache.Flush();
    // The calls without a stage number reach all eight stages. The Ext forms below change one, so
    // stage 2 clamps while stage 1 still wraps.
    for (uint32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(device->GetSamplerState(s, GfxSamp::MagFilter), uint32_t(GfxFilter_Point)) << s;
        EXPECT_EQ(device->GetSamplerState(s, GfxSamp::MinFilter), uint32_t(GfxFilter_Point)) << s;
        EXPECT_EQ(device->GetSamplerState(s, GfxSamp::AddressU), uint32_t(GfxAddress_Wrap)) << s;
    }
    GR_Texture_SetRepeatExt(2, false);
    GR_Texture_SetInterpolationExt(8, true);    // no stage 8: nothing happens
    GR_Texture_SetInterpolationExt(-1, true);
    g_RenderStateCache.Flush();
    EXPECT_EQ(device->GetSamplerState(2, GfxSamp::AddressV), uint32_t(GfxAddress_Clamp));
    EXPECT_EQ(device->GetSamplerState(1, GfxSamp::AddressV), uint32_t(GfxAddress_Wrap));
    EXPECT_FALSE(GR_Texture_GetInterpolation());
    // Stage 8, sampler state 4 and render state 33 each lie just past the last valid index.
    // Reading them gives 0.
    EXPECT_EQ(g_RenderStateCache.GetSamplerState(8, 0), 0u);
    EXPECT_EQ(g_RenderStateCache.GetSamplerState(0, 4), 0u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(33), 0u);
}

TEST_F(RenderStates, ForceAllSendsEveryStateAgain)
{
    // The device lost its states (as after a reset): everything goes again.
    ASSERT_EQ(device->Reset(device->GetPresentParams()), GfxResult::Ok);
    device->ResetStats();
    // The reset went straight to the device, so the cache still takes its values as delivered and
    // a plain Flush would find nothing to send.
    g_RenderStateCache.ForceAll();
    EXPECT_EQ(device->GetRenderState(GfxRS::SrcBlend), uint32_t(GfxBlend_SrcAlpha));
    EXPECT_EQ(device->GetRenderState(GfxRS::DestBlend), uint32_t(GfxBlend_InvSrcAlpha));
    EXPECT_EQ(device->GetRenderState(GfxRS::AlphaFunc), uint32_t(GfxCmp_Greater));
    EXPECT_EQ(device->GetRenderState(GfxRS::StencilWriteMask), 0xFFFFFFFFu);
    EXPECT_EQ(g_RenderStateCache.DirtyMask(), 0u);
}

TEST_F(RenderStates, SaveAndRestoreOnlyDirtyRealDifferences)
{
    g_RenderStateCache.Save();
    g_RenderStateCache.SetRenderState(kRS_ZFunc, 8);
    g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 0);
    GR_Texture_SetRepeatExt(0, false);
    g_RenderStateCache.Flush();
    // Restore writes the saved values into the cache only. The flush in between gave the device
    // the changed ones, so each restored value differs from the device and waits for the next
    // flush.
    g_RenderStateCache.Restore();
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ZFunc), 4u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_AlphaBlendEnable), 1u);
    EXPECT_EQ(g_RenderStateCache.GetSamplerState(0, 2), 0u);
    // Besides the two render states, bits 2 and 3 are set for the two address directions of stage
    // 0, where 0 stands for wrap. States that were not changed since Save stay out of the mask.
    EXPECT_EQ(g_RenderStateCache.DirtyMask(), (1ull << kRS_ZFunc) | (1ull << kRS_AlphaBlendEnable) | (1ull << 2) |
                                                  (1ull << 3));
    uint32_t states[32];
    EXPECT_EQ(g_RenderStateCache.WriteStates(states), 32);
    // State numbers start at 1 and the array at 0, so state n is found at n - 1 and the last slot
    // belongs to state 32.
    EXPECT_EQ(states[kRS_ZFunc - 1], 4u);
    EXPECT_EQ(states[31], 0xFFFFFFFFu);
}

TEST_F(RenderStates, BlendModes)
{
    struct Case { int mode; uint32_t src, dest; };
    // Mode 99 does not exist and gets the pair of mode 0. It follows mode 3, so 5 and 6 must
    // really be written again and cannot be left over from the first row.
    static const Case kCases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {99, 5, 6}};
    for (const Case& c : kCases) {
        GR_Draw_SetBlendMode(c.mode);
        EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_SrcBlend), c.src) << c.mode;
        EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_DestBlend), c.dest) << c.mode;
    }
    GR_Draw_SetColourWriteEnable(true, false, true, false);
    // The flags fill the mask from the lowest bit up: the first and third give 1 + 4 = 5.
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ColourWriteEnable), 5u);
    GR_D3D_SetCulling(true);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_CullMode), 2u);
    GR_D3D_SetShading(false);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ShadeMode), 1u);
    GR_Draw_SetAlphaTest(true);
    EXPECT_TRUE(GR_Draw_GetAlphaTest());
    GR_Draw_SetAlphaTestRefValue(40);
    EXPECT_EQ(GR_Draw_GetAlphaTestRefValue(), 40u);
}

TEST_F(RenderStates, FogTakesSixteenBitRangeAndSwapsColour)
{
    GR_D3D_SetView(0, 0, 640, 480, 0);   // orthographic range 1..32000
    // Both distances are cut to signed 16 bits. 65536 + 4464 loses its upper part and leaves 4464;
    // 40000 is above 32767 and turns into -25536.
    GR_D3D_SetFog(true, 0x112233, 65536 + 4464, 40000);
    EXPECT_TRUE(g_bFogEnabled);
    EXPECT_EQ(g_FogStart, 4464.0f);
    EXPECT_EQ(g_FogEnd, 40000.0f - 65536.0f);   // 40000 does not fit: it wraps
    // The outer bytes of 0x112233 change places, giving 0x332211, and the top byte is filled with
    // FF.
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_FogColour), 0xFF332211u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_FogTableMode), 3u);
    // Under an orthographic view the cached fog start is a fraction of the depth range, (4464 - 1)
    // / 31999 or about 0.139, stored as the bits of a float.
    EXPECT_FLOAT_EQ(Gfx_BitsFloat(g_RenderStateCache.GetRenderState(kRS_FogStart)), (4464.0f - 1) / 31999.0f);
    GR_D3D_SetFog(false, 0, 0, 0);
    EXPECT_FALSE(g_bFogEnabled);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_FogEnable), 0u);
}

TEST_F(RenderStates, FogNeedsACapability)
{
    // Installing again replaces the fixture's device and resets the cache. With no fog bit at all,
    // the request leaves fog off.
    Install(grtest::RecordingCapsWith(0));
    GR_D3D_SetFog(true, 0xFFFFFF, 0, 100);
    EXPECT_FALSE(g_bFogEnabled);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_FogEnable), 0u);

    // The fixture's usual device also offers table fog, and then the table mode is the one set.
    // With the vertex bit alone, the linear mode 3 goes to the vertex state instead.
    Install(grtest::RecordingCapsWith(GfxRasterCaps_FogVertex));
    GR_D3D_SetFog(true, 0xFFFFFF, 0, 100);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_FogVertexMode), 3u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_RangeFogEnable), 1u);
}

TEST_F(RenderStates, RestoreReturnsInterpolationToTheGameSetting)
{
    g_bGameInterpolation = false;
    GR_Texture_SetInterpolation(true);
    GR_Texture_SetRepeatExt(0, true);
    GR_Texture_SetRepeatExt(5, false);
    GR_D3D_SetFog(true, 0x0000FF, 10, 20);
    ASSERT_EQ(device->Reset(device->GetPresentParams()), GfxResult::Ok);
    // Interpolation comes from the game setting, so the true set above is dropped. Repeat is taken
    // from stage 0 and spread over all eight, which undoes the clamp on stage 5. Fog, in contrast,
    // keeps what was last asked for and is sent to the device again.
    GR_RestoreRenderState();
    EXPECT_FALSE(GR_Texture_GetInterpolation());
    for (int s = 0; s < 8; ++s) EXPECT_EQ(g_RenderStateCache.GetSamplerState(s, 2), 0u) << s;   // repeat of stage 0
    EXPECT_EQ(device->GetSamplerState(5, GfxSamp::AddressU), uint32_t(GfxAddress_Wrap));
    EXPECT_EQ(device->GetSamplerState(0, GfxSamp::MagFilter), uint32_t(GfxFilter_Point));
    EXPECT_EQ(device->GetRenderState(GfxRS::FogEnable), 1u);
    EXPECT_EQ(device->GetRenderState(GfxRS::FogColor), 0xFFFF0000u);
    EXPECT_EQ(device->GetTextureStageState(0, GfxTSS::ColorOp), uint32_t(GfxTOP_Modulate));
    EXPECT_EQ(device->GetRenderState(GfxRS::AlphaBlendEnable), 1u);
}
