#include "graphics/Bitmap32.h"

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "graphics/GR_Colour.h"

namespace {

// Pixels a row's removal reports on together: the colour bleed passes over
// runs of pixels that the removal left all with alpha, and runs that it
// left all clear among clear neighbours.
constexpr int kChunk = 16;
enum : uint8_t { kSomeClear = 1, kAllClear = 2 };

// One row of the background removal: the colour back gets alpha 0; with
// opaque set every other pixel gets alpha 255. Sets chunks[c] to kSomeClear
// when a pixel of chunk c (pixels c * kChunk on) is clear afterwards, with
// kAllClear when all are. Four pixels at a time where SSE2 is there.
void RemoveRow(uint32_t* row, size_t width, uint32_t back, bool opaque, uint8_t* chunks)
{
    size_t x = 0;
#ifdef __SSE2__
    const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i backs = _mm_set1_epi32(int(back));
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    auto four = [&](size_t at) {
        __m128i* to = reinterpret_cast<__m128i*>(row + at);
        const __m128i p = _mm_loadu_si128(to);
        const __m128i c = _mm_and_si128(p, colourMask);
        const __m128i isBack = _mm_cmpeq_epi32(c, backs);
        if (opaque) {
            // The colour, with alpha 255 unless it is the background.
            _mm_storeu_si128(to, _mm_or_si128(c, _mm_andnot_si128(isBack, alpha)));
            return isBack;
        }
        // The pixel as it is, its alpha cleared where it is the background.
        const __m128i out = _mm_andnot_si128(_mm_and_si128(isBack, alpha), p);
        _mm_storeu_si128(to, out);
        return _mm_cmpeq_epi32(_mm_and_si128(out, alpha), zero);
    };
    for (; x + kChunk <= width; x += kChunk) {
        const __m128i c0 = four(x), c1 = four(x + 4), c2 = four(x + 8), c3 = four(x + 12);
        const int some = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3)));
        const int all = _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(c0, c1), _mm_and_si128(c2, c3)));
        chunks[x / kChunk] = uint8_t((some != 0 ? kSomeClear : 0) | (all == 0xFFFF ? kAllClear : 0));
    }
#endif
    for (; x < width; ++x) {
        const uint32_t p = row[x], c = p & 0xFFFFFF;
        row[x] = c == back ? c : opaque ? c | 0xFF000000u : p;
        uint8_t& chunk = chunks[x / kChunk];
        if (x % kChunk == 0) chunk = kAllClear;
        if (row[x] >> 24) chunk &= uint8_t(~kAllClear);
        else chunk |= kSomeClear;
    }
}

// Whether the four pixels from row on all have alpha 0.
inline bool FourClear(const uint32_t* row)
{
#ifdef __SSE2__
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)),
                                    _mm_set1_epi32(int(0xFF000000u)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF;
#else
    return !(row[0] >> 24) && !(row[1] >> 24) && !(row[2] >> 24) && !(row[3] >> 24);
#endif
}

// The colour bleed of one transparent pixel: the colour of its left, right,
// upper or lower neighbour, the first of them that has alpha, with alpha 0.
// Only clear pixels change and they stay clear, so the neighbours' alpha is
// the same whether they were bled already or not.
inline void BleedPixel(uint32_t* row, const uint32_t* above, const uint32_t* below, int i, int width)
{
    if (row[i] >> 24) return;
    uint32_t n;
    if (i > 0 && row[i - 1] >> 24) n = row[i - 1];
    else if (i + 1 < width && row[i + 1] >> 24) n = row[i + 1];
    else if (above[i] >> 24) n = above[i];
    else if (below[i] >> 24) n = below[i];
    else return;
    row[i] = n & 0xFFFFFF;
}

// The removal's reports on the chunks of a row, with an all-clear chunk on
// either side of the row standing for the pixels beyond its ends.
struct RowChunks {
    std::vector<uint8_t> flags;
    explicit RowChunks(int width) : flags(size_t(width + kChunk - 1) / kChunk + 2, kSomeClear | kAllClear) {}
    uint8_t* Chunks() { return flags.data() + 1; }
    uint8_t operator[](int chunk) const { return flags[size_t(chunk + 1)]; }
};

// The colour bleed of a row, above and below its neighbour rows (all clear
// at the image's edges), over the chunks the removal found a clear pixel in
// that may have a neighbour with alpha: a chunk all clear, between chunks
// all clear in its own row and above and below it, stays as it is. Four
// pixels at a time where SSE2 is there: groups without a clear pixel are
// passed over, the others take the neighbour chosen as BleedPixel chooses it.
void BleedRow(uint32_t* row, const uint32_t* above, const uint32_t* below, int width, const RowChunks& here,
              const RowChunks& up, const RowChunks& down)
{
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uint32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    auto clear = [&](__m128i p) { return _mm_cmpeq_epi32(_mm_and_si128(p, alpha), zero); };
    // Where a neighbour has alpha it replaces the choice so far: taken from
    // the last choice to the first, the first with alpha wins.
    auto prefer = [&](__m128i chosen, __m128i n) {
        const __m128i clearN = clear(n);
        return _mm_or_si128(_mm_and_si128(clearN, chosen), _mm_andnot_si128(clearN, n));
    };
#endif
    for (int chunk = 0; chunk * kChunk < width; ++chunk) {
        if (!(here[chunk] & kSomeClear)) continue;
        if (here[chunk] & up[chunk] & down[chunk] & here[chunk - 1] & here[chunk + 1] & kAllClear) continue;
        const int end = std::min(width, (chunk + 1) * kChunk);
        for (int x = chunk * kChunk; x < end; x += 4) {
#ifdef __SSE2__
            // Reads run from x - 1 to x + 4.
            if (x >= 1 && x + 5 <= width) {
                const __m128i p = load(row + x);
                const __m128i clearP = clear(p);
                if (_mm_movemask_epi8(clearP) == 0) continue;
                __m128i n = p;
                n = prefer(n, load(below + x));
                n = prefer(n, load(above + x));
                n = prefer(n, load(row + x + 1));
                // The left neighbours from p and the one pixel before it: a
                // load across the group stored just before would wait for
                // that store.
                const __m128i left = _mm_or_si128(_mm_slli_si128(p, 4), _mm_cvtsi32_si128(int(row[x - 1])));
                n = prefer(n, left);
                const __m128i bled =
                    _mm_or_si128(_mm_and_si128(clearP, _mm_and_si128(n, colour)), _mm_andnot_si128(clearP, p));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), bled);
                continue;
            }
#endif
            for (int i = x; i < std::min(x + 4, end); ++i) BleedPixel(row, above, below, i, width);
        }
    }
}

} // namespace

CBitmap32::CBitmap32(const CBitmap32& other, int x, int y, int width, int height)
{
    if (!other.m_valid || x < 0 || y < 0 || width < 1 || height < 1 || int64_t(x) + width > other.m_width ||
        int64_t(y) + height > other.m_height)
        return;
    m_valid = true;
    m_width = width;
    m_height = height;
    m_pixels.resize(size_t(width) * size_t(height));
    for (int r = 0; r < height; ++r)
        std::copy_n(&other.m_pixels[size_t(y + r) * size_t(other.m_width) + size_t(x)], width,
                    &m_pixels[size_t(r) * size_t(width)]);
}

CBitmap32::CBitmap32(int width, int height, uint32_t colourBGR)
{
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    m_valid = true;
    uint32_t argb = 0xFF000000u | (colourBGR & 0xFF) << 16 | (colourBGR & 0xFF00) | (colourBGR >> 16 & 0xFF);
    m_pixels.assign(size_t(m_width) * size_t(m_height), argb);
}

CBitmap32::CBitmap32(const uint32_t* pixels, int width, int height)
{
    if (!pixels || width < 1 || height < 1) return;
    m_valid = true;
    m_width = width;
    m_height = height;
    m_pixels.assign(pixels, pixels + size_t(width) * size_t(height));
}

CBitmap32 CBitmap32::ConstructFromBitmap(BitmapView view, bool removeBackground, bool smooth)
{
    CBitmap32 b(view.pixels, view.width, view.height);
    b.ApplyOptions(removeBackground, smooth);
    return b;
}

CBitmap32 CBitmap32::ConstructFromAnyBitmap(BitmapView view, bool removeBackground, bool smooth)
{
    CBitmap32 b(view.pixels, view.width, view.height);
    b.MakeOpaque(removeBackground, smooth);
    return b;
}

CBitmap32 CBitmap32::ConstructFromBitmap(PixelVector&& pixels, int width, int height, bool removeBackground,
                                         bool smooth)
{
    CBitmap32 b;
    b.Adopt(std::move(pixels), width, height);
    b.ApplyOptions(removeBackground, smooth);
    return b;
}

CBitmap32 CBitmap32::ConstructFromAnyBitmap(PixelVector&& pixels, int width, int height,
                                            bool removeBackground, bool smooth)
{
    CBitmap32 b;
    b.Adopt(std::move(pixels), width, height);
    b.MakeOpaque(removeBackground, smooth);
    return b;
}

void CBitmap32::Adopt(PixelVector&& pixels, int width, int height)
{
    if (width < 1 || height < 1 || pixels.size() != size_t(width) * size_t(height)) return;
    m_valid = true;
    m_width = width;
    m_height = height;
    m_pixels = std::move(pixels);
}

void CBitmap32::MakeOpaque(bool removeBackground, bool smooth)
{
    if (!m_valid) return;
    if (!removeBackground) {
        for (uint32_t& p : m_pixels) p |= 0xFF000000u;
        return;
    }
    RemoveAndBleed(true, smooth);
}

CBitmap32 CBitmap32::Construct(BitmapView view, bool removeBackground, bool smooth, bool keepAlpha)
{
    return keepAlpha ? ConstructFromBitmap(view, removeBackground, smooth)
                     : ConstructFromAnyBitmap(view, removeBackground, smooth);
}

void CBitmap32::Resize(int width, int height)
{
    if (!m_valid || width < 1 || height < 1 || (width == m_width && height == m_height)) return;
    PixelVector out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        int sy = int(int64_t(y) * m_height / height);
        for (int x = 0; x < width; ++x) {
            int sx = int(int64_t(x) * m_width / width);
            out[size_t(y) * size_t(width) + size_t(x)] = m_pixels[size_t(sy) * size_t(m_width) + size_t(sx)];
        }
    }
    m_pixels.swap(out);
    m_width = width;
    m_height = height;
}

namespace {

// The first pixel with alpha in [from, to) of a row, else to.
int FirstWithAlpha(const uint32_t* row, int from, int to)
{
    int x = from;
    while (x + 4 <= to && FourClear(row + x)) x += 4;
    while (x < to && !(row[x] >> 24)) ++x;
    return x;
}

// The last pixel with alpha in [from, to) of a row, else from - 1.
int LastWithAlpha(const uint32_t* row, int from, int to)
{
    int x = to - 1;
    while (x - 3 >= from && FourClear(row + x - 3)) x -= 4;
    while (x >= from && !(row[x] >> 24)) --x;
    return x;
}

} // namespace

void CBitmap32::GetOpaqueBounds(int& left, int& top, int& right, int& bottom) const
{
    left = m_width - 1;
    top = m_height - 1;
    right = 0;
    bottom = 0;
    if (!m_valid) return;
    const int w = m_width;
    auto rowAt = [this, w](int y) { return m_pixels.data() + size_t(y) * size_t(w); };
    // The top and bottom rows with alpha, scanned whole from either end;
    // then the rows between them need only be looked at outside the columns
    // found so far, where they can widen the box.
    int y0 = 0;
    while (y0 < m_height && FirstWithAlpha(rowAt(y0), 0, w) == w) ++y0;
    if (y0 == m_height) return;
    int y1 = m_height - 1;
    while (FirstWithAlpha(rowAt(y1), 0, w) == w) --y1;
    top = y0;
    bottom = y1;
    int l = FirstWithAlpha(rowAt(y0), 0, w), r = LastWithAlpha(rowAt(y0), 0, w);
    // The middle row first: in most pictures it widens the box the most, and
    // the wider the box, the less of each row is looked at.
    const uint32_t* middle = rowAt(y0 + (y1 - y0) / 2);
    l = FirstWithAlpha(middle, 0, l);
    r = std::max(r, LastWithAlpha(middle, r + 1, w));
    for (int y = y0 + 1; y <= y1; ++y) {
        const uint32_t* row = rowAt(y);
        l = FirstWithAlpha(row, 0, l);
        r = std::max(r, LastWithAlpha(row, r + 1, w));
    }
    left = l;
    right = r;
}

void CBitmap32::SetAlphaFromBitmap(const CBitmap32& other)
{
    if (!m_valid || !other.m_valid) return;
    int w = std::min(m_width, other.m_width), h = std::min(m_height, other.m_height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t o = other.Pixel(x, y);
            uint32_t grey = ((o >> 16 & 0xFF) + (o >> 8 & 0xFF) + (o & 0xFF)) / 3;
            uint32_t& p = m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
            uint32_t alpha = std::min(p >> 24, grey);
            p = (p & 0xFFFFFF) | alpha << 24;
        }
}


void CBitmap32::ApplyOptions(bool removeBackground, bool smooth)
{
    if (!m_valid || !removeBackground) return;
    RemoveAndBleed(false, smooth);
}

void CBitmap32::RemoveAndBleed(bool opaque, bool smooth)
{
    const uint32_t back = Pixel(0, m_height - 1) & 0xFFFFFF;
    const int w = m_width, h = m_height;
    uint32_t* const pixels = m_pixels.data();
    auto rowAt = [pixels, w](int y) { return pixels + size_t(y) * size_t(w); };
    // Remove background: the bottom-left pixel's colour gets alpha 0 (every
    // other pixel made opaque first when asked).
    // The removal's reports on the row being bled and the rows around it;
    // the rows beyond the image are all clear.
    RowChunks edge(w), reports[3] = {RowChunks(w), RowChunks(w), RowChunks(w)};
    auto removeRow = [back, w, opaque, &rowAt](int y, RowChunks& chunks) {
        RemoveRow(rowAt(y), size_t(w), back, opaque, chunks.Chunks());
    };
    // Colour bleed: transparent pixels take the colour of an opaque neighbour
    // so that filtering at the edges does not pull in the background colour.
    // Neighbours are tried left, right, above, below; a pixel given a colour
    // here stays clear, so the order of the walk does not matter, and a row
    // can be bled as soon as the row below it has been through the removal:
    // the two passes go down the image together, a row apart.
    removeRow(0, reports[0]);
    const std::vector<uint32_t> none(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        if (y + 1 < h) removeRow(y + 1, reports[(y + 1) % 3]);
        uint32_t* row = rowAt(y);
        BleedRow(row, y > 0 ? row - w : none.data(), y + 1 < h ? row + w : none.data(), w, reports[y % 3],
                 y > 0 ? reports[(y + 2) % 3] : edge, y + 1 < h ? reports[(y + 1) % 3] : edge);
    }
    if (!smooth) return;
    auto at = [&](int x, int y) -> uint32_t& { return m_pixels[size_t(y) * size_t(w) + size_t(x)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (at(x, y) >> 24) continue;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                    uint32_t& n = at(xx, yy);
                    uint32_t a = n >> 24;
                    if (a >= 32) n = (n & 0xFFFFFF) | (a - 32) << 24;
                }
        }
}

std::vector<uint8_t> CBitmap32::ToTBitmap() const
{
    std::vector<uint8_t> out(m_pixels.size() * 4);
    for (size_t i = 0; i < m_pixels.size(); ++i) {
        uint32_t p = m_pixels[i];
        out[i * 4 + 0] = uint8_t(p >> 16);
        out[i * 4 + 1] = uint8_t(p >> 8);
        out[i * 4 + 2] = uint8_t(p);
        out[i * 4 + 3] = uint8_t(p >> 24);
    }
    return out;
}

CBitmap32 CBitmap32::ConstructGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind)
{
    CBitmap32 b(width, height, colour1);
    const int w = b.m_width, h = b.m_height;
    const double half = std::min(w, h) / 2.0;
    auto set = [&](int x, int y, double t) {
        const uint32_t c = Colour_Merge(colour1, colour2, t);
        b.m_pixels[size_t(y) * size_t(w) + size_t(x)] =
            0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    };
    if (kind < 0 || kind > 5) {
        // No such kind: opaque black.
        for (uint32_t& p : b.m_pixels) p = 0xFF000000u;
        return b;
    }
    if (kind == 3) {
        // Ellipses shrinking by one pixel a ring, each in colour t = i / half,
        // the later over the earlier. The rings nest, so a pixel takes the
        // colour of the largest ring that holds it: found per pixel, starting
        // from the ring of the pixel to its left (neighbours lie at most a
        // ring or two apart), instead of repainting ring by ring. Ring i holds
        // (x, y) when i <= x < w - i, i <= y < h - i and the ellipse test
        // below passes; the test's terms are computed exactly as written so
        // that the result does not depend on the order of the search.
        const int rings = int(std::ceil(half));   // i = 0, 1, ... while i < half
        if (rings <= 0) return b;
        const double cx = w / 2.0, cy = h / 2.0;
        std::vector<uint32_t> colour(static_cast<size_t>(rings));
        for (int i = 0; i < rings; ++i) {
            const uint32_t c = Colour_Merge(colour1, colour2, i / half);
            colour[size_t(i)] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        }
        std::vector<double> rowTerm(static_cast<size_t>(rings));
        for (int y = 0; y < h; ++y) {
            const int rowMax = std::min(rings - 1, std::min(y, h - 1 - y));
            for (int i = 0; i <= rowMax; ++i) {
                const double ry = (h - 2.0 * i) / 2.0;
                const double dy = (y - cy) / ry;
                rowTerm[size_t(i)] = dy * dy;
            }
            uint32_t* row = &b.m_pixels[size_t(y) * size_t(w)];
            int ring = -1;   // of the pixel to the left; -1: none holds it
            for (int x = 0; x < w; ++x) {
                const int most = std::min(rowMax, std::min(x, w - 1 - x));
                auto holds = [&](int i) {
                    const double rx = (w - 2.0 * i) / 2.0;
                    const double dx = (x - cx) / rx;
                    return dx * dx + rowTerm[size_t(i)] <= 1.0;
                };
                if (ring > most) ring = most;
                if (ring < 0) ring = most >= 0 && holds(0) ? 0 : -1;
                else
                    while (ring >= 0 && !holds(ring)) --ring;
                if (ring < 0) continue;   // keeps colour 1
                while (ring < most && holds(ring + 1)) ++ring;
                row[x] = colour[size_t(ring)];
            }
        }
        return b;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double t;
            switch (kind) {
            case 1: t = double(y) / h; break;
            case 2: t = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y)) / half; break;
            case 4: t = std::min(x, w - 1 - x) / (w / 2.0); break;
            case 5: t = std::min(y, h - 1 - y) / (h / 2.0); break;
            default: t = double(x) / w; break;
            }
            set(x, y, t);
        }
    return b;
}
