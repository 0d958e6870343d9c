// The wiring connects timelines and paths to the rest of the runner: the
// TMLN and PATH loaders, the asset finders, the start-up and shut-down steps,
// the timeline and movement phases, the line strips, and the run-level reset
// that empties both tables.
#include "PathFixture.h"

#include "core/Code_Constant.h"
#include "runtime/StepPhases.h"
#include "runtime/Torvane.h"
#include "runtime/Wiring.h"

namespace pathtest {
namespace {

using WiringTest = PathTest;

TEST_F(WiringTest, RunnerConnectInstallsTimelinesAndPaths)
{
    Runner_Connect();
    EXPECT_EQ(Package_GetChunkLoader(Package_Tag("TMLN")), &TimeLine_Load);
    EXPECT_EQ(Package_GetChunkLoader(Package_Tag("PATH")), &Path_Load);
    EXPECT_EQ(g_pfnAssetFind[kAssetTimeline], &TimeLine_Find);
    EXPECT_EQ(g_pfnAssetFind[kAssetPath], &Path_Find);
    EXPECT_EQ(g_RunnerHooks.timelinePrepare, &TimeLine_Prepare);
    EXPECT_EQ(g_RunnerHooks.pathsReset, &Path_FreeAll);
    EXPECT_EQ(g_RunnerHooks.timelinesFree, &TimeLine_Shutdown);
    EXPECT_EQ(g_StepTimelines.runMoments, &TimeLine_RunMoments);
    EXPECT_EQ(g_StepHooks.advancePath, &Path_AdvanceInstance);
    EXPECT_NE(g_PathDrawHost.lineStrip, &Path_NoLineStrip);

    // A name is found through the asset finders; the run's reset empties
    // both tables.
    Path_Add();
    TimeLine_Add();
    EXPECT_EQ(g_pfnAssetFind[kAssetPath]("__newpath0"), 0);
    EXPECT_EQ(g_pfnAssetFind[kAssetTimeline]("__newtimeline0"), 0);
    Runner_ResetState();
    EXPECT_EQ(Path_Count(), 0);
    EXPECT_EQ(TimeLine_Count(), 0);
    Package_SetChunkLoader(Package_Tag("TMLN"), nullptr);
    Package_SetChunkLoader(Package_Tag("PATH"), nullptr);
    g_pfnAssetFind[kAssetTimeline] = Asset_DefaultFinder(kAssetTimeline);
    g_pfnAssetFind[kAssetPath] = Asset_DefaultFinder(kAssetPath);
}

} // namespace
} // namespace pathtest
