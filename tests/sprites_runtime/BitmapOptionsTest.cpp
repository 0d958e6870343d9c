// The bitmap passes every loaded sprite goes through (the opaque box, the
// background removal with its colour bleed) against plain models of them, on
// pictures with clear pixels in rows, columns, corners and scattered.
#include "graphics/Bitmap32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Pixels are 0xAARRGGBB words, row after row from the top.
struct Picture {
    const char* name;
    int width, height;
    std::vector<uint32_t> pixels;
};

std::vector<Picture> Pictures()
{
    std::vector<Picture> out;
    uint32_t seed = 20611;
    // A generator with a fixed seed, wrapping at 32 bits, so every run sees the same pictures.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    const uint32_t key = 0x00FF00FFu;
    auto make = [&](const char* name, int w, int h, auto clearAt) {
        Picture p{name, w, h, {}};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t colour = (next() >> 8) & 0xFFFFFF;
                // Clear pixels start as the opaque key colour and become transparent only through
                // the removal. A random colour that happens to equal the key is replaced by 1, so
                // the key stands only where clearAt asked for it.
                p.pixels.push_back(clearAt(x, y) ? 0xFF000000u | key : 0xFF000000u | (colour == key ? 1 : colour));
            }
        out.push_back(p);
    };
    // Here the bottom-left pixel is left to the generator, so the colour removed is whichever one
    // lands there. In the other pictures that corner is clear, and the key is what goes.
    make("scattered", 37, 23, [&](int, int) { return next() % 3 == 0; });
    make("border", 20, 12, [](int x, int y) { return x == 0 || y == 0 || x == 19 || y == 11; });
    make("all clear", 5, 4, [](int, int) { return true; });
    make("one opaque pixel", 9, 7, [](int x, int y) { return !(x == 6 && y == 2); });
    make("column", 1, 9, [](int, int y) { return y % 2 == 0; });
    make("row", 11, 1, [](int x, int) { return x % 4 != 1; });
    return out;
}

// Straightforward models of the two passes.
void ModelBounds(const Picture& p, const std::vector<uint32_t>& px, int& l, int& t, int& r, int& b)
{
    // The box starts inverted and stays so when no pixel has alpha: the 5x4 picture that is all
    // clear gives l = 4, t = 3, r = 0, b = 0.
    l = p.width - 1, t = p.height - 1, r = 0, b = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (px[size_t(y) * p.width + x] >> 24) {
                l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
            }
}

std::vector<uint32_t> ModelRemoval(const Picture& p)
{
    std::vector<uint32_t> px = p.pixels;
    // The background is the first pixel of the last row, compared by colour alone without its
    // alpha.
    const uint32_t back = px[size_t(p.height - 1) * p.width] & 0xFFFFFF;
    for (uint32_t& v : px)
        if ((v & 0xFFFFFF) == back) v &= 0xFFFFFF;
    // Neighbours are read from this copy, so the bleed reaches one pixel deep. A filled pixel
    // keeps alpha 0 and could not pass its colour on in any case.
    const std::vector<uint32_t> removed = px;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (removed[size_t(y) * p.width + x] >> 24) continue;
            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int i = 0; i < 4; ++i) {
                if (nx[i] < 0 || ny[i] < 0 || nx[i] >= p.width || ny[i] >= p.height) continue;
                const uint32_t n = removed[size_t(ny[i]) * p.width + nx[i]];
                if (n >> 24) {
                    // Takes the colour but not the alpha: beside 0xFF123456 the clear pixel
                    // becomes 0x00123456. The first neighbour with alpha wins, in the order left,
                    // right, above, below; without one the pixel keeps the background colour.
                    px[size_t(y) * p.width + x] = n & 0xFFFFFF;
                    break;
                }
            }
        }
    return px;
}

} // namespace

TEST(SpriteBitmapPasses, RemovalBleedAndOpaqueBoxMatchTheirModels)
{
    for (const Picture& p : Pictures()) {
        CBitmap32 b(p.pixels.data(), p.width, p.height);
        b.ApplyOptions(true, false);
        const std::vector<uint32_t> want = ModelRemoval(p);
        // Must hold before std::equal, which would otherwise read past the end of a smaller
        // bitmap.
        ASSERT_EQ(b.GetWidth() * b.GetHeight(), int(want.size())) << p.name;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), b.GetData())) << p.name;
        int l, t, r, bo, ml, mt, mr, mb;
        b.GetOpaqueBounds(l, t, r, bo);
        ModelBounds(p, want, ml, mt, mr, mb);
        EXPECT_EQ(l, ml) << p.name;
        EXPECT_EQ(t, mt) << p.name;
        EXPECT_EQ(r, mr) << p.name;
        EXPECT_EQ(bo, mb) << p.name;
    }
}
