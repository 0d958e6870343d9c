// The floor of the sprite benchmarks (bench_sprites): the same 10,000 n x n
// textured, alpha-blended quads a frame as BM_SpriteDrawGL and LÖVE draw, at
// the same positions into a 960 x 540 target with one pixel read back a
// frame, drawn the cheapest ways OpenGL 3.3 offers and with nothing else
// around them: SDL's offscreen driver, one context, one program, the
// vertices built once before the first frame.
//
//   sprites_floor <n> <way> <target>
//
// ways:
//   one16     one prebuilt buffer, one glDrawArrays: 6 vertices a quad of
//             position (2 floats) and texture coordinate (2 floats), 16 bytes
//   runs16    the same buffer drawn by one glMultiDrawArrays in runs of 1,020
//             vertices (170 quads): the software rasterizer draws a run whose
//             length is a multiple of 6 as rectangles where it can
//   index16   one glDrawElements, 4 vertices a quad and 6 indices
//   runs24    runs16 with the runner's 2D layout: position (3 floats), colour
//             (4 bytes), texture coordinate (2 floats), 24 bytes
//   stream24  the runner's pattern with nothing of the runner: the 24-byte
//             vertices sent again each frame as 10 batches of 1,000 quads
//             (glBufferSubData into one buffer), one glMultiDrawArrays in
//             runs of 96 vertices a batch
// targets:
//   rgba      GL_RGBA8 (the driver stores red first)
//   bgra      unsized GL_RGBA given as GL_BGRA (the driver stores blue first,
//             the order the software rasterizer's rectangle path needs)
//
// It draws for two seconds and prints "sprites_per_second", and the CPU time
// per sprite over the timed frames of the process ("cpu_ns_per_sprite", the
// driver's threads included) and of the drawing thread alone
// ("thread_cpu_ns_per_sprite"). Exit status 0 when it drew.
#include "FloorGL.h"
#include "../LovePositions.h"

#include <malloc.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

namespace {

constexpr int kWidth = 960, kHeight = 540, kBatch = 1000, kBatchesPerFrame = 10;

// The 24-byte vertex of the runner's layout: position with depth, colour and
// texture coordinates (the 16-byte one is the shared quad shader's).
const char* const kVertex24 =
    "#version 330 core\n"
    "layout(location = 0) in vec3 a_position;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_colour;\n"
    "uniform vec2 u_scale;\n"
    "out vec2 v_uv;\n"
    "out vec4 v_colour;\n"
    "void main() {\n"
    "  v_uv = a_uv;\n"
    "  v_colour = a_colour;\n"
    "  gl_Position = vec4(a_position.xy * u_scale + vec2(-1.0, 1.0), a_position.z, 1.0);\n"
    "}\n";

const char* const kFragment24 =
    "#version 330 core\n"
    "uniform sampler2D u_texture;\n"
    "in vec2 v_uv;\n"
    "in vec4 v_colour;\n"
    "out vec4 o_colour;\n"
    "void main() { o_colour = texture(u_texture, v_uv) * v_colour; }\n";

struct Vertex16 {
    float x, y, u, v;
};
struct Vertex24 {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// The positions the runner's benchmark and LÖVE's script use.
std::vector<std::pair<float, float>> Positions() { return Bench_LovePositions(kBatch); }

// The quad's corners in the order top left, top right, bottom left, bottom right.
template <class V>
void Corners(float x, float y, float n, V out[4])
{
    const float xs[4] = {x, x + n, x, x + n}, ys[4] = {y, y, y + n, y + n};
    const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        out[i] = V{};
        out[i].x = xs[i];
        out[i].y = ys[i];
        out[i].u = us[i];
        out[i].v = vs[i];
        if constexpr (sizeof(V) == sizeof(Vertex24)) out[i].colour = 0xFFFFFFFFu;
    }
}

// 6 vertices a quad (two triangles), or 4 with index to fill.
template <class V>
std::vector<V> Quads(const std::vector<std::pair<float, float>>& pos, int batches, float n, bool indexed)
{
    std::vector<V> v;
    for (int b = 0; b < batches; ++b)
        for (const auto& [x, y] : pos) {
            V c[4];
            Corners(x, y, n, c);
            if (indexed) {
                v.insert(v.end(), c, c + 4);
            } else {
                for (int k : {0, 1, 2, 1, 3, 2}) v.push_back(c[k]);
            }
        }
    return v;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: sprites_floor <n> one16|runs16|index16|runs24|stream24 rgba|bgra\n");
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const std::string way = argv[2], targetFormat = argv[3];
    if (n < 1 || n > 64 || (way != "one16" && way != "runs16" && way != "index16" && way != "runs24" && way != "stream24") ||
        (targetFormat != "rgba" && targetFormat != "bgra"))
        return 2;
    const bool wide = way == "runs24" || way == "stream24", indexed = way == "index16", stream = way == "stream24";
    const GLsizei run = way == "one16" || indexed ? 0 : stream ? 96 : 1020;

    // The software rasterizer allocates its frame's scene in 64 KiB blocks and
    // frees them when the frame is drawn; with the C library's default trim
    // threshold the heap gives those pages back every frame and faults them
    // in again the next, which costs a third of the frame here. The runner's
    // process keeps a higher threshold (glibc raises it after its first large
    // frees), so the floor keeps its heap too.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    if (!Floor_OpenContext(1, 1, true)) return 3;

    // The program.
    GLuint program = glCreateProgram();
    glAttachShader(program, Floor_Stage(GL_VERTEX_SHADER, wide ? kVertex24 : kFloorVertexQuads));
    glAttachShader(program, Floor_Stage(GL_FRAGMENT_SHADER, wide ? kFragment24 : kFloorFragmentTexture));
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) return 6;
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "u_scale"), 2.0f / kWidth, -2.0f / kHeight);
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);

    // The image: the benchmark's pattern, half transparent.
    std::vector<uint32_t> px(size_t(n * n));
    const int d = n > 1 ? n - 1 : 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            px[size_t(y * n + x)] = 0x80000000u | uint32_t(x * 255 / d) << 16 | uint32_t(y * 255 / d) << 8 | 0x80u;
    GLuint texture;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, n, n, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());

    // The target.
    GLuint target, fbo;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, targetFormat == "bgra" ? GL_RGBA : GL_RGBA8, kWidth, kHeight, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 7;
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // The vertices.
    const auto pos = Positions();
    GLuint vao, vbo, ibo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    std::vector<Vertex24> wideVertices;
    GLsizei count = 0;
    if (wide) {
        // Streamed: one batch's vertices, sent ten times a frame.
        wideVertices = Quads<Vertex24>(pos, stream ? 1 : kBatchesPerFrame, float(n), false);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(wideVertices.size() * sizeof(Vertex24)),
                     stream ? nullptr : wideVertices.data(), stream ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex24), reinterpret_cast<void*>(0));
        glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex24), reinterpret_cast<void*>(12));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex24), reinterpret_cast<void*>(16));
        glEnableVertexAttribArray(2);
        count = GLsizei(wideVertices.size());
    } else {
        const std::vector<Vertex16> v = Quads<Vertex16>(pos, kBatchesPerFrame, float(n), indexed);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(Vertex16)), v.data(), GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex16), reinterpret_cast<void*>(0));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex16), reinterpret_cast<void*>(8));
        count = GLsizei(v.size());
        if (indexed) {
            std::vector<uint32_t> index;
            for (uint32_t q = 0; q < uint32_t(v.size() / 4); ++q)
                for (uint32_t k : {0u, 1u, 2u, 1u, 3u, 2u}) index.push_back(q * 4 + k);
            glGenBuffers(1, &ibo);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index.size() * 4), index.data(), GL_STATIC_DRAW);
            count = GLsizei(index.size());
        }
    }
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);

    // The runs of a draw of count vertices from first.
    std::vector<GLint> runFirst;
    std::vector<GLsizei> runCount;
    if (run)
        for (GLsizei f = 0; f < count; f += run) {
            runFirst.push_back(f);
            runCount.push_back(std::min(run, count - f));
        }

    auto frame = [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (stream) {
            for (int b = 0; b < kBatchesPerFrame; ++b) {
                glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(wideVertices.size() * sizeof(Vertex24)),
                                wideVertices.data());
                glMultiDrawArrays(GL_TRIANGLES, runFirst.data(), runCount.data(), GLsizei(runFirst.size()));
            }
        } else if (indexed) {
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
        } else if (run) {
            glMultiDrawArrays(GL_TRIANGLES, runFirst.data(), runCount.data(), GLsizei(runFirst.size()));
        } else {
            glDrawArrays(GL_TRIANGLES, 0, count);
        }
        uint32_t pixel = 0;
        glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
        return pixel;
    };

    const FloorTimes times = Floor_TimeFrames(frame, 2.0);
    if (!times.ok) return 8;
    const double sprites = double(times.frames) * kBatch * kBatchesPerFrame;
    std::printf("sprites_per_second %.0f\n", sprites / times.wall);
    std::printf("cpu_ns_per_sprite %.1f\n", times.cpu * 1e9 / sprites);
    std::printf("thread_cpu_ns_per_sprite %.1f\n", times.thread * 1e9 / sprites);
    std::fflush(stdout);
    std::_Exit(0);
}
