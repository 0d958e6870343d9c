// What the debug overlay shows, as bits a game sets with show_debug_overlay.
// The overlay's drawing reads them.
#pragma once
#include <cstdint>

// Bit 2: the frame-rate text and the timing bars.
constexpr uint32_t kDebugOverlayFrameRate = 1u << 2;
// Bit 4: the audio sources (audio_debug, "-audiodebug"); bit 5: one sync
// group (audio_sync_group_debug).
constexpr uint32_t kDebugOverlayAudioSources = 0x10;
constexpr uint32_t kDebugOverlaySyncGroup = 0x20;
extern uint32_t g_DebugOverlayFlags;

// Nothing shown (the end of a run).
void DebugOverlay_Reset();
