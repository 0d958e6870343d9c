// [[Put]] and [[Get]] on ordinary objects take a short way for the common
// cases (an own writable data property; a chain of ordinary objects): every
// state of a property gives what the full steps give, and a write of
// undefined over a data property stores it.
#include "JSRuntimeFixture.h"

#include "js/JS_Function.h"
#include "js/JS_Object.h"

#include <string>

namespace {

double s_setterGot = 0;
void KeepSetter(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    s_setterGot = argc > 0 && args[0].Kind() == VALUE_REAL ? args[0].val : -1;
}

class PropertyFastPath : public JSRuntimeTest {
protected:
    static void Define(NXObjectBase* o, const char* name, RValue v, uint32_t flags)
    {
        v.flags = flags;
        JS_DefineOwnProperty(o, name, &v, false);
    }
    static RValue Own(NXObjectBase* o, const char* name)
    {
        RValue v;
        JS_GetOwnProperty(o, &v, name);
        return v;
    }
};

TEST_F(PropertyFastPath, PutOverEveryStateOfAProperty)
{
    struct Case {
        const char* what;
        uint32_t flags;      // of the existing own property "p" (99: none)
        bool extensible;
        bool throwFlag;
        double expect;       // p's value afterwards (-1: absent)
        uint32_t expectFlags;
        const char* thrown;
    };
    const Case cases[] = {
        {"writable, all flags", 7, true, false, 9, 7, ""},
        {"writable, not enumerable", 6, true, false, 9, 6, ""},
        {"writable only", 4, true, true, 9, 4, ""},
        {"read-only", 3, true, false, 1, 3, ""},
        {"read-only, throwing", 1, true, true, 1, 1, "TypeError: NoMessage"},
        {"not extensible keeps the old value", 7, false, false, 1, 7, ""},
        {"absent", 99, true, false, 9, 7, ""},
        {"absent, not extensible", 99, false, true, -1, 0, "TypeError: NoMessage"},
    };
    for (const Case& c : cases) {
        NXObjectBase* o = NewObject();
        if (c.flags != 99) Define(o, "p", RValue_MakeReal(1), c.flags);
        if (!c.extensible) JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0);
        JS_Put(o, RValue_MakeReal(9), "p", c.throwFlag);
        EXPECT_EQ(Thrown(), c.thrown) << c.what;
        RValue v = Own(o, "p");
        if (c.expect < 0) {
            EXPECT_TRUE(JS_IsUnset(v)) << c.what;
            continue;
        }
        EXPECT_EQ(v.Kind(), VALUE_REAL) << c.what;
        EXPECT_EQ(v.val, c.expect) << c.what;
        EXPECT_EQ(v.flags & kJSAttributeMask, c.expectFlags) << c.what;
    }
}

TEST_F(PropertyFastPath, PutReachesSettersStringsAndUndefined)
{
    // An own accessor: its setter runs, the pair stays.
    NXObjectBase* o = NewObject();
    NXObjectBase* pair = JS_NewAccessorPair();
    pair->slots[1].pObj = JS_MakeNativeFunction(KeepSetter, 1, false);
    pair->slots[1].flags = 0;
    pair->slots[1].kind = VALUE_ACCESSOR;
    Define(o, "a", JS_MakeObjectValue(pair), 7);
    s_setterGot = 0;
    EXPECT_EQ(JS_Put(o, RValue_MakeReal(4), "a", true), 0);
    EXPECT_EQ(s_setterGot, 4);
    EXPECT_TRUE(JS_IsAccessorPair(Own(o, "a")));
    // Strings replace strings with their references (no leak, no early free).
    Define(o, "s", RValue_MakeReal(0), 7);
    for (const char* text : {"one", "two", "three"}) {
        RValue t = Str(text);
        JS_Put(o, t, "s", false);
        RValue_Release(t);
    }
    EXPECT_EQ(Text(Own(o, "s")), "three");
    // undefined over a data property is stored, with no runtime error.
    ClearError();
    EXPECT_EQ(JS_Put(o, RValue_MakeUndefined(), "s", true), 0);
    EXPECT_EQ(Own(o, "s").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(LastError(), "");
    // A writable property of the prototype: the write makes an own one.
    NXObjectBase* child = NewObject();
    JS_SetOwnObject(child, kJSPrototypeName, o, 0);
    Define(o, "inherited", RValue_MakeReal(1), 7);
    JS_Put(child, RValue_MakeReal(2), "inherited", false);
    EXPECT_EQ(Own(child, "inherited").val, 2);
    EXPECT_EQ(Own(o, "inherited").val, 1);
    // A read-only property of the prototype refuses the write.
    Define(o, "fixed", RValue_MakeReal(1), 1);
    JS_Put(child, RValue_MakeReal(2), "fixed", false);
    EXPECT_TRUE(JS_IsUnset(Own(child, "fixed")));
}

TEST_F(PropertyFastPath, GetAlongAChainOfOrdinaryObjects)
{
    NXObjectBase* a = NewObject();
    NXObjectBase* b = NewObject();
    NXObjectBase* c = NewObject();
    JS_SetOwnObject(b, kJSPrototypeName, a, 0);
    JS_SetOwnObject(c, kJSPrototypeName, b, 0);
    Define(a, "q", RValue_MakeReal(1), 7);
    Define(b, "r", RValue_MakeReal(2), 7);
    Define(c, "r", RValue_MakeReal(3), 7);  // shadows b's
    Define(a, "x", RValue_MakeReal(5), 7);  // "x" is an instance-variable slot
    struct Case {
        const char* name;
        double expect;  // -1: not found
    } const cases[] = {{"q", 1}, {"r", 3}, {"x", 5}, {"missing", -1}, {"", -1}};
    for (const Case& k : cases) {
        RValue v = RValue_MakeKind(VALUE_UNSET);
        JS_Get(c, &v, k.name);
        if (k.expect < 0) EXPECT_TRUE(JS_IsUnset(v)) << k.name;
        else EXPECT_EQ(v.val, k.expect) << k.name;
    }
    // A String object in the chain answers through its own routine.
    RValue text = Str("hey");
    RValue s = RValue_MakeUndefined();
    ASSERT_EQ(F_JS_ToObject(&s, text), 0);
    RValue_Release(text);
    JS_SetOwnObject(a, kJSPrototypeName, s.pObj, 0);
    RValue ch = RValue_MakeKind(VALUE_UNSET);
    JS_Get(c, &ch, "1");
    EXPECT_EQ(Text(ch), "e");
    RValue_Release(ch);
    RValue_Release(s);
}

} // namespace
