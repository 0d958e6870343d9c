// The pixels of a PNG screen the capture runner saved (or a reference
// picture), as 0xAARRGGBB words; empty when the file cannot be read.
#pragma once
#include "graphics/Image_PNG.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint32_t> ScreenPixels_Load(const std::string& path, int& w, int& h)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    PngImage image;
    if (bytes.empty() || !ReadPNG_Load(bytes.data(), bytes.size(), image)) return {};
    w = image.width;
    h = image.height;
    std::vector<uint32_t> px(image.pixels, image.pixels + size_t(w) * size_t(h));
    ReadPNG_Free(image);
    return px;
}
