/*
 * Exposes the 3D drawing, transform, light and model calls to scripts as built-in functions. A
 * handler turns its script arguments into floats, flags, rounded integers or texture values and
 * passes them to the graphics modules; the tables near the end tie handlers to script names and
 * argument counts, and Init3DFunctions registers them. Many handlers convert whatever they are
 * given and rely on the registered count, while the matrix and frustum ones check count and kind
 * themselves and report errors. The frustum planes are shared state: Frustum_Build writes them
 * from the view and projection matrices, and Frustum_TestSphere reads them until the next build or
 * reset.
 */
#include "graphics/Function_3D.h"

#include <cmath>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Light.h"
#include "graphics/GR_Matrix.h"
#include "graphics/GR_Model3D.h"
#include "graphics/GR_Prim3D.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"

// Each plane is {a, b, c, d}, and a point is on its inner side when a·x + b·y + c·z + d is 0 or
// more. After a build the order is left, right, top, bottom, near, far.
float g_FrustumPlanes[6][4];

namespace {

// Gives a handler the signature that the Row table stores. The two instance pointers are unnamed
// because no handler here uses them.
#define HANDLER(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// Planes before any build: every sphere of a radius of 0 or more at the
// origin passes, anything else fails.
void ResetFrustum()
{
    for (auto& p : g_FrustumPlanes) {
        p[0] = p[1] = p[2] = -99999.0f;
        p[3] = 0.0f;
    }
}
// The comma expression runs ResetFrustum while this file's static variables are initialised.
// Without it the planes would be all zero, and zero planes let every sphere of radius 0 or more
// pass, wherever it is.
const bool s_frustumStart = (ResetFrustum(), true);

double D(const RValue* args, int n) { return Arg_GetReal(args, n); }
float F(const RValue* args, int n) { return float(Arg_GetReal(args, n)); }
// Script truth: 0.5 and above is true, so 1 is true while 0.4, 0 and negative numbers are false.
bool Flag(const RValue* args, int n) { return Arg_GetReal(args, n) >= 0.5; }
int32_t Round(const RValue* args, int n) { return Real_RoundToInt32(Arg_GetReal(args, n)); }
uint32_t Colour(const RValue* args, int n) { return uint32_t(Round(args, n)); }
// Carries the pointer argument as a 64-bit integer, the form in which the drawing calls here take
// a texture.
int64_t Texture(const RValue* args, int n) { return int64_t(reinterpret_cast<intptr_t>(Arg_GetPointer(args, n))); }
bool IsReal(const RValue& v) { return v.Kind() == VALUE_REAL; }
// Also demands a non-null array pointer, so callers may follow pArr after this test alone.
bool IsArray(const RValue& v) { return v.Kind() == VALUE_ARRAY && v.pArr; }

// Marks a handler that returns nothing: the result stays as the caller prepared it.
void None(RValue& result) { (void)result; }
void Real(RValue& result, double d) { result = RValue_MakeReal(d); }

// Returns a matrix to the script as a one-row array of 16 reals, row after row. Element i is m[i /
// 4][i % 4], so element 13 is m[3][1], the y translation in a matrix from Matrix_Build.
void MatrixResult(RValue& result, const GfxMatrix& m)
{
    RValue_SetUndefined(result);
    RValue* items = RValue_NewArrayRow(result, 16);
    for (int i = 0; i < 16; ++i) items[i] = RValue_MakeReal(double(m.m[i / 4][i % 4]));
}

// The first row of an array value when it holds exactly 16 elements.
const ArrayRow* MatrixRow(const RValue& v)
{
    // The row count and row pointer are tested before row 0 is touched, so an empty array gives
    // null rather than a bad read.
    if (!IsArray(v) || v.pArr->rowCount < 1 || !v.pArr->rows) return nullptr;
    const ArrayRow& row = v.pArr->rows[0];
    return row.length == 16 && row.items ? &row : nullptr;
}

// The inverse of MatrixResult. It reads 16 elements without looking at the length, so the row must
// come from MatrixRow.
GfxMatrix MatrixOf(const ArrayRow& row)
{
    GfxMatrix m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(RValue_ToReal(row.items[i]));
    return m;
}

// ---------------------------------------------------------------------------
// Modes and states.

HANDLER(F_D3DStart) { (void)argc; (void)args; GR_D3D_Set3DMode(true); Real(result, 1); }
// This and F_D3DStart return 1; the setters that follow return nothing.
HANDLER(F_D3DEnd) { (void)argc; (void)args; GR_D3D_Set3DMode(false); Real(result, 1); }
HANDLER(F_D3DSetPerspective) { (void)argc; None(result); GR_D3D_SetPerspective(Flag(args, 0)); }
HANDLER(F_D3DSetHidden) { (void)argc; None(result); GR_D3D_SetHidden(Flag(args, 0)); }
HANDLER(F_D3DSetDepth) { (void)argc; None(result); GR_D3D_SetDepth(F(args, 0)); }
HANDLER(F_D3DSetLighting) { (void)argc; None(result); GR_Light_SetLighting(Flag(args, 0)); }
HANDLER(F_D3DSetShading) { (void)argc; None(result); GR_D3D_SetShading(Flag(args, 0)); }
HANDLER(F_D3DSetFog)
{
    (void)argc;
    None(result);
    // The flag and the colour are converted into locals first because C++ leaves the order in
    // which call arguments are evaluated open. Written inside the call, their conversions could
    // run in any order.
    const bool on = Flag(args, 0);
    const uint32_t colour = Colour(args, 1);
    GR_D3D_SetFog(on, colour, D(args, 2), D(args, 3));
}
HANDLER(F_D3DSetCulling) { (void)argc; None(result); GR_D3D_SetCulling(Flag(args, 0)); }
HANDLER(F_D3DSetZWriteEnable) { (void)argc; None(result); GR_D3D_SetZWriteEnable(Flag(args, 0)); }

// ---------------------------------------------------------------------------
// The recorder.

HANDLER(F_PrimitiveBegin) { (void)argc; None(result); GR_Prim3D_Begin(Round(args, 0), -1); }
// Passes -1 where F_PrimitiveBeginTexture passes a texture value.
HANDLER(F_PrimitiveBeginTexture)
{
    (void)argc;
    None(result);
    const int kind = Round(args, 0);
    GR_Prim3D_Begin(kind, Texture(args, 1));
}
HANDLER(F_PrimitiveEnd) { (void)argc; (void)args; None(result); GR_Prim3D_End(); }
HANDLER(F_Vertex) { (void)argc; None(result); GR_Prim3D_Vertex(F(args, 0), F(args, 1), F(args, 2)); }
// Colour is rounded to an integer and alpha stays a double, whereas positions are narrowed to
// float. The coloured variants below end with the same pair.
HANDLER(F_VertexColour)
{
    (void)argc;
    None(result);
    GR_Prim3D_VertexColour(F(args, 0), F(args, 1), F(args, 2), Colour(args, 3), D(args, 4));
}
HANDLER(F_VertexTexture)
{
    (void)argc;
    None(result);
    GR_Prim3D_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
HANDLER(F_VertexTextureColour)
{
    (void)argc;
    None(result);
    GR_Prim3D_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Colour(args, 5),
                                  D(args, 6));
}
HANDLER(F_VertexNormal)
{
    (void)argc;
    None(result);
    GR_Prim3D_VertexNormal(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}
HANDLER(F_VertexNormalColour)
{
    (void)argc;
    None(result);
    GR_Prim3D_VertexNormalColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                 Colour(args, 6), D(args, 7));
}
HANDLER(F_VertexNormalTexture)
{
    (void)argc;
    None(result);
    GR_Prim3D_VertexNormalTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                  F(args, 6), F(args, 7));
}
// The fullest vertex form: position in 0 to 2, normal in 3 to 5, texture coordinates in 6 and 7,
// colour in 8 and alpha in 9. The shorter forms leave out a group and close the gap, so the colour
// index differs between them: 3, 5, 6 or 8.
HANDLER(F_VertexNormalTextureColour)
{
    (void)argc;
    None(result);
    GR_Prim3D_VertexNormalTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                        F(args, 6), F(args, 7), Colour(args, 8), D(args, 9));
}

// ---------------------------------------------------------------------------
// Shapes.

HANDLER(F_DrawBlock)
{
    (void)argc;
    None(result);
    GR_Draw3D_Block(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6),
                    F(args, 7), F(args, 8));
}
// Arguments 0 to 5 are coordinates, 6 the texture, and 7 and 8 two more floats. Argument 9 is
// tested as a flag and 10 is rounded to an integer; the cone has the same layout.
HANDLER(F_DrawCylinder)
{
    (void)argc;
    None(result);
    GR_Draw3D_Cylinder(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6),
                       F(args, 7), F(args, 8), Flag(args, 9), Round(args, 10));
}
HANDLER(F_DrawCone)
{
    (void)argc;
    None(result);
    GR_Draw3D_Cone(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6),
                   F(args, 7), F(args, 8), Flag(args, 9), Round(args, 10));
}
// There is no flag here, so the rounded integer sits at 9 instead of 10.
HANDLER(F_DrawEllipsoid)
{
    (void)argc;
    None(result);
    GR_Draw3D_Ellipsoid(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6),
                        F(args, 7), F(args, 8), Round(args, 9));
}
HANDLER(F_DrawWall)
{
    (void)argc;
    None(result);
    GR_Draw3D_Wall(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6),
                   F(args, 7), F(args, 8));
}
HANDLER(F_DrawFloor)
{
    (void)argc;
    None(result);
    GR_Draw3D_Floor(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Texture(args, 6),
                    F(args, 7), F(args, 8));
}

// ---------------------------------------------------------------------------
// Projections and world transforms.

HANDLER(F_SetProjection)
{
    (void)argc;
    None(result);
    GR_D3D_SetProjection(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                         F(args, 7), F(args, 8));
}
HANDLER(F_SetProjectionExt)
{
    (void)argc;
    None(result);
    GR_D3D_SetProjectionExt(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                            F(args, 7), F(args, 8), F(args, 9), F(args, 10), F(args, 11), F(args, 12));
}
HANDLER(F_SetProjectionOrtho)
{
    (void)argc;
    None(result);
    GR_D3D_SetProjectionOrtho(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
HANDLER(F_SetProjectionPerspective)
{
    (void)argc;
    None(result);
    GR_D3D_SetProjectionPerspective(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
HANDLER(F_TransformSetIdentity) { (void)argc; (void)args; None(result); GR_D3D_TransformSetIdentity(); }
HANDLER(F_TransformSetTranslation)
{
    (void)argc;
    None(result);
    GR_D3D_TransformSetTranslation(F(args, 0), F(args, 1), F(args, 2));
}
HANDLER(F_TransformSetScaling)
{
    (void)argc;
    None(result);
    GR_D3D_TransformSetScaling(F(args, 0), F(args, 1), F(args, 2));
}
HANDLER(F_TransformSetRotationX) { (void)argc; None(result); GR_D3D_TransformSetRotationX(F(args, 0)); }
HANDLER(F_TransformSetRotationY) { (void)argc; None(result); GR_D3D_TransformSetRotationY(F(args, 0)); }
HANDLER(F_TransformSetRotationZ) { (void)argc; None(result); GR_D3D_TransformSetRotationZ(F(args, 0)); }
HANDLER(F_TransformSetRotationAxis)
{
    (void)argc;
    None(result);
    GR_D3D_TransformSetRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
HANDLER(F_TransformAddTranslation)
{
    (void)argc;
    None(result);
    GR_D3D_TransformAddTranslation(F(args, 0), F(args, 1), F(args, 2));
}
HANDLER(F_TransformAddScaling)
{
    (void)argc;
    None(result);
    GR_D3D_TransformAddScaling(F(args, 0), F(args, 1), F(args, 2));
}
HANDLER(F_TransformAddRotationX) { (void)argc; None(result); GR_D3D_TransformAddRotationX(F(args, 0)); }
HANDLER(F_TransformAddRotationY) { (void)argc; None(result); GR_D3D_TransformAddRotationY(F(args, 0)); }
HANDLER(F_TransformAddRotationZ) { (void)argc; None(result); GR_D3D_TransformAddRotationZ(F(args, 0)); }
HANDLER(F_TransformAddRotationAxis)
{
    (void)argc;
    None(result);
    GR_D3D_TransformAddRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
HANDLER(F_StackClear) { (void)argc; (void)args; None(result); GR_D3D_TransformStackClear(); }
// The stack calls answer with a bool, handed to the script as 1 or 0; only the clear call returns
// nothing.
HANDLER(F_StackEmpty) { (void)argc; (void)args; Real(result, GR_D3D_TransformStackEmpty() ? 1 : 0); }
HANDLER(F_StackPush) { (void)argc; (void)args; Real(result, GR_D3D_TransformStackPush() ? 1 : 0); }
HANDLER(F_StackPop) { (void)argc; (void)args; Real(result, GR_D3D_TransformStackPop() ? 1 : 0); }
HANDLER(F_StackTop) { (void)argc; (void)args; Real(result, GR_D3D_TransformStackTop() ? 1 : 0); }
HANDLER(F_StackDiscard) { (void)argc; (void)args; Real(result, GR_D3D_TransformStackDiscard() ? 1 : 0); }

// Stricter than the handlers above: it wants exactly three values of kind real and converts
// nothing else. On an error it returns before the result is written.
HANDLER(F_TransformVertex)
{
    if (argc != 3) {
        Error_Show_Action("Illegal argument count or type", true);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (!IsReal(args[i])) {
            Error_Show_Action("Illegal argument type", true);
            return;
        }
    }
    // The call works on these three variables in place, and the transformed point is read back
    // from them below. The work is done in float, so the returned reals have float precision.
    float x = float(args[0].val), y = float(args[1].val), z = float(args[2].val);
    GR_D3D_TransformVertex(x, y, z);
    RValue_SetUndefined(result);
    RValue* items = RValue_NewArrayRow(result, 3);
    items[0] = RValue_MakeReal(x);
    items[1] = RValue_MakeReal(y);
    items[2] = RValue_MakeReal(z);
}

// ---------------------------------------------------------------------------
// Matrices and the frustum.

bool MatrixType(const RValue& v, int& type)
{
    // Reads the number directly, so the caller must have checked that v is a real. The error is
    // reported here, and callers only need to return on false.
    type = Real_ToInt32(v.val);
    if (type < 0 || type > 2) {
        Error_Show_Action("Illegal matrix type", true);
        return false;
    }
    return true;
}

HANDLER(F_MatrixGet)
{
    if (argc != 1) { Error_Show_Action("Illegal argument count", true); return; }
    if (!IsReal(args[0])) { Error_Show_Action("Illegal argument type", true); return; }
    int type = 0;
    if (!MatrixType(args[0], type)) return;
    GfxMatrix m;
    GR_D3D_GetMatrix(type, m);
    MatrixResult(result, m);
}

// The matrix is set only after count, kinds, type and row have all passed, so a refused call
// leaves the current one untouched. An array of the right kind but with a length other than 16 is
// an illegal matrix, not an illegal type.
HANDLER(F_MatrixSet)
{
    None(result);
    if (argc != 2) { Error_Show_Action("Illegal argument count", true); return; }
    if (!IsReal(args[0]) || !IsArray(args[1])) { Error_Show_Action("Illegal argument type", true); return; }
    int type = 0;
    if (!MatrixType(args[0], type)) return;
    const ArrayRow* row = MatrixRow(args[1]);
    if (!row) { Error_Show_Action("Illegal matrix", true); return; }
    GR_D3D_SetMatrix(type, MatrixOf(*row));
}

HANDLER(F_MatrixBuild)
{
    if (argc != 9) { Error_Show_Action("Illegal argument count or type", true); return; }
    // All nine kinds are checked before the first value is read, as val is used below without
    // conversion.
    for (int i = 0; i < 9; ++i)
        if (!IsReal(args[i])) { Error_Show_Action("Illegal argument type", true); return; }
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = float(args[i].val);
    MatrixResult(result, Matrix_Build(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]));
}

HANDLER(F_MatrixMultiply)
{
    if (argc != 2) { Error_Show_Action("Illegal argument count", true); return; }
    if (!IsArray(args[0]) || !IsArray(args[1])) { Error_Show_Action("Illegal argument type", true); return; }
    const ArrayRow* a = MatrixRow(args[0]);
    const ArrayRow* b = MatrixRow(args[1]);
    if (!a || !b) { Error_Show_Action("Illegal matrix", true); return; }
    GfxMatrix m;
    // The script's order is kept: the first argument is the left factor, as the view is in
    // Frustum_Build. Translations lie in row 3, so points are row vectors and the left matrix
    // takes effect first.
    Matrix_Multiply(m, MatrixOf(*a), MatrixOf(*b));
    MatrixResult(result, m);
}

HANDLER(F_FrustumBuild)
{
    (void)args;
    if (argc != 0) { Error_Show_Action("Illegal argument count or type", true); return; }
    // Takes the view and projection as they are at this moment. Changing either later does not
    // move the planes; the script has to build again.
    Frustum_Build(g_Matrices[kMatrixView], g_Matrices[kMatrixProjection]);
    Real(result, 0);
}

HANDLER(F_FrustumTestSphere)
{
    if (argc != 4) { Error_Show_Action("Illegal argument count", true); return; }
    if (!IsReal(args[0])) { Error_Show_Action("Illegal argument type", true); return; }
    Real(result, Frustum_TestSphere(F(args, 0), F(args, 1), F(args, 2), F(args, 3)) ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Lights.

HANDLER(F_LightDefineAmbient)
{
    (void)argc;
    None(result);
    // A value that is not a real is ignored without an error.
    if (!IsReal(args[0])) return;
    // Rounded through 64 bits and then cut to 32, so a colour with its top bit set survives:
    // 4294967295 becomes 0xFFFFFFFF, though it lies beyond the signed 32-bit range that the Colour
    // helper goes through.
    GR_Light_DefineAmbient(uint32_t(Real_RoundToInt64(args[0].val)));
}
HANDLER(F_LightDefineDirection)
{
    (void)argc;
    const int index = Real_ToInt32(D(args, 0));
    GR_Light_DefineDirection(index, F(args, 1), F(args, 2), F(args, 3), Colour(args, 4));
    // The result is -1 whatever the light call did, so scripts learn nothing from it; the point
    // and enable handlers do the same.
    Real(result, -1);
}
// One float more than the direction handler, at 4, which moves the colour to 5.
HANDLER(F_LightDefinePoint)
{
    (void)argc;
    const int index = Real_ToInt32(D(args, 0));
    GR_Light_DefinePoint(index, F(args, 1), F(args, 2), F(args, 3), F(args, 4), Colour(args, 5));
    Real(result, -1);
}
HANDLER(F_LightEnable)
{
    (void)argc;
    const int index = Real_ToInt32(D(args, 0));
    GR_Light_DefineEnable(index, Flag(args, 1));
    Real(result, -1);
}

// ---------------------------------------------------------------------------
// Models.

HANDLER(F_ModelCreate) { (void)argc; (void)args; Real(result, Model_Create()); }
HANDLER(F_ModelDestroy) { (void)argc; None(result); Model_Destroy(Round(args, 0)); }
HANDLER(F_ModelClear) { (void)argc; None(result); Model_Clear(Round(args, 0)); }
HANDLER(F_ModelSave)
{
    (void)argc;
    // Set first so that the early return below also yields -1. A save that is carried out returns
    // -1 as well.
    Real(result, -1);
    if (!IsReal(args[0]) || args[1].Kind() != VALUE_STRING) return;
    Model_SaveFile(Real_RoundToInt32(args[0].val), RValue_GetString(args[1]));
}
HANDLER(F_ModelLoad)
{
    (void)argc;
    Real(result, -1);
    // Both kinds are tested before the values are used. Wrong kinds leave the -1 set above,
    // otherwise the loader's own result replaces it.
    if (!IsReal(args[0]) || args[1].Kind() != VALUE_STRING) return;
    Real(result, Model_LoadFile(Real_RoundToInt32(args[0].val), RValue_GetString(args[1])));
}
// The texture is given when the model is drawn; the shape records added below carry none.
HANDLER(F_ModelDraw)
{
    (void)argc;
    None(result);
    const int id = Round(args, 0);
    const float x = F(args, 1), y = F(args, 2), z = F(args, 3);
    Model_DrawAt(id, x, y, z, Texture(args, 4));
}

// A record from the arguments after the model: count of them in the
// record's field order; integer fields rounded, the closed flag tested.
void AddModelRecord(const RValue* args, int type, int count)
{
    C3DModel* model = Model_Get(Round(args, 0));
    // An id without a model is ignored: nothing is added and no error is raised.
    if (!model) return;
    ModelRecord r;
    r.type = type;
    // Field n comes from argument n + 1, since argument 0 is the model. The limit of 10 matches
    // the largest count used below, that of the cylinder, the cone and the fullest vertex.
    for (int n = 0; n < count && n < 10; ++n) {
        // For cylinders and cones field 8 is argument 9, the flag. It is tested with the 0.5
        // threshold before the integer rule is consulted, so that it is stored as exactly 1 or 0.
        const bool closed = (type == kModelCylinder || type == kModelCone) && n == 8;
        if (closed) r.fields[n].i = Flag(args, n + 1) ? 1 : 0;
        else if (Model_IsIntegerField(type, n)) r.fields[n].i = Round(args, n + 1);
        else r.fields[n].f = F(args, n + 1);
    }
    // Added only after the loop, so the model receives a record with its fields already filled.
    model->AddRecord(r);
}

// Defines one handler per record type. The count leaves out the model id, so it is one less than
// the argument count in kRows: a plain vertex has 3 fields and is registered with 4 arguments.
// Shapes also lack the texture, which is why a block has 8 fields here while the direct drawing
// call takes 9 arguments.
#define MODEL_RECORD(name, type, count) \
    HANDLER(name) { (void)argc; None(result); AddModelRecord(args, type, count); }
MODEL_RECORD(F_ModelPrimitiveBegin, kModelBegin, 1)
MODEL_RECORD(F_ModelPrimitiveEnd, kModelEnd, 0)
MODEL_RECORD(F_ModelVertex, kModelVertex, 3)
MODEL_RECORD(F_ModelVertexColour, kModelVertexColour, 5)
MODEL_RECORD(F_ModelVertexTexture, kModelVertexTexture, 5)
MODEL_RECORD(F_ModelVertexTextureColour, kModelVertexTextureColour, 7)
MODEL_RECORD(F_ModelVertexNormal, kModelVertexNormal, 6)
MODEL_RECORD(F_ModelVertexNormalColour, kModelVertexNormalColour, 8)
MODEL_RECORD(F_ModelVertexNormalTexture, kModelVertexNormalTexture, 8)
MODEL_RECORD(F_ModelVertexNormalTextureColour, kModelVertexNormalTextureColour, 10)
MODEL_RECORD(F_ModelBlock, kModelBlock, 8)
MODEL_RECORD(F_ModelWall, kModelWall, 8)
MODEL_RECORD(F_ModelFloor, kModelFloor, 8)
MODEL_RECORD(F_ModelCylinder, kModelCylinder, 10)
MODEL_RECORD(F_ModelCone, kModelCone, 10)
MODEL_RECORD(F_ModelEllipsoid, kModelEllipsoid, 9)
#undef MODEL_RECORD

// ---------------------------------------------------------------------------
// Flushes and blending.

HANDLER(F_EnableAlphaBlend)
{
    // Set first, so the script gets 0 on the error paths as well.
    Real(result, 0);
    if (argc != 1) { Error_Show_Action("Illegal argument count", false); return; }
    if (!IsReal(args[0])) { Error_Show_Action("Illegal argument type: true/false expected", false); return; }
    // The number goes to the render state as an integer without Flag's 0.5 test, so 2 is stored as
    // 2. It passes through the state cache, not straight to the device.
    g_RenderStateCache.SetRenderState(kRS_AlphaBlendEnable, uint32_t(Real_ToInt32(args[0].val)));
}
HANDLER(F_DrawTextureFlush)
{
    (void)argc;
    (void)args;
    // Pending drawing is flushed before the textures, as it may still refer to them.
    GraphicsFlush();
    GR_Texture_FlushAll();
    Real(result, 0);
}
HANDLER(F_DrawFlush)
{
    (void)argc;
    (void)args;
    GraphicsFlush();
    Real(result, 0);
}

// One built-in function: its script name, its handler and the argument count given at
// registration.
struct Row {
    const char*    name;
    BuiltinHandler handler;
    // Must be above the highest index the handler reads, because handlers that ignore argc index
    // args without a check. F_DrawCylinder reads args[10], hence 11.
    int            argc;
};

// Names with color and colour are separate rows that share a handler, so a change to the count of
// one must be made in the other too. Handlers that test argc, such as F_MatrixBuild with 9, need
// the same number here.
const Row kRows[] = {
    {"d3d_start", F_D3DStart, 0},
    {"d3d_end", F_D3DEnd, 0},
    {"d3d_set_perspective", F_D3DSetPerspective, 1},
    {"d3d_set_hidden", F_D3DSetHidden, 1},
    {"d3d_set_depth", F_D3DSetDepth, 1},
    {"d3d_set_lighting", F_D3DSetLighting, 1},
    {"d3d_set_shading", F_D3DSetShading, 1},
    {"d3d_set_fog", F_D3DSetFog, 4},
    {"d3d_set_culling", F_D3DSetCulling, 1},
    {"d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1},

    {"d3d_primitive_begin", F_PrimitiveBegin, 1},
    {"d3d_primitive_begin_texture", F_PrimitiveBeginTexture, 2},
    {"d3d_primitive_end", F_PrimitiveEnd, 0},
    {"d3d_vertex", F_Vertex, 3},
    {"d3d_vertex_color", F_VertexColour, 5},
    {"d3d_vertex_colour", F_VertexColour, 5},
    {"d3d_vertex_texture", F_VertexTexture, 5},
    {"d3d_vertex_texture_color", F_VertexTextureColour, 7},
    {"d3d_vertex_texture_colour", F_VertexTextureColour, 7},
    {"d3d_vertex_normal", F_VertexNormal, 6},
    {"d3d_vertex_normal_color", F_VertexNormalColour, 8},
    {"d3d_vertex_normal_colour", F_VertexNormalColour, 8},
    {"d3d_vertex_normal_texture", F_VertexNormalTexture, 8},
    {"d3d_vertex_normal_texture_color", F_VertexNormalTextureColour, 10},
    {"d3d_vertex_normal_texture_colour", F_VertexNormalTextureColour, 10},

    {"d3d_draw_block", F_DrawBlock, 9},
    {"d3d_draw_cylinder", F_DrawCylinder, 11},
    {"d3d_draw_cone", F_DrawCone, 11},
    {"d3d_draw_ellipsoid", F_DrawEllipsoid, 10},
    {"d3d_draw_wall", F_DrawWall, 9},
    {"d3d_draw_floor", F_DrawFloor, 9},

    {"d3d_set_projection", F_SetProjection, 9},
    {"d3d_set_projection_ext", F_SetProjectionExt, 13},
    {"d3d_set_projection_ortho", F_SetProjectionOrtho, 5},
    {"d3d_set_projection_perspective", F_SetProjectionPerspective, 5},

    {"d3d_transform_set_identity", F_TransformSetIdentity, 0},
    {"d3d_transform_set_translation", F_TransformSetTranslation, 3},
    {"d3d_transform_set_scaling", F_TransformSetScaling, 3},
    {"d3d_transform_set_rotation_x", F_TransformSetRotationX, 1},
    {"d3d_transform_set_rotation_y", F_TransformSetRotationY, 1},
    {"d3d_transform_set_rotation_z", F_TransformSetRotationZ, 1},
    {"d3d_transform_set_rotation_axis", F_TransformSetRotationAxis, 4},
    {"d3d_transform_add_translation", F_TransformAddTranslation, 3},
    {"d3d_transform_add_scaling", F_TransformAddScaling, 3},
    {"d3d_transform_add_rotation_x", F_TransformAddRotationX, 1},
    {"d3d_transform_add_rotation_y", F_TransformAddRotationY, 1},
    {"d3d_transform_add_rotation_z", F_TransformAddRotationZ, 1},
    {"d3d_transform_add_rotation_axis", F_TransformAddRotationAxis, 4},

    {"d3d_transform_stack_clear", F_StackClear, 0},
    {"d3d_transform_stack_empty", F_StackEmpty, 0},
    {"d3d_transform_stack_push", F_StackPush, 0},
    {"d3d_transform_stack_pop", F_StackPop, 0},
    {"d3d_transform_stack_top", F_StackTop, 0},
    {"d3d_transform_stack_discard", F_StackDiscard, 0},

    {"d3d_transform_vertex", F_TransformVertex, 3},
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"frustum_build", F_FrustumBuild, 0},
    {"frustum_test_sphere", F_FrustumTestSphere, 4},

    {"d3d_light_define_ambient", F_LightDefineAmbient, 1},
    {"d3d_light_define_direction", F_LightDefineDirection, 5},
    {"d3d_light_define_point", F_LightDefinePoint, 6},
    {"d3d_light_enable", F_LightEnable, 2},

    {"d3d_model_create", F_ModelCreate, 0},
    {"d3d_model_destroy", F_ModelDestroy, 1},
    {"d3d_model_clear", F_ModelClear, 1},
    {"d3d_model_load", F_ModelLoad, 2},
    {"d3d_model_save", F_ModelSave, 2},
    {"d3d_model_draw", F_ModelDraw, 5},
    {"d3d_model_primitive_begin", F_ModelPrimitiveBegin, 2},
    {"d3d_model_primitive_end", F_ModelPrimitiveEnd, 1},
    {"d3d_model_vertex", F_ModelVertex, 4},
    {"d3d_model_vertex_color", F_ModelVertexColour, 6},
    {"d3d_model_vertex_colour", F_ModelVertexColour, 6},
    {"d3d_model_vertex_texture", F_ModelVertexTexture, 6},
    {"d3d_model_vertex_texture_color", F_ModelVertexTextureColour, 8},
    {"d3d_model_vertex_texture_colour", F_ModelVertexTextureColour, 8},
    {"d3d_model_vertex_normal", F_ModelVertexNormal, 7},
    {"d3d_model_vertex_normal_color", F_ModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_colour", F_ModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_texture", F_ModelVertexNormalTexture, 9},
    {"d3d_model_vertex_normal_texture_color", F_ModelVertexNormalTextureColour, 11},
    {"d3d_model_vertex_normal_texture_colour", F_ModelVertexNormalTextureColour, 11},
    {"d3d_model_block", F_ModelBlock, 9},
    {"d3d_model_wall", F_ModelWall, 9},
    {"d3d_model_floor", F_ModelFloor, 9},
    {"d3d_model_cylinder", F_ModelCylinder, 11},
    {"d3d_model_cone", F_ModelCone, 11},
    {"d3d_model_ellipsoid", F_ModelEllipsoid, 10},
};

// Registered without the table flag.
const Row kLastRows[] = {
    {"Nixa_EnableAlphaBlend", F_EnableAlphaBlend, 1},
    {"draw_enable_alphablend", F_EnableAlphaBlend, 1},
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
};
// Breaks the build when a row is lost or added by accident: 91 rows in the first table and 4 in
// the second. Change the number along with the tables.
static_assert(std::size(kRows) + std::size(kLastRows) == 95);

}  // namespace

// Builds a matrix for row vectors that turns a point about y, then x, then z, scales it and
// finally moves it. Angles are in degrees. As scaling comes after the turns, it acts along the
// fixed axes: with zr = 90, xs = 2, the other scales 1 and no translation, the point (0, 1, 0)
// turns to (1, 0, 0) and ends at (2, 0, 0), apart from float rounding.
GfxMatrix Matrix_Build(float x, float y, float z, float xr, float yr, float zr, float xs, float ys, float zs)
{
    // Degrees to radians, pi / 180 as a float.
    const float k = 0.01745329238474369f;
    // The angles are negated, so a positive zr of 90 takes (1, 0, 0) to (0, -1, 0), which is
    // counter-clockwise on a screen whose y axis points down.
    const float a = -xr * k, b = -yr * k, c = -zr * k;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
                cc = std::cos(c);
    GfxMatrix m;
    // The first column makes up the new x, so each of its entries carries xs; likewise ys in the
    // second column and zs in the third.
    m.m[0][0] = (cc * cb - sb * sa * sc) * xs;
    m.m[0][1] = (sb * sa * cc + sc * cb) * ys;
    m.m[0][2] = -sb * ca * zs;
    m.m[0][3] = 0;
    m.m[1][0] = -sc * ca * xs;
    m.m[1][1] = cc * ca * ys;
    m.m[1][2] = sa * zs;
    m.m[1][3] = 0;
    m.m[2][0] = (sa * sc * cb + cc * sb) * xs;
    m.m[2][1] = (sc * sb - sa * cc * cb) * ys;
    m.m[2][2] = cb * ca * zs;
    m.m[2][3] = 0;
    // The translation row has no scale factor, so x, y and z are the final position of the local
    // origin.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    m.m[3][3] = 1;
    return m;
}

// Derives the six planes from view times projection. A row vector times that product gives clip
// coordinates, each the dot product with one column, so a limit such as x >= -w becomes a plane
// whose numbers are column 0 plus column 3. No world matrix is involved, so the planes are in the
// space that the view matrix takes its input from, and spheres must be given in that space.
void Frustum_Build(const GfxMatrix& view, const GfxMatrix& projection)
{
    GfxMatrix m;
    Matrix_Multiply(m, view, projection);
    // Takes the column first, the reverse of the m[row][column] storage. The near plane is column
    // 2 alone because depth runs from 0 to w, not from -w. With two identity matrices the left
    // plane is (1, 0, 0, 1), meaning x >= -1, and the near plane is (0, 0, 1, 0), meaning z >= 0.
    auto col = [&](int c, int r) { return m.m[r][c]; };
    // Column 3 plus or minus columns 0, 1 and 2: left, right, top, bottom, near, far.
    const float planes[6][4] = {
        {col(0, 0) + col(3, 0), col(0, 1) + col(3, 1), col(0, 2) + col(3, 2), col(0, 3) + col(3, 3)},
        {col(3, 0) - col(0, 0), col(3, 1) - col(0, 1), col(3, 2) - col(0, 2), col(3, 3) - col(0, 3)},
        {col(3, 0) - col(1, 0), col(3, 1) - col(1, 1), col(3, 2) - col(1, 2), col(3, 3) - col(1, 3)},
        {col(1, 0) + col(3, 0), col(1, 1) + col(3, 1), col(1, 2) + col(3, 2), col(1, 3) + col(3, 3)},
        {col(2, 0), col(2, 1), col(2, 2), col(2, 3)},
        {col(3, 0) - col(2, 0), col(3, 1) - col(2, 1), col(3, 2) - col(2, 2), col(3, 3) - col(2, 3)},
    };
    for (int i = 0; i < 6; ++i) {
        const float* p = planes[i];
        // Measures the normal only, without d. A plane (2, 0, 0, 4) has length 2 and becomes (1,
        // 0, 0, 2). A zero normal is left unscaled, which avoids a division by zero.
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // d is scaled with the normal, so that a·x + b·y + c·z + d is a distance.
        const float f = length > 0 ? 1.0f / length : 1.0f;
        for (int j = 0; j < 4; ++j) g_FrustumPlanes[i][j] = p[j] * f;
    }
}

// Fails a sphere only when it lies wholly behind one of the planes; one that just touches a plane
// passes. Against the left plane (1, 0, 0, 1), a centre at x = -1.5 gives -0.5: radius 1 makes it
// 0.5 and passes, radius 0.25 makes it -0.25 and fails. Comparing with the radius works because
// the planes are normalised. A sphere outside near a corner can still pass, so true means possibly
// visible.
bool Frustum_TestSphere(float x, float y, float z, float radius)
{
    for (const auto& p : g_FrustumPlanes)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] + radius < 0) return false;
    return true;
}

// Drops what a script run leaves behind here: the planes, the models, the primitive recorder's
// state and the lights. Planes from an earlier build no longer count, so a script must call
// frustum_build again before it tests spheres.
void Function3D_ResetRunState()
{
    ResetFrustum();
    Model_FreeAll();
    GR_Prim3D_Reset();
    GR_Light_ResetRunState();
}

void Init3DFunctions()
{
    // The last argument is the table flag, true for these rows and false for those of kLastRows.
    for (const Row& r : kRows) Code_Function_Add(r.name, r.handler, r.argc, true);
    for (const Row& r : kLastRows) Code_Function_Add(r.name, r.handler, r.argc, false);
}
