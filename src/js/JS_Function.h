// Function objects and calls made through them: native functions (a builtin
// handler in "[[Call_Cpp]]"), builtin-variable accessor halves (a getter or
// setter in "[[Call_Cpp_Builtin]]"), instanceof's [[HasInstance]], and the
// getter and setter calls of accessor pairs. Script functions run through the
// interpreter's hook (JS_SetScriptCaller); until it is connected a script
// function is not called.
#pragma once
#include "core/Code_Function.h"
#include "core/RValue.h"
#include "core/Variable.h"

class CInstance;
class NXObjectBase;

// A native function: [[Call_Cpp]] = handler, [[HasInstance]], [[Construct]]
// (a new ordinary object) when constructible, "length". The handler is
// registered as a routine of the runtime.
NXObjectBase* JS_MakeNativeFunction(BuiltinHandler handler, int length, bool constructible);
// The same without marking the handler as the runtime's own (builtins of the
// function table reached through the "tq" object).
NXObjectBase* JS_MakeTableFunction(BuiltinHandler handler, int length);
// An accessor half: [[Call_Cpp_Builtin]] = a builtin variable's getter or
// setter, [[HasInstance]], [[Construct]], "length".
NXObjectBase* JS_MakeBuiltinFunction(const void* routine, int length);

// Calls a native handler with this. The object runtime's own methods get the
// this object as self; any other builtin (of the function table, reached
// through "tq" or a function object a package made) gets it only when it is
// an instance, otherwise the run's stand-in instance (in no room), since
// builtins act on the instance fields of self, and its arguments padded with
// undefined to its registered count.
void JS_CallHandler(BuiltinHandler h, NXObjectBase* thisObject, RValue* result, int argc, RValue* args);
// The instance a builtin gets for a this object: the object itself when it is
// an instance, else the stand-in (made on first use, freed at the run's end).
CInstance* JS_BuiltinSelf(NXObjectBase* object);
void JS_FreeStandIn();
// The self (or other) of a builtin called straight from bytecode, for the
// interpreter's hook: an instance or null as it is, and anything outside
// object mode; in object mode a support builtin or a method of the runtime
// gets the object itself, any other builtin the stand-in.
NXObjectBase* JS_BytecodeBuiltinSelf(BuiltinHandler h, NXObjectBase* object);
// Registers a support builtin ("@@This@@", "@@new@@", the try builtins...):
// it acts on self and other as object-mode code holds them.
void JS_AddSupportBuiltin(const char* name, BuiltinHandler h, int argumentCount);

// Calls function with this: 0, or 2 when an exception is pending afterwards.
// result must hold a valid value; a function without a callable entry is
// not called and leaves it as it was.
int JS_Call(NXObjectBase* thisObject, RValue* result, NXObjectBase* function, int argc, RValue* args);
// 1 (nothing called) when the value is not an object.
int JS_CallFunctionValue(NXObjectBase* thisObject, RValue* result, const RValue& function, int argc, RValue* args);
// The getter of an accessor pair value with this: out (holding nothing)
// becomes its result, undefined without a getter; nothing for another value.
// Returns 2 when an exception is pending afterwards.
int JS_CallGetter(NXObjectBase* thisObject, RValue* out, const RValue& pair);
int JS_CallSetter(NXObjectBase* thisObject, const RValue& value, const RValue& pair);
int JS_HasInstance(NXObjectBase* function, const RValue* value);

// The script branch of calls, connected when script functions exist:
// (this, result, function, argc, args) and the accessor halves' form
// (this, out, function, value or null). Until then nothing is called.
using JS_ScriptCallRoutine = void (*)(NXObjectBase* thisObject, RValue* result, NXObjectBase* function, int argc,
                                      RValue* args);
void JS_NoScriptCall(NXObjectBase*, RValue*, NXObjectBase*, int, RValue*);
extern JS_ScriptCallRoutine g_pfnJSScriptCall;
extern JS_ScriptCallRoutine g_pfnJSScriptGetter;  // argc 0
extern JS_ScriptCallRoutine g_pfnJSScriptSetter;  // argc 1
// True when the function's "[[Call_Script]]" names a script of the table.
extern bool (*g_pfnJSIsScriptFunction)(NXObjectBase* function);
inline bool JS_NoScriptFunction(NXObjectBase*) { return false; }

// Function.prototype's [[Call_Cpp]] (result undefined) and the Function
// constructor's (does nothing).
void F_JS_FunctionProtoCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_FunctionNop(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// [[Construct]] of a native constructible function: a new ordinary object.
void JS_ConstructPlainObject(RValue& result, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);

// The accessor hooks of core (reads and writes of variables that hold an
// accessor pair): call the half with scope as this.
bool JS_AccessorGetHook(NXObjectBase* scope, RValue* out, const RValue* accessor);
bool JS_AccessorSetHook(NXObjectBase* scope, const RValue* value, const RValue* accessor);
