// The family's registration order and the edge cases of the maths and
// string builtins: kinds of results, the reports that reach the output log
// while the run goes on, array accessors, and the choices made where the
// rules leave room (whole code points in chr and ord, round beyond 32 bits,
// string_format without a size limit).
#include "MathBuiltins.h"

#include <cmath>
#include <cstring>

#include "core/MemoryManager.h"
#include "library/Function_Math.h"

namespace {

// Calls the builtins by name and checks the kind, value and log text of what comes back against
// fixed expectations. Most tests walk a table of cases, wrap each argument in an OwnedValue and go
// through the fixture's CallList, Real or Text, which hand the builtin copies. The array writes go
// through CallRefs instead, because they must reach the RValue the test itself holds. The tests
// share the run's globals (output log, comparison epsilon, array error record), so a test that
// checks one of them clears it first or relies on the fixture's set-up.
class EdgeCases : public MathBuiltinsTest {
protected:
    // Takes pointers to the caller's own values, where CallList points at copies. A copied array
    // counts as a second holder, so a write made through CallList would land in a private copy and
    // the test would see no change. The values pointed at must outlive the call.
    static OwnedValue CallRefs(const char* name, std::vector<RValue*> args)
    {
        OwnedValue result;
        Builtin_Call(nullptr, nullptr, &result.v, int(args.size()), Id(name), args.data());
        return result;
    }
};

// The order is what is tested: entry i must be the name registered at the id of is_bool plus i. A
// builtin added to or moved within the registered block needs the same change here, and a new
// length needs the number 108 changed in the test below.
const char* const kNames[] = {
    "is_bool", "is_real", "is_string", "is_array", "is_undefined", "is_int32", "is_int64", "is_ptr", "is_vec3",
    "is_vec4", "is_matrix", "array_length_1d", "array_length_2d", "array_height_2d", "array_get", "array_set",
    "array_set_pre", "array_set_post", "array_get_2D", "array_set_2D", "array_set_2D_pre", "array_set_2D_post",
    "random", "random_range", "irandom", "irandom_range", "random_use_old_version", "random_set_seed",
    "random_get_seed", "randomize", "abs", "round", "floor", "ceil", "sign", "frac", "sqrt", "sqr", "exp", "ln",
    "log2", "log10", "sin", "cos", "tan", "arcsin", "arccos", "arctan", "arctan2", "dsin", "dcos", "dtan",
    "darcsin", "darccos", "darctan", "darctan2", "degtorad", "radtodeg", "power", "logn", "min", "max", "min3",
    "max3", "mean", "median", "choose", "clamp", "lerp", "real", "string", "int64", "ptr", "string_format", "chr",
    "ansi_char", "ord", "string_length", "string_pos", "string_copy", "string_char_at", "string_ord_at",
    "string_byte_length", "string_byte_at", "string_set_byte_at", "string_delete", "string_insert",
    "string_lower", "string_upper", "string_repeat", "string_letters", "string_digits", "string_lettersdigits",
    "string_replace", "string_replace_all", "string_count", "point_distance", "point_direction", "lengthdir_x",
    "lengthdir_y", "point_distance_3d", "dot_product", "dot_product_normalised", "dot_product_3d",
    "dot_product_3d_normalised", "math_set_epsilon", "math_get_epsilon", "angle_difference",
};

TEST_F(EdgeCases, AllNamesAreRegisteredInOrderWithTheirCounts)
{
    // Ties the literal 108 of the bounds below to the table, so a name added here without changing
    // them stops the build instead of going unchecked.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == 108);
    int first = Id("is_bool");
    ASSERT_GE(first, 0);
    // Fatal on purpose: the loop reads ids first to first + 107, and a block that ran past the
    // table's end would make it read out of bounds.
    ASSERT_LE(first + 108, g_BuiltinFunctionCount);
    for (int i = 0; i < 108; ++i) EXPECT_STREQ(g_BuiltinFunctions[first + i].name, kNames[i]) << i;
    struct Count { const char* name; int count; int flag; };
    // A count of -1 goes with builtins that take a varying number of arguments: min, for one, is
    // called in these tests with none and with two.
    const Count counts[] = {{"is_bool", 1, 0}, {"array_set_2D_post", 4, 0}, {"random_get_seed", 0, 0}, {"min", -1, 0},
                            {"min3", 3, 0}, {"choose", -1, 0}, {"clamp", 3, 1}, {"lerp", 3, 1}, {"string_format", 3, 0},
                            {"point_distance_3d", 6, 0}, {"math_get_epsilon", 0, 0}, {"angle_difference", 2, 0}};
    for (const Count& c : counts) {
        // No row expects 99, so a lookup that leaves either output unwritten fails instead of
        // passing on a leftover value.
        int argumentCount = 99, flag = 99;
        Code_Function_GetInfo(Id(c.name), nullptr, nullptr, &argumentCount, &flag);
        EXPECT_EQ(argumentCount, c.count) << c.name;
        EXPECT_EQ(flag, c.flag) << c.name;
    }
}

TEST_F(EdgeCases, RealResultsOfThePartsLists)
{
    struct Case { const char* name; std::vector<double> args; double expect; };
    // Ties round to the even neighbour (0.5 to 0, 1.5 and 2.5 to 2). Angle differences wrap into
    // -180 up to but not including 180: 10 - 350 = -340, plus 360 is 20, while 180 - 0 becomes
    // -180. Directions have y pointing down, so (0, 10) is 270. An even count gives median the
    // upper middle value: 4, 1 sorts to 1, 4 and yields 4. With reversed bounds clamp ends on its
    // last argument, and lerp extrapolates: 0 + 10 * 1.5 = 15. The degtorad value is pi in single
    // precision.
    const Case cases[] = {
        {"round", {0.5}, 0}, {"round", {1.5}, 2}, {"round", {2.5}, 2}, {"round", {-2.5}, -2}, {"round", {-0.5}, 0},
        // Beyond the 32-bit range the rounded value itself (not -2147483648).
        {"round", {2147483648.0}, 2147483648.0}, {"round", {3e9}, 3e9}, {"round", {-3e9 - 0.5}, -3e9},
        // The argument converter reads a real that is not finite as 0.
        {"round", {NAN}, 0}, {"round", {INFINITY}, 0},
        {"sign", {-0.0}, 0}, {"sign", {-2}, -1}, {"sign", {0.1}, 1}, {"frac", {2.75}, 0.75}, {"frac", {-1.25}, -0.25},
        {"abs", {-3}, 3}, {"floor", {-1.5}, -2}, {"ceil", {-1.5}, -1}, {"sqr", {-3}, 9}, {"sqrt", {16}, 4},
        {"exp", {0}, 1}, {"ln", {1}, 0}, {"log2", {8}, 3}, {"log10", {1000}, 3}, {"logn", {2, 1024}, 10},
        {"power", {2, 10}, 1024}, {"degtorad", {180}, 3.1415927410125732}, {"radtodeg", {3.1415927410125732}, 180},
        {"sin", {0.000001}, 0}, {"sin", {3.141592653589793}, 0}, {"dsin", {180}, 0}, {"dsin", {30}, 0.5},
        {"dcos", {90}, 0},
        {"point_direction", {0, 0, 0, 0}, 0}, {"point_direction", {0, 0, 0, 10}, 270},
        {"point_direction", {0, 0, -10, 0}, 180}, {"point_direction", {0, 0, 1, 0}, 0},
        {"point_direction", {0, 0, 0, -1}, 90}, {"point_distance", {0, 0, 3, 4}, 5},
        {"point_distance_3d", {0, 0, 0, 2, 3, 6}, 7},
        {"lengthdir_x", {10, 90}, 0}, {"lengthdir_y", {10, 90}, -10},
        {"angle_difference", {0, 180}, -180}, {"angle_difference", {180, 0}, -180},
        {"angle_difference", {10, 350}, 20}, {"angle_difference", {350, 10}, -20},
        {"median", {3, 1, 2}, 2}, {"median", {4, 1}, 4}, {"median", {1, 2, 3, 4}, 3}, {"median", {}, 0},
{"mean", {}, 0}, {"mean", {1, 2, 6}, 3},
        {"clamp", {5, 10, 0}, 0}, {"clamp", {-1, 0, 3}, 0}, {"lerp", {0, 10, 1.5}, 15},
        {"dot_product", {1, 2, 3, 4}, 11}, {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"dot_product_normalised", {2, 0, 5, 0}, 1}, {"dot_product_3d_normalised", {0, 0, 3, 0, 0, -1}, -1},
        {"min", {}, 0}, {"max", {}, 0}, {"min3", {3, 1, 2}, 1}, {"max3", {3, 1, 2}, 3},
        {"irandom", {0}, 0},
    };
    // The comparison is exact, without a tolerance, so results such as dsin(180) must be a true 0
    // and not a tiny remainder. A negative zero still passes, since -0.0 == 0.
    for (const Case& c : cases) {
        std::vector<OwnedValue> args;
        for (double a : c.args) args.push_back(Num(a));
        OwnedValue r = CallList(c.name, args);
        EXPECT_EQ(r.v.kind, VALUE_REAL) << c.name;
        // The failure text prints the first argument, so the cases without arguments need the
        // empty check before args[0] is read.
        EXPECT_EQ(r.v.val, c.expect) << c.name << "(" << (c.args.empty() ? 0.0 : c.args[0]) << ", ...)";
    }
    // A vector of length zero leaves 0 / 0. NaN equals nothing, itself included, so this case
    // cannot stand in the table above.
    EXPECT_TRUE(std::isnan(Real("dot_product_normalised", {Num(0), Num(0), Num(1), Num(1)})));
    // Texts that are no number read as NaN, the one way a NaN or an infinity
    // reaches these builtins: round gives the shared helper's out-of-range
    // value, median sorts NaN after every number.
    EXPECT_EQ(Real("round", {Str("x")}), -2147483648.0);
    EXPECT_EQ(Real("round", {Str("-Infinity")}), -2147483648.0);
    // Sorted as 1, 2, NaN, the middle index 1 holds 2. The next line sorts to 0, 1, 2, NaN, where
    // the upper middle index 2 holds 2 as well.
    EXPECT_EQ(Real("median", {Str("x"), Num(1), Num(2)}), 2);
    EXPECT_EQ(Real("median", {Num(1), Str("x"), Num(2), Num(0)}), 2);
    EXPECT_EQ(Log(), "");
}

TEST_F(EdgeCases, DomainErrorsReachTheLogAndGiveZero)
{
    EXPECT_EQ(Real("sqrt", {Num(-4)}), 0.0);
    EXPECT_EQ(Real("arcsin", {Num(1.5)}), 0.0);
    EXPECT_EQ(Real("darcsin", {Num(-2)}), 0.0);
    EXPECT_EQ(Real("arccos", {Num(2)}), 0.0);
    EXPECT_EQ(Real("darccos", {Num(-1.0001)}), 0.0);
    // Byte positions run from 1 to the byte length, so both 4 and 0 fall outside "abc"; the text
    // comes back unchanged and each call adds a report.
    EXPECT_EQ(Text("string_set_byte_at", {Str("abc"), Num(4), Num(65)}), "abc");
    EXPECT_EQ(Text("string_set_byte_at", {Str("abc"), Num(0), Num(65)}), "abc");
    // Each report reaches the log framed by the reporter, in call order.
    const char* const messages[] = {
        "Cannot apply sqrt to negative number.", "Error in function arcsin().", "Error in function arcsin().",
        "Error in function arccos().", "Error in function arccos().",
        "string_set_byte_at : index beyond end of string", "string_set_byte_at : index beyond end of string"};
    const std::string log = Log();
    size_t at = 0;
    for (const char* m : messages) {
        // The newlines on both sides demand a whole line, so a longer message that merely contains
        // this one does not count.
        size_t found = log.find(std::string("\n") + m + "\n", at);
        ASSERT_NE(found, std::string::npos) << m << " in " << log;
        // Moves past the start of this match, so the repeated arcsin and arccos messages each need
        // a line of their own. The new position is the message's last character: a 27-character
        // message found at 10 fills 11 to 37 and the search resumes at 37. The closing newline at
        // 38 can thus also open the next line.
        at = found + std::strlen(m);
    }
    // The search above would not notice extra reports between the expected ones, so the headings
    // are counted too: five from the maths calls and two from string_set_byte_at.
    size_t reports = 0;
    for (size_t p = log.find("ERROR!!! :: "); p != std::string::npos; p = log.find("ERROR!!! :: ", p + 1)) ++reports;
    EXPECT_EQ(reports, 7u);
    EXPECT_FALSE(g_ErrorAbort) << "the run goes on";
    // Nothing is reported for the other domains.
    m_out.Clear();
    // Real still checks that a real comes back; the values themselves are dropped, as only the
    // silence of the log matters here.
    Real("ln", {Num(-1)});
    Real("logn", {Num(-2), Num(8)});
    Real("power", {Num(-8), Num(0.5)});
    EXPECT_EQ(Log(), "");
}

TEST_F(EdgeCases, StringResultsOfThePartsLists)
{
    // Arguments are OwnedValues because the rows mix kinds. Some literals are split in two, as in
    // "\xC3\xA4" "bc", because a hex escape swallows every hex digit that follows it.
    struct Case { const char* name; std::vector<OwnedValue> args; const char* expect; };
    // string prints whole reals bare and others with two decimals. Position 0 acts as 1 in
    // string_copy and string_char_at, but string_delete then changes nothing. string_replace_all
    // does not search its own output again, so "aaa" with a to aa stops at six letters. Above
    // 0x10FFFF chr keeps the low 16 bits: 0x1120AC becomes 0x20AC, the euro sign. The negative
    // -191 gives 65, its low byte. string_format pads to the sum of its last two arguments: 3 + 1
    // = 4 characters for " 2.0", and a longer number is not cut.
    const Case cases[] = {
        {"string", {Num(0.1)}, "0.10"}, {"string", {Num(100)}, "100"}, {"string", {Num(-2.5)}, "-2.50"},
        {"string", {OwnedValue()}, "undefined"}, {"string", {Str("as is")}, "as is"},
        {"string", {OwnedValue(RValue_MakeInt32(-7))}, "-7"}, {"string", {OwnedValue(RValue_MakeBool(true))}, "1"},
        {"string_char_at", {Str("abc"), Num(0)}, "a"}, {"string_char_at", {Str("abc"), Num(4)}, ""},
        {"string_copy", {Str("hello"), Num(0), Num(2)}, "he"}, {"string_copy", {Str("hello"), Num(4), Num(10)}, "lo"},
        {"string_copy", {Str("hello"), Num(2), Num(-1)}, ""},
        {"string_delete", {Str("hello"), Num(2), Num(2)}, "hlo"}, {"string_delete", {Str("hello"), Num(0), Num(2)}, "hello"},
        {"string_delete", {Str("hello"), Num(2), Num(0)}, "hello"},
        {"string_insert", {Str("X"), Str("abc"), Num(1)}, "Xabc"}, {"string_insert", {Str("X"), Str("abc"), Num(99)}, "abcX"},
        {"string_replace_all", {Str("aaa"), Str("a"), Str("aa")}, "aaaaaa"},
        {"string_replace_all", {Str("abc"), Str(""), Str("x")}, "abc"},
        // Malformed bytes each read as U+FFFD, so they match one another.
        {"string_replace_all", {Str("a\xFF" "b\xFE" "c"), Str("\xFE"), Str("-")}, "a-b-c"},
        {"string_replace", {Str("\xC3\xA9\xC3"), Str("\xA9"), Str("-")}, "\xC3\xA9-"},
        {"string_replace_all", {Str("\xC3\xA9\xC3\xA9"), Str("\xA9"), Str("-")}, "\xC3\xA9\xC3\xA9"},
        {"string_repeat", {Str("ab"), Num(3)}, "ababab"}, {"string_repeat", {Str("ab"), Num(0)}, ""},
        {"string_set_byte_at", {Str("abc"), Num(1), Num(65)}, "Abc"},
        {"string_set_byte_at", {Str("abc"), Num(2), Num(0)}, "a"},
        {"chr", {Num(65)}, "A"}, {"chr", {Num(233)}, "\xC3\xA9"}, {"chr", {Num(0)}, ""}, {"ansi_char", {Num(0)}, ""},
        {"chr", {Num(-191)}, "A"}, {"chr", {Num(0x1F600)}, "\xF0\x9F\x98\x80"},
        {"chr", {Num(0x110041)}, "A"}, {"chr", {Num(0x1120AC)}, "\xE2\x82\xAC"}, {"chr", {Num(0x110000)}, ""},
        {"ansi_char", {Num(0x1E9)}, "\xE9"},
        {"string_letters", {Str("a1-B2")}, "aB"}, {"string_digits", {Str("a1-B2")}, "12"},
        {"string_lettersdigits", {Str("a1-B2")}, "a1B2"},
        {"string_format", {Num(2), Num(3), Num(1)}, " 2.0"}, {"string_format", {Num(3.14159), Num(3), Num(2)}, " 3.14"},
        {"string_format", {Num(-1), Num(1), Num(0)}, "-1"}, {"string_format", {Str("kept"), Num(9), Num(9)}, "kept"},
        {"string_upper", {Str("\xC3\xA4" "bc\xF0\x9F\x98\x80")}, "\xC3\x84" "BC\xF0\x9F\x98\x80"},
        {"string_lower", {Str("\xF0\x9F\x98\x80" "ABC\xC3\x84")}, "\xF0\x9F\x98\x80" "abc\xC3\xA4"},
    };
    for (const Case& c : cases) {
        OwnedValue r = CallList(c.name, c.args);
        // Fatal, because the next line reads the value as a string; the first wrong kind therefore
        // ends the test and the later rows do not run.
        ASSERT_EQ(r.v.kind, VALUE_STRING) << c.name;
        // The comparison stops at the first zero byte, which is why writing byte 0 at position 2
        // of "abc" is expected as "a". It also tells a null pointer from "", so the rows expecting
        // an empty text need a real empty string.
        EXPECT_STREQ(RValue_GetString(r.v), c.expect) << c.name;
    }
}

TEST_F(EdgeCases, PositionAndCountResults)
{
    // Length counts code points: the two bytes of é are one character, so 5 here and 6 in bytes.
    EXPECT_EQ(Real("string_length", {Str("h\xC3\xA9llo")}), 5);
    EXPECT_EQ(Real("string_byte_length", {Str("h\xC3\xA9llo")}), 6);
    // Past the end the two lookups differ: string_ord_at answers -1, while string_byte_at falls
    // back to the last byte, here c, which is 99.
    EXPECT_EQ(Real("string_ord_at", {Str("abc"), Num(9)}), -1);
    EXPECT_EQ(Real("string_byte_at", {Str("abc"), Num(9)}), 99);
    // Bytes come back signed: 0xC3 is 195, and 195 - 256 = -61.
    EXPECT_EQ(Real("string_byte_at", {Str("\xC3\xA9"), Num(1)}), -61);
    EXPECT_EQ(Real("string_byte_at", {Str(""), Num(1)}), 0);  // no byte to address
    EXPECT_EQ(Real("string_pos", {Str(""), Str("abc")}), 0);
    EXPECT_EQ(Real("string_pos", {Str("z"), Str("abc")}), 0);
    EXPECT_EQ(Real("string_pos", {Str("bc"), Str("abc")}), 2);
    // Matches may overlap: "aa" starts at positions 1, 2 and 3 of "aaaa". An empty search text
    // counts once for each character.
    EXPECT_EQ(Real("string_count", {Str("aa"), Str("aaaa")}), 3);
    EXPECT_EQ(Real("string_count", {Str(""), Str("abc")}), 3);
    // Whole code points, not 16 bits.
    EXPECT_EQ(Real("ord", {Str("\xF0\x9F\x98\x80")}), 0x1F600);
    EXPECT_EQ(Real("string_ord_at", {Str("a\xF0\x9D\x84\x9E"), Num(2)}), 0x1D11E);
    EXPECT_EQ(Real("ord", {Str("")}), 0);
}

TEST_F(EdgeCases, StringFormatIsNotCutAt256Bytes)
{
    // 1e300 written out has 301 digits. Only the first is compared, because the double nearest to
    // 1e300 is not exactly that power of ten and its later digits are not all zeros.
    std::string t = Text("string_format", {Num(1e300), Num(0), Num(0)});
    EXPECT_EQ(t.size(), 301u);
    EXPECT_EQ(t.substr(0, 1), "1");
    // The field is 400 + 5 = 405 characters wide; "7.00000" takes the last 7, so it starts at
    // offset 398.
    t = Text("string_format", {Num(7), Num(400), Num(5)});
    EXPECT_EQ(t.size(), 405u);
    EXPECT_EQ(t.substr(398), "7.00000");
}

TEST_F(EdgeCases, MinAndMaxKeepTheWinningArgumentsKind)
{
    // The string is compared by its number, 1 against 2, yet is returned as the string it was.
    OwnedValue r = Call("min", {Num(2), Str("1")});
    EXPECT_EQ(r.v.kind, VALUE_STRING);
    EXPECT_STREQ(RValue_GetString(r.v), "1");
    r = Call("min", {OwnedValue(RValue_MakeInt32(1)), Num(1.0)});
    EXPECT_EQ(r.v.kind, VALUE_INT32) << "among equal values the first wins";
    // The int64 5 and the real 5 are equal, so the earlier one is kept; a maximum that replaced on
    // equality would return a real.
    r = Call("max", {Num(1), OwnedValue(RValue_MakeInt64(5)), Num(5)});
    EXPECT_EQ(r.v.kind, VALUE_INT64);
}

TEST_F(EdgeCases, KindTestsAndConversions)
{
    RValue marked = RValue_MakeReal(1);
    // An extra bit beside the kind makes is_real answer 0 below: it compares the whole kind word
    // and does not mask it.
    marked.kind = VALUE_REAL | 0x01000000u;
    struct Case { const char* name; OwnedValue v; double expect; };
    const Case cases[] = {
        {"is_real", Num(1), 1}, {"is_real", OwnedValue(marked), 0}, {"is_string", Str("x"), 1},
        {"is_undefined", OwnedValue(), 1}, {"is_int32", OwnedValue(RValue_MakeInt32(1)), 1},
        {"is_int64", OwnedValue(RValue_MakeInt64(1)), 1}, {"is_bool", OwnedValue(RValue_MakeBool(false)), 1},
        {"is_ptr", OwnedValue(RValue_MakePtr(nullptr)), 1}, {"is_vec3", OwnedValue(RValue_MakeKind(VALUE_VEC3)), 1},
        {"is_vec4", OwnedValue(RValue_MakeKind(VALUE_VEC4)), 1}, {"is_matrix", OwnedValue(RValue_MakeKind(VALUE_MATRIX)), 1},
        {"is_array", Num(0), 0}, {"real", Str("12.5"), 12.5}, {"real", Str(""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.name, {c.v}), c.expect) << c.name;
    // Truncates toward zero; rounding down would give -8.
    OwnedValue r = Call("int64", {Num(-7.9)});
    EXPECT_EQ(r.v.kind, VALUE_INT64);
    EXPECT_EQ(r.v.v64, -7);
    // The text is read as hexadecimal, without needing a 0x prefix.
    r = Call("ptr", {Str("ff")});
    EXPECT_EQ(r.v.kind, VALUE_PTR);
    EXPECT_EQ(r.v.ptr, reinterpret_cast<void*>(0xff));
}

TEST_F(EdgeCases, EpsilonIsSetOnlyInsideZeroToOne)
{
    Call("math_set_epsilon", {Num(0.25)});
    EXPECT_EQ(Real("math_get_epsilon"), 0.25);
    // 1 itself is already outside the accepted range, as is any negative value. Both calls leave
    // the earlier 0.25 in place, which the single check after them shows, while 0 is accepted.
    Call("math_set_epsilon", {Num(1)});
    Call("math_set_epsilon", {Num(-0.1)});
    EXPECT_EQ(g_CompareEpsilon, 0.25);
    Call("math_set_epsilon", {Num(0)});
    EXPECT_EQ(g_CompareEpsilon, 0.0);
}

TEST_F(EdgeCases, ArrayAccessorsReadAndWriteTheCallersArray)
{
    OwnedValue a;
    RValue* row = RValue_NewArrayRow(a.v, 3);
    row[1] = RValue_MakeReal(5);
    EXPECT_EQ(Real("array_length_1d", {a}), 3);
    // A value that is not an array has length 0, and so does a row that does not exist, as row 1
    // below.
    EXPECT_EQ(Real("array_length_1d", {Num(3)}), 0);
    EXPECT_EQ(Real("array_height_2d", {a}), 1);
    EXPECT_EQ(Real("array_length_2d", {a, Num(0)}), 3);
    EXPECT_EQ(Real("array_length_2d", {a, Num(1)}), 0);
    EXPECT_EQ(Real("array_get", {a, Num(1)}), 5);
    // Cleared so that the flag checked after the next call can only come from that call.
    g_ArrayIndexError = ArrayIndexError{};
    EXPECT_EQ(Call("array_get", {a, Num(9)}).v.kind, VALUE_UNDEFINED);
    EXPECT_FALSE(g_ArrayIndexError.failed) << "no failed access is recorded";

    // The call bridge passes the caller's value without a reference, as
    // compiled code does, so a write reaches the caller's array.
    OwnedValue i2 = Num(2), v7 = Num(7), v8 = Num(8), r1 = Num(1), c4 = Num(4), i1 = Num(1);
    // The write stays in place only while a.v is the array's sole holder. The copies passed to
    // Real above are gone by now; one kept alive here would send the write elsewhere.
    EXPECT_EQ(CallRefs("array_set", {&a.v, &i2.v, &v7.v}).v.kind, VALUE_UNDEFINED);
    EXPECT_EQ(a.v.pArr->rows[0].items[2].val, 7);
    EXPECT_EQ(CallRefs("array_set_pre", {&a.v, &i2.v, &v8.v}).v.val, 8);
    // The post form returns what the slot held, 5, and stores 7; the pre form above returns the
    // value just stored.
    OwnedValue previous = CallRefs("array_set_post", {&a.v, &i1.v, &v7.v});
    EXPECT_EQ(previous.v.val, 5);
    EXPECT_EQ(a.v.pArr->rows[0].items[1].val, 7);
    // Row 1 does not exist yet: the write creates it, and the height goes from 1 to 2.
    CallRefs("array_set_2D", {&a.v, &r1.v, &c4.v, &v8.v});
    EXPECT_EQ(Real("array_height_2d", {a}), 2);
    EXPECT_EQ(CallRefs("array_get_2D", {&a.v, &r1.v, &c4.v}).v.val, 8);
    // Returns the old 8 and leaves 7 in the slot, so the 8 returned by the pre form on the next
    // line is the newly stored value and not a leftover.
    EXPECT_EQ(CallRefs("array_set_2D_post", {&a.v, &r1.v, &c4.v, &v7.v}).v.val, 8);
    EXPECT_EQ(CallRefs("array_set_2D_pre", {&a.v, &r1.v, &c4.v, &v8.v}).v.val, 8);
    EXPECT_EQ(Real("array_height_2d", {a, Num(0)}), 0) << "a second argument gives 0";
    // Too few arguments write nothing.
    CallRefs("array_set", {&a.v, &i2.v});
    // Still the 8 that array_set_pre stored.
    EXPECT_EQ(a.v.pArr->rows[0].items[2].val, 8);

    // An array another holder shares is copied before the write; the copy is
    // the builtin's alone, so neither holder changes.
    OwnedValue shared = a;
    CallRefs("array_set", {&a.v, &i2.v, &v7.v});
    // Both names still point at one array with two holders, so the builtin neither redirected the
    // caller's value nor kept a reference.
    EXPECT_EQ(a.v.pArr, shared.v.pArr);
    EXPECT_EQ(shared.v.pArr->rows[0].items[2].val, 8);
    EXPECT_EQ(shared.v.pArr->refCount, 2);

    // array_set_post takes no count check: without a value it writes undefined.
    OwnedValue b;
    RValue_NewArrayRow(b.v, 1)[0] = RValue_MakeReal(4);
    OwnedValue i0 = Num(0);
    EXPECT_EQ(CallRefs("array_set_post", {&b.v, &i0.v}).v.val, 4);
    EXPECT_EQ(b.v.pArr->rows[0].items[0].kind, VALUE_UNDEFINED);
}

TEST_F(EdgeCases, DirectEntries)
{
    EXPECT_EQ(Math_PointDirection(0, 0, -1, 0), 180.0f);
    // The cosine of 90 degrees leaves a tiny remainder in floating point; the expected exact 0
    // depends on the snapping shown two lines down.
    EXPECT_EQ(Math_LengthdirX(10, 90), 0.0f);
    EXPECT_EQ(Math_LengthdirY(10, 90), -10.0f);
    EXPECT_EQ(Math_LengthdirX(3.00001f, 0), 3.0f);
    EXPECT_NE(Math_LengthdirX(2.99999f, 0), 3.0f) << "only values just past an integer are snapped";
    OwnedValue arr;
    RValue* row = RValue_NewArrayRow(arr.v, 2);
    row[0] = RValue_MakeReal(1);
    row[1] = RValue_MakeReal(2);
    // 1e20 keeps its two decimals although it is whole, unlike the 100 that string prints bare.
    for (const auto& [value, text] : std::vector<std::pair<OwnedValue, const char*>>{
             {Num(1.5), "1.50"}, {Num(1e20), "100000000000000000000.00"}, {Str("s"), "s"}, {arr, "{ { 1,2 },  }"},
             {OwnedValue(), "undefined"}}) {
        char* block = Math_ValueToText(value.v);
        EXPECT_STREQ(block, text);
        // The text is a block the caller must free. The check before it is not fatal, so the block
        // is freed after a mismatch too.
        MEM_FREE(block);
    }
}

} // namespace

namespace {

// string_char_at and string_ord_at keep their place in the last string; the
// answers do not depend on the order of the positions asked for, and the
// run-level reset lets go of the string.
TEST_F(EdgeCases, CharacterPositionsInAnyOrder)
{
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a, é, an emoji, z
    // The last entry stands for any position past the end.
    const char* const chars[] = {"a", "\xC3\xA9", "\xF0\x9F\x98\x80", "z", ""};
    OwnedValue s = Str(text), other = Str("xyz");
    // Mixes steps forward, jumps back, a repeat after the end and position 0, so a kept place that
    // is reused wrongly gives a wrong character.
    const int order[] = {1, 2, 3, 4, 5, 4, 1, 3, 9, 2, 0, 5, 3};
    for (int p : order) {
        // Position 0 reads as the first character, 1 to 4 map to 0 to 3, and 5 or more to the
        // empty entry: 3 gives 2, 9 gives 4.
        const int k = p < 1 ? 0 : (p > 5 ? 4 : p - 1);
        EXPECT_EQ(Text("string_char_at", {s, Num(p)}), chars[k]) << p;
        // Searching a second string in between forces the kept place to change strings, and a
        // stale one would show in the next line.
        EXPECT_EQ(Text("string_char_at", {other, Num(2)}), "y");
        // Past the end -1 is written out, because ord of an empty text is 0 and could not supply
        // it.
        EXPECT_EQ(Real("string_ord_at", {s, Num(p)}), k == 4 ? -1.0 : double(Real("ord", {Str(chars[k])}))) << p;
    }
    // One reference is s itself and one the cursor's; the argument copies of the loop are already
    // released.
    EXPECT_EQ(s.v.pStr->refCount, 2) << "the cursor holds the last string searched";
    TestSupport_ResetRunState();
    EXPECT_EQ(s.v.pStr->refCount, 1);
}

} // namespace
