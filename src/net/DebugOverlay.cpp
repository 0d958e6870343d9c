/*
 * Markers opened and closed during a frame are timed into a fixed array. The draw step then closes
 * what is still open, turns the frame's length into a rate, handles a click and paints the views
 * whose flag bits are set. A frame starts explicitly or with its first marker, and ends when it is
 * drawn. Shapes and text both end up as vertices in the graphics batch, between the begin and end
 * of overlay mode. Init must run before text can use the font page, and Reset drops that page, so
 * Init has to run again afterwards.
 */
#include "net/DebugOverlay.h"

#include "audio/Audio_Main.h"
#include "audio/Audio_Ogg.h"
#include "core/Console.h"
#include "core/Timing.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_BuiltinImages.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Overlay.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_RoomDraw.h"
#include "graphics/GR_Texture.h"
#include "runtime/IO.h"
#include "runtime/LoadGameData.h"
#include "runtime/Object_Class.h"
#include "runtime/Options.h"
#include "runtime/Room.h"
#include "runtime/Run.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

uint32_t g_DebugOverlayFlags = 0;
DebugOverlayStats g_DebugOverlayStats;
// Matches what Init falls back to when the font has no glyph table: 13 + 2.
int g_DebugOverlayLineHeight = 15;

// Caption: the four corners, the centre, then two corners again; menu: the
// middles of the four edges, then the corners of an inner square.
const DebugOverlayTap kDebugOverlayCaptionTaps[kDebugOverlayCaptionTapCount] = {
    {0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {5, 5, 1}, {0, 0, 1}, {9, 9, 1},
};
// With tolerance 1, the step {5, 0, 1} accepts columns 4 to 6 and rows 0 to 1, as Tap turns down
// row -1 beforehand.
const DebugOverlayTap kDebugOverlayMenuTaps[kDebugOverlayMenuTapCount] = {
    {5, 0, 1}, {5, 9, 1}, {0, 5, 1}, {9, 5, 1}, {2, 2, 1}, {7, 7, 1}, {2, 7, 1}, {7, 2, 1},
};

namespace {

// The revision tag of the runner's banner.
constexpr const char* kBuildTag = "r1";
// White is the same in both colour orders, so it suits DrawText and raw vertices alike.
constexpr uint32_t kWhite = 0xffffffffu;

// Kept in the order they were opened; index 0 is the frame's "Total".
DebugOverlayMarker g_Markers[kDebugOverlayMaxMarkers];
// Indices into g_Markers of the markers still open, innermost last. The depth cannot pass the
// marker count, so PushMarker's check of the count guards this array too.
int g_MarkerStack[kDebugOverlayMaxMarkers];
int g_MarkerCount = 0;
int g_MarkerDepth = 0;
bool g_FrameBegun = false;
uint64_t g_FrameStart = 0;
// Microseconds that span the full width of the bar display.
float g_BarScale = kDebugOverlayBarScale;
CTexture* g_FontTexture = nullptr;
int g_FontTextureId = -1;   // the font page's entry in the texture table, which frees it
// Index of the next step expected. Both tap sequences share it; the caption flag decides which one
// is running.
int g_TapProgress = 0;

uint64_t Now() { return uint64_t(Timing_Time()); }

// Marker colours are 0xAABBGGRR; vertices take 0xAARRGGBB.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0xff00ff00u) | (c & 0xffu) << 16 | (c >> 16 & 0xffu); }

// Glyph {x, y, w, h} of a character on the font page, or null.
const uint8_t* Glyph(unsigned char c)
{
    const uint8_t* rects = GR_BuiltinFontRects();
    if (!rects || c < kBuiltinFontFirst || c > kBuiltinFontLast) return nullptr;
    // Four bytes per glyph: the character after the first one has its rectangle at byte 4.
    return rects + 4 * (c - kBuiltinFontFirst);
}

float BaseWidth() { return float(g_WindowBaseWidth > 0 ? g_WindowBaseWidth : g_DeviceWidth); }
float BaseHeight() { return float(g_WindowBaseHeight > 0 ? g_WindowBaseHeight : g_DeviceHeight); }

void BeginFrameIfNone()
{
    // Lets markers and drawing work without an explicit BeginFrame. BeginFrame calls PushMarker,
    // which comes back here, so the flag has to be set by then.
    if (!g_FrameBegun) DebugOverlay_BeginFrame();
}

// Advances a tap sequence with a click at cell (cx, cy); true when it completes.
bool Tap(const DebugOverlayTap* steps, int count, int cx, int cy)
{
    if (cx < 0 || cx > 9 || cy < 0 || cy > 9) return false;   // outside the grid: nothing changes
    // The sequences differ in length: a progress of 7 fits the eight menu steps but not the seven
    // caption steps, so a leftover index starts over.
    if (g_TapProgress < 0 || g_TapProgress >= count) g_TapProgress = 0;
    const DebugOverlayTap& s = steps[g_TapProgress];
    if (std::abs(cx - s.cellX) <= s.tolerance && std::abs(cy - s.cellY) <= s.tolerance) {
        if (++g_TapProgress == count) {
            g_TapProgress = 0;
            return true;
        }
        return false;
    }
    // The click that missed is not tried as a first step. If (0, 0) is clicked when the caption
    // sequence expects (9, 0), progress drops to 0 and (0, 0) must be clicked again.
    g_TapProgress = 0;
    return false;
}

int VPrint(float x, float y, uint32_t colour, const char* format, va_list ap)
{
    // Longer text is cut to 2047 characters and the terminator. The caller owns ap and ends it.
    char text[2048];
    std::vsnprintf(text, sizeof text, format, ap);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, int(sizeof text));
}

void DrawAudioViews()
{
    if (g_DebugOverlayFlags & kDebugOverlayAudioSources) {
        // The audio system supplies the lines with their positions; this code just places columns
        // and boxes.
        for (const AudioSourceDebugLine& line : Audio_DrawSourceDebug(g_DebugOverlayLineHeight)) {
            float x = 10.0f;
            for (const std::string& column : line.columns) {
                DebugOverlay_DrawText(x, float(line.y), 1.0f, 1.0f, kWhite, column.c_str(), int(column.size()));
                // Columns sit 90 pixels apart, and x ends up where the boxes begin: three columns
                // put the first box at 10 + 270 = 280.
                x += 90.0f;
            }
            // One box per queued entry, 100 wide with a gap of 4, so the second starts 104 pixels
            // after the first.
            for (int q = 0; q < line.queued; ++q)
                DebugOverlay_AddRect(x + float(q) * 104.0f, float(line.y), 100.0f, float(g_DebugOverlayLineHeight - 2),
                                     0x80008000u);
            // The mark is added after the boxes so that it lies over them, and is left out when
            // nothing is queued.
            if (line.queued > 0)
                DebugOverlay_AddRect(x + float(line.markX), float(line.y), 2.0f, float(g_DebugOverlayLineHeight - 2),
                                     0xffff0000u);
        }
    }
    if (g_DebugOverlayFlags & kDebugOverlaySyncGroup) {
        std::vector<AudioDebugLine> lines;
        std::vector<AudioDebugBox> boxes;
        Audio_DrawSyncGroupDebug(g_DebugOverlayLineHeight, &lines, &boxes);
        // Boxes go in before the lines so the text stays readable on top.
        for (const AudioDebugBox& b : boxes) {
            DebugOverlay_AddRect(float(b.x), float(b.y), float(b.width), float(g_DebugOverlayLineHeight - 2), 0x80008000u);
            // A negative markX means the box has no mark.
            if (b.markX >= 0)
                DebugOverlay_AddRect(float(b.x + b.markX), float(b.y), 2.0f, float(g_DebugOverlayLineHeight - 2),
                                     0xffff0000u);
        }
        for (const AudioDebugLine& l : lines) {
            // 0xRRGGBB as the audio system gives it: opaque, in marker order.
            const uint32_t c = 0xff000000u | (l.colour & 0xffu) << 16 | (l.colour & 0xff00u) | (l.colour >> 16 & 0xffu);
            // DrawText swaps red and blue back. An audio colour of 0xFF8000 becomes 0xFF0080FF
            // here and 0xFFFF8000 in the vertices.
            DebugOverlay_DrawText(float(l.x), float(l.y), 1.0f, 1.0f, c, l.text.c_str(), int(l.text.size()));
        }
    }
}

} // namespace

void DebugOverlay_Init()
{
    g_BarScale = kDebugOverlayBarScale;
    g_MarkerDepth = 0;
    // Made once a device; the table entry goes with the device's textures.
    if (!g_FontTexture || g_FontTextureId < 0 || GR_Texture_Get(g_FontTextureId) != g_FontTexture) {
        g_FontTexture = GR_Texture_CreateBuiltin(kBuiltinFontImage);
        // Once wrapped, the texture belongs to the table.
        g_FontTextureId = g_FontTexture ? GR_Texture_Wrap(g_FontTexture, kBuiltinFontWidth, kBuiltinFontHeight) : -1;
        // No table entry took the texture, so it is freed here and the pointer cleared; the next
        // Init tries again.
        if (g_FontTextureId < 0 && g_FontTexture) {
            GR_D3D_FreeTexture(g_FontTexture);
            g_FontTexture = nullptr;
        }
    }
    g_FrameBegun = false;
    // The table has no glyph for character 0: its first glyph stands in.
    const uint8_t* first = Glyph(kBuiltinFontFirst);
    g_DebugOverlayLineHeight = (first ? int(first[3]) : 13) + 2;
}

void DebugOverlay_BeginFrame()
{
    g_MarkerDepth = 0;
    // Must be set before the push below: PushMarker begins a frame while this is false, and the
    // two would call each other without end.
    g_FrameBegun = true;
    g_FrameStart = Now();
    g_MarkerCount = 0;
    // These counters restart with the frame, so the frame-rate line shows the switches and draw
    // calls made since this point.
    g_TextureSwitches = 0;
    g_BatchStats.drawCalls = 0;
    g_BatchStats.triangles = 0;
    // Becomes marker 0, whose length Draw takes as the frame's working time.
    DebugOverlay_PushMarker(0xff000080u, "Total");
}

void DebugOverlay_PushMarker(uint32_t colour, const char* name)
{
    BeginFrameIfNone();
    if (g_MarkerCount >= kDebugOverlayMaxMarkers) return;
    DebugOverlayMarker& m = g_Markers[g_MarkerCount];
    m.start = Now();
    m.end = 0;
    m.colour = colour;
    // The pointer is kept, not the text, so a name has to outlive the frame; a string literal
    // does.
    m.name = name ? name : "";
    // The stack receives the new marker's index before the count moves past it.
    g_MarkerStack[g_MarkerDepth++] = g_MarkerCount++;
}

void DebugOverlay_PopMarker()
{
    // A pop with nothing open is ignored.
    if (g_MarkerDepth <= 0) return;
    g_Markers[g_MarkerStack[--g_MarkerDepth]].end = Now();
}

void DebugOverlay_Draw()
{
    // After this marker 0 exists, which the time calculation below relies on.
    BeginFrameIfNone();
    // The innermost marker, usually "Total", gets its own end time; others left open share a
    // single time.
    if (g_MarkerDepth > 0) DebugOverlay_PopMarker();
    // Markers still open end now.
    const uint64_t now = Now();
    while (g_MarkerDepth > 0) g_Markers[g_MarkerStack[--g_MarkerDepth]].end = now;

    // A frame shorter than a clock step (or a clock that stands still)
    // counts as 1 µs, so the rate stays finite.
    int64_t t = g_PresentDuration + int64_t(g_Markers[0].end - g_Markers[0].start);
    if (t < 1) t = 1;
    // The division is on integers, so the rate is rounded down: 16666 µs gives 60, 16667 µs gives
    // 59.
    const float fps = float(1000000 / t);
    const int n = int(fps);
    DebugOverlayStats& s = g_DebugOverlayStats;
    // Tested before the count grows, so the first frame to enter the figures is the 102nd;
    // start-up frames stay out.
    if (s.framesDrawn > 100) {
        s.minimum = std::min(s.minimum, n);
        s.maximum = std::max(s.maximum, n);
        // A running average in which the newest frame weighs half: from 30, two frames at 60 give
        // 45, then 52.
        s.average = (s.average + n) / 2;
    }
    ++s.framesDrawn;
    g_FpsReal = fps;
    g_MarkerDepth = 0;

    // Runs even with no view shown, or the tap sequence could not open the caption. Coming before
    // the drawing, a click takes effect in the same frame.
    DebugOverlay_HandleInput();
    // The menu bit is absent because the menu is drawn as part of the caption.
    if (g_DebugOverlayFlags & (kDebugOverlayFrameRate | kDebugOverlayCaption | kDebugOverlayAudioSources |
                               kDebugOverlaySyncGroup)) {
        GR_OverlaySaved saved;
        GR_Overlay_Begin(saved);
        if (g_DebugOverlayFlags & kDebugOverlayFrameRate) {
            DebugOverlay_DrawBars();
            // The tabs move the counters to multiples of 64 pixels, so they do not shift with each
            // change in the rate's width.
            DebugOverlay_PrintOutlined(0, 0, 0xff000000u, kWhite, "%dfps\t\t(%d)(%d)", n, int(g_TextureSwitches),
                                       int(g_BatchStats.drawCalls));
        }
        if (g_DebugOverlayFlags & kDebugOverlayCaption) DebugOverlay_DrawCaption();
        DrawAudioViews();
        GR_Overlay_End(saved);
    }
    // The next marker pushed will begin a new frame.
    g_FrameBegun = false;
}

void DebugOverlay_HandleInput()
{
    if (!IO_ButtonReleased(1, 0)) return;
    const int bw = g_DeviceWidth, bh = g_DeviceHeight;
    // A back buffer without area (a minimised window) takes no input.
    if (bw <= 0 || bh <= 0) return;
    // Size the whole back buffer is mapped to: the port of view 0 if views are on, else the room,
    // else the buffer itself.
    float wr = float(bw), hr = float(bh);
    if (g_RunRoom) {
        wr = float(g_RunRoom->width);
        hr = float(g_RunRoom->height);
        if (g_RunRoom->viewsEnabled && g_RunRoom->views[0].enabled) {
            wr = float(g_RunRoom->views[0].portWidth);
            hr = float(g_RunRoom->views[0].portHeight);
        }
    }
    // With a port 640 wide on a buffer 1280 wide, a mouse at 320 becomes 160.
    const float px = float(g_MouseDeviceX[0]) * wr / float(bw);
    const float py = float(g_MouseDeviceY[0]) * hr / float(bh);
    const float w = BaseWidth(), h = BaseHeight();
    // Cells run from 0 to 9: 630 of 640 gives 9, while 640 gives 10 and is refused by Tap. Without
    // a base size the cell is -1, refused as well.
    const int cx = w > 0 ? int(10.0f * px / w) : -1;
    const int cy = h > 0 ? int(10.0f * py / h) : -1;
    if (g_DebugOverlayFlags & kDebugOverlayCaption) {
        // The box around "CLOSE", which DrawCaption prints at (w - 80, 80); move both together.
        // Closing the caption takes the menu with it.
        if (px > w - 80 && px < w - 16 && py >= 81 && py <= 95) {
            g_DebugOverlayFlags &= ~(kDebugOverlayCaption | kDebugOverlayMenu);
            g_TapProgress = 0;
            return;
        }
        if (g_DebugOverlayFlags & kDebugOverlayMenu) {
            // These two boxes lie over the labels DrawCaption prints at (10, 10) and (10, 30).
            if (px >= 11 && px <= 73 && py >= 11 && py <= 25) g_DebugOverlayFlags ^= kDebugOverlayFrameRate;
            else if (px > 10 && px < 74 && py > 30 && py < 46) g_DebugOverlayFlags ^= kDebugOverlayAudioSources;
            // While the menu is open, clicks do not feed a tap sequence.
            return;
        }
        if (Tap(kDebugOverlayMenuTaps, kDebugOverlayMenuTapCount, cx, cy)) g_DebugOverlayFlags |= kDebugOverlayMenu;
        return;
    }
    if (Tap(kDebugOverlayCaptionTaps, kDebugOverlayCaptionTapCount, cx, cy)) g_DebugOverlayFlags |= kDebugOverlayCaption;
}

void DebugOverlay_DrawBars()
{
    if (g_DebuggerPause) return;
    const float w = BaseWidth();
    // The difference is taken as signed, so a time before the frame's start lands left of 0
    // instead of far to the right. At a width of 1024, 16667 µs comes to about 256.
    auto X = [&](uint64_t t) { return float(double(int64_t(t - g_FrameStart)) / double(g_BarScale) * double(w)); };
    if (g_MarkerCount > 0) {
        // Two triangles of three vertices for each marker, reserved in one go. Later markers are
        // written later, so nested ones cover their parents.
        auto* v = static_cast<QuadVertex*>(GR_Batch_Alloc(kBatchTriangles, nullptr, 24, 6 * g_MarkerCount));
        if (v) {
            for (int i = 0; i < g_MarkerCount; ++i) {
                const DebugOverlayMarker& m = g_Markers[i];
                const float x0 = X(m.start), x1 = X(m.end);
                const uint32_t c = SwapRedBlue(m.colour);
                const QuadVertex q[6] = {
                    {x0, 10, 0.5f, c, 0, 0}, {x1, 10, 0.5f, c, 0, 0}, {x1, 20, 0.5f, c, 0, 0},
                    {x1, 20, 0.5f, c, 0, 0}, {x0, 20, 0.5f, c, 0, 0}, {x0, 10, 0.5f, c, 0, 0},
                };
                for (const QuadVertex& e : q) *v++ = e;
            }
        }
    }
    // Two vertices for each of the five ticks that divide the width into quarters.
    auto* l = static_cast<QuadVertex*>(GR_Batch_Alloc(kBatchLines, nullptr, 24, 10));
    if (!l) return;
    // Whole pixels: a width of 1366 gives steps of 341, and the last tick stands at 1364.
    const int q = int(w) / 4;
    for (int i = 0; i < 5; ++i) {
        const float x = float(i * q);
        *l++ = {x, 8, 0.4f, kWhite, 0, 0};
        *l++ = {x, 20, 0.4f, kWhite, 0, 0};
    }
}

void DebugOverlay_DrawCaption()
{
    const float w = BaseWidth();
    // Black at about three quarters opacity (0xC0 of 0xFF), 100 pixels high, behind the caption
    // text and the menu.
    DebugOverlay_AddRect(0, 0, w, 100, 0xC0000000u);
    DebugOverlay_PrintCentred(40, w, kWhite, "Nixa Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, kBuildTag,
                              g_ObjectSpriteMark ? '*' : ' ');
    if (g_RunRoom || !g_GameHeader.gameName.empty())
        DebugOverlay_PrintCentred(54, w, kWhite, "Game : %s v%d.%d", g_GameHeader.gameName.c_str(), g_VersionMajor,
                                  g_VersionMinor);
    // The click box in HandleInput is built on this position.
    DebugOverlay_Print(w - 80, 80, kWhite, "CLOSE");
    if (g_DebugOverlayFlags & kDebugOverlayMenu) {
        DebugOverlay_Print(10, 10, kWhite, (g_DebugOverlayFlags & kDebugOverlayFrameRate) ? "FPS : ON" : "FPS : OFF");
        DebugOverlay_Print(10, 30, kWhite,
                           (g_DebugOverlayFlags & kDebugOverlayAudioSources) ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

void DebugOverlay_AddRect(float x, float y, float w, float h, uint32_t colour)
{
    auto* v = static_cast<QuadVertex*>(GR_Batch_Alloc(kBatchTriangleStrip, nullptr, 24, 4));
    if (!v) return;
    // Strip order is bottom left, top left, bottom right, top right; the two triangles share the
    // middle pair.
    v[0] = {x, y + h, 0.0f, colour, 0, 0};
    v[1] = {x, y, 0.0f, colour, 0, 0};
    v[2] = {x + w, y + h, 0.0f, colour, 0, 0};
    v[3] = {x + w, y, 0.0f, colour, 0, 0};
}

int DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                          int maxChars)
{
    if (!text) return 0;
    int n = int(std::strlen(text));
    // A negative maxChars means the whole string.
    if (maxChars >= 0 && n > maxChars) n = maxChars;
    // Positions are cut to whole pixels, so at scale 1 the glyphs start on pixel edges.
    const float startX = float(int(x));
    float cx = startX;
    const float cy = float(int(y));
    if (n <= 0) return 0;
    // Reserves room for n glyphs. If there is none, the loop still runs so that the width returned
    // stays right.
    auto* v = static_cast<QuadVertex*>(GR_Batch_Alloc(kBatchTriangles, g_FontTexture, 24, 6 * n));
    const uint32_t c = SwapRedBlue(colour);
    int written = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '\t') {
            const int at = int(cx);
            // Tab stops are multiples of 64 counted from x = 0, not from the start of the text: 40
            // moves to 64, and 64 stays where it is.
            cx = float((at + 63) / 64 * 64);
            continue;
        }
        const uint8_t* g = Glyph(ch);
        // A character the font lacks takes no width.
        if (!g) continue;
        const float next = cx + float(g[2]) * xscale;
        // A space moves the position without using vertices.
        if (ch != ' ' && v) {
            // Texture coordinates are fractions of the font page, 256 wide and 128 high.
            const float u0 = float(g[0]) / 256.0f, v0 = float(g[1]) / 128.0f;
            const float u1 = float(g[0] + g[2]) / 256.0f, v1 = float(g[1] + g[3]) / 128.0f;
            const float bottom = cy + float(g[3]) * yscale;
            const QuadVertex q[6] = {
                {cx, cy, 0.7f, c, u0, v0},         {next, cy, 0.7f, c, u1, v0},     {next, bottom, 0.7f, c, u1, v1},
                {next, bottom, 0.7f, c, u1, v1}, {cx, bottom, 0.7f, c, u0, v1},   {cx, cy, 0.7f, c, u0, v0},
            };
            for (const QuadVertex& e : q) *v++ = e;
            ++written;
        }
        cx = next;
    }
    // The room of the characters that drew nothing goes back to the batch.
    if (v && written < n) GR_Batch_Unalloc(6 * (n - written));
    return int(cx - startX);
}

int DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int w = VPrint(x, y, colour, format, ap);
    va_end(ap);
    return w;
}

int DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    const int len = int(std::strlen(text));
    // Four copies shifted diagonally by one pixel form the outline; the text itself goes last, on
    // top of them.
    DebugOverlay_DrawText(x - 1, y - 1, 1, 1, outline, text, len);
    DebugOverlay_DrawText(x + 1, y - 1, 1, 1, outline, text, len);
    DebugOverlay_DrawText(x - 1, y + 1, 1, 1, outline, text, len);
    DebugOverlay_DrawText(x + 1, y + 1, 1, 1, outline, text, len);
    // The extra 2 covers the outline's pixel on each side.
    return DebugOverlay_DrawText(x, y, 1, 1, colour, text, len) + 2;
}

int DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    const int len = int(std::strlen(text));
    // A text 101 wide in a width of 640 starts at (641 - 101) / 2 = 270. Text wider than the area
    // starts left of 0.
    const float x = float((int(width) + 1 - DebugOverlay_TextWidth(text, len)) / 2);
    return DebugOverlay_DrawText(x, y, 1, 1, colour, text, len);
}

// Sums glyph widths at scale 1. Tabs add nothing here, though DrawText moves on for them, so text
// with tabs measures too narrow for centring. A negative n gives 0, not the whole string.
int DebugOverlay_TextWidth(const char* text, int n)
{
    int w = 0;
    for (int i = 0; text && text[i] && i < n; ++i)
        if (const uint8_t* g = Glyph(static_cast<unsigned char>(text[i]))) w += g[2];
    return w;
}

void DebugOverlay_PrintFPSStats()
{
    const char* line = "---------------------------------------------------------------\n";
    g_DebugConsole->Output("%s", line);
    g_DebugConsole->Output("minFPS, maxFPS, avgFPS\n");
    const DebugOverlayStats& s = g_DebugOverlayStats;
    // The figures start after the first 100 frames: a shorter run has none,
    // and its minimum and maximum are still the starting sentinels.
    if (s.minimum > s.maximum)
        g_DebugConsole->Output("no frame rate: %d frames drawn, the figures start after 100\n", s.framesDrawn);
    else
        g_DebugConsole->Output("%d, %d, %d\n", s.minimum, s.maximum, s.average);
    g_DebugConsole->Output("%s", line);
}

int DebugOverlay_MarkerCount() { return g_MarkerCount; }
int DebugOverlay_MarkerDepth() { return g_MarkerDepth; }
const DebugOverlayMarker& DebugOverlay_Marker(int index)
{
    static const DebugOverlayMarker kNone;
    // A bad index gets a shared empty marker. A valid reference points into the array, so a later
    // frame may overwrite it.
    return index >= 0 && index < g_MarkerCount ? g_Markers[index] : kNone;
}
int DebugOverlay_TapProgress() { return g_TapProgress; }

// Replaces the whole word, including views opened by clicks.
void DebugOverlay_ApplySettings(uint32_t debugFlags) { g_DebugOverlayFlags = debugFlags; }

void DebugOverlay_Reset()
{
    g_DebugOverlayFlags = 0;
    g_DebugOverlayStats = DebugOverlayStats();
    g_MarkerCount = g_MarkerDepth = 0;
    g_FrameBegun = false;
    g_FrameStart = 0;
    g_TapProgress = 0;
    // Just the pointer is dropped; nothing is freed here.
    g_FontTexture = nullptr;   // the texture table goes with the device
    g_FontTextureId = -1;
    g_DebugOverlayLineHeight = 15;
}
