// Stacks, queues and priority queues through the builtin table, the pools'
// slot allocation and ds_exists, and the C entries of other subsystems.
#include "DsFixture.h"

#include <algorithm>

#include "core/GC.h"
#include "runtime/AsyncRequests.h"

namespace {

using DsStackQueue = DsTest;

// Pushed arguments after the id go on in order, so the last one ends on top: 1, "two", 3 come back
// as 3, "two", 1. The report count is cumulative over the test, so it is checked as 0 before the
// deliberate misuse at the end.
TEST_F(DsStackQueue, StackOrderAndEmptyPops)
{
    const int s = int(CallReal("ds_stack_create", {}));
    Call("ds_stack_push", {Num(s), Num(1), Str("two"), Num(3)});
    EXPECT_EQ(CallReal("ds_stack_size", {Num(s)}), 3);
    // Reading the top must not remove it, which the pop on the next line shows by giving 3 again.
    EXPECT_EQ(Call("ds_stack_top", {Num(s)}).Real(), 3);
    EXPECT_EQ(Call("ds_stack_pop", {Num(s)}).Real(), 3);
    EXPECT_EQ(Call("ds_stack_pop", {Num(s)}).Text(), "two");
    const int c = int(CallReal("ds_stack_create", {}));
    // The copy is taken while 1 is still on the original. Emptying the original afterwards must
    // leave the copy at size 1, which fails if the two share storage.
    Call("ds_stack_copy", {Num(c), Num(s)});
    EXPECT_EQ(Call("ds_stack_pop", {Num(s)}).Real(), 1);
    EXPECT_EQ(Call("ds_stack_pop", {Num(s)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_stack_top", {Num(s)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CallReal("ds_stack_empty", {Num(s)}), 1);
    EXPECT_EQ(CallReal("ds_stack_size", {Num(c)}), 1);
    EXPECT_EQ(Call("ds_stack_pop", {Num(c)}).Real(), 1);
    // A value goes on first so that the size 0 after the clear is not just left over from the pops
    // above.
    Call("ds_stack_push", {Num(s), Num(9)});
    Call("ds_stack_clear", {Num(s)});
    EXPECT_EQ(CallReal("ds_stack_size", {Num(s)}), 0);
    EXPECT_EQ(Reports(kNoDs), 0);
    Call("ds_stack_push", {Num(s)});  // one argument: reported even for a valid id
    EXPECT_EQ(Reports(kNoDs), 1);
    Call("ds_stack_destroy", {Num(s)});
    Call("ds_stack_destroy", {Num(s)});  // the second destroy of a stack is reported
    // One report comes from the push without a value and one from the second destroy; the first
    // destroy adds none.
    EXPECT_EQ(Reports(kNoDs), 2);
}

TEST_F(DsStackQueue, QueueOrderCompactionAndClear)
{
    const int q = int(CallReal("ds_queue_create", {}));
    // Each value equals its position, so dequeue number i must give i and a slip while the storage
    // is moved shows up as a wrong number.
    for (int i = 0; i < 40; ++i) Call("ds_queue_enqueue", {Num(q), Num(i)});
    // Dequeues past 16 and past half the tail compact the storage; the
    // handed-out values stay right throughout.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(Call("ds_queue_dequeue", {Num(q)}).Real(), i);
    EXPECT_EQ(CallReal("ds_queue_size", {Num(q)}), 10);
    EXPECT_EQ(Call("ds_queue_head", {Num(q)}).Real(), 30);
    EXPECT_EQ(Call("ds_queue_tail", {Num(q)}).Real(), 39);
    // Several values in one call are enqueued in argument order: "s" first, then 41, which becomes
    // the tail. The queue now holds 30 to 39 plus these two, 12 in all.
    Call("ds_queue_enqueue", {Num(q), Str("s"), Num(41)});
    EXPECT_EQ(Call("ds_queue_tail", {Num(q)}).Real(), 41);
    const int c = int(CallReal("ds_queue_create", {}));
    // Copied after 30 dequeues, so the copy must hold the 12 live elements, starting at 30, and
    // not values already handed out.
    Call("ds_queue_copy", {Num(c), Num(q)});
    for (int i = 30; i < 40; ++i) EXPECT_EQ(Call("ds_queue_dequeue", {Num(q)}).Real(), i);
    EXPECT_EQ(Call("ds_queue_dequeue", {Num(q)}).Text(), "s");
    EXPECT_EQ(Call("ds_queue_dequeue", {Num(q)}).Real(), 41);
    EXPECT_EQ(Call("ds_queue_dequeue", {Num(q)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_queue_head", {Num(q)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CallReal("ds_queue_empty", {Num(q)}), 1);
    EXPECT_EQ(CallReal("ds_queue_size", {Num(c)}), 12);
    EXPECT_EQ(Call("ds_queue_head", {Num(c)}).Real(), 30);
    Call("ds_queue_clear", {Num(c)});
    EXPECT_EQ(CallReal("ds_queue_size", {Num(c)}), 0);
    // A cleared queue must stay usable: the next value enqueued has to be the next one dequeued.
    Call("ds_queue_enqueue", {Num(c), Num(1)});
    EXPECT_EQ(Call("ds_queue_dequeue", {Num(c)}).Real(), 1);
    // Enqueue with the id alone does nothing and reports nothing.
    Call("ds_queue_enqueue", {Num(c)});
    // The id 77 names no queue here, yet with no value to add the call still stays silent. This
    // differs from ds_stack_push, which reports a call that has the id alone.
    Call("ds_queue_enqueue", {Num(77)});
    EXPECT_EQ(Reports(kNoDs), 0);
    // The C entries.
    Call("ds_queue_enqueue", {Num(c), Num(5)});
    EXPECT_EQ(DS_QueueSize(c), 1);
    // An id that names no queue has size 0 for C callers.
    EXPECT_EQ(DS_QueueSize(-1), 0);
    Held out;
    DS_QueueDequeue(c, out.v);
    EXPECT_EQ(out.Real(), 5);
}

TEST_F(DsStackQueue, PriorityQueueSelections)
{
    const int p = int(CallReal("ds_priority_create", {}));
    struct Add {
        const char* value;
        double priority;
    };
    // Two values share the lowest priority (b at position 1, d at 3) and two the highest (c at 2,
    // e at 4), so the answers below show how ties break and how removals change positions.
    for (const Add& a : {Add{"a", 5}, Add{"b", 1}, Add{"c", 9}, Add{"d", 1}, Add{"e", 9}})
        Call("ds_priority_add", {Num(p), Str(a.value), Num(a.priority)});
    EXPECT_EQ(CallReal("ds_priority_size", {Num(p)}), 5);
    EXPECT_EQ(Call("ds_priority_find_min", {Num(p)}).Text(), "b");  // ties: lowest position
    EXPECT_EQ(Call("ds_priority_find_max", {Num(p)}).Text(), "c");
    EXPECT_EQ(Call("ds_priority_find_priority", {Num(p), Str("a")}).Real(), 5);
    EXPECT_EQ(Call("ds_priority_find_priority", {Num(p), Str("zz")}).Kind(), VALUE_UNDEFINED);
    // delete_min moves the last element (e) into b's place: then d, at
    // position 3, is the lowest.
    EXPECT_EQ(Call("ds_priority_delete_min", {Num(p)}).Text(), "b");
    // The order is now a, e, c, d. With e at position 1 ahead of c at 2, e wins the tie at 9 that
    // it lost before the removal.
    EXPECT_EQ(Call("ds_priority_find_max", {Num(p)}).Text(), "e");
    // This takes a from 5 to 0, below the 1 of d, so the minimum changes without anything being
    // added or removed.
    Call("ds_priority_change_priority", {Num(p), Str("a"), Num(0)});
    EXPECT_EQ(Call("ds_priority_find_min", {Num(p)}).Text(), "a");
    Call("ds_priority_delete_value", {Num(p), Str("a")});
    EXPECT_EQ(Call("ds_priority_find_min", {Num(p)}).Text(), "d");
    const int c = int(CallReal("ds_priority_create", {}));
    Call("ds_priority_copy", {Num(c), Num(p)});
    EXPECT_EQ(Call("ds_priority_delete_max", {Num(p)}).Text(), "e");
    EXPECT_EQ(Call("ds_priority_delete_max", {Num(p)}).Text(), "c");
    EXPECT_EQ(Call("ds_priority_delete_max", {Num(p)}).Text(), "d");
    EXPECT_EQ(CallReal("ds_priority_empty", {Num(p)}), 1);
    Held none = Call("ds_priority_delete_min", {Num(p)});
    EXPECT_EQ(none.Kind(), VALUE_REAL);  // an empty queue gives the real 0
    EXPECT_EQ(none.Real(), 0);
    EXPECT_EQ(Call("ds_priority_find_min", {Num(p)}).Kind(), VALUE_UNDEFINED);
    // Three deletes emptied the original, while the copy still has e, c and d.
    EXPECT_EQ(CallReal("ds_priority_size", {Num(c)}), 3);
    Call("ds_priority_clear", {Num(c)});
    EXPECT_EQ(CallReal("ds_priority_size", {Num(c)}), 0);
    EXPECT_EQ(Reports(kNoDs), 0);
}

// Both kinds run the same steps, and ids start at 0 for each because every kind of structure
// numbers its own.
TEST_F(DsStackQueue, FreedIdsComeBackLowestFirstWhateverTheOrderTheyWereFreed)
{
    // Lists and grids (whose destroy has its own path): five made, the
    // fourth and then the second destroyed; the next ones take 1, 3, then 5.
    for (const char* kind : {"list", "grid"}) {
        const std::string create = std::string("ds_") + kind + "_create";
        const std::string destroy = std::string("ds_") + kind + "_destroy";
        auto make = [&] {
            // Wrapping "grid" in std::string makes this a comparison of text; two const char
            // pointers would be compared by address.
            return kind == std::string("grid") ? CallReal(create.c_str(), {Num(2), Num(2)}) : CallReal(create.c_str(), {});
        };
        for (int i = 0; i < 5; ++i) EXPECT_EQ(make(), i) << kind;
        // The higher id is freed first, so a pool that reused ids in the order of freeing would
        // answer 3 before 1.
        Call(destroy.c_str(), {Num(3)});
        Call(destroy.c_str(), {Num(1)});
        EXPECT_EQ(make(), 1) << kind;
        EXPECT_EQ(make(), 3) << kind;
        // With both holes filled, the next id is one past the highest, 4.
        EXPECT_EQ(make(), 5) << kind;
    }
}

TEST_F(DsStackQueue, PoolsHandOutTheLowestFreeIdAndKindsAreSeparate)
{
    EXPECT_EQ(CallReal("ds_list_create", {}), 0);
    EXPECT_EQ(CallReal("ds_list_create", {}), 1);
    EXPECT_EQ(CallReal("ds_list_create", {}), 2);
    Call("ds_list_destroy", {Num(1)});
    EXPECT_EQ(CallReal("ds_list_create", {}), 1);
    EXPECT_EQ(CallReal("ds_list_create", {}), 3);
    EXPECT_EQ(CallReal("ds_map_create", {}), 0);
    struct Case {
        double id, type, expect;
    };
    // Lists 0 to 3 and map 0 exist at this point. Type 2 therefore accepts 0 and 3 but not 4, type
    // 1 accepts 0 but not 1, and types 3 to 7 find nothing at id 0. A negative id must answer 0 as
    // well.
    const Case cases[] = {{0, 1, 1}, {0, 2, 1}, {3, 2, 1}, {4, 2, 0}, {1, 1, 0}, {0, 3, 0},
                          {0, 4, 0}, {0, 5, 0}, {0, 6, 0}, {0, 7, 0}, {-1, 2, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("ds_exists", {Num(c.id), Num(c.type)}), c.expect) << c.id << " " << c.type;
    // ds_exists never reports, whatever it is given.
    EXPECT_EQ(CallReal("ds_exists", {Held(), Num(1)}), 0);
    EXPECT_EQ(CallReal("ds_exists", {Num(0)}), 0);
    EXPECT_EQ(Log().find("ERROR"), std::string::npos) << Log();
    CallReal("ds_stack_create", {});
    CallReal("ds_queue_create", {});
    CallReal("ds_priority_create", {});
    for (double type : {3, 4, 6}) EXPECT_EQ(CallReal("ds_exists", {Num(0), Num(type)}), 1) << type;
    // Starting from -1 shows that the call itself writes the count.
    int count = -1;
    EXPECT_NE(DS_GetStackPool(&count), nullptr);
    EXPECT_EQ(count, 1);
    DS_GetQueuePool(&count);
    EXPECT_EQ(count, 1);
    DS_GetPriorityPool(&count);
    EXPECT_EQ(count, 1);
    DS_GetGridPool(&count);
    EXPECT_EQ(count, 0);
    // Allocation without construction leaves the slot empty for the caller.
    const int slot = DS_AllocListSlot();
    // Slots 0 to 3 hold lists, so 4 is the lowest free one; for maps 0 is taken, which gives 1
    // below.
    EXPECT_EQ(slot, 4);
    EXPECT_EQ(DS_GetList(slot), nullptr);
    EXPECT_EQ(DS_AllocMapSlot(), 1);
    EXPECT_EQ(Reports(kNoDs), 0);
}

TEST_F(DsStackQueue, EntriesForOtherSubsystems)
{
    const int m = DS_CreateMap();
    const int l = DS_CreateList();
    // Adding a list this way marks the entry as kDsMarkList, and that mark is why clearing the map
    // further down destroys the list too.
    DS_MapAddList(m, "list", l);
    EXPECT_EQ(DS_GetMap(m)->Find(Str("list").v)->value.kind, kDsMarkList);
    DS_MapAddList(m, "bad", 40);
    EXPECT_EQ(Reports("Invalid list index for value"), 1);
    // A value above the 32-bit range takes position 0, so the nested map added below lands at
    // position 1.
    DS_ListAddInt64(l, 1LL << 40);
    DS_ListAddInt64(12, 1);
    EXPECT_EQ(Reports(kNoDs), 1);
    const int inner = DS_CreateMap();
    DS_ListAddMap(l, inner);
    EXPECT_EQ(DS_GetList(l)->GetItem(1)->kind, kDsMarkMap);
    // Clearing the list destroys the marked map inside it, but the list itself lives on until the
    // map holding it is cleared.
    DS_ListClear(l);
    EXPECT_EQ(DS_GetMap(inner), nullptr);
    DS_MapClear(m);
    EXPECT_EQ(DS_GetList(l), nullptr);
    DS_MapDestroy(m);
    EXPECT_EQ(DS_GetMap(m), nullptr);
    DS_MapClear(m);
    EXPECT_EQ(Reports(kNoDs), 2);
}

TEST_F(DsStackQueue, AsyncMapsAreNamedBySerials)
{
    // The flag selects which field of a pair is used: false gives the number 200, true gives the
    // text "ok".
    const AsyncPair pairs[] = {{"status", false, 200, nullptr}, {"result", true, 0, "ok"}};
    const int a = DS_CreateAsyncMap(pairs, 2);
    EXPECT_EQ(Call("ds_map_find_value", {Num(a), Str("status")}).Real(), 200);
    EXPECT_EQ(Call("ds_map_find_value", {Num(a), Str("result")}).Text(), "ok");
    const uint64_t serial = DS_MapSerial(a);
    // Zero is the answer for an id with no map, so a live map must never have serial 0.
    EXPECT_NE(serial, 0u);
    DS_MapDestroy(a);
    EXPECT_EQ(DS_MapSerial(a), 0u);
    const int b = DS_CreateMap();  // takes the same slot, with a new serial
    EXPECT_EQ(b, a);
    // The id alone cannot tell the old map from the new one in the same slot; the serial can.
    EXPECT_NE(DS_MapSerial(b), serial);
    EXPECT_NE(DS_MapSerial(b), 0u);
}

// A provider walk that counts the objects marked.
std::vector<NXObjectBase*> g_Marked;
// Passed to DS_MarkRoots as a plain callback, so what it gathers goes into a global. It stores the
// pointer without reading through it.
void Collect(NXObjectBase* o)
{
    g_Marked.push_back(o);
}

TEST_F(DsStackQueue, TheCollectorRootSeesEveryHeldObject)
{
    // These addresses belong to no real objects. They need only be distinct, because the test
    // compares pointers.
    auto* o1 = reinterpret_cast<NXObjectBase*>(0x1010);
    auto* o2 = reinterpret_cast<NXObjectBase*>(0x2020);
    auto* o3 = reinterpret_cast<NXObjectBase*>(0x3030);
    auto* o4 = reinterpret_cast<NXObjectBase*>(0x4040);
    auto* o5 = reinterpret_cast<NXObjectBase*>(0x5050);
    auto object = [](NXObjectBase* p) {
        RValue v = RValue_MakeKind(VALUE_OBJECT);
        v.pObj = p;
        return Held(v);
    };
    const int l = DS_CreateList();
    Call("ds_list_add", {Num(l), object(o1)});
    const int m = DS_CreateMap();
    // The key is an object as well as the value, so the walk has to visit both.
    Call("ds_map_add", {Num(m), object(o2), object(o3)});
    const int s = int(CallReal("ds_stack_create", {}));
    Call("ds_stack_push", {Num(s), object(o4)});
    const int p = int(CallReal("ds_priority_create", {}));
    // The object sits in the priority argument and not in the value, so priorities must be walked
    // too.
    Call("ds_priority_add", {Num(p), Num(1), object(o5)});
    // The vector is global and outlives a test, so it is emptied before the walk.
    g_Marked.clear();
    DS_MarkRoots(Collect);
    for (NXObjectBase* o : {o1, o2, o3, o4, o5})
        EXPECT_NE(std::find(g_Marked.begin(), g_Marked.end(), o), g_Marked.end());
}

}  // namespace
