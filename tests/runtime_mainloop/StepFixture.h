// Shared set-up of the step tests: objects from a writer-made package whose
// event handlers are native functions of a compiled game, a stand-in for the
// running room (an active list linked through next/prev, its size), and the
// step hooks recorded.
#pragma once
#include "PackageWriter.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ObjectLookup.h"
#include "runtime/AsyncRequests.h"
#include "core/CompiledGame.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/MainLoop.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"
#include "ConsoleText.h"
#include "NativeHandlers.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace steptest {

// What the handlers saw, in order: "<event>:<instance id>".
inline std::vector<std::string> g_Log;

inline std::string EventTag()
{
    switch (g_CurrentEventType) {
    case kEventStep:
        return g_CurrentEventNumber == kStepBegin ? "begin" : g_CurrentEventNumber == kStepEnd ? "end" : "step";
    case kEventAlarm: return "alarm" + std::to_string(g_CurrentEventNumber);
    case kEventOther: return "other" + std::to_string(g_CurrentEventNumber);
    case kEventKeyboard: return "key" + std::to_string(g_CurrentEventNumber);
    case kEventKeyPress: return "press" + std::to_string(g_CurrentEventNumber);
    case kEventKeyRelease: return "release" + std::to_string(g_CurrentEventNumber);
    case kEventMouse: return "mouse" + std::to_string(g_CurrentEventNumber);
    case kEventCollision: return "hit" + std::to_string(g_CurrentEventNumber);
    default: return "event" + std::to_string(g_CurrentEventType) + "_" + std::to_string(g_CurrentEventNumber);
    }
}

inline void Note(CInstance* self, CInstance*)
{
    g_Log.push_back(EventTag() + ":" + std::to_string(self ? self->id : -1));
}

// The running room stand-in: the active list in insertion order and a size.
struct FakeRoom {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int width = 640, height = 480;
    void Add(CInstance* inst)
    {
        inst->next = nullptr;
        inst->prev = tail;
        if (tail) tail->next = inst;
        else head = inst;
        tail = inst;
    }
};
inline FakeRoom g_Room;

// Code index of the handler that only notes the event.
constexpr int32_t kNote = 0;

class StepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        g_Log.clear();
        g_StepCount = 0;
        m_nextId = kInstanceIdBase;
    }
    void TearDown() override
    {
        TestSupport_ResetRunState();
        g_Room = FakeRoom{};
    }
    // Empty tables, an empty room stand-in, and this fixture's console and
    // hooks, as at the start of a test (tests call it again between cases).
    void Reset()
    {
        TestSupport_ResetRunState();
        g_Room = FakeRoom{};
        g_DebugConsole = &m_log;
        g_bHeadless = true;
        g_ErrorHost.exitProcess = [](int) {};
        g_EventHost.firstActive = [] { return g_Room.head; };
        g_StepHooks.roomSize = [](int* w, int* h) {
            *w = g_Room.width;
            *h = g_Room.height;
            return true;
        };
    }

    // Code index i runs functions[i]; index 0 is always the noting handler.
    void UseHandlers(std::vector<void (*)(CInstance*, CInstance*)> functions)
    {
        functions.insert(functions.begin(), Note);
        m_handlers.Install("tql_Step_", functions);
    }

    // Loads the objects through both passes and builds the per-event lists.
    void Load(const std::vector<pkgw::ObjectInfo>& objects)
    {
        if (m_handlers.Empty()) UseHandlers({});
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Step";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::WriteOBJT(w, objects, 15);
        w.AddStrings();
        m_bytes = w.Build();
        Object_RegisterLoader();
        bool ok = LoadGameData_FirstPass(m_bytes.data(), uint32_t(m_bytes.size())) &&
                  LoadGameData_ProcessChunks(m_bytes.data(), uint32_t(m_bytes.size()));
        Package_SetChunkLoader(Package_Tag("OBJT"), nullptr);
        ASSERT_TRUE(ok) << Log();
        Object_LinkParents();
        ObjectLists_Build();
    }

    // A new instance of the object, entered into the id table and the room.
    CInstance* Make(int object, float x = 10, float y = 10)
    {
        CInstance* inst = Instance_Create(x, y, ++m_nextId, object);
        g_Room.Add(inst);
        return inst;
    }

    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    TErrStreamConsole m_log;
    pkgw::Bytes m_bytes;
    NativeHandlers m_handlers;
    int m_nextId = kInstanceIdBase;
};

inline pkgw::ObjectInfo Obj(const std::string& name, std::vector<std::pair<int, int>> events, int32_t code = kNote)
{
    pkgw::ObjectInfo o;
    o.name = name;
    for (auto [type, number] : events) o.events[type].push_back({number, code});
    return o;
}

inline std::vector<std::string> Logged(std::initializer_list<const char*> items)
{
    return std::vector<std::string>(items.begin(), items.end());
}

} // namespace steptest
