// String's constructor and String.prototype's methods (the String objects
// themselves and ToObject's wrapping are the wrappers module's). Positions
// count UTF-16 code units; split and replace work on the UTF-8 bytes with a
// plain search text (there is no pattern matching: match and search are
// unimplemented).
#pragma once
#include "core/Code_Function.h"
#include "core/RValue.h"

class CInstance;
class NXObjectBase;

// String called as a function, and String.fromCharCode.
void JS_String_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_FromCharCode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// ToUint16 of a value (ToNumber, then the modulo step).
uint16_t JS_ToUint16(const RValue& value);

void JS_String_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_CharAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_CharCodeAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_Concat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_IndexOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_LastIndexOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_LocaleCompare(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_Replace(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_Slice(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_Split(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_Substring(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_ToLowerCase(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_ToUpperCase(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_String_Trim(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The methods above that only read this as text (ToString), called on a
// string primitive itself, without a String object: true when h is one and
// thisValue a string; the call, with text as this.
bool JS_StringMethodTakesText(BuiltinHandler h, const RValue& thisValue);
// A text method's answer read from a string primitive without calling it
// (VMFunctionHooks::textAnswerInPlace): charCodeAt at a real position inside
// the text, the unit there. False for anything else.
bool JS_TextAnswerInPlace(BuiltinHandler h, const RValue& text, const RValue& argument, double& answer);
void JS_CallStringMethodOnText(BuiltinHandler h, const RValue& text, RValue* result, int argc, RValue* args);

// Makes String.prototype (g_JSStringPrototype) with its methods, the String
// constructor with fromCharCode, and "String" on the global object.
void JS_SetUpString(NXObjectBase* global);

