// Shared set-up of the start-up tests: the debug console captured in memory,
// the command-line switches and console flags restored afterwards, and a
// unique temporary folder per test.
#pragma once
#include "core/Console.h"
#include "core/Error.h"
#include "runtime/CommandLine.h"
#include "runtime/Options.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Names of parameterised tests contain slashes, which would otherwise turn the folder name
        // into a nested path.
        for (char& c : name)
            if (c == '/') c = '_';
        // The process id keeps test programs that run at the same time apart.
        m_dir = std::filesystem::temp_directory_path() / ("startup_" + std::to_string(getpid()) + "_" + name);
        // Removes what an interrupted run with the same process id and test may have left.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override
    {
        TestSupport_ResetRunState();
        // With an error code remove_all reports a failure without throwing out of the clean-up.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string Log() const { return TestSupport_ConsoleText(m_log); }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    void WriteFile(const std::string& name, const std::string& text) const
    {
        // Creates the folders in the name first, so "saves/first" works directly.
        std::filesystem::path p = m_dir / name;
        std::filesystem::create_directories(p.parent_path());
        // The stream is a temporary, so the file is flushed and closed when this statement ends.
        std::ofstream(p, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as empty text.
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    TErrStreamConsole m_log;
    std::filesystem::path m_dir;
};
