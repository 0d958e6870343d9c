// Fuzz target for the shader preprocessor's bounds: any text run through the
// directive and macro checker, which works in the game's own process before a
// program reaches the compiler's child. The token budget is made small so
// that a text that grows without end costs a mutation little; the other
// bounds are the game's own.
#include "platform/gfx/gl/GLShaderMacros.h"

#include <cstdint>
#include <string>

namespace {
constexpr uint64_t kFuzzTokenBudget = 20000;
volatile size_t g_Sink = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string errors;
    const bool ok = GL_CheckShaderMacros(text, errors, kFuzzTokenBudget);
    g_Sink = g_Sink + (ok ? 1 : 0) + errors.size();
    return 0;
}
