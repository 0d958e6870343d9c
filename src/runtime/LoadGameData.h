// The game package: an IFF-style "FORM" block of typed chunks {tag, size,
// data}. This module finds the package (RunnerLoadGame), checks the container,
// and makes the two passes over its chunks: the first pass reads what the
// window and the builtin registration need, the second hands every chunk to
// the loader of the module that owns it.
//
// A package is outside input. The whole container is checked before either
// pass acts on it: every chunk must fit in the block, the FORM size must match
// the block's length. Loaders read through ByteReader and refuse what does not
// fit; a refused package is reported on the debug console and the load fails
// (the caller ends the process with exit code 1).
//
// Loaders of other subsystems (sprites, sounds, fonts, rooms, objects...) are
// installed with Package_SetChunkLoader; services of the runtime core that
// loading needs (name resolution, builtin registration, error dialogs, the
// texture table) are reached through g_PackageHooks, which those modules fill.
#pragma once
#include "core/ByteReader.h"
#include "core/HookList.h"
#include "core/Package.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CompiledGameDescriptor;

// The general settings (GEN8) as the passes read them.
struct GameHeader {
    bool present = false;
    uint8_t debugFlag = 0;
    int bytecodeVersion = 0;
    uint32_t gen8Offset = 0;                 // offset of the GEN8 data in the package
    std::string fileName;
    std::string configName;                  // os_get_config
    std::string gameName;                    // names the save folder
    std::string displayName;                 // game_display_name and the window caption
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    int32_t gameId = 0;
    int64_t runValues[2] = {0, 0};
    uint32_t version[4] = {0, 0, 0, 0};
    int32_t windowWidth = 0;                 // 0: no size in the package (version below 8)
    int32_t windowHeight = 0;
    uint32_t infoFlags = 0;
    uint32_t timestamp = 0;
    uint64_t capabilities = ~0ull;
    uint32_t steamAppId = 0;
    std::vector<int32_t> roomOrder;
};
extern GameHeader g_GameHeader;

constexpr uint32_t kInfoFlagObjectRuntime = 0x8000;
constexpr uint32_t kInfoFlagRoamingSave = 0x2000;
constexpr uint32_t kInfoFlagSteam = 0x1000;

extern int g_FormatLevel;          // 800 after the first pass; a GEN7 or GENL chunk sets 700
extern bool g_bBytecode15;         // bytecode version 15 or later
extern bool g_bSteamEnabled;       // info flag 0x1000 (or "-steam")
// Info flag 0x8000 sets core's g_ObjectMode (core/NXObjectBase.h).

// Parses a GEN8 (GEN7, GENL) chunk into a header; false with a message when
// the record does not fit its version.
bool Gen8_Parse(const uint8_t* package, size_t size, const PackageChunk& chunk, GameHeader& out);

// ---------------------------------------------------------------------------
// Services that other modules supply. Each starts at a named default below,
// which does nothing, except the name resolvers: without a name table a
// package that names variables or functions cannot be loaded.

// What a name resolver answers while no name table is connected; no table
// gives it. The loaders refuse the package, naming the missing table.
constexpr int kPackageNoNameTable = INT32_MIN;
// What the texture loader answers while no texture store is connected; no
// store gives it. A texture page then keeps its own index as its id.
constexpr int kPackageNoTextureStore = INT32_MIN;

inline void Package_NoBuiltins() {}
inline int Package_NoVariableTable(const char*) { return kPackageNoNameTable; }
inline void Package_NoNameTables(int, int) {}
inline int Package_NoVariableTableToName(const char*, int, int) { return kPackageNoNameTable; }
inline int Package_NoFunctionTable(const char*) { return kPackageNoNameTable; }
inline void Package_NoCodeLocals(const char*, int, const char*) {}
inline int Package_NoTextures(const uint8_t*, size_t, bool) { return kPackageNoTextureStore; }
inline void Package_NoDecodingAhead(const uint8_t*, size_t) {}
inline void Package_NoGlobalObject(int) {}
inline void Package_NoObjectRuntime() {}
inline void Package_NoWindowColour(uint32_t) {}
inline void Package_NoLoadErrorDialog(const char*) {}
inline bool Package_NotLaunchedFromAnotherGame() { return false; }
inline void Package_NoGameToEnd() {}

struct PackageHooks {
    void (*registerBuiltins)() = Package_NoBuiltins;                        // every builtin's registration
    int (*variableFindOrAdd)(const char* name) = Package_NoVariableTable;   // builtin index or 100000 + slot
    void (*variableAllocNameTables)(int globals, int instances) = Package_NoNameTables;
    int (*variableSetName)(const char* name, int scope, int slot) = Package_NoVariableTableToName;
    int (*functionFind)(const char* name) = Package_NoFunctionTable;        // -1 when unknown
    void (*codeLocal)(const char* codeName, int slot, const char* localName) = Package_NoCodeLocals;
    // Makes a texture from a package image; available counts the bytes from
    // the image to the end of its chunk. Returns the texture id, or -1.
    int (*textureLoad)(const uint8_t* image, size_t available, bool flag) = Package_NoTextures;
    // Called once the first pass has read the package, before the window and
    // the device are made: the texture store may start decoding the pages
    // that textureLoad will ask for.
    void (*texturesDecodeAhead)(const uint8_t* package, size_t size) = Package_NoDecodingAhead;
    // Start of the second pass: every resource family that a package fills
    // empties its table (a list: each family adds its own).
    HookList<void (*)()> resetResources;
    void (*createGlobalObject)(int slots) = Package_NoGlobalObject;
    void (*objectRuntimeStart)() = Package_NoObjectRuntime;                 // info flag 0x8000
    void (*objectRuntimeResources)() = Package_NoObjectRuntime;
    void (*setWindowColour)(uint32_t colour) = Package_NoWindowColour;
    void (*loadError)(const char* text) = Package_NoLoadErrorDialog;        // a fatal load error's dialog
    // A run launched from another game does not stop on a missing variable or
    // function name: the game is ended instead (pending room -100) and loading
    // goes on, that name's occurrences left unpatched.
    bool (*launchedFromAnotherGame)() = Package_NotLaunchedFromAnotherGame;
    void (*endGame)() = Package_NoGameToEnd;
};
extern PackageHooks g_PackageHooks;

// Fills the hooks the runtime core serves: variable and function names,
// local names, the error reporter, the global-variable object.
void Package_InstallRuntimeHooks();

// ---------------------------------------------------------------------------
// The passes.

// Finds and reads the package: the compiled game's embedded package (copied
// into a fresh writable block) or the game file. False when there is none or
// it cannot be read; the caller exits with code 1.
bool RunnerLoadGame(const CompiledGameDescriptor* compiled, const std::string& gameFile);
// The game file RunnerLoadGame took (the executable's path for an embedded
// package), and the first one of the process (for running another game and
// coming back).
extern std::string g_GameFileName;
extern std::string g_FirstGameFileName;

bool LoadGameData_FirstPass(uint8_t* package, uint32_t size);
bool LoadGameData();
bool LoadGameData_ProcessChunks(uint8_t* package, uint32_t size);
bool GEN8_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
void LoadGameData_Free();

// Gives every variable reference the id of its name (adding new names) and
// every builtin reference the id of its function (-1 when unknown), in list
// order. False when a resolver is missing; counts can be read back.
bool CompiledGame_ResolveReferences(CompiledGameDescriptor* d, int* unresolvedBuiltins = nullptr);
// The name of the first builtin reference left unresolved, or null.
const char* CompiledGame_FirstMissingBuiltin(const CompiledGameDescriptor* d);


// Resets everything this module keeps (tests, restart).
void Package_Reset();
