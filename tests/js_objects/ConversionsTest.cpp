// Conversions and operators against Node.js (tests/data/js_objects/
// conversions.txt, made by make_conversions.js): typeof, ToBoolean, ToNumber,
// ToString, ToInt32, ToUint32, ===, == and <, with the order in which
// objects' valueOf and toString run. Then the rows where the runtime departs
// from the standard on purpose, each naming its rule, and the edge cases.
#include "JSRuntimeFixture.h"
#include "core/Code_Function.h"
#include "js/JS_Wrappers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Log of which conversion methods ran, in order: the valueOf handlers below append 'v' and the
// toString handlers 't'. A test clears it before a conversion and compares it afterwards, so "vt"
// means valueOf ran first and toString after it. The table writes "-" for an empty log.
std::string g_calls;

void ValueOf7(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    g_calls += 'v';
    r = RValue_MakeReal(7);
}
void ToStringS(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    g_calls += 't';
    RValue_SetString(r, "s");
}
// Gives an object where a primitive is wanted, so the conversion has to go on to the other method
// or refuse.
void ValueOfObject(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    g_calls += 'v';
    JS_NewObject(r);
}
void ToStringObject(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    g_calls += 't';
    JS_NewObject(r);
}
// Writes nothing to the log: EdgeCases needs its address in the builtin table, not its result.
void TableBuiltin(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    r = RValue_MakeReal(1);
}
// Text that also reads as a number. Paired with ValueOfObject, a conversion to number has to pass
// over the object and then turn "9" into 9.
void ToString9(RValue& r, CInstance*, CInstance*, int, RValue*)
{
    g_calls += 't';
    RValue_SetString(r, "9");
}

// Puts a native method on an object. The property's flags travel in the value, so they are set on
// f before JS_DefineOwnProperty gets it.
void Method(NXObjectBase* o, const char* name, BuiltinHandler h)
{
    RValue f = JS_MakeObjectValue(JS_MakeNativeFunction(h, 0, false));
    f.flags = 7;
    JS_DefineOwnProperty(o, name, &f, false);
}

// Decodes two hex digits per byte: "6162" gives "ab". The table splits its columns on white space,
// where an empty column would vanish, so "-" stands for the empty string.
std::string FromHex(const std::string& hex)
{
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

// Reads a double from the hex of its bit pattern, so -0, NaN and every last digit come through
// exactly: "4014000000000000" is 5.
double FromBits(const std::string& hex)
{
    uint64_t b = std::strtoull(hex.c_str(), nullptr, 16);
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// The inverse of FromBits, padded to 16 lower-case digits. Comparing this text is stricter than
// comparing doubles: 0 and -0 differ, and a NaN matches only a NaN with the same bits.
std::string Bits(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    char t[20];
    std::snprintf(t, sizeof t, "%016llx", (unsigned long long)b);
    return t;
}

// Node's text of an integer result against the runtime's real.
std::string IntText(double d)
{
    char t[40];
    std::snprintf(t, sizeof t, "%.0f", d);
    // "%.0f" prints negative zero as "-0" while JavaScript's text of it is "0", so the integer
    // columns do not tell the two zeros apart.
    return std::string(t) == "-0" ? "0" : t;
}

} // namespace

// Adds to the runtime fixture the two things the table needs: operands built from tokens, and one
// answer to whether a conversion failed.
class JSConversions : public JSRuntimeTest {
protected:
    // Turns a table token into a value: a plain word, "r:" with the bits of a real, "s:" with the
    // hex of a string, or an object whose kind says which methods it carries. The strings made
    // here are released by the tests that ask for them.
    RValue Make(const std::string& token)
    {
        if (token == "null") return RValue_MakeKind(VALUE_NULL);
        if (token == "undef") return RValue_MakeUndefined();
        if (token == "true") return RValue_MakeBool(true);
        if (token == "false") return RValue_MakeBool(false);
        if (token.rfind("r:", 0) == 0) return RValue_MakeReal(FromBits(token.substr(2)));
        if (token.rfind("s:", 0) == 0) {
            std::string s = FromHex(token.substr(2));
            RValue v = RValue_MakeUndefined();
            // The length is passed along because the decoded bytes may include a zero, which would
            // end a C string early.
            RValue_SetStringLength(v, s.data(), s.size());
            return v;
        }
        // What is left is an object token; its two-character prefix is dropped, so "o:ovt" becomes
        // the kind "ovt". A kind that matches none of the tests below gives an object with no
        // methods of its own.
        std::string kind = token.substr(2);
        NXObjectBase* o = NewObject();
        // "ovt" matches here and on the next line, so that object has both methods and the log
        // shows which one a conversion tries first.
        if (kind == "ov" || kind == "ovt") Method(o, "valueOf", ValueOf7);
        if (kind == "ot" || kind == "ovt") Method(o, "toString", ToStringS);
        if (kind == "oo") {
            Method(o, "valueOf", ValueOfObject);
            Method(o, "toString", ToStringObject);
        }
        if (kind == "ovo") {
            Method(o, "valueOf", ValueOfObject);
            Method(o, "toString", ToString9);
        }
        return JS_MakeObjectValue(o);
    }
    // "TypeError" when the conversion refused (1) or threw.
    static bool Failed(int code)
    {
        // The flag is copied before the reset. Failed also consumes the exception state, so it is
        // called once after each conversion, and the next one starts with nothing pending.
        bool thrown = g_JSRethrowPending;
        VMException_Reset();
        ClearError();
        return code != 0 || thrown;
    }
};

// Each line of the table is one row. A "C" row converts one value in every way; a "P" row compares
// two values. The last two columns of either hold the expected method logs.
TEST_F(JSConversions, NodeTable)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/js_objects/conversions.txt");
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<std::string> f;
        for (std::string w; ls >> w;) f.push_back(w);
        // ASSERT rather than EXPECT, since f[0] is read next and a blank line would leave nothing
        // there.
        ASSERT_FALSE(f.empty());
        if (f[0] == "C") {
            // The checks below index up to f[9], so a row of another length must stop the test
            // here.
            ASSERT_EQ(f.size(), 10u) << line;
            RValue v = Make(f[1]);
            EXPECT_STREQ(JS_TypeOf(v), f[2].c_str()) << line;
            EXPECT_EQ(JS_ToBoolean(v) ? "1" : "0", f[3]) << line;
            g_calls.clear();
            RValue n = RValue_MakeUndefined();
            int code = JS_ToNumber(&n, v);
            // Failed runs first and picks the branch, so n is read only when the conversion
            // succeeded.
            EXPECT_EQ(Failed(code) ? "TypeError" : Bits(n.val), f[4]) << line;
            EXPECT_EQ(g_calls.empty() ? "-" : g_calls, f[8]) << line;
            // ToNumber and ToString prefer different methods and have a log column each; without
            // this clear the second log would begin with the first.
            g_calls.clear();
            RValue s = RValue_MakeUndefined();
            code = JS_ToString(&s, v);
            // Kept in a variable because both branches need it, and a second call to Failed would
            // find the flag already reset.
            bool failed = Failed(code);
            // The marker is compared before any decoding, since this column otherwise holds hex.
            // "<failed>" then makes an unexpected refusal show up as a mismatch instead of reading
            // s.
            if (f[5] == "TypeError") EXPECT_TRUE(failed) << line;
            else EXPECT_EQ(failed ? "<failed>" : Text(s), FromHex(f[5])) << line;
            EXPECT_EQ(g_calls.empty() ? "-" : g_calls, f[9]) << line;
            RValue_Release(s);
            RValue i = RValue_MakeUndefined(), u = RValue_MakeUndefined();
            // The methods run by the two integer conversions are logged too but not compared; the
            // next row's clear drops them.
            code = JS_ToInt32(&i, v);
            EXPECT_EQ(Failed(code) ? "TypeError" : IntText(i.val), f[6]) << line;
            code = JS_ToUint32(&u, v);
            EXPECT_EQ(Failed(code) ? "TypeError" : IntText(u.val), f[7]) << line;
            RValue_Release(v);
        } else if (f[0] == "P") {
            ASSERT_EQ(f.size(), 8u) << line;
            // Each call to Make builds a new object, so two equal object tokens are still
            // different objects to === and ==.
            RValue x = Make(f[1]), y = Make(f[2]);
            EXPECT_EQ(JS_StrictEquals(x, y) ? "1" : "0", f[3]) << line;
            g_calls.clear();
            RValue out = RValue_MakeUndefined();
            int code = JS_AbstractEquals(&out, x, y);
            // Three outcomes share one column: a failure as "TypeError", otherwise "1" or "0" from
            // the result.
            EXPECT_EQ(Failed(code) ? "TypeError" : (out.val != 0 ? "1" : "0"), f[4]) << line;
            EXPECT_EQ(g_calls.empty() ? "-" : g_calls, f[6]) << line;
            g_calls.clear();
            // The comparison gets operands of its own, so it does not depend on anything the ==
            // above did to x and y.
            RValue x2 = Make(f[1]), y2 = Make(f[2]);
            code = JS_RelationalCompare(&out, x2, y2, true);
            // The comparison has a third result besides true and false: undefined, when an operand
            // is NaN. It is tested before val, which means nothing in that case.
            std::string lt = Failed(code) ? "TypeError"
                             : out.Kind() == VALUE_UNDEFINED ? "undefined"
                                                             : (out.val != 0 ? "1" : "0");
            EXPECT_EQ(lt, f[5]) << line;
            EXPECT_EQ(g_calls.empty() ? "-" : g_calls, f[7]) << line;
            // Goes through pointers so that the four variables themselves are released, not copies
            // of them.
            for (RValue* v : {&x, &y, &x2, &y2}) RValue_Release(*v);
        }
        ++rows;
    }
    // A file that cannot be opened yields no lines and the loop would pass without checking
    // anything; the minimum count turns that into a failure.
    EXPECT_GT(rows, 1500);
}

// Where the runtime departs from the standard, each row names its rule.
TEST_F(JSConversions, Departures)
{
    struct NumberRow {
        const char* text;
        double expect;  // NaN: NaN expected
        const char* rule;
    };
    // In the first rows 0xFFFFFFFF is 4294967295, which less 2^32 is -1, and the ninth digit of
    // 0x100000000 is shifted out, leaving 0. Some literals are split, as in "\x8B" "5", because a
    // \x escape takes in every hex digit that follows it.
    static const NumberRow kNumbers[] = {
        {"0xFFFFFFFF", -1, "hex digits wrap in a signed 32-bit integer"},
        {"0x100000000", 0, "hex digits wrap in a signed 32-bit integer"},
        {"0x7FFFFFFF", 2147483647, "hex digits wrap in a signed 32-bit integer"},
        {"0x80000000", -2147483648.0, "hex digits wrap in a signed 32-bit integer"},
        {"0b101", NAN, "no binary literals"},
        {"0o17", NAN, "no octal literals"},
        {"\xE2\x80\x8B" "5", 5, "U+200B (Cf) is white space"},
        {"5\xE2\x80\x8B", 5, "U+200B (Cf) is white space"},
        {"\xE0\xA4\x83" "7", 7, "U+0903 (Mc) is white space"},
        {"\xEF\xBB\xBF" "3", 3, "U+FEFF (Cf) is white space"},
        {"-0x10", NAN, "the decimal step reads the decimal form only"},
        {"-inf", NAN, "the decimal step reads the decimal form only"},
        {"1_000", NAN, "no separators"},
    };
    for (const NumberRow& r : kNumbers) {
        RValue s = Str(r.text);
        double d = JS_ToNumberValue(s);
        // NaN is not equal to itself, so EXPECT_EQ could never pass for these rows; they need
        // isnan.
        if (std::isnan(r.expect)) EXPECT_TRUE(std::isnan(d)) << r.text << ": " << r.rule;
        else EXPECT_EQ(d, r.expect) << r.text << ": " << r.rule;
        // Builtin arguments read strings by the same grammar.
        double a = String_ToNumber(r.text);
        if (std::isnan(r.expect)) EXPECT_TRUE(std::isnan(a)) << r.text;
        else EXPECT_EQ(a, r.expect) << r.text;
        RValue_Release(s);
    }
    // int32 and int64 values are never equal, not even to themselves.
    RValue i = RValue_MakeInt32(5), j = RValue_MakeInt64(5), r5 = RValue_MakeReal(5);
    EXPECT_FALSE(JS_StrictEquals(i, i)) << "int32 never ===";
    EXPECT_FALSE(JS_StrictEquals(j, j)) << "int64 never ===";
    RValue out = RValue_MakeUndefined();
    JS_AbstractEquals(&out, i, i);
    EXPECT_EQ(out.val, 0) << "int32 never ==";
    // The kind decides, not the number: an int32 5 is unequal to a real 5 as well.
    JS_AbstractEquals(&out, i, r5);
    EXPECT_EQ(out.val, 0) << "int32 never ==";
    JS_AbstractEquals(&out, j, r5);
    EXPECT_EQ(out.val, 0) << "int64 never ==";
    // SameValue: NaN differs from NaN, 0 equals -0.
    EXPECT_FALSE(JS_SameValue(RValue_MakeReal(NAN), RValue_MakeReal(NAN)));
    EXPECT_TRUE(JS_SameValue(RValue_MakeReal(0.0), RValue_MakeReal(-0.0)));
    EXPECT_TRUE(JS_SameValue(RValue_MakeKind(VALUE_NULL), RValue_MakeKind(VALUE_NULL)));
    // The kinds have to match before the numbers count, so a real 1 and an int32 1 are not the
    // same value. The iterator kind below is not even the same as itself, unlike null above.
    EXPECT_FALSE(JS_SameValue(RValue_MakeReal(1), RValue_MakeInt32(1)));
    EXPECT_FALSE(JS_SameValue(RValue_MakeKind(VALUE_ITERATOR), RValue_MakeKind(VALUE_ITERATOR)));
    // The number band: plain form up to 20 zeros after the digits.
    RValue s = RValue_MakeUndefined();
    // 1.5e21 is 15 followed by 20 zeros, the longest run still written plainly. Standard
    // JavaScript changes to an exponent at 1e21 and gives "1.5e+21".
    JS_ToString(&s, RValue_MakeReal(1.5e21));
    EXPECT_EQ(Text(s), "1500000000000000000000") << "the number band of the text";
    JS_ToString(&s, RValue_MakeReal(-0.0));
    EXPECT_EQ(Text(s), "0");
    RValue_Release(s);
}

// ToNumber, ToString and friends on the kinds the standard does not have.
TEST_F(JSConversions, OtherKinds)
{
    struct Row {
        RValue v;
        const char* typeOf;
    };
    RValue arr = RValue_MakeUndefined();
    RValue_NewArrayRow(arr, 2);
    // An unset value is the odd one out: typeof calls it undefined, yet its text is "[[unknown]]"
    // like the rest.
    const Row rows[] = {
        {arr, "[[unknown]]"},
        {RValue_MakePtr(nullptr), "[[unknown]]"},
        {RValue_MakeKind(VALUE_VEC3), "[[unknown]]"},
        {RValue_MakeKind(VALUE_MATRIX), "[[unknown]]"},
        {RValue_MakeKind(VALUE_ITERATOR), "[[unknown]]"},
        {RValue_MakeKind(VALUE_UNSET), "undefined"},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(JS_TypeOf(r.v), r.typeOf);
        // None of these kinds has a number or a text, but asking is no error: the number is NaN,
        // and ToString returns 0 with a fixed placeholder.
        EXPECT_TRUE(std::isnan(JS_ToNumberValue(r.v))) << r.v.Kind();
        RValue s = RValue_MakeUndefined();
        EXPECT_EQ(JS_ToString(&s, r.v), 0);
        EXPECT_EQ(Text(s), "[[unknown]]");
        RValue_Release(s);
        RValue o = RValue_MakeUndefined();
        // The unset kind is left out of the checks for refusals and their messages.
        if (r.v.Kind() != VALUE_UNSET) {
            // The error text is cleared before each call, so a message found afterwards belongs to
            // that call.
            ClearError();
            EXPECT_EQ(F_JS_ToObject(&o, r.v), 1);
            EXPECT_NE(LastError().find("unhandled type (" + std::to_string(r.v.Kind()) + ") for F_JS_ToObject"),
                      std::string::npos);
            ClearError();
            // False alone would look like an ordinary falsy value; the message checked next shows
            // that the kind was not handled.
            EXPECT_FALSE(JS_ToBoolean(r.v));
            EXPECT_NE(LastError().find("for JS_ToBoolean"), std::string::npos);
            ClearError();
            RValue p = RValue_MakeUndefined();
            EXPECT_EQ(F_JS_ToPrimitive(&p, r.v, 0), 1);
            EXPECT_NE(LastError().find("unhandled type for F_JS_ToPrimitive"), std::string::npos);
        }
    }
    RValue_Release(arr);
    ClearError();
    EXPECT_FALSE(JS_IsCallable(RValue_MakePtr(nullptr)));
    EXPECT_NE(LastError().find("unhandled type for JS_IsCallable"), std::string::npos);
}

// Cases with their expected values written here rather than in the table: number grammar, integer
// wrapping, typeof of native functions, and the comparison operators.
TEST_F(JSConversions, EdgeCases)
{
    struct Num {
        const char* text;
        double expect;
    };
    // Blank text is 0, but "0x" without digits is NaN, and so is "12abc", because the whole string
    // has to match. The x counts only after a leading 0, and Infinity is case-sensitive. The last
    // two rows start with U+2028 and U+00A0, both white space.
    static const Num kNums[] = {
        {"", 0},        {"   ", 0},          {" 12 ", 12},           {"0x1A", 26}, {"0X1a", 26},
        {"0x", NAN},    {"1X5", NAN},        {"Infinity", INFINITY}, {"+Infinity", INFINITY},
        {"-Infinity", -INFINITY}, {"infinity", NAN}, {"1e3", 1000}, {"12abc", NAN},
        {"\xE2\x80\xA8" "5", 5}, {"\xC2\xA0" "5", 5},
    };
    for (const Num& n : kNums) {
        RValue s = Str(n.text);
        double d = JS_ToNumberValue(s);
        if (std::isnan(n.expect)) EXPECT_TRUE(std::isnan(d)) << n.text;
        else EXPECT_EQ(d, n.expect) << n.text;
        RValue_Release(s);
    }
    RValue s = RValue_MakeUndefined();
    // An int32 converts to text normally, although Departures shows that it equals nothing.
    JS_ToString(&s, RValue_MakeInt32(5));
    EXPECT_EQ(Text(s), "5");
    RValue_Release(s);
    struct Int {
        double in;
        double int32, uint32;
    };
    // Values are reduced modulo 2^32. 4294967301 is 2^32 + 5 and gives 5 both ways; its negative
    // gives -5, or 2^32 - 5 = 4294967291 unsigned. 2^63 and 1e300 are multiples of 2^32, so they
    // give 0, as NaN does.
    static const Int kInts[] = {
        {2147483648.0, -2147483648.0, 2147483648.0}, {4294967295.0, -1, 4294967295.0}, {-1, -1, 4294967295.0},
        {9223372036854775808.0, 0, 0},  {-9223372036854775808.0, 0, 0}, {1e300, 0, 0},
        {NAN, 0, 0},                   {4294967301.0, 5, 5},            {-4294967301.0, -5, 4294967291.0},
    };
    for (const Int& c : kInts) {
        RValue o = RValue_MakeUndefined();
        JS_ToInt32(&o, RValue_MakeReal(c.in));
        EXPECT_EQ(o.val, c.int32) << c.in;
        JS_ToUint32(&o, RValue_MakeReal(c.in));
        EXPECT_EQ(o.val, c.uint32) << c.in;
    }
    // Cut toward zero; rounding down would give -2.
    EXPECT_EQ(JS_ToInteger(RValue_MakeReal(-1.5)), -1);
    // The typeof of "tq" builtins ([[Call_Cpp]] holding a handler of the
    // builtin table) and of accessor halves.
    if (!JS_IsRoutine(reinterpret_cast<const void*>(&TableBuiltin), kJSRoutineCall))
        Code_Function_Add("js_test_table_builtin", TableBuiltin, 0, false);
    RValue f = JS_MakeObjectValue(JS_MakeTableFunction(TableBuiltin, 0));
    EXPECT_STREQ(JS_TypeOf(f), "function");
    RValue half = JS_MakeObjectValue(JS_MakeBuiltinFunction(reinterpret_cast<const void*>(&Variable_NoAccessorGet), 0));
    // typeof does not say "function" here, although the object wraps a native routine.
    EXPECT_STREQ(JS_TypeOf(half), "object");
    // == and < of the edge list.
    RValue out = RValue_MakeUndefined();
    // Reduces the result of == to a bool. It writes to the shared out, so each call overwrites the
    // result before it.
    auto eq = [&](RValue a, RValue b) {
        JS_AbstractEquals(&out, a, b);
        return out.val != 0;
    };
    EXPECT_TRUE(eq(RValue_MakeKind(VALUE_NULL), RValue_MakeUndefined()));
    // null equals undefined but is not turned into 0 for ==.
    EXPECT_FALSE(eq(RValue_MakeKind(VALUE_NULL), RValue_MakeReal(0)));
    RValue one = Str("1");
    EXPECT_TRUE(eq(one, RValue_MakeReal(1)));
    RValue_Release(one);
    EXPECT_TRUE(eq(RValue_MakeBool(true), RValue_MakeReal(1)));
    RValue ab = Str("ab"), abc = Str("abc");
    // When one string is the start of the other, the shorter one is less.
    JS_RelationalCompare(&out, ab, abc, true);
    EXPECT_EQ(out.val, 1);
    JS_RelationalCompare(&out, abc, ab, true);
    EXPECT_EQ(out.val, 0);
    RValue_Release(ab);
    RValue_Release(abc);
    JS_RelationalCompare(&out, RValue_MakeReal(1), RValue_MakeReal(NAN), true);
    // Undefined rather than 0 keeps "not ordered" apart from "not less", which matters to an
    // operator such as >= that must be false for NaN too.
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
    // An astral character sorts by code point, above every BMP character.
    RValue astral = Str("\xF0\x9F\x98\x80"), bmp = Str("\xEF\xBF\xBF");
    // U+1F600 is above U+FFFF as a code point. Standard JavaScript compares UTF-16 units, where
    // its first unit, D83D, is below FFFF, and would order the two the other way.
    JS_RelationalCompare(&out, bmp, astral, true);
    EXPECT_EQ(out.val, 1) << "code-point order of astral strings";
    RValue_Release(astral);
    RValue_Release(bmp);
}

// Objects whose valueOf and toString give objects: ToString refuses (1),
// == throws the left-hand message, < its own.
TEST_F(JSConversions, UnconvertibleObjects)
{
    RValue o = Make("o:oo");
    RValue s = RValue_MakeUndefined();
    EXPECT_EQ(JS_ToString(&s, o), 1);
    // ToString reports the refusal by its return value alone; throwing is left to the caller.
    EXPECT_FALSE(g_JSRethrowPending);
    RValue out = RValue_MakeUndefined();
    EXPECT_EQ(JS_AbstractEquals(&out, o, RValue_MakeReal(1)), 1);
    EXPECT_EQ(Thrown(), "TypeError: Failed to convert left-hand-side of == to a primitive.");
    // The operands are swapped to reach the message for the other side.
    EXPECT_EQ(JS_AbstractEquals(&out, RValue_MakeReal(1), o), 1);
    EXPECT_EQ(Thrown(), "TypeError: Failed to convert right-hand-side of == to a primitive.");
    EXPECT_EQ(JS_RelationalCompare(&out, o, RValue_MakeReal(1), true), 1);
    EXPECT_EQ(Thrown(), "TypeError: Comparison failed to convert left argument to primitive value.");
    // A == whose number conversion refuses throws the number message.
    RValue str = Str("x");
    JS_AbstractEquals(&out, str, RValue_MakeReal(1));
    // "x" reads as NaN, which is a valid number result and not a refusal, so nothing is thrown.
    EXPECT_FALSE(g_JSRethrowPending);
    RValue_Release(str);
}

// Covers the objects that wrap primitives, and then the global functions that take their arguments
// through the same conversions.
TEST_F(JSConversions, WrappersAndGlobals)
{
    RValue o = RValue_MakeUndefined();
    EXPECT_EQ(F_JS_ToObject(&o, RValue_MakeReal(2.5)), 0);
    // ASSERT, because o.pObj is used on the next line.
    ASSERT_TRUE(JS_IsObject(o));
    EXPECT_STREQ(JS_ClassOf(o.pObj), "Number");
    // Starts as unset so that a property that is not found can be told from one holding undefined
    // or 0.
    RValue p = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o.pObj, &p, "[[PrimitiveValue]]");
    EXPECT_EQ(p.val, 2.5);
    RValue str = Str("a\xF0\x9F\x98\x80");
    EXPECT_EQ(F_JS_ToObject(&o, str), 0);
    EXPECT_STREQ(JS_ClassOf(o.pObj), "String");
    RValue len = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o.pObj, &len, "length");
    // The length counts UTF-16 units: one for "a" and two for U+1F600, though the text takes five
    // bytes.
    EXPECT_EQ(len.val, 3);
    RValue c = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o.pObj, &c, "0");
    EXPECT_EQ(Text(c), "a");
    RValue_Release(c);
    JS_Get(o.pObj, &c, "2");
    EXPECT_EQ(Text(c), "\xED\xB8\x80");  // the low half alone, in its three-byte form
    RValue_Release(c);
    // Past the end there is no such property (unset; the interpreter reads
    // it as undefined), so "in" and hasOwnProperty answer false there.
    c = RValue_MakeKind(VALUE_UNSET);
    JS_Get(o.pObj, &c, "3");
    EXPECT_EQ(c.Kind(), VALUE_UNSET);
    c = RValue_MakeKind(VALUE_UNSET);
    // "01" is not the name of an index, even though it reads as 1; only "1" reaches the second
    // unit.
    JS_Get(o.pObj, &c, "01");
    EXPECT_EQ(c.Kind(), VALUE_UNSET);
    RValue own = RValue_MakeKind(VALUE_UNSET);
    JS_GetOwnProperty(o.pObj, &own, "1");
    EXPECT_EQ(own.flags, 1u);
    RValue_Release(str);
    EXPECT_EQ(F_JS_ToObject(&o, RValue_MakeBool(true)), 0);
    EXPECT_STREQ(JS_ClassOf(o.pObj), "Boolean");
    // undefined and null have no wrapper, so the conversion refuses them with 1.
    EXPECT_EQ(F_JS_ToObject(&o, RValue_MakeUndefined()), 1);
    EXPECT_EQ(F_JS_ToObject(&o, RValue_MakeKind(VALUE_NULL)), 1);
    RValue_Release(o);
    // isNaN, isFinite, Boolean, Math.random.
    RValue r = RValue_MakeUndefined();
    RValue abc = Str("abc");
    JS_Global_IsNaN(r, nullptr, nullptr, 1, &abc);
    EXPECT_EQ(r.Kind(), VALUE_BOOL);
    EXPECT_EQ(r.val, 1);
    // A missing argument counts as undefined, which converts to NaN.
    JS_Global_IsNaN(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 1);
    RValue inf = RValue_MakeReal(INFINITY);
    JS_Global_IsFinite(r, nullptr, nullptr, 1, &inf);
    EXPECT_EQ(r.val, 0);
    RValue twelve = Str(" 12 ");
    // The string is converted before the test, white space and all: " 12 " is 12 and therefore
    // finite.
    JS_Global_IsFinite(r, nullptr, nullptr, 1, &twelve);
    EXPECT_EQ(r.val, 1);
    JS_Boolean_Call(r, nullptr, nullptr, 1, &abc);
    EXPECT_EQ(r.Kind(), VALUE_BOOL);
    EXPECT_EQ(r.val, 1);
    JS_Boolean_Call(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 0);
    JS_Boolean_Construct(r, nullptr, nullptr, 1, &abc);
    ASSERT_TRUE(JS_IsObject(r));
    p = RValue_MakeKind(VALUE_UNSET);
    JS_Get(r.pObj, &p, "[[PrimitiveValue]]");
    // The wrapper keeps true as the real 1, not as a bool.
    EXPECT_EQ(p.Kind(), VALUE_REAL);
    EXPECT_EQ(p.val, 1);
    RValue_Release(r);
    RValue_Release(abc);
    RValue_Release(twelve);
    // ASSERT stops at the first value out of range instead of reporting thousands. The upper bound
    // is inclusive: 1.0 itself is accepted.
    for (int i = 0; i < 100000; ++i) {
        JS_Math_Random(r, nullptr, nullptr, 0, nullptr);
        ASSERT_GE(r.val, 0.0);
        ASSERT_LE(r.val, 1.0);
    }
    // new String of an object that cannot become a string.
    RValue bad = Make("o:oo");
    // The same kind of object makes JS_ToString return 1 quietly; the constructor turns that
    // refusal into a TypeError.
    JS_String_Construct(r, nullptr, nullptr, 1, &bad);
    EXPECT_EQ(Thrown(), "TypeError: Could not convert argument to a string in new String");
}
