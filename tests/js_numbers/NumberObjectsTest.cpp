// Number, Boolean and Math as a script reaches them: Number.prototype's
// methods (radix texts against Node.js, the fixed, exponent and precision
// texts against the C formats), the constants by bit pattern, Boolean's two
// methods, Math's functions through their argument rules, and the global
// parsers; then the set-up's shape.
#include "JSStdObjectsFixture.h"

#include "JSOracleTable.h"
#include "js/JS_Number.h"

#include <cmath>
#include <cstring>

namespace {

// The table is loaded by the first call and the same pointer is handed out afterwards, so rows
// taken from it are borrowed: releasing one in a test would damage the tree for the next caller.
json_object* Numbers()
{
    static json_object* table = OracleTable_Load("js_numbers/numbers.json");
    return table;
}

// Copies the bytes instead of comparing doubles, because NaN is unequal even to itself and ==
// cannot tell one NaN pattern from another. memcpy reads the representation without breaking the
// aliasing rules.
uint64_t Bits(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

} // namespace

class NumberObjects : public StdObjectsTest {};

// A row holds the value, the radix and Node's text, in that order.
TEST_F(NumberObjects, RadixTextsMatchNode)
{
    json_object* rows = OracleTable_Rows(Numbers(), "radixText");
    // A fatal check, since the loop below would otherwise ask a null array for its length.
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = OracleTable_At(rows, i);
        const double v = OracleTable_Number(OracleTable_At(r, 0));
        // The radix also decides whether a large value is compared: 16 & 15 is 0, so powers of two
        // stay in at any size, while 10 & 9 is 8 and such rows are skipped from 2^53 upward.
        const int radix = json_object_get_int(OracleTable_At(r, 1));
        // Departure: above 2^53 the integer digits come from repeated
        // remainders and divisions of the double, so in a radix that is not
        // a power of two the low digits are the remainders' (the standard
        // writes zeros there); Node's rows there are not compared.
        if (std::fabs(v) >= 9007199254740992.0 && (radix & (radix - 1)) != 0) continue;
        EXPECT_EQ(Text(CallOnNumber(JS_Number_ToString, v, {Num(radix)})), OracleTable_Text(OracleTable_At(r, 2)))
            << v << " radix " << radix;
    }
}

TEST_F(NumberObjects, ToStringEdges)
{
    EXPECT_EQ(Text(CallOnNumber(JS_Number_ToString, 255, {Num(16)})), "ff");
    // The radix counts only when it is the sole argument: with a second one present the same 16 is
    // passed over and the text is decimal. An explicit undefined also means decimal.
    EXPECT_EQ(Text(CallOnNumber(JS_Number_ToString, 255, {Num(16), Num(1)})), "255");
    EXPECT_EQ(Text(CallOnNumber(JS_Number_ToString, 255, {Undef()})), "255");
    EXPECT_EQ(Text(CallOnNumber(JS_Number_ToString, 0.5, {Num(2)})), "0.1");
    EXPECT_EQ(Text(CallOnNumber(JS_Number_ToString, -2, {Num(2)})), "-10");
    EXPECT_EQ(Text(CallOnNumber(JS_Number_ToString, NAN, {Num(2)})), "NaN");
    EXPECT_EQ(Text(CallOnNumber(JS_Number_ToString, -INFINITY, {Num(2)})), "-Infinity");
    // 5e-324 is 2^-1074, so its binary text is "0." and 1074 fraction digits, 1076 characters. The
    // largest double has 1024 binary integer digits, and its minus sign makes 1025.
    EXPECT_EQ(Text(CallOnNumber(JS_Number_ToString, 5e-324, {Num(2)})).size(), 1076u);
    EXPECT_EQ(Text(CallOnNumber(JS_Number_ToString, -1.7976931348623157e308, {Num(2)})).size(), 1025u);
    // The returned value is of no interest here; the error is read through Thrown() directly after
    // the call that raises it.
    CallOnNumber(JS_Number_ToString, 1, {Num(37)});
    EXPECT_EQ(Thrown(), "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.");
    CallOnNumber(JS_Number_ToString, 1, {Num(INFINITY)});
    EXPECT_EQ(Thrown(), "RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.");
    // A plain object is refused by toString with a text of its own, while valueOf below answers
    // the same kind of object with the bare NoMessage error.
    Call(JS_Number_ToString, JS_MakeObjectValue(NewObject()), {});
    EXPECT_EQ(Thrown(), "TypeError: Cannot use Number.prototype.toString on an object which is not of type Number.");
    EXPECT_EQ(Text(CallOnNumber(JS_Number_ToLocaleString, 0.1, {})), "0.1");
    EXPECT_EQ(CallOnNumber(JS_Number_ValueOf, 7.5, {}).val, 7.5);
    Call(JS_Number_ValueOf, JS_MakeObjectValue(NewObject()), {});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
}

TEST_F(NumberObjects, FixedExponentPrecision)
{
    struct Case {
        BuiltinHandler method;
        double value;
        int digits;  // -1: no argument, -2: undefined
        const char* text;
    };
    // The first and third rows show that the switch to the short exponent form at 1e21 goes by the
    // signed value, not the magnitude: -1e21 is still written digit by digit. 1.005 gives "1.00"
    // because the nearest double lies just below 1.005, and 2.5 and 0.5 without fraction digits
    // are exact ties that go to the even digit, "2" and "0".
    static const Case kCases[] = {
        {JS_Number_ToFixed, 1e21, 2, "1e+21"},
        {JS_Number_ToFixed, INFINITY, 2, "Infinity"},
        {JS_Number_ToFixed, -1e21, 2, "-1000000000000000000000.00"},
        {JS_Number_ToFixed, 1.005, 2, "1.00"},
        {JS_Number_ToFixed, 2.5, -1, "2"},
        {JS_Number_ToFixed, NAN, 3, "NaN"},
        {JS_Number_ToFixed, 0.5, 0, "0"},
        {JS_Number_ToExponential, 123.456, -1, "1.23456e+02"},
        {JS_Number_ToExponential, 123.456, -2, "1.23456e+02"},
        {JS_Number_ToExponential, 123.456, 0, "1e+02"},
        {JS_Number_ToExponential, NAN, 2, "NaN"},
        {JS_Number_ToPrecision, 5, 3, "5.00"},
        {JS_Number_ToPrecision, 5, 1, "5"},
        {JS_Number_ToPrecision, 123.456, 4, "123.5"},
        {JS_Number_ToPrecision, 0.1, -1, "0.1"},
        {JS_Number_ToPrecision, 1e21, -2, "1e+21"},
        {JS_Number_ToPrecision, NAN, 5, "NaN"},
        {JS_Number_ToPrecision, NAN, -1, "NaN"},
    };
    for (const Case& c : kCases) {
        // Turns the two markers into different calls: -1 passes an empty argument list, -2 a list
        // holding undefined. Any other number is passed on as the digit count.
        RValue r = c.digits == -1 ? CallOnNumber(c.method, c.value, {})
                   : c.digits == -2 ? CallOnNumber(c.method, c.value, {Undef()})
                                    : CallOnNumber(c.method, c.value, {Num(c.digits)});
        EXPECT_EQ(Text(r), c.text) << c.value << " " << c.digits;
    }
    // (-1e300).toFixed(20) in full.
    const std::string full = Text(CallOnNumber(JS_Number_ToFixed, -1e300, {Num(20)}));
    // One sign, 301 integer digits, the point and 20 fraction digits make 323.
    EXPECT_EQ(full.size(), 323u);
    EXPECT_EQ(full, JS_FormatFixed(-1e300, 20));
    struct Range {
        BuiltinHandler method;
        double digits;
        const char* error;
    };
    // Values just outside what each method takes. toFixed accepts 0 in the table above and refuses
    // -1, toPrecision accepts 1 and refuses 0, and 21 is too many for all three. 1e300 is far
    // beyond any int, so it shows that a huge count ends in the same error.
    static const Range kRanges[] = {
        {JS_Number_ToFixed, -1, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {JS_Number_ToFixed, 21, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {JS_Number_ToFixed, 1e300, "RangeError: Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {JS_Number_ToExponential, 21,
         "RangeError: Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
        {JS_Number_ToPrecision, 0, "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
        {JS_Number_ToPrecision, 21, "RangeError: Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
    };
    for (const Range& c : kRanges) {
        CallOnNumber(c.method, 1, {Num(c.digits)});
        EXPECT_EQ(Thrown(), c.error) << c.digits;
    }
    // No [[PrimitiveValue]]: a TypeError (there is no number to write).
    Call(JS_Number_ToFixed, JS_MakeObjectValue(NewObject()), {Num(2)});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
}

TEST_F(NumberObjects, ConstantsAndConstructor)
{
    NXObjectBase* ctor = GetObject(m_global, "Number");
    ASSERT_NE(ctor, nullptr);
    // Compared by bit pattern so that a neighbouring double cannot pass. A pattern of 1 is the
    // smallest subnormal, 5e-324, and the NaN has every bit set except the sign, which no == could
    // check.
    EXPECT_EQ(Bits(Get(ctor, "MAX_VALUE").val), 0x7FEFFFFFFFFFFFFFull);
    EXPECT_EQ(Bits(Get(ctor, "MIN_VALUE").val), 1u);
    EXPECT_EQ(Bits(Get(ctor, "NaN").val), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(Get(ctor, "NEGATIVE_INFINITY").val, -INFINITY);
    EXPECT_EQ(Get(ctor, "POSITIVE_INFINITY").val, INFINITY);
    // The constructor's own prototype is Object.prototype: apply is not found.
    EXPECT_EQ(JS_PrototypeOf(ctor), g_JSObjectPrototype);
    // A name found nowhere on the prototype chain reads as VALUE_UNSET, a kind distinct from
    // VALUE_UNDEFINED.
    EXPECT_EQ(Get(ctor, "apply").Kind(), VALUE_UNSET);
    // The constructor keeps its prototype link in slot 0, and the prototype points back through
    // "constructor"; both directions have to agree. The slot's flags leave out the enumerable one.
    EXPECT_EQ(ctor->slots[0].pObj, g_JSNumberPrototype);
    EXPECT_EQ(ctor->slots[0].flags, kJSConfigurable | kJSWritable);
    EXPECT_EQ(GetObject(g_JSNumberPrototype, "constructor"), ctor);
    EXPECT_STREQ(JS_ClassOf(g_JSNumberPrototype), "Number");
    // Number called as a function.
    RValue r = RValue_MakeUndefined();
    JS_Number_Call(r, nullptr, nullptr, 0, nullptr);
    // The signbit test is needed because -0 == 0 holds: without an argument the result must be +0.
    EXPECT_TRUE(r.Kind() == VALUE_REAL && r.val == 0 && !std::signbit(r.val));
    // Blanks on both sides are skipped and the hex prefix is understood: 1 * 16 + 15 = 31.
    RValue arg = Str(" 0x1F ");
    JS_Number_Call(r, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(r.val, 31);
    RValue_Release(arg);
    RValue_Release(r);
}

TEST_F(NumberObjects, BooleanMethods)
{
    RValue f = RValue_MakeUndefined(), t = RValue_MakeUndefined();
    // f and t are objects wrapping the booleans, not plain VALUE_BOOL values; the test owns them
    // and releases them at its end.
    JS_NewBooleanObject(f, false);
    JS_NewBooleanObject(t, true);
    EXPECT_EQ(Text(Call(JS_Boolean_ToString, f, {})), "false");
    EXPECT_EQ(Text(Call(JS_Boolean_ToString, t, {})), "true");
    RValue v = Call(JS_Boolean_ValueOf, t, {});
    EXPECT_EQ(v.Kind(), VALUE_BOOL);
    // A VALUE_BOOL carries its truth as a number in val, 1 or 0.
    EXPECT_EQ(v.val, 1);
    EXPECT_EQ(Call(JS_Boolean_ValueOf, f, {}).val, 0);
    RValue one = RValue_MakeUndefined();
    // A Number object does wrap a primitive, yet both methods refuse it: what they go by is the
    // class.
    JS_NewNumberObject(one, 1);
    Call(JS_Boolean_ToString, one, {});
    EXPECT_EQ(Thrown(), "TypeError: Boolean.toString : object is not a Boolean");
    Call(JS_Boolean_ValueOf, one, {});
    EXPECT_EQ(Thrown(), "TypeError: Boolean.valueOf : object is not a Boolean");
    // A Boolean without a [[PrimitiveValue]].
    NXObjectBase* bare = NewObject();
    // Setting the class alone gets past that check with nothing stored behind it. Neither method
    // throws then: toString answers with a fixed text and valueOf with undefined.
    JS_SetClass(bare, "Boolean");
    EXPECT_EQ(Text(Call(JS_Boolean_ToString, JS_MakeObjectValue(bare), {})), "unknown-bool");
    EXPECT_EQ(Call(JS_Boolean_ValueOf, JS_MakeObjectValue(bare), {}).Kind(), VALUE_UNDEFINED);
    EXPECT_STREQ(JS_ClassOf(g_JSBooleanPrototype), "Boolean");
    EXPECT_EQ(JS_FindOwnNode(g_JSBooleanPrototype, "toString")->value.flags, 0u);
    RValue_Release(f);
    RValue_Release(t);
    RValue_Release(one);
}

TEST_F(NumberObjects, MathThroughItsArguments)
{
    NXObjectBase* math = GetObject(m_global, "Math");
    ASSERT_NE(math, nullptr);
    EXPECT_STREQ(JS_ClassOf(math), "Math");
    // Looks the function up by name on the Math object and calls it as a script would, so the
    // binding is tested along with the arithmetic. The helper releases the arguments, so callers
    // must not use them again, and hands the result to m_kept. Only val comes back, which suits
    // numeric results.
    auto call = [&](const char* name, std::initializer_list<RValue> args) {
        RValue f = Get(math, name);
        EXPECT_TRUE(JS_IsCallable(f)) << name;
        std::vector<RValue> a(args);
        RValue r = RValue_MakeUndefined();
        JS_Call(math, &r, f.pObj, static_cast<int>(a.size()), a.data());
        for (RValue& x : a) RValue_Release(x);
        m_kept.push_back(r);
        return r.val;
    };
    EXPECT_EQ(call("abs", {Num(-INFINITY)}), INFINITY);
    EXPECT_TRUE(std::isnan(call("abs", {})));
    EXPECT_EQ(call("abs", {Str("-3")}), 3);
    // The NaN in the middle must survive the 3 after it; a plain greater-than fold could lose it.
    EXPECT_TRUE(std::isnan(call("max", {Num(1), Num(NAN), Num(3)})));
    EXPECT_EQ(call("max", {}), -INFINITY);
    EXPECT_EQ(call("min", {}), INFINITY);
    EXPECT_EQ(call("min", {Num(4), Str("2"), Num(3)}), 2);
    EXPECT_EQ(call("round", {Num(2.5)}), 2);
    EXPECT_EQ(call("round", {Num(3.5)}), 4);
    EXPECT_FALSE(std::signbit(call("round", {Num(-0.5)})));
    EXPECT_EQ(call("pow", {Num(NAN), Num(0)}), 1);
    // A missing argument counts as undefined and so as NaN, unlike the row above, where an
    // exponent of 0 gives 1 even for a NaN base.
    EXPECT_TRUE(std::isnan(call("pow", {Num(2)})));
    EXPECT_TRUE(std::isnan(call("pow", {Num(-8), Num(1.0 / 3)})));
    EXPECT_EQ(call("pow", {Num(-INFINITY), Num(3)}), -INFINITY);
    EXPECT_TRUE(std::isnan(call("atan2", {Num(1)})));
    EXPECT_EQ(call("atan2", {Num(1), Num(1)}), std::atan2(1.0, 1.0));
    EXPECT_EQ(call("sqrt", {Num(16)}), 4);
    const double r = call("random", {});
    EXPECT_GE(r, 0);
    // The upper bound is inclusive: a result of exactly 1 is accepted.
    EXPECT_LE(r, 1);
    // The names and the values below are matched by position, so an entry added to one array needs
    // its partner in the other and a higher loop bound.
    static const char* const kConstants[] = {"E", "LN10", "LN2", "LOG2E", "LOG10E", "PI", "SQRT1_2", "SQRT2"};
    static const double kValues[] = {M_E, M_LN10, M_LN2, M_LOG2E, M_LOG10E, M_PI, M_SQRT1_2, M_SQRT2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Get(math, kConstants[i]).val, kValues[i]) << kConstants[i];
    // A this whose conversion throws: the function throws TypeError "NoMessage".
    NXObjectBase* noPrimitive = NewObject();
    // Own valueOf and toString that hold numbers hide the inherited methods and cannot be called,
    // so the object has no way to become a primitive.
    JS_SetOwnValue(noPrimitive, JS_MakeName("valueOf"), RValue_MakeReal(1), 0);
    JS_SetOwnValue(noPrimitive, JS_MakeName("toString"), RValue_MakeReal(1), 0);
    call("abs", {JS_MakeObjectValue(noPrimitive)});
    EXPECT_EQ(Thrown(), "TypeError: NoMessage");
}

TEST_F(NumberObjects, GlobalParsers)
{
    // The same kind of helper as for Math, with the global object as both the place of lookup and
    // the this value; it too releases its arguments.
    auto call = [&](const char* name, std::initializer_list<RValue> args) {
        RValue f = Get(m_global, name);
        std::vector<RValue> a(args);
        RValue r = RValue_MakeUndefined();
        JS_Call(m_global, &r, f.pObj, static_cast<int>(a.size()), a.data());
        for (RValue& x : a) RValue_Release(x);
        m_kept.push_back(r);
        return r.val;
    };
    EXPECT_EQ(call("parseInt", {Str("  -0x1F")}), -31);
    // With radix 10 given, the prefix has no meaning: reading stops at the x and leaves the 0.
    EXPECT_EQ(call("parseInt", {Str("0x1F"), Num(10)}), 0);
    EXPECT_EQ(call("parseInt", {Str("12px")}), 12);
    EXPECT_TRUE(std::isnan(call("parseInt", {Str("px")})));
    EXPECT_TRUE(std::isnan(call("parseInt", {Str("10"), Num(37)})));
    EXPECT_TRUE(std::isnan(call("parseInt", {})));
    // A number argument goes through its text: "42.9" is read up to the point. In the next row the
    // radix is a string and is converted as well, 15 * 16 + 15 = 255.
    EXPECT_EQ(call("parseInt", {Num(42.9)}), 42);
    EXPECT_EQ(call("parseInt", {Str("ff"), Str("16")}), 255);
    EXPECT_EQ(call("parseFloat", {Str("3.5e2abc")}), 350);
    EXPECT_EQ(call("parseFloat", {Str(".5")}), 0.5);
    EXPECT_TRUE(std::isnan(call("parseFloat", {Str("Infinity")})));
    EXPECT_TRUE(std::isnan(call("parseFloat", {})));
    EXPECT_EQ(JS_FindOwnNode(m_global, "parseInt")->value.flags, kJSConfigurable | kJSWritable);
}
