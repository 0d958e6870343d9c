// The built-in images the runner carries: the particle shapes (entries 0 to
// 14, 64 x 64, white with the shape in the alpha channel), drawn here at
// start-up as "RAW " blocks and laid out as the built-in image table (a
// 32-bit count, then byte count and offset from the table start per image).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kBuiltinShapeCount = 15;
constexpr int kBuiltinShapeSize = 64;

// The table, made on first use and kept for the program's life.
const uint8_t* GR_BuiltinImageTable(size_t& size);
