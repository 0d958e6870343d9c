/*
 * Checks how builtin arguments and plain values turn into numbers, pointers and strings, and which
 * error text a value of the wrong kind leaves behind. The fixture makes draw_text the current
 * builtin, so reports carry its name, and swaps the dialog and exit hooks so that a report is
 * recorded and the test goes on. The tests convert values and then call Reported(), which hands
 * back the pending message and clears it for the next check. The last test needs none of this
 * state and feeds texts straight to String_ToNumber.
 */
#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "platform/ErrorDialog.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Converter errors end the run; here the host records instead, and the
// message is read back from error_last.
int g_Exits = 0;

// Holds the run state that the converters' error reports use, and puts the hooks and tables back
// after each test.
class ArgConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Code_Function_Free();
        Code_Function_Add("draw_text", nullptr, 3, false);
        // Taken after the Add, since the freed table has no entry 0 before it. The name at the
        // head of the expected messages comes from this entry.
        g_CurrentBuiltin = &g_BuiltinFunctions[0];
        // The old backend is kept for TearDown, because dialog is a member and ceases to exist
        // with the fixture.
        previous = ErrorDialog_SetBackend(&dialog);
        // The hook returns where a real exit would not, so a converter carries on after its report
        // and the tests can check the value it falls back to.
        g_ErrorHost.exitProcess = [](int) { ++g_Exits; };
        g_bNoStdout = true;
        g_Exits = 0;
    }
    void TearDown() override
    {
        // Strings made by Str() are released here, once each, so a test must not release its own
        // copy as well.
        for (RValue& v : owned) RValue_Release(v);
        ErrorDialog_SetBackend(previous);
        Code_Function_Free();
        TestSupport_ResetRunState();
    }
    // The message of the last report, without its frame ("" when none).
    std::string Reported()
    {
        if (!g_ErrorOccurred || !g_ErrorLast || !g_ErrorLast->text) return "";
        std::string t = g_ErrorLast->text;
        // The message lies between a colon with three newlines and the next newline followed by a
        // hash sign. start + 4 steps over the four characters of the first marker, and the length
        // leaves them out too.
        size_t start = t.find(":\n\n\n");
        size_t end = t.find("\n#");
        std::string m = t.substr(start + 4, end - start - 4);
        // Clears the record, so a second call gives "" until something new is reported. The text
        // is already copied into t and m by then.
        Error_ResetForRestart();
        return m;
    }
    // Makes a string value and keeps a copy in owned for TearDown. A null s is allowed and gives a
    // string value whose text reads back as null.
    RValue Str(const char* s)
    {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(v, s);
        owned.push_back(v);
        return v;
    }
    std::vector<RValue> owned;
    TestErrorDialog dialog;
    IErrorDialog* previous = nullptr;
};

RValue Kind(uint32_t k)
{
    return RValue_MakeKind(k);
}
RValue Obj()
{
    RValue v = RValue_MakeKind(VALUE_OBJECT);
    return v;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST_F(ArgConversion, Int32)
{
    struct Case {
        RValue v;
        int32_t expect;
        // "" demands that nothing was reported. In the messages the argument number is the index
        // plus one, and the number in brackets is the value's kind, so index 0 with an undefined
        // value reads "argument 1 incorrect type (5)".
        const char* error;
    };
    // Reals are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. One past the top, 2147483648.0,
    // falls to INT32_MIN, while NaN and both infinities give 0. An int64 keeps its low 32 bits:
    // 0x100000005 gives 5.
    const Case cases[] = {
        {RValue_MakeReal(2.9), 2, ""},
        {RValue_MakeReal(-2.9), -2, ""},
        {RValue_MakeReal(kNaN), 0, ""},
        {RValue_MakeReal(-kInf), 0, ""},
        {RValue_MakeReal(3e10), INT32_MIN, ""}, // out of range: the lowest value
        // The edges of the range, where the inline truncation hands over to the converter.
        {RValue_MakeReal(2147483647.9), INT32_MAX, ""},
        {RValue_MakeReal(2147483648.0), INT32_MIN, ""},
        {RValue_MakeReal(-2147483648.0), INT32_MIN, ""},
        {RValue_MakeReal(-2147483648.9), INT32_MIN, ""},
        {RValue_MakeReal(-2147483649.0), INT32_MIN, ""},
        {RValue_MakeReal(-2147483647.5), -2147483647, ""},
        {RValue_MakeReal(kInf), 0, ""},
        {RValue_MakeReal(-0.7), 0, ""},
        {RValue_MakeBool(true), 1, ""},
        {Str("12"), 12, ""},
        {Str("  0x1F "), 31, ""},
        {Str("abc"), 0, ""},
        {RValue_MakeInt32(-7), -7, ""},
        {RValue_MakeInt64(0x100000005LL), 5, ""},
        {Obj(), 0, ""}, // no object runtime: NaN, hence 0
        {RValue_MakePtr(nullptr), 0, "draw_text argument 1 incorrect type (3) expecting a Number (NXGI32)"},
        {Kind(VALUE_UNDEFINED), 0, "draw_text argument 1 incorrect type (5) expecting a Number (NXGI32)"},
        {Kind(VALUE_UNSET), 0, "draw_text argument 1 incorrect type (16777215) expecting a Number (NXGI32)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Arg_GetInt32(&c.v, 0), c.expect) << c.error;
        // Read after each conversion, so one case's error cannot be taken for the next one's.
        EXPECT_EQ(Reported(), c.error);
    }
}

TEST_F(ArgConversion, BoolUIntInt64)
{
    // A real counts as true only above one half: 0.5 is false and 0.51 is true.
    RValue half = RValue_MakeReal(0.5), above = RValue_MakeReal(0.51), one = Str("1");
    EXPECT_FALSE(Arg_GetBool(&half, 0));
    EXPECT_TRUE(Arg_GetBool(&above, 0));
    EXPECT_EQ(Reported(), "");
    // Strings are refused here, even "1", whereas Arg_GetInt32 reads "12" as 12.
    EXPECT_FALSE(Arg_GetBool(&one, 0));
    EXPECT_EQ(Reported(), "draw_text argument 1 incorrect type (1) expecting a Number (NXGB)");
    RValue i32 = RValue_MakeInt32(1), i64neg = RValue_MakeInt64(-1), boolZero = RValue_MakeBool(false);
    EXPECT_TRUE(Arg_GetBool(&i32, 0));
    // A negative integer is false, so the integer rule is greater than zero and not merely
    // nonzero.
    EXPECT_FALSE(Arg_GetBool(&i64neg, 0));
    EXPECT_FALSE(Arg_GetBool(&boolZero, 0));

    RValue minusOne = RValue_MakeReal(-1), big = RValue_MakeReal(1e30), i32neg = RValue_MakeInt32(-2);
    // -1 wraps to 2^32 - 1 = 4294967295.
    EXPECT_EQ(Arg_GetUInt32(&minusOne, 0), 4294967295u);
    EXPECT_EQ(Arg_GetUInt32(&big, 0), 0u); // the 64-bit lowest value keeps low bits 0
    EXPECT_EQ(Arg_GetUInt32(&i32neg, 0), 4294967294u);
    // The bad value sits at index 1, so the message must say argument 2.
    RValue args2[2] = {RValue_MakeReal(0), Kind(VALUE_ARRAY)};
    EXPECT_EQ(Arg_GetUInt32(args2, 1), 0u);
    EXPECT_EQ(Reported(), "draw_text argument 2 incorrect type (2) expecting a Number (NXGU32)");

    RValue r = RValue_MakeReal(-1e19), s = Str(" -42 "), i = RValue_MakeInt32(-3);
    // -1e19 lies below the 64-bit range, which ends near -9.22e18, and comes out as its lowest
    // value.
    EXPECT_EQ(Arg_GetInt64(&r, 0), INT64_MIN);
    EXPECT_EQ(Arg_GetInt64(&s, 0), -42);
    EXPECT_EQ(Arg_GetInt64(&i, 0), -3);
    RValue p = RValue_MakePtr(nullptr);
    EXPECT_EQ(Arg_GetInt64(&p, 0), 0);
    // The 64-bit message carries no kind number, unlike the 32-bit ones.
    EXPECT_EQ(Reported(), "draw_text argument 1 incorrect type expecting a Number");
}

TEST_F(ArgConversion, RealFloatPointerString)
{
    RValue args[3] = {RValue_MakeReal(1), Kind(VALUE_UNDEFINED), RValue_MakeReal(kInf)};
    EXPECT_EQ(Arg_GetReal(args, 1), 0.0);
    EXPECT_EQ(Reported(), "draw_text argument 2 incorrect type (5) expecting a Number (NXGR)");
    // An infinite real reads as 0 without a report, while the string "-Infinity" below comes
    // through as an infinity.
    EXPECT_EQ(Arg_GetReal(args, 2), 0.0);
    RValue nan = Str("x1"), inf = Str("-Infinity"), i64 = RValue_MakeInt64(1LL << 40);
    EXPECT_TRUE(std::isnan(Arg_GetReal(&nan, 0))); // strings come as they convert, NaN included
    EXPECT_EQ(Arg_GetReal(&inf, 0), -kInf);
    // 2^40 fits a double exactly, so the comparison needs no tolerance.
    EXPECT_EQ(Arg_GetReal(&i64, 0), double(1LL << 40));
    EXPECT_EQ(Reported(), "");

    RValue third = RValue_MakeReal(1.0 / 3), s = Str("1");
    EXPECT_EQ(Arg_GetFloat(&third, 0), float(1.0 / 3));
    EXPECT_EQ(Arg_GetFloat(&s, 0), 0.0f);
    EXPECT_EQ(Reported(), "draw_text argument 1 incorrect type (1) expecting a Number (NXGF)");

    int target = 0;
    RValue ptr = RValue_MakePtr(&target), i32 = RValue_MakeInt32(-1), undef = Kind(VALUE_UNDEFINED);
    EXPECT_EQ(Arg_GetPointer(&ptr, 0), &target);
    // The 32-bit -1 is widened with its sign to the full pointer width.
    EXPECT_EQ(Arg_GetPointer(&i32, 0), reinterpret_cast<void*>(intptr_t(-1)));
    EXPECT_EQ(Reported(), "");
    // A refused value gives the same address as a valid -1, so only the report tells the two
    // apart.
    EXPECT_EQ(Arg_GetPointer(&undef, 0), reinterpret_cast<void*>(intptr_t(-1)));
    EXPECT_EQ(Reported(), "draw_text argument 1 incorrect type (5) expecting a Number or Pointer");

    RValue text = Str("hello"), nullText = Str(nullptr), obj = Obj(), three = RValue_MakeReal(3);
    EXPECT_STREQ(Arg_GetString(&text, 0), "hello");
    // A null text and an object both give null silently; the number further down gives null with a
    // report.
    EXPECT_EQ(Arg_GetString(&nullText, 0), nullptr);
    EXPECT_EQ(Arg_GetString(&obj, 0), nullptr);
    EXPECT_EQ(Reported(), "");
    EXPECT_EQ(Arg_GetString(&three, 0), nullptr);
    EXPECT_EQ(Reported(), "draw_text argument 1 incorrect type (0) expecting a String (NXGS)");
}

TEST_F(ArgConversion, ValueConversions)
{
    // The string is read as hexadecimal without a prefix: "ff" is 255.
    EXPECT_EQ(RValue_ToPointer(Str("ff")), reinterpret_cast<void*>(255));
    EXPECT_EQ(RValue_ToPointer(Str(nullptr)), nullptr);
    EXPECT_EQ(RValue_ToPointer(RValue_MakeReal(-2.7)), reinterpret_cast<void*>(intptr_t(-2)));
    // The leading number is enough here, so "12abc" gives 12, while String_ToNumber turns the same
    // text into NaN.
    EXPECT_EQ(RValue_ToInt64(Str("12abc")), 12);
    EXPECT_EQ(RValue_ToInt64(RValue_MakeReal(-2.7)), -2);
    EXPECT_EQ(RValue_ToInt64(RValue_MakeInt32(-5)), -5);
    EXPECT_EQ(RValue_ToReal(Str("")), 0.0);
    EXPECT_EQ(RValue_ToReal(Str("  2.5xyz")), 2.5);
    EXPECT_EQ(RValue_ToReal(RValue_MakeInt64(1LL << 52)), double(1LL << 52));
    EXPECT_EQ(Reported(), "");
    // An int64 that a double cannot hold reports the loss and keeps the converted value.
    EXPECT_EQ(RValue_ToReal(RValue_MakeInt64((1LL << 53) + 1)), double(1LL << 53));
    // 2^53 + 1 = 9007199254740993 has no double of its own and rounds to 9007199254740992.
    EXPECT_EQ(Reported(), "draw_text conversion results in loss of data");
    struct Bad {
        RValue v;
    };
    const Bad bad[] = {{RValue_MakeBool(true)}, {Kind(VALUE_UNDEFINED)}, {Kind(VALUE_NULL)}};
    // These conversions get a value without an index, so the message names no argument number.
    // Reported() runs after each one, or a later check could read an earlier report.
    for (const Bad& b : bad) {
        EXPECT_EQ(RValue_ToReal(b.v), 0.0);
        EXPECT_EQ(Reported(), "draw_text argument incorrect type");
        EXPECT_EQ(RValue_ToPointer(b.v), nullptr);
        EXPECT_EQ(Reported(), "draw_text argument incorrect type");
        EXPECT_EQ(RValue_ToInt64(b.v), 0);
        EXPECT_EQ(Reported(), "draw_text argument incorrect type");
    }
    // Shows that the reports reached the exit hook; SetUp zeroed the count, so these calls come
    // from this test.
    EXPECT_GT(g_Exits, 0);
}

// The whole text must be a number apart from white space around it: "12abc" and "1 2" give NaN.
// Empty, blank and null texts give 0.
TEST(StringToNumber, ObjectRuntimeRules)
{
    struct Case {
        const char* text;
        double expect; // NaN expected when this is NaN
    };
    // 0xFFFFFFFF has all 32 bits set and reads as -1; 0x100000000 loses its top digit and reads as
    // 0. The digit after a byte escape stands in a literal of its own, since "\xA05" would take
    // the 5 into the escape.
    const Case cases[] = {
        {"", 0},          {"   ", 0},       {" 12 ", 12},      {"-3.5", -3.5}, {"+4", 4},
        {".5", 0.5},      {"5.", 5},        {"1e3", 1000},     {"2E-2", 0.02}, {"0x10", 16},
        {"0XfF", 255},    {"Infinity", kInf}, {"-Infinity", -kInf}, {"+Infinity", kInf},
        {"0x", kNaN},     {"-0x10", kNaN},  {"1e", kNaN},      {"12abc", kNaN}, {"inf", kNaN},
        {"nan", kNaN},    {".", kNaN},      {"1 2", kNaN},     {nullptr, 0},
        // Hexadecimal digits wrap in a signed 32-bit integer; the scan stops
        // at the first other character, after which only white space may come.
        {"0xFFFFFFFF", -1}, {"0x100000000", 0}, {"0x80000000", -2147483648.0}, {"0x1G", kNaN},
        {"1X5", kNaN},    {"infinity", kNaN}, {"Infinity ", kInf}, {"+", kNaN},
        // White space: the ASCII controls, U+00A0, U+2028 and, above U+00A0,
        // the categories Mc, Zs, Zl, Zp, Cc, Cf, Cs and Co.
        {"\xC2\xA0" "5", 5}, {"\xE2\x80\xA8" "5", 5}, {"5\xE2\x80\xA9", 5}, {"\xE2\x80\x8B" "5", 5},
        {"\xE0\xA4\x83" "7", 7}, {"\xE3\x80\x80" "8", 8}, {"\xEF\xBB\xBF" "3", 3}, {"\xE2\x82\xAC" "5", kNaN},
        {"\v12\f", 12},
    };
    for (const Case& c : cases) {
        double got = String_ToNumber(c.text);
        // NaN is unequal to itself, so EXPECT_EQ could not check it.
        if (std::isnan(c.expect)) {
            EXPECT_TRUE(std::isnan(got)) << (c.text ? c.text : "(null)");
        } else {
            EXPECT_EQ(got, c.expect) << (c.text ? c.text : "(null)");
        }
    }
}
