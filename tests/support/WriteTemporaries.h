// Temporary files of writes that replace a file whole, as killed writers
// leave them, and the processes that own them: for the tests of the writers
// that remove the files of ended owners.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline std::string TestSupport_FileText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The owners of the temporary files below: this process (whose PID an
// earlier process may have had), a live child of
// this same program, a child that ended and was reaped, one that ended and
// is a zombie, and a live process of another program. Every child is ended
// and reaped when the owners go, whatever the test did.
class TestSupport_TemporaryOwners {
public:
    TestSupport_TemporaryOwners()
    {
        m_live = fork();
        if (m_live == 0)
            for (;;) pause();
        m_zombie = fork();
        if (m_zombie == 0) _exit(0);
        siginfo_t info{};
        m_ok = m_live > 0 && m_zombie > 0 && waitid(P_PID, id_t(m_zombie), &info, WEXITED | WNOWAIT) == 0;
        m_ended = fork();
        if (m_ended == 0) _exit(0);
        m_ok = m_ok && m_ended > 0 && waitpid(m_ended, nullptr, 0) == m_ended;
        char sleepName[] = "sleep", forever[] = "infinity";
        char* argv[] = {sleepName, forever, nullptr};
        // posix_spawn returns once the child runs the other program.
        m_ok = m_ok && posix_spawnp(&m_other, "sleep", nullptr, nullptr, argv, environ) == 0;
    }
    ~TestSupport_TemporaryOwners()
    {
        for (pid_t pid : {m_live, m_other})
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        if (m_zombie > 0) waitpid(m_zombie, nullptr, 0);
    }
    bool Ready() const { return m_ok; }
    pid_t Self() const { return getpid(); }
    pid_t LiveRunner() const { return m_live; }
    pid_t Zombie() const { return m_zombie; }
    pid_t Ended() const { return m_ended; }
    pid_t OtherProgram() const { return m_other; }

private:
    bool m_ok = false;
    pid_t m_live = -1, m_zombie = -1, m_ended = -1, m_other = -1;
};

struct TestSupport_LeftFile {
    std::string name;
    bool kept;
};

// The files a folder holds beside its target (a name too long for the long
// form of temporaries has the short one): temporaries of each owner, and
// files that only look like temporaries, which always stay.
inline std::vector<TestSupport_LeftFile> TestSupport_TemporariesBeside(const TestSupport_TemporaryOwners& o, const std::string& target)
{
    const bool shortForm = target.size() > 200;
    const std::string t = shortForm ? ".tql_tmp" : "." + target + ".tql_tmp";
    auto id = [](pid_t pid) { return std::to_string(pid); };
    std::vector<TestSupport_LeftFile> files = {
        // This PID's, but no write of this process: an earlier process had the PID.
        {t + id(o.Self()) + "_0", false},
        {t + id(o.LiveRunner()) + "_3", true},
        {t + id(o.Ended()) + "_0", false},
        {t + id(o.Ended()) + "_17", false},
        {t + id(o.Zombie()) + "_2", false},
        {t + id(o.OtherProgram()) + "_4", false},
        {t + id(o.Ended()) + "_", true},
        {t + id(o.Ended()) + "_1.bak", true},
        {t + "x_1", true},
        {t + "_1", true},
    };
    if (!shortForm) {
        files.push_back({target + ".tql_tmp" + id(o.Ended()) + "_1", true});   // not hidden
        files.push_back({".y.txt.tql_tmp" + id(o.Ended()) + "_5", true});       // another file's
    }
    return files;
}

// What a folder holds, against what it should: each file's presence, the
// target's contents and no temporary of the write itself.
inline void TestSupport_ExpectLeft(const std::string& folder, const std::vector<TestSupport_LeftFile>& files, const std::string& target,
                const std::string& contents, const std::string& what)
{
    for (const TestSupport_LeftFile& f : files)
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder + "/" + f.name)), f.kept) << what << ": " << f.name;
    EXPECT_EQ(TestSupport_FileText(folder + "/" + target), contents) << what;
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.symlink_status().type() == std::filesystem::file_type::regular) ++entries;
    size_t kept = 1;
    for (const TestSupport_LeftFile& f : files) kept += f.kept;
    EXPECT_EQ(entries, kept) << what << ": a file too many or too few";
}
