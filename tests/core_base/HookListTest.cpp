// Hook lists: the functions that several owners hang on one step run in the
// order they were added, once each, and a failing one stops RunAll.
#include "core/HookList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_Trail;
void A() { g_Trail += "a"; }
void B() { g_Trail += "b"; }
void C() { g_Trail += "c"; }
bool Yes() { g_Trail += "y"; return true; }
bool No() { g_Trail += "n"; return false; }
void Add(int n) { g_Trail += std::to_string(n); }

TEST(HookList, RunsInOrderOnceEach)
{
    struct Case {
        std::vector<void (*)()> added;
        const char* trail;
        int count;
    };
    const Case cases[] = {
        {{}, "", 0},
        {{A, B, C}, "abc", 3},
        {{C, A, C, B, A}, "cab", 3},   // a second Add of the same function is ignored
    };
    for (const Case& c : cases) {
        HookList<void (*)()> list;
        for (auto* f : c.added) list.Add(f);
        g_Trail.clear();
        list.Run();
        EXPECT_EQ(g_Trail, c.trail);
        EXPECT_EQ(list.Count(), c.count);
        list.Clear();
        g_Trail.clear();
        list.Run();
        EXPECT_EQ(g_Trail, "");
    }
}

TEST(HookList, RunAllStopsAtTheFirstFailure)
{
    HookList<bool (*)()> list;
    g_Trail.clear();
    EXPECT_TRUE(list.RunAll()) << "an empty list succeeds";
    list.Add(Yes);
    list.Add(No);
    list.Add([] { g_Trail += "never"; return true; });
    EXPECT_FALSE(list.RunAll());
    EXPECT_EQ(g_Trail, "yn");
}

TEST(HookList, ArgumentsReachEveryFunction)
{
    HookList<void (*)(int), 2> list;
    list.Add(Add);
    g_Trail.clear();
    list.Run(7);
    EXPECT_EQ(g_Trail, "7");
}

TEST(HookListDeathTest, AFullListTrapsInsteadOfDroppingAHook)
{
    HookList<void (*)(), 2> list;
    list.Add(A);
    list.Add(B);
    EXPECT_DEATH(list.Add(C), "");
}

}  // namespace
