/*
 * Draws one game step of the current room. DrawRoom first settles the application surface, runs
 * the pre-draw event on the back buffer, then draws the room through DrawTheRoom, once or per
 * enabled view, and afterwards comes the post-draw, the copy of the surface, the GUI events and
 * the cursor. Most settings travel through globals (port scale, view bounds, 3D mode), so the
 * steps save and restore them around each other. The window colour's clear of the back buffer is
 * carried along as a debt, paid at the latest when the surface is copied.
 */
#include "sprites/RoomDraw.h"
#include "core/Profile.h"

#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "core/RealConvert.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Matrix.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_WindowState.h"
#include "runtime/Event.h"
#include "runtime/IO.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/WalkAhead.h"
#include "sprites/Background.h"
#include "sprites/Sprite.h"

// Starts with the defaults that report no particles. The functions are called without a null
// check, so each pointer must always hold a function.
RoomDrawHooks g_RoomDrawHooks;

namespace {

// The hooks answer -1e9 when nothing is left, well below this limit, so no exact float match is
// needed.
constexpr float kParticlesNone = -1e8f;   // particle depths at or below this are not drawn
constexpr uint32_t kClearDepthAndStencil = 6;   // GR_D3D_Clear's flags: bit 1 depth, bit 2 stencil
// Caps the device depth of instances, tiles and particles below the 12000 used for backgrounds: an
// instance at depth 15000 is drawn at 11000 and stays in front of them. The merge order still uses
// the uncapped depths.
constexpr float kMaxDrawingDepth = 11000.0f;

bool Drawable(const CInstance* i) { return !i->destroyed && !i->deactivated && i->visible; }

// Resets viewport and view to the device's size, one unit per pixel and unrotated, and returns the
// same rectangle for use as event bounds.
GR_IntRect WholeBackBuffer()
{
    GR_D3D_SetViewport(0, 0, g_DeviceWidth, g_DeviceHeight);
    GR_D3D_SetView(0.0f, 0.0f, float(g_DeviceWidth), float(g_DeviceHeight), 0.0f);
    return GR_IntRect{0, 0, g_DeviceWidth, g_DeviceHeight};
}

int Scaled(int32_t v, float scale) { return Real_ToInt32(double(float(v) * scale)); }

// The frame of image_index: rounded down, or truncated towards zero.
int FrameOf(float imageIndex, bool roundDown)
{
    // An image_index of -0.5 gives -1 when rounded down and 0 when truncated; 2.7 gives 2 either
    // way.
    return Real_ToInt32(roundDown ? std::floor(double(imageIndex)) : double(imageIndex));
}

// Whether an object has a draw handler (its own or inherited), kept for the
// last object asked about while the objects' handlers stay as they were
// (g_ObjectEventsVersion).
class DrawHandlers {
public:
    bool Of(CObject* object)
    {
        // The version is part of the key because a handler run during the walk may change the
        // objects' events. A null object is remembered as having no handler.
        if (object != m_object || m_version != g_ObjectEventsVersion) {
            m_object = object;
            m_version = g_ObjectEventsVersion;
            m_has = object && object->HasEventInherited(kEventDraw, 0);
        }
        return m_has;
    }

private:
    CObject* m_object = nullptr;
    uint64_t m_version = 0;
    bool m_has = false;
};

void DrawInstance(CInstance* inst, bool roundDown, DrawHandlers& handlers)
{
    // Set before the handler runs, so that what it draws lands at the instance's depth too.
    GR_D3D_SetDepth(std::min(inst->depth, kMaxDrawingDepth));
    // A draw handler replaces the default drawing: the sprite then appears only if the handler
    // draws it.
    if (handlers.Of(inst->object)) {
        PerformEvent_Self(inst, inst, kEventDraw, 0);
        return;
    }
    CSprite* sprite = Sprite_Data(inst->sprite_index);
    if (!sprite) return;
    g_DrawingInstance = inst;
    // The comparisons are exact, so a scale of 0.999 already takes the full call. Only the simple
    // call follows roundDown; the full one truncates, so with roundDown set an image_index of -0.5
    // asks for frame -1 here and frame 0 there.
    if (inst->image_xscale == 1.0f && inst->image_yscale == 1.0f && inst->image_angle == 0.0f &&
        inst->image_blend == 0xFFFFFF && inst->image_alpha == 1.0f)
        SpriteDrawSimple(sprite, FrameOf(inst->image_index, roundDown), inst->x, inst->y);
    else
        SpriteDraw(sprite, FrameOf(inst->image_index, false), inst->x, inst->y, inst->image_xscale,
                   inst->image_yscale, inst->image_angle, inst->image_blend, inst->image_alpha);
    g_DrawingInstance = nullptr;
}

void DrawTile(const RoomTile& t, const GR_IntRect& b)
{
    GR_D3D_SetDepth(std::min(t.depth, kMaxDrawingDepth));
    CBackground* bg = Background_Data(t.background);
    if (!bg) return;
    // A negative scale puts the second corner before the first: x 100, width 32 and xscale -1 give
    // x2 = 68. The test below therefore compares the smaller and larger of each pair, and a tile
    // that just touches the bounds is still drawn.
    const float x1 = t.x, x2 = t.x + float(t.width) * t.xscale;
    const float y1 = t.y, y2 = t.y + float(t.height) * t.yscale;
    if (std::min(x1, x2) > float(b.right) || std::min(y1, y2) > float(b.bottom) || std::max(x1, x2) < float(b.left) ||
        std::max(y1, y2) < float(b.top))
        return;
    bg->DrawPart(float(t.left), float(t.top), float(t.width), float(t.height), t.x, t.y, t.xscale, t.yscale, t.blend,
                 t.alpha);
}

// Tiles, instances and particle systems merged by falling depth; at equal
// depths an instance goes first, then particle systems, then a tile.
void MergeByDepth(CRoom& room, const GR_IntRect& b)
{
    // Three cursors, one for each source, stand at the next thing to draw, and each round draws
    // one of them. This needs the tiles already sorted, which DrawRoom does through SortTiles, and
    // the instance list falling in depth from its tail.
    int t = 0;
    const int tileCount = room.tileCount;
    CInstance* inst = room.activeTail;
    float p = g_RoomDrawHooks.particlesMaxDepth();
    DrawHandlers handlers;
    for (;;) {
        while (t < tileCount && !room.tiles[t].visible) ++t;
        while (inst && !Drawable(inst)) inst = inst->prev;
        const bool tileLeft = t < tileCount, instLeft = inst != nullptr, particlesLeft = p > kParticlesNone;
        if (!tileLeft && !instLeft && !particlesLeft) break;
        // Strict against the instance but not against the tile, which settles ties. With all three
        // at depth 100 this test fails on 100 > 100 and so does the tile's below, so the instance
        // goes; next round the particles pass with 100 >= 100, and the tile comes last.
        if (particlesLeft && (!instLeft || p > inst->depth) && (!tileLeft || p >= room.tiles[t].depth)) {
            // Only the device gets the capped depth. The hooks are given p itself, or the search
            // for the next depth would start from the wrong place.
            GR_D3D_SetDepth(std::min(p, kMaxDrawingDepth));
            g_RoomDrawHooks.particlesDrawAtDepth(p);
            p = g_RoomDrawHooks.particlesNextDepth(p);
        } else if (!instLeft || (tileLeft && room.tiles[t].depth > inst->depth)) {
            DrawTile(room.tiles[t++], b);
        } else {
            CInstance* drawn = inst;
            // Stepped on before the drawing, so the loop does not read the drawn instance's link
            // after its handler has run.
            inst = inst->prev;
            DrawInstance(drawn, true, handlers);
        }
    }
}

void DrawInstancesOnly(CRoom& room)
{
    DrawHandlers handlers;
    WalkAhead ahead(true);
    for (CInstance* inst = room.activeTail; inst;) {
        ahead.At(inst, [](const CInstance* p) {
            WalkAhead_Prefetch(&p->next);
            WalkAhead_Prefetch(&p->object);
        });
        // Read before the handler can run, for the same reason as in MergeByDepth.
        CInstance* prev = inst->prev;
        if (Drawable(inst)) DrawInstance(inst, false, handlers);
        inst = prev;
    }
}

void DrawDepthOrdered(CRoom& room, const GR_IntRect& b)
{
    // Without tiles and particles there is nothing to merge, so the plain walk gives the same
    // order. Hidden tiles count as well and lead to the merge.
    if (room.tileCount == 0 && room.activeTail && g_RoomDrawHooks.particlesMaxDepth() <= -1e9f)
        DrawInstancesOnly(room);
    else
        MergeByDepth(room, b);
}

void DrawBackgrounds(const CRoom& room, const GR_IntRect& b, bool foreground)
{
    for (const RoomBackground& bg : room.backgrounds) {
        if (!bg.visible || bg.foreground != foreground) continue;
        CBackground* data = Background_Data(bg.index);
        if (!data) continue;
        // The area to tile is passed as a corner and a size, not as two corners.
        data->DrawTiled(bg.x, bg.y, bg.xscale, bg.yscale, bg.tileH, bg.tileV, float(b.left), float(b.top),
                        float(b.right - b.left), float(b.bottom - b.top), bg.blend, bg.alpha);
    }
}

bool AnyObjectHas(int type, int number)
{
    // A handler that an object inherits belongs to a parent, and the parent has its own turn in
    // this loop.
    for (int i = 0; i < g_ObjectCount; ++i)
        if (CObject* o = Object_GetByIndex(i); o && o->FindEvent(type, number)) return true;
    return false;
}

// Runs a draw event for the drawable instances that have it; before the
// first handler, beforeFirst (when given).
bool RunDrawEvent(const GR_IntRect& bounds, int type, int number, void (*beforeFirst)())
{
    // Done ahead of the early returns, so the bounds are in force afterwards even when no handler
    // runs.
    g_ViewBounds = bounds;
    GR_MarkViewDirty();
    CRoom* room = g_RunRoom;
    if (!room) return false;
    // Most draw events have no handler in any object: asking the few
    // objects spares a walk over every instance.
    if (!AnyObjectHas(type, number)) return false;
    bool first = true;
    for (CInstance* inst = room->activeTail; inst;) {
        if (Drawable(inst) && inst->object && inst->object->HasEventInherited(type, number)) {
            if (first && beforeFirst) beforeFirst();
            first = false;
            PerformEvent_Self(inst, inst, type, number);
        }
        inst = inst->prev;
    }
    // True only when beforeFirst was given and a handler ran, that is, when it was called.
    // DrawRoom relies on this to know whether its clear is still owed.
    return !first && beforeFirst;
}

void ClearWithWindowColour() { GR_Draw_Clear(GR_Window_GetColour()); }

bool ApplicationSurfaceExists()
{
    // The id is kept unsigned, so a failed creation's -1 is stored as 4294967295; the cast makes
    // it negative again and the first test rejects it.
    return int32_t(g_ApplicationSurface) >= 0 && GR_Surface_Exists(int32_t(g_ApplicationSurface));
}

void KeepApplicationSurface()
{
    if (g_ApplicationSurfaceEnabled) {
        // While the surface was off, its width and height were overwritten with the device's, so
        // the kept size is brought back when it is turned on again.
        if (!g_ApplicationSurfaceWasEnabled) {
            g_ApplicationSurfaceWidth = g_ApplicationSurfaceKeptWidth;
            g_ApplicationSurfaceHeight = g_ApplicationSurfaceKeptHeight;
        }
        if (!ApplicationSurfaceExists()) {
            // Without a size of its own the surface takes the back buffer's.
            int w = g_ApplicationSurfaceWidth, h = g_ApplicationSurfaceHeight;
            if (w <= 0 || h <= 0) {
                w = g_DeviceWidth;
                h = g_DeviceHeight;
            }
            const int id = GR_Surface_Create(w, h, -1);
            g_ApplicationSurface = uint32_t(id);
            if (id < 0) {
                g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 1;
            } else {
                g_ApplicationSurfaceWidth = w;
                g_ApplicationSurfaceHeight = h;
                g_WindowBaseWidth = w;
                g_WindowBaseHeight = h;
            }
        }
        // Comes after the creation so that a surface made just now is resized in the same step.
        // Without a surface the request stays pending.
        if (g_ApplicationSurfaceResizePending && ApplicationSurfaceExists()) {
            g_ApplicationSurfaceResizePending = false;
            GR_Surface_Resize(int32_t(g_ApplicationSurface), g_ApplicationSurfaceResizeWidth,
                              g_ApplicationSurfaceResizeHeight);
        }
    } else {
        // With no surface the room is drawn on the back buffer, and DrawRoom takes its viewport
        // from these two.
        g_ApplicationSurfaceWidth = g_DeviceWidth;
        g_ApplicationSurfaceHeight = g_DeviceHeight;
        if (ApplicationSurfaceExists()) GR_Surface_Free(int32_t(g_ApplicationSurface), true);
        g_ApplicationSurface = kNoApplicationSurface;
    }
    // DrawRoom reads this copy, not the setting itself, so a handler that changes the setting in
    // mid-frame takes effect at the next step.
    g_ApplicationSurfaceWasEnabled = g_ApplicationSurfaceEnabled;
}

void DrawViews(CRoom& room)
{
    if (room.clearViewWindow) ClearWithWindowColour();
    for (int i = 0; i < kRoomViewCount; ++i) {
        const RoomView& v = room.views[i];
        if (!v.enabled) continue;
        g_ViewCurrent = i;
        // Put back after each view, so that whatever drawing one view does to the scale does not
        // reach the next.
        const float scaleX = g_PortScaleX, scaleY = g_PortScaleY;
        bool ownSurface = false;
        if (v.surface != -1 && GR_Surface_Exists(v.surface)) {
            GraphicsFlush();
            // Remembers whether the target was really set. A reset without its set would take away
            // the target below it, such as the application surface.
            ownSurface = GR_Surface_SetTarget(0, v.surface);
            GR_D3D_SetViewport(0, 0, GR_Surface_GetWidth(v.surface), GR_Surface_GetHeight(v.surface));
        } else {
            // The port follows the scale, so a portX of 160 at scale 2 starts at 320. A view with
            // a surface of its own ignores its port and fills that surface.
            GR_D3D_SetViewport(Scaled(v.portX, scaleX), Scaled(v.portY, scaleY), Scaled(v.portWidth, scaleX),
                               Scaled(v.portHeight, scaleY));
        }
        GR_D3D_SetView(v.x, v.y, v.width, v.height, v.angle);
        // Passed by reference, so bounds inside DrawTheRoom is the global itself, and a change
        // made to it during the drawing reaches the later steps.
        DrawTheRoom(g_ViewBounds);
        if (ownSurface) GR_Surface_ResetTarget();
        g_PortScaleX = scaleX;
        g_PortScaleY = scaleY;
    }
    GraphicsFlush();
}

void DrawCursorSprite()
{
    CSprite* sprite = Sprite_Data(g_CursorSprite);
    if (!sprite) return;
    // Moves the origin to the middle of the device: at 800 x 600 the shift is -400 and -300, so
    // mouse positions in device pixels can be used as they are.
    GR_D3D_SetMatrix(kMatrixView, Matrix_Translation(-float(g_DeviceWidth) * 0.5f, -float(g_DeviceHeight) * 0.5f,
                                                     16000.0f));
    const bool savedOrtho = g_bProjectionIsOrtho;
    g_bProjectionIsOrtho = true;
    // The cursor advances one frame each step. The remainder keeps the count within an int:
    // 2147483647 becomes 0.
    SpriteDraw(sprite, int(g_StepCount % 0x7FFFFFFF), float(g_MouseDeviceX[0]), float(g_MouseDeviceY[0]), 1.0f,
               1.0f, 0.0f, 0xFFFFFF, 1.0f);
    // Flushed while the orthographic flag is still set; restoring the flag first would let the
    // queued sprite go out under the old projection.
    GraphicsFlush();
    g_bProjectionIsOrtho = savedOrtho;
}

}  // namespace

void PerformDrawEvent(const GR_IntRect& bounds, int type, int number)
{
    RunDrawEvent(bounds, type, number, nullptr);
}

bool PerformPreDrawEvent(const GR_IntRect& bounds, int type, int number, bool clear)
{
    return RunDrawEvent(bounds, type, number, clear ? ClearWithWindowColour : nullptr);
}

void DrawTheRoom(const GR_IntRect& bounds)
{
    ProfileScope profile(kProfDrawTheRoom);
    g_ViewBounds = bounds;
    GR_MarkViewDirty();
    CRoom* room = g_RunRoom;
    if (!room) return;
    uint32_t colour = 0;
    // The flags depend on the room's colour setting and the 3D mode; 0 means that nothing is
    // cleared and the target's content stays.
    const uint32_t flags = GR_RoomClearFlags(room->showColour, g_b3DMode, room->colour, &colour);
    if (flags != 0) GR_D3D_Clear(colour, 1.0f, 0, flags);
    PerformDrawEvent(bounds, kEventDraw, 72);
    // Backgrounds lie behind the cap of 11000, foregrounds are drawn after the merged things at
    // -12000, and the draw end event follows at -13000.
    GR_D3D_SetDepth(12000.0f);
    DrawBackgrounds(*room, bounds, false);
    DrawDepthOrdered(*room, bounds);
    GR_D3D_SetDepth(-12000.0f);
    DrawBackgrounds(*room, bounds, true);
    GR_D3D_SetDepth(-13000.0f);
    PerformDrawEvent(bounds, kEventDraw, 73);
}

void DrawRoom()
{
    ProfileScope profile(kProfDrawRoom);
    CRoom* room = g_RunRoom;
    if (!room) {
        WholeBackBuffer();
        g_PortScaleX = g_PortScaleY = 1.0f;
        return;
    }
    KeepApplicationSurface();
    // Read after KeepApplicationSurface, which may have just created, replaced or freed the
    // surface.
    const bool toSurface = g_ApplicationSurfaceWasEnabled;
    const int32_t appSurface = int32_t(g_ApplicationSurface);

    GR_IntRect bounds = WholeBackBuffer();
    g_PortScaleX = g_PortScaleY = 1.0f;
    const bool clear = room->clearDisplay && toSurface;
    const bool cleared = PerformPreDrawEvent(bounds, kEventDraw, 76, clear);
    // The clear was wanted but no pre-draw handler ran to trigger it, so it is still to be made
    // further down.
    const bool clearOwed = clear && !cleared;

    // With the window colour's clear still owed, the back buffer's pixels
    // are not looked at again before that clear or the copy of the
    // application surface over them: the device may give them up for the
    // surface's.
    if (clearOwed) GR_D3D_DiscardBackBuffer();
    // A failed application surface leaves the drawing on the back buffer.
    const bool onSurface = toSurface && GR_Surface_SetTarget(0, appSurface);
    GR_UpdateViews();
    // Once for the step, before any view is drawn, because MergeByDepth takes the tiles in array
    // order.
    room->SortTiles();
    if (room->viewsEnabled) {
        DrawViews(*room);
    } else {
        g_ViewCurrent = 0;
        GraphicsFlush();
        GR_D3D_SetViewport(0, 0, g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight);
        GR_D3D_SetView(0.0f, 0.0f, float(room->width), float(room->height), 0.0f);
        DrawTheRoom(g_ViewBounds);
    }
    if (onSurface) GR_Surface_ResetTarget();

    bounds = WholeBackBuffer();
    // Post-draw handlers run flat and at scale 1; the saved values return on both ways out below.
    const bool saved3D = g_b3DMode;
    g_b3DMode = false;
    const float savedScaleX = g_PortScaleX, savedScaleY = g_PortScaleY;
    g_PortScaleX = g_PortScaleY = 1.0f;
    // The window colour's clear of the back buffer is made before the first
    // post-draw handler; without one, after the copy of the application
    // surface when that copy covers every pixel anyway (then only its depth
    // and stencil part is left to make).
    bool owed = clearOwed;
    if (owed && !g_SurfaceStack.empty()) {
        ClearWithWindowColour();
        owed = false;
    }
    // A handler must find the back buffer already cleared, or a later clear would wipe what it
    // drew.
    if (RunDrawEvent(bounds, kEventDraw, 77, owed ? ClearWithWindowColour : nullptr)) owed = false;

    if (!g_SurfaceStack.empty()) {
        Error_Show_Action(kUnbalancedSurfaceStackMessage, false);
        // The targets the game left set are unwound, so that the next frame
        // starts from the back buffer with both stacks empty.
        while (!g_SurfaceStack.empty()) GR_Surface_ResetTarget();
        // This way out skips the surface copy, the GUI and the cursor, so it must restore for
        // itself everything changed so far.
        WholeBackBuffer();
        g_b3DMode = saved3D;
        g_PortScaleX = savedScaleX;
        g_PortScaleY = savedScaleY;
        g_ViewCurrent = 0;
        return;
    }
    g_PortScaleX = savedScaleX;
    g_PortScaleY = savedScaleY;
    const float W = float(g_DeviceWidth), H = float(g_DeviceHeight);
    // Copying without a clear first is possible only if the picture covers everything. Where it
    // does not, for example with bars left beside a picture kept in ratio, the other branch clears
    // first and then draws.
    if (owed && g_ApplicationSurfaceAutoDraw && toSurface &&
        GR_CopyApplicationSurfaceOver(appSurface, 0.0f, 0.0f, W, H, g_bKeepAspectRatio)) {
        // The colour bit is left out, since clearing colour here would erase the picture just
        // copied.
        GR_D3D_Clear(0, 1.0f, 0, kClearDepthAndStencil);
    } else {
        if (owed) ClearWithWindowColour();
        if (g_ApplicationSurfaceAutoDraw && toSurface)
            GR_DrawApplicationSurface(appSurface, 0.0f, 0.0f, W, H, g_bKeepAspectRatio, true);
    }

    g_b3DMode = saved3D;
    GR_D3D_Set3DMode(false);
    const bool savedPerspective = g_bPerspective;
    // GUI events and the cursor are drawn without 3D mode, and g_bDrawingGUI is set only while the
    // three GUI events run.
    GR_D3D_SetDepth(0.0f);
    g_bDrawingGUI = true;
    GR_GUI_Begin();
    PerformDrawEvent(g_GUIBounds, kEventDraw, 74);
    PerformDrawEvent(g_GUIBounds, kEventDraw, 64);
    PerformDrawEvent(g_GUIBounds, kEventDraw, 75);
    g_bDrawingGUI = false;

    DrawCursorSprite();

    GR_D3D_Set3DMode(saved3D);
    // Restored after the switch of 3D mode, so that the saved value is the one that stays.
    g_bPerspective = savedPerspective;
    g_ViewCurrent = 0;
}
