// A whole run with the remote debugger's link open: the capture runner opens
// it on 127.0.0.1 at its first frame (harness/DebuggerGame.cpp) and a Python
// client (debugger/debugger_client.py, standard library only) connects over
// loopback, passes the handshake, reads the game structure and checks it
// against tools/pkgreader, resumes, pauses and resumes the game (seen in the
// steps the game logs), sends a batch of three and an unknown command, holds
// the game at a breakpoint set at the step event's unit address plus an
// offset (an offset inside a word and a unit that does not exist arm
// nothing), removes it, restarts the game and leaves, after which the run
// ends. And without the harness's opener no run listens.
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "net/NetworkProtocol.h"

#include "harness/CaptureRunFixture.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string Hex(const std::vector<uint32_t>& words)
{
    std::string out;
    char b[3];
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) {
            std::snprintf(b, sizeof b, "%02x", unsigned((w >> (8 * i)) & 0xFF));
            out += b;
        }
    return out;
}

class DebuggerRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override
    {
        return "e2e_debugger_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // One room with creation code (counter = 0) and one instance whose step
    // event adds one to the counter (bytes 0-23), logs "step <counter>"
    // (from byte 24) and logs "after".
    std::string WritePackage()
    {
        BytecodePackage p;
        std::vector<std::string> strings;
        const std::string counter = std::to_string(p.Add("counter", false, -5, 0));
        const std::string show = std::to_string(p.Add("show_debug_message", true));
        const std::string text = std::to_string(p.Add("string", true));
        p.Unit("tql_Room_room0_Create", "push.i.e 0\nconv.i.v\npop.v.v global." + counter + "\n", 0, strings);
        p.Unit("tql_Object_obj_Step_0",
               "push.v global." + counter + "\npush.i.e 1\nadd.i.v\npop.v.v global." + counter + "\n" +
                   "push.s \"step \"\nconv.s.v\npush.v global." + counter + "\ncall.i " + text +
                   " 1\nadd.v.v\ncall.i " + show + " 1\npopz.v\n" + "push.s \"after\"\nconv.s.v\ncall.i " + show +
                   " 1\npopz.v\n",
               0, strings);
        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "DebugRun";
        g.displayName = "DebugRun";
        g.windowWidth = 160;
        g.windowHeight = 120;
        g.roomOrder = {0, 1};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.depth = 3;
        obj.events[3].push_back({0, 1, 1});
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = 160;
        room.height = 120;
        room.speed = 60;
        room.code = 0;
        pkgw::RoomInstanceInfo inst;
        inst.object = 0;
        inst.id = 100001;
        room.instances.push_back(inst);
        pkgw::RoomInfo empty;
        empty.name = "room_unused";
        pkgw::WriteROOM(w, {room, empty});
        p.WriteCode(w, pkgw::VariableHeader{1, 0, 0});
        w.AddStrings();
        const std::string folder = Path("DebugRun");
        std::filesystem::create_directories(folder);
        pkgw::WriteFileBytes(folder + "/game.win", w.Build());
        return folder + "/game.win";
    }

    // Starts a process without waiting for it (the environment as
    // RunProcess gives it), its standard output and error into out.
    pid_t Start(std::vector<std::string> args, const std::string& out)
    {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string soundConfig = Path("alsoft.conf");
        if (!std::filesystem::exists(soundConfig)) std::ofstream(soundConfig) << "[general]\ndrivers = null\n";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("TMPDIR=", 0) == 0 ||
                v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                v.rfind("ALSOFT_CONF=", 0) == 0 || v.rfind("ALSOFT_DRIVERS=", 0) == 0)
                continue;
            env.push_back(v);
        }
        env.push_back("SDL_VIDEODRIVER=offscreen");
        env.push_back("XDG_DATA_HOME=" + Path("xdg"));
        env.push_back("TMPDIR=" + m_dir.string());
        env.push_back("ALSOFT_CONF=" + soundConfig);
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0 ? pid : -1;
    }

    // Waits at most seconds for the process; its exit code, or -999 when it
    // had to be killed.
    static int Wait(pid_t pid, int seconds)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -999;
    }

    // The port the runner logged, or 0 once it has ended or seconds passed.
    int PortLogged(pid_t pid, const std::string& debugLog, int seconds)
    {
        const std::string mark = "Debugger: listening on 127.0.0.1:";
        for (int i = 0; i < seconds * 100; ++i) {
            const std::string text = ReadText(debugLog);
            const size_t at = text.find(mark);
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                return std::atoi(text.c_str() + at + mark.size());
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
};

TEST_F(DebuggerRun, ClientPausesBreaksRestartsAndLeaves)
{
    const std::string game = WritePackage();
    const std::string output = Path("output.txt");
    const std::string debugLog = Path("debug.txt");
    // Not headless: a headless run ends once a room's creation code has run.
    const pid_t runner = Start({E2E_DEBUGGER_RUNNER, "100000", Path("last.png"), "-game", game, "-output", output,
                                "-debugoutput", debugLog},
                               Path("log.txt"));
    ASSERT_GT(runner, 0);
    const int port = PortLogged(runner, debugLog, 60);
    if (port <= 0) {
        Wait(runner, 1);
        FAIL() << "no port logged\n" << ReadText(debugLog) << ReadText(Path("log.txt"));
    }
    const pid_t client =
        Start({"/usr/bin/python3", std::string(RUNNER_SOURCE_DIR) + "/tests/e2e/debugger/debugger_client.py", "--port",
               std::to_string(port), "--log", output, "--package", game, "--pkgreader",
               std::string(RUNNER_SOURCE_DIR) + "/tools/pkgreader", "--greeting", kNetGreeting, "--answer",
               Hex({kNetAnswerWord1, kNetAnswerWord2, uint32_t(kNetAnswerSize), 0}), "--confirm",
               Hex({kNetConfirmWord1, kNetConfirmWord2, uint32_t(kNetConfirmSize)})},
              Path("client.txt"));
    ASSERT_GT(client, 0);
    const int clientExit = Wait(client, 120);
    const int runnerExit = Wait(runner, 60);
    const std::string said = ReadText(Path("client.txt"));
    EXPECT_EQ(clientExit, 0) << said << "\n--- output\n" << ReadText(output) << "\n--- debug\n" << ReadText(debugLog);
    for (const char* step : {"handshake", "structure", "resume", "pause", "batch", "unknown", "breakpoint", "restart",
                             "disconnect"})
        EXPECT_NE(said.find(std::string("ok ") + step + "\n"), std::string::npos) << step << "\n" << said;
    EXPECT_EQ(runnerExit, 0) << ReadText(Path("log.txt"));
    const std::string out = ReadText(output);
    EXPECT_NE(out.find("Debugger connected\n"), std::string::npos);
    EXPECT_NE(out.find("Debugger disconnected\n"), std::string::npos);
}

// The plain capture runner opens nothing: its run ends without a listener.
TEST_F(DebuggerRun, NoRunListensWithoutTheOpener)
{
    const std::string game = WritePackage();
    const std::string debugLog = Path("debug.txt");
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "20", Path("last.png"), "-game", game, "-headless",
                                 "-debugoutput", debugLog});
    EXPECT_EQ(code, 0) << Log();
    const std::string text = ReadText(debugLog);
    EXPECT_NE(text.find("Debug Init Remote Interface\n"), std::string::npos);
    EXPECT_EQ(text.find("Debugger: listening"), std::string::npos);
}

}  // namespace
