/*
 * Turns the bytes of a vector sprite into shapes, textures and collision masks, and draws its
 * frames as batched triangles. ReadAll parses the data, testing counts against the bytes left
 * before sizing anything by them; LoadVectorData parses into a fresh block and replaces the
 * sprite's old data only once that has worked. DrawVector builds the matrices, walks one frame's
 * objects in stored order, counts nested clips in the stencil and passes each shape to
 * DrawVectorShape. That one emits triangles through FillTriangles and then EdgeQuads, which must
 * follow it directly because both share the transformed points in s_points.
 */
#include "sprites/Sprite_Vector.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RealConvert.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"
#include "sprites/Function_Graphics.h"
#include "sprites/Sprite.h"
#include "sprites/Sprite_Runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Supplies the inflate function that Vector_DecodeBitmap uses for the separate alpha stream of
// kind 2 bitmaps.
VectorSpriteHost g_VectorSpriteHost;
// Running figures over many draws: triangles and edgeQuads add up, deepestClip keeps a maximum.
// Counts are added before the batch is asked for memory, so they include geometry the batch then
// refuses.
VectorDrawStats  g_VectorDrawStats;

namespace {

// Stored bounds and shape coordinates are twentieths of a pixel: 400 in the data is 20 pixels.
constexpr float kTwentieth = 0.05f;
constexpr int32_t kMaxImageSide = 8192;     // the largest texture a bitmap item can become
// Bounding each side also keeps the product with a 32-bit mask count inside 64 bits: 2^32 x 2^13 x
// 2^13 is 2^58.
constexpr int32_t kMaxMaskSide = 8192;
// Counted at one byte a pixel: 256 masks of 1024 x 1024 come to exactly this and pass, one more is
// refused.
constexpr uint64_t kMaxMaskBytes = uint64_t(1) << 28;   // all masks of a sprite together
constexpr int kMaxClips = 255;              // an 8-bit stencil counts this many nested clips
// Pi rounded to single precision but held in a double, so the angles in DrawVector carry the
// single-precision rounding into the sine and cosine.
constexpr double kPiSingle = 3.1415927410125732;

// Sampler states of stage 0 in the cache: 0 repeats, non-zero clamps.
constexpr int kAddressU = 2, kAddressV = 3;
constexpr uint32_t kAddressRepeat = 0, kAddressClamp = 1;
// Stencil values as the cache takes them.
constexpr uint32_t kStencilKeep = 1, kStencilIncrSat = 4, kStencilDecrSat = 5;
constexpr uint32_t kCmpEqual = 3, kCmpAlways = 8;

// Vertex of the untextured batches. Its size must stay equal to the stride of 16 passed to
// GR_Batch_Alloc.
struct V16 {
    float x, y, z;
    uint32_t c;
};
// The textured vertex; the stride passed for it is 24, so a new field needs both call sites
// changed.
struct V24 {
    float x, y, z;
    uint32_t c;
    float u, v;
};

// Four bytes red, green, blue, alpha → 0xAARRGGBB.
uint32_t ColourWord(uint32_t w)
{
    // The word was read with the first byte lowest, so bytes 11 22 33 44 arrive as 0x44332211 and
    // leave as 0x44112233.
    const uint32_t r = w & 0xFF, g = (w >> 8) & 0xFF, b = (w >> 16) & 0xFF, a = w >> 24;
    return a << 24 | r << 16 | g << 8 | b;
}

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8. It works in 64 bits so that a sum of
// several 32-bit lengths does not wrap.
uint64_t Padded(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// Couples the byte cursor with the caller's error text. Parsing code reads a run of fields and
// tests r.ok() once after them, so values read in between must not be used for sizes or indexes
// before a check.
struct Reader {
    ByteReader r;
    std::string& error;

    // Answers false so that a caller can report and leave in one return statement. The format
    // attribute counts from 2 because the hidden this is argument 1.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Only the first message is kept: it names the cause, and failures that follow from it
        // would hide that. Texts over 199 characters are cut.
        if (error.empty()) {
            char text[200];
            va_list args;
            va_start(args, format);
            std::vsnprintf(text, sizeof text, format, args);
            va_end(args);
            error = text;
        }
        // The cursor is failed too, so a caller that looks only at r.ok() also sees the refusal.
        r.fail();
        return false;
    }
    // count items of at least itemBytes each must fit in what is left.
    bool Fits(uint32_t count, size_t itemBytes, const char* what)
    {
        // Asked before a vector is resized, so a count such as 0xFFFFFFFF in a short file ends in
        // an error instead of a huge allocation.
        if (!r.fits(count, itemBytes)) return Fail("%s: count %u runs past the data", what, count);
        return true;
    }
    // The data holds the matrix by rows, x' = a*x + c*y + tx and then y' = b*x + d*y + ty, hence
    // the order a, c, tx, b, d, ty. Swapping b and c would mirror rotations.
    VectorMatrix Matrix()
    {
        VectorMatrix m;
        m.a = r.f32();
        m.c = r.f32();
        m.tx = r.f32();
        m.b = r.f32();
        m.d = r.f32();
        m.ty = r.f32();
        return m;
    }
    // Copies the points as raw bytes, so VectorPoint must remain exactly two floats, 8 bytes, in
    // x, y order.
    bool Points(std::vector<VectorPoint>& out, uint32_t count, const char* what)
    {
        if (!Fits(count, 8, what)) return false;
        out.resize(count);
        // With no points data() may be null, which memcpy must not be given even for a length of
        // zero.
        if (count) std::memcpy(out.data(), r.take(size_t(count) * 8), size_t(count) * 8);
        return true;
    }
    // count groups of n shorts, one a word, each below limit (and limit2).
    bool Indexes(std::vector<uint16_t>& out, uint32_t count, int n, uint32_t limit, uint32_t limit2,
                 const char* what)
    {
        if (!Fits(count, size_t(4 * n), what)) return false;
        out.resize(size_t(count) * size_t(n));
        const uint8_t* p = r.take(size_t(count) * size_t(4 * n));
        // An index that serves two arrays has to fit the shorter one: with 10 points and 8
        // directions, index 8 is refused.
        const uint32_t top = std::min(limit, limit2);
        for (size_t i = 0; i < out.size(); ++i) {
            uint32_t w;
            std::memcpy(&w, p + i * 4, 4);
            // Only the low half of each word counts, so 0x00010003 is read as index 3.
            const uint32_t v = w & 0xFFFF;
            // This is the one range check on indexes. FillTriangles and EdgeQuads later use them
            // without testing, so it must stay ahead of storing the value.
            if (v >= top) return Fail("%s: index %u outside %u points", what, v, top);
            out[i] = uint16_t(v);
        }
        return true;
    }
    void Pad(uint64_t bytes)
    {
        // The padding follows from the block's own length and not from the position in the data: a
        // block of 5 bytes is followed by 3, one of 8 by none.
        const uint64_t pad = Padded(bytes) - bytes;
        if (pad && r.remaining() >= pad) r.skip(size_t(pad));   // a last pad may be missing
    }
};

// Reads one path of a sub-shape. fills and lines are the sizes of the style tables already read
// for that sub-shape, so that a style number kept here can index them in DrawVectorShape without
// another check.
bool ReadPath(Reader& in, VectorPath& path, int32_t version, size_t fills, size_t lines)
{
    ByteReader& r = in.r;
    r.u32();
    path.fillStyle = r.i32();
    path.lineStyle = r.i32();
    const uint32_t v = r.u32(), e0 = r.u32(), ft = r.u32(), lv = r.u32(), lt = r.u32();
    uint32_t ae = 0, av = 0, be = 0, bv = 0;
    // Fill edges exist from version 5 and line edges from version 6. For older data the counts
    // stay zero, the edge lists end up empty and EdgeQuads adds nothing.
    if (version >= 5) {
        ae = r.u32();
        av = r.u32();
    }
    if (version >= 6) {
        be = r.u32();
        bv = r.u32();
    }
    if (!r.ok()) return in.Fail("path head runs past the data");
    // Negative numbers are folded into -1, meaning no style; the drawing code skips that part of
    // the path.
    if (path.fillStyle < 0) path.fillStyle = -1;
    if (path.lineStyle < 0) path.lineStyle = -1;
    if (path.fillStyle >= 0 && size_t(path.fillStyle) >= fills)
        return in.Fail("path fill style %d outside %zu styles", path.fillStyle, fills);
    if (path.lineStyle >= 0 && size_t(path.lineStyle) >= lines)
        return in.Fail("path line style %d outside %zu styles", path.lineStyle, lines);
    if (!in.Points(path.fillPoints, v, "fill points")) return false;
    if (!in.Fits(e0, 8, "index pairs")) return false;
    // The pairs are not kept, but their length is checked and stepped over because the fill
    // triangles come right after them.
    r.skip(size_t(e0) * 8);
    // Triangles index a single array, so both limits are the same point count.
    if (!in.Indexes(path.fillTriangles, ft, 3, v, v, "fill triangles")) return false;
    if (!in.Points(path.linePoints, lv, "line points")) return false;
    if (!in.Indexes(path.lineTriangles, lt, 3, lv, lv, "line triangles")) return false;
    // Edge indexes name both a point and its direction.
    if (!in.Fits(ae, 8, "fill edges")) return false;
    // An edge list lies ahead of its directions. Its place is noted and the list stepped over, so
    // that the directions are known to be present before the indexes into them are read.
    const size_t aeAt = r.pos();
    r.skip(size_t(ae) * 8);
    if (!in.Points(path.fillEdgeDirections, av, "fill edge directions")) return false;
    if (!in.Fits(be, 8, "line edges")) return false;
    const size_t beAt = r.pos();
    r.skip(size_t(be) * 8);
    if (!in.Points(path.lineEdgeDirections, bv, "line edge directions")) return false;
    // The end of the last block has to be noted before seeking back; the next path starts there,
    // not after the edge list read last.
    const size_t end = r.pos();
    r.seek(aeAt);
    if (!in.Indexes(path.fillEdges, ae, 2, v, av, "fill edges")) return false;
    r.seek(beAt);
    if (!in.Indexes(path.lineEdges, be, 2, lv, bv, "line edges")) return false;
    r.seek(end);
    return r.ok();
}

// Reads one fill style. Its length depends on the kind, so a wrong step in one case would shift
// everything that follows it in the data.
bool ReadFill(Reader& in, VectorFill& fill, const std::vector<VectorItem>& before)
{
    ByteReader& r = in.r;
    fill.kind = r.i32();
    switch (fill.kind) {
    case kVectorFillSolid: fill.colour = ColourWord(r.u32()); break;
    case kVectorFillGradient: {
        fill.gradientKind = r.i32();
        fill.matrix = in.Matrix();
        // Three more words follow the six matrix values and are not used.
        r.skip(12);
        const uint32_t k = r.u32();
        if (!in.Fits(k, 8, "gradient stops")) return false;
        fill.stops.resize(k);
        for (VectorStop& s : fill.stops) {
            s.position = r.i32();
            s.colour = ColourWord(r.u32());
        }
        break;
    }
    case kVectorFillBitmap: {
        fill.fillMode = r.i32();
        fill.bitmapId = r.i32();
        fill.matrix = in.Matrix();
        r.skip(12);
        // The fill names its bitmap by id, and the search turns that into an index once, at load.
        // The first item with the id wins when ids repeat; without a match the index stays -1 and
        // the fill is not drawn.
        fill.bitmapItem = -1;
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i].type == kVectorItemBitmap && before[i].id == fill.bitmapId) {
                fill.bitmapItem = int32_t(i);
                break;
            }
        break;
    }
    // An unknown kind uses up nothing beyond its kind word and is turned into a fill that
    // DrawVectorShape passes over.
    default: fill.kind = kVectorFillNone; break;
    }
    if (!r.ok()) return in.Fail("fill style runs past the data");
    return true;
}

// A bitmap found while parsing and decoded later. bytes points into the caller's data, which must
// therefore outlive this entry; image data, alpha and palette lie there one after the other. The
// item is held by index.
struct PendingBitmap {
    size_t item;
    uint32_t dataLength, alphaLength, paletteLength;
    const uint8_t* bytes;
};

// Parses the whole sprite. bitmaps may be null, and then bitmap items are checked and stepped over
// without being collected. The mask runs handed back point into data. On false, out may be partly
// filled and is only fit to be thrown away.
bool ReadAll(const uint8_t* data, size_t size, VectorData& out, VectorMasksRead& masks,
             std::vector<PendingBitmap>* bitmaps, std::string& error)
{
    Reader in{ByteReader(data, size), error};
    ByteReader& r = in.r;
    uint32_t t = r.u32();
    out.version = 4;
    // The top bit of the first word tells whether a version word follows. 0x80000010 means 16
    // bytes of shared tables after a version word; 0x00000010 means the same 16 bytes directly,
    // read as version 4.
    if (t & 0x80000000u) {
        t &= 0x7FFFFFFFu;
        out.version = r.i32();
    }
    if (!r.ok()) return in.Fail("header runs past the data");
    if (!r.fits(t, 1)) return in.Fail("shared tables of %u bytes run past the data", t);
    const uint8_t* tables = r.take(t);
    out.jpegTables.assign(tables, tables + t);
    in.Pad(t);

    const uint32_t n = r.u32();
    if (!in.Fits(n, 8, "items")) return false;
    // Sized once, up front, so the reference to the current item and the list passed to ReadFill
    // stay valid during the loop.
    out.items.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        VectorItem& item = out.items[i];
        item.type = r.i32();
        item.id = r.i32();
        if (item.type == kVectorItemShape) {
            r.skip(16);
            const uint32_t s = r.u32();
            if (!in.Fits(s, 12, "sub-shapes")) return false;
            item.subShapes.resize(s);
            for (VectorSubShape& sub : item.subShapes) {
                // The three counts come together, ahead of the lists. Fills and line colours must
                // be read before the paths, because ReadPath checks style numbers against their
                // sizes.
                const uint32_t f = r.u32(), l = r.u32(), p = r.u32();
                // Four bytes, the kind word, is the least a style can take. The test only bounds
                // the allocation; ReadFill checks the rest.
                if (!in.Fits(f, 4, "fill styles")) return false;
                sub.fills.resize(f);
                for (VectorFill& fill : sub.fills) {
                    // Only items before this one can be named by a bitmap fill.
                    if (!ReadFill(in, fill, out.items)) return false;
                    if (fill.kind == kVectorFillBitmap && fill.bitmapItem >= int32_t(i)) fill.bitmapItem = -1;
                }
                if (!in.Fits(l, 4, "line styles")) return false;
                sub.lineColours.resize(l);
                for (uint32_t& c : sub.lineColours) c = ColourWord(r.u32());
                // The shortest path head is eight words, 32 bytes; newer versions have longer
                // ones, which ReadPath checks itself.
                if (!in.Fits(p, 32, "paths")) return false;
                sub.paths.resize(p);
                for (VectorPath& path : sub.paths)
                    if (!ReadPath(in, path, out.version, sub.fills.size(), sub.lineColours.size())) return false;
            }
        } else if (item.type == kVectorItemBitmap) {
            item.imageKind = r.i32();
            item.width = r.i32();
            item.height = r.i32();
            const uint32_t d = r.u32(), a = r.u32(), c = r.u32();
            if (!r.ok()) return in.Fail("bitmap item %u runs past the data", i);
            // Summed in 64 bits: three 32-bit lengths could wrap to a small number, as 0xFFFFFFFF
            // + 1 gives 0, and pass the check below.
            const uint64_t total = uint64_t(d) + a + c;
            if (!r.fits(total, 1)) return in.Fail("bitmap item %u: %llu bytes run past the data", i,
                                                  (unsigned long long)total);
            const uint8_t* bytes = r.take(size_t(total));
            in.Pad(total);
            if (bitmaps) bitmaps->push_back({i, d, a, c, bytes});
        } else {
            // Items of other types take only their type and id. They keep their place in the list
            // because placed objects refer to items by position.
            item.type = kVectorItemEmpty;
        }
        if (!r.ok()) return in.Fail("item %u runs past the data", i);
    }

    VectorFrameList& fl = out.frameList;
    fl.kept = r.u32();
    const uint32_t frames = r.u32();
    // The order in the data is left, right, top, bottom, not the usual corner by corner.
    fl.minX = r.f32() * kTwentieth;
    fl.maxX = r.f32() * kTwentieth;
    fl.minY = r.f32() * kTwentieth;
    fl.maxY = r.f32() * kTwentieth;
    const uint32_t m = r.u32();
    fl.maskWidth = r.i32();
    fl.maskHeight = r.i32();
    if (!r.ok()) return in.Fail("frame list runs past the data");
    // A frame takes at least its object count and four bounds, 5 words or 20 bytes.
    if (!in.Fits(frames, 20, "frames")) return false;
    fl.frames.resize(frames);
    for (VectorFrame& f : fl.frames) {
        const uint32_t objects = r.u32();
        f.minX = r.f32() * kTwentieth;
        f.maxX = r.f32() * kTwentieth;
        f.minY = r.f32() * kTwentieth;
        f.maxY = r.f32() * kTwentieth;
        // A placed object is 25 words: 4 of head, 8 of colour transform, 4 of bounds and 9 around
        // the matrix, of which the last 3 are skipped.
        if (!in.Fits(objects, 100, "placed objects")) return false;
        f.objects.resize(objects);
        for (VectorObject& o : f.objects) {
            o.kind = r.i32();
            o.item = r.i32();
            o.depth = r.i32();
            o.clipDepth = r.i32();
            for (int32_t& v : o.multiply) v = r.i32();
            for (int32_t& v : o.add) v = r.i32();
            for (float& v : o.bounds) v = r.f32() * kTwentieth;
            o.matrix = in.Matrix();
            r.skip(12);
            // An object of kind 0 may name any item, since DrawVectorShape leaves before looking
            // it up. For the others the index is checked here.
            if (o.kind != 0 && (o.item < 0 || uint32_t(o.item) >= n))
                return in.Fail("placed object names item %d of %u", o.item, n);
        }
        if (!r.ok()) return in.Fail("frame runs past the data");
    }
    if (!in.Fits(m, 4, "masks")) return false;
    // The size matters only when there are masks; sprites without them may carry any numbers here,
    // and LoadVectorData then takes the sprite's size from the bounds.
    if (m > 0 && (fl.maskWidth < 1 || fl.maskWidth > kMaxMaskSide || fl.maskHeight < 1 ||
                  fl.maskHeight > kMaxMaskSide))
        return in.Fail("mask size %d x %d outside 1..%d", fl.maskWidth, fl.maskHeight, kMaxMaskSide);
    // Every mask is expanded to its full size whatever its runs hold.
    if (uint64_t(m) * uint64_t(fl.maskWidth > 0 ? fl.maskWidth : 0) * uint64_t(fl.maskHeight > 0 ? fl.maskHeight : 0) >
        kMaxMaskBytes)
        return in.Fail("%u masks of %d x %d are too large", m, fl.maskWidth, fl.maskHeight);
    masks.runs.resize(m);
    masks.lengths.resize(m);
    for (uint32_t i = 0; i < m; ++i) {
        const uint32_t len = r.u32();
        if (!r.fits(len, 1)) return in.Fail("mask %u: %u run bytes past the data", i, len);
        // A length of zero is accepted; such a mask simply ends up with no pixel set.
        masks.lengths[i] = len;
        masks.runs[i] = r.take(len);
        in.Pad(len);
    }
    return r.ok();
}

uint32_t TransformChannel(uint32_t style, uint32_t draw, int32_t multiply, int32_t add)
{
    // The multiplier is in 1/256 steps, so 256 means unchanged. Full white under full white gives
    // 255 * 255 / 256 = 254, not 255. With multiply 128 and add 10 that becomes 127 + 10 = 137.
    // The 64-bit product allows for multipliers of the full 32-bit range before the clamp.
    const int64_t v = ((int64_t(multiply) * int64_t((style * draw) / 256)) >> 8) + add;
    return uint32_t(std::clamp<int64_t>(v, 0, 255));
}

// The style colour under the draw colour and the object's colour transform.
uint32_t TransformColour(uint32_t style, uint32_t draw, const VectorObject& o)
{
    const int shift[4] = {16, 8, 0, 24};   // red, green, blue, alpha in 0xAARRGGBB
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= TransformChannel((style >> shift[i]) & 0xFF, (draw >> shift[i]) & 0xFF, o.multiply[i], o.add[i])
               << shift[i];
    return out;
}

// Keeps red, green and blue and swaps only the alpha, so an edge fades out without darkening. With
// an alpha offset of 0 the outer side is fully transparent.
uint32_t EdgeOuterColour(uint32_t inner, const VectorObject& o)
{
    return (inner & 0x00FFFFFFu) | uint32_t(std::clamp<int64_t>(o.add[3], 0, 255)) << 24;
}

// b after a: x → b(a(x)).
VectorMatrix Then(const VectorMatrix& a, const VectorMatrix& b)
{
    // The shift of a passes through b's linear part before b's own shift is added: moving by 10
    // and then doubling gives tx = 20, while the reverse order would give 10.
    VectorMatrix m;
    m.a = b.a * a.a + b.c * a.b;
    m.c = b.a * a.c + b.c * a.d;
    m.tx = b.a * a.tx + b.c * a.ty + b.tx;
    m.b = b.b * a.a + b.d * a.b;
    m.d = b.b * a.c + b.d * a.d;
    m.ty = b.b * a.tx + b.d * a.ty + b.ty;
    return m;
}

inline VectorPoint Apply(const VectorMatrix& m, float x, float y)
{
    return {m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty};
}

inline VectorPoint ApplyLinear(const VectorMatrix& m, float x, float y)
{
    return {m.a * x + m.c * y, m.b * x + m.d * y};
}

// Packs the draw colour as 0xAARRGGBB. The colour comes in with red in the low byte, so 0x0000FF
// leaves as 0xFF0000. Alpha is rounded and clamped to a byte: 0.5 gives 127.5 + 0.5 = 128.
uint32_t DrawColour(uint32_t colour, float alpha)
{
    const double a = std::floor(double(alpha) * 255.0 + 0.5);
    const uint32_t byte = a <= 0 ? 0 : a >= 255 ? 255 : uint32_t(a);
    return byte << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// Pixels on the render target per unit of shape space: the longer of the
// transformed unit vectors, through world, view and projection.
float PixelsPerUnit(const VectorMatrix& m)
{
    int w = 0, h = 0;
    GR_D3D_GetRenderSize(w, h);
    const GfxMatrix& p = g_MatrixWorldViewProj;
    auto len = [&](float dx, float dy) {
        // Only directions are transformed, so the matrix's translation row is left out. Clip space
        // is 2 wide, hence half the render size: with a projection of 2/800 on a target 800 wide,
        // one unit gives 0.0025 * 400 = 1 pixel.
        const double cx = double(dx) * p.m[0][0] + double(dy) * p.m[1][0];
        const double cy = double(dx) * p.m[0][1] + double(dy) * p.m[1][1];
        return std::hypot(cx * w * 0.5, cy * h * 0.5);
    };
    // (a, b) is where the unit x vector goes and (c, d) the unit y vector. Taking the longer one
    // makes the edge width, which is divided by this, the smaller of the two choices when the
    // scale is uneven.
    const double lx = len(m.a, m.b), ly = len(m.c, m.d);
    return float(std::max(lx, ly));
}

// Scratch space reused from draw to draw, so drawing allocates only while it grows.
std::vector<VectorPoint> s_points;

// What one shape draw passes on to its triangle emitters. world is a reference to a local of
// DrawVectorShape, so this must not outlive that call.
struct ShapeDraw {
    const VectorMatrix& world;   // shape space → world
    float edge;                  // edge width in shape space, 0 for none
    float depth;
};

// Transforms each point once into s_points and expands the indexed triangles from there. A null uv
// means a plain colour with 16-byte vertices; otherwise 24-byte vertices carry texture
// coordinates.
void FillTriangles(const ShapeDraw& sd, const std::vector<VectorPoint>& pts, const std::vector<uint16_t>& tris,
                   CTexture* texture, const VectorMatrix* uv, uint32_t colour)
{
    s_points.resize(pts.size());
    // Done before any early return, since EdgeQuads reads these points even when no triangle was
    // emitted or the batch gave no memory.
    for (size_t i = 0; i < pts.size(); ++i) s_points[i] = Apply(sd.world, pts[i].x, pts[i].y);
    const int count = int(tris.size());
    if (count == 0) return;
    g_VectorDrawStats.triangles += uint64_t(count / 3);
    if (!uv) {
        V16* v = static_cast<V16*>(GR_Batch_Alloc(kBatchTriangles, nullptr, 16, count));
        if (!v) return;
        for (int i = 0; i < count; ++i) {
            const VectorPoint& p = s_points[tris[size_t(i)]];
            v[i] = {p.x, p.y, sd.depth, colour};
        }
        return;
    }
    V24* v = static_cast<V24*>(GR_Batch_Alloc(kBatchTriangles, texture, 24, count));
    if (!v) return;
    for (int i = 0; i < count; ++i) {
        const uint16_t k = tris[size_t(i)];
        const VectorPoint& p = s_points[k];
        // Texture coordinates come from the untransformed point, so the picture sticks to the
        // shape however it is moved, scaled or turned.
        const VectorPoint t = Apply(*uv, pts[k].x, pts[k].y);
        v[i] = {p.x, p.y, sd.depth, colour, t.x, t.y};
    }
}

// Each edge becomes a quad from its two points out to those points moved by
// the edge width along their directions; the outer side fades to the
// object's alpha offset. Uses the transformed points FillTriangles left.
void EdgeQuads(const ShapeDraw& sd, const std::vector<VectorPoint>& pts, const std::vector<uint16_t>& edges,
               const std::vector<VectorPoint>& dirs, CTexture* texture, const VectorMatrix* uv, uint32_t inner,
               uint32_t outer)
{
    const size_t n = edges.size() / 2;
    // The width is zero when antialiasing is off, and also for shapes drawn as clips, which must
    // cover whole pixels.
    if (n == 0 || sd.edge <= 0) return;
    g_VectorDrawStats.edgeQuads += n;
    // Carries the shape-space point beside the transformed one because the texture matrix works
    // from shape space.
    struct Corner {
        VectorPoint p;
        VectorPoint shape;
        uint32_t c;
    };
    auto corners = [&](size_t e, Corner out[4]) {
        // An index picks both the point and its direction; reading the data limited it to the
        // shorter of the two lists.
        const uint16_t i = edges[2 * e], j = edges[2 * e + 1];
        // The point is moved before the world transform. The edge width was divided by the scale
        // in DrawVectorShape, so the transform brings it back to the wanted width in pixels.
        const VectorPoint oi = {pts[i].x + sd.edge * dirs[i].x, pts[i].y + sd.edge * dirs[i].y};
        const VectorPoint oj = {pts[j].x + sd.edge * dirs[j].x, pts[j].y + sd.edge * dirs[j].y};
        out[0] = {s_points[i], pts[i], inner};
        out[1] = {s_points[j], pts[j], inner};
        out[2] = {Apply(sd.world, oj.x, oj.y), oj, outer};
        out[3] = {Apply(sd.world, oi.x, oi.y), oi, outer};
    };
    // The corners run round the quad: first point, second point, outer second, outer first.
    // Triangles 0-1-2 and 0-2-3 share the diagonal and fill it once.
    static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
    if (!uv) {
        V16* v = static_cast<V16*>(GR_Batch_Alloc(kBatchTriangles, nullptr, 16, int(n * 6)));
        if (!v) return;
        for (size_t e = 0; e < n; ++e) {
            Corner q[4];
            corners(e, q);
            for (int k = 0; k < 6; ++k) {
                const Corner& c = q[kOrder[k]];
                *v++ = {c.p.x, c.p.y, sd.depth, c.c};
            }
        }
        return;
    }
    V24* v = static_cast<V24*>(GR_Batch_Alloc(kBatchTriangles, texture, 24, int(n * 6)));
    if (!v) return;
    for (size_t e = 0; e < n; ++e) {
        Corner q[4];
        corners(e, q);
        for (int k = 0; k < 6; ++k) {
            const Corner& c = q[kOrder[k]];
            const VectorPoint t = Apply(*uv, c.shape.x, c.shape.y);
            *v++ = {c.p.x, c.p.y, sd.depth, c.c, t.x, t.y};
        }
    }
}

// Sets both texture directions of stage 0. The setting stays until changed again; DrawVector saves
// the caller's modes and puts them back at its end.
void SetAddress(uint32_t mode)
{
    g_RenderStateCache.SetSamplerState(0, kAddressU, mode);
    g_RenderStateCache.SetSamplerState(0, kAddressV, mode);
}

// A remainder rounded down, so negative values also land between 0 and b: -10 with 64 gives 54,
// where fmod would give -10. For b of zero or less, a comes back unchanged.
float WrapFloat(float a, float b)
{
    return b > 0 ? float(a - std::floor(a / b) * b) : a;
}

}  // namespace

// ---- Pure pieces -------------------------------------------------------------

bool Vector_Read(const uint8_t* data, size_t size, VectorData& out, VectorMasksRead& masks, std::string& error)
{
    error.clear();
    if (!data || size == 0) {
        error = "no data";
        return false;
    }
    // Passing null for the bitmaps means that this path only checks and parses: it makes no
    // textures, and the mask runs it returns still point into data.
    return ReadAll(data, size, out, masks, nullptr, error);
}

// Decodes one bitmap item to 0xAARRGGBB pixels. Kinds 0 to 4 are JPEG, PNG or GIF streams that
// bring their own size; kinds 5 to 9 are plain pixel data that needs width and height. On false,
// out may hold leftovers and must not be used.
bool Vector_DecodeBitmap(int32_t kind, int32_t width, int32_t height, const uint8_t* data, uint32_t dataLength,
                         const uint8_t* alpha, uint32_t alphaLength, const uint8_t* palette, uint32_t paletteLength,
                         const uint8_t* tables, size_t tablesLength, DecodedImage& out)
{
    out = DecodedImage{};
    switch (kind) {
    case 0:
    case 1:
    case 2: {
        bool ok;
        // Kind 0 may rely on the tables shared by the whole sprite. The decoder takes one stream,
        // so the tables are joined in front of the image data.
        if (kind == 0 && tablesLength > 0) {
            std::vector<uint8_t> joined(tables, tables + tablesLength);
            joined.insert(joined.end(), data, data + dataLength);
            ok = JPEG_Decode(joined.data(), joined.size(), out);
        } else {
            ok = JPEG_Decode(data, dataLength, out);
        }
        // The size is checked before the alpha step, which allocates by it; at 8192 x 8192 that is
        // 67108864 bytes.
        if (!ok || out.width > kMaxImageSide || out.height > kMaxImageSide) return false;
        if (kind == 2) {
            // One alpha byte a pixel: the stream is inflated no further.
            const size_t need = size_t(out.width) * size_t(out.height);
            std::vector<uint8_t> a;
            if (!g_VectorSpriteHost.inflate(alpha, alphaLength, need, a)) return false;
            if (a.size() < need) return false;
            // Replaces the alpha and keeps the colour of each pixel.
            for (size_t i = 0; i < need; ++i) out.pixels[i] = (out.pixels[i] & 0x00FFFFFFu) | uint32_t(a[i]) << 24;
        }
        return true;
    }
    case 3: {
        PngImage png;
        if (!ReadPNG_Load(data, dataLength, png)) return false;
        const bool fits = png.width > 0 && png.height > 0 && png.width <= kMaxImageSide && png.height <= kMaxImageSide;
        if (fits) {
            out.width = png.width;
            out.height = png.height;
            out.pixels.assign(png.pixels, png.pixels + size_t(png.width) * size_t(png.height));
        }
        // Freed on both outcomes, since a picture that is too large was still allocated by the
        // loader; the pixels wanted were copied just above.
        ReadPNG_Free(png);
        return fits;
    }
    case 4: return GIF_Decode(data, dataLength, out) && out.width <= kMaxImageSide && out.height <= kMaxImageSide;
    case 5:
    case 8:
    case 6:
    case 7:
    case 9: {
        if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return false;
        const size_t w = size_t(width), h = size_t(height);
        out.pixels.resize(w * h);
        if (kind == 5 || kind == 8) {
            // Rows of palette indexes are padded to four bytes: a width of 5 takes 8.
            const size_t stride = (w + 3) & ~size_t(3);
            const size_t entries = paletteLength / 4;
            // The padding of the last row may be missing: 5 x 3 needs 8 * 2 + 5 = 21 bytes, not
            // 24.
            if (dataLength < stride * (h - 1) + w) return false;
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x) {
                    const uint8_t index = data[y * stride + x];
                    // One index outside the palette refuses the whole picture; no colour is put in
                    // its place.
                    if (index >= entries) return false;
                    uint32_t word;
                    std::memcpy(&word, palette + size_t(index) * 4, 4);
                    out.pixels[y * w + x] = ColourWord(word);
                }
        } else {
            // One whole word a pixel is needed; further bytes after the last pixel are ignored.
            if (dataLength / 4 < w * h) return false;
            for (size_t i = 0; i < w * h; ++i) {
                uint32_t word;
                std::memcpy(&word, data + i * 4, 4);
                out.pixels[i] = ColourWord(word);
            }
        }
        out.width = width;
        out.height = height;
        return true;
    }
    default: return false;
    }
}

// Colour of a gradient at a position from 0 to 255, blended between the two neighbouring stops.
// Without stops the answer is 0, transparent black.
uint32_t CSprite::GradientColour(const VectorFill& fill, int position)
{
    const std::vector<VectorStop>& s = fill.stops;
    if (s.empty()) return 0;
    const int64_t pos = std::clamp(position, 0, 255);
    size_t k = 0;
    while (k < s.size() && s[k].position < pos) ++k;
    // Before the first stop and after the last, the end colour simply continues.
    if (k == 0) return s[0].colour;
    if (k == s.size()) return s.back().colour;
    const int64_t p0 = s[k - 1].position, p1 = s[k].position;
    // The weight runs from 0 to 256, so at the right-hand stop it is 256 and gives that stop's
    // colour exactly. Between stops at 0 and 255, position 128 gives 32768 / 255 = 128.
    const int64_t t = p1 == p0 ? 0 : ((pos - p0) * 256) / (p1 - p0);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int64_t c0 = (s[k - 1].colour >> shift) & 0xFF, c1 = (s[k].colour >> shift) & 0xFF;
        // The two parts are rounded down separately, so halfway between 255 and 255 the result is
        // 127 + 127 = 254. The loop also blends alpha, as it covers all four bytes.
        out |= uint32_t(((c0 * (256 - t)) >> 8) + ((c1 * t) >> 8)) << shift;
    }
    return out;
}

// Paints a gradient into a small picture that is stretched over shapes by texture coordinates.
// Other gradient kinds answer false, get no texture and are not drawn.
bool Vector_GradientPixels(const VectorFill& fill, std::vector<uint32_t>& pixels, int& width, int& height)
{
    if (fill.gradientKind == kGradientLinear) {
        width = 256;
        height = 1;
        pixels.resize(256);
        for (int i = 0; i < 256; ++i) pixels[size_t(i)] = CSprite::GradientColour(fill, i);
        return true;
    }
    if (fill.gradientKind == kGradientRadial) {
        width = height = 64;
        pixels.resize(64 * 64);
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j) {
                // The centre lies on pixel (31, 31), not between pixels, so the circle ends one
                // pixel earlier at the right and bottom than the 64-pixel square does.
                const float d2 = float((j - 31) * (j - 31) + (i - 31) * (i - 31));
                const float root = float(std::sqrt(double(d2)));
                // A distance of 31 pixels is position 255. The far corner gives about 372, which
                // GradientColour clamps, so the corners take the outermost colour.
                const float pos = float(root / 31.0f * 255.0f);
                pixels[size_t(i) * 64 + size_t(j)] = CSprite::GradientColour(fill, Real_ToInt32(pos));
            }
        return true;
    }
    return false;
}

// Distance from the origin to the farthest corner of the box, rounded down: a box of 0..30 by
// 0..40 with the origin at 0, 0 gives 50, and one of 10 by 10 gives 14 from 14.14.
int32_t Vector_BoxRadius(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t ox, int32_t oy)
{
    // Held in 64 bits so that subtracting the origin cannot overflow for extreme boxes.
    const int64_t xs[2] = {left, right}, ys[2] = {top, bottom};
    int64_t best = 0;
    for (int64_t cx : xs)
        for (int64_t cy : ys) {
            const double dx = double(cx - ox), dy = double(cy - oy);
            const float sum = float(dx * dx + dy * dy);
            const float root = float(std::sqrt(double(sum)));
            // Converting a float beyond the 32-bit range has to be caught before the cast.
            const int64_t r = root >= 2147483647.0f ? INT32_MAX : int64_t(root);
            best = std::max(best, r);
        }
    return int32_t(best);
}

void Vector_ExpandRuns(const uint8_t* runs, uint32_t length, uint8_t* mask, size_t size)
{
    size_t at = 0;
    for (uint32_t i = 0; i < length && at < size; ++i) {
        // The top bit is the pixel value and the low seven bits the run length less one: 0x83 sets
        // four pixels to 1, 0x03 sets four to 0.
        const uint8_t value = runs[i] >> 7;
        // The last run is cut at the end of the mask. When the runs end early the rest of the mask
        // is left as it was, so the caller clears it first.
        const size_t run = std::min<size_t>(size_t(runs[i] & 0x7F) + 1, size - at);
        std::memset(mask + at, value, run);
        at += run;
    }
}

// ---- Loading -----------------------------------------------------------------

bool CSprite::LoadVectorData(const uint8_t* data, size_t size, int ox, int oy)
{
    if (!data || size == 0) return false;
    auto* v = new VectorData;
    VectorMasksRead masksRead;
    std::vector<PendingBitmap> bitmapsRead;
    std::string error;
    // Parsing comes before anything of the sprite is touched, so data that is refused leaves the
    // sprite with its old shapes.
    if (!ReadAll(data, size, *v, masksRead, &bitmapsRead, error)) {
        g_DebugConsole->Output("Vector sprite data refused: %s\n", error.c_str());
        delete v;
        return false;
    }
    FreeVectorData();
    vectorData = v;

    // Textures are made only after the whole data has been accepted, so a refusal above has none
    // to release.
    for (VectorItem& item : v->items)
        for (VectorSubShape& sub : item.subShapes)
            for (VectorFill& fill : sub.fills)
                if (fill.kind == kVectorFillGradient) CreateGradientTexture(fill);
    // Must happen before returning, while the caller's bytes are still there. A bitmap that cannot
    // be decoded does not fail the load; its fills are just not drawn.
    for (const PendingBitmap& b : bitmapsRead) {
        VectorItem& item = v->items[b.item];
        LoadVectorBitmap(item, item.imageKind, item.width, item.height, b.dataLength, b.alphaLength,
                         b.paletteLength, b.bytes, b.bytes + b.dataLength, b.bytes + b.dataLength + b.alphaLength,
                         v->jpegTables.data(), v->jpegTables.size());
    }

    const VectorFrameList& fl = v->frameList;
    const int count = int(masksRead.runs.size());
    if (count > 0) {
        width = fl.maskWidth;
        height = fl.maskHeight;
        // Set ahead of SetVectorMasks, as the width and height are, because that method stops at
        // once for a sprite that is not precise or has no size.
        if (!vectorFromPackage) precise = true;
        SetVectorMasks(masksRead.runs.data(), masksRead.lengths.data(), count);
    } else {
        // Without masks the size is the right and bottom bound; the left and top bounds are not
        // subtracted.
        width = Real_ToInt32(fl.maxX);
        height = Real_ToInt32(fl.maxY);
        if (!vectorFromPackage) precise = false;
        SetVectorMasks(nullptr, nullptr, 0);
    }
    // A package sprite that is not precise keeps the bounding box and origin it already has; the
    // others take them from the data and the arguments.
    if (!vectorFromPackage || precise) {
        if (!vectorFromPackage) {
            bboxMode = kBBoxAutomatic;
            preload = true;
        }
        bboxLeft = Real_ToInt32(fl.minX);
        bboxRight = Real_ToInt32(fl.maxX);
        bboxTop = Real_ToInt32(fl.minY);
        bboxBottom = Real_ToInt32(fl.maxY);
        originX = ox;
        originY = oy;
    }
    // Kept within 32 bits because the sprite's count is narrower than the list's size.
    frameCount = int32_t(std::min<size_t>(fl.frames.size(), INT32_MAX));
    transparent = true;
    // Comes last since it depends on the box and origin settled above.
    boundingRadius = Vector_BoxRadius(bboxLeft, bboxTop, bboxRight, bboxBottom, originX, originY);
    return true;
}

bool CSprite::LoadVectorFile(const char* name, int ox, int oy)
{
    if (!name) return false;
    size_t size = 0;
    uint8_t* data = g_SpriteRuntime.readFile(name, &size);
    if (!data) return false;
    const bool ok = LoadVectorData(data, size, ox, oy);
    // The block belongs to this method and is freed on both outcomes. Shapes, textures and masks
    // were built from it by then and do not point into it.
    MEM_FREE(data);
    // The sprite becomes a vector sprite only on success, so a failed load leaves its kind alone.
    if (ok) kind = kSpriteVector;
    return ok;
}

// Has the signature of loadVector in SpriteRuntimeHost, so it can be connected there; a null
// sprite answers false.
bool Vector_LoadFileHook(CSprite* sprite, const char* name, int originX, int originY)
{
    return sprite && sprite->LoadVectorFile(name, originX, originY);
}

void CSprite::LoadVectorBitmap(VectorItem& item, int imageKind, int w, int h, uint32_t dataLength,
                               uint32_t alphaLength, uint32_t paletteLength, const uint8_t* data,
                               const uint8_t* alpha, const uint8_t* palette, const uint8_t* tables,
                               size_t tablesLength)
{
    // The item is put into its empty state first. If decoding fails, the texture of -1 is passed
    // over when freeing and the null pointer makes DrawVectorShape skip the fill.
    item.texture = -1;
    item.platformTexture = nullptr;
    item.textureWidth = item.textureHeight = 0;
    DecodedImage image;
    if (!Vector_DecodeBitmap(imageKind, w, h, data, dataLength, alpha, alphaLength, palette, paletteLength, tables,
                             tablesLength, image))
        return;
    item.texture = GR_Texture_CreateFromData(image.width, image.height,
                                             reinterpret_cast<const uint8_t*>(image.pixels.data()),
                                             image.pixels.size() * 4);
    item.platformTexture = GR_Texture_Get(item.texture);
    item.textureWidth = image.width;
    item.textureHeight = image.height;
}

void CSprite::CreateGradientTexture(VectorFill& fill)
{
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    // Set before the attempt, so that a gradient of an unknown kind is neither drawn nor freed.
    fill.texture = -1;
    if (!Vector_GradientPixels(fill, pixels, w, h)) return;
    fill.texture = GR_Texture_CreateFromData(w, h, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
}

void CSprite::SetVectorMasks(const uint8_t* const* runs, const uint32_t* lengths, int count)
{
    // The old masks go even when no new ones follow, which is how LoadVectorData clears them with
    // a count of 0.
    FreeMasks();
    if (!precise || count <= 0 || width < 1 || height < 1) return;
    const size_t size = size_t(width) * size_t(height);
    masks.assign(size_t(count), CollisionMask{});
    for (int i = 0; i < count; ++i) {
        CollisionMask& m = masks[size_t(i)];
        m.size = uint32_t(size);
        // Cleared first because the runs may end before the mask does; the remaining pixels then
        // count as empty.
        m.pixels.assign(size, 0);
        Vector_ExpandRuns(runs[i], lengths[i], m.pixels.data(), size);
        m.Pack(width, height);
    }
    masksBuilt = true;
}

// Releases the textures before the data, which holds their ids. platformTexture is not freed by
// itself, as it was looked up from the same id. Calling this again does nothing, since the pointer
// is cleared.
void CSprite::FreeVectorData()
{
    if (!vectorData) return;
    for (VectorItem& item : vectorData->items) {
        for (VectorSubShape& sub : item.subShapes)
            for (VectorFill& fill : sub.fills)
                if (fill.texture >= 0) GR_Texture_Free(fill.texture);
        if (item.texture >= 0) GR_Texture_Free(item.texture);
    }
    delete vectorData;
    vectorData = nullptr;
}

void CSprite::ComputeVectorBoundingBox()
{
    // A box set by hand is kept, but the radius below is worked out in either case because it also
    // depends on the origin.
    if (bboxMode != kBBoxManual && vectorData) {
        const VectorFrameList& fl = vectorData->frameList;
        bboxLeft = Real_ToInt32(fl.minX);
        bboxRight = Real_ToInt32(fl.maxX);
        bboxTop = Real_ToInt32(fl.minY);
        bboxBottom = Real_ToInt32(fl.maxY);
    }
    boundingRadius = Vector_BoxRadius(bboxLeft, bboxTop, bboxRight, bboxBottom, originX, originY);
}

// ---- Drawing -----------------------------------------------------------------

void CSprite::DrawVectorShape(const VectorObject& o, const VectorMatrix& frameMatrix,
                              const VectorMatrix& gradientMatrix, uint32_t colour, bool antialias)
{
    // Only shape items draw. An object that places a bitmap item directly shows nothing; bitmaps
    // appear as fills of shapes.
    if (!vectorData || o.kind == 0 || o.item < 0 || size_t(o.item) >= vectorData->items.size()) return;
    const VectorItem& item = vectorData->items[size_t(o.item)];
    if (item.type != kVectorItemShape) return;
    // The object's own placement applies first, in shape units, and then the frame's origin,
    // scale, rotation and position.
    const VectorMatrix world = Then(o.matrix, frameMatrix);
    float edge = 0;
    if (antialias) {
        const float ppu = PixelsPerUnit(world);
        // Converts the wanted width in pixels into shape units: level 1 at 0.05 pixels a unit is
        // 20 units. The next line turns a result that is not a positive finite number into no edge
        // at all.
        if (ppu > 0 && std::isfinite(ppu)) edge = g_SwfAntialiasLevel / ppu;
        if (!(edge > 0) || !std::isfinite(edge)) edge = 0;
    }
    const ShapeDraw sd{world, edge, g_DrawingDepth};
    const uint32_t white = 0xFFFFFFFFu;
    for (const VectorSubShape& sub : item.subShapes)
        for (const VectorPath& path : sub.paths) {
            if (path.fillStyle >= 0 && !path.fillTriangles.empty()) {
                const VectorFill& fill = sub.fills[size_t(path.fillStyle)];
                CTexture* texture = nullptr;
                VectorMatrix uv;
                bool textured = false, draw = true;
                uint32_t c = 0;
                switch (fill.kind) {
                case kVectorFillSolid: c = TransformColour(fill.colour, colour, o); break;
                case kVectorFillGradient:
                    texture = fill.texture >= 0 ? GR_Texture_Get(fill.texture) : nullptr;
                    draw = texture != nullptr;
                    textured = true;
                    // Takes a shape point into gradient space and from there to the 0..1 range of
                    // the texture.
                    uv = Then(fill.matrix, gradientMatrix);
                    // White stands in for the style colour, so only the draw colour and the
                    // object's transform tint the texture.
                    c = TransformColour(white, colour, o);
                    // Clamping holds the end colours outside the gradient's range; repeating would
                    // start the gradient again.
                    if (draw) SetAddress(kAddressClamp);
                    break;
                case kVectorFillBitmap: {
                    const VectorItem* bm = fill.bitmapItem >= 0 ? &vectorData->items[size_t(fill.bitmapItem)] : nullptr;
                    texture = bm ? bm->platformTexture : nullptr;
                    draw = texture != nullptr && bm->textureWidth > 0 && bm->textureHeight > 0;
                    textured = true;
                    if (draw) {
                        VectorMatrix toUnit;
                        toUnit.a = 1.0f / float(bm->textureWidth);
                        toUnit.d = 1.0f / float(bm->textureHeight);
                        // The fill matrix leads to texels and the second step to fractions of the
                        // texture: texel 32 of a picture 64 wide is 0.5.
                        uv = Then(fill.matrix, toUnit);
                        // Fill modes 1 and 3 stretch the border pixels, the others tile the
                        // picture.
                        SetAddress(fill.fillMode == 1 || fill.fillMode == 3 ? kAddressClamp : kAddressRepeat);
                    }
                    c = TransformColour(white, colour, o);
                    break;
                }
                default: draw = false; break;
                }
                if (draw) {
                    FillTriangles(sd, path.fillPoints, path.fillTriangles, texture, textured ? &uv : nullptr, c);
                    // Has to stay right after the fill of the same points, whose transformed
                    // copies it reads from s_points.
                    EdgeQuads(sd, path.fillPoints, path.fillEdges, path.fillEdgeDirections, texture,
                              textured ? &uv : nullptr, c, EdgeOuterColour(c, o));
                }
            }
            // Lines come after the fill of the same path and so lie over it. They are plain
            // triangles prepared in the data, without a texture.
            if (path.lineStyle >= 0 && !path.lineTriangles.empty()) {
                const uint32_t c = TransformColour(sub.lineColours[size_t(path.lineStyle)], colour, o);
                FillTriangles(sd, path.linePoints, path.lineTriangles, nullptr, nullptr, c);
                EdgeQuads(sd, path.linePoints, path.lineEdges, path.lineEdgeDirections, nullptr, nullptr, c,
                          EdgeOuterColour(c, o));
            }
        }
}

void CSprite::DrawVector(int frame, float ox, float oy, float x, float y, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha)
{
    if (!vectorData || vectorData->items.empty() || vectorData->frameList.frames.empty()) return;
    const int count = int(std::min<size_t>(vectorData->frameList.frames.size(), INT32_MAX));
    // Frame numbers wrap in both directions: -1 of 5 frames gives -1 from the remainder and then
    // 4.
    int f = frame % count;
    if (f < 0) f += count;
    const VectorFrame& fr = vectorData->frameList.frames[size_t(f)];

    CRenderStateCache& rs = g_RenderStateCache;
    // The states changed below are read first so that the caller's own settings can be put back at
    // the end.
    const uint32_t savedU = rs.GetSamplerState(0, kAddressU), savedV = rs.GetSamplerState(0, kAddressV);
    const uint32_t savedRef = rs.GetRenderState(kRS_StencilRef), savedEnable = rs.GetRenderState(kRS_StencilEnable);
    const uint32_t savedFunc = rs.GetRenderState(kRS_StencilFunc), savedPass = rs.GetRenderState(kRS_StencilPass);
    const uint32_t savedWrite = rs.GetRenderState(kRS_ColourWriteEnable);
    const uint32_t savedZWrite = rs.GetRenderState(kRS_ZWriteEnable);

    const uint32_t vc = DrawColour(colour, alpha);
    // Shape coordinates are in twentieths; the origin and position in pixels.
    const double rad = double(angle) * kPiSingle / 180.0;
    const float cs = float(std::cos(rad)), sn = float(std::sin(rad));
    VectorMatrix m;
    // The origin is turned from pixels into shape units: 10 pixels are 200. With xscale 2, a point
    // at 400 then becomes (400 - 200) * 0.05 * 2 = 20 pixels from the position. Scaling precedes
    // rotation, so the scale follows the sprite's own axes.
    m.tx = -ox / kTwentieth;
    m.ty = -oy / kTwentieth;
    VectorMatrix scale;
    scale.a = kTwentieth * xscale;
    scale.d = kTwentieth * yscale;
    m = Then(m, scale);
    VectorMatrix rotate;   // counter-clockwise on a screen whose y grows downwards
    rotate.a = cs;
    rotate.c = sn;
    rotate.b = -sn;
    rotate.d = cs;
    rotate.tx = x;
    rotate.ty = y;
    m = Then(m, rotate);
    VectorMatrix gradient;
    // Gradient space runs from -16384 to 16384: the ends become 0 and 1, and the centre 0.5.
    gradient.a = gradient.d = 1.0f / 32768.0f;
    gradient.tx = gradient.ty = 0.5f;

    const bool aa = g_SwfAntialias != 0;
    // Open clips, innermost last. The pointers lead into the frame's object list, which does not
    // change during the draw.
    const VectorObject* clips[kMaxClips];
    int clipCount = 0;
    // Objects outside any clip are drawn without a stencil test, whatever the caller had set.
    rs.SetRenderState(kRS_StencilEnable, 0);
    // Closes the innermost clip by drawing its shape again with a decrement, which takes back
    // exactly what opening it added. The matrices and the missing antialiasing must match the
    // opening draw, or stray counts would remain in the stencil.
    auto pop = [&] {
        const VectorObject* c = clips[--clipCount];
        rs.SetRenderState(kRS_StencilFunc, kCmpAlways);
        rs.SetRenderState(kRS_StencilPass, kStencilDecrSat);
        rs.SetRenderState(kRS_ColourWriteEnable, 0);
        rs.SetRenderState(kRS_ZWriteEnable, 0);
        DrawVectorShape(*c, m, gradient, vc, false);
        // The reference drops to the number of clips still open, so that the objects that follow
        // are tested against the outer clip again.
        rs.SetRenderState(kRS_StencilRef, uint32_t(clipCount));
        if (clipCount == 0) {
            rs.SetRenderState(kRS_StencilEnable, 0);
        } else {
            rs.SetRenderState(kRS_StencilFunc, kCmpEqual);
            rs.SetRenderState(kRS_StencilPass, kStencilKeep);
        }
        // Back to the caller's masks rather than to fully on, so a caller that has some channels
        // switched off keeps them off.
        rs.SetRenderState(kRS_ColourWriteEnable, savedWrite);
        rs.SetRenderState(kRS_ZWriteEnable, savedZWrite);
    };
    for (const VectorObject& o : fr.objects) {
        while (clipCount > 0 && clips[clipCount - 1]->clipDepth < o.depth) pop();
        // An object with a clip depth is not shown but limits those that follow, up to that depth:
        // with 5, an object at depth 5 is still clipped and one at 6 closes it first. Only the
        // innermost clip is tested, so an outer one stays open while an inner one does.
        if (o.clipDepth >= 1) {
            if (clipCount >= kMaxClips) continue;   // deeper than the stencil can count: left out
            clips[clipCount++] = &o;
            rs.SetRenderState(kRS_StencilEnable, 1);
            rs.SetRenderState(kRS_StencilFunc, kCmpAlways);
            // Each clip adds one wherever its shape covers, even outside the outer clips. With two
            // open, only pixels inside both reach 2 and pass the equality test set below; this
            // relies on counts starting from zero.
            rs.SetRenderState(kRS_StencilPass, kStencilIncrSat);
            // Colour and depth writes are off while the clip shape is drawn, so it marks the
            // stencil alone.
            rs.SetRenderState(kRS_ColourWriteEnable, 0);
            rs.SetRenderState(kRS_ZWriteEnable, 0);
            DrawVectorShape(o, m, gradient, vc, false);
            // clipCount already includes this clip, so the reference equals the count of a pixel
            // that lies inside all the open ones.
            rs.SetRenderState(kRS_StencilRef, uint32_t(clipCount));
            rs.SetRenderState(kRS_StencilFunc, kCmpEqual);
            rs.SetRenderState(kRS_StencilPass, kStencilKeep);
            rs.SetRenderState(kRS_ColourWriteEnable, savedWrite);
            rs.SetRenderState(kRS_ZWriteEnable, savedZWrite);
            g_VectorDrawStats.deepestClip = std::max(g_VectorDrawStats.deepestClip, clipCount);
        } else {
            DrawVectorShape(o, m, gradient, vc, aa);
        }
    }
    while (clipCount > 0) pop();

    // The clips left open were closed just before, which returned the stencil counts. The states
    // are restored after that because closing a clip changes several of them.
    rs.SetSamplerState(0, kAddressU, savedU);
    rs.SetSamplerState(0, kAddressV, savedV);
    rs.SetRenderState(kRS_StencilRef, savedRef);
    rs.SetRenderState(kRS_StencilEnable, savedEnable);
    rs.SetRenderState(kRS_StencilFunc, savedFunc);
    rs.SetRenderState(kRS_StencilPass, savedPass);
    rs.SetRenderState(kRS_ColourWriteEnable, savedWrite);
    rs.SetRenderState(kRS_ZWriteEnable, savedZWrite);
}

void CSprite::DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, float left, float top,
                              float regionWidth, float regionHeight, uint32_t colour, float alpha)
{
    if (xscale == 0 || yscale == 0 || !vectorData) return;
    // The tile size ignores mirroring: a scale of -2 gives the same step as 2.
    const float tw = float(std::fabs(xscale) * float(width)), th = float(std::fabs(yscale) * float(height));
    // A tile of no size (or none that is finite) would never cover the region.
    if (!(tw > 0) || !(th > 0) || !std::isfinite(tw) || !std::isfinite(th)) return;
    // Distance from a tile's left edge to the sprite's origin. For a mirrored sprite it turns
    // negative and is moved into the tile: origin 10 at scale -1 with a tile of 32 gives -10 + 32
    // = 22.
    float ux = float(originX) * xscale, uy = float(originY) * yscale;
    if (ux < 0) ux += tw;
    if (uy < 0) uy += th;
    // Offset of the first tile from the region's edge, moved to zero or below so that no gap is
    // left there: x = 100, left = 0, no origin and a tile of 64 give 36 and then -28.
    float sx = WrapFloat(x - left - ux, tw), sy = WrapFloat(y - top - uy, th);
    if (sx > 0) sx -= tw;
    if (sy > 0) sy -= th;
    // One more than fits, because the first tile may start almost a whole tile early: 200 / 64
    // rounds up to 4, and 5 tiles from -28 reach 292.
    const int64_t cols = Real_ToInt64(std::ceil(double(regionWidth) / double(tw))) + 1;
    const int64_t rows = Real_ToInt64(std::ceil(double(regionHeight) / double(th))) + 1;
    // Tiles far smaller than a pixel would take for ever to draw.
    constexpr int64_t kMaxTiles = 1 << 20;
    // Each count is tested before the product is formed, which keeps it within 2^40. A region that
    // needs too many tiles draws nothing at all.
    if (cols <= 0 || rows <= 0 || cols > kMaxTiles || rows > kMaxTiles || cols * rows > kMaxTiles) return;
    // DrawVector places the origin, not the corner, so ux and uy are added back to each tile's
    // position. Tiles are computed from their number instead of by adding up, which avoids growing
    // rounding errors.
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c)
            DrawVector(frame, float(originX), float(originY), ux + left + sx + float(c) * tw,
                       uy + top + sy + float(r) * th, xscale, yscale, 0, colour, alpha);
}
