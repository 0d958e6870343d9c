// The runner's command line: the argument list that scripts read through
// parameter_count and parameter_string, and the run-time switches the options
// set. The command line is parsed again at the start of every run, because a
// relaunch replaces it; switches that the reset step does not name keep the
// values of the previous run unless an option sets them again.
//
// On this platform a run's command line is an argument vector (the shell, or
// Runner_Relaunch, has already split it); Runner_NextArgument splits a single
// text line the same way the runner always has, for callers that hold one.
#pragma once
#include "core/CoreSettings.h"   // "-ext" and "-oldexec" land in g_CoreSettings
#include <string>
#include <vector>

// Vertex-buffer methods ("-multivb", "-novb", options.ini VertexBufferMethod).
enum VertexBufferMethod {
    kVertexBufferRing = 0,     // one ring buffer
    kVertexBufferPool = 1,     // a pool of buffers
    kVertexBufferMemory = 2,   // a memory block
};

// Every switch the command line and options.ini set. Console, error and
// option switches that other modules own (g_bHeadless, g_bNoStdout, the log
// files, g_ShowErrors, g_bInAWindow) are written there directly.
struct RunnerSettings {
    bool debugMode = false;
    int debugFlags = 0;              // 2 in debug mode; bit 0x10 for "-audiodebug"
    bool trace = false;
    bool noAudio = false;
    std::string gameFile;            // empty: none known
    std::string exitGameFile;        // "-exit"
    std::string dirArgument;         // "-dir": stored only
    bool record = false;
    bool playback = false;
    std::string recordFile;          // shared by "-record" and "-playback"
    bool steam = false;
    bool softwareVertexProcessing = false;
    bool intelManualClears = false;  // "-intel"
    bool intelBatch = false;
    bool networkDebug = false;
    bool vanillaGfx = false;
    bool headless = false;           // also: no splash, exit after a room creation code
    std::string profileDumpFile;
    int profileDumpInterval = 0;
    bool hasLaunchArgs = false;
    std::string launchArgs;          // "tqplayer:" arguments
    int sleepMargin = 10;            // milliseconds, as given (Timing clamps negatives)
    bool sleepMarginFromCommandLine = false;
    int vertexBufferMethod = kVertexBufferRing;
    bool vertexBufferMethodFromCommandLine = false;
    bool compressTextures = false;
    bool manualVSync = false;
    bool manualVSyncFromCommandLine = false;
    bool createTexturesOnDemand = false;
    bool orientation[4] = {true, true, true, true}; // landscape, landscape flipped, portrait, portrait flipped
};
extern RunnerSettings g_Settings;

// The arguments of the current run's command line in order (the first is the
// program's path as it was started).
extern std::vector<std::string> g_Arguments;

// Installs the physics library's assertion handler ("-debug", options.ini
// Debug); set by the physics module, Runner_NoPhysicsAssertHandler (nothing
// to install) until then.
inline void Runner_NoPhysicsAssertHandler() {}
extern void (*g_pfnInstallPhysicsAssertHandler)();

// Reads the next argument of a text command line starting at pos: characters
// of code 32 or less are skipped, then characters are taken until the end or
// such a character outside double quotes; quotes toggle and are not copied.
// Appends the argument to list (when not null) and returns the position after
// the last character read; false in *found when the line held no more.
size_t Runner_NextArgument(const char* line, size_t pos, std::string& argument, bool* found,
                           std::vector<std::string>* list);
// Splits a whole text line into its arguments.
std::vector<std::string> Runner_SplitCommandLine(const char* line);

// Resets the switches of a run (debug mode, external calls, record and
// playback, execution mode, audio, in-a-window, debug flags, the argument
// list), then applies every argument: the first option that matches exactly
// wins; unknown arguments are only kept in the list. A value-taking option at
// the end reads an empty value.
void Runner_ParseCommandLine(const std::vector<std::string>& args);

// True when "-headless" is one of the arguments (the list is not touched).
bool Runner_ScanHeadless(const std::vector<std::string>& args);

// Back to the process defaults (tests).
void CommandLine_ResetAll();
