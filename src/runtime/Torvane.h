// The start-up and shut-down of a run: Runner_Init before the game is known,
// the logged start-up sequence Runner_Start that finds and reads the package,
// the end of a run and the restart of the whole runner when another game was
// requested (Runner_Relaunch). WinMain (TorvaneM.h) drives them.
#pragma once
#include "core/HookList.h"

#include <string>
#include <vector>

struct CompiledGameDescriptor;

// The command line of the current run: the process arguments, replaced by
// Runner_Relaunch before a restart.
extern std::vector<std::string> g_CommandLine;
extern bool g_RestartRequested;      // WinMain starts over while set
extern bool g_FirstRun;              // false after the first run ends
extern bool g_LaunchedFromAnotherGame;

// A game switch handed over by nxg_player_run: consumed by Runner_Relaunch.
struct PendingGameSwitch {
    std::string gameFile;            // empty: none pending
    std::string exitGameFile;
    std::string saveDirectory;
    bool externalCallsOff = false;   // a game from the save area: "-ext"
};
extern PendingGameSwitch g_PendingGameSwitch;

// What Runner_Start reached.
enum class StartResult {
    Started,        // the frame loop may run
    Unavailable,    // the game loaded but a part it needs is missing from this runner
    Failed,         // the package was refused or could not be found
};

// A part whose subsystem is not connected does nothing and counts as
// success.
inline void Runner_Nothing() {}
inline bool Runner_NothingToPrepare() { return true; }
inline bool Runner_NoExtensionFunctions() { return true; }

// The steps of the start and end of a run that subsystems outside the runtime
// core own, each named after its step; every entry starts at a default that
// does nothing (or succeeds). Lists are steps that several owners share.
struct RunnerHooks {
    // Runner_Init, after the wiring, in this order.
    void (*builtinTextures)() = Runner_Nothing;        // the texture table's built-in textures
    void (*temporaryFolderCreate)() = Runner_Nothing;
    void (*particlesInit)() = Runner_Nothing;          // particle type and system tables
    // Builtin variables of the subsystems above the runtime, added after the
    // runtime's own (Variable_BuiltIn_Init).
    HookList<void (*)()> builtinVariables;
    void (*pathsReset)() = Runner_Nothing;             // the path table emptied
    void (*highScoreReset)() = Runner_Nothing;
    // Runner_Start.
    void (*saveAreaStart)() = Runner_Nothing;          // once the game's name and save folder are known
    // Once options.ini is read: the debug settings ("-debug", Debug,
    // "-audiodebug") reach the debug overlay.
    void (*debugSettings)() = Runner_Nothing;
    // Once the first pass has read the package, before the window: the sound
    // system may start opening its device, which "Sound_Prepare" then finds.
    void (*soundOpenAhead)() = Runner_Nothing;
    void (*ioInit)() = Runner_Nothing;                 // "IO Init"
    void (*splash)() = Runner_Nothing;                 // "Splash!": splash.png, never headless
    void (*particleTextures)() = Runner_Nothing;       // "Part Create Textures"
    void (*debugInitRemote)() = Runner_Nothing;        // "Debug Init Remote Interface": opens nothing
    void (*createScoreForm)() = Runner_Nothing;
    void (*createErrorForm)() = Runner_Nothing;
    // Runner_InitGraphics, once the device exists.
    void (*backgroundTextures)() = Runner_Nothing;
    void (*spriteTextures)() = Runner_Nothing;
    void (*fontTextures)() = Runner_Nothing;
    // Runner_PrepareResources.
    bool (*extensionPrepare)() = Runner_NothingToPrepare;
    bool (*timelinePrepare)() = Runner_NothingToPrepare;
    bool (*soundPrepare)() = Runner_NothingToPrepare;  // the sound system, then every sound preloaded
    void (*audioPrepare)() = Runner_Nothing;           // the audio system's own sounds, after the last step
    // Run_Start, before the frame loop: the profiler ("-profiledump").
    void (*profilerStart)() = Runner_Nothing;
    // StartGame and EndGame: the extensions' initialisation and final functions.
    bool (*extensionsInit)() = Runner_NoExtensionFunctions;
    bool (*extensionsFinal)() = Runner_NoExtensionFunctions;
    // StartGame: the window cursor and texture interpolation from the game
    // options.
    void (*applyGameOptions)() = Runner_Nothing;
    // EndGame, when the extensions ended well: arrow cursor, all audio
    // stopped, text, colour and alpha reset, render-state cache and vertex
    // formats reset.
    HookList<void (*)()> resetAfterGame;
    // WinMain after EndGame: the input layer and the sound system stop.
    void (*ioShutdown)() = Runner_Nothing;
    void (*soundQuit)() = Runner_Nothing;
    // WinMain after the sound system stops: the profiler's last report.
    void (*profileDumpAtExit)() = Runner_Nothing;
    // Runner_Shutdown. First the services: the platform hook, sockets and
    // servers, Steam, the high-score table saved.
    HookList<void (*)()> shutdownServices;
    // Then each family is freed, before the device goes.
    void (*motionGridsFree)() = Runner_Nothing;
    void (*particlesFree)() = Runner_Nothing;
    void (*spritesFree)() = Runner_Nothing;            // the sprite shut-down hook, then the sprites
    void (*temporaryFolderDelete)() = Runner_Nothing;
    void (*vertexFormatsFree)() = Runner_Nothing;
    void (*frameRateStats)() = Runner_Nothing;          // the overlay's frame-rate figures logged
    void (*backgroundsFree)() = Runner_Nothing;
    void (*fontsFree)() = Runner_Nothing;              // fonts and the text cache
    void (*filesClose)() = Runner_Nothing;             // open files closed and freed
    void (*timelinesFree)() = Runner_Nothing;
    void (*soundsFree)() = Runner_Nothing;
    void (*profilerShutdown)() = Runner_Nothing;
};
extern RunnerHooks g_RunnerHooks;

// Initialisation before any game is loaded; always true.
bool Runner_Init();
// The banner, then the package (compiled-in, else the game file), options.ini,
// the first pass over the package, the window and the graphics device, the
// interpreter and PrepareGame. Logs each step on the debug console.
StartResult Runner_Start(const CompiledGameDescriptor* descriptor);
// The step "Init Graphics": the device on the main window; false when either
// is missing.
bool Runner_InitGraphics(int width, int height);

// The runner's settings for the interpreter (the "VM Init" step): "-trace".
void Runner_InitInterpreter();
// "Do The Work": seeds the C random generator, makes the second pass over the
// package, prepares the resources and starts the game (Run_Start). A game
// without a room to start in is Unavailable: no frame runs without a room.
StartResult PrepareGame();
// Starts the game unless it runs already, then prepares the frame loop;
// false (and the loop stays off) when no room could be entered.
bool Run_Start();
// Builds the per-event object lists, resets the run values and enters the
// first room of the room order. Also the second half of game_restart.
void StartGame();
// Ends the current room with Room End and Game End, drops every room state,
// and resets what a game leaves behind.
void EndGame();
// Prepares the resource families in order, each logging its line first; the
// first failure shows its message and gives false.
bool Runner_PrepareResources();
// Frees what Runner_Start and the run made: the services, the device and the
// window, then the run-level state (Runner_ResetState).
void Runner_Shutdown();
// Puts every run-level state back as a new process has it: rooms, layers,
// instances, objects, scripts, code units, the package, the builtin variables
// and constants, the working directory and the game folder, the interpreter's
// last error; then what the subsystems added to g_RunStateResets. Shut-down ends with it, and
// tests start from it. The builtin function table stays (registered once).
void Runner_ResetState();
extern HookList<void (*)(), 64> g_RunStateResets;
// Prepares a restart when another game was requested: the next run's
// argument vector is the program's path, "-game" and the game (and "-exit"
// and the game to return to), never a re-quoted text line.
void Runner_Relaunch();

// The window layer's pump: handles every queued window event and answers
// true when a quit request was among them. Set by the window module; until
// then Runner_NoWindowMessages: nothing is queued, so no quit.
inline bool Runner_NoWindowMessages() { return false; }
extern bool (*g_pfnPumpWindowMessages)();
// Empties the window's message queue; a quit request (from the window or
// Runner_PostQuit) ends the frame loop.
void ProcessMessages();
// Asks the frame loop to end at the next pump.
void Runner_PostQuit();

// Builds under a sanitizer leave crash signals to the sanitizer, whose report
// says where the fault is; a crash there never looks like a clean refusal.
#ifdef RUNNER_SANITIZED
inline constexpr bool kRunnerCatchesCrashSignals = false;
#else
inline constexpr bool kRunnerCatchesCrashSignals = true;
#endif

// With "-headless": crashes print "Exception detected during the unit
// tests!" (when catchCrashSignals) and runtime-library failures "Error type
// %d at %s line %d in %s" to standard output, and the process exits with
// code 1. An uncaught std::bad_alloc still ends as out of memory (its own line,
// exit code -1).
void Runner_InstallHeadlessHandlers(bool catchCrashSignals = kRunnerCatchesCrashSignals);

// Ends the run through the orderly shut-down (everything Runner_Start made is
// freed, files are flushed) and the process with this exit code: how a fatal
// runtime error ends the program.
[[noreturn]] void Runner_Exit(int code);

// Ends the process at once with this code (the headless end after a room
// creation code): standard streams are flushed, nothing else runs.
[[noreturn]] void Runner_ExitProcess(int code);

// The banner's text.
std::string Runner_Banner();
