// The shader and texture-stage builtins. Errors are reported without abort
// and the builtin then returns its default result.
#include "graphics/GR_Shader.h"

#include <cmath>
#include <vector>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"

namespace {

// Gives scripts their calls for selecting shaders, finding and writing uniforms, and binding
// textures to stages. Each handler stores its default result first, then checks the argument count
// and kinds, and only then acts, so an early return leaves the default in place. Selection goes
// through Shader_Set, and Shader_Apply follows when g_bShaderDirty is set; the uniform writers
// repeat that step so that they write into the shader selected last. Nothing here is reachable
// from scripts until InitShadersFunctions has registered the handlers.
void Report(const char* text) { Error_Show_Action(text, false); }

// Integer and boolean kinds fail this test, so code behind it may read val directly.
bool IsReal(const RValue& v) { return v.Kind() == VALUE_REAL; }

// The shader a real argument names, or null after "Illegal shader handle".
CShader* ShaderArg(const RValue& v)
{
    const double d = v.val;
    // The range is tested on the double before the cast, so NaN and huge values never reach
    // int(d). A fraction is cut off: 2.7 names shader 2, while -0.5 is refused.
    CShader* s = d >= 0 && d < double(Shader_Count()) ? Shader_Get(int(d)) : nullptr;
    if (!s) Report("Illegal shader handle");
    return s;
}

// The uniform builtins write into the shader scripts selected last.
void FlushAndApply()
{
    // The flush comes first, so whatever it sends out still goes with the shader and uniform
    // values in force before this call.
    GraphicsFlush();
    if (g_bShaderDirty) Shader_Apply();
}

// The first row of an array argument as numbers; false (reported) when empty.
bool ArrayRow(const RValue& v, std::vector<double>& out)
{
    out.clear();
    // Only row 0 is read; further rows are ignored. Elements are converted one by one and their
    // kinds are not checked here.
    if (v.pArr && v.pArr->rowCount > 0 && v.pArr->rows[0].items)
        for (int i = 0; i < v.pArr->rows[0].length; ++i) out.push_back(RValue_ToReal(v.pArr->rows[0].items[i]));
    // A null array, no rows, null items and a zero length all leave the vector empty, so this one
    // test covers them.
    if (out.empty()) {
        Report("Illegal array count");
        return false;
    }
    return true;
}

void F_ShaderSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) return Report("shader_set: Illegal argument count");
    if (!IsReal(args[0])) return Report("Illegal argument type");
    // Exactly -1 means no shader and is handled before ShaderArg, which would report it as an
    // illegal handle.
    if (args[0].val == -1) {
        if (g_pPendingShader) Shader_Set(nullptr);
    } else {
        CShader* s = ShaderArg(args[0]);
        if (!s) return;
        Shader_Set(s);
    }
    // Reached on the -1 path too, even when nothing was pending, so a change still waiting from
    // earlier takes effect now.
    if (g_bShaderDirty) Shader_Apply();
}

void F_ShaderReset(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(-1);
    if (argc != 0) return Report("shader_set: Illegal argument count");
    // Unlike shader_set with -1, this flushes and clears without first looking at
    // g_pPendingShader.
    GraphicsFlush();
    Shader_Set(nullptr);
    if (g_bShaderDirty) Shader_Apply();
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (argc != 1) return Report("shader_set: Illegal argument count");
    if (!IsReal(args[0])) return Report("Illegal argument type");
    CShader* s = ShaderArg(args[0]);
    // A null errorText counts as compiled. An illegal handle has been reported by ShaderArg and
    // keeps the 0.
    if (s) result.val = s->errorText ? 0 : 1;
}

// One body serves both lookups; Sampler picks the message and the search function. The number
// found is the script's result.
template <bool Sampler>
void F_ShaderFind(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 2)
        return Report(Sampler ? "shader_get_sampler_index: Illegal argument count"
                              : "shader_get_uniform: Illegal argument count");
    if (!IsReal(args[0]) || args[1].Kind() != VALUE_STRING) return Report("Illegal argument type");
    CShader* s = ShaderArg(args[0]);
    if (!s) return;
    const char* name = Arg_GetString(args, 1);
    result.val = Sampler ? GR_Shader_FindSampler(s, name) : GR_Shader_FindUniform(s, name);
}

template <bool Integer>
void F_ShaderSetUniform(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // The handle comes first, followed by one to four values.
    if (argc < 2 || argc > 5)
        return Report(Integer ? "shader_set_uniform_i: Illegal argument count"
                              : "shader_set_uniform_f: Illegal argument count");
    // All kinds are checked before FlushAndApply, so a bad argument changes no graphics state.
    for (int i = 0; i < argc; ++i)
        if (!IsReal(args[i])) return Report("Illegal argument type");
    FlushAndApply();
    // Components not given stay 0: a handle with the values 2 and 3 passes count 2 and 2, 3, 0, 0.
    float v[4] = {};
    for (int i = 1; i < argc; ++i) v[i - 1] = float(args[i].val);
    const int handle = Real_ToInt32(args[0].val);
    if (Integer) GR_Shader_SetUniformI(handle, argc - 1, v[0], v[1], v[2], v[3]);
    else GR_Shader_SetUniformF(handle, argc - 1, v[0], v[1], v[2], v[3]);
}

template <bool Integer>
void F_ShaderSetUniformArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 2)
        return Report(Integer ? "shader_set_uniform_i_array: Illegal argument count"
                              : "shader_set_uniform_f_array: Illegal argument count");
    if (!IsReal(args[0]) || args[1].Kind() != VALUE_ARRAY) return Report("Illegal argument type");
    std::vector<double> row;
    // The row is read before the flush, so an empty array returns with nothing applied.
    if (!ArrayRow(args[1], row)) return;
    FlushAndApply();
    const int handle = Real_ToInt32(args[0].val);
    if (Integer) {
        std::vector<int> values(row.size());
        // NaN and infinities become 0 instead of going through the integer conversion.
        for (size_t i = 0; i < row.size(); ++i) values[i] = std::isfinite(row[i]) ? Real_ToInt32(row[i]) : 0;
        GR_Shader_SetUniformIArray(handle, int(values.size()), values.data());
    } else {
        std::vector<float> values(row.begin(), row.end());
        GR_Shader_SetUniformFArray(handle, int(values.size()), values.data());
    }
}

void F_ShaderSetUniformMatrix(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) return Report("shader_set_uniform_matrix: Illegal argument count");
    if (!IsReal(args[0])) return Report("Illegal argument type");
    FlushAndApply();
    // The script passes only the handle; the value written is the world matrix as it stands at
    // this call.
    GR_Shader_SetUniformMatrix(Real_ToInt32(args[0].val), 1, &g_Matrices[kMatrixWorld].m[0][0]);
}

void F_ShaderSetUniformMatrixArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 2) return Report("shader_set_uniform_matrix: Illegal argument count");
    if (!IsReal(args[0]) || args[1].Kind() != VALUE_ARRAY) return Report("Illegal argument type");
    std::vector<double> row;
    if (!ArrayRow(args[1], row)) return;
    // ArrayRow refuses only an empty row, so a row too short for one matrix is refused here.
    if (row.size() < 16) return Report("Illegal array count");
    FlushAndApply();
    // Integer division drops an incomplete last matrix: 40 numbers give 2 matrices, and 32 of them
    // are copied.
    const size_t matrices = row.size() / 16;
    std::vector<float> values(row.begin(), row.begin() + std::ptrdiff_t(matrices * 16));
    GR_Shader_SetUniformMatrix(Real_ToInt32(args[0].val), int(matrices), values.data());
}

// Wider than IsReal, because a texture argument may also be a page entry value held as a pointer
// or integer.
bool IsTextureValue(const RValue& v)
{
    const uint32_t k = v.Kind();
    return k == VALUE_REAL || k == VALUE_PTR || k == VALUE_INT32 || k == VALUE_INT64;
}

// The texture id holding a texture argument's pixels: the id itself, or the
// page of a page entry (page set when it names one).
int TextureOf(const RValue& v, bool* page)
{
    const int64_t value = RValue_ToInt64(v);
    if (page) *page = false;
    // Page entries are tried first; only a value that names none is read as a plain id, and then
    // it must lie below kFirstTPageValue. Anything else gives -1.
    if (const TPageEntry* e = GR_TPE_FromValue(value)) {
        if (page) *page = true;
        return e->tp;
    }
    return value >= 0 && value < kFirstTPageValue ? int(value) : -1;
}

void F_TextureSetStage(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 2) return Report("texture_set_stage: Illegal argument count");
    if (!IsReal(args[0]) || !IsTextureValue(args[1])) return Report("Illegal argument type");
    const double stage = args[0].val;
    // Written as a negated range so that NaN is refused as well. Stages 0 to 8 pass, with
    // fractions cut off later, and others return without a report.
    if (!(stage >= 0 && stage < 9)) return;
    GraphicsFlush();
    bool page = false;
    const int id = TextureOf(args[1], &page);
    // A plain id that does not exist gives null, and that null is still passed on to
    // GR_D3D_SetTexture.
    CTexture* t = GR_Texture_Exists(id) ? GR_Texture_Get(id) : nullptr;
    // A page entry whose page texture is gone leaves the stage as it was.
    if (page && !t) return;
    GR_D3D_SetTexture(int(stage), t);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(0);
    if (argc != 0) return Report("shaders_are_supported: Illegal argument count");
    if (!g_pD3DDevice) return;
    const GfxCaps& caps = g_pD3DDevice->GetCaps();
    // Both versions must reach the limit; one alone leaves the answer at 0.
    result.val = caps.vertexShaderVersion >= 0x200 && caps.pixelShaderVersion >= 0x200 ? 1 : 0;
}

template <bool Height>
void F_TextureGetTexel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The 1 stands when the argument is missing, the texture is unknown or its size is not
    // positive, which also avoids dividing by zero.
    result = RValue_MakeReal(1);
    if (argc < 1) return;
    // For a page entry the size is that of the whole page, not of the entry's part of it: a page
    // 256 wide gives 1/256 = 0.00390625.
    const TextureEntry* e = GR_Texture_Entry(TextureOf(args[0], nullptr));
    const int size = e ? (Height ? e->height : e->width) : 0;
    if (size > 0) result.val = 1.0 / size;
}

} // namespace

void InitShadersFunctions()
{
    Code_Function_Add("shader_set", F_ShaderSet, 1, true);
    Code_Function_Add("shader_reset", F_ShaderReset, 0, true);
    Code_Function_Add("shader_get_uniform", F_ShaderFind<false>, 2, true);
    Code_Function_Add("shader_get_sampler_index", F_ShaderFind<true>, 2, true);
    // Registered with -1 because the number of arguments varies; the handler checks the range of 2
    // to 5 itself.
    Code_Function_Add("shader_set_uniform_i", F_ShaderSetUniform<true>, -1, true);
    Code_Function_Add("shader_set_uniform_i_array", F_ShaderSetUniformArray<true>, 2, true);
    Code_Function_Add("shader_set_uniform_f", F_ShaderSetUniform<false>, -1, true);
    Code_Function_Add("shader_set_uniform_f_array", F_ShaderSetUniformArray<false>, 2, true);
    Code_Function_Add("shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1, true);
    Code_Function_Add("shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2, true);
    Code_Function_Add("shader_is_compiled", F_ShaderIsCompiled, 1, true);
    Code_Function_Add("shaders_are_supported", F_ShadersAreSupported, 0, true);
    Code_Function_Add("texture_set_stage", F_TextureSetStage, 2, true);
    Code_Function_Add("texture_get_texel_width", F_TextureGetTexel<false>, 1, true);
    Code_Function_Add("texture_get_texel_height", F_TextureGetTexel<true>, 1, true);
}
