// The capture runner with the remote debugger's link opened by its first
// frame: Debug_OpenServer(0) on 127.0.0.1, the port logged on the debug
// console ("Debugger: listening on 127.0.0.1:<port>"), and the game held
// until a debugger has connected, so that a client started after the runner
// finds it at its first steps. Once the debugger has left, the run ends.
#include "core/CompiledGame.h"
#include "net/Debug_NetworkInterface.h"
#include "runtime/Run.h"
#include "runtime/Torvane.h"

namespace {
bool g_Opened = false;
bool g_SeenConnected = false;
}  // namespace

const CompiledGameDescriptor* CaptureRun_Game()
{
    return nullptr;
}

int CaptureRun_GameOptions(int, char**, int first)
{
    return first;
}

void CaptureRun_GameFrame(int)
{
    if (!g_Opened) {
        g_Opened = true;
        if (!Debug_OpenServer(0)) {
            Runner_PostQuit();
            return;
        }
        Debug_SetPaused(true);
        return;
    }
    if (Debug_IsConnected()) g_SeenConnected = true;
    else if (g_SeenConnected) Runner_PostQuit();
}
