// Pads and joysticks over SDL2. Pads are the devices SDL accepts as game
// controllers, each holding the lowest free of the four users from the rescan
// that found it until it goes; joysticks are the first two devices of SDL's
// list, whatever kind they are.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/input/PadBackend.h"

namespace {

// Rumble is renewed at every poll; this long it outlasts a slow step.
constexpr Uint32 kRumbleMs = 1000;

// One pad slot. An empty slot has a null controller and id -1, the state CloseUser restores. id is
// SDL's instance ID, which stays with the device while list indices shift.
struct PadUser {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
};
PadUser s_Users[kPadUsers];

// A slot belongs to a place in SDL's list, not to a device; id records which device was opened
// there, so a shifted list is noticed.
struct OpenJoystick {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
};
OpenJoystick s_Joysticks[2];

bool Load()
{
    // Without this hint SDL reads every device as idle while no window of
    // ours has the keyboard focus, which is always so without a display.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The controller subsystem brings SDL's joystick subsystem up with it, so the joystick calls
    // below need no start of their own.
    return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void Update()
{
    SDL_GameControllerUpdate();
}

void CloseUser(PadUser& u)
{
    if (u.controller) SDL_GameControllerClose(u.controller);
    u = PadUser{};
}

void CloseJoystick(OpenJoystick& j)
{
    if (j.joystick) SDL_JoystickClose(j.joystick);
    j = OpenJoystick{};
}

// Works in two passes: slots of detached controllers are emptied, then the list is searched for
// controllers that no slot holds. In this order a new pad can take a slot freed in the same call,
// and pads still attached keep their user number.
void Rescan()
{
    SDL_GameControllerUpdate();
    for (PadUser& u : s_Users)
        if (u.controller && !SDL_GameControllerGetAttached(u.controller)) CloseUser(u);
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        bool held = false;
        // Without this check, a second rescan would give the same pad another user.
        for (const PadUser& u : s_Users) held = held || (u.controller && u.id == id);
        if (held) continue;
        PadUser* free = nullptr;
        for (PadUser& u : s_Users)
            if (!u.controller) { free = &u; break; }
        if (!free) break;
        SDL_GameController* c = SDL_GameControllerOpen(i);
        if (!c) continue;
        free->controller = c;
        free->id = id;
    }
}

// Only closes handles; the subsystem stays up, so a later Rescan can fill the users again and a
// joystick read can reopen its slot.
void Reset()
{
    for (PadUser& u : s_Users) CloseUser(u);
    for (OpenJoystick& j : s_Joysticks) CloseJoystick(j);
}

// user must already lie in 0..kPadUsers - 1, which PadLayer.cpp checks. A pulled pad reads as
// absent here, though its slot stays taken until the next Rescan.
SDL_GameController* Attached(int user)
{
    SDL_GameController* c = s_Users[user].controller;
    return (c && SDL_GameControllerGetAttached(c)) ? c : nullptr;
}

int16_t Negated(int16_t v)
{
    // -32768 has no positive counterpart in 16 bits, so it becomes 32767.
    return v == INT16_MIN ? INT16_MAX : int16_t(-v);
}

bool GetState(int user, PadState* state)
{
    SDL_GameController* c = Attached(user);
    if (!c) return false;
    static const struct { SDL_GameControllerButton button; uint16_t bit; } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDpadUp},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDpadLeft},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDpadRight},
        {SDL_CONTROLLER_BUTTON_START, kPadStart},          {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, kPadA},                  {SDL_CONTROLLER_BUTTON_B, kPadB},
        {SDL_CONTROLLER_BUTTON_X, kPadX},                  {SDL_CONTROLLER_BUTTON_Y, kPadY},
    };
    PadState s;
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(c, b.button)) s.buttons |= b.bit;
    // Triggers come as 0..32767.
    const int lt = std::max<int>(0, SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    const int rt = std::max<int>(0, SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    // Dropping seven bits maps 32767 to 255 and 16384 to 128. The clamp to 0 above matters: -1
    // would otherwise come out as 255.
    s.leftTrigger = uint8_t(lt >> 7);
    s.rightTrigger = uint8_t(rt >> 7);
    // SDL counts y downwards; the pad shape counts it upwards.
    s.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    s.thumbLY = Negated(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    s.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    s.thumbRY = Negated(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    *state = s;
    return true;
}

bool GetCapabilities(int user, PadCapabilities* caps)
{
    SDL_GameController* c = Attached(user);
    if (!c) return false;
    caps->subType = PadLayer_SubtypeOfJoystickType(SDL_JoystickGetType(SDL_GameControllerGetJoystick(c)));
    return true;
}

bool SetState(int user, uint16_t left, uint16_t right)
{
    SDL_GameController* c = Attached(user);
    if (!c) return false;
    // A device without motors still takes the call, as a pad without them.
    SDL_GameControllerRumble(c, left, right, (left || right) ? kRumbleMs : 0);
    return true;
}

// Gives the open joystick for a list index, opening it on first use. The handle is kept only while
// its instance ID is still the one at that index: if the first device goes, the second moves up,
// and the next read closes the old handle and opens the device now in that place.
SDL_Joystick* JoystickAt(int index)
{
    OpenJoystick& j = s_Joysticks[index];
    if (index >= SDL_NumJoysticks()) {
        CloseJoystick(j);
        return nullptr;
    }
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    if (j.joystick && (j.id != id || !SDL_JoystickGetAttached(j.joystick))) CloseJoystick(j);
    if (!j.joystick && id >= 0) {
        j.joystick = SDL_JoystickOpen(index);
        j.id = j.joystick ? id : -1;
    }
    return j.joystick;
}

bool JoyPositionOf(int index, JoyPosition* pos)
{
    SDL_Joystick* js = JoystickAt(index);
    if (!js) return false;
    JoyPosition p;
    p.axisCount = std::clamp(SDL_JoystickNumAxes(js), 0, 6);
    // Shifts the signed range up: -32768 gives 0, 0 gives 32768 and 32767 gives 65535.
    for (int a = 0; a < p.axisCount; ++a) p.axes[a] = uint32_t(int(SDL_JoystickGetAxis(js, a)) + 32768);
    // The mask has 32 bits, and shifting 1u by 32 or more is undefined.
    const int buttons = std::min(SDL_JoystickNumButtons(js), 32);
    for (int b = 0; b < buttons; ++b)
        if (SDL_JoystickGetButton(js, b)) p.buttons |= 1u << b;
    if (SDL_JoystickNumHats(js) > 0) p.pov = PadLayer_PovOfHat(SDL_JoystickGetHat(js, 0));
    *pos = p;
    return true;
}

bool JoyCapsOf(int index, JoyCaps* caps)
{
    SDL_Joystick* js = JoystickAt(index);
    if (!js) return false;
    JoyCaps c;
    const char* name = SDL_JoystickName(js);
    std::snprintf(c.name, sizeof c.name, "%s", name ? name : "");
    c.axes = std::clamp(SDL_JoystickNumAxes(js), 0, 6);
    c.buttons = std::clamp(SDL_JoystickNumButtons(js), 0, 32);
    // Indexed by axis; x and y have no flag, so a device with three axes gets kJoyHasZ alone.
    static const uint32_t kAxisFlags[6] = {0, 0, kJoyHasZ, kJoyHasR, kJoyHasU, kJoyHasV};
    for (int a = 0; a < c.axes; ++a) c.flags |= kAxisFlags[a];
    if (SDL_JoystickNumHats(js) > 0) c.flags |= kJoyHasPov | kJoyPovContinuous;
    *caps = c;
    return true;
}

} // namespace

// Entries go by position. Update, Rescan and Reset share a signature, so swapping them would still
// compile.
const PadBackend kPadBackendSDL = {
    Load, Update, Rescan, Reset, GetState, GetCapabilities, SetState, JoyPositionOf, JoyCapsOf,
};
