// The room's own clear on the OpenGL device, headless: the room colour over
// the whole back buffer or over each visible view's port, nothing when the
// room does not show its colour. The application surface is off here, so the
// room is drawn straight onto the back buffer.
#include <gtest/gtest.h>

#include <vector>

#include "GLWindowFixture.h"
#include "core/Console.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_RoomDraw.h"
#include "sprites/RoomDraw.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "runtime/CommandLine.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kBefore = 0x00FF00;   // 0x00BBGGRR: what the frame held before the room
constexpr uint32_t kRoom = 0x336699;

struct RoomDrawGL : ::testing::Test {
    TErrStreamConsole log;
    tagIConsole* savedDebug = nullptr;
    tagIConsole* savedOutput = nullptr;
    CRoom room;

    void SetUp() override
    {
        savedDebug = g_DebugConsole;
        savedOutput = g_OutputConsole;
        g_DebugConsole = g_OutputConsole = &log;
        CommandLine_ResetAll();
        GR_Window_ResetAll();
        GR_Transform_ResetAll();
        g_bWindowOffscreen = true;
        GR_Window_Create(kWidth, kHeight);
        ASSERT_NE(g_hMainWindow, nullptr);
        ASSERT_TRUE(GR_D3D_Init(g_hMainWindow, kWidth, kHeight, 0));
        ASSERT_EQ(std::string(log.Text(), log.Length()).find("recording device"), std::string::npos);
        room.width = kWidth;
        room.height = kHeight;
        room.colour = kRoom;
        g_RunRoom = &room;
        GR_RoomDraw_ResetRunState();
        g_ApplicationSurfaceEnabled = false;
    }
    void TearDown() override
    {
        g_RunRoom = nullptr;
        g_ApplicationSurfaceEnabled = true;
        GR_RoomDraw_ResetRunState();
        GLWindow_CloseForTest();
        g_DebugConsole = savedDebug;
        g_OutputConsole = savedOutput;
    }
    // One frame as the step draws it, read back before it is presented.
    std::vector<uint32_t> Frame()
    {
        EXPECT_TRUE(Start_Frame());
        GR_Draw_Clear(kBefore);
        DrawRoom();
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        GR_Screen_ReadRect(0, 0, kWidth, kHeight, px, w, h);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        EXPECT_TRUE(End_Frame(true));
        return px;
    }
};

constexpr uint32_t kRoomPixel = 0xFF996633u;     // 0xAARRGGBB read back: opaque room colour
constexpr uint32_t kBeforePixel = 0x0000FF00u;   // draw_clear leaves alpha 0

TEST_F(RoomDrawGL, ShownColourCoversTheWholeBackBuffer)
{
    std::vector<uint32_t> px;
    for (int i = 0; i < 3; ++i) px = Frame();
    ASSERT_EQ(px.size(), size_t(kWidth * kHeight));
    for (uint32_t p : px) ASSERT_EQ(p, kRoomPixel);
    EXPECT_EQ(g_ViewBounds, (GR_IntRect{0, 0, kWidth, kHeight}));   // the whole back buffer again
}

TEST_F(RoomDrawGL, HiddenColourLeavesTheFrameAlone)
{
    room.showColour = false;
    std::vector<uint32_t> px = Frame();
    for (uint32_t p : px) ASSERT_EQ(p, kBeforePixel);
}

TEST_F(RoomDrawGL, NoRoomDrawsNothing)
{
    g_RunRoom = nullptr;
    std::vector<uint32_t> px = Frame();
    for (uint32_t p : px) ASSERT_EQ(p, kBeforePixel);
}

// With views, each visible view clears its own port only, scaled so that the
// visible ports' extent (here 32 x 24) fills the back buffer (64 x 48).
TEST_F(RoomDrawGL, ViewsClearTheirScaledPortsOnly)
{
    room.viewsEnabled = true;
    RoomView& a = room.views[0];
    a.enabled = true;
    a.portX = 0, a.portY = 0, a.portWidth = 16, a.portHeight = 8;
    RoomView& b = room.views[3];
    b.enabled = true;
    b.portX = 20, b.portY = 14, b.portWidth = 12, b.portHeight = 10;
    room.views[5].portX = 100;   // not visible: neither drawn nor counted in the extent
    room.views[5].portWidth = 10;
    std::vector<uint32_t> px = Frame();
    ASSERT_EQ(px.size(), size_t(kWidth * kHeight));
    auto inside = [](int x, int y, int l, int t, int w, int h) { return x >= l && x < l + w && y >= t && y < t + h; };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            bool room = inside(x, y, 0, 0, 32, 16) || inside(x, y, 40, 28, 24, 20);
            ASSERT_EQ(px[size_t(y * kWidth + x)], room ? kRoomPixel : kBeforePixel) << x << "," << y;
        }
    EXPECT_EQ(g_ViewCurrent, 0);
    EXPECT_EQ(g_PortScaleX, 2.0f);   // kept for the mouse mapping
    EXPECT_EQ(g_PortScaleY, 2.0f);
}

// Visible ports without width or height leave their axis unscaled rather
// than dividing by zero (what such a view then covers is the device's answer
// to an empty viewport, not checked here); the next frame is whole again.
TEST_F(RoomDrawGL, ViewPortsOfNoExtentKeepScaleOne)
{
    room.viewsEnabled = true;
    RoomView& a = room.views[0];
    a.enabled = true;
    a.portX = 5, a.portY = 0, a.portWidth = 0, a.portHeight = 48;
    std::vector<uint32_t> px = Frame();
    ASSERT_EQ(px.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(g_PortScaleX, 1.0f);
    EXPECT_EQ(g_PortScaleY, 1.0f);

    room.viewsEnabled = false;
    px = Frame();
    EXPECT_EQ(g_PortScaleX, 1.0f);
    for (uint32_t p : px) ASSERT_EQ(p, kRoomPixel);
}

struct ClearCase {
    bool show, mode3D;
    uint32_t flags, colour;
};
const ClearCase kClearCases[] = {
    {false, false, 0, 0},
    {true, false, 7, 0xFF336699u},
    {false, true, 6, 0},
    {true, true, 7, 0xFF336699u},
};

TEST(RoomClearFlags, Table)
{
    for (const ClearCase& c : kClearCases) {
        uint32_t colour = 1;
        // The room colour's top byte is ignored: the clear is always opaque.
        EXPECT_EQ(GR_RoomClearFlags(c.show, c.mode3D, 0x12336699u, &colour), c.flags) << c.show << c.mode3D;
        EXPECT_EQ(colour, c.colour) << c.show << c.mode3D;
    }
}

}  // namespace
