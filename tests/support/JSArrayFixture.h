// Tests of arrays: the object runtime's fixture with Array.prototype and the
// Array constructor set up, and helpers to make arrays of values, read them
// back and write values in a canonical text (numbers as ToString writes them,
// strings quoted, arrays in brackets, holes as <hole>).
#pragma once
#include "JSRuntimeFixture.h"
#include "js/JS_Array.h"
#include "js/JS_NumberText.h"

#include <string>
#include <vector>

// The canonical text of a value.
inline std::string JS_TestCanon(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL: {
        char t[64];
        JS_NumberToString(t, sizeof t, v.val);
        return t;
    }
    case VALUE_STRING:
        return "\"" + std::string(RValue_GetString(v) ? RValue_GetString(v) : "", RValue_GetStringLength(v)) + "\"";
    case VALUE_UNDEFINED:
        return "undefined";
    case VALUE_UNSET:
        return "<hole>";
    case VALUE_NULL:
        return "null";
    case VALUE_BOOL:
        return v.val != 0 ? "true" : "false";
    case VALUE_OBJECT: {
        NXObjectBase* store = v.pObj && JS_IsArrayObject(v.pObj) ? JS_ArrayStore(v.pObj) : nullptr;
        if (!store) return "{}";
        std::string s = "[";
        for (int i = 0; i < store->slotCount; ++i) s += (i ? "," : "") + JS_TestCanon(store->slots[i]);
        return s + "]";
    }
    default:
        return "<kind " + std::to_string(v.Kind()) + ">";
    }
}

class JSArrayTest : public JSRuntimeTest {
protected:
    void SetUp() override
    {
        JSRuntimeTest::SetUp();
        JS_SetUpArray(nullptr);
    }
    // An Array of the values (copied, flags 7 as "@@NewArray@@" places them).
    static RValue Array(std::vector<RValue> values)
    {
        RValue r = RValue_MakeUndefined();
        F_JS_NewArray(r, nullptr, nullptr, int(values.size()), values.data());
        return r;
    }
    static RValue Num(double d) { return RValue_MakeReal(d); }
    static std::string Canon(const RValue& v) { return JS_TestCanon(v); }
    static int Length(const RValue& a)
    {
        NXObjectBase* s = JS_ArrayStore(a.pObj);
        return s ? s->slotCount : -1;
    }
    static RValue At(const RValue& a, int i)
    {
        NXObjectBase* s = JS_ArrayStore(a.pObj);
        return s && i < s->slotCount ? s->slots[i] : RValue_MakeKind(VALUE_UNSET);
    }
};
