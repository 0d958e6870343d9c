// Any bytes as the body of an EXTN chunk inside a package (offsets count from
// the package's start, the body at offset 8): the reader accepts or refuses
// without reading outside the package, a loaded chunk prepares (with external
// calls off, so no library is opened) into tables of H + 1 entries, and the
// look-up and calls stay inside them.
#include "core/Console.h"
#include "core/CoreSettings.h"
#include "net/Extension_Main.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Quiet : tagIConsole {
    void Output(const char*, ...) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Quiet quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    g_CoreSettings.externalCallsOff = true;
    std::vector<uint8_t> package(8, 0);
    package.insert(package.end(), data, data + size);
    PackageChunk chunk;
    chunk.offset = 8;
    chunk.size = uint32_t(size);
    if (Extension_Load(chunk, package.data(), uint32_t(package.size()))) {
        Extension_Prepare();
        if (g_ExtensionHighestId < 0 || uint32_t(g_ExtensionHighestId) > kExtensionMaxId) std::abort();
        if (Extension_FunctionCount() != g_ExtensionHighestId + 1) std::abort();
        for (CExtensionPackage* p : g_ExtensionPackages) {
            if (!p) continue;
            for (int f = 0; f < p->GetFileCount(); ++f)
                for (int k = 0; k < p->GetFile(f)->GetFunctionCount(); ++k) {
                    const CExtensionFunction* fn = p->GetFile(f)->GetFunction(k);
                    const int id = Extension_FindFunction(fn->GetName().c_str());
                    if (id < -1 || id > g_ExtensionHighestId) std::abort();
                    RValue result = RValue_MakeReal(0);
                    Extension_CallFunction(fn->GetId(), 0, nullptr, &result);
                    RValue_Release(result);
                }
        }
    } else if (!g_ExtensionPackages.empty()) {
        std::abort();
    }
    Extension_FreeAll();
    return 0;
}
