/*
 * Runs the runner's WinMain inside the test process with made-up command lines and judges it by
 * its exit code, its log and the state it leaves behind. The packages written here hold no rooms,
 * so even a good one ends with code 1, and the log shows how far the start-up came. The relaunch
 * tests skip WinMain and drive Runner_Relaunch through globals. The crash tests run in a child
 * process, because the handlers under test end the process they are installed in.
 */
#include "StartupFixture.h"

#include "PackageWriter.h"
#include "core/Timing.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Window.h"
#include "core/CompiledGame.h"
#include "runtime/LoadGameData.h"
#include "runtime/Run.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Torvane.h"
#include "runtime/TorvaneM.h"
#include "runtime/Variable_Global.h"

#include <csignal>
#include <new>
#include <stdexcept>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class WinMainTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        g_bHeadless = true;   // no message boxes in tests
        g_bWindowOffscreen = true;
        // The sleep margin is process-wide and a run can change it from options.ini, so TearDown
        // puts this value back for the tests that follow.
        m_savedMargin = Timing_GetSleepMargin();
        Runner_ResetDirectories();
        // Save directories are built under XDG_DATA_HOME, so the runs stay out of the user's own
        // data. The 1 overwrites a value already set.
        setenv("XDG_DATA_HOME", Path("xdg").c_str(), 1);
    }
    void TearDown() override
    {
        Timing_SetSleepMargin(m_savedMargin);
        Runner_ResetDirectories();
        unsetenv("XDG_DATA_HOME");
        // These globals outlive a test; a switch left pending here would steer the next
        // Runner_Relaunch to an earlier test's game.
        g_PendingGameSwitch = PendingGameSwitch();
        g_LaunchedFromAnotherGame = false;
        g_RestartRequested = false;
        StartupTest::TearDown();
    }
    // Takes args by value so that argv points at writable strings that live until WinMain returns.
    // The null descriptor means no embedded package, so the game comes from -game.
    int Run(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return WinMain(int(argv.size()), argv.data(), nullptr);
    }
    // Writes a minimal package: GEN8 with the game's name, OPTN, then the strings. Having no
    // rooms, it gets through the start-up and then ends the run with code 1. Returns the path to
    // give to -game.
    std::string WritePackage(const std::string& name, const std::string& gameName)
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = gameName;
        g.displayName = "Test Game";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        w.AddStrings();
        pkgw::Bytes bytes = w.Build();
        pkgw::WriteFileBytes(Path(name), bytes);
        return Path(name);
    }
    int m_savedMargin = 10;
};

TEST_F(WinMainTest, MissingGameFileExitsWithOne)
{
    std::string missing = Path("absent.win");
    EXPECT_EQ(Run({"runner", "-game", missing}), 1);
    EXPECT_NE(Log().find("Unable to find game!!: " + missing), std::string::npos);
    EXPECT_EQ(g_Running, 0);
}

TEST_F(WinMainTest, RelativeGameFileIsMadeFull)
{
    // The path is taken against the process's current directory, not the test folder, and its "."
    // step is dropped: from /w it becomes /w/no/such/game.win.
    EXPECT_EQ(Run({"runner", "-game", "no/such/./game.win"}), 1);
    std::string full = (std::filesystem::current_path() / "no/such/game.win").string();
    EXPECT_NE(Log().find("Unable to find game!!: " + full), std::string::npos) << Log();
}

TEST_F(WinMainTest, NotAPackageExitsWithOne)
{
    WriteFile("junk.win", "this is not a package");
    EXPECT_EQ(Run({"runner", "-game", Path("junk.win")}), 1);
    EXPECT_NE(Log().find("does not start with FORM"), std::string::npos);
}

// Makes name in the test folder as one kind of thing that is not a plain file.
enum class Odd { Folder, Fifo, DevZero, Sparse5GB };

// The name has to be free, as mkfifo and create_symlink fail on a taken one. A failed ASSERT
// leaves this helper but not the test that called it.
void MakeOdd(const std::string& path, Odd kind)
{
    switch (kind) {
    case Odd::Folder: std::filesystem::create_directories(path); break;
    case Odd::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case Odd::DevZero: std::filesystem::create_symlink("/dev/zero", path); break;
    case Odd::Sparse5GB: {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the file takes hardly any disk space. 5 << 30
        // is 5368709120 bytes; the shift is done in off_t because it would overflow a 32-bit int.
        ASSERT_EQ(ftruncate(fd, off_t(5) << 30), 0);
        close(fd);
        break;
    }
    }
}

TEST_F(WinMainTest, AGameFileThatIsNoPlainFileIsRefusedUnread)
{
    // Each ends at once with exit 1 and a line naming the file: nothing
    // blocks on the FIFO, reads the device or the 5 GB without end.
    struct Case {
        Odd kind;
        const char* why;
    };
    const Case cases[] = {{Odd::Folder, "not a regular file"},
                          {Odd::Fifo, "not a regular file"},
                          {Odd::DevZero, "not a regular file"},
                          {Odd::Sparse5GB, "too large"}};
    // Gives each case a fresh name, odd0.win to odd3.win. The name is part of the expected log
    // line, so a line from an earlier case cannot satisfy a later one.
    int n = 0;
    for (const Case& c : cases) {
        const std::string game = Path("odd" + std::to_string(n++) + ".win");
        MakeOdd(game, c.kind);
        EXPECT_EQ(Run({"runner", "-game", game}), 1) << game;
        EXPECT_NE(Log().find("Bad game package: " + game + ": " + c.why + "\n"), std::string::npos) << Log();
    }
}

TEST_F(WinMainTest, OddOptionsAndDebugFilesBesideTheGameReadAsAbsent)
{
    // options.ini and game.nxdebug as a folder, a FIFO or /dev/zero: the
    // start-up goes on as without them (here to the same end as with no
    // file at all) and says why the debug file was skipped.
    std::string game = WritePackage("game.win", "Fennick");
    const int plain = Run({"runner", "-game", game});
    for (Odd kind : {Odd::Folder, Odd::Fifo, Odd::DevZero}) {
        // Without the removal MakeOdd would fail on the second kind, as the names stay the same.
        // For a link only the link goes, not /dev/zero; a missing name is no error.
        std::filesystem::remove_all(Path("options.ini"));
        std::filesystem::remove_all(Path("game.nxdebug"));
        MakeOdd(Path("options.ini"), kind);
        MakeOdd(Path("game.nxdebug"), kind);
        m_log.Clear();
        EXPECT_EQ(Run({"runner", "-game", game}), plain) << int(kind);
        EXPECT_NE(Log().find("Debug file " + Path("game.nxdebug") + " ignored: not a regular file\n"),
                  std::string::npos)
            << Log();
    }
}

TEST_F(WinMainTest, StartUpLogOfAWriterMadePackage)
{
    std::string game = WritePackage("game.win", "Fennick");
    WriteFile("options.ini", "[Windows]\nSleepMargin=3\n");
    EXPECT_EQ(Run({"runner", "-game", game}), 1);
    std::string dir = m_dir.string() + "/";
    // The lines of the start-up, in order, as far as this runner goes.
    const std::string lines[] = {
        Runner_Banner(),
        "RunnerLoadGame: " + game + "\n",
        std::string(73, '#') + "\n####!!!!$$$$$$ pwd - " + dir + "\n" + std::string(73, '#') + "\n",
        "Checking if INIFile " + dir + "options.ini Exists\n",
        "Get Resolution\n",
        "SavePrePend = " + Path("xdg") + "/Fennick/\n",
        "Create Window\n",
        "Init Graphics\n",
        "GR_D3D_Init()\n",
        "IO Init\n",
        "Process Messages\n",
        "Splash!\n",
        "Start Frame\n",
        "Part Create Textures\n",
        "Debug Init Remote Interface\n",
        "VM Init\n",
        "Create Score Form\n",
        "Create Load Form\n",
        "Create Error Form\n",
        "Do The Work\n",
        "LoadGameData()\n",
        "PrepareGame()\n",
        "Extension_Prepare() \n",
        "Code_Constant_Prepare() \n",
        "Script_Prepare() \n",
        "TimeLine_Prepare() \n",
        "Object_Prepare() \n",
        "Room_Prepare() \n",
        "Sound_Prepare() \n",
        "InitGraphics() \n",
        "Finished PrepareGame() \n",
        "Run_Start\n",
        "StartGame()\n",
        // A package without rooms: no frame may run.
        "Unable to start the game: there is no room to start in\n",
    };
    std::string log = Log();
    // Each search starts behind the previous match, so the lines have to come in this order, while
    // other output may stand between them.
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = log.find(line, at);
        // Has to be an ASSERT: adding the line's length to npos would wrap round to a small
        // offset, and the remaining searches would start from the wrong place.
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << line << "\n" << log;
        at = found + line.size();
    }
    EXPECT_EQ(Timing_GetSleepMargin(), 3);
    EXPECT_EQ(g_Running, 0);   // no frame without a room
}

// A run that ends in failure keeps nothing of its game's folders: the next
// run in the same process works in the folder of its own game.
TEST_F(WinMainTest, AFailedRunLeavesNoWorkingDirectoryBehind)
{
    std::filesystem::create_directories(Path("first"));
    std::filesystem::create_directories(Path("second"));
    std::string first = WritePackage("first/game.win", "First");
    EXPECT_EQ(Run({"runner", "-game", first}), 1);   // no room to start in
    EXPECT_EQ(Variable_BuiltIn_WorkingDirectory(), "");
    m_log.Clear();
    std::string second = WritePackage("second/game.win", "Second");
    EXPECT_EQ(Run({"runner", "-game", second}), 1);
    EXPECT_NE(Log().find("####!!!!$$$$$$ pwd - " + Path("second") + "/\n"), std::string::npos) << Log();
    EXPECT_EQ(Log().find(Path("first")), std::string::npos) << Log();
}

TEST_F(WinMainTest, EmbeddedPackageComesFirst)
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Embedded";
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    w.AddStrings();
    pkgw::Bytes bytes = w.Build();
    // The descriptor points into bytes, which therefore has to stay alive and unchanged until
    // WinMain returns.
    CompiledGameDescriptor d{};
    d.package = bytes.data();
    d.packageSize = int32_t(bytes.size());
    std::string other = WritePackage("other.win", "Other");
    std::vector<std::string> args = {"runner", "-game", other};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_EQ(WinMain(int(argv.size()), argv.data(), &d), 1);
    std::string exeDir = Runner_GetProgramDirectory();
    // With an embedded package the game's folder is the program's own, so options.ini is looked
    // for there and not beside other.win.
    EXPECT_NE(Log().find("Checking if INIFile " + exeDir + "/options.ini Exists\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("SavePrePend = " + Path("xdg") + "/Embedded/\n"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("/Other/"), std::string::npos);
}

TEST_F(WinMainTest, GraphicsFailureExitsWithOneAndSaysWhy)
{
    auto savedFactory = g_pfnCreateGfxSystem;
    // An empty pointer stands for a device that could not be created. The factory is global, so it
    // is put back right after the run.
    g_pfnCreateGfxSystem = [] { return std::unique_ptr<GfxSystem>(); };
    std::string game = WritePackage("game.win", "Fennick");
    int code = Run({"runner", "-game", game});
    g_pfnCreateGfxSystem = savedFactory;
    EXPECT_EQ(code, 1);
    EXPECT_NE(Log().find("Init Graphics\nGR_D3D_Init()\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Unable to start the game: the graphics device could not be created\n"), std::string::npos);
    EXPECT_EQ(Log().find("Do The Work"), std::string::npos);
}

TEST_F(WinMainTest, HostileGameNameStaysInsideTheDataHome)
{
    // The name has to become one folder under the data home. Slashes turn into underscores and the
    // two leading dots go, so ../../../etc gives _.._.._etc; the dots that remain have no slash
    // beside them and cannot climb.
    std::string game = WritePackage("game.win", "../../../etc");
    EXPECT_EQ(Run({"runner", "-game", game}), 1);
    EXPECT_NE(Log().find("SavePrePend = " + Path("xdg") + "/_.._.._etc/\n"), std::string::npos) << Log();
}

TEST_F(WinMainTest, FlattenedNamesUnfoldBesideTheGame)
{
    std::string game = WritePackage("game.win", "Fennick");
    WriteFile("levels@one@map1", "map");
    // Unfolded, this would be ../up, outside the game's folder, so it has to keep its flat name.
    WriteFile("..@up", "x");
    Run({"runner", "-game", game});
    EXPECT_EQ(ReadFile(Path("levels/one/map1")), "map");
    EXPECT_TRUE(std::filesystem::exists(Path("..@up")));
}

TEST_F(WinMainTest, NamesStayFlatWhenNoPackageLoads)
{
    // A user's file beside a game that is missing or is no package keeps its
    // name: only the folder of a loaded package is the game's.
    WriteFile("invoice@example.com.pdf", "pdf");
    WriteFile("junk.win", "this is not a package");
    EXPECT_EQ(Run({"runner", "-game", Path("absent.win")}), 1);
    EXPECT_EQ(Run({"runner", "-game", Path("junk.win")}), 1);
    EXPECT_EQ(ReadFile(Path("invoice@example.com.pdf")), "pdf");
    EXPECT_FALSE(std::filesystem::exists(Path("invoice")));
    EXPECT_FALSE(g_UnfoldFileNamesPending);
}

// Relaunch.

TEST_F(WinMainTest, RelaunchIntoPendingGameWithExit)
{
    g_CommandLine = {"/bin/runner", "-game", "a.win"};
    // The fields are the game to start, the game to return to and the save directory. They come
    // back below as the value of -game, the value of -exit and the answer of
    // Runner_GetSaveDirectory.
    g_PendingGameSwitch = {"/games/b \"x\" -debug.win", "/games/a.win", "/save/b/"};
    Runner_Relaunch();
    EXPECT_TRUE(g_RestartRequested);
    EXPECT_TRUE(g_LaunchedFromAnotherGame);
    // A quote in a path stays inside its argument: no option is injected.
    EXPECT_EQ(g_CommandLine, (std::vector<std::string>{"/bin/runner", "-game", "/games/b \"x\" -debug.win", "-exit",
                                                       "/games/a.win"}));
    EXPECT_TRUE(g_PendingGameSwitch.gameFile.empty());
    // A save directory that was set wins over one worked out from the game's name.
    EXPECT_EQ(Runner_GetSaveDirectory("Other"), "/save/b/");

    Runner_ParseCommandLine(g_CommandLine);
    EXPECT_EQ(g_Settings.gameFile, "/games/b \"x\" -debug.win");
    EXPECT_EQ(g_Settings.exitGameFile, "/games/a.win");
    EXPECT_FALSE(g_Settings.debugMode);
}

TEST_F(WinMainTest, RelaunchIntoPendingGameWithoutExit)
{
    g_CommandLine = {"/bin/runner"};
    // The empty second field means no game to return to: no -exit is written and the launched flag
    // stays false.
    g_PendingGameSwitch = {"/games/b.win", "", "/save/b/"};
    Runner_Relaunch();
    EXPECT_TRUE(g_RestartRequested);
    EXPECT_FALSE(g_LaunchedFromAnotherGame);
    EXPECT_EQ(g_CommandLine, (std::vector<std::string>{"/bin/runner", "-game", "/games/b.win"}));
}

TEST_F(WinMainTest, RelaunchBackToExitGame)
{
    g_CommandLine = {"/bin/runner", "-game", "b.win", "-exit", "/games/a.win"};
    Runner_ParseCommandLine(g_CommandLine);
    g_LaunchedFromAnotherGame = true;
    Runner_SetSaveDirectory("/save/b/");
    Runner_Relaunch();
    EXPECT_TRUE(g_RestartRequested);
    EXPECT_FALSE(g_LaunchedFromAnotherGame);
    // The return game moves from -exit to -game and -exit is dropped, so the game returned to has
    // no way back to b.win and the two do not alternate.
    EXPECT_EQ(g_CommandLine, (std::vector<std::string>{"/bin/runner", "-game", "/games/a.win"}));
    EXPECT_TRUE(g_Settings.exitGameFile.empty());
    EXPECT_EQ(Runner_GetSaveDirectory("A"), Path("xdg") + "/A/");   // computed afresh
}

TEST_F(WinMainTest, NoRelaunchWithoutRequest)
{
    g_CommandLine = {"/bin/runner", "-game", "a.win"};
    Runner_Relaunch();
    EXPECT_FALSE(g_RestartRequested);
    EXPECT_EQ(g_CommandLine.size(), 3u);
}

// Headless crash handlers: the child writes standard output into a file.

std::string CapturedStdout(const std::string& path)
{
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Called in the child, so the test program's own output is untouched. A file is needed because
// EXPECT_EXIT matches standard error, not standard output. After dup2, descriptor 1 keeps the file
// open without fd.
void RedirectStdout(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

// Passing true installs the crash handlers even in a sanitizer build, where the default leaves
// them out. ExitedWithCode(1) needs a real exit: a child killed by the signal would fail the test.
TEST_F(WinMainTest, HeadlessCrashPrintsAndExitsOne)
{
    GTEST_FLAG_SET(death_test_style, "fast");   // the child shares this test's folder
    std::string out = Path("crash.txt");
    EXPECT_EXIT(
        {
            RedirectStdout(out);
            Runner_InstallHeadlessHandlers(true);
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(CapturedStdout(out), "Exception detected during the unit tests!\n");
}

TEST_F(WinMainTest, SanitizedBuildsLeaveCrashSignalsToTheSanitizer)
{
    // Under a sanitizer the default installation keeps the crash handlers in
    // place (the sanitizer's report shows the fault); elsewhere it takes them.
    struct sigaction before {};
    sigaction(SIGSEGV, nullptr, &before);
    GTEST_FLAG_SET(death_test_style, "fast");
    // The child exits with 0 when the outcome agrees with kRunnerCatchesCrashSignals. In a plain
    // build the constant is true and the handler is replaced, so kept is false and equals !true;
    // in a sanitizer build both sides are true.
    EXPECT_EXIT(
        {
            Runner_InstallHeadlessHandlers();
            struct sigaction after {};
            sigaction(SIGSEGV, nullptr, &after);
            const bool kept = after.sa_handler == before.sa_handler;
            std::_Exit(kept == !kRunnerCatchesCrashSignals ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
#ifdef RUNNER_SANITIZED
    // The child only compares the handler with the constant, so the constant itself is checked
    // against the build here.
    EXPECT_FALSE(kRunnerCatchesCrashSignals);
#else
    EXPECT_TRUE(kRunnerCatchesCrashSignals);
#endif
}

TEST_F(WinMainTest, HeadlessRuntimeLibraryErrorPrintsAndExitsOne)
{
    GTEST_FLAG_SET(death_test_style, "fast");   // the child shares this test's folder
    std::string out = Path("terminate.txt");
    EXPECT_EXIT(
        {
            RedirectStdout(out);
            Runner_InstallHeadlessHandlers();
            std::terminate();
        },
        ::testing::ExitedWithCode(1), "");
    // Only the start of the line is compared: rfind from position 0 can match nowhere but at the
    // beginning.
    EXPECT_EQ(CapturedStdout(out).rfind("Error type 2 at std::terminate line 0 in ", 0), 0u) << CapturedStdout(out);
}

TEST_F(WinMainTest, HeadlessUncaughtExceptionsOfAWorker)
{
    // Out of memory keeps its own line and code; any other exception is a
    // runtime-library failure that names what it says.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case { void (*thrower)(); int code; const char* line; };
    static const Case kCases[] = {
        {[] { throw std::bad_alloc(); }, 255, "Out of Memory allocating an unknown number of bytes (std::bad_alloc)\n"},
        {[] { throw std::runtime_error("worker gave up"); }, 1,
         "Error type 2 at std::terminate line 0 in worker gave up\n"},
    };
    for (const Case& c : kCases) {
        std::string out = Path("worker.txt");
        // An exception that leaves a thread's function calls std::terminate on that thread, so the
        // handler has to find the exception there and end the whole process; join never returns.
        EXPECT_EXIT(
            {
                RedirectStdout(out);
                Runner_InstallHeadlessHandlers();
                std::thread(c.thrower).join();
            },
            ::testing::ExitedWithCode(c.code), "");
        EXPECT_EQ(CapturedStdout(out), c.line);
    }
}

} // namespace

namespace {

TEST(ProcessMessagesTest, QuitEndsTheLoop)
{
    g_Running = 1;
    ProcessMessages();
    EXPECT_EQ(g_Running, 1);
    Runner_PostQuit();
    ProcessMessages();
    EXPECT_EQ(g_Running, 0);
    g_Running = 1;
    ProcessMessages();   // a posted quit is taken once
    EXPECT_EQ(g_Running, 1);
    // A pump that returns true reports a quit and clears g_Running as Runner_PostQuit does. Left
    // in place, it would end later loops at their first pump.
    g_pfnPumpWindowMessages = [] { return true; };
    ProcessMessages();
    EXPECT_EQ(g_Running, 0);
    g_pfnPumpWindowMessages = Runner_NoWindowMessages;
}

} // namespace
