// Extension packages: the EXTN chunk read into package objects, every
// function given its id (calls name it as 500000 + id), library functions
// bound through the external-call layer when the game is prepared, calls
// dispatched by id, and each file's initialisation and finalisation
// functions run when the game starts and ends. Main thread only.
#pragma once
#include "core/Package.h"
#include "core/RValue.h"
#include "net/Extension_Class.h"

#include <cstdint>
#include <vector>

// The highest function id a package may give: the tables are indexed by id.
constexpr uint32_t kExtensionMaxId = 1048575;
// The package whose functions are never found, bound, initialised or
// finalised.
constexpr const char* kExtensionIgnoredPackage = "NixaGames";
// Dispatch kinds.
constexpr int kExtensionDispatchExternal = 0;
constexpr int kExtensionDispatchRegistered = 2;

// The packages in chunk order; a null slot is an absent or dropped package.
extern std::vector<CExtensionPackage*> g_ExtensionPackages;
// H: the highest function id of the prepared packages (0 when none).
extern int g_ExtensionHighestId;
// H + 1 entries each, by function id: the bound external function (-1:
// none) and the dispatch kind.
extern std::vector<int> g_ExtensionExternalIndex;
extern std::vector<int> g_ExtensionDispatchKind;

// The EXTN chunk loader: every offset, count and string is checked against
// the package; a bad chunk refuses the package ("EXTN: ...").
bool Extension_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
// Drops "NixaGames", makes the tables and binds library functions. While
// external calls are off ("-ext") nothing is bound and no library opens.
bool Extension_Prepare();
// The id of the first function of that name over the packages, -1 when none.
int Extension_FindFunction(const char* name);
// H + 1 when packages were prepared, else 0: the count of ids calls may name.
int Extension_FunctionCount();
// Calls function id (0..H): false when out of range or of no known kind.
bool Extension_CallFunction(int id, int argc, RValue* args, RValue* result);
// The same for a global id (500000 + id).
bool Extension_CallById(int id, int argc, RValue* args, RValue* result);
// The files' initialisation and finalisation functions, in order; false
// (after an error report with abort) when one is missing or fails.
bool Extension_RunInit();
bool Extension_RunFinal();
// Deletes every package and the tables (before each package, end of a run).
void Extension_FreeAll();
