// The game runtime's roots for the collector of unreachable objects: every
// instance of every room state (the running room's active and deactivated
// lists and the kept states of persistent rooms that are not current) and
// the persistent instances carried between rooms.
#pragma once

// Adds the runtime's root provider to the collector (once) and has each game
// step begin with a collection.
void GC_InstallRuntimeRoots();
