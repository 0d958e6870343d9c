// Steam's start-up, tick and shut-down, the builtin table's answers without
// Steam, and the overlay, screenshot and user-information builtins, in
// whole runs of writer-made packages with the local Steam layer.
#include "SteamPackageRun.h"

#include "core/Code_Function.h"
#include "core/RValue.h"
#include "net/Function_Steam.h"
#include "net/Steam_Friends.h"
#include "net/Steam_Screenshots.h"
#include "runtime/LoadGameData.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Tests build a package with Code and Game, pass it to Run, and compare Out(), the text the game
// printed, and Log(), the runner's log. SteamControl_ calls made before Run set what the local
// Steam layer refuses or raises during it. StartedByHand runs no package and calls Steam_Init
// itself.
class SteamStartup : public SteamPackageRun {
protected:
    // A game whose Create prints steam_initialised().
    std::string InitialisedGame(int32_t appId, uint32_t infoFlags = 0)
    {
        Code c;
        Game g;
        g.appId = appId;
        g.infoFlags = infoFlags;
        g.steps = 1;
        g.create = c.Print(c.Call("steam_initialised", {}));
        return WriteGame(c, g);
    }
    // The positions of the lines, in order; npos where one is missing.
    static bool InOrder(const std::string& log, const std::vector<std::string>& lines)
    {
        // Each search resumes at the end of the previous match, so the order counts and a text
        // listed twice has to occur twice. Other log lines may stand between the matches.
        size_t at = 0;
        for (const std::string& line : lines) {
            at = log.find(line, at);
            if (at == std::string::npos) return false;
            at += line.size();
        }
        return true;
    }
};

// "Steam_Init" is listed twice, and InOrder steps past each match, so the second one has to follow
// the line that sets g_bSteamInitialised. That line is listed without a newline, so whatever
// follows it in the log is not compared.
const std::vector<std::string> kStartLines = {
    "Steam_Init\n",
    "Steam - SteamAPI_InitSafe\n",
    "Steam - SteamClient()->SetWarningMessageHook()\n",
    "Steam - Steam_UserStats_Init()\n",
    "Steam - Steam_RemoteStorage_Init()\n",
    "Steam - Steam_Screenshots_Init()\n",
    "Steam - Steam_Friends_Init()\n",
    "Steam - Steam_UGC_Init()\n",
    "g_bSteamInitialised being set to true",
    "Steam_Init\n",
    "LoadSteamLib and _steamInit both ok\n",
};

// App id 0 wins over the -steam switch: the game prints 0, no steam_appid.txt is written, and
// neither the start-up nor any SteamAPI call shows in the log.
TEST_F(SteamStartup, AppIdZeroNeverStartsSteam)
{
    const std::string game = InitialisedGame(0);
    ASSERT_EQ(Run(game, {"-steam"}), 0) << Log();
    EXPECT_EQ(Out(), "0\n");
    EXPECT_FALSE(std::filesystem::exists(Path("bin/steam_appid.txt")));
    EXPECT_EQ(Log().find("Steam_Init"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("SteamAPI"), std::string::npos) << Log();
}

// Every row of the table answers its preset value while Steam is not
// initialised, whatever its arguments.
TEST_F(SteamStartup, EveryBuiltinAnswersItsValueWithoutSteam)
{
    ASSERT_EQ(Run(InitialisedGame(0)), 0) << Log();   // registers the builtins
    std::ifstream table(std::string(RUNNER_TEST_DATA) + "/net_steam/builtins.txt");
    ASSERT_TRUE(table.good());
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        // Whitespace separates the three columns, so an expected value cannot contain a space.
        std::istringstream in(line);
        std::string name, expect;
        int argc = -2;
        in >> name >> argc >> expect;
        SCOPED_TRACE(name);
        ++rows;
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(name.c_str(), &id));
        const char* found = nullptr;
        BuiltinHandler handler = nullptr;
        // Stays -2 unless GetInfo writes the count, so a lookup that wrote nothing cannot pass for
        // a row with 0 or more arguments.
        int registered = -2;
        Code_Function_GetInfo(id, &found, &handler, &registered, nullptr);
        EXPECT_EQ(registered, argc);
        // One cell more than argc, so a builtin without arguments still gets a valid pointer. An
        // argc of -1 wraps to a size of 0 here, not to a huge one.
        std::vector<RValue> args(size_t(argc) + 1);
        for (RValue& a : args) a = RValue_MakeReal(3);
        // The preset 12345 shows up a handler that never writes its result; a preset of 0 could
        // pass for a real answer.
        RValue result = RValue_MakeReal(12345);
        handler(result, nullptr, nullptr, argc, args.data());
        // The third column takes one of four forms: a pair of quotes for an empty string,
        // int64:-1, undefined, or a plain number. The kind is asserted before the value, since
        // reading the wrong member of an RValue would prove nothing.
        if (expect == "\"\"") {
            ASSERT_EQ(result.Kind(), uint32_t(VALUE_STRING));
            EXPECT_STREQ(RValue_GetString(result), "");
        } else if (expect == "int64:-1") {
            ASSERT_EQ(result.Kind(), uint32_t(VALUE_INT64));
            EXPECT_EQ(result.v64, -1);
        } else if (expect == "undefined") {
            EXPECT_EQ(result.Kind(), uint32_t(VALUE_UNDEFINED));
        } else {
            ASSERT_EQ(result.Kind(), uint32_t(VALUE_REAL));
            EXPECT_EQ(result.val, std::stod(expect));
        }
        // The result belongs to the caller, and for the string rows it may hold a reference.
        RValue_Release(result);
    }
    // The table and the builtin count are both held to 80, so a builtin added without a row, or a
    // row without a builtin, fails here.
    EXPECT_EQ(rows, 80);
    EXPECT_EQ(Steam_BuiltinCount(), 80);
}

// The app id alone is enough for steam_appid.txt to be written and Steam_Init to be tried. Without
// the switch SteamAPI_InitSafe then fails, which leaves g_SteamInitFailed set while g_SteamEnabled
// stays true.
TEST_F(SteamStartup, WithoutTheSwitchSteamIsNotRunning)
{
    const std::string game = InitialisedGame(12345);
    ASSERT_EQ(Run(game), 0) << Log();
    EXPECT_EQ(Out(), "0\n");
    EXPECT_EQ(ReadFile(Path("bin/steam_appid.txt")), "12345");
    EXPECT_TRUE(InOrder(Log(), {"steamfile:" + Path("bin") + "/steam_appid.txt\n", "Steam_Init\n",
                                "Steam - SteamAPI_InitSafe\n", "SteamAPI_InitSafe() failed\n",
                                "SteamInit failed: Steam must be running to play this game "
                                "(SteamAPI_InitSafe() failed)\n"}))
        << Log();
    EXPECT_TRUE(g_SteamInitFailed);
    EXPECT_TRUE(g_SteamEnabled);

    // A restart of the runner in the same process tries nothing again, even
    // with the switch.
    m_log.Clear();
    // The log was cleared, so the searches below see this second run alone. The game's output was
    // not: it accumulates, which is why two zeros are expected.
    ASSERT_EQ(Run(game, {"-steam"}), 0) << Log();
    EXPECT_NE(Log().find("Steam already initialised\n"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Steam - SteamAPI_InitSafe"), std::string::npos) << Log();
    EXPECT_EQ(Out(), "0\n0\n");
}

// One way of asking for Steam, with the traces it should leave in the program folder and in the
// log.
struct SwitchCase {
    const char* what;
    int32_t appId;
    uint32_t infoFlags;
    bool steamArgument;
    const char* file;       // steam_appid.txt's content, null: none
    const char* appLine;    // the app id line, null: none
};
// Either the argument or the 0x1000 flag is enough to start Steam. A negative id is used as its
// absolute value, logged, and written to no file. INT32_MIN is the edge case: its absolute value
// 2147483648 does not fit an int32_t and has to be formed and printed as unsigned.
const SwitchCase kSwitchCases[] = {
    {"argument", 12345, 0, true, "12345", nullptr},
    {"package flag", 12345, 0x1000, false, "12345", nullptr},
    {"negative id", -12345, 0, true, nullptr, "Steam being initialised with appId 12345\n"},
    {"most negative id", INT32_MIN, 0x1000, false, nullptr, "Steam being initialised with appId 2147483648\n"},
};

TEST_F(SteamStartup, TheSwitchStartsSteam)
{
    for (const SwitchCase& s : kSwitchCases) {
        SCOPED_TRACE(s.what);
        // Without this reset the second case would find Steam already tried in this process and
        // start nothing, as the test above shows.
        Steam_ResetProcessState();
        // Set after the reset and before the run, because the run writes steam_appid.txt into this
        // folder.
        g_SteamHost.programDirectory = [] { return ProgramFolder(); };
        // The first two cases leave this file behind, and the negative ids expect it to be absent.
        std::filesystem::remove(Path("bin/steam_appid.txt"));
        // Output accumulates across runs; with the old file kept, the second case would read two
        // lines instead of one.
        std::filesystem::remove(Path("out.log"));
        m_log.Clear();
        const std::string game = InitialisedGame(s.appId, s.infoFlags);
        ASSERT_EQ(Run(game, s.steamArgument ? std::vector<std::string>{"-steam"} : std::vector<std::string>{}), 0)
            << Log();
        EXPECT_EQ(Out(), "1\n");
        EXPECT_TRUE(InOrder(Log(), kStartLines)) << Log();
        EXPECT_NE(Log().find("Steam_Shutdown\n"), std::string::npos) << Log();
        EXPECT_FALSE(g_SteamInitialised);   // shut down with the run
        if (s.file) {
            EXPECT_EQ(ReadFile(Path("bin/steam_appid.txt")), s.file);
        } else {
            EXPECT_FALSE(std::filesystem::exists(Path("bin/steam_appid.txt")));
        }
        if (s.appLine) {
            EXPECT_NE(Log().find(s.appLine), std::string::npos) << Log();
        }
    }
}

// Both missing names are reported before the load is given up, in the loader's own order:
// SteamClient comes first although it was withheld second. SteamAPI_InitSafe is not reached, and
// the run itself still ends with 0.
TEST_F(SteamStartup, AWithheldEntryPointFailsTheLoad)
{
    SteamControl_WithholdEntry("SteamAPI_RunCallbacks");
    SteamControl_WithholdEntry("SteamClient");
    ASSERT_EQ(Run(InitialisedGame(12345), {"-steam"}), 0) << Log();
    EXPECT_EQ(Out(), "0\n");
    EXPECT_TRUE(InOrder(Log(), {"ERROR: Failed to find function SteamClient error ",
                                "ERROR: Failed to find function SteamAPI_RunCallbacks error ",
                                "Failed LoadSteamLib() call: Failed to find steam api functions\n",
                                "SteamInit failed: Failed to find steam api functions\n"}))
        << Log();
    EXPECT_EQ(Log().find("Steam - SteamAPI_InitSafe"), std::string::npos) << Log();
}

// A refused interface stays null with every later one; the builtins that
// need one of them answer their not-initialised values, the others work.
TEST_F(SteamStartup, ARefusedInterfaceLeavesItAndTheLaterOnesNull)
{
    SteamControl_RefuseInterface("SteamUtils007");
    Code c;
    Game g;
    g.steps = 1;
    g.create = c.Print(c.Call("steam_initialised", {})) + c.Print(c.Call("steam_get_persona_name", {})) +
               c.Print(c.Call("steam_get_app_id", {})) + c.Print(c.Call("steam_is_overlay_enabled", {})) +
               c.Print(c.Call("steam_current_game_language", {c.Num(0)})) +
               c.Print(c.Call("steam_is_user_logged_on", {}));
    ASSERT_EQ(Run(WriteGame(c, g), {"-steam"}), 0) << Log();
    // Friends and user were obtained before the refused utilities interface, so the name and the
    // logged-on state are real answers. The app id and the overlay query give -1 and the language
    // is empty, although steam_initialised still says 1.
    EXPECT_EQ(Out(), "1\nPlayer\n-1\n-1\n\n1\n");
}

TEST_F(SteamStartup, OverlayScreenshotsAndUserInformation)
{
    std::filesystem::create_directories(Save());
    std::ofstream(Save() + "shot.png", std::ios::binary) << "PNGBYTES";
    SteamControl_RaiseScreenshotRequest();
    Code c;
    Game g;
    g.steps = 2;
    // This is a piece of game code, not a value: wherever it is inserted, the builtin is called
    // again.
    const std::string me = c.Call("steam_get_user_steam_id", {});
    // Overlay numbers 6 and -1 are refused with 0, while 5 is accepted with 1 and opens
    // "Achievements". Opening it does not set the activated flag, so the fourth line is 0; that
    // takes the overlay callback. The account id 1 is the low 32 bits of 76561197960265729, which
    // is 0x0110000100000001.
    g.create = c.Print(c.Call("steam_activate_overlay", {c.Num(6)})) +
               c.Print(c.Call("steam_activate_overlay", {c.Num(-1)})) +
               c.Print(c.Call("steam_activate_overlay", {c.Num(5)})) +
               c.Print(c.Call("steam_is_overlay_activated", {})) +
               c.Print(c.Call("steam_send_screenshot", {c.Str("missing.png"), c.Num(4), c.Num(4)})) +
               c.Print(c.Call("steam_send_screenshot", {c.Str("shot.png"), c.Num(4), c.Num(4)})) +
               c.Print(c.Call("steam_get_persona_name", {})) +
               c.Print(c.Call("is_int64", {me})) +
               c.Print(me) +
               c.Print(c.Call("steam_get_user_account_id", {})) +
               c.Print(c.Call("steam_get_app_id", {})) +
               c.Print(c.Call("steam_available_languages", {c.Num(0)})) +
               c.Print(c.Call("steam_get_user_persona_name", {me})) +
               c.Print(c.Call("steam_get_user_persona_name", {me})) +
               c.Print(c.Call("steam_get_user_persona_name", {c.Call("int64", {c.Num(5)})}));
    // Two steps on: the request raised before the run arrived with the
    // first tick.
    g.alarm = c.Print(c.Call("steam_is_screenshot_requested", {})) +
              c.Print(c.Call("steam_is_screenshot_requested", {}));
    g.async = c.Print(AsyncValue(c, "id")) + c.Print(AsyncValue(c, "event_type")) +
              c.Print(AsyncValue(c, "persona_name")) + c.Print(c.Call("is_int64", {AsyncValue(c, "steamid")})) +
              c.Print(AsyncValue(c, "steamid"));
    ASSERT_EQ(Run(WriteGame(c, g), {"-steam"}), 0) << Log();
    // The counter gives 0 to the first name request, 1 to its event, 2 to the second request, 3 to
    // its event, and 4 to the unknown user. In the alarm the first query answers 1 and clears the
    // request, so the second answers 0.
    EXPECT_EQ(Out(),
              "0\n0\n1\n0\n-1\n1\nPlayer\n1\n76561197960265729\n1\n12345\nenglish\n"
              // Request ids from the shared counter, which each posted event
              // also advances; the two known names raise their events with
              // the returned ids, the unknown one none.
              "0\n2\n4\n"
              "0\nuser_persona_name\nPlayer\n1\n76561197960265729\n"
              "2\nuser_persona_name\nPlayer\n1\n76561197960265729\n"
              "1\n0\n");
    EXPECT_EQ(SteamControl_LastOverlay(), "Achievements");
    EXPECT_NE(Log().find("steam_send_screenshot: failed to find file missing.png\n"), std::string::npos) << Log();
    // The failed send of missing.png used up no number, so the copy is still screenshot_1.png.
    EXPECT_EQ(ReadFile(Save() + "steam/screenshots/screenshot_1.png"), "PNGBYTES");
    // The shut-down deleted every callback object.
    EXPECT_EQ(g_SteamFriendsCallbacks, nullptr);
    EXPECT_EQ(g_ScreenshotCallbacks, nullptr);
    EXPECT_EQ(Steam_OneShotCount(), 0);
}

// The overlay event is raised before the run and delivered by a tick, so the flag is read in the
// alarm, two steps on, and not in Create.
TEST_F(SteamStartup, OverlayCallbacksSetTheShownFlag)
{
    SteamControl_RaiseOverlay(true);
    Code c;
    Game g;
    g.steps = 2;
    g.alarm = c.Print(c.Call("steam_is_overlay_activated", {}));
    ASSERT_EQ(Run(WriteGame(c, g), {"-steam"}), 0) << Log();
    EXPECT_EQ(Out(), "1\n");
    EXPECT_NE(Log().find("Steam overlay now active\n"), std::string::npos) << Log();
}

// Steam started by hand, outside a run: a second start only logs, the
// warning hook writes Steam's text without reading it as a format, and the
// handlers' filter knows this game's app id from any other.
TEST_F(SteamStartup, StartedByHand)
{
    // Stands in for what a run would set up: the header's app id and the two host hooks that
    // Steam_Init depends on.
    g_GameHeader.steamAppId = 777;
    g_SteamLayerHost.asked = [] { return true; };
    g_SteamLayerHost.appId = [] { return uint32_t(777); };
    Steam_Init();
    ASSERT_TRUE(Steam_IsInitialised()) << Log();
    // Cleared so that the whole log can be compared: the second start may write this one line and
    // nothing else.
    m_log.Clear();
    Steam_Init();
    EXPECT_EQ(Log(), "Steam already initialised\n");
    SteamControl_PostWarning(1, "100% odd %s text\n");
    EXPECT_NE(Log().find("100% odd %s text\n"), std::string::npos) << Log();
    EXPECT_FALSE(Steam_IsOtherApp(777));
    EXPECT_TRUE(Steam_IsOtherApp(778));
    Steam_Shutdown();
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(g_SteamInterfaces, nullptr);
    // The hooks are global and would otherwise carry this test's app id into later tests of the
    // process.
    g_SteamLayerHost = SteamLayerHost{};
}

} // namespace
