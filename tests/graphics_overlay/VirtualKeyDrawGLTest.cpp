// Virtual keys drawn over the frame on the OpenGL device, headless: a shown
// slot reads back as a white rectangle where its GUI rectangle lands in the
// window (here the GUI is half the window's size), a slot from options.ini is
// not drawn until it is shown, and the overlay puts the matrices, viewport
// and render states back as it found them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "RunnerReset.h"
#include "core/Console.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Matrix.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_VirtualKeyDraw.h"
#include "graphics/GR_Window.h"
#include "runtime/CommandLine.h"
#include "core/IniFile.h"
#include "runtime/Run.h"
#include "runtime/VirtualKeys.h"
#include "runtime/Wiring.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

struct VirtualKeyDrawGL : ::testing::Test {
    TErrStreamConsole log;
    tagIConsole* savedDebug = nullptr;
    tagIConsole* savedOutput = nullptr;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        savedDebug = g_DebugConsole;
        savedOutput = g_OutputConsole;
        g_DebugConsole = g_OutputConsole = &log;
        GR_Window_ResetAll();
        GR_Transform_ResetAll();
        g_bWindowOffscreen = true;
        GR_Window_Create(kWidth, kHeight);
        ASSERT_NE(g_hMainWindow, nullptr);
        ASSERT_TRUE(GR_D3D_Init(g_hMainWindow, kWidth, kHeight, 0));
        GR_RoomDraw_ResetRunState();
        g_ApplicationSurfaceEnabled = false;
        g_GUIWidth = kWidth / 2;
        g_GUIHeight = kHeight / 2;
    }
    void TearDown() override
    {
        g_ApplicationSurfaceEnabled = true;
        GR_RoomDraw_ResetRunState();
        GR_D3D_Shutdown();
        if (g_hMainWindow) GR_Window_Destroy(g_hMainWindow);
        GR_Window_ResetAll();
        GR_Transform_ResetAll();
        g_RenderStateCache.Reset();
        g_DebugConsole = savedDebug;
        g_OutputConsole = savedOutput;
        TestSupport_ResetRunState();
    }
    // A black frame with the virtual keys drawn over it, read back.
    std::vector<uint32_t> Frame()
    {
        EXPECT_TRUE(Start_Frame());
        GR_Draw_Clear(0);
        IO_DrawVirtualKeys();
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        GR_Screen_ReadRect(0, 0, kWidth, kHeight, px, w, h);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        EXPECT_TRUE(End_Frame(true));
        return px;
    }
    // Pixels inside [x1, x2) x [y1, y2) white, every other one black.
    static void ExpectWhiteRects(const std::vector<uint32_t>& px, std::vector<std::array<int, 4>> rects)
    {
        ASSERT_EQ(px.size(), size_t(kWidth * kHeight));
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                bool inside = false;
                for (const auto& r : rects) inside |= x >= r[0] && x < r[2] && y >= r[1] && y < r[3];
                const uint32_t rgb = px[size_t(y * kWidth + x)] & 0xFFFFFFu;
                if (rgb != (inside ? 0xFFFFFFu : 0u) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << rgb;
            }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(VirtualKeyDrawGL, ShownSlotsAreWhiteRectanglesInWindowPixels)
{
    // Slot 0, shown: GUI (4, 4) 8 x 6 is window (8, 8) to (24, 20).
    SVirtualKey& k = g_VirtualKeys[0];
    k.x = 4;
    k.y = 4;
    k.w = 8;
    k.h = 6;
    k.right = 12;
    k.bottom = 10;
    k.key = 'A';
    k.flags = kVirtualKeyInUse | kVirtualKeyDrawn;
    // Slot 1 from options.ini: in use, not drawn until shown.
    const char ini[] = "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n[IO_BUTTON_0]\nX=20\nY=14\nW=6\nH=5\nKEY=B\n";
    IniFile file;
    file.OpenFromString(ini, sizeof ini - 1);
    IO_ReadVirtualButtons(file);
    ASSERT_EQ(g_VirtualKeys[1].flags, kVirtualKeyInUse);

    ExpectWhiteRects(Frame(), {{8, 8, 24, 20}});
    g_VirtualKeys[1].flags |= kVirtualKeyDrawn;   // as virtual_key_show does
    ExpectWhiteRects(Frame(), {{8, 8, 24, 20}, {40, 28, 52, 38}});
    g_VirtualKeys[0].flags = 0;
    g_VirtualKeys[1].flags = 0;
    ExpectWhiteRects(Frame(), {});
}

TEST_F(VirtualKeyDrawGL, OverlayRestoresWhatItChanged)
{
    g_VirtualKeys[0] = SVirtualKey{0, 0, 1, 1, 5, 5, 4, 4, 0, 0, 'A', 0};
    g_VirtualKeys[0].flags = kVirtualKeyInUse | kVirtualKeyDrawn;
    ASSERT_TRUE(Start_Frame());
    GR_D3D_SetViewport(3, 4, 20, 10);
    GR_D3D_SetMatrix(kMatrixWorld, Matrix_Translation(5, 6, 0));
    g_RenderStateCache.SetRenderState(kRS_CullMode, 2);
    g_RenderStateCache.SetRenderState(kRS_ZEnable, 1);
    g_RenderStateCache.SetRenderState(kRS_FogEnable, 1);
    g_RenderStateCache.SetRenderState(kRS_Lighting, 1);
    GfxMatrix before[3];
    for (int i = 0; i < 3; ++i) before[i] = g_Matrices[i];
    const GfxViewport viewport = g_Viewport;
    IO_DrawVirtualKeys();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_Matrices[i], before[i]) << i;
    EXPECT_EQ(g_Viewport, viewport);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_CullMode), 2u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_ZEnable), 1u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_FogEnable), 1u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_Lighting), 1u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_AlphaBlendEnable), 1u);
    EXPECT_TRUE(End_Frame(true));
}

}  // namespace
