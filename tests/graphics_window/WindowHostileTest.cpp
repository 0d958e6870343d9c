// The window's place, size and mouse builtins on an offscreen window with
// every hostile number in every position: positions at the int32 limits are
// worked out in 64 bits and held at the int range (the frame taken away, the
// window's own place added), so no call overflows and none reports an error.
#include "BuiltinRefusals.h"
#include "GLWindowFixture.h"
#include "runtime/InitFunctions.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using WindowHostile = GLWindowTest<64, 48>;

// Calls name with argc arguments, every one of them v, or only the one at
// position `only` (the rest 10).
BuiltinOutcome CallWith(const char* name, int argc, double v, int only)
{
    std::vector<Value> a;
    for (int i = 0; i < argc; ++i) a.emplace_back(only < 0 || i == only ? v : 10.0);
    switch (argc) {
    case 2: return BuiltinRefusals::Call(name, {a[0], a[1]});
    default: return BuiltinRefusals::Call(name, {a[0], a[1], a[2], a[3]});
    }
}

TEST_F(WindowHostile, PlacesSizesAndMousePositionsAtTheLimits)
{
    InitTQLFunctions();
    BuiltinRefusals refusals;
    struct Builtin {
        const char* name;
        int argc;
    };
    const Builtin kBuiltins[] = {
        {"window_set_position", 2}, {"window_set_rectangle", 4}, {"window_mouse_set", 2},
        {"window_set_size", 2},     {"window_get_visible_rects", 4},
    };
    for (const Builtin& b : kBuiltins) {
        for (const double v : kHostileNumbers) {
            for (int only = -1; only < b.argc; ++only) {
                const BuiltinOutcome out = CallWith(b.name, b.argc, v, only);
                EXPECT_FALSE(out.error) << b.name << " with " << v << " at " << only << ": " << out.text;
            }
        }
    }
    // The window is still somewhere a position can say.
    const BuiltinOutcome x = BuiltinRefusals::Call("window_get_x");
    const BuiltinOutcome y = BuiltinRefusals::Call("window_get_y");
    EXPECT_TRUE(x.result.IsReal() && std::isfinite(x.result.v.val));
    EXPECT_TRUE(y.result.IsReal() && std::isfinite(y.result.v.val));
}

} // namespace
