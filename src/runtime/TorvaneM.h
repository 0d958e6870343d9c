// The program's entry: command line, start-up, the main loop and shut-down.
#pragma once

struct CompiledGameDescriptor;

// Runs the runner again and again while a restart is asked for; returns the
// process exit code: 0 after a game that ran and ended, 1 when a game could
// not be found or started. descriptor may be null for a runner without a
// compiled game (then "data.win" beside the executable or "-game" names it).
int WinMain(int argc, char** argv, const CompiledGameDescriptor* descriptor);
