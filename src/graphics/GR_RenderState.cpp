/*
 * Holds the render and sampler states that drawing asks for and sends the device just those that
 * changed. Setters write pending values into g_RenderStateCache, which keeps a dirty bit wherever
 * pending differs from applied; Flush then passes the dirty entries to GR_D3D_SetRenderState and
 * GR_D3D_SetSamplerState, which turn engine values into device values. Fog, interpolation, repeat
 * and hidden-surface settings are also kept in globals, from which GR_RestoreRenderState rebuilds
 * the cache before forcing everything out. Texture stage blending bypasses the cache and goes
 * straight to the device, so the batch has to be flushed before it changes.
 */
#include "graphics/GR_RenderState.h"

#include "core/RealConvert.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/GfxDevice.h"

CRenderStateCache g_RenderStateCache;
bool     g_StageInterpolation[kSamplerStages] = {true, false, false, false, false, false, false, false};
bool     g_StageRepeat[kSamplerStages] = {};
bool     g_bFogEnabled = false;
uint32_t g_FogColour = 0;
float    g_FogStart = 0.0f, g_FogEnd = 1.0f;
bool     g_bGameInterpolation = false;
int      g_BaseTextureStage = 0;

namespace {

// The device state of each engine state; 0 where the device has none.
constexpr uint32_t kDeviceState[kRenderStateCount] = {
    0,
    uint32_t(GfxRS::ZEnable), uint32_t(GfxRS::FillMode), uint32_t(GfxRS::ShadeMode),
    uint32_t(GfxRS::ZWriteEnable), uint32_t(GfxRS::AlphaTestEnable), uint32_t(GfxRS::SrcBlend),
    uint32_t(GfxRS::DestBlend), uint32_t(GfxRS::CullMode), uint32_t(GfxRS::ZFunc), uint32_t(GfxRS::AlphaRef),
    uint32_t(GfxRS::AlphaFunc), uint32_t(GfxRS::AlphaBlendEnable), uint32_t(GfxRS::FogEnable),
    0,
    uint32_t(GfxRS::FogColor), uint32_t(GfxRS::FogTableMode), uint32_t(GfxRS::FogStart), uint32_t(GfxRS::FogEnd),
    0,
    uint32_t(GfxRS::RangeFogEnable), uint32_t(GfxRS::Lighting),
    0,
    uint32_t(GfxRS::FogVertexMode), uint32_t(GfxRS::ColorWriteEnable), uint32_t(GfxRS::StencilEnable),
    uint32_t(GfxRS::StencilFail), uint32_t(GfxRS::StencilZFail), uint32_t(GfxRS::StencilPass),
    uint32_t(GfxRS::StencilFunc), uint32_t(GfxRS::StencilRef), uint32_t(GfxRS::StencilMask),
    uint32_t(GfxRS::StencilWriteMask),
};

// Fog distances travel as the bit pattern of a float in a 32-bit state word; this is 1.0f.
constexpr uint32_t kFloatOne = 0x3F800000u;

// These are engine values, still to be translated on the way out: cull 0 becomes none, stencil
// operation 1 becomes keep and stencil function 8 becomes always. The order must match
// kDeviceState, since both are indexed by the same state number.
constexpr uint32_t kDefaults[kRenderStateCount] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0, kFloatOne, 0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0,
    0xFFFFFFFFu, 0xFFFFFFFFu,
};

constexpr GfxSamp kSamplerState[kSamplerStatesPerStage] = {GfxSamp::MagFilter, GfxSamp::MinFilter,
                                                            GfxSamp::AddressU, GfxSamp::AddressV};

// The four maps below pass the values the device shares with the engine and replace the rest with
// a fixed fallback, so an out-of-range number from a caller never reaches the device.
uint32_t BlendMap(uint32_t v) { return (v >= 2 && v <= 17) ? v : GfxBlend_Zero; }
uint32_t CompareMap(uint32_t v) { return (v >= 1 && v <= 7) ? v : GfxCmp_Always; }
uint32_t FogMap(uint32_t v) { return v <= 2 ? v : GfxFog_Linear; }
uint32_t StencilOpMap(uint32_t v) { return (v >= 2 && v <= 8) ? v : GfxStencilOp_Keep; }

enum FogKind { kFogNone, kFogTable, kFogVertex };

// Table fog wins when the device offers both kinds. Without a device the answer is none, which
// makes ApplyFog switch fog off.
FogKind DeviceFogKind()
{
    if (!g_pD3DDevice) return kFogNone;
    uint32_t caps = g_pD3DDevice->GetCaps().rasterCaps;
    if (caps & GfxRasterCaps_FogTable) return kFogTable;
    if (caps & GfxRasterCaps_FogVertex) return kFogVertex;
    return kFogNone;
}

// Fog with the colour already as 0xAARRGGBB and the range as floats.
void ApplyFog(bool on, uint32_t argb, float start, float end)
{
    // Asking for fog on a device without it takes the same path as switching it off. That path
    // leaves the stored colour and range as they were.
    FogKind kind = DeviceFogKind();
    if (on && kind != kFogNone) {
        g_RenderStateCache.SetRenderState(kRS_FogEnable, 1);
        if (kind == kFogTable) {
            g_RenderStateCache.SetRenderState(kRS_FogTableMode, GfxFog_Linear);
        } else {
            g_RenderStateCache.SetRenderState(kRS_FogVertexMode, GfxFog_Linear);
            g_RenderStateCache.SetRenderState(kRS_RangeFogEnable, 1);
        }
        g_RenderStateCache.SetRenderState(kRS_FogColour, argb);
        g_bFogEnabled = true;
        g_FogColour = argb;
        g_FogStart = start;
        g_FogEnd = end;
        // Must come after the range is stored, because the helper reads g_FogStart and g_FogEnd.
        GR_D3D_ApplyFogRange();
    } else {
        g_RenderStateCache.SetRenderState(kRS_FogEnable, 0);
        g_bFogEnabled = false;
    }
}

}  // namespace

uint32_t RenderState_Default(int index)
{
    return (index >= 0 && index < kRenderStateCount) ? kDefaults[index] : 0;
}

// Values are cached untranslated and pass through here only when sent, so the getters return what
// the caller set, even where the device receives a fallback.
uint32_t RenderState_Translate(int index, uint32_t v)
{
    switch (index) {
    case kRS_FillMode: return (v == 1 || v == 2) ? v : GfxFill_Solid;
    case kRS_ShadeMode: return v == 1 ? GfxShade_Flat : GfxShade_Gouraud;
    case kRS_SrcBlend:
    case kRS_DestBlend: return BlendMap(v);
    case kRS_CullMode: return v == 1 ? GfxCull_CW : v == 2 ? GfxCull_CCW : GfxCull_None;
    case kRS_ZFunc:
    case kRS_AlphaFunc:
    case kRS_StencilFunc: return CompareMap(v);
    case kRS_FogTableMode:
    case kRS_FogVertexMode: return FogMap(v);
    case kRS_ColourWriteEnable: return v & 0xF;
    case kRS_StencilFail:
    case kRS_StencilZFail:
    case kRS_StencilPass: return StencilOpMap(v);
    default: return v;
    }
}

void GR_D3D_SetRenderState(int index, uint32_t value)
{
    // Entries with no device state are dropped here, though the cache still stores them and
    // returns them to readers.
    if (!g_pD3DDevice || index <= 0 || index >= kRenderStateCount || kDeviceState[index] == 0) return;
    g_pD3DDevice->SetRenderState(GfxRS(kDeviceState[index]), RenderState_Translate(index, value));
}

void GR_D3D_SetSamplerState(int stage, int state, uint32_t value)
{
    if (!g_pD3DDevice || stage < 0 || stage >= kSamplerStages || state < 0 || state >= kSamplerStatesPerStage)
        return;
    uint32_t v;
    // States 0 and 1 are the filters, 2 and 3 the address modes. Zero means linear or wrap and
    // nonzero means point or clamp, so the sense is the reverse of a plain on/off flag.
    if (state <= 1) v = value ? GfxFilter_Point : GfxFilter_Linear;
    else v = value ? GfxAddress_Clamp : GfxAddress_Wrap;
    g_pD3DDevice->SetSamplerState(uint32_t(stage), kSamplerState[state], v);
}

// ---- the cache

void CRenderStateCache::Reset()
{
    for (int i = 0; i < kRenderStateCount; ++i) m_applied[i] = m_pending[i] = kDefaults[i];
    // Pending and applied are equal after the loop, so a comparison would find nothing to send.
    // Setting the bits by hand makes the next Flush send every default.
    m_renderDirty = ~0ull;
    for (int i = 0; i < kSamplerStateCount; ++i) m_samplerApplied[i] = m_samplerPending[i] = 0;
    Recombine();
    g_bFogEnabled = false;
    g_FogColour = 0;
    g_FogStart = 0.0f;
    g_FogEnd = 1.0f;
    for (int i = 0; i < kSamplerStages; ++i) {
        g_StageInterpolation[i] = true;
        g_StageRepeat[i] = false;
    }
    g_bHiddenSurface = true;
    g_bPerspective = true;
}

void CRenderStateCache::SetRenderState(int index, uint32_t value)
{
    if (index < 0 || index >= kRenderStateCount || m_pending[index] == value) return;
    // Going back to the applied value clears the bit. If 1 is applied, setting 0 and then 1 again
    // before a flush costs no device call.
    if (value != m_applied[index]) m_renderDirty |= 1ull << index;
    else m_renderDirty &= ~(1ull << index);
    m_pending[index] = value;
    Recombine();
}

void CRenderStateCache::SetSamplerState(int stage, int state, uint32_t value)
{
    if (stage < 0 || stage >= kSamplerStages || state < 0 || state >= kSamplerStatesPerStage) return;
    // Sampler states sit in one flat array, stage by stage; Flush and Restore recover the pair by
    // division and remainder.
    int i = stage * kSamplerStatesPerStage + state;
    if (m_samplerPending[i] == value) return;
    if (value != m_samplerApplied[i]) m_samplerDirty |= 1ull << i;
    else m_samplerDirty &= ~(1ull << i);
    m_samplerPending[i] = value;
    Recombine();
}

uint32_t CRenderStateCache::GetRenderState(int index) const
{
    return (index >= 0 && index < kRenderStateCount) ? m_pending[index] : 0;
}

uint32_t CRenderStateCache::GetSamplerState(int stage, int state) const
{
    if (stage < 0 || stage >= kSamplerStages || state < 0 || state >= kSamplerStatesPerStage) return 0;
    return m_samplerPending[stage * kSamplerStatesPerStage + state];
}

void CRenderStateCache::Flush()
{
    if (m_renderDirty) {
        for (int i = 0; i < kRenderStateCount; ++i)
            if (m_renderDirty & (1ull << i)) {
                GR_D3D_SetRenderState(i, m_pending[i]);
                // The value is recorded as applied whether or not a device was there to take it.
                // After the device's own state has changed behind the cache, ForceAll is needed to
                // bring the two together.
                m_applied[i] = m_pending[i];
            }
        m_renderDirty = 0;
    }
    if (m_samplerDirty) {
        for (int i = 0; i < kSamplerStateCount; ++i)
            if (m_samplerDirty & (1ull << i)) {
                GR_D3D_SetSamplerState(i / kSamplerStatesPerStage, i % kSamplerStatesPerStage, m_samplerPending[i]);
                m_samplerApplied[i] = m_samplerPending[i];
            }
        m_samplerDirty = 0;
    }
    m_combinedDirty = 0;
}

void CRenderStateCache::ForceAll()
{
    m_renderDirty = (1ull << kRenderStateCount) - 1;
    // Shifting all ones right leaves kSamplerStateCount low bits set. This form also holds for a
    // count of 64, where 1ull << 64 would be undefined.
    m_samplerDirty = ~0ull >> (64 - kSamplerStateCount);
    Recombine();
    Flush();
}

// There is one saved set, holding pending values, so a second Save replaces the first and pairs do
// not nest.
void CRenderStateCache::Save()
{
    for (int i = 0; i < kRenderStateCount; ++i) m_savedRender[i] = m_pending[i];
    for (int i = 0; i < kSamplerStateCount; ++i) m_savedSampler[i] = m_samplerPending[i];
}

void CRenderStateCache::Restore()
{
    // Restoring goes through the setters so that the dirty bits are worked out against what is
    // applied. Nothing reaches the device until the next flush.
    for (int i = 0; i < kRenderStateCount; ++i)
        if (m_savedRender[i] != m_pending[i]) SetRenderState(i, m_savedRender[i]);
    for (int i = 0; i < kSamplerStateCount; ++i)
        SetSamplerState(i / kSamplerStatesPerStage, i % kSamplerStatesPerStage, m_savedSampler[i]);
}

// The buffer needs room for kRenderStateCount - 1 words. State 0 is skipped, so state i lands in
// word i - 1, as the untranslated pending value.
int CRenderStateCache::WriteStates(uint32_t* buffer) const
{
    for (int i = 1; i < kRenderStateCount; ++i) buffer[i - 1] = m_pending[i];
    return kRenderStateCount - 1;
}

// ---- device-side helpers

void GR_D3D_SetTextureBlending(bool on)
{
    if (!g_pD3DDevice) return;
    GfxDevice* d = g_pD3DDevice;
    if (on) {
        d->SetTextureStageState(0, GfxTSS::ColorOp, GfxTOP_Modulate);
        d->SetTextureStageState(0, GfxTSS::ColorArg1, GfxTA_Texture);
        d->SetTextureStageState(0, GfxTSS::ColorArg2, GfxTA_Diffuse);
        d->SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_Modulate);
        d->SetTextureStageState(0, GfxTSS::AlphaArg1, GfxTA_Texture);
        d->SetTextureStageState(0, GfxTSS::AlphaArg2, GfxTA_Diffuse);
    } else {
        // Selecting the first argument drops the vertex colour and alpha. The arguments are not
        // set here, so the result is the texture alone once the branch above has run.
        d->SetTextureStageState(0, GfxTSS::ColorOp, GfxTOP_SelectArg1);
        d->SetTextureStageState(0, GfxTSS::AlphaOp, GfxTOP_SelectArg1);
    }
}

// Run this again whenever the projection range or its kind changes, because the stored distances
// depend on both.
void GR_D3D_ApplyFogRange()
{
    if (g_bProjectionRangeOrtho) {
        // Under an orthographic range the distances become fractions of the depth range: near 1,
        // far 1001 and a start of 251 give 250 / 1000 = 0.25. Otherwise they are passed as they
        // stand.
        float range = g_ProjectionFar - g_ProjectionNear;
        g_RenderStateCache.SetRenderState(kRS_FogStart, Gfx_FloatBits((g_FogStart - g_ProjectionNear) / range));
        g_RenderStateCache.SetRenderState(kRS_FogEnd, Gfx_FloatBits((g_FogEnd - g_ProjectionNear) / range));
    } else {
        g_RenderStateCache.SetRenderState(kRS_FogStart, Gfx_FloatBits(g_FogStart));
        g_RenderStateCache.SetRenderState(kRS_FogEnd, Gfx_FloatBits(g_FogEnd));
    }
}

// Puts the device back in step with the engine's settings. Fog, interpolation and repeat are set
// again from their globals, while other states keep their pending values.
void GR_RestoreRenderState()
{
    if (!g_pD3DDevice) return;
    g_BaseTextureStage = 0;
    g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 1);
    g_RenderStateCache.SetRenderState(kRS_ZEnable, (g_b3DMode && g_bHiddenSurface) ? 1 : 0);
    ApplyFog(g_bFogEnabled, g_FogColour, g_FogStart, g_FogEnd);
    g_pD3DDevice->SetTexture(0, nullptr);
    GR_Texture_SetInterpolation(g_bGameInterpolation);
    GraphicsFlush();
    GR_D3D_SetTextureBlending(true);
    GR_Texture_SetRepeat(g_StageRepeat[0]);
    // This comes last so that the states changed above are included, and it sends unchanged ones
    // too, since the dirty bits alone cannot show what the device has lost.
    g_RenderStateCache.ForceAll();
}

// ---- state builtin cores

void GR_Draw_SetBlendMode(int mode)
{
    // Modes other than 1, 2 and 3 keep this normal alpha blend. Mode 1 adds the source scaled by
    // its alpha, and mode 2 adds it while darkening the target by the source colour.
    uint32_t src = GfxBlend_SrcAlpha, dest = GfxBlend_InvSrcAlpha;
    if (mode == 1) dest = GfxBlend_One;
    else if (mode == 2) dest = GfxBlend_InvSrcColor;
    else if (mode == 3) {
        // The source itself contributes nothing and the target is multiplied by one minus the
        // source colour: a red of 0.25 leaves 75% of the target's red.
        src = GfxBlend_Zero;
        dest = GfxBlend_InvSrcColor;
    }
    g_RenderStateCache.SetRenderState(kRS_SrcBlend, src);
    g_RenderStateCache.SetRenderState(kRS_DestBlend, dest);
}

// The factors are stored as given; those outside 2 to 17 become zero when sent, negative ones
// included, as they wrap to large unsigned values.
void GR_Draw_SetBlendModeExt(int src, int dest)
{
    g_RenderStateCache.SetRenderState(kRS_SrcBlend, uint32_t(src));
    g_RenderStateCache.SetRenderState(kRS_DestBlend, uint32_t(dest));
}

void GR_Draw_SetColourWriteEnable(bool r, bool g, bool b, bool a)
{
    g_RenderStateCache.SetRenderState(kRS_ColourWriteEnable, (r ? 1u : 0u) | (g ? 2u : 0u) | (b ? 4u : 0u) |
                                                                 (a ? 8u : 0u));
}

void GR_D3D_SetCulling(bool on) { g_RenderStateCache.SetRenderState(kRS_CullMode, on ? 2 : 0); }

// The wish is remembered even outside 3D mode, where depth testing stays off, so that
// GR_RestoreRenderState can combine it with the mode again.
void GR_D3D_SetHidden(bool on)
{
    g_bHiddenSurface = on;
    g_RenderStateCache.SetRenderState(kRS_ZEnable, (on && g_b3DMode) ? 1 : 0);
}

void GR_D3D_SetLighting(bool on) { g_RenderStateCache.SetRenderState(kRS_Lighting, on ? 1 : 0); }
void GR_D3D_SetShading(bool smooth) { g_RenderStateCache.SetRenderState(kRS_ShadeMode, smooth ? 2 : 1); }

void GR_D3D_SetFog(bool on, uint32_t colour, double start, double end)
{
    // The range is taken as 16-bit signed integers.
    float s = float(int16_t(uint32_t(Real_ToInt32(start))));
    // Values beyond the 16-bit range wrap: an end of 40000 becomes 40000 - 65536 = -25536.
    float e = float(int16_t(uint32_t(Real_ToInt32(end))));
    // Swaps red and blue and sets full alpha, so 0x000000FF (red) becomes 0xFFFF0000.
    uint32_t argb = 0xFF000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    ApplyFog(on, argb, s, e);
}

void GR_D3D_SetZWriteEnable(bool on) { g_RenderStateCache.SetRenderState(kRS_ZWriteEnable, on ? 1 : 0); }

void GR_Draw_SetAlphaTest(bool on)
{
    if (g_pD3DDevice) g_RenderStateCache.SetRenderState(kRS_AlphaTestEnable, on ? 1 : 0);
}

bool GR_Draw_GetAlphaTest() { return g_RenderStateCache.GetRenderState(kRS_AlphaTestEnable) != 0; }
void GR_Draw_SetAlphaTestRefValue(uint32_t value) { g_RenderStateCache.SetRenderState(kRS_AlphaRef, value); }
uint32_t GR_Draw_GetAlphaTestRefValue() { return g_RenderStateCache.GetRenderState(kRS_AlphaRef); }

// The global and the two filter states must change together, because the getter reads the global
// while drawing uses the cache. A stage out of range is ignored.
void GR_Texture_SetInterpolationExt(int stage, bool on)
{
    if (stage < 0 || stage >= kSamplerStages) return;
    g_StageInterpolation[stage] = on;
    // The cached flag is inverted: 0 selects linear filtering and 1 selects point.
    g_RenderStateCache.SetSamplerState(stage, 0, on ? 0 : 1);
    g_RenderStateCache.SetSamplerState(stage, 1, on ? 0 : 1);
}

void GR_Texture_SetInterpolation(bool on)
{
    for (int s = 0; s < kSamplerStages; ++s) GR_Texture_SetInterpolationExt(s, on);
}

void GR_Texture_SetRepeatExt(int stage, bool on)
{
    if (stage < 0 || stage >= kSamplerStages) return;
    g_StageRepeat[stage] = on;
    g_RenderStateCache.SetSamplerState(stage, 2, on ? 0 : 1);
    g_RenderStateCache.SetSamplerState(stage, 3, on ? 0 : 1);
}

void GR_Texture_SetRepeat(bool on)
{
    for (int s = 0; s < kSamplerStages; ++s) GR_Texture_SetRepeatExt(s, on);
}

// Quads already batched were meant for the old blending, and the change takes effect on the device
// at once, so they have to be drawn first.
void GR_Texture_SetBlending(bool on)
{
    GraphicsFlush();
    GR_D3D_SetTextureBlending(on);
}

// Both getters report stage 0 alone; other stages may differ after a call to one of the Ext
// setters.
bool GR_Texture_GetRepeat() { return g_StageRepeat[0]; }
bool GR_Texture_GetInterpolation() { return g_StageInterpolation[0]; }
