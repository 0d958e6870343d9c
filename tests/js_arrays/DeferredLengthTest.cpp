// An Array's "length" accessor pair is made with its two function objects
// deferred: reads and writes of the length (by name, push, pop, the element
// store) call the native halves without making them; whatever hands the
// functions out makes them once, and every later read sees the same two.
#include "JSArrayFixture.h"
#include "core/GC.h"
#include "js/JS_Function.h"
#include "js/JS_ObjectFunction.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class JSDeferredLength : public JSArrayTest {
protected:
    static NXObjectBase* PairOf(NXObjectBase* a) { return JS_FindOwnNode(a, "length")->value.pObj; }
    static bool Deferred(NXObjectBase* a)
    {
        NXObjectBase* pair = PairOf(a);
        return JS_DeferredHalf(pair, 0) && JS_DeferredHalf(pair, 1);
    }
    static double LengthByName(NXObjectBase* a)
    {
        RValue v = RValue_MakeUndefined();
        EXPECT_EQ(JS_Get(a, &v, "length"), 0);
        double d = v.Kind() == VALUE_REAL ? v.val : -1;
        RValue_Release(v);
        return d;
    }
    // Object.getOwnPropertyDescriptor(a, "length"): its get and set, and
    // its attributes as text.
    struct Described {
        NXObjectBase* get = nullptr;
        NXObjectBase* set = nullptr;
        std::string attributes;
    };
    static Described Describe(NXObjectBase* a)
    {
        RValue args[2] = {JS_MakeObjectValue(a), Str("length")};
        RValue d = RValue_MakeUndefined();
        JS_Object_GetOwnPropertyDescriptor(d, nullptr, nullptr, 2, args);
        Described out;
        EXPECT_TRUE(JS_IsObject(d));
        if (!JS_IsObject(d)) return out;
        RValue v = RValue_MakeUndefined();
        for (const char* name : {"get", "set"}) {
            EXPECT_EQ(JS_Get(d.pObj, &v, name), 0);
            NXObjectBase* f = JS_IsObject(v) ? v.pObj : nullptr;
            (name[0] == 'g' ? out.get : out.set) = f;
        }
        for (const char* name : {"enumerable", "configurable", "value", "writable"}) {
            EXPECT_EQ(JS_Get(d.pObj, &v, name), 0);
            out.attributes += std::string(name) + "=" + JS_TestCanon(v) + " ";
        }
        RValue_Release(v);
        RValue_Release(d);
        RValue_Release(args[1]);
        return out;
    }
    static BuiltinHandler HandlerOf(NXObjectBase* f)
    {
        VariableNode* n = f ? JS_FindOwnNode(f, kJSCallCppName) : nullptr;
        return n && n->value.Kind() == VALUE_PTR ? reinterpret_cast<BuiltinHandler>(n->value.ptr) : nullptr;
    }
    static std::vector<std::string> OwnNames(NXObjectBase* a)
    {
        RValue arg = JS_MakeObjectValue(a);
        RValue names = RValue_MakeUndefined();
        JS_Object_GetOwnPropertyNames(names, nullptr, nullptr, 1, &arg);
        std::vector<std::string> out;
        for (int i = 0; JS_IsObject(names) && i < Length(names); ++i) out.push_back(Text(At(names, i)));
        RValue_Release(names);
        return out;
    }
    static void Push(NXObjectBase* a, double v)
    {
        RValue r = RValue_MakeUndefined(), x = Num(v);
        JS_Array_Push(r, JS_AsInstance(a), nullptr, 1, &x);
        RValue_Release(r);
    }
    static void Pop(NXObjectBase* a)
    {
        RValue r = RValue_MakeUndefined();
        JS_Array_Pop(r, JS_AsInstance(a), nullptr, 0, nullptr);
        RValue_Release(r);
    }
};

// What reads and writes only the length's value leaves the halves deferred,
// and answers as the made functions do.
TEST_F(JSDeferredLength, ValueRoutesLeaveTheHalvesDeferred)
{
    const struct {
        const char* what;
        std::function<void(NXObjectBase*)> route;
        double length;  // of an array made with 3 holes
    } cases[] = {
        {"nothing", [](NXObjectBase*) {}, 3},
        {"the length read by name", [](NXObjectBase* a) { LengthByName(a); }, 3},
        {"the length written by name", [](NXObjectBase* a) { EXPECT_EQ(JS_Put(a, Num(7), "length", true), 0); }, 7},
        {"a shorter length written", [](NXObjectBase* a) { EXPECT_EQ(JS_Put(a, Num(1), "length", true), 0); }, 1},
        {"push", [](NXObjectBase* a) { Push(a, 9); }, 4},
        {"pop", [](NXObjectBase* a) { Pop(a); }, 2},
        {"an element stored past the end", [](NXObjectBase* a) { JS_ArraySetIndexed(JS_MakeObjectValue(a), Num(5), Num(1)); }, 6},
        {"the store's length set", [](NXObjectBase* a) { JS_ArrayStore_SetLength(JS_ArrayStore(a), 10); }, 10},
        {"for-in and the key lists", [](NXObjectBase* a) { OwnNames(a); RValue arg = JS_MakeObjectValue(a), r = RValue_MakeUndefined(); JS_Object_Keys(r, nullptr, nullptr, 1, &arg); RValue_Release(r); }, 3},
        {"a collection", [](NXObjectBase*) { GC_Collect(); }, 3},
    };
    for (const auto& c : cases) {
        RValue a = JS_MakeObjectValue(JS_NewArrayObject(3));
        GC_AddRootValue(&a);
        c.route(a.pObj);
        EXPECT_TRUE(Deferred(a.pObj)) << c.what;
        EXPECT_EQ(LengthByName(a.pObj), c.length) << c.what;
        EXPECT_EQ(Length(a), int(c.length)) << c.what;
        EXPECT_TRUE(Deferred(a.pObj)) << c.what;
        GC_RemoveRootValue(&a);
    }
}

// The descriptor makes the two functions once; the same two are handed out
// after every later read or write of the length, and they act on the array
// as the deferred halves did. The key lists are the same before and after.
TEST_F(JSDeferredLength, TheFunctionsAreMadeOnceAndKeptWhateverIsWritten)
{
    RValue a = Array({Num(1), Num(2)});
    GC_AddRootValue(&a);
    EXPECT_TRUE(Deferred(a.pObj));
    const std::vector<std::string> before = OwnNames(a.pObj);
    EXPECT_EQ(before.size(), 3u);
    Described first = Describe(a.pObj);
    EXPECT_FALSE(JS_DeferredHalf(PairOf(a.pObj), 0));
    EXPECT_FALSE(JS_DeferredHalf(PairOf(a.pObj), 1));
    ASSERT_TRUE(first.get && first.set);
    EXPECT_NE(first.get, first.set);
    EXPECT_EQ(HandlerOf(first.get), &JS_Array_LengthGet);
    EXPECT_EQ(HandlerOf(first.set), &JS_Array_LengthSet);
    EXPECT_EQ(first.attributes, "enumerable=false configurable=true value=<hole> writable=<hole> ");
    EXPECT_EQ(PairOf(a.pObj)->slots[0].pObj, first.get);
    EXPECT_EQ(PairOf(a.pObj)->slots[1].pObj, first.set);
    EXPECT_EQ(OwnNames(a.pObj), before);

    const std::function<void()> writes[] = {
        [&] { EXPECT_EQ(JS_Put(a.pObj, Num(5), "length", true), 0); },
        [&] { Push(a.pObj, 1); },
        [&] { Pop(a.pObj); },
        [&] { GC_Collect(); },
        [&] { EXPECT_EQ(JS_Put(a.pObj, Num(0), "length", true), 0); },
    };
    const double lengths[] = {5, 6, 5, 5, 0};
    for (size_t i = 0; i < std::size(writes); ++i) {
        writes[i]();
        EXPECT_EQ(LengthByName(a.pObj), lengths[i]) << i;
        Described again = Describe(a.pObj);
        EXPECT_EQ(again.get, first.get) << i;
        EXPECT_EQ(again.set, first.set) << i;
        EXPECT_EQ(again.attributes, first.attributes) << i;
    }
    // The made getter and setter called as the length's halves.
    RValue got = RValue_MakeUndefined();
    EXPECT_EQ(JS_Put(a.pObj, Num(4), "length", true), 0);
    EXPECT_EQ(JS_CallGetter(a.pObj, &got, JS_FindOwnNode(a.pObj, "length")->value), 0);
    EXPECT_EQ(got.val, 4);
    EXPECT_EQ(JS_CallSetter(a.pObj, Num(2), JS_FindOwnNode(a.pObj, "length")->value), 0);
    EXPECT_EQ(Length(a), 2);
    // A length past the bound throws through either half.
    RValue b = JS_MakeObjectValue(JS_NewArrayObject(1));
    GC_AddRootValue(&b);
    const int deferredCode = JS_CallSetter(b.pObj, Num(4294967296.0), JS_FindOwnNode(b.pObj, "length")->value);
    EXPECT_EQ(Thrown(), "RangeError: Invalid array length");
    EXPECT_TRUE(Deferred(b.pObj));
    EXPECT_EQ(JS_CallSetter(a.pObj, Num(4294967296.0), JS_FindOwnNode(a.pObj, "length")->value), deferredCode);
    EXPECT_EQ(Thrown(), "RangeError: Invalid array length");
    EXPECT_EQ(Length(a), 2);
    EXPECT_EQ(Length(b), 1);
    GC_RemoveRootValue(&b);
    GC_RemoveRootValue(&a);
}

// A collection at every allocation while arrays are made with their halves
// deferred, while the halves are made, and after: nothing reachable is
// freed and each array keeps the two functions it handed out.
TEST_F(JSDeferredLength, CollectionAtEveryAllocationWhileTheHalvesAreMade)
{
    RValue list = JS_MakeObjectValue(JS_NewArrayObject(0));
    GC_AddRootValue(&list);
    GC_EnableAllocationCollection(1);
    std::vector<Described> seen;
    for (int i = 0; i < 40; ++i) {
        RValue a = JS_MakeObjectValue(JS_NewArrayObject(i % 5));
        JS_ArraySetIndexed(list, Num(i), a);
        JS_NewArrayObject(1);  // garbage beside it
        if (i % 2 == 0) seen.push_back(Describe(a.pObj));
        else seen.push_back({});
        EXPECT_EQ(Deferred(a.pObj), i % 2 == 1) << i;
    }
    GC_Collect();
    for (int i = 0; i < 40; ++i) {
        NXObjectBase* a = At(list, i).pObj;
        ASSERT_GE(a->registryIndex, 0) << i;
        ASSERT_EQ(g_ObjectRegistry.slots[a->registryIndex], a) << i;
        EXPECT_EQ(LengthByName(a), i % 5) << i;
        Described now = Describe(a);
        if (i % 2 == 0) {
            EXPECT_EQ(now.get, seen[size_t(i)].get) << i;
            EXPECT_EQ(now.set, seen[size_t(i)].set) << i;
        }
        for (NXObjectBase* f : {now.get, now.set}) {
            ASSERT_TRUE(f) << i;
            ASSERT_GE(f->registryIndex, 0) << i;
            EXPECT_EQ(g_ObjectRegistry.slots[f->registryIndex], f) << i;
        }
        EXPECT_EQ(HandlerOf(now.get), &JS_Array_LengthGet) << i;
        EXPECT_EQ(HandlerOf(now.set), &JS_Array_LengthSet) << i;
    }
    GC_DisableAllocationCollection();
    GC_RemoveRootValue(&list);
}

} // namespace
