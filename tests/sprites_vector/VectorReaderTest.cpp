// The vector data reader on the fixtures: both header forms, paths of
// versions 4 to 6, gradient colours and textures, run-length masks, bitmap
// fills by id, the box and truncated radius, and the blocks it must refuse.
#include "VectorFixture.h"

#include <cstring>

using namespace vectortest;

namespace {

// Each test starts from a reset vector state, with g_DebugConsole pointing at the fixture's own
// log so that Log() gives what the test printed. TearDown clears sprites and textures before it
// resets the state again.
struct VectorReader : ::testing::Test {
    TErrStreamConsole log;
    void SetUp() override
    {
        ResetVectorState();
        g_DebugConsole = &log;
    }
    void TearDown() override
    {
        Sprite_Init();
        GR_Texture_FreeAll();
        ResetVectorState();
    }
    std::string Log() const { return TestSupport_ConsoleText(log); }
};

// Parses a fixture and gives back the reader's verdict; the masks are dropped. A refusal with an
// empty error text is itself a test failure, so callers need only look at the result.
bool Read(const std::string& name, VectorData& data)
{
    const pkgw::Bytes bytes = Fixture(name);
    VectorMasksRead masks;
    std::string error;
    const bool ok = Vector_Read(bytes.data(), bytes.size(), data, masks, error);
    EXPECT_TRUE(ok || !error.empty()) << name;
    return ok;
}

}  // namespace

// A "read" line gives the file in column 1, the version in column 2 and expected counts from
// column 3 on. The colours, points and bounds are fixed in the code, so they must come out the
// same from each file.
TEST_F(VectorReader, HeaderFormsAndPathVersions)
{
    const auto lines = ExpectLines("read");
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) {
        VectorData d;
        ASSERT_TRUE(Read(l[1], d)) << l[1];
        EXPECT_EQ(d.version, std::stoi(l[2])) << l[1];
        EXPECT_EQ(d.jpegTables.size(), 16u) << l[1];
        for (size_t i = 0; i < d.jpegTables.size(); ++i) EXPECT_EQ(d.jpegTables[i], uint8_t(i));
        ASSERT_EQ(d.items.size(), 1u);
        ASSERT_EQ(d.items[0].type, kVectorItemShape);
        ASSERT_EQ(d.items[0].subShapes.size(), 1u);
        const VectorSubShape& sub = d.items[0].subShapes[0];
        ASSERT_EQ(sub.paths.size(), 1u);
        ASSERT_EQ(sub.lineColours.size(), 1u);
        EXPECT_EQ(sub.lineColours[0], 0xFF010203u) << "red, green, blue, alpha bytes become 0xAARRGGBB";
        ASSERT_EQ(sub.fills.size(), 1u);
        EXPECT_EQ(sub.fills[0].kind, kVectorFillSolid);
        EXPECT_EQ(sub.fills[0].colour, 0xFF0AC81Eu);
        const VectorPath& p = sub.paths[0];
        EXPECT_EQ(p.fillStyle, 0);
        EXPECT_EQ(p.lineStyle, 0);
        EXPECT_EQ(p.fillPoints.size(), size_t(std::stoi(l[3]))) << l[1];
        // Triangles are stored as three point indices each, so the six entries checked below are
        // two triangles.
        EXPECT_EQ(p.fillTriangles.size() / 3, size_t(std::stoi(l[5]))) << l[1];
        EXPECT_EQ(p.linePoints.size(), size_t(std::stoi(l[6]))) << l[1];
        EXPECT_EQ(p.lineTriangles.size() / 3, size_t(std::stoi(l[7]))) << l[1];
        // An edge is a pair of point indices with one direction entry of its own, so both lists
        // are held to the same column.
        EXPECT_EQ(p.fillEdges.size() / 2, size_t(std::stoi(l[8]))) << l[1];
        EXPECT_EQ(p.fillEdgeDirections.size(), size_t(std::stoi(l[8]))) << l[1];
        EXPECT_EQ(p.lineEdges.size() / 2, size_t(std::stoi(l[9]))) << l[1];
        EXPECT_EQ(d.frameList.frames.size(), size_t(std::stoi(l[10]))) << l[1];
        // Points stay in twentieths; bounds become pixels.
        EXPECT_FLOAT_EQ(p.fillPoints[2].x, 600.0f);
        // 600 and 500 twentieths are 30 and 25 pixels, so this point's y agrees with maxY below,
        // which is already in pixels.
        EXPECT_FLOAT_EQ(p.fillPoints[2].y, 500.0f);
        EXPECT_FLOAT_EQ(d.frameList.minX, 2.0f);
        EXPECT_FLOAT_EQ(d.frameList.maxY, 25.0f);
        const std::vector<uint16_t> tris = {0, 1, 2, 0, 2, 3};
        EXPECT_EQ(p.fillTriangles, tris);
    }
}

TEST_F(VectorReader, GradientColoursFollowTheStops)
{
    VectorData d;
    ASSERT_TRUE(Read("gradients.nxs", d));
    const std::vector<VectorFill>& fills = d.items[0].subShapes[0].fills;
    ASSERT_EQ(fills.size(), 4u);
    const auto lines = ExpectLines("gradient");
    ASSERT_FALSE(lines.empty());
    // Columns are the fill's index, the position and the expected 0xAARRGGBB colour in hex.
    for (const auto& l : lines) {
        const VectorFill& fill = fills[size_t(std::stoi(l[1]))];
        const int pos = std::stoi(l[2]);
        EXPECT_EQ(CSprite::GradientColour(fill, pos), uint32_t(std::stoul(l[3], nullptr, 16)))
            << "gradient " << l[1] << " at " << pos;
    }
    EXPECT_EQ(CSprite::GradientColour(fills[3], 100), 0u) << "no stops";

    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(Vector_GradientPixels(fills[0], px, w, h));
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 1);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(px[size_t(i)], CSprite::GradientColour(fills[0], i)) << i;
    ASSERT_TRUE(Vector_GradientPixels(fills[1], px, w, h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    EXPECT_EQ(px[31 * 64 + 31], CSprite::GradientColour(fills[1], 0)) << "the centre is position 0";
    // Column 0 of row 31 lies 31 away: position 255.
    EXPECT_EQ(px[31 * 64 + 0], CSprite::GradientColour(fills[1], 255));
    EXPECT_FALSE(Vector_GradientPixels(fills[2], px, w, h)) << "kind 7 has no texture";
}

// A run byte holds the mask value in its top bit and the length less one in the low seven. 0x85 is
// value 1 with 5, so six ones; 0x01 is two zeros and 0x80 a single one, which together make
// 111111001. Pixels that no run reaches stay 0.
TEST_F(VectorReader, RunBytesExpandIntoMasks)
{
    struct Case {
        std::vector<uint8_t> runs;
        size_t size;
        const char* expect;
    };
    const Case cases[] = {
        {{0x85}, 8, "11111100"},
        {{0x05}, 8, "00000000"},
        {{0x85, 0x01, 0x80}, 9, "111111001"},
        {{0xFF, 0xFF}, 5, "11111"},   // runs stop at the mask's end
        {{}, 3, "000"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> mask(c.size, 0);
        Vector_ExpandRuns(c.runs.data(), uint32_t(c.runs.size()), mask.data(), mask.size());
        std::string got;
        for (uint8_t v : mask) got += char('0' + v);
        EXPECT_EQ(got, c.expect);
    }

    CSprite s;
    const pkgw::Bytes bytes = Fixture("masks.nxs");
    ASSERT_TRUE(s.LoadVectorData(bytes.data(), bytes.size(), 0, 0)) << Log();
    EXPECT_TRUE(s.precise) << "a file with masks is precise";
    EXPECT_TRUE(s.masksBuilt);
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.height, 2);
    // Column 1 is the frame and column 2 its mask, one digit a pixel.
    for (const auto& l : ExpectLines("mask")) {
        const CollisionMask* m = s.MaskForFrame(std::stoi(l[1]));
        ASSERT_NE(m, nullptr);
        std::string got;
        for (uint8_t v : m->pixels) got += char('0' + v);
        EXPECT_EQ(got, l[2]) << "mask " << l[1];
    }
}

TEST_F(VectorReader, BitmapFillsFindOnlyEarlierItemsById)
{
    VectorData d;
    ASSERT_TRUE(Read("missing_bitmap.nxs", d));
    const auto lines = ExpectLines("bitmapfill");
    ASSERT_EQ(lines.size(), 3u);
    // Column 1 picks the sub-shape of item 1 and column 2 is the item index its fill must hold.
    // The file itself is accepted whatever the fills find.
    for (const auto& l : lines) {
        const VectorFill& f = d.items[1].subShapes[size_t(std::stoi(l[1]))].fills[0];
        EXPECT_EQ(f.kind, kVectorFillBitmap);
        EXPECT_EQ(f.bitmapItem, std::stoi(l[2])) << "sub-shape " << l[1];
    }
}

TEST_F(VectorReader, FilesTakeTheirBoxAndATruncatedRadiusFromTheBounds)
{
    // Bounds (2, 3) to (30, 25) pixels.
    struct Case {
        int ox, oy, radius;
    };
    // The radius is the distance from the origin to the farthest corner of the box. For origin (5,
    // 7) the larger reach across is 30 - 5 = 25, not 5 - 2, and down it is 25 - 7 = 18. An origin
    // outside the box, as in the last case, measures to the far side: 30 + 10 = 40 across and 40 -
    // 3 = 37 down.
    const Case cases[] = {
        {0, 0, 39},      // sqrt(30^2 + 25^2) = 39.05, not rounded up
        {5, 7, 30},      // sqrt(25^2 + 18^2) = 30.81
        {16, 14, 17},    // sqrt(14^2 + 11^2) = 17.80
        {-10, 40, 54},   // sqrt(40^2 + 37^2) = 54.49
    };
    const pkgw::Bytes bytes = Fixture("versioned6.nxs");
    for (const Case& c : cases) {
        CSprite s;
        ASSERT_TRUE(s.LoadVectorData(bytes.data(), bytes.size(), c.ox, c.oy)) << Log();
        s.kind = kSpriteVector;
        EXPECT_EQ(s.boundingRadius, c.radius) << c.ox << "," << c.oy;
        EXPECT_EQ(Vector_BoxRadius(2, 3, 30, 25, c.ox, c.oy), c.radius);
        EXPECT_EQ(s.bboxLeft, 2);
        EXPECT_EQ(s.bboxTop, 3);
        EXPECT_EQ(s.bboxRight, 30);
        EXPECT_EQ(s.bboxBottom, 25);
        EXPECT_EQ(s.originX, c.ox);
        EXPECT_EQ(s.originY, c.oy);
        // Width and height are the right and bottom bounds counted from 0, not the extent of the
        // box, which would be 28 by 22.
        EXPECT_EQ(s.width, 30);
        EXPECT_EQ(s.height, 25);
        EXPECT_FALSE(s.precise) << "no masks: not precise";
        EXPECT_FALSE(s.masksBuilt);
        EXPECT_TRUE(s.transparent);
        EXPECT_EQ(s.frameCount, 3);
        // The box follows the bounds again whenever it is recomputed.
        s.bboxLeft = 99;
        s.ComputeBoundingBox();
        EXPECT_EQ(s.bboxLeft, 2);
        EXPECT_EQ(s.boundingRadius, c.radius);
    }
}

TEST_F(VectorReader, BadBlocksAreRefusedAndLeaveTheSpriteAlone)
{
    const auto lines = ExpectLines("refuse");
    ASSERT_GE(lines.size(), 7u);
    for (const auto& l : lines) {
        CSprite s;
        // A marker value: a refused load must leave it as it was, so nothing may be stored in the
        // sprite before the block is known to be good.
        s.width = 5;
        const pkgw::Bytes bytes = Fixture(l[1]);
        // An empty block would be refused too, but for the wrong reason.
        ASSERT_FALSE(bytes.empty()) << l[1];
        EXPECT_FALSE(s.LoadVectorData(bytes.data(), bytes.size(), 0, 0)) << l[1];
        EXPECT_EQ(s.vectorData, nullptr) << l[1];
        EXPECT_EQ(s.width, 5) << l[1];
    }
    EXPECT_NE(Log().find("Vector sprite data refused"), std::string::npos) << Log();
    CSprite s;
    EXPECT_FALSE(s.LoadVectorData(nullptr, 0, 0, 0));
}

TEST_F(VectorReader, EveryShorterPrefixIsRefused)
{
    for (const char* name : {"versioned6.nxs", "colours.nxs", "clips.nxs"}) {
        const pkgw::Bytes bytes = Fixture(name);
        VectorData full;
        // The whole file must be accepted first, or the refusals below would prove nothing about
        // the cut.
        ASSERT_TRUE(Read(name, full));
        for (size_t n = 0; n < bytes.size(); ++n) {
            // The prefix is copied to a buffer of exactly n bytes, so the bytes after the cut are
            // not there to be read by chance. The longest prefix is one byte short, so even the
            // last byte of a file has to be missed.
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
            VectorData d;
            VectorMasksRead masks;
            std::string error;
            ASSERT_FALSE(Vector_Read(cut.data(), cut.size(), d, masks, error)) << name << " cut to " << n;
        }
    }
}
