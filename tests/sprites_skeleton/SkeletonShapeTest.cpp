// Instance shape tests against the posed bounding box (cases made once with
// shapely, tests/data/skeleton_sprite/make_collision_cases.py), the box, and
// kind-2 package records through the writer and the loader.
#include "SkeletonFixture.h"

#include "sprites/InstanceShape.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace skeltest;

namespace {

// Checks the geometry of a placed hero and the loading of skeleton sprites from package bytes. The
// geometry tests use Place to give an instance its transform and a fresh state, then compare
// collision and box results with known positions. The package tests write a record, in some cases
// overwrite one of its three length fields, and load it into a sprite of their own or run the
// Python reader on it. They share only the fixture with the geometry tests and do not use the hero
// index.
struct SkeletonShapes : SkeletonFixture {
    int hero = -1;
    void SetUp() override
    {
        // The base set-up has to come first: it fills the file map and resets the sprite table
        // that AddHero needs.
        SkeletonFixture::SetUp();
        hero = AddHero();
    }
    // Gives the instance the hero sprite and a transform, and makes sure it has a state. That
    // state is not posed yet. An assertion failing in here ends only this helper, not the test
    // that called it.
    void Place(CInstance& inst, float x, float y, float xs, float ys, float angle)
    {
        inst.SetSpriteIndex(hero);
        inst.x = x;
        inst.y = y;
        inst.image_xscale = xs;
        inst.image_yscale = ys;
        inst.image_angle = angle;
        // The fields above are written directly, so the box has to be marked stale by hand.
        inst.MarkBoxStale();
        ASSERT_NE(inst.GetSkeletonInstance(), nullptr);
    }
};

TEST_F(SkeletonShapes, InstanceTestsMatchTheShapelyTable)
{
    CInstance inst(0, 0, 100001, 0, false);
    // The 20 x 20 square becomes 40 x 20 around (100, 50) and is then turned by 30 degrees.
    // Nothing in this test calls Pose, so the collision functions must bring the pose up to date
    // themselves.
    Place(inst, 100, 50, 2, 1, 30);
    std::ifstream in(DataPath("collision_cases.txt"));
    ASSERT_TRUE(in);
    std::string kind;
    float a, b, c, d;
    int expect, count = 0;
    // A row has a kind, four numbers and 0 or 1. Points carry four numbers as well, and the last
    // two are ignored. Reading stops at the first field that does not parse.
    while (in >> kind >> a >> b >> c >> d >> expect) {
        bool got = false;
        if (kind == "point") got = Instance_CollisionPoint(&inst, a, b, true);
        else if (kind == "line") got = Instance_CollisionLine(&inst, a, b, c, d, true);
        else if (kind == "rect") got = Instance_CollisionRectangle(&inst, a, b, c, d, true);
        else if (kind == "ellipse") got = Instance_CollisionEllipse(&inst, a, b, c, d, true);
        else ADD_FAILURE() << kind;
        EXPECT_EQ(got, expect == 1) << kind << " " << a << " " << b << " " << c << " " << d;
        ++count;
    }
    // A table that is cut short or unreadable would end the loop early without a failure; the
    // minimum count catches that.
    EXPECT_GT(count, 20);
}

TEST_F(SkeletonShapes, TheBoxComesFromThePoseOnceItHasPolygons)
{
    CInstance inst(0, 0, 100001, 0, false);
    Place(inst, 100, 50, 2, 1, 30);
    // Never posed: no polygons yet, the box is the position.
    Compute_BoundingBox(&inst);
    EXPECT_EQ(inst.bbox_left, 100);
    EXPECT_EQ(inst.bbox_right, 100);
    inst.skeleton->Pose(0, 100, 50, 2, 1, 30, nullptr);
    // The box worked out above predates the pose, so it has to be made again.
    inst.MarkBoxStale();
    Compute_BoundingBox(&inst);
    // Corners (87.68, 68.66), (122.32, 48.66), (112.32, 31.34), (77.68, 51.34).
    EXPECT_EQ(inst.bbox_left, 78);
    // The edges are rounded to the nearest whole number: 31.34 gives 31 and 68.66 gives 69, while
    // left goes up from 77.68 to 78.
    EXPECT_EQ(inst.bbox_top, 31);
    EXPECT_EQ(inst.bbox_right, 122);
    EXPECT_EQ(inst.bbox_bottom, 69);
    EXPECT_EQ(inst.precise, 1);
}

TEST_F(SkeletonShapes, InstancesAgainstSpritesAndSkeletons)
{
    CInstance skel(0, 0, 100001, 0, false);
    Place(skel, 100, 50, 2, 1, 30);
    // A 10 x 10 bitmap sprite; its mask is solid except its top-left pixel.
    const int block = Sprite_AddEmpty();
    // The mask is filled in by hand, one byte per pixel and 10 x 10 = 100 in all, so no image is
    // needed.
    CSprite* s = Sprite_Data(block);
    s->width = s->height = 10;
    s->frameCount = 1;
    s->masks.resize(1);
    s->masks[0].size = 100;
    s->masks[0].pixels.assign(100, 1);
    s->masks[0].pixels[0] = 0;
    s->masksBuilt = true;
    // Right and bottom are inclusive: a width of 10 ends at pixel 9.
    s->bboxRight = s->bboxBottom = 9;
    struct Case {
        float x, y;
        bool hit;
    } cases[] = {{118, 40, true}, {130, 60, false}, {60, 40, false}, {85, 60, true},
                 // Only its empty top-left pixel (122, 48) would lie inside.
                 {122, 48, false}};
    // In the last case the skeleton's corner (122.32, 48.66) is the only part inside the block,
    // and it falls within the pixel from (122, 48) to (123, 49), which is empty. A test of boxes
    // alone would report a hit.
    for (const Case& c : cases) {
        CInstance other(c.x, c.y, 100002, 0, false);
        other.sprite_index = block;
        other.MarkBoxStale();
        // Both orders are tried because the skeleton may be either argument and the answer must
        // not depend on which.
        EXPECT_EQ(Collision_Instance(&skel, &other, true), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(Collision_Instance(&other, &skel, true), c.hit) << c.x << "," << c.y;
    }
    CInstance near(0, 0, 100003, 0, false), far(0, 0, 100004, 0, false);
    // Near covers 120..140 x 40..60 and so contains the corner (122.32, 48.66). Far starts at x
    // 190, well past it.
    Place(near, 130, 50, 1, 1, 0);
    Place(far, 200, 50, 1, 1, 0);
    EXPECT_TRUE(Collision_Instance(&skel, &near, true));
    EXPECT_FALSE(Collision_Instance(&skel, &far, true));
}

TEST_F(SkeletonShapes, DegenerateAndUnorderedEllipses)
{
    CInstance inst(0, 0, 100001, 0, false);
    Place(inst, 100, 50, 1, 1, 0);   // the square 90..110 x 40..60
    // Left, top, right and bottom of the ellipse's box. Equal opposite sides give a half-axis of
    // 0, which cannot be divided by, so these shapes count as segments. The reversed corners would
    // give a width of 90 - 110 = -20 unless they are put in order first.
    struct Case {
        float l, t, r, b;
        bool hit;
    } cases[] = {
        {80, 50, 120, 50, true},     // no height: the segment across it
        {100, 30, 100, 70, true},    // no width
        {80, 30, 80, 70, false},     // a segment beside it
        {110, 60, 90, 40, true},     // corners given the other way round
        {95, 58, 105, 59, true},     // a flat ellipse (half-axes below 1)
        {111, 61, 130, 80, false},   // its box touches only the corner region
    };
    for (const Case& c : cases)
        EXPECT_EQ(Instance_CollisionEllipse(&inst, c.l, c.t, c.r, c.b, true), c.hit)
            << c.l << " " << c.t << " " << c.r << " " << c.b;
}

TEST_F(SkeletonShapes, PackageRecordsRoundTripThroughTheWriterAndTheLoader)
{
    pkgw::SpriteRecord rec;
    rec.name = "sprHero";
    rec.width = rec.height = 40;
    const std::string json = Text("hero.json"), atlas = Text("hero.atlas");
    pkgw::WriteSkeletonSprite(rec, json, atlas, Data("hero.png"), 64, 64);
    pkgw::PackageWriter w;
    const std::vector<pkgw::Label> recs = pkgw::WriteSPRT(w, {rec}, {});
    std::vector<uint8_t> bytes = w.Build();
    // The record's place in the package is read from its label once the bytes have been built.
    const uint32_t at = w.OffsetOf(recs[0]);
    // The texts are stored scrambled.
    const std::string stored(bytes.begin() + at + 92, bytes.begin() + at + 92 + json.size());
    // The JSON text starts 92 bytes into the record; the same number of bytes is taken from there,
    // so a plain copy would compare equal.
    EXPECT_NE(stored, json);
    // Loading takes a writable pointer, so a copy is kept. If a load unscrambled the texts in
    // place, the second round would read altered bytes and the comparison at the end would fail.
    const std::vector<uint8_t> before = bytes;
    for (int round = 0; round < 2; ++round) {   // the package bytes stay as they were
        CSprite s;
        ASSERT_TRUE(s.LoadFromChunk(bytes.data(), uint32_t(bytes.size()), at));
        EXPECT_EQ(s.kind, kSpriteSkeleton);
        EXPECT_EQ(s.frameCount, 2147483647);
        CSkeletonSprite* k = Skeleton_OfSprite(&s);
        ASSERT_NE(k, nullptr);
        // Finding both animations shows that the stored text was turned back into readable JSON.
        EXPECT_EQ(k->data->animations.size(), 2u);
        const SkelAtlasPage& page = *k->atlas->pages.front();
        EXPECT_GE(page.texture, 0);
        EXPECT_EQ(page.width, 64);
        ASSERT_NE(GR_Texture_Entry(page.texture), nullptr);
        EXPECT_EQ(GR_Texture_Entry(page.texture)->width, 64);
    }
    EXPECT_EQ(bytes, before);
    // The global page image must not hold on to its pixels once the pages have become textures.
    EXPECT_EQ(g_SkeletonPageImage.pixels, nullptr);
}

// The Python package reader shows the three lengths and the page size of a
// kind-2 record, and refuses lengths that run past the package.
TEST_F(SkeletonShapes, ThePackageReaderChecksTheLengths)
{
    const std::string json = Text("hero.json"), atlas = Text("hero.atlas");
    const pkgw::Bytes png = Data("hero.png");
    // The process id keeps test runs at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("skeleton_reader_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        uint32_t imageLength;   // as written in the record
        int exitCode;
        std::string line;
    } cases[] = {
        {uint32_t(png.size()), 0,
         "sprt 0 skeleton " + std::to_string(json.size()) + " " + std::to_string(atlas.size()) + " " +
             std::to_string(png.size()) + " 64 64\n"},
        {uint32_t(png.size()) + 100000, 1, ""},
    };
    for (const Case& c : cases) {
        pkgw::SpriteRecord rec;
        rec.name = "sprHero";
        pkgw::WriteSkeletonSprite(rec, json, atlas, png, 64, 64);
        // The extended data starts with three 4-byte lengths, JSON, atlas and image, so the image
        // length is at offset 8. Only the number changes; the bytes behind it stay.
        std::memcpy(rec.extended.data() + 8, &c.imageLength, 4);
        pkgw::PackageWriter w;
        pkgw::WriteGEN8(w, pkgw::Gen8Info{});
        pkgw::WriteSPRT(w, {rec}, {});
        w.AddStrings();
        const std::string path = (dir / "game.win").string();
        pkgw::WriteFileBytes(path, w.Build());
        const std::string command =
            "python3 " RUNNER_SOURCE_DIR "/tools/pkgreader/pkgreader.py --lines " + path + " 2>&1";
        // The command sends its error output into the same pipe, so a complaint is captured along
        // with normal lines.
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string all;
        char buf[4096];
        // Reads to the end before pclose, so the reader can finish writing and its exit status is
        // its own.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
        // The skeleton line, or the reader's complaint.
        std::string text;
        std::istringstream lines(all);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("sprt 0 skeleton", 0) == 0 || line.find("SPRT:") != std::string::npos) text += line + "\n";
        const int status = pclose(p);
        // Only zero against non-zero is compared, so the 1 in the table stands for any failing
        // exit code.
        EXPECT_EQ(WEXITSTATUS(status) != 0, c.exitCode != 0) << text;
        // Must match exactly, so a second matching line or an extra complaint fails too.
        if (c.exitCode == 0) EXPECT_EQ(text, c.line);
        else EXPECT_NE(text.find("skeleton data"), std::string::npos) << text;
    }
    std::filesystem::remove_all(dir);
}

TEST_F(SkeletonShapes, BrokenPackageRecords)
{
    const std::string json = Text("hero.json"), atlas = Text("hero.atlas");
    const pkgw::Bytes png = Data("hero.png");
    // In the wrapping case the image length is 0xFFFFFFF0, 16 below 4 GB. Added up in 32 bits, the
    // three lengths would come to the other two minus 16 and seem to fit, so the sum must not be
    // allowed to wrap.
    struct Case {
        const char* what;
        size_t lengthField;   // which length to overwrite (0..2), or 3 for none
        uint32_t value;
        bool loads;           // the record fits the package
        bool valid;           // and makes a skeleton
    } cases[] = {
        {"a sound record", 3, 0, true, true},
        {"JSON length past the package", 0, 0x7FFFFFF0u, false, false},
        {"the three lengths wrap past 4 GB", 2, 0xFFFFFFF0u, false, false},
        {"no atlas text", 1, 0, true, false},
        // The page keeps its size from the record but gets no texture.
        {"an image that does not decode", 2, 10, true, true},
    };
    for (const Case& c : cases) {
        pkgw::SpriteRecord rec;
        rec.name = "spr";
        pkgw::WriteSkeletonSprite(rec, json, atlas, png, 64, 64);
        // Field 0 is the JSON length, 1 the atlas and 2 the image, 4 bytes each; 3 leaves the
        // record as written.
        if (c.lengthField < 3) std::memcpy(rec.extended.data() + 4 * c.lengthField, &c.value, 4);
        pkgw::PackageWriter w;
        const std::vector<pkgw::Label> recs = pkgw::WriteSPRT(w, {rec}, {});
        std::vector<uint8_t> bytes = w.Build();
        CSprite s;
        EXPECT_EQ(s.LoadFromChunk(bytes.data(), uint32_t(bytes.size()), w.OffsetOf(recs[0])), c.loads) << c.what;
        // Loading and validity are separate answers: a record without atlas text loads, yet the
        // sprite has no skeleton.
        if (c.loads) EXPECT_EQ(Skeleton_OfSprite(&s) != nullptr, c.valid) << c.what;
        // Two cases get this far. The sound record has a texture; the one whose image is cut to 10
        // bytes keeps its skeleton and page but has a negative texture index.
        if (CSkeletonSprite* k = Skeleton_OfSprite(&s))
            EXPECT_EQ(k->atlas->pages.front()->texture >= 0, c.lengthField == 3) << c.what;
    }
}

}  // namespace
