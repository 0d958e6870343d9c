// Numbers as text: the shortest digits and their layout against Node's
// String(x) (tests/data/js_text/number_text.txt), the radix writers against
// Node's toString(r), and the edge cases of both.
#include "js/JS_NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double FromBits(const std::string& hex)
{
    uint64_t b = std::strtoull(hex.c_str(), nullptr, 16);
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

std::string Text(double v, int digits = 0, size_t size = 256)
{
    std::vector<char> out(size + 1, '\x7f');
    char* end = JS_NumberToText(out.data(), v, digits, size);
    if (!end) return "<none>";
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(std::string(out.data()).size(), size_t(end - out.data()));
    return out.data();
}

struct TableRow {
    char kind;
    std::vector<std::string> fields;
};

std::vector<TableRow> LoadTable()
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/js_text/number_text.txt");
    std::vector<TableRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        TableRow r;
        std::string kind;
        ls >> kind;
        r.kind = kind.empty() ? '?' : kind[0];
        for (std::string f; ls >> f;) r.fields.push_back(f);
        rows.push_back(r);
    }
    return rows;
}

} // namespace

TEST(JSNumberText, NodeTable)
{
    std::vector<TableRow> rows = LoadTable();
    ASSERT_GT(rows.size(), 3000u);
    int numbers = 0, band = 0;
    for (const TableRow& r : rows) {
        if (r.kind != 'N') continue;
        ASSERT_EQ(r.fields.size(), 3u);
        double v = FromBits(r.fields[0]);
        EXPECT_EQ(Text(v), r.fields[1]) << r.fields[0] << " rule " << r.fields[2];
        ++numbers;
        if (r.fields[2] == "plain21") ++band;
    }
    EXPECT_GT(numbers, 3000);
    EXPECT_GT(band, 50);
}

struct EdgeCase {
    double value;
    const char* text;
};
static const EdgeCase kEdges[] = {
    {0.1 + 0.2, "0.30000000000000004"},
    {100, "100"},
    {0.000001, "0.000001"},
    {0.0000001, "1e-7"},
    {1.2345678901234568e20, "123456789012345680000"},
    {1e21, "1e+21"},
    {1.5e21, "1500000000000000000000"},
    {1.23e22, "12300000000000000000000"},
    {1e22, "1e+22"},
    {1e20, "100000000000000000000"},
    {-2.5, "-2.5"},
    {5e-324, "5e-324"},
    {1.5e300, "1.5e+300"},
    {1.5e-6, "0.0000015"},
    {123.45, "123.45"},
    {0.0, "0"},
    {-0.0, "-0"},
    {INFINITY, "Infinity"},
    {-INFINITY, "-Infinity"},
    {NAN, "NaN"},
    {-NAN, "NaN"},
};

TEST(JSNumberText, EdgeCases)
{
    for (const EdgeCase& c : kEdges) EXPECT_EQ(Text(c.value), c.text) << c.text;
}

TEST(JSNumberText, TooSmallTextWritesNothing)
{
    // Below digits + 10 bytes nothing is written; a layout that does not fit
    // gives up instead of running past the end.
    EXPECT_EQ(Text(1.5, 0, 9), "<none>");
    EXPECT_EQ(Text(1.5, 5, 14), "<none>");
    EXPECT_EQ(Text(0.30000000000000004, 0, 12), "<none>");  // 17 digits need 23 bytes
    EXPECT_EQ(Text(1e20, 0, 20), "<none>");                  // 21 characters and the NUL
    EXPECT_EQ(Text(1e20, 0, 22), "100000000000000000000");
    EXPECT_EQ(Text(1.5, 0, 10), "1.5");
}

TEST(JSNumberText, FormatDigitsLayouts)
{
    struct Row {
        const char* digits;
        int k;
        bool negative;
        const char* text;
    };
    static const Row kRows[] = {
        {"12345", 3, false, "123.45"}, {"1", 1, true, "-1"},       {"15", -5, false, "0.0000015"},
        {"1", -6, false, "1e-7"},      {"1", 22, false, "1e+21"},   {"123", 23, false, "12300000000000000000000"},
        {"5", -323, false, "5e-324"},  {"15", 301, true, "-1.5e+300"}, {"7", 0, false, "0.7"},
    };
    for (const Row& r : kRows) {
        char out[64];
        char* end = JS_FormatDigits(out, r.digits, r.digits + std::strlen(r.digits), r.k, r.negative, sizeof out);
        ASSERT_NE(end, nullptr) << r.text;
        EXPECT_STREQ(out, r.text);
    }
    // The layout asks for n + 6 bytes at least.
    char small[9];
    EXPECT_EQ(JS_FormatDigits(small, "123", "123" + 3, 3, false, 8), nullptr);
    EXPECT_EQ(JS_FormatDigits(small, "123", "123" + 3, 3, false, 9), small + 3);
}

// Mode 2 (at most d significant digits), against C's "%.*e" (which rounds
// the exact binary value, as to_chars with a precision does).
TEST(JSNumberText, FixedDigitCounts)
{
    static const double kValues[] = {1.0 / 3, 2.0 / 3, 123456.789, 1e21, 5e-324, 0.1, 9.995, 1.5, 2.5e-7, 6.02214076e23};
    for (double v : kValues) {
        for (int d = 1; d <= 17; ++d) {
            char c[64];
            std::snprintf(c, sizeof c, "%.*e", d - 1, v);
            // Digits and exponent of C's form, trailing zeros dropped.
            std::string digits;
            const char* p = c;
            for (; *p && *p != 'e'; ++p)
                if (*p != '.') digits += *p;
            int e = std::atoi(p + 1);
            while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
            char expect[64];
            JS_FormatDigits(expect, digits.data(), digits.data() + digits.size(), e + 1, false, sizeof expect);
            EXPECT_EQ(Text(v, d, 64), expect) << v << " digits " << d;
        }
    }
    EXPECT_EQ(Text(1.0 / 3, 3), "0.333");
    EXPECT_EQ(Text(2.5, 1), "2");  // a tie of the exact value rounds to even, as "%.0e" does
    EXPECT_EQ(Text(0.125, 2), "0.12");
}

TEST(JSNumberText, RadixNodeTable)
{
    int rows = 0;
    for (const TableRow& r : LoadTable()) {
        if (r.kind != 'R') continue;
        ASSERT_EQ(r.fields.size(), 3u);
        int radix = std::atoi(r.fields[0].c_str());
        double v = FromBits(r.fields[1]);
        const std::string& expect = r.fields[2];
        char out[1280];
        if (v >= 1) {
            char* end = JS_RadixIntegerText(v, radix, out, sizeof out);
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(std::string(out), expect) << v << " radix " << radix;
        } else {
            ASSERT_EQ(expect.substr(0, 2), "0.");
            JS_RadixFractionText(v, radix, out, sizeof out);
            EXPECT_EQ(std::string(out), expect.substr(2)) << v << " radix " << radix;
        }
        ++rows;
    }
    EXPECT_GT(rows, 1000);
    char out[16];
    JS_RadixIntegerText(255, 16, out, sizeof out);
    EXPECT_STREQ(out, "ff");
    JS_RadixFractionText(0.5, 2, out, sizeof out);
    EXPECT_STREQ(out, "1");
}

// A fraction in radix 3 need not end in doubles: the writer stops at the
// room it was given (the buffer sits in a vector of exactly that size, so
// ASan sees any write past it).
TEST(JSNumberText, RadixFractionStopsAtRoom)
{
    for (size_t room : {size_t(1), size_t(2), size_t(17), size_t(1280)}) {
        std::vector<char> out(room);
        char* end = JS_RadixFractionText(0.1, 3, out.data(), room);
        EXPECT_EQ(size_t(end - out.data()), room - 1);
        EXPECT_EQ(*end, 0);
    }
    std::vector<char> none(1);
    EXPECT_EQ(JS_RadixFractionText(0.1, 3, none.data(), 0), none.data());
}

TEST(JSNumberText, RadixIntegerThatDoesNotFit)
{
    std::vector<char> out(10);
    EXPECT_EQ(JS_RadixIntegerText(1023, 2, out.data(), out.size()), nullptr);  // 10 digits, room for 9
    EXPECT_STREQ(out.data(), "");
    EXPECT_NE(JS_RadixIntegerText(511, 2, out.data(), out.size()), nullptr);
    EXPECT_STREQ(out.data(), "111111111");
    // The largest double in radix 2 fits in the 1,280 bytes its caller gives.
    std::vector<char> big(1280);
    char* end = JS_RadixIntegerText(1.7976931348623157e308, 2, big.data(), big.size());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end - big.data(), 1024);
}
