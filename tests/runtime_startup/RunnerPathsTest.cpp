/*
 * Checks the folders the runner derives from the environment, the game path and its own
 * executable, and the unfolding of flat file names such as saves@first into real folders. The
 * directory functions keep their first answer, so tests that want a new one must reset it between
 * calls. The path tests also change environment variables of the whole process, which their
 * fixture saves and restores. The unfolding tests work on real files in the fixture's temporary
 * folder and check both the returned count and what is left on disk.
 */
#include "StartupFixture.h"

#include "runtime/RunnerPaths.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

// A game name and the folder name made from it. Both are std::string, so a row can give an
// explicit length or build long names.
struct NameCase {
    std::string name;
    std::string expect;
};

// Slashes, backslashes and control characters become underscores, while leading dots and outer
// spaces are removed. So ../../etc loses its first two dots and has both slashes replaced, which
// leaves _.._etc. If nothing remains, the name is unnamed_game. Length is limited to 200 bytes,
// not characters: 199 letters and a two-byte character would need 201.
const NameCase kNameCases[] = {
    {"Fennick", "Fennick"},
    {"My Game: Deluxe", "My Game: Deluxe"},
    {"../../etc", "_.._etc"},
    {"..", "unnamed_game"},
    {".", "unnamed_game"},
    {"", "unnamed_game"},
    {"   ", "unnamed_game"},
    {".hidden", "hidden"},
    {"a/b\\c", "a_b_c"},
    {std::string("tab\there\nnl\x7f", 12), "tab_here_nl_"},
    {"  padded  ", "padded"},
    {"Fuchs und H\xC3\xA4se", "Fuchs und H\xC3\xA4se"},
    {std::string(300, 'x'), std::string(200, 'x')},
    // A two-byte character across the cut is dropped whole.
    {std::string(199, 'x') + "\xC3\xA4" + "yy", std::string(199, 'x')},
};

TEST(SafeFolderName, Table)
{
    for (const NameCase& c : kNameCases) {
        std::string got = Runner_SafeFolderName(c.name);
        EXPECT_EQ(got, c.expect) << c.name;
        // Checked for each row besides the expected text: the result must be a single path part
        // that cannot lead to the same or the parent folder.
        EXPECT_EQ(got.find('/'), std::string::npos);
        EXPECT_NE(got, ".");
        EXPECT_NE(got, "..");
    }
}

// Saves XDG_DATA_HOME and HOME around each test, since setenv changes them for the whole process,
// and clears the cached folders on both sides.
class RunnerPathsTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        Save("XDG_DATA_HOME", m_xdg, m_hadXdg);
        Save("HOME", m_home, m_hadHome);
        Runner_ResetDirectories();
    }
    void TearDown() override
    {
        Restore("XDG_DATA_HOME", m_xdg, m_hadXdg);
        Restore("HOME", m_home, m_hadHome);
        // Done after the variables are restored, so that no folder worked out from a test's
        // environment remains cached.
        Runner_ResetDirectories();
        StartupTest::TearDown();
    }
    // Copies the value, because the pointer from getenv may become invalid with the next setenv.
    // The flag had keeps an unset variable apart from an empty one, so Restore can bring back
    // either state.
    static void Save(const char* name, std::string& value, bool& had)
    {
        const char* v = std::getenv(name);
        had = v != nullptr;
        value = v ? v : "";
    }
    static void Restore(const char* name, const std::string& value, bool had)
    {
        if (had) setenv(name, value.c_str(), 1);
        else unsetenv(name);
    }
    std::string m_xdg, m_home;
    bool m_hadXdg = false, m_hadHome = false;
};

TEST_F(RunnerPathsTest, SaveDirectoryUnderDataHome)
{
    // The trailing slash of the variable is not doubled in the result.
    setenv("XDG_DATA_HOME", "/data/home/", 1);
    EXPECT_EQ(Runner_GetSaveDirectory("Fennick"), "/data/home/Fennick/");
    EXPECT_NE(Log().find("SavePrePend = /data/home/Fennick/\n"), std::string::npos);
    // Computed once.
    setenv("XDG_DATA_HOME", "/elsewhere", 1);
    EXPECT_EQ(Runner_GetSaveDirectory("Other"), "/data/home/Fennick/");
}

TEST_F(RunnerPathsTest, SaveDirectoryFallsBackToHome)
{
    // A relative or empty XDG_DATA_HOME is treated as unset, and .local/share under HOME is used.
    // With neither variable there is no save folder. An empty game name gives an empty result too,
    // unlike the name "..", which becomes unnamed_game.
    struct Case {
        const char* xdg;   // null: unset
        const char* home;  // null: unset
        const char* game;
        const char* expect;
    } cases[] = {
        {nullptr, "/home/u", "Fennick", "/home/u/.local/share/Fennick/"},
        {"relative/path", "/home/u", "Fennick", "/home/u/.local/share/Fennick/"},
        {"", "/home/u", "../../x", "/home/u/.local/share/_.._x/"},
        {"/x", "/home/u", "..", "/x/unnamed_game/"},
        {nullptr, nullptr, "Fennick", ""},
        {"/x", "/home/u", "", ""},
    };
    for (const Case& c : cases) {
        // Without this reset each row would get the first row's folder back.
        Runner_ResetDirectories();
        if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
        else unsetenv("XDG_DATA_HOME");
        if (c.home) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        EXPECT_EQ(Runner_GetSaveDirectory(c.game), c.expect) << c.game;
    }
}

TEST_F(RunnerPathsTest, HandedOverSaveDirectoryIsKept)
{
    setenv("XDG_DATA_HOME", "/x", 1);
    // A folder handed over is returned unchanged, whatever the game name or environment. Setting
    // an empty one withdraws it, and the next call works the folder out again.
    Runner_SetSaveDirectory("/handed/over/");
    EXPECT_EQ(Runner_GetSaveDirectory("Fennick"), "/handed/over/");
    Runner_SetSaveDirectory("");
    EXPECT_EQ(Runner_GetSaveDirectory("Fennick"), "/x/Fennick/");
}

TEST_F(RunnerPathsTest, GameDirectory)
{
    // The result ends in a forward slash even where the path used a backslash. A bare file name
    // has no folder and gives an empty text, while a file in the root gives "/".
    struct Case {
        const char* game;
        const char* expect;
    } cases[] = {
        {"/games/fennick/data.win", "/games/fennick/"},
        {"C:\\games\\data.win", "C:\\games/"},
        {"data.win", ""},
        {"/data.win", "/"},
    };
    for (const Case& c : cases) {
        Runner_ResetGameDirectory();
        EXPECT_EQ(Runner_GetGameDirectory(c.game), c.expect) << c.game;
    }
    EXPECT_EQ(Runner_GetGameDirectory("/other/x.win"), "/");   // cached
}

TEST_F(RunnerPathsTest, ExecutablePath)
{
    const std::string& exe = Runner_GetExePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], '/');
    EXPECT_NE(exe.find("test_runtime_startup"), std::string::npos);
    // Unlike the game directory, the program directory has no trailing slash, so one is added
    // before the name. The test depends on its executable being called test_runtime_startup.
    EXPECT_EQ(Runner_GetProgramDirectory() + "/test_runtime_startup", exe);
}

// Unfolding flattened names.

class UnfoldTest : public StartupTest {};

TEST_F(UnfoldTest, NestedNameBecomesFolders)
{
    WriteFile("levels@one@map1", "map");
    WriteFile("saves@first", "save");
    WriteFile("plain.txt", "plain");
    // Each @ stands for a folder border. The result counts the files moved, so plain.txt is not
    // part of it.
    EXPECT_EQ(Runner_UnfoldFileNames(m_dir.string()), 2);
    EXPECT_EQ(ReadFile(Path("levels/one/map1")), "map");
    EXPECT_EQ(ReadFile(Path("saves/first")), "save");
    EXPECT_EQ(ReadFile(Path("plain.txt")), "plain");
    EXPECT_FALSE(std::filesystem::exists(Path("levels@one@map1")));
}

// A name is left as it is if one of its parts is empty, as in a@@b or trailing@, or is "." or
// "..", or starts with a dot, as in .hidden@x. Had ..@escape been unfolded, the file would have
// landed in the parent of the test folder.
TEST_F(UnfoldTest, HostileNamesAreLeftAlone)
{
    const char* hostile[] = {"..@escape", "a@..@b", "@rooted", "trailing@", "a@@b", ".@x", "a@.@b", ".hidden@x"};
    for (const char* name : hostile) WriteFile(name, "x");
    EXPECT_EQ(Runner_UnfoldFileNames(m_dir.string()), 0);
    for (const char* name : hostile) EXPECT_TRUE(std::filesystem::exists(Path(name))) << name;
    EXPECT_FALSE(std::filesystem::exists(m_dir.parent_path() / "escape"));
}

// Two ways a target can be taken: the file itself exists already, or a file stands where a folder
// is needed. In both the flat file stays and is not counted.
TEST_F(UnfoldTest, NeverOverwrites)
{
    WriteFile("saves/first", "old");
    WriteFile("saves@first", "new");
    WriteFile("taken@x", "file");
    WriteFile("taken", "a file where a folder would go");
    EXPECT_EQ(Runner_UnfoldFileNames(m_dir.string()), 0);
    EXPECT_EQ(ReadFile(Path("saves/first")), "old");
    EXPECT_EQ(ReadFile(Path("saves@first")), "new");
    EXPECT_EQ(ReadFile(Path("taken")), "a file where a folder would go");
}

// Following the link would turn link@payload into outside/payload, a file beyond the game folder.
// Both folders lie under m_dir, so the clean-up removes them together.
TEST_F(UnfoldTest, SymlinkedFolderIsNotFollowed)
{
    std::filesystem::path outside = m_dir / "outside";
    std::filesystem::path game = m_dir / "game";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(game);
    std::filesystem::create_directory_symlink(outside, game / "link");
    WriteFile("game/link@payload", "x");
    EXPECT_EQ(Runner_UnfoldFileNames(game.string()), 0);
    EXPECT_FALSE(std::filesystem::exists(outside / "payload"));
}

// Names with an @ that still must not move: a read-only file, a folder and a symbolic link.
TEST_F(UnfoldTest, OnlyWritableRegularFiles)
{
    WriteFile("ro@file", "x");
    chmod(Path("ro@file").c_str(), 0444);
    std::filesystem::create_directories(Path("dir@name"));
    std::filesystem::create_symlink(Path("ro@file"), Path("link@name"));
    EXPECT_EQ(Runner_UnfoldFileNames(m_dir.string()), 0);
    EXPECT_TRUE(std::filesystem::exists(Path("ro@file")));
    EXPECT_TRUE(std::filesystem::is_directory(Path("dir@name")));
    chmod(Path("ro@file").c_str(), 0644);
}

TEST_F(UnfoldTest, MissingFolderDoesNothing)
{
    // A folder that does not exist and an empty path both count as nothing to do.
    EXPECT_EQ(Runner_UnfoldFileNames(Path("absent")), 0);
    EXPECT_EQ(Runner_UnfoldFileNames(""), 0);
}

} // namespace
