/*
 * Checks how variables are read, written, deleted and saved by numeric id: builtins, slots and
 * lists of one object, the global object, targets in a room, and a chain of scopes. The fixture
 * registers two builtins, installs a fake room as g_VariableTargets, and swaps in a test dialog
 * and an exit hook that only counts. The tests then call the Variable_ functions and look at
 * slots, list nodes, flags, reference counts and the error state they leave. Ids from 100000 up
 * stand for user variables, the slot being the id minus 100000, while small ids index the builtin
 * table. Much of this state is global, so SetUp and TearDown both reset it.
 */
#include "core/ByteReader.h"
#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "core/Variable.h"
#include "platform/ErrorDialog.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// --- builtin variables -----------------------------------------------------

double g_RoomSpeed = 30;
bool GV_RoomSpeed(NXObjectBase*, int32_t, RValue* out)
{
    // The caller may pass in a value that still holds a counted reference, so it is released
    // before the real replaces it.
    RValue_Release(*out);
    *out = RValue_MakeReal(g_RoomSpeed);
    return true;
}
// Uses neither the object nor the index, which is why a write to this builtin works with a null
// object.
bool SV_RoomSpeed(NXObjectBase*, int32_t, const RValue* value)
{
    // No test puts this back to 30, so AccessOnOneObject compares its first read with g_RoomSpeed
    // itself and not with a fixed number.
    g_RoomSpeed = value->val;
    return true;
}
// Does nothing: the globals test only compares its address with the pointer kept in the function
// object.
void F_DrawIt(RValue&, CInstance*, CInstance*, int, RValue*) {}
// Registered without a setter, which makes fps_real the read-only builtin of these tests.
bool GV_FpsReal(NXObjectBase*, int32_t, RValue* out)
{
    RValue_Release(*out);
    *out = RValue_MakeReal(59.5);
    return true;
}

// --- a fake room standing for the game runtime's lists ----------------------

struct FakeInstance {
    // Owned by the room's instances list. Copying a FakeInstance copies only the pointer, so queue
    // entries can share the object without freeing it.
    NXObjectBase* obj;
    int id;
    // A negative index keeps the instance out of the room-wide searches, though FindInstance still
    // finds it by id.
    int objectIndex;
    bool destroyed = false;
    // Unlike destroyed, this hides the instance from searches by object or room but not from
    // FindInstance.
    bool deactivated = false;
    bool Active() const { return !destroyed && !deactivated; }
};

// Answers target lookups from plain vectors in the order instances were added, so "first" in a
// test means added first.
class FakeRoom : public IVariableTargets {
public:
    ~FakeRoom() override
    {
        // Only the instances list is walked: the queues point at entries that borrow their
        // objects, and freeing through them would delete an object twice.
        for (FakeInstance& i : instances) delete i.obj;
    }
    // The returned reference points into the vector and holds only while it does not reallocate,
    // so a test must stay within the 16 entries reserved by SetUp. The two default slots start as
    // real zeros and cover ids 100000 and 100001.
    FakeInstance& Add(int id, int objectIndex, int slots = 2)
    {
        instances.push_back({new NXObjectBase(slots, VALUE_REAL), id, objectIndex});
        return instances.back();
    }
    FakeInstance* Of(NXObjectBase* o)
    {
        for (FakeInstance& i : instances)
            if (i.obj == o) return &i;
        return nullptr;
    }
    NXObjectBase* FirstActiveInRoom() override
    {
        for (FakeInstance& i : instances)
            if (i.Active() && i.objectIndex >= 0) return i.obj;
        return nullptr;
    }
    NXObjectBase* FindInstance(int32_t id) override
    {
        for (FakeInstance& i : instances)
            if (i.id == id && !i.destroyed) return i.obj;
        return nullptr;
    }
    // Looks in the room first, then in the two queues. A queue entry carries the object index the
    // instance is about to have, so it can match while the instance's own entry still says -1.
    NXObjectBase* FirstActiveOfObject(int32_t index) override
    {
        for (FakeInstance& i : instances)
            if (i.objectIndex == index && i.Active()) return i.obj;
        for (FakeInstance* i : objectChanges)
            if (i->objectIndex == index && i->Active()) return i->obj;
        for (FakeInstance* i : activations)
            if (i->objectIndex == index && i->Active()) return i->obj;
        return nullptr;
    }
    void ForEachActiveInRoom(Visit visit, void* context) override
    {
        for (FakeInstance& i : instances)
            if (i.Active() && i.objectIndex >= 0) visit(i.obj, context);
    }
    // Covers the room and the object changes. The activations queue is consulted by
    // FirstActiveOfObject only.
    void ForEachActiveOfObject(int32_t index, Visit visit, void* context) override
    {
        for (FakeInstance& i : instances)
            if (i.objectIndex == index && i.Active()) visit(i.obj, context);
        for (FakeInstance* i : objectChanges)
            if (i->objectIndex == index && i->Active()) visit(i->obj, context);
    }
    // The pointer belongs to the string in names and is valid until that entry changes.
    const char* ObjectName(int32_t index) override
    {
        auto it = names.find(index);
        return it == names.end() ? "<undefined>" : it->second.c_str();
    }
    const char* ObjectNameOf(NXObjectBase* o) override
    {
        FakeInstance* i = Of(o);
        return i ? ObjectName(i->objectIndex) : "<undefined>";
    }

    std::vector<FakeInstance> instances; // reserved in the fixture: addresses stay put
    std::vector<FakeInstance*> objectChanges;
    std::vector<FakeInstance*> activations;
    std::map<int, std::string> names;
};

// Global because the exit hook is a lambda without captures and can reach no fixture member.
int g_Exits = 0;

class Variables : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Code_Function_Free();
        // Ids follow the order of registration: room_speed becomes 0 and fps_real 1, and the tests
        // use those numbers directly.
        Variable_BuiltIn_Add("room_speed", GV_RoomSpeed, SV_RoomSpeed);
        Variable_BuiltIn_Add("fps_real", GV_FpsReal, nullptr);
        room.instances.reserve(16);
        room.names = {{0, "oCard"}, {5, "oButton"}};
        g_VariableTargets = &room;
        previous = ErrorDialog_SetBackend(&dialog);
        // A fatal error would otherwise end the test process; here it is counted and control
        // returns to the caller, so the test can check the result and the message.
        g_ErrorHost.exitProcess = [](int) { ++g_Exits; };
        g_Exits = 0;
        g_bNoStdout = true;
    }
    void TearDown() override
    {
        // The room is a member and dies after TearDown, so the global pointer must leave it first.
        g_VariableTargets = Variable_NoTargets();
        ErrorDialog_SetBackend(previous);
        Code_Function_Free();
        TestSupport_ResetRunState();
    }
    // Cuts the message out of the full error text: it starts after a colon and three newlines,
    // hence the 4, and ends before the newline and hash sign. Text without the opening mark comes
    // back whole; without the closing mark the message runs to the end. No error gives an empty
    // string.
    std::string LastMessage()
    {
        if (!g_ErrorLast || !g_ErrorLast->text) return "";
        std::string t = g_ErrorLast->text;
        size_t start = t.find(":\n\n\n");
        size_t end = t.find("\n#");
        return start == std::string::npos ? t : t.substr(start + 4, end - start - 4);
    }
    FakeRoom room;
    TestErrorDialog dialog;
    IErrorDialog* previous = nullptr;
};

} // namespace

TEST_F(Variables, BuiltinTableHoldsAtMost500)
{
    EXPECT_EQ(Variable_BuiltIn_Find("fps_real"), 1);
    // Names are matched with case.
    EXPECT_EQ(Variable_BuiltIn_Find("FPS_REAL"), -1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(0), "room_speed");
    EXPECT_STREQ(Variable_BuiltIn_GetName(2), "<unknown built-in variable>");
    EXPECT_TRUE(g_BuiltinVariables[0].settable);
    EXPECT_FALSE(g_BuiltinVariables[1].settable);
    g_bHeadless = true; // no message box in tests
    // Two builtins exist already, so v2 to v499 fill entries 2 to 499 and the last five, v500 to
    // v504, are refused. Each name that fits therefore carries its own index.
    for (int i = 2; i < 505; ++i) Variable_BuiltIn_Add(("v" + std::to_string(i)).c_str(), GV_FpsReal, nullptr);
    g_bHeadless = false;
    EXPECT_EQ(g_BuiltinVariableCount, 500);
    EXPECT_EQ(Variable_BuiltIn_Find("v499"), 499);
    EXPECT_EQ(Variable_BuiltIn_Find("v500"), -1);
}

TEST_F(Variables, AccessOnOneObject)
{
    NXObjectBase withSlots(3, VALUE_REAL), withoutSlots(0, VALUE_REAL);
    RValue out = RValue_MakeUndefined(), v = RValue_MakeReal(8);
    struct Case {
        NXObjectBase* obj;
        int id;
    };
    // Slots, a user id beyond the slots (kept in the list), and an object without slots.
    for (Case c : {Case{&withSlots, 100002}, Case{&withSlots, 100007}, Case{&withoutSlots, 100002}}) {
        // With three slots, 100002 lands in slot 2, while 100007 would need slot 7 and goes to the
        // list. The object without slots keeps even 100002 in its list.
        EXPECT_TRUE(Variable_SetValue(c.obj, c.id, kArrayNoIndex, &v)) << c.id;
        EXPECT_TRUE(Variable_GetValue(c.obj, c.id, kArrayNoIndex, &out)) << c.id;
        EXPECT_EQ(out.val, 8.0) << c.id;
    }
    EXPECT_EQ(withSlots.slots[2].val, 8.0);
    EXPECT_TRUE(withSlots.vars->Contains(100007));
    EXPECT_TRUE(withoutSlots.vars->Contains(100002));

    // Builtins: a getter, a setter, a read-only one, ids without a variable.
    EXPECT_TRUE(Variable_GetValue(&withSlots, 0, kArrayNoIndex, &out));
    EXPECT_EQ(out.val, g_RoomSpeed);
    RValue sixty = RValue_MakeReal(60);
    EXPECT_TRUE(Variable_SetValue(nullptr, 0, kArrayNoIndex, &sixty));
    EXPECT_EQ(g_RoomSpeed, 60.0);
    EXPECT_FALSE(Variable_SetValue(nullptr, 1, kArrayNoIndex, &sixty));
    // 2 is just past the two registered builtins, 9999 is far past them but below the user ids,
    // and -1 is negative.
    for (int id : {2, 9999, -1}) {
        EXPECT_FALSE(Variable_GetValue(&withSlots, id, kArrayNoIndex, &out)) << id;
        EXPECT_FALSE(Variable_SetValue(&withSlots, id, kArrayNoIndex, &sixty)) << id;
    }
}

TEST_F(Variables, GlobalsTakeFlagsOnFirstWriteAndHandOutReferences)
{
    Code_Variable_AllocNameTables(4, 0);
    Code_Variable_UseSeparateTables(true);
    Code_Variable_SetName("lives", kScopeGlobal, 2);
    Code_Variable_SetName("draw_it", kScopeGlobal, 3);
    g_GlobalObject = new NXObjectBase(4, VALUE_UNSET);
    RValue out = RValue_MakeUndefined(), one = RValue_MakeReal(1);
    // The id is 100002, so this is the first write to slot 2, which is still unset and takes the
    // flags 7.
    Variable_Global_Set(100003 - 1, kArrayNoIndex, &one);
    EXPECT_EQ(g_GlobalObject->slots[2].flags, 7u);
    // Set by hand to something other than 7, so that a second write giving default flags again
    // would show.
    g_GlobalObject->slots[2].flags = 1;
    Variable_Global_Set(100002, kArrayNoIndex, &one);
    EXPECT_EQ(g_GlobalObject->slots[2].flags, 1u); // later writes keep the flags
    EXPECT_TRUE(Variable_Global_Get(100002, kArrayNoIndex, &out));
    EXPECT_EQ(out.val, 1.0);

    // A slot never written: the global object's property of that name, as a
    // value of the caller's own (a reference is taken).
    Code_Variable_SetName("title", kScopeGlobal, 0);
    VariableNode* property = VariableNode_NewByName("title"); // as the object runtime keeps it
    RValue_SetString(property->value, "Fennick");
    g_GlobalObject->vars->Insert(property);
    RValue& held = property->value;
    ASSERT_TRUE(Variable_Global_Get(100000, kArrayNoIndex, &out));
    EXPECT_STREQ(RValue_GetString(out), "Fennick");
    // One reference belongs to the property and one to out; releasing out must leave the
    // property's text alive.
    EXPECT_EQ(held.pStr->refCount, 2);
    RValue_Release(out);
    EXPECT_EQ(held.pStr->refCount, 1);

    // A builtin function of that name becomes a function object.
    Code_Function_Add("draw_it", F_DrawIt, 0, false);
    // Slot 3 is unset and the global object has no property draw_it, so the lookup goes on to the
    // builtin functions.
    ASSERT_TRUE(Variable_Global_Get(100003, kArrayNoIndex, &out));
    ASSERT_EQ(out.Kind(), uint32_t(VALUE_OBJECT));
    VariableNode* call = out.pObj->vars->FindByName("[[Call_Cpp]]");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->value.ptr, reinterpret_cast<void*>(&F_DrawIt));
    NXObjectBase_Free(out.pObj);
    // The free above put the function object into the pool, which is emptied here so that a later
    // allocation does not pick it up.
    while (NXObjectBase* o = g_ObjectFreeList) {
        g_ObjectFreeList = o->freeNext;
        delete o;
    }

    // Nothing of that name: stays unset.
    EXPECT_TRUE(Variable_Global_Get(100001, kArrayNoIndex, &out));
    EXPECT_EQ(out.Kind(), uint32_t(VALUE_UNSET));
}

TEST_F(Variables, GlobalObjectStartsUnsetEachTime)
{
    Variable_Global_Create(4);
    RValue one = RValue_MakeReal(1), out = RValue_MakeUndefined();
    Variable_Global_Set(100001, kArrayNoIndex, &one);
    NXObjectBase* first = g_GlobalObject;
    Variable_Global_Create(6); // a second game start: the old object is recycled
    EXPECT_EQ(g_GlobalObject->slotCount, 6);
    // Covers slot 1, which held 1 before, as well as slots 4 and 5, which the recycled object did
    // not have with its first four.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g_GlobalObject->slots[i].Kind(), uint32_t(VALUE_UNSET)) << i;
    EXPECT_EQ(g_GlobalObject, first);
    Variable_Global_Get(100001, kArrayNoIndex, &out);
    EXPECT_EQ(out.Kind(), uint32_t(VALUE_UNSET));
    NXObjectBase_Free(g_GlobalObject);
    // The object now sits in the pool and is deleted just below, so the global must not go on
    // pointing at it.
    g_GlobalObject = nullptr;
    while (NXObjectBase* o = g_ObjectFreeList) {
        g_ObjectFreeList = o->freeNext;
        delete o;
    }
}

TEST_F(Variables, GlobalFlagsBytes)
{
    // Before the array exists the answer is 0 as well.
    EXPECT_EQ(Variable_IsGlobalVar(100003), 0);
    Variable_InitGlobalFlags();
    EXPECT_EQ(g_GlobalVarFlagCount, 10000);
    g_GlobalVarFlags[3] = 1;
    EXPECT_EQ(Variable_IsGlobalVar(100003), 1);
    // The 10000 flags cover ids 100000 to 109999; the ids just outside on either side read as 0.
    EXPECT_EQ(Variable_IsGlobalVar(99999), 0);
    EXPECT_EQ(Variable_IsGlobalVar(110000), 0);
    Variable_InitGlobalFlags();
    EXPECT_EQ(Variable_IsGlobalVar(100003), 0);
}

TEST_F(Variables, ByTargetOverAFakeRoom)
{
    FakeInstance& a = room.Add(100001, 0);
    FakeInstance& b = room.Add(100002, 0);
    FakeInstance& c = room.Add(100003, 5);
    RValue out = RValue_MakeUndefined(), v = RValue_MakeReal(4);
    a.obj->slots[1] = RValue_MakeReal(11);
    b.obj->slots[1] = RValue_MakeReal(22);
    c.obj->slots[1] = RValue_MakeReal(33);

    struct Read {
        int target;
        bool ok;
        double value;
    };
    // Target -3 is the first active instance of the room, here a with 11. Small numbers are object
    // indexes: 0 also gives a, and 5 gives c with 33. Numbers from 100001 are instance ids, so
    // 100002 gives b with 22. The second row has an object without instances, an unknown id and
    // two negative targets that find nothing.
    const Read reads[] = {
        {-3, true, 11}, {0, true, 11}, {5, true, 33}, {100002, true, 22},
        {7, false, 0},  {100009, false, 0}, {-1, false, 0}, {-4, false, 0},
    };
    for (const Read& r : reads) {
        out = RValue_MakeReal(0);
        EXPECT_EQ(Variable_GetValueByTarget(r.target, 100001, kArrayNoIndex, &out), r.ok) << r.target;
        EXPECT_EQ(g_VariableNotFound, !r.ok) << r.target;
        if (r.ok) {
            EXPECT_EQ(out.val, r.value) << r.target;
        }
    }

    // Writes: every active instance of the object, or of the room.
    EXPECT_TRUE(Variable_SetValueByTarget(0, 100001, kArrayNoIndex, &v));
    EXPECT_EQ(a.obj->slots[1].val, 4.0);
    EXPECT_EQ(b.obj->slots[1].val, 4.0);
    // c belongs to object 5, so the write to object 0 passes it by.
    EXPECT_EQ(c.obj->slots[1].val, 33.0);
    RValue nine = RValue_MakeReal(9);
    EXPECT_TRUE(Variable_SetValueByTarget(-3, 100000, kArrayNoIndex, &nine));
    EXPECT_EQ(c.obj->slots[0].val, 9.0);
    EXPECT_FALSE(Variable_SetValueByTarget(-7, 100000, kArrayNoIndex, &nine)); // no message
    EXPECT_FALSE(g_ErrorOccurred);

    // A destroyed instance is not a target; a deactivated one is found by id only.
    b.destroyed = true;
    EXPECT_FALSE(Variable_GetValueByTarget(100002, 100001, kArrayNoIndex, &out));
    a.deactivated = true;
    EXPECT_TRUE(Variable_GetValueByTarget(100001, 100001, kArrayNoIndex, &out));
    // Object 0 now has one destroyed and one deactivated instance, so nothing active is left to
    // read from.
    EXPECT_FALSE(Variable_GetValueByTarget(0, 100001, kArrayNoIndex, &out));

    // ...unless it waits in a change queue for its object.
    FakeInstance& queued = room.Add(100004, -1);
    queued.objectIndex = 0; // its object changes to 0 at the end of the phase
    // The same element as queued, so its index is -1 again. The room's own list then cannot supply
    // it for object 0, and the reads below succeed only through the queues.
    room.instances.back().objectIndex = -1;
    FakeInstance pending{queued.obj, 100004, 0};
    room.objectChanges.push_back(&pending);
    EXPECT_TRUE(Variable_GetValueByTarget(0, 100000, kArrayNoIndex, &out));
    room.objectChanges.clear();
    FakeInstance activating{queued.obj, 100004, 0};
    room.activations.push_back(&activating);
    EXPECT_TRUE(Variable_GetValueByTarget(0, 100000, kArrayNoIndex, &out));
    room.activations.clear();

    // Names for messages.
    EXPECT_STREQ(Variable_TargetObjectName(5), "oButton");
    EXPECT_STREQ(Variable_TargetObjectName(100003), "oButton");
    // a is deactivated, b destroyed and the queued instance has index -1, so the first active one
    // in the room is c.
    EXPECT_STREQ(Variable_TargetObjectName(-3), "oButton");
    EXPECT_STREQ(Variable_TargetObjectName(100002), "<unknown_object>");
    EXPECT_STREQ(Variable_TargetObjectName(-8), "<unknown_object>");
}

TEST_F(Variables, WritingToAnObjectWithoutActiveInstancesIsAnError)
{
    FakeInstance& only = room.Add(100001, 5);
    only.deactivated = true;
    RValue v = RValue_MakeReal(1);
    // Reading from a target with no active instance merely fails, but writing to an object index
    // without one raises a fatal error, seen here as one call of the exit hook.
    EXPECT_FALSE(Variable_SetValueByTarget(5, 100000, kArrayNoIndex, &v));
    EXPECT_EQ(LastMessage(), "Unable to find any instance for object index '5'");
    EXPECT_EQ(g_Exits, 1);

    for (FakeInstance& i : room.instances) delete i.obj;
    // The objects were just deleted by hand, so the entries must go too or the room's destructor
    // would delete them again. The reference only is dead from here on.
    room.instances.clear();
    RValue out = RValue_MakeUndefined();
    EXPECT_FALSE(Variable_GetValueByTarget(-3, 100000, kArrayNoIndex, &out));
    EXPECT_TRUE(g_VariableNotFound);
    EXPECT_STREQ(Variable_TargetObjectName(-3), "<unknown_object>");
}

TEST_F(Variables, GlobalSaveAndLoad)
{
    auto makeGlobals = [](int n) {
        delete g_GlobalObject;
        g_GlobalObject = new NXObjectBase(n, VALUE_REAL);
        // Slot i holds ten times i, so slot 4 is 40 and slot 14 is 140 unless a load or a test
        // changes it.
        for (int i = 0; i < n; ++i) g_GlobalObject->slots[i] = RValue_MakeReal(i * 10);
    };
    makeGlobals(15);
    // Replaces the 40, so that a loaded slot 4 can be told from a freshly built one.
    RValue_SetString(g_GlobalObject->slots[4], "four");
    Variable_InitGlobalFlags();
    g_GlobalVarFlags[2] = 1;
    ByteValueWriter w;
    Variable_Global_Save(w);

    // Same shape: the values and flags come back.
    makeGlobals(15);
    // Clears flag 2, so the 1 found after the load can only come from the saved bytes.
    Variable_InitGlobalFlags();
    ValueReader r(w.bytes.data(), w.bytes.size());
    EXPECT_TRUE(Variable_Global_Load(r));
    EXPECT_STREQ(RValue_GetString(g_GlobalObject->slots[4]), "four");
    EXPECT_EQ(g_GlobalObject->slots[14].val, 140.0);
    EXPECT_EQ(g_GlobalVarFlags[2], 1);
    EXPECT_FALSE(g_ErrorOccurred);

    // A game without the flag array (or with another length) takes the
    // saved one.
    makeGlobals(15);
    Variable_BuiltIn_Free();   // frees the flag array
    ValueReader again(w.bytes.data(), w.bytes.size());
    EXPECT_TRUE(Variable_Global_Load(again));
    ASSERT_EQ(g_GlobalVarFlagCount, 10000);
    EXPECT_EQ(g_GlobalVarFlags[2], 1);
    EXPECT_EQ(g_GlobalVarFlags[3], 0);
    EXPECT_FALSE(g_ErrorOccurred);

    // Another number of globals, or damaged bytes: the format message, and
    // nothing is changed.
    struct Case {
        const char* what;
        int globals;
        bool flags;
        // Number of bytes given to the reader; 0 means the whole save.
        size_t cut;
    };
    const Case cases[] = {
        {"16 globals", 16, true, 0},
        {"14 globals", 14, true, 0},
        {"cut short", 15, true, w.bytes.size() - 3},
    };
    for (const Case& c : cases) {
        // Each failed load leaves an error behind; without this reset the next case would start in
        // the error state of the one before.
        Error_ResetForRestart();
        g_Exits = 0;
        makeGlobals(c.globals);
        if (c.flags) Variable_InitGlobalFlags();
        else Variable_BuiltIn_Free(); // frees the flag array
        ValueReader in(w.bytes.data(), c.cut ? c.cut : w.bytes.size());
        EXPECT_FALSE(Variable_Global_Load(in)) << c.what;
        EXPECT_EQ(LastMessage(), "Save game format has changed") << c.what;
        EXPECT_EQ(g_Exits, 1) << c.what;
        // The save has the text "four" here, so a real 40 shows that no loaded value reached the
        // globals.
        EXPECT_EQ(g_GlobalObject->slots[4].Kind(), uint32_t(VALUE_REAL)) << c.what;
        EXPECT_EQ(g_GlobalObject->slots[4].val, 40.0) << c.what;
        if (c.flags) {
            EXPECT_EQ(g_GlobalVarFlags[2], 0) << c.what;
        }
    }
}

TEST_F(Variables, GlobalScopeChain)
{
    Code_Variable_AllocNameTables(0, 3);
    Code_Variable_UseSeparateTables(true);
    Code_Variable_SetName("a", kScopeSelf, 0);
    Code_Variable_SetName("b", kScopeSelf, 1);
    Code_Variable_SetName("c", kScopeSelf, 2);
    NXObjectBase inner(3, VALUE_UNSET), outer(3, VALUE_UNSET), bare(0, VALUE_UNSET);
    // Lookups start at g_GlobalScope and follow link, so inner is asked before outer.
    inner.link = &outer;
    g_GlobalScope = &inner;
    outer.slots[0] = RValue_MakeReal(1); // a: in the outer scope's slot
    outer.slots[0].flags = 0;            // not configurable
    VariableNode* b = VariableNode_NewByName("b");
    b->value = RValue_MakeReal(2);
    b->value.flags = 7;
    outer.vars->Insert(b); // b: a property of the outer scope
    RValue out = RValue_MakeUndefined(), v = RValue_MakeReal(5);

    // inner has a slot for a, but it is unset and does not count as having the variable, so the
    // search moves on to outer.
    EXPECT_TRUE(Variable_Scope_Get(100000, kArrayNoIndex, &out));
    EXPECT_EQ(out.val, 1.0);
    EXPECT_TRUE(Variable_Scope_Get(100001, kArrayNoIndex, &out));
    EXPECT_EQ(out.val, 2.0);
    EXPECT_FALSE(Variable_Scope_Get(100002, kArrayNoIndex, &out));
    EXPECT_EQ(out.Kind(), uint32_t(VALUE_UNSET));

    // Writes go to the scope that has the variable, keeping its flags.
    Variable_Scope_Set(100000, kArrayNoIndex, &v);
    EXPECT_EQ(outer.slots[0].val, 5.0);
    EXPECT_EQ(outer.slots[0].flags, 0u);
    EXPECT_EQ(inner.slots[0].Kind(), uint32_t(VALUE_UNSET));
    // ...else to the first scope, as a new variable with the flags 7.
    Variable_Scope_Set(100002, kArrayNoIndex, &v);
    EXPECT_EQ(inner.slots[2].val, 5.0);
    EXPECT_EQ(inner.slots[2].flags, 7u);

    // Deleting: a variable that is not configurable stays.
    EXPECT_FALSE(Variable_Scope_Delete(100000, kArrayNoIndex));
    EXPECT_TRUE(Variable_Scope_Delete(100001, kArrayNoIndex));
    EXPECT_EQ(outer.vars->FindByName("b"), nullptr);
    // Flags 7 from the write above allow the deletion. A variable in a slot goes back to unset,
    // where one in the list loses its node.
    EXPECT_TRUE(Variable_Scope_Delete(100002, kArrayNoIndex));
    EXPECT_EQ(inner.slots[2].Kind(), uint32_t(VALUE_UNSET));
    // False means a deletion was refused; a variable found in no scope counts as deleted.
    EXPECT_TRUE(Variable_Scope_Delete(100002, kArrayNoIndex)); // nobody has it

    // A scope without slots keeps a new variable under its name, where reads look.
    g_GlobalScope = &bare;
    Variable_Scope_Set(100001, kArrayNoIndex, &v);
    EXPECT_TRUE(Variable_Scope_Get(100001, kArrayNoIndex, &out));
    EXPECT_EQ(out.val, 5.0);
    // The scopes live on this test's stack, so the global pointer is cleared before they go away.
    g_GlobalScope = nullptr;
}
