/*
 * Drains the batch before sending the cached states; in the reverse order, gathered vertices would
 * be drawn with states set after them.
 */
#include "graphics/GR_Flush.h"
#include "core/Profile.h"
#include "graphics/GR_Batch.h"

#include "graphics/GR_RenderState.h"

void (*g_pfnBatchDrawPending)() = GR_Batch_DrawPending;
void (*g_pfnBatchNewFrame)() = GR_Batch_NewFrame;

void GraphicsFlush()
{
    ProfileScope profile(kProfGraphicsFlush);
    g_pfnBatchDrawPending();
    g_RenderStateCache.Flush();
}
