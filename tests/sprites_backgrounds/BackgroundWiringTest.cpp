// The background block of the wiring: the BGND loader and the package's
// resource reset, the size rooms ask for, the asset finder, the image-file
// reader, the start-up texture step, the splash, the shut-down step and the
// run-state reset.
#include "PackageWriter.h"
#include "core/Code_Constant.h"
#include "core/Console.h"
#include "graphics/GR_Texture.h"
#include "runtime/LoadGameData.h"
#include "runtime/Room.h"
#include "runtime/Torvane.h"
#include "runtime/Wiring.h"
#include "sprites/Background.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

namespace {

// Checks that Runner_Connect joins the backgrounds to the rest of the runner, mostly by calling
// the global hooks instead of the Background_ functions behind them. SetUp resets the run state
// and then connects; Load builds and loads a package of two backgrounds, one with an entry and one
// without. The hooks and the table are global, so TearDown puts the finder and file reader back
// and lets the run-state reset empty the table.
class BackgroundWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        Runner_Connect();
    }
    void TearDown() override
    {
        g_pfnAssetFind[kAssetBackground] = Asset_DefaultFinder(kAssetBackground);
        g_BackgroundFiles.read = Background_NoFiles;
        GR_TPE_ClearRegistry();
        TestSupport_ResetRunState();
        // Background_Init is deliberately not called here, so each test of this fixture also
        // proves that the reset does the emptying.
        EXPECT_EQ(Background_Count(), 0) << "the run-state reset empties the table";
    }
    bool Load()
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Wired";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        std::vector<pkgw::Label> tpag = pkgw::WriteTPAG(w, {{0, 0, 64, 32, 0, 0, 64, 32, 64, 32, 0}});
        pkgw::BackgroundRecord a, b;
        a.name = "bgMenu";
        a.entry = 0;
        // No entry is set, so this background exists but has no size.
        b.name = "bgPlain";
        pkgw::WriteBGND(w, {a, b}, tpag);
        w.AddStrings();
        m_bytes = w.Build();
        return Package_Adopt(m_bytes.data(), m_bytes.size()) &&
               LoadGameData_FirstPass(g_Package.data, g_Package.size) &&
               LoadGameData_ProcessChunks(g_Package.data, g_Package.size);
    }

    TErrStreamConsole m_log;
    pkgw::Bytes m_bytes;
};

TEST_F(BackgroundWiring, LoaderSizesAndNames)
{
    ASSERT_TRUE(Load()) << TestSupport_ConsoleText(m_log);
    ASSERT_EQ(Background_Count(), 2);
    int w = -1, h = -1;
    EXPECT_TRUE(g_RoomHost.backgroundSize(0, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    // True with a width of 0: the result tells whether the background exists, not whether it has
    // an area. Slot 2, past the table, gives false.
    EXPECT_TRUE(g_RoomHost.backgroundSize(1, &w, &h));
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(g_RoomHost.backgroundSize(2, &w, &h));
    EXPECT_EQ(g_pfnAssetFind[kAssetBackground]("bgPlain"), 1);
    EXPECT_EQ(g_pfnAssetFind[kAssetBackground]("bgNone"), -1);
    EXPECT_NE(g_BackgroundFiles.read, &Background_NoFiles) << "image files come through the save area";
    size_t size = 0;
    EXPECT_EQ(g_BackgroundFiles.read("no_such_background_file.png", &size), nullptr);

    // A second package starts from an empty table.
    g_PackageHooks.resetResources.Run();
    EXPECT_EQ(Background_Count(), 0);
}

TEST_F(BackgroundWiring, StartUpStepAndShutDown)
{
    ASSERT_TRUE(Load()) << TestSupport_ConsoleText(m_log);
    // Drops what the load printed, because the comparison below is with the whole console text.
    m_log.Clear();
    g_RunnerHooks.backgroundTextures();
    EXPECT_EQ(TestSupport_ConsoleText(m_log), "Background_InitTextures()\n");
    EXPECT_EQ(Background_Data(0)->GetTexture(), GR_TPE_ToValue(Background_Data(0)->GetPageEntry()))
        << "package backgrounds draw from their entry";
    EXPECT_NE(g_RunnerHooks.splash, &Runner_Nothing) << "the start-up splash is connected";
    g_RunnerHooks.backgroundsFree();
    EXPECT_EQ(Background_Count(), 0);
    // Beyond a count of 0, the shut-down step must leave both array pointers null.
    EXPECT_EQ(g_Backgrounds.names, nullptr);
    EXPECT_EQ(g_Backgrounds.backgrounds, nullptr);
}

} // namespace
