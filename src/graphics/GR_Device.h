// The graphics device: created at start-up on the main window (GR_D3D_Init),
// with the adapters and display modes it was chosen from, the presentation
// settings that every reset reuses, the adapter workarounds and the cores of
// the display builtins.
//
// The device is the device layer of platform/gfx: by default the OpenGL
// backend (headless through EGL when the window is offscreen), or whatever
// GfxSystem g_pfnCreateGfxSystem makes (tests install the recording backend).
// This platform has no desktop window manager library, so the device is the
// plain kind: managed textures, no alternate sync method.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"

extern GfxDevice* g_pD3DDevice;            // null until GR_D3D_Init succeeds
extern GfxSystem* g_pGfxSystem;
extern int g_DeviceWidth, g_DeviceHeight;  // back-buffer size
extern int g_RenderWidth, g_RenderHeight;  // viewport and default view size

// Info flags of the general settings read here.
enum : uint32_t {
    kInfo_FullScreen = 0x1, kInfo_VSync = 0x2, kInfo_SoftwareVertexProcessing = 0x4,
    kInfo_Interpolate = 0x8, kInfo_KeepAspectRatio = 0x10,
};

struct GR_DisplayMode {
    uint16_t width = 0, height = 0;
    uint8_t  bits = 0, refresh = 0;
    uint16_t modeNumber = 0;   // position in the adapter's enumeration
    uint32_t adapter = 0;
};

struct GR_AdapterRecord {
    uint32_t flags = 0;                 // bit 0 desktop taller than wide, bit 1 secondary head
    uint32_t adaptersInGroup = 0;
    GfxCaps  caps;
    std::string description, deviceName, driver;
    std::vector<GR_DisplayMode> modes;  // 16- and 32-bit modes only
    int32_t desktopX = 0, desktopY = 0, desktopWidth = 640, desktopHeight = 480, desktopBits = 8,
            desktopFrequency = 60;
    uint32_t ordinal = 0;
    uint32_t masterOrdinal = 0;
    int32_t  master = -1;               // index of the group's master record, -1 for none
    int32_t  nextInGroup = -1;
};
extern std::vector<GR_AdapterRecord> g_Adapters;

extern bool g_bPlainD3D9;                  // true unless a desktop window manager library loads
extern bool g_bDwmAvailable;               // this platform: false (tests may pretend otherwise)
extern GfxPresentParams g_PresentParams;   // kept for every reset
extern uint32_t g_MultiSampleKind;         // for the next reset: 0, 2, 4, 8 or 16
extern uint32_t g_ResetSwapEffect;         // 3 copy or 1 discard
extern bool g_bVSync;
extern bool g_bAlternateSync;
extern uint32_t g_MultiSampleMask;         // bit n set when n samples are supported
extern int g_MaxRenderTargets;             // 1 before the device exists, at most 4
extern GfxCaps g_DeviceCaps;
extern bool g_bTexturePoolManaged;
extern bool g_bManualClears;               // adapter workaround: clears draw a quad
extern bool g_bOneBatchPerBuffer;          // adapter workaround for the vertex batch
extern bool g_bNoWorkarounds;              // "-vanillaGFX"
extern bool g_bKeepAspectRatio;
extern void* g_hDeviceWindow;
extern GfxTexture* g_pWhiteTexture;        // 1 x 1 opaque white

// The OpenGL backend (headless when the window is offscreen); where OpenGL
// 3.3 cannot be had, a recording device, with a line on the debug console.
std::unique_ptr<GfxSystem> GR_CreateGLOrRecordingSystem();
// Makes the device system; the default is GR_CreateGLOrRecordingSystem.
extern std::unique_ptr<GfxSystem> (*g_pfnCreateGfxSystem)();
// Ends the process after a device that cannot be created (exit code -1); tests replace it.
inline void GR_ExitAtOnce(int code) { std::exit(code); }
extern void (*g_pfnGraphicsFatalExit)(int code);
// Called by GR_D3D_Shutdown before the device goes: textures, surfaces,
// vertex buffers and batch buffers of their owners. Until an owner connects
// its entry there is nothing of its kind to free.
inline void GR_Device_NothingToFree() {}
struct DeviceHooks {
    void (*emptyTextureTable)() = GR_Device_NothingToFree;
    void (*freeSurfaces)() = GR_Device_NothingToFree;
    void (*freeVertexBuffers)() = GR_Device_NothingToFree;
    void (*freeBatchBuffers)() = GR_Device_NothingToFree;
};
extern DeviceHooks g_DeviceHooks;

bool GR_D3D_Init(void* window, int width, int height, uint32_t infoFlags);
bool GR_D3D_CreateDevice(void* window, int width, int height, uint32_t flags);
void GR_Display_EnumAdapters();
GR_DisplayMode GR_Display_FindMode(int width, int height);
void GR_D3D_DetectAdapterWorkarounds();
void GR_D3D_ShowFatalMessage(const char* text);
void GR_Display_SetAntialias(int level);
void GR_Display_SetVSync(bool on);
int  GR_D3D_ShadersSupported();
void GR_D3D_Shutdown();

// Display builtin cores.
int  GR_Display_GetWidth();
int  GR_Display_GetHeight();
int  GR_Display_GetFrequency();
int  GR_Display_GetColourDepth();
bool GR_Display_TestAll(int width, int height, int frequency, int bits);
bool GR_Display_SetAll(int width, int height, int frequency, int bits);
bool GR_Display_SetSize(int width, int height);
bool GR_Display_SetFrequency(int frequency);
bool GR_Display_SetColourDepth(int bits);
int  GR_Display_MouseGetX();
int  GR_Display_MouseGetY();
void GR_Display_MouseSet(int x, int y);

// Bits per pixel of a display format (a 24-bit desktop counts as 32).
int GR_Display_FormatBits(GfxFormat format);
