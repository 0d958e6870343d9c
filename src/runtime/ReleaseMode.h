// The release-mode setting of a run. A game turns release mode on with
// tql_release_mode(1) to trade the argument and range checks of some hot
// builtins for speed; modules that keep two forms of a builtin register a
// switcher, which Runner_SetReleaseMode runs with the new checks flag.
#pragma once
#include "core/HookList.h"

// True (the start) while the checked forms are installed.
extern bool g_ReleaseModeChecks;
// Switchers: each installs its checked (true) or fast (false) forms.
extern HookList<void (*)(bool)> g_ReleaseModeSwitchers;

// Stores the flag and runs every switcher with it.
void Runner_SetReleaseMode(bool checks);
// Back to the checked forms (the end of a run).
void Runner_ResetReleaseMode();

// Registers tql_release_mode (the runner's own group).
void InitReleaseModeFunctions();
