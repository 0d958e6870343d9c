#include "graphics/Font.h"

#include "core/ByteReader.h"
#include "core/MemoryManager.h"
#include "core/Package.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"

#include "core/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

FontSpriteHooks g_FontSpriteHooks;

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
    if (m_ownGlyphs) MEM_FREE(m_ownGlyphs);
    m_ownGlyphs = nullptr;
    ReleaseTexture();
    delete m_ownEntry;
    m_ownEntry = nullptr;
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

void CFontTQ::CreateDefault(const uint8_t* rects, int first, int last, int textureId)
{
    Clear();
    m_faceName = CopyText("debug");
    m_size = 10;
    m_first = first;
    m_last = last;
    m_margin = 0.5f;
    const int count = last >= first ? last - first + 1 : 0;
    m_ownGlyphs = static_cast<uint8_t*>(MEM_ALLOC(sizeof(FontGlyph) * size_t(count ? count : 1)));
    m_glyphs = static_cast<const FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * size_t(count ? count : 1)));
    int lineHeight = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* r = rects + 4 * i;
        FontGlyph& g = reinterpret_cast<FontGlyph*>(m_ownGlyphs)[i];
        g.character = uint16_t(first + i);
        g.x = r[0];
        g.y = r[1];
        g.width = r[2];
        g.height = r[3];
        g.shift = r[2];
        g.offset = 0;
        g.kerningCount = 0;
        m_glyphs[i] = &g;
        if (g.height > lineHeight) lineHeight = g.height;
    }
    m_glyphCount = count;
    m_lineHeight = lineHeight;
    m_ownEntry = new TPageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, int16_t(textureId)};
    m_entry = m_ownEntry;
    m_pageWidth = 256;
    m_pageHeight = 128;
}

void CFontTQ::CreateFromSprite(int sprite, const char* characters, bool proportional, int separation)
{
    CreateFromSprite(sprite, UTF8_ToUTF16(characters ? characters : ""), proportional, separation);
}

void CFontTQ::CreateFromSprite(int sprite, std::u16string characters, bool proportional, int separation)
{
    Clear();
    int frames = 0, width = 0, height = 0;
    if (!g_FontSpriteHooks.size(sprite, frames, width, height)) return;
    // The glyph's width field holds its frame, so frames past 16 bits are not reachable.
    const size_t kept = std::min<size_t>(size_t(std::max(frames, 0)), 0x7FFF);
    if (characters.size() > kept) characters.resize(kept);
    const bool addSpace = characters.find(u' ') == std::u16string::npos;
    const int count = int(characters.size()) + (addSpace ? 1 : 0);
    m_ownGlyphs = static_cast<uint8_t*>(MEM_ALLOC(sizeof(FontGlyph) * size_t(count)));
    auto* glyphs = reinterpret_cast<FontGlyph*>(m_ownGlyphs);
    int widest = -999;
    for (int j = 0; j < int(characters.size()); ++j) {
        int left = 0, right = width;
        if (proportional && j < frames) g_FontSpriteHooks.frameSpan(sprite, j, left, right);
        FontGlyph& g = glyphs[j];
        g = FontGlyph{characters[size_t(j)], 0, 0, int16_t(j), int16_t(height),
                      int16_t(separation + right - left), int16_t(-left), 0};
        widest = std::max(widest, int(g.shift));
    }
    if (addSpace) glyphs[count - 1] = FontGlyph{u' ', 0, 0, -1, int16_t(height), int16_t(widest), 0, 0};
    std::stable_sort(glyphs, glyphs + count,
                     [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
    m_glyphs = static_cast<const FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * size_t(count)));
    for (int i = 0; i < count; ++i) m_glyphs[i] = &glyphs[i];
    m_glyphCount = count;
    m_first = glyphs[0].character;
    m_last = m_first + count;
    m_lineHeight = height;
    m_sprite = sprite;
}

const FontGlyph* CFontTQ::GlyphForDrawing(uint32_t character)
{
    return FindGlyph(character);
}

// How one run is drawn: its scales, its angle in degrees, and one colour or
// the four corner colours of a gradient over the run.
struct CFontTQ::RunStyle {
    float    xscale = 1, yscale = 1, angle = 0;
    bool     gradient = false;
    uint32_t colours[4] = {0, 0, 0, 0};   // 0x00BBGGRR: the one colour, or top left, top right, bottom right, bottom left
    float    alpha = 1;
};

namespace {

struct GlyphCorner { float x, y; };

uint32_t MarkCorner(uint32_t c, int corner)
{
    return (c & ~0x00010001u) | uint32_t(corner >> 1) << 16 | uint32_t(corner & 1);
}

} // namespace

void CFontTQ::DrawRun(float x, float y, std::u16string_view text, const RunStyle& style)
{
    const bool rotated = std::fabs(style.angle) >= 0.001f;
    const float rad = style.angle * 0.017453292f;
    const float c = rotated ? std::cos(rad) : 1.0f, s = rotated ? std::sin(rad) : 0.0f;
    const float sx = style.xscale, sy = style.yscale;
    const float width = style.gradient ? float(GetTextWidth(text)) : 0.0f;
    // The gradient's colours (0x00BBGGRR) at the run positions a and b:
    // top left, top right, bottom right, bottom left.
    auto gradient = [&](float a, float b, uint32_t out[4]) {
        const double fa = width != 0 ? a / width : 0.0, fb = width != 0 ? b / width : 0.0;
        out[0] = Colour_Merge(style.colours[0], style.colours[1], fa);
        out[1] = Colour_Merge(style.colours[0], style.colours[1], fb);
        out[2] = Colour_Merge(style.colours[3], style.colours[2], fb);
        out[3] = Colour_Merge(style.colours[3], style.colours[2], fa);
    };
    if (m_sprite >= 0) {
        // Each glyph is a frame drawn at the glyph's origin on the baseline;
        // a space only advances.
        float pos = 0;
        for (char16_t ch : text) {
            const FontGlyph* g = FindGlyph(ch);
            if (!g) continue;
            if (g->character != u' ') {
                const float off = float(g->offset);
                const float ox = x + sx * c * off, oy = y - sx * s * off;
                const float angle = rotated ? style.angle : 0.0f;
                if (style.gradient) {
                    uint32_t cs[4];
                    gradient(pos, pos + float(g->shift), cs);
                    g_FontSpriteHooks.drawGeneral(m_sprite, g->width, ox, oy, sx, sy, angle, cs[0], cs[1], cs[2],
                                                  cs[3], style.alpha);
                } else {
                    g_FontSpriteHooks.draw(m_sprite, g->width, ox, oy, sx, sy, angle, style.colours[0], style.alpha);
                }
            }
            x += float(g->shift) * sx * c;
            y -= float(g->shift) * sx * s;
            pos += float(g->shift);
        }
        return;
    }
    // The texture the glyphs lie on: the entry's page, else the own texture.
    TextureEntry* page = m_entry ? GR_Texture_Entry(m_entry->tp) : GR_Texture_Entry(m_ownTexture);
    if (!page) return;
    const float baseX = m_entry ? float(m_entry->x) : 0.0f, baseY = m_entry ? float(m_entry->y) : 0.0f;
    const float m = m_margin;
    const uint32_t one = GR_ColourToARGB(style.colours[0], style.alpha);
    const float z = g_DrawingDepth;
    float pos = 0;   // run position of the glyph, for the gradient
    for (char16_t ch : text) {
        const FontGlyph* g = GlyphForDrawing(ch);
        if (!g) continue;
        auto* v = static_cast<QuadVertex*>(GR_Batch_Alloc(kBatchTriangles, page->texture, 24, 6));
        if (!v) return;
        const float gw = float(g->width), gh = float(g->height), off = float(g->offset);
        GlyphCorner p[4];   // TL, TR, BR, BL
        if (!rotated) {
            const float l = x + off * sx;
            p[0] = {l - m, y - m};
            p[1] = {l + gw * sx + m, y - m};
            p[2] = {l + gw * sx + m, y + gh * sy + m};
            p[3] = {l - m, y + gh * sy + m};
        } else {
            const float ox = x + sx * c * off, oy = y - sx * s * off;
            const float trx = ox + gw * sx * c, tr_y = oy - gw * sx * s;
            const float dx = gh * sy * s, dy = gh * sy * c;
            p[0] = {ox - m, oy - m};
            p[1] = {trx - m, tr_y - m};
            p[2] = {trx + dx + m, tr_y + dy + m};
            p[3] = {ox + dx + m, oy + dy + m};
        }
        uint32_t col[4] = {one, one, one, one};
        if (style.gradient) {
            gradient(pos, pos + float(g->shift), col);
            for (uint32_t& k : col) k = GR_ColourToARGB(k, style.alpha);
        }
        if (g_bShaderCornerIds)
            for (int i = 0; i < 4; ++i) col[i] = MarkCorner(col[i], i);
        const float ua = (baseX + g->x - m) * page->uScale, va = (baseY + g->y - m) * page->vScale;
        const float ub = (baseX + g->x + gw + m) * page->uScale, vb = (baseY + g->y + gh + m) * page->vScale;
        const QuadVertex tl{p[0].x, p[0].y, z, col[0], ua, va}, tr{p[1].x, p[1].y, z, col[1], ub, va},
            br{p[2].x, p[2].y, z, col[2], ub, vb}, bl{p[3].x, p[3].y, z, col[3], ua, vb};
        v[0] = tl;
        v[1] = tr;
        v[2] = br;
        v[3] = br;
        v[4] = bl;
        v[5] = tl;
        x += float(g->shift) * sx * c;
        y -= float(g->shift) * sx * s;
        pos += float(g->shift);
    }
}

void CFontTQ::DrawSimple(float x, float y, std::u16string_view text, uint32_t colour, float alpha)
{
    RunStyle st;
    st.xscale = m_xscale;
    st.yscale = m_yscale;
    st.colours[0] = colour;
    st.alpha = alpha;
    DrawRun(x, y, text, st);
}

void CFontTQ::DrawTransformed(float x, float y, std::u16string_view text, float xscale, float yscale, float angle,
                              uint32_t colour, float alpha)
{
    RunStyle st;
    st.xscale = xscale;
    st.yscale = yscale;
    st.angle = angle;
    st.colours[0] = colour;
    st.alpha = alpha;
    DrawRun(x, y, text, st);
}

void CFontTQ::DrawColour(float x, float y, std::u16string_view text, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4, float alpha)
{
    DrawTransformedColour(x, y, text, m_xscale, m_yscale, 0.0f, c1, c2, c3, c4, alpha);
}

void CFontTQ::DrawTransformedColour(float x, float y, std::u16string_view text, float xscale, float yscale,
                                    float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    RunStyle st;
    st.xscale = xscale;
    st.yscale = yscale;
    st.angle = angle;
    st.gradient = true;
    st.colours[0] = c1;
    st.colours[1] = c2;
    st.colours[2] = c3;
    st.colours[3] = c4;
    st.alpha = alpha;
    DrawRun(x, y, text, st);
}
