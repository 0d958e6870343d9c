// The default sort over primitives works out each element's text once instead
// of at every comparison: it must give exactly the order of the sort that
// converts both sides at each comparison (the same quicksort, the same
// answers, so even elements of equal text end in the same places), and an
// array holding an object still sorts through the converting comparison.
#include "JSArrayFixture.h"

#include "js/JS_Array.h"
#include "js/JS_Function.h"
#include "js/JS_StdLib.h"

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

class SortKeysTest : public JSArrayTest {};

std::vector<std::string> CanonAll(const std::vector<RValue>& values)
{
    std::vector<std::string> out;
    for (const RValue& v : values) out.push_back(JS_TestCanon(v));
    return out;
}

std::vector<std::string> CanonArray(const RValue& a)
{
    std::vector<std::string> out;
    NXObjectBase* s = JS_ArrayStore(a.pObj);
    for (int i = 0; s && i < s->slotCount; ++i) out.push_back(JS_TestCanon(s->slots[i]));
    return out;
}

TEST_F(SortKeysTest, TextsWorkedOutOnceGiveTheComparisonsOrder)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<RValue> pool;
    for (double d : {0.0, -0.0, 1.0, 10.0, 2.0, -1.0, 1.5, 1e21, 1e-7, nan, inf, -inf, 100.0, 7.0, 7.0, 7.0})
        pool.push_back(RValue_MakeReal(d));
    RValue i32 = RValue_MakeKind(VALUE_INT32);
    i32.v32 = 10;
    pool.push_back(i32);
    RValue i64 = RValue_MakeKind(VALUE_INT64);
    i64.v64 = -12345678901234;
    pool.push_back(i64);
    for (const char* s : {"", "1", "10", "7", "a", "B", "\xC3\xA4", "NaN", "undefined", "null", "true", "[[unknown]]"})
        pool.push_back(Str(s));
    pool.push_back(RValue_MakeBool(true));
    pool.push_back(RValue_MakeBool(false));
    pool.push_back(RValue_MakeKind(VALUE_NULL));
    pool.push_back(RValue_MakeUndefined());
    pool.push_back(RValue_MakeUndefined());
    pool.push_back(RValue_MakeKind(VALUE_UNSET));  // a hole

    std::mt19937 g(11);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + int(g() % 70);
        std::vector<RValue> values;
        for (int i = 0; i < n; ++i) values.push_back(pool[g() % pool.size()]);
        // The converting comparison on a copy of its own.
        std::vector<RValue> expected(values.size());
        for (size_t i = 0; i < values.size(); ++i) RValue_CopyInto(expected[i], values[i]);
        ASSERT_EQ(JS_ArraySortRange(expected.data(), 0, n - 1, RValue_MakeUndefined(), JS_SortCompareAsStrings), 0);
        RValue a = Array(values);
        RValue result = RValue_MakeUndefined();
        JS_Array_Sort(result, JS_AsInstance(a.pObj), nullptr, 0, nullptr);
        EXPECT_EQ(CanonArray(a), CanonAll(expected)) << "round " << round;
        for (RValue& v : expected) RValue_Release(v);
    }
    for (RValue& v : pool) RValue_Release(v);
}

// A runtime method that counts its calls (the object's toString).
int s_toStringCalls = 0;
void FiveText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++s_toStringCalls;
    RValue_SetString(result, "5");
}

TEST_F(SortKeysTest, AnObjectElementSortsThroughTheConvertingComparison)
{
    NXObjectBase* o = JS_NewObjectRaw();
    JS_AddMethod(o, "toString", FiveText, 0, 6);
    RValue a = Array({Num(9), Num(40), JS_MakeObjectValue(o), Num(10), Num(5)});
    s_toStringCalls = 0;
    RValue result = RValue_MakeUndefined();
    JS_Array_Sort(result, JS_AsInstance(a.pObj), nullptr, 0, nullptr);
    std::vector<std::string> got = CanonArray(a);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "10");
    EXPECT_EQ(got[1], "40");
    EXPECT_EQ(got[4], "9");
    // The object's text "5" sorts beside the number 5, and toString ran at
    // each comparison that met it (more than once).
    EXPECT_TRUE((got[2] == "{}" && got[3] == "5") || (got[2] == "5" && got[3] == "{}")) << got[2] << " " << got[3];
    EXPECT_GT(s_toStringCalls, 1);
}

// 100,000 equal numbers: one text, a linear partition.
TEST_F(SortKeysTest, EqualNumbersKeepTheirValues)
{
    std::vector<RValue> values(100000, RValue_MakeReal(7));
    values[500] = RValue_MakeReal(-0.0);
    RValue a = Array(values);
    RValue result = RValue_MakeUndefined();
    JS_Array_Sort(result, JS_AsInstance(a.pObj), nullptr, 0, nullptr);
    NXObjectBase* s = JS_ArrayStore(a.pObj);
    ASSERT_EQ(s->slotCount, 100000);
    EXPECT_EQ(JS_TestCanon(s->slots[0]), "0");  // "0" sorts before "7"
    for (int i = 1; i < s->slotCount; ++i) ASSERT_EQ(s->slots[i].val, 7) << i;
}

} // namespace
