// Fuzz target for the SHDR loader: a package walked and its shader chunk
// loaded (without a device, so every pair fails compilation without being
// translated), then every shader looked up by index and by name.
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/GR_Shader.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Feeds raw bytes to the shader loader and then touches what it kept. The input is adopted as the
// global package and walked into chunks, and SHDR, if found, is loaded into the shader table.
// Strings and blobs are read through a volatile sink, and the table and chunk list are emptied
// before returning.
class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

volatile size_t g_Sink = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    std::string error;
    if (Package_Adopt(data, size) && Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) {
        if (const PackageChunk* shdr = g_Package.Find(Package_Tag("SHDR"))) {
            if (Shader_Load(*shdr, g_Package.data, g_Package.size)) {
                // Goes one past each end: with 2 shaders it asks for -1, 0, 1 and 2, and a null
                // answer is skipped.
                for (int i = -1; i <= Shader_Count(); ++i) {
                    const CShader* s = Shader_Get(i);
                    if (!s) continue;
                    g_Sink = g_Sink + size_t(Shader_Find(s->name)) + s->kind + std::strlen(s->errorText ? s->errorText : "");
                    for (int p = 0; p < kShaderSourcePairs; ++p) {
                        if (s->vertexSource[p]) g_Sink = g_Sink + std::strlen(s->vertexSource[p]);
                        if (s->fragmentSource[p]) g_Sink = g_Sink + std::strlen(s->fragmentSource[p]);
                    }
                    for (const char* a : s->attributes) g_Sink = g_Sink + (a ? std::strlen(a) : 0);
                    for (int b = 0; b < 4; ++b)
                        if (s->blobs[b] && s->blobSizes[b]) g_Sink = g_Sink + s->blobs[b][0] + s->blobs[b][s->blobSizes[b] - 1];
                    // The first four blobs are read at both ends by size; here a non-null pointer
                    // alone must mean at least one readable byte.
                    for (int b = 4; b < kShaderBlobs; ++b)
                        if (s->blobs[b]) g_Sink = g_Sink + s->blobs[b][0];
                    g_Sink = g_Sink + size_t(GR_Shader_FindUniform(s, "tq_Matrices") + GR_Shader_FindSampler(s, "x"));
                }
            }
        }
    }
    Shader_FreeAll();
    g_Package.chunks.clear();
    return 0;
}
