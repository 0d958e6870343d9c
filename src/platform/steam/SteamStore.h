// The files the local Steam layer keeps: statistics and achievements
// ("stats.json"), leaderboards ("leaderboards.json") and the names of cloud
// files inside its cloud folder. The game's own file builtins can write the
// save area, so the readers take both files as outside input: a file that
// is malformed, truncated or too large reads as nothing, counts and texts
// are bounded, and nothing in them can crash the reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kSteamStoreMaxFile = 16u << 20;      // larger files are not read
constexpr size_t kSteamNameMax = 128;                  // names and personas cut here
constexpr int kSteamMaxDetails = 64;
constexpr size_t kSteamMaxStats = 10000;
constexpr size_t kSteamMaxBoards = 1000;
constexpr size_t kSteamMaxBoardEntries = 100000;

enum SteamStatKind { kSteamStatInt = 0, kSteamStatFloat = 1, kSteamStatAvgRate = 2 };

struct SteamStat {
    int kind = kSteamStatInt;
    double value = 0;
    double count = 0;     // average rates: the sums behind the value
    double seconds = 0;
};
struct SteamStats {
    std::map<std::string, SteamStat> stats;
    std::map<std::string, bool> achievements;
};

struct SteamBoardEntry {
    uint64_t user = 0;
    std::string persona;
    int32_t score = 0;
    std::vector<int32_t> details;   // at most kSteamMaxDetails
    uint64_t content = 0;
};
struct SteamBoard {
    std::string name;
    int sortMethod = 2;   // 1 ascending (lowest first), 2 descending
    int displayType = 1;
    std::vector<SteamBoardEntry> entries;   // in rank order
};

// A name cut to kSteamNameMax bytes (never inside a UTF-8 sequence).
std::string SteamStore_CutName(std::string_view name);

// False for a malformed file (out is then empty).
bool SteamStore_ParseStats(const uint8_t* data, size_t size, SteamStats& out);
std::string SteamStore_WriteStats(const SteamStats& stats);
bool SteamStore_ParseBoards(const uint8_t* data, size_t size, std::vector<SteamBoard>& out);
std::string SteamStore_WriteBoards(const std::vector<SteamBoard>& boards);
// Sorts a board's entries by its sort method (stable: earlier first among equals).
void SteamStore_SortBoard(SteamBoard& board);

// A cloud file's name as one file name of the cloud folder: '/', '\\', '%',
// control characters and a leading '.' become "%XX"; empty when the name is
// empty or its file name would pass 255 bytes.
std::string SteamStore_EncodeCloudName(std::string_view name);
// The cloud name back; false for a file name that no cloud name gives.
bool SteamStore_DecodeCloudName(std::string_view file, std::string& name);

// Whole files in the layer's folder, written through a temporary file and
// a rename so that a failed write leaves the old file. No symbolic link is
// followed at the last step.
bool SteamStore_ReadFile(const std::string& path, std::vector<uint8_t>& out, size_t limit);
bool SteamStore_WriteFile(const std::string& path, const void* data, size_t size);
// Makes a folder and its parents (mode 0700); true when it is there.
bool SteamStore_MakeFolder(const std::string& path);
