// Object instance lists: the order of the instances through removals and
// the closing of gaps, walks that hold the list while instances come and go,
// the lists of ancestors, and many instances of one object destroyed.
#include "ObjectsFixture.h"

#include <algorithm>
#include <memory>
#include <random>

namespace objtest {
namespace {

constexpr int kA = 0, kB = 1, kChild = 2;

std::vector<pkgw::ObjectInfo> Objects()
{
    return {MakeObj("a"), MakeObj("b"), MakeObj("child", kA)};
}

class InstanceListTest : public ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        ASSERT_TRUE(Load(Objects())) << Log();
        Object_LinkParents();
    }
    CInstance* Make(int object) { return Instance_Create(0, 0, ++m_nextId, object); }

    int m_nextId = kInstanceIdBase;
};

// The ids of the instances listed, in slot order (gaps left out).
std::vector<int> Ids(const CInstanceList& list)
{
    std::vector<int> ids;
    for (int i = 0; i < list.Slots(); ++i)
        if (const CInstance* inst = list.At(i)) ids.push_back(inst->id);
    return ids;
}

// The ids a held walk meets.
std::vector<int> Walked(CInstanceList& list)
{
    std::vector<int> ids;
    list.ForEach([&](CInstance* inst) { ids.push_back(inst->id); });
    return ids;
}

TEST_F(InstanceListTest, RemovalsKeepTheOrderOfTheRest)
{
    // Each case removes some of eight instances (by position) in the given
    // order; the others stay in the order they joined, whether the gaps were
    // closed up (more than half removed) or not.
    struct Case {
        const char* name;
        std::vector<int> removed;
    };
    const Case cases[] = {
        {"first", {0}},
        {"last", {7}},
        {"middle", {3, 4}},
        {"every other", {0, 2, 4, 6}},
        {"most, from the front", {0, 1, 2, 3, 4, 5}},
        {"most, from the back", {7, 6, 5, 4, 3, 2}},
        {"all but the last", {0, 1, 2, 3, 4, 5, 6}},
        {"all", {3, 0, 7, 1, 6, 2, 5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        ASSERT_TRUE(Load(Objects())) << Log();
        std::vector<CInstance*> made;
        for (int i = 0; i < 8; ++i) made.push_back(Make(kA));
        CInstanceList& list = Object_GetByIndex(kA)->instances;
        std::vector<int> expected;
        for (int i = 0; i < 8; ++i)
            if (std::find(c.removed.begin(), c.removed.end(), i) == c.removed.end()) expected.push_back(made[i]->id);
        for (int i : c.removed) {
            EXPECT_TRUE(list.Remove(made[size_t(i)]));
            EXPECT_FALSE(list.Holds(made[size_t(i)]));
            EXPECT_FALSE(list.Remove(made[size_t(i)]));   // not listed any more
        }
        EXPECT_EQ(Ids(list), expected);
        EXPECT_EQ(list.Count(), int(expected.size()));
        EXPECT_LE(list.Slots(), 8);
        // Instances appended afterwards come last; the removed ones join
        // again at the end.
        list.Append(made[size_t(c.removed[0])]);
        expected.push_back(made[size_t(c.removed[0])]->id);
        EXPECT_EQ(Ids(list), expected);
        EXPECT_TRUE(list.Contains(made[size_t(c.removed[0])]));
        for (CInstance* inst : made) {
            const bool listed = std::find(expected.begin(), expected.end(), inst->id) != expected.end();
            EXPECT_EQ(list.Contains(inst), listed);
            EXPECT_EQ(list.Holds(inst), listed);
        }
    }
}

TEST_F(InstanceListTest, AnInstanceListedTwiceLeavesItsFirstSlotFirst)
{
    CInstance* x = Make(kA);
    CInstance* y = Make(kA);
    CInstanceList& list = Object_GetByIndex(kA)->instances;
    list.Append(x);   // [x, y, x]
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.Remove(x));
    EXPECT_EQ(Ids(list), (std::vector<int>{y->id, x->id}));
    EXPECT_TRUE(list.Holds(x));
    EXPECT_TRUE(list.Remove(x));
    EXPECT_FALSE(list.Holds(x));
    EXPECT_FALSE(list.Contains(x));
    EXPECT_EQ(Ids(list), (std::vector<int>{y->id}));
}

TEST_F(InstanceListTest, HeldWalkMeetsEveryInstanceWhileOthersLeaveAndJoin)
{
    // Eight instances; while the walk is at the fifth (e) it removes the
    // four before it (enough to close up the gaps were the list not held),
    // the seventh (g), and adds a new instance and the first one again. The
    // walk meets a..f, h, then the new one and a again, in that order.
    std::vector<CInstance*> m;
    for (int i = 0; i < 8; ++i) m.push_back(Make(kA));
    CInstanceList& list = Object_GetByIndex(kA)->instances;
    CInstance* added = nullptr;
    std::vector<int> met;
    list.ForEach([&](CInstance* inst) {
        met.push_back(inst->id);
        if (inst != m[4]) return;
        for (int i = 0; i < 4; ++i) list.Remove(m[size_t(i)]);
        list.Remove(m[6]);
        added = Make(kA);
        list.Append(m[0]);
    });
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(met, (std::vector<int>{m[0]->id, m[1]->id, m[2]->id, m[3]->id, m[4]->id, m[5]->id, m[7]->id,
                                     added->id, m[0]->id}));
    // Once the walk ends the gaps are closed up; the order stays.
    const std::vector<int> after{m[4]->id, m[5]->id, m[7]->id, added->id, m[0]->id};
    EXPECT_EQ(Ids(list), after);
    EXPECT_EQ(list.Slots(), 5);
    EXPECT_EQ(Walked(list), after);
}

TEST_F(InstanceListTest, InstanceDeletedDuringAHeldWalkIsNotMet)
{
    std::vector<CInstance*> m;
    for (int i = 0; i < 4; ++i) m.push_back(Make(kA));
    const int lastId = m[3]->id, secondId = m[1]->id;
    CInstanceList& list = Object_GetByIndex(kA)->instances;
    std::vector<int> met;
    list.ForEach([&](CInstance* inst) {
        met.push_back(inst->id);
        // The first deletes the one after it and itself; the third deletes
        // the last.
        if (inst == m[0]) {
            Instance_Delete(m[1]);
            Instance_Delete(m[0]);
        } else if (inst == m[2]) {
            Instance_Delete(m[3]);
        }
    });
    EXPECT_EQ(met, (std::vector<int>{100001, 100003}));
    EXPECT_EQ(Ids(list), (std::vector<int>{100003}));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(Instance_FindById(lastId), nullptr);
    EXPECT_EQ(Instance_FindById(secondId), nullptr);
}

TEST_F(InstanceListTest, AncestorsListDescendantsAndLetThemGo)
{
    CInstance* a1 = Make(kA);
    CInstance* c1 = Make(kChild);
    CInstance* a2 = Make(kA);
    CObject* a = Object_GetByIndex(kA);
    EXPECT_EQ(Ids(a->instances), (std::vector<int>{a1->id, a2->id}));
    EXPECT_EQ(Ids(a->instancesRecursive), (std::vector<int>{a1->id, c1->id, a2->id}));
    EXPECT_EQ(Ids(Object_GetByIndex(kChild)->instancesRecursive), (std::vector<int>{c1->id}));
    EXPECT_EQ(c1->listPlaces.Count(), 3);   // child's two lists and a's list with descendants

    // A change of object moves the instance between the lists at the end
    // of the phase; its place in the new object's lists is the last.
    c1->ChangeObject(kA);
    EXPECT_TRUE(Object_GetByIndex(kChild)->instances.Contains(c1));
    c1->ApplyObjectChange();
    EXPECT_EQ(Object_GetByIndex(kChild)->instances.Count(), 0);
    EXPECT_EQ(Object_GetByIndex(kChild)->instancesRecursive.Count(), 0);
    EXPECT_EQ(Ids(a->instances), (std::vector<int>{a1->id, a2->id, c1->id}));
    EXPECT_EQ(Ids(a->instancesRecursive), (std::vector<int>{a1->id, a2->id, c1->id}));
    EXPECT_EQ(c1->listPlaces.Count(), 2);
}

TEST_F(InstanceListTest, InstanceWhoseParentChangedLeavesTheOldAncestorsListWhenDeleted)
{
    // The child joined a's list with descendants; the child then gets b as
    // its parent. Deleting the instance must take it out of a's list too,
    // which otherwise would keep a freed instance.
    CInstance* c1 = Make(kChild);
    CInstance* a1 = Make(kA);
    ASSERT_TRUE(Object_SetParent(kChild, kB));
    Instance_Delete(c1);
    CObject* a = Object_GetByIndex(kA);
    EXPECT_EQ(Ids(a->instancesRecursive), (std::vector<int>{a1->id}));
    EXPECT_EQ(Object_GetByIndex(kB)->instancesRecursive.Count(), 0);
}

TEST_F(InstanceListTest, ClearingAListForgetsTheInstancesPlaces)
{
    CInstance* x = Make(kChild);
    Object_ClearAllInstanceLists();
    EXPECT_EQ(x->listPlaces.Count(), 0);
    EXPECT_FALSE(Object_GetByIndex(kChild)->instances.Contains(x));
    // Joining again works as for a new instance; deleting it leaves
    // nothing behind.
    Object_GetByIndex(kChild)->AddInstance(x);
    EXPECT_EQ(Object_GetByIndex(kA)->instancesRecursive.Count(), 1);
    Instance_Delete(x);
    EXPECT_EQ(Object_GetByIndex(kA)->instancesRecursive.Count(), 0);
    EXPECT_EQ(Object_GetByIndex(kChild)->instances.Count(), 0);
}

TEST_F(InstanceListTest, RandomAppendsRemovalsAndHoldsAgreeWithAPlainVector)
{
    // A list of its own over 40 instances, against a vector that erases and
    // appends: after every operation the list holds the same instances in
    // the same order, each instance's records name its slots, and nothing
    // is closed up while a hold lives (slots keep their instances).
    std::vector<CInstance*> pool;
    for (int i = 0; i < 40; ++i) pool.push_back(Make(kB));
    std::mt19937 rng(2026);
    CInstanceList list;
    std::vector<CInstance*> model;
    std::vector<std::unique_ptr<CInstanceList::Hold>> holds;
    std::vector<CInstance*> slotsAtHold;
    for (int step = 0; step < 20000; ++step) {
        const unsigned op = rng() % 10;
        CInstance* inst = pool[rng() % pool.size()];
        if (op < 4) {
            list.Append(inst);
            model.push_back(inst);
        } else if (op < 8) {
            const auto at = std::find(model.begin(), model.end(), inst);
            EXPECT_EQ(list.Remove(inst), at != model.end());
            if (at != model.end()) model.erase(at);
        } else if (op == 8 && holds.size() < 3) {
            holds.push_back(std::make_unique<CInstanceList::Hold>(list));
            if (holds.size() == 1) {
                slotsAtHold.clear();
                for (int i = 0; i < list.Slots(); ++i) slotsAtHold.push_back(list.At(i));
            }
        } else if (!holds.empty()) {
            holds.pop_back();
        }
        if (!holds.empty()) {
            // Held: a slot keeps its instance or became a gap.
            ASSERT_GE(list.Slots(), int(slotsAtHold.size()));
            for (size_t i = 0; i < slotsAtHold.size(); ++i)
                ASSERT_TRUE(list.At(int(i)) == slotsAtHold[i] || list.At(int(i)) == nullptr) << step;
            for (size_t i = 0; i < slotsAtHold.size(); ++i) slotsAtHold[i] = list.At(int(i));
        }
        std::vector<int> expected;
        for (CInstance* m : model) expected.push_back(m->id);
        ASSERT_EQ(Ids(list), expected) << step;
        ASSERT_EQ(list.Count(), int(model.size()));
        if (holds.empty()) ASSERT_LE(list.Slots(), 2 * list.Count() + 1) << step;   // gaps stay below half
        if (step % 97 == 0) {
            for (CInstance* p : pool) {
                const long n = std::count(model.begin(), model.end(), p);
                EXPECT_EQ(list.Holds(p), n > 0);
                EXPECT_EQ(list.Contains(p), n > 0);
                int places = 0;
                for (int k = 0; k < p->listPlaces.Count(); ++k)
                    if (p->listPlaces[k].list == &list) {
                        ++places;
                        EXPECT_EQ(list.At(p->listPlaces[k].slot), p);
                    }
                EXPECT_EQ(places, n);
            }
        }
    }
    holds.clear();
}

TEST_F(InstanceListTest, HundredThousandInstancesOfOneObjectDestroyed)
{
    // Deleted from the front, every other one first and then the rest: the
    // list stays in order throughout and ends empty. (Its time is measured by
    // bench_objects_events, BM_DestroyManyOfOneObject.)
    constexpr int kCount = 100000;
    std::vector<CInstance*> made;
    made.reserve(kCount);
    for (int i = 0; i < kCount; ++i) made.push_back(Make(kChild));
    CObject* child = Object_GetByIndex(kChild);
    CObject* a = Object_GetByIndex(kA);
    ASSERT_EQ(child->instances.Count(), kCount);
    ASSERT_EQ(a->instancesRecursive.Count(), kCount);
    for (int i = 0; i < kCount; i += 2) Instance_Delete(made[size_t(i)]);
    std::vector<int> odd;
    for (int i = 1; i < kCount; i += 2) odd.push_back(made[size_t(i)]->id);
    EXPECT_EQ(Ids(child->instances), odd);
    EXPECT_EQ(Ids(a->instancesRecursive), odd);
    EXPECT_LE(child->instances.Slots(), kCount);
    for (int i = 1; i < kCount; i += 2) Instance_Delete(made[size_t(i)]);
    EXPECT_EQ(child->instances.Count(), 0);
    EXPECT_EQ(child->instances.Slots(), 0);
    EXPECT_EQ(child->instancesRecursive.Count(), 0);
    EXPECT_EQ(a->instancesRecursive.Count(), 0);
    EXPECT_EQ(g_InstanceHash->Count(), 0);
}

} // namespace
} // namespace objtest
