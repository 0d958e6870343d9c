// The part of a graphics device that every backend shares: the state a device
// holds (render, sampler and texture-stage states, transforms, lights, material,
// viewport, streams, bound textures and targets, shader registers), argument
// checks, the resource list, memory copies of resources and locking.
//
// A state set to the value it already has costs nothing: it is not stored
// again and no backend hook runs. Backends learn about real changes through
// OnChange and do the work of clears, draws, copies and presents in the Do*
// hooks.
#pragma once
#include <array>

#include "platform/gfx/GfxDevice.h"

enum class GfxChange : uint32_t {
    RenderState, SamplerState, TextureStageState, Texture, Transform, Light, LightEnable, Material,
    Viewport, Scissor, FVF, Declaration, Stream, VertexShader, PixelShader, VertexConstF,
    VertexConstI, VertexConstB, PixelConstF, PixelConstI, PixelConstB, RenderTarget, DepthStencil,
};

// What a draw hands to the backend: vertices already resolved to memory.
struct GfxDrawCall {
    GfxPrimitive          kind = GfxPrimitive::TriangleList;
    uint32_t              primitiveCount = 0;
    uint32_t              vertexCount = 0;
    const uint8_t*        vertices = nullptr;   // first vertex
    uint32_t              stride = 0;
    bool                  userPointer = false;  // DrawPrimitiveUP
    GfxVertexBuffer*      buffer = nullptr;     // the stream-0 buffer, for DrawPrimitive
    uint32_t              bufferOffset = 0;     // byte offset of the first vertex in it
};

// Rules of the real device that a backend may enforce to catch engine faults.
struct GfxRules {
    bool refuseResetWithDefaultPool = false;   // Reset fails while default-pool resources live
    bool refuseLockOfStaticDefault = false;    // default-pool textures lock only when dynamic
    bool refuseDrawOutsideScene = false;       // draws need BeginScene
};

class GfxDeviceBase : public GfxDevice {
public:
    GfxDeviceBase(const GfxCaps& caps, const GfxPresentParams& params, const GfxRules& rules);
    ~GfxDeviceBase() override;

    // Creates the back buffer and depth buffer and puts every state to its
    // default. Called once by the system right after construction.
    GfxResult Initialise();

    const GfxCaps&          GetCaps() const override { return m_caps; }
    const GfxPresentParams& GetPresentParams() const override { return m_params; }
    GfxResult TestCooperativeLevel() override { return GfxResult::Ok; }
    GfxResult Reset(const GfxPresentParams& params) override;
    GfxResult BeginScene() override;
    GfxResult EndScene() override;
    GfxResult Present() override;
    bool      InVerticalBlank() override { return true; }
    GfxResult Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
    GfxResult SetViewport(const GfxViewport& vp) override;
    GfxViewport GetViewport() const override { return m_viewport; }
    GfxResult SetScissorRect(const GfxRect& rect) override;

    GfxResult SetTransform(GfxTransform which, const GfxMatrix& m) override;
    GfxMatrix GetTransform(GfxTransform which) const override;
    GfxResult SetRenderState(GfxRS state, uint32_t value) override;
    uint32_t  GetRenderState(GfxRS state) const override;
    GfxResult SetSamplerState(uint32_t sampler, GfxSamp state, uint32_t value) override;
    uint32_t  GetSamplerState(uint32_t sampler, GfxSamp state) const override;
    GfxResult SetTextureStageState(uint32_t stage, GfxTSS state, uint32_t value) override;
    uint32_t  GetTextureStageState(uint32_t stage, GfxTSS state) const override;
    GfxResult SetTexture(uint32_t sampler, GfxTexture* texture) override;
    GfxTexture* GetTexture(uint32_t sampler) const override;
    GfxResult SetLight(uint32_t index, const GfxLight& light) override;
    GfxResult GetLight(uint32_t index, GfxLight& out) const override;
    GfxResult LightEnable(uint32_t index, bool on) override;
    bool      GetLightEnable(uint32_t index) const override;
    GfxResult SetMaterial(const GfxMaterial& material) override;
    GfxMaterial GetMaterial() const override { return m_material; }

    GfxResult SetFVF(uint32_t fvf) override;
    GfxResult SetVertexDeclaration(GfxVertexDeclaration* decl) override;
    GfxResult SetStreamSource(uint32_t stream, GfxVertexBuffer* vb, uint32_t offset, uint32_t stride) override;
    GfxResult DrawPrimitive(GfxPrimitive kind, uint32_t startVertex, uint32_t primitiveCount) override;
    GfxResult DrawPrimitiveUP(GfxPrimitive kind, uint32_t primitiveCount, const void* vertices,
                              uint32_t stride) override;

    GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                            GfxFormat format, GfxPool pool, GfxTexture** out) override;
    GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GfxPool pool,
                                 GfxVertexBuffer** out) override;
    GfxResult CreateVertexDeclaration(const GfxVertexElement* elements, uint32_t count,
                                      GfxVertexDeclaration** out) override;
    GfxResult CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format,
                                 uint32_t multiSampleCount, bool lockable, GfxSurface** out) override;
    GfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format,
                                        uint32_t multiSampleCount, bool discard, GfxSurface** out) override;
    GfxResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GfxFormat format, GfxPool pool,
                                          GfxSurface** out) override;

    GfxResult SetRenderTarget(uint32_t index, GfxSurface* surface) override;
    GfxResult GetRenderTarget(uint32_t index, GfxSurface** out) override;
    GfxResult SetDepthStencilSurface(GfxSurface* surface) override;
    GfxResult GetDepthStencilSurface(GfxSurface** out) override;
    GfxResult GetBackBuffer(GfxSurface** out) override;
    GfxResult StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const GfxRect* dstRect,
                          GfxTextureFilter filter) override;
    GfxResult UpdateTexture(GfxTexture* src, GfxTexture* dst) override;
    GfxResult GetRenderTargetData(GfxSurface* renderTarget, GfxSurface* dst) override;

    GfxResult CreateVertexShader(const std::string& hlsl, GfxShader** out, std::string* errors) override;
    GfxResult CreatePixelShader(const std::string& hlsl, GfxShader** out, std::string* errors) override;
    GfxResult SetVertexShader(GfxShader* shader) override;
    GfxResult SetPixelShader(GfxShader* shader) override;
    GfxResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) override;
    GfxResult SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) override;
    GfxResult SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    GfxResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) override;
    GfxResult SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) override;
    GfxResult SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;

    // Counts of live resources (the device's own back buffer and depth buffer excluded).
    uint32_t LiveResourceCount() const;
    std::vector<GfxResource*> LiveResources() const;
    uint32_t LiveDefaultPoolCount() const;
    bool     InScene() const { return m_inScene; }

    // Called by resources (locking and lifetime).
    GfxResult TextureLock(GfxTexture* tex, uint32_t level, GfxLockedRect& out, const GfxRect* rect,
                          uint32_t flags);
    GfxResult TextureUnlock(GfxTexture* tex, uint32_t level);
    GfxResult TextureWrite(GfxTexture* tex, uint32_t level, const void* pixels);
    GfxResult TextureWriteCorner(GfxTexture* tex, uint32_t level, uint32_t width, uint32_t height,
                                 const void* pixels);
    GfxResult SurfaceLock(GfxSurface* s, GfxLockedRect& out, const GfxRect* rect, uint32_t flags);
    GfxResult SurfaceUnlock(GfxSurface* s);
    void      Track(GfxResource* r);
    void      Untrack(GfxResource* r);

protected:
    // Backend hooks.
    virtual void OnChange(GfxChange what, uint32_t a, uint32_t b) { (void)what; (void)a; (void)b; }
    virtual void OnStatesReset() {}
    virtual void OnSceneBegin() {}
    virtual void OnSceneEnd() {}
    virtual GfxResult DoClear(uint32_t flags, uint32_t colour, float z, uint32_t stencil, const GfxRect& area) = 0;
    virtual GfxResult DoDraw(const GfxDrawCall& call) = 0;
    virtual GfxResult DoPresent() = 0;
    virtual GfxResult DoReset(const GfxPresentParams& params) { (void)params; return GfxResult::Ok; }
    virtual GfxResult DoStretchRect(GfxSurface* src, const GfxRect& srcRect, GfxSurface* dst,
                                    const GfxRect& dstRect, GfxTextureFilter filter) = 0;
    // Bring the memory copy of a render target (or render-target texture level)
    // up to date with what was drawn into it: the pixels inside rect, or all
    // of them when rect is null (a lock of a rectangle reads only that).
    virtual void ReadBack(GfxSurface* surface, const GfxRect* rect) { (void)surface; (void)rect; }
    virtual void ReadBackTexture(GfxTexture* tex, uint32_t level, const GfxRect* rect)
    {
        (void)tex;
        (void)level;
        (void)rect;
    }
    // The memory copy of a texture level or standalone surface changed in rect.
    virtual void TextureWritten(GfxTexture* tex, uint32_t level, const GfxRect& rect) { (void)tex; (void)level; (void)rect; }
    virtual void SurfaceWritten(GfxSurface* s, const GfxRect& rect) { (void)s; (void)rect; }
    // A whole texture level put into the device's own storage straight from
    // pixels, without the memory copy; false when the backend does not (the
    // memory copy is written then, and TextureWritten called).
    virtual bool TextureWriteDirect(GfxTexture* tex, uint32_t level, const void* pixels)
    {
        (void)tex; (void)level; (void)pixels;
        return false;
    }
    // The same for the top-left width x height pixels, zeros around them.
    virtual bool TextureWriteCornerDirect(GfxTexture* tex, uint32_t level, uint32_t width, uint32_t height,
                                          const void* pixels)
    {
        (void)tex; (void)level; (void)width; (void)height; (void)pixels;
        return false;
    }
    // Object factories; backends return their own subclasses.
    virtual GfxTexture* NewTexture(GfxPool pool, const GfxTextureDesc& desc);
    virtual GfxSurface* NewSurface(GfxPool pool, const GfxSurfaceDesc& desc);
    // The device's own back buffer; a backend may give it storage of its own
    // kind (the window's framebuffer).
    virtual GfxSurface* NewBackBuffer(const GfxSurfaceDesc& desc) { return NewSurface(GfxPool::Default, desc); }
    virtual GfxVertexBuffer* NewVertexBuffer(GfxPool pool, uint32_t length, uint32_t usage, uint32_t fvf);
    virtual GfxShader* NewShader(GfxShaderStage stage, const std::string& hlsl, std::string* errors);
    // A resource the backend must forget (called before it is deleted).
    virtual void OnResourceDestroyed(GfxResource* r) { (void)r; }

    // Drops every binding; then the device's own targets; then detaches every
    // resource still alive. Backends call it from their destructors so that
    // their hooks still run.
    void      ReleaseBindings();
    // Reads a level that only the device's storage holds back into the texture's memory copy.
    void      KeepDeviceLevel(GfxTexture* tex, uint32_t level);
    void      ReleaseEverything();
    GfxResult CreateShader(GfxShaderStage stage, const std::string& hlsl, GfxShader** out, std::string* errors);
    GfxResult CreateOwnTargets();
    void      ResetStates();
    void      SetTargetViewport(GfxSurface* target);
    static bool IsRenderable(const GfxSurface* s);

    GfxCaps          m_caps;
    GfxPresentParams m_params;
    GfxRules         m_rules;
    bool             m_inScene = false;

public:
    // Current state, readable by backends.
    std::array<uint32_t, kGfxRenderStateCount> m_rs{};
    std::array<std::array<uint32_t, kGfxSamplerStateCount>, kGfxMaxSamplers> m_samp{};
    std::array<std::array<uint32_t, kGfxTextureStageStateCount>, kGfxMaxTextureStages> m_tss{};
    std::array<GfxTexture*, kGfxMaxSamplers> m_textures{};              // references held
    GfxMatrix   m_world, m_view, m_projection;
    std::array<GfxMatrix, kGfxMaxTextureStages> m_texTransform;
    std::array<GfxLight, kGfxMaxLights> m_lights{};
    std::array<bool, kGfxMaxLights> m_lightOn{};
    GfxMaterial m_material;
    GfxViewport m_viewport;
    GfxRect     m_scissor{};
    uint32_t    m_fvf = 0;
    GfxVertexDeclaration* m_decl = nullptr;                             // reference held
    GfxVertexBuffer* m_stream = nullptr;                                // stream 0, reference held
    uint32_t    m_streamOffset = 0, m_streamStride = 0;
    GfxShader*  m_vertexShader = nullptr;                               // references held
    GfxShader*  m_pixelShader = nullptr;
    std::vector<float>   m_vsConstF, m_psConstF;                        // 4 floats a register
    std::vector<int32_t> m_vsConstI, m_psConstI;                        // 4 ints a register
    std::vector<int32_t> m_vsConstB, m_psConstB;
    std::array<GfxSurface*, 4> m_targets{};                             // references held
    GfxSurface* m_depth = nullptr;                                      // reference held
    GfxSurface* m_backBuffer = nullptr;                                 // owned by the device
    GfxSurface* m_autoDepth = nullptr;                                  // owned by the device

private:
    GfxResult ValidateDraw(GfxPrimitive kind, uint32_t primitiveCount) const;
    template <class T> static void Hold(T*& slot, T* value);

    GfxResource* m_resources = nullptr;   // every live resource
    uint32_t     m_nextId = 1;
};
