// The matrix and frustum builtins against hand values and a Python model of
// the planes, the light builtins on the device and in the shader arrays, and
// the registration of the 3D group.
#include "graphics_3d/D3DFixture.h"

#include <fstream>
#include <sstream>

#include "graphics/GR_Frame.h"

namespace {

using namespace d3dtest;

struct Matrices : D3DFixture {};

// Builds arguments for CallV and CallArray. Plain reals are not released after the call, unlike
// the arrays and strings that the tests below own and free themselves.
std::vector<RValue> Reals(std::initializer_list<double> values)
{
    std::vector<RValue> v;
    for (double d : values) v.push_back(RValue_MakeReal(d));
    return v;
}

// The nine arguments are position x, y, z, then rotation about x, y, z in degrees, then scale x,
// y, z. The wanted matrix is listed row by row, so the translation sits in elements 12 to 14.
struct BuildCase {
    std::vector<double> args;
    std::vector<double> want;
};
// Matrices are for row vectors: in the second case 90 degrees about z gives the first row (0, -1,
// 0), so the x axis turns to -y. The fourth case combines a turn with a position, and 1, 2, 3
// arrive unrotated in the last row, which fixes the order as rotation first and translation after.
const BuildCase kBuilds[] = {
    {{7, 8, 9, 0, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}},
    {{0, 0, 0, 0, 0, 90, 1, 1, 1}, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {{0, 0, 0, 0, 0, 0, 2, 3, 4}, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
    {{1, 2, 3, 90, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 1, 2, 3, 1}},
    {{0, 0, 0, 0, 90, 0, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
};

TEST_F(Matrices, BuildTable)
{
    for (const BuildCase& c : kBuilds) {
        std::vector<RValue> argv;
        for (double d : c.args) argv.push_back(RValue_MakeReal(d));
        auto m = CallArray("matrix_build", argv);
        ASSERT_EQ(m.size(), 16u);
        // The tolerance is needed because the sine and cosine of 90 degrees do not come out as
        // exact ones and zeros.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], c.want[i], 1e-6) << "element " << i << " of case " << c.args[5];
    }
}

// The first operand is applied first. Translating by (1, 2, 3) and then scaling by 2 doubles the
// translation to (2, 4, 6); with the operands swapped it would stay (1, 2, 3).
TEST_F(Matrices, MultiplyGetAndSet)
{
    RValue t = ArrayOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    RValue s = ArrayOf({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    auto m = CallArray("matrix_multiply", {t, s});
    ASSERT_EQ(m.size(), 16u);
    EXPECT_EQ(m[12], 2);
    EXPECT_EQ(m[13], 4);
    EXPECT_EQ(m[14], 6);
    EXPECT_EQ(m[0], 2);

    // The world matrix through set and get.
    CallV("matrix_set", {RValue_MakeReal(2), t});
    auto w = CallArray("matrix_get", Reals({2}));
    ASSERT_EQ(w.size(), 16u);
    EXPECT_EQ(w[13], 2);
    // Element 14 of the flat array is row 3, column 2 of the stored matrix, so the script's order
    // and the renderer's order agree.
    EXPECT_EQ(g_Matrices[kMatrixWorld].m[3][2], 3.0f);
    // The point goes through the world matrix just set: (1, 1, 1) plus the translation (1, 2, 3)
    // is (2, 3, 4).
    auto p = CallArray("d3d_transform_vertex", Reals({1, 1, 1}));
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[2], 4);
    // CallV and CallArray leave their arguments to the caller, so t can serve both the
    // multiplication and matrix_set and is released once, here.
    RValue_Release(t);
    RValue_Release(s);
}

// The arguments may hold the shared array or string of the test. A case does not own them, and
// they must outlive the loop over the cases.
struct ErrorCase {
    const char* name;
    std::vector<RValue> args;
    const char* message;
};

// Bad arguments to the matrix and frustum builtins are fatal errors, while draw_enable_alphablend
// only reports them and goes on. The two kinds of failure are told apart by the word FATAL in the
// report.
TEST_F(Matrices, ErrorsAbort)
{
    RValue shortArray = ArrayOf({1, 2, 3});
    RValue text{};
    RValue_SetUndefined(text);
    RValue_SetString(text, "x");
    // CallV pads the argument array with undefined but passes the unpadded count. That is why the
    // empty matrix_get call is expected to complain about its count, and the call with a string
    // about its type.
    const ErrorCase cases[] = {
        {"matrix_get", Reals({3}), "Illegal matrix type"},
        {"matrix_get", Reals({-1}), "Illegal matrix type"},
        {"matrix_get", Reals({}), "Illegal argument count"},
        {"matrix_get", {text}, "Illegal argument type"},
        {"matrix_set", {RValue_MakeReal(0), shortArray}, "Illegal matrix"},
        {"matrix_set", Reals({0, 1}), "Illegal argument type"},
        {"matrix_multiply", {shortArray, shortArray}, "Illegal matrix"},
        {"matrix_build", Reals({1, 2}), "Illegal argument count or type"},
        {"d3d_transform_vertex", Reals({1, 2}), "Illegal argument count or type"},
        {"frustum_build", Reals({1}), "Illegal argument count or type"},
        {"frustum_test_sphere", {text, RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeReal(0)},
         "Illegal argument type"},
    };
    for (const ErrorCase& c : cases) {
        // Both resets are needed for each case: old text on the console could satisfy the search
        // for the next message, and the abort flag would carry over from the case before.
        out.Clear();
        g_ErrorAbort = false;
        RValue r = CallV(c.name, c.args);
        RValue_Release(r);
        const std::string reports = Reports();
        EXPECT_NE(reports.find(c.message), std::string::npos) << c.name << ": " << reports;
        EXPECT_NE(reports.find("FATAL"), std::string::npos) << c.name;
    }
    // From here on the failure is the mild one: a message without FATAL and a result of 0. The
    // call with a real after it shows that the builtin still works and sets the cached render
    // state.
    g_ErrorAbort = false;
    out.Clear();
    RValue result = CallV("draw_enable_alphablend", {text});
    EXPECT_NE(Reports().find("Illegal argument type: true/false expected"), std::string::npos);
    EXPECT_EQ(Reports().find("FATAL"), std::string::npos);
    EXPECT_EQ(result.val, 0);
    EXPECT_EQ(Call("draw_enable_alphablend", {1}), 0);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_AlphaBlendEnable), 1u);
    RValue_Release(text);
    RValue_Release(shortArray);
}

// No frustum_build is called here, so the planes are those the fixture leaves. They pass the
// origin with radius 0 or 5 and reject a negative radius, but they also reject (1, 0, 0) with
// radius 10, so an unbuilt frustum does not accept everything.
TEST_F(Matrices, FrustumBeforeAnyBuild)
{
    EXPECT_EQ(Call("frustum_test_sphere", {0, 0, 0, 0}), 1);
    EXPECT_EQ(Call("frustum_test_sphere", {0, 0, 0, 5}), 1);
    EXPECT_EQ(Call("frustum_test_sphere", {0, 0, 0, -1}), 0);
    EXPECT_EQ(Call("frustum_test_sphere", {1, 0, 0, 10}), 0);
}

// Planes from a look-at view and a perspective projection, and spheres
// decided by the Python model with unit normals and d scaled alike.
TEST_F(Matrices, FrustumAgainstPythonModel)
{
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/graphics_3d/frustum.txt");
    ASSERT_TRUE(f);
    std::string line;
    std::vector<double> view, proj;
    // The first line of the data file is the view matrix and the second the projection, 16 numbers
    // each. The lines after them hold x, y, z, the radius and the wanted verdict, 1 or 0.
    for (auto* m : {&view, &proj}) {
        std::getline(f, line);
        std::istringstream in(line);
        double d;
        while (in >> d) m->push_back(d);
        ASSERT_EQ(m->size(), 16u);
    }
    RValue v = ArrayOf(view), p = ArrayOf(proj);
    CallV("matrix_set", {RValue_MakeReal(0), v});
    CallV("matrix_set", {RValue_MakeReal(1), p});
    // Both matrices must be set before this call, since the planes are made from them; type 0 is
    // the view and type 1 the projection.
    EXPECT_EQ(Call("frustum_build", {}), 0);
    int cases = 0, inside = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        double x, y, z, r;
        int want;
        in >> x >> y >> z >> r >> want;
        EXPECT_EQ(Call("frustum_test_sphere", {x, y, z, r}), want) << line;
        ++cases;
        inside += want;
    }
    // The loop would pass without checking anything if the file were cut short, so the number of
    // cases is fixed. The count of hits also rules out a file whose spheres nearly all lie
    // outside.
    EXPECT_EQ(cases, 40);
    EXPECT_GT(inside, 5);
    // Unit normals (d divided alike, which the spheres with a radius above show).
    for (auto& plane : g_FrustumPlanes)
        EXPECT_NEAR(std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]), 1.0, 1e-5);
    RValue_Release(v);
    RValue_Release(p);
}

// Ids are handed out in order of registration, so a builtin is found at a fixed offset from
// d3d_start. From the first to the last the difference is 94, which makes 95 entries. Adding,
// removing or moving a registration in this group shifts the offsets below.
TEST_F(Matrices, TheGroupRegistersNinetyFiveInOrder)
{
    int first = -1, last = -1;
    ASSERT_TRUE(Code_Function_Find("d3d_start", &first));
    ASSERT_TRUE(Code_Function_Find("draw_flush", &last));
    EXPECT_EQ(last - first, 94);
    const char* name = nullptr;
    BuiltinHandler h = nullptr;
    int argc = 0, flag = 0;
    Code_Function_GetInfo(first + 61, &name, &h, &argc, &flag);
    EXPECT_STREQ(name, "d3d_light_define_ambient");
    EXPECT_EQ(flag, 1);
    Code_Function_GetInfo(first + 91, &name, &h, &argc, &flag);
    EXPECT_STREQ(name, "Nixa_EnableAlphaBlend");
    EXPECT_EQ(flag, 0);
    Code_Function_GetInfo(first + 84, &name, &h, &argc, &flag);
    EXPECT_STREQ(name, "d3d_model_vertex_normal_texture_colour");
    // Eleven arguments: the model, three for position, three for the normal, two texture
    // coordinates, colour and alpha.
    EXPECT_EQ(argc, 11);
}

// ---------------------------------------------------------------------------
// Lights.

struct Lights : D3DFixture {};

// The device gets the unit direction and the shader array its opposite: (0, 0, 2) becomes (0, 0,
// 1) on the device and (0, 0, -1) in the array. The fourth component is 1 for a directional light
// and 0 for a point light.
TEST_F(Lights, DirectionIsNormalisedBothWays)
{
    EXPECT_EQ(Call("d3d_light_define_direction", {1, 0, 0, 2, 0x0080FF}), -1);
    EXPECT_EQ(g_LightDirection[1][0], 0.0f);
    EXPECT_EQ(g_LightDirection[1][1], 0.0f);
    EXPECT_EQ(g_LightDirection[1][2], -1.0f);
    EXPECT_EQ(g_LightDirection[1][3], 1.0f);
    // Script colours keep red in the lowest byte, so 0x0080FF reads as red 255, green 128, blue 0.
    EXPECT_FLOAT_EQ(g_LightColour[1][0], 1.0f);
    EXPECT_FLOAT_EQ(g_LightColour[1][1], 128.0f / 255);
    EXPECT_EQ(g_LightColour[1][2], 0.0f);
    EXPECT_EQ(g_LightColour[1][3], 1.0f);
    GfxLight l;
    ASSERT_EQ(dev->GetLight(1, l), GfxResult::Ok);
    EXPECT_EQ(l.type, GfxLightType::Directional);
    EXPECT_EQ(l.direction, (GfxVector3{0, 0, 1}));
    // The two copies differ in alpha as well: the device's diffuse colour has 0 where the shader
    // array has 1.
    EXPECT_EQ(l.diffuse.a, 0.0f);
    EXPECT_FALSE(dev->GetLightEnable(1)) << "a definition does not switch the light on";
    EXPECT_EQ(Call("d3d_light_enable", {1, 1}), -1);
    EXPECT_TRUE(dev->GetLightEnable(1));
    EXPECT_EQ(g_LightEnable[1], 1.0f);

    // A zero direction changes nothing and says so once.
    EXPECT_EQ(Call("d3d_light_define_direction", {1, 0, 0, 0, 0xFFFFFF}), -1);
    // A zero vector has no length to divide by, so the earlier definition must survive both in the
    // shader array and on the device.
    EXPECT_EQ(g_LightDirection[1][2], -1.0f);
    ASSERT_EQ(dev->GetLight(1, l), GfxResult::Ok);
    EXPECT_EQ(l.direction, (GfxVector3{0, 0, 1}));
    EXPECT_NE(Debug().find("no direction"), std::string::npos);
}

// The linear attenuation is 1 / range for a positive range, so 4 gives 0.25. Ranges of 0 and -2
// give 0 and avoid a division by zero or a negative falloff.
struct PointCase {
    float range;
    float attenuation1;
};
TEST_F(Lights, PointAttenuation)
{
    for (PointCase c : {PointCase{0, 0}, PointCase{4, 0.25f}, PointCase{-2, 0}}) {
        Call("d3d_light_define_point", {3, 10, 20, 30, c.range, 0xFFFFFF});
        GfxLight l;
        ASSERT_EQ(dev->GetLight(3, l), GfxResult::Ok);
        EXPECT_EQ(l.type, GfxLightType::Point);
        EXPECT_EQ(l.attenuation0, 1.0f);
        EXPECT_EQ(l.attenuation1, c.attenuation1) << c.range;
        // The range itself is passed on unchanged, even -2; the sign matters to the attenuation
        // alone.
        EXPECT_EQ(l.range, c.range);
        EXPECT_EQ(l.position, (GfxVector3{10, 20, 30}));
        EXPECT_EQ(g_LightPosRange[3][3], c.range);
        EXPECT_EQ(g_LightDirection[3][3], 0.0f);
    }
}

TEST_F(Lights, IndexOutOfRange)
{
    // One list of six arguments serves the three builtins, since the longest of them takes six.
    // The indices 8 and -1 lie just outside the valid range of 0 to 7.
    for (const char* name : {"d3d_light_define_direction", "d3d_light_define_point", "d3d_light_enable"}) {
        out.Clear();
        for (double index : {8.0, -1.0}) EXPECT_EQ(Call(name, {index, 1, 1, 1, 1, 1}), -1) << name;
        const std::string reports = Reports();
        EXPECT_NE(reports.find("Light index out of range - must be between 0 and 7 (inclusive)"), std::string::npos);
        EXPECT_EQ(reports.find("FATAL"), std::string::npos);
    }
    // A bad index must not be clamped to light 0 or 7, so the eight lights of the device are still
    // off.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_FALSE(dev->GetLightEnable(i));
}

TEST_F(Lights, AmbientAndMaterial)
{
    Call("d3d_light_define_ambient", {double(0x204060)});
    // The global keeps the script's colour word, while the device gets red and blue swapped:
    // 0x204060 becomes 0x00604020.
    EXPECT_EQ(g_LightAmbient, 0x204060u);
    EXPECT_EQ(dev->GetRenderState(GfxRS::Ambient), 0x00604020u);
    const GfxMaterial m = dev->GetMaterial();
    EXPECT_EQ(m.diffuse, (GfxColorF{1, 1, 1, 1}));
    EXPECT_EQ(m.emissive, (GfxColorF{0, 0, 0, 0}));
    EXPECT_EQ(m.power, 1.0f);
    RValue text{};
    RValue_SetUndefined(text);
    RValue_SetString(text, "red");
    // A string is no colour, so the call must leave both the global and the device state at the
    // previous ambient colour.
    CallV("d3d_light_define_ambient", {text});
    RValue_Release(text);
    EXPECT_EQ(g_LightAmbient, 0x204060u);
    EXPECT_EQ(dev->GetRenderState(GfxRS::Ambient), 0x00604020u);

    Call("d3d_set_lighting", {1});
    EXPECT_TRUE(g_LightingOn);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(kRS_Lighting), 1u);
}

}  // namespace
