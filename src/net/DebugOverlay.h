// What the debug overlay shows, as bits a game sets with show_debug_overlay.
// The overlay's drawing reads them.
#pragma once
#include <cstdint>

// Bit 2: the frame-rate text and the timing bars.
constexpr uint32_t kDebugOverlayFrameRate = 1u << 2;
extern uint32_t g_DebugOverlayFlags;

// Nothing shown (the end of a run).
void DebugOverlay_Reset();
