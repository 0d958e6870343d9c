/*
 * Reads shaders from the package, compiles their Direct3D source pair and writes their uniforms.
 * Shader_Load checks the chunk, fills the table and compiles each entry; Shader_Set records a
 * pending shader, and Shader_Apply makes it current, binds it and uploads the built-in uniforms. A
 * uniform handle is an index into the program's merged constant list, and the writers resolve it
 * against the current shader, so a handle has meaning just while its own shader is current. The
 * table owns the shaders and their programs, while names and sources are borrowed pointers that
 * must outlive it.
 */
#include "graphics/GR_Shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Console.h"
#include "core/Error.h"
#include "core/Package.h"
#include "core/RealConvert.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Light.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/gl/GLShaderTranslator.h"

// The pending shader is the one last asked for; the current one is what uniform writes resolve
// against. They differ until Shader_Apply runs.
CShader* g_pPendingShader = nullptr;
CShader* g_pCurrentShader = nullptr;
bool     g_bShaderDirty = false;

namespace {

// A shader's index is its position here. Entries are appended or all freed together, so an index
// holds until Shader_FreeAll.
std::vector<CShader*> s_shaders;

constexpr const char* kCompileFailed = "D3DXCompile failed - result\n";
// The top bit of an entry's kind says that a version number and a list of blobs follow the
// attributes. It is masked off before the kind is stored.
constexpr uint32_t kExtendedEntry = 0x80000000u;

// ---- the fatal report of a shader that failed to compile

const CShader* s_reporting = nullptr;
void (*s_savedLocation)(ErrorLocation*) = nullptr;

// Stands in as the error location callback while a shader is reported, so the error names the
// shader and its stage; errorStage 1 is the fragment shader.
void ShaderLocation(ErrorLocation* where)
{
    *where = ErrorLocation{};
    where->eventType = kEventTypeShader;
    where->objectName = s_reporting ? s_reporting->name : nullptr;
    where->fragmentShader = s_reporting && s_reporting->errorStage == 1;
}

// The location callback takes no shader, so s_reporting carries it. The former callback is put
// back afterwards, or later errors would be placed in this shader.
void ReportFatal(const CShader* shader)
{
    s_reporting = shader;
    s_savedLocation = g_pfnErrorLocation;
    g_pfnErrorLocation = ShaderLocation;
    Error_Show_Action(shader->errorText, true);
    g_pfnErrorLocation = s_savedLocation;
    s_reporting = nullptr;
}

// ---- register writes

int32_t ToRegisterInt(double v)
{
    // NaN and values past the integer range give 0 rather than the minimum.
    if (!std::isfinite(v)) return 0;
    return Real_ToInt32(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Turns a handle into a constant of the current shader, or null. The -1 of a failed name search
// ends here, which is why built-in uniforms that a shader does not declare can be written without
// a test. Samplers are refused because they hold a stage, not register values.
const ShaderConstant* Target(int handle)
{
    const CShader* s = g_pCurrentShader;
    if (!s || !s->program || handle < 0 || size_t(handle) >= s->program->constants.size()) return nullptr;
    const ShaderConstant& c = s->program->constants[size_t(handle)];
    if (GfxRegisterSet(c.type) == GfxRegisterSet::Sampler) return nullptr;
    return &c;
}

// Writes regs registers of four values (block) into the constant's register
// set, converted to what the set holds. Boolean registers hold one value
// each: they receive the values as given (flat, count of them).
void Store(const ShaderConstant& c, const double* block, uint32_t regs, const double* flat, uint32_t count)
{
    GfxDevice* d = g_pD3DDevice;
    if (!d) return;
    const uint32_t start = uint32_t(c.registerIndex);
    const bool vs = c.vertex != 0;
    // The register set decides the conversion, whatever type the caller used: integers written to
    // a float constant arrive as floats, and floats written to an integer constant go through
    // ToRegisterInt.
    switch (GfxRegisterSet(c.type)) {
    case GfxRegisterSet::Float4: {
        if (regs == 0) return;
        std::vector<float> f(size_t(regs) * 4);
        for (size_t i = 0; i < f.size(); ++i) f[i] = float(block[i]);
        if (vs) d->SetVertexShaderConstantF(start, f.data(), regs);
        else d->SetPixelShaderConstantF(start, f.data(), regs);
        break;
    }
    case GfxRegisterSet::Int4: {
        if (regs == 0) return;
        std::vector<int32_t> v(size_t(regs) * 4);
        for (size_t i = 0; i < v.size(); ++i) v[i] = ToRegisterInt(block[i]);
        if (vs) d->SetVertexShaderConstantI(start, v.data(), regs);
        else d->SetPixelShaderConstantI(start, v.data(), regs);
        break;
    }
    case GfxRegisterSet::Bool: {
        // Limited to the registers that the constant owns, as the callers limit regs for the other
        // two sets.
        const uint32_t n = std::min(count, uint32_t(c.registerCount));
        if (n == 0) return;
        std::vector<int32_t> v(n);
        for (uint32_t i = 0; i < n; ++i) v[i] = ToRegisterInt(flat[i]);
        if (vs) d->SetVertexShaderConstantB(start, v.data(), n);
        else d->SetPixelShaderConstantB(start, v.data(), n);
        break;
    }
    default: break;
    }
}

bool SetOne(int handle, int n, const double values[4])
{
    const ShaderConstant* c = Target(handle);
    if (!c) return false;
    // A count outside 1 to 4 is pulled into range. Components past n are written as zero, so n = 2
    // stores (a, b, 0, 0) and does not keep what the register held.
    n = std::clamp(n, 1, 4);
    double block[4] = {};
    for (int i = 0; i < n; ++i) block[i] = values[i];
    // A constant that owns no registers gives 0 here, and Store then writes nothing.
    Store(*c, block, std::min<uint32_t>(1, uint32_t(c->registerCount)), block, uint32_t(n));
    return true;
}

// Spreads tightly packed values over registers of four. For a constant of three columns and one
// row, 7 values make (7 + 2) / 3 = 3 elements, stored as (v0, v1, v2, 0), (v3, v4, v5, 0) and (v6,
// 0, 0, 0).
bool SetArray(int handle, int n, const double* values)
{
    const ShaderConstant* c = Target(handle);
    if (!c || n <= 0) return false;
    const uint32_t regCount = uint32_t(c->registerCount);
    // Whole vectors of four already have the layout of the registers, so they go out without a
    // copy.
    if (c->columns == 4 && c->rows == 1 && n % 4 == 0) {
        Store(*c, values, std::min(uint32_t(n) / 4, regCount), values, uint32_t(n));
        return true;
    }
    const int columns = std::clamp(c->columns, 1, 4);
    const int rows = std::max(c->rows, 1);
    const int size = columns * rows;
    const int elements = (n + size - 1) / size;
    const size_t r = size_t(elements) * size_t(rows);
    // Never more registers than the constant has: the rest of the values
    // would land in registers it does not own.
    const size_t written = std::min<size_t>(r, regCount);
    std::vector<double> block(r * 4, 0.0);
    int next = 0;
    for (size_t reg = 0; reg < r && next < n; ++reg)
        for (int col = 0; col < columns && next < n; ++col) block[reg * 4 + size_t(col)] = values[next++];
    // Square matrices of a kind 1 shader are transposed within each element. Rows lie four values
    // apart even for smaller matrices, so in a 3 x 3 one positions 1 and 4 change places. Matrices
    // that are not square keep the order given.
    if (rows >= 2 && rows == columns && g_pCurrentShader->kind == 1) {
        for (int e = 0; e < elements; ++e) {
            double* m = &block[size_t(e) * size_t(rows) * 4];
            for (int i = 0; i < rows; ++i)
                for (int j = i + 1; j < rows; ++j) std::swap(m[i * 4 + j], m[j * 4 + i]);
        }
    }
    // The original values go along as well, because boolean registers take one value each and must
    // not receive the padding.
    Store(*c, block.data(), uint32_t(written), values, uint32_t(n));
    return true;
}

// Sends the five transforms as one array, which the shader indexes in this order: view,
// projection, world, world-view, world-view-projection. The order is fixed by what shaders expect
// at each index, so it must not change.
void UploadMatrices()
{
    const CShader* s = g_pCurrentShader;
    if (!s || !s->program || s->matrices < 0) return;
    const GfxMatrix* five[5] = {&g_Matrices[kMatrixView], &g_ProjectionApplied, &g_Matrices[kMatrixWorld],
                                &g_MatrixWorldView, &g_MatrixWorldViewProj};
    // Five matrices of 16 values each.
    float values[80];
    for (int k = 0; k < 5; ++k) std::memcpy(values + k * 16, five[k]->m, sizeof(float) * 16);
    GR_Shader_SetUniformMatrix(s->matrices, 5, values);
}

// The first constant named as given, searched with a "_" in front first.
const ShaderConstant* Lookup(const CShader* shader, const char* name, int* index)
{
    // The prefixed name is searched through the whole list before the plain one is tried. Vertex
    // constants stand first in the list, so a name that both stages declare gives the vertex
    // stage's entry. The returned pointer lies inside the program's list and ends when that list
    // is rebuilt.
    if (!shader || !shader->program || !name) return nullptr;
    const std::vector<ShaderConstant>& list = shader->program->constants;
    const std::string prefixed = std::string("_") + name;
    for (const std::string& want : {prefixed, std::string(name)})
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == want) {
                if (index) *index = int(i);
                return &list[i];
            }
    return nullptr;
}

// ---- reading the chunk

bool Text(const uint8_t* package, uint32_t size, uint32_t offset, const char*& out, uint32_t entry)
{
    if (Package_ReadString(package, size, offset, out)) return true;
    return Package_Fail("SHDR: a text of shader entry %u lies outside the package", entry);
}

// A blob with a size lies inside the chunk; one without (blobs 4 and 5)
// starts inside it.
bool Blob(const PackageChunk& chunk, const uint8_t* package, uint32_t offset, const uint32_t* bytes,
          const uint8_t*& out, uint32_t entry)
{
    out = nullptr;
    // Offset 0 means that the entry has no such blob, which is not an error; out stays null.
    if (offset == 0) return true;
    // Summed in 64 bits, so a large offset and size cannot wrap round and pass the test. A blob
    // without a size counts as one byte.
    const uint64_t end = uint64_t(offset) + (bytes ? *bytes : 1);
    if (offset < chunk.offset || end > chunk.end())
        return Package_Fail("SHDR: a blob of shader entry %u lies outside the chunk", entry);
    out = package + offset;
    return true;
}

// One entry as read and checked, before it becomes a CShader. It owns none of the texts or blobs;
// just the first four blobs have a size.
struct EntryRead {
    const char* name = nullptr;
    uint32_t kind = 0;
    const char* sources[8] = {};
    const uint8_t* blobs[kShaderBlobs] = {};
    uint32_t sizes[4] = {};
    std::vector<const char*> attributes;
};

// Reads an entry in order: name, kind, eight source texts, attribute count and attribute names,
// then the version and blobs if the kind's top bit is set. It returns false at the first fault,
// and e may then be partly filled.
bool ReadEntry(const PackageChunk& chunk, const uint8_t* package, uint32_t size, uint32_t at, uint32_t index,
               EntryRead& e)
{
    ByteReader r = ByteReader(package, size).from(at);
    const uint32_t nameRef = r.u32();
    const uint32_t kind = r.u32();
    uint32_t sourceRefs[8];
    for (uint32_t& s : sourceRefs) s = r.u32();
    const uint32_t attributeCount = r.u32();
    if (!r.ok()) return Package_Fail("SHDR: shader entry %u at %u lies outside the package", index, at);
    // Checked before the resize below, so that a damaged count cannot ask for a huge block of
    // memory.
    if (attributeCount > chunk.size / 4 || !r.fits(attributeCount, 4))
        return Package_Fail("SHDR: shader entry %u has %u attributes, more than the chunk holds", index,
                            attributeCount);
    if (!Text(package, size, nameRef, e.name, index)) return false;
    for (int i = 0; i < 8; ++i)
        if (!Text(package, size, sourceRefs[i], e.sources[i], index)) return false;
    e.attributes.resize(attributeCount);
    for (uint32_t i = 0; i < attributeCount; ++i)
        if (!Text(package, size, r.u32(), e.attributes[i], index)) return false;
    e.kind = kind & ~kExtendedEntry;
    if (kind & kExtendedEntry) {
        const uint32_t version = r.u32();
        uint32_t offsets[kShaderBlobs] = {};
        // Version 0 has no blobs, version 1 adds four pairs of offset and size, and version 2 adds
        // two more, whose second word is read to keep the position but not used.
        if (version >= 1)
            for (int b = 0; b < 4; ++b) {
                offsets[b] = r.u32();
                e.sizes[b] = r.u32();
            }
        if (version >= 2) {
            offsets[4] = r.u32();
            r.u32();
            offsets[5] = r.u32();
            r.u32();
        }
        if (!r.ok()) return Package_Fail("SHDR: the blob list of shader entry %u lies outside the package", index);
        // Offsets that were not read are still 0, so their blobs come out as null.
        for (int b = 0; b < kShaderBlobs; ++b)
            if (!Blob(chunk, package, offsets[b], b < 4 ? &e.sizes[b] : nullptr, e.blobs[b], index)) return false;
    }
    return true;
}

} // namespace

// Keeps its own copy of the text and points errorText at it. A non-null errorText is what marks a
// shader as failed, even when the text is empty.
void CShader::SetError(const std::string& text, int stage)
{
    errorStore = text;
    errorText = errorStore.c_str();
    errorStage = stage;
}

// ---- table

void Shader_FreeAll()
{
    // The programs are taken off the device before they are released, so that it is not left with
    // a shader about to go.
    if (g_pCurrentShader && g_pCurrentShader->program && g_pD3DDevice) {
        g_pD3DDevice->SetVertexShader(nullptr);
        g_pD3DDevice->SetPixelShader(nullptr);
    }
    for (CShader* s : s_shaders) {
        GR_Shader_FreeProgram(s->program);
        delete s;
    }
    s_shaders.clear();
    g_pPendingShader = g_pCurrentShader = nullptr;
    g_bShaderDirty = false;
    g_BaseTextureStage = 0;
}

// Replaces the whole table: the old shaders are gone even when the new chunk is then rejected.
// Returns false for a damaged chunk, but true when a shader fails to compile, since that failure
// is kept in the shader itself.
bool Shader_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    Shader_FreeAll();
    ByteReader r = ByteReader(package, size).at(chunk.offset, chunk.size);
    const uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("SHDR: %u entries do not fit the chunk", count);
    // Every entry is read and checked before the first is added: a bad
    // chunk leaves no half-filled table.
    std::vector<EntryRead> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.u32();
        // A zero offset is an empty entry and takes no place in the table, so later shaders move
        // up: with entries A, empty, B, shader B gets index 1.
        if (at == 0) continue;
        EntryRead e;
        if (!ReadEntry(chunk, package, size, at, i, e)) return false;
        entries.push_back(std::move(e));
    }
    // The pairs are translated in parallel first; each compilation below
    // then finds its translation waiting. All of a package's translations
    // share one budget of time.
    GL_StartTranslationBudget();
    if (g_pD3DDevice) {
        std::vector<std::pair<GfxShaderStage, std::string>> programs;
        for (const EntryRead& e : entries) {
            const char* vs = e.sources[kShaderDirect3DPair * 2];
            const char* ps = e.sources[kShaderDirect3DPair * 2 + 1];
            // The same condition under which GR_Shader_Compile gives up, so nothing is translated
            // that will not be compiled.
            if (!vs || !*vs || !ps || !*ps) continue;
            programs.emplace_back(GfxShaderStage::Vertex, vs);
            programs.emplace_back(GfxShaderStage::Pixel, ps);
        }
        // One pair makes two programs; translating ahead starts with the second pair.
        if (programs.size() > 2) GL_TranslateHlslAhead(programs);
    }
    for (const EntryRead& e : entries) {
        CShader* s = Shader_Add(e.name, e.kind, e.sources, e.blobs, e.sizes, int(e.attributes.size()),
                                e.attributes.data());
        // False without an error text means that a source of the pair is missing. Such a shader
        // gets a text of its own here, so that binding it is reported instead of quietly doing
        // nothing.
        if (!GR_Shader_Compile(s) && !s->errorText) {
            g_DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                   s->name ? s->name : "");
            s->SetError("Invalid shader", 0);
        }
    }
    // Every shader has been compiled by now, so translations made ahead have no further use.
    GL_ForgetTranslationsAhead();
    return true;
}

// Adds a shader without compiling it. The pointers are stored as given, not the texts, and a null
// array leaves its fields null or zero.
CShader* Shader_Add(const char* name, uint32_t kind, const char* const sources[8], const uint8_t* const blobs[6],
                    const uint32_t sizes[4], int attributeCount, const char* const* attributes)
{
    auto* s = new CShader();
    // Taken before the shader is appended, so it equals the position that the shader is about to
    // get.
    s->index = int(s_shaders.size());
    s->name = name;
    s->kind = kind & ~kExtendedEntry;
    // The sources alternate between vertex and fragment: pair p lies at p * 2 and p * 2 + 1, so
    // pair 1 is sources 2 and 3.
    for (int p = 0; p < kShaderSourcePairs; ++p) {
        s->vertexSource[p] = sources ? sources[p * 2] : nullptr;
        s->fragmentSource[p] = sources ? sources[p * 2 + 1] : nullptr;
    }
    for (int b = 0; b < kShaderBlobs; ++b) s->blobs[b] = blobs ? blobs[b] : nullptr;
    for (int b = 0; b < 4; ++b) s->blobSizes[b] = sizes ? sizes[b] : 0;
    for (int i = 0; i < attributeCount; ++i) s->attributes.push_back(attributes ? attributes[i] : nullptr);
    s_shaders.push_back(s);
    return s;
}

int Shader_Count() { return int(s_shaders.size()); }

CShader* Shader_Get(int index)
{
    return index >= 0 && index < Shader_Count() ? s_shaders[size_t(index)] : nullptr;
}

bool Shader_Exists(int index) { return Shader_Get(index) != nullptr; }

// The comparison is exact, including case, and the first of two shaders with equal names is found.
int Shader_Find(const char* name)
{
    if (!name) return -1;
    for (const CShader* s : s_shaders)
        if (s->name && std::strcmp(s->name, name) == 0) return s->index;
    return -1;
}

void Shader_Set(CShader* shader)
{
    if (g_pPendingShader == shader) return;
    g_pPendingShader = shader;
    // Compared with the current shader, not the former pending one: going from A to B and back to
    // A before anything is applied clears the flag, and no rebind is needed.
    g_bShaderDirty = shader != g_pCurrentShader;
}

void Shader_Apply()
{
    // Vertices queued so far belong to the old shader and must be drawn before it is replaced.
    GraphicsFlush();
    g_pCurrentShader = g_pPendingShader;
    g_bShaderDirty = false;
    // The current pointer is already set at this point because the uniform writers called by the
    // upload resolve their handles through it.
    GR_Shader_Bind(g_pCurrentShader);
    GR_Shader_UploadBuiltins();
}

// ---- programs

bool GR_Shader_Compile(CShader* shader)
{
    // Returns false in two ways: with an error text when the device is absent or a stage fails,
    // and without one when the shader has no complete source pair. Shader_Load relies on that
    // difference.
    if (!shader) return false;
    const char* vsText = shader->vertexSource[kShaderDirect3DPair];
    const char* psText = shader->fragmentSource[kShaderDirect3DPair];
    if (!vsText || !*vsText || !psText || !*psText) return false;
    const char* name = shader->name ? shader->name : "";
    GfxDevice* d = g_pD3DDevice;
    if (!d) {
        shader->SetError(kCompileFailed, 0);
        return false;
    }
    auto* program = new CShaderProgram();
    std::string messages;
    if (d->CreateVertexShader(vsText, &program->vertexShader, &messages) != GfxResult::Ok) {
        delete program;
        if (messages.empty()) {
            shader->SetError(kCompileFailed, 0);
        } else {
            shader->SetError(messages, 0);
            g_DebugConsole->Output("Error in vertex shader \"%s\":\n\n %s\n", name, messages.c_str());
        }
        return false;
    }
    // Our compiler warns where the original one did not: warnings are logged
    // and the program is used.
    if (!messages.empty()) g_DebugConsole->Output("Warnings in vertex shader \"%s\":\n\n %s\n", name, messages.c_str());
    // Without this, warnings of the vertex stage would be reported again as messages of the
    // fragment stage.
    messages.clear();
    if (d->CreatePixelShader(psText, &program->pixelShader, &messages) != GfxResult::Ok) {
        // The vertex shader exists by now, so the whole program is freed here and not just the
        // struct as above.
        GR_Shader_FreeProgram(program);
        if (messages.empty()) {
            shader->SetError(kCompileFailed, 1);
        } else {
            shader->SetError(messages, 1);
            g_DebugConsole->Output("Error in fragment shader \"%s\"\n\n %s\n", name, messages.c_str());
        }
        return false;
    }
    if (!messages.empty())
        g_DebugConsole->Output("Warnings in fragment shader \"%s\":\n\n %s\n", name, messages.c_str());
    // Attached once both stages exist, so a shader has either a complete program or none from this
    // call. The constant search below needs it in place.
    shader->program = program;
    GR_Shader_FindBuiltinConstants(shader);
    return true;
}

// Joins the constants of both stages into one list, vertex first, and looks up the built-in
// uniforms in it. With 5 vertex constants, the first pixel constant gets position 5; that position
// is the uniform handle, while c.handle stays 0, its place in its own stage's table.
void GR_Shader_FindBuiltinConstants(CShader* shader)
{
    if (!shader || !shader->program) return;
    CShaderProgram* p = shader->program;
    p->constants.clear();
    for (GfxShader* program : {p->vertexShader, p->pixelShader}) {
        if (!program) continue;
        const std::vector<GfxShaderConstant>& table = program->Constants();
        for (size_t i = 0; i < table.size(); ++i) {
            const GfxShaderConstant& g = table[i];
            ShaderConstant c;
            c.name = g.name;
            c.handle = int(i);
            c.vertex = program == p->vertexShader ? 1 : 0;
            c.registerIndex = int(g.registerIndex);
            c.registerCount = int(g.registerCount);
            c.parameterClass = int(g.constantClass);
            c.type = int(g.registerSet);
            c.bytes = int(g.bytes);
            c.columns = int(g.columns);
            c.rows = int(g.rows);
            c.elementSize = c.columns * c.rows;
            c.elements = int(g.elements);
            p->constants.push_back(std::move(c));
        }
    }
    // This one holds the sampler's register, that is a texture stage, whereas the fields below
    // hold list positions. All of them are -1 when the shader lacks the name.
    shader->baseTexture = GR_Shader_FindSampler(shader, "tq_BaseTexture");
    shader->matrices = GR_Shader_FindUniform(shader, "tq_Matrices");
    shader->lightsDirection = GR_Shader_FindUniform(shader, "tq_Lights_Direction");
    shader->lightsPosRange = GR_Shader_FindUniform(shader, "tq_Lights_PosRange");
    shader->lightsColour = GR_Shader_FindUniform(shader, "tq_Lights_Colour");
    shader->ambientColour = GR_Shader_FindUniform(shader, "tq_AmbientColour");
    shader->lightingEnabled = GR_Shader_FindUniform(shader, "tq_LightingEnabled");
}

int GR_Shader_FindUniform(const CShader* shader, const char* name)
{
    int index = -1;
    Lookup(shader, name, &index);
    return index;
}

// Gives the register and not the list position, so the result must not be passed to the uniform
// writers.
int GR_Shader_FindSampler(const CShader* shader, const char* name)
{
    const ShaderConstant* c = Lookup(shader, name, nullptr);
    return c ? c->registerIndex : -1;
}

void GR_Shader_Bind(CShader* shader)
{
    GfxDevice* d = g_pD3DDevice;
    // Null takes both programs off the device, which returns drawing to its fixed functions.
    if (!shader) {
        if (d) {
            d->SetVertexShader(nullptr);
            d->SetPixelShader(nullptr);
        }
        return;
    }
    // A failed shader is reported when it is bound, not when it is loaded, so a broken one that is
    // not used causes no report. The programs bound before it stay on the device.
    if (shader->errorText) {
        ReportFatal(shader);
        return;
    }
    if (!shader->program || !d) return;
    d->SetVertexShader(shader->program->vertexShader);
    d->SetPixelShader(shader->program->pixelShader);
}

// Accepts null and a program with one stage, so it serves both the table and a compilation that
// failed half way.
void GR_Shader_FreeProgram(CShaderProgram* program)
{
    if (!program) return;
    if (program->vertexShader) program->vertexShader->Release();
    if (program->pixelShader) program->pixelShader->Release();
    delete program;
}

// ---- uniform writers

bool GR_Shader_SetUniformF(int handle, int n, float a, float b, float c, float d)
{
    const double v[4] = {a, b, c, d};
    return SetOne(handle, n, v);
}

bool GR_Shader_SetUniformI(int handle, int n, float a, float b, float c, float d)
{
    // Fractions are cut towards zero: 2.7 gives 2 and -2.7 gives -2. The values stay doubles, and
    // Store converts them to what the register set holds.
    const double v[4] = {std::trunc(double(a)), std::trunc(double(b)), std::trunc(double(c)), std::trunc(double(d))};
    return SetOne(handle, n, v);
}

// Shares the integer path, so a fraction such as 0.5 is cut to 0 and counts as false.
bool GR_Shader_SetUniformB(int handle, int n, float a, float b, float c, float d)
{
    return GR_Shader_SetUniformI(handle, n, a, b, c, d);
}

bool GR_Shader_SetUniformFArray(int handle, int n, const float* values)
{
    if (!values || n <= 0) return false;
    std::vector<double> v(values, values + n);
    return SetArray(handle, n, v.data());
}

bool GR_Shader_SetUniformIArray(int handle, int n, const int* values)
{
    if (!values || n <= 0) return false;
    // A double holds each 32-bit integer exactly, so the detour through SetArray loses nothing.
    std::vector<double> v(values, values + n);
    return SetArray(handle, n, v.data());
}

// Each matrix takes four registers and 16 values. A constant that owns 3 registers gets regs = 3
// and matrices = 1, so one whole matrix is still read from values although its last row is not
// sent; the caller must supply whole matrices.
bool GR_Shader_SetUniformMatrix(int handle, int count, const float* values)
{
    const ShaderConstant* c = Target(handle);
    if (!c || !values || count <= 0) return false;
    // The transposition is the one that SetArray makes for kind 1 shaders, here for 4 x 4
    // constants: value 1 goes to position 4 and value 4 to position 1.
    const bool transpose = c->columns == 4 && c->rows == 4 && g_pCurrentShader->kind == 1;
    // Never past the constant's own registers.
    const uint32_t regs = std::min(uint32_t(count) * 4, uint32_t(c->registerCount));
    const uint32_t matrices = (regs + 3) / 4;
    std::vector<double> block(size_t(matrices) * 16);
    for (uint32_t k = 0; k < matrices; ++k)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                block[k * 16 + uint32_t(i * 4 + j)] = values[k * 16 + uint32_t(transpose ? j * 4 + i : i * 4 + j)];
    Store(*c, block.data(), regs, block.data(), uint32_t(block.size()));
    return true;
}

// ---- built-in uniforms

void GR_Shader_UploadBuiltins()
{
    CShader* s = g_pCurrentShader;
    if (!s) {
        // Drawing without a shader takes its texture from stage 0.
        g_BaseTextureStage = 0;
        return;
    }
    UploadMatrices();
    g_BaseTextureStage = s->baseTexture;
    float colours[kLightCount][4];
    // The enable value is multiplied into the colour, so a light with enable 0 reaches the shader
    // as black and adds nothing.
    for (int i = 0; i < kLightCount; ++i)
        for (int k = 0; k < 4; ++k) colours[i][k] = g_LightColour[i][k] * g_LightEnable[i];
    const uint32_t a = g_LightAmbient;
    // The lowest byte becomes the first component: 0xFF000080 gives 128 / 255, about 0.5, then 0,
    // 0 and 1.
    GR_Shader_SetUniformF(s->ambientColour, 4, float(a & 0xFF) / 255.0f, float((a >> 8) & 0xFF) / 255.0f,
                          float((a >> 16) & 0xFF) / 255.0f, float((a >> 24) & 0xFF) / 255.0f);
    GR_Shader_SetUniformFArray(s->lightsDirection, kLightCount * 4, &g_LightDirection[0][0]);
    GR_Shader_SetUniformFArray(s->lightsColour, kLightCount * 4, &colours[0][0]);
    GR_Shader_SetUniformFArray(s->lightsPosRange, kLightCount * 4, &g_LightPosRange[0][0]);
    GR_Shader_SetUniformB(s->lightingEnabled, 1, g_LightingOn ? 1.0f : 0.0f, 0, 0, 0);
}

// The shader holds copies of the matrices in its registers, so each change must be sent again or
// it would draw with the old transforms.
void GR_Shader_MatricesChanged() { UploadMatrices(); }

// Binds the current shader and sends the built-in uniforms once more. Other uniform values are not
// kept in this code, so they are not sent again here.
void GR_Shader_AfterDeviceReset()
{
    CShader* s = g_pCurrentShader;
    if (!s || !s->program) return;
    GR_Shader_Bind(s);
    GR_Shader_UploadBuiltins();
}
