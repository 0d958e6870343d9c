// The renderer's small matrix library: single precision, left-handed, row
// vectors (a point transforms as v · M, translation in the fourth row), on the
// device layer's GfxMatrix. Angles are in degrees unless a name says radians.
#pragma once
#include "platform/gfx/GfxTypes.h"

constexpr float kDegToRad = 0.017453292f;

void      Matrix_Multiply(GfxMatrix& out, const GfxMatrix& a, const GfxMatrix& b);   // out = a · b
GfxMatrix Matrix_Identity();
GfxMatrix Matrix_Translation(float x, float y, float z);
GfxMatrix Matrix_Scaling(float x, float y, float z);
GfxMatrix Matrix_RotationX(float degrees);
GfxMatrix Matrix_RotationY(float degrees);
GfxMatrix Matrix_RotationZ(float degrees);
// About the axis (x, y, z), normalised first.
GfxMatrix Matrix_RotationAxis(float x, float y, float z, float degrees);
GfxMatrix Matrix_LookAt(float ex, float ey, float ez, float ax, float ay, float az, float ux, float uy, float uz);
GfxMatrix Matrix_PerspectiveFov(float fovyRadians, float aspect, float zn, float zf);
GfxMatrix Matrix_Perspective(float w, float h, float zn, float zf);
GfxMatrix Matrix_Ortho(float w, float h, float zn, float zf);
// General 4 x 4 inverse by cofactors; false (out untouched) for a singular matrix.
bool      Matrix_Inverse(GfxMatrix& out, const GfxMatrix& m);
// v · M with w = 1, the w of the result ignored.
void      Matrix_TransformPoint(const GfxMatrix& m, float& x, float& y, float& z);

float Math_FloorF(float x);
