// The SHDR table and the shader builtins on the recording device, whose
// programs go through the real translator: loading and refusing chunks,
// the switch between shaders, the uniform writers against the register
// files, and the built-in uniforms.
#include "ShaderFixture.h"

#include <cmath>

#include "core/Error.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Light.h"

namespace {
using shadertest::kBuiltinsVS;
using shadertest::kUniformsPS;
using shadertest::ShaderFixture;

// Passes position and colour straight through and declares no uniform, so a shader built on it has
// no built-in values to upload. Paired with kPlainPS it is the opposite of the kBuiltinsVS and
// kUniformsPS pair when a test switches between the two.
constexpr const char* kPlainVS = R"(
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; };
VSOut main(float4 pos : POSITION, float4 col : COLOR0) { VSOut o; o.pos = pos; o.col = col; return o; }
)";
constexpr const char* kPlainPS = "float4 main(float4 col : COLOR0) : COLOR0 { return col; }";
// The vertex half it is loaded with is valid, so the undeclared name makes the failure belong to
// the fragment stage, stage 1.
constexpr const char* kBrokenPS = "float4 main(float4 col : COLOR0) : COLOR0 { return col * undeclared_thing; }";

// Handle 0 is the first index past an empty table. Each of the four builtins called with it must
// return its own failure value, 0 for shader_is_compiled and -1 for the others, and file exactly
// one report.
TEST_F(ShaderFixture, EmptyChunkLeavesNoShaderAndEveryHandleIsIllegal)
{
    ASSERT_TRUE(Load({}));
    EXPECT_EQ(Shader_Count(), 0);
    EXPECT_EQ(Call("shader_set", {0}), -1);
    EXPECT_EQ(Call("shader_is_compiled", {0}), 0);
    EXPECT_EQ(Uniform(0, "u_tint"), -1);
    std::vector<RValue> args{RValue_MakeReal(0), Text("tq_BaseTexture")};
    RValue r = CallV("shader_get_sampler_index", args);
    for (RValue& a : args) RValue_Release(a);
    EXPECT_EQ(r.val, -1);
    const std::string reports = Reports();
    size_t n = 0;
    // The search resumes one character past the last match; starting at the match itself would
    // find it again and never end.
    for (size_t at = reports.find("Illegal shader handle"); at != std::string::npos;
         at = reports.find("Illegal shader handle", at + 1))
        ++n;
    EXPECT_EQ(n, 4u) << reports;
    EXPECT_EQ(g_pCurrentShader, nullptr);
}

// Four records go in and three shaders come out: sh_plain at 0, sh_ext at 1 and sh_gles_only at 2.
// An absent record shifts the later ones down, while one that cannot be compiled still uses up an
// index.
TEST_F(ShaderFixture, EntriesKeepTheirFieldsAndAGapTakesNoIndex)
{
    pkgw::ShaderRecord gap;
    gap.present = false;
    pkgw::ShaderRecord plain = Record("sh_plain", kPlainVS, kPlainPS, 2);
    plain.attributes = {"in_Position", "in_Colour"};
    plain.sources[0] = "glsl es vertex";
    pkgw::ShaderRecord ext = Record("sh_ext", kPlainVS, kPlainPS, 3);
    // An extended record carries a version and blobs. Only slots 0, 3 and 5 are filled, so the
    // checks below can tell a blob read into its own slot from one that slid into an empty
    // neighbour.
    ext.extended = true;
    ext.version = 2;
    ext.blobs[0] = {1, 2, 3};
    ext.blobs[3] = {9};
    ext.blobs[5] = {7, 7};
    pkgw::ShaderRecord nohlsl = Record("sh_gles_only", nullptr, nullptr, 1);
    nohlsl.sources[0] = "void main() {}";
    nohlsl.sources[1] = "void main() {}";
    ASSERT_TRUE(Load({plain, gap, ext, nohlsl}));

    ASSERT_EQ(Shader_Count(), 3);
    CShader* a = Shader_Get(0);
    CShader* b = Shader_Get(1);
    CShader* c = Shader_Get(2);
    EXPECT_STREQ(a->name, "sh_plain");
    EXPECT_EQ(a->kind, 2u);
    ASSERT_EQ(a->attributes.size(), 2u);
    EXPECT_STREQ(a->attributes[1], "in_Colour");
    EXPECT_STREQ(a->vertexSource[0], "glsl es vertex");
    // A source the record does not have stays a null pointer, not an empty string, and the same
    // goes for blobs.
    EXPECT_EQ(a->fragmentSource[0], nullptr);
    EXPECT_EQ(a->blobs[0], nullptr);
    EXPECT_EQ(Call("shader_is_compiled", {0}), 1);

    EXPECT_STREQ(b->name, "sh_ext");
    EXPECT_EQ(b->index, 1) << "the gap takes no index";
    EXPECT_EQ(b->kind, 3u) << "the extended mark is cleared";
    ASSERT_NE(b->blobs[0], nullptr);
    EXPECT_EQ(b->blobSizes[0], 3u);
    // The last of the three bytes, which shows that the blob arrives to its end and not just with
    // the right size.
    EXPECT_EQ(b->blobs[0][2], 3);
    EXPECT_EQ(b->blobs[1], nullptr);
    EXPECT_EQ(b->blobSizes[3], 1u);
    ASSERT_NE(b->blobs[5], nullptr);
    EXPECT_EQ(b->blobs[5][0], 7);

    EXPECT_EQ(Shader_Find("sh_ext"), 1);
    EXPECT_EQ(Shader_Find("SH_EXT"), -1) << "names compare case-sensitively";
    // Existence depends on the index alone: 2 is true although that shader has no program, and 3
    // is the first index past the table.
    EXPECT_TRUE(Shader_Exists(2));
    EXPECT_FALSE(Shader_Exists(3));

    // No Direct3D 9 pair: the shader stays under its index, marked invalid.
    EXPECT_EQ(c->index, 2);
    EXPECT_STREQ(c->errorText, "Invalid shader");
    EXPECT_EQ(Call("shader_is_compiled", {2}), 0);
    EXPECT_NE(Debug().find("Invalid shader (is it marked as incompatible type for this target?) \"sh_gles_only\":\n"),
              std::string::npos)
        << Debug();
}

// Broken chunks are refused as a whole: nothing of them stays in the table.
TEST_F(ShaderFixture, ChunksThatDoNotFitAreRefused)
{
    struct Case {
        const char* what;
        size_t wordAt;         // which word of the chunk to overwrite (from the chunk's first byte)
        bool relativeToEntry;  // the word counts from the first entry instead
        uint32_t value;
    };
    // The large values also catch checks done in 32 bits. A count of 0x40000000 times 4 bytes per
    // offset wraps to 0, and 0xFFFFFFF0 plus 16 wraps to 0 as well, so either could pass as a
    // small number. The blob offset 8 is the reverse case: it is too low, and a check against the
    // end of the chunk alone would accept it.
    const Case cases[] = {
        {"count past the chunk", 0, false, 0x40000000u},
        {"entry offset past the package", 4, false, 0xFFFFFFF0u},
        {"name offset past the package", 0, true, 0x7FFFFFF0u},
        {"vertex text offset past the package", 24, true, 0xFFFFFFF0u},
        {"attribute count past the chunk", 40, true, 0x10000000u},
        {"blob outside the chunk", 52, true, 8u},
        {"blob size past the chunk", 56, true, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The package is built afresh for each case, so just one word is wrong at a time. The
        // record needs an attribute and a blob, or the words that the last three cases overwrite
        // would not describe anything.
        pkgw::ShaderRecord r = Record("sh_x", kPlainVS, kPlainPS);
        r.attributes = {"in_Position"};
        r.extended = true;
        r.version = 1;
        r.blobs[0] = {1, 2, 3, 4};
        pkgw::PackageWriter w;
        pkgw::WriteSHDR(w, {r});
        w.AddStrings();
        package = w.Build();
        PackageChunk chunk;
        chunk.offset = w.ChunkDataOffset(0);
        chunk.size = uint32_t(w.FindChunk("SHDR")->Size());
        // The entry offset counts from the start of the package, so it indexes the package
        // directly, while words of the chunk need chunk.offset added. It is read before the
        // overwrite because one case replaces this very word.
        const size_t entry = pkgw::GetU32(package, chunk.offset + 4);
        const size_t at = (c.relativeToEntry ? entry : chunk.offset) + c.wordAt;
        pkgw::SetU32(package, at, c.value);
        EXPECT_FALSE(Shader_Load(chunk, package.data(), uint32_t(package.size())));
        EXPECT_EQ(Shader_Count(), 0);
        EXPECT_NE(Debug().find("SHDR:"), std::string::npos) << Debug();
    }
}

// Follows the bound programs, the stage of the base texture and the number of draws through a
// first set, a repeated set, a real switch and a reset, then passes arguments that must be
// refused.
TEST_F(ShaderFixture, SwitchingBindsAppliesAndFlushesOnlyOnAChange)
{
    ASSERT_TRUE(Load({Record("sh_a", kBuiltinsVS, kUniformsPS), Record("sh_b", kPlainVS, kPlainPS)}));
    CShader* a = Shader_Get(0);
    ASSERT_NE(a->program, nullptr) << (a->errorText ? a->errorText : "");

    EXPECT_EQ(Call("shader_set", {-1}), -1) << "nothing pending: nothing changes";
    EXPECT_EQ(g_pCurrentShader, nullptr);
    EXPECT_EQ(dev->m_vertexShader, nullptr);

    Call("shader_set", {0});
    EXPECT_EQ(g_pCurrentShader, a);
    // The builtin binds at once and leaves nothing pending, unlike Shader_Set called directly,
    // which only marks the change.
    EXPECT_FALSE(g_bShaderDirty);
    EXPECT_EQ(dev->m_vertexShader, a->program->vertexShader);
    EXPECT_EQ(dev->m_pixelShader, a->program->pixelShader);
    EXPECT_EQ(g_BaseTextureStage, 0) << "tq_BaseTexture's register";

    // Re-setting the current shader leaves a queued draw queued.
    GR_Draw_Rectangle(0, 0, 8, 8, false);
    // The rectangle still sits in the batch, so this count does not include it. It stays the same
    // while the batch is held and rises by one when the batch is flushed.
    const size_t before = dev->draws.size();
    Call("shader_set", {0});
    EXPECT_EQ(dev->draws.size(), before);
    // A real switch flushes first: the queued rectangle is drawn with sh_a.
    Call("shader_set", {1});
    EXPECT_EQ(dev->draws.size(), before + 1);
    EXPECT_EQ(dev->m_vertexShader, Shader_Get(1)->program->vertexShader);
    EXPECT_EQ(g_BaseTextureStage, -1) << "no tq_BaseTexture: the batch binds no texture";

    Call("shader_reset", {});
    EXPECT_EQ(g_pCurrentShader, nullptr);
    EXPECT_EQ(dev->m_vertexShader, nullptr);
    EXPECT_EQ(dev->m_pixelShader, nullptr);
    // Without a shader the base texture goes back to stage 0. Had the -1 of sh_b stayed, later
    // draws would bind no texture.
    EXPECT_EQ(g_BaseTextureStage, 0);
    EXPECT_EQ(Reports(), "");

    // With two shaders loaded, 2 is the first bad handle. The calls after it give one argument too
    // many, a bool where a number is expected, and an argument to a builtin that takes none.
    Call("shader_set", {2});
    Call("shader_set", {0.5, 1});
    CallV("shader_set", {RValue_MakeBool(true)});
    Call("shader_reset", {1});
    const std::string reports = Reports();
    EXPECT_NE(reports.find("Illegal shader handle"), std::string::npos);
    EXPECT_NE(reports.find("shader_set: Illegal argument count"), std::string::npos);
    EXPECT_NE(reports.find("Illegal argument type"), std::string::npos);
}

// The test asks for "time" and gets the constant named "_time". Other names must match exactly,
// including case, and a name that is not found gives -1.
TEST_F(ShaderFixture, LookupPrefersTheUnderscoredNameAndSamplersGiveTheirRegister)
{
    ASSERT_TRUE(Load({Record("sh_a", kBuiltinsVS, kUniformsPS)}));
    CShader* s = Shader_Get(0);
    const int time = GR_Shader_FindUniform(s, "time");
    ASSERT_GE(time, 0);
    EXPECT_EQ(s->program->constants[size_t(time)].name, "_time");
    EXPECT_EQ(Uniform(0, "u_tint"), GR_Shader_FindUniform(s, "u_tint"));
    EXPECT_EQ(Uniform(0, "U_TINT"), -1);
    EXPECT_EQ(Uniform(0, "missing"), -1);
    EXPECT_EQ(GR_Shader_FindSampler(s, "tq_BaseTexture"), 0);
    // The vertex program's constants come first.
    EXPECT_EQ(s->program->constants.front().vertex, 1);
    EXPECT_EQ(s->program->constants.back().vertex, 0);
    // The shader keeps the indexes of its built-in uniforms, so a switch need not look them up by
    // name. The kept index must equal what a lookup returns.
    EXPECT_EQ(s->matrices, GR_Shader_FindUniform(s, "tq_Matrices"));
    EXPECT_GE(s->lightingEnabled, 0);
}

// Both shaders use the same sources and differ only in kind, 2 against 1, so a difference in the
// registers comes from the kind alone. Most checks write through a builtin and read the device's
// register files back.
TEST_F(ShaderFixture, WritersFillTheRegistersOfTheirConstant)
{
    ASSERT_TRUE(Load({Record("sh_two", kBuiltinsVS, kUniformsPS, 2), Record("sh_one", kBuiltinsVS, kUniformsPS, 1)}));
    Call("shader_set", {0});
    const ShaderConstant& mat = Constant(0, "u_mat");
    const ShaderConstant& m3 = Constant(0, "u_m3");
    const ShaderConstant& arr = Constant(0, "u_arr");
    const ShaderConstant& tint = Constant(0, "u_tint");

    // 20 elements: one matrix; the four left over are ignored.
    std::vector<double> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(i + 1);
    CallWithArray("shader_set_uniform_matrix_array", Uniform(0, "u_mat"), twenty);
    // Five registers are read although the matrix fills four. The fifth belongs to the next
    // constant, u_m3, and would show 17 to 20 if the leftover elements were written.
    std::vector<float> regs = FloatRegs(mat, 5);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(regs[size_t(i)], float(i + 1)) << i;
    EXPECT_EQ(regs[16], 0.0f) << "u_m3's first register is untouched";

    // 6 floats into a float4 array: two registers, the second padded with zeros.
    CallWithArray("shader_set_uniform_f_array", Uniform(0, "u_arr"), {1, 2, 3, 4, 5, 6});
    // Six floats round up to two registers of four. The third register is read too, to show that
    // the write stops there.
    EXPECT_EQ(FloatRegs(arr, 3), (std::vector<float>{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}));

    // float3x3 from 9 values: three registers, in order for kind 2.
    const std::vector<double> nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
    CallWithArray("shader_set_uniform_f_array", Uniform(0, "u_m3"), nine);
    // Each row of three takes a whole register, so a zero pads every fourth place.
    EXPECT_EQ(FloatRegs(m3, 3), (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}));
    // ... and transposed for a kind-1 shader.
    Call("shader_set", {1});
    CallWithArray("shader_set_uniform_f_array", Uniform(1, "u_m3"), nine);
    EXPECT_EQ(FloatRegs(Constant(1, "u_m3"), 3), (std::vector<float>{1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0}));
    // A 4x4 matrix of a kind-1 shader is transposed too.
    CallWithArray("shader_set_uniform_matrix_array", Uniform(1, "u_mat"), twenty);
    regs = FloatRegs(Constant(1, "u_mat"), 1);
    // The source rows are 1 2 3 4, 5 6 7 8 and so on; the first register after transposing holds
    // the first column, 1 5 9 13.
    EXPECT_EQ(regs, (std::vector<float>{1, 5, 9, 13}));
    Call("shader_set", {0});

    // Vectors: the values given, the rest zero.
    Call("shader_set_uniform_f", {Uniform(0, "u_tint"), 0.25, 0.5});
    EXPECT_EQ(FloatRegs(tint, 1), (std::vector<float>{0.25f, 0.5f, 0, 0}));

    // Each writer converts into the register set its constant has: the int
    // uniform takes integers from shader_set_uniform_f, the float one floats
    // from shader_set_uniform_i, the bool one a bool.
    const ShaderConstant& count = Constant(0, "u_count");
    ASSERT_EQ(GfxRegisterSet(count.type), GfxRegisterSet::Int4);
    Call("shader_set_uniform_f", {Uniform(0, "u_count"), 7.9});
    // An integer register has four components, hence the index times 4; bool registers below have
    // one. The value 7.9 is cut to 7, not rounded to 8.
    EXPECT_EQ(dev->m_psConstI[size_t(count.registerIndex) * 4], 7);
    Call("shader_set_uniform_i", {Uniform(0, "u_tint"), -3.7, 2, 1, 9});
    // Conversion to integer goes toward zero: -3.7 gives -3, where rounding down would give -4.
    // The result is then stored as a float.
    EXPECT_EQ(FloatRegs(tint, 1), (std::vector<float>{-3, 2, 1, 9}));
    const ShaderConstant& flag = Constant(0, "u_flag");
    ASSERT_EQ(GfxRegisterSet(flag.type), GfxRegisterSet::Bool);
    Call("shader_set_uniform_i", {Uniform(0, "u_flag"), 1});
    EXPECT_EQ(dev->m_psConstB[size_t(flag.registerIndex)], 1);
    CallWithArray("shader_set_uniform_i_array", Uniform(0, "u_count"), {42.6});
    EXPECT_EQ(dev->m_psConstI[size_t(count.registerIndex) * 4], 42);

    // shader_set_uniform_matrix: the current world matrix.
    GR_D3D_TransformSetTranslation(10, 20, 30);
    Call("shader_set_uniform_matrix", {Uniform(0, "u_mat")});
    regs = FloatRegs(mat, 4);
    // The translation sits in elements 12 to 14, the fourth register of a kind-2 shader.
    EXPECT_EQ(regs[12], 10.0f);
    EXPECT_EQ(regs[13], 20.0f);
    EXPECT_EQ(regs[14], 30.0f);
    EXPECT_EQ(Reports(), "");

    // Bad handles change nothing; bad arguments are reported.
    const std::vector<float> before = dev->m_psConstF;
    Call("shader_set_uniform_f", {-1, 5});
    Call("shader_set_uniform_f", {9999, 5});
    EXPECT_EQ(dev->m_psConstF, before);
    // In order: no value at all, five values where a vector holds four, an empty array, three
    // elements where a matrix needs sixteen, and a number in place of an array.
    Call("shader_set_uniform_f", {0});
    Call("shader_set_uniform_i", {0, 1, 2, 3, 4, 5});
    CallWithArray("shader_set_uniform_f_array", 0, {});
    CallWithArray("shader_set_uniform_matrix_array", 0, {1, 2, 3});
    CallV("shader_set_uniform_f_array", {RValue_MakeReal(0), RValue_MakeReal(1)});
    const std::string reports = Reports();
    EXPECT_NE(reports.find("shader_set_uniform_f: Illegal argument count"), std::string::npos) << reports;
    EXPECT_NE(reports.find("shader_set_uniform_i: Illegal argument count"), std::string::npos);
    EXPECT_NE(reports.find("Illegal array count"), std::string::npos);
    EXPECT_NE(reports.find("Illegal argument type"), std::string::npos);
}

TEST_F(ShaderFixture, UniformsWaitingForASwitchLandInTheShaderSetLast)
{
    ASSERT_TRUE(Load({Record("sh_a", kBuiltinsVS, kUniformsPS)}));
    Shader_Set(Shader_Get(0));   // pending, not yet applied
    EXPECT_TRUE(g_bShaderDirty);
    // The write has to apply the pending shader first. Otherwise the values would go out before
    // the shader they were looked up in is bound.
    Call("shader_set_uniform_f", {Uniform(0, "u_tint"), 1, 2, 3, 4});
    EXPECT_EQ(g_pCurrentShader, Shader_Get(0));
    EXPECT_EQ(FloatRegs(Constant(0, "u_tint"), 1), (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(ShaderFixture, BuiltinUniformsFollowMatricesAndLightsAtTheNextSwitch)
{
    ASSERT_TRUE(Load({Record("sh_a", kBuiltinsVS, kUniformsPS), Record("sh_b", kBuiltinsVS, kUniformsPS)}));
    GR_D3D_TransformSetScaling(2, 3, 4);
    Call("shader_set", {0});
    const ShaderConstant& m = Constant(0, "tq_Matrices");
    // Twenty registers are 80 floats, five matrices of 16. The third starts at 2 * 16 = 32 and its
    // diagonal is at 32, 37 and 42; the fifth starts at 64.
    std::vector<float> regs = FloatRegs(m, 20);
    EXPECT_EQ(regs[32], 2.0f) << "world matrix, the third of five";
    EXPECT_EQ(regs[37], 3.0f);
    EXPECT_EQ(regs[42], 4.0f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(regs[size_t(64 + i)], (&g_MatrixWorldViewProj.m[0][0])[i]);
    // Ambient starts as 0xFFFFFFFF: (1, 1, 1, 1); lighting off.
    EXPECT_EQ(FloatRegs(Constant(0, "tq_AmbientColour"), 1), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(dev->m_vsConstB[size_t(Constant(0, "tq_LightingEnabled").registerIndex)], 0);

    // A matrix change reaches tq_Matrices at once.
    GR_D3D_TransformSetTranslation(5, 6, 7);
    regs = FloatRegs(m, 20);
    EXPECT_EQ(regs[32 + 12], 5.0f);
    EXPECT_EQ(regs[32 + 14], 7.0f);

    // A light change waits for the next switch.
    Call("d3d_light_define_direction", {1, 0, 0, 1, 0x0000FF});
    Call("d3d_light_enable", {1, 1});
    Call("d3d_light_define_ambient", {0x804020});
    Call("d3d_set_lighting", {1});
    const ShaderConstant& colour = Constant(0, "tq_Lights_Colour");
    EXPECT_EQ(FloatRegs(colour, 2)[4], 0.0f) << "not before the switch";
    // sh_b has the same sources as sh_a, so the new values come from the switch and not from a
    // different program.
    Call("shader_set", {1});
    std::vector<float> c = FloatRegs(Constant(1, "tq_Lights_Colour"), 2);
    EXPECT_EQ(c[4], 1.0f);
    EXPECT_EQ(c[5], 0.0f);
    EXPECT_EQ(c[0], 0.0f) << "a light that is off gives zero";
    std::vector<float> amb = FloatRegs(Constant(1, "tq_AmbientColour"), 1);
    // The ambient colour 0x804020 splits into red 0x20, green 0x40 and blue 0x80, each divided by
    // 255.
    EXPECT_FLOAT_EQ(amb[0], 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(amb[2], 0x80 / 255.0f);
    EXPECT_EQ(dev->m_vsConstB[size_t(Constant(1, "tq_LightingEnabled").registerIndex)], 1);
    std::vector<float> dir = FloatRegs(Constant(1, "tq_Lights_Direction"), 2);
    EXPECT_EQ(std::vector<float>(dir.begin() + 4, dir.end()),
              std::vector<float>(g_LightDirection[1], g_LightDirection[1] + 4));
}

TEST_F(ShaderFixture, AResetBindsTheCurrentShaderAgainWithItsBuiltins)
{
    ASSERT_TRUE(Load({Record("sh_a", kBuiltinsVS, kUniformsPS)}));
    Call("shader_set", {0});
    // The batch is drawn and the scene closed first, because a device reset belongs outside a
    // scene.
    GraphicsFlush();
    dev->EndScene();
    GfxPresentParams pp = dev->GetPresentParams();
    ASSERT_EQ(dev->Reset(pp), GfxResult::Ok);
    // The reset drops the device's binding, but the game still has a current shader.
    // GR_Shader_AfterDeviceReset has to bind it again and refill its registers, without another
    // shader_set.
    EXPECT_EQ(dev->m_vertexShader, nullptr);
    GR_RestoreRenderState();
    GR_Shader_AfterDeviceReset();
    dev->BeginScene();
    EXPECT_EQ(dev->m_vertexShader, Shader_Get(0)->program->vertexShader);
    EXPECT_EQ(FloatRegs(Constant(0, "tq_AmbientColour"), 1), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(g_BaseTextureStage, 0);
}

// The clear that draws a quad draws it without the shader, which comes back after.
TEST_F(ShaderFixture, AManualClearDrawsItsQuadWithoutTheShader)
{
    ASSERT_TRUE(Load({Record("sh_a", kBuiltinsVS, kUniformsPS)}));
    Call("shader_set", {0});
    GraphicsFlush();
    g_bManualClears = true;
    const int depth = g_SceneDepth;
    g_SceneDepth = 1;   // inside a frame
    // The log is emptied after the flush, so the positions found below come from the clear alone.
    dev->ClearLog();
    GR_D3D_Clear(0x102030, 1.0f, 0, GfxClear_Target);
    // The globals are put back before the first assertion, since a failed ASSERT returns at once
    // and would leave them changed for later tests.
    g_SceneDepth = depth;
    g_bManualClears = false;
    const std::vector<std::string>& log = dev->Log();
    // The log's size stands for "not found". The loop keeps the first unbind and the first draw
    // but the last rebind. A missing rebind would still be greater than the draw, which is why it
    // is also checked against the size.
    size_t unbound = log.size(), draw = log.size(), rebound = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (unbound == log.size() && log[i] == "SetVertexShader null") unbound = i;
        if (draw == log.size() && log[i].rfind("DrawPrimitiveUP", 0) == 0) draw = i;
        if (log[i].rfind("SetVertexShader", 0) == 0 && log[i] != "SetVertexShader null") rebound = i;
    }
    ASSERT_LT(unbound, draw) << "the shader goes before the quad";
    ASSERT_LT(draw, log.size());
    EXPECT_GT(rebound, draw) << "and comes back after it";
    EXPECT_LT(rebound, log.size());
    EXPECT_EQ(g_pCurrentShader, Shader_Get(0));
    EXPECT_EQ(dev->m_vertexShader, Shader_Get(0)->program->vertexShader);
}

TEST_F(ShaderFixture, AFragmentFailureKeepsStageOneAndNoProgram)
{
    ASSERT_TRUE(Load({Record("sh_bad", kPlainVS, kBrokenPS)}));
    CShader* s = Shader_Get(0);
    EXPECT_EQ(s->program, nullptr);
    ASSERT_NE(s->errorText, nullptr);
    EXPECT_EQ(s->errorStage, 1);
    EXPECT_NE(Debug().find("Error in fragment shader \"sh_bad\"\n\n "), std::string::npos) << Debug();
    EXPECT_EQ(Call("shader_is_compiled", {0}), 0);
    // Without a program there are no constants, so the kept index of tq_Matrices stays -1.
    EXPECT_EQ(s->matrices, -1);
}

TEST_F(ShaderFixture, ApplyingAFailedShaderIsFatalWithTheFragmentForm)
{
    // In this style the child process runs the test again from its start instead of going on from
    // a fork, so the Load below happens in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(Load({Record("sh_bad", kPlainVS, kBrokenPS)}));
    EXPECT_EXIT(
        {
            // Headless, the report goes to the output console; the end of the
            // game shows what was reported on standard error and leaves.
            g_ErrorHost.endGame = [] {
                std::fprintf(stderr, "%s", g_ErrorLast ? g_ErrorLast->text : "");
                std::fflush(stderr);
                // Leaves without running destructors or exit handlers. It need not flush open
                // streams, hence the fflush before it; the code 3 is what the expectation looks
                // for.
                std::_Exit(3);
            };
            Call("shader_set", {0});
        },
        ::testing::ExitedWithCode(3), "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_bad");
}

TEST_F(ShaderFixture, TextureStagesAndTexelSizes)
{
    const int tex = GR_Texture_Create(32, 16, false);
    ASSERT_GE(tex, 0);
    GR_Draw_Rectangle(0, 0, 8, 8, false);
    // The rectangle is queued but not drawn, so a rise in this count reveals a flush. A valid
    // stage must flush, because the queued draw belongs to the textures bound before the change.
    const size_t before = dev->draws.size();
    for (double stage : {-1.0, 9.0}) Call("texture_set_stage", {stage, double(tex)});
    EXPECT_EQ(dev->draws.size(), before) << "a stage outside 0..8 does nothing and does not flush";
    Call("texture_set_stage", {2, double(tex)});
    EXPECT_EQ(dev->draws.size(), before + 1);
    EXPECT_EQ(dev->GetTexture(2), GR_Texture_Get(tex)->texture);
    Call("texture_set_stage", {2, -1});
    EXPECT_EQ(dev->GetTexture(2), nullptr);
    // The handle may also come as a 64-bit integer, not just as a real.
    CallV("texture_set_stage", {RValue_MakeReal(3), RValue_MakeInt64(tex)});
    EXPECT_EQ(dev->GetTexture(3), GR_Texture_Get(tex)->texture);

    EXPECT_DOUBLE_EQ(Call("texture_get_texel_width", {double(tex)}), 1.0 / 32);
    EXPECT_DOUBLE_EQ(Call("texture_get_texel_height", {double(tex)}), 1.0 / 16);
    // A handle with no texture gives a texel size of 1, so a script that divides by it does not
    // divide by zero.
    EXPECT_EQ(Call("texture_get_texel_width", {-1}), 1);
    EXPECT_EQ(Call("texture_get_texel_height", {12345}), 1);
    // Shader model 2 of both programs is needed.
    for (uint32_t version : {0x100u, 0x200u, 0x300u}) {
        GfxCaps caps = batchtest::Caps();
        caps.vertexShaderVersion = caps.pixelShaderVersion = version;
        GfxRecordingDevice other(caps, dev->GetPresentParams(), GfxRules{});
        ASSERT_EQ(other.Initialise(), GfxResult::Ok);
        // The global points at a device local to this pass of the loop, so it must be set back
        // before the pass ends and that device is destroyed.
        g_pD3DDevice = &other;
        EXPECT_EQ(Call("shaders_are_supported", {}), version >= 0x200 ? 1 : 0) << version;
        g_pD3DDevice = dev.get();
    }
    EXPECT_EQ(Reports(), "");
    Call("texture_set_stage", {1});
    std::vector<RValue> text{RValue_MakeReal(1), Text("x")};
    CallV("texture_set_stage", text);
    // Only the string needs releasing; the real beside it holds no memory of its own.
    RValue_Release(text[1]);
    EXPECT_NE(Reports().find("texture_set_stage: Illegal argument count"), std::string::npos);
    EXPECT_NE(Reports().find("Illegal argument type"), std::string::npos);
}

} // namespace
