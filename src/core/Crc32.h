// CRC-32 of the runtime: the reflected polynomial 0xEDB88320, start value
// 0xFFFFFFFF and NO final inversion, so the result is the bitwise complement
// of the usual CRC-32 (zlib's crc32). Serves string hashing (value and
// variable-list hashes, map keys) and packet checksums.
#pragma once
#include <cstddef>
#include <cstdint>

extern const uint32_t* const g_CRC32Table;  // 256 entries

// The table is built at compile time; kept callable for the start-up sequence.
void CRC32_InitTable();

// A null text and the empty text both give 0xFFFFFFFF.
uint32_t CRC32_String(const char* text);
uint32_t CRC32_Buffer(const void* bytes, size_t count);
// Continues a running checksum (start with 0xFFFFFFFF).
uint32_t CRC32_Update(uint32_t crc, const void* bytes, size_t count);
