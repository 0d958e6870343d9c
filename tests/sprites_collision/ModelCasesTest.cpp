// Point, rectangle, ellipse, line and sprite-against-sprite cases answered
// by the Python model of the pixel mapping
// (tests/data/sprites/make_collision_cases.py): random sizes,
// origins, negative scales, angles 0, 0.00001, 0.00005, 90, 180 and others,
// negative frames, and sprites whose masks are not built.
#include "graphics/Bitmap32.h"
#include "graphics/Image_PNG.h"
#include "sprites/Sprite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Replays recorded collision cases against the sprite code, then checks a mask built from a real
// picture pixel by pixel. Each line of the case file starts with a letter for its kind, followed
// by the sprite, its placement, the shape and the expected answer, all read by position from one
// stream. This reader takes the sprite part: one string of 0 and 1 per mask, a character a pixel.
// A mask count of 0 leaves masksBuilt false, while frameCount is 3 whatever the count is.
std::unique_ptr<CSprite> ReadSprite(std::istringstream& in)
{
    auto s = std::make_unique<CSprite>();
    int count = 0;
    in >> s->width >> s->height >> s->originX >> s->originY >> count;
    s->frameCount = 3;
    for (int i = 0; i < count; ++i) {
        std::string bits;
        in >> bits;
        CollisionMask m;
        m.size = uint32_t(bits.size());
        for (char ch : bits) m.pixels.push_back(ch == '1' ? 1 : 0);
        s->masks.push_back(m);
    }
    s->masksBuilt = count > 0;
    return s;
}

// One side of a sprite-against-sprite case; it owns its sprite, which must live until
// PreciseCollision has returned.
struct Placed {
    std::unique_ptr<CSprite> sprite;
    int frame = 0;
    SpriteRect box;
    int x = 0, y = 0;
    double xscale = 0, yscale = 0, angle = 0;
};

// Reads in file order, sprite first and then frame, box, position, scales and angle. Calling it
// twice on one stream yields the two sides of a pair.
Placed ReadPlaced(std::istringstream& in)
{
    Placed p;
    p.sprite = ReadSprite(in);
    in >> p.frame >> p.box.left >> p.box.top >> p.box.right >> p.box.bottom >> p.x >> p.y >> p.xscale >> p.yscale >>
        p.angle;
    return p;
}

}  // namespace

TEST(SpriteCollisionModel, CasesOfThePythonModel)
{
    std::ifstream file(std::string(RUNNER_TEST_DATA) + "/sprites/collision_cases.txt");
    ASSERT_TRUE(file) << "collision_cases.txt missing";
    std::string line;
    int points = 0, pairs = 0;
    std::map<std::string, int> shapes;
    // A line of an unknown kind is skipped without an error; the totals at the end show whether
    // cases went missing.
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "P") {
            std::unique_ptr<CSprite> s = ReadSprite(in);
            int frame, ix, iy, px, py, expect;
            // Read as double and narrowed to float in the call, because the collision functions
            // work from single-precision scales and angles.
            double xs, ys, angle;
            in >> frame >> ix >> iy >> xs >> ys >> angle >> px >> py >> expect;
            // A short or malformed line puts the stream in a failed state, so the test stops here
            // instead of using half-read values.
            ASSERT_TRUE(in) << line;
            EXPECT_EQ(s->CollisionPoint(frame, SpriteRect{}, ix, iy, float(xs), float(ys), float(angle), px, py),
                      expect != 0)
                << line;
            ++points;
        } else if (kind == "R" || kind == "E" || kind == "L") {
            std::unique_ptr<CSprite> s = ReadSprite(in);
            int frame, ix, iy, expect;
            // For a line case the four numbers of shape are its start and end points, so left may
            // be greater than right.
            SpriteRect box, shape;
            double xs, ys, angle;
            in >> frame >> box.left >> box.top >> box.right >> box.bottom >> ix >> iy >> xs >> ys >> angle >>
                shape.left >> shape.top >> shape.right >> shape.bottom >> expect;
            ASSERT_TRUE(in) << line;
            const float fx = float(xs), fy = float(ys), fa = float(angle);
            bool got;
            if (kind == "R") got = s->CollisionRectangle(frame, box, ix, iy, fx, fy, fa, shape);
            else if (kind == "E") got = s->CollisionEllipse(frame, box, ix, iy, fx, fy, fa, shape);
            else
                got = s->CollisionLine(frame, box, ix, iy, fx, fy, fa, shape.left, shape.top, shape.right,
                                       shape.bottom);
            EXPECT_EQ(got, expect != 0) << line;
            ++shapes[kind];
        } else if (kind == "C") {
            Placed a = ReadPlaced(in);
            Placed b = ReadPlaced(in);
            int expect;
            in >> expect;
            ASSERT_TRUE(in) << line;
            EXPECT_EQ(PreciseCollision(a.sprite.get(), a.frame, a.box, a.x, a.y, float(a.xscale), float(a.yscale),
                                       float(a.angle), b.sprite.get(), b.frame, b.box, b.x, b.y, float(b.xscale),
                                       float(b.yscale), float(b.angle)),
                      expect != 0)
                << line;
            ++pairs;
        }
    }
    // Exact totals keep an empty or cut-off file from passing: 400 points, 300 pairs and 200 of
    // each shape.
    EXPECT_EQ(points, 400);
    EXPECT_EQ(pairs, 300);
    EXPECT_EQ(shapes["R"], 200);
    EXPECT_EQ(shapes["E"], 200);
    EXPECT_EQ(shapes["L"], 200);
}

// At scale 1 and angle 0 the point test of a mask built from a decoded frame
// is "alpha above 0" as PIL reads the same picture (make_alpha_rows.py).
TEST(SpriteCollisionModel, PointTestMatchesThePicturesAlpha)
{
    std::ifstream png(std::string(RUNNER_SOURCE_DIR) + "/game/assets/png/tap_me.png", std::ios::binary);
    ASSERT_TRUE(png);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    PngImage image;
    ASSERT_TRUE(ReadPNG_Load(bytes.data(), bytes.size(), image));
    CSprite s;
    s.width = image.width;
    s.height = image.height;
    s.originX = 40;
    s.originY = 40;
    s.frameCount = 1;
    // The bitmap is made while image still holds its pixels; ReadPNG_Free comes after this and
    // after the size has been read.
    s.bitmaps = {new CBitmap32(image.pixels, image.width, image.height)};
    ReadPNG_Free(image);
    // Needs the size, frame count and bitmaps set above.
    s.GenerateMasks();
    ASSERT_TRUE(s.masksBuilt);

    std::ifstream rows(std::string(RUNNER_TEST_DATA) + "/sprites/tap_me_alpha.txt");
    int w = 0, h = 0;
    rows >> w >> h;
    ASSERT_EQ(w, s.width);
    ASSERT_EQ(h, s.height);
    // Counted rather than checked one by one, so a bad mask gives one failure and not thousands.
    int mismatches = 0;
    for (int y = 0; y < h; ++y) {
        std::string row;
        rows >> row;
        // Guarantees that row can be indexed up to w - 1 below.
        ASSERT_EQ(int(row.size()), w);
        // Room position 100 - 40 + x undoes the placement: x = 0 asks at 60, and 60 - 100 + 40 is
        // picture column 0. Rows work the same way from 200.
        for (int x = 0; x < w; ++x)
            if (s.CollisionPoint(0, SpriteRect{}, 100, 200, 1.0f, 1.0f, 0.0f, 100 - 40 + x, 200 - 40 + y) !=
                (row[size_t(x)] == '1'))
                ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}
