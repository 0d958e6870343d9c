// The draws of a background: each hands its image to the quad renderer, from
// the page entry for package backgrounds, from the own texture otherwise.
#include "sprites/Background.h"

#include "graphics/GR_Quads.h"
#include "graphics/GR_Texture.h"

namespace {

// Single-precision pi is 3.14159274 rather than 3.14159265, so angles turned into radians here
// carry that constant's rounding.
constexpr double kPiSingle = 3.1415927410125732;   // pi in single precision, used as a double

// Multiplies and divides in double and rounds to float once at the end, so 90 degrees becomes
// about 1.5707964 and 180 gives back single-precision pi.
float Radians(float degrees) { return float(double(degrees) * kPiSingle / 180.0); }

// The GR_TPE draws take a non-const entry while GetPageEntry answers a const one. The cast is
// allowed because m_entry itself points at a non-const TPageEntry.
TPageEntry* Entry(const CBackground* b) { return const_cast<TPageEntry*>(b->GetPageEntry()); }

// Narrowing the 64-bit texture value loses nothing here: the callers reach this after finding
// m_entry null, when GetTexture answers the own texture id, an int that is -1 without a texture.
int Texture(const CBackground* b) { return int(b->GetTexture()); }

} // namespace

void CBackground::Draw(float x, float y)
{
    if (m_entry) GR_TPE_Draw(Entry(this), x, y);
    else GR_Texture_Draw(Texture(this), x, y);
}

void CBackground::DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const float rad = Radians(angle);
    if (m_entry) GR_TPE_DrawExt(Entry(this), 0, 0, x, y, xscale, yscale, rad, colour, alpha);
    else GR_Texture_DrawExt(Texture(this), 0, 0, x, y, xscale, yscale, rad, colour, alpha);
}

void CBackground::DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha)
{
    // Also keeps the divisions below away from zero: a background whose download has not arrived
    // is still 0 x 0.
    if (width <= 0 || height <= 0 || m_width <= 0 || m_height <= 0) return;
    // The stretch is an ordinary scaled draw: a background 64 wide asked to fill 160 gets xs = 160
    // / 64 = 2.5.
    const float xs = width / float(m_width), ys = height / float(m_height);
    if (m_entry) GR_TPE_DrawExt(Entry(this), 0, 0, x, y, xs, ys, 0, colour, alpha);
    else GR_Texture_DrawExt(Texture(this), 0, 0, x, y, xs, ys, 0, colour, alpha);
}

void CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha)
{
    if (m_entry) GR_TPE_DrawPart(Entry(this), left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
    else GR_Texture_DrawPart(Texture(this), left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale,
                              float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha)
{
    // The renderer takes radians, so this is where the angle in degrees is converted.
    const float rad = Radians(angle);
    if (m_entry)
        GR_TPE_DrawGeneral(Entry(this), left, top, width, height, x, y, xscale, yscale, rad, c1, c2, c3, c4, alpha);
    else
        GR_Texture_DrawGeneral(Texture(this), left, top, width, height, x, y, xscale, yscale, rad, c1, c2, c3, c4,
                               alpha);
}

void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float rx,
                            float ry, float rw, float rh, uint32_t colour, float alpha)
{
    // The entry's tiled draw covers the current view bounds; the region is the texture draw's.
    if (m_entry) GR_TPE_DrawTiled(Entry(this), 0, 0, x, y, xscale, yscale, htiled, vtiled, colour, alpha);
    else GR_Texture_DrawTiled(Texture(this), 0, 0, x, y, xscale, yscale, htiled, vtiled, rx, ry, rw, rh, colour, alpha);
}
