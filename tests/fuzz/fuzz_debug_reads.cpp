// Fuzz target for the remote debugger's read answers: Debug_ReadCommand of
// every read command on the input as its request body, running and paused,
// with a small game loaded (a room with creation code, an object with a
// step event, a script) and one instance of its object.
#include "support/BytecodePackage.h"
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
    BytecodePackage p;
    std::vector<std::string> strings;
    const uint32_t counter = p.Add("counter", false, -5, 0);
    const std::string c = std::to_string(counter);
    p.Unit("tql_Room_room0_Create", "push.i.e 0\nconv.i.v\npop.v.v global." + c + "\n", 0, strings);
    p.Unit("tql_Object_obj_Step_0", "push.v global." + c + "\npush.i.e 1\nadd.i.v\npop.v.v global." + c + "\n", 0,
           strings);
    p.Unit("tql_Script_helper", "push.s \"hello\"\nconv.s.v\nret.v\n", 0, strings);
    pkgw::PackageWriter w;
    BytecodePackage::InternStrings(w, strings);
    pkgw::Gen8Info g;
    g.gameName = "FuzzDebug";
    g.roomOrder = {0};
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::Chunk& scpt = w.AddChunk("SCPT");
    std::vector<pkgw::Label> rec = scpt.List(1);
    scpt.Mark(rec[0]).Str("helper").U32(2);
    pkgw::ObjectInfo obj;
    obj.name = "obj";
    obj.events[3].push_back({0, 1, 1});
    pkgw::WriteOBJT(w, {obj}, 15);
    pkgw::RoomInfo room;
    room.name = "room0";
    room.code = 0;
    pkgw::RoomInstanceInfo inst;
    inst.object = 0;
    inst.id = 100001;
    room.instances.push_back(inst);
    pkgw::WriteROOM(w, {room});
    p.WriteCode(w, pkgw::VariableHeader{1, 0, 0});
    w.AddStrings();
    g_Game = w.Build();
    g_RunCompiledCode = false;
    Package_Adopt(g_Game.data(), g_Game.size());
    LoadGameData_FirstPass(g_Package.data, g_Package.size);
    LoadGameData_ProcessChunks(g_Package.data, g_Package.size);
    std::string error;
    Code_PrepareAll(error);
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
