/*
 * Drives the global output and debug consoles and checks what reaches standard output, the two log
 * files and the debugger hook, then checks an in-memory console's growing buffer on its own. The
 * fixture points the log settings at fresh files, its tests print and read those files back, and
 * teardown switches logging off. These settings are process-wide globals, so a test that changes
 * one has to put it back before the next one runs.
 */
#include "core/Console.h"
#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Points both log files at fresh temporary files and restores the settings after.
class ConsoleFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time from deleting each other's
        // files.
        auto dir = std::filesystem::temp_directory_path() / ("console_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        out = (dir / "out.log").string();
        dbg = (dir / "debug.log").string();
        // Text left from an earlier run could otherwise end up in the whole-file comparisons.
        std::filesystem::remove(out);
        std::filesystem::remove(dbg);
        g_bOutputLog = true;
        g_OutputLogName = out;
        g_bDebugOutputLog = true;
        g_DebugOutputLogName = dbg;
    }
    void TearDown() override
    {
        g_bOutputLog = g_bDebugOutputLog = false;
        g_OutputLogName.clear();
        g_DebugOutputLogName.clear();
        g_bNoStdout = false;
        std::filesystem::remove_all(std::filesystem::path(out).parent_path());
    }
    std::string out, dbg;
};

} // namespace

TEST_F(ConsoleFiles, EachConsoleWritesItsOwnFile)
{
    testing::internal::CaptureStdout();
    g_OutputConsole->Output("hello %d\n", 42);
    g_DebugConsole->Output("Get Resolution\n");
    std::string stdoutText = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stdoutText, "hello 42\nGet Resolution\n");
    EXPECT_EQ(ReadFile(out), "hello 42\n");
    EXPECT_EQ(ReadFile(dbg), "Get Resolution\n");
}

TEST_F(ConsoleFiles, HeadlessPrintsNothingButStillLogs)
{
    g_bNoStdout = true;
    testing::internal::CaptureStdout();
    g_OutputConsole->Output("quiet line\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadFile(out), "quiet line\n");
}

TEST_F(ConsoleFiles, LongLinesAndPercentSignsArriveWhole)
{
    // With its newline this is 10001 characters, well past kConsoleLineLimit, which cuts the
    // debugger copy but not standard output or the file.
    std::string longLine(10000, 'x');
    longLine += "\n";
    testing::internal::CaptureStdout();
    g_OutputConsole->Output("%s", longLine.c_str());
    g_OutputConsole->Output("%s", "100% sure\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), longLine + "100% sure\n");
    EXPECT_EQ(ReadFile(out), longLine + "100% sure\n");
}

TEST_F(ConsoleFiles, DebuggerCopyIsCutAtTheLineLimit)
{
    // Static, so that the lambda below can reach it without a capture and still convert to a plain
    // function pointer.
    static std::string received;
    received.clear();
    g_pDebugAppendOutput = [](const char* t) { received += t; };
    g_bNoStdout = true;
    g_DebugConsole->Output("%s", std::string(5000, 'y').c_str());
    g_pDebugAppendOutput = Console_NoDebuggerCopy;
    EXPECT_EQ(received.size(), kConsoleLineLimit - 1);
    EXPECT_EQ(ReadFile(dbg).size(), 5000u);
}

TEST(Console, NullFormatWritesNothing)
{
    testing::internal::CaptureStdout();
    g_OutputConsole->Output(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ErrStreamConsole, KeepsEverythingAndGrowsByPieceSize)
{
    TErrStreamConsole c;
    EXPECT_EQ(c.Capacity(), 102400u);
    EXPECT_STREQ(c.Text(), "");
    std::string piece(1024, 'a');
    size_t lastCap = c.Capacity();
    for (int i = 0; i < 200; ++i) {
        c.Output("%s", piece.c_str());
        if (c.Capacity() != lastCap) {
            // Growth adds the piece's 1024 bytes and 1024 more. The first 102400 bytes hold fewer
            // than 100 pieces with their terminator, so 200 pieces make the buffer grow dozens of
            // times.
            EXPECT_EQ(c.Capacity(), lastCap + 1024 + 1024);
            lastCap = c.Capacity();
        }
    }
    EXPECT_EQ(c.Length(), 200u * 1024u);
    EXPECT_EQ(std::string(c.Text()), std::string(200 * 1024, 'a'));
}
