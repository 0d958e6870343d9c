// Virtual keys tested once a step against the pointers that are down: a key
// or a mouse button goes pressed, held and released with the touch; borders,
// slots beyond the 32-bit touched mask and the GUI mapping.
#include <gtest/gtest.h>

#include "RunnerReset.h"
#include "runtime/IO.h"
#include "runtime/IO_Record.h"
#include "runtime/VirtualKeys.h"

namespace {

struct VirtualKeyStep : ::testing::Test {
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_pfnWindowKeyMap = IO_GetKeyMap;
        IO_ResetRunState();
        IO_Init();
        IO_Update();
    }
    void TearDown() override
    {
        IO_ResetRunState();
        TestSupport_ResetRunState();
    }
    static SVirtualKey& Slot(int j, int x, int y, int w, int h, int key, int button)
    {
        SVirtualKey& k = g_VirtualKeys[j];
        k.x = x;
        k.y = y;
        k.w = w;
        k.h = h;
        k.right = x + w;
        k.bottom = y + h;
        k.key = key;
        k.button = button;
        k.flags = kVirtualKeyInUse;
        return k;
    }
    // One step with the left button down at (x, y), or up.
    static void StepDown(int x, int y)
    {
        IO_OnMouseMove(x, y);
        IO_OnMouseDown(1, x, y);
        IO_Update();
    }
    static void StepUp()
    {
        IO_OnMouseUp(1, 0, 0);
        IO_Update();
    }
};

struct Edges {
    bool pressed, held, released;
};

Edges KeyEdges(int key) { return {IO_KeyPressed(key), IO_KeyDown(key), IO_KeyReleased(key)}; }
Edges ButtonEdges(int b) { return {IO_ButtonPressed(b, 0), IO_ButtonDown(b, 0), IO_ButtonReleased(b, 0)}; }

void ExpectEdges(Edges seen, Edges want, const char* what, int step)
{
    EXPECT_EQ(seen.pressed, want.pressed) << what << " pressed, step " << step;
    EXPECT_EQ(seen.held, want.held) << what << " held, step " << step;
    EXPECT_EQ(seen.released, want.released) << what << " released, step " << step;
}

}  // namespace

// A touch of three steps: pressed in the first (not held: keyboard_check is
// false there), held in the second and third, released in the fourth; a slot
// with a button does the same to mouse device 0's button.
TEST_F(VirtualKeyStep, PressedHeldHeldReleased)
{
    Slot(0, 10, 10, 10, 10, 'K', 0);
    Slot(1, 10, 10, 10, 10, 0, 2);
    const Edges want[4] = {{true, false, false}, {false, true, false}, {false, true, false}, {false, false, true}};
    for (int step = 0; step < 4; ++step) {
        if (step < 3) StepDown(15, 15);
        else StepUp();
        ExpectEdges(KeyEdges('K'), want[step], "key", step);
        ExpectEdges(ButtonEdges(2), want[step], "button 2", step);
    }
    // Quiet afterwards.
    IO_Update();
    ExpectEdges(KeyEdges('K'), {false, false, false}, "key", 4);
}

// Where a pointer counts as on a slot: x and y inside, right and bottom not;
// slot 32 and above never react; a slot with neither key nor button, or not
// in use, changes nothing.
TEST_F(VirtualKeyStep, WhichSlotsAPointerTouches)
{
    struct Case {
        const char* name;
        int slot, key, button;
        int16_t flags;
        int px, py;
        bool touched;
    };
    const Case kCases[] = {
        {"left edge x is inside", 0, 'A', 0, kVirtualKeyInUse, 10, 15, true},
        {"top edge y is inside", 0, 'A', 0, kVirtualKeyInUse, 15, 10, true},
        {"x = right is outside", 0, 'A', 0, kVirtualKeyInUse, 20, 15, false},
        {"y = bottom is outside", 0, 'A', 0, kVirtualKeyInUse, 15, 20, false},
        {"slot 31 reacts", 31, 'B', 0, kVirtualKeyInUse, 15, 15, true},
        {"slot 32 never reacts", 32, 'C', 0, kVirtualKeyInUse, 15, 15, false},
        {"slot 100 never reacts", 100, 'D', 0, kVirtualKeyInUse, 15, 15, false},
        {"a free slot", 3, 'E', 0, 0, 15, 15, false},
        {"drawn only, not in use", 3, 'F', 0, kVirtualKeyDrawn, 15, 15, false},
        {"a button slot", 4, 0, 3, kVirtualKeyInUse, 15, 15, true},
    };
    for (const Case& c : kCases) {
        IO_ResetRunState();
        IO_Init();
        IO_Update();
        Slot(c.slot, 10, 10, 10, 10, c.key, c.button).flags = c.flags;
        StepDown(c.px, c.py);
        const bool pressed = c.key ? IO_KeyPressed(c.key) : IO_ButtonPressed(c.button, 0);
        EXPECT_EQ(pressed, c.touched) << c.name;
        // The rest of the step still sees the pointer down.
        EXPECT_EQ(uint32_t(g_Pointers[0].state), 0x80000003u) << c.name;
    }
}

// Pointers reach the slots through the GUI mapping: a GUI half the window's
// size puts window point (30, 30) at GUI point (15, 15).
TEST_F(VirtualKeyStep, PointersGoThroughTheGuiMapping)
{
    g_pfnWindowToGui = [](float& x, float& y) {
        x *= 0.5f;
        y *= 0.5f;
    };
    Slot(0, 10, 10, 10, 10, 'G', 0);
    StepDown(30, 30);
    EXPECT_TRUE(IO_KeyPressed('G'));
    StepUp();
    StepDown(15, 15);   // GUI (7.5, 7.5) truncates to (7, 7): outside
    EXPECT_FALSE(IO_KeyPressed('G'));
}

// With playback on the virtual keys are not tested: only the file's state counts.
TEST_F(VirtualKeyStep, NotTestedDuringPlayback)
{
    IO_OpenRecording(false, true, RUNNER_TEST_DATA "/recording/distinct.rec");
    Slot(0, 0, 0, 1 << 20, 1 << 20, 250, 0);
    g_Pointers[0].state = int32_t(0x80000003u);
    IO_Update();
    EXPECT_EQ(g_VirtualKeyTouched, 0u);
    EXPECT_EQ(g_Pointers[0].state, int32_t(0x80000003u));
}
