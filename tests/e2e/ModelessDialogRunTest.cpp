// A modeless dialog window on a real X display (an Xvfb server of the test's
// own, started by xvfb-run): the Create event queues get_string_async with
// the default text "abc" and gives the game's window another title; the
// dialog window (titled with the game's display name) opens while the game goes on drawing
// frames; once the fifth frame is drawn, xdotool focuses the window, types
// "def" and presses Enter. The dialog event prints the map's result, status
// and value. Then "xyz" and Enter typed into the game's window reach the
// game's text input: Enter prints keyboard_string and ends the game. No
// answers file is given, so the answer comes from the window itself.
//
// Skipped when xvfb-run or xdotool is not installed (scripts/setup.sh
// installs both).
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ModelessDialogRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_modeless_dialog_" + std::to_string(getpid()); }

    std::string WritePackage()
    {
        BytecodePackage p;
        const uint32_t show = p.Add("show_debug_message", true);
        const uint32_t find = p.Add("ds_map_find_value", true);
        const uint32_t ask = p.Add("get_string_async", true);
        const uint32_t end = p.Add("game_end", true);
        const uint32_t caption = p.Add("window_set_caption", true);
        const uint32_t load = p.Add("async_load", false, -6, 0);
        const uint32_t typed = p.Add("keyboard_string", false, -6, 0);
        auto id = [](uint32_t v) { return std::to_string(v); };
        auto str = [](const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; };
        const std::string print = "call.i " + id(show) + " 1\npopz.v\n";
        // The dialog is titled with the game's display name; the game's own
        // window takes another title so that the dialog is found by its own.
        const std::string create = str("abc") + str("Your name?") + "call.i " + id(ask) + " 2\npopz.v\n" +
                                   str("Game window") + "call.i " + id(caption) + " 1\npopz.v\n";
        std::string dialog = str("answered") + print;
        for (const char* key : {"result", "status", "value"})
            dialog += str(key) + "push.b.v self." + id(load) + "\ncall.i " + id(find) + " 2\n" + print;
        // Enter in the game's window: what the game's text input got.
        const std::string enter = str("typed") + print + "push.b.v self." + id(typed) + "\n" + print + "call.i " +
                                  id(end) + " 0\npopz.v\n";
        std::vector<std::string> strings;
        p.Unit("tql_Object_obj_Create_0", create, 0, strings);
        p.Unit("tql_Object_obj_Other_63", dialog, 0, strings);
        p.Unit("tql_Object_obj_KeyPress_13", enter, 0, strings);
        // Create is unit 0, the asynchronous dialog event unit 1, Enter pressed unit 2.
        p.WriteOneObjectGame(Path("game.win"), {"ModelessDialog", "Modeless Dialog", 64, 64, {{0, 0}, {7, 1, 63}, {9, 2, 13}}}, strings);
        return Path("game.win");
    }

    // The script xvfb-run runs on its display: the runner in the background
    // on SDL's X11 driver, then, after its fifth frame, the keys typed into
    // the dialog's window, then into the game's. Each wait lasts while the
    // runner runs (its own watchdog bounds it), however slow a loaded machine
    // makes it. Exit codes: the runner ended with 3 no fifth frame, 4 no
    // dialog window, 6 no answer, 7 no game window; 5 and 8 xdotool failed;
    // else the runner's own.
    std::string WriteDriver(const std::string& game)
    {
        const std::string log = Path("runner.log");
        // SDL's X11 driver reaches D-Bus, whose library keeps a block to the
        // end of the process: the leak checker of the checked build is told
        // to pass over that system library (and only it).
        std::ofstream(Path("lsan.supp")) << "leak:libdbus-1.so\n";
        std::ofstream s(Path("drive.sh"));
        s << "#!/bin/sh\n"
             "unset SDL_VIDEODRIVER\n"
             "export LSAN_OPTIONS=\"suppressions=" << Path("lsan.supp") << "${LSAN_OPTIONS:+:$LSAN_OPTIONS}\"\n"
             "'" << E2E_CAPTURE_RUNNER << "' 100000 '" << Path("frame.png") << "' -game '" << game << "' > '" << log
          << "' 2>&1 &\n"
             "pid=$!\n"
             "until grep -q '^frame 5 crc' '" << log << "'; do\n"
             "  kill -0 $pid 2>/dev/null || exit 3; sleep 0.05\n"
             "done\n"
             "until win=$(xdotool search --name '^Modeless Dialog$' | head -n 1); [ -n \"$win\" ]; do\n"
             "  kill -0 $pid 2>/dev/null || exit 4; sleep 0.05\n"
             "done\n"
             "xdotool windowfocus --sync \"$win\" && xdotool type --delay 30 def && xdotool key Return || { kill $pid; exit 5; }\n"
             // Once answered, keys go to the game's window again.
             "until grep -q '^answered' '" << log << "'; do\n"
             "  kill -0 $pid 2>/dev/null || exit 6; sleep 0.05\n"
             "done\n"
             "until game=$(xdotool search --name '^Game window$' | head -n 1); [ -n \"$game\" ]; do\n"
             "  kill -0 $pid 2>/dev/null || exit 7; sleep 0.05\n"
             "done\n"
             "xdotool windowfocus --sync \"$game\" && xdotool type --delay 30 xyz && xdotool key Return || { kill $pid; exit 8; }\n"
             "wait $pid\n";
        return Path("drive.sh");
    }

    // The runner's output without the per-frame hash lines.
    std::string GameLines() const
    {
        std::ifstream f(Path("runner.log"));
        std::string out;
        for (std::string line; std::getline(f, line);)
            if (line.rfind("frame ", 0) != 0 || line.find(" crc ") == std::string::npos) out += line + "\n";
        return out;
    }
};

TEST_F(ModelessDialogRun, TheWindowIsAnsweredWhileFramesGoOn)
{
    if (!std::filesystem::exists("/usr/bin/xvfb-run") || !std::filesystem::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string driver = WriteDriver(WritePackage());
    const int code = RunProcess({"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 800x600x24", "/bin/sh", driver});
    const std::string game = GameLines();
    ASSERT_EQ(code, 0) << Log() << "\n--- runner ---\n" << game;
    // The answer came after the fifth frame: the frames went on while the
    // window was open.
    std::ifstream f(Path("runner.log"));
    std::stringstream all;
    all << f.rdbuf();
    const size_t fifth = all.str().find("frame 5 crc");
    const size_t answered = all.str().find("answered\n");
    ASSERT_NE(fifth, std::string::npos) << all.str();
    ASSERT_NE(answered, std::string::npos) << all.str();
    EXPECT_LT(fifth, answered);
    EXPECT_NE(game.find("answered\nabcdef\n1\n0\n"), std::string::npos) << game;
    // The game's text input works after the dialog closed, and got nothing
    // that was typed into the dialog.
    EXPECT_NE(game.find("typed\nxyz\n"), std::string::npos) << game;
}

}  // namespace
