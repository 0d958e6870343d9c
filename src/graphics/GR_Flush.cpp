#include "graphics/GR_Flush.h"

#include "graphics/GR_RenderState.h"

void (*g_pfnBatchDrawPending)() = GR_NoBatchToDraw;
void (*g_pfnBatchNewFrame)() = GR_NoBatchFrame;

void GraphicsFlush()
{
    g_pfnBatchDrawPending();
    g_RenderStateCache.Flush();
}
