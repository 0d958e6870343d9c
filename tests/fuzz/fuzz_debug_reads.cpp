// Fuzz target for the remote debugger's read answers: Debug_ReadCommand of
// every read command on the input as its request body, running and paused,
// with a small game loaded (a room with creation code, an object with a
// step event, a script) and one instance of its object.
#include "net_debugger/DebugFixtureGame.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Package.h"
#include "core/VMDebug.h"
#include "files/IBuffer.h"
#include "net/Debug_NetworkInterface.h"
#include "core/ByteReader.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/MainLoop.h"
#include "runtime/Run.h"
#include "runtime/Wiring.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class QuietConsole : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

struct IdleServer : DebugServer {
    void Service() override {}
    int Port() const override { return 0; }
};

pkgw::Bytes g_Game;

void LoadGame()
{
    g_Game = DebugFixtureGame();
    std::string error;
    DebugFixtureGame_Load(g_Game, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    static bool loaded = false;
    static IdleServer server;
    g_DebugConsole = &quiet;
    g_OutputConsole = &quiet;
    if (!loaded) {
        loaded = true;
        Runner_Connect();
        g_DebugConsole = &quiet;
        g_OutputConsole = &quiet;
        LoadGame();
        Instance_Create(10, 20, 100001, 0);
        Debug_SetServer(&server);
        Debug_ClientConnected();
    }
    static const int kCommands[] = {1, 7, 8, 10, 11, 12, 13, 16, 17, 18};
    for (int paused = 0; paused < 2; ++paused) {
        g_DebuggerPause = paused != 0;
        for (int command : kCommands) {
            Buffer_Standard reply(64, buffer_grow, 1);
            ByteReader request(data, size);
            Debug_ReadCommand(command, &reply, request);
        }
    }
    g_DebuggerPause = false;
    g_FrameSleep = true;
    return 0;
}
