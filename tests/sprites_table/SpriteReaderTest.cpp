// The sprite table of a package with the loader's edge cases agrees with the
// independent Python reader (edge.expect, made by tests/data/sprites/make_edge.sh
// from edge.win); the same packages seed the SPRT fuzz target.
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/GR_Texture.h"
#include "sprites/Sprite.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Empty slot, equal and case-differing names, 20 frames on one mask, a
// 71-pixel-wide mask, no masks, a 142 x 142 frame and a frame offset of 0.
pkgw::Bytes EdgePackage()
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Edges";
    pkgw::WriteGEN8(w, g);
    // Frame lists below name these entries by index, 0 to 2. An index of -1 writes a frame offset
    // of 0, which loads as a null entry.
    std::vector<pkgw::Label> tpag = pkgw::WriteTPAG(w, {{0, 0, 71, 3, 0, 0, 71, 3, 71, 3, 0},
                                                        {0, 0, 142, 142, 0, 0, 142, 142, 142, 142, 0},
                                                        {4, 4, 2, 2, 1, 1, 2, 2, 4, 4, 0}});
    std::vector<pkgw::SpriteRecord> s(8);
    s[0].name = "sprTwin";
    s[0].width = s[0].height = 4;
    s[0].frames = std::vector<int>(20, 2);
    s[0].masks = {{1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1}};
    s[0].precise = true;
    // The slot still takes index 1, so the sprites after it keep their numbers and SPRTWIN is
    // found at 3.
    s[1].present = false;
    s[2].name = "sprTwin";
    s[2].width = s[2].height = 4;
    s[2].frames = {2};
    s[3].name = "SPRTWIN";
    s[3].width = s[3].height = 4;
    s[3].frames = {2};
    s[4].name = "sprWide";
    s[4].width = 71;
    s[4].height = 3;
    std::vector<uint8_t> m(71 * 3, 0);
    // One solid pixel a row, at the places where packing can slip: the first pixel of row 0, pixel
    // 8 of row 1, which opens the second byte, and pixel 70 of row 2, the last before the padding.
    // A row of 71 pixels takes 9 bytes and leaves one bit unused.
    m[0] = m[71 + 8] = m[2 * 71 + 70] = 1;
    s[4].masks = {m};
    s[4].frames = {0};
    s[5].name = "sprCard";
    s[5].width = s[5].height = 142;
    s[5].frames = {1};
    s[5].bboxRight = s[5].bboxBottom = 141;
    s[6].name = "sprNoEntry";
    s[6].width = s[6].height = 4;
    s[6].frames = {2, -1};
    s[6].originX = 2, s[6].originY = 3;
    s[6].transparent = s[6].smooth = s[6].preload = true;
    s[6].bboxMode = 1;
    s[7].name = "sprVector";
    s[7].kind = 1;
    s[7].width = s[7].height = 16;
    // An empty vector block (no tables, items or frames) whose bounds are
    // 16 x 16 pixels (320 twentieths): the loader sizes the sprite from them
    // and makes it transparent, as the record says too.
    s[7].extended = pkgw::Bytes(44, 0);
    for (size_t at : {20u, 28u}) {
        // Copied as bytes, because the block is a plain byte vector and the offset need not suit a
        // float pointer.
        const float bound = 320.0f;
        std::memcpy(&s[7].extended[at], &bound, 4);
    }
    s[7].transparent = true;
    pkgw::WriteSPRT(w, s, tpag);
    w.AddStrings();
    return w.Build();
}

// Puts one space between the numbers and none before the first, the form a value takes in
// edge.expect: {0, 141, 141, 0} becomes "0 141 141 0".
std::string Joined(std::initializer_list<int> v)
{
    std::string out;
    for (int x : v) out += (out.empty() ? "" : " ") + std::to_string(x);
    return out;
}

TEST(SpriteReader, TableAgreesWithTheIndependentReader)
{
    TestSupport_ResetRunState();
    TErrStreamConsole log;
    g_DebugConsole = &log;
    const std::string dir = std::string(RUNNER_TEST_DATA) + "/sprites/";
    // With the variable set, both copies are written before the read below, so the comparison then
    // runs on the fresh file. The second copy is the fuzz seed.
    if (std::getenv("RUNNER_WRITE_SEEDS")) {
        pkgw::WriteFileBytes(dir + "edge.win", EdgePackage());
        pkgw::WriteFileBytes(std::string(RUNNER_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_sprites/edge.win", EdgePackage());
    }
    const pkgw::Bytes stored = pkgw::ReadFileBytes(dir + "edge.win");
    // The expectations were made from the stored file, so they say something about EdgePackage
    // only while the two are equal byte for byte.
    ASSERT_EQ(stored, EdgePackage()) << "edge.win is not what the writer makes now: run make_edge.sh";
    ASSERT_TRUE(Package_Adopt(stored.data(), stored.size()));
    std::string error;
    ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
    ASSERT_TRUE(Sprite_Load(*g_Package.Find(Package_Tag("SPRT")), g_Package.data, g_Package.size))
        << TestSupport_ConsoleText(log);

    std::ifstream f(dir + "edge.expect");
    ASSERT_TRUE(f);
    std::string line;
    int checked = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string tag, key, value;
        int index = -1;
        in >> tag >> index >> key;
        if (tag != "sprt") continue;
        const CSprite* s = Sprite_Data(index);
        // Lines for an empty slot would stop the test here, so edge.expect may list present
        // sprites only.
        ASSERT_NE(s, nullptr) << line;
        if (key == "frame" || key == "mask") {
            int k = -1;
            in >> k >> value;
            if (key == "frame") {
                const uint32_t at = uint32_t(std::stoul(value));
                // A k of -1 turns into a huge size_t and fails the range test, so a bad frame
                // number gives null instead of an index out of range.
                const TPageEntry* e = size_t(k) < s->entries.size() ? s->entries[size_t(k)] : nullptr;
                // Entries point into the package, so the distance from its start is the offset the
                // record stores. A null entry counts as 0, which is what frame 1 of sprNoEntry has
                // in the file.
                EXPECT_EQ(e ? uint32_t(reinterpret_cast<const uint8_t*>(e) - g_Package.data) : 0u, at) << line;
            } else {
                ASSERT_LT(size_t(k), s->masks.size()) << line;
                std::string got;
                // One digit a pixel, row after row: the 4 x 4 mask of sprite 0 reads
                // 1001011001101001.
                for (uint8_t p : s->masks[size_t(k)].pixels) got += char('0' + p);
                EXPECT_EQ(got, value) << line;
            }
            ++checked;
            continue;
        }
        // Takes the rest of the line, since bbox and origin hold several numbers, and drops the
        // blank before it.
        std::getline(in >> std::ws, value);
        // A sprite that is not a bitmap, such as sprVector, is compared with a frame count of -1,
        // whatever its frameCount holds. A key with no branch fails by name.
        std::string got;
        if (key == "name") got = s->name;
        else if (key == "width") got = std::to_string(s->width);
        else if (key == "height") got = std::to_string(s->height);
        else if (key == "bbox") got = Joined({s->bboxLeft, s->bboxRight, s->bboxBottom, s->bboxTop});
        else if (key == "transparent") got = std::to_string(int(s->transparent));
        else if (key == "smooth") got = std::to_string(int(s->smooth));
        else if (key == "preload") got = std::to_string(int(s->preload));
        else if (key == "bbox_mode") got = std::to_string(s->bboxMode);
        else if (key == "precise") got = std::to_string(int(s->precise));
        else if (key == "origin") got = Joined({s->originX, s->originY});
        else if (key == "frame_count") got = std::to_string(s->kind == kSpriteBitmap ? s->frameCount : -1);
        else if (key == "kind") got = std::to_string(s->kind);
        else ADD_FAILURE() << "unknown key: " << line;
        EXPECT_EQ(got, value) << line;
        ++checked;
    }
    // Keeps an empty or cut file from passing. Seven present sprites with twelve plain keys, each
    // listed once, make 84 lines, so frame and mask lines must count too.
    EXPECT_GT(checked, 90);
    // What the reader does not list: empty slots, finding, masks shared, radii.
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_EQ(Sprite_Find("sprTwin"), 0);
    EXPECT_EQ(Sprite_Find("sprtwin"), -1);
    EXPECT_EQ(Sprite_Find("SPRTWIN"), 3);
    EXPECT_EQ(Sprite_Data(0)->masks.size(), 1u);
    // Frame 19 is the last of 20, and all of them share the single mask.
    EXPECT_EQ(Sprite_Data(0)->MaskForFrame(19), &Sprite_Data(0)->masks[0]);
    // The diagonal of 142 x 142 from a corner origin is 200.82, rounded up.
    EXPECT_EQ(Sprite_Data(5)->boundingRadius, 201);
    EXPECT_FALSE(Sprite_Data(5)->masksBuilt);
    EXPECT_EQ(Sprite_Data(6)->GetTexture(1), -1);

    Sprite_Init();
    GR_TPE_ClearRegistry();
    TestSupport_ResetRunState();
}

} // namespace
