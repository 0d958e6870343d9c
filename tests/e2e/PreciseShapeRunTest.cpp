// Whole runs with a precise sprite: 32 x 32, solid only where x >= 8 and
// y >= 8, so its top and left bands are transparent. A click raises the
// instance's Left Pressed only on an opaque pixel, and two instances whose
// boxes overlap only over transparent pixels raise no collision event.
// The 960 x 540 window shows a 1920 x 1080 room: room = 2 x window.
#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "harness/CaptureRunFixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class PreciseShapeRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_precise_" + std::to_string(getpid()); }

    // One object "obj" with the precise sprite, invisible (its frame has no
    // texture entry); it prints "click" from Left Pressed and "hit" from its
    // collision with itself. Instances stand at the given room points.
    std::string WritePackage(const std::vector<std::pair<int, int>>& at)
    {
        BytecodePackage p;
        const uint32_t show = p.Add("show_debug_message", true);
        const std::string print = "call.i " + std::to_string(show) + " 1\npopz.v\n";
        std::vector<std::string> strings;
        p.Unit("tql_Object_obj_Mouse_4", "push.s \"click\"\nconv.s.v\n" + print, 0, strings);
        p.Unit("tql_Object_obj_Collision_0", "push.s \"hit\"\nconv.s.v\n" + print, 0, strings);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "PreciseShape";
        g.displayName = "Precise Shape";
        g.windowWidth = 960;
        g.windowHeight = 540;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::SpriteRecord spr;
        spr.name = "spr";
        spr.width = spr.height = 32;
        spr.bboxRight = spr.bboxBottom = 31;
        spr.transparent = true;
        spr.precise = true;
        spr.frames = {-1};
        std::vector<uint8_t> mask(32 * 32, 0);
        for (int y = 8; y < 32; ++y)
            for (int x = 8; x < 32; ++x) mask[size_t(y * 32 + x)] = 1;
        spr.masks = {mask};
        pkgw::WriteSPRT(w, {spr}, {});
        pkgw::ObjectInfo obj;
        obj.name = "obj";
        obj.sprite = 0;
        obj.visible = false;
        obj.events[6].push_back({4, 0, 1});   // Left Pressed
        obj.events[4].push_back({0, 1, 1});   // collision with obj
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.width = 1920;
        room.height = 1080;
        room.speed = 60;
        int32_t id = 100001;
        for (auto [x, y] : at) {
            pkgw::RoomInstanceInfo inst;
            inst.object = 0;
            inst.id = id++;
            inst.x = x;
            inst.y = y;
            room.instances.push_back(inst);
        }
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{0, 0, 0});
        w.AddStrings();
        pkgw::WriteFileBytes(Path("game.win"), w.Build());
        return Path("game.win");
    }

    // Runs the capture runner for 12 frames with the input script; the log.
    std::string Run(const std::string& game, const std::string& input)
    {
        {
            std::ofstream script(Path("input.txt"));
            script << input;
        }
        std::vector<std::string> args = {E2E_CAPTURE_RUNNER, "12", Path("frame.png"), "-input", Path("input.txt"),
                                         "-game", game};
        EXPECT_EQ(RunProcess(args), 0);
        return Log();
    }

};

TEST_F(PreciseShapeRun, ClicksOnTransparentPixelsMissTheInstance)
{
    // The instance at room 100, 100: window 51, 51 is room 102, 102 (a
    // transparent corner); window 60, 60 is room 120, 120 (opaque).
    const std::string game = WritePackage({{100, 100}});
    std::string log = Run(game, "3 move 51 51\n3 down 1 51 51\n4 up 1 51 51\n"
                                "7 move 60 60\n7 down 1 60 60\n8 up 1 60 60\n");
    EXPECT_EQ(Count(log, "click\n"), 1u) << log;
}

TEST_F(PreciseShapeRun, BoxesMeetingOnlyOverTransparentPixelsDoNotCollide)
{
    // Boxes 100..131 and 124..155 overlap on 124..131, which is the second
    // instance's transparent band.
    std::string log = Run(WritePackage({{100, 100}, {124, 124}}), "");
    EXPECT_EQ(Count(log, "hit\n"), 0u) << log;
    // Moved to 120, 120 their opaque squares meet.
    log = Run(WritePackage({{100, 100}, {120, 120}}), "");
    EXPECT_GE(Count(log, "hit\n"), 2u) << log;
}

}  // namespace
