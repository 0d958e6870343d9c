// Fennick started through WinMain with its descriptor, headless with the
// offscreen window, in a child process: the menu runs (its pulsing picture
// drawn for real) until Backspace ends the game with exit code 0; and a
// descriptor naming a builtin the runner lacks stops the start with exit
// code 1 and says which.
#include "HeadlessPackageRun.h"

#include "FennickGame.h"
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"

#include <cstdlib>
#include <vector>

namespace {

int g_KeyChecks = 0;

// Backspace is seen pressed at the 30th look: half a second of menu steps.
void BackspaceAfterAWhile(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(++g_KeyChecks >= 30 && int(args[0].val) == 8 ? 1 : 0);
}
void NoSound(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_MakeReal(0); }
void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// The game's builtin references with the fourth renamed to one no runner has.
CompiledFuncRef** WithAMissingBuiltin()
{
    static CompiledFuncRef missing{"no_such_builtin", -1};
    static std::vector<CompiledFuncRef*> list(fennick::g_FuncRefList,
                                              fennick::g_FuncRefList + fennick::kFuncRefCount + 1);
    list[3] = &missing;
    return list.data();
}

class FennickWholeRun : public HeadlessPackageRun {
protected:
    // The builtins the game names that this runner may not have yet stand in
    // as silent ones; Backspace comes from the counter.
    static void StandIns()
    {
        Runner_Connect();
        InitTQLFunctions();
        const struct {
            const char* name;
            BuiltinHandler handler;
            int count;
        } standIns[] = {{"audio_is_playing", NoSound, 1}, {"audio_play_sound", NoSound, 3},
                        {"audio_stop_all", Nothing, 0},   {"room_goto_previous", Nothing, 0},
                        {"draw_text", Nothing, 3},        {"string_width", NoSound, 1},
                        {"draw_sprite", Nothing, 4}};
        for (const auto& s : standIns) {
            int id = -1;
            if (!Code_Function_Find(s.name, &id)) Code_Function_Add(s.name, s.handler, s.count, false);
        }
        int id = -1;
        if (Code_Function_Find("keyboard_check_pressed", &id)) g_BuiltinFunctions[id].handler = BackspaceAfterAWhile;
    }
    static int Run(CompiledGameDescriptor* d, const std::string& debug)
    {
        std::vector<std::string> args = {"fennick", "-headless", "-noaudio", "-debugoutput", debug};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        g_DebugConsole = TestSupport_StartDebugConsole();  // the runner's own, which -debugoutput sends to the file
        return WinMain(int(argv.size()), argv.data(), d);
    }
};

TEST_F(FennickWholeRun, TheMenuRunsUntilBackspaceEndsTheGame)
{
    GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this test's folder
    const std::string debug = Path("debug.log");
    EXPECT_EXIT(
        {
            StandIns();
            CompiledGameDescriptor d{};
            CompiledGame_GetDescriptor(&d);
            std::_Exit(Run(&d, debug));
        },
        ::testing::ExitedWithCode(0), "");
    const std::string log = ReadFile(debug);
    EXPECT_NE(log.find("Run_Start"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to start the game"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST_F(FennickWholeRun, AMissingBuiltinStopsTheStartWithExitCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string debug = Path("debug.log");
    EXPECT_EXIT(
        {
            StandIns();
            CompiledGameDescriptor d{};
            CompiledGame_GetDescriptor(&d);
            d.builtinRefs = WithAMissingBuiltin();
            std::_Exit(Run(&d, debug));
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(ReadFile(debug).find("Unable to start the game: builtin no_such_builtin is missing"), std::string::npos)
        << ReadFile(debug);
}

} // namespace
