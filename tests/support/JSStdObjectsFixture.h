// The object-runtime fixture with the standard objects these tests use made
// on a global object of their own: the error family (so thrown errors have
// their kinds' prototypes), String, Math, Boolean, Number, Date, RegExp and
// JSON, and helpers that call a native method on a this value.
#pragma once
#include "JSRuntimeFixture.h"
#include "js/JS_Date_Object.h"
#include "js/JS_Error_Object.h"
#include "js/JS_Json.h"
#include "js/JS_Number_Object.h"
#include "js/JS_StdLib.h"
#include "js/JS_String_Object.h"
#include "js/JS_Wrappers.h"

#include <initializer_list>
#include <vector>

class StdObjectsTest : public JSRuntimeTest {
protected:
    void SetUp() override
    {
        JSRuntimeTest::SetUp();
        m_global = NewObject();
        JS_SetUpErrors(m_global);
        JS_SetUpString(m_global);
        JS_SetUpMath(m_global);
        JS_SetUpBoolean(m_global);
        JS_SetUpNumber(m_global);
        JS_SetUpDate(m_global);
        JS_SetUpRegExp(m_global);
        JS_SetUpJSON(m_global);
        JS_SetUpNumberParsers(m_global);
    }

    // A property of an object (unset when absent), with its own reference
    // held by the fixture until the test ends.
    RValue Get(NXObjectBase* object, const char* name)
    {
        RValue v = RValue_MakeKind(VALUE_UNSET);
        JS_Get(object, &v, name);
        m_kept.push_back(v);
        return v;
    }
    NXObjectBase* GetObject(NXObjectBase* object, const char* name)
    {
        RValue v = Get(object, name);
        return JS_IsObject(v) ? v.pObj : nullptr;
    }

    // Calls handler with this and the arguments; the result is kept by the
    // fixture (released at the end) and the arguments are released.
    RValue Call(BuiltinHandler handler, const RValue& thisValue, std::initializer_list<RValue> arguments)
    {
        std::vector<RValue> args(arguments);
        RValue self = RValue_MakeUndefined();
        RValue_Copy(self, thisValue);
        NXObjectBase* thisObject = JS_IsObject(self) ? self.pObj : nullptr;
        RValue result = RValue_MakeUndefined();
        handler(result, JS_AsInstance(thisObject), JS_AsInstance(thisObject), static_cast<int>(args.size()),
                args.data());
        for (RValue& a : args) RValue_Release(a);
        RValue_Release(self);
        m_kept.push_back(result);
        return result;
    }
    // The same on a String object of text.
    RValue CallOnText(BuiltinHandler handler, const char* text, std::initializer_list<RValue> arguments)
    {
        RValue s = Str(text);
        RValue object = RValue_MakeUndefined();
        JS_NewStringObject(object, s);
        RValue_Release(s);
        RValue r = Call(handler, object, arguments);
        m_kept.push_back(object);
        return r;
    }
    RValue CallOnNumber(BuiltinHandler handler, double value, std::initializer_list<RValue> arguments)
    {
        RValue object = RValue_MakeUndefined();
        JS_NewNumberObject(object, value);
        RValue r = Call(handler, object, arguments);
        m_kept.push_back(object);
        return r;
    }
    static RValue Num(double d) { return RValue_MakeReal(d); }
    static RValue Undef() { return RValue_MakeUndefined(); }

    void TearDown() override
    {
        for (RValue& v : m_kept) RValue_Release(v);
        m_kept.clear();
        JS_String_ForgetUnits();
        JSRuntimeTest::TearDown();
    }

    NXObjectBase* m_global = nullptr;
    std::vector<RValue> m_kept;
};
