// The fixture of the shader tests: the 3D tests' capturing recording device
// (its programs go through the real HLSL translator, so constant tables are
// the real ones), the shader builtins in the table, a shader table loaded from
// a package made by the package writer, and the device's register files.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "core/Package.h"
#include "graphics/GR_Shader.h"
#include "graphics_3d/D3DFixture.h"

namespace shadertest {

// A vertex program that uses every built-in constant, so that none is dropped.
inline const char* kBuiltinsVS = R"(
float4x4 tq_Matrices[5];
float4 tq_Lights_Direction[8];
float4 tq_Lights_PosRange[8];
float4 tq_Lights_Colour[8];
float4 tq_AmbientColour;
bool tq_LightingEnabled;
struct VSIn { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : POSITION; float4 col : COLOR0; float2 uv : TEXCOORD0; };
VSOut main(VSIn i)
{
    VSOut o;
    o.pos = mul(tq_Matrices[4], i.pos);
    float4 c = i.col * tq_AmbientColour;
    if (tq_LightingEnabled) {
        for (int k = 0; k < 8; ++k)
            c += tq_Lights_Colour[k] * saturate(dot(tq_Lights_Direction[k].xyz, float3(0, 0, 1))) +
                 tq_Lights_PosRange[k] * 0.0;
    }
    o.col = c;
    o.uv = i.uv;
    return o;
}
)";

// A fragment program with uniforms of every shape the writers handle.
inline const char* kUniformsPS = R"(
sampler2D tq_BaseTexture;
float4x4 u_mat;
float3x3 u_m3;
float4 u_arr[3];
float time;
float _time;
int u_count;
bool u_flag;
float4 u_tint;
struct PSIn { float4 col : COLOR0; float2 uv : TEXCOORD0; };
float4 main(PSIn i) : COLOR0
{
    float4 c = tex2D(tq_BaseTexture, i.uv) * i.col * u_tint;
    c += mul(u_mat, float4(1, 1, 1, 1)) * 0.001;
    c.xyz += mul(u_m3, float3(1, 1, 1)) * 0.001;
    c += (u_arr[0] + u_arr[1] + u_arr[2]) * 0.001;
    c.x += (time + _time + float(u_count)) * 0.001;
    if (u_flag) c.y += 0.001;
    return c;
}
)";

struct ShaderFixture : d3dtest::D3DFixture {
    std::vector<uint8_t> package;

    void SetUp() override
    {
        d3dtest::D3DFixture::SetUp();
        Shader_FreeAll();
        int id;
        if (!Code_Function_Find("shader_set", &id)) InitShadersFunctions();
        g_pfnMatricesChanged = GR_Shader_MatricesChanged;
    }
    void TearDown() override
    {
        Shader_FreeAll();
        g_pfnMatricesChanged = GR_IgnoreMatrixChange;
        d3dtest::D3DFixture::TearDown();
    }

    // Builds a package holding these shaders and runs the SHDR loader over it.
    bool Load(const std::vector<pkgw::ShaderRecord>& shaders)
    {
        pkgw::PackageWriter w;
        pkgw::WriteSHDR(w, shaders);
        w.AddStrings();
        package = w.Build();
        PackageChunk chunk;
        chunk.offset = w.ChunkDataOffset(0);
        chunk.size = uint32_t(w.FindChunk("SHDR")->Size());
        return Shader_Load(chunk, package.data(), uint32_t(package.size()));
    }
    static pkgw::ShaderRecord Record(const std::string& name, const char* vs, const char* ps, uint32_t kind = 2)
    {
        pkgw::ShaderRecord r;
        r.name = name;
        r.kind = kind;
        if (vs) r.sources[4] = vs;
        if (ps) r.sources[5] = ps;
        return r;
    }

    const ShaderConstant& Constant(int shader, const char* name)
    {
        CShader* s = Shader_Get(shader);
        static ShaderConstant none;
        if (!s || !s->program) return none;
        const int k = GR_Shader_FindUniform(s, name);
        return k >= 0 ? s->program->constants[size_t(k)] : none;
    }
    // The float registers of a constant (vertex or pixel file), 4 per register.
    std::vector<float> FloatRegs(const ShaderConstant& c, int count)
    {
        const std::vector<float>& file = c.vertex ? dev->m_vsConstF : dev->m_psConstF;
        const size_t from = size_t(c.registerIndex) * 4;
        return std::vector<float>(file.begin() + std::ptrdiff_t(from), file.begin() + std::ptrdiff_t(from + size_t(count) * 4));
    }
    static RValue Text(const char* text)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(v, text);
        return v;
    }
    // Calls a builtin with a handle and an array of these values, and lets go of both.
    void CallWithArray(const char* name, double handle, const std::vector<double>& values)
    {
        std::vector<RValue> args{RValue_MakeReal(handle), ArrayOf(values)};
        RValue r = CallV(name, args);
        RValue_Release(r);
        for (RValue& a : args) RValue_Release(a);
    }
    double Uniform(int shader, const char* name)
    {
        std::vector<RValue> args{RValue_MakeReal(shader), Text(name)};
        RValue r = CallV("shader_get_uniform", args);
        for (RValue& a : args) RValue_Release(a);
        const double d = r.val;
        RValue_Release(r);
        return d;
    }
};

}  // namespace shadertest
