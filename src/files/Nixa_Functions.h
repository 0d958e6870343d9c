// The platform-services module: the builtins for what a game asks of the
// machine it runs on (system, language, display, network, adapters), URL
// opening, and the registration of every platform family in its fixed order,
// with the per-frame tick and the shut-down of the module.
//
// URLs never pass through a command interpreter: the desktop's opener is
// started with the URL as its one argument (platform/OSInfo.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Code_Function.h"
#include "platform/OSInfo.h"

// Registers the platform families under "Nixa..": sets up the cache lock,
// loads the achievement cache (at the first tick when the save folder is not
// known yet) and switches posting off on every run, then
// registers each family's rows in order (a row without a handler uses its
// family's shared one).
void InitNixaFunctions();
// Its two halves: what every run sets up (lock, cache, posting off, pause
// flags), and the registration of the families (skipped when the function
// table survives a restart).
void Nixa_SetUpRun();
void Nixa_RegisterFamilies();
// Adds the operating-system, device, browser, achievement, asset and
// data-structure kind constants, in their fixed order.
void InitOSConstants();

// One row of a family: a builtin's name, its handler (null: not provided
// yet, not registered) and its argument count (-1 any).
struct NixaRow {
    const char* name;
    BuiltinHandler handler;
    int argc;
};
// A family: its rows, and the handler they share when a row names none.
struct NixaFamily {
    const char* title;
    const NixaRow* rows;
    size_t count;
    BuiltinHandler shared;
};
// The families in registration order.
const NixaFamily* Nixa_Families(size_t* count);

// Once per game step after the input: a cache load that waited for the save
// folder, the achievement cache's step, and the openers that have ended are
// collected.
void Platform_Tick();
// At shut-down: the achievement cache is written.
void Platform_Shutdown();
// Run state back: the cache emptied (nothing written), its lock gone,
// posting off, the hooks at their defaults.
void Nixa_ResetRunState();

// The adapters' map: for adapter i, "video_adapter_%d_name", "_device_name",
// "_driver_version_high", "_driver_version_low" and "_device_identifier".
// Returns the new ds_map's id (-1 without a map store).
int OS_GetInfo();
// The driver version halves of a driver text: its last run of dotted numbers
// a.b.c.d as (a << 16 | b, c << 16 | d), each part at most 65535; zeros when
// the text holds no number.
void OS_DriverVersion(std::string_view driver, uint32_t& high, uint32_t& low);
// The adapter's identifier: a name-based GUID made from its texts,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string OS_AdapterIdentifier(const OSAdapterText& adapter);
// The machine's identifier for games: the system's machine id under a keyed
// SHA-1 of this runner, as a GUID; "NOT SUPPORTED" without a machine id.
void OS_GetMachineGuid(std::string& out);
// The same for a given raw machine id (empty: "NOT SUPPORTED").
std::string OS_MachineGuidFrom(std::string_view machineId);

// Opens a URL: backslashes become slashes, runs of slashes shrink to one
// except directly after ':', and the desktop's opener gets it. 0 when the
// opener started, 1 when not ("Could not launch openUrl" is reported).
int OpenURL(const char* url);
// The same without touching the text (the runner's own file URLs).
int OpenURL_Exact(const char* url);
// The slash rules of OpenURL alone.
std::string OpenURL_CollapseSlashes(std::string_view url);
// "file://" and the path, every byte other than letters, digits, "-._~/"
// percent-encoded.
std::string OpenURL_FileUrl(std::string_view path);
