// The platform builtins: the registration of every family, the stand-ins of
// the missing services, virtual keys, the device mouse, the GUI layer, the
// pause event and the runner's game switch.
#include "../files_osinfo/OSInfoFixture.h"

#include <cmath>
#include <vector>

#include "files/AchievementCache.h"
#include "files/Function_Platform.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Window.h"
#include "runtime/AsyncRequests.h"
#include "runtime/CommandLine.h"
#include "runtime/IO.h"
#include "runtime/ReleaseMode.h"
#include "runtime/Run.h"
#include "runtime/Torvane.h"
#include "runtime/VirtualKeys.h"

namespace {

// Drives the platform builtins by name and checks three things after a call: the returned value,
// the text in the output and debug consoles, and the runner globals the builtin touches. Run
// clears both consoles before calling, and Real adds a check that the result is a number. Tests
// that need a run-time argument list or a deliberately wrong count look up the handler and call it
// directly. Because builtins write process-wide globals, SetUp saves some of them and TearDown
// restores those and resets others, so tests do not depend on their order.
class PlatformTest : public OSInfoTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before anything here and torn down last, so the console
        // members and the builtin table stay usable while this class saves and resets its own
        // state.
        OSInfoTest::SetUp();
        // The pair holds width first and height second; TearDown reads it back in that order.
        m_savedDevice = {g_DeviceWidth, g_DeviceHeight};
        m_savedCommandLine = g_CommandLine;
        m_savedFirstRun = g_FirstRun;
        // Handles are given out from the lowest free slot, so the tests that expect handle 1 from
        // their first virtual_key_add depend on an empty table here.
        IO_ResetVirtualKeys();
    }
    void TearDown() override
    {
        g_DeviceWidth = m_savedDevice.first;
        g_DeviceHeight = m_savedDevice.second;
        g_CommandLine = m_savedCommandLine;
        g_FirstRun = m_savedFirstRun;
        // From here on the globals go to fixed defaults and not to saved values. A switch left
        // pending by nxg_player_run, or a button left held by a mouse test, would otherwise show
        // up in the next test.
        g_PendingGameSwitch = PendingGameSwitch();
        g_RestartRequested = false;
        g_LaunchedFromAnotherGame = false;
        g_InputState = InputState();
        IO_ResetVirtualKeys();
        Platform_ResetRunState();
        // tql_release_mode changes a process-wide setting, and the test using it ends with the
        // argument 0, so the mode is put to a known value here.
        Runner_SetReleaseMode(true);
        OSInfoTest::TearDown();
    }

    // The builtin's result; errors and console lines collected since the last call.
    OSValue Run(const char* name, std::initializer_list<OSValue> args)
    {
        // Clearing both consoles first means that Output() and Debug() after Run describe this one
        // call. It also means text from an earlier call must be checked before the next Run or
        // Real.
        m_out.Clear();
        m_debug.Clear();
        OSValue r;
        Call(name, r.v, args);
        return r;
    }
    double Real(const char* name, std::initializer_list<OSValue> args = {})
    {
        OSValue r = Run(name, args);
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function returning double. After a wrong kind the value is still returned, and the
        // caller's own comparison may then fail as well.
        EXPECT_EQ(r.v.Kind(), uint32_t(VALUE_REAL)) << name;
        return r.v.val;
    }

    std::pair<int, int> m_savedDevice;
    std::vector<std::string> m_savedCommandLine;
    bool m_savedFirstRun = true;
};

// -- registration -------------------------------------------------------------------

TEST_F(PlatformTest, RegistrationSequenceEqualsTheKeptList)
{
    // The list holds one entry per line; blank lines and lines starting with '#' are skipped. The
    // remaining lines must match the strings built below character for character, section headings
    // included.
    std::ifstream list(std::string(RUNNER_TEST_DATA) + "/files/platform_registrations.txt");
    ASSERT_TRUE(list.good());
    std::vector<std::string> expected;
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') expected.push_back(line);

    // The table is emptied so that the three init functions register into it afresh, and the debug
    // text is cleared so the last check sees only what they print.
    Code_Function_Free();
    m_debug.Clear();
    std::vector<std::string> actual;
    // Runs one init function and records a heading plus a "name argc" line for what it added. A
    // builtin f registered with 2 arguments becomes "f 2", placed after its "[section]" line.
    auto take = [&](const char* section, void (*init)()) {
        // The count before init() is the index of the first builtin it will add, so the range from
        // first up to the new count belongs to this section alone.
        const int first = g_BuiltinFunctionCount;
        init();
        actual.push_back(std::string("[") + section + "]");
        for (int i = first; i < g_BuiltinFunctionCount; ++i) {
            const char* name = nullptr;
            int argc = 0;
            // Null is passed for the details not wanted here; only the name and the argument count
            // are compared.
            Code_Function_GetInfo(i, &name, nullptr, &argc, nullptr);
            actual.push_back(std::string(name) + " " + std::to_string(argc));
        }
    };
    // The order of these three calls is part of the check, since the lists are compared index by
    // index.
    take("InitPushFunctions", InitPushFunctions);
    take("InitNixaFunctions", InitNixaFunctions);
    take("InitWin8Functions", InitWin8Functions);
    Code_Function_Free();   // the next test registers everything again

    // The sizes must agree before the loop runs, because it indexes actual by the length of
    // expected. The list index in the message counts kept lines only, not the comments and blanks
    // of the file.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "line " << i;
    // The match is exact, so the other two init functions must print nothing.
    EXPECT_EQ(Debug(), "InitPushFunctions...");
}

// The set-up of a run happens also when the table survives a restart.
TEST_F(PlatformTest, EveryRunSetsTheModuleUpEvenWithoutRegistering)
{
    // The cache is switched on and a pause event is left waiting, so the checks below can tell a
    // real reset from state that was in order already.
    AchievementCache_SetEnabled(true);
    OS_SetPauseEvent();
    const int before = g_BuiltinFunctionCount;
    InitTQLFunctions();   // the table is filled already: nothing registers
    EXPECT_EQ(g_BuiltinFunctionCount, before);
    EXPECT_FALSE(g_AchievementCache.enabled);
    EXPECT_NE(g_AchievementCache.lock, nullptr);
    // A tick turns a waiting pause event into a paused frame. Reading 0 after the tick therefore
    // proves the waiting event was dropped by the set-up, which reading before the tick would not
    // show.
    Platform_Tick();
    EXPECT_EQ(Real("os_is_paused"), 0);
}

// -- stand-ins ----------------------------------------------------------------------

TEST_F(PlatformTest, StandInsGiveTheirFixedResultsAndLines)
{
    // The kind of result a handler must leave: a number, a string, or undefined where it sets
    // nothing.
    enum Shape { kReal, kText, kNone };
    // One call and what it must leave behind. The real field matters only for kReal and text only
    // for kText; the two console fields are checked for each case.
    struct Case {
        const char* builtin;
        std::vector<OSValue> args;
        Shape shape;
        double real;
        const char* text;      // the result text (kText)
        const char* output;    // in the output console (error reports), "" none
        const char* debug;     // the debug console's whole text
    };
    // Several builtins appear more than once to fix both sides of a check. For the advertising
    // slot, ads_disable accepts 4 and reports 5, while ads_get_display_width reports -1. For
    // analytics_event_ext, the name alone or a string and number pair passes, an odd string at the
    // end is tolerated, and a number in the place of the string is reported.
    const Case cases[] = {
        {"achievement_available", {}, kReal, 0, "", "", ""},
        {"Nixa_AchievementsAvailable", {}, kReal, 0, "", "", ""},
        {"achievement_post", {OSValue("best"), OSValue(3.0)}, kReal, 0, "", "", ""},
        {"achievement_post", {OSValue(1.0), OSValue(3.0)}, kReal, 0, "", "Illegal argument type", ""},
        {"achievement_increment", {OSValue("best")}, kReal, 0, "", "Illegal argument count", ""},
        {"achievement_login", {OSValue(1.0)}, kReal, 0, "", "Illegal argument count", ""},
        {"achievement_event", {OSValue("e")}, kReal, 0, "", "Calling F_Nixa_AchievementEvent\n", ""},
        {"achievement_show_leaderboards", {}, kReal, 0, "", "", ""},
        {"Nixa_EnableAds", {OSValue(1.0), OSValue(2.0)}, kReal, 0, "", "Illegal argument count", ""},
        {"Nixa_EnableAds", {1.0, 2.0, 3.0, 4.0, OSValue("x")}, kReal, 0, "", "Illegal argument type", ""},
        {"ads_disable", {OSValue(5.0)}, kNone, 0, "", "Illegal advertising slot number", ""},
        {"ads_disable", {OSValue(4.0)}, kNone, 0, "", "", ""},
        {"ads_get_display_width", {OSValue(-1.0)}, kReal, 0, "", "Illegal advertising slot number", ""},
        {"ads_move", {0.0, 0.0, 7.0}, kNone, 0, "", "Illegal advertising slot number", ""},
        {"ads_move", {0.0, 0.0, 2.0}, kNone, 0, "", "", ""},
        {"ads_event", {OSValue("x")}, kNone, 0, "", "", ""},
        {"clickable_add", {}, kReal, 0, "", "", ""},
        {"device_ios_get_image", {}, kReal, -1, "", "", ""},
        {"Nixa_OF_AcceptChallenge", {}, kText, 0, "", "", ""},
        {"achievement_login_status", {}, kReal, 0, "", "", ""},
        {"openfeint_start", {}, kNone, 0, "", "", ""},
        {"device_get_tilt_x", {}, kReal, 0, "", "", ""},
        {"device_is_keypad_open", {}, kReal, 0, "", "", ""},
        {"device_mouse_raw_x", {OSValue(11.0)}, kReal, 0, "", "", ""},
        {"facebook_status", {}, kText, 0, "IDLE", "", ""},
        {"facebook_accesstoken", {}, kText, 0, "", "", ""},
        {"facebook_login", {}, kReal, 0, "", "", ""},
        {"winphone_tile_count", {OSValue("x")}, kReal, 0, "", "",
         "incorrect arguments to winphone_tile_count( count )\n"},
        {"winphone_tile_count", {OSValue(3.0)}, kReal, 0, "", "",
         "Windows Phone functionality not supported on this platform\n"},
        {"winphone_tile_title", {OSValue(3.0)}, kReal, 0, "", "",
         "incorrect arguments to winphone_tile_title( title )\n"},
        {"winphone_tile_background_colour", {OSValue("red")}, kReal, 0, "", "",
         "incorrect arguments to winphone_tile_background_color( color )\n"},
        {"winphone_tile_small_background_image", {}, kReal, 0, "", "",
         "incorrect arguments to winphone_tile_small_background_image( filename )\n"},
        {"winphone_tile_wide_content", {}, kReal, 0, "", "",
         "Windows Phone functionality not supported on this platform\n"},
        {"winphone_tile_cycle_images", {OSValue("a"), OSValue(2.0)}, kReal, 0, "", "",
         "Windows Phone functionality not supported on this platform\n"},
        {"winphone_tile_cycle_images", {OSValue(1.0)}, kReal, 0, "", "Illegal argument count",
         "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n"},
        {"cindergraveLoad", {OSValue("x")}, kText, 0, "", "", ""},
        {"immersion_stop", {}, kNone, 0, "", "", ""},
        {"extension_stubfunc_real", {}, kReal, 0, "", "", ""},
        {"extension_stubfunc_string", {}, kText, 0, "", "", ""},
        {"xboxlive_get_user_count", {}, kReal, -1, "", "", ""},
        {"psn_tick", {}, kReal, -1, "", "", ""},
        {"matchmaking_stop", {}, kReal, -1, "", "", ""},
        {"win8_share_url", {"a", "b", "c"}, kReal, 0, "", "", "Windows8 functionality not supported\n"},
        {"push_local_notification", {}, kReal, 0, "", "",
         "Push notification functionality not supported on this platform\n"},
        {"push_get_first_local_notification", {OSValue(0.0)}, kReal, -1, "", "", ""},
        {"analytics_event", {OSValue("e")}, kNone, 0, "", "", ""},
        {"analytics_event_ext", {OSValue("e"), OSValue(1.0)}, kNone, 0, "", "", ""},
        {"analytics_event_ext", {OSValue("e"), OSValue("k"), OSValue(2.0), OSValue("odd")}, kNone, 0, "", "", ""},
        {"analytics_event_ext", {OSValue("e"), OSValue(1.0), OSValue(2.0)}, kNone, 0, "",
         "malformed analytics parameter must be string, number pair", ""},
    };
    // Run takes an initializer_list, which cannot be built from a vector at run time, so the
    // handler is fetched from the table and called directly.
    for (const Case& c : cases) {
        m_out.Clear();
        m_debug.Clear();
        OSValue r;
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(c.builtin, &id)) << c.builtin;
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(id, nullptr, &handler, nullptr, nullptr);
        std::vector<RValue> argv;
        for (const OSValue& a : c.args) argv.push_back(a.v);
        // The count passed is the number of arguments in the case, so a list that is too short or
        // too long reaches the handler's own check. achievement_increment with one argument
        // reports its count this way.
        handler(r.v, nullptr, nullptr, int(argv.size()), argv.data());
        const std::string what = std::string(c.builtin) + " with " + std::to_string(c.args.size());
        switch (c.shape) {
        case kReal:
            // The kind is asserted before the value is read, since the value field means a number
            // only for that kind. A mismatch ends the test, so later cases are not run.
            ASSERT_EQ(r.v.Kind(), uint32_t(VALUE_REAL)) << what;
            EXPECT_EQ(r.v.val, c.real) << what;
            break;
        case kText:
            ASSERT_EQ(r.v.Kind(), uint32_t(VALUE_STRING)) << what;
            EXPECT_STREQ(RValue_GetString(r.v), c.text) << what;
            break;
        case kNone: EXPECT_EQ(r.v.Kind(), uint32_t(VALUE_UNDEFINED)) << what; break;
        }
        // Error reports are matched by a part of their text, as the report may carry more around
        // it. An empty expectation is strict: nothing at all may have been printed.
        if (*c.output)
            EXPECT_NE(Output().find(c.output), std::string::npos) << what << ": " << Output();
        else
            EXPECT_EQ(Output(), "") << what;
        // Unlike the output console, the debug text must match in full, including the newline at
        // its end.
        EXPECT_EQ(Debug(), c.debug) << what;
    }
}

TEST_F(PlatformTest, CloudAnswersTheNextRequestIdWithoutMakingARequest)
{
    // Peeking does not use up the id, so repeated calls answer the same number. If a builtin
    // really started a request, the next comparison with this value would fail.
    const double next = Async_PeekNextId();
    EXPECT_EQ(Real("cloud_synchronise"), next);
    EXPECT_EQ(Real("cloud_synchronise"), next);
    EXPECT_EQ(Real("cloud_string_save", {OSValue("data"), OSValue("desc")}), next);
    EXPECT_EQ(g_AsyncRequests, nullptr);

    // A rejected call answers 0 and not the next id, so a script can tell it from an accepted one.
    // The wrong type and the wrong count are told apart by the message.
    EXPECT_EQ(Real("cloud_string_save", {OSValue(1.0), OSValue(2.0)}), 0);
    EXPECT_NE(Output().find("Illegal argument type"), std::string::npos);
    EXPECT_EQ(Real("cloud_file_save", {OSValue("a")}), 0);
    EXPECT_NE(Output().find("Illegal argument count"), std::string::npos);

    // Here the arguments are well formed but the file cannot be opened: the answer is 0 and the
    // complaint goes to the debug console. Once a file of the given name exists in the save area,
    // the same builtin answers the next id and stays silent.
    EXPECT_EQ(Real("cloud_file_save", {OSValue("missing.txt"), OSValue("d")}), 0);
    EXPECT_EQ(Debug(), "ERROR!!! :: Failed to open file: missing.txt\n");
    WriteAll(Save("kept.txt"), "saved");
    EXPECT_EQ(Real("cloud_file_save", {OSValue("kept.txt"), OSValue("d")}), next);
    EXPECT_EQ(Debug(), "");
}

// -- virtual keys -----------------------------------------------------------------------

TEST_F(PlatformTest, VirtualKeysAddShowHideAndDelete)
{
    // The third and fourth arguments are a width and a height, stored as edges: 10 + 30.5 ends as
    // right 40 with the fraction dropped, and 20 + 40 gives bottom 60. The handle returned is the
    // slot index plus one, so slot 0 answers 1 and 0 stays free to mean failure.
    EXPECT_EQ(Real("virtual_key_add", {10.0, 20.0, 30.5, 40.0, 65.0}), 1);
    const SVirtualKey& k = g_VirtualKeys[0];
    EXPECT_EQ(k.flags, kVirtualKeyInUse);
    EXPECT_EQ(k.x, 10);
    EXPECT_EQ(k.y, 20);
    EXPECT_EQ(k.right, 40);
    EXPECT_EQ(k.bottom, 60);
    EXPECT_EQ(k.key, 65);
    EXPECT_EQ(k.button, 0);
    // The second name works on the same table, so it receives the next slot and not a first one of
    // its own.
    EXPECT_EQ(Real("Nixa_AddVirtualKey", {0.0, 0.0, 1.0, 1.0, 66.0}), 2);

    struct Case {
        const char* builtin;
        std::vector<OSValue> args;
        const char* message;
    };
    // At this point handles 1 and 2 are in use. Handle 3 lies within the table but its slot is
    // free, and it is refused with the same message as a handle out of range.
    const Case errors[] = {
        {"virtual_key_show", {OSValue(0.0)}, "Illegal virtual key handle"},
        {"virtual_key_hide", {OSValue(129.0)}, "Illegal virtual key handle"},
        {"virtual_key_delete", {OSValue(-3.0)}, "Illegal virtual key handle"},
        {"virtual_key_show", {OSValue(3.0)}, "Illegal virtual key handle"},   // a free slot
        {"virtual_key_show", {}, "Illegal argument count"},
        {"virtual_key_delete", {OSValue("1")}, "Illegal argument"},
        {"virtual_key_add", {1.0, 2.0, 3.0, 4.0}, "Illegal argument count"},
        {"virtual_key_add", {1.0, 2.0, 3.0, 4.0, OSValue("A")}, "Illegal argument type"},
    };
    for (const Case& c : errors) {
        OSValue r;
        std::vector<RValue> argv;
        for (const OSValue& a : c.args) argv.push_back(a.v);
        int id = -1;
        Code_Function_Find(c.builtin, &id);
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(id, nullptr, &handler, nullptr, nullptr);
        m_out.Clear();
        handler(r.v, nullptr, nullptr, int(argv.size()), argv.data());
        EXPECT_EQ(r.v.val, 0) << c.builtin;
        // The message is matched as a part of the report, so the shorter "Illegal argument" would
        // also accept a report about the count or type.
        EXPECT_NE(Output().find(c.message), std::string::npos) << c.builtin << ": " << Output();
    }
    EXPECT_EQ(g_VirtualKeys[2].flags, 0);   // the free slot stayed free

    // Showing adds the drawn bit and hiding removes it, both leaving the in-use bit alone;
    // deleting clears both. Success answers 0 here, just as the errors above do, so the flags are
    // what proves the effect.
    EXPECT_EQ(Real("virtual_key_show", {OSValue(1.0)}), 0);
    EXPECT_EQ(g_VirtualKeys[0].flags, kVirtualKeyInUse | kVirtualKeyDrawn);
    EXPECT_EQ(Real("virtual_key_hide", {OSValue(1.0)}), 0);
    EXPECT_EQ(g_VirtualKeys[0].flags, kVirtualKeyInUse);
    EXPECT_EQ(Real("virtual_key_delete", {OSValue(1.0)}), 0);
    EXPECT_EQ(g_VirtualKeys[0].flags, 0);
    EXPECT_EQ(Real("virtual_key_add", {0.0, 0.0, 1.0, 1.0, 67.0}), 1);   // the freed slot again
}

// Handles at the int32 limits and beyond are handles out of range like any
// other (the handle less one is worked out in 64 bits), in both names of
// each builtin; a key in use is not touched by them.
TEST_F(PlatformTest, VirtualKeyHandlesAtTheLimitsAreIllegal)
{
    ASSERT_EQ(Real("virtual_key_add", {0.0, 0.0, 1.0, 1.0, 65.0}), 1);
    const char* const kNames[] = {"virtual_key_delete", "virtual_key_show", "virtual_key_hide",
                                  "Nixa_DeleteVirtualKey", "Nixa_ShowVirtualKey", "Nixa_HideVirtualKey"};
    // The first two are the int32 limits, where subtracting one from the lowest would overflow in
    // 32 bits. The others are far too large, not finite, just below the first valid handle 1, or
    // one past the last slot.
    const double kHandles[] = {-2147483648.0, 2147483647.0, 1e18, -1e18, NAN, INFINITY, -INFINITY, -1.0, 0.0,
                               double(kVirtualKeySlots) + 1};
    for (const char* name : kNames) {
        for (const double handle : kHandles) {
            // Run clears the output first, so the message found must come from this very call and
            // not from the previous handle.
            Run(name, {OSValue(handle)});
            EXPECT_NE(Output().find("Illegal virtual key handle"), std::string::npos) << name << "(" << handle << ")";
        }
    }
    // Comparing the whole flags value shows that no call deleted the key and that none of the show
    // calls set its drawn bit.
    EXPECT_EQ(g_VirtualKeys[0].flags, kVirtualKeyInUse);
}

TEST_F(PlatformTest, AddingBeyondTheLastSlotGivesZero)
{
    // Slots are filled in order, so the handles run from 1 up to kVirtualKeySlots itself. ASSERT
    // stops at the first gap, since the check after the loop means something only with a full
    // table.
    for (int i = 1; i <= kVirtualKeySlots; ++i)
        ASSERT_EQ(Real("virtual_key_add", {0.0, 0.0, 1.0, 1.0, 65.0}), i);
    EXPECT_EQ(Real("virtual_key_add", {0.0, 0.0, 1.0, 1.0, 65.0}), 0);
}

// -- device mouse ----------------------------------------------------------------------

TEST_F(PlatformTest, MouseButtonChecksOfOneToThreeNoneAndAny)
{
    struct Case {
        int held;       // bit b-1: button b held on device 0
        double device;
        double button;
        double expected;
    };
    // Button 0 asks for no button and is true only when nothing is held; -1 asks for any. Buttons
    // 4 and -2 match nothing even with all three held. Fractions are dropped, so device 0.4 with
    // button 1.4 is device 0, button 1. Devices 10, -1 and 1e12 are out of range and answer 0.
    const Case cases[] = {
        {0b001, 0, 1, 1}, {0b001, 0, 2, 0}, {0b100, 0, 3, 1}, {0b001, 0, 0, 0}, {0b000, 0, 0, 1},
        {0b010, 0, -1, 1}, {0b000, 0, -1, 0}, {0b111, 0, 4, 0}, {0b111, 0, -2, 0}, {0b001, 0.4, 1.4, 1},
        {0b001, 10, 1, 0}, {0b001, -1, 1, 0}, {0b001, 1e12, 1, 0},
    };
    for (const Case& c : cases) {
        g_InputState = InputState();
        // Bit b of held goes to array index b, which is button b + 1. For 0b100 only index 2 is
        // set, and that is button 3.
        for (int b = 0; b < 3; ++b) g_InputState.buttonsHeld[0][b] = (c.held >> b) & 1;
        EXPECT_EQ(Real("device_mouse_check_button", {c.device, c.button}), c.expected)
            << "held " << c.held << " device " << c.device << " button " << c.button;
    }
    g_InputState = InputState();
    // Indexes are one below the button numbers: button 2 is pressed and button 3 is released. The
    // two states are separate, so asking whether button 2 was released answers 0, and asking for
    // no pressed button answers 0 because button 2 is.
    g_InputState.buttonsPressed[0][1] = 1;
    g_InputState.buttonsReleased[0][2] = 1;
    EXPECT_EQ(Real("device_mouse_check_button_pressed", {0.0, 2.0}), 1);
    EXPECT_EQ(Real("device_mouse_check_button_pressed", {0.0, 0.0}), 0);
    EXPECT_EQ(Real("Nixa_MouseCheckButtonReleased", {0.0, -1.0}), 1);
    EXPECT_EQ(Real("device_mouse_check_button_released", {0.0, 2.0}), 0);
}

TEST_F(PlatformTest, RawPositionsAndGuiMapping)
{
    g_DeviceWidth = 1280;
    g_DeviceHeight = 960;
    // Odd positions are chosen so that halving them later leaves a fraction, which shows how the
    // mapping rounds.
    g_MouseDeviceX[0] = 641;
    g_MouseDeviceY[0] = 481;
    EXPECT_EQ(Real("device_mouse_raw_x", {0.0}), 641);
    EXPECT_EQ(Real("Nixa_MouseYRaw", {0.0}), 481);
    EXPECT_EQ(Real("device_mouse_raw_y", {-1.0}), 0);

    // Unset: the back buffer's size, and the mapping is the identity.
    EXPECT_EQ(Real("display_get_gui_width"), 1280);
    EXPECT_EQ(Real("display_get_gui_height"), 960);
    EXPECT_EQ(Real("device_mouse_x_to_gui", {0.0}), 641);

    // The width 640.7 is cut to 640. Against a device of 1280 by 960 the scale is then one half:
    // 641 gives 320.5, returned as 320, and 481 gives 240.5, returned as 240.
    EXPECT_EQ(Real("display_set_gui_size", {640.7, 480.0}), 0);
    EXPECT_EQ(g_GUIWidth, 640);
    EXPECT_EQ(g_GUIMaximiseXOffset, kGUINoOffset);
    EXPECT_FALSE(g_GUIMaximise);
    EXPECT_EQ(Real("display_get_gui_width"), 640);
    EXPECT_EQ(Real("device_mouse_x_to_gui", {0.0}), 320);
    EXPECT_EQ(Real("device_mouse_y_to_gui", {0.0}), 240);
    // Outside 0..9 there is no result.
    EXPECT_EQ(Run("device_mouse_x_to_gui", {OSValue(10.0)}).v.Kind(), uint32_t(VALUE_UNDEFINED));
    // A minimised window (nothing drawn) keeps the scale of 1.
    g_DeviceWidth = 0;
    EXPECT_EQ(Real("device_mouse_x_to_gui", {0.0}), 641);
}

TEST_F(PlatformTest, GuiMaximiseReadsOnlyTheArgumentsGiven)
{
    // The arguments passed and the four globals expected afterwards. A scale not given becomes 1,
    // and an offset not given becomes kGUINoOffset.
    struct Case {
        std::vector<OSValue> args;
        float xScale, yScale, xOffset, yOffset;
    };
    const Case cases[] = {
        {{2.0, 3.0}, 2, 3, kGUINoOffset, kGUINoOffset},
        {{2.0, 3.0, 4.0}, 2, 3, 4, kGUINoOffset},
        {{2.0, 3.0, 4.0, 5.0}, 2, 3, 4, 5},
        {{}, 1, 1, kGUINoOffset, kGUINoOffset},
    };
    for (const Case& c : cases) {
        // The globals start with values the handler must change, so a handler that did nothing
        // would fail. The offsets are deliberately not reset: the case with four arguments leaves
        // 4 and 5, and the empty case after it must bring back the markers.
        g_GUIWidth = g_GUIHeight = 100;
        g_GUIMaximise = false;
        std::vector<RValue> argv;
        for (const OSValue& a : c.args) argv.push_back(a.v);
        int id = -1;
        ASSERT_TRUE(Code_Function_Find("display_set_gui_maximise", &id));
        BuiltinHandler handler = nullptr;
        Code_Function_GetInfo(id, nullptr, &handler, nullptr, nullptr);
        OSValue r;
        // For the empty case data() may be null, so the handler has to decide by the count before
        // it reads an argument.
        handler(r.v, nullptr, nullptr, int(argv.size()), argv.data());
        EXPECT_TRUE(g_GUIMaximise);
        EXPECT_EQ(g_GUIWidth, -1);
        EXPECT_EQ(g_GUIHeight, -1);
        EXPECT_EQ(g_GUIMaximiseXScale, c.xScale);
        EXPECT_EQ(g_GUIMaximiseYScale, c.yScale);
        EXPECT_EQ(g_GUIMaximiseXOffset, c.xOffset);
        EXPECT_EQ(g_GUIMaximiseYOffset, c.yOffset);
        EXPECT_EQ(r.v.Kind(), uint32_t(VALUE_UNDEFINED));
    }
}

// -- window, application surface, runner ----------------------------------------------------

TEST_F(PlatformTest, PauseEventLastsOneFrame)
{
    EXPECT_EQ(Real("os_is_paused"), 0);
    // The hook only notes the event. The answer stays 0 until the next tick, becomes 1 for that
    // frame, and returns to 0 at the tick after it.
    g_WindowHooks.osPauseEvent();   // the window lost activation
    EXPECT_EQ(Real("os_is_paused"), 0);
    m_debug.Clear();
    Platform_Tick();
    EXPECT_EQ(Debug(), "Pause event has been registered for this frame\n");
    EXPECT_EQ(Real("Nixa_OSPauseEvent"), 1);
    m_debug.Clear();
    Platform_Tick();
    EXPECT_EQ(Debug(), "Pause event has been unregistered\n");
    EXPECT_EQ(Real("os_is_paused"), 0);
    m_debug.Clear();
    // With no event waiting and no paused frame to end, a further tick prints nothing.
    Platform_Tick();
    EXPECT_EQ(Debug(), "");
}

TEST_F(PlatformTest, FocusTimerSurfaceAndReleaseMode)
{
    g_bWindowActive = true;
    EXPECT_EQ(Real("window_has_focus"), 1);
    g_bWindowActive = false;
    EXPECT_EQ(Real("window_has_focus"), 0);

    const double before = Real("get_timer");
    // Two readings may fall on the same timer value, so the later one is only required not to be
    // smaller.
    EXPECT_GE(Real("Nixa_GetTimer"), before);

    g_ApplicationSurfaceEnabled = true;
    g_ApplicationSurfaceWidth = 320;
    g_ApplicationSurfaceHeight = 200;
    // Disabling must copy the current size, 320 by 200, into the kept fields.
    Run("application_surface_enable", {OSValue(0.0)});
    EXPECT_EQ(Real("application_surface_is_enabled"), 0);
    EXPECT_EQ(g_ApplicationSurfaceKeptWidth, 320);
    EXPECT_EQ(g_ApplicationSurfaceKeptHeight, 200);
    // 0.7 counts as true and 0.4 below as false. A plain cut to an integer would turn both into 0,
    // so the flag must not be read that way.
    Run("application_surface_enable", {OSValue(0.7)});
    EXPECT_EQ(Real("application_surface_is_enabled"), 1);
    Run("application_surface_draw_enable", {OSValue(0.4)});
    EXPECT_FALSE(g_ApplicationSurfaceAutoDraw);
    Run("application_surface_draw_enable", {OSValue(1.0)});
    EXPECT_TRUE(g_ApplicationSurfaceAutoDraw);

    g_DeviceWidth = 800;
    g_DeviceHeight = 600;
    g_bKeepAspectRatio = false;
    OSValue pos = Run("application_get_position", {});
    ASSERT_EQ(pos.v.Kind(), uint32_t(VALUE_ARRAY));

    // The global has the opposite sense of the argument: release mode 1 turns the checks off, and
    // 0 turns them on.
    Run("tql_release_mode", {OSValue(1.0)});
    EXPECT_FALSE(g_ReleaseModeChecks);
    Run("tql_release_mode", {OSValue(0.0)});
    EXPECT_TRUE(g_ReleaseModeChecks);
}

TEST_F(PlatformTest, PlayerRunRecordsTheSwitchAndRelaunchBuildsTheArguments)
{
    g_FirstRun = true;
    EXPECT_EQ(Real("nxg_player_restarted"), 0);
    g_Settings.launchArgs = "level=3";
    OSValue args = Run("nxg_player_launch_args", {});
    EXPECT_STREQ(RValue_GetString(args.v), "level=3");
    // The PlatformTest teardown does not reset this setting, so it is emptied here by hand.
    g_Settings.launchArgs.clear();

    // A game that ships with this one: from the game folder, native calls allowed.
    WriteAll(m_root + "/game/other.tqg", "x");
    // The call only records the switch; nothing is relaunched yet. The two names resolve
    // differently: other.tqg is found in the game folder, while back.tqg, which this test never
    // creates, is given a path in the save area.
    Run("nxg_player_run", {OSValue("other.tqg"), OSValue("back.tqg"), OSValue(0.0), OSValue(0.0)});
    EXPECT_TRUE(Platform_GameSwitchPending());
    EXPECT_EQ(g_PendingGameSwitch.gameFile, m_root + "/game/other.tqg");
    EXPECT_EQ(g_PendingGameSwitch.exitGameFile, m_root + "/save/back.tqg");
    EXPECT_FALSE(g_PendingGameSwitch.externalCallsOff);
    // Relaunching appends to the command line, so it is cut to the program name to make the whole
    // result predictable.
    g_CommandLine = {"runner"};
    // Builds the new arguments from the recorded switch, asks for the restart and uses the record
    // up, which is why nothing is pending afterwards.
    Runner_Relaunch();
    EXPECT_EQ(g_CommandLine, (std::vector<std::string>{"runner", "-game", m_root + "/game/other.tqg", "-exit",
                                                        m_root + "/save/back.tqg"}));
    EXPECT_TRUE(g_RestartRequested);
    EXPECT_FALSE(Platform_GameSwitchPending());

    // A game the scripts wrote into the save area runs with external calls off.
    WriteAll(Save("fetched.tqg"), "x");
    Run("nxg_player_run", {OSValue("fetched.tqg"), OSValue("back.tqg"), OSValue(0.0), OSValue(0.0)});
    EXPECT_TRUE(g_PendingGameSwitch.externalCallsOff);
    EXPECT_NE(Debug().find("-ext"), std::string::npos) << Debug();
    // The first relaunch left its own arguments behind, so the line is shortened again. This time
    // "-ext" must stand between the game file and "-exit".
    g_CommandLine = {"runner"};
    Runner_Relaunch();
    EXPECT_EQ(g_CommandLine, (std::vector<std::string>{"runner", "-game", m_root + "/save/fetched.tqg", "-ext",
                                                        "-exit", m_root + "/save/back.tqg"}));
    g_FirstRun = false;
    EXPECT_EQ(Real("nxg_player_restarted"), 1);
}

} // namespace
