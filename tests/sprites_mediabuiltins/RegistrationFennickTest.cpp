// The sprite, background, sound and font builtins' registration (names,
// argument counts and flag bytes in their order, at package generation 800
// and, forced, below it), the name pairs that share a handler, and the
// builtins on Fennick's own package.
#include "sprites_resources/ResourceFixture.h"

#include "FennickGame.h"
#include "audio/Audio_Main.h"
#include "audio/Sound_Main.h"
#include "core/Package.h"
#include "runtime/Options.h"

#include <sstream>

namespace {

using namespace restest;

// "name count flag" for each registration at 800, in order.
const char* const kRows800 = R"(
sprite_exists 1 0
sprite_name 1 0
sprite_get_name 1 0
sprite_get_number 1 0
sprite_get_width 1 0
sprite_get_height 1 0
sprite_get_transparent 1 0
sprite_get_smooth 1 0
sprite_get_preload 1 0
sprite_get_precise 1 0
sprite_get_xoffset 1 0
sprite_get_yoffset 1 0
sprite_get_bbox_mode 1 0
sprite_get_bbox_left 1 0
sprite_get_bbox_right 1 0
sprite_get_bbox_top 1 0
sprite_get_bbox_bottom 1 0
sprite_collision_mask 9 0
sprite_set_cache_size 2 0
sprite_set_cache_size_ext 3 0
font_set_cache_size 2 0
sprite_get_tpe 2 0
sprite_set_offset 3 1
sprite_set_bbox_mode 2 1
sprite_set_bbox 5 1
sprite_set_precise 2 1
sprite_set_alpha_from_sprite 2 1
sprite_add 6 1
sprite_create_from_screen 8 1
sprite_add_from_screen 7 1
sprite_create_from_surface 9 1
sprite_add_from_surface 8 1
sprite_replace 7 1
sprite_add_sprite 1 1
sprite_replace_sprite 2 1
sprite_save_strip 2 1
sprite_delete 1 1
sprite_duplicate 1 1
sprite_assign 2 1
sprite_merge 2 1
sprite_save 3 1
sprite_prefetch 1 1
sprite_prefetch_multi 1 1
background_exists 1 0
background_name 1 0
background_get_name 1 0
background_get_width 1 0
background_get_height 1 0
background_get_transparent 1 0
background_get_smooth 1 0
background_get_preload 1 0
background_set_alpha_from_background 2 1
background_create_color 3 1
background_create_colour 3 1
background_replace 4 1
background_create_from_screen 6 1
background_create_from_surface 7 1
background_create_gradient 5 1
background_add 3 1
background_add_background 1 1
background_replace_background 2 1
background_delete 1 1
background_duplicate 1 1
background_assign 2 1
background_save 2 1
background_prefetch 1 1
background_prefetch_multi 1 1
sound_exists 1 0
sound_name 1 0
sound_get_name 1 0
sound_get_kind 1 0
sound_get_preload 1 0
sound_discard 1 0
sound_restore 1 0
sound_add 3 1
sound_replace 4 1
sound_delete 1 1
font_exists 1 0
font_name 1 0
font_get_name 1 0
font_get_fontname 1 0
font_get_size 1 0
font_get_bold 1 0
font_get_italic 1 0
font_get_first 1 0
font_get_last 1 0
font_add 6 1
font_replace 7 1
font_add_sprite 4 1
font_add_sprite_ext 4 1
font_replace_sprite 5 1
font_replace_sprite_ext 5 1
font_delete 1 1
script_exists 1 0
)";

// What differs below 800: (name, count) replacing a row of the same name,
// rows dropped, and rows added after a named one.
struct Row {
    std::string name;
    int count;
    int flag;
};

// Extraction with >> skips all whitespace, so the leading newline of the raw string and its line
// breaks need no handling: "sprite_add 6 1" becomes {"sprite_add", 6, 1}. Reading stops at the
// first row that lacks a field or has no number where one is due, and the rows after it are lost
// without a message. The tests therefore check the size of the list before they use it.
std::vector<Row> Parse(const char* text)
{
    std::vector<Row> rows;
    std::istringstream in(text);
    Row r;
    while (in >> r.name >> r.count >> r.flag) rows.push_back(r);
    return rows;
}

// Derives the table below 800 from kRows800, so the order of the shared rows is written down once.
// Four rows are exchanged one for one and sprite_save_strip falls out, which turns the 94 rows
// into 93. A row added to kRows800 also lands here unless it is filtered out below.
std::vector<Row> Rows700()
{
    // These change the argument count alone; the flag stays the one from kRows800. The row
    // "sprite_add 6 1" becomes sprite_add with 8 arguments and still flag 1.
    const std::pair<const char*, int> counts[] = {
        {"sprite_add", 8},
        {"sprite_create_from_screen", 10},
        {"sprite_add_from_screen", 5},
        {"sprite_create_from_surface", 11},
        {"sprite_add_from_surface", 6},
        {"sprite_replace", 9},
        {"background_create_color", 4},
        {"background_create_colour", 4},
        {"background_replace", 5},
        {"background_create_from_screen", 7},
        {"background_create_from_surface", 8},
        {"background_create_gradient", 6},
        {"background_add", 4},
    };
    std::vector<Row> out;
    for (Row r : Parse(kRows800)) {
        for (const auto& c : counts)
            if (r.name == c.first) r.count = c.second;
        // An alpha form takes the very place of the row it replaces, because CheckRows compares by
        // consecutive ids and a row at another place would make each row between the two fail.
        if (r.name == "sprite_add_sprite") out.push_back({"sprite_add_alpha", 6, 1});
        else if (r.name == "sprite_replace_sprite") out.push_back({"sprite_replace_alpha", 7, 1});
        else if (r.name == "background_add_background") out.push_back({"background_add_alpha", 2, 1});
        else if (r.name == "background_replace_background") out.push_back({"background_replace_alpha", 3, 1});
        else if (r.name != "sprite_save_strip") out.push_back(r);
    }
    return out;
}

// The function table and g_FormatLevel are global, so a test that registers at another level
// changes them for whatever runs later in the process. TearDown undoes this, also after a failed
// assertion.
class MediaRegistration : public BuiltinTest {
protected:
    // The table registered at 800 again, as every other test expects it.
    void TearDown() override
    {
        // A test that kept to 800 skips the second registration. Otherwise the old table goes
        // first and the level is set before InitTQLFunctions, which chooses its rows by that
        // level.
        if (g_FormatLevel != 800) {
            Code_Function_Free();
            g_FormatLevel = 800;
            InitTQLFunctions();
        }
        BuiltinTest::TearDown();
    }
    // Checks the rows from the first one's id on.
    void CheckRows(const std::vector<Row>& expected)
    {
        // Only the first row is looked up by name; the others are read at the ids that follow it.
        // This checks the order too: a builtin registered in between would shift the rest and show
        // as a wrong name. The list must not be empty, since expected[0] is read unchecked.
        int first = -1;
        ASSERT_TRUE(Code_Function_Find(expected[0].name.c_str(), &first));
        for (size_t i = 0; i < expected.size(); ++i) {
            const char* name = nullptr;
            BuiltinHandler handler = nullptr;
            // Start values that no expected row has (counts there are 1 or more, flags 0 or 1), so
            // an output that is left unset fails the comparison instead of passing by chance.
            int count = -2, flag = -1;
            Code_Function_GetInfo(first + int(i), &name, &handler, &count, &flag);
            // Has to stop here on null, because the next line builds a std::string from the name.
            // The assertion leaves only CheckRows; the calling test goes on.
            ASSERT_NE(name, nullptr) << i;
            EXPECT_EQ(std::string(name), expected[i].name) << i;
            EXPECT_EQ(count, expected[i].count) << expected[i].name;
            EXPECT_EQ(flag, expected[i].flag) << expected[i].name;
            EXPECT_NE(handler, nullptr) << expected[i].name;
        }
    }
    // Gives null for a name that is not registered. Two unknown names would therefore compare as
    // equal, which is why the pair check first asks for a handler that is not null.
    static BuiltinHandler HandlerOf(const char* name)
    {
        int id = -1;
        if (!Code_Function_Find(name, &id)) return nullptr;
        BuiltinHandler h = nullptr;
        Code_Function_GetInfo(id, nullptr, &h, nullptr, nullptr);
        return h;
    }
};

TEST_F(MediaRegistration, NamesCountsAndFlagsAt800)
{
    const std::vector<Row> rows = Parse(kRows800);
    // Checked ahead of CheckRows, which would be content with a shortened list. The last row,
    // script_exists, pins down where the media builtins end: nothing may be registered between
    // them and the scripts.
    ASSERT_EQ(rows.size(), 94u) << "93 rows and the first script row after them";
    CheckRows(rows);
    const char* pairs[][2] = {{"sprite_name", "sprite_get_name"},
                              {"background_name", "background_get_name"},
                              {"background_create_color", "background_create_colour"},
                              {"sound_name", "sound_get_name"},
                              {"font_name", "font_get_name"}};
    for (auto& p : pairs) {
        EXPECT_NE(HandlerOf(p[0]), nullptr) << p[0];
        EXPECT_EQ(HandlerOf(p[0]), HandlerOf(p[1])) << p[0];
    }
    int id = -1;
    // CheckRows sees just its own range of ids, so names that must be absent are looked up in the
    // whole table.
    EXPECT_FALSE(Code_Function_Find("sprite_add_alpha", &id));
    EXPECT_FALSE(Code_Function_Find("background_replace_alpha", &id));
}

TEST_F(MediaRegistration, OlderCountsAndAlphaFormsBelow800)
{
    // The order matters: the table for 800 is dropped, the level changes, and only then is the
    // table filled again. TearDown brings 800 back.
    Code_Function_Free();
    g_FormatLevel = 700;
    InitTQLFunctions();
    const std::vector<Row> rows = Rows700();
    ASSERT_EQ(rows.size(), 93u) << "92 rows and the first script row after them";
    CheckRows(rows);
    int id = -1;
    for (const char* gone : {"sprite_add_sprite", "sprite_replace_sprite", "sprite_save_strip",
                             "background_add_background", "background_replace_background"})
        EXPECT_FALSE(Code_Function_Find(gone, &id)) << gone;
}

TEST_F(MediaRegistration, FennickPackage)
{
    pkgw::Bytes bytes = pkgw::ReadFileBytes(RUNNER_BINARY_DIR "/game/fennick.win");
    ASSERT_FALSE(bytes.empty()) << "build the game first";
    CompiledGameDescriptor game{};
    CompiledGame_GetDescriptor(&game);
    // Keeps the game's script names but gives each a null function, so the package finds its
    // scripts and no game code can run from them.
    std::vector<CompiledScriptEntry> silent(size_t(game.compiledScriptCount));
    for (int i = 0; i < game.compiledScriptCount; ++i) silent[size_t(i)] = {game.scripts[i].name, nullptr};
    CompiledVarRef* vars[] = {nullptr};
    CompiledFuncRef* funcs[] = {nullptr};
    // Data size and counts are the real ones; only the script table is swapped. The descriptor
    // merely points at bytes, vars, funcs and silent, so these locals have to outlive its use.
    const CompiledGameDescriptor d = {bytes.data(), int32_t(bytes.size()), game.globalVariableCount,
                                      game.instanceVariableCount, game.compiledScriptCount, vars, funcs,
                                      silent.data()};
    // Each step needs the one before it: g_Package is read once RunnerLoadGame has run, and the
    // second pass follows the first. A failure ends the test, since the numbers below would mean
    // nothing.
    ASSERT_TRUE(RunnerLoadGame(&d, "")) << Debug();
    ASSERT_TRUE(LoadGameData_FirstPass(g_Package.data, g_Package.size)) << Debug();
    ASSERT_TRUE(LoadGameData()) << Debug();
    // The sound expectations at the end hold only under the new audio system, so the package's own
    // option is confirmed first.
    ASSERT_TRUE(g_GameOptions.newAudio);

    // A text that is not null selects the text comparison, and real is then ignored; the 0 in
    // those rows is only a filler.
    struct Case {
        const char* name;
        double arg;
        double real;
        const char* text;
    };
    // The four box edges of sprite 15 are all different (2, 5, 75 and 76), so a getter that
    // returned the wrong edge would be noticed.
    const Case cases[] = {
        {"sprite_get_width", 0, 142, nullptr},
        {"sprite_get_number", 1, 20, nullptr},
        {"sprite_get_xoffset", 15, 40, nullptr},
        {"sprite_get_bbox_left", 15, 2, nullptr},
        {"sprite_get_bbox_top", 15, 5, nullptr},
        {"sprite_get_bbox_right", 15, 75, nullptr},
        {"sprite_get_bbox_bottom", 15, 76, nullptr},
        {"sprite_get_name", 15, 0, "sprTapMe"},
        {"background_get_width", 1, 960, nullptr},
        {"font_get_fontname", 0, 0, "Harvest"},
        {"font_get_size", 1, 14, nullptr},
        {"sound_get_name", 2, 0, "sndWon"},
        {"sound_exists", 2, 1, nullptr},
    };
    for (const Case& c : cases) {
        Value r = Call(c.name, {c.arg});
        // The ternary below maps a result that is no number to -999, which no case expects, so a
        // wrong kind fails as a wrong value and val is read only from a real.
        if (c.text) EXPECT_EQ(r.Text(), c.text) << c.name;
        else EXPECT_EQ(r.IsReal() ? r.v.val : -999, c.real) << c.name;
    }
    // The new audio system: sound_add adds nothing and gives nothing.
    const int sounds = Audio_GetSoundCount();
    EXPECT_TRUE(Call("sound_add", {"snd.wav", 0.0, 1.0}).IsUndefined());
    EXPECT_EQ(Audio_GetSoundCount(), sounds);
    // One count is compared with its value before the call and the other with zero, so a sound
    // added on either side would show.
    EXPECT_EQ(Sound_GetCount(), 0);
}

} // namespace
