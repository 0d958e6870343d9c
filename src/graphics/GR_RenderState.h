// The render-state cache. Builtins never send render or sampler states to the
// device: they set pending values in CRenderStateCache, whose dirty bits tell
// the batch that it must end before the next vertex, and GraphicsFlush sends
// the dirty ones. The cache numbers its states its own way (33 render states,
// 4 sampler states for each of 8 stages, small enumerations) and translates
// them into the device's values only when it sends them. A value set back to
// what the device already holds clears its dirty bit, so it neither ends the
// batch nor reaches the device.
//
// Beside the cache: the fog, interpolation and repeat settings of the state
// builtins, and GR_RestoreRenderState, which puts the whole graphics state
// back on the device after a reset.
#pragma once
#include <cstdint>

enum : int {
    kRS_ZEnable = 1, kRS_FillMode = 2, kRS_ShadeMode = 3, kRS_ZWriteEnable = 4, kRS_AlphaTestEnable = 5,
    kRS_SrcBlend = 6, kRS_DestBlend = 7, kRS_CullMode = 8, kRS_ZFunc = 9, kRS_AlphaRef = 10,
    kRS_AlphaFunc = 11, kRS_AlphaBlendEnable = 12, kRS_FogEnable = 13, kRS_FogColour = 15,
    kRS_FogTableMode = 16, kRS_FogStart = 17, kRS_FogEnd = 18, kRS_RangeFogEnable = 20, kRS_Lighting = 21,
    kRS_FogVertexMode = 23, kRS_ColourWriteEnable = 24, kRS_StencilEnable = 25, kRS_StencilFail = 26,
    kRS_StencilZFail = 27, kRS_StencilPass = 28, kRS_StencilFunc = 29, kRS_StencilRef = 30,
    kRS_StencilMask = 31, kRS_StencilWriteMask = 32,
};
constexpr int kRenderStateCount = 33;
constexpr int kSamplerStages = 8;
constexpr int kSamplerStatesPerStage = 4;   // 0 mag filter, 1 min filter, 2 address u, 3 address v
constexpr int kSamplerStateCount = kSamplerStages * kSamplerStatesPerStage;

class CRenderStateCache {
public:
    void     Reset();
    void     SetRenderState(int index, uint32_t value);
    void     SetSamplerState(int stage, int state, uint32_t value);
    uint32_t GetRenderState(int index) const;
    uint32_t GetSamplerState(int stage, int state) const;
    void     Flush();
    void     ForceAll();
    void     Save();
    void     Restore();
    int      WriteStates(uint32_t* buffer) const;   // pending values of states 1..32; returns 32

    uint64_t DirtyMask() const { return m_combinedDirty; }   // the batch ends while this is not zero
    uint32_t AppliedRenderState(int index) const { return (index >= 0 && index < kRenderStateCount) ? m_applied[index] : 0; }

private:
    void Recombine() { m_combinedDirty = m_renderDirty | m_samplerDirty; }

    uint64_t m_renderDirty = 0;
    uint32_t m_applied[kRenderStateCount] = {};
    uint32_t m_pending[kRenderStateCount] = {};
    uint64_t m_samplerDirty = 0;
    uint32_t m_samplerApplied[kSamplerStateCount] = {};
    uint32_t m_samplerPending[kSamplerStateCount] = {};
    uint64_t m_combinedDirty = 0;
    uint32_t m_savedRender[kRenderStateCount] = {};
    uint32_t m_savedSampler[kSamplerStateCount] = {};
};
extern CRenderStateCache g_RenderStateCache;

// Engine value of a state → the device's; the engine default of a state.
uint32_t RenderState_Translate(int index, uint32_t value);
uint32_t RenderState_Default(int index);

// Translate and send one state to the device; states the device does not have
// (0, 14, 19, 22, above 32) and stages above 7 do nothing.
void GR_D3D_SetRenderState(int index, uint32_t value);
void GR_D3D_SetSamplerState(int stage, int state, uint32_t value);
void GR_D3D_SetTextureBlending(bool on);
void GR_RestoreRenderState();
// The fog range for the current projection (run after every projection change).
void GR_D3D_ApplyFogRange();

// Settings beside the cache.
extern bool     g_StageInterpolation[kSamplerStages];
extern bool     g_StageRepeat[kSamplerStages];
extern bool     g_bFogEnabled;
extern uint32_t g_FogColour;          // 0xAARRGGBB
extern float    g_FogStart, g_FogEnd;
extern bool     g_bGameInterpolation; // info flag 0x8
// The base-texture stage of the current shader; reset by GR_RestoreRenderState.
extern int      g_BaseTextureStage;

// State builtin cores.
void GR_Draw_SetBlendMode(int mode);
void GR_Draw_SetBlendModeExt(int src, int dest);
void GR_Draw_SetColourWriteEnable(bool r, bool g, bool b, bool a);
void GR_D3D_SetCulling(bool on);
void GR_D3D_SetHidden(bool on);
void GR_D3D_SetLighting(bool on);
void GR_D3D_SetShading(bool smooth);
void GR_D3D_SetFog(bool on, uint32_t colour, double start, double end);
void GR_D3D_SetZWriteEnable(bool on);
void GR_Draw_SetAlphaTest(bool on);
bool GR_Draw_GetAlphaTest();
void GR_Draw_SetAlphaTestRefValue(uint32_t value);
uint32_t GR_Draw_GetAlphaTestRefValue();
void GR_Texture_SetInterpolation(bool on);
void GR_Texture_SetInterpolationExt(int stage, bool on);
void GR_Texture_SetRepeat(bool on);
void GR_Texture_SetRepeatExt(int stage, bool on);
void GR_Texture_SetBlending(bool on);
bool GR_Texture_GetRepeat();
bool GR_Texture_GetInterpolation();
