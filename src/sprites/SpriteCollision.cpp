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
#include "core/Profile.h"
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

// ---- Masks as bit rows -------------------------------------------------------

void CollisionMask::Pack(int width, int height) const
{
    const size_t w = size_t(std::max(width, 0)), h = size_t(std::max(height, 0)), words = RowWords(int(w));
    bits.assign(words * h, 0);
    // Pixels past the end of a short mask stay clear, as Solid reads them.
    for (size_t y = 0; y < h && y * w < pixels.size(); ++y) {
        const uint8_t* row = pixels.data() + y * w;
        const size_t n = std::min(w, pixels.size() - y * w);
        uint64_t* out = bits.data() + y * words;
        size_t x = 0;
#ifdef __SSE2__
        // Sixteen bytes at a time: a bit for each that is not 0.
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= n; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const uint64_t set = uint64_t(~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) & 0xFFFFu);
            out[x / 64] |= set << (x % 64);
        }
#endif
        for (; x < n; ++x) out[x / 64] |= uint64_t(row[x] != 0) << (x % 64);
    }
    bitsWidth = int32_t(w);
    bitsHeight = int32_t(h);
    turned = Turned{};
}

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
    target.Pack(width, height);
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

    int64_t Column(MapKind kind, int64_t X, int64_t Y) const
    {
        switch (kind) {
        case MapKind::Plain: return sprite->originX - x + X;
        case MapKind::Scaled: return Real_ToInt32(D(X - x) * double(qx) + D(sprite->originX));
        default: {
            const double dx = D(X - x), dy = D(Y - y);
            return Real_ToInt32((dy * r.s + dx * r.c) * double(qx) + D(sprite->originX));
        }
        }
    }
    int64_t Row(MapKind kind, int64_t X, int64_t Y) const
    {
        switch (kind) {
        case MapKind::Plain: return sprite->originY - y + Y;
        case MapKind::Scaled: return Real_ToInt32(D(Y - y) * double(qy) + D(sprite->originY));
        default: {
            const double dx = D(X - x), dy = D(Y - y);
            return Real_ToInt32((dy * r.c - dx * r.s) * double(qy) + D(sprite->originY));
        }
        }
    }
    bool Counts(MapKind kind, int64_t X, int64_t Y) const
    {
        return Solid(sprite, mask, Column(kind, X, Y), Row(kind, X, Y));
    }
};

PairMap MakePairMap(const CSprite* s, int frame, int x, int y, float xscale, float yscale, float angle)
{
    return {s, s->MaskForFrame(frame), x, y, float(1.0 / double(xscale)), float(1.0 / double(yscale)),
            RotationFor(angle)};
}

// A frame's mask as rows of 64-pixel words. A frame without a mask, solid
// everywhere inside, reads one row of set bits for every row.
struct BitFrame {
    const uint64_t* bits = nullptr;
    size_t stride = 0;                // words per row
    int64_t w = 0, h = 0;
    std::vector<uint64_t> solidRow;

    BitFrame(const CSprite* s, const CollisionMask* mask) : w(s->width), h(s->height)
    {
        if (mask) {
            if (!mask->Packed(s->width, s->height)) mask->Pack(s->width, s->height);
            bits = mask->bits.data();
            stride = CollisionMask::RowWords(s->width);
            return;
        }
        solidRow.assign(CollisionMask::RowWords(s->width), 0);
        for (int64_t x = 0; x < w; ++x) solidRow[size_t(x / 64)] |= uint64_t(1) << (x % 64);
        bits = solidRow.data();
    }
    BitFrame(const uint64_t* words, size_t rowWords, int64_t width, int64_t height)
        : bits(words), stride(rowWords), w(width), h(height)
    {
    }
    bool Inside(int64_t col, int64_t row) const { return col >= 0 && col < w && row >= 0 && row < h; }
    // The word holding column col of row row (both inside the frame).
    const uint64_t* At(int64_t row, int64_t col) const { return bits + size_t(row) * stride + size_t(col >> 6); }
    bool Bit(int64_t row, int64_t col) const { return ((*At(row, col) >> (col & 63)) & 1) != 0; }
};

// 64 pixels from bit shift (0..63) of p[0] on; p[1] supplies the high ones
// (shifted in two steps so that a shift of 0 takes none of them). Shifted
// says whether shift can be other than 0: a span that starts on a word
// boundary reads whole words.
template <bool Shifted>
inline uint64_t Word(const uint64_t* p, unsigned shift)
{
    if constexpr (!Shifted) return p[0];
    return (p[0] >> shift) | ((p[1] << 1) << (63 - shift));
}

// Whether n pixels from bit sa of pa and from bit sb of pb (all inside the
// frames) share a solid one. The highest word read is the one after the
// span's last column, which the row's clear word covers.
template <bool ShiftA, bool ShiftB>
inline bool WordsMeetAs(const uint64_t* pa, unsigned sa, const uint64_t* pb, unsigned sb, int64_t n)
{
    const size_t full = size_t(n) / 64;
    uint64_t any = 0;
    for (size_t k = 0; k < full; ++k) any |= Word<ShiftA>(pa + k, sa) & Word<ShiftB>(pb + k, sb);
    if (n & 63) any |= Word<ShiftA>(pa + full, sa) & Word<ShiftB>(pb + full, sb) & ((uint64_t(1) << (n & 63)) - 1);
    return any != 0;
}

// Whether rows rows of n pixels, from row ra and column ca of a on and from
// row rb and column cb of b on (all inside the frames), share a solid pixel.
bool BlockMeets(const BitFrame& fa, int64_t ra, int64_t ca, const BitFrame& fb, int64_t rb, int64_t cb, int64_t n,
                int64_t rows)
{
    const uint64_t* pa = fa.At(ra, ca);
    const uint64_t* pb = fb.At(rb, cb);
    const unsigned sa = unsigned(ca & 63), sb = unsigned(cb & 63);
    // The shifts are the same on every row: one loop for each kind.
    const auto each = [&](auto meet) {
        for (int64_t i = 0; i < rows; ++i, pa += fa.stride, pb += fb.stride)
            if (meet(pa, sa, pb, sb, n)) return true;
        return false;
    };
    if (sa == 0) return sb == 0 ? each(WordsMeetAs<false, false>) : each(WordsMeetAs<false, true>);
    return sb == 0 ? each(WordsMeetAs<true, false>) : each(WordsMeetAs<true, true>);
}

// Overlaps wider or taller than this go pixel by pixel rather than through
// per-column tables.
constexpr int64_t kMaxTableSpan = int64_t(1) << 20;

// The plain case: each row of the overlap, clipped to both frames, is a pair
// of bit spans. A yes or no answer does not depend on the order the pixels
// are visited in.
bool PlainRows(const PairMap& a, const PairMap& b, const Range& r)
{
    const int64_t ax = a.sprite->originX - a.x, ay = a.sprite->originY - a.y;   // column = ax + X
    const int64_t bx = b.sprite->originX - b.x, by = b.sprite->originY - b.y;
    const int64_t x0 = std::max({r.x0, -ax, -bx});
    const int64_t x1 = std::min({r.x1, a.sprite->width - 1 - ax, b.sprite->width - 1 - bx});
    const int64_t y0 = std::max({r.y0, -ay, -by});
    const int64_t y1 = std::min({r.y1, a.sprite->height - 1 - ay, b.sprite->height - 1 - by});
    if (x0 > x1 || y0 > y1) return false;
    const BitFrame fa(a.sprite, a.mask), fb(b.sprite, b.mask);
    if (!a.mask && !b.mask) return true;
    return BlockMeets(fa, ay + y0, ax + x0, fb, by + y0, bx + x0, x1 - x0 + 1, y1 - y0 + 1);
}

// Pieces of a room row over which both frames' columns step by one with X:
// each is a pair of bit spans.
struct ColumnRun {
    int64_t ca, cb, n;
};

// Splits the columns of a room row (a column of -1: outside that frame)
// into runs. A pixel that maps to the same pair of columns as the pixel
// before it answers the same and is skipped.
void ColumnRuns(const std::vector<int64_t>& ca, const std::vector<int64_t>& cb, std::vector<ColumnRun>& runs)
{
    runs.clear();
    for (size_t i = 0; i < ca.size(); ++i) {
        if (ca[i] < 0 || cb[i] < 0) continue;
        if (i > 0 && ca[i] == ca[i - 1] && cb[i] == cb[i - 1]) continue;
        if (!runs.empty()) {
            ColumnRun& last = runs.back();
            if (last.ca + last.n == ca[i] && last.cb + last.n == cb[i]) {
                ++last.n;
                continue;
            }
        }
        runs.push_back({ca[i], cb[i], 1});
    }
}

// Scaled without rotation: a column depends on X alone and a row on Y alone,
// so the columns are found once for the whole overlap and each row of
// distinct frame rows is tested run by run.
bool ScaledRows(const PairMap& a, const PairMap& b, const Range& r)
{
    const BitFrame fa(a.sprite, a.mask), fb(b.sprite, b.mask);
    const size_t n = size_t(r.x1 - r.x0 + 1);
    std::vector<int64_t> ca(n), cb(n);
    for (size_t i = 0; i < n; ++i) {
        const int64_t X = r.x0 + int64_t(i);
        const int64_t c1 = a.Column(MapKind::Scaled, X, 0), c2 = b.Column(MapKind::Scaled, X, 0);
        ca[i] = c1 >= 0 && c1 < fa.w ? c1 : -1;
        cb[i] = c2 >= 0 && c2 < fb.w ? c2 : -1;
    }
    std::vector<ColumnRun> runs;
    ColumnRuns(ca, cb, runs);
    if (runs.empty()) return false;
    int64_t lastA = -1, lastB = -1;
    for (int64_t Y = r.y0; Y <= r.y1; ++Y) {
        const int64_t ra = a.Row(MapKind::Scaled, 0, Y), rb = b.Row(MapKind::Scaled, 0, Y);
        if (ra < 0 || ra >= fa.h || rb < 0 || rb >= fb.h || (ra == lastA && rb == lastB)) continue;
        lastA = ra;
        lastB = rb;
        for (const ColumnRun& run : runs)
            if (BlockMeets(fa, ra, run.ca, fb, rb, run.cb, run.n, 1)) return true;
    }
    return false;
}

// Rotated: per room row, each pixel's place in both frames from per-column
// products found once (dx times the cosine and the sine) and per-row ones,
// summed in the same order as the single-pixel mapping.
struct RotatedColumns {
    std::vector<double> dxc, dxs;
    RotatedColumns(const PairMap& m, const Range& r)
    {
        const size_t n = size_t(r.x1 - r.x0 + 1);
        dxc.resize(n);
        dxs.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const double dx = D(r.x0 + int64_t(i) - m.x);
            dxc[i] = dx * m.r.c;
            dxs[i] = dx * m.r.s;
        }
    }
};

bool RotatedRows(const PairMap& a, const PairMap& b, const Range& r)
{
    const BitFrame fa(a.sprite, a.mask), fb(b.sprite, b.mask);
    const RotatedColumns ta(a, r), tb(b, r);
    const double oxa = D(a.sprite->originX), oya = D(a.sprite->originY);
    const double oxb = D(b.sprite->originX), oyb = D(b.sprite->originY);
    const double qxa = a.qx, qya = a.qy, qxb = b.qx, qyb = b.qy;
    const double wa = double(fa.w), ha = double(fa.h), wb = double(fb.w), hb = double(fb.h);
    const size_t n = ta.dxc.size();
    for (int64_t Y = r.y0; Y <= r.y1; ++Y) {
        const double dya = D(Y - a.y), dyb = D(Y - b.y);
        const double sa = dya * a.r.s, ca = dya * a.r.c, sb = dyb * b.r.s, cb = dyb * b.r.c;
        for (size_t i = 0; i < n; ++i) {
            // Inside the frame exactly when the truncation lands in 0..w-1.
            const double ua = (sa + ta.dxc[i]) * qxa + oxa, va = (ca - ta.dxs[i]) * qya + oya;
            if (!(ua > -1.0 && ua < wa && va > -1.0 && va < ha)) continue;
            const double ub = (sb + tb.dxc[i]) * qxb + oxb, vb = (cb - tb.dxs[i]) * qyb + oyb;
            if (!(ub > -1.0 && ub < wb && vb > -1.0 && vb < hb)) continue;
            if (fa.Bit(int64_t(va), int64_t(ua)) && fb.Bit(int64_t(vb), int64_t(ub))) return true;
        }
    }
    return false;
}

// Rotated by a hair (or one frame rotated, the other not): over large
// blocks of the overlap each frame's column is X + K and its row Y + L, so a
// block is a stack of bit-span pairs.
//
// Why a block is safe: while |X - x| and |Y - y| stay below 2^24, dx and dy
// are exact, and dx c, dy s, dx s, dy c are exact in double (24-bit
// integers times 24-bit fractions). The mapped column is then the real
// number t(X, Y) = (dy s + dx c) qx + ox, affine in X and Y, give or take
// three roundings, each far below delta (likewise the row). Where estimates
// of t - X and of the row value minus Y keep delta away from the integers at
// the four corners of a block, the affine functions keep them so inside, and
// every pixel of the block has the same K and L. A block that cannot be shown
// so is split; a few pixels at last are mapped exactly, one by one.

// floor for values well inside the int64 range (the margins keep them so).
inline double FloorSmall(double v)
{
    const double t = double(int64_t(v));
    return t > v ? t - 1 : t;
}

struct Block {
    int64_t x0, x1, y0, y1;
};

enum class Fit { Shift, Outside, Unknown };

struct BlockMap {
    const PairMap& m;
    const BitFrame& f;
    double ux, uy, vx, vy;        // steps of the column and row estimates per room column and row
    double u0, v0;                // estimates at (X0, Y0)
    int64_t X0, Y0;
    double delta;
    bool unitCos, columnsUnit, rowsUnit;

    BlockMap(const PairMap& map, const BitFrame& frame, int64_t x0, int64_t y0, double margin)
        : m(map), f(frame), X0(x0), Y0(y0), delta(margin)
    {
        ux = double(m.r.c) * double(m.qx);
        uy = double(m.r.s) * double(m.qx);
        vx = -double(m.r.s) * double(m.qy);
        vy = double(m.r.c) * double(m.qy);
        const double dx = D(x0 - m.x), dy = D(y0 - m.y);
        u0 = (dy * m.r.s + dx * m.r.c) * double(m.qx) + D(m.sprite->originX);
        v0 = (dy * m.r.c - dx * m.r.s) * double(m.qy) + D(m.sprite->originY);
        unitCos = m.r.c == 1.0f;
        columnsUnit = unitCos && m.qx == 1.0f;
        rowsUnit = unitCos && m.qy == 1.0f;
    }
    double U(int64_t X, int64_t Y) const { return u0 + double(X - X0) * ux + double(Y - Y0) * uy; }
    double V(int64_t X, int64_t Y) const { return v0 + double(X - X0) * vx + double(Y - Y0) * vy; }

    // Over the block: Shift (column X + K, row Y + L everywhere, all inside
    // the frame), Outside (no pixel inside the frame) or Unknown.
    Fit Over(const Block& b, int64_t& K, int64_t& L) const
    {
        const int64_t xs[2] = {b.x0, b.x1}, ys[2] = {b.y0, b.y1};
        double u[4], v[4];
        for (int i = 0; i < 4; ++i) {
            u[i] = U(xs[i & 1], ys[i >> 1]);
            v[i] = V(xs[i & 1], ys[i >> 1]);
        }
        const auto all = [](const double* w, auto test) {
            return test(w[0]) && test(w[1]) && test(w[2]) && test(w[3]);
        };
        const double lo = -1 - delta, wHi = double(f.w) + delta, hHi = double(f.h) + delta;
        if (all(u, [&](double z) { return z <= lo; }) || all(u, [&](double z) { return z >= wHi; }) ||
            all(v, [&](double z) { return z <= lo; }) || all(v, [&](double z) { return z >= hHi; }))
            return Fit::Outside;
        // With a cosine of 1 and a scale of 1, a row through the position
        // (dy = 0, so dy s = 0) maps X to dx + ox with no rounding at all, and
        // a column through it (dx = 0) maps Y to dy + oy; with a sine of 0 as
        // well every row and column does.
        const bool noSine = m.r.s == 0.0f;
        const bool exactColumns = columnsUnit && (noSine || (b.y0 == b.y1 && b.y0 == m.y));
        const bool exactRows = rowsUnit && (noSine || (b.x0 == b.x1 && b.x0 == m.x));
        if (exactColumns) {
            K = int64_t(m.sprite->originX) - m.x;
        } else if (!Steady(u, xs, true, K) && !(b.x0 == b.x1 && Constant(u, b.x0, K))) {
            return Fit::Unknown;
        }
        if (exactRows) {
            L = int64_t(m.sprite->originY) - m.y;
        } else if (!Steady(v, ys, false, L) && !(b.y0 == b.y1 && Constant(v, b.y0, L))) {
            return Fit::Unknown;
        }
        return b.x0 + K >= 0 && b.x1 + K < f.w && b.y0 + L >= 0 && b.y1 + L < f.h ? Fit::Shift : Fit::Unknown;
    }
    // A block one column wide (or one row high) needs only one truncation
    // at all four corners, delta clear of where truncation steps (the
    // integers other than 0: values on both sides of 0 truncate to 0).
    bool Constant(const double* w, int64_t at, int64_t& shift) const
    {
        double first = 0;
        for (int i = 0; i < 4; ++i) {
            if (!(std::fabs(w[i]) < 1073741824.0)) return false;
            const double t = double(int64_t(w[i])), a = std::fabs(w[i]), ta = std::fabs(t);
            const bool safe = t == 0 ? a < 1 - delta : a - ta >= delta && ta + 1 - a >= delta;
            if (!safe) return false;
            if (i == 0) first = t;
            else if (t != first) return false;
        }
        shift = int64_t(first) - at;
        return true;
    }
    // The corner estimates minus X (or Y) share one floor, delta clear of
    // the integers, and the estimates are not below delta (so truncation is
    // the floor).
    bool Steady(const double* w, const int64_t* along, bool columns, int64_t& shift) const
    {
        double first = 0;
        for (int i = 0; i < 4; ++i) {
            if (!(w[i] >= delta)) return false;
            const double g = w[i] - double(along[columns ? (i & 1) : (i >> 1)]);
            const double k = FloorSmall(g);
            if (g - k < delta || k + 1 - g < delta) return false;
            if (i == 0) first = k;
            else if (k != first) return false;
        }
        shift = int64_t(first);
        return true;
    }
};

// Whether the block method applies: both frames nearly unrotated and
// unscaled (large blocks), and the overlap small enough for the margins.
bool BlocksFit(const PairMap& a, const PairMap& b, const Range& r, double& delta)
{
    double magnitude = 0;
    for (const PairMap* m : {&a, &b}) {
        const double c = m->r.c, s = m->r.s, qx = m->qx, qy = m->qy;
        if (!(std::fabs(c * qx - 1.0) < 1.0 / 64 && std::fabs(c * qy - 1.0) < 1.0 / 64 &&
              std::fabs(s * qx) < 1.0 / 64 && std::fabs(s * qy) < 1.0 / 64))
            return false;
        const double ex = double(std::max(std::llabs(r.x0 - m->x), std::llabs(r.x1 - m->x)));
        const double ey = double(std::max(std::llabs(r.y0 - m->y), std::llabs(r.y1 - m->y)));
        if (!(ex < 16777216.0 && ey < 16777216.0)) return false;
        const double q = std::max(std::fabs(qx), std::fabs(qy));
        magnitude = std::max(magnitude, (ex + ey) * q + std::fabs(D(m->sprite->originX)) +
                                            std::fabs(D(m->sprite->originY)) + double(m->sprite->width) +
                                            double(m->sprite->height));
    }
    magnitude += double(std::max({std::llabs(r.x0), std::llabs(r.x1), std::llabs(r.y0), std::llabs(r.y1)})) + 2;
    if (!(magnitude < 1073741824.0)) return false;
    delta = magnitude * 0x1p-40;
    return true;
}

struct BlockSearch {
    const PairMap& a;
    const PairMap& b;
    const BitFrame& fa;
    const BitFrame& fb;
    const BlockMap& ma;
    const BlockMap& mb;

    static bool PixelCounts(const PairMap& m, const BitFrame& f, int64_t X, int64_t Y)
    {
        const int64_t col = m.Column(MapKind::Rotated, X, Y), row = m.Row(MapKind::Rotated, X, Y);
        return f.Inside(col, row) && f.Bit(row, col);
    }

    bool Meets(const Block& k) const
    {
        if (k.x0 > k.x1 || k.y0 > k.y1) return false;
        int64_t ka = 0, la = 0, kb = 0, lb = 0;
        const Fit fitA = ma.Over(k, ka, la);
        if (fitA == Fit::Outside) return false;
        const Fit fitB = mb.Over(k, kb, lb);
        if (fitB == Fit::Outside) return false;
        if (fitA == Fit::Shift && fitB == Fit::Shift)
            return BlockMeets(fa, k.y0 + la, k.x0 + ka, fb, k.y0 + lb, k.x0 + kb, k.x1 - k.x0 + 1, k.y1 - k.y0 + 1);
        const int64_t w = k.x1 - k.x0 + 1, h = k.y1 - k.y0 + 1;
        if (w * h <= 4) {
            for (int64_t Y = k.y0; Y <= k.y1; ++Y)
                for (int64_t X = k.x0; X <= k.x1; ++X)
                    if (PixelCounts(a, fa, X, Y) && PixelCounts(b, fb, X, Y)) return true;
            return false;
        }
        // The lines through the positions are where exact integers sit (see
        // Over): cut them out first, then halve the longer side.
        for (const PairMap* m : {&a, &b}) {
            if (w > 1 && m->x >= k.x0 && m->x <= k.x1)
                return Meets({k.x0, m->x - 1, k.y0, k.y1}) || Meets({m->x, m->x, k.y0, k.y1}) ||
                       Meets({m->x + 1, k.x1, k.y0, k.y1});
            if (h > 1 && m->y >= k.y0 && m->y <= k.y1)
                return Meets({k.x0, k.x1, k.y0, m->y - 1}) || Meets({k.x0, k.x1, m->y, m->y}) ||
                       Meets({k.x0, k.x1, m->y + 1, k.y1});
        }
        if (w >= h) {
            const int64_t mid = k.x0 + w / 2;
            return Meets({k.x0, mid - 1, k.y0, k.y1}) || Meets({mid, k.x1, k.y0, k.y1});
        }
        const int64_t mid = k.y0 + h / 2;
        return Meets({k.x0, k.x1, k.y0, mid - 1}) || Meets({k.x0, k.x1, mid, k.y1});
    }
};

bool BlockRows(const PairMap& a, const PairMap& b, const Range& r, double delta)
{
    const BitFrame fa(a.sprite, a.mask), fb(b.sprite, b.mask);
    const BlockMap ma(a, fa, r.x0, r.y0, delta), mb(b, fb, r.x0, r.y0, delta);
    return BlockSearch{a, b, fa, fb, ma, mb}.Meets({r.x0, r.x1, r.y0, r.y1});
}


// Turned by a real angle: along a room row each frame's column and row
// values are affine in X, so they are walked in 32.32 fixed point, one add a
// pixel, instead of being formed from the products for every pixel.
//
// Why the floors are the formula's: while |X - x| and |Y - y| stay below
// 2^24, dx and dy are exact and dx c, dy s, dx s, dy c exact in double, so the
// formula's value is the real affine value t(X, Y) give or take three
// roundings, each at most M 2^-53 (M bounds the magnitudes). A row's start
// comes from the formula itself (within those roundings, then half a fixed
// unit), and each step is the exact per-column slope (c qx or -s qy) rounded
// to a fixed unit, off by at most half a unit. So the walked value is within
// margin units of the formula's wherever it is; a pixel whose walked value is
// farther than that from every integer has the formula's floor, and one that
// is not goes through the formula. A floor of -1 is column (or row) 0, as
// truncation makes it.
struct Walk {
    int64_t start = 0, step = 0;   // fixed point, 32 fraction bits

    int64_t At(int64_t k) const { return start + k * step; }
    // The pixels k (0..n-1) whose value lies in [lo, hi].
    void Clip(int64_t lo, int64_t hi, int64_t& k0, int64_t& k1) const
    {
        const auto floorDiv = [](int64_t p, int64_t q) { return p >= 0 ? p / q : -((-p + q - 1) / q); };
        const auto ceilDiv = [&](int64_t p, int64_t q) { return -floorDiv(-p, q); };
        if (step == 0) {
            if (start < lo || start > hi) k1 = k0 - 1;
            return;
        }
        if (step > 0) {
            k0 = std::max(k0, ceilDiv(lo - start, step));
            k1 = std::min(k1, floorDiv(hi - start, step));
        } else {
            k0 = std::max(k0, ceilDiv(start - hi, -step));
            k1 = std::min(k1, floorDiv(start - lo, -step));
        }
    }
};

constexpr double kFixedOne = 4294967296.0;

inline int64_t ToFixed(double v) { return int64_t(std::nearbyint(v * kFixedOne)); }

// Whether a fixed value is within margin units of an integer.
inline bool NearInteger(int64_t v, uint32_t margin) { return uint32_t(uint64_t(v) + margin) < 2 * margin; }

// The floor of a fixed value of -1 or more, -1 read as 0.
inline int64_t Index(int64_t v)
{
    const int64_t f = v >> 32;
    return f - (f >> 63);
}

struct FrameWalk {
    const PairMap& m;
    const BitFrame& f;
    int64_t stepU = 0, stepV = 0;

    FrameWalk(const PairMap& map, const BitFrame& frame) : m(map), f(frame)
    {
        stepU = ToFixed(double(m.r.c) * double(m.qx));
        stepV = ToFixed(-double(m.r.s) * double(m.qy));
    }
    // The walks of room row Y from column X0 on, and the pixels k of it that
    // may lie inside the frame.
    void Row(int64_t X0, int64_t Y, uint32_t margin, Walk& u, Walk& v, int64_t& k0, int64_t& k1) const
    {
        const double dx = D(X0 - m.x), dy = D(Y - m.y);
        u = {ToFixed((dy * m.r.s + dx * m.r.c) * double(m.qx) + D(m.sprite->originX)), stepU};
        v = {ToFixed((dy * m.r.c - dx * m.r.s) * double(m.qy) + D(m.sprite->originY)), stepV};
        const int64_t one = int64_t(1) << 32;
        u.Clip(-one - margin, f.w * one + margin, k0, k1);
        v.Clip(-one - margin, f.h * one + margin, k0, k1);
    }
    // The pixel's bit at bit 0 (the bits above are not cleared), through
    // a table of row starts.
    std::vector<const uint64_t*> rows;
    void Rows()
    {
        rows.resize(size_t(f.h));
        for (int64_t y = 0; y < f.h; ++y) rows[size_t(y)] = f.bits + size_t(y) * f.stride;
    }
    uint64_t Word(int64_t u, int64_t v) const
    {
        const int64_t col = Index(u);
        return rows[size_t(Index(v))][col >> 6] >> (col & 63);
    }
};

// Whether the walk applies, and its margin in fixed units: offsets within
// 2^24, magnitudes well inside the fixed range, finite scales.
bool WalkFits(const PairMap& a, const PairMap& b, const Range& r, uint32_t& margin)
{
    double magnitude = 0;
    for (const PairMap* m : {&a, &b}) {
        const double ex = double(std::max(std::llabs(r.x0 - m->x), std::llabs(r.x1 - m->x)));
        const double ey = double(std::max(std::llabs(r.y0 - m->y), std::llabs(r.y1 - m->y)));
        if (!(ex < 16777216.0 && ey < 16777216.0)) return false;
        const double q = std::max(std::fabs(double(m->qx)), std::fabs(double(m->qy)));
        magnitude = std::max(magnitude, (ex + ey + 2) * q + std::fabs(D(m->sprite->originX)) +
                                            std::fabs(D(m->sprite->originY)) + double(m->sprite->width) +
                                            double(m->sprite->height) + 2);
    }
    if (!(magnitude < 268435456.0)) return false;   // 2^28: fixed values stay below 2^61
    const double n = double(r.x1 - r.x0 + 1);
    // Half a unit a step, a unit at the start, 6 M 2^-53 for the roundings of
    // the start and of the formula, in units of 2^-32; then twice that.
    const double units = 2 * (n / 2 + 2 + 6 * magnitude * 0x1p-21) + 8;
    if (!(units < 1073741824.0)) return false;
    margin = uint32_t(units);
    return true;
}

bool WalkedRows(const PairMap& a, const PairMap& b, const Range& r, uint32_t margin)
{
    const BitFrame fa(a.sprite, a.mask), fb(b.sprite, b.mask);
    FrameWalk wa(a, fa), wb(b, fb);
    wa.Rows();
    wb.Rows();
    const int64_t n = r.x1 - r.x0 + 1;
    for (int64_t Y = r.y0; Y <= r.y1; ++Y) {
        Walk ua, va, ub, vb;
        int64_t k0 = 0, k1 = n - 1;
        wa.Row(r.x0, Y, margin, ua, va, k0, k1);
        if (k0 > k1) continue;
        wb.Row(r.x0, Y, margin, ub, vb, k0, k1);
        if (k0 > k1) continue;
        // Frame b is read only where frame a's bit is set (masks are mostly
        // runs of solid and clear pixels, so the branch is well predicted);
        // a pixel near an integer in any of the four values goes through
        // the formula.
        int64_t u1 = ua.At(k0), v1 = va.At(k0), u2 = ub.At(k0), v2 = vb.At(k0);
        uint64_t meet = 0;
        for (int64_t k = k0; k <= k1; ++k, u1 += ua.step, v1 += va.step, u2 += ub.step, v2 += vb.step) {
            if (NearInteger(u1, margin) | NearInteger(v1, margin) | NearInteger(u2, margin) |
                NearInteger(v2, margin)) [[unlikely]] {
                const int64_t X = r.x0 + k;
                if (BlockSearch::PixelCounts(a, fa, X, Y) && BlockSearch::PixelCounts(b, fb, X, Y)) return true;
                continue;
            }
            if (wa.Word(u1, v1) & 1) meet |= wb.Word(u2, v2);
        }
        if (meet & 1) return true;
    }
    return false;
}


// ---- Turned frames laid out in the room ----

// Lays out the frame as the placement maps it: every offset (dx, dy) from the
// position whose mapping lands on a solid pixel, found through the formula
// itself over the box that the frame's corners (-1 and the width or height,
// where truncation still lands inside) turn to, two pixels wider each way.
// A layout larger than budget pixels waits for a larger overlap (building
// it would cost more than walking this one several times); one beyond 2^22
// pixels is never built.
enum class Layout { Built, Later, Never };

Layout BuildTurned(const PairMap& m, CollisionMask::Turned& t, int64_t budget)
{
    const double c = m.r.c, s = m.r.s, qx = m.qx, qy = m.qy, k = c * c + s * s;
    if (!(std::isfinite(qx) && std::isfinite(qy) && qx != 0 && qy != 0 && k > 0.5)) return Layout::Never;
    const double ox = D(m.sprite->originX), oy = D(m.sprite->originY);
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (const double u : {-1.0, double(m.sprite->width)})
        for (const double v : {-1.0, double(m.sprite->height)}) {
            const double p = (u - ox) / qx, q = (v - oy) / qy;
            const double dx = (p * c - q * s) / k, dy = (p * s + q * c) / k;
            x0 = std::min(x0, dx);
            x1 = std::max(x1, dx);
            y0 = std::min(y0, dy);
            y1 = std::max(y1, dy);
        }
    if (!(x0 > -1e7 && x1 < 1e7 && y0 > -1e7 && y1 < 1e7)) return Layout::Never;
    const int64_t left = int64_t(std::floor(x0)) - 2, right = int64_t(std::ceil(x1)) + 2;
    const int64_t top = int64_t(std::floor(y0)) - 2, bottom = int64_t(std::ceil(y1)) + 2;
    const int64_t w = right - left + 1, h = bottom - top + 1;
    if (w * h > (int64_t(1) << 22)) return Layout::Never;
    if (w * h > budget) return Layout::Later;
    const BitFrame frame(m.sprite, m.mask);
    const size_t stride = CollisionMask::RowWords(int(w));
    t.bits.assign(stride * size_t(h), 0);
    PairMap at = m;   // offsets from the position are room pixels of a placement at 0, 0
    at.x = at.y = 0;
    for (int64_t dy = top; dy <= bottom; ++dy) {
        uint64_t* row = t.bits.data() + size_t(dy - top) * stride;
        for (int64_t dx = left; dx <= right; ++dx)
            if (BlockSearch::PixelCounts(at, frame, dx, dy))
                row[size_t(dx - left) / 64] |= uint64_t(1) << (size_t(dx - left) % 64);
    }
    t.left = left;
    t.top = top;
    t.w = w;
    t.h = h;
    return Layout::Built;
}

bool SamePlacement(const PairMap& a, const PairMap& b)
{
    return a.sprite->width == b.sprite->width && a.sprite->height == b.sprite->height &&
           a.sprite->originX == b.sprite->originX && a.sprite->originY == b.sprite->originY && a.qx == b.qx &&
           a.qy == b.qy && a.r.s == b.r.s && a.r.c == b.r.c;
}

// The laid-out frame for this placement, if there is one: noted the first
// time, built the second time in a row (or later, see BuildTurned).
const CollisionMask::Turned* TurnedFor(const PairMap& m, int64_t budget)
{
    if (!m.mask) return nullptr;
    const CSprite* sp = m.sprite;
    // Packing drops the layout: pack first.
    if (!m.mask->Packed(sp->width, sp->height)) m.mask->Pack(sp->width, sp->height);
    CollisionMask::Turned& t = m.mask->turned;
    const bool same = t.width == sp->width && t.height == sp->height && t.originX == sp->originX &&
                      t.originY == sp->originY && t.qx == m.qx && t.qy == m.qy && t.s == m.r.s && t.c == m.r.c;
    if (!same) {
        t = CollisionMask::Turned{.qx = m.qx, .qy = m.qy, .s = m.r.s, .c = m.r.c, .originX = sp->originX,
                                  .originY = sp->originY, .width = sp->width, .height = sp->height, .bits = {}};
        return nullptr;
    }
    if (t.state == 0) {
        const Layout built = BuildTurned(m, t, budget);
        t.state = built == Layout::Built ? 1 : built == Layout::Never ? 2 : 0;
    }
    return t.state == 1 ? &t : nullptr;
}

// Both frames laid out: the overlap clipped to both layouts is a stack of
// bit-span pairs, as in the plain case.
bool TurnedRows(const PairMap& a, const CollisionMask::Turned& ta, const PairMap& b, const CollisionMask::Turned& tb,
                const Range& r)
{
    const int64_t ax = a.x + ta.left, ay = a.y + ta.top, bx = b.x + tb.left, by = b.y + tb.top;
    const int64_t x0 = std::max({r.x0, ax, bx}), x1 = std::min({r.x1, ax + ta.w - 1, bx + tb.w - 1});
    const int64_t y0 = std::max({r.y0, ay, by}), y1 = std::min({r.y1, ay + ta.h - 1, by + tb.h - 1});
    if (x0 > x1 || y0 > y1) return false;
    const BitFrame fa(ta.bits.data(), CollisionMask::RowWords(int(ta.w)), ta.w, ta.h);
    const BitFrame fb(tb.bits.data(), CollisionMask::RowWords(int(tb.w)), tb.w, tb.h);
    return BlockMeets(fa, y0 - ay, x0 - ax, fb, y0 - by, x0 - bx, x1 - x0 + 1, y1 - y0 + 1);
}

}  // namespace

bool PreciseCollision(const CSprite* a, int frame1, const SpriteRect& box1, int x1, int y1, float xscale1,
                      float yscale1, float angle1, const CSprite* b, int frame2, const SpriteRect& box2, int x2,
                      int y2, float xscale2, float yscale2, float angle2)
{
    ProfileScope profile(kProfPreciseCollision);
    if (!a || !b || a->frameCount <= 0 || b->frameCount <= 0) return false;
    const PairMap ma = MakePairMap(a, frame1, x1, y1, xscale1, yscale1, angle1);
    const PairMap mb = MakePairMap(b, frame2, x2, y2, xscale2, yscale2, angle2);
    MapKind kind = MapKind::Rotated;
    if (angle1 == 0.0f && angle2 == 0.0f) {
        const bool unit = ma.qx == 1.0f && ma.qy == 1.0f && mb.qx == 1.0f && mb.qy == 1.0f;
        kind = unit ? MapKind::Plain : MapKind::Scaled;
    }
    const Range r = Overlap(box1, box2);
    if (r.Empty()) return false;
    if (kind == MapKind::Plain) return PlainRows(ma, mb, r);
    // The tables hold one entry per column of the overlap; a huge overlap
    // goes pixel by pixel.
    if (r.x1 - r.x0 < kMaxTableSpan) {
        if (kind == MapKind::Scaled) return ScaledRows(ma, mb, r);
        double delta = 0;
        if (BlocksFit(ma, mb, r, delta)) return BlockRows(ma, mb, r, delta);
        // One mask keeps one layout: a frame met at two placements at once
        // is walked.
        const int64_t budget = 8 * (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) + 4096;
        const CollisionMask::Turned* ta = TurnedFor(ma, budget);
        const CollisionMask::Turned* tb = nullptr;
        if (mb.mask != ma.mask) tb = TurnedFor(mb, budget);
        else if (SamePlacement(ma, mb)) tb = ta;
        if (ta && tb) return TurnedRows(ma, *ta, mb, *tb, r);
        uint32_t margin = 0;
        if (WalkFits(ma, mb, r, margin)) return WalkedRows(ma, mb, r, margin);
        return RotatedRows(ma, mb, r);
    }
    for (int64_t X = r.x0; X <= r.x1; ++X)
        for (int64_t Y = r.y0; Y <= r.y1; ++Y)
            if (ma.Counts(kind, X, Y) && mb.Counts(kind, X, Y)) return true;
    return false;
}
