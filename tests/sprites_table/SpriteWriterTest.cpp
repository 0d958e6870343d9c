// The writer's JSON form of SPRT makes the same bytes as the library call,
// and both refuse a frame that names no TPAG record.
#include "PackageWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(SpriteWriter, DescriptionMatchesTheLibrary)
{
    const char* json = R"({"chunks": [
        {"tag": "GEN8", "game_name": "Json"},
        {"tag": "TPAG", "entries": [[0, 0, 3, 2, 0, 0, 3, 2, 3, 2, 0]]},
        {"tag": "SPRT", "sprites": [
            {"name": "sprA", "width": 3, "height": 2, "bbox": [0, 2, 1, 0], "precise": true,
             "origin_x": 1, "origin_y": 1, "frames": [0, -1], "masks": ["101 010"]},
            null,
            {"name": "sprB", "frames": [0], "frame_count": 5, "mask_count": 2},
            {"name": "sprV", "kind": 1, "hex": "01020304"}]},
        {"tag": "STRG"}]})";
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Json";
    pkgw::WriteGEN8(w, g);
    auto tpag = pkgw::WriteTPAG(w, {{0, 0, 3, 2, 0, 0, 3, 2, 3, 2, 0}});
    pkgw::SpriteRecord a, empty, b, v;
    a.name = "sprA";
    a.width = 3, a.height = 2, a.bboxRight = 2, a.bboxBottom = 1, a.precise = true, a.originX = a.originY = 1;
    a.frames = {0, -1};
    a.masks = {{1, 0, 1, 0, 1, 0}};
    empty.present = false;
    b.name = "sprB";
    b.frames = {0};
    b.frameCount = 5;
    b.maskCount = 2;
    v.name = "sprV";
    v.kind = 1;
    v.extended = {1, 2, 3, 4};
    pkgw::WriteSPRT(w, {a, empty, b, v}, tpag);
    w.AddStrings();
    EXPECT_EQ(pkgw::BuildFromDescription(json, "."), w.Build());
}

TEST(SpriteWriter, AFrameMustNameATpagRecord)
{
    pkgw::PackageWriter w;
    pkgw::SpriteRecord s;
    s.name = "sprLost";
    s.frames = {3};
    EXPECT_THROW(pkgw::WriteSPRT(w, {s}, {}), std::runtime_error);
    // Masks are packed with the leftmost pixel in bit 7, rows padded to whole bytes.
    std::vector<uint8_t> m(9 * 2, 0);
    m[0] = m[8] = m[9 + 7] = 1;
    EXPECT_EQ(pkgw::PackSpriteMask(m, 9, 2), (pkgw::Bytes{0x80, 0x80, 0x01, 0x00}));
}
