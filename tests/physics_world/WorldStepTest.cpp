// Stepping a physics room: sub-steps against a single-precision model of the
// library's integrator (tests/data/physics_world/falling_box.txt), forces
// that last one game step, update and room speed 0, pausing with path
// followers, bodies' offsets and angles, and the copy of a room's world.
#include "PhysicsWorldFixture.h"

#include "net/Profiler.h"
#include "runtime/Path_Class.h"
#include "runtime/Path_Main.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using physicspkg::At;
using physicspkg::Box;

// One row of the model's table: world updates a second, room speed, gravity, a force applied on
// the first game step only, the number of game steps, and the instance's y in pixels after them.
struct FallCase {
    int update, room;
    float gravity, force;
    int steps;
    double y;
};

// Reads the rows, passing over blank lines and those starting with #. A file that cannot be opened
// gives an empty list and no error here; the caller's check on the count catches it.
std::vector<FallCase> ReadFallCases()
{
    std::vector<FallCase> cases;
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/physics_world/falling_box.txt");
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        FallCase c;
        // Read only to get past its column; the steps and y follow it on the row.
        double mass;
        in >> c.update >> c.room >> c.gravity >> c.force >> mass >> c.steps >> c.y;
        cases.push_back(c);
    }
    return cases;
}

TEST_F(PhysicsWorldTest, FallingBoxFollowsTheSubStepModel)
{
    const std::vector<FallCase> cases = ReadFallCases();
    // Without this a missing or shortened table would pass, because the loop would have little or
    // nothing to compare.
    ASSERT_EQ(cases.size(), 21u);
    for (const FallCase& c : cases) {
        // SetUp runs once per test, so each row needs its own clean state before another game is
        // loaded.
        Restart();
        pkgw::ObjectInfo box = Box("oBox");
        box.linearDamping = 0.1f;
        EnterRoom({box}, {At(0, 100001, 50, 100)}, c.room, 0.1f, c.gravity);
        ASSERT_NE(World(), nullptr);
        // Set after the room is entered, since the world already exists by then. Update speed over
        // room speed gives the sub-steps in one game step.
        World()->updateSpeed = c.update;
        CInstance* inst = Inst(100001);
        ASSERT_NE(Body(100001), nullptr);
        for (int s = 0; s < c.steps; ++s) {
            // Applied once, before the first step. It has to act through all sub-steps of that
            // step and be gone by the second, or the later rows' y would drift from the model.
            if (s == 0 && c.force != 0.0f) {
                b2Body* b = Body(100001)->body;
                b->ApplyForceToCenter(b2Vec2(0.0f, c.force), true);
            }
            Steps(1);
        }
        // Compares the instance and not the body, so the conversion from metres back to pixels is
        // covered as well.
        EXPECT_NEAR(inst->y, c.y, 1e-4) << c.update << "/" << c.room << " g " << c.gravity << " F " << c.force
                                        << " after " << c.steps;
        EXPECT_NEAR(inst->x, 50.0, 1e-4);
    }
}

TEST_F(PhysicsWorldTest, UpdateSpeedZeroMovesNothingButClearsForces)
{
    EnterRoom({Box("oBox")}, {At(0, 100001, 50, 100)}, 30, 0.1f, 10.0f);
    World()->updateSpeed = 0;
    b2Body* b = Body(100001)->body;
    b->ApplyForceToCenter(b2Vec2(0.0f, 5.0f), true);
    // No sub-step runs at update speed 0, but each game step still ends by clearing the forces.
    Steps(3);
    EXPECT_FLOAT_EQ(Inst(100001)->y, 100.0f);
    EXPECT_EQ(b->GetLinearVelocity().y, 0.0f);
    // The force is gone: stepping again at 30 only feels gravity.
    World()->updateSpeed = 30;
    Steps(1);
    // One sub-step of 1/30 second with damping 0.1: the velocity is (10/30) / (1 + 0.1/30), about
    // 0.3322 metres a second. A leftover force of 5 would add to it.
    EXPECT_NEAR(b->GetLinearVelocity().y, 10.0f / 30.0f / (1.0f + 0.1f / 30.0f), 1e-5);
}

TEST_F(PhysicsWorldTest, RoomSpeedZeroDoesNothingAtAll)
{
    EnterRoom({Box("oBox")}, {At(0, 100001, 50, 100)}, 30);
    g_RunRoom->speed = 0;
    Inst(100001)->SetPosition(70.0f, 70.0f);   // instances are not put back on their bodies
    Steps(5);
    EXPECT_FLOAT_EQ(Inst(100001)->x, 70.0f);
    EXPECT_FLOAT_EQ(Inst(100001)->y, 70.0f);
    // The body is still at its start, 100 * 0.1 = 10 metres, while the instance stays at 70: at
    // room speed 0 neither is copied to the other.
    EXPECT_FLOAT_EQ(Body(100001)->body->GetPosition().y, 10.0f);
}

TEST_F(PhysicsWorldTest, PausedWorldMovesOnlyPathFollowersWithTheirKinematicBodies)
{
    pkgw::ObjectInfo mover = Box("oMover", 0.0f);
    // Density 0 with this flag gives a kinematic body, which a path can carry along.
    mover.kinematic = true;
    EnterRoom({Box("oBox"), mover}, {At(0, 100001, 50, 100), At(1, 100002, 200, 100)}, 30);
    const int path = Path_Add();
    CPath* p = Path_Data(path);
    ASSERT_NE(p, nullptr);
    p->AddPoint(0.0f, 0.0f, 100.0f);
    p->AddPoint(100.0f, 0.0f, 100.0f);
    // The path is followed relative to the instance's own place, so it starts at x 200 and not at
    // the path's first point.
    Inst(100002)->StartPath(path, 4.0f, 1.0f, 0.0f, true, 0);
    Call("physics_pause_enable", {1.0});
    ASSERT_TRUE(World()->paused);
    // The flag tells the movement phase that there are path followers to move.
    Steps(5, true);
    EXPECT_FLOAT_EQ(Inst(100001)->y, 100.0f);
    EXPECT_FLOAT_EQ(Body(100001)->body->GetPosition().y, 10.0f);
    // Five steps of 4 pixels take it from 200 to 220, and its body follows to 22 metres although
    // the world is paused.
    EXPECT_NEAR(Inst(100002)->x, 220.0f, 1e-3);
    EXPECT_NEAR(Body(100002)->body->GetPosition().x, 22.0f, 1e-4);
    EXPECT_TRUE(Body(100002)->body->IsAwake());
    Call("physics_pause_enable", {0.0});
    Steps(1);
    // The box falls again once the pause ends, so its earlier rest came from the pause and not
    // from a sleeping or static body.
    EXPECT_GT(Inst(100001)->y, 100.0f);
}

TEST_F(PhysicsWorldTest, OffsetBindingAtAnAngleKeepsTheInstanceInPlace)
{
    EnterRoom({Box("oPlain", 0.0f)}, {}, 30, 0.1f, 0.0f);
    CInstance* inst = Command_InstanceCreate(0, 100.0f, 100.0f);
    ASSERT_NE(inst, nullptr);
    Physics_FreeBody(inst);   // the object's own body is not wanted here
    inst->SetImageAngle(90.0f);
    const int fx = int(Num("physics_fixture_create"));
    Call("physics_fixture_set_circle_shape", {fx, 4.0});
    // The offset (16, 0) turns with the instance. At 90 degrees with y down it becomes (0, -16),
    // and as the offset is taken off the position, the body goes to y 100 + 16 = 116.
    EXPECT_EQ(Num("physics_fixture_bind_ext", {fx, -1.0, 16.0, 0.0}, inst), 0.0);
    CPhysicsObject* obj = Physics_ObjectOf(inst);
    ASSERT_NE(obj, nullptr);
    EXPECT_NEAR(obj->body->GetPosition().x / 0.1f, 100.0, 1e-3);
    EXPECT_NEAR(obj->body->GetPosition().y / 0.1f, 116.0, 1e-3);
    // A step writes the body's place back to the instance. The turned offset has to be undone
    // exactly, or the instance would jump 16 pixels.
    Steps(1);
    EXPECT_NEAR(inst->x, 100.0, 1e-3);
    EXPECT_NEAR(inst->y, 100.0, 1e-3);
    EXPECT_NEAR(inst->image_angle, 90.0, 1e-4);
}

TEST_F(PhysicsWorldTest, BodyAtPlusHalfPiGivesImageAngleMinusNinety)
{
    EnterRoom({Box("oBox", 0.0f)}, {At(0, 100001, 50, 50)}, 30, 0.1f, 0.0f);
    b2Body* b = Body(100001)->body;
    // The library's angle grows the other way from image_angle, so a quarter turn of +pi/2 has to
    // come back as -90 degrees.
    b->SetTransform(b->GetPosition(), float(kPhysicsPi / 2));
    Steps(1);
    EXPECT_FLOAT_EQ(Inst(100001)->image_angle, -90.0f);
}

TEST_F(PhysicsWorldTest, RoomCopyTakesTheSettingsAndNothingElse)
{
    EnterRoom({Box("oBox")}, {At(0, 100001, 50, 50)}, 30, 0.25f, 7.0f);
    CPhysicsWorld* w = World();
    // These values differ from what entering the room gives, so a copy that merely started afresh
    // would not match.
    w->updateSpeed = 90;
    w->iterations = 4;
    w->paused = true;
    // Fills a category slot in the source, so that the empty slots (object -1) in the copy are a
    // real difference.
    w->AssignCollisionCategory(0);
    CPhysicsWorld* copy = CPhysicsWorld::CopyConstruct(*w);
    EXPECT_EQ(copy->scale, 0.25f);
    EXPECT_EQ(copy->updateSpeed, 90);
    EXPECT_EQ(copy->iterations, 4);
    EXPECT_EQ(copy->world->GetGravity().y, 7.0f);
    EXPECT_FALSE(copy->paused);
    EXPECT_EQ(copy->world->GetBodyCount(), 0);
    for (const PhysicsCategory& c : copy->categories) EXPECT_EQ(c.object, -1);
    // The copy belongs to no room here, so the test has to free it.
    delete copy;
}

TEST_F(PhysicsWorldTest, GravityWakesSleepersOnlyWhenNotZero)
{
    EnterRoom({Box("oBox")}, {At(0, 100001, 50, 50)}, 30, 0.1f, 0.0f);
    b2Body* b = Body(100001)->body;
    // Put to sleep by hand, so the test does not wait for the library to do it.
    b->SetAwake(false);
    // With zero gravity a sleeping body has no reason to move and is left alone; a sleeper not
    // woken by the second call would hang in the air.
    Call("physics_world_gravity", {0.0, 0.0});
    EXPECT_FALSE(b->IsAwake());
    Call("physics_world_gravity", {0.0, 3.0});
    EXPECT_TRUE(b->IsAwake());
    EXPECT_EQ(World()->world->GetGravity().y, 3.0f);
}

TEST_F(PhysicsWorldTest, WorldCreateSetsScaleAndRefusesBadScales)
{
    m_game.objects = {Box("oBox")};
    pkgw::RoomInfo r = physicspkg::Room("room0", 40);
    r.physics = 0;
    m_game.rooms = {r};
    Enter(m_game);
    EXPECT_EQ(World(), nullptr);
    // 1e300 is positive but too large for a float, so testing the sign alone would not refuse it.
    for (double bad : {0.0, -1.0, 1e300}) {
        Call("physics_world_create", {bad});
        EXPECT_EQ(World(), nullptr) << bad;
    }
    EXPECT_NE(Out().find("physics_world_create: the scale must be a positive number"), std::string::npos) << Out();
    Call("physics_world_create", {0.1});
    ASSERT_NE(World(), nullptr);
    // A world made by the builtin takes its update speed from the room, here 40.
    EXPECT_EQ(World()->updateSpeed, 40);
    EXPECT_EQ(World()->scale, 0.1f);
    CInstance* inst = Command_InstanceCreate(0, 100.0f, 100.0f);
    ASSERT_NE(Physics_ObjectOf(inst), nullptr);
    // Changed so that the second create shows it reads the room speed again as well as the new
    // scale.
    g_RunRoom->speed = 50;
    Call("physics_world_create", {0.05});
    EXPECT_EQ(World()->scale, 0.05f);
    EXPECT_EQ(World()->updateSpeed, 50);
    // The body keeps its metres: twice as many pixels now.
    EXPECT_FLOAT_EQ(Physics_ObjectOf(inst)->body->GetPosition().x, 10.0f);
}

TEST_F(PhysicsWorldTest, WorldBuiltinsReportWithoutRoomOrWorld)
{
    // Without a room.
    Call("physics_world_create", {0.1});
    EXPECT_NE(Out().find("No room is available to create a physics world for"), std::string::npos) << Out();
    m_out.Clear();
    m_game.objects = {Box("oBox")};
    pkgw::RoomInfo r = physicspkg::Room("room0", 30);
    // The room has no physics, so entering it makes no world and each of the four calls below has
    // to report.
    r.physics = 0;
    m_game.rooms = {r};
    Enter(m_game);
    Call("physics_world_gravity", {1.0, 1.0});
    Call("physics_world_update_speed", {1.0});
    Call("physics_world_update_iterations", {1.0});
    Call("physics_pause_enable", {1.0});
    const std::string out = Out();
    size_t n = 0;
    // Counts the reports by searching on from one past each hit; four calls must give four, so
    // none stays silent.
    for (size_t at = 0; (at = out.find("The current room does not have a physics world representation", at)) !=
                        std::string::npos;
         ++at)
        ++n;
    EXPECT_EQ(n, 4u) << out;
    EXPECT_NE(out.find("physics_pause_enable() The current room does not have a physics world representation"),
              std::string::npos);
}

}  // namespace

namespace {

TEST_F(PhysicsWorldTest, EachWorldKeepsItsOwnBodiesWhenAKeptRoomEnds)
{
    m_game.objects = {Box("oBox")};
    pkgw::RoomInfo kept = physicspkg::Room("room0", 30);
    // A persistent room keeps its state when it is left, so two worlds exist at once after the
    // switch.
    kept.persistent = 1;
    kept.instances = {At(0, 100001, 10, 10), At(0, 100002, 30, 10)};
    pkgw::RoomInfo other = physicspkg::Room("room1", 30);
    other.instances = {At(0, 100003, 10, 10), At(0, 100004, 30, 10), At(0, 100005, 50, 10)};
    m_game.rooms = {kept, other};
    Enter(m_game);
    CPhysicsWorld* first = World();
    ASSERT_NE(first, nullptr);
    SwitchRoom(1);
    CPhysicsWorld* second = World();
    ASSERT_NE(second, first);
    // Leaving the room neither empties its world nor moves its bodies into the new one.
    EXPECT_EQ(first->world->GetBodyCount(), 2);
    EXPECT_EQ(second->world->GetBodyCount(), 3);
    Steps(3);
    // The kept room's instances go while the other room runs: their bodies
    // leave the kept room's world, not the running one.
    g_RoomStates[0]->DeleteAllInstances();
    EXPECT_EQ(first->world->GetBodyCount(), 0);
    EXPECT_EQ(second->world->GetBodyCount(), 3);
    Steps(3);
    Room_EndGame();
}

TEST_F(PhysicsWorldTest, FreeingAWorldLeavesNoInstanceWithABody)
{
    EnterRoom({Box("oBox")}, {At(0, 100001, 10, 10), At(0, 100002, 30, 10)});
    ASSERT_NE(Body(100001), nullptr);
    delete World();
    // The room's pointer does not clear itself. The steps at the end then run the movement phase
    // with instances but no world.
    g_RunRoom->physicsWorld = nullptr;
    EXPECT_EQ(Body(100001), nullptr);
    EXPECT_EQ(Body(100002), nullptr);
    Steps(2);
}

TEST_F(PhysicsWorldTest, ChangingObjectRebuildsOrDropsTheBody)
{
    pkgw::ObjectInfo plain = Box("oPlain");
    plain.physics = false;
    pkgw::ObjectInfo round = Box("oRound");
    round.shape = 0;
    round.points = {{0.0f, 0.0f}, {3.0f, 3.0f}};
    EnterRoom({Box("oBox"), plain, round}, {At(0, 100001, 10, 10)});
    CInstance* inst = Inst(100001);
    ASSERT_NE(Body(100001), nullptr);
    // From a box to a round object: the new fixture must be a circle, and the body count of 1
    // shows that the old body was destroyed and not just forgotten.
    inst->ChangeObject(2);
    ASSERT_NE(Body(100001), nullptr);
    EXPECT_EQ(Body(100001)->body->GetFixtureList()->GetShape()->GetType(), b2Shape::e_circle);
    EXPECT_EQ(World()->world->GetBodyCount(), 1);
    // The plain object has no physics, so the body goes and none replaces it.
    inst->ChangeObject(1);
    EXPECT_EQ(Body(100001), nullptr);
    EXPECT_EQ(World()->world->GetBodyCount(), 0);
    UpdateActiveLists();
    Steps(2);
}

// While profiling, the world's update is the engine section
// "PhysicsWorldUpdate" inside the movement phase's own section, once a step.
TEST_F(PhysicsWorldTest, WorldUpdateIsAProfiledSectionOfTheMovementPhase)
{
    EnterRoom({Box("oBox")}, {At(0, 100001, 50, 100)}, 30);
    g_Profiler.Init(nullptr, 0);
    g_Profiler.SetEnabled(true);
    // Two frames with one step each, so each section must count two calls; a world updated twice
    // in a step would give more.
    for (int frame = 0; frame < 2; ++frame) {
        g_Profiler.FrameStart();
        Steps(1);
        g_Profiler.FrameEnd();
    }
    EXPECT_GT(Inst(100001)->y, 100.0f);
    const std::vector<ProfileNode>& nodes = g_Profiler.Nodes();
    int movement = -1, physics = -1, physicsParent = -1;
    // Nodes form a tree by index: firstChild leads to a node's children, nextSibling along them,
    // and a negative index ends the list. The physics node is looked for as a child, which gives
    // its parent at the same time.
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].key == Profile_Key(kProfileKindEngine, kProfHandleInstanceMovement)) movement = int(i);
        for (int c = nodes[i].firstChild; c >= 0; c = nodes[size_t(c)].nextSibling)
            if (nodes[size_t(c)].key == Profile_Key(kProfileKindEngine, kProfPhysicsWorldUpdate)) {
                physics = c;
                physicsParent = int(i);
            }
    }
    ASSERT_GE(movement, 0);
    ASSERT_GE(physics, 0);
    EXPECT_EQ(physicsParent, movement);
    EXPECT_EQ(nodes[size_t(physics)].calls, 2u);
    EXPECT_EQ(nodes[size_t(movement)].calls, 2u);
    EXPECT_STREQ(ProfileSectionNames[kProfPhysicsWorldUpdate], "PhysicsWorldUpdate");
    // The profiler is a global, so it is shut down here and does not go on recording in later
    // tests.
    g_Profiler.Shutdown();
}

}  // namespace

namespace {

// Solver iterations walk every contact and joint each time: a count from a
// script is held at 1000, and the sub-steps of one game step share at most
// 655,360 of them, so a hostile count cannot stall a step.
TEST_F(PhysicsWorldTest, UpdateIterationsAreHeldAtTheirBound)
{
    struct Case {
        double asked;
        int32_t kept;
        bool said;
    };
    // Only counts above 1000 are lowered and mentioned. 1000 itself, 0 and -5 are kept as given,
    // and 1e30 shows that a value beyond a 32-bit integer also ends at the bound.
    const Case kCases[] = {
        {10.0, 10, false},         {0.0, 0, false},   {-5.0, -5, false},
        {1000.0, 1000, false},     {1001.0, 1000, true}, {311300672.0, 1000, true},
        {2147483647.0, 1000, true}, {1e30, 1000, true},
    };
    for (const Case& c : kCases) {
        Restart();
        EnterRoom({Box("oBox")}, {At(0, 100001, 50, 50)});
        Call("physics_world_update_iterations", {c.asked});
        EXPECT_EQ(World()->iterations, c.kept) << c.asked;
        EXPECT_EQ(Debug().find("physics_world_update_iterations: ") != std::string::npos, c.said)
            << c.asked << ": " << Debug();
    }
}

TEST_F(PhysicsWorldTest, SubStepsShareTheIterationsOfOneStep)
{
    struct Case {
        int update, room, iterations;
        const char* line;   // null: the iterations are kept
    };
    // Update over room speed is the number of sub-steps, and the bound is divided by it, rounded
    // down: 655,360 / 1000 gives 655 and 655,360 / 2000 gives 327. With 655 sub-steps the full
    // 1000 still fit.
    const Case kCases[] = {
        {30, 30, 10, nullptr},
        {30, 30, 1000, nullptr},
        {655, 1, 1000, nullptr},   // 655,000 iterations: within the bound
        {1000, 1, 1000, "Physics world: 1000 iterations over 1000 sub-steps lowered to 655 a sub-step\n"},
        {2000, 1, 1000, "Physics world: 1000 iterations over 2000 sub-steps lowered to 327 a sub-step\n"},
    };
    for (const Case& c : kCases) {
        Restart();
        EnterRoom({Box("oBox")}, {At(0, 100001, 50, 50)}, c.room, 0.1f, 10.0f);
        World()->updateSpeed = c.update;
        Call("physics_world_update_iterations", {double(c.iterations)});
        Steps(2);
        // The lowering applies to the sub-steps alone; the script's setting stays, so a smaller
        // update speed later gets its full count back.
        EXPECT_EQ(World()->iterations, c.iterations);
        const std::string debug = Debug();
        if (!c.line) {
            EXPECT_EQ(debug.find("Physics world:"), std::string::npos) << c.update << ": " << debug;
            continue;
        }
        // Said once however many steps share.
        const size_t at = debug.find(c.line);
        EXPECT_NE(at, std::string::npos) << debug;
        // Searches on from just past the first report. Both steps exceeded the bound, so a report
        // on every step would be found here.
        EXPECT_EQ(debug.find("Physics world:", at + 1), std::string::npos) << debug;
    }
}

}  // namespace
