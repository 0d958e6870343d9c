// For-in order against a model of the runtime's order (tests/data/js_arrays/
// forin.txt, made by make_forin.py); the element store, the length accessor,
// Arguments objects and the for-in builtins with their edge cases; and one
// test per fault the runtime guards against (stores past the bound, deleting
// inside a for-in, duplicated iterator values, callbacks that change the
// array, non-array this, deep sorts, reduce of nothing).
#include "JSArrayFixture.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "js/JS_ForIn.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> Split(const std::string& s, char c)
{
    std::vector<std::string> out;
    if (s == "-") return out;
    std::istringstream in(s);
    for (std::string part; std::getline(in, part, c);) out.push_back(part);
    return out;
}

std::vector<std::string> Names(NXObjectBase* o, bool prototypes = true)
{
    CPropertyIterator it;
    it.Init(o, 1);
    it.followPrototypes = prototypes;
    std::vector<std::string> names;
    RValue n = RValue_MakeUndefined();
    while (it.Next(&n)) names.push_back(RValue_GetString(n));
    RValue_Release(n);
    return names;
}

int g_pushes = 0;
void PushMany(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The callback pushes 100,000 elements onto the array it walks, once.
    if (g_pushes++ > 0 || argc < 3) return;
    NXObjectBase* store = JS_ArrayStore(args[2].pObj);
    for (int i = 0; i < 100000; ++i) JS_ArrayStore_Set(store, store->slotCount, RValue_MakeReal(i));
}
NXObjectBase* g_sorted = nullptr;
void Truncate(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    // A comparator that empties the array it sorts.
    JS_ArrayStore_SetLength(JS_ArrayStore(g_sorted), 0);
    r = RValue_MakeReal(-1);
}
int g_callbackCalls = 0;
void Count(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    ++g_callbackCalls;
    r = args[0];
}

} // namespace

class JSForIn : public JSArrayTest {
protected:
    static void Put(NXObjectBase* o, const char* name, double v)
    {
        RValue d = RValue_MakeReal(v);
        d.flags = 7;
        JS_CallDefineOwnProperty(o, name, &d, false);
    }
};

TEST_F(JSForIn, OrderMatchesTheModel)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/js_arrays/forin.txt");
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream ls(line);
        for (std::string part; std::getline(ls, part, '\t');) f.push_back(part);
        ASSERT_EQ(f.size(), 6u) << line;
        int elements = std::stoi(f[1]);
        NXObjectBase* o;
        if (elements > 0) {
            std::vector<RValue> values;
            for (int i = 0; i < elements; ++i) values.push_back(Num(i));
            RValue a = Array(values);
            o = a.pObj;
            for (const std::string& h : Split(f[2], ',')) JS_ArrayStore(o)->slots[std::stoi(h)] = RValue_MakeKind(VALUE_UNSET);
        } else {
            o = NewObject();
        }
        NXObjectBase* proto = NewObject();
        JS_SetOwnObject(o, kJSPrototypeName, proto, 0);
        for (const std::string& s : Split(f[0], ',')) Put(o, s.c_str(), 1);
        for (const std::string& n : Split(f[3], ',')) Put(o, n.c_str(), 1);
        for (const std::string& n : Split(f[4], ',')) Put(proto, n.c_str(), 2);
        EXPECT_EQ(Names(o), Split(f[5], ',')) << line;
        ++rows;
    }
    EXPECT_GT(rows, 40);
}

TEST_F(JSForIn, ShadowedNameListedOnceAndMasks)
{
    NXObjectBase* proto = NewObject();
    NXObjectBase* o = NewObject();
    JS_SetOwnObject(o, kJSPrototypeName, proto, 0);
    Put(proto, "shared", 2);
    Put(o, "shared", 1);
    EXPECT_EQ(Names(o), std::vector<std::string>{"shared"});
    // Non-enumerable and internal names are not listed; mask 0 lists the
    // former, and internal names only when asked.
    RValue hidden = RValue_MakeReal(1);
    hidden.flags = 6;
    JS_CallDefineOwnProperty(o, "hidden", &hidden, false);
    EXPECT_EQ(Names(o, false), std::vector<std::string>{"shared"});
    CPropertyIterator all;
    all.Init(o, 0);
    std::vector<std::string> names;
    RValue n = RValue_MakeUndefined();
    while (all.Next(&n)) names.push_back(RValue_GetString(n));
    EXPECT_NE(std::find(names.begin(), names.end(), "hidden"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "[[Class]]"), names.end());
    CPropertyIterator internal;
    internal.Init(o, 0);
    internal.includeInternal = true;
    bool sawClass = false;
    while (internal.Next(&n)) sawClass |= std::string(RValue_GetString(n)) == "[[Class]]";
    EXPECT_TRUE(sawClass);
    RValue_Release(n);
    // A prototype chain that loops ends.
    JS_SetOwnObject(proto, kJSPrototypeName, o, 0);
    EXPECT_EQ(Names(o), std::vector<std::string>{"shared"});
}

// Writing index 5 of an empty array: length 6, 0 to 4 undefined, and a
// for-in lists no index (indexed elements are not enumerable).
TEST_F(JSForIn, StoreEdgeCases)
{
    RValue a = Array({});
    EXPECT_TRUE(JS_ArraySetIndexed(a, Num(5), Num(9)));
    EXPECT_EQ(Length(a), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(At(a, i).Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(Names(a.pObj, false).empty());
    RValue out = RValue_MakeUndefined();
    for (double k : {1.5, -1.0, 6.0, 1e300}) {
        ASSERT_TRUE(JS_ArrayGetIndexed(a, Num(k), &out));
        EXPECT_EQ(out.Kind(), VALUE_UNDEFINED) << k;
    }
    ASSERT_TRUE(JS_ArrayGetIndexed(a, Num(5), &out));
    EXPECT_EQ(out.val, 9);
    // Length 2 on 5 elements releases 2 to 4; length 8 then reads undefined.
    RValue five = Array({Str("a"), Str("b"), Str("c"), Str("d"), Str("e")});
    RValue two = Num(2);
    JS_Array_LengthSet(out, JS_AsInstance(five.pObj), nullptr, 1, &two);
    EXPECT_EQ(Length(five), 2);
    RValue eight = Num(8);
    JS_Array_LengthSet(out, JS_AsInstance(five.pObj), nullptr, 1, &eight);
    EXPECT_EQ(Length(five), 8);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(At(five, i).Kind(), VALUE_UNDEFINED);
    JS_Array_LengthGet(out, JS_AsInstance(five.pObj), nullptr, 0, nullptr);
    EXPECT_EQ(out.val, 8);
    // Through [[Get]] and [[Put]] with names.
    RValue len = RValue_MakeKind(VALUE_UNSET);
    JS_Get(five.pObj, &len, "length");
    EXPECT_EQ(len.val, 8);
    JS_Put(five.pObj, Num(3), "length", false);
    EXPECT_EQ(Length(five), 3);
    JS_Put(five.pObj, Str("z"), "4", false);
    EXPECT_EQ(Length(five), 5);
    RValue got = RValue_MakeKind(VALUE_UNSET);
    JS_Get(five.pObj, &got, "4");
    EXPECT_EQ(Text(got), "z");
    RValue_Release(got);
    // Deleting index 3 of an array of length 2 is false; index 1 true, undefined, length kept.
    RValue pair = Array({Num(1), Num(2)});
    JS_Delete(pair.pObj, &out, "3", false);
    EXPECT_EQ(out.val, 0);
    JS_Delete(pair.pObj, &out, "1", false);
    EXPECT_EQ(out.val, 1);
    EXPECT_EQ(At(pair, 1).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Length(pair), 2);
    // A key that is not a whole real goes to the property list by value.
    EXPECT_FALSE(JS_ArraySetIndexed(pair, Str("k"), Num(4)));
    ASSERT_TRUE(JS_ArrayGetIndexed(pair, Str("k"), &out));
    EXPECT_EQ(out.val, 4);
    RValue plain = JS_MakeObjectValue(NewObject());
    EXPECT_FALSE(JS_ArrayGetIndexed(plain, Num(0), &out));
    EXPECT_FALSE(JS_ArrayGetIndexed(Num(1), Num(0), &out));
    for (RValue* v : {&a, &five, &pair}) RValue_Release(*v);
}

TEST_F(JSForIn, ArgumentsObjects)
{
    NXObjectBase* f = JS_MakeNativeFunction(Count, 3, false);
    RValue args[] = {Str("one")};
    RValue a = RValue_MakeUndefined();
    JS_CreateArgumentsObject(a, f, 1, args, false);
    EXPECT_STREQ(JS_ClassOf(a.pObj), "Arguments");
    RValue v = RValue_MakeKind(VALUE_UNSET);
    JS_Get(a.pObj, &v, "length");
    EXPECT_EQ(v.val, 1);
    v = RValue_MakeKind(VALUE_UNSET);
    JS_Get(a.pObj, &v, "2");
    EXPECT_EQ(v.Kind(), VALUE_UNDEFINED);
    v = RValue_MakeKind(VALUE_UNSET);
    JS_Get(a.pObj, &v, "0");
    EXPECT_EQ(Text(v), "one");
    RValue_Release(v);
    v = RValue_MakeKind(VALUE_UNSET);
    JS_Get(a.pObj, &v, "callee");
    EXPECT_EQ(v.pObj, f);
    EXPECT_EQ(Names(a.pObj, false), std::vector<std::string>{"0"});
    // Writes within the element count replace the element; beyond, a named property.
    JS_Put(a.pObj, Str("uno"), "0", false);
    v = RValue_MakeKind(VALUE_UNSET);
    JS_Get(a.pObj, &v, "0");
    EXPECT_EQ(Text(v), "uno");
    RValue_Release(v);
    JS_Put(a.pObj, Num(7), "5", false);
    VariableNode* n = JS_FindOwnNode(a.pObj, "5");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value.val, 7);
    RValue strict = RValue_MakeUndefined();
    JS_CreateArgumentsObject(strict, f, 1, args, true);
    v = RValue_MakeKind(VALUE_UNSET);
    JS_Get(strict.pObj, &v, "callee");
    EXPECT_EQ(v.Kind(), VALUE_UNSET);
    RValue_Release(args[0]);
}

TEST_F(JSForIn, ForInBuiltins)
{
    NXObjectBase* o = NewObject();
    Put(o, "a", 1);
    RValue ov = JS_MakeObjectValue(o);
    RValue it = RValue_MakeUndefined();
    F_JS_ForInIterator(it, nullptr, nullptr, 1, &ov);
    ASSERT_EQ(it.Kind(), VALUE_ITERATOR);
    EXPECT_EQ(JS_LiveIteratorCount(), 1);
    RValue name = RValue_MakeUndefined();
    F_JS_ForInIteratorGetNext(name, nullptr, nullptr, 1, &it);
    EXPECT_EQ(Text(name), "a");
    F_JS_ForInIteratorGetNext(name, nullptr, nullptr, 1, &it);
    EXPECT_EQ(name.Kind(), VALUE_UNDEFINED);
    // A duplicated iterator value: the first delete frees, the copy's delete
    // and reads are reported and free nothing.
    RValue copy = it;
    RValue r = RValue_MakeUndefined();
    F_JS_ForInIteratorDelete(r, nullptr, nullptr, 1, &it);
    EXPECT_EQ(JS_LiveIteratorCount(), 0);
    ClearError();
    F_JS_ForInIteratorDelete(r, nullptr, nullptr, 1, &copy);
    EXPECT_NE(LastError().find("For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point"),
              std::string::npos);
    ClearError();
    F_JS_ForInIteratorGetNext(name, nullptr, nullptr, 1, &copy);
    EXPECT_NE(LastError().find("For-in loop stack inbalance"), std::string::npos);
    EXPECT_EQ(name.Kind(), VALUE_UNDEFINED);
    ClearError();
    RValue number = Num(3);
    F_JS_ForInIteratorGetNext(name, nullptr, nullptr, 1, &number);
    EXPECT_NE(LastError().find("For-in loop stack inbalance"), std::string::npos);
    ClearError();
    // undefined and null iterate nothing; a string iterates its indices.
    RValue u = RValue_MakeUndefined();
    F_JS_ForInIterator(it, nullptr, nullptr, 1, &u);
    EXPECT_EQ(it.Kind(), VALUE_UNDEFINED);
    F_JS_ForInIteratorDelete(r, nullptr, nullptr, 1, &it);
    EXPECT_EQ(LastError(), "");
    RValue s = Str("hi");
    F_JS_ForInIterator(it, nullptr, nullptr, 1, &s);
    std::vector<std::string> names;
    for (;;) {
        F_JS_ForInIteratorGetNext(name, nullptr, nullptr, 1, &it);
        if (name.Kind() != VALUE_STRING) break;
        names.push_back(Text(name));
    }
    // The index names of a String object are named properties: bucket order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"0", "1"}));
    F_JS_ForInIteratorDelete(r, nullptr, nullptr, 1, &it);
    RValue_Release(s);
}

// Deleting, inside a for-in, a named property the walk has not reached: the
// node the cursor holds stays valid, the deleted name is not listed, and the
// node goes when the iterator ends (ASan sees any use after free).
TEST_F(JSForIn, DeletingAheadOfTheCursor)
{
    NXObjectBase* o = NewObject();
    const char* names[] = {"a", "b", "c", "name", "value", "k1", "k2", "k3", "alpha", "beta"};
    for (const char* n : names) Put(o, n, 1);
    std::vector<std::string> order = Names(o, false);
    ASSERT_EQ(order.size(), 10u);
    for (size_t cut = 0; cut + 1 < order.size(); ++cut) {
        NXObjectBase* p = NewObject();
        for (const char* n : names) Put(p, n, 1);
        CPropertyIterator it;
        it.Init(p, 1);
        RValue n = RValue_MakeUndefined();
        std::vector<std::string> seen;
        for (size_t i = 0; i <= cut; ++i) {
            ASSERT_TRUE(it.Next(&n));
            seen.push_back(RValue_GetString(n));
        }
        // Delete the next name and the one after it.
        RValue out = RValue_MakeUndefined();
        JS_Delete(p, &out, order[cut + 1].c_str(), false);
        if (cut + 2 < order.size()) JS_Delete(p, &out, order[cut + 2].c_str(), false);
        RValue present;
        JS_GetOwnProperty(p, &present, order[cut + 1].c_str());
        EXPECT_EQ(present.Kind(), VALUE_UNSET);
        while (it.Next(&n)) seen.push_back(RValue_GetString(n));
        RValue_Release(n);
        std::vector<std::string> expect(order.begin(), order.begin() + long(cut) + 1);
        for (size_t i = cut + 3; i < order.size(); ++i) expect.push_back(order[i]);
        EXPECT_EQ(seen, expect) << cut;
    }
    // After the iterator ends, deleted nodes are gone from the list.
    NXObjectBase* q = NewObject();
    Put(q, "gone", 1);
    int before = q->vars->Count();
    {
        CPropertyIterator it;
        it.Init(q, 1);
        RValue out = RValue_MakeUndefined();
        JS_Delete(q, &out, "gone", false);
        EXPECT_EQ(q->vars->Count(), before);
    }
    EXPECT_EQ(q->vars->Count(), before - 1);
    EXPECT_EQ(JS_FindOwnNode(q, "gone"), nullptr);
}

// Stores past the bound throw RangeError "Invalid array length" and change
// nothing (no 64 GB request).
TEST_F(JSForIn, LengthsPastTheBound)
{
    RValue a = Array({Num(1)});
    int64_t bytes = MemoryManager_BytesInUse();
    EXPECT_FALSE(JS_ArraySetIndexed(a, Num(4e9), Num(1)));
    EXPECT_EQ(Thrown(), "RangeError: Invalid array length");
    EXPECT_EQ(Length(a), 1);
    EXPECT_LT(MemoryManager_BytesInUse() - bytes, 1 << 20);
    JS_Put(a.pObj, Num(4e9), "length", false);
    EXPECT_EQ(Thrown(), "RangeError: Invalid array length");
    EXPECT_EQ(Length(a), 1);
    JS_Put(a.pObj, Num(double(kJSArrayMaxLength) + 1), "length", false);
    EXPECT_EQ(Thrown(), "RangeError: Invalid array length");
    EXPECT_EQ(Length(a), 1);
    RValue r = RValue_MakeUndefined();
    RValue big = Num(4e9);
    JS_Array_Call(r, nullptr, nullptr, 1, &big);
    EXPECT_EQ(Thrown(), "RangeError: Invalid array length");
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    JS_Put(a.pObj, Num(5), "4000000000", false);
    EXPECT_EQ(Thrown(), "RangeError: Invalid array length");
    EXPECT_LT(MemoryManager_BytesInUse() - bytes, 1 << 20);
    RValue_Release(a);
}

TEST_F(JSForIn, CallbacksThatChangeTheArray)
{
    RValue a = Array({Num(1), Num(2), Num(3)});
    RValue cb = JS_MakeObjectValue(JS_MakeNativeFunction(PushMany, 1, false));
    RValue r = RValue_MakeUndefined();
    g_pushes = 0;
    JS_Array_Map(r, JS_AsInstance(a.pObj), nullptr, 1, &cb);
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(Length(a), 100003);
    RValue_Release(r);
    // A comparator that empties the array: the sort works on its own copy.
    RValue b = Array({Num(3), Num(1), Num(2)});
    RValue cmp = JS_MakeObjectValue(JS_MakeNativeFunction(Truncate, 2, false));
    g_sorted = b.pObj;
    JS_Array_Sort(r, JS_AsInstance(b.pObj), nullptr, 1, &cmp);
    EXPECT_EQ(Length(b), 0);
    RValue_Release(a);
    RValue_Release(b);
}

TEST_F(JSForIn, ElementStoreMethodsNeedAnArray)
{
    NXObjectBase* plain = NewObject();
    RValue cb = JS_MakeObjectValue(JS_MakeNativeFunction(Count, 1, false));
    struct Row {
        BuiltinHandler method;
        const char* name;
    };
    static const Row kRows[] = {{JS_Array_ForEach, "forEach"}, {JS_Array_Map, "map"},       {JS_Array_Sort, "sort"},
                                {JS_Array_Every, "every"},     {JS_Array_Reduce, "reduce"}, {JS_Array_IndexOf, "indexOf"},
                                {JS_Array_Unshift, "unshift"}};
    for (const Row& row : kRows) {
        RValue r = RValue_MakeUndefined();
        row.method(r, JS_AsInstance(plain), nullptr, 1, &cb);
        EXPECT_EQ(Thrown(), "TypeError: NoMessage") << row.name;
        RValue_Release(r);
    }
}

TEST_F(JSForIn, SortsWithoutDeepNativeStack)
{
    std::vector<RValue> values(100000, Num(7));
    RValue a = Array(values);
    RValue r = RValue_MakeUndefined();
    JS_Array_Sort(r, JS_AsInstance(a.pObj), nullptr, 0, nullptr);
    EXPECT_EQ(Thrown(), "");
    EXPECT_EQ(Length(a), 100000);
    // Sorted order of a mix, with the default comparison (texts): undefined last.
    RValue m = Array({RValue_MakeUndefined(), Str("b"), Str("a")});
    JS_Array_Sort(r, JS_AsInstance(m.pObj), nullptr, 0, nullptr);
    EXPECT_EQ(Canon(m), "[\"a\",\"b\",undefined]");
    std::vector<RValue> desc;
    for (int i = 0; i < 5000; ++i) desc.push_back(Num(5000 - i));
    RValue d = Array(desc);
    JS_Array_Sort(r, JS_AsInstance(d.pObj), nullptr, 0, nullptr);
    EXPECT_EQ(r.pObj, d.pObj);  // the result is the array itself
    EXPECT_EQ(At(d, 0).val, 1);
    EXPECT_EQ(At(d, 1).val, 10);  // text order
    for (RValue* v : {&a, &m, &d}) RValue_Release(*v);
}

TEST_F(JSForIn, IterationEdgeCases)
{
    RValue r = RValue_MakeUndefined();
    RValue cb = JS_MakeObjectValue(JS_MakeNativeFunction(Count, 1, false));
    // reduce on an empty array without an initial value: the standard's TypeError.
    RValue empty = Array({});
    JS_Array_Reduce(r, JS_AsInstance(empty.pObj), nullptr, 1, &cb);
    EXPECT_EQ(Thrown(), "TypeError: Reduce of empty array with no initial value");
    JS_Array_ReduceRight(r, JS_AsInstance(empty.pObj), nullptr, 1, &cb);
    EXPECT_EQ(Thrown(), "TypeError: Reduce of empty array with no initial value");
    // reduce of [5] gives 5 without a call; [hole, 1] calls once.
    RValue five = Array({Num(5)});
    g_callbackCalls = 0;
    JS_Array_Reduce(r, JS_AsInstance(five.pObj), nullptr, 1, &cb);
    EXPECT_EQ(r.val, 5);
    EXPECT_EQ(g_callbackCalls, 0);
    RValue holeOne = Array({Num(0), Num(1)});
    JS_ArrayStore(holeOne.pObj)->slots[0] = RValue_MakeKind(VALUE_UNSET);
    JS_Array_Reduce(r, JS_AsInstance(holeOne.pObj), nullptr, 1, &cb);
    EXPECT_EQ(g_callbackCalls, 1);
    EXPECT_EQ(r.Kind(), VALUE_UNSET);  // the callback returned the unset accumulator
    // every on holes only: true without a call; some: false.
    RValue holes = Array({Num(0), Num(1)});
    JS_ArrayStore(holes.pObj)->slots[0] = RValue_MakeKind(VALUE_UNSET);
    JS_ArrayStore(holes.pObj)->slots[1] = RValue_MakeKind(VALUE_UNSET);
    g_callbackCalls = 0;
    JS_Array_Every(r, JS_AsInstance(holes.pObj), nullptr, 1, &cb);
    EXPECT_EQ(r.val, 1);
    JS_Array_Some(r, JS_AsInstance(holes.pObj), nullptr, 1, &cb);
    EXPECT_EQ(r.val, 0);
    EXPECT_EQ(g_callbackCalls, 0);
    // The messages of a missing callback.
    static const struct {
        BuiltinHandler method;
        const char* name;
    } kMethods[] = {{JS_Array_Every, "every"},   {JS_Array_Some, "some"},     {JS_Array_ForEach, "forEach"},
                    {JS_Array_Map, "map"},       {JS_Array_Filter, "filter"}, {JS_Array_Reduce, "reduce"},
                    {JS_Array_ReduceRight, "reduceRight"}};
    for (const auto& m : kMethods) {
        m.method(r, JS_AsInstance(five.pObj), nullptr, 0, nullptr);
        EXPECT_EQ(Thrown(), std::string("TypeError: Could not call comparison function from Array.prototype.") + m.name);
        RValue num = Num(1);
        m.method(r, JS_AsInstance(five.pObj), nullptr, 1, &num);
        EXPECT_EQ(Thrown(), std::string("TypeError: Could not call comparison function from Array.prototype.") + m.name);
    }
    // indexOf(x, -1) is -1; lastIndexOf(x, 100) on 3 elements searches from 2.
    RValue three = Array({Num(1), Num(2), Num(1)});
    RValue args[] = {Num(1), Num(-1)};
    JS_Array_IndexOf(r, JS_AsInstance(three.pObj), nullptr, 2, args);
    EXPECT_EQ(r.val, -1);
    args[1] = Num(100);
    JS_Array_LastIndexOf(r, JS_AsInstance(three.pObj), nullptr, 2, args);
    EXPECT_EQ(r.val, 2);
    JS_Array_Unshift(r, JS_AsInstance(three.pObj), nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 3);
    // pop on an empty array leaves length alone; shift writes 0.
    JS_Array_Pop(r, JS_AsInstance(empty.pObj), nullptr, 0, nullptr);
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    JS_Array_Shift(r, JS_AsInstance(empty.pObj), nullptr, 0, nullptr);
    EXPECT_EQ(Length(empty), 0);
    // join with a hyphen over undefined and null: one hyphen.
    RValue un = Array({RValue_MakeUndefined(), RValue_MakeKind(VALUE_NULL)});
    RValue dash = Str("-");
    JS_Array_Join(r, JS_AsInstance(un.pObj), nullptr, 1, &dash);
    EXPECT_EQ(Text(r), "-");
    RValue_Release(r);
    RValue_Release(dash);
    // toString goes through join; isArray.
    JS_Array_ToString(r, JS_AsInstance(three.pObj), nullptr, 0, nullptr);
    EXPECT_EQ(Text(r), "1,2,1");
    RValue_Release(r);
    JS_Array_IsArray(r, nullptr, nullptr, 1, &three);
    EXPECT_EQ(r.Kind(), VALUE_BOOL);
    EXPECT_EQ(r.val, 1);
    RValue plain = JS_MakeObjectValue(NewObject());
    JS_Array_IsArray(r, nullptr, nullptr, 1, &plain);
    EXPECT_EQ(r.val, 0);
    JS_Array_IsArray(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 0);
    for (RValue* v : {&empty, &five, &holeOne, &holes, &three, &un}) RValue_Release(*v);
}

// The store of an unreachable array goes with it; a live iterator keeps its object.
TEST_F(JSForIn, CollectorAndIterators)
{
    g_GlobalObject = NXObjectBase_Alloc(0, VALUE_UNSET);
    GC_Collect();
    int before = g_ObjectRegistry.count;
    RValue a = Array({Num(1), Str("x")});
    NXObjectBase* store = JS_ArrayStore(a.pObj);
    EXPECT_TRUE(GC_Collect(store));
    RValue it = RValue_MakeUndefined();
    F_JS_ForInIterator(it, nullptr, nullptr, 1, &a);
    EXPECT_FALSE(GC_Collect(a.pObj));
    RValue r = RValue_MakeUndefined();
    F_JS_ForInIteratorDelete(r, nullptr, nullptr, 1, &it);
    GC_Collect();
    EXPECT_EQ(g_ObjectRegistry.count, before);
}

namespace {
std::vector<double> g_indexSetterCalls;
void RecordIndexSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc > 0) g_indexSetterCalls.push_back(JS_ToNumberValue(args[0]));
}

// What one side of a push left: its answer, the thrown error, the store's
// elements with their flags, every index name and "length" read by name,
// the own list nodes of the index names, the setter calls.
struct PushOutcome {
    std::string answer, thrown, elements, reads, ownNodes;
    std::vector<double> setterCalls;
    bool operator==(const PushOutcome&) const = default;
};
// What a method left on a (after the answer result and the thrown error).
PushOutcome Observe(const RValue& a, const RValue& result)
{
    PushOutcome o;
    o.answer = result.Kind() == VALUE_UNSET ? "<none>" : JS_TestCanon(result);
    o.thrown = JSTestValues::Thrown();
    NXObjectBase* store = JS_ArrayStore(a.pObj);
    o.elements = "[";
    for (int i = 0; store && i < store->slotCount; ++i)
        o.elements += (i ? "," : "") + JS_TestCanon(store->slots[i]) + "/" +
                      std::to_string(store->slots[i].flags & kJSAttributeMask);
    o.elements += "]";
    for (const char* name : {"0", "1", "2", "3", "length"}) {
        RValue v = RValue_MakeKind(VALUE_UNSET);
        JS_Get(a.pObj, &v, name);
        o.reads += std::string(name) + "=" + JS_TestCanon(v) + " ";
        RValue_Release(v);
        if (JS_FindOwnNode(a.pObj, name)) o.ownNodes += std::string(name) + " ";
    }
    VMException_Reset();
    o.setterCalls = g_indexSetterCalls;
    return o;
}
std::ostream& operator<<(std::ostream& out, const PushOutcome& o)
{
    out << "answer " << o.answer << ", thrown '" << o.thrown << "', elements " << o.elements << ", reads " << o.reads
        << ", own nodes " << o.ownNodes << ", setter calls";
    for (double d : o.setterCalls) out << " " << d;
    return out;
}
} // namespace

// push appends through the element store directly only where the put's own
// steps come to the same store. Each case runs push on one array and, on
// its twin prepared the same way, the steps push is made of (a JS_Put of
// each index name, then of "length"); the two must leave the same, and what
// they leave is stated. An index property on a prototype is shadowed: an
// Array's own look-up of an index past its end answers undefined, which
// ends the chain's look-up, so no inherited setter of an index is called.
TEST_F(JSForIn, PushLeavesWhatThePutsStepsLeave)
{
    struct Case {
        const char* what;
        void (*prepare)(NXObjectBase* a);  // null: nothing
        std::vector<RValue> pushed;
        std::string answer, thrown, elements;
        size_t setterCalls;
    };
    const auto arrayProtoSetter = [](NXObjectBase*) {
        JS_SetOwnObject(g_JSArrayPrototype, JS_MakeName("2"), JS_MakeNativeAccessorPair(nullptr, RecordIndexSet),
                        kJSConfigurable);
    };
    const auto objectProtoSetter = [](NXObjectBase*) {
        JS_SetOwnObject(g_JSObjectPrototype, JS_MakeName("3"), JS_MakeNativeAccessorPair(nullptr, RecordIndexSet),
                        kJSConfigurable);
    };
    const auto arrayProtoData = [](NXObjectBase*) {
        JS_SetOwnValue(g_JSArrayPrototype, JS_MakeName("2"), RValue_MakeReal(9), kJSAttributeMask);
    };
    const auto lengthData = [](NXObjectBase* a) {
        JS_SetOwnValue(a, JS_MakeName("length"), RValue_MakeReal(1), kJSConfigurable | kJSWritable);
    };
    const auto lengthSetterRecords = [](NXObjectBase* a) {
        JS_SetOwnObject(a, JS_MakeName("length"), JS_MakeNativeAccessorPair(JS_Array_LengthGet, RecordIndexSet),
                        kJSConfigurable | kJSWritable);
    };
    const auto notExtensible = [](NXObjectBase* a) { JS_SetOwnValue(a, kJSExtensibleName, RValue_MakeReal(0), 0); };
    const auto ordinaryDefine = [](NXObjectBase* a) {
        JS_SetOwnRoutine(a, kJSDefineName, reinterpret_cast<const void*>(&JS_DefineOwnProperty));
    };
    const auto ordinaryGetOwn = [](NXObjectBase* a) {
        JS_SetOwnRoutine(a, kJSGetOwnName, reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty));
    };
    const auto protoIsArray = [](NXObjectBase* a) {
        NXObjectBase* p = JS_NewArrayObject(5);
        JS_ArrayStore_Set(JS_ArrayStore(p), 2, RValue_MakeReal(7));
        JS_SetOwnObject(a, kJSPrototypeName, p, 0);
    };
    const Case cases[] = {
        {"plain append of two", nullptr, {Num(3), Num(4)}, "4", "", "[1/7,2/7,3/6,4/6]", 0},
        {"undefined appended", nullptr, {RValue_MakeUndefined()}, "3", "", "[1/7,2/7,undefined/6]", 0},
        {"nothing pushed", nullptr, {}, "2", "", "[1/7,2/7]", 0},
        {"an accessor of index 2 on Array.prototype", arrayProtoSetter, {Num(3)}, "3", "", "[1/7,2/7,3/6]", 0},
        {"an accessor of index 3 on Object.prototype", objectProtoSetter, {Num(3), Num(4)}, "4", "",
         "[1/7,2/7,3/6,4/6]", 0},
        {"a writable index on Array.prototype", arrayProtoData, {Num(3)}, "3", "", "[1/7,2/7,3/6]", 0},
        {"a length made a data property", lengthData, {Num(3)}, "2", "", "[1/7,3/6]", 0},
        {"a length whose setter is another", lengthSetterRecords, {Num(3)}, "3", "", "[1/7,2/7,3/6]", 1},
        {"an array that is not extensible", notExtensible, {Num(3)}, "<none>", "TypeError: NoMessage", "[1/7,2/7]", 0},
        {"the ordinary [[DefineOwnProperty]]", ordinaryDefine, {Num(3)}, "3", "", "[1/7,2/7,undefined/0]", 0},
        {"the ordinary [[GetOwnProperty]]", ordinaryGetOwn, {Num(3)}, "3", "", "[1/7,2/7,3/6]", 0},
        {"a prototype that is an Array", protoIsArray, {Num(3)}, "3", "", "[1/7,2/7,3/6]", 0},
    };
    const auto cleanPrototypes = [] {
        for (NXObjectBase* p : {g_JSArrayPrototype, g_JSObjectPrototype})
            for (const char* name : {"2", "3"}) {
                RValue deleted = RValue_MakeUndefined();
                JS_Delete(p, &deleted, name, false);
            }
    };
    for (const Case& c : cases) {
        PushOutcome sides[2];
        for (int side = 0; side < 2; ++side) {
            g_indexSetterCalls.clear();
            RValue a = Array({Num(1), Num(2)});
            if (c.prepare) c.prepare(a.pObj);
            std::vector<RValue> args = c.pushed;
            RValue result = RValue_MakeKind(VALUE_UNSET);
            if (side == 0) {
                JS_Array_Push(result, JS_AsInstance(a.pObj), nullptr, int(args.size()), args.data());
            } else {
                // The steps: a length read, a put of each element, a put of the length.
                RValue len = RValue_MakeKind(VALUE_UNSET);
                JS_Get(a.pObj, &len, "length");
                uint32_t n = Arg_GetUInt32(&len, 0);
                bool failed = false;
                for (size_t i = 0; i < args.size() && !failed; ++i, ++n)
                    failed = JS_Put(a.pObj, args[i], std::to_string(n).c_str(), true) == 2;
                if (!failed && JS_Put(a.pObj, RValue_MakeReal(n), "length", true) != 2) result = RValue_MakeReal(n);
            }
            sides[side] = Observe(a, result);
            RValue_Release(a);
            cleanPrototypes();
        }
        EXPECT_EQ(sides[0], sides[1]) << c.what;
        EXPECT_EQ(sides[0].answer, c.answer) << c.what;
        EXPECT_EQ(sides[0].thrown, c.thrown) << c.what;
        EXPECT_EQ(sides[0].elements, c.elements) << c.what;
        EXPECT_EQ(sides[0].setterCalls.size(), c.setterCalls) << c.what;
    }
}

// join reads the elements from the store where that gives what a read of
// each index name gives; a hole is looked up along the chain (and, missing,
// appends nothing and no separator after it), an element
// that is an accessor pair runs its getter, an array whose own look-up is
// not the Array routine is read through its own, and an element getter that
// empties the array cuts the rest short.
TEST_F(JSForIn, JoinReadsWhatTheIndexNamesRead)
{
    struct Case {
        const char* what;
        void (*prepare)(NXObjectBase* a);  // on [1, hole, 3, 4]
        const char* joined;
    };
    static NXObjectBase* s_array = nullptr;
    const Case cases[] = {
        {"elements and a hole (no separator after a missing one)", [](NXObjectBase*) {}, "1,3,4"},
        {"a hole reads Array.prototype's index",
         [](NXObjectBase*) { JS_SetOwnValue(g_JSArrayPrototype, JS_MakeName("1"), RValue_MakeReal(9), kJSAttributeMask); },
         "1,9,3,4"},
        {"an element that is an accessor pair runs its getter",
         [](NXObjectBase* a) { JS_ArrayStore_Set(JS_ArrayStore(a), 2, JS_MakeObjectValue(TestAccessorPair())); },
         "1,42,4"},
        {"a getter that empties the array",
         [](NXObjectBase* a) {
             s_array = a;
             JS_ArrayStore_Set(JS_ArrayStore(a), 0,
                               JS_MakeObjectValue(JS_MakeNativeAccessorPair(
                                   [](RValue& r, CInstance*, CInstance*, int, RValue*) {
                                       JS_ArrayStore_SetLength(JS_ArrayStore(s_array), 0);
                                       r = RValue_MakeReal(5);
                                   },
                                   nullptr)));
         },
         "5,,,"},
        {"the ordinary [[GetOwnProperty]] reads no element",
         [](NXObjectBase* a) {
             JS_SetOwnRoutine(a, kJSGetOwnName, reinterpret_cast<const void*>(&JS_OrdinaryGetOwnProperty));
         },
         ""},
    };
    for (const Case& c : cases) {
        RValue a = Array({Num(1), RValue_MakeKind(VALUE_UNSET), Num(3), Num(4)});
        c.prepare(a.pObj);
        RValue r = RValue_MakeUndefined();
        JS_Array_Join(r, JS_AsInstance(a.pObj), nullptr, 0, nullptr);
        EXPECT_EQ(Thrown(), "") << c.what;
        EXPECT_EQ(Text(r), c.joined) << c.what;
        RValue_Release(r);
        RValue_Release(a);
        RValue deleted = RValue_MakeUndefined();
        JS_Delete(g_JSArrayPrototype, &deleted, "1", false);
    }
}

// pop and shift read, write and delete in the element store where the steps
// they are made of would come to the same; each case runs the method on one
// array and the steps (reads by index name, puts with the throw flag,
// deletes, the length put) on its twin, prepared the same way from
// [1, 2, 3]: both must leave the same, and what they leave is stated.
TEST_F(JSForIn, PopAndShiftLeaveWhatTheirStepsLeave)
{
    using Prepare = void (*)(NXObjectBase* a);
    struct Case {
        const char* what;
        Prepare prepare;  // null: nothing
        std::string popped, popElements, shifted, shiftElements, shiftThrown;
    };
    const auto store = [](NXObjectBase* a) { return JS_ArrayStore(a); };
    static NXObjectBase* (*s_store)(NXObjectBase*) = nullptr;
    s_store = store;
    const Case cases[] = {
        {"plain", nullptr, "3", "[1/7,2/7]", "1", "[2/6,3/6]", ""},
        {"empty", [](NXObjectBase* a) { JS_ArrayStore_SetLength(s_store(a), 0); }, "undefined", "[]", "undefined", "[]",
         ""},
        {"one element", [](NXObjectBase* a) { JS_ArrayStore_SetLength(s_store(a), 1); }, "1", "[]", "1", "[]", ""},
        {"a hole first, Array.prototype's 0 read for it",
         [](NXObjectBase* a) {
             s_store(a)->slots[0] = RValue_MakeKind(VALUE_UNSET);
             JS_SetOwnValue(g_JSArrayPrototype, JS_MakeName("0"), RValue_MakeReal(9), kJSAttributeMask);
         },
         "3", "[<hole>/0,2/7]", "9", "[2/6,3/6]", ""},
        {"a hole in the middle",
         [](NXObjectBase* a) { s_store(a)->slots[1] = RValue_MakeKind(VALUE_UNSET); }, "3", "[1/7,<hole>/0]", "1",
         "[undefined/0,3/6]", ""},
        {"an element that is an accessor pair",
         [](NXObjectBase* a) {
             JS_ArrayStore_Set(s_store(a), 2,
                               JS_MakeObjectValue(JS_MakeNativeAccessorPair(
                                   [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_MakeReal(42); },
                                   RecordIndexSet)));
         },
         "42", "[1/7,2/7]", "1", "[2/6,42/6]", ""},
        {"an undefined element of an array that is not extensible",
         [](NXObjectBase* a) {
             JS_ArrayStore_Set(s_store(a), 0, RValue_MakeUndefined());
             JS_SetOwnValue(a, kJSExtensibleName, RValue_MakeReal(0), 0);
         },
         "3", "[undefined/6,2/7]", "undefined", "[undefined/6,2/7,3/7]", "TypeError: NoMessage"},
        {"an element that is not writable",
         [](NXObjectBase* a) { s_store(a)->slots[1].flags = kJSEnumerable | kJSConfigurable; }, "3", "[1/7,2/3]", "1",
         "[2/6,2/3,3/7]", "TypeError: NoMessage"},
        {"a length made a data property",
         [](NXObjectBase* a) {
             JS_SetOwnValue(a, JS_MakeName("length"), RValue_MakeReal(2), kJSConfigurable | kJSWritable);
         },
         "2", "[1/7,undefined/0,3/7]", "1", "[2/6,undefined/0,3/7]", ""},
        {"the ordinary [[DefineOwnProperty]]",
         [](NXObjectBase* a) {
             JS_SetOwnRoutine(a, kJSDefineName, reinterpret_cast<const void*>(&JS_DefineOwnProperty));
         },
         "3", "[1/7,2/7]", "1", "[2/6,3/6]", ""},
    };
    const auto cleanPrototype = [] {
        RValue deleted = RValue_MakeUndefined();
        JS_Delete(g_JSArrayPrototype, &deleted, "0", false);
    };
    // The steps of pop and shift by property names, as the generic methods are written.
    const auto length = [](NXObjectBase* o) {
        RValue len = RValue_MakeKind(VALUE_UNSET);
        JS_Get(o, &len, "length");
        return Arg_GetUInt32(&len, 0);
    };
    const auto read = [](NXObjectBase* o, uint32_t i, RValue& out) {
        out = RValue_MakeKind(VALUE_UNSET);
        return JS_Get(o, &out, std::to_string(i).c_str()) != 2;
    };
    const auto erase = [](NXObjectBase* o, uint32_t i) {
        RValue r = RValue_MakeUndefined();
        JS_CallDelete(o, &r, std::to_string(i).c_str(), true);
        return !g_JSExceptionPending;
    };
    const auto putLength = [](NXObjectBase* o, uint32_t n) { JS_Put(o, RValue_MakeReal(n), "length", true); };
    for (const Case& c : cases) {
        for (int method = 0; method < 2; ++method) {
            PushOutcome sides[2];
            for (int side = 0; side < 2; ++side) {
                g_indexSetterCalls.clear();
                RValue a = Array({Num(1), Num(2), Num(3)});
                NXObjectBase* o = a.pObj;
                if (c.prepare) c.prepare(o);
                RValue result = RValue_MakeKind(VALUE_UNSET);
                if (side == 0) {
                    (method == 0 ? JS_Array_Pop : JS_Array_Shift)(result, JS_AsInstance(o), nullptr, 0, nullptr);
                } else if (method == 0) {
                    const uint32_t n = length(o);
                    result = RValue_MakeUndefined();
                    RValue e;
                    if (n > 0 && read(o, n - 1, e)) {
                        result = e.Kind() == VALUE_UNSET ? RValue_MakeUndefined() : e;
                        if (erase(o, n - 1)) putLength(o, n - 1);
                    }
                } else {
                    const uint32_t n = length(o);
                    result = RValue_MakeUndefined();
                    RValue first;
                    if (n == 0) {
                        putLength(o, 0);
                    } else if (read(o, 0, first)) {
                        result = first.Kind() == VALUE_UNSET ? RValue_MakeUndefined() : first;
                        bool ok = true;
                        for (uint32_t k = 1; k < n && ok; ++k) {
                            RValue present;
                            JS_GetProperty(o, &present, std::to_string(k).c_str());
                            RValue v;
                            if (present.Kind() == VALUE_UNSET) ok = erase(o, k - 1);
                            else if ((ok = read(o, k, v))) {
                                ok = JS_Put(o, v, std::to_string(k - 1).c_str(), true) != 2;
                                RValue_Release(v);
                            }
                        }
                        if (ok && erase(o, n - 1)) putLength(o, n - 1);
                    }
                }
                sides[side] = Observe(a, result);
                RValue_Release(result);
                RValue_Release(a);
                cleanPrototype();
            }
            const char* name = method == 0 ? "pop" : "shift";
            EXPECT_EQ(sides[0], sides[1]) << name << ": " << c.what;
            EXPECT_EQ(sides[0].answer, method == 0 ? c.popped : c.shifted) << name << ": " << c.what;
            EXPECT_EQ(sides[0].elements, method == 0 ? c.popElements : c.shiftElements) << name << ": " << c.what;
            EXPECT_EQ(sides[0].thrown, method == 0 ? "" : c.shiftThrown) << name << ": " << c.what;
        }
    }
}
