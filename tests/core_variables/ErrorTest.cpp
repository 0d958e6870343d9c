/*
 * Drives error reporting with a scripted dialog and with host callbacks that record instead of
 * acting, so a report that would end the process can be checked from inside it. The fixture points
 * the output log at a file of its own; a test then triggers a report and reads the outcome from
 * the dialog's texts, the counters in g_Host, the error flags and the log. A derived fixture
 * reaches the same reports through the built-in function table. The closing test does without the
 * fixtures and shows the platform's dialog with no display set.
 */
#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "platform/ErrorDialog.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A file that cannot be opened yields an empty string, so a missing log and an empty one look
// alike here; a test that must tell them apart asks the file system.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

const std::string kHashes = std::string(92, '#') + "\n";
const std::string kDashes = std::string(92, '-') + "\n";

// FakeLocation copies this on each call, so a test moves the place of the error by assigning
// g_Where before it reports.
ErrorLocation g_Where;
void FakeLocation(ErrorLocation* where)
{
    *where = g_Where;
}

// The host callbacks write here. The exit code starts at -999, which no test exits with, so
// finding it unchanged means exitProcess was not called.
struct HostLog {
    int prepared = 0;
    int inputCleared = 0;
    int gameEnded = 0;
    int runEnded = 0;
    int exitCode = -999;
    bool launchedFromGame = false;
} g_Host;

// Installs a scripted dialog, a host that records instead of ending the
// process, an event context "Create Event of obj" and a fresh output log.
class ErrorReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        // The process id keeps test processes that run at the same time out of each other's logs.
        auto dir = std::filesystem::temp_directory_path() / ("core_vars_error_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        log = (dir / "output.log").string();
        // Tests within one process share this path and compare the whole file, so lines left by an
        // earlier test would make them fail.
        std::filesystem::remove(log);
        g_bOutputLog = true;
        g_OutputLogName = log;
        g_bNoStdout = true;
        // The old backend is kept because dialog is a member of the fixture and dies with it.
        previous = ErrorDialog_SetBackend(&dialog);
        g_Host = HostLog{};
        // These lambdas capture nothing and reach the test through the global g_Host. As
        // exitProcess merely records the code and returns, the code after a fatal report still
        // runs in these tests.
        g_ErrorHost.prepareWindowForDialog = [] { ++g_Host.prepared; };
        g_ErrorHost.clearInput = [] { ++g_Host.inputCleared; };
        g_ErrorHost.endGame = [] { ++g_Host.gameEnded; };
        g_ErrorHost.launchedFromAnotherGame = [] { return g_Host.launchedFromGame; };
        g_ErrorHost.gameEnd = [] { ++g_Host.runEnded; };
        g_ErrorHost.exitProcess = [](int code) { g_Host.exitCode = code; };
        g_Where = ErrorLocation{};
        g_Where.eventName = "Create Event";
        g_Where.objectName = "obj";
        g_pfnErrorLocation = FakeLocation;
    }
    void TearDown() override
    {
        // Must happen before the fixture is destroyed, or the backend would point at a dead
        // dialog.
        ErrorDialog_SetBackend(previous);
        g_pfnErrorLocation = Error_NoLocation;
        g_AbortOnAllErrors = false;
        TestSupport_ResetRunState();
        std::filesystem::remove(log);
    }
    // A missing record or a null text gives an empty string, as a std::string must not be built
    // from a null pointer.
    std::string LastError() const { return g_ErrorLast && g_ErrorLast->text ? g_ErrorLast->text : ""; }

    std::string log;
    TestErrorDialog dialog;
    IErrorDialog* previous = nullptr;
};

} // namespace

// Formats the same message for different places without showing a dialog. Each expected text is
// spelled out in full, so blank lines and the closing rules are checked too.
TEST_F(ErrorReports, HeadingsForEachKindOfPlace)
{
    struct Case {
        const char* what;
        ErrorLocation where;
        bool abort;
        std::string expect;
    };
    ErrorLocation create;
    create.eventName = "Create Event";
    create.objectName = "obj";
    ErrorLocation noObject = create;
    // A null object name is printed as <undefined>.
    noObject.objectName = nullptr;
    ErrorLocation timeline;
    timeline.eventType = kEventTypeTimeline;
    timeline.eventNumber = 30;
    // The index counts from zero: 2 is reported as "action number 3".
    timeline.actionIndex = 2;
    timeline.objectName = "tl_intro";
    ErrorLocation fragment;
    fragment.eventType = kEventTypeShader;
    // Shader reports have their own heading, which says FATAL ERROR although these cases pass
    // abort as false.
    fragment.fragmentShader = true;
    fragment.objectName = "shBlur";
    ErrorLocation vertex = fragment;
    vertex.fragmentShader = false;
    ErrorLocation bytecode = create;
    // With debug info, an " at" line giving code name, line and source text follows the message,
    // ahead of the closing rules.
    bytecode.inBytecode = true;
    bytecode.hasDebugInfo = true;
    bytecode.codeName = "tql_Script_go";
    bytecode.line = 12;
    bytecode.lineText = "x = y;";
    ErrorLocation directive = bytecode;
    // The directive replaces the code name in the " at" line, and the number it ends with becomes
    // the action number: "..._Mouse_4" gives action 4, where the case without it gives 1.
    directive.lineDirective = "tql_Object_oCard_Mouse_4";
    // Without debug info the trailer shrinks to "at" and the code name, with no leading space,
    // line number or source text.
    ErrorLocation bare = create;
    bare.inBytecode = true;
    bare.codeName = "tql_Script_go";

    const Case cases[] = {
        {"event", create, false,
         kHashes + "ERROR in\naction number 1\nof Create Event\nfor object obj:\n\n\nboom\n" + kHashes + kDashes},
        {"event abort", create, true,
         kHashes + "FATAL ERROR in\naction number 1\nof Create Event\nfor object obj:\n\n\nboom\n" + kHashes + kDashes},
        {"no object", noObject, false,
         kHashes + "ERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\nboom\n" + kHashes + kDashes},
        {"timeline", timeline, false,
         kHashes + "ERROR in\naction number 3\nat time step30\nof time line tl_intro:\n\n\nboom\n" + kHashes + kDashes},
        {"fragment", fragment, false,
         kHashes + "FATAL ERROR in Fragment Shader compilation\n\nShaderName: shBlur\n\n\nboom\n\n" + kHashes + kDashes},
        {"vertex", vertex, false,
         kHashes + "FATAL ERROR in Vertex Shader compilation\n\nShaderName: shBlur\n\n\nboom\n\n" + kHashes + kDashes},
        {"bytecode", bytecode, false,
         kHashes + "ERROR in\naction number 1\nof Create Event\nfor object obj:\n\n\nboom\n" +
             " at tql_Script_go (line 12) - x = y;\n" + kHashes + kDashes},
        {"line directive", directive, false,
         kHashes + "ERROR in\naction number 4\nof Create Event\nfor object obj:\n\n\nboom\n" +
             " at tql_Object_oCard_Mouse_4 (line 12) - x = y;\n" + kHashes + kDashes},
        {"no debug info", bare, false,
         kHashes + "ERROR in\naction number 1\nof Create Event\nfor object obj:\n\n\nboom\n" + "at tql_Script_go\n" +
             kHashes + kDashes},
    };
    for (const Case& c : cases) {
        g_Where = c.where;
        EXPECT_EQ(Error_FormatReport("boom", c.abort), c.expect) << c.what;
    }
}

TEST_F(ErrorReports, CallTraceInnermostFirst)
{
    CallTraceNode outer, inner;
    // Pushed without a line number, so its trace entry has no "(line ...)" part.
    CallTrace_Push(&outer, "tql_Script_outer");
    CallTrace_Push(&inner, "tql_Script_inner", 12);
    std::string text = Error_FormatReport("boom", false);
    const std::string tail = kHashes + kDashes + "called from - tql_Script_inner (line 12)\n" +
                             "called from - tql_Script_outer\n";
    // This has to be an ASSERT: with a text shorter than the tail the unsigned subtraction below
    // would wrap and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The nodes live on this stack frame, so they are unlinked before it ends, the innermost
    // first.
    CallTrace_Pop(&inner);
    EXPECT_EQ(g_CallTrace, &outer);
    CallTrace_Pop(&outer);
    EXPECT_EQ(g_CallTrace, nullptr);
}

TEST_F(ErrorReports, IgnoreGoesOnAndRecords)
{
    dialog.answers = {kErrorDialogIgnore};
    Error_Show_Action("Data structure with index does not exist.", false);
    // The location has not changed since the report, so formatting again gives the text that
    // Error_Show_Action framed by itself.
    const std::string framed = Error_FormatReport("Data structure with index does not exist.", false);
    ASSERT_EQ(dialog.texts.size(), 1u);
    EXPECT_TRUE(dialog.ignoreAllowed[0]);
    // The dialog gets the text laid out for display, while the last-error record and the log keep
    // the framed one.
    EXPECT_EQ(dialog.texts[0], ErrorDialog_LayoutText(framed.c_str()));
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_FALSE(g_ErrorAbort);
    EXPECT_EQ(g_Host.gameEnded, 0);
    EXPECT_EQ(g_Host.inputCleared, 1);
    EXPECT_GE(g_Host.prepared, 1);
    EXPECT_EQ(LastError(), framed);
    EXPECT_EQ(ReadFile(log), "ERROR!!! :: " + framed + "\n");
}

TEST_F(ErrorReports, AbortEndsTheGameAndSilencesLaterReports)
{
    dialog.answers = {kErrorDialogAbort};
    Error_Show_Action("first", false);
    EXPECT_TRUE(g_ErrorAbort);
    EXPECT_EQ(g_Host.gameEnded, 1);
    // Snapshot after the first report; an equal log further down shows that the later ones, even
    // the fatal one, wrote nothing.
    const std::string logged = ReadFile(log);
    Error_Show_Action("second", false);
    Error_Show("third", true);
    EXPECT_EQ(dialog.texts.size(), 1u);
    EXPECT_EQ(ReadFile(log), logged);
    EXPECT_NE(LastError().find("first"), std::string::npos);
    Error_ResetForRestart(); // a restart of the runner reports again
    // Error_Show takes the text as it is, so no heading surrounds "fourth".
    Error_Show("fourth", false);
    EXPECT_EQ(LastError(), "fourth");
}

// Each row is a combination of settings and what it leads to. The report is logged and the error
// flag set in all rows, whether or not a dialog appears.
TEST_F(ErrorReports, SettingsThatSkipTheDialog)
{
    struct Case {
        const char* what;
        bool headless;
        bool showErrors;
        bool abortAll;
        bool abort;
        int dialogs;
        // Compared only in rows that expect a dialog.
        bool ignoreOffered;
        // With -noerrors the window is still prepared though no dialog follows; with -headless not
        // even that happens.
        bool prepared;
        bool ended;
    };
    const Case cases[] = {
        {"plain", false, true, false, false, 1, true, true, false},
        {"fatal: no Ignore, answer unused", false, true, false, true, 1, false, true, true},
        {"-noerrors", false, false, false, false, 0, false, true, false},
        {"-headless", true, true, false, false, 0, false, false, false},
        {"abort on every error", false, true, true, false, 1, false, true, true},
    };
    for (const Case& c : cases) {
        // A row that ends the game leaves the abort flag set, which would silence the reports of
        // the rows after it.
        Error_ResetForRestart();
        g_Host = HostLog{};
        dialog.texts.clear();
        dialog.ignoreAllowed.clear();
        // The scripted answer is Ignore throughout, so a game that ends does so because of the
        // settings or the abort argument.
        dialog.defaultAnswer = kErrorDialogIgnore;
        g_bHeadless = c.headless;
        g_ShowErrors = c.showErrors;
        g_AbortOnAllErrors = c.abortAll;
        std::filesystem::remove(log);
        Error_Show("text", c.abort);
        EXPECT_EQ(int(dialog.texts.size()), c.dialogs) << c.what;
        if (c.dialogs) {
            EXPECT_EQ(dialog.ignoreAllowed[0], c.ignoreOffered) << c.what;
        }
        EXPECT_EQ(g_Host.prepared > 0, c.prepared) << c.what;
        EXPECT_EQ(g_Host.gameEnded == 1, c.ended) << c.what;
        EXPECT_EQ(ReadFile(log), "ERROR!!! :: text\n") << c.what;
        EXPECT_TRUE(g_ErrorOccurred) << c.what;
    }
}

// A dialog that could not be shown gives no answer, and the run goes on with the error recorded.
TEST_F(ErrorReports, AFailedDialogCountsAsNoAbort)
{
    dialog.answers = {kErrorDialogFailed};
    Error_Show("text", false);
    EXPECT_FALSE(g_ErrorAbort);
    EXPECT_TRUE(g_ErrorOccurred);
}

TEST_F(ErrorReports, AConnectedDebuggerTakesTheErrorInsteadOfTheDialog)
{
    // Static, so that the lambda can reach it without a capture.
    static std::string taken;
    g_pfnDebuggerTakesError = [](ErrorDialogRecord* r) {
        taken = r->text;
        return true;
    };
    // If the dialog were shown after all, this answer would set the abort flag and the last check
    // would fail.
    dialog.defaultAnswer = kErrorDialogAbort;
    Error_Show("paused", false);
    g_pfnDebuggerTakesError = Error_NoDebuggerTakesIt;
    EXPECT_TRUE(dialog.texts.empty());
    // The debugger receives the laid-out text, as the dialog would.
    EXPECT_EQ(taken, ErrorDialog_LayoutText("paused"));
    EXPECT_FALSE(g_ErrorAbort);
}

TEST_F(ErrorReports, DialogTextLayout)
{
    const std::string head = "\r\n" + std::string(43, '_') + "\r\n";
    struct Case {
        const char* message;
        std::string expect;
    };
    // Two adjacent break characters count as one break, whether \r\n, \n\r or \n\n, so three \n
    // make a pair and a single, hence two breaks. A break at the very end is dropped, and an empty
    // message leaves just the head.
    const Case cases[] = {
        {"a\tb\nc", head + "a       b\r\nc"},
        {"one\r\ntwo", head + "one\r\ntwo"},
        {"one\n\rtwo", head + "one\r\ntwo"},
        {"one\n\ntwo", head + "one\r\ntwo"},
        {"one\n\n\ntwo", head + "one\r\n\r\ntwo"},
        {"last\n", head + "last"},
        {"", head},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorDialog_LayoutText(c.message), c.expect) << c.message;
    // Tabs cannot blow the text past twice the message plus 256 bytes.
    std::string tabs(100, '\t');
    // For 100 tabs the limit is 2 * 100 + 256 = 456 bytes; less the terminating null, 455
    // characters remain, the head included.
    EXPECT_EQ(ErrorDialog_LayoutText(tabs.c_str()).size(), 2 * tabs.size() + 256 - 1);
}

TEST_F(ErrorReports, RuntimeErrorEndsTheRun)
{
    Runtime_Error("bad %d", 7);
    EXPECT_EQ(g_Host.exitCode, 1);
    EXPECT_TRUE(g_ErrorAbort);
    // Ignore is not offered for a runtime error. Using at() makes a missing dialog throw instead
    // of reading past the end.
    EXPECT_FALSE(dialog.ignoreAllowed.at(0));
    EXPECT_NE(LastError().find("FATAL ERROR in"), std::string::npos);

    // A run launched from another game ends the game instead of the process.
    Error_ResetForRestart();
    g_Host = HostLog{};
    g_Host.launchedFromGame = true;
    Runtime_Error("again");
    EXPECT_EQ(g_Host.exitCode, -999);
    EXPECT_EQ(g_Host.runEnded, 1);

    // While the debugger evaluates a watch only the code-error flag is set.
    Error_ResetForRestart();
    g_Host = HostLog{};
    g_VMSuppressErrors = true;
    // Removes the reports logged above, so that the file existing afterwards would mean this call
    // wrote one.
    std::filesystem::remove(log);
    Runtime_Error("quiet");
    EXPECT_TRUE(g_CodeError);
    EXPECT_FALSE(g_ErrorOccurred);
    EXPECT_EQ(g_Host.exitCode, -999);
    EXPECT_FALSE(std::filesystem::exists(log));
}

namespace {

// Starts at -1 so that the fallback value 0 can be told from a function that never ran.
double g_ReadBack = -1;
// Reads index 1, which the report counts from one as "argument 2".
void F_DrawText(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_ReadBack = Arg_GetReal(args, 1);
    result = RValue_MakeReal(g_ReadBack);
}
// Sets its result after reporting, so a caller that sees -1 knows the function carried on past the
// report.
void F_DsCheck(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Error_Show_Action("Data structure with index does not exist.", false);
    result = RValue_MakeReal(-1);
}

class ErrorThroughTable : public ErrorReports {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the built-ins report through the dialog, host and
        // log it installs; TearDown undoes the two in reverse.
        ErrorReports::SetUp();
        Code_Function_Free();
        Code_Function_Add("draw_text", F_DrawText, 3, false);
        Code_Function_Add("ds_check", F_DsCheck, 0, false);
    }
    void TearDown() override
    {
        Code_Function_Free();
        ErrorReports::TearDown();
    }
    // args must point to at least four values whatever argc is, since the addresses of four are
    // taken.
    RValue Call(const char* name, int argc, RValue* args)
    {
        int id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id));
        RValue* argv[4] = {&args[0], &args[1], &args[2], &args[3]};
        RValue result = RValue_MakeUndefined();
        Builtin_Call(nullptr, nullptr, &result, argc, id, argv);
        return result;
    }
};

} // namespace

// Follows a bad argument from the table call to the log: the converter reports a fatal error, the
// recording exitProcess returns, and draw_text finishes with the fallback value.
TEST_F(ErrorThroughTable, WrongArgumentKindIsLoggedFramedAndEndsTheRun)
{
    CallTraceNode node;
    CallTrace_Push(&node, "tql_Object_obj_Create_0", 3);
    RValue args[4] = {RValue_MakeReal(10), RValue_MakeUndefined(), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue result = Call("draw_text", 3, args);
    CallTrace_Pop(&node);
    EXPECT_EQ(g_ReadBack, 0.0); // the converter's fallback
    // The log ends in two newlines: the one closing the call trace and the one the log adds after
    // a report.
    const std::string expect = "ERROR!!! :: " + kHashes +
                               "FATAL ERROR in\naction number 1\nof Create Event\nfor object obj:\n\n\n"
                               "draw_text argument 2 incorrect type (5) expecting a Number (NXGR)\n" +
                               kHashes + kDashes + "called from - tql_Object_obj_Create_0 (line 3)\n\n";
    EXPECT_EQ(ReadFile(log), expect);
    EXPECT_EQ(g_Host.exitCode, 1);
    EXPECT_TRUE(g_ErrorOccurred);
    RValue_Release(result);
}

TEST_F(ErrorThroughTable, IgnoredReportLetsTheRunGoOn)
{
    dialog.answers = {kErrorDialogIgnore};
    RValue args[4] = {};
    RValue result = Call("ds_check", 0, args);
    EXPECT_EQ(result.val, -1.0);
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_FALSE(g_ErrorAbort);
    EXPECT_EQ(g_Host.exitCode, -999);
    EXPECT_EQ(g_Host.gameEnded, 0);
}

TEST_F(ErrorThroughTable, AbortChosenForAnIgnorableReportEndsTheGame)
{
    dialog.answers = {kErrorDialogAbort};
    RValue args[4] = {};
    // The same built-in as in the test before, with the other answer: the abort flag is set and
    // endGame runs once.
    Call("ds_check", 0, args);
    EXPECT_TRUE(g_ErrorAbort);
    EXPECT_EQ(g_Host.gameEnded, 1);
    EXPECT_EQ(g_Host.exitCode, -999); // the game ends at the end of the frame
}

TEST_F(ErrorThroughTable, AbortedRunExitsWithCodeOne)
{
    // The child of the death test is a fork of this process, so it writes the
    // same log file that is checked below.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The call that reaches this exit runs in the forked child, so the test process itself
    // survives. The next SetUp of the fixture puts the recording callback back.
    g_ErrorHost.exitProcess = Error_ExitAtOnce; // the real exit
    dialog.defaultAnswer = kErrorDialogAbort;
    RValue args[4] = {RValue_MakeReal(1), RValue_MakeUndefined(), RValue_MakeReal(0), RValue_MakeReal(0)};
    EXPECT_EXIT(Call("draw_text", 3, args), ::testing::ExitedWithCode(1), "");
    // The report reached the log before the process ended.
    EXPECT_NE(ReadFile(log).find("draw_text argument 2 incorrect type (5)"), std::string::npos);
}

TEST(ErrorDialogLayer, WithoutADisplayTheSdlDialogLogsAndCountsAsNoAbort)
{
    // Values are copied, as unsetenv may invalidate what getenv returned; had[] keeps an unset
    // variable apart from one set to an empty value, so the first is not created on restoring.
    std::string saved[2];
    const char* names[2] = {"DISPLAY", "WAYLAND_DISPLAY"};
    bool had[2];
    for (int i = 0; i < 2; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
        unsetenv(names[i]);
    }
    auto path = std::filesystem::temp_directory_path() / ("core_vars_dialog_" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(path);
    g_bDebugOutputLog = true;
    g_DebugOutputLogName = path.string();
    g_bNoStdout = true;
    IErrorDialog* previous = ErrorDialog_SetBackend(Platform_ErrorDialog());
    ErrorDialogRecord record;
    record.text = "text";
    // Goes straight to the dialog layer, bypassing Error_Show, so the log holds the dialog's own
    // line and no report.
    EXPECT_EQ(ErrorDialog_Show(record), kErrorDialogFailed);
    // There is no fixture to clean up here, so the backend, the log flags and the environment are
    // put back by hand.
    ErrorDialog_SetBackend(previous);
    g_bDebugOutputLog = false;
    g_bNoStdout = false;
    for (int i = 0; i < 2; ++i)
        if (had[i]) setenv(names[i], saved[i].c_str(), 1);
    EXPECT_EQ(ReadFile(path.string()), "Code Error dialog not shown: no display\n");
    std::filesystem::remove(path);
}
