#include "platform/gfx/gl/GLShaderTranslator.h"

// The library is built with its HLSL front end; these declarations need the same switch.
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <map>
#include <mutex>
#include <thread>

#include "core/ByteReader.h"
#include "platform/gfx/gl/GLShaderMacros.h"

namespace {

constexpr SpvDecoration kSemanticDecoration = SpvDecoration(5635);   // the HLSL semantic string

void EnsureGlslang()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// "TEXCOORD3" -> ("TEXCOORD", 3); names compare upper case.
void SplitSemantic(const char* text, std::string& name, uint32_t& index)
{
    name.clear();
    index = 0;
    if (!text) return;
    std::string s;
    for (const char* p = text; *p; ++p) s += char(std::toupper(uint8_t(*p)));
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(uint8_t(s[digits - 1]))) --digits;
    name = s.substr(0, digits);
    if (digits < s.size()) index = uint32_t(std::stoul(s.substr(digits)));
}

int UsageOfSemantic(const std::string& name)
{
    static const char* const kNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                         "TEXCOORD", "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT",
                                         "COLOR", "FOG", "DEPTH", "SAMPLE"};
    for (int i = 0; i < 14; ++i)
        if (name == kNames[i]) return i;
    return -1;
}

struct Spvc {
    spvc_context ctx = nullptr;
    ~Spvc()
    {
        if (ctx) spvc_context_destroy(ctx);
    }
};

bool ReflectConstants(spvc_compiler comp, spvc_resources res, GfxShaderStage stage, GLTranslatedShader& out,
                      std::string& errors)
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    if (count > 1) {
        errors = "constant buffers are not available to these programs: use global constants";
        return false;
    }
    const char* block = stage == GfxShaderStage::Vertex ? "gfx_vs" : "gfx_ps";
    uint32_t next[3] = {0, 0, 0};   // bool, int, float register counters
    for (size_t b = 0; b < count; ++b) {
        spvc_compiler_set_name(comp, list[b].id, block);
        spvc_compiler_set_name(comp, list[b].base_type_id, (std::string(block) + "_constants").c_str());
        spvc_type type = spvc_compiler_get_type_handle(comp, list[b].base_type_id);
        unsigned members = spvc_type_get_num_member_types(type);
        for (unsigned m = 0; m < members; ++m) {
            spvc_type_id mid = spvc_type_get_member_type(type, m);
            spvc_type mt = spvc_compiler_get_type_handle(comp, mid);
            GfxShaderConstant c;
            const char* hlslName = spvc_compiler_get_member_name(comp, list[b].base_type_id, m);
            c.name = hlslName ? hlslName : "";
            std::string glslName = "m" + std::to_string(m);
            spvc_compiler_set_member_name(comp, list[b].base_type_id, m, glslName.c_str());
            GLUniformSlot u;
            u.glslName = std::string(block) + "." + glslName;
            u.elements = 1;
            for (unsigned d = 0; d < spvc_type_get_num_array_dimensions(mt); ++d)
                u.elements *= std::max<uint32_t>(1, spvc_type_get_array_dimension(mt, d));
            spvc_basetype base = spvc_type_get_basetype(mt);
            uint32_t vecSize = spvc_type_get_vector_size(mt), cols = spvc_type_get_columns(mt);
            if (base == SPVC_BASETYPE_STRUCT) {
                errors = "structure constants are not available to these programs: " + c.name;
                return false;
            }
            if (base == SPVC_BASETYPE_FP32) {
                c.registerSet = GfxRegisterSet::Float4;
            } else if (base == SPVC_BASETYPE_INT32) {
                c.registerSet = GfxRegisterSet::Int4;
            } else if (base == SPVC_BASETYPE_UINT32 || base == SPVC_BASETYPE_BOOLEAN) {
                c.registerSet = GfxRegisterSet::Bool;   // booleans reach uniform blocks as unsigned integers
                u.isUnsigned = true;
            } else {
                errors = "constant of an unsupported type: " + c.name;
                return false;
            }
            u.set = c.registerSet;
            if (cols > 1) {
                if (c.registerSet != GfxRegisterSet::Float4) {
                    errors = "integer matrices are not available: " + c.name;
                    return false;
                }
                // SPIR-V columns are the HLSL rows; with the row-major decoration
                // the stored vectors are HLSL columns, one register each.
                bool rowMajor = spvc_compiler_has_member_decoration(comp, list[b].base_type_id, m, SpvDecorationRowMajor);
                u.matrix = true;
                u.columns = cols;
                u.rows = vecSize;
                u.rowVectors = rowMajor;
                u.vectorsPerElement = rowMajor ? vecSize : cols;
                c.rows = cols;
                c.columns = vecSize;
                c.constantClass = rowMajor ? GfxConstantClass::MatrixColumns : GfxConstantClass::MatrixRows;
            } else {
                u.columns = vecSize;
                u.vectorsPerElement = c.registerSet == GfxRegisterSet::Bool ? vecSize : 1;
                c.rows = 1;
                c.columns = vecSize;
                c.constantClass = vecSize > 1 ? GfxConstantClass::Vector : GfxConstantClass::Scalar;
            }
            c.elements = u.elements;
            c.registerCount = u.vectorsPerElement * u.elements;
            c.bytes = c.rows * c.columns * 4 * c.elements;
            uint32_t& counter = next[uint32_t(c.registerSet)];
            c.registerIndex = counter;
            u.reg = counter;
            counter += c.registerCount;
            out.constants.push_back(c);
            out.uniforms.push_back(u);
        }
    }
    uint32_t limitF = stage == GfxShaderStage::Vertex ? kGfxVertexShaderFloatRegisters : kGfxPixelShaderFloatRegisters;
    if (next[2] > limitF || next[1] > kGfxShaderIntRegisters || next[0] > kGfxShaderBoolRegisters) {
        errors = "the program's constants need more registers than the device has";
        return false;
    }

    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        GfxShaderConstant c;
        c.name = list[i].name ? list[i].name : "";
        c.registerSet = GfxRegisterSet::Sampler;
        c.registerIndex = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
        c.registerCount = 1;
        c.constantClass = GfxConstantClass::Object;
        std::string glslName = std::string(stage == GfxShaderStage::Vertex ? "gfx_vs_s" : "gfx_ps_s") + std::to_string(i);
        spvc_compiler_set_name(comp, list[i].id, glslName.c_str());
        out.constants.push_back(c);
        out.samplers.push_back(GLSamplerSlot{glslName, c.registerIndex});
    }
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &list, &count);
    if (count > 0) {
        errors = "separate textures and sampler states are not available: use sampler2D and tex2D";
        return false;
    }
    return true;
}

// Vertex inputs get their semantic's attribute location; values between the
// programs and the pixel program's outputs get names after their semantics.
bool AssignInterface(spvc_compiler comp, spvc_resources res, GfxShaderStage stage, std::string& errors)
{
    auto each = [&](spvc_resource_type kind, auto&& fn) {
        const spvc_reflected_resource* list = nullptr;
        size_t count = 0;
        spvc_resources_get_resource_list_for_type(res, kind, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            std::string name;
            uint32_t index;
            SplitSemantic(spvc_compiler_get_decoration_string(comp, list[i].id, kSemanticDecoration), name, index);
            if (!fn(list[i].id, name, index)) return false;
        }
        return true;
    };
    bool ok = true;
    if (stage == GfxShaderStage::Vertex) {
        ok = each(SPVC_RESOURCE_TYPE_STAGE_INPUT, [&](SpvId id, const std::string& name, uint32_t index) {
            int loc = GL_AttributeLocation(uint32_t(UsageOfSemantic(name)), index);
            if (UsageOfSemantic(name) < 0 || loc < 0) {
                errors = "vertex input without a usable semantic: " + name + std::to_string(index);
                return false;
            }
            spvc_compiler_set_decoration(comp, id, SpvDecorationLocation, unsigned(loc));
            spvc_compiler_set_name(comp, id, ("gfx_a_" + name + std::to_string(index)).c_str());
            return true;
        });
        ok = ok && each(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, [&](SpvId id, const std::string& name, uint32_t index) {
            spvc_compiler_set_name(comp, id, ("gfx_v_" + name + std::to_string(index)).c_str());
            return true;
        });
    } else {
        ok = each(SPVC_RESOURCE_TYPE_STAGE_INPUT, [&](SpvId id, const std::string& name, uint32_t index) {
            spvc_compiler_set_name(comp, id, ("gfx_v_" + name + std::to_string(index)).c_str());
            return true;
        });
        ok = ok && each(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, [&](SpvId id, const std::string& name, uint32_t index) {
            spvc_compiler_set_decoration(comp, id, SpvDecorationLocation, index);
            spvc_compiler_set_name(comp, id, ("gfx_o_" + name + std::to_string(index)).c_str());
            return true;
        });
    }
    return ok;
}

}  // namespace

int GL_AttributeLocation(uint32_t usage, uint32_t index)
{
    switch (GfxDeclUsage(usage)) {
    case GfxDeclUsage::Position: case GfxDeclUsage::PositionT: return index == 0 ? 0 : -1;
    case GfxDeclUsage::Normal: return index == 0 ? 1 : -1;
    case GfxDeclUsage::Color: return index < 2 ? int(2 + index) : -1;
    case GfxDeclUsage::TexCoord: return index < 8 ? int(4 + index) : -1;
    case GfxDeclUsage::BlendWeight: return index == 0 ? 12 : -1;
    case GfxDeclUsage::BlendIndices: return index == 0 ? 13 : -1;
    case GfxDeclUsage::Tangent: return index == 0 ? 14 : -1;
    case GfxDeclUsage::Binormal: return index == 0 ? 15 : -1;
    default: return -1;
    }
}

namespace {

bool TranslateHere(GfxShaderStage stage, const std::string& hlsl, GLTranslatedShader& out, std::string& errors)
{
    out = GLTranslatedShader{};
    errors.clear();
    EnsureGlslang();
    EShLanguage lang = stage == GfxShaderStage::Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(lang);
    const char* text = hlsl.c_str();
    int length = int(hlsl.size());
    shader.setStringsWithLengths(&text, &length, 1);
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    auto messages = EShMessages(EShMsgSpvRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        errors = shader.getInfoLog();
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) {
        errors = program.getInfoLog();
        return false;
    }
    std::vector<unsigned> spirv;
    glslang::SpvOptions options;
    options.disableOptimizer = false;   // HLSL needs the legalisation passes
    glslang::GlslangToSpv(*program.getIntermediate(lang), spirv, &options);

    Spvc s;
    spvc_context_create(&s.ctx);
    spvc_parsed_ir ir = nullptr;
    spvc_compiler comp = nullptr;
    if (spvc_context_parse_spirv(s.ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(s.ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) != SPVC_SUCCESS) {
        errors = spvc_context_get_last_error_string(s.ctx);
        return false;
    }
    spvc_resources res = nullptr;
    spvc_compiler_create_shader_resources(comp, &res);
    if (!ReflectConstants(comp, res, stage, out, errors) || !AssignInterface(comp, res, stage, errors)) return false;
    spvc_compiler_options opts = nullptr;
    spvc_compiler_create_compiler_options(comp, &opts);
    spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
    spvc_compiler_install_compiler_options(comp, opts);
    const char* glsl = nullptr;
    if (spvc_compiler_compile(comp, &glsl) != SPVC_SUCCESS || !glsl) {
        errors = spvc_context_get_last_error_string(s.ctx);
        return false;
    }
    out.glsl = glsl;
    size_t at = out.glsl.find("void main()");
    if (at == std::string::npos) {
        errors = "no entry point in the translated program";
        return false;
    }
    out.glsl.replace(at, 11, "void gfx_main()");
    // A vertex program's POSITION output is the clip-space position: the
    // device's wrapper takes it from a plain variable.
    if (stage == GfxShaderStage::Vertex) {
        size_t pos = out.glsl.find("out vec4 gfx_v_POSITION0;");
        if (pos != std::string::npos) out.glsl.erase(pos, 4);
        else if (out.glsl.find("gl_Position") == std::string::npos) {
            errors = "the vertex program writes no POSITION";
            return false;
        }
    }
    return true;
}

// ---- the result as bytes, from the compiling child to the device

void PutU32(std::string& b, uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
void PutStr(std::string& b, const std::string& s)
{
    PutU32(b, uint32_t(s.size()));
    b += s;
}

std::string Encode(bool ok, const GLTranslatedShader& t, const std::string& errors)
{
    std::string b;
    PutU32(b, ok ? 1 : 0);
    PutStr(b, errors);
    PutStr(b, t.glsl);
    PutU32(b, uint32_t(t.constants.size()));
    for (const GfxShaderConstant& c : t.constants) {
        PutStr(b, c.name);
        for (uint32_t v : {uint32_t(c.registerSet), c.registerIndex, c.registerCount, uint32_t(c.constantClass), c.rows,
                           c.columns, c.elements, c.bytes})
            PutU32(b, v);
    }
    PutU32(b, uint32_t(t.uniforms.size()));
    for (const GLUniformSlot& u : t.uniforms) {
        PutStr(b, u.glslName);
        for (uint32_t v : {uint32_t(u.set), u.reg, u.elements, u.vectorsPerElement, uint32_t(u.matrix),
                           uint32_t(u.rowVectors), u.columns, u.rows, uint32_t(u.isUnsigned)})
            PutU32(b, v);
    }
    PutU32(b, uint32_t(t.samplers.size()));
    for (const GLSamplerSlot& s : t.samplers) {
        PutStr(b, s.glslName);
        PutU32(b, s.unit);
    }
    return b;
}

std::string GetStr(ByteReader& r)
{
    uint32_t n = r.u32();
    const uint8_t* p = r.take(n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

bool Decode(const std::string& bytes, GLTranslatedShader& t, std::string& errors)
{
    ByteReader r(bytes.data(), bytes.size());
    bool ok = r.u32() == 1;
    errors = GetStr(r);
    t.glsl = GetStr(r);
    uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        GfxShaderConstant c;
        c.name = GetStr(r);
        c.registerSet = GfxRegisterSet(r.u32());
        c.registerIndex = r.u32();
        c.registerCount = r.u32();
        c.constantClass = GfxConstantClass(r.u32());
        c.rows = r.u32();
        c.columns = r.u32();
        c.elements = r.u32();
        c.bytes = r.u32();
        t.constants.push_back(c);
    }
    n = r.u32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        GLUniformSlot u;
        u.glslName = GetStr(r);
        u.set = GfxRegisterSet(r.u32());
        u.reg = r.u32();
        u.elements = r.u32();
        u.vectorsPerElement = r.u32();
        u.matrix = r.u32() != 0;
        u.rowVectors = r.u32() != 0;
        u.columns = r.u32();
        u.rows = r.u32();
        u.isUnsigned = r.u32() != 0;
        t.uniforms.push_back(u);
    }
    n = r.u32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        GLSamplerSlot s;
        s.glslName = GetStr(r);
        s.unit = r.u32();
        t.samplers.push_back(s);
    }
    if (!r.ok()) {
        errors = "the shader compiler's answer was cut short";
        return false;
    }
    return ok;
}

// ---- the compiling children

// The compiler runs in a child process: a program text that crashes, hangs
// or floods it (glslang has such inputs: a few doubling macros ask it for
// gigabytes and minutes) then costs that program only, never the game.
// Children are started from the calling thread only (a fork while another
// thread holds a lock can leave the child stuck on it), several at a time
// when many programs are translated together.
//
// Each child runs under limits of its own, and every translation of one
// start-up shares a budget of time (GLTranslatorLimits). A text whose child
// ran out of memory or time, or crashed, fails with that as its compile
// error and is never handed to a child again.

GLTranslatorLimits s_limits;

// Children at once when many programs are translated together: each may
// reach its memory limit, so this bounds what a start-up can take.
constexpr size_t kMaxChildrenAtOnce = 16;
// How often (in the child's own CPU time) a child looks at its resident
// memory: at the fastest growth seen (about 350 MB/s) 10 ms is 3.5 MB.
constexpr long kMemoryTickMicroseconds = 10000;

// What a child's exit code says beyond success.
constexpr int kChildOutOfMemory = 3;
constexpr int kChildFailed = 4;

struct Child {
    pid_t pid = -1;
    int fd = -1;
};
std::atomic<uint64_t> s_childrenStarted{0};

// ---- inside a child

// Resident pages the child may reach on the text it works on, and the
// descriptor of /proc/self/statm, read by the timer's handler.
volatile sig_atomic_t s_childResidentLimit = 0;
int s_childStatm = -1;

// Field 0 (the address space) or 1 (resident) of /proc/self/statm ("size
// resident shared ...", in pages), -1 when it cannot be read. Safe in a
// signal handler.
long StatmPages(int statm, int field)
{
    char text[128];
    const ssize_t n = pread(statm, text, sizeof text - 1, 0);
    if (n <= 0) return -1;
    text[n] = 0;
    const char* p = text;
    for (int f = 0; f < field; ++f) {
        while (*p && *p != ' ') ++p;
        if (*p) ++p;
    }
    long pages = 0;
    for (; *p >= '0' && *p <= '9'; ++p) pages = pages * 10 + (*p - '0');
    return pages;
}

long ResidentPages(int statm)
{
    return StatmPages(statm, 1);
}

// Every few milliseconds of the child's own CPU time: a child whose resident
// memory passed its limit ends at once. (The address-space limit below
// stops most floods earlier, but not in builds whose sanitizer reserves the
// heap's address space up front.)
void OnChildMemoryTick(int)
{
    const long limit = s_childResidentLimit;
    if (limit > 0 && ResidentPages(s_childStatm) > limit) _exit(kChildOutOfMemory);
}

void OnChildTerminate()
{
    try {
        if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        _exit(kChildOutOfMemory);
    } catch (...) {
    }
    _exit(kChildFailed);
}

// The limits for the next text: its CPU time from now, its memory from what
// the child holds now.
void LimitNextText()
{
    rusage used {};
    getrusage(RUSAGE_SELF, &used);
    const rlim_t cpu = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1) + rlim_t(s_limits.cpuSecondsPerText);
    // Only the soft limit moves (SIGXCPU ends the child there): a hard limit,
    // once lowered, could not be raised for the next text.
    rlimit cpuLimit{};
    if (getrlimit(RLIMIT_CPU, &cpuLimit) == 0) {
        cpuLimit.rlim_cur = cpuLimit.rlim_max == RLIM_INFINITY ? cpu : std::min(cpu, cpuLimit.rlim_max);
        setrlimit(RLIMIT_CPU, &cpuLimit);
    }
    const long page = sysconf(_SC_PAGESIZE);
    const long resident = ResidentPages(s_childStatm);
    if (resident >= 0 && page > 0) s_childResidentLimit = resident + long(s_limits.memoryBytes / uint64_t(page));
}

// The child's own set-up, before any text: nothing of the runner's crash
// handling (a crash here is the program's failure, not the runner's, and
// prints nothing), no core files, no standard output or error, and the
// memory limits.
void EnterChild(const std::vector<Child>& others)
{
    for (const Child& o : others)
        if (o.fd >= 0) close(o.fd);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU}) signal(sig, SIG_DFL);
    std::set_terminate(OnChildTerminate);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    s_childStatm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
#ifndef RUNNER_SANITIZED
    // The address space the child has now, plus its allowance: a flood of
    // allocations fails there (std::bad_alloc ends the child as out of
    // memory). Sanitized builds reserve terabytes of address space for their
    // own heap, which this limit cannot see into; the resident watch serves.
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0) {
        const long page = sysconf(_SC_PAGESIZE);
        const long pages = s_childStatm >= 0 ? StatmPages(s_childStatm, 0) : -1;
        if (pages > 0 && page > 0) {
            const uint64_t size = uint64_t(pages) * uint64_t(page);
            // The allowance covers every text the child translates: each
            // frees what it used before the next starts.
            const rlim_t want = rlim_t(size + 2 * s_limits.memoryBytes);
            if (space.rlim_max == RLIM_INFINITY || want < space.rlim_max) {
                space.rlim_cur = want;
                setrlimit(RLIMIT_AS, &space);
            }
        }
    }
#endif
    struct sigaction tick {};
    tick.sa_handler = OnChildMemoryTick;
    tick.sa_flags = SA_RESTART;
    sigemptyset(&tick.sa_mask);
    sigaction(SIGVTALRM, &tick, nullptr);
    const itimerval every{{0, kMemoryTickMicroseconds}, {0, kMemoryTickMicroseconds}};
    setitimer(ITIMER_VIRTUAL, &every, nullptr);
}

void SendAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        p += w;
        left -= size_t(w);
    }
}

// Starts a child that translates these programs in turn, each under its own
// limits, and sends each answer (its length, then its bytes) as soon as it
// has it: the answers sent before a text ran out or crashed still count,
// and the first program without an answer is the one that failed.
bool StartChild(const std::vector<std::pair<GfxShaderStage, std::string>>& programs, size_t first, size_t count,
                Child& child, const std::vector<Child>& others)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        EnterChild(others);
        for (size_t i = first; i < first + count; ++i) {
            LimitNextText();
            GLTranslatedShader t;
            std::string e;
            bool ok = false;
            try {
                ok = TranslateHere(programs[i].first, programs[i].second, t, e);
            } catch (const std::bad_alloc&) {
                _exit(kChildOutOfMemory);
            }
            const std::string one = Encode(ok, t, e);
            const uint32_t n = uint32_t(one.size());
            SendAll(fds[1], std::string(reinterpret_cast<const char*>(&n), sizeof n) + one);
        }
        _exit(0);
    }
    close(fds[1]);
    child.pid = pid;
    child.fd = fds[0];
    ++s_childrenStarted;
    return true;
}

// ---- in the runner

// How a child ended.
// kStalled: the wall clock's backstop ended a child that had not used up its
// CPU time. A child forked from a busy process (driver threads, a loaded
// machine) can block or starve without any fault in the program text, so
// such a program is not refused: it gets one more child of its own.
enum class ChildEnd { kFinished, kOutOfMemory, kOutOfTime, kCrashed, kStalled };

std::string ChildEndText(ChildEnd end)
{
    char text[160];
    switch (end) {
    case ChildEnd::kOutOfMemory:
        std::snprintf(text, sizeof text, "the shader compiler ran out of memory with this program (limit %llu MB)",
                      static_cast<unsigned long long>(s_limits.memoryBytes >> 20));
        return text;
    case ChildEnd::kOutOfTime:
        std::snprintf(text, sizeof text, "the shader compiler took too long with this program (limit %d s)",
                      s_limits.cpuSecondsPerText);
        return text;
    case ChildEnd::kCrashed:
        return "the shader compiler failed on this program";
    case ChildEnd::kStalled:
        std::snprintf(text, sizeof text, "the shader compiler stopped answering with this program (limit %d s)",
                      s_limits.wallSecondsPerChild);
        return text;
    case ChildEnd::kFinished:
        break;
    }
    return std::string();
}

// The start-up's budget, and texts that are not handed to a child again.
struct Budget {
    std::chrono::steady_clock::duration left{};
    bool started = false;
};
std::mutex s_stateLock;
Budget s_budget;
std::map<std::pair<uint32_t, std::string>, std::string> s_refused;

std::chrono::steady_clock::duration BudgetLeft()
{
    std::lock_guard<std::mutex> lock(s_stateLock);
    if (!s_budget.started) {
        s_budget.started = true;
        s_budget.left = std::chrono::seconds(s_limits.budgetSeconds);
    }
    return s_budget.left;
}

void SpendBudget(std::chrono::steady_clock::duration spent)
{
    std::lock_guard<std::mutex> lock(s_stateLock);
    s_budget.left -= std::min(spent, s_budget.left);
}

bool Refused(GfxShaderStage stage, const std::string& hlsl, std::string& errors)
{
    std::lock_guard<std::mutex> lock(s_stateLock);
    auto it = s_refused.find({uint32_t(stage), hlsl});
    if (it == s_refused.end()) return false;
    errors = it->second;
    return true;
}

void Refuse(GfxShaderStage stage, const std::string& hlsl, const std::string& errors)
{
    std::lock_guard<std::mutex> lock(s_stateLock);
    s_refused[{uint32_t(stage), hlsl}] = errors;
}

// Runs the program's directives and macros under the preprocessor's bounds
// (GLShaderMacros.h) before any child sees it: a text that passes them fails
// with the bound it passed as its compile error, and is refused from then on.
bool MacrosWithinBounds(GfxShaderStage stage, const std::string& hlsl, std::string* errors = nullptr)
{
    if (s_limits.expandedTokens == 0) return true;
    std::string why;
    if (GL_CheckShaderMacros(hlsl, why, s_limits.expandedTokens)) return true;
    why = "shader preprocessor: " + why;
    Refuse(stage, hlsl, why);
    if (errors) *errors = why;
    return false;
}

const char* const kBudgetUsedUp = "the shader compiler's time for this start-up is used up";

// One child being read: its programs, and the answers so far.
struct Running {
    Child child;
    size_t first = 0, count = 0;
    std::string bytes;
    ChildEnd end = ChildEnd::kFinished;
    bool done = false;
};

void Reap(Running& r, bool killed)
{
    if (r.child.fd >= 0) close(r.child.fd);
    r.child.fd = -1;
    if (killed) kill(r.child.pid, SIGKILL);
    int status = 0;
    rusage used {};
    while (wait4(r.child.pid, &status, 0, &used) < 0 && errno == EINTR) {}
    // The budget counts the children's CPU time: a loaded machine slows a
    // start-up down but never makes its programs fail.
    SpendBudget(std::chrono::seconds(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                std::chrono::microseconds(used.ru_utime.tv_usec + used.ru_stime.tv_usec));
    r.child.pid = -1;
    r.done = true;
    if (killed) r.end = ChildEnd::kStalled;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) r.end = ChildEnd::kFinished;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == kChildOutOfMemory) r.end = ChildEnd::kOutOfMemory;
    else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) r.end = ChildEnd::kOutOfTime;
    else r.end = ChildEnd::kCrashed;
}

// Reads every child at once until each has ended or the deadline (the wall
// clock backstop, or what is left of the budget) has passed; the children
// still running then are killed.
void ReadAll(std::vector<Running>& running)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(s_limits.wallSecondsPerChild);
    char buf[8192];
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Running*> owners;
        for (Running& r : running)
            if (!r.done && r.child.fd >= 0) {
                fds.push_back(pollfd{r.child.fd, POLLIN, 0});
                owners.push_back(&r);
            }
        if (fds.empty()) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            for (Running* r : owners) Reap(*r, true);
            break;
        }
        const int pr = poll(fds.data(), nfds_t(fds.size()), int(std::min<int64_t>(left.count(), 1000)));
        if (pr < 0 && errno != EINTR) {
            for (Running* r : owners) Reap(*r, true);
            break;
        }
        for (size_t i = 0; pr > 0 && i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Reap(*owners[i], false);
            else owners[i]->bytes.append(buf, size_t(n));
        }
    }
}

// Translations made ahead, in parallel children, waiting for the call that
// asks for them (keyed by stage and text).
struct AheadResult {
    bool ok = false;
    bool stalled = false;   // no answer: its child stopped answering
    GLTranslatedShader translated;
    std::string errors;
};
std::mutex s_aheadLock;
std::map<std::pair<uint32_t, std::string>, AheadResult> s_ahead;

bool TakeAhead(GfxShaderStage stage, const std::string& hlsl, GLTranslatedShader& out, std::string& errors, bool& ok)
{
    std::lock_guard<std::mutex> lock(s_aheadLock);
    auto it = s_ahead.find({uint32_t(stage), hlsl});
    if (it == s_ahead.end()) return false;
    ok = it->second.ok;
    out = std::move(it->second.translated);
    errors = std::move(it->second.errors);
    s_ahead.erase(it);
    return true;
}

// Translates the programs in groups, one child per group, and hands each
// answer to keep(index, result). The program a child was on when it ran
// out or crashed gets that failure (and is refused from then on); those
// after it in its group get no answer.
template <class Keep>
void TranslateInChildren(const std::vector<std::pair<GfxShaderStage, std::string>>& programs, size_t groups,
                         const Keep& keep)
{
    std::vector<Running> running(groups);
    std::vector<Child> started;
    for (size_t g = 0, first = 0; g < groups; ++g) {
        const size_t count = programs.size() / groups + (g < programs.size() % groups ? 1 : 0);
        running[g].first = first;
        running[g].count = count;
        if (!StartChild(programs, first, count, running[g].child, started)) running[g].done = true;
        else started.push_back(running[g].child);
        first += count;
    }
    ReadAll(running);
    for (Running& r : running) {
        if (r.child.pid >= 0) Reap(r, true);
        size_t at = 0;
        size_t i = r.first;
        for (; i < r.first + r.count; ++i) {
            uint32_t n = 0;
            if (r.bytes.size() - at < sizeof n) break;
            std::memcpy(&n, r.bytes.data() + at, sizeof n);
            at += sizeof n;
            if (r.bytes.size() - at < n) break;
            AheadResult a;
            a.ok = Decode(r.bytes.substr(at, n), a.translated, a.errors);
            at += n;
            keep(i, std::move(a));
        }
        if (i < r.first + r.count && r.child.pid < 0 && r.end != ChildEnd::kFinished) {
            AheadResult a;
            a.errors = ChildEndText(r.end);
            a.stalled = r.end == ChildEnd::kStalled;
            if (!a.stalled) Refuse(programs[i].first, programs[i].second, a.errors);
            keep(i, std::move(a));
        }
    }
}

}  // namespace

uint64_t GL_TranslatorChildrenStarted()
{
    return s_childrenStarted;
}

GLTranslatorLimits GL_TranslatorLimits()
{
    return s_limits;
}

void GL_SetTranslatorLimits(const GLTranslatorLimits& limits)
{
    s_limits = limits;
}

void GL_StartTranslationBudget()
{
    std::lock_guard<std::mutex> lock(s_stateLock);
    s_budget.started = true;
    s_budget.left = std::chrono::seconds(s_limits.budgetSeconds);
    s_refused.clear();
}

void GL_TranslateHlslAhead(const std::vector<std::pair<GfxShaderStage, std::string>>& programs)
{
    // The compiler's built-in tables are made once here, from two programs
    // of our own, so that every child starts with them instead of making
    // them again.
    static std::once_flag warm;
    std::call_once(warm, [] {
        GLTranslatedShader t;
        std::string e;
        TranslateHere(GfxShaderStage::Vertex, "float4 main(float4 p : POSITION) : POSITION { return p; }", t, e);
        TranslateHere(GfxShaderStage::Pixel, "sampler2D s; float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s, uv); }", t, e);
    });
    // Forking copies the whole process's page tables (the GL library and its
    // code generator included), so each child translates a share of the
    // programs rather than one. A program left without an answer is
    // translated on its own when it is asked for (GL_TranslateHlsl).
    // A program whose macros pass the preprocessor's bounds never reaches a
    // child: it fails when it is asked for.
    std::vector<std::pair<GfxShaderStage, std::string>> checked;
    for (const auto& p : programs)
        if (MacrosWithinBounds(p.first, p.second)) checked.push_back(p);
    const size_t groups = std::min(std::clamp<size_t>(std::thread::hardware_concurrency(), 4, kMaxChildrenAtOnce),
                                   checked.size());
    if (groups == 0 || BudgetLeft().count() <= 0) return;
    TranslateInChildren(checked, groups, [&programs = checked](size_t i, AheadResult&& a) {
        if (a.stalled) return;   // translated on its own when asked for
        std::lock_guard<std::mutex> lock(s_aheadLock);
        s_ahead[{uint32_t(programs[i].first), programs[i].second}] = std::move(a);
    });
}

void GL_ForgetTranslationsAhead()
{
    std::lock_guard<std::mutex> lock(s_aheadLock);
    s_ahead.clear();
}

bool GL_TranslateHlsl(GfxShaderStage stage, const std::string& hlsl, GLTranslatedShader& out, std::string& errors)
{
    bool ahead = false;
    if (TakeAhead(stage, hlsl, out, errors, ahead)) return ahead;
    out = GLTranslatedShader{};
    errors.clear();
    if (Refused(stage, hlsl, errors)) return false;
    if (!MacrosWithinBounds(stage, hlsl, &errors)) return false;
    if (BudgetLeft().count() <= 0) {
        errors = kBudgetUsedUp;
        return false;
    }
    const std::vector<std::pair<GfxShaderStage, std::string>> one{{stage, hlsl}};
    bool answered = false, ok = false, stalled = false;
    // A child that stopped answering (not a fault of the text) gets one more try.
    for (int attempt = 0; attempt < 2 && (attempt == 0 || stalled); ++attempt) {
        answered = ok = stalled = false;
        TranslateInChildren(one, 1, [&](size_t, AheadResult&& a) {
            answered = true;
            ok = a.ok;
            stalled = a.stalled;
            out = std::move(a.translated);
            errors = std::move(a.errors);
        });
    }
    if (!answered) errors = "cannot start the shader compiler";
    return answered && ok;
}
