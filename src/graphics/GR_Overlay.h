// Drawing over a finished frame in back-buffer pixels (virtual keys, the
// debug overlay): the view, projection and world matrices, the viewport and
// the render states that 2D drawing over the game would disturb are kept,
// replaced by an orthographic set-up over the whole back buffer (y down,
// no depth test, no culling, no lighting, no fog, alpha blending on), and put
// back by GR_Overlay_End.
#pragma once
#include <cstdint>

#include "platform/gfx/GfxTypes.h"

struct GR_OverlaySaved {
    GfxMatrix view, projection, world;
    GfxViewport viewport;
    uint32_t zEnable = 0, cullMode = 0, fogEnable = 0, lighting = 0;
};

void GR_Overlay_Begin(GR_OverlaySaved& saved);
void GR_Overlay_End(const GR_OverlaySaved& saved);
