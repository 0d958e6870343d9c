// A whole run of a writer-made package with a path 100 pixels to the right:
// instances start it through path_start with each end action, forwards and
// backwards, and one ends it again with path_end; End Of Path runs in the
// step where each passes an end, after the instance was placed.
#include "WholeRunFixture.h"

#include "core/Code_Function.h"
#include "core/RValue.h"
#include "runtime/Command.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Path_Main.h"
#include "runtime/StepPhases.h"

#include <algorithm>
#include <cmath>

namespace {

using wholerun::WholeRunTest;

int g_Step = 0;
struct Seen {
    int step, id;
    float position;
    int index;
    float x, y;
};
std::vector<Seen> g_Ends;
std::vector<Seen> g_Ended;   // path_end: where the instance stands in step 3

enum Code { kBeginStep, kCreate, kEndOfPath, kStep };

void Call(const char* name, CInstance* self, std::vector<double> values)
{
    int id = -1;
    ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
    const char* found = nullptr;
    BuiltinHandler handler = nullptr;
    int argc = 0, flag = 0;
    Code_Function_GetInfo(id, &found, &handler, &argc, &flag);
    ASSERT_EQ(argc, int(values.size())) << name;
    std::vector<RValue> args;
    for (double v : values) args.push_back(RValue_MakeReal(v));
    RValue result = RValue_MakeUndefined();
    handler(result, self, self, argc, args.data());
    RValue_Release(result);
}

void BeginStep(CInstance* self, CInstance*)
{
    if (self->id == 100001) ++g_Step;
}
// path_start(path, speed, end action, absolute) by instance id.
void Create(CInstance* self, CInstance*)
{
    switch (self->id) {
    case 100001: Call("path_start", self, {0, 30, 0, 0}); break;
    case 100002: Call("path_start", self, {0, 30, 1, 0}); break;
    case 100003: Call("path_start", self, {0, 30, 2, 0}); break;
    case 100004: Call("path_start", self, {0, 30, 3, 0}); break;
    case 100005: Call("path_start", self, {0, -30, 0, 1}); break;
    case 100006:
        Call("path_start", self, {0, 5, 1, 0});
        self->path_position = 0.98f;
        break;
    case 100007:
        Call("path_start", self, {0, 30, 0, 0});
        Call("path_end", self, {});
        break;
    }
}
void EndOfPath(CInstance* self, CInstance*)
{
    g_Ends.push_back({g_Step, self->id, self->path_position, self->path_index, self->x, self->y});
}
void Step(CInstance* self, CInstance*)
{
    if (g_Step == 3 && self->id == 100007)
        g_Ended.push_back({g_Step, self->id, self->path_position, self->path_index, self->x, self->y});
    if (g_Step == 6 && self->id == 100001) Command_GameEnd();
}

TEST_F(WholeRunTest, InstancesFollowAPathWithEachEndAction)
{
    g_Step = 0;
    g_Ends.clear();
    g_Ended.clear();
    wholerun::Game game;
    pkgw::ObjectInfo o;
    o.name = "obj_walker";
    o.events[kEventCreate].push_back({0, kCreate});
    o.events[kEventStep].push_back({1, kBeginStep});
    o.events[kEventStep].push_back({0, kStep});
    o.events[kEventOther].push_back({kOtherEndOfPath, kEndOfPath});
    game.objects = {o};
    pkgw::PathRecord p;
    p.name = "pth_right";
    p.closed = false;
    p.points = {{0, 0, 100}, {100, 0, 100}};
    game.paths = {p};
    for (int id = 100001; id <= 100007; ++id) game.instances.push_back(wholerun::At(id, 0, 10, 10));
    EXPECT_EQ(Run("Paths", game, {BeginStep, Create, EndOfPath, Step}), 0) << Log();

    std::sort(g_Ends.begin(), g_Ends.end(), [](const Seen& a, const Seen& b) {
        return a.step != b.step ? a.step < b.step : a.id < b.id;
    });
    struct Expect {
        int step, id;
        float position;
        bool following;
        float x, y;
    };
    const Expect kExpect[] = {
        {1, 100006, 0.03f, true, 13, 10},    // restart at 0.98 + 0.05
        {4, 100001, 1.0f, false, 110, 10},   // stop: at the end point
        {4, 100002, 0.2f, true, 30, 10},     // restart
        {4, 100003, 0.2f, true, 130, 10},    // continue from the end point
        {4, 100004, 0.8f, true, 90, 10},     // reverse
        {4, 100005, 1.0f, false, 100, 0},    // backwards, absolute, stop: at the path's point at 1
    };
    ASSERT_EQ(g_Ends.size(), std::size(kExpect)) << Log();
    for (size_t i = 0; i < g_Ends.size(); ++i) {
        const Seen& s = g_Ends[i];
        const Expect& e = kExpect[i];
        EXPECT_EQ(s.step, e.step) << i;
        EXPECT_EQ(s.id, e.id) << i;
        EXPECT_NEAR(s.position, e.position, 1e-5) << s.id;
        EXPECT_EQ(s.index >= 0, e.following) << s.id;
        EXPECT_NEAR(s.x, e.x, 1e-3) << s.id;
        EXPECT_NEAR(s.y, e.y, 1e-3) << s.id;
    }
    // path_end: the instance stays where it was, following nothing.
    ASSERT_EQ(g_Ended.size(), 1u);
    EXPECT_EQ(g_Ended[0].index, -1);
    EXPECT_EQ(g_Ended[0].x, 10.0f);
    // The run's end emptied the path table.
    EXPECT_EQ(Path_Count(), 0);
}

} // namespace
