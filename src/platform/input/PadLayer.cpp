/*
 * Forwards pad and joystick calls to the table behind s_Backend, which starts as the null one and
 * becomes the SDL one once PadLayer_Load succeeds. User and joystick numbers are range-checked
 * here, so a backend may index its arrays with them as they come. The two conversions at the end
 * touch no state: they turn SDL joystick types and hat bits into pad subtypes and angles.
 */
#include "platform/input/PadLayer.h"

#include "platform/input/PadBackend.h"

namespace {

bool NullLoad() { return false; }
void NullNothing() {}
bool NullState(int, PadState*) { return false; }
bool NullCaps(int, PadCapabilities*) { return false; }
bool NullSetState(int, uint16_t, uint16_t) { return false; }
bool NullJoyPosition(int, JoyPosition*) { return false; }
bool NullJoyCaps(int, JoyCaps*) { return false; }

// Never null, so the calls below use it unchecked; comparing it with the null table is also the
// test for "loaded".
const PadBackend* s_Backend = &kPadBackendNull;
bool s_Available = true;

} // namespace

const PadBackend kPadBackendNull = {
    NullLoad, NullNothing, NullNothing, NullNothing, NullState, NullCaps, NullSetState, NullJoyPosition, NullJoyCaps,
};

bool PadLayer_Load()
{
    if (s_Backend != &kPadBackendNull) return true;
    if (!s_Available || !kPadBackendSDL.load()) return false;
    s_Backend = &kPadBackendSDL;
    return true;
}

bool PadLayer_IsLoaded() { return s_Backend != &kPadBackendNull; }

void PadLayer_SetAvailable(bool available)
{
    s_Available = available;
    if (!available && s_Backend != &kPadBackendNull) {
        // The reset must come before the switch: afterwards PadLayer_Reset would reach only the
        // null table, and the SDL devices would stay open.
        s_Backend->reset();
        s_Backend = &kPadBackendNull;
    }
}

void PadLayer_Update() { s_Backend->update(); }
void PadLayer_Rescan() { s_Backend->rescan(); }
void PadLayer_Reset() { s_Backend->reset(); }

bool PadLayer_GetState(int user, PadState* state)
{
    return user >= 0 && user < kPadUsers && s_Backend->getState(user, state);
}

bool PadLayer_GetCapabilities(int user, PadCapabilities* caps)
{
    return user >= 0 && user < kPadUsers && s_Backend->getCapabilities(user, caps);
}

bool PadLayer_SetState(int user, uint16_t left, uint16_t right)
{
    return user >= 0 && user < kPadUsers && s_Backend->setState(user, left, right);
}

bool JoyLayer_GetPosition(int joystick, JoyPosition* pos)
{
    return (joystick == 0 || joystick == 1) && s_Backend->joyPosition(joystick, pos);
}

bool JoyLayer_GetCaps(int joystick, JoyCaps* caps)
{
    return (joystick == 0 || joystick == 1) && s_Backend->joyCaps(joystick, caps);
}

uint8_t PadLayer_SubtypeOfJoystickType(int sdlType)
{
    // Gamepad, wheel, arcade stick, flight stick, dance pad and guitar share
    // their numbers; the drum kit is 8 on the pad side; throttles, arcade
    // pads and unknown devices have no pad subtype.
    if (sdlType >= 1 && sdlType <= 6) return uint8_t(sdlType);
    if (sdlType == 7) return 8;
    return 0;
}

// Neighbouring bits add up to a diagonal: 0x0C is down and left, so 22500. No bits, or opposite
// ones such as 0x05, give the centred value.
uint32_t PadLayer_PovOfHat(uint8_t hat)
{
    // Hat bits: 1 up, 2 right, 4 down, 8 left.
    switch (hat) {
    case 0x01: return 0;
    case 0x03: return 4500;
    case 0x02: return 9000;
    case 0x06: return 13500;
    case 0x04: return 18000;
    case 0x0C: return 22500;
    case 0x08: return 27000;
    case 0x09: return 31500;
    default: return kJoyPovCentred;
    }
}
