// A whole run of a package made by the package writer with a skeletal sprite
// (the hero rig of tests/data/skeleton_sprite as a kind-2 record): one
// instance at (100, 100) whose "walk" moves the body 60 px right over 120
// frames at the room speed of 60. Two captures, 40 frames apart, show the
// body's probe pixels where the animation puts it.
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "graphics/Image_PNG.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string DataText(const std::string& name)
{
    const pkgw::Bytes b = pkgw::ReadFileBytes(std::string(RUNNER_TEST_DATA) + "/skeleton_sprite/" + name);
    return std::string(b.begin(), b.end());
}

class SkeletonSpriteRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_skeleton_" + std::to_string(getpid()); }

    std::string WritePackage()
    {
        BytecodePackage p;
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "SkeletonSprite";
        g.displayName = "Skeleton Sprite";
        g.windowWidth = 320;
        g.windowHeight = 240;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::SpriteRecord spr;
        spr.name = "sprHero";
        spr.width = 40;
        spr.height = 20;
        pkgw::WriteSkeletonSprite(spr, DataText("hero.json"), DataText("hero.atlas"),
                                  pkgw::ReadFileBytes(std::string(RUNNER_TEST_DATA) + "/skeleton_sprite/hero.png"), 64,
                                  64);
        pkgw::WriteSPRT(w, {spr}, {});
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.sprite = 0;
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = 320;
        room.height = 240;
        room.speed = 60;
        room.colour = 0x000000;
        room.showColour = 1;
        pkgw::RoomInstanceInfo inst;
        inst.object = 0;
        inst.id = 100001;
        inst.x = 100;
        inst.y = 100;
        room.instances.push_back(inst);
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{0, 0, 0});
        w.AddStrings();
        pkgw::WriteFileBytes(Path("game.win"), w.Build());
        return Path("game.win");
    }

    // The capture's pixel (0xAARRGGBB), or 0xDEADBEEF when it cannot be read.
    static uint32_t Pixel(const std::string& file, int x, int y)
    {
        std::ifstream f(file, std::ios::binary);
        std::vector<char> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        PngImage image;
        if (png.empty() || !ReadPNG_Load(png.data(), png.size(), image)) return 0xDEADBEEFu;
        uint32_t p = 0xDEADBEEFu;
        if (x < image.width && y < image.height) p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
        ReadPNG_Free(image);
        return p;
    }
    // The body: the page's green through the slot's colour ff804080, half
    // transparent over black.
    static bool Body(uint32_t p) { return (p >> 8 & 0xFF) > 30 && (p >> 16 & 0xFF) < 10; }
    static bool Black(uint32_t p) { return (p & 0xFFFFFF) == 0; }
};

TEST_F(SkeletonSpriteRun, TheBodyMovesAsTheWalkSays)
{
    const std::string game = WritePackage();
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "11", Path("early.png"), "-game", game}), 0) << Log();
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "51", Path("late.png"), "-game", game}), 0) << Log();
    // About frame 10 the body spans x 95..115; about frame 50, 115..135
    // (y 90..110; the arm runs right from its side at y 98..102).
    const std::string early = Path("early.png"), late = Path("late.png");
    EXPECT_TRUE(Body(Pixel(early, 105, 92))) << std::hex << Pixel(early, 105, 92);
    EXPECT_TRUE(Black(Pixel(early, 128, 92))) << std::hex << Pixel(early, 128, 92);
    EXPECT_TRUE(Black(Pixel(late, 105, 92))) << std::hex << Pixel(late, 105, 92);
    EXPECT_TRUE(Body(Pixel(late, 128, 92))) << std::hex << Pixel(late, 128, 92);
    // The arm (white) follows the body: right of it in both.
    EXPECT_EQ(Pixel(early, 120, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Pixel(late, 140, 100) & 0xFFFFFF, 0xFFFFFFu);
    // Above and below the body nothing is drawn.
    EXPECT_TRUE(Black(Pixel(early, 105, 80)));
    EXPECT_TRUE(Black(Pixel(late, 128, 120)));
}

}  // namespace
