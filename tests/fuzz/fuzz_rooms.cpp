// Fuzz target for the rooms of a package: both passes with the object and
// room loaders and a compiled game, then the game started in the first room
// of the order, every room of the table visited once (persistent ones kept,
// layers built and freed), and the game ended.
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/ObjectLookup.h"
#include "core/CompiledGame.h"
#include "runtime/Instance.h"
#include "runtime/Layer.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

#include <cstdint>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

void Handler(CInstance*, CInstance*) {}

const CompiledScriptEntry kScripts[] = {
    {"tql_Fuzz_0", reinterpret_cast<CompiledFunction>(Handler)},
    {"tql_Fuzz_1", reinterpret_cast<CompiledFunction>(Handler)},
    {"tql_Fuzz_2", nullptr},
};

void Clear()
{
    Room_Free();
    Layer_FreePools();
    InstanceIdHash_FreeAll();
    Object_FreeAll();
    Code_FreeEntries();
    Package_Reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    g_PackageHooks = {};
    g_GameOptions = {};
    g_RoomHost = RoomHost{};
    g_RoomHost.exitProcess = [](int) {};
    Clear();
    Object_RegisterLoader();
    Room_RegisterLoader();
    Room_InstallHooks();
    g_RunCompiledCode = true;
    CompiledGameDescriptor d{};
    d.compiledScriptCount = 3;
    d.scripts = kScripts;
    CompiledGame_CreateFrom(&d);
    g_CodeCount = 3;
    if (Package_Adopt(data, size) && LoadGameData_FirstPass(g_Package.data, g_Package.size) &&
        LoadGameData_ProcessChunks(g_Package.data, g_Package.size)) {
        Object_LinkParents();
        ObjectLists_Build();
        Room_StartGame();
        for (int i = 0; i < Room_Count() && i < 16; ++i) {
            if (!Room_Exists(i)) continue;
            SwitchRoom(i);
            if (g_RunRoom) {
                g_RunRoom->SortTiles();
                g_RunRoom->RemoveDestroyed();
            }
        }
        Room_EndGame();
    }
    g_NewRoom = kRoomNoChange;
    Clear();
    return 0;
}
