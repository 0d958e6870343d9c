// The standard error family (Error and its six kinds, each with its own
// prototype and constructor), Error.prototype.toString, and RegExp, which
// exists as names whose every operation is unimplemented.
#pragma once
#include "core/RValue.h"
#include "js/JS_Object.h"

class CInstance;
class NXObjectBase;

// One kind: its prototype (into *prototypeGlobal) with [[Prototype]] parent,
// "name", "message" and a toString of its own, and its constructor, whose
// call and [[Construct]] both make an error of the kind. Returns the
// constructor.
using JS_ErrorKindCall = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
NXObjectBase* JS_MakeErrorKind(const char* name, JS_ErrorKindCall call, JS_ConstructRoutine construct,
                               NXObjectBase** prototypeGlobal, NXObjectBase* parent);

void JS_Error_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The seven kinds in order (Error first, the parent of the others), then
// the seven constructors on the global object.
void JS_SetUpErrors(NXObjectBase* global);
// RegExp.prototype (g_JSRegExpPrototype) and the constructor; calling,
// constructing and every method throw ReferenceError "unimplemented
// function".
void JS_SetUpRegExp(NXObjectBase* global);
void JS_RegExp_Construct(RValue& result, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);
