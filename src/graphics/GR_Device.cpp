/*
 * Starts and shuts down the graphics device, holds the global device settings and answers display
 * queries. GR_D3D_Init checks the size and desktop depth, has GR_D3D_CreateDevice build the
 * system, adapter list and device, then sets up state, view and white texture on the result.
 * Device creation tries progressively simpler settings and publishes the ones that worked. The
 * display setters do not switch the desktop mode: they compare a request with the current mode
 * and, if it matches, ask for a device reset.
 */
#include "graphics/GR_Device.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/Console.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "core/MessageBox.h"
#include "platform/Window.h"
#include "platform/gfx/gl/GLDevice.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"
#include "runtime/Run.h"

// This and g_pGfxSystem are plain views of the owners below. It is null before creation and after
// GR_D3D_Shutdown, and is set only once a device has really been made.
GfxDevice* g_pD3DDevice = nullptr;
GfxSystem* g_pGfxSystem = nullptr;
int g_DeviceWidth = 0, g_DeviceHeight = 0;
int g_RenderWidth = 0, g_RenderHeight = 0;
std::vector<GR_AdapterRecord> g_Adapters;
bool g_bPlainD3D9 = true;
bool g_bDwmAvailable = false;
GfxPresentParams g_PresentParams;
uint32_t g_MultiSampleKind = 0;
uint32_t g_ResetSwapEffect = 3;
bool g_bVSync = false;
bool g_bAlternateSync = false;
uint32_t g_MultiSampleMask = 0;
int g_MaxRenderTargets = 1;
GfxCaps g_DeviceCaps;
bool g_bTexturePoolManaged = true;
bool g_bManualClears = false;
bool g_bOneBatchPerBuffer = false;
bool g_bNoWorkarounds = false;
bool g_bKeepAspectRatio = false;
void* g_hDeviceWindow = nullptr;
GfxTexture* g_pWhiteTexture = nullptr;
DeviceHooks g_DeviceHooks;

namespace {

// Declared before the device owner because statics are destroyed in reverse order, so at program
// end the device goes before the system that made it, as in GR_D3D_Shutdown.
std::unique_ptr<GfxSystem> g_SystemOwner;
std::unique_ptr<GfxDevice> g_DeviceOwner;

constexpr uint32_t kSwapDiscard = 1, kSwapCopy = 3, kSwapFlipEx = 5;

uint32_t Interval(bool vsync, bool alternate)
{
    // Alternate sync overrides the vsync flag: the interval is then 1 whether vsync is on or off.
    if (alternate) return 1;
    return vsync ? 0 : kGfxPresentIntervalImmediate;
}

bool TryCreate(uint32_t adapter, void* window, uint32_t behaviour, const GfxPresentParams& pp)
{
    GfxResult r = g_pGfxSystem->CreateDevice(adapter, window, behaviour, pp, g_DeviceOwner);
    // Success needs both the result code and an object in the owner, since the caller takes its
    // pointer from there.
    return r == GfxResult::Ok && g_DeviceOwner;
}

}  // namespace

std::unique_ptr<GfxSystem> GR_CreateGLOrRecordingSystem()
{
    GfxGLOptions options;
    options.headless = g_bWindowOffscreen || Platform_IsOffscreen();
    std::unique_ptr<GfxSystem> sys = Gfx_CreateGLSystem(options);
    if (!sys) {
        // Without OpenGL start-up still goes on: the recording system takes the place of the real
        // one, and callers use it through the same GfxSystem interface.
        g_DebugConsole->Output("No OpenGL 3.3 device: drawing goes to a recording device\n");
        GfxRules relaxed;
        sys = Gfx_CreateRecordingSystem(&relaxed);
    }
    return sys;
}

// GR_D3D_CreateDevice makes its system through this pointer, so another back end must be put here
// before the device is created.
std::unique_ptr<GfxSystem> (*g_pfnCreateGfxSystem)() = GR_CreateGLOrRecordingSystem;
void (*g_pfnGraphicsFatalExit)(int code) = GR_ExitAtOnce;

int GR_Display_FormatBits(GfxFormat format)
{
    switch (format) {
    case GfxFormat::A4R4G4B4: return 16;
    case GfxFormat::X8R8G8B8:
    case GfxFormat::A8R8G8B8: return 32;
    // The 0 for other formats makes GR_Display_EnumAdapters leave such modes out, as it accepts
    // only 16 and 32.
    default: return 0;
    }
}

void GR_D3D_ShowFatalMessage(const char* text)
{
    g_OutputConsole->Output("%s\n", text);
    if (!g_bHeadless) OS_MessageBox(g_GameHeader.displayName.c_str(), text, kMessageBoxInfo);
}

// Returns false only when the desktop depth is refused or no device could be made. Failing to make
// the white texture is not fatal: g_pWhiteTexture then stays null.
bool GR_D3D_Init(void* window, int width, int height, uint32_t infoFlags)
{
    // 1. The render size stays within the window's client area.
    int rw = width, rh = height;
    // A client size of 0 or less sets no limit. A request for 1920 in a client area 1280 wide
    // becomes 1280.
    if (g_WindowClientWidth > 0 && rw > g_WindowClientWidth) rw = g_WindowClientWidth;
    if (g_WindowClientHeight > 0 && rh > g_WindowClientHeight) rh = g_WindowClientHeight;

    // 2. The desktop must have 16 or 32 bits a pixel (24 counts as 32).
    int bits = GR_Display_GetColourDepth();
    // A depth of -1 means the desktop mode could not be read, and start-up goes on regardless.
    if (bits != -1 && bits != 16 && bits != 32) {
        GR_D3D_ShowFatalMessage("This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please "
                                "change this in your display properties and run again.");
        return false;
    }

    // 3.
    bool ok = GR_D3D_CreateDevice(window, rw, rh, infoFlags);
    if (!ok) return false;

    // 4. A clean state on a black target.
    g_RenderWidth = rw;
    // The render size is the request held to the client area, while the device size can be the
    // whole desktop in full screen. The viewport and view below therefore use the device size.
    g_RenderHeight = rh;
    GR_D3D_SetMatrix(kMatrixWorld, GfxMatrix{});
    g_DeviceHooks.emptyTextureTable();
    g_RenderStateCache.Reset();
    GR_RestoreRenderState();
    g_pD3DDevice->Clear(GfxClear_Target | GfxClear_ZBuffer | GfxClear_Stencil, 0xFF000000u, 1.0f, 0);

    // 5. Viewport and the default 2D view over the device.
    GR_D3D_SetViewport(0, 0, g_DeviceWidth, g_DeviceHeight);
    GR_D3D_SetView(0.0f, 0.0f, float(g_DeviceWidth), float(g_DeviceHeight), 0.0f);

    // 6. The debug overlay and its font.
    g_SceneDepth = 0;
    g_DebugOverlayHooks.init();

    // 7. The white texture.
    if (!g_pWhiteTexture) {
        // GR_D3D_Shutdown releases this texture along with the device, so a second start-up makes
        // a new one here.
        GfxTexture* tex = nullptr;
        if (g_pD3DDevice->CreateTexture(1, 1, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &tex) == GfxResult::Ok) {
            GfxLockedRect lr;
            if (tex->LockRect(0, lr, nullptr, 0) == GfxResult::Ok) {
                *static_cast<uint32_t*>(lr.bits) = 0xFFFFFFFFu;
                tex->UnlockRect(0);
            }
            g_pWhiteTexture = tex;
        }
    }
    return ok;
}

// Sets the globals that describe the device, from the command line and the info flags, and then
// creates it. On failure g_pD3DDevice stays null, though many of those globals have already
// changed.
bool GR_D3D_CreateDevice(void* window, int width, int height, uint32_t flags)
{
    if (g_pD3DDevice) GR_D3D_Shutdown();   // a second start-up replaces everything of the first
    g_hDeviceWindow = window;
    if (!window) {
        GR_D3D_ShowFatalMessage("Failed to create Direct3D Device: there is no window.");
        return false;
    }
    // 1. The command line's adapter settings.
    g_bManualClears = g_Settings.intelManualClears;
    // Taken from the settings before GR_D3D_DetectAdapterWorkarounds runs. That function only
    // switches this and g_bManualClears on, so a choice made on the command line survives it.
    g_bOneBatchPerBuffer = g_Settings.intelBatch;
    g_bNoWorkarounds = g_Settings.vanillaGfx;
    g_bAlternateSync = g_Settings.manualVSync;
    if (g_bDwmAvailable) {
        g_DebugConsole->Output("Enable DwmEnableMMCSS\n");
        g_bPlainD3D9 = false;
    } else if (g_bPlainD3D9) {
        // Alternate sync is not used with the plain interface. With the starting values,
        // g_bDwmAvailable false and g_bPlainD3D9 true, the manualVSync setting is dropped here.
        g_bAlternateSync = false;
    }

    // 2. Presentation interval.
    g_bVSync = (flags & kInfo_VSync) != 0;
    uint32_t interval = Interval(g_bVSync, g_bAlternateSync);

    // 3. Interpolation, vertex processing, aspect ratio.
    bool interpolate = (flags & kInfo_Interpolate) != 0;
    for (bool& s : g_StageInterpolation) s = interpolate;
    g_bGameInterpolation = interpolate;
    // Either the game's flag or the command line is enough to choose software vertex processing.
    bool software = (flags & kInfo_SoftwareVertexProcessing) || g_Settings.softwareVertexProcessing;
    uint32_t behaviour = GfxCreate_FPUPreserve |
                         (software ? GfxCreate_SoftwareVertexProcessing : GfxCreate_HardwareVertexProcessing);
    g_bKeepAspectRatio = (flags & kInfo_KeepAspectRatio) != 0;

    // 4. The system object.
    g_DebugConsole->Output(g_bPlainD3D9 ? "Create D3D9 interface\n" : "Create D3D9Ex interface\n");
    g_SystemOwner = g_pfnCreateGfxSystem();
    g_pGfxSystem = g_SystemOwner.get();
    if (!g_pGfxSystem) {
        GR_D3D_ShowFatalMessage(g_bPlainD3D9 ? "Failed to create Direct3D 9 device" : "Failed to create Direct3D 9ex device");
        return false;
    }
    g_bTexturePoolManaged = g_bPlainD3D9;

    // 5. Adapters and the size.
    g_DebugConsole->Output("Enumerate Adapters\n");
    GR_Display_EnumAdapters();
    GR_D3D_DetectAdapterWorkarounds();
    // Only the adapter number of this mode is used below; the back buffer keeps the requested
    // size, or takes the desktop's in full screen.
    GR_DisplayMode mode = GR_Display_FindMode(width, height);
    bool full = (flags & kInfo_FullScreen) != 0;
    if (full && !g_Adapters.empty()) {
        // Full screen covers the desktop at its current size instead of switching modes. With no
        // adapter listed the requested size stands.
        width = g_Adapters[0].desktopWidth;
        height = g_Adapters[0].desktopHeight;
    }
    g_DebugConsole->Output("Selected Resolution: %dx%d\n", width, height);
    g_DebugConsole->Output("Prepare to create device\n");

    // 6. Present parameters.
    GfxPresentParams pp;
    // A negative size would turn into a huge unsigned number, so 1 is the least.
    pp.backBufferWidth = uint32_t(width > 0 ? width : 1);
    pp.backBufferHeight = uint32_t(height > 0 ? height : 1);
    pp.backBufferFormat = GfxFormat::A8R8G8B8;
    pp.backBufferCount = g_bAlternateSync ? 2 : 1;
    pp.swapEffect = g_bAlternateSync ? kSwapFlipEx : kSwapCopy;
    // Under alternate sync the value is left alone here and becomes copy only if the second
    // attempt below is needed.
    if (!g_bAlternateSync) g_ResetSwapEffect = kSwapCopy;
    pp.presentationInterval = interval;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = GfxFormat::D24S8;
    g_MultiSampleKind = 0;
    pp.multiSampleCount = 0;
    pp.windowed = !full;
    g_bFullScreen = full;

    // 7. The device; its log line always names copy.
    g_DebugConsole->Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                           software ? "Software vertex processing" : "Hardware vertex processing");
    bool created = TryCreate(mode.adapter, window, behaviour, pp);
    // 8. Without the alternate sync method.
    if (!created && g_bAlternateSync) {
        // The flag is cleared along with the parameters, so that it describes the device in use.
        // With vsync on, the interval goes from 1 back to 0.
        g_bAlternateSync = false;
        pp.presentationInterval = Interval(g_bVSync, false);
        pp.backBufferCount = 1;
        pp.swapEffect = kSwapCopy;
        g_ResetSwapEffect = kSwapCopy;
        created = TryCreate(mode.adapter, window, behaviour, pp);
    }
    // 9. The safest settings.
    if (!created) {
        // The last attempt gives up the stencil bits, copy presentation and hardware vertex
        // processing, but keeps the size and interval.
        pp.autoDepthStencilFormat = GfxFormat::D16;
        pp.swapEffect = kSwapDiscard;
        g_DebugConsole->Output("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing\n");
        created = TryCreate(mode.adapter, window, GfxCreate_FPUPreserve | GfxCreate_SoftwareVertexProcessing, pp);
        if (!created) {
            GR_D3D_ShowFatalMessage(
                "Failed to create Direct3D Device. Please check that your drivers are up-to-date. Alternatively try "
                "switching your computer to a lower resolution to reduce graphics memory requirements.");
            // The handler is replaceable and may return; the false below then passes through
            // GR_D3D_Init to its caller.
            g_pfnGraphicsFatalExit(-1);
            return false;
        }
    }
    g_pD3DDevice = g_DeviceOwner.get();
    // Stored after the attempts, so it holds the parameters that succeeded and not those first
    // asked for.
    g_PresentParams = pp;

    // 10. Sizes and capabilities.
    g_DebugConsole->Output("Creating screen render target\n");
    g_DeviceWidth = int(pp.backBufferWidth);
    g_DeviceHeight = int(pp.backBufferHeight);
    g_DebugConsole->Output("Get Device Caps\n");
    g_DeviceCaps = g_pD3DDevice->GetCaps();
    g_MultiSampleMask = 0;
    // The sample count serves as its own bit: support for 2, 4 and 8 samples gives a mask of 14.
    for (uint32_t n : {2u, 4u, 8u, 16u})
        if (g_pGfxSystem->CheckMultiSample(0, pp.backBufferFormat, true, n)) g_MultiSampleMask |= n;
    // The count is held to 1..4, so a device reporting 0 still has its main target.
    g_MaxRenderTargets = int(g_DeviceCaps.numSimultaneousRTs > 4 ? 4 : g_DeviceCaps.numSimultaneousRTs);
    if (g_MaxRenderTargets < 1) g_MaxRenderTargets = 1;
    g_PendingWidth = g_PendingHeight = -1;
    g_DebugConsole->Output("Graphics initialisation end...\n");
    return true;
}

// Rebuilds the list from nothing. Adapters without readable caps or hardware support are skipped,
// so a list index can differ from the system's adapter number: if adapter 0 is skipped, adapter 1
// sits at index 0 with ordinal 1. Calls to the system need the ordinal; master and nextInGroup
// hold list indices.
void GR_Display_EnumAdapters()
{
    g_Adapters.clear();
    if (!g_pGfxSystem) return;
    uint32_t count = g_pGfxSystem->GetAdapterCount();
    for (uint32_t i = 0; i < count; ++i) {
        GR_AdapterRecord rec;
        if (g_pGfxSystem->GetDeviceCaps(i, rec.caps) != GfxResult::Ok || !rec.caps.hardwareDevice) continue;
        GfxAdapterInfo info;
        if (g_pGfxSystem->GetAdapterInfo(i, info) == GfxResult::Ok) {
            rec.description = info.description;
            rec.deviceName = info.deviceName;
            rec.driver = info.driver;
        }
        GfxDisplayMode desk;
        if (g_pGfxSystem->GetCurrentMode(i, desk) == GfxResult::Ok) {
            rec.desktopX = rec.desktopY = 0;
            rec.desktopWidth = int32_t(desk.width);
            rec.desktopHeight = int32_t(desk.height);
            rec.desktopBits = GR_Display_FormatBits(desk.format);
            rec.desktopFrequency = desk.refreshRate ? int32_t(desk.refreshRate) : 60;
        }
        uint32_t modes = g_pGfxSystem->GetModeCount(i);
        for (uint32_t m = 0; m < modes; ++m) {
            GfxDisplayMode dm;
            if (g_pGfxSystem->EnumMode(i, m, dm) != GfxResult::Ok) continue;
            int bits = GR_Display_FormatBits(dm.format);
            if (bits != 16 && bits != 32) continue;
            GR_DisplayMode e;
            // Sizes and rates are clamped to their narrow fields, as a plain cast would wrap: 360
            // Hz would become 104 instead of 255. An unreported rate of 0 counts as 60.
            e.width = uint16_t(dm.width > 0xFFFF ? 0xFFFF : dm.width);
            e.height = uint16_t(dm.height > 0xFFFF ? 0xFFFF : dm.height);
            e.bits = uint8_t(bits);
            e.refresh = uint8_t(dm.refreshRate == 0 ? 60 : (dm.refreshRate > 255 ? 255 : dm.refreshRate));
            // This is the system's own mode index; skipped modes make it differ from the position
            // in rec.modes.
            e.modeNumber = uint16_t(m);
            e.adapter = i;
            rec.modes.push_back(e);
        }
        // Flag 1 marks a desktop taller than it is wide; flag 2 below marks an adapter that
        // belongs to another one's group.
        if (rec.desktopWidth < rec.desktopHeight) rec.flags |= 1;
        rec.adaptersInGroup = rec.caps.numberOfAdaptersInGroup;
        rec.ordinal = i;
        if (rec.adaptersInGroup == 0) {
            rec.flags |= 2;
            rec.masterOrdinal = 0;   // the layer reports no master: the first adapter leads
        }
        g_Adapters.push_back(std::move(rec));
    }
    // Linking waits until the list is complete, because the links are indices into it and masters
    // are searched for by ordinal.
    for (size_t i = 0; i < g_Adapters.size(); ++i) {
        GR_AdapterRecord& r = g_Adapters[i];
        if (!(r.flags & 2)) continue;
        for (size_t j = 0; j < g_Adapters.size(); ++j)
            if (j != i && g_Adapters[j].ordinal == r.masterOrdinal) {
                r.master = int32_t(j);
                // The new member goes to the end of the master's chain, where a negative link ends
                // it. With adapter 0 leading 1 and 2, the chain runs 0, 1, 2.
                int32_t* link = &g_Adapters[j].nextInGroup;
                while (*link >= 0) link = &g_Adapters[size_t(*link)].nextInGroup;
                *link = int32_t(i);
                break;
            }
    }
}

// Searches the first listed adapter only. A mode that covers the request in both directions is
// preferred; failing that, the one closest in area is taken.
GR_DisplayMode GR_Display_FindMode(int width, int height)
{
    GR_DisplayMode none;
    if (g_Adapters.empty() || g_Adapters[0].modes.empty()) {
        // Even with no modes the result names an adapter, because device creation uses that
        // number.
        none.adapter = g_Adapters.empty() ? 0 : g_Adapters[0].ordinal;
        return none;
    }
    const std::vector<GR_DisplayMode>& modes = g_Adapters[0].modes;
    // 1. The smallest mode at least as large.
    const GR_DisplayMode* best = nullptr;
    for (const GR_DisplayMode& m : modes) {
        if (m.width < width || m.height < height) continue;
        if (!best) {
            best = &m;
            continue;
        }
        int dh = m.height - height, bh = best->height - height;
        int dw = m.width - width, bw = best->width - width;
        // Spare height is compared first and spare width only breaks ties. For 1000x700, 1280x720
        // beats 1024x768, with 20 spare rows against 68.
        if (dh < bh || (dh == bh && dw < bw)) best = &m;
    }
    if (best) return *best;
    // 2. The nearest area.
    double want = double(width) * double(height);
    // Reached only when no mode covers the request. The measure is the relative difference in
    // area: for 4000x3000, a 1920x1080 mode scores about 0.83, and lower is better.
    double bestMeasure = 0;
    for (const GR_DisplayMode& m : modes) {
        double measure = want > 0 ? std::fabs(1.0 - double(m.width) * double(m.height) / want) : 0.0;
        if (!best || measure < bestMeasure) {
            best = &m;
            bestMeasure = measure;
        } else if (measure == bestMeasure) {
            // Modes of equal area are told apart by depth, 32 bits winning, and then by the
            // refresh rate closest to 60.
            if (m.bits == 32 && best->bits != 32) best = &m;
            else if (m.bits == 32 && best->bits == 32 && std::abs(int(m.refresh) - 60) < std::abs(int(best->refresh) - 60))
                best = &m;
        }
    }
    // Never null here: the list is not empty, and the loop takes its first mode unconditionally.
    return *best;
}

void GR_D3D_DetectAdapterWorkarounds()
{
    // The vanillaGfx setting turns detection off; flags already set by the command line stay as
    // they are.
    if (g_bNoWorkarounds || g_Adapters.empty()) return;
    std::string d = g_Adapters[0].description;
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold.
    for (char& c : d) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (d.find("intel") != std::string::npos) {
        g_bManualClears = true;
        g_bOneBatchPerBuffer = true;
        g_DebugConsole->Output("Switching to manual clears\n");
    }
}

void GR_Display_SetAntialias(int level)
{
    // Levels other than 2, 4, 8 and 16 mean no antialiasing, so 3 gives 0. This only records the
    // choice; the running device is not touched.
    g_MultiSampleKind = (level == 2 || level == 4 || level == 8 || level == 16) ? uint32_t(level) : 0;
    // A multisampled back buffer cannot be copied: it is discarded.
    g_ResetSwapEffect = g_MultiSampleKind ? kSwapDiscard : kSwapCopy;
}

// Changes the flag only; the interval in g_PresentParams stays as it was.
void GR_Display_SetVSync(bool on) { g_bVSync = on; }

int GR_D3D_ShadersSupported()
{
    uint32_t vs = g_DeviceCaps.vertexShaderVersion, ps = g_DeviceCaps.pixelShaderVersion;
    int ok = (vs >= 0x200 && ps >= 0x200) ? 1 : 0;
    // Bit 0 says that both shader kinds reach version 2.0, and the bits above hold the major
    // vertex shader version. Versions 0x300 for both give 7; 0x200 with pixel version 0x104 gives
    // 4.
    return ok | int((vs >> 8) << 1);
}

// The order matters: textures, surfaces, buffers and render targets are let go while the device
// still exists, then the device, and the system last. GR_D3D_CreateDevice also calls this before
// replacing a device.
void GR_D3D_Shutdown()
{
    if (g_pWhiteTexture) {
        g_pWhiteTexture->Release();
        g_pWhiteTexture = nullptr;
    }
    g_DeviceHooks.freeSurfaces();
    g_DeviceHooks.freeVertexBuffers();
    g_DeviceHooks.freeBatchBuffers();
    GR_D3D_PopAllRenderTargets();
    g_pD3DDevice = nullptr;
    g_DeviceOwner.reset();
    g_pGfxSystem = nullptr;
    g_SystemOwner.reset();
    g_PendingWidth = g_PendingHeight = -1;
    g_SceneDepth = 0;
}

// ---- display builtin cores

int GR_Display_GetWidth()
{
    int w = 0, h = 0, b = 0, r = 0;
    // An unreadable desktop gives 0 for width and height, but -1 for frequency and colour depth.
    return Platform_GetDesktopMode(w, h, b, r) ? w : 0;
}

int GR_Display_GetHeight()
{
    int w = 0, h = 0, b = 0, r = 0;
    return Platform_GetDesktopMode(w, h, b, r) ? h : 0;
}

int GR_Display_GetFrequency()
{
    int w = 0, h = 0, b = 0, r = 0;
    if (!Platform_GetDesktopMode(w, h, b, r)) return -1;
    return r == 0 ? 60 : r;
}

int GR_Display_GetColourDepth()
{
    int w = 0, h = 0, b = 0, r = 0;
    if (!Platform_GetDesktopMode(w, h, b, r)) return -1;
    // 24 bits are reported as 32, and GR_Display_TestAll maps them alike, so a depth read here
    // matches when passed back.
    return b == 24 ? 32 : b;
}

bool GR_Display_TestAll(int width, int height, int frequency, int bits)
{
    // The desktop's mode cannot be changed here; a request is only as good as
    // the current desktop: it passes when every given field already holds.
    int w = 0, h = 0, b = 0, r = 0;
    if (!Platform_GetDesktopMode(w, h, b, r)) return false;
    if (b == 24) b = 32;
    if (r == 0) r = 60;
    // A field of 0 or less is not compared. On a 1920x1080 desktop, a request for 1920, 1080, 0, 0
    // passes at whatever rate and depth it has.
    return (width <= 0 || width == w) && (height <= 0 || height == h) && (frequency <= 0 || frequency == r) &&
           (bits <= 0 || bits == b);
}

bool GR_Display_SetAll(int width, int height, int frequency, int bits)
{
    bool ok = GR_Display_TestAll(width, height, frequency, bits);
    // A refused request leaves g_PendingResize unchanged.
    if (ok) g_PendingResize = 1;   // the device is reset as after a mode change
    return ok;
}

// The single-field setters pass 0 for what they leave open, so only their own values are compared
// with the desktop.
bool GR_Display_SetSize(int width, int height) { return GR_Display_SetAll(width, height, 0, 0); }
bool GR_Display_SetFrequency(int frequency) { return GR_Display_SetAll(0, 0, frequency, 0); }
bool GR_Display_SetColourDepth(int bits) { return GR_Display_SetAll(0, 0, 0, bits); }

int GR_Display_MouseGetX()
{
    // The position is in desktop coordinates, not relative to the window. Both axes come from one
    // call and the other one is dropped.
    int x = 0, y = 0;
    Platform_GetGlobalMouse(x, y);
    return x;
}

int GR_Display_MouseGetY()
{
    int x = 0, y = 0;
    Platform_GetGlobalMouse(x, y);
    return y;
}

void GR_Display_MouseSet(int x, int y)
{
    // The pointer is moved only while the game's window is active, so a background game does not
    // pull it away from another program.
    if (g_bWindowActive) Platform_WarpMouseGlobal(x, y);
}
