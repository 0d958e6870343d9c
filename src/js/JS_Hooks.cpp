/*
 * Carries out the object work that core asks for through its hooks: property reads, the number and
 * the text of an object, collector roots and the reset at the end of a run. The number and text
 * hooks may run script code, which can raise an exception or come back into the same hook. Marking
 * and reset go through one list of the standard objects.
 */
#include "js/JS_Hooks.h"

#include "core/NXObjectBase.h"
#include "core/VMException.h"
#include "js/JS_Convert.h"
#include "js/JS_ForIn.h"
#include "js/JS_Function.h"
#include "js/JS_Object.h"
#include "js/JS_Wrappers.h"

#include <algorithm>
#include <cmath>
#include <vector>

void JS_ObjectPropertyHook(NXObjectBase* object, RValue* out, const char* name)
{
    JS_GetProperty(object, out, name);
    JS_Hold(*out);
}

double JS_ObjectToNumberHook(const RValue& object)
{
    RValue p = RValue_MakeUndefined();
    if (F_JS_ToPrimitive(&p, object, 0) != 0) {
        RValue_Release(p);
        return NAN;
    }
    double d = JS_ToNumberValue(p);
    RValue_Release(p);
    return d;
}

void JS_ObjectTextHook(NXObjectBase* object, std::string& out)
{
    // The objects whose text is being made: a toString that reaches its own
    // object again (through a concatenation) appends nothing there.
    static std::vector<NXObjectBase*> s_converting;
    // If A's toString appends B and B's appends A, the inner A adds nothing and the recursion
    // ends.
    if (std::find(s_converting.begin(), s_converting.end(), object) != s_converting.end()) return;
    RValue f = RValue_MakeKind(VALUE_UNSET);
    if (JS_Get(object, &f, "toString") != 0 || !JS_IsObject(f) || !JS_IsCallable(f)) {
        RValue_Release(f);
        return;
    }
    s_converting.push_back(object);
    // JS_Call leaves the result as it was when the function has no callable entry, so it must
    // start as a valid value.
    RValue r = RValue_MakeUndefined();
    JS_Call(object, &r, f.pObj, 0, nullptr);
    // An object left on this list would never again give any text.
    s_converting.pop_back();
    if (const char* t = RValue_GetString(r)) out.append(t, RValue_GetStringLength(r));
    RValue_Release(r);
    RValue_Release(f);
}

namespace {

// ForgetStandardObjects in JS_Init.cpp lists the same pointers; a new standard object belongs in
// both, or the collector does not mark it.
NXObjectBase** const kStandardObjects[] = {&g_JSObjectPrototype,    &g_JSFunctionPrototype,     &g_JSArrayPrototype,
                            &g_JSStringPrototype,    &g_JSNumberPrototype,       &g_JSBooleanPrototype,
                            &g_JSDatePrototype,      &g_JSRegExpPrototype,       &g_JSErrorPrototype,
                            &g_JSEvalErrorPrototype, &g_JSRangeErrorPrototype,   &g_JSReferenceErrorPrototype,
                            &g_JSSyntaxErrorPrototype, &g_JSTypeErrorPrototype, &g_JSURIErrorPrototype,
                            &g_JSBuiltinObject};

} // namespace

void JS_MarkRoots(void (*mark)(NXObjectBase* object))
{
    for (NXObjectBase** p : kStandardObjects)
        if (*p) mark(*p);
    JS_MarkIterators(mark);
    if ((g_JSException.Kind() == VALUE_OBJECT || g_JSException.Kind() == VALUE_ACCESSOR) && g_JSException.pObj)
        mark(g_JSException.pObj);
}

void JS_ResetRunState()
{
    for (NXObjectBase** p : kStandardObjects) *p = nullptr;
    JS_FreeIterators();
    JS_ReleaseHeldCharacters();
    JS_FreeStandIn();
    VMException_Reset();
}
