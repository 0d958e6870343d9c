// An SDL virtual joystick that a test attaches, moves and detaches, and the
// motor speeds the pad layer sent it.
#pragma once
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <vector>

// One SDL virtual device, opened by the test to move its controls.
class VirtualDevice {
public:
    VirtualDevice(SDL_JoystickType type, int axes, int buttons, int hats)
    {
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = Uint16(type);
        d.naxes = Uint16(axes);
        d.nbuttons = Uint16(buttons);
        d.nhats = Uint16(hats);
        d.name = "tql virtual device";
        d.userdata = this;
        // SDL takes a plain function pointer, so the lambda captures nothing and finds its object
        // through userdata. Returning 0 reports success to SDL.
        d.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualDevice*>(self)->rumbles.push_back({low, high});
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        // A device index can shift when other devices come or go, so the instance id is what
        // identifies this device later.
        m_Id = SDL_JoystickGetDeviceInstanceID(index);
        m_Handle = SDL_JoystickOpen(index);
        EXPECT_NE(m_Handle, nullptr) << SDL_GetError();
    }
    ~VirtualDevice() { Detach(); }
    // SDL holds this object's address as userdata, and the handle has one owner, so a copy would
    // close it twice.
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    void Axis(int a, int16_t v) { SDL_JoystickSetVirtualAxis(m_Handle, a, v); }
    void Button(int b, bool down) { SDL_JoystickSetVirtualButton(m_Handle, b, down ? 1 : 0); }
    void Hat(int h, uint8_t v) { SDL_JoystickSetVirtualHat(m_Handle, h, v); }
    void Detach()
    {
        // A null handle marks a device already detached, which lets a test call Detach and the
        // destructor call it again.
        if (!m_Handle) return;
        SDL_JoystickClose(m_Handle);
        m_Handle = nullptr;
        // Looks up the current index by id, since the one from attaching may be out of date.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == m_Id) SDL_JoystickDetachVirtual(i);
    }

    struct Rumble { Uint16 low, high; };
    // Rumble requests in the order SDL delivered them.
    std::vector<Rumble> rumbles;

private:
    SDL_Joystick* m_Handle = nullptr;
    SDL_JoystickID m_Id = -1;
};
