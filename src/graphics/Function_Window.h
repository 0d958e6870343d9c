// The handlers of the window builtins over the window state
// (GR_WindowState.h). The graphics builtins register them among their own,
// in their place in the fixed order.
#pragma once
#include "core/Code_Function.h"

// The handler of a window builtin by its name; null for any other name.
BuiltinHandler Window_BuiltinHandler(const char* name);
