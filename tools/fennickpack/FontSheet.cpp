/*
 * Turns a range of characters into a single glyph sheet by trying pixel sizes from large to small.
 * For each size, every character is rendered into a cell of its own, then the cells are laid out
 * in rows, and the first size whose rows fit wins. Cell pixels and metrics travel together until
 * the layout has given them positions; only then are they copied into the result. The result is
 * not touched before a size has fitted, so a failed call leaves it as it was.
 */
#include "FontSheet.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>

namespace fennick {

namespace {

struct RenderedGlyph {
    Glyph glyph;
    Image pixels;                      // the cell's image
};

// Lays the cells out in rows; false when they do not fit.
bool Place(std::vector<RenderedGlyph>& glyphs, int sheetWidth, int sheetHeight, int lineHeight)
{
    int x = 0, y = 0;
    for (RenderedGlyph& g : glyphs) {
        // A cell wider than the sheet would pass the wrap below and be placed at x 0 regardless,
        // sticking out on the right.
        if (g.glyph.width > sheetWidth) return false;
        // The spare pixel after each cell may hang over the edge, as only the cell itself is
        // tested. With a sheet 100 wide and cells of 30, x runs 0, 31, 62, and the fourth cell (93
        // + 30) starts a new row.
        if (x + g.glyph.width > sheetWidth) {
            x = 0;
            y += lineHeight + 1;
        }
        if (y + lineHeight > sheetHeight) return false;
        g.glyph.x = x;
        g.glyph.y = y;
        x += g.glyph.width + 1;
    }
    return true;
}

// Replaces the contents of out and sets lineHeight for this size. The face keeps the chosen size
// afterwards, so each call sets it anew.
bool RenderAt(FT_Face face, int pixels, int first, int last, std::vector<RenderedGlyph>& out, int& lineHeight,
              std::string& error)
{
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
        error = "cannot set the pixel size";
        return false;
    }
    // FreeType metrics are in 1/64 pixel. Both parts round away from the baseline so that no line
    // is cut: an ascender of 600 becomes 10, and a descender of -130 shifts to -3 and becomes 3.
    const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    const int descender = static_cast<int>(-(face->size->metrics.descender >> 6));
    lineHeight = ascender + descender;
    out.clear();
    for (int c = first; c <= last; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
            error = "cannot render character " + std::to_string(c);
            return false;
        }
        // The slot is overwritten by the next FT_Load_Char, so its pixels have to be copied within
        // this round.
        FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
        // The cell spans the pen position to the advance, widened by any overhang. With
        // bitmap_left -1, a bitmap 10 wide and an advance of 8, it runs from -1 to 9: width 10,
        // offset -1, shift 8.
        const int left = std::min(0, slot->bitmap_left);
        const int right = std::max(advance, slot->bitmap_left + static_cast<int>(bm.width));
        RenderedGlyph g;
        g.glyph.character = c;
        g.glyph.width = std::max(1, right - left);
        g.glyph.height = lineHeight;
        g.glyph.shift = advance;
        g.glyph.offset = left;
        g.pixels = Image(g.glyph.width, lineHeight);
        const int ox = slot->bitmap_left - left;
        // bitmap_top counts upwards from the baseline, while rows count downwards from the
        // ascender: ascender 10 and top 7 put the first row at 3.
        const int oy = ascender - slot->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const int y = oy + static_cast<int>(row);
            if (y < 0 || y >= lineHeight) continue;
            for (unsigned col = 0; col < bm.width; ++col) {
                const int x = ox + static_cast<int>(col);
                if (x < 0 || x >= g.glyph.width) continue;
                uint8_t* p = g.pixels.At(x, y);
                p[0] = p[1] = p[2] = 255;
                // Rows are pitch bytes apart, which can be more than the width. The cast keeps the
                // product signed, as pitch is a signed number and row is not.
                p[3] = bm.buffer[static_cast<long>(row) * bm.pitch + col];
            }
        }
        // Transparent pixels stay white too, so filtering at the edges keeps the colour.
        for (size_t i = 0; i < g.pixels.rgba.size(); i += 4)
            g.pixels.rgba[i] = g.pixels.rgba[i + 1] = g.pixels.rgba[i + 2] = 255;
        out.push_back(std::move(g));
    }
    return true;
}

} // namespace

bool RenderFontSheet(const std::string& fontPath, int startPixels, int first, int last, int sheetWidth,
                     int sheetHeight, FontSheet& out, std::string& error)
{
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        error = "cannot start FreeType";
        return false;
    }
    // The guard frees the library on every return. Faces must be released before it, which is why
    // each path below calls FT_Done_Face first.
    std::unique_ptr<FT_LibraryRec_, FT_Error (*)(FT_Library)> libGuard(lib, FT_Done_FreeType);
    FT_Face face = nullptr;
    if (FT_New_Face(lib, fontPath.c_str(), 0, &face) != 0) {
        error = "cannot read the font " + fontPath;
        return false;
    }
    for (int pixels = startPixels; pixels >= 4; --pixels) {
        std::vector<RenderedGlyph> glyphs;
        int lineHeight = 0;
        // A rendering error ends the search at once; only a failed layout moves on to a smaller
        // size.
        if (!RenderAt(face, pixels, first, last, glyphs, lineHeight, error)) {
            FT_Done_Face(face);
            return false;
        }
        if (!Place(glyphs, sheetWidth, sheetHeight, lineHeight)) continue;
        out.pixelSize = pixels;
        out.sheet = Image(sheetWidth, sheetHeight);
        Fill(out.sheet, 255, 255, 255, 0);
        out.glyphs.clear();
        for (RenderedGlyph& g : glyphs) {
            Blit(out.sheet, g.pixels, g.glyph.x, g.glyph.y);
            out.glyphs.push_back(g.glyph);
        }
        FT_Done_Face(face);
        return true;
    }
    FT_Done_Face(face);
    error = "the glyphs do not fit the sheet at any size";
    return false;
}

} // namespace fennick
