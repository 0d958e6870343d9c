/*
 * Drives variable lists through lookup by id, name and key value, array writes, removal, copying,
 * saving, loading and node reuse. Values go in through Set or through nodes handed to Insert, and
 * come back through Get, the Find calls or the two walks: the chain of all nodes, and the order by
 * bucket. Where order matters, the list's own walk is compared with one recomputed from the chain
 * of all nodes. Names, error flags, log settings and the node pool are global state, so the tests
 * reset, restore or measure them around the calls under test.
 */
#include "core/ByteReader.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Crc32.h"
#include "core/MemoryManager.h"
#include "core/VariableList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class VariableLists : public ::testing::Test {
protected:
    // Name ids come from a global table, so a test must start without names registered by an
    // earlier one.
    void SetUp() override { Code_Variable_Reset(); }
    void TearDown() override
    {
        Code_Variable_Reset();
        // The first test turns this on and leaves it on; without the reset here, later reads of
        // missing variables would fail instead of giving zero.
        g_UnsetReadIsError = false;
    }
};

} // namespace

TEST_F(VariableLists, MissingVariablesReadAsZeroOrAsTheUnsetMark)
{
    CVariableList list;
    RValue out = RValue_MakeUndefined();
    EXPECT_TRUE(list.Get(100005, kArrayNoIndex, &out));
    EXPECT_EQ(out.Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(out.val, 0.0);
    // The same read of the same missing id now fails, and out carries a recognisable mark instead
    // of 0.
    g_UnsetReadIsError = true;
    EXPECT_FALSE(list.Get(100005, kArrayNoIndex, &out));
    EXPECT_EQ(out.val, 12345678.9);
    // Reading a missing variable must not create it, so two reads leave the list empty.
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(VariableLists, SetReadAndArrays)
{
    CVariableList list;
    RValue seven = RValue_MakeReal(7), out = RValue_MakeUndefined();
    // An array index packs row and column as row * 32000 + column, so 32002 is row 1, column 2.
    // Writing there turns the new variable into an array with two rows, of which row 0 exists but
    // holds nothing.
    list.Set(100005, 1 * 32000 + 2, seven);
    ASSERT_TRUE(list.Contains(100005));
    RValue* v = &list.FindById(100005)->value;
    ASSERT_EQ(v->Kind(), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(v->pArr->rowCount, 2);
    EXPECT_TRUE(list.Get(100005, 32002, &out));
    EXPECT_EQ(out.val, 7.0);
    // Index 5 is row 0, column 5. The variable and the row exist, but the column does not, which
    // sets the failure record.
    EXPECT_FALSE(list.Get(100005, 5, &out)); // row 0 is empty
    EXPECT_TRUE(g_ArrayIndexError.failed);
    list.Get(100005, kArrayNoIndex, &out); // clears the record first
    EXPECT_FALSE(g_ArrayIndexError.failed);
    RValue_Release(out);
}

TEST_F(VariableLists, SharedBucketsAndRemoval)
{
    CVariableList list;
    // 100000 and 100064 share their low six bits; 100128 too.
    for (int id : {100000, 100064, 100128}) list.Set(id, kArrayNoIndex, RValue_MakeReal(id));
    EXPECT_EQ(list.FindById(100064)->value.val, 100064.0);
    EXPECT_EQ(list.FindById(100000)->value.val, 100000.0);
    // New nodes go in front, so the bucket runs 100128, 100064, 100000 and this unlinks the middle
    // one. Both neighbours must stay reachable.
    list.Remove(list.FindById(100064)); // not the first of its bucket
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.FindById(100064), nullptr);
    EXPECT_EQ(list.FindById(100128)->value.val, 100128.0);
    EXPECT_EQ(list.FindById(100000)->value.val, 100000.0);
    // The chain of all nodes is linked separately from the buckets, so a removal has to unlink the
    // node from both.
    int walked = 0;
    for (VariableNode* n = list.First(); n; n = n->allNext) ++walked;
    EXPECT_EQ(walked, 2);
}

TEST_F(VariableLists, NamesAndKeys)
{
    CVariableList list;
    VariableNode* n = VariableNode_NewByName("speed");
    EXPECT_EQ(n->hash, CRC32_String("speed"));
    n->value = RValue_MakeReal(3);
    // The test does not free the node after this; from here on it is reached and disposed of
    // through the list.
    list.Insert(n);
    EXPECT_EQ(list.FindByName("speed"), n);
    // Name lookup is case sensitive.
    EXPECT_EQ(list.FindByName("Speed"), nullptr);
    RValue key = RValue_MakeUndefined();
    RValue_SetString(key, "speed");
    // A string key matches by its text: key is a separate value from the one the node was made
    // with, yet finds the same node.
    EXPECT_EQ(list.FindByKey(key), n);
    RValue realKey = RValue_MakeReal(4);
    VariableNode* k = VariableNode_NewByKey(realKey);
    list.Insert(k);
    EXPECT_EQ(list.FindByKey(RValue_MakeReal(4)), k);
    // A node keyed by the number 4 is not reachable by the name "4"; numeric keys and names do not
    // mix.
    EXPECT_EQ(list.FindByName("4"), nullptr);
    RValue_Release(key);
}

TEST_F(VariableLists, CopyTakesReferences)
{
    CVariableList a, b;
    RValue s = RValue_MakeUndefined();
    RValue_SetString(s, "shared");
    a.Set(100001, kArrayNoIndex, s);
    a.Set(100002, kArrayNoIndex, RValue_MakeReal(2));
    b.Set(100009, kArrayNoIndex, RValue_MakeReal(9));
    // The copy replaces what b held, so 100009 disappears rather than being merged.
    b.CopyFrom(a);
    EXPECT_EQ(b.Count(), 2);
    EXPECT_FALSE(b.Contains(100009));
    // Three holders share one string: s, the value in a and the value in b. Clearing both lists
    // must drop the count back to one, or a reference has leaked.
    EXPECT_EQ(s.pStr->refCount, 3);
    a.Clear();
    b.Clear();
    EXPECT_EQ(s.pStr->refCount, 1);
    RValue_Release(s);
}

TEST_F(VariableLists, SaveAndLoadByName)
{
    // The ids depend on the order of registration. The loading half registers "name" before "hp",
    // so a load that relied on the saved ids would put values under the wrong variables.
    int hp = Code_Variable_FindOrAddName("hp");
    int name = Code_Variable_FindOrAddName("name");
    int gone = Code_Variable_FindOrAddName("gone");
    CVariableList list;
    RValue text = RValue_MakeUndefined();
    RValue_SetString(text, "Fennick");
    list.Set(hp, kArrayNoIndex, RValue_MakeReal(3));
    list.Set(name, kArrayNoIndex, text);
    list.Set(gone, kArrayNoIndex, RValue_MakeReal(1));
    ByteValueWriter w;
    list.Save(w);
    RValue_Release(text);
    ASSERT_GE(w.bytes.size(), 4u);
    // The data opens with the node count as a 32-bit number, low byte first, so three variables
    // give a first byte of 3.
    EXPECT_EQ(w.bytes[0], 3);

    // Another program that lacks "gone" (and numbers the names differently).
    Code_Variable_Reset();
    int name2 = Code_Variable_FindOrAddName("name");
    int hp2 = Code_Variable_FindOrAddName("hp");
    // The process id in the path keeps test runs in parallel from writing to the same log.
    auto dir = std::string("/tmp/core_vars_list_") + std::to_string(getpid());
    std::string logPath = dir + ".log";
    std::remove(logPath.c_str());
    g_bDebugOutputLog = true;
    g_DebugOutputLogName = logPath;
    g_bNoStdout = true;
    CVariableList loaded;
    loaded.Set(100077, kArrayNoIndex, RValue_MakeReal(5)); // replaced by the load
    ByteReader r(w.bytes.data(), w.bytes.size());
    // A saved variable whose name is unknown is skipped with a warning and does not fail the load,
    // so two of the three arrive.
    EXPECT_TRUE(loaded.Load(r));
    g_bDebugOutputLog = false;
    g_bNoStdout = false;
    EXPECT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.FindById(hp2)->value.val, 3.0);
    EXPECT_STREQ(RValue_GetString(loaded.FindById(name2)->value), "Fennick");
    FILE* f = std::fopen(logPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[256] = {};
    size_t got = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::remove(logPath.c_str());
    // Comparing the whole file, not searching in it, also proves that nothing else was logged.
    EXPECT_EQ(std::string(buf, got), "WARNING: Load game failed to find variable \"gone\"\n");

    // Truncated or lying data is refused without reading past the end.
    for (size_t cut : {size_t(0), size_t(3), w.bytes.size() - 1}) {
        // A cut of 0 leaves no count, 3 leaves part of one, and the last drops the final byte of
        // the last value.
        ByteReader t(w.bytes.data(), cut);
        EXPECT_FALSE(loaded.Load(t)) << cut;
    }
}

TEST_F(VariableLists, ChurnStaysOffTheHeapOnceWarm)
{
    CVariableList list;
    auto churn = [&] {
        // One churn makes 200 nodes, removes the 100 with even offsets one by one, and gives back
        // the rest in Clear, so both ways of returning nodes are covered.
        for (int i = 0; i < 200; ++i) list.Set(100000 + i, kArrayNoIndex, RValue_MakeReal(i));
        for (int i = 0; i < 200; i += 2) list.Remove(list.FindById(100000 + i));
        list.Clear();
    };
    churn(); // warm the node pool
    const int64_t bytes = MemoryManager_BytesInUse();
    const int64_t blocks = MemoryManager_BlocksInUse();
    for (int round = 0; round < 50; ++round) {
        churn();
        // This list is never cleared by hand; its destructor has to return its node at the end of
        // the round.
        CVariableList other;
        other.Set(100001, kArrayNoIndex, RValue_MakeReal(1));
    }
    // A block kept by any round would add up over fifty of them and show here.
    EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
    EXPECT_GE(VariableNode_PoolSize(), 200);
}

// A list's order is that of 64 buckets (bucket 0's nodes newest first, then
// bucket 1's ...) whatever chains it keeps: at every size, across the growth
// of its table, after removals, in a copy, and in what Save writes.
TEST_F(VariableLists, OrderIsThatOfSixtyFourBucketsAtEverySize)
{
    // The order worked out from the nodes alone: newest first within a
    // bucket (the list of all nodes is newest first), buckets in turn.
    const auto expected = [](const CVariableList& list) {
        // Scans the chain of all nodes once per bucket. It is slow, but depends on nothing in the
        // table, so it can serve as the reference.
        std::vector<const VariableNode*> order;
        for (int b = 0; b < 64; ++b)
            for (const VariableNode* n = list.First(); n; n = n->allNext)
                if (int(n->hash & 63) == b) order.push_back(n);
        return order;
    };
    const auto walked = [](const CVariableList& list) {
        std::vector<const VariableNode*> order;
        int bucket = -1;
        // The bucket number is the cursor of the walk: both calls update it by reference, and it
        // must be passed on unchanged between them.
        for (const VariableNode* n = list.FirstInOrder(bucket); n; n = list.NextInOrder(n, bucket)) {
            EXPECT_EQ(int(n->hash & 63), bucket);
            order.push_back(n);
        }
        return order;
    };
    const auto keys = [](const std::vector<const VariableNode*>& nodes) {
        std::vector<int> ids;
        for (const VariableNode* n : nodes) ids.push_back(n->key.v32);
        return ids;
    };
    CVariableList list;
    // Ids that share their low bits in 16 chains and in 64 buckets, and
    // ids of every bucket.
    std::vector<int> ids;
    // For example i = 4 gives 100000 + 16 + 37 = 100053. The 60 ids are distinct, so each Set adds
    // a node.
    for (int i = 0; i < 60; ++i) ids.push_back(100000 + (i % 3) * 16 + (i / 3) * 37);
    for (size_t i = 0; i < ids.size(); ++i) {
        list.Set(ids[i], kArrayNoIndex, RValue_MakeReal(double(i)));
        ASSERT_EQ(keys(walked(list)), keys(expected(list))) << "after " << i + 1 << " nodes";
        // Looking up all earlier ids after each insertion catches a node lost when the table is
        // rebuilt at a larger size.
        for (size_t k = 0; k <= i; ++k) ASSERT_NE(list.FindById(ids[k]), nullptr) << k << " of " << i + 1;
    }
    for (int id : {ids[0], ids[7], ids[30], ids[59]}) list.Remove(list.FindById(id));
    EXPECT_EQ(keys(walked(list)), keys(expected(list)));
    EXPECT_EQ(list.FindById(ids[7]), nullptr);
    // A copy inserts the nodes in the list's order, each in front: within a
    // bucket the copy's order is the reverse of the list's.
    const auto reversedInBuckets = [](const std::vector<const VariableNode*>& nodes) {
        std::vector<int> ids;
        for (size_t i = 0; i < nodes.size();) {
            size_t j = i;
            while (j < nodes.size() && (nodes[j]->hash & 63) == (nodes[i]->hash & 63)) ++j;
            // The test compares k before decrementing it, so the loop visits j - 1 down to i and
            // is correct for i = 0 although k is unsigned. A run A, B, C comes out as C, B, A.
            for (size_t k = j; k-- > i;) ids.push_back(nodes[k]->key.v32);
            i = j;
        }
        return ids;
    };
    CVariableList copy;
    copy.CopyFrom(list);
    EXPECT_EQ(keys(walked(copy)), keys(expected(copy)));
    EXPECT_EQ(keys(walked(copy)), reversedInBuckets(walked(list)));
    CVariableList small, smallCopy;
    // All four ids share their low four bits, but only three share the low six; 100019 belongs to
    // another bucket, so chain order and bucket order differ even in a small list.
    for (int id : {100003, 100067, 100019, 100131}) small.Set(id, kArrayNoIndex, RValue_MakeReal(1));
    smallCopy.CopyFrom(small);
    EXPECT_EQ(keys(walked(smallCopy)), reversedInBuckets(expected(small)));
    // Save writes the nodes in that order.
    CVariableList named;
    for (int i = 0; i < 40; ++i) {
        // 7 and 40 have no common factor, so this yields each of v0 to v39 once, in the scrambled
        // order v0, v7, v14 and so on.
        const int id = Code_Variable_FindOrAddName(("v" + std::to_string((i * 7) % 40)).c_str());
        named.Set(id, kArrayNoIndex, RValue_MakeReal(i));
    }
    ByteValueWriter w;
    named.Save(w);
    ByteReader in(w.bytes.data(), w.bytes.size());
    ASSERT_EQ(in.i32(), named.Count());
    for (int id : keys(expected(named))) {
        // Each record is a zero-terminated name followed by a serialised value. Reading the name
        // does not move the reader, hence the skip over it and its terminator.
        const char* name = in.cstrAt(in.pos());
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, Code_Variable_Name(nullptr, kScopeSelf, id));
        in.skip(std::strlen(name) + 1);
        RValue v = RValue_MakeUndefined();
        ASSERT_TRUE(RValue_Deserialise(v, in));
        RValue_Release(v);
    }
}

// KeepOldest leaves a list that looks up, walks in order and copies as a list
// into which only the kept nodes were inserted, at sizes on both sides of the
// growth of its table; its node pool takes the others back.
TEST_F(VariableLists, KeepingTheOldestIsAsIfOnlyTheyWereInserted)
{
    const auto walked = [](const CVariableList& list) {
        std::vector<int> ids;
        int bucket = -1;
        for (const VariableNode* n = list.FirstInOrder(bucket); n; n = list.NextInOrder(n, bucket)) ids.push_back(n->key.v32);
        return ids;
    };
    const auto newestFirst = [](const CVariableList& list) {
        std::vector<int> ids;
        for (const VariableNode* n = list.First(); n; n = n->allNext) ids.push_back(n->key.v32);
        return ids;
    };
    for (int total : {6, 16, 17, 40}) {
        for (int keep : {0, 1, 5, 6}) {
            SCOPED_TRACE("total " + std::to_string(total) + " keep " + std::to_string(keep));
            CVariableList list, fresh;
            // Ids sharing chains and buckets.
            for (int i = 0; i < total; ++i) {
                // Steps of 48 leave the low four bits alike and cycle through only four of the 64
                // buckets, which makes for long chains.
                const int id = 100000 + i * 48;
                list.Set(id, kArrayNoIndex, RValue_MakeReal(i));
                if (i < keep) fresh.Set(id, kArrayNoIndex, RValue_MakeReal(i));
            }
            const uint64_t stamp = list.Stamp();
            // Taken after both lists are filled, so the later difference comes from KeepOldest
            // alone: 40 nodes with 5 kept must return 35.
            const int pooled = VariableNode_PoolSize();
            ASSERT_TRUE(list.KeepOldest(keep));
            // The stamp has to change even when nothing is dropped, as with total 6 and keep 6.
            EXPECT_NE(list.Stamp(), stamp);
            EXPECT_EQ(list.Count(), keep);
            EXPECT_EQ(VariableNode_PoolSize(), pooled + total - keep);
            EXPECT_EQ(walked(list), walked(fresh));
            EXPECT_EQ(newestFirst(list), newestFirst(fresh));
            for (int i = 0; i < total; ++i) {
                const int id = 100000 + i * 48;
                VariableNode* n = list.FindById(id);
                if (i < keep) {
                    ASSERT_NE(n, nullptr) << i;
                    // Kept nodes lose their values and keep only their keys and places.
                    EXPECT_EQ(n->value.Kind(), uint32_t(VALUE_UNDEFINED));
                } else {
                    EXPECT_EQ(n, nullptr) << i;
                }
            }
            CVariableList copy, freshCopy;
            copy.CopyFrom(list);
            freshCopy.CopyFrom(fresh);
            EXPECT_EQ(walked(copy), walked(freshCopy));
            // More than it holds: refused, unchanged.
            EXPECT_FALSE(list.KeepOldest(keep + 1));
            EXPECT_EQ(list.Count(), keep);
        }
    }
}

// Nodes taken in numbers far past one refill of the pool are distinct and
// each keeps what it was given.
TEST_F(VariableLists, ManyNodesAreDistinct)
{
    CVariableList list;
    for (int i = 0; i < 1000; ++i) list.Set(100000 + i, kArrayNoIndex, RValue_MakeReal(i));
    std::vector<const VariableNode*> seen;
    for (const VariableNode* n = list.First(); n; n = n->allNext) seen.push_back(n);
    // Sorting puts equal pointers side by side, so std::unique would reveal a node handed out
    // twice.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        RValue v = RValue_MakeUndefined();
        ASSERT_TRUE(list.Get(100000 + i, kArrayNoIndex, &v));
        EXPECT_EQ(v.val, double(i));
    }
}
