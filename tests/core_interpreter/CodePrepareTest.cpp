// Package bytecode made runnable before a game starts: units made before the
// CODE chunk was read are bound, every unit is verified against the game's
// tables, and top-level locals get the most slots any unit declares.
#include "Bytecode2Support.h"

#include "core/Code.h"
#include "core/Script.h"
#include "runtime/CodeChunks.h"
#include "runtime/LoadGameData.h"

using namespace bc2;

namespace {

// Builds a small game package in memory from assembled units and checks how Code_PrepareAll gets
// it ready to run. AddUnit appends bytecode and name to the package bytes and records an entry;
// Publish then points the global package and code tables at those bytes, so it has to follow the
// last append. One test runs an event through a script to its result, the other expects units with
// bad references to be refused by name.
class CodePrepare : public Bytecode2Test {
protected:
    void SetUp() override
    {
        Bytecode2Test::SetUp();
        m_savedLocalCount = g_LocalCount;
        g_RunCompiledCode = false;
        // Kept below the 5 locals of the script unit, so the expected g_LocalCount can only come
        // from the units.
        g_VariLocalCount = 2;
    }
    void TearDown() override
    {
        // The global entries hold name pointers into the package bytes, so they are dropped while
        // the fixture still owns those bytes.
        Script_Free();
        Code_FreeEntries();
        g_CodeEntries.clear();
        g_Package.data = nullptr;
        g_Package.size = 0;
        g_bCodePresent = false;
        g_CodeCount = 0;
        g_VariLocalCount = 0;
        g_LocalCount = m_savedLocalCount;
        Bytecode2Test::TearDown();
    }
    // Appends an assembled unit as a CODE entry.
    void AddUnit(const char* name, const std::string& source, uint16_t locals)
    {
        VMAsmUnit unit;
        std::string err;
        ASSERT_TRUE(VM_Assemble(source, unit, err)) << err;
        // Stored as an offset, because later appends may reallocate the bytes and leave a pointer
        // dangling.
        m_names.push_back(package.Text(name));
        while (package.Here() % 4) package.bytes.push_back(0);
        CodeEntry e;
        e.bytecode = package.Here();
        e.length = uint32_t(unit.code.size());
        e.locals = locals;
        package.bytes.insert(package.bytes.end(), unit.code.begin(), unit.code.end());
        entries.push_back(e);
    }
    void Publish()
    {
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i].name = reinterpret_cast<const char*>(package.bytes.data() + m_names[i]);
        g_CodeEntries = entries;
        g_Package.data = package.bytes.data();
        g_Package.size = uint32_t(package.bytes.size());
        g_bCodePresent = true;
        g_CodeCount = int(entries.size());
    }

    cu::PackageBytes package;
    // Name offsets parallel to entries; hides the base fixture's map of the same name.
    std::vector<uint32_t> m_names;
    std::vector<CodeEntry> entries;
    int32_t m_savedLocalCount = 0;
};

TEST_F(CodePrepare, UnitsMadeBeforeTheCodeChunkAreBoundVerifiedAndRun)
{
    // The event was made (as objects are loaded) before CODE was read.
    g_bCodePresent = true;
    g_CodeCount = 2;
    // Entry 0 is counted but g_CodeEntries is still empty, so the unit starts with no bytecode.
    CCode event(0, false);
    ASSERT_EQ(event.m_pVMCode, nullptr);

    // The event stores 3 in local slot 1 and passes it to script 0, which returns 3 * 10 = 30. The
    // script's slot 4 is why it declares 5 locals.
    AddUnit("tql_Object_o_Create_0",
            "push.i.e 3\nconv.i.v\npop.v.v local.100001\npush.l.v local.100001\ncall.i 100000 1\nret.v", 2);
    AddUnit("tql_Script_s", PushBuiltin("argument0") + "pop.v.v local.100004\npush.l.v local.100004\npush.i.e 10\nmul.i.v\nret.v", 5);
    uint32_t size = 0;
    const uint32_t at = cu::AddScriptChunk(package, {{"s", 1}}, &size);
    Publish();
    ASSERT_TRUE(Script_Load(package.bytes.data(), uint32_t(package.bytes.size()), at, size));
    ASSERT_TRUE(Script_Prepare());

    std::string error;
    ASSERT_TRUE(Code_PrepareAll(error)) << error;
    EXPECT_EQ(g_LocalCount, 5) << "the most locals any unit declares";
    ASSERT_NE(event.m_pVMCode, nullptr);
    EXPECT_TRUE(event.m_pVMCode->verified);
    EXPECT_STREQ(event.m_pName, "tql_Object_o_Create_0");

    ScopedValue r;
    g_pfnCodeExecuteBytecode = Code_ExecuteBytecode;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &event, &r.v, 1));
    EXPECT_EQ(s_exits, 0) << g_VMLastError;
    EXPECT_EQ(r.v.val, 30.0);
}

TEST_F(CodePrepare, AUnitOutsideTheGameTablesStopsTheStart)
{
    struct Case {
        std::string source;
        uint16_t locals;
        const char* why;
    };
    // With 2 locals the valid slots are 100000 and 100001, so 100002 is the first one past the
    // end.
    const Case cases[] = {
        {"push.l.v local.100002\nret.v", 2, "variable slot outside its table"},
        {"push.v global.100009\nret.v", 2, "variable slot outside its table"},
        {"call.i 100003 0\nret.v", 2, "function id outside"},
        {"call.i 500001 0\nret.v", 2, "function id outside"},
        {"push.i.e 1\npushenv obj end\nend:\npopenv end", 2, "object-runtime with-statement"},
    };
    for (const Case& c : cases) {
        // The package bytes are kept and only grow; the new entry's offsets count from their
        // current end.
        entries.clear();
        m_names.clear();
        Code_FreeEntries();
        AddUnit("tql_Room_r_Create", c.source, c.locals);
        Publish();
        Code_AddEntry(0, false);
        std::string error;
        EXPECT_FALSE(Code_PrepareAll(error)) << c.source;
        EXPECT_NE(error.find("tql_Room_r_Create"), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

}  // namespace
