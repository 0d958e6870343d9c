// The moments of a timeline and the timeline table: insertion order,
// removal, the look-ups by time, the table's ids and names.
#include "TimelineFixture.h"

namespace tltest {
namespace {

// Checks the moment list of a timeline and the table that holds timelines. One helper turns a
// timeline's moments into a vector of times, so that a whole list is compared at once; the other
// adds a timeline to the table and fills it with script moments. The tests of inserting, deleting
// and looking up work on local CTimeLine objects that the table does not know. The last two go
// through the TimeLine_ functions, where an id depends on what the same test loaded or added
// before.
std::vector<int32_t> Times(const CTimeLine& t)
{
    std::vector<int32_t> out;
    for (int i = 0; i < t.GetMomentCount(); ++i) out.push_back(t.GetMomentTime(i));
    return out;
}

// The timeline stays in the table and the caller gets only a pointer to it. Each script is 100 +
// time, so a script read back tells which moment it came from: time 9 gives script 109.
CTimeLine* WithScripts(std::initializer_list<int32_t> times)
{
    CTimeLine* t = TimeLine_Data(TimeLine_Add());
    for (int32_t time : times) t->InsertScriptMoment(time, 100 + time);
    return t;
}

using MomentsTest = TimelineTest;

TEST_F(MomentsTest, InsertKeepsTheTimesInOrderAndIgnoresATakenTime)
{
    struct Case {
        std::vector<int32_t> before;
        int32_t time;
        std::vector<int32_t> after;
    };
    const Case kCases[] = {
        {{10, 20}, 15, {10, 15, 20}},
        {{10, 20}, 5, {5, 10, 20}},
        {{10, 20}, 20, {10, 20}},
        {{10, 20}, 25, {10, 20, 25}},
        {{}, -3, {-3}},
        {{-5, 0}, -7, {-7, -5, 0}},
    };
    for (const Case& c : kCases) {
        CTimeLine t;
        for (int32_t time : c.before) t.InsertScriptMoment(time, 1);
        t.InsertScriptMoment(c.time, 2);
        EXPECT_EQ(Times(t), c.after) << "insert " << c.time;
    }
    // The moment already there keeps its script.
    CTimeLine t;
    // The times alone cannot tell an ignored insert from one that overwrote the moment, so two
    // different scripts are used: 7 must survive the 8.
    t.InsertScriptMoment(20, 7);
    t.InsertScriptMoment(20, 8);
    EXPECT_EQ(t.GetMomentAction(0).kind, TimelineAction::kScript);
    EXPECT_EQ(t.GetMomentAction(0).script, 7);
}

TEST_F(MomentsTest, DeleteRemovesOnlyAnExactTime)
{
    struct Case {
        std::vector<int32_t> before;
        int32_t time;
        std::vector<int32_t> after;
    };
    const Case kCases[] = {
        {{10, 20, 30}, 20, {10, 30}},
        {{10, 20, 30}, 25, {10, 20, 30}},
        {{10, 20, 30}, 35, {10, 20, 30}},   // past the last: the last is looked at
        {{10, 20, 30}, 30, {10, 20}},
        {{10, 20, 30}, 5, {10, 20, 30}},
        {{}, 0, {}},                         // an empty timeline: nothing to read
    };
    for (const Case& c : kCases) {
        CTimeLine t;
        for (int32_t time : c.before) t.InsertScriptMoment(time, 1);
        t.DeleteMoment(c.time);
        EXPECT_EQ(Times(t), c.after) << "delete " << c.time;
        EXPECT_EQ(t.GetMomentCount(), int(c.after.size()));
    }
}

TEST_F(MomentsTest, LookupsByTime)
{
    CTimeLine t;
    for (int32_t time : {0, 5, 10}) t.InsertScriptMoment(time, 1);
    struct Case {
        double position;
        int first, last;
    };
    // With moments at 0, 5 and 10, position 4.99 lies between indices 0 and 1, so the first at or
    // after is 1 and the last at or before is 0. On an exact time both give the same index. Past
    // the end the first is the count, 3; before the start the last is -1. The 1e30 cases lie far
    // outside int32_t, so the position has to be compared as a double.
    const Case kCases[] = {
        {-1, 0, -1}, {0, 0, 0}, {0.5, 1, 0}, {4.99, 1, 0}, {5, 1, 1}, {9.5, 2, 1}, {10, 2, 2}, {10.5, 3, 2},
        {1e30, 3, 2}, {-1e30, 0, -1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(t.FirstMomentAtOrAfter(c.position), c.first) << c.position;
        EXPECT_EQ(t.LastMomentAtOrBefore(c.position), c.last) << c.position;
    }
    CTimeLine empty;
    EXPECT_EQ(empty.FirstMomentAtOrAfter(3), 0);
    EXPECT_EQ(empty.LastMomentAtOrBefore(3), -1);
    EXPECT_EQ(t.FindMoment(5), 1);
    EXPECT_EQ(t.FindMoment(6), -1);
    // Outside the moments: time 0, no action (the largest moment of an empty
    // timeline reads as 0).
    EXPECT_EQ(t.GetMomentTime(3), 0);
    EXPECT_EQ(t.GetMomentTime(-1), 0);
    EXPECT_TRUE(t.GetMomentAction(3).IsNone());
    EXPECT_EQ(empty.GetMomentTime(empty.GetMomentCount() - 1), 0);
}

TEST_F(MomentsTest, TableIdsNamesAndEmptySlots)
{
    // Two timelines share a name with an empty slot between them. The look-up by name gives the
    // lower id, 0, and only after that one is deleted does it give 2.
    ASSERT_TRUE(Load({Moments("tl_walk", {1}), NoTimeline(), Moments("tl_walk", {2})})) << Log();
    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_STREQ(TimeLine_Name(0), "tl_walk");
    EXPECT_STREQ(TimeLine_Name(1), "<undefined>");
    EXPECT_STREQ(TimeLine_Name(3), "<undefined>");
    EXPECT_STREQ(TimeLine_Name(-1), "<undefined>");
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_EQ(TimeLine_Find("tl_walk"), 0);
    EXPECT_EQ(TimeLine_Find("tl_Walk"), -1);
    EXPECT_EQ(TimeLine_Find(nullptr), -1);

    // Added timelines take the next ids and their own names.
    EXPECT_EQ(TimeLine_Add(), 3);
    EXPECT_EQ(TimeLine_Add(), 4);
    EXPECT_STREQ(TimeLine_Name(3), "__newtimeline3");
    EXPECT_STREQ(TimeLine_Name(4), "__newtimeline4");
    EXPECT_EQ(TimeLine_Data(4)->GetMomentCount(), 0);

    // Deleting leaves an empty slot; later ids stay.
    EXPECT_TRUE(TimeLine_Delete(0));
    // Three ways to have nothing to delete: a slot just emptied, one that was empty from loading,
    // and an id outside the table.
    EXPECT_FALSE(TimeLine_Delete(0));
    EXPECT_FALSE(TimeLine_Delete(1));
    EXPECT_FALSE(TimeLine_Delete(99));
    // The count includes empty slots: three loaded and two added make 5, although only three
    // timelines are left.
    EXPECT_EQ(TimeLine_Count(), 5);
    EXPECT_EQ(TimeLine_Find("tl_walk"), 2);
    EXPECT_STREQ(TimeLine_Name(4), "__newtimeline4");
    EXPECT_TRUE(TimeLine_Prepare());
}

TEST_F(MomentsTest, ClearDropsEveryMoment)
{
    ASSERT_TRUE(Load({Moments("tl", {1, 2, 3})})) << Log();
    CTimeLine* t = TimeLine_Data(0);
    // A script moment joins the loaded ones, so Clear meets both kinds in one list.
    t->InsertScriptMoment(4, 1);
    t->Clear();
    EXPECT_EQ(t->GetMomentCount(), 0);
    EXPECT_FALSE(TimeLine_HasMoments(0));
    float last = -1;
    EXPECT_FALSE(TimeLine_LastMomentTime(0, &last));
    // Load made id 0, so this timeline gets id 1, which the next call relies on.
    CTimeLine* s = WithScripts({3, 9});
    EXPECT_TRUE(TimeLine_LastMomentTime(1, &last));
    EXPECT_EQ(last, 9.0f);
    EXPECT_EQ(s->GetMomentAction(1).script, 109);
}

} // namespace
} // namespace tltest
