// Saves are outside input: a truncated, altered or oversized save is read
// whole before anything changes, so it never crashes and never leaves a
// half-loaded game behind; it logs one line.
#include "GameSaveFixture.h"

#include <algorithm>
#include <functional>

using namespace savetest;

namespace {

size_t FindText(const std::vector<uint8_t>& bytes, const char* text)
{
    const size_t n = std::strlen(text);
    auto it = std::search(bytes.begin(), bytes.end(), text, text + n);
    return it == bytes.end() ? SIZE_MAX : size_t(it - bytes.begin());
}

size_t CountLines(const std::string& log, const char* start)
{
    size_t n = 0;
    for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) ++n;
    return n;
}

} // namespace

TEST_F(GameSaveTest, EveryTruncationIsRefusedAndChangesNothing)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> saved = Snapshot();
    ChangeEverything();
    const std::vector<uint8_t> before = Snapshot();
    // Every cut inside the run state and the start of the globals; cuts 3
    // bytes apart (so every offset within a 4-byte value comes up) through
    // the rooms and keys at the end; a stride through the 10,000 global flags.
    const size_t rooms = saved.size() - 9500;
    for (size_t n = 0; n < saved.size(); ++n) {
        if (n > 400 && (n < rooms ? n % 211 != 0 : n % 3 != 0)) continue;
        m_log.Clear();
        ASSERT_FALSE(LoadSave(saved, n)) << "cut at " << n;
        ASSERT_EQ(CountLines(Log(), "WARNING: Game load failed"), 1u) << "cut at " << n << ": " << Log();
        ASSERT_EQ(Snapshot(), before) << "cut at " << n;
    }
    EXPECT_TRUE(g_Log.empty());
    // Bytes after a whole save are not read.
    std::vector<uint8_t> longer = saved;
    longer.resize(saved.size() + 100, 0xEE);
    ASSERT_TRUE(LoadSave(longer)) << Log();
    EXPECT_EQ(Snapshot(), saved);
}

TEST_F(GameSaveTest, AlteredAndOversizedSavesAreRefused)
{
    BuildSavedState();
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> saved = Snapshot();
    const int32_t lastInstance = g_LastInstanceId;
    const int32_t lastTile = g_LastTileId;
    ChangeEverything();
    const std::vector<uint8_t> before = Snapshot();

    // Where the fields are, found by their values.
    const size_t slots = FindS32s(saved, {3, lastInstance, lastTile});
    const size_t thing = FindS32s(saved, {100004, 0, 0});
    const size_t other = FindS32s(saved, {100005, 0, 1});
    const size_t tile = FindS32s(saved, {10000001});
    const size_t hello = FindText(saved, "hello save");
    size_t keys = SIZE_MAX;
    for (size_t at = FindS32s(saved, {851, 128}); at != SIZE_MAX; at = FindS32s(saved, {851, 128}, at + 1)) keys = at;
    for (size_t at : {slots, thing, other, tile, hello, keys}) ASSERT_NE(at, SIZE_MAX);
    const size_t array = FindS32s(saved, {2, 2}, hello);
    ASSERT_NE(array, SIZE_MAX);

    struct Case {
        const char* what;
        size_t at;
        int32_t value;
    };
    const Case cases[] = {
        {"tag 852", 0, 852},
        {"current room without a state", 8, 2},
        {"current room past the table", 8, 7},
        {"negative current room", 8, -1},
        {"string kind turned into a pointer kind", hello - 4, 3},
        {"unknown value kind", hello - 4, 0xABCDEF},
        {"array rows past the end", array + 4, 0x7FFFFFFF},
        {"negative array rows", array + 4, -2},
        {"room slots past the end", slots, 0x7FFFFFFF},
        {"negative room slots", slots, -1},
        {"object that does not exist", thing + 8, 99},
        {"negative object", thing + 8, -1},
        {"duplicate instance id", thing, 100005},
        {"duplicate id across rooms", thing, 100001},
        {"property count past the end", thing + 63 * 4, 0x7FFFFFFF},
        {"negative property count", thing + 63 * 4, -1},
        {"instance count past the end", other - 4, 0x7FFFFFFF},
        {"negative instance count", other - 4, -5},
        {"tile count past the end", tile - 36, 1000000},
        {"virtual key tag", keys, 850},
        {"129 virtual keys", keys + 4, 129},
        {"negative virtual keys", keys + 4, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = saved;
        PutS32(bad, c.at, c.value);
        m_log.Clear();
        EXPECT_FALSE(LoadSave(bad)) << c.what;
        EXPECT_EQ(CountLines(Log(), "WARNING: Game load failed"), 1u) << c.what << ": " << Log();
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_FALSE(g_ErrorOccurred) << c.what;
    }
    EXPECT_TRUE(g_Log.empty());

    // Another number of globals is the fatal format message, and still
    // changes nothing.
    std::vector<uint8_t> globals = saved;
    PutS32(globals, hello - 8, kGlobals + 1);
    EXPECT_FALSE(LoadSave(globals));
    EXPECT_EQ(LastError().find("Save game format has changed") != std::string::npos, true) << LastError();
    EXPECT_EQ(s_exitCode, 1);
    EXPECT_EQ(Snapshot(), before);
}
