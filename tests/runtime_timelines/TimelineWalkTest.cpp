// The timeline phase: which moments a step runs forwards, backwards, at
// speed 0 and looping (against a table made with Python's bisect), how a
// moment runs, and moments that clear, edit or delete their own timeline
// while they run.
#include "TimelineFixture.h"

#include "core/CompiledGame.h"
#include "core/Script.h"

#include <fstream>
#include <sstream>

namespace tltest {
namespace {

using WalkTest = TimelineTest;

std::vector<int> TimesRun()
{
    std::vector<int> out;
    for (const MomentRun& r : g_Runs) out.push_back(r.number);
    return out;
}

TEST_F(WalkTest, ForwardsAMomentRunsInTheStepThatReachesIt)
{
    ASSERT_TRUE(Load({Moments("tl", {0, 5, 10})})) << Log();
    Follower(100001, 0, 0.0f, 1.0f);
    std::vector<std::pair<int, int>> seen;   // (step, time)
    for (int step = 1; step <= 12; ++step) {
        g_Runs.clear();
        HandleTimelines();
        for (int t : TimesRun()) seen.push_back({step, t});
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}, {6, 5}, {11, 10}}));
}

TEST_F(WalkTest, BackwardsEveryMomentRunsLatestFirst)
{
    // From 10 at speed -1, the step from 10 to 9 runs moment 10.
    ASSERT_TRUE(Load({Moments("tl", {0, 5, 10})})) << Log();
    CInstance* inst = Follower(100001, 0, 10.0f, -1.0f);
    for (int step = 0; step < 12; ++step) {
        HandleTimelines();
        if (step == 0) {
            EXPECT_EQ(TimesRun(), std::vector<int>{10});
        }
    }
    EXPECT_EQ(TimesRun(), (std::vector<int>{10, 5, 0}));
    EXPECT_EQ(inst->timeline_position, -2.0f);
    // A wide step back runs the moments in (p + s, p] from the latest.
    g_Runs.clear();
    inst->timeline_position = 10.0f;
    inst->timeline_speed = -10.0f;
    HandleTimelines();
    EXPECT_EQ(TimesRun(), (std::vector<int>{10, 5}));
}

TEST_F(WalkTest, AMomentRunsWithTheTimelineAsTheCurrentEvent)
{
    ASSERT_TRUE(Load({Moments("tl_a", {3}), Moments("tl_b", {0, 1})})) << Log();
    g_CurrentEventObject = 77;
    g_CurrentEventType = 3;
    g_CurrentEventNumber = 4;
    CInstance* inst = Follower(100002, 1, 0.0f, 2.0f);
    HandleTimelines();
    EXPECT_EQ(g_Runs, (std::vector<MomentRun>{{100002, 1, kEventTypeTimelineMoment, 0},
                                              {100002, 1, kEventTypeTimelineMoment, 1}}));
    // The running event comes back afterwards.
    EXPECT_EQ(g_CurrentEventObject, 77);
    EXPECT_EQ(g_CurrentEventType, 3);
    EXPECT_EQ(g_CurrentEventNumber, 4);
    // Nothing runs while a room change is pending, for a missing timeline,
    // an index outside or a moment without action.
    g_Runs.clear();
    g_NewRoom = 2;
    PerformTimelineMoment(inst, inst, 1, 0);
    g_NewRoom = kRoomNoChange;
    PerformTimelineMoment(inst, inst, 5, 0);
    PerformTimelineMoment(inst, inst, -1, 0);
    PerformTimelineMoment(inst, inst, 1, 2);
    EXPECT_TRUE(g_Runs.empty());
    PerformTimelineMoment(inst, inst, 0, 0);
    EXPECT_EQ(g_Runs, (std::vector<MomentRun>{{100002, 0, kEventTypeTimelineMoment, 3}}));
}

TEST_F(WalkTest, InstancesThatDoNotTakePartAreLeftAlone)
{
    ASSERT_TRUE(Load({Moments("tl", {0, 1, 2}), Moments("empty", {})})) << Log();
    Follower(1, 0, 0.0f, 1.0f)->destroyed = true;
    Follower(2, 0, 0.0f, 1.0f)->deactivated = true;
    Follower(3, 0, 0.0f, 1.0f)->timeline_running = false;
    Follower(4, -1, 0.0f, 1.0f);
    Follower(5, 1, 0.0f, 1.0f);
    CInstance* missing = Follower(6, 9, 0.0f, 1.0f);
    HandleTimelines();
    EXPECT_TRUE(g_Runs.empty());
    EXPECT_EQ(missing->timeline_position, 0.0f);
}

// Moments that change their own timeline while it runs. The runs happen
// under the sanitizers: no freed moment is read.
void ClearOwnTimeline(CInstance* self, CInstance* other)
{
    Note(self, other);
    TimeLine_Data(g_CurrentEventObject)->Clear();
}
void DeleteOwnTimeline(CInstance* self, CInstance* other)
{
    Note(self, other);
    TimeLine_Delete(g_CurrentEventObject);
}
void DeleteThisAndNextMoment(CInstance* self, CInstance* other)
{
    Note(self, other);
    CTimeLine* t = TimeLine_Data(g_CurrentEventObject);
    t->DeleteMoment(g_CurrentEventNumber);
    t->DeleteMoment(g_CurrentEventNumber + 1);
}
void AddEarlierMoment(CInstance* self, CInstance* other)
{
    Note(self, other);
    // A moment inserted before the running one does not run again this step.
    TimeLine_Data(g_CurrentEventObject)->InsertScriptMoment(g_CurrentEventNumber - 1, 0);
}
void MovePosition(CInstance* self, CInstance* other)
{
    Note(self, other);
    self->timeline_position = 40.0f;
}

TEST_F(WalkTest, AMomentMayClearEditOrDeleteItsTimeline)
{
    UseHandlers({Note, ClearOwnTimeline, DeleteOwnTimeline, DeleteThisAndNextMoment, AddEarlierMoment, MovePosition});
    struct Case {
        const char* what;
        std::vector<pkgw::TimelineMoment> moments;
        float speed;
        std::vector<int> runs;
        int left;   // moments left afterwards (-1: the timeline is gone)
    };
    const Case kCases[] = {
        {"clear", {{0, 0}, {1, 1}, {2, 0}}, 5.0f, {0, 1}, 0},
        {"delete", {{0, 0}, {1, 2}, {2, 0}}, 5.0f, {0, 1}, -1},
        {"delete this and the next", {{0, 0}, {1, 3}, {2, 0}, {3, 0}}, 5.0f, {0, 1, 3}, 2},
        {"insert before", {{2, 4}, {4, 0}}, 5.0f, {2, 4}, 3},
        {"clear backwards", {{0, 0}, {1, 1}, {2, 0}}, -5.0f, {2, 1}, 0},
        {"delete this and the one after backwards", {{0, 0}, {1, 3}, {2, 0}, {3, 0}}, -5.0f, {3, 2, 1, 0}, 2},
    };
    for (const Case& c : kCases) {
        pkgw::TimelineRecord t;
        t.name = "self_editing";
        t.moments = c.moments;
        TimeLine_Shutdown();
        g_Runs.clear();
        g_First = nullptr;
        ASSERT_TRUE(Load({t})) << c.what << Log();
        Follower(100001, 0, c.speed > 0 ? 0.0f : 3.0f, c.speed);
        HandleTimelines();
        EXPECT_EQ(TimesRun(), c.runs) << c.what;
        EXPECT_EQ(TimeLine_DeferredCount(), 0) << c.what;
        const CTimeLine* after = TimeLine_Data(0);
        EXPECT_EQ(after ? after->GetMomentCount() : -1, c.left) << c.what;
        InstanceIdHash_Clear(1);
    }
}

TEST_F(WalkTest, AMomentThatMovesThePositionKeepsIt)
{
    UseHandlers({Note, MovePosition});
    pkgw::TimelineRecord t;
    t.name = "jump";
    t.moments = {{0, 1}, {1, 0}};
    ASSERT_TRUE(Load({t})) << Log();
    CInstance* inst = Follower(100001, 0, 0.0f, 2.0f);
    HandleTimelines();
    // The step's interval was fixed before the moments ran.
    EXPECT_EQ(TimesRun(), (std::vector<int>{0, 1}));
    EXPECT_EQ(inst->timeline_position, 40.0f);
    EXPECT_EQ(inst->timeline_prevposition, 0.0f);
}

// One case of the generated table: moments, start, speed, loop and steps,
// then the (step, time) pairs that run.
struct WalkCase {
    std::vector<int32_t> times;
    float start = 0, speed = 0;
    bool loop = false;
    int steps = 0;
    std::vector<std::pair<int, int>> runs;
};

std::vector<WalkCase> ReadWalks()
{
    std::ifstream f(RUNNER_TEST_DATA "/runtime_timelines/walks.txt");
    std::vector<WalkCase> out;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        WalkCase c;
        size_t n = 0, runs = 0;
        int loop = 0;
        in >> n;
        c.times.resize(n);
        for (int32_t& t : c.times) in >> t;
        in >> c.start >> c.speed >> loop >> c.steps >> runs;
        c.loop = loop != 0;
        c.runs.resize(runs);
        for (auto& [step, time] : c.runs) in >> step >> time;
        if (in) out.push_back(std::move(c));
    }
    return out;
}

TEST_F(WalkTest, WalksAgreeWithTheBisectTable)
{
    const std::vector<WalkCase> cases = ReadWalks();
    ASSERT_GE(cases.size(), 200u);
    int index = 0;
    for (const WalkCase& c : cases) {
        TimeLine_Shutdown();
        g_First = nullptr;
        g_Runs.clear();
        ASSERT_TRUE(Load({Moments("walk", c.times)})) << Log();
        CInstance* inst = Follower(100001, 0, c.start, c.speed, c.loop);
        std::vector<std::pair<int, int>> seen;
        for (int step = 0; step < c.steps; ++step) {
            g_Runs.clear();
            HandleTimelines();
            for (int t : TimesRun()) seen.push_back({step, t});
        }
        EXPECT_EQ(seen, c.runs) << "case " << index << " start " << c.start << " speed " << c.speed << " loop "
                                << c.loop;
        Instance_Delete(inst);
        ++index;
    }
}

} // namespace
} // namespace tltest

namespace tltest {
namespace {

// A script moment: the script runs with the instance as self and other, and
// the timeline as the current event.
RValue* ScriptMoment(CInstance* self, CInstance* other, RValue* result, int argc, RValue**)
{
    g_Runs.push_back({self ? self->id : -1, g_CurrentEventObject, g_CurrentEventType, g_CurrentEventNumber});
    EXPECT_EQ(self, other);
    EXPECT_EQ(argc, 0);
    return result;
}

const CompiledScriptEntry kScriptTable[] = {
    {"tql_Timeline_0", reinterpret_cast<CompiledFunction>(&Note)},
    {"tql_Script_scr_moment", reinterpret_cast<CompiledFunction>(&ScriptMoment)},
};

TEST_F(WalkTest, ScriptMomentsCallTheScript)
{
    CompiledGameDescriptor d{};
    d.compiledScriptCount = int32_t(std::size(kScriptTable));
    d.scripts = kScriptTable;
    CompiledGame_CreateFrom(&d);
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Scripts";
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    pkgw::Chunk& scpt = w.AddChunk("SCPT");
    std::vector<pkgw::Label> recs = scpt.List(1);
    scpt.Mark(recs[0]);
    scpt.Str("scr_moment").U32(1);   // its body: code index 1
    pkgw::WriteTMLN(w, {Moments("tl", {1})});
    w.AddStrings();
    m_bytes = w.Build();
    Script_RegisterLoader();
    ASSERT_TRUE(LoadBytes()) << Log();
    Package_SetChunkLoader(Package_Tag("SCPT"), nullptr);
    ASSERT_TRUE(Script_Prepare()) << Log();
    ASSERT_EQ(Script_Find("scr_moment"), 0);
    TimeLine_Data(0)->InsertScriptMoment(3, 0);
    TimeLine_Data(0)->InsertScriptMoment(4, 57);   // no such script: nothing runs
    Follower(100003, 0, 0.0f, 5.0f);
    HandleTimelines();
    EXPECT_EQ(g_Runs, (std::vector<MomentRun>{{100003, 0, kEventTypeTimelineMoment, 1},
                                              {100003, 0, kEventTypeTimelineMoment, 3}}));
    // Deleting a script moment drops only the reference.
    TimeLine_Data(0)->DeleteMoment(3);
    EXPECT_EQ(TimeLine_Data(0)->GetMomentCount(), 2);
    EXPECT_EQ(TimeLine_DeferredCount(), 0);
}

} // namespace
} // namespace tltest
