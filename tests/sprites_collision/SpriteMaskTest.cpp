// Sprite boxes, masks and the precise tests, on small sprites whose masks are
// written by hand so that each case shows one rule of the pixel mapping.
#include "graphics/Bitmap32.h"
#include "sprites/Sprite.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// A sprite of the given size and origin with one mask per row list: each
// string is a row of the mask, '#' solid.
struct MaskedSprite {
    CSprite sprite;
    // The size comes from the first row of the first frame, so the list and that frame must not be
    // empty, and every row and frame must have the same dimensions. {"#"}, {"."}, {"."} gives a 1
    // x 1 sprite with three masks.
    MaskedSprite(int ox, int oy, const std::vector<std::vector<std::string>>& frames)
    {
        sprite.height = int(frames[0].size());
        sprite.width = int(frames[0][0].size());
        sprite.originX = ox;
        sprite.originY = oy;
        sprite.frameCount = int(frames.size());
        for (const auto& rows : frames) {
            CollisionMask m;
            m.size = uint32_t(sprite.width * sprite.height);
            // Pixels go in row by row from the top, one byte each, so column x of row y lands at
            // index y * width + x.
            for (const std::string& row : rows)
                for (char ch : row) m.pixels.push_back(ch == '#' ? 1 : 0);
            sprite.masks.push_back(m);
        }
        // The masks were filled in by hand, not by one of the sprite's own building calls, so the
        // flag that goes with them has to be raised here too.
        sprite.masksBuilt = true;
    }
};

// An instance box far larger than the test sprites, so that the box check lets the tested
// positions through and the mask decides the result.
const SpriteRect kWide{-1000, -1000, 1000, 1000};

// Turns a mask into text, a '/' closing each full row, so that a failed comparison prints a
// readable picture. A 4 x 1 mask with its first pixel clear reads ".###/". The width w must not be
// 0, as it is a divisor.
std::string MaskRows(const CollisionMask& m, int w)
{
    std::string out;
    for (size_t i = 0; i < m.pixels.size(); ++i) {
        out += m.pixels[i] ? '#' : '.';
        if ((i + 1) % size_t(w) == 0) out += '/';
    }
    return out;
}

// The bitmap is allocated with new and passes to the caller: one test holds it in a unique_ptr,
// others put it in a sprite's bitmap list. The alpha list needs w * h entries, row by row.
CBitmap32* AlphaBitmap(int w, int h, const std::vector<uint8_t>& alpha)
{
    std::vector<uint32_t> px;
    // The shift binds tighter than the |, so alpha fills the top byte above a fixed colour: 200
    // gives 0xC8336699. With the colour constant, alpha is all that varies between pixels.
    for (uint8_t a : alpha) px.push_back(uint32_t(a) << 24 | 0x336699);
    return new CBitmap32(px.data(), w, h);
}

}  // namespace

TEST(SpriteMask, PointTests)
{
    // Only column 1 is solid. At xscale 2 it covers X = 2 and 3 (2 / 2 = 1, 3 / 2 = 1.5, cut to
    // 1), while X = 4 reads the clear column 2.
    MaskedSprite s(0, 0, {{".#.."}});
    MaskedSprite three(0, 0, {{"#"}, {"."}, {"."}});
    // Solid in the last mask only, so frame -1 hits only if it wraps to mask 2. The C++ remainder
    // -1 % 3 is -1, so a plain % would not give a valid index.
    MaskedSprite lastOnly(0, 0, {{"."}, {"."}, {"#"}});
    struct Case {
        const char* what;
        const CSprite* sprite;
        int frame;
        float xscale, angle;
        int px;
        bool hit;
    };
    const Case cases[] = {
        {"angle 0.00005 and xscale 2: 3 pixels right reads column 1", &s.sprite, 0, 2.0f, 0.00005f, 3, true},
        {"angle 0.00005 and xscale 2: 2 pixels right reads column 1", &s.sprite, 0, 2.0f, 0.00005f, 2, true},
        {"angle 0.00005 and xscale 2: 4 pixels right reads column 2", &s.sprite, 0, 2.0f, 0.00005f, 4, false},
        {"plain: column 1", &s.sprite, 0, 1.0f, 0.0f, 1, true},
        {"plain: left of the frame", &s.sprite, 0, 1.0f, 0.0f, -1, false},
        {"rotated 180: column 1 lies left", &s.sprite, 0, 1.0f, 180.0f, -1, true},
        {"rotated 180: column 2 lies two left", &s.sprite, 0, 1.0f, 180.0f, -2, false},
        {"frame -1 of 3 masks reads mask 2", &lastOnly.sprite, -1, 1.0f, 0.0f, 0, true},
        {"frame -3 of 3 masks reads mask 0", &three.sprite, -3, 1.0f, 0.0f, 0, true},
        {"frame 4 of 3 masks reads mask 1", &three.sprite, 4, 1.0f, 0.0f, 0, false},
        {"scale 0 maps outside the frame", &s.sprite, 0, 0.0f, 0.0f, 1, false},
        {"scale 0 rotated maps outside the frame", &s.sprite, 0, 0.0f, 30.0f, 1, false},
        {"NaN scale maps outside the frame", &s.sprite, 0, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.sprite->CollisionPoint(c.frame, kWide, 0, 0, c.xscale, 1.0f, c.angle, c.px, 0), c.hit) << c.what;
}

TEST(SpriteMask, NoMasksIsSolidAndNoFramesIsEmpty)
{
    CSprite s;
    s.width = 4;
    s.height = 4;
    s.frameCount = 1;
    // The point lies far outside the 4 x 4 image but inside the box passed in. Without masks the
    // box alone decides, and the image size plays no part.
    EXPECT_TRUE(s.CollisionPoint(0, kWide, 0, 0, 1, 1, 0, 100, 100));
    EXPECT_TRUE(s.CollisionRectangle(0, kWide, 0, 0, 1, 1, 0, SpriteRect{50, 50, 60, 60}));
    MaskedSprite m(0, 0, {{"#"}});
    // The mask stays in place and its pixel 0,0 is solid, so the miss below comes from the frame
    // count alone.
    m.sprite.frameCount = 0;
    EXPECT_FALSE(m.sprite.CollisionPoint(0, kWide, 0, 0, 1, 1, 0, 0, 0));
}

TEST(SpriteMask, RectangleEllipseAndLine)
{
    // Column 2 is solid. The case outside the instance box covers X = 2 and would hit by the mask,
    // so there only the box 0..1 can turn it away.
    MaskedSprite s(0, 0, {{"..#."}});
    MaskedSprite centre(0, 0, {{"...", ".#.", "..."}});
    // Solid in column 5 of the top two rows only. The 0-wide ellipse on rows 0..4 is centred on
    // row 2, so it has to reach up its centre column to hit.
    MaskedSprite column(0, 0, {{".....#....", ".....#....", "..........", "..........", ".........."}});
    MaskedSprite offColumn(0, 0, {{"....#.....", "....#.....", "....#.....", "....#.....", "....#....."}});
    // The calls run while the table is being built; the loop at the end only compares the stored
    // results.
    struct Case {
        const char* what;
        bool hit, expect;
    };
    const Case cases[] = {
        // Scale 1.5 at angle 0.00005 takes the rotated mapping: X = 3 reads
        // column 2 (the scale-1 shortcut would read column 3).
        {"rectangle, angle 0.00005, xscale 1.5",
         s.sprite.CollisionRectangle(0, kWide, 0, 0, 1.5f, 1.0f, 0.00005f, SpriteRect{3, 0, 3, 0}), true},
        {"rectangle, shortcut reads column 3",
         s.sprite.CollisionRectangle(0, kWide, 0, 0, 1.0f, 1.0f, 0.0f, SpriteRect{3, 0, 3, 0}), false},
        {"rectangle outside the instance box",
         s.sprite.CollisionRectangle(0, SpriteRect{0, 0, 1, 0}, 0, 0, 1, 1, 0, SpriteRect{2, 0, 3, 0}), false},
        {"horizontal segment on the solid row",
         centre.sprite.CollisionLine(0, kWide, 0, 0, 1, 1, 0, 0, 1, 2, 1), true},
        {"horizontal segment one row up", centre.sprite.CollisionLine(0, kWide, 0, 0, 1, 1, 0, 0, 0, 2, 0), false},
        {"vertical segment", centre.sprite.CollisionLine(0, kWide, 0, 0, 1, 1, 0, 1, 0, 1, 2), true},
        {"diagonal through the centre", centre.sprite.CollisionLine(0, kWide, 0, 0, 1, 1, 0, 0, 0, 2, 2), true},
        {"steep diagonal missing the centre",
         centre.sprite.CollisionLine(0, kWide, 0, 0, 1, 1, 0, 0, 0, 1, 3), false},
        // A half-width of 0 tests only the centre column (0/0 is not above 1).
        {"0-wide ellipse on its centre column",
         column.sprite.CollisionEllipse(0, kWide, 0, 0, 1, 1, 0, SpriteRect{5, 0, 5, 4}), true},
        // Box 4..5 has centre column 4 and half-width 0: column 5 lies
        // infinitely far.
        {"0-wide ellipse skips the column beside its centre",
         column.sprite.CollisionEllipse(0, kWide, 0, 0, 1, 1, 0, SpriteRect{4, 0, 5, 4}), false},
        {"0-wide ellipse tests its centre column 4",
         offColumn.sprite.CollisionEllipse(0, kWide, 0, 0, 1, 1, 0, SpriteRect{4, 0, 5, 4}), true},
        // A half-height of 0 on the centre row tests the whole row.
        {"0-high ellipse tests its centre row",
         offColumn.sprite.CollisionEllipse(0, kWide, 0, 0, 1, 1, 0, SpriteRect{0, 2, 9, 3}), true},
        {"a one-point ellipse tests its centre", centre.sprite.CollisionEllipse(0, kWide, 0, 0, 1, 1, 0, SpriteRect{1, 1, 1, 1}),
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hit, c.expect) << c.what;
}

TEST(SpriteMask, PreciseCollisionMappings)
{
    // Solid in column 0 only. At scale 2 the offset -1 becomes -0.5, which truncation turns into
    // column 0; rounding down would give -1 and miss.
    MaskedSprite leftColumn(0, 0, {{"#.."}});
    // The origin is added after scaling: 2 - 0.5 = 1.5 reads column 1 at scale 2, and 2 - 1 = 1
    // reads the same column at scale 1.
    MaskedSprite origin2(2, 0, {{".#."}});
    // It has no masks, so it counts as solid throughout its box 0..63, which contains the tested
    // pixel. The outcome then depends on the first sprite alone.
    CSprite solid;
    solid.width = 64;
    solid.height = 64;
    solid.frameCount = 1;
    struct Case {
        const char* what;
        const CSprite* a;
        float xscale, angle;
        bool hit;
    };
    // The instance stands at x = 10 and the pixel tested is X = 9 (X - x = -1).
    const Case cases[] = {
        {"inverse scale 0.5, origin 0: trunc(-0.5) is column 0", &leftColumn.sprite, 2.0f, 0.0f, true},
        {"inverse scale 0.5, origin 2: column 1", &origin2.sprite, 2.0f, 0.0f, true},
        {"plain, origin 0: column -1 is outside", &leftColumn.sprite, 1.0f, 0.0f, false},
        {"plain, origin 2: column 1", &origin2.sprite, 1.0f, 0.0f, true},
        {"angle 0.00001 takes the rotated mapping", &leftColumn.sprite, 2.0f, 0.00001f, true},
        {"scale 0: nothing", &leftColumn.sprite, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreciseCollision(c.a, 0, SpriteRect{9, 0, 9, 0}, 10, 0, c.xscale, 1.0f, c.angle, &solid, 0,
                                   SpriteRect{0, 0, 63, 63}, 0, 0, 1, 1, 0),
                  c.hit)
            << c.what;
}

TEST(SpriteMask, TouchingTransparentCornersDoNotCollide)
{
    MaskedSprite a(0, 0, {{"##.", "#..", "..."}});
    MaskedSprite b(0, 0, {{"...", "..#", ".##"}});
    // Both boxes cover 0..2; b stands at 1, 1 so only transparent corners meet.
    EXPECT_FALSE(PreciseCollision(&a.sprite, 0, SpriteRect{0, 0, 2, 2}, 0, 0, 1, 1, 0, &b.sprite, 0,
                                  SpriteRect{1, 1, 3, 3}, 1, 1, 1, 1, 0));
    // With b at -2, -2 the boxes share just pixel 0,0, where a's top left and b's bottom right are
    // both solid.
    EXPECT_TRUE(PreciseCollision(&a.sprite, 0, SpriteRect{0, 0, 2, 2}, 0, 0, 1, 1, 0, &b.sprite, 0,
                                 SpriteRect{-2, -2, 0, 0}, -2, -2, 1, 1, 0));
}

TEST(SpriteMask, BuiltShapes)
{
    CSprite s;
    s.width = s.height = 10;
    s.bboxLeft = s.bboxTop = 0;
    s.bboxRight = s.bboxBottom = 9;
    CollisionMask ellipse, diamond;
    // No bitmap is passed for kinds 2 and 3, so the shape comes from the sprite's box, which must
    // be set beforehand.
    s.BuildMask(nullptr, ellipse, nullptr, 2, 0);
    s.BuildMask(nullptr, diamond, nullptr, 3, 0);
    struct Case {
        const CollisionMask* mask;
        int x, y;
        uint8_t on;
    };
    // The values fit a centre of 4, from (0 + 9) / 2 in whole numbers, and a half-size of 4.
    // Column 0 is then on the ellipse's rim, while column 9 is 5 / 4 away and off. For the
    // diamond, 2,2 gives 2/4 + 2/4 = 1 and is on; 1,1 gives 3/4 + 3/4 = 1.5 and is off.
    const Case cases[] = {
        {&ellipse, 0, 4, 1}, {&ellipse, 0, 0, 0}, {&ellipse, 4, 4, 1}, {&ellipse, 9, 4, 0},
        {&diamond, 0, 4, 1}, {&diamond, 0, 0, 0}, {&diamond, 4, 4, 1}, {&diamond, 2, 2, 1},
        {&diamond, 1, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mask->pixels[size_t(c.y * 10 + c.x)], c.on)
            << (c.mask == &ellipse ? "ellipse " : "diamond ") << c.x << "," << c.y;
}

TEST(SpriteMask, AlphaToleranceComparesTheAlphaByte)
{
    CSprite s;
    s.width = 4;
    s.height = 1;
    std::unique_ptr<CBitmap32> bmp(AlphaBitmap(4, 1, {0, 1, 100, 200}));
    struct Case {
        int tolerance;
        const char* rows;
    };
    // A pixel is solid when its alpha is strictly above the tolerance: at 1 the alpha of 1 drops
    // out, and at 255 nothing can pass. At 128 the alpha of 200 still counts, so the byte has to
    // be compared unsigned.
    const Case cases[] = {{0, ".###/"}, {1, "..##/"}, {128, "...#/"}, {255, "..../"}};
    for (const Case& c : cases) {
        CollisionMask m;
        s.BuildMask(nullptr, m, bmp.get(), 0, c.tolerance);
        EXPECT_EQ(MaskRows(m, 4), c.rows) << c.tolerance;
    }
}

TEST(SpriteMask, SharedAndSeparateMasks)
{
    CSprite s;
    s.width = 3;
    s.height = 1;
    s.frameCount = 3;
    s.bitmaps = {AlphaBitmap(3, 1, {255, 0, 0}), AlphaBitmap(3, 1, {0, 255, 0}), AlphaBitmap(3, 1, {0, 0, 255})};
    s.SetCollisionMask(false, 0, SpriteRect{}, 0, 0);
    // An assertion that stops the test, since the lines below index the masks.
    ASSERT_EQ(s.masks.size(), 3u);
    EXPECT_EQ(MaskRows(s.masks[0], 3), "#../");
    EXPECT_EQ(MaskRows(s.masks[1], 3), "##./");
    // Frame 2 gains the solid pixel of frame 0 but not that of frame 1, so the masks do not
    // accumulate along the frames; that would give "###/".
    EXPECT_EQ(MaskRows(s.masks[2], 3), "#.#/");
    // Separate masks replace the earlier ones: the pixel taken over from frame 0 is gone from
    // masks 1 and 2.
    s.SetCollisionMask(true, 0, SpriteRect{}, 0, 0);
    EXPECT_EQ(MaskRows(s.masks[1], 3), ".#./");
    EXPECT_EQ(MaskRows(s.masks[2], 3), "..#/");
    EXPECT_TRUE(s.masksBuilt);
    s.FreeMasks();
    EXPECT_FALSE(s.masksBuilt);
    EXPECT_TRUE(s.masks.empty());
}

TEST(SpriteMask, BoxModes)
{
    CSprite s;
    s.width = s.height = 64;
    s.frameCount = 1;
    std::vector<uint8_t> alpha(64 * 64, 0);
    // Two opaque pixels, at 7,5 and 3,9. Neither is a corner of the expected box 3,5..7,9, so each
    // edge must be found separately.
    alpha[size_t(5 * 64 + 7)] = 255;
    alpha[size_t(9 * 64 + 3)] = 255;
    s.bitmaps = {AlphaBitmap(64, 64, alpha)};

    // Mode 2 takes the given rectangle, cut to the image: -5 becomes 0 and 1000 becomes 63. The
    // mode serves this call only, so ComputeBoundingBox below still works in the automatic mode.
    s.SetCollisionMask(false, 2, SpriteRect{-5, -5, 1000, 1000}, 1, 0);
    EXPECT_EQ((std::vector<int>{s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}), (std::vector<int>{0, 0, 63, 63}));
    EXPECT_EQ(s.bboxMode, uint32_t(kBBoxAutomatic)) << "the stored mode stays";

    s.ComputeBoundingBox();
    EXPECT_EQ((std::vector<int>{s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}), (std::vector<int>{3, 5, 7, 9}));
    s.SetBBoxMode(1);   // full image, not the opaque bounds
    EXPECT_EQ((std::vector<int>{s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}), (std::vector<int>{0, 0, 63, 63}));
    // A mode number of 5 leaves the sprite in full-image mode, where the call before put it.
    s.SetBBoxMode(5);
    EXPECT_EQ(s.bboxMode, uint32_t(kBBoxFullImage));
    // Going back to mode 0 recomputes the opaque bounds by itself, with no call to
    // ComputeBoundingBox.
    s.SetBBoxMode(0);
    s.SetBoundingBox(1, 1, 2, 2);   // ignored outside manual mode
    EXPECT_EQ((std::vector<int>{s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}), (std::vector<int>{3, 5, 7, 9}));
    s.SetBBoxMode(2);   // keeps the box
    EXPECT_EQ((std::vector<int>{s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}), (std::vector<int>{3, 5, 7, 9}));
    // The same call that was ignored in mode 0 takes effect now that the mode is 2.
    s.SetBoundingBox(1, 1, 2, 2);
    EXPECT_EQ((std::vector<int>{s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}), (std::vector<int>{1, 1, 2, 2}));
}

TEST(SpriteMask, GenerateMasksNeedsPreciseTransparentOwnBitmaps)
{
    CSprite s;
    s.width = 2;
    s.height = 1;
    s.frameCount = 1;
    s.bitmaps = {AlphaBitmap(2, 1, {0, 9})};
    s.transparent = false;
    s.GenerateMasks();
    EXPECT_FALSE(s.masksBuilt);
    s.transparent = true;
    s.SetPrecise(false);
    EXPECT_FALSE(s.masksBuilt);
    // Turning precise on builds the masks at once, with no further GenerateMasks call; the sprite
    // must already be transparent and hold its bitmaps.
    s.SetPrecise(true);
    ASSERT_TRUE(s.masksBuilt);
    EXPECT_EQ(MaskRows(s.masks[0], 2), ".#/");
}
