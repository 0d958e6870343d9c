/*
 * Checks a FORM block and lists its chunks, and keeps the game's own copy with its string look-up
 * and loader table. Package_Walk and Package_ReadString work on whatever block they are handed,
 * while Package_StringByIndex reads g_Package and relies on g_StringCount and g_StringListOffset
 * matching it. Package_Adopt only copies bytes: it neither checks the structure nor fills the
 * chunk list.
 */
#include "core/Package.h"

#include "core/Console.h"
#include "core/MemoryManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

GamePackage g_Package;
uint32_t g_StringCount = 0;
uint32_t g_StringListOffset = 0;

namespace {

// Built on the first call, so loaders can be registered during static initialisation in whatever
// order files run.
std::map<uint32_t, ChunkLoaderFn>& Loaders()
{
    static std::map<uint32_t, ChunkLoaderFn> loaders;
    return loaders;
}

// The lowest byte comes first, and unprintable bytes become '?' to keep messages readable; chunks
// are matched by the number.
void TagName(uint32_t tag, char out[5])
{
    for (int i = 0; i < 4; ++i) {
        char c = char((tag >> (8 * i)) & 0xFF);
        out[i] = (c >= 32 && c < 127) ? c : '?';
    }
    out[4] = 0;
}

} // namespace

// With duplicate tags the first chunk wins. The pointer goes stale once the chunk list changes.
const PackageChunk* GamePackage::Find(uint32_t tag) const
{
    for (const PackageChunk& c : chunks)
        if (c.tag == tag) return &c;
    return nullptr;
}

bool Package_Fail(const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_DebugConsole->Output("Bad game package: %s\n", text);
    return false;
}

bool Package_Walk(const uint8_t* data, size_t size, std::vector<PackageChunk>& chunks, std::string& error)
{
    chunks.clear();
    char msg[256];
    if (!data || size < 8) {
        std::snprintf(msg, sizeof msg, "%zu bytes are too few for a FORM header", data ? size : size_t(0));
        error = msg;
        return false;
    }
    if (size > 0xFFFFFFFFull) {
        error = "package larger than 4 GB";
        return false;
    }
    if (std::memcmp(data, "FORM", 4) != 0 && std::memcmp(data, "MROF", 4) != 0) {
        error = "the block does not start with FORM";
        return false;
    }
    ByteReader r(data, size);
    r.skip(4);
    uint32_t formSize = r.u32();
    if (uint64_t(formSize) != size - 8) {
        std::snprintf(msg, sizeof msg, "FORM size %u does not match the %zu bytes that follow the header", formSize,
                      size - 8);
        error = msg;
        return false;
    }
    // For example, in a 28-byte block a chunk header at 8 with size 4 has its data at 16, so the
    // next header is at 20. Chunks listed before a failure stay in the vector.
    while (r.remaining() > 0) {
        PackageChunk c;
        c.header = uint32_t(r.pos());
        if (r.remaining() < 8) {
            std::snprintf(msg, sizeof msg, "%zu stray bytes at offset %u where a chunk header should be",
                          r.remaining(), c.header);
            error = msg;
            return false;
        }
        c.tag = r.u32();
        TagName(c.tag, c.name);
        c.size = r.u32();
        c.offset = uint32_t(r.pos());
        // Compared with what remains, because offset + size could wrap in 32 bits.
        if (c.size > r.remaining()) {
            std::snprintf(msg, sizeof msg, "chunk %s at offset %u claims %u bytes but only %zu remain", c.name,
                          c.header, c.size, r.remaining());
            error = msg;
            return false;
        }
        r.skip(c.size);
        chunks.push_back(c);
    }
    return true;
}

bool Package_ReadString(const uint8_t* data, size_t size, uint32_t offset, const char*& out)
{
    out = nullptr;
    if (offset == 0) return true;
    if (offset < 4 || offset > size) return false;
    ByteReader r(data, size);
    r.seek(offset - 4);
    uint32_t len = r.u32();
    // The length must be less than what remains, leaving room for the NUL: with size 20 and offset
    // 12, 8 bytes remain, so 7 is the longest text.
    if (!r.ok() || len >= r.remaining() || data[size_t(offset) + len] != 0) return false;
    out = reinterpret_cast<const char*>(data + offset);
    return true;
}

const char* Package_StringByIndex(uint32_t index)
{
    if (!g_Package.data || index >= g_StringCount) return nullptr;
    ByteReader r(g_Package.data, g_Package.size);
    r.seek(size_t(g_StringListOffset) + 4 * size_t(index));
    // A record above 0xFFFFFFFB is refused because adding 4 would wrap to a small offset.
    uint32_t record = r.u32();
    const char* text = nullptr;
    // The list points at each text's length word; the text follows it.
    if (!r.ok() || record > 0xFFFFFFFBu || !Package_ReadString(g_Package.data, g_Package.size, record + 4, text))
        return nullptr;
    return text;
}

void Package_SetChunkLoader(uint32_t tag, ChunkLoaderFn loader)
{
    if (loader) Loaders()[tag] = loader;
    else Loaders().erase(tag);
}

ChunkLoaderFn Package_GetChunkLoader(uint32_t tag)
{
    auto it = Loaders().find(tag);
    return it == Loaders().end() ? nullptr : it->second;
}

// The old package is released before the new one is checked, so a refused call leaves none loaded.
// Null or empty input fails without a message.
bool Package_Adopt(const uint8_t* bytes, size_t size)
{
    if (g_Package.data && g_Package.owned) MEM_FREE(g_Package.data);
    g_Package = {};
    if (!bytes || size == 0) return false;
    if (size > kPackageMaxBytes) return Package_Fail("package of %zu bytes is too large", size);
    g_Package.data = static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
    std::memcpy(g_Package.data, bytes, size);
    g_Package.size = uint32_t(size);
    g_Package.owned = true;
    return true;
}

