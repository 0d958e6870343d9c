#define GL_GLEXT_PROTOTYPES 1
#include "platform/gfx/gl/GLDevice.h"

#include <GL/glcorearb.h>
#include <SDL2/SDL.h>
// The window's surface is asked about through EGL; none of X11's names.
#define EGL_NO_X11 1
#define MESA_EGL_NO_X11_HEADERS 1
#include <EGL/egl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/Console.h"
#include "core/StartTrace.h"
#include "platform/gfx/GfxDeviceBase.h"
#include "platform/gfx/gl/GLFixedFunction.h"
#include "platform/gfx/gl/GLShaderTranslator.h"
#include <map>
#include <tuple>

namespace {

constexpr GLenum kGL_DXT1 = 0x83F1, kGL_DXT3 = 0x83F2, kGL_DXT5 = 0x83F3;
constexpr GLenum kUploadUnit = GL_TEXTURE0 + 31;   // scratch unit for uploads, never a stage
constexpr uint32_t kRingBytes = 4u << 20;
constexpr uint32_t kClipRun = 96;      // vertices of a triangle list drawn together (DoDraw)
constexpr uint32_t kGuardBand = 1024;   // pixels past each side of the viewport (ApplyFixedStates)

struct GLFormat {
    GLenum internal = 0, format = 0, type = 0;
    bool   compressed = false;
    bool   swizzleAlphaOne = false;   // X8R8G8B8
    bool   swizzleRed = false;        // R16F, R32F read as (r, 1, 1, 1)
};

bool FormatInfo(GfxFormat f, GLFormat& o)
{
    o = GLFormat{};
    switch (f) {
    case GfxFormat::A8R8G8B8: o = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, false, false}; return true;
    case GfxFormat::X8R8G8B8: o = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, true, false}; return true;
    case GfxFormat::A4R4G4B4: o = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false, false}; return true;
    case GfxFormat::R16F: o = {GL_R16F, GL_RED, GL_HALF_FLOAT, false, false, true}; return true;
    case GfxFormat::R32F: o = {GL_R32F, GL_RED, GL_FLOAT, false, false, true}; return true;
    case GfxFormat::DXT1: o.internal = kGL_DXT1; o.compressed = true; return true;
    case GfxFormat::DXT2: case GfxFormat::DXT3: o.internal = kGL_DXT3; o.compressed = true; return true;
    case GfxFormat::DXT4: case GfxFormat::DXT5: o.internal = kGL_DXT5; o.compressed = true; return true;
    case GfxFormat::D16: o.internal = GL_DEPTH_COMPONENT16; return true;
    case GfxFormat::D24S8: o.internal = GL_DEPTH24_STENCIL8; return true;
    case GfxFormat::D32: o.internal = GL_DEPTH_COMPONENT32F; return true;
    default: return false;
    }
}

// The internal format a texture is made with. Eight-bit colour is asked for
// unsized (GL_RGBA): the driver may then store it in the order of the data
// given (blue, green, red, alpha), and uploads are plain copies instead of a
// reordering of every pixel. The values stored are the same 8-bit ones.
GLenum TextureStorage(const GLFormat& f) { return f.internal == GL_RGBA8 ? GL_RGBA : f.internal; }

GLenum BlendFactor(uint32_t b)
{
    switch (b) {
    case GfxBlend_Zero: return GL_ZERO;
    case GfxBlend_One: return GL_ONE;
    case GfxBlend_SrcColor: return GL_SRC_COLOR;
    case GfxBlend_InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case GfxBlend_SrcAlpha: return GL_SRC_ALPHA;
    case GfxBlend_InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case GfxBlend_DestAlpha: return GL_DST_ALPHA;
    case GfxBlend_InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case GfxBlend_DestColor: return GL_DST_COLOR;
    case GfxBlend_InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case GfxBlend_SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case GfxBlend_BlendFactor: return GL_CONSTANT_COLOR;
    case GfxBlend_InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// The "both" factors set source and destination together.
void BlendPair(uint32_t src, uint32_t dst, GLenum& s, GLenum& d)
{
    if (src == GfxBlend_BothSrcAlpha) { s = GL_SRC_ALPHA; d = GL_ONE_MINUS_SRC_ALPHA; return; }
    if (src == GfxBlend_BothInvSrcAlpha) { s = GL_ONE_MINUS_SRC_ALPHA; d = GL_SRC_ALPHA; return; }
    s = BlendFactor(src);
    d = BlendFactor(dst);
}

GLenum BlendEquation(uint32_t op)
{
    switch (op) {
    case GfxBlendOp_Subtract: return GL_FUNC_SUBTRACT;
    case GfxBlendOp_RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case GfxBlendOp_Min: return GL_MIN;
    case GfxBlendOp_Max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum CompareFunc(uint32_t c)
{
    switch (c) {
    case GfxCmp_Never: return GL_NEVER;
    case GfxCmp_Less: return GL_LESS;
    case GfxCmp_Equal: return GL_EQUAL;
    case GfxCmp_LessEqual: return GL_LEQUAL;
    case GfxCmp_Greater: return GL_GREATER;
    case GfxCmp_NotEqual: return GL_NOTEQUAL;
    case GfxCmp_GreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLenum StencilOp(uint32_t op)
{
    switch (op) {
    case GfxStencilOp_Zero: return GL_ZERO;
    case GfxStencilOp_Replace: return GL_REPLACE;
    case GfxStencilOp_IncrSat: return GL_INCR;
    case GfxStencilOp_DecrSat: return GL_DECR;
    case GfxStencilOp_Invert: return GL_INVERT;
    case GfxStencilOp_Incr: return GL_INCR_WRAP;
    case GfxStencilOp_Decr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum AddressMode(uint32_t a)
{
    switch (a) {
    case GfxAddress_Mirror: return GL_MIRRORED_REPEAT;
    case GfxAddress_Clamp: return GL_CLAMP_TO_EDGE;
    case GfxAddress_Border: return GL_CLAMP_TO_BORDER;
    case GfxAddress_MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

GLenum PrimitiveMode(GfxPrimitive k)
{
    switch (k) {
    case GfxPrimitive::PointList: return GL_POINTS;
    case GfxPrimitive::LineList: return GL_LINES;
    case GfxPrimitive::LineStrip: return GL_LINE_STRIP;
    case GfxPrimitive::TriangleList: return GL_TRIANGLES;
    case GfxPrimitive::TriangleStrip: return GL_TRIANGLE_STRIP;
    case GfxPrimitive::TriangleFan: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

void ColourToFloats(uint32_t argb, float out[4])
{
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Inverse of the upper 3 x 3 of a matrix (identity when singular).
void Inverse3(const GfxMatrix& m, float inv[3][3])
{
    const float (*a)[4] = m.m;
    float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (std::fabs(det) < 1e-20f) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) inv[r][c] = r == c ? 1.0f : 0.0f;
        return;
    }
    float id = 1.0f / det;
    inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * id;
    inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * id;
    inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * id;
    inv[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * id;
    inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * id;
    inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * id;
    inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * id;
    inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * id;
    inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * id;
}

void SetContextAttributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // SDL's offscreen windows can be the back buffer itself (GLDevice's
    // window framebuffer), which then stores alpha as every target does.
    // Windows on a screen keep no alpha, which a compositor might show.
    const char* driver = SDL_GetCurrentVideoDriver();
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, driver && std::strcmp(driver, "offscreen") == 0 ? 8 : 0);
}

// Where a flexible format's diffuse colour sits in its vertex.
uint32_t DiffuseOffset(uint32_t fvf)
{
    uint32_t off = (fvf & GfxFVF_PositionMask) == GfxFVF_XYZRHW ? 16 : 12;
    if (fvf & GfxFVF_Normal) off += 12;
    if (fvf & GfxFVF_PSize) off += 4;
    return off;
}

struct GLAttr {
    bool      on = false;
    GLint     size = 0;
    GLenum    type = GL_FLOAT;
    GLboolean normalised = GL_FALSE;
    uint32_t  offset = 0;
};

constexpr uint32_t kAttrSlots = 16;

// What DoDraw last gave GL for one attribute (zeroed: off).
struct AppliedAttr {
    bool      on;
    GLboolean normalised;
    GLint     size;
    GLenum    type;
    uint32_t  stride;
    uint32_t  offset;
    GLuint    buffer;
    bool operator==(const AppliedAttr&) const = default;
};

struct GLLayout {
    GLAttr attr[kAttrSlots];
    bool   rhw = false;
};

void DeclTypeToAttr(GfxDeclType t, GLAttr& a)
{
    a.normalised = GL_FALSE;
    switch (t) {
    case GfxDeclType::Float1: a.size = 1; a.type = GL_FLOAT; break;
    case GfxDeclType::Float2: a.size = 2; a.type = GL_FLOAT; break;
    case GfxDeclType::Float3: a.size = 3; a.type = GL_FLOAT; break;
    case GfxDeclType::Float4: a.size = 4; a.type = GL_FLOAT; break;
    case GfxDeclType::Color: a.size = GL_BGRA; a.type = GL_UNSIGNED_BYTE; a.normalised = GL_TRUE; break;
    case GfxDeclType::UByte4: a.size = 4; a.type = GL_UNSIGNED_BYTE; break;
    case GfxDeclType::UByte4N: a.size = 4; a.type = GL_UNSIGNED_BYTE; a.normalised = GL_TRUE; break;
    case GfxDeclType::Short2: a.size = 2; a.type = GL_SHORT; break;
    case GfxDeclType::Short4: a.size = 4; a.type = GL_SHORT; break;
    default: a.size = 0; break;
    }
    a.on = a.size != 0;
}

class GLDevice;

// ---- resources with their GL objects

class GLTexture final : public GfxTexture {
public:
    GLTexture(GfxDeviceBase* d, GfxPool pool, const GfxTextureDesc& desc) : GfxTexture(d, pool, desc) {}
    ~GLTexture() override;
    void OnDeviceGone() override;
    GLuint name = 0;
    // Levels that have no GL storage yet (a bit a level). A new texture's
    // copy is all zeros: rather than making storage of zeros now and
    // writing the real pixels into it a moment later, a level gets its
    // storage with its first write, or from the copy before the texture is
    // first sampled, attached or read.
    uint32_t unfilled = 0;
};

class GLSurface final : public GfxSurface {
public:
    GLSurface(GfxDeviceBase* d, GfxPool pool, const GfxSurfaceDesc& desc) : GfxSurface(d, pool, desc) {}
    ~GLSurface() override;
    void OnDeviceGone() override;
    GLuint texture = 0;        // single-sampled targets and default-pool plain surfaces
    GLuint renderbuffer = 0;   // multisampled targets and depth buffers
    // The back buffer whose storage is the window's own framebuffer (GL's
    // framebuffer 0), which holds it top row first through the clip origin
    // (GLDevice::ApplyTargets); it has neither texture nor renderbuffer.
    bool   window = false;
    // A depth buffer's clear not made yet (GfxClear_ZBuffer, GfxClear_Stencil
    // or both, 0 none): games clear depth and stencil with every clear of
    // the screen, and most frames never test against them, so the clear is
    // made only before a draw that tests or writes them, and a later clear
    // that covers it takes its place (DoClear, MakePendingClear).
    uint32_t pendingClear = 0;
    float    pendingZ = 1.0f;
    uint32_t pendingStencil = 0;
    GfxRect  pendingArea{};
};

class GLVertexBuffer final : public GfxVertexBuffer {
public:
    GLVertexBuffer(GfxDeviceBase* d, GfxPool pool, uint32_t length, uint32_t usage, uint32_t fvf)
        : GfxVertexBuffer(d, pool, length, usage, fvf)
    {
    }
    ~GLVertexBuffer() override;
    void OnDeviceGone() override;
    GLuint buffer = 0;
};

class GLShader final : public GfxShader {
public:
    GLShader(GfxDeviceBase* d, GfxShaderStage stage, const std::string& hlsl, GLTranslatedShader tr)
        : GfxShader(d, stage, hlsl), translated(std::move(tr))
    {
        m_constants = translated.constants;
    }
    GLTranslatedShader translated;
};

// A vertex and pixel program linked together, with the uniform locations of
// their constants.
struct GLShaderProgram {
    GLuint   name = 0;
    bool     linked = false;
    uint64_t uploadedGeneration = 0;
    std::vector<GLint> vsLocations, psLocations;
    // The register values each uniform was last given, so that a draw sends
    // GL only the uniforms whose registers changed (every upload makes the
    // driver set up its constants again).
    std::vector<std::vector<uint8_t>> vsSent, psSent;
    GLint    adjust = -1, clipScale = -1, alphaRef = -1;
};

struct GLProgram {
    GLuint   name = 0;
    uint64_t uploadedGeneration = 0;
    GLint    clipScale;
    GLint    wvp, wv, normalMatrix, viewport, fog, fogColour, textureFactor, stageConstant, alphaRef;
    GLint    globalAmbient, matDiffuse, matAmbient, matEmissive;
    GLint    lightType, lightDiffuse, lightAmbient, lightPosition, lightDirection, lightRange, lightSpot;
};

class GLDevice final : public GfxDeviceBase {
public:
    GLDevice(const GfxCaps& caps, const GfxPresentParams& params, SDL_Window* window, bool ownWindow,
             SDL_GLContext context, const GfxGLOptions& options)
        : GfxDeviceBase(caps, params, GfxRules{}), m_window(window), m_ownWindow(ownWindow), m_context(context),
          m_reference(options.reference), m_textureInWindow(!options.reference && options.textureInWindow)
    {
    }
    ~GLDevice() override;

    void MakeCurrent();
    void InitGL();
    // A texture or surface about to lose its GL storage: the back buffer's
    // pending copy is made from a source that goes, forgotten with a back
    // buffer that goes.
    void TextureGoing(GLTexture* t);
    void SurfaceGoing(GLSurface* s);
    // A deleted buffer leaves the attributes that read it unbound.
    void ForgetVertexArrays()
    {
        for (AppliedAttr& a : m_appliedAttr) a = AppliedAttr{};
    }

protected:
    void OnChange(GfxChange what, uint32_t a, uint32_t b) override;
    void OnStatesReset() override;
    GfxResult DoClear(uint32_t flags, uint32_t colour, float z, uint32_t stencil, const GfxRect& area) override;
    GfxResult DoDraw(const GfxDrawCall& call) override;
    GfxResult DoPresent() override;
    GfxResult DoReset(const GfxPresentParams& params) override;
    GfxResult DoStretchRect(GfxSurface* src, const GfxRect& srcRect, GfxSurface* dst, const GfxRect& dstRect,
                            GfxTextureFilter filter) override;
    void ReadBack(GfxSurface* surface, const GfxRect* rect) override;
    void ReadBackTexture(GfxTexture* tex, uint32_t level, const GfxRect* rect) override;
    void TextureWritten(GfxTexture* tex, uint32_t level, const GfxRect& rect) override;
    // Gives a texture's GL storage the levels it has not received yet.
    void FillTexture(GfxTexture* tex);
    bool TextureWriteDirect(GfxTexture* tex, uint32_t level, const void* pixels) override;
    bool TextureWriteCornerDirect(GfxTexture* tex, uint32_t level, uint32_t width, uint32_t height,
                                  const void* pixels) override;
    void SurfaceWritten(GfxSurface* s, const GfxRect& rect) override;

public:
    void DiscardBackBuffer() override { m_backBufferDiscarded = true; }

protected:
    GfxTexture* NewTexture(GfxPool pool, const GfxTextureDesc& desc) override;
    GfxSurface* NewSurface(GfxPool pool, const GfxSurfaceDesc& desc) override;
    GfxSurface* NewBackBuffer(const GfxSurfaceDesc& desc) override;
    GfxVertexBuffer* NewVertexBuffer(GfxPool pool, uint32_t length, uint32_t usage, uint32_t fvf) override;
    GfxShader* NewShader(GfxShaderStage stage, const std::string& hlsl, std::string* errors) override;
    void OnResourceDestroyed(GfxResource* r) override;

private:
    void AttachColour(GLenum target, GLenum attachment, GfxSurface* s);
    bool ApplyTargets();
    // The size GL draws into with the bound targets: the smallest of them.
    void BoundSize(int32_t& width, int32_t& height) const;
    void MakePendingClear(GLSurface* depth);
    // Gives a depth-stencil buffer its storage if it has none yet; false
    // when GL cannot make it.
    bool DepthStorage(GLSurface* depth);
    // Whether the next draw tests or writes the bound depth-stencil buffer.
    bool DrawUsesDepth() const
    {
        return m_depth && (m_rs[uint32_t(GfxRS::ZEnable)] ||
                           (m_depth->Desc().format == GfxFormat::D24S8 && m_rs[uint32_t(GfxRS::StencilEnable)]));
    }
    void ApplyFixedStates();
    void ApplySamplers();
    void ApplyTextures();
    void BuildLayout(GLLayout& out) const;
    GLProgram* ProgramFor(const GLFixedKey& key);
    void UploadUniforms(GLProgram& p);
    void ReadAttachment(GfxSurface* s, GLuint texture, uint32_t level, const GfxRect* rect,
                        std::vector<uint8_t>& out);
    GLuint ResolveToTexture(GfxSurface* src);
    void BuildShaderLayout(GLLayout& out) const;
    GLShaderProgram* ShaderProgramFor(GLShader* vs, GLShader* ps, uint32_t alphaFunc);
    void UploadShaderConstants(GLShaderProgram& p, GLShader* vs, GLShader* ps);
    bool PrepareFixedFunction();
    bool PrepareShaders();
    bool PresentByDrawing(GLuint source, int width, int height);
    // Whether the window's framebuffer can be the back buffer: it keeps its
    // pixels from one swap to the next, has eight bits a channel, and the
    // clip origin can be turned over for it.
    bool WindowKeepsItsPixels();
    // The size of the window's framebuffer as the driver has it.
    bool WindowSize(int& width, int& height);
    // A back buffer on the window's framebuffer moves to a texture of its
    // own with the pixels it has: for a draw that needs a depth-stencil or
    // other targets beside it, a write into its memory copy, a window of
    // another size.
    void LeaveWindow(GLSurface* s);
    void ReadWindow(GLSurface* s, const GfxRect* rect, std::vector<uint8_t>& out);
    void SetClipOrigin(GLenum origin);
    bool DeferBackBufferCopy(GfxSurface* src, const GfxRect& s, GfxSurface* dst, const GfxRect& d,
                             GfxTextureFilter filter);
    void MakeBackBufferCopy();
    bool BoundToBackBufferCopy() const;
    bool ClearOverBackBufferCopy(const GfxRect& area);
    // The window's rows, bottom first, into a texture of its size, top first.
    void CopyWindowInto(GLuint texture, GLint width, GLint height);
    // A texture just copied whole onto the window's back buffer keeps its
    // pixels there: drawn into alone it draws into the window, and the next
    // copy of it onto the back buffer has nothing to do. It takes them back
    // into its own storage (LeaveWindowTexture) before anything samples,
    // reads, writes or copies it, before it is drawn into with other targets
    // or a depth-stencil, and before the back buffer's own pixels change.
    void EnterWindow(GLTexture* t);
    void LeaveWindowTexture();
    bool IsWindowTexture(const GfxSurface* s) const
    {
        return m_windowTexture && s && s->Container() == m_windowTexture;
    }

    SDL_Window*   m_window;
    bool          m_ownWindow;
    SDL_GLContext m_context;
    bool          m_reference;         // GfxGLOptions::reference
    bool          m_textureInWindow;   // GfxGLOptions::textureInWindow
    bool          m_glReady = false;

    GLuint m_vao = 0, m_fbo = 0, m_readFbo = 0, m_blitFbo = 0, m_depthFbo = 0, m_ring = 0;
    uint32_t m_ringPos = 0, m_ringSize = 0;
    GLuint m_samplers[kGfxMaxSamplers] = {};
    GLuint m_boundTextures[kGfxMaxSamplers] = {};
    bool   m_targetsDirty = true, m_fixedDirty = true, m_viewportDirty = true, m_keyDirty = true;
    // The fixed-function draw's vertex colours are all opaque white: the
    // layout leaves the colour out and the program uses white (DoDraw).
    bool   m_diffuseWhite = false;
    bool   m_fboComplete = false;
    uint32_t m_samplersDirty = 0xFFFF, m_texturesDirty = 0xFFFF;
    uint64_t m_uniformGeneration = 1;
    GLFixedKey m_key;
    GLLayout   m_layout;
    GLProgram* m_program = nullptr;
    std::unordered_map<uint64_t, GLProgram> m_programs;
    // Linked pairs by vertex program, pixel program and alpha comparison
    // (0 none): the test is built into the program only where it is on.
    std::map<std::tuple<const GfxShader*, const GfxShader*, uint32_t>, GLShaderProgram> m_shaderPrograms;
    GLLayout m_shaderLayout;            // the attributes programs read
    bool     m_shaderLayoutDirty = true;
    GLuint   m_boundProgram = 0;
    uint64_t m_shaderGeneration = 1;
    // The GL viewport is the device's viewport widened by a margin on every
    // side (see ApplyFixedStates); programs scale their clip positions by
    // m_clipScale so that every vertex lands on the same pixel.
    GLint    m_maxViewport[2] = {0, 0};
    float    m_clipScale[2] = {1.0f, 1.0f};
    AppliedAttr m_appliedAttr[kAttrSlots] = {};
    std::vector<GLint>   m_runFirst;   // triangle lists drawn in runs (DoDraw)
    std::vector<GLsizei> m_runCount;
    // The present's own program, made at the first present.
    GLuint m_presentProgram = 0, m_presentVao = 0, m_presentSampler = 0;
    bool   m_presentFailed = false;
    bool m_reportedIncomplete = false;
    // A back buffer that is a copy of a whole render-target texture not
    // made yet (DeferBackBufferCopy): the texture (null when there is no such
    // copy) and the back buffer it was made for (the back buffer of a reset
    // device may live on with its holders).
    GLTexture* m_backCopySource = nullptr;
    GLSurface* m_backCopyTarget = nullptr;
    // The window's framebuffer as the back buffer (GLSurface::window): whether
    // it can be, the colour buffer GL names for it, the surface that has it
    // (null when none) and whether the bound target is it.
    bool       m_windowDirect = false;
    GLenum     m_windowBuffer = GL_BACK;
    GLSurface* m_windowSurface = nullptr;
    bool       m_drawingToWindow = false;
    GLenum     m_clipOrigin = GL_LOWER_LEFT;
    // A render-target texture whose pixels are the window's (EnterWindow),
    // null when there is none; whether its own storage still holds them (it
    // has not been drawn into since it came); whether the window's pixels
    // are the back buffer's as well, which they stop being when the texture
    // is drawn into there after DiscardBackBuffer; and that call's promise,
    // kept until the back buffer is written or presented.
    GLTexture* m_windowTexture = nullptr;
    bool       m_windowTextureKept = false;
    bool       m_windowShared = true;
    bool       m_backBufferDiscarded = false;
};

thread_local GLDevice* t_current = nullptr;
uint64_t g_windowCopies = 0;   // Gfx_GLWindowCopies

GLDevice* DeviceOf(GfxResource* r)
{
    return static_cast<GLDevice*>(r->Device());
}

GLTexture::~GLTexture()
{
    if (name && Device()) {
        DeviceOf(this)->MakeCurrent();
        DeviceOf(this)->TextureGoing(this);
        OnDeviceGone();
    }
}

void GLTexture::OnDeviceGone()
{
    if (name) glDeleteTextures(1, &name);
    name = 0;
}

GLSurface::~GLSurface()
{
    if ((texture || renderbuffer || window) && Device()) {
        DeviceOf(this)->MakeCurrent();
        DeviceOf(this)->SurfaceGoing(this);
        OnDeviceGone();
    }
}

void GLSurface::OnDeviceGone()
{
    if (texture) glDeleteTextures(1, &texture);
    if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
    texture = renderbuffer = 0;
}

GLVertexBuffer::~GLVertexBuffer()
{
    if (buffer && Device()) {
        DeviceOf(this)->MakeCurrent();
        OnDeviceGone();
    }
}

void GLVertexBuffer::OnDeviceGone()
{
    if (buffer && Device()) DeviceOf(this)->ForgetVertexArrays();
    if (buffer) glDeleteBuffers(1, &buffer);
    buffer = 0;
}

// ---- device life

void GLDevice::MakeCurrent()
{
    if (t_current == this) return;
    SDL_GL_MakeCurrent(m_window, m_context);
    t_current = this;
}

void GLDevice::InitGL()
{
    MakeCurrent();
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenFramebuffers(1, &m_fbo);
    glGenFramebuffers(1, &m_readFbo);
    glGenFramebuffers(1, &m_blitFbo);
    glGenFramebuffers(1, &m_depthFbo);
    glGenBuffers(1, &m_ring);
    glBindBuffer(GL_ARRAY_BUFFER, m_ring);
    m_ringSize = kRingBytes;
    glBufferData(GL_ARRAY_BUFFER, m_ringSize, nullptr, GL_STREAM_DRAW);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, m_maxViewport);
    glGenSamplers(kGfxMaxSamplers, m_samplers);
    for (uint32_t i = 0; i < kGfxMaxSamplers; ++i) glBindSampler(i, m_samplers[i]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Flat shading takes the first vertex's colour.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    SDL_GL_SetSwapInterval(m_params.presentationInterval == kGfxPresentIntervalImmediate ? 0 : 1);
    m_windowDirect = !m_reference && WindowKeepsItsPixels();
    m_glReady = true;
}

GLDevice::~GLDevice()
{
    MakeCurrent();
    m_backCopySource = nullptr;   // nothing shows or reads the back buffer any more
    m_backCopyTarget = nullptr;
    m_windowTexture = nullptr;
    ReleaseEverything();
    for (auto& [key, p] : m_programs) glDeleteProgram(p.name);
    for (auto& [key, p] : m_shaderPrograms) glDeleteProgram(p.name);
    if (m_presentProgram) glDeleteProgram(m_presentProgram);
    if (m_presentVao) glDeleteVertexArrays(1, &m_presentVao);
    if (m_presentSampler) glDeleteSamplers(1, &m_presentSampler);
    glDeleteSamplers(kGfxMaxSamplers, m_samplers);
    glDeleteBuffers(1, &m_ring);
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteFramebuffers(1, &m_readFbo);
    glDeleteFramebuffers(1, &m_blitFbo);
    glDeleteFramebuffers(1, &m_depthFbo);
    glDeleteVertexArrays(1, &m_vao);
    SDL_GL_MakeCurrent(m_window, nullptr);
    t_current = nullptr;
    SDL_GL_DeleteContext(m_context);
    if (m_ownWindow) SDL_DestroyWindow(m_window);
}

void GLDevice::OnChange(GfxChange what, uint32_t a, uint32_t b)
{
    (void)b;
    switch (what) {
    case GfxChange::RenderState:
        m_fixedDirty = true;
        m_keyDirty = true;
        ++m_uniformGeneration;
        ++m_shaderGeneration;
        break;
    case GfxChange::SamplerState: m_samplersDirty |= 1u << a; break;
    case GfxChange::TextureStageState: m_keyDirty = true; ++m_uniformGeneration; break;
    case GfxChange::Texture: m_texturesDirty |= 1u << a; if (a == 0) m_keyDirty = true; break;
    case GfxChange::Transform:
        ++m_uniformGeneration;
        if (a == uint32_t(GfxTransform::Projection)) m_keyDirty = true;
        break;
    case GfxChange::Light: case GfxChange::LightEnable: case GfxChange::Material: ++m_uniformGeneration; break;
    case GfxChange::Viewport:
        m_viewportDirty = true;
        m_fixedDirty = true;   // the scissor rectangle follows the viewport
        ++m_uniformGeneration;
        ++m_shaderGeneration;
        break;
    case GfxChange::Scissor: m_fixedDirty = true; break;
    case GfxChange::FVF: case GfxChange::Declaration: m_keyDirty = true; m_shaderLayoutDirty = true; break;
    case GfxChange::RenderTarget:
        m_targetsDirty = true;
        m_fixedDirty = true;
        m_keyDirty = true;   // the fixed-function program knows whether the targets are fixed-point
        break;
    case GfxChange::DepthStencil: m_targetsDirty = true; m_fixedDirty = true; break;
    case GfxChange::VertexShader: case GfxChange::PixelShader: m_keyDirty = true; ++m_shaderGeneration; break;
    case GfxChange::VertexConstF: case GfxChange::VertexConstI: case GfxChange::VertexConstB:
    case GfxChange::PixelConstF: case GfxChange::PixelConstI: case GfxChange::PixelConstB:
        ++m_shaderGeneration;
        break;
    default: break;
    }
}

void GLDevice::OnStatesReset()
{
    m_targetsDirty = m_fixedDirty = m_viewportDirty = m_keyDirty = m_shaderLayoutDirty = true;
    m_samplersDirty = m_texturesDirty = 0xFFFF;
    ++m_uniformGeneration;
    ++m_shaderGeneration;
}

GfxResult GLDevice::DoReset(const GfxPresentParams& params)
{
    MakeCurrent();
    SDL_GL_SetSwapInterval(params.presentationInterval == kGfxPresentIntervalImmediate ? 0 : 1);
    return GfxResult::Ok;
}

void GLDevice::OnResourceDestroyed(GfxResource* r)
{
    // Forget device objects that a destroyed texture or target may have left bound.
    if (dynamic_cast<GfxTexture*>(r)) m_texturesDirty = 0xFFFF;
    if (dynamic_cast<GfxSurface*>(r)) m_targetsDirty = true;
    if (auto* sh = dynamic_cast<GfxShader*>(r)) {
        for (auto it = m_shaderPrograms.begin(); it != m_shaderPrograms.end();) {
            if (std::get<0>(it->first) == sh || std::get<1>(it->first) == sh) {
                MakeCurrent();
                if (m_boundProgram == it->second.name) m_boundProgram = 0;
                glDeleteProgram(it->second.name);
                it = m_shaderPrograms.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// ---- resource creation

GfxTexture* GLDevice::NewTexture(GfxPool pool, const GfxTextureDesc& desc)
{
    GLFormat f;
    if (!FormatInfo(desc.format, f)) return nullptr;
    auto* t = new GLTexture(this, pool, desc);
    if (pool == GfxPool::SystemMem || pool == GfxPool::Scratch) return t;   // memory only
    MakeCurrent();
    glGenTextures(1, &t->name);
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, t->name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(desc.levels - 1));
    if (f.swizzleAlphaOne) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    if (f.swizzleRed) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    for (uint32_t l = 0; l < desc.levels; ++l) {
        GLsizei w = GLsizei(t->LevelWidth(l)), h = GLsizei(t->LevelHeight(l));
        if (f.compressed) {
            const std::vector<uint8_t>& data = t->LevelCopy(l);
            glCompressedTexImage2D(GL_TEXTURE_2D, GLint(l), f.internal, w, h, 0, GLsizei(data.size()), data.data());
        } else if (!t->IsRenderTarget() && l < 32) {
            // The level gets its storage with its first pixels: written
            // whole, or from the memory copy before the texture is used.
            t->unfilled |= 1u << l;
        } else {
            glTexImage2D(GL_TEXTURE_2D, GLint(l), GLint(TextureStorage(f)), w, h, 0, f.format, f.type, nullptr);
        }
    }
    if (glGetError() != GL_NO_ERROR) {
        g_DebugConsole->Output("GL: could not create a %ux%u %s texture\n", desc.width, desc.height,
                               Gfx_FormatName(desc.format));
        delete t;
        return nullptr;
    }
    return t;
}

GfxSurface* GLDevice::NewSurface(GfxPool pool, const GfxSurfaceDesc& desc)
{
    GLFormat f;
    if (!FormatInfo(desc.format, f)) return nullptr;
    auto* s = new GLSurface(this, pool, desc);
    bool target = (desc.usage & (GfxUsage_RenderTarget | GfxUsage_DepthStencil)) != 0;
    if (!target && pool != GfxPool::Default) return s;   // system-memory surface
    // A depth-stencil buffer gets its storage with the first draw that tests
    // or writes it (DepthStorage): until then no target has one attached,
    // and 2D drawing, which never does, keeps the software rasterizer's fast
    // paths for targets without depth.
    if ((desc.usage & GfxUsage_DepthStencil) && !m_reference) return s;
    MakeCurrent();
    GLsizei w = GLsizei(desc.width), h = GLsizei(desc.height);
    if ((desc.usage & GfxUsage_DepthStencil) || desc.multiSampleCount > 0) {
        glGenRenderbuffers(1, &s->renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
        if (desc.multiSampleCount > 0)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(desc.multiSampleCount), f.internal, w, h);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, f.internal, w, h);
    } else if (!f.compressed) {
        glGenTextures(1, &s->texture);
        glActiveTexture(kUploadUnit);
        glBindTexture(GL_TEXTURE_2D, s->texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Stored as render-target textures are (TextureStorage): a copy
        // between the back buffer and a surface of the same size is then a
        // plain copy of memory, with no conversion and no draw.
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(TextureStorage(f)), w, h, 0, f.format, f.type, nullptr);
    }
    if (glGetError() != GL_NO_ERROR) {
        g_DebugConsole->Output("GL: could not create a %ux%u %s surface\n", desc.width, desc.height,
                               Gfx_FormatName(desc.format));
        delete s;
        return nullptr;
    }
    return s;
}

// The back buffer is the window's own framebuffer where it can be: draws go
// straight into the window, and the present is the frame's flush and the swap.
GfxSurface* GLDevice::NewBackBuffer(const GfxSurfaceDesc& desc)
{
    int w = 0, h = 0;
    if (!m_windowDirect || desc.multiSampleCount != 0 ||
        (desc.format != GfxFormat::A8R8G8B8 && desc.format != GfxFormat::X8R8G8B8) || !WindowSize(w, h) ||
        uint32_t(w) != desc.width || uint32_t(h) != desc.height)
        return NewSurface(GfxPool::Default, desc);
    // An earlier back buffer that still lives (its holders keep it past a
    // reset) gives the window up.
    if (m_windowSurface) LeaveWindow(m_windowSurface);
    auto* s = new GLSurface(this, GfxPool::Default, desc);
    s->window = true;
    m_windowSurface = s;
    m_targetsDirty = true;
    return s;
}

bool GLDevice::WindowKeepsItsPixels()
{
    if (m_ownWindow) return false;
    MakeCurrent();
    GLint major = 0, minor = 0, count = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    bool clipControl = major > 4 || (major == 4 && minor >= 5);
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count && !clipControl; ++i) {
        const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        clipControl = e && std::strcmp(e, "GL_ARB_clip_control") == 0;
    }
    if (!clipControl) return false;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    if (display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE) return false;
    // SDL's offscreen windows are pixel buffers, which a swap leaves as they
    // are; a window on a screen must be told to keep its pixels.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") != 0) {
        EGLint behaviour = 0;
        if (!eglSurfaceAttrib(display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED) ||
            !eglQuerySurface(display, surface, EGL_SWAP_BEHAVIOR, &behaviour) || behaviour != EGL_BUFFER_PRESERVED) {
            eglGetError();
            return false;
        }
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    GLint buffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &buffer);
    const GLenum attachment = buffer == GL_FRONT ? GL_FRONT_LEFT : GL_BACK_LEFT;
    bool eightBits = true;
    for (GLenum size : {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                        GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE}) {
        GLint bits = 0;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, size, &bits);
        eightBits = eightBits && bits == 8;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    m_windowBuffer = GLenum(buffer);
    return eightBits;
}

bool GLDevice::WindowSize(int& width, int& height)
{
    MakeCurrent();
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    EGLint w = 0, h = 0;
    if (display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE || !eglQuerySurface(display, surface, EGL_WIDTH, &w) ||
        !eglQuerySurface(display, surface, EGL_HEIGHT, &h))
        return false;
    width = w;
    height = h;
    return true;
}

void GLDevice::SetClipOrigin(GLenum origin)
{
    if (origin == m_clipOrigin) return;
    glClipControl(origin, GL_NEGATIVE_ONE_TO_ONE);
    m_clipOrigin = origin;
}

void GLDevice::CopyWindowInto(GLuint texture, GLint w, GLint h)
{
    ++g_windowCopies;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(m_windowBuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glBlitFramebuffer(0, h, w, 0, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    m_targetsDirty = m_fixedDirty = true;
}

void GLDevice::LeaveWindow(GLSurface* s)
{
    if (!s || !s->window) return;
    MakeCurrent();
    if (s == m_windowSurface) LeaveWindowTexture();
    GLFormat f;
    FormatInfo(s->Desc().format, f);
    const GLint w = GLint(s->Desc().width), h = GLint(s->Desc().height);
    glGenTextures(1, &s->texture);
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, s->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(TextureStorage(f)), w, h, 0, f.format, f.type, nullptr);
    CopyWindowInto(s->texture, w, h);
    s->window = false;
    if (m_windowSurface == s) m_windowSurface = nullptr;
    m_targetsDirty = m_fixedDirty = m_viewportDirty = true;
}

// The window's pixels inside rect (all of them when null) into their places
// in a copy stored top row first.
void GLDevice::ReadWindow(GLSurface* s, const GfxRect* rect, std::vector<uint8_t>& out)
{
    GLFormat f;
    FormatInfo(s->Desc().format, f);
    const uint32_t w = s->Desc().width, h = s->Desc().height;
    const size_t pitch = Gfx_RowPitch(s->Desc().format, w), bpp = Gfx_BytesPerPixel(s->Desc().format);
    out.resize(pitch * h);
    GfxRect r{0, 0, int32_t(w), int32_t(h)};
    if (rect) r = *rect;
    const size_t rw = size_t(r.right - r.left), rh = size_t(r.bottom - r.top);
    if (rw == 0 || rh == 0) return;
    std::vector<uint8_t> rows(rw * bpp * rh);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(m_windowBuffer);
    glReadPixels(r.left, GLint(h) - r.bottom, GLsizei(rw), GLsizei(rh), f.format, f.type, rows.data());
    for (size_t y = 0; y < rh; ++y)
        std::memcpy(out.data() + (size_t(r.top) + y) * pitch + size_t(r.left) * bpp, rows.data() + (rh - 1 - y) * rw * bpp,
                    rw * bpp);
}

GfxVertexBuffer* GLDevice::NewVertexBuffer(GfxPool pool, uint32_t length, uint32_t usage, uint32_t fvf)
{
    auto* vb = new GLVertexBuffer(this, pool, length, usage, fvf);
    MakeCurrent();
    glGenBuffers(1, &vb->buffer);
    glBindBuffer(GL_ARRAY_BUFFER, vb->buffer);
    glBufferData(GL_ARRAY_BUFFER, length, vb->Data(), (usage & GfxUsage_Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return vb;
}

GfxShader* GLDevice::NewShader(GfxShaderStage stage, const std::string& hlsl, std::string* errors)
{
    GLTranslatedShader tr;
    std::string messages;
    if (!GL_TranslateHlsl(stage, hlsl, tr, messages)) {
        if (errors) *errors = messages;
        return nullptr;
    }
    return new GLShader(this, stage, hlsl, std::move(tr));
}

// ---- uploads and read-backs

void GLDevice::TextureWritten(GfxTexture* tex, uint32_t level, const GfxRect& rect)
{
    auto* t = static_cast<GLTexture*>(tex);
    if (!t->name) return;
    GLFormat f;
    FormatInfo(tex->Desc().format, f);
    MakeCurrent();
    if (t == m_backCopySource) MakeBackBufferCopy();
    if (t == m_windowTexture) LeaveWindowTexture();
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, t->name);
    const std::vector<uint8_t>& data = tex->LevelCopy(level);
    GLsizei w = GLsizei(tex->LevelWidth(level)), h = GLsizei(tex->LevelHeight(level));
    if (f.compressed) {
        glCompressedTexImage2D(GL_TEXTURE_2D, GLint(level), f.internal, w, h, 0, GLsizei(data.size()), data.data());
        return;
    }
    if (level < 32 && (t->unfilled & 1u << level)) {
        // The whole level at once: the copy holds this write and the zeros around it.
        t->unfilled &= ~(1u << level);
        glTexImage2D(GL_TEXTURE_2D, GLint(level), GLint(TextureStorage(f)), w, h, 0, f.format, f.type, data.data());
        return;
    }
    uint32_t bpp = Gfx_BytesPerPixel(tex->Desc().format);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    f.format, f.type, data.data() + size_t(rect.top) * size_t(w) * bpp + size_t(rect.left) * bpp);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GLDevice::FillTexture(GfxTexture* tex)
{
    auto* t = static_cast<GLTexture*>(tex);
    if (!t->unfilled || !t->name) return;
    GLFormat f;
    FormatInfo(tex->Desc().format, f);
    MakeCurrent();
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, t->name);
    for (uint32_t bits = t->unfilled; bits; bits &= bits - 1) {
        const uint32_t level = uint32_t(__builtin_ctz(bits));
        glTexImage2D(GL_TEXTURE_2D, GLint(level), GLint(TextureStorage(f)), GLsizei(tex->LevelWidth(level)),
                     GLsizei(tex->LevelHeight(level)), 0, f.format, f.type, tex->LevelCopy(level).data());
    }
    t->unfilled = 0;
}

bool GLDevice::TextureWriteDirect(GfxTexture* tex, uint32_t level, const void* pixels)
{
    if (level >= 32) return false;
    return TextureWriteCornerDirect(tex, level, tex->LevelWidth(level), tex->LevelHeight(level), pixels);
}

bool GLDevice::TextureWriteCornerDirect(GfxTexture* tex, uint32_t level, uint32_t width, uint32_t height,
                                        const void* pixels)
{
    auto* t = static_cast<GLTexture*>(tex);
    GLFormat f;
    if (!t->name || level >= 32 || !FormatInfo(tex->Desc().format, f) || f.compressed) return false;
    MakeCurrent();
    if (t == m_backCopySource) MakeBackBufferCopy();
    if (t == m_windowTexture) LeaveWindowTexture();
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, t->name);
    const GLsizei w = GLsizei(tex->LevelWidth(level)), h = GLsizei(tex->LevelHeight(level));
    // A level never filled takes its storage, and the pixels with it when
    // they cover the whole level.
    const bool whole = GLsizei(width) == w && GLsizei(height) == h;
    if (t->unfilled & 1u << level) {
        t->unfilled &= ~(1u << level);
        glTexImage2D(GL_TEXTURE_2D, GLint(level), GLint(TextureStorage(f)), w, h, 0, f.format, f.type,
                     whole ? pixels : nullptr);
        if (whole) return true;
    }
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(width), GLsizei(height), f.format, f.type, pixels);
    // The zeros right of the pixels and below them, a band of rows at a
    // time from one small block of zeros.
    const size_t bpp = Gfx_BytesPerPixel(tex->Desc().format);
    constexpr size_t kZeroBlock = size_t(1) << 20;
    std::vector<uint8_t> zeros;
    auto clear = [&](GLint x, GLint y, GLsizei cw, GLsizei ch) {
        if (cw <= 0 || ch <= 0) return;
        const GLsizei rows = GLsizei(std::max<size_t>(1, kZeroBlock / (size_t(cw) * bpp)));
        zeros.assign(size_t(cw) * bpp * size_t(std::min(rows, ch)), 0);
        for (GLint r = 0; r < ch; r += rows)
            glTexSubImage2D(GL_TEXTURE_2D, GLint(level), x, y + r, cw, std::min(rows, ch - r), f.format, f.type,
                            zeros.data());
    };
    clear(GLint(width), 0, w - GLsizei(width), GLsizei(height));
    clear(0, GLint(height), w, h - GLsizei(height));
    return true;
}

void GLDevice::SurfaceWritten(GfxSurface* s, const GfxRect& rect)
{
    auto* gs = static_cast<GLSurface*>(s);
    MakeCurrent();
    if (m_backCopySource && s == m_backCopyTarget) MakeBackBufferCopy();
    LeaveWindow(gs);
    if (!gs->texture) return;
    GLFormat f;
    FormatInfo(s->Desc().format, f);
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, gs->texture);
    uint32_t bpp = Gfx_BytesPerPixel(s->Desc().format);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(s->Desc().width));
    glTexSubImage2D(GL_TEXTURE_2D, 0, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, f.format,
                    f.type, s->m_memory.data() + (size_t(rect.top) * s->Desc().width + size_t(rect.left)) * bpp);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GLDevice::ReadAttachment(GfxSurface* s, GLuint texture, uint32_t level, const GfxRect* rect,
                              std::vector<uint8_t>& out)
{
    GLFormat f;
    FormatInfo(s->Desc().format, f);
    MakeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    if (texture)
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, GLint(level));
    else
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  static_cast<GLSurface*>(s)->renderbuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const uint32_t w = s->Desc().width, h = s->Desc().height;
    const size_t pitch = Gfx_RowPitch(s->Desc().format, w);
    out.resize(pitch * h);
    // A rectangle is read into its place in the copy (rows of the whole
    // width); the rest of the copy keeps what it had, as only the locked
    // pixels are looked at or written back.
    GfxRect r{0, 0, int32_t(w), int32_t(h)};
    if (rect) r = *rect;
    const bool part = r.left != 0 || r.top != 0 || uint32_t(r.right) != w || uint32_t(r.bottom) != h;
    if (part) glPixelStorei(GL_PACK_ROW_LENGTH, GLint(w));
    glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, f.format, f.type,
                 out.data() + size_t(r.top) * pitch + size_t(r.left) * Gfx_BytesPerPixel(s->Desc().format));
    if (part) glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
}

void GLDevice::ReadBack(GfxSurface* surface, const GfxRect* rect)
{
    auto* s = static_cast<GLSurface*>(surface);
    if (!s->texture && !s->renderbuffer && !s->window) return;
    MakeCurrent();
    if (m_backCopySource && surface == m_backCopyTarget) MakeBackBufferCopy();
    if (s->window) ReadWindow(s, rect, s->m_memory);
    else ReadAttachment(s, s->texture, 0, rect, s->m_memory);
}

void GLDevice::ReadBackTexture(GfxTexture* tex, uint32_t level, const GfxRect* rect)
{
    auto* t = static_cast<GLTexture*>(tex);
    if (!t->name) return;
    if (t == m_windowTexture) LeaveWindowTexture();
    FillTexture(t);
    GfxSurface* s = nullptr;
    tex->GetSurfaceLevel(level, &s);
    ReadAttachment(s, t->name, level, rect, tex->m_levelData[level]);
    s->Release();
}

// ---- targets

void GLDevice::AttachColour(GLenum target, GLenum attachment, GfxSurface* s)
{
    if (!s) {
        glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, 0, 0);
        return;
    }
    if (GfxTexture* t = s->Container()) {
        FillTexture(t);
        glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, static_cast<GLTexture*>(t)->name, GLint(s->Level()));
        return;
    }
    auto* gs = static_cast<GLSurface*>(s);
    if (gs->texture) glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, gs->texture, 0);
    else glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, gs->renderbuffer);
}

bool GLDevice::ApplyTargets()
{
    if (!m_targetsDirty) return m_fboComplete;
    // The texture in the window is drawn into there alone. When the
    // window's pixels are still the back buffer's as well, they may go only
    // where the back buffer's were given up; otherwise the texture takes
    // its pixels back, as it does beside other targets.
    if (m_windowTexture) {
        bool bound = false, others = false;
        for (GfxSurface* t : m_targets) {
            if (IsWindowTexture(t)) bound = true;
            else if (t) others = true;
        }
        if (bound && (others || !IsWindowTexture(m_targets[0]) || (m_windowShared && !m_backBufferDiscarded))) {
            LeaveWindowTexture();
        } else if (bound) {
            m_windowShared = false;
            m_windowTextureKept = false;
            m_backBufferDiscarded = false;
        }
    }
    // The window's framebuffer is drawn into alone: beside other targets
    // its back buffer moves to a texture.
    bool toWindow = false;
    if (m_windowSurface) {
        bool bound = false, others = false;
        for (GfxSurface* t : m_targets) {
            if (t == m_windowSurface || IsWindowTexture(t)) bound = true;
            else if (t) others = true;
        }
        if (bound && (others || m_targets[0] != m_windowSurface) && !IsWindowTexture(m_targets[0]))
            LeaveWindow(m_windowSurface);
        else toWindow = bound;
    }
    m_targetsDirty = false;
    if (toWindow != m_drawingToWindow) {
        // Viewport and scissor rectangles count rows from the other end.
        m_drawingToWindow = toWindow;
        m_viewportDirty = m_fixedDirty = true;
    }
    if (toWindow) {
        // Turned over by the clip origin, the window's rows hold the target
        // top row first as a texture's do, and GL covers, rounds and faces
        // every primitive as it does in a texture.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        SetClipOrigin(GL_UPPER_LEFT);
        m_fboComplete = true;
        return true;
    }
    SetClipOrigin(GL_LOWER_LEFT);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_fbo);
    GLenum buffers[4];
    for (uint32_t i = 0; i < 4; ++i) {
        AttachColour(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, m_targets[i]);
        buffers[i] = m_targets[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    glDrawBuffers(4, buffers);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (m_depth && static_cast<GLSurface*>(m_depth)->renderbuffer) {
        GLuint rb = static_cast<GLSurface*>(m_depth)->renderbuffer;
        GLenum at = m_depth->Desc().format == GfxFormat::D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, at, GL_RENDERBUFFER, rb);
    }
    m_fboComplete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!m_fboComplete && !m_reportedIncomplete) {
        g_DebugConsole->Output("GL: the bound render targets cannot be drawn into together\n");
        m_reportedIncomplete = true;
    }
    return m_fboComplete;
}

void GLDevice::BoundSize(int32_t& width, int32_t& height) const
{
    width = height = INT32_MAX;
    for (GfxSurface* t : {m_targets[0], m_targets[1], m_targets[2], m_targets[3], m_depth}) {
        if (!t) continue;
        width = std::min(width, int32_t(t->Desc().width));
        height = std::min(height, int32_t(t->Desc().height));
    }
    if (width == INT32_MAX) width = height = 0;
}

void GLDevice::ApplyFixedStates()
{
    if (m_viewportDirty) {
        m_viewportDirty = false;
        // A guard band: the software rasterizer has none of its own, so a
        // triangle with a corner just past the viewport leaves its fast path
        // for the clipper, which costs far more than drawing. The GL viewport
        // reaches kGuardBand pixels past every side (as far as GL allows) and
        // the programs shrink their clip positions to match, so window
        // positions (and gl_FragCoord) are those of the device's viewport;
        // the scissor keeps the pixels inside it.
        const uint32_t w = m_viewport.width, h = m_viewport.height;
        const uint32_t mx = w && uint32_t(m_maxViewport[0]) > w ? std::min(kGuardBand, (uint32_t(m_maxViewport[0]) - w) / 2) : 0;
        const uint32_t my = h && uint32_t(m_maxViewport[1]) > h ? std::min(kGuardBand, (uint32_t(m_maxViewport[1]) - h) / 2) : 0;
        m_clipScale[0] = w ? float(w) / float(w + 2 * mx) : 1.0f;
        m_clipScale[1] = h ? float(h) / float(h + 2 * my) : 1.0f;
        GLint y = GLint(m_viewport.y) - GLint(my);
        if (m_drawingToWindow) y = GLint(m_windowSurface->Desc().height) - GLint(m_viewport.y + h) - GLint(my);
        glViewport(GLint(m_viewport.x) - GLint(mx), y, GLsizei(w + 2 * mx), GLsizei(h + 2 * my));
        glDepthRange(m_viewport.minZ, m_viewport.maxZ);
    }
    if (!m_fixedDirty) return;
    m_fixedDirty = false;
    auto rs = [this](GfxRS s) { return m_rs[uint32_t(s)]; };
    if (m_depth && rs(GfxRS::ZEnable)) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(rs(GfxRS::ZFunc)));
        glDepthMask(rs(GfxRS::ZWriteEnable) ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    if (m_depth && m_depth->Desc().format == GfxFormat::D24S8 && rs(GfxRS::StencilEnable)) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(CompareFunc(rs(GfxRS::StencilFunc)), GLint(rs(GfxRS::StencilRef)), rs(GfxRS::StencilMask));
        glStencilOp(StencilOp(rs(GfxRS::StencilFail)), StencilOp(rs(GfxRS::StencilZFail)),
                    StencilOp(rs(GfxRS::StencilPass)));
        glStencilMask(rs(GfxRS::StencilWriteMask));
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    if (rs(GfxRS::AlphaBlendEnable)) {
        glEnable(GL_BLEND);
        GLenum s, d, sa, da;
        BlendPair(rs(GfxRS::SrcBlend), rs(GfxRS::DestBlend), s, d);
        if (rs(GfxRS::SeparateAlphaBlendEnable)) {
            BlendPair(rs(GfxRS::SrcBlendAlpha), rs(GfxRS::DestBlendAlpha), sa, da);
            glBlendEquationSeparate(BlendEquation(rs(GfxRS::BlendOp)), BlendEquation(rs(GfxRS::BlendOpAlpha)));
        } else {
            sa = s;
            da = d;
            glBlendEquation(BlendEquation(rs(GfxRS::BlendOp)));
        }
        glBlendFuncSeparate(s, d, sa, da);
        float bf[4];
        ColourToFloats(rs(GfxRS::BlendFactor), bf);
        glBlendColor(bf[0], bf[1], bf[2], bf[3]);
    } else {
        glDisable(GL_BLEND);
    }
    uint32_t mask = rs(GfxRS::ColorWriteEnable);
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    // Targets are stored top row first, so what looks clockwise on the target is
    // counter-clockwise to GL.
    switch (rs(GfxRS::CullMode)) {
    case GfxCull_CW: glEnable(GL_CULL_FACE); glFrontFace(GL_CCW); glCullFace(GL_FRONT); break;
    case GfxCull_CCW: glEnable(GL_CULL_FACE); glFrontFace(GL_CCW); glCullFace(GL_BACK); break;
    default: glDisable(GL_CULL_FACE); break;
    }
    switch (rs(GfxRS::FillMode)) {
    case GfxFill_Point: glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); break;
    case GfxFill_Wireframe: glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); break;
    default: glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); break;
    }
    // Drawing stays inside the viewport (the GL viewport is wider, see
    // above) and, when the test is on, inside the scissor rectangle.
    GfxRect clip{int32_t(m_viewport.x), int32_t(m_viewport.y), int32_t(m_viewport.x + m_viewport.width),
                 int32_t(m_viewport.y + m_viewport.height)};
    bool scissor = true;
    if (GfxSurface* t = m_targets[0] ? m_targets[0] : m_depth) {
        scissor = clip.left > 0 || clip.top > 0 || clip.right < int32_t(t->Desc().width) ||
                  clip.bottom < int32_t(t->Desc().height);
    }
    if (rs(GfxRS::ScissorTestEnable)) {
        clip.left = std::max(clip.left, m_scissor.left);
        clip.top = std::max(clip.top, m_scissor.top);
        clip.right = std::min(clip.right, m_scissor.right);
        clip.bottom = std::min(clip.bottom, m_scissor.bottom);
        scissor = true;
    }
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
        const GLint y = m_drawingToWindow ? GLint(m_windowSurface->Desc().height) - clip.bottom : clip.top;
        glScissor(clip.left, y, std::max(0, clip.right - clip.left), std::max(0, clip.bottom - clip.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    glPointSize(std::max(1.0f, Gfx_BitsFloat(rs(GfxRS::PointSize))));
}

void GLDevice::ApplySamplers()
{
    for (uint32_t bits = m_samplersDirty; bits; bits &= bits - 1) {
        uint32_t i = uint32_t(__builtin_ctz(bits));
        const auto& s = m_samp[i];
        GLuint sm = m_samplers[i];
        uint32_t mag = s[uint32_t(GfxSamp::MagFilter)], min = s[uint32_t(GfxSamp::MinFilter)];
        uint32_t mip = s[uint32_t(GfxSamp::MipFilter)];
        glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, mag >= GfxFilter_Linear ? GL_LINEAR : GL_NEAREST);
        bool linear = min >= GfxFilter_Linear;
        GLenum minf = linear ? GL_LINEAR : GL_NEAREST;
        if (mip == GfxFilter_Point) minf = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mip >= GfxFilter_Linear) minf = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, GLint(minf));
        glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, GLint(AddressMode(s[uint32_t(GfxSamp::AddressU)])));
        glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, GLint(AddressMode(s[uint32_t(GfxSamp::AddressV)])));
        glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, GLint(AddressMode(s[uint32_t(GfxSamp::AddressW)])));
        float border[4];
        ColourToFloats(s[uint32_t(GfxSamp::BorderColor)], border);
        glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
        // The largest level used: levels above it are skipped.
        glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, float(s[uint32_t(GfxSamp::MaxMipLevel)]));
    }
    m_samplersDirty = 0;
}

void GLDevice::ApplyTextures()
{
    for (uint32_t bits = m_texturesDirty; bits; bits &= bits - 1) {
        uint32_t i = uint32_t(__builtin_ctz(bits));
        GLuint name = 0;
        if (auto* t = static_cast<GLTexture*>(m_textures[i])) {
            FillTexture(t);
            name = t->name;
        }
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, name);
        m_boundTextures[i] = name;
    }
    m_texturesDirty = 0;
}

// ---- the fixed-function program

void GLDevice::BuildLayout(GLLayout& out) const
{
    out = GLLayout{};
    uint32_t set = m_tss[0][uint32_t(GfxTSS::TexCoordIndex)] & 0xFFFF;
    if (m_decl) {
        for (const GfxVertexElement& e : m_decl->Elements()) {
            if (e.stream != 0) continue;
            int slot = -1;
            switch (e.usage) {
            case GfxDeclUsage::Position: if (e.usageIndex == 0) slot = kGLAttrPosition; break;
            case GfxDeclUsage::PositionT: slot = kGLAttrPosition; out.rhw = true; break;
            case GfxDeclUsage::Normal: if (e.usageIndex == 0) slot = kGLAttrNormal; break;
            case GfxDeclUsage::Color: if (e.usageIndex <= 1) slot = e.usageIndex == 0 ? kGLAttrDiffuse : kGLAttrSpecular; break;
            case GfxDeclUsage::TexCoord: if (e.usageIndex == set) slot = kGLAttrTexCoord; break;
            default: break;
            }
            if (slot < 0) continue;
            GLAttr& a = out.attr[slot];
            DeclTypeToAttr(e.type, a);
            a.offset = e.offset;
        }
        return;
    }
    uint32_t off = 0;
    GLAttr& pos = out.attr[kGLAttrPosition];
    pos.on = true;
    pos.type = GL_FLOAT;
    if ((m_fvf & GfxFVF_PositionMask) == GfxFVF_XYZRHW) {
        pos.size = 4;
        out.rhw = true;
        off = 16;
    } else {
        pos.size = 3;
        off = 12;
    }
    if (m_fvf & GfxFVF_Normal) {
        out.attr[kGLAttrNormal] = GLAttr{true, 3, GL_FLOAT, GL_FALSE, off};
        off += 12;
    }
    off = DiffuseOffset(m_fvf);   // past the point size, if any
    if (m_fvf & GfxFVF_Diffuse) {
        if (!m_diffuseWhite) out.attr[kGLAttrDiffuse] = GLAttr{true, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off};
        off += 4;
    }
    if (m_fvf & GfxFVF_Specular) {
        out.attr[kGLAttrSpecular] = GLAttr{true, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off};
        off += 4;
    }
    uint32_t sets = (m_fvf & GfxFVF_TexCountMask) >> GfxFVF_TexCountShift;
    if (set < sets) out.attr[kGLAttrTexCoord] = GLAttr{true, 2, GL_FLOAT, GL_FALSE, off + set * 8};
}

// Compiles one stage. A failure's log goes to `collect` when one is given,
// else to the console naming `what`; the stage is returned either way (the
// link that follows reports it as well).
static GLuint CompileStage(GLenum kind, const char* text, const char* what, std::string* collect = nullptr)
{
    GLuint sh = glCreateShader(kind);
    glShaderSource(sh, 1, &text, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(sh, sizeof log, nullptr, log);
        if (collect) *collect += log;
        else g_DebugConsole->Output("GL: %s failed to compile:\n%s\n", what, log);
    }
    return sh;
}

// Links two stages into a program and lets the stages go; a failure's log is
// added to `log` and `linked` says which it was.
static GLuint LinkStages(GLuint vs, GLuint fs, std::string& log, bool& linked)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    linked = ok != 0;
    if (!linked) {
        char buf[2048];
        glGetProgramInfoLog(program, sizeof buf, nullptr, buf);
        log += buf;
    }
    return program;
}

GLProgram* GLDevice::ProgramFor(const GLFixedKey& key)
{
    uint64_t packed = key.Pack();
    auto it = m_programs.find(packed);
    if (it != m_programs.end()) return &it->second;
    GLuint vs = CompileStage(GL_VERTEX_SHADER, GL_FixedVertexSource(key).c_str(), "fixed-function program");
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, GL_FixedFragmentSource(key).c_str(), "fixed-function program");
    GLProgram p;
    std::string log;
    bool linked = false;
    p.name = LinkStages(vs, fs, log, linked);
    if (!linked) g_DebugConsole->Output("GL: fixed-function program failed to link:\n%s\n", log.c_str());
    auto loc = [&](const char* n) { return glGetUniformLocation(p.name, n); };
    p.clipScale = loc("u_clipScale");
    p.wvp = loc("u_wvp"); p.wv = loc("u_wv"); p.normalMatrix = loc("u_normalMatrix"); p.viewport = loc("u_viewport");
    p.fog = loc("u_fog"); p.fogColour = loc("u_fogColour"); p.textureFactor = loc("u_textureFactor");
    p.stageConstant = loc("u_stageConstant"); p.alphaRef = loc("u_alphaRef");
    p.globalAmbient = loc("u_globalAmbient"); p.matDiffuse = loc("u_matDiffuse"); p.matAmbient = loc("u_matAmbient");
    p.matEmissive = loc("u_matEmissive"); p.lightType = loc("u_lightType"); p.lightDiffuse = loc("u_lightDiffuse");
    p.lightAmbient = loc("u_lightAmbient"); p.lightPosition = loc("u_lightPosition");
    p.lightDirection = loc("u_lightDirection"); p.lightRange = loc("u_lightRange"); p.lightSpot = loc("u_lightSpot");
    glUseProgram(p.name);
    m_boundProgram = p.name;
    glUniform1i(loc("u_texture0"), 0);
    return &m_programs.emplace(packed, p).first->second;
}

void GLDevice::UploadUniforms(GLProgram& p)
{
    auto rs = [this](GfxRS s) { return m_rs[uint32_t(s)]; };
    GfxMatrix wv = Gfx_Multiply(m_world, m_view);
    GfxMatrix wvp = Gfx_Multiply(wv, m_projection);
    glUniformMatrix4fv(p.wvp, 1, GL_FALSE, &wvp.m[0][0]);
    glUniformMatrix4fv(p.wv, 1, GL_FALSE, &wv.m[0][0]);
    if (p.normalMatrix >= 0) {
        float inv[3][3], cm[9];
        Inverse3(wv, inv);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) cm[c * 3 + r] = inv[r][c];
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, cm);
    }
    glUniform4f(p.viewport, float(m_viewport.x), float(m_viewport.y), float(m_viewport.width), float(m_viewport.height));
    glUniform2f(p.clipScale, m_clipScale[0], m_clipScale[1]);
    glUniform4f(p.fog, Gfx_BitsFloat(rs(GfxRS::FogStart)), Gfx_BitsFloat(rs(GfxRS::FogEnd)),
                Gfx_BitsFloat(rs(GfxRS::FogDensity)), 0.0f);
    float c[4];
    ColourToFloats(rs(GfxRS::FogColor), c);
    glUniform4fv(p.fogColour, 1, c);
    ColourToFloats(rs(GfxRS::TextureFactor), c);
    glUniform4fv(p.textureFactor, 1, c);
    ColourToFloats(m_tss[0][uint32_t(GfxTSS::Constant)], c);
    glUniform4fv(p.stageConstant, 1, c);
    glUniform1f(p.alphaRef, float(rs(GfxRS::AlphaRef) & 0xFF));
    if (p.lightType < 0) {
        p.uploadedGeneration = m_uniformGeneration;
        return;
    }
    ColourToFloats(rs(GfxRS::Ambient), c);
    glUniform4fv(p.globalAmbient, 1, c);
    glUniform4fv(p.matDiffuse, 1, &m_material.diffuse.r);
    glUniform4fv(p.matAmbient, 1, &m_material.ambient.r);
    glUniform4fv(p.matEmissive, 1, &m_material.emissive.r);
    GLint types[8];
    float diffuse[32], ambient[32], pos[24], dir[24], range[32], spot[24];
    for (uint32_t i = 0; i < kGfxMaxLights; ++i) {
        const GfxLight& l = m_lights[i];
        types[i] = m_lightOn[i] ? GLint(l.type) : 0;
        memcpy(&diffuse[i * 4], &l.diffuse.r, 16);
        memcpy(&ambient[i * 4], &l.ambient.r, 16);
        // Positions and directions are given in world space; lighting works in eye space.
        const float (*v)[4] = m_view.m;
        for (int k = 0; k < 3; ++k) {
            pos[i * 3 + k] = l.position.x * v[0][k] + l.position.y * v[1][k] + l.position.z * v[2][k] + v[3][k];
            dir[i * 3 + k] = l.direction.x * v[0][k] + l.direction.y * v[1][k] + l.direction.z * v[2][k];
        }
        bool noAtten = l.attenuation0 == 0 && l.attenuation1 == 0 && l.attenuation2 == 0;
        range[i * 4 + 0] = l.range;
        range[i * 4 + 1] = noAtten ? 1.0f : l.attenuation0;
        range[i * 4 + 2] = l.attenuation1;
        range[i * 4 + 3] = l.attenuation2;
        spot[i * 3 + 0] = std::cos(l.theta * 0.5f);
        spot[i * 3 + 1] = std::cos(l.phi * 0.5f);
        spot[i * 3 + 2] = l.falloff;
    }
    glUniform1iv(p.lightType, 8, types);
    glUniform4fv(p.lightDiffuse, 8, diffuse);
    glUniform4fv(p.lightAmbient, 8, ambient);
    glUniform3fv(p.lightPosition, 8, pos);
    glUniform3fv(p.lightDirection, 8, dir);
    glUniform4fv(p.lightRange, 8, range);
    glUniform3fv(p.lightSpot, 8, spot);
    p.uploadedGeneration = m_uniformGeneration;
}

// ---- work

// ---- vertex and pixel programs

const char* kVertexWrapper = R"(
uniform vec2 gfx_adjust;
uniform vec2 gfx_clipScale;
void main()
{
    gfx_main();
    vec4 p = GFX_POSITION;
    gl_Position = vec4((p.x + p.w * gfx_adjust.x) * gfx_clipScale.x, (-p.y + p.w * gfx_adjust.y) * gfx_clipScale.y,
                       2.0 * p.z - p.w, p.w);
}
)";

// The pixel program's main with the alpha test of comparison func (1..7, 0
// none) on the 8-bit alpha.
std::string PixelWrapper(uint32_t func)
{
    if (func == 0) return "void main() { gfx_main(); }\n";
    const char* pass = "false";
    switch (func) {
    case GfxCmp_Less: pass = "a < gfx_alphaRef"; break;
    case GfxCmp_Equal: pass = "a == gfx_alphaRef"; break;
    case GfxCmp_LessEqual: pass = "a <= gfx_alphaRef"; break;
    case GfxCmp_Greater: pass = "a > gfx_alphaRef"; break;
    case GfxCmp_NotEqual: pass = "a != gfx_alphaRef"; break;
    case GfxCmp_GreaterEqual: pass = "a >= gfx_alphaRef"; break;
    default: break;   // never
    }
    return std::string("uniform float gfx_alphaRef;\n"
                       "void main()\n{\n    gfx_main();\n"
                       "    float a = floor(gfx_o_COLOR0.a * 255.0 + 0.5);\n"
                       "    if (!(") + pass + ")) discard;\n}\n";
}

void GLDevice::BuildShaderLayout(GLLayout& out) const
{
    out = GLLayout{};
    if (m_decl) {
        for (const GfxVertexElement& e : m_decl->Elements()) {
            if (e.stream != 0) continue;
            int slot = GL_AttributeLocation(uint32_t(e.usage), e.usageIndex);
            if (slot < 0) continue;
            DeclTypeToAttr(e.type, out.attr[slot]);
            out.attr[slot].offset = e.offset;
        }
        return;
    }
    uint32_t off = (m_fvf & GfxFVF_PositionMask) == GfxFVF_XYZRHW ? 16 : 12;
    out.attr[0] = GLAttr{true, GLint(off / 4), GL_FLOAT, GL_FALSE, 0};
    if (m_fvf & GfxFVF_Normal) { out.attr[1] = GLAttr{true, 3, GL_FLOAT, GL_FALSE, off}; off += 12; }
    if (m_fvf & GfxFVF_PSize) off += 4;
    if (m_fvf & GfxFVF_Diffuse) { out.attr[2] = GLAttr{true, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off}; off += 4; }
    if (m_fvf & GfxFVF_Specular) { out.attr[3] = GLAttr{true, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off}; off += 4; }
    uint32_t sets = (m_fvf & GfxFVF_TexCountMask) >> GfxFVF_TexCountShift;
    for (uint32_t t = 0; t < sets && t < 8; ++t) out.attr[4 + t] = GLAttr{true, 2, GL_FLOAT, GL_FALSE, off + t * 8};
}

GLShaderProgram* GLDevice::ShaderProgramFor(GLShader* vs, GLShader* ps, uint32_t alphaFunc)
{
    // A program that writes no colour has nothing to test.
    if (ps->translated.glsl.find("gfx_o_COLOR0") == std::string::npos) alphaFunc = 0;
    auto key = std::make_tuple(static_cast<const GfxShader*>(vs), static_cast<const GfxShader*>(ps), alphaFunc);
    auto it = m_shaderPrograms.find(key);
    if (it != m_shaderPrograms.end()) return &it->second;
    GLShaderProgram p;
    std::string vsText = vs->translated.glsl + kVertexWrapper;
    bool plainPosition = vs->translated.glsl.find("vec4 gfx_v_POSITION0;") != std::string::npos;
    size_t at = vsText.find("GFX_POSITION");
    vsText.replace(at, 12, plainPosition ? "gfx_v_POSITION0" : "gl_Position");
    std::string psText = ps->translated.glsl;
    psText += PixelWrapper(alphaFunc);
    std::string log;
    GLuint v = CompileStage(GL_VERTEX_SHADER, vsText.c_str(), nullptr, &log);
    GLuint f = CompileStage(GL_FRAGMENT_SHADER, psText.c_str(), nullptr, &log);
    p.name = LinkStages(v, f, log, p.linked);
    if (!p.linked) {
        g_DebugConsole->Output("GL: vertex and pixel programs do not link together:\n%s\n", log.c_str());
    } else {
        for (const GLUniformSlot& u : vs->translated.uniforms)
            p.vsLocations.push_back(glGetUniformLocation(p.name, u.glslName.c_str()));
        for (const GLUniformSlot& u : ps->translated.uniforms)
            p.psLocations.push_back(glGetUniformLocation(p.name, u.glslName.c_str()));
        p.adjust = glGetUniformLocation(p.name, "gfx_adjust");
        p.clipScale = glGetUniformLocation(p.name, "gfx_clipScale");
        p.alphaRef = glGetUniformLocation(p.name, "gfx_alphaRef");
        glUseProgram(p.name);
        m_boundProgram = p.name;
        for (const GLShader* sh : {vs, ps})
            for (const GLSamplerSlot& smp : sh->translated.samplers)
                glUniform1i(glGetUniformLocation(p.name, smp.glslName.c_str()), GLint(smp.unit));
    }
    return &m_shaderPrograms.emplace(key, std::move(p)).first->second;
}

namespace {

void UploadSlot(const GLUniformSlot& u, GLint loc, const float* f, const int32_t* i, const int32_t* b)
{
    if (loc < 0 || u.elements == 0) return;
    std::vector<float> fv;
    std::vector<int32_t> iv;
    std::vector<uint32_t> uv;
    const uint32_t n = u.elements;
    if (u.set == GfxRegisterSet::Float4) {
        uint32_t width = u.matrix ? (u.rowVectors ? u.columns : u.rows) : u.columns;
        for (uint32_t e = 0; e < n; ++e)
            for (uint32_t v = 0; v < u.vectorsPerElement; ++v)
                for (uint32_t c = 0; c < width; ++c) fv.push_back(f[(u.reg + e * u.vectorsPerElement + v) * 4 + c]);
        if (!u.matrix) {
            switch (u.columns) {
            case 1: glUniform1fv(loc, GLsizei(n), fv.data()); break;
            case 2: glUniform2fv(loc, GLsizei(n), fv.data()); break;
            case 3: glUniform3fv(loc, GLsizei(n), fv.data()); break;
            default: glUniform4fv(loc, GLsizei(n), fv.data()); break;
            }
            return;
        }
        GLboolean t = u.rowVectors ? GL_TRUE : GL_FALSE;
        uint32_t shape = u.columns * 10 + u.rows;
        switch (shape) {
        case 22: glUniformMatrix2fv(loc, GLsizei(n), t, fv.data()); break;
        case 33: glUniformMatrix3fv(loc, GLsizei(n), t, fv.data()); break;
        case 44: glUniformMatrix4fv(loc, GLsizei(n), t, fv.data()); break;
        case 23: glUniformMatrix2x3fv(loc, GLsizei(n), t, fv.data()); break;
        case 32: glUniformMatrix3x2fv(loc, GLsizei(n), t, fv.data()); break;
        case 24: glUniformMatrix2x4fv(loc, GLsizei(n), t, fv.data()); break;
        case 42: glUniformMatrix4x2fv(loc, GLsizei(n), t, fv.data()); break;
        case 34: glUniformMatrix3x4fv(loc, GLsizei(n), t, fv.data()); break;
        case 43: glUniformMatrix4x3fv(loc, GLsizei(n), t, fv.data()); break;
        default: break;
        }
        return;
    }
    if (u.set == GfxRegisterSet::Int4) {
        for (uint32_t e = 0; e < n; ++e)
            for (uint32_t c = 0; c < u.columns; ++c) iv.push_back(i[(u.reg + e) * 4 + c]);
        switch (u.columns) {
        case 1: glUniform1iv(loc, GLsizei(n), iv.data()); break;
        case 2: glUniform2iv(loc, GLsizei(n), iv.data()); break;
        case 3: glUniform3iv(loc, GLsizei(n), iv.data()); break;
        default: glUniform4iv(loc, GLsizei(n), iv.data()); break;
        }
        return;
    }
    for (uint32_t e = 0; e < n; ++e)
        for (uint32_t c = 0; c < u.columns; ++c) uv.push_back(b[u.reg + e * u.columns + c] != 0 ? 1u : 0u);
    switch (u.columns) {
    case 1: glUniform1uiv(loc, GLsizei(n), uv.data()); break;
    case 2: glUniform2uiv(loc, GLsizei(n), uv.data()); break;
    case 3: glUniform3uiv(loc, GLsizei(n), uv.data()); break;
    default: glUniform4uiv(loc, GLsizei(n), uv.data()); break;
    }
}

}  // namespace

void GLDevice::UploadShaderConstants(GLShaderProgram& p, GLShader* vs, GLShader* ps)
{
    auto upload = [](const std::vector<GLUniformSlot>& slots, const std::vector<GLint>& locations,
                     std::vector<std::vector<uint8_t>>& sent, const std::vector<float>& f,
                     const std::vector<int32_t>& i, const std::vector<int32_t>& b) {
        sent.resize(slots.size());
        for (size_t k = 0; k < slots.size(); ++k) {
            const GLUniformSlot& u = slots[k];
            // The bytes of the registers the uniform reads.
            const uint8_t* from = nullptr;
            size_t first = 0, bytes = 0;
            switch (u.set) {
            case GfxRegisterSet::Float4:
                first = size_t(u.reg) * 16, bytes = size_t(u.elements) * u.vectorsPerElement * 16;
                if (first + bytes <= f.size() * 4) from = reinterpret_cast<const uint8_t*>(f.data());
                break;
            case GfxRegisterSet::Int4:
                first = size_t(u.reg) * 16, bytes = size_t(u.elements) * 16;
                if (first + bytes <= i.size() * 4) from = reinterpret_cast<const uint8_t*>(i.data());
                break;
            default:
                first = size_t(u.reg) * 4, bytes = size_t(u.elements) * u.columns * 4;
                if (first + bytes <= b.size() * 4) from = reinterpret_cast<const uint8_t*>(b.data());
                break;
            }
            if (from) {
                if (sent[k].size() == bytes && memcmp(sent[k].data(), from + first, bytes) == 0) continue;
                sent[k].assign(from + first, from + first + bytes);
            }
            UploadSlot(u, locations[k], f.data(), i.data(), b.data());
        }
    };
    upload(vs->translated.uniforms, p.vsLocations, p.vsSent, m_vsConstF, m_vsConstI, m_vsConstB);
    upload(ps->translated.uniforms, p.psLocations, p.psSent, m_psConstF, m_psConstI, m_psConstB);
    glUniform2f(p.adjust, 1.0f / float(m_viewport.width), 1.0f / float(m_viewport.height));
    glUniform2f(p.clipScale, m_clipScale[0], m_clipScale[1]);
    if (p.alphaRef >= 0) glUniform1f(p.alphaRef, float(m_rs[uint32_t(GfxRS::AlphaRef)] & 0xFF));
    p.uploadedGeneration = m_shaderGeneration;
}

bool GLDevice::PrepareShaders()
{
    // Programs run as a pair; one stage on its own with the fixed pipeline is not offered.
    if (!m_vertexShader || !m_pixelShader) return false;
    auto* vs = static_cast<GLShader*>(m_vertexShader);
    auto* ps = static_cast<GLShader*>(m_pixelShader);
    uint32_t func = m_rs[uint32_t(GfxRS::AlphaTestEnable)] ? m_rs[uint32_t(GfxRS::AlphaFunc)] : GfxCmp_Always;
    GLShaderProgram* p = ShaderProgramFor(vs, ps, func >= 1 && func <= 7 ? func : 0);
    if (!p->linked) return false;
    if (m_shaderLayoutDirty) {
        m_shaderLayoutDirty = false;
        BuildShaderLayout(m_shaderLayout);
    }
    bool rebound = false;
    if (m_boundProgram != p->name) {
        glUseProgram(p->name);
        m_boundProgram = p->name;
        rebound = true;
    }
    if (rebound || p->uploadedGeneration != m_shaderGeneration) UploadShaderConstants(*p, vs, ps);
    return true;
}

bool GLDevice::PrepareFixedFunction()
{
    if (m_keyDirty) {
        m_keyDirty = false;
        BuildLayout(m_layout);
        auto rs = [this](GfxRS s) { return m_rs[uint32_t(s)]; };
        GLFixedKey k;
        k.rhw = m_layout.rhw;
        k.hasNormal = m_layout.attr[kGLAttrNormal].on;
        k.hasDiffuse = m_layout.attr[kGLAttrDiffuse].on;
        k.hasSpecular = m_layout.attr[kGLAttrSpecular].on;
        k.hasTexCoord = m_layout.attr[kGLAttrTexCoord].on;
        k.textureBound = m_textures[0] != nullptr;
        const auto& t = m_tss[0];
        k.colorOp = uint8_t(t[uint32_t(GfxTSS::ColorOp)]);
        k.colorArg1 = uint8_t(t[uint32_t(GfxTSS::ColorArg1)]);
        k.colorArg2 = uint8_t(t[uint32_t(GfxTSS::ColorArg2)]);
        k.alphaOp = uint8_t(t[uint32_t(GfxTSS::AlphaOp)]);
        k.alphaArg1 = uint8_t(t[uint32_t(GfxTSS::AlphaArg1)]);
        k.alphaArg2 = uint8_t(t[uint32_t(GfxTSS::AlphaArg2)]);
        k.lighting = !k.rhw && rs(GfxRS::Lighting);
        if (k.lighting) {
            k.normalizeNormals = rs(GfxRS::NormalizeNormals) != 0;
            k.colorVertex = rs(GfxRS::ColorVertex) != 0;
            k.diffuseSource = uint8_t(rs(GfxRS::DiffuseMaterialSource) & 3);
            k.ambientSource = uint8_t(rs(GfxRS::AmbientMaterialSource) & 3);
            k.emissiveSource = uint8_t(rs(GfxRS::EmissiveMaterialSource) & 3);
        }
        if (rs(GfxRS::FogEnable)) {
            uint32_t table = rs(GfxRS::FogTableMode), vertex = rs(GfxRS::FogVertexMode);
            if (table >= GfxFog_Exp && table <= GfxFog_Linear) {
                k.fogKind = 1;
                k.fogMode = uint8_t(table);
                k.fogFromW = !k.rhw && m_projection.m[2][3] != 0.0f;
            } else if (vertex >= GfxFog_Exp && vertex <= GfxFog_Linear) {
                k.fogKind = 2;
                k.fogMode = uint8_t(vertex);
                k.rangeFog = rs(GfxRS::RangeFogEnable) != 0;
            }
        }
        if (rs(GfxRS::AlphaTestEnable) && rs(GfxRS::AlphaFunc) != GfxCmp_Always)
            k.alphaFunc = uint8_t(rs(GfxRS::AlphaFunc) >= 1 && rs(GfxRS::AlphaFunc) <= 7 ? rs(GfxRS::AlphaFunc) : 0);
        k.specularAdd = rs(GfxRS::SpecularEnable) != 0;
        k.flat = rs(GfxRS::ShadeMode) == GfxShade_Flat;
        k.fixedPointTarget = !m_reference;
        for (GfxSurface* t : m_targets) {
            if (!t) continue;
            const GfxFormat f = t->Desc().format;
            if (f != GfxFormat::A8R8G8B8 && f != GfxFormat::X8R8G8B8 && f != GfxFormat::A4R4G4B4)
                k.fixedPointTarget = false;
        }
        m_program = ProgramFor(k);
    }
    if (m_boundProgram != m_program->name) {
        glUseProgram(m_program->name);
        m_boundProgram = m_program->name;
    }
    if (m_program->uploadedGeneration != m_uniformGeneration) UploadUniforms(*m_program);
    return true;
}

GfxResult GLDevice::DoDraw(const GfxDrawCall& call)
{
    MakeCurrent();
    if (m_backCopySource && BoundToBackBufferCopy()) MakeBackBufferCopy();
    if (!ApplyTargets()) return GfxResult::InvalidCall;
    if (m_windowTexture) {
        // The back buffer's own pixels are about to change, or the texture
        // in the window is sampled: it takes its pixels back first.
        bool leave = m_drawingToWindow && m_targets[0] == m_windowSurface;
        for (uint32_t i = 0; i < kGfxMaxSamplers && !leave; ++i) leave = m_textures[i] == m_windowTexture;
        if (leave) {
            LeaveWindowTexture();
            if (!ApplyTargets()) return GfxResult::InvalidCall;
        }
    }
    if (m_drawingToWindow && m_targets[0] == m_windowSurface) m_backBufferDiscarded = false;
    // A draw that tests or writes depth or stencil finds the buffer made,
    // attached and cleared; the window's framebuffer has none to attach.
    if (DrawUsesDepth() && m_drawingToWindow) {
        if (m_windowTexture) LeaveWindowTexture();
        else LeaveWindow(m_windowSurface);
        if (!ApplyTargets()) return GfxResult::InvalidCall;
    }
    if (DrawUsesDepth()) {
        auto* d = static_cast<GLSurface*>(m_depth);
        if (!d->renderbuffer) {
            if (!DepthStorage(d)) return GfxResult::InvalidCall;
            if (!ApplyTargets()) return GfxResult::InvalidCall;
        }
        if (d->pendingClear) {
            MakePendingClear(d);
            if (!ApplyTargets()) return GfxResult::InvalidCall;
        }
    }
    ApplyFixedStates();
    if (m_samplersDirty) ApplySamplers();
    if (m_texturesDirty) ApplyTextures();
    const bool programs = m_vertexShader || m_pixelShader;
    if (!programs) {
        // Sprites and text are mostly drawn in opaque white. Such a draw's
        // colour is left out of the vertex layout and the program multiplies
        // by white itself: the software rasterizer then fetches, shades and
        // sets up one attribute less per vertex and triangle, for the same
        // pixels (white read from the vertices is exactly 1.0 too). Only the
        // flexible formats' D3D colour is looked at; lighting may read it.
        bool white = false;
        const uint32_t offset = DiffuseOffset(m_fvf);
        if (!m_decl && (m_fvf & GfxFVF_Diffuse) && !m_rs[uint32_t(GfxRS::Lighting)] && call.vertices &&
            offset + 4 <= call.stride) {
            white = true;
            for (uint32_t i = 0; i < call.vertexCount && white; ++i) {
                uint32_t c;
                memcpy(&c, call.vertices + size_t(i) * call.stride + offset, 4);
                white = c == 0xFFFFFFFFu;
            }
        }
        if (white != m_diffuseWhite) {
            m_diffuseWhite = white;
            m_keyDirty = true;
        }
    }
    if (programs) {
        if (!PrepareShaders()) return GfxResult::InvalidCall;
    } else if (!PrepareFixedFunction()) {
        return GfxResult::InvalidCall;
    }
    const GLLayout& layout = programs ? m_shaderLayout : m_layout;

    // Vertices: user pointers go through the streaming buffer.
    size_t bytes = size_t(call.vertexCount - 1) * call.stride + 1;
    for (const GLAttr& a : layout.attr)
        if (a.on) bytes = std::max<size_t>(bytes, size_t(call.vertexCount - 1) * call.stride + a.offset + 16);
    bytes = std::min<size_t>(bytes, size_t(call.vertexCount) * call.stride);
    uintptr_t base;
    GLuint buffer;
    if (call.userPointer) {
        buffer = m_ring;
        glBindBuffer(GL_ARRAY_BUFFER, m_ring);
        if (bytes > m_ringSize) {
            while (m_ringSize < bytes) m_ringSize *= 2;
            glBufferData(GL_ARRAY_BUFFER, m_ringSize, nullptr, GL_STREAM_DRAW);
            m_ringPos = 0;
        } else if (m_ringPos + bytes > m_ringSize) {
            glBufferData(GL_ARRAY_BUFFER, m_ringSize, nullptr, GL_STREAM_DRAW);   // orphan and start over
            m_ringPos = 0;
        }
        // The range written lies past everything drawn from this store since
        // it was last renewed, so it is mapped unsynchronised: a sub-data
        // upload into a store that queued draws read makes the software
        // rasterizer finish those draws first, once per batch.
        void* into = glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(m_ringPos), GLsizeiptr(bytes),
                                      GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        if (into) {
            std::memcpy(into, call.vertices, bytes);
            glUnmapBuffer(GL_ARRAY_BUFFER);
        } else {
            glBufferSubData(GL_ARRAY_BUFFER, m_ringPos, GLsizeiptr(bytes), call.vertices);
        }
        base = m_ringPos;
        m_ringPos = uint32_t((m_ringPos + bytes + 15) & ~size_t(15));
    } else {
        auto* vb = static_cast<GLVertexBuffer*>(call.buffer);
        buffer = vb->buffer;
        glBindBuffer(GL_ARRAY_BUFFER, vb->buffer);
        if (vb->m_dirtyBegin < vb->m_dirtyEnd) {
            // After a discard the old contents may go: a fresh store lets GL keep
            // drawing from the old one instead of waiting for it.
            if (vb->m_discarded)
                glBufferData(GL_ARRAY_BUFFER, vb->Length(), nullptr,
                             (vb->Usage() & GfxUsage_Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, vb->m_dirtyBegin, vb->m_dirtyEnd - vb->m_dirtyBegin,
                            vb->Data() + vb->m_dirtyBegin);
            vb->m_dirtyBegin = vb->m_dirtyEnd = 0;
            vb->m_discarded = false;
        }
        base = call.bufferOffset;
    }
    // The attributes point at the whole vertex before base, and the draw
    // starts that many vertices in: from batch to batch only the first vertex
    // changes, and GL's vertex arrays are set again only when the layout,
    // the stride or the buffer does (each change costs a revalidation).
    const uintptr_t first = base / call.stride, skew = base % call.stride;
    for (uint32_t i = 0; i < kAttrSlots; ++i) {
        const GLAttr& a = layout.attr[i];
        AppliedAttr want{};
        if (a.on) want = {true, a.normalised, a.size, a.type, call.stride, uint32_t(skew + a.offset), buffer};
        AppliedAttr& have = m_appliedAttr[i];
        if (want == have) continue;
        if (!want.on) {
            glDisableVertexAttribArray(i);
        } else {
            if (!have.on) glEnableVertexAttribArray(i);
            glVertexAttribPointer(i, a.size, a.type, a.normalised, GLsizei(call.stride),
                                  reinterpret_cast<const void*>(uintptr_t(want.offset)));
        }
        have = want;
    }
    if (call.kind == GfxPrimitive::TriangleList && call.vertexCount > kClipRun) {
        // Runs of kClipRun vertices: each time the software rasterizer's
        // clipper hands on the triangles it has cut, it goes over every vertex
        // of the run it is in, so a few triangles reaching past the guard band
        // would make it walk a whole batch again and again. The same triangles
        // in the same order: the same pixels.
        const uint32_t runs = (call.vertexCount + kClipRun - 1) / kClipRun;
        m_runFirst.resize(runs);
        m_runCount.resize(runs);
        for (uint32_t r = 0; r < runs; ++r) {
            m_runFirst[r] = GLint(first + r * kClipRun);
            m_runCount[r] = GLsizei(std::min(kClipRun, call.vertexCount - r * kClipRun));
        }
        glMultiDrawArrays(GL_TRIANGLES, m_runFirst.data(), m_runCount.data(), GLsizei(runs));
    } else {
        glDrawArrays(PrimitiveMode(call.kind), GLint(first), GLsizei(call.vertexCount));
    }
    return GfxResult::Ok;
}

GfxResult GLDevice::DoClear(uint32_t flags, uint32_t colour, float z, uint32_t stencil, const GfxRect& given)
{
    MakeCurrent();
    if (!ApplyTargets()) return GfxResult::InvalidCall;
    // The area GL would clear: inside the smallest of the bound targets.
    int32_t bw = 0, bh = 0;
    BoundSize(bw, bh);
    const GfxRect area{std::max(given.left, 0), std::max(given.top, 0), std::min(given.right, bw),
                       std::min(given.bottom, bh)};
    if (area.right <= area.left || area.bottom <= area.top) return GfxResult::Ok;
    if (const uint32_t depthFlags = flags & (GfxClear_ZBuffer | GfxClear_Stencil)) {
        auto* d = static_cast<GLSurface*>(m_depth);
        const GfxRect& was = d->pendingArea;
        const bool covers = (depthFlags & d->pendingClear) == d->pendingClear && area.left <= was.left &&
                            area.top <= was.top && area.right >= was.right && area.bottom >= was.bottom;
        if (d->pendingClear && !covers) {
            // Two clears that one cannot stand for: the first is made, in
            // storage the buffer now needs.
            if (!d->renderbuffer && !DepthStorage(d)) return GfxResult::InvalidCall;
            MakePendingClear(d);
            if (!ApplyTargets()) return GfxResult::InvalidCall;
        }
        d->pendingClear = depthFlags;
        d->pendingZ = z;
        d->pendingStencil = stencil & 0xFF;
        d->pendingArea = area;
    }
    if (!(flags & GfxClear_Target)) return GfxResult::Ok;
    if (m_drawingToWindow && m_targets[0] == m_windowSurface) {
        m_backBufferDiscarded = false;
        if (m_windowTexture) {
            LeaveWindowTexture();
            if (!ApplyTargets()) return GfxResult::InvalidCall;
        }
    }
    if (m_backCopySource && BoundToBackBufferCopy() && !ClearOverBackBufferCopy(area)) {
        MakeBackBufferCopy();
        if (!ApplyTargets()) return GfxResult::InvalidCall;
    }
    // Clears ignore the colour write mask and cover only the area.
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.left, m_drawingToWindow ? GLint(m_windowSurface->Desc().height) - area.bottom : area.top,
              area.right - area.left, area.bottom - area.top);
    float c[4];
    ColourToFloats(colour, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT);
    m_fixedDirty = true;
    return GfxResult::Ok;
}

bool GLDevice::DepthStorage(GLSurface* d)
{
    if (d->renderbuffer) return true;
    GLFormat f;
    FormatInfo(d->Desc().format, f);
    MakeCurrent();
    glGetError();
    glGenRenderbuffers(1, &d->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, d->renderbuffer);
    const GLsizei w = GLsizei(d->Desc().width), h = GLsizei(d->Desc().height);
    if (d->Desc().multiSampleCount > 0)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(d->Desc().multiSampleCount), f.internal, w, h);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, f.internal, w, h);
    if (glGetError() != GL_NO_ERROR) {
        g_DebugConsole->Output("GL: could not create a %ux%u %s surface\n", d->Desc().width, d->Desc().height,
                               Gfx_FormatName(d->Desc().format));
        glDeleteRenderbuffers(1, &d->renderbuffer);
        d->renderbuffer = 0;
        return false;
    }
    if (d == m_depth) m_targetsDirty = true;
    return true;
}

// Makes a depth buffer's pending clear, ignoring the depth and stencil write
// masks: in the bound framebuffer when the buffer is bound and the area lies
// inside it (no switch of framebuffers, which makes the software rasterizer
// finish what it has queued), otherwise in a framebuffer of the depth buffer
// alone.
void GLDevice::MakePendingClear(GLSurface* d)
{
    const GfxRect a = d->pendingArea;
    int32_t bw = 0, bh = 0;
    BoundSize(bw, bh);
    const bool inPlace = !m_targetsDirty && m_fboComplete && !m_drawingToWindow && m_depth == d && a.right <= bw &&
                         a.bottom <= bh;
    const GLenum at = d->Desc().format == GfxFormat::D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    if (!inPlace) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_depthFbo);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, at, GL_RENDERBUFFER, d->renderbuffer);
        glDrawBuffer(GL_NONE);
        m_targetsDirty = true;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(a.left, a.top, a.right - a.left, a.bottom - a.top);
    GLbitfield bits = 0;
    if (d->pendingClear & GfxClear_ZBuffer) {
        glClearDepth(d->pendingZ);
        glDepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (d->pendingClear & GfxClear_Stencil) {
        glClearStencil(GLint(d->pendingStencil));
        glStencilMask(0xFF);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(bits);
    if (!inPlace) glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, at, GL_RENDERBUFFER, 0);
    d->pendingClear = 0;
    m_fixedDirty = true;
}

GLuint GLDevice::ResolveToTexture(GfxSurface* src)
{
    GLFormat f;
    FormatInfo(src->Desc().format, f);
    GLuint tex;
    glGenTextures(1, &tex);
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, tex);
    GLsizei w = GLsizei(src->Desc().width), h = GLsizei(src->Desc().height);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internal), w, h, 0, f.format, f.type, nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    AttachColour(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return tex;
}

GfxResult GLDevice::DoStretchRect(GfxSurface* src, const GfxRect& s, GfxSurface* dst, const GfxRect& d,
                                  GfxTextureFilter filter)
{
    MakeCurrent();
    if (DeferBackBufferCopy(src, s, dst, d, filter)) return GfxResult::Ok;
    if (m_backCopySource && (src == m_backCopyTarget || dst == m_backCopyTarget || dst->Container() == m_backCopySource))
        MakeBackBufferCopy();
    if (IsWindowTexture(src) || IsWindowTexture(dst) || (m_windowTexture && dst == m_windowSurface))
        LeaveWindowTexture();
    if (dst == m_windowSurface) m_backBufferDiscarded = false;
    glDisable(GL_SCISSOR_TEST);
    m_fixedDirty = true;
    m_targetsDirty = true;
    GLuint resolved = 0;
    bool sameRect = (s.right - s.left) == (d.right - d.left) && (s.bottom - s.top) == (d.bottom - d.top) &&
                    s.left == d.left && s.top == d.top;
    // A texture's level surface is not a GLSurface; only standalone surfaces are cast.
    auto* gsrc = src->Container() ? nullptr : static_cast<GLSurface*>(src);
    auto* gdst = dst->Container() ? nullptr : static_cast<GLSurface*>(dst);
    const bool fromWindow = gsrc && gsrc->window, toWindow = gdst && gdst->window;
    if (!src->Container() && src->Desc().multiSampleCount > 0 && !sameRect) resolved = ResolveToTexture(src);
    else if (!src->Container() && !gsrc->texture && !gsrc->renderbuffer && !fromWindow) return GfxResult::InvalidCall;
    // The window's rows count from its bottom: its rectangles are turned over.
    GLint sy0 = s.top, sy1 = s.bottom, dy0 = d.top, dy1 = d.bottom;
    if (fromWindow) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(m_windowBuffer);
        sy0 = GLint(src->Desc().height) - s.top;
        sy1 = GLint(src->Desc().height) - s.bottom;
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        if (resolved) glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolved, 0);
        else AttachColour(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    if (toWindow) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        dy0 = GLint(dst->Desc().height) - d.top;
        dy1 = GLint(dst->Desc().height) - d.bottom;
    } else {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
        AttachColour(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dst);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }
    glBlitFramebuffer(s.left, sy0, s.right, sy1, d.left, dy0, d.right, dy1, GL_COLOR_BUFFER_BIT,
                      filter == GfxTextureFilter::Linear ? GL_LINEAR : GL_NEAREST);
    if (!fromWindow) glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (resolved) glDeleteTextures(1, &resolved);
    return GfxResult::Ok;
}

// ---- the back buffer as a copy of the application surface

// Most frames end with a copy of a whole render-target texture (the
// application surface) onto the whole back buffer, and the present then
// copies the back buffer onto the window: two passes over the frame for the
// software rasterizer where one would do. Such a copy is kept pending
// instead: the present shows the texture itself (the same texels at the same
// places, so the same pixels), and the copy is made only before anything
// looks at the back buffer or changes it or the texture. When the texture is
// cleared whole while the copy is pending (the next frame's first clear of
// the application surface), the two swap their storage instead: the back
// buffer keeps the picture, the texture is cleared in the back buffer's old
// storage, and nothing is copied at all.
bool GLDevice::DeferBackBufferCopy(GfxSurface* src, const GfxRect& s, GfxSurface* dst, const GfxRect& d,
                                   GfxTextureFilter filter)
{
    if (dst != m_backBuffer || dst->Container() || filter != GfxTextureFilter::Point) return false;
    auto* to = static_cast<GLSurface*>(dst);
    auto* from = static_cast<GLTexture*>(src->Container());
    if (!from || !(to->texture || to->window) || !from->name || src->Level() != 0 || from->Desc().levels != 1)
        return false;
    const GfxSurfaceDesc& sd = src->Desc();
    const GfxSurfaceDesc& dd = dst->Desc();
    if (sd.width != dd.width || sd.height != dd.height || sd.format != dd.format || sd.multiSampleCount != 0 ||
        dd.multiSampleCount != 0)
        return false;
    // Storage that can change hands: the same GL format, with no swizzle
    // that one of them would carry and the other not.
    GLFormat f;
    if (!FormatInfo(sd.format, f) || f.compressed || f.swizzleAlphaOne || f.swizzleRed) return false;
    const GfxRect whole{0, 0, int32_t(dd.width), int32_t(dd.height)};
    if (s.left != whole.left || s.top != whole.top || s.right != whole.right || s.bottom != whole.bottom ||
        d.left != whole.left || d.top != whole.top || d.right != whole.right || d.bottom != whole.bottom)
        return false;
    m_backBufferDiscarded = false;
    // The texture in the window is there already: its pixels become the
    // back buffer's again.
    if (from == m_windowTexture && to == m_windowSurface) {
        m_windowShared = true;
        return true;
    }
    if (m_windowTexture) LeaveWindowTexture();
    if (m_backCopySource && m_backCopyTarget != to) MakeBackBufferCopy();
    FillTexture(from);
    m_backCopySource = from;
    m_backCopyTarget = to;
    return true;
}

// Makes the pending copy, as DoStretchRect makes a copy of the same size.
void GLDevice::MakeBackBufferCopy()
{
    GLTexture* from = m_backCopySource;
    GLSurface* to = m_backCopyTarget;
    if (!from) return;
    m_backCopySource = nullptr;
    m_backCopyTarget = nullptr;
    MakeCurrent();
    glDisable(GL_SCISSOR_TEST);
    m_fixedDirty = true;
    m_targetsDirty = true;
    const GLint w = GLint(to->Desc().width), h = GLint(to->Desc().height);
    if (to->window) ++g_windowCopies;
    // Into the window it is the rectangle the present draws, a copy of
    // every texel onto the pixel under it.
    if (to->window && PresentByDrawing(from->name, w, h)) {
        EnterWindow(from);
        return;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from->name, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (to->window) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
        AttachColour(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, to);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (to->window) EnterWindow(from);
}

void GLDevice::EnterWindow(GLTexture* t)
{
    if (!m_textureInWindow || !m_windowSurface || !t->name || t->Desc().levels != 1 || !t->IsRenderTarget())
        return;
    const GfxSurfaceDesc& w = m_windowSurface->Desc();
    if (t->Desc().width != w.width || t->Desc().height != w.height || t->Desc().format != w.format) return;
    m_windowTexture = t;
    m_windowTextureKept = true;
    m_windowShared = true;
    m_backBufferDiscarded = false;
    m_targetsDirty = true;
}

void GLDevice::LeaveWindowTexture()
{
    GLTexture* t = m_windowTexture;
    if (!t) return;
    m_windowTexture = nullptr;
    m_windowShared = true;
    m_backBufferDiscarded = false;
    m_targetsDirty = m_fixedDirty = m_viewportDirty = true;
    if (m_windowTextureKept || !t->name) return;
    MakeCurrent();
    CopyWindowInto(t->name, GLint(t->Desc().width), GLint(t->Desc().height));
}

// Whether a bound target is the pending copy's back buffer or a level of its source.
bool GLDevice::BoundToBackBufferCopy() const
{
    for (GfxSurface* t : m_targets)
        if (t && (t == m_backCopyTarget || t->Container() == m_backCopySource)) return true;
    return false;
}

// A colour clear of area with the pending copy's source or the back buffer
// bound: true when it leaves nothing to copy (the back buffer cleared whole
// drops the copy; the source cleared whole alone swaps storage with the back
// buffer, and the clear then goes to the source's new storage).
bool GLDevice::ClearOverBackBufferCopy(const GfxRect& area)
{
    GfxSurface* target = m_targets[0];
    for (uint32_t i = 1; i < 4; ++i)
        if (m_targets[i]) return false;
    if (!target || area.left > 0 || area.top > 0 || area.right < int32_t(target->Desc().width) ||
        area.bottom < int32_t(target->Desc().height))
        return false;
    if (target == m_backCopyTarget) {
        m_backCopySource = nullptr;
        m_backCopyTarget = nullptr;
        return true;
    }
    // The window's storage cannot change hands.
    if (m_backCopyTarget->window) return false;
    GLTexture* from = m_backCopySource;
    std::swap(from->name, m_backCopyTarget->texture);
    m_backCopySource = nullptr;
    m_backCopyTarget = nullptr;
    // Units that sample the source bind its new storage; the framebuffer
    // takes it in place of the old.
    for (uint32_t i = 0; i < kGfxMaxSamplers; ++i)
        if (m_textures[i] == from) m_texturesDirty |= 1u << i;
    m_targetsDirty = true;
    return ApplyTargets();
}

void GLDevice::TextureGoing(GLTexture* t)
{
    if (t == m_backCopySource) MakeBackBufferCopy();
    // The window keeps the pixels as the back buffer's.
    if (t == m_windowTexture) {
        m_windowTexture = nullptr;
        m_windowShared = true;
        m_targetsDirty = true;
    }
}

void GLDevice::SurfaceGoing(GLSurface* s)
{
    if (s == m_windowSurface) {
        LeaveWindowTexture();
        m_windowSurface = nullptr;
        m_targetsDirty = true;
    }
    if (s != m_backCopyTarget) return;
    m_backCopySource = nullptr;
    m_backCopyTarget = nullptr;
}

GfxResult GLDevice::DoPresent()
{
    if (m_ownWindow) return GfxResult::Ok;   // an off-screen device has nowhere to show its frame
    MakeCurrent();
    m_backBufferDiscarded = false;
    if (auto* window = static_cast<GLSurface*>(m_backBuffer); window->window) {
        // The frame is in the window already; a copy of the application
        // surface still to make is drawn there now. A window that has
        // changed size shows the back buffer scaled from a texture.
        int ww = 0, wh = 0;
        if (WindowSize(ww, wh) && uint32_t(ww) == window->Desc().width && uint32_t(wh) == window->Desc().height) {
            if (m_backCopySource && m_backCopyTarget == window) MakeBackBufferCopy();
            // The frame's one flush: a swap into a window on a screen makes it
            // anyway, one into SDL's offscreen pixel buffer does not, and the
            // frame is drawn now either way.
            glFlush();
            SDL_GL_SwapWindow(m_window);
            return GfxResult::Ok;
        }
        LeaveWindow(window);
    }
    glDisable(GL_SCISSOR_TEST);
    m_fixedDirty = true;
    m_targetsDirty = true;
    GLuint resolved = 0;
    if (m_backBuffer->Desc().multiSampleCount > 0) resolved = ResolveToTexture(m_backBuffer);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    GLint w = GLint(m_backBuffer->Desc().width), h = GLint(m_backBuffer->Desc().height);
    GLuint source = resolved;
    // A back buffer that is only a copy of a texture shows that texture.
    if (!source && m_backCopySource && m_backCopyTarget == m_backBuffer) source = m_backCopySource->name;
    if (!source) {
        if (GfxTexture* t = m_backBuffer->Container()) {
            FillTexture(t);
            source = static_cast<GLTexture*>(t)->name;
        } else {
            source = static_cast<GLSurface*>(m_backBuffer)->texture;
        }
    }
    if (!source || !PresentByDrawing(source, dw, dh)) {
        MakeBackBufferCopy();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        if (resolved) glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolved, 0);
        else AttachColour(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, m_backBuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The back buffer is stored top row first; the window's first row is its bottom.
        glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
    }
    if (resolved) glDeleteTextures(1, &resolved);
    SDL_GL_SwapWindow(m_window);
    return GfxResult::Ok;
}

// The back buffer reaches the window as a rectangle of two triangles over the
// whole window that samples it, upside down (stored top row first, the
// window's first row is its bottom): point sampling when the sizes agree, so
// that every pixel is copied as it is, bilinear when the window is larger or
// smaller, as a stretching blit filters. A draw with a program of its own
// costs the driver far less at the first present than a framebuffer blit,
// which software rasterisers run through a program they build for it then;
// and a rectangle whose program only samples at coordinates interpolated over
// it is one that the software rasterizer recognises as a copy and runs as
// one, instead of shading every pixel of the window.
bool GLDevice::PresentByDrawing(GLuint source, int width, int height)
{
    if (m_presentFailed) return false;
    if (!m_presentProgram) {
        static const char* const kVertex =
            "#version 330 core\n"
            "out vec2 v_frame;\n"
            "void main()\n"
            "{\n"
            "    const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),\n"
            "                                    vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));\n"
            "    vec2 corner = corners[gl_VertexID];\n"
            "    v_frame = vec2(corner.x, 1.0 - corner.y);\n"
            "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
            "}\n";
        static const char* const kFragment =
            "#version 330 core\n"
            "uniform sampler2D u_frame;\n"
            "in vec2 v_frame;\n"
            "out vec4 o_colour;\n"
            "void main()\n"
            "{\n"
            "    o_colour = texture(u_frame, v_frame);\n"
            "}\n";
        GLuint vs = CompileStage(GL_VERTEX_SHADER, kVertex, "the present's program");
        GLuint fs = CompileStage(GL_FRAGMENT_SHADER, kFragment, "the present's program");
        std::string log;
        bool linked = false;
        GLuint program = LinkStages(vs, fs, log, linked);
        if (!linked) {
            g_DebugConsole->Output("GL: the present's program failed to link, presenting by blits:\n%s\n",
                                   log.c_str());
            glDeleteProgram(program);
            m_presentFailed = true;
            return false;
        }
        m_presentProgram = program;
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "u_frame"), 0);
        glGenVertexArrays(1, &m_presentVao);
        glGenSamplers(1, &m_presentSampler);
        glSamplerParameteri(m_presentSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(m_presentSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    const GLint w = GLint(m_backBuffer->Desc().width), h = GLint(m_backBuffer->Desc().height);
    const GLint filter = (width == w && height == h) ? GL_NEAREST : GL_LINEAR;
    glSamplerParameteri(m_presentSampler, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(m_presentSampler, GL_TEXTURE_MAG_FILTER, filter);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    SetClipOrigin(GL_LOWER_LEFT);
    m_targetsDirty = true;
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glUseProgram(m_presentProgram);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glBindSampler(0, m_presentSampler);
    glBindVertexArray(m_presentVao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    // What the draws of the next frame find changed goes back through their
    // own state: the fixed states, the viewport, unit 0 and the program.
    glBindVertexArray(m_vao);
    glBindSampler(0, m_samplers[0]);
    m_boundProgram = m_presentProgram;
    m_viewportDirty = true;
    m_fixedDirty = true;
    m_texturesDirty |= 1u;
    return true;
}

// ---- system

struct GLProbe {
    GfxAdapterInfo info;
    GfxCaps        caps;
    uint32_t       maxSamples = 0;
};

bool g_sdlVideoReady = false;

bool InitVideo(bool headless)
{
    if (g_sdlVideoReady) return true;
    if (headless) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // No display: draw off-screen through EGL.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            g_DebugConsole->Output("GL: no video driver: %s\n", SDL_GetError());
            return false;
        }
    }
    // The GL library stays loaded for the life of the process: unloading the
    // driver while its threads and caches live is not safe, and devices come
    // and go (resets, tests).
    if (SDL_GL_LoadLibrary(nullptr) != 0) {
        g_DebugConsole->Output("GL: cannot load the OpenGL library: %s\n", SDL_GetError());
        return false;
    }
    g_sdlVideoReady = true;
    return true;
}

bool CreateContext(SDL_Window* given, SDL_Window*& window, SDL_GLContext& ctx)
{
    SetContextAttributes();
    window = given;
    if (!window) window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        g_DebugConsole->Output("GL: cannot create a window: %s\n", SDL_GetError());
        return false;
    }
    ctx = SDL_GL_CreateContext(window);
    StartTrace_Mark("gl: context made");
    if (!ctx) {
        g_DebugConsole->Output("GL: cannot create an OpenGL 3.3 core context: %s\n", SDL_GetError());
        if (!given) SDL_DestroyWindow(window);
        return false;
    }
    t_current = nullptr;
    return true;
}

// The first program a process's driver builds costs far more than any later
// one when the driver compiles programs to machine code (software
// rasterisers): its code generator is set up then. The probe's own context
// does that on a thread of its own while the start-up goes on, with one small
// textured and blended draw into a texture of its own; nothing it draws is
// ever shown.
void WarmUpDriver(SDL_Window* window, SDL_GLContext context)
{
    if (SDL_GL_MakeCurrent(window, context) != 0) return;
    static const char* const kVertex =
        "#version 330 core\n"
        "out vec2 v_uv;\n"
        "void main()\n"
        "{\n"
        "    v_uv = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
        "    gl_Position = vec4(v_uv * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n";
    static const char* const kFragment =
        "#version 330 core\n"
        "uniform sampler2D u_texture;\n"
        "in vec2 v_uv;\n"
        "out vec4 o_colour;\n"
        "void main() { o_colour = texture(u_texture, v_uv) * vec4(0.5); }\n";
    // Nothing of the warm-up is reported: a failure only leaves the first
    // frame's programs to set the generator up.
    std::string quiet;
    bool linked = false;
    GLuint vs = CompileStage(GL_VERTEX_SHADER, kVertex, nullptr, &quiet);
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, kFragment, nullptr, &quiet);
    GLuint program = LinkStages(vs, fs, quiet, linked);
    GLuint texture = 0, target = 0, fbo = 0, vao = 0;
    const uint32_t texels[4] = {0xFFFFFFFFu, 0x80FF0000u, 0x8000FF00u, 0xFF0000FFu};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, 8, 8);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glUseProgram(program);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    SDL_GL_MakeCurrent(window, nullptr);
    StartTrace_Mark("gl: driver warmed up");
}

class GLSystem : public GfxSystem {
public:
    GLSystem(const GLProbe& probe, const GfxGLOptions& options) : m_probe(probe), m_options(options) {}
    // Keeps the probe's window and context, warming the driver up with them
    // on a thread; both go when the system does.
    // An SDL thread: SDL keeps what it stores for a thread that makes a
    // context current until that thread ends, and frees it only for its own.
    GLSystem(const GLProbe& probe, const GfxGLOptions& options, SDL_Window* window, SDL_GLContext context)
        : m_probe(probe), m_options(options), m_window(window), m_context(context)
    {
        m_warmUp = SDL_CreateThread(
            [](void* self) {
                auto* system = static_cast<GLSystem*>(self);
                WarmUpDriver(system->m_window, system->m_context);
                return 0;
            },
            "gl warm-up", this);
    }
    ~GLSystem() override
    {
        if (m_warmUp) SDL_WaitThread(m_warmUp, nullptr);
        if (m_context) SDL_GL_DeleteContext(m_context);
        if (m_window) SDL_DestroyWindow(m_window);
    }

    uint32_t GetAdapterCount() override { return 1; }
    GfxResult GetAdapterInfo(uint32_t adapter, GfxAdapterInfo& out) override
    {
        if (adapter != 0) return GfxResult::InvalidCall;
        out = m_probe.info;
        return GfxResult::Ok;
    }
    GfxResult GetDeviceCaps(uint32_t adapter, GfxCaps& out) override
    {
        if (adapter != 0) return GfxResult::InvalidCall;
        out = m_probe.caps;
        return GfxResult::Ok;
    }
    uint32_t GetModeCount(uint32_t adapter) override
    {
        int n = adapter == 0 ? SDL_GetNumDisplayModes(0) : 0;
        return n > 0 ? uint32_t(n) : 0;
    }
    GfxResult EnumMode(uint32_t adapter, uint32_t index, GfxDisplayMode& out) override
    {
        SDL_DisplayMode m;
        if (adapter != 0 || SDL_GetDisplayMode(0, int(index), &m) != 0) return GfxResult::InvalidCall;
        out = ToMode(m);
        return GfxResult::Ok;
    }
    GfxResult GetCurrentMode(uint32_t adapter, GfxDisplayMode& out) override
    {
        SDL_DisplayMode m;
        if (adapter != 0 || SDL_GetDesktopDisplayMode(0, &m) != 0) return GfxResult::InvalidCall;
        out = ToMode(m);
        return GfxResult::Ok;
    }
    bool CheckMultiSample(uint32_t adapter, GfxFormat format, bool windowed, uint32_t samples) override
    {
        (void)windowed;
        if (adapter != 0 || (format != GfxFormat::A8R8G8B8 && format != GfxFormat::X8R8G8B8)) return false;
        return samples == 0 || ((samples == 2 || samples == 4 || samples == 8 || samples == 16) && samples <= m_probe.maxSamples);
    }
    GfxResult CreateDevice(uint32_t adapter, void* window, uint32_t behaviourFlags, const GfxPresentParams& params,
                           std::unique_ptr<GfxDevice>& out) override
    {
        (void)behaviourFlags;
        out.reset();
        if (adapter != 0) return GfxResult::InvalidCall;
        if (params.multiSampleCount && !CheckMultiSample(0, params.backBufferFormat, true, params.multiSampleCount))
            return GfxResult::NotAvailable;
        SDL_Window* win;
        SDL_GLContext ctx;
        if (!CreateContext(static_cast<SDL_Window*>(window), win, ctx)) return GfxResult::NotAvailable;
        auto dev = std::make_unique<GLDevice>(m_probe.caps, params, win, window == nullptr, ctx, m_options);
        dev->InitGL();
        StartTrace_Mark("gl: device state set");
        GfxResult r = dev->Initialise();
        StartTrace_Mark("gl: device initialised");
        if (r != GfxResult::Ok) return r;
        out = std::move(dev);
        return GfxResult::Ok;
    }

private:
    static GfxDisplayMode ToMode(const SDL_DisplayMode& m)
    {
        return GfxDisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate),
                              SDL_BITSPERPIXEL(m.format) == 16 ? GfxFormat::A4R4G4B4 : GfxFormat::X8R8G8B8};
    }
    GLProbe m_probe;
    GfxGLOptions m_options;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    SDL_Thread* m_warmUp = nullptr;
};

}  // namespace

uint32_t Gfx_GLWindowFlags()
{
    SetContextAttributes();
    return SDL_WINDOW_OPENGL;
}

uint64_t Gfx_GLWindowCopies() { return g_windowCopies; }

std::unique_ptr<GfxSystem> Gfx_CreateGLSystem(const GfxGLOptions& options)
{
    if (!InitVideo(options.headless)) return nullptr;
    SDL_Window* win;
    SDL_GLContext ctx;
    if (!CreateContext(nullptr, win, ctx)) return nullptr;
    SDL_GL_MakeCurrent(win, ctx);
    GLProbe probe;
    auto str = [](GLenum e) {
        const GLubyte* s = glGetString(e);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    probe.info.description = str(GL_RENDERER);
    probe.info.driver = str(GL_VERSION);
    const char* display = SDL_GetDisplayName(0);
    probe.info.deviceName = display ? display : SDL_GetCurrentVideoDriver();
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    probe.caps.maxTextureWidth = probe.caps.maxTextureHeight = uint32_t(std::max(v, 64));
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &v);
    probe.caps.numSimultaneousRTs = uint32_t(std::clamp(v, 1, 4));
    glGetIntegerv(GL_MAX_SAMPLES, &v);
    probe.maxSamples = uint32_t(std::max(v, 0));
    probe.caps.rasterCaps = GfxRasterCaps_FogVertex | GfxRasterCaps_FogTable | GfxRasterCaps_FogRange;
    probe.caps.maxActiveLights = kGfxMaxLights;
    probe.caps.maxSimultaneousTextures = 1;   // stage 0 is emulated
    probe.caps.vertexShaderVersion = 0x300;   // HLSL programs through the translator
    probe.caps.pixelShaderVersion = 0x300;
    probe.caps.maxVertexShaderConst = kGfxVertexShaderFloatRegisters;
    SDL_GL_MakeCurrent(win, nullptr);
    t_current = nullptr;
    StartTrace_Mark("gl: probe done");
    // Once a process: later systems find the driver set up.
    static bool warmed = false;
    if (!warmed) {
        warmed = true;
        return std::make_unique<GLSystem>(probe, options, win, ctx);
    }
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(win);
    return std::make_unique<GLSystem>(probe, options);
}
