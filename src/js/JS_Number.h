// The digit work of the global number parsers and of Number.prototype's
// fixed, exponent and precision forms, over plain texts and doubles. Texts
// are the runner's UTF-8, read as bytes up to len (or the first zero byte).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// parseInt over a text, with radix the ToInt32 of the second argument (0
// when it is absent): leading bytes 9, 10, 12, 13 and 32 skipped, a sign, a
// "0x" prefix for radix 0 or 16, then the digits of the radix. NaN when no
// digit follows or the radix is outside 2..36. The digits accumulate modulo
// 2^32 and read as a signed 32-bit number, as the hexadecimal text rule of
// the runtime's number conversion does.
double JS_ParseInt(const char* text, size_t len, int32_t radix);
// parseFloat: the same leading bytes skipped, then the longest decimal
// number (sign, digits with an optional point and fraction, an optional
// exponent), read by strtod. NaN when there is none or it overflows (the
// text "Infinity" is not a number here); an underflow keeps its value.
double JS_ParseFloat(const char* text, size_t len);

// The C formats "%.*f", "%.*e" and "%.*g" with a precision from 0 to 20
// (Number.prototype's toFixed, toExponential and toPrecision after their
// own checks), written in full whatever the value's size.
std::string JS_FormatFixed(double value, int digits);
std::string JS_FormatExponent(double value, int digits);
// toPrecision's text: "%.*g" with p digits; when that text is shorter than
// p and holds no point, "%.*f" with p minus its length fraction digits
// instead (5 with 3 digits is "5.00").
std::string JS_FormatPrecision(double value, int precision);
