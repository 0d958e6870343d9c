/*
 * Drives the with-loop iterator over a small made-up room and checks which instances it visits, in
 * what order, and what self and other are inside and after the loop. WithIterator_Begin collects
 * the targets and moves self to the first one, WithIterator_Next moves it on, and WithIterator_End
 * restores both pointers and frees the targets. End is called even when Begin found nothing or the
 * loop was left early. The targets are gathered through the shared g_WithList, which is empty
 * again after each use, so loops can nest.
 */
#include "CodeUnitsTestUtil.h"

#include "core/MemoryManager.h"
#include "core/WithIterator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace cu;

namespace {

// The room, in list order. Object 1 has the descendant object 2; object 5
// exists without instances. "d" is destroyed and "e" deactivated; "c" waits in
// the change queue to become an object 1, and "a" is queued for object 1 too
// (already collected through the object's list).
class WithLoops : public ::testing::Test {
protected:
    void SetUp() override
    {
        Add("s", 100010, 9);
        Add("a", 100001, 1);
        Add("b", 100002, 2);
        Add("c", 100003, 3);
        Add("d", 100004, 1)->destroyed = true;
        Add("e", 100005, 1)->deactivated = true;
        Add("o", 100011, 9);
        // The list for an object names the object itself as well as its descendants.
        world.children[1] = {1, 2};
        world.children[5] = {5};
        // Each pair is the object an instance is about to become, then the instance. The entry for
        // "b" lets target 3 find an instance that is not yet an object 3.
        world.queued = {{1, byName["c"]}, {1, byName["a"]}, {3, byName["b"]}};
        world.Install();
    }
    void TearDown() override { VM_FreeWithList(); }

    FakeInstance* Add(const char* name, int id, int object)
    {
        FakeInstance* f = world.Add(id, object);
        byName[name] = f;
        names[f->ptr()] = name;
        return f;
    }
    // "?" marks a pointer that belongs to no instance of the room, so a stray target shows up in
    // the compared text.
    std::string Name(CInstance* p) { return p ? (names.count(p) ? names[p] : "?") : "null"; }

    // Runs a with-loop as compiled code does; returns Begin's result and the
    // body's (self, other) pairs as "self/other".
    int Run(int target, std::vector<std::string>& seen)
    {
        CInstance* self = byName["s"]->ptr();
        CInstance* other = byName["o"]->ptr();
        WithIterator it;
        int n = WithIterator_Begin(&it, &self, &other, target);
        if (n > 0) {
            // The test comes after the body because Begin has already put self on the first
            // target. Calling Next first would skip it.
            do {
                seen.push_back(Name(self) + "/" + Name(other));
            } while (WithIterator_Next(&it, &self));
            // One more Next after the end must not start over or step past the targets.
            EXPECT_FALSE(WithIterator_Next(&it, &self)) << "stays at its end";
        }
        WithIterator_End(&it, &self, &other);
        EXPECT_EQ(Name(self), "s");
        EXPECT_EQ(Name(other), "o");
        EXPECT_EQ(it.targets, nullptr);
        if (g_WithList) {
            EXPECT_EQ(g_WithList->count, 0) << "emptied after each use";
        }
        // Negative means a target that can never be looped over, and 0 a valid request that
        // matched nothing; the body is skipped for both.
        return n;
    }

    FakeWorld world;
    std::map<std::string, FakeInstance*> byName;
    std::map<CInstance*, std::string> names;
};

TEST_F(WithLoops, TargetsAndOrder)
{
    struct Case {
        int target;
        int result;
        std::vector<std::string> seen;
    };
    // Targets are visited in the reverse of the order in which they were collected. For target 1
    // the lists give a, then b, and the queue adds c, so the loop sees c, b, a; d and e are
    // skipped and the queued a is not taken twice. For -3 the room order s, a, b, c, o comes out
    // as o, c, b, a, s. The part after the slash is the caller's self, which becomes other in the
    // body.
    const Case cases[] = {
        {-1, 1, {"s/s"}},
        {-6, 1, {"s/s"}},
        {-2, 1, {"o/s"}},
        {-3, 5, {"o/s", "c/s", "b/s", "a/s", "s/s"}},
        {-4, -1, {}},
        {-5, -1, {}},
        {-7, -1, {}},
        {-8, 0, {}},
        {-100, 0, {}},
        {100002, 1, {"b/s"}},
        {100004, 0, {}},  // destroyed
        {100005, 0, {}},  // deactivated
        {100099, 0, {}},  // no such instance
        {1, 3, {"c/s", "b/s", "a/s"}}, // a and b by the object's list, then the queued c
        {2, 1, {"b/s"}},
        {3, 2, {"b/s", "c/s"}},        // c by the list, b from the queue
        {5, 0, {}},                    // an object without instances
        {7, 0, {}},                    // no such object
        {9, 2, {"o/s", "s/s"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        EXPECT_EQ(Run(c.target, seen), c.result) << c.target;
        EXPECT_EQ(seen, c.seen) << c.target;
    }
}

TEST_F(WithLoops, NestedLoopsKeepTheirOwnTargets)
{
    CInstance* self = byName["s"]->ptr();
    CInstance* other = byName["o"]->ptr();
    std::vector<std::string> seen;
    WithIterator outer;
    ASSERT_EQ(WithIterator_Begin(&outer, &self, &other, 1), 3);
    do {
        WithIterator inner;
        CInstance* outerSelf = self;
        // The inner loop starts with self on the outer target, so that target becomes its other:
        // while the outer loop is at c, the pairs read "o/c" and "s/c".
        if (WithIterator_Begin(&inner, &self, &other, 9) > 0) {
            do {
                seen.push_back(Name(outerSelf) + ">" + Name(self) + "/" + Name(other));
            } while (WithIterator_Next(&inner, &self));
        }
        // This puts self and other back to the outer loop's values before the outer Next moves on.
        WithIterator_End(&inner, &self, &other);
        EXPECT_EQ(self, outerSelf);
    } while (WithIterator_Next(&outer, &self));
    WithIterator_End(&outer, &self, &other);
    std::vector<std::string> expected = {"c>o/c", "c>s/c", "b>o/b", "b>s/b", "a>o/a", "a>s/a"};
    EXPECT_EQ(seen, expected);
}

TEST_F(WithLoops, BreakingOutFreesTheTargets)
{
    VM_CreateWithList();
    // Room is reserved before the blocks are counted, so growth of the shared list cannot change
    // the count. Any difference then comes from the iterator's own targets.
    g_WithList->Reserve(64);
    int64_t blocks = MemoryManager_BlocksInUse();
    CInstance* self = byName["s"]->ptr();
    CInstance* other = byName["o"]->ptr();
    WithIterator it;
    ASSERT_EQ(WithIterator_Begin(&it, &self, &other, -3), 5);
    EXPECT_EQ(Name(self), "o");
    ASSERT_TRUE(WithIterator_Next(&it, &self)); // break after the second body
    // Two of the five targets were visited; End has to free the array all the same.
    WithIterator_End(&it, &self, &other);
    EXPECT_EQ(Name(self), "s");
    EXPECT_EQ(Name(other), "o");
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST_F(WithLoops, WithListAddAndGrowth)
{
    // Starts from a new list, so the capacity checked below is the initial one.
    VM_FreeWithList();
    VM_CreateWithList();
    ASSERT_NE(g_WithList, nullptr);
    EXPECT_EQ(g_WithList->capacity, kWithListInitial);
    std::vector<NXObjectBase*> many;
    for (int i = 0; i < 40; ++i) many.push_back(new NXObjectBase(0, VALUE_REAL));
    // The result tells whether the instance was already in the list: false for each new one, true
    // for the repeated many[7], which is not stored again.
    for (NXObjectBase* o : many) EXPECT_FALSE(WithList_Add(AsInstance(o)));
    EXPECT_TRUE(WithList_Add(AsInstance(many[7])));
    EXPECT_EQ(g_WithList->count, 40);
    // One doubling was enough for the 40 entries.
    EXPECT_EQ(g_WithList->capacity, 2 * kWithListInitial);
    for (NXObjectBase* o : many) delete o;
    // The entries point at deleted objects by now, so the list is emptied before anything else
    // uses it.
    g_WithList->Clear();
}

TEST_F(WithLoops, WithoutARuntimeNothingIsATarget)
{
    // An empty host removes the lookups that world.Install() had set up. Even 100001, which is in
    // the room, then matches nothing, and Begin returns 0.
    g_WithHost = WithHost{};
    for (int target : {-3, 0, 1, 99999, 100001}) {
        CInstance* self = byName["s"]->ptr();
        CInstance* other = byName["o"]->ptr();
        WithIterator it;
        EXPECT_EQ(WithIterator_Begin(&it, &self, &other, target), 0) << target;
        WithIterator_End(&it, &self, &other);
    }
}

} // namespace
