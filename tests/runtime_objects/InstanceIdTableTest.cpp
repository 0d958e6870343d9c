// The instance-id table: look-ups after many creations and deletions, across
// growths of its key index; removed ids are not found; an id held twice
// answers the instance that entered first; an instance copied to another id
// stays under the key it entered with.
#include "ObjectsFixture.h"

#include <algorithm>
#include <map>
#include <random>

namespace objtest {
namespace {

class InstanceIdTableTest : public ObjectsTest {
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        ASSERT_TRUE(Load({MakeObj("a"), MakeObj("b")})) << Log();
    }
};

TEST_F(InstanceIdTableTest, IdsFoundThroughCreationsDeletionsAndGrowth)
{
    // Rounds of creations (new ids, and ids freed earlier made again) and
    // random deletions; after each round every id made so far is found as
    // its live instance or not at all.
    std::mt19937 rng(4242);
    std::map<int, CInstance*> live;
    std::vector<int> freed;
    int nextId = kInstanceIdBase;
    int largestCapacity = 0;
    std::vector<int> capacities;
    for (int round = 0; round < 12; ++round) {
        const int make = 400 * (round + 1);
        for (int k = 0; k < make; ++k) {
            int id = nextId++;
            if (!freed.empty() && rng() % 4 == 0) {
                id = freed.back();
                freed.pop_back();
                --nextId;
            }
            live[id] = Instance_Create(0, 0, id, int(rng() % 2));
        }
        std::vector<int> ids;
        for (const auto& [id, inst] : live) ids.push_back(id);
        std::shuffle(ids.begin(), ids.end(), rng);
        for (size_t k = 0; k < ids.size() * 2 / 5; ++k) {
            Instance_Delete(live[ids[k]]);
            live.erase(ids[k]);
            freed.push_back(ids[k]);
        }
        for (int id = kInstanceIdBase - 2; id < nextId + 2; ++id) {
            const auto at = live.find(id);
            ASSERT_EQ(Instance_FindById(id), at == live.end() ? nullptr : at->second) << "id " << id << " round " << round;
        }
        ASSERT_EQ(g_InstanceHash->Count(), int(live.size()));
        const int capacity = g_InstanceHash->KeyIndex()->Capacity();
        if (capacity > largestCapacity) capacities.push_back(capacity);
        largestCapacity = std::max(largestCapacity, capacity);
    }
    // The index grew several times on the way (doubling).
    EXPECT_GE(capacities.size(), 3u);
    for (size_t k = 1; k < capacities.size(); ++k) EXPECT_EQ(capacities[k] % capacities[k - 1], 0);
    EXPECT_EQ(Instance_FindById(-1), nullptr);
    for (auto& [id, inst] : live) Instance_Delete(inst);
    EXPECT_EQ(g_InstanceHash->Count(), 0);
    EXPECT_EQ(g_InstanceHash->KeyIndex()->Keys(), 0);
    EXPECT_EQ(Instance_FindById(kInstanceIdBase + 1), nullptr);
}

TEST_F(InstanceIdTableTest, SharedIdAnswersTheFirstEntered)
{
    CInstance* first = Instance_Create(0, 0, 100007, 0);
    CInstance* second = Instance_Create(0, 0, 100007, 1);
    CInstance* third = Instance_Create(0, 0, 100007, 0);
    EXPECT_EQ(Instance_FindById(100007), first);
    Instance_Delete(second);
    EXPECT_EQ(Instance_FindById(100007), first);
    Instance_Delete(first);
    EXPECT_EQ(Instance_FindById(100007), third);
    // Entering again puts an instance behind the others of its key.
    CInstance* fourth = Instance_Create(0, 0, 100007, 1);
    InstanceIdHash_Add(third);
    EXPECT_EQ(Instance_FindById(100007), fourth);
    Instance_Delete(fourth);
    EXPECT_EQ(Instance_FindById(100007), third);
    Instance_Delete(third);
    EXPECT_EQ(Instance_FindById(100007), nullptr);
}

TEST_F(InstanceIdTableTest, CopyToAnotherIdKeepsTheKeyItEnteredWith)
{
    CInstance* source = Instance_Create(0, 0, 100020, 0);
    CInstance* copy = Instance_Create(0, 0, 100021, 0);
    copy->CopyFrom(*source, false);
    EXPECT_EQ(copy->id, 100020);
    EXPECT_EQ(Instance_FindById(100021), copy);
    EXPECT_EQ(Instance_FindById(100020), source);
    Instance_Delete(copy);
    EXPECT_EQ(Instance_FindById(100021), nullptr);
    EXPECT_EQ(Instance_FindById(100020), source);
}

} // namespace
} // namespace objtest
