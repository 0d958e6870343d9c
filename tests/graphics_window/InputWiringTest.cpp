// What the wiring connects for input and the window state: the step's
// freeze, the input hooks, the after-game list and the game options.
#include <gtest/gtest.h>

#include "RunnerReset.h"
#include "core/Error.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Window.h"
#include "graphics/GR_WindowState.h"
#include "runtime/IO.h"
#include "runtime/LoadGameData.h"
#include "runtime/Options.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"
#include "runtime/Torvane.h"
#include "runtime/Wiring.h"

namespace {

// Calls the hooks that Runner_Connect installs and checks their effect on input and window state.
// Setup clears the globals before connecting, then initialises and updates input. Tests raise
// device events, run the step's ioUpdate and then query g_StepInput. Teardown puts back options
// and window state, which are globals that would otherwise carry over into later tests.
struct InputWiringFixture : ::testing::Test {
    void SetUp() override
    {
        TestSupport_ResetRunState();
        GR_Window_ResetAll();
        Runner_Connect();
        IO_Init();
        IO_Update();
    }
    void TearDown() override
    {
        g_GameOptions = GameOptions{};
        GR_Window_ResetAll();
        TestSupport_ResetRunState();
    }
};

}  // namespace

using InputWiring = InputWiringFixture;

TEST_F(InputWiring, FrozenOnlyWhenAskedAndInactive)
{
    struct Case { bool option, active, frozen; };
    // All four combinations: neither the option nor a lost focus freezes the step alone, only the
    // last row with both.
    const Case kCases[] = {{false, false, false}, {false, true, false}, {true, true, false}, {true, false, true}};
    for (const Case& c : kCases) {
        g_GameOptions.freezeOnLostFocus = c.option;
        g_bWindowActive = c.active;
        EXPECT_EQ(g_StepHooks.frozen(), c.frozen) << c.option << c.active;
    }
}

TEST_F(InputWiring, StepRoomAndErrorHooksReachTheInputState)
{
    IO_OnKeyDown('A', false);
    IO_OnMouseDown(1, 0, 0);
    // The update turns the raw events into this step's state; a fresh key counts as both pressed
    // and held.
    g_StepHooks.ioUpdate();
    EXPECT_TRUE(g_StepInput.keyHeld('A'));
    EXPECT_TRUE(g_StepInput.keyPressed('A'));
    EXPECT_TRUE(g_StepInput.buttonPressed(1));
    EXPECT_TRUE(g_StepInput.buttonHeld(1));
    g_RoomHost.inputClear();
    EXPECT_FALSE(g_StepInput.keyHeld('A'));
    // Another key goes down after the room's clear, so the error hook has input of its own to
    // clear.
    IO_OnKeyDown('B', false);
    g_StepHooks.ioUpdate();
    g_ErrorHost.clearInput();
    EXPECT_FALSE(IO_KeyDown('B'));
    // The step's mouse goes through the window mapping.
    g_MouseDeviceX[0] = 12;
    g_MouseDeviceY[0] = 34;
    float x = 0, y = 0;
    g_StepInput.mouseInRoom(&x, &y);
    // After the window reset the mapping leaves the device position unchanged.
    EXPECT_EQ(x, 12.0f);
    EXPECT_EQ(y, 34.0f);
}

TEST_F(InputWiring, AfterAGameTheArrowAndFreshRenderStates)
{
    // Cursor and render state are moved off their defaults first, so the after-game list has
    // something to undo.
    GR_Window_SetCursor(-3);
    g_RenderStateCache.SetRenderState(7, 1234);
    g_RunnerHooks.resetAfterGame.Run();
    EXPECT_EQ(GR_Window_GetCursor(), 0);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(7), RenderState_Default(7));
    // The options' window colour and Alt+Enter reach the window state.
    g_PackageHooks.setWindowColour(0x00FF00);
    EXPECT_EQ(GR_Window_GetColour(), 0x00FF00u);
    g_WindowHooks.setFullscreen(true);
    EXPECT_TRUE(GR_Window_GetFullscreen());
    // Going fullscreen also leaves a resize pending.
    EXPECT_EQ(g_PendingResize, 1);
}
