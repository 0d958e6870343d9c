// The main window on SDL's offscreen driver: SDL events become window
// messages, and the window procedure records them in the window-input record
// with Windows virtual-key codes.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "graphics/GR_Window.h"
#include "runtime/IO_Pending.h"
#include "platform/Window.h"
#include "runtime/LoadGameData.h"
#include "runtime/Options.h"
#include "runtime/Run.h"

namespace {

// Builds a key event by hand from a zeroed SDL_Event, so fields not set here stay 0. Scancode and
// keycode are separate arguments because they can differ: the key in the Q position that types an
// A has scancode Q and keycode a. The modifier state has to be passed in as well, since a
// hand-made event gets none from SDL's own keyboard tracking.
SDL_Event Key(bool down, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = KMOD_NONE, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

// Builds a mouse button event at a client position. The button is SDL's number, where middle is 2
// and right is 3; the input record orders them differently, with right at index 1 and middle at
// index 2.
SDL_Event Button(bool down, uint8_t button, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// Feeds an event straight through the translation and the window procedure.
void Feed(const SDL_Event& e)
{
    // One SDL event can become several messages, for example Alt+Enter gives a system key and a
    // system command. They go to the window procedure in the order they were produced, and the SDL
    // queue is not involved, so no pump is needed.
    std::vector<PlatformMessage> msgs;
    Platform_TranslateEvent(e, msgs);
    for (const PlatformMessage& m : msgs) GR_Window_WndProc(g_hMainWindow, m.message, m.wParam, m.lParam);
}

// The window state, the hooks and the key map are globals that outlive a test. They are reset on
// both sides: before, so that a test does not depend on what ran earlier, and after, so that hooks
// pointing at one test's counters are not called from the next.
struct WindowInputFixture : ::testing::Test {
    void SetUp() override
    {
        GR_Window_ResetAll();
        g_WindowHooks = WindowHooks{};
        g_pfnWindowKeyMap = WindowInput_KeyAsIs;
    }
    void TearDown() override
    {
        GR_Window_ResetAll();
        g_WindowHooks = WindowHooks{};
        g_pfnWindowKeyMap = WindowInput_KeyAsIs;
    }
};

}  // namespace

TEST(WindowTranslate, KeysBecomeVirtualKeyMessages)
{
    // The bits column holds the part of lParam that tells left from right: a scan code for the
    // shift keys, the extended flag for keys such as the left arrow, and both for right Ctrl. The
    // other rows expect 0, so a scan code reported for a plain letter fails the test.
    struct Case { SDL_Scancode sc; SDL_Keycode sym; int vk; uint32_t bits; };
    static const Case kCases[] = {
        {SDL_SCANCODE_A, SDLK_a, 'A', 0},
        {SDL_SCANCODE_Q, SDLK_a, 'A', 0},           // letters follow the layout
        {SDL_SCANCODE_7, SDLK_7, '7', 0},
        {SDL_SCANCODE_F4, SDLK_F4, 115, 0},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, 37, kKeyExtended},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, 101, 0},
        {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 186, 0},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 16, kScanLShift << 16},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 16, kScanRShift << 16},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 17, (0x1Du << 16) | kKeyExtended},
    };
    for (const Case& c : kCases) {
        std::vector<PlatformMessage> msgs;
        Platform_TranslateEvent(Key(true, c.sc, c.sym), msgs);
        ASSERT_GE(msgs.size(), 1u) << c.sc;
        EXPECT_EQ(msgs[0].message, kMsg_KeyDown) << c.sc;
        EXPECT_EQ(msgs[0].wParam, uintptr_t(c.vk)) << c.sc;
        // The mask keeps just the scan code and the extended flag; whatever else lParam carries is
        // not compared. For right Ctrl the kept bits are 0x1D0000 together with kKeyExtended.
        EXPECT_EQ(uint32_t(msgs[0].lParam) & (kKeyScanCodeMask | kKeyExtended), c.bits) << c.sc;
    }
    std::vector<PlatformMessage> msgs;
    // The modifier has to be set along with the Alt key itself, as SDL reports it on a real press;
    // the expected message is then the system form of key down and nothing else.
    Platform_TranslateEvent(Key(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), msgs);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, kMsg_SysKeyDown);   // Alt makes system keys
    msgs.clear();
    Platform_TranslateEvent(Key(false, SDL_SCANCODE_A, SDLK_a, KMOD_NONE), msgs);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, kMsg_KeyUp);
}

TEST(WindowTranslate, ControlCharactersTextAndAltEnter)
{
    // Each row lists the characters expected from one event, in UTF-16 units. Ctrl+C gives 3, C
    // being the third letter, while a plain C key gives an empty list, so that the letter is not
    // entered twice once its text event arrives.
    struct Case { SDL_Event e; std::vector<uint32_t> chars; };
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // The UTF-8 bytes C3 A9 decode to U+00E9, one unit. F0 9F 98 80 decode to U+1F600, which lies
    // above 0xFFFF and needs a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits
    // 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    SDL_strlcpy(text.text.text, "a\xC3\xA9\xF0\x9F\x98\x80", sizeof text.text.text);   // a, é, an emoji
    const Case kCases[] = {
        {Key(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), {8}},
        {Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN), {13}},
        {Key(true, SDL_SCANCODE_TAB, SDLK_TAB), {9}},
        {Key(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), {27}},
        {Key(true, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), {3}},
        {Key(true, SDL_SCANCODE_C, SDLK_c), {}},    // printable text comes as text events
        {text, {'a', 0xE9, 0xD83D, 0xDE00}},
    };
    for (const Case& c : kCases) {
        std::vector<PlatformMessage> msgs;
        Platform_TranslateEvent(c.e, msgs);
        std::vector<uint32_t> chars;
        // Key-down messages arrive in the same list, so just the character messages are collected.
        // Comparing whole vectors checks order and count as well as the values.
        for (const PlatformMessage& m : msgs)
            if (m.message == kMsg_Char) chars.push_back(uint32_t(m.wParam));
        EXPECT_EQ(chars, c.chars);
    }
    std::vector<PlatformMessage> msgs;
    // Alt+Enter must give exactly two messages. The second is the key-menu system command with
    // Enter's character code 13 in lParam, which is what the window procedure has to go by when it
    // decides on a full-screen switch.
    Platform_TranslateEvent(Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), msgs);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].message, kMsg_SysCommand);
    EXPECT_EQ(msgs[1].wParam, uintptr_t(kSysCommand_KeyMenu));
    EXPECT_EQ(msgs[1].lParam, 13);
}

using WindowInput = WindowInputFixture;

// The translation sends one generic code for both keys of a pair, 16, 17 or 18, and the side shows
// in the lParam bits alone. The record must then hold the generic and the sided code together, on
// the press and on the release, while currentKey takes the sided one.
TEST_F(WindowInput, ShiftGivesGenericAndSidedCodesOnBothEdges)
{
    struct Case { SDL_Scancode sc; SDL_Keycode sym; int generic, sided; };
    static const Case kCases[] = {
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 16, 160}, {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 16, 161},
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 17, 162},   {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 17, 163},
        {SDL_SCANCODE_LALT, SDLK_LALT, 18, 164},     {SDL_SCANCODE_RALT, SDLK_RALT, 18, 165},
    };
    for (const Case& c : kCases) {
        // Drops what the previous row left behind, so that each key starts from an empty record.
        WindowInput_Clear();
        // The Alt rows carry the Alt modifier, so their key down travels as a system key. This
        // checks that the record is filled on that path too.
        uint16_t mod = (c.generic == 18) ? KMOD_LALT : KMOD_NONE;
        Feed(Key(true, c.sc, c.sym, mod));
        WindowInputRecord r;
        WindowInput_Take(r);
        EXPECT_EQ(r.keysHeld[c.generic], 1) << c.sided;
        EXPECT_EQ(r.keysPressed[c.generic], 1) << c.sided;
        EXPECT_EQ(r.keysHeld[c.sided], 1) << c.sided;
        EXPECT_EQ(r.keysPressed[c.sided], 1) << c.sided;
        EXPECT_EQ(r.currentKey, c.sided);
        Feed(Key(false, c.sc, c.sym, mod));
        // The second take-over sees just what happened since the first. The press was handed out
        // then, so keysPressed is 0 here although the key went down in this same row.
        WindowInput_Take(r);
        EXPECT_EQ(r.keysHeld[c.generic], 0) << c.sided;
        EXPECT_EQ(r.keysReleased[c.generic], 1) << c.sided;
        EXPECT_EQ(r.keysReleased[c.sided], 1) << c.sided;
        EXPECT_EQ(r.keysHeld[c.sided], 0) << c.sided;
        EXPECT_EQ(r.keysPressed[c.sided], 0) << c.sided;   // taken before
    }
}

TEST_F(WindowInput, RepeatsPressNothingNewAndCurrentKeyFallsBack)
{
    Feed(Key(true, SDL_SCANCODE_A, SDLK_a));
    WindowInputRecord r;
    WindowInput_Take(r);
    EXPECT_EQ(r.keysPressed['A'], 1);
    // The last argument marks the event as an auto-repeat. It must not count as a new press, but
    // the key stays held.
    Feed(Key(true, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true));
    WindowInput_Take(r);
    EXPECT_EQ(r.keysPressed['A'], 0);
    EXPECT_EQ(r.keysHeld['A'], 1);
    Feed(Key(true, SDL_SCANCODE_B, SDLK_b));
    Feed(Key(false, SDL_SCANCODE_B, SDLK_b));
    // B went down and up while A stayed down. currentKey therefore returns to A, whereas lastKey
    // keeps B, the key pressed most recently.
    WindowInput_Take(r);
    EXPECT_EQ(r.currentKey, 'A');   // back to the key still held
    EXPECT_EQ(r.lastKey, 'B');
    Feed(Key(false, SDL_SCANCODE_A, SDLK_a));
    WindowInput_Take(r);
    EXPECT_EQ(r.currentKey, 0);

    // The map runs before the record is written. A is stored under Z alone, and B becomes 300,
    // beyond the 0 to 255 range of the key arrays, so it leaves no trace and currentKey remains Z.
    // TearDown puts the plain map back.
    g_pfnWindowKeyMap = [](int code) { return code == 'A' ? 'Z' : code == 'B' ? 300 : code; };
    Feed(Key(true, SDL_SCANCODE_A, SDLK_a));
    Feed(Key(true, SDL_SCANCODE_B, SDLK_b));   // mapped past 255: dropped
    WindowInput_Take(r);
    EXPECT_EQ(r.keysPressed['Z'], 1);
    EXPECT_EQ(r.keysPressed['A'], 0);
    EXPECT_EQ(r.currentKey, 'Z');
}

// The capture counter follows the number of buttons down: 1, 2, then 1 and 0 as they come up.
// Capture has to last until the final release, or a drag with a second button would lose the mouse
// when the first one is let go.
TEST_F(WindowInput, ButtonsCaptureOnceAndReleaseWhenAllAreUp)
{
    Feed(Button(true, SDL_BUTTON_LEFT, 10, 20));
    EXPECT_EQ(g_MouseCaptureCount, 1);
    Feed(Button(true, SDL_BUTTON_RIGHT, 11, 21));
    EXPECT_EQ(g_MouseCaptureCount, 2);
    WindowInputRecord r;
    WindowInput_Take(r);
    EXPECT_EQ(r.buttonsHeld[0], 1);
    EXPECT_EQ(r.buttonsHeld[1], 1);
    EXPECT_EQ(r.buttonsPressed[0], 1);
    // currentButton counts from 1 with 0 for none, while the arrays count from 0. The right button
    // is index 1, hence 2.
    EXPECT_EQ(r.currentButton, 2);
    // Left sets bit 0 and right sets bit 1, which makes 3; the top bit is set as well while
    // buttons are down. Once both are up the whole state is 0.
    EXPECT_EQ(uint32_t(r.pointer0.state), 0x80000003u);
    EXPECT_EQ(r.pointer0.x, 10);
    Feed(Button(false, SDL_BUTTON_LEFT, 12, 22));
    EXPECT_EQ(g_MouseCaptureCount, 1);
    Feed(Button(false, SDL_BUTTON_RIGHT, 12, 22));
    EXPECT_EQ(g_MouseCaptureCount, 0);
    GR_Window_WndProc(nullptr, kMsg_NcLButtonUp, 0, 0);   // a stray release never goes below zero
    EXPECT_EQ(g_MouseCaptureCount, 0);
    WindowInput_Take(r);
    EXPECT_EQ(r.buttonsReleased[0], 1);
    EXPECT_EQ(r.buttonsHeld[0], 0);
    EXPECT_EQ(r.pointer0.state, 0);
    EXPECT_EQ(r.currentButton, 0);

    // Down and up between two take-overs (a quick click, a touchpad tap):
    // pressed and released both show, held does not.
    Feed(Button(true, SDL_BUTTON_MIDDLE, 1, 1));
    Feed(Button(false, SDL_BUTTON_MIDDLE, 1, 1));
    WindowInput_Take(r);
    EXPECT_EQ(r.buttonsPressed[2], 1);
    EXPECT_EQ(r.buttonsHeld[2], 0);
    EXPECT_EQ(r.buttonsReleased[2], 1);

    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    // A negative x, left of the client area, must come out as -5 and not as a large positive
    // number after its trip through the message.
    move.motion.x = -5;
    move.motion.y = 300;
    Feed(move);
    WindowInput_Take(r);
    EXPECT_EQ(r.mouseX, -5);
    EXPECT_EQ(r.mouseY, 300);
}

TEST_F(WindowInput, WheelAndCharacters)
{
    EXPECT_EQ(GR_Window_WndProc(nullptr, kMsg_MouseWheel, 0, 0), 1);   // no delta: consumed, no event
    // The wheel delta sits in the upper 16 bits of wParam. As an unsigned value -120 is
    // 0xFFFFFF88, shifted it is 0xFF880000, and the upper half 0xFF88 reads as -120 again when
    // taken as signed. The cast comes first so that no negative number is shifted. The result 0
    // means the message was handled.
    EXPECT_EQ(GR_Window_WndProc(nullptr, kMsg_MouseWheel, uintptr_t(uint32_t(-120) << 16), 0), 0);
    WindowInputRecord r;
    WindowInput_Take(r);
    EXPECT_EQ(r.wheelDown, 1);
    EXPECT_EQ(r.wheelUp, 0);
    // Wheel events are handed out once; a second take-over with nothing in between finds 0.
    WindowInput_Take(r);
    EXPECT_EQ(r.wheelDown, 0);

    // Sends five characters more than the record holds. charsDropped is a flag and reads 1, not 5.
    // The earliest characters are kept: index 1 is still b, where a buffer that kept the newest
    // ones would show g.
    for (int i = 0; i < kWindowInputMaxChars + 5; ++i) GR_Window_WndProc(nullptr, kMsg_Char, 'a' + i % 26, 1);
    WindowInput_Take(r);
    EXPECT_EQ(r.charCount, kWindowInputMaxChars);
    EXPECT_EQ(r.charsDropped, 1);
    EXPECT_EQ(r.chars[1], 'b');
    WindowInput_Take(r);
    EXPECT_EQ(r.charCount, 0);
}

TEST_F(WindowInput, SizeMessagesSetThePendingSizeAfterTheFirst)
{
    // After the reset in SetUp one size message is due to be swallowed. It clears g_bSkipNextSize
    // and leaves no pending size.
    GR_Window_WndProc(nullptr, kMsg_Size, kSize_Restored, MakeLParam(640, 480));
    EXPECT_EQ(g_PendingResize, 0);   // the first one is skipped
    EXPECT_FALSE(g_bSkipNextSize);
    // A minimised window reports no usable size, so nothing becomes pending.
    GR_Window_WndProc(nullptr, kMsg_Size, kSize_Minimised, 0);
    EXPECT_EQ(g_PendingResize, 0);
    GR_Window_WndProc(nullptr, kMsg_Size, kSize_Maximised, MakeLParam(800, 600));
    EXPECT_EQ(g_PendingResize, 10);
    EXPECT_EQ(g_PendingWidth, 800);
    EXPECT_EQ(g_PendingHeight, 600);
    EXPECT_TRUE(g_bUserResized);
    // A zero width is stored as -1, not as 0.
    GR_Window_WndProc(nullptr, kMsg_Size, kSize_Restored, MakeLParam(0, 0));
    EXPECT_EQ(g_PendingWidth, -1);
    g_bFullScreen = true;
    // Cleared by hand so that a write by the next message would show; the earlier size message had
    // left 10 here.
    g_PendingResize = 0;
    GR_Window_WndProc(nullptr, kMsg_Size, kSize_Restored, MakeLParam(320, 200));
    EXPECT_EQ(g_PendingResize, 0);   // ignored in full screen
}

TEST_F(WindowInput, AltEnterFollowsTheOptionAndAltF4OnlyEndsAGameWithAnExitGame)
{
    // The counters are static so that the hooks can be lambdas without captures. Statics keep
    // their values when the test is repeated in one process, hence the explicit zeroing.
    static int fullscreenCalls = 0, gameEnds = 0;
    static bool exitGame = false;
    fullscreenCalls = gameEnds = 0;
    g_WindowHooks.setFullscreen = [](bool) { ++fullscreenCalls; };
    g_WindowHooks.gameEnd = [] { ++gameEnds; };
    g_WindowHooks.runningWithExitGame = [] { return exitGame; };
    // The option is a global that the game loads, so its old value is written back after the last
    // Alt+Enter.
    bool saved = g_GameOptions.altEnterFullScreen;
    g_GameOptions.altEnterFullScreen = false;
    Feed(Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT));
    EXPECT_EQ(fullscreenCalls, 0);
    g_GameOptions.altEnterFullScreen = true;
    Feed(Key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT));
    EXPECT_EQ(fullscreenCalls, 1);
    g_GameOptions.altEnterFullScreen = saved;

    // Alt+F4 asks runningWithExitGame first. While that hook answers false the key must neither
    // end the game nor post a quit; when it answers true gameEnd runs once.
    Feed(Key(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT));
    EXPECT_EQ(gameEnds, 0);
    EXPECT_FALSE(g_bQuitPosted);   // never closes the window
    exitGame = true;
    Feed(Key(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT));
    EXPECT_EQ(gameEnds, 1);
    exitGame = false;
}

TEST_F(WindowInput, FocusAndPause)
{
    static int pauses = 0;
    pauses = 0;
    g_WindowHooks.osPauseEvent = [] { ++pauses; };
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Feed(e);
    EXPECT_FALSE(g_bWindowActive);
    EXPECT_EQ(pauses, 1);
    // Regaining the focus makes the window active again without a second pause event.
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    Feed(e);
    EXPECT_TRUE(g_bWindowActive);
    EXPECT_EQ(pauses, 1);
}

TEST_F(WindowInput, OffscreenWindowReceivesInjectedEvents)
{
    // Must be set before the window is created, since it selects the driver.
    g_bWindowOffscreen = true;
    g_GameHeader.infoFlags = 0x40;   // sizeable
    g_GameHeader.displayName = "Fennick Test";
    GR_Window_Create(320, 200);
    ASSERT_NE(g_hMainWindow, nullptr);
    EXPECT_TRUE(Platform_IsOffscreen());
    EXPECT_EQ(g_WindowClientWidth, 320);
    EXPECT_FALSE(g_bSkipNextSize);   // the creation size was consumed
    EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(g_hMainWindow)), "Fennick Test");
    GR_Window_PumpMessages();        // whatever SDL reports about the new window
    // Events that SDL raised for the new window may already be recorded. They are pumped, then the
    // record and the pending size are cleared, so the checks below see the injected events alone.
    WindowInput_Clear();
    g_PendingResize = 0;

    SDL_Event e = Key(true, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT);
    // SDL_PushEvent copies the event into the queue, which is why the same variable can be filled
    // again for the button.
    SDL_PushEvent(&e);
    e = Button(true, SDL_BUTTON_LEFT, 30, 40);
    SDL_PushEvent(&e);
    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_RESIZED;
    // A window event names its window by ID, and the window handle is an SDL_Window pointer
    // underneath, hence the cast.
    resize.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(g_hMainWindow));
    resize.window.data1 = 400;
    resize.window.data2 = 300;
    SDL_PushEvent(&resize);
    GR_Window_PumpMessages();
    WindowInputRecord r;
    WindowInput_Take(r);
    // Right shift sets the generic code 16 and its own 161, and leaves left shift's 160 alone, now
    // by way of the real queue and pump.
    EXPECT_EQ(r.keysHeld[16], 1);
    EXPECT_EQ(r.keysHeld[161], 1);
    EXPECT_EQ(r.keysHeld[160], 0);
    EXPECT_EQ(r.buttonsHeld[0], 1);
    EXPECT_EQ(r.pointer0.x, 30);
    EXPECT_EQ(g_PendingResize, 10);
    EXPECT_EQ(g_PendingWidth, 400);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    GR_Window_PumpMessages();
    EXPECT_TRUE(g_bQuitPosted);
    EXPECT_EQ(g_WindowAlive, 0u);
    GR_Window_Destroy(g_hMainWindow);
    EXPECT_EQ(g_hMainWindow, nullptr);
    // The header is global and was changed for this window, so it goes back to its default.
    g_GameHeader = GameHeader{};
}

TEST_F(WindowInput, RequestedSizeIsLimitedToTheDesktop)
{
    g_bWindowOffscreen = true;
    // Video has to be up before the desktop mode can be read.
    ASSERT_TRUE(Platform_InitVideo(true));
    int dw = 0, dh = 0, bits = 0, hz = 0;
    ASSERT_TRUE(Platform_GetDesktopMode(dw, dh, bits, hz));
    int caption = 0, frame = 0;
    Platform_GetFrameMetrics(caption, frame);
    g_GameHeader.infoFlags = 0;
    GR_Window_Create(dw + 500, dh + 500);
    ASSERT_NE(g_hMainWindow, nullptr);
    EXPECT_EQ(g_WindowClientWidth, dw);
    // The width may fill the desktop, but the height leaves room for the caption and a frame at
    // top and bottom. With a desktop 1080 high, a caption of 30 and a frame of 8 that would be
    // 1080 - 30 - 16 = 1034.
    EXPECT_EQ(g_WindowClientHeight, dh - caption - 2 * frame);
    GR_Window_Destroy(g_hMainWindow);
    g_GameHeader.infoFlags = 0x4000;   // borderless: nothing reserved
    // The second window starts from reset state, so its size comes from the new request and not
    // from the first window.
    GR_Window_ResetAll();
    GR_Window_Create(dw + 500, dh + 500);
    EXPECT_EQ(g_WindowClientHeight, dh);
    GR_Window_Destroy(g_hMainWindow);
    g_GameHeader = GameHeader{};
}
