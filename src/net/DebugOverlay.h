// The debug overlay, drawn by the runner over every frame after the game's
// own drawing: timing bars of the frame's markers, a frame-rate line, a
// caption band with the runner and game versions, and a small menu that
// switches the frame-rate line and the audio view. It keeps the minimum,
// maximum and average frame rate, printed at shut-down.
//
// What is shown is one flags word; the runner's own code opens the timing
// markers through core/Profile.h. The overlay draws through the batch in
// back-buffer pixels (GR_Overlay_Begin/End) with the built-in font page.
#pragma once
#include <cstdint>

// Bit 0: the caption band and its close box; bit 1: the frame-rate line and
// the timing bars ("-debug", options.ini Debug, show_debug_overlay); bit 3:
// the menu (only with the caption); bits 4 and 5: the audio views (audio_debug
// and "-audiodebug"; audio_sync_group_debug), drawn by the audio system.
constexpr uint32_t kDebugOverlayCaption = 1;
constexpr uint32_t kDebugOverlayFrameRate = 2;
constexpr uint32_t kDebugOverlayMenu = 8;
constexpr uint32_t kDebugOverlayAudioSources = 0x10;
constexpr uint32_t kDebugOverlaySyncGroup = 0x20;
extern uint32_t g_DebugOverlayFlags;

constexpr int kDebugOverlayMaxMarkers = 1024;
// Four 60 Hz frames span the window's base width.
constexpr float kDebugOverlayBarScale = 66666.664f;

struct DebugOverlayMarker {
    uint64_t start = 0, end = 0;   // µs
    uint32_t colour = 0;           // 0xAABBGGRR
    const char* name = "";
};

// One step of a tap sequence: a cell of the 10 x 10 grid laid over the window
// and how many cells off a click may land. The sequences open views, not
// secrets, so they are constants.
struct DebugOverlayTap {
    int cellX, cellY, tolerance;
};
constexpr int kDebugOverlayCaptionTapCount = 7;
constexpr int kDebugOverlayMenuTapCount = 8;
extern const DebugOverlayTap kDebugOverlayCaptionTaps[kDebugOverlayCaptionTapCount];
extern const DebugOverlayTap kDebugOverlayMenuTaps[kDebugOverlayMenuTapCount];

// The frame-rate figures: minimum, maximum and average once more than 100
// frames were drawn, and the frames drawn.
struct DebugOverlayStats {
    int minimum = 2147483647;
    int maximum = -2147483647 - 1;
    int average = 30;
    int framesDrawn = 0;
};
extern DebugOverlayStats g_DebugOverlayStats;
// Height of the overlay font's first glyph + 2, for the audio views' lines.
extern int g_DebugOverlayLineHeight;

void DebugOverlay_Init();
void DebugOverlay_BeginFrame();
void DebugOverlay_PushMarker(uint32_t colour, const char* name);
void DebugOverlay_PopMarker();
void DebugOverlay_Draw();
void DebugOverlay_HandleInput();
void DebugOverlay_DrawBars();
void DebugOverlay_DrawCaption();
// A filled rectangle, colour 0xAARRGGBB used unchanged.
void DebugOverlay_AddRect(float x, float y, float w, float h, uint32_t colour);
// Text in the overlay font; colour 0xAABBGGRR. Returns the width drawn.
int DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                          int maxChars);
int DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugOverlay_TextWidth(const char* text, int n);
// At shut-down: the frame-rate figures on the debug console.
void DebugOverlay_PrintFPSStats();

// What tests read of the frame's markers and the tap progress.
int DebugOverlay_MarkerCount();
int DebugOverlay_MarkerDepth();
const DebugOverlayMarker& DebugOverlay_Marker(int index);
int DebugOverlay_TapProgress();

// The word takes the start-up settings ("-debug", options.ini Debug,
// "-audiodebug") once options.ini is read.
void DebugOverlay_ApplySettings(uint32_t debugFlags);
// Nothing shown, the figures and markers as at start (the end of a run).
void DebugOverlay_Reset();
