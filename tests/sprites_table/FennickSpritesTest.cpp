// Fennick's package: the sprite table holds its 23 sprites as the
// independent reader (tests/game_assets/check_package.py) checks them.
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/GR_Texture.h"
#include "sprites/Sprite.h"
#include "ConsoleText.h"
#include "FennickSpriteCases.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {


// Loads the built game package and holds its sprite table against kFennickSprites, slot by slot.
// The bytes are adopted, walked into chunks, and the SPRT chunk goes straight to Sprite_Load. The
// first loop compares record fields and frames, the second measures the mask pixels themselves,
// and literal values for two sprites close the test. Later steps index what earlier ones asserted,
// so the count and null checks have to come first.
TEST(FennickSprites, TheTableHoldsTheGamesSprites)
{
    TestSupport_ResetRunState();
    TErrStreamConsole log;
    g_DebugConsole = &log;
    const pkgw::Bytes bytes = pkgw::ReadFileBytes(RUNNER_BINARY_DIR "/game/fennick.win");
    ASSERT_FALSE(bytes.empty()) << "build the game first";
    ASSERT_TRUE(Package_Adopt(bytes.data(), bytes.size()));
    std::string error;
    ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
    const PackageChunk* sprt = g_Package.Find(Package_Tag("SPRT"));
    ASSERT_NE(sprt, nullptr);
    ASSERT_TRUE(Sprite_Load(*sprt, g_Package.data, g_Package.size)) << TestSupport_ConsoleText(log);

    // Fatal, because both loops index 0 to 22 and the second one uses Sprite_Data(i) without a
    // null check of its own.
    ASSERT_EQ(Sprite_Count(), 23);
    for (int i = 0; i < 23; ++i) {
        const FennickSpriteCase& e = kFennickSprites[i];
        const CSprite* s = Sprite_Data(i);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_STREQ(Sprite_Name(i), e.name);
        EXPECT_EQ(Sprite_Find(e.name), i);
        EXPECT_EQ(s->width, e.width) << e.name;
        EXPECT_EQ(s->height, e.height) << e.name;
        EXPECT_EQ(s->frameCount, e.frames) << e.name;
        EXPECT_EQ(s->bboxLeft, e.left) << e.name;
        EXPECT_EQ(s->bboxRight, e.right) << e.name;
        EXPECT_EQ(s->bboxBottom, e.bottom) << e.name;
        EXPECT_EQ(s->bboxTop, e.top) << e.name;
        EXPECT_EQ(s->originX, e.originX) << e.name;
        EXPECT_EQ(s->originY, e.originY) << e.name;
        EXPECT_FALSE(s->precise) << e.name;
        EXPECT_TRUE(s->masksBuilt) << e.name;
        EXPECT_EQ(s->masks.size(), 1u) << e.name;
        EXPECT_EQ(s->boundingRadius, CSprite::ComputeRadius(e.width, e.height, e.originX, e.originY)) << e.name;
        for (int f = 0; f < s->frameCount; ++f) {
            ASSERT_NE(s->entries[size_t(f)], nullptr) << e.name << " frame " << f;
            EXPECT_EQ(s->entries[size_t(f)]->fullWidth, e.width) << e.name << " frame " << f;
            EXPECT_EQ(s->entries[size_t(f)]->fullHeight, e.height) << e.name << " frame " << f;
        }
    }
    // Each mask's solid pixels span the record's bounding box.
    for (int i = 0; i < 23; ++i) {
        const FennickSpriteCase& e = kFennickSprites[i];
        const std::vector<uint8_t>& px = Sprite_Data(i)->masks[0].pixels;
        // The bounds start inverted, so the first solid pixel sets all four. They are inclusive:
        // solid columns 3 to 10 give left 3 and right 10. A mask with no solid pixel keeps right
        // and bottom at -1.
        int left = e.width, right = -1, top = e.height, bottom = -1;
        for (int y = 0; y < e.height; ++y)
            for (int x = 0; x < e.width; ++x)
                if (px[size_t(y * e.width + x)]) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        EXPECT_EQ(left, e.left) << e.name;
        EXPECT_EQ(right, e.right) << e.name;
        EXPECT_EQ(bottom, e.bottom) << e.name;
        EXPECT_EQ(top, e.top) << e.name;
    }
    // A trimmed frame: the crop of 74 x 72 sits at 2,5 inside the full frame.
    const CSprite* tap = Sprite_Data(15);
    EXPECT_EQ(tap->entries[0]->xOffset, 2);
    EXPECT_EQ(tap->entries[0]->yOffset, 5);
    EXPECT_EQ(tap->entries[0]->cropWidth, 74);
    EXPECT_EQ(tap->entries[0]->cropHeight, 72);
    // A literal, since the loop above compares the radius only with ComputeRadius.
    EXPECT_EQ(Sprite_Data(0)->boundingRadius, 201);

    // The sprites hold pointers to page entries, so the table is reset before the entry registry.
    Sprite_Init();
    GR_TPE_ClearRegistry();
    TestSupport_ResetRunState();
}

} // namespace
