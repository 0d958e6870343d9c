// Conversions from double to integers whose out-of-range result the runtime
// defines: the x86 truncating conversion gives the "integer indefinite" value
// (the minimum integer) for NaN and for anything that does not fit. A plain
// cast is undefined behaviour there, so every such conversion goes through
// these helpers. Beside them, the one from 64-bit integers held at the
// 32-bit range.
#pragma once
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// The integer part of d, or INT32_MIN for a value outside the 32-bit range
// or not a number. On x86-64 one conversion does it: the 32-bit truncation
// gives the "integer indefinite" value, INT32_MIN, for every value out of
// its range and for NaN (the interpreter converts array indices and
// remainders' dividends through here).
inline int32_t Real_ToInt32(double d)
{
#if defined(__x86_64__)
    return _mm_cvttsd_si32(_mm_set_sd(d));
#else
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return int32_t(d);
#endif
}

inline int64_t Real_ToInt64(double d)
{
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(d);
}

// std::nearbyint without the library call (which is not inlined unless the
// compiler may assume SSE4.1): for |v| below 2^23 (2^52), adding and taking
// away that power with v's sign leaves v rounded to an integer in the
// current rounding mode, exactly as nearbyint rounds; the sign is put back so
// that -0.3 gives -0. Larger values, infinities and NaN are returned as they
// are (they are integers already, or have none).
inline float Real_NearbyInt(float v)
{
    if (!(std::fabs(v) < 8388608.0f)) return v;
    const float big = std::copysign(8388608.0f, v);
    return std::copysign((v + big) - big, v);
}

inline double Real_NearbyInt(double v)
{
    if (!(std::fabs(v) < 4503599627370496.0)) return v;
    const double big = std::copysign(4503599627370496.0, v);
    return std::copysign((v + big) - big, v);
}

// Round to nearest, ties to even (the processor's default rounding), then the
// same out-of-range rule.
inline int32_t Real_RoundToInt32(double d)
{
#if defined(__x86_64__)
    // The rounding conversion rounds as nearbyint does (by the current mode,
    // to even by default) and gives INT32_MIN wherever rounding then
    // truncating would: out of range and NaN.
    return _mm_cvtsd_si32(_mm_set_sd(d));
#else
    return Real_ToInt32(std::nearbyint(d));
#endif
}

inline int64_t Real_RoundToInt64(double d)
{
    return Real_ToInt64(std::nearbyint(d));
}

// A sum or product worked out in 64 bits, held at the 32-bit range rather
// than wrapped (positions, widths and counts near the int32 limits).
inline int32_t Int64_HoldToInt32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
