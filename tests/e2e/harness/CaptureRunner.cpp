// The runner as the game executable starts it (WinMain with the process
// arguments), with one addition for whole-run tests: after a given number of
// presented frames the back buffer is saved as a PNG and the run is asked to
// end; and an optional input script of SDL events, each pushed into the
// event queue after the numbered presented frame, so the step after that
// frame takes it over.
// Usage: e2e_capture_runner <frames> <out.png> [-input <script>] <runner arguments...>
// Built a second time as e2e_fennick_capture, which starts Fennick's compiled
// game (its descriptor and embedded package) as the fennick executable does,
// and can let the player of FennickPlayer.h play it:
//   e2e_fennick_capture <frames> <out.png> -play <plan> <screens folder> <pictures folder> ...
//
// "-virtualclock" (before the runner arguments) gives the runner a clock that
// moves only by what the runner sleeps (and a little per reading), so a run
// steps as fast as it can and does not depend on the machine's speed.
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   <frame> down <button> <x> <y>     mouse button 1 left, 2 middle, 3 right (SDL numbers)
//   <frame> up <button> <x> <y>
//   <frame> move <x> <y>
//   <frame> keydown <SDL scancode>
//   <frame> keyup <SDL scancode>
//   <frame> text <UTF-8 text without spaces>
#include "core/Console.h"
#include "core/Timing.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Runner.h"
#include "graphics/Image_PNG.h"
#include "runtime/Room.h"
#include "runtime/Torvane.h"
#include "runtime/TorvaneM.h"
#ifdef CAPTURE_FENNICK
#include "FennickGame.h"
#include "harness/FennickPlayer.h"
#endif

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int g_FramesWanted = 0;
int g_FramesPresented = 0;
std::string g_CapturePath;

struct ScriptEvent {
    int frame;
    SDL_Event event;
};
std::vector<ScriptEvent> g_Script;

// Microseconds that move by each sleep and by 10 at each reading, so that a
// wait that reads the clock until a time comes to an end; the wall clock
// stands still at a fixed date.
class VirtualClock : public ITimeSource {
public:
    int64_t NowMicros() override { return m_now.fetch_add(10) + 10; }
    void SleepMicros(int64_t micros) override
    {
        if (micros > 0) m_now.fetch_add(micros);
    }
    int64_t WallMicros() override { return 1'780'000'000'000'000; }

private:
    std::atomic<int64_t> m_now{1'000'000};
};
VirtualClock g_VirtualClock;

bool ReadScript(const char* path)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        ScriptEvent e{};
        std::string kind;
        s >> e.frame >> kind;
        SDL_Event& ev = e.event;
        if (kind == "down" || kind == "up") {
            int b = 0, x = 0, y = 0;
            s >> b >> x >> y;
            ev.type = kind == "down" ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            ev.button.button = uint8_t(b);
            ev.button.state = kind == "down" ? SDL_PRESSED : SDL_RELEASED;
            ev.button.x = x;
            ev.button.y = y;
        } else if (kind == "move") {
            ev.type = SDL_MOUSEMOTION;
            s >> ev.motion.x >> ev.motion.y;
        } else if (kind == "keydown" || kind == "keyup") {
            int sc = 0;
            s >> sc;
            ev.type = kind == "keydown" ? SDL_KEYDOWN : SDL_KEYUP;
            ev.key.state = kind == "keydown" ? SDL_PRESSED : SDL_RELEASED;
            ev.key.keysym.scancode = SDL_Scancode(sc);
            ev.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(sc));
        } else if (kind == "text") {
            std::string text;
            s >> text;
            ev.type = SDL_TEXTINPUT;
            SDL_strlcpy(ev.text.text, text.c_str(), sizeof ev.text.text);
        } else {
            std::fprintf(stderr, "input script: unknown event '%s'\n", kind.c_str());
            return false;
        }
        if (s.fail()) {
            std::fprintf(stderr, "input script: bad line '%s'\n", line.c_str());
            return false;
        }
        g_Script.push_back(e);
    }
    return true;
}

void PushScriptEvents(int frame)
{
    for (ScriptEvent& e : g_Script)
        if (e.frame == frame) SDL_PushEvent(&e.event);
}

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
    ++g_FramesPresented;
#ifdef CAPTURE_FENNICK
    // Fennick's tests follow the rooms it goes through.
    static int lastRoom = -1;
    if (g_RoomIndex != lastRoom) {
        lastRoom = g_RoomIndex;
        g_DebugConsole->Output("capture: room %d at frame %d\n", lastRoom, g_FramesPresented);
    }
#endif
    PushScriptEvents(g_FramesPresented);
#ifdef CAPTURE_FENNICK
    FennickPlayer_OnFrame(g_FramesPresented);
#endif
    if (g_FramesPresented != g_FramesWanted) return;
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
    int first = 3;
    if (argc > 4 && std::string(argv[3]) == "-input") {
        if (!ReadScript(argv[4])) {
            std::fprintf(stderr, "input script %s could not be read\n", argv[4]);
            return 2;
        }
        first = 5;
    }
#ifdef CAPTURE_FENNICK
    if (argc > first + 3 && std::string(argv[first]) == "-play") {
        if (!FennickPlayer_Start(argv[first + 1], argv[first + 2], argv[first + 3])) return 2;
        // Whole games take thousands of frames in the checked build.
        alarm(900);
        first += 4;
    }
#endif
    if (argc > first && std::string(argv[first]) == "-virtualclock") {
        Timing_SetSource(&g_VirtualClock);
        ++first;
    }
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (int i = first; i < argc; ++i) args.push_back(argv[i]);
#ifdef CAPTURE_FENNICK
    CompiledGameDescriptor descriptor{};
    CompiledGame_GetDescriptor(&descriptor);
    return WinMain(int(args.size()), args.data(), &descriptor);
#else
    return WinMain(int(args.size()), args.data(), nullptr);
#endif
}
