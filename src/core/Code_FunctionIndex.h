#pragma once

#include "core/Code_Function.h"

// The index of a handler's first registration in the builtin table, -1 when
// it has none. Kept in a map that is made again after the table changes
// (an addition, a replacement, the table freed).
int Code_Function_IndexOfHandler(BuiltinHandler h);
