// External functions: functions exported by shared libraries that a game
// describes (library, name, argument kinds, result kind) and then calls with
// script values. A definition loads the library from the game's folder (only
// there: never from the save area or the system's search path), finds the
// export and keeps its address in a table whose index is the function's id;
// entries are never removed before shut-down. Calls pass reals as doubles
// and strings as private copies of their text through a function pointer of
// the exact signature: up to 4 arguments of either kind, or 5 to 16 reals.
//
// A library exporting a function whose name holds "RegisterCallbacks" gets,
// when that function is defined, four runner services through which it may
// post asynchronous events carrying data maps (g_ExternalServices).
// Main thread only.
#pragma once
#include "core/RValue.h"

#include <cstdint>

constexpr int kExternalMaxArguments = 16;
// Argument and result kinds.
constexpr int kExternalReal = 0;
constexpr int kExternalString = 1;

// The four services handed to "RegisterCallbacks", in the order they are
// passed. Their signatures are the calling interface the libraries see.
using ExternalPostMapFn = void (*)(int map, int eventNumber);
// count triples (const char* key, double real, const char* text or null).
using ExternalCreateMapFn = int (*)(int count, ...);
using ExternalAddRealFn = bool (*)(int map, const char* key, double value);
using ExternalAddStringFn = bool (*)(int map, const char* key, const char* value);

// Without a map store: no map is made and nothing is added.
int External_NoMapStore(int count, ...);
inline bool External_NoMapAddReal(int, const char*, double) { return false; }
inline bool External_NoMapAddString(int, const char*, const char*) { return false; }
inline void External_NoMapEvent(int, int) {}

struct ExternalServices {
    ExternalPostMapFn postMapEvent = External_NoMapEvent;
    ExternalCreateMapFn createMap = External_NoMapStore;
    ExternalAddRealFn addReal = External_NoMapAddReal;
    ExternalAddStringFn addString = External_NoMapAddString;
};
extern ExternalServices g_ExternalServices;

// Defines a function: its id, or -1 when argc is above 16, when a function of
// more than 4 arguments has a string argument, when the library cannot be
// loaded from the game folder (logged with the loader's reason) or when it
// does not export name. types holds argc kinds. convention is accepted and
// not used (there is one calling convention).
//
// The library name is tried as given, then with a ".dll" ending replaced by
// ".so", then with "lib" in front of that file name; names that are absolute
// or climb out of the game folder are refused.
int External_Define(const char* library, const char* name, int convention, int argc, const int* types,
                    bool resultIsString);
// Calls function id with argc arguments. The result is first the real 0,
// and stays so when the id is unknown, argc differs from the definition, the
// library was freed, or external calls are off ("-ext"). Otherwise it becomes
// the function's real result, or a new string copied from the text it
// returns (a string with no text for a null pointer).
void External_Call(int id, int argc, const RValue* args, RValue& result);
// Unloads the library that functions were defined from, named as at their
// definition or by its resolved path; their calls then do nothing until a
// new definition loads it again.
void External_Free(const char* library);
// Number of defined functions.
int External_Count();
// Unloads every library and forgets every definition (shut-down, tests).
void External_FreeAll();
