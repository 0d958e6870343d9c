// Fuzz target for the package loader: both passes over the bytes as a game
// package (with stand-in name tables and texture loader, so that chains and
// texture pages are followed, and the sound chunks' own loaders), the
// debug-information reader, and the memory stream's inflate over the same
// bytes. A package in object mode builds the object runtime's environment
// on a global object; the collector frees it again after each input.
#include "audio/Sound_Main.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/Variable.h"
#include "files/Support_Stream.h"
#include "js/JS_Hooks.h"
#include "js/JS_Init.h"
#include "runtime/CodeChunks.h"
#include "runtime/LoadGameData.h"
#include "runtime/Options.h"

#include <cstdint>
#include <cstring>

namespace {

// A bound on one compressed block, so that the mutations spend their time
// in the readers rather than in inflating.
constexpr int64_t kFuzzInflateLimit = int64_t(1) << 24;

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

void Install()
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_PackageHooks = {};
    g_PackageHooks.variableFindOrAdd = [](const char* name) { return name[0] == '!' ? -1 : 100000 + int(name[0]); };
    g_PackageHooks.variableSetName = [](const char* name, int scope, int slot) {
        return scope == -6 ? (name[0] == '!' ? -1 : 3) : 100000 + (slot & 0xFFFF);
    };
    g_PackageHooks.functionFind = [](const char* name) { return name[0] == '!' ? -1 : int(std::strlen(name)); };
    g_PackageHooks.textureLoad = [](const uint8_t* image, size_t available, bool) {
        // Touch the first and last byte the loader may read.
        return int(image[0] ^ image[available - 1]);
    };
    g_PackageHooks.codeLocal = [](const char* code, int, const char* name) { (void)(code[0] + name[0]); };
    g_PackageHooks.createGlobalObject = [](int slots) {
        if (!g_GlobalObject) g_GlobalObject = new NXObjectBase(slots, 0xFFFFFFu);
    };
    g_PackageHooks.objectRuntimeStart = JS_ObjectRuntimeStart;
    g_PackageHooks.objectRuntimeResources = JS_ObjectRuntimeResources;
    static bool s_roots = [] {
        GC_AddRootProvider(JS_MarkRoots);
        GC_AddRootProvider(JS_MarkEnvironmentRoots);
        return true;
    }();
    (void)s_roots;
    Package_SetChunkLoader(Package_Tag("SOND"), Sound_LoadSOND);
    Package_SetChunkLoader(Package_Tag("AGRP"), Sound_LoadAGRP);
    Package_SetChunkLoader(Package_Tag("AUDO"), Sound_LoadAUDO);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Install();
    Package_Reset();
    g_GameOptions = {};
    if (Package_Adopt(data, size)) {
        if (LoadGameData_FirstPass(g_Package.data, g_Package.size)) LoadGameData();
    }
    DebugInfo_Load(data, size);
    Sound_ResetResources();
    // What an object-mode load built goes to the collector with the global
    // object's properties.
    const bool objectMode = g_ObjectMode;
    JS_ResetEnvironment();
    JS_ResetRunState();
    if (objectMode) {
        delete g_GlobalObject;
        g_GlobalObject = nullptr;
        g_ObjectMode = true;
        GC_Collect();
        g_ObjectMode = false;
    }
    Package_Reset();

    CStream in(0);
    in.WriteBuffer(data, int64_t(size));
    in.Seek(0, 0);
    if (CStream* out = ZDecompressStream(&in, kFuzzInflateLimit)) CStream::Delete(out);
    in.Seek(0, 0);
    char* text = nullptr;
    in.ReadString(&text);
    if (text) MEM_FREE(text);
    return 0;
}
