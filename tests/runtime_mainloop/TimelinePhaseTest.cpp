// The timeline phase over a stand-in timeline whose moments lie at 0, 2
// and 4 and note their time when they run.
#include "StepFixture.h"

namespace steptest {
namespace {

const float kMoments[] = {0.0f, 2.0f, 4.0f};
float g_SetPositionAt = -1.0f;   // a moment at this time sets position 10

void UseTimeline()
{
    g_SetPositionAt = -1.0f;
    g_StepTimelines.hasMoments = [](int tl) { return tl == 0; };
    // Must agree with the last entry of kMoments, since looping wraps around this time: from 3.5
    // at speed 1 the position passes 4 and becomes 0.
    g_StepTimelines.lastMomentTime = [](int, float* time) {
        *time = 4.0f;
        return true;
    };
    // Forwards: [from, to); backwards: (to, from], latest first.
    g_StepTimelines.runMoments = [](CInstance* inst, int, float from, float to) {
        auto run = [&](float m) {
            g_Log.push_back("moment" + std::to_string(int(m)) + ":" + std::to_string(inst->id));
            // Writes the position while the phase is still running this instance; the case
            // starting at 1 with speed 2 then expects 10, not 3.
            if (m == g_SetPositionAt) inst->timeline_position = 10.0f;
        };
        if (from <= to) {
            for (float m : kMoments)
                if (m >= from && m < to) run(m);
        } else {
            for (int i = 2; i >= 0; --i)
                if (kMoments[i] > to && kMoments[i] <= from) run(kMoments[i]);
        }
    };
}

struct TimelineCase {
    const char* name;
    float position, speed;
    bool loop;
    // -1 equals no moment time, so nothing sets the position.
    float setAt;
    std::vector<std::string> log;
    float expectPosition;
};

TEST_F(StepTest, TimelineMomentsAndPositions)
{
    const TimelineCase kCases[] = {
        {"forwards over one moment", 1.0f, 2.0f, false, -1, {"moment2:100001"}, 3.0f},
        {"forwards from a moment", 0.0f, 1.0f, false, -1, {"moment0:100001"}, 1.0f},
        {"backwards, latest first", 4.0f, -3.0f, false, -1, {"moment4:100001", "moment2:100001"}, 1.0f},
        {"loop wraps forwards", 3.5f, 1.0f, true, -1, {"moment4:100001"}, 0.0f},
        {"loop wraps backwards", 0.5f, -1.0f, true, -1, {"moment0:100001"}, 4.0f},
        {"no loop runs on", 3.5f, 1.0f, false, -1, {"moment4:100001"}, 4.5f},
        {"a moment sets the position", 1.0f, 2.0f, false, 2.0f, {"moment2:100001"}, 10.0f},
    };
    Load({});
    for (const TimelineCase& c : kCases) {
        SCOPED_TRACE(c.name);
        UseTimeline();
        // Has to follow UseTimeline, which puts this back to -1.
        g_SetPositionAt = c.setAt;
        g_Log.clear();
        // Instances of earlier cases are still running, so they must leave the room; restarting
        // the ids makes each case's instance 100001, as the expected logs say.
        g_Room = FakeRoom{};
        m_nextId = kInstanceIdBase;
        InstanceIdHash_FreeAll();
        CInstance* inst = Make(-1);
        inst->timeline_index = 0;
        inst->timeline_running = true;
        inst->timeline_position = c.position;
        inst->timeline_speed = c.speed;
        inst->timeline_loop = c.loop;
        HandleTimelines();
        EXPECT_EQ(g_Log, c.log);
        EXPECT_FLOAT_EQ(inst->timeline_position, c.expectPosition);
        EXPECT_FLOAT_EQ(inst->timeline_prevposition, c.position);
    }
}

TEST_F(StepTest, TimelineSkipsStoppedMissingAndDeactivated)
{
    Load({});
    UseTimeline();
    CInstance* stopped = Make(-1);
    stopped->timeline_index = 0;
    CInstance* missing = Make(-1);
    // hasMoments accepts only index 0, so 5 stands for a timeline without moments.
    missing->timeline_index = 5;
    missing->timeline_running = true;
    CInstance* off = Make(-1);
    off->timeline_index = 0;
    off->timeline_running = true;
    off->deactivated = true;
    HandleTimelines();
    EXPECT_TRUE(g_Log.empty());
    EXPECT_EQ(stopped->timeline_position, 0.0f);
    EXPECT_EQ(missing->timeline_position, 0.0f);
}

TEST_F(StepTest, TimelinePhaseRunsOnlyWhenSomeTimelineRuns)
{
    Load({});
    UseTimeline();
    CInstance* inst = Make(-1);
    inst->timeline_index = 0;
    DoAStep();
    EXPECT_TRUE(g_Log.empty());
    // The position is still 0 after the first step, so the moment at 0 runs now.
    inst->timeline_running = true;
    DoAStep();
    EXPECT_EQ(g_Log, Logged({"moment0:100001"}));
}

} // namespace
} // namespace steptest
