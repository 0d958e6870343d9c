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

// Calls a builtin registered with slots arguments with the argc values it
// was given, padded when they are fewer, under Builtin_Guarded: name() names
// it in the runtime error should its work run out of memory.
template <class Name>
[[gnu::always_inline]] inline void VM_CallHandler(BuiltinHandler handler, int slots, RValue& result, CInstance* self,
                                                  CInstance* other, int argc, RValue* args, Name&& name)
{
    Builtin_Guarded(
        [&] {
            if (slots > argc) [[unlikely]]
                VM_CallHandlerPadded(handler, slots, result, self, other, argc, args);
            else
                handler(result, self, other, argc, args);
        },
        name);
}
