// Shared set-up of the timeline tests: an empty timeline table, the debug
// console captured, a room stand-in whose active list the timeline phase
// walks, moments whose code is a native handler of a compiled-game
// descriptor, and the timeline phase connected to the timelines.
#pragma once
#include "ConsoleText.h"
#include "NativeHandlers.h"
#include "PackageWriter.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Package.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/LoadGameData.h"
#include "runtime/Run.h"
#include "runtime/StepPhases.h"
#include "runtime/Timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tltest {

// One run of a moment as the handlers see it.
struct MomentRun {
    int self;
    int object;   // the current event object: the timeline
    int type;
    int number;   // the moment's time
    bool operator==(const MomentRun&) const = default;
};
inline std::vector<MomentRun> g_Runs;
inline CInstance* g_First = nullptr;

inline void Note(CInstance* self, CInstance*)
{
    g_Runs.push_back({self ? self->id : -1, g_CurrentEventObject, g_CurrentEventType, g_CurrentEventNumber});
}

inline std::ostream& operator<<(std::ostream& os, const MomentRun& r)
{
    return os << "{self " << r.self << ", object " << r.object << ", type " << r.type << ", time " << r.number << "}";
}

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        TimeLine_Shutdown();
        g_DebugConsole = &m_log;
        g_bHeadless = true;
        g_Runs.clear();
        g_First = nullptr;
        g_EventHost.firstActive = [] { return g_First; };
        g_StepTimelines.hasMoments = TimeLine_HasMoments;
        g_StepTimelines.lastMomentTime = TimeLine_LastMomentTime;
        g_StepTimelines.runMoments = TimeLine_RunMoments;
        UseHandlers({Note});
    }
    void TearDown() override
    {
        TimeLine_Shutdown();
        TestSupport_ResetRunState();
    }

    void UseHandlers(const std::vector<NativeHandlers::Handler>& functions) { m_handlers.Install("tql_Timeline_", functions); }

    // Builds a package with these timelines and runs both passes over it with
    // the TMLN loader installed.
    bool Load(const std::vector<pkgw::TimelineRecord>& timelines)
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Timelines";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::WriteTMLN(w, timelines);
        w.AddStrings();
        m_bytes = w.Build();
        return LoadBytes();
    }
    bool LoadBytes()
    {
        Package_SetChunkLoader(Package_Tag("TMLN"), TimeLine_Load);
        bool ok = LoadGameData_FirstPass(m_bytes.data(), uint32_t(m_bytes.size())) &&
                  LoadGameData_ProcessChunks(m_bytes.data(), uint32_t(m_bytes.size()));
        Package_SetChunkLoader(Package_Tag("TMLN"), nullptr);
        return ok;
    }

    // An instance in the room stand-in's active list with timeline t running.
    CInstance* Follower(int id, int t, float position, float speed, bool loop = false)
    {
        CInstance* inst = Instance_Create(0, 0, id, 0, false);
        inst->timeline_index = t;
        inst->timeline_position = position;
        inst->timeline_speed = speed;
        inst->timeline_running = true;
        inst->timeline_loop = loop;
        inst->next = g_First;
        g_First = inst;
        return inst;
    }

    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    TErrStreamConsole m_log;
    pkgw::Bytes m_bytes;
    NativeHandlers m_handlers;
};

// An empty slot of the TMLN list.
inline pkgw::TimelineRecord NoTimeline()
{
    pkgw::TimelineRecord t;
    t.present = false;
    return t;
}

// A timeline whose moments all run handler 0 (code index 0).
inline pkgw::TimelineRecord Moments(const std::string& name, const std::vector<int32_t>& times, int32_t code = 0)
{
    pkgw::TimelineRecord t;
    t.name = name;
    for (int32_t time : times) t.moments.push_back({time, code});
    return t;
}

} // namespace tltest
