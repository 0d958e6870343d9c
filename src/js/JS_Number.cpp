/*
 * Turns text into doubles and doubles into text. Both parsers move a pointer past leading spaces
 * and a sign to the digits, bounded by text + len, and give NaN when no digit is found. The
 * integer parser accumulates digits itself, while the decimal one only measures the number's
 * extent and leaves its conversion to strtod. The formatters share one printf helper that
 * allocates a larger buffer when the text needs it.
 */
#include "js/JS_Number.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bytes both parsers skip before the number.
bool IsParseSpace(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// 99 exceeds the largest radix, 36, so one comparison with the radix rejects both non-digits and
// digits too large for it.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A text made by a printf format, sized by the format's own answer.
template <typename... Args>
std::string FormatText(const char* format, Args... args)
{
    char small[128];
    const int n = std::snprintf(small, sizeof small, format, args...);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    // n leaves out the terminating zero, so the second pass needs one byte more, which resize then
    // drops.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<size_t>(n));
    return text;
}

} // namespace

double JS_ParseInt(const char* text, size_t len, int32_t radix)
{
    const char* p = text;
    const char* end = text + len;
    while (p < end && IsParseSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    const bool hexPrefix = end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (radix == 0) {
        radix = 10;
        if (hexPrefix) {
            radix = 16;
            p += 2;
        }
    } else if (radix < 2 || radix > 36) {
        return kNaN;
    } else if (radix == 16 && hexPrefix) {
        p += 2;
    }
    // A bare "0x" with radix 0 or 16 ends here as NaN, its prefix already skipped; with radix 10
    // the 0 is read and parsing stops at the x.
    if (p >= end || DigitValue(*p) >= radix) return kNaN;
    // Unsigned, so that overflow wraps by definition: "4294967295" ends as -1.
    uint32_t value = 0;
    for (; p < end && DigitValue(*p) < radix; ++p)
        value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(DigitValue(*p));
    const double magnitude = static_cast<double>(static_cast<int32_t>(value));
    return negative ? -magnitude : magnitude;
}

double JS_ParseFloat(const char* text, size_t len)
{
    const char* p = text;
    const char* end = text + len;
    while (p < end && IsParseSpace(*p)) ++p;
    // Measure the decimal number first, so that strtod's other forms
    // (hexadecimal, "inf", "nan") never take part.
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    size_t mantissaDigits = 0;
    while (q < end && IsDigit(*q)) ++q, ++mantissaDigits;
    if (q < end && *q == '.') {
        const char* r = q + 1;
        size_t fraction = 0;
        while (r < end && IsDigit(*r)) ++r, ++fraction;
        // A point counts only with a digit on either side: "5." and ".5" pass, "." does not.
        if (mantissaDigits + fraction > 0) q = r;
        mantissaDigits += fraction;
    }
    if (mantissaDigits == 0) return kNaN;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* r = q + 1;
        if (r < end && (*r == '+' || *r == '-')) ++r;
        // An exponent without digits is left out, so "1e+" reads as 1.
        if (r < end && IsDigit(*r)) {
            while (r < end && IsDigit(*r)) ++r;
            q = r;
        }
    }
    // strtod needs a terminating zero and must stop at the measured end, hence the copy.
    const std::string number(p, static_cast<size_t>(q - p));
    errno = 0;
    const double value = std::strtod(number.c_str(), nullptr);
    // ERANGE can also report underflow, so the infinity test singles out overflow.
    if (errno == ERANGE && std::isinf(value)) return kNaN;
    return value;
}

std::string JS_FormatFixed(double value, int digits)
{
    return FormatText("%.*f", digits, value);
}

std::string JS_FormatExponent(double value, int digits)
{
    return FormatText("%.*e", digits, value);
}

std::string JS_FormatPrecision(double value, int precision)
{
    std::string text = FormatText("%.*g", precision, value);
    const int length = static_cast<int>(text.size());
    if (precision > length && text.find('.') == std::string::npos)
        text = FormatText("%.*f", precision - length, value);
    return text;
}
