/*
 * Builds fonts from a package record, a table of rectangles, a sprite's frames or a font file, and
 * draws runs of text with them. Each way of making a font clears the old one and leaves the same
 * result: an array of glyph pointers sorted by character, which lookup, measuring and drawing
 * share. The public draw calls fill a style and meet in one routine, which sends sprite frames
 * through hooks or writes textured triangles to the batch. Glyphs of a font file are rendered on
 * demand into cells of a cache texture, and their records hold the cell position while they are
 * there. That cache can be dropped at any time, because the open face and the records are enough
 * to rebuild it.
 */
#include "graphics/Font.h"

#include "core/ByteReader.h"
#include "core/MemoryManager.h"
#include "core/Package.h"
#include "core/RealConvert.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"

#include "core/Console.h"
#include "core/Utf8.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// CreateFromSprite asks these hooks for frame count, size and spans, and DrawRun draws through
// them, so they must be set before a sprite font is made.
FontSpriteHooks g_FontSpriteHooks;
// The block it returns passes to the font, which releases it with MEM_FREE, so a replacement must
// allocate from the same memory manager. A null result means that the file was not found.
uint8_t* (*g_pfnFontReadFile)(const char* name, size_t* size) = FontFile_None;

namespace {

// Offsets inside a FONT record.
constexpr uint32_t kRecordHeader = 44;        // up to and with the glyph count

// The copy includes the terminator and belongs to the caller, who releases it with MEM_FREE. The
// text must not be null, so callers pass "" instead.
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

// Releases what the font owns and puts back the defaults, so every loader can start from a known
// state. Glyph records and a page entry that lie in a package are not freed; only the pointers to
// them are dropped.
void CFontTQ::Clear()
{
    if (m_faceName) MEM_FREE(m_faceName);
    m_faceName = nullptr;
    if (m_glyphs) MEM_FREE(m_glyphs);
    m_glyphs = nullptr;
    // Zeroed before FreeGlyphCache, whose loop runs to this count and would otherwise walk the
    // pointer array that was just freed.
    m_glyphCount = 0;
    FreeGlyphCache();
    if (m_face) FT_Done_Face(m_face);
    m_face = nullptr;
    // Freed only after FT_Done_Face, because a memory face reads from this buffer for as long as
    // it is open and keeps no copy.
    if (m_fileBytes) MEM_FREE(m_fileBytes);
    m_fileBytes = nullptr;
    if (m_cellOf) MEM_FREE(m_cellOf);
    m_cellOf = nullptr;
    m_cacheSide = m_maxAdvance = m_ascender = 0;
    if (m_ownGlyphs) MEM_FREE(m_ownGlyphs);
    m_ownGlyphs = nullptr;
    // The glyph cache is already gone here, so this frees only a texture held directly by its id.
    ReleaseTexture();
    // Unregistered before it is deleted, so that a texture value handed out for the entry cannot
    // lead to freed memory.
    if (m_ownEntry) GR_TPE_Unregister(m_ownEntry);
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

// Glyph records and the page entry are used in place, so the package must stay in memory as long
// as the font does. No member is set until every check has passed; a failure therefore leaves the
// font cleared. The optional glyphsLeft is a budget that the caller can share between fonts.
bool CFontTQ::LoadFromChunk(uint8_t* package, uint32_t size, uint32_t offset, uint64_t* glyphsLeft)
{
    Clear();
    ByteReader pkg(package, size);
    // The header is eleven fields of four bytes, 44 in all, and the list of glyph offsets starts
    // right behind it.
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
    // One test after the reads covers the whole header, so none of the values may be used above
    // this point.
    if (!r.ok()) return Package_Fail("FONT: record at %u lies outside the package", offset);
    (void)nameRef;

    const char* face = nullptr;
    if (!Package_ReadString(package, size, faceRef, face))
        return Package_Fail("FONT: record at %u: face name lies outside the package", offset);

    TPageEntry* entry = nullptr;
    if (entryAt != 0) {
        // The subtraction cannot wrap because entryAt < size is tested first. Adding the record
        // size to entryAt instead could overflow for offsets near the 32-bit limit.
        entry = (entryAt < size && size - entryAt >= sizeof(TPageEntry))
                    ? reinterpret_cast<TPageEntry*>(package + entryAt)
                    : nullptr;
        // The entry must survive the trip to a texture value and back, since GetTexture hands it
        // out in that form.
        if (!entry || GR_TPE_FromValue(GR_TPE_ToValue(entry)) != entry)
            return Package_Fail("FONT: record at %u: entry offset %u is not a TPAG record", offset, entryAt);
    }

    ByteReader list = pkg.from(offset + kRecordHeader);
    // Checked before the allocation below, so a damaged count cannot ask for a huge block.
    if (!list.fits(count, 4))
        return Package_Fail("FONT: record at %u: %u glyphs run past the package", offset, count);
    if (glyphsLeft) {
        if (count > *glyphsLeft)
            return Package_Fail("FONT: record at %u: the fonts list more glyphs than a package of %u bytes holds",
                                offset, size);
        *glyphsLeft -= count;
    }
    // At least one slot is allocated, so a font without glyphs still has an array.
    const auto** glyphs = static_cast<const FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * (count ? count : 1)));
    int lineHeight = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = list.u32();
        ByteReader g = pkg.at(at, sizeof(FontGlyph));
        const uint8_t* head = g.take(sizeof(FontGlyph));
        const FontGlyph* glyph = reinterpret_cast<const FontGlyph*>(head);
        // An offset of 0 is refused even though it lies inside the package.
        bool fits = head != nullptr && at != 0;
        if (fits) {
            // The kerning pairs follow the record and must lie in the package too.
            ByteReader pairs = pkg.from(at + sizeof(FontGlyph));
            // kerningCount may be read only now that the record itself is known to be inside. Each
            // pair takes 4 bytes, so 3 pairs need 12 bytes after the record.
            fits = pairs.fits(glyph->kerningCount, 4);
        }
        if (!fits) {
            MEM_FREE(glyphs);
            return Package_Fail("FONT: record at %u: glyph %u at %u lies outside the package", offset, i, at);
        }
        // FindIndex searches by halving, so characters must rise strictly; a repeated character is
        // refused as well.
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
    // The word packs three values: the first character in the low 16 bits, then the character set,
    // then the antialias level plus one. 0x02010020 gives first 32, character set 1 and antialias
    // 1. A zero in either upper byte keeps the default set by Clear.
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

// Binary search over the sorted glyphs. A character that is missing gives the fallback glyph's
// index, or -1 when the font lacks that too; an empty font starts with hi at -1 and skips the
// loop.
int CFontTQ::FindIndex(uint32_t character) const
{
    int lo = 0, hi = m_glyphCount - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const uint32_t c = m_glyphs[mid]->character;
        if (c == character) return mid;
        if (c < character) lo = mid + 1;
        else hi = mid - 1;
    }
    // Ends the recursion: the search for the fallback itself must not start another one.
    if (character == kFallbackGlyph) return -1;
    return FindIndex(kFallbackGlyph);
}

const FontGlyph* CFontTQ::FindGlyph(uint32_t character) const
{
    const int i = FindIndex(character);
    return i >= 0 ? m_glyphs[i] : nullptr;
}

// A character with neither a glyph nor a fallback counts as 0 wide, which matches DrawRun, where
// it is skipped without moving the pen.
int CFontTQ::GetCharShift(uint32_t character) const
{
    const FontGlyph* g = FindGlyph(character);
    return g ? g->shift : 0;
}

// The width is in unscaled font units and without kerning. DrawRun divides its own unscaled run
// position by it to place a gradient, so both must sum the same shifts.
int CFontTQ::GetTextWidth(std::u16string_view text) const
{
    // Summed in 64 bits and held at the int range: a long line of wide
    // characters can pass it.
    int64_t width = 0;
    for (char16_t c : text) width += GetCharShift(c);
    return Int64_HoldToInt32(width);
}

void CFontTQ::CreateTexture()
{
    // Only an 8-bit alpha mask is rebuilt into a texture, and none of the
    // fonts made so far carries one: a package font draws from its page and a
    // font file's own texture is its glyph cache, which must survive this.
    if (!m_alphaMask) return;
    ReleaseTexture();
}

// The page entry wins over an own texture; with neither, the result is the -1 that ReleaseTexture
// leaves.
int64_t CFontTQ::GetTexture() const
{
    return m_entry ? GR_TPE_ToValue(m_entry) : int64_t(m_ownTexture);
}

void CFontTQ::ReleaseTexture()
{
    // A font file's texture is its glyph cache: the cache goes with it and
    // is made again at the next draw.
    if (m_cache) {
        FreeGlyphCache();
        return;
    }
    if (m_ownTexture >= 0) GR_Texture_Free(m_ownTexture);
    m_ownTexture = -1;
}

// Each glyph takes four bytes from rects: x, y, width and height. For characters 32 to 127 that is
// 96 glyphs and 384 bytes. The advance equals the width, and the characters rise by one, so the
// order FindIndex needs comes for free.
void CFontTQ::CreateDefault(const uint8_t* rects, int first, int last, int textureId)
{
    Clear();
    m_faceName = CopyText("debug");
    m_size = 10;
    m_first = first;
    m_last = last;
    // DrawRun widens the quad and its texture rectangle by this half unit on every side.
    m_margin = 0.5f;
    const int count = last >= first ? last - first + 1 : 0;
    // The records are the font's own here, unlike those of a package font, so Clear frees them
    // along with the pointer array.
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
    // The entry spans the whole 256 by 128 page from its origin, so the rectangles can be used as
    // page coordinates unchanged. The texture id is kept only in the entry, not in m_ownTexture,
    // so clearing the font does not free the texture.
    m_ownEntry = new TPageEntry{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, int16_t(textureId)};
    GR_TPE_Register(m_ownEntry);   // scripts may be handed it as a texture
    m_entry = m_ownEntry;
    m_pageWidth = 256;
    m_pageHeight = 128;
}

void CFontTQ::CreateFromSprite(int sprite, const char* characters, bool proportional, int separation)
{
    CreateFromSprite(sprite, UTF8_ToUTF16(characters ? characters : ""), proportional, separation);
}

// The character at position j is drawn with frame j, so the order of the string matters. If the
// sprite cannot be measured, the font stays empty.
void CFontTQ::CreateFromSprite(int sprite, std::u16string characters, bool proportional, int separation)
{
    Clear();
    int frames = 0, width = 0, height = 0;
    if (!g_FontSpriteHooks.size(sprite, frames, width, height)) return;
    // The glyph's width field holds its frame, so frames past 16 bits are not reachable.
    const size_t kept = std::min<size_t>(size_t(std::max(frames, 0)), 0x7FFF);
    // Characters without a frame are dropped from the end of the string.
    if (characters.size() > kept) characters.resize(kept);
    // A space is added only when the string has none, and it advances by the widest shift found.
    const bool addSpace = characters.find(u' ') == std::u16string::npos;
    const int count = int(characters.size()) + (addSpace ? 1 : 0);
    m_ownGlyphs = static_cast<uint8_t*>(MEM_ALLOC(sizeof(FontGlyph) * size_t(count)));
    auto* glyphs = reinterpret_cast<FontGlyph*>(m_ownGlyphs);
    int widest = -999;
    for (int j = 0; j < int(characters.size()); ++j) {
        int left = 0, right = width;
        if (proportional && j < frames) g_FontSpriteHooks.frameSpan(sprite, j, left, right);
        FontGlyph& g = glyphs[j];
        // The shift is a 16-bit field: a separation near the int32 limits is
        // held at its range rather than wrapped.
        const int64_t shift = std::clamp<int64_t>(int64_t(separation) + right - left, INT16_MIN, INT16_MAX);
        // The frame number goes in the width field, since sprite glyphs need no texture rectangle.
        // With a span from 3 to 11 and a separation of 2, the shift is 10 and the offset -3, which
        // pulls the frame left so that its visible part starts at the pen.
        g = FontGlyph{characters[size_t(j)], 0, 0, int16_t(j), int16_t(height), int16_t(shift),
                      int16_t(-int64_t(left)), 0};
        widest = std::max(widest, int(g.shift));
    }
    // The frame of -1 is never drawn, because DrawRun only advances on a space.
    if (addSpace) glyphs[count - 1] = FontGlyph{u' ', 0, 0, -1, int16_t(height), int16_t(widest), 0, 0};
    // Sorted for FindIndex. The frame number travels with its record, so reordering does not break
    // the link to the sprite.
    std::stable_sort(glyphs, glyphs + count,
                     [](const FontGlyph& a, const FontGlyph& b) { return a.character < b.character; });
    // The pointers are taken after the sort, which moves the records themselves.
    m_glyphs = static_cast<const FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * size_t(count)));
    for (int i = 0; i < count; ++i) m_glyphs[i] = &glyphs[i];
    m_glyphCount = count;
    m_first = glyphs[0].character;
    m_last = m_first + count;
    m_lineHeight = height;
    // A sprite index of 0 or more makes DrawRun take its sprite branch.
    m_sprite = sprite;
}

// For a font file this also makes sure the glyph sits in a cache cell, so that x and y of the
// returned record are valid for drawing. A null result means that the caller should skip the
// character. Other fonts get their record as it is.
const FontGlyph* CFontTQ::GlyphForDrawing(uint32_t character)
{
    const int i = FindIndex(character);
    if (i < 0) return nullptr;
    if (m_face) {
        if (!EnsureGlyphCache()) return nullptr;
        const FontGlyph* g = m_glyphs[i];
        if (!m_cellOf[i] && !AllocCacheCell(i)) return nullptr;
        // The stamp tells AllocCacheCell that vertices of this frame use the cell. A hit does not
        // move the cell in the list, so cells are reused in the order they were filled, not by
        // last use.
        m_cellOf[i]->frame = g_FrameNumber;
        return g;
    }
    return m_glyphs[i];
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

// The colour forms on a texture-page entry round the alpha to the nearest
// byte, as every four-colour draw of an entry does; elsewhere it is truncated.
uint32_t RoundedARGB(uint32_t colour, float alpha)
{
    // An alpha of 0.5 gives 127.5, which becomes 128 here and would be 127 if truncated. Values
    // outside 0 to 1 are held at the ends.
    const double a = std::floor(double(alpha) * 255.0 + 0.5);
    const uint32_t byte = a <= 0 ? 0 : a >= 255 ? 255 : uint32_t(a);
    return (GR_ColourToARGB(colour, 1.0) & 0x00FFFFFFu) | byte << 24;
}

// Stores the corner number in the lowest bits of red and blue, changing each by one step at most.
// Corner 2, the bottom right, sets bit 16 and clears bit 0.
uint32_t MarkCorner(uint32_t c, int corner)
{
    return (c & ~0x00010001u) | uint32_t(corner >> 1) << 16 | uint32_t(corner & 1);
}

} // namespace

// Draws the run from the pen position x, y, which moves along the baseline after each glyph. With
// y growing downwards, a positive angle turns the text anticlockwise: at 90 degrees the pen moves
// straight up.
void CFontTQ::DrawRun(float x, float y, std::u16string_view text, const RunStyle& style)
{
    // Angles below a thousandth of a degree use exact factors of 1 and 0, which also allows the
    // simpler corner code below.
    const bool rotated = std::fabs(style.angle) >= 0.001f;
    const float rad = style.angle * 0.017453292f;
    const float c = rotated ? std::cos(rad) : 1.0f, s = rotated ? std::sin(rad) : 0.0f;
    const float sx = style.xscale, sy = style.yscale;
    const float width = style.gradient ? float(GetTextWidth(text)) : 0.0f;
    // The gradient's colours (0x00BBGGRR) at the run positions a and b:
    // top left, top right, bottom right, bottom left.
    auto gradient = [&](float a, float b, uint32_t out[4]) {
        // Positions become fractions of the run: in a run 40 wide, a glyph at 10 with a shift of
        // 10 spans 0.25 to 0.5. A run of zero width uses 0, which avoids a division by zero.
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
                // The offset follows the turned and scaled baseline, not the screen's x axis.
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
            // Kept unscaled, unlike x and y, because the gradient compares it with the unscaled
            // text width.
            pos += float(g->shift);
        }
        return;
    }
    // The texture the glyphs lie on: the entry's page, else the own texture
    // (for a font file its glyph cache, made first if it went).
    if (m_face && !EnsureGlyphCache()) return;
    TextureEntry* page = m_entry ? GR_Texture_Entry(m_entry->tp) : GR_Texture_Entry(m_ownTexture);
    if (!page) return;
    // Glyphs of a page font are placed relative to their entry, so its corner is added; cache
    // cells already count from the texture's own corner.
    const float baseX = m_entry ? float(m_entry->x) : 0.0f, baseY = m_entry ? float(m_entry->y) : 0.0f;
    const float m = m_margin;
    const uint32_t one = GR_ColourToARGB(style.colours[0], style.alpha);
    const float z = g_DrawingDepth;
    float pos = 0;   // run position of the glyph, for the gradient
    for (char16_t ch : text) {
        // Fetched before batch space is taken: a cache miss can flush the batch, which must not
        // happen between reserving the vertices and filling them.
        const FontGlyph* g = GlyphForDrawing(ch);
        if (!g) continue;
        // Six vertices of 24 bytes, since a quad is sent as two separate triangles.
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
            // The top edge runs along the baseline direction (c, -s), and the side edge below it
            // runs along (s, c), at a right angle to it.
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
            for (uint32_t& k : col) k = m_entry ? RoundedARGB(k, style.alpha) : GR_ColourToARGB(k, style.alpha);
        }
        // Done last, because merging or converting the colours afterwards would destroy the marked
        // bits.
        if (g_bShaderCornerIds)
            for (int i = 0; i < 4; ++i) col[i] = MarkCorner(col[i], i);
        // The scales turn texels into texture coordinates. The margin is added here as well as to
        // the corners, so that the texture is not stretched over the wider quad at scale 1.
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

// Uses the font's own scales, while DrawTransformed uses only those it is given and does not
// multiply them by the font's.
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

// The colours belong to the corners of the whole run: top left, top right, bottom right, bottom
// left. DrawRun works out the share of each glyph.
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

namespace {

// 26.6 fixed point rounded up to whole pixels.
int Ceil26_6(FT_Pos v) { return int((v + 63) >> 6); }

// Holds a glyph and its pairs (other character, amount) until all are known and can be packed into
// one block.
struct LoadedGlyph {
    FontGlyph glyph;
    std::vector<std::pair<uint16_t, int16_t>> kerning;
};

// Holds a metric at the range of the 16-bit record fields instead of letting it wrap.
int16_t Clamp16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

} // namespace

// If loading fails, the name, size and range stay set but the glyph count is 0, so lookups find
// nothing and the text has no width.
void CFontTQ::CreateFromFile(const char* file, int size, bool bold, bool italic, int first, int last)
{
    Clear();
    m_faceName = CopyText(file ? file : "");
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    // For a font file the range limits only which characters get kerning pairs; every character of
    // its map up to 16 bits becomes a glyph.
    m_first = std::max(0, first);
    m_last = std::min(last, 255);
    m_charSet = 0;
    m_antialias = 3;
    m_margin = 0;
    LoadFreeTypeFont(file ? file : "");
    if (m_ownTexture < 0) CreateTexture();
}

bool CFontTQ::LoadFreeTypeFont(const char* file)
{
    FT_Library library = Font_FreeType();
    size_t bytes = 0;
    uint8_t* data = library ? g_pfnFontReadFile(file, &bytes) : nullptr;
    if (!data) {
        g_DebugConsole->Output("FreeType :: unable to find font file %s\n", file);
        return false;
    }
    // Handed to the font before the face is opened, so that Clear frees the bytes on every failure
    // below.
    m_fileBytes = data;
    FT_Face face = nullptr;
    FT_Error err = FT_New_Memory_Face(library, data, FT_Long(bytes), 0, &face);
    if (err) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", unsigned(err), int(err),
                               file);
        return false;
    }
    m_face = face;
    // The size is given in 64ths, so size 12 is passed as 768. A width of 0 means the same as the
    // height, and a resolution of 0 means 72 dpi, which makes a point equal to a pixel.
    err = FT_Set_Char_Size(face, 0, FT_F26Dot6(int64_t(m_size) * 64), 0, 0);
    if (err) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", unsigned(err),
                               int(err));
        return false;
    }
    err = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (err) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n",
                               unsigned(err), int(err));
        return false;
    }
    const FT_Size_Metrics& sm = face->size->metrics;
    // Stays in 64ths of a pixel, unlike the two values after it, because AllocCacheCell subtracts
    // a glyph's bearing before it rounds.
    m_ascender = int(sm.ascender);
    m_maxAdvance = Ceil26_6(sm.max_advance);
    const int lineHeight = Ceil26_6(sm.height);

    // Entry 0 is a space; then every character of the map (those beyond 16
    // bits cannot be asked for by UTF-16 text and are left out).
    std::vector<LoadedGlyph> glyphs;
    LoadedGlyph space{};
    space.glyph.character = u' ';
    // Rounding up means that an advance of 65 sixty-fourths becomes 2 pixels and one of 64 becomes
    // 1. If the space cannot be loaded, its shift stays 0.
    if (FT_Load_Char(face, ' ', FT_LOAD_DEFAULT) == 0) space.glyph.shift = Clamp16(Ceil26_6(face->glyph->advance.x));
    glyphs.push_back(space);
    std::vector<std::pair<uint16_t, FT_UInt>> kerned;   // characters first..last seen so far, with their glyph index
    const bool hasKerning = FT_HAS_KERNING(face);
    FT_UInt index = 0;
    // FreeType reports the end of the map by an index of 0.
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) {
        if (c > 0xFFFF) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) continue;
        const FT_Glyph_Metrics& gm = face->glyph->metrics;
        LoadedGlyph g{};
        g.glyph.character = uint16_t(c);
        // A position of -1 marks a glyph that is not in the cache.
        g.glyph.x = g.glyph.y = -1;
        g.glyph.width = Clamp16(Ceil26_6(gm.width));
        // Measured from the top of the line, not from the top of the ink, so every quad starts at
        // the same y. With an ascender of 12 pixels, a glyph 12 high that rises 9 above the
        // baseline gets 12 + 12 - 9 = 15.
        g.glyph.height = Clamp16(Ceil26_6(gm.height + sm.ascender - gm.horiBearingY));
        g.glyph.shift = Clamp16(Ceil26_6(gm.horiAdvance));
        g.glyph.offset = Clamp16(Ceil26_6(gm.horiBearingX));
        // Pairs with the earlier characters of the asked range only: over a
        // whole map of thousands of characters the pairs would take millions
        // of look-ups, and no drawing applies them.
        if (hasKerning && int(c) >= m_first && int(c) <= m_last) {
            for (const auto& [other, otherIndex] : kerned) {
                FT_Vector k{};
                if (FT_Get_Kerning(face, otherIndex, index, FT_KERNING_DEFAULT, &k) == 0 && k.x != 0)
                    g.kerning.emplace_back(other, Clamp16(Ceil26_6(k.x)));
                // kerningCount is a 16-bit field, so the list must stop at its limit.
                if (g.kerning.size() >= 0xFFFF) break;
            }
            // Added after its own pairs are looked up, so each pair is stored once, with the later
            // character, and no character is paired with itself.
            kerned.emplace_back(uint16_t(c), index);
        }
        glyphs.push_back(std::move(g));
    }
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const LoadedGlyph& a, const LoadedGlyph& b) { return a.glyph.character < b.glyph.character; });

    // One block: each record followed by its pairs.
    size_t total = 0;
    // A pair takes 4 bytes, two for the character and two for the amount, as in the records of a
    // package font.
    for (const LoadedGlyph& g : glyphs) total += sizeof(FontGlyph) + 4 * g.kerning.size();
    m_ownGlyphs = static_cast<uint8_t*>(MEM_ALLOC(total));
    m_glyphs = static_cast<const FontGlyph**>(MEM_ALLOC(sizeof(FontGlyph*) * glyphs.size()));
    uint8_t* at = m_ownGlyphs;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        FontGlyph g = glyphs[i].glyph;
        g.kerningCount = uint16_t(glyphs[i].kerning.size());
        std::memcpy(at, &g, sizeof g);
        // Records differ in length by their pairs, so they can be reached only through this array,
        // not by indexing the block.
        m_glyphs[i] = reinterpret_cast<const FontGlyph*>(at);
        at += sizeof g;
        for (const auto& [other, amount] : glyphs[i].kerning) {
            std::memcpy(at, &other, 2);
            std::memcpy(at + 2, &amount, 2);
            at += 4;
        }
    }
    m_glyphCount = int(glyphs.size());
    m_lineHeight = lineHeight;
    // Runs parallel to m_glyphs; a null entry means that the glyph has no cell.
    m_cellOf = static_cast<GlyphCacheCell**>(MEM_ALLOC(sizeof(GlyphCacheCell*) * glyphs.size()));
    std::memset(m_cellOf, 0, sizeof(GlyphCacheCell*) * glyphs.size());

    // The cache's side: 512 when it holds 20 cells, else the smallest power
    // of two from 1024 that does; never more than the device can make.
    const int64_t area = int64_t(lineHeight + 4) * int64_t(m_maxAdvance + 4);
    const int64_t maxSide = GR_D3D_GetMaxTextureSize();
    int64_t side = 512;
    if (262144 / area < 20) {
        side = 1024;
        while (side * side / area < 20 && side <= maxSide) side *= 2;
    }
    if (side > maxSide) {
        g_DebugConsole->Output("FreeType :: %s at size %d needs a glyph cache larger than %d pixels; it has no glyphs\n",
                               file, m_size, int(maxSide));
        // The face goes together with the glyphs, so the font counts as empty and no draw tries to
        // make a cache. The file's bytes stay until Clear.
        FT_Done_Face(m_face);
        m_face = nullptr;
        MEM_FREE(m_glyphs);
        m_glyphs = nullptr;
        MEM_FREE(m_ownGlyphs);
        m_ownGlyphs = nullptr;
        MEM_FREE(m_cellOf);
        m_cellOf = nullptr;
        m_glyphCount = 0;
        m_lineHeight = 0;
        return false;
    }
    m_cacheSide = int(side);
    // The result is not needed: if there is no device yet, the next draw tries again.
    EnsureGlyphCache();
    return true;
}

// The cache's texture is still the one it drew into: the table may have been
// emptied and its id (and the freed texture's memory) given to another.
bool CFontTQ::CacheTextureAlive() const
{
    if (!m_cache || m_cache->texture < 0) return false;
    const CTexture* t = GR_Texture_Get(m_cache->texture);
    return t && t == m_cache->textureObject && t->serial == m_cache->textureSerial;
}

// Drops the cache but keeps the face and the records, so EnsureGlyphCache can build it anew.
void CFontTQ::FreeGlyphCache()
{
    if (!m_cache) return;
    // The texture is freed only while it is still the cache's own, because its id may since have
    // been given to another.
    if (CacheTextureAlive()) {
        GraphicsFlush();   // no pending vertex may refer to the texture
        GR_Texture_Free(m_cache->texture);
    }
    if (m_cache->cells) MEM_FREE(m_cache->cells);
    delete m_cache;
    m_cache = nullptr;
    m_ownTexture = -1;
    // Every glyph is out of the cache.
    for (int i = 0; i < m_glyphCount && m_cellOf; ++i) {
        // The cells are already freed, so these pointers are only tested for null and must not be
        // followed.
        if (!m_cellOf[i]) continue;
        auto* g = const_cast<FontGlyph*>(m_glyphs[i]);
        g->x = g->y = -1;
        m_cellOf[i] = nullptr;
    }
}

// Does nothing when a live cache exists, so it can be called before every draw. A new cache starts
// with empty cells, and glyphs are rendered again as they are asked for.
bool CFontTQ::EnsureGlyphCache()
{
    if (!m_face || m_cacheSide <= 0) return false;
    if (m_cache) {
        if (CacheTextureAlive()) return true;
        FreeGlyphCache();   // the texture table was emptied under it
    }
    if (!g_pD3DDevice) return false;
    const int side = m_cacheSide;
    const int id = GR_Texture_Create(side, side, false);
    CTexture* t = GR_Texture_Get(id);
    // AllocCacheCell writes into the kept pixels, so a texture without them is of no use. It may
    // be larger than asked, which is why rows are stepped by its real width and not by the cache's
    // side.
    if (!t || !t->keptPixels || int(t->Width()) < side || int(t->Height()) < side) {
        if (id >= 0) GR_Texture_Free(id);
        return false;
    }
    auto* cache = new GlyphCache;
    cache->side = side;
    cache->texture = id;
    cache->textureObject = t;
    cache->textureSerial = t->serial;
    // White with alpha 0 everywhere.
    auto* px = reinterpret_cast<uint32_t*>(t->keptPixels);
    // Keeping the colour white even where nothing is drawn means that filtering at a glyph's edge
    // blends only the alpha.
    std::fill(px, px + size_t(t->Width()) * t->Height(), 0x00FFFFFFu);
    GR_D3D_UpdateTextureRect(t, 0, 0, int(t->Width()), int(t->Height()));
    const int w = m_maxAdvance, h = m_lineHeight;
    cache->cellWidth = w;
    cache->cellHeight = h;
    // With a side of 512 and cells of 20 by 24, this gives 508 / 22 = 23 columns and 508 / 26 = 19
    // rows, 437 cells in all.
    const int64_t cells = int64_t((side - 4) / (w + 2)) * int64_t((side - 4) / (h + 2));
    cache->cellCount = int(cells);
    if (cells > 0) {
        cache->cells = static_cast<GlyphCacheCell*>(MEM_ALLOC(sizeof(GlyphCacheCell) * size_t(cells)));
        // Cells start 2 texels in and lie 2 apart, so that filtering at a cell's border does not
        // pick up its neighbour.
        int x = 2, y = 2;
        for (int i = 0; i < int(cells); ++i) {
            GlyphCacheCell& c = cache->cells[i];
            c = GlyphCacheCell{};
            c.x = x;
            c.y = y;
            // Each cell is linked behind the last, so the list runs in reading order and the final
            // cell is the first to be handed out.
            c.prev = cache->tail;
            if (cache->tail) cache->tail->next = &c;
            else cache->head = &c;
            cache->tail = &c;
            x += w + 2;
            if (x > side - w) {
                x = 2;
                y += h + 2;
            }
        }
    }
    m_cache = cache;
    m_ownTexture = id;
    return true;
}

// Gives the glyph the cell at the tail of the list, puts out the glyph that held it, and renders
// the new one. The cache must exist and the glyph must not have a cell yet. Null is returned only
// when the cache has no cells.
GlyphCacheCell* CFontTQ::AllocCacheCell(int glyph)
{
    GlyphCache* cache = m_cache;
    GlyphCacheCell* cell = cache->tail;
    if (!cell) return nullptr;
    // The tail becomes the head.
    if (cell != cache->head) {
        // Since the cell is not the head, it has a predecessor; a list of one cell needs no
        // relinking.
        cache->tail = cell->prev;
        cache->tail->next = nullptr;
        cell->prev = nullptr;
        cell->next = cache->head;
        cache->head->prev = cell;
        cache->head = cell;
    }
    if (cell->glyph >= 0) {
        // Vertices of this frame may still read the old glyph from the cell.
        if (cell->frame == g_FrameNumber) GraphicsFlush();
        // Both the record and the table must forget the cell, or the old glyph would be drawn with
        // the new one's image. Writing through the const pointer is possible because a font file's
        // records lie in the font's own block.
        auto* old = const_cast<FontGlyph*>(m_glyphs[cell->glyph]);
        old->x = old->y = -1;
        m_cellOf[cell->glyph] = nullptr;
    }
    auto* g = const_cast<FontGlyph*>(m_glyphs[glyph]);
    g->x = int16_t(cell->x);
    g->y = int16_t(cell->y);
    cell->glyph = glyph;
    m_cellOf[glyph] = cell;

    // The cell cleared, then the coverage written as alpha, clipped to the cell.
    CTexture* t = cache->textureObject;
    const int pitch = int(t->Width());
    auto* px = reinterpret_cast<uint32_t*>(t->keptPixels);
    const int w = cache->cellWidth, h = cache->cellHeight;
    for (int r = 0; r < h; ++r) std::fill_n(px + size_t(cell->y + r) * size_t(pitch) + size_t(cell->x), w, 0x00FFFFFFu);
    FT_Face face = m_face;
    // If rendering fails, the cell stays blank but still belongs to the glyph, so it is not tried
    // again until the cell is reused.
    if (FT_Load_Char(face, g->character, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        // Rows to leave free above the ink: an ascender of 768 and a bearing of 576 give (192 +
        // 63) >> 6 = 3. This matches the record's height, which is also measured from the top of
        // the line.
        const int top = int((int64_t(m_ascender) - face->glyph->metrics.horiBearingY + 63) >> 6);
        const int rows = std::min(int(bm.rows), h - top), cols = std::min(int(bm.width), w);
        // Ink that rises above the ascender has a negative top; those rows are skipped, so nothing
        // is written above the cell.
        for (int r = std::max(0, -top); r < rows; ++r) {
            const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
            uint32_t* dst = px + size_t(cell->y + top + r) * size_t(pitch) + size_t(cell->x);
            for (int c = 0; c < cols; ++c) {
                uint32_t a;
                switch (bm.pixel_mode) {
                // Packed formats keep the leftmost pixel in the highest bits: pixel 10 is bit 5 of
                // byte 1. The narrower grey values are stretched to the full range, so a 2-bit
                // value of 2 becomes 170.
                case FT_PIXEL_MODE_MONO: a = (src[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0; break;
                case FT_PIXEL_MODE_GRAY2: a = ((src[c >> 2] >> (6 - 2 * (c & 3))) & 3) * 255 / 3; break;
                case FT_PIXEL_MODE_GRAY4: a = ((src[c >> 1] >> (4 - 4 * (c & 1))) & 15) * 255 / 15; break;
                case FT_PIXEL_MODE_GRAY: a = src[c]; break;
                default: a = 0; break;
                }
                // Only the alpha carries the shape; the colour stays white, so the vertex colour
                // can tint the glyph.
                dst[c] = a << 24 | 0xFFFFFF;
            }
        }
    }
    // Sends just this cell to the device, including the texels that were cleared, so nothing of
    // the old glyph remains.
    GR_D3D_UpdateTextureRect(t, cell->x, cell->y, w, h);
    return cell;
}
