/*
 * Builds vertex layouts element by element, turns them into device declarations on first use and
 * keeps them in a table that maps ids to formats. AddElement lays out the vertex, Register gives
 * the format its id, and the batch-side lookups find stride and declaration through that id.
 * Lifetime is counted by hand: the table takes over the creator's reference, and the format is
 * deleted when the last holder releases it. Freeing flushes the batch first.
 */
#include "graphics/GR_VertexFormat.h"

#include <algorithm>
#include <utility>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "platform/gfx/GfxDevice.h"

CVertexFormat** g_VertexFormats = nullptr;
int             g_VertexFormatCount = 0;
CVertexFormat*  g_VertexFormatBuilding = nullptr;
uint32_t        g_VertexFormatNextBit = 1;

namespace {

// Per script element type: the device type and the bytes of one swapped component.
struct TypeInfo {
    GfxDeclType decl;
    uint32_t    bytes;
    uint32_t    components;
};
// Indexed by type number, with row 0 as a filler. Bytes are those of the whole element, so one
// component has bytes / components: 12 / 3 = 4 for Float3.
constexpr TypeInfo kTypes[7] = {
    {GfxDeclType::Unused, 0, 0},  {GfxDeclType::Float1, 4, 1}, {GfxDeclType::Float2, 8, 2},
    {GfxDeclType::Float3, 12, 3}, {GfxDeclType::Float4, 16, 4}, {GfxDeclType::Color, 4, 1},
    {GfxDeclType::UByte4, 4, 1},
};

// Script usages 1..14 as device usages (5 and 6 both blend weights, 7 and 8 both tangents).
constexpr GfxDeclUsage kUsages[15] = {
    GfxDeclUsage::Position,   GfxDeclUsage::Position,    GfxDeclUsage::Color,     GfxDeclUsage::Normal,
    GfxDeclUsage::TexCoord,   GfxDeclUsage::BlendWeight, GfxDeclUsage::BlendWeight, GfxDeclUsage::Tangent,
    GfxDeclUsage::Tangent,    GfxDeclUsage::Binormal,    GfxDeclUsage::TessFactor, GfxDeclUsage::PositionT,
    GfxDeclUsage::Fog,        GfxDeclUsage::Depth,       GfxDeclUsage::Sample,
};

bool ValidType(int type) { return type >= kVFTypeFloat1 && type <= kVFTypeUByte4; }

void Destroy(CVertexFormat* format) { delete format; }

}  // namespace

uint32_t VertexFormat_TypeSize(int type) { return ValidType(type) ? kTypes[type].bytes : 0; }

CVertexFormat::~CVertexFormat() { ReleaseDeclaration(); }

uint32_t CVertexFormat::AddElement(int type, int usage, uint32_t bit)
{
    // A full format ignores the element, and the unchanged stride is the only sign of it.
    if (elementCount >= kVertexFormatMaxElements) return stride;
    VertexElement& e = elements[elementCount++];
    // The stride so far is the new element's offset: Float3, Colour and Float2 land at 0, 12 and
    // 16, and the stride ends at 24.
    e.offset = stride;
    e.type = type;
    e.usage = usage;
    e.bit = bit;
    usageMask |= bit;
    stride += VertexFormat_TypeSize(type);
    return stride;
}

bool CVertexFormat::CreateDeclaration()
{
    ReleaseDeclaration();
    GfxDevice* dev = g_pD3DDevice;
    // A missing device is not recorded as a refusal, so Declaration tries again on a later call.
    if (!dev) return false;
    GfxVertexElement list[kVertexFormatMaxElements + 1];
    for (int i = 0; i < elementCount; ++i) {
        const VertexElement& e = elements[i];
        int index = 0;
        // Counts the earlier elements of the same script usage: in position, texcoord, colour,
        // texcoord the second texcoord gets index 1.
        for (int j = 0; j < i; ++j) index += elements[j].usage == e.usage;
        GfxVertexElement& d = list[i];
        d.stream = 0;
        d.offset = uint16_t(e.offset);
        d.type = ValidType(e.type) ? kTypes[e.type].decl : GfxDeclType::Unused;
        d.method = 0;
        d.usage = e.usage >= 1 && e.usage <= 14 ? kUsages[e.usage] : GfxDeclUsage::Position;
        d.usageIndex = uint8_t(index);
    }
    // The end marker, as a device of this kind expects it after the elements.
    GfxVertexElement& end = list[elementCount];
    end.stream = 0xFF;
    end.offset = 0;
    end.type = GfxDeclType::Unused;
    end.method = 0;
    end.usage = GfxDeclUsage::Position;
    end.usageIndex = 0;
    // The device layer takes the elements without the marker.
    if (dev->CreateVertexDeclaration(list, uint32_t(elementCount), &declaration) != GfxResult::Ok) {
        declaration = nullptr;
        // Reported once per format; after that Declaration returns null without asking the device
        // again.
        if (!declarationRefused)
            g_DebugConsole->Output("Vertex format %d: the device refused its declaration; nothing of it is drawn\n",
                                   id);
        declarationRefused = true;
        return false;
    }
    return true;
}

void CVertexFormat::ReleaseDeclaration()
{
    if (declaration) declaration->Release();
    declaration = nullptr;
}

GfxVertexDeclaration* CVertexFormat::Declaration()
{
    if (!declaration && !declarationRefused) CreateDeclaration();
    return declaration;
}

void CVertexFormat::ByteSwapVertices(uint8_t* data, int count, int64_t start, int64_t size, bool wrap) const
{
    if (!data || count <= 0 || stride == 0) return;
    if (size == 0) return;
    if (size > 0 && !wrap) {
        // Whole vertices that fit: size 100, start 10 and stride 24 leave 90 / 24 = 3. A start
        // outside the buffer leaves none.
        const int64_t room = start >= size || start < 0 ? 0 : (size - start) / int64_t(stride);
        if (room < count) count = int(room);
    }
    auto at = [&](int64_t pos) -> uint8_t& {
        if (size > 0 && wrap) {
            pos %= size;
            // The remainder keeps the sign of pos in C++, so -3 in a buffer of 100 becomes 97 only
            // after this addition.
            if (pos < 0) pos += size;
        }
        return data[pos];
    };
    for (int v = 0; v < count; ++v) {
        const int64_t base = start + int64_t(v) * int64_t(stride);
        for (int i = 0; i < elementCount; ++i) {
            const VertexElement& e = elements[i];
            // Also keeps the filler row, which has no components, out of the division below.
            if (!ValidType(e.type)) continue;
            const uint32_t part = kTypes[e.type].bytes / kTypes[e.type].components;
            for (uint32_t c = 0; c < kTypes[e.type].components; ++c) {
                const int64_t p = base + e.offset + int64_t(c) * part;
                // Swaps from the outside in, bytes 0 and 3, then 1 and 2. Each byte is located by
                // itself because a component may straddle the end of a wrapping buffer.
                for (uint32_t lo = 0, hi = part - 1; lo < hi; ++lo, --hi) std::swap(at(p + lo), at(p + hi));
            }
        }
    }
}

CVertexFormat* VertexFormat_Get(int id)
{
    if (id < int(kVertexFormatIdBit)) return nullptr;
    // Id 0x1000002 names slot 2. Any higher bits stay in the slot number and fail the bounds test.
    const int slot = id & ~int(kVertexFormatIdBit);
    if (slot >= g_VertexFormatCount) return nullptr;
    return g_VertexFormats[slot];
}

void VertexFormat_Register(CVertexFormat* format)
{
    if (!format) return;
    int slot = 0;
    while (slot < g_VertexFormatCount && g_VertexFormats[slot]) ++slot;
    if (slot == g_VertexFormatCount) {
        MemoryManager_SetLengthT(g_VertexFormats, size_t(g_VertexFormatCount) + 1, __FILE__, __LINE__);
        ++g_VertexFormatCount;
    }
    // The reference count is not raised: the creator's reference passes to the table.
    g_VertexFormats[slot] = format;
    format->id = slot | int(kVertexFormatIdBit);
}

void VertexFormat_AddRef(CVertexFormat* format)
{
    if (format) ++format->refs;
}

void VertexFormat_Release(CVertexFormat* format)
{
    // The format may be gone after this call, so the caller must not use its pointer again.
    if (format && --format->refs == 0) Destroy(format);
}

void VertexFormat_Free(CVertexFormat* format)
{
    if (!format) return;
    // An open batch of this id is drawn while the id still names this layout.
    GraphicsFlush();
    bool held = false;
    for (int i = 0; i < g_VertexFormatCount; ++i)
        if (g_VertexFormats[i] == format) {
            g_VertexFormats[i] = nullptr;
            held = true;
        }
    // One reference is dropped however many slots held the format, and none when it was not in the
    // table.
    if (held) VertexFormat_Release(format);
}

void VertexFormat_FreeAll()
{
    GraphicsFlush();
    for (int i = 0; i < g_VertexFormatCount; ++i) {
        CVertexFormat* f = g_VertexFormats[i];
        if (!f) continue;
        // Clears later slots with the same format before the release, so that it is released once
        // and not reached again after deletion.
        for (int j = i; j < g_VertexFormatCount; ++j)
            if (g_VertexFormats[j] == f) g_VertexFormats[j] = nullptr;
        VertexFormat_Release(f);
    }
    if (g_VertexFormats) MEM_FREE(g_VertexFormats);
    g_VertexFormats = nullptr;
    g_VertexFormatCount = 0;
}

void VertexFormat_Reset()
{
    VertexFormat_FreeAll();
    // The builder is kept outside the table, so FreeAll does not clear it. Null is accepted when
    // nothing is being built.
    VertexFormat_Release(g_VertexFormatBuilding);
    g_VertexFormatBuilding = nullptr;
    g_VertexFormatNextBit = 1;
}

uint32_t VertexFormat_Stride(uint32_t id)
{
    // Bit 31 is ignored and the value stays non-negative as an int: 0x81000002 finds slot 2.
    const CVertexFormat* f = VertexFormat_Get(int(id & 0x7FFFFFFF));
    return f ? f->stride : 0;
}

GfxVertexDeclaration* VertexFormat_DeclarationOf(uint32_t id)
{
    CVertexFormat* f = VertexFormat_Get(int(id & 0x7FFFFFFF));
    // The first request may create the declaration; null means an unknown id, no device or a
    // refusal.
    return f ? f->Declaration() : nullptr;
}
