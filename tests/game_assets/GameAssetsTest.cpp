/*
 * Checks the loaded pictures, the rendered font sheets and the texture page packed from them,
 * partly against fixed numbers and partly against each other. The FennickAssets fixture loads and
 * packs once, and its tests only read the shared result, so they can run in any order. The page
 * tests rely on the order of the entries: the frames of the sprites, then the backgrounds, then
 * the fonts, each cut back out and compared with its source. The plain tests at the end use small
 * images and sheets of their own to provoke refusals by the packer, the loader and the font
 * renderer.
 */
#include "GameAssets.h"
#include "TexturePage.h"

#include "FennickSpriteCases.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

using namespace fennick;

namespace {

// Loads the committed pictures and renders the fonts once for all tests.
class FennickAssets : public ::testing::Test {
protected:
    // gtest runs this once before the first test of the suite. The outcome is only stored here and
    // asserted in SetUp, so after a failed load each test reports the message and its body does
    // not run on empty vectors.
    static void SetUpTestSuite()
    {
        assets = new GameAssets;
        page = new TexturePage;
        std::string error;
        // Packing needs the loaded pictures, and && skips it when loading fails, so it cannot
        // overwrite the loader's message.
        loaded = LoadGameAssets(RUNNER_SOURCE_DIR "/game/assets/png", kDefaultFontPath, *assets, error) &&
                 PackGameAssets(*assets, *page, error);
        loadError = error;
    }
    static void TearDownTestSuite()
    {
        // Both objects are allocated before anything can fail, so they are freed here after a
        // failed load too.
        delete assets;
        delete page;
    }
    void SetUp() override { ASSERT_TRUE(loaded) << loadError; }

    // gtest makes a new fixture object for each test, so whatever is to outlive a single test has
    // to be static.
    static GameAssets* assets;
    static TexturePage* page;
    static bool loaded;
    static std::string loadError;
};

GameAssets* FennickAssets::assets = nullptr;
TexturePage* FennickAssets::page = nullptr;
bool FennickAssets::loaded = false;
std::string FennickAssets::loadError;


TEST_F(FennickAssets, SpritesHaveTheirSizesFramesBoxesAndOrigins)
{
    // The loop uses one index for both tables, so the expected cases must stand in the order of
    // the loaded sprites. The fatal check stops the test before a shorter list is indexed past its
    // end.
    ASSERT_EQ(assets->sprites.size(), std::size(kFennickSprites));
    for (size_t i = 0; i < std::size(kFennickSprites); ++i) {
        const FennickSpriteCase& c = kFennickSprites[i];
        const SpriteAsset& s = assets->sprites[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        ASSERT_EQ(static_cast<int>(s.frames.size()), c.frames);
        for (const Image& f : s.frames) {
            EXPECT_EQ(f.width, c.width);
            EXPECT_EQ(f.height, c.height);
        }
        // One mask is made from the whole sprite, so the case table holds one box per sprite and
        // not one per frame.
        Box b = MaskBox(SpriteMask(s), s.width, s.height);
        EXPECT_EQ(b.left, c.left);
        EXPECT_EQ(b.right, c.right);
        EXPECT_EQ(b.bottom, c.bottom);
        EXPECT_EQ(b.top, c.top);
        EXPECT_EQ(s.originX, c.originX);
        EXPECT_EQ(s.originY, c.originY);
    }
}

TEST_F(FennickAssets, CardsAndIconsHaveRoundedTransparentCorners)
{
    for (const SpriteAsset& s : assets->sprites) {
        // Cards and icons are picked by their square sizes, 142 and 71, not by name. A sprite of
        // another size is passed over without a check, so a new card size has to be added here.
        if (s.width != s.height || (s.width != 142 && s.width != 71)) continue;
        SCOPED_TRACE(s.name);
        for (const Image& f : s.frames) {
            EXPECT_EQ(f.Alpha(0, 0), 0);
            EXPECT_EQ(f.Alpha(f.width - 1, 0), 0);
            EXPECT_EQ(f.Alpha(0, f.height - 1), 0);
            EXPECT_EQ(f.Alpha(f.width - 1, f.height - 1), 0);
        }
    }
}

TEST_F(FennickAssets, IconFramesAreFaintThenOpaque)
{
    for (const SpriteAsset& s : assets->sprites) {
        // Having exactly two frames is what marks an icon here, so another sprite given two frames
        // would have to follow the same rule: faint first, opaque second.
        if (s.frames.size() != 2) continue;
        SCOPED_TRACE(s.name);
        const Image& faint = s.frames[0];
        const Image& full = s.frames[1];
        // Pixel 35 is the middle of a 71 pixel icon, whose columns run from 0 to 70, so it lies
        // well inside the rounded corners.
        EXPECT_EQ(full.Alpha(35, 35), 255);
        EXPECT_EQ(faint.Alpha(35, 35), kFaintIconAlpha);
        for (int y = 0; y < full.height; ++y)
            for (int x = 0; x < full.width; ++x) {
                // Adding 127 before dividing by 255 rounds to the nearest value. Full alpha 255
                // gives kFaintIconAlpha itself, and alpha 0 gives 127 / 255 = 0, so transparent
                // pixels stay transparent.
                ASSERT_EQ(faint.Alpha(x, y), (full.Alpha(x, y) * kFaintIconAlpha + 127) / 255) << x << "," << y;
                // Only the three colour bytes are compared. The faint frame differs in alpha
                // alone; its colours are not darkened along with it.
                ASSERT_EQ(0, std::memcmp(faint.At(x, y), full.At(x, y), 3));
            }
    }
}

TEST_F(FennickAssets, ShrinkFramesShrinkAboutTheCentre)
{
    struct Case { int frame, size, offset; };
    // The listed sizes are 142 * (20 - frame) / 20, rounded: frame 1 gives 134.9, so 135, and
    // frame 18 gives 14.2, so 14. The offset is half of the missing width, rounded down: (142 -
    // 135) / 2 = 3 and (142 - 7) / 2 = 67.
    const Case kCases[] = {{0, 142, 0}, {1, 135, 3}, {10, 71, 35}, {18, 14, 64}, {19, 7, 67}};
    const SpriteAsset& shrink = assets->sprites[1];
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(ShrinkFrameSize(c.frame), c.size);
        EXPECT_EQ(ShrinkFrameOffset(c.frame), c.offset);
        // The box is measured in the picture itself, which ties the two size functions to the
        // pixels that were really drawn.
        Box b = OpaqueBox(shrink.frames[c.frame]);
        EXPECT_EQ(b.left, c.offset);
        EXPECT_EQ(b.top, c.offset);
        EXPECT_EQ(b.Width(), c.size);
        EXPECT_EQ(b.Height(), c.size);
    }
    // Each step has to be strictly smaller, so rounding may not give two neighbouring frames the
    // same size.
    for (int k = 1; k < kShrinkFrames; ++k) EXPECT_LT(ShrinkFrameSize(k), ShrinkFrameSize(k - 1)) << k;
    EXPECT_EQ(shrink.frames[0], assets->sprites[0].frames[0]);
}

TEST_F(FennickAssets, AnimalsAreDifferentPictures)
{
    // The six faces differ clearly from each other and from the card back:
    // compare mean colours of the card's inner area.
    const int faces[] = {0, 3, 5, 7, 9, 11, 13};
    std::vector<std::array<double, 3>> means;
    for (int i : faces) {
        const Image& f = assets->sprites[i].frames[0];
        std::array<double, 3> m{0, 0, 0};
        int n = 0;
        // Columns and rows 10 to 131 keep clear of the rounded corners, which leaves 122 * 122 =
        // 14884 pixels for each mean.
        for (int y = 10; y < 132; ++y)
            for (int x = 10; x < 132; ++x, ++n)
                for (int c = 0; c < 3; ++c) m[c] += f.At(x, y)[c];
        for (double& v : m) v /= n;
        means.push_back(m);
    }
    for (size_t a = 0; a < means.size(); ++a)
        for (size_t b = a + 1; b < means.size(); ++b) {
            double d = 0;
            // The distance is the sum over the three channels, so 20 can come from one channel
            // alone or from about 7 in each. Seven pictures make 21 pairs.
            for (int c = 0; c < 3; ++c) d += std::abs(means[a][c] - means[b][c]);
            EXPECT_GT(d, 20.0) << assets->sprites[faces[a]].name << " vs " << assets->sprites[faces[b]].name;
        }
}

TEST_F(FennickAssets, BackgroundsAreOpaqueAndTheFieldIsLightInTheMiddle)
{
    ASSERT_EQ(assets->backgrounds.size(), 2u);
    EXPECT_EQ(assets->backgrounds[0].name, "bgSpielfeld");
    EXPECT_EQ(assets->backgrounds[1].name, "bgMenu");
    for (const BackgroundAsset& b : assets->backgrounds) {
        EXPECT_EQ(b.image.width, 960);
        EXPECT_EQ(b.image.height, 540);
        Box box = OpaqueBox(b.image);
        EXPECT_EQ(box.Width(), 960);
        EXPECT_EQ(box.Height(), 540);
    }
    // The game-over text and medal are drawn in black around (320, 232..380).
    const Image& field = assets->backgrounds[0].image;
    for (int y = 200; y < 400; ++y)
        for (int x = 180; x < 460; ++x) {
            const uint8_t* p = field.At(x, y);
            // The weights add up to 1000, so the result stays within 0 to 255 and a grey of 200
            // gives 200. The assert ends the test at the first dark pixel instead of reporting up
            // to 56000 of them.
            const int luma = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
            ASSERT_GT(luma, 190) << x << "," << y;
        }
}

TEST_F(FennickAssets, FontsHoldEveryCharacterInsideTheirSheets)
{
    struct Case { const char* name; int points, sheetW, sheetH; };
    const Case kCases[] = {{"fntGame1", 24, 256, 256}, {"fntGame2", 14, 256, 128}};
    ASSERT_EQ(assets->fonts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const Case& c = kCases[i];
        const FontAsset& f = assets->fonts[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.face, "Harvest");
        EXPECT_EQ(f.points, c.points);
        EXPECT_EQ(f.sheet.sheet.width, c.sheetW);
        EXPECT_EQ(f.sheet.sheet.height, c.sheetH);
        ASSERT_EQ(f.sheet.glyphs.size(), 96u);
        // Holds the top left corner of each glyph. insert reports false when a corner is already
        // there, which means two characters were placed in the same cell.
        std::set<std::pair<int, int>> cells;
        for (size_t g = 0; g < 96; ++g) {
            const Glyph& gl = f.sheet.glyphs[g];
            EXPECT_EQ(gl.character, static_cast<int>(32 + g));
            EXPECT_GE(gl.x, 0);
            EXPECT_GE(gl.y, 0);
            EXPECT_LE(gl.x + gl.width, c.sheetW);
            EXPECT_LE(gl.y + gl.height, c.sheetH);
            EXPECT_EQ(gl.height, f.sheet.glyphs[0].height);
            EXPECT_GT(gl.shift, 0);
            EXPECT_TRUE(cells.insert({gl.x, gl.y}).second) << "two glyphs share a cell";
        }
        // The space is an empty cell as wide as its advance; letters have ink.
        const Glyph& space = f.sheet.glyphs[0];
        EXPECT_EQ(space.width, space.shift);
        // The right and bottom edges of a Box belong to it, hence the - 1: a cell at x 0 with
        // width 8 covers columns 0 to 7.
        Image spaceCell = Crop(f.sheet.sheet, Box{space.x, space.y, space.x + space.width - 1, space.y + space.height - 1});
        EXPECT_TRUE(OpaqueBox(spaceCell).Empty());
        // The glyphs start at character 32, so 'A' (65) is found at index 33.
        const Glyph& a = f.sheet.glyphs['A' - 32];
        Image aCell = Crop(f.sheet.sheet, Box{a.x, a.y, a.x + a.width - 1, a.y + a.height - 1});
        EXPECT_FALSE(OpaqueBox(aCell).Empty());
    }
    // The larger font is larger.
    EXPECT_GT(assets->fonts[0].sheet.glyphs[0].height, assets->fonts[1].sheet.glyphs[0].height);
}

TEST_F(FennickAssets, PageEntriesGiveBackEveryFrame)
{
    const size_t frames = GameFrameCount(*assets);
    // The 48 sprite frames, two backgrounds and two font sheets make the 52 entries checked next.
    ASSERT_EQ(frames, 48u);
    ASSERT_EQ(page->entries.size(), 52u);
    EXPECT_EQ(page->image.width, 1024);
    EXPECT_EQ(page->image.height, 2048);
    size_t e = 0;
    for (const SpriteAsset& s : assets->sprites)
        for (const Image& f : s.frames) {
            // e runs on through all three loops, so they must visit the assets in the order in
            // which they were packed. An asset skipped in one loop would shift every comparison
            // after it.
            const PageEntry& pe = page->entries[e++];
            SCOPED_TRACE(s.name);
            EXPECT_GE(pe.srcX, 0);
            EXPECT_GE(pe.srcY, 0);
            EXPECT_LE(pe.srcX + pe.srcW, 1024);
            EXPECT_LE(pe.srcY + pe.srcH, 2048);
            EXPECT_EQ(pe.fullW, s.width);
            EXPECT_EQ(pe.fullH, s.height);
            // Rebuilds the frame at its full size from the piece on the page, so equality shows
            // that neither trimming nor sharing lost a pixel.
            EXPECT_EQ(FrameFromPage(page->image, pe), f);
        }
    for (const BackgroundAsset& b : assets->backgrounds) EXPECT_EQ(FrameFromPage(page->image, page->entries[e++]), b.image);
    for (const FontAsset& f : assets->fonts) EXPECT_EQ(FrameFromPage(page->image, page->entries[e++]), f.sheet.sheet);

    // Trimmed frames carry their offset; identical frames share one rectangle.
    auto firstEntry = [&](size_t sprite) {
        // A sprite's first entry is the number of frames in the sprites before it, since the page
        // has one entry per frame, shared pieces included.
        size_t n = 0;
        for (size_t i = 0; i < sprite; ++i) n += assets->sprites[i].frames.size();
        return n;
    };
    const PageEntry& tap = page->entries[firstEntry(15)];       // sprTapMe
    // The 74 x 72 piece goes back into its frame at (2, 5), so it fills columns 2 to 75 and rows 5
    // to 76.
    EXPECT_EQ(tap.tgtX, 2);
    EXPECT_EQ(tap.tgtY, 5);
    EXPECT_EQ(tap.srcW, 74);
    EXPECT_EQ(tap.srcH, 72);
    const PageEntry& exit = page->entries[firstEntry(19)];      // sprUiExit
    EXPECT_EQ(exit.tgtX, 9);
    EXPECT_EQ(exit.tgtY, 10);
    EXPECT_EQ(exit.srcW, 34);
    EXPECT_EQ(exit.srcH, 34);
    EXPECT_EQ(page->entries[0].srcX, page->entries[1].srcX);
    EXPECT_EQ(page->entries[0].srcY, page->entries[1].srcY);
}

TEST_F(FennickAssets, PiecesOnThePageDoNotOverlap)
{
    std::vector<Box> boxes;
    for (const PageEntry& e : page->entries) {
        Box b{e.srcX, e.srcY, e.srcX + e.srcW - 1, e.srcY + e.srcH - 1};
        bool shared = false;
        for (const Box& o : boxes) {
            // Only an identical rectangle counts as shared; a partial overlap fails. Leaving the
            // loop early misses nothing, because this rectangle was compared with the others when
            // it or they were added.
            if (o.left == b.left && o.top == b.top && o.right == b.right && o.bottom == b.bottom) {
                shared = true;
                break;
            }
            // The edges are inclusive, so pieces that touch still count as apart: one ending in
            // column 9 and one starting in column 10 give 9 < 10.
            const bool apart = b.right < o.left || o.right < b.left || b.bottom < o.top || o.bottom < b.top;
            EXPECT_TRUE(apart) << "pieces overlap at " << b.left << "," << b.top;
        }
        if (!shared) boxes.push_back(b);
    }
}

TEST(TexturePage, RefusesPiecesThatDoNotFit)
{
    Image big(300, 300);
    Fill(big, 1, 2, 3, 255);
    // The frames hold pointers, so the images must live until PackPage returns. One 300 x 300
    // piece fills the page completely, so the call can succeed only if both frames share it.
    std::vector<PageFrame> frames = {{&big, true}, {&big, false}};
    TexturePage page;
    std::string error;
    EXPECT_TRUE(PackPage(frames, 300, 300, page, error)) << error;     // the same piece twice is stored once
    Image other(300, 300);
    Fill(other, 9, 9, 9, 255);
    // The other colour makes this a different piece that cannot be shared, and the first one
    // leaves no room for it.
    frames.push_back({&other, true});
    EXPECT_FALSE(PackPage(frames, 300, 300, page, error));
    EXPECT_FALSE(error.empty());
    // One pixel wider than the page and only one row high: the area would fit, the width does not.
    Image wide(301, 1);
    Fill(wide, 1, 1, 1, 255);
    std::vector<PageFrame> tooWide = {{&wide, true}};
    EXPECT_FALSE(PackPage(tooWide, 300, 300, page, error));
}

TEST(TexturePage, FrameFromPageIgnoresEntriesOutsideThePage)
{
    Image page(16, 16);
    Fill(page, 255, 255, 255, 255);
    PageEntry e;
    // The piece would cover columns and rows 10 to 19 of a page that ends at 15. The page is
    // opaque throughout, so copying even the part that lies inside would leave a visible box; the
    // frame must keep its full size and stay empty.
    e.srcX = 10; e.srcY = 10; e.srcW = 10; e.srcH = 10;
    e.fullW = 20; e.fullH = 20;
    Image f = FrameFromPage(page, e);
    EXPECT_EQ(f.width, 20);
    EXPECT_TRUE(OpaqueBox(f).Empty());
}

TEST(GameAssetsLoad, MissingFolderOrFontIsAnError)
{
    GameAssets a;
    std::string error;
    EXPECT_FALSE(LoadGameAssets("/nonexistent/png", kDefaultFontPath, a, error));
    EXPECT_NE(error.find("card_back"), std::string::npos) << error;
    // Cleared so that the last check cannot pass on the message left by the first call.
    error.clear();
    EXPECT_FALSE(LoadGameAssets(RUNNER_SOURCE_DIR "/game/assets/png", "/nonexistent/font.ttf", a, error));
    EXPECT_FALSE(error.empty());
}

} // namespace

namespace {

// The same 40 pixel request goes to two sheets. The 256 sheet forces a reduction, while the 512
// sheet leaves more room, so the sheet named small ends with the larger pixelSize.
TEST(FontSheet, ShrinksUntilTheGlyphsFitAndRefusesASheetTooSmall)
{
    FontSheet big, small;
    std::string error;
    ASSERT_TRUE(RenderFontSheet(kDefaultFontPath, 40, 32, 127, 256, 256, big, error)) << error;
    EXPECT_LT(big.pixelSize, 40);
    ASSERT_TRUE(RenderFontSheet(kDefaultFontPath, 40, 32, 127, 512, 512, small, error)) << error;
    EXPECT_GT(small.pixelSize, big.pixelSize);
    FontSheet none;
    // 96 characters cannot fit on 8 x 8 = 64 pixels even at one pixel each, so shrinking has to
    // end in an error rather than go on.
    EXPECT_FALSE(RenderFontSheet(kDefaultFontPath, 20, 32, 127, 8, 8, none, error));
    EXPECT_NE(error.find("fit"), std::string::npos) << error;
}

} // namespace
