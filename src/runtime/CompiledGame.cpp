/*
 * Holds the single descriptor of a compiled game and links its references to the runtime. Either
 * create function frees the previous descriptor and allocates a new one;
 * CompiledGame_ResolveReferences then writes ids into the reference tables, and
 * CompiledGame_Script looks entries up in the current descriptor.
 */
#include "runtime/CompiledGame.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "runtime/LoadGameData.h"

#include <cstring>

CompiledGameDescriptor* g_CompiledGame = nullptr;

CompiledGameDescriptor* CompiledGame_Create(void (*fill)(CompiledGameDescriptor*))
{
    // Runs before the null check, so passing null still discards the current descriptor. Pointers
    // from earlier calls become invalid.
    CompiledGame_Free();
    if (!fill) return nullptr;
    g_CompiledGame = static_cast<CompiledGameDescriptor*>(MEM_ALLOC(sizeof(CompiledGameDescriptor)));
    fill(g_CompiledGame);
    return g_CompiledGame;
}

CompiledGameDescriptor* CompiledGame_CreateFrom(const CompiledGameDescriptor* source)
{
    CompiledGame_Free();
    if (!source) return nullptr;
    g_CompiledGame = static_cast<CompiledGameDescriptor*>(MEM_ALLOC(sizeof(CompiledGameDescriptor)));
    // Copies only the descriptor itself: the tables it points to stay shared with the source and
    // must outlive this copy.
    std::memcpy(g_CompiledGame, source, sizeof *source);
    return g_CompiledGame;
}

void CompiledGame_Free()
{
    if (g_CompiledGame) MEM_FREE(g_CompiledGame);
    g_CompiledGame = nullptr;
}

bool CompiledGame_ResolveReferences(CompiledGameDescriptor* d, int* unresolvedBuiltins)
{
    int unresolved = 0;
    if (d && d->variableRefs) {
        // The table ends at a null pointer. Ids are written into the shared entries themselves,
        // and a reference without a name gets -1.
        for (CompiledVarRef** p = d->variableRefs; *p; ++p) {
            if (!g_PackageHooks.variableFindOrAdd)
                return Package_Fail("no variable table to resolve %s in", (*p)->name ? (*p)->name : "(null)");
            (*p)->id = (*p)->name ? g_PackageHooks.variableFindOrAdd((*p)->name) : -1;
        }
    }
    if (d && d->builtinRefs) {
        for (CompiledFuncRef** p = d->builtinRefs; *p; ++p) {
            if (!g_PackageHooks.functionFind)
                return Package_Fail("no function table to resolve %s in", (*p)->name ? (*p)->name : "(null)");
            (*p)->id = (*p)->name ? g_PackageHooks.functionFind((*p)->name) : -1;
            // An unknown builtin is counted and normalised to -1 instead of stopping the load;
            // only a missing lookup function does that.
            if ((*p)->id < 0) {
                (*p)->id = -1;
                ++unresolved;
            }
        }
    }
    if (unresolvedBuiltins) *unresolvedBuiltins = unresolved;
    return true;
}

const CompiledScriptEntry* CompiledGame_Script(int codeIndex)
{
    if (!g_CompiledGame || !g_CompiledGame->scripts || codeIndex < 0 ||
        codeIndex >= g_CompiledGame->compiledScriptCount)
        return nullptr;
    return &g_CompiledGame->scripts[codeIndex];
}
