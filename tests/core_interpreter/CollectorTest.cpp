// The collector of unreachable objects and the small value helpers beside it.
#include "Bytecode2Support.h"

#include "core/GC.h"
#include "core/Hash.h"
#include "core/List.h"
#include "core/ObjectLookup.h"

using namespace bc2;

namespace {

// Runs in object mode with the fixture's locals kept by a root provider (the
// harness frees them itself).
class Collector : public Bytecode2Test {
protected:
    void SetUp() override
    {
        Bytecode2Test::SetUp();
        s_fixture = this;
        GC_AddRootProvider(KeepFixture);
        g_ObjectMode = true;
    }
    void TearDown() override
    {
        // GC_InstallRuntimeRoots and the allocation tests turn it on.
        GC_DisableAllocationCollection();
        g_ObjectMode = false;
        GC_RemoveRootProvider(KeepFixture);
        GC_RemoveRootProvider(KeepHeld);
        s_held.clear();
        s_fixture = nullptr;
        Bytecode2Test::TearDown();
    }
    static void KeepFixture(GCMark mark) { mark(s_fixture->m_locals); }
    // Stands for a module's holder (a deactivated instance, a data-structure pool).
    static void KeepHeld(GCMark mark)
    {
        for (NXObjectBase* o : s_held) mark(o);
    }
    static bool Registered(NXObjectBase* o)
    {
        for (int i = 0; i < g_ObjectRegistry.capacity; ++i)
            if (g_ObjectRegistry.slots[i] == o) return true;
        return false;
    }
    static RValue ObjectValue(NXObjectBase* o)
    {
        RValue v = RValue_MakeKind(VALUE_OBJECT);
        v.pObj = o;
        return v;
    }

    static inline Collector* s_fixture = nullptr;
    static inline std::vector<NXObjectBase*> s_held;
};

TEST_F(Collector, OutsideObjectModeNothingIsCollected)
{
    g_ObjectMode = false;
    NXObjectBase* lone = NXObjectBase_Alloc(1, VALUE_UNSET);
    EXPECT_FALSE(GC_Collect());
    EXPECT_FALSE(GC_Collect(lone));
    EXPECT_TRUE(Registered(lone));
    NXObjectBase_Free(lone);
}

TEST_F(Collector, UnreachableChainsGoAndHeldObjectsStay)
{
    // a -> b, nothing holds a; c -> d held by a module; e held as a C++ value.
    NXObjectBase* a = NXObjectBase_Alloc(1, VALUE_UNSET);
    NXObjectBase* b = NXObjectBase_Alloc(1, VALUE_UNSET);
    NXObjectBase* c = NXObjectBase_Alloc(1, VALUE_UNSET);
    NXObjectBase* d = NXObjectBase_Alloc(0, VALUE_UNSET);
    NXObjectBase* e = NXObjectBase_Alloc(0, VALUE_UNSET);
    a->slots[0] = ObjectValue(b);
    c->slots[0] = ObjectValue(d);
    s_held = {c};
    GC_AddRootProvider(KeepHeld);
    RValue kept = ObjectValue(e);
    GC_AddRootValue(&kept);

    EXPECT_TRUE(GC_Collect(a));
    EXPECT_TRUE(GC_Collect(b));
    EXPECT_FALSE(GC_Collect(d));
    EXPECT_FALSE(GC_Collect(e));
    EXPECT_TRUE(Registered(a)) << "asking frees nothing";

    EXPECT_FALSE(GC_Collect());
    EXPECT_FALSE(Registered(a));
    EXPECT_FALSE(Registered(b));
    EXPECT_TRUE(Registered(c));
    EXPECT_TRUE(Registered(d));
    EXPECT_TRUE(Registered(e));
    EXPECT_TRUE(Registered(m_locals));

    GC_RemoveRootValue(&kept);
    GC_RemoveRootProvider(KeepHeld);
    GC_Collect();
    EXPECT_FALSE(Registered(c));
    EXPECT_FALSE(Registered(d));
    EXPECT_FALSE(Registered(e));
}

TEST_F(Collector, ARunningExecutionKeepsWhatItsStacksHold)
{
    // test_hook with no arguments makes a new object; with one it asks whether
    // that object is unreachable.
    static NXObjectBase* made = nullptr;
    m_hookFn = [](RValue& result, int argc, RValue*) {
        if (argc == 0) {
            RValue_NewObject(result);
            made = result.pObj;
        } else {
            result = RValue_MakeBool(GC_Collect(made));
        }
    };
    AddScript("push.i.e 1\nconv.i.v\n" + Call(m_hook, 1) + "ret.v");  // asks from inside a call
    struct Case {
        const char* what;
        std::string source;
    };
    const Case cases[] = {
        {"on the stack", Call(m_hook, 0) + "push.i.e 1\nconv.i.v\n" + Call(m_hook, 1) + "ret.v"},
        {"as an argument", Call(m_hook, 0) + Call(m_hook, 1) + "ret.v"},
        {"in a local", Call(m_hook, 0) + "pop.v.v local.100002\npush.i.e 1\nconv.i.v\n" + Call(m_hook, 1) + "ret.v"},
        {"beneath a script call", Call(m_hook, 0) + "call.i 100000 0\nret.v"},
    };
    for (const Case& c : cases) {
        made = nullptr;
        ScopedValue r;
        ASSERT_TRUE(Run(c.source, r.v)) << c.what;
        EXPECT_EQ(s_exits, 0) << g_VMLastError;
        EXPECT_EQ(r.v.Kind(), VALUE_BOOL) << c.what;
        EXPECT_EQ(r.v.val, 0.0) << c.what << ": the object was taken for unreachable";
        RValue_Release(*Local(2));
        *Local(2) = RValue_MakeKind(VALUE_UNSET);
    }
    GC_Collect();
    EXPECT_FALSE(Registered(made)) << "once the execution has ended, nothing holds it";
}

TEST(ValueHelpers, StringsLookupsAndLists)
{
    RValue v = RValue_MakeReal(1);
    RValue_SetString(v, nullptr);
    ASSERT_EQ(v.Kind(), VALUE_STRING);
    ASSERT_NE(v.pStr, nullptr);
    EXPECT_EQ(RValue_GetString(v), nullptr);
    EXPECT_EQ(v.pStr->length, 0u);
    RValue_Release(v);

    EXPECT_EQ(Instance_FindById(-5), nullptr);

    CPointerList<int> list(2);
    int x = 0, y = 0, z = 0;
    EXPECT_EQ(List_AddUnique(&list, &x), 0);
    EXPECT_EQ(List_AddUnique(&list, &y), 1);
    EXPECT_EQ(List_AddUnique(&list, &x), 0);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(List_AddUnique(&list, &z), 2);  // the full list doubled
    EXPECT_EQ(list.capacity, 4);

    char* dup = VM_StrDup("abc");
    EXPECT_STREQ(dup, "abc");
    VM_Free(dup);
    EXPECT_EQ(VM_StrDup(nullptr), nullptr);
    size_t len = 9;
    EXPECT_EQ(VM_StrDupLen(nullptr, &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(VM_StrNLen("ab\0cd", 5), 2u);
    EXPECT_EQ(VM_StrNLen("abcde", 3), 3u);
}

TEST(ValueHelpers, HashWalkVisitsEveryNodeOnce)
{
    CHash<int> table(512);
    int values[5] = {10, 11, 12, 13, 14};
    const int keys[5] = {3, 515, 3 + 1024, 7, 511};  // three keys share bucket 3
    for (int i = 0; i < 5; ++i) table.Insert(keys[i], &values[i]);
    HashIterator<int> it;
    std::vector<int> seen;
    for (int* v = HashIterator_Begin(&table, &it)->Value(); v; v = HashIterator_Next(&it)) seen.push_back(*v);
    EXPECT_EQ(seen, (std::vector<int>{10, 11, 12, 13, 14}));
    EXPECT_EQ(it.bucket, -1);
    CHash<int> empty(512);
    EXPECT_EQ(HashIterator_Begin(&empty, &it)->Value(), nullptr);
}

}  // namespace

#include "runtime/GCRoots.h"
#include "runtime/Instance.h"
#include "runtime/Room.h"
#include "runtime/StepPhases.h"

namespace {

// Objects held by instances of room states: the running room's lists and a
// kept room that is not current, deactivated instances included.
TEST_F(Collector, InstancesOfEveryRoomStateHoldTheirObjects)
{
    GC_InstallRuntimeRoots();
    CRoom* kept = new CRoom();
    CInstance* inst = new CInstance(0, 0, 100900, 0, false);
    inst->EnsureSlots(1);
    NXObjectBase* held = NXObjectBase_Alloc(0, VALUE_UNSET);
    inst->slots[0] = ObjectValue(held);
    kept->deactivatedHead = kept->deactivatedTail = inst;
    CRoom* savedRun = g_RunRoom;
    CRoom** savedStates = g_RoomStates;
    const int savedCount = g_RoomStateCount;
    CRoom* states[2] = {nullptr, kept};
    g_RunRoom = nullptr;
    g_RoomStates = states;
    g_RoomStateCount = 2;

    EXPECT_FALSE(GC_Collect(held)) << "a deactivated instance of a kept room";
    kept->deactivatedHead = kept->deactivatedTail = nullptr;
    kept->activeHead = kept->activeTail = inst;
    g_RunRoom = kept;
    EXPECT_FALSE(GC_Collect(held)) << "an active instance of the running room";
    kept->activeHead = kept->activeTail = nullptr;
    EXPECT_TRUE(GC_Collect(held)) << "no room holds the instance any more";

    g_RunRoom = savedRun;
    g_RoomStates = savedStates;
    g_RoomStateCount = savedCount;
    inst->slots[0] = RValue_MakeReal(0);
    delete inst;
    delete kept;
    // The game step's collection frees what nothing holds.
    ASSERT_NE(g_StepHooks.collectGarbage, Step_NoGarbageCollection);
    g_StepHooks.collectGarbage();
    EXPECT_FALSE(Registered(held));
}

}  // namespace

namespace {

// Collection called for by allocation: with a collection at every
// allocation, an object that only a native local names survives (the native
// stack is a root of such a pass), one that nothing names is freed by the
// next allocation, and objects made and dropped in a long loop stay bounded
// by the budget instead of growing with the loop.
class AllocationCollector : public Collector {
protected:
    // Made in a frame of its own, so no local of the test names them
    // afterwards; only their addresses, disguised, come back.
    __attribute__((noinline)) static std::vector<uintptr_t> DroppedObjects(int n)
    {
        std::vector<uintptr_t> hidden;
        for (int i = 0; i < n; ++i) hidden.push_back(reinterpret_cast<uintptr_t>(NXObjectBase_Alloc(1, VALUE_UNSET)) ^ kHide);
        return hidden;
    }
    static int StillRegistered(const std::vector<uintptr_t>& hidden)
    {
        int n = 0;
        for (uintptr_t h : hidden) n += RegisteredAt(h) ? 1 : 0;
        return n;
    }
    // Overwrites the stack where the frames of earlier calls were.
    __attribute__((noinline)) static void Scrub()
    {
        volatile char area[16384];
        for (size_t i = 0; i < sizeof area; ++i) area[i] = 0;
    }
    static bool RegisteredAt(uintptr_t hidden)
    {
        for (int i = 0; i < g_ObjectRegistry.capacity; ++i)
            if ((reinterpret_cast<uintptr_t>(g_ObjectRegistry.slots[i]) ^ kHide) == hidden) return true;
        return false;
    }
    static constexpr uintptr_t kHide = 0x5a5a5a5a5a5a5a5aull;
};

TEST_F(AllocationCollector, NativeLocalsStayAndDroppedObjectsGo)
{
    GC_EnableAllocationCollection(1);
    NXObjectBase* held = NXObjectBase_Alloc(1, VALUE_UNSET);
    NXObjectBase* child = NXObjectBase_Alloc(0, VALUE_UNSET);
    held->slots[0] = ObjectValue(child);  // child is reached through held
    child = nullptr;
    GC_EnableAllocationCollection(1000000);  // none while they are made
    const std::vector<uintptr_t> dropped = DroppedObjects(1000);
    ASSERT_EQ(StillRegistered(dropped), 1000);
    Scrub();
    GC_EnableAllocationCollection(1);
    NXObjectBase* next = NXObjectBase_Alloc(0, VALUE_UNSET);
    EXPECT_TRUE(Registered(held));
    EXPECT_TRUE(Registered(held->slots[0].pObj));
    EXPECT_TRUE(Registered(next));
    // A stray word left on the stack may keep one or two.
    EXPECT_LE(StillRegistered(dropped), 4);
}

TEST_F(AllocationCollector, GarbageOfALongLoopStaysBounded)
{
    GC_EnableAllocationCollection();
    const int before = g_ObjectRegistry.count;
    // An earlier test of the same run may have grown the table already.
    const int capacityBefore = g_ObjectRegistry.capacity;
    int most = 0;
    for (int i = 0; i < 4 * int(kGCLeastBudget); ++i) {
        NXObjectBase_Alloc(0, VALUE_UNSET);
        most = std::max(most, g_ObjectRegistry.count - before);
    }
    EXPECT_LE(most, int(kGCLeastBudget) + 64);
    EXPECT_LE(g_ObjectRegistry.capacity, std::max(capacityBefore, 4 * int(kGCLeastBudget)));
    GC_Collect();
}

// A word of the native stack anywhere inside an object keeps it: at its
// first byte, its middle or its last; the dropped objects around them still
// go.
TEST_F(AllocationCollector, AWordAnywhereInsideAnObjectKeepsIt)
{
    GC_EnableAllocationCollection(1000000);  // none while they are made
    std::vector<NXObjectBase*> objects;
    for (int i = 0; i < 64; ++i) objects.push_back(NXObjectBase_Alloc(0, VALUE_UNSET));
    const size_t offsets[] = {0, sizeof(NXObjectBase) / 2, sizeof(NXObjectBase) - 1};
    volatile uintptr_t words[64];
    for (size_t i = 0; i < objects.size(); ++i) words[i] = (reinterpret_cast<uintptr_t>(objects[i]) + offsets[i % 3]) ^ kHide;
    std::vector<uintptr_t> hidden;
    for (NXObjectBase* o : objects) hidden.push_back(reinterpret_cast<uintptr_t>(o) ^ kHide);
    objects.clear();
    objects.shrink_to_fit();
    const std::vector<uintptr_t> dropped = DroppedObjects(200);
    Scrub();
    // The words, shown again in a local array of this frame only.
    volatile uintptr_t shown[64];
    for (size_t i = 0; i < 64; ++i) shown[i] = words[i] ^ kHide;
    GC_EnableAllocationCollection(1);
    NXObjectBase_Alloc(0, VALUE_UNSET);
    EXPECT_EQ(StillRegistered(hidden), 64);
    EXPECT_LE(StillRegistered(dropped), 4);
    uintptr_t sum = 0;
    for (size_t i = 0; i < 64; ++i) sum += shown[i];
    EXPECT_NE(sum, 0u);
    for (size_t i = 0; i < 64; ++i) shown[i] = 0;
    GC_Collect();
}

TEST_F(AllocationCollector, OutsideObjectModeOrNotEnabledNothingIsCollected)
{
    const std::vector<uintptr_t> dropped = DroppedObjects(8);
    for (int i = 0; i < 8; ++i) NXObjectBase_Alloc(0, VALUE_UNSET);
    EXPECT_EQ(StillRegistered(dropped), 8);  // not enabled
    GC_EnableAllocationCollection(1);
    g_ObjectMode = false;
    NXObjectBase_Alloc(0, VALUE_UNSET);
    EXPECT_EQ(StillRegistered(dropped), 8);  // outside object mode
    g_ObjectMode = true;
    GC_Collect();
}

} // namespace

namespace {

// A vector of values a builtin keeps while it calls code that allocates:
// its objects survive a pass while the guard lives (also after the vector
// grew), and are freed by a pass after it.
TEST_F(Collector, ARootVectorKeepsItsObjectsWhileItsGuardLives)
{
    std::vector<RValue> values;
    std::vector<NXObjectBase*> made;
    {
        const GCRootVector keep(values);
        for (int i = 0; i < 40; ++i) {
            made.push_back(NXObjectBase_Alloc(0, VALUE_UNSET));
            values.push_back(ObjectValue(made.back()));
        }
        GC_Collect();
        for (NXObjectBase* o : made) EXPECT_TRUE(Registered(o));
    }
    GC_Collect();
    int left = 0;
    for (NXObjectBase* o : made) left += Registered(o) ? 1 : 0;
    EXPECT_EQ(left, 0);
}

} // namespace
