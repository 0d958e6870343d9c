// Renders a font's characters with FreeType into one glyph sheet: every glyph
// a cell of the font's full line height, the image white with the coverage as
// alpha, and the metrics a font record of the package holds for each glyph.
#pragma once
#include "Image.h"

#include <string>
#include <vector>

namespace fennick {

struct Glyph {
    int character = 0;
    int x = 0, y = 0;                  // cell on the sheet
    int width = 0, height = 0;         // cell size; height is the line height
    int shift = 0;                     // advance to the next character
    int offset = 0;                    // where the cell is drawn, from the pen position
};

struct FontSheet {
    int pixelSize = 0;                 // FreeType pixel size that was used
    Image sheet;
    std::vector<Glyph> glyphs;         // first .. last, in order
};

// Renders characters first..last of the font file at the largest pixel size,
// starting from `startPixels` and going down, whose cells fit the sheet
// (1-pixel gaps between cells). False with a message when the font cannot be
// read or nothing fits.
bool RenderFontSheet(const std::string& fontPath, int startPixels, int first, int last,
                     int sheetWidth, int sheetHeight, FontSheet& out, std::string& error);

} // namespace fennick
