// The compiled-game descriptor: the record through which a game compiled to
// native functions hands the runner its embedded package, the slot counts of
// its variables, the variables and builtins its code refers to by name (the
// runner fills in their ids at load), and the table of its native functions
// indexed by code index.
#pragma once
#include <cstdint>

// A native function of the compiled game. Event functions take (self, other);
// script functions take (self, other, result, argument count, arguments). The
// code units cast the pointer to the kind they run.
using CompiledFunction = void (*)();

// A variable the compiled code refers to. A global or instance variable
// that the code keeps in a fixed slot names its scope (-5 global, -1
// instance) and slot, so that by-name access (variable_global_get,
// variable_instance_get) finds the slot the code uses; scope 0 resolves by
// name alone (builtin variables, and games that name no slots).
struct CompiledVarRef {
    const char* name;
    int32_t id;          // filled by the runner
    int32_t scope = 0;
    int32_t slot = -1;
};

struct CompiledFuncRef {
    const char* name;
    int32_t id;          // filled by the runner; -1 when the name is not a function
};

struct CompiledScriptEntry {
    const char* name;    // "tql_Script_..." / "tql_Object_..._Mouse_4"
    CompiledFunction function;
};

struct CompiledGameDescriptor {
    const uint8_t* package;              // starts with "FORM"; null: read the game file
    int32_t packageSize;
    int32_t globalVariableCount;
    int32_t instanceVariableCount;
    int32_t compiledScriptCount;
    CompiledVarRef** variableRefs;       // null-terminated
    CompiledFuncRef** builtinRefs;       // null-terminated
    const CompiledScriptEntry* scripts;  // compiledScriptCount entries
};

// The runner's copy of the descriptor (memory manager block), from
// RunnerLoadGame until LoadGameData_Free; null without a compiled game.
extern CompiledGameDescriptor* g_CompiledGame;

// Makes g_CompiledGame: a zeroed record filled by fill (the compiled game's
// CompiledGame_GetDescriptor) or copied from source. Replaces an older one.
CompiledGameDescriptor* CompiledGame_Create(void (*fill)(CompiledGameDescriptor*));
CompiledGameDescriptor* CompiledGame_CreateFrom(const CompiledGameDescriptor* source);
void CompiledGame_Free();

// The native function of code index i (null when out of range or absent).
const CompiledScriptEntry* CompiledGame_Script(int codeIndex);
// False when a compiled game is installed and the index is outside its table.
bool CompiledGame_HasCodeIndex(int codeIndex);
