/*
 * Checks how a launch line is cut into arguments and how those arguments change the global
 * settings. Runner_SplitCommandLine and Runner_NextArgument work on text, while
 * Runner_ParseCommandLine takes a ready list whose first element is the program name, stores it in
 * g_Arguments and writes to g_Settings, g_CoreSettings and some loose globals. Those settings
 * outlive a call, so the table test resets them between rows. Splitting and single options are
 * driven by tables, where a new case is a new row.
 */
#include "StartupFixture.h"

#include <vector>

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Args expect;
};

// Blanks and control characters such as \x01 separate arguments. Quotes keep blanks but do not end
// an argument, so a"b c"d gives the single argument ab cd; empty quotes give an empty argument,
// and an open quote runs to the end of the line. The \x01 escape ends at the t of trail because t
// is no hex digit; a following letter from a to f would be read as part of the escape.
const SplitCase kSplitCases[] = {
    {"", {}},
    {"   \t\r\n ", {}},
    {"runner", {"runner"}},
    {"runner -game  file.win", {"runner", "-game", "file.win"}},
    {"runner -game \"C:/my games/a b.win\" -debug", {"runner", "-game", "C:/my games/a b.win", "-debug"}},
    {"a\"b c\"d e", {"ab cd", "e"}},
    {"\"\"", {""}},
    {"  lead\x01trail  ", {"lead", "trail"}},
    {"\"unterminated quote here", {"unterminated quote here"}},
};

TEST(CommandLineSplit, Table)
{
    for (const SplitCase& c : kSplitCases) EXPECT_EQ(Runner_SplitCommandLine(c.line), c.expect) << c.line;
}

TEST(CommandLineSplit, NextArgumentReturnsPositionAfterIt)
{
    const char* line = "  -game x";
    std::string arg;
    bool found = false;
    std::vector<std::string> list;
    // Two blanks fill positions 0 and 1 and "-game" fills 2 to 6, so the returned position 7 is
    // that of the blank after it. Passing it back in continues the scan.
    size_t pos = Runner_NextArgument(line, 0, arg, &found, &list);
    EXPECT_TRUE(found);
    EXPECT_EQ(arg, "-game");
    EXPECT_EQ(pos, 7u);
    pos = Runner_NextArgument(line, pos, arg, &found, &list);
    EXPECT_EQ(arg, "x");
    // With nothing left, found turns false and the list gets no further entry.
    pos = Runner_NextArgument(line, pos, arg, &found, &list);
    EXPECT_FALSE(found);
    EXPECT_EQ(list, (Args{"-game", "x"}));
}

class CommandLineTest : public StartupTest {};

// One option per row, checked through a reader of the setting it changes.
struct OptionCase {
    Args args;
    // A plain function pointer, so a row's lambda captures nothing and reads the globals directly.
    bool (*check)();
    const char* what;
};

const OptionCase kOptionCases[] = {
    {{"-trace"}, [] { return g_Settings.trace; }, "trace"},
    {{"-ext"}, [] { return g_CoreSettings.externalCallsOff; }, "ext"},
    {{"-noerrors"}, [] { return !g_ShowErrors; }, "noerrors"},
    {{"-oldexec"}, [] { return g_CoreSettings.oldExec; }, "oldexec"},
    {{"-noaudio"}, [] { return g_Settings.noAudio; }, "noaudio"},
    {{"-inawindow"}, [] { return g_bInAWindow; }, "inawindow"},
    {{"-game", "g.win"}, [] { return g_Settings.gameFile == "g.win"; }, "game"},
    {{"-exit", "e.win"}, [] { return g_Settings.exitGameFile == "e.win"; }, "exit"},
    {{"-dir", "/d"}, [] { return g_Settings.dirArgument == "/d"; }, "dir"},
    {{"-record", "r.rec"}, [] { return g_Settings.record && g_Settings.recordFile == "r.rec"; }, "record"},
    {{"-playback", "p.rec"}, [] { return g_Settings.playback && g_Settings.recordFile == "p.rec"; }, "playback"},
    {{"-steam"}, [] { return g_Settings.steam; }, "steam"},
    {{"-software"}, [] { return g_Settings.softwareVertexProcessing; }, "software"},
    {{"-intel"}, [] { return g_Settings.intelManualClears && g_Settings.intelBatch; }, "intel"},
    {{"-audiodebug"}, [] { return g_Settings.debugFlags == 0x10; }, "audiodebug"},
    {{"-networkdebug"}, [] { return g_Settings.networkDebug; }, "networkdebug"},
    {{"-vanillaGFX"}, [] { return g_Settings.vanillaGfx; }, "vanillaGFX"},
    {{"-output", "o.log"}, [] { return g_bOutputLog && g_OutputLogName == "o.log"; }, "output"},
    {{"-debugoutput", "d.log"}, [] { return g_bDebugOutputLog && g_DebugOutputLogName == "d.log"; }, "debugoutput"},
    {{"-headless"}, [] { return g_Settings.headless && g_bHeadless && g_bNoStdout; }, "headless"},
    {{"-profiledump", "p.txt", "250"},
     [] { return g_Settings.profileDumpFile == "p.txt" && g_Settings.profileDumpInterval == 250; }, "profiledump"},
    {{"-sleepmargin", "4"}, [] { return g_Settings.sleepMargin == 4 && g_Settings.sleepMarginFromCommandLine; },
     "sleepmargin"},
    {{"-sleepmargin", "-5"}, [] { return g_Settings.sleepMargin == -5; }, "sleepmargin negative kept"},
    {{"-sleepmargin", "abc"}, [] { return g_Settings.sleepMargin == 0; }, "sleepmargin not a number"},
    {{"-multivb"}, [] { return g_Settings.vertexBufferMethod == kVertexBufferPool; }, "multivb"},
    {{"-novb"}, [] { return g_Settings.vertexBufferMethod == kVertexBufferMemory; }, "novb"},
    {{"-novb", "-multivb"}, [] { return g_Settings.vertexBufferMethod == kVertexBufferMemory; }, "novb wins"},
    {{"-multivb", "-novb"}, [] { return g_Settings.vertexBufferMethod == kVertexBufferMemory; }, "novb wins late"},
    {{"-compresstextures"}, [] { return g_Settings.compressTextures; }, "compresstextures"},
    {{"-manualvsync"}, [] { return g_Settings.manualVSync && g_Settings.manualVSyncFromCommandLine; },
     "manualvsync"},
    {{"tqplayer://level/"}, [] { return g_Settings.hasLaunchArgs && g_Settings.launchArgs == "level"; },
     "tqplayer url"},
    {{"tqplayer:level"}, [] { return g_Settings.launchArgs == "level"; }, "tqplayer short"},
    {{"tqplayer:a", "tqplayer://b"}, [] { return g_Settings.launchArgs == "b"; }, "tqplayer replaced"},
    // The trailing slash goes first, so the bare prefix keeps one slash.
    {{"tqplayer://"}, [] { return g_Settings.hasLaunchArgs && g_Settings.launchArgs == "/"; }, "tqplayer bare"},
    {{"-game", "a.win", "-game", "b.win"}, [] { return g_Settings.gameFile == "b.win"; }, "second game wins"},
    {{"-game"}, [] { return g_Settings.gameFile.empty(); }, "value at the end is empty"},
    {{"-GAME", "x"}, [] { return g_Settings.gameFile.empty(); }, "options are case-sensitive"},
    {{"-debug"}, [] { return g_Settings.debugMode && g_Settings.debugFlags == 2; }, "debug without game"},
    {{"-game", "g.win", "-debug"}, [] { return !g_Settings.debugMode && g_Settings.debugFlags == 0; },
     "debug after game"},
    {{"-debug", "-game", "g.win"}, [] { return g_Settings.debugMode; }, "debug before game"},
};

TEST_F(CommandLineTest, EachOption)
{
    for (const OptionCase& c : kOptionCases) {
        CommandLine_ResetAll();
        // Must start as true, or the -noerrors row would pass even if the option did nothing. The
        // flags on the next line start as false for the same reason.
        g_ShowErrors = true;
        g_bOutputLog = g_bDebugOutputLog = g_bHeadless = g_bNoStdout = false;
        Args args = {"runner"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Runner_ParseCommandLine(args);
        EXPECT_TRUE(c.check()) << c.what;
        // The stored list keeps the program name, options and values as given, including those the
        // parser acted on.
        EXPECT_EQ(g_Arguments, args) << c.what;
    }
}

TEST_F(CommandLineTest, DebugIgnoredWhenDataWinIsKnown)
{
    // A game file set before parsing blocks -debug just as an earlier -game does.
    g_Settings.gameFile = "/games/data.win";
    Runner_ParseCommandLine({"runner", "-debug"});
    EXPECT_FALSE(g_Settings.debugMode);
}

TEST_F(CommandLineTest, DebugInstallsPhysicsAssertHandler)
{
    static int installs;
    installs = 0;
    g_pfnInstallPhysicsAssertHandler = [] { ++installs; };
    Runner_ParseCommandLine({"runner", "-debug"});
    // Put back before the check, since the hook is global and other tests parse -debug too.
    g_pfnInstallPhysicsAssertHandler = Runner_NoPhysicsAssertHandler;
    EXPECT_EQ(installs, 1);
}

TEST_F(CommandLineTest, ArgumentListCountsProgramAndArguments)
{
    Runner_ParseCommandLine({"/usr/bin/runner", "one", "two"});
    EXPECT_EQ(g_Arguments.size(), 3u);
    EXPECT_EQ(g_Arguments[0], "/usr/bin/runner");
}

TEST_F(CommandLineTest, RunSwitchesResetOthersKept)
{
    Runner_ParseCommandLine({"runner", "-debug", "-ext", "-record", "r", "-oldexec", "-noaudio", "-inawindow",
                             "-audiodebug", "-steam", "-sleepmargin", "3", "-trace"});
    // A run with no options shows what a parse puts back by itself. The run switches return to
    // their defaults, and debugFlags, which both -debug and -audiodebug had changed, returns to 0;
    // the remaining settings carry over.
    Runner_ParseCommandLine({"runner"});
    EXPECT_FALSE(g_Settings.debugMode);
    EXPECT_FALSE(g_CoreSettings.externalCallsOff);
    EXPECT_FALSE(g_Settings.record);
    EXPECT_FALSE(g_CoreSettings.oldExec);
    EXPECT_FALSE(g_Settings.noAudio);
    EXPECT_FALSE(g_bInAWindow);
    EXPECT_EQ(g_Settings.debugFlags, 0);
    // Not named by the reset: kept from the previous run.
    EXPECT_TRUE(g_Settings.steam);
    EXPECT_TRUE(g_Settings.trace);
    EXPECT_EQ(g_Settings.sleepMargin, 3);
}

TEST_F(CommandLineTest, HeadlessScanDoesNotTouchTheList)
{
    // A marker entry: if the scan stored its arguments as the parser does, this would be replaced.
    g_Arguments = {"kept"};
    EXPECT_TRUE(Runner_ScanHeadless({"runner", "-game", "x", "-headless"}));
    // The scan finds the switch at a later position too, but wants the exact spelling, with its
    // dash and in lower case.
    EXPECT_FALSE(Runner_ScanHeadless({"runner", "-Headless", "headless"}));
    EXPECT_EQ(g_Arguments, (Args{"kept"}));
}

TEST_F(CommandLineTest, QuotedValueOfTextLineIsOneArgument)
{
    // The splitter has already removed the quotes, so the parser gets the path with its blank as
    // one value.
    Runner_ParseCommandLine(Runner_SplitCommandLine("runner -game \"/my games/a b.win\""));
    EXPECT_EQ(g_Settings.gameFile, "/my games/a b.win");
}

} // namespace
