// The loader over the runtime core's own name tables and global object.
#include "PackageFixture.h"

#include "core/Code_Function.h"
#include "core/Code_Variable.h"
#include "core/NXObjectBase.h"
#include "core/Variable.h"

namespace {

// Fills the core's tables with known names around each test. Registration order fixes the builtin
// function ids the tests expect: show_debug_message gets 0 and draw_text gets 1.
class RuntimeHooks : public PackageTest {
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        Code_Variable_Reset();
        Code_Function_Free();
        Variable_BuiltIn_Free();
        Variable_BuiltIn_Add("room_speed", nullptr, nullptr);
        Code_Function_Add("show_debug_message", nullptr, -1, false);
        Code_Function_Add("draw_text", nullptr, 3, false);
        Package_InstallRuntimeHooks();
    }
    void TearDown() override
    {
        // The global object left by a load is deleted here, and the pointer cleared so that the
        // next test starts without one. Deleting null is harmless when a test made no object.
        delete g_GlobalObject;
        g_GlobalObject = nullptr;
        Code_Variable_Reset();
        Code_Function_Free();
        Variable_BuiltIn_Free();
        PackageTest::TearDown();
    }
};

TEST_F(RuntimeHooks, BytecodePackageResolvesThroughTheCoreTables)
{
    pkgw::Bytes b = pkgw::ReadFileBytes(std::string(RUNNER_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_package/code15.win");
    ASSERT_TRUE(LoadBoth(b)) << Log();
    // The entry's bytecode is an offset into the same buffer. Loading rewrites the operands in
    // place, so the resolved ids are read back from b itself.
    const uint32_t code = g_CodeEntries.at(0).bytecode;
    // score: global slot 0; draw_text: the second builtin.
    EXPECT_EQ(pkgw::GetU32(b, code + 4), 0xA0000000u | 100000u);
    EXPECT_EQ(pkgw::GetU32(b, code + 20), 0xA0000000u | 100000u);
    EXPECT_EQ(pkgw::GetU32(b, code + 28), 1u);
    EXPECT_TRUE(Code_Variable_UsesSeparateTables());
    EXPECT_EQ(Code_Variable_FindGlobal("score"), 0);
    // Local "i" and global "score" both have id 100000, the first slot of their own tables. The
    // scope tells them apart, which is why separate tables must be in use.
    EXPECT_STREQ(Code_Variable_GetName("tql_Script_a", kScopeLocal, 100000), "i");
    ASSERT_NE(g_GlobalObject, nullptr);
    EXPECT_EQ(g_GlobalObject->slotCount, 2);      // max(1 global, 0 instances taken as 2)
}

TEST_F(RuntimeHooks, DescriptorReferencesResolveThroughTheCoreTables)
{
    // The ids start at -9 so that a field left untouched differs from -1, the result for a name
    // that was not found.
    CompiledVarRef v0{"room_speed", -9}, v1{"lives", -9}, v2{"lives", -9};
    CompiledFuncRef f0{"draw_text", -9}, f1{"not_yet_registered", -9};
    // Both arrays end with a null pointer, which marks the end of the list.
    CompiledVarRef* vars[] = {&v0, &v1, &v2, nullptr};
    CompiledFuncRef* funcs[] = {&f0, &f1, nullptr};
    CompiledGameDescriptor d{};
    d.variableRefs = vars;
    d.builtinRefs = funcs;
    d.globalVariableCount = 3;
    int unresolved = 0;
    ASSERT_TRUE(CompiledGame_ResolveReferences(&d, &unresolved));
    EXPECT_EQ(v0.id, Variable_BuiltIn_Find("room_speed"));
    EXPECT_EQ(v1.id, 100000);
    // A second reference to "lives" reuses the id of the first instead of taking a new slot.
    EXPECT_EQ(v2.id, 100000);
    EXPECT_EQ(f0.id, 1);
    EXPECT_EQ(f1.id, -1);
    // Only the unknown function is counted, and it does not make the call fail.
    EXPECT_EQ(unresolved, 1);
}

} // namespace
