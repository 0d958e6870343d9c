// The runner as the game executable starts it (WinMain with the process
// arguments), with one addition for whole-run tests: after a given number of
// presented frames the back buffer is saved as a PNG and the run is asked to
// end. Usage: e2e_capture_runner <frames> <out.png> <runner arguments...>
#include "core/Console.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Runner.h"
#include "graphics/Image_PNG.h"
#include "runtime/Torvane.h"
#include "runtime/TorvaneM.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int g_FramesWanted = 0;
int g_FramesPresented = 0;
std::string g_CapturePath;

// The capture path is the test's own absolute path, not a name in the save area.
std::string PathAsGiven(const char* name) { return name; }

void SaveBackBuffer()
{
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (!GR_Screen_ReadRect(0, 0, 1 << 16, 1 << 16, px, w, h)) {
        g_DebugConsole->Output("capture: the back buffer could not be read\n");
        return;
    }
    std::vector<uint8_t> rgba(px.size() * 4);
    for (size_t i = 0; i < px.size(); ++i) {
        uint32_t p = px[i];   // 0xAARRGGBB
        rgba[i * 4 + 0] = uint8_t(p >> 16);
        rgba[i * 4 + 1] = uint8_t(p >> 8);
        rgba[i * 4 + 2] = uint8_t(p);
        rgba[i * 4 + 3] = uint8_t(p >> 24);
    }
    g_pfnSavePathResolve = PathAsGiven;
    if (write_png_file(g_CapturePath.c_str(), rgba.data(), w, h))
        g_DebugConsole->Output("capture: frame %d saved, %dx%d, manual clears %s\n", g_FramesPresented, w, h,
                               g_bManualClears ? "on" : "off");
}

void OnFrameDrawn(bool present)
{
    if (!present) return;
    if (++g_FramesPresented != g_FramesWanted) return;
    SaveBackBuffer();
    Runner_PostQuit();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <frames> <out.png> <runner arguments...>\n", argv[0]);
        return 2;
    }
    g_FramesWanted = std::atoi(argv[1]);
    g_CapturePath = argv[2];
    // A run that never reaches its frame must not hang the test that waits for it.
    alarm(120);
    g_pfnFrameDrawn = OnFrameDrawn;
    // The runner sees its own name followed by the runner arguments.
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    return WinMain(int(args.size()), args.data(), nullptr);
}
