// Fuzz target for the script table and the code units' debug look-ups: the
// bytes as a package whose SCPT chunk starts at the offset in the first word
// (read both with code indices and as source texts), then as a
// debug-information file for bytecode units.
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Script.h"
#include "runtime/CodeChunks.h"
#include "runtime/LoadGameData.h"

#include <cstdint>
#include <cstring>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

void ReadScripts(const uint8_t* data, uint32_t size, uint32_t chunk, bool sourceOnly)
{
    g_RunCompiledCode = !sourceOnly;
    g_bCodePresent = false;
    if (!Script_Load(data, size, chunk, size - chunk)) {
        Script_Free();
        return;
    }
    size_t sum = 0;
    for (int i = -1; i <= Script_Count(); ++i) {
        const char* name = Script_GetName(i);
        sum += std::strlen(name);
        if (Script_Exists(i) && Script_Find(name) > i) __builtin_trap(); // the first of equal names is found
        if (CScript* s = Script_GetByIndex(i)) sum += s->GetText().size();
    }
    (void)sum;
    Script_Free();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    if (size < 8 || size > (1u << 24)) return 0;
    uint32_t chunk;
    std::memcpy(&chunk, data, 4);
    chunk %= uint32_t(size);
    ReadScripts(data, uint32_t(size), chunk, false);
    ReadScripts(data, uint32_t(size), chunk, true);

    // Debug information for four bytecode units.
    if (DebugInfo_Load(data, size)) {
        static const uint8_t kCode[4] = {0, 0, 0, 0};
        g_RunCompiledCode = false;
        g_Package.data = const_cast<uint8_t*>(kCode);
        g_Package.size = sizeof kCode;
        CodeEntry e;
        e.name = "unit";
        g_CodeEntries.assign(4, e);
        for (int i = 0; i < 5; ++i) {
            CCode code(i, false);
            size_t n = std::strlen(code.m_pSource);
            if (code.m_pDebug && code.m_pDebug->size > 0) n += code.m_pDebug->words[code.m_pDebug->size - 1];
            (void)n;
        }
        g_CodeEntries.clear();
        g_Package.data = nullptr;
        DebugInfo_Free();
    }
    g_RunCompiledCode = true;
    return 0;
}
