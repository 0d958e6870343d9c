// The miscellaneous builtin family: debug output (show_debug_message) for
// now; the event, alarm, variable, clipboard, window and date builtins of the
// family join this registration as their modules are built.
#pragma once

// Registers the family's builtins through Code_Function_Add.
void InitMiscFunctions();
