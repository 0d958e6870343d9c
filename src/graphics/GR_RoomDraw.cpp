#include "graphics/GR_RoomDraw.h"

#include "core/RealConvert.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

#include <algorithm>

float g_PortScaleX = 1.0f, g_PortScaleY = 1.0f;

namespace {

constexpr uint32_t kClearTarget = 1, kClearDepth = 2, kClearDepthStencil = 6;

void WholeBackBuffer()
{
    GR_D3D_SetViewport(0, 0, g_DeviceWidth, g_DeviceHeight);
    GR_D3D_SetView(0.0f, 0.0f, float(g_DeviceWidth), float(g_DeviceHeight), 0.0f);
}

// The port scale factors from the visible views' port extent. An extent of
// no width or height would divide by zero: that axis keeps the factor 1.
void ComputePortScale(const CRoom& room)
{
    int32_t left = 999999, top = 999999, right = -999999, bottom = -999999;
    for (const RoomView& v : room.views) {
        if (!v.enabled) continue;
        left = std::min(left, v.portX);
        top = std::min(top, v.portY);
        right = std::max(right, int32_t(int64_t(v.portX) + v.portWidth));
        bottom = std::max(bottom, int32_t(int64_t(v.portY) + v.portHeight));
    }
    int64_t w = int64_t(right) - left, h = int64_t(bottom) - top;
    g_PortScaleX = w > 0 ? float(g_DeviceWidth) / float(w) : 1.0f;
    g_PortScaleY = h > 0 ? float(g_DeviceHeight) / float(h) : 1.0f;
}

int Scaled(int32_t v, float scale) { return Real_ToInt32(double(float(v) * scale)); }

}  // namespace

uint32_t GR_RoomClearFlags(bool showColour, bool mode3D, uint32_t roomColour, uint32_t* colour)
{
    uint32_t flags = mode3D ? kClearDepth : 0;
    *colour = 0;
    if (showColour) {
        flags |= kClearTarget;
        *colour = (roomColour & 0xFFFFFFu) | 0xFF000000u;
    }
    // Whatever is cleared, depth and stencil are cleared with it.
    if (flags != 0) flags |= kClearDepthStencil;
    return flags;
}

void DrawTheRoom(const GR_IntRect& bounds)
{
    g_ViewBounds = bounds;
    GR_MarkViewDirty();
    if (!g_RunRoom) return;
    uint32_t colour = 0;
    uint32_t flags = GR_RoomClearFlags(g_RunRoom->showColour, g_b3DMode, g_RunRoom->colour, &colour);
    if (flags != 0) GR_D3D_Clear(colour, 1.0f, 0, flags);
}

void DrawRoom()
{
    WholeBackBuffer();
    g_PortScaleX = g_PortScaleY = 1.0f;
    CRoom* room = g_RunRoom;
    if (!room) return;
    if (room->viewsEnabled) {
        ComputePortScale(*room);
        for (int i = 0; i < kRoomViewCount; ++i) {
            const RoomView& v = room->views[i];
            if (!v.enabled) continue;
            g_ViewCurrent = i;
            GR_D3D_SetViewport(Scaled(v.portX, g_PortScaleX), Scaled(v.portY, g_PortScaleY),
                               Scaled(v.portWidth, g_PortScaleX), Scaled(v.portHeight, g_PortScaleY));
            GR_D3D_SetView(v.x, v.y, v.width, v.height, v.angle);
            DrawTheRoom(g_ViewBounds);
        }
        GraphicsFlush();
    } else {
        g_ViewCurrent = 0;
        GraphicsFlush();
        GR_D3D_SetViewport(0, 0, g_DeviceWidth, g_DeviceHeight);
        GR_D3D_SetView(0.0f, 0.0f, float(room->width), float(room->height), 0.0f);
        DrawTheRoom(g_ViewBounds);
    }
    WholeBackBuffer();
    g_ViewCurrent = 0;
}
