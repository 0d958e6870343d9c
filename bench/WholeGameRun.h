// A whole program run as a benchmark sees it: started with SDL's offscreen
// driver, its standard output read line by line as it comes, and at every
// line "mark NAME" the processor time it has used so far read from /proc,
// for the whole process (every thread) and for its main thread apart. What
// it prints as "name value" comes back by name, with the process's total
// processor time and wall time at its end.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ProcessMark {
    double processCpu = 0;   // seconds on a processor, all threads of the process
    double mainCpu = 0;      // seconds on a processor, its main thread
    double wall = 0;         // seconds since the spawn
    double switches = 0;     // context switches so far (voluntary and not), all threads of the process
};

struct SampledRun {
    bool ran = false;                        // exited with status 0
    std::map<std::string, double> values;    // the last value printed under each name
    std::map<std::string, ProcessMark> marks;
    double cpuSeconds = 0;                   // user and system time of the whole process
    double wallSeconds = 0;
    double peakResidentMB = 0;               // the process's largest resident set
    std::string text;                        // everything it printed
    double Value(const std::string& name) const
    {
        auto it = values.find(name);
        return it == values.end() ? 0 : it->second;
    }
    // Processor seconds between two marks (-1 when one is missing).
    double ProcessCpu(const std::string& from, const std::string& to) const
    {
        auto a = marks.find(from), b = marks.find(to);
        return a == marks.end() || b == marks.end() ? -1 : b->second.processCpu - a->second.processCpu;
    }
    double MainCpu(const std::string& from, const std::string& to) const
    {
        auto a = marks.find(from), b = marks.find(to);
        return a == marks.end() || b == marks.end() ? -1 : b->second.mainCpu - a->second.mainCpu;
    }
    double Switches(const std::string& from, const std::string& to) const
    {
        auto a = marks.find(from), b = marks.find(to);
        return a == marks.end() || b == marks.end() ? -1 : b->second.switches - a->second.switches;
    }
    double Wall(const std::string& from, const std::string& to) const
    {
        auto a = marks.find(from), b = marks.find(to);
        return a == marks.end() || b == marks.end() ? -1 : b->second.wall - a->second.wall;
    }
};

// Nanoseconds a thread has run (the first field of its schedstat).
inline double ThreadRunSeconds(pid_t pid, const std::string& task)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + task + "/schedstat");
    unsigned long long ns = 0;
    f >> ns;
    return double(ns) * 1e-9;
}

// Context switches of a thread so far (its status's voluntary and
// nonvoluntary counts).
inline double ThreadSwitches(pid_t pid, const std::string& task)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + task + "/status");
    double n = 0;
    for (std::string line; std::getline(f, line);)
        if (line.find("ctxt_switches:") != std::string::npos) n += std::atof(line.c_str() + line.find(':') + 1);
    return n;
}

inline ProcessMark SampleProcess(pid_t pid, std::chrono::steady_clock::time_point start)
{
    ProcessMark m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        m.processCpu += ThreadRunSeconds(pid, e.path().filename().string());
        m.switches += ThreadSwitches(pid, e.path().filename().string());
    }
    m.mainCpu = ThreadRunSeconds(pid, std::to_string(pid));
    return m;
}

// Starts program (found on the PATH when it names no folder) with args,
// env's "NAME=value" entries added to the environment and SDL's offscreen
// driver; its standard output goes to stdoutFd (-1: nowhere), its standard
// error nowhere. 0 when it could not start.
inline pid_t SpawnOffscreen(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, int stdoutFd)
{
    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0) envStore.push_back(*e);
    envStore.push_back("SDL_VIDEODRIVER=offscreen");
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : 0;
}

// Runs program as SpawnOffscreen starts it, reading what it prints; cut off
// after timeoutSeconds (then not ran).
inline SampledRun RunSampled(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {}, int timeoutSeconds = 300)
{
    SampledRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnOffscreen(program, args, env, out[1]);
    close(out[1]);
    if (pid == 0) {
        close(out[0]);
        return run;
    }
    std::string pending;
    char buf[4096];
    bool cut = false;
    const auto deadline = start + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd pfd = {out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, int(left.count())) <= 0) {
            kill(pid, SIGKILL);
            cut = true;
            break;
        }
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, size_t(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            const std::string line = pending.substr(0, nl);
            run.text += line + "\n";
            if (line.rfind("mark ", 0) == 0) {
                run.marks[line.substr(5)] = SampleProcess(pid, start);
                continue;
            }
            const size_t blank = line.rfind(' ');
            if (blank == std::string::npos) continue;
            char* end = nullptr;
            const double v = std::strtod(line.c_str() + blank + 1, &end);
            if (end != line.c_str() + blank + 1) run.values[line.substr(0, blank)] = v;
        }
    }
    close(out[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) == pid && !cut && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.ran = true;
        run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        run.peakResidentMB = double(usage.ru_maxrss) / 1024.0;
    }
    return run;
}

// Runs program as RunSampled does, but for a stretch of wall time: the
// processor time between warmupSeconds and warmupSeconds + seconds after the
// spawn (marks "from" and "to"), then the process is ended. ran is set when
// it was still running at the end of the stretch.
inline SampledRun RunForSeconds(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env, double warmupSeconds, double seconds)
{
    SampledRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = SpawnOffscreen(program, args, env, -1);
    if (pid == 0) return run;
    auto sleepUntil = [&](double t) {
        const auto at = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(t));
        while (std::chrono::steady_clock::now() < at) usleep(2000);
    };
    sleepUntil(warmupSeconds);
    int status = 0;
    const bool alive = waitpid(pid, &status, WNOHANG) == 0;
    if (alive) {
        run.marks["from"] = SampleProcess(pid, start);
        sleepUntil(warmupSeconds + seconds);
        run.ran = waitpid(pid, &status, WNOHANG) == 0;
        if (run.ran) run.marks["to"] = SampleProcess(pid, start);
        kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
    return run;
}
