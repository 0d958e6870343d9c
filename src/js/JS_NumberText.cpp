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
    char text[400];
    std::to_chars_result r = precision < 0
                                 ? std::to_chars(text, text + sizeof text, value, std::chars_format::scientific)
                                 : std::to_chars(text, text + sizeof text, value, std::chars_format::scientific,
                                                 precision);
    if (r.ec != std::errc()) return 0;
    int n = 0;
    const char* p = text;
    while (p < r.ptr && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    int e = 0;
    if (p < r.ptr) {
        ++p;  // 'e'
        bool neg = *p == '-';
        ++p;  // sign
        std::from_chars(p, r.ptr, e);
        if (neg) e = -e;
    }
    while (n > 1 && digits[n - 1] == '0') --n;
    k = e + 1;
    return n;
}

} // namespace

char* JS_FormatDigits(char* out, const char* digits, const char* digitsEnd, int k, bool negative, size_t size)
{
    size_t n = size_t(digitsEnd - digits);
    if (size < n + 6) return nullptr;
    char* o = out;
    char* last = out + size - 1;  // room for the terminator
    auto put = [&](char c) {
        if (o >= last) return false;
        *o++ = c;
        return true;
    };
    auto fail = [&]() -> char* {
        out[0] = 0;
        return nullptr;
    };
    if (negative && !put('-')) return fail();
    if (k < -5 || k > int(n) + 20) {
        if (!put(digits[0])) return fail();
        if (n > 1) {
            if (!put('.')) return fail();
            for (size_t i = 1; i < n; ++i)
                if (!put(digits[i])) return fail();
        }
        if (!put('e')) return fail();
        int e = k - 1;
        if (!put(e < 0 ? '-' : '+')) return fail();
        char exp[16];
        int en = 0;
        unsigned u = e < 0 ? unsigned(-(e + 1)) + 1u : unsigned(e);
        do {
            exp[en++] = char('0' + u % 10);
            u /= 10;
        } while (u);
        while (en > 0)
            if (!put(exp[--en])) return fail();
    } else if (k <= 0) {
        if (!put('0') || !put('.')) return fail();
        for (int i = 0; i < -k; ++i)
            if (!put('0')) return fail();
        for (size_t i = 0; i < n; ++i)
            if (!put(digits[i])) return fail();
    } else {
        for (size_t i = 0; i < n; ++i) {
            if (i == size_t(k) && !put('.')) return fail();
            if (!put(digits[i])) return fail();
        }
        for (int i = int(n); i < k; ++i)
            if (!put('0')) return fail();
    }
    *o = 0;
    return o;
}

char* JS_NumberToText(char* out, double value, int digits, size_t size)
{
    if (digits < 0) digits = 0;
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
    char d[400];
    int k = 0;
    int n = ScientificDigits(std::fabs(value), digits > 0 ? digits - 1 : -1, d, k);
    if (n == 0) return nullptr;
    return JS_FormatDigits(out, d, d + n, k, negative, size);
}

char* JS_RadixIntegerText(double value, int radix, char* out, size_t room)
{
    if (room == 0) return out;
    if (radix < 2 || radix > 36 || !(value >= 1.0) || std::isinf(value)) {
        if (room > 1 && value == 0.0) {
            *out++ = '0';
        }
        *out = 0;
        return out;
    }
    size_t n = 0;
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
        while (fraction > 0.0 && fraction < 1.0 && n + 1 < room) {
            double whole;
            fraction = std::modf(fraction * radix, &whole);
            out[n++] = kRadixDigits[int(whole)];
        }
    }
    out[n] = 0;
    return out + n;
}
