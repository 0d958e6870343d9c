// Gradients of every kind (and one that is none) against a plain Python
// model of the rules with round() (tests/data/backgrounds/gradients.expect,
// made by make_gradients.py beside it; its kind 3 repaints ring by ring).
#include "graphics/Bitmap32.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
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

TEST(Gradient, FourPixelsBlackToWhite)
{
    const CBitmap32 b = CBitmap32::ConstructGradient(4, 1, 0x000000, 0xFFFFFF, 0);
    const uint32_t want[] = {0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFBFBFBFu};   // 0, 64, 128, 191
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.Pixel(x, 0), want[x]) << x;
}

} // namespace
