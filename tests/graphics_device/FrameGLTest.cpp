// The whole path on the OpenGL device, headless: an offscreen window, the
// device start-up, frames cleared to a room colour and presented, read back
// from the back buffer; the manual clear; a user resize through SDL events.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GLWindowFixture.h"
#include "core/Console.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Runner.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"
#include "runtime/MainLoop.h"
#include "runtime/Torvane.h"
#include "runtime/Run.h"

namespace {

constexpr uint32_t kRoomColour = 0x336699;   // as scripts write it: 0x00BBGGRR

struct GLFrameFixture : ::testing::Test {
    TErrStreamConsole log;
    tagIConsole* savedDebug = nullptr;
    tagIConsole* savedOutput = nullptr;

    void SetUp() override
    {
        savedDebug = g_DebugConsole;
        savedOutput = g_OutputConsole;
        g_DebugConsole = &log;
        g_OutputConsole = &log;
        CommandLine_ResetAll();
        GR_Window_ResetAll();
        GR_Transform_ResetAll();
        g_bWindowOffscreen = true;
        g_bDwmAvailable = false;
        g_bPlainD3D9 = true;
        g_PendingResize = 0;
        g_GameHeader = GameHeader{};
        g_GameHeader.displayName = "Fennick";
        g_GameHeader.infoFlags = 0x40;   // sizeable
        g_GameHeader.windowWidth = 64;
        g_GameHeader.windowHeight = 48;
    }
    void TearDown() override
    {
        GLWindow_CloseForTest();
        g_GameHeader = GameHeader{};
        g_PendingResize = 0;
        g_DebugConsole = savedDebug;
        g_OutputConsole = savedOutput;
    }

    // What the runner's start-up and main loop do for a room with a colour.
    void StartRunner()
    {
        GR_Window_Create(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
        ASSERT_NE(g_hMainWindow, nullptr);
        ASSERT_TRUE(GR_D3D_Init(g_hMainWindow, g_GameHeader.windowWidth, g_GameHeader.windowHeight,
                                g_GameHeader.infoFlags));
    }
    void RunFrames(int n)
    {
        for (int i = 0; i < n; ++i) {
            GR_Window_PumpMessages();
            GR_Frame_HandleResetCountdown();
            ASSERT_TRUE(Start_Frame());
            GR_Draw_Clear(kRoomColour);
            ASSERT_TRUE(End_Frame(true));
        }
    }
    std::vector<uint32_t> BackBuffer(int& w, int& h)
    {
        std::vector<uint32_t> px;
        GR_Screen_ReadRect(0, 0, 10000, 10000, px, w, h);
        return px;
    }
};

}  // namespace

TEST_F(GLFrameFixture, RoomColourEveryFrameReadsBackAfterTenFrames)
{
    StartRunner();
    const std::string text(log.Text(), log.Length());
    for (const char* line : {"CreateWindowEx\n", "Create D3D9 interface\n", "Enumerate Adapters\n",
                             "Selected Resolution: 64x48\n", "Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy",
                             "Get Device Caps\n", "Graphics initialisation end...\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("recording device"), std::string::npos) << "the OpenGL device did not start";
    RunFrames(10);
    int w = 0, h = 0;
    std::vector<uint32_t> px = BackBuffer(w, h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    for (uint32_t p : px) ASSERT_EQ(p, 0x00996633u);   // 0xAARRGGBB, alpha 0 as draw_clear leaves it
    EXPECT_EQ(GR_Draw_GetPixel(63, 47), kRoomColour);
    EXPECT_FALSE(g_bShowPending);                      // shown by the first present
}

TEST_F(GLFrameFixture, ManualClearsGiveIdenticalPixels)
{
    StartRunner();
    // Something else on the target first, so that the clear has work to do.
    Start_Frame();
    GR_Draw_Clear(0xFFFFFF);
    End_Frame(true);
    RunFrames(2);
    int w = 0, h = 0;
    std::vector<uint32_t> normal = BackBuffer(w, h);
    GR_D3D_Shutdown();
    GR_Window_Destroy(g_hMainWindow);
    GR_Window_ResetAll();

    g_Settings.intelManualClears = g_Settings.intelBatch = true;   // "-intel"
    StartRunner();
    ASSERT_TRUE(g_bManualClears);
    Start_Frame();
    GR_Draw_Clear(0xFFFFFF);
    End_Frame(true);
    RunFrames(2);
    std::vector<uint32_t> manual = BackBuffer(w, h);
    ASSERT_EQ(manual.size(), normal.size());
    EXPECT_EQ(manual, normal);
    EXPECT_EQ(manual.front(), 0x00996633u);
}

TEST_F(GLFrameFixture, InjectedResizeAppliesThenResets)
{
    StartRunner();
    RunFrames(1);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_RESIZED;
    e.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(g_hMainWindow));
    e.window.data1 = 80;
    e.window.data2 = 60;
    SDL_PushEvent(&e);
    GR_Window_PumpMessages();
    ASSERT_EQ(g_PendingResize, 10);
    RunFrames(9);
    EXPECT_EQ(g_PendingResize, 1);
    EXPECT_EQ(g_RenderWidth, 80);
    EXPECT_EQ(g_DeviceWidth, 64);
    RunFrames(1);
    EXPECT_EQ(g_PendingResize, 0);
    EXPECT_EQ(g_DeviceWidth, 80);
    EXPECT_EQ(g_DeviceHeight, 60);
    int w = 0, h = 0;
    std::vector<uint32_t> px = BackBuffer(w, h);
    ASSERT_EQ(w, 80);
    ASSERT_EQ(h, 60);
    for (uint32_t p : px) ASSERT_EQ(p, 0x00996633u);
}

// The runner's own frame loop drives the window and the device through the
// hooks; a step clears to the room colour as the room drawing does.
TEST_F(GLFrameFixture, RunnerFrameLoopClearsToTheRoomColourAndQuits)
{
    StartRunner();
    MainLoopHooks savedHooks = g_MainLoopHooks;
    GR_InstallRunnerHooks();
    g_MainLoopHooks.doAStep = [] { GR_Draw_Clear(kRoomColour); };
    bool savedSleep = g_FrameSleep;
    g_FrameSleep = false;   // no real waiting in a test
    g_Running = 1;
    g_NewRoom = kRoomNoChange;
    for (int i = 0; i < 10 && g_Running == 1; ++i) {
        MainLoop_Frame();
        ProcessMessages();
    }
    int w = 0, h = 0;
    std::vector<uint32_t> px = BackBuffer(w, h);
    ASSERT_EQ(px.size(), size_t(64 * 48));
    for (uint32_t p : px) ASSERT_EQ(p, 0x00996633u);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    ProcessMessages();
    EXPECT_EQ(g_Running, 0);
    g_FrameSleep = savedSleep;
    g_MainLoopHooks = savedHooks;
    g_pfnPumpWindowMessages = Runner_NoWindowMessages;
    g_WindowHooks = WindowHooks{};
}

// The default view maps room pixels onto target pixels with y downwards: a
// quad drawn over room pixels (10, 5)-(20, 15) covers exactly those pixels.
TEST_F(GLFrameFixture, DefaultViewCoversExactlyTheRoomPixels)
{
    StartRunner();
    ASSERT_TRUE(Start_Frame());
    GR_Draw_Clear(kRoomColour);
    struct V { float x, y, z; uint32_t c; float u, v; };
    const uint32_t red = 0xFFFF0000u;
    const V quad[6] = {{10, 5, 0, red, 0, 0}, {20, 5, 0, red, 1, 0}, {20, 15, 0, red, 1, 1},
                       {20, 15, 0, red, 1, 1}, {10, 15, 0, red, 0, 1}, {10, 5, 0, red, 0, 0}};
    g_pD3DDevice->SetTexture(0, g_pWhiteTexture);
    g_pD3DDevice->SetFVF(GfxFVF_XYZ | GfxFVF_Diffuse | GfxFVF_Tex1);
    ASSERT_EQ(g_pD3DDevice->DrawPrimitiveUP(GfxPrimitive::TriangleList, 2, quad, sizeof(V)), GfxResult::Ok);
    int w = 0, h = 0;
    std::vector<uint32_t> px = BackBuffer(w, h);
    ASSERT_EQ(w, 64);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool inside = x >= 10 && x < 20 && y >= 5 && y < 15;
            uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
            ASSERT_EQ(p & 0xFFFFFF, inside ? 0xFF0000u : 0x996633u) << x << "," << y;
        }
    End_Frame(true);
}
