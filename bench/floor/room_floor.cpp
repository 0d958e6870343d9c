// The floor of the bouncing-sprites room (BM_Step of bench/room_draw.cpp and
// bench/room_draw.lua): the same frame with nothing but SDL and OpenGL.
//
//   room_floor <n> <size> <way> [seconds] [picture.ppm]
//
// Each frame n sprites of size x size move by their speeds and bounce at the
// edges of 960 x 540 (the start positions, speeds and rule of the Lua script,
// stepped in plain C++ over an array of structs), their quads are written
// into one vertex buffer and drawn by one draw call with the simplest program
// (one nearest-filtered texel, alpha blended) into an application surface:
// a 960 x 540 colour texture stored blue-first, as the runner's targets are,
// with a D24S8 depth-stencil attached (a game's device always binds one, and
// with one bound the software rasterizer keeps to its triangle path). The
// surface is cleared first (colour, depth and stencil, as the room's clear
// is), copied onto a texture standing for the back buffer by a framebuffer
// blit afterwards, and one pixel of the surface is read back to wait for the
// frame, as BM_Step does.
//
// way: <upload>-<layout>-<draw>, or "inst"
//   upload  orphan  glBufferData with the frame's vertices (a fresh store)
//           sub     glBufferSubData into one store of the frame's size
//           range   glMapBufferRange, invalidating and unsynchronised
//           map     a persistent, coherent mapping of three frames' room,
//                   written in place a third at a time
//           ring    the runner's pattern: batches of 2,048 quads, each sent
//                   by glBufferSubData into a 4 MiB buffer (a fresh store
//                   when it is full) and drawn by a call of its own
//   layout  24      the runner's 2D vertex: position (3 floats), colour
//                   (4 bytes, not read by the program, as the runner's
//                   program skips a colour that is white), texture
//                   coordinate (2 floats)
//           16      position (2 floats), texture coordinate (2 floats)
//   draw    plain   6 vertices a quad, one glDrawArrays
//           index   4 vertices a quad and a fixed index buffer, one
//                   glDrawElements
//           runs    6 vertices a quad, one glMultiDrawArrays in runs of 96
//                   vertices (how the runner draws a long triangle list);
//                   runsN in runs of N vertices (a multiple of 6)
//   inst    one position a sprite (2 floats) and a four-corner strip drawn
//           by glDrawArraysInstanced
//
// Prints "frames_per_second", and the CPU time per sprite per frame of the
// drawing thread ("thread_cpu_ns_per_sprite") and of the process, the
// rasterizer's threads included ("cpu_ns_per_sprite"). With a picture path,
// the surface after the last frame is written there (binary PPM). Exit
// status 0 when it drew; links SDL and GL alone.
#include "FloorGL.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 960, kHeight = 540;
constexpr int kMapFrames = 3;
constexpr int kRingBatchQuads = 2048;
constexpr size_t kRingBytes = size_t(4) << 20;

enum class Upload { Orphan, Sub, Range, Map, Ring };
enum class Draw { Plain, Index, Runs, Instanced };

struct Way {
    Upload upload = Upload::Orphan;
    int stride = 16;
    Draw draw = Draw::Plain;
    GLsizei run = 96;   // vertices a run when drawn in runs
};

bool ParseWay(const std::string& text, Way& way)
{
    if (text == "inst") {
        way = Way{Upload::Orphan, 8, Draw::Instanced};
        return true;
    }
    const size_t a = text.find('-'), b = text.rfind('-');
    if (a == std::string::npos || a == b) return false;
    const std::string upload = text.substr(0, a), layout = text.substr(a + 1, b - a - 1), draw = text.substr(b + 1);
    if (upload == "orphan") way.upload = Upload::Orphan;
    else if (upload == "sub") way.upload = Upload::Sub;
    else if (upload == "range") way.upload = Upload::Range;
    else if (upload == "map") way.upload = Upload::Map;
    else if (upload == "ring") way.upload = Upload::Ring;
    else return false;
    if (layout == "24") way.stride = 24;
    else if (layout == "16") way.stride = 16;
    else return false;
    if (draw == "plain") way.draw = Draw::Plain;
    else if (draw == "index") way.draw = Draw::Index;
    else if (draw.compare(0, 4, "runs") == 0) {
        way.draw = Draw::Runs;
        if (draw.size() > 4) way.run = GLsizei(std::atoi(draw.c_str() + 4));
        if (way.run < 6 || way.run % 6 != 0) return false;
    }
    else return false;
    return true;
}

// One position a sprite; the corner from the vertex's number in the strip.
const char* const kVertexInstanced =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_position;\n"
    "uniform vec2 u_scale;\n"
    "uniform float u_size;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "  v_uv = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
    "  gl_Position = vec4((a_position + v_uv * u_size) * u_scale + vec2(-1.0, 1.0), 0.0, 1.0);\n"
    "}\n";

struct Sprite {
    float x, y, h, v;
};

// The Lua script's start: a 31-bit linear congruential walk gives each
// sprite's position, then its two speeds, in that order.
std::vector<Sprite> StartSprites(int n, int size)
{
    std::vector<Sprite> s(static_cast<size_t>(n));
    uint64_t seed = 12345;
    auto next = [&seed](uint32_t m) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return uint32_t(seed % m);
    };
    for (Sprite& p : s) {
        p.x = float(next(uint32_t(kWidth - size)));
        p.y = float(next(uint32_t(kHeight - size)));
        p.h = float(int(next(9)) - 4) + 0.5f;
        p.v = float(int(next(9)) - 4) + 0.5f;
    }
    return s;
}

// Moves every sprite by its speeds; a sprite past an edge and still heading
// out turns back.
void Step(std::vector<Sprite>& sprites, float size)
{
    const float right = float(kWidth) - size, bottom = float(kHeight) - size;
    for (Sprite& p : sprites) {
        p.x += p.h;
        p.y += p.v;
        if ((p.x < 0 && p.h < 0) || (p.x > right && p.h > 0)) p.h = -p.h;
        if ((p.y < 0 && p.v < 0) || (p.y > bottom && p.v > 0)) p.v = -p.v;
    }
}

// Writes the sprites' corners at out: 4 (indexed) or 6 vertices a sprite of
// stride bytes, or one position a sprite. Returns the bytes written.
size_t WriteVertices(const std::vector<Sprite>& sprites, float size, const Way& way, unsigned char* out)
{
    unsigned char* const start = out;
    if (way.draw == Draw::Instanced) {
        for (const Sprite& p : sprites) {
            const float xy[2] = {p.x, p.y};
            std::memcpy(out, xy, sizeof xy);
            out += sizeof xy;
        }
        return size_t(out - start);
    }
    static const int kSix[6] = {0, 1, 2, 1, 3, 2}, kFour[4] = {0, 1, 2, 3};
    const int* order = way.draw == Draw::Index ? kFour : kSix;
    const int count = way.draw == Draw::Index ? 4 : 6;
    for (const Sprite& p : sprites) {
        const float xs[4] = {p.x, p.x + size, p.x, p.x + size}, ys[4] = {p.y, p.y, p.y + size, p.y + size};
        static const float us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
        for (int i = 0; i < count; ++i) {
            const int c = order[i];
            if (way.stride == 24) {
                const float pos[3] = {xs[c], ys[c], 0.0f};
                const uint32_t white = 0xFFFFFFFFu;
                const float uv[2] = {us[c], vs[c]};
                std::memcpy(out, pos, 12);
                std::memcpy(out + 12, &white, 4);
                std::memcpy(out + 16, uv, 8);
            } else {
                const float v[4] = {xs[c], ys[c], us[c], vs[c]};
                std::memcpy(out, v, 16);
            }
            out += way.stride;
        }
    }
    return size_t(out - start);
}

bool HasExtension(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))), name) == 0) return true;
    return false;
}

// A colour texture of the window's size, stored as the runner stores its
// targets (unsized RGBA given blue-first), as the colour of a framebuffer;
// with depth, a D24S8 renderbuffer as its depth-stencil.
GLuint Target(GLuint& texture, bool depth)
{
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (depth) {
        GLuint rb = 0;
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    }
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? fbo : 0;
}

bool WritePicture(const char* path, GLuint fbo)
{
    std::vector<unsigned char> px(size_t(kWidth) * kHeight * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    // Row 0 of the target is the room's top row (the projection flips y).
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) std::fwrite(&px[(size_t(y) * kWidth + size_t(x)) * 4], 1, 3, f);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Way way;
    if (argc < 4 || !ParseWay(argv[3], way)) {
        std::fprintf(stderr, "usage: room_floor <n> <size> <upload>-<24|16>-<plain|index|runs>|inst [seconds] [out.ppm]\n");
        return 2;
    }
    const int n = std::atoi(argv[1]), size = std::atoi(argv[2]);
    const double seconds = argc > 4 ? std::atof(argv[4]) : 2.0;
    const char* picture = argc > 5 ? argv[5] : nullptr;
    if (n < 0 || size < 1 || size > 256) return 2;

    // The software rasterizer allocates its frame's scene in 64 KiB blocks and
    // frees them when the frame is drawn; with the C library's default trim
    // threshold the heap would give those pages back every frame and fault
    // them in again. The runner's process keeps a higher threshold (glibc
    // raises it after its first large frees), so the floor keeps its heap too.
    // Setting the trim threshold stops glibc's raising of the mapping
    // threshold, which the runner's process also gets: raised by hand, so a
    // renewed 4 MiB store (the ring way) comes from the heap, not from fresh
    // pages.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    if (!Floor_OpenContext(kWidth, kHeight, false)) return 3;
    if (way.upload == Upload::Map && !HasExtension("GL_ARB_buffer_storage")) return 9;

    GLuint program = glCreateProgram();
    glAttachShader(program, Floor_Stage(GL_VERTEX_SHADER, way.draw == Draw::Instanced ? kVertexInstanced
                                                    : way.stride == 24          ? kFloorVertexQuads24
                                                                                : kFloorVertexQuads));
    glAttachShader(program, Floor_Stage(GL_FRAGMENT_SHADER, kFloorFragmentTexture));
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) return 6;
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "u_scale"), 2.0f / kWidth, -2.0f / kHeight);
    glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
    if (way.draw == Draw::Instanced) glUniform1f(glGetUniformLocation(program, "u_size"), float(size));

    // The image: the Lua script's gradient, half transparent, nearest filtered.
    std::vector<uint32_t> px(size_t(size) * size_t(size));
    const int span = size > 1 ? size - 1 : 1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            px[size_t(y * size + x)] = 0x80000080u | uint32_t(x * 255 / span) << 16 | uint32_t(y * 255 / span) << 8;
    GLuint image = 0;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &image);
    glBindTexture(GL_TEXTURE_2D, image);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());

    GLuint surfaceTexture = 0, backTexture = 0;
    const GLuint surface = Target(surfaceTexture, true), back = Target(backTexture, false);
    if (!surface || !back) return 5;
    glBindTexture(GL_TEXTURE_2D, image);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0.75f, 0.75f, 0.75f, 1.0f);
    glClearDepth(1.0);
    glClearStencil(0);

    // The vertex buffer and, drawn indexed, the fixed index buffer.
    std::vector<Sprite> sprites = StartSprites(n, size);
    const size_t perSprite = way.draw == Draw::Instanced ? 8 : size_t(way.stride) * (way.draw == Draw::Index ? 4 : 6);
    const size_t frameBytes = std::max<size_t>(perSprite * size_t(n), 64);
    std::vector<unsigned char> staging(frameBytes);
    GLuint vao = 0, vbo = 0, ibo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    unsigned char* mapped = nullptr;
    if (way.upload == Upload::Map) {
        const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glBufferStorage(GL_ARRAY_BUFFER, GLsizeiptr(frameBytes * kMapFrames), nullptr, flags);
        mapped = static_cast<unsigned char*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(frameBytes * kMapFrames), flags));
        if (!mapped) return 9;
    } else {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frameBytes), nullptr, GL_STREAM_DRAW);
    }
    GLenum indexType = GL_UNSIGNED_SHORT;
    if (way.draw == Draw::Index) {
        const bool wide = size_t(n) * 4 > 65536;
        indexType = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        std::vector<uint32_t> index32;
        std::vector<uint16_t> index16;
        for (uint32_t q = 0; q < uint32_t(n); ++q)
            for (uint32_t k : {0u, 1u, 2u, 1u, 3u, 2u}) {
                if (wide) index32.push_back(q * 4 + k);
                else index16.push_back(uint16_t(q * 4 + k));
            }
        glGenBuffers(1, &ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        if (wide) glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index32.size() * 4), index32.data(), GL_STATIC_DRAW);
        else glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index16.size() * 2), index16.data(), GL_STATIC_DRAW);
    }
    // Where the attributes of the frame's vertices start in the buffer
    // (the persistent mapping moves a third on each frame).
    auto point = [&](size_t base) {
        if (way.draw == Draw::Instanced) {
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<void*>(base));
            glVertexAttribDivisor(0, 1);
        } else {
            glVertexAttribPointer(0, way.stride == 24 ? 3 : 2, GL_FLOAT, GL_FALSE, way.stride, reinterpret_cast<void*>(base));
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, way.stride, reinterpret_cast<void*>(base + (way.stride == 24 ? 16 : 8)));
            glEnableVertexAttribArray(1);
        }
        glEnableVertexAttribArray(0);
    };
    point(0);
    const GLsizei vertices = GLsizei(n) * 6;
    std::vector<GLint> runFirst;
    std::vector<GLsizei> runCount;
    for (GLsizei f = 0; f < vertices; f += way.run) {
        runFirst.push_back(f);
        runCount.push_back(std::min(way.run, vertices - f));
    }

    if (way.upload == Upload::Ring) {
        if (way.draw != Draw::Plain && way.draw != Draw::Runs) return 2;
        glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW);
    }
    size_t ringPos = 0;
    const float fsize = float(size);
    int mapFrame = 0;
    GLint first = 0;   // the frame's first vertex in the buffer
    auto frame = [&] {
        Step(sprites, fsize);
        size_t bytes = 0;
        switch (way.upload) {
        case Upload::Orphan:
            bytes = WriteVertices(sprites, fsize, way, staging.data());
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frameBytes), staging.data(), GL_STREAM_DRAW);
            break;
        case Upload::Sub:
            bytes = WriteVertices(sprites, fsize, way, staging.data());
            glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), staging.data());
            break;
        case Upload::Range: {
            void* p = glMapBufferRange(GL_ARRAY_BUFFER, 0, GLsizeiptr(frameBytes),
                                       GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
            if (p) bytes = WriteVertices(sprites, fsize, way, static_cast<unsigned char*>(p));
            glUnmapBuffer(GL_ARRAY_BUFFER);
            break;
        }
        case Upload::Map: {
            // The draw starts a third further on; the attributes stay put
            // (instances have no first-instance offset in GL 3.3: theirs move).
            bytes = WriteVertices(sprites, fsize, way, mapped + frameBytes * size_t(mapFrame));
            if (way.draw == Draw::Instanced) point(frameBytes * size_t(mapFrame));
            else first = GLint(size_t(mapFrame) * frameBytes / size_t(way.stride));
            mapFrame = (mapFrame + 1) % kMapFrames;
            break;
        }
        case Upload::Ring: bytes = WriteVertices(sprites, fsize, way, staging.data()); break;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, surface);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        if (n > 0 && way.upload == Upload::Ring) {
            const size_t batchBytes = size_t(kRingBatchQuads) * perSprite;
            for (size_t at = 0; at < bytes; at += batchBytes) {
                const size_t chunk = std::min(batchBytes, bytes - at);
                if (ringPos + chunk > kRingBytes) {
                    glBufferData(GL_ARRAY_BUFFER, kRingBytes, nullptr, GL_STREAM_DRAW);
                    ringPos = 0;
                }
                glBufferSubData(GL_ARRAY_BUFFER, GLintptr(ringPos), GLsizeiptr(chunk), staging.data() + at);
                const GLint start = GLint(ringPos / size_t(way.stride));
                const GLsizei count = GLsizei(chunk / size_t(way.stride));
                if (way.draw == Draw::Runs) {
                    GLsizei runs = 0;
                    for (GLsizei f = 0; f < count; f += way.run, ++runs) {
                        runFirst[size_t(runs)] = start + f;
                        runCount[size_t(runs)] = std::min(way.run, count - f);
                    }
                    glMultiDrawArrays(GL_TRIANGLES, runFirst.data(), runCount.data(), runs);
                } else {
                    glDrawArrays(GL_TRIANGLES, start, count);
                }
                // The next batch starts on a whole vertex past a 16-byte boundary.
                ringPos = ((ringPos + chunk + 15) & ~size_t(15));
                ringPos = (ringPos + size_t(way.stride) - 1) / size_t(way.stride) * size_t(way.stride);
            }
        } else if (n > 0) {
            switch (way.draw) {
            case Draw::Plain: glDrawArrays(GL_TRIANGLES, first, vertices); break;
            case Draw::Runs:
                for (size_t r = 0; r < runFirst.size(); ++r) runFirst[r] = first + GLint(r) * way.run;
                glMultiDrawArrays(GL_TRIANGLES, runFirst.data(), runCount.data(), GLsizei(runFirst.size()));
                break;
            case Draw::Index: glDrawElementsBaseVertex(GL_TRIANGLES, vertices, indexType, nullptr, first); break;
            case Draw::Instanced: glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, n); break;
            }
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, back);
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        uint32_t pixel = 0;
        glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
        return pixel;
    };

    const FloorTimes times = Floor_TimeFrames(frame, seconds);
    if (!times.ok) return 8;
    const double perSpriteFrame = double(times.frames) * double(n > 0 ? n : 1);
    std::printf("frames_per_second %.1f\n", double(times.frames) / times.wall);
    std::printf("thread_cpu_ns_per_sprite %.1f\n", times.thread * 1e9 / perSpriteFrame);
    std::printf("cpu_ns_per_sprite %.1f\n", times.cpu * 1e9 / perSpriteFrame);
    std::fflush(stdout);
    if (picture && !WritePicture(picture, surface)) return 10;
    std::_Exit(0);
}
