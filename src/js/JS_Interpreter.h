// The object runtime's side of the bytecode interpreter in object mode: the
// conversions, comparisons, member and element access the interpreter asks
// for (core's g_VMObjectRuntime), the handler search of thrown exceptions,
// and the builtins that compiled try statements call.
#pragma once
#include "core/RValue.h"

class CInstance;

// Fills core's object-runtime hooks and the handler search.
void JS_ConnectInterpreter();
// Puts core's hooks back to their defaults.
void JS_DisconnectInterpreter();

// Registers "@@try_hook@@", "@@try_unhook@@", "@@throw@@", "@@finish_catch@@",
// "@@finish_finally@@", "$ERROR", "ERROR" and "testFailed".
void JS_AddExceptionFunctions();

void F_JS_TryHook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_TryUnhook(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_ThrowValue(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishCatch(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FinishFinally(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_ReportError(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
