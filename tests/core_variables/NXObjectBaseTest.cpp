#include "core/Code_Variable.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Plain objects are pooled process-wide; each test starts from an empty pool
// and registry and leaves them so.
class ObjectBase : public ::testing::Test {
protected:
    void SetUp() override { Drain(); }
    void TearDown() override
    {
        for (NXObjectBase* o : made) NXObjectBase_Free(o);
        Drain();
        Code_Variable_Reset();
    }
    static void Drain()
    {
        for (NXObjectBase** list : {&g_ObjectFreeList, &g_ObjectKeptFreeList})
            while (NXObjectBase* o = *list) {
                *list = o->freeNext;
                delete o;
            }
        for (int i = 0; i < g_ObjectRegistry.capacity; ++i) g_ObjectRegistry.slots[i] = nullptr;
        MEM_FREE(g_ObjectRegistry.slots);
        g_ObjectRegistry = ObjectRegistry{};
    }
    NXObjectBase* Alloc(int slots, uint32_t kind)
    {
        NXObjectBase* o = NXObjectBase_Alloc(slots, kind);
        made.push_back(o);
        return o;
    }
    std::vector<NXObjectBase*> made;
};

} // namespace

TEST_F(ObjectBase, FreedObjectsAreReusedWithGrownSlots)
{
    NXObjectBase* a = NXObjectBase_Alloc(3, VALUE_REAL);
    EXPECT_EQ(a->slotCount, 3);
    EXPECT_EQ(a->slots[2].Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(a->registryIndex, 0);
    RValue_SetString(a->slots[0], "held");
    a->vars->Set(100001, kArrayNoIndex, RValue_MakeReal(1));
    NXObjectBase_Free(a);
    EXPECT_EQ(a->registryIndex, -1);
    EXPECT_EQ(a->vars->Count(), 0);
    EXPECT_EQ(g_ObjectRegistry.count, 0);

    NXObjectBase* b = Alloc(5, VALUE_UNDEFINED);
    ASSERT_EQ(b, a);
    EXPECT_EQ(b->slotCount, 5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b->slots[i].Kind(), uint32_t(VALUE_UNDEFINED)) << i;
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(b->slots[i].Kind(), uint32_t(VALUE_REAL)) << i;
        EXPECT_EQ(b->slots[i].val, 0.0) << i;
    }
    EXPECT_EQ(b->registryIndex, 0);
}

TEST_F(ObjectBase, RegistryGrowsByHalfAndReusesFreedSlots)
{
    for (int i = 0; i < 128; ++i) Alloc(0, VALUE_UNSET);
    EXPECT_EQ(g_ObjectRegistry.capacity, 128);
    NXObjectBase* extra = Alloc(0, VALUE_UNSET);
    EXPECT_EQ(g_ObjectRegistry.capacity, 192);
    EXPECT_EQ(extra->registryIndex, 128);
    EXPECT_EQ(g_ObjectRegistry.count, 129);
    // A freed slot is where the next search starts.
    NXObjectBase* victim = made[40];
    made.erase(made.begin() + 40);
    NXObjectBase_Free(victim);
    NXObjectBase* again = Alloc(0, VALUE_UNSET);
    EXPECT_EQ(again->registryIndex, 40);
}

TEST_F(ObjectBase, PropertiesGoToSlotsOrTheList)
{
    Code_Variable_AllocNameTables(0, 2);
    Code_Variable_SetName("x", kScopeSelf, 0);
    Code_Variable_SetName("y", kScopeSelf, 1);
    NXObjectBase* o = Alloc(1, VALUE_UNSET); // a slot for x only
    o->AddRealProperty("x", 2.5, VALUE_FLAG_WRITABLE);
    EXPECT_EQ(o->slots[0].val, 2.5);
    EXPECT_EQ(o->slots[0].flags, uint32_t(VALUE_FLAG_WRITABLE));
    o->AddStringProperty("y", "why", 7); // slot 1 does not exist: a list node
    VariableNode* y = o->vars->FindByName("y");
    ASSERT_NE(y, nullptr);
    EXPECT_STREQ(RValue_GetString(y->value), "why");
    EXPECT_EQ(y->value.flags, 7u);

    RValue* fresh = o->FindOrAddSlot("z");
    EXPECT_EQ(fresh->Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(fresh->val, 0.0);

    int target = 0;
    o->AddBoolProperty("b", true, 0);
    o->AddIntProperty("i", -4, 0);
    o->AddPtrProperty("p", &target, 0);
    o->AddNullProperty("n", 0);
    o->AddObjectProperty("o", o, 0);
    EXPECT_EQ(o->vars->FindByName("b")->value.val, 1.0);
    EXPECT_EQ(o->vars->FindByName("i")->value.val, -4.0);
    EXPECT_EQ(o->vars->FindByName("p")->value.ptr, &target);
    EXPECT_EQ(o->vars->FindByName("n")->value.Kind(), uint32_t(VALUE_NULL));
    EXPECT_EQ(o->vars->FindByName("o")->value.pObj, o);

    RValue s = RValue_MakeUndefined();
    RValue_SetString(s, "copied");
    o->AddRValueProperty("y", s, 1); // replaces and releases the old text
    EXPECT_EQ(s.pStr->refCount, 2);
    EXPECT_EQ(o->vars->FindByName("y")->value.flags, 1u);
    // Storing a property's own value back keeps it alive.
    o->AddRValueProperty("y", o->vars->FindByName("y")->value, 1);
    EXPECT_EQ(s.pStr->refCount, 2);
    RValue_Release(s);
}

TEST_F(ObjectBase, NonExtensibleObjectsIgnoreSetters)
{
    NXObjectBase* o = Alloc(0, VALUE_UNSET);
    EXPECT_TRUE(o->IsExtensible());
    o->AddRealProperty("[[Extensible]]", 0, 0);
    EXPECT_FALSE(o->IsExtensible());
    o->AddRealProperty("x", 1, 0);
    EXPECT_EQ(o->vars->FindByName("x"), nullptr);
    EXPECT_EQ(o->vars->Count(), 1);
}

TEST_F(ObjectBase, MarkingFollowsObjectsOnce)
{
    NXObjectBase* root = Alloc(2, VALUE_UNDEFINED);
    NXObjectBase* child = Alloc(1, VALUE_UNDEFINED);
    NXObjectBase* listed = Alloc(0, VALUE_UNDEFINED);
    NXObjectBase* loose = Alloc(0, VALUE_UNDEFINED);
    root->slots[0].pObj = child;
    root->slots[0].kind = VALUE_OBJECT;
    child->slots[0].pObj = root; // a cycle
    child->slots[0].kind = VALUE_OBJECT;
    child->AddObjectProperty("next", listed, 0);
    std::vector<uint8_t> marks(size_t(g_ObjectRegistry.capacity));
    ++g_GCPass;
    root->MarkReachable(marks.data(), int(marks.size()));
    EXPECT_EQ(marks[size_t(root->registryIndex)], 1);
    EXPECT_EQ(marks[size_t(child->registryIndex)], 1);
    EXPECT_EQ(marks[size_t(listed->registryIndex)], 1);
    EXPECT_EQ(marks[size_t(loose->registryIndex)], 0);
    // Marked again in the same pass: skipped, so nothing new is marked.
    marks.assign(marks.size(), 0);
    root->MarkReachable(marks.data(), int(marks.size()));
    EXPECT_EQ(marks[size_t(child->registryIndex)], 0);
    root->slots[0].kind = child->slots[0].kind = VALUE_UNDEFINED;
}

TEST_F(ObjectBase, NewObjectValueHasOneUnsetSlotPerInstanceVariable)
{
    Code_Variable_AllocNameTables(1, 3);
    RValue v = RValue_MakeReal(1);
    RValue_NewObject(v);
    ASSERT_EQ(v.Kind(), uint32_t(VALUE_OBJECT));
    made.push_back(v.pObj);
    EXPECT_EQ(v.pObj->slotCount, 3);
    EXPECT_EQ(v.pObj->slots[2].Kind(), uint32_t(VALUE_UNSET));
}

// Slots given back are taken again latest first, before any slot never
// taken; a slot emptied behind the registry's back is still found; with many
// objects alive a registration takes the slot freed last, not the first
// empty one a walk from the start would meet.
TEST_F(ObjectBase, RegistryTakesFreedSlotsLatestFirst)
{
    for (int i = 0; i < 300; ++i) Alloc(0, VALUE_UNSET);
    NXObjectBase* a = made[10];
    NXObjectBase* b = made[250];
    NXObjectBase_Free(a);
    NXObjectBase_Free(b);
    made.erase(std::remove_if(made.begin(), made.end(), [&](NXObjectBase* o) { return o == a || o == b; }), made.end());
    EXPECT_EQ(Alloc(0, VALUE_UNSET)->registryIndex, 250);
    EXPECT_EQ(Alloc(0, VALUE_UNSET)->registryIndex, 10);
    EXPECT_EQ(Alloc(0, VALUE_UNSET)->registryIndex, 300);  // then the first never taken
    // Emptied without the registry knowing: found once the rest is full.
    const int capacity = g_ObjectRegistry.capacity;
    while (int(made.size()) < capacity) Alloc(0, VALUE_UNSET);
    NXObjectBase* c = made[42];
    g_ObjectRegistry.slots[42] = nullptr;
    --g_ObjectRegistry.count;
    c->registryIndex = -1;
    EXPECT_EQ(Alloc(0, VALUE_UNSET)->registryIndex, 42);
    EXPECT_EQ(g_ObjectRegistry.capacity, capacity);
    EXPECT_EQ(g_ObjectRegistry.count, int(made.size()) - 1);  // c is out
}

namespace {

// The keys of a list, newest first.
std::vector<std::string> KeysOf(NXObjectBase* o)
{
    std::vector<std::string> keys;
    for (VariableNode* n = o->vars->First(); n; n = n->allNext) keys.push_back(RValue_GetString(n->key));
    return keys;
}

void AddNamed(NXObjectBase* o, const char* name, double value)
{
    VariableNode* n = VariableNode_NewByName(name);
    n->value = RValue_MakeReal(value);
    o->vars->Insert(n);
}

} // namespace

// An object made to keep its oldest nodes comes back to the next maker of the
// same kind with exactly those (values released, in their order), whatever
// was added after them; a maker of another count, or a plain allocation, gets
// an empty list; an object with fewer nodes than it keeps is freed as any.
TEST_F(ObjectBase, KeptObjectsComeBackWithTheirOldestNodesOnly)
{
    struct Case {
        const char* what;
        int added;         // nodes past the three kept ones
        int keepAsked;     // the next maker's count
        bool plainAlloc;   // the next allocation is a plain one
        bool expectKept;
    };
    const Case cases[] = {
        {"nothing added", 0, 3, false, true},
        {"two added", 2, 3, false, true},
        {"grown past the small chains", 40, 3, false, true},
        {"another count", 2, 4, false, false},
        {"a plain allocation", 2, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool kept = true;
        NXObjectBase* a = NXObjectBase_AllocKeeping(2, VALUE_UNSET, 3, kept);
        EXPECT_FALSE(kept);
        ASSERT_EQ(a->vars->Count(), 0);
        AddNamed(a, "first", 1);
        AddNamed(a, "second", 2);
        AddNamed(a, "third", 3);
        for (int i = 0; i < c.added; ++i) AddNamed(a, ("more" + std::to_string(i)).c_str(), 10 + i);
        RValue_SetString(a->slots[1], "released");
        a->vars->Watch();
        const uint64_t stamp = a->vars->Stamp(), epoch = g_VariableListEpoch;
        NXObjectBase_Free(a);
        EXPECT_EQ(a->registryIndex, -1);
        EXPECT_NE(a->vars->Stamp(), stamp);
        EXPECT_GT(g_VariableListEpoch, epoch);  // watched lookups of a must not hold
        EXPECT_EQ(g_ObjectKeptFreeList, a);

        NXObjectBase* b = c.plainAlloc ? NXObjectBase_Alloc(2, VALUE_UNSET)
                                       : NXObjectBase_AllocKeeping(2, VALUE_UNSET, c.keepAsked, kept);
        made.push_back(b);
        ASSERT_EQ(b, a);
        EXPECT_NE(b->registryIndex, -1);
        EXPECT_EQ(b->slots[1].Kind(), uint32_t(VALUE_UNSET));
        if (!c.plainAlloc) {
            EXPECT_EQ(kept, c.expectKept);
        }
        if (c.expectKept) {
            EXPECT_EQ(KeysOf(b), (std::vector<std::string>{"third", "second", "first"}));
            for (VariableNode* n = b->vars->First(); n; n = n->allNext) EXPECT_EQ(n->value.Kind(), uint32_t(VALUE_UNDEFINED));
            for (const char* name : {"first", "second", "third"}) EXPECT_NE(b->vars->FindByName(name), nullptr) << name;
            EXPECT_EQ(b->vars->FindByName("more0"), nullptr);
        } else {
            EXPECT_EQ(b->vars->Count(), 0);
            EXPECT_EQ(b->vars->First(), nullptr);
        }
        NXObjectBase_Free(b);
        made.pop_back();
        Drain();
    }
}

TEST_F(ObjectBase, KeepingObjectsWithFewerNodesAreFreedAsAny)
{
    bool kept = true;
    NXObjectBase* a = NXObjectBase_AllocKeeping(0, VALUE_UNSET, 3, kept);
    AddNamed(a, "only", 1);
    NXObjectBase_Free(a);
    EXPECT_EQ(g_ObjectKeptFreeList, nullptr);
    EXPECT_EQ(g_ObjectFreeList, a);
    EXPECT_EQ(a->vars->Count(), 0);
    NXObjectBase* b = NXObjectBase_AllocKeeping(0, VALUE_UNSET, 3, kept);
    made.push_back(b);
    EXPECT_EQ(b, a);
    EXPECT_FALSE(kept);
    EXPECT_EQ(b->vars->Count(), 0);
    EXPECT_EQ(b->keepNodes, 3);
    // A plain allocation that takes it later keeps nothing.
    NXObjectBase_Free(b);
    made.pop_back();
    NXObjectBase* c = Alloc(0, VALUE_UNSET);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->keepNodes, 0);
}
