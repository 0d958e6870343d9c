// The builtins of three-dimensional drawing ("3D.." group): the 3D switches,
// the primitive recorder and shapes, projections, world transforms and their
// stack, matrices and the view frustum, lights, models, and three flush and
// blend switches. Handlers convert their arguments and call the cores of
// GR_Transform, GR_RenderState, GR_Prim3D, GR_Light and GR_Model3D; the
// matrix and frustum helpers live here.
#pragma once
#include "platform/gfx/GfxTypes.h"

// Registers the 95 builtins in their fixed order.
void Init3DFunctions();

// The planes of the last frustum_build: (a, b, c, d) with a unit normal and d
// scaled alike; before the first build a, b and c are -99999 and d is 0.
extern float g_FrustumPlanes[6][4];
void Frustum_Build(const GfxMatrix& view, const GfxMatrix& projection);
bool Frustum_TestSphere(float x, float y, float z, float radius);
// matrix_build's matrix: translation, rotations in degrees, scales.
GfxMatrix Matrix_Build(float x, float y, float z, float xr, float yr, float zr, float xs, float ys, float zs);

// Frustum planes as at program start, models freed, the recorder and the
// light arrays back (end of a run).
void Function3D_ResetRunState();
