/*
 * Keeps a table of surfaces, each an id with a render-target texture, and directs drawing into
 * them. Setting slot 0 saves the view, the viewport and the four bindings on g_SurfaceStack and
 * pushes a device level beside it; GR_Surface_ResetTarget undoes the latest such step. The draw
 * calls turn an id into its texture and pass the work to the texture functions, while region
 * copies take texture numbers directly. The application surface's size is also mirrored in
 * globals, which have to follow each creation, resize and failure.
 */
#include "graphics/GR_Surface.h"

#include <algorithm>

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RealConvert.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "runtime/Run.h"

CHash<SurfaceEntry>* g_Surfaces = nullptr;
int32_t g_SurfaceIdCounter = 0;
int32_t g_SurfaceBound[4] = {-1, -1, -1, -1};
std::vector<SurfaceStackRecord> g_SurfaceStack;

namespace {

constexpr float kDegreesToRadians = 0.01745329238474369f;

// Makes the table on first use. Lookups test g_Surfaces themselves, so asking for an id before any
// surface exists finds nothing and allocates nothing.
CHash<SurfaceEntry>& Table()
{
    if (!g_Surfaces) g_Surfaces = new CHash<SurfaceEntry>(kSurfaceBuckets);
    return *g_Surfaces;
}

bool IsApplicationSurface(int id) { return uint32_t(id) == g_ApplicationSurface; }

// The size getters answer from these globals for the application surface, so every change of its
// size has to come through here. Other ids are ignored.
void SetTrackedApplicationSize(int id, int width, int height)
{
    if (!IsApplicationSurface(id)) return;
    g_ApplicationSurfaceWidth = width;
    g_ApplicationSurfaceHeight = height;
}

// The device layer must forget the target first, because deleting the node also deletes the entry
// that holds the record. The texture is not freed here.
void RemoveEntry(int id)
{
    if (!g_Surfaces) return;
    if (auto* n = g_Surfaces->FindNode(id)) {
        GR_D3D_ForgetTargetTexture(&n->value->target);
        g_Surfaces->DeleteNode(n, kHashDeleteValue);
    }
}

// The device's binding of the entry's texture, taken again whenever the
// texture is made.
void BindTarget(SurfaceEntry& s)
{
    // Starting from a blank record means that no pointer to an earlier texture survives when the
    // lookup fails.
    s.target = GR_TargetTexture{};
    if (CTexture* t = GR_Texture_Get(s.texture)) {
        s.target.texture = t->texture;
        s.target.target = t->surface;
        s.target.depth = t->depthSurface;
    }
}

int Truncated(float v) { return Real_ToInt32(double(v)); }

}  // namespace

int GR_Surface_Create(int width, int height, int id)
{
    SurfaceEntry* s = nullptr;
    // An id of -1 asks for a new surface: numbers already in the table are skipped. The counter is
    // not wound back on failure, so if id 3 is taken and its texture fails, the search goes on
    // from 4. Any other id must already have an entry, whose texture number is overwritten below;
    // GR_Surface_Resize therefore releases the old texture first.
    if (id == -1) {
        while (Table().Find(g_SurfaceIdCounter)) ++g_SurfaceIdCounter;
        s = new SurfaceEntry;
        s->id = g_SurfaceIdCounter++;
        Table().Insert(s->id, s);
    } else {
        s = GR_Surface_Get(id);
        if (!s) return -1;
    }
    // A surface of no size, or larger than a texture may be, cannot be a target.
    const int limit = GR_D3D_GetMaxTextureSize();
    int tex = -1;
    if (width > 0 && height > 0 && width <= limit && height <= limit) {
        tex = GR_Texture_Create(width, height, true);
        CTexture* t = GR_Texture_Get(tex);
        if (!t || !t->texture || !t->surface) {
            GR_Texture_Free(tex);
            tex = -1;
        }
    }
    if (tex < 0) {
        // The id is copied because RemoveEntry deletes the entry s points to. A failure removes an
        // existing surface's entry as well as a new one's.
        const int failed = s->id;
        RemoveEntry(failed);
        SetTrackedApplicationSize(failed, 1, 1);
        return -1;
    }
    s->texture = tex;
    s->width = width;
    s->height = height;
    BindTarget(*s);
    SetTrackedApplicationSize(s->id, width, height);
    return s->id;
}

SurfaceEntry* GR_Surface_Get(int id) { return g_Surfaces ? g_Surfaces->Find(id) : nullptr; }

bool GR_Surface_Exists(int id) { return GR_Surface_Get(id) != nullptr; }

int GR_Surface_GetWidth(int id)
{
    // Answered without a table lookup, so the application surface has a size even when its entry
    // is gone: 1 after a failed creation.
    if (IsApplicationSurface(id)) return g_ApplicationSurfaceWidth;
    SurfaceEntry* s = GR_Surface_Get(id);
    return s ? s->width : -1;
}

int GR_Surface_GetHeight(int id)
{
    if (IsApplicationSurface(id)) return g_ApplicationSurfaceHeight;
    SurfaceEntry* s = GR_Surface_Get(id);
    return s ? s->height : -1;
}

int GR_Surface_GetTexture(int id)
{
    SurfaceEntry* s = GR_Surface_Get(id);
    return s ? s->texture : -1;
}

SurfaceEntry* GR_Surface_ReleaseTexture(int id)
{
    SurfaceEntry* s = GR_Surface_Get(id);
    if (!s) return nullptr;
    // Freeing a texture that is bound now would leave the device drawing into it, so the target is
    // reset first. The break is needed because GR_Surface_ResetTarget rewrites the array being
    // walked; one reset is made even if the surface sits in several slots.
    for (int32_t bound : g_SurfaceBound)
        if (bound == id) {
            GR_Surface_ResetTarget();
            break;
        }
    GR_D3D_ForgetTargetTexture(&s->target);
    GR_Texture_Free(s->texture);
    s->texture = -1;
    s->target = GR_TargetTexture{};
    return s;
}

void GR_Surface_Free(int id, bool force)
{
    // The application surface goes only when force is set; an ordinary request for it is silently
    // ignored.
    if (IsApplicationSurface(id) && !force) return;
    GraphicsFlush();
    if (!GR_Surface_ReleaseTexture(id)) return;
    RemoveEntry(id);
}

// The entry and its id outlive the change of texture, so holders of the id keep a valid surface on
// success. If the new texture cannot be made, GR_Surface_Create removes the entry and the id stops
// existing.
bool GR_Surface_Resize(int id, int width, int height)
{
    GraphicsFlush();
    SurfaceEntry* s = GR_Surface_ReleaseTexture(id);
    if (!s) return false;
    s->width = s->height = 0;
    SetTrackedApplicationSize(id, 1, 1);
    return GR_Surface_Create(width, height, id) >= 0;
}

bool GR_Surface_SetTarget(int slot, int id)
{
    if (slot < 0 || slot > 3 || !g_pD3DDevice) return false;
    GraphicsFlush();
    SurfaceEntry* s = GR_Surface_Get(id);
    if (!s || !GR_Texture_Get(s->texture)) return false;
    if (int(g_SurfaceStack.size()) >= kSurfaceStackLimit) return false;
    // Slots 1 to 3 only bind: they push no record and leave the view alone. Since a slot 0 record
    // holds all four bindings, the tracked extra slots return to their earlier values with the
    // next reset, so slot 0 is set first.
    if (slot != 0) {
        g_SurfaceBound[slot] = id;
        return GR_D3D_SetRenderTarget(slot, &s->target);
    }
    SurfaceStackRecord r;
    r.viewportX = int32_t(g_Viewport.x);
    r.viewportY = int32_t(g_Viewport.y);
    r.viewportWidth = int32_t(g_Viewport.width);
    r.viewportHeight = int32_t(g_Viewport.height);
    // The view's position and size are saved as whole numbers, so a fraction in them is not
    // brought back by the reset; the angle keeps its fraction.
    r.viewX = Truncated(g_DefaultView.x);
    r.viewY = Truncated(g_DefaultView.y);
    r.viewWidth = Truncated(g_DefaultView.w);
    r.viewHeight = Truncated(g_DefaultView.h);
    r.viewAngle = g_DefaultView.angle;
    r.projectionIsOrtho = g_bProjectionIsOrtho;
    std::copy(std::begin(g_SurfaceBound), std::end(g_SurfaceBound), r.bound);
    // The record goes on only with the device's own level, so that the two
    // stacks always move together.
    if (!GR_D3D_PushRenderTargets()) {
        Error_Show_Action(kSurfaceStackFullMessage, false);
        return false;
    }
    if (!GR_D3D_SetRenderTarget(0, &s->target)) {
        // Takes back the level just pushed, as no record has been added for it yet.
        GR_D3D_PopRenderTargets();
        return false;
    }
    g_SurfaceStack.push_back(r);
    GR_D3D_SetViewport(0, 0, s->width, s->height);
    GR_D3D_SetView(0.0f, 0.0f, float(s->width), float(s->height), 0.0f);
    g_SurfaceBound[0] = id;
    GR_MarkViewDirty();
    return true;
}

bool GR_Surface_ResetTarget()
{
    if (!g_pD3DDevice) return false;
    GraphicsFlush();
    // The device level is popped even when there is no record. In that case only slot 0 is marked
    // unbound and the result is false.
    bool restored = GR_D3D_PopRenderTargets();
    if (g_SurfaceStack.empty()) {
        g_SurfaceBound[0] = -1;
        return false;
    }
    const SurfaceStackRecord r = g_SurfaceStack.back();
    g_SurfaceStack.pop_back();
    std::copy(std::begin(r.bound), std::end(r.bound), g_SurfaceBound);
    g_bProjectionIsOrtho = r.projectionIsOrtho;
    // During GUI drawing the saved viewport and view are dropped and GR_GUI_Begin is called in
    // their place.
    if (g_bDrawingGUI) {
        GR_GUI_Begin();
    } else {
        GR_D3D_SetViewport(r.viewportX, r.viewportY, r.viewportWidth, r.viewportHeight);
        GR_D3D_SetView(float(r.viewX), float(r.viewY), float(r.viewWidth), float(r.viewHeight), r.viewAngle);
    }
    GR_MarkViewDirty();
    return restored;
}

void GR_Surface_Draw(int id, float x, float y)
{
    if (SurfaceEntry* s = GR_Surface_Get(id)) GR_Texture_Draw(s->texture, x, y);
}

void GR_Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        double alpha)
{
    // Angles arrive in degrees and the texture functions take radians: 90 becomes about 1.5708.
    if (SurfaceEntry* s = GR_Surface_Get(id))
        GR_Texture_DrawExt(s->texture, 0, 0, x, y, xscale, yscale, angle * kDegreesToRadians, colour, alpha);
}

void GR_Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, double alpha)
{
    SurfaceEntry* s = GR_Surface_Get(id);
    // The surface's own size is a divisor below, so zero has to be turned away. A 320 wide surface
    // drawn 480 wide gets a scale of 1.5.
    if (!s || width <= 0 || height <= 0 || s->width <= 0 || s->height <= 0) return;
    GR_Texture_DrawExt(s->texture, 0, 0, x, y, width / float(s->width), height / float(s->height), 0.0f, colour,
                       alpha);
}

bool GR_Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, uint32_t colour, double alpha)
{
    SurfaceEntry* s = GR_Surface_Get(id);
    if (!s) {
        // A missing surface is reported here, while the other draw calls skip it silently.
        Error_Show_Action(kNoSurfaceMessage, false);
        return false;
    }
    return GR_Texture_DrawPart(s->texture, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
}

void GR_Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, double alpha)
{
    if (SurfaceEntry* s = GR_Surface_Get(id))
        GR_Texture_DrawGeneral(s->texture, left, top, width, height, x, y, xscale, yscale, angle * kDegreesToRadians,
                               c1, c2, c3, c4, alpha);
}

void GR_Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, uint32_t colour, double alpha)
{
    SurfaceEntry* s = GR_Surface_Get(id);
    if (!s) return;
    // Tiles cover the current view bounds: edges at 100 and 740 give an area 640 wide starting at
    // 100.
    const GR_IntRect& b = g_ViewBounds;
    GR_Texture_DrawTiled(s->texture, 0, 0, x, y, xscale, yscale, true, true, float(b.left), float(b.top),
                         float(b.right - b.left), float(b.bottom - b.top), colour, alpha);
}

CBitmap32* GR_Surface_ToBitmap(int id, int x, int y, int width, int height)
{
    // Flushed first so that drawing still queued is part of the pixels read. The caller owns the
    // returned bitmap; null means that nothing was read.
    GraphicsFlush();
    SurfaceEntry* s = GR_Surface_Get(id);
    if (!g_pD3DDevice || !s || width <= 0 || height <= 0) return nullptr;
    CTexture* t = GR_Texture_Get(s->texture);
    if (!t) return nullptr;
    uint32_t* block = GR_D3D_ReadTexture(t, x, y, width, height);
    if (!block) return nullptr;
    auto* bitmap = new CBitmap32(block, width, height);
    MEM_FREE(block);
    return bitmap;
}

void GR_Surface_CopyRegion(int destTexture, int x, int y, int srcTexture, int left, int top, int width, int height)
{
    GraphicsFlush();
    CTexture* dst = GR_Texture_Get(destTexture);
    CTexture* src = GR_Texture_Get(srcTexture);
    if (!g_pD3DDevice || !dst || !src) return;
    if ((!dst->texture && !SetupD3DTexture(dst)) || (!src->texture && !SetupD3DTexture(src))) return;
    // Clipped in 64 bits: positions and sizes at the int32 limits move each
    // other past 32 bits before the clip brings them back into the textures.
    int64_t dx = x, dy = y, sx = left, sy = top, w = width, h = height;
    // Cutting one side moves the other by the same amount, so pixels stay paired. With left -10, x
    // 5 and width 100, the copy starts at source 0 and destination 15 with width 90; a destination
    // 64 wide then limits it to 49.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    const TextureEntry* de = GR_Texture_Entry(destTexture);
    const TextureEntry* se = GR_Texture_Entry(srcTexture);
    w = std::min<int64_t>({w, int64_t(de->width) - dx, int64_t(se->width) - sx});
    h = std::min<int64_t>({h, int64_t(de->height) - dy, int64_t(se->height) - sy});
    if (w <= 0 || h <= 0 || !src->surface || !dst->surface) return;
    // Now every corner lies within a texture, so within 32 bits.
    const GfxRect from{int(sx), int(sy), int(sx + w), int(sy + h)};
    const GfxRect to{int(dx), int(dy), int(dx + w), int(dy + h)};
    g_pD3DDevice->StretchRect(src->surface, &from, dst->surface, &to, GfxTextureFilter::Linear);
    dst->flags |= CTexture::kNeedsResolve;
}

void GR_Surface_FreeAll()
{
    if (g_Surfaces) {
        // Ids are gathered first because RemoveEntry deletes nodes, which would break a walk along
        // the bucket chains.
        std::vector<int32_t> ids;
        for (int b = 0; b <= g_Surfaces->Mask(); ++b)
            for (auto* n = g_Surfaces->BucketAt(b).head; n; n = n->next) ids.push_back(n->key);
        for (int32_t id : ids) {
            GR_Texture_Free(GR_Surface_Get(id)->texture);
            RemoveEntry(id);
        }
    }
    GR_Surface_ForgetAll();
}

// Drops entries, records and bindings without freeing textures or popping device levels;
// GR_Surface_FreeAll frees the textures before it calls this. The id counter keeps its value.
void GR_Surface_ForgetAll()
{
    if (g_Surfaces) {
        for (int b = 0; b <= g_Surfaces->Mask(); ++b)
            for (auto* n = g_Surfaces->BucketAt(b).head; n; n = n->next) GR_D3D_ForgetTargetTexture(&n->value->target);
        g_Surfaces->Clear(kHashDeleteValue);
    }
    g_ApplicationSurface = kNoApplicationSurface;
    g_SurfaceStack.clear();
    std::fill(std::begin(g_SurfaceBound), std::end(g_SurfaceBound), -1);
}

void GR_Surface_ResetRunState()
{
    GR_Surface_FreeAll();
    // With the table empty, the next run numbers its surfaces from 0 again.
    g_SurfaceIdCounter = 0;
}
