#include "core/RealConvert.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

template <typename T>
bool SameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename T>
void ExpectNearbyIntAgrees(const T* values, size_t count)
{
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    for (int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (size_t i = 0; i < count; ++i) {
            // Read through volatile so that neither side is worked out while compiling.
            const volatile T in = values[i];
            const T want = std::nearbyint(T(in));
            const T got = Real_NearbyInt(T(in));
            if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << "mode " << mode << " value " << i;
            else EXPECT_TRUE(SameBits(got, want)) << "mode " << mode << " value " << double(values[i]) << ": " << double(got)
                                                  << " against " << double(want);
        }
    }
    std::fesetround(FE_TONEAREST);
}

} // namespace

// The inline rounding gives nearbyint's bits, the sign of zero included, in
// every rounding mode, across halves, the edges of the exact range and
// values past it.
TEST(RealConvert, NearbyIntMatchesTheLibrary)
{
    const float big = 8388608.0f;  // 2^23
    const float floats[] = {0.0f, -0.0f, 0.3f, -0.3f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f,
                            1e-30f, -1e-30f, 0.0001f, 2.0001f, -1.9999f, 123456.5f, 8388607.5f, -8388607.5f,
                            std::nextafter(big, 0.0f), big, -big, big + 1, 16777217.0f, 3e38f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    ExpectNearbyIntAgrees(floats, sizeof floats / sizeof floats[0]);

    const double bigd = 4503599627370496.0;  // 2^52
    const double doubles[] = {0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 1.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                              359.99999999, 1e-300, -1e-300, 4503599627370495.5, -4503599627370495.5,
                              std::nextafter(bigd, 0.0), bigd, -bigd, 9007199254740993.0, 1e300,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
    ExpectNearbyIntAgrees(doubles, sizeof doubles / sizeof doubles[0]);
}

// The integer part inside the 32-bit range, INT32_MIN outside it and for
// NaN, at and around each edge.
TEST(RealConvert, ToInt32TruncatesInsideTheRangeAndGivesTheMinimumOutside)
{
    struct Case {
        double in;
        int32_t want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {2147483647.0, INT32_MAX},
        {2147483647.99, INT32_MAX},
        {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {-2147483648.99, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {4294967296.0 + 5.0, INT32_MIN},
        {9.3e18, INT32_MIN},
        {-9.3e18, INT32_MIN},
        {1e300, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
    };
    for (const Case& c : cases) {
        const volatile double in = c.in;
        EXPECT_EQ(Real_ToInt32(in), c.want) << c.in;
    }
}

// Rounding to a 32-bit integer in one conversion gives what rounding by the
// library and then truncating gives, in every rounding mode: halves, the
// edges of the range (where rounding carries a value out of it) and NaN.
TEST(RealConvert, RoundToInt32MatchesRoundingThenTruncating)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, 1e-300, 359.99999999,
                             2147483646.5, 2147483647.0, 2147483647.4, 2147483647.5, 2147483647.99, 2147483648.0,
                             -2147483647.5, -2147483648.0, -2147483648.4, -2147483648.5, -2147483648.6,
                             -2147483649.0, 4294967296.5, 9.3e18, -9.3e18, inf, -inf,
                             std::numeric_limits<double>::quiet_NaN(), double(8388607.5f), double(-0.49999997f)};
    const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    for (int mode : modes) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (double v : values) {
            const volatile double in = v;
            EXPECT_EQ(Real_RoundToInt32(in), Real_ToInt32(std::nearbyint(double(in)))) << "mode " << mode << " value " << v;
        }
    }
    std::fesetround(FE_TONEAREST);
}
