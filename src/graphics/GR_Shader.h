// Shaders: the SHDR chunk's table of vertex and fragment program pairs, the
// pending and current shader with the switch between them, compilation of
// the HLSL pair on the device, each program's list of constants, uniform
// lookup and upload, and the built-in uniforms (tq_Matrices, the light
// arrays, the ambient colour and the lighting switch) that a shader receives
// whenever it becomes current.
//
// A uniform handle, as scripts hold it, is the index of a constant in the
// shader's constant list: the vertex program's constants first, then the
// fragment program's, each in the order the device lists them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class GfxShader;
struct PackageChunk;

// One top-level constant of a compiled program.
struct ShaderConstant {
    std::string name;
    int         handle = 0;          // its index in the device's list of its program
    int         vertex = 0;          // 1: a vertex-program constant, 0: fragment
    int         registerIndex = 0;
    int         registerCount = 0;
    int         parameterClass = 0;  // GfxConstantClass
    int         type = 0;            // register set: GfxRegisterSet (bool, int, float, sampler)
    int         bytes = 0;
    int         columns = 1, rows = 1;
    int         elementSize = 1;     // columns x rows
    int         elements = 1;
};

// The device objects of a compiled pair and its constants.
struct CShaderProgram {
    GfxShader* vertexShader = nullptr;
    GfxShader* pixelShader = nullptr;
    std::vector<ShaderConstant> constants;
};

constexpr int kShaderSourcePairs = 4;
constexpr int kShaderDirect3DPair = 2;   // the pair this renderer compiles
constexpr int kShaderBlobs = 6;

struct CShader {
    int         index = 0;
    const char* name = nullptr;          // text in the package
    uint32_t    kind = 0;                // bit 31 cleared
    const char* vertexSource[kShaderSourcePairs] = {};
    const char* fragmentSource[kShaderSourcePairs] = {};
    // Kept for other back ends; this renderer does not read them.
    const uint8_t* blobs[kShaderBlobs] = {};
    uint32_t    blobSizes[4] = {};
    std::vector<const char*> attributes; // vertex attribute names, null for a zero offset
    const char* errorText = nullptr;     // null while usable (owned copy in errorStore)
    std::string errorStore;
    int         errorStage = 0;          // 0 vertex, 1 fragment
    CShaderProgram* program = nullptr;
    // Built-in constants: list indices (-1 when not declared); the base
    // texture is a sampler register.
    int baseTexture = -1;
    int matrices = -1;
    int lightsDirection = -1;
    int lightsPosRange = -1;
    int lightsColour = -1;
    int ambientColour = -1;
    int lightingEnabled = -1;

    void SetError(const std::string& text, int stage);
};

// ---- table and state
extern CShader* g_pPendingShader;
extern CShader* g_pCurrentShader;
extern bool     g_bShaderDirty;

bool     Shader_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
CShader* Shader_Add(const char* name, uint32_t kind, const char* const sources[8], const uint8_t* const blobs[6],
                    const uint32_t sizes[4], int attributeCount, const char* const* attributes);
int      Shader_Count();
CShader* Shader_Get(int index);
bool     Shader_Exists(int index);
int      Shader_Find(const char* name);
void     Shader_Set(CShader* shader);
void     Shader_Apply();
// Empties the table and puts the state back to no shader (end of a run, next package).
void     Shader_FreeAll();

// ---- programs
bool GR_Shader_Compile(CShader* shader);
void GR_Shader_FindBuiltinConstants(CShader* shader);
int  GR_Shader_FindUniform(const CShader* shader, const char* name);
int  GR_Shader_FindSampler(const CShader* shader, const char* name);
void GR_Shader_Bind(CShader* shader);
void GR_Shader_FreeProgram(CShaderProgram* program);

// Uniform writers, acting on the current shader. False without effect for a
// handle outside the list, or with no current compiled shader.
bool GR_Shader_SetUniformF(int handle, int n, float a, float b, float c, float d);
bool GR_Shader_SetUniformI(int handle, int n, float a, float b, float c, float d);
bool GR_Shader_SetUniformB(int handle, int n, float a, float b, float c, float d);
bool GR_Shader_SetUniformFArray(int handle, int n, const float* values);
bool GR_Shader_SetUniformIArray(int handle, int n, const int* values);
bool GR_Shader_SetUniformMatrix(int handle, int count, const float* values);

// The built-in uniforms of the current shader and its base-texture stage.
void GR_Shader_UploadBuiltins();
// tq_Matrices again, after a change of a matrix (g_pfnMatricesChanged).
void GR_Shader_MatricesChanged();
// A device reset unbinds programs and clears the constant registers: the
// current shader is bound again with its built-in uniforms.
void GR_Shader_AfterDeviceReset();

// The builtins, under "Shaders..".
void InitShadersFunctions();
