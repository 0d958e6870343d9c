/*
 * Checks how variable names become ids and back, in one shared table or in separate tables for
 * globals, instance variables and each code entry's locals. Named variables get ids from 100000
 * upward, while builtin variables keep their small table index, so the id alone tells the two
 * apart. The fixture resets the run state and registers one builtin before each test, and the
 * tests pick the table mode themselves before adding names. The later tests build small packages
 * in memory and check that the loader of local names refuses counts and offsets that reach outside
 * them.
 */
#include "core/ByteReader.h"
#include "core/Code_Variable.h"
#include "core/NXObjectBase.h"
#include "core/Variable.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reports success without writing a value; the tests look only at the builtin's name and index.
bool GetAny(NXObjectBase*, int32_t, RValue*)
{
    return true;
}

class VariableNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        // Registered after the reset as the first builtin, so room_speed has index 0 throughout.
        Variable_BuiltIn_Add("room_speed", GetAny, nullptr);
    }
    void TearDown() override { TestSupport_ResetRunState(); }
};

} // namespace

TEST_F(VariableNames, SharedTableGivesStableIdsAndBuiltinsKeepTheirIndex)
{
    EXPECT_EQ(Code_Variable_FindOrAdd("x"), 100000);
    EXPECT_EQ(Code_Variable_FindOrAdd("y"), 100001);
    EXPECT_EQ(Code_Variable_FindOrAdd("x"), 100000);
    EXPECT_EQ(Code_Variable_FindOrAdd("room_speed"), 0);
    EXPECT_EQ(Code_Variable_FindName("X"), -1); // case-sensitive
    EXPECT_EQ(Code_Variable_FindName("y"), 100001);
    // x and y only: repeats, the builtin and the failed search for "X" added nothing.
    EXPECT_EQ(Code_Variable_SharedCount(), 2);
    EXPECT_STREQ(Code_Variable_Name(nullptr, kScopeSelf, 100001), "y");
    EXPECT_STREQ(Code_Variable_Name(nullptr, kScopeSelf, 100002), "<unknown variable>");
    EXPECT_STREQ(Code_Variable_Name(nullptr, kScopeSelf, 0), "room_speed");
    EXPECT_STREQ(Code_Variable_Name(nullptr, kScopeSelf, 7), "<unknown built-in variable>");
}

TEST_F(VariableNames, SeparateTablesByScope)
{
    Code_Variable_UseSeparateTables(true);
    // Two global slots and four instance slots, so hp at slot 3 takes the last one.
    Code_Variable_AllocNameTables(2, 4);
    // SetName returns 100000 plus the slot, while FindGlobal and FindInstance below return the
    // bare slot.
    EXPECT_EQ(Code_Variable_SetName("score", kScopeGlobal, 1), 100001);
    EXPECT_EQ(Code_Variable_SetName("hp", kScopeSelf, 3), 100003);
    // A builtin keeps its own index; the slot 9 passed here has no effect.
    EXPECT_EQ(Code_Variable_SetName("room_speed", kScopeBuiltin, 9), 0);
    EXPECT_EQ(Code_Variable_SetName("nowhere", kScopeSelf, 40), 100040); // beyond the table: not stored
    EXPECT_EQ(Code_Variable_FindGlobal("score"), 1);
    EXPECT_EQ(Code_Variable_FindInstance("hp"), 3);
    EXPECT_EQ(Code_Variable_FindInstance("nowhere"), -1);
    // Locals are numbered per code name in the order they are added: i is 100000 and j 100001, and
    // k starts again at 100000.
    Code_Variable_AddLocal("tql_Script_walk", "i");
    Code_Variable_AddLocal("tql_Script_walk", "j");
    Code_Variable_AddLocal("tql_Script_jump", "k");

    struct Case {
        const char* code;
        int scope;
        int id;
        const char* name;
    };
    // The scope picks the table, so one id can have different names: 100001 is score as a global
    // and j as a local of tql_Script_walk. The code name matters only for the local scopes and is
    // null elsewhere.
    const Case cases[] = {
        {nullptr, kScopeGlobal, 100001, "score"},
        {nullptr, kScopeGlobal, 100000, "<unknown variable>"}, // never named
        {nullptr, kScopeSelf, 100003, "hp"},
        {nullptr, kScopeMember, 100003, "hp"},
        {nullptr, kScopeGlobalChain, 100003, "hp"},
        {nullptr, 100123, 100003, "hp"}, // an instance id as scope
        {nullptr, kScopeOther, 100003, "<unknown variable>"},
        {"tql_Script_walk", kScopeLocal, 100001, "j"},
        {"tql_Script_walk", kScopeOuterLocal, 100000, "i"},
        {"tql_Script_run", kScopeLocal, 100000, "<unknown variable>"},
        {"tql_Script_jump", kScopeLocal, 100000, "k"},
        {nullptr, kScopeSelf, 99999, "<unknown variable>"},
        {nullptr, kScopeSelf, 100004, "<unknown variable>"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Code_Variable_GetName(c.code, c.scope, c.id), c.name) << c.scope << " " << c.id;
}

TEST_F(VariableNames, SlotTableFollowsTheObject)
{
    Code_Variable_AllocNameTables(1, 1);
    Code_Variable_SetName("g", kScopeGlobal, 0);
    Code_Variable_SetName("i", kScopeSelf, 0);
    NXObjectBase global(1, VALUE_REAL), other(1, VALUE_REAL);
    // FindSlot compares the object with this pointer to choose between global and instance names.
    g_GlobalObject = &global;
    EXPECT_EQ(Code_Variable_FindSlot(&global, "g"), 0);
    EXPECT_EQ(Code_Variable_FindSlot(&global, "i"), -1);
    EXPECT_EQ(Code_Variable_FindSlot(&other, "i"), 0);
    g_ObjectMode = true; // object mode: the global object uses instance names
    EXPECT_EQ(Code_Variable_FindSlot(&global, "i"), 0);
    g_ObjectMode = false;
    // Cleared before the function returns, because it points at a local object.
    g_GlobalObject = nullptr;
}

namespace {
// A tiny package: texts at known offsets, then a code-local table.
struct LocalsPackage {
    std::vector<uint8_t> bytes;
    // Writes a length word, the characters and a closing zero, and returns the offset of the first
    // character, not of the length.
    uint32_t Text(const char* s)
    {
        uint32_t len = uint32_t(std::strlen(s));
        Word(len);
        uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), s, s + len + 1);
        return at;
    }
    // Appends the lowest byte first, so 2 is stored as 02 00 00 00.
    void Word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
    }
};
} // namespace

TEST_F(VariableNames, LoadsLocalsAndRefusesBadReferences)
{
    Code_Variable_UseSeparateTables(true);
    LocalsPackage p;
    p.Word(0);
    // The leading word and the length take 4 bytes each, so this text starts at offset 8. The
    // other two land at 34 and 40, and the table begins at 42.
    uint32_t code = p.Text("tql_Object_o_Create_0");
    uint32_t a = p.Text("a");
    uint32_t b = p.Text("b");
    size_t table = p.bytes.size();
    // The section holds a count of units, then for each unit its count of names, the offset of its
    // code name, and a pair of index and name offset per local. Here the first unit has a and b,
    // and the second has one bad name.
    p.Word(2);
    p.Word(2);
    p.Word(code);
    p.Word(0);
    p.Word(a);
    p.Word(1);
    p.Word(b);
    p.Word(1);
    p.Word(code);
    p.Word(0);
    p.Word(9999); // a name outside the package
    ByteReader pkg(p.bytes.data(), p.bytes.size());
    ByteReader section = pkg.from(table);
    EXPECT_FALSE(Code_Variable_LoadLocals(section, pkg));
    // The failure in the second unit does not undo the first: b keeps its id.
    EXPECT_STREQ(Code_Variable_GetName("tql_Object_o_Create_0", kScopeLocal, 100001), "b");

    // A count larger than the data is refused before anything is read.
    std::vector<uint8_t> huge = {2, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0};
    ByteReader hp(huge.data(), huge.size());
    ByteReader hs = hp;
    EXPECT_FALSE(Code_Variable_LoadLocals(hs, hp));
}

// Counts of the locals section against the bytes behind them: each table
// needs 8 bytes and each name 8 more, so a count beyond what follows is
// refused before anything is made, and nothing is kept of a refused table.
TEST_F(VariableNames, LocalsCountsBeyondTheirBytesAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> words;   // the section; word 0 of the package is a code name "c"
        bool loads;
    };
    // Wanted and present bytes are compared in each case. For the last one, 0x20000001 names of 8
    // bytes wrap to just 8 in 32 bits, exactly what follows, so the size must not be computed in
    // 32 bits.
    const Case kCases[] = {
        {"no tables", {0}, true},
        {"one empty table", {1, 0, 0}, true},
        {"one table of one name", {1, 1, 0, 0, 0}, true},
        {"units beyond the section", {0xFFFFFFFFu, 0, 0}, false},
        {"units one too many", {2, 0, 0}, false},
        {"names beyond the section", {1, 0x7FFFFFFFu, 0, 0, 0}, false},
        {"names one too many", {1, 2, 0, 0, 0}, false},
        {"names wrapping a 32-bit size", {1, 0x20000001u, 0, 0, 0}, false},
    };
    for (const Case& c : kCases) {
        // Drops what an earlier case loaded for "c", or a refused case could find that name.
        Code_Variable_Reset();
        Code_Variable_UseSeparateTables(true);
        // Offset 0 holds the text "c", so a zero word in the section names it both as code entry
        // and as local. The section itself starts at offset 4.
        std::vector<uint8_t> bytes = {'c', 0, 0, 0};
        for (uint32_t w : c.words)
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
        ByteReader pkg(bytes.data(), bytes.size());
        ByteReader section = pkg.from(4);
        EXPECT_EQ(Code_Variable_LoadLocals(section, pkg), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_STREQ(Code_Variable_GetName("c", kScopeLocal, 100000), "<unknown variable>") << c.what;
        }
    }
}

// Names added one at a time (the FUNC chunk's locals) grow their table by
// doubling and keep every name in order.
TEST_F(VariableNames, LocalsAddedOneAtATimeKeepTheirOrder)
{
    Code_Variable_UseSeparateTables(true);
    constexpr int kNames = 5000;
    for (int i = 0; i < kNames; ++i) Code_Variable_AddLocal("tql_Script_a", ("l" + std::to_string(i)).c_str());
    // A second code entry starts its own numbering at 100000, whatever the size of the first.
    Code_Variable_AddLocal("tql_Script_b", "only");
    // Samples the first and last names and both sides of 4096, a power of two, where a move to a
    // larger table could lose or shift entries.
    for (int i : {0, 1, 4, 5, 4095, 4096, kNames - 1})
        EXPECT_EQ(std::string(Code_Variable_GetName("tql_Script_a", kScopeLocal, 100000 + i)), "l" + std::to_string(i));
    // Ids run from 100000 to 104999, so 105000 is the first without a name.
    EXPECT_STREQ(Code_Variable_GetName("tql_Script_a", kScopeLocal, 100000 + kNames), "<unknown variable>");
    EXPECT_STREQ(Code_Variable_GetName("tql_Script_b", kScopeLocal, 100000), "only");
}
