/*
 * Keeps the view, projection and world matrices, passes them to the device and derives from them
 * the combined products and the rectangle used for culling. The builders and world transforms make
 * a matrix and go through GR_D3D_SetMatrix, which flushes the batch, stores the matrix, updates
 * the products, sends it on and calls the change hook. All of this state is global. SetMatrix does
 * not mark the cull rectangle stale, so code that changes the world matrix through it must also
 * call GR_MarkViewDirty, as the wrappers here do.
 */
#include "graphics/GR_Transform.h"

#include <cmath>

#include "core/RealConvert.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Matrix.h"
#include "graphics/GR_RenderState.h"

GfxMatrix g_Matrices[3];
GfxMatrix g_ProjectionApplied;
GfxMatrix g_MatrixWorldView;
GfxMatrix g_MatrixWorldViewProj;
bool  g_b3DMode = false;
bool  g_bPerspective = true;
bool  g_bHiddenSurface = true;
float g_DrawingDepth = 0.0f;
float g_ProjectionNear = 1.0f, g_ProjectionFar = 32000.0f;
bool  g_bProjectionRangeOrtho = true;
bool  g_bProjectionIsOrtho = true;
bool  g_bHalfPixelAdjust = true;
float g_PrimitiveOffsetX = 1.0f, g_PrimitiveOffsetY = 1.0f;
GR_ViewRect g_DefaultView;
GR_IntRect  g_ViewBounds;
bool        g_bViewDirty = true;
GR_IntRect  g_ViewCullRect;
void (*g_pfnMatricesChanged)() = GR_IgnoreMatrixChange;

namespace {

GfxMatrix g_Stack[kTransformStackSize];
int       g_StackTop = -1;

// Vectors are rows here, so the world matrix stands leftmost and acts first. The second product
// reads the first, which fixes their order.
void UpdateProducts()
{
    Matrix_Multiply(g_MatrixWorldView, g_Matrices[kMatrixWorld], g_Matrices[kMatrixView]);
    Matrix_Multiply(g_MatrixWorldViewProj, g_MatrixWorldView, g_ProjectionApplied);
}

// The projection moved by half a pixel of a w x h target (when the shift is
// on and the size is known).
GfxMatrix ShiftedFor(const GfxMatrix& p, int w, int h)
{
    GfxMatrix s = p;
    if (g_bHalfPixelAdjust && w > 0 && h > 0) {
        // Clip space is 2 units wide, so half a pixel is 1 / w: 0.0015625 for a width of 640. The
        // signs differ because clip y grows upwards while pixel rows count downwards.
        s.m[3][0] -= 1.0f / float(w);
        s.m[3][1] += 1.0f / float(h);
    }
    return s;
}

// Half a pixel of the target being drawn: a bound surface's own size, else
// the render size (a surface of another size would otherwise be shifted by
// the wrong amount and blur when drawn).
GfxMatrix Shifted(const GfxMatrix& p)
{
    int w = g_RenderWidth, h = g_RenderHeight;
    GfxRef<GfxSurface> target;
    if (g_pD3DDevice && g_pD3DDevice->GetRenderTarget(0, target.out()) == GfxResult::Ok && target) {
        GfxRef<GfxSurface> backBuffer;
        // The back buffer stands for the render size (which the viewport may
        // make smaller than the buffer); any other target for itself.
        if (g_pD3DDevice->GetBackBuffer(backBuffer.out()) != GfxResult::Ok || backBuffer.get() != target.get()) {
            w = int(target->Desc().width);
            h = int(target->Desc().height);
        }
    }
    return ShiftedFor(p, w, h);
}

// Needs a device; both callers test for one first. The projection goes out in its shifted form,
// not as stored.
void SendToDevice(int index)
{
    if (index == kMatrixView) g_pD3DDevice->SetTransform(GfxTransform::View, g_Matrices[kMatrixView]);
    else if (index == kMatrixProjection) g_pD3DDevice->SetTransform(GfxTransform::Projection, g_ProjectionApplied);
    else g_pD3DDevice->SetTransform(GfxTransform::World, g_Matrices[kMatrixWorld]);
}

void SetWorld(const GfxMatrix& m)
{
    GR_D3D_SetMatrix(kMatrixWorld, m);
    // The cull rectangle is derived from the inverse of the world matrix, so it is stale after
    // each change.
    GR_MarkViewDirty();
}

// The new transform acts after those already there: with a world scale of 2, adding a translation
// of 10 takes x = 3 to 16, not 26.
void AddWorld(const GfxMatrix& m)
{
    GfxMatrix w;
    Matrix_Multiply(w, g_Matrices[kMatrixWorld], m);
    SetWorld(w);
}

// The view of the orthographic and perspective builders: looking along +z at
// the centre of the rectangle, rotated by angle degrees.
GfxMatrix CentredView(float x, float y, float w, float h, float angle, float eyeZ)
{
    // The angle turns the up vector instead of the rectangle: 0 degrees gives (0, 1, 0), and 90
    // gives about (-1, 0, 0).
    float a = -angle * kDegToRad;
    float cx = x + w / 2.0f, cy = y + h / 2.0f;
    return Matrix_LookAt(cx, cy, eyeZ, cx, cy, 0.0f, std::sin(a), std::cos(a), 0.0f);
}

void SetCentredView(float x, float y, float w, float h, float angle, float eyeZ)
{
    GR_D3D_SetMatrix(kMatrixView, CentredView(x, y, w, h, angle, eyeZ));
}

// Compares exactly, without a tolerance; a NaN in either matrix makes them differ.
bool SameMatrix(const GfxMatrix& a, const GfxMatrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(a.m[r][c] == b.m[r][c])) return false;
    return true;
}

int32_t Trunc(float v) { return Real_ToInt32(double(v)); }

}  // namespace

bool GR_D3D_Set3DMode(bool on)
{
    if (g_b3DMode != on) {
        // What is already batched has to be drawn under the old mode, so the flush precedes the
        // switch.
        GraphicsFlush();
        g_b3DMode = on;
        // A change of mode overrides an earlier GR_D3D_SetPerspective; a call that leaves the mode
        // as it was does not.
        g_bPerspective = on;
        GR_D3D_SetHidden(g_bHiddenSurface);
    }
    return true;
}

void GR_D3D_SetDepth(float z)
{
    if (!g_b3DMode) {
        // The 2D views put the eye at z = -16000 with a range of 1 to 32000, so depth 0 lies 16000
        // in front of it, about the middle.
        g_DrawingDepth = 0.0f;
        return;
    }
    if (!(z >= -16000.0f)) z = -16000.0f;   // NaN goes to the near limit
    if (z > 16000.0f) z = 16000.0f;
    g_DrawingDepth = z;
}

void GR_D3D_SetPerspective(bool on) { g_bPerspective = on; }

void GR_D3D_GetMatrix(int index, GfxMatrix& out)
{
    if (index < 0 || index > 2) index = kMatrixWorld;
    out = g_Matrices[index];
}

void GR_D3D_SetMatrix(int index, const GfxMatrix& m)
{
    // Without a device nothing is stored either, so GR_D3D_GetMatrix goes on returning the earlier
    // matrix.
    if (!g_pD3DDevice) return;
    // The batch must go out before the matrix is replaced, or its vertices would be drawn with the
    // new one.
    GraphicsFlush();
    // An index outside 0 to 2 means the world matrix, here as in GR_D3D_GetMatrix.
    if (index < 0 || index > 2) index = kMatrixWorld;
    g_Matrices[index] = m;
    if (index == kMatrixProjection) {
        if (g_bHalfPixelAdjust) {
            g_PrimitiveOffsetX = 1.0f;
            g_PrimitiveOffsetY = 1.0f;
        }
        g_ProjectionApplied = Shifted(m);
    }
    UpdateProducts();
    SendToDevice(index);
    // The builders set the near and far values and the range flag before they set the projection,
    // so those are already current when this runs.
    if (index == kMatrixProjection) GR_D3D_ApplyFogRange();
    g_pfnMatricesChanged();
}

void GR_D3D_ReapplyMatrices()
{
    if (!g_pD3DDevice) return;
    // Starts from the unshifted projection, so repeated calls do not add up the half-pixel shift,
    // and the size of the present render target is used.
    g_ProjectionApplied = Shifted(g_Matrices[kMatrixProjection]);
    UpdateProducts();
    for (int i = 0; i < 3; ++i) SendToDevice(i);
    g_pfnMatricesChanged();
}

void GR_MarkViewDirty() { g_bViewDirty = true; }

void GR_D3D_SetProjection(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy, float uz)
{
    // Replaces the view only; the projection matrix and its range stay as they were.
    GR_D3D_SetMatrix(kMatrixView, Matrix_LookAt(fx, fy, fz, tx, ty, tz, ux, uy, uz));
    GR_MarkViewDirty();
}

void GR_D3D_SetProjectionExt(float fx, float fy, float fz, float tx, float ty, float tz, float ux, float uy,
                             float uz, float angle, float aspect, float znear, float zfar)
{
    GR_D3D_SetMatrix(kMatrixView, Matrix_LookAt(fx, fy, fz, tx, ty, tz, ux, uy, uz));
    g_ProjectionNear = znear;
    g_ProjectionFar = zfar;
    g_bProjectionRangeOrtho = false;
    GR_D3D_SetMatrix(kMatrixProjection, Matrix_PerspectiveFov(angle * kDegToRad, aspect, znear, zfar));
    g_bProjectionIsOrtho = false;
    GR_MarkViewDirty();
}

void GR_D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle)
{
    SetCentredView(x, y, w, h, angle, -16000.0f);
    g_ProjectionNear = 1.0f;
    g_ProjectionFar = 32000.0f;
    g_bProjectionRangeOrtho = true;
    // The negative height puts y = 0 at the top. With h = 480 the top edge is 240 below the centre
    // in y, and -240 * 2 / -480 gives clip y = +1.
    GR_D3D_SetMatrix(kMatrixProjection, Matrix_Ortho(w, -h, 1.0f, 32000.0f));
    g_bProjectionIsOrtho = true;
    GR_MarkViewDirty();
}

void GR_D3D_SetProjectionPerspective(float x, float y, float w, float h, float angle)
{
    // The eye stands w away from the plane z = 0, and the frustum is 1 wide at distance 1. For 640
    // x 480 it is therefore 640 wide at z = 0 and, with h / w = 0.75, 480 high, so that plane
    // fills the view exactly.
    SetCentredView(x, y, w, h, angle, -w);
    g_ProjectionNear = 1.0f;
    g_ProjectionFar = 32000.0f;
    g_bProjectionRangeOrtho = false;
    GR_D3D_SetMatrix(kMatrixProjection, Matrix_Perspective(1.0f, h / w, 1.0f, 32000.0f));
    g_bProjectionIsOrtho = false;
    GR_MarkViewDirty();
}

void GR_D3D_SetView(float x, float y, float w, float h, float angle)
{
    // The rectangle and its bounds are recorded even when there is no device to take the matrices.
    g_DefaultView = GR_ViewRect{x, y, w, h, angle};
    g_ViewBounds = GR_ComputeViewBounds(x, y, w, h, angle);
    g_ProjectionNear = 1.0f;
    g_ProjectionFar = 32000.0f;
    if (g_b3DMode && g_bPerspective) {
        SetCentredView(x, y, w, h, angle, -w);
        g_bProjectionRangeOrtho = false;
        GR_D3D_SetMatrix(kMatrixProjection, Matrix_Perspective(1.0f, h / w, 1.0f, 32000.0f));
    } else {
        SetCentredView(x, y, w, h, angle, -16000.0f);
        g_bProjectionRangeOrtho = true;
        // Only 2D mode turns y downwards. In 3D mode the height stays positive, so y runs the same
        // way as in the perspective branch.
        GR_D3D_SetMatrix(kMatrixProjection, Matrix_Ortho(w, g_b3DMode ? h : -h, 1.0f, 32000.0f));
    }
    GR_MarkViewDirty();
}

bool GR_D3D_MapsPixelForPixel(int w, int h)
{
    if (!g_bHalfPixelAdjust || w <= 0 || h <= 0) return false;
    const float fw = float(w), fh = float(h);
    // Built with the same calls and arguments as GR_D3D_SetView uses, so that equal inputs give
    // equal floats and the exact comparison can succeed. Comparing the applied projection as well
    // rules out a shift made for a target of another size.
    const GfxMatrix projection = Matrix_Ortho(fw, -fh, 1.0f, 32000.0f);
    return SameMatrix(g_Matrices[kMatrixWorld], Matrix_Identity()) &&
           SameMatrix(g_Matrices[kMatrixView], CentredView(0.0f, 0.0f, fw, fh, 0.0f, -16000.0f)) &&
           SameMatrix(g_Matrices[kMatrixProjection], projection) && SameMatrix(g_ProjectionApplied, ShiftedFor(projection, w, h));
}

void GR_D3D_TransformSetIdentity() { SetWorld(Matrix_Identity()); }
void GR_D3D_TransformSetTranslation(float x, float y, float z) { SetWorld(Matrix_Translation(x, y, z)); }
void GR_D3D_TransformSetScaling(float x, float y, float z) { SetWorld(Matrix_Scaling(x, y, z)); }
void GR_D3D_TransformSetRotationX(float angle) { SetWorld(Matrix_RotationX(angle)); }
void GR_D3D_TransformSetRotationY(float angle) { SetWorld(Matrix_RotationY(angle)); }
void GR_D3D_TransformSetRotationZ(float angle) { SetWorld(Matrix_RotationZ(angle)); }
void GR_D3D_TransformSetRotationAxis(float x, float y, float z, float angle)
{
    // The angle is negated for a free axis, in the Set and the Add form alike, while the X, Y and
    // Z rotations pass it on unchanged.
    SetWorld(Matrix_RotationAxis(x, y, z, -angle));
}
void GR_D3D_TransformAddTranslation(float x, float y, float z) { AddWorld(Matrix_Translation(x, y, z)); }
void GR_D3D_TransformAddScaling(float x, float y, float z) { AddWorld(Matrix_Scaling(x, y, z)); }
void GR_D3D_TransformAddRotationX(float angle) { AddWorld(Matrix_RotationX(angle)); }
void GR_D3D_TransformAddRotationY(float angle) { AddWorld(Matrix_RotationY(angle)); }
void GR_D3D_TransformAddRotationZ(float angle) { AddWorld(Matrix_RotationZ(angle)); }
void GR_D3D_TransformAddRotationAxis(float x, float y, float z, float angle)
{
    AddWorld(Matrix_RotationAxis(x, y, z, -angle));
}

void GR_D3D_TransformVertex(float& x, float& y, float& z)
{
    Matrix_TransformPoint(g_Matrices[kMatrixWorld], x, y, z);
}

void GR_D3D_TransformStackClear() { g_StackTop = -1; }
bool GR_D3D_TransformStackEmpty() { return g_StackTop < 0; }

bool GR_D3D_TransformStackPush()
{
    // The top index stops at 50, so 51 pushes succeed and the next one returns false with the
    // stack unchanged.
    if (g_StackTop >= kTransformStackSize - 1) return false;
    g_Stack[++g_StackTop] = g_Matrices[kMatrixWorld];
    return true;
}

bool GR_D3D_TransformStackPop()
{
    if (g_StackTop < 0) return false;
    // Restoring goes through SetWorld so that the device, the products and the cull rectangle
    // follow.
    SetWorld(g_Stack[g_StackTop]);
    --g_StackTop;
    return true;
}

bool GR_D3D_TransformStackTop()
{
    if (g_StackTop < 0) return false;
    // Restores the saved matrix but keeps the entry, so it can be restored again.
    SetWorld(g_Stack[g_StackTop]);
    return true;
}

bool GR_D3D_TransformStackDiscard()
{
    if (g_StackTop < 0) return false;
    // Drops the entry without touching the current world matrix.
    --g_StackTop;
    return true;
}

GR_IntRect GR_ComputeViewBounds(float x, float y, float w, float h, float angle)
{
    GR_IntRect r;
    if (std::fabs(angle) < 0.001f) {
        // The edges are pushed outwards by almost a pixel before conversion, so partly covered
        // pixels count: x = 10.5 and w = 100 give 9.501 and 111.499.
        r.left = Trunc(x - 0.999f);
        r.top = Trunc(y - 0.999f);
        r.right = Trunc(x + w + 0.999f);
        r.bottom = Trunc(y + h + 0.999f);
        return r;
    }
    float a = angle * kDegToRad;
    float c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    // Width and height of the upright box around the rotated rectangle, which keeps its centre. At
    // 90 degrees 640 x 480 becomes about 480 x 640, so from (0, 0) the box runs from about (80,
    // -80) to (560, 560).
    float t = c * w + s * h, u = s * w + c * h;
    r.left = Trunc(x + (w - t) / 2.0f);
    r.top = Trunc(y + (h - u) / 2.0f);
    r.right = Trunc(x + (w + t) / 2.0f);
    r.bottom = Trunc(y + (h + u) / 2.0f);
    return r;
}

void GR_UpdateViewCullRect()
{
    if (!g_bViewDirty) return;
    GfxMatrix inv = g_Matrices[kMatrixWorld];
    GfxMatrix tmp;
    // Inverts into tmp so that inv still holds the world matrix if the inversion fails.
    if (Matrix_Inverse(tmp, inv)) inv = tmp;
    const float xs[2] = {float(g_ViewBounds.left), float(g_ViewBounds.right)};
    const float ys[2] = {float(g_ViewBounds.top), float(g_ViewBounds.bottom)};
    bool first = true;
    for (float px : xs)
        for (float py : ys) {
            // Takes the corner back through the world transform at z = 0, giving it in the
            // coordinates sprites have before that transform.
            int32_t tx = Trunc(px * inv.m[0][0] + py * inv.m[1][0] + inv.m[3][0]);
            int32_t ty = Trunc(px * inv.m[0][1] + py * inv.m[1][1] + inv.m[3][1]);
            // A rotation can make any corner the outermost one, so all four are compared; the
            // first replaces whatever the rectangle held before.
            if (first || tx < g_ViewCullRect.left) g_ViewCullRect.left = tx;
            if (first || ty < g_ViewCullRect.top) g_ViewCullRect.top = ty;
            if (first || tx > g_ViewCullRect.right) g_ViewCullRect.right = tx;
            if (first || ty > g_ViewCullRect.bottom) g_ViewCullRect.bottom = ty;
            first = false;
        }
    g_bViewDirty = false;
}

// Resets the variables only: nothing is sent to the device, and the change hook stays installed.
void GR_Transform_ResetAll()
{
    for (GfxMatrix& m : g_Matrices) m = GfxMatrix{};
    g_ProjectionApplied = g_MatrixWorldView = g_MatrixWorldViewProj = GfxMatrix{};
    g_b3DMode = false;
    g_bPerspective = true;
    g_bHiddenSurface = true;
    g_DrawingDepth = 0.0f;
    g_ProjectionNear = 1.0f;
    g_ProjectionFar = 32000.0f;
    g_bProjectionRangeOrtho = true;
    g_bProjectionIsOrtho = true;
    g_bHalfPixelAdjust = true;
    g_PrimitiveOffsetX = g_PrimitiveOffsetY = 1.0f;
    g_DefaultView = GR_ViewRect{};
    g_ViewBounds = GR_IntRect{};
    g_bViewDirty = true;
    g_ViewCullRect = GR_IntRect{};
    g_StackTop = -1;
}
