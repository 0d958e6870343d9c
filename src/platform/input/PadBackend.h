// The entries a pad backend fills (PadLayer.cpp dispatches to the active one).
#pragma once
#include "platform/input/PadLayer.h"

struct PadBackend {
    bool (*load)();
    void (*update)();
    void (*rescan)();
    void (*reset)();
    bool (*getState)(int user, PadState* state);
    bool (*getCapabilities)(int user, PadCapabilities* caps);
    bool (*setState)(int user, uint16_t left, uint16_t right);
    bool (*joyPosition)(int joystick, JoyPosition* pos);
    bool (*joyCaps)(int joystick, JoyCaps* caps);
};

extern const PadBackend kPadBackendNull;
extern const PadBackend kPadBackendSDL;
