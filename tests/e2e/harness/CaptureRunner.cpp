// The runner as the game executable starts it (WinMain with the process
// arguments), with one addition for whole-run tests: after a given number of
// presented frames the back buffer is saved as a PNG and the run is asked to
// end; and an optional input script of SDL events, each pushed into the
// event queue after the numbered presented frame, so the step after that
// frame takes it over.
// Usage: e2e_capture_runner <frames> <out.png> [-input <script>] [-answers <file>] [-afterend] [-wave <file>]
//        [-referencegl] [game options] [-realclock] <runner arguments...>
// "-wave": the sound device is OpenAL Soft's loopback device, recorded into
// the wave file in step with the run's clock (harness/WaveRecorder.h).
// "-referencegl" draws through the GL device's reference drawing
// (GfxGLOptions::reference), the pixels the default drawing is held to.
// The game linked in (NoGame.cpp, ReplayGame.cpp, FennickCaptureGame.cpp)
// gives the compiled game, takes its own options and sees every frame:
// e2e_fennick_capture takes "-play <plan> <screens folder> <pictures folder>"
// and lets the player of FennickPlayer.h play.
//
// Script lines (blank lines and lines starting with '#' are skipped):
//   <frame> down <button> <x> <y>     mouse button 1 left, 2 middle, 3 right (SDL numbers)
//   <frame> up <button> <x> <y>
//   <frame> move <x> <y>
//   <frame> keydown <SDL scancode>
//   <frame> keyup <SDL scancode>
//   <frame> text <UTF-8 text without spaces>
//
// Answers file: the dialogs the game opens take these answers in order (the
// scripted presenter); one per line, the rest of the line is the text:
//   ok <text>    cancel    yes    no    login <name> <password>    path <path>
#include "ChildWatchdog.h"
#include "core/CompiledGame.h"
#include "core/Console.h"
#include "core/Crc32.h"
#include "files/DialogAnswers.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_Runner.h"
#include "graphics/GR_Window.h"
#include "graphics/Image_PNG.h"
#include "platform/Window.h"
#include "platform/gfx/gl/GLDevice.h"
#include "runtime/Torvane.h"
#include "runtime/TorvaneM.h"

#include "harness/VirtualClock.h"
#include "harness/WaveRecorder.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// The compiled game the runner is built with, or null.
const CompiledGameDescriptor* CaptureRun_Game();
// The game file's own options, before the runner arguments: returns the
// index of the first argument it does not take, or -1 when one is wrong.
int CaptureRun_GameOptions(int argc, char** argv, int first);
// After each presented frame, once the input script's events are pushed.
void CaptureRun_GameFrame(int frame);

namespace {

int g_FramesWanted = 0;
int g_FramesPresented = 0;
std::string g_CapturePath;

struct ScriptEvent {
    int frame;
    SDL_Event event;
};
std::vector<ScriptEvent> g_Script;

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
        } else if (kind == "focuslost" || kind == "focusgained") {
            // The main window loses (or regains) the keyboard focus to
            // another application.
            ev.type = SDL_WINDOWEVENT;
            ev.window.event = kind == "focuslost" ? SDL_WINDOWEVENT_FOCUS_LOST : SDL_WINDOWEVENT_FOCUS_GAINED;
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

bool ReadAnswers(const char* path)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (kind == "ok" || kind == "path") {
            Dialog_Script_Push(DialogAnswer(true, rest));
        } else if (kind == "yes") {
            Dialog_Script_Push(DialogAnswer(true, "1"));
        } else if (kind == "cancel" || kind == "no") {
            Dialog_Script_Push(DialogAnswer(false, ""));
        } else if (kind == "login") {
            const size_t gap = rest.find(' ');
            Dialog_Script_Push(DialogAnswer(true, rest.substr(0, gap),
                                            gap == std::string::npos ? std::string() : rest.substr(gap + 1)));
        } else {
            std::fprintf(stderr, "answers: unknown answer '%s'\n", kind.c_str());
            return false;
        }
    }
    Dialog_Script_Install();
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

void LogFrameHash()
{
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (!GR_Screen_ReadRect(0, 0, 1 << 16, 1 << 16, px, w, h)) return;
    g_DebugConsole->Output("frame %d crc %08x\n", g_FramesPresented,
                           CRC32_Buffer(px.data(), px.size() * sizeof(uint32_t)));
}

// Waits take real time only where someone can watch.
bool HasDisplay()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy")) return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// "-afterend": the capture is taken once the frame has ended (with what the
// end of the scene draws over it, the debug overlay) instead of before.
bool g_CaptureAfterEnd = false;

void OnFrameDrawn(bool present)
{
    if (!present) return;
    ++g_FramesPresented;
    LogFrameHash();
    PushScriptEvents(g_FramesPresented);
    CaptureRun_GameFrame(g_FramesPresented);
    if (g_FramesPresented != g_FramesWanted || g_CaptureAfterEnd) return;
    SaveBackBuffer();
    Runner_PostQuit();
}

void OnFrameEnded(bool present)
{
    WaveRecorder_Frame();
    if (!present || !g_CaptureAfterEnd || g_FramesPresented != g_FramesWanted) return;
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
    // A run that never reaches its frame must not hang the test that waits
    // for it: its watchdog counts the processor time it uses, which a loaded
    // machine does not stretch (the game's options may give it a larger budget).
    TestSupport_ArmOwnWatchdog(kCaptureProcessorSeconds);
    g_pfnFrameDrawn = OnFrameDrawn;
    g_pfnFrameEnded = OnFrameEnded;
    // The runner sees its own name followed by the runner arguments.
    int first = 3;
    if (argc > first + 1 && std::string(argv[first]) == "-input") {
        if (!ReadScript(argv[first + 1])) {
            std::fprintf(stderr, "input script %s could not be read\n", argv[first + 1]);
            return 2;
        }
        first += 2;
    }
    if (argc > first + 1 && std::string(argv[first]) == "-answers") {
        if (!ReadAnswers(argv[first + 1])) {
            std::fprintf(stderr, "answers %s could not be read\n", argv[first + 1]);
            return 2;
        }
        first += 2;
    }
    if (argc > first && std::string(argv[first]) == "-afterend") {
        g_CaptureAfterEnd = true;
        ++first;
    }
    if (argc > first + 1 && std::string(argv[first]) == "-wave") {
        if (!WaveRecorder_Start(argv[first + 1])) {
            std::fprintf(stderr, "wave file %s could not be written\n", argv[first + 1]);
            return 2;
        }
        first += 2;
    }
    if (argc > first && std::string(argv[first]) == "-referencegl") {
        g_pfnCreateGfxSystem = [] {
            GfxGLOptions options;
            options.headless = g_bWindowOffscreen || Platform_IsOffscreen();
            options.reference = true;
            return Gfx_CreateGLSystem(options);
        };
        ++first;
    }
    first = CaptureRun_GameOptions(argc, argv, first);
    if (first < 0) return 2;
    // "-realclock": the machine's clock, for runs that listen to sound as it
    // is mixed; otherwise the virtual clock.
    bool realClock = false;
    if (argc > first && std::string(argv[first]) == "-realclock") {
        realClock = true;
        ++first;
    }
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (int i = first; i < argc; ++i) args.push_back(argv[i]);
    static VirtualClock clock(HasDisplay());
    if (!realClock) Timing_SetSource(&clock);
    return WinMain(int(args.size()), args.data(), CaptureRun_Game());
}
