// The wiring and the run-level reset: Runner_Connect makes the connections
// whose two sides exist and can be made again without doubling anything;
// Runner_ResetState leaves the state a new process has; a fatal error ends
// the run through the orderly shut-down.
#include "StartupFixture.h"

#include "core/Code_Function.h"
#include "core/ErrorDialog.h"
#include "core/MessageBox.h"
#include "core/VM.h"
#include "graphics/GR_Window.h"
#include "platform/ErrorDialog.h"
#include "platform/MessageBox.h"
#include "runtime/Event.h"
#include "runtime/InitFunctions.h"
#include "runtime/MainLoop.h"
#include "runtime/Run.h"
#include "runtime/Torvane.h"
#include "runtime/Variable_Global.h"
#include "runtime/Wiring.h"

#include <cstdio>
#include <string>

#include "ConsoleText.h"

namespace {

using WiringTest = StartupTest;

TEST_F(WiringTest, ConnectsTheErrorHostAndTheWindowToTheRunner)
{
    Runner_Connect();
    EXPECT_EQ(g_pfnMessageBox, &Platform_MessageBox);
    EXPECT_EQ(g_ErrorHost.exitProcess, &Runner_Exit);

    // Alt+F4 in a game started with a game to return to ends the game.
    for (const char* exitGame : {"", "other.win"}) {
        g_Settings.exitGameFile = exitGame;
        EXPECT_EQ(g_WindowHooks.runningWithExitGame(), *exitGame != 0) << exitGame;
    }
    g_NewRoom = kRoomNoChange;
    g_WindowHooks.gameEnd();
    EXPECT_EQ(g_NewRoom, kRoomEndGame);

    // A run launched from another game ends the game on a fatal error.
    g_LaunchedFromAnotherGame = true;
    EXPECT_TRUE(g_ErrorHost.launchedFromAnotherGame());
    g_NewRoom = kRoomNoChange;
    Error_EndRun(1);
    EXPECT_EQ(g_NewRoom, kRoomEndGame);
    g_LaunchedFromAnotherGame = false;

    // An aborted error ends the game and, at the next pump, the frame loop.
    g_NewRoom = kRoomNoChange;
    g_Running = 1;
    g_ErrorHost.endGame();
    EXPECT_EQ(g_NewRoom, kRoomSwitchGame);
    ProcessMessages();
    EXPECT_EQ(g_Running, 0);
    g_Settings.exitGameFile.clear();
    g_WindowHooks = WindowHooks{};
}

TEST_F(WiringTest, ConnectingAgainRegistersEveryBuiltinOnce)
{
    Code_Function_Free();
    Runner_Connect();
    Runner_Connect();
    InitTQLFunctions();
    const int count = g_BuiltinFunctionCount;
    ASSERT_GT(count, 0);
    int seen = 0;
    for (int i = 0; i < count; ++i) seen += std::string(g_BuiltinFunctions[i].name) == "show_debug_message";
    EXPECT_EQ(seen, 1);
    const std::string registration = TestSupport_WithoutPadSlotLines(Log());
    EXPECT_NE(registration.find("HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS.."
                                "Sound..Physics..Gamepad..Buffers..Networking..Shaders..InitPushFunctions...Nixa..Fini\n"),
              std::string::npos)
        << Log();
    // Emptied groups register nothing.
    Code_Function_Free();
    InitFunctions_Clear();
    InitTQLFunctions();
    EXPECT_EQ(g_BuiltinFunctionCount, 0);
}

int g_ResetRoutineRuns = 0;

TEST_F(WiringTest, ResetStateLeavesWhatANewProcessHas)
{
    Variable_BuiltIn_SetWorkingDirectory("/games/first/game.win");
    ASSERT_EQ(Variable_BuiltIn_WorkingDirectory(), "/games/first/");
    g_VMLastError = "an error of the last run";
    g_NewRoom = 3;
    g_ErrorAbort = true;
    g_EventDepth = 2;
    g_RunStateResets.Add([] { ++g_ResetRoutineRuns; });
    g_ResetRoutineRuns = 0;

    Runner_ResetState();

    EXPECT_EQ(Variable_BuiltIn_WorkingDirectory(), "");
    EXPECT_EQ(g_VMLastError, "");
    EXPECT_EQ(g_NewRoom, kRoomNoChange);
    EXPECT_FALSE(g_ErrorAbort);
    EXPECT_EQ(g_EventDepth, 0);
    EXPECT_EQ(g_ResetRoutineRuns, 1) << "each subsystem's own reset runs";
    // The next run computes the working directory afresh.
    Variable_BuiltIn_SetWorkingDirectory("/games/second/game.win");
    EXPECT_EQ(Variable_BuiltIn_WorkingDirectory(), "/games/second/");
}

void SayShutDown()
{
    std::fputs("shut-down services ran\n", stderr);
}

TEST_F(WiringTest, AFatalErrorEndsTheRunThroughTheShutDown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Runner_Connect();
            g_RunnerHooks.shutdownServices.Add(SayShutDown);
            Error_EndRun(3);
        },
        ::testing::ExitedWithCode(3), "shut-down services ran");
}

}  // namespace
