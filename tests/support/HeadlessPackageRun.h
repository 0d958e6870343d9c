// Whole runs of a package in this process, headless: the start-up fixture
// with the window offscreen, the save area under the test's own folder, and
// WinMain started with the given arguments (no compiled game).
#pragma once
#include "runtime_startup/StartupFixture.h"

#include "graphics/GR_Window.h"
#include "runtime/RunnerPaths.h"
#include "runtime/TorvaneM.h"

#include <cstdlib>
#include <string>
#include <vector>

class HeadlessPackageRun : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        g_bHeadless = true;
        g_bWindowOffscreen = true;
        Runner_ResetDirectories();
        setenv("XDG_DATA_HOME", Path("xdg").c_str(), 1);
        // The runner's temporary folder is made inside the test's own.
        const char* tmp = std::getenv("TMPDIR");
        m_hadTmp = tmp != nullptr;
        if (tmp) m_tmp = tmp;
        setenv("TMPDIR", Path("").c_str(), 1);
    }
    void TearDown() override
    {
        Runner_ResetDirectories();
        unsetenv("XDG_DATA_HOME");
        if (m_hadTmp) setenv("TMPDIR", m_tmp.c_str(), 1);
        else unsetenv("TMPDIR");
        StartupTest::TearDown();
    }
    bool m_hadTmp = false;
    std::string m_tmp;
    static int RunWinMain(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return WinMain(int(argv.size()), argv.data(), nullptr);
    }
    // Runs the package headless in a child process, the game's output in
    // the file output (and the runner's in debugOutput when named), and
    // expects the process to end with exitCode: a headless run ends the
    // process as the game ends.
    void ExpectRunExits(const std::string& game, const std::string& output, int exitCode,
                        const std::string& debugOutput = "")
    {
        GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this test's folder
        std::vector<std::string> args = {"runner", "-game", game, "-headless", "-output", output};
        if (!debugOutput.empty()) {
            args.push_back("-debugoutput");
            args.push_back(debugOutput);
        }
        EXPECT_EXIT(
            {
                RunWinMain(args);
                std::_Exit(3);  // never reached
            },
            ::testing::ExitedWithCode(exitCode), "");
    }
};
