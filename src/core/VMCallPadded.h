// The call of a builtin handler given fewer arguments than it was
// registered with, shared by the interpreter and the object runtime.
#pragma once
#include "core/Code_Function.h"

// Calls a builtin registered with slots arguments that was given argc of
// them (argc < slots): the handler reads a copy of the values followed by
// undefined values up to slots, without a heap block for up to 16. The
// caller keeps and releases the values themselves.
void VM_CallHandlerPadded(BuiltinHandler handler, int slots, RValue& result, CInstance* self, CInstance* other,
                          int argc, RValue* args);
