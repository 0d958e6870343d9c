// Whole runs of a package that uses the Steam services, in this process and
// headless: the game's lines go to out.log, the runner's to the captured
// debug console, the save area and the program folder (where
// "steam_appid.txt" goes) are in the test's folder, the sound device is the
// null backend of the test's own configuration, and the local Steam layer
// and the process's Steam state start as in a new process.
//
// The game is one object in one room: its Create event runs create, its
// alarm 0 (set by Create to `steps` steps) runs alarm, and then ends the
// game, unless `last` is given: then alarm 1, three steps later, runs last
// and ends the game. Its Steam event (other 69) runs async.
#pragma once
#include "BytecodePackage.h"
#include "HeadlessPackageRun.h"

#include "net/Steam.h"
#include "platform/steam/SteamControl.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class SteamPackageRun : public HeadlessPackageRun {
protected:
    void SetUp() override
    {
        HeadlessPackageRun::SetUp();
        Steam_ResetProcessState();
        SteamControl_Reset();
        std::filesystem::create_directories(Path("bin"));
        ProgramFolder() = Path("bin");
        g_SteamHost.programDirectory = [] { return ProgramFolder(); };
        std::ofstream(Path("alsoft.conf")) << "[general]\ndrivers = null\n";
        setenv("ALSOFT_CONF", Path("alsoft.conf").c_str(), 1);
    }
    void TearDown() override
    {
        Steam_ResetProcessState();
        SteamControl_Reset();
        HeadlessPackageRun::TearDown();
    }
    static std::string& ProgramFolder()
    {
        static std::string folder;
        return folder;
    }

    using Code = BytecodeText;

    struct Game {
        std::string name = "SteamGame";
        int32_t appId = 12345;
        uint32_t infoFlags = 0;
        int steps = 3;
        std::string create, alarm, last, async;
    };

    // The value of async_load[key], pushed.
    static std::string AsyncValue(Code& c, const char* key)
    {
        const uint32_t load = c.p.Add("async_load", false, -6, 0);
        return c.Str(key) + "push.b.v self." + std::to_string(load) + "\ncall.i " +
               std::to_string(c.p.Add("ds_map_find_value", true)) + " 2\n";
    }

    std::string WriteGame(Code& c, const Game& game)
    {
        std::vector<std::string> strings;
        const std::string create =
            c.Do(c.Call("alarm_set", {c.Num(0), c.Num(game.steps)})) + game.create;
        c.p.Unit("tql_Object_obj_Create_0", create, 0, strings);
        const std::string end = c.Do(c.Call("game_end", {}));
        const std::string next = c.Do(c.Call("alarm_set", {c.Num(1), c.Num(3)}));
        c.p.Unit("tql_Object_obj_Alarm_0", game.alarm + (game.last.empty() ? end : next), 0, strings);
        c.p.Unit("tql_Object_obj_Other_69", game.async.empty() ? c.Str("") + "popz.v\n" : game.async, 0, strings);
        c.p.Unit("tql_Object_obj_Alarm_1", game.last + end, 0, strings);
        BytecodePackage::OneObjectRoom spec{game.name, game.name, 64, 48, {{0, 0}, {2, 1, 0}, {7, 2, 69}, {2, 3, 1}}};
        spec.infoFlags = game.infoFlags;
        spec.steamAppId = game.appId;
        const std::string path = Path(game.name + ".win");
        c.p.WriteOneObjectGame(path, spec, strings);
        return path;
    }

    // Runs the game with the extra arguments; the exit code of WinMain.
    int Run(const std::string& game, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"runner", "-game", game, "-headless", "-output", Path("out.log")};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunWinMain(args);
    }
    // The game's lines, without the window's lines about its icons.
    std::string Out() const
    {
        std::istringstream in(ReadFile(Path("out.log")));
        std::string out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Unable to load ", 0) != 0) out += line + "\n";
        return out;
    }
    // The save area of the game named name.
    std::string Save(const std::string& name = "SteamGame") const { return Path("xdg/" + name + "/"); }
};
