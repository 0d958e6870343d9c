// Sprite bounding boxes, collision masks and the precise tests. The tests
// follow fixed single and double precision steps so that every build answers
// the same for every pixel: f(v) below is float(v), and sums marked double
// are formed from operands first held in single precision. A coordinate that
// is not finite (a scale of 0 or NaN) converts to INT32_MIN through
// RealConvert and so lies outside every frame.
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/RealConvert.h"
#include "graphics/Bitmap32.h"
#include "sprites/Sprite.h"

namespace {

constexpr float kPiF = 3.1415927410125732f;
constexpr float kAngleEpsilon = 0.0001f;

inline double D(int64_t v) { return double(float(v)); }

struct Rotation {
    float s, c;
};

Rotation RotationFor(float angle)
{
    const float theta = float(-double(angle) * double(kPiF) / 180.0);
    return {float(std::sin(double(theta))), float(std::cos(double(theta)))};
}

bool Unrotated(float angle) { return float(std::fabs(angle)) < kAngleEpsilon; }

// The mask byte at (column, row); outside the frame is clear. A sprite
// without built masks is solid over its frame.
bool Solid(const CSprite* sprite, const CollisionMask* mask, int64_t column, int64_t row)
{
    if (column < 0 || column >= sprite->width || row < 0 || row >= sprite->height) return false;
    if (!mask) return true;
    const size_t at = size_t(row) * size_t(sprite->width) + size_t(column);
    return at < mask->pixels.size() && mask->pixels[at] != 0;
}

inline int64_t Floor(float v) { return Real_ToInt32(std::floor(double(v))); }

// Room pixel (X, Y) into the frame through the rotation and scales.
struct FrameMap {
    const CSprite* sprite;
    const CollisionMask* mask;
    int64_t ix, iy;
    float xscale, yscale;
    Rotation r;

    bool Rotated(int64_t X, int64_t Y) const
    {
        const double dx = D(X - ix), dy = D(Y - iy);
        const float u = float((dx * r.c + dy * r.s) / xscale + D(sprite->originX));
        const float v = float((dy * r.c - dx * r.s) / yscale + D(sprite->originY));
        return Solid(sprite, mask, Floor(u), Floor(v));
    }
    bool Shortcut(int64_t X, int64_t Y) const
    {
        return Solid(sprite, mask, sprite->originX - ix + X, sprite->originY - iy + Y);
    }
};

struct Range {
    int64_t x0, x1, y0, y1;
    bool Empty() const { return x0 > x1 || y0 > y1; }
};

Range Overlap(const SpriteRect& a, const SpriteRect& b)
{
    return {std::max<int64_t>(a.left, b.left), std::min<int64_t>(a.right, b.right), std::max<int64_t>(a.top, b.top),
            std::min<int64_t>(a.bottom, b.bottom)};
}

}  // namespace

// ---- Boxes -------------------------------------------------------------------

void CSprite::ComputeBoundingBox()
{
    if (kind == kSpriteVector && vectorData) {
        ComputeVectorBoundingBox();
        return;
    }
    boundingRadius = ComputeRadius(width, height, originX, originY);
    if (bboxMode == kBBoxManual) return;
    if (bboxMode == kBBoxFullImage) {
        bboxLeft = 0;
        bboxTop = 0;
        bboxRight = width - 1;
        bboxBottom = height - 1;
        return;
    }
    int left = width - 1, top = height - 1, right = 0, bottom = 0;
    for (int32_t i = 0; i < frameCount; ++i) {
        int l = 0, t = 0, r = 0, b = 0;
        const CBitmap32* bmp = size_t(i) < bitmaps.size() ? bitmaps[size_t(i)] : nullptr;
        if (bmp && bmp->IsValid() && bmp->GetWidth() > 0 && bmp->GetHeight() > 0) bmp->GetOpaqueBounds(l, t, r, b);
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
    bboxLeft = left;
    bboxTop = top;
    bboxRight = right;
    bboxBottom = bottom;
}

void CSprite::SetBoundingBox(int left, int top, int right, int bottom)
{
    if (bboxMode != kBBoxManual) return;
    bboxLeft = left;
    bboxTop = top;
    bboxRight = right;
    bboxBottom = bottom;
}

void CSprite::SetBBoxMode(int mode)
{
    if (mode < 0 || mode > 2 || uint32_t(mode) == bboxMode) return;
    bboxMode = uint32_t(mode);
    ComputeBoundingBox();
}

void CSprite::SetPrecise(bool flag)
{
    if (flag == precise) return;
    precise = flag;
    if (kind == kSpriteBitmap) GenerateMasks();
}

void CSprite::FreeMasks()
{
    if (!masksBuilt) return;
    masks.clear();
    masksBuilt = false;
}

void CSprite::GenerateMasks()
{
    FreeMasks();
    if (!precise || !transparent || frameCount <= 0 || kind != kSpriteBitmap || bitmaps.empty()) return;
    masks.assign(size_t(frameCount), CollisionMask{});
    for (int32_t i = 0; i < frameCount; ++i) {
        const CBitmap32* bmp = size_t(i) < bitmaps.size() ? bitmaps[size_t(i)] : nullptr;
        BuildMask(nullptr, masks[size_t(i)], bmp, 0, 0);
    }
    masksBuilt = true;
}

void CSprite::SetCollisionMask(bool separate, int bboxModeArg, SpriteRect box, int maskKind, int tolerance)
{
    if (kind != kSpriteBitmap) return;
    FreeMasks();
    if (bitmaps.empty() || frameCount <= 0) return;
    masks.assign(size_t(frameCount), CollisionMask{});
    if (bboxModeArg == 0 || bboxModeArg == 1) {
        bboxLeft = 0;
        bboxTop = 0;
        bboxRight = width - 1;
        bboxBottom = height - 1;
    } else if (bboxModeArg == 2) {
        bboxLeft = std::clamp(box.left, 0, width - 1);
        bboxRight = std::clamp(box.right, 0, width - 1);
        bboxTop = std::clamp(box.top, 0, height - 1);
        bboxBottom = std::clamp(box.bottom, 0, height - 1);
    }
    for (int32_t i = 0; i < frameCount; ++i) {
        const CBitmap32* bmp = size_t(i) < bitmaps.size() ? bitmaps[size_t(i)] : nullptr;
        const CollisionMask* previous = (!separate && i > 0) ? &masks[0] : nullptr;
        BuildMask(previous, masks[size_t(i)], bmp, maskKind, tolerance);
    }
    masksBuilt = true;
}

namespace {

// One row of an alpha mask: 1 where a pixel's alpha is above the tolerance.
// Sixteen pixels at a time where SSE2 is there.
void MaskRow(const uint32_t* row, uint8_t* out, size_t width, int tolerance)
{
    size_t x = 0;
#ifdef __SSE2__
    const __m128i limit = _mm_set1_epi32(tolerance);
    const __m128i one = _mm_set1_epi8(1);
    auto above = [&](size_t at) {
        const __m128i a = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at)), 24);
        return _mm_cmpgt_epi32(a, limit);   // alpha 0..255 against the tolerance, signed
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i lo = _mm_packs_epi32(above(x), above(x + 4));
        const __m128i hi = _mm_packs_epi32(above(x + 8), above(x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(_mm_packs_epi16(lo, hi), one));
    }
#endif
    for (; x < width; ++x) out[x] = int(row[x] >> 24) > tolerance ? 1 : 0;
}

} // namespace

void CSprite::BuildMask(const CollisionMask* previous, CollisionMask& target, const CBitmap32* bitmap, int maskKind,
                        int tolerance) const
{
    const size_t w = size_t(width), h = size_t(height);
    target.size = uint32_t(w * h);
    target.pixels.assign(w * h, 0);
    if (maskKind == 0) {
        // The alpha byte against the tolerance: 0 keeps every pixel whose
        // alpha is not 0, 128 drops the fainter half.
        if (bitmap && bitmap->IsValid()) {
            const size_t bw = std::min(w, size_t(bitmap->GetWidth())), bh = std::min(h, size_t(bitmap->GetHeight()));
            const uint32_t* src = bitmap->GetData();
            const size_t stride = size_t(bitmap->GetWidth());
            for (size_t y = 0; y < bh; ++y)
                MaskRow(src + y * stride, target.pixels.data() + y * w, bw, tolerance);
        }
    } else if (maskKind >= 1 && maskKind <= 3) {
        const int64_t l = std::max(0, bboxLeft), t = std::max(0, bboxTop);
        const int64_t r = std::min<int64_t>(bboxRight, width - 1), b = std::min<int64_t>(bboxBottom, height - 1);
        const float cx = float((int64_t(bboxLeft) + bboxRight) / 2), cy = float((int64_t(bboxTop) + bboxBottom) / 2);
        const float rx = float(double(cx) - D(bboxLeft) + 0.5), ry = float(double(cy) - D(bboxTop) + 0.5);
        for (int64_t y = t; y <= b; ++y)
            for (int64_t x = l; x <= r; ++x) {
                uint8_t on = 0;
                if (maskKind == 1) {
                    on = 1;
                } else if (rx > 0 && ry > 0) {
                    if (maskKind == 2) {
                        const double ex = (D(x) - cx) / rx, ey = (D(y) - cy) / ry;
                        on = 1 > ex * ex + ey * ey;
                    } else {
                        const float ux = float((D(x) - cx) / rx), uy = float((D(y) - cy) / ry);
                        on = 1 > double(std::fabs(ux)) + double(std::fabs(uy));
                    }
                }
                target.pixels[size_t(y) * w + size_t(x)] = on;
            }
    }
    if (previous && previous->pixels.size() == target.pixels.size())
        for (size_t i = 0; i < target.pixels.size(); ++i)
            if (previous->pixels[i]) target.pixels[i] = 1;
}

// ---- Single-shape tests --------------------------------------------------------

bool CSprite::CollisionPoint(int frame, const SpriteRect&, int ix, int iy, float xscale, float yscale, float angle,
                             int px, int py) const
{
    if (!masksBuilt) return true;
    if (frameCount <= 0) return false;
    const CollisionMask* mask = MaskForFrame(frame);
    const int64_t dx = int64_t(px) - ix, dy = int64_t(py) - iy;
    if (Unrotated(angle)) {
        const float u = float(D(dx) / xscale + D(originX));
        const float v = float(D(dy) / yscale + D(originY));
        return Solid(this, mask, Floor(u), Floor(v));
    }
    const FrameMap map{this, mask, ix, iy, xscale, yscale, RotationFor(angle)};
    return map.Rotated(px, py);
}

bool CSprite::CollisionRectangle(int frame, const SpriteRect& box, int ix, int iy, float xscale, float yscale,
                                 float angle, const SpriteRect& rect) const
{
    if (!masksBuilt) return true;
    if (frameCount <= 0) return false;
    const Range r = Overlap(box, rect);
    if (r.Empty()) return false;
    const FrameMap map{this, MaskForFrame(frame), ix, iy, xscale, yscale, RotationFor(angle)};
    const bool shortcut = xscale == 1.0f && yscale == 1.0f && Unrotated(angle);
    for (int64_t X = r.x0; X <= r.x1; ++X)
        for (int64_t Y = r.y0; Y <= r.y1; ++Y)
            if (shortcut ? map.Shortcut(X, Y) : map.Rotated(X, Y)) return true;
    return false;
}

bool CSprite::CollisionEllipse(int frame, const SpriteRect& box, int ix, int iy, float xscale, float yscale,
                               float angle, const SpriteRect& e) const
{
    if (!masksBuilt) return true;
    if (frameCount <= 0) return false;
    const float cx = float((int64_t(e.left) + e.right) / 2), cy = float((int64_t(e.top) + e.bottom) / 2);
    const float rx = float((int64_t(e.right) - e.left) / 2), ry = float((int64_t(e.bottom) - e.top) / 2);
    const Range r = Overlap(box, e);
    if (r.Empty()) return false;
    const FrameMap map{this, MaskForFrame(frame), ix, iy, xscale, yscale, RotationFor(angle)};
    const bool shortcut = xscale == 1.0f && yscale == 1.0f && Unrotated(angle);
    for (int64_t X = r.x0; X <= r.x1; ++X)
        for (int64_t Y = r.y0; Y <= r.y1; ++Y) {
            // A zero half-width leaves only the centre column (0/0 is NaN,
            // which is not greater than 1).
            const double ex = (D(X) - cx) / rx, ey = (D(Y) - cy) / ry;
            if (ex * ex + ey * ey > 1.0) continue;
            if (shortcut ? map.Shortcut(X, Y) : map.Rotated(X, Y)) return true;
        }
    return false;
}

bool CSprite::CollisionLine(int frame, const SpriteRect& box, int ix, int iy, float xscale, float yscale, float angle,
                            int x1, int y1, int x2, int y2) const
{
    if (x1 == x2 || y1 == y2)
        return CollisionRectangle(frame, box, ix, iy, xscale, yscale, angle,
                                  SpriteRect{x1, std::min(y1, y2), x2, std::max(y1, y2)});
    if (!masksBuilt) return true;
    if (frameCount <= 0) return false;
    const CollisionMask* mask = MaskForFrame(frame);
    const Rotation rot = RotationFor(angle);
    const double ox = D(originX), oy = D(originY);
    if (std::llabs(int64_t(x2) - x1) >= std::llabs(int64_t(y2) - y1)) {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = float(D(int64_t(y2) - y1) / D(int64_t(x2) - x1));
        const int64_t from = std::max(box.left, x1), to = std::min(box.right, x2);
        for (int64_t X = from; X <= to; ++X) {
            const double dyd = D(X - x1) * slope + D(y1) - D(iy);
            const double dx = D(X - ix);
            const float u = float((dx * rot.c + rot.s * dyd) / xscale + ox);
            const float v = float((rot.c * dyd - dx * rot.s) / yscale + oy);
            if (Solid(this, mask, Floor(u), Floor(v))) return true;
        }
        return false;
    }
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float inverse = float(D(int64_t(x2) - x1) / D(int64_t(y2) - y1));
    const int64_t from = std::max(box.top, y1), to = std::min(box.bottom, y2);
    for (int64_t Y = from; Y <= to; ++Y) {
        const double dxd = D(Y - y1) * inverse + D(x1) - D(ix);
        const double dy = D(Y - iy);
        const float u = float((dy * rot.s + rot.c * dxd) / xscale + ox);
        const float v = float((dy * rot.c - rot.s * dxd) / yscale + oy);
        if (Solid(this, mask, Floor(u), Floor(v))) return true;
    }
    return false;
}

// ---- Sprite against sprite -------------------------------------------------------

namespace {

enum class MapKind { Plain, Scaled, Rotated };

struct PairMap {
    const CSprite* sprite;
    const CollisionMask* mask;
    int64_t x, y;
    float qx, qy;
    Rotation r;

    bool Counts(MapKind kind, int64_t X, int64_t Y) const
    {
        int64_t column, row;
        switch (kind) {
        case MapKind::Plain:
            column = sprite->originX - x + X;
            row = sprite->originY - y + Y;
            break;
        case MapKind::Scaled:
            column = Real_ToInt32(D(X - x) * double(qx) + D(sprite->originX));
            row = Real_ToInt32(D(Y - y) * double(qy) + D(sprite->originY));
            break;
        default: {
            const double dx = D(X - x), dy = D(Y - y);
            column = Real_ToInt32((dy * r.s + dx * r.c) * double(qx) + D(sprite->originX));
            row = Real_ToInt32((dy * r.c - dx * r.s) * double(qy) + D(sprite->originY));
        }
        }
        return Solid(sprite, mask, column, row);
    }
};

PairMap MakePairMap(const CSprite* s, int frame, int x, int y, float xscale, float yscale, float angle)
{
    return {s, s->MaskForFrame(frame), x, y, float(1.0 / double(xscale)), float(1.0 / double(yscale)),
            RotationFor(angle)};
}

// The plain case row by row: on each row the two frames' overlapping spans
// are compared a byte at a time in a loop the compiler vectorises. A yes or
// no answer does not depend on the order the pixels are visited in.
bool PlainRows(const PairMap& a, const PairMap& b, const Range& r)
{
    const int64_t ax = a.sprite->originX - a.x, ay = a.sprite->originY - a.y;   // column = ax + X
    const int64_t bx = b.sprite->originX - b.x, by = b.sprite->originY - b.y;
    const int64_t x0 = std::max({r.x0, -ax, -bx});
    const int64_t x1 = std::min({r.x1, a.sprite->width - 1 - ax, b.sprite->width - 1 - bx});
    const int64_t y0 = std::max({r.y0, -ay, -by});
    const int64_t y1 = std::min({r.y1, a.sprite->height - 1 - ay, b.sprite->height - 1 - by});
    if (x0 > x1 || y0 > y1) return false;
    const size_t n = size_t(x1 - x0 + 1);
    const auto rowOf = [](const PairMap& m, int64_t column, int64_t row) -> const uint8_t* {
        if (!m.mask) return nullptr;
        const size_t at = size_t(row) * size_t(m.sprite->width) + size_t(column);
        return m.mask->pixels.data() + at;
    };
    for (int64_t Y = y0; Y <= y1; ++Y) {
        const uint8_t* pa = rowOf(a, ax + x0, ay + Y);
        const uint8_t* pb = rowOf(b, bx + x0, by + Y);
        if (!pa && !pb) return true;
        uint8_t any = 0;
        if (pa && pb)
            for (size_t i = 0; i < n; ++i) any |= uint8_t((pa[i] != 0) & (pb[i] != 0));
        else
            for (const uint8_t *p = pa ? pa : pb, *e = p + n; p < e; ++p) any |= *p;
        if (any) return true;
    }
    return false;
}

}  // namespace

bool PreciseCollision(const CSprite* a, int frame1, const SpriteRect& box1, int x1, int y1, float xscale1,
                      float yscale1, float angle1, const CSprite* b, int frame2, const SpriteRect& box2, int x2,
                      int y2, float xscale2, float yscale2, float angle2)
{
    if (!a || !b || a->frameCount <= 0 || b->frameCount <= 0) return false;
    const PairMap ma = MakePairMap(a, frame1, x1, y1, xscale1, yscale1, angle1);
    const PairMap mb = MakePairMap(b, frame2, x2, y2, xscale2, yscale2, angle2);
    MapKind kind = MapKind::Rotated;
    if (angle1 == 0.0f && angle2 == 0.0f) {
        const bool unit = ma.qx == 1.0f && ma.qy == 1.0f && mb.qx == 1.0f && mb.qy == 1.0f;
        kind = unit ? MapKind::Plain : MapKind::Scaled;
    }
    const Range r = Overlap(box1, box2);
    if (kind == MapKind::Plain && (!ma.mask || ma.mask->pixels.size() >= size_t(a->width) * size_t(a->height)) &&
        (!mb.mask || mb.mask->pixels.size() >= size_t(b->width) * size_t(b->height)))
        return PlainRows(ma, mb, r);
    for (int64_t X = r.x0; X <= r.x1; ++X)
        for (int64_t Y = r.y0; Y <= r.y1; ++Y)
            if (ma.Counts(kind, X, Y) && mb.Counts(kind, X, Y)) return true;
    return false;
}
