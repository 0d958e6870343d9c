// Watchdogs for the processes that tests start, which hold however loaded
// the machine is. A child is ended when it has used more processor time than
// its budget: time the machine gives to other work does not count, so a slow
// machine stretches a run without ending it. A child that hangs without
// running (blocked on a peer that never answers) is ended by a wall-clock
// backstop no shorter than the longest limit ctest gives any test
// (tests/CMakeLists.txt), so that ctest's own limit always comes first.
// An ending by a watchdog is said in words, for the test's failure message.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// The wall-clock backstop, in seconds: the whole-run folder's own limit, the
// longest of the suite (ctest's default is 600).
constexpr int kTestSupport_WallBackstopSeconds = 1800;

// The processor time a live process has used, in seconds (user and system
// time of all its threads, and of the children it has reaped); -1 when /proc
// does not show it.
inline double TestSupport_ProcessorSeconds(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    // The fields after the command name (which may hold blanks), from the state on.
    const char* p = std::strrchr(text, ')');
    if (!p) return -1;
    unsigned long long utime = 0, stime = 0;
    long long cutime = 0, cstime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld", &utime, &stime,
                    &cutime, &cstime) != 4)
        return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    return double(utime + stime + (unsigned long long)(cutime + cstime)) / double(ticks > 0 ? ticks : 100);
}

// How a waited-for child ended.
struct TestSupport_ChildEnd {
    int code = -999;        // exit code, or minus the signal that ended it
    bool byWatchdog = false;
    std::string how;        // in words, for failure messages
};

// Waits for a child (reaping it) while done() is false: polls until the
// child has ended, done() holds, or a watchdog ends the child (more than
// cpuSeconds of processor time, or the wall-clock backstop). With done()
// true the child is left running and code stays -999.
template <typename Done>
TestSupport_ChildEnd TestSupport_WatchChild(pid_t pid, double cpuSeconds, Done done, const char* what)
{
    TestSupport_ChildEnd end;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            end.code = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
            end.how = std::string(what) + (WIFSIGNALED(status) ? " was ended by signal " + std::to_string(WTERMSIG(status))
                                                                 : " exited with " + std::to_string(end.code));
            return end;
        }
        if (done()) return end;
        const double used = TestSupport_ProcessorSeconds(pid);
        const bool overBudget = used > cpuSeconds;
        const bool backstop =
            std::chrono::steady_clock::now() - start > std::chrono::seconds(kTestSupport_WallBackstopSeconds);
        if (overBudget || backstop) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            end.byWatchdog = true;
            end.how = std::string(what) + " was ended by the test's watchdog: " +
                      (overBudget ? "it used " + std::to_string(used) + " s of processor time, more than its budget of " +
                                        std::to_string(cpuSeconds) + " s"
                                  : "it ran " + std::to_string(kTestSupport_WallBackstopSeconds) +
                                        " s of wall-clock time (the backstop)");
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline TestSupport_ChildEnd TestSupport_WaitChild(pid_t pid, double cpuSeconds, const char* what)
{
    return TestSupport_WatchChild(pid, cpuSeconds, [] { return false; }, what);
}

// Processor-time budgets of the capture runners (tests/e2e/harness), in
// seconds of all their threads together (the software rasteriser runs on
// several): an ordinary run of a few hundred frames, and a whole game of
// Fennick played through ("-play"), thousands of frames in the checked build.
constexpr unsigned kCaptureProcessorSeconds = 600;
constexpr unsigned kFennickPlayProcessorSeconds = 2400;

// The watchdog a child arms on itself (the capture runners): SIGXCPU once it
// has used cpuSeconds of processor time (the soft limit of RLIMIT_CPU; a
// later call may raise it), and SIGALRM at the wall-clock backstop. Either
// writes one line saying so on standard error and ends the process by that
// signal, which the test that waits for it reports.
inline void TestSupport_ArmOwnWatchdog(unsigned cpuSeconds)
{
    struct Handler {
        static void Ended(int sig)
        {
            static const char cpu[] = "watchdog: the run used more processor time than its budget; ended\n";
            static const char wall[] = "watchdog: the run reached the wall-clock backstop; ended\n";
            const char* text = sig == SIGXCPU ? cpu : wall;
            const size_t len = sig == SIGXCPU ? sizeof cpu - 1 : sizeof wall - 1;
            (void)!write(2, text, len);
            const rlimit noCore{0, 0};   // the watchdog's ending leaves no core file
            setrlimit(RLIMIT_CORE, &noCore);
            signal(sig, SIG_DFL);
            raise(sig);
        }
    };
    rlimit limit{};
    if (getrlimit(RLIMIT_CPU, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || rlim_t(cpuSeconds) < limit.rlim_max ? rlim_t(cpuSeconds)
                                                                                                : limit.rlim_max;
        setrlimit(RLIMIT_CPU, &limit);
    }
    signal(SIGXCPU, Handler::Ended);
    signal(SIGALRM, Handler::Ended);
    alarm(kTestSupport_WallBackstopSeconds);
}

// Whether a child's exit code (minus a signal number) is an ending by its own
// watchdog, and the words for it.
inline bool TestSupport_EndedByOwnWatchdog(int code)
{
    return code == -SIGXCPU || code == -SIGALRM;
}
inline std::string TestSupport_OwnWatchdogWords(int code)
{
    return code == -SIGXCPU ? "the child was ended by its watchdog: it used more processor time than its budget"
                            : "the child was ended by its watchdog: it reached the wall-clock backstop of " +
                                  std::to_string(kTestSupport_WallBackstopSeconds) + " s";
}
