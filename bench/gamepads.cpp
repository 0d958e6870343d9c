// Polling four game pads: XInput_Poll over four SDL virtual game controllers
// beside the same reads (buttons, triggers, sticks, rumble) made straight
// through SDL's game-controller calls, in the same run.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <vector>

#include "platform/input/PadLayer.h"
#include "runtime/Gamepad_Class.h"

namespace {

// Attaches kPadUsers virtual controllers to SDL for as long as the object lives, so both
// benchmarks read the same kind of device without hardware. Each benchmark declares it first,
// because the pads must exist before anything opens or polls them, and so it is also destroyed
// last.
struct FourPads {
    std::vector<int> ids;
    FourPads()
    {
        PadLayer_Load();
        for (int i = 0; i < kPadUsers; ++i) {
            SDL_VirtualJoystickDesc d;
            SDL_zero(d);
            // SDL rejects a descriptor whose version field does not match, so this has to follow
            // the zeroing.
            d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            d.naxes = SDL_CONTROLLER_AXIS_MAX;
            d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            d.Rumble = [](void*, Uint16, Uint16) { return 0; };
            const int index = SDL_JoystickAttachVirtualEx(&d);
            // Attaching returns a device index, which can shift when another device leaves; the
            // instance id stays fixed, so the destructor searches by id.
            ids.push_back(SDL_JoystickGetDeviceInstanceID(index));
        }
    }
    ~FourPads()
    {
        for (SDL_JoystickID id : ids)
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
};

void BM_XInputPoll(benchmark::State& state)
{
    FourPads pads;
    Gamepad_Init();
    // Same strengths as the direct benchmark's rumble: 0.25 and 0.5 of 65535 are about 16383 and
    // 32767.
    for (int i = 0; i < kPadUsers; ++i) g_Gamepads[i]->SetVibration(0.25f, 0.5f);
    for (auto _ : state) {
        XInput_Poll();
        benchmark::DoNotOptimize(g_Gamepads[3]->ButtonValue(10));
    }
    state.counters["connected"] = double(g_Gamepads[0]->Connected() + g_Gamepads[3]->Connected());
    Gamepad_Shutdown();
    PadLayer_Reset();
}
BENCHMARK(BM_XInputPoll);

void BM_SdlDirect(benchmark::State& state)
{
    FourPads pads;
    std::vector<SDL_GameController*> controllers;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i)) controllers.push_back(SDL_GameControllerOpen(i));
    for (auto _ : state) {
        SDL_GameControllerUpdate();
        int sum = 0;
        for (SDL_GameController* c : controllers) {
            // Buttons 0 to 14 run from A to D-pad right; SDL's later additions, such as paddles,
            // are left out.
            for (int b = 0; b < 15; ++b) sum += SDL_GameControllerGetButton(c, SDL_GameControllerButton(b));
            for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) sum += SDL_GameControllerGetAxis(c, SDL_GameControllerAxis(a));
            SDL_GameControllerRumble(c, 16383, 32767, 1000);
        }
        benchmark::DoNotOptimize(sum);
    }
    for (SDL_GameController* c : controllers) SDL_GameControllerClose(c);
}
BENCHMARK(BM_SdlDirect);

} // namespace
