/*
 * Keeps a growing table of named values and resolves names against it and against the game's
 * assets. Code_Constant_AddBuiltins fills the table first and the Prepare functions append a
 * game's own names; since look-ups run from the end, a later entry hides an earlier one of the
 * same name. Asset_GetIndex asks the replaceable per-family finders before it turns to the table.
 * Names and values are parallel arrays that share one index and one count.
 */
#include "core/Code_Constant.h"

#include "core/Common.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Script.h"
#include "core/MessageBox.h"
#include "core/CoreSettings.h"

#include <cstdio>
#include <cstring>
#include <string>

// The row count must match kBuiltinConstantCount. Extra rows fail to compile, but missing ones
// would be filled with null names, which the strcmp calls in Code_Constant_AddBuiltins cannot
// take.
const BuiltinConstant g_BuiltinConstants[kBuiltinConstantCount] = {
#include "core/Code_ConstantTable.inc"
};

char** g_ConstantNames = nullptr;
RValue* g_ConstantValues = nullptr;
int g_ConstantCount = 0;

void (*g_pfnInitOSConstants)() = Code_Constant_NoOSConstants;
// A new family would otherwise get a null finder, and Asset_GetIndex calls each one without a
// check. The count and name tables need a new row too.
static_assert(kAssetFamilyCount == 11, "one default finder per family");
AssetFinder g_pfnAssetFind[kAssetFamilyCount] = {
    Asset_DefaultFinder(kAssetObject),
    Asset_DefaultFinder(kAssetSprite),
    Asset_DefaultFinder(kAssetSoundLegacy),
    Asset_DefaultFinder(kAssetSound),
    Asset_DefaultFinder(kAssetBackground),
    Asset_DefaultFinder(kAssetPath),
    Asset_DefaultFinder(kAssetFont),
    Asset_DefaultFinder(kAssetTimeline),
    Asset_DefaultFinder(kAssetScript),
    Asset_DefaultFinder(kAssetRoom),
    Asset_DefaultFinder(kAssetShader),
};
// Scripts are counted and named by this runtime's own table.
AssetCounter g_pfnAssetCount[kAssetFamilyCount] = {
    Asset_CountNone, Asset_CountNone, Asset_CountNone, Asset_CountNone, Asset_CountNone, Asset_CountNone,
    Asset_CountNone, Asset_CountNone, Script_Count,    Asset_CountNone, Asset_CountNone,
};
// Rows are matched to AssetFamily by position: Script_GetName stands at index 8, the value of
// kAssetScript.
AssetNamer g_pfnAssetName[kAssetFamilyCount] = {
    Asset_NameNone, Asset_NameNone, Asset_NameNone, Asset_NameNone, Asset_NameNone,  Asset_NameNone,
    Asset_NameNone, Asset_NameNone, Script_GetName, Asset_NameNone, Asset_NameNone,
};

namespace {

inline char Lower(char c)
{
    // Bytes outside A to Z pass unchanged, so the result does not depend on the locale.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    // The loop stops at the end of the shorter string; "abc" against "abcd" then compares the
    // terminator with 'd' and fails.
    return *a == *b;
}

inline bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

void (*g_pfnConstantMessage)(const char* text) = Code_Constant_MessageToConsoleAndBox;

void Code_Constant_Add(const char* name, const RValue& value)
{
    // Both arrays grow by exactly one entry; the values move as raw bytes, so
    // an array value keeps naming its slot as owner.
    int n = g_ConstantCount + 1;
    // Growing may move the array, and RValue_Relocated needs the old address as well as the new
    // one.
    RValue* oldValues = g_ConstantValues;
    MemoryManager_SetLengthT(g_ConstantNames, size_t(n), __FILE__, __LINE__);
    MemoryManager_SetLengthT(g_ConstantValues, size_t(n), __FILE__, __LINE__);
    if (oldValues && oldValues != g_ConstantValues) RValue_Relocated(g_ConstantValues, size_t(g_ConstantCount), oldValues);
    g_ConstantNames[g_ConstantCount] = VM_StrDup(name ? name : "");
    RValue& slot = g_ConstantValues[g_ConstantCount];
    // The grown slot is made a valid value before anything is copied into it.
    RValue_SetUndefined(slot);
    RValue_CopyInto(slot, value);
    // The table owns what it holds: any other holder that writes to a shared
    // array copies it first, so a constant never changes behind the table.
    if (slot.Kind() == VALUE_ARRAY && slot.pArr) slot.pArr->owner = &slot;
    g_ConstantCount = n;
}

void Code_Constant_AddReal(const char* name, double value)
{
    Code_Constant_Add(name, RValue_MakeReal(value));
}

// The pointer leads into g_ConstantValues, so it holds only until the next Code_Constant_Add,
// which may move the array, or Code_Constant_Free.
const RValue* Code_Constant_Find(const char* name)
{
    if (!name) return nullptr;
    for (int i = g_ConstantCount - 1; i >= 0; --i)
        if (EqualsIgnoringCase(g_ConstantNames[i], name)) return &g_ConstantValues[i];
    return nullptr;
}

bool Code_Constant_IsIdentifier(const char* text)
{
    if (!text || !*text) return false;
    // Digits are allowed from the second character on: "_a1" passes, "1a" does not.
    if (!IsLetter(text[0]) && text[0] != '_') return false;
    for (const char* p = text + 1; *p; ++p)
        if (!IsLetter(*p) && !(*p >= '0' && *p <= '9') && *p != '_') return false;
    return true;
}

bool Code_Constant_Define(const char* name)
{
    char* trimmed = nullptr;
    String_TrimCopy(&trimmed, name ? name : "");
    bool ok = Code_Constant_IsIdentifier(trimmed);
    if (ok) {
        // No check is made for an existing entry; a repeated name is appended and hides the older
        // one, with its value, from look-ups.
        Code_Constant_AddReal(trimmed, 0.0);
    } else {
        std::string text = "Constant name ";
        text += trimmed;
        text += "  is not valid.";
        g_pfnConstantMessage(text.c_str());
    }
    // The trimmed copy belongs to this function and is freed on both paths, after the message has
    // used it.
    MEM_FREE(trimmed);
    return ok;
}

bool Code_Constant_Prepare(const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (!Code_Constant_Define(names[i])) return false;
    return true;
}

bool Code_Constant_PrepareGame(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        if (!Code_Constant_Define(name.c_str())) return false;
    return true;
}

void Code_Constant_AddBuiltins()
{
    Code_Constant_AddBuiltins(g_CoreSettings.externalCallsOff);
}

void Code_Constant_AddBuiltins(bool externalCallsWithheld)
{
    for (const BuiltinConstant& c : g_BuiltinConstants) {
        if (externalCallsWithheld && (std::strcmp(c.name, "dll_cdecl") == 0 || std::strcmp(c.name, "dll_stdcall") == 0))
            continue;
        Code_Constant_AddReal(c.name, c.value);
    }
    // Runs last, so an operating-system constant wins over a built-in one of the same name.
    g_pfnInitOSConstants();
}

void Code_Constant_Free()
{
    for (int i = 0; i < g_ConstantCount; ++i) {
        MEM_FREE(g_ConstantNames[i]);
        RValue_Release(g_ConstantValues[i]);
    }
    MEM_FREE(g_ConstantNames);
    MEM_FREE(g_ConstantValues);
    // Clearing the pointers and the count leaves an empty table that can be filled again.
    g_ConstantNames = nullptr;
    g_ConstantValues = nullptr;
    g_ConstantCount = 0;
}

bool Asset_GetIndex(const char* name, RValue* out)
{
    RValue_Release(*out);
    *out = RValue_MakeReal(-1.0);
    if (!name) return false;
    for (int family = 0; family < kAssetFamilyCount; ++family) {
        // The first family to answer wins: a name used by both a sprite and a room gives the
        // sprite's index. Index 0 is a valid find, hence the test against negative values.
        int index = g_pfnAssetFind[family](name);
        if (index >= 0) {
            *out = RValue_MakeReal(double(index));
            return true;
        }
    }
    for (int i = g_ConstantCount - 1; i >= 0; --i) {
        // Case matters here, unlike in Code_Constant_Find, so the two can give different answers
        // for the same name.
        if (std::strcmp(g_ConstantNames[i], name) == 0) {
            RValue_Copy(*out, g_ConstantValues[i]);
            return true;
        }
    }
    return false;
}
