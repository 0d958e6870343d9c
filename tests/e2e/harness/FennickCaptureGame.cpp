// The capture runner with Fennick's compiled game in it: the descriptor the
// fennick executable hands WinMain (its embedded package, variables,
// builtins and native functions), the player of FennickPlayer.h behind
// "-play", and a log line at each room change for the tests to follow.
#include "ChildWatchdog.h"
#include "FennickGame.h"
#include "core/CompiledGame.h"
#include "core/Console.h"
#include "harness/FennickPlayer.h"
#include "runtime/Room.h"

#include <string>
#include <unistd.h>

const CompiledGameDescriptor* CaptureRun_Game()
{
    static CompiledGameDescriptor descriptor{};
    CompiledGame_GetDescriptor(&descriptor);
    return &descriptor;
}

int CaptureRun_GameOptions(int argc, char** argv, int first)
{
    if (argc > first + 3 && std::string(argv[first]) == "-play") {
        if (!FennickPlayer_Start(argv[first + 1], argv[first + 2], argv[first + 3])) return -1;
        // Whole games take thousands of frames in the checked build.
        TestSupport_ArmOwnWatchdog(kFennickPlayProcessorSeconds);
        first += 4;
    }
    return first;
}

void CaptureRun_GameFrame(int frame)
{
    static int lastRoom = -1;
    if (g_RoomIndex != lastRoom) {
        lastRoom = g_RoomIndex;
        g_DebugConsole->Output("capture: room %d at frame %d\n", lastRoom, frame);
    }
    FennickPlayer_OnFrame(frame);
}
