// The sprite block of the wiring: the SPRT loader and the package's resource
// reset, what the runtime asks of sprites (frame counts, sizes, names, the
// sprite rows of the instance variables), the start-up and shut-down steps
// and the run-state reset.
#include "PackageWriter.h"
#include "core/Code_Constant.h"
#include "core/Console.h"
#include "core/Variable.h"
#include "graphics/GR_Texture.h"
#include "runtime/Command.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Torvane.h"
#include "runtime/Variable_Instance.h"
#include "runtime/Wiring.h"
#include "sprites/Sprite.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

namespace {

// Connects the runner afresh for each test and offers a two-sprite package through Load, so the
// tests reach sprites by way of the hooks, host tables and built-in variables rather than by
// calling the sprite code directly.
class SpriteWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        // The log goes in before Runner_Connect, so anything printed while connecting would also
        // show up in the exact text comparison below.
        g_DebugConsole = &m_log;
        Runner_Connect();
        Variable_BuiltIn_Free();
        Variable_BuiltIn_RegisterInstance();
    }
    void TearDown() override
    {
        InstanceIdHash_FreeAll();
        Object_FreeAll();
        Variable_BuiltIn_Free();
        // The finder slot is a global that outlives the fixture, so the default goes back in for
        // whichever test runs next.
        g_pfnAssetFind[kAssetSprite] = Asset_DefaultFinder(kAssetSprite);
        GR_TPE_ClearRegistry();
        TestSupport_ResetRunState();
        EXPECT_EQ(Sprite_Count(), 0) << "the run-state reset empties the table";
    }
    // Builds the package in memory and loads it, returning false at the first stage that fails.
    // Adopting comes first because both later passes read g_Package. It may be called more than
    // once in a test.
    bool Load()
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Wired";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        std::vector<pkgw::Label> tpag = pkgw::WriteTPAG(w, {{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
        pkgw::SpriteRecord a, b;
        a.name = "sprA";
        a.width = 30, a.height = 20, a.originX = 5, a.originY = 4;
        // All four frames name the single TPAG record, index 0; the frame count comes from the
        // list's length, not from distinct images.
        a.frames = {0, 0, 0, 0};
        b.name = "sprB";
        b.width = 7, b.height = 9;
        b.frames = {0};
        pkgw::WriteSPRT(w, {a, b}, tpag);
        pkgw::ObjectInfo o;
        o.name = "objA";
        pkgw::WriteOBJT(w, {o}, 15);
        w.AddStrings();
        m_bytes = w.Build();
        return Package_Adopt(m_bytes.data(), m_bytes.size()) &&
               LoadGameData_FirstPass(g_Package.data, g_Package.size) &&
               LoadGameData_ProcessChunks(g_Package.data, g_Package.size);
    }
    // Reads a built-in variable by name. A failed read is reported with that name but does not
    // stop the test.
    double Get(CInstance* inst, const char* name)
    {
        RValue out = RValue_MakeUndefined();
        EXPECT_TRUE(Variable_GetValue(inst, Variable_BuiltIn_Find(name), kArrayNoIndex, &out)) << name;
        return out.val;
    }

    TErrStreamConsole m_log;
    // A member rather than a local of Load, so the bytes handed to Package_Adopt still exist while
    // the test runs.
    pkgw::Bytes m_bytes;
};

TEST_F(SpriteWiring, StepsAndLoaderAreConnected)
{
    EXPECT_EQ(Package_GetChunkLoader(Package_Tag("SPRT")), &Sprite_Load);
    bool resets = false;
    // Searches the whole list, so the check does not depend on the order in which resets were
    // registered.
    for (int i = 0; i < g_PackageHooks.resetResources.Count(); ++i)
        resets |= g_PackageHooks.resetResources[i] == &Sprite_Init;
    EXPECT_TRUE(resets);
    EXPECT_EQ(g_RunnerHooks.spriteTextures, &Sprite_InitTexturesStep);
    EXPECT_EQ(g_RunnerHooks.spritesFree, &Sprite_Shutdown);
    g_RunnerHooks.spriteTextures();
    EXPECT_EQ(TestSupport_ConsoleText(m_log), "Sprite_InitTextures()\n");
}

TEST_F(SpriteWiring, TheRuntimeSeesTheTable)
{
    ASSERT_TRUE(Load()) << TestSupport_ConsoleText(m_log);
    EXPECT_EQ(g_InstanceSpriteHost.frameCount(0), 4);
    EXPECT_EQ(g_InstanceSpriteHost.frameCount(1), 1);
    // The table holds indices 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(g_InstanceSpriteHost.frameCount(2), -1);
    EXPECT_EQ(g_InstanceSpriteHost.frameCount(-1), -1);
    int w = 0, h = 0;
    EXPECT_TRUE(g_CommandHost.spriteSize(1, &w, &h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9);
    EXPECT_FALSE(g_CommandHost.spriteSize(2, &w, &h));
    EXPECT_EQ(g_pfnAssetFind[kAssetSprite]("sprB"), 1);
    // Name lookup is case-sensitive.
    EXPECT_EQ(g_pfnAssetFind[kAssetSprite]("sprb"), -1);

    CInstance* inst = Instance_Create(0, 0, 100001, 0);
    ASSERT_NE(inst, nullptr);
    inst->sprite_index = 0;
    inst->image_xscale = 1.5f;
    inst->image_yscale = -2.0f;
    // Sizes and offsets are scaled with the sign kept: 30 * 1.5 = 45, 20 * -2 = -40, 5 * 1.5 = 7.5
    // and 4 * -2 = -8.
    EXPECT_EQ(Get(inst, "image_number"), 4.0);
    EXPECT_EQ(Get(inst, "sprite_width"), 45.0);
    EXPECT_EQ(Get(inst, "sprite_height"), -40.0);
    EXPECT_EQ(Get(inst, "sprite_xoffset"), 7.5);
    EXPECT_EQ(Get(inst, "sprite_yoffset"), -8.0);
    inst->sprite_index = 7;   // no such sprite
    // Reading still succeeds without a sprite and gives 0, unlike frameCount, which answers -1.
    for (const char* name : {"image_number", "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset"})
        EXPECT_EQ(Get(inst, name), 0.0) << name;
    // The rows are read-only.
    RValue v = RValue_MakeReal(3);
    EXPECT_FALSE(Variable_SetValue(inst, Variable_BuiltIn_Find("sprite_width"), kArrayNoIndex, &v));

    // A second package starts from an empty table.
    ASSERT_TRUE(Load());
    // Sprites left over from the first load would make this 4.
    EXPECT_EQ(Sprite_Count(), 2);
}

} // namespace
