// Shared set-up of the room tests: empty object, instance and room tables, a
// compiled game whose handlers log what runs, and packages made by the
// package writer with objects and rooms, loaded through both passes.
#pragma once
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "core/Code.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ObjectLookup.h"
#include "core/RValue.h"
#include "runtime/CommandLine.h"
#include "core/CompiledGame.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Layer.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "runtime/Room.h"
#include "runtime/Run.h"
#include "runtime/Command.h"
#include "ConsoleText.h"
#include "NativeHandlers.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace roomtest {

// What the handlers saw, in order: "<what>:<id>".
inline std::vector<std::string> g_Log;

inline void Note(const char* what, CInstance* self)
{
    g_Log.push_back(std::string(what) + ":" + std::to_string(self ? self->id : -1));
}

// Code indices of the compiled test game.
enum Code : int32_t {
    kCreate = 0,
    kCreation = 1,    // an instance creation code
    kRoomStart = 2,
    kRoomEnd = 3,
    kGameStart = 4,
    kGameEnd = 5,
    kRoomCode = 6,    // a room creation code
    kDestroy = 7,
    kGotoRoom2 = 8,   // a create event that asks for room 2
    kSelfDestroy = 9, // a create event that destroys its instance
    kCodeCount = 10,
};

void SelfDestroy(CInstance* self, CInstance*);

inline const std::vector<void (*)(CInstance*, CInstance*)>& Handlers()
{
    static const std::vector<void (*)(CInstance*, CInstance*)> h = {
        [](CInstance* s, CInstance*) { Note("create", s); },
        [](CInstance* s, CInstance*) { Note("cc", s); },
        [](CInstance* s, CInstance*) { Note("roomstart", s); },
        [](CInstance* s, CInstance*) { Note("roomend", s); },
        [](CInstance* s, CInstance*) { Note("gamestart", s); },
        [](CInstance* s, CInstance*) { Note("gameend", s); },
        [](CInstance* s, CInstance*) { Note("roomcode", s); },
        [](CInstance* s, CInstance*) { Note("destroy", s); },
        [](CInstance* s, CInstance*) {
            Note("create", s);
            if (g_RoomIndex == 0) g_NewRoom = 2;
        },
        SelfDestroy,
    };
    return h;
}

// An object with every logging event: create, destroy, other 2..5.
inline pkgw::ObjectInfo LoggingObject(const std::string& name, bool persistent = false, int depth = 0)
{
    pkgw::ObjectInfo o;
    o.name = name;
    o.persistent = persistent;
    o.depth = depth;
    o.events[kEventCreate].push_back({0, kCreate});
    o.events[kEventDestroy].push_back({0, kDestroy});
    o.events[kEventOther].push_back({2, kGameStart});
    o.events[kEventOther].push_back({3, kGameEnd});
    o.events[kEventOther].push_back({4, kRoomStart});
    o.events[kEventOther].push_back({5, kRoomEnd});
    return o;
}

inline pkgw::RoomInstanceInfo Inst(int id, int object, int x, int y, int code = -1)
{
    pkgw::RoomInstanceInfo i;
    i.id = id;
    i.object = object;
    i.x = x;
    i.y = y;
    i.code = code;
    return i;
}

// A room layer record of instances (type 2) holding the given ids.
inline pkgw::RoomLayerInfo InstanceLayer(int id, int depth, std::vector<int32_t> ids)
{
    pkgw::RoomLayerInfo l;
    l.id = id;
    l.type = 2;
    l.depth = depth;
    l.instanceIds = std::move(ids);
    return l;
}

// A room layer record of tiles (type 3) with the given number of tiles,
// numbered from 20,000,000.
inline pkgw::RoomLayerInfo TileLayer(int id, int depth, int tiles)
{
    pkgw::RoomLayerInfo l;
    l.id = id;
    l.type = 3;
    l.depth = depth;
    l.tiles.resize(size_t(tiles));
    for (int i = 0; i < tiles; ++i) l.tiles[size_t(i)].id = 20000000 + i;
    return l;
}

class RoomsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        g_Log.clear();
        s_exitCode = -999;
        s_roomExitCode = -999;
        UseHandlers(Handlers());
    }
    void TearDown() override { TestSupport_ResetRunState(); }
    // Empty tables with this fixture's consoles and hosts, as at the start of
    // a test (tests call it again between cases).
    void Reset()
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        g_OutputConsole = &m_out;
        g_bHeadless = true;
        g_ErrorHost.exitProcess = [](int code) { s_exitCode = code; };
        g_RoomHost.exitProcess = [](int code) { s_roomExitCode = code; };
        Room_InstallHooks();
    }

    void UseHandlers(const std::vector<void (*)(CInstance*, CInstance*)>& functions)
    {
        m_handlers.Install("tql_Room_", functions);
    }

    // Builds a package with these objects and rooms (room order: the given
    // order, else every present room) and runs both passes with the object
    // and room loaders installed.
    bool Load(const std::vector<pkgw::ObjectInfo>& objects, const std::vector<pkgw::RoomInfo>& rooms,
              std::vector<int32_t> order = {}, int version = 15, uint32_t lastInstanceId = 100000)
    {
        if (order.empty() && version >= 8)
            for (size_t i = 0; i < rooms.size(); ++i)
                if (rooms[i].present) order.push_back(int32_t(i));
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.bytecodeVersion = uint8_t(version);
        g.gameName = "Test";
        g.roomOrder = order;
        g.lastInstanceId = lastInstanceId;
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::WriteOBJT(w, objects, version);
        pkgw::WriteROOM(w, rooms);
        w.AddStrings();
        m_bytes = w.Build();
        return LoadBytes();
    }
    bool LoadBytes()
    {
        Object_RegisterLoader();
        Room_RegisterLoader();
        g_CodeCount = kCodeCount;
        bool ok = LoadGameData_FirstPass(m_bytes.data(), uint32_t(m_bytes.size())) &&
                  LoadGameData_ProcessChunks(m_bytes.data(), uint32_t(m_bytes.size()));
        Package_SetChunkLoader(Package_Tag("OBJT"), nullptr);
        Package_SetChunkLoader(Package_Tag("ROOM"), nullptr);
        if (ok) {
            Object_LinkParents();
            ObjectLists_Build();
        }
        return ok;
    }

    std::string Log() const { return TestSupport_ConsoleText(m_log); }
    static std::string LastError()
    {
        return g_ErrorLast ? std::string(g_ErrorLast->text, size_t(g_ErrorLast->length)) : std::string();
    }

    // Ids of the current room's active list, in list order.
    static std::vector<int> ActiveIds()
    {
        std::vector<int> out;
        if (g_RunRoom)
            for (CInstance* i = g_RunRoom->activeHead; i; i = i->next) out.push_back(i->id);
        return out;
    }

    static inline int s_exitCode = -999;
    static inline int s_roomExitCode = -999;
    TErrStreamConsole m_log;
    TErrStreamConsole m_out;
    pkgw::Bytes m_bytes;
    NativeHandlers m_handlers;
};

inline void SelfDestroy(CInstance* self, CInstance*)
{
    Note("create", self);
    self->destroyed = true;
}

} // namespace roomtest
