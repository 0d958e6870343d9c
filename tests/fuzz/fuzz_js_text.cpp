// Arbitrary bytes through the object runtime's text machinery: the UTF-8
// reader, the UTF-16 copy and back (well-formed text returns byte for byte),
// the unit search with a slice of the input as needle, and the first eight
// bytes as a double through the number text (which must read back the same).
#include "core/ArgConvert.h"
#include "core/RValue.h"
#include "core/Utf8.h"
#include "js/JS_NumberText.h"
#include "js/JS_Text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool WellFormed(const char* t)
{
    for (const char* p = t; *p;) {
        int n = UTF8_CharLength(p);
        if (n == 1 && (unsigned char)*p >= 0x80) return false;
        p += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const char* t = text.data();
    size_t textLength = std::strlen(t);

    JS_Utf8Reader r;
    r.Init(t, size);
    size_t points = 0;
    while (r.Next()) ++points;
    if (size_t(r.pos - t) > textLength) __builtin_trap();

    C_UTF16String s(t);
    if (size_t(s.count) < points) __builtin_trap();
    RValue back = RValue_MakeUndefined();
    JS_UTF16ToUTF8(s, back, 0, s.count);
    if (WellFormed(t) && std::strcmp(RValue_GetString(back), t) != 0) __builtin_trap();
    if (s.count > 0 && JS_Utf16UnitAt(back, s.count - 1) == 0 && WellFormed(t)) __builtin_trap();
    JS_UTF16ToUTF8(s, back, int32_t(size % 7) - 3, int32_t(size / 3));
    RValue_Release(back);

    // The number grammar reads texts from files and packets.
    (void)String_ToNumber(t);
    (void)String_ToNumber(t + textLength / 3);

    size_t half = textLength / 2;
    C_UTF16String needle(t + half);
    int32_t at = s.IndexOf(needle, int32_t(size % 5));
    if (at >= 0 && needle.count > 0 &&
        (at + needle.count > s.count ||
         std::memcmp(s.units + at, needle.units, size_t(needle.count) * 2) != 0))
        __builtin_trap();

    JS_SplitMatchRecord* m = JS_SplitMatch(t, int32_t(half), t + textLength - (textLength > 2 ? 2 : textLength));
    JS_SplitMatchFree(m);

    if (size >= 8) {
        double d;
        std::memcpy(&d, data, 8);
        char out[256];
        char* end = JS_NumberToText(out, d, 0, sizeof out);
        if (!end) __builtin_trap();
        if (!std::isnan(d) && !std::isinf(d) && std::strtod(out, nullptr) != d) __builtin_trap();
        char digits[64];
        (void)JS_NumberToText(digits, d, int(data[0] % 20), sizeof digits);
        char radix[1280];
        double frac = std::fabs(d) - std::floor(std::fabs(d));
        if (frac > 0 && frac < 1) JS_RadixFractionText(frac, 2 + data[1] % 35, radix, sizeof radix);
        if (std::fabs(d) >= 1 && !std::isinf(d))
            (void)JS_RadixIntegerText(std::floor(std::fabs(d)), 2 + data[1] % 35, radix, sizeof radix);
    }
    return 0;
}
