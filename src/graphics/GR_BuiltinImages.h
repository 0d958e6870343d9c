// The built-in images the runner carries: the particle shapes (entries 0 to
// 14, 64 x 64, white with the shape in the alpha channel) and the glyph sheet
// of the built-in font (entry 15, 256 x 128, white glyphs in the alpha
// channel), drawn here at start-up as "RAW " blocks and laid out as the
// built-in image table (a 32-bit count, then byte count and offset from the
// table start per image).
//
// The glyphs are rendered with FreeType from Debian's DejaVu Sans; without
// that font file the sheet stays empty and a line says so.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kBuiltinShapeCount = 15;
constexpr int kBuiltinShapeSize = 64;
constexpr int kBuiltinFontImage = 15;
constexpr int kBuiltinFontWidth = 256, kBuiltinFontHeight = 128;
constexpr int kBuiltinFontFirst = 32, kBuiltinFontLast = 136;   // characters, Windows-1252 above 127
constexpr int kBuiltinFontGlyphs = kBuiltinFontLast - kBuiltinFontFirst + 1;

// Rectangle {x, y, width, height} of each glyph on the sheet, character
// kBuiltinFontFirst first. Made together with the table.
const uint8_t* GR_BuiltinFontRects();

// The table, made on first use and kept for the program's life. Asked for
// while it is being made, it waits until it is done.
const uint8_t* GR_BuiltinImageTable(size_t& size);
// Starts making the table on a thread of its own, once a process, so that the
// start-up does other work meanwhile.
void GR_BuiltinImages_StartMaking();
