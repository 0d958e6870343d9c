/*
 * Checks PNG encoding and decoding, the opaque box with cropping, area scaling and alpha scaling.
 * The images are built in memory, so no asset files are needed. Pixels are reached through At,
 * which points at four bytes with alpha last. The tests share no state and can run in any order.
 */
#include "Image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fennick;

namespace {

// Gives each channel its own formula, so swapped channels or axes show up. Alpha is 0 along the
// first row and column while colour is not: pixel (1, 0) is 7, 0, 1, 0. A round trip must
// therefore keep colour under clear pixels.
Image Pattern(int w, int h)
{
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = static_cast<uint8_t>(x * 7);
            p[1] = static_cast<uint8_t>(y * 13);
            p[2] = static_cast<uint8_t>(x + y);
            p[3] = static_cast<uint8_t>((x * y) % 256);
        }
    return img;
}

TEST(Image, PngRoundTripKeepsEveryByte)
{
    Image img = Pattern(37, 19);
    std::vector<uint8_t> png = EncodePng(img);
    ASSERT_FALSE(png.empty());
    Image back;
    std::string error;
    ASSERT_TRUE(DecodePng(png.data(), png.size(), back, error)) << error;
    EXPECT_EQ(back, img);
    // The encoder's settings are fixed: the same image gives the same bytes.
    EXPECT_EQ(EncodePng(img), png);
}

TEST(Image, DecodeRefusesBrokenInput)
{
    std::vector<uint8_t> good = EncodePng(Pattern(16, 16));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The cuts fall at different depths: 8 bytes is just the PNG signature, and 20 ends inside
    // IHDR, after the width. Dropping 30 bytes removes the 12-byte IEND chunk and part of what
    // precedes it.
    std::vector<Case> cases = {
        {"empty", {}},
        {"not a png", std::vector<uint8_t>(100, 'x')},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"cut in the data", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size()) - 30)},
    };
    std::vector<uint8_t> flipped = good;
    flipped[50] ^= 0xFF;                // inside the image data: the CRC no longer matches
    cases.push_back({"damaged data", flipped});
    for (const Case& c : cases) {
        Image out;
        // Fresh for each case, so a message left by an earlier failure cannot satisfy the check
        // below.
        std::string error;
        EXPECT_FALSE(DecodePng(c.bytes.data(), c.bytes.size(), out, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(Image, OpaqueBoxAndCrop)
{
    Image img(10, 8);
    EXPECT_TRUE(OpaqueBox(img).Empty());
    // Alpha 1 is already enough for a pixel to count towards the box.
    img.At(2, 3)[3] = 1;
    img.At(7, 5)[3] = 255;
    Box b = OpaqueBox(img);
    EXPECT_EQ(b.left, 2);
    EXPECT_EQ(b.top, 3);
    EXPECT_EQ(b.right, 7);
    EXPECT_EQ(b.bottom, 5);
    Image c = Crop(img, b);
    // Right and bottom are inclusive, so the width is 7 - 2 + 1 = 6 and the height 5 - 3 + 1 = 3.
    EXPECT_EQ(c.width, 6);
    EXPECT_EQ(c.height, 3);
    EXPECT_EQ(c.Alpha(0, 0), 1);
    EXPECT_EQ(c.Alpha(5, 2), 255);
}

TEST(Image, ScaleAreaKeepsAFlatColourAndHalvesCoverage)
{
    // 142 / 9 is not whole, so output pixels take in fractions of source pixels; rounding must
    // still not shift a flat colour.
    Image img(142, 142);
    Fill(img, 40, 100, 200, 255);
    Image small = ScaleArea(img, 9, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const uint8_t* p = small.At(x, y);
            EXPECT_EQ(p[0], 40);
            EXPECT_EQ(p[1], 100);
            EXPECT_EQ(p[2], 200);
            EXPECT_EQ(p[3], 255);
        }
    // Left half opaque red, right half clear: the middle column of a 2:1 scale
    // is half covered and keeps the colour of the covered half.
    Image half(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            uint8_t* p = half.At(x, y);
            p[0] = 255;
            p[3] = 255;
        }
    Image s = ScaleArea(half, 3, 1);
    EXPECT_EQ(s.Alpha(0, 0), 255);
    // Each output column covers 4/3 source columns. The middle one takes 2/3 from each half,
    // giving 255 / 2 = 127.5, rounded to 128.
    EXPECT_EQ(s.Alpha(1, 0), 128);
    // Colour is weighted by alpha; a plain average with the clear half would darken the red.
    EXPECT_EQ(s.At(1, 0)[0], 255);
    EXPECT_EQ(s.Alpha(2, 0), 0);
}

TEST(Image, ScaleAlpha)
{
    struct Case { uint8_t in; int factor; uint8_t out; };
    // The factor is out of 255, not a percentage: 128 * 100 / 255 is about 50.2 and gives 50,
    // while 1 * 100 / 255 falls to 0.
    const Case kCases[] = {{255, 100, 100}, {0, 100, 0}, {128, 100, 50}, {255, 255, 255}, {1, 100, 0}};
    for (const Case& c : kCases) {
        Image img(1, 1);
        img.At(0, 0)[3] = c.in;
        EXPECT_EQ(ScaleAlpha(img, c.factor).Alpha(0, 0), c.out) << int(c.in) << " x " << c.factor;
    }
}

} // namespace
