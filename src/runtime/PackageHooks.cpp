// Connects the package loader's seams to the runtime core: the variable and
// function name tables, the error reporter and the global-variable object.
// Modules that come later (texture table, object runtime, resource tables)
// fill their own hooks.
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "runtime/LoadGameData.h"

namespace {

int FindFunction(const char* name)
{
    int id = -1;
    return Code_Function_Find(name, &id) ? id : -1;
}

void AllocNameTables(int globals, int instances)
{
    Code_Variable_AllocNameTables(globals, instances);
    Code_Variable_UseSeparateTables(true);
}

void AddLocal(const char* codeName, int, const char* localName) { Code_Variable_AddLocal(codeName, localName); }

// Shown as a runtime error; the loader then fails and start-up ends the run.
void ShowLoadError(const char* text) { Error_Show(text, false); }

// Slots that hold no value yet (kind 0xFFFFFF). An existing global object
// (a second load in the same process) keeps its values and grows if needed.
void CreateGlobalObject(int slots)
{
    if (g_GlobalObject) g_GlobalObject->EnsureSlots(slots);
    else g_GlobalObject = new NXObjectBase(slots, 0xFFFFFFu);
}

} // namespace

void Package_InstallRuntimeHooks()
{
    g_PackageHooks.variableFindOrAdd = Code_Variable_FindOrAdd;
    g_PackageHooks.variableSetName = Code_Variable_SetName;
    g_PackageHooks.variableAllocNameTables = AllocNameTables;
    g_PackageHooks.functionFind = FindFunction;
    g_PackageHooks.codeLocal = AddLocal;
    g_PackageHooks.loadError = ShowLoadError;
    g_PackageHooks.createGlobalObject = CreateGlobalObject;
    g_PackageHooks.launchedFromAnotherGame = [] {
        return g_ErrorHost.launchedFromAnotherGame();
    };
    g_PackageHooks.endGame = [] {
        g_ErrorHost.gameEnd();
    };
}
