/*
 * Turns the device layer's formats, primitive kinds, vertex layouts and state numbers into sizes,
 * counts, names and default values. The functions keep no state, so they can be called in any
 * order. Image sizes are built in steps: the pitch and the row count pick pixel or block units by
 * format, and their product is the size of a level. Values outside the tables raise no error but
 * give 0 or a placeholder name, so a caller that divides by a result or allocates from it has to
 * allow for 0.
 */
#include "platform/gfx/GfxTypes.h"

bool Gfx_IsCompressed(GfxFormat f)
{
    switch (f) {
    case GfxFormat::DXT1: case GfxFormat::DXT2: case GfxFormat::DXT3: case GfxFormat::DXT4:
    case GfxFormat::DXT5:
        return true;
    default:
        return false;
    }
}

bool Gfx_IsDepthFormat(GfxFormat f)
{
    return f == GfxFormat::D16 || f == GfxFormat::D24S8 || f == GfxFormat::D32;
}

uint32_t Gfx_BytesPerPixel(GfxFormat f)
{
    switch (f) {
    // X8R8G8B8 still stores its unused byte and D24S8 packs 8 stencil bits beside 24 of depth, so
    // both fill 32 bits.
    case GfxFormat::A8R8G8B8: case GfxFormat::X8R8G8B8: case GfxFormat::D32: case GfxFormat::D24S8:
    case GfxFormat::R32F:
        return 4;
    case GfxFormat::A4R4G4B4: case GfxFormat::D16: case GfxFormat::R16F:
        return 2;
    default:
        return 0;
    }
}

uint32_t Gfx_BytesPerBlock(GfxFormat f)
{
    // DXT1 packs 4x4 pixels into 8 bytes; the other DXT formats put 8 bytes of alpha beside the
    // same amount of colour.
    if (f == GfxFormat::DXT1) return 8;
    return Gfx_IsCompressed(f) ? 16 : 0;
}

uint32_t Gfx_RowPitch(GfxFormat f, uint32_t width)
{
    // A partly covered block is stored whole, so the width rounds up: 5 pixels of DXT5 take 2
    // blocks, 32 bytes, and a 1-pixel level still takes one. Rows are packed with no padding,
    // which the GL backend matches with an alignment of 1.
    if (Gfx_IsCompressed(f)) return ((width + 3) / 4) * Gfx_BytesPerBlock(f);
    return width * Gfx_BytesPerPixel(f);
}

uint32_t Gfx_RowCount(GfxFormat f, uint32_t height)
{
    // Rounded up like the width: a DXT level 2 pixels high has one row of blocks.
    return Gfx_IsCompressed(f) ? (height + 3) / 4 : height;
}

const char* Gfx_FormatName(GfxFormat f)
{
    switch (f) {
    case GfxFormat::A8R8G8B8: return "A8R8G8B8";
    case GfxFormat::X8R8G8B8: return "X8R8G8B8";
    case GfxFormat::A4R4G4B4: return "A4R4G4B4";
    case GfxFormat::D32: return "D32";
    case GfxFormat::D24S8: return "D24S8";
    case GfxFormat::D16: return "D16";
    case GfxFormat::R16F: return "R16F";
    case GfxFormat::R32F: return "R32F";
    case GfxFormat::DXT1: return "DXT1";
    case GfxFormat::DXT2: return "DXT2";
    case GfxFormat::DXT3: return "DXT3";
    case GfxFormat::DXT4: return "DXT4";
    case GfxFormat::DXT5: return "DXT5";
    default: return "Unknown";
    }
}

// Lists spend separate vertices on each primitive, while strips and fans share them after the
// first: 10 triangles take 30 vertices as a list and 12 as a strip. For strips and fans a count of
// 0 still gives 1 or 2, so empty draws have to be caught before this.
uint32_t Gfx_VertexCount(GfxPrimitive kind, uint32_t n)
{
    switch (kind) {
    case GfxPrimitive::PointList: return n;
    case GfxPrimitive::LineList: return n * 2;
    case GfxPrimitive::LineStrip: return n + 1;
    case GfxPrimitive::TriangleList: return n * 3;
    case GfxPrimitive::TriangleStrip: case GfxPrimitive::TriangleFan: return n + 2;
    }
    // Reached only by numbers cast to the enumeration that name none of its kinds.
    return 0;
}

const char* Gfx_PrimitiveName(GfxPrimitive kind)
{
    switch (kind) {
    case GfxPrimitive::PointList: return "PointList";
    case GfxPrimitive::LineList: return "LineList";
    case GfxPrimitive::LineStrip: return "LineStrip";
    case GfxPrimitive::TriangleList: return "TriangleList";
    case GfxPrimitive::TriangleStrip: return "TriangleStrip";
    case GfxPrimitive::TriangleFan: return "TriangleFan";
    }
    return "?";
}

// Adds up the parts that the format bits name. XYZ, diffuse and one texture coordinate set (0x142)
// give 12 + 4 + 8 = 24 bytes.
uint32_t Gfx_FVFStride(uint32_t fvf)
{
    uint32_t size = 0;
    // The position is a code within the masked bits, so it is compared as a whole instead of bit
    // by bit.
    switch (fvf & GfxFVF_PositionMask) {
    case GfxFVF_XYZ: size += 12; break;
    case GfxFVF_XYZRHW: size += 16; break;
    default: break;
    }
    if (fvf & GfxFVF_Normal) size += 12;
    if (fvf & GfxFVF_PSize) size += 4;
    if (fvf & GfxFVF_Diffuse) size += 4;
    if (fvf & GfxFVF_Specular) size += 4;
    // The number of sets is a field, not a flag: 0x200 shifted down by 8 is 2 sets, 16 bytes.
    size += ((fvf & GfxFVF_TexCountMask) >> GfxFVF_TexCountShift) * 8;
    return size;
}

uint32_t Gfx_DeclTypeSize(GfxDeclType t)
{
    switch (t) {
    case GfxDeclType::Float1: return 4;
    case GfxDeclType::Float2: return 8;
    case GfxDeclType::Float3: return 12;
    case GfxDeclType::Float4: return 16;
    case GfxDeclType::Color: case GfxDeclType::UByte4: case GfxDeclType::Short2:
    case GfxDeclType::UByte4N:
        return 4;
    case GfxDeclType::Short4: return 8;
    default: return 0;
    }
}

// With row vectors, v * (a * b) applies a first, so the order matters: scaling by 2 and then
// moving by 5 takes x = 1 to 7, the other way round to 12. The result is built apart from the
// inputs, so it may be assigned to either of them.
GfxMatrix Gfx_Multiply(const GfxMatrix& a, const GfxMatrix& b)
{
    GfxMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// States are plain 32-bit words, so the ones holding a float carry its bit pattern: 1.0f is
// 0x3F800000, which the backend turns back with Gfx_BitsFloat. Depth testing starts on only when
// the device makes its own depth buffer.
uint32_t Gfx_DefaultRenderState(uint32_t state, bool autoDepthStencil)
{
    switch (GfxRS(state)) {
    case GfxRS::ZEnable: return autoDepthStencil ? 1 : 0;
    case GfxRS::FillMode: return GfxFill_Solid;
    case GfxRS::ShadeMode: return GfxShade_Gouraud;
    case GfxRS::ZWriteEnable: return 1;
    case GfxRS::LastPixel: return 1;
    // One and zero make the source replace the target, so turning blending on without setting
    // factors changes nothing.
    case GfxRS::SrcBlend: return GfxBlend_One;
    case GfxRS::DestBlend: return GfxBlend_Zero;
    case GfxRS::CullMode: return GfxCull_CCW;
    case GfxRS::ZFunc: return GfxCmp_LessEqual;
    case GfxRS::AlphaFunc: return GfxCmp_Always;
    case GfxRS::FogEnd: return Gfx_FloatBits(1.0f);
    case GfxRS::FogDensity: return Gfx_FloatBits(1.0f);
    case GfxRS::StencilFail: case GfxRS::StencilZFail: case GfxRS::StencilPass: return GfxStencilOp_Keep;
    case GfxRS::StencilFunc: return GfxCmp_Always;
    case GfxRS::StencilMask: case GfxRS::StencilWriteMask: return 0xFFFFFFFFu;
    case GfxRS::TextureFactor: return 0xFFFFFFFFu;
    case GfxRS::Lighting: return 1;
    case GfxRS::ColorVertex: return 1;
    case GfxRS::LocalViewer: return 1;
    case GfxRS::DiffuseMaterialSource: return GfxMCS_Color1;
    case GfxRS::SpecularMaterialSource: return GfxMCS_Color2;
    case GfxRS::PointSize: return Gfx_FloatBits(1.0f);
    // One bit a channel, red lowest and alpha highest: all four are written.
    case GfxRS::ColorWriteEnable: return 0xF;
    case GfxRS::BlendOp: case GfxRS::BlendOpAlpha: return GfxBlendOp_Add;
    case GfxRS::BlendFactor: return 0xFFFFFFFFu;
    case GfxRS::SrcBlendAlpha: return GfxBlend_One;
    case GfxRS::DestBlendAlpha: return GfxBlend_Zero;
    // For the switches not listed 0 means off, for the fog modes none, and for the colours
    // transparent black.
    default: return 0;
    }
}

uint32_t Gfx_DefaultSamplerState(uint32_t state)
{
    switch (GfxSamp(state)) {
    case GfxSamp::AddressU: case GfxSamp::AddressV: case GfxSamp::AddressW: return GfxAddress_Wrap;
    case GfxSamp::MagFilter: case GfxSamp::MinFilter: return GfxFilter_Point;
    case GfxSamp::MaxAnisotropy: return 1;
    // This covers the mip filter, where 0 is GfxFilter_None: until it is set, only the largest
    // level is sampled.
    default: return 0;
    }
}

uint32_t Gfx_DefaultTextureStageState(uint32_t stage, uint32_t state)
{
    switch (GfxTSS(state)) {
    // Only stage 0 starts active, multiplying the texture by the current colour while its alpha
    // comes from the texture alone. The later stages start disabled.
    case GfxTSS::ColorOp: return stage == 0 ? GfxTOP_Modulate : GfxTOP_Disable;
    case GfxTSS::AlphaOp: return stage == 0 ? GfxTOP_SelectArg1 : GfxTOP_Disable;
    case GfxTSS::ColorArg1: case GfxTSS::AlphaArg1: return GfxTA_Texture;
    case GfxTSS::ColorArg2: case GfxTSS::AlphaArg2: return GfxTA_Current;
    // Each stage starts out reading the coordinate set of its own number.
    case GfxTSS::TexCoordIndex: return stage;
    case GfxTSS::ColorArg0: case GfxTSS::AlphaArg0: case GfxTSS::ResultArg: return GfxTA_Current;
    default: return 0;
    }
}
