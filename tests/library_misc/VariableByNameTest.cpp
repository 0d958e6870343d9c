// The variable builtins reach variables by name: a plain get, set and exists
// work on the whole value (a scalar stays a scalar); the array forms address
// element i x 32000 + j and refuse indexes outside 0..31999 with one report;
// under separate global and instance name tables a name reaches the slot the
// game's code uses for it, not the slot its shared-table id would name.
#include "MiscFixture.h"

#include "core/Code_Variable.h"
#include "core/NXObjectBase.h"
#include "core/Variable.h"
#include "library/Function_Misc.h"
#include "runtime/LoadGameData.h"
#include "runtime/Instance.h"
#include "runtime/Object_Class.h"
#include "runtime/Variable_Global.h"

namespace {

class VariableByName : public MiscBuiltinsTest {
protected:
    void SetUp() override
    {
        MiscBuiltinsTest::SetUp();
        g_GlobalObject = new NXObjectBase(4, VALUE_UNSET);
    }
    // The value in global slot n.
    static const RValue& GlobalSlot(int n) { return g_GlobalObject->slots[n]; }
    // Separate tables with globals "other" (slot 0) and "tries" (slot 1) and
    // the instance variable "hp" (slot 0). The shared table is empty, so the
    // first shared id (100000) is global slot 0: reading "tries" by its
    // shared id would read "other".
    static void UseSeparateTables()
    {
        Code_Variable_AllocNameTables(2, 1);
        Code_Variable_UseSeparateTables(true);
        Code_Variable_SetName("other", kScopeGlobal, 0);
        Code_Variable_SetName("tries", kScopeGlobal, 1);
        Code_Variable_SetName("hp", kScopeSelf, 0);
        ASSERT_EQ(Code_Variable_SharedCount(), 0);
    }
    size_t Reports() const
    {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find("Array index >= 32000"); at != std::string::npos;
             at = log.find("Array index >= 32000", at + 1))
            ++n;
        return n;
    }
};

TEST_F(VariableByName, PlainFormsKeepAScalarAScalar)
{
    EXPECT_EQ(Real("variable_global_exists", {"score_a"}), 0);
    Call("variable_global_set", {"score_a", 5.0});
    MiscValue v = Call("variable_global_get", {"score_a"});
    EXPECT_EQ(v.v.kind, VALUE_REAL);
    EXPECT_EQ(v.v.val, 5);
    EXPECT_EQ(Real("variable_global_exists", {"score_a"}), 1);
    Call("variable_global_set", {"name_a", "fennick"});
    EXPECT_EQ(Text("variable_global_get", {"name_a"}), "fennick");
    // Nothing was reported: a scalar is read whole, not indexed.
    EXPECT_EQ(Log().find("not an array"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("ERROR"), std::string::npos) << Log();
}

TEST_F(VariableByName, ArrayFormsAddressRowAndElement)
{
    Call("variable_global_array2_set", {"grid", 2.0, 5.0, 7.0});
    MiscValue whole = Call("variable_global_get", {"grid"});
    ASSERT_EQ(whole.v.Kind(), VALUE_ARRAY);
    MiscValue element;
    ASSERT_TRUE(RValue_ReadIndexed(element.v, whole.v, 2 * 32000 + 5));
    EXPECT_EQ(element.v.val, 7);
    EXPECT_EQ(Real("variable_global_array2_get", {"grid", 2.0, 5.0}), 7);
    Call("variable_global_array_set", {"row", 31999.0, 4.0});
    EXPECT_EQ(Real("variable_global_array_get", {"row", 31999.0}), 4);
    EXPECT_EQ(Reports(), 0u) << Log();
}

TEST_F(VariableByName, IndexesOutside0To31999AreReportedAndTouchNothing)
{
    Call("variable_global_set", {"cells", 1.0});
    struct Case {
        const char* builtin;
        std::vector<double> indexes;
    };
    const Case kCases[] = {
        {"variable_global_array_get", {32000}},      {"variable_global_array_get", {-1}},
        {"variable_global_array2_get", {32000, 0}},  {"variable_global_array2_get", {0, 32000}},
        {"variable_global_array2_get", {-1, 0}},     {"variable_global_array2_get", {0, -1}},
        {"variable_global_array_set", {32000}},      {"variable_global_array_set", {-1}},
        {"variable_global_array2_set", {2, 32000}},  {"variable_global_array2_set", {-1, 5}},
    };
    size_t expected = 0;
    for (const Case& c : kCases) {
        const bool set = std::string(c.builtin).find("_set") != std::string::npos;
        std::vector<MiscValue> args = {MiscValue("cells")};
        for (double i : c.indexes) args.emplace_back(i);
        if (set) args.emplace_back(99.0);
        std::vector<RValue*> ptrs;
        for (MiscValue& a : args) ptrs.push_back(&a.v);
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(c.builtin, &id));
        MiscValue result;
        Builtin_Call(nullptr, nullptr, &result.v, int(ptrs.size()), id, ptrs.data());
        EXPECT_EQ(result.v.Kind(), VALUE_UNDEFINED) << c.builtin;
        EXPECT_EQ(Reports(), ++expected) << c.builtin << " " << c.indexes[0];
        MiscValue now = Call("variable_global_get", {"cells"});
        EXPECT_EQ(now.v.Kind(), VALUE_REAL) << c.builtin;
        EXPECT_EQ(now.v.val, 1) << c.builtin;
    }
}

TEST_F(VariableByName, SeparateTablesReachTheSlotTheCodeUses)
{
    UseSeparateTables();
    RValue seven = RValue_MakeReal(7), one = RValue_MakeReal(1);
    Variable_Global_Set(kVariableIdBase + 1, kArrayNoIndex, &seven);   // global.tries = 7
    Variable_Global_Set(kVariableIdBase + 0, kArrayNoIndex, &one);     // global.other = 1
    EXPECT_EQ(Real("variable_global_get", {"tries"}), 7);
    Call("variable_global_set", {"tries", 9.0});
    EXPECT_EQ(GlobalSlot(1).val, 9);
    EXPECT_EQ(GlobalSlot(0).val, 1);
    EXPECT_EQ(Real("variable_global_exists", {"tries"}), 1);
    Call("variable_global_array_set", {"tries", 3.0, 4.0});
    EXPECT_EQ(GlobalSlot(1).Kind(), VALUE_ARRAY);
    EXPECT_EQ(GlobalSlot(0).val, 1);

    // A name outside the tables lives in the global object's list by name
    // and touches no slot.
    EXPECT_EQ(Real("variable_global_exists", {"extra"}), 0);
    Call("variable_global_set", {"extra", 5.0});
    EXPECT_EQ(Real("variable_global_get", {"extra"}), 5);
    EXPECT_EQ(Real("variable_global_exists", {"extra"}), 1);
    EXPECT_EQ(GlobalSlot(0).val, 1);
    EXPECT_EQ(GlobalSlot(2).Kind(), VALUE_UNSET);
    EXPECT_EQ(GlobalSlot(3).Kind(), VALUE_UNSET);
}

TEST_F(VariableByName, ManyNamesAndTheNextPackage)
{
    // More names than the resolved-name store has places: each still reaches
    // its own variable.
    for (int i = 0; i < 600; ++i) Call("variable_global_set", {("v" + std::to_string(i)).c_str(), double(i)});
    for (int i = 599; i >= 0; --i) EXPECT_EQ(Real("variable_global_get", {("v" + std::to_string(i)).c_str()}), i);
    Call("variable_global_set", {"tries", 5.0});
    EXPECT_EQ(Real("variable_global_get", {"tries"}), 5);
    // The next package has its own tables: "tries" is now global slot 1.
    g_PackageHooks.resetResources.Run();
    Code_Variable_Reset();
    delete g_GlobalObject;
    g_GlobalObject = new NXObjectBase(4, VALUE_UNSET);
    UseSeparateTables();
    RValue seven = RValue_MakeReal(7);
    Variable_Global_Set(kVariableIdBase + 1, kArrayNoIndex, &seven);
    EXPECT_EQ(Real("variable_global_get", {"tries"}), 7);
}

TEST_F(VariableByName, TheSameTextBufferWithOtherNames)
{
    Call("variable_global_set", {"alpha", 1.0});
    Call("variable_global_set", {"beta", 2.0});
    Call("variable_global_set", {"al", 3.0});
    Call("variable_global_set", {"alphabet", 4.0});
    // One buffer rewritten between reads, as a reused text would be.
    char name[16] = "alpha";
    RValue out = RValue_MakeUndefined();
    const std::pair<const char*, double> kReads[] = {{"alpha", 1}, {"beta", 2}, {"al", 3}, {"alphabet", 4}, {"alpha", 1}};
    for (const auto& [text, expect] : kReads) {
        std::snprintf(name, sizeof name, "%s", text);
        ASSERT_TRUE(Misc_VariableGet(g_GlobalObject, true, name, kArrayNoIndex, &out)) << text;
        EXPECT_EQ(out.val, expect) << text;
    }
    RValue_Release(out);
}

TEST_F(VariableByName, LocalFormsWorkOnSelfAndItsBuiltins)
{
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate tables" : "shared table");
        TestSupport_ResetRunState();
        Runner_Connect();
        g_OutputConsole = &m_out;
        g_DebugConsole = &m_debug;
        g_ShowErrors = false;
        Variable_BuiltIn_Init();
        if (separate) UseSeparateTables();
        Object_Add();
        CInstance* inst = Instance_Create(10, 20, 100001, 0, false);
        m_self = inst;
        EXPECT_EQ(Real("variable_local_exists", {"hp"}), 0);
        Call("variable_local_set", {"hp", 3.0});
        EXPECT_EQ(Real("variable_local_get", {"hp"}), 3);
        EXPECT_EQ(Real("variable_local_exists", {"hp"}), 1);
        if (separate) {
            EXPECT_EQ(inst->slots[0].val, 3);
        }
        Call("variable_local_array_set", {"speeds", 2.0, 8.0});
        EXPECT_EQ(Real("variable_local_array_get", {"speeds", 2.0}), 8);
        Call("variable_local_array2_set", {"map", 1.0, 1.0, 6.0});
        EXPECT_EQ(Real("variable_local_array2_get", {"map", 1.0, 1.0}), 6);
        // Builtin names reach the instance's builtin variables.
        EXPECT_EQ(Real("variable_local_get", {"x"}), 10);
        Call("variable_local_set", {"y", 44.0});
        EXPECT_EQ(inst->y, 44);
        EXPECT_EQ(Real("variable_local_exists", {"y"}), 1);
        m_self = nullptr;
        delete inst;
    }
}

TEST_F(VariableByName, AlarmsOfSelf)
{
    Object_Add();
    CInstance* inst = Instance_Create(0, 0, 100001, 0, false);
    m_self = inst;
    EXPECT_EQ(Real("alarm_get", {12.0}), -1);
    EXPECT_EQ(Real("alarm_get", {-1.0}), -1);
    Call("alarm_set", {3.0, 7.0});
    EXPECT_EQ(Real("alarm_get", {3.0}), 7);
    Call("alarm_set", {12.0, 5.0});
    for (int i = 0; i < 12; ++i) EXPECT_EQ(inst->GetAlarm(i), i == 3 ? 7 : -1) << i;
    m_self = nullptr;
    delete inst;
}

TEST_F(VariableByName, DebugMessagesAreOneLineEach)
{
    Call("show_debug_message", {3.0});
    Call("show_debug_message", {2.5});
    Call("show_debug_message", {"plain text"});
    EXPECT_EQ(Output(), "3\n2.50\nplain text\n");
}

} // namespace
