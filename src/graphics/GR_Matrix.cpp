/*
 * Builds and combines 4 x 4 transforms whose translation sits in the last row, so in a product the
 * left factor acts on a point first. The builders start from a default GfxMatrix, the same value
 * Matrix_Identity hands out, and overwrite the entries they need. Nothing is kept between calls:
 * results are returned by value or written to the caller's references.
 */
#include "graphics/GR_Matrix.h"

#include <cmath>

void Matrix_Multiply(GfxMatrix& out, const GfxMatrix& a, const GfxMatrix& b)
{
    GfxMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    out = r;   // out may alias a or b
}

GfxMatrix Matrix_Identity() { return GfxMatrix{}; }

GfxMatrix Matrix_Translation(float x, float y, float z)
{
    GfxMatrix m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

GfxMatrix Matrix_Scaling(float x, float y, float z)
{
    GfxMatrix m;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// A positive angle turns +y towards -z: at 90 degrees (0, 1, 0) becomes (0, 0, -1).
GfxMatrix Matrix_RotationX(float degrees)
{
    float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    GfxMatrix m;
    m.m[1][1] = c;
    m.m[1][2] = -s;
    m.m[2][1] = s;
    m.m[2][2] = c;
    return m;
}

// A positive angle turns +x towards +z: at 90 degrees (1, 0, 0) becomes (0, 0, 1).
GfxMatrix Matrix_RotationY(float degrees)
{
    float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    GfxMatrix m;
    m.m[0][0] = c;
    m.m[0][2] = s;
    m.m[2][0] = -s;
    m.m[2][2] = c;
    return m;
}

// A positive angle turns +x towards -y: at 90 degrees (1, 0, 0) becomes (0, -1, 0).
GfxMatrix Matrix_RotationZ(float degrees)
{
    float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    GfxMatrix m;
    m.m[0][0] = c;
    m.m[0][1] = -s;
    m.m[1][0] = s;
    m.m[1][1] = c;
    return m;
}

// A positive angle about +z turns +x towards +y, the opposite sense to Matrix_RotationZ. The same
// holds for the x and y axes, so replacing one form by the other needs the angle negated.
GfxMatrix Matrix_RotationAxis(float x, float y, float z, float degrees)
{
    float len = std::sqrt(x * x + y * y + z * z);
    // A zero axis skips the division and leaves only the cosine on the diagonal, so a rotation
    // needs a nonzero axis.
    if (len > 0.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
    float b = degrees * kDegToRad, c = std::cos(b), s = std::sin(b), t = 1.0f - c;
    GfxMatrix m;
    m.m[0][0] = c + t * x * x;
    m.m[0][1] = t * x * y + s * z;
    m.m[0][2] = t * x * z - s * y;
    m.m[1][0] = t * x * y - s * z;
    m.m[1][1] = c + t * y * y;
    m.m[1][2] = t * y * z + s * x;
    m.m[2][0] = t * x * z + s * y;
    m.m[2][1] = t * y * z - s * x;
    m.m[2][2] = c + t * z * z;
    return m;
}

namespace {

void Normalise(float& x, float& y, float& z)
{
    float len = std::sqrt(x * x + y * y + z * z);
    if (len > 0.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
}

}  // namespace

// The view's z axis runs from the eye to the target, and the other two come from cross products.
// When the eye equals the target, or up lies along the view direction, an axis comes out zero,
// Normalise leaves it so, and the matrix has no inverse.
GfxMatrix Matrix_LookAt(float ex, float ey, float ez, float ax, float ay, float az, float ux, float uy, float uz)
{
    float zx = ax - ex, zy = ay - ey, zz = az - ez;
    Normalise(zx, zy, zz);
    float xx = uy * zz - uz * zy, xy = uz * zx - ux * zz, xz = ux * zy - uy * zx;   // up × z
    Normalise(xx, xy, xz);
    float yx = zy * xz - zz * xy, yy = zz * xx - zx * xz, yz = zx * xy - zy * xx;   // z × x
    Normalise(yx, yy, yz);
    GfxMatrix m;
    m.m[0][0] = xx; m.m[0][1] = yx; m.m[0][2] = zx; m.m[0][3] = 0;
    m.m[1][0] = xy; m.m[1][1] = yy; m.m[1][2] = zy; m.m[1][3] = 0;
    m.m[2][0] = xz; m.m[2][1] = yz; m.m[2][2] = zz; m.m[2][3] = 0;
    // Moves the eye to the origin. Eye (0, 0, -10) looking at (0, 0, 0) with up (0, 1, 0) gives 10
    // here, so the target lies at depth 10.
    m.m[3][0] = -(xx * ex + xy * ey + xz * ez);
    m.m[3][1] = -(yx * ex + yy * ey + yz * ez);
    m.m[3][2] = -(zx * ex + zy * ey + zz * ez);
    m.m[3][3] = 1;
    return m;
}

GfxMatrix Matrix_PerspectiveFov(float fovyRadians, float aspect, float zn, float zf)
{
    float ys = 1.0f / std::tan(fovyRadians / 2.0f);
    GfxMatrix m;
    m.m[0][0] = ys / aspect;
    m.m[1][1] = ys;
    // Maps zn to depth 0 and zf to depth 1 after the divide by w. With zn 1 and zf 101 the terms
    // are 1.01 and -1.01: z 101 gives 102.01 - 1.01 = 101, and 101 / 101 is 1. The planes must
    // differ.
    m.m[2][2] = zf / (zf - zn);
    // Copies the view z into w for the perspective divide; the zero in the last entry removes the
    // default 1 from that sum.
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    m.m[3][3] = 0;
    return m;
}

GfxMatrix Matrix_Perspective(float w, float h, float zn, float zf)
{
    GfxMatrix m;
    // Here w and h are the size of the view at the near plane: x = w / 2 at z = zn gives zn, which
    // divided by w = zn is 1.
    m.m[0][0] = 2.0f * zn / w;
    m.m[1][1] = 2.0f * zn / h;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    m.m[3][3] = 0;
    return m;
}

GfxMatrix Matrix_Ortho(float w, float h, float zn, float zf)
{
    GfxMatrix m;
    m.m[0][0] = 2.0f / w;
    m.m[1][1] = 2.0f / h;
    // Depth is linear, (z - zn) / (zf - zn), and w stays 1, so there is no perspective.
    m.m[2][2] = 1.0f / (zf - zn);
    m.m[3][2] = zn / (zn - zf);
    return m;
}

bool Matrix_Inverse(GfxMatrix& out, const GfxMatrix& mm)
{
    // Read as a flat array, row i and column j are at m[i * 4 + j]. The cofactors go into inv
    // already transposed.
    const float* m = &mm.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing the four cofactors that belong to it.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exact zero, an overflow or NaN is refused. Scaling all three axes by 1e-16 also
    // fails, as 1e-48 is too small for a float.
    if (det == 0.0f || !std::isfinite(det)) return false;
    float r = 1.0f / det;
    // The input is no longer read here, so out may be the same matrix as mm.
    for (int i = 0; i < 16; ++i) (&out.m[0][0])[i] = inv[i] * r;
    return true;
}

void Matrix_TransformPoint(const GfxMatrix& m, float& x, float& y, float& z)
{
    // All three sums need the old coordinates, so they are finished before any reference is
    // written.
    float nx = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    float ny = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    float nz = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    x = nx;
    y = ny;
    z = nz;
}

// Rounds towards minus infinity: -0.5 gives -1, where a cast to int would give 0.
float Math_FloorF(float x) { return std::floor(x); }
