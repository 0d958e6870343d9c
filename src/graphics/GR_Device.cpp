#include "graphics/GR_Device.h"

GfxDevice* g_pD3DDevice = nullptr;
GfxSystem* g_pGfxSystem = nullptr;
int g_DeviceWidth = 0, g_DeviceHeight = 0;
int g_RenderWidth = 0, g_RenderHeight = 0;
