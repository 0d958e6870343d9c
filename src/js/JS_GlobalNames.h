// The builtin variables that belong to the game as a whole rather than to an
// instance (room, score, mouse_x, the argument variables...). In object mode
// the "tq" object carries an accessor pair for each of them, while every new
// instance carries accessors for all the other builtin variables.
#pragma once

// True when name is one of the global builtin-variable names (exact text).
bool JS_IsGlobalBuiltinName(const char* name);
// The table itself, in its fixed order.
extern const char* const kJSGlobalBuiltinNames[];
extern const int kJSGlobalBuiltinNameCount;
