/*
 * Builds error objects and carries a thrown value from the throw to a handler or to the final
 * report. The kind throwers go through ThrowKind, which makes the object and passes it to
 * JS_Throw; that stores it in g_JSException and starts the search. If g_pfnJSFindHandler declines,
 * the report converts the exception to text and calls Runtime_Error. The conversion can throw in
 * its turn, and s_inReport keeps that second throw from starting another search.
 */
#include "js/JS_Error.h"

#include "core/ArgConvert.h"
#include "core/Error.h"
#include "core/NXObjectBase.h"
#include "js/JS_Convert.h"
#include "js/JS_Object.h"

#include <string>

bool (*g_pfnJSFindHandler)() = JS_NoHandler;

namespace {

const JS_Name kMessageName = JS_MakeName("message");
const JS_Name kNameName = JS_MakeName("name");

void SetText(NXObjectBase* o, const JS_Name& name, const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(v, text);
    JS_SetOwnValue(o, name, v, 0);
    RValue_Release(v);
}

void ThrowKind(const char* kind, NXObjectBase* prototype, const char* message)
{
    RValue arg = RValue_MakeUndefined();
    RValue_SetString(arg, message);
    RValue error = RValue_MakeUndefined();
    JS_CreateErrorObject(kind, prototype, error, nullptr, 1, &arg);
    // JS_Throw stores its own copy, so the local error is released afterwards whether or not a
    // handler was found.
    JS_Throw(error);
    RValue_Release(error);
    RValue_Release(arg);
}

} // namespace

void JS_CreateErrorObject(const char* name, NXObjectBase* prototype, RValue& out, CInstance*, int argc, RValue* args)
{
    const char* message = argc > 0 ? Arg_GetString(args, 0) : "";
    // The text is copied before any object is made or out is released, so it no longer depends on
    // the argument's storage. A null text counts as empty.
    std::string text = message ? message : "";
    NXObjectBase* o = JS_NewObjectRaw();
    JS_SetOwnObject(o, kJSPrototypeName, prototype ? prototype : g_JSObjectPrototype, 0);
    SetText(o, kJSClassName, "Error");
    SetText(o, kMessageName, text.c_str());
    SetText(o, kNameName, name);
    // An object that has slots gets a record made for it in slot 0, whose old value must be
    // released first.
    if (o->slotCount > 0) {
        RValue_Release(o->slots[0]);
        o->slots[0] = JS_MakeObjectValue(JS_NewPrototypeRecord(o), kJSConfigurable | kJSWritable);
    }
    RValue_Release(out);
    out = JS_MakeObjectValue(o);
}

void JS_ThrowTypeError(const char* message)
{
    ThrowKind("TypeError", g_JSTypeErrorPrototype, message);
}

void JS_ThrowSyntaxError(const char* message)
{
    ThrowKind("SyntaxError", g_JSSyntaxErrorPrototype, message);
}

void JS_ThrowRangeError(const char* message)
{
    ThrowKind("RangeError", g_JSRangeErrorPrototype, message);
}

void JS_ThrowReferenceError(const char* message)
{
    ThrowKind("ReferenceError", g_JSReferenceErrorPrototype, message);
}

void JS_Throw(const RValue& value)
{
    // Copied before the old exception is released, because value may be g_JSException itself or
    // something it keeps alive.
    RValue copy;
    RValue_CopyInto(copy, value);
    RValue_Release(g_JSException);
    g_JSException = copy;
    g_JSRethrowPending = true;
    JS_DispatchException();
}

namespace {
bool s_inReport = false;
}

void JS_ReportUnhandledException()
{
    // Cleared so that the conversion below does not start with an exception already pending.
    g_JSExceptionPending = false;
    // The exception's text: its toString may run script code that throws
    // again; such a throw only ends the conversion (no search, no report
    // inside this one), and the text falls back to "[object Class]".
    std::string text;
    RValue held;
    // A throw during the conversion replaces g_JSException; this copy keeps the original for the
    // message and is put back before Runtime_Error is called.
    RValue_CopyInto(held, g_JSException);
    RValue s = RValue_MakeUndefined();
    s_inReport = true;
    int code = JS_ToString(&s, held);
    s_inReport = false;
    // Drops the pending mark a nested throw may have left, as that throw has done its work by
    // making code nonzero.
    g_JSExceptionPending = false;
    if (code == 0 && RValue_GetString(s)) {
        text = RValue_GetString(s);
    } else {
        const char* cls = JS_IsObject(held) ? JS_ClassOf(held.pObj) : nullptr;
        text = std::string("[object ") + (cls ? cls : "Object") + "]";
    }
    RValue_Release(s);
    RValue_Release(g_JSException);
    g_JSException = held;
    Runtime_Error("Unable to find a handler for exception %s", text.c_str());
}

void JS_DispatchException()
{
    if (s_inReport) {
        g_JSExceptionPending = true;
        return;
    }
    if (g_pfnJSFindHandler()) return;
    JS_ReportUnhandledException();
}
