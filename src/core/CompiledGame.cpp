/*
 * Holds the one installed compiled-game record and answers look-ups by code index from it. Both
 * ways of creating it free the previous record first, so a null argument just uninstalls the game.
 */
#include "core/CompiledGame.h"

#include "core/Console.h"
#include "core/MemoryManager.h"

#include <cstring>

CompiledGameDescriptor* g_CompiledGame = nullptr;

CompiledGameDescriptor* CompiledGame_Create(void (*fill)(CompiledGameDescriptor*))
{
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
    // Only the record itself is copied: the package, reference lists and script table still belong
    // to the source's owner and must outlive this copy.
    std::memcpy(g_CompiledGame, source, sizeof *source);
    return g_CompiledGame;
}

void CompiledGame_Free()
{
    if (g_CompiledGame) MEM_FREE(g_CompiledGame);
    g_CompiledGame = nullptr;
}

const CompiledScriptEntry* CompiledGame_Script(int codeIndex)
{
    if (!g_CompiledGame || !g_CompiledGame->scripts || codeIndex < 0 ||
        codeIndex >= g_CompiledGame->compiledScriptCount)
        return nullptr;
    return &g_CompiledGame->scripts[codeIndex];
}

bool CompiledGame_HasCodeIndex(int codeIndex)
{
    if (!g_CompiledGame) return true;
    return codeIndex >= 0 && codeIndex < g_CompiledGame->compiledScriptCount;
}
