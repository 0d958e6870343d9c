// Script functions: function objects whose body is a script of the game,
// made by "@@script_ref@@" with the running call's locals as their scope.
// The interpreter's callv and JS_Call, JS_CallGetter and JS_CallSetter run
// them through VM_Exec with a fresh locals object linked to that scope (the
// getter in the scope itself) and, for units that can read it, an
// Arguments object in slot 0.
#pragma once
#include "core/RValue.h"

class CInstance;
class NXObjectBase;

// Fills the script branches of the function calls and the interpreter's
// look-ups of callable values.
void JS_ConnectScriptFunctions();
// Registers "@@script_ref@@", "@@This@@" and "@@GlobalScope@@".
void JS_AddScriptFunctionBuiltins();

// The index of the script a function's own "[[Call_Script]]" names, or -1
// (absent, not a pointer, or not a script of the table).
int JS_ScriptIndexOf(NXObjectBase* function);
// [[Construct]] of script functions: a new object whose [[Prototype]] is
// the function's prototype record; the body's return value is ignored.
void JS_ScriptConstruct(RValue& result, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);

// script_execute's call of a function value (object mode): false when
// argument 0 is not a callable object.
bool JS_ScriptExecuteFunction(RValue& result, CInstance* self, int argc, RValue* args);
// Script_Load's maker in object mode: a function object of the script on
// the global object under its name (flags 0).
void JS_AddScriptGlobal(const char* name, int scriptId);

void F_JS_ScriptRef(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_This(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_GlobalScope(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
