// The bitmap constructors over a view of someone else's 32-bit pixels: alpha
// kept or made opaque before the options, an empty view, and the byte order
// of the RGBA copy.
#include "graphics/Bitmap32.h"

#include <gtest/gtest.h>

#include <vector>

TEST(BitmapConstruct, AlphaKeptOrMadeOpaqueBeforeTheOptions)
{
    // 3 x 2; the bottom-left colour (0x102030) is the background.
    const std::vector<uint32_t> px = {0x80AABBCCu, 0x00102030u, 0x40112233u,
                                      0xFF102030u, 0x7F445566u, 0xFF102030u};
    const BitmapView view{px.data(), 3, 2};
    struct Case {
        bool keepAlpha, remove;
        std::vector<uint32_t> expect;
    };
    const Case cases[] = {
        {true, false, px},
        {false, false, {0xFFAABBCCu, 0xFF102030u, 0xFF112233u, 0xFF102030u, 0xFF445566u, 0xFF102030u}},
        // Removed pixels take the colour of their first opaque neighbour
        // (left, right, above, below).
        {false, true, {0xFFAABBCCu, 0x00AABBCCu, 0xFF112233u, 0x00445566u, 0xFF445566u, 0x00445566u}},
        {true, true, {0x80AABBCCu, 0x00AABBCCu, 0x40112233u, 0x00445566u, 0x7F445566u, 0x00445566u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keepAlpha << " remove " << c.remove);
        const CBitmap32 b = CBitmap32::Construct(view, c.remove, false, c.keepAlpha);
        ASSERT_TRUE(b.IsValid());
        ASSERT_EQ(b.GetWidth(), 3);
        ASSERT_EQ(b.GetHeight(), 2);
        EXPECT_EQ(std::vector<uint32_t>(b.GetData(), b.GetData() + 6), c.expect);
    }
    EXPECT_EQ(CBitmap32::ConstructFromBitmap(view, false, false).Pixel(2, 0), 0x40112233u);
    EXPECT_EQ(CBitmap32::ConstructFromAnyBitmap(view, false, false).Pixel(2, 0), 0xFF112233u);
    // Smoothing lowers the alpha around a removed pixel by 32.
    EXPECT_EQ(CBitmap32::ConstructFromAnyBitmap(view, true, true).Pixel(0, 0) >> 24, 0xFFu - 32 - 32);
}

TEST(BitmapConstruct, AnEmptyViewGivesAnInvalidBitmap)
{
    const uint32_t one = 0xFF000000u;
    for (const BitmapView v : {BitmapView{nullptr, 2, 2}, BitmapView{&one, 0, 1}, BitmapView{&one, 1, -1}}) {
        const CBitmap32 b = CBitmap32::Construct(v, true, true, false);
        EXPECT_FALSE(b.IsValid());
        EXPECT_EQ(b.GetByteSize(), 0u);
    }
}

TEST(BitmapConstruct, TheRgbaCopyAndTheViewOfABitmap)
{
    const uint32_t px[2] = {0x80112233u, 0xFFAABBCCu};
    const CBitmap32 b = CBitmap32::ConstructFromBitmap({px, 2, 1}, false, false);
    EXPECT_EQ(b.ToTBitmap(), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x80, 0xAA, 0xBB, 0xCC, 0xFF}));
    const BitmapView v = b.View();
    EXPECT_EQ(v.pixels, b.GetData());
    EXPECT_EQ(v.width, 2);
    EXPECT_EQ(v.height, 1);
}
