// Fuzz target for the remote debugger's packets: ProcessDebugPacket over a
// fake link with a small game loaded (a room with creation code, an object
// with a step event, a script). The input is handed over twice: as a whole
// packet, and as the body of a well-formed header whose command is the
// input's first byte, so mutations reach every command's reader.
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
#include "runtime/LoadGameData.h"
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

struct CountingLink : DebugLink {
    size_t bytes = 0;
    int Send(const void*, int size) override
    {
        bytes += size_t(size);
        return size;
    }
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

void Put(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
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
        Debug_SetServer(&server);
        Debug_ClientConnected();
    }
    CountingLink link;
    Buffer_Standard reply(64, buffer_grow, 1);
    ProcessDebugPacket(&link, &reply, data, int(size));
    if (size > 0) {
        std::vector<uint8_t> packet;
        Put(packet, kDebugMagic);
        Put(packet, kDebugRequestMark);
        Put(packet, uint32_t(16 + size - 1));
        Put(packet, data[0] % 21);
        packet.insert(packet.end(), data + 1, data + size);
        reply.Seek(0, 0);
        ProcessDebugPacket(&link, &reply, packet.data(), int(packet.size()));
    }
    // What a command left for the next input: paused, a step, a restart,
    // breakpoints.
    g_DebuggerPause = false;
    g_DebugStepState.kind = -1;
    g_NewRoom = kRoomNoChange;
    VM_ClearBreakpoints();
    return 0;
}
