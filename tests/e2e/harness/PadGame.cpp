// The capture runner with game pads and joysticks a test plugs in, moves and
// pulls out while the game runs: SDL's virtual devices, driven by a script
// of actions each taken after the numbered presented frame (so the step
// after that frame sees it). The game itself comes from the package file.
// Option: -pads <script>. Script lines (blank lines and '#' lines skipped):
//   <frame> attach pad|stick          a game controller (every button and
//                                     axis) or a flight stick (4 axes, 12
//                                     buttons, 1 hat); devices are numbered
//                                     from 0 in the order they are attached
//   <frame> button <device> <button> <0|1>
//   <frame> axis <device> <axis> <value>
//   <frame> hat <device> <hat> <value>    SDL hat bits
//   <frame> detach <device>
// Every rumble the runner sends a device is logged as
// "pads: rumble <device> <low> <high>" when it differs from the last one.
#include "core/CompiledGame.h"
#include "core/Console.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Action {
    int frame = 0;
    std::string kind;
    std::string device;   // "pad" or "stick" for attach
    int index = 0;        // the device's number
    int control = 0;
    int value = 0;
};
std::vector<Action> g_Actions;

struct Device {
    int number = 0;
    SDL_Joystick* handle = nullptr;
    SDL_JoystickID id = -1;
    int lastLow = -1, lastHigh = -1;
};
std::vector<std::unique_ptr<Device>> g_Devices;

int OnRumble(void* userdata, Uint16 low, Uint16 high)
{
    Device* d = static_cast<Device*>(userdata);
    if (low != d->lastLow || high != d->lastHigh)
        g_DebugConsole->Output("pads: rumble %d %u %u\n", d->number, unsigned(low), unsigned(high));
    d->lastLow = low;
    d->lastHigh = high;
    return 0;
}

void Attach(bool pad)
{
    auto d = std::make_unique<Device>();
    d->number = int(g_Devices.size());
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = Uint16(pad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK);
    desc.naxes = Uint16(pad ? SDL_CONTROLLER_AXIS_MAX : 4);
    desc.nbuttons = Uint16(pad ? SDL_CONTROLLER_BUTTON_MAX : 12);
    desc.nhats = Uint16(pad ? 0 : 1);
    desc.name = pad ? "tql virtual pad" : "tql virtual stick";
    desc.userdata = d.get();
    desc.Rumble = OnRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        g_DebugConsole->Output("pads: attach failed: %s\n", SDL_GetError());
        std::exit(3);
    }
    d->id = SDL_JoystickGetDeviceInstanceID(index);
    d->handle = SDL_JoystickOpen(index);
    if (!d->handle) {
        g_DebugConsole->Output("pads: open failed: %s\n", SDL_GetError());
        std::exit(3);
    }
    g_Devices.push_back(std::move(d));
}

void Detach(Device& d)
{
    if (!d.handle) return;
    SDL_JoystickClose(d.handle);
    d.handle = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == d.id) SDL_JoystickDetachVirtual(i);
}

bool ReadActions(const char* path)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        Action a;
        s >> a.frame >> a.kind;
        if (a.kind == "attach") s >> a.device;
        else if (a.kind == "button" || a.kind == "axis" || a.kind == "hat") s >> a.index >> a.control >> a.value;
        else if (a.kind == "detach") s >> a.index;
        else s.setstate(std::ios::failbit);
        if (s.fail() || (a.kind == "attach" && a.device != "pad" && a.device != "stick")) {
            std::fprintf(stderr, "pads: bad line '%s'\n", line.c_str());
            return false;
        }
        g_Actions.push_back(a);
    }
    return true;
}

} // namespace

const CompiledGameDescriptor* CaptureRun_Game()
{
    return nullptr;
}

int CaptureRun_GameOptions(int argc, char** argv, int first)
{
    if (argc > first + 1 && std::string(argv[first]) == "-pads") {
        if (!ReadActions(argv[first + 1])) {
            std::fprintf(stderr, "pads: %s could not be read\n", argv[first + 1]);
            return -1;
        }
        first += 2;
    }
    return first;
}

void CaptureRun_GameFrame(int frame)
{
    for (const Action& a : g_Actions) {
        if (a.frame != frame) continue;
        if (a.kind == "attach") {
            Attach(a.device == "pad");
            continue;
        }
        if (a.index < 0 || a.index >= int(g_Devices.size()) || !g_Devices[size_t(a.index)]->handle) {
            g_DebugConsole->Output("pads: no device %d at frame %d\n", a.index, frame);
            std::exit(3);
        }
        Device& d = *g_Devices[size_t(a.index)];
        if (a.kind == "button") SDL_JoystickSetVirtualButton(d.handle, a.control, Uint8(a.value));
        else if (a.kind == "axis") SDL_JoystickSetVirtualAxis(d.handle, a.control, Sint16(a.value));
        else if (a.kind == "hat") SDL_JoystickSetVirtualHat(d.handle, a.control, Uint8(a.value));
        else if (a.kind == "detach") Detach(d);
    }
}
