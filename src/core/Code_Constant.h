// Named constants: a table of (name, value) pairs filled at start-up with the
// runner's built-in constants and the operating-system constants, and, each
// time a game is prepared, with the names of the game's and extensions'
// constants. Look-ups by name serve options.ini and asset_get_index; compiled
// game code has its constants compiled in and never asks.
//
// Entries are only appended (a name may occur several times; look-ups take
// the newest) and live until Code_Constant_Free at shut-down.
#pragma once
#include <string>
#include <vector>
#include "core/Console.h"
#include "core/MessageBox.h"
#include "core/RValue.h"
#include "core/Script.h"

constexpr int kBuiltinConstantCount = 414;

// The built-in constants in registration order (all reals).
struct BuiltinConstant {
    const char* name;
    double value;
};
extern const BuiltinConstant g_BuiltinConstants[kBuiltinConstantCount];

// The table: parallel arrays of names (memory-manager copies) and values.
extern char** g_ConstantNames;
extern RValue* g_ConstantValues;
extern int g_ConstantCount;

// Appends a copy of name and a copy of value (copy rule of values).
void Code_Constant_Add(const char* name, const RValue& value);
void Code_Constant_AddReal(const char* name, double value);
// The value of the newest entry whose name equals name ignoring ASCII letter
// case, or null.
const RValue* Code_Constant_Find(const char* name);
// Not empty, first character a letter or '_', the rest letters, digits or '_'.
bool Code_Constant_IsIdentifier(const char* text);
// Trims the name; an identifier is appended with the real 0 (true); anything
// else shows "Constant name %s  is not valid." and gives false.
bool Code_Constant_Define(const char* name);
// Defines the names in order; false at the first invalid one.
bool Code_Constant_Prepare(const char* const* names, int count);
// Defines the game's constant names (the options' constant list).
bool Code_Constant_PrepareGame(const std::vector<std::string>& names);
// Appends the built-in constants, then the operating-system ones (through
// g_pfnInitOSConstants). dll_cdecl and dll_stdcall are left out while
// external calls are withheld ("-ext", the command line's externalCallsOff).
void Code_Constant_AddBuiltins();
// The same with the withholding given explicitly.
void Code_Constant_AddBuiltins(bool externalCallsWithheld);
void Code_Constant_Free();

// Set by the platform services module: adds the operating-system constants
// through Code_Constant_AddReal. Until then there are none.
inline void Code_Constant_NoOSConstants() {}
extern void (*g_pfnInitOSConstants)();
// How an invalid constant name is shown; the default logs it on the debug
// console and, unless headless, shows a message box.
inline void Code_Constant_MessageToConsoleAndBox(const char* text)
{
    g_DebugConsole->Output("%s\n", text);
    if (!g_bHeadless) OS_MessageBox("Error", text, kMessageBoxError);
}
extern void (*g_pfnConstantMessage)(const char* text);

// asset_get_index looks a name up in these families, in this order; each
// family's module installs its find-by-name (index or -1). Until then a
// family finds nothing, except scripts, which are found by this runtime's own
// script table.
enum AssetFamily {
    kAssetObject,
    kAssetSprite,
    kAssetSoundLegacy,
    kAssetSound,
    kAssetBackground,
    kAssetPath,
    kAssetFont,
    kAssetTimeline,
    kAssetScript,
    kAssetRoom,
    kAssetShader,
    kAssetFamilyCount
};
using AssetFinder = int (*)(const char* name);
inline int Asset_FindNone(const char*) { return -1; }
constexpr AssetFinder Asset_DefaultFinder(int family)
{
    return family == kAssetScript ? Script_Find : Asset_FindNone;
}
extern AssetFinder g_pfnAssetFind[kAssetFamilyCount];
// How many resources a family has and the name of one by index (null when
// that index holds none); filled beside the finders. Until then a family
// has none.
using AssetCounter = int (*)();
using AssetNamer = const char* (*)(int index);
inline int Asset_CountNone() { return 0; }
inline const char* Asset_NameNone(int) { return nullptr; }
extern AssetCounter g_pfnAssetCount[kAssetFamilyCount];
extern AssetNamer g_pfnAssetName[kAssetFamilyCount];

// The resource index of name as a real (true); else the newest constant whose
// name matches exactly, case-sensitive (true); else false with the real -1.
// out must hold a valid value (it is released first).
bool Asset_GetIndex(const char* name, RValue* out);
