/*
 * Turns 2D shapes into coloured vertices written straight into the vertex batch. Each shape asks
 * GR_Batch_Alloc for room and fills it in place; a null answer means that piece is not drawn.
 * Plain forms use g_DrawColour as it stands, while colour forms convert their own colours with
 * GR_VertexColour and the current alpha byte. Round shapes read a sine and cosine table that has
 * to be rebuilt whenever g_CirclePrecision changes. The user primitive works differently: begin,
 * vertex calls and end share s_prim, and only the end writes to the batch.
 */
#include "graphics/GR_Primitives.h"

#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Colour.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Texture.h"

PrimitiveMapping g_PrimitiveMapping;
uint32_t g_DrawColour = 0xFF000000u;
// Kept apart from the alpha already packed into g_DrawColour, because the colour forms combine it
// with colours of their own.
uint32_t g_DrawAlphaByte = 255;
int      g_CirclePrecision = 24;

namespace {

// Batch vertices without and with texture coordinates. Their sizes must stay 16 and 24 bytes, the
// strides Alloc16 and Alloc24 pass on.
struct V16 { float x, y, z; uint32_t c; };
struct V24 { float x, y, z; uint32_t c; float u, v; };

// Room for the highest precision of 64 plus the closing entry.
double s_cos[65], s_sin[65];
bool   s_tablesBuilt = false;

struct UserPrimitive {
    int         kind = 0;
    int         textureId = -1;   // looked up again at the end: it may be freed meanwhile
    int         count = 0;
    V24         vertices[kPrimitiveMaxVertices];
};
UserPrimitive s_prim;

// Fills entries 0 to g_CirclePrecision inclusive. The last one repeats the angle of the first
// after a full turn, so a loop may read entry i + 1 without wrapping round.
void BuildTables()
{
    for (int i = 0; i <= g_CirclePrecision; ++i) {
        double a = double(i) * 2.0 * M_PI / g_CirclePrecision;
        s_cos[i] = std::cos(a);
        s_sin[i] = std::sin(a);
    }
    s_tablesBuilt = true;
}

float OX() { return g_PrimitiveOffsetX; }
float OY() { return g_PrimitiveOffsetY; }

V16* Alloc16(int kind, int count) { return static_cast<V16*>(GR_Batch_Alloc(kind, nullptr, 16, count)); }
V24* Alloc24(int kind, int count) { return static_cast<V24*>(GR_Batch_Alloc(kind, nullptr, 24, count)); }

V24 P24(float x, float y, uint32_t c) { return V24{x, y, g_DrawingDepth, c, 0, 0}; }

bool IsWhole(float v) { return std::floor(v) == v; }

// Two triangles sharing the diagonal from the low corner to the high one; the swaps let the caller
// name the corners in any order.
void FilledRect(float x1, float y1, float x2, float y2, uint32_t c)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x2 += OX();
    y2 += OY();
    V24* v = Alloc24(kBatchTriangles, 6);
    if (!v) return;
    v[0] = P24(x1, y1, c);
    v[1] = P24(x2, y1, c);
    v[2] = P24(x2, y2, c);
    v[3] = P24(x2, y2, c);
    v[4] = P24(x1, y2, c);
    v[5] = P24(x1, y1, c);
}

void OutlineRect(float x1, float y1, float x2, float y2, uint32_t c)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 += OX();
    y1 += OY();
    x2 += OX();
    y2 += OY();
    const float z = g_DrawingDepth;
    // Five vertices for four sides: a strip does not close itself, so the first corner is
    // repeated.
    V16* v = Alloc16(kBatchLineStrip, 5);
    if (!v) return;
    v[0] = {x1, y1, z, c};
    v[1] = {x2, y1, z, c};
    v[2] = {x2, y2, z, c};
    v[3] = {x1, y2, z, c};
    v[4] = {x1, y1, z, c};
    // The corners are drawn once more as points, so they are covered even where line drawing
    // leaves out an end pixel.
    V16* p = Alloc16(kBatchPoints, 4);
    if (!p) return;
    p[0] = {x1, y1, z, c};
    p[1] = {x2, y1, z, c};
    p[2] = {x2, y2, z, c};
    p[3] = {x1, y2, z, c};
}

// Draws the ellipse inside the given box. The centre colour matters only when filled, as an
// outline has rim vertices alone.
void EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t rim, bool outline)
{
    // Lets a round shape be drawn before GR_Draw_Init has run.
    if (!s_tablesBuilt) BuildTables();
    x1 += OX();
    y1 += OY();
    x2 += OX();
    y2 += OY();
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    // The absolute values make the order of the box's corners irrelevant, so a negative circle
    // radius draws like a positive one.
    const float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
    const float z = g_DrawingDepth;
    const int n = g_CirclePrecision;
    if (outline) {
        V16* v = Alloc16(kBatchLineStrip, n + 1);
        if (!v) return;
        for (int i = 0; i <= n; ++i)
            v[i] = {float(cx + s_cos[i] * rx), float(cy + s_sin[i] * ry), z, rim};
        return;
    }
    // Each step of the table is a separate triangle from the centre, so a precision of 24 takes 72
    // vertices, against 25 for the outline strip.
    V16* v = Alloc16(kBatchTriangles, 3 * n);
    if (!v) return;
    for (int i = 0; i < n; ++i) {
        v[3 * i] = {cx, cy, z, centre};
        v[3 * i + 1] = {float(cx + s_cos[i] * rx), float(cy + s_sin[i] * ry), z, rim};
        v[3 * i + 2] = {float(cx + s_cos[i + 1] * rx), float(cy + s_sin[i + 1] * ry), z, rim};
    }
}

// Builds one fan or strip from four quarter arcs set around the centre. The straight sides are not
// made separately; they arise where one arc's end joins the next arc's start.
void RoundrectCore(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t rim,
                   bool outline)
{
    if (!s_tablesBuilt) BuildTables();
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Only a whole far edge is moved, by a hundredth: 10 becomes 10.01, while 10.5 stays.
    if (IsWhole(x2)) x2 += 0.01f;
    if (IsWhole(y2)) y2 += 0.01f;
    x1 += OX();
    y1 += OY();
    x2 += OX();
    y2 += OY();
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    // rx and ry are full diameters of the corner arcs, so the limit is the whole width or height.
    // With w = 100 and rx = 20, the arc centres lie 40 from the middle and the arcs reach 10
    // further, to the edge at 50.
    rx = std::min(rx, w);
    ry = std::min(ry, h);
    const float a = w / 2 - rx / 2, b = h / 2 - ry / 2;
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const int n = g_CirclePrecision;
    // One centre, four arcs of n / 4 + 1 vertices and one closing vertex make n + 6; with n = 24
    // that is 1 + 28 + 1 = 30. A change to the loops below has to keep this sum.
    V24* v = Alloc24(outline ? kBatchLineStrip : kBatchTriangleFan, n + 6);
    if (!v) return;
    int k = 0;
    v[k++] = P24(cx, cy, centre);
    const float ccx[4] = {cx + a, cx - a, cx - a, cx + a}, ccy[4] = {cy + b, cy + b, cy - b, cy - b};
    // Both ends of each quarter are included: with n = 24 the second quarter runs from entry 6 to
    // 12. Entry 6 is thus used twice, around two different arc centres. This needs n to be a
    // multiple of 4.
    for (int q = 0; q < 4; ++q)
        for (int i = q * n / 4; i <= (q + 1) * n / 4; ++i)
            v[k++] = P24(float(ccx[q] + s_cos[i] * rx / 2), float(ccy[q] + s_sin[i] * ry / 2), rim);
    v[k++] = v[1];
    // An outline must not start at the middle, so the centre vertex is overwritten with the first
    // rim vertex; the first segment then has no length.
    if (outline) v[0] = v[1];
}

// Common end of the four vertex calls. The depth is taken at the time of each call, so it may
// differ within one primitive.
void PrimitiveVertex(float x, float y, uint32_t c, float u, float v, bool textured)
{
    // Vertices past the capacity are dropped without a message, and those already recorded stay.
    if (s_prim.count >= kPrimitiveMaxVertices) return;
    if (textured) GR_PrimitiveMapping_Apply(u, v);
    s_prim.vertices[s_prim.count++] = V24{x, y, g_DrawingDepth, c, u, v};
}

}  // namespace

void GR_PrimitiveMapping_Apply(float& u, float& v)
{
    const TPageEntry* e = g_PrimitiveMapping.entry;
    if (!e) return;
    // With an entry at x = 64, cropWidth 32 and a page 256 wide, u = 0.5 becomes (64 + 16) / 256 =
    // 0.3125.
    u = (float(e->x) + u * float(e->cropWidth)) / g_PrimitiveMapping.pageWidth;
    v = (float(e->y) + v * float(e->cropHeight)) / g_PrimitiveMapping.pageHeight;
}

uint32_t GR_VertexColour(uint32_t colour, uint32_t alphaByte)
{
    // Exchanges red and blue and ignores the top byte of the given colour: 0x000000FF, pure red,
    // with alpha 255 becomes 0xFFFF0000.
    return (alphaByte & 0xFF) << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

void GR_Draw_Init()
{
    g_DrawColour = 0xFF000000u;
    g_DrawAlphaByte = 255;
    g_CirclePrecision = 24;
    // Has to follow the precision, which sets both the angles and the number of entries.
    BuildTables();
}

void GR_Draw_SetColour(uint32_t colour) { g_DrawColour = GR_VertexColour(colour, g_DrawAlphaByte); }

uint32_t GR_Draw_GetColour()
{
    const uint32_t c = g_DrawColour;
    // Undoes the exchange made by GR_VertexColour and drops the alpha.
    return (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16;
}

void GR_Draw_SetAlpha(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    // The fraction is cut off, not rounded: 0.5 gives 127, and GR_Draw_GetAlpha then returns about
    // 0.498. The packed colour is updated too, so both copies of the alpha agree.
    g_DrawAlphaByte = uint32_t(alpha * 255.0);
    g_DrawColour = (g_DrawColour & 0xFFFFFF) | g_DrawAlphaByte << 24;
}

double   GR_Draw_GetAlpha() { return g_DrawAlphaByte / 255.0; }
uint32_t GR_Draw_GetAlphaByte() { return g_DrawAlphaByte; }

uint32_t GR_Colour_FromRGB(int red, int green, int blue)
{
    // Each channel keeps only its low 8 bits, so 256 wraps to 0 instead of spilling into the next
    // channel.
    return uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16;
}

void GR_Draw_Point(float x, float y)
{
    V16* v = Alloc16(kBatchPoints, 1);
    if (v) v[0] = {x + OX(), y + OY(), g_DrawingDepth, g_DrawColour};
}

void GR_Draw_PointColour(float x, float y, uint32_t colour)
{
    V16* v = Alloc16(kBatchPoints, 1);
    if (v) v[0] = {x + OX(), y + OY(), g_DrawingDepth, GR_VertexColour(colour, g_DrawAlphaByte)};
}

void GR_Draw_Line(float x1, float y1, float x2, float y2)
{
    V16* v = Alloc16(kBatchLines, 2);
    if (!v) return;
    v[0] = {x1 + OX(), y1 + OY(), g_DrawingDepth, g_DrawColour};
    v[1] = {x2 + OX(), y2 + OY(), g_DrawingDepth, g_DrawColour};
}

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    V16* v = Alloc16(kBatchLines, 2);
    if (!v) return;
    v[0] = {x1 + OX(), y1 + OY(), g_DrawingDepth, GR_VertexColour(c1, g_DrawAlphaByte)};
    v[1] = {x2 + OX(), y2 + OY(), g_DrawingDepth, GR_VertexColour(c2, g_DrawAlphaByte)};
}

// Draws a line as a quad, moving both ends sideways by half the width. Each end keeps its own
// colour on its two corners.
static void WideLine(float x1, float y1, float x2, float y2, float w, uint32_t a, uint32_t b)
{
    x1 += OX();
    y1 += OY();
    x2 += OX();
    y2 += OY();
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // Without a length there is no direction, and the next line would divide by zero.
    if (len == 0) return;
    // (t, u) is built from the line's direction scaled to half the width. For (0, 0) to (10, 0)
    // with w = 4, t is 0 and u is 2, so the corners lie at y = 2 and y = -2.
    const float t = (y2 - y1) * (w / 2) / len, u = (x2 - x1) * (w / 2) / len;
    const float z = g_DrawingDepth;
    V16* v = Alloc16(kBatchTriangleFan, 4);
    if (!v) return;
    v[0] = {x1 - t, y1 + u, z, a};
    v[1] = {x2 - t, y2 + u, z, b};
    v[2] = {x2 + t, y2 - u, z, b};
    v[3] = {x1 + t, y1 - u, z, a};
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float w)
{
    WideLine(x1, y1, x2, y2, w, g_DrawColour, g_DrawColour);
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2)
{
    WideLine(x1, y1, x2, y2, w, GR_VertexColour(c1, g_DrawAlphaByte), GR_VertexColour(c2, g_DrawAlphaByte));
}

static void TriangleCore(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t a, uint32_t b,
                         uint32_t c, bool outline)
{
    if (outline) {
        V24* v = Alloc24(kBatchLineStrip, 4);
        if (!v) return;
        v[0] = P24(x1, y1, a);
        v[1] = P24(x2, y2, b);
        v[2] = P24(x3, y3, c);
        v[3] = P24(x1, y1, a);
        return;
    }
    V24* v = Alloc24(kBatchTriangles, 3);
    if (!v) return;
    v[0] = P24(x1, y1, a);
    v[1] = P24(x2, y2, b);
    v[2] = P24(x3, y3, c);
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    TriangleCore(x1, y1, x2, y2, x3, y3, g_DrawColour, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, bool outline)
{
    TriangleCore(x1, y1, x2, y2, x3, y3, GR_VertexColour(c1, g_DrawAlphaByte), GR_VertexColour(c2, g_DrawAlphaByte),
                 GR_VertexColour(c3, g_DrawAlphaByte), outline);
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    if (outline) OutlineRect(x1, y1, x2, y2, g_DrawColour);
    else FilledRect(x1, y1, x2, y2, g_DrawColour);
}

void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline)
{
    x2 += OX();
    y2 += OY();
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (IsWhole(x2)) x2 += 0.01f;
    if (IsWhole(y2)) y2 += 0.01f;
    const uint32_t a = GR_VertexColour(c1, g_DrawAlphaByte), b = GR_VertexColour(c2, g_DrawAlphaByte),
                   c = GR_VertexColour(c3, g_DrawAlphaByte), d = GR_VertexColour(c4, g_DrawAlphaByte);
    // One set of five vertices serves both forms: the repeated first corner closes the outline,
    // and in the fan it only adds a triangle without area.
    V24* v = Alloc24(outline ? kBatchLineStrip : kBatchTriangleFan, 5);
    if (!v) return;
    // The colours go round from the low corner after sorting, so they belong to positions on
    // screen and not to the order in which the corners were given.
    v[0] = P24(x1, y1, a);
    v[1] = P24(x2, y1, b);
    v[2] = P24(x2, y2, c);
    v[3] = P24(x1, y2, d);
    v[4] = P24(x1, y1, a);
}

void GR_Draw_SetCirclePrecision(int n)
{
    n = std::clamp(n, 4, 64);
    // Rounded down to a multiple of 4, so 30 becomes 28; the rounded rectangle needs a whole
    // number of steps in each quarter.
    g_CirclePrecision = n & ~3;
    BuildTables();
}

void GR_Draw_Circle(float x, float y, float r, bool outline)
{
    EllipseCore(x - r, y - r, x + r, y + r, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline)
{
    EllipseCore(x - r, y - r, x + r, y + r, GR_VertexColour(c1, g_DrawAlphaByte), GR_VertexColour(c2, g_DrawAlphaByte),
                outline);
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    EllipseCore(x1, y1, x2, y2, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline)
{
    EllipseCore(x1, y1, x2, y2, GR_VertexColour(c1, g_DrawAlphaByte), GR_VertexColour(c2, g_DrawAlphaByte), outline);
}

void GR_Draw_Roundrect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline)
{
    RoundrectCore(x1, y1, x2, y2, rx, ry, g_DrawColour, g_DrawColour, outline);
}

void GR_Draw_RoundrectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t c1, uint32_t c2,
                             bool outline)
{
    RoundrectCore(x1, y1, x2, y2, rx, ry, GR_VertexColour(c1, g_DrawAlphaByte), GR_VertexColour(c2, g_DrawAlphaByte),
                  outline);
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (len == 0) return;
    // Keeps the head from reaching back past the start of a short line.
    size = std::min(size, len);
    GR_Draw_Line(x1, y1, x2, y2);
    const float dx = size * (x2 - x1) / len, dy = size * (y2 - y1) / len;
    V24* v = Alloc24(kBatchTriangles, 3);
    if (!v) return;
    // The head's base lies size back from the tip and spreads a third of size to each side. For a
    // line from (0, 0) to (10, 0) with size 3, the base corners are (7, 1) and (7, -1).
    v[0] = P24(x2 - dx - dy / 3, y2 - dy + dx / 3, g_DrawColour);
    v[1] = P24(x2, y2, g_DrawColour);
    v[2] = P24(x2 - dx + dy / 3, y2 - dy - dx / 3, g_DrawColour);
}

void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    uint32_t light = GR_VertexColour(0xFFFFFF, g_DrawAlphaByte), dark = GR_VertexColour(0x808080, g_DrawAlphaByte);
    // Exchanging the two edge colours is all that makes the button look pressed.
    if (!up) std::swap(light, dark);
    V24* v = Alloc24(kBatchTriangles, 3);
    if (!v) return;
    v[0] = P24(x1, y1, light);
    v[1] = P24(x2, y1, light);
    v[2] = P24(x1, y2, light);
    v = Alloc24(kBatchTriangles, 3);
    if (!v) return;
    v[0] = P24(x1, y2, dark);
    v[1] = P24(x2, y1, dark);
    v[2] = P24(x2, y2, dark);
    // The face covers the middle of the two triangles, leaving a bevel 2 wide.
    FilledRect(x1 + 2, y1 + 2, x2 - 2, y2 - 2, g_DrawColour);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t minColour,
                       uint32_t midColour, uint32_t maxColour, int direction, bool showBack, bool showBorder)
{
    const uint32_t black = GR_VertexColour(0, g_DrawAlphaByte);
    if (showBack) {
        FilledRect(x1, y1, x2, y2, GR_VertexColour(back, g_DrawAlphaByte));
        if (showBorder) OutlineRect(x1, y1, x2, y2, black);
    }
    amount = std::clamp(amount, 0.0, 100.0);
    // An empty bar still shows its background, which has been drawn by now.
    if (amount == 0) return;
    const float f = float(amount / 100.0);
    // Each case moves one edge and keeps the opposite one, so the bar grows away from the fixed
    // side: 1 from the right, 2 from the top, 3 from the bottom, anything else from the left.
    switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Each half of the range blends over its own 0 to 1: 25 is halfway from minColour to
    // midColour, 75 halfway from midColour to maxColour.
    const uint32_t colour = amount <= 50 ? Colour_MergeF(minColour, midColour, float(amount / 50.0))
                                         : Colour_MergeF(midColour, maxColour, float((amount - 50.0) / 50.0));
    GR_Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
    // The corners have been moved by now, so this frames the filled part and not the whole bar.
    if (showBorder) OutlineRect(x1, y1, x2, y2, black);
}

void GR_Draw_PrimitiveBegin(int kind, int64_t texture)
{
    s_prim.count = 0;
    s_prim.kind = kind;
    s_prim.textureId = -1;
    // A mapping left by an earlier primitive would otherwise shift this one's texture coordinates.
    g_PrimitiveMapping = PrimitiveMapping{};
    if (texture == -1) return;
    if (texture >= 0 && texture < kFirstTPageValue && GR_Texture_Exists(int(texture))) {
        s_prim.textureId = int(texture);
        return;
    }
    // A small id whose texture does not exist also comes here, and is reported unless it resolves
    // to an entry with a page.
    TPageEntry* e = GR_TPE_FromValue(texture);
    CTexture* page = e ? GR_Texture_Get(e->tp) : nullptr;
    if (!page) {
        // The primitive stays open after the message and is drawn without a texture.
        Error_Show_Action("Illegal texture supplied.", false);
        return;
    }
    s_prim.textureId = e->tp;
    g_PrimitiveMapping = PrimitiveMapping{e, float(page->Width()), float(page->Height())};
}

void GR_Draw_Vertex(float x, float y) { PrimitiveVertex(x, y, g_DrawColour, 0, 0, false); }

void GR_Draw_VertexColour(float x, float y, uint32_t colour, double alpha)
{
    const double a = std::clamp(alpha, 0.0, 1.0);
    PrimitiveVertex(x, y, GR_VertexColour(colour, uint32_t(a * 255.0)), 0, 0, false);
}

void GR_Draw_VertexTexture(float x, float y, float u, float v) { PrimitiveVertex(x, y, g_DrawColour, u, v, true); }

void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, double alpha)
{
    const double a = std::clamp(alpha, 0.0, 1.0);
    PrimitiveVertex(x, y, GR_VertexColour(colour, uint32_t(a * 255.0)), u, v, true);
}

// Only whole primitives go to the batch: a partial one left at the end of the
// run would pair with the vertices of the next draw of the same kind.
static int VerticesOfWholePrimitives(int kind, int primitives)
{
    // Strips and fans share vertices between neighbours: two triangles take 6 vertices as a list
    // but 4 as a strip or fan.
    switch (kind) {
    case kBatchLines: return primitives * 2;
    case kBatchLineStrip: return primitives + 1;
    case kBatchTriangles: return primitives * 3;
    case kBatchTriangleStrip:
    case kBatchTriangleFan: return primitives + 2;
    default: return primitives;
    }
}

void GR_Draw_PrimitiveEnd()
{
    const int primitives = GR_PrimitiveCount(s_prim.kind, s_prim.count);
    if (primitives < 1) return;
    const int count = VerticesOfWholePrimitives(s_prim.kind, primitives);
    CTexture* texture = s_prim.textureId >= 0 && GR_Texture_Exists(s_prim.textureId)
                            ? GR_Texture_Get(s_prim.textureId) : nullptr;
    void* v = GR_Batch_Alloc(s_prim.kind, texture, 24, count);
    // The recorder is left as it is, so a second end without a begin draws the same vertices
    // again.
    if (v) std::copy_n(s_prim.vertices, count, static_cast<V24*>(v));
}

int GR_Draw_PrimitiveVertexCount() { return s_prim.count; }
