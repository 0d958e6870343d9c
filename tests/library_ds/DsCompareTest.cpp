// RValue_Compare against the Python model of tests/data/ds/make_compare.py
// (single precision through struct), and the comparison's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/RValue.h"
#include "library/Support_Data_Structures.h"

namespace {

// Checks RValue_Compare against a table of expected results and against hand-picked pairs. A table
// line holds two values, each a kind letter and a payload, then the epsilon and the expected
// result; Make builds the values, with FromBits and FromHex decoding reals and texts so that they
// arrive exactly. The result 1 means greater but also covers pairs without a usable order, so
// swapping the arguments does not always flip the sign.
double FromBits(const std::string& hex)
{
    uint64_t bits = std::stoull(hex, nullptr, 16);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::string FromHex(const std::string& hex)
{
    // Reading with >> cannot yield an empty word, so the table writes the empty text as ~.
    if (hex == "~") return "";
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

RValue Make(const std::string& kind, const std::string& payload)
{
    if (kind == "r") return RValue_MakeReal(FromBits(payload));
    if (kind == "b") {
        // Writes the double straight into val, so a bool in the table can hold something other
        // than 0 or 1.
        RValue v = RValue_MakeBool(false);
        v.val = FromBits(payload);
        return v;
    }
    if (kind == "i") return RValue_MakeInt32(int32_t(std::stoll(payload)));
    if (kind == "l") return RValue_MakeInt64(int64_t(std::stoll(payload)));
    if (kind == "s") {
        RValue v;
        RValue_InitString(v, FromHex(payload).c_str());
        return v;
    }
    if (kind == "u") return RValue_MakeUndefined();
    // Any letter not handled above gives a vec3. Its payload is ignored, but the line still needs
    // a word in that place.
    return RValue_MakeKind(VALUE_VEC3);
}

TEST(DsCompare, AgreesWithThePythonModelOnEveryKindPair)
{
    std::ifstream in(RUNNER_TEST_DATA "/ds/compare_cases.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string ka, pa, kb, pb, eps;
        int expect;
        f >> ka >> pa >> kb >> pb >> eps >> expect;
        RValue a = Make(ka, pa), b = Make(kb, pb);
        EXPECT_EQ(RValue_Compare(a, b, FromBits(eps)), expect) << line;
        // Marks in the top bits never change the order.
        RValue ma = a;
        ma.kind |= kDsMarkList;
        EXPECT_EQ(RValue_Compare(ma, b, FromBits(eps)), expect) << "marked: " << line;
        // ma is a plain copy that shares what a holds, so releasing it too would give up the same
        // string twice.
        RValue_Release(a);
        RValue_Release(b);
        ++cases;
    }
    EXPECT_GT(cases, 500);
}

struct Case {
    const char* what;
    RValue a, b;
    double eps;
    int expect;
};

TEST(DsCompare, EdgeCases)
{
    // Reals are compared in single precision, where the steps just above 1 are about 1.19e-7:
    // 1.00000005 rounds to 1, while 1.0000001 rounds to the next step and counts as more. Equality
    // needs a difference strictly below epsilon, so with epsilon 0 even 5 and 5 give 1. The int32
    // difference wraps: INT32_MIN - 1 becomes INT32_MAX, which is positive, hence 1.
    const Case cases[] = {
        {"1 ~ 1.00000005", RValue_MakeReal(1), RValue_MakeReal(1.00000005), 1e-8, 0},
        {"100 ~ 100.000001", RValue_MakeReal(100), RValue_MakeReal(100.000001), 1e-8, 0},
        {"1 < 1.0000001", RValue_MakeReal(1), RValue_MakeReal(1.0000001), 1e-8, -1},
        {"1e-9 ~ 2e-9", RValue_MakeReal(1e-9), RValue_MakeReal(2e-9), 1e-8, 0},
        {"epsilon 0: equal reals give 1", RValue_MakeReal(5), RValue_MakeReal(5), 0, 1},
        {"NaN difference gives 1", RValue_MakeReal(NAN), RValue_MakeReal(1), 1e-8, 1},
        {"int32 2^24+1 ~ real 2^24", RValue_MakeInt32(16777217), RValue_MakeReal(16777216), 1e-30, 0},
        {"real 3.9 ~ int64 3", RValue_MakeReal(3.9), RValue_MakeInt64(3), 1e-8, 0},
        {"real -3.9 ~ int64 -3", RValue_MakeReal(-3.9), RValue_MakeInt64(-3), 1e-8, 0},
        {"int32 wraps", RValue_MakeInt32(INT32_MIN), RValue_MakeInt32(1), 1e-8, 1},
        {"real < undefined", RValue_MakeReal(1), RValue_MakeUndefined(), 1e-8, -1},
        {"undefined > real", RValue_MakeUndefined(), RValue_MakeReal(1), 1e-8, 1},
        {"undefined = undefined", RValue_MakeUndefined(), RValue_MakeUndefined(), 1e-8, 0},
        {"bool vs undefined", RValue_MakeBool(true), RValue_MakeUndefined(), 1e-8, 1},
        {"higher ptr first", RValue_MakePtr((void*)0x2000), RValue_MakePtr((void*)0x1000), 1e-8, -1},
        {"lower ptr after", RValue_MakePtr((void*)0x1000), RValue_MakePtr((void*)0x2000), 1e-8, 1},
        {"same ptr", RValue_MakePtr((void*)0x1000), RValue_MakePtr((void*)0x1000), 1e-8, 0},
        {"vec3 never equal", RValue_MakeKind(VALUE_VEC3), RValue_MakeKind(VALUE_VEC3), 1e-8, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(RValue_Compare(c.a, c.b, c.eps), c.expect) << c.what;
}

TEST(DsCompare, StringsByteWiseAndMissingRecordsOrTexts)
{
    RValue a, b, ab, empty;
    RValue_InitString(a, "a");
    RValue_InitString(b, "b");
    RValue_InitString(ab, "ab");
    RValue_InitString(empty, "");
    RValue noRecord = RValue_MakeKind(VALUE_STRING);  // a string without its record
    RValue noText;
    RValue_InitString(noText, nullptr);               // a record without text
    ASSERT_NE(noText.pStr, nullptr);
    ASSERT_EQ(noText.pStr->text, nullptr);
    EXPECT_EQ(RValue_Compare(b, a, 1e-8), 1);
    EXPECT_EQ(RValue_Compare(a, ab, 1e-8), -1);
    // A string without its record has no order: the result is 1 from either side and even against
    // itself.
    EXPECT_EQ(RValue_Compare(noRecord, a, 1e-8), 1);
    EXPECT_EQ(RValue_Compare(a, noRecord, 1e-8), 1);
    EXPECT_EQ(RValue_Compare(noRecord, noRecord, 1e-8), 1);
    // A record without text reads as the empty text.
    EXPECT_EQ(RValue_Compare(noText, empty, 1e-8), 0);
    EXPECT_EQ(RValue_Compare(noText, a, 1e-8), -1);
    EXPECT_EQ(RValue_Compare(a, noText, 1e-8), 1);
    // noRecord is left out because it holds nothing to release.
    for (RValue* v : {&a, &b, &ab, &empty, &noText}) RValue_Release(*v);
}

TEST(DsCompare, PrecisionStoresTheAbsoluteValue)
{
    DS_SetPrecision(-0.5);
    EXPECT_EQ(g_DsPrecision, 0.5);
    // The precision is global and this test has no fixture to restore it, so later tests would
    // otherwise compare with 0.5.
    DS_SetPrecision(1e-8);
}

}  // namespace
