// Fennick's package: the sprite table holds its 23 sprites as the
// independent reader (tests/game_assets/check_package.py) checks them.
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/GR_Texture.h"
#include "sprites/Sprite.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Expected {
    const char* name;
    int width, height, frames, left, right, bottom, top, ox, oy;
};
// The table of check_package.py.
const Expected kSprites[] = {
    {"sprCardBg", 142, 142, 1, 0, 141, 141, 0, 0, 0},
    {"sprCardBgShrink", 142, 142, 20, 0, 141, 141, 0, 0, 0},
    {"sprGameUi", 224, 480, 1, 0, 223, 479, 0, 0, 0},
    {"sprElefant", 142, 142, 1, 0, 141, 141, 0, 0, 0},
    {"sprElefantKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0},
    {"sprGiraffe", 142, 142, 1, 0, 141, 141, 0, 0, 0},
    {"sprGiraffeKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0},
    {"sprPinguin", 142, 142, 1, 0, 141, 141, 0, 0, 0},
    {"sprPinguinKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0},
    {"sprSchwein", 142, 142, 1, 0, 141, 141, 0, 0, 0},
    {"sprSchweinKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0},
    {"sprAffe", 142, 142, 1, 0, 141, 141, 0, 0, 0},
    {"sprAffeKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0},
    {"sprHase", 142, 142, 1, 0, 141, 141, 0, 0, 0},
    {"sprHaseKlein", 71, 71, 2, 0, 70, 70, 0, 0, 0},
    {"sprTapMe", 80, 80, 1, 2, 75, 76, 5, 40, 40},
    {"sprUiSoundOn", 50, 50, 1, 11, 37, 41, 11, 0, 0},
    {"sprUiSoundOff", 50, 50, 1, 11, 40, 41, 11, 0, 0},
    {"sprUiRestart", 50, 50, 1, 11, 41, 40, 13, 0, 0},
    {"sprUiExit", 50, 50, 1, 9, 42, 43, 10, 0, 0},
    {"sprBronzeMedal", 40, 80, 1, 0, 39, 79, 0, 0, 0},
    {"sprSilverMedal", 40, 80, 1, 0, 39, 79, 0, 0, 0},
    {"sprGoldMedal", 40, 80, 1, 0, 39, 79, 0, 0, 0},
};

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

    ASSERT_EQ(Sprite_Count(), 23);
    for (int i = 0; i < 23; ++i) {
        const Expected& e = kSprites[i];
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
        EXPECT_EQ(s->originX, e.ox) << e.name;
        EXPECT_EQ(s->originY, e.oy) << e.name;
        EXPECT_FALSE(s->precise) << e.name;
        EXPECT_TRUE(s->masksBuilt) << e.name;
        EXPECT_EQ(s->masks.size(), 1u) << e.name;
        EXPECT_EQ(s->boundingRadius, CSprite::ComputeRadius(e.width, e.height, e.ox, e.oy)) << e.name;
        for (int f = 0; f < s->frameCount; ++f) {
            ASSERT_NE(s->entries[size_t(f)], nullptr) << e.name << " frame " << f;
            EXPECT_EQ(s->entries[size_t(f)]->fullWidth, e.width) << e.name << " frame " << f;
            EXPECT_EQ(s->entries[size_t(f)]->fullHeight, e.height) << e.name << " frame " << f;
        }
    }
    // Each mask's solid pixels span the record's bounding box.
    for (int i = 0; i < 23; ++i) {
        const Expected& e = kSprites[i];
        const std::vector<uint8_t>& px = Sprite_Data(i)->masks[0].pixels;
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
    const CSprite* tap = Sprite_Data(15);
    EXPECT_EQ(tap->entries[0]->xOffset, 2);
    EXPECT_EQ(tap->entries[0]->yOffset, 5);
    EXPECT_EQ(tap->entries[0]->cropWidth, 74);
    EXPECT_EQ(tap->entries[0]->cropHeight, 72);
    EXPECT_EQ(Sprite_Data(0)->boundingRadius, 201);

    Sprite_Init();
    GR_TPE_ClearRegistry();
    TestSupport_ResetRunState();
}

} // namespace
