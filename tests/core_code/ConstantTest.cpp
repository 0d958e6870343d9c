/*
 * Exercises the global table of named constants: filling it with the builtins, adding names from
 * game options, and looking names up. Two look-ups are compared throughout: Code_Constant_Find,
 * which ignores case, and Asset_GetIndex, which needs an exact match and asks the resource
 * families first. Later tests follow ownership of string and array values as the table grows, is
 * copied from and is freed. The table, message hook and asset finders are global, so the fixture
 * empties the table around each test, and tests that replace a hook rely on TearDown to restore
 * it.
 */
#include "core/Code_Constant.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "runtime/CommandLine.h"
#include "runtime/Options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Global because the message hook is set from a lambda without captures, which can't reach the
// fixture.
std::vector<std::string> g_Messages;

class Constants : public ::testing::Test {
protected:
    void SetUp() override
    {
        Code_Constant_Free();
        g_Messages.clear();
        g_pfnConstantMessage = [](const char* text) { g_Messages.push_back(text); };
        for (int& f : finders) f = -1;
    }
    void TearDown() override
    {
        Code_Constant_Free();
        g_pfnInitOSConstants = Code_Constant_NoOSConstants;
        for (int f = 0; f < kAssetFamilyCount; ++f) g_pfnAssetFind[f] = Asset_DefaultFinder(f);
    }
    int finders[kAssetFamilyCount];
};

struct Listed {
    std::string name;
    double value;
};

// Reads whitespace-separated name and number pairs and stops at the first pair that doesn't parse.
// A file that can't be opened gives an empty list, which the size check in the test then catches.
std::vector<Listed> ReadList()
{
    std::vector<Listed> out;
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/codeunits/constants.txt");
    std::string name;
    double value;
    while (in >> name >> value) out.push_back({name, value});
    return out;
}

TEST_F(Constants, BuiltinsHoldTheListInOrder)
{
    std::vector<Listed> list = ReadList();
    // Has to be an ASSERT: the loop below indexes the list by constant number and would run past a
    // shorter one.
    ASSERT_EQ(list.size(), size_t(kBuiltinConstantCount));
    Code_Constant_AddBuiltins();
    ASSERT_EQ(g_ConstantCount, kBuiltinConstantCount);
    for (int i = 0; i < kBuiltinConstantCount; ++i) {
        EXPECT_STREQ(g_ConstantNames[i], list[size_t(i)].name.c_str()) << i;
        EXPECT_EQ(g_ConstantValues[i].Kind(), uint32_t(VALUE_REAL)) << list[size_t(i)].name;
        // Checked separately after the loop, because the stored value has only float precision.
        if (list[size_t(i)].name == "pi") continue;
        EXPECT_EQ(g_ConstantValues[i].val, list[size_t(i)].value) << list[size_t(i)].name;
    }
    // pi is the single-precision value widened.
    EXPECT_EQ(Code_Constant_Find("pi")->val, double(3.14159265358979f));
}

TEST_F(Constants, WithheldExternalCallsLeaveOutTheCallingConventions)
{
    // The setting is global and is read while the builtins are added, so it is switched on just
    // for that call.
    g_CoreSettings.externalCallsOff = true;
    Code_Constant_AddBuiltins();
    g_CoreSettings.externalCallsOff = false;
    // Exactly the two calling-convention names drop out; ty_string, also used with external calls,
    // has to stay.
    EXPECT_EQ(g_ConstantCount, kBuiltinConstantCount - 2);
    EXPECT_EQ(Code_Constant_Find("dll_cdecl"), nullptr);
    EXPECT_EQ(Code_Constant_Find("dll_stdcall"), nullptr);
    EXPECT_NE(Code_Constant_Find("ty_string"), nullptr);
}

TEST_F(Constants, OperatingSystemConstantsFollowTheBuiltins)
{
    // AddBuiltins calls this hook after its own entries, so the extra constant lands at index
    // kBuiltinConstantCount.
    g_pfnInitOSConstants = [] { Code_Constant_AddReal("ds_type_map", 1); };
    Code_Constant_AddBuiltins();
    ASSERT_EQ(g_ConstantCount, kBuiltinConstantCount + 1);
    EXPECT_STREQ(g_ConstantNames[kBuiltinConstantCount], "ds_type_map");
}

TEST_F(Constants, FindIgnoresCaseAssetIndexDoesNot)
{
    Code_Constant_AddBuiltins();
    struct Case {
        const char* name;
        bool found;
        double value;
    };
    // "vk_lef" makes sure that a mere prefix of a known name doesn't match.
    const Case finds[] = {
        {"vk_left", true, 37}, {"VK_LEFT", true, 37}, {"C_Orange", true, 4235519},
        {"noone", true, -4},   {"vk_lef", false, 0},  {"", false, 0},
    };
    for (const Case& c : finds) {
        const RValue* v = Code_Constant_Find(c.name);
        ASSERT_EQ(v != nullptr, c.found) << c.name;
        if (v) {
            EXPECT_EQ(v->val, c.value) << c.name;
        }
    }
    EXPECT_EQ(Code_Constant_Find(nullptr), nullptr);

    const Case assets[] = {
        {"VK_LEFT", false, -1}, {"vk_left", true, 37}, {"c_white", true, 16777215}, {"unknown", false, -1},
    };
    for (const Case& c : assets) {
        // Starts at 99 so that a miss is seen to overwrite the output with -1 rather than leave it
        // alone.
        RValue out = RValue_MakeReal(99);
        EXPECT_EQ(Asset_GetIndex(c.name, &out), c.found) << c.name;
        EXPECT_EQ(out.Kind(), uint32_t(VALUE_REAL)) << c.name;
        EXPECT_EQ(out.val, c.value) << c.name;
    }
}

// Names are trimmed at both ends before the check, and the message quotes the trimmed form. A
// blank text therefore reports an empty name, leaving three spaces in a row in the message.
TEST_F(Constants, DefineTrimsAndChecksTheName)
{
    struct Case {
        const char* text;
        bool ok;
        const char* stored; // or the name in the message
    };
    const Case cases[] = {
        {" my_const ", true, "my_const"},
        {"_x9", true, "_x9"},
        {"\tTab\r\n", true, "Tab"},
        {"2much", false, "2much"},
        {"a-b", false, "a-b"},
        {"   ", false, ""},
        {"b\xc3\xa4r", false, "b\xc3\xa4r"},
    };
    for (const Case& c : cases) {
        g_Messages.clear();
        // An accepted name is appended at this index with the value 0; a refused one must leave
        // the count unchanged.
        int before = g_ConstantCount;
        EXPECT_EQ(Code_Constant_Define(c.text), c.ok) << c.text;
        if (c.ok) {
            ASSERT_EQ(g_ConstantCount, before + 1);
            EXPECT_STREQ(g_ConstantNames[before], c.stored);
            EXPECT_EQ(g_ConstantValues[before].val, 0.0);
            EXPECT_TRUE(g_Messages.empty());
        } else {
            EXPECT_EQ(g_ConstantCount, before);
            ASSERT_EQ(g_Messages.size(), 1u);
            EXPECT_EQ(g_Messages[0], std::string("Constant name ") + c.stored + "  is not valid.");
        }
    }
}

TEST_F(Constants, IsIdentifier)
{
    struct Case {
        const char* text;
        bool ok;
    };
    // Covers a leading digit, inner blanks and dots, a byte outside ASCII, and null, which has to
    // come back false like the empty text.
    const Case cases[] = {{"a", true},   {"_", true},    {"Z_9", true},  {"9", false},  {"", false},
                          {"a b", false}, {"a.b", false}, {"\xe4", false}, {nullptr, false}};
    for (const Case& c : cases) EXPECT_EQ(Code_Constant_IsIdentifier(c.text), c.ok) << (c.text ? c.text : "null");
}

TEST_F(Constants, PrepareStopsAtTheFirstInvalidName)
{
    const char* names[] = {"alpha", "2bad", "gamma"};
    EXPECT_FALSE(Code_Constant_Prepare(names, 3));
    // Names ahead of the bad one are kept and those after it are not reached: alpha is in, gamma
    // is not.
    EXPECT_EQ(g_ConstantCount, 1);
    ASSERT_EQ(g_Messages.size(), 1u);
    EXPECT_EQ(g_Messages[0], "Constant name 2bad  is not valid.");
    const char* good[] = {"beta", "gamma"};
    EXPECT_TRUE(Code_Constant_Prepare(good, 2));
    // Prepare adds to what is there instead of starting over, so alpha is still counted with beta
    // and gamma.
    EXPECT_EQ(g_ConstantCount, 3);
}

TEST_F(Constants, GameConstantsFromTheOptions)
{
    // The second name is stored trimmed, the third stops the run, and "never" is not added, which
    // leaves two constants.
    g_GameOptions.constantNames = {"VersionMajor", " spaced ", "bad name", "never"};
    EXPECT_FALSE(Code_Constant_PrepareGame(g_GameOptions.constantNames));
    ASSERT_EQ(g_ConstantCount, 2);
    EXPECT_STREQ(g_ConstantNames[1], "spaced");
    EXPECT_EQ(g_Messages, std::vector<std::string>{"Constant name bad name  is not valid."});
    g_GameOptions.constantNames = {"VersionMinor"};
    EXPECT_TRUE(Code_Constant_PrepareGame(g_GameOptions.constantNames));
    // The options are global and the fixture doesn't reset them, so the test clears the names
    // itself.
    g_GameOptions.constantNames.clear();
}

TEST_F(Constants, NewestDefinitionWins)
{
    Code_Constant_AddReal("twice", 1);
    Code_Constant_AddReal("other", 5);
    Code_Constant_AddReal("TWICE", 2);
    // Duplicates are kept side by side and the newest match counts. Ignoring case, that is "TWICE"
    // with 2, although an exact "twice" exists.
    EXPECT_EQ(Code_Constant_Find("twice")->val, 2.0);
    RValue out = RValue_MakeUndefined();
    // The exact look-up passes over "TWICE" to the older exact match.
    ASSERT_TRUE(Asset_GetIndex("twice", &out));
    EXPECT_EQ(out.val, 1.0);
    Code_Constant_AddReal("twice", 3);
    ASSERT_TRUE(Asset_GetIndex("twice", &out));
    EXPECT_EQ(out.val, 3.0);
    EXPECT_EQ(Code_Constant_Find("twice")->val, 3.0);
}

TEST_F(Constants, StringValuesAreSharedAndReleased)
{
    RValue s = RValue_MakeUndefined();
    RValue_SetString(s, "hello");
    CountedString* str = s.pStr;
    Code_Constant_Add("greeting", s);
    // The table takes its own reference beside the one held by s. The copy handed out below makes
    // it 3, releasing that copy brings it to 2, and freeing the table leaves 1.
    EXPECT_EQ(str->refCount, 2);
    RValue out = RValue_MakeUndefined();
    ASSERT_TRUE(Asset_GetIndex("greeting", &out));
    EXPECT_EQ(out.pStr, str);
    EXPECT_EQ(str->refCount, 3);
    RValue_Release(out);
    // Many appends move the table; the value survives.
    for (int i = 0; i < 100; ++i) Code_Constant_AddReal(("c" + std::to_string(i)).c_str(), i);
    EXPECT_STREQ(RValue_GetString(*Code_Constant_Find("greeting")), "hello");
    Code_Constant_Free();
    EXPECT_EQ(str->refCount, 1);
    RValue_Release(s);
}

TEST_F(Constants, ArrayValueKeepsItsOwnerAcrossGrowth)
{
    RValue arr = RValue_MakeUndefined();
    RValue_WriteIndexed(arr, RValue_MakeReal(7), 0);
    Code_Constant_Add("table", arr);
    // Dropping the original leaves the table's copy as the one to keep the array alive.
    RValue_Release(arr);
    for (int i = 0; i < 50; ++i) Code_Constant_AddReal(("n" + std::to_string(i)).c_str(), i);
    // Looked up only after the appends, since growing the table can move its slots and an earlier
    // pointer might dangle.
    const RValue* stored = Code_Constant_Find("table");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->pArr->owner, stored) << "the moved slot still owns its array";
    // A copy handed out by asset_get_index writes to a copy of its own.
    RValue out = RValue_MakeUndefined();
    ASSERT_TRUE(Asset_GetIndex("table", &out));
    // The owner is still the table's slot and not out, so this write must split the array first.
    // Writing 9 into the shared one would change the constant, which has to go on reading 7.
    RValue_WriteIndexed(out, RValue_MakeReal(9), 0);
    RValue cell = RValue_MakeUndefined();
    RValue_ReadIndexed(cell, *const_cast<RValue*>(stored), 0);
    EXPECT_EQ(cell.val, 7.0);
    RValue_Release(out);
}

// Asset families: the first family that knows the name wins, in the fixed
// order; resources come before constants.
int g_FamilyAnswer[kAssetFamilyCount];
// A finder receives only the name, so each family gets its own instance with the index built in.
// The answer is read at call time, which lets the cases change it without installing the finders
// again.
template <int F>
int FindIn(const char* name)
{
    return std::strcmp(name, "shared") == 0 ? g_FamilyAnswer[F] : -1;
}

TEST_F(Constants, AssetFamiliesInOrderBeforeConstants)
{
    g_pfnAssetFind[kAssetObject] = FindIn<kAssetObject>;
    g_pfnAssetFind[kAssetSprite] = FindIn<kAssetSprite>;
    g_pfnAssetFind[kAssetSound] = FindIn<kAssetSound>;
    g_pfnAssetFind[kAssetScript] = FindIn<kAssetScript>;
    g_pfnAssetFind[kAssetShader] = FindIn<kAssetShader>;
    // The constant has the same name as the resources, so 1234 comes out only when all the finders
    // answer -1.
    Code_Constant_AddReal("shared", 1234);
    struct Case {
        int object, sprite, sound, script, shader;
        double expect;
    };
    const Case cases[] = {
        {-1, 7, 3, 2, 1, 7},     // a sprite and a constant: the sprite
        {4, 7, -1, -1, -1, 4},   // objects first
        {-1, -1, 0, 9, -1, 0},   // index 0 counts
        {-1, -1, -1, -1, 5, 5},  // shaders last of the resources
        {-1, -1, -1, -1, -1, 1234},
    };
    // Index 0 is a valid answer and just -1 means unknown: in the third case the sound's 0 beats
    // the script's 9.
    for (const Case& c : cases) {
        g_FamilyAnswer[kAssetObject] = c.object;
        g_FamilyAnswer[kAssetSprite] = c.sprite;
        g_FamilyAnswer[kAssetSound] = c.sound;
        g_FamilyAnswer[kAssetScript] = c.script;
        g_FamilyAnswer[kAssetShader] = c.shader;
        RValue out = RValue_MakeUndefined();
        EXPECT_TRUE(Asset_GetIndex("shared", &out));
        EXPECT_EQ(out.val, c.expect);
    }
}

} // namespace
