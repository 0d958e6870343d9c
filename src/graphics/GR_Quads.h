// Textured quads: the emitters that sprites, backgrounds, tiles, surfaces and
// text end up in. Each takes a texture id (a whole texture-table entry) or a
// texture-page entry (a trimmed piece of a page) and writes triangle lists of
// 24-byte vertices (TL, TR, BR, BR, BL, TL) into the batch. Angles are in
// radians. Every emitter returns false and draws nothing for a null entry, an
// id outside the table or a slot not in use.
#pragma once
#include <cstdint>

struct TPageEntry;

struct QuadVertex {
    float    x, y, z;
    uint32_t colour;   // 0xAARRGGBB
    float    u, v;
};
static_assert(sizeof(QuadVertex) == 24);

// While on, the emitters that carry corner ids mark each corner in the lowest
// bits of red and blue (TL 0, TR 1, BR 2, BL 3 as red bit * 2 + blue bit).
extern bool g_bShaderCornerIds;

// 0x00BBGGRR and alpha 0..1 to 0xAARRGGBB; alpha byte trunc(alpha * 255) kept
// in 0..255. Inline: the vertex writers call it once a vertex.
inline uint32_t GR_ColourToARGB(uint32_t colour, double alpha)
{
    const double a = alpha * 255.0;
    const uint32_t byte = a < 0 ? 0 : a >= 256 ? 255 : uint32_t(a);
    return (byte > 255 ? 255 : byte) << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

bool GR_Texture_Draw(int id, float x, float y);
bool GR_TPE_Draw(TPageEntry* e, float x, float y);
bool GR_TPE_DrawPos(TPageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                    uint32_t colour, double alpha);
bool GR_Texture_DrawExt(int id, float xo, float yo, float x, float y, float xs, float ys, float angle, uint32_t colour,
                        double alpha);
bool GR_TPE_DrawExt(TPageEntry* e, float xo, float yo, float x, float y, float xs, float ys, float angle,
                    uint32_t colour, double alpha);
bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xs,
                         float ys, float angle, uint32_t colour, double alpha);
bool GR_TPE_DrawPart(TPageEntry* e, float left, float top, float width, float height, float x, float y, float xs,
                     float ys, float angle, uint32_t colour, double alpha);
bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xs,
                            float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha);
bool GR_TPE_DrawGeneral(TPageEntry* e, float left, float top, float width, float height, float x, float y, float xs,
                        float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha);
bool GR_Texture_DrawTiled(int id, float xo, float yo, float x, float y, float xs, float ys, bool htiled, bool vtiled,
                          float rx, float ry, float rw, float rh, uint32_t colour, double alpha);
bool GR_TPE_DrawTiled(TPageEntry* e, float xo, float yo, float x, float y, float xs, float ys, bool htiled,
                      bool vtiled, uint32_t colour, double alpha);
