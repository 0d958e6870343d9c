/*
 * Evaluates the special cases and fold steps behind Math's pow, round, max and min on plain
 * doubles. Nothing is kept between calls: a fold's running result travels only through its
 * argument and return value.
 */
#include "js/JS_Math.h"

#include "core/RealConvert.h"

#include <cmath>
#include <limits>

namespace {

bool IsInteger(double v) { return std::isfinite(v) && std::floor(v) == v; }

// fmod keeps the sign of v, so -3 gives -1; the test against zero accepts negative odd numbers
// too.
bool IsOddInteger(double v)
{
    // Above 2^53 every double is even.
    return IsInteger(v) && std::fabs(v) < 9007199254740992.0 && std::fmod(v, 2.0) != 0.0;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

double JS_MathPow(double x, double y)
{
    if (std::isnan(y)) return kNaN;
    if (y == 0.0) return 1.0;
    if (std::isnan(x)) return kNaN;
    if (std::isinf(y)) {
        const double ax = std::fabs(x);
        // The C library's pow gives 1 here, so this case has to be settled before the final call.
        if (ax == 1.0) return kNaN;
        if ((ax > 1.0 && y > 0) || (ax < 1.0 && y < 0)) return kInf;
        return 0.0;
    }
    if (x == kInf) return y > 0 ? kInf : 0.0;
    if (x == -kInf) {
        if (y > 0) return IsOddInteger(y) ? -kInf : kInf;
        return IsOddInteger(y) ? -0.0 : 0.0;
    }
    if (x == 0.0) {
        // -0.0 compares equal to 0.0, so only the sign bit separates them: -0.0 to the power -3
        // gives -infinity, to the power -2 +infinity.
        if (!std::signbit(x)) return y > 0 ? 0.0 : kInf;
        if (y < 0) return IsOddInteger(y) ? -kInf : kInf;
        return IsOddInteger(y) ? -0.0 : 0.0;
    }
    if (x < 0 && !IsInteger(y)) return kNaN;
    return std::pow(x, y);
}

double JS_MathRound(double x)
{
    return static_cast<double>(Real_RoundToInt32(x));
}

double JS_MathMaxStep(double result, double next)
{
    if (std::isnan(result)) return result;
    return (std::isnan(next) || next > result) ? next : result;
}

double JS_MathMinStep(double result, double next)
{
    if (std::isnan(result)) return result;
    return (std::isnan(next) || next < result) ? next : result;
}
