// LÖVE 11 as the comparison of a benchmark: a game folder made of the given
// files (conf.lua, main.lua, pictures) in the temporary folder, run by `love`
// under SDL's offscreen driver with the given arguments; what the game prints
// as "name value" lines comes back by name, with the process's CPU time.
#pragma once
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

struct LoveRun {
    bool ran = false;                       // love started, ended with status 0 and printed a value
    std::map<std::string, double> values;   // the last value printed under each name
    double cpuSeconds = 0;                  // user and system time of the process
    double wallSeconds = 0;                 // from the spawn to the process's end
    double Value(const std::string& name) const
    {
        auto it = values.find(name);
        return it == values.end() ? 0 : it->second;
    }
};

// Runs a program (found on the PATH when it names no folder) with the given
// arguments under SDL's offscreen driver, env's "NAME=value" entries added to
// the environment, and collects the "name value" lines it prints; a run is
// cut off after timeoutSeconds and counts as not run.
inline LoveRun Bench_RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}, int timeoutSeconds = 120)
{
    LoveRun run;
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

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc == 0) {
        std::string text;
        char buf[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            struct pollfd pfd = {out[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&pfd, 1, int(left.count())) <= 0) {
                kill(pid, SIGKILL);
                text.clear();
                break;
            }
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, size_t(n));
        }
        int status = 0;
        struct rusage usage {};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                const size_t blank = line.rfind(' ');
                if (blank == std::string::npos) continue;
                char* end = nullptr;
                const double v = std::strtod(line.c_str() + blank + 1, &end);
                if (end != line.c_str() + blank + 1) run.values[line.substr(0, blank)] = v;
            }
            run.ran = !run.values.empty();
            run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        }
    }
    close(out[0]);
    return run;
}

// files: (name, contents) pairs written into the game folder; args: the
// game's own arguments; env: extra "NAME=value" entries for the process.
// LÖVE shows its error screen until it is closed when a script fails: a run
// is cut off after timeoutSeconds and counts as not run.
inline LoveRun Love_Run(const std::string& tag, const std::vector<std::pair<std::string, std::string>>& files,
                        const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
                        int timeoutSeconds = 120)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / (tag + "_love_" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const auto& [name, contents] : files) std::ofstream(dir / name, std::ios::binary) << contents;
    std::vector<std::string> all = {dir.string()};
    all.insert(all.end(), args.begin(), args.end());
    LoveRun run = Bench_RunProgram("love", all, env, timeoutSeconds);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return run;
}

// A file's bytes, for a game folder's file copied from elsewhere ("" when unreadable).
inline std::string Love_File(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// False, with the benchmark skipped, when LÖVE is not installed or did not run.
inline bool Love_Ran(benchmark::State& state, const LoveRun& run)
{
    if (!run.ran) state.SkipWithError("LOVE 11 (love) is not installed or did not run");
    return run.ran;
}
