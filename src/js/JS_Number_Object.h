// Number's constructor, constants and prototype methods, Boolean.prototype's
// methods, the Math object, and the global parseInt and parseFloat. The
// wrapper objects themselves (Number and Boolean objects) and Boolean's
// call and construct routines are the conversions' and wrappers' modules.
#pragma once
#include "core/RValue.h"

class CInstance;
class NXObjectBase;

void JS_Number_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_ToLocaleString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_ValueOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_ToFixed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_ToExponential(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Number_ToPrecision(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

void JS_Boolean_ToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Boolean_ValueOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

void JS_Global_ParseInt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_ParseFloat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The set-up steps: Math (its constants and functions), Boolean
// (Boolean.prototype and the constructor), Number (Number.prototype, the
// constructor and its constants), each published on the global object; and
// the two global parsers (length 0, flags 6) of the globals' step.
void JS_SetUpMath(NXObjectBase* global);
void JS_SetUpBoolean(NXObjectBase* global);
void JS_SetUpNumber(NXObjectBase* global);
void JS_SetUpNumberParsers(NXObjectBase* global);
