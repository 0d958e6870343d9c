// Programs started by execute_program and execute_shell (a recording script
// writes the argument vector it received), the command-line splitting they
// use, the temporary folder, and zip_unzip over archives made with Python's
// zipfile.
#include "files_handles/FileFixture.h"

#include "files/Support_FileM.h"
#include "files/ZipExtract.h"
#include "platform/Process.h"

#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <zip.h>

namespace {

using ProcessTest = FileTest;

// Counts of the pump and sleep hook calls made while a program is waited for. They are globals
// because the lambdas installed as hooks capture nothing, and a test that compares them has to
// reset them first.
int g_Pumps = 0;
int g_Sleeps = 0;

// Writes a script that records its arguments, one per NUL-ended field, into
// a file beside itself named after the script.
std::string WriteRecorder(const std::string& path)
{
    // The script records $0 ahead of its arguments, so a test also sees the path it was started
    // under. The stream is a temporary that closes at the end of this statement, so the script is
    // fully written before it can be started. Renaming the .part file at the end means that an
    // .out file is never half written.
    std::ofstream(path) << "#!/bin/sh\n"
                           "out=\"$0.out\"\n"
                           ": > \"$out.part\"\n"
                           "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
                           "mv \"$out.part\" \"$out\"\n";
    // The script is started as a program itself, which needs the execute permission.
    chmod(path.c_str(), 0755);
    return path;
}

// Splits a record at its NULs. An empty argument comes out as an empty string, which a split on
// spaces or lines could not show reliably; an empty record gives no fields.
std::vector<std::string> Fields(const std::string& bytes)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Waits until every child started without waiting has ended (each look
// reaps what has); the bound only keeps a broken run from hanging.
void ReapAll()
{
    // At one millisecond a round, the bound is about 20 seconds. If children are still left then,
    // the count check below fails the test.
    for (int i = 0; i < 20000 && Process_DetachedCount() > 0; ++i) {
        Process_ReapDetached();
        std::this_thread::yield();
        usleep(1000);
    }
    EXPECT_EQ(Process_DetachedCount(), 0u);
}

// Backslashes are ordinary characters unless a quote follows them. Before a quote each pair gives
// one backslash, and an odd one left over makes the quote literal: two\\"x y" gives two\x y, while
// three\\\"x gives three\"x. A doubled quote inside quotes gives one quote, an empty pair of
// quotes gives an empty argument, and an unclosed quote runs to the end of the line. Shell
// characters have no meaning here.
TEST(ProcessSplit, WindowsCommandLineRules)
{
    struct Case {
        const char* line;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"b c\" d", {"b c", "d"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"back\\\\slash", {"back\\\\slash"}},
        {"C:\\dir\\ end", {"C:\\dir\\", "end"}},
        {"q\\\"uote", {"q\"uote"}},
        {"two\\\\\"x y\"", {"two\\x y"}},
        {"three\\\\\\\"x", {"three\\\"x"}},
        {"\"in \"\"quotes\"\"\"", {"in \"quotes\""}},
        {"d;e $(x) `y` |z", {"d;e", "$(x)", "`y`", "|z"}},
        {"\"unterminated arg", {"unterminated arg"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Process_SplitArguments(c.line), c.expected) << c.line;
}

TEST_F(ProcessTest, ExecuteProgramGivesTheScriptExactlyItsArguments)
{
    const std::string script = WriteRecorder(m_root + "/record.sh");
    // The counters outlive a single test, so they start from zero here.
    g_Pumps = g_Sleeps = 0;
    g_FileProcessHooks.pump = [] { ++g_Pumps; };
    // Checks that the wait loop asks for 50 ms each time, but sleeps only one so that the test
    // stays quick.
    g_FileProcessHooks.sleepMillis = [](int ms) {
        EXPECT_EQ(ms, 50);
        ++g_Sleeps;
        usleep(1000);
    };
    const char* arguments = "plain \"two words\" d;e $(x) back\\\\slash q\\\"uote C:\\dir\\ \"\" 'single'";
    EXPECT_EQ(Real("execute_program", {script.c_str(), arguments, 1.0}), 0);
    // With wait the call returns once the program has ended: its record is there.
    const std::vector<std::string> expected = {script,        "plain",    "two words", "d;e",     "$(x)",
                                               "back\\\\slash", "q\"uote", "C:\\dir\\", "",        "'single'"};
    EXPECT_EQ(Fields(Get(script + ".out")), expected);
    // The wait loop pumps once for each sleep. The counts are compared with each other and not
    // with a number, because how long the script takes varies.
    EXPECT_EQ(g_Pumps, g_Sleeps);
    EXPECT_FALSE(Exists(m_root + "/cur/x"));   // nothing ran "$(x)"

    // Without wait it returns at once and the child is reaped later.
    std::filesystem::remove(script + ".out");
    EXPECT_EQ(Real("execute_program", {script.c_str(), "later", 0.0}), 0);
    ReapAll();
    EXPECT_EQ(Fields(Get(script + ".out")), (std::vector<std::string>{script, "later"}));
}

TEST_F(ProcessTest, ExecuteProgramFindsProgramsOnThePathAndReportsFailures)
{
    const std::string bin = m_root + "/bin";
    std::filesystem::create_directories(bin);
    WriteRecorder(bin + "/tql_recorder");
    // The value is copied into a string before setenv, which may invalidate the pointer that
    // getenv returned.
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    g_FileProcessHooks.sleepMillis = [](int) { usleep(1000); };
    EXPECT_EQ(Real("execute_program", {"tql_recorder", "a b", 1.0}), 0);
    // Puts the old PATH back before the checks, so that nothing later in the process searches the
    // test's bin folder.
    setenv("PATH", saved.c_str(), 1);
    // A script sees the path the program was found at as its own name.
    EXPECT_EQ(Fields(Get(bin + "/tql_recorder.out")), (std::vector<std::string>{bin + "/tql_recorder", "a", "b"}));

    // The result is ignored: this call discards earlier output, so the next one shows what the
    // failing start wrote.
    DebugLines();
    EXPECT_EQ(Real("execute_program", {"tql_no_such_program_here", "", 1.0}), -1);
    EXPECT_NE(DebugLines().find("Cannot execute tql_no_such_program_here\n"), std::string::npos);
    // A program that cannot be started gives -1 even without wait, and it must not be left in the
    // count of detached children.
    EXPECT_EQ(Real("execute_program", {(m_root + "/missing/prog").c_str(), "", 0.0}), -1);
    EXPECT_EQ(Process_DetachedCount(), 0u);
}

TEST_F(ProcessTest, ExecuteShellStartsProgramsAndOpensEverythingElse)
{
    const std::string program = WriteRecorder(m_root + "/prog.sh");
    const std::string opener = WriteRecorder(m_root + "/opener.sh");
    // Stands in for the desktop's opener, so a document handed over leaves a record instead of
    // opening a window.
    g_FileProcessHooks.opener = opener.c_str();

    // The target is an executable file, so it is started directly with its parameters split. The
    // targets in the table below are not, and they go to the opener.
    EXPECT_EQ(Real("execute_shell", {program.c_str(), "x \"y z\""}), 0);
    ReapAll();
    EXPECT_EQ(Fields(Get(program + ".out")), (std::vector<std::string>{program, "x", "y z"}));

    // A leading dash gets ./ in front so that the opener does not see an option, and backslashes
    // become slashes. The web address passes unchanged, with its semicolon and $(x) intact.
    struct Case {
        const char* target;
        const char* handed;
    } cases[] = {
        {"document.txt", "document.txt"},
        {"-rf", "./-rf"},
        {"https://example.org/?a=1;b=$(x)", "https://example.org/?a=1;b=$(x)"},
        {"C:\\docs\\read me.txt", "C:/docs/read me.txt"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(opener + ".out");
        EXPECT_EQ(Real("execute_shell", {c.target, "ignored params"}), 0) << c.target;
        ReapAll();
        // The record holds just the opener and the target, which shows that the parameters are not
        // passed on for a document.
        EXPECT_EQ(Fields(Get(opener + ".out")), (std::vector<std::string>{opener, c.handed})) << c.target;
    }
    // A missing file name does nothing and gives 0.
    EXPECT_EQ(Real("execute_shell", {1.0, ""}), 0);
    g_FileProcessHooks.opener = "tql_no_such_opener";
    EXPECT_EQ(Real("execute_shell", {"doc.txt", ""}), -1);
}

TEST_F(ProcessTest, TemporaryFolderIsPrivateAndGoesWithEverythingInIt)
{
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    const std::string base = m_root + "/tmp";
    std::filesystem::create_directories(base);
    // TMPDIR is changed only around TempDir_Init, which picks the base folder, and is restored or
    // unset straight after.
    setenv("TMPDIR", base.c_str(), 1);
    TempDir_Init();
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");

    // Copied into a string because the path is still needed after TempDir_Delete, when TempDir_Get
    // gives an empty string.
    const std::string path = TempDir_Get();
    ASSERT_EQ(path.rfind(base + "/tq_ttt_", 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second folder under the same base is a different one.
    const std::string first = path;
    // Builds a tree that is awkward to delete: a read-only file in a folder without write
    // permission, where an ordinary user cannot unlink anything until the mode is changed, and a
    // link to a folder outside. The deletion has to remove the link itself without following it,
    // so keep.txt must survive.
    Put(first + "/a/b/file.txt", "x");
    chmod((first + "/a/b/file.txt").c_str(), 0400);
    chmod((first + "/a/b").c_str(), 0500);
    Put(m_root + "/outside/keep.txt", "keep");
    std::filesystem::create_directory_symlink(m_root + "/outside", first + "/a/link");
    TempDir_Delete();
    EXPECT_FALSE(Exists(first));
    EXPECT_EQ(std::string(TempDir_Get()), "");
    EXPECT_EQ(Get(m_root + "/outside/keep.txt"), "keep");

    // A base that does not exist makes the creation fail, and the current path stays empty.
    EXPECT_FALSE(TempDir_CreateUnder((m_root + "/no/such/base").c_str()));
    EXPECT_EQ(std::string(TempDir_Get()), "");
}

using ZipTest = FileTest;

std::string ZipCase(const char* name)
{
    return std::string(RUNNER_TEST_DATA) + "/files/zip/" + name;
}

TEST_F(ZipTest, ExtractsFilesAndCountsEveryEntry)
{
    Put(Save("basic.zip"), Get(ZipCase("basic.zip")));
    EXPECT_EQ(Real("zip_unzip", {"basic.zip", "out"}), 3);
    EXPECT_EQ(Get(Save("out/a.txt")), "alpha\n");
    EXPECT_EQ(Get(Save("out/sub/b.txt")), "beta\n");
    // An archive in the game folder extracts into the save area.
    Put(Game("g.zip"), Get(ZipCase("basic.zip")));
    // The trailing backslash on the target is accepted as a separator, so the files land in the
    // folder fromgame.
    EXPECT_EQ(Real("zip_unzip", {"g.zip", "fromgame\\"}), 3);
    EXPECT_EQ(Get(Save("fromgame/sub/b.txt")), "beta\n");
    EXPECT_FALSE(Exists(Game("fromgame")));
}

TEST_F(ZipTest, NamesLeavingTheTargetFolderAreSkipped)
{
    Put(Save("escape.zip"), Get(ZipCase("escape.zip")));
    DebugLines();
    // The result counts entries, including skipped ones: it is 8 although two files come out.
    EXPECT_EQ(Real("zip_unzip", {"escape.zip", "unz"}), 8);
    EXPECT_EQ(Get(Save("unz/ok.txt")), "ok");
    EXPECT_EQ(Get(Save("unz/deep/ok2.txt")), "ok2");
    // These are places where the refused names would land if they were joined to the target,
    // stripped of their leading part or had their backslashes converted.
    for (const char* planted : {"options.ini", "up.txt", "win.txt", "abs.txt", "unz/fine.txt", "unz/C:/drive.txt"})
        EXPECT_FALSE(Exists(Save(planted))) << planted;
    EXPECT_FALSE(Exists(m_root + "/up.txt"));
    EXPECT_FALSE(Exists("/abs.txt"));
    // Only the two good files and their folder are there.
    size_t n = 0;
    // Counting the files also catches one that came out under a name the list above does not
    // foresee.
    for (auto& e : std::filesystem::recursive_directory_iterator(Save("unz"))) n += e.is_regular_file();
    EXPECT_EQ(n, 2u);
    const std::string log = DebugLines();
    EXPECT_NE(log.find("../options.ini"), std::string::npos) << log;
    EXPECT_NE(log.find("/abs.txt"), std::string::npos) << log;
}

TEST_F(ZipTest, CaseTwinsBothComeOut)
{
    Put(Save("twins.zip"), Get(ZipCase("twins.zip")));
    // The two names differ only in case. Both files must exist with their own contents, so neither
    // may replace the other.
    EXPECT_EQ(Real("zip_unzip", {"twins.zip", "t"}), 2);
    EXPECT_EQ(Get(Save("t/Readme.txt")), "upper first");
    EXPECT_EQ(Get(Save("t/README.txt")), "all upper");
}

TEST_F(ZipTest, AClaimedSizeBeyondTheDataLeavesNoFile)
{
    Put(Save("huge.zip"), Get(ZipCase("huge.zip")));
    // Both entries are counted, although big.bin is dropped. One bad entry does not stop the rest
    // of the archive.
    EXPECT_EQ(Real("zip_unzip", {"huge.zip", "h"}), 2);
    EXPECT_FALSE(Exists(Save("h/big.bin")));
    EXPECT_EQ(Get(Save("h/small.txt")), "small");
    // No temporary file of the dropped entry is left either.
    size_t n = 0;
    // Counts whatever is not a folder, so a leftover under any name would make it more than the
    // one small.txt.
    for (auto& e : std::filesystem::directory_iterator(Save("h"))) n += !e.is_directory();
    EXPECT_EQ(n, 1u);
}

TEST_F(ZipTest, UnreadableArchivesGiveZero)
{
    Put(Save("notzip.zip"), Get(ZipCase("notzip.zip")));
    DebugLines();
    // The file exists but is no archive. It gives 0 and a message, just as the missing file below
    // does.
    EXPECT_EQ(Real("zip_unzip", {"notzip.zip", "n"}), 0);
    EXPECT_NE(DebugLines().find("for decompression"), std::string::npos);
    EXPECT_EQ(Real("zip_unzip", {"missing.zip", "n"}), 0);
    EXPECT_NE(DebugLines().find("Unable to open " + Save("missing.zip") + " for decompression"), std::string::npos);
    EXPECT_EQ(Real("zip_unzip", {"basic.zip", "../../../outside"}), 0);
    EXPECT_FALSE(Exists(Save("n")));
}

TEST_F(ZipTest, ArchivesTheReadOrderDoesNotFindAreNeverOpened)
{
    // An archive beside the fixture's roots, reachable only by its own path.
    const std::string outside = m_root + "/elsewhere/outside.zip";
    Put(outside, Get(ZipCase("basic.zip")));
    // The same archive is named by its absolute path, by relative paths with either separator, by
    // a climb of 40 levels to the root and down again, and by a name with a NUL inside. The climb
    // can be longer than needed because .. at the root stays there; substr(1) removes the leading
    // slash that the climb already supplies.
    const std::string names[] = {
        outside,
        "../elsewhere/outside.zip",
        "..\\elsewhere\\outside.zip",
        [] { std::string up; for (int i = 0; i < 40; ++i) up += "../"; return up; }() + outside.substr(1),
        std::string(outside) + '\0' + "basic.zip",   // cut by a NUL
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        DebugLines();
        // Each name must fail like a missing archive, with 0 and a message, and without creating
        // the target folder.
        EXPECT_EQ(Real("zip_unzip", {name, "esc"}), 0);
        EXPECT_NE(DebugLines().find("for decompression"), std::string::npos);
        EXPECT_FALSE(Exists(Save("esc")));
    }
    EXPECT_FALSE(Exists(Save("a.txt")));
}

TEST_F(ZipTest, ArchivesThatWouldWriteTooMuchAreRefusedWhole)
{
    // The 64 KB archive may write 16 MB, as the ZipWriteLimit test shows, so 64 MB is far over.
    // The reason is checked as well, to tell the size limit from the overlap check.
    const struct {
        const char* archive;
        const char* reason;
    } cases[] = {
        {"bomb.zip", "would write more than"},         // 64 MB of zeros from 64 KB
        {"bomb_after.zip", "would write more than"},   // an ordinary entry first: it does not stay
        {"overlap.zip", "entries overlap"},            // 18 names of one stored body
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        Put(Save(c.archive), Get(ZipCase(c.archive)));
        DebugLines();
        // Unlike an entry with a false size, which is dropped alone, these archives are refused as
        // a whole: the result is 0 and not even the target folder remains.
        EXPECT_EQ(Real("zip_unzip", {c.archive, "b"}), 0);
        const std::string log = DebugLines();
        EXPECT_NE(log.find(std::string("UNZIP: Archive refused: ") ), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_FALSE(Exists(Save("b")));
    }
}

TEST_F(ZipTest, ALargeArchiveOfOrdinaryFilesUnpacks)
{
    // 64 MB of stored files that do not pack (as pictures and sounds do not)
    // and text that packs as text does, made here with libzip.
    std::vector<std::string> bodies;
    // A fixed seed gives the same bytes in each run. The unsigned arithmetic wraps by definition,
    // and taking the top byte of the state gives data that deflate cannot shrink noticeably.
    // Sixteen bodies of 4 MB make 64 MB.
    uint32_t state = 12345;
    for (int i = 0; i < 16; ++i) {
        std::string body(4u << 20, '\0');
        for (char& ch : body) {
            state = state * 1664525u + 1013904223u;
            ch = char(state >> 24);
        }
        bodies.push_back(std::move(body));
    }
    std::string text;
    // About 250,000 lines reach 8 MB, which keeps line * 7919 just under 2 billion and within an
    // int. A much longer text would overflow it.
    for (int line = 0; text.size() < (8u << 20); ++line)
        text += "level " + std::to_string(line) + ": tiles=" + std::to_string(line * 7919 % 1000) + " enemies=" +
                std::to_string(line % 13) + "\n";
    bodies.push_back(text);
    const std::string path = Save("big.zip");
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (size_t i = 0; i < bodies.size(); ++i) {
        // With the last argument 0, libzip neither copies nor frees the buffer. The bodies must
        // therefore stay unchanged and in place until zip_close, which is when the data is read.
        zip_source_t* source = zip_source_buffer(z, bodies[i].data(), bodies[i].size(), 0);
        ASSERT_NE(source, nullptr);
        const std::string name = i + 1 < bodies.size() ? "data/part" + std::to_string(i) + ".bin" : "levels.txt";
        const zip_int64_t index = zip_file_add(z, name.c_str(), source, 0);
        ASSERT_GE(index, 0);
        // The last body is the text and is deflated; the others are stored, which keeps the
        // archive above 64 MB.
        zip_set_file_compression(z, zip_uint64_t(index), i + 1 < bodies.size() ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    ASSERT_EQ(zip_close(z), 0);
    // Makes sure the archive is as large as the test intends. At this size the write limit is 1024
    // MB, well above the roughly 72 MB that come out.
    ASSERT_GE(std::filesystem::file_size(path), uint64_t(64) << 20);

    DebugLines();
    // Seventeen bodies give 17 entries: no folder entries are added, and the data folder is
    // created from the names.
    EXPECT_EQ(Real("zip_unzip", {"big.zip", "big"}), double(bodies.size()));
    EXPECT_EQ(DebugLines().find("refused"), std::string::npos);
    // Compares inside EXPECT_TRUE so that a mismatch reports the index and does not print
    // megabytes of data.
    for (size_t i = 0; i + 1 < bodies.size(); ++i)
        EXPECT_TRUE(Get(Save("big/data/part" + std::to_string(i) + ".bin")) == bodies[i]) << i;
    EXPECT_TRUE(Get(Save("big/levels.txt")) == text);
}

// The limit is 100 times the archive's size, but at least 16 MB and at most 1024 MB. At 160 KB the
// ratio gives 15.6 MB, so the minimum still holds; 1 MB gives 100 MB; 64 MB would give 6400 MB and
// is capped. The largest uint64_t shows that the multiplication must not wrap round to a small
// limit.
TEST(ZipWriteLimit, ARatioOfTheArchiveBetweenAnAllowanceAndATotal)
{
    constexpr uint64_t MB = uint64_t(1) << 20;
    const struct {
        uint64_t archive;
        uint64_t limit;
    } cases[] = {
        {0, 16 * MB},          {64 * 1024, 16 * MB},  {160 * 1024, 16 * MB}, {1 * MB, 100 * MB},
        {8 * MB, 800 * MB},    {64 * MB, 1024 * MB},  {UINT64_MAX, 1024 * MB},
    };
    for (const auto& c : cases) EXPECT_EQ(Zip_WriteLimit(c.archive), c.limit) << c.archive;
}

// An empty result means that the name gives no file to write. That covers names which climb out,
// absolute names, drive letters, empty names and folder entries such as dir/. Backslashes count as
// separators, and a leading ./ is dropped.
TEST(ZipEntryPath, StaysInsideTheFolder)
{
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"a.txt", "/t/out/a.txt"}, {"d/e.txt", "/t/out/d/e.txt"}, {"d\\e.txt", "/t/out/d/e.txt"},
        {"./a.txt", "/t/out/a.txt"}, {"../a.txt", ""},           {"d/../../a.txt", ""},
        {"/etc/x", ""},              {"\\x", ""},                 {"C:x", ""},
        {"dir/", ""},                {"", ""},                     {"..", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Zip_EntryPath("/t/out", c.name), c.expected) << c.name;
    // A name of 2000 characters is refused with an empty path, not cut short.
    EXPECT_EQ(Zip_EntryPath("/t/out", std::string(2000, 'a').c_str()), "");
}

}  // namespace
