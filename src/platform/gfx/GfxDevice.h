// The graphics device layer: the device the renderer draws through.
//
// It has the shape of a Direct3D 9 device, because that is the shape the
// renderer's code is written for: a system object that lists adapters and
// display modes and creates devices; a device with a scene, clears, viewport,
// transforms, render/sampler/texture-stage states, fixed-function lights and
// material, vertex streams and draws, render targets and shaders; and
// reference-counted resources (textures, surfaces, vertex buffers, vertex
// declarations, shaders) that can be locked for CPU access.
//
// Two backends stand behind it: platform/gfx/gl (OpenGL 3.3 core through SDL2,
// headless through EGL when there is no display) and platform/gfx/recording
// (no GPU: logs the calls and keeps every resource in memory).
//
// Conventions: colours are 0xAARRGGBB words; images are stored top row first;
// a pixel's centre is at integer coordinates and clip-space depth runs 0..1, as
// the renderer expects; matrices are row-major and used with row vectors.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxTypes.h"

class GfxDevice;
class GfxDeviceBase;
class GfxTexture;

// Reference-counted device object. A new resource holds one reference; the
// last Release deletes it. Resources outlive their device safely: when the
// device goes away first they lose their device-side objects and only keep
// their memory copies.
class GfxResource {
public:
    virtual uint32_t AddRef() { return ++m_refs; }
    virtual uint32_t Release();
    GfxPool  Pool() const { return m_pool; }
    uint32_t Id() const { return m_id; }               // unique per device, for logs
    GfxDeviceBase* Device() const { return m_device; }

protected:
    // An untracked resource is not on the device's list (texture level surfaces,
    // which live and are counted through their texture).
    GfxResource(GfxDeviceBase* device, GfxPool pool, bool tracked = true);
    virtual ~GfxResource();
    // Called when the device is destroyed while this resource still lives.
    virtual void OnDeviceGone() {}

private:
    friend class GfxDeviceBase;
    GfxDeviceBase* m_device;
    GfxPool        m_pool;
    uint32_t       m_refs = 1;
    uint32_t       m_id = 0;
    bool           m_tracked;
    GfxResource*   m_prev = nullptr;
    GfxResource*   m_next = nullptr;
};

struct GfxSurfaceDesc {
    uint32_t  width = 0, height = 0;
    GfxFormat format = GfxFormat::Unknown;
    uint32_t  usage = 0;
    uint32_t  multiSampleCount = 0;
    bool      lockable = true;
};

// A two-dimensional image: a level of a texture, a render target, a
// depth-stencil buffer, the back buffer or an off-screen plain surface.
class GfxSurface : public GfxResource {
public:
    // References to a texture's level surface are references to the texture.
    uint32_t AddRef() override;
    uint32_t Release() override;
    const GfxSurfaceDesc& Desc() const { return m_desc; }
    GfxTexture* Container() const { return m_container; }   // owning texture, or null
    uint32_t    Level() const { return m_level; }
    // rect null locks the whole surface.
    GfxResult LockRect(GfxLockedRect& out, const GfxRect* rect, uint32_t flags);
    GfxResult UnlockRect();
    bool      IsLocked() const;

protected:
    friend class GfxDeviceBase;
    friend class GfxTexture;
    GfxSurface(GfxDeviceBase* device, GfxPool pool, const GfxSurfaceDesc& desc);
    GfxSurface(GfxTexture* container, uint32_t level);
    ~GfxSurface() override;

    GfxSurfaceDesc m_desc;
    GfxTexture*    m_container = nullptr;   // level surfaces keep their texture alive
    uint32_t       m_level = 0;

public:
    // Memory copy of a standalone surface (a level surface uses its texture's).
    std::vector<uint8_t> m_memory;
    bool                 m_locked = false;
    GfxRect              m_lockRect{};
    uint32_t             m_lockFlags = 0;
};

struct GfxTextureDesc {
    uint32_t  width = 0, height = 0, levels = 1;
    GfxFormat format = GfxFormat::Unknown;
    uint32_t  usage = 0;
};

class GfxTexture : public GfxResource {
public:
    const GfxTextureDesc& Desc() const { return m_desc; }
    uint32_t LevelCount() const { return m_desc.levels; }
    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;
    // The surface of a level, with a reference added for the caller.
    GfxResult GetSurfaceLevel(uint32_t level, GfxSurface** out);
    GfxResult LockRect(uint32_t level, GfxLockedRect& out, const GfxRect* rect, uint32_t flags);
    GfxResult UnlockRect(uint32_t level);
    // A whole level written at once from pixels at the level's pitch, top row
    // first (not for compressed formats or render targets). A device may
    // keep them in its own storage only and read them back into the memory
    // copy when the level is next locked, which saves copying every pixel.
    GfxResult WriteLevel(uint32_t level, const void* pixels);
    // The top-left width x height pixels of a level, from rows packed at
    // that width, and zeros everywhere else in the level; kept as WriteLevel
    // keeps them, so a picture smaller than its texture costs no memory copy
    // of the whole level either.
    GfxResult WriteLevelCorner(uint32_t level, uint32_t width, uint32_t height, const void* pixels);
    bool      IsRenderTarget() const { return (m_desc.usage & GfxUsage_RenderTarget) != 0; }
    // The memory copy of a level, made (all zeros) when there was none yet.
    std::vector<uint8_t>& LevelCopy(uint32_t level);

    // Memory copy of each level (top row first, rows packed at the level's pitch).
    // Render-target textures fill theirs only when read back; other
    // uncompressed textures make theirs when first locked or used (empty
    // stands for all zeros), or never for a level the device holds alone.
    std::vector<std::vector<uint8_t>> m_levelData;
    // Levels (a bit each) whose pixels only the device's storage holds since
    // WriteLevel: their memory copy is empty until read back.
    uint32_t m_deviceOnly = 0;

protected:
    friend class GfxDeviceBase;
    friend class GfxSurface;
    GfxTexture(GfxDeviceBase* device, GfxPool pool, const GfxTextureDesc& desc);
    ~GfxTexture() override;

    GfxTextureDesc            m_desc;
    std::vector<GfxSurface*>  m_surfaces;     // created on demand, owned (no reference to us)
    std::vector<uint8_t>      m_locked;       // per level
    std::vector<GfxRect>      m_lockRect;
    std::vector<uint32_t>     m_lockFlags;
};

class GfxVertexBuffer : public GfxResource {
public:
    uint32_t Length() const { return m_length; }
    uint32_t Usage() const { return m_usage; }
    uint32_t FVF() const { return m_fvf; }
    // size 0 locks from offset to the end.
    GfxResult Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    GfxResult Unlock();
    bool      IsLocked() const { return m_locked; }
    const uint8_t* Data() const { return m_data.data(); }

    // Byte range written through locks since a backend last took it (empty
    // when begin >= end); backends that keep a device copy upload it.
    uint32_t m_dirtyBegin = 0, m_dirtyEnd = 0;
    bool     m_discarded = false;   // a lock with the discard flag happened since then

protected:
    friend class GfxDeviceBase;
    GfxVertexBuffer(GfxDeviceBase* device, GfxPool pool, uint32_t length, uint32_t usage, uint32_t fvf);

    uint32_t             m_length, m_usage, m_fvf;
    std::vector<uint8_t> m_data;
    bool                 m_locked = false;
    uint32_t             m_lockOffset = 0, m_lockSize = 0, m_lockFlags = 0;
};

class GfxVertexDeclaration : public GfxResource {
public:
    const std::vector<GfxVertexElement>& Elements() const { return m_elements; }
    uint32_t Stride() const { return m_stride; }   // stream 0: end of its last element

protected:
    friend class GfxDeviceBase;
    GfxVertexDeclaration(GfxDeviceBase* device, std::vector<GfxVertexElement> elements);
    std::vector<GfxVertexElement> m_elements;
    uint32_t                      m_stride = 0;
};

enum class GfxShaderStage : uint32_t { Vertex = 0, Pixel = 1 };

// Register sets of shader constants.
enum class GfxRegisterSet : uint32_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };
enum class GfxConstantClass : uint32_t { Scalar = 0, Vector = 1, MatrixRows = 2, MatrixColumns = 3, Object = 4 };

// One top-level constant of a compiled program and the registers it occupies.
struct GfxShaderConstant {
    std::string      name;
    GfxRegisterSet   registerSet = GfxRegisterSet::Float4;
    uint32_t         registerIndex = 0;
    uint32_t         registerCount = 0;
    GfxConstantClass constantClass = GfxConstantClass::Vector;
    uint32_t         rows = 1, columns = 1, elements = 1;
    uint32_t         bytes = 0;
};

// A vertex or pixel program, created from HLSL text with entry point "main".
class GfxShader : public GfxResource {
public:
    GfxShaderStage Stage() const { return m_stage; }
    const std::string& Source() const { return m_source; }
    // The program's constants, vertex or pixel registers as its stage says
    // (empty on backends that do not compile).
    const std::vector<GfxShaderConstant>& Constants() const { return m_constants; }
    std::vector<GfxShaderConstant> m_constants;

protected:
    friend class GfxDeviceBase;
    GfxShader(GfxDeviceBase* device, GfxShaderStage stage, std::string source);
    GfxShaderStage m_stage;
    std::string    m_source;
};

// Device behaviour flags.
enum : uint32_t {
    GfxCreate_SoftwareVertexProcessing = 0x20,
    GfxCreate_HardwareVertexProcessing = 0x40,
    GfxCreate_FPUPreserve = 0x2,
};

class GfxDevice {
public:
    virtual ~GfxDevice() = default;

    // Device, scene and presentation.
    virtual const GfxCaps&          GetCaps() const = 0;
    virtual const GfxPresentParams& GetPresentParams() const = 0;
    virtual GfxResult TestCooperativeLevel() = 0;
    // Rebuilds the back buffer and depth buffer with new settings and returns
    // every state to its default. Refused while default-pool resources live
    // (when the backend enforces it) or inside a scene.
    virtual GfxResult Reset(const GfxPresentParams& params) = 0;
    virtual GfxResult BeginScene() = 0;
    virtual GfxResult EndScene() = 0;
    virtual GfxResult Present() = 0;
    virtual bool      InVerticalBlank() = 0;
    // Clears the viewport (and the scissor rectangle when that test is on) of
    // the bound targets. colour 0xAARRGGBB.
    virtual GfxResult Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) = 0;
    virtual GfxResult SetViewport(const GfxViewport& vp) = 0;
    virtual GfxViewport GetViewport() const = 0;
    virtual GfxResult SetScissorRect(const GfxRect& rect) = 0;

    // Fixed-function transforms, states, lights and material.
    virtual GfxResult SetTransform(GfxTransform which, const GfxMatrix& m) = 0;
    virtual GfxMatrix GetTransform(GfxTransform which) const = 0;
    virtual GfxResult SetRenderState(GfxRS state, uint32_t value) = 0;
    virtual uint32_t  GetRenderState(GfxRS state) const = 0;
    virtual GfxResult SetSamplerState(uint32_t sampler, GfxSamp state, uint32_t value) = 0;
    virtual uint32_t  GetSamplerState(uint32_t sampler, GfxSamp state) const = 0;
    virtual GfxResult SetTextureStageState(uint32_t stage, GfxTSS state, uint32_t value) = 0;
    virtual uint32_t  GetTextureStageState(uint32_t stage, GfxTSS state) const = 0;
    virtual GfxResult SetTexture(uint32_t sampler, GfxTexture* texture) = 0;
    virtual GfxTexture* GetTexture(uint32_t sampler) const = 0;   // no reference added
    virtual GfxResult SetLight(uint32_t index, const GfxLight& light) = 0;
    virtual GfxResult GetLight(uint32_t index, GfxLight& out) const = 0;
    virtual GfxResult LightEnable(uint32_t index, bool on) = 0;
    virtual bool      GetLightEnable(uint32_t index) const = 0;
    virtual GfxResult SetMaterial(const GfxMaterial& material) = 0;
    virtual GfxMaterial GetMaterial() const = 0;

    // Vertices and draws.
    virtual GfxResult SetFVF(uint32_t fvf) = 0;
    virtual GfxResult SetVertexDeclaration(GfxVertexDeclaration* decl) = 0;
    virtual GfxResult SetStreamSource(uint32_t stream, GfxVertexBuffer* vb, uint32_t offset, uint32_t stride) = 0;
    virtual GfxResult DrawPrimitive(GfxPrimitive kind, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual GfxResult DrawPrimitiveUP(GfxPrimitive kind, uint32_t primitiveCount, const void* vertices,
                                      uint32_t stride) = 0;

    // Resources. levels 0 makes the whole mip chain.
    virtual GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                    GfxFormat format, GfxPool pool, GfxTexture** out) = 0;
    virtual GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GfxPool pool,
                                         GfxVertexBuffer** out) = 0;
    virtual GfxResult CreateVertexDeclaration(const GfxVertexElement* elements, uint32_t count,
                                              GfxVertexDeclaration** out) = 0;
    virtual GfxResult CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format,
                                         uint32_t multiSampleCount, bool lockable, GfxSurface** out) = 0;
    virtual GfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format,
                                                uint32_t multiSampleCount, bool discard, GfxSurface** out) = 0;
    virtual GfxResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GfxFormat format,
                                                  GfxPool pool, GfxSurface** out) = 0;

    // Render targets and copies. Getters add a reference for the caller.
    virtual GfxResult SetRenderTarget(uint32_t index, GfxSurface* surface) = 0;
    virtual GfxResult GetRenderTarget(uint32_t index, GfxSurface** out) = 0;
    virtual GfxResult SetDepthStencilSurface(GfxSurface* surface) = 0;
    virtual GfxResult GetDepthStencilSurface(GfxSurface** out) = 0;
    virtual GfxResult GetBackBuffer(GfxSurface** out) = 0;
    // Copies (and scales) a rectangle between render targets and texture levels;
    // a multisampled source is resolved. Null rectangles mean the whole surface.
    virtual GfxResult StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst,
                                  const GfxRect* dstRect, GfxTextureFilter filter) = 0;
    // Copies every level of a system-memory texture into a device texture.
    virtual GfxResult UpdateTexture(GfxTexture* src, GfxTexture* dst) = 0;
    // Reads a render target into a system-memory surface of the same size and format.
    virtual GfxResult GetRenderTargetData(GfxSurface* renderTarget, GfxSurface* dst) = 0;
    // The back buffer's present pixels will not be looked at again: the next
    // thing done to them is a colour clear or a copy over the whole of it.
    // A device may then let them go; it need not.
    virtual void DiscardBackBuffer() {}

    // Programmable stages. errors receives the compiler's messages.
    virtual GfxResult CreateVertexShader(const std::string& hlsl, GfxShader** out, std::string* errors) = 0;
    virtual GfxResult CreatePixelShader(const std::string& hlsl, GfxShader** out, std::string* errors) = 0;
    virtual GfxResult SetVertexShader(GfxShader* shader) = 0;
    virtual GfxResult SetPixelShader(GfxShader* shader) = 0;
    virtual GfxResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) = 0;
    virtual GfxResult SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) = 0;
    virtual GfxResult SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual GfxResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) = 0;
    virtual GfxResult SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) = 0;
    virtual GfxResult SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
};

// Lists adapters and display modes and creates devices.
class GfxSystem {
public:
    virtual ~GfxSystem() = default;
    virtual uint32_t  GetAdapterCount() = 0;
    virtual GfxResult GetAdapterInfo(uint32_t adapter, GfxAdapterInfo& out) = 0;
    virtual GfxResult GetDeviceCaps(uint32_t adapter, GfxCaps& out) = 0;
    virtual uint32_t  GetModeCount(uint32_t adapter) = 0;
    virtual GfxResult EnumMode(uint32_t adapter, uint32_t index, GfxDisplayMode& out) = 0;
    virtual GfxResult GetCurrentMode(uint32_t adapter, GfxDisplayMode& out) = 0;
    virtual bool      CheckMultiSample(uint32_t adapter, GfxFormat format, bool windowed, uint32_t samples) = 0;
    // window: the platform window to present into (an SDL_Window* for the GL
    // backend), or null for a device that renders off-screen only.
    virtual GfxResult CreateDevice(uint32_t adapter, void* window, uint32_t behaviourFlags,
                                   const GfxPresentParams& params, std::unique_ptr<GfxDevice>& out) = 0;
};

// Smart holder for resources in code that wants scope-bound release.
template <class T>
class GfxRef {
public:
    GfxRef() = default;
    explicit GfxRef(T* p) : m_p(p) {}
    GfxRef(const GfxRef&) = delete;
    GfxRef& operator=(const GfxRef&) = delete;
    GfxRef(GfxRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~GfxRef() { reset(); }
    void reset(T* p = nullptr) { if (m_p) m_p->Release(); m_p = p; }
    T*   get() const { return m_p; }
    T*   operator->() const { return m_p; }
    T**  out() { reset(); return &m_p; }
    explicit operator bool() const { return m_p != nullptr; }
private:
    T* m_p = nullptr;
};
