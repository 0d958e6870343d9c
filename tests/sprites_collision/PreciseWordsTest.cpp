// The sprite-against-sprite test reads masks packed 64 pixels a word and
// skips work where it can prove the answer (whole word spans, runs of
// columns, blocks where a nearly unrotated frame maps by a plain shift).
// These cases hold it to the pixel-by-pixel mapping, written out here once
// more, around word and row edges: frames 63, 64, 65, 127, 128 and 129
// pixels wide, spans starting at every bit of a word, positions on and off
// the overlap's edges, scales near 1, mirrored frames and angles of a hair.
#include "RunnerReset.h"
#include "sprites/Sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

class PreciseWords : public ::testing::Test {
protected:
    void SetUp() override { TestSupport_ResetRunState(); }
    void TearDown() override { TestSupport_ResetRunState(); }
};

// The mapping one pixel at a time: single-precision sine, cosine and inverse
// scales, sums in double, truncation, as the precise test defines it.
struct Placement {
    const CSprite* sprite;
    int frame;
    SpriteRect box;
    int x, y;
    float xscale, yscale, angle;
};

double F(int64_t v) { return double(float(v)); }

bool Reference(const Placement& a, const Placement& b)
{
    const bool rotated = a.angle != 0.0f || b.angle != 0.0f;
    const auto counts = [&](const Placement& p, int64_t X, int64_t Y) {
        const float qx = float(1.0 / double(p.xscale)), qy = float(1.0 / double(p.yscale));
        const float theta = float(-double(p.angle) * double(3.1415927410125732f) / 180.0);
        const float s = float(std::sin(double(theta))), c = float(std::cos(double(theta)));
        const CSprite& sp = *p.sprite;
        double u, v;
        if (!rotated) {
            u = F(X - p.x) * double(qx) + F(sp.originX);
            v = F(Y - p.y) * double(qy) + F(sp.originY);
        } else {
            const double dx = F(X - p.x), dy = F(Y - p.y);
            u = (dy * s + dx * c) * double(qx) + F(sp.originX);
            v = (dy * c - dx * s) * double(qy) + F(sp.originY);
        }
        if (!(u > -1.0 && u < double(sp.width) && v > -1.0 && v < double(sp.height))) return false;
        const int64_t col = int64_t(u), row = int64_t(v);
        const CollisionMask* m = sp.MaskForFrame(p.frame);
        return !m || m->pixels[size_t(row) * size_t(sp.width) + size_t(col)] != 0;
    };
    const int64_t x0 = std::max(a.box.left, b.box.left), x1 = std::min(a.box.right, b.box.right);
    const int64_t y0 = std::max(a.box.top, b.box.top), y1 = std::min(a.box.bottom, b.box.bottom);
    for (int64_t Y = y0; Y <= y1; ++Y)
        for (int64_t X = x0; X <= x1; ++X)
            if (counts(a, X, Y) && counts(b, X, Y)) return true;
    return false;
}

bool Fast(const Placement& a, const Placement& b)
{
    return PreciseCollision(a.sprite, a.frame, a.box, a.x, a.y, a.xscale, a.yscale, a.angle, b.sprite, b.frame, b.box,
                            b.x, b.y, b.xscale, b.yscale, b.angle);
}

std::string Describe(const Placement& p)
{
    std::ostringstream out;
    out << p.sprite->width << "x" << p.sprite->height << " origin " << p.sprite->originX << "," << p.sprite->originY
        << " at " << p.x << "," << p.y << " box " << p.box.left << "," << p.box.top << ".." << p.box.right << ","
        << p.box.bottom << " scale " << p.xscale << "," << p.yscale << " angle " << p.angle
        << (p.sprite->masksBuilt ? "" : " (no mask)");
    return out.str();
}

enum Pattern { kSparse, kHalf, kColumns, kChecker, kEdgeColumns, kFull, kPatternCount };

std::unique_ptr<CSprite> MakeSprite(std::mt19937& rng, int w, int h, Pattern pattern, bool withMask)
{
    auto s = std::make_unique<CSprite>();
    s->width = w;
    s->height = h;
    s->frameCount = 1;
    s->originX = int(rng() % uint32_t(w + 1));
    s->originY = int(rng() % uint32_t(h + 1));
    if (!withMask) return s;
    CollisionMask m;
    m.size = uint32_t(w * h);
    m.pixels.resize(size_t(w) * size_t(h));
    const int parity = int(rng() % 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool on = false;
            switch (pattern) {
            case kSparse: on = rng() % 97 == 0; break;
            case kHalf: on = rng() % 2 == 0; break;
            case kColumns: on = (x & 1) == parity; break;
            case kChecker: on = ((x + y) & 1) == parity; break;
            case kEdgeColumns: on = x % 64 == 63 || x % 64 == 0 || x == w - 1; break;
            default: on = true;
            }
            m.pixels[size_t(y) * size_t(w) + size_t(x)] = on ? 1 : 0;
        }
    s->masks = {m};
    s->masksBuilt = true;
    return s;
}

// The box an instance of the frame would have, give or take a few pixels
// (the test must hold for any box the caller passes).
SpriteRect BoxFor(std::mt19937& rng, const CSprite& s, int x, int y, float xs, float ys)
{
    const int jitter = int(rng() % 5) - 2;
    const double l = x - s.originX * double(xs), r = l + s.width * double(xs);
    const double t = y - s.originY * double(ys), b = t + s.height * double(ys);
    SpriteRect box;
    box.left = int(std::floor(std::min(l, r))) + jitter;
    box.right = int(std::ceil(std::max(l, r))) - jitter;
    box.top = int(std::floor(std::min(t, b))) - jitter;
    box.bottom = int(std::ceil(std::max(t, b))) + jitter;
    // Rotation widens the box; a hair or more.
    box.left -= 2;
    box.top -= 2;
    box.right += 2;
    box.bottom += 2;
    return box;
}

}  // namespace

TEST_F(PreciseWords, TwoFramesOfColumnsMeetOnlyWhenShiftedByOne)
{
    // Even columns against odd ones, 142 wide (a partial third word): no hit
    // in place, plain or rotated by a hair or scaled by a hair; a hit once
    // one frame moves a pixel.
    std::mt19937 rng(1);
    auto a = MakeSprite(rng, 142, 142, kColumns, true);
    auto b = MakeSprite(rng, 142, 142, kColumns, true);
    for (int x = 0; x < 142; ++x)
        for (int y = 0; y < 142; ++y) {
            a->masks[0].pixels[size_t(y * 142 + x)] = (x & 1) == 0;
            b->masks[0].pixels[size_t(y * 142 + x)] = (x & 1) == 1;
        }
    a->originX = a->originY = b->originX = b->originY = 0;
    const SpriteRect box{0, 0, 141, 141};
    struct Case {
        const char* name;
        float scale, angle;
        int shift;
        bool hit;
    } cases[] = {
        {"plain", 1.0f, 0.0f, 0, false},
        {"plain, shifted", 1.0f, 0.0f, 1, true},
        {"scaled by a hair", 1.0001f, 0.0f, 0, false},
        {"rotated by a hair", 1.0f, 0.00001f, 0, false},
        {"rotated by a hair, shifted", 1.0f, 0.00001f, 1, true},
    };
    for (const Case& c : cases) {
        const SpriteRect boxB{box.left + c.shift, box.top, box.right + c.shift, box.bottom};
        const Placement pa{a.get(), 0, box, 0, 0, c.scale, c.scale, c.angle};
        const Placement pb{b.get(), 0, boxB, c.shift, 0, c.scale, c.scale, c.angle};
        EXPECT_EQ(Fast(pa, pb), c.hit) << c.name;
        EXPECT_EQ(Reference(pa, pb), c.hit) << c.name;
    }
}

TEST_F(PreciseWords, OnePixelAtEachBitOfAWordMeetsOnlyItsPartner)
{
    // Frame a holds one pixel at column ca, frame b one at column cb; placed
    // so that they would meet when ca - ax == cb - bx. Every column of a
    // 129-wide frame against partners across the word edges.
    auto a = std::make_unique<CSprite>();
    auto b = std::make_unique<CSprite>();
    for (CSprite* s : {a.get(), b.get()}) {
        s->width = 129;
        s->height = 3;
        s->frameCount = 1;
        s->masks = {CollisionMask{129 * 3, std::vector<uint8_t>(129 * 3, 0)}};
        s->masksBuilt = true;
    }
    int mismatches = 0, hits = 0;
    for (int ca = 0; ca < 129; ++ca)
        for (int cb : {0, 1, 62, 63, 64, 65, 127, 128}) {
            a->masks[0].pixels.assign(129 * 3, 0);
            b->masks[0].pixels.assign(129 * 3, 0);
            a->masks[0].pixels[size_t(129 + ca)] = 1;
            b->masks[0].pixels[size_t(129 + cb)] = 1;
            a->masks[0].Pack(129, 3);
            b->masks[0].Pack(129, 3);
            for (int bx : {ca - cb - 1, ca - cb, ca - cb + 1}) {
                const Placement pa{a.get(), 0, SpriteRect{0, 0, 128, 2}, 0, 0, 1.0f, 1.0f, 0.0f};
                const Placement pb{b.get(), 0, SpriteRect{bx, 0, bx + 128, 2}, bx, 0, 1.0f, 1.0f, 0.0f};
                const bool fast = Fast(pa, pb);
                hits += fast;
                if (fast != Reference(pa, pb) || fast != (bx == ca - cb)) ++mismatches;
            }
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(hits, 129 * 8);
}

TEST_F(PreciseWords, RandomPlacementsAnswerAsPixelByPixel)
{
    std::mt19937 rng(2027);
    const int widths[] = {1, 2, 7, 63, 64, 65, 100, 127, 128, 129};
    const float scales[] = {1.0f, 1.0f, 1.0f, 1.0001f, 0.9999f, 1.01f, 2.0f, 0.5f, -1.0f, 1.5f};
    const float angles[] = {0.0f, 0.0f, 0.00001f, 0.00005f, -0.00003f, 0.001f, 0.3f, -0.5f, 1.0f, 90.0f, 180.0f, 33.3f};
    int hits = 0, misses = 0;
    for (int i = 0; i < 1200; ++i) {
        Placement p[2];
        std::unique_ptr<CSprite> sprites[2];
        const bool rotatedPair = rng() % 3 != 0;
        for (int k = 0; k < 2; ++k) {
            const int w = widths[rng() % std::size(widths)];
            const int h = widths[rng() % std::size(widths)] % 70 + 1;
            sprites[k] = MakeSprite(rng, w, h, Pattern(rng() % kPatternCount), rng() % 8 != 0);
            const float xs = scales[rng() % std::size(scales)];
            const float ys = rng() % 2 ? xs : scales[rng() % std::size(scales)];
            const float angle = rotatedPair ? angles[rng() % std::size(angles)] : 0.0f;
            const int x = int(rng() % 81) - 40, y = int(rng() % 81) - 40;
            p[k] = Placement{sprites[k].get(), 0, BoxFor(rng, *sprites[k], x, y, xs, ys), x, y, xs, ys, angle};
        }
        const bool expect = Reference(p[0], p[1]);
        (expect ? hits : misses) += 1;
        ASSERT_EQ(Fast(p[0], p[1]), expect) << "case " << i << ": " << Describe(p[0]) << " / " << Describe(p[1]);
    }
    // Both answers are well represented.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

TEST_F(PreciseWords, MasksPackedAfterAChangeAnswerForTheNewPixels)
{
    // The mask builders pack; a mask filled by hand is packed on first use;
    // a change of pixels followed by Pack is seen.
    auto a = std::make_unique<CSprite>();
    a->width = 70;
    a->height = 1;
    a->frameCount = 1;
    a->masks = {CollisionMask{70, std::vector<uint8_t>(70, 0)}};
    a->masksBuilt = true;
    auto b = std::make_unique<CSprite>();
    b->width = 70;
    b->height = 1;
    b->frameCount = 1;   // no masks: solid
    const SpriteRect box{0, 0, 69, 0};
    EXPECT_FALSE(PreciseCollision(a.get(), 0, box, 0, 0, 1, 1, 0, b.get(), 0, box, 0, 0, 1, 1, 0));
    a->masks[0].pixels[66] = 1;
    a->masks[0].Pack(70, 1);
    EXPECT_TRUE(PreciseCollision(a.get(), 0, box, 0, 0, 1, 1, 0, b.get(), 0, box, 0, 0, 1, 1, 0));
    EXPECT_FALSE(PreciseCollision(a.get(), 0, box, 0, 0, 1, 1, 0, b.get(), 0, SpriteRect{0, 0, 65, 0}, 0, 0, 1, 1, 0));
}

TEST_F(PreciseWords, TurnedPlacementsAnswerAsPixelByPixel)
{
    // Real angles, where rows are walked in fixed steps: both frames turned
    // (at the same angle or not), one turned and one upright, mirrored and
    // scaled, positions near each other so that the frames overlap widely.
    std::mt19937 rng(33);
    const int widths[] = {1, 3, 17, 63, 64, 65, 100, 142};
    const float scales[] = {1.0f, 1.0f, 1.0f, 1.0001f, 0.75f, 1.5f, 2.0f, 0.5f, -1.0f, -1.25f, 3.0f};
    const float angles[] = {33.0f, 45.0f, -45.0f, 120.0f, 200.5f, -70.25f, 7.5f, 0.3f, 359.9f, 89.9f, 30.0f, 60.0f,
                            0.0f};
    int hits = 0, misses = 0;
    for (int i = 0; i < 1500; ++i) {
        Placement p[2];
        std::unique_ptr<CSprite> sprites[2];
        const bool sameTurn = rng() % 3 == 0;
        const float shared = angles[rng() % (std::size(angles) - 1)];
        for (int k = 0; k < 2; ++k) {
            const int w = widths[rng() % std::size(widths)];
            const int h = widths[rng() % std::size(widths)] % 90 + 1;
            sprites[k] = MakeSprite(rng, w, h, Pattern(rng() % kPatternCount), rng() % 8 != 0);
            const float xs = scales[rng() % std::size(scales)];
            const float ys = rng() % 2 ? xs : scales[rng() % std::size(scales)];
            const float angle = sameTurn ? shared : angles[rng() % std::size(angles)];
            const int x = int(rng() % 41) - 20, y = int(rng() % 41) - 20;
            SpriteRect box = BoxFor(rng, *sprites[k], x, y, xs, ys);
            // A turned frame reaches past its upright box: widen it by its
            // diagonal so that whole turned frames take part.
            const int reach = int(std::ceil(std::hypot(double(w), double(h)) * 3.0)) / 2;
            box = {box.left - reach, box.top - reach, box.right + reach, box.bottom + reach};
            p[k] = Placement{sprites[k].get(), 0, box, x, y, xs, ys, angle};
        }
        const bool expect = Reference(p[0], p[1]);
        (expect ? hits : misses) += 1;
        // The first time walks the rows; the second and third read the
        // frames laid out for these placements.
        for (int round = 0; round < 3; ++round)
            ASSERT_EQ(Fast(p[0], p[1]), expect)
                << "case " << i << " round " << round << ": " << Describe(p[0]) << " / " << Describe(p[1]);
    }
    EXPECT_GT(hits, 150);
    EXPECT_GT(misses, 150);
}

TEST_F(PreciseWords, TurnedColumnsMissInPlaceAndMeetOffIt)
{
    // Even columns against odd ones, both turned alike about the same point:
    // every room pixel maps to one column of both, so nothing meets. Turned
    // differently, or one moved, they meet; the pixel mapping agrees each time.
    std::mt19937 rng(5);
    auto a = MakeSprite(rng, 142, 142, kColumns, true);
    auto b = MakeSprite(rng, 142, 142, kColumns, true);
    for (int x = 0; x < 142; ++x)
        for (int y = 0; y < 142; ++y) {
            a->masks[0].pixels[size_t(y * 142 + x)] = (x & 1) == 0;
            b->masks[0].pixels[size_t(y * 142 + x)] = (x & 1) == 1;
        }
    a->masks[0].Pack(142, 142);
    b->masks[0].Pack(142, 142);
    for (CSprite* s : {a.get(), b.get()}) s->originX = s->originY = 71;
    const SpriteRect box{-40, -40, 240, 240};
    for (float angle : {33.0f, 45.0f, -12.5f, 120.0f, 271.0f}) {
        for (float scale : {1.0f, 1.5f, 0.8f}) {
            const Placement pa{a.get(), 0, box, 100, 100, scale, scale, angle};
            const Placement pb{b.get(), 0, box, 100, 100, scale, scale, angle};
            EXPECT_FALSE(Fast(pa, pb)) << angle << " " << scale;
            EXPECT_FALSE(Reference(pa, pb)) << angle << " " << scale;
            const Placement moved{b.get(), 0, box, 101, 100, scale, scale, angle};
            const Placement turned{b.get(), 0, box, 100, 100, scale, scale, angle + 10.0f};
            EXPECT_EQ(Fast(pa, moved), Reference(pa, moved)) << angle << " " << scale;
            EXPECT_EQ(Fast(pa, turned), Reference(pa, turned)) << angle << " " << scale;
            EXPECT_TRUE(Fast(pa, turned)) << angle << " " << scale;
        }
    }
}

TEST_F(PreciseWords, LaidOutTurnedFramesFollowTheirPlacementAndMask)
{
    // A turned frame met twice at one placement is laid out and kept; a new
    // angle, scale or origin, a repacked mask, and one frame met at two
    // placements at once must all answer as the pixel mapping does.
    std::mt19937 rng(8);
    auto a = MakeSprite(rng, 40, 30, kSparse, true);
    auto b = MakeSprite(rng, 25, 35, kHalf, true);
    const SpriteRect box{-80, -80, 120, 120};
    int checked = 0;
    const auto check = [&](const Placement& pa, const Placement& pb, const char* what) {
        const bool expect = Reference(pa, pb);
        for (int round = 0; round < 3; ++round) EXPECT_EQ(Fast(pa, pb), expect) << what << " round " << round;
        ++checked;
    };
    for (float angle : {33.0f, 34.0f, 33.0f, -60.0f}) {
        for (int bx : {-10, 0, 7, 15}) {
            const Placement pa{a.get(), 0, box, 10, 5, 1.0f, 1.0f, angle};
            const Placement pb{b.get(), 0, box, bx, 12, 1.25f, -1.0f, 20.0f};
            check(pa, pb, "moved");
            a->originX = (a->originX + 7) % 40;
            check(pa, pb, "new origin");
        }
    }
    // Repacked with other pixels: the kept layout must not answer.
    for (int i = 0; i < 4; ++i) {
        const Placement pa{a.get(), 0, box, 10, 5, 1.5f, 1.5f, 45.0f};
        const Placement pb{b.get(), 0, box, 20, 10, 1.0f, 1.0f, 45.0f};
        check(pa, pb, "before repacking");
        for (uint8_t& px : a->masks[0].pixels) px = px ? 0 : uint8_t(rng() % 5 == 0);
        a->masks[0].Pack(a->width, a->height);
        check(pa, pb, "after repacking");
    }
    // One frame against itself at one placement and at two.
    for (float angle : {33.0f, 33.0f, 50.0f}) {
        const Placement p1{b.get(), 0, box, 0, 0, 1.0f, 1.0f, 33.0f};
        const Placement p2{b.get(), 0, box, 3, 1, 1.0f, 1.0f, angle};
        check(p1, p2, "one frame, two placements");
    }
    EXPECT_EQ(checked, 4 * 4 * 2 + 4 * 2 + 3);
}
