/*
 * Checks the table of builtin functions: how it grows, how names and handlers are looked up in it,
 * and how Builtin_Call hands arguments to a handler. The table and its lookup hooks are global, so
 * the fixture empties the table around each test and restores the hooks afterwards. Ids are table
 * positions, which is why the order of the Code_Function_Add calls in a test decides the numbers
 * it expects. The call tests use handlers that note what they received in globals, which the test
 * examines after the call.
 */
#include "core/Code_Function.h"
#include "core/Code_FunctionIndex.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void F_One(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(1);
}
void F_Two(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue_MakeReal(2);
}

// Stands in for the script lookup: a match gives the script's own index, anything else -1.
// Code_Function_Find adds 100000 to it, so 7 becomes 100007.
int FindScript(const char* name)
{
    return std::strcmp(name, "scr_move") == 0 ? 7 : -1;
}
// Also answers to scr_move, so ResolutionOrder can see that the script lookup wins over this one.
int FindExtension(const char* name)
{
    return std::strcmp(name, "ext_call") == 0 || std::strcmp(name, "scr_move") == 0 ? 3 : -1;
}

// The hooks go back to Code_Function_FindNone, or a later test would still resolve names through
// the two finders above.
class FunctionTable : public ::testing::Test {
protected:
    void SetUp() override { Code_Function_Free(); }
    void TearDown() override
    {
        Code_Function_Free();
        g_pfnScriptFind = Code_Function_FindNone;
        g_pfnExtensionFind = Code_Function_FindNone;
        g_RunCompiledCode = true;
    }
};

} // namespace

// Entry 501 is the first that does not fit the initial 500, so the capacity steps to 1000.
TEST_F(FunctionTable, GrowsBy500AndKeepsEntries)
{
    EXPECT_EQ(g_BuiltinFunctionCapacity, 0);
    for (int i = 0; i < 501; ++i) {
        std::string name = "f" + std::to_string(i);
        // Add returns the new number of entries, one more than the id of the entry just made. The
        // argument counts cycle through -1, 0 and 1 and the flag alternates, so a misplaced entry
        // would show.
        EXPECT_EQ(Code_Function_Add(name.c_str(), F_One, i % 3 - 1, i & 1), i + 1);
        if (i == 499) {
            EXPECT_EQ(g_BuiltinFunctionCapacity, 500);
        }
    }
    EXPECT_EQ(g_BuiltinFunctionCapacity, 1000);
    EXPECT_EQ(MemoryManager_IsAllocated(g_BuiltinFunctions), true);
    int id;
    // f500 is the entry that forced the growth; f499, checked next, was the last one in the old
    // block and had to survive it.
    ASSERT_TRUE(Code_Function_Find("f500", &id));
    EXPECT_EQ(id, 500);
    const char* name = nullptr;
    BuiltinHandler h = nullptr;
    // 9 matches neither expected value, so both outputs must really be written. For entry 499 they
    // are 499 % 3 - 1 = 0 and 499 & 1 = 1.
    int argc = 9, flag = 9;
    Code_Function_GetInfo(499, &name, &h, &argc, &flag);
    EXPECT_STREQ(name, "f499");
    EXPECT_EQ(h, &F_One);
    EXPECT_EQ(argc, 499 % 3 - 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(g_BuiltinFunctions[499].lastWord, -1);
    // Ids outside the table leave the outputs alone.
    name = "untouched";
    Code_Function_GetInfo(501, &name, &h, &argc, &flag);
    Code_Function_GetInfo(-1, &name, &h, &argc, &flag);
    EXPECT_STREQ(name, "untouched");
}

// A repeated name is stored as a second entry, but lookup by name stops at the first. Replace
// swaps only that entry's handler: its argument count stays 3, and entry 1 keeps its 4.
TEST_F(FunctionTable, FirstRegistrationWinsAndReplaceChangesOnlyIt)
{
    Code_Function_Add("background_add", F_One, 3, false);
    Code_Function_Add("background_add", F_Two, 4, false);
    int id;
    ASSERT_TRUE(Code_Function_Find("background_add", &id));
    EXPECT_EQ(id, 0);
    Code_Function_Replace("background_add", F_Two);
    EXPECT_EQ(g_BuiltinFunctions[0].handler, &F_Two);
    EXPECT_EQ(g_BuiltinFunctions[0].argumentCount, 3);
    EXPECT_EQ(g_BuiltinFunctions[1].argumentCount, 4);
    Code_Function_Replace("no_such_builtin", F_One); // nothing happens
    // Lookup is case-sensitive, and a miss sets the id to -1.
    EXPECT_FALSE(Code_Function_Find("Background_add", &id));
    EXPECT_EQ(id, -1);
}

// A handler's index follows the table through additions, replacements and a
// new table (the object runtime finds a native's registered count by it).
TEST_F(FunctionTable, HandlerIndexFollowsTheTable)
{
    EXPECT_EQ(Code_Function_IndexOfHandler(F_One), -1);
    Code_Function_Add("first", F_One, 1, false);
    Code_Function_Add("again", F_One, 2, false);
    EXPECT_EQ(Code_Function_IndexOfHandler(F_One), 0);  // the first registration
    EXPECT_EQ(Code_Function_IndexOfHandler(F_Two), -1);
    Code_Function_Replace("first", F_Two);  // same count, same table
    // Entry 0 now holds F_Two, so the first entry with F_One is number 1, "again".
    EXPECT_EQ(Code_Function_IndexOfHandler(F_Two), 0);
    EXPECT_EQ(Code_Function_IndexOfHandler(F_One), 1);
    Code_Function_Free();
    // The freed table must not leave an old index behind for the handler.
    EXPECT_EQ(Code_Function_IndexOfHandler(F_Two), -1);
    Code_Function_Add("second", F_Two, 0, false);
    EXPECT_EQ(Code_Function_IndexOfHandler(F_Two), 0);
}

TEST_F(FunctionTable, ResolutionOrder)
{
    Code_Function_Add("scr_move", F_One, 0, false);
    Code_Function_Add("script_execute", F_One, -1, false);
    Code_Function_Add("ext_call", F_One, 0, false);
    g_pfnScriptFind = FindScript;
    g_pfnExtensionFind = FindExtension;
    struct Case {
        const char* name;
        bool compiled;
        bool found;
        int id;
    };
    // Scripts are asked first, then extensions, then builtins. The id tells which one answered:
    // 100000 plus the script's index, 500000 plus the extension's, or the bare table position.
    // With g_RunCompiledCode off, script_execute gets 499999 and not its position 1.
    const Case cases[] = {
        {"scr_move", true, true, 100007},       // a script hides the builtin and the extension
        {"ext_call", true, true, 500003},       // an extension hides the builtin
        {"script_execute", true, true, 1},      // compiled code: an ordinary builtin
        {"script_execute", false, true, 499999},
        {"", true, false, -1},
        {nullptr, true, false, -1},
        {"missing", true, false, -1},
    };
    for (const Case& c : cases) {
        g_RunCompiledCode = c.compiled;
        // A value that no case expects, so a miss must overwrite it with -1.
        int id = 1234;
        EXPECT_EQ(Code_Function_Find(c.name, &id), c.found) << (c.name ? c.name : "(null)");
        EXPECT_EQ(id, c.id) << (c.name ? c.name : "(null)");
    }
}

// A name of 100 characters keeps its first 63, and a lookup by those 63 finds the entry.
TEST_F(FunctionTable, LongNamesAreCutToTheField)
{
    std::string longName(100, 'a');
    Code_Function_Add(longName.c_str(), F_One, 0, false);
    EXPECT_EQ(std::strlen(g_BuiltinFunctions[0].name), size_t(kFunctionNameMax - 1));
    int id;
    EXPECT_TRUE(Code_Function_Find(std::string(63, 'a').c_str(), &id));
}

namespace {
// What F_Record saw during the call. args is kept only for its address, which the test checks for
// alignment, and must not be read through after the call.
struct Seen {
    int argc = -1;
    const RValue* args = nullptr;
    double first = 0;
    uint32_t resultKindOnEntry = 0;
    const BuiltinFunctionEntry* current = nullptr;
} g_Seen;

void F_Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_Seen.argc = argc;
    g_Seen.args = args;
    g_Seen.first = argc > 0 ? args[0].val : 0;
    // Read before the result is set below, to show what Builtin_Call left in it for the handler.
    g_Seen.resultKindOnEntry = result.Kind();
    g_Seen.current = g_CurrentBuiltin;
    RValue_SetString(result, "done");
}
} // namespace

TEST_F(FunctionTable, BuiltinCallPassesArgumentsWithoutReferences)
{
    Code_Function_Add("first", F_One, 0, false);
    Code_Function_Add("record", F_Record, -1, false);
    RValue a = RValue_MakeReal(5), s = RValue_MakeUndefined();
    RValue_SetString(s, "kept");
    RValue* argv[20];
    // All 20 slots are filled for the second call. Slots 1 to 19 share one string, so a reference
    // taken or dropped per argument would move its count far from 1.
    for (RValue*& p : argv) p = &s;
    argv[0] = &a;
    // A real goes in, and the handler must still find the result undefined.
    RValue result = RValue_MakeReal(3);
    Builtin_Call(nullptr, nullptr, &result, 2, 1, argv);
    EXPECT_EQ(g_Seen.argc, 2);
    EXPECT_EQ(g_Seen.first, 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g_Seen.args) % 16, 0u);
    EXPECT_EQ(g_Seen.resultKindOnEntry, uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(g_Seen.current, &g_BuiltinFunctions[1]);
    EXPECT_STREQ(RValue_GetString(result), "done");
    EXPECT_EQ(s.pStr->refCount, 1); // the caller keeps its values
    // More arguments than the inline block.
    Builtin_Call(nullptr, nullptr, &result, 20, 1, argv);
    EXPECT_EQ(g_Seen.argc, 20);
    EXPECT_EQ(s.pStr->refCount, 1);
    RValue_Release(result);
    RValue_Release(s);
}

namespace {
uint32_t g_ThreeKinds[3];
int g_ThreeArgc = -1;
void F_Three(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    g_ThreeArgc = argc;
    // Reads three values whatever argc says, as a handler does that relies on its registered
    // count.
    for (int i = 0; i < 3; ++i) g_ThreeKinds[i] = args[i].Kind();
}
} // namespace

TEST_F(FunctionTable, BuiltinCallPadsMissingArgumentsWithUndefined)
{
    // Registered with three, called with one: the handler reads two undefined
    // values after the one given, never whatever lies beyond.
    Code_Function_Add("three", F_Three, 3, false);
    Code_Function_Add("many", F_Three, 20, false);
    RValue a = RValue_MakeReal(5);
    RValue* argv[1] = {&a};
    RValue result = RValue_MakeUndefined();
    for (int index : {0, 1}) {   // inline block and a larger one
        // Set back in each pass, so the second cannot succeed on the first one's count.
        g_ThreeArgc = -1;
        Builtin_Call(nullptr, nullptr, &result, 1, index, argv);
        // Padding does not change the count passed on: the handler is still told 1.
        EXPECT_EQ(g_ThreeArgc, 1);
        EXPECT_EQ(g_ThreeKinds[0], uint32_t(VALUE_REAL));
        EXPECT_EQ(g_ThreeKinds[1], uint32_t(VALUE_UNDEFINED));
        EXPECT_EQ(g_ThreeKinds[2], uint32_t(VALUE_UNDEFINED));
    }
    RValue_Release(result);
}
