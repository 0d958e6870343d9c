// The code side of a package and its texture pages: CODE (bytecode units),
// VARI and FUNC (the variable and function names the bytecode uses, with the
// chains of their occurrences, patched in place to runtime ids), TXTR (texture
// pages, which also give the texture-page entries of TPAG their texture ids),
// and the debug-information file beside the package (".nxdebug").
//
// Every patch stays inside the CODE chunk (occurrence chains) or the TPAG
// chunk (page numbers); a chain or record that leaves it refuses the package.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct PackageChunk;

// One CODE entry, as the code units read it.
struct CodeEntry {
    const char* name = nullptr;
    uint32_t length = 0;          // bytecode length in bytes
    uint16_t locals = 0;          // bytecode version 15 and later
    uint16_t arguments = 0;
    uint32_t bytecode = 0;        // package offset of the bytecode block
    uint32_t startOffset = 0;     // first instruction inside that block
    uint32_t available = 0;       // bytes from bytecode + startOffset to the end of CODE
};
extern std::vector<CodeEntry> g_CodeEntries;

// Counts from the VARI header (bytecode version 15 and later); 0 before.
extern int g_VariGlobalCount;
extern int g_VariInstanceCount;
extern int g_VariLocalCount;
extern uint32_t g_VariOffset;     // VARI data and its size in 32-bit words
extern uint32_t g_VariWords;

// Texture ids of the TXTR pages, by page index.
extern std::vector<int> g_TexturePageIds;

bool VARI_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
bool FUNC_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
bool CODE_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
bool TXTR_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);

// Converts one unit of old bytecode (before version 15) to the current
// instruction numbering, in place; words past length are not touched.
void CODE_ConvertOldBytecode(uint8_t* code, uint32_t length);

// The debug-information file: a FORM block with DBGI, SCPT and INST chunks.
struct DebugInfo {
    uint8_t* data = nullptr;          // our copy of the file
    uint32_t size = 0;
    const uint8_t* dbgi = nullptr;    // just past the count word
    uint32_t dbgiCount = 0;
    const uint8_t* scpt = nullptr;
    uint32_t scptCount = 0;
    const uint8_t* inst = nullptr;
    uint32_t instCount = 0;
};
extern DebugInfo g_DebugInfo;

// Keeps a copy of the file and its chunk pointers; a block whose container is
// bad is ignored (false).
bool DebugInfo_Load(const uint8_t* data, size_t size);
void DebugInfo_Free();

void CodeChunks_Reset();
