// The registration of every builtin function, in its fixed order: each
// family's registration routine under its progress word on the debug console
// ("HighScore..", "Game..", "Math.." ... "Nixa.."), then "Fini\n". Families
// whose modules are not built yet register nothing under their word.
#pragma once

// Registers the builtins once per process; the package's first pass calls it
// (a later load finds them registered).
void InitTQLFunctions();
