// A whole run of a package made by the package writer whose room creation
// code calls action builtins through the interpreter, prints their results
// and ends the game with action_end_game.
#include "HeadlessPackageRun.h"

#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Builds a one-room game whose creation code is assembled as text, runs it headless and checks
// what it prints. Small lambdas append instructions to one string: num and str push a converted
// argument, call invokes a builtin, and show prints the result left on the stack. The code ends
// with action_end_game, so the run can exit by itself with code 0. The test then looks for the
// printed results as one unbroken sequence.
class ActionPackageRun : public HeadlessPackageRun {
protected:
    std::string Write()
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> fn;
        for (const char* f : {"show_debug_message", "action_if_variable", "action_if_dice", "action_set_score",
                              "action_if_score", "action_set_relative", "action_end_game"})
            fn[f] = p.Add(f, true);

        std::string c;
        // Seventeen significant digits bring a double back exactly; with fewer, 0.1 + 0.2 could be
        // read as 0.3 and the no-epsilon case would test nothing.
        auto num = [&](double d) {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", d);
            c += std::string("push.d ") + text + "\nconv.d.v\n";
        };
        auto str = [&](const char* s) { c += std::string("push.s \"") + s + "\"\nconv.s.v\n"; };
        auto call = [&](const char* f, int n) { c += "call.i " + std::to_string(fn[f]) + " " + std::to_string(n) + "\n"; };
        // Takes an unused result off the stack, so that it does not pile up under the next call's
        // arguments.
        auto drop = [&] { c += "popz.v\n"; };
        auto show = [&] {
            call("show_debug_message", 1);
            drop();
        };
        // Arguments are pushed last first.
        num(0), str("1"), num(1), call("action_if_variable", 3), show();          // kinds differ: 0
        num(0), num(0.3), num(0.1 + 0.2), call("action_if_variable", 3), show();  // no epsilon: 0
        num(7), num(0.3), num(0.3), call("action_if_variable", 3), show();        // 7 as equal: 1
        num(1), str("abd"), str("abc"), call("action_if_variable", 3), show();    // smaller: 1
        num(1), call("action_if_dice", 1), show();                                // 1
        num(40), call("action_set_score", 1), drop();
        num(1), call("action_set_relative", 1), drop();
        num(2), call("action_set_score", 1), drop();  // added: 42
        num(0), call("action_set_relative", 1), drop();
        num(0), num(42), call("action_if_score", 2), show();  // 1
        call("action_end_game", 0), drop();

        std::vector<std::string> strings;
        p.Unit("tql_Room_room0_Create", c, 0, strings);

        p.WriteOneRoomGame(Path("actions.win"), "ActionGame", strings, 0);
        return Path("actions.win");
    }
};

TEST_F(ActionPackageRun, ComparisonsDiceAndScoreFromBytecode)
{
    const std::string game = Write();
    const std::string out = Path("out.log");
    const std::string debug = Path("debug.log");
    ExpectRunExits(game, out, 0, debug);
    const std::string text = ReadFile(out);
    // One digit for each show, in order: four comparisons, the dice and the score.
    EXPECT_NE(text.find("0\n0\n1\n1\n1\n1\n"), std::string::npos) << text;
    // The message may be in either log, so both are searched.
    const std::string all = text + ReadFile(debug);
    EXPECT_NE(all.find("Cannot compare arguments."), std::string::npos) << all;
}

}  // namespace
