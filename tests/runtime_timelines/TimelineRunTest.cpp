// A whole run of a writer-made package with a timeline of moments 0, 5 and
// 10: one instance runs it forwards at speed 1 (moments in steps 1, 6 and
// 11), another backwards from 10 at speed -1 (every moment, latest first).
#include "runtime_paths/WholeRunFixture.h"

#include "runtime/Command.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Timeline.h"

namespace {

using wholerun::WholeRunTest;

// Runs one game from start to end and records which moments ran, in which step and under which
// current event. The handlers share g_Step and g_Ran: one counts the steps, one appends a record
// for each moment and one ends the game. Both globals are reset before Run and read after it
// returns.
int g_Step = 0;
struct Ran {
    int step, id, time, object, type;
    bool operator==(const Ran&) const = default;
};
std::vector<Ran> g_Ran;
// Leaves out object and type, which are compared all the same: two records that print alike may
// still differ in those.
std::ostream& operator<<(std::ostream& os, const Ran& r)
{
    return os << "{step " << r.step << ", id " << r.id << ", time " << r.time << "}";
}

// Each value is the index of its handler in the list given to Run, so the two orders must match.
enum Code { kBeginStep, kMoment, kForwards, kBackwards, kEndAfterThirteen };

void BeginStep(CInstance*, CInstance*) { ++g_Step; }
void Moment(CInstance* self, CInstance*)
{
    g_Ran.push_back({g_Step, self->id, g_CurrentEventNumber, g_CurrentEventObject, g_CurrentEventType});
}
void Start(CInstance* self, float position, float speed)
{
    self->timeline_index = 0;
    self->timeline_position = position;
    self->timeline_speed = speed;
    self->timeline_running = true;
}
void Forwards(CInstance* self, CInstance*) { Start(self, 0.0f, 1.0f); }
void Backwards(CInstance* self, CInstance*) { Start(self, 10.0f, -1.0f); }
void EndAfterThirteen(CInstance*, CInstance*)
{
    // Two steps beyond the last expected moment, in step 11, so that a moment run too late or
    // twice would still be recorded.
    if (g_Step == 13) Command_GameEnd();
}

TEST_F(WholeRunTest, TimelineMomentsRunInTheirSteps)
{
    g_Step = 0;
    g_Ran.clear();
    wholerun::Game game;
    pkgw::ObjectInfo counter;
    counter.name = "obj_forwards";
    counter.events[kEventCreate].push_back({0, kForwards});
    // Only this object counts, and it has one instance, so g_Step rises once a step; the same
    // event in obj_backwards would count each step twice.
    counter.events[kEventStep].push_back({1, kBeginStep});
    counter.events[kEventStep].push_back({0, kEndAfterThirteen});
    pkgw::ObjectInfo back;
    back.name = "obj_backwards";
    back.events[kEventCreate].push_back({0, kBackwards});
    game.objects = {counter, back};
    pkgw::TimelineRecord t;
    t.name = "tl_moments";
    t.moments = {{0, kMoment}, {5, kMoment}, {10, kMoment}};
    game.timelines = {t};
    game.instances = {wholerun::At(100001, 0), wholerun::At(100002, 1)};
    EXPECT_EQ(Run("Timelines", game, {BeginStep, Moment, Forwards, Backwards, EndAfterThirteen}), 0) << Log();
    const int kMomentType = kEventTypeTimelineMoment;
    // Forwards, step 6 goes from position 5 to 6 and runs moment 5. Backwards, step 1 goes from 10
    // to 9 and runs moment 10, and step 11 goes from 0 to -1 and runs moment 0. Within a step
    // instance 100001 comes first.
    EXPECT_EQ(g_Ran, (std::vector<Ran>{{1, 100001, 0, 0, kMomentType},
                                       {1, 100002, 10, 0, kMomentType},
                                       {6, 100001, 5, 0, kMomentType},
                                       {6, 100002, 5, 0, kMomentType},
                                       {11, 100001, 10, 0, kMomentType},
                                       {11, 100002, 0, 0, kMomentType}}))
        << Log();
    EXPECT_EQ(g_Step, 13);
    // The run's end freed the timelines.
    EXPECT_EQ(TimeLine_Count(), 0);
}

} // namespace
