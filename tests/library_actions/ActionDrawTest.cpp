// The drawing actions on the recording device: the health bar's colours and
// back, the gradients' corner colours, and positions relative to the
// instance with the flag.
#include "graphics_batch/BatchFixture.h"

#include "core/Code_Function.h"
#include "core/RValue.h"
#include "library/Function_Action.h"
#include "runtime/Event.h"
#include "runtime/Instance.h"
#include "runtime/Run.h"

#include <initializer_list>
#include <vector>

namespace {

// Calls drawing actions by name and checks the vertices that reach a recording device. Call finds
// the builtin, pads its arguments, runs it and flushes the batch, so dev->draws is complete when a
// test reads it back as V24 records. Colours go in as 0x00BBGGRR and come out with red and blue
// exchanged, which Opaque works out for the comparison. Health and the relative flag are globals,
// so the tests that change them put back 100 and 0.
struct V24 {
    float x, y, z;
    uint32_t c;
    float u, v;
};

class ActionDraw : public batchtest::BatchFixture {
protected:
    void SetUp() override
    {
        BatchFixture::SetUp();
        int id;
        // Finding one action tells that the builtins are already registered, so later tests in the
        // process do not register them again.
        if (!Code_Function_Find("action_draw_health", &id)) InitActionFunctions();
    }
    void Call(const char* name, CInstance* self, std::initializer_list<double> args)
    {
        int id = -1;
        ASSERT_TRUE(Code_Function_Find(name, &id)) << name;
        const BuiltinFunctionEntry& e = g_BuiltinFunctions[id];
        std::vector<RValue> argv;
        for (double d : args) argv.push_back(RValue_MakeReal(d));
        // Taken before the padding: the handler is told how many arguments were given, while argv
        // still has an undefined value in each declared slot it may read.
        const int argc = int(argv.size());
        while (int(argv.size()) < e.argumentCount) argv.push_back(RValue_MakeUndefined());
        RValue result = RValue_MakeUndefined();
        e.handler(result, self, self, argc, argv.data());
        GraphicsFlush();
    }
};

// 0x00BBGGRR as the device's opaque vertex colour.
uint32_t Opaque(uint32_t bgr)
{
    // Red moves from the low byte to bits 16 to 23 and blue goes the other way: 0xFFFF00 becomes
    // 0xFF00FFFF.
    return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

TEST_F(ActionDraw, HealthBarTakesItsColoursFromTheIndexLists)
{
    struct Case {
        double health;
        int back, bar;
        size_t draws;        // back and its border, bar and its border
        uint32_t barColour;  // 0x00BBGGRR
    };
    const Case cases[] = {
        {50, 0, 0, 3, 0x00FFFF},   // no back; the middle of red, yellow, green
        {100, 0, 0, 3, 0x00FF00},  {50, 2, 1, 6, 0x808080}, {50, 1, 17, 6, 0xFFFF00},
        {75, 4, 2, 6, 0x000000},   {50, 5, 99, 6, 0x000000},
    };
    for (const Case& c : cases) {
        dev->draws.clear();
        g_Health = c.health;
        Call("action_draw_health", nullptr, {0, 0, 100, 10, double(c.back), double(c.bar)});
        ASSERT_EQ(dev->draws.size(), c.draws) << c.health << " " << c.back << " " << c.bar;
        // A drawn back takes draws 0 to 2, so the bar's fill is draw 3; without a back it is draw
        // 0.
        const size_t barDraw = c.draws == 6 ? 3 : 0;
        auto bar = dev->draws[barDraw].Vertices<V24>();
        ASSERT_FALSE(bar.empty());
        EXPECT_EQ(bar[0].c, Opaque(c.barColour)) << c.health << " " << c.bar;
        if (c.draws == 6) {
            // Entry 0 is a filler, since back 0 gives three draws and does not get here.
            const uint32_t backs[] = {0, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080};
            EXPECT_EQ(dev->draws[0].Vertices<V24>()[0].c, Opaque(backs[c.back])) << c.back;
        }
    }
    g_Health = 100;
}

TEST_F(ActionDraw, GradientsColourTheirCorners)
{
    struct Case {
        const char* action;
        bool horizontal;
    };
    for (const Case& c : {Case{"action_draw_gradient_hor", true}, Case{"action_draw_gradient_vert", false}}) {
        dev->draws.clear();
        Call(c.action, nullptr, {0, 0, 10, 10, double(0x0000FF), double(0xFF0000)});
        ASSERT_EQ(dev->draws.size(), 1u) << c.action;
        for (const V24& v : dev->draws[0].Vertices<V24>()) {
            // The corners lie at 0 and 10, so 5 tells the first colour's side from the second's.
            const bool first = c.horizontal ? v.x < 5 : v.y < 5;
            EXPECT_EQ(v.c, Opaque(first ? 0x0000FF : 0xFF0000)) << c.action << " " << v.x << "," << v.y;
        }
    }
}

TEST_F(ActionDraw, ShapesAreRelativeToTheInstanceWithTheFlag)
{
    CInstance inst(100, 200, 100001, 0, false);
    Action_SetRelative(1);
    Call("action_draw_rectangle", &inst, {0, 0, 10, 10, 0});
    Action_SetRelative(0);
    ASSERT_EQ(dev->draws.size(), 1u);
    auto r = dev->draws[0].Vertices<V24>();
    ASSERT_FALSE(r.empty());
    EXPECT_FLOAT_EQ(r[0].x, 100.0f);
    EXPECT_FLOAT_EQ(r[0].y, 200.0f);

    // Drops the filled rectangle, so that the count below is the outline's alone.
    dev->draws.clear();
    Call("action_colour", nullptr, {double(0x00FF00)});
    EXPECT_EQ(GR_Draw_GetColour(), 0x00FF00u);
    Call("action_draw_rectangle", nullptr, {0, 0, 10, 10, 1});  // outline
    ASSERT_EQ(dev->draws.size(), 2u);
    EXPECT_EQ(dev->draws[0].kind, GfxPrimitive::LineStrip);
}

} // namespace
