// RGBA images for the asset tools: PNG in and out, opaque boxes, copies and
// the area-averaging scale that makes the shrinking card frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fennick {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;          // rows top to bottom, 4 bytes a pixel, not premultiplied

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}

    uint8_t*       At(int x, int y)       { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    uint8_t Alpha(int x, int y) const { return At(x, y)[3]; }
    bool operator==(const Image& o) const { return width == o.width && height == o.height && rgba == o.rgba; }
};

// Inclusive box of the pixels whose alpha is not 0; empty when there are none.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool Empty() const { return right < left || bottom < top; }
    int Width() const { return Empty() ? 0 : right - left + 1; }
    int Height() const { return Empty() ? 0 : bottom - top + 1; }
};

// Reads a PNG file of any colour type as 8-bit RGBA. False with a message in
// `error` when the file cannot be read or is not a PNG.
bool LoadPng(const std::string& path, Image& out, std::string& error);
bool DecodePng(const uint8_t* data, size_t size, Image& out, std::string& error);

// Encodes 8-bit RGBA with fixed settings, so the same image gives the same bytes.
std::vector<uint8_t> EncodePng(const Image& image);
bool SavePng(const std::string& path, const Image& image, std::string& error);

Box OpaqueBox(const Image& image);
Image Crop(const Image& image, const Box& box);
// Copies `src` into `dst` with its top-left corner at (x, y), replacing pixels.
void Blit(Image& dst, const Image& src, int x, int y);
// Draws `src` over `dst` at (x, y) with alpha blending (for contact sheets).
void BlendOver(Image& dst, const Image& src, int x, int y);
// Scales to w x h by averaging the covered source area (alpha-weighted colour).
Image ScaleArea(const Image& src, int w, int h);
// Every alpha multiplied by factor / 255, rounded.
Image ScaleAlpha(const Image& src, int factor);
void Fill(Image& image, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

} // namespace fennick
