/*
 * Validates rendering calls, keeps the device state in memory and passes accepted work on to the
 * On..., Do... and New... hooks. A setter typically checks its arguments, returns Ok early if the
 * value is already set, stores it and then calls OnChange, so the hook can read the new state from
 * the members. Bound objects are reference counted through Hold, while the list headed by
 * m_resources links resources without owning them. Texture and surface contents live in memory
 * vectors, and m_deviceOnly marks texture levels whose current pixels have to be read back before
 * that memory can be used. Initialise must succeed before state or target calls, because several
 * of them use the first render target or the back buffer without a null check.
 */
#include "platform/gfx/GfxDeviceBase.h"

#include <algorithm>
#include <cstring>

namespace {

// Limits what CreateTexture and CreateOffscreenPlainSurface accept. Depth formats fall into the
// default case, so depth images can only come from CreateDepthStencilSurface or the automatic
// depth buffer.
bool IsSupportedTextureFormat(GfxFormat f)
{
    switch (f) {
    case GfxFormat::A8R8G8B8: case GfxFormat::X8R8G8B8: case GfxFormat::A4R4G4B4:
    case GfxFormat::R16F: case GfxFormat::R32F: case GfxFormat::DXT1: case GfxFormat::DXT2:
    case GfxFormat::DXT3: case GfxFormat::DXT4: case GfxFormat::DXT5:
        return true;
    default:
        return false;
    }
}

// A subset of the texture formats: the block-compressed DXT formats can be sampled but not drawn
// to.
bool IsRenderTargetFormat(GfxFormat f)
{
    return f == GfxFormat::A8R8G8B8 || f == GfxFormat::X8R8G8B8 || f == GfxFormat::R16F ||
           f == GfxFormat::R32F || f == GfxFormat::A4R4G4B4;
}

// Zero stands for no multisampling. A count of 1 is refused, so callers have to pass 0 for a plain
// surface.
bool IsValidMultiSample(uint32_t n) { return n == 0 || n == 2 || n == 4 || n == 8 || n == 16; }

// Counts levels down to 1 x 1, halving both sides and holding the shorter one at 1. For 256 x 64
// the long side needs eight halvings, which gives 9 levels; 5 x 3 goes to 2 x 1 and then 1 x 1,
// which gives 3.
uint32_t FullMipCount(uint32_t w, uint32_t h)
{
    uint32_t levels = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w >> 1);
        h = std::max(1u, h >> 1);
        ++levels;
    }
    return levels;
}

// Checks a rectangle against an image and, for block-compressed formats, the
// 4 x 4 block grid. Null means the whole image.
bool ResolveRect(const GfxRect* in, uint32_t width, uint32_t height, GfxFormat format, GfxRect& out)
{
    if (!in) {
        out = {0, 0, int32_t(width), int32_t(height)};
        return true;
    }
    out = *in;
    // Empty and inverted rectangles fail here. Negative edges must be ruled out before the next
    // line, where the cast to unsigned would turn them into huge values.
    if (out.left < 0 || out.top < 0 || out.right <= out.left || out.bottom <= out.top) return false;
    if (uint32_t(out.right) > width || uint32_t(out.bottom) > height) return false;
    // Or-ing the two edges tests both at once, since a low bit set in either one survives. Only
    // the top left corner is tested, so a rectangle may end at the edge of an image whose size is
    // not a multiple of 4, such as one 6 pixels wide.
    if (Gfx_IsCompressed(format) && ((out.left | out.top) & 3)) return false;
    return true;
}

// Turns a texture transform into its stage number, so Texture0 + 2 gives 2. Any other transform
// gives ~0u, which callers must test for before indexing m_texTransform.
uint32_t SurfaceIndexOfTransform(GfxTransform which)
{
    uint32_t w = uint32_t(which);
    if (w >= uint32_t(GfxTransform::Texture0) && w < uint32_t(GfxTransform::Texture0) + kGfxMaxTextureStages)
        return w - uint32_t(GfxTransform::Texture0);
    return ~0u;
}

}  // namespace

// Sizes the constant files once; StoreRegisters takes its upper bound from these sizes. Float and
// integer registers take four elements each and boolean registers take one. No targets are created
// here, as that step can fail and is left to Initialise.
GfxDeviceBase::GfxDeviceBase(const GfxCaps& caps, const GfxPresentParams& params, const GfxRules& rules)
    : m_caps(caps), m_params(params), m_rules(rules)
{
    m_vsConstF.assign(kGfxVertexShaderFloatRegisters * 4, 0.0f);
    m_psConstF.assign(kGfxPixelShaderFloatRegisters * 4, 0.0f);
    m_vsConstI.assign(kGfxShaderIntRegisters * 4, 0);
    m_psConstI.assign(kGfxShaderIntRegisters * 4, 0);
    m_vsConstB.assign(kGfxShaderBoolRegisters, 0);
    m_psConstB.assign(kGfxShaderBoolRegisters, 0);
    // A zero size is raised to 1 so that the back buffer and the viewport derived from it are
    // never empty. Reset repeats this for its new parameters.
    if (m_params.backBufferWidth == 0) m_params.backBufferWidth = 1;
    if (m_params.backBufferHeight == 0) m_params.backBufferHeight = 1;
}

GfxDeviceBase::~GfxDeviceBase()
{
    ReleaseEverything();
}

template <class T>
void GfxDeviceBase::Hold(T*& slot, T* value)
{
    if (slot == value) return;
    if (value) value->AddRef();
    T* old = slot;
    slot = value;
    if (old) old->Release();
}

// Empties the binding slots without calling OnChange, so a caller that keeps the device running
// must follow it with ResetStates, which ends in OnStatesReset. The references in m_backBuffer and
// m_autoDepth are separate and stay.
void GfxDeviceBase::ReleaseBindings()
{
    for (GfxTexture*& t : m_textures) Hold<GfxTexture>(t, nullptr);
    Hold<GfxVertexDeclaration>(m_decl, nullptr);
    Hold<GfxVertexBuffer>(m_stream, nullptr);
    Hold<GfxShader>(m_vertexShader, nullptr);
    Hold<GfxShader>(m_pixelShader, nullptr);
    for (GfxSurface*& s : m_targets) Hold<GfxSurface>(s, nullptr);
    Hold<GfxSurface>(m_depth, nullptr);
}

// Drops the device's own references first and then detaches whatever is still on the list.
// Resources are not deleted here, because their remaining references belong to other holders.
void GfxDeviceBase::ReleaseEverything()
{
    ReleaseBindings();
    if (m_backBuffer) { m_backBuffer->Release(); m_backBuffer = nullptr; }
    if (m_autoDepth) { m_autoDepth->Release(); m_autoDepth = nullptr; }
    // Whatever the engine still holds loses its device-side objects but stays
    // valid as a memory object.
    while (m_resources) {
        // The head is unlinked before anything is done to it, so the list stays well formed and
        // the loop moves on whatever the calls below do with the resource.
        GfxResource* r = m_resources;
        m_resources = r->m_next;
        if (m_resources) m_resources->m_prev = nullptr;
        r->m_prev = r->m_next = nullptr;
        // A texture stays whole in memory: levels only the device held are read back first.
        if (auto* tex = dynamic_cast<GfxTexture*>(r))
            for (uint32_t bits = tex->m_deviceOnly; bits; bits &= bits - 1)
                KeepDeviceLevel(tex, uint32_t(__builtin_ctz(bits)));
        // This must follow the read-back above, which still needs the device-side object. The
        // device pointer is cleared only afterwards.
        r->OnDeviceGone();
        r->m_device = nullptr;
        r->m_tracked = false;
        // Surfaces handed out for single texture levels carry their own device pointer, so it has
        // to be cleared along with the texture's. Entries may be null.
        if (auto* tex = dynamic_cast<GfxTexture*>(r))
            for (GfxSurface* s : tex->m_surfaces)
                if (s) s->m_device = nullptr;
    }
}

// Gives the resource the next id and puts it at the head of the list. No reference is taken, so
// being listed does not keep a resource alive, and Untrack must run before its memory goes away.
void GfxDeviceBase::Track(GfxResource* r)
{
    r->m_id = m_nextId++;
    r->m_next = m_resources;
    if (m_resources) m_resources->m_prev = r;
    m_resources = r;
}

// Calls the hook while the resource is still linked, then removes it from the list in constant
// time.
void GfxDeviceBase::Untrack(GfxResource* r)
{
    OnResourceDestroyed(r);
    // A resource without a predecessor is either the head or not in the list. The second test
    // keeps an unlisted one from overwriting m_resources.
    if (r->m_prev) r->m_prev->m_next = r->m_next;
    else if (m_resources == r) m_resources = r->m_next;
    if (r->m_next) r->m_next->m_prev = r->m_prev;
    r->m_prev = r->m_next = nullptr;
}

// Walks the whole list. The device's own back buffer and depth buffer are left out, so the result
// covers only what callers created and still hold.
uint32_t GfxDeviceBase::LiveResourceCount() const
{
    uint32_t n = 0;
    for (GfxResource* r = m_resources; r; r = r->m_next)
        if (r != m_backBuffer && r != m_autoDepth) ++n;
    return n;
}

// The pointers are returned without added references, so they are valid only as long as the
// resources stay alive by other means.
std::vector<GfxResource*> GfxDeviceBase::LiveResources() const
{
    std::vector<GfxResource*> list;
    for (GfxResource* r = m_resources; r; r = r->m_next)
        if (r != m_backBuffer && r != m_autoDepth) list.push_back(r);
    return list;
}

// Reset uses this count to decide whether it may go ahead. The device's own targets are skipped,
// since Reset releases and rebuilds them itself and they would otherwise block it.
uint32_t GfxDeviceBase::LiveDefaultPoolCount() const
{
    uint32_t n = 0;
    for (GfxResource* r = m_resources; r; r = r->m_next)
        if (r != m_backBuffer && r != m_autoDepth && r->Pool() == GfxPool::Default) ++n;
    return n;
}

// ---- set-up and reset

GfxResult GfxDeviceBase::CreateOwnTargets()
{
    GfxSurfaceDesc bb;
    bb.width = m_params.backBufferWidth;
    bb.height = m_params.backBufferHeight;
    bb.format = m_params.backBufferFormat == GfxFormat::Unknown ? GfxFormat::A8R8G8B8 : m_params.backBufferFormat;
    bb.usage = GfxUsage_RenderTarget;
    bb.multiSampleCount = m_params.multiSampleCount;
    bb.lockable = true;
    m_backBuffer = NewBackBuffer(bb);
    if (!m_backBuffer) return GfxResult::OutOfMemory;
    if (m_params.enableAutoDepthStencil) {
        // Starting from the back buffer's description keeps size and sample count equal; only
        // format, usage and lockability differ.
        GfxSurfaceDesc ds = bb;
        ds.format = m_params.autoDepthStencilFormat;
        ds.usage = GfxUsage_DepthStencil;
        ds.lockable = false;
        m_autoDepth = NewSurface(GfxPool::Default, ds);
        if (!m_autoDepth) return GfxResult::OutOfMemory;
    }
    return GfxResult::Ok;
}

// Puts the whole state back to defaults and binds the device's own targets. It needs a back
// buffer, because SetTargetViewport reads its description. No OnChange is sent for the single
// values; OnStatesReset comes last, when they are all in place.
void GfxDeviceBase::ResetStates()
{
    ReleaseBindings();
    for (uint32_t i = 0; i < kGfxRenderStateCount; ++i)
        m_rs[i] = Gfx_DefaultRenderState(i, m_params.enableAutoDepthStencil);
    for (auto& s : m_samp)
        for (uint32_t i = 0; i < kGfxSamplerStateCount; ++i) s[i] = Gfx_DefaultSamplerState(i);
    for (uint32_t st = 0; st < kGfxMaxTextureStages; ++st)
        for (uint32_t i = 0; i < kGfxTextureStageStateCount; ++i) m_tss[st][i] = Gfx_DefaultTextureStageState(st, i);
    m_world = m_view = m_projection = GfxMatrix::Identity();
    for (GfxMatrix& m : m_texTransform) m = GfxMatrix::Identity();
    m_lights.fill(GfxLight{});
    m_lightOn.fill(false);
    m_material = GfxMaterial{};
    m_fvf = 0;
    m_streamOffset = m_streamStride = 0;
    std::fill(m_vsConstF.begin(), m_vsConstF.end(), 0.0f);
    std::fill(m_psConstF.begin(), m_psConstF.end(), 0.0f);
    std::fill(m_vsConstI.begin(), m_vsConstI.end(), 0);
    std::fill(m_psConstI.begin(), m_psConstI.end(), 0);
    std::fill(m_vsConstB.begin(), m_vsConstB.end(), 0);
    std::fill(m_psConstB.begin(), m_psConstB.end(), 0);
    // Hold adds a second reference to each target, so unbinding it later through SetRenderTarget
    // or SetDepthStencilSurface does not destroy it. With no automatic depth buffer the depth slot
    // simply stays null.
    Hold<GfxSurface>(m_targets[0], m_backBuffer);
    Hold<GfxSurface>(m_depth, m_autoDepth);
    SetTargetViewport(m_backBuffer);
    OnStatesReset();
}

// Covers the full target with viewport and scissor, with depth range 0 to 1. It sends no
// notification, which is left to the caller, and the target must not be null.
void GfxDeviceBase::SetTargetViewport(GfxSurface* target)
{
    m_viewport = GfxViewport{0, 0, target->Desc().width, target->Desc().height, 0.0f, 1.0f};
    m_scissor = GfxRect{0, 0, int32_t(target->Desc().width), int32_t(target->Desc().height)};
}

// Targets come first because ResetStates binds them. On failure the states are left untouched and
// the error goes to the caller.
GfxResult GfxDeviceBase::Initialise()
{
    GfxResult r = CreateOwnTargets();
    if (r != GfxResult::Ok) return r;
    ResetStates();
    return GfxResult::Ok;
}

// Rebuilds the targets for new parameters and returns the state to defaults. Both refusals come
// before anything is released, so a refused call leaves the device as it was.
GfxResult GfxDeviceBase::Reset(const GfxPresentParams& params)
{
    if (m_inScene) return GfxResult::InvalidCall;
    if (m_rules.refuseResetWithDefaultPool && LiveDefaultPoolCount() > 0) return GfxResult::InvalidCall;
    // The slots may hold references to the own targets, so they are emptied first; otherwise the
    // releases below would not drop the last device references before DoReset runs.
    ReleaseBindings();
    if (m_backBuffer) { m_backBuffer->Release(); m_backBuffer = nullptr; }
    if (m_autoDepth) { m_autoDepth->Release(); m_autoDepth = nullptr; }
    m_params = params;
    if (m_params.backBufferWidth == 0) m_params.backBufferWidth = 1;
    if (m_params.backBufferHeight == 0) m_params.backBufferHeight = 1;
    GfxResult r = DoReset(m_params);
    if (r != GfxResult::Ok) return r;
    r = CreateOwnTargets();
    if (r != GfxResult::Ok) return r;
    ResetStates();
    return GfxResult::Ok;
}

// ---- scene

GfxResult GfxDeviceBase::BeginScene()
{
    if (m_inScene) return GfxResult::InvalidCall;
    m_inScene = true;
    OnSceneBegin();
    return GfxResult::Ok;
}

// The flag is cleared before the hook runs, so code called from OnSceneEnd already sees the scene
// as closed.
GfxResult GfxDeviceBase::EndScene()
{
    if (!m_inScene) return GfxResult::InvalidCall;
    m_inScene = false;
    OnSceneEnd();
    return GfxResult::Ok;
}

GfxResult GfxDeviceBase::Present()
{
    return DoPresent();
}

// Clears the viewport area, narrowed by the scissor rectangle when that test is on. With a
// viewport from 0 to 640 and a scissor from 100 to 200, only columns 100 to 199 are cleared. Depth
// is clamped to 0 to 1 rather than refused.
GfxResult GfxDeviceBase::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil)
{
    // Only the three lowest flag bits are accepted, and at least one of them must be set.
    if ((flags & ~7u) != 0 || flags == 0) return GfxResult::InvalidCall;
    if ((flags & (GfxClear_ZBuffer | GfxClear_Stencil)) && !m_depth) return GfxResult::InvalidCall;
    // The check above has already ensured a depth surface when the stencil flag is set, so m_depth
    // can be read here. Of the depth formats, only D24S8 is accepted for a stencil clear.
    if ((flags & GfxClear_Stencil) && m_depth->Desc().format != GfxFormat::D24S8) return GfxResult::InvalidCall;
    GfxRect area{int32_t(m_viewport.x), int32_t(m_viewport.y), int32_t(m_viewport.x + m_viewport.width),
                 int32_t(m_viewport.y + m_viewport.height)};
    if (m_rs[uint32_t(GfxRS::ScissorTestEnable)]) {
        area.left = std::max(area.left, m_scissor.left);
        area.top = std::max(area.top, m_scissor.top);
        area.right = std::min(area.right, m_scissor.right);
        area.bottom = std::min(area.bottom, m_scissor.bottom);
        // An empty overlap counts as success with nothing to do, so DoClear is not given an empty
        // or inverted area.
        if (area.right <= area.left || area.bottom <= area.top) return GfxResult::Ok;
    }
    return DoClear(flags, colour, std::clamp(z, 0.0f, 1.0f), stencil, area);
}

// Accepts only a non-empty viewport inside the first render target, which must be bound.
GfxResult GfxDeviceBase::SetViewport(const GfxViewport& vp)
{
    const GfxSurfaceDesc& t = m_targets[0]->Desc();
    // The sums are made in 64 bits, as x = 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and
    // pass. The depth test is written as a negated condition so that NaN, for which every
    // comparison is false, is refused too.
    if (vp.width == 0 || vp.height == 0 || uint64_t(vp.x) + vp.width > t.width ||
        uint64_t(vp.y) + vp.height > t.height || !(vp.minZ >= 0.0f && vp.maxZ <= 1.0f && vp.minZ <= vp.maxZ))
        return GfxResult::InvalidCall;
    if (vp == m_viewport) return GfxResult::Ok;
    m_viewport = vp;
    OnChange(GfxChange::Viewport, 0, 0);
    return GfxResult::Ok;
}

// Equal edges are allowed and give an empty scissor, with which Clear does nothing. The rectangle
// is not compared with the target size, so it may reach beyond it.
GfxResult GfxDeviceBase::SetScissorRect(const GfxRect& rect)
{
    if (rect.right < rect.left || rect.bottom < rect.top) return GfxResult::InvalidCall;
    if (memcmp(&rect, &m_scissor, sizeof rect) == 0) return GfxResult::Ok;
    m_scissor = rect;
    OnChange(GfxChange::Scissor, 0, 0);
    return GfxResult::Ok;
}

// ---- transforms and states

GfxResult GfxDeviceBase::SetTransform(GfxTransform which, const GfxMatrix& m)
{
    GfxMatrix* slot = nullptr;
    if (which == GfxTransform::World) slot = &m_world;
    else if (which == GfxTransform::View) slot = &m_view;
    else if (which == GfxTransform::Projection) slot = &m_projection;
    else if (uint32_t i = SurfaceIndexOfTransform(which); i != ~0u) slot = &m_texTransform[i];
    if (!slot) return GfxResult::InvalidCall;
    if (*slot == m) return GfxResult::Ok;
    *slot = m;
    OnChange(GfxChange::Transform, uint32_t(which), 0);
    return GfxResult::Ok;
}

// An unknown transform gives identity here, whereas SetTransform refuses it.
GfxMatrix GfxDeviceBase::GetTransform(GfxTransform which) const
{
    if (which == GfxTransform::World) return m_world;
    if (which == GfxTransform::View) return m_view;
    if (which == GfxTransform::Projection) return m_projection;
    if (uint32_t i = SurfaceIndexOfTransform(which); i != ~0u) return m_texTransform[i];
    return GfxMatrix::Identity();
}

// The notification carries the new value as well as the index, unlike those for sampler and stage
// states, which carry only indices and leave the value to be read back.
GfxResult GfxDeviceBase::SetRenderState(GfxRS state, uint32_t value)
{
    uint32_t i = uint32_t(state);
    if (i >= kGfxRenderStateCount) return GfxResult::InvalidCall;
    if (m_rs[i] == value) return GfxResult::Ok;
    m_rs[i] = value;
    OnChange(GfxChange::RenderState, i, value);
    return GfxResult::Ok;
}

// An index out of range gives 0, which cannot be told apart from a state whose value is 0.
uint32_t GfxDeviceBase::GetRenderState(GfxRS state) const
{
    uint32_t i = uint32_t(state);
    return i < kGfxRenderStateCount ? m_rs[i] : 0;
}

// State 0 is refused along with indices beyond the table, so entry 0 keeps its default.
// GetSamplerState does accept 0 and returns that default.
GfxResult GfxDeviceBase::SetSamplerState(uint32_t sampler, GfxSamp state, uint32_t value)
{
    uint32_t i = uint32_t(state);
    if (sampler >= kGfxMaxSamplers || i == 0 || i >= kGfxSamplerStateCount) return GfxResult::InvalidCall;
    if (m_samp[sampler][i] == value) return GfxResult::Ok;
    m_samp[sampler][i] = value;
    OnChange(GfxChange::SamplerState, sampler, i);
    return GfxResult::Ok;
}

uint32_t GfxDeviceBase::GetSamplerState(uint32_t sampler, GfxSamp state) const
{
    uint32_t i = uint32_t(state);
    if (sampler >= kGfxMaxSamplers || i >= kGfxSamplerStateCount) return 0;
    return m_samp[sampler][i];
}

// Follows the sampler rules: state 0 is refused for writing, and an equal value causes no
// notification.
GfxResult GfxDeviceBase::SetTextureStageState(uint32_t stage, GfxTSS state, uint32_t value)
{
    uint32_t i = uint32_t(state);
    if (stage >= kGfxMaxTextureStages || i == 0 || i >= kGfxTextureStageStateCount) return GfxResult::InvalidCall;
    if (m_tss[stage][i] == value) return GfxResult::Ok;
    m_tss[stage][i] = value;
    OnChange(GfxChange::TextureStageState, stage, i);
    return GfxResult::Ok;
}

uint32_t GfxDeviceBase::GetTextureStageState(uint32_t stage, GfxTSS state) const
{
    uint32_t i = uint32_t(state);
    if (stage >= kGfxMaxTextureStages || i >= kGfxTextureStageStateCount) return 0;
    return m_tss[stage][i];
}

// Binds a texture and takes a reference; null unbinds. A texture of another device is refused, and
// so is one already detached by ReleaseEverything, whose device pointer is null.
GfxResult GfxDeviceBase::SetTexture(uint32_t sampler, GfxTexture* texture)
{
    if (sampler >= kGfxMaxSamplers) return GfxResult::InvalidCall;
    if (texture && texture->Device() != this) return GfxResult::InvalidCall;
    if (m_textures[sampler] == texture) return GfxResult::Ok;
    Hold(m_textures[sampler], texture);
    OnChange(GfxChange::Texture, sampler, 0);
    return GfxResult::Ok;
}

// Returns the bound pointer without adding a reference, unlike GetRenderTarget. It is valid for
// sure only while the texture stays bound or is held elsewhere.
GfxTexture* GfxDeviceBase::GetTexture(uint32_t sampler) const
{
    return sampler < kGfxMaxSamplers ? m_textures[sampler] : nullptr;
}

// The light type is checked before storing, so a refused light leaves the earlier one in place.
// Storing a light does not switch it on; LightEnable keeps that flag separately.
GfxResult GfxDeviceBase::SetLight(uint32_t index, const GfxLight& light)
{
    if (index >= kGfxMaxLights) return GfxResult::InvalidCall;
    if (light.type != GfxLightType::Point && light.type != GfxLightType::Spot &&
        light.type != GfxLightType::Directional)
        return GfxResult::InvalidCall;
    if (m_lights[index] == light) return GfxResult::Ok;
    m_lights[index] = light;
    OnChange(GfxChange::Light, index, 0);
    return GfxResult::Ok;
}

GfxResult GfxDeviceBase::GetLight(uint32_t index, GfxLight& out) const
{
    if (index >= kGfxMaxLights) return GfxResult::InvalidCall;
    out = m_lights[index];
    return GfxResult::Ok;
}

// Works without a prior SetLight, in which case the default light from ResetStates is the one
// switched on.
GfxResult GfxDeviceBase::LightEnable(uint32_t index, bool on)
{
    if (index >= kGfxMaxLights) return GfxResult::InvalidCall;
    if (m_lightOn[index] == on) return GfxResult::Ok;
    m_lightOn[index] = on;
    OnChange(GfxChange::LightEnable, index, on ? 1 : 0);
    return GfxResult::Ok;
}

bool GfxDeviceBase::GetLightEnable(uint32_t index) const
{
    return index < kGfxMaxLights && m_lightOn[index];
}

GfxResult GfxDeviceBase::SetMaterial(const GfxMaterial& material)
{
    if (m_material == material) return GfxResult::Ok;
    m_material = material;
    OnChange(GfxChange::Material, 0, 0);
    return GfxResult::Ok;
}

// ---- vertices and draws

GfxResult GfxDeviceBase::SetFVF(uint32_t fvf)
{
    uint32_t pos = fvf & GfxFVF_PositionMask;
    if (fvf != 0 && pos != GfxFVF_XYZ && pos != GfxFVF_XYZRHW) return GfxResult::InvalidCall;
    if (((fvf & GfxFVF_TexCountMask) >> GfxFVF_TexCountShift) > 8) return GfxResult::InvalidCall;
    // The declaration has to be tested too: while one is bound m_fvf is 0, so SetFVF(0) would
    // match the stored value and yet must still remove the declaration.
    if (m_fvf == fvf && !m_decl) return GfxResult::Ok;
    m_fvf = fvf;
    Hold<GfxVertexDeclaration>(m_decl, nullptr);
    OnChange(GfxChange::FVF, fvf, 0);
    return GfxResult::Ok;
}

GfxResult GfxDeviceBase::SetVertexDeclaration(GfxVertexDeclaration* decl)
{
    if (decl && decl->Device() != this) return GfxResult::InvalidCall;
    // Passing null while an FVF is active is a real change, since the line below clears m_fvf.
    // Only null with no FVF, or the same declaration again, can be skipped.
    if (m_decl == decl && (decl || m_fvf == 0)) return GfxResult::Ok;
    Hold(m_decl, decl);
    m_fvf = 0;
    OnChange(GfxChange::Declaration, decl ? decl->Id() : 0, 0);
    return GfxResult::Ok;
}

// Binds the vertex buffer that DrawPrimitive reads. An offset equal to the length and a stride of
// 0 pass here; the draw call then refuses them when it needs data. Null clears offset and stride
// as well.
GfxResult GfxDeviceBase::SetStreamSource(uint32_t stream, GfxVertexBuffer* vb, uint32_t offset, uint32_t stride)
{
    if (stream != 0) return GfxResult::InvalidCall;   // one vertex stream is all the renderer uses
    if (vb && vb->Device() != this) return GfxResult::InvalidCall;
    if (vb && (offset > vb->Length())) return GfxResult::InvalidCall;
    if (m_stream == vb && m_streamOffset == offset && m_streamStride == stride) return GfxResult::Ok;
    Hold(m_stream, vb);
    m_streamOffset = vb ? offset : 0;
    m_streamStride = vb ? stride : 0;
    OnChange(GfxChange::Stream, vb ? vb->Id() : 0, 0);
    return GfxResult::Ok;
}

// Holds the checks shared by both draw calls: a primitive kind that yields vertices, an open scene
// if the rules ask for one, and a vertex layout.
GfxResult GfxDeviceBase::ValidateDraw(GfxPrimitive kind, uint32_t primitiveCount) const
{
    if (Gfx_VertexCount(kind, 1) == 0) return GfxResult::InvalidCall;
    if (m_rules.refuseDrawOutsideScene && !m_inScene) return GfxResult::InvalidCall;
    if (m_fvf == 0 && !m_decl) return GfxResult::InvalidCall;
    // At most 16,777,216 primitives are allowed. Even at three vertices each that is 50,331,648
    // vertices, well inside 32 bits.
    if (primitiveCount > (1u << 24)) return GfxResult::InvalidCall;
    return GfxResult::Ok;
}

// Draws from the bound stream after checking that the whole vertex range lies in the buffer. A
// count of zero succeeds without reaching DoDraw, but only after the layout and stream checks.
GfxResult GfxDeviceBase::DrawPrimitive(GfxPrimitive kind, uint32_t startVertex, uint32_t primitiveCount)
{
    if (GfxResult r = ValidateDraw(kind, primitiveCount); r != GfxResult::Ok) return r;
    if (!m_stream || m_streamStride == 0) return GfxResult::InvalidCall;
    if (primitiveCount == 0) return GfxResult::Ok;
    GfxDrawCall call;
    call.kind = kind;
    call.primitiveCount = primitiveCount;
    call.vertexCount = Gfx_VertexCount(kind, primitiveCount);
    call.stride = m_streamStride;
    // With offset 64, start vertex 10 and stride 32, first is 64 + 320 = 384; three vertices then
    // end at 384 + 96 = 480, which must not exceed the buffer length. The products use 64 bits
    // because in 32 bits a large start vertex could wrap back into range.
    uint64_t first = uint64_t(m_streamOffset) + uint64_t(startVertex) * m_streamStride;
    uint64_t end = first + uint64_t(call.vertexCount) * m_streamStride;
    if (end > m_stream->Length()) return GfxResult::InvalidCall;
    call.vertices = m_stream->Data() + first;
    call.buffer = m_stream;
    // The narrowing keeps the value, because first is no greater than end, which was just checked
    // against the buffer length.
    call.bufferOffset = uint32_t(first);
    return DoDraw(call);
}

// Draws from caller memory, so no length can be checked: the caller must supply vertexCount *
// stride readable bytes. Refused arguments return early and keep the bound stream, while a call
// with zero primitives or a failed DoDraw still unbinds it.
GfxResult GfxDeviceBase::DrawPrimitiveUP(GfxPrimitive kind, uint32_t primitiveCount, const void* vertices,
                                         uint32_t stride)
{
    if (GfxResult r = ValidateDraw(kind, primitiveCount); r != GfxResult::Ok) return r;
    if (!vertices || stride == 0) return GfxResult::InvalidCall;
    GfxResult r = GfxResult::Ok;
    if (primitiveCount > 0) {
        GfxDrawCall call;
        call.kind = kind;
        call.primitiveCount = primitiveCount;
        call.vertexCount = Gfx_VertexCount(kind, primitiveCount);
        call.vertices = static_cast<const uint8_t*>(vertices);
        call.stride = stride;
        call.userPointer = true;
        r = DoDraw(call);
    }
    // A user-pointer draw leaves stream 0 unset, as the renderer expects.
    SetStreamSource(0, nullptr, 0, 0);
    // This is the result of the draw; the result of unbinding the stream is not reported.
    return r;
}

// ---- resources

GfxTexture* GfxDeviceBase::NewTexture(GfxPool pool, const GfxTextureDesc& desc)
{
    return new GfxTexture(this, pool, desc);
}

GfxSurface* GfxDeviceBase::NewSurface(GfxPool pool, const GfxSurfaceDesc& desc)
{
    return new GfxSurface(this, pool, desc);
}

GfxVertexBuffer* GfxDeviceBase::NewVertexBuffer(GfxPool pool, uint32_t length, uint32_t usage, uint32_t fvf)
{
    return new GfxVertexBuffer(this, pool, length, usage, fvf);
}

// Keeps the source text without compiling it, so nothing is ever written to errors here.
GfxShader* GfxDeviceBase::NewShader(GfxShaderStage stage, const std::string& hlsl, std::string* errors)
{
    (void)errors;
    return new GfxShader(this, stage, hlsl);
}

// Clears the output first, so a refused request leaves null rather than an old pointer.
// Unsupported formats and depth usage give NotAvailable, while contradictory combinations give
// InvalidCall.
GfxResult GfxDeviceBase::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                       GfxFormat format, GfxPool pool, GfxTexture** out)
{
    if (!out) return GfxResult::InvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight)
        return GfxResult::InvalidCall;
    if (!IsSupportedTextureFormat(format)) return GfxResult::NotAvailable;
    if (usage & GfxUsage_DepthStencil) return GfxResult::NotAvailable;
    if (usage & GfxUsage_RenderTarget) {
        // Render targets must be in the default pool and use a format that can be drawn to.
        if (pool != GfxPool::Default || !IsRenderTargetFormat(format)) return GfxResult::InvalidCall;
    }
    if ((usage & GfxUsage_Dynamic) && pool == GfxPool::Managed) return GfxResult::InvalidCall;
    uint32_t full = FullMipCount(width, height);
    // Zero asks for the full mip chain, and larger requests are cut to it: for 256 x 256 both 0
    // and 20 become 9.
    if (levels == 0 || levels > full) levels = full;
    GfxTextureDesc desc{width, height, levels, format, usage};
    *out = NewTexture(pool, desc);
    return *out ? GfxResult::Ok : GfxResult::OutOfMemory;
}

GfxResult GfxDeviceBase::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GfxPool pool,
                                            GfxVertexBuffer** out)
{
    if (!out) return GfxResult::InvalidCall;
    *out = nullptr;
    // A buffer with an FVF must hold at least one whole vertex. With an FVF of 0 the stride is
    // unknown here, so any non-zero length passes.
    if (length == 0 || (fvf != 0 && length < Gfx_FVFStride(fvf))) return GfxResult::InvalidCall;
    if ((usage & GfxUsage_Dynamic) && pool == GfxPool::Managed) return GfxResult::InvalidCall;
    *out = NewVertexBuffer(pool, length, usage, fvf);
    return *out ? GfxResult::Ok : GfxResult::OutOfMemory;
}

// Copies the elements, so the caller's array need not outlive the call. Each element is checked
// for a type with a known size and a usage within the enumeration before the object is created. A
// count of 0 with a null array is allowed.
GfxResult GfxDeviceBase::CreateVertexDeclaration(const GfxVertexElement* elements, uint32_t count,
                                                 GfxVertexDeclaration** out)
{
    if (!out || (count > 0 && !elements) || count > 64) return GfxResult::InvalidCall;
    *out = nullptr;
    std::vector<GfxVertexElement> list(elements, elements + count);
    for (const GfxVertexElement& e : list)
        if (Gfx_DeclTypeSize(e.type) == 0 || uint32_t(e.usage) > uint32_t(GfxDeclUsage::Sample))
            return GfxResult::InvalidCall;
    *out = new GfxVertexDeclaration(this, std::move(list));
    return GfxResult::Ok;
}

// Multisampled targets cannot be lockable, which matches SurfaceLock, where any multisampled
// surface is refused.
GfxResult GfxDeviceBase::CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format,
                                            uint32_t multiSampleCount, bool lockable, GfxSurface** out)
{
    if (!out) return GfxResult::InvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight)
        return GfxResult::InvalidCall;
    if (!IsRenderTargetFormat(format) || !IsValidMultiSample(multiSampleCount)) return GfxResult::InvalidCall;
    if (multiSampleCount && lockable) return GfxResult::InvalidCall;
    GfxSurfaceDesc d{width, height, format, GfxUsage_RenderTarget, multiSampleCount, lockable};
    *out = NewSurface(GfxPool::Default, d);
    return *out ? GfxResult::Ok : GfxResult::OutOfMemory;
}

// The surface is created as not lockable, so SurfaceLock always refuses it.
GfxResult GfxDeviceBase::CreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format,
                                                   uint32_t multiSampleCount, bool discard, GfxSurface** out)
{
    (void)discard;
    if (!out) return GfxResult::InvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight)
        return GfxResult::InvalidCall;
    if (!Gfx_IsDepthFormat(format) || !IsValidMultiSample(multiSampleCount)) return GfxResult::InvalidCall;
    GfxSurfaceDesc d{width, height, format, GfxUsage_DepthStencil, multiSampleCount, false};
    *out = NewSurface(GfxPool::Default, d);
    return *out ? GfxResult::Ok : GfxResult::OutOfMemory;
}

// Creates a lockable surface with no usage flags. Because it is not a render target, SurfaceLock
// does no read-back for it and m_memory is what a lock exposes.
GfxResult GfxDeviceBase::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GfxFormat format,
                                                     GfxPool pool, GfxSurface** out)
{
    if (!out) return GfxResult::InvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight)
        return GfxResult::InvalidCall;
    if (!IsSupportedTextureFormat(format) || pool == GfxPool::Managed) return GfxResult::InvalidCall;
    GfxSurfaceDesc d{width, height, format, 0, 0, true};
    GfxSurface* s = NewSurface(pool, d);
    if (!s) return GfxResult::OutOfMemory;
    // The storage is zero-filled at full size straight away, so reading it before any write gives
    // zeros. The row count comes from Gfx_RowCount because compressed formats store rows of
    // blocks, not rows of pixels.
    s->m_memory.assign(size_t(Gfx_RowPitch(format, width)) * Gfx_RowCount(format, height), 0);
    *out = s;
    return GfxResult::Ok;
}

// ---- targets and copies

bool GfxDeviceBase::IsRenderable(const GfxSurface* s)
{
    return s && (s->Desc().usage & GfxUsage_RenderTarget) != 0;
}

// Binds one of up to four targets. The first slot cannot be emptied, because SetViewport reads its
// description without a null check; the others accept null.
GfxResult GfxDeviceBase::SetRenderTarget(uint32_t index, GfxSurface* surface)
{
    if (index >= std::min<uint32_t>(m_caps.numSimultaneousRTs, 4)) return GfxResult::InvalidCall;
    if (index == 0 && !surface) return GfxResult::InvalidCall;
    if (surface && (!IsRenderable(surface) || surface->Device() != this)) return GfxResult::InvalidCall;
    if (m_targets[index] != surface) {
        Hold(m_targets[index], surface);
        OnChange(GfxChange::RenderTarget, index, surface ? surface->Id() : 0);
    }
    // A new first target brings a viewport and scissor rectangle of its full size.
    if (index == 0) {
        // The old viewport is kept for comparison, since SetTargetViewport overwrites it. This
        // also runs when the same target is set again, so a custom viewport or scissor is lost
        // then. The scissor notification is sent without comparing.
        GfxViewport before = m_viewport;
        SetTargetViewport(surface);
        if (!(before == m_viewport)) OnChange(GfxChange::Viewport, 0, 0);
        OnChange(GfxChange::Scissor, 0, 0);
    }
    return GfxResult::Ok;
}

// Adds a reference that the caller must release. An empty slot gives NotAvailable with a null
// output.
GfxResult GfxDeviceBase::GetRenderTarget(uint32_t index, GfxSurface** out)
{
    if (!out || index >= 4) return GfxResult::InvalidCall;
    *out = m_targets[index];
    if (!*out) return GfxResult::NotAvailable;
    (*out)->AddRef();
    return GfxResult::Ok;
}

// Null is allowed and leaves the device without depth, after which Clear refuses the depth and
// stencil flags.
GfxResult GfxDeviceBase::SetDepthStencilSurface(GfxSurface* surface)
{
    if (surface && (!(surface->Desc().usage & GfxUsage_DepthStencil) || surface->Device() != this))
        return GfxResult::InvalidCall;
    if (m_depth == surface) return GfxResult::Ok;
    Hold(m_depth, surface);
    OnChange(GfxChange::DepthStencil, surface ? surface->Id() : 0, 0);
    return GfxResult::Ok;
}

// As with GetRenderTarget, a successful call hands the caller a reference to release.
GfxResult GfxDeviceBase::GetDepthStencilSurface(GfxSurface** out)
{
    if (!out) return GfxResult::InvalidCall;
    *out = m_depth;
    if (!*out) return GfxResult::NotAvailable;
    (*out)->AddRef();
    return GfxResult::Ok;
}

// The caller receives its own reference. While it is held, the old back buffer object outlives a
// Reset, although the device no longer uses it.
GfxResult GfxDeviceBase::GetBackBuffer(GfxSurface** out)
{
    if (!out) return GfxResult::InvalidCall;
    *out = m_backBuffer;
    m_backBuffer->AddRef();
    return GfxResult::Ok;
}

// Checks a scaled copy between two distinct surfaces of this device and passes it on with both
// rectangles resolved, so DoStretchRect never receives a null rectangle. The destination must be a
// render target; the source may also be a plain surface in the default pool.
GfxResult GfxDeviceBase::StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst,
                                     const GfxRect* dstRect, GfxTextureFilter filter)
{
    if (!src || !dst || src == dst || src->Device() != this || dst->Device() != this) return GfxResult::InvalidCall;
    if (src->IsLocked() || dst->IsLocked()) return GfxResult::InvalidCall;
    const GfxSurfaceDesc& sd = src->Desc();
    const GfxSurfaceDesc& dd = dst->Desc();
    if ((sd.usage | dd.usage) & GfxUsage_DepthStencil) return GfxResult::InvalidCall;
    if (!IsRenderable(dst) || Gfx_IsCompressed(sd.format)) return GfxResult::InvalidCall;
    if (!IsRenderable(src) && src->Pool() != GfxPool::Default) return GfxResult::InvalidCall;
    GfxRect s, d;
    if (!ResolveRect(srcRect, sd.width, sd.height, sd.format, s) || !ResolveRect(dstRect, dd.width, dd.height, dd.format, d))
        return GfxResult::InvalidCall;
    return DoStretchRect(src, s, dst, d, filter);
}

// Copies a system-memory texture into a default-pool one of the same format. The destination may
// have fewer levels and start further down the source's chain.
GfxResult GfxDeviceBase::UpdateTexture(GfxTexture* src, GfxTexture* dst)
{
    if (!src || !dst || src->Device() != this || dst->Device() != this) return GfxResult::InvalidCall;
    if (src->Pool() != GfxPool::SystemMem || dst->Pool() != GfxPool::Default) return GfxResult::InvalidCall;
    const GfxTextureDesc& s = src->Desc();
    const GfxTextureDesc& d = dst->Desc();
    if (s.format != d.format || d.levels > s.levels || dst->IsRenderTarget()) return GfxResult::InvalidCall;
    // The source's top level matching the destination's top level.
    uint32_t skip = 0;
    while (skip < s.levels && (src->LevelWidth(skip) != d.width || src->LevelHeight(skip) != d.height)) ++skip;
    // A 256 x 256 source with 9 levels and a 64 x 64 destination with 7 levels give skip = 2, and
    // 2 + 7 = 9 just fits. If no level matches, skip equals s.levels and the sum is too large, so
    // this test covers that case too.
    if (skip + d.levels > s.levels) return GfxResult::InvalidCall;
    // Locks are checked for all levels before the first copy, so a refusal cannot leave the
    // destination half updated.
    for (uint32_t l = 0; l < d.levels; ++l) {
        if (src->m_locked[skip + l] || dst->m_locked[l]) return GfxResult::InvalidCall;
    }
    for (uint32_t l = 0; l < d.levels; ++l) {
        dst->m_levelData[l] = src->LevelCopy(skip + l);
        // Memory now holds the newest pixels, so the level must no longer count as device-only; a
        // later lock would otherwise read old device contents over them. The mask has 32 bits,
        // hence the guard on the shift.
        if (l < 32) dst->m_deviceOnly &= ~(1u << l);
        TextureWritten(dst, l, GfxRect{0, 0, int32_t(dst->LevelWidth(l)), int32_t(dst->LevelHeight(l))});
    }
    return GfxResult::Ok;
}

// Copies a whole render target into a standalone system-memory surface of equal size and format.
// Nothing is scaled, converted or resolved, so multisampled sources are refused.
GfxResult GfxDeviceBase::GetRenderTargetData(GfxSurface* rt, GfxSurface* dst)
{
    if (!rt || !dst || rt->Device() != this || dst->Device() != this) return GfxResult::InvalidCall;
    if (!IsRenderable(rt) || rt->Desc().multiSampleCount != 0) return GfxResult::InvalidCall;
    if (dst->Pool() != GfxPool::SystemMem || dst->Container() || dst->IsLocked()) return GfxResult::InvalidCall;
    if (rt->Desc().width != dst->Desc().width || rt->Desc().height != dst->Desc().height ||
        rt->Desc().format != dst->Desc().format)
        return GfxResult::InvalidCall;
    const std::vector<uint8_t>* from;
    // A surface that is a level of a texture keeps its pixels in the texture's level data, whereas
    // a standalone one uses its own m_memory. The read-back has to run first, as it brings that
    // storage up to date.
    if (GfxTexture* tex = rt->Container()) {
        ReadBackTexture(tex, rt->Level(), nullptr);
        from = &tex->m_levelData[rt->Level()];
    } else {
        ReadBack(rt, nullptr);
        from = &rt->m_memory;
    }
    dst->m_memory = *from;
    dst->m_memory.resize(size_t(Gfx_RowPitch(dst->Desc().format, dst->Desc().width)) * dst->Desc().height, 0);
    return GfxResult::Ok;
}

// ---- locking

GfxResult GfxDeviceBase::TextureLock(GfxTexture* tex, uint32_t level, GfxLockedRect& out, const GfxRect* rect,
                                     uint32_t flags)
{
    out = GfxLockedRect{};
    if (level >= tex->LevelCount() || tex->m_locked[level]) return GfxResult::InvalidCall;
    if (m_rules.refuseLockOfStaticDefault && tex->Pool() == GfxPool::Default &&
        !(tex->Desc().usage & GfxUsage_Dynamic))
        return GfxResult::InvalidCall;
    GfxFormat f = tex->Desc().format;
    GfxRect r;
    if (!ResolveRect(rect, tex->LevelWidth(level), tex->LevelHeight(level), f, r)) return GfxResult::InvalidCall;
    std::vector<uint8_t>& data = tex->m_levelData[level];
    // For a render target the device may hold newer pixels, so the locked part is fetched unless
    // the caller promises to discard it.
    if (tex->IsRenderTarget() && !(flags & GfxLock_Discard)) ReadBackTexture(tex, level, &r);
    // The pixels of a device-only level must be back in memory before the pointer is taken, since
    // TextureWrite leaves that level's vector empty.
    KeepDeviceLevel(tex, level);
    tex->LevelCopy(level);
    uint32_t pitch = Gfx_RowPitch(f, tex->LevelWidth(level));
    // Compressed data is addressed in blocks. A rectangle starting at left 8, top 4 lies one block
    // row down and two blocks in, so the offset is 1 * pitch + 2 * Gfx_BytesPerBlock. ResolveRect
    // has ensured that both divisions are exact.
    size_t offset = Gfx_IsCompressed(f)
                        ? size_t(r.top / 4) * pitch + size_t(r.left / 4) * Gfx_BytesPerBlock(f)
                        : size_t(r.top) * pitch + size_t(r.left) * Gfx_BytesPerPixel(f);
    out.pitch = int32_t(pitch);
    out.bits = data.data() + offset;
    tex->m_locked[level] = 1;
    tex->m_lockRect[level] = r;
    tex->m_lockFlags[level] = flags;
    return GfxResult::Ok;
}

// Reads a level back if the device has the only copy, then clears its bit so that it is fetched
// just once. Levels from 32 up have no bit and are never device-only.
void GfxDeviceBase::KeepDeviceLevel(GfxTexture* tex, uint32_t level)
{
    if (level >= 32 || !(tex->m_deviceOnly & (1u << level))) return;
    ReadBackTexture(tex, level, nullptr);
    tex->m_deviceOnly &= ~(1u << level);
}

// Replaces a whole uncompressed level without a lock. The direct path is tried first; if it
// declines, the pixels are copied to memory and reported through TextureWritten. The caller
// supplies full rows at the level's own pitch.
GfxResult GfxDeviceBase::TextureWrite(GfxTexture* tex, uint32_t level, const void* pixels)
{
    if (!pixels || level >= tex->LevelCount() || tex->m_locked[level] || tex->IsRenderTarget() ||
        Gfx_IsCompressed(tex->Desc().format))
        return GfxResult::InvalidCall;
    if (m_rules.refuseLockOfStaticDefault && tex->Pool() == GfxPool::Default &&
        !(tex->Desc().usage & GfxUsage_Dynamic))
        return GfxResult::InvalidCall;
    // A level from 32 up gets no bit and therefore skips the direct path, as its device-only state
    // could not be recorded.
    const uint32_t bit = level < 32 ? 1u << level : 0;
    if (bit && TextureWriteDirect(tex, level, pixels)) {
        // Swapping with an empty vector gives the memory back, which clear() need not do. The bit
        // set next tells later readers to fetch the pixels from the device first.
        std::vector<uint8_t>().swap(tex->m_levelData[level]);
        tex->m_deviceOnly |= bit;
        return GfxResult::Ok;
    }
    const size_t bytes = size_t(Gfx_RowPitch(tex->Desc().format, tex->LevelWidth(level))) *
                         Gfx_RowCount(tex->Desc().format, tex->LevelHeight(level));
    const auto* from = static_cast<const uint8_t*>(pixels);
    tex->m_levelData[level].assign(from, from + bytes);
    tex->m_deviceOnly &= ~bit;
    TextureWritten(tex, level, GfxRect{0, 0, int32_t(tex->LevelWidth(level)), int32_t(tex->LevelHeight(level))});
    return GfxResult::Ok;
}

// Writes a block of pixels into the top left corner of a level. The source rows are packed at
// width * bytes per pixel, not at the level's pitch. On the memory path the rest of the level
// becomes zero instead of keeping its earlier contents.
GfxResult GfxDeviceBase::TextureWriteCorner(GfxTexture* tex, uint32_t level, uint32_t width, uint32_t height,
                                            const void* pixels)
{
    if (!pixels || level >= tex->LevelCount() || tex->m_locked[level] || tex->IsRenderTarget() ||
        Gfx_IsCompressed(tex->Desc().format) || width == 0 || height == 0 || width > tex->LevelWidth(level) ||
        height > tex->LevelHeight(level))
        return GfxResult::InvalidCall;
    if (m_rules.refuseLockOfStaticDefault && tex->Pool() == GfxPool::Default &&
        !(tex->Desc().usage & GfxUsage_Dynamic))
        return GfxResult::InvalidCall;
    const uint32_t bit = level < 32 ? 1u << level : 0;
    if (bit && TextureWriteCornerDirect(tex, level, width, height, pixels)) {
        std::vector<uint8_t>().swap(tex->m_levelData[level]);
        tex->m_deviceOnly |= bit;
        return GfxResult::Ok;
    }
    const GfxFormat f = tex->Desc().format;
    const size_t pitch = Gfx_RowPitch(f, tex->LevelWidth(level));
    const size_t row = size_t(width) * Gfx_BytesPerPixel(f);
    std::vector<uint8_t>& data = tex->m_levelData[level];
    data.assign(pitch * Gfx_RowCount(f, tex->LevelHeight(level)), 0);
    const auto* from = static_cast<const uint8_t*>(pixels);
    // Source and destination advance by different steps. For a 3-pixel-wide corner at 4 bytes per
    // pixel, the source moves 12 bytes per row while the destination moves by the full pitch.
    for (uint32_t y = 0; y < height; ++y) std::memcpy(data.data() + y * pitch, from + y * row, row);
    tex->m_deviceOnly &= ~bit;
    // The whole level is reported, not only the corner, because the area outside it was zeroed as
    // well.
    TextureWritten(tex, level, GfxRect{0, 0, int32_t(tex->LevelWidth(level)), int32_t(tex->LevelHeight(level))});
    return GfxResult::Ok;
}

// Ends the lock and reports the recorded rectangle as written, unless the lock was read-only. The
// flag is cleared before TextureWritten, so the level already counts as unlocked there.
GfxResult GfxDeviceBase::TextureUnlock(GfxTexture* tex, uint32_t level)
{
    if (level >= tex->LevelCount() || !tex->m_locked[level]) return GfxResult::InvalidCall;
    tex->m_locked[level] = 0;
    if (!(tex->m_lockFlags[level] & GfxLock_ReadOnly)) TextureWritten(tex, level, tex->m_lockRect[level]);
    return GfxResult::Ok;
}

// The surface counterpart of TextureLock, with one lock for the whole surface. It also requires a
// lockable surface without multisampling.
GfxResult GfxDeviceBase::SurfaceLock(GfxSurface* s, GfxLockedRect& out, const GfxRect* rect, uint32_t flags)
{
    out = GfxLockedRect{};
    const GfxSurfaceDesc& d = s->Desc();
    if (s->m_locked || !d.lockable || d.multiSampleCount != 0) return GfxResult::InvalidCall;
    GfxRect r;
    if (!ResolveRect(rect, d.width, d.height, d.format, r)) return GfxResult::InvalidCall;
    // Only the requested rectangle is fetched. With the discard flag the old pixels are not read,
    // so the caller has to write the whole area.
    if (IsRenderable(s) && !(flags & GfxLock_Discard)) ReadBack(s, &r);
    size_t need = size_t(Gfx_RowPitch(d.format, d.width)) * Gfx_RowCount(d.format, d.height);
    // Memory may still be smaller than the image, for example on a target that was never locked.
    // It must be enlarged before the pointer below is taken, because resizing can move the
    // storage.
    if (s->m_memory.size() < need) s->m_memory.resize(need, 0);
    uint32_t pitch = Gfx_RowPitch(d.format, d.width);
    size_t offset = Gfx_IsCompressed(d.format)
                        ? size_t(r.top / 4) * pitch + size_t(r.left / 4) * Gfx_BytesPerBlock(d.format)
                        : size_t(r.top) * pitch + size_t(r.left) * Gfx_BytesPerPixel(d.format);
    out.pitch = int32_t(pitch);
    out.bits = s->m_memory.data() + offset;
    s->m_locked = true;
    s->m_lockRect = r;
    s->m_lockFlags = flags;
    return GfxResult::Ok;
}

// A read-only lock ends without SurfaceWritten, so changes made through such a pointer are not
// reported.
GfxResult GfxDeviceBase::SurfaceUnlock(GfxSurface* s)
{
    if (!s->m_locked) return GfxResult::InvalidCall;
    s->m_locked = false;
    if (!(s->m_lockFlags & GfxLock_ReadOnly)) SurfaceWritten(s, s->m_lockRect);
    return GfxResult::Ok;
}

// ---- shaders

GfxResult GfxDeviceBase::CreateShader(GfxShaderStage stage, const std::string& hlsl, GfxShader** out,
                                      std::string* errors)
{
    if (!out) return GfxResult::InvalidCall;
    *out = nullptr;
    if (errors) errors->clear();
    if (hlsl.empty()) return GfxResult::InvalidCall;
    *out = NewShader(stage, hlsl, errors);
    return *out ? GfxResult::Ok : GfxResult::InvalidCall;
}

GfxResult GfxDeviceBase::CreateVertexShader(const std::string& hlsl, GfxShader** out, std::string* errors)
{
    return CreateShader(GfxShaderStage::Vertex, hlsl, out, errors);
}

GfxResult GfxDeviceBase::CreatePixelShader(const std::string& hlsl, GfxShader** out, std::string* errors)
{
    return CreateShader(GfxShaderStage::Pixel, hlsl, out, errors);
}

// The stage is checked so that a pixel shader cannot end up in the vertex slot. Null unbinds and
// is reported with id 0.
GfxResult GfxDeviceBase::SetVertexShader(GfxShader* shader)
{
    if (shader && (shader->Stage() != GfxShaderStage::Vertex || shader->Device() != this)) return GfxResult::InvalidCall;
    if (m_vertexShader == shader) return GfxResult::Ok;
    Hold(m_vertexShader, shader);
    OnChange(GfxChange::VertexShader, shader ? shader->Id() : 0, 0);
    return GfxResult::Ok;
}

GfxResult GfxDeviceBase::SetPixelShader(GfxShader* shader)
{
    if (shader && (shader->Stage() != GfxShaderStage::Pixel || shader->Device() != this)) return GfxResult::InvalidCall;
    if (m_pixelShader == shader) return GfxResult::Ok;
    Hold(m_pixelShader, shader);
    OnChange(GfxChange::PixelShader, shader ? shader->Id() : 0, 0);
    return GfxResult::Ok;
}

namespace {
template <class T>
GfxResult StoreRegisters(std::vector<T>& file, uint32_t width, uint32_t start, const T* data, uint32_t count,
                         bool& changed)
{
    changed = false;
    if (!data && count) return GfxResult::InvalidCall;
    // Widening before the multiplication keeps a huge start or count from wrapping past the bounds
    // check.
    uint64_t first = uint64_t(start) * width, n = uint64_t(count) * width;
    if (first + n > file.size()) return GfxResult::InvalidCall;
    // The zero test comes first, because data may be null and first may equal the file size in
    // that case. The comparison is by bytes, so -0.0 and 0.0 count as different, while a NaN with
    // the same bits counts as unchanged.
    if (n == 0 || memcmp(&file[first], data, n * sizeof(T)) == 0) return GfxResult::Ok;
    memcpy(&file[first], data, n * sizeof(T));
    changed = true;
    return GfxResult::Ok;
}
}  // namespace

// Forms the whole body of the setters below and relies on their parameters being called start,
// data and count. StoreRegisters sets changed before any return, so it can be read even after a
// failure. The last line has no semicolon because the place of use supplies it.
#define GFX_STORE_CONSTANTS(file, width, kind)                                 \
    bool changed;                                                              \
    GfxResult r = StoreRegisters(file, width, start, data, count, changed);    \
    if (changed) OnChange(kind, start, count);                                 \
    return r

GfxResult GfxDeviceBase::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    GFX_STORE_CONSTANTS(m_vsConstF, 4, GfxChange::VertexConstF);
}
GfxResult GfxDeviceBase::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    GFX_STORE_CONSTANTS(m_vsConstI, 4, GfxChange::VertexConstI);
}
// Boolean registers are one int32_t each, hence width 1. Values are stored as given, so 1 and 2
// differ and switching between them sends a notification.
GfxResult GfxDeviceBase::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    GFX_STORE_CONSTANTS(m_vsConstB, 1, GfxChange::VertexConstB);
}
GfxResult GfxDeviceBase::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    GFX_STORE_CONSTANTS(m_psConstF, 4, GfxChange::PixelConstF);
}
GfxResult GfxDeviceBase::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    GFX_STORE_CONSTANTS(m_psConstI, 4, GfxChange::PixelConstI);
}
GfxResult GfxDeviceBase::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    GFX_STORE_CONSTANTS(m_psConstB, 1, GfxChange::PixelConstB);
}
