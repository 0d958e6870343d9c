// Input recording and playback tests: a run state of their own, a folder in
// the temporary folder for record files, the debug console collected, and
// the input state as named lists of numbers (the fields of a record).
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ConsoleText.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "runtime/IO.h"
#include "runtime/IO_Record.h"

namespace rectest {

using Fields = std::map<std::string, std::vector<long long>>;

// Widens each element to a number, so arrays of different element types share one map type, and a
// mismatch prints as numbers instead of characters.
template <class T>
std::vector<long long> Values(const T* v, size_t n)
{
    return std::vector<long long>(v, v + n);
}

// The keys must match the field names in distinct.txt, because the playback test looks them up
// with at(), which throws on an unknown name. A whole record decodes as 18 fields but gives 17
// entries here, since cursorX and cursorY share "cursor".
inline Fields StateFields(const InputState& s)
{
    // The two-dimensional button arrays are read as one row-major run: button b of device d lands
    // at index d * kIOButtons + b.
    constexpr size_t kButtons = kIOMouseDevices * kIOButtons;
    return {
        {"lastChar", {s.lastChar}},
        {"keyboardString", Values(s.keyboardString, kIOKeyboardStringMax + 1)},
        {"lastKey", {s.lastKey}},
        {"currentKey", {s.currentKey}},
        {"keysHeld", Values(s.keysHeld, kIOKeyCount)},
        {"keysReleased", Values(s.keysReleased, kIOKeyCount)},
        {"keysPressed", Values(s.keysPressed, kIOKeyCount)},
        {"lastButton", Values(s.lastButton, kIOMouseDevices)},
        {"currentButton", Values(s.currentButton, kIOMouseDevices)},
        {"buttonsHeld", Values(&s.buttonsHeld[0][0], kButtons)},
        {"buttonsReleased", Values(&s.buttonsReleased[0][0], kButtons)},
        {"buttonsPressed", Values(&s.buttonsPressed[0][0], kButtons)},
        {"wheelUp", Values(s.wheelUp, kIOMouseDevices)},
        {"wheelDown", Values(s.wheelDown, kIOMouseDevices)},
        {"cursor", {s.cursorX, s.cursorY}},
        {"mouseX", {s.mouseX}},
        {"mouseY", {s.mouseY}},
    };
}

struct RecordingTest : ::testing::Test {
    TErrStreamConsole log;
    tagIConsole* savedDebug = nullptr;
    std::filesystem::path dir;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        savedDebug = g_DebugConsole;
        g_DebugConsole = &log;
        g_pfnWindowKeyMap = IO_GetKeyMap;   // as the wiring installs it
        IO_ResetRunState();
        IO_Init();
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir = std::filesystem::temp_directory_path() / ("runtime_recording_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        IO_ResetRunState();
        // log is a member and dies with the fixture, so the global pointer must leave it before
        // then.
        g_DebugConsole = savedDebug;
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        TestSupport_ResetRunState();
    }
    // Only builds the name; nothing is created, so a test can name a file in a folder that does
    // not exist.
    std::string Path(const char* name) const { return (dir / name).string(); }
    std::string Log() const { return TestSupport_ConsoleText(log); }
};

}  // namespace rectest
