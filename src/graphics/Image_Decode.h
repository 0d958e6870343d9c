// JPEG (libjpeg), GIF (giflib), PNG (through the PNG reader) and BMP images held in memory, decoded into 32-bit
// pixels (0xAARRGGBB words, in memory blue, green, red, alpha). Every decoder
// checks sizes against the data and refuses images wider or taller than
// kImageMaxSide, or of more than kImageMaxPixels pixels (the PNG reader's
// bound), before allocating; a refused or damaged image gives no pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/PixelVector.h"

constexpr int kImageMaxSide = 16384;
constexpr int64_t kImageMaxPixels = int64_t(1) << 26;

// A width and height the decoders take.
inline bool Image_SizeAccepted(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide &&
           width * height <= kImageMaxPixels;
}

// Memory the process may still take, in bytes: the machine's available
// memory, cut to what the control group's limit and the address-space
// limit leave. A hook, so that a test can stand in a small figure.
uint64_t Image_MemoryAvailable();
extern uint64_t (*g_pfnImageMemoryAvailable)();
// Whether a picture of this size may be decoded: loading it holds at most
// two copies of its pixels at once (the decoded pixels, which become the
// bitmap, and the device's texture), so both must fit in what is available.
// Otherwise, when log is set, a line on the debug console says so, and the
// decoder gives no image: the picture is refused whole, never half-loaded.
bool Image_CopiesFit(int64_t width, int64_t height, bool log = true);

struct DecodedImage {
    PixelVector pixels;   // width x height words, rows top to bottom
    int width = 0;
    int height = 0;
};

// A JPEG that libjpeg rejects, at any point, gives false (never ends the program).
bool JPEG_Decode(const void* data, size_t size, DecodedImage& out);
// The first image of a GIF, placed at its position on the logical screen
// with its own colour map (else the global one; neither gives false); its
// transparent index, when it has one, gives alpha 0; the rest of the screen
// is transparent. Only that image is read (what follows it, frames or
// damage, is never looked at), one row at a time, and it is bounded like
// the screen.
bool GIF_Decode(const void* data, size_t size, DecodedImage& out);
// A PNG through the PNG reader (its bounds and its messages), its pixels
// decoded straight into the image's own block (no copy is made of them).
bool PNG_Decode(const void* data, size_t size, DecodedImage& out);
// An uncompressed BMP of 1, 4, 8, 24 or 32 bits a pixel (rows bottom-up, or
// top-down for a negative height), opaque; offsets, palette and rows are
// checked against the data.
bool BMP_Decode(const void* data, size_t size, DecodedImage& out);
