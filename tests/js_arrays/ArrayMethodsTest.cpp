// Array.prototype's methods against Node.js (tests/data/js_arrays/arrays.txt,
// made by make_arrays.js): results, the array afterwards and the callbacks'
// arguments; then the rows where the runtime departs on purpose, each naming
// its rule, and the edge cases.
#include "JSArrayFixture.h"

#include <json-c/json.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// Runs the native array methods on values built from a table and compares them with recorded
// answers. Each row names a method, an array and its arguments; the row's result, the array
// afterwards and the callback calls are written as canonical text and compared with the other
// three columns. The callbacks are native functions that append their arguments to g_calls, which
// is shared and so must be emptied before each call. A second test builds its arrays by hand for
// the cases that differ from the standard.
std::vector<std::string> g_calls;

// Declared ahead because Record needs it before its definition further down.
std::string CanonOf(const RValue& v);

// Writes at most n arguments as one entry, such as "[5,0]" for value 5 at index 0. The limit
// leaves out the array that the methods pass last, and the argc check covers calls with fewer
// arguments.
void Record(int argc, RValue* args, int n)
{
    std::string s = "[";
    for (int i = 0; i < n && i < argc; ++i) s += (i ? "," : "") + CanonOf(args[i]);
    g_calls.push_back(s + "]");
}
double NumberOf(const RValue& v)
{
    return JS_ToNumberValue(v);
}

void Double(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Record(argc, args, 2);
    r = RValue_MakeReal(NumberOf(args[0]) * 2);
}
// For a negative odd number fmod gives -1, which is not 0, so -3 counts as odd.
void IsEven(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Record(argc, args, 2);
    r = RValue_MakeBool(std::fmod(NumberOf(args[0]), 2) == 0);
}
void Gt2(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Record(argc, args, 2);
    r = RValue_MakeBool(NumberOf(args[0]) > 2);
}
// Leaves r alone, so the method sees whatever result it prepared for the callback.
void Log(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Record(argc, args, 2);
}
// The arguments are the running total, the element and its index, so three are recorded instead of
// two.
void Sum(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Record(argc, args, 3);
    r = RValue_MakeReal(NumberOf(args[0]) + NumberOf(args[1]));
}
// The text shows the order of the visits, which a sum would hide. Both temporary strings are
// released only after t has copied them.
void JoinDash(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    Record(argc, args, 3);
    RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
    JS_ToString(&a, args[0]);
    JS_ToString(&b, args[1]);
    std::string t = std::string(RValue_GetString(a)) + "-" + RValue_GetString(b);
    RValue_SetString(r, t.c_str());
    RValue_Release(a);
    RValue_Release(b);
}
// The comparison callbacks record nothing, because which pairs a sort compares, and in what order,
// depends on its algorithm.
void Asc(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    r = RValue_MakeReal(NumberOf(args[0]) - NumberOf(args[1]));
}
void Desc(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    r = RValue_MakeReal(NumberOf(args[1]) - NumberOf(args[0]));
}
// Compares as text, so 10 comes before 9, and reduces the answer of strcmp to -1, 0 or 1.
void ByText(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    RValue a = RValue_MakeUndefined(), b = RValue_MakeUndefined();
    JS_ToString(&a, args[0]);
    JS_ToString(&b, args[1]);
    int c = std::strcmp(RValue_GetString(a), RValue_GetString(b));
    r = RValue_MakeReal(c < 0 ? -1 : c > 0 ? 1 : 0);
    RValue_Release(a);
    RValue_Release(b);
}

std::string CanonOf(const RValue& v)
{
    return JS_TestCanon(v);
}

// Maps the table's method names to their handlers. The lookup uses at(), so an unknown name throws
// and fails the test instead of calling a null handler.
const std::map<std::string, BuiltinHandler>& Methods()
{
    static const std::map<std::string, BuiltinHandler> m = {
        {"push", JS_Array_Push},       {"pop", JS_Array_Pop},           {"shift", JS_Array_Shift},
        {"unshift", JS_Array_Unshift}, {"reverse", JS_Array_Reverse},   {"slice", JS_Array_Slice},
        {"splice", JS_Array_Splice},   {"concat", JS_Array_Concat},     {"join", JS_Array_Join},
        {"indexOf", JS_Array_IndexOf}, {"lastIndexOf", JS_Array_LastIndexOf}, {"sort", JS_Array_Sort},
        {"every", JS_Array_Every},     {"some", JS_Array_Some},         {"forEach", JS_Array_ForEach},
        {"map", JS_Array_Map},         {"filter", JS_Array_Filter},     {"reduce", JS_Array_Reduce},
        {"reduceRight", JS_Array_ReduceRight},
    };
    return m;
}

const std::map<std::string, BuiltinHandler>& Callbacks()
{
    static const std::map<std::string, BuiltinHandler> m = {
        {"double", Double}, {"isEven", IsEven}, {"gt2", Gt2},   {"log", Log},       {"sum", Sum},
        {"join", JoinDash}, {"asc", Asc},       {"desc", Desc}, {"byText", ByText},
    };
    return m;
}

} // namespace

class JSArrayMethods : public JSArrayTest {
protected:
    // Builds a runtime value that the caller must release. Both JSON number types become reals,
    // nested arrays recurse, and null, booleans and objects become undefined.
    RValue FromJson(json_object* j)
    {
        switch (json_object_get_type(j)) {
        case json_type_int:
        case json_type_double:
            return Num(json_object_get_double(j));
        case json_type_string: {
            std::string s = json_object_get_string(j);
            // A string such as "fn:sum" stands for a callback: the first three characters are cut
            // off and "sum" is looked up in Callbacks.
            if (s.rfind("fn:", 0) == 0)
                return JS_MakeObjectValue(JS_MakeNativeFunction(Callbacks().at(s.substr(3)), 2, false));
            return Str(s.c_str());
        }
        case json_type_array: {
            std::vector<RValue> items;
            for (size_t i = 0; i < json_object_array_length(j); ++i)
                items.push_back(FromJson(json_object_array_get_idx(j, i)));
            RValue a = Array(items);
            for (RValue& v : items) RValue_Release(v);
            return a;
        }
        default:
            return RValue_MakeUndefined();
        }
    }
};

TEST_F(JSArrayMethods, NodeTable)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/js_arrays/arrays.txt");
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream ls(line);
        for (std::string part; std::getline(ls, part, '\t');) f.push_back(part);
        // Splitting with getline loses an empty last column, so a row without calls needs the "-"
        // used below to reach six parts.
        ASSERT_EQ(f.size(), 6u) << line;
        json_object* arrJson = json_tokener_parse(f[1].c_str());
        json_object* argsJson = json_tokener_parse(f[2].c_str());
        RValue array = FromJson(arrJson);
        std::vector<RValue> args;
        for (size_t i = 0; i < json_object_array_length(argsJson); ++i)
            args.push_back(FromJson(json_object_array_get_idx(argsJson, i)));
        json_object_put(arrJson);
        json_object_put(argsJson);
        g_calls.clear();
        RValue result = RValue_MakeUndefined();
        Methods().at(f[0])(result, JS_AsInstance(array.pObj), JS_AsInstance(array.pObj), int(args.size()), args.data());
        EXPECT_EQ(Thrown(), "") << line;
        // A method that returns the array it was called on, as sort and reverse do, is recognised
        // by the object pointer and written as "<this>".
        std::string got = JS_IsObject(result) && result.pObj == array.pObj ? "<this>" : Canon(result);
        EXPECT_EQ(got, f[3]) << line;
        EXPECT_EQ(Canon(array), f[4]) << line;
        std::string calls;
        for (const std::string& c : g_calls) calls += (calls.empty() ? "" : " ") + c;
        EXPECT_EQ(calls.empty() ? "-" : calls, f[5]) << line;
        RValue_Release(result);
        for (RValue& v : args) RValue_Release(v);
        RValue_Release(array);
        ++rows;
    }
    EXPECT_GT(rows, 400);
}

// Departures from the standard, each naming its rule.
TEST_F(JSArrayMethods, Departures)
{
    RValue r = RValue_MakeUndefined();
    // join drops the separator after a hole: "1,3" where Node writes "1,,3".
    RValue holes = Array({Num(1), Num(2), Num(3)});
    // The slot is overwritten in place to make a hole; the length stays 3.
    JS_ArrayStore(holes.pObj)->slots[1] = RValue_MakeKind(VALUE_UNSET);
    JS_Array_Join(r, JS_AsInstance(holes.pObj), nullptr, 0, nullptr);
    EXPECT_EQ(Text(r), "1,3") << "join drops the separator after a hole";
    // concat turns items that are not arrays into strings.
    RValue base = Array({Num(1), Num(2)});
    RValue items[] = {Array({Num(3), Num(4), Num(5)}), Num(6)};
    JS_ArrayStore(items[0].pObj)->slots[1] = RValue_MakeKind(VALUE_UNSET);
    // The hole in [3, hole, 5] is dropped and the plain 6 arrives as "6", which gives five
    // elements from 2 + 2 + 1.
    JS_Array_Concat(r, JS_AsInstance(base.pObj), nullptr, 2, items);
    EXPECT_EQ(Canon(r), "[1,2,3,5,\"6\"]") << "concat turns non-arrays into strings, drops holes";
    // Array("3") has length 3.
    RValue three = Str("3");
    JS_Array_Call(r, nullptr, nullptr, 1, &three);
    EXPECT_EQ(Length(r), 3) << "Array(\"3\") has length 3";
    EXPECT_EQ(At(r, 0).Kind(), VALUE_UNSET);
    RValue word = Str("abc");
    // A text that is not a number gives an empty array, where the standard would make one element,
    // "abc".
    JS_Array_Call(r, nullptr, nullptr, 1, &word);
    EXPECT_EQ(Length(r), 0);
    RValue_Release(three);
    RValue_Release(word);
    // sort(undefined) throws.
    RValue undef = RValue_MakeUndefined();
    // With argc at 1 the undefined is an explicit argument and throws; the later sort with argc at
    // 0 uses the default order.
    JS_Array_Sort(r, JS_AsInstance(base.pObj), nullptr, 1, &undef);
    EXPECT_EQ(Thrown(), "TypeError: Could not call comparison function from Array.prototype.sort");
    // Elements written by index are not enumerable; those of "@@NewArray@@" are.
    RValue made = Array({Num(1)});
    EXPECT_EQ(At(made, 0).flags, 7u) << "the elements of @@NewArray@@ are enumerable";
    // Index 1 is just past the end, so this adds an element. Its flags of 6 differ from 7 only in
    // the lowest bit, the enumerable one.
    JS_ArraySetIndexed(made, Num(1), Num(2));
    EXPECT_EQ(At(made, 1).flags, 6u) << "indexed elements are not enumerable";
    RValue two[] = {Num(1), Num(2)};
    JS_Array_Call(r, nullptr, nullptr, 2, two);
    EXPECT_EQ(At(r, 0).flags, 6u) << "new Array(1, 2) has elements that are not enumerable";
    // The order of equal elements is not kept: equal texts end up together,
    // in either order.
    RValue mixed = Array({Num(3), Str("3"), Num(30), Str("30")});
    // Without a callback the order is by text, so the number 3 and "3" compare equal and both come
    // before 30. Converting to text below hides which of the two came first.
    JS_Array_Sort(r, JS_AsInstance(mixed.pObj), nullptr, 0, nullptr);
    std::string texts;
    for (int i = 0; i < 4; ++i) {
        RValue t = RValue_MakeUndefined();
        JS_ToString(&t, At(mixed, i));
        texts += Text(t) + " ";
        RValue_Release(t);
    }
    EXPECT_EQ(texts, "3 3 30 30 ") << "the order of equal elements is not kept";
    for (RValue* v : {&holes, &base, &items[0], &made, &mixed}) RValue_Release(*v);
}
