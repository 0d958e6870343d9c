/*
 * Takes a run from process start to its end: it sets up the runner, finds and reads the game
 * package, makes the window and device, prepares resources and starts the first room, then tears
 * everything down again. Control goes from Runner_Init to Runner_Start, which ends in PrepareGame,
 * Runner_PrepareResources and Run_Start, and each stage reports failure upward by its return
 * value. Subsystems outside the core are reached through the function pointers in g_RunnerHooks,
 * so Runner_Connect has to come before the first hook call. The stages share global state, chiefly
 * g_Settings, g_GameHeader, g_Running and g_RunRoom. Runner_Shutdown ends in Runner_ResetState,
 * and Runner_Relaunch writes the argument vector for a following run.
 */
#include "runtime/Torvane.h"

#include "core/Code.h"
#include "core/CallTrace.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Error.h"
#include "core/ErrorLine.h"
#include "core/GC.h"
#include "core/Code_Constant.h"
#include "core/Console.h"
#include "core/Script.h"
#include "core/StartTrace.h"
#include "core/VM.h"
#include "core/WithIterator.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Runner.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Window.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/Variable.h"
#include "core/MessageBox.h"
#include "runtime/AsyncRequests.h"
#include "runtime/CommandLine.h"
#include "core/CompiledGame.h"
#include "runtime/Event.h"
#include "runtime/GCRoots.h"
#include "runtime/InitFunctions.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "runtime/OptionsIni.h"
#include "runtime/Layer.h"
#include "runtime/MainLoop.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Variable_Global.h"
#include "runtime/Variable_Instance.h"
#include "runtime/Wiring.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

std::vector<std::string> g_CommandLine;
bool g_RestartRequested = false;
bool g_FirstRun = true;
bool g_LaunchedFromAnotherGame = false;
PendingGameSwitch g_PendingGameSwitch;
RunnerHooks g_RunnerHooks;
bool (*g_pfnPumpWindowMessages)() = Runner_NoWindowMessages;

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionBuild = 999;
constexpr int kRevision = 1;
constexpr unsigned kRandomSeed = 2101988;
// The window's size when the package names none (general settings before
// version 8).
constexpr int kDefaultWindowWidth = 1024;
constexpr int kDefaultWindowHeight = 768;

// Set by Runner_PostQuit and cleared by the ProcessMessages call that acts on it, so one request
// ends the frame loop once and does not carry over into a later run.
bool g_QuitPosted = false;

// Uses write directly because the crash handler calls it, and stdio is not allowed inside a signal
// handler. The loop continues after a partial write: if 10 of 42 bytes go out, text moves on by 10
// and 32 remain. An error or a zero result gives up silently.
void WriteStdout(const char* text)
{
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, text, n);
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

// Limited to calls that are allowed in a signal handler. _exit skips atexit handlers and static
// destructors, which could touch the state that just crashed.
void OnCrashSignal(int)
{
    WriteStdout("Exception detected during the unit tests!\n");
    _exit(1);
}

// The memory manager is asked first, because an uncaught std::bad_alloc has its own message and
// exit code. Otherwise the active exception is rethrown to reach its what() text. The text stays
// "unknown" when terminate was called without an exception or when the thrown object does not
// derive from std::exception.
void OnTerminate()
{
    MemoryManager_ReportUncaughtBadAlloc();
    const char* what = "unknown";
    try {
        if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    char line[512];
    std::snprintf(line, sizeof line, "Error type %d at %s line %d in %s\n", 2, "std::terminate", 0, what);
    WriteStdout(line);
    _exit(1);
}

} // namespace

// The pump runs before the flag is read, so a Runner_PostQuit made while window events are handled
// takes effect in this same call. This function only ever clears g_Running; setting it is left to
// Run_Start.
void ProcessMessages()
{
    bool quit = g_pfnPumpWindowMessages();
    if (g_QuitPosted) {
        g_QuitPosted = false;
        quit = true;
    }
    if (quit) g_Running = 0;
}

void Runner_PostQuit()
{
    g_QuitPosted = true;
}

// With the constants above, the version part reads "v1.0(999)[r1]".
std::string Runner_Banner()
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "\n***************************************\n*     Nixa Games Runner v%d.%d(%d)[r%d]    "
                  "*\n***************************************\t \n",
                  kVersionMajor, kVersionMinor, kVersionBuild, kRevision);
    return text;
}

// The terminate handler is installed in either case; catchCrashSignals governs only the signals.
void Runner_InstallHeadlessHandlers(bool catchCrashSignals)
{
    std::set_terminate(OnTerminate);
    if (!catchCrashSignals) return;
    // An alternate stack so that a stack overflow still reaches the handler.
    static char altStack[64 * 1024];
    stack_t ss{};
    // The stack is static because the kernel keeps using this memory after the function returns.
    // It applies to the calling thread only.
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = OnCrashSignal;
    // Without SA_ONSTACK the handler would run on the normal stack, which has no room left after
    // an overflow.
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

// Shut-down comes before std::exit because exit runs static destructors, and by then the game's
// state must no longer point into what they free. Runner_ExitProcess avoids the same problem by
// skipping both.
void Runner_Exit(int code)
{
    Runner_Shutdown();
    std::fflush(nullptr);
    std::exit(code);
}

void Runner_ExitProcess(int code)
{
    // The run stops in the middle of a room: no shut-down, and no static
    // destructors that would run while the game's state still points into
    // what they free. Only the sound system's worker threads are joined and
    // its device closed (it holds nothing of the game's), and buffered output
    // is written out. The temporary folder goes too: it lives on disk only,
    // and nothing else would ever delete it.
    g_RunnerHooks.soundQuit();
    g_RunnerHooks.temporaryFolderDelete();
    // _exit does not flush stdio, so text still buffered would be lost without this call.
    std::fflush(nullptr);
    _exit(code);
}

bool Runner_Init()
{
    StartTrace_Mark("runner init");
    // Connects the subsystems to g_RunnerHooks. A hook called before this would still be its
    // default and do nothing.
    Runner_Connect();
    g_RunnerHooks.builtinTextures();
    Timing_Init();
    g_RunnerHooks.temporaryFolderCreate();
    Code_Constant_AddBuiltins();
    g_RunnerHooks.particlesInit();
    Run_InitGlobals();
    Variable_BuiltIn_Init();
    // Runs after Variable_BuiltIn_Init, so the subsystems add their variables to a table that
    // already holds the runtime's own.
    g_RunnerHooks.builtinVariables.Run();
    g_RunnerHooks.pathsReset();
    g_RunnerHooks.highScoreReset();
    Instance_ClearPending();
    ProcessMessages();
    return true;
}

// A step that fails returns at once without undoing the earlier ones; freeing what was already
// made is the job of Runner_Shutdown.
StartResult Runner_Start(const CompiledGameDescriptor* descriptor)
{
    StartTrace_Mark("runner start");
    g_DebugConsole->Output("%s", Runner_Banner().c_str());
    const bool embedded = descriptor && descriptor->package;
    if (!RunnerLoadGame(descriptor, g_Settings.gameFile)) {
        std::string text = "Unable to find game!!: " + g_Settings.gameFile;
        if (!g_bHeadless) OS_MessageBox("Error", text.c_str(), kMessageBoxError);
        Error_HeadlessLine(text.c_str());
        return StartResult::Failed;
    }
    StartTrace_Mark("package found");
    // The game file is now the file the package came from: the executable
    // itself for a compiled-in package.
    if (!g_GameFileName.empty()) g_Settings.gameFile = g_GameFileName;
    else if (embedded) g_Settings.gameFile = Runner_GetExePath();
    // Only now, with a package loaded, are the files beside it the game's.
    if (g_UnfoldFileNamesPending) {
        // Cleared first, so the pending names are unfolded once only.
        g_UnfoldFileNamesPending = false;
        // The folder keeps its trailing slash: "games/demo.win" has its last slash at 5, so
        // substr(0, 6) gives "games/". A bare file name has no slash and nothing is unfolded.
        const size_t sep = g_Settings.gameFile.rfind('/');
        if (sep != std::string::npos) Runner_UnfoldFileNames(g_Settings.gameFile.substr(0, sep + 1));
    }
    // This and the options lookup work from the location of g_Settings.gameFile, so they must
    // follow the assignments above that settle it.
    Variable_BuiltIn_SetWorkingDirectory(g_Settings.gameFile);
    OptionsIni_ReadBeside(g_Settings.gameFile);
    g_RunnerHooks.debugSettings();
    Timing_SetSleepMargin(g_Settings.sleepMargin);
    if (g_Settings.steam || g_LaunchedFromAnotherGame) g_bSteamEnabled = true;

    StartTrace_Mark("options read");
    g_DebugConsole->Output("Get Resolution\n");
    // Fills g_GameHeader. The game id, the save folder's name, the window size and the device
    // flags below are all read from it, so none of those steps can move above this one.
    if (!LoadGameData_FirstPass(g_Package.data, g_Package.size)) {
        g_DebugConsole->Output("Failed to load the game\n");
        Error_HeadlessLine("Failed to load the game");
        return StartResult::Failed;
    }
    g_PackageHooks.texturesDecodeAhead(g_Package.data, g_Package.size);
    g_RunnerHooks.soundOpenAhead();
    g_GameId = g_GameHeader.gameId;
    // A package that brings bytecode and no compiled code runs in the
    // interpreter: script_execute then has its own id and units bind to CODE.
    g_RunCompiledCode = !g_bCodePresent || (g_CompiledGame && g_CompiledGame->compiledScriptCount > 0);
    Runner_GetSaveDirectory(g_GameHeader.gameName);
    g_RunnerHooks.saveAreaStart();

    StartTrace_Mark("first pass loaded");
    g_DebugConsole->Output("Create Window\n");
    // Width and height fall back separately: a header with width 0 and height 600 gives a window
    // of 1024 by 600.
    int width = g_GameHeader.windowWidth > 0 ? g_GameHeader.windowWidth : kDefaultWindowWidth;
    int height = g_GameHeader.windowHeight > 0 ? g_GameHeader.windowHeight : kDefaultWindowHeight;
    GR_Window_Create(width, height);

    StartTrace_Mark("window made");
    g_DebugConsole->Output("Init Graphics\n");
    if (!Runner_InitGraphics(width, height)) {
        g_DebugConsole->Output("Unable to start the game: the graphics device could not be created\n");
        Error_HeadlessLine("Unable to start the game: the graphics device could not be created");
        return StartResult::Failed;
    }
    StartTrace_Mark("graphics made");
    g_DebugConsole->Output("IO Init\n");
    g_RunnerHooks.ioInit();
    StartTrace_Mark("input ready");
    g_DebugConsole->Output("Process Messages\n");
    ProcessMessages();
    g_DebugConsole->Output("Splash!\n");
    g_RunnerHooks.splash();
    StartTrace_Mark("splash done");
    g_DebugConsole->Output("Start Frame\n");
    Start_Frame();
    StartTrace_Mark("frame started");
    g_DebugConsole->Output("Part Create Textures\n");
    g_RunnerHooks.particleTextures();
    g_DebugConsole->Output("Debug Init Remote Interface\n");
    g_RunnerHooks.debugInitRemote();
    StartTrace_Mark("particle textures made");
    g_DebugConsole->Output("VM Init\n");
    VM_Init();
    Runner_InitInterpreter();
    g_DebugConsole->Output("Create Score Form\n");
    g_RunnerHooks.createScoreForm();
    g_DebugConsole->Output("Create Load Form\n");
    g_DebugConsole->Output("Create Error Form\n");
    g_RunnerHooks.createErrorForm();
    StartTrace_Mark("forms made");
    g_DebugConsole->Output("Do The Work\n");
    return PrepareGame();
}


namespace {

// Every bytecode unit is checked against the game's tables before anything runs.
bool PrepareBytecode()
{
    std::string error;
    if (Code_PrepareAll(error)) return true;
    g_DebugConsole->Output("%s\n", error.c_str());
    return false;
}

} // namespace

void Runner_InitInterpreter()
{
    g_VMTrace = g_Settings.trace;
}

bool Runner_InitGraphics(int width, int height)
{
    g_DebugConsole->Output("GR_D3D_Init()\n");
    // The window is tested first, so device creation is not attempted without one. The texture
    // hooks below need the device and run only once it exists.
    if (!g_hMainWindow || !GR_D3D_Init(g_hMainWindow, width, height, g_GameHeader.infoFlags)) return false;
    StartTrace_Mark("device made");
    g_RunnerHooks.backgroundTextures();
    g_RunnerHooks.spriteTextures();
    g_RunnerHooks.fontTextures();
    return true;
}

StartResult PrepareGame()
{
    // A constant seed makes std::rand give the same sequence in every run. It is set before the
    // second pass, so numbers drawn from there on are repeatable.
    std::srand(kRandomSeed);
    if (!LoadGameData()) {
        g_DebugConsole->Output("Failed to load the game\n");
        Error_HeadlessLine("Failed to load the game");
        return StartResult::Failed;
    }
    StartTrace_Mark("game data loaded");
    // Compiled code calls its builtins by the ids resolved at load: one that
    // this runner lacks would be called through a missing entry.
    if (const char* missing = CompiledGame_FirstMissingBuiltin(g_CompiledGame)) {
        g_DebugConsole->Output("Unable to start the game: builtin %s is missing\n", missing);
        Error_HeadlessLine(("Unable to start the game: builtin " + std::string(missing) + " is missing").c_str());
        return StartResult::Failed;
    }
    Variable_InitGlobalFlags();
    g_DebugConsole->Output("PrepareGame()\n");
    // The failing step has already logged and shown its own message, so nothing is reported again
    // here.
    if (!Runner_PrepareResources()) return StartResult::Failed;
    StartTrace_Mark("resources prepared");
    g_DebugConsole->Output("Run_Start\n");
    if (!Run_Start()) {
        g_DebugConsole->Output("Unable to start the game: there is no room to start in\n");
        return StartResult::Unavailable;
    }
    StartTrace_Mark("game started");
    return StartResult::Started;
}

// StartGame has no return value, so success is judged by whether g_RunRoom is set afterwards. When
// g_Running is already nonzero the game is not started a second time, but the room check and the
// loop preparation still happen.
bool Run_Start()
{
    if (g_Running == 0) {
        g_Running = 1;
        StartGame();
    }
    // The frame loop never runs without a room: an empty room order, or
    // extensions that failed to start, leave the game unstarted.
    if (!g_RunRoom) {
        g_Running = 0;
        return false;
    }
    g_Running = 1;
    g_DebuggerPause = false;
    g_RunnerHooks.profilerStart();
    MainLoop_Begin();
    return true;
}

void StartGame()
{
    g_DebugConsole->Output("StartGame()\n");
    ObjectLists_Build();
    // These values are reset before Room_StartGame, so whatever the first room's code assigns to
    // them is kept.
    g_Score = 0;
    g_Lives = -1;
    g_CursorSprite = -1;
    g_StepCount = 0;
    g_TransitionKind = 0;
    // Returning here enters no room, which Run_Start then reports as a failed start.
    if (!g_RunnerHooks.extensionsInit()) return;
    g_RunnerHooks.applyGameOptions();
    Room_StartGame();
    g_DebugConsole->Output("StartGame() - DONE\n");
    MemoryManager_LogTotal();
}

// The room ends first, so its closing events run while the extensions are still up, and the
// collection can then reclaim what the room let go. If the extensions' final functions fail, the
// resetAfterGame list is skipped.
void EndGame()
{
    Room_EndGame();
    GC_Collect();
    if (!g_RunnerHooks.extensionsFinal()) return;
    g_RunnerHooks.resetAfterGame.Run();
}

bool Runner_PrepareResources()
{
    struct Step {
        const char* log;
        bool (*run)();
        const char* failure;
    };
    // The table is built once, on the first call. The lambdas read g_RunnerHooks each time they
    // run, so a hook connected later is still used; storing the hook pointers directly would
    // freeze their values at that first call.
    static const Step kSteps[] = {
        {"Extension_Prepare() \n", [] { return g_RunnerHooks.extensionPrepare(); },
         "Failed to prepare extension packages."},
        {"Code_Constant_Prepare() \n", [] { return Code_Constant_PrepareGame(g_GameOptions.constantNames); }, "Failed to define the constants."},
        {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
        {"TimeLine_Prepare() \n", [] { return g_RunnerHooks.timelinePrepare(); },
         "Failed to compile the actions in the time lines."},
        {"Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects."},
        {"Code_Prepare() \n", PrepareBytecode, "Failed to verify the game's code."},
        {"Room_Prepare() \n", Room_Prepare, "Failed to prepare the rooms."},
        {"Sound_Prepare() \n", [] { return g_RunnerHooks.soundPrepare(); }, "Failed to prepare the sounds."},
    };
    for (const Step& step : kSteps) {
        g_DebugConsole->Output("%s", step.log);
        StartTrace_Mark(step.log);
        // The first failure ends the loop: later steps do not run and earlier ones are not undone.
        // The message box is left out when headless, where nobody could dismiss it.
        if (!step.run()) {
            g_DebugConsole->Output("%s\n", step.failure);
            if (!g_bHeadless) OS_MessageBox("Error", step.failure, kMessageBoxError);
            Error_HeadlessLine(step.failure);
            return false;
        }
    }
    StartTrace_Mark("sounds prepared");
    // Returns nothing, so unlike the steps in the table it cannot stop the start.
    g_RunnerHooks.audioPrepare();
    StartTrace_Mark("audio prepared");
    g_DebugConsole->Output("InitGraphics() \n");
    g_DebugConsole->Output("Finished PrepareGame() \n");
    return true;
}

HookList<void (*)(), 64> g_RunStateResets;

// The order goes from users to what they use: rooms before layer pools and objects, the per-event
// object lists before the objects, the loaded game data before the package.
void Runner_ResetState()
{
    Async_FreeAll();
    Room_Free();
    Layer_FreePools();
    g_LayerMaxId = 0;
    InstanceIdHash_FreeAll();
    Instance_ClearPending();
    ObjectLists_Free();
    Object_FreeAll();
    Script_Free();
    Code_FreeEntries();
    VM_FreeWithList();
    LoadGameData_Free();
    Package_Reset();
    Variable_BuiltIn_Free();
    Code_Variable_Reset();
    Code_Constant_Free();
    // Assigning a fresh GameOptions puts every field back to its default, including fields added
    // later.
    g_GameOptions = GameOptions{};
    Variable_BuiltIn_ResetWorkingDirectory();
    Runner_ResetGameDirectory();
    // No event is running and no room change waits; errors and the
    // interpreter's last error are forgotten.
    g_EventDepth = 0;
    g_CurrentEventObject = g_CurrentEventType = g_CurrentEventNumber = 0;
    g_NewRoom = kRoomNoChange;
    g_RoomIndex = 0;
    Error_ResetForRestart();
    g_VMLastError.clear();
    g_CallTrace = nullptr;
    // Runs last, so the subsystems' resets find the core state already cleared.
    g_RunStateResets.Run();
}

void Runner_Shutdown()
{
    g_RunnerHooks.shutdownServices.Run();
    g_RunnerHooks.motionGridsFree();
    g_RunnerHooks.particlesFree();
    g_RunnerHooks.spritesFree();
    g_RunnerHooks.temporaryFolderDelete();
    g_RunnerHooks.vertexFormatsFree();
    g_RunnerHooks.frameRateStats();
    g_RunnerHooks.backgroundsFree();
    g_RunnerHooks.fontsFree();
    g_RunnerHooks.filesClose();
    g_RunnerHooks.timelinesFree();
    g_RunnerHooks.soundsFree();
    g_RunnerHooks.profilerShutdown();
    GR_D3D_Shutdown();
    // The window is missing when the start failed before creating it. It goes after the device,
    // which was created on it.
    if (g_hMainWindow) GR_Window_Destroy(g_hMainWindow);
    Runner_ResetState();
}

// A pending switch takes precedence over returning to the exit game. When neither is set,
// g_RestartRequested is left alone. For example, switching to "b.win" from the save area with
// "a.win" to return to gives: program, "-game", "b.win", "-ext", "-exit", "a.win".
void Runner_Relaunch()
{
    // Held as a copy, because g_CommandLine is replaced below.
    const std::string program = g_CommandLine.empty() ? Runner_GetExePath() : g_CommandLine[0];
    if (!g_PendingGameSwitch.gameFile.empty()) {
        std::vector<std::string> next = {program, "-game", g_PendingGameSwitch.gameFile};
        if (g_PendingGameSwitch.externalCallsOff) next.push_back("-ext");
        if (!g_PendingGameSwitch.exitGameFile.empty()) {
            next.push_back("-exit");
            next.push_back(g_PendingGameSwitch.exitGameFile);
            g_DebugConsole->Output("-game \"%s\" -exit \"%s\"\n", g_PendingGameSwitch.gameFile.c_str(),
                                   g_PendingGameSwitch.exitGameFile.c_str());
            g_LaunchedFromAnotherGame = true;
        }
        g_CommandLine = next;
        g_RestartRequested = true;
        Runner_SetSaveDirectory(g_PendingGameSwitch.saveDirectory);
        // Cleared only after the save directory has been taken from it, so the same switch is not
        // carried out again when the next game ends.
        g_PendingGameSwitch = PendingGameSwitch();
    } else if (!g_Settings.exitGameFile.empty()) {
        g_CommandLine = {program, "-game", g_Settings.exitGameFile};
        g_LaunchedFromAnotherGame = false;
        g_RestartRequested = true;
        // The game to return to is used up here, so this branch does not match a second time on
        // the same setting.
        g_Settings.exitGameFile.clear();
        Runner_SetSaveDirectory(std::string());
        g_GameHeader.gameName.clear();
    }
}
