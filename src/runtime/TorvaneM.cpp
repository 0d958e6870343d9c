#include "runtime/TorvaneM.h"

#include "core/Console.h"
#include "core/FileRead.h"
#include "runtime/CommandLine.h"
#include "runtime/MainLoop.h"
#include "runtime/Run.h"
#include "runtime/RunnerPaths.h"
#include "runtime/Torvane.h"
#include "runtime/Variable_Global.h"
#include "core/Timing.h"
#include "platform/Process.h"

#include <filesystem>
#include <fstream>

namespace {

// "data.win" beside the executable, when it can be read.
std::string DataWinBesideProgram()
{
    std::string dir = Runner_GetProgramDirectory();
    if (dir.empty()) return std::string();
    std::string path = dir + "/data.win";
    return File_IsRegular(path) ? path : std::string();
}

std::string FullPath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

} // namespace

int WinMain(int argc, char** argv, const CompiledGameDescriptor* descriptor)
{
    Process_KeepFreedMemory();
    g_CommandLine.clear();
    for (int i = 0; i < argc; ++i) g_CommandLine.emplace_back(argv[i] ? argv[i] : "");
    bool unfolded = false;
    int exitCode = 0;
    do {
        g_RestartRequested = false;
        g_Settings.gameFile = DataWinBesideProgram();
        Runner_ParseCommandLine(g_CommandLine);
        if (Runner_ScanHeadless(g_CommandLine)) Runner_InstallHeadlessHandlers();
        if (!g_Settings.gameFile.empty()) g_Settings.gameFile = FullPath(g_Settings.gameFile);

        // Flattened file names are unfolded once per process, by the first
        // start whose package loads, in that package's folder.
        if (!unfolded) {
            unfolded = true;
            g_UnfoldFileNamesPending = true;
        }

        Runner_Init();
        StartResult started = Runner_Start(descriptor);
        if (started == StartResult::Started) {
            while (g_Running == 1) {
                MainLoop_Frame();
                ProcessMessages();
            }
        } else if (!g_LaunchedFromAnotherGame) {
            // A game that cannot start ends the process with code 1; a game
            // launched from another one returns to it instead.
            exitCode = 1;
        }

        EndGame();
        g_RunnerHooks.ioShutdown();
        g_RunnerHooks.soundQuit();
        g_RunnerHooks.profileDumpAtExit();

        Runner_PostQuit();
        ProcessMessages();
        // The shut-down forgets the game's folder and working directory, also
        // after a failed run: the next run finds those of its own game.
        Runner_Shutdown();
        if (exitCode != 0) break;
        Runner_Relaunch();
        Run_ResetGlobals();
        g_Settings.gameFile.clear();
        g_FirstRun = false;
    } while (g_RestartRequested);
    g_UnfoldFileNamesPending = false;
    Run_ResetGlobals();
    return exitCode;
}
