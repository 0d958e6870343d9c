/*
 * Keeps the device pointer, the 2D depth and the view bounds as plain values that the last setter
 * decides. Setting them does nothing else; the device is null until it is set.
 */
#include "graphics/GR_FrameLink.h"

namespace {
GfxDevice*    s_device = nullptr;
float         s_depth = 0.0f;
GR_LinkBounds s_bounds{0, 0, 1024, 768};
}  // namespace

bool (*g_pfnLinkStatesDirty)() = nullptr;
void (*g_pfnLinkFlushStates)() = nullptr;

GfxDevice* GR_Link_Device() { return s_device; }
void GR_Link_SetDevice(GfxDevice* device) { s_device = device; }
float GR_Link_Depth() { return s_depth; }
void GR_Link_SetDepth(float z) { s_depth = z; }
float GR_Link_PrimitiveOffsetX() { return 1.0f; }
float GR_Link_PrimitiveOffsetY() { return 1.0f; }
GR_LinkBounds GR_Link_ViewBounds() { return s_bounds; }
void GR_Link_SetViewBounds(const GR_LinkBounds& b) { s_bounds = b; }
