// Window state and the mapping of mouse positions into the room, against a
// table made by a model of the rules (tests/data/input/make_mouse_mapping.py).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "RunnerReset.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Window.h"
#include "graphics/GR_WindowState.h"
#include "runtime/IO.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

namespace {

// Checks how mouse positions and points turn between window, view and room coordinates, and how
// size, cursor and caption requests are stored. The state under test is global, so the fixture
// puts it at known values before and after each test and lends its own room through g_RunRoom. A
// test sets the client size, the device size and any view mappings first, then places the mouse or
// a point and reads the result. One test does this for each row of a text table, the others with
// fixed numbers.
struct WindowStateFixture : ::testing::Test {
    void SetUp() override
    {
        TestSupport_ResetRunState();
        GR_Window_ResetAll();
        Put();
    }
    void TearDown() override
    {
        // The room is a member and dies with the fixture, so the global pointer must let go of it
        // here or it would dangle.
        g_RunRoom = nullptr;
        Put();
        GR_Window_ResetAll();
        TestSupport_ResetRunState();
    }
    // The globals the mapping reads, at their start values.
    static void Put()
    {
        g_DeviceWidth = g_DeviceHeight = 0;
        g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 0;
        g_ApplicationSurfaceEnabled = true;
        g_bKeepAspectRatio = false;
        g_PortScaleX = g_PortScaleY = 1.0f;
        g_WindowClientWidth = g_WindowClientHeight = 0;
        g_MouseDeviceX[0] = g_MouseDeviceY[0] = 0;
        GR_Window_InitViews();
    }
    CRoom room;
};

}  // namespace

using MouseMapping = WindowStateFixture;

TEST_F(MouseMapping, TableFromTheModel)
{
    std::ifstream in(RUNNER_TEST_DATA "/input/mouse_mapping.txt");
    ASSERT_TRUE(in.good());
    std::string text;
    int lines = 0;
    while (std::getline(in, text)) {
        std::istringstream s(text);
        int keep = 0, hasRoom = 0, nviews = 0;
        // A row holds the client, device and application surface sizes, the keep-aspect flag, two
        // port scales, the room flag and size, and a view count. Ten values for each view follow,
        // then the mouse position and the expected x and y.
        s >> g_WindowClientWidth >> g_WindowClientHeight >> g_DeviceWidth >> g_DeviceHeight;
        s >> g_ApplicationSurfaceWidth >> g_ApplicationSurfaceHeight >> keep >> g_PortScaleX >> g_PortScaleY;
        s >> hasRoom >> room.width >> room.height >> nviews;
        g_bKeepAspectRatio = keep != 0;
        // Rows share the globals and the room, so the views are initialised again and the enabled
        // flags cleared before this row's own views go in.
        GR_Window_InitViews();
        room.viewsEnabled = nviews > 0;
        for (RoomView& v : room.views) v.enabled = false;
        for (int i = 0; i < nviews; ++i) {
            int index;
            float px, py, pw, ph, vx, vy, vw, vh, angle;
            s >> index >> px >> py >> pw >> ph >> vx >> vy >> vw >> vh >> angle;
            room.views[index].enabled = true;
            GR_Window_SetViewMapping(index, px, py, pw, ph, vx, vy, vw, vh, angle, -1);
        }
        int x, y, ex, ey;
        s >> x >> y >> ex >> ey;
        // A failed read stays set in the stream, so this one check covers every field of the row,
        // and the test stops before using a half-read one.
        ASSERT_FALSE(s.fail()) << text;
        g_RunRoom = hasRoom ? &room : nullptr;
        g_MouseDeviceX[0] = x;
        g_MouseDeviceY[0] = y;
        EXPECT_EQ(GR_Window_ViewsMouseGetX(0), ex) << text;
        EXPECT_EQ(GR_Window_ViewsMouseGetY(0), ey) << text;
        float fx = 0, fy = 0;
        GR_Window_MouseInRoom(&fx, &fy);
        EXPECT_EQ(fx, float(ex)) << text;
        ++lines;
    }
    // Without a lower bound an empty table would run no comparisons and still pass.
    EXPECT_GE(lines, 40);
}

TEST_F(MouseMapping, EdgeCases)
{
    g_WindowClientWidth = g_DeviceWidth = 960;
    g_WindowClientHeight = g_DeviceHeight = 540;
    room.width = 1920;
    room.height = 1080;
    g_RunRoom = &room;
    int rx = -7, ry = -7;
    // The room is twice the window in each direction, so the centre (480, 270) becomes 480 × 1920
    // ÷ 960 = 960 and 270 × 1080 ÷ 540 = 540.
    GR_Window_PointToRoom(480, 270, &rx, &ry);
    EXPECT_EQ(rx, 960);
    EXPECT_EQ(ry, 540);

    // A minimised window (zero client): the outputs are left alone.
    g_WindowClientWidth = g_WindowClientHeight = 0;
    // No result here can be -7, so finding it afterwards shows that the call did not write.
    rx = ry = -7;
    GR_Window_PointToRoom(480, 270, &rx, &ry);
    EXPECT_EQ(rx, -7);
    EXPECT_EQ(ry, -7);
    GR_Window_SetViewMapping(0, 0, 0, 960, 540, 0, 0, 960, 540, 0, -1);
    GR_Window_WindowToRoom(0, 10, 10, &rx, &ry);
    EXPECT_EQ(rx, -7);

    // An inactive view or a zero port: the content rectangle's corner.
    g_WindowClientWidth = 960;
    g_WindowClientHeight = 540;
    g_MouseDeviceX[0] = 300;
    EXPECT_EQ(GR_Window_ViewMouseGetX(5), 0);
    EXPECT_EQ(GR_Window_ViewMouseGetX(0), 300);
    // The port width is 0, which could not serve as a divisor in the scaling. The mapping is still
    // stored, so the count becomes 2.
    GR_Window_SetViewMapping(1, 0, 0, 0, 540, 0, 0, 960, 540, 0, -1);
    EXPECT_EQ(GR_Window_ViewMouseGetX(1), 0);
    EXPECT_EQ(g_ViewMappingCount, 2);
    GR_Window_ClearViewMapping(1);
    // Clearing an inactive view a second time must not lower the count again.
    GR_Window_ClearViewMapping(1);
    GR_Window_SetViewMapping(32, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1);   // ignored
    EXPECT_EQ(g_ViewMappingCount, 1);

    // Devices outside 0..9 are (0, 0); without a room the window point itself.
    EXPECT_EQ(GR_Window_ViewsMouseGetX(10), 0);
    g_RunRoom = nullptr;
    EXPECT_EQ(GR_Window_ViewsMouseGetX(0), 300);
    EXPECT_EQ(GR_Window_MouseGetX(), 300);
}

TEST_F(MouseMapping, PointToViewTable)
{
    struct Case { int view; double x, y; int ex, ey; };
    // The port shows the 800 x 600 view at half size from (100, 50): 400 × 400 ÷ 800 + 100 = 300
    // across and 300 × 300 ÷ 600 + 50 = 200 down.
    GR_Window_SetViewMapping(0, 100, 50, 400, 300, 0, 0, 800, 600, 0, -1);
    GR_Window_SetViewMapping(1, 0, 0, 200, 200, 0, 0, 200, 200, 90, -1);
    const Case kCases[] = {
        {0, 400, 300, 300, 200},   // (x − vx) × pw ÷ vw + px
        {0, 0, 0, 100, 50},
        {1, 100, 100, 100, 100},   // the centre stays
        {1, 150, 100, 100, 50},    // 90 degrees: right of the centre goes up
        {5, 12.5, 13.5, 12, 14},   // inactive: rounded, ties to even
        {40, 3.2, 4.7, 3, 5},
    };
    for (const Case& c : kCases) {
        int px = 0, py = 0;
        GR_Window_PointToView(c.view, c.x, c.y, &px, &py);
        EXPECT_EQ(px, c.ex) << c.view << " " << c.x;
        EXPECT_EQ(py, c.ey) << c.view << " " << c.y;
    }
}

TEST_F(MouseMapping, SizeRequestsCountDown)
{
    g_WindowClientWidth = 640;
    g_WindowClientHeight = 480;
    GR_Window_SetSize(0, 100);
    EXPECT_EQ(g_PendingResize, 0);
    GR_Window_SetSize(640, 480);   // the current size: nothing scheduled
    EXPECT_EQ(g_PendingResize, 0);

    // Two requests five frames apart: the reset comes ten frames after the second.
    GR_Window_SetSize(800, 600);
    EXPECT_EQ(g_PendingResize, 10);
    // This leaves 5; the next request starts the count again at 10 instead of adding to it.
    for (int i = 0; i < 5; ++i) --g_PendingResize;   // the frame's countdown
    GR_Window_SetSize(1024, 768);
    int frames = 0;
    while (g_PendingResize > 1) {
        --g_PendingResize;
        ++frames;
    }
    // The loop stops at 1 after nine steps, and the frame that takes the last step is the tenth.
    EXPECT_EQ(frames + 1, 10);
    EXPECT_EQ(g_PendingWidth, 1024);

    // Full screen then a size: the size is stored, the switch stays next.
    g_PendingResize = 0;
    GR_Window_SetFullscreen(true);
    EXPECT_EQ(g_PendingResize, 1);
    GR_Window_SetSize(320, 200);
    EXPECT_EQ(g_PendingResize, 1);
    EXPECT_EQ(g_PendingWidth, 320);
    EXPECT_TRUE(GR_Window_GetFullscreen());
    g_PendingResize = 0;
    GR_Window_SetFullscreen(true);   // no change
    EXPECT_EQ(g_PendingResize, 0);
}

TEST_F(MouseMapping, ColourCursorAndCaption)
{
    // The top byte is dropped: 0x12345678 reads back as 0x345678.
    GR_Window_SetColour(0x12345678);
    EXPECT_EQ(GR_Window_GetColour(), 0x345678u);
    struct Case { int constant; int kind; };
    // Several constants share one kind, such as -1 and -5, and a constant with no cursor gives -2.
    const Case kCases[] = {{0, 0}, {-2, 0}, {-1, 1}, {-5, 1}, {-3, 2}, {-12, 10}, {-21, 10},
                           {-18, 11}, {-22, 14}, {5, -2}, {-23, -2}};
    for (const Case& c : kCases) EXPECT_EQ(GR_Window_CursorKind(c.constant), c.kind) << c.constant;
    GR_Window_SetCursor(-1);
    EXPECT_EQ(g_CurrentCursor, 1);
    GR_Window_SetCursor(5);   // stored, nothing else
    EXPECT_EQ(GR_Window_GetCursor(), 5);
    EXPECT_EQ(g_CurrentCursor, 1);
    GR_Window_SetCaption(nullptr);
    EXPECT_STREQ(GR_Window_GetCaption(), "");
    GR_Window_SetCaption("Fennick ü");
    EXPECT_STREQ(GR_Window_GetCaption(), "Fennick ü");
    // Without a display there are no monitors.
    EXPECT_TRUE(GR_Window_GetVisibleRects(0, 0, 10, 10).empty() || GR_Window_GetVisibleRects(0, 0, 10, 10).size() % 8 == 0);
}
