/*
 * Holds the window settings that can be read and changed at run time, and converts points between
 * window, view port and room. Caption, position and cursor act at once, while size and full screen
 * changes are only requested through g_PendingResize. Mouse lookups go from the device position
 * through GR_Window_PointToRoom to GR_Window_WindowToRoom, which reads the g_ViewMappings table
 * and the content rectangle. They are therefore only as current as the last
 * GR_Window_SetViewMapping calls.
 */
#include "graphics/GR_WindowState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Console.h"
#include "core/RealConvert.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Window.h"
#include "platform/Window.h"
#include "runtime/IO.h"
#include "runtime/Options.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

ViewMapping g_ViewMappings[kViewMappingCount];
// Number of active entries in g_ViewMappings; setting, clearing and initialising the mappings keep
// it in step.
int g_ViewMappingCount = 0;

namespace {

std::string s_Caption;
uint32_t s_WindowColour = 0xFFFFFFFFu;
// The constant last asked for, even one that matches no cursor.
int s_CursorConstant = -1;
bool s_PlacedByGame = false;

constexpr double kPi = 3.1415927;

// Nearest integer, ties to even (the default rounding mode); the int32
// minimum for what lies outside the range.
int RoundEven(double d) { return Real_RoundToInt32(d); }

// A countdown of exactly 1 is what GR_Window_SetFullscreen leaves; a size change must not push it
// back to 10.
bool FullscreenSwitchPending() { return g_PendingResize == 1; }

}  // namespace

void GR_WindowState_Reset()
{
    s_Caption.clear();
    s_WindowColour = 0xFFFFFFFFu;
    s_CursorConstant = -1;
    s_PlacedByGame = false;
    GR_Window_InitViews();
}

void GR_Window_SetCaption(const char* text)
{
    // Null becomes an empty caption. The text is stored even without a window, so it can still be
    // read back.
    s_Caption = text ? text : "";
    if (g_hMainWindow) Platform_SetWindowTitle(g_hMainWindow, s_Caption.c_str());
}

// The pointer goes into s_Caption and may go stale at the next GR_Window_SetCaption or reset.
const char* GR_Window_GetCaption() { return s_Caption.c_str(); }

void GR_Window_SetFullscreen(bool on)
{
    // Without this return, a second request for full screen would overwrite the windowed size to
    // restore with the full screen size.
    if (on == g_bFullScreen) return;
    if (on) {
        g_WindowRestoreWidth = g_DeviceWidth;
        g_WindowRestoreHeight = g_DeviceHeight;
    }
    g_bFullScreen = on;
    g_PendingResize = 1;
}

bool GR_Window_GetFullscreen() { return g_bFullScreen; }

void GR_Window_SetPosition(int x, int y)
{
    if (!g_hMainWindow) return;
    // The position given is that of the client area, so the frame and caption are taken off. With
    // outer width 816, client width 800 and caption 30, d is 8 and the point 100, 100 becomes 92,
    // 62.
    const int64_t d = (int64_t(g_WindowOuterWidth) - g_WindowClientWidth) / 2;
    int caption = 0, frame = 0;
    Platform_GetFrameMetrics(caption, frame);
    int64_t top = y - d;
    if (!(g_WindowStyle & kWinStyle_Borderless)) top -= caption;
    // In 64 bits: positions at the int32 limits pass them once the frame is
    // taken away.
    Platform_SetWindowPosition(g_hMainWindow, Int64_HoldToInt32(x - d), Int64_HoldToInt32(top));
}

int GR_Window_GetX()
{
    int x = 0, y = 0;
    if (g_hMainWindow) Platform_GetWindowPosition(g_hMainWindow, x, y);
    return x;
}

int GR_Window_GetY()
{
    int x = 0, y = 0;
    if (g_hMainWindow) Platform_GetWindowPosition(g_hMainWindow, x, y);
    return y;
}

int GR_Window_GetWidth()
{
    int w = 0, h = 0;
    // No window and a failed query both give 0; GR_Window_GetHeight does the same without the
    // console message.
    if (!g_hMainWindow || !Platform_GetClientSize(g_hMainWindow, w, h)) {
        g_DebugConsole->Output("GetClientRect failed\n");
        return 0;
    }
    return w;
}

int GR_Window_GetHeight()
{
    int w = 0, h = 0;
    if (!g_hMainWindow || !Platform_GetClientSize(g_hMainWindow, w, h)) return 0;
    return h;
}

constexpr int kWindowLargestSide = 8192;

void GR_Window_SetSize(int width, int height)
{
    // A size with either side zero or negative is ignored whole, and an earlier pending size
    // stays.
    if (width <= 0 || height <= 0) return;
    // The window's drawing surface can be no larger than the device's largest
    // surface, nor than 8192 pixels a side (an 8K display fits; the drawable,
    // its back buffer and depth stay near a gigabyte): a larger size is held
    // to that (a window of 1 by 2^31 pixels would ask the driver for a
    // drawable it cannot make).
    const int largest = std::min(GR_D3D_GetMaxTextureSize(), kWindowLargestSide);
    width = std::min(width, largest);
    height = std::min(height, largest);
    // The pending size is recorded even when the return below starts no countdown, so one already
    // running goes on with the new size.
    g_PendingWidth = width;
    g_PendingHeight = height;
    if ((width == g_WindowClientWidth && height == g_WindowClientHeight) || g_bFullScreen) return;
    if (!FullscreenSwitchPending()) g_PendingResize = 10;
}

void GR_Window_SetRectangle(int x, int y, int width, int height)
{
    GR_Window_SetPosition(x, y);
    GR_Window_SetSize(width, height);
    s_PlacedByGame = true;
}

// The limits are held to the largest window side too: a minimum of 2^31 would
// make the window that large when it is next made or sized.
void GR_Window_SetMinWidth(int v) { g_WindowMinWidth = std::min(v, kWindowLargestSide); }
void GR_Window_SetMaxWidth(int v) { g_WindowMaxWidth = std::min(v, kWindowLargestSide); }
void GR_Window_SetMinHeight(int v) { g_WindowMinHeight = std::min(v, kWindowLargestSide); }
void GR_Window_SetMaxHeight(int v) { g_WindowMaxHeight = std::min(v, kWindowLargestSide); }

// Stored opaque whatever the top byte given, and read back without it: 0x123456 is held as
// 0xFF123456.
void GR_Window_SetColour(uint32_t colour) { s_WindowColour = 0xFF000000u | (colour & 0xFFFFFFu); }
uint32_t GR_Window_GetColour() { return s_WindowColour & 0xFFFFFFu; }

// Turns a cursor constant into a platform cursor kind, several constants sharing one. The result
// -2 means unknown and must not be confused with the constant -2, which gives kind 0.
int GR_Window_CursorKind(int c)
{
    switch (c) {
    case 0: case -2: return 0;
    case -1: case -5: return 1;
    case -3: return 2;
    case -4: return 3;
    case -6: return 4;
    case -7: return 5;
    case -8: return 6;
    case -9: return 7;
    case -10: return 8;
    case -11: return 9;
    case -12: case -21: return 10;
    case -13: case -14: case -15: case -16: case -17: case -18: return 11;
    case -19: return 12;
    case -20: return 13;
    case -22: return 14;
    default: return -2;
    }
}

void GR_Window_SetCursor(int constant)
{
    s_CursorConstant = constant;
    int kind = GR_Window_CursorKind(constant);
    // An unknown constant leaves the cursor as it was, though GR_Window_GetCursor will return it.
    if (kind == -2) return;
    g_CurrentCursor = kind;
    if (g_GameOptions.showCursor) Platform_SetCursor(kind);
}

int GR_Window_GetCursor() { return s_CursorConstant; }

void GR_Window_MouseSet(int x, int y)
{
    if (!g_hMainWindow) return;
    int wx = 0, wy = 0;
    if (!Platform_GetWindowPosition(g_hMainWindow, wx, wy)) return;
    // The point is relative to the window's position. The sums are made in 64 bits so that extreme
    // coordinates are held at the int32 limits instead of overflowing.
    Platform_WarpMouseGlobal(Int64_HoldToInt32(int64_t(wx) + x), Int64_HoldToInt32(int64_t(wy) + y));
}

// Gives eight numbers for each monitor: the overlap, then the monitor's own rectangle. For 1800, 0
// to 2000, 100 on a monitor of 0, 0 to 1920, 1080, the overlap is 1800, 0, 1920, 100.
std::vector<double> GR_Window_GetVisibleRects(int x1, int y1, int x2, int y2)
{
    std::vector<double> out;
    for (const PlatformRect& m : Platform_GetMonitors()) {
        bool overlap = x2 > m.left && x1 < m.right && y2 > m.top && y1 < m.bottom;
        if (overlap) {
            out.push_back(std::max(x1, m.left));
            out.push_back(std::max(y1, m.top));
            out.push_back(std::min(x2, m.right));
            out.push_back(std::min(y2, m.bottom));
        } else {
            // Zeros keep the stride at eight for a monitor that is not touched; sharing just an
            // edge does not count as overlap.
            out.insert(out.end(), 4, 0.0);
        }
        out.push_back(m.left);
        out.push_back(m.top);
        out.push_back(m.right);
        out.push_back(m.bottom);
    }
    return out;
}

// Fits the application surface into the back buffer at its own proportions, centred with bars on
// one axis. It covers the whole buffer if proportions are not kept or there is no usable surface.
GR_ContentRect GR_Window_GetContentRect()
{
    GR_ContentRect r;
    double W = g_DeviceWidth, H = g_DeviceHeight;
    double sw = g_ApplicationSurfaceWidth, sh = g_ApplicationSurfaceHeight;
    if (!g_bKeepAspectRatio || !g_ApplicationSurfaceEnabled || sw <= 0 || sh <= 0) {
        r.right = int(W);
        r.bottom = int(H);
        return r;
    }
    double a = sw / sh;
    // Too tall: bars go above and below. A 1920 by 1080 surface in a 1280 by 1024 buffer gives g
    // 720, top 152 and bottom 872.
    if (H > W / a) {
        double g = (sh / sw) * W;
        r.top = int((H - g) * 0.5);
        r.bottom = int(r.top + g);
        r.right = int(W);
    } else {
        // Too wide, or an exact fit: a square surface in 1920 by 1080 gives g 1080, left 420 and
        // right 1500.
        double g = H * a;
        r.left = int((W - g) * 0.5);
        r.right = int(r.left + g);
        r.bottom = int(H);
    }
    return r;
}

void GR_Window_InitViews()
{
    for (ViewMapping& m : g_ViewMappings) m = ViewMapping{};
    g_ViewMappingCount = 0;
}

void GR_Window_SetViewMapping(int view, float portX, float portY, float portWidth, float portHeight, float viewX,
                              float viewY, float viewWidth, float viewHeight, float angle, int surface)
{
    if (view < 0 || view >= kViewMappingCount) return;
    ViewMapping& m = g_ViewMappings[view];
    // Counted only when the entry was inactive, so that updating a view does not count it twice.
    if (!m.active) ++g_ViewMappingCount;
    m = ViewMapping{true, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surface};
}

void GR_Window_ClearViewMapping(int view)
{
    if (view < 0 || view >= kViewMappingCount || !g_ViewMappings[view].active) return;
    g_ViewMappings[view].active = false;
    --g_ViewMappingCount;
}

// Leaves the outputs untouched when it cannot map, so callers must set them beforehand. The window
// point must already have the content rectangle's left and top taken off.
void GR_Window_WindowToRoom(int view, int wx, int wy, int* rx, int* ry)
{
    if (view < 0 || view >= kViewMappingCount) return;
    const ViewMapping& m = g_ViewMappings[view];
    if (!m.active || m.portWidth == 0 || m.portHeight == 0) return;
    GR_ContentRect c = GR_Window_GetContentRect();
    double cw = g_WindowClientWidth - 2 * c.left, ch = g_WindowClientHeight - 2 * c.top;
    if (cw <= 0 || ch <= 0) return;   // minimised: nothing to map through
    // Without an application surface size the port covers the client.
    double sw = g_ApplicationSurfaceWidth > 0 ? g_ApplicationSurfaceWidth : cw;
    double sh = g_ApplicationSurfaceHeight > 0 ? g_ApplicationSurfaceHeight : ch;
    // A port scale of 0 is read as 1, which avoids dividing by zero.
    double kx = g_PortScaleX != 0 ? g_PortScaleX : 1.0, ky = g_PortScaleY != 0 ? g_PortScaleY : 1.0;
    // With a client width of 1280, a surface of 640, scale 1, a port 640 wide at 0 and a view 320
    // wide at 100, wx 640 gives px 320 and u 160, so an unrotated view returns 260.
    double px = std::trunc((sw / cw) / kx * wx) - std::trunc(double(m.portX));
    double py = std::trunc((sh / ch) / ky * wy) - std::trunc(double(m.portY));
    double u = px * m.viewWidth / m.portWidth, v = py * m.viewHeight / m.portHeight;
    if (std::fabs(m.angle) < 0.01) {
        *rx = RoundEven(m.viewX + u);
        *ry = RoundEven(m.viewY + v);
        return;
    }
    // The turn is about the view's centre, with the opposite sign to GR_Window_PointToView because
    // this goes the other way.
    double t = -double(m.angle) * kPi / 180.0;
    double dx = u - m.viewWidth / 2.0, dy = v - m.viewHeight / 2.0;
    *rx = RoundEven(m.viewX + m.viewWidth / 2.0 + dx * std::cos(t) + dy * std::sin(t));
    *ry = RoundEven(m.viewY + m.viewHeight / 2.0 - dx * std::sin(t) + dy * std::cos(t));
}

// Goes from room to port coordinates, without the client size or the port scale. Unlike
// GR_Window_WindowToRoom it sets the outputs first, so an unusable view returns the rounded input.
// With a view 320 wide at 100 and a port 640 wide at 0, x 260 gives 160 * 640 / 320 = 320.
void GR_Window_PointToView(int view, double x, double y, int* px, int* py)
{
    *px = RoundEven(x);
    *py = RoundEven(y);
    if (view < 0 || view >= kViewMappingCount) return;
    const ViewMapping& m = g_ViewMappings[view];
    if (!m.active || m.viewWidth == 0 || m.viewHeight == 0) return;
    double ox = (x - m.viewX) * m.portWidth / m.viewWidth, oy = (y - m.viewY) * m.portHeight / m.viewHeight;
    if (std::fabs(m.angle) < 0.01) {
        *px = RoundEven(m.portX + ox);
        *py = RoundEven(m.portY + oy);
        return;
    }
    double r = double(m.angle) * kPi / 180.0;
    double a = ox - m.portWidth / 2.0, b = oy - m.portHeight / 2.0;
    *px = RoundEven(m.portX + m.portWidth / 2.0 + a * std::cos(r) + b * std::sin(r));
    *py = RoundEven(m.portY + m.portHeight / 2.0 - a * std::sin(r) + b * std::cos(r));
}

// Tries the views first, then scales the client area to the whole room, and with no room only
// takes off the content offset. The outputs must hold values on entry, as they are read and may be
// left as they are.
void GR_Window_PointToRoom(int x, int y, int* rx, int* ry)
{
    GR_ContentRect c = GR_Window_GetContentRect();
    const CRoom* room = g_RunRoom;
    if (room && room->viewsEnabled) {
        int lastTried = -1;
        // Runs from the highest view down, so where ports overlap the higher number wins.
        for (int j = kViewMappingCount - 1; j >= 0; --j) {
            const ViewMapping& m = g_ViewMappings[j];
            if (!m.active || m.surface != -1) continue;
            // Mappings from kRoomViewCount up have no entry in room->views, so the index is
            // checked before the array is read.
            if (j < kRoomViewCount && (!room->views[j].enabled || room->views[j].surface != -1)) continue;
            lastTried = j;
            // Worked on in copies, so a view that misses the point does not disturb the outputs.
            int mx = *rx, my = *ry;
            GR_Window_WindowToRoom(j, x - c.left, y - c.top, &mx, &my);
            if (mx >= m.viewX && mx < m.viewX + m.viewWidth && my >= m.viewY && my < m.viewY + m.viewHeight) {
                *rx = mx;
                *ry = my;
                return;
            }
        }
        // No view held the point: the lowest usable one maps it anyway, giving a position outside
        // that view.
        if (lastTried >= 0) {
            GR_Window_WindowToRoom(lastTried, x - c.left, y - c.top, rx, ry);
            return;
        }
    }
    if (room) {
        // The client without its bars spans the room: in a room 640 wide with cw 1280, a point 640
        // from the left edge gives 320.
        int cw = g_WindowClientWidth - 2 * c.left, ch = g_WindowClientHeight - 2 * c.top;
        if (cw <= 0 || ch <= 0) return;   // minimised: the outputs stay
        *rx = Real_ToInt32(double(x - c.left) * room->width / cw);
        *ry = Real_ToInt32(double(y - c.top) * room->height / ch);
        return;
    }
    *rx = x - c.left;
    *ry = y - c.top;
}

// An unknown device gives 0, 0, and without a room the raw window position is returned.
void GR_Window_DeviceMouseToRoom(int device, int* rx, int* ry)
{
    if (device < 0 || device >= kIOMouseDevices) {
        *rx = *ry = 0;
        return;
    }
    int x = g_MouseDeviceX[device], y = g_MouseDeviceY[device];
    if (!g_RunRoom) {
        *rx = x;
        *ry = y;
        return;
    }
    GR_Window_PointToRoom(x, y, rx, ry);
}

int GR_Window_ViewsMouseGetX(int device)
{
    int x = 0, y = 0;
    GR_Window_DeviceMouseToRoom(device, &x, &y);
    return x;
}

int GR_Window_ViewsMouseGetY(int device)
{
    int x = 0, y = 0;
    GR_Window_DeviceMouseToRoom(device, &x, &y);
    return y;
}

int GR_Window_ViewMouseGetX(int view)
{
    GR_ContentRect c = GR_Window_GetContentRect();
    // These starting values are the result when the view is inactive or cannot be mapped.
    int x = c.left, y = c.top;
    GR_Window_WindowToRoom(view, g_MouseDeviceX[0] - c.left, g_MouseDeviceY[0] - c.top, &x, &y);
    return x;
}

int GR_Window_ViewMouseGetY(int view)
{
    GR_ContentRect c = GR_Window_GetContentRect();
    int x = c.left, y = c.top;
    GR_Window_WindowToRoom(view, g_MouseDeviceX[0] - c.left, g_MouseDeviceY[0] - c.top, &x, &y);
    return y;
}

int GR_Window_MouseGetX() { return g_MouseDeviceX[0]; }
int GR_Window_MouseGetY() { return g_MouseDeviceY[0]; }

// Returns true whatever the position, even with no room running, so the result does not tell
// whether the mouse is inside.
bool GR_Window_MouseInRoom(float* x, float* y)
{
    int rx = 0, ry = 0;
    GR_Window_DeviceMouseToRoom(0, &rx, &ry);
    *x = float(rx);
    *y = float(ry);
    return true;
}
