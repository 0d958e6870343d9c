// What the batch, the texture table and the 2D cores take from the frame
// module (device creation, transforms, the render-state cache): the device,
// the depth of 2D vertices, the primitive offset, and the cache's dirty test
// and flush. Each is one small call here so that the frame module can serve
// them without the drawing code knowing how it keeps them.
#pragma once
#include <cstdint>

class GfxDevice;

GfxDevice* GR_Link_Device();
void       GR_Link_SetDevice(GfxDevice* device);

float GR_Link_Depth();                   // z of every 2D vertex
void  GR_Link_SetDepth(float z);
float GR_Link_PrimitiveOffsetX();        // added to the coordinates the 2D cores name
float GR_Link_PrimitiveOffsetY();

// The render-state cache: the batch ends while a state is pending, and every
// flush sends the pending states after drawing.
extern bool (*g_pfnLinkStatesDirty)();
extern void (*g_pfnLinkFlushStates)();

// The view bounds used by tiled drawing (left, top, right, bottom).
struct GR_LinkBounds { int32_t left = 0, top = 0, right = 0, bottom = 0; };
GR_LinkBounds GR_Link_ViewBounds();
void          GR_Link_SetViewBounds(const GR_LinkBounds& b);
