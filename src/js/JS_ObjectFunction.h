// The two roots of the standard environment: Function with Function.prototype
// (toString, apply, call, bind) and Object with Object.prototype and the
// static functions on Object (getPrototypeOf .. keys).
#pragma once
#include "core/RValue.h"

#include <cstdint>

class CInstance;
class NXObjectBase;

// apply refuses an argument list longer than this (RangeError): a length
// read from an array-like is outside input for the size of the block it fills.
constexpr uint32_t kJSApplyMaxArguments = 65536;

// Step 1 of the set-up: Function.prototype (kept in g_JSFunctionPrototype) and
// the Function constructor, "Function" on the global object.
void JS_SetUpFunction(NXObjectBase* global);
// Step 3: Object.prototype (kept in g_JSObjectPrototype) and the Object
// constructor with its statics, "Object" on the global object. Function.prototype
// takes Object.prototype as its [[Prototype]]; the caller links the other
// objects made before this step.
void JS_SetUpObject(NXObjectBase* global);

// Object called as a function and used with new.
void JS_Object_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_Construct(RValue& result, NXObjectBase* function, NXObjectBase* other, int argc, RValue* args);

// The statics of Object.
void JS_Object_GetPrototypeOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_GetOwnPropertyDescriptor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_GetOwnPropertyNames(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_Create(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_DefineProperty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_DefineProperties(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_Seal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_Freeze(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_PreventExtensions(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_IsSealed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_IsFrozen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_IsExtensible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_Keys(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_ToLocaleString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Function.prototype's methods (bind shares the unimplemented handler).
void JS_Function_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Function_Apply(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Function_CallMethod(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
