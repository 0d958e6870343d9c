// The least a program does each frame to show a room drawn into an
// application surface, the floor beside BM_Step of bench/room_draw.cpp: SDL
// (off-screen), a 960 x 540 window with an OpenGL 3.3 core context (the
// runner's), and per frame the surface cleared, brought to the frame, and one
// pixel of the frame read back to wait for the drawing. Modes:
//   draw    the surface drawn onto the window's framebuffer by one textured
//           triangle (what LÖVE does with a canvas);
//   copy    the surface copied by a framebuffer blit onto a texture of the
//           window's size standing for the back buffer (the runner's frame
//           when its application surface is copied);
//   direct  no surface: the window's framebuffer cleared.
// Runs the given seconds and prints "frames_per_second N". Links SDL and GL
// alone.
#include "FloorGL.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWidth = 960, kHeight = 540;

// A texture of the window's size as the colour of a framebuffer of its own.
GLuint Target(GLuint& texture)
{
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? fbo : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "draw";
    const bool draw = std::strcmp(mode, "draw") == 0, copy = std::strcmp(mode, "copy") == 0;
    if (!draw && !copy && std::strcmp(mode, "direct") != 0) return 1;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    if (!Floor_OpenContext(kWidth, kHeight, false)) return 3;

    GLuint vao = 0, surfaceTexture = 0, backTexture = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    const GLuint surface = Target(surfaceTexture), back = Target(backTexture);
    if (!surface || !back) return 5;
    glBindTexture(GL_TEXTURE_2D, surfaceTexture);
    // One triangle over the window that copies the surface texel for texel.
    GLuint program = glCreateProgram();
    glAttachShader(program, Floor_Stage(GL_VERTEX_SHADER, "#version 330 core\n"
                                                          "void main() {\n"
                                                          "  vec2 c = vec2(float((gl_VertexID & 1) << 2) - 1.0,"
                                                          " float((gl_VertexID & 2) << 1) - 1.0);\n"
                                                          "  gl_Position = vec4(c, 0.0, 1.0);\n}\n"));
    glAttachShader(program, Floor_Stage(GL_FRAGMENT_SHADER, "#version 330 core\n"
                                                            "uniform sampler2D u_surface;\n"
                                                            "out vec4 o_colour;\n"
                                                            "void main() { o_colour = texelFetch(u_surface,"
                                                            " ivec2(gl_FragCoord.xy), 0); }\n"));
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) return 6;
    glUseProgram(program);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.75f, 0.75f, 0.75f, 1.0f);

    auto frame = [&] {
        if (draw || copy) {
            glBindFramebuffer(GL_FRAMEBUFFER, surface);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        if (draw) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        } else if (copy) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, surface);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, back);
            glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, back);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        unsigned char pixel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    };
    frame();
    const Uint64 start = SDL_GetPerformanceCounter(), rate = SDL_GetPerformanceFrequency();
    long frames = 0;
    double elapsed = 0;
    do {
        frame();
        ++frames;
        elapsed = double(SDL_GetPerformanceCounter() - start) / double(rate);
    } while (elapsed < seconds);
    std::printf("frames_per_second %.1f\n", double(frames) / elapsed);
    std::fflush(stdout);
    std::_Exit(0);
}
