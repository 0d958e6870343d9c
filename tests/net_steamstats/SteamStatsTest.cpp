// Steam statistics, achievements and leaderboards in whole runs of
// writer-made packages with "-steam": the local layer keeps them in the
// save area's "steam" folder, where a seeded "leaderboards.json" holds a
// board of 150 other users (persona names with a double quote, a backslash
// and a control character) and an empty one.
#include "SteamPackageRun.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSeededEntries = 150;

std::string JsonText(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += std::string("\\") + char(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out += char(c);
    }
    return out + "\"";
}

// Entry i: user 1000+i, score 10000-3i, i%4 details (i, -i, 7i).
std::string SeedBoards()
{
    std::string text = "{\"boards\": [{\"name\": \"ranked\", \"sort_method\": 2, \"display_type\": 1, \"entries\": [";
    for (int i = 0; i < kSeededEntries; ++i) {
        std::string persona = "user" + std::to_string(i);
        if (i % 10 == 0) persona += "\"q";
        if (i % 10 == 1) persona += "\\b";
        if (i % 10 == 2) persona += "\x01" "c";
        std::string details;
        const int values[] = {i, -i, 7 * i};
        for (int k = 0; k < i % 4; ++k) details += (k ? "," : "") + std::to_string(values[k]);
        // Stored out of rank order: the layer ranks them.
        text += std::string(i ? "," : "") + "{\"steam_id\": \"" + std::to_string(1000 + (kSeededEntries - 1 - i)) +
                "\", \"persona\": " + JsonText(persona) + ", \"score\": " + std::to_string(10000 - 3 * i) +
                ", \"details\": [" + details + "], \"content\": \"0\"}";
    }
    text += "]}, {\"name\": \"empty\", \"sort_method\": 1, \"display_type\": 0, \"entries\": []}]}\n";
    return text;
}

class SteamStats : public SteamPackageRun {
protected:
    void SetUp() override
    {
        SteamPackageRun::SetUp();
        std::filesystem::create_directories(Save() + "steam");
        std::ofstream(Save() + "steam/leaderboards.json", std::ios::binary) << SeedBoards();
    }
    size_t Count(const std::string& text, const std::string& what) const
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
    }
    // The Steam event's keys printed, each on its line.
    static std::string PrintKeys(Code& c, std::vector<const char*> keys)
    {
        std::string code;
        for (const char* key : keys) code += c.Print(AsyncValue(c, key));
        return code;
    }
    static std::string UploadKeys(Code& c)
    {
        return PrintKeys(c, {"event_type", "lb_name", "success", "updated", "post_id", "score"});
    }
    static std::string DownloadKeys(Code& c)
    {
        return PrintKeys(c, {"event_type", "id", "status", "lb_name", "num_entries"}) + c.Print(c.Str("ENTRIES")) +
               c.Print(AsyncValue(c, "entries")) + c.Print(c.Str("END"));
    }
    int RunSteam(Code& c, const Game& g) { return Run(WriteGame(c, g), {"-steam"}); }
};

TEST_F(SteamStats, StatisticsAndAchievementsAreKeptAndStored)
{
    Code c;
    Game g;
    g.steps = 2;
    // Before the first tick the statistics have not arrived.
    g.create = c.Print(c.Call("steam_stats_ready", {})) +
               c.Print(c.Call("steam_set_achievement", {c.Str("ACH_WIN")})) +
               c.Print(c.Call("steam_get_stat_int", {c.Str("kills")}));
    g.alarm = c.Print(c.Call("steam_stats_ready", {})) +
              c.Print(c.Call("steam_set_achievement", {c.Str("ACH_WIN")})) +
              c.Print(c.Call("steam_get_achievement", {c.Str("ACH_WIN")})) +
              c.Print(c.Call("steam_get_achievement", {c.Str("ACH_NEVER")})) +
              c.Print(c.Call("steam_set_stat_float", {c.Str("distance"), c.Num(2.5)})) +
              c.Print(c.Call("steam_get_stat_float", {c.Str("distance")})) +
              c.Print(c.Call("steam_set_stat_int", {c.Str("kills"), c.Num(7)})) +
              c.Print(c.Call("steam_get_stat_int", {c.Str("kills")})) +
              c.Print(c.Call("steam_set_stat_avg_rate", {c.Str("rate"), c.Num(10), c.Num(4)})) +
              c.Print(c.Call("steam_get_stat_avg_rate", {c.Str("rate")})) +
              c.Print(c.Call("steam_get_stat_int", {c.Str("never")}));
    g.last = c.Print(c.Str("last"));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Out(), "0\n0\n0\n1\n1\n1\n0\n1\n2.50\n1\n7\n1\n2.50\n0\nlast\n");
    EXPECT_NE(Log().find("Received stats and achievements from Steam\n"), std::string::npos) << Log();
    EXPECT_EQ(Count(Log(), "StoreStats called\n"), 1u) << Log();
    EXPECT_NE(Log().find("StoreStats - success\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("achievement store SUCCESS\n"), std::string::npos) << Log();
    const std::string stored = ReadFile(Save() + "steam/stats.json");
    EXPECT_NE(stored.find("\"ACH_WIN\":true"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"value\":2.5"), std::string::npos) << stored;
}

TEST_F(SteamStats, ARefusedStoreIsTriedAgainNextStep)
{
    SteamControl_RefuseStores(1);
    Code c;
    Game g;
    g.steps = 2;
    g.alarm = c.Print(c.Call("steam_set_stat_int", {c.Str("kills"), c.Num(3)}));
    g.last = c.Print(c.Str("last"));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Count(Log(), "StoreStats called\n"), 2u) << Log();
    EXPECT_NE(ReadFile(Save() + "steam/stats.json").find("\"kills\""), std::string::npos);
}

TEST_F(SteamStats, ResettingClearsBothKinds)
{
    std::ofstream(Save() + "steam/stats.json")
        << "{\"stats\": {\"kills\": {\"kind\": 0, \"value\": 4}}, \"achievements\": {\"ACH_A\": true}}";
    Code c;
    Game g;
    g.steps = 2;
    g.alarm = c.Print(c.Call("steam_get_stat_int", {c.Str("kills")})) +
              c.Print(c.Call("steam_get_achievement", {c.Str("ACH_A")})) +
              c.Print(c.Call("steam_reset_all_stats_achievements", {})) +
              c.Print(c.Call("steam_get_stat_int", {c.Str("kills")})) +
              c.Print(c.Call("steam_get_achievement", {c.Str("ACH_A")}));
    g.last = c.Print(c.Str("last"));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Out(), "4\n1\nundefined\n0\n0\nlast\n");
    const std::string stored = ReadFile(Save() + "steam/stats.json");
    EXPECT_EQ(stored.find("kills"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("ACH_A"), std::string::npos) << stored;
}

// A statistics file the layer cannot read answers as Steam's failure, and
// nothing it held is given.
TEST_F(SteamStats, AMalformedStatisticsFileIsAFailedRequest)
{
    const char* files[] = {"{\"stats\": {\"kills\": {\"kind\": 0, \"value\": 4}}", "\x01\x02", "[1,2]",
                           "{\"stats\": {\"k\": {\"kind\": 9, \"value\": 1}}, \"achievements\": {}}"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        Steam_ResetProcessState();
        SteamControl_Reset();
        g_SteamHost.programDirectory = [] { return ProgramFolder(); };
        m_log.Clear();
        std::filesystem::remove(Path("out.log"));
        std::ofstream(Save() + "steam/stats.json", std::ios::binary) << file;
        Code c;
        Game g;
        g.steps = 2;
        g.alarm = c.Print(c.Call("steam_stats_ready", {})) + c.Print(c.Call("steam_get_stat_int", {c.Str("kills")}));
        ASSERT_EQ(RunSteam(c, g), 0) << Log();
        EXPECT_EQ(Out(), "0\n0\n");
        EXPECT_NE(Log().find("RequestStats - failed: 2\n"), std::string::npos) << Log();
    }
}

TEST_F(SteamStats, UploadsWaitForTheBoardAndGoLaterFirst)
{
    Code c;
    Game g;
    g.steps = 3;
    g.create = c.Print(c.Call("steam_upload_score", {c.Str("ranked"), c.Num(10)})) +
               c.Print(c.Call("steam_upload_score", {c.Str("ranked"), c.Num(20000)}));
    g.async = UploadKeys(c);
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    // Post ids 1 and 2; the later upload is sent first, and both events
    // follow in that order.
    EXPECT_EQ(Out(), "1\n2\n"
                     "leaderboard_upload\nranked\n1\n1\n2\n20000\n"
                     "leaderboard_upload\nranked\n1\n0\n1\n10\n");
    const std::string log = Log();
    EXPECT_EQ(Count(log, "found leaderboard: ranked\n"), 1u) << log;
    const size_t later = log.find("Sending queued LB post: ranked, 20000 \n");
    const size_t earlier = log.find("Sending queued LB post: ranked, 10 \n");
    ASSERT_NE(later, std::string::npos) << log;
    ASSERT_NE(earlier, std::string::npos) << log;
    EXPECT_LT(later, earlier);
    EXPECT_NE(log.find("uploaded score 20000 to lb ranked - score was updated\n"), std::string::npos) << log;
    EXPECT_NE(log.find("uploaded score 10 to lb ranked - score was not updated\n"), std::string::npos) << log;
}

// Details from buffers: the seek position counts the bytes, cut at 256 (64
// details) and never past the buffer's size.
TEST_F(SteamStats, BufferDetailsAreBounded)
{
    Code c;
    Game g;
    g.steps = 2;
    g.create = c.Do(c.Call("buffer_create", {c.Num(400), c.Num(0), c.Num(1)})) +        // 0
               c.Do(c.Call("buffer_fill", {c.Num(0), c.Num(0), c.Num(1), c.Num(7), c.Num(400)})) +
               c.Do(c.Call("buffer_seek", {c.Num(0), c.Num(0), c.Num(300)})) +
               c.Print(c.Call("steam_upload_score_buffer", {c.Str("ranked"), c.Num(99999), c.Num(0)})) +
               c.Do(c.Call("buffer_create", {c.Num(8), c.Num(0), c.Num(1)})) +          // 1
               c.Do(c.Call("buffer_fill", {c.Num(1), c.Num(0), c.Num(1), c.Num(1), c.Num(8)})) +
               c.Do(c.Call("buffer_seek", {c.Num(1), c.Num(0), c.Num(100)})) +
               c.Print(c.Call("steam_upload_score_buffer", {c.Str("empty"), c.Num(5), c.Num(1)})) +
               c.Print(c.Call("steam_upload_score_buffer", {c.Str("ranked"), c.Num(1), c.Num(77)}));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Out(), "1\n2\n3\n");
    EXPECT_NE(Log().find("steam_upload_score_buffer: requested upload of 300 bytes was truncated to max of 256 "
                         "bytes\n"),
              std::string::npos)
        << Log();
    EXPECT_NE(Log().find("buffer index 77 does not exist - no data will be uploaded\n"), std::string::npos) << Log();
    const std::string boards = ReadFile(Save() + "steam/leaderboards.json");
    // 64 details of 0x07070707, and the 8 bytes of the small buffer as 2.
    EXPECT_EQ(Count(boards, "117901063"), 64u) << boards;
    EXPECT_EQ(Count(boards, "16843009"), 2u) << boards;
}

TEST_F(SteamStats, DownloadsGiveTheEntriesText)
{
    Code c;
    Game g;
    g.steps = 3;
    g.create = c.Print(c.Call("steam_download_scores", {c.Str("ranked"), c.Num(1), c.Num(200)})) +
               c.Print(c.Call("steam_download_scores", {c.Str("empty"), c.Num(1), c.Num(10)}));
    g.async = DownloadKeys(c);
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    const std::string out = Out();
    ASSERT_EQ(out.rfind("0\n1\n", 0), 0u) << out;
    // Completed newest first: the empty board's event comes first.
    const std::string empty = "leaderboard_download\n1\n0\nempty\n0\nENTRIES\n{\n\"entries\": [\n]}\nEND\n";
    EXPECT_NE(out.find(empty), std::string::npos) << out;
    const std::string head = "leaderboard_download\n0\n0\nranked\n100\nENTRIES\n";
    const size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out;
    const size_t end = out.find("\nEND\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string entries = out.substr(at + head.size(), end - at - head.size());
    std::ofstream(Path("entries.json"), std::ios::binary) << entries;
    const std::string check = std::string("/usr/bin/python3 ") + RUNNER_TEST_DATA +
                              "/net_steamstats/check_entries.py " + Path("entries.json") + " " + Save() +
                              "steam/leaderboards.json ranked 100 > " + Path("check.txt") + " 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << ReadFile(Path("check.txt")) << entries;
    EXPECT_NE(entries.find("user0\\\"q"), std::string::npos);
    EXPECT_NE(entries.find("user2\\u0001c"), std::string::npos);
    EXPECT_NE(Log().find("got scores for lb:ranked 100 entries\n"), std::string::npos) << Log();
}

TEST_F(SteamStats, AMissingBoardFailsItsDownloadAndDropsItsUpload)
{
    Code c;
    Game g;
    g.steps = 3;
    g.create = c.Print(c.Call("steam_upload_score", {c.Str("nowhere"), c.Num(5)})) +
               c.Print(c.Call("steam_download_scores", {c.Str("nowhere"), c.Num(1), c.Num(10)}));
    g.async = DownloadKeys(c);
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Out(), "1\n0\nleaderboard_download\n0\n-1\n0\n0\nENTRIES\n0\nEND\n");
    EXPECT_NE(Log().find("Failed to find leaderboard \"nowhere\"\n"), std::string::npos) << Log();
}

TEST_F(SteamStats, AnIoFailureOnAFindIsRetried)
{
    SteamControl_NextCallResults(1, true, 0, 0);
    Code c;
    Game g;
    g.steps = 4;
    g.create = c.Print(c.Call("steam_upload_score", {c.Str("ranked"), c.Num(5)}));
    g.async = UploadKeys(c);
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Out(), "1\nleaderboard_upload\nranked\n1\n1\n1\n5\n");
    const std::string log = Log();
    const size_t retry = log.find("IO Error finding leaderboard \"ranked\" - retrying\n");
    ASSERT_NE(retry, std::string::npos) << log;
    EXPECT_NE(log.find("found leaderboard: ranked\n", retry), std::string::npos) << log;
}

TEST_F(SteamStats, LoggedOffBoardsFailAndStatisticsWork)
{
    SteamControl_SetLoggedOn(false);
    Code c;
    Game g;
    g.steps = 2;
    g.alarm = c.Print(c.Call("steam_upload_score", {c.Str("ranked"), c.Num(5)})) +
              c.Print(c.Call("steam_download_scores", {c.Str("ranked"), c.Num(1), c.Num(10)})) +
              c.Print(c.Call("steam_download_friends_scores", {c.Str("ranked")})) +
              c.Print(c.Call("steam_create_leaderboard", {c.Str("ranked"), c.Num(2), c.Num(1)})) +
              c.Print(c.Call("steam_set_stat_int", {c.Str("kills"), c.Num(2)})) +
              c.Print(c.Call("steam_get_stat_int", {c.Str("kills")}));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Out(), "-1\n-1\n-1\n0\n1\n2\n");
    EXPECT_NE(Log().find("Upload score failed: must be logged on\n"), std::string::npos) << Log();
    EXPECT_EQ(Count(Log(), "Download scores failed: must be logged on\n"), 2u) << Log();
}

// The user's own entry: created by a find-or-create, kept best by the sort
// method, downloaded alone as the friends' scores.
TEST_F(SteamStats, CreatedBoardsKeepTheBestScore)
{
    Code c;
    Game g;
    g.steps = 2;
    g.create = c.Print(c.Call("steam_create_leaderboard", {c.Str("fresh"), c.Num(1), c.Num(0)})) +
               c.Print(c.Call("steam_upload_score", {c.Str("fresh"), c.Num(30)}));
    g.alarm = c.Print(c.Call("steam_upload_score", {c.Str("fresh"), c.Num(40)})) +
              c.Print(c.Call("steam_upload_score", {c.Str("fresh"), c.Num(20)})) +
              c.Print(c.Call("steam_download_friends_scores", {c.Str("fresh")}));
    g.last = c.Print(c.Str("last"));
    g.async = c.Print(AsyncValue(c, "event_type")) + c.Print(AsyncValue(c, "updated")) +
              c.Print(AsyncValue(c, "entries"));
    ASSERT_EQ(RunSteam(c, g), 0) << Log();
    EXPECT_EQ(Out(), "1\n1\n2\n3\n1\n"
                     "leaderboard_upload\n1\nundefined\n"
                     // The download's record sits at the head of the request
                     // list, the posted events at its tail.
                     "leaderboard_download\nundefined\n"
                     "{\n\"entries\": [\n{ \"name\":\"Player\" , \"score\":20 , \"rank\":1 }\n]}\n"
                     "leaderboard_upload\n0\nundefined\n"
                     "leaderboard_upload\n1\nundefined\n"
                     "last\n");
}

} // namespace
