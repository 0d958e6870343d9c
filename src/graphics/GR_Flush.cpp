#include "graphics/GR_Flush.h"

#include "graphics/GR_RenderState.h"

void (*g_pfnBatchDrawPending)() = nullptr;
void (*g_pfnBatchNewFrame)() = nullptr;

void GraphicsFlush()
{
    if (g_pfnBatchDrawPending) g_pfnBatchDrawPending();
    g_RenderStateCache.Flush();
}
