/*
 * Computes the checksum by table lookup, eight bytes at a time, then four, then one by one. The
 * tables are worked out at compile time, and the string and buffer functions are thin wrappers
 * that start CRC32_Update at 0xFFFFFFFF. A returned value can be passed straight back in to carry
 * on with more bytes.
 */
#include "core/Crc32.h"

#include <array>
#include <cstring>

namespace {

// Eight tables for the slicing-by-8 loop; table 0 is the classic byte table.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables()
{
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        t[0][i] = c;
    }
    // Table s holds the effect of a byte followed by s zero bytes. Each entry is derived from
    // table s - 1, so table 0 must be complete first.
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = MakeTables();

} // namespace

const uint32_t* const g_CRC32Table = kTables[0].data();

void CRC32_InitTable() {}

uint32_t CRC32_Update(uint32_t crc, const void* bytes, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (count >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        // The running value is folded into the first four bytes. The first byte then uses table 7
        // because seven more bytes follow it; the shifts rely on little-endian loads.
        lo ^= crc;
        crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
              kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
              kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        count -= 8;
    }
    // Short texts (map keys, names) end here: one four-byte step before the
    // single bytes halves the chain of dependent table lookups.
    if (count >= 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        w ^= crc;
        crc = kTables[3][w & 0xFF] ^ kTables[2][(w >> 8) & 0xFF] ^ kTables[1][(w >> 16) & 0xFF] ^ kTables[0][w >> 24];
        p += 4;
        count -= 4;
    }
    while (count--) crc = (crc >> 8) ^ kTables[0][(*p++ ^ crc) & 0xFF];
    return crc;
}

uint32_t CRC32_Buffer(const void* bytes, size_t count)
{
    if (!bytes) return 0xFFFFFFFFu;
    return CRC32_Update(0xFFFFFFFFu, bytes, count);
}

uint32_t CRC32_String(const char* text)
{
    if (!text) return 0xFFFFFFFFu;
    return CRC32_Update(0xFFFFFFFFu, text, std::strlen(text));
}
