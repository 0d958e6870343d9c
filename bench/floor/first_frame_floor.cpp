// The least a program does to show a first frame through SDL and OpenGL, the
// floor beside BM_FennickStartToFirstFrame and BM_Love11StartToFirstFrame:
// the video subsystem, a 960 x 540 window with an OpenGL 3.3 core context (the
// runner's), one clear, one present, and out. It links SDL alone and finds
// the two GL entries it calls through SDL, so its start-up is the loader's,
// SDL's and the GL driver's, nothing else's.
#include <SDL2/SDL.h>

#include <cstdlib>

namespace {

constexpr unsigned kColourBufferBit = 0x00004000;   // GL_COLOR_BUFFER_BIT

using ClearColourFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned);

} // namespace

int main(int, char**)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 2;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 540,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) return 3;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return 4;
    auto clearColour = reinterpret_cast<ClearColourFn>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"));
    if (!clearColour || !clear) return 5;
    clearColour(0.75f, 0.75f, 0.75f, 1.0f);
    clear(kColourBufferBit);
    SDL_GL_SwapWindow(window);
    // Out at once, as the other two programs leave after their first present.
    std::_Exit(0);
}
