// Whole runs of a package that uses the Steam services, through the whole
// runner as a process of its own: with "-steam" the local layer runs, the
// game sees its user, sets a statistic and an achievement, writes and reads
// a cloud file, and what it keeps shows in the save area; without it
// the same package sees Steam as not running. The app id is negative, so no
// "steam_appid.txt" is written beside the runner.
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

class SteamServicesRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_steam_" + std::to_string(getpid()); }

    // Create prints what Steam says at once; alarm 0, three steps on (the
    // layer's answers arrive in the ticks between), keeps a statistic and an
    // achievement; alarm 1, three steps later, reads them back and ends the
    // game.
    std::string WritePackage()
    {
        BytecodeText c;
        std::string create = c.Do(c.Call("alarm_set", {c.Num(0), c.Num(3)}));
        create += c.Print(c.Str("initialised"));
        create += c.Print(c.Call("steam_initialised", {}));
        create += c.Print(c.Call("steam_get_persona_name", {}));
        create += c.Print(c.Call("steam_is_user_logged_on", {}));
        // Three steps on the statistics have arrived: a statistic and an
        // achievement are set, stored by the next tick.
        std::string alarm = c.Print(c.Str("later"));
        alarm += c.Print(c.Call("steam_is_overlay_enabled", {}));
        alarm += c.Print(c.Call("steam_stats_ready", {}));
        alarm += c.Print(c.Call("steam_set_stat_int", {c.Str("wins"), c.Num(3)}));
        alarm += c.Print(c.Call("steam_set_achievement", {c.Str("ACH_FIRST")}));
        alarm += c.Print(c.Call("steam_file_write", {c.Str("save.txt"), c.Str("level 7 reached"), c.Num(7)}));
        alarm += c.Print(c.Call("steam_file_read", {c.Str("save.txt")}));
        alarm += c.Do(c.Call("alarm_set", {c.Num(1), c.Num(3)}));
        std::string last = c.Print(c.Str("last"));
        last += c.Print(c.Call("steam_get_stat_int", {c.Str("wins")}));
        last += c.Print(c.Call("steam_get_achievement", {c.Str("ACH_FIRST")}));
        last += c.Do(c.Call("game_end", {}));
        std::vector<std::string> strings;
        c.p.Unit("tql_Object_obj_Create_0", create, 0, strings);
        c.p.Unit("tql_Object_obj_Alarm_0", alarm, 0, strings);
        c.p.Unit("tql_Object_obj_Alarm_1", last, 0, strings);

        BytecodePackage::OneObjectRoom spec{"SteamRun", "Steam Run", 64, 48, {{0, 0}, {2, 1, 0}, {2, 2, 1}}};
        spec.steamAppId = -480;
        c.p.WriteOneObjectGame(Path("game.win"), spec, strings);
        return Path("game.win");
    }

    std::string Read(const std::string& path) const
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        return text.str();
    }
    // The game's lines, from "initialised" on, without the frame lines.
    std::string GameLines() const
    {
        std::string out;
        std::istringstream all(Log());
        bool started = false;
        for (std::string line; std::getline(all, line);) {
            if (line == "initialised") started = true;
            if (started && (line.rfind("frame ", 0) != 0 || line.find(" crc ") == std::string::npos))
                out += line + "\n";
        }
        return out;
    }
};

TEST_F(SteamServicesRun, WithTheSwitchTheLayerServesTheGame)
{
    const std::string game = WritePackage();
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "10", Path("frame.png"), "-game", game, "-steam"});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_NE(GameLines().find("initialised\n1\nPlayer\n1\n"), std::string::npos) << Log();
    EXPECT_NE(GameLines().find("later\n0\n1\n1\n1\n1\nlevel 7\n"), std::string::npos) << Log();
    EXPECT_EQ(Read(Path("xdg/SteamRun/steam/cloud/save.txt")), "level 7");
    EXPECT_NE(GameLines().find("last\n3\n1\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("g_bSteamInitialised being set to true"), std::string::npos) << Log();
    EXPECT_NE(Log().find("StoreStats called"), std::string::npos) << Log();
    const std::string stats = Read(Path("xdg/SteamRun/steam/stats.json"));
    EXPECT_NE(stats.find("\"ACH_FIRST\":true"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"wins\""), std::string::npos) << stats;
}

TEST_F(SteamServicesRun, WithoutItSteamIsNotRunning)
{
    const std::string game = WritePackage();
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "10", Path("frame.png"), "-game", game});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_NE(GameLines().find("initialised\n0\n\n-1\n"), std::string::npos) << Log();
    EXPECT_NE(GameLines().find("later\n-1\n-1\n-1\n-1\n-1\n\n"), std::string::npos) << Log();
    EXPECT_NE(GameLines().find("last\n-1\n-1\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("SteamInit failed: Steam must be running"), std::string::npos) << Log();
    EXPECT_FALSE(std::filesystem::exists(Path("xdg/SteamRun/steam")));
}

} // namespace
