// Fennick's cards (sprite sprCardBg, precise off): the first card, placed at
// 32, 32 in the game room, has the box 32..173 and is hit by its box alone.
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/GR_Texture.h"
#include "runtime/Instance.h"
#include "sprites/InstanceShape.h"
#include "sprites/Sprite.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Loads the built game package, reads its sprite chunk and checks one card's box and point hits on
// a placed instance. Every step feeds the next: the bytes are adopted, the walk fills the chunk
// list, SPRT is found in that list and loaded, and only then can the sprite be looked up by name.
// An ASSERT stops the test at the first step that fails.
TEST(FennickBoxes, TheFirstCardsBox)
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
    const int card = Sprite_Find("sprCardBg");
    ASSERT_GE(card, 0);
    {
        CInstance inst(32, 32, 100004, 0, false);
        inst.sprite_index = card;
        Compute_BoundingBox(&inst);
        // Edges are inclusive, so 32..173 is 173 - 32 + 1 = 142 pixels each way.
        EXPECT_EQ((std::vector<int>{inst.bbox_left, inst.bbox_top, inst.bbox_right, inst.bbox_bottom}),
                  (std::vector<int>{32, 32, 173, 173}));
        EXPECT_EQ(inst.precise, 0);
        // The call asks for a precise test, yet the box decides because inst.precise is 0.
        EXPECT_TRUE(Instance_CollisionPoint(&inst, 173, 173, true));
        EXPECT_TRUE(Instance_CollisionPoint(&inst, 32, 100, true));
        EXPECT_FALSE(Instance_CollisionPoint(&inst, 174, 100, true));
        EXPECT_FALSE(Instance_CollisionPoint(&inst, 31, 100, true));
    }
    // The inner scope has already ended inst, so no instance outlives the sprite table.
    Sprite_Init();
    GR_TPE_ClearRegistry();
    TestSupport_ResetRunState();
}
