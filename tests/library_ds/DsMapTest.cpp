// Maps through the builtin table: add, set, replace, keys of different kinds,
// nested marks, the raw-payload id reads, bucket counts; and the iteration
// order of 1,000 keys against the Python model of tests/data/ds/make_map_walk.py.
#include "DsFixture.h"
#include "core/Crc32.h"
#include "core/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <fstream>
#include <sstream>

namespace {

// The helpers turn the real that a create builtin returns into an int, which serves both for
// DS_GetMap and, through Num, as an argument of the next call. Several tests write ids as literals
// or expect the first map to be 0, so they rely on starting with empty pools and on the lowest
// free id being handed out first.
class DsMap : public DsTest {
protected:
    int NewMap() { return int(CallReal("ds_map_create", {})); }
    int NewList() { return int(CallReal("ds_list_create", {})); }
};

TEST_F(DsMap, AddSetReplaceAndTheirResults)
{
    const int m = NewMap();
    EXPECT_EQ(CallReal("ds_map_add", {Num(m), Str("a"), Num(1)}), 1);
    // Adding under a present key is refused: the result is 0 and the next line still finds the
    // first value, 1.
    EXPECT_EQ(CallReal("ds_map_add", {Num(m), Str("a"), Num(2)}), 0);
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("a")}).Real(), 1);
    // set_post answers with the value it replaced, here 1, and with undefined when the key was not
    // there. set_pre answers with the value just written.
    EXPECT_EQ(Call("ds_map_set_post", {Num(m), Str("a"), Num(3)}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("a")}).Real(), 3);
    EXPECT_EQ(Call("ds_map_set_post", {Num(m), Str("new"), Num(3)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_set_pre", {Num(m), Str("a"), Num(4)}).Real(), 4);
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("a")}).Real(), 4);
    EXPECT_EQ(CallReal("ds_map_replace", {Num(m), Str("b"), Num(5)}), 0);  // absent: added
    EXPECT_EQ(CallReal("ds_map_replace", {Num(m), Str("b"), Num(6)}), 1);
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("b")}).Real(), 6);
    // The three keys are "a", "new" and "b": the set_post that returned undefined still stored its
    // entry.
    EXPECT_EQ(CallReal("ds_map_size", {Num(m)}), 3);
    Call("ds_map_delete", {Num(m), Str("b")});
    EXPECT_EQ(CallReal("ds_map_exists", {Num(m), Str("b")}), 0);
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("b")}).Kind(), VALUE_UNDEFINED);
    // ds_map_set_pre sets its result before it tests the id.
    EXPECT_EQ(Call("ds_map_set_pre", {Num(40), Str("a"), Num(8)}).Real(), 8);
    // Only the call on map 40 reports. The lookup of the deleted key "b" gave undefined without
    // one.
    EXPECT_EQ(Reports(kNoDs), 1);
}

TEST_F(DsMap, KeysOfDifferentKindsAndBits)
{
    const int m = NewMap();
    struct Case {
        const char* what;
        Held first, second;
        // Whether the second key counts as the first one again, which makes its add return 0.
        bool same;
    };
    const Case cases[] = {
        {"1 and \"1\"", Num(1), Str("1"), false},
        {"0 and -0", Num(0), Num(-0.0), false},
        {"real 1 and int32 1", Num(7), Held(RValue_MakeInt32(7)), false},
        {"int64 and int64", Held(RValue_MakeInt64(9)), Held(RValue_MakeInt64(9)), true},
        {"equal texts", Str("k"), Str("k"), true},
        {"bool keys never match", Held(RValue_MakeBool(true)), Held(RValue_MakeBool(true)), false},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty map, so the first add must return 1 and only the second
        // result depends on how the two keys compare.
        Call("ds_map_clear", {Num(m)});
        EXPECT_EQ(CallReal("ds_map_add", {Num(m), c.first, Num(1)}), 1) << c.what;
        // The result of the second add is the probe. For the real 1 and the text "1" it is 1, as
        // they are two keys; for two equal texts it is 0. A bool does not even match itself, so
        // adding true twice makes two entries.
        EXPECT_EQ(CallReal("ds_map_add", {Num(m), c.second, Num(2)}), c.same ? 0 : 1) << c.what;
    }
}

TEST_F(DsMap, AStringWithoutTextIsTheEmptyKey)
{
    const int m = NewMap();
    Held noText;
    RValue_InitString(noText.v, nullptr);
    // Guards the premise: if the string had been given an empty text instead of a null one, the
    // checks below would only compare "" with "".
    ASSERT_EQ(noText.v.pStr->text, nullptr);
    EXPECT_EQ(CallReal("ds_map_add", {Num(m), Str(""), Num(1)}), 1);
    // The null text finds the entry stored under "", so this add is refused as a duplicate.
    EXPECT_EQ(CallReal("ds_map_add", {Num(m), noText, Num(2)}), 0);
    EXPECT_EQ(CallReal("ds_map_exists", {Num(m), noText}), 1);
}

TEST_F(DsMap, CollidingStringsAreTwoEntries)
{
    // "plumless" and "buckeroo" share their CRC-32.
    const int m = NewMap();
    Call("ds_map_add", {Num(m), Str("plumless"), Num(1)});
    Call("ds_map_add", {Num(m), Str("buckeroo"), Num(2)});
    EXPECT_EQ(CallReal("ds_map_size", {Num(m)}), 2);
    // With equal hashes only the texts tell the entries apart. A delete that stopped at the first
    // equal hash could take "buckeroo", which the next line still has to find.
    Call("ds_map_delete", {Num(m), Str("plumless")});
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("buckeroo")}).Real(), 2);
}

TEST_F(DsMap, NestedListsAndMaps)
{
    struct Case {
        const char* name;
        bool list;       // the value is a list id (else a map id)
        bool valueIsId;  // else a string
        double result;
        // The message expected when the value is refused, or null when the call must succeed.
        const char* report;
    };
    const Case cases[] = {
        {"ds_map_add_list", true, true, 1, nullptr},
        {"ds_map_add_list", true, false, 0, "Invalid list index for value"},
        {"ds_map_add_map", false, true, 1, nullptr},
        {"ds_map_add_map", false, false, 0, "Invalid map index for value"},
        {"ds_map_replace_list", true, true, 0, nullptr},  // absent key: added, 0
        {"ds_map_replace_map", false, true, 0, nullptr},
        {"ds_map_replace_map", false, false, 0, "Invalid map index for value"},
    };
    for (const Case& c : cases) {
        const int m = NewMap();
        const int nested = c.list ? NewList() : NewMap();
        // Report counts add up over the test, and the map message is expected by two cases, so
        // each case compares with the count taken before its own call.
        const int before = c.report ? Reports(c.report) : 0;
        Held value = c.valueIsId ? Num(nested) : Str("x");
        EXPECT_EQ(CallReal(c.name, {Num(m), Str("k"), value}), c.result) << c.name;
        if (c.report) {
            EXPECT_EQ(Reports(c.report) - before, 1) << c.name;
            // A refused value must leave no entry behind, not even one with an unmarked value.
            EXPECT_EQ(CallReal("ds_map_size", {Num(m)}), 0) << c.name;
            DS_FreeAll();
            continue;
        }
        const DsMapEntry* e = DS_GetMap(m)->Find(Str("k").v);
        ASSERT_NE(e, nullptr) << c.name;
        // The mark that makes a value nested sits in the kind of the stored value. The lookup on
        // the next line hands out a plain real, so the mark stays inside the map.
        EXPECT_EQ(e->value.kind, c.list ? kDsMarkList : kDsMarkMap) << c.name;
        EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("k")}).v.kind, uint32_t(VALUE_REAL)) << c.name;
        Call("ds_map_destroy", {Num(m)});
        // The mark is what makes destroying the outer map destroy the nested structure too. The
        // casts give both arms of the conditional one pointer type.
        EXPECT_EQ(c.list ? (void*)DS_GetList(nested) : (void*)DS_GetMap(nested), nullptr) << c.name;
        DS_FreeAll();
    }
    // A map id given to ds_map_replace_map is checked against the map pool:
    // map 1 exists while list 1 does not.
    const int m = NewMap();
    // The loop ended with DS_FreeAll, so ids start again at 0: m is map 0 and inner is map 1,
    // while the list pool is empty.
    const int inner = NewMap();
    EXPECT_EQ(g_DsLists.Get(inner), nullptr);
    Call("ds_map_replace_map", {Num(m), Str("k"), Num(inner)});
    EXPECT_EQ(CallReal("ds_map_size", {Num(m)}), 1);
}

TEST_F(DsMap, DeleteAndAssignKeepTheNestedListClearDestroysIt)
{
    for (const char* edit : {"delete", "copy", "clear", "destroy"}) {
        const int m = NewMap();
        const int nested = NewList();
        Call("ds_map_add_list", {Num(m), Str("k"), Num(nested)});
        const std::string e = edit;
        if (e == "delete") Call("ds_map_delete", {Num(m), Str("k")});
        if (e == "copy") {
            const int other = NewMap();
            // The first argument is the destination. Copying the empty map over m drops the entry
            // that held the list, but the list itself lives on.
            Call("ds_map_copy", {Num(m), Num(other)});
        }
        if (e == "clear") Call("ds_map_clear", {Num(m)});
        if (e == "destroy") Call("ds_map_destroy", {Num(m)});
        // Two edits drop the entry and keep the list, two destroy the list with it. After a delete
        // or a copy the list's id stays valid and its owner still has to destroy it.
        EXPECT_EQ(DS_GetList(nested) != nullptr, e == "delete" || e == "copy") << edit;
        // Also frees the list that outlived its entry, so the next edit starts with empty pools.
        DS_FreeAll();
    }
}

TEST_F(DsMap, SelfNestedMapsAreTornDownOnce)
{
    const int self = NewMap();
    // The map holds its own id as a nested map. Clearing destroys what is nested, and here that is
    // the map being cleared, so it is gone afterwards although only a clear was asked for.
    Call("ds_map_add_map", {Num(self), Str("me"), Num(self)});
    Call("ds_map_clear", {Num(self)});
    EXPECT_EQ(DS_GetMap(self), nullptr);

    const int a = NewMap();
    const int l = NewList();
    Call("ds_map_add_list", {Num(a), Str("l"), Num(l)});
    // Closes a cycle: map a holds list l, and l holds a. Destroying a reaches l and, through it, a
    // again, which must not be torn down a second time.
    DS_ListAddMap(l, a);
    Call("ds_map_destroy", {Num(a)});
    EXPECT_EQ(DS_GetMap(a), nullptr);
    EXPECT_EQ(DS_GetList(l), nullptr);
    EXPECT_EQ(Reports(kNoDs), 0);
}

TEST_F(DsMap, SixBuiltinsReadTheIdRoundedToEven)
{
    // Maps 0 to 4 each store their own id under "id", so the value found tells which map a
    // fractional id was read as.
    for (int i = 0; i < 5; ++i) {
        const int m = NewMap();
        Call("ds_map_add", {Num(m), Str("id"), Num(m)});
    }
    struct Case {
        double id;
        double found;
    };
    // Ties go to the even neighbour: 2.5 gives 2 but 3.5 gives 4. 2.7 gives 3 where truncation
    // would give 2, and -0.4 gives 0.
    const Case cases[] = {{2.5, 2}, {3.5, 4}, {2.7, 3}, {-0.4, 0}};
    for (const Case& c : cases) EXPECT_EQ(Call("ds_map_find_value", {Num(c.id), Str("id")}).Real(), c.found) << c.id;
    EXPECT_EQ(Call("ds_map_find_value", {Held(RValue_MakeInt64(4)), Str("id")}).Real(), 4);
    EXPECT_EQ(Call("ds_map_find_value", {Held(RValue_MakeInt32(1)), Str("id")}).Real(), 1);
    // The others truncate: ds_map_exists with 2.9 reads map 2.
    Call("ds_map_delete", {Num(3), Str("id")});
    // Map 3 has just lost its key and map 2 still has it, so a result of 1 proves that 2.9 was cut
    // to 2 and not rounded to 3.
    EXPECT_EQ(CallReal("ds_map_exists", {Num(2.9), Str("id")}), 1);
    // The list and queue ones.
    const int l0 = NewList();
    const int l1 = NewList();
    // Gives list 1 an item at position 0 for the mark below to land on.
    Call("ds_list_add", {Num(l1), Num(8)});
    EXPECT_EQ(Call("ds_list_set_pre", {Num(1.5), Num(0), Num(3)}).Kind(), VALUE_UNDEFINED);  // 1.5 -> 2: no list
    EXPECT_EQ(Reports(kNoDs), 1);
    Call("ds_list_set_pre", {Num(0.5), Num(0), Num(3)});  // 0.5 -> 0
    // List 0 was empty, so the write to position 0 went there and made its first item.
    EXPECT_EQ(DS_GetList(l0)->Size(), 1);
    Call("ds_list_mark_as_list", {Num(1.4), Num(0)});
    EXPECT_EQ(DS_GetList(l1)->GetItem(0)->kind, kDsMarkList);
    const int q0 = int(CallReal("ds_queue_create", {}));
    const int q1 = int(CallReal("ds_queue_create", {}));
    Call("ds_queue_enqueue", {Num(q0), Num(5)});
    // The fractional id is the source here: 0.5 becomes queue 0, whose single item then shows up
    // in queue 1.
    Call("ds_queue_copy", {Num(q1), Num(0.5)});
    EXPECT_EQ(CallReal("ds_queue_size", {Num(q1)}), 1);
}

TEST_F(DsMap, BucketCounts)
{
    EXPECT_EQ(DS_GetMap(NewMap())->Buckets(), 4096);
    EXPECT_EQ(DS_GetMap(int(CallReal("ds_map_create", {Num(16)})))->Buckets(), 16);
    // A requested count of 0 is raised to 1, so a map has at least one bucket to put entries in.
    EXPECT_EQ(DS_GetMap(int(CallReal("ds_map_create", {Num(0)})))->Buckets(), 1);
    // One bucket iterates in insertion order.
    const int one = int(CallReal("ds_map_create", {Num(1)}));
    for (const char* k : {"z", "a", "m", "b"}) Call("ds_map_add", {Num(one), Str(k), Num(0)});
    std::string order;
    // The usual walk: each key found is passed back to get the one after it, and undefined marks
    // the end.
    for (Held k = Call("ds_map_find_first", {Num(one)}); k.Kind() != VALUE_UNDEFINED;
         k = Held(Call("ds_map_find_next", {Num(one), k}).v))
        order += k.Text();
    EXPECT_EQ(order, "zamb");
}

// Builds a key from one line of the data file. For kind "r" the hex digits are the bit pattern of
// a double, so 3ff0000000000000 gives 1.0; for other kinds each pair of digits is one byte of
// text, so 6162 gives "ab". The text passes through c_str(), so it would end at a zero byte. The
// caller releases the result.
RValue KeyFrom(const std::string& kind, const std::string& hex)
{
    if (kind == "r") {
        uint64_t bits = std::stoull(hex, nullptr, 16);
        double d;
        // Copying the bits keeps the exact double, including the sign of a zero, which matters
        // because keys are hashed by their bytes.
        std::memcpy(&d, &bits, sizeof d);
        return RValue_MakeReal(d);
    }
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    RValue v;
    RValue_InitString(v, text.c_str());
    return v;
}

TEST_F(DsMap, WalksFollowThePythonModel)
{
    std::ifstream in(RUNNER_TEST_DATA "/ds/map_walk.txt");
    ASSERT_TRUE(in.good());
    std::vector<Held> keys;
    std::vector<int> order;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        // An "order" line lists indices into the key lines, in the sequence in which the walk must
        // visit them. Other lines hold one key each.
        if (kind == "order") {
            int i;
            while (f >> i) order.push_back(i);
            continue;
        }
        std::string hex;
        f >> hex;
        RValue k = KeyFrom(kind, hex);
        keys.push_back(Held(k));
        // The Held in the vector keeps its own hold on the key, so the local one is given up here.
        RValue_Release(k);
    }
    ASSERT_EQ(keys.size(), 1000u);
    ASSERT_EQ(order.size(), 1000u);
    const int m = NewMap();
    // Each value is the index of its key, so the walks below can be compared with the index list
    // directly, whatever the kinds of the keys.
    for (size_t i = 0; i < keys.size(); ++i) Call("ds_map_add", {Num(m), keys[i], Num(double(i))});

    // Forward with find_first / find_next.
    std::vector<int> seen;
    for (Held k = Call("ds_map_find_first", {Num(m)}); k.Kind() != VALUE_UNDEFINED;
         k = Held(Call("ds_map_find_next", {Num(m), k}).v))
        seen.push_back(int(Call("ds_map_find_value", {Num(m), k}).Real()));
    EXPECT_EQ(seen, order);
    // Backward with find_last / find_previous.
    std::vector<int> back;
    for (Held k = Call("ds_map_find_last", {Num(m)}); k.Kind() != VALUE_UNDEFINED;
         k = Held(Call("ds_map_find_previous", {Num(m), k}).v))
        back.push_back(int(Call("ds_map_find_value", {Num(m), k}).Real()));
    // The backward walk is compared reversed: it must visit the same keys in exactly the opposite
    // order.
    EXPECT_EQ(std::vector<int>(back.rbegin(), back.rend()), order);
    // Out of order: a remembered match never answers for another key.
    const Held third = keys[order[2]];
    EXPECT_EQ(Call("ds_map_find_next", {Num(m), keys[order[0]]}).Text(), keys[order[1]].Text());
    // The call before handed out the second key, so a walk in sequence would ask about that one
    // next. Asking about the third must give the fourth, not the successor of what was last
    // returned.
    EXPECT_EQ(Call("ds_map_find_next", {Num(m), third}).Text(), keys[order[3]].Text());
    EXPECT_EQ(Call("ds_map_find_previous", {Num(m), third}).Text(), keys[order[1]].Text());
    // Ends and absent keys.
    EXPECT_EQ(Call("ds_map_find_next", {Num(m), keys[order.back()]}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_find_previous", {Num(m), keys[order.front()]}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_find_next", {Num(m), Str("not a key at all")}).Kind(), VALUE_UNDEFINED);
    // Deleting the key just handed out ends a walk.
    Held second = Call("ds_map_find_next", {Num(m), keys[order[0]]});
    Call("ds_map_delete", {Num(m), second});
    // The deleted key was the latest one handed out. The walk must not continue from a remembered
    // position whose entry is gone, so the answer is undefined.
    EXPECT_EQ(Call("ds_map_find_next", {Num(m), second}).Kind(), VALUE_UNDEFINED);
}

// Whole-number reals whose keys land in the wanted buckets of a default map,
// `per` of each, in increasing order.
std::map<int, std::vector<double>> RealsInBuckets(std::initializer_list<int> buckets, size_t per)
{
    std::map<int, std::vector<double>> out;
    // Creates an empty list per wanted bucket, so that the find below tells wanted buckets from
    // others. A bucket named twice counts once, which is why missing is taken from the map's size.
    for (int b : buckets) out[b];
    size_t missing = out.size();
    // Tries 1, 2, 3 and so on until every list is full. It ends only if per is at least 1 and each
    // bucket lies in the range of a default map.
    for (double d = 1; missing > 0; ++d) {
        // Mirrors how a map places a real key: the CRC-32 of its eight bytes, cut to the low bits.
        // The mask works because the default count, 4096, is a power of two, so 4095 keeps twelve
        // bits. If the map's hashing changes, this has to change with it.
        const uint32_t bucket = CRC32_Buffer(&d, sizeof d) & uint32_t(kDsMapDefaultBuckets - 1);
        auto it = out.find(int(bucket));
        if (it == out.end() || it->second.size() == per) continue;
        it->second.push_back(d);
        if (it->second.size() == per) --missing;
    }
    return out;
}

// Entries in the first and last buckets, both sides of a 64-bucket boundary
// and the middle: the walks in both directions, emptying and refilling the
// end buckets, and clearing and destroying maps whose nested structures sit
// in the end buckets.
TEST_F(DsMap, WalksClearsAndDestroysReachTheEndBuckets)
{
    auto reals = RealsInBuckets({0, 63, 64, 2048, 4095}, 2);
    const double first0 = reals[0][0], first1 = reals[0][1], last0 = reals[4095][0], last1 = reals[4095][1];
    // The adds are mixed across buckets on purpose, but within each bucket the smaller real goes
    // in first.
    const double added[] = {last0, first0, reals[2048][0], reals[64][0], first1, reals[63][0], last1, reals[64][1]};
    // A walk goes through the buckets in ascending order and, within one, in order of insertion.
    // So first0 and first1 lead although last0 was added before them.
    const std::vector<double> order = {first0,         first1, reals[63][0], reals[64][0],
                                       reals[64][1], reals[2048][0], last0,  last1};

    auto forward = [&](int m) {
        std::vector<double> seen;
        for (Held k = Call("ds_map_find_first", {Num(m)}); k.Kind() != VALUE_UNDEFINED;
             k = Held(Call("ds_map_find_next", {Num(m), k}).v))
            seen.push_back(k.Real());
        return seen;
    };
    auto backward = [&](int m) {
        std::vector<double> seen;
        for (Held k = Call("ds_map_find_last", {Num(m)}); k.Kind() != VALUE_UNDEFINED;
             k = Held(Call("ds_map_find_previous", {Num(m), k}).v))
            seen.insert(seen.begin(), k.Real());
        return seen;
    };

    const int m = NewMap();
    for (double k : added) Call("ds_map_add", {Num(m), Num(k), Num(k)});
    EXPECT_EQ(forward(m), order);
    EXPECT_EQ(backward(m), order);

    // Emptying the end buckets, then filling them again in another order.
    for (double k : {first0, first1, last1, last0}) Call("ds_map_delete", {Num(m), Num(k)});
    // With both end buckets empty, the first and last keys must be found further in, at buckets 63
    // and 2048.
    EXPECT_EQ(forward(m), (std::vector<double>{reals[63][0], reals[64][0], reals[64][1], reals[2048][0]}));
    EXPECT_EQ(backward(m), forward(m));
    // Now first1 goes in before first0 and last1 before last0, so each pair changes places in the
    // expected walk while the middle stays as it was.
    for (double k : {first1, last1, first0, last0}) Call("ds_map_add", {Num(m), Num(k), Num(k)});
    const std::vector<double> refilled = {first1,         first0, reals[63][0], reals[64][0],
                                          reals[64][1], reals[2048][0], last1,  last0};
    EXPECT_EQ(forward(m), refilled);
    EXPECT_EQ(backward(m), refilled);

    // A list in the first bucket and a map in the last go with a clear; the
    // map is empty and walks nothing, and fills again as before.
    const int list = NewList();
    const int inner = NewMap();
    // The plain entries under these two keys have to go first, since an add under a present key is
    // refused and the structures would not be nested.
    Call("ds_map_delete", {Num(m), Num(first1)});
    Call("ds_map_delete", {Num(m), Num(last1)});
    Call("ds_map_add_list", {Num(m), Num(first1), Num(list)});
    Call("ds_map_add_map", {Num(m), Num(last1), Num(inner)});
    Call("ds_map_clear", {Num(m)});
    EXPECT_EQ(DS_GetList(list), nullptr);
    EXPECT_EQ(DS_GetMap(inner), nullptr);
    EXPECT_EQ(CallReal("ds_map_size", {Num(m)}), 0);
    EXPECT_EQ(Call("ds_map_find_first", {Num(m)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_map_find_last", {Num(m)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CallReal("ds_map_exists", {Num(m), Num(first0)}), 0);
    // After the clear the original adds must give the original order again, with nothing left from
    // the swapped pairs.
    for (double k : added) Call("ds_map_add", {Num(m), Num(k), Num(k)});
    EXPECT_EQ(forward(m), order);
    EXPECT_EQ(backward(m), order);

    // Destroying a map takes the structures nested in its end buckets along.
    const int list2 = NewList();
    const int inner2 = NewMap();
    Call("ds_map_add_list", {Num(inner2), Num(first0), Num(list2)});
    // The other keys are whole numbers, so adding 0.5 makes a key that cannot already be in the
    // map. The nesting is two deep: m holds inner2, which holds list2.
    Call("ds_map_add_map", {Num(m), Num(reals[4095][0] + 0.5), Num(inner2)});  // any bucket
    Call("ds_map_delete", {Num(m), Num(last1)});
    // Puts a nested map in the last bucket itself, as the key with 0.5 may have landed in any
    // bucket.
    Call("ds_map_add_map", {Num(m), Num(last1), Num(NewMap())});
    Call("ds_map_destroy", {Num(m)});
    EXPECT_EQ(DS_GetMap(m), nullptr);
    EXPECT_EQ(DS_GetMap(inner2), nullptr);
    EXPECT_EQ(DS_GetList(list2), nullptr);
    EXPECT_EQ(Reports(kNoDs), 0);

    // A map's storage goes back in full, whichever buckets its entries used.
    const int64_t blocks = MemoryManager_BlocksInUse();
    {
        // The map lives in this block so that its destructor has run before the blocks are counted
        // again. Delete, clear and refill come first, so storage released along the way and
        // storage still held at the end both count.
        CDS_Map direct;
        for (double k : added) direct.Add(RValue_MakeReal(k), RValue_MakeReal(k));
        direct.Delete(RValue_MakeReal(first0));
        direct.Clear();
        for (double k : added) direct.Add(RValue_MakeReal(k), RValue_MakeReal(k));
        EXPECT_EQ(direct.Size(), 8);
    }
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST_F(DsMap, ZeroAndMinusZeroWalkFromTheFirstMatch)
{
    // 0 and -0 are two keys that the walk's exact match both takes for 0:
    // find_next answers after the first of them in iteration order.
    const int m = int(CallReal("ds_map_create", {Num(1)}));
    // With one bucket the walk order is the order of the adds: 0, "x", -0, "y".
    Call("ds_map_add", {Num(m), Num(0), Num(0)});
    Call("ds_map_add", {Num(m), Str("x"), Num(0)});
    Call("ds_map_add", {Num(m), Num(-0.0), Num(0)});
    Call("ds_map_add", {Num(m), Str("y"), Num(0)});
    EXPECT_EQ(Call("ds_map_find_next", {Num(m), Num(0)}).Text(), "x");
    EXPECT_EQ(Call("ds_map_find_next", {Num(m), Str("x")}).Text(), "0");  // the -0 key
    // The search for -0 stops at the entry for 0, which comes first, so the answer is "x" again
    // and not "y".
    EXPECT_EQ(Call("ds_map_find_next", {Num(m), Num(-0.0)}).Text(), "x");
}

TEST_F(DsMap, CreateMapWithPairsKeepsTheFirstValue)
{
    // After the count, the arguments come in threes: key, real, text. A text that is not null is
    // stored instead of the real, so "b" gets "text" and not 0. The third group repeats "a" and is
    // dropped, which leaves two entries with "a" still 1.
    const int m = DS_CreateMapWithPairs(3, "a", 1.0, (const char*)nullptr, "b", 0.0, "text", "a", 2.0,
                                        (const char*)nullptr);
    EXPECT_EQ(CallReal("ds_map_size", {Num(m)}), 2);
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("a")}).Real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("b")}).Text(), "text");
    DS_MapAddInt(m, "i", 3);
    // Two to the power of 40 does not fit in 32 bits, and the value must keep its int64 kind
    // instead of becoming a real.
    DS_MapAddInt64(m, "l", 1LL << 40);
    DS_MapAddString(m, "s", "str");
    EXPECT_TRUE(DS_MapAddRealUnchecked(m, "r", 2.5));
    // The result tells whether the entry was added. The key "r" is taken, so this is false and 2.5
    // stays.
    EXPECT_FALSE(DS_MapAddStringUnchecked(m, "r", "no"));
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("l")}).Kind(), VALUE_INT64);
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("s")}).Text(), "str");
    EXPECT_EQ(Call("ds_map_find_value", {Num(m), Str("r")}).Real(), 2.5);
    // The six are a, b, i, l, s and r.
    EXPECT_EQ(CallReal("ds_map_size", {Num(m)}), 6);
}

}  // namespace

TEST_F(DsMap, LongChainsOfNestedStructuresAreFreedWithoutDeepRecursion)
{
    // Each link holds the next: destroying (or clearing) the head frees the
    // whole chain, however long, without a native stack frame per link.
    struct Case {
        const char* name;
        bool maps, lists;  // the kinds the chain's links alternate between
        bool clear;        // ds_map_clear of the head instead of ds_map_destroy
        int links;
    };
    // Far past what the native stack holds at one frame (or a few) per link.
    const Case cases[] = {
        {"maps", true, false, false, 100000},
        {"maps and lists", true, true, false, 200000},
        {"lists, cleared", false, true, true, 100000},
    };
    for (const Case& c : cases) {
        const int kLinks = c.links;
        const int head = DS_AllocMapSlot();
        // The chain is built directly in the pool, with one bucket per map. At the default of 4096
        // buckets, 100,000 maps would need about 400 million of them. The slot is filled right
        // after it is allocated, as a null slot stands for no structure.
        g_DsMaps.slots[head] = new CDS_Map(1);
        bool prevIsMap = true;
        int prev = head;
        int created = 0;
        for (int i = 0; i < kLinks; ++i) {
            // With both kinds allowed, even links are maps and odd ones lists. With one kind, all
            // links are of that kind; the head is a map in every case.
            const bool map = c.maps && (!c.lists || i % 2 == 0);
            int id;
            if (map) {
                id = DS_AllocMapSlot();
                g_DsMaps.slots[id] = new CDS_Map(1);
            } else {
                id = DS_AllocListSlot();
                g_DsLists.slots[id] = new CDS_List();
            }
            const RValue link = RValue_MakeReal(id);
            const uint32_t mark = map ? kDsMarkMap : kDsMarkList;
            // A map takes the mark in the value's kind as it is added. A list takes the plain id
            // first and has its item marked afterwards; that item is at position 0 because each
            // list in the chain holds just one.
            if (prevIsMap) {
                RValue key = RValue_MakeReal(0);
                RValue marked = link;
                marked.kind |= mark;
                DS_GetMap(prev)->Add(key, marked);
            } else {
                CDS_List* l = DS_GetList(prev);
                l->Add(link);
                l->Mark(0, mark);
            }
            prev = id;
            prevIsMap = map;
            ++created;
        }
        ASSERT_EQ(created, kLinks) << c.name;
        if (c.clear) Call("ds_map_clear", {Num(head)});
        else Call("ds_map_destroy", {Num(head)});
        // A clear empties the head but keeps it, while a destroy removes it as well.
        EXPECT_EQ(DS_GetMap(head) != nullptr, c.clear) << c.name;
        int left = 0;
        for (int i = 0; i < g_DsMaps.count; ++i) left += g_DsMaps.slots[i] != nullptr;
        for (int i = 0; i < g_DsLists.count; ++i) left += g_DsLists.slots[i] != nullptr;
        // Counts the live structures in both pools. After a clear only the head may remain, and
        // after a destroy nothing, so a link lost halfway down the chain would show up here.
        EXPECT_EQ(left, c.clear ? 1 : 0) << c.name;
        EXPECT_EQ(Reports(kNoDs), 0) << c.name;
        DS_FreeAll();
    }
}

TEST_F(DsMap, ADestroyedChainLeavesItsIdsFreeLowestFirst)
{
    // After a chain is freed, new structures take the lowest ids again, as
    // they did when each link was destroyed at once.
    const int a = NewMap();
    const int b = NewMap();
    const int l = NewList();
    const int c = NewMap();
    Call("ds_map_add_map", {Num(a), Str("b"), Num(b)});
    Call("ds_map_add_list", {Num(b), Str("l"), Num(l)});
    // Completes the chain a, b, l, c, which passes from maps to a list and back to a map.
    DS_ListAddMap(l, c);
    Call("ds_map_destroy", {Num(a)});
    EXPECT_EQ(DS_GetMap(a), nullptr);
    EXPECT_EQ(DS_GetMap(b), nullptr);
    EXPECT_EQ(DS_GetMap(c), nullptr);
    EXPECT_EQ(DS_GetList(l), nullptr);
    // Three map ids are free again and the smallest must come first, whatever order the links were
    // freed in. Lists have their own pool, where l was the only id in use, so the new list takes
    // it again.
    EXPECT_EQ(NewMap(), std::min({a, b, c}));
    EXPECT_EQ(NewList(), l);
}
