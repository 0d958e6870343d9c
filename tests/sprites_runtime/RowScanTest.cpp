// The row scans that go several pixels at a time (the opaque box, alpha
// masks with a tolerance, the background removal) against plain per-pixel
// models, at widths around their step sizes and with alpha at every edge.
#include "graphics/Bitmap32.h"
#include "sprites/Sprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Pseudo-random pixels, many of them fully transparent or of one colour.
std::vector<uint32_t> Pixels(int w, int h, uint32_t seed)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    uint32_t s = seed * 2654435761u + 1;
    for (uint32_t& p : px) {
        s = s * 1103515245u + 12345u;
        const uint32_t r = s >> 8;
        switch (r % 5) {
        case 0: p = 0; break;
        case 1: p = 0x00123456u; break;                     // the background colour below, clear
        case 2: p = 0xFF123456u; break;                     // and opaque
        default: p = (r & 0xFF) << 24 | (r * 7919u & 0xFFFFFF); break;
        }
    }
    return px;
}

TEST(RowScans, OpaqueBoundsMasksAndRemovalAgreeWithPerPixelModels)
{
    for (int w : {1, 3, 4, 5, 7, 8, 15, 16, 17, 31, 33, 64, 70, 130}) {
        for (int h : {1, 2, 5}) {
            for (uint32_t seed = 0; seed < 6; ++seed) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " seed " << seed);
                std::vector<uint32_t> px = Pixels(w, h, seed + uint32_t(w * 31 + h));
                if (seed == 0) std::fill(px.begin(), px.end(), 0u);   // nothing opaque
                if (seed == 1) px[px.size() - 1] = 0x01000000u;        // the last pixel only
                if (seed == 2)   // scattered pixels with alpha: the box widens row after row
                    for (size_t i = 0; i < px.size(); ++i)
                        if (i % 13 != 5) px[i] &= 0xFFFFFF;
                if (seed == 3)   // alpha only beside the edges of 16-pixel runs, wide clear runs between
                    for (size_t i = 0; i < px.size(); ++i) {
                        const int x = int(i % size_t(w)), y = int(i / size_t(w));
                        if (!((y == h / 2 && x % 16 == 15) || (y == 0 && x % 32 == 16))) px[i] &= 0xFFFFFF;
                    }
                const CBitmap32 b = CBitmap32::ConstructFromBitmap({px.data(), w, h}, false, false);

                int l = w - 1, t = h - 1, r = 0, bo = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (px[size_t(y) * size_t(w) + size_t(x)] >> 24) {
                            l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), bo = std::max(bo, y);
                        }
                int gl, gt, gr, gb;
                b.GetOpaqueBounds(gl, gt, gr, gb);
                EXPECT_EQ(gl, l);
                EXPECT_EQ(gt, t);
                EXPECT_EQ(gr, r);
                EXPECT_EQ(gb, bo);

                CSprite s;
                s.width = w;
                s.height = h;
                for (int tolerance : {0, 127, 254, 255}) {
                    CollisionMask m;
                    s.BuildMask(nullptr, m, &b, 0, tolerance);
                    ASSERT_EQ(m.pixels.size(), px.size());
                    for (size_t i = 0; i < px.size(); ++i)
                        ASSERT_EQ(m.pixels[i], int(px[i] >> 24) > tolerance ? 1 : 0) << i << " tolerance " << tolerance;
                    // The packed rows: column x at bit x % 64 of word x / 64, then a clear word.
                    ASSERT_TRUE(m.Packed(w, h));
                    const size_t words = CollisionMask::RowWords(w);
                    ASSERT_EQ(m.bits.size(), words * size_t(h));
                    for (int y = 0; y < h; ++y)
                        for (size_t k = 0; k < words; ++k) {
                            uint64_t want = 0;
                            for (int x = int(k * 64); x < std::min(w, int(k * 64 + 64)); ++x)
                                if (m.pixels[size_t(y) * size_t(w) + size_t(x)]) want |= uint64_t(1) << (x % 64);
                            ASSERT_EQ(m.bits[size_t(y) * words + k], want) << "row " << y << " word " << k;
                        }
                }

                // Removal of the bottom-left colour, then the colour bleed,
                // against the rule pass after pass: clear pixels take the
                // colour of the first neighbour with alpha, left, right,
                // above, below.
                for (bool opaque : {false, true}) {
                    std::vector<uint32_t> m = px;
                    const uint32_t back = px[size_t(h - 1) * size_t(w)] & 0xFFFFFF;
                    for (uint32_t& p : m) {
                        if (opaque) p |= 0xFF000000u;
                        if ((p & 0xFFFFFF) == back) p &= 0xFFFFFF;
                    }
                    auto at = [&](int x, int y) -> uint32_t& { return m[size_t(y) * size_t(w) + size_t(x)]; };
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            if (at(x, y) >> 24) continue;
                            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                            for (int k = 0; k < 4; ++k)
                                if (nx[k] >= 0 && nx[k] < w && ny[k] >= 0 && ny[k] < h && (at(nx[k], ny[k]) >> 24)) {
                                    at(x, y) = at(nx[k], ny[k]) & 0xFFFFFF;
                                    break;
                                }
                        }
                    const CBitmap32 rb = opaque ? CBitmap32::ConstructFromAnyBitmap({px.data(), w, h}, true, false)
                                                : CBitmap32::ConstructFromBitmap({px.data(), w, h}, true, false);
                    ASSERT_EQ(std::vector<uint32_t>(rb.GetData(), rb.GetData() + m.size()), m) << "opaque " << opaque;
                }
            }
        }
    }
}

} // namespace
