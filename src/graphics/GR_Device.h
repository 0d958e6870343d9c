// The graphics device: created at start-up on the main window (GR_D3D_Init),
// with the adapters and display modes it was chosen from, the presentation
// settings that every reset reuses, the adapter workarounds and the cores of
// the display builtins.
//
// The device is the device layer of platform/gfx: the OpenGL backend (headless
// through EGL when there is no display), or any GfxSystem a caller installs
// with GR_D3D_SetSystemFactory (tests use the recording backend).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"

extern GfxDevice* g_pD3DDevice;            // null until GR_D3D_Init succeeds
extern GfxSystem* g_pGfxSystem;
extern int g_DeviceWidth, g_DeviceHeight;  // back-buffer size
extern int g_RenderWidth, g_RenderHeight;  // viewport and default view size
