// The three fixed-function matrices (view, projection, world), the switch
// between two- and three-dimensional drawing, the depth of 2D primitives, the
// projection builders behind d3d_set_projection* and every room view, the
// world-transform cores with their stack, and the view bounds used to cull
// sprites.
//
// The projection is kept as it was set. While the half-pixel adjustment is on
// the device (and the products below) receive it shifted by (-1/width,
// +1/height) in clip space, so that texel centres land on pixel centres; the
// stored matrix stays unshifted, so reading it back and setting it again
// never moves the picture.
#pragma once
#include <cstdint>

#include "platform/gfx/GfxTypes.h"

enum { kMatrixView = 0, kMatrixProjection = 1, kMatrixWorld = 2 };

extern GfxMatrix g_Matrices[3];            // as set
extern GfxMatrix g_ProjectionApplied;      // the projection the device holds (shifted when adjusting)
extern GfxMatrix g_MatrixWorldView;        // world · view
extern GfxMatrix g_MatrixWorldViewProj;    // world · view · applied projection

extern bool  g_b3DMode;                    // between d3d_start and d3d_end
extern bool  g_bPerspective;               // default view in 3D mode uses perspective
extern bool  g_bHiddenSurface;             // d3d_set_hidden
extern float g_DrawingDepth;               // z of every 2D vertex
extern float g_ProjectionNear, g_ProjectionFar;
extern bool  g_bProjectionRangeOrtho;      // the projection range belongs to an orthographic projection
extern bool  g_bProjectionIsOrtho;         // set by the projection builtins
extern bool  g_bHalfPixelAdjust;
extern float g_PrimitiveOffsetX, g_PrimitiveOffsetY;

struct GR_ViewRect {
    float x = 0, y = 0, w = 0, h = 0, angle = 0;
};
struct GR_IntRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const GR_IntRect&) const = default;
};
extern GR_ViewRect g_DefaultView;          // the last GR_D3D_SetView rectangle
extern GR_IntRect  g_ViewBounds;           // its bounds
extern bool        g_bViewDirty;
extern GR_IntRect  g_ViewCullRect;

constexpr int kTransformStackSize = 51;    // entries 0..50

// Mode and depth.
bool GR_D3D_Set3DMode(bool on);
void GR_D3D_SetDepth(float z);
void GR_D3D_SetPerspective(bool on);

// Matrices: index 0 view, 1 projection, 2 world.
void GR_D3D_GetMatrix(int index, GfxMatrix& out);
void GR_D3D_SetMatrix(int index, const GfxMatrix& m);
// Sends all three matrices to the device again (after a device reset).
void GR_D3D_ReapplyMatrices();
void GR_MarkViewDirty();

// Projections.
void GR_D3D_SetProjection(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz);
void GR_D3D_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy,
                             float uz, float angle, float aspect, float znear, float zfar);
void GR_D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);
void GR_D3D_SetView(float x, float y, float w, float h, float angle);
// Whether the transforms are those of GR_D3D_SetView(0, 0, w, h, 0) in 2D
// with no world transform, shifted by half a pixel of a w x h target: a
// w x h rectangle at (0, 0) then covers such a target pixel for pixel, each
// pixel sampling the centre of the texel under it.
bool GR_D3D_MapsPixelForPixel(int w, int h);

// World transforms (angles in degrees).
void GR_D3D_TransformSetIdentity();
void GR_D3D_TransformSetTranslation(float x, float y, float z);
void GR_D3D_TransformSetScaling(float x, float y, float z);
void GR_D3D_TransformSetRotationX(float angle);
void GR_D3D_TransformSetRotationY(float angle);
void GR_D3D_TransformSetRotationZ(float angle);
void GR_D3D_TransformSetRotationAxis(float x, float y, float z, float angle);
void GR_D3D_TransformAddTranslation(float x, float y, float z);
void GR_D3D_TransformAddScaling(float x, float y, float z);
void GR_D3D_TransformAddRotationX(float angle);
void GR_D3D_TransformAddRotationY(float angle);
void GR_D3D_TransformAddRotationZ(float angle);
void GR_D3D_TransformAddRotationAxis(float x, float y, float z, float angle);
void GR_D3D_TransformVertex(float& x, float& y, float& z);

// The world-transform stack.
void GR_D3D_TransformStackClear();
bool GR_D3D_TransformStackEmpty();
bool GR_D3D_TransformStackPush();
bool GR_D3D_TransformStackPop();
bool GR_D3D_TransformStackTop();
bool GR_D3D_TransformStackDiscard();

// Bounds and culling.
GR_IntRect GR_ComputeViewBounds(float x, float y, float w, float h, float angle);
void       GR_UpdateViewCullRect();

// Called after any matrix change, so that a bound shader can update its
// matrix constants; set by the shader module. Until then nobody listens.
inline void GR_IgnoreMatrixChange() {}
extern void (*g_pfnMatricesChanged)();

// Back to the state at program start (tests, restart of the runner).
void GR_Transform_ResetAll();
