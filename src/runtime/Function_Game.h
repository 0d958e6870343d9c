// The motion, collision, instance, room and game builtins registered under
// "Game..": thin handlers that convert their arguments and call the run
// commands (Command.h) and the instance queries (Collision.h).
#pragma once

// Registers the family's builtins through Code_Function_Add.
void InitGameFunctions();
