/*
 * Switches the device to pixel drawing and back, with the state to restore held in a
 * GR_OverlaySaved that the caller owns. Begin fills it from the current matrices, viewport and
 * cached render states, and End writes it back, so the two are called as a pair on the same
 * object.
 */
#include "graphics/GR_Overlay.h"

#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Matrix.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"

void GR_Overlay_Begin(GR_OverlaySaved& saved)
{
    // Vertices already batched have to be drawn under the game's matrices and states, before any
    // of these change.
    GraphicsFlush();
    saved.view = g_Matrices[kMatrixView];
    saved.projection = g_Matrices[kMatrixProjection];
    saved.world = g_Matrices[kMatrixWorld];
    saved.viewport = g_Viewport;
    saved.zEnable = g_RenderStateCache.GetRenderState(kRS_ZEnable);
    saved.cullMode = g_RenderStateCache.GetRenderState(kRS_CullMode);
    saved.fogEnable = g_RenderStateCache.GetRenderState(kRS_FogEnable);
    saved.lighting = g_RenderStateCache.GetRenderState(kRS_Lighting);

    const float w = float(g_DeviceWidth), h = float(g_DeviceHeight);
    GR_D3D_SetViewport(0, 0, g_DeviceWidth, g_DeviceHeight);
    // Pixel (0, 0) at the top left corner; vertices at depth z sit at z + 16000,
    // well inside the projection's range.
    GR_D3D_SetMatrix(kMatrixView, Matrix_Translation(-float(g_DeviceWidth / 2) - 1.0f / w,
                                                     -float(g_DeviceHeight / 2) + 1.0f / h, 16000.0f));
    // The negative height turns y downwards. With the view's 16000 added, a vertex at depth 0 lies
    // about midway between the planes at 1 and 32000.
    GR_D3D_SetMatrix(kMatrixProjection, Matrix_Ortho(w, -h, 1.0f, 32000.0f));
    GR_D3D_SetMatrix(kMatrixWorld, Matrix_Identity());
    g_RenderStateCache.SetRenderState(kRS_CullMode, 0);
    g_RenderStateCache.SetRenderState(kRS_ZEnable, 0);
    g_RenderStateCache.SetRenderState(kRS_Lighting, 0);
    g_RenderStateCache.SetRenderState(kRS_FogEnable, 0);
    g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 1);
}

void GR_Overlay_End(const GR_OverlaySaved& saved)
{
    // Overlay vertices may still be batched and need the pixel set-up, so they are drawn before
    // anything is restored.
    GraphicsFlush();
    g_RenderStateCache.SetRenderState(kRS_CullMode, saved.cullMode);
    g_RenderStateCache.SetRenderState(kRS_ZEnable, saved.zEnable);
    g_RenderStateCache.SetRenderState(kRS_Lighting, saved.lighting);
    g_RenderStateCache.SetRenderState(kRS_FogEnable, saved.fogEnable);
    // Blending has no field in GR_OverlaySaved, so it stays on whatever its value was before
    // Begin.
    g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 1);
    GR_D3D_SetViewport(int(saved.viewport.x), int(saved.viewport.y), int(saved.viewport.width),
                       int(saved.viewport.height));
    GR_D3D_SetMatrix(kMatrixView, saved.view);
    GR_D3D_SetMatrix(kMatrixProjection, saved.projection);
    GR_D3D_SetMatrix(kMatrixWorld, saved.world);
}
