// Whole runs of the runner against a loopback peer in Python: the peer as a
// child process whose output comes through a pipe (its first line, the port
// it took, can be read before the run starts), and the assembly of the
// games' units (globals, async_load, a branch, text buffers, the data
// event's lines).
#pragma once
#include "BytecodePackage.h"
#include "PackageWriter.h"

#include "e2e/harness/CaptureRunFixture.h"
#include "platform/Socket.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

// The Python peer as a child process: its output through a pipe, and its
// input a pipe that closes when the run has ended (Finish), so that a peer
// still waiting for the runner fails at once rather than at a deadline.
struct Peer {
    pid_t pid = -1;
    int out = -1;
    int in = -1;
    std::string text;

    // Starts /usr/bin/python3 with the arguments (the script first).
    bool Start(const std::vector<std::string>& args)
    {
        int fds[2], input[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        if (pipe2(input, O_CLOEXEC) != 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        std::vector<std::string> all = {"/usr/bin/python3"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_adddup2(&fa, input[0], 0);
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        close(input[0]);
        out = fds[0];
        in = input[1];
        return rc == 0;
    }
    // The first line (the peer's port); "" when the peer ends without one.
    // The wait is bounded by the wall-clock backstop only (ChildWatchdog.h):
    // a peer that is merely slow on a loaded machine is waited for.
    std::string FirstLine()
    {
        while (text.find('\n') == std::string::npos) {
            SocketPollEntry e{out, kSocketPollIn, 0};
            if (Socket_Poll(&e, 1, int64_t(kTestSupport_WallBackstopSeconds) * 1000000) != 1) break;
            char buf[256];
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, size_t(n));
        }
        const size_t end = text.find('\n');
        return end == std::string::npos ? "" : text.substr(0, end);
    }
    // Tells the peer that the run has ended and waits for the peer's end;
    // its output and exit code.
    int Finish()
    {
        if (in >= 0) close(in);   // the run has ended
        in = -1;
        char buf[4096];
        for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
        close(out);
        out = -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -999;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Peer()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
        if (in >= 0) close(in);
    }
};

// Assembly of the games' units.
struct NetScript {
    BytecodeText c;
    uint32_t asyncLoad = c.p.Add("async_load", false, -6, 0);
    int labels = 0;

    std::string Async(const char* key)
    {
        return c.Str(key) + "push.b.v self." + std::to_string(asyncLoad) + "\ncall.i " +
               std::to_string(c.p.Add("ds_map_find_value", true)) + " 2\n";
    }
    std::map<std::string, uint32_t> globals;
    uint32_t GlobalId(const char* name)
    {
        auto it = globals.find(name);
        if (it == globals.end()) it = globals.emplace(name, c.p.Add(name, false, -5, int32_t(globals.size()))).first;
        return it->second;
    }
    std::string Global(const char* name) { return "push.v global." + std::to_string(GlobalId(name)) + "\n"; }
    std::string SetGlobal(const char* name, const std::string& value)
    {
        return value + "pop.v.v global." + std::to_string(GlobalId(name)) + "\n";
    }
    std::string PrintNumber(const std::string& value) { return c.Print(c.Call("string", {value})); }
    // Runs body when a equals b.
    std::string When(const std::string& a, const std::string& b, const std::string& body)
    {
        const std::string skip = "skip" + std::to_string(labels++);
        return a + b + "set.v.v eq\nbf " + skip + "\n" + body + skip + ":\n";
    }
    // A buffer of the text (buffer_text: no terminator, or buffer_string: with one).
    std::string TextBuffer(const char* name, const char* text, bool terminated)
    {
        return SetGlobal(name, c.Call("buffer_create", {c.Num(64), c.Num(0), c.Num(1)})) +
               c.Do(c.Call("buffer_write", {Global(name), c.Num(terminated ? 11 : 13), c.Str(text)}));
    }
    // The data event's lines: type, size, the payload in Base64; "end" ends the game.
    std::string DataLines()
    {
        const std::string payload =
            c.Call("buffer_base64_encode", {Async("buffer"), c.Num(0), Async("size")});
        return PrintNumber(Async("type")) + PrintNumber(Async("size")) + c.Print(payload) +
               When(payload, c.Str("ZW5k"), c.Do(c.Call("game_end", {})));
    }
    std::string Write(const std::string& path, const std::string& create, const std::string& event)
    {
        std::vector<std::string> strings;
        c.p.Unit("tql_Object_obj_Create_0", create, 0, strings);
        c.p.Unit("tql_Object_obj_Other_68", event, 0, strings);
        BytecodePackage::OneObjectRoom spec{"NetRun", "Net Run", 64, 48, {{0, 0}, {7, 1, 68}}};
        spec.globals = int32_t(globals.size());
        c.p.WriteOneObjectGame(path, spec, strings);
        return path;
    }
};

// The capture runner of tests/e2e as a process of its own on the real clock:
// the frame count is only the deadline, the games end themselves.
class NetPackageRun : public CaptureRunTest<> {
protected:
    // The game's lines go to game.txt, the runner's to log.txt.
    int Run(const std::string& game, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {NET_CAPTURE_RUNNER, "1200", Path("frame.png"), "-realclock",
                                         "-game", game, "-output", Path("game.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProcess(args);
    }
    // The game's lines from the first one on, in order.
    std::string Lines(const std::string& first) const
    {
        const std::string log = ReadLog("game.txt");
        const size_t at = log.find(first + "\n");
        if (at == std::string::npos) return "";
        std::string out;
        std::istringstream in(log.substr(at));
        // Without the runner's network lines: handshake steps, hex dumps,
        // clients coming and going, the reliable layer's discards.
        static const char* const kSkipped[] = {"handshake", "RCV", "WRI", "Client", "Socket Connected", "RELY:",
                                               "Already received", "frame "};
        for (std::string line; std::getline(in, line);) {
            bool skip = line.find(" :: ") != std::string::npos;
            for (const char* prefix : kSkipped) skip = skip || line.rfind(prefix, 0) == 0;
            if (!skip) out += line + "\n";
        }
        return out;
    }
    // A port nobody listens on now, for the runner's server.
    static uint16_t FreePort()
    {
        SocketHandle h = Socket_Open(SocketType::Stream);
        Socket_Bind(h, SocketAddress{Socket_LoopbackIp(), 0});
        SocketAddress local;
        Socket_LocalAddress(h, &local);
        Socket_Close(h);
        return local.port;
    }
};
