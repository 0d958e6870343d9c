// Backgrounds made at run time from a colour or a gradient, with sizes a
// script should not be able to turn into gigabytes: a size whose bitmap is
// past the pixel bound every image reader keeps is a runtime error naming the
// builtin, and no background is made; sizes within it (and those of 0 or less,
// a one-pixel bitmap) make one as before.
#include "BuiltinRefusals.h"
#include "RunnerReset.h"
#include "graphics/Image_Decode.h"
#include "runtime/InitFunctions.h"
#include "runtime/Wiring.h"
#include "sprites/Background.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BackgroundHostileSizes : public ::testing::Test {
public:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        InitTQLFunctions();
    }
    void TearDown() override { TestSupport_ResetRunState(); }
};

// The arguments after the size: the colour, or two colours and a kind.
std::vector<Value> Rest(const char* name)
{
    if (std::string(name) == "background_create_gradient") return {Value(0xFF), Value(0xFF00), Value(0)};
    return {Value(0x00FF00)};
}

BuiltinOutcome Create(const char* name, double w, double h)
{
    const std::vector<Value> rest = Rest(name);
    if (rest.size() == 1) return BuiltinRefusals::Call(name, {Value(w), Value(h), rest[0]});
    return BuiltinRefusals::Call(name, {Value(w), Value(h), rest[0], rest[1], rest[2]});
}

} // namespace

TEST_F(BackgroundHostileSizes, SizesPastThePixelBoundAreRuntimeErrors)
{
    BuiltinRefusals refusals;
    const double side = double(kImageMaxSide);
    struct Case {
        double w, h;
        bool refused;
    };
    const Case kCases[] = {
        {2147483647.0, 0, true},          // past 2 GB of pixels before
        {0, 2147483647.0, true},
        {2147483647.0, 2147483647.0, true},
        {-2147483648.0, 2147483647.0, true},
        {side + 1, 1, true},              // one pixel past a side
        {1, side + 1, true},
        {8193, 8193, true},               // sides within, pixels past
        {1e18, 1, false},                 // converts to the int32 minimum: one pixel wide, as 0 is
        {side, 1, false},
        {1, side, false},
        {0, 0, false},
        {-1, -1, false},
        {NAN, INFINITY, false},           // 0 each
        {12, 7, false},
    };
    for (const char* name : {"background_create_colour", "background_create_color", "background_create_gradient"}) {
        for (const Case& c : kCases) {
            const int before = Background_Count();
            const BuiltinOutcome out = Create(name, c.w, c.h);
            const std::string what = std::string(name) + "(" + std::to_string(c.w) + ", " + std::to_string(c.h) + ")";
            if (c.refused) {
                EXPECT_TRUE(BuiltinRefusals::ErrorNames(out, name)) << what << ": " << out.text;
                EXPECT_EQ(out.result.v.val, -1.0) << what;
                EXPECT_EQ(Background_Count(), before) << what << " made a background";
            } else {
                EXPECT_FALSE(out.error) << what << ": " << out.text;
                EXPECT_EQ(out.result.v.val, double(before)) << what;
                EXPECT_EQ(Background_Count(), before + 1) << what;
            }
        }
    }
}
