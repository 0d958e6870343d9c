// The code side of a package and its texture pages: CODE (bytecode units),
// VARI and FUNC (the variable and function names the bytecode uses, with the
// chains of their occurrences, patched in place to runtime ids), TXTR (texture
// pages, which also give the texture-page entries of TPAG their texture ids),
// and the debug-information file beside the package (".nxdebug").
//
// Every patch stays inside the CODE chunk (occurrence chains) or the TPAG
// chunk (page numbers); a chain or record that leaves it refuses the package.
#pragma once
#include "core/Code.h"
#include "core/DebugInfo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct PackageChunk;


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


void CodeChunks_Reset();
