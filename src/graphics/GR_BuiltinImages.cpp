#include "graphics/GR_BuiltinImages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/Console.h"

namespace {

constexpr int N = kBuiltinShapeSize;
constexpr float kC = N / 2.0f;   // the centre, between the middle pixels

// Deterministic value noise in 0..1, smooth over cells of the given size.
float Hash(int x, int y, int seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float Noise(float x, float y, float cell, int seed)
{
    const float fx = x / cell, fy = y / cell;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    const float tx = fx - float(ix), ty = fy - float(iy);
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed), c = Hash(ix, iy + 1, seed),
                d = Hash(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Coverage of a shape by 4 x 4 samples per pixel; inside(x, y) in pixel units.
float Cover(int px, int py, const std::function<bool(float, float)>& inside)
{
    int hits = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) hits += inside(float(px) + (float(sx) + 0.5f) / 4, float(py) + (float(sy) + 0.5f) / 4);
    return float(hits) / 16.0f;
}

bool InStar(float x, float y, int points, float outer, float inner)
{
    const float dx = x - kC, dy = y - kC;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r > outer) return false;
    float a = std::atan2(dy, dx) + float(M_PI) / 2;   // a point straight up
    const float step = 2 * float(M_PI) / float(points);
    a = std::fmod(std::fmod(a, step) + step, step);
    // Distance to the edge between an outer and an inner point, by interpolating in angle.
    const float t = std::fabs(a - step / 2) / (step / 2);   // 1 at a point, 0 between points
    const float edge = inner + (outer - inner) * t * t;
    return r <= edge;
}

// The alpha (0..1) of pixel (x, y) of shape s.
float Alpha(int s, int x, int y)
{
    const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
    const float dx = fx - kC, dy = fy - kC;
    const float r = std::sqrt(dx * dx + dy * dy);
    switch (s) {
    case 0:   // pixel: a small square dot
        return (std::fabs(dx) < 2 && std::fabs(dy) < 2) ? 1.0f : 0.0f;
    case 1:   // disk
        return Cover(x, y, [](float u, float v) { return (u - kC) * (u - kC) + (v - kC) * (v - kC) <= 30.0f * 30.0f; });
    case 2:   // square
        return (x >= 2 && y >= 2 && x < N - 2 && y < N - 2) ? 1.0f : 0.0f;
    case 3:   // line: horizontal, soft at its ends
        return Clamp01(1.0f - std::fabs(dy) / 3.0f) * Clamp01((kC - std::fabs(dx)) / 6.0f);
    case 4:   // star: five points
        return Cover(x, y, [](float u, float v) { return InStar(u, v, 5, 30, 12); });
    case 5:   // circle: an outline
        return Cover(x, y, [](float u, float v) {
            const float d = std::sqrt((u - kC) * (u - kC) + (v - kC) * (v - kC));
            return d <= 30 && d >= 26;
        });
    case 6:   // ring: soft both sides
        return Clamp01(1.0f - std::fabs(r - 22.0f) / 8.0f);
    case 7:   // sphere: fading from the centre
        return Clamp01(1.0f - r / 31.0f);
    case 8: {  // flare: a bright core with four rays
        const float core = Clamp01(1.0f - r / 12.0f);
        const float rays = Clamp01(1.0f - std::min(std::fabs(dx), std::fabs(dy)) / 2.0f) * Clamp01(1.0f - r / 31.0f);
        return Clamp01(core + rays);
    }
    case 9: {  // spark: thin rays in eight directions
        const float diag = std::fabs(std::fabs(dx) - std::fabs(dy)) / std::sqrt(2.0f);
        const float axis = std::min(std::fabs(dx), std::fabs(dy));
        const float ray = Clamp01(1.0f - std::min(axis, diag * 1.5f) / 1.5f);
        return Clamp01(ray * Clamp01(1.0f - r / 31.0f) + Clamp01(1.0f - r / 5.0f));
    }
    case 10: {  // explosion: a ragged disc
        const float edge = 20.0f + 10.0f * Noise(std::atan2(dy, dx) * 12 + 40, 0, 1.7f, 10);
        return Clamp01((edge - r) / 3.0f) * (0.6f + 0.4f * Noise(fx, fy, 6, 11));
    }
    case 11: {  // cloud: soft lumps
        const float n = Noise(fx, fy, 12, 21) * 0.7f + Noise(fx, fy, 5, 22) * 0.3f;
        return Clamp01((1.0f - r / 31.0f) * 1.6f * n);
    }
    case 12: {  // smoke: thinner and wispier than cloud
        const float n = Noise(fx, fy, 8, 31) * 0.6f + Noise(fx, fy, 3, 32) * 0.4f;
        return Clamp01((1.0f - r / 31.0f) * (n - 0.25f) * 1.8f);
    }
    case 13: {  // snow: a six-armed flake
        float best = 1e9f;
        for (int k = 0; k < 6; ++k) {
            const float a = float(k) * float(M_PI) / 3;
            const float ux = std::cos(a), uy = std::sin(a);
            const float along = dx * ux + dy * uy, across = std::fabs(-dx * uy + dy * ux);
            if (along >= 0 && along <= 28) best = std::min(best, across);
        }
        return Clamp01(1.5f - best) + Clamp01(1.0f - r / 4.0f);
    }
    default:  // 14: no shape of its own
        return 0.0f;
    }
}

uint8_t s_fontRects[kBuiltinFontGlyphs * 4];

// Unicode of the characters 128..136 of Windows-1252 (0 where it has none).
constexpr uint32_t kHigh[9] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6};

// Renders the glyph sheet into rgba (white, coverage as alpha) and fills the
// rectangle table: rows 16 pixels apart, each glyph as wide as its advance.
void DrawFontSheet(uint8_t* rgba)
{
    constexpr int W = kBuiltinFontWidth, H = kBuiltinFontHeight, kRow = 16, kCell = 15;
    for (int i = 0; i < W * H; ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = 0;
    }
    std::memset(s_fontRects, 0, sizeof s_fontRects);
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    const char* paths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
    if (FT_Init_FreeType(&lib) != 0) return;
    for (const char* path : paths)
        if (FT_New_Face(lib, path, 0, &face) == 0) break;
    if (!face) {
        g_DebugConsole->Output("Built-in font: no DejaVu Sans font file; its glyphs stay blank\n");
        FT_Done_FreeType(lib);
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, 12);
    const int ascent = int((face->size->metrics.ascender + 63) >> 6);
    int x = 0, y = 1;
    for (int c = kBuiltinFontFirst; c <= kBuiltinFontLast; ++c) {
        const uint32_t code = c < 127 ? uint32_t(c) : c >= 128 ? kHigh[c - 128] : 0;
        int advance = 4;
        const bool loaded = code && FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0;
        if (loaded) advance = std::max(1, int((face->glyph->advance.x + 63) >> 6));
        if (x + advance > W) {
            x = 0;
            y += kRow;
        }
        if (y + kCell > H) break;
        if (loaded) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            for (int r = 0; r < int(bm.rows); ++r)
                for (int col = 0; col < int(bm.width); ++col) {
                    const int px = x + face->glyph->bitmap_left + col, py = y + ascent - face->glyph->bitmap_top + r;
                    if (px < x || px >= x + advance || py < y || py >= y + kCell) continue;   // stay in the cell
                    rgba[(size_t(py) * W + size_t(px)) * 4 + 3] = bm.buffer[r * bm.pitch + col];
                }
        }
        uint8_t* rect = &s_fontRects[(c - kBuiltinFontFirst) * 4];
        rect[0] = uint8_t(x);
        rect[1] = uint8_t(y);
        rect[2] = uint8_t(advance);
        rect[3] = uint8_t(kCell);
        x += advance + 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

std::vector<uint8_t> MakeTable()
{
    const size_t block = 16 + size_t(N) * N * 4;
    const size_t fontBlock = 16 + size_t(kBuiltinFontWidth) * kBuiltinFontHeight * 4;
    const size_t header = 4 + 8 * size_t(kBuiltinShapeCount + 1);
    std::vector<uint8_t> t(header + block * kBuiltinShapeCount + fontBlock);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&t[at], &v, 4); };
    auto raw = [&](size_t at, int w, int h) {
        std::memcpy(&t[at], "RAW ", 4);
        put(at + 4, uint32_t(w));
        put(at + 8, uint32_t(h));
        put(at + 12, 0);
    };
    put(0, kBuiltinShapeCount + 1);
    for (int s = 0; s < kBuiltinShapeCount; ++s) {
        const size_t at = header + block * size_t(s);
        put(4 + 8 * size_t(s), uint32_t(block));
        put(8 + 8 * size_t(s), uint32_t(at));
        raw(at, N, N);
        uint8_t* px = &t[at + 16];
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                uint8_t* p = px + (size_t(y) * N + size_t(x)) * 4;
                p[0] = p[1] = p[2] = 255;   // red, green, blue, alpha
                p[3] = uint8_t(std::lround(Clamp01(Alpha(s, x, y)) * 255.0f));
            }
    }
    const size_t fontAt = header + block * kBuiltinShapeCount;
    put(4 + 8 * size_t(kBuiltinFontImage), uint32_t(fontBlock));
    put(8 + 8 * size_t(kBuiltinFontImage), uint32_t(fontAt));
    raw(fontAt, kBuiltinFontWidth, kBuiltinFontHeight);
    DrawFontSheet(&t[fontAt + 16]);
    return t;
}

const std::vector<uint8_t>& Table()
{
    static const std::vector<uint8_t> table = MakeTable();
    return table;
}

}  // namespace

void GR_BuiltinImages_StartMaking()
{
    // Whoever asks for the table before the thread is done waits for it (a
    // local static is made once, and others wait for its making); at the
    // program's end the future waits for the thread.
    static std::future<void> making = std::async(std::launch::async, [] { (void)Table(); });
}

const uint8_t* GR_BuiltinImageTable(size_t& size)
{
    size = Table().size();
    return Table().data();
}

const uint8_t* GR_BuiltinFontRects()
{
    (void)Table();
    return s_fontRects;
}
