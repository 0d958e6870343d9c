// The key index of a bucket table: look-ups through it answer exactly as the
// bucket search does (the first node of the key in table order, duplicates
// included), the walk order is the plain table's, and it grows past any
// number of keys.
#include "core/Hash.h"
#include "core/HashKeyIndex.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Item {
    int v;
};

std::vector<const Item*> Walk(CHash<Item>& h)
{
    std::vector<const Item*> out;
    HashIterator<Item> it;
    for (Item* p = HashIterator_Begin(&h, &it)->Value(); p; p = HashIterator_Next(&it)) out.push_back(p);
    return out;
}

// Runs a script of operations on one key: "+" inserts the next item, "-N"
// deletes the node of item N, "d" deletes the key's first node by key. After
// each step the indexed table's Find is compared with the expected item
// number (0 for none) and with the plain table's.
struct DuplicateCase {
    const char* name;
    std::vector<const char*> steps;
    std::vector<int> firstAfter;
};

TEST(HashKeyIndex, DuplicateKeysAnswerTheFirstInTableOrder)
{
    const DuplicateCase cases[] = {
        {"one in, one out", {"+", "-1"}, {1, 0}},
        {"first leaves, second answers", {"+", "+", "+", "-1", "-2", "-3"}, {1, 1, 1, 2, 3, 0}},
        {"a later one leaves, first stays", {"+", "+", "+", "-2", "-3", "-1"}, {1, 1, 1, 1, 1, 0}},
        {"new ones go behind", {"+", "+", "-1", "+", "-2", "-3"}, {1, 1, 2, 2, 3, 0}},
        {"delete by key takes the first", {"+", "+", "+", "d", "d", "d"}, {1, 1, 1, 2, 3, 0}},
        {"back after none", {"+", "-1", "+", "+", "-2"}, {1, 0, 2, 2, 3}},
    };
    for (const DuplicateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Four buckets: keys 3, 7 and 11 share one, 11 going in between.
        CHash<Item> plain(4), indexed(4);
        indexed.IndexKeys();
        std::vector<std::unique_ptr<Item>> items;
        std::vector<CHash<Item>::Node*> plainNodes, indexedNodes;
        Item other{-1};
        plain.Insert(3, &other);
        indexed.Insert(3, &other);
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const std::string step = c.steps[s];
            if (step == "+") {
                items.push_back(std::make_unique<Item>(Item{int(items.size()) + 1}));
                plainNodes.push_back(plain.Insert(7, items.back().get()));
                indexedNodes.push_back(indexed.Insert(7, items.back().get()));
                plain.Insert(11, &other);
                indexed.Insert(11, &other);
            } else if (step == "d") {
                EXPECT_TRUE(plain.Delete(7));
                EXPECT_TRUE(indexed.Delete(7));
            } else {
                const size_t n = size_t(std::stoi(step.substr(1))) - 1;
                plain.DeleteNode(plainNodes[n]);
                indexed.DeleteNode(indexedNodes[n]);
            }
            const Item* found = indexed.Find(7);
            EXPECT_EQ(found ? found->v : 0, c.firstAfter[s]) << "after step " << s;
            EXPECT_EQ(found, plain.Find(7)) << "after step " << s;
            EXPECT_EQ(indexed.Find(3), &other);
            EXPECT_EQ(Walk(indexed), Walk(plain));
        }
    }
}

// Random insertions and removals (of nodes, of keys) and clears on a plain
// table, one indexed from the start and one indexed part-way: after every
// operation each table answers every key alike and walks alike.
TEST(HashKeyIndex, RandomOperationsMatchThePlainTable)
{
    for (int buckets : {1, 8, 512}) {
        SCOPED_TRACE(buckets);
        CHash<Item> plain(buckets), indexed(buckets), late(buckets);
        indexed.IndexKeys();
        std::mt19937 rng(uint32_t(buckets) * 7919u);
        std::vector<std::unique_ptr<Item>> items;
        // The same entry's node in each of the three tables.
        struct Entry {
            CHash<Item>::Node* plain;
            CHash<Item>::Node* indexed;
            CHash<Item>::Node* late;
        };
        std::vector<Entry> entries;
        const int32_t edges[] = {INT32_MIN, INT32_MAX, -1, 0, 100000, 100512};
        auto pickKey = [&]() -> int32_t {
            const uint32_t r = rng() % 10;
            if (r == 0) return edges[rng() % 6];
            if (r < 6) return int32_t(rng() % 40);       // many duplicates
            return int32_t(100000 + rng() % 3000);       // spread, few duplicates
        };
        for (int op = 0; op < 6000; ++op) {
            if (op == 2500) late.IndexKeys();
            const uint32_t r = rng() % 100;
            if (r < 55 || entries.empty()) {
                const int32_t key = pickKey();
                items.push_back(std::make_unique<Item>(Item{int(items.size())}));
                Item* v = items.back().get();
                entries.push_back({plain.Insert(key, v), indexed.Insert(key, v), late.Insert(key, v)});
            } else if (r < 90) {
                const size_t k = rng() % entries.size();
                plain.DeleteNode(entries[k].plain);
                indexed.DeleteNode(entries[k].indexed);
                late.DeleteNode(entries[k].late);
                entries.erase(entries.begin() + std::ptrdiff_t(k));
            } else if (r < 99) {
                const int32_t key = pickKey();
                CHash<Item>::Node* first = plain.FindNode(key);
                const bool had = first != nullptr;
                EXPECT_EQ(plain.Delete(key), had);
                EXPECT_EQ(indexed.Delete(key), had);
                EXPECT_EQ(late.Delete(key), had);
                for (size_t k = 0; had && k < entries.size(); ++k)
                    if (entries[k].plain == first) {
                        entries.erase(entries.begin() + std::ptrdiff_t(k));
                        break;
                    }
            } else {
                plain.Clear();
                indexed.Clear();
                late.Clear();
                entries.clear();
            }
            ASSERT_EQ(indexed.Count(), plain.Count());
            if (op % 50 != 0) continue;
            for (int32_t key = 0; key < 40; ++key) {
                ASSERT_EQ(indexed.Find(key), plain.Find(key)) << "key " << key << " op " << op;
                ASSERT_EQ(late.Find(key), plain.Find(key)) << "key " << key << " op " << op;
            }
            for (int32_t key : edges) {
                ASSERT_EQ(indexed.Find(key), plain.Find(key)) << "key " << key << " op " << op;
                ASSERT_EQ(late.Find(key), plain.Find(key)) << "key " << key << " op " << op;
            }
            for (int32_t key = 100000; key < 103000; key += 7)
                ASSERT_EQ(indexed.Find(key), plain.Find(key)) << "key " << key << " op " << op;
            ASSERT_EQ(Walk(indexed), Walk(plain));
            ASSERT_EQ(Walk(late), Walk(plain));
        }
    }
}

TEST(HashKeyIndex, GrowsByDoublingAndFindsEveryKeyAfterRemovals)
{
    constexpr int kCount = 100000;
    CHash<Item> h(512);
    h.IndexKeys();
    std::vector<Item> items(kCount);
    std::vector<CHash<Item>::Node*> nodes(kCount);
    for (int i = 0; i < kCount; ++i) {
        items[size_t(i)].v = i;
        nodes[size_t(i)] = h.Insert(100000 + i, &items[size_t(i)]);
    }
    const HashKeyIndex* index = h.KeyIndex();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->Keys(), kCount);
    // Never more than half full, always a power of two.
    EXPECT_GE(index->Capacity(), 2 * kCount);
    EXPECT_LT(index->Capacity(), 4 * kCount + 1);
    EXPECT_EQ(index->Capacity() & (index->Capacity() - 1), 0);
    // Every third key leaves; the rest are found, the removed ones are not,
    // and keys next to the range are not there.
    for (int i = 0; i < kCount; i += 3) h.DeleteNode(nodes[size_t(i)]);
    for (int i = 0; i < kCount; ++i) {
        const Item* found = h.Find(100000 + i);
        if (i % 3 == 0) ASSERT_EQ(found, nullptr) << i;
        else ASSERT_EQ(found, &items[size_t(i)]) << i;
    }
    EXPECT_EQ(h.Find(99999), nullptr);
    EXPECT_EQ(h.Find(100000 + kCount), nullptr);
    EXPECT_EQ(index->Keys(), h.Count());
    h.Clear();
    EXPECT_EQ(index->Keys(), 0);
    EXPECT_EQ(h.Find(100001), nullptr);
    Item again{7};
    h.Insert(100001, &again);
    EXPECT_EQ(h.Find(100001), &again);
}

} // namespace
