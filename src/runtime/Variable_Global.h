// The global builtin variables whose state this part of the runner owns or
// can already reach: script arguments, the run state (score, lives, health,
// captions, cursor and transition), the game's names and folders, fps and the
// clock, the running event, the last error, the special values and the mouse
// and keyboard. Variables of rooms, views and dates are added as their owners
// are built.
#pragma once
#include <string>

// Runs the other-event (7, n) for every active instance of the room
// (PerformEvent_All; tests replace it). lives and health raise 6 and 9
// through it, but not while a room change is pending.
extern void (*g_pfnPerformEventAll)(int type, int number);

// The game's temporary folder that temp_directory reads; set by the file
// module, Variable_NoTempDirectory ("") until then.
inline const char* Variable_NoTempDirectory() { return ""; }
extern const char* (*g_pfnTempDirectory)();

// Clears the builtin variable table, then registers the instance variables
// and the global ones.
void Variable_BuiltIn_Init();
void Variable_BuiltIn_RegisterGlobal();
// The background and view records of the running room (Variable_GlobalRoomDraw.cpp).
void Variable_BuiltIn_RegisterRoomDraw();

// The working directory: the game file's folder with its separator; set once
// per run (a second call keeps the first text). Empty when the path has no
// folder or only a separator at its start.
void Variable_BuiltIn_SetWorkingDirectory(const std::string& gameFile);
const std::string& Variable_BuiltIn_WorkingDirectory();
void Variable_BuiltIn_ResetWorkingDirectory();
