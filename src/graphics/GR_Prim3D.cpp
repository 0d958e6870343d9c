/*
 * Collects 3D vertices in one shared recorder and hands them on as primitives, either to the
 * drawing batch or, while a target is set, to a model's mesh. Begin chooses the kind, the limit
 * and the texture, the vertex functions fill the array, and End passes on what forms whole
 * primitives. When the array fills in the middle of a primitive, a flush sends it off and keeps
 * the vertices needed to carry on. The shapes are built from the same calls, so they can be
 * recorded into a mesh as well.
 */
#include "graphics/GR_Prim3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RealConvert.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Model3D.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"

Prim3DRecorder g_Prim3D;

namespace {

using V36 = VertexPosNormalColourTex;

constexpr float kPi = 3.1415927410125732f;

// The limit is also the test for a valid kind: 0 makes Add and GR_Prim3D_PutVertex ignore
// vertices. Triangles get a multiple of 3 so that a flush of a full array never cuts a triangle
// apart.
int MaximumOf(int kind)
{
    switch (kind) {
    case kBatchPoints: case kBatchLines: case kBatchLineStrip: case kBatchTriangleStrip: case kBatchTriangleFan:
        return kPrim3DCapacity;
    case kBatchTriangles: return kPrim3DCapacity - 1;   // a multiple of 3
    default: return 0;
    }
}

// Vertices that make whole primitives: a stray vertex left in a list would
// pair with the next draw's vertices in the batch (or in a mesh's list).
int WholeVertices(int kind, int count)
{
    switch (kind) {
    case kBatchLines: return count - count % 2;
    // Eight vertices give 8 - 8 % 3 = 6, two triangles, and the last two are dropped.
    case kBatchTriangles: return count - count % 3;
    case kBatchLineStrip: return count >= 2 ? count : 0;
    case kBatchTriangleStrip: case kBatchTriangleFan: return count >= 3 ? count : 0;
    default: return count;
    }
}

// The range is checked before the mask because the mask alone would wrap: an alpha of 2.0 would
// become 510 and then 254 instead of 255.
uint32_t AlphaByte(double alpha)
{
    if (alpha > 1.0) return 255;
    if (alpha < 0.0) return 0;
    return uint32_t(Real_ToInt32(alpha * 255.0)) & 0xFF;
}

// The lowest bit of a colour word tells where it came from: set here for a colour given with the
// vertex, cleared in GR_Prim3D_VertexColourWord for one that takes the drawing colour.
uint32_t GivenColour(uint32_t colour, double alpha) { return GR_VertexColour(colour, AlphaByte(alpha)) | 1u; }

inline void Add(float x, float y, float z, float nx, float ny, float nz, uint32_t c, float u, float v, bool mapped)
{
    Prim3DRecorder& r = g_Prim3D;
    if (r.maximum <= 0) return;   // not a kind that draws: nothing to keep
    // Flushing before the write makes room while keeping the strip or fan going; the new vertex
    // then follows the ones carried over.
    if (r.count >= r.maximum) GR_Prim3D_Flush();
    if (mapped) GR_PrimitiveMapping_Apply(u, v);
    V36& o = r.vertices[r.count++];
    o.x = x; o.y = y; o.z = z;
    o.nx = nx; o.ny = ny; o.nz = nz;
    o.colour = c;
    o.u = u; o.v = v;
}

// Every shape: the batch drawn before and after, texture repeat on meanwhile.
struct ShapeScope {
    bool repeat;
    ShapeScope() : repeat(GR_Texture_GetRepeat())
    {
        GraphicsFlush();
        GR_Texture_SetRepeat(true);
    }
    ~ShapeScope()
    {
        // The shape's batched vertices must be drawn while repeat is still on, so the flush comes
        // before the old setting returns.
        GraphicsFlush();
        GR_Texture_SetRepeat(repeat);
    }
};

// The upper bound keeps Ring within its arrays: 128 steps fill indices 0 to 128, all 129 entries.
// Three is the fewest sides that enclose an area.
int ClampSteps(int steps) { return std::clamp(steps, 3, 128); }

// Directions around a circle, with entry steps coming back to the angle of entry 0 so that loops
// running to i <= steps close the shape. With 4 steps, entry 1 is a quarter turn: c near 0, s near
// 1.
struct Ring {
    float c[129], s[129];
    explicit Ring(int steps)
    {
        for (int i = 0; i <= steps; ++i) {
            const float t = float(i) * 2.0f * kPi / float(steps);
            c[i] = std::cos(t);
            s[i] = std::sin(t);
        }
    }
};

// The closed bottom of cylinders and cones: a fan at z1 round the other way.
void BottomFan(float cx, float cy, float rx, float ry, float z1, const Ring& ring, int steps, uint32_t colour,
               int64_t texture)
{
    GR_Prim3D_Begin(kBatchTriangleFan, texture);
    GR_Prim3D_VertexNormalTextureColourWord(cx, cy, z1, 0, 0, -1, 0, 0, colour);
    // Counting down reverses the winding against the cylinder's top fan, which counts up, so that
    // this cap faces down like its normal.
    for (int i = steps; i >= 0; --i)
        GR_Prim3D_VertexNormalTextureColourWord(cx + ring.c[i] * rx, cy + ring.s[i] * ry, z1, 0, 0, -1, 0, 0, colour);
    GR_Prim3D_End();
}

}  // namespace

// Takes a finished colour word and stores it unchanged, lowest bit included. The shapes read the
// word once and pass it for each vertex.
void GR_Prim3D_VertexNormalTextureColourWord(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                             uint32_t colourWord)
{
    Add(x, y, z, nx, ny, nz, colourWord, u, v, true);
}

uint32_t GR_Prim3D_VertexColourWord() { return g_DrawColour & ~1u; }

// Starts a primitive and throws away vertices left from an earlier one. A texture that is -1 or
// cannot be found leaves textureId at -1, and the primitive is drawn without a texture. The target
// is not touched, so it holds across many primitives.
void GR_Prim3D_Begin(int kind, int64_t texture)
{
    Prim3DRecorder& r = g_Prim3D;
    r.count = 0;
    r.kind = kind;
    r.maximum = MaximumOf(kind);
    r.textureId = -1;
    // The mapping is cleared first, or coordinates of a plain texture would still go through the
    // page entry of an earlier primitive.
    g_PrimitiveMapping = PrimitiveMapping{};
    if (texture == -1) return;
    if (texture >= 0 && texture < kFirstTPageValue) {
        if (GR_Texture_Exists(int(texture))) r.textureId = int(texture);
        return;
    }
    // Only negative values other than -1 end here; values from kFirstTPageValue up name a texture
    // page entry.
    if (texture < kFirstTPageValue) return;
    TPageEntry* e = GR_TPE_FromValue(texture);
    CTexture* page = e ? GR_Texture_Get(e->tp) : nullptr;
    if (!page) return;
    // The id and the mapping are set only once the page is known to exist, so a mapping never
    // stands without its texture.
    r.textureId = e->tp;
    g_PrimitiveMapping = PrimitiveMapping{e, float(page->Width()), float(page->Height())};
}

// Passes on the whole primitives but leaves the count and the vertices as they are, because
// GR_Prim3D_Flush picks the ones to carry over from them afterwards. The next Begin resets the
// count.
void GR_Prim3D_End()
{
    Prim3DRecorder& r = g_Prim3D;
    if (r.kind < kBatchPoints || r.kind > kBatchTriangleFan) return;
    const int count = WholeVertices(r.kind, r.count);
    if (count <= 0) return;
    // A mesh being recorded takes the vertices instead of the batch, so nothing is drawn here.
    if (r.target) {
        r.target->Append(r.kind, count, r.vertices);
        return;
    }
    // The texture is looked up again because it may have been deleted since Begin; the primitive
    // then goes out untextured.
    CTexture* texture = r.textureId >= 0 && GR_Texture_Exists(r.textureId) ? GR_Texture_Get(r.textureId) : nullptr;
    void* out = GR_Batch_Alloc(r.kind, texture, int(sizeof(V36)), count);
    if (out) std::memcpy(out, r.vertices, size_t(count) * sizeof(V36));
}

// Sends off what is recorded and reopens the same primitive with the vertices its next piece
// shares. Points, lines and triangles share none and start empty. Vertices too few for a primitive
// are not lost in strips and fans: they are kept for the next piece.
void GR_Prim3D_Flush()
{
    Prim3DRecorder& r = g_Prim3D;
    GR_Prim3D_End();
    const int n = r.count;
    V36* v = r.vertices;
    switch (r.kind) {
    case kBatchLineStrip:
        if (n >= 1) {
            // The last point becomes the first of the next piece, so the line has no gap.
            v[0] = v[n - 1];
            r.count = 1;
        }
        break;
    case kBatchTriangleStrip:
        if (n < 2) break;
        // Triangles in a strip alternate their winding. After 6 vertices the next triangle is
        // number 4, an even one, and a new piece also begins with an even one, so the last two
        // vertices are enough.
        if (n % 2 == 0) {
            v[0] = v[n - 2];
            v[1] = v[n - 1];
            r.count = 2;
        } else {
            // The doubled vertex keeps the next piece's triangles turning the same way.
            const V36 a = v[n - 2], b = v[n - 1];
            // After 5 vertices the next triangle is number 3, an odd one. Starting with a, a, b
            // makes triangle 0 empty, and the next vertex completes triangle 1, which is odd as
            // needed.
            v[0] = a;
            v[1] = a;
            v[2] = b;
            r.count = 3;
        }
        break;
    case kBatchTriangleFan:
        if (n >= 1) {
            // The centre stays in v[0], and the last rim vertex moves next to it so the following
            // triangle joins on.
            v[1] = v[n - 1];
            r.count = n >= 2 ? 2 : 1;
        }
        break;
    default: r.count = 0; break;
    }
}

// Stores a finished vertex with no mapping and no flush. Vertices beyond the capacity are dropped,
// so the caller must map the coordinates itself and keep the primitive small enough.
void GR_Prim3D_PutVertex(const V36& v)
{
    Prim3DRecorder& r = g_Prim3D;
    if (r.count >= kPrim3DCapacity || r.maximum <= 0) return;
    r.vertices[r.count++] = v;
}

void GR_Prim3D_Vertex(float x, float y, float z)
{
    // Forms without texture coordinates pass false, so their zeros are not mapped into a page;
    // forms without a normal store a zero one.
    Add(x, y, z, 0, 0, 0, GR_Prim3D_VertexColourWord(), 0, 0, false);
}
void GR_Prim3D_VertexColour(float x, float y, float z, uint32_t colour, double alpha)
{
    Add(x, y, z, 0, 0, 0, GivenColour(colour, alpha), 0, 0, false);
}
void GR_Prim3D_VertexTexture(float x, float y, float z, float u, float v)
{
    Add(x, y, z, 0, 0, 0, GR_Prim3D_VertexColourWord(), u, v, true);
}
void GR_Prim3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, double alpha)
{
    Add(x, y, z, 0, 0, 0, GivenColour(colour, alpha), u, v, true);
}
void GR_Prim3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz)
{
    Add(x, y, z, nx, ny, nz, GR_Prim3D_VertexColourWord(), 0, 0, false);
}
void GR_Prim3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour,
                                  double alpha)
{
    Add(x, y, z, nx, ny, nz, GivenColour(colour, alpha), 0, 0, false);
}
void GR_Prim3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    Add(x, y, z, nx, ny, nz, GR_Prim3D_VertexColourWord(), u, v, true);
}
void GR_Prim3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                         uint32_t colour, double alpha)
{
    Add(x, y, z, nx, ny, nz, GivenColour(colour, alpha), u, v, true);
}

// Also lets go of the target without deleting it, so later primitives go to the batch. With the
// maximum at 0, vertices are ignored until the next Begin.
void GR_Prim3D_Reset()
{
    g_Prim3D.count = 0;
    g_Prim3D.kind = 0;
    g_Prim3D.maximum = 0;
    g_Prim3D.textureId = -1;
    g_Prim3D.target = nullptr;
}

// ---------------------------------------------------------------------------
// Shapes.

void GR_Draw3D_Block(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v)
{
    ShapeScope scope;
    const uint32_t c = GR_Prim3D_VertexColourWord();
    struct Face { float n[3]; float p[4][3]; };
    // Each face lists its corners A to D in the order that matches uvs: A at (0, 0), B at (0, v),
    // C at (h, v) and D at (h, 0).
    const Face faces[6] = {
        {{0, 0, -1}, {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}}},
        {{0, 0, 1}, {{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}},
        {{0, 1, 0}, {{x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}}},
        {{1, 0, 0}, {{x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}, {x2, y1, z1}}},
        {{0, -1, 0}, {{x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}, {x1, y1, z1}}},
        {{-1, 0, 0}, {{x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}}},
    };
    // Corners A B C C D A with their repeats.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    const float uvs[4][2] = {{0, 0}, {0, v}, {h, v}, {h, 0}};
    GR_Prim3D_Begin(kBatchTriangles, texture);
    for (const Face& f : faces) {
        // Two triangles a face, A B C and C D A, make 6 * 6 = 36 vertices for the block.
        for (int k : kOrder) {
            float u = uvs[k][0], w = uvs[k][1];
            // GR_Prim3D_PutVertex does not map, so it is done here, on copies made afresh for each
            // corner because the call changes them in place.
            GR_PrimitiveMapping_Apply(u, w);
            GR_Prim3D_PutVertex(V36{f.p[k][0], f.p[k][1], f.p[k][2], f.n[0], f.n[1], f.n[2], c, u, w});
        }
    }
    GR_Prim3D_End();
}

void GR_Draw3D_Cylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h,
                        float v, bool closed, int steps)
{
    ShapeScope scope;
    steps = ClampSteps(steps);
    const Ring ring(steps);
    // The shape fills the box between the two corners, so unequal sides give an elliptical
    // section.
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    const uint32_t c = GR_Prim3D_VertexColourWord();
    if (closed) {
        GR_Prim3D_Begin(kBatchTriangleFan, texture);
        GR_Prim3D_VertexNormalTextureColourWord(cx, cy, z2, 0, 0, 1, 0, v, c);
        for (int i = 0; i <= steps; ++i)
            GR_Prim3D_VertexNormalTextureColourWord(cx + ring.c[i] * rx, cy + ring.s[i] * ry, z2, 0, 0, 1, 0, v, c);
        GR_Prim3D_End();
    }
    GR_Prim3D_Begin(kBatchTriangleStrip, texture);
    // One pair of top and bottom vertices per direction, with the first direction repeated to
    // close the side: 4 steps give 10 vertices and 8 triangles. The repeat has its own u, so the
    // texture runs from 0 to h instead of jumping back.
    for (int i = 0; i <= steps; ++i) {
        const float px = cx + ring.c[i] * rx, py = cy + ring.s[i] * ry, u = float(i) * h / float(steps);
        GR_Prim3D_VertexNormalTextureColourWord(px, py, z2, ring.c[i], ring.s[i], 0, u, v, c);
        GR_Prim3D_VertexNormalTextureColourWord(px, py, z1, ring.c[i], ring.s[i], 0, u, 0, c);
    }
    GR_Prim3D_End();
    if (closed) BottomFan(cx, cy, rx, ry, z1, ring, steps, c, texture);
}

void GR_Draw3D_Cone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                    bool closed, int steps)
{
    ShapeScope scope;
    steps = ClampSteps(steps);
    const Ring ring(steps);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    const uint32_t c = GR_Prim3D_VertexColourWord();
    GR_Prim3D_Begin(kBatchTriangleStrip, texture);
    for (int i = 0; i <= steps; ++i) {
        const float u = float(i) * h / float(steps);
        // The tip is repeated for each direction so that it can carry that direction's u. Of every
        // two triangles in the strip, the one holding two tip vertices has no area.
        GR_Prim3D_VertexNormalTextureColourWord(cx, cy, z2, 0, 0, 1, u, v, c);
        GR_Prim3D_VertexNormalTextureColourWord(cx + ring.c[i] * rx, cy + ring.s[i] * ry, z1, ring.c[i], ring.s[i], 0,
                                                u, 0, c);
    }
    GR_Prim3D_End();
    if (closed) BottomFan(cx, cy, rx, ry, z1, ring, steps, c, texture);
}

void GR_Draw3D_Ellipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h,
                         float v, int steps)
{
    ShapeScope scope;
    steps = ClampSteps(steps);
    const Ring ring(steps);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
    const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
    const uint32_t c = GR_Prim3D_VertexColourWord();
    // Half as many bands as steps, rounded up, since they cover half a turn from pole to pole: 24
    // steps give 12 bands, 3 give 2.
    const int rings = (steps + 1) / 2;
    for (int k = 0; k < rings; ++k) {
        // Band k goes from angle p0 to p1, starting at the z2 pole, where s0 is 0 and c0 is 1. The
        // end of one band and the start of the next come from the same formula, so their edges
        // meet.
        const float p0 = float(k) * kPi / float(rings), p1 = float(k + 1) * kPi / float(rings);
        const float s0 = std::sin(p0), c0 = std::cos(p0), s1 = std::sin(p1), c1 = std::cos(p1);
        const float v0 = float(k) * v / float(rings), v1 = float(k + 1) * v / float(rings);
        GR_Prim3D_Begin(kBatchTriangleStrip, texture);
        for (int i = 0; i <= steps; ++i) {
            const float u = float(i) * h / float(steps);
            GR_Prim3D_VertexNormalTextureColourWord(cx + ring.c[i] * s0 * rx, cy + ring.s[i] * s0 * ry, cz + c0 * rz,
                                                    ring.c[i] * s0, ring.s[i] * s0, c0, u, v0, c);
            GR_Prim3D_VertexNormalTextureColourWord(cx + ring.c[i] * s1 * rx, cy + ring.s[i] * s1 * ry, cz + c1 * rz,
                                                    ring.c[i] * s1, ring.s[i] * s1, c1, u, v1, c);
        }
        GR_Prim3D_End();
    }
}

void GR_Draw3D_Wall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v)
{
    const float dx = x2 - x1, dy = y2 - y1;
    const float len = std::sqrt(dx * dx + dy * dy);
    // A wall with no length has no direction to divide by, and leaving before the scope also
    // spares the flush.
    if (len == 0) return;
    ShapeScope scope;
    const uint32_t c = GR_Prim3D_VertexColourWord();
    // The normal is the wall's direction turned a quarter: going from (0, 0) to (10, 0) gives (0,
    // -1), and swapping the ends turns it to (0, 1).
    const float nx = dy / len, ny = -dx / len;
    GR_Prim3D_Begin(kBatchTriangleFan, texture);
    GR_Prim3D_VertexNormalTextureColourWord(x1, y1, z1, nx, ny, 0, 0, 0, c);
    GR_Prim3D_VertexNormalTextureColourWord(x2, y2, z1, nx, ny, 0, h, 0, c);
    GR_Prim3D_VertexNormalTextureColourWord(x2, y2, z2, nx, ny, 0, h, v, c);
    GR_Prim3D_VertexNormalTextureColourWord(x1, y1, z2, nx, ny, 0, 0, v, c);
    GR_Prim3D_End();
}

// The floor slopes along x only: the edge at x1 lies at z1 and the edge at x2 at z2, whatever y
// is.
void GR_Draw3D_Floor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v)
{
    const float dx = x2 - x1, dz = z2 - z1;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len == 0) return;
    ShapeScope scope;
    const uint32_t c = GR_Prim3D_VertexColourWord();
    // A level floor with x2 above x1 gets (0, 0, 1), and with the two swapped (0, 0, -1). Rising
    // 10 over a run of 10 gives about (-0.71, 0, 0.71).
    const float nx = -dz / len, nz = dx / len;
    GR_Prim3D_Begin(kBatchTriangleFan, texture);
    GR_Prim3D_VertexNormalTextureColourWord(x1, y1, z1, nx, 0, nz, 0, 0, c);
    GR_Prim3D_VertexNormalTextureColourWord(x1, y2, z1, nx, 0, nz, 0, v, c);
    GR_Prim3D_VertexNormalTextureColourWord(x2, y2, z2, nx, 0, nz, h, v, c);
    GR_Prim3D_VertexNormalTextureColourWord(x2, y1, z2, nx, 0, nz, h, 0, c);
    GR_Prim3D_End();
}
