// The steam_* builtins: one table of 80 rows, each with its argument count
// and the value it answers while Steam is not initialised (or while the
// interface it needs is missing).
#pragma once

// Registers the table (once a process, under "Shaders..").
void InitSteamFunctions();
// The number of rows.
int Steam_BuiltinCount();
