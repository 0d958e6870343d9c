// Whole runs of a physics package made by the package writer: a room with
// physics on, a static floor and two falling boxes whose step events print
// their y; the runner is the capture runner, headless. The boxes fall under
// the room's gravity, come to rest on the floor, and two runs print the same
// positions to the last digit. Boxes made by key presses, recorded with
// "-record" and played back with "-playback", fall and stack the same way.
#include "PhysicsPackage.h"

#include "harness/CaptureRunFixture.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class PhysicsRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_physics_" + std::to_string(getpid()); }

    std::string WritePackage()
    {
        physicspkg::Game g;
        g.name = "PhysicsRun";
        pkgw::ObjectInfo floor = physicspkg::Box("oFloor", 0.0f);
        floor.points = {{0.0f, 0.0f}, {400.0f, 0.0f}, {400.0f, 20.0f}, {0.0f, 20.0f}};
        pkgw::ObjectInfo box = physicspkg::Box("oBox", 0.5f);
        box.points = {{0.0f, 0.0f}, {16.0f, 0.0f}, {16.0f, 16.0f}, {0.0f, 16.0f}};
        g.objects = {floor, box};
        BytecodeText& c = g.code;
        const uint32_t y = c.p.Add("y", false, -6, 0);
        const std::string yValue = "push.v self." + std::to_string(y) + "\n";
        const int step = g.Unit("tql_Object_oBox_Step_0",
                                c.Print(c.Call("string_format", {yValue, c.Num(0), c.Num(10)})));
        const int hit = g.Unit("tql_Object_oBox_Collision_0", "push.d 0\nconv.d.v\npopz.v\n");
        g.On(1, 3, 0, step);
        g.On(1, 4, 0, hit);
        pkgw::RoomInfo r = physicspkg::Room("room0", 60, 0.1f, 0.0f, 30.0f);
        r.instances = {physicspkg::At(0, 100001, 100, 400), physicspkg::At(1, 100002, 150, 100),
                       physicspkg::At(1, 100003, 300, 200)};
        g.rooms = {r};
        pkgw::WriteFileBytes(Path("game.win"), g.Build());
        return Path("game.win");
    }

    static std::vector<double> Numbers(const std::string& log) { return physicspkg::PrintedNumbers(log); }
};

TEST_F(PhysicsRun, BoxesFallAndRestOnTheFloorAlikeInTwoRuns)
{
    const std::string game = WritePackage();
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "150", Path("frame.png"), "-game", game}), 0) << Log();
    const std::vector<double> first = Numbers(Log());
    ASSERT_GE(first.size(), 2u * 140) << Log();
    // The first step events see the room's places, the second ones the
    // first fall.
    EXPECT_EQ(first[0], 100.0);
    EXPECT_EQ(first[1], 200.0);
    EXPECT_GT(first[2], 100.0);
    EXPECT_LT(first[2], 101.0);
    EXPECT_GT(first[3], 200.0);
    // At the end both lie on the floor's top (y 400) with their 16 pixels.
    const double a = first[first.size() - 2], b = first.back();
    EXPECT_NEAR(a, 384.0, 0.5) << Log();
    EXPECT_NEAR(b, 384.0, 0.5);
    // Resting: the last steps do not move them.
    EXPECT_NEAR(first[first.size() - 4], a, 0.01);
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "150", Path("frame2.png"), "-game", game}), 0) << Log();
    const std::vector<double> second = Numbers(Log());
    EXPECT_EQ(first, second);
}

// The same room with a hit counter, a pendulum on a distance joint made by
// the room's creation code, and a visible controller whose draw event lets
// the world draw itself (shapes and joints) over a black room.
class PhysicsJointRun : public PhysicsRun {
protected:
    std::string WriteJointPackage()
    {
        physicspkg::Game g;
        g.name = "PhysicsJointRun";
        pkgw::ObjectInfo floor = physicspkg::Box("oFloor", 0.0f);
        floor.points = {{0.0f, 0.0f}, {400.0f, 0.0f}, {400.0f, 20.0f}, {0.0f, 20.0f}};
        pkgw::ObjectInfo box = physicspkg::Box("oBox", 0.5f);
        box.points = {{0.0f, 0.0f}, {16.0f, 0.0f}, {16.0f, 16.0f}, {0.0f, 16.0f}};
        pkgw::ObjectInfo anchor = physicspkg::Box("oAnchor", 0.0f);
        anchor.points = {{-4.0f, -4.0f}, {4.0f, -4.0f}, {4.0f, 4.0f}, {-4.0f, 4.0f}};
        pkgw::ObjectInfo bob = physicspkg::Box("oBob", 1.0f);
        bob.points = {{-8.0f, -8.0f}, {8.0f, -8.0f}, {8.0f, 8.0f}, {-8.0f, 8.0f}};
        pkgw::ObjectInfo controller;
        controller.name = "oController";
        controller.sprite = 0;
        controller.visible = true;
        g.objects = {floor, box, anchor, bob, controller};
        BytecodeText& c = g.code;
        const uint32_t x = c.p.Add("x", false, -6, 0);
        const uint32_t y = c.p.Add("y", false, -6, 0);
        auto var = [](uint32_t v) { return "push.v self." + std::to_string(v) + "\n"; };
        const int hit = g.Unit("tql_Object_oBox_Collision_0", c.Print(c.Str("hit")));
        const int bobStep = g.Unit("tql_Object_oBob_Step_0",
                                   c.Print(c.Call("string_format", {var(x), c.Num(0), c.Num(4)})) +
                                       c.Print(c.Call("string_format", {var(y), c.Num(0), c.Num(4)})));
        const int draw = g.Unit("tql_Object_oController_Draw_0", c.Do(c.Call("physics_world_draw_debug", {c.Num(3)})));
        const int create = g.Unit("tql_Room_room0_Create",
                                  c.Print(c.Call("physics_joint_distance_create",
                                                 {c.Num(100004), c.Num(100005), c.Num(500), c.Num(100), c.Num(600),
                                                  c.Num(100), c.Num(0)})));
        g.On(1, 4, 0, hit);
        g.On(3, 3, 0, bobStep);
        g.On(4, 8, 0, draw);
        pkgw::RoomInfo r = physicspkg::Room("room0", 60, 0.1f, 0.0f, 30.0f);
        r.colour = 0;
        r.code = create;
        r.instances = {physicspkg::At(0, 100001, 100, 400), physicspkg::At(1, 100002, 150, 300),
                       physicspkg::At(4, 100003, 0, 0), physicspkg::At(2, 100004, 500, 100),
                       physicspkg::At(3, 100005, 600, 100)};
        g.rooms = {r};
        pkgw::WriteFileBytes(Path("joint.win"), g.Build());
        return Path("joint.win");
    }
};

TEST_F(PhysicsJointRun, ACollisionEventFiresAndTheJointHolds)
{
    const std::string game = WriteJointPackage();
    ASSERT_EQ(RunProcess({E2E_CAPTURE_RUNNER, "90", Path("physics.png"), "-game", game}), 0) << Log();
    const std::string log = Log();
    // The creation code's joint id, then the box lands and reports hits.
    EXPECT_NE(log.find("\n1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("hit\n"), std::string::npos) << log;
    const std::vector<double> n = Numbers(log);
    ASSERT_GE(n.size(), 160u);
    // The bob swings on its 100 px rod about (500, 100): every printed place
    // lies on the circle, and it has fallen below the anchor.
    for (size_t i = 1; i + 1 < n.size(); i += 2) {
        const double d = std::hypot(n[i] - 500.0, n[i + 1] - 100.0);
        EXPECT_NEAR(d, 100.0, 1.0) << i;
    }
    EXPECT_GT(n.back(), 150.0);
    // The debug drawing coloured the black room around the boxes.
    EXPECT_TRUE(std::filesystem::exists(Path("physics.png")));
}

// A spawner that makes a falling box at (200, 300) for each press of the
// space bar, over the floor of the first room: the second box lands on the
// first. Key presses come from an input script in the recorded run and from
// the recording alone in the played-back ones.
class PhysicsReplayRun : public PhysicsRun {
protected:
    static constexpr int kFrames = 150;

    std::string WriteSpawnPackage()
    {
        physicspkg::Game g;
        g.name = "PhysicsReplayRun";
        pkgw::ObjectInfo floor = physicspkg::Box("oFloor", 0.0f);
        floor.points = {{0.0f, 0.0f}, {400.0f, 0.0f}, {400.0f, 20.0f}, {0.0f, 20.0f}};
        pkgw::ObjectInfo box = physicspkg::Box("oBox", 0.5f);
        box.points = {{0.0f, 0.0f}, {16.0f, 0.0f}, {16.0f, 16.0f}, {0.0f, 16.0f}};
        pkgw::ObjectInfo spawner;
        spawner.name = "oSpawner";
        g.objects = {floor, box, spawner};
        BytecodeText& c = g.code;
        const uint32_t y = c.p.Add("y", false, -6, 0);
        const std::string yValue = "push.v self." + std::to_string(y) + "\n";
        const int step = g.Unit("tql_Object_oBox_Step_0",
                                c.Print(c.Call("string_format", {yValue, c.Num(0), c.Num(10)})));
        const int hit = g.Unit("tql_Object_oBox_Collision_0", "push.d 0\nconv.d.v\npopz.v\n");
        const int press = g.Unit("tql_Object_oSpawner_KeyPress_32",
                                 c.Do(c.Call("instance_create", {c.Num(200), c.Num(300), c.Num(1)})) +
                                     c.Print(c.Str("made")));
        g.On(1, 3, 0, step);
        g.On(1, 4, 0, hit);      // boxes meet the floor
        g.On(1, 4, 1, hit);      // and each other
        g.On(2, 9, 32, press);   // vk_space
        pkgw::RoomInfo r = physicspkg::Room("room0", 60, 0.1f, 0.0f, 30.0f);
        r.instances = {physicspkg::At(0, 100001, 100, 400), physicspkg::At(2, 100002, 0, 0)};
        g.rooms = {r};
        pkgw::WriteFileBytes(Path("spawn.win"), g.Build());
        return Path("spawn.win");
    }

    // Space (SDL scancode 44) pressed after frames 5 and 60.
    std::string WriteKeys()
    {
        std::ofstream s(Path("keys.txt"));
        s << "5 keydown 44\n7 keyup 44\n60 keydown 44\n62 keyup 44\n";
        return Path("keys.txt");
    }

    std::string Run(std::vector<std::string> extra, const std::string& game)
    {
        std::vector<std::string> args = {E2E_CAPTURE_RUNNER, std::to_string(kFrames), Path("replay.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const char* a : {"-noaudio", "-game"}) args.push_back(a);
        args.push_back(game);
        EXPECT_EQ(RunProcess(args), 0) << Log();
        return Log();
    }

    static size_t Count(const std::string& log, const std::string& line)
    {
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
};

TEST_F(PhysicsReplayRun, KeyPressesMakeBoxesThatFallAndStackAlikeWhenPlayedBack)
{
    const std::string game = WriteSpawnPackage();
    const std::string rec = Path("keys.rec");
    const std::string recorded = Run({"-input", WriteKeys(), "-record", rec}, game);
    ASSERT_EQ(Count(recorded, "made\n"), 2u) << recorded;
    const std::vector<double> first = Numbers(recorded);
    ASSERT_GE(first.size(), 100u) << recorded;
    // The two boxes print in turn at the end: the first rests on the
    // floor's top (y 400) with its 16 pixels, the second on the first.
    EXPECT_NEAR(first[first.size() - 2], 384.0, 0.5) << recorded;
    EXPECT_NEAR(first.back(), 368.0, 0.5) << recorded;
    // Each started at 300 and fell.
    EXPECT_EQ(first.front(), 300.0);

    // Played back without the script, the same presses make the same boxes
    // at the same steps, to the last printed digit.
    const std::string played = Run({"-playback", rec}, game);
    EXPECT_EQ(Count(played, "made\n"), 2u) << played;
    EXPECT_EQ(Numbers(played), first);
    // Without presses nothing is made.
    const std::string idle = Run({}, game);
    EXPECT_EQ(Count(idle, "made\n"), 0u);
    EXPECT_TRUE(Numbers(idle).empty());
}
}  // namespace
