// The room and game control builtins registered under "Game..": game_end for
// now; the motion, collision, instance, room and game-save builtins of the
// family join this registration as they are built.
#pragma once

// Registers the family's builtins through Code_Function_Add.
void InitGameFunctions();
