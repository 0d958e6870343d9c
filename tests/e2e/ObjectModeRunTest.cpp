// Whole runs of object-mode programs: tests/data/js_programs holds for each
// program NAME.asm (its code units in the assembler's text with the
// shorthands of ObjectModeProgram.h), NAME.js (the same program in
// JavaScript) and NAME.txt (what NAME.js prints under Node.js, made once by
// make_programs.sh). The runner plays the package headless for two frames
// with the game's output in a file, which must equal NAME.txt.
#include "ObjectModeProgram.h"
#include "harness/CaptureRunFixture.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The game's output less the lines the window's set-up writes there (the
// runner has no icons to load).
std::string GameLines(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line != "Unable to load icon" && line != "Unable to load small icon") out += line + "\n";
    return out;
}

class ObjectModeRun : public CaptureRunTest<::testing::TestWithParam<const char*>> {
protected:
    std::string FolderName() const override
    {
        return std::string("e2e_objmode_") + GetParam() + "_" + std::to_string(getpid());
    }
    static std::string Data(const std::string& file)
    {
        return std::string(RUNNER_TEST_DATA) + "/js_programs/" + file;
    }
};

TEST_P(ObjectModeRun, PrintsWhatItsTwinPrints)
{
    const std::string name = GetParam();
    const std::string source = ReadFile(Data(name + ".asm"));
    const std::string expected = ReadFile(Data(name + ".txt"));
    ASSERT_FALSE(source.empty()) << name;
    ASSERT_FALSE(expected.empty()) << name;
    std::string error;
    const std::string game = Path("program.win");
    ASSERT_TRUE(ObjectModeProgram_Write(source, game, error)) << name << ": " << error;
    const std::string output = Path("output.txt");
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "2", Path("frame.png"), "-game", game, "-output", output});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_EQ(GameLines(ReadFile(output)), expected) << Log();
}

const char* const kPrograms[] = {
    "operators", "closure", "methods", "constructor", "forin", "accessors", "call_apply",
    "array_callbacks", "try_finally", "type_error", "strings", "dates_json", "room_code", "string_this",
    "method_calls",
};
INSTANTIATE_TEST_SUITE_P(Programs, ObjectModeRun, ::testing::ValuesIn(kPrograms));

// An error nothing catches ends the run from inside the Create event, with
// the instance at the head of the scope chain: the shut-down that follows
// frees the room's instances before the object runtime forgets its chain,
// and must not touch the freed instance (AddressSanitizer watches).
class ObjectModeUncaught : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_objmode_uncaught_" + std::to_string(getpid()); }
};

TEST_F(ObjectModeUncaught, EndsTheRunWithItsReportAndNothingElse)
{
    const std::string game = Path("program.win");
    std::string error;
    ASSERT_TRUE(ObjectModeProgram_Write(".unit main\n"
                                        "    str \"before\"\n"
                                        "    print\n"
                                        "    str \"boom\"\n"
                                        "    global Error\n"
                                        "    call.i @@new@@ 2\n"
                                        "    call.i @@throw@@ 1\n"
                                        "    popz.v\n"
                                        "    str \"after\"\n"
                                        "    print\n"
                                        "    exit.i\n",
                                        game, error))
        << error;
    const std::string output = Path("output.txt");
    RunProcess({E2E_CAPTURE_RUNNER, "2", Path("frame.png"), "-game", game, "-output", output});
    const std::string log = Log();
    EXPECT_NE(log.find("Unable to find a handler for exception Error: boom"), std::string::npos) << log;
    EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
    EXPECT_EQ(GameLines(ReadFile(output)).rfind("before\n", 0), 0u) << ReadFile(output);
    EXPECT_EQ(ReadFile(output).find("after"), std::string::npos);
}

// game_restart builds the standard environment again: a member the first
// run adds to Math is gone after the restart, while the global variables
// the first run set are kept, and the environment works as before.
class ObjectModeRestart : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_objmode_restart_" + std::to_string(getpid()); }
};

TEST_F(ObjectModeRestart, GameRestartBuildsTheEnvironmentAgain)
{
    const char* program =
        ".unit main\n"
        "    global restarted\n"   // 0 while the global was never set
        "    num 0\n"
        "    set.v.v seq\n"
        "    bf second\n"
        "    ; the first run: Math.mark = 1, restarted = 1, game_restart()\n"
        "    str \"first \"\n"
        "    global Math\n"
        "    push.v member.@max\n"
        "    call.i @@typeof@@ 1\n"
        "    add.v.v 256\n"
        "    print\n"
        "    num 1\n"
        "    global Math\n"
        "    pop.v.v member.@mark\n"
        "    num 1\n"
        "    str \"restarted\"\n"
        "    call.i variable_global_set 2\n"
        "    popz.v\n"
        "    call.i game_restart 0\n"
        "    popz.v\n"
        "    exit.i\n"
        "second:\n"
        "    str \"second \"\n"
        "    global Math\n"
        "    push.v member.@mark\n"
        "    call.i @@typeof@@ 1\n"
        "    add.v.v 256\n"
        "    str \" \"\n"
        "    add.v.v 256\n"
        "    num 16\n"
        "    num 2\n"
        "    global Math\n"
        "    method max 2\n"
        "    add.v.v 256\n"
        "    str \" \"\n"
        "    add.v.v 256\n"
        "    global restarted\n"
        "    add.v.v 256\n"
        "    print\n"
        "    exit.i\n";
    const std::string game = Path("program.win");
    std::string error;
    ASSERT_TRUE(ObjectModeProgram_Write(program, game, error)) << error;
    const std::string output = Path("output.txt");
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "4", Path("frame.png"), "-game", game, "-output", output});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_EQ(GameLines(ReadFile(output)), "first function\nsecond undefined 16 1\n") << Log();
}

} // namespace
