// The one place where the subsystems are connected: every hook, hook list,
// chunk loader, builtin group and backend that one subsystem offers another
// is set here, one block per subsystem. Start-up calls it at the beginning of
// every run; wiring again gives the same connections (lists are emptied and
// filled anew), so tests may call it to start from the runner's own wiring.
#pragma once

void Runner_Connect();
