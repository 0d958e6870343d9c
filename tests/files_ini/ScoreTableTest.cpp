// The high-score table: insertion order, the bytes of "hiscore.dat", reading
// good, foreign and damaged files, and the highscore_* builtins and the
// table's drawing as scripts reach them.
#include "files_handles/FileFixture.h"

#include "files/Function_Score.h"
#include "files/Run_Score.h"
#include "library/Function_Action.h"
#include "runtime/Run.h"
#include "runtime/Torvane.h"

#include <cmath>
#include <cstring>

namespace {

std::string LE32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
    return s;
}

// A whole file: "HISC", the size (the real one unless given), the entries.
std::string HiscoreFile(const std::string& entries, int64_t size = -1)
{
    const uint32_t total = size < 0 ? uint32_t(8 + entries.size()) : uint32_t(size);
    return "HISC" + LE32(total) + entries;
}

std::string Named(const std::string& name, int32_t value)
{
    std::string pad((4 - name.size() % 4) % 4, '\xF0');
    return LE32(uint32_t(name.size())) + name + pad + LE32(uint32_t(value));
}

std::string Places()
{
    std::string out;
    for (int p = 1; p <= kScorePlaces; ++p) {
        const char* n = Score_GetName(p);
        out += std::string(n ? n : "(none)") + ":" + std::to_string(Score_GetValue(p)) + " ";
    }
    return out;
}

class ScoreTable : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        Score_Reset();
    }
    void ReadBytes(const std::string& bytes)
    {
        Score_ReadData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
};

TEST_F(ScoreTable, AddKeepsEarlierEqualScoresAhead)
{
    Score_Add("first", 100);
    Score_Add("second", 50);
    Score_Add("third", 100);
    EXPECT_EQ(g_HighScores.lastInsert, 1);
    EXPECT_TRUE(g_HighScores.changed);
    EXPECT_EQ(Places(), "first:100 third:100 second:50 <nobody>:0 <nobody>:0 <nobody>:0 <nobody>:0 <nobody>:0 "
                        "<nobody>:0 <nobody>:0 ");
    // Ten places full of larger values: a smaller or equal one changes nothing.
    for (int i = 0; i < 10; ++i) Score_Add("x", 1000 - i);
    g_HighScores.changed = false;
    const std::string before = Places();
    Score_Add("late", 991);
    Score_Add("low", -5);
    EXPECT_EQ(Places(), before);
    EXPECT_FALSE(g_HighScores.changed);
    // The last place drops out when a better one comes in.
    Score_Add("top", 5000);
    EXPECT_EQ(g_HighScores.lastInsert, 0);
    EXPECT_STREQ(Score_GetName(1), "top");
    EXPECT_EQ(Score_GetValue(10), 992);
}

TEST_F(ScoreTable, PlacesOutsideTheTable)
{
    for (int place : {0, -1, 11, 1000}) {
        EXPECT_EQ(Score_GetValue(place), 0);
        EXPECT_EQ(Score_GetName(place), nullptr);
        Score_SetEntry(place, "no", 9);
    }
    EXPECT_EQ(Places().find("no:"), std::string::npos);
    Score_SetEntry(10, nullptr, 7);
    EXPECT_STREQ(Score_GetName(10), "");
    EXPECT_EQ(Score_GetValue(10), 7);
    EXPECT_FALSE(g_HighScores.changed);   // set entries are not saved by themselves
}

struct BytesCase {
    const char* name;
    std::string written;   // the entry's bytes
};

TEST_F(ScoreTable, FileBytes)
{
    const BytesCase cases[] = {
        {"abcde", LE32(5) + "abcde\xF0\xF0\xF0" + LE32(7)},
        {"abcdefgh", LE32(8) + "abcdefgh" + LE32(7)},
        {"a", LE32(1) + "a\xF0\xF0\xF0" + LE32(7)},
        {"", LE32(0) + LE32(7)},
    };
    for (const BytesCase& c : cases) {
        Score_Reset();
        Score_SetEntry(1, c.name, 7);
        const std::vector<uint8_t> bytes = Score_FileBytes();
        const std::string text(bytes.begin(), bytes.end());
        std::string rest;
        for (int p = 2; p <= kScorePlaces; ++p) rest += Named("<nobody>", 0);
        EXPECT_EQ(text, HiscoreFile(c.written + rest)) << c.name;
    }
}

TEST_F(ScoreTable, ReadsWhatItWrites)
{
    Score_Add("Fenn", 300);
    Score_Add("Ärger", 20);
    Score_SetEntry(5, "", 44);
    ASSERT_TRUE(Score_WriteFile("hiscore.dat"));
    EXPECT_FALSE(g_HighScores.changed);
    Score_Clear();
    g_HighScores.changed = true;
    Score_Load();
    // An empty name has length 0 in the file, which reads as no name.
    EXPECT_EQ(Places(), "Fenn:300 Ärger:20 <nobody>:0 <nobody>:0 (none):44 <nobody>:0 <nobody>:0 <nobody>:0 "
                        "<nobody>:0 <nobody>:0 ");
    EXPECT_FALSE(g_HighScores.changed);   // cleared by the read
}

TEST_F(ScoreTable, ANamelessPlaceIsWrittenAsTwoZeroWords)
{
    ReadBytes(HiscoreFile(LE32(0) + LE32(55) + Named("b", 2)));
    EXPECT_EQ(Score_GetName(1), nullptr);
    EXPECT_EQ(Score_GetValue(1), 55);
    const std::vector<uint8_t> bytes = Score_FileBytes();
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), LE32(0) + LE32(0));
}

struct ReadCase {
    const char* what;
    std::string bytes;
    const char* places;   // the table afterwards (from a table of "keep:1" .. "keep:10")
};

TEST_F(ScoreTable, DamagedAndForeignFiles)
{
    const std::string two = Named("one", 1) + Named("two", 2);
    const ReadCase cases[] = {
        {"size field larger than the file", HiscoreFile(two, 8 + int64_t(two.size()) + 1), ""},
        {"wrong magic", "HISK" + LE32(8 + uint32_t(two.size())) + two, ""},
        {"shorter than a header", "HIS", ""},
        {"empty", "", ""},
        {"two places", HiscoreFile(two), "one:1 two:2 "},
        {"name length 300 stops there", HiscoreFile(Named("one", 1) + LE32(300) + std::string(300, 'x') + LE32(9)),
         "one:1 "},
        {"name length 256 is read", HiscoreFile(Named(std::string(256, 'n'), 3)), "*:3 "},
        {"cut inside the value", HiscoreFile(Named("one", 1) + LE32(3) + "abc\xF0" + "\x01\x02"), "one:1 "},
        {"cut inside the name", HiscoreFile(Named("one", 1) + LE32(8) + "abc"), "one:1 "},
        {"size field ends the data early", HiscoreFile(two, 8 + 12), "one:1 "},
        {"size field below the header", HiscoreFile(two, 4), ""},
        {"huge length", HiscoreFile(LE32(0xFFFFFFFFu) + LE32(1)), ""},
    };
    for (const ReadCase& c : cases) {
        for (int p = 1; p <= kScorePlaces; ++p) Score_SetEntry(p, "keep", p);
        g_HighScores.changed = true;
        ReadBytes(c.bytes);
        EXPECT_FALSE(g_HighScores.changed) << c.what;
        std::string expect = c.places;
        // The places not read keep their entries.
        int read = 0;
        for (char ch : expect) read += ch == ' ';
        for (int p = read + 1; p <= kScorePlaces; ++p) expect += "keep:" + std::to_string(p) + " ";
        std::string got = Places();
        if (std::string(c.what) == "name length 256 is read") {
            EXPECT_EQ(std::strlen(Score_GetName(1)), 256u);
            got.replace(0, 256, "*");
        }
        EXPECT_EQ(got, expect) << c.what;
    }
    // A missing file is the same as no file.
    Score_ReadFile("nothing.dat");
    Score_ReadData(nullptr, 0);
    EXPECT_EQ(Score_GetValue(1), 1);
}

TEST_F(ScoreTable, SavedOnlyWhenAScoreWasAdded)
{
    Score_Save();
    EXPECT_FALSE(Exists(Save("hiscore.dat")));
    Score_Clear();
    Score_SetEntry(1, "set", 5);
    Score_Save();
    EXPECT_FALSE(Exists(Save("hiscore.dat")));
    Score_Add("added", 1);
    Score_Save();
    ASSERT_TRUE(Exists(Save("hiscore.dat")));
    EXPECT_FALSE(g_HighScores.changed);
    // A failed write says so once on the debug console and clears the flag.
    DebugLines();
    Score_Add("again", 9);
    EXPECT_FALSE(Score_WriteFile("../outside.dat"));
    EXPECT_FALSE(g_HighScores.changed);
    const std::string lines = DebugLines();
    EXPECT_NE(lines.find("High scores not saved"), std::string::npos) << lines;
}

// The builtins.

struct DrawnText {
    float x, y;
    std::string text;
};
std::vector<DrawnText> g_Drawn;

TEST_F(ScoreTable, Builtins)
{
    Call("highscore_add", {"Fenn", 120.7});
    Call("highscore_add", {"Rex", 80});
    EXPECT_EQ(Real("highscore_value", {1}), 120.0);
    EXPECT_EQ(Text("highscore_name", {1}), "Fenn");
    EXPECT_EQ(Text("highscore_name", {2}), "Rex");
    EXPECT_EQ(Text("highscore_name", {3}), "<nobody>");
    EXPECT_EQ(Real("highscore_value", {0}), 0.0);
    EXPECT_EQ(Text("highscore_name", {11}), "");
    g_Score = 90;
    Call("highscore_add_current");
    EXPECT_EQ(Text("highscore_name", {2}), "DEFAULT");
    EXPECT_EQ(Real("highscore_value", {2}), 90.0);

    // The second text is the name a clear gives every place.
    Call("highscore_set_strings", {"Top", "empty", "close"});
    EXPECT_EQ(g_HighscoreSettings.texts[0], "Top");
    EXPECT_EQ(g_HighscoreSettings.texts[2], "close");
    Call("highscore_clear");
    EXPECT_EQ(Text("highscore_name", {1}), "empty");
    EXPECT_EQ(Real("highscore_value", {1}), 0.0);

    Call("highscore_set_background", {4});
    Call("highscore_set_border", {0});
    Call("highscore_set_colors", {1, 2, 3});
    Call("highscore_set_font", {"Serif", 14, 1});
    const HighscoreSettings& s = g_HighscoreSettings;
    EXPECT_EQ(s.background, 4);
    EXPECT_FALSE(s.border);
    EXPECT_EQ(s.colourBack, 1);
    EXPECT_EQ(s.colourNew, 2);
    EXPECT_EQ(s.colourOther, 3);
    EXPECT_EQ(s.fontName, "Serif");
    EXPECT_EQ(s.fontSize, 14);
    Call("highscore_show_ext", {5, 7, 1, 10, 20, "Mono", 9});
    EXPECT_EQ(s.background, 7);
    EXPECT_TRUE(s.border);
    EXPECT_EQ(s.colourBack, 1);
    EXPECT_EQ(s.colourNew, 10);
    EXPECT_EQ(s.colourOther, 20);
    EXPECT_EQ(s.fontName, "Mono");
    EXPECT_EQ(s.fontSize, 9);
    Call("highscore_show", {3});
    EXPECT_EQ(Reports(), "");
}

// Tables whose corners lie at the int32 limits: the step between rows and
// the rows themselves are worked out in 64 bits (a corner converts as the
// int32 conversion gives it: anything beyond the range is its minimum).
TEST_F(ScoreTable, RowsOfATableFromLimitToLimit)
{
    const ScoreTextHost saved = g_ScoreTextHost;
    g_ScoreTextHost.draw = [](float x, float y, const char* text) { g_Drawn.push_back({x, y, text}); };
    g_ScoreTextHost.width = [](const char* text) { return int(std::strlen(text)) * 8; };
    struct Case {
        double y1, y2;
        int64_t top, bottom;   // as converted
    };
    // The corners pass through floats: 2147483520 is the largest below 2^31,
    // and 2147483647 becomes 2^31, which is out of range.
    const Case kCases[] = {
        {-2147483648.0, 2147483520.0, INT32_MIN, 2147483520},
        {2147483520.0, -2147483648.0, 2147483520, INT32_MIN},
        {1e18, 2147483520.0, INT32_MIN, 2147483520},
        {2147483647.0, 2147483520.0, INT32_MIN, 2147483520},
        {-1e18, 1e18, INT32_MIN, INT32_MIN},
        {NAN, INFINITY, 0, 0},
        {0, 105, 0, 105},
    };
    for (const Case& c : kCases) {
        g_Drawn.clear();
        Call("draw_highscore", {0, c.y1, 200, c.y2});
        ASSERT_EQ(g_Drawn.size(), 20u) << c.y1 << " " << c.y2;
        const int64_t step = (c.bottom - c.top) / kScorePlaces;
        for (int p = 0; p < kScorePlaces; ++p)
            EXPECT_EQ(g_Drawn[size_t(2 * p)].y, float(c.top + step * p)) << c.y1 << " " << c.y2 << " row " << p;
    }
    EXPECT_EQ(Reports(), "");
    g_ScoreTextHost = saved;
}

TEST_F(ScoreTable, DrawnRows)
{
    const ScoreTextHost saved = g_ScoreTextHost;
    g_Drawn.clear();
    g_ScoreTextHost.draw = [](float x, float y, const char* text) { g_Drawn.push_back({x, y, text}); };
    g_ScoreTextHost.width = [](const char* text) { return int(std::strlen(text)) * 8; };
    Score_Add("Fenn", 1234);
    Call("draw_highscore", {0, 0, 200, 105});
    ASSERT_EQ(g_Drawn.size(), 20u);
    for (int p = 0; p < kScorePlaces; ++p) {
        const DrawnText& name = g_Drawn[size_t(2 * p)];
        const DrawnText& value = g_Drawn[size_t(2 * p + 1)];
        EXPECT_EQ(name.y, 10.0f * p);
        EXPECT_EQ(value.y, 10.0f * p);
        EXPECT_EQ(name.x, 0.0f);
        EXPECT_EQ(value.x, 200.0f - 8.0f * float(value.text.size()));   // ends at x2
    }
    EXPECT_EQ(g_Drawn[0].text, "Fenn");
    EXPECT_EQ(g_Drawn[1].text, "1234");
    EXPECT_EQ(g_Drawn[3].text, "0");

    // The action draws in a 200 by 200 box round the room's centre, and the
    // clear action empties the table; both come from the wiring.
    EXPECT_EQ(g_ActionHost.highscoreShow, Score_DrawTable);
    EXPECT_EQ(g_ActionHost.highscoreClear, Score_Clear);
    g_Drawn.clear();
    Score_DrawTable(220, 140, 420, 340);
    ASSERT_EQ(g_Drawn.size(), 20u);
    EXPECT_EQ(g_Drawn[2].y, 160.0f);
    EXPECT_EQ(g_Drawn[19].y, 320.0f);
    g_ScoreTextHost = saved;
}

TEST_F(ScoreTable, WiredIntoTheRun)
{
    EXPECT_EQ(g_RunnerHooks.highScoreReset, Score_Reset);
    bool saves = false;
    for (int i = 0; i < g_RunnerHooks.shutdownServices.Count(); ++i)
        saves |= g_RunnerHooks.shutdownServices[i] == Score_Save;
    EXPECT_TRUE(saves);
    // The load runs at "HighScore.." on every registration pass, also once
    // the builtins are registered.
    Put(Save("hiscore.dat"), HiscoreFile(Named("loaded", 77)));
    InitTQLFunctions();
    EXPECT_STREQ(Score_GetName(1), "loaded");
    Put(Save("hiscore.dat"), HiscoreFile(Named("again", 78)));
    InitTQLFunctions();
    EXPECT_STREQ(Score_GetName(1), "again");
    Score_CreateForm();   // nothing waits: the table stays
    EXPECT_STREQ(Score_GetName(1), "again");

    // The first registration of a run comes before the save folder is known:
    // the load then happens at "Create Score Form".
    EXPECT_EQ(g_RunnerHooks.createScoreForm, Score_CreateForm);
    Score_Reset();
    const std::string save = s_roots.save;
    s_roots.save.clear();
    InitTQLFunctions();
    EXPECT_STREQ(Score_GetName(1), "<nobody>");
    s_roots.save = save;
    Score_CreateForm();
    EXPECT_STREQ(Score_GetName(1), "again");
}

} // namespace
