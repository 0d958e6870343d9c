// The program's entry: command line, start-up, the main loop and shut-down.
#pragma once

struct CompiledGameDescriptor;

// Runs the runner; returns the process exit code. descriptor may be null for a
// runner without a compiled game.
int WinMain(int argc, char** argv, const CompiledGameDescriptor* descriptor);
