#include "net/DebugOverlay.h"

uint32_t g_DebugOverlayFlags = 0;

void DebugOverlay_Reset()
{
    g_DebugOverlayFlags = 0;
}
