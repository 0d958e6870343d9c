// Error objects and the throwers the runtime raises its errors with, and the
// handler search for a thrown value. The exception state itself is core's
// (core/VMException.h), as the interpreter tests it after each instruction.
#pragma once
#include "core/RValue.h"
#include "core/VMException.h"

class CInstance;
class NXObjectBase;

// out (released first) := a new error object: [[Prototype]] prototype (may be
// null before the set-up), [[Class]] "Error", "message" from argument 0's
// text (empty without one), "name" = name, both flags 0.
void JS_CreateErrorObject(const char* name, NXObjectBase* prototype, RValue& out, CInstance* other, int argc,
                          RValue* args);

// Make an error of the kind with the message and throw it as "@@throw@@"
// does. The caller returns at once afterwards.
void JS_ThrowTypeError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowReferenceError(const char* message);
// Throws value (copied) as "@@throw@@" does.
void JS_Throw(const RValue& value);

// Searches for a handler of g_JSException. Without an interpreter's search
// connected (JS_SetExceptionSearch) nothing handles it: the exception is
// reported as "Unable to find a handler for exception %s".
void JS_DispatchException();
// The interpreter's part of the search: true when an execution took the
// exception (g_JSExceptionPending then stays set for it).
extern bool (*g_pfnJSFindHandler)();
inline bool JS_NoHandler() { return false; }
// The report of an exception nobody handles (the last step of the search).
void JS_ReportUnhandledException();
