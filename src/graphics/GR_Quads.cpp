/*
 * Draws textures and texture-page entries as textured quads in the vertex batch. A draw looks up
 * the texture's record, places four corners in the order top left, top right, bottom right, bottom
 * left, turns pixel positions into texture coordinates with uScale and vScale, and passes all this
 * to EmitQuad. The tiled draws fill their batch memory themselves. False means there was no
 * texture, the request was refused or the batch gave no room; true can also mean that nothing was
 * left to draw. Depth comes from g_DrawingDepth, and g_bShaderCornerIds can alter the vertex
 * colours.
 */
#include "graphics/GR_Quads.h"

#include <algorithm>
#include <cmath>

#include "core/RealConvert.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Texture.h"

// While set, quads whose caller asks for it carry their corner number in the lowest bits of red
// and blue.
bool g_bShaderCornerIds = false;

namespace {

constexpr uint32_t kMaxTiledVertices = 65536;
// More tiles than this in one tiled draw (a tiny step over a large region)
// would take minutes and gigabytes; such a draw is refused.
constexpr double kMaxTiles = 4.0 * 1024 * 1024;

struct Corner { float x, y; };

// The page of an entry, when it is a texture in use.
TextureEntry* PageOf(const TPageEntry* e) { return e ? GR_Texture_Entry(e->tp) : nullptr; }

// Replaces the lowest bit of red with the high bit of the corner number and that of blue with the
// low bit, so a channel changes by 1 at most. White, 0xFFFFFFFF, becomes 0xFFFFFFFE at corner 2,
// where red's bit is 1 and blue's is 0.
uint32_t WithCornerId(uint32_t c, int corner)
{
    const uint32_t red = uint32_t(corner >> 1), blue = uint32_t(corner & 1);
    return (c & ~0x00010001u) | red << 16 | blue;
}

// Writes one quad (TL, TR, BR, BR, BL, TL) into v.
void WriteQuad(QuadVertex* v, const Corner p[4], float u0, float v0, float u1, float v1, const uint32_t c[4],
               bool cornerIds)
{
    const float z = g_DrawingDepth;
    // The numbers go into a copy because a tiled draw passes the same four colours again for its
    // next quad.
    uint32_t col[4] = {c[0], c[1], c[2], c[3]};
    if (cornerIds && g_bShaderCornerIds)
        for (int i = 0; i < 4; ++i) col[i] = WithCornerId(col[i], i);
    const QuadVertex tl{p[0].x, p[0].y, z, col[0], u0, v0}, tr{p[1].x, p[1].y, z, col[1], u1, v0},
        br{p[2].x, p[2].y, z, col[2], u1, v1}, bl{p[3].x, p[3].y, z, col[3], u0, v1};
    v[0] = tl;
    v[1] = tr;
    v[2] = br;
    v[3] = br;
    v[4] = bl;
    v[5] = tl;
}

// Requests room for one quad and fills it. The stride of 24 has to match QuadVertex.
bool EmitQuad(CTexture* t, const Corner p[4], float u0, float v0, float u1, float v1, const uint32_t c[4],
              bool cornerIds)
{
    auto* v = static_cast<QuadVertex*>(GR_Batch_Alloc(kBatchTriangles, t, 24, 6));
    if (!v) return false;
    WriteQuad(v, p, u0, v0, u1, v1, c, cornerIds);
    return true;
}

// Corners of a box relative to (x, y), rotated by angle unless it is below the threshold.
void Transformed(Corner p[4], float x, float y, float dx0, float dy0, float dx1, float dy1, float angle,
                 float threshold)
{
    const float dx[4] = {dx0, dx1, dx1, dx0}, dy[4] = {dy0, dy0, dy1, dy1};
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) p[i] = {x + dx[i], y + dy[i]};
        return;
    }
    // The angle is in radians, and a positive one turns towards smaller y: at a quarter turn the
    // offset (10, 0) becomes (0, -10).
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i) p[i] = {x + dx[i] * c + dy[i] * s, y - dx[i] * s + dy[i] * c};
}

// Rounds the alpha to the nearest byte, so 0.5 gives 128 where cutting off would give 127.
uint32_t RoundedAlphaARGB(uint32_t colour, double alpha)
{
    double a = std::floor(alpha * 255.0 + 0.5);
    // The limits are applied before the conversion, since a double outside the range of the
    // unsigned type has no defined result.
    uint32_t byte = a <= 0 ? 0 : a >= 255 ? 255 : uint32_t(a);
    return byte << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// Clips a part given in full-frame coordinates to the trimmed piece. Returns
// false when nothing of it remains.
bool ClipPart(TPageEntry* e, float& left, float& top, float& width, float& height, float& x, float& y, float xs,
              float ys, float angle, float& offX, float& offY)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // The part begins before the stored piece, in the trimmed margin. With xOffset 10, a part from
    // 4 with width 20 loses 6: the width becomes 14, offX is 0, and at angle 0 and scale 1 x moves
    // 6 to the right, so the remaining pixels keep their place.
    if (float(e->xOffset) > left) {
        const float d = float(e->xOffset) - left;
        width -= d;
        offX = 0;
        x += std::trunc(d * c * xs);
        y -= std::trunc(d * s * ys);
    } else {
        // The part begins inside the piece: with xOffset 10 and left 15, reading starts 5 pixels
        // into it.
        offX = left - float(e->xOffset);
    }
    if (float(e->yOffset) > top) {
        const float d = float(e->yOffset) - top;
        height -= d;
        offY = 0;
        x += std::trunc(d * s * xs);
        y += std::trunc(d * c * ys);
    } else {
        offY = top - float(e->yOffset);
    }
    // What remains of the piece past the offset: reading further would show
    // the neighbouring pieces of the page.
    width = std::min(width, float(e->cropWidth) - offX);
    height = std::min(height, float(e->cropHeight) - offY);
    return width > 0 && height > 0;
}

}  // namespace

bool GR_Texture_Draw(int id, float x, float y)
{
    TextureEntry* e = GR_Texture_Entry(id);
    if (!e) return false;
    const float w = e->width, h = e->height;
    const Corner p[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    // White leaves the texture's own colours as they are; only the current alpha is applied.
    const uint32_t c = GR_Draw_GetAlphaByte() << 24 | 0xFFFFFF;
    const uint32_t cs[4] = {c, c, c, c};
    return EmitQuad(e->texture, p, 0, 0, w * e->uScale, h * e->vScale, cs, true);
}

bool GR_TPE_Draw(TPageEntry* e, float x, float y)
{
    TextureEntry* page = PageOf(e);
    if (!page) return false;
    // Written to the entry itself, so the size of 1 also holds for later draws.
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
    // The piece is placed where it lay in the untrimmed frame. Its size on screen comes from the
    // crop size while the texture coordinates use w and h, so a piece stored 32 wide with
    // cropWidth 64 is stretched to double.
    const float x0 = x + e->xOffset, y0 = y + e->yOffset, x1 = x0 + e->cropWidth, y1 = y0 + e->cropHeight;
    const Corner p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const uint32_t c = GR_Draw_GetAlphaByte() << 24 | 0xFFFFFF;
    const uint32_t cs[4] = {c, c, c, c};
    return EmitQuad(page->texture, p, e->x * page->uScale, e->y * page->vScale, (e->x + e->w) * page->uScale,
                    (e->y + e->h) * page->vScale, cs, true);
}

bool GR_TPE_DrawPos(TPageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                    uint32_t colour, double alpha)
{
    TextureEntry* page = PageOf(e);
    if (!page) return false;
    // The corners are taken exactly as given, without the entry's offsets, so the caller can shape
    // the quad freely.
    const Corner p[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    const uint32_t c = GR_ColourToARGB(colour, alpha);
    const uint32_t cs[4] = {c, c, c, c};
    return EmitQuad(page->texture, p, e->x * page->uScale, e->y * page->vScale, (e->x + e->w) * page->uScale,
                    (e->y + e->h) * page->vScale, cs, true);
}

bool GR_Texture_DrawExt(int id, float xo, float yo, float x, float y, float xs, float ys, float angle, uint32_t colour,
                        double alpha)
{
    TextureEntry* e = GR_Texture_Entry(id);
    if (!e) return false;
    // A record without a size is given 8 by 8 and a matching scale, and keeps them. The
    // coordinates below then run from 0 to 1.
    if (e->width == 0 || e->height == 0) {
        e->width = e->height = 8;
        e->uScale = e->vScale = 1.0f / 8;
    }
    const float w = e->width, h = e->height;
    Corner p[4];
    // The box is measured from the origin, which lands on (x, y) and is the point it turns about.
    // With a width of 32, xo = 16 and xs = 2, it reaches from 32 left to 32 right of x.
    Transformed(p, x, y, -xo * xs, -yo * ys, (w - xo) * xs, (h - yo) * ys, angle, 0.001f);
    const uint32_t c = GR_ColourToARGB(colour, alpha);
    const uint32_t cs[4] = {c, c, c, c};
    return EmitQuad(e->texture, p, 0, 0, w * e->uScale, h * e->vScale, cs, false);
}

bool GR_TPE_DrawExt(TPageEntry* e, float xo, float yo, float x, float y, float xs, float ys, float angle,
                    uint32_t colour, double alpha)
{
    TextureEntry* page = PageOf(e);
    if (!page) return false;
    // Start of the trimmed piece as seen from the origin: xOffset 4 with xo 16 gives -12, so the
    // piece turns about the origin of the full frame and not about its own corner.
    const float ox = e->xOffset - xo, oy = e->yOffset - yo;
    Corner p[4];
    Transformed(p, x, y, ox * xs, oy * ys, (ox + e->cropWidth) * xs, (oy + e->cropHeight) * ys, angle, 0.001f);
    const uint32_t c = GR_ColourToARGB(colour, alpha);
    const uint32_t cs[4] = {c, c, c, c};
    return EmitQuad(page->texture, p, e->x * page->uScale, e->y * page->vScale, (e->x + e->w) * page->uScale,
                    (e->y + e->h) * page->vScale, cs, true);
}

bool GR_Texture_DrawPart(int id, float left, float top, float width, float height, float x, float y, float xs,
                         float ys, float angle, uint32_t colour, double alpha)
{
    TextureEntry* e = GR_Texture_Entry(id);
    if (!e) return false;
    Corner p[4];
    // The box starts at (0, 0), so the part turns about its own top left corner.
    Transformed(p, x, y, 0, 0, width * xs, height * ys, angle, 0.001f);
    const uint32_t c = GR_ColourToARGB(colour, alpha);
    const uint32_t cs[4] = {c, c, c, c};
    return EmitQuad(e->texture, p, left * e->uScale, top * e->vScale, (left + width) * e->uScale,
                    (top + height) * e->vScale, cs, false);
}

bool GR_TPE_DrawPart(TPageEntry* e, float left, float top, float width, float height, float x, float y, float xs,
                     float ys, float angle, uint32_t colour, double alpha)
{
    TextureEntry* page = PageOf(e);
    if (!page) return false;
    // The crop size is a divisor below, so zero has to be turned away here.
    if (e->cropWidth <= 0 || e->cropHeight <= 0) return false;
    float offX, offY;
    // A part lying wholly in the trimmed margin counts as drawn, not as failed.
    if (!ClipPart(e, left, top, width, height, x, y, xs, ys, angle, offX, offY)) return true;
    // Page pixels for each frame pixel. A piece stored 32 wide with cropWidth 64 gives 0.5, so an
    // offset of 10 in the frame is 5 on the page.
    const float sx = float(e->w) / float(e->cropWidth), sy = float(e->h) / float(e->cropHeight);
    Corner p[4];
    Transformed(p, x, y, 0, 0, width * xs, height * ys, angle, 0.001f);
    const uint32_t c = GR_ColourToARGB(colour, alpha);
    const uint32_t cs[4] = {c, c, c, c};
    return EmitQuad(page->texture, p, (e->x + offX * sx) * page->uScale, (e->y + offY * sy) * page->vScale,
                    (e->x + (offX + width) * sx) * page->uScale, (e->y + (offY + height) * sy) * page->vScale, cs,
                    true);
}

bool GR_Texture_DrawGeneral(int id, float left, float top, float width, float height, float x, float y, float xs,
                            float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha)
{
    TextureEntry* e = GR_Texture_Entry(id);
    if (!e) return false;
    Corner p[4];
    // Angles below 0.01 radians are drawn unrotated here, a wider limit than the 0.001 of the
    // single-colour draws.
    Transformed(p, x, y, 0, 0, width * xs, height * ys, angle, 0.01f);
    // The colours run from the top left corner clockwise and share one alpha.
    const uint32_t cs[4] = {GR_ColourToARGB(c1, alpha), GR_ColourToARGB(c2, alpha), GR_ColourToARGB(c3, alpha),
                            GR_ColourToARGB(c4, alpha)};
    return EmitQuad(e->texture, p, left * e->uScale, top * e->vScale, (left + width) * e->uScale,
                    (top + height) * e->vScale, cs, false);
}

bool GR_TPE_DrawGeneral(TPageEntry* e, float left, float top, float width, float height, float x, float y, float xs,
                        float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, double alpha)
{
    TextureEntry* page = PageOf(e);
    if (!page) return false;
    if (e->cropWidth <= 0 || e->cropHeight <= 0) return false;
    float offX, offY;
    if (!ClipPart(e, left, top, width, height, x, y, xs, ys, angle, offX, offY)) return true;
    Corner p[4];
    Transformed(p, x, y, 0, 0, width * xs, height * ys, angle, 0.01f);
    const uint32_t cs[4] = {RoundedAlphaARGB(c1, alpha), RoundedAlphaARGB(c2, alpha), RoundedAlphaARGB(c3, alpha),
                            RoundedAlphaARGB(c4, alpha)};
    return EmitQuad(page->texture, p, (e->x + offX) * page->uScale, (e->y + offY) * page->vScale,
                    (e->x + offX + width) * page->uScale, (e->y + offY + height) * page->vScale, cs, true);
}

bool GR_Texture_DrawTiled(int id, float xo, float yo, float x, float y, float xs, float ys, bool htiled, bool vtiled,
                          float rx, float ry, float rw, float rh, uint32_t colour, double alpha)
{
    TextureEntry* e = GR_Texture_Entry(id);
    if (!e) return false;
    // A scale past the int range gives the int32 minimum, so no tile is drawn.
    const int stepX = Real_ToInt32(double(e->width * xs)), stepY = Real_ToInt32(double(e->height * ys));
    // From here on both steps must be positive: zero would break the remainder in first and keep
    // the loops below from advancing.
    if (stepX <= 0 || stepY <= 0) return true;
    // Finds where tiling starts along one axis. The position is reduced to between -step and 0,
    // then moved on until the tile reaches the edge. Position 70 with step 32 gives 6, then -26;
    // an edge at 0 keeps -26, while an edge at 100 moves it to 70.
    auto first = [](float pos, int step, bool tiled, float edge) {
        int p = int(std::lround(pos));
        if (!tiled) return p;
        p %= step;
        // The remainder keeps the sign of the position, so only a positive one has to go back a
        // step.
        if (p > 0) p -= step;
        while (float(p + step) < edge) p += step;
        return p;
    };
    const int x0 = first(x, stepX, htiled, rx), y0 = first(y, stepY, vtiled, ry);
    // Estimates the tiles before any is drawn. The lower limit of 0 matters because two negative
    // counts would multiply to a positive one.
    const double columns = htiled ? std::max(0.0, (double(rx) + rw - x0) / stepX + 1) : 1.0;
    const double rows = vtiled ? std::max(0.0, (double(ry) + rh - y0) / stepY + 1) : 1.0;
    if (columns * rows > kMaxTiles) return false;
    const uint32_t c = RoundedAlphaARGB(colour, alpha);
    const float w = e->width * xs, h = e->height * ys, ox = -xo * xs, oy = -yo * ys;
    const float u1 = e->width * e->uScale, v1 = e->height * e->vScale;
    const float z = g_DrawingDepth;
    // The loops have no end condition of their own: a tiled direction stops at the first tile
    // starting at or past the region's far edge, an untiled one after a single pass.
    for (int ty = y0;; ty += stepY) {
        if (vtiled && !(float(ty) < ry + rh)) break;
        for (int tx = x0;; tx += stepX) {
            if (htiled && !(float(tx) < rx + rw)) break;
            auto* v = static_cast<QuadVertex*>(GR_Batch_Alloc(kBatchTriangleFan, e->texture, 24, 4));
            // Tiles written before a refused request stay in the batch, so false does not mean
            // that nothing was drawn.
            if (!v) return false;
            const float px = float(tx) + ox, py = float(ty) + oy;
            v[0] = {px, py, z, c, 0, 0};
            v[1] = {px + w, py, z, c, u1, 0};
            v[2] = {px + w, py + h, z, c, u1, v1};
            v[3] = {px, py + h, z, c, 0, v1};
            if (!htiled) break;
        }
        if (!vtiled) break;
    }
    return true;
}

bool GR_TPE_DrawTiled(TPageEntry* e, float xo, float yo, float x, float y, float xs, float ys, bool htiled,
                      bool vtiled, uint32_t colour, double alpha)
{
    if (!e || xs < 0.0001f || ys < 0.0001f) return false;
    TextureEntry* page = PageOf(e);
    if (!page) return false;
    // Has to come before the origin is subtracted from x and y, since the single draw applies it
    // itself.
    if (!htiled && !vtiled) return GR_TPE_DrawExt(e, xo, yo, x, y, xs, ys, 0, colour, alpha);
    const GR_IntRect vb = g_ViewBounds;
    const float w = e->fullWidth * xs, h = e->fullHeight * ys;
    if (w <= 0 || h <= 0) return false;
    x -= xo * xs;
    y -= yo * ys;
    float coveredW = w, coveredH = h;
    if (htiled) {
        // fmod keeps the sign of its first argument, so after taking off w the start lies less
        // than two tiles left of the view, or on its edge. With the view at 0 and w = 32, x = 70
        // gives -26 and x = -70 gives -38.
        x = float(vb.left) + std::fmod(x - float(vb.left), w) - w;
        // The two extra tiles make up for that early start. A view 640 wide with w = 32 takes 20 +
        // 2 tiles, 704 in all, which from -38 reaches 666.
        coveredW = (std::trunc((float(vb.right - vb.left) + w - 1) / w) + 2) * w;
    }
    if (vtiled) {
        y = float(vb.top) + std::fmod(y - float(vb.top), h) - h;
        coveredH = (std::trunc((float(vb.bottom - vb.top) + h - 1) / h) + 2) * h;
    }
    // Checked in double before the counts are converted to integers and multiplied into a vertex
    // count.
    if (double(coveredW / w) * double(coveredH / h) > kMaxTiles) return false;
    const uint32_t cols = uint32_t(std::trunc(coveredW / w)), rows = uint32_t(std::trunc(coveredH / h));
    if (cols == 0 || rows == 0) return true;
    const uint32_t c = GR_ColourToARGB(colour, alpha);
    const uint32_t cs[4] = {c, c, c, c};
    const float u0 = e->x * page->uScale, v0 = e->y * page->vScale, u1 = (e->x + e->w) * page->uScale,
                v1 = (e->y + e->h) * page->vScale;
    const float pw = e->cropWidth * xs, ph = e->cropHeight * ys;
    // Splits a large draw into requests of whole rows: 22 columns take 132 vertices a row, so 496
    // rows go into one request. A row too long for the limit still goes out alone.
    const uint32_t rowsPerAlloc = std::max<uint32_t>(1, kMaxTiledVertices / (cols * 6));
    for (uint32_t r0 = 0; r0 < rows; r0 += rowsPerAlloc) {
        // The last request covers only the rows that remain.
        const uint32_t n = std::min(rowsPerAlloc, rows - r0);
        auto* v = static_cast<QuadVertex*>(GR_Batch_Alloc(kBatchTriangles, page->texture, 24, int(n * cols * 6)));
        if (!v) return false;
        for (uint32_t r = r0; r < r0 + n; ++r)
            for (uint32_t col = 0; col < cols; ++col) {
                // Tiles are spaced by the full frame size, but only the trimmed piece is drawn at
                // its offset inside each, so the trimmed margins stay as gaps between the pieces.
                const float px = x + float(col) * w + e->xOffset * xs, py = y + float(r) * h + e->yOffset * ys;
                const Corner p[4] = {{px, py}, {px + pw, py}, {px + pw, py + ph}, {px, py + ph}};
                WriteQuad(v, p, u0, v0, u1, v1, cs, true);
                v += 6;
            }
    }
    return true;
}
