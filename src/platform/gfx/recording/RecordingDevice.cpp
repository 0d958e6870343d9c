/*
 * Implements a graphics device that writes calls down as text lines and counts them instead of
 * driving a GPU, along with the system object that creates it. Apart from an early refusal in
 * Reset, the public overrides let GfxDeviceBase do the work first and log afterwards, since the
 * log text needs its results. OnChange and the Do methods count, log from the state members the
 * base holds and, for clears and stretched copies, also write pixel bytes reached through
 * MemoryOf. Log text goes through Add, which m_quiet silences during destruction, and resource
 * labels come from Name. Devices are obtained from Gfx_CreateRecordingSystem and then
 * CreateDevice, which runs Initialise before handing one out.
 */
#include "platform/gfx/recording/RecordingDevice.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/gfx/gl/GLShaderTranslator.h"

namespace {

const char* SamplerStateName(uint32_t s)
{
    // Indexed directly by the state's number, so the order here must follow the numbering: 5 gives
    // "MagFilter". Slot 0 is a null placeholder, and numbers from 11 up fail the bounds check and
    // also give null, which OnChange prints as "?".
    static const char* const kNames[] = {nullptr, "AddressU", "AddressV", "AddressW", "BorderColor",
                                         "MagFilter", "MinFilter", "MipFilter", "MipMapLodBias",
                                         "MaxMipLevel", "MaxAnisotropy"};
    return s < sizeof kNames / sizeof kNames[0] ? kNames[s] : nullptr;
}

const char* TextureStageStateName(uint32_t s)
{
    // There is no default case, so a compiler that checks switches over enums can point out an
    // enumerator without a name. Values that match no case fall through to the null return.
    switch (GfxTSS(s)) {
    case GfxTSS::ColorOp: return "ColorOp";
    case GfxTSS::ColorArg1: return "ColorArg1";
    case GfxTSS::ColorArg2: return "ColorArg2";
    case GfxTSS::AlphaOp: return "AlphaOp";
    case GfxTSS::AlphaArg1: return "AlphaArg1";
    case GfxTSS::AlphaArg2: return "AlphaArg2";
    case GfxTSS::TexCoordIndex: return "TexCoordIndex";
    case GfxTSS::TextureTransformFlags: return "TextureTransformFlags";
    case GfxTSS::ColorArg0: return "ColorArg0";
    case GfxTSS::AlphaArg0: return "AlphaArg0";
    case GfxTSS::ResultArg: return "ResultArg";
    case GfxTSS::Constant: return "Constant";
    }
    return nullptr;
}

const char* TransformName(uint32_t t)
{
    switch (GfxTransform(t)) {
    case GfxTransform::View: return "View";
    case GfxTransform::Projection: return "Projection";
    case GfxTransform::World: return "World";
    // Every transform other than the three above is called "Texture" without its number, so the
    // log does not tell the transforms of different texture stages apart.
    default: return "Texture";
    }
}

const char* PoolName(GfxPool p)
{
    switch (p) {
    case GfxPool::Default: return "default";
    case GfxPool::Managed: return "managed";
    case GfxPool::SystemMem: return "system";
    case GfxPool::Scratch: return "scratch";
    }
    // Reached only when p holds a value that matches none of the cases. Unlike the lookups above,
    // this one never returns null, so callers can pass the result straight to a %s.
    return "?";
}

}  // namespace

// Kept outside the unnamed namespace because the header offers it to other code. An unknown state
// gives null rather than a placeholder, which lets OnChange fall back to printing the raw number;
// other callers must check for null before printing.
const char* Gfx_RenderStateName(uint32_t state)
{
    switch (GfxRS(state)) {
    case GfxRS::ZEnable: return "ZEnable";
    case GfxRS::FillMode: return "FillMode";
    case GfxRS::ShadeMode: return "ShadeMode";
    case GfxRS::ZWriteEnable: return "ZWriteEnable";
    case GfxRS::AlphaTestEnable: return "AlphaTestEnable";
    case GfxRS::LastPixel: return "LastPixel";
    case GfxRS::SrcBlend: return "SrcBlend";
    case GfxRS::DestBlend: return "DestBlend";
    case GfxRS::CullMode: return "CullMode";
    case GfxRS::ZFunc: return "ZFunc";
    case GfxRS::AlphaRef: return "AlphaRef";
    case GfxRS::AlphaFunc: return "AlphaFunc";
    case GfxRS::DitherEnable: return "DitherEnable";
    case GfxRS::AlphaBlendEnable: return "AlphaBlendEnable";
    case GfxRS::FogEnable: return "FogEnable";
    case GfxRS::SpecularEnable: return "SpecularEnable";
    case GfxRS::FogColor: return "FogColor";
    case GfxRS::FogTableMode: return "FogTableMode";
    case GfxRS::FogStart: return "FogStart";
    case GfxRS::FogEnd: return "FogEnd";
    case GfxRS::FogDensity: return "FogDensity";
    case GfxRS::RangeFogEnable: return "RangeFogEnable";
    case GfxRS::StencilEnable: return "StencilEnable";
    case GfxRS::StencilFail: return "StencilFail";
    case GfxRS::StencilZFail: return "StencilZFail";
    case GfxRS::StencilPass: return "StencilPass";
    case GfxRS::StencilFunc: return "StencilFunc";
    case GfxRS::StencilRef: return "StencilRef";
    case GfxRS::StencilMask: return "StencilMask";
    case GfxRS::StencilWriteMask: return "StencilWriteMask";
    case GfxRS::TextureFactor: return "TextureFactor";
    case GfxRS::Lighting: return "Lighting";
    case GfxRS::Ambient: return "Ambient";
    case GfxRS::FogVertexMode: return "FogVertexMode";
    case GfxRS::ColorVertex: return "ColorVertex";
    case GfxRS::LocalViewer: return "LocalViewer";
    case GfxRS::NormalizeNormals: return "NormalizeNormals";
    case GfxRS::DiffuseMaterialSource: return "DiffuseMaterialSource";
    case GfxRS::SpecularMaterialSource: return "SpecularMaterialSource";
    case GfxRS::AmbientMaterialSource: return "AmbientMaterialSource";
    case GfxRS::EmissiveMaterialSource: return "EmissiveMaterialSource";
    case GfxRS::PointSize: return "PointSize";
    case GfxRS::ColorWriteEnable: return "ColorWriteEnable";
    case GfxRS::BlendOp: return "BlendOp";
    case GfxRS::ScissorTestEnable: return "ScissorTestEnable";
    case GfxRS::BlendFactor: return "BlendFactor";
    case GfxRS::SeparateAlphaBlendEnable: return "SeparateAlphaBlendEnable";
    case GfxRS::SrcBlendAlpha: return "SrcBlendAlpha";
    case GfxRS::DestBlendAlpha: return "DestBlendAlpha";
    case GfxRS::BlendOpAlpha: return "BlendOpAlpha";
    }
    return nullptr;
}

GfxRecordingDevice::GfxRecordingDevice(const GfxCaps& caps, const GfxPresentParams& params, const GfxRules& rules)
    : GfxDeviceBase(caps, params, rules)
{
}

GfxRecordingDevice::~GfxRecordingDevice()
{
    // Silence the log before the teardown, so that states being unset and resources being
    // destroyed add no lines. ReleaseEverything is called here and not left to the base destructor
    // because virtual calls reach this class's overrides only while its own destructor is still
    // running.
    m_quiet = true;
    ReleaseEverything();
}

void GfxRecordingDevice::Add(const char* format, ...)
{
    // Only the text is suppressed; the counters in m_stats are raised by the callers and keep
    // counting while the device is quiet.
    if (m_quiet) return;
    char line[256];
    va_list ap;
    va_start(ap, format);
    // vsnprintf cuts a longer line to 255 characters plus the terminator, so an overlong message
    // is shortened and never overruns the buffer. The entry carries no newline.
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    m_log.emplace_back(line);
}

std::string GfxRecordingDevice::Name(const GfxResource* r) const
{
    // The null check comes first so that unbinding a texture, shader or target can be logged
    // through the same call. The two surfaces the device itself holds get fixed words next, which
    // keeps their log lines independent of how ids are handed out.
    if (!r) return "null";
    if (r == m_backBuffer) return "backbuffer";
    if (r == m_autoDepth) return "autodepth";
    char buf[32];
    // A surface that belongs to a texture is named by the texture's id and its level, not by its
    // own id: level 2 of texture 7 reads "#7.2". A standalone surface has no container and takes
    // the plain form, such as "#9".
    if (auto* s = dynamic_cast<const GfxSurface*>(r); s && s->Container())
        snprintf(buf, sizeof buf, "#%u.%u", s->Container()->Id(), s->Level());
    else
        snprintf(buf, sizeof buf, "#%u", r->Id());
    return buf;
}

std::vector<std::string> GfxRecordingDevice::DescribeLiveResources() const
{
    std::vector<std::string> out;
    char line[128];
    for (GfxResource* r : LiveResources()) {
        // The kind is found by trying each type in turn. Whatever matches none of them is reported
        // as a declaration, so a new resource class needs its own branch here or it will appear
        // under that label.
        if (auto* t = dynamic_cast<GfxTexture*>(r))
            snprintf(line, sizeof line, "texture #%u %ux%u %s %s", r->Id(), t->Desc().width, t->Desc().height,
                     Gfx_FormatName(t->Desc().format), PoolName(r->Pool()));
        else if (auto* s = dynamic_cast<GfxSurface*>(r))
            snprintf(line, sizeof line, "surface #%u %ux%u %s %s", r->Id(), s->Desc().width, s->Desc().height,
                     Gfx_FormatName(s->Desc().format), PoolName(r->Pool()));
        else if (auto* v = dynamic_cast<GfxVertexBuffer*>(r))
            snprintf(line, sizeof line, "vertexbuffer #%u %u bytes %s", r->Id(), v->Length(), PoolName(r->Pool()));
        else if (dynamic_cast<GfxShader*>(r))
            snprintf(line, sizeof line, "shader #%u", r->Id());
        else
            snprintf(line, sizeof line, "declaration #%u", r->Id());
        out.emplace_back(line);
    }
    return out;
}

// ---- calls that log before or after the shared work

GfxResult GfxRecordingDevice::Reset(const GfxPresentParams& params)
{
    // Checked before the base is called, so the log can say how many resources stood in the way.
    // During a scene this test is skipped and the base decides the outcome.
    if (m_rules.refuseResetWithDefaultPool && !m_inScene && LiveDefaultPoolCount() > 0) {
        Add("Reset refused: %u default-pool resources alive", LiveDefaultPoolCount());
        return GfxResult::InvalidCall;
    }
    GfxResult r = GfxDeviceBase::Reset(params);
    // Logged whatever the result, with the result code as a number, whereas the other overrides
    // that call the base first stay silent on failure.
    Add("Reset %ux%u -> %d", params.backBufferWidth, params.backBufferHeight, int(r));
    return r;
}

GfxResult GfxRecordingDevice::BeginScene()
{
    // The base goes first and only success is logged, so a refused call leaves no line and the log
    // lists what took effect. The overrides below follow the same pattern.
    GfxResult r = GfxDeviceBase::BeginScene();
    if (r == GfxResult::Ok) Add("BeginScene");
    return r;
}

GfxResult GfxRecordingDevice::EndScene()
{
    GfxResult r = GfxDeviceBase::EndScene();
    if (r == GfxResult::Ok) Add("EndScene");
    return r;
}

GfxResult GfxRecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                            GfxFormat format, GfxPool pool, GfxTexture** out)
{
    GfxResult r = GfxDeviceBase::CreateTexture(width, height, levels, usage, format, pool, out);
    // Name(*out) reads the new object, so it may run only after success. The level count is asked
    // of the finished texture instead of repeating the levels argument, so the log shows what was
    // really created.
    if (r == GfxResult::Ok)
        Add("CreateTexture %s %ux%u %s levels %u usage 0x%x %s", Name(*out).c_str(), width, height,
            Gfx_FormatName(format), (*out)->LevelCount(), usage, PoolName(pool));
    return r;
}

GfxResult GfxRecordingDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GfxPool pool,
                                                 GfxVertexBuffer** out)
{
    GfxResult r = GfxDeviceBase::CreateVertexBuffer(length, usage, fvf, pool, out);
    if (r == GfxResult::Ok)
        Add("CreateVertexBuffer %s %u usage 0x%x fvf 0x%x %s", Name(*out).c_str(), length, usage, fvf, PoolName(pool));
    return r;
}

GfxResult GfxRecordingDevice::CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format,
                                                 uint32_t multiSampleCount, bool lockable, GfxSurface** out)
{
    GfxResult r = GfxDeviceBase::CreateRenderTarget(width, height, format, multiSampleCount, lockable, out);
    if (r == GfxResult::Ok)
        Add("CreateRenderTarget %s %ux%u %s samples %u%s", Name(*out).c_str(), width, height,
            Gfx_FormatName(format), multiSampleCount, lockable ? " lockable" : "");
    return r;
}

GfxResult GfxRecordingDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format,
                                                        uint32_t multiSampleCount, bool discard, GfxSurface** out)
{
    GfxResult r = GfxDeviceBase::CreateDepthStencilSurface(width, height, format, multiSampleCount, discard, out);
    if (r == GfxResult::Ok)
        Add("CreateDepthStencilSurface %s %ux%u %s samples %u", Name(*out).c_str(), width, height,
            Gfx_FormatName(format), multiSampleCount);
    return r;
}

GfxResult GfxRecordingDevice::UpdateTexture(GfxTexture* src, GfxTexture* dst)
{
    GfxResult r = GfxDeviceBase::UpdateTexture(src, dst);
    if (r == GfxResult::Ok) Add("UpdateTexture %s -> %s", Name(src).c_str(), Name(dst).c_str());
    return r;
}

GfxResult GfxRecordingDevice::GetRenderTargetData(GfxSurface* rt, GfxSurface* dst)
{
    GfxResult r = GfxDeviceBase::GetRenderTargetData(rt, dst);
    if (r == GfxResult::Ok) Add("GetRenderTargetData %s -> %s", Name(rt).c_str(), Name(dst).c_str());
    return r;
}

void GfxRecordingDevice::OnResourceDestroyed(GfxResource* r)
{
    // The device's own back buffer and depth surface are left out, so the log covers only the
    // other resources. Name reads the id and, for a surface, its container, so r must still be
    // intact when this is called.
    if (r != m_backBuffer && r != m_autoDepth) Add("Destroy %s", Name(r).c_str());
}

// ---- hooks

void GfxRecordingDevice::OnChange(GfxChange what, uint32_t a, uint32_t b)
{
    // Counted before the switch, so a scissor change raises the counter although it logs nothing.
    // The number of state lines in the log can therefore be lower than stateChanges.
    ++m_stats.stateChanges;
    switch (what) {
    case GfxChange::RenderState:
        // For a render state, b is the new value itself, printed as an unsigned integer. A value
        // that carries the bits of a float shows up that way: 1.0f would read 1065353216.
        if (const char* n = Gfx_RenderStateName(a)) Add("SetRenderState %s %u", n, b);
        else Add("SetRenderState %u %u", a, b);
        break;
    case GfxChange::SamplerState: {
        const char* n = SamplerStateName(b);
        // Here a is the sampler and b the state, so the value has to be read back from m_samp.
        // This relies on the base storing the new value before it calls the hook; the texture
        // stage, texture, viewport, stream and target cases depend on the same order.
        Add("SetSamplerState %u %s %u", a, n ? n : "?", m_samp[a][b]);
        break;
    }
    case GfxChange::TextureStageState: {
        const char* n = TextureStageStateName(b);
        Add("SetTextureStageState %u %s %u", a, n ? n : "?", m_tss[a][b]);
        break;
    }
    case GfxChange::Texture: Add("SetTexture %u %s", a, Name(m_textures[a]).c_str()); break;
    // Only which transform changed is logged, not its matrix. Lights, materials and shader
    // constants are treated alike: the line shows that they were set, and where a number applies,
    // but not their contents.
    case GfxChange::Transform: Add("SetTransform %s", TransformName(a)); break;
    case GfxChange::Light: Add("SetLight %u", a); break;
    case GfxChange::LightEnable: Add("LightEnable %u %u", a, b); break;
    case GfxChange::Material: Add("SetMaterial"); break;
    case GfxChange::Viewport:
        Add("SetViewport %u %u %u %u", m_viewport.x, m_viewport.y, m_viewport.width, m_viewport.height);
        break;
    case GfxChange::Scissor: break;   // follows the target; logged only through the render state
    case GfxChange::FVF: Add("SetFVF 0x%x", a); break;
    case GfxChange::Declaration: Add("SetVertexDeclaration %s", Name(m_decl).c_str()); break;
    case GfxChange::Stream:
        Add("SetStreamSource %s %u %u", Name(m_stream).c_str(), m_streamOffset, m_streamStride);
        break;
    case GfxChange::VertexShader: Add("SetVertexShader %s", Name(m_vertexShader).c_str()); break;
    case GfxChange::PixelShader: Add("SetPixelShader %s", Name(m_pixelShader).c_str()); break;
    case GfxChange::VertexConstF: Add("SetVertexShaderConstantF %u %u", a, b); break;
    case GfxChange::VertexConstI: Add("SetVertexShaderConstantI %u %u", a, b); break;
    case GfxChange::VertexConstB: Add("SetVertexShaderConstantB %u %u", a, b); break;
    case GfxChange::PixelConstF: Add("SetPixelShaderConstantF %u %u", a, b); break;
    case GfxChange::PixelConstI: Add("SetPixelShaderConstantI %u %u", a, b); break;
    case GfxChange::PixelConstB: Add("SetPixelShaderConstantB %u %u", a, b); break;
    case GfxChange::RenderTarget: Add("SetRenderTarget %u %s", a, Name(m_targets[a]).c_str()); break;
    case GfxChange::DepthStencil: Add("SetDepthStencilSurface %s", Name(m_depth).c_str()); break;
    }
}

std::vector<uint8_t>* GfxRecordingDevice::MemoryOf(GfxSurface* s)
{
    std::vector<uint8_t>* mem;
    uint32_t w = s->Desc().width, h = s->Desc().height;
    // A texture's surface uses the texture's own level storage, so bytes written through the
    // surface are seen through the texture too. Only a standalone surface uses its own m_memory.
    if (GfxTexture* t = s->Container()) mem = &t->m_levelData[s->Level()];
    else mem = &s->m_memory;
    size_t need = size_t(Gfx_RowPitch(s->Desc().format, w)) * Gfx_RowCount(s->Desc().format, h);
    // Storage is grown on first use and new bytes are zero, so a target that was never written
    // reads as zeros. Existing contents are kept and the vector never shrinks. The owner keeps the
    // vector; callers only borrow the pointer.
    if (mem->size() < need) mem->resize(need, 0);
    return mem;
}

GfxResult GfxRecordingDevice::DoClear(uint32_t flags, uint32_t colour, float z, uint32_t stencil, const GfxRect& area)
{
    ++m_stats.clears;
    // Depth and stencil values are only logged. Of the things a clear can touch, just the colour
    // targets have their memory changed below.
    Add("Clear %u %08x %g %u", flags, colour, double(z), stencil);
    // Cleared 32-bit targets hold the colour, so read-backs after a clear mean something.
    if (flags & GfxClear_Target) {
        for (GfxSurface* t : m_targets) {
            // Empty target slots are skipped, as are formats whose pixels are not four bytes,
            // because the loop copies the packed colour unchanged. R32F is four bytes wide as
            // well, but its pixel is a float, which the bits of a packed colour do not represent.
            if (!t || Gfx_BytesPerPixel(t->Desc().format) != 4 || t->Desc().format == GfxFormat::R32F) continue;
            std::vector<uint8_t>& mem = *MemoryOf(t);
            uint32_t pitch = t->Desc().width * 4;
            // The right and bottom edges are also cut to each target's size, since the bound
            // targets may be smaller than the area. Left and top are expected to be non-negative.
            // In a target 64 pixels wide the pitch is 256, so pixel (3, 2) lies at byte 2 * 256 +
            // 3 * 4 = 524.
            for (int32_t y = area.top; y < area.bottom && uint32_t(y) < t->Desc().height; ++y)
                for (int32_t x = area.left; x < area.right && uint32_t(x) < t->Desc().width; ++x)
                    memcpy(&mem[size_t(y) * pitch + size_t(x) * 4], &colour, 4);
        }
    }
    return GfxResult::Ok;
}

GfxResult GfxRecordingDevice::DoDraw(const GfxDrawCall& call)
{
    // A draw is counted and logged but nothing is rasterised, so the memory of the bound targets
    // stays as it was.
    ++m_stats.drawCalls;
    m_stats.primitives += call.primitiveCount;
    m_stats.vertices += call.vertexCount;
    // A draw from user memory has no buffer position, so its stride is logged instead. For a
    // buffer draw the byte offset is turned into a vertex number: offset 320 with a stride of 32
    // logs 10. That division needs a non-zero stride.
    if (call.userPointer)
        Add("DrawPrimitiveUP %s %u %u", Gfx_PrimitiveName(call.kind), call.primitiveCount, call.stride);
    else
        Add("DrawPrimitive %s %u %u", Gfx_PrimitiveName(call.kind), call.bufferOffset / call.stride, call.primitiveCount);
    return GfxResult::Ok;
}

GfxResult GfxRecordingDevice::DoPresent()
{
    ++m_stats.presents;
    Add("Present");
    return GfxResult::Ok;
}

GfxResult GfxRecordingDevice::DoStretchRect(GfxSurface* src, const GfxRect& s, GfxSurface* dst, const GfxRect& d,
                                            GfxTextureFilter filter)
{
    Add("StretchRect %s (%d,%d,%d,%d) -> %s (%d,%d,%d,%d) filter %u", Name(src).c_str(), s.left, s.top, s.right,
        s.bottom, Name(dst).c_str(), d.left, d.top, d.right, d.bottom, uint32_t(filter));
    // Point-sampled copy in memory between formats of the same pixel size.
    uint32_t bpp = Gfx_BytesPerPixel(src->Desc().format);
    // Formats without a whole-byte pixel size, or two formats of different sizes, are not copied,
    // yet the call still reports Ok and has already been logged. Formats of equal size are copied
    // byte for byte, with no channel conversion, and the filter has no effect on the result.
    if (bpp == 0 || bpp != Gfx_BytesPerPixel(dst->Desc().format)) return GfxResult::Ok;
    std::vector<uint8_t>& from = *MemoryOf(src);
    std::vector<uint8_t>& to = *MemoryOf(dst);
    uint32_t sp = src->Desc().width * bpp, dp = dst->Desc().width * bpp;
    int32_t sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    for (int32_t y = 0; y < dh; ++y) {
        // Maps each destination row back to a source row, rounding down. Stretching 2 rows to 4
        // reads rows 0, 0, 1, 1; shrinking 4 to 2 reads rows 0 and 2. The 64-bit product avoids
        // overflow, and dh cannot be zero inside the loop. Both rectangles must lie within their
        // surfaces, because nothing is clipped here.
        int32_t sy = s.top + int32_t((int64_t(y) * sh) / dh);
        for (int32_t x = 0; x < dw; ++x) {
            int32_t sx = s.left + int32_t((int64_t(x) * sw) / dw);
            memcpy(&to[size_t(d.top + y) * dp + size_t(d.left + x) * bpp], &from[size_t(sy) * sp + size_t(sx) * bpp], bpp);
        }
    }
    return GfxResult::Ok;
}

// ---- system

namespace {

// Used both for GetDeviceCaps and for building a device, so what the system advertises and what
// its devices work with cannot drift apart.
GfxCaps RecordingCaps()
{
    GfxCaps c;
    c.maxTextureWidth = c.maxTextureHeight = 8192;
    c.rasterCaps = GfxRasterCaps_FogVertex | GfxRasterCaps_FogTable | GfxRasterCaps_FogRange;
    c.maxActiveLights = kGfxMaxLights;
    c.maxSimultaneousTextures = kGfxMaxTextureStages;
    c.numSimultaneousRTs = 4;
    c.vertexShaderVersion = 0x300;
    c.pixelShaderVersion = 0x300;
    c.maxVertexShaderConst = kGfxVertexShaderFloatRegisters;
    return c;
}

// Offers a single adapter with index 0; queries for another index fail or report nothing. The
// rules are stored by value and passed to every device created here.
class GfxRecordingSystem : public GfxSystem {
public:
    explicit GfxRecordingSystem(const GfxRules& rules) : m_rules(rules) {}

    uint32_t GetAdapterCount() override { return 1; }
    GfxResult GetAdapterInfo(uint32_t adapter, GfxAdapterInfo& out) override
    {
        if (adapter != 0) return GfxResult::InvalidCall;
        out.description = "Recording device";
        out.deviceName = "recording";
        out.driver = "none";
        return GfxResult::Ok;
    }
    GfxResult GetDeviceCaps(uint32_t adapter, GfxCaps& out) override
    {
        if (adapter != 0) return GfxResult::InvalidCall;
        out = RecordingCaps();
        return GfxResult::Ok;
    }
    // An unknown adapter has zero modes, so a caller looping up to this count never reaches
    // EnumMode with a bad adapter.
    uint32_t GetModeCount(uint32_t adapter) override { return adapter == 0 ? uint32_t(kModes.size()) : 0; }
    GfxResult EnumMode(uint32_t adapter, uint32_t index, GfxDisplayMode& out) override
    {
        if (adapter != 0 || index >= kModes.size()) return GfxResult::InvalidCall;
        out = kModes[index];
        return GfxResult::Ok;
    }
    GfxResult GetCurrentMode(uint32_t adapter, GfxDisplayMode& out) override
    {
        if (adapter != 0) return GfxResult::InvalidCall;
        // The current mode is simply the last entry of kModes, 1920x1080 at present. Appending to
        // that list or reordering it changes what callers see as the desktop mode.
        out = kModes.back();
        return GfxResult::Ok;
    }
    bool CheckMultiSample(uint32_t adapter, GfxFormat format, bool windowed, uint32_t samples) override
    {
        (void)windowed;
        // A sample count of 0, meaning no multisampling, counts as supported, but only for the two
        // formats listed; for another format even 0 gives false.
        return adapter == 0 && (format == GfxFormat::A8R8G8B8 || format == GfxFormat::X8R8G8B8) &&
               (samples == 0 || samples == 2 || samples == 4);
    }
    GfxResult CreateDevice(uint32_t adapter, void* window, uint32_t behaviourFlags, const GfxPresentParams& params,
                           std::unique_ptr<GfxDevice>& out) override
    {
        (void)window;
        (void)behaviourFlags;
        // Cleared first, so that on every failure path the caller holds null and not an earlier
        // device.
        out.reset();
        if (adapter != 0) return GfxResult::InvalidCall;
        auto dev = std::make_unique<GfxRecordingDevice>(RecordingCaps(), params, m_rules);
        // Initialise is a separate step after construction, when virtual calls already reach the
        // recording overrides; from the base constructor they would not. If it fails, dev goes out
        // of scope and the destructor runs, so teardown has to cope with a partly initialised
        // device.
        GfxResult r = dev->Initialise();
        if (r != GfxResult::Ok) return r;
        out = std::move(dev);
        return GfxResult::Ok;
    }

private:
    static inline const std::vector<GfxDisplayMode> kModes = {
        {640, 480, 60, GfxFormat::X8R8G8B8},   {800, 600, 60, GfxFormat::X8R8G8B8},
        {1024, 768, 60, GfxFormat::X8R8G8B8},  {1280, 720, 60, GfxFormat::X8R8G8B8},
        {1920, 1080, 60, GfxFormat::X8R8G8B8},
    };
    GfxRules m_rules;
};

}  // namespace

std::unique_ptr<GfxSystem> Gfx_CreateRecordingSystem(const GfxRules* rules)
{
    // Used when the caller passes no rules. A rule added to GfxRules must be switched on here as
    // well, unless it is on by default, or a null argument would no longer mean that everything is
    // enforced. The system copies the rules, so the caller's object need not outlive this call.
    GfxRules all;
    all.refuseResetWithDefaultPool = true;
    all.refuseLockOfStaticDefault = true;
    all.refuseDrawOutsideScene = true;
    return std::make_unique<GfxRecordingSystem>(rules ? *rules : all);
}

GfxShader* GfxRecordingDevice::NewShader(GfxShaderStage stage, const std::string& hlsl, std::string* errors)
{
    GLTranslatedShader translated;
    std::string messages;
    // Translation comes before the base creates anything, so a program that fails to translate
    // returns null and leaves no shader object behind. The messages are handed over only on
    // failure, and errors may be null.
    if (!GL_TranslateHlsl(stage, hlsl, translated, messages)) {
        if (errors) *errors = messages;
        return nullptr;
    }
    GfxShader* shader = GfxDeviceBase::NewShader(stage, hlsl, errors);
    // Only the constant table is kept, moved out of the local result. The GLSL text and the
    // uniform and sampler lists are dropped on return, since no program is ever run here. The base
    // may also return null, hence the check.
    if (shader) shader->m_constants = std::move(translated.constants);
    return shader;
}
