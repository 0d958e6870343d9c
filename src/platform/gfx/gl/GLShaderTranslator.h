// Turns the renderer's HLSL vertex and pixel programs (shader model 2 and 3
// style: global constants, sampler2D, tex2D, POSITION/COLOR/TEXCOORD
// semantics) into GLSL 3.30: glslang's HLSL front end makes SPIR-V, and
// SPIRV-Cross writes GLSL from it.
//
// The translation also does what the device needs to stand in for a Direct3D 9
// device:
// - the global constants get registers as a constant table reports them
//   (float, integer and boolean registers, each constant starting on a new
//   register, matrices one register per stored vector) and become plain
//   uniforms that the device fills from its register files before each draw;
// - samplers keep their sampler register as their texture unit;
// - vertex inputs get the attribute locations of their semantics, and the
//   values passed from the vertex to the pixel program are named after their
//   semantics, so the two programs link by semantic;
// - the entry point becomes gfx_main, so the device can wrap it (clip-space
//   conventions after the vertex program, the alpha test after the pixel one).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/gl/GLShaderMacros.h"

struct GLUniformSlot {
    std::string    glslName;        // the uniform's name in the GLSL ("gfx_vs.m2")
    GfxRegisterSet set = GfxRegisterSet::Float4;
    uint32_t       reg = 0;         // first register
    uint32_t       elements = 1;    // array length (1 when not an array)
    uint32_t       vectorsPerElement = 1;
    bool           matrix = false;
    bool           rowVectors = false;   // a matrix stored one GLSL row per register
    uint32_t       columns = 1;     // GLSL matrix columns, or the vector's components
    uint32_t       rows = 1;        // GLSL matrix rows
    bool           isUnsigned = false;
};

struct GLSamplerSlot {
    std::string glslName;
    uint32_t    unit = 0;
};

struct GLTranslatedShader {
    std::string                    glsl;
    std::vector<GfxShaderConstant> constants;
    std::vector<GLUniformSlot>     uniforms;
    std::vector<GLSamplerSlot>     samplers;
};

// False with the compiler's messages in errors when the program does not
// compile or uses what the device cannot offer. The compiler runs in a child
// process under the limits below (shader texts are outside input, and some
// crash glslang or ask it for gigabytes and minutes): a program whose child
// crashes or runs out of memory or time fails with that as its error, and
// is refused at once when it comes again in the same start-up.
bool GL_TranslateHlsl(GfxShaderStage stage, const std::string& hlsl, GLTranslatedShader& out, std::string& errors);

// The limits of the compiling children. A program of a few kilobytes
// translates in a few hundredths of a second of CPU time, its child holding
// about 60 MB in all (the tests' programs, with the sanitizers on); the
// limits leave a hundred times that and more, while a text made to flood the
// compiler (it grows by about 350 MB a second) stops within two seconds.
struct GLTranslatorLimits {
    // Memory a child may add to what it holds when it starts a program
    // (the fork's copy of the runner is not counted). With 16 children at
    // once that is 8 GB at the very worst.
    uint64_t memoryBytes = uint64_t(512) << 20;
    // CPU time a child may spend on one program.
    int cpuSecondsPerText = 10;
    // Wall-clock time a child may take for all its programs, in case one
    // blocks without spending CPU time (a child forked from a process with
    // driver threads can stay stuck on a lock one of them held). Such a
    // program is not refused but given one more child, so this is a
    // thousand times a program's usual CPU time, not more.
    int wallSecondsPerChild = 20;
    // CPU time all children of one start-up may spend together; past it,
    // the programs still to translate fail at once.
    int budgetSeconds = 60;
    // Tokens the macros of one program may expand to before a child sees it
    // (kShaderMaxExpandedTokens, GLShaderMacros.h); 0 hands every text to
    // the children unchecked, for the tests of the children's own limits.
    uint64_t expandedTokens = kShaderMaxExpandedTokens;
};
GLTranslatorLimits GL_TranslatorLimits();
void GL_SetTranslatorLimits(const GLTranslatorLimits& limits);
// A new start-up: the whole budget again, and no program refused.
void GL_StartTranslationBudget();
// Children started since the process began.
uint64_t GL_TranslatorChildrenStarted();

// Translates these programs now, several children at a time, and keeps each
// result for the first GL_TranslateHlsl call with the same stage and text
// (which takes it). Loading many programs at once thus waits for the slowest
// few rather than for all in a row. GL_ForgetTranslationsAhead drops results
// nobody asked for.
void GL_TranslateHlslAhead(const std::vector<std::pair<GfxShaderStage, std::string>>& programs);
void GL_ForgetTranslationsAhead();

// Attribute location of a vertex input semantic (usage and index), -1 when
// the device has no slot for it. Shared with the device's vertex layouts.
int GL_AttributeLocation(uint32_t declUsage, uint32_t usageIndex);
