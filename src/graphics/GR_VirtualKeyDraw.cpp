/*
 * Draws the shown virtual keys as white quads in one batch between an overlay begin and end, and
 * maps window points back to GUI space. Drawing scales GUI units into the content rectangle
 * directly, while the way back goes through g_GUIInverse.
 */
#include "graphics/GR_VirtualKeyDraw.h"

#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Matrix.h"
#include "graphics/GR_Overlay.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_WindowState.h"
#include "runtime/VirtualKeys.h"

void IO_DrawVirtualKeys()
{
    // The batch is allocated at its exact size, 6 vertices a key, so the loop that fills it must
    // test the same flag as this count.
    int drawn = 0;
    for (const SVirtualKey& k : g_VirtualKeys)
        if (k.flags & kVirtualKeyDrawn) ++drawn;
    if (drawn == 0) return;

    GR_OverlaySaved saved;
    GR_Overlay_Begin(saved);
    auto* v = static_cast<QuadVertex*>(GR_Batch_Alloc(kBatchTriangles, nullptr, 24, 6 * drawn));
    if (v) {
        const GR_ContentRect c = GR_Window_GetContentRect();
        const float L = float(c.left), T = float(c.top);
        const float W = float(g_RenderWidth), H = float(g_RenderHeight);
        const float GW = g_GUIWidth > 0 ? float(g_GUIWidth) : W;
        const float GH = g_GUIHeight > 0 ? float(g_GUIHeight) : H;
        for (const SVirtualKey& k : g_VirtualKeys) {
            if (!(k.flags & kVirtualKeyDrawn)) continue;
            // With GW 640, W 1280 and L 100, x 320 gives 0.5 * 1080 + 100 = 640; both side margins
            // are taken as equal.
            const float left = float(k.x) / GW * (W - 2 * L) + L, right = float(k.right) / GW * (W - 2 * L) + L;
            const float top = float(k.y) / GH * (H - 2 * T) + T, bottom = float(k.bottom) / GH * (H - 2 * T) + T;
            const QuadVertex corners[6] = {
                {left, top, 0.5f, 0xFFFFFFFFu, 0, 0},     {right, top, 0.5f, 0xFFFFFFFFu, 0, 0},
                {right, bottom, 0.5f, 0xFFFFFFFFu, 0, 0}, {right, bottom, 0.5f, 0xFFFFFFFFu, 0, 0},
                {left, bottom, 0.5f, 0xFFFFFFFFu, 0, 0},  {left, top, 0.5f, 0xFFFFFFFFu, 0, 0},
            };
            for (const QuadVertex& q : corners) *v++ = q;
        }
    }
    GR_Overlay_End(saved);
}

void GR_WindowToGui(float& x, float& y)
{
    float z = 0;
    x -= float(g_DeviceWidth) * 0.5f;
    y -= float(g_DeviceHeight) * 0.5f;
    Matrix_TransformPoint(g_GUIInverse, x, y, z);
}
