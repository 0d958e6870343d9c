// Conversions from double to integers whose out-of-range result the runtime
// defines: the x86 truncating conversion gives the "integer indefinite" value
// (the minimum integer) for NaN and for anything that does not fit. A plain
// cast is undefined behaviour there, so every such conversion goes through
// these helpers.
#pragma once
#include <cmath>
#include <cstdint>

inline int32_t Real_ToInt32(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return int32_t(d);
}

inline int64_t Real_ToInt64(double d)
{
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(d);
}

// Round to nearest, ties to even (the processor's default rounding), then the
// same out-of-range rule.
inline int32_t Real_RoundToInt32(double d)
{
    return Real_ToInt32(std::nearbyint(d));
}

inline int64_t Real_RoundToInt64(double d)
{
    return Real_ToInt64(std::nearbyint(d));
}
