#include "core/Hash.h"
#include "core/List.h"
#include "core/MemoryManager.h"
#include "core/ObjectLookup.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
    int v;
};

std::vector<int> Walk(CHash<Item>& h)
{
    std::vector<int> out;
    HashIterator<Item> it;
    for (Item* p = HashIterator_Begin(&h, &it)->Value(); p; p = HashIterator_Next(&it)) out.push_back(p->v);
    EXPECT_EQ(it.bucket, -1);
    return out;
}

} // namespace

TEST(CHash, WalkIsBucketOrderThenInsertionOrder)
{
    CHash<Item> h(8);
    Item a{1}, b{2}, c{3}, d{4}, e{5};
    h.Insert(9, &a);  // bucket 1
    h.Insert(2, &b);  // bucket 2
    h.Insert(1, &c);  // bucket 1, after a
    h.Insert(17, &d); // bucket 1, after c
    h.Insert(7, &e);  // bucket 7
    EXPECT_EQ(h.Count(), 5);
    EXPECT_EQ(Walk(h), (std::vector<int>{1, 3, 4, 2, 5}));
}

TEST(CHash, FindDeleteAndClear)
{
    const int64_t blocks = MemoryManager_BlocksInUse();
    {
        CHash<Item> h(4);
        Item a{1}, b{2}, c{3};
        h.Insert(5, &a);
        h.Insert(1, &b);
        h.Insert(9, &c);
        EXPECT_EQ(h.Find(1), &b);
        EXPECT_EQ(h.Find(13), nullptr);
        // Deleting the middle node of a bucket keeps both neighbours reachable.
        EXPECT_TRUE(h.Delete(1));
        EXPECT_FALSE(h.Delete(1));
        EXPECT_EQ(h.Find(5), &a);
        EXPECT_EQ(h.Find(9), &c);
        EXPECT_EQ(h.BucketAt(1).head->value, &a);
        EXPECT_EQ(h.BucketAt(1).tail->value, &c);
        h.Clear();
        EXPECT_EQ(h.Count(), 0);
        EXPECT_EQ(Walk(h), std::vector<int>{});
        // Deleted values go with their node when asked.
        h.Insert(3, new Item{7});
        EXPECT_TRUE(h.Delete(3, kHashDeleteValue));
    }
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST(CHash, NextBucketSkipsEmptyBucketsAndEnds)
{
    CHash<Item> h(16);
    Item a{1};
    h.Insert(12, &a);
    HashIterator<Item> it;
    HashIterator_Begin(&h, &it);
    EXPECT_EQ(it.bucket, 12);
    EXPECT_EQ(HashIterator_Next(&it), nullptr);
    EXPECT_EQ(it.bucket, -1);
    EXPECT_EQ(HashIterator_NextBucket(&it), nullptr);

    CHash<Item> empty(16);
    EXPECT_EQ(HashIterator_Begin(&empty, &it)->Value(), nullptr);
    EXPECT_EQ(it.bucket, -1);
}

// Buckets at the ends of the table and on both sides of a 64-bucket word
// boundary: walks, the next and previous non-empty bucket, deleting a bucket's
// last node and filling it again, and a clear that frees every node.
TEST(CHash, EndBucketsAndWordBoundaries)
{
    const int64_t blocks = MemoryManager_BlocksInUse();
    {
        CHash<Item> h(4096);
        Item v[8] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
        // key -> bucket: 4095, 0, 64, 63, 4096 (0), 2047, -1 (4095), 128.
        const int32_t keys[8] = {4095, 0, 64, 63, 4096, 2047, -1, 128};
        for (int i = 0; i < 8; ++i) h.Insert(keys[i], &v[i]);
        EXPECT_EQ(Walk(h), (std::vector<int>{1, 4, 3, 2, 7, 5, 0, 6}));

        struct Step {
            int from;
            int next;  // the first non-empty bucket at or after from
            int prev;  // the last non-empty bucket at or before from
        };
        const Step steps[] = {
            {-5, 0, -1},     {0, 0, 0},       {1, 63, 0},        {63, 63, 63},    {64, 64, 64},
            {65, 128, 64},   {127, 128, 64},  {129, 2047, 128},  {2048, 4095, 2047}, {4095, 4095, 4095},
            {4096, -1, 4095}, {9999, -1, 4095},
        };
        for (const Step& s : steps) {
            EXPECT_EQ(h.NextUsed(s.from), s.next) << s.from;
            EXPECT_EQ(h.PrevUsed(s.from), s.prev) << s.from;
        }

        // Emptying the first and last buckets takes them out of walks; a
        // bucket filled again starts a new list.
        EXPECT_TRUE(h.Delete(0));
        EXPECT_TRUE(h.Delete(4096));
        EXPECT_TRUE(h.Delete(4095));
        EXPECT_TRUE(h.Delete(-1));
        EXPECT_FALSE(h.Used(0));
        EXPECT_FALSE(h.Used(4095));
        EXPECT_EQ(h.BucketAt(0).head, nullptr);
        EXPECT_EQ(h.BucketAt(4095).tail, nullptr);
        EXPECT_EQ(h.NextUsed(0), 63);
        EXPECT_EQ(h.PrevUsed(4095), 2047);
        EXPECT_EQ(Walk(h), (std::vector<int>{3, 2, 7, 5}));
        h.Insert(-1, &v[6]);
        h.Insert(4096, &v[4]);
        h.Insert(4095, &v[0]);
        EXPECT_EQ(Walk(h), (std::vector<int>{4, 3, 2, 7, 5, 6, 0}));
        EXPECT_EQ(h.BucketAt(4095).head->prev, nullptr);
        EXPECT_EQ(h.Find(4095), &v[0]);
        EXPECT_EQ(h.Find(8191), nullptr);

        h.Clear();
        EXPECT_EQ(h.Count(), 0);
        EXPECT_EQ(h.NextUsed(0), -1);
        EXPECT_EQ(h.PrevUsed(4095), -1);
        EXPECT_EQ(Walk(h), std::vector<int>{});
        // Usable after a clear; the destructor frees what is left.
        Item* kept = new Item{9};
        h.Insert(4095, kept);
        h.Insert(0, &v[1]);
        EXPECT_EQ(Walk(h), (std::vector<int>{1, 9}));
        h.Clear(kHashKeepValue);
        delete kept;
        h.Insert(4095, new Item{9});
        h.Clear(kHashDeleteValue);
        h.Insert(2, &v[2]);
    }
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

// A bucket count that is not a power of two: the mask leaves some buckets
// unused, and the walk still ends at the last one in use.
TEST(CHash, UnevenBucketCount)
{
    CHash<Item> h(100);  // mask 99
    Item a{1}, b{2}, c{3};
    h.Insert(99, &a);
    h.Insert(3, &b);
    h.Insert(64, &c);
    EXPECT_EQ(Walk(h), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(h.PrevUsed(1000), 99);
    EXPECT_EQ(h.NextUsed(100), -1);
}

TEST(PointerList, AddUniqueKeepsIndicesAndDoublesCapacity)
{
    CPointerList<Item> list(2);
    Item a{1}, b{2}, c{3};
    EXPECT_EQ(List_AddUnique(&list, &a), 0);
    EXPECT_EQ(List_AddUnique(&list, &b), 1);
    EXPECT_EQ(list.capacity, 2);
    EXPECT_EQ(List_AddUnique(&list, &a), 0);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(List_AddUnique(&list, &c), 2);
    EXPECT_EQ(list.capacity, 4);
    EXPECT_EQ(list.items[2], &c);
}

TEST(ObjectLookup, FindsByIndexAndRefusesNegativeIds)
{
    EXPECT_EQ(Instance_FindById(100001), nullptr); // no table yet
    CHash<CInstance> instances(kIndexHashBuckets);
    CHash<CObject> objects(kIndexHashBuckets);
    int fakeInstance = 0, fakeObject = 0;
    auto* inst = reinterpret_cast<CInstance*>(&fakeInstance);
    auto* obj = reinterpret_cast<CObject*>(&fakeObject);
    instances.Insert(100001, inst);
    instances.Insert(-5, inst);
    objects.Insert(3, obj);
    g_InstanceHash = &instances;
    g_ObjectHash = &objects;
    EXPECT_EQ(Instance_FindById(100001), inst);
    EXPECT_EQ(Instance_FindById(100001 + kIndexHashBuckets), nullptr);
    EXPECT_EQ(Instance_FindById(-5), nullptr);
    EXPECT_EQ(Object_GetByIndex(3), obj);
    EXPECT_EQ(Object_GetByIndex(4), nullptr);
    g_InstanceHash = nullptr;
    g_ObjectHash = nullptr;
}
