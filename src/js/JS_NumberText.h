// Numbers as text for the object runtime: the shortest decimal digits that
// read back to the same double, laid out in plain or exponent form, and the
// digit writers of radixes 2 to 36.
//
// Layout of digits d1..dn with decimal exponent k (the value is 0.d1..dn x
// 10^k): exponent form (d1.d2..dne+X) when k < -5 or k > n + 20; "0." and -k
// zeros before the digits when k <= 0; otherwise the digits with a point after
// the k-th and k - n zeros when k > n. So 1e21 is "1e+21" but 1.5e21 is
// "1500000000000000000000" (21 digits with 20 zeros after the significant
// ones), and 1e-7 is "1e-7" while 1e-6 is "0.000001".
#pragma once
#include <cstddef>

// Writes value into out (size bytes, NUL-terminated) and returns the end of
// the text (its terminator), or null with nothing written when size is too
// small (below digits + 10, or the layout does not fit). digits <= 0 asks
// for the shortest round-trip digits; a positive count for at most that many
// significant digits (rounded; trailing zeros dropped). NaN gives "NaN", the
// infinities "Infinity" and "-Infinity", the zeros "0" and "-0".
char* JS_NumberToText(char* out, double value, int digits, size_t size);

// The layout step alone: digits [digits, digitsEnd) with exponent k.
char* JS_FormatDigits(char* out, const char* digits, const char* digitsEnd, int k, bool negative, size_t size);

// Radix writers (radix 2 to 36, digits "0123456789abcdefghijklmnopqrstuvwxyz").
// The integer part of a value >= 1 that is already integral, most significant
// digit first (null, with an empty text, when its digits do not fit in
// room - 1); and the digits of a fraction 0 < f < 1 (without the leading
// "0."), until the fraction reaches 0 or the room is used up. Each writes at
// most room - 1 digits and a NUL, and returns the end (the NUL); room 0
// writes nothing and returns out.
char* JS_RadixIntegerText(double value, int radix, char* out, size_t room);
char* JS_RadixFractionText(double fraction, int radix, char* out, size_t room);
