// Shared set-up of the object, instance and event tests: empty object and
// instance tables, no pending changes, the debug console captured, a room
// stand-in (an active list and its persistence), and event handlers that
// are native functions of a compiled-game descriptor.
#pragma once
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ObjectLookup.h"
#include "core/CompiledGame.h"
#include "runtime/Event.h"
#include "core/Code_Function.h"
#include "runtime/Run.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "ConsoleText.h"
#include "NativeHandlers.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace objtest {

// The room stand-in: instances linked through next/prev in depth order as
// the room keeps them, and the room's persistence.
struct FakeRoom {
    CInstance* first = nullptr;
    bool persistent = false;

    void Add(CInstance* inst)
    {
        inst->next = nullptr;
        inst->prev = nullptr;
        if (!first) {
            first = inst;
            return;
        }
        CInstance* last = first;
        while (last->next) last = last->next;
        last->next = inst;
        inst->prev = last;
    }
};
inline FakeRoom g_Room;

// The log that the native test handlers write.
inline std::vector<std::string> g_Calls;

class ObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        g_Room = FakeRoom{};
        g_Calls.clear();
        s_exitCode = -999;
    }
    void TearDown() override { TestSupport_ResetRunState(); }
    // Empty tables with this fixture's console and hosts, as at the start of
    // a test (tests call it again between cases).
    void Reset()
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        g_EventHost.roomPersistent = [] { return g_Room.persistent; };
        g_EventHost.firstActive = [] { return g_Room.first; };
        g_bHeadless = true;
        g_ErrorHost.exitProcess = [](int code) { s_exitCode = code; };
    }

    // Installs a compiled game whose code index i runs functions[i].
    void UseHandlers(const std::vector<void (*)(CInstance*, CInstance*)>& functions)
    {
        m_handlers.Install("tql_Test_", functions);
    }

    // Builds a package with these objects and runs both passes over it with
    // the OBJT loader installed.
    bool Load(const std::vector<pkgw::ObjectInfo>& objects, int version = 15)
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.bytecodeVersion = uint8_t(version);
        g.gameName = "Test";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::WriteOBJT(w, objects, version);
        w.AddStrings();
        m_bytes = w.Build();
        Object_RegisterLoader();
        bool ok = LoadGameData_FirstPass(m_bytes.data(), uint32_t(m_bytes.size())) &&
                  LoadGameData_ProcessChunks(m_bytes.data(), uint32_t(m_bytes.size()));
        Package_SetChunkLoader(Package_Tag("OBJT"), nullptr);
        return ok;
    }

    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    static inline int s_exitCode = -999;
    TErrStreamConsole m_log;
    pkgw::Bytes m_bytes;
    NativeHandlers m_handlers;
};

inline pkgw::ObjectInfo MakeObj(const std::string& name, int parent = -1)
{
    pkgw::ObjectInfo o;
    o.name = name;
    o.parent = parent;
    return o;
}

inline std::vector<int> ListOf(int type, int number)
{
    std::vector<int> out;
    if (const ObjectIndexList* l = ObjectLists_Get(type, number))
        for (int i = 0; i < l->count; ++i) out.push_back(l->items[i]);
    return out;
}

} // namespace objtest
