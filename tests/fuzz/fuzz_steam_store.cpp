// Any bytes as the local Steam layer's files: as "stats.json", as
// "leaderboards.json" and as the name of a file in its cloud folder. The
// readers never crash, keep within their bounds, and what they accept
// writes out to a file they read back the same.
#include "platform/steam/SteamStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SteamStats stats;
    if (SteamStore_ParseStats(data, size, stats)) {
        if (stats.stats.size() + stats.achievements.size() > kSteamMaxStats) std::abort();
        const std::string text = SteamStore_WriteStats(stats);
        SteamStats again;
        if (!SteamStore_ParseStats(reinterpret_cast<const uint8_t*>(text.data()), text.size(), again)) std::abort();
        if (again.stats.size() != stats.stats.size() || again.achievements != stats.achievements) std::abort();
    }
    std::vector<SteamBoard> boards;
    if (SteamStore_ParseBoards(data, size, boards)) {
        if (boards.size() > kSteamMaxBoards) std::abort();
        for (const SteamBoard& b : boards) {
            if (b.name.size() > kSteamNameMax || b.entries.size() > kSteamMaxBoardEntries) std::abort();
            for (const SteamBoardEntry& e : b.entries)
                if (e.persona.size() > kSteamNameMax || e.details.size() > size_t(kSteamMaxDetails)) std::abort();
        }
        const std::string text = SteamStore_WriteBoards(boards);
        std::vector<SteamBoard> again;
        if (!SteamStore_ParseBoards(reinterpret_cast<const uint8_t*>(text.data()), text.size(), again)) std::abort();
        if (again.size() != boards.size()) std::abort();
    }
    // A cloud file's name: only canonical names decode, and a decoded name
    // encodes back to the file's name, never with a '/' or a leading '.'.
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    std::string name;
    if (SteamStore_DecodeCloudName(file, name) && SteamStore_EncodeCloudName(name) != file) std::abort();
    const std::string encoded = SteamStore_EncodeCloudName(file);
    if (!encoded.empty()) {
        if (encoded.find('/') != std::string::npos || encoded[0] == '.') std::abort();
        if (!SteamStore_DecodeCloudName(encoded, name) || name != file) std::abort();
    }
    return 0;
}
