// One font: its metrics, its glyph table sorted by character, and the look-up
// of a character's glyph. A package font points its glyphs at the records of
// the FONT chunk (the package stays in memory for the run) and draws from its
// texture-page entry.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct TPageEntry;
class CTexture;
struct FT_FaceRec_;

// A glyph as the FONT chunk stores it: 16 bytes, then `kerningCount` pairs of
// {u16 other character, s16 amount}. Packed so it can be read in place.
#pragma pack(push, 1)
struct FontGlyph {
    uint16_t character;
    int16_t  x, y;                     // on the font's texture-page area
    int16_t  width, height;
    int16_t  shift;                    // advance to the next character
    int16_t  offset;                   // horizontal draw offset
    uint16_t kerningCount;
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16);

// The character drawn for one the font lacks (U+25AF), when the font has it.
constexpr uint16_t kFallbackGlyph = 9647;

// What sprite fonts need of the sprites, which graphics does not include:
// the wiring connects them; until then there are no sprites. Angles are in
// degrees, colours 0x00BBGGRR.
inline bool FontSprite_NoSprite(int, int&, int&, int&) { return false; }
inline void FontSprite_NoSpan(int, int, int& left, int& right) { left = right = 0; }
inline void FontSprite_NoDraw(int, int, float, float, float, float, float, uint32_t, float) {}
inline void FontSprite_NoDrawGeneral(int, int, float, float, float, float, float, uint32_t, uint32_t, uint32_t,
                                     uint32_t, float) {}
struct FontSpriteHooks {
    // Frame count, width and height of a sprite that exists; false otherwise.
    bool (*size)(int sprite, int& frames, int& width, int& height) = FontSprite_NoSprite;
    // The columns a frame's opaque pixels span, right exclusive.
    void (*frameSpan)(int sprite, int frame, int& left, int& right) = FontSprite_NoSpan;
    // A frame drawn about the sprite's origin at (x, y).
    void (*draw)(int sprite, int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                 float alpha) = FontSprite_NoDraw;
    // A whole frame drawn from its top-left corner at (x, y) with four corner
    // colours (top left, top right, bottom right, bottom left).
    void (*drawGeneral)(int sprite, int frame, float x, float y, float xscale, float yscale, float angle, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha) = FontSprite_NoDrawGeneral;
};
extern FontSpriteHooks g_FontSpriteHooks;

// Where font files come from: the whole file named (a memory-manager block
// the caller frees, its size in *size), or null when there is none. The
// wiring looks in the save area, then among the game's files; until then
// there are no files.
inline uint8_t* FontFile_None(const char*, size_t*) { return nullptr; }
extern uint8_t* (*g_pfnFontReadFile)(const char* name, size_t* size);

// The glyph cache of a font file: one square texture, white with the
// glyphs' coverage as alpha, cut into cells as large as the size's widest
// advance by its line height, 2 pixels apart. Cells are reused in the order
// they were taken; each remembers the frame that last drew it, so that a
// cell still drawn from in this frame is refilled only after a flush.
struct GlyphCacheCell {
    int x = 0, y = 0;
    int glyph = -1;                     // index of the glyph it holds, -1 when free
    uint32_t frame = 0;                 // frame number of the last use
    GlyphCacheCell* prev = nullptr;     // towards the head (most recently taken)
    GlyphCacheCell* next = nullptr;
};
struct GlyphCache {
    int side = 0, cellWidth = 0, cellHeight = 0, cellCount = 0;
    int texture = -1;
    CTexture* textureObject = nullptr;
    uint64_t textureSerial = 0;          // tells the texture from one that took its id (and even its
                                         // address) after the table was emptied
    GlyphCacheCell* cells = nullptr;    // the block of all cells
    GlyphCacheCell* head = nullptr;
    GlyphCacheCell* tail = nullptr;
};

class CFontTQ {
public:
    CFontTQ() = default;
    virtual ~CFontTQ();
    CFontTQ(const CFontTQ&) = delete;
    CFontTQ& operator=(const CFontTQ&) = delete;

    // Fills the font from the FONT record at `offset` of the package. Checks
    // the record, its glyph offsets and kerning counts against the package and
    // the glyphs' ascending order; false with a "Bad game package: FONT:" line
    // on the debug console when they do not hold.
    // glyphsLeft, when given, is what the fonts of one FONT chunk may still
    // list together; this font's glyphs are taken from it.
    bool LoadFromChunk(uint8_t* package, uint32_t size, uint32_t offset, uint64_t* glyphsLeft = nullptr);
    void Clear();

    // Binary search by character; a missing character gives the fallback
    // glyph when the font has one, else null.
    const FontGlyph* FindGlyph(uint32_t character) const;
    int GetCharShift(uint32_t character) const;
    // Sum of the shifts of the UTF-16 characters (0 for those without a glyph).
    int GetTextWidth(std::u16string_view text) const;

    int  GetLineHeight() const { return m_lineHeight; }
    const char* GetFaceName() const { return m_faceName ? m_faceName : ""; }
    int  GetSize() const { return m_size; }
    bool IsBold() const { return m_bold; }
    bool IsItalic() const { return m_italic; }
    int  GetFirst() const { return m_first; }
    int  GetLast() const { return m_last; }
    int  GetCharSet() const { return m_charSet; }
    int  GetAntialias() const { return m_antialias; }
    float GetXScale() const { return m_xscale; }
    float GetYScale() const { return m_yscale; }
    int  GetGlyphCount() const { return m_glyphCount; }
    const FontGlyph* GetGlyph(int i) const { return i >= 0 && i < m_glyphCount ? m_glyphs[i] : nullptr; }
    const TPageEntry* GetEntry() const { return m_entry; }
    int  GetOwnTexture() const { return m_ownTexture; }
    bool IsSpriteFont() const { return m_sprite >= 0; }

    // What font_get_texture hands over: the texture-page entry as a texture
    // value when the font has one, else the own texture id (-1 for none).
    int64_t GetTexture() const;
    // The own texture: package fonts have none; font files and the alpha mask
    // make one once they exist.
    void CreateTexture();
    void ReleaseTexture();

    // The built-in font: glyph i is character first + i with the i-th
    // rectangle {x, y, width, height} of `rects` (4 bytes each) on the given
    // texture, shift = width; its own entry covers (0, 0, 256, 128).
    void CreateDefault(const uint8_t* rects, int first, int last, int textureId);
    // A font whose glyphs are the frames of a sprite: frame j draws the j-th
    // of the UTF-8 characters (at most one per frame; a space is added when
    // none is among them). Proportional glyphs advance by their frame's
    // opaque width, others by the sprite's width, plus the separation.
    // Nothing but clearing happens for a sprite that does not exist.
    void CreateFromSprite(int sprite, const char* characters, bool proportional, int separation);
    void CreateFromSprite(int sprite, std::u16string characters, bool proportional, int separation);
    int  GetSprite() const { return m_sprite; }
    // A font file rendered by FreeType at `size` points: first is kept at 0
    // or more and last at 255 or less. A file that cannot be found or read,
    // or whose glyph cache could not fit a texture the device can make,
    // leaves a font without glyphs and a line on the debug console.
    void CreateFromFile(const char* file, int size, bool bold, bool italic, int first, int last);
    bool IsFontFile() const { return m_face != nullptr; }
    const GlyphCache* GetGlyphCache() const { return m_cache; }

    // One line of UTF-16 text with its left end at x and its top at y.
    // Colours are 0x00BBGGRR, alpha 0..1; angles in degrees, counter-clockwise
    // on the screen. The colour forms blend c1 (top left) to c2 (top right)
    // and c4 (bottom left) to c3 (bottom right) along the whole run.
    void DrawSimple(float x, float y, std::u16string_view text, uint32_t colour, float alpha);
    void DrawTransformed(float x, float y, std::u16string_view text, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha);
    void DrawColour(float x, float y, std::u16string_view text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float alpha);
    void DrawTransformedColour(float x, float y, std::u16string_view text, float xscale, float yscale, float angle,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

private:
    struct RunStyle;
    void DrawRun(float x, float y, std::u16string_view text, const RunStyle& style);
    // The glyph to draw for a character (FindGlyph, and for a font file the
    // glyph brought into the cache).
    const FontGlyph* GlyphForDrawing(uint32_t character);
    int  FindIndex(uint32_t character) const;
    bool LoadFreeTypeFont(const char* file);
    // The cache of a font file, made again when its texture went.
    bool EnsureGlyphCache();
    bool CacheTextureAlive() const;
    void FreeGlyphCache();
    // Takes the cell to reuse for glyph i, renders the glyph into it and
    // uploads it; null when the cache has no cells.
    GlyphCacheCell* AllocCacheCell(int glyph);

    char*  m_faceName = nullptr;      // owned (memory manager)
    int    m_size = 12;
    bool   m_bold = false, m_italic = false;
    int    m_charSet = 0, m_antialias = 3;
    int    m_first = 32, m_last = 128;
    int    m_sprite = -1;
    int    m_pageWidth = 0, m_pageHeight = 0;
    int    m_lineHeight = 0;
    int    m_ownTexture = -1;
    TPageEntry* m_entry = nullptr;
    int    m_glyphCount = 0;
    const FontGlyph** m_glyphs = nullptr;   // owned array; package glyphs are not
    float  m_xscale = 1.0f, m_yscale = 1.0f;
    float  m_margin = 0.0f;
    uint8_t* m_alphaMask = nullptr;         // no constructor fills it yet
    uint8_t* m_ownGlyphs = nullptr;         // the glyph records this font owns (kerning pairs after each)
    TPageEntry* m_ownEntry = nullptr;       // the built-in font's own entry
    // A font file.
    uint8_t* m_fileBytes = nullptr;         // the face reads them for its whole life
    FT_FaceRec_* m_face = nullptr;
    GlyphCache* m_cache = nullptr;
    GlyphCacheCell** m_cellOf = nullptr;    // per glyph: its cell, null when not cached
    int m_cacheSide = 0, m_maxAdvance = 0;  // whole pixels
    int m_ascender = 0;                     // 26.6
};
