// The save area: resolution of names against the current, game and save
// folders and the whitelists, whole-file reads and writes, the folder
// services, and the sandbox below the save folder (no link followed, writes
// that never truncate the old file).
#include "ConsoleText.h"
#include "RunnerReset.h"
#include "SaveRoots.h"
#include "WriteTemporaries.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "files/LoadSave.h"
#include "files/Support_FileM.h"
#include "files/Support_Stream.h"
#include "platform/FullPath.h"
#include "runtime/CommandLine.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Variable_Global.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives an empty string when the file cannot be opened, because the stream then has nothing to
// copy. A missing and an empty file therefore look alike, and the tests that care check fs::exists
// as well.
std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes straight to disk without going through the save-area code, so a test can plant files in
// the game folder or outside all roots. Missing parent folders are made first. Their mode comes
// from the umask, so only folders made by the code under test can be checked for 0700.
void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The roots the fixture's file tests resolve against.
LoadSaveRoots g_TestRoots;
// g_pfnLoadSaveRoots takes a plain function, which cannot carry a fixture object. The roots
// therefore sit in a file-level variable that SetUp fills before installing this function.
const LoadSaveRoots& TestRoots() { return g_TestRoots; }

// A folder of the test's own holding cur/, game/ and save/, standing for the
// current, game and save folders.
class SaveAreaTest : public ::testing::Test {
protected:
    // The run state is reset before the test's roots and console are installed. Swapping
    // g_DebugConsole for m_log is what lets Log() see the messages of the code under test.
    void SetUp() override
    {
        TestSupport_ResetRunState();
        LoadSave_ResetRunState();
        m_root = TestSupport_MakeSaveRoots("tql_savearea", g_TestRoots);
        g_pfnLoadSaveRoots = TestRoots;
        m_savedConsole = g_DebugConsole;
        g_DebugConsole = &m_log;
    }
    void TearDown() override
    {
        // The old console goes back first. m_log is a member of the fixture and dies with it, so
        // leaving g_DebugConsole on it would leave a dangling pointer for the next test.
        g_DebugConsole = m_savedConsole;
        LoadSave_ResetRunState();
        fs::remove_all(m_root);
        TestSupport_ResetRunState();
    }
    // Joins by text alone, so Save("") is the save folder with its trailing '/', the form the
    // loops over several folders rely on.
    std::string Save(const std::string& rest) const { return m_root + "/save/" + rest; }
    std::string Game(const std::string& rest) const { return m_root + "/game/" + rest; }
    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    std::string m_root;
    TErrStreamConsole m_log;
    tagIConsole* m_savedConsole = nullptr;
};

// Expands $R (the fixture's folder), $G (game folder) and $S (save folder).
std::string Expand(const std::string& text, const std::string& root)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size()) {
            // R expands without a trailing '/', G and S with one, so "$Glvl/a.txt" becomes
            // root/game/lvl/a.txt while R needs its own slash, as in "$R/Work". Any letter other
            // than R and G gives the save folder. A '$' at the very end of the text is copied as
            // it stands.
            char k = text[++i];
            out += k == 'R' ? root : k == 'G' ? root + "/game/" : root + "/save/";
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Picks which root a row changes before resolving. All values but NoSave concern the current
// folder; NoSave keeps that folder and empties the save root instead.
enum class Current { Cur, Game, Slash, Root, GameSibling, NoSave };

struct ResolveCase {
    const char* what;
    Current current;
    const char* name;
    const char* bundle;   // expected, after Expand; "" refused
    // Expected save path in the same notation as bundle; "" again means refused.
    const char* save;
};

// Each name is made a full path against the current folder, then the part below a root is put
// under the game and the save folder. "./a//b/../c.txt" becomes root/cur/a/c.txt, leaving a/c.txt.
// The sibling rows show that the current folder's name is matched as text: with current root/Game,
// "$R/GameX/y" leaves X/y. With root/cur, "$R/cur./x" leaves ./x, which is x, whereas "$R/cur../x"
// leaves ../x and is refused because it would climb out.
const ResolveCase kResolveCases[] = {
    {"relative name: read re-rooted in the game folder", Current::Cur, "data.txt", "$Gdata.txt", "$Sdata.txt"},
    {"current folder is the game folder", Current::Game, "data.txt", "$Gdata.txt", "$Sdata.txt"},
    {"absolute name inside the game folder", Current::Cur, "$Glvl/a.txt", "$Glvl/a.txt", "$Slvl/a.txt"},
    {"dot parts and doubled slashes", Current::Cur, "./a//b/../c.txt", "$Ga/c.txt", "$Sa/c.txt"},
    {"backslashes are separators", Current::Cur, "dir\\f.txt", "$Gdir/f.txt", "$Sdir/f.txt"},
    {"leaving every root", Current::Cur, "../other.txt", "", ""},
    {"leaving with backslashes", Current::Cur, "..\\..\\x", "", ""},
    {"another mount", Current::Cur, "/proc/self/status", "", ""},
    {"sibling that extends the current folder's name", Current::GameSibling, "$R/GameX/y", "$GX/y", "$SX/y"},
    {"current folder at the top: every path under it", Current::Slash, "/other/f.txt", "$Gother/f.txt",
     "$Sother/f.txt"},
    {"a save-area path names itself, not a nested copy", Current::Root, "$Sa.txt", "$Gsave/a.txt", "$Sa.txt"},
    {"a drive letter is a plain relative name", Current::Cur, "C:\\x", "$GC:/x", "$SC:/x"},
    {"no save folder: every save refused", Current::NoSave, "a.txt", "$Ga.txt", ""},
    {"no save folder: a save-area-looking path too", Current::NoSave, "$Sa.txt", "", ""},
    {"a sibling named with dots cannot climb out", Current::Cur, "$R/cur../x", "", ""},
    {"a sibling named with one dot stays inside", Current::Cur, "$R/cur./x", "$Gx", "$Sx"},
    {"the current folder itself names the roots", Current::Cur, ".", "$G", "$S"},
    {"the top's parent is the top", Current::Slash, "/../../etc", "$Getc", "$Setc"},
};

TEST_F(SaveAreaTest, ResolutionTable)
{
    for (const ResolveCase& c : kResolveCases) {
        // A fresh copy for each row, so a root changed for one row does not carry over to the
        // next.
        LoadSaveRoots roots = g_TestRoots;
        switch (c.current) {
        case Current::Cur: break;
        case Current::Game: roots.current = m_root + "/game"; break;
        case Current::Slash: roots.current = "/"; break;
        case Current::Root: roots.current = m_root; break;
        // Nothing here creates a folder called Game. Resolution works on the text of the paths, so
        // the row does not need one on disk.
        case Current::GameSibling: roots.current = m_root + "/Game"; break;
        // With an empty save root, "$Sa.txt" lies under no root at all and is refused for reading
        // too. An empty root must not count as a prefix of every path.
        case Current::NoSave: roots.save.clear(); break;
        }
        const std::string name = Expand(c.name, m_root);
        // Both resolvers get the same roots and name and differ only in whitelist and target
        // folder. PATH_MAX is the size limit for the result, terminator included.
        EXPECT_EQ(LoadSave_BundlePathIn(roots, g_ReadWhitelist, name, PATH_MAX), Expand(c.bundle, m_root))
            << c.what;
        EXPECT_EQ(LoadSave_SavePathIn(roots, g_SaveWhitelist, name, PATH_MAX), Expand(c.save, m_root)) << c.what;
    }
}

TEST_F(SaveAreaTest, RefusalsAreLoggedForSavesOnly)
{
    // The read comes first because the log must still be empty after it; the save that follows
    // writes the one expected line.
    EXPECT_EQ(LoadSave_BundlePath("../other.txt"), "");
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(LoadSave_SavePath("../other.txt"), "");
    // The message shows the resolved path, not the name as given: "../other.txt" against root/cur
    // is root/other.txt.
    EXPECT_EQ(Log(), "Error! not allowing save with filename '" + m_root + "/other.txt'\n");
}

TEST_F(SaveAreaTest, Whitelists)
{
    EXPECT_FALSE(Whitelist_Add(g_SaveWhitelist, "", true));    // would match every path
    EXPECT_FALSE(Whitelist_Add(g_SaveWhitelist, nullptr, false));
    // Proves that the two rejected entries left nothing behind in the list that would let an
    // outside path through.
    EXPECT_EQ(LoadSave_SavePath("/elsewhere/x.txt"), "");

    ASSERT_TRUE(Whitelist_Add(g_SaveWhitelist, "/elsewhere/Save.txt", false));
    // This prefix ends in '/', so it covers what lies below Work but not "$R/Work" itself, which
    // is one character shorter than the entry.
    ASSERT_TRUE(Whitelist_Add(g_SaveWhitelist, (m_root + "/Work/").c_str(), true));
    ASSERT_TRUE(Whitelist_Add(g_ReadWhitelist, "/picked/Open.txt", false));
    struct Case {
        const char* name;
        const char* save;
        const char* bundle;
    };
    const Case kCases[] = {
        {"/elsewhere/Save.txt", "/elsewhere/Save.txt", ""},   // picked: written at its own path
        {"/elsewhere/SAVE.TXT", "", ""},                      // byte for byte: another file here
        {"$R/Work/a/b.txt", "$R/Work/a/b.txt", ""},           // prefix entry
        {"$R/work/a.txt", "", ""},                            // prefix is case-sensitive
        {"$R/Work", "", ""},                                  // shorter than the prefix
        {"/picked/Open.txt", "", "/picked/Open.txt"},         // the read list is its own
        {"/picked/open.txt", "", ""},
    };
    for (const Case& c : kCases) {
        std::string name = Expand(c.name, m_root);
        // Each row needs an empty log, since the check below reads silence as acceptance and any
        // text as refusal.
        m_log.Clear();
        EXPECT_EQ(LoadSave_SavePath(name), Expand(c.save, m_root)) << c.name;
        // A whitelisted save outside the roots is taken without a word; a
        // refused one logs its refusal.
        EXPECT_EQ(Log().empty(), *c.save != '\0') << c.name;
        // Resolved after the log check, so that check speaks for the save call alone.
        EXPECT_EQ(LoadSave_BundlePath(name), Expand(c.bundle, m_root)) << c.name;
    }
    EXPECT_TRUE(Whitelist_Match(g_SaveWhitelist, "/elsewhere/Save.txt"));
    EXPECT_FALSE(Whitelist_MatchPrefix(g_SaveWhitelist, "/elsewhere/Save.txt"));   // exact entries ignored
    EXPECT_TRUE(Whitelist_MatchPrefix(g_SaveWhitelist, m_root + "/Work/z"));

    // A picked file inside a root is re-rooted, with the redirection logged.
    m_log.Clear();
    // The whitelist does not override the roots. The path is below the current folder, so it is
    // moved to save/picked.txt although the exact path was picked; only paths outside every root
    // are used at their own place.
    std::string inside = m_root + "/cur/picked.txt";
    ASSERT_TRUE(Whitelist_Add(g_SaveWhitelist, inside.c_str(), false));
    EXPECT_EQ(LoadSave_SavePath(inside), Save("picked.txt"));
    EXPECT_EQ(Log(), "Warning! Save location - redirected to: '" + Save("picked.txt") + "'\n");
}

TEST_F(SaveAreaTest, PrefixEntriesMatchWholeParts)
{
    // An entry without a trailing '/' names a folder: a sibling whose name
    // only begins the same way is not below it.
    ASSERT_TRUE(Whitelist_Add(g_SaveWhitelist, (m_root + "/tmp/tq_ttt_7").c_str(), true));
    // After the entry's last character the path must either end or go on with '/'.
    // "tq_ttt_7/out.bin" passes, while "tq_ttt_70" has a '0' there and "tq_ttt_7.bak" a '.', so
    // both fail. Unlike an entry that ends in '/', this one also matches the folder itself.
    const struct {
        const char* path;
        bool match;
    } kCases[] = {
        {"$R/tmp/tq_ttt_7", true},       {"$R/tmp/tq_ttt_7/out.bin", true}, {"$R/tmp/tq_ttt_7/a/b", true},
        {"$R/tmp/tq_ttt_7X/out.bin", false}, {"$R/tmp/tq_ttt_70", false},     {"$R/tmp/tq_ttt_", false},
        {"$R/tmp/tq_ttt_7.bak", false},
    };
    for (const auto& c : kCases) {
        const std::string path = Expand(c.path, m_root);
        EXPECT_EQ(Whitelist_Match(g_SaveWhitelist, path), c.match) << c.path;
        EXPECT_EQ(Whitelist_MatchPrefix(g_SaveWhitelist, path), c.match) << c.path;
        // root/tmp lies below none of the roots, so here the whitelist alone decides whether the
        // save path is granted.
        EXPECT_EQ(LoadSave_SavePath(path).empty(), !c.match) << c.path;
    }
}

TEST_F(SaveAreaTest, ResultsThatDoNotFitAreRefusedNotCut)
{
    char big[2048];
    LoadSave_SavePath(big, sizeof big, "a.txt");
    EXPECT_EQ(std::string(big), Save("a.txt"));
    LoadSave_BundlePath(big, sizeof big, "a.txt");
    EXPECT_EQ(std::string(big), Game("a.txt"));
    // The size passed in counts the terminator, so the path length plus one is the smallest buffer
    // that works. One byte less must give "", because a shortened path would name a different
    // file.
    size_t fit = Save("a.txt").size() + 1;
    LoadSave_SavePath(big, fit, "a.txt");
    EXPECT_EQ(std::string(big), Save("a.txt"));
    LoadSave_SavePath(big, fit - 1, "a.txt");
    EXPECT_STREQ(big, "");
    // The length without the terminator is again one byte short, this time for the game folder's
    // path.
    LoadSave_BundlePath(big, Game("a.txt").size(), "a.txt");
    EXPECT_STREQ(big, "");

    // Longer than PATH_MAX before any folder is put in front, so neither string form has a path to
    // give back and both answer "".
    std::string longName(PATH_MAX + 10, 'n');
    EXPECT_EQ(LoadSave_SavePath(longName), "");
    EXPECT_EQ(LoadSave_BundlePath(longName), "");
    LoadSave_SavePath(big, sizeof big, nullptr);
    EXPECT_STREQ(big, "");
    LoadSave_BundlePath(big, sizeof big, nullptr);
    EXPECT_STREQ(big, "");
    EXPECT_EQ(LoadSave_SavePath(""), "");
}

TEST_F(SaveAreaTest, FullPathIsLexical)
{
    struct Case {
        const char* name;
        const char* base;
        const char* expect;
    };
    // The rules are worked out on text, with no look at the disk. From /x/z, three ".." parts
    // reach "/" after two and stay there, giving "/y". A trailing separator survives, "." gives
    // the base without one, and an empty name stays empty. A relative name needs an absolute base,
    // while an absolute name ignores the base, so "\\abs" resolves even with an empty one.
    const Case kCases[] = {
        {"a/./b/../c", "/x", "/x/a/c"}, {"..\\..\\..\\y", "/x/z", "/y"}, {"/a//b///c/", "/x", "/a/b/c/"},
        {".", "/x", "/x"},              {"", "/x", ""},                  {"rel", "not/absolute", ""},
        {"\\abs", "", "/abs"},          {"/", "", "/"},
    };
    for (const Case& c : kCases) EXPECT_EQ(Platform_FullPath(c.name, c.base, PATH_MAX), c.expect) << c.name;
    // "/x/abcdef" is 9 characters and needs 10 bytes; "/x/abcde" is 8 and exactly fills 9.
    EXPECT_EQ(Platform_FullPath("abcdef", "/x", 9), "");   // 9 bytes and the terminator do not fit 9
    EXPECT_EQ(Platform_FullPath("abcde", "/x", 9), "/x/abcde");
}

TEST_F(SaveAreaTest, WholeFilesRoundTripAndMakePrivateFolders)
{
    const std::string text = "hello\0world";
    ASSERT_TRUE(LoadSave_WriteFile("sub/dir/a.bin", text.data(), text.size()));
    // Starts at a value that cannot be the right answer, so the length used below must have been
    // set by the read.
    size_t size = 12345;
    uint8_t* block = LoadSave_ReadSaveFile("sub/dir/a.bin", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), text);
    // The caller owns the block a read returns and must give it back with MEM_FREE, also when its
    // size is 0.
    MEM_FREE(block);
    struct stat st;
    ASSERT_EQ(stat(Save("sub").c_str(), &st), 0);
    // Both levels were made by the write itself and must be open to their owner only, the
    // intermediate folder as much as the last one.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(Save("sub/dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(LoadSave_SaveFileExists("sub/dir/a.bin"));
    EXPECT_FALSE(LoadSave_BundleFileExists("sub/dir/a.bin"));

    // Replacing leaves no temporary file beside the target.
    ASSERT_TRUE(LoadSave_WriteFile("sub/dir/a.bin", "xy", 2));
    EXPECT_EQ(ReadText(Save("sub/dir/a.bin")), "xy");
    // The directory iterator leaves out "." and "..", so one entry means the target stands alone.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(Save("sub/dir"))) (void)e, ++entries;
    EXPECT_EQ(entries, 1);

    // An empty file is a 1-byte block of size 0.
    ASSERT_TRUE(LoadSave_WriteFile("empty.txt", nullptr, 0));
    // A null pointer is accepted when the length is 0.
    size = 99;
    block = LoadSave_ReadFile(Save("empty.txt").c_str(), &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(block[0], 0);
    MEM_FREE(block);

    // Missing: null, size untouched.
    size = 7;
    // Since size keeps its old value on failure, callers have to test the pointer and not the
    // size.
    EXPECT_EQ(LoadSave_ReadSaveFile("absent.txt", &size), nullptr);
    EXPECT_EQ(size, 7u);

    // The game folder is read, never written.
    WriteText(Game("only_game.txt"), "from game");
    block = LoadSave_ReadBundleFile("only_game.txt", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), "from game");
    MEM_FREE(block);
    // The read order is the save folder, then the game folder, then "". The same name therefore
    // moves from the game path to the save path once a save copy has been written.
    EXPECT_EQ(LoadSave_ReadOrderPath("only_game.txt"), Game("only_game.txt"));
    ASSERT_TRUE(LoadSave_WriteFile("only_game.txt", "saved", 5));
    EXPECT_EQ(ReadText(Game("only_game.txt")), "from game");
    EXPECT_EQ(LoadSave_ReadOrderPath("only_game.txt"), Save("only_game.txt"));
    EXPECT_EQ(LoadSave_ReadOrderPath("nowhere.txt"), "");

    // Deletion reaches the save copy only. The second call finds none and answers false, although
    // the game folder still holds a file of that name.
    EXPECT_TRUE(LoadSave_DeleteFile("only_game.txt"));
    EXPECT_FALSE(LoadSave_DeleteFile("only_game.txt"));
    EXPECT_TRUE(fs::exists(Game("only_game.txt")));
    EXPECT_FALSE(LoadSave_WriteFile("../escape.txt", "x", 1));
    EXPECT_FALSE(fs::exists(m_root + "/escape.txt"));
}

TEST_F(SaveAreaTest, ExistenceTakesRegularFilesOnly)
{
    fs::create_directories(Save("folder"));
    // A FIFO with no writer makes an ordinary blocking open for reading wait forever, so a failure
    // here could show up as a hanging test.
    ASSERT_EQ(mkfifo(Save("pipe").c_str(), 0600), 0);
    WriteText(Save("file.txt"), "x");
    struct Case {
        const char* name;
        bool exists;
    };
    const Case kCases[] = {{"folder", false}, {"pipe", false}, {"file.txt", true}, {"absent", false}};
    for (const Case& c : kCases) {
        // The first two functions take a full path and the third a name that it resolves itself;
        // all three must agree on what counts as a file.
        EXPECT_EQ(LoadSave_FileExists(Save(c.name).c_str()), c.exists) << c.name;
        EXPECT_EQ(File_Exists(Save(c.name).c_str()), c.exists) << c.name;
        EXPECT_EQ(LoadSave_SaveFileExists(c.name), c.exists) << c.name;
    }
    size_t size = 0;
    EXPECT_EQ(LoadSave_ReadSaveFile("pipe", &size), nullptr);   // never blocks on the FIFO
    EXPECT_FALSE(LoadSave_FileExists(nullptr));
    EXPECT_FALSE(LoadSave_FileExists(""));
}

TEST_F(SaveAreaTest, NoLinkBelowTheSaveFolderIsFollowed)
{
    WriteText(m_root + "/outside.txt", "secret");
    WriteText(m_root + "/outdir/f.txt", "outside folder");
    // Three positions for a link: as the last part, as a folder in the middle of the path, and as
    // the last part below a real folder. Checking only the first or only the last part of a path
    // would miss one of them.
    fs::create_symlink(m_root + "/outside.txt", Save("link_file"));
    fs::create_symlink(m_root + "/outdir", Save("link_dir"));
    fs::create_directories(Save("real"));
    fs::create_symlink(m_root + "/outside.txt", Save("real/nested_link"));

    size_t size = 0;
    for (const char* name : {"link_file", "link_dir/f.txt", "real/nested_link"}) {
        EXPECT_EQ(LoadSave_ReadSaveFile(name, &size), nullptr) << name;
        EXPECT_FALSE(LoadSave_SaveFileExists(name)) << name;
        // No file of these names exists in the game folder, so once the save copy is ruled out
        // there is nothing left to fall back on.
        EXPECT_EQ(LoadSave_ReadOrderPath(name), "") << name;
    }
    CStream s;
    s.LoadFile("link_file", 0);
    EXPECT_EQ(s.GetSize(), 0);

    // Writes: through a linked folder refused; over a linked file the link
    // itself is replaced. The outside files stay byte-identical.
    EXPECT_FALSE(LoadSave_WriteFile("link_dir/f.txt", "overwritten", 11));
    EXPECT_FALSE(LoadSave_WriteFile("link_dir/new.txt", "new", 3));
    // The results of these two writes are not checked. What counts is that the bytes behind the
    // links stay the same, which the reads below confirm.
    LoadSave_WriteFile("link_file", "overwritten", 11);
    LoadSave_WriteFile("real/nested_link", "overwritten", 11);
    EXPECT_EQ(ReadText(m_root + "/outside.txt"), "secret");
    EXPECT_EQ(ReadText(m_root + "/outdir/f.txt"), "outside folder");
    EXPECT_FALSE(fs::exists(m_root + "/outdir/new.txt"));
    // The link is a middle part of the path here, so deleting would remove a file outside the save
    // area.
    EXPECT_FALSE(LoadSave_DeleteFile("link_dir/f.txt"));
    EXPECT_TRUE(fs::exists(m_root + "/outdir/f.txt"));

    // The folder services inside the save area do not pass a link either.
    EXPECT_FALSE(Directory_Exists(Save("link_dir").c_str()));
    EXPECT_FALSE(Directory_CreateTree(Save("link_dir/made").c_str()));
    EXPECT_FALSE(fs::exists(m_root + "/outdir/made"));
    EXPECT_FALSE(File_Exists(Save("link_dir/f.txt").c_str()));

    // Links in the game folder are the installer's: followed.
    fs::create_symlink(m_root + "/outside.txt", Game("installed_link"));
    uint8_t* block = LoadSave_ReadBundleFile("installed_link", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), size), "secret");
    MEM_FREE(block);
}

TEST_F(SaveAreaTest, AWriteThatDoesNotFitLeavesTheOldFile)
{
    const std::string old = "old contents";
    WriteText(Save("big.txt"), old);
    // The file size limit applies to a whole process, and an unprivileged one cannot raise its
    // hard limit again. A child takes the limit so that the test runner keeps its own.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default a write past the limit kills the process with SIGXFSZ. With the signal
        // ignored, the write call fails instead, and the code under test has an error to handle.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        std::string data(8192, 'n');
        bool ok = LoadSave_WriteFile("big.txt", data.data(), data.size());
        // Exit code 0 means the write answered false as expected, 1 that it claimed success, 2
        // that the limit could not be set. _exit skips the child's copy of the remaining test,
        // whose TearDown would delete the folder the parent still needs. With 8192 bytes against a
        // limit of 1024, the failure comes partway through the data.
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write past the limit must answer false";
    EXPECT_EQ(ReadText(Save("big.txt")), old);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(m_root + "/save")) (void)e, ++entries;
    EXPECT_EQ(entries, 1);   // the temporary file is gone
}

TEST_F(SaveAreaTest, AWriteRemovesTheTemporariesThatEndedWritersOfItsFileLeft)
{
    TestSupport_TemporaryOwners owners;
    ASSERT_TRUE(owners.Ready());
    // The name is 250 characters. The temporary names built below add a '.', ".tql_tmp" and more,
    // which already makes 259, over the usual limit of 255 bytes for one name.
    const std::string longName = std::string(246, 'l') + ".sav";   // too long for the long form
    struct Place {
        const char* folder;   // below the save folder
        std::string target;
    };
    // The first two places share a target name, so a clean-up that looked at the name and not at
    // the folder would be caught.
    const Place kPlaces[] = {{"", "x.txt"}, {"sub/", "x.txt"}, {"sub/deeper/", longName}};
    for (const Place& p : kPlaces) {
        WriteText(Save(p.folder + p.target), "old");
        for (const TestSupport_LeftFile& f : TestSupport_TemporariesBeside(owners, p.target)) WriteText(Save(p.folder + f.name), "partial");
    }
    // Folders and links named as temporaries of an ended writer are not its files.
    const std::string ended = std::to_string(owners.Ended());
    // Two decoys whose names fit the pattern but which are a folder and a link. Both must still be
    // there after all the writes and start-up sweeps below.
    fs::create_directories(Save(".x.txt.tql_tmp" + ended + "_8"));
    WriteText(m_root + "/outside.txt", "outside");
    fs::create_symlink(m_root + "/outside.txt", Save(".x.txt.tql_tmp" + ended + "_9"));

    // After each write all three folders are checked. After the first, "" holds "new" and has been
    // cleaned, while sub/ and sub/deeper/ still hold "old" with every leftover in place.
    for (size_t i = 0; i < std::size(kPlaces); ++i) {
        const Place& p = kPlaces[i];
        const std::string name = p.folder + p.target;
        ASSERT_TRUE(LoadSave_WriteFile(name.c_str(), "new", 3)) << name;
        for (size_t j = 0; j < std::size(kPlaces); ++j) {
            const std::string folder = Save(kPlaces[j].folder);
            auto files = TestSupport_TemporariesBeside(owners, kPlaces[j].target);
            if (j > i)   // not written yet: a write elsewhere leaves this folder alone
                for (TestSupport_LeftFile& f : files) f.kept = true;
            TestSupport_ExpectLeft(folder, files, kPlaces[j].target, j > i ? "old" : "new", "after writing " + name);
        }
    }
    // A write of this process still in progress keeps its temporary through
    // another write of the same file, and then replaces the file whole.
    LoadSaveWriter inFlight;
    // The writer takes a resolved path, not a name, and the target changes only at Commit. That is
    // why "between" can be read back while the first write is open, and why "in flight" replaces
    // it afterwards.
    ASSERT_TRUE(LoadSave_OpenWrite(LoadSave_SavePath("x.txt"), inFlight));
    ASSERT_TRUE(inFlight.Write("in flight", 9));
    ASSERT_TRUE(LoadSave_WriteFile("x.txt", "between", 7));
    EXPECT_EQ(ReadText(Save("x.txt")), "between");
    EXPECT_TRUE(inFlight.Commit());
    EXPECT_EQ(ReadText(Save("x.txt")), "in flight");
    LoadSave_StartupHook();   // the sweep passes over a write in progress too
    // The same writer object is opened again after its Commit. This time the sweep runs between
    // Write and Commit, when its temporary exists.
    ASSERT_TRUE(LoadSave_OpenWrite(LoadSave_SavePath("x.txt"), inFlight));
    ASSERT_TRUE(inFlight.Write("swept over", 10));
    LoadSave_StartupHook();
    EXPECT_TRUE(inFlight.Commit());
    EXPECT_EQ(ReadText(Save("x.txt")), "swept over");

    EXPECT_TRUE(fs::is_directory(Save(".x.txt.tql_tmp" + ended + "_8")));
    EXPECT_TRUE(fs::is_symlink(Save(".x.txt.tql_tmp" + ended + "_9")));
    EXPECT_EQ(ReadText(m_root + "/outside.txt"), "outside");
}

TEST_F(SaveAreaTest, StartUpRemovesTheTemporariesOfEndedWritersBelowTheSaveFolder)
{
    TestSupport_TemporaryOwners owners;
    ASSERT_TRUE(owners.Ready());
    const std::string longName = std::string(246, 'l') + ".sav";   // too long for the long form
    struct Place {
        const char* folder;
        std::string target;
    };
    // Each folder has a different target, because start-up sweeps the whole tree and is not tied
    // to one file name.
    const Place kPlaces[] = {{"", "x.txt"}, {"sub/", "a.ini"}, {"sub/deeper/", longName}};
    for (const Place& p : kPlaces) {
        WriteText(Save(p.folder + p.target), "old");
        for (const TestSupport_LeftFile& f : TestSupport_TemporariesBeside(owners, p.target)) WriteText(Save(p.folder + f.name), "partial");
    }
    // A linked folder is not walked into: what lies behind it is not the game's.
    const std::string outsideTemporary = ".x.txt.tql_tmp" + std::to_string(owners.Ended()) + "_0";
    WriteText(m_root + "/outdir/" + outsideTemporary, "outside");
    fs::create_symlink(m_root + "/outdir", Save("link_dir"));

    LoadSave_StartupHook();
    for (const Place& p : kPlaces) {
        auto files = TestSupport_TemporariesBeside(owners, p.target);
        // rfind with position 0 tests whether the name begins with ".y.txt". The helper marks such
        // files as kept because a write of one target leaves another file's temporaries alone; the
        // start-up sweep takes them as well.
        for (TestSupport_LeftFile& f : files)   // another file's temporaries go too
            if (f.name.rfind(".y.txt", 0) == 0) f.kept = false;
        // The targets must still read "old": the sweep removes temporaries and does not complete
        // the writes they came from.
        TestSupport_ExpectLeft(Save(p.folder), files, p.target, "old", std::string("start-up, folder '") + p.folder + "'");
    }
    EXPECT_EQ(ReadText(m_root + "/outdir/" + outsideTemporary), "outside");

    // No save folder yet: nothing to do, and nothing made.
    fs::remove_all(m_root + "/save");
    LoadSave_StartupHook();
    EXPECT_FALSE(fs::exists(m_root + "/save"));
}

TEST_F(SaveAreaTest, StreamsPreferTheSaveAreaCopy)
{
    WriteText(Game("same.txt"), "game copy");
    WriteText(Game("game_only.txt"), "only in the game folder");
    // One stream serves all the loads below, so each of them also shows that the earlier contents
    // are replaced.
    CStream s;
    s.LoadFile("same.txt", 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetMemory()), size_t(s.GetSize())), "game copy");
    WriteText(Save("same.txt"), "save copy");
    // The second argument is the offset to start from: skipping the 5 bytes of "save " leaves
    // "copy".
    s.LoadFile("same.txt", 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetMemory()), size_t(s.GetSize())), "copy");
    s.LoadFile("same.txt", 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetMemory()), size_t(s.GetSize())), "save copy");
    s.LoadFile("game_only.txt", 0);
    EXPECT_EQ(s.GetSize(), 23);
    m_log.Clear();
    s.LoadFile("../outside.txt", 0);
    // The stream held 23 bytes before this call, so a size of 0 shows that a refused load empties
    // it instead of keeping the old contents.
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(Log(), "");   // a refused read says nothing
}

TEST_F(SaveAreaTest, FolderServices)
{
    EXPECT_TRUE(Directory_CreateTree(Save("a/b/c/").c_str()));   // trailing separator
    EXPECT_TRUE(Directory_Exists(Save("a/b/c").c_str()));
    EXPECT_TRUE(Directory_CreateTree(Save("a/b/c").c_str()));    // exists: true at once
    struct stat st;
    ASSERT_EQ(stat(Save("a/b").c_str(), &st), 0);
    // a/b was made on the way to a/b/c and has to be as private as the folder that was asked for.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(Directory_Create(Save("x/y").c_str()));           // parent missing
    EXPECT_TRUE(Directory_Create(Save("x").c_str()));
    EXPECT_FALSE(Directory_Create(Save("x").c_str()));             // already there
    // A name without any separator is refused, just like an empty one, and no folder is made in
    // the current folder.
    EXPECT_FALSE(Directory_CreateTree("bare_name"));
    EXPECT_FALSE(Directory_CreateTree(""));
    EXPECT_FALSE(Directory_Exists(Save("absent").c_str()));
    WriteText(Save("file"), "f");
    EXPECT_FALSE(Directory_Exists(Save("file").c_str()));
    EXPECT_TRUE(Directory_CreateTree((m_root + "/outside/tree").c_str()));   // outside the save area, as given
    EXPECT_TRUE(Directory_Exists((m_root + "/outside/tree").c_str()));

    // Makes everything before the last separator and stops there; the file itself is not created.
    FilePath_CreateParentDirectory(Save("p/q/file.txt").c_str());
    EXPECT_TRUE(Directory_Exists(Save("p/q").c_str()));
    EXPECT_FALSE(fs::exists(Save("p/q/file.txt")));

    struct Case {
        const char* path;
        const char* directory;
    };
    // The cut is at the last separator of either kind, and the separators before it stay as
    // written. "/x" gives "" because nothing stands before its only separator.
    const Case kCases[] = {{"a/b\\c/d", "a/b"}, {"name", ""}, {"/x", ""}, {"a/b/c", "a/b"}, {"\\x\\y", "\\x"}};
    for (const Case& c : kCases) EXPECT_EQ(FilePath_GetDirectory(c.path), c.directory) << c.path;
    struct Trim {
        const char* in;
        const char* out;
    };
    // At most one separator is removed, so "a//" keeps one, and a lone "/" stays because without
    // it the path would be empty.
    const Trim kTrims[] = {{"a/", "a"}, {"a\\", "a"}, {"/", "/"}, {"ab", "ab"}, {"a//", "a/"}};
    for (const Trim& t : kTrims) {
        std::string s = t.in;
        FilePath_RemoveTrailingBackslash(s);
        EXPECT_EQ(s, t.out) << t.in;
    }
}

// The runner's own roots: the XDG data home of the test's folder, the game
// file's folder and the current folder.
TEST_F(SaveAreaTest, RunnerRootsComeFromTheRunner)
{
    // Put back whatever happens below: the folder, the data home, the game.
    struct Restore {
        std::string cwd = Platform_CurrentFolder();
        // After the first setenv this pointer serves only to tell whether the variable was set,
        // since the text behind it may no longer be valid. The value to put back is the copy in
        // keepXdg.
        const char* xdg = std::getenv("XDG_DATA_HOME");
        std::string keepXdg = xdg ? xdg : "";
        ~Restore()
        {
            // Later tests would run from a folder that is about to be deleted, so stopping
            // everything is better than carrying on.
            if (chdir(cwd.c_str()) != 0) std::abort();
            if (xdg) setenv("XDG_DATA_HOME", keepXdg.c_str(), 1);
            else unsetenv("XDG_DATA_HOME");
            Runner_ResetDirectories();
            g_Settings.gameFile.clear();
        }
    } restore;
    setenv("XDG_DATA_HOME", (m_root + "/xdg").c_str(), 1);
    // The reset comes after the new data home is set and before the game is named, so the save
    // folder is computed from the test's environment and not taken from an earlier result.
    Runner_ResetDirectories();
    Runner_GetSaveDirectory("Fennick Test");
    g_Settings.gameFile = m_root + "/game/data.win";
    Variable_BuiltIn_SetWorkingDirectory(g_Settings.gameFile);
    ASSERT_EQ(chdir((m_root + "/cur").c_str()), 0);

    LoadSaveRoots roots = LoadSave_RunnerRoots();
    EXPECT_EQ(roots.current, m_root + "/cur");
    // The game, working and save roots end in '/', while the current folder does not.
    EXPECT_EQ(roots.game, m_root + "/game/");
    EXPECT_EQ(roots.working, m_root + "/game/");
    EXPECT_EQ(roots.save, m_root + "/xdg/Fennick Test/");
    // From here on, file calls use the runner's roots, so the write below must land in the data
    // home and not in the fixture's save/.
    g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
    ASSERT_TRUE(LoadSave_WriteFile("r.txt", "r", 1));
    EXPECT_EQ(ReadText(m_root + "/xdg/Fennick Test/r.txt"), "r");
    struct stat st;
    ASSERT_EQ(stat((m_root + "/xdg/Fennick Test").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A game file without a folder lies in the current folder.
    Runner_ResetDirectories();
    Variable_BuiltIn_ResetWorkingDirectory();
    g_Settings.gameFile = "data.win";
    // The process is still in root/cur, so a bare "data.win" gives that folder with a '/' added.
    EXPECT_EQ(LoadSave_RunnerRoots().game, m_root + "/cur/");
    EXPECT_EQ(LoadSave_RunnerRoots().save, "");   // not computed again until a game names it
}

} // namespace
