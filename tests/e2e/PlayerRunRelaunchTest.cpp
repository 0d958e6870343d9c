// Whole runs of a game that hands over to another game with nxg_player_run:
// the runner ends the first game's frame loop and starts over with the
// command line built from the request; the second game ends with game_end
// and the runner starts the exit game the request named. Each game's room
// creation code prints its name, nxg_player_restarted and its command line
// (parameter_count, then parameter_string 0 to 7), so the log shows the
// argument vector every run was given. The second game lies beside the first
// (the game's bundle) or only in the save area, where it runs with -ext.
#include "BytecodePackage.h"
#include "PackageWriter.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPrintedArguments = 8;

class PlayerRunRelaunch : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_relaunch_" + std::to_string(getpid()); }

    using Code = BytecodeText;

    // A one-room game named name whose creation code prints what it was
    // given, then hands over to next (with exitGame as the exit game), or
    // ends when next is empty.
    void WriteGame(const std::string& path, const std::string& name, const std::string& next = "",
                   const std::string& exitGame = "")
    {
        Code c;
        std::string create = c.Print(c.Str("game " + name));
        create += c.Print(c.Call("nxg_player_restarted", {}));
        create += c.Print(c.Call("parameter_count", {}));
        for (int i = 0; i < kPrintedArguments; ++i) create += c.Print(c.Call("parameter_string", {c.Num(i)}));
        if (next.empty()) create += c.Do(c.Call("game_end", {}));
        else create += c.Do(c.Call("nxg_player_run", {c.Str(next), c.Str(exitGame), c.Num(0), c.Num(0)}));
        std::vector<std::string> strings;
        c.p.Unit("tql_Room_room0_Create", create, 0, strings);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        c.p.WriteOneRoomGame(path, name, strings, 0);
    }

    struct Started {
        std::string name;
        int restarted = -1;
        std::vector<std::string> args;
    };
    // Every game start the log shows, in order.
    static std::vector<Started> Starts(const std::string& log)
    {
        std::vector<std::string> lines;
        std::istringstream all(log);
        for (std::string line; std::getline(all, line);) lines.push_back(line);
        std::vector<Started> starts;
        for (size_t i = 0; i + 2 + kPrintedArguments < lines.size(); ++i) {
            if (lines[i].rfind("game ", 0) != 0) continue;
            Started s;
            s.name = lines[i].substr(5);
            s.restarted = std::stoi(lines[i + 1]);
            const int count = std::stoi(lines[i + 2]);
            for (int k = 0; k < count && k < kPrintedArguments; ++k) s.args.push_back(lines[i + 3 + size_t(k)]);
            starts.push_back(s);
            i += 2 + kPrintedArguments;
        }
        return starts;
    }
};

TEST_F(PlayerRunRelaunch, RestartsWithTheRequestAndThenTheExitGame)
{
    // The save area of the first game: the exit game is resolved there, and
    // in the second case the second game too.
    const std::string saves = Path("xdg/RelaunchFirst/");
    struct Case {
        const char* what;
        bool inBundle;
    };
    static const Case kCases[] = {{"second game beside the first", true}, {"second game in the save area", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Path("xdg"));
        std::filesystem::remove(Path("second.win"));
        const std::string first = Path("first.win");
        const std::string second = c.inBundle ? Path("second.win") : saves + "second.win";
        const std::string exitGame = saves + "back.win";
        WriteGame(first, "RelaunchFirst", "second.win", "back.win");
        WriteGame(second, "RelaunchSecond");
        WriteGame(exitGame, "RelaunchBack");

        const int code = RunProcess({E2E_CAPTURE_RUNNER, "1000", Path("frame.png"), "-game", first});
        const std::string log = Log();
        ASSERT_EQ(code, 0) << log;
        const std::vector<Started> starts = Starts(log);
        ASSERT_EQ(starts.size(), 3u) << log;

        EXPECT_EQ(starts[0].name, "RelaunchFirst");
        EXPECT_EQ(starts[0].restarted, 0);
        EXPECT_EQ(starts[0].args, (std::vector<std::string>{E2E_CAPTURE_RUNNER, "-game", first})) << log;

        std::vector<std::string> relaunched = {E2E_CAPTURE_RUNNER, "-game", second};
        if (!c.inBundle) relaunched.push_back("-ext");
        relaunched.insert(relaunched.end(), {"-exit", exitGame});
        EXPECT_EQ(starts[1].name, "RelaunchSecond");
        EXPECT_EQ(starts[1].restarted, 1);
        EXPECT_EQ(starts[1].args, relaunched) << log;

        EXPECT_EQ(starts[2].name, "RelaunchBack");
        EXPECT_EQ(starts[2].restarted, 1);
        EXPECT_EQ(starts[2].args, (std::vector<std::string>{E2E_CAPTURE_RUNNER, "-game", exitGame})) << log;

        const bool saidExt = log.find("nxg_player_run: \"" + second + "\" comes from the save area; it runs with -ext\n") !=
                             std::string::npos;
        EXPECT_EQ(saidExt, !c.inBundle) << log;
        EXPECT_NE(log.find("-game \"" + second + "\" -exit \"" + exitGame + "\"\n"), std::string::npos) << log;
    }
}

} // namespace
