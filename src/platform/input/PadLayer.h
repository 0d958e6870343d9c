// Game pads and joysticks as the engine reads them: four pad users in the
// shape of an XInput pad (a button mask, trigger bytes, signed thumb values,
// a subtype, two motor speeds) and two joysticks in the shape of a winmm
// joystick (six axes 0..65535, a button mask, a point-of-view direction in
// hundredths of a degree, capabilities).
//
// Behind the calls sits one backend: SDL2's game-controller and joystick API
// once PadLayer_Load succeeds, else the null backend, which says "not
// loaded" and fails every read.
#pragma once
#include <cstdint>

constexpr int kPadUsers = 4;

// Button bits of PadState::buttons.
constexpr uint16_t kPadDpadUp = 0x0001, kPadDpadDown = 0x0002, kPadDpadLeft = 0x0004, kPadDpadRight = 0x0008;
constexpr uint16_t kPadStart = 0x0010, kPadBack = 0x0020, kPadLeftThumb = 0x0040, kPadRightThumb = 0x0080;
constexpr uint16_t kPadLeftShoulder = 0x0100, kPadRightShoulder = 0x0200;
constexpr uint16_t kPadA = 0x1000, kPadB = 0x2000, kPadX = 0x4000, kPadY = 0x8000;

struct PadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;       // 0..255
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;   // up and right positive
};

struct PadCapabilities {
    uint8_t subType = 0;   // 1 gamepad .. 6 guitar, 8 drum kit; 0 none of them
};

// Joystick capability bits (JoyCaps::flags).
constexpr uint32_t kJoyHasZ = 0x01, kJoyHasR = 0x02, kJoyHasU = 0x04, kJoyHasV = 0x08;
constexpr uint32_t kJoyHasPov = 0x10, kJoyPovContinuous = 0x40;
constexpr uint32_t kJoyPovCentred = 65535;

struct JoyPosition {
    uint32_t axes[6] = {32767, 32767, 32767, 32767, 32767, 32767};   // x y z r u v, 0..65535
    int axisCount = 0;                   // axes the device has; the others keep the centre
    uint32_t buttons = 0;                // bit i: button i + 1
    uint32_t pov = kJoyPovCentred;       // hundredths of a degree clockwise from up
};

struct JoyCaps {
    char name[128] = {};
    int axes = 0;
    int buttons = 0;
    uint32_t flags = 0;
};

// Starts SDL's game-controller subsystem (once per process); false, and the
// null backend stays, when it cannot start or PadLayer_SetAvailable(false).
bool PadLayer_Load();
bool PadLayer_IsLoaded();
// Lets tests and "-nogamepad"-like callers keep the null backend.
void PadLayer_SetAvailable(bool available);
// Takes the devices' new readings (once per step, before the reads).
void PadLayer_Update();
// Gives each newly attached game controller the lowest free user, and frees
// the users whose devices went.
void PadLayer_Rescan();
// Closes every device the layer holds (end of a run).
void PadLayer_Reset();

bool PadLayer_GetState(int user, PadState* state);
bool PadLayer_GetCapabilities(int user, PadCapabilities* caps);
// Motor speeds 0..65535 (left: low frequency); (0, 0) stops.
bool PadLayer_SetState(int user, uint16_t left, uint16_t right);

// Joysticks 0 and 1: the first two joysticks in device order.
bool JoyLayer_GetPosition(int joystick, JoyPosition* pos);
bool JoyLayer_GetCaps(int joystick, JoyCaps* caps);

// The pad subtype for an SDL joystick type (SDL_JoystickType values).
uint8_t PadLayer_SubtypeOfJoystickType(int sdlType);
// The point-of-view value for an SDL hat position.
uint32_t PadLayer_PovOfHat(uint8_t hat);
