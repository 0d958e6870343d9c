// Colour helpers: conversions, merging and HSV, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/GR_Colour.h"

TEST(Colour, HueSaturationValueOfColours)
{
    struct Case { uint32_t colour; int hue, sat, val; };
    static const Case kCases[] = {
        {0x0000FF, 0, 255, 255},     // red
        {0x00FF00, 85, 255, 255},    // green
        {0xFF0000, 170, 255, 255},   // blue
        {0x808080, 0, 0, 128},       // grey: no saturation
        {0x000000, 0, 0, 0},
        {0xFFFFFF, 0, 0, 255},
        {0x00FFFF, 43, 255, 255},    // yellow: 60 degrees
        {0xFF00FF, 213, 255, 255},   // magenta: 300 degrees
        {0x7F00FF, 234, 255, 255},   // red 255, blue 127: 330.1 degrees
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Colour_GetHue(c.colour), c.hue) << std::hex << c.colour;
        EXPECT_EQ(Colour_GetSaturation(c.colour), c.sat) << std::hex << c.colour;
        EXPECT_EQ(Colour_GetValue(c.colour), c.val) << std::hex << c.colour;
    }
}

TEST(Colour, MakeFromHSV)
{
    // With saturation 0 the result is a grey made from the value alone: 0, 0, 128 gives 0x808080.
    struct Case { int h, s, v; uint32_t colour; };
    static const Case kCases[] = {
        {0, 0, 255, 0xFFFFFF},
        {255, 255, 255, 0x0000FF},   // hue 255 is 360 degrees, which counts as 0
        {0, 255, 255, 0x0000FF},
        {85, 255, 255, 0x00FF00},
        {170, 255, 255, 0xFF0000},
        {300, 255, 255, Colour_MakeHSV(44, 255, 255)},   // only the low 8 bits of the hue
        {0, 0, 128, 0x808080},
        {0, 0, 0, 0x000000},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Colour_MakeHSV(c.h, c.s, c.v), c.colour) << c.h << " " << c.s << " " << c.v;
}

TEST(Colour, HSVRoundTripOfPrimariesAndGreys)
{
    // These colours survive the trip through one byte per part. Colours in between need not:
    // yellow's hue is stored as 43, which stands for 60.7 degrees and not 60.
    for (uint32_t c : {0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFu, 0x404040u}) {
        ColourTriple t = Colour_ToHSV(c);
        EXPECT_EQ(Colour_FromHSV(t), c) << std::hex << c;
    }
}

TEST(Colour, MergeRoundsHalvesToEven)
{
    // Each channel is a x (1 - amount) + b x amount, rounded and then cut to 8 bits. The amount is
    // not held to the range 0 to 1, so 2.0 gives 510 = 0x1FE, of which 0xFE is left.
    struct Case { uint32_t a, b; double amount; uint32_t expect; };
    static const Case kCases[] = {
        {0x000000, 0xFFFFFF, 0.5, 0x808080},   // 127.5 rounds to the even 128
        {0x000000, 0xFFFFFF, 0.0, 0x000000},
        {0x000000, 0xFFFFFF, 1.0, 0xFFFFFF},
        {0x0000FF, 0xFF0000, 0.25, 0x4000BF},  // 191.25 and 63.75
        {0x010101, 0x020202, 0.5, 0x020202},   // 1.5 rounds to 2
        {0x030303, 0x020202, 0.5, 0x020202},   // 2.5 rounds to 2
        {0x000000, 0xFFFFFF, 2.0, 0xFEFEFE},   // 510 masked to 8 bits
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Colour_Merge(c.a, c.b, c.amount), c.expect) << std::hex << c.a << " " << c.b << " " << c.amount;
    // The float version rounds the same way, 127.5 to 128.
    EXPECT_EQ(Colour_MergeF(0x000000, 0xFFFFFF, 0.5f), 0x808080u);
    EXPECT_EQ(Colour_Merge(0x123456, 0x654321, std::nan("")), 0u);   // NaN never crashes
}

TEST(Colour, AlphaAndVertexWords)
{
    struct Case { double alpha; uint32_t byte; };
    // The product with 255 is cut off, not rounded: 0.999 gives 254.745 and so 254, 0.5 gives 127.
    // Values outside 0 to 1 are held to 0 and 255.
    static const Case kCases[] = {{0.999, 254}, {1.0, 255}, {1.5, 255}, {-0.1, 0}, {0.5, 127}, {0.0, 0}};
    for (const Case& c : kCases) EXPECT_EQ(Colour_AlphaToByte(c.alpha), c.byte) << c.alpha;
    EXPECT_EQ(Colour_AlphaToByte(std::nan("")), 0u);
    // Red and blue change places: 0x112233 is blue 11, green 22, red 33, and the vertex word holds
    // alpha, red, green, blue.
    EXPECT_EQ(Colour_ToVertexARGB(0x112233, 0x80), 0x80332211u);
    // The old top byte, 0xAB, is replaced and not combined with the new alpha.
    EXPECT_EQ(Colour_WithAlpha(0xAB112233, 0x7F), 0x7F112233u);
    ColourTriple t;
    Colour_SetRGB(t, 1, 2, 3);
    EXPECT_EQ(Colour_FromBytes(t), 0x030201u);
}
