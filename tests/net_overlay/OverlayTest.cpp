// The debug overlay on the recording device under a clock that moves only
// when the test says so: the timing bars, the marker limit, the frame-rate
// figures, the text layout, the caption's clicks and tap sequences, and the
// figures printed at shut-down.
#include "graphics_batch/BatchFixture.h"

#include "ConsoleText.h"
#include "core/Console.h"
#include "core/Timing.h"
#include "graphics/GR_BuiltinImages.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_RoomDraw.h"
#include "net/DebugOverlay.h"
#include "runtime/IO.h"
#include "runtime/Run.h"

using namespace batchtest;

namespace {

class StillClock : public ITimeSource {
public:
    int64_t NowMicros() override { return m_now; }
    void SleepMicros(int64_t micros) override { m_now += micros > 0 ? micros : 0; }
    int64_t m_now = 1000000;
};

struct Overlay : BatchFixture {
    StillClock clock;

    void SetUp() override
    {
        BatchFixture::SetUp();
        Timing_SetSource(&clock);
        Timing_Init();
        DebugOverlay_Reset();
        g_WindowBaseWidth = 640;
        g_WindowBaseHeight = 480;
        g_DeviceWidth = 640;
        g_DeviceHeight = 480;
        g_PresentDuration = 0;
        DebugOverlay_Init();
        dev->draws.clear();
    }
    void TearDown() override
    {
        DebugOverlay_Reset();
        Timing_SetSource(nullptr);
        Timing_Init();
        BatchFixture::TearDown();
    }
    void Advance(int64_t micros) { clock.m_now += micros; }
    std::vector<Draw> Flushed()
    {
        GraphicsFlush();
        std::vector<Draw> d = std::move(dev->draws);
        dev->draws.clear();
        return d;
    }
    // A frame of the given length (marker "Total" over it) drawn and flushed.
    std::vector<Draw> DrawFrame(int64_t micros)
    {
        DebugOverlay_BeginFrame();
        Advance(micros);
        DebugOverlay_Draw();
        return Flushed();
    }
    // A release of the left button at window pixel (x, y), then the overlay's
    // input step.
    void Click(int x, int y)
    {
        g_MouseDeviceX[0] = x;
        g_MouseDeviceY[0] = y;
        g_InputState.buttonsReleased[0][0] = 1;
        DebugOverlay_HandleInput();
        g_InputState.buttonsReleased[0][0] = 0;
    }
    // A click in the middle of grid cell (cx, cy).
    void TapCell(int cx, int cy) { Click(cx * 64 + 32, cy * 48 + 24); }
    void OpenCaption()
    {
        for (const DebugOverlayTap& t : kDebugOverlayCaptionTaps) TapCell(t.cellX, t.cellY);
    }
    void OpenMenu()
    {
        for (const DebugOverlayTap& t : kDebugOverlayMenuTaps) TapCell(t.cellX, t.cellY);
    }
};

TEST_F(Overlay, BarsAtTheirTimesWithRedAndBlueSwapped)
{
    g_DebugOverlayFlags = kDebugOverlayFrameRate;
    DebugOverlay_BeginFrame();
    Advance(10000);
    DebugOverlay_PushMarker(0xff0000ffu, "Red");   // red, in 0xAABBGGRR
    Advance(20000);
    DebugOverlay_PopMarker();
    Advance(3000);
    DebugOverlay_Draw();
    std::vector<Draw> draws = Flushed();
    ASSERT_FALSE(draws.empty());
    // The first draw holds the bars: two quads, untextured, at y 10 to 20.
    const Draw& bars = draws[0];
    EXPECT_EQ(bars.kind, GfxPrimitive::TriangleList);
    const std::vector<QuadVertex> v = bars.Vertices<QuadVertex>();
    ASSERT_EQ(v.size(), 12u);
    auto X = [](double t) { return float(t / double(kDebugOverlayBarScale) * 640.0); };
    // Total: the whole frame, 0xff000080 shown as 0xff800000.
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_NEAR(v[1].x, X(33000), 1e-3);
    EXPECT_EQ(v[0].y, 10.0f);
    EXPECT_EQ(v[2].y, 20.0f);
    EXPECT_EQ(v[0].z, 0.5f);
    EXPECT_EQ(v[0].colour, 0xff800000u);
    EXPECT_NEAR(v[6].x, X(10000), 1e-3);
    EXPECT_NEAR(v[7].x, X(30000), 1e-3);
    EXPECT_EQ(v[6].colour, 0xffff0000u);
    // Then five white ticks at quarters of the width, from y 8 to 20.
    ASSERT_GE(draws.size(), 2u);
    EXPECT_EQ(draws[1].kind, GfxPrimitive::LineList);
    const std::vector<QuadVertex> l = draws[1].Vertices<QuadVertex>();
    ASSERT_EQ(l.size(), 10u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(l[size_t(2 * i)].x, float(160 * i));
        EXPECT_EQ(l[size_t(2 * i)].y, 8.0f);
        EXPECT_EQ(l[size_t(2 * i + 1)].y, 20.0f);
        EXPECT_EQ(l[size_t(2 * i)].colour, 0xffffffffu);
        EXPECT_EQ(l[size_t(2 * i)].z, 0.4f);
    }
}

TEST_F(Overlay, MarkerPastTheLimitIsIgnoredAndItsPopClosesTheOneBelow)
{
    DebugOverlay_BeginFrame();   // "Total" is marker 0
    for (int i = 1; i < kDebugOverlayMaxMarkers; ++i) DebugOverlay_PushMarker(0xff00ff00u, "M");
    EXPECT_EQ(DebugOverlay_MarkerCount(), 1024);
    EXPECT_EQ(DebugOverlay_MarkerDepth(), 1024);
    Advance(5);
    DebugOverlay_PushMarker(0xff00ff00u, "Past");
    EXPECT_EQ(DebugOverlay_MarkerCount(), 1024);
    EXPECT_EQ(DebugOverlay_MarkerDepth(), 1024);
    Advance(5);
    DebugOverlay_PopMarker();
    EXPECT_EQ(DebugOverlay_MarkerDepth(), 1023);
    EXPECT_EQ(DebugOverlay_Marker(1023).end - DebugOverlay_Marker(1023).start, 10u);
    EXPECT_STREQ(DebugOverlay_Marker(1023).name, "M");
}

TEST_F(Overlay, FrameJustOverASixtiethReads59)
{
    DrawFrame(16667);
    EXPECT_EQ(g_FpsReal, 59.0f);
    g_PresentDuration = 1000;   // the present's own time counts too
    DrawFrame(15000);
    EXPECT_EQ(g_FpsReal, 62.0f);
}

TEST_F(Overlay, FrameOfNoTimeCountsAsOneMicrosecond)
{
    DrawFrame(0);
    EXPECT_EQ(g_FpsReal, 1000000.0f);
}

TEST_F(Overlay, First101FramesLeaveTheStatistics)
{
    for (int i = 0; i < 101; ++i) DrawFrame(10000);   // 100 fps
    EXPECT_EQ(g_DebugOverlayStats.framesDrawn, 101);
    EXPECT_EQ(g_DebugOverlayStats.minimum, 2147483647);
    EXPECT_EQ(g_DebugOverlayStats.maximum, -2147483647 - 1);
    EXPECT_EQ(g_DebugOverlayStats.average, 30);
    DrawFrame(10000);
    EXPECT_EQ(g_DebugOverlayStats.minimum, 100);
    EXPECT_EQ(g_DebugOverlayStats.maximum, 100);
    EXPECT_EQ(g_DebugOverlayStats.average, 65);
    DrawFrame(20000);
    EXPECT_EQ(g_DebugOverlayStats.minimum, 50);
    EXPECT_EQ(g_DebugOverlayStats.average, 57);
}

struct TabCase {
    float x;
    float glyphX;
};

TEST_F(Overlay, TabMovesToTheNextMultipleOf64)
{
    static const TabCase kCases[] = {{40, 64}, {64, 64}, {0, 0}, {65, 128}, {40.7f, 64}};
    for (const TabCase& c : kCases) {
        DebugOverlay_DrawText(c.x, 5, 1, 1, 0xffffffffu, "\tA", 2);
        const std::vector<Draw> d = Flushed();
        ASSERT_EQ(d.size(), 1u) << c.x;
        const std::vector<QuadVertex> v = d[0].Vertices<QuadVertex>();
        ASSERT_EQ(v.size(), 6u) << c.x;   // the tab's room went back to the batch
        EXPECT_EQ(v[0].x, c.glyphX) << c.x;
        EXPECT_EQ(v[0].y, 5.0f);
        EXPECT_EQ(v[0].z, 0.7f);
    }
}

TEST_F(Overlay, TextQuadsTakeTheGlyphsOfTheFontPage)
{
    const uint8_t* a = GR_BuiltinFontRects() + 4 * ('A' - kBuiltinFontFirst);
    const int width = DebugOverlay_DrawText(10, 20, 2, 1, 0xff0000ffu, "A A", 3);
    const std::vector<Draw> d = Flushed();
    ASSERT_EQ(d.size(), 1u);
    const std::vector<QuadVertex> v = d[0].Vertices<QuadVertex>();
    ASSERT_EQ(v.size(), 12u);   // the space draws nothing
    EXPECT_EQ(v[0].x, 10.0f);
    EXPECT_EQ(v[1].x, 10.0f + 2.0f * a[2]);
    EXPECT_EQ(v[2].y, 20.0f + a[3]);
    EXPECT_FLOAT_EQ(v[0].u, a[0] / 256.0f);
    EXPECT_FLOAT_EQ(v[0].v, a[1] / 128.0f);
    EXPECT_EQ(v[0].colour, 0xffff0000u);
    const uint8_t* space = GR_BuiltinFontRects();
    EXPECT_EQ(width, 2 * (2 * a[2] + space[2]));
    EXPECT_EQ(DebugOverlay_TextWidth("A A", 3), 2 * a[2] + space[2]);
    EXPECT_EQ(DebugOverlay_TextWidth("A A", 1), a[2]);
    EXPECT_EQ(g_DebugOverlayLineHeight, space[3] + 2);
}

TEST_F(Overlay, CloseHidesCaptionAndMenuUntilTheWholeSequenceAgain)
{
    OpenCaption();
    ASSERT_EQ(g_DebugOverlayFlags & kDebugOverlayCaption, kDebugOverlayCaption);
    OpenMenu();
    ASSERT_EQ(g_DebugOverlayFlags & kDebugOverlayMenu, kDebugOverlayMenu);
    Click(640 - 50, 88);   // "CLOSE"
    EXPECT_EQ(g_DebugOverlayFlags & (kDebugOverlayCaption | kDebugOverlayMenu), 0u);
    // Six steps of the sequence are not enough.
    for (int i = 0; i < kDebugOverlayCaptionTapCount - 1; ++i)
        TapCell(kDebugOverlayCaptionTaps[i].cellX, kDebugOverlayCaptionTaps[i].cellY);
    EXPECT_EQ(g_DebugOverlayFlags & kDebugOverlayCaption, 0u);
    TapCell(kDebugOverlayCaptionTaps[6].cellX, kDebugOverlayCaptionTaps[6].cellY);
    EXPECT_EQ(g_DebugOverlayFlags & kDebugOverlayCaption, kDebugOverlayCaption);
    EXPECT_EQ(g_DebugOverlayFlags & kDebugOverlayMenu, 0u);
}

TEST_F(Overlay, WrongTapRestartsTheSequenceAndOutsideTheGridLeavesIt)
{
    TapCell(kDebugOverlayCaptionTaps[0].cellX, kDebugOverlayCaptionTaps[0].cellY);
    TapCell(kDebugOverlayCaptionTaps[1].cellX, kDebugOverlayCaptionTaps[1].cellY);
    EXPECT_EQ(DebugOverlay_TapProgress(), 2);
    Click(700, 10);   // right of the window: outside the grid
    EXPECT_EQ(DebugOverlay_TapProgress(), 2);
    TapCell(5, 2);    // in the grid, far from the next step
    EXPECT_EQ(DebugOverlay_TapProgress(), 0);
    // Within the tolerance of a step counts.
    TapCell(kDebugOverlayCaptionTaps[0].cellX + 1, kDebugOverlayCaptionTaps[0].cellY);
    EXPECT_EQ(DebugOverlay_TapProgress(), 1);
}

TEST_F(Overlay, MenuTogglesTheFrameRateAndItsLabel)
{
    OpenCaption();
    OpenMenu();
    ASSERT_EQ(g_DebugOverlayFlags & kDebugOverlayFrameRate, 0u);
    Click(30, 18);   // "FPS : OFF"
    EXPECT_EQ(g_DebugOverlayFlags & kDebugOverlayFrameRate, kDebugOverlayFrameRate);
    Click(30, 18);
    EXPECT_EQ(g_DebugOverlayFlags & kDebugOverlayFrameRate, 0u);
    Click(30, 38);   // "AUDIO : OFF"
    EXPECT_EQ(g_DebugOverlayFlags & kDebugOverlayAudioSources, kDebugOverlayAudioSources);
    // What the caption draws: the band, the two version lines, CLOSE and the
    // two menu labels, each text as one draw of its glyphs.
    g_DebugOverlayFlags = kDebugOverlayCaption | kDebugOverlayMenu | kDebugOverlayFrameRate;
    DebugOverlay_BeginFrame();
    DebugOverlay_DrawCaption();
    const std::vector<Draw> on = Flushed();
    g_DebugOverlayFlags = kDebugOverlayCaption | kDebugOverlayMenu;
    DebugOverlay_DrawCaption();
    const std::vector<Draw> off = Flushed();
    auto glyphs = [](const std::vector<Draw>& d) {
        size_t n = 0;
        for (const Draw& x : d)
            if (x.kind == GfxPrimitive::TriangleList) n += x.bytes.size() / sizeof(QuadVertex) / 6;
        return n;
    };
    // "FPS : OFF" has one glyph more than "FPS : ON".
    EXPECT_EQ(glyphs(off), glyphs(on) + 1);
}

TEST_F(Overlay, NoFlagsDrawNothingButTheFiguresArePrinted)
{
    // (frames drawn, the figures' line): the figures start after 100 frames;
    // a run with fewer has no frame rate and says so.
    const struct {
        int frames;
        std::string figures;
    } cases[] = {
        {103, "50, 50, 45\n"},
        {0, "no frame rate: 0 frames drawn, the figures start after 100\n"},
        {101, "no frame rate: 101 frames drawn, the figures start after 100\n"},
        {102, "50, 50, 40\n"},
    };
    const std::string dashes(63, '-');
    for (const auto& c : cases) {
        g_DebugOverlayStats = DebugOverlayStats();
        TErrStreamConsole text;
        tagIConsole* saved = g_DebugConsole;
        g_DebugConsole = &text;
        for (int i = 0; i < c.frames; ++i) {
            std::vector<Draw> d = DrawFrame(20000);
            EXPECT_TRUE(d.empty());
        }
        DebugOverlay_PrintFPSStats();
        g_DebugConsole = saved;
        EXPECT_EQ(TestSupport_ConsoleText(text), dashes + "\nminFPS, maxFPS, avgFPS\n" + c.figures + dashes + "\n")
            << c.frames << " frames";
    }
}

TEST_F(Overlay, EmptyBackBufferTakesNoInput)
{
    g_DeviceWidth = 0;
    for (const DebugOverlayTap& t : kDebugOverlayCaptionTaps) TapCell(t.cellX, t.cellY);
    EXPECT_EQ(g_DebugOverlayFlags, 0u);
    EXPECT_EQ(DebugOverlay_TapProgress(), 0);
}

TEST_F(Overlay, PausedGameDrawsNoBars)
{
    g_DebugOverlayFlags = kDebugOverlayFrameRate;
    g_DebuggerPause = true;
    const std::vector<Draw> d = DrawFrame(16000);
    g_DebuggerPause = false;
    for (const Draw& x : d) EXPECT_NE(x.kind, GfxPrimitive::LineList);
}

} // namespace
