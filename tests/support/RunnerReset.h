// The run state every test starts from and leaves behind: no objects,
// instances, rooms, scripts, code units or package, the builtin variables and
// constants empty, every host and hook at its default, the error state clear,
// the command-line switches and console flags at their start-up values and
// the consoles writing where they write at start-up. The builtin function
// table stays: builtins are registered once per process.
#pragma once

struct tagIConsole;

// Fixtures call it first in SetUp and again in TearDown, so that a test finds
// the same state whichever test ran before it in the same process.
void TestSupport_ResetRunState();

// The console the runner writes its progress to at start-up, where the reset
// points g_DebugConsole back to.
tagIConsole* TestSupport_StartDebugConsole();
