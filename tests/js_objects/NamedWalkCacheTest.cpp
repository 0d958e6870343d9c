// JS_Get and JS_Put remember where they found a name on an object (by the
// object and the name's pointer); every change that moves the answer must be
// seen by the next access: a property added or removed anywhere on the walk,
// a prototype replaced or cut, a value, attribute or accessor changed in
// place, a routine replaced, the object freed and another in its place, the
// caller's name buffer holding another text, the name tables changed.
#include "JSRuntimeFixture.h"

#include "core/Code_Variable.h"
#include "js/JS_Array.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

void OwnGives99(NXObjectBase* object, RValue* out, const char* name)
{
    if (std::strcmp(name, "x") == 0 || std::strcmp(name, "w") == 0) *out = RValue_MakeReal(99);
    else JS_OrdinaryGetOwnProperty(object, out, name);
}

int DefineRefuses(NXObjectBase*, const char*, const RValue*, bool) { return 0; }

void SetValue(NXObjectBase* o, const char* name, double v, uint32_t flags = kJSAttributeMask)
{
    JS_SetOwnValue(o, JS_MakeName(name), RValue_MakeReal(v), flags);
}

void Remove(NXObjectBase* o, const char* name)
{
    RValue r = RValue_MakeBool(false);
    JS_Delete(o, &r, name, false);
}

void ReplaceGetOwn(NXObjectBase* o)
{
    JS_RegisterRoutine(reinterpret_cast<const void*>(&OwnGives99), kJSRoutineGetOwn);
    JS_SetOwnValue(o, kJSGetOwnName, RValue_MakePtr(reinterpret_cast<void*>(&OwnGives99)), 0);
}

// The chain the reads go through: o -> p -> q, the name on q (in q's slot
// for "x", in q's list for "w"), "v" on q too with another value.
struct Chain {
    NXObjectBase* o = nullptr;
    NXObjectBase* p = nullptr;
    NXObjectBase* q = nullptr;
};

Chain MakeChain(const char* name)
{
    Chain c;
    c.q = JS_NewObjectRaw();
    JS_Put(c.q, RValue_MakeReal(1), name, false);
    JS_Put(c.q, RValue_MakeReal(30), "v", false);
    c.p = JS_NewObjectRaw();
    JS_SetOwnObject(c.p, kJSPrototypeName, c.q, 0);
    c.o = JS_NewObjectRaw();
    JS_SetOwnObject(c.o, kJSPrototypeName, c.p, 0);
    return c;
}

// An object a case makes beside the one written (null: none).
NXObjectBase* s_other = nullptr;

// The name buffer the accesses pass, as a caller's buffer would be reused.
char s_name[8];

struct GetCase {
    const char* what;
    void (*change)(Chain&, const char* name);
    double afterSlot, afterList;  // read of "x" (a slot name), of "w" (a list name); NaN: unset
};

struct PutCase {
    const char* what;
    void (*change)(NXObjectBase* o, const char* name);
    // The own property read back after the last put, of "x" (a slot name)
    // and of "w" (a list name); NaN: absent, 42: an accessor.
    double afterSlot, afterList;
    double setterGot;  // NaN: no setter ran
};

// The own property as it is stored (no routine asked): 42 for an accessor.
RValue StoredOwn(NXObjectBase* o, const char* name)
{
    RValue v;
    JS_OrdinaryGetOwnProperty(o, &v, name);
    return JS_IsAccessorPair(v) ? RValue_MakeReal(42) : v;
}

void Expect(const RValue& v, double expect, const std::string& what)
{
    if (std::isnan(expect)) {
        EXPECT_TRUE(JS_IsUnset(v)) << what << " kind " << v.Kind();
    } else {
        EXPECT_EQ(v.Kind(), VALUE_REAL) << what;
        EXPECT_EQ(v.val, expect) << what;
    }
}

}  // namespace

TEST_F(JSRuntimeTest, NamedGetsSeeEveryChangeAfterTheyRemembered)
{
    const double kAbsent = std::nan("");
    static const GetCase kCases[] = {
        {"nothing changed", [](Chain&, const char*) {}, 1, 1},
        {"value of the holder changed in place",
         [](Chain& c, const char* n) { JS_Put(c.q, RValue_MakeReal(3), n, false); }, 3, 3},
        {"own property added on the reader", [](Chain& c, const char* n) { SetValue(c.o, n, 8); }, 8, 8},
        {"property added on the middle object", [](Chain& c, const char* n) { JS_Put(c.p, RValue_MakeReal(6), n, false); },
         6, 6},
        {"prototype replaced",
         [](Chain& c, const char* n) {
             NXObjectBase* other = JS_NewObjectRaw();
             JS_Put(other, RValue_MakeReal(2), n, false);
             JS_SetOwnObject(c.p, kJSPrototypeName, other, 0);
         },
         2, 2},
        {"prototype link cut",
         [](Chain& c, const char*) { JS_SetOwnValue(c.o, kJSPrototypeName, RValue_MakeKind(VALUE_NULL), 0); }, kAbsent, kAbsent},
        {"holder's property deleted", [](Chain& c, const char* n) { Remove(c.q, n); }, kAbsent, kAbsent},
        {"accessor in the holder's place",
         [](Chain& c, const char* n) {
             Remove(c.q, n);
             RValue d = JS_MakeObjectValue(TestAccessorPair(), kJSEnumerable | kJSConfigurable);
             JS_DefineOwnProperty(c.q, n, &d, false);
         },
         42, 42},
        {"reader's [[GetOwnProperty]] replaced", [](Chain& c, const char*) { ReplaceGetOwn(c.o); }, 99, 99},
        {"middle object's [[GetOwnProperty]] replaced", [](Chain& c, const char*) { ReplaceGetOwn(c.p); }, 99, 99},
        {"holder's [[GetOwnProperty]] replaced", [](Chain& c, const char*) { ReplaceGetOwn(c.q); }, 99, 99},
        {"chain freed, a new one in its place",
         [](Chain& c, const char* n) {
             NXObjectBase_Free(c.o);
             NXObjectBase_Free(c.p);
             NXObjectBase_Free(c.q);
             c = MakeChain(n);
             JS_Put(c.q, RValue_MakeReal(5), n, false);
         },
         5, 5},
        {"the name buffer holds another text", [](Chain&, const char*) { std::strcpy(s_name, "v"); }, 30, 30},
        {"name tables changed: the name's slot is another",
         [](Chain& c, const char*) {
             // "x" and "y" swap slots: "x" is read from slot 3, which q
             // holds as "y" (a list name reads as before).
             JS_Put(c.q, RValue_MakeReal(12), "y", false);
             Code_Variable_AllocNameTables(0, 4);
             const char* names[] = {"reserved0", "reserved1", "y", "x"};
             for (int i = 0; i < 4; ++i) Code_Variable_SetName(names[i], kScopeSelf, i);
         },
         12, 1},
    };
    for (const char* name : {"x", "w"}) {
        for (const GetCase& c : kCases) {
            const std::string what = std::string(c.what) + " (" + name + ")";
            Code_Variable_AllocNameTables(0, 4);
            const char* names[] = {"reserved0", "reserved1", "x", "y"};
            for (int i = 0; i < 4; ++i) Code_Variable_SetName(names[i], kScopeSelf, i);
            std::strcpy(s_name, name);
            Chain chain = MakeChain(name);
            // Twice before (the second answered from what the first
            // remembered), once after the change, each with the caller's
            // buffer; the full walk (JS_GetProperty) says what is right.
            for (int i = 0; i < 2; ++i) {
                RValue v = RValue_MakeKind(VALUE_UNSET);
                EXPECT_EQ(JS_Get(chain.o, &v, s_name), 0) << what;
                Expect(v, 1, what + ": before");
                RValue_Release(v);
            }
            c.change(chain, name);
            RValue v = RValue_MakeKind(VALUE_UNSET);
            EXPECT_EQ(JS_Get(chain.o, &v, s_name), 0) << what;
            const double after = std::strcmp(name, "x") == 0 ? c.afterSlot : c.afterList;
            Expect(v, after, what + ": after the change");
            RValue walked = RValue_MakeKind(VALUE_UNSET);
            JS_GetProperty(chain.o, &walked, s_name);
            if (!JS_IsAccessorPair(walked)) Expect(walked, after, what + ": the full walk");
            RValue_Release(v);
        }
    }
    EXPECT_EQ(LastError(), "");
}

TEST_F(JSRuntimeTest, NamedPutsSeeEveryChangeAfterTheyRemembered)
{
    const double kAbsent = std::nan("");
    static const PutCase kCases[] = {
        {"nothing changed", [](NXObjectBase*, const char*) {}, 5, 5, kAbsent},
        {"made read-only in place",
         [](NXObjectBase* o, const char* n) {
             RValue d = RValue_MakeReal(4);
             d.flags = kJSEnumerable | kJSConfigurable;
             JS_DefineOwnProperty(o, n, &d, false);
         },
         4, 4, kAbsent},
        {"accessor in the value's place",
         [](NXObjectBase* o, const char* n) {
             // Put where the value lies: in its slot, in its node.
             const RValue pair = JS_MakeObjectValue(TestAccessorPair(), kJSEnumerable | kJSConfigurable);
             if (std::strcmp(n, "x") == 0) o->slots[Code_Variable_FindInstance("x")] = pair;
             else JS_SetOwnValue(o, JS_MakeName(n), pair, pair.flags);
         },
         42, 42, 5},
        {"deleted", [](NXObjectBase* o, const char* n) { Remove(o, n); }, 5, 5, kAbsent},
        {"deleted, its node taken by another object",
         [](NXObjectBase* o, const char* n) {
             s_other = JS_NewObjectRaw();
             Remove(o, n);
             SetValue(s_other, n, 9);  // a pooled node: the one just let go
         },
         5, 5, kAbsent},
        {"deleted from an object that refuses new properties",
         [](NXObjectBase* o, const char* n) {
             Remove(o, n);
             JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0);
         },
         kAbsent, kAbsent, kAbsent},
        {"made not extensible in place (a list property keeps its value)",
         [](NXObjectBase* o, const char*) { JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0); }, 5, 4,
         kAbsent},
        {"[[DefineOwnProperty]] replaced",
         [](NXObjectBase* o, const char*) {
             JS_RegisterRoutine(reinterpret_cast<const void*>(&DefineRefuses), kJSRoutineDefine);
             JS_SetOwnValue(o, kJSDefineName, RValue_MakePtr(reinterpret_cast<void*>(&DefineRefuses)), 0);
         },
         4, 4, kAbsent},
        {"[[GetOwnProperty]] replaced (its answer is read-only)", [](NXObjectBase* o, const char*) { ReplaceGetOwn(o); },
         4, 4, kAbsent},
        {"the name buffer holds another text", [](NXObjectBase*, const char*) { std::strcpy(s_name, "v"); }, 4, 4,
         kAbsent},
    };
    for (const char* name : {"x", "w"}) {
        for (const PutCase& c : kCases) {
            const std::string what = std::string(c.what) + " (" + name + ")";
            std::strcpy(s_name, name);
            NXObjectBase* o = JS_NewObjectRaw();
            JS_Put(o, RValue_MakeReal(1), name, false);
            g_TestSetterGot = std::nan("");
            s_other = nullptr;
            // Twice before (the second through what the first remembered).
            EXPECT_EQ(JS_Put(o, RValue_MakeReal(3), s_name, false), 0) << what;
            EXPECT_EQ(JS_Put(o, RValue_MakeReal(4), s_name, false), 0) << what;
            c.change(o, name);
            EXPECT_EQ(JS_Put(o, RValue_MakeReal(5), s_name, false), 0) << what;
            Expect(StoredOwn(o, name), std::strcmp(name, "x") == 0 ? c.afterSlot : c.afterList, what + ": read back");
            if (std::isnan(c.setterGot)) EXPECT_TRUE(std::isnan(g_TestSetterGot)) << what;
            else EXPECT_EQ(g_TestSetterGot, c.setterGot) << what;
            if (s_other) Expect(StoredOwn(s_other, name), 9, what + ": the other object's own");
            if (std::strcmp(s_name, "v") == 0) {
                Expect(StoredOwn(o, "v"), 5, what + ": the other name written");
            }
        }
    }
    // An object freed and another taken in its place: the new object's own
    // property is written, not a node of the old one.
    NXObjectBase* o = JS_NewObjectRaw();
    JS_Put(o, RValue_MakeReal(1), "w", false);
    JS_Put(o, RValue_MakeReal(2), "w", false);
    NXObjectBase_Free(o);
    NXObjectBase* again = JS_NewObjectRaw();
    JS_Put(again, RValue_MakeReal(1), "w", false);
    JS_SetOwnValue(again, JS_MakeName("w"), RValue_MakeReal(1), kJSEnumerable);  // read-only
    JS_Put(again, RValue_MakeReal(7), "w", false);
    Expect(StoredOwn(again, "w"), 1, "freed and taken again");
    EXPECT_EQ(LastError(), "");
}
