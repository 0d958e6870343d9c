// Whole runs of object-mode programs: tests/data/js_programs holds for each
// program NAME.asm (its code units in the assembler's text with the
// shorthands of ObjectModeProgram.h), NAME.js (the same program in
// JavaScript) and NAME.txt (what NAME.js prints under Node.js, made once by
// make_programs.sh). The runner plays the package headless for two frames
// with the game's output in a file, which must equal NAME.txt.
//
// The same programs, and the game-shaped programs of tests/data/js_games
// (the benchmark's, at the small sizes of their sizes.txt), also run with a
// collection at every allocation (TQL_COLLECT_EVERY=1): a value that native
// code or the interpreter holds while it allocates must survive the
// collections inside the event, and the output stays the same.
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

    // Plays source for frames frames; the game's lines.
    std::string Play(const std::string& source, int frames)
    {
        std::string error;
        const std::string game = Path("program.win");
        EXPECT_TRUE(ObjectModeProgram_Write(source, game, error)) << GetParam() << ": " << error;
        const std::string output = Path("output.txt");
        const int code =
            RunProcess({E2E_CAPTURE_RUNNER, std::to_string(frames), Path("frame.png"), "-game", game, "-output", output});
        EXPECT_EQ(code, 0) << Log();
        return ObjectModeProgram_GameLines(ReadFile(output));
    }
    void ExpectTwinsOutput()
    {
        const std::string name = GetParam();
        const std::string source = ReadFile(Data(name + ".asm"));
        const std::string expected = ReadFile(Data(name + ".txt"));
        ASSERT_FALSE(source.empty()) << name;
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(Play(source, 2), expected) << Log();
    }
};

TEST_P(ObjectModeRun, PrintsWhatItsTwinPrints)
{
    ExpectTwinsOutput();
}

TEST_P(ObjectModeRun, PrintsTheSameCollectingAtEveryAllocation)
{
    m_extraEnvironment = {"TQL_COLLECT_EVERY=1"};
    ExpectTwinsOutput();
}

const char* const kPrograms[] = {
    "operators", "closure", "methods", "constructor", "forin", "accessors", "call_apply",
    "array_callbacks", "try_finally", "type_error", "strings", "dates_json", "room_code", "string_this",
    "method_calls",
};
INSTANTIATE_TEST_SUITE_P(Programs, ObjectModeRun, ::testing::ValuesIn(kPrograms));

// The game-shaped programs at their small sizes (sizes.txt: NAME SIZE FRAMES;
// NAME.txt is what NAME.js prints at that size), collecting at every
// allocation: they make many objects inside one event (trees, vectors) and
// over frames.
class GameProgramRun : public ObjectModeRun {
protected:
    std::string FolderName() const override
    {
        return std::string("e2e_objgame_") + GetParam() + "_" + std::to_string(getpid());
    }
    static std::string Data(const std::string& file) { return std::string(RUNNER_TEST_DATA) + "/js_games/" + file; }
};

TEST_P(GameProgramRun, PrintsWhatItsTwinPrintsCollectingAtEveryAllocation)
{
    const std::string name = GetParam();
    std::istringstream sizes(ReadFile(Data("sizes.txt")));
    std::string word, size, depth;
    int frames = 0;
    while (sizes >> word && word != name) sizes.ignore(256, '\n');
    ASSERT_TRUE(sizes >> size >> depth >> frames) << name << " is not in sizes.txt";
    std::string source = ReadFile(Data(name + ".asm"));
    ASSERT_FALSE(source.empty()) << name;
    for (const auto& [from, to] : {std::pair{std::string("SIZE"), size}, std::pair{std::string("DEPTH"), depth}})
        for (size_t at = source.find(from); at != std::string::npos; at = source.find(from, at)) source.replace(at, from.size(), to);
    m_extraEnvironment = {"TQL_COLLECT_EVERY=1"};
    EXPECT_EQ(Play(source, frames), ReadFile(Data(name + ".txt"))) << Log();
}

const char* const kGamePrograms[] = {"vector", "scheduler", "trees",  "entities", "text_lines",
                                     "frames", "queues",    "states", "particles"};
INSTANTIATE_TEST_SUITE_P(Games, GameProgramRun, ::testing::ValuesIn(kGamePrograms));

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
    EXPECT_EQ(ObjectModeProgram_GameLines(ReadFile(output)).rfind("before\n", 0), 0u) << ReadFile(output);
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
    EXPECT_EQ(ObjectModeProgram_GameLines(ReadFile(output)), "first function\nsecond undefined 16 1\n") << Log();
}

} // namespace
