/*
 * Runs a frame from scene start to present, and rebuilds the device when it is lost, resized or
 * switched between window and full screen. Start_Frame opens the scene, End_Frame closes it and
 * may present, and g_SceneDepth tells the calls between them whether a scene is open. Window code
 * leaves its wishes in the g_Pending values, which the countdown and GR_D3D_ResetDevice consume.
 * Render targets are saved on a small stack that holds surface references, and a reset empties it
 * first. Changes of target or viewport, clears and read-backs flush the batch beforehand, so
 * earlier vertices land where they were meant to.
 */
#include "graphics/GR_Frame.h"
#include "core/Profile.h"

#include <array>

#include "core/Console.h"
#include "core/Timing.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Shader.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "platform/Window.h"
#include "runtime/Run.h"

// Works as a flag: this code only sets it to 0 or 1. Clears and back-buffer discards are ignored
// unless it is 1.
int g_SceneDepth = 0;
DebugOverlayHooks g_DebugOverlayHooks;
// -1 when there is no size to return to; the first windowed reset uses the pair up.
int g_FullScreenReturnWidth = -1, g_FullScreenReturnHeight = -1;
GfxViewport g_Viewport;
uint32_t g_FrameNumber = 0;
int64_t g_PresentDuration = 0;
// Plain pointers without a reference, so a texture that goes away must first pass through
// GR_D3D_ForgetTargetTexture.
GR_TargetTexture* g_CurrentTargetTextures[4] = {};

namespace {

// One saved set of bindings. The surfaces carry references that ReleaseLevel gives back; the
// textures are only remembered.
struct TargetLevel {
    GfxSurface*       targets[4] = {};
    GR_TargetTexture* textures[4] = {};
    GfxSurface*       depth = nullptr;
};
TargetLevel g_TargetStack[kRenderTargetStackDepth];
int g_TargetLevels = 0;

constexpr uint32_t kSwapDiscard = 1, kSwapFlipEx = 5;

// Exchanges the lowest and third bytes and keeps alpha and green: 0x80112233 becomes 0x80332211.
// Applied twice it gives the original, so it serves both clears and pixel reads.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF); }

void ReleaseLevel(TargetLevel& l)
{
    for (GfxSurface*& s : l.targets) {
        if (s) s->Release();
        s = nullptr;
    }
    if (l.depth) l.depth->Release();
    l = TargetLevel{};
}

// Drops every level without restoring it.
void EmptyTargetStack()
{
    while (g_TargetLevels > 0) ReleaseLevel(g_TargetStack[--g_TargetLevels]);
}

// Depends on g_bAlternateSync, so the value must be asked for again once a failed reset has
// switched that flag off.
uint32_t PresentInterval()
{
    if (g_bAlternateSync) return 1;
    return g_bVSync ? 0 : kGfxPresentIntervalImmediate;
}

// The states the device forgets in a reset that no other owner re-applies:
// the fixed-function lights, material and ambient colour.
struct LightState {
    std::array<GfxLight, kGfxMaxLights> lights{};
    std::array<bool, kGfxMaxLights> on{};
    GfxMaterial material;
    uint32_t ambient = 0;
};

// Reads the state back from the device itself, so it has to run before Reset, while the device
// still knows it.
LightState SaveLights()
{
    LightState s;
    for (uint32_t i = 0; i < kGfxMaxLights; ++i) {
        g_pD3DDevice->GetLight(i, s.lights[i]);
        s.on[i] = g_pD3DDevice->GetLightEnable(i);
    }
    s.material = g_pD3DDevice->GetMaterial();
    s.ambient = g_pD3DDevice->GetRenderState(GfxRS::Ambient);
    return s;
}

void RestoreLights(const LightState& s)
{
    for (uint32_t i = 0; i < kGfxMaxLights; ++i) {
        g_pD3DDevice->SetLight(i, s.lights[i]);
        g_pD3DDevice->LightEnable(i, s.on[i]);
    }
    g_pD3DDevice->SetMaterial(s.material);
    g_pD3DDevice->SetRenderState(GfxRS::Ambient, s.ambient);
}

// Goes straight to the device because GR_D3D_Clear does nothing outside a scene, and resets happen
// while g_SceneDepth is 0.
void ClearBlack()
{
    g_pD3DDevice->Clear(GfxClear_Target | GfxClear_ZBuffer | GfxClear_Stencil, 0xFF000000u, 1.0f, 0);
}

struct ClearVertex {
    float x, y, z;
    uint32_t colour;
};

// The clear of adapters whose device clear is not to be trusted: a quad over
// each bound target drawn with the colour and depth.
void ManualClear(uint32_t argb, float depth, uint32_t flags)
{
    GfxDevice* d = g_pD3DDevice;
    // The quad is drawn without a shader; the one scripts chose comes back after.
    CShader* shader = g_pPendingShader;
    if (g_pCurrentShader) {
        Shader_Set(nullptr);
        Shader_Apply();
    }
    // With all three matrices set to identity further down, the quad's corners at -1 and 1 cover
    // the whole viewport. The saved ones return at the end.
    GfxMatrix saved[3];
    for (int i = 0; i < 3; ++i) GR_D3D_GetMatrix(i, saved[i]);
    g_RenderStateCache.Save();
    // The depth test stays on although every pixel has to pass: Direct3D-style devices write no
    // depth while the test is disabled. GfxCmp_Always lets the quad through whatever the buffer
    // holds.
    g_RenderStateCache.SetRenderState(kRS_ZEnable, 1);
    g_RenderStateCache.SetRenderState(kRS_ZFunc, GfxCmp_Always);
    g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, 0);
    g_RenderStateCache.SetRenderState(kRS_AlphaTestEnable, 0);
    g_RenderStateCache.SetRenderState(kRS_Lighting, 0);
    g_RenderStateCache.SetRenderState(kRS_CullMode, 0);
    // The flags become write masks: with flags 1 only colour is written, with 2 only depth, and
    // with 3 both.
    g_RenderStateCache.SetRenderState(kRS_ColourWriteEnable, (flags & 1) ? 15 : 0);
    g_RenderStateCache.SetRenderState(kRS_ZWriteEnable, (flags & 2) ? 1 : 0);
    // Must be off before the identity matrices are set, or the projection would be shifted and the
    // quad would miss the edge of the target.
    g_bHalfPixelAdjust = false;
    for (int i = 0; i < 3; ++i) GR_D3D_SetMatrix(i, GfxMatrix{});

    GfxSurface* targets[4] = {};
    int count = 0;
    // Packs the bound targets together, so an empty slot leaves no gap. Each one found holds a
    // reference until the release loop near the end.
    for (int i = 0; i < g_MaxRenderTargets; ++i) {
        GfxSurface* s = nullptr;
        if (d->GetRenderTarget(uint32_t(i), &s) == GfxResult::Ok && s) targets[count++] = s;
    }
    GfxSurface* depthSurface = nullptr;
    d->GetDepthStencilSurface(&depthSurface);
    bool pushed = false;
    // Several targets are cleared one after another through slot 0. The push remembers the real
    // bindings, and the other slots are emptied so that a quad reaches one target at a time.
    if (count > 1) {
        pushed = GR_D3D_PushRenderTargets();
        for (int i = 1; i < g_MaxRenderTargets; ++i) d->SetRenderTarget(uint32_t(i), nullptr);
    }
    // The quad takes its colour from the vertices alone.
    GfxTexture* texture = d->GetTexture(0);
    // The extra reference keeps the texture alive while the white one takes its place in slot 0.
    if (texture) texture->AddRef();
    d->SetTexture(0, g_pWhiteTexture);
    const ClearVertex quad[4] = {
        {-1, -1, depth, argb}, {-1, 1, depth, argb}, {1, -1, depth, argb}, {1, 1, depth, argb}};
    for (int k = 0; k < count; ++k) {
        if (count > 1) {
            d->SetRenderTarget(0, targets[k]);
            // Depth goes with the first target only; one pass is enough to fill it, and the later
            // targets need colour alone.
            d->SetDepthStencilSurface(k == 0 ? depthSurface : nullptr);
        }
        // Sends the states and matrices set above to the device before the quad, which bypasses
        // the batch.
        GraphicsFlush();
        d->SetFVF(GfxFVF_XYZ | GfxFVF_Diffuse);
        d->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, quad, sizeof(ClearVertex));
        GraphicsFlush();
    }
    d->SetTexture(0, texture);
    if (texture) texture->Release();
    if (pushed) GR_D3D_PopRenderTargets();
    for (int k = 0; k < count; ++k) targets[k]->Release();
    if (depthSurface) depthSurface->Release();

    g_RenderStateCache.Restore();
    // The adjustment goes back on first, so the restored projection reaches
    // the device shifted again.
    g_bHalfPixelAdjust = true;
    for (int i = 0; i < 3; ++i) GR_D3D_SetMatrix(i, saved[i]);
    // Puts back the pending shader, not the current one, so a choice that had not been applied yet
    // is kept too.
    Shader_Set(shader);
    if (g_bShaderDirty) Shader_Apply();
}

}  // namespace

int GR_D3D_RenderTargetStackLevels() { return g_TargetLevels; }

bool Start_Frame()
{
    ProfileScope profile(kProfStartFrame);
    if (!g_pD3DDevice) return false;
    GR_D3D_BeginScene();
    return true;
}

bool End_Frame(bool present)
{
    ProfileScope profile(kProfEndFrame);
    if (!g_pD3DDevice) return false;
    GR_D3D_EndScene();
    // Without a present the scene still ends, but the frame number and the measured duration stay
    // as they were.
    if (!present) return true;
    int64_t start = Timing_Time();
    bool ok = GR_D3D_Present();
    // Covers the whole of GR_D3D_Present, including any wait for the vertical blank.
    g_PresentDuration = Timing_Time() - start;
    ++g_FrameNumber;
    return ok;
}

void GR_D3D_BeginScene()
{
    if (!g_pD3DDevice || g_SceneDepth > 0) return;
    GfxResult level = g_pD3DDevice->TestCooperativeLevel();
    // The reset has to come before BeginScene, since it needs a device with no scene open. A
    // device that is merely lost is reset here only when g_bPlainD3D9 is false.
    if (level == GfxResult::DeviceNotReset || (level == GfxResult::DeviceLost && !g_bPlainD3D9)) GR_D3D_Reset();
    g_pD3DDevice->BeginScene();
    // Levels left over from before are unwound, so the scene starts on the targets that were bound
    // before the first push.
    GR_D3D_PopAllRenderTargets();
    if (g_hMainWindow) Platform_GetClientSize(g_hMainWindow, g_WindowClientWidth, g_WindowClientHeight);
    g_SceneDepth = 1;
    g_DebugOverlayHooks.beginFrame();
}

void GR_D3D_EndScene()
{
    if (!g_pD3DDevice || g_SceneDepth != 1) return;
    GraphicsFlush();
    // The overlay draws while g_SceneDepth is still 1, so clears still work for it; the flush
    // after it drains whatever it put in the batch.
    g_DebugOverlayHooks.draw();
    g_SceneDepth = 0;
    GraphicsFlush();
    // Only a single saved level is put back. With any other count the levels are released without
    // being restored, and the pop that follows finds nothing to do.
    if (g_TargetLevels != 1) EmptyTargetStack();
    GR_D3D_PopRenderTargets();
    GraphicsFlush();
    g_pfnBatchNewFrame();
    g_pD3DDevice->EndScene();
    GR_D3D_PopAllRenderTargets();
}

bool GR_D3D_Present()
{
    if (!g_pD3DDevice) return false;
    GR_Window_ShowPending();
    // Spins until the display reaches its vertical blank. The wait is skipped when g_PendingResize
    // is 1, as the next countdown step resets the device anyway.
    if (g_bAlternateSync && g_bVSync && g_PendingResize != 1)
        while (!g_pD3DDevice->InVerticalBlank()) {
        }
    return g_pD3DDevice->Present() == GfxResult::Ok;
}

// Full reset for a lost device or a finished resize: the hook frees the owners' surfaces first,
// then the device is rebuilt and its states and shaders are set again.
bool GR_D3D_Reset()
{
    g_DeviceHooks.freeSurfaces();
    if (!GR_D3D_ResetDevice()) return false;
    ClearBlack();
    GR_RestoreRenderState();
    GR_Shader_AfterDeviceReset();
    return true;
}

bool GR_D3D_ResetDevice()
{
    // 1. Back from full screen: the size the game had before.
    if (!g_bFullScreen && g_FullScreenReturnWidth > 0) {
        // A size that was asked for explicitly wins over the remembered one.
        if (g_PendingWidth < 0) {
            g_PendingWidth = g_FullScreenReturnWidth;
            g_PendingHeight = g_FullScreenReturnHeight;
        }
        g_FullScreenReturnWidth = g_FullScreenReturnHeight = -1;
    }
    // 2.
    GR_D3D_PopAllRenderTargets();
    GfxDisplayMode desk;
    // Only the success of the query matters; the mode it returns is not used.
    if (!g_pD3DDevice || !g_pGfxSystem || g_pGfxSystem->GetCurrentMode(0, desk) != GfxResult::Ok) return false;
    // 3.
    if (!g_pGfxSystem->CheckMultiSample(0, GfxFormat::A8R8G8B8, true, g_MultiSampleKind)) {
        g_MultiSampleKind = 0;
        g_ResetSwapEffect = 3;
    }
    // 4, 5.
    uint32_t interval = PresentInterval();
    bool pending = g_PendingWidth > 0 && g_PendingHeight > 0;
    int w = pending ? g_PendingWidth : g_DeviceWidth;
    int h = pending ? g_PendingHeight : g_DeviceHeight;
    // 6.
    GfxPresentParams pp = g_PresentParams;
    if (g_bFullScreen) {
        Platform_SetWindowStyle(g_hMainWindow, g_FullScreenStyle | kWinStyle_Visible);
        pp.windowed = false;
        // Full screen takes the desktop size and not the pending one. With 800 x 600 pending on a
        // 1920 x 1080 desktop the back buffer is 1920 x 1080, and 800 x 600 is stored below as the
        // window size to restore.
        if (!g_Adapters.empty()) {
            w = g_Adapters[0].desktopWidth;
            h = g_Adapters[0].desktopHeight;
        }
    } else {
        Platform_SetWindowStyle(g_hMainWindow, g_WindowStyle | kWinStyle_Visible);
        pp.windowed = true;
        if (!pending) {
            // With nothing pending, a window returns to its stored restore size, or keeps the
            // current back-buffer size when none is stored.
            w = g_WindowRestoreWidth > 0 ? g_WindowRestoreWidth : w;
            h = g_WindowRestoreHeight > 0 ? g_WindowRestoreHeight : h;
            g_WindowClientWidth = w;
            g_WindowClientHeight = h;
        }
    }
    // 7.
    pp.backBufferWidth = uint32_t(w > 0 ? w : 1);
    pp.backBufferHeight = uint32_t(h > 0 ? h : 1);
    pp.backBufferCount = g_bAlternateSync ? 2 : 1;
    pp.swapEffect = g_bAlternateSync ? kSwapFlipEx : g_ResetSwapEffect;
    pp.multiSampleCount = g_MultiSampleKind;
    pp.presentationInterval = interval;

    // 8. The reset, with two safer tries.
    LightState lights = SaveLights();
    GfxResult r = g_pD3DDevice->Reset(pp);
    if (r != GfxResult::Ok) {
        g_DebugConsole->Output("Reset() Failed: %X\n", unsigned(r));
        // First retry: alternate sync is given up, which changes interval, swap effect and buffer
        // count together. Without alternate sync this step is skipped.
        if (g_bAlternateSync) {
            g_bAlternateSync = false;
            pp.presentationInterval = PresentInterval();
            pp.swapEffect = g_ResetSwapEffect;
            pp.backBufferCount = 1;
            r = g_pD3DDevice->Reset(pp);
        }
        // Last retry: no multisampling and the discard effect. Both globals keep these values, so
        // later resets start from them. If this fails too, g_PresentParams, the device size and
        // the pending size remain untouched.
        if (r != GfxResult::Ok) {
            g_MultiSampleKind = 0;
            g_ResetSwapEffect = kSwapDiscard;
            pp.multiSampleCount = 0;
            pp.swapEffect = kSwapDiscard;
            g_DebugConsole->Output("Change SWAP+Multisample type effect, try Reset() again\n");
            r = g_pD3DDevice->Reset(pp);
            if (r != GfxResult::Ok) return false;
        }
    }
    // Stored only after success, and with whatever a retry changed, so the next reset starts from
    // settings that worked.
    g_PresentParams = pp;
    g_DeviceWidth = int(pp.backBufferWidth);
    g_DeviceHeight = int(pp.backBufferHeight);
    // The device forgot its transforms and lights: they go back as they were.
    RestoreLights(lights);
    GR_D3D_ReapplyMatrices();

    // 9.
    if (pending) GR_D3D_SetScreenSize(g_DeviceWidth, g_DeviceHeight);
    // 10.
    if (!g_bFullScreen) {
        if (pending) {
            g_WindowRestoreWidth = g_PendingWidth;
            g_WindowRestoreHeight = g_PendingHeight;
        }
        g_WindowClientWidth = g_DeviceWidth;
        g_WindowClientHeight = g_DeviceHeight;
        Platform_SetClientSize(g_hMainWindow, g_DeviceWidth, g_DeviceHeight);
        // A window the user has just resized stays where it is; otherwise it is centred and the
        // render size follows the back buffer.
        if (!g_bUserResized) {
            Platform_CentreWindow(g_hMainWindow);
            GR_D3D_SetScreenSize(g_DeviceWidth, g_DeviceHeight);
        }
    } else if (pending) {
        g_WindowRestoreWidth = g_PendingWidth;
        g_WindowRestoreHeight = g_PendingHeight;
    }
    // 11.
    g_bUserResized = false;
    ClearBlack();
    // Marks the request as done; left in place, it would be applied again by the next reset.
    g_PendingWidth = g_PendingHeight = -1;
    GR_RestoreRenderState();
    // The reset unbound the programs and cleared their registers.
    GR_Shader_AfterDeviceReset();
    return true;
}

void GR_Frame_HandleResetCountdown()
{
    // Starting from 3, two calls resize the window and count down to 1, and the third resets the
    // device and leaves 0. At 0 nothing happens.
    if (g_PendingResize > 1) {
        GR_Window_ApplyPendingSize();
        --g_PendingResize;
    } else if (g_PendingResize == 1) {
        GR_D3D_Reset();
        g_PendingResize = 0;
    }
}

void GR_Window_ApplyPendingSize()
{
    if (g_bFullScreen || g_PendingWidth <= 0 || g_PendingHeight <= 0) return;
    int x = 0, y = 0;
    // The position is not used; a failed query just means there is no window to resize. The
    // pending size is kept, because the reset still needs it.
    if (!Platform_GetWindowPosition(g_hMainWindow, x, y)) return;
    Platform_SetClientSize(g_hMainWindow, g_PendingWidth, g_PendingHeight);
    GR_D3D_SetScreenSize(g_PendingWidth, g_PendingHeight);
}

void GR_D3D_SetScreenSize(int width, int height)
{
    int dw = GR_Display_GetWidth(), dh = GR_Display_GetHeight();
    // Each axis is limited on its own: 2000 x 1000 on a 1920 x 1080 display becomes 1920 x 1000. A
    // display size of 0 sets no limit.
    if (dw > 0 && width > dw) width = dw;
    if (dh > 0 && height > dh) height = dh;
    // An unchanged size leaves the current viewport and view alone, even if they were set to
    // something else since.
    if (width == g_RenderWidth && height == g_RenderHeight) return;
    g_RenderWidth = width;
    g_RenderHeight = height;
    if (g_pD3DDevice) {
        GraphicsFlush();
        GR_D3D_SetViewport(0, 0, width, height);
    }
    GR_D3D_SetView(0.0f, 0.0f, float(width), float(height), 0.0f);
}

void GR_Window_PrepareForDialog()
{
    GR_Window_ShowPending();
    if (!g_bFullScreen) return;
    g_bFullScreen = false;
    // A reset cannot happen inside a scene, so an open one is ended first and a new one started
    // afterwards; the caller finds the scene state as it left it.
    bool ended = false;
    if (g_SceneDepth > 0) {
        GR_D3D_EndScene();
        ended = true;
    }
    GR_D3D_ResetDevice();
    if (ended) Start_Frame();
}

void GR_D3D_SetViewport(int x, int y, int width, int height)
{
    if (!g_pD3DDevice) return;
    GraphicsFlush();
    GfxViewport vp;
    // The values are unsigned on the device, so a negative one would turn into a huge number. Each
    // is raised to 0 separately: x -10 with width 100 gives x 0 and still width 100.
    vp.x = uint32_t(x < 0 ? 0 : x);
    vp.y = uint32_t(y < 0 ? 0 : y);
    vp.width = uint32_t(width < 0 ? 0 : width);
    vp.height = uint32_t(height < 0 ? 0 : height);
    g_Viewport = vp;
    g_pD3DDevice->SetViewport(vp);
}

void GR_D3D_GetRenderSize(int& width, int& height)
{
    width = g_RenderWidth;
    height = g_RenderHeight;
}

void GR_D3D_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags)
{
    (void)stencil;
    if (!g_pD3DDevice || flags == 0 || g_SceneDepth != 1) return;
    GraphicsFlush();
    uint32_t argb = SwapRedBlue(colour);
    // A depth buffer without stencil bits (the last-resort D16 device) cannot
    // clear a stencil: the rest of the clear still happens.
    if (g_PresentParams.autoDepthStencilFormat != GfxFormat::D24S8) flags &= ~4u;
    // A request for the stencil alone (flags 4) has nothing left on such a device.
    if (flags == 0) return;
    if (g_bManualClears) ManualClear(argb, depth, flags);
    else g_pD3DDevice->Clear(flags & 7, argb, 1.0f, 0);
}

void GR_D3D_DiscardBackBuffer()
{
    if (g_pD3DDevice && g_SceneDepth == 1) g_pD3DDevice->DiscardBackBuffer();
}

void GR_Draw_Clear(uint32_t colour)
{
    GraphicsFlush();
    // The mask leaves alpha at 0, so the target is cleared to a fully transparent colour;
    // GR_Draw_ClearAlpha is the variant that sets it.
    GR_D3D_Clear(colour & 0xFFFFFFu, 1.0f, 0, 7);
}

void GR_Draw_ClearAlpha(uint32_t colour, double alpha)
{
    GraphicsFlush();
    uint32_t a = Colour_AlphaToByte(alpha);
    GR_D3D_Clear((colour & 0xFFFFFFu) | (a << 24), 1.0f, 0, 7);
}

// ---- render targets

bool GR_D3D_PushRenderTargets()
{
    // Only records the bindings; the targets stay bound until somebody sets others. A full stack
    // returns false, and the caller must then not pop.
    if (!g_pD3DDevice || g_TargetLevels >= kRenderTargetStackDepth) return false;
    TargetLevel& l = g_TargetStack[g_TargetLevels];
    for (int i = 0; i < g_MaxRenderTargets; ++i) {
        GfxSurface* s = nullptr;
        if (g_pD3DDevice->GetRenderTarget(uint32_t(i), &s) != GfxResult::Ok) s = nullptr;
        l.targets[i] = s;
        l.textures[i] = g_CurrentTargetTextures[i];
    }
    if (g_pD3DDevice->GetDepthStencilSurface(&l.depth) != GfxResult::Ok) l.depth = nullptr;
    ++g_TargetLevels;
    return true;
}

bool GR_D3D_PopRenderTargets()
{
    if (!g_pD3DDevice || g_TargetLevels <= 0) return false;
    // Vertices still in the batch belong to the targets that are about to be replaced.
    GraphicsFlush();
    TargetLevel& l = g_TargetStack[--g_TargetLevels];
    bool ok = true;
    // Stops at the first slot the device refuses, and then leaves the depth surface alone too. The
    // level is released either way, so a failed pop cannot be repeated.
    for (int i = 0; i < g_MaxRenderTargets && ok; ++i) {
        if (g_pD3DDevice->SetRenderTarget(uint32_t(i), l.targets[i]) != GfxResult::Ok) ok = false;
        g_CurrentTargetTextures[i] = l.textures[i];
        // Drawing may go on into this texture, so its earlier resolve no longer counts.
        if (l.textures[i]) l.textures[i]->needsResolve = true;
    }
    if (ok) g_pD3DDevice->SetDepthStencilSurface(l.depth);
    ReleaseLevel(l);
    return ok;
}

void GR_D3D_PopAllRenderTargets()
{
    while (g_TargetLevels > 0) GR_D3D_PopRenderTargets();
}

bool GR_D3D_SetRenderTarget(int index, GR_TargetTexture* texture)
{
    if (!g_pD3DDevice) return false;
    GraphicsFlush();
    if (index < 0 || index >= g_MaxRenderTargets || !texture || !texture->target) return false;
    if (g_pD3DDevice->SetRenderTarget(uint32_t(index), texture->target) != GfxResult::Ok) return false;
    // The depth surface follows slot 0 only; further targets share the one bound with it.
    if (index == 0) g_pD3DDevice->SetDepthStencilSurface(texture->depth);
    g_CurrentTargetTextures[index] = texture;
    texture->needsResolve = true;
    return true;
}

// Clears the pointer in the current slots and in every saved level. Otherwise a later pop would
// write needsResolve into a texture that no longer exists.
void GR_D3D_ForgetTargetTexture(const GR_TargetTexture* texture)
{
    if (!texture) return;
    for (GR_TargetTexture*& t : g_CurrentTargetTextures)
        if (t == texture) t = nullptr;
    for (int l = 0; l < g_TargetLevels; ++l)
        for (GR_TargetTexture*& t : g_TargetStack[l].textures)
            if (t == texture) t = nullptr;
}

void GR_D3D_ResolveRenderTarget(GR_TargetTexture* texture)
{
    if (!texture) return;
    texture->needsResolve = false;
    if (!g_pD3DDevice || !texture->texture || !texture->target) return;
    GfxSurface* level0 = nullptr;
    if (texture->texture->GetSurfaceLevel(0, &level0) != GfxResult::Ok) return;
    // When the target is the texture's own top level, the picture is already in place and no copy
    // is needed.
    if (level0 != texture->target)
        g_pD3DDevice->StretchRect(texture->target, nullptr, level0, nullptr, GfxTextureFilter::Linear);
    level0->Release();
}

// ---- read-backs

namespace {

// The current first target as 0xAARRGGBB rows, top first.
bool ReadCurrentTarget(std::vector<uint32_t>& px, uint32_t& w, uint32_t& h)
{
    if (!g_pD3DDevice) return false;
    GraphicsFlush();
    GfxRef<GfxSurface> target;
    if (g_pD3DDevice->GetRenderTarget(0, target.out()) != GfxResult::Ok || !target) return false;
    w = target->Desc().width;
    h = target->Desc().height;
    GfxRef<GfxSurface> copy;
    // The target cannot be locked directly, so its pixels go through a system-memory surface of
    // the same size.
    if (g_pD3DDevice->CreateOffscreenPlainSurface(w, h, GfxFormat::A8R8G8B8, GfxPool::SystemMem, copy.out()) !=
            GfxResult::Ok ||
        g_pD3DDevice->GetRenderTargetData(target.get(), copy.get()) != GfxResult::Ok)
        return false;
    GfxLockedRect lr;
    if (copy->LockRect(lr, nullptr, GfxLock_ReadOnly) != GfxResult::Ok) return false;
    px.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are found through the pitch, which is in bytes and may be larger than w * 4; the
        // result is packed without gaps.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch);
        for (uint32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = row[x];
    }
    copy->UnlockRect();
    return true;
}

}  // namespace

uint32_t GR_Draw_GetPixel(int x, int y)
{
    // Checked against the render size first, and after the read against the target too, which can
    // be smaller. Outside either one the result is 0. Every call copies the whole target.
    if (x < 0 || y < 0 || x >= g_RenderWidth || y >= g_RenderHeight) return 0;
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    if (!ReadCurrentTarget(px, w, h) || uint32_t(x) >= w || uint32_t(y) >= h) return 0;
    return SwapRedBlue(px[size_t(y) * w + uint32_t(x)]);
}

bool GR_Screen_ReadRect(int x, int y, int width, int height, std::vector<uint32_t>& out, int& outWidth,
                        int& outHeight)
{
    int bw = g_ViewBounds.right - g_ViewBounds.left, bh = g_ViewBounds.bottom - g_ViewBounds.top;
    // Moving a negative start to 0 does not shorten the size: x -5 with width 10 reads columns 0
    // to 9. The sums below use 64 bits so that a huge width cannot overflow.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (int64_t(x) + width > bw) width = bw - x;
    if (int64_t(y) + height > bh) height = bh - y;
    if (width < 1 || height < 1) return false;
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    if (!ReadCurrentTarget(px, w, h)) return false;
    out.assign(size_t(width) * size_t(height), 0);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            uint32_t sx = uint32_t(x + col), sy = uint32_t(y + row);
            // Pixels beyond the target keep the 0 from assign, so the output has its full size
            // even when the view is larger than the target. Colours stay in 0xAARRGGBB order,
            // unlike in GR_Draw_GetPixel.
            if (sx < w && sy < h) out[size_t(row) * size_t(width) + size_t(col)] = px[size_t(sy) * w + sx];
        }
    outWidth = width;
    outHeight = height;
    return true;
}
