#include "graphics/GR_RoomDraw.h"

#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

namespace {

constexpr uint32_t kClearTarget = 1, kClearDepth = 2, kClearDepthStencil = 6;

void WholeBackBuffer()
{
    GR_D3D_SetViewport(0, 0, g_DeviceWidth, g_DeviceHeight);
    GR_D3D_SetView(0.0f, 0.0f, float(g_DeviceWidth), float(g_DeviceHeight), 0.0f);
}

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
    CRoom* room = g_RunRoom;
    if (!room) return;
    if (room->viewsEnabled) {
        for (int i = 0; i < kRoomViewCount; ++i) {
            const RoomView& v = room->views[i];
            if (!v.enabled) continue;
            g_ViewCurrent = i;
            GR_D3D_SetViewport(v.portX, v.portY, v.portWidth, v.portHeight);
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
