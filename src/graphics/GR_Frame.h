// The frame: Start_Frame and End_Frame bracket every frame of the main loop,
// begin and end the scene and present the back buffer; a device that reports
// itself lost or not reset is reset; window-size and full-screen changes are
// applied through a device reset; and the viewport, the stack of bound render
// targets, the clears and the read-backs of the current target live here.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/GfxDevice.h"

extern int g_SceneDepth;                          // 1 inside a scene
extern int g_FullScreenReturnWidth, g_FullScreenReturnHeight;   // -1: none
extern GfxViewport g_Viewport;
extern int64_t g_PresentDuration;                 // microseconds of the last present
// Presented frames so far: End_Frame advances it once per present. The glyph
// cache stamps its cells with it to know what the current frame still uses.
extern uint32_t g_FrameNumber;

// A texture that can be drawn into: its target surface (the level-0 surface,
// or a multisampled surface that is resolved into it), its depth-stencil
// surface for target 0 (may be null), and whether its level 0 is behind.
struct GR_TargetTexture {
    GfxTexture* texture = nullptr;
    GfxSurface* target = nullptr;
    GfxSurface* depth = nullptr;
    bool        needsResolve = false;
};
constexpr int kRenderTargetStackDepth = 8;
extern GR_TargetTexture* g_CurrentTargetTextures[4];
int GR_D3D_RenderTargetStackLevels();

// The debug overlay above this layer: told when the device is made and a
// scene begins, and drawn over the frame when the outermost scene ends.
// Unconnected, there is no overlay.
inline void GR_NoDebugOverlay() {}
struct DebugOverlayHooks {
    void (*init)() = GR_NoDebugOverlay;
    void (*beginFrame)() = GR_NoDebugOverlay;
    void (*draw)() = GR_NoDebugOverlay;
};
extern DebugOverlayHooks g_DebugOverlayHooks;

bool Start_Frame();
bool End_Frame(bool present);
void GR_D3D_BeginScene();
void GR_D3D_EndScene();
bool GR_D3D_Present();
bool GR_D3D_Reset();
bool GR_D3D_ResetDevice();
// The main loop's use of the reset countdown (g_PendingResize), run before
// Start_Frame: above 1 the pending size is applied and the count drops; at 1
// the device is reset.
void GR_Frame_HandleResetCountdown();
void GR_Window_ApplyPendingSize();
void GR_D3D_SetScreenSize(int width, int height);
void GR_Window_PrepareForDialog();
void GR_D3D_SetViewport(int x, int y, int width, int height);
void GR_D3D_GetRenderSize(int& width, int& height);

// colour 0xAABBGGRR; flags bit 0 target, bit 1 depth, bit 2 stencil.
void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
// The back buffer's pixels will not be looked at before a colour clear of
// the whole of it or a copy over the whole of it (GfxDevice::DiscardBackBuffer).
void GR_D3D_DiscardBackBuffer();
void GR_Draw_Clear(uint32_t colour);
void GR_Draw_ClearAlpha(uint32_t colour, double alpha);

bool GR_D3D_PushRenderTargets();
bool GR_D3D_PopRenderTargets();
void GR_D3D_PopAllRenderTargets();
bool GR_D3D_SetRenderTarget(int index, GR_TargetTexture* texture);
void GR_D3D_ResolveRenderTarget(GR_TargetTexture* texture);
// A target texture that is going away: the bound slots and the saved levels
// stop pointing at it (the device surfaces they hold keep their references).
void GR_D3D_ForgetTargetTexture(const GR_TargetTexture* texture);

// The pixel at (x, y) of the current target as 0xAABBGGRR; 0 when it cannot be read.
uint32_t GR_Draw_GetPixel(int x, int y);
// The rectangle clipped to the view bounds' size, as 0xAARRGGBB rows top first;
// false when nothing is left of it.
bool GR_Screen_ReadRect(int x, int y, int width, int height, std::vector<uint32_t>& out, int& outWidth,
                        int& outHeight);
