/*
 * Turns script arguments into one double, the time value, and wraps it in an object or returns it
 * bare. Constructing and calling share TimeOfArguments and JS_CreateDateObject, which keeps the
 * number under kJSPrimitiveName; now, UTC and parse make no object. toISOString reads the stored
 * number back and formats it, and the calendar arithmetic itself is left to the Date_ routines.
 * JS_SetUpDate has to run before the first object is made, because new objects take
 * g_JSDatePrototype as their prototype.
 */
#include "js/JS_Date_Object.h"

#include "core/ArgConvert.h"
#include "core/NXObjectBase.h"
#include "js/JS_Convert.h"
#include "js/JS_Date.h"
#include "js/JS_Error.h"
#include "js/JS_Function.h"
#include "js/JS_Object.h"
#include "js/JS_StdLib.h"

#include <cstring>
#include <string>

namespace {

void SetReal(RValue& result, double d)
{
    RValue_Release(result);
    result = RValue_MakeReal(d);
}

// The time value of the constructor's arguments.
double TimeOfArguments(int argc, RValue* args)
{
    if (argc == 0) return Date_NowTimeValue();
    if (argc == 1) {
        if (args[0].kind == VALUE_STRING) {
            const char* text = RValue_GetString(args[0]);
            return Date_ParseText(text ? text : "", RValue_GetStringLength(args[0]));
        }
        // A lone number is a time value, not a year: 99 means 99 ms after 1970 began, and 1e16 is
        // stored as it is until toISOString refuses it.
        return Arg_GetReal(args, 0);  // kept unclipped
    }
    // Fields not given keep these defaults, 1 for the date and 0 for the rest. Arguments (99, 1)
    // give {99, 1, 1, 0, 0, 0, 0}, which is 1 February 1999; an eighth argument is ignored.
    double f[7] = {0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < argc && i < 7; ++i) f[i] = Arg_GetReal(args, i);
    return Date_UTCFromFields(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
}

} // namespace

void JS_CreateDateObject(RValue& out, double t)
{
    NXObjectBase* o = JS_NewObjectRaw();
    JS_SetOwnObject(o, kJSPrototypeName, g_JSDatePrototype, 0);
    JS_SetClass(o, "Date");
    JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(1), 0);
    JS_SetOwnValue(o, kJSPrimitiveName, RValue_MakeReal(t), 0);
    // Released once the new object is complete, so whatever out held stays valid while the object
    // is being built.
    RValue_Release(out);
    out = JS_MakeObjectValue(o);
}

void JS_Date_Construct(RValue& result, NXObjectBase*, NXObjectBase*, int argc, RValue* args)
{
    JS_CreateDateObject(result, TimeOfArguments(argc, args));
}

void JS_Date_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_HeldValue date;
    JS_CreateDateObject(date.v, TimeOfArguments(argc, args));
    JS_HeldValue text;
    // A nonzero code means the conversion threw, and result then keeps what it had.
    if (JS_ToString(&text.v, date.v) == 0) RValue_Copy(result, text.v);
}

void JS_Date_Now(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Date_NowTimeValue());
}

void JS_Date_UTC(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The same defaults as in the constructor, but here they also serve an empty call: year 0
    // becomes 1900, so the answer is -2208988800000 and not NaN.
    double f[7] = {0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < argc && i < 7; ++i) f[i] = Arg_GetReal(args, i);
    SetReal(result, Date_UTCFromFields(f[0], f[1], f[2], f[3], f[4], f[5], f[6]));
}

void JS_Date_Parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing argument or a null text is parsed as an empty one and gives 0. The length comes
    // from strlen, so the text ends at its first zero byte, while the constructor passes the
    // string's stored length.
    const char* text = argc > 0 ? Arg_GetString(args, 0) : nullptr;
    SetReal(result, Date_ParseText(text ? text : "", text ? std::strlen(text) : 0));
}

void JS_Date_ToISOString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    const RValue* primitive = JS_OwnPrimitive(JS_ThisObject(self));
    if (!primitive) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    std::string text;
    if (!Date_ToISOText(JS_ToNumberValue(*primitive), text)) {
        JS_ThrowRangeError("Invalid time value");
        return;
    }
    JS_SetResultText(result, text);
}

void JS_SetUpDate(NXObjectBase* global)
{
    Date_SetNaN();
    NXObjectBase* proto = JS_NewClassObject("Date");
    // Objects made from now on get this prototype; those of an earlier set-up keep the one they
    // were made with.
    g_JSDatePrototype = proto;
    static const char* const kUnimplemented[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
        "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
        "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
        "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime",
        "setMilliseconds", "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes",
        "setHours", "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear",
        "setUTCFullYear", "toUTCString",
    };
    for (const char* name : kUnimplemented) JS_AddMethod(proto, name, JS_Unimplemented, 0, kJSConfigurable | kJSWritable);
    JS_AddMethod(proto, "toISOString", JS_Date_ToISOString, 0, kJSConfigurable | kJSWritable);
    JS_AddMethod(proto, "toJSON", JS_Unimplemented, 0, kJSConfigurable | kJSWritable);
    NXObjectBase* ctor = JS_MakeNativeFunction(JS_Date_Call, 7, false);
    JS_SetConstruct(ctor, JS_Date_Construct);
    JS_AddMethod(ctor, "now", JS_Date_Now, 0, 0);
    JS_AddMethod(ctor, "UTC", JS_Date_UTC, 7, 0);
    JS_AddMethod(ctor, "parse", JS_Date_Parse, 0, 0);
    JS_LinkConstructor(global, "Date", ctor, proto, kJSConfigurable | kJSWritable);
}
