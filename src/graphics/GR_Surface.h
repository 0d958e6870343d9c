// Surfaces: off-screen render targets that the game draws into and then
// draws, copies or reads back like images. Each surface is an entry of a
// table keyed by its id, owning one render-target texture of the texture
// table (with a depth-stencil of its own size). The application surface, into
// which the room is drawn, is an ordinary surface whose id is remembered in
// g_ApplicationSurface (runtime/Run.h) with its size tracked beside it.
//
// Drawing into a surface is bracketed by GR_Surface_SetTarget and
// GR_Surface_ResetTarget, which keep the viewport, the view and the bound
// targets on g_SurfaceStack, in step with the device's own stack of render
// targets (GR_D3D_PushRenderTargets).
#pragma once
#include <cstdint>
#include <vector>

#include "core/Hash.h"
#include "graphics/GR_Frame.h"

class CBitmap32;

struct SurfaceEntry {
    int32_t id = -1;
    int32_t texture = -1;             // texture id; -1 while released
    int32_t width = 0, height = 0;
    GR_TargetTexture target;          // the texture as the device binds it for drawing
};

constexpr int kSurfaceBuckets = 128;
constexpr int kSurfaceStackLimit = 36;

// One saved target state: viewport, view rectangle (whole numbers), the view
// angle, the projection-is-orthographic flag and the four bound targets.
struct SurfaceStackRecord {
    int32_t viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
    int32_t viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float   viewAngle = 0.0f;
    bool    projectionIsOrtho = true;
    int32_t bound[4] = {-1, -1, -1, -1};
};

extern CHash<SurfaceEntry>* g_Surfaces;            // made at the first creation
extern int32_t g_SurfaceIdCounter;
extern int32_t g_SurfaceBound[4];                   // id bound to slots 0..3, -1 the back buffer
extern std::vector<SurfaceStackRecord> g_SurfaceStack;

constexpr const char* kSurfaceStackFullMessage =
    "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";
constexpr const char* kNoSurfaceMessage = "Trying to use non-existing surface.";

// A surface of width x height: id -1 makes a new entry with the next free id,
// another id reuses that entry (-1 when there is none). -1 when the size is
// not positive or above the maximum texture size, or the texture cannot be
// made (a new entry is then removed).
int  GR_Surface_Create(int width, int height, int id = -1);
SurfaceEntry* GR_Surface_Get(int id);
bool GR_Surface_Exists(int id);
int  GR_Surface_GetWidth(int id);
int  GR_Surface_GetHeight(int id);
int  GR_Surface_GetTexture(int id);
SurfaceEntry* GR_Surface_ReleaseTexture(int id);
void GR_Surface_Free(int id, bool force);
bool GR_Surface_Resize(int id, int width, int height);
bool GR_Surface_SetTarget(int slot, int id);
bool GR_Surface_ResetTarget();

void GR_Surface_Draw(int id, float x, float y);
void GR_Surface_DrawExt(int id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        double alpha);
void GR_Surface_DrawStretched(int id, float x, float y, float width, float height, uint32_t colour, double alpha);
bool GR_Surface_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, uint32_t colour, double alpha);
void GR_Surface_DrawGeneral(int id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, double alpha);
void GR_Surface_DrawTiled(int id, float x, float y, float xscale, float yscale, uint32_t colour, double alpha);
// A rectangle of the surface as a new bitmap; null when anything is missing.
CBitmap32* GR_Surface_ToBitmap(int id, int x, int y, int width, int height);
void GR_Surface_CopyRegion(int destTexture, int x, int y, int srcTexture, int left, int top, int width, int height);

// Every surface's texture released, the table emptied, no application
// surface. Runs at every device reset and at shut-down.
void GR_Surface_FreeAll();
// The table emptied without touching textures (the texture table is being
// emptied as a whole), the stack and the bound targets forgotten.
void GR_Surface_ForgetAll();
// The end of a run: every surface freed and the id counter back at 0.
void GR_Surface_ResetRunState();
