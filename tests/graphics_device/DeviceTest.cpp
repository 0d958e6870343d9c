// Device start-up, display modes, the frame, resets and render targets on the
// recording device, with an offscreen SDL window.
#include <gtest/gtest.h>

#include <string>

#include "GLWindowFixture.h"
#include "core/Console.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"
#include "runtime/Run.h"

namespace {

// A system that refuses chosen device creations and counts the tries.
class PickySystem : public GfxSystem {
public:
    // With a null accept function no creation is refused here. The function is fixed when the
    // system is made, so a test has to choose it before starting the device.
    explicit PickySystem(bool (*accept)(const GfxPresentParams&, uint32_t)) : m_accept(accept)
    {
        m_inner = Gfx_CreateRecordingSystem();
    }
    uint32_t GetAdapterCount() override { return m_inner->GetAdapterCount(); }
    GfxResult GetAdapterInfo(uint32_t a, GfxAdapterInfo& out) override
    {
        GfxResult r = m_inner->GetAdapterInfo(a, out);
        // Replaces the description after the inner system has filled in the rest, so a test can
        // pose as another adapter while the modes and capabilities stay those of the recording
        // system.
        if (s_description) out.description = s_description;
        return r;
    }
    GfxResult GetDeviceCaps(uint32_t a, GfxCaps& out) override { return m_inner->GetDeviceCaps(a, out); }
    uint32_t GetModeCount(uint32_t a) override { return m_inner->GetModeCount(a); }
    GfxResult EnumMode(uint32_t a, uint32_t i, GfxDisplayMode& out) override { return m_inner->EnumMode(a, i, out); }
    GfxResult GetCurrentMode(uint32_t a, GfxDisplayMode& out) override { return m_inner->GetCurrentMode(a, out); }
    bool CheckMultiSample(uint32_t a, GfxFormat f, bool w, uint32_t s) override
    {
        return m_inner->CheckMultiSample(a, f, w, s);
    }
    GfxResult CreateDevice(uint32_t a, void* window, uint32_t behaviour, const GfxPresentParams& pp,
                           std::unique_ptr<GfxDevice>& out) override
    {
        // Counted and recorded before the decision, so refused tries show up too and s_lastParams
        // holds the latest attempt, whether or not it gave a device.
        ++s_tries;
        s_lastParams = pp;
        if (m_accept && !m_accept(pp, behaviour)) return GfxResult::NotAvailable;
        return m_inner->CreateDevice(a, window, behaviour, pp, out);
    }

    // Static because each start-up makes a new system that the tests have no pointer to. SetUp
    // clears the count and the description; s_lastParams keeps its value until the next try.
    static inline int s_tries = 0;
    static inline GfxPresentParams s_lastParams;
    static inline const char* s_description = nullptr;

private:
    bool (*m_accept)(const GfxPresentParams&, uint32_t);
    std::unique_ptr<GfxSystem> m_inner;
};

// The factory is a plain function pointer and its lambda cannot capture anything, so the chosen
// accept function reaches it through this global.
bool (*g_accept)(const GfxPresentParams&, uint32_t) = nullptr;

// Redirects the consoles, the system factory and the fatal exit to test versions and puts them
// back afterwards. SetUp does not start a device: a test first changes settings as it needs and
// then calls Start.
struct DeviceFixture : ::testing::Test {
    TErrStreamConsole log;
    tagIConsole* savedDebug = nullptr;
    tagIConsole* savedOutput = nullptr;
    std::unique_ptr<GfxSystem> (*savedFactory)() = nullptr;
    void (*savedFatal)(int) = nullptr;
    // Static for the same reason as g_accept: the handler that sets it is a lambda without
    // captures.
    static inline int fatalCode = 0;

    void SetUp() override
    {
        savedDebug = g_DebugConsole;
        savedOutput = g_OutputConsole;
        g_DebugConsole = &log;
        g_OutputConsole = &log;
        // Settings go back to their defaults before each test, so a test has to change g_Settings
        // in its own body, ahead of Start.
        CommandLine_ResetAll();
        GR_Window_ResetAll();
        GR_Transform_ResetAll();
        g_bWindowOffscreen = true;
        g_bDwmAvailable = false;
        g_bPlainD3D9 = true;
        g_PendingResize = 0;
        g_accept = nullptr;
        PickySystem::s_tries = 0;
        PickySystem::s_description = nullptr;
        fatalCode = 0;
        savedFactory = g_pfnCreateGfxSystem;
        savedFatal = g_pfnGraphicsFatalExit;
        // Records the code and returns where the program would end, so the start-up carries on to
        // its failure result and the test can check both.
        g_pfnGraphicsFatalExit = [](int code) { fatalCode = code; };
        // Runs at start-up, not here, and so picks up whatever g_accept holds by then.
        g_pfnCreateGfxSystem = [] { return std::unique_ptr<GfxSystem>(new PickySystem(g_accept)); };
        g_GameHeader = GameHeader{};
        g_GameHeader.displayName = "Fennick";
    }
    void TearDown() override
    {
        GLWindow_CloseForTest();
        g_GameHeader = GameHeader{};
        g_PendingResize = 0;
        g_bDwmAvailable = false;
        g_bPlainD3D9 = true;
        // The log is a member of the fixture and is destroyed with it, so the globals must stop
        // pointing at it here.
        g_DebugConsole = savedDebug;
        g_OutputConsole = savedOutput;
        g_pfnCreateGfxSystem = savedFactory;
        g_pfnGraphicsFatalExit = savedFatal;
    }
    // Makes the window first, because the device is created for it. The result is false when
    // either step fails.
    bool Start(int w = 320, int h = 240, uint32_t flags = 0)
    {
        GR_Window_Create(w, h);
        if (!g_hMainWindow) return false;
        return GR_D3D_Init(g_hMainWindow, w, h, flags);
    }
    // The cast holds because PickySystem gets its devices from the recording system. It is null
    // until a start has succeeded.
    GfxRecordingDevice* Rec() { return static_cast<GfxRecordingDevice*>(g_pD3DDevice); }
    std::string Log() const { return std::string(log.Text(), log.Length()); }
    size_t CountLog(const char* prefix) const
    {
        size_t n = 0;
        for (const std::string& line : const_cast<DeviceFixture*>(this)->Rec()->Log())
            if (line.rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

}  // namespace

TEST_F(DeviceFixture, InitLogsItsStepsAndLeavesAReadyDevice)
{
    ASSERT_TRUE(Start(320, 240, kInfo_Interpolate));
    const std::string text = Log();
    const char* kLines[] = {
        "Create D3D9 interface\n", "Enumerate Adapters\n", "Selected Resolution: 320x240\n",
        "Prepare to create device\n",
        "Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, Hardware vertex processing\n",
        "Creating screen render target\n", "Get Device Caps\n", "Graphics initialisation end...\n",
    };
    // Each search begins where the last line was found, so the lines must appear in this order;
    // other messages may stand between them.
    size_t at = 0;
    for (const char* line : kLines) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "in\n" << text;
        at = found;
    }
    EXPECT_EQ(g_DeviceWidth, 320);
    EXPECT_EQ(g_RenderHeight, 240);
    EXPECT_TRUE(g_bGameInterpolation);
    EXPECT_EQ(g_MaxRenderTargets, 4);
    // The mask combines the sample counts 2 and 4, the ones the device was found to accept.
    EXPECT_EQ(g_MultiSampleMask, 2u | 4u);
    EXPECT_TRUE(g_bTexturePoolManaged);
    EXPECT_FALSE(g_bAlternateSync);
    ASSERT_NE(g_pWhiteTexture, nullptr);
    EXPECT_EQ(g_pD3DDevice->GetViewport().width, 320u);
    GfxMatrix p = g_pD3DDevice->GetTransform(GfxTransform::Projection);
    // The projection maps 240 pixels to the range of 2 from -1 to 1, and the sign is negative
    // because y runs downwards on the screen.
    EXPECT_FLOAT_EQ(p.m[1][1], -2.0f / 240);   // the default 2D view
    EXPECT_EQ(g_pD3DDevice->GetRenderState(GfxRS::AlphaBlendEnable), 1u);
    EXPECT_EQ(PickySystem::s_lastParams.presentationInterval, kGfxPresentIntervalImmediate);
}

TEST_F(DeviceFixture, SoftwareAndFullScreenAndVSync)
{
    // Read during start-up, so it has to be set before Start.
    g_Settings.softwareVertexProcessing = true;
    ASSERT_TRUE(Start(320, 240, kInfo_FullScreen | kInfo_VSync));
    EXPECT_NE(Log().find("Software vertex processing"), std::string::npos);
    // Full screen takes the first adapter's desktop size whatever the game asked.
    EXPECT_EQ(g_DeviceWidth, g_Adapters[0].desktopWidth);
    EXPECT_EQ(g_DeviceHeight, g_Adapters[0].desktopHeight);
    EXPECT_TRUE(g_bFullScreen);
    EXPECT_FALSE(PickySystem::s_lastParams.windowed);
    EXPECT_EQ(PickySystem::s_lastParams.presentationInterval, 0u);   // default: vertical sync
}

TEST_F(DeviceFixture, AlternateSyncFallsBackToCopyAndStaysOff)
{
    // SetUp turns this off; together with the setting on the next line it makes the start-up try
    // the alternate sync first.
    g_bDwmAvailable = true;
    g_Settings.manualVSync = true;
    // Refuses swap effect 5, the one the first try asks for, and accepts the next, which makes two
    // tries in all.
    g_accept = [](const GfxPresentParams& pp, uint32_t) { return pp.swapEffect != 5; };
    ASSERT_TRUE(Start());
    EXPECT_NE(Log().find("Enable DwmEnableMMCSS\n"), std::string::npos);
    EXPECT_NE(Log().find("Create D3D9Ex interface\n"), std::string::npos);
    EXPECT_EQ(PickySystem::s_tries, 2);
    EXPECT_FALSE(g_bAlternateSync);
    EXPECT_EQ(g_PresentParams.swapEffect, 3u);
    EXPECT_EQ(g_PresentParams.backBufferCount, 1u);
    // The fallback changes the swap effect but stays on the extended interface, and Direct3D 9Ex
    // does not allow the managed texture pool.
    EXPECT_FALSE(g_bTexturePoolManaged);
}

TEST_F(DeviceFixture, WithoutTheWindowManagerLibraryThereIsNoAlternateSync)
{
    // The same setting as in the test before, but with g_bDwmAvailable still false from SetUp: the
    // copy swap effect is asked for straight away, in a single try.
    g_Settings.manualVSync = true;
    ASSERT_TRUE(Start());
    EXPECT_EQ(PickySystem::s_tries, 1);
    EXPECT_EQ(g_PresentParams.swapEffect, 3u);
    EXPECT_FALSE(g_bAlternateSync);
}

TEST_F(DeviceFixture, LastResortThenFatal)
{
    // Accepts only the weakest combination, a 16-bit depth buffer with software vertex processing,
    // so the start-up has to work its way down to it.
    g_accept = [](const GfxPresentParams& pp, uint32_t behaviour) {
        return pp.autoDepthStencilFormat == GfxFormat::D16 && (behaviour & GfxCreate_SoftwareVertexProcessing);
    };
    ASSERT_TRUE(Start());
    EXPECT_NE(Log().find("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing\n"),
              std::string::npos);
    // Swap effect 1 is the discard named in the log line, against 3 for copy in the usual start.
    EXPECT_EQ(g_PresentParams.swapEffect, 1u);
    // The device goes before the window it was created for, and both go before the second start,
    // which should fail from a clean state.
    GR_D3D_Shutdown();
    GR_Window_Destroy(g_hMainWindow);

    g_accept = [](const GfxPresentParams&, uint32_t) { return false; };
    EXPECT_FALSE(Start());
    // The code comes from the handler installed in SetUp. As that handler returns, Start can still
    // report false and leave no device behind.
    EXPECT_EQ(fatalCode, -1);
    EXPECT_NE(Log().find("Failed to create Direct3D Device. Please check"), std::string::npos);
    EXPECT_EQ(g_pD3DDevice, nullptr);
}

TEST_F(DeviceFixture, NoWindowNoDevice)
{
    // Without a window handle the start-up gives up and returns false, leaving the device pointer
    // null for callers to test.
    EXPECT_FALSE(GR_D3D_Init(nullptr, 320, 240, 0));
    EXPECT_EQ(g_pD3DDevice, nullptr);
}

TEST_F(DeviceFixture, AdapterWorkarounds)
{
    struct Case { const char* description; bool vanilla, intelOption, expect; };
    // expect stands for both workarounds, manual clears and one batch per buffer, as they are
    // switched together in these cases.
    static const Case kCases[] = {
        {"Mesa INTEL(R) UHD Graphics", false, false, true},
        {"Mesa Intel(R) UHD Graphics", true, false, false},   // "-vanillaGFX"
        {"llvmpipe", false, false, false},
        {"llvmpipe", false, true, true},                        // "-intel" on any adapter
    };
    for (const Case& c : kCases) {
        PickySystem::s_description = c.description;
        // Clears the options of the previous case first; calling it after the next two lines would
        // undo them.
        CommandLine_ResetAll();
        g_Settings.vanillaGfx = c.vanilla;
        g_Settings.intelManualClears = g_Settings.intelBatch = c.intelOption;
        ASSERT_TRUE(Start()) << c.description;
        EXPECT_EQ(g_bManualClears, c.expect) << c.description;
        EXPECT_EQ(g_bOneBatchPerBuffer, c.expect) << c.description;
        // The message belongs to the case where the adapter's name causes the switch. With the
        // option given, the clears are manual but nothing is logged.
        EXPECT_EQ(Log().find("Switching to manual clears\n") != std::string::npos, c.expect && !c.intelOption);
        GR_D3D_Shutdown();
        GR_Window_Destroy(g_hMainWindow);
        // Without this the message of the first case would still be found when the later ones are
        // checked.
        log.Clear();
    }
}

TEST(DisplayModes, FindMode)
{
    // Builds a mode from plain numbers. Width and height are stored in 16 bits, depth and refresh
    // in 8, so a refresh above 255 would not fit.
    auto mode = [](int w, int h, int bits, int hz) {
        GR_DisplayMode m;
        m.width = uint16_t(w);
        m.height = uint16_t(h);
        m.bits = uint8_t(bits);
        m.refresh = uint8_t(hz);
        return m;
    };
    // The search works on the list of the first adapter, so it can be filled by hand and no window
    // or device is needed.
    g_Adapters.assign(1, GR_AdapterRecord{});
    g_Adapters[0].modes = {mode(640, 480, 32, 60),  mode(800, 600, 16, 60),  mode(800, 600, 32, 75),
                           mode(1024, 768, 32, 60), mode(1280, 720, 32, 60), mode(1280, 1024, 32, 60)};
    // For 1100x700 the mode 1280x720 exceeds the height by 20 and 1280x1024 by 324, while 1024x768
    // is too narrow. For 1300x700 no mode is wide enough, so areas are compared: 910000 was asked
    // for, 1280x720 has 921600 and is off by 11600, and 1024x768 has 786432 and is off by 123568.
    struct Case { int w, h; int expectW, expectH, expectBits; };
    static const Case kCases[] = {
        {640, 480, 640, 480, 32},     // exact
        {700, 500, 800, 600, 16},     // the least excess; the earlier of equal modes
        {1100, 700, 1280, 720, 32},   // least height excess first
        {1280, 800, 1280, 1024, 32},
        {2000, 2000, 1280, 1024, 32}, // none large enough: nearest area
        {1300, 700, 1280, 720, 32},
    };
    for (const Case& c : kCases) {
        GR_DisplayMode m = GR_Display_FindMode(c.w, c.h);
        EXPECT_EQ(m.width, c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(m.height, c.expectH) << c.w << "x" << c.h;
        EXPECT_EQ(m.bits, c.expectBits) << c.w << "x" << c.h;
    }
    // Equal areas: a 32-bit mode replaces a 16-bit one, then the refresh nearer 60 wins.
    g_Adapters[0].modes = {mode(500, 400, 16, 60), mode(400, 500, 32, 85), mode(400, 500, 32, 60),
                           mode(500, 400, 32, 70)};
    // All four modes have 200000 pixels and none is large enough. The 85 Hz mode replaces the
    // 16-bit one, the 60 Hz mode replaces that, and 70 Hz is no nearer to 60.
    GR_DisplayMode m = GR_Display_FindMode(1000, 1000);
    EXPECT_EQ(m.bits, 32);
    EXPECT_EQ(m.refresh, 60);
    g_Adapters[0].modes.clear();
    EXPECT_EQ(GR_Display_FindMode(640, 480).width, 0);   // nothing listed: adapter 0, no mode
    // The list is a global and would otherwise stay behind, holding one adapter without modes.
    g_Adapters.clear();
}

TEST_F(DeviceFixture, ClearsHappenOnlyInsideAScene)
{
    ASSERT_TRUE(Start());
    // Start-up does work on the device as well; zeroing the counters here leaves just the clears
    // made below.
    Rec()->ResetStats();
    GR_Draw_Clear(0x0000FF);
    EXPECT_EQ(Rec()->Stats().clears, 0u);
    ASSERT_TRUE(Start_Frame());
    GR_Draw_Clear(0x0000FF);
    GR_D3D_Clear(0x0000FF, 1.0f, 0, 0);   // no flags: nothing
    // One clear in total: the call before the scene and the one without flags did not reach the
    // device.
    EXPECT_EQ(Rec()->Stats().clears, 1u);
    EXPECT_EQ(GR_Draw_GetPixel(5, 5), 0x000000FFu);   // red, alpha 0, as 0xAABBGGRR
    GR_Draw_ClearAlpha(0x00FF00, 0.5);
    // An alpha of 0.5 gives 127.5, cut off to 0x7F.
    EXPECT_EQ(GR_Draw_GetPixel(0, 0), 0x7F00FF00u);
    // Positions outside the 320x240 picture read as 0; column 320 is the first one past the right
    // edge.
    EXPECT_EQ(GR_Draw_GetPixel(-1, 0), 0u);
    EXPECT_EQ(GR_Draw_GetPixel(320, 0), 0u);
    ASSERT_TRUE(End_Frame(true));
    EXPECT_EQ(Rec()->Stats().presents, 1u);
    EXPECT_FALSE(g_bShowPending);
}

TEST_F(DeviceFixture, TheFrameNumberCountsPresentedFrames)
{
    ASSERT_TRUE(Start());
    const uint32_t before = g_FrameNumber;
    for (bool present : {true, false, true, true}) {
        ASSERT_TRUE(Start_Frame());
        End_Frame(present);
    }
    // Three of the four frames were presented. The counter is compared with its earlier value
    // because it runs on from one test to the next, and the unsigned difference stays right even
    // if it wraps.
    EXPECT_EQ(g_FrameNumber - before, 3u);
}

TEST_F(DeviceFixture, ManualClearDrawsAQuadAndPutsEverythingBack)
{
    g_Settings.intelManualClears = true;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(g_bManualClears);
    // Moves the world matrix off the identity, so that a clear which forgot to restore it would be
    // noticed.
    GR_D3D_TransformSetTranslation(3, 4, 0);
    GfxMatrix world = g_pD3DDevice->GetTransform(GfxTransform::World);
    // Taken after start-up, so it already contains the half-pixel shift, which the clear has to
    // take off and put back.
    GfxMatrix proj = g_pD3DDevice->GetTransform(GfxTransform::Projection);
    GR_D3D_SetCulling(true);
    ASSERT_TRUE(Start_Frame());
    // Reset inside the frame, so that the quad drawn by the clear is counted and nothing from the
    // start of the frame is.
    Rec()->ResetStats();
    GR_Draw_Clear(0x112233);
    EXPECT_EQ(Rec()->Stats().clears, 0u);
    EXPECT_EQ(Rec()->Stats().drawCalls, 1u);
    // The quad is two triangles, sent in one draw call, with no device clear at all.
    EXPECT_EQ(Rec()->Stats().primitives, 2u);
    EXPECT_EQ(g_pD3DDevice->GetTransform(GfxTransform::World), world);
    EXPECT_EQ(g_pD3DDevice->GetTransform(GfxTransform::Projection), proj);   // shifted again
    EXPECT_TRUE(g_bHalfPixelAdjust);
    // Culling was turned on above; a quad drawn with culling off must leave the earlier mode in
    // the cache, and blending on as well.
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_CullMode), 2u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_AlphaBlendEnable), 1u);
    End_Frame(false);
}

TEST_F(DeviceFixture, UserResizeAppliesForNineFramesThenResets)
{
    ASSERT_TRUE(Start(320, 240));
    // The size message packs the width into the low 16 bits and the height into the high 16, so
    // this is 400 by 200.
    GR_Window_WndProc(g_hMainWindow, 0x0005 /* size */, 0, intptr_t((200 << 16) | 400));
    ASSERT_EQ(g_PendingResize, 10);
    for (int frame = 1; frame <= 10; ++frame) {
        // Called ahead of Start_Frame, so the reset that ends the count happens between two frames
        // and not inside a scene.
        GR_Frame_HandleResetCountdown();
        Start_Frame();
        GR_Draw_Clear(0x808080);
        End_Frame(true);
        // The count falls by one a frame, from 9 after the first to 1 after the ninth. The tenth
        // brings it to 0 and resets the device, which the checks after the loop look at.
        if (frame < 10) {
            EXPECT_EQ(g_PendingResize, 10 - frame) << frame;
            EXPECT_EQ(g_RenderWidth, 400) << frame;        // the view follows the window at once
            EXPECT_EQ(g_DeviceWidth, 320) << frame;        // the back buffer waits for the reset
        }
    }
    EXPECT_EQ(g_PendingResize, 0);
    EXPECT_EQ(g_DeviceWidth, 400);
    EXPECT_EQ(g_DeviceHeight, 200);
    EXPECT_EQ(g_pD3DDevice->GetPresentParams().backBufferWidth, 400u);
    // -1 means that no new size is waiting, so a later reset does not apply this one again.
    EXPECT_EQ(g_PendingWidth, -1);
    EXPECT_FALSE(g_bUserResized);
    // The new size also becomes the one the window is restored to.
    EXPECT_EQ(g_WindowRestoreWidth, 400);
}

TEST_F(DeviceFixture, ResetKeepsLightsMatricesAndTheGameInterpolation)
{
    ASSERT_TRUE(Start(320, 240, 0));   // the game does not interpolate
    // A light in a slot other than the first, with values other than the defaults, so that a lost
    // or moved light shows up.
    GfxLight light;
    light.type = GfxLightType::Point;
    light.position = {1, 2, 3};
    light.range = 50;
    g_pD3DDevice->SetLight(2, light);
    g_pD3DDevice->LightEnable(2, true);
    GR_D3D_TransformSetTranslation(7, 8, 9);
    GR_Texture_SetInterpolation(true);
    // Sends the changed filter from the cache to the device, so the reset has to replace a value
    // the device really held.
    g_RenderStateCache.Flush();
    ASSERT_TRUE(GR_D3D_Reset());
    GfxLight back;
    ASSERT_EQ(g_pD3DDevice->GetLight(2, back), GfxResult::Ok);
    EXPECT_EQ(back, light);
    EXPECT_TRUE(g_pD3DDevice->GetLightEnable(2));
    // The translation sits in the fourth row of the matrix, so [3][2] is the z part, 9.
    EXPECT_FLOAT_EQ(g_pD3DDevice->GetTransform(GfxTransform::World).m[3][2], 9.0f);
    // Interpolation goes back to what the game started with, which is off here because Start was
    // given no flags; the change made above does not survive.
    EXPECT_FALSE(GR_Texture_GetInterpolation());
    EXPECT_EQ(g_pD3DDevice->GetSamplerState(0, GfxSamp::MagFilter), uint32_t(GfxFilter_Point));
}

TEST_F(DeviceFixture, FullScreenReturnRestoresTheEarlierSize)
{
    ASSERT_TRUE(Start(320, 240));
    // Sets up by hand the state of leaving full screen: an earlier window size is remembered and
    // the full-screen flag is already off.
    g_FullScreenReturnWidth = 300;
    g_FullScreenReturnHeight = 200;
    g_bFullScreen = false;
    ASSERT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(g_DeviceWidth, 300);
    EXPECT_EQ(g_DeviceHeight, 200);
    // The remembered size is used once and then marked as empty, so an ordinary reset later does
    // not go back to it.
    EXPECT_EQ(g_FullScreenReturnWidth, -1);
    g_bFullScreen = true;
    ASSERT_TRUE(GR_D3D_Reset());
    EXPECT_EQ(g_DeviceWidth, g_Adapters[0].desktopWidth);
    // A modal box in full screen goes back to the window first, keeping the frame.
    Start_Frame();
    // Called in the middle of a frame. The device has to be reset to leave full screen, yet the
    // frame must still be open afterwards, because the caller goes on to End_Frame.
    GR_Window_PrepareForDialog();
    EXPECT_FALSE(g_bFullScreen);
    EXPECT_EQ(g_SceneDepth, 1);
    // The size the device had before the full-screen reset above, not the 320 it was started with.
    EXPECT_EQ(g_DeviceWidth, 300);
    End_Frame(false);
}

TEST_F(DeviceFixture, RenderTargetLevelsLeftByAFrame)
{
    ASSERT_TRUE(Start());
    // A lambda without a result, as ASSERT_EQ needs to return from it. The texture and its surface
    // each hold a reference, and both are released at the end of the test.
    auto makeTarget = [](GR_TargetTexture& t) {
        ASSERT_EQ(g_pD3DDevice->CreateTexture(16, 16, 1, GfxUsage_RenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default,
                                              &t.texture),
                  GfxResult::Ok);
        t.texture->GetSurfaceLevel(0, &t.target);
    };
    GR_TargetTexture a, b;
    makeTarget(a);
    makeTarget(b);
    // The reference to the back buffer is kept for comparing what is bound later and for binding
    // it again at the end.
    GfxRef<GfxSurface> bb;
    g_pD3DDevice->GetBackBuffer(bb.out());

    // One level left: restored at the end of the frame.
    Start_Frame();
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, &a));
    // Binding a texture as a target marks it as due for a resolve, because drawing may change it
    // from now on.
    EXPECT_TRUE(a.needsResolve);
    // The frame ends with one push not popped, and End_Frame makes up for it.
    End_Frame(false);
    GfxRef<GfxSurface> rt;
    g_pD3DDevice->GetRenderTarget(0, rt.out());
    EXPECT_EQ(rt.get(), bb.get());
    EXPECT_EQ(GR_D3D_RenderTargetStackLevels(), 0);

    // Two levels left: both dropped, the last target stays bound.
    Start_Frame();
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, &a));
    ASSERT_TRUE(GR_D3D_PushRenderTargets());
    ASSERT_TRUE(GR_D3D_SetRenderTarget(0, &b));
    // With two pushes open End_Frame does not unwind them: the saved targets are thrown away and b
    // stays bound into the next frame.
    End_Frame(false);
    g_pD3DDevice->GetRenderTarget(0, rt.out());
    EXPECT_EQ(rt.get(), b.target);
    EXPECT_EQ(GR_D3D_RenderTargetStackLevels(), 0);

    // The stack holds eight levels; bad indices fail.
    for (int i = 0; i < kRenderTargetStackDepth; ++i) ASSERT_TRUE(GR_D3D_PushRenderTargets()) << i;
    // The ninth push fails and leaves the eight saved levels as they are, to be popped on the next
    // line.
    EXPECT_FALSE(GR_D3D_PushRenderTargets());
    GR_D3D_PopAllRenderTargets();
    EXPECT_FALSE(GR_D3D_PopRenderTargets());
    // The device has four targets, 0 to 3, so 4 is the first index past the end.
    EXPECT_FALSE(GR_D3D_SetRenderTarget(4, &a));
    EXPECT_FALSE(GR_D3D_SetRenderTarget(-1, &a));
    // The target b is still bound from the second frame; the back buffer takes its place before b
    // is released.
    g_pD3DDevice->SetRenderTarget(0, bb.get());
    GR_D3D_ResolveRenderTarget(&a);
    EXPECT_FALSE(a.needsResolve);
    for (GR_TargetTexture* t : {&a, &b}) {
        t->target->Release();
        t->texture->Release();
    }
}

TEST_F(DeviceFixture, ScreenRectIsClippedToTheViewBounds)
{
    ASSERT_TRUE(Start(64, 32));
    Start_Frame();
    GR_Draw_Clear(0x00FF00);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    // Columns -10 to 89 are cut to 0 to 63 and rows 20 to 119 to 20 to 31, which leaves 64 by 12.
    // The sizes returned are those after clipping.
    ASSERT_TRUE(GR_Screen_ReadRect(-10, 20, 100, 100, px, w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(px.size(), size_t(64 * 12));
    EXPECT_EQ(px[0], 0x0000FF00u);
    // Column 70 lies beyond the 64-wide view, so nothing is left after clipping and the call
    // reports failure rather than an empty picture.
    EXPECT_FALSE(GR_Screen_ReadRect(70, 0, 10, 10, px, w, h));
    End_Frame(false);
}

TEST_F(DeviceFixture, DisplayCoresReadTheDesktop)
{
    ASSERT_TRUE(Start());
    EXPECT_GT(GR_Display_GetWidth(), 0);
    EXPECT_GT(GR_Display_GetHeight(), 0);
    EXPECT_TRUE(GR_Display_GetColourDepth() == 16 || GR_Display_GetColourDepth() == 32);   // 24 counts as 32
    EXPECT_GT(GR_Display_GetFrequency(), 0);                                                // 0 counts as 60
    EXPECT_TRUE(GR_Display_TestAll(0, 0, 0, 0));   // an empty request
    // Zeros stand for parts the caller does not care about; only the width and the colour depth
    // are tested here.
    EXPECT_TRUE(GR_Display_TestAll(GR_Display_GetWidth(), 0, 0, GR_Display_GetColourDepth()));
    g_PendingResize = 0;
    // One pixel wider than the desktop, which the display cannot show. The refusal must not leave
    // a reset waiting either.
    EXPECT_FALSE(GR_Display_SetSize(GR_Display_GetWidth() + 1, 100));   // cannot change: nothing happens
    EXPECT_EQ(g_PendingResize, 0);
    EXPECT_TRUE(GR_Display_SetColourDepth(GR_Display_GetColourDepth()));
    EXPECT_EQ(g_PendingResize, 1);   // a mode set is followed by a device reset
    GR_Display_SetAntialias(4);
    EXPECT_EQ(g_MultiSampleKind, 4u);
    // Three samples are not in the mask of 2 and 4, so the setting falls to 0, no antialiasing,
    // and does not keep the 4 from before.
    GR_Display_SetAntialias(3);
    EXPECT_EQ(g_MultiSampleKind, 0u);
    EXPECT_EQ(GR_D3D_ShadersSupported() & 1, 1);   // the recording device reports shader model 3
}

TEST_F(DeviceFixture, ASecondStartUpReplacesTheFirst)
{
    ASSERT_TRUE(Start(320, 240));
    // No shutdown in between: the second start has to clear away the first device and window
    // itself.
    ASSERT_TRUE(Start(200, 100));
    ASSERT_NE(g_pWhiteTexture, nullptr);
    // The white texture has to be made again for the new device, as one left from the first would
    // belong to a device that is gone.
    EXPECT_EQ(g_pWhiteTexture->Device(), static_cast<GfxDeviceBase*>(Rec()));
    EXPECT_EQ(g_DeviceWidth, 200);
    EXPECT_EQ(g_WindowClientWidth, 200);
}
