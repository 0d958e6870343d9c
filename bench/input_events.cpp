// Input through the whole path: 10,000 key and mouse events pushed with
// SDL_PushEvent, then pumped through Platform_TranslateEvent and the window
// procedure and taken over by IO_Update; beside it a bare SDL_PollEvent loop
// over the same events in the same run. The goal: at most twice the bare loop.
#include "graphics/GR_Window.h"
#include "runtime/IO.h"
#include "runtime/LoadGameData.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Builds one fixed list of key and mouse events and times two ways of emptying SDL's queue of it.
// Both benchmarks first call EnsureWindow, which sets up one offscreen window and the input state,
// and both push the full list inside the timed loop, so the cost of pushing is in both figures.
// One then only polls; the other pumps the window and updates the input state.
constexpr int kEvents = 10000;

// Event i depends on i alone: i % 5 picks key down, key up, motion, button down or button up, and
// i % 26 the letter. As 5 and 26 share no factor, each letter gets both key events: A goes down at
// i = 0 and up at i = 26.
std::vector<SDL_Event> MakeEvents()
{
    std::vector<SDL_Event> out;
    out.reserve(kEvents);
    for (int i = 0; out.size() < size_t(kEvents); ++i) {
        SDL_Event e{};
        switch (i % 5) {
        case 0:
        case 1:
            e.type = i % 5 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = i % 5 == 0 ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = SDL_Scancode(SDL_SCANCODE_A + i % 26);
            e.key.keysym.sym = SDLK_a + i % 26;
            break;
        case 2:
            e.type = SDL_MOUSEMOTION;
            // Positions stay inside the 640 x 480 window: i = 642 gives (2, 162).
            e.motion.x = i % 640;
            e.motion.y = i % 480;
            break;
        default:
            e.type = i % 5 == 3 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = i % 5 == 3 ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = i % 640;
            e.button.y = i % 480;
            break;
        }
        out.push_back(e);
    }
    return out;
}

bool EnsureWindow()
{
    if (g_hMainWindow) return true;
    // SDL reads this when its video starts, so it must be set before the window is made; the 1
    // replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    g_bWindowOffscreen = true;
    g_GameHeader.displayName = "bench";
    GR_Window_Create(640, 480);
    GR_Window_PumpMessages();
    IO_Init();
    g_pfnWindowKeyMap = IO_GetKeyMap;
    return g_hMainWindow != nullptr;
}

void Push(const std::vector<SDL_Event>& events)
{
    for (const SDL_Event& e : events) {
        // SDL_PushEvent takes a non-const pointer, so it gets a copy and the list stays the same
        // for the next turn.
        SDL_Event copy = e;
        SDL_PushEvent(&copy);
    }
}

void BM_BarePollLoop(benchmark::State& state)
{
    if (!EnsureWindow()) {
        state.SkipWithError("no offscreen window");
        return;
    }
    std::vector<SDL_Event> events = MakeEvents();
    for (auto _ : state) {
        Push(events);
        SDL_Event e;
        int n = 0;
        while (SDL_PollEvent(&e)) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_BarePollLoop)->Unit(benchmark::kMicrosecond);

void BM_ThroughWindowAndInput(benchmark::State& state)
{
    if (!EnsureWindow()) {
        state.SkipWithError("no offscreen window");
        return;
    }
    std::vector<SDL_Event> events = MakeEvents();
    for (auto _ : state) {
        Push(events);
        GR_Window_PumpMessages();
        IO_Update();
        benchmark::DoNotOptimize(g_InputState.mouseX);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_ThroughWindowAndInput)->Unit(benchmark::kMicrosecond);

}  // namespace
