// A whole run with the remote debugger's link open: the capture runner opens
// it on 127.0.0.1 at its first frame (harness/DebuggerGame.cpp) and a Python
// client (debugger/debugger_client.py, standard library only) connects over
// loopback, passes the handshake, reads the game structure and checks it
// against tools/pkgreader, resumes, pauses and resumes the game (seen in the
// steps the game logs), reads the instance under a scripted click, sends a
// batch of three and an unknown command, holds the game at a breakpoint set
// at the step event's unit address plus an offset (an offset inside a word
// and a unit that does not exist arm nothing), steps over, into and out
// (stopping where the source lines say), restarts the game, breaks it with
// a runtime error (written into a list through the link) and holds it with
// the error's text, mends the list and leaves, after which the run ends.
// And without the harness's opener no run listens.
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

// The debugger clients are Python programs that mostly wait on the socket.
constexpr double kClientProcessorSeconds = 120;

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

std::string HexBytes(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", unsigned(v));
        out += b;
    }
    return out;
}

std::vector<uint8_t> Assembled(const std::string& source)
{
    VMAsmUnit unit;
    std::string err;
    if (!VM_Assemble(source, unit, err)) ADD_FAILURE() << err << "\n" << source;
    return unit.code;
}

class DebuggerRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override
    {
        return "e2e_debugger_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // The package of the whole runs, name/game.win: one room (160 x 120,
    // unit 0 its creation code) holding instance 100001 at 40, 40 of the
    // invisible object "obj" (a 32 x 32 box sprite, unit 1 its step event),
    // and an unused room, or unit 2 as the script "helper".
    std::string WriteBoxGame(BytecodePackage& p, const std::vector<std::string>& strings, const std::string& name,
                             int globals, bool helperScript)
    {
        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = name;
        g.displayName = name;
        g.windowWidth = 160;
        g.windowHeight = 120;
        g.roomOrder = helperScript ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        if (helperScript) {
            pkgw::Chunk& scpt = w.AddChunk("SCPT");
            std::vector<pkgw::Label> rec = scpt.List(1);
            scpt.Mark(rec[0]).Str("helper").U32(2);
        }
        pkgw::SpriteRecord spr;
        spr.name = "spr_box";
        spr.width = spr.height = 32;
        spr.bboxRight = spr.bboxBottom = 31;
        spr.frames = {-1};
        spr.masks = {std::vector<uint8_t>(32 * 32, 1)};
        pkgw::WriteSPRT(w, {spr}, {});
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.depth = 3;
        obj.sprite = 0;
        obj.visible = false;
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
        inst.x = 40;
        inst.y = 40;
        room.instances.push_back(inst);
        std::vector<pkgw::RoomInfo> rooms = {room};
        if (!helperScript) {
            pkgw::RoomInfo empty;
            empty.name = "room_unused";
            rooms.push_back(empty);
        }
        pkgw::WriteROOM(w, rooms);
        p.WriteCode(w, pkgw::VariableHeader{globals, 0, 0});
        w.AddStrings();
        const std::string folder = Path(name);
        std::filesystem::create_directories(folder);
        pkgw::WriteFileBytes(folder + "/game.win", w.Build());
        return folder + "/game.win";
    }

    // One room with creation code (counter = 0, lst = a new list holding its
    // own id) and one instance (a 32 x 32 box at 40, 40) whose step event
    // adds one to the counter (line 1, bytes 0-23), logs "step <counter>"
    // (line 2, from 24), logs "after" (line 3, from 68) and reads
    // ds_list_find_value(ds_list_find_value(lst, 0), 0) (line 4, from 92),
    // which fails once lst[0] names no list. The debug-information file
    // beside the package gives both units their source lines.
    std::string WritePackage()
    {
        BytecodePackage p;
        std::vector<std::string> strings;
        const std::string counter = std::to_string(p.Add("counter", false, -5, 0));
        const std::string lst = std::to_string(p.Add("lst", false, -5, 1));
        const std::string show = std::to_string(p.Add("show_debug_message", true));
        const std::string text = std::to_string(p.Add("string", true));
        const std::string create = std::to_string(p.Add("ds_list_create", true));
        const std::string add = std::to_string(p.Add("ds_list_add", true));
        const std::string find = std::to_string(p.Add("ds_list_find_value", true));
        p.Unit("tql_Room_room0_Create",
               "push.i.e 0\nconv.i.v\npop.v.v global." + counter + "\n" +                       // 0
                   "call.i " + create + " 0\npop.v.v global." + lst + "\n" +                      // 16
                   "push.v global." + lst + "\npush.v global." + lst + "\ncall.i " + add + " 2\npopz.v\n",  // 32
               0, strings);
        p.Unit("tql_Object_obj_Step_0",
               "push.v global." + counter + "\npush.i.e 1\nadd.i.v\npop.v.v global." + counter + "\n" +
                   "push.s \"step \"\nconv.s.v\npush.v global." + counter + "\ncall.i " + text +
                   " 1\nadd.v.v\ncall.i " + show + " 1\npopz.v\n" + "push.s \"after\"\nconv.s.v\ncall.i " + show +
                   " 1\npopz.v\n" + "push.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\npush.v global." + lst +
                   "\ncall.i " + find + " 2\ncall.i " + find + " 2\npopz.v\n",
               0, strings);
        const std::string game = WriteBoxGame(p, strings, "DebugRun", 2, false);
        const std::string folder = Path("DebugRun");
        WriteDebugFile(folder + "/game.nxdebug",
                       {{"counter = 0;\r\nlst = ds_list_create();\r\nds_list_add(lst, lst);\r\n", {0, 16, 32}},
                        {"counter += 1;\r\nshow_debug_message(\"step \" + string(counter));\r\n"
                         "show_debug_message(\"after\");\r\nds_list_find_value(ds_list_find_value(lst, 0), 0);\r\n",
                         {0, 24, 68, 92}}});
        return game;
    }

    // The state dumps' game. Globals: 0 counter, 1 lst (a list of 0..59),
    // 2 grd (a 20 x 20 grid), 3 mp (a map of three keys), 4 buf (a fixed
    // buffer of 2500 bytes), 5 surf (a 16 x 8 surface cleared to opaque
    // red), all made by the room's creation code. The instance (a 32 x 32
    // box at 40, 40) calls the script helper(2, 3) at each step; helper sets
    // its local 0 to 7 (bytes 0-15), logs "in helper" (from 16) and returns.
    std::string WriteDumpsPackage()
    {
        BytecodePackage p;
        std::vector<std::string> strings;
        std::vector<std::string> g;
        for (const char* name : {"counter", "lst", "grd", "mp", "buf", "surf"})
            g.push_back(std::to_string(p.Add(name, false, -5, int32_t(g.size()))));
        auto fn = [&](const char* name) { return std::to_string(p.Add(name, true)); };
        const std::string show = fn("show_debug_message"), listCreate = fn("ds_list_create"),
                          listAdd = fn("ds_list_add"), gridCreate = fn("ds_grid_create"),
                          mapCreate = fn("ds_map_create"), mapAdd = fn("ds_map_add"),
                          bufferCreate = fn("buffer_create"), surfaceCreate = fn("surface_create"),
                          setTarget = fn("surface_set_target"), resetTarget = fn("surface_reset_target"),
                          clear = fn("draw_clear_alpha"), helper = fn("helper");
        std::string create = "call.i " + listCreate + " 0\npop.v.v global." + g[1] + "\n" +
                             "push.i.e 0\nconv.i.v\npop.v.v global." + g[0] + "\n" +
                             "top:\npush.v global." + g[0] + "\npush.i.e 60\nconv.i.v\nset.v.v lt\nbf done\n" +
                             "push.v global." + g[0] + "\npush.v global." + g[1] + "\ncall.i " + listAdd +
                             " 2\npopz.v\n" + "push.v global." + g[0] + "\npush.i.e 1\nadd.i.v\npop.v.v global." + g[0] +
                             "\nb top\ndone:\n" + "push.i.e 0\nconv.i.v\npop.v.v global." + g[0] + "\n" +
                             "push.i.e 20\nconv.i.v\npush.i.e 20\nconv.i.v\ncall.i " + gridCreate +
                             " 2\npop.v.v global." + g[2] + "\n" + "call.i " + mapCreate + " 0\npop.v.v global." + g[3] + "\n";
        int value = 1;
        for (const char* key : {"apple", "zebra", "k17"})
            create += "push.i.e " + std::to_string(value++) + "\nconv.i.v\npush.s \"" + key +
                      "\"\nconv.s.v\npush.v global." + g[3] + "\ncall.i " + mapAdd + " 3\npopz.v\n";
        create += "push.i.e 1\nconv.i.v\npush.i.e 0\nconv.i.v\npush.i.e 2500\nconv.i.v\ncall.i " + bufferCreate +
                  " 3\npop.v.v global." + g[4] + "\n" + "push.i.e 8\nconv.i.v\npush.i.e 16\nconv.i.v\ncall.i " +
                  surfaceCreate + " 2\npop.v.v global." + g[5] + "\n" + "push.v global." + g[5] + "\ncall.i " +
                  setTarget + " 1\npopz.v\n" + "push.i.e 1\nconv.i.v\npush.i.e 255\nconv.i.v\ncall.i " + clear +
                  " 2\npopz.v\n" + "call.i " + resetTarget + " 0\npopz.v\n";
        p.Unit("tql_Room_room0_Create", create, 0, strings);
        p.Unit("tql_Object_obj_Step_0",
               "push.v global." + g[0] + "\npush.i.e 1\nadd.i.v\npop.v.v global." + g[0] + "\n" +
                   "push.i.e 3\nconv.i.v\npush.i.e 2\nconv.i.v\ncall.i " + helper + " 2\npopz.v\n",
               0, strings);
        p.Unit("tql_Script_helper",
               "push.i.e 7\nconv.i.v\npop.v.v local.100000\n" + std::string("push.s \"in helper\"\nconv.s.v\ncall.i ") +
                   show + " 1\npopz.v\n" + "push.v local.100000\nret.v\n",
               1, strings);
        return WriteBoxGame(p, strings, "DumpRun", 6, true);
    }

    // A unit's source text and the code offset where each of its lines
    // begins.
    struct SourceUnit {
        std::string text;
        std::vector<int32_t> lineOffsets;
    };
    // The debug-information file: a FORM with DBGI (per unit a record of
    // {code offset, source position} pairs) and SCPT (per unit a word that
    // holds the offset of its source text).
    static void WriteDebugFile(const std::string& path, const std::vector<SourceUnit>& units)
    {
        std::vector<uint8_t> b = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
        auto u32 = [&](uint32_t v) {
            const size_t at = b.size();
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
            return at;
        };
        auto set = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        auto chunk = [&](const char* tag) {
            b.insert(b.end(), tag, tag + 4);
            return u32(0);
        };
        const size_t dbgi = chunk("DBGI");
        u32(uint32_t(units.size()));
        std::vector<size_t> records;
        for (size_t i = 0; i < units.size(); ++i) records.push_back(u32(0));
        for (size_t i = 0; i < units.size(); ++i) {
            set(records[i], uint32_t(b.size()));
            const SourceUnit& u = units[i];
            u32(uint32_t(u.lineOffsets.size() * 2));
            size_t pos = 0;
            for (int32_t offset : u.lineOffsets) {
                u32(uint32_t(offset));
                u32(uint32_t(pos));
                pos = u.text.find('\n', pos) + 1;
            }
        }
        set(dbgi, uint32_t(b.size() - dbgi - 4));
        const size_t scpt = chunk("SCPT");
        u32(uint32_t(units.size()));
        std::vector<size_t> words;
        for (size_t i = 0; i < units.size(); ++i) words.push_back(u32(0));
        for (size_t i = 0; i < units.size(); ++i) {
            set(words[i], uint32_t(b.size()));
            const size_t textWord = u32(0);
            set(textWord, uint32_t(b.size()));
            b.insert(b.end(), units[i].text.begin(), units[i].text.end());
            b.push_back(0);
            while (b.size() % 4) b.push_back(0);
        }
        set(scpt, uint32_t(b.size() - scpt - 4));
        set(4, uint32_t(b.size() - 8));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }

    // Starts a process without waiting for it (the environment as
    // RunProcess gives it), its standard output and error into out.
    pid_t Start(std::vector<std::string> args, const std::string& out)
    {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = this->RunEnvironment();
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

    // Waits for the process and gives its exit code (minus the signal that
    // ended it). The watchdog ends a process that uses more than cpuSeconds
    // of processor time, or hangs without running past the wall-clock
    // backstop (ChildWatchdog.h); the test then fails saying so.
    static int Wait(pid_t pid, double cpuSeconds, const char* what)
    {
        const TestSupport_ChildEnd end = TestSupport_WaitChild(pid, cpuSeconds, what);
        if (end.byWatchdog) ADD_FAILURE() << end.how;
        if (TestSupport_EndedByOwnWatchdog(end.code)) ADD_FAILURE() << what << ": " << TestSupport_OwnWatchdogWords(end.code);
        return end.code;
    }

    // The port the runner logged; 0 once it has ended (it is then reaped,
    // and m_runnerEnd says how), whether by itself or by the watchdog.
    int PortLogged(pid_t pid, const std::string& debugLog)
    {
        const std::string mark = "Debugger: listening on 127.0.0.1:";
        int port = 0;
        const TestSupport_ChildEnd end = TestSupport_WatchChild(
            pid, kCaptureProcessorSeconds,
            [&] {
                const std::string text = ReadText(debugLog);
                const size_t at = text.find(mark);
                if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
                port = std::atoi(text.c_str() + at + mark.size());
                return true;
            },
            "the runner");
        m_runnerEnd = end.how;
        return port;
    }
    std::string m_runnerEnd;
};

TEST_F(DebuggerRun, ClientPausesBreaksRestartsAndLeaves)
{
    const std::string game = WritePackage();
    const std::string output = Path("output.txt");
    const std::string debugLog = Path("debug.txt");
    // Not headless: a headless run ends once a room's creation code has run.
    // The left button goes down over the instance after the second frame and
    // stays down: the next pause sees the press.
    std::ofstream(Path("input.txt")) << "2 move 50 50\n2 down 1 50 50\n";
    const pid_t runner = Start({E2E_DEBUGGER_RUNNER, "100000", Path("last.png"), "-input", Path("input.txt"), "-game",
                                game, "-output", output, "-debugoutput", debugLog},
                               Path("log.txt"));
    ASSERT_GT(runner, 0);
    const int port = PortLogged(runner, debugLog);
    if (port <= 0) FAIL() << "no port logged: " << m_runnerEnd << "\n" << ReadText(debugLog) << ReadText(Path("log.txt"));
    const pid_t client =
        Start({"/usr/bin/python3", std::string(RUNNER_SOURCE_DIR) + "/tests/e2e/debugger/debugger_client.py", "--port",
               std::to_string(port), "--log", output, "--package", game, "--pkgreader",
               std::string(RUNNER_SOURCE_DIR) + "/tools/pkgreader", "--greeting", kNetGreeting, "--answer",
               Hex({kNetAnswerWord1, kNetAnswerWord2, uint32_t(kNetAnswerSize), 0}), "--confirm",
               Hex({kNetConfirmWord1, kNetConfirmWord2, uint32_t(kNetConfirmSize)})},
              Path("client.txt"));
    ASSERT_GT(client, 0);
    const int clientExit = Wait(client, kClientProcessorSeconds, "the debugger client");
    const int runnerExit = Wait(runner, kCaptureProcessorSeconds, "the runner");
    const std::string said = ReadText(Path("client.txt"));
    EXPECT_EQ(clientExit, 0) << said << "\n--- output\n" << ReadText(output) << "\n--- debug\n" << ReadText(debugLog);
    for (const char* step : {"handshake", "structure", "resume", "pause", "click", "batch", "unknown", "breakpoint",
                             "steps", "restart", "error", "disconnect"})
        EXPECT_NE(said.find(std::string("ok ") + step + "\n"), std::string::npos) << step << "\n" << said;
    EXPECT_EQ(runnerExit, 0) << ReadText(Path("log.txt"));
    const std::string out = ReadText(output);
    EXPECT_NE(out.find("Debugger connected\n"), std::string::npos);
    EXPECT_NE(out.find("Debugger disconnected\n"), std::string::npos);
}

// The state dumps against a run held at a breakpoint inside a script called
// with two arguments that has set a local (debugger/dumps_client.py): status,
// the interpreter's state with every section, the instance record, data
// structures, a buffer page, a surface's pixels, writes, watches assembled
// here, and handles that name nothing.
TEST_F(DebuggerRun, DumpsWhileHeldInsideAScript)
{
    const std::string game = WriteDumpsPackage();
    const std::string output = Path("output.txt");
    const std::string debugLog = Path("debug.txt");
    const pid_t runner = Start({E2E_DEBUGGER_RUNNER, "100000", Path("last.png"), "-game", game, "-output", output,
                                "-debugoutput", debugLog},
                               Path("log.txt"));
    ASSERT_GT(runner, 0);
    const int port = PortLogged(runner, debugLog);
    if (port <= 0) FAIL() << "no port logged: " << m_runnerEnd << "\n" << ReadText(debugLog) << ReadText(Path("log.txt"));
    // Watches: self.x + 1 (the variable fixed up by name at offset 0), and a
    // division by zero.
    const std::vector<uint8_t> plusOne = Assembled("push.v self.0\npush.i.e 1\nconv.i.v\nadd.v.v\n");
    const std::vector<uint8_t> failing = Assembled("push.i.e 1\npush.i.e 0\ndiv.i.i\n");
    const pid_t client =
        Start({"/usr/bin/python3", std::string(RUNNER_SOURCE_DIR) + "/tests/e2e/debugger/dumps_client.py", "--port",
               std::to_string(port), "--log", output, "--greeting", kNetGreeting, "--answer",
               Hex({kNetAnswerWord1, kNetAnswerWord2, uint32_t(kNetAnswerSize), 0}), "--confirm",
               Hex({kNetConfirmWord1, kNetConfirmWord2, uint32_t(kNetConfirmSize)}), "--watch", HexBytes(plusOne),
               "--failing-watch", HexBytes(failing)},
              Path("client.txt"));
    ASSERT_GT(client, 0);
    const int clientExit = Wait(client, kClientProcessorSeconds, "the debugger client");
    const int runnerExit = Wait(runner, kCaptureProcessorSeconds, "the runner");
    const std::string said = ReadText(Path("client.txt"));
    EXPECT_EQ(clientExit, 0) << said << "\n--- output\n" << ReadText(output) << "\n--- debug\n" << ReadText(debugLog);
    for (const char* step : {"held", "status", "state", "instance", "structures", "buffer", "pixels", "writes",
                             "watches", "handles", "resumed"})
        EXPECT_NE(said.find(std::string("ok ") + step + "\n"), std::string::npos) << step << "\n" << said;
    EXPECT_EQ(runnerExit, 0) << ReadText(Path("log.txt"));
}

// The plain capture runner opens nothing, whatever options it starts with:
// its runs end without a listener.
TEST_F(DebuggerRun, NoRunListensWithoutTheOpener)
{
    const std::string game = WritePackage();
    const std::vector<std::vector<std::string>> optionSets = {
        {"-headless"},
        {"-debug", "-networkdebug", "-audiodebug"},
        {"-profiledump", "prof.txt", "1", "-software", "-intel", "-multivb", "-sleepmargin", "2"},
    };
    for (size_t i = 0; i < optionSets.size(); ++i) {
        const std::string debugLog = Path("debug" + std::to_string(i) + ".txt");
        std::vector<std::string> args = {E2E_CAPTURE_RUNNER, "20", Path("last.png"), "-game", game, "-debugoutput",
                                         debugLog};
        args.insert(args.end(), optionSets[i].begin(), optionSets[i].end());
        const int code = RunProcess(args);
        EXPECT_EQ(code, 0) << i << "\n" << Log();
        const std::string text = ReadText(debugLog);
        EXPECT_NE(text.find("Debug Init Remote Interface\n"), std::string::npos) << i;
        EXPECT_EQ(text.find("Debugger: listening"), std::string::npos) << i;
    }
}

}  // namespace
