// The entries text of a leaderboard download: 100 entries with 64 details
// each, built by Leaderboard_EntriesText, against json-c writing the same
// array (names, scores, ranks and the Base64 details) as text with
// json_object_to_json_string. Goal: at most json-c's time.
#include "core/Base64.h"
#include "net/Steam.h"
#include "net/Steam_UserStats.h"
#include "platform/steam/SteamControl.h"
#include "runtime/LoadGameData.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <memory>
#include <string>

namespace {

// Starts Steam in the local layer and fills a download to its limits. Both benchmarks build one,
// so they write out identical entries.
struct Board {
    std::unique_ptr<LeaderboardDownload> download = std::make_unique<LeaderboardDownload>();
    Board()
    {
        g_GameHeader.steamAppId = 480;
        g_SteamLayerHost.asked = [] { return true; };
        g_SteamLayerHost.appId = [] { return uint32_t(480); };
        Steam_Init();
        LeaderboardDownload& d = *download;
        d.count = kLeaderboardMaxEntries;
        for (int i = 0; i < d.count; ++i) {
            const uint64_t user = 2000 + uint64_t(i);
            // The quotes inside each name, as in player "7", make both writers escape characters.
            SteamControl_AddKnownPersona(user, ("player \"" + std::to_string(i) + "\"").c_str());
            d.entries[i].m_steamIDUser = user;
            d.entries[i].m_nGlobalRank = i + 1;
            // Scores fall as ranks rise: i = 99 gives rank 100 and score 99307.
            d.entries[i].m_nScore = 100000 - i * 7;
            d.entries[i].m_cDetails = kLeaderboardMaxDetails;
            // Entry 2, detail 5 holds 2005, so the details differ within an entry.
            for (int k = 0; k < kLeaderboardMaxDetails; ++k) d.details[i][k] = i * 1000 + k;
        }
    }
    ~Board()
    {
        Steam_ResetProcessState();
        SteamControl_Reset();
    }
};

void BM_EntriesText(benchmark::State& state)
{
    Board board;
    for (auto _ : state) {
        std::string text = Leaderboard_EntriesText(*board.download);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_EntriesText);

void BM_JsonCEntries(benchmark::State& state)
{
    Board board;
    const LeaderboardDownload& d = *board.download;
    // Fetched after Board has started Steam, and used only while the board lives.
    SteamFriendsApi* friends = g_SteamInterfaces->friends;
    for (auto _ : state) {
        json_object* root = json_object_new_object();
        json_object* list = json_object_new_array();
        for (int i = 0; i < d.count; ++i) {
            json_object* e = json_object_new_object();
            json_object_object_add(e, "name", json_object_new_string(friends->GetFriendPersonaName(d.entries[i].m_steamIDUser)));
            json_object_object_add(e, "score", json_object_new_int(d.entries[i].m_nScore));
            json_object_object_add(e, "rank", json_object_new_int(d.entries[i].m_nGlobalRank));
            uint8_t bytes[kLeaderboardMaxDetails * 4];
            // Lays each detail out as four bytes, lowest first: 2005 (0x7D5) becomes D5 07 00 00.
            // The cast to unsigned comes before the shift, so a negative value would also give its
            // plain bit pattern.
            for (int k = 0; k < kLeaderboardMaxDetails; ++k)
                for (int b = 0; b < 4; ++b) bytes[k * 4 + b] = uint8_t(uint32_t(d.details[i][k]) >> (8 * b));
            // json-c copies the string, so the temporary Base64 text may die at the end of this
            // statement. With 64 details, 256 bytes become 344 characters.
            json_object_object_add(e, "data", json_object_new_string(Base64_EncodeString(bytes, sizeof bytes).c_str()));
            json_object_array_add(list, e);
        }
        json_object_object_add(root, "entries", list);
        // The text belongs to root and is valid only until root is released, so it is not freed
        // separately.
        const char* text = json_object_to_json_string(root);
        benchmark::DoNotOptimize(text);
        // Adding a child handed its reference to the parent, so this one call frees the list, the
        // entries and their values. It runs inside the timed loop, as the string's destruction
        // does in BM_EntriesText.
        json_object_put(root);
    }
}
BENCHMARK(BM_JsonCEntries);

} // namespace
