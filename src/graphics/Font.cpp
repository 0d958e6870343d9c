#include "graphics/Font.h"

#include "core/ByteReader.h"
#include "core/MemoryManager.h"
#include "core/Package.h"
#include "graphics/GR_Texture.h"

#include <cstring>

namespace {

// Offsets inside a FONT record.
constexpr uint32_t kRecordHeader = 44;        // up to and with the glyph count

char* CopyText(const char* text)
{
    size_t n = std::strlen(text);
    auto* block = static_cast<char*>(MEM_ALLOC(n + 1));
    std::memcpy(block, text, n + 1);
    return block;
}

} // namespace

CFontTQ::~CFontTQ()
{
    Clear();
}

void CFontTQ::Clear()
{
    if (m_faceName) MEM_FREE(m_faceName);
    m_faceName = nullptr;
    if (m_glyphs) MEM_FREE(m_glyphs);
    m_glyphs = nullptr;
    m_glyphCount = 0;
    ReleaseTexture();
    m_entry = nullptr;
    m_xscale = m_yscale = 1.0f;
    m_size = 12;
    m_bold = m_italic = false;
    m_charSet = 0;
    m_antialias = 3;
    m_first = 32;
    m_last = 128;
    m_margin = 0.0f;
    m_sprite = -1;
    m_lineHeight = 0;
    m_pageWidth = m_pageHeight = 0;
}

bool CFontTQ::LoadFromChunk(uint8_t* package, uint32_t size, uint32_t offset)
{
    Clear();
    ByteReader pkg(package, size);
    ByteReader r = pkg.at(offset, kRecordHeader);
    const uint32_t nameRef = r.u32();
    const uint32_t faceRef = r.u32();
    const int32_t points = r.i32();
    const uint32_t bold = r.u32();
    const uint32_t italic = r.u32();
    const uint32_t firstWord = r.u32();
    const int32_t last = r.i32();
    const uint32_t entryAt = r.u32();
    const float xscale = r.f32();
    const float yscale = r.f32();
    const uint32_t count = r.u32();
    if (!r.ok()) return Package_Fail("FONT: record at %u lies outside the package", offset);
    (void)nameRef;

    const char* face = nullptr;
    if (!Package_ReadString(package, size, faceRef, face))
        return Package_Fail("FONT: record at %u: face name lies outside the package", offset);

    TPageEntry* entry = nullptr;
    if (entryAt != 0) {
        entry = (entryAt < size && size - entryAt >= sizeof(TPageEntry))
                    ? reinterpret_cast<TPageEntry*>(package + entryAt)
                    : nullptr;
        if (!entry || GR_TPE_FromValue(GR_TPE_ToValue(entry)) != entry)
            return Package_Fail("FONT: record at %u: entry offset %u is not a TPAG record", offset, entryAt);
    }

    ByteReader list = pkg.from(offset + kRecordHeader);
    if (!list.fits(count, 4))
        return Package_Fail("FONT: record at %u: %u glyphs run past the package", offset, count);
    const auto** glyphs = static_cast<const FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * (count ? count : 1)));
    int lineHeight = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = list.u32();
        ByteReader g = pkg.at(at, sizeof(FontGlyph));
        const uint8_t* head = g.take(sizeof(FontGlyph));
        const FontGlyph* glyph = reinterpret_cast<const FontGlyph*>(head);
        bool fits = head != nullptr && at != 0;
        if (fits) {
            // The kerning pairs follow the record and must lie in the package too.
            ByteReader pairs = pkg.from(at + sizeof(FontGlyph));
            fits = pairs.fits(glyph->kerningCount, 4);
        }
        if (!fits) {
            MEM_FREE(glyphs);
            return Package_Fail("FONT: record at %u: glyph %u at %u lies outside the package", offset, i, at);
        }
        if (i > 0 && glyphs[i - 1]->character >= glyph->character) {
            MEM_FREE(glyphs);
            return Package_Fail("FONT: record at %u: glyph %u (character %u) is out of ascending order", offset, i,
                                unsigned(glyph->character));
        }
        glyphs[i] = glyph;
        if (glyph->height > lineHeight) lineHeight = glyph->height;
    }

    m_faceName = CopyText(face ? face : "");
    m_size = points;
    m_bold = bold != 0;
    m_italic = italic != 0;
    m_first = int(firstWord & 0xFFFFu);
    if (const uint32_t charset = (firstWord >> 16) & 0xFFu) m_charSet = int(charset);
    if (const uint32_t aa = (firstWord >> 24) & 0xFFu) m_antialias = int(aa) - 1;
    m_last = last;
    m_entry = entry;
    if (entry) {
        m_pageWidth = entry->w;
        m_pageHeight = entry->h;
    }
    m_xscale = xscale;
    m_yscale = yscale;
    m_glyphs = glyphs;
    m_glyphCount = int(count);
    m_lineHeight = lineHeight;
    return true;
}

const FontGlyph* CFontTQ::FindGlyph(uint32_t character) const
{
    int lo = 0, hi = m_glyphCount - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const uint32_t c = m_glyphs[mid]->character;
        if (c == character) return m_glyphs[mid];
        if (c < character) lo = mid + 1;
        else hi = mid - 1;
    }
    if (character == kFallbackGlyph) return nullptr;
    return FindGlyph(kFallbackGlyph);
}

int CFontTQ::GetCharShift(uint32_t character) const
{
    const FontGlyph* g = FindGlyph(character);
    return g ? g->shift : 0;
}

int CFontTQ::GetTextWidth(std::u16string_view text) const
{
    int width = 0;
    for (char16_t c : text) width += GetCharShift(c);
    return width;
}

void CFontTQ::CreateTexture()
{
    // Only an 8-bit alpha mask is rebuilt into a texture, and none of the
    // fonts made so far carries one: a package font draws from its page and a
    // font file's own texture is its glyph cache, which must survive this.
    if (!m_alphaMask) return;
    ReleaseTexture();
}

void CFontTQ::ReleaseTexture()
{
    if (m_ownTexture >= 0) GR_Texture_Free(m_ownTexture);
    m_ownTexture = -1;
}
