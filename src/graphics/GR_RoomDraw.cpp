/*
 * Places the room's views, the application surface and the GUI layer on their targets.
 * GR_UpdateViews moves the following views, refills the view records and then derives the port
 * scale from the surface's size. GR_DrawApplicationSurface puts the surface on the bound target,
 * as a copy of texels where that gives the same pixels and as a stretched quad otherwise.
 * GR_GUI_Begin sets viewport and projection before GR_GUI_SetupProjection builds the view matrix,
 * whose inverse and bounds stay in globals. The settings are plain globals, which the two reset
 * functions put back to their defaults.
 */
#include "graphics/GR_RoomDraw.h"

#include <algorithm>
#include <cmath>

#include "core/ObjectLookup.h"
#include "core/RealConvert.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Matrix.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Shader.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_WindowState.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"

float g_PortScaleX = 1.0f, g_PortScaleY = 1.0f;

bool g_ApplicationSurfaceWasEnabled = true;
bool g_ApplicationSurfaceAutoDraw = true;
int32_t g_ApplicationSurfaceKeptWidth = -1, g_ApplicationSurfaceKeptHeight = -1;
int32_t g_ApplicationSurfaceResizeWidth = 0, g_ApplicationSurfaceResizeHeight = 0;
int32_t g_WindowBaseWidth = -1, g_WindowBaseHeight = -1;

int32_t g_GUIWidth = -1, g_GUIHeight = -1;
bool g_GUIMaximise = false;
float g_GUIMaximiseXOffset = kGUINoOffset, g_GUIMaximiseYOffset = kGUINoOffset;
float g_GUIMaximiseXScale = 1.0f, g_GUIMaximiseYScale = 1.0f;
bool g_bDrawingGUI = false;
GR_IntRect g_GUIBounds;
GfxMatrix g_GUIInverse = Matrix_Identity();

namespace {

// Depth is bit 1 and stencil bit 2, so kClearDepthStencil (2 + 4 = 6) already contains
// kClearDepth.
constexpr uint32_t kClearTarget = 1, kClearDepth = 2, kClearDepthStencil = 6;
constexpr int32_t kFirstInstanceId = 100000;

bool Followable(const CInstance* i) { return i && !i->destroyed && !i->deactivated; }

// The instance a view follows: an instance id above 99999, else the first
// live instance of that object.
CInstance* FollowedInstance(int32_t followed)
{
    if (followed >= kFirstInstanceId) {
        CInstance* i = g_InstanceHash ? g_InstanceHash->Find(followed) : nullptr;
        return Followable(i) ? i : nullptr;
    }
    CObject* o = g_ObjectHash ? g_ObjectHash->Find(followed) : nullptr;
    if (!o) return nullptr;
    // Followable accepts null, so an empty slot is passed over in the same way as a destroyed
    // instance.
    for (int i = 0; i < o->instances.Slots(); ++i)
        if (CInstance* inst = o->instances.At(i); Followable(inst)) return inst;
    return nullptr;
}

}  // namespace

// Border, room edges and speed apply in that order. With v = 0, w = 640, border 100 and X = 600 in
// a room 1000 wide, X + 100 passes the right edge, so n = 600 + 100 - 640 = 60, which fits the
// room; a speed of 8 then cuts the move to 8. Because speed comes last, a view outside the room
// returns at that speed instead of jumping.
float GR_FollowAxis(float v, float w, int border, int speed, float X, int roomSize)
{
    const float b = float(border);
    float n;
    // A border of half the view or more leaves no free zone in the middle, so the view centres on
    // X.
    if (2.0f * b >= w) n = X - w * 0.5f;
    else if (v > X - b) n = X - b;
    else if (X + b > v + w) n = X + b - w;
    else n = v;
    // The far edge is tested second and wins when the room is smaller than the view: a room of 500
    // and a view of 640 give -140.
    if (n < 0) n = 0;
    if (n + w > float(roomSize)) n = float(roomSize) - w;
    // Speed 0 holds the view where it is; a negative speed sets no limit.
    if (speed >= 0) {
        const float s = float(speed);
        if (n < v - s) n = v - s;
        if (n > v + s) n = v + s;
    }
    return n;
}

void GR_UpdateViews()
{
    CRoom* room = g_RunRoom;
    if (!room || !room->viewsEnabled) {
        for (int i = 0; i < kRoomViewCount; ++i) GR_Window_ClearViewMapping(i);
        return;
    }
    for (RoomView& v : room->views) {
        // A negative object number means that the view follows nothing; it still gets its mapping
        // record below.
        if (!v.enabled || v.object < 0) continue;
        CInstance* inst = FollowedInstance(v.object);
        if (!inst) continue;
        if (inst->bboxDirty) g_StepHooks.computeBoundingBox(inst);
        // The position is floored before the border test, so 100.7 counts as 100 and -0.5 as -1.
        v.x = GR_FollowAxis(v.x, v.width, v.hborder, v.hspeed, std::floor(inst->x), room->width);
        v.y = GR_FollowAxis(v.y, v.height, v.vborder, v.vspeed, std::floor(inst->y), room->height);
    }
    // The extent starts inside out, so with no enabled view the width and height are negative and
    // both factors fall back to 1. The sums use 64 bits because a port position plus its size may
    // pass the int range.
    int64_t left = 999999, top = 999999, right = -999999, bottom = -999999;
    for (int i = 0; i < kRoomViewCount; ++i) {
        const RoomView& v = room->views[i];
        // Cleared before the enabled test, so that a view switched off since the last call leaves
        // no old record behind.
        GR_Window_ClearViewMapping(i);
        if (!v.enabled) continue;
        GR_Window_SetViewMapping(i, float(v.portX), float(v.portY), float(v.portWidth), float(v.portHeight), v.x,
                                 v.y, v.width, v.height, v.angle, v.surface);
        right = std::max(right, int64_t(v.portX) + v.portWidth);
        left = std::min(left, int64_t(v.portX));
        bottom = std::max(bottom, int64_t(v.portY) + v.portHeight);
        top = std::min(top, int64_t(v.portY));
    }
    // An extent of no width or height would divide by zero: that axis keeps
    // the factor 1 (with no visible view the factor is never read).
    const int64_t w = right - left, h = bottom - top;
    // Two ports of 320 side by side span 640; on a surface 1280 wide the factor is 2.
    g_PortScaleX = w > 0 ? float(g_ApplicationSurfaceWidth) / float(w) : 1.0f;
    g_PortScaleY = h > 0 ? float(g_ApplicationSurfaceHeight) / float(h) : 1.0f;
}

// Fits by comparing the area's height with the height that the surface's ratio would need at full
// width. A 320 x 240 surface in 1920 x 1080 would need 1440, more than there is, so the height is
// kept, the width becomes 1080 * 4/3 = 1440 and x is (1920 - 1440) / 2 = 240.
GR_FloatRect GR_ApplicationSurfaceRect(float sw, float sh, float W, float H, bool keepAspect)
{
    GR_FloatRect r{0, 0, W, H};
    // A surface without a size has no ratio to keep and would divide by zero, so it takes the
    // whole area.
    if (!keepAspect || sw <= 0 || sh <= 0) return r;
    const float a = sw / sh;
    if (H > W / a) {
        r.h = W * sh / sw;
        r.y = (H - r.h) * 0.5f;
    } else if (W / a > H) {
        r.w = H * a;
        r.x = (W - r.w) * 0.5f;
    }
    return r;
}

namespace {

bool Bound(GfxDevice* d, uint32_t slot)
{
    GfxRef<GfxSurface> s;
    return d->GetRenderTarget(slot, s.out()) == GfxResult::Ok && s;
}

// Whether a stage-0 operation passes the texture on unchanged when the
// vertex colour is opaque white (at stage 0 the current colour is the
// vertex's).
bool PassesTexture(uint32_t op, uint32_t arg1, uint32_t arg2)
{
    auto vertex = [](uint32_t arg) { return arg == GfxTA_Diffuse || arg == GfxTA_Current; };
    if (op == GfxTOP_SelectArg1) return arg1 == GfxTA_Texture;
    if (op == GfxTOP_SelectArg2) return arg2 == GfxTA_Texture;
    return op == GfxTOP_Modulate &&
           ((arg1 == GfxTA_Texture && vertex(arg2)) || (vertex(arg1) && arg2 == GfxTA_Texture));
}

// The copy of a surface over the whole of the bound target, drawn in opaque
// white with blending, alpha test, depth, stencil, fog and lighting off,
// made as a copy of its texels when drawing would put each texel unchanged on
// the pixel under it: a target of the surface's size and format, alone and
// not multisampled, the whole of it the viewport, the transforms those of the
// plain view of it, and nothing of the game's own on top (a shader, a world
// transform, a colour mask, the scissor test, wireframe, another texture
// operation, a depth outside the view's range). Software rasterisers then
// copy the pixels instead of running a pass of shading over the whole frame.
// False, with nothing done, when the draw is needed.
bool CopyOverWholeTarget(const SurfaceEntry& s)
{
    GfxDevice* d = g_pD3DDevice;
    CTexture* t = GR_Texture_Get(s.texture);
    if (!t || !t->surface || g_pCurrentShader) return false;
    GfxRef<GfxSurface> target;
    if (d->GetRenderTarget(0, target.out()) != GfxResult::Ok || !target) return false;
    // The copy fills target 0 alone, so a second bound target rules it out.
    for (int i = 1; i < g_MaxRenderTargets; ++i)
        if (Bound(d, uint32_t(i))) return false;
    const GfxSurfaceDesc& to = target->Desc();
    const GfxSurfaceDesc& from = t->surface->Desc();
    if (int64_t(to.width) != s.width || int64_t(to.height) != s.height || to.format != from.format ||
        to.multiSampleCount != 0 || from.multiSampleCount != 0)
        return false;
    const GfxViewport vp = d->GetViewport();
    if (vp.x != 0 || vp.y != 0 || vp.width != to.width || vp.height != to.height) return false;
    if (!GR_D3D_MapsPixelForPixel(s.width, s.height)) return false;
    // The quad lies at the drawing depth, seen from 16000 in front of the
    // plane with a near limit of 1 and a far one of 32000.
    if (!(g_DrawingDepth > -15999.0f && g_DrawingDepth < 16000.0f)) return false;
    // These values come from the device, not from the cache, so the caller must flush pending
    // states first; both callers do.
    if ((d->GetRenderState(GfxRS::ColorWriteEnable) & 0xF) != 0xF || d->GetRenderState(GfxRS::ScissorTestEnable) ||
        d->GetRenderState(GfxRS::FillMode) != GfxFill_Solid || d->GetRenderState(GfxRS::SpecularEnable))
        return false;
    auto stage = [d](GfxTSS state) { return d->GetTextureStageState(0, state); };
    if (!PassesTexture(stage(GfxTSS::ColorOp), stage(GfxTSS::ColorArg1), stage(GfxTSS::ColorArg2)) ||
        !PassesTexture(stage(GfxTSS::AlphaOp), stage(GfxTSS::AlphaArg1), stage(GfxTSS::AlphaArg2)) ||
        stage(GfxTSS::TexCoordIndex) != 0 || stage(GfxTSS::TextureTransformFlags) != 0)
        return false;
    const GfxRect whole{0, 0, s.width, s.height};
    // A refused copy also returns false, and the caller can still draw the quad.
    return d->StretchRect(t->surface, &whole, target.get(), &whole, GfxTextureFilter::Point) == GfxResult::Ok;
}

bool CopiesOverWholeTarget(const SurfaceEntry& s, float x, float y, float W, float H, bool keepAspect)
{
    // The rectangle must start at the origin and keep the surface's size, since any shift or
    // scaling would no longer put each texel on its own pixel. This cheap test runs before the
    // device is questioned.
    const GR_FloatRect r = GR_ApplicationSurfaceRect(float(s.width), float(s.height), W, H, keepAspect);
    return x + r.x == 0.0f && y + r.y == 0.0f && r.w == float(s.width) && r.h == float(s.height) &&
           CopyOverWholeTarget(s);
}

}  // namespace

// Blending, alpha test, depth, stencil, fog and lighting are not examined: the surface is taken as
// drawn with them off. Use it just where GR_DrawApplicationSurface would be called with reset.
bool GR_CopyApplicationSurfaceOver(int id, float x, float y, float W, float H, bool keepAspect)
{
    GraphicsFlush();
    SurfaceEntry* s = GR_Surface_Get(id);
    return s && GR_Texture_Get(s->texture) && g_pD3DDevice && CopiesOverWholeTarget(*s, x, y, W, H, keepAspect);
}

bool GR_DrawApplicationSurface(int id, float x, float y, float W, float H, bool keepAspect, bool reset)
{
    // Vertices already queued must reach the target before the surface covers them.
    GraphicsFlush();
    SurfaceEntry* s = GR_Surface_Get(id);
    if (!s || !GR_Texture_Get(s->texture) || !g_pD3DDevice) return false;
    // Without reset the caller's own blending and tests apply to the quad, which a plain copy
    // would ignore.
    if (reset && CopiesOverWholeTarget(*s, x, y, W, H, keepAspect)) return true;
    const GR_FloatRect r = GR_ApplicationSurfaceRect(float(s->width), float(s->height), W, H, keepAspect);
    if (reset) {
        GfxDevice* d = g_pD3DDevice;
        // These go straight to the device and bypass the cache, which therefore still holds the
        // values from before as applied.
        d->SetRenderState(GfxRS::CullMode, 1);
        d->SetRenderState(GfxRS::ZEnable, 0);
        d->SetRenderState(GfxRS::Lighting, 0);
        d->SetRenderState(GfxRS::FogEnable, 0);
        d->SetRenderState(GfxRS::AlphaBlendEnable, 0);
        d->SetRenderState(GfxRS::AlphaTestEnable, 0);
        d->SetRenderState(GfxRS::StencilEnable, 0);
    }
    GR_Surface_DrawStretched(id, x + r.x, y + r.y, r.w, r.h, 0xFFFFFF, 1.0);
    // The quad must be sent while the direct settings above are in force; after that the cache is
    // told to force its own states, because it did not see them change.
    GraphicsFlush();
    if (reset) g_RenderStateCache.ForceAll();
    return true;
}

// The view scales GUI coordinates and then moves the origin from the centre of the projection to
// the top left. With a content area 1280 wide and a GUI width of 640, sx is 2 and tx is -640, so
// GUI x 640 lands at 1280 - 640 = 640, the right edge. The floor keeps the shift on whole pixels
// for odd sizes.
void GR_GUI_SetupProjection()
{
    const float W = float(g_DeviceWidth), H = float(g_DeviceHeight);
    float tx, ty, sx, sy;
    if (g_GUIMaximise) {
        tx = -std::floor(W * 0.5f);
        ty = -std::floor(H * 0.5f);
        if (g_GUIMaximiseXOffset != kGUINoOffset) tx += g_GUIMaximiseXOffset;
        if (g_GUIMaximiseYOffset != kGUINoOffset) ty += g_GUIMaximiseYOffset;
        sx = g_GUIMaximiseXScale;
        sy = g_GUIMaximiseYScale;
    } else {
        const GR_ContentRect c = GR_Window_GetContentRect();
        const float cw = float(c.right - c.left), ch = float(c.bottom - c.top);
        sx = g_GUIWidth > 0 ? cw / float(g_GUIWidth) : 1.0f;
        sy = g_GUIHeight > 0 ? ch / float(g_GUIHeight) : 1.0f;
        tx = -std::floor(cw * 0.5f);
        ty = -std::floor(ch * 0.5f);
    }
    // A scale of zero would make the view impossible to invert and divide by zero in the bounds
    // below.
    if (sx == 0) sx = 1.0f;
    if (sy == 0) sy = 1.0f;
    GfxMatrix view;
    Matrix_Multiply(view, Matrix_Scaling(sx, sy, 1.0f), Matrix_Translation(tx, ty, 1.0f));
    GR_D3D_SetMatrix(kMatrixView, view);
    if (!Matrix_Inverse(g_GUIInverse, view)) g_GUIInverse = Matrix_Identity();
    // The window's edges, taken back through the view and rounded outwards. A window of 1280 with
    // a content area of 960 and a GUI width of 640 has sx 1.5 and tx -480, which gives -107 to
    // 747: the bounds cover the bars beside the content too.
    g_GUIBounds.left = Real_ToInt32(std::floor((-W * 0.5 - tx) / sx));
    g_GUIBounds.right = Real_ToInt32(std::ceil((W * 0.5 - tx) / sx));
    g_GUIBounds.top = Real_ToInt32(std::floor((-H * 0.5 - ty) / sy));
    g_GUIBounds.bottom = Real_ToInt32(std::ceil((H * 0.5 - ty) / sy));
    GR_MarkViewDirty();
}

void GR_GUI_Begin()
{
    GR_D3D_SetViewport(0, 0, g_DeviceWidth, g_DeviceHeight);
    // The y axis points down, as everywhere in 2D.
    GR_D3D_SetMatrix(kMatrixProjection, Matrix_Ortho(float(g_DeviceWidth), -float(g_DeviceHeight), 1.0f, 32000.0f));
    // These three describe the projection just set and must change together with it.
    g_bProjectionRangeOrtho = true;
    g_ProjectionNear = 1.0f;
    g_ProjectionFar = 32000.0f;
    GR_GUI_SetupProjection();
}

void GR_Window_FitToRoom()
{
    CRoom* room = g_RunRoom;
    if (!room) return;
    int w = room->width, h = room->height;
    if (room->viewsEnabled) {
        // The smallest size asked for, which is also the result when views are on but none is
        // enabled.
        w = h = 8;
        for (const RoomView& v : room->views) {
            if (!v.enabled) continue;
            w = int(std::max<int64_t>(w, int64_t(v.portX) + v.portWidth));
            h = int(std::max<int64_t>(h, int64_t(v.portY) + v.portHeight));
        }
    }
    const int dw = GR_Display_GetWidth(), dh = GR_Display_GetHeight();
    if (dw > 0) w = std::min(w, dw);
    if (dh > 0) h = std::min(h, dh);
    // Compared with the last fitted size rather than the present one, so a second room of the same
    // size leaves the render size alone. Before the first fit the render size stands in.
    const int baseW = g_WindowBaseWidth >= 0 ? g_WindowBaseWidth : g_RenderWidth;
    const int baseH = g_WindowBaseHeight >= 0 ? g_WindowBaseHeight : g_RenderHeight;
    if (w == baseW && h == baseH) return;
    g_WindowBaseWidth = w;
    g_WindowBaseHeight = h;
    GR_D3D_SetScreenSize(w, h);
}

// A room colour of 0x00332211 gives 0xFF332211 with flags 1 | 6 = 7; a 3D room without a colour
// gives 6 and the colour 0.
uint32_t GR_RoomClearFlags(bool showColour, bool mode3D, uint32_t roomColour, uint32_t* colour)
{
    uint32_t flags = mode3D ? kClearDepth : 0;
    *colour = 0;
    if (showColour) {
        flags |= kClearTarget;
        *colour = (roomColour & 0xFFFFFFu) | 0xFF000000u;
    }
    // Whatever is cleared, depth and stencil are cleared with it.
    if (flags != 0) flags |= kClearDepthStencil;
    return flags;
}

void GR_RoomDraw_ResetRunState()
{
    GR_RoomDraw_Reset();
    // The id is just forgotten here and nothing is released.
    g_ApplicationSurface = kNoApplicationSurface;
    g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = -1;
    g_ApplicationSurfaceEnabled = true;
    g_ApplicationSurfaceResizePending = false;
    g_ApplicationSurfaceWasEnabled = true;
    g_ApplicationSurfaceAutoDraw = true;
    g_ApplicationSurfaceKeptWidth = g_ApplicationSurfaceKeptHeight = -1;
    g_ApplicationSurfaceResizeWidth = g_ApplicationSurfaceResizeHeight = 0;
    g_WindowBaseWidth = g_WindowBaseHeight = -1;
}

// Leaves the application surface's settings and the fitted window size as they are;
// GR_RoomDraw_ResetRunState covers those.
void GR_RoomDraw_Reset()
{
    g_PortScaleX = g_PortScaleY = 1.0f;
    g_GUIWidth = g_GUIHeight = -1;
    g_GUIMaximise = false;
    g_GUIMaximiseXOffset = g_GUIMaximiseYOffset = kGUINoOffset;
    g_GUIMaximiseXScale = g_GUIMaximiseYScale = 1.0f;
    g_bDrawingGUI = false;
    g_GUIBounds = {};
    g_GUIInverse = Matrix_Identity();
}
