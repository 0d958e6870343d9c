// The game package as a container: an IFF-style "FORM" block of typed chunks
// {tag, size, data}, the in-memory copy the game runs from, its string list,
// and the table of chunk loaders that the second pass over the package calls.
// Every subsystem that owns a chunk registers its loader here; the passes
// themselves live with the runtime's package loading.
//
// A package is outside input: every reader checks offsets and lengths against
// the block and refuses what does not fit, reporting through Package_Fail.
#pragma once
#include "core/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Tags are kept as the 32-bit little-endian word of their four characters.
constexpr uint32_t Package_Tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

struct PackageChunk {
    uint32_t tag = 0;       // Package_Tag of the four characters
    char name[5] = {};      // the tag as text
    uint32_t header = 0;    // offset of the chunk's tag in the package
    uint32_t offset = 0;    // offset of the chunk's data
    uint32_t size = 0;      // data size
    uint32_t end() const { return offset + size; }
};

// Checks a FORM block and lists its chunks. The tag may be stored in either
// byte order; the FORM size must be the block's length minus 8; every chunk
// must lie inside the block. On failure, error says what is wrong.
bool Package_Walk(const uint8_t* data, size_t size, std::vector<PackageChunk>& chunks, std::string& error);

// A string reference: the offset of the first character of a text whose
// 32-bit length stands just before it and whose NUL follows it. Offset 0 is
// "none" (out = null, true). False when the text does not lie inside the block.
bool Package_ReadString(const uint8_t* data, size_t size, uint32_t offset, const char*& out);

// Logs "Bad game package: ..." on the debug console; returns false.
bool Package_Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The package in memory while the game runs (a writable copy owned by this
// module: loaders patch texture-page and bytecode words in place).
struct GamePackage {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool owned = false;                  // data is this module's memory-manager block
    std::vector<PackageChunk> chunks;

    const PackageChunk* Find(uint32_t tag) const;
    ByteReader Reader() const { return ByteReader(data, size); }
};
extern GamePackage g_Package;

// The STRG list (the strings bytecode pushes): its count and the offset of
// its first entry, set by the first pass.
extern uint32_t g_StringCount;
extern uint32_t g_StringListOffset;

// Text number index of the STRG list (the strings bytecode pushes), checked
// against the package; null when the index or its record is out of bounds.
const char* Package_StringByIndex(uint32_t index);

// The largest package the format can describe (its sizes are 32-bit).
inline constexpr size_t kPackageMaxBytes = 0xFFFFFFF0u;

// Takes a copy of bytes as the package (used by RunnerLoadGame and tests).
bool Package_Adopt(const uint8_t* bytes, size_t size);

// A chunk loader of the second pass: the chunk and the writable package.
// Returning false refuses the package.
using ChunkLoaderFn = bool (*)(const PackageChunk& chunk, uint8_t* package, uint32_t size);
void Package_SetChunkLoader(uint32_t tag, ChunkLoaderFn loader);
ChunkLoaderFn Package_GetChunkLoader(uint32_t tag);

