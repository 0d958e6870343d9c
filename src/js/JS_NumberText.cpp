/*
 * Turns doubles into text in buffers the caller supplies. JS_NumberToText answers NaN, the
 * infinities, the zeros and smaller integers itself; other values go through ScientificDigits,
 * which splits the output of std::to_chars into digits and an exponent k, and then
 * JS_FormatDigits, which picks the layout. The two radix writers stand apart from that path and
 * share one digit table. No state is kept between calls, and the returned end lets a caller append
 * the next piece.
 */
#include "js/JS_NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kRadixDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Digits and exponent k of a finite non-zero |value| from the scientific
// form of std::to_chars: "d.ddde+XX" gives d1..dn and k = XX + 1. precision
// < 0 asks for the shortest form; otherwise precision digits after the
// point, of which trailing zeros are dropped.
int ScientificDigits(double value, int precision, char* digits, int& k)
{
    char text[64];
    std::to_chars_result r = precision < 0
                                 ? std::to_chars(text, text + sizeof text, value, std::chars_format::scientific)
                                 : std::to_chars(text, text + sizeof text, value, std::chars_format::scientific,
                                                 precision);
    // A precision whose text does not fit fails here; the count 0 makes JS_NumberToText return
    // null.
    if (r.ec != std::errc()) return 0;
    const char* p = text;
    int n = 0;
    digits[n++] = *p++;
    if (*p == '.') {
        ++p;
        while (*p != 'e') digits[n++] = *p++;
    }
    ++p;  // 'e'
    bool neg = *p++ == '-';
    int e = 0;
    while (p < r.ptr) e = e * 10 + (*p++ - '0');
    while (n > 1 && digits[n - 1] == '0') --n;
    // The point moves from after the first digit to before it, hence the + 1: 1500 is "1.5e+03",
    // so digits "15" and k = 4.
    k = (neg ? -e : e) + 1;
    return n;
}

} // namespace

char* JS_FormatDigits(char* out, const char* digits, const char* digitsEnd, int k, bool negative, size_t size)
{
    size_t n = size_t(digitsEnd - digits);
    if (n == 0 || size < n + 6) return nullptr;
    // The whole length first, so the layout below copies without tests.
    char exp[16];
    int en = 0;
    bool exponent = k < -5 || k > int(n) + 20;
    size_t length = negative ? 1 : 0;
    if (exponent) {
        int e = k - 1;
        // Adding 1 before negating keeps the lowest int from overflowing: e = -7 gives 6 + 1 = 7.
        unsigned u = e < 0 ? unsigned(-(e + 1)) + 1u : unsigned(e);
        do {
            exp[en++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        length += n + (n > 1 ? 1 : 0) + 2 + size_t(en);
    } else if (k <= 0) {
        // "0.", then -k zeros, then the digits: "12" with k = -2 is "0.0012", 2 + 2 + 2 = 6
        // characters.
        length += 2 + size_t(-k) + n;
    } else {
        length += size_t(k) > n ? size_t(k) : n + 1;
        if (size_t(k) == n) --length;
    }
    // size is at least 7 after the first test, so size - 1 cannot wrap and out[0] can be written.
    if (length > size - 1) {
        out[0] = 0;
        return nullptr;
    }
    char* o = out;
    if (negative) *o++ = '-';
    if (exponent) {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, n - 1);
            o += n - 1;
        }
        *o++ = 'e';
        *o++ = k - 1 < 0 ? '-' : '+';
        while (en > 0) *o++ = exp[--en];
    } else if (k <= 0) {
        *o++ = '0';
        *o++ = '.';
        std::memset(o, '0', size_t(-k));
        o += -k;
        std::memcpy(o, digits, n);
        o += n;
    } else if (size_t(k) >= n) {
        std::memcpy(o, digits, n);
        o += n;
        std::memset(o, '0', size_t(k) - n);
        o += size_t(k) - n;
    } else {
        std::memcpy(o, digits, size_t(k));
        o += k;
        *o++ = '.';
        std::memcpy(o, digits + k, n - size_t(k));
        o += n - size_t(k);
    }
    *o = 0;
    return o;
}

char* JS_NumberToText(char* out, double value, int digits, size_t size)
{
    if (digits < 0) digits = 0;
    // The 10 covers the longest fixed word, "-Infinity", with its NUL.
    if (size < size_t(digits) + 10) return nullptr;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bool negative = (bits >> 63) != 0;
    const char* word = nullptr;
    if ((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull)
        word = (bits & 0x000FFFFFFFFFFFFFull) ? "NaN" : (negative ? "-Infinity" : "Infinity");
    else if ((bits & 0x7FFFFFFFFFFFFFFFull) == 0)
        word = negative ? "-0" : "0";
    if (word) {
        size_t n = std::strlen(word);
        std::memcpy(out, word, n + 1);
        return out + n;
    }
    // An integer below 2^53 in magnitude: its neighbours lie at most 1 away,
    // so its shortest digits are its own decimal digits, written as they are.
    const double magnitude = std::fabs(value);
    // Sign, at most 16 digits and NUL need 18 bytes, so size 20 is enough without a length check.
    // A positive digit count must take the longer path, which rounds.
    if (digits == 0 && magnitude < 9007199254740992.0 && size >= 20 && magnitude == std::floor(magnitude)) {
        uint64_t whole = uint64_t(magnitude);
        char reversed[20];
        int count = 0;
        do {
            reversed[count++] = char('0' + whole % 10);
            whole /= 10;
        } while (whole);
        char* o = out;
        if (negative) *o++ = '-';
        while (count > 0) *o++ = reversed[--count];
        *o = 0;
        return o;
    }
    char d[64];
    int k = 0;
    // One digit stands before the point, so precision is digits - 1: 1234.5 with 3 digits gives
    // "1.23e+03", laid out as "1230".
    int n = ScientificDigits(std::fabs(value), digits > 0 ? digits - 1 : -1, d, k);
    if (n == 0) return nullptr;
    return JS_FormatDigits(out, d, d + n, k, negative, size);
}

char* JS_RadixIntegerText(double value, int radix, char* out, size_t room)
{
    if (room == 0) return out;
    // The negated comparison also catches NaN. Refused input gives an empty text and not null,
    // except that zero gives "0".
    if (radix < 2 || radix > 36 || !(value >= 1.0) || std::isinf(value)) {
        if (room > 1 && value == 0.0) {
            *out++ = '0';
        }
        *out = 0;
        return out;
    }
    size_t n = 0;
    // Digits come out lowest first and are reversed below: 255 in radix 16 gives 15, then 15, so
    // "ff". The n + 1 keeps a byte for the NUL.
    while (value > 0.0 && n + 1 < room) {
        double digit = std::fmod(value, double(radix));
        out[n++] = kRadixDigits[int(digit)];
        value = std::floor(value / radix);
    }
    if (value > 0.0) {
        // The most significant digits would be missing: nothing at all.
        out[0] = 0;
        return nullptr;
    }
    for (size_t i = 0, j = n ? n - 1 : 0; i < j; ++i, --j) {
        char t = out[i];
        out[i] = out[j];
        out[j] = t;
    }
    out[n] = 0;
    return out + n;
}

char* JS_RadixFractionText(double fraction, int radix, char* out, size_t room)
{
    if (room == 0) return out;
    size_t n = 0;
    if (radix >= 2 && radix <= 36) {
        // Each multiplication moves the next digit into the whole part: 0.625 in radix 2 gives 1,
        // 0, 1 and then stops at 0.
        while (fraction > 0.0 && fraction < 1.0 && n + 1 < room) {
            double whole;
            fraction = std::modf(fraction * radix, &whole);
            out[n++] = kRadixDigits[int(whole)];
        }
    }
    out[n] = 0;
    return out + n;
}
