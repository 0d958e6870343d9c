// Gradients of every kind (and one that is none) against a plain Python
// model of the rules with round() (tests/data/backgrounds/gradients.expect,
// made by make_gradients.py beside it; its kind 3 repaints ring by ring).
#include "graphics/Bitmap32.h"
#include "graphics/GR_Colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Gradient, EveryKindAgreesWithTheModel)
{
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/backgrounds/gradients.expect");
    ASSERT_TRUE(f);
    std::string line;
    int rows = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        int w = 0, h = 0, kind = 0;
        in >> w >> h >> kind;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " kind " + std::to_string(kind));
        const CBitmap32 b = CBitmap32::ConstructGradient(w, h, 0x102030, 0xF0E0D0, kind);
        ASSERT_EQ(b.GetWidth(), w);
        ASSERT_EQ(b.GetHeight(), h);
        std::string word;
        for (int i = 0; in >> word; ++i) {
            ASSERT_LT(i, w * h);
            EXPECT_EQ(b.Pixel(i % w, i / w), uint32_t(std::stoul(word, nullptr, 16)))
                << "(" << i % w << ", " << i / w << ")";
        }
        ++rows;
    }
    EXPECT_EQ(rows, 6 * 7);
}

// Kind 3 at larger and lopsided sizes against the rule itself: every ring
// painted in turn over the ones before it.
TEST(Gradient, EllipsesAgreeWithRingByRingRepainting)
{
    const uint32_t c1 = 0x102030, c2 = 0xF0E0D0;
    for (const auto [w, h] : {std::pair{64, 64}, {100, 37}, {37, 100}, {200, 5}, {129, 131}, {3, 300}, {2, 2}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const double half = std::min(w, h) / 2.0;
        std::vector<double> t(size_t(w) * size_t(h), 0.0);
        for (int i = 0; i < half; ++i) {
            const double rx = (w - 2.0 * i) / 2.0, ry = (h - 2.0 * i) / 2.0;
            for (int y = i; y < h - i; ++y)
                for (int x = i; x < w - i; ++x) {
                    const double dx = (x - w / 2.0) / rx, dy = (y - h / 2.0) / ry;
                    if (dx * dx + dy * dy <= 1.0) t[size_t(y) * size_t(w) + size_t(x)] = i / half;
                }
        }
        const CBitmap32 b = CBitmap32::ConstructGradient(w, h, c1, c2, 3);
        const CBitmap32 first(1, 1, c1);
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double ti = t[size_t(y) * size_t(w) + size_t(x)];
                // The colour of t through a one-pixel gradient of that blend.
                const uint32_t c = Colour_Merge(c1, c2, ti);
                const uint32_t want = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
                if (b.Pixel(x, y) != want && ++mismatches < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ")";
            }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(b.Pixel(0, 0), first.Pixel(0, 0)) << "the corner keeps colour 1";
    }
}

TEST(Gradient, FourPixelsBlackToWhite)
{
    const CBitmap32 b = CBitmap32::ConstructGradient(4, 1, 0x000000, 0xFFFFFF, 0);
    const uint32_t want[] = {0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFBFBFBFu};   // 0, 64, 128, 191
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.Pixel(x, 0), want[x]) << x;
}

} // namespace
