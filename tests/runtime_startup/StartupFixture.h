// Shared set-up of the start-up tests: the debug console captured in memory,
// the command-line switches and console flags restored afterwards, and a
// unique temporary folder per test.
#pragma once
#include "core/Console.h"
#include "core/Error.h"
#include "runtime/CommandLine.h"
#include "runtime/Options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CommandLine_ResetAll();
        m_savedConsole = g_DebugConsole;
        g_DebugConsole = &m_log;
        m_headless = g_bHeadless;
        m_noStdout = g_bNoStdout;
        m_showErrors = g_ShowErrors;
        m_outputLog = g_bOutputLog;
        m_debugLog = g_bDebugOutputLog;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        m_dir = std::filesystem::temp_directory_path() / ("startup_" + std::to_string(getpid()) + "_" + name);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override
    {
        g_DebugConsole = m_savedConsole;
        g_bHeadless = m_headless;
        g_bNoStdout = m_noStdout;
        g_ShowErrors = m_showErrors;
        g_bOutputLog = m_outputLog;
        g_OutputLogName.clear();
        g_bDebugOutputLog = m_debugLog;
        g_DebugOutputLogName.clear();
        g_bInAWindow = false;
        CommandLine_ResetAll();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string Log() const { return m_log.Text() ? std::string(m_log.Text(), m_log.Length()) : std::string(); }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }
    void WriteFile(const std::string& name, const std::string& text) const
    {
        std::filesystem::path p = m_dir / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    TErrStreamConsole m_log;
    tagIConsole* m_savedConsole = nullptr;
    bool m_headless = false, m_noStdout = false, m_showErrors = true, m_outputLog = false, m_debugLog = false;
    std::filesystem::path m_dir;
};
