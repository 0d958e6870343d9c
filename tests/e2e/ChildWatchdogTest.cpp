// The watchdogs of the processes tests start (tests/support/ChildWatchdog.h):
// they count processor time, so a child that spins is ended however loaded
// the machine is, one that waits or finishes is not, and the ending is said
// in words.
#include "ChildWatchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

pid_t StartShell(const char* script)
{
    char sh[] = "/bin/sh", c[] = "-c";
    std::string text = script;
    char* argv[] = {sh, c, text.data(), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

struct WaitCase {
    const char* what;
    const char* script;
    bool byWatchdog;
    int code;
    const char* words;
};

TEST(ChildWatchdog, EndsAChildThatSpinsPastItsProcessorBudgetOnly)
{
    const WaitCase kCases[] = {
        {"a child that spins", "while :; do :; done", true, -999, "more than its budget of 0.5"},
        {"a child that waits, then exits", "sleep 1; exit 3", false, 3, "exited with 3"},
        {"a child that a signal ends", "kill -TERM $$", false, -SIGTERM, "ended by signal 15"},
    };
    for (const WaitCase& c : kCases) {
        const pid_t pid = StartShell(c.script);
        ASSERT_GT(pid, 0) << c.what;
        const TestSupport_ChildEnd end = TestSupport_WaitChild(pid, 0.5, "the child");
        EXPECT_EQ(end.byWatchdog, c.byWatchdog) << c.what << ": " << end.how;
        if (!c.byWatchdog) {
            EXPECT_EQ(end.code, c.code) << c.what;
        }
        EXPECT_NE(end.how.find(c.words), std::string::npos) << c.what << ": " << end.how;
        EXPECT_EQ(kill(pid, 0), -1) << c.what << ": the child must be gone";
    }
}

TEST(ChildWatchdog, WaitingEndsWhenTheConditionHoldsAndLeavesTheChildRunning)
{
    const pid_t pid = StartShell("sleep 60");
    ASSERT_GT(pid, 0);
    int calls = 0;
    const TestSupport_ChildEnd end = TestSupport_WatchChild(pid, 10, [&] { return ++calls == 3; }, "the child");
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(end.byWatchdog);
    EXPECT_EQ(end.code, -999);
    EXPECT_EQ(kill(pid, 0), 0) << "still running";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A process that arms its own watchdog and then spins is ended by SIGXCPU
// once it has used its budget, with one line on standard error; the words
// the waiting test gives for it name the watchdog.
TEST(ChildWatchdog, AnOwnWatchdogEndsTheProcessByItsProcessorTime)
{
    char path[] = "/tmp/tql_watchdog_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fd, 2);
        TestSupport_ArmOwnWatchdog(1);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    const int code = -WTERMSIG(status);
    EXPECT_EQ(code, -SIGXCPU);
    EXPECT_TRUE(TestSupport_EndedByOwnWatchdog(code));
    EXPECT_NE(TestSupport_OwnWatchdogWords(code).find("processor time"), std::string::npos);
    EXPECT_FALSE(TestSupport_EndedByOwnWatchdog(-SIGTERM));
    std::ifstream f(path);
    std::stringstream said;
    said << f.rdbuf();
    unlink(path);
    EXPECT_EQ(said.str(), "watchdog: the run used more processor time than its budget; ended\n");
}

} // namespace
