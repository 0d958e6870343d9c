// The standard environment of a package in object mode and the support
// builtins compiled object-mode code calls ("@@new@@", "@@typeof@@",
// "@@try_hook@@" ...).
//
// JS_Init builds, on the global object, in this order: Function, the global
// values and functions with the global object's internals, the "tq" object
// (every builtin function, constant and global builtin variable of the
// runner as a property) and "global"; then Object, Array, String, Math,
// Boolean, the Error family, Number, Date, RegExp and JSON. Every standard
// object's prototype chain ends in this load's Object.prototype.
#pragma once
#include "core/Code_Function.h"
#include "core/RValue.h"

class CInstance;
class NXObjectBase;

// The handlers of the support builtins that the interpreter's side of the
// object runtime provides (try records, throws, script references, this and
// the global scope). Each starts at the shared unimplemented handler until
// the wiring connects the real one; InitJSFunctions registers what they hold.
struct JSSupportHandlers {
    BuiltinHandler error;         // "$ERROR", "ERROR", "testFailed"
    BuiltinHandler tryHook;       // "@@try_hook@@"
    BuiltinHandler tryUnhook;     // "@@try_unhook@@"
    BuiltinHandler throwValue;    // "@@throw@@"
    BuiltinHandler finishCatch;   // "@@finish_catch@@"
    BuiltinHandler finishFinally; // "@@finish_finally@@"
    BuiltinHandler scriptRef;     // "@@script_ref@@"
    BuiltinHandler thisObject;    // "@@This@@"
    BuiltinHandler globalScope;   // "@@GlobalScope@@"
};
extern JSSupportHandlers g_JSSupportHandlers;

// Registers the 21 support builtins (every mode, once per process).
void InitJSFunctions();

// Builds the standard environment on g_GlobalObject (see above). Objects of
// an earlier load are dropped from the roots and left to the collector.
void JS_Init();
// Step 2 alone on a global object: the global values and functions, its
// internals, "tq" and "global", and the global scope's link to "tq".
void JS_SetUpGlobalObject(NXObjectBase* global);

// The package loader's hooks: object mode on and JS_Init; the resource object.
void JS_ObjectRuntimeStart();
void JS_ObjectRuntimeResources();
// game_restart of a package in object mode: the standard environment and the
// resource object are built again, as the package's load built them (the
// objects of the first build are left to the collector). Nothing otherwise.
void JS_RestartEnvironment();

// Gives a new instance in object mode, for each builtin variable that is not
// a global one, a property of its name holding that variable's accessor pair
// (one pair per variable, made by JS_Init and shared by every instance).
void JS_GiveInstanceAccessors(CInstance* instance);
// The shared pairs (tests): the number made by the last JS_Init.
int JS_InstanceAccessorCount();

// Collector roots of the set-up (the shared accessor pairs).
void JS_MarkEnvironmentRoots(void (*mark)(NXObjectBase* object));
// The end of a run: object mode off, the set-up's globals forgotten.
void JS_ResetEnvironment();

// "@@new@@" and "@@instanceof@@".
void F_JS_New(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_InstanceOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
