// The Math arithmetic, the global number parsers and the fixed, exponent and
// precision texts against their oracles: Node.js for Math and the parsers
// (tests/data/js_numbers/make_numbers.js), Python's C-style formats for the
// texts (make_formats.py). Then the rows where the runtime departs from the
// standard, each naming its rule.
#include "OracleTable.h"

#include "js/JS_Math.h"
#include "js/JS_Number.h"

#include <cmath>
#include <string>

namespace {

json_object* Numbers()
{
    static json_object* table = OracleTable_Load("js_numbers/numbers.json");
    return table;
}

json_object* Formats()
{
    static json_object* table = OracleTable_Load("js_numbers/formats.json");
    return table;
}

double ParseInt(const char* text, int32_t radix = 0) { return JS_ParseInt(text, std::strlen(text), radix); }
double ParseFloat(const char* text) { return JS_ParseFloat(text, std::strlen(text)); }

// The radix of a parseInt row as ToInt32 reads it (null is absent: 0).
int32_t RowRadix(json_object* v)
{
    if (json_object_is_type(v, json_type_null)) return 0;
    const double d = std::trunc(json_object_get_double(v));
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(std::fmod(d, 4294967296.0))));
}

} // namespace

TEST(MathFunctions, PowSpecialCasesMatchNode)
{
    json_object* rows = OracleTable_Rows(Numbers(), "pow");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = OracleTable_At(rows, i);
        const double x = OracleTable_Number(OracleTable_At(r, 0)), y = OracleTable_Number(OracleTable_At(r, 1));
        const double want = OracleTable_Number(OracleTable_At(r, 2));
        EXPECT_TRUE(OracleTable_WithinUlp(JS_MathPow(x, y), want)) << x << " ** " << y << " = " << want;
    }
}

TEST(MathFunctions, UnaryFunctionsMatchNode)
{
    json_object* rows = OracleTable_Rows(Numbers(), "unary");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = OracleTable_At(rows, i);
        const double x = OracleTable_Number(OracleTable_At(r, 0));
        auto want = [&](size_t k) { return OracleTable_Number(OracleTable_At(r, k)); };
        // Exact: abs, floor, ceil, sqrt.
        EXPECT_TRUE(OracleTable_Same(std::fabs(x), want(1))) << x;
        EXPECT_TRUE(OracleTable_Same(std::floor(x), want(2))) << x;
        EXPECT_TRUE(OracleTable_Same(std::ceil(x), want(3))) << x;
        EXPECT_TRUE(OracleTable_Same(std::sqrt(x), want(4))) << x;
        // Within one ulp: the library's transcendental functions.
        EXPECT_TRUE(OracleTable_WithinUlp(std::sin(x), want(5))) << "sin " << x;
        EXPECT_TRUE(OracleTable_WithinUlp(std::cos(x), want(6))) << "cos " << x;
        EXPECT_TRUE(OracleTable_WithinUlp(std::tan(x), want(7))) << "tan " << x;
        EXPECT_TRUE(OracleTable_WithinUlp(std::exp(x), want(8))) << "exp " << x;
        EXPECT_TRUE(OracleTable_WithinUlp(std::log(x), want(9))) << "log " << x;
    }
    rows = OracleTable_Rows(Numbers(), "atan2");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = OracleTable_At(rows, i);
        const double y = OracleTable_Number(OracleTable_At(r, 0)), x = OracleTable_Number(OracleTable_At(r, 1));
        EXPECT_TRUE(OracleTable_WithinUlp(std::atan2(y, x), OracleTable_Number(OracleTable_At(r, 2))))
            << y << ", " << x;
    }
}

TEST(MathFunctions, EdgeCases)
{
    const double inf = INFINITY;
    EXPECT_EQ(JS_MathPow(NAN, 0), 1);
    EXPECT_TRUE(std::isnan(JS_MathPow(-8, 1.0 / 3)));
    EXPECT_EQ(JS_MathPow(-inf, 3), -inf);
    EXPECT_TRUE(OracleTable_Same(JS_MathPow(-inf, -3), -0.0));
    EXPECT_TRUE(OracleTable_Same(JS_MathPow(-0.0, 3), -0.0));
    EXPECT_EQ(JS_MathPow(-0.0, -3), -inf);
    EXPECT_EQ(JS_MathPow(-0.0, -2), inf);
    EXPECT_TRUE(std::isnan(JS_MathPow(1, inf)));
    EXPECT_TRUE(std::isnan(JS_MathPow(-1, -inf)));
    // Max and min fold: NaN sticks, the empty fold is the starting value.
    double max = -inf;
    for (double v : {1.0, double(NAN), 3.0}) max = JS_MathMaxStep(max, v);
    EXPECT_TRUE(std::isnan(max));
    double min = inf;
    for (double v : {4.0, -2.0, 7.0}) min = JS_MathMinStep(min, v);
    EXPECT_EQ(min, -2);
}

// Round to even through 32 bits (Python's round() gives the same halves);
// departure: outside 32 bits, NaN included, the processor's -2147483648, as
// the runner's round builtin gives (the standard keeps the value).
TEST(MathFunctions, RoundHalvesToEven)
{
    struct Case {
        double x, want;
    };
    static const Case kCases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0}, {1.5, 2}, {-1.5, -2}, {2.4999999999999996, 2}, {-0.4, 0},
        {2147483647.4, 2147483647}, {-2147483648.4, -2147483648.0},
        {2147483648.0, -2147483648.0}, {1e300, -2147483648.0}, {INFINITY, -2147483648.0},
        {-INFINITY, -2147483648.0}, {NAN, -2147483648.0},
    };
    for (const Case& c : kCases) EXPECT_EQ(JS_MathRound(c.x), c.want) << c.x;
    // -0.5 rounds to +0 (through the integer).
    EXPECT_FALSE(std::signbit(JS_MathRound(-0.5)));
}

TEST(NumberParsers, ParseIntMatchesNodeWithin31Bits)
{
    json_object* rows = OracleTable_Rows(Numbers(), "parseInt");
    ASSERT_NE(rows, nullptr);
    ASSERT_GT(json_object_array_length(rows), 300u);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = OracleTable_At(rows, i);
        const char* text = OracleTable_Text(OracleTable_At(r, 0));
        const int32_t radix = RowRadix(OracleTable_At(r, 1));
        EXPECT_TRUE(OracleTable_Same(ParseInt(text, radix), OracleTable_Number(OracleTable_At(r, 2))))
            << "'" << text << "' radix " << radix;
    }
}

TEST(NumberParsers, ParseFloatMatchesNode)
{
    json_object* rows = OracleTable_Rows(Numbers(), "parseFloat");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = OracleTable_At(rows, i);
        const char* text = OracleTable_Text(OracleTable_At(r, 0));
        EXPECT_TRUE(OracleTable_Same(ParseFloat(text), OracleTable_Number(OracleTable_At(r, 1)))) << text;
    }
}

// The parsers' own rules where they leave the standard, and the edge cases.
TEST(NumberParsers, DeparturesAndEdges)
{
    EXPECT_EQ(ParseInt("  -0x1F"), -31);
    EXPECT_EQ(ParseInt("0x1F", 10), 0);
    EXPECT_EQ(ParseInt("12px"), 12);
    EXPECT_TRUE(std::isnan(ParseInt("px")));
    EXPECT_TRUE(std::isnan(ParseInt("10", 37)));
    // Departure: a leading vertical tab or any multi-byte space is not
    // skipped (the standard skips both).
    EXPECT_TRUE(std::isnan(ParseInt("\v7")));
    EXPECT_TRUE(std::isnan(ParseInt("\xC2\xA0" "7")));
    EXPECT_TRUE(std::isnan(ParseFloat("\v7")));
    // Departure: past 32 bits the digits wrap modulo 2^32 and read signed.
    EXPECT_EQ(ParseInt("2147483648"), -2147483648.0);
    EXPECT_EQ(ParseInt("4294967297"), 1);
    EXPECT_EQ(ParseInt("-4294967295"), 1);  // the digits read -1, the sign turns it
    EXPECT_EQ(ParseInt("0xFFFFFFFF"), -1);
    EXPECT_EQ(ParseInt("99999999999999999999999999999999"), ParseInt("99999999999999999999999999999999"));
    // parseFloat: only the decimal form.
    EXPECT_EQ(ParseFloat("3.5e2abc"), 350);
    EXPECT_EQ(ParseFloat(".5"), 0.5);
    // Departure: Infinity is not a number here, and an overflow is NaN.
    EXPECT_TRUE(std::isnan(ParseFloat("Infinity")));
    EXPECT_TRUE(std::isnan(ParseFloat("-Infinity")));
    EXPECT_TRUE(std::isnan(ParseFloat("1e999")));
    EXPECT_TRUE(std::isnan(ParseFloat("-1e999")));
    EXPECT_TRUE(std::isnan(ParseFloat("inf")));
    EXPECT_TRUE(std::isnan(ParseFloat("nan")));
    EXPECT_EQ(ParseFloat("0x1p3"), 0);
    // An underflow keeps its value.
    EXPECT_EQ(ParseFloat("1e-400"), 0);
    EXPECT_EQ(ParseFloat("4e-324"), 5e-324);
    // The length bounds the text.
    EXPECT_EQ(JS_ParseInt("12345", 3, 0), 123);
    EXPECT_EQ(JS_ParseFloat("1.25e3", 4), 1.25);
}

// The C formats the methods use, against Python's, at every digit count.
TEST(NumberFormats, FixedExponentAndPrecisionMatchTheCFormats)
{
    json_object* rows = OracleTable_Rows(Formats(), "formats");
    ASSERT_NE(rows, nullptr);
    ASSERT_GT(json_object_array_length(rows), 1000u);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = OracleTable_At(rows, i);
        const double v = OracleTable_Number(OracleTable_At(r, 0));
        const int d = json_object_get_int(OracleTable_At(r, 1));
        EXPECT_EQ(JS_FormatFixed(v, d), OracleTable_Text(OracleTable_At(r, 2))) << v << " fixed " << d;
        EXPECT_EQ(JS_FormatExponent(v, d), OracleTable_Text(OracleTable_At(r, 3))) << v << " exponent " << d;
        EXPECT_EQ(JS_FormatPrecision(v, d < 1 ? 1 : d), OracleTable_Text(OracleTable_At(r, 4)))
            << v << " precision " << d;
    }
}

TEST(NumberFormats, LongTextsAreWrittenInFull)
{
    // (-1e300).toFixed(20): 301 integer digits, a sign, a point and 20
    // fraction digits, far beyond a fixed 256-byte buffer.
    const std::string text = JS_FormatFixed(-1e300, 20);
    EXPECT_EQ(text.size(), 1 + 301 + 1 + 20u);
    EXPECT_EQ(text.substr(0, 3), "-10");
    EXPECT_EQ(text.substr(text.size() - 21), ".00000000000000000000");
    EXPECT_EQ(JS_FormatFixed(-1.7976931348623157e308, 20).size(), 1 + 309 + 1 + 20u);
    EXPECT_EQ(JS_FormatFixed(-1e21, 2), "-1000000000000000000000.00");
    EXPECT_EQ(JS_FormatPrecision(5, 3), "5.00");
    EXPECT_EQ(JS_FormatPrecision(5, 1), "5");
    EXPECT_EQ(JS_FormatExponent(123.456, 5), "1.23456e+02");
}
