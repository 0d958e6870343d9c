// The floor of the bunnymark (BM_Bunnymark of bench/whole_game.cpp): the
// same sprites moved and drawn each frame with nothing but SDL and OpenGL.
//
//   bunny_floor <n> <size> <passes> [flush] [seconds]
//
// Each frame n sprites of size x size move by their speeds and bounce at the
// edges of 960 x 540 (x += vx, y += vy, a speed negated past an edge, as the
// bunnymark's step event and LÖVE's love.update do), their quads are written
// through an unsynchronised mapping into a vertex buffer in the runner's
// 24-byte layout and drawn in runs of 96 vertices with the simplest program
// (one nearest-filtered texel, alpha blended), then the window is swapped.
//
// passes  two  the sprites go into an application surface first: a 960 x 540
//              colour texture with a D24S8 depth-stencil attached, as a
//              game's device has; its colour cleared each frame (the runner
//              makes a depth clear only before a draw that tests depth, which
//              the bunnymark never does); a rectangle over the whole window
//              sampling it then presents it (the runner's two passes)
//       plain  the same two passes with no depth-stencil attached to the
//              application surface's texture
//         one  the sprites go straight into the window, cleared each frame
//              (LÖVE's one pass)
// flush   0 (default): none; otherwise a glFlush after every that many
//         vertices of sprites
//
// Prints "frames_per_second", and the processor time per sprite per frame of
// the drawing thread ("thread_cpu_ns_per_sprite") and of the whole process,
// the rasterizer's threads included ("cpu_ns_per_sprite"). Exit status 0
// when it drew; links SDL and GL alone.
#include "FloorGL.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 960, kHeight = 540;
constexpr GLsizei kRun = 96;
constexpr int kStride = 24;

// A rectangle over the whole target from the vertex's number alone.
const char* const kVertexWhole =
    "#version 330 core\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "  const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),\n"
    "                                  vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));\n"
    "  v_uv = corners[gl_VertexID];\n"
    "  gl_Position = vec4(v_uv * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

struct Bunny {
    float x, y, vx, vy;
};

GLuint Program(const char* vertex, const char* fragment)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, Floor_Stage(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, Floor_Stage(GL_FRAGMENT_SHADER, fragment));
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) std::exit(6);
    return program;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bunny_floor <n> <size> <one|two|plain> [flush] [seconds]\n");
        return 2;
    }
    const int n = std::atoi(argv[1]), size = std::atoi(argv[2]);
    const std::string passes = argv[3];
    const long flushEvery = argc > 4 ? std::atol(argv[4]) : 0;
    const double seconds = argc > 5 ? std::atof(argv[5]) : 3.0;
    if (n < 1 || size < 1 || size > 256 || (passes != "one" && passes != "two" && passes != "plain") ||
        flushEvery < 0)
        return 2;
    const bool twoPasses = passes != "one";

    // The rasterizer's scene blocks stay in the heap from frame to frame, as
    // they do in the runner's process (see room_floor.cpp).
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    if (!Floor_OpenContext(kWidth, kHeight, false)) return 3;
    SDL_Window* window = SDL_GL_GetCurrentWindow();

    const GLuint sprites = Program(kFloorVertexQuads24, kFloorFragmentTexture);
    glUseProgram(sprites);
    glUniform2f(glGetUniformLocation(sprites, "u_scale"), 2.0f / kWidth, -2.0f / kHeight);
    glUniform1i(glGetUniformLocation(sprites, "u_texture"), 0);
    const GLuint present = Program(kVertexWhole, kFloorFragmentTexture);
    glUseProgram(present);
    glUniform1i(glGetUniformLocation(present, "u_texture"), 0);

    // The image: LÖVE's side's gradient, half transparent, nearest filtered.
    std::vector<uint32_t> px(size_t(size) * size_t(size));
    const int span = size > 1 ? size - 1 : 1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            px[size_t(y * size + x)] = 0x80000080u | uint32_t(x * 255 / span) << 16 | uint32_t(y * 255 / span) << 8;
    auto texture = [](int w, int h, const void* pixels) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        return t;
    };
    const GLuint image = texture(size, size, px.data());
    const GLuint surfaceTexture = texture(kWidth, kHeight, nullptr);
    GLuint surface = 0, depth = 0;
    glGenFramebuffers(1, &surface);
    glBindFramebuffer(GL_FRAMEBUFFER, surface);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surfaceTexture, 0);
    if (passes == "two") {
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 5;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    std::vector<Bunny> bunnies(static_cast<size_t>(n));
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float maxX = float(kWidth - size), maxY = float(kHeight - size), fsize = float(size);
    for (Bunny& b : bunnies) b = {unit(random) * maxX, unit(random) * maxY, unit(random) * 8 - 4, unit(random) * 8 - 4};

    const GLsizei vertices = GLsizei(n) * 6;
    const size_t frameBytes = size_t(vertices) * kStride;
    GLuint vao = 0, vbo = 0, emptyVao = 0;
    glGenVertexArrays(1, &emptyVao);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frameBytes), nullptr, GL_STREAM_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    std::vector<GLint> runFirst;
    std::vector<GLsizei> runCount;
    for (GLsizei f = 0; f < vertices; f += kRun) {
        runFirst.push_back(f);
        runCount.push_back(std::min(kRun, vertices - f));
    }
    // Runs drawn together between two flushes.
    const size_t runsPerFlush = flushEvery > 0 ? std::max<size_t>(1, size_t(flushEvery) / kRun) : runFirst.size();

    auto frame = [&] {
        for (Bunny& b : bunnies) {
            b.x += b.vx;
            b.y += b.vy;
            if (b.x < 0 || b.x > maxX) b.vx = -b.vx;
            if (b.y < 0 || b.y > maxY) b.vy = -b.vy;
        }
        glBindVertexArray(vao);
        auto* out = static_cast<unsigned char*>(glMapBufferRange(
            GL_ARRAY_BUFFER, 0, GLsizeiptr(frameBytes),
            GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT));
        if (!out) return;
        static const int kCorner[6] = {0, 1, 2, 1, 3, 2};
        static const float kU[4] = {0, 1, 0, 1}, kV[4] = {0, 0, 1, 1};
        for (const Bunny& b : bunnies) {
            for (int c : kCorner) {
                const float pos[3] = {b.x + kU[c] * fsize, b.y + kV[c] * fsize, 0.0f};
                const uint32_t white = 0xFFFFFFFFu;
                std::memcpy(out, pos, 12);
                std::memcpy(out + 12, &white, 4);
                std::memcpy(out + 16, &kU[c], 4);
                std::memcpy(out + 20, &kV[c], 4);
                out += kStride;
            }
        }
        glUnmapBuffer(GL_ARRAY_BUFFER);
        glBindFramebuffer(GL_FRAMEBUFFER, twoPasses ? surface : 0);
        glViewport(0, 0, kWidth, kHeight);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(sprites);
        glBindTexture(GL_TEXTURE_2D, image);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (size_t r = 0; r < runFirst.size(); r += runsPerFlush) {
            const size_t take = std::min(runsPerFlush, runFirst.size() - r);
            glMultiDrawArrays(GL_TRIANGLES, runFirst.data() + r, runCount.data() + r, GLsizei(take));
            if (flushEvery > 0) glFlush();
        }
        if (twoPasses) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDisable(GL_BLEND);
            glUseProgram(present);
            glBindTexture(GL_TEXTURE_2D, surfaceTexture);
            glBindVertexArray(emptyVao);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        SDL_GL_SwapWindow(window);
    };

    const FloorTimes times = Floor_TimeFrames(frame, seconds);
    if (!times.ok) return 8;
    const double perSpriteFrame = double(times.frames) * double(n);
    std::printf("frames_per_second %.2f\n", double(times.frames) / times.wall);
    std::printf("thread_cpu_ns_per_sprite %.1f\n", times.thread * 1e9 / perSpriteFrame);
    std::printf("cpu_ns_per_sprite %.1f\n", times.cpu * 1e9 / perSpriteFrame);
    std::fflush(stdout);
    std::_Exit(0);
}
