// Values, records and enumerations of the graphics device layer.
//
// The renderer was designed around a Direct3D-9-style device, so the numbers
// here are the ones that kind of device uses (render-state indices, blend
// factors, formats, vertex format bits): the engine's state cache translates its
// own numbering into these, and every backend of the layer understands them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Results of device calls.
enum class GfxResult : int32_t {
    Ok = 0,
    InvalidCall,       // bad arguments or a call the device's rules forbid
    DeviceLost,        // the device is lost and cannot be reset yet
    DeviceNotReset,    // the device is lost and must be reset
    OutOfMemory,
    NotAvailable,      // the format or feature is not supported
};

constexpr uint32_t GfxFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Pixel formats. 32-bit colour words are 0xAARRGGBB, stored in memory as the
// bytes blue, green, red, alpha. Rows are stored top row first.
enum class GfxFormat : uint32_t {
    Unknown  = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    A4R4G4B4 = 26,
    D32      = 71,
    D24S8    = 75,
    D16      = 80,
    R16F     = 111,
    R32F     = 114,
    DXT1     = GfxFourCC('D', 'X', 'T', '1'),
    DXT2     = GfxFourCC('D', 'X', 'T', '2'),
    DXT3     = GfxFourCC('D', 'X', 'T', '3'),
    DXT4     = GfxFourCC('D', 'X', 'T', '4'),
    DXT5     = GfxFourCC('D', 'X', 'T', '5'),
};

bool        Gfx_IsCompressed(GfxFormat f);
bool        Gfx_IsDepthFormat(GfxFormat f);
uint32_t    Gfx_BytesPerPixel(GfxFormat f);          // 0 for compressed and unknown formats
uint32_t    Gfx_BytesPerBlock(GfxFormat f);          // 8 or 16 for DXT formats, else 0
// Bytes of one row of pixels (one row of 4x4 blocks for DXT formats) and the
// number of such rows in an image of that size.
uint32_t    Gfx_RowPitch(GfxFormat f, uint32_t width);
uint32_t    Gfx_RowCount(GfxFormat f, uint32_t height);
const char* Gfx_FormatName(GfxFormat f);

enum class GfxPool : uint32_t { Default = 0, Managed = 1, SystemMem = 2, Scratch = 3 };

// Resource usage bits.
enum : uint32_t {
    GfxUsage_RenderTarget = 0x1,
    GfxUsage_DepthStencil = 0x2,
    GfxUsage_WriteOnly    = 0x8,
    GfxUsage_Dynamic      = 0x200,
};

// Lock flags of textures, surfaces and vertex buffers.
enum : uint32_t {
    GfxLock_ReadOnly    = 0x10,
    GfxLock_NoSysLock   = 0x800,
    GfxLock_NoOverwrite = 0x1000,
    GfxLock_Discard     = 0x2000,
};

enum class GfxPrimitive : uint32_t {
    PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5, TriangleFan = 6,
};
// Vertices used by count primitives of a kind; 0 for an unknown kind.
uint32_t Gfx_VertexCount(GfxPrimitive kind, uint32_t primitiveCount);
const char* Gfx_PrimitiveName(GfxPrimitive kind);

// Clear flags.
enum : uint32_t { GfxClear_Target = 0x1, GfxClear_ZBuffer = 0x2, GfxClear_Stencil = 0x4 };

enum class GfxTransform : uint32_t { View = 2, Projection = 3, Texture0 = 16, World = 256 };

// Render states (the device's numbering).
enum class GfxRS : uint32_t {
    ZEnable = 7, FillMode = 8, ShadeMode = 9, ZWriteEnable = 14, AlphaTestEnable = 15,
    LastPixel = 16, SrcBlend = 19, DestBlend = 20, CullMode = 22, ZFunc = 23, AlphaRef = 24,
    AlphaFunc = 25, DitherEnable = 26, AlphaBlendEnable = 27, FogEnable = 28, SpecularEnable = 29,
    FogColor = 34, FogTableMode = 35, FogStart = 36, FogEnd = 37, FogDensity = 38,
    RangeFogEnable = 48, StencilEnable = 52, StencilFail = 53, StencilZFail = 54, StencilPass = 55,
    StencilFunc = 56, StencilRef = 57, StencilMask = 58, StencilWriteMask = 59, TextureFactor = 60,
    Lighting = 137, Ambient = 139, FogVertexMode = 140, ColorVertex = 141, LocalViewer = 142,
    NormalizeNormals = 143, DiffuseMaterialSource = 145, SpecularMaterialSource = 146,
    AmbientMaterialSource = 147, EmissiveMaterialSource = 148, PointSize = 154,
    ColorWriteEnable = 168, BlendOp = 171, ScissorTestEnable = 174, BlendFactor = 193,
    SeparateAlphaBlendEnable = 206, SrcBlendAlpha = 207, DestBlendAlpha = 208, BlendOpAlpha = 209,
};
constexpr uint32_t kGfxRenderStateCount = 210;   // highest index + 1

enum : uint32_t {  // blend factors
    GfxBlend_Zero = 1, GfxBlend_One = 2, GfxBlend_SrcColor = 3, GfxBlend_InvSrcColor = 4,
    GfxBlend_SrcAlpha = 5, GfxBlend_InvSrcAlpha = 6, GfxBlend_DestAlpha = 7, GfxBlend_InvDestAlpha = 8,
    GfxBlend_DestColor = 9, GfxBlend_InvDestColor = 10, GfxBlend_SrcAlphaSat = 11,
    GfxBlend_BothSrcAlpha = 12, GfxBlend_BothInvSrcAlpha = 13, GfxBlend_BlendFactor = 14,
    GfxBlend_InvBlendFactor = 15,
};
enum : uint32_t { GfxBlendOp_Add = 1, GfxBlendOp_Subtract = 2, GfxBlendOp_RevSubtract = 3,
                  GfxBlendOp_Min = 4, GfxBlendOp_Max = 5 };
enum : uint32_t {  // comparison functions
    GfxCmp_Never = 1, GfxCmp_Less = 2, GfxCmp_Equal = 3, GfxCmp_LessEqual = 4, GfxCmp_Greater = 5,
    GfxCmp_NotEqual = 6, GfxCmp_GreaterEqual = 7, GfxCmp_Always = 8,
};
// Culling names the winding, as seen on the target with y downwards, that is dropped.
enum : uint32_t { GfxCull_None = 1, GfxCull_CW = 2, GfxCull_CCW = 3 };
enum : uint32_t { GfxFill_Point = 1, GfxFill_Wireframe = 2, GfxFill_Solid = 3 };
enum : uint32_t { GfxShade_Flat = 1, GfxShade_Gouraud = 2 };
enum : uint32_t { GfxFog_None = 0, GfxFog_Exp = 1, GfxFog_Exp2 = 2, GfxFog_Linear = 3 };
enum : uint32_t {
    GfxStencilOp_Keep = 1, GfxStencilOp_Zero = 2, GfxStencilOp_Replace = 3, GfxStencilOp_IncrSat = 4,
    GfxStencilOp_DecrSat = 5, GfxStencilOp_Invert = 6, GfxStencilOp_Incr = 7, GfxStencilOp_Decr = 8,
};
enum : uint32_t { GfxMCS_Material = 0, GfxMCS_Color1 = 1, GfxMCS_Color2 = 2 };

// Sampler states and their values.
enum class GfxSamp : uint32_t {
    AddressU = 1, AddressV = 2, AddressW = 3, BorderColor = 4, MagFilter = 5, MinFilter = 6,
    MipFilter = 7, MipMapLodBias = 8, MaxMipLevel = 9, MaxAnisotropy = 10,
};
constexpr uint32_t kGfxSamplerStateCount = 11;
constexpr uint32_t kGfxMaxSamplers = 16;
enum : uint32_t { GfxAddress_Wrap = 1, GfxAddress_Mirror = 2, GfxAddress_Clamp = 3,
                  GfxAddress_Border = 4, GfxAddress_MirrorOnce = 5 };
enum : uint32_t { GfxFilter_None = 0, GfxFilter_Point = 1, GfxFilter_Linear = 2,
                  GfxFilter_Anisotropic = 3 };

// Texture-stage states of the fixed-function pipeline and their values.
enum class GfxTSS : uint32_t {
    ColorOp = 1, ColorArg1 = 2, ColorArg2 = 3, AlphaOp = 4, AlphaArg1 = 5, AlphaArg2 = 6,
    TexCoordIndex = 11, TextureTransformFlags = 24, ColorArg0 = 26, AlphaArg0 = 27,
    ResultArg = 28, Constant = 32,
};
constexpr uint32_t kGfxTextureStageStateCount = 33;
constexpr uint32_t kGfxMaxTextureStages = 8;
enum : uint32_t {
    GfxTOP_Disable = 1, GfxTOP_SelectArg1 = 2, GfxTOP_SelectArg2 = 3, GfxTOP_Modulate = 4,
    GfxTOP_Modulate2x = 5, GfxTOP_Modulate4x = 6, GfxTOP_Add = 7, GfxTOP_AddSigned = 8,
    GfxTOP_AddSigned2x = 9, GfxTOP_Subtract = 10, GfxTOP_AddSmooth = 11,
    GfxTOP_BlendDiffuseAlpha = 12, GfxTOP_BlendTextureAlpha = 13, GfxTOP_BlendFactorAlpha = 14,
    GfxTOP_BlendCurrentAlpha = 16,
};
enum : uint32_t {
    GfxTA_Diffuse = 0, GfxTA_Current = 1, GfxTA_Texture = 2, GfxTA_TFactor = 3, GfxTA_Specular = 4,
    GfxTA_Temp = 5, GfxTA_Constant = 6, GfxTA_SelectMask = 0xF, GfxTA_Complement = 0x10,
    GfxTA_AlphaReplicate = 0x20,
};

// Fixed vertex format bits.
enum : uint32_t {
    GfxFVF_XYZ = 0x2, GfxFVF_XYZRHW = 0x4, GfxFVF_PositionMask = 0x400E, GfxFVF_Normal = 0x10,
    GfxFVF_PSize = 0x20, GfxFVF_Diffuse = 0x40, GfxFVF_Specular = 0x80, GfxFVF_TexCountMask = 0xF00,
    GfxFVF_TexCountShift = 8, GfxFVF_Tex1 = 0x100,
};
// Stride in bytes of a vertex of that format (texture coordinates as float pairs).
uint32_t Gfx_FVFStride(uint32_t fvf);

// User vertex declarations.
enum class GfxDeclType : uint8_t {
    Float1 = 0, Float2 = 1, Float3 = 2, Float4 = 3, Color = 4, UByte4 = 5, Short2 = 6, Short4 = 7,
    UByte4N = 8, Unused = 17,
};
enum class GfxDeclUsage : uint8_t {
    Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PSize = 4, TexCoord = 5,
    Tangent = 6, Binormal = 7, TessFactor = 8, PositionT = 9, Color = 10, Fog = 11, Depth = 12,
    Sample = 13,
};
struct GfxVertexElement {
    uint16_t     stream = 0;
    uint16_t     offset = 0;
    GfxDeclType  type = GfxDeclType::Float3;
    uint8_t      method = 0;
    GfxDeclUsage usage = GfxDeclUsage::Position;
    uint8_t      usageIndex = 0;
};
uint32_t Gfx_DeclTypeSize(GfxDeclType t);   // 0 for Unused and unknown types

struct GfxRect { int32_t left = 0, top = 0, right = 0, bottom = 0; };

struct GfxViewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float    minZ = 0.0f, maxZ = 1.0f;
    bool operator==(const GfxViewport&) const = default;
};

// 4 x 4 matrix, row-major, used with row vectors (translation in m[3][0..2]).
struct GfxMatrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    bool operator==(const GfxMatrix&) const = default;
    static GfxMatrix Identity() { return GfxMatrix{}; }
};
GfxMatrix Gfx_Multiply(const GfxMatrix& a, const GfxMatrix& b);   // a then b

struct GfxColorF {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const GfxColorF&) const = default;
};
struct GfxVector3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const GfxVector3&) const = default;
};

enum class GfxLightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };
struct GfxLight {
    GfxLightType type = GfxLightType::Directional;
    GfxColorF    diffuse{1, 1, 1, 0}, specular{}, ambient{};
    GfxVector3   position{}, direction{0, 0, 1};
    float        range = 0, falloff = 0, attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float        theta = 0, phi = 0;
    bool operator==(const GfxLight&) const = default;
};
constexpr uint32_t kGfxMaxLights = 8;

struct GfxMaterial {
    GfxColorF diffuse{}, ambient{}, specular{}, emissive{};
    float     power = 0;
    bool operator==(const GfxMaterial&) const = default;
};

struct GfxLockedRect {
    int32_t pitch = 0;        // bytes from one row (of blocks, for DXT) to the next
    void*   bits = nullptr;
};

enum class GfxTextureFilter : uint32_t { None = 0, Point = 1, Linear = 2 };

// Presentation settings of a device, kept for resets.
struct GfxPresentParams {
    uint32_t  backBufferWidth = 0, backBufferHeight = 0;
    GfxFormat backBufferFormat = GfxFormat::A8R8G8B8;
    uint32_t  backBufferCount = 1;
    uint32_t  multiSampleCount = 0;        // 0 none, else 2, 4, 8 or 16 samples
    uint32_t  swapEffect = 3;              // 1 discard, 3 copy, 5 flip-ex (recorded, not acted on)
    bool      windowed = true;
    bool      enableAutoDepthStencil = true;
    GfxFormat autoDepthStencilFormat = GfxFormat::D24S8;
    uint32_t  presentationInterval = 0;    // 0 default (vsync), 1 one, 0x80000000 immediate
};
constexpr uint32_t kGfxPresentIntervalImmediate = 0x80000000u;

struct GfxDisplayMode {
    uint32_t  width = 0, height = 0, refreshRate = 0;
    GfxFormat format = GfxFormat::X8R8G8B8;
    bool operator==(const GfxDisplayMode&) const = default;
};

// Raster capability bits.
enum : uint32_t { GfxRasterCaps_FogVertex = 0x80, GfxRasterCaps_FogTable = 0x100,
                  GfxRasterCaps_FogRange = 0x10000 };

struct GfxCaps {
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    uint32_t rasterCaps = 0;
    uint32_t maxActiveLights = 0;
    uint32_t maxSimultaneousTextures = 0;
    uint32_t numSimultaneousRTs = 1;
    uint32_t vertexShaderVersion = 0;     // (major << 8) | minor
    uint32_t pixelShaderVersion = 0;
    uint32_t maxVertexShaderConst = 0;
    uint32_t numberOfAdaptersInGroup = 1;
    bool     hardwareDevice = true;
};

struct GfxAdapterInfo {
    std::string description;     // the renderer's name
    std::string deviceName;      // the display's name
    std::string driver;          // driver and version text
};

// Vertex and pixel shader constant register files.
constexpr uint32_t kGfxVertexShaderFloatRegisters = 256;
constexpr uint32_t kGfxPixelShaderFloatRegisters = 224;
constexpr uint32_t kGfxShaderIntRegisters = 16;
constexpr uint32_t kGfxShaderBoolRegisters = 16;

// Default value of each render state on a fresh or reset device (0 for indices
// the device does not know).
uint32_t Gfx_DefaultRenderState(uint32_t state, bool autoDepthStencil);
uint32_t Gfx_DefaultSamplerState(uint32_t state);
uint32_t Gfx_DefaultTextureStageState(uint32_t stage, uint32_t state);

inline uint32_t Gfx_FloatBits(float f)
{
    uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    return u;
}
inline float Gfx_BitsFloat(uint32_t u)
{
    float f;
    __builtin_memcpy(&f, &u, 4);
    return f;
}
