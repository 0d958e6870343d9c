// What the floor programs share: a core 3.3 GL context on SDL's off-screen
// video driver, shader stages compiled (or the program ended), a clock, and
// the plain textured-quad shaders. SDL and GL alone: no runner code.
#pragma once
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Seconds on the given clock (CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID,
// CLOCK_THREAD_CPUTIME_ID).
inline double Floor_Seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A compiled shader stage; one that does not compile ends the program with
// status 6 after printing the compiler's log.
inline GLuint Floor_Stage(GLenum kind, const char* text)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "shader: %s\n", log);
        std::exit(6);
    }
    return s;
}

// SDL's off-screen video driver and a double-buffered core 3.3 context,
// current on a window of the given size (hidden when asked), swapping
// without waiting. False when any step fails.
inline bool Floor_OpenContext(int width, int height, bool hidden)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window =
        SDL_CreateWindow("floor", 0, 0, width, height, SDL_WINDOW_OPENGL | (hidden ? SDL_WINDOW_HIDDEN : 0));
    if (!window) return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) return false;
    SDL_GL_SetSwapInterval(0);
    return true;
}

// Pixels to clip space, origin top left and y downwards (the target's row 0
// is GL's bottom row; which way up changes neither what is drawn nor its
// cost), from a 16-byte vertex: position and texture coordinates.
inline const char* const kFloorVertexQuads =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_position;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "uniform vec2 u_scale;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "  v_uv = a_uv;\n"
    "  gl_Position = vec4(a_position * u_scale + vec2(-1.0, 1.0), 0.0, 1.0);\n"
    "}\n";

// The same from the runner's 24-byte vertex, which also carries a depth
// (its third coordinate, fetched as the runner's program fetches it).
inline const char* const kFloorVertexQuads24 =
    "#version 330 core\n"
    "layout(location = 0) in vec3 a_position;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "uniform vec2 u_scale;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "  v_uv = a_uv;\n"
    "  gl_Position = vec4(a_position.xy * u_scale + vec2(-1.0, 1.0), a_position.z, 1.0);\n"
    "}\n";

// The texel as it is.
inline const char* const kFloorFragmentTexture =
    "#version 330 core\n"
    "uniform sampler2D u_texture;\n"
    "in vec2 v_uv;\n"
    "out vec4 o_colour;\n"
    "void main() { o_colour = texture(u_texture, v_uv); }\n";

// Frames drawn for at least the given seconds after one untimed frame (the
// driver builds its code for the states at the first draw): their number,
// the wall time, and the processor time of the process (the driver's
// threads included) and of the drawing thread. ok is false when GL reported
// an error.
struct FloorTimes {
    int64_t frames = 0;
    double wall = 0, cpu = 0, thread = 0;
    bool ok = false;
};
template <class Frame>
FloorTimes Floor_TimeFrames(Frame&& frame, double seconds)
{
    FloorTimes r;
    frame();
    if (glGetError() != GL_NO_ERROR) return r;
    const double cpu0 = Floor_Seconds(CLOCK_PROCESS_CPUTIME_ID), thread0 = Floor_Seconds(CLOCK_THREAD_CPUTIME_ID);
    const double t0 = Floor_Seconds(CLOCK_MONOTONIC);
    do {
        frame();
        ++r.frames;
        r.wall = Floor_Seconds(CLOCK_MONOTONIC) - t0;
    } while (r.wall < seconds);
    r.cpu = Floor_Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    r.thread = Floor_Seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    r.ok = glGetError() == GL_NO_ERROR;
    return r;
}
