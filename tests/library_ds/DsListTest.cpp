// Lists through the builtin table: growth, insert, set, delete, find, sort,
// marks and the reports of bad ids; and the shuffle against the Python port
// of the random generator (tests/data/ds/make_shuffle.py).
#include "DsFixture.h"

#include <fstream>
#include <sstream>

#include "core/MemoryManager.h"
#include "core/Random.h"

namespace {

// Tests lists mostly as a game would use them, calling the ds_list_* builtins by name and then
// reading the elements straight from the CDS_List. NewList and Items are the two ends of most
// tests: one builds a list from reals, the other turns the result into text to compare. Ids are
// handed out from pools that the base fixture empties around each test, and errors are seen by
// counting reports in the captured console. The last test works on CDS_List itself, to follow
// array ownership and memory blocks through each way of storing a value.
class DsList : public DsTest {
protected:
    // The list's elements as text, "a,b,c".
    std::string Items(int id)
    {
        // An id without a list gives the same empty text as an empty list, so tests that care
        // whether a list still exists ask DS_GetList.
        std::string out;
        CDS_List* l = DS_GetList(id);
        for (int i = 0; l && i < l->Size(); ++i) {
            if (i) out += ",";
            out += RValue_ToText(*l->GetItem(i));
        }
        return out;
    }
    int NewList(std::initializer_list<double> values)
    {
        const int id = int(CallReal("ds_list_create", {}));
        for (double v : values) Call("ds_list_add", {Num(id), Num(v)});
        return id;
    }
};

TEST_F(DsList, EditsByPosition)
{
    struct Case {
        const char* what;
        void (*edit)(DsList& t, int id);
        const char* expect;
    };
    // Position 3 is the count of the list 1,2,3. Insert accepts it and appends, while replace and
    // delete need an existing element and do nothing there. Set may go past the end and fills the
    // gap: position 5 puts zeros at 3 and 4.
    const Case cases[] = {
        {"insert at count appends", [](DsList& t, int id) { t.Call("ds_list_insert", {Num(id), Num(3), Num(9)}); }, "1,2,3,9"},
        {"insert at count+1: nothing", [](DsList& t, int id) { t.Call("ds_list_insert", {Num(id), Num(4), Num(9)}); }, "1,2,3"},
        {"insert at -1: nothing", [](DsList& t, int id) { t.Call("ds_list_insert", {Num(id), Num(-1), Num(9)}); }, "1,2,3"},
        {"insert at 0", [](DsList& t, int id) { t.Call("ds_list_insert", {Num(id), Num(0), Num(9)}); }, "9,1,2,3"},
        {"set past the end fills with 0", [](DsList& t, int id) { t.Call("ds_list_set", {Num(id), Num(5), Num(9)}); }, "1,2,3,0,0,9"},
        {"set -1: nothing", [](DsList& t, int id) { t.Call("ds_list_set", {Num(id), Num(-1), Num(9)}); }, "1,2,3"},
        {"replace inside", [](DsList& t, int id) { t.Call("ds_list_replace", {Num(id), Num(1), Num(9)}); }, "1,9,3"},
        {"replace at count: nothing", [](DsList& t, int id) { t.Call("ds_list_replace", {Num(id), Num(3), Num(9)}); }, "1,2,3"},
        {"delete inside", [](DsList& t, int id) { t.Call("ds_list_delete", {Num(id), Num(0)}); }, "2,3"},
        {"delete at count: nothing", [](DsList& t, int id) { t.Call("ds_list_delete", {Num(id), Num(3)}); }, "1,2,3"},
        {"clear", [](DsList& t, int id) { t.Call("ds_list_clear", {Num(id)}); }, ""},
        {"add several", [](DsList& t, int id) { t.Call("ds_list_add", {Num(id), Num(4), Str("x")}); }, "1,2,3,4,x"},
    };
    for (const Case& c : cases) {
        // A fresh list for each case keeps the edits independent of their order in the table.
        const int id = NewList({1, 2, 3});
        c.edit(*this, id);
        EXPECT_EQ(Items(id), c.expect) << c.what;
        Call("ds_list_destroy", {Num(id)});
    }
    // Positions out of range are ignored silently; this report is for ids that name no list.
    EXPECT_EQ(Reports(kNoDs), 0);
}

TEST_F(DsList, SetOnAnEmptyListAndTheResultsOfSetPostAndSetPre)
{
    const int id = NewList({});
    Call("ds_list_set", {Num(id), Num(2), Str("v")});
    EXPECT_EQ(Items(id), "0,0,v");
    // The post form returns the value that was there before, the pre form the value just stored.
    EXPECT_EQ(Call("ds_list_set_post", {Num(id), Num(2), Num(7)}).Text(), "v");
    // The list had three elements, so it first grows to five; the old value returned is the 0 that
    // filled position 4.
    EXPECT_EQ(Call("ds_list_set_post", {Num(id), Num(4), Num(8)}).Text(), "0");  // past the old end
    EXPECT_EQ(Call("ds_list_set_pre", {Num(id), Num(0), Num(5)}).Text(), "5");
    EXPECT_EQ(Items(id), "5,0,7,0,8");
    EXPECT_EQ(CallReal("ds_list_size", {Num(id)}), 5);
    EXPECT_EQ(CallReal("ds_list_empty", {Num(id)}), 0);
}

TEST_F(DsList, GrowthSteps)
{
    const int id = NewList({});
    CDS_List* l = DS_GetList(id);
    struct Step {
        int size;
        int capacity;
    };
    // Small capacities are 16, 32 and 128, and from 128 on the list grows by an eighth, rounded
    // down: 128 + 16 = 144, 144 + 18 = 162, then 182, 204, 229 and 229 + 28 = 257.
    const Step steps[] = {{1, 16}, {16, 16}, {17, 32}, {128, 128}, {129, 144}, {145, 162}, {229, 229}, {230, 257}};
    // One list grows through all the steps, so their sizes must not go down.
    for (const Step& s : steps) {
        while (l->Size() < s.size) l->Add(RValue_MakeReal(l->Size()));
        EXPECT_EQ(l->Capacity(), s.capacity) << "size " << s.size;
    }
}

TEST_F(DsList, FindAndSort)
{
    struct Case {
        std::vector<Held> items;
        bool ascending;
        const char* expect;
    };
    // 1 and 1.000000001 are equal under the precision 1e-8, and their texts "1" and "1.00" show
    // which is which. Ascending order keeps equal elements as they were, descending order swaps
    // them. Numbers come before strings.
    const Case cases[] = {
        {{Num(1), Num(1.000000001), Num(0)}, false, "1.00,1,0"},
        {{Num(1), Num(1.000000001), Num(0)}, true, "0,1,1.00"},
        {{Str("a"), Num(2), Num(1)}, true, "1,2,a"},
        {{Str("b"), Str("ab"), Str("a")}, true, "a,ab,b"},
    };
    for (const Case& c : cases) {
        const int id = NewList({});
        for (const Held& v : c.items) Call("ds_list_add", {Num(id), v});
        Call("ds_list_sort", {Num(id), Num(c.ascending ? 1 : 0)});
        EXPECT_EQ(Items(id), c.expect);
        Call("ds_list_destroy", {Num(id)});
    }
    // The two near-equal elements of the first case keep (ascending) or swap
    // (descending) their order: check by bits.
    const int id = NewList({1, 1.000000001, 0});
    Call("ds_list_sort", {Num(id), Num(1)});
    EXPECT_EQ(DS_GetList(id)->GetItem(1)->val, 1.0);
    // Starts from the ascending result 0, 1, 1.000000001, so the swap of equal elements puts
    // 1.000000001 first.
    Call("ds_list_sort", {Num(id), Num(0)});
    EXPECT_EQ(DS_GetList(id)->GetItem(0)->val, 1.000000001);
    EXPECT_EQ(DS_GetList(id)->GetItem(1)->val, 1.0);

    EXPECT_EQ(CallReal("ds_list_find_index", {Num(id), Num(0)}), 2);
    // The text "0" does not match the real 0, so find does not convert between kinds.
    EXPECT_EQ(CallReal("ds_list_find_index", {Num(id), Str("0")}), -1);
    // Equality needs a difference below the precision, so with 0 no real is found, not even one
    // that is in the list. The fixture's teardown puts the precision back.
    Call("ds_set_precision", {Num(0)});
    EXPECT_EQ(CallReal("ds_list_find_index", {Num(id), Num(0)}), -1);
}

TEST_F(DsList, FindValueAndMarks)
{
    const int nested = NewList({42});
    const int id = NewList({7, double(nested)});
    EXPECT_EQ(Call("ds_list_find_value", {Num(id), Num(0)}).Real(), 7);
    EXPECT_EQ(Call("ds_list_find_value", {Num(id), Num(2)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_list_find_value", {Num(id), Num(-1)}).Kind(), VALUE_UNDEFINED);
    // Marking gives the plain real and does not move how it is found or sorted.
    Held marked = Call("ds_list_mark_as_list", {Num(id), Num(1)});
    EXPECT_EQ(marked.v.kind, uint32_t(VALUE_REAL));
    EXPECT_EQ(marked.Real(), nested);
    // The mark sits in the top bits of the stored kind, and a real adds no bits of its own. Code
    // that reads kind directly sees the mark; Kind() and the builtins' results leave it out.
    EXPECT_EQ(DS_GetList(id)->GetItem(1)->kind, kDsMarkList);
    EXPECT_EQ(Call("ds_list_find_value", {Num(id), Num(1)}).v.kind, uint32_t(VALUE_REAL));
    EXPECT_EQ(CallReal("ds_list_find_index", {Num(id), Num(nested)}), 1);
    Call("ds_list_sort", {Num(id), Num(1)});
    // The expected order depends on which id the pool gave the nested list. The mark moves with
    // its element, or the destroy below would not reach the nested list.
    EXPECT_EQ(Items(id), nested < 7 ? "0,7" : "7,1");
    // A position outside marks nothing and gives undefined.
    EXPECT_EQ(Call("ds_list_mark_as_map", {Num(id), Num(5)}).Kind(), VALUE_UNDEFINED);
    // Destroying the holder destroys the nested list.
    Call("ds_list_destroy", {Num(id)});
    EXPECT_EQ(DS_GetList(nested), nullptr);
    EXPECT_EQ(Reports(kNoDs), 0);
}

TEST_F(DsList, ReplaceOrDeleteLeavesTheNestedListClearDestroysIt)
{
    // Replace and delete drop only the element that names the nested list, which lives on under
    // its own id; clear destroys the marked lists along with the elements.
    for (const char* edit : {"replace", "delete", "clear"}) {
        const int nested = NewList({1});
        const int id = NewList({double(nested)});
        Call("ds_list_mark_as_list", {Num(id), Num(0)});
        if (std::string(edit) == "replace") Call("ds_list_replace", {Num(id), Num(0), Num(3)});
        if (std::string(edit) == "delete") Call("ds_list_delete", {Num(id), Num(0)});
        if (std::string(edit) == "clear") Call("ds_list_clear", {Num(id)});
        EXPECT_EQ(DS_GetList(nested) != nullptr, std::string(edit) != "clear") << edit;
        DS_FreeAll();
    }
    // A mark naming an empty slot is skipped without a report.
    const int gone = NewList({});
    const int id = NewList({double(gone)});
    Call("ds_list_mark_as_list", {Num(id), Num(0)});
    // The mark outlives the list it names, so clearing the holder meets an id whose slot is empty.
    Call("ds_list_destroy", {Num(gone)});
    Call("ds_list_clear", {Num(id)});
    EXPECT_EQ(Reports(kNoDs), 0);
}

TEST_F(DsList, SelfNestedListsAreTornDownOnce)
{
    // A list holding its own id, and two lists holding each other, cleared
    // and destroyed: each structure is deleted exactly once (the sanitizers
    // catch a second delete or a use after free).
    const int self = NewList({});
    Call("ds_list_add", {Num(self), Num(self)});
    Call("ds_list_mark_as_list", {Num(self), Num(0)});
    // Clearing destroys the nested lists, and here that is the list itself, so its id is gone
    // after a mere clear.
    Call("ds_list_clear", {Num(self)});
    EXPECT_EQ(DS_GetList(self), nullptr);

    const int a = NewList({});
    const int b = NewList({double(a)});
    // a must exist before b can hold its id, so the ring is closed afterwards. Destroying a
    // reaches b, whose mark leads back to a, already being torn down.
    Call("ds_list_add", {Num(a), Num(b)});
    Call("ds_list_mark_as_list", {Num(a), Num(0)});
    Call("ds_list_mark_as_list", {Num(b), Num(0)});
    Call("ds_list_destroy", {Num(a)});
    EXPECT_EQ(DS_GetList(a), nullptr);
    EXPECT_EQ(DS_GetList(b), nullptr);
    EXPECT_EQ(Reports(kNoDs), 0);
}

TEST_F(DsList, CopySharesNestedStructures)
{
    const int nested = NewList({5});
    const int src = NewList({double(nested), 2});
    Call("ds_list_mark_as_list", {Num(src), Num(0)});
    const int dst = NewList({9, 9, 9});
    // Replaces the three old elements and copies the mark with the id, so both lists now name the
    // same nested list and no second one is made.
    Call("ds_list_copy", {Num(dst), Num(src)});
    EXPECT_EQ(Items(dst), Items(src));
    EXPECT_EQ(DS_GetList(dst)->GetItem(0)->kind, kDsMarkList);
    Call("ds_list_copy", {Num(dst), Num(99)});
    EXPECT_EQ(Reports(kNoDs), 1);
}

TEST_F(DsList, BadIdsAndMissingArgumentsAreReported)
{
    const int id = NewList({1});
    struct Case {
        const char* name;
        std::vector<double> args;
        int reports;
    };
    // The single list made above is the only one in the pool, so the ids 5, -1, 7, 2.5 and 3 name
    // nothing. With a valid id, a missing value is reported in the same words.
    const Case cases[] = {
        {"ds_list_size", {5}, 1},
        {"ds_list_size", {-1}, 1},
        {"ds_list_add", {double(id)}, 1},       // fewer than two arguments, valid id
        {"ds_list_destroy", {7}, 1},            // outside the pool
        {"ds_list_clear", {2.5}, 1},
        {"ds_list_find_value", {3, 0}, 1},
    };
    for (const Case& c : cases) {
        // The console keeps the reports of the cases before, so only the difference counts.
        const int before = Reports(kNoDs);
        std::vector<Held> args;
        for (double a : c.args) args.push_back(Num(a));
        // Call takes an initializer list, whose length is fixed when compiled, so each argument
        // count needs a call of its own.
        if (args.size() == 1) Call(c.name, {args[0]});
        else Call(c.name, {args[0], args[1]});
        EXPECT_EQ(Reports(kNoDs) - before, c.reports) << c.name;
    }
    // Destroying twice: the second call does nothing and reports nothing.
    Call("ds_list_destroy", {Num(id)});
    // An id whose slot was emptied is passed over in silence, unlike the id 7 above, which lies
    // outside the pool.
    const int before = Reports(kNoDs);
    Call("ds_list_destroy", {Num(id)});
    EXPECT_EQ(Reports(kNoDs), before);
}

TEST_F(DsList, ShuffleFollowsTheGeneratorPort)
{
    std::ifstream in(RUNNER_TEST_DATA "/ds/shuffle_orders.txt");
    ASSERT_TRUE(in.good());
    Random_UseOldVersion(false);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        uint32_t seed;
        int k;
        // A row holds the seed, the number of shuffles and then the expected order.
        f >> seed >> k;
        std::string expect, v;
        while (f >> v) expect += (expect.empty() ? "" : ",") + v;
        const int id = int(CallReal("ds_list_create", {}));
        for (const char* s : {"A", "B", "C", "D", "E", "F", "A", "B", "C", "D", "E", "F"})
            Call("ds_list_add", {Num(id), Str(s)});
        Random_SetSeed(seed);
        // The seed is set once before all k shuffles, so each one carries on from the numbers and
        // the order the last one left.
        for (int i = 0; i < k; ++i) Call("ds_list_shuffle", {Num(id)});
        EXPECT_EQ(Items(id), expect) << line;
        Call("ds_list_destroy", {Num(id)});
        ++rows;
    }
    EXPECT_EQ(rows, 25);
}

TEST_F(DsList, ShuffleOfOneElementDraws16Times)
{
    const int id = NewList({4});
    Random_SetSeed(9);
    Call("ds_list_shuffle", {Num(id)});
    // If the shuffle drew 16 numbers, this is the 17th after the seed, the same one the plain loop
    // below leads up to. The count matters because it shifts every random number a game draws
    // later.
    const uint32_t after = Random_Next32();
    Random_SetSeed(9);
    for (int i = 0; i < 16; ++i) Random_Next32();
    EXPECT_EQ(after, Random_Next32());
    EXPECT_EQ(Items(id), "4");
}

}  // namespace

namespace {

// An array value whose owner has let go of it: the next holder that stores it
// becomes its owner.
RValue OwnerlessArray()
{
    // An array records the address of the value that owns it. Copying to held adds a second
    // holder, and releasing first clears the owner, so the array returned does not point back at a
    // local. The caller has to release it.
    RValue first = RValue_MakeUndefined();
    RValue* cells = RValue_NewArrayRow(first, 2);
    cells[0] = RValue_MakeReal(1);
    cells[1] = RValue_MakeReal(2);
    RValue held = RValue_MakeUndefined();
    RValue_Copy(held, first);
    RValue_Release(first);
    return held;
}

} // namespace

// A list that held only reals and then takes a value that holds something,
// by each way of storing one: when its storage moves, an array it owns is
// owned by the element's new place, and clearing releases what it holds (the
// memory-manager blocks come back).
TEST_F(DsList, AListOfRealsThatTakesAnArrayOrStringKeepsItRight)
{
    struct Case {
        const char* what;
        void (*store)(CDS_List& list, const RValue& v);
        int position;  // where the value ends up
        bool owns;     // the element owns the array (a copy from a list that owned it does not)
    };
    const Case cases[] = {
        {"add", [](CDS_List& l, const RValue& v) { l.Add(v); }, 100, true},
        {"insert", [](CDS_List& l, const RValue& v) { l.Insert(3, v); }, 3, true},
        {"set inside", [](CDS_List& l, const RValue& v) { l.Set(5, v, nullptr); }, 5, true},
        {"set past the end", [](CDS_List& l, const RValue& v) { l.Set(120, v, nullptr); }, 120, true},
        {"replace", [](CDS_List& l, const RValue& v) { l.Replace(7, v); }, 7, true},
        {"assign",
         [](CDS_List& l, const RValue& v) {
             CDS_List other;
             // The value sits at index 9 and is owned by that element of other. The owner goes
             // when other is destroyed at the end of the lambda, and the copy in list does not
             // take its place, hence owns is false.
             for (int i = 0; i < 100; ++i) other.Add(i == 9 ? v : RValue_MakeReal(i));
             l.Assign(&other);
         },
         9, false},
    };
    for (bool array : {true, false}) {
        for (const Case& c : cases) {
            // Counted before the list and the value exist, so the checks below show what this case
            // alone still holds.
            const int64_t blocks = MemoryManager_BlocksInUse();
            {
                CDS_List list;
                for (int i = 0; i < 100; ++i) list.Add(RValue_MakeReal(i));
                RValue v = RValue_MakeUndefined();
                if (array) v = OwnerlessArray();
                else RValue_InitString(v, "held");
                c.store(list, v);
                // From here on the list is the only holder, so a reference it fails to keep or to
                // give back shows up below.
                RValue_Release(v);
                for (int i = 0; i < 20000; ++i) list.Add(RValue_MakeReal(i));  // the storage moves
                const RValue* e = list.GetItem(c.position);
                ASSERT_NE(e, nullptr) << c.what;
                if (array) {
                    ASSERT_EQ(e->Kind(), uint32_t(VALUE_ARRAY)) << c.what;
                    // The owner is compared with the element's present address: had growth moved
                    // the elements without updating it, it would still point into the old storage.
                    EXPECT_EQ(e->pArr->owner, c.owns ? e : nullptr) << c.what;
                } else {
                    EXPECT_STREQ(RValue_GetString(*e), "held") << c.what;
                }
                list.Clear();
                // Clear keeps the element storage for reuse, which is the one extra block; the
                // list's destructor gives it back before the last count.
                EXPECT_EQ(MemoryManager_BlocksInUse(), blocks + 1) << c.what;  // the storage alone
                // Reals only again after the clear.
                for (int i = 0; i < 10; ++i) list.Add(RValue_MakeReal(i));
                list.Clear();
            }
            EXPECT_EQ(MemoryManager_BlocksInUse(), blocks) << c.what;
        }
    }
}
