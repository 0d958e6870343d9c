// The achievement cache: its file round-trips byte for byte, is written
// once when loaded and never made from nothing, holds at most 2049 entries,
// and, with posting switched on, retries a failed post at the back of the
// queue after 600 frames and deletes its file once every post is confirmed.
#include "OSInfoFixture.h"

#include <set>

#include "files/AchievementCache.h"

namespace {

std::string LE32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint32_t(v) >> (8 * i));
    return s;
}

std::string Entry(int32_t kind, const std::string& name, int32_t value)
{
    return LE32(kind) + name + std::string(1, '\0') + LE32(value);
}

class AchievementCacheTest : public OSInfoTest {
protected:
    std::string File() const { return Save("playerachievementcache.dat"); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (AchievementCacheEntry* e = g_AchievementCache.head; e; e = e->next) names.push_back(e->name);
        return names;
    }
};

TEST_F(AchievementCacheTest, TheThirtyOneByteFileRoundTrips)
{
    const std::string bytes = Entry(1, "best", 120) + Entry(2, "firstpair", 0);
    ASSERT_EQ(bytes.size(), 31u);
    WriteAll(File(), bytes);
    const auto before = std::filesystem::last_write_time(File());
    AchievementCache_Load();
    EXPECT_EQ(g_AchievementCache.count, 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"best", "firstpair"}));
    EXPECT_EQ(g_AchievementCache.head->kind, 1);
    EXPECT_EQ(g_AchievementCache.head->value, 120);
    EXPECT_FALSE(g_AchievementCache.changed);
    // The file already holds these bytes: loading leaves it alone.
    EXPECT_EQ(std::filesystem::last_write_time(File()), before);
    std::filesystem::remove(File());
    Platform_Shutdown();
    EXPECT_EQ(ReadAll(File()), bytes);
    // A second load into a queue that holds entries does nothing.
    AchievementCache_Load();
    EXPECT_EQ(g_AchievementCache.count, 2);
}

TEST_F(AchievementCacheTest, NoFileIsMadeWhenNoneExisted)
{
    AchievementCache_Load();
    EXPECT_EQ(g_AchievementCache.count, 0);
    Platform_Shutdown();
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(AchievementCacheTest, ACutOffOrOddFileIsReadUpToItsLastWholeEntryAndWrittenOnce)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> names;
    };
    const std::string whole = Entry(1, "a", 5) + Entry(3, "", -7);
    const Case cases[] = {
        {whole + LE32(1) + "tail", {"a", ""}},   // a name without its zero byte
        {whole + LE32(1) + "x" + '\0' + "12", {"a", ""}},  // a value cut short
        {whole + "\x01\x02", {"a", ""}},
        {"\x01\x02\x03", {}},
        {std::string(), {}},
    };
    for (const Case& c : cases) {
        AchievementCache_Clear();
        WriteAll(File(), c.bytes);
        AchievementCache_Load();
        EXPECT_EQ(Names(), c.names);
        // Entries were taken: the file now holds exactly them; none taken:
        // the file is left as it was.
        EXPECT_EQ(ReadAll(File()), c.names.empty() ? c.bytes : whole);
    }
}

TEST_F(AchievementCacheTest, TheQueueStopsAt2049Entries)
{
    std::string bytes, first;
    for (int i = 0; i < 2100; ++i) {
        bytes += Entry(1, "score" + std::to_string(i), i);
        if (i == kAchievementCacheLimit - 1) first = bytes;
    }
    WriteAll(File(), bytes);
    AchievementCache_Load();
    EXPECT_EQ(g_AchievementCache.count, kAchievementCacheLimit);
    EXPECT_EQ(g_AchievementCache.tail->value, 2048);
    EXPECT_FALSE(g_AchievementCache.changed);
    // Rewritten once to exactly the entries the queue holds.
    const std::string kept = ReadAll(File());
    EXPECT_EQ(kept, first);
    AchievementCache_Add(2, "late", 1);
    EXPECT_EQ(g_AchievementCache.count, kAchievementCacheLimit);
    EXPECT_EQ(std::string(g_AchievementCache.tail->name), "score2048");
    EXPECT_EQ(ReadAll(File()), kept);
}

// The service of the test: records each post and answers as told.
std::vector<std::string> g_Posts;
bool RecordScore(const char* name, int32_t value)
{
    g_Posts.push_back(std::string("score ") + name + " " + std::to_string(value));
    return true;
}
bool RecordAchievement(int32_t kind, const char* name)
{
    g_Posts.push_back("achievement " + std::to_string(kind) + " " + name);
    return true;
}

TEST_F(AchievementCacheTest, AFailedPostIsRetriedAtTheBackAfter600Frames)
{
    g_Posts.clear();
    g_AchievementHooks.postScore = RecordScore;
    g_AchievementHooks.postAchievement = RecordAchievement;
    AchievementCache_Add(1, "best", 120);
    AchievementCache_Add(2, "firstpair", 0);
    AchievementCache_Add(3, "allpairs", 100);
    // Posting is off: the step does nothing.
    Platform_Tick();
    EXPECT_TRUE(g_Posts.empty());
    AchievementCache_SetEnabled(true);

    Platform_Tick();   // the head is posted
    ASSERT_EQ(g_Posts, (std::vector<std::string>{"score best 120"}));
    EXPECT_EQ(g_AchievementCache.state, kCachePosting);
    Platform_Tick();   // no answer yet: nothing happens
    EXPECT_EQ(g_Posts.size(), 1u);
    AchievementCache_SetResult(false);
    Platform_Tick();   // failed: to the back, and wait
    EXPECT_EQ(Names(), (std::vector<std::string>{"firstpair", "allpairs", "best"}));
    EXPECT_EQ(ReadAll(File()), Entry(2, "firstpair", 0) + Entry(3, "allpairs", 100) + Entry(1, "best", 120));
    EXPECT_EQ(g_AchievementCache.state, kCacheWaiting);
    // 600 frames count down, one more returns to idle, the next one posts.
    for (int frame = 0; frame < kAchievementRetryFrames + 1; ++frame) {
        Platform_Tick();
        ASSERT_EQ(g_Posts.size(), 1u) << frame;
    }
    EXPECT_EQ(g_AchievementCache.state, kCacheIdle);
    Platform_Tick();
    ASSERT_EQ(g_Posts.size(), 2u);
    EXPECT_EQ(g_Posts[1], "achievement 2 firstpair");

    // Confirmed posts leave the queue one by one; the last one deletes the file.
    for (const char* next : {"achievement 3 allpairs", "score best 120"}) {
        AchievementCache_SetResult(true);
        Platform_Tick();   // removed
        Platform_Tick();   // the next head is posted
        EXPECT_EQ(g_Posts.back(), next);
    }
    EXPECT_TRUE(std::filesystem::exists(File()));
    AchievementCache_SetResult(true);
    Platform_Tick();
    EXPECT_EQ(g_AchievementCache.count, 0);
    EXPECT_FALSE(std::filesystem::exists(File()));
    Platform_Shutdown();
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(AchievementCacheTest, UnknownKindsAreDroppedAndUntakenPostsRetried)
{
    g_Posts.clear();
    AchievementCache_Add(7, "odd", 1);
    AchievementCache_Add(1, "best", 3);
    AchievementCache_SetEnabled(true);
    Platform_Tick();   // kind 7 is dropped, then the queue waits
    EXPECT_EQ(Names(), (std::vector<std::string>{"best"}));
    EXPECT_EQ(g_AchievementCache.state, kCacheWaiting);
    EXPECT_EQ(ReadAll(File()), Entry(1, "best", 3));
    for (int frame = 0; frame < kAchievementRetryFrames + 1; ++frame) Platform_Tick();
    EXPECT_EQ(g_AchievementCache.state, kCacheIdle);
    // This platform's hooks take nothing: the post counts as failed instead
    // of holding the queue in the posting state for good.
    Platform_Tick();
    EXPECT_EQ(g_AchievementCache.state, kCacheFailed);
    Platform_Tick();
    EXPECT_EQ(g_AchievementCache.state, kCacheWaiting);
}

// The registration loads the cache and switches posting off.
TEST_F(AchievementCacheTest, RegistrationLoadsTheCacheWithPostingOff)
{
    WriteAll(File(), Entry(1, "best", 120));
    AchievementCache_SetEnabled(true);
    size_t count = 0;
    const NixaFamily* families = Nixa_Families(&count);
    ASSERT_GT(count, 0u);
    InitNixaFunctions();
    EXPECT_EQ(g_AchievementCache.count, 1);
    EXPECT_FALSE(g_AchievementCache.enabled);
    EXPECT_NE(g_AchievementCache.lock, nullptr);
    // Every row this module provides is registered under its name and count
    // (a name registered twice is found by its first registration).
    std::set<std::string> seen;
    for (size_t f = 0; f < count; ++f) {
        for (size_t i = 0; i < families[f].count; ++i) {
            const NixaRow& row = families[f].rows[i];
            if (!row.handler && !families[f].shared) continue;
            if (!seen.insert(row.name).second) continue;
            int id = -1;
            ASSERT_TRUE(Code_Function_Find(row.name, &id)) << row.name;
            int argc = -2;
            Code_Function_GetInfo(id, nullptr, nullptr, &argc, nullptr);
            EXPECT_EQ(argc, row.argc) << row.name;
        }
    }
}

// A first run registers before the save folder is known: the load waits for
// the first tick and nothing is refused or logged meanwhile.
TEST_F(AchievementCacheTest, WithoutASaveFolderTheLoadWaitsForTheFirstTick)
{
    WriteAll(File(), Entry(1, "best", 120));
    const LoadSaveRoots known = s_roots;
    s_roots.save.clear();
    m_debug.Clear();
    InitNixaFunctions();
    EXPECT_EQ(g_AchievementCache.count, 0);
    EXPECT_EQ(Debug(), "");
    Platform_Tick();
    EXPECT_EQ(g_AchievementCache.count, 0);
    s_roots = known;
    Platform_Tick();
    EXPECT_EQ(g_AchievementCache.count, 1);
    Platform_Tick();
    EXPECT_EQ(g_AchievementCache.count, 1);
    EXPECT_EQ(ReadAll(File()), Entry(1, "best", 120));
}

} // namespace
