// Any bytes as an achievement cache file: the reader takes whole entries
// only, and writing the entries it took gives back exactly the bytes they
// came from, the file's prefix.
#include "files/AchievementCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<AchievementRecord> records = AchievementCache_Parse(data, size);
    std::string bytes;
    for (const AchievementRecord& r : records) {
        if (r.name.find('\0') != std::string::npos) std::abort();
        for (int i = 0; i < 4; ++i) bytes += char(uint32_t(r.kind) >> (8 * i));
        bytes += r.name;
        bytes += '\0';
        for (int i = 0; i < 4; ++i) bytes += char(uint32_t(r.value) >> (8 * i));
    }
    if (bytes.size() > size || (size && std::memcmp(bytes.data(), data, bytes.size()) != 0)) std::abort();
    // What is left could not hold another whole entry.
    const size_t rest = size - bytes.size();
    if (rest >= 9 && std::memchr(data + bytes.size() + 4, 0, rest - 8) != nullptr) std::abort();
    return 0;
}
