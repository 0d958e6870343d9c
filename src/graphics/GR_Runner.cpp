/*
 * Fills the runner's hook tables with window and device functions, so that the loop reaches
 * graphics through pointers; install them before the loop uses them.
 */
#include "graphics/GR_Runner.h"

#include "graphics/GR_Frame.h"
#include "graphics/GR_Window.h"
#include "runtime/MainLoop.h"
#include "runtime/StepPhases.h"
#include "runtime/Torvane.h"

void (*g_pfnFrameDrawn)(bool present) = GR_IgnoreFrameDrawn;
void (*g_pfnFrameEnded)(bool presented) = GR_IgnoreFrameEnded;

namespace {

bool PumpWindow()
{
    GR_Window_PumpMessages();
    bool quit = g_bQuitPosted;
    // Cleared once read, so one posted quit is reported to one caller.
    g_bQuitPosted = false;
    return quit;
}

}  // namespace

void GR_InstallRunnerHooks()
{
    g_pfnPumpWindowMessages = PumpWindow;
    g_WindowHooks.processMessages = ProcessMessages;
    g_MainLoopHooks.applyPendingResize = GR_Window_ApplyPendingSize;
    g_MainLoopHooks.resetDevice = [] { GR_D3D_Reset(); };
    g_MainLoopHooks.startFrame = [] { Start_Frame(); };
    g_MainLoopHooks.endFrame = [](bool present) {
        g_pfnFrameDrawn(present);
        End_Frame(present);
        g_pfnFrameEnded(present);
    };
}
