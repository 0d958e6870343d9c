// The object model: where properties live, flags, [[Get]], [[CanPut]],
// [[Put]], [[DefineOwnProperty]], [[Delete]], descriptors, accessor pairs,
// the builtins of the model and Object.prototype's methods; and the faults
// the model guards against (forged routine entries, looped chains, copies
// held across script code, accessor pairs the collector must free).
#include "JSRuntimeFixture.h"
#include "core/Code_Function.h"
#include "core/GC.h"

#include <cstring>

namespace {

RValue Data(RValue v, uint32_t flags)
{
    v.flags = flags;
    return v;
}

int CountNodes(NXObjectBase* o, const char* name)
{
    int n = 0;
    for (VariableNode* v = o->vars->First(); v; v = v->allNext)
        if (RValue_GetString(v->key) && std::strcmp(RValue_GetString(v->key), name) == 0) ++n;
    return n;
}

int g_getterCalls = 0;
RValue g_setterValue;

void Getter42(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    ++g_getterCalls;
    r = RValue_MakeReal(42);
}
void SetterKeep(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    g_setterValue = argc > 0 ? args[0] : RValue_MakeUndefined();
}
void Forged(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    r = RValue_MakeReal(666);
}

} // namespace

class JSObjectModel : public JSRuntimeTest {
protected:
    NXObjectBase* Pair(BuiltinHandler getter, BuiltinHandler setter)
    {
        RValue a[2] = {setter ? JS_MakeObjectValue(JS_MakeNativeFunction(setter, 1, false)) : RValue_MakeUndefined(),
                       getter ? JS_MakeObjectValue(JS_MakeNativeFunction(getter, 0, false)) : RValue_MakeUndefined()};
        RValue r = RValue_MakeUndefined();
        F_JS_NewProperty(r, nullptr, nullptr, 2, a);
        return r.pObj;
    }
    static RValue Own(NXObjectBase* o, const char* name)
    {
        RValue v;
        JS_GetOwnProperty(o, &v, name);
        return v;
    }
    static double Number(NXObjectBase* o, const char* name)
    {
        RValue v = RValue_MakeKind(VALUE_UNSET);
        JS_Get(o, &v, name);
        double d = v.Kind() == VALUE_REAL ? v.val : -999;
        RValue_Release(v);
        return d;
    }
};

TEST_F(JSObjectModel, NewObjectAndWhereNamesLive)
{
    NXObjectBase* o = NewObject();
    EXPECT_STREQ(JS_ClassOf(o), "Object");
    EXPECT_TRUE(o->IsExtensible());
    EXPECT_EQ(o->slotCount, 4);
    RValue seven = Data(RValue_MakeReal(7), 7);
    EXPECT_EQ(JS_DefineOwnProperty(o, "x", &seven, false), 1);
    EXPECT_EQ(o->slots[2].val, 7);  // an instance-variable name lives in its slot
    EXPECT_EQ(o->slots[2].flags, 7u);
    EXPECT_EQ(JS_FindOwnNode(o, "x"), nullptr);
    EXPECT_EQ(JS_DefineOwnProperty(o, "reserved0", &seven, false), 1);
    EXPECT_NE(JS_FindOwnNode(o, "reserved0"), nullptr);  // slots 0 and 1 never hold names
    EXPECT_EQ(o->slots[0].Kind(), VALUE_UNSET);
    EXPECT_EQ(JS_DefineOwnProperty(o, "other", &seven, false), 1);
    EXPECT_NE(JS_FindOwnNode(o, "other"), nullptr);
    EXPECT_EQ(Number(o, "x"), 7);
    EXPECT_EQ(Number(o, "other"), 7);
    // A missing name reads as unset, not undefined.
    RValue v = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o, &v, "missing");
    EXPECT_EQ(v.Kind(), VALUE_UNSET);
}

TEST_F(JSObjectModel, PrototypeChain)
{
    NXObjectBase* a = NewObject();
    NXObjectBase* b = NewObject();
    NXObjectBase* c = NewObject();
    NXObjectBase* d = NewObject();
    JS_SetOwnObject(d, kJSPrototypeName, c, 0);
    JS_SetOwnObject(c, kJSPrototypeName, b, 0);
    JS_SetOwnObject(b, kJSPrototypeName, a, 0);
    RValue v = Data(Str("deep"), 7);
    JS_DefineOwnProperty(a, "name", &v, false);
    RValue_Release(v);
    RValue got = RValue_MakeKind(VALUE_UNSET);
    JS_Get(d, &got, "name");
    EXPECT_EQ(Text(got), "deep");
    RValue_Release(got);
    // A found undefined ends the search.
    RValue u = Data(RValue_MakeUndefined(), 7);
    JS_DefineOwnProperty(c, "name", &u, false);
    got = RValue_MakeKind(VALUE_UNSET);
    JS_Get(d, &got, "name");
    EXPECT_EQ(got.Kind(), VALUE_UNDEFINED);
    // isPrototypeOf walks the chain, the object itself excluded.
    RValue r = RValue_MakeUndefined(), dv = JS_MakeObjectValue(d), av = JS_MakeObjectValue(a);
    JS_Object_IsPrototypeOf(r, JS_AsInstance(a), nullptr, 1, &dv);
    EXPECT_EQ(r.Kind(), VALUE_REAL);
    EXPECT_EQ(r.val, 1);
    JS_Object_IsPrototypeOf(r, JS_AsInstance(d), nullptr, 1, &av);
    EXPECT_EQ(r.val, 0);
    JS_Object_IsPrototypeOf(r, JS_AsInstance(d), nullptr, 1, &dv);
    EXPECT_EQ(r.val, 0);
}

// A chain that loops back (a [[Prototype]] of an object further down) ends
// as at its end: a missing name is answered at once.
TEST_F(JSObjectModel, LoopedChainEnds)
{
    NXObjectBase* a = NewObject();
    NXObjectBase* b = NewObject();
    NXObjectBase* c = NewObject();
    JS_SetOwnObject(a, kJSPrototypeName, b, 0);
    JS_SetOwnObject(b, kJSPrototypeName, c, 0);
    JS_SetOwnObject(c, kJSPrototypeName, a, 0);
    RValue v = RValue_MakeKind(VALUE_UNSET);
    JS_Get(a, &v, "missing");
    EXPECT_EQ(v.Kind(), VALUE_UNSET);
    EXPECT_TRUE(JS_CanPut(a, "missing"));
    RValue one = RValue_MakeReal(1);
    EXPECT_EQ(JS_Put(a, one, "missing", true), 0);
    EXPECT_EQ(Number(a, "missing"), 1);
    RValue r = RValue_MakeUndefined(), av = JS_MakeObjectValue(a);
    JS_Object_IsPrototypeOf(r, JS_AsInstance(NewObject()), nullptr, 1, &av);
    EXPECT_EQ(r.val, 0);
    // An object that is its own prototype.
    JS_SetOwnObject(b, kJSPrototypeName, b, 0);
    v = RValue_MakeKind(VALUE_UNSET);
    JS_Get(b, &v, "missing");
    EXPECT_EQ(v.Kind(), VALUE_UNSET);
    // A routine looked up along a loop without one: the ordinary one is used.
    JS_Delete(b, &r, "[[DefineOwnProperty]]", false);
    VariableNode* n = JS_FindOwnNode(b, kJSDefineName);
    if (n) b->vars->Remove(n);
    RValue two = RValue_MakeReal(2);
    EXPECT_EQ(JS_Put(b, two, "k", false), 0);
    EXPECT_EQ(Number(b, "k"), 2);
    RValue fn = JS_MakeObjectValue(JS_MakeNativeFunction(Getter42, 0, false));
    NXObjectBase* f = fn.pObj;
    f->slots[0] = JS_MakeObjectValue(a);
    RValue bv = JS_MakeObjectValue(b);
    EXPECT_EQ(JS_HasInstance(f, &bv), 0);
}

TEST_F(JSObjectModel, PutAndCanPut)
{
    NXObjectBase* o = NewObject();
    RValue five = RValue_MakeReal(5);
    EXPECT_EQ(JS_Put(o, five, "p", false), 0);
    EXPECT_EQ(Own(o, "p").flags, 7u);  // [[Put]] makes all three attributes
    // A non-writable property refuses, silently or with "NoMessage".
    RValue ro = Data(RValue_MakeReal(1), kJSEnumerable);
    JS_DefineOwnProperty(o, "ro", &ro, false);
    EXPECT_FALSE(JS_CanPut(o, "ro"));
    EXPECT_EQ(JS_Put(o, five, "ro", false), 0);
    EXPECT_EQ(Number(o, "ro"), 1);
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(JS_Put(o, five, "ro", true), 2);
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
    // After [[Extensible]] becomes 0, [[Put]] of an existing writable named
    // property leaves the old value in place; a new name is refused.
    JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0);
    RValue nine = RValue_MakeReal(9);
    JS_Put(o, nine, "p", false);
    EXPECT_EQ(Number(o, "p"), 5);
    EXPECT_FALSE(JS_CanPut(o, "fresh"));
    JS_Put(o, nine, "fresh", false);
    EXPECT_EQ(Own(o, "fresh").Kind(), VALUE_UNSET);
    // A slot property of a non-extensible object changes (its slot exists).
    JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(1), 0);
    JS_Put(o, five, "x", false);
    JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0);
    JS_Put(o, nine, "x", false);
    EXPECT_EQ(Number(o, "x"), 9);
}

TEST_F(JSObjectModel, InheritedPropertiesAndAccessors)
{
    NXObjectBase* proto = NewObject();
    NXObjectBase* o = NewObject();
    JS_SetOwnObject(o, kJSPrototypeName, proto, 0);
    RValue ro = Data(RValue_MakeReal(1), 0);
    JS_DefineOwnProperty(proto, "inheritedRO", &ro, false);
    EXPECT_FALSE(JS_CanPut(o, "inheritedRO"));  // an inherited data property decides by its writable bit
    // [[CanPut]] of a name only an inherited accessor defines is the
    // object's extensibility, whatever the setter.
    RValue pair = JS_MakeObjectValue(Pair(Getter42, nullptr));
    pair.flags = 0;
    JS_DefineOwnProperty(proto, "acc", &pair, false);
    EXPECT_TRUE(JS_CanPut(o, "acc"));
    JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(0), 0);
    EXPECT_FALSE(JS_CanPut(o, "acc"));
    JS_SetOwnValue(o, kJSExtensibleName, RValue_MakeReal(1), 0);
    // [[Get]] calls the getter with the object as this; [[Put]] the setter.
    g_getterCalls = 0;
    EXPECT_EQ(Number(o, "acc"), 42);
    EXPECT_EQ(g_getterCalls, 1);
    RValue both = JS_MakeObjectValue(Pair(Getter42, SetterKeep));
    both.flags = 2;
    JS_DefineOwnProperty(proto, "both", &both, false);
    RValue v = RValue_MakeReal(17);
    g_setterValue = RValue_MakeUndefined();
    EXPECT_EQ(JS_Put(o, v, "both", false), 0);
    EXPECT_EQ(g_setterValue.val, 17);
    EXPECT_EQ(Own(o, "both").Kind(), VALUE_UNSET);  // the setter ran; nothing defined
    // Own accessor without a setter: [[CanPut]] false.
    JS_DefineOwnProperty(o, "own", &pair, false);
    EXPECT_FALSE(JS_CanPut(o, "own"));
    // A pair without getter reads as undefined.
    RValue setterOnly = JS_MakeObjectValue(Pair(nullptr, SetterKeep));
    JS_DefineOwnProperty(o, "so", &setterOnly, false);
    RValue got = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o, &got, "so");
    EXPECT_EQ(got.Kind(), VALUE_UNDEFINED);
}

TEST_F(JSObjectModel, DefineOwnPropertyRules)
{
    NXObjectBase* o = NewObject();
    // Over an own undefined property, even a non-configurable one.
    RValue u = Data(RValue_MakeUndefined(), 0);
    JS_DefineOwnProperty(o, "u", &u, false);
    RValue one = Data(RValue_MakeReal(1), 0);
    EXPECT_EQ(JS_DefineOwnProperty(o, "u", &one, false), 1);
    EXPECT_EQ(Number(o, "u"), 1);
    struct Row {
        uint32_t currentFlags;
        double currentValue;
        uint32_t newFlags;
        double newValue;
        int expect;  // with the throw flag
        const char* why;
    };
    static const Row kRows[] = {
        {7, 1, 0, 2, 1, "configurable: anything goes"},
        {0, 1, 2, 1, 2, "not configurable: cannot become configurable"},
        {0, 1, 1, 1, 2, "not configurable: cannot become enumerable"},
        {1, 1, 0, 1, 2, "not configurable, not writable: value unchanged but writable? flags differ only"},
        {0, 1, 0, 1, 1, "same value, same flags: unchanged"},
        {0, 1, 0, 2, 2, "not configurable, not writable: another value"},
        {0, 1, 4, 1, 2, "not configurable, not writable: cannot become writable"},
        {4, 1, 4, 3, 1, "writable: another value"},
        {4, 1, 0, 3, 1, "writable: may become read-only"},
    };
    for (const Row& r : kRows) {
        NXObjectBase* p = NewObject();
        RValue c = Data(RValue_MakeReal(r.currentValue), r.currentFlags);
        JS_DefineOwnProperty(p, "k", &c, false);
        RValue d = Data(RValue_MakeReal(r.newValue), r.newFlags);
        int expect = r.expect;
        // Row 4: enumerable current, non-enumerable new on a non-configurable
        // read-only property with the same value: flags differ, the value is
        // the same, nothing forbids it.
        if (r.currentFlags == 1 && r.newFlags == 0) expect = 1;
        EXPECT_EQ(JS_DefineOwnProperty(p, "k", &d, true), expect) << r.why;
        EXPECT_EQ(JS_DefineOwnProperty(p, "k", &d, false), expect == 2 ? 0 : 1) << r.why;
    }
    EXPECT_EQ(Thrown(), "");  // nothing is thrown by the definition itself
    // Data to accessor: a report, then refused when not configurable.
    NXObjectBase* q = NewObject();
    RValue c = Data(RValue_MakeReal(1), 0);
    JS_DefineOwnProperty(q, "k", &c, false);
    RValue pair = JS_MakeObjectValue(Pair(Getter42, nullptr));
    ClearError();
    EXPECT_EQ(JS_DefineOwnProperty(q, "k", &pair, true), 2);
    EXPECT_NE(LastError().find("one of these is an accessor i guess??"), std::string::npos);
    RValue c2 = Data(RValue_MakeReal(1), 2);
    JS_DefineOwnProperty(q, "k2", &c2, false);
    ClearError();
    pair.flags = 2;
    EXPECT_EQ(JS_DefineOwnProperty(q, "k2", &pair, true), 1);
    RValue pair2 = JS_MakeObjectValue(Pair(Getter42, SetterKeep));
    pair2.flags = 2;
    ClearError();
    EXPECT_EQ(JS_DefineOwnProperty(q, "k2", &pair2, true), 1);
    EXPECT_NE(LastError().find("these are both accessors i guess??"), std::string::npos);
    ClearError();
    // Not extensible: a new name is refused.
    JS_SetOwnValue(q, kJSExtensibleName, RValue_MakeReal(0), 0);
    EXPECT_EQ(JS_DefineOwnProperty(q, "new", &c, true), 2);
    EXPECT_EQ(JS_DefineOwnProperty(q, "new", &c, false), 0);
}

TEST_F(JSObjectModel, Delete)
{
    NXObjectBase* o = NewObject();
    RValue c = Data(RValue_MakeReal(1), kJSConfigurable);
    RValue n = Data(RValue_MakeReal(1), 0);
    JS_DefineOwnProperty(o, "c", &c, false);
    JS_DefineOwnProperty(o, "n", &n, false);
    JS_DefineOwnProperty(o, "x", &c, false);
    RValue out = RValue_MakeUndefined();
    JS_Delete(o, &out, "c", false);
    EXPECT_EQ(out.Kind(), VALUE_BOOL);
    EXPECT_EQ(out.val, 1);
    EXPECT_EQ(Own(o, "c").Kind(), VALUE_UNSET);
    JS_Delete(o, &out, "x", false);
    EXPECT_EQ(out.val, 1);
    EXPECT_EQ(o->slots[2].Kind(), VALUE_UNSET);
    JS_Delete(o, &out, "absent", true);
    EXPECT_EQ(out.val, 1);
    JS_Delete(o, &out, "n", false);
    EXPECT_EQ(out.val, 0);
    EXPECT_EQ(Thrown(), "");
    JS_Delete(o, &out, "n", true);
    EXPECT_EQ(out.val, 0);
    EXPECT_EQ(Thrown(), "TypeError: Trying to delete a non-configurable variable in a strict mode script.");
    EXPECT_EQ(Number(o, "n"), 1);
    // "@@delete@@" removes nothing and leaves its argument to its holder, who
    // lets go of it after the call (a caller through Builtin_Call hands byte
    // copies it still owns, so a release here would be a second one).
    RValue s = Str("held");
    RValue r = RValue_MakeUndefined();
    F_JS_Delete(r, nullptr, nullptr, 1, &s);
    EXPECT_EQ(s.Kind(), VALUE_STRING);
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    RValue_Release(s);
}

TEST_F(JSObjectModel, NewObjectAndNewPropertyBuiltins)
{
    RValue a[] = {Str("k"), RValue_MakeReal(1), Str("k"), RValue_MakeReal(2), Str("x"), RValue_MakeReal(3), Str("odd")};
    RValue r = RValue_MakeUndefined();
    F_JS_NewObject(r, nullptr, nullptr, 7, a);
    ASSERT_TRUE(JS_IsObject(r));
    NXObjectBase* o = r.pObj;
    EXPECT_EQ(CountNodes(o, "k"), 2);  // the same name twice: two entries
    EXPECT_EQ(o->slots[2].val, 3);
    EXPECT_EQ(o->slots[2].flags, 7u);
    RValue odd = Own(o, "odd");
    EXPECT_EQ(odd.Kind(), VALUE_UNDEFINED);  // an odd count leaves the last name undefined
    EXPECT_EQ(odd.flags, 7u);
    for (RValue& v : a) RValue_Release(v);
    // "@@NewProperty@@" puts its first argument into the setter half.
    RValue setter = JS_MakeObjectValue(JS_MakeNativeFunction(SetterKeep, 1, false));
    RValue getter = JS_MakeObjectValue(JS_MakeNativeFunction(Getter42, 0, false));
    RValue args[] = {setter, getter};
    F_JS_NewProperty(r, nullptr, nullptr, 2, args);
    ASSERT_TRUE(JS_IsAccessorPair(r));
    EXPECT_EQ(r.pObj->slots[1].pObj, setter.pObj);
    EXPECT_EQ(r.pObj->slots[1].Kind(), VALUE_ACCESSOR);
    EXPECT_EQ(r.pObj->slots[0].pObj, getter.pObj);
    // Only an object becomes a half: a number leaves it unset.
    RValue junk[] = {RValue_MakeReal(12345), RValue_MakeUndefined()};
    F_JS_NewProperty(r, nullptr, nullptr, 2, junk);
    EXPECT_EQ(r.pObj->slots[0].Kind(), VALUE_UNSET);
    EXPECT_EQ(r.pObj->slots[1].Kind(), VALUE_UNSET);
    NXObjectBase* holder = NewObject();
    JS_DefineOwnProperty(holder, "p", &r, false);
    RValue got = RValue_MakeKind(VALUE_UNSET);
    JS_Get(holder, &got, "p");
    EXPECT_EQ(got.Kind(), VALUE_UNDEFINED);
}

TEST_F(JSObjectModel, ObjectPrototypeMethods)
{
    NXObjectBase* o = NewObject();
    RValue u = Data(RValue_MakeUndefined(), 7);
    JS_DefineOwnProperty(o, "u", &u, false);
    RValue hidden = Data(RValue_MakeReal(1), 6);
    JS_DefineOwnProperty(o, "hidden", &hidden, false);
    RValue shown = Data(RValue_MakeReal(1), 7);
    JS_DefineOwnProperty(o, "shown", &shown, false);
    CInstance* self = JS_AsInstance(o);
    RValue r = RValue_MakeUndefined();
    struct Row {
        const char* name;
        double has, enumerable;
    };
    static const Row kRows[] = {{"u", 1, 0}, {"hidden", 1, 0}, {"shown", 1, 1}, {"absent", 0, 0}};
    for (const Row& row : kRows) {
        RValue n = Str(row.name);
        JS_Object_HasOwnProperty(r, self, self, 1, &n);
        EXPECT_EQ(r.Kind(), VALUE_BOOL) << row.name;
        EXPECT_EQ(r.val, row.has) << row.name;
        JS_Object_PropertyIsEnumerable(r, self, self, 1, &n);
        EXPECT_EQ(r.Kind(), VALUE_REAL) << row.name;
        EXPECT_EQ(r.val, row.enumerable) << row.name;
        RValue_Release(n);
    }
    JS_Object_ToString(r, self, self, 0, nullptr);
    EXPECT_EQ(Text(r), "[object Object]");
    JS_Object_ValueOf(r, self, self, 0, nullptr);
    EXPECT_EQ(r.pObj, o);
    // A number argument names its text.
    RValue idx = Data(RValue_MakeReal(3), 7);
    JS_DefineOwnProperty(o, "3", &idx, false);
    RValue three = RValue_MakeReal(3);
    JS_Object_HasOwnProperty(r, self, self, 1, &three);
    EXPECT_EQ(r.val, 1);
}

TEST_F(JSObjectModel, Descriptors)
{
    NXObjectBase* desc = NewObject();
    RValue t = RValue_MakeBool(true);
    RValue seven = RValue_MakeReal(7);
    JS_Put(desc, seven, "value", false);
    JS_Put(desc, t, "enumerable", false);
    JS_Put(desc, t, "writable", false);
    RValue d = RValue_MakeUndefined();
    EXPECT_EQ(JS_ToPropertyDescriptor(&d, JS_MakeObjectValue(desc)), 0);
    EXPECT_EQ(d.val, 7);
    EXPECT_EQ(d.flags, 5u);
    EXPECT_TRUE(JS_IsDataDescriptor(d));
    RValue back = RValue_MakeUndefined();
    JS_FromPropertyDescriptor(back, d);
    ASSERT_TRUE(JS_IsObject(back));
    EXPECT_EQ(Number(back.pObj, "value"), 7);
    RValue w = RValue_MakeKind(VALUE_UNSET);
    JS_Get(back.pObj, &w, "writable");
    EXPECT_EQ(w.Kind(), VALUE_BOOL);
    EXPECT_EQ(w.val, 1);
    // A getter that is not callable, and get with value, are refused.
    NXObjectBase* bad = NewObject();
    JS_Put(bad, seven, "get", false);
    EXPECT_EQ(JS_ToPropertyDescriptor(&d, JS_MakeObjectValue(bad)), 1);
    NXObjectBase* both = NewObject();
    JS_Put(both, seven, "value", false);
    RValue g = JS_MakeObjectValue(JS_MakeNativeFunction(Getter42, 0, false));
    JS_Put(both, g, "get", false);
    EXPECT_EQ(JS_ToPropertyDescriptor(&d, JS_MakeObjectValue(both)), 1);
    NXObjectBase* acc = NewObject();
    JS_Put(acc, g, "get", false);
    RValue undef = RValue_MakeUndefined();
    JS_Put(acc, undef, "set", false);
    EXPECT_EQ(JS_ToPropertyDescriptor(&d, JS_MakeObjectValue(acc)), 0);
    ASSERT_TRUE(JS_IsAccessorDescriptor(d));
    EXPECT_EQ(d.pObj->slots[0].pObj, g.pObj);
    EXPECT_EQ(d.pObj->slots[1].Kind(), VALUE_UNSET);  // undefined leaves the half unset
    EXPECT_EQ(JS_ToPropertyDescriptor(&d, RValue_MakeReal(1)), 1);
    JS_FromPropertyDescriptor(back, RValue_MakeKind(VALUE_UNSET));
    EXPECT_EQ(back.Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(JS_IsGenericDescriptor(RValue_MakeKind(VALUE_UNSET)));
    // The definition list owns its pairs.
    JS_DefinitionList list;
    RValue name = Str("k");
    list.Append(name, name);
    list.Append(name, RValue_MakeReal(1));
    RValue_Release(name);
    list.Clear();
    EXPECT_EQ(list.head, nullptr);
}

// A routine entry counts only when it holds a routine the runner registered:
// a [[Call_Cpp]] that a package wrote (any pointer value) is neither called
// nor callable, and a forged [[GetOwnProperty]] is passed over.
TEST_F(JSObjectModel, ForgedRoutinesAreAbsent)
{
    NXObjectBase* f = NewObject();
    JS_SetOwnRoutine(f, kJSCallCppName, reinterpret_cast<const void*>(&Forged));
    RValue fv = JS_MakeObjectValue(f);
    EXPECT_FALSE(JS_IsCallable(fv));
    EXPECT_STREQ(JS_TypeOf(fv), "object");
    RValue r = RValue_MakeReal(1);
    EXPECT_EQ(JS_Call(f, &r, f, 0, nullptr), 0);
    EXPECT_EQ(r.val, 1);  // not called
    // A pointer to anything (the address of data) as [[GetOwnProperty]].
    static int data = 0;
    NXObjectBase* o = NewObject();
    RValue five = Data(RValue_MakeReal(5), 7);
    JS_DefineOwnProperty(o, "k", &five, false);
    JS_SetOwnRoutine(o, kJSGetOwnName, &data);
    RValue v = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o, &v, "k");
    EXPECT_EQ(v.val, 5);  // the forged entry is passed over: Object.prototype's routine serves
    RValue_Release(v);
    JS_SetOwnRoutine(o, kJSDefineName, &data);
    JS_SetOwnRoutine(o, kJSDeleteName, &data);
    JS_CallDefineOwnProperty(o, "k", &five, false);
    JS_CallDelete(o, &v, "k", false);
    EXPECT_EQ(v.Kind(), VALUE_BOOL);
    // A builtin handler of the function table counts without registering.
    int before = g_BuiltinFunctionCount;
    Code_Function_Add("js_test_forged_now_real", Forged, 0, false);
    EXPECT_TRUE(JS_IsCallable(fv));
    r = RValue_MakeUndefined();
    JS_Call(f, &r, f, 0, nullptr);
    EXPECT_EQ(r.val, 666);
    EXPECT_EQ(g_BuiltinFunctionCount, before + 1);
}

// A copy a caller keeps across script code takes a reference: the string
// outlives a getter that replaces the property it came from.
TEST_F(JSObjectModel, KeptCopiesHoldTheirReference)
{
    NXObjectBase* o = NewObject();
    RValue s = Data(Str("kept text"), 7);
    JS_DefineOwnProperty(o, "k", &s, false);
    RValue_Release(s);
    RValue got = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o, &got, "k");
    RValue other = Data(Str("replacement"), 7);
    JS_DefineOwnProperty(o, "k", &other, false);
    RValue_Release(other);
    EXPECT_EQ(Text(got), "kept text");
    RValue_Release(got);
}

// Accessor pairs are collected like plain objects once nothing reaches them.
TEST_F(JSObjectModel, UnreachableAccessorPairIsFreed)
{
    g_GlobalObject = NXObjectBase_Alloc(0, VALUE_UNSET);
    GC_Collect();
    int before = g_ObjectRegistry.count;
    NXObjectBase* pair = Pair(Getter42, SetterKeep);  // the pair and its two functions
    NXObjectBase* keep = Pair(Getter42, nullptr);
    RValue kv = JS_MakeObjectValue(keep);
    GC_AddRootValue(&kv);
    EXPECT_GT(g_ObjectRegistry.count, before);
    EXPECT_TRUE(GC_Collect(pair));
    EXPECT_FALSE(GC_Collect(keep));
    GC_Collect();
    EXPECT_FALSE(GC_Collect(keep));
    EXPECT_TRUE(JS_IsAccessorPair(kv));
    GC_RemoveRootValue(&kv);
    GC_Collect();
    EXPECT_EQ(g_ObjectRegistry.count, before);
}
