// The window builtins called by name, as the interpreter calls them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "RunnerReset.h"
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Window.h"
#include "graphics/GR_WindowState.h"
#include "runtime/IO.h"
#include "runtime/InitFunctions.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"

namespace {

// Runs the window builtins through the function table, without creating a window. SetUp clears the
// run and window state, then connects the runner and registers the functions, which must happen
// before any lookup by name. Call finds a handler, builds its arguments and returns the result.
// The tests then compare that result, or the globals the handler wrote, with fixed numbers.
struct WindowBuiltinsFixture : ::testing::Test {
    void SetUp() override
    {
        TestSupport_ResetRunState();
        GR_Window_ResetAll();
        Runner_Connect();
        InitTQLFunctions();
    }
    void TearDown() override
    {
        GR_Window_ResetAll();
        TestSupport_ResetRunState();
    }
    // Calls a builtin with real arguments (or one string); the result.
    static RValue Call(const char* name, std::initializer_list<double> args = {}, const char* text = nullptr)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        const char* n;
        BuiltinHandler handler = nullptr;
        int argc = 0, flag = 0;
        Code_Function_GetInfo(id, &n, &handler, &argc, &flag);
        // The extra slot keeps a[0] valid for a builtin with no arguments, and slots the caller
        // does not fill stay undefined.
        std::vector<RValue> a(size_t(argc) + 1, RValue_MakeUndefined());
        size_t i = 0;
        for (double d : args) a[i++] = RValue_MakeReal(d);
        if (text) RValue_SetString(a[0], text);
        RValue result = RValue_MakeUndefined();
        handler(result, nullptr, nullptr, argc, a.data());
        // The arguments are released here but the result is not: a string or an array in it
        // belongs to the caller.
        for (RValue& v : a) RValue_Release(v);
        return result;
    }
};

}  // namespace

using WindowBuiltins = WindowBuiltinsFixture;

TEST_F(WindowBuiltins, StateRoundTrips)
{
    g_WindowClientWidth = 640;
    g_WindowClientHeight = 480;
    struct Case { const char* set; std::initializer_list<double> args; const char* get; double expect; };
    // Not each setter is mirrored by its getter: visible still reads 1 after being set to 0, and
    // stayontop still reads 0 after being set to 1. The colour loses its top byte, so 0x7F123456
    // becomes 0x123456.
    const Case kCases[] = {
        {"window_set_colour", {0x7F123456}, "window_get_colour", 0x123456},
        {"window_set_color", {0x00FF00}, "window_get_color", 0x00FF00},
        {"window_set_cursor", {-3}, "window_get_cursor", -3},
        {"window_set_cursor", {5}, "window_get_cursor", 5},
        {"window_set_visible", {0}, "window_get_visible", 1},
        {"window_set_stayontop", {1}, "window_get_stayontop", 0},
        {"window_set_fullscreen", {1}, "window_get_fullscreen", 1},
    };
    for (const Case& c : kCases) {
        Call(c.set, c.args);
        RValue r = Call(c.get);
        EXPECT_EQ(r.val, c.expect) << c.set;
    }
    // The fullscreen case above leaves a switch pending, and a size request would not replace it
    // with its own count of 10. Both values are cleared so that the size checks start from nothing
    // scheduled.
    g_PendingResize = 0;
    g_bFullScreen = false;
    Call("window_set_size", {0, 100});
    EXPECT_EQ(g_PendingResize, 0);
    Call("window_set_size", {640, 480});
    EXPECT_EQ(g_PendingResize, 0);
    Call("window_set_size", {800, 600});
    EXPECT_EQ(g_PendingResize, 10);
    Call("window_set_max_width", {1000});
    EXPECT_EQ(g_WindowMaxWidth, 1000);

    RValue caption = Call("window_set_caption", {}, "Fennick ü");
    RValue got = Call("window_get_caption");
    EXPECT_STREQ(RValue_GetString(got), "Fennick ü");
    RValue_Release(got);
    RValue_Release(caption);
}

TEST_F(WindowBuiltins, MouseThroughTheMapping)
{
    g_WindowClientWidth = g_DeviceWidth = 960;
    g_WindowClientHeight = g_DeviceHeight = 540;
    g_MouseDeviceX[0] = 480;
    g_MouseDeviceY[0] = 270;
    EXPECT_EQ(Call("window_mouse_get_x").val, 480);
    EXPECT_EQ(Call("window_views_mouse_get_y").val, 270);   // no room: the window point
    // The port shows a view twice its size, so the mouse at (480, 270) lands on 480 × 1920 ÷ 960 =
    // 960 and 270 × 1080 ÷ 540 = 540.
    GR_Window_SetViewMapping(0, 0, 0, 960, 540, 0, 0, 1920, 1080, 0, -1);
    EXPECT_EQ(Call("window_view_mouse_get_x", {0}).val, 960);
    EXPECT_EQ(Call("window_view_mouse_get_y", {0}).val, 540);
    EXPECT_EQ(Call("window_view_mouse_get_x", {3}).val, 0);   // inactive: the content's left
    // An array of eight reals per monitor; nothing without a monitor (the
    // video layer may or may not be up in this process).
    RValue rects = Call("window_get_visible_rects", {0, 0, 10, 10});
    // The kind word can carry bits beside the type, so it is masked before the comparison.
    const uint32_t kind = rects.kind & kValueKindMask;
    if (GR_Window_GetVisibleRects(0, 0, 10, 10).empty()) EXPECT_EQ(kind, uint32_t(VALUE_UNDEFINED));
    else EXPECT_EQ(kind, uint32_t(VALUE_ARRAY));
    RValue_Release(rects);
    // The device size goes back to 0 by hand, so that a later test does not start with 960 x 540.
    g_DeviceWidth = g_DeviceHeight = 0;
}

// A size past the largest surface the device can draw into is held to it
// (8192 with no device open); a size of 0 or less still changes nothing.
TEST_F(WindowBuiltins, SizesPastTheLargestSurfaceAreHeld)
{
    struct Case { double width, height; int pendingWidth, pendingHeight; };
    const Case kCases[] = {
        {2147483647.0, 2147483647.0, 8192, 8192},
        {1.0, 2147483647.0, 1, 8192},
        {1e18, 100.0, -1, -1},  // 1e18 reads as the smallest integer: refused
        {8193.0, 8192.0, 8192, 8192},
        {800.0, 600.0, 800, 600},
    };
    for (const Case& c : kCases) {
        // The value -1 marks a request that was refused: in the 1e18 row the height of 100 is
        // usable, yet neither field may change.
        g_PendingWidth = g_PendingHeight = -1;
        g_bFullScreen = false;
        Call("window_set_size", {c.width, c.height});
        EXPECT_EQ(g_PendingWidth, c.pendingWidth) << c.width << " x " << c.height;
        EXPECT_EQ(g_PendingHeight, c.pendingHeight) << c.width << " x " << c.height;
    }
    // The size limits are held the same way (0 or less: no limit).
    struct Limit { const char* set; int* field; double value; int expect; };
    // A value past the bound is cut to 8192, one below it is stored as given, and -1 is kept as it
    // is. The last row also shows that a new limit replaces the 8192 stored by the first.
    const Limit kLimits[] = {
        {"window_set_min_width", &g_WindowMinWidth, 2147483647.0, 8192},
        {"window_set_min_height", &g_WindowMinHeight, 100001.0, 8192},
        {"window_set_max_width", &g_WindowMaxWidth, 2147483647.0, 8192},
        {"window_set_max_height", &g_WindowMaxHeight, -1.0, -1},
        {"window_set_min_width", &g_WindowMinWidth, 640.0, 640},
    };
    for (const Limit& l : kLimits) {
        Call(l.set, {l.value});
        EXPECT_EQ(*l.field, l.expect) << l.set << " " << l.value;
    }
    // The limits are globals and would otherwise hold for whatever runs next.
    g_WindowMinWidth = g_WindowMinHeight = g_WindowMaxWidth = g_WindowMaxHeight = 0;
}
