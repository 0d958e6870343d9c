// A member's remembered walk serves the other objects a constructor makes:
// a read recorded on one instance answers another one through their shared
// prototype record (which has no [[GetOwnProperty]] of its own), and a write
// that adds a property remembers its look along the prototype's chain, to
// its end. Every change that moves the answer must be seen by the next
// access: on the other instance itself, on its prototype, on the record's
// own chain, a routine replaced in place, a link replaced in place.
#include "JSRuntimeFixture.h"

#include "js/JS_Array.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

void OwnGives99(NXObjectBase* object, RValue* out, const char* name)
{
    if (std::strcmp(name, "m") == 0 || std::strcmp(name, "z") == 0 || std::strcmp(name, "x") == 0)
        *out = RValue_MakeReal(99);
    else
        JS_OrdinaryGetOwnProperty(object, out, name);
}

void SetGetOwn(NXObjectBase* o, const void* routine)
{
    JS_RegisterRoutine(routine, kJSRoutineGetOwn);
    JS_SetOwnValue(o, kJSGetOwnName, RValue_MakePtr(const_cast<void*>(routine)), 0);
}

void SetValue(NXObjectBase* o, const char* name, double v, uint32_t flags = kJSAttributeMask)
{
    RValue d = RValue_MakeReal(v);
    d.flags = flags;
    JS_DefineOwnProperty(o, name, &d, false);
}

// A constructor's objects: a prototype record (no routines of its own,
// Object.prototype behind it) and two instances made on it.
struct Family {
    NXObjectBase* record = nullptr;
    NXObjectBase* a = nullptr;
    NXObjectBase* b = nullptr;
};

class SharedWalk : public JSRuntimeTest {
protected:
    Family MakeFamily()
    {
        Family f;
        f.record = JS_NewPrototypeRecord(NewObject());
        const void* ordinary = reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty);
        f.a = JS_NewObjectOf(f.record, kJSSharedClassObject, ordinary);
        f.b = JS_NewObjectOf(f.record, kJSSharedClassObject, ordinary);
        return f;
    }
    // What the whole walk finds, as a number (-1: nothing, -2: not a number).
    static double Walked(NXObjectBase* o, const char* name)
    {
        RValue v;
        JS_GetProperty(o, &v, name);
        if (JS_IsUnset(v)) return -1;
        return v.Kind() == VALUE_REAL ? v.val : -2;
    }
    static double Member(NXObjectBase* o, const JS_MemberKey& key, JS_MemberCache& cache)
    {
        RValue v = RValue_MakeKind(VALUE_UNSET);
        JS_GetMember(o, key, &v, &cache);
        const double d = JS_IsUnset(v) || v.Kind() == VALUE_UNDEFINED ? -1 : v.Kind() == VALUE_REAL ? v.val : -2;
        RValue_Release(v);
        return d;
    }
};

TEST_F(SharedWalk, ReadOnAnotherInstanceSeesEveryChange)
{
    struct Case {
        const char* what;
        std::function<void(Family&)> change;
    };
    const Case cases[] = {
        {"nothing changed", [](Family&) {}},
        {"the other instance has its own", [](Family& f) { SetValue(f.b, "m", 7); SetValue(f.b, "x", 7); }},
        {"the other instance has another prototype",
         [](Family& f) {
             NXObjectBase* other = JS_NewPrototypeRecord(f.record);
             SetValue(other, "m", 9);
             SetValue(other, "x", 9);
             JS_SetOwnObject(f.b, kJSPrototypeName, other, 0);
         }},
        {"the record's value replaced in place", [](Family& f) { SetValue(f.record, "m", 6); SetValue(f.record, "x", 6); }},
        {"the record's value deleted",
         [](Family& f) {
             RValue r = RValue_MakeBool(false);
             JS_Delete(f.record, &r, "m", false);
             f.record->slots[2] = RValue_MakeKind(VALUE_UNSET);
         }},
        {"the record gains a routine of its own",
         [](Family& f) { SetGetOwn(f.record, reinterpret_cast<const void*>(&OwnGives99)); }},
        {"the routine the record inherits replaced in place",
         [](Family&) { SetGetOwn(g_JSObjectPrototype, reinterpret_cast<const void*>(&OwnGives99)); }},
        {"the record linked to an object of another routine",
         [](Family& f) {
             NXObjectBase* odd = NewObject();
             SetGetOwn(odd, reinterpret_cast<const void*>(&OwnGives99));
             JS_SetOwnObject(f.record, kJSPrototypeName, odd, 0);
         }},
        {"the record linked to another ordinary object",
         [](Family& f) { JS_SetOwnObject(f.record, kJSPrototypeName, NewObject(), 0); }},
    };
    for (const char* name : {"m", "x"}) {  // a listed property and one in a slot
        for (const Case& c : cases) {
            Family f = MakeFamily();
            SetValue(f.record, name, 5);
            const JS_MemberKey key = JS_MakeMemberKey(name, -1);
            JS_MemberCache cache;
            EXPECT_EQ(Member(f.a, key, cache), 5) << c.what << " " << name;
            c.change(f);
            EXPECT_EQ(Member(f.b, key, cache), Walked(f.b, name)) << c.what << " " << name;
            EXPECT_EQ(Member(f.a, key, cache), Walked(f.a, name)) << c.what << " " << name;
            SetGetOwn(g_JSObjectPrototype, reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty));
        }
    }
}

TEST_F(SharedWalk, AddingWriteSeesEveryChangeAlongTheChain)
{
    struct Case {
        const char* what;
        std::function<void(Family&)> change;
        double own;     // b's own "z" afterwards (-1: none)
        double setter;  // what the setter was given (0: not called)
    };
    const auto accessor = [](NXObjectBase* o) {
        RValue d = JS_MakeObjectValue(TestAccessorPair(), kJSAttributeMask);
        JS_DefineOwnProperty(o, "z", &d, false);
    };
    const Case cases[] = {
        {"nothing changed", [](Family&) {}, 2, 0},
        {"the record gains a setter", [&](Family& f) { accessor(f.record); }, -1, 2},
        {"Object.prototype gains a setter", [&](Family&) { accessor(g_JSObjectPrototype); }, -1, 2},
        {"the record gains a read-only value", [](Family& f) { SetValue(f.record, "z", 5, 0); }, -1, 0},
        {"the record gains a writable value", [](Family& f) { SetValue(f.record, "z", 5); }, 2, 0},
        {"the other instance has another prototype with a setter",
         [&](Family& f) {
             NXObjectBase* other = NewObject();
             accessor(other);
             JS_SetOwnObject(f.b, kJSPrototypeName, other, 0);
         }, -1, 2},
        {"the chain's end linked in place to an object with a setter",
         [&](Family&) {
             NXObjectBase* beyond = JS_NewObjectRaw();
             JS_SetOwnObject(beyond, kJSPrototypeName, nullptr, 0);
             accessor(beyond);
             JS_SetOwnObject(g_JSObjectPrototype, kJSPrototypeName, beyond, 0);
         }, -1, 2},
        {"the other instance made not extensible",
         [](Family& f) { JS_SetOwnValue(f.b, kJSExtensibleName, RValue_MakeReal(0), 0); }, -1, 0},
    };
    for (const Case& c : cases) {
        Family f = MakeFamily();
        const JS_MemberKey key = JS_MakeMemberKey("z", -1);
        JS_MemberCache put, above;
        EXPECT_EQ(JS_PutMember(f.a, key, RValue_MakeReal(1), &put, &above), 0) << c.what;
        RValue own;
        JS_GetOwnProperty(f.a, &own, "z");
        EXPECT_EQ(own.Kind() == VALUE_REAL ? own.val : -1, 1) << c.what;
        c.change(f);
        g_TestSetterGot = 0;
        EXPECT_EQ(JS_PutMember(f.b, key, RValue_MakeReal(2), &put, &above), 0) << c.what;
        EXPECT_EQ(g_TestSetterGot, c.setter) << c.what;
        JS_GetOwnProperty(f.b, &own, "z");
        if (c.own < 0) {
            EXPECT_TRUE(JS_IsUnset(own)) << c.what;
        } else {
            EXPECT_EQ(own.Kind() == VALUE_REAL ? own.val : -1, c.own) << c.what;
            EXPECT_EQ(own.flags & kJSAttributeMask, kJSAttributeMask) << c.what;
        }
        JS_SetOwnObject(g_JSObjectPrototype, kJSPrototypeName, nullptr, 0);
        RValue r = RValue_MakeBool(false);
        JS_Delete(g_JSObjectPrototype, &r, "z", false);
    }
}

// An Array's own look-up answers a name that is no index as an ordinary
// object's does, so a member's walk through arrays is remembered too: a read
// recorded on one array then answers it and another array. Every change
// that moves the answer must be seen, and an index name never takes the
// remembered walk. The answers are JS_Get's, by text, the whole way.
TEST_F(SharedWalk, ArrayMemberReadsSeeEveryChange)
{
    JS_SetUpArray(nullptr);
    struct Arrays {
        NXObjectBase* a = nullptr;
        NXObjectBase* b = nullptr;
    };
    struct Case {
        const char* what;
        std::function<void(Arrays&)> change;
    };
    const Case cases[] = {
        {"nothing changed", [](Arrays&) {}},
        {"the other array has its own", [](Arrays& r) { SetValue(r.b, "m", 7); }},
        {"the first array has its own", [](Arrays& r) { SetValue(r.a, "m", 8); }},
        {"Array.prototype's value replaced", [](Arrays&) { SetValue(g_JSArrayPrototype, "m", 6); }},
        {"Array.prototype's value deleted",
         [](Arrays&) {
             RValue r = RValue_MakeBool(false);
             JS_Delete(g_JSArrayPrototype, &r, "m", false);
         }},
        {"Array.prototype's value made a getter",
         [](Arrays&) { JS_SetOwnObject(g_JSArrayPrototype, JS_MakeName("m"), TestAccessorPair(), kJSAttributeMask); }},
        {"the array's own routine replaced in place",
         [](Arrays& r) { SetGetOwn(r.a, reinterpret_cast<const void*>(&OwnGives99)); }},
        {"the other array's own routine replaced in place",
         [](Arrays& r) { SetGetOwn(r.b, reinterpret_cast<const void*>(&OwnGives99)); }},
        {"the array linked to another prototype",
         [](Arrays& r) {
             NXObjectBase* other = NewObject();
             SetValue(other, "m", 9);
             JS_SetOwnObject(r.a, kJSPrototypeName, other, 0);
         }},
        {"the array's length changed", [](Arrays& r) { JS_ArrayStore_SetLength(JS_ArrayStore(r.a), 5); }},
        {"the array's length replaced by a value", [](Arrays& r) { SetValue(r.a, "length", 11); }},
        {"the length getter's handler replaced in place",
         [](Arrays& r) {
             NXObjectBase* pair = JS_FindOwnNode(r.a, "length")->value.pObj;
             JS_ReadyAccessorPair(pair);
             NXObjectBase* getter = pair->slots[0].pObj;
             NXObjectBase* other = TestAccessorPair()->slots[0].pObj;
             JS_FindOwnNode(getter, kJSCallCppName)->value.ptr = JS_FindOwnNode(other, kJSCallCppName)->value.ptr;
         }},
    };
    // What JS_Get answers (-1: nothing or undefined, -2: not a number).
    const auto got = [](NXObjectBase* o, const char* name) {
        RValue v = RValue_MakeKind(VALUE_UNSET);
        JS_Get(o, &v, name);
        const double d = JS_IsUnset(v) || v.Kind() == VALUE_UNDEFINED ? -1 : v.Kind() == VALUE_REAL ? v.val : -2;
        RValue_Release(v);
        return d;
    };
    for (const char* name : {"m", "length", "0", "1"}) {
        for (const Case& c : cases) {
            Arrays r{JS_NewArrayObject(2), JS_NewArrayObject(3)};
            JS_ArrayStore_Set(JS_ArrayStore(r.a), 0, RValue_MakeReal(30));
            JS_ArrayStore_Set(JS_ArrayStore(r.b), 1, RValue_MakeReal(31));
            SetValue(g_JSArrayPrototype, "m", 5);
            SetValue(g_JSArrayPrototype, "1", 4);
            const JS_MemberKey key = JS_MakeMemberKey(name, -1);
            JS_MemberCache cache;
            EXPECT_EQ(Member(r.a, key, cache), got(r.a, name)) << c.what << " " << name;
            EXPECT_EQ(Member(r.b, key, cache), got(r.b, name)) << c.what << " " << name;
            EXPECT_EQ(Member(r.a, key, cache), got(r.a, name)) << c.what << " " << name;
            c.change(r);
            EXPECT_EQ(Member(r.a, key, cache), got(r.a, name)) << c.what << " " << name;
            EXPECT_EQ(Member(r.b, key, cache), got(r.b, name)) << c.what << " " << name;
            EXPECT_EQ(Member(r.a, key, cache), got(r.a, name)) << c.what << " " << name;
            RValue out = RValue_MakeBool(false);
            JS_Delete(g_JSArrayPrototype, &out, "m", false);
            JS_Delete(g_JSArrayPrototype, &out, "1", false);
        }
    }
    // The length getter remembered from the last read sees its handler
    // replaced in place (the comparisons above go through it on both sides).
    NXObjectBase* a = JS_NewArrayObject(2);
    NXObjectBase* pair = JS_FindOwnNode(a, "length")->value.pObj;
    EXPECT_EQ(got(a, "length"), 2) << "through the deferred getter";
    JS_ReadyAccessorPair(pair);
    EXPECT_EQ(got(a, "length"), 2);
    EXPECT_EQ(got(a, "length"), 2);
    NXObjectBase* getter = pair->slots[0].pObj;
    JS_FindOwnNode(getter, kJSCallCppName)->value.ptr =
        JS_FindOwnNode(TestAccessorPair()->slots[0].pObj, kJSCallCppName)->value.ptr;
    EXPECT_EQ(got(a, "length"), 42);
    JS_SetOwnValue(getter, kJSCallScriptName, RValue_MakePtr(nullptr), 0);
    EXPECT_EQ(got(a, "length"), 42) << "a script node added (naming no script)";
}

// A member read or write on another object than the one its cache recorded
// asks that object's own property: the value found must be what the full
// look-up finds first, and a store must leave what the member write without
// it leaves (JS_PutMember with its caches: value, attributes, setter calls),
// for every kind of own property and object.
int DefineRefuses(NXObjectBase*, const char*, const RValue*, bool) { return 1; }

TEST_F(SharedWalk, AnotherObjectsOwnMemberIsWhatTheWalkFinds)
{
    struct Case {
        const char* what;
        std::function<void(NXObjectBase*, const char*)> prepare;
    };
    const Case cases[] = {
        {"no own property", [](NXObjectBase*, const char*) {}},
        {"a writable value", [](NXObjectBase* o, const char* n) { SetValue(o, n, 3); }},
        {"a read-only value", [](NXObjectBase* o, const char* n) { SetValue(o, n, 3, kJSEnumerable | kJSConfigurable); }},
        {"an accessor pair",
         [](NXObjectBase* o, const char* n) { JS_SetOwnObject(o, JS_MakeName(n), TestAccessorPair(), kJSAttributeMask); }},
        {"another [[GetOwnProperty]]",
         [](NXObjectBase* o, const char* n) {
             SetValue(o, n, 3);
             SetGetOwn(o, reinterpret_cast<const void*>(&OwnGives99));
         }},
        {"another [[DefineOwnProperty]]",
         [](NXObjectBase* o, const char* n) {
             SetValue(o, n, 3);
             JS_RegisterRoutine(reinterpret_cast<const void*>(&DefineRefuses), kJSRoutineDefine);
             JS_SetOwnValue(o, kJSDefineName, RValue_MakePtr(reinterpret_cast<void*>(&DefineRefuses)), 0);
         }},
        {"not extensible, a writable value",
         [](NXObjectBase* o, const char* n) {
             SetValue(o, n, 3);
             JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0);
         }},
        {"the value on the prototype only", [](NXObjectBase* o, const char* n) { SetValue(JS_PrototypeOf(o), n, 4); }},
    };
    const RValue values[] = {RValue_MakeReal(8), RValue_MakeUndefined(), RValue_MakeBool(true)};
    for (const char* name : {"m", "x"}) {
        const JS_MemberKey key = JS_MakeMemberKey(name, -1);
        for (const Case& c : cases) {
            // The read: a value found only where the object's own look-up
            // (the ordinary one) has it; the same value.
            {
                Family f = MakeFamily();
                c.prepare(f.a, name);
                RValue own = RValue_MakeKind(VALUE_UNSET);
                JS_GetOwnProperty(f.a, &own, name);
                const RValue* found = JS_OrdinaryOwnMember(f.a, key);
                const bool ordinary = JS_FindOwnNode(f.a, kJSGetOwnName)->value.ptr ==
                                      reinterpret_cast<void*>(&JS_OrdinaryGetOwnProperty);
                EXPECT_EQ(found != nullptr, ordinary && !JS_IsUnset(own)) << c.what << " " << name;
                if (found) {
                    EXPECT_TRUE(JS_SameValue(*found, own)) << c.what << " " << name;
                }
            }
            // The write, against JS_Put on a twin.
            for (const RValue& v : values) {
                Family f = MakeFamily();
                c.prepare(f.a, name);
                c.prepare(f.b, name);
                g_TestSetterGot = 0;
                JS_MemberCache put, above, twinPut, twinAbove;
                if (!JS_StoreOrdinaryOwnMember(f.a, key, v)) JS_PutMember(f.a, key, v, &put, &above);
                const double setterA = g_TestSetterGot;
                g_TestSetterGot = 0;
                JS_PutMember(f.b, key, v, &twinPut, &twinAbove);
                EXPECT_EQ(setterA, g_TestSetterGot) << c.what << " " << name;
                RValue a = RValue_MakeKind(VALUE_UNSET), b = RValue_MakeKind(VALUE_UNSET);
                JS_OrdinaryGetOwnProperty(f.a, &a, name);
                JS_OrdinaryGetOwnProperty(f.b, &b, name);
                EXPECT_EQ(a.Kind(), b.Kind()) << c.what << " " << name;
                EXPECT_EQ(a.flags & kJSAttributeMask, b.flags & kJSAttributeMask) << c.what << " " << name;
                if (!JS_IsAccessorPair(a) && a.Kind() == b.Kind()) {
                    EXPECT_TRUE(a.Kind() == VALUE_BOOL ? a.val == b.val : JS_SameValue(a, b)) << c.what << " " << name;
                }
            }
        }
    }
    // The global object is never asked this way.
    EXPECT_EQ(JS_OrdinaryOwnMember(g_GlobalObject, JS_MakeMemberKey("m", -1)), nullptr);
}

}  // namespace
