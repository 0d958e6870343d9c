/*
 * Turns command-line arguments into the global switches of a run. Runner_SplitCommandLine calls
 * Runner_NextArgument repeatedly to cut a text line into a vector, and Runner_ParseCommandLine
 * walks such a vector, writing to g_Settings, g_CoreSettings and the globals of the console and
 * error code. It also records the arguments in g_Arguments in the order they were read. Settings
 * missing from its opening resets carry over from the previous run, so earlier runs can affect the
 * result.
 */
#include "runtime/CommandLine.h"

#include "core/Console.h"
#include "core/Error.h"
#include "runtime/Options.h"

#include <cstdlib>
#include <cstring>

RunnerSettings g_Settings;
std::vector<std::string> g_Arguments;
void (*g_pfnInstallPhysicsAssertHandler)() = Runner_NoPhysicsAssertHandler;

size_t Runner_NextArgument(const char* line, size_t pos, std::string& argument, bool* found,
                           std::vector<std::string>* list)
{
    argument.clear();
    if (found) *found = false;
    if (!line) return pos;
    while (line[pos] != '\0' && static_cast<unsigned char>(line[pos]) <= 32) ++pos;
    if (line[pos] == '\0') return pos;
    // Quotes may open and close inside an argument: -dir="My Games"/x becomes -dir=My Games/x. A
    // pair of quotes with nothing between them yields an empty argument that still counts as
    // found, and an unclosed quote runs to the end of the line.
    bool quoted = false;
    for (; line[pos] != '\0'; ++pos) {
        char c = line[pos];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (static_cast<unsigned char>(c) <= 32 && !quoted) break;
        argument.push_back(c);
    }
    if (found) *found = true;
    if (list) list->push_back(argument);
    // The position is left on the separator or the terminator, and the next call skips the
    // separator.
    return pos;
}

std::vector<std::string> Runner_SplitCommandLine(const char* line)
{
    std::vector<std::string> out;
    std::string arg;
    // Starts true so that the first call is made. For the line "a b" the third call finds nothing,
    // appends nothing and ends the loop; a null line ends it at the first call.
    bool found = true;
    size_t pos = 0;
    while (found) pos = Runner_NextArgument(line, pos, arg, &found, &out);
    return out;
}

namespace {

void SwitchDebugOn()
{
    g_Settings.debugMode = true;
    g_Settings.debugFlags = 2;
    g_pfnInstallPhysicsAssertHandler();
}

const char kPlayerPrefix[] = "tqplayer:";
const char kPlayerUrlPrefix[] = "tqplayer://";

} // namespace

void Runner_ParseCommandLine(const std::vector<std::string>& args)
{
    RunnerSettings& s = g_Settings;
    s.debugMode = false;
    g_CoreSettings.externalCallsOff = false;
    s.record = false;
    s.playback = false;
    g_CoreSettings.oldExec = false;
    s.noAudio = false;
    s.debugFlags = 0;
    g_bInAWindow = false;
    g_Arguments.clear();

    bool multiVb = false;
    bool noVb = false;
    size_t i = 0;
    // The value after an option; past the end it is empty. Values are kept in
    // the argument list like every other argument.
    auto next = [&]() -> std::string {
        // Moves the loop's own index, so a value is consumed and not examined as an option: after
        // -game, an argument -debug is taken as the file name. At the end of the list nothing is
        // added to g_Arguments.
        if (i + 1 >= args.size()) return std::string();
        ++i;
        g_Arguments.push_back(args[i]);
        return args[i];
    };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        g_Arguments.push_back(a);
        if (a == "-debug") {
            // gameFile is not cleared by the resets above, so a file named earlier on this line or
            // in a previous run makes -debug have no effect.
            if (s.gameFile.empty()) SwitchDebugOn();
        } else if (a == "-trace") {
            s.trace = true;
        } else if (a == "-ext") {
            g_CoreSettings.externalCallsOff = true;
        } else if (a == "-noerrors") {
            g_ShowErrors = false;
        } else if (a == "-oldexec") {
            g_CoreSettings.oldExec = true;
        } else if (a == "-noaudio") {
            s.noAudio = true;
        } else if (a == "-inawindow") {
            g_bInAWindow = true;
        } else if (a == "-game") {
            s.gameFile = next();
        } else if (a == "-exit") {
            s.exitGameFile = next();
        } else if (a == "-dir") {
            s.dirArgument = next();
        } else if (a == "-record") {
            s.record = true;
            s.recordFile = next();
        } else if (a == "-steam") {
            s.steam = true;
        } else if (a == "-software") {
            s.softwareVertexProcessing = true;
        } else if (a == "-intel") {
            s.intelManualClears = true;
            s.intelBatch = true;
        } else if (a == "-audiodebug") {
            // Adds its bit to the flags already present: -debug followed by -audiodebug gives 2 |
            // 0x10 = 0x12.
            s.debugFlags |= 0x10;
        } else if (a == "-networkdebug") {
            s.networkDebug = true;
        } else if (a == "-vanillaGFX") {
            s.vanillaGfx = true;
        } else if (a == "-playback") {
            s.playback = true;
            s.recordFile = next();
        } else if (a == "-output") {
            g_bOutputLog = true;
            g_OutputLogName = next();
        } else if (a == "-debugoutput") {
            g_bDebugOutputLog = true;
            g_DebugOutputLogName = next();
        } else if (a == "-headless") {
            s.headless = true;
            g_bHeadless = true;
            g_bNoStdout = true;
        } else if (a == "-profiledump") {
            // Takes two values, the file first and then the interval. A missing or non-numeric
            // interval becomes 0 through atoi.
            s.profileDumpFile = next();
            std::string interval = next();
            s.profileDumpInterval = std::atoi(interval.c_str());
        } else if (a.compare(0, sizeof kPlayerPrefix - 1, kPlayerPrefix) == 0) {
            std::string text = a;
            if (!text.empty() && text.back() == '/') text.pop_back();
            size_t skip = text.compare(0, sizeof kPlayerUrlPrefix - 1, kPlayerUrlPrefix) == 0
                              ? sizeof kPlayerUrlPrefix - 1
                              : sizeof kPlayerPrefix - 1;
            s.hasLaunchArgs = true;
            s.launchArgs = text.size() > skip ? text.substr(skip) : std::string();
        } else if (a == "-sleepmargin") {
            std::string value = next();
            s.sleepMargin = std::atoi(value.c_str());
            // Tells a margin given here apart from the default, even when both have the same
            // value.
            s.sleepMarginFromCommandLine = true;
        } else if (a == "-multivb") {
            multiVb = true;
        } else if (a == "-novb") {
            noVb = true;
        } else if (a == "-compresstextures") {
            s.compressTextures = true;
        } else if (a == "-manualvsync") {
            s.manualVSync = true;
            s.manualVSyncFromCommandLine = true;
        }
    }
    // Decided after the loop so that the order of the two options does not matter: -novb wins when
    // both are given. With neither, the method from before is kept.
    if (noVb) {
        s.vertexBufferMethod = kVertexBufferMemory;
        s.vertexBufferMethodFromCommandLine = true;
    } else if (multiVb) {
        s.vertexBufferMethod = kVertexBufferPool;
        s.vertexBufferMethodFromCommandLine = true;
    }
}

bool Runner_ScanHeadless(const std::vector<std::string>& args)
{
    for (const std::string& a : args)
        if (a == "-headless") return true;
    return false;
}

void CommandLine_ResetAll()
{
    // A fresh structure also clears the switches that parsing carries from run to run, such as
    // trace and gameFile.
    g_Settings = RunnerSettings();
    g_Arguments.clear();
}
