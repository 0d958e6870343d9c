// Whole runs of the capture runner as a process of its own, on SDL's
// offscreen driver, with the save area in the test's own temporary folder
// (named by FolderName; Base is ::testing::Test or a TestWithParam):
// RunProcess starts it with stdout and stderr in log.txt (or apart) and gives its exit
// code (a negative signal number when a signal ended it); Log reads log.txt.
// The runner's own watchdog (ChildWatchdog.h) ends a run that uses more
// processor time than its budget; the test then fails saying so.
// The runner's sound device is the one the test's alsoft.conf names: OpenAL
// Soft's null backend unless the test wrote its own file there first.
#pragma once
#include "ChildWatchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

template <class Base = ::testing::Test>
class CaptureRunTest : public Base {
protected:
    // The test's folder under the temporary folder.
    virtual std::string FolderName() const = 0;

    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / FolderName();
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "xdg");
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!Base::HasFailure()) std::filesystem::remove_all(m_dir, ec);
    }
    std::string Path(const std::string& n) const { return (m_dir / n).string(); }
    // Variables (NAME=value) added to the environment of the runners started.
    std::vector<std::string> m_extraEnvironment;

    // The environment a runner started by a test gets: this process's, less
    // its display, sound and folder settings, with the offscreen video
    // driver, folders inside the test's own and a null sound back end.
    std::vector<std::string> RunEnvironment() const
    {
        const std::string soundConfig = Path("alsoft.conf");
        if (!std::filesystem::exists(soundConfig)) std::ofstream(soundConfig) << "[general]\ndrivers = null\n";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("TMPDIR=", 0) == 0 ||
                v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                v.rfind("ALSOFT_CONF=", 0) == 0 || v.rfind("ALSOFT_DRIVERS=", 0) == 0 ||
                v.rfind("TQL_COLLECT_EVERY=", 0) == 0)
                continue;
            env.push_back(v);
        }
        env.insert(env.end(), m_extraEnvironment.begin(), m_extraEnvironment.end());
        env.push_back("SDL_VIDEODRIVER=offscreen");
        env.push_back("XDG_DATA_HOME=" + Path("xdg"));
        env.push_back("TMPDIR=" + m_dir.string());   // the runner's temporary folder
        env.push_back("ALSOFT_CONF=" + soundConfig);
        return env;
    }

    // Starts args[0] with the run's environment, standard output to outPath
    // and standard error to errPath (to outPath when errPath is empty);
    // posix_spawn's result.
    int SpawnProcess(std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                     pid_t& pid)
    {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = RunEnvironment();
        std::vector<char*> envp;
        for (std::string& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!errPath.empty()) posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        return rc;
    }

    // With apart, standard output goes to log.txt and standard error to
    // err.txt (ErrLog) instead of both to log.txt.
    int RunProcess(std::vector<std::string> args, bool apart = false)
    {
        pid_t pid = 0;
        const int rc = SpawnProcess(args, Path("log.txt"), apart ? Path("err.txt") : std::string(), pid);
        if (rc != 0) return -1000 - rc;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -999;
        const int code = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
        if (TestSupport_EndedByOwnWatchdog(code)) ADD_FAILURE() << args[0] << ": " << TestSupport_OwnWatchdogWords(code);
        return code;
    }
    std::string Log() const { return ReadLog("log.txt"); }
    std::string ErrLog() const { return ReadLog("err.txt"); }
    std::string ReadLog(const char* name) const
    {
        std::ifstream f(Path(name), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::filesystem::path m_dir;
};
