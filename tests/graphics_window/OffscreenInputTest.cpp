// SDL events through the offscreen driver, the window procedure and the
// input state, as a step sees them; and the window bodies of the builtins.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "graphics/GR_Window.h"
#include "graphics/GR_WindowState.h"
#include "runtime/Function_Interaction.h"
#include "runtime/IO.h"
#include "runtime/InitFunctions.h"
#include "runtime/LoadGameData.h"
#include "runtime/Wiring.h"

namespace {

// Drives the input path from end to end on an offscreen window: an event goes into SDL's queue,
// GR_Window_PumpMessages hands it to the window code, and IO_Update turns it into the state a step
// reads. The order matters, because the checks look at the state left by the last update. Results
// are read through the IO functions or through builtins looked up by name. Other tests call the
// title, handle, clipboard and monitor functions directly.
struct OffscreenInputFixture : ::testing::Test {
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
        GR_Window_ResetAll();
        // This has to be set after the reset and before the window is created.
        g_bWindowOffscreen = true;
        g_GameHeader.displayName = "Input";
        GR_Window_Create(320, 200);
        ASSERT_NE(g_hMainWindow, nullptr);
        GR_Window_PumpMessages();   // whatever SDL reports about the new window
        // Input starts only after the creation events are drained, so the first key a test pushes
        // meets a settled state.
        IO_Init();
        IO_Update();
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp fails, and then there is no window to
        // destroy.
        if (g_hMainWindow) GR_Window_Destroy(g_hMainWindow);
        g_GameHeader = GameHeader{};
        GR_Window_ResetAll();
        TestSupport_ResetRunState();
    }
    // Looks the handler up by name and calls it with one real argument. It hands back val without
    // looking at the kind, so the number means something only for builtins that answer with a
    // real.
    static double Check(const char* name, double arg)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        const char* n;
        BuiltinHandler handler = nullptr;
        int argc = 0, flag = 0;
        Code_Function_GetInfo(id, &n, &handler, &argc, &flag);
        RValue args[2] = {RValue_MakeReal(arg), RValue_MakeUndefined()};
        RValue result = RValue_MakeUndefined();
        handler(result, nullptr, nullptr, 1, args);
        return result.val;
    }
};

void PushKey(bool down, SDL_Scancode sc, SDL_Keycode sym)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    // SDL copies the event into its queue, so the local one may go out of scope.
    SDL_PushEvent(&e);
}

}  // namespace

using OffscreenInput = OffscreenInputFixture;

TEST_F(OffscreenInput, LeftShiftHoldsBothCodes)
{
    PushKey(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
    GR_Window_PumpMessages();
    IO_Update();
    EXPECT_TRUE(IO_KeyDown(16));
    EXPECT_TRUE(IO_KeyDown(160));
    EXPECT_FALSE(IO_KeyDown(161));
    // Code 1 asks for any key and code 0 for no key: with shift held they give 1 and 0, and after
    // the release below code 0 gives 1.
    EXPECT_EQ(Check("keyboard_check", 1), 1.0);
    EXPECT_EQ(Check("keyboard_check", 0), 0.0);
    EXPECT_EQ(Check("keyboard_check_pressed", 160), 1.0);
    PushKey(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
    GR_Window_PumpMessages();
    IO_Update();
    EXPECT_FALSE(IO_KeyDown(16));
    EXPECT_EQ(Check("keyboard_check_released", 160), 1.0);
    EXPECT_EQ(Check("keyboard_check", 0), 1.0);
}

TEST_F(OffscreenInput, TextInputBecomesKeyboardString)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, "Grüße", sizeof e.text.text);
    SDL_PushEvent(&e);
    GR_Window_PumpMessages();
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "Grüße");
    // The last character is a single byte, although the ü and ß before it take two bytes each in
    // UTF-8.
    EXPECT_EQ(IO_GetLastChar(), 'e');
}

TEST_F(OffscreenInput, KeyPressBuiltinsGoThroughOurQueue)
{
    Check("keyboard_key_press", 'Q');
    GR_Window_PumpMessages();
    IO_Update();
    EXPECT_TRUE(IO_KeyDown('Q'));
    EXPECT_TRUE(IO_KeyPressed('Q'));
    // The release of Q and the press of 8 share one pump and one update, so both changes must show
    // in the same step.
    Check("keyboard_key_release", 'Q');
    Check("keyboard_key_press", 8.4);   // rounded
    GR_Window_PumpMessages();
    IO_Update();
    EXPECT_FALSE(IO_KeyDown('Q'));
    EXPECT_TRUE(IO_KeyReleased('Q'));
    EXPECT_TRUE(IO_KeyPressed(8));
}

TEST_F(OffscreenInput, ApplicationTitleIsUtf8)
{
    RValue title{};
    RValue_SetString(title, "Fennick — Grüße");
    RValue result = RValue_MakeUndefined();
    F_SetApplicationTitle(result, nullptr, nullptr, 1, &title);
    EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(g_hMainWindow)), "Fennick — Grüße");
    RValue number = RValue_MakeReal(3);
    F_SetApplicationTitle(result, nullptr, nullptr, 1, &number);   // not a string: unchanged
    EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(g_hMainWindow)), "Fennick — Grüße");
    RValue_Release(title);

    F_WindowHandle(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.ptr, g_hMainWindow);
}

TEST_F(OffscreenInput, ClipboardRoundTrip)
{
    RValue text{};
    RValue_SetString(text, "Grüße");
    RValue result = RValue_MakeUndefined();
    F_ClipboardSetText(result, nullptr, nullptr, 1, &text);
    // The source goes before the text is read back, so the clipboard has to hold its own copy.
    RValue_Release(text);
    F_ClipboardHasText(result, nullptr, nullptr, 0, nullptr);
    if (result.val == 0.0) GTEST_SKIP() << "this SDL driver keeps no clipboard";
    F_ClipboardGetText(result, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(RValue_GetString(result), "Grüße");
    RValue_Release(result);
    RValue number = RValue_MakeReal(5);
    F_ClipboardSetText(result, nullptr, nullptr, 1, &number);   // not a string: result 0
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.val, 0.0);
}

TEST_F(OffscreenInput, VisibleRectsPerMonitor)
{
    std::vector<double> r = GR_Window_GetVisibleRects(-100, -100, 50, 60);
    ASSERT_FALSE(r.empty());
    ASSERT_EQ(r.size() % 8, 0u);
    // The first monitor: the overlap, then the monitor's own rectangle.
    double left = r[4], top = r[5];
    // The overlap takes the larger of the left and top edges and the smaller of the right and
    // bottom ones. On a monitor from (0, 0) to (1920, 1080) it would be 0, 0, 50, 60.
    EXPECT_EQ(r[0], std::max(-100.0, left));
    EXPECT_EQ(r[1], std::max(-100.0, top));
    EXPECT_EQ(r[2], std::min(50.0, r[6]));
    EXPECT_EQ(r[3], std::min(60.0, r[7]));
    // No overlap: zeros before the monitor's rectangle.
    r = GR_Window_GetVisibleRects(-500, -500, -400, -400);
    ASSERT_EQ(r.size() % 8, 0u);
    EXPECT_EQ(r[0] + r[1] + r[2] + r[3], 0.0);
}
