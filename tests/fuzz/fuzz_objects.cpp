// Fuzz target for the objects of a package: both passes with the OBJT loader
// (event tables, parents, physics points) and a compiled game so that every
// event makes a code unit; then the per-event lists and collision pairs, an
// instance of every object with its step, collision and create events, and
// the deletion of every object.
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/ObjectLookup.h"
#include "core/CompiledGame.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"

#include <cstdint>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

int g_Runs = 0;
void Handler(CInstance*, CInstance*)
{
    ++g_Runs;
}

const CompiledScriptEntry kScripts[] = {
    {"tql_Fuzz_0", reinterpret_cast<CompiledFunction>(Handler)},
    {"tql_Fuzz_1", reinterpret_cast<CompiledFunction>(Handler)},
    {"tql_Fuzz_2", nullptr},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_PackageHooks = {};
    g_GameOptions = {};
    Package_Reset();
    Object_RegisterLoader();
    g_RunCompiledCode = true;
    CompiledGameDescriptor d{};
    d.compiledScriptCount = 3;
    d.scripts = kScripts;
    CompiledGame_CreateFrom(&d);
    if (Package_Adopt(data, size) && LoadGameData_FirstPass(g_Package.data, g_Package.size) &&
        LoadGameData_ProcessChunks(g_Package.data, g_Package.size)) {
        ObjectLists_Build();
        for (int i = 0; i < g_ObjectCount && i < 64; ++i) {
            if (!Object_Exists(i)) continue;
            CInstance* inst = Instance_Create(0, 0, 100000 + i, i);
            PerformEvent(inst, inst, i, kEventStep, 0);
            PerformEvent(inst, inst, i, kEventCreate, 0);
            PerformEvent(inst, inst, i, kEventCollision, i);
        }
        InstanceIdHash_FreeAll();
        for (int i = 0; i < g_ObjectCount && i < 64; ++i) Object_Delete(i);
    }
    Object_FreeAll();
    Package_Reset();
    return 0;
}
