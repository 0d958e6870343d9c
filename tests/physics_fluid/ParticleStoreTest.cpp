// The particle store of a physics world through the physics_particle_*
// builtins: lattice fills and group getters against a single-precision model
// (tests/data/physics_fluid/particle_tables.txt), free flight with the
// speed limit, zombies and index shifts, joins, the slot table, the data
// writers' bytes, the settings and their refusals, the group definition
// kept across groups, and a world freed with groups in its table.
#include "FluidFixture.h"

#include "files/Buffer_Pool.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// One particle's state as the tables give it. The tests compare these numbers directly with the
// store's position and velocity arrays, so they are in the world's units, pixels times kScale, and
// not in the pixels the builtins take.
struct Particle {
    double x, y, vx, vy;
};
struct FillCase {
    std::string name;
    double radius, x, y, angle, xv, yv, angvel;
    std::string kind;
    // Shape arguments in the order the builtins take them: one number for a circle, two for a box,
    // and x, y pairs for a polygon, which is what any other kind is taken to be.
    std::vector<double> values;
    std::vector<Particle> expect;
    // Same order as the getters array in the lattice test: mass, inertia, centre x and y, velocity
    // x and y, angular velocity. The two are matched by index, so a change to one order needs the
    // same change in the other.
    double stats[7];
};
struct FlightCase {
    std::string name;
    double radius, x, y, xv, yv, gy, gscale;
    // The world's updates per second and the number of those updates to run; the flight test
    // converts the pair into a count for Steps.
    int update, steps;
    Particle expect;
};

// Appends the cases to both vectors and skips lines with other tags. A file that cannot be opened
// reads as no lines, so the vectors stay empty and it is the callers' checks on the number of
// cases that fail.
void ReadTables(std::vector<FillCase>& fills, std::vector<FlightCase>& flights)
{
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/physics_fluid/particle_tables.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "fill") {
            FillCase c;
            int n;
            in >> c.name >> c.radius >> c.x >> c.y >> c.angle >> c.xv >> c.yv >> c.angvel >> c.kind >> n;
            c.values.resize(size_t(n));
            for (double& v : c.values) in >> v;
            std::getline(f, line);
            // The count follows a prefix of six characters, which substr drops. The particles are
            // then read with >> straight from the file, which leaves the stream in front of the
            // last line's newline. The two getline calls after the loop rely on that, so a fill
            // must have at least one particle: with none, the first of them would swallow the
            // stats line.
            int count = std::stoi(line.substr(6));
            for (int i = 0; i < count; ++i) {
                Particle p;
                f >> p.x >> p.y >> p.vx >> p.vy;
                c.expect.push_back(p);
            }
            std::getline(f, line);   // the rest of the last particle line
            std::getline(f, line);
            std::istringstream st(line.substr(6));
            for (double& s : c.stats) st >> s;
            fills.push_back(c);
        } else if (tag == "flight") {
            FlightCase c;
            in >> c.name >> c.radius >> c.x >> c.y >> c.xv >> c.yv >> c.gy >> c.gscale >> c.update >> c.steps;
            std::getline(f, line);
            // A flight's expected state is on the line after it, behind a prefix of three
            // characters. It is read here as a whole line, so the outer loop goes on cleanly at
            // the next tag.
            std::istringstream at(line.substr(3));
            at >> c.expect.x >> c.expect.y >> c.expect.vx >> c.expect.vy;
            flights.push_back(c);
        }
    }
}

TEST_F(ParticleStoreTest, LatticeFillsAndGroupGettersFollowTheModel)
{
    std::vector<FillCase> fills;
    std::vector<FlightCase> flights;
    ReadTables(fills, flights);
    ASSERT_EQ(fills.size(), 7u);
    const char* getters[7] = {"physics_particle_group_get_mass",    "physics_particle_group_get_inertia",
                              "physics_particle_group_get_centre_x", "physics_particle_group_get_centre_y",
                              "physics_particle_group_get_vel_x",   "physics_particle_group_get_vel_y",
                              "physics_particle_group_get_ang_vel"};
    for (const FillCase& c : fills) {
        SCOPED_TRACE(c.name);
        // A fresh world for each case resets the group table and the settings, which is why
        // group_end must return 0 every time and the getters below can ask for group 0.
        Restart();
        EnterEmpty();
        Call("physics_particle_set_radius", {c.radius});
        Call("physics_particle_group_begin", {0, 0, c.x, c.y, c.angle, c.xv, c.yv, c.angvel, 0xFFFFFF, 1.0, 1.0, 0});
        if (c.kind == "circle") Call("physics_particle_group_circle", {c.values[0]});
        else if (c.kind == "box") Call("physics_particle_group_box", {c.values[0], c.values[1]});
        else {
            Call("physics_particle_group_polygon");
            // Values are taken in pairs; k + 1 < size() stops before an odd last number and, being
            // an addition, does not wrap round on an empty list as size() - 1 would.
            for (size_t k = 0; k + 1 < c.values.size(); k += 2)
                Call("physics_particle_group_add_point", {c.values[k], c.values[k + 1]});
        }
        ASSERT_EQ(Num("physics_particle_group_end"), 0.0) << Debug();
        // Fatal rather than a plain expectation, because the loop below indexes the store by the
        // table's count and would read past its end if fewer particles had been made.
        ASSERT_EQ(PS().Count(), int(c.expect.size()));
        EXPECT_EQ(Num("physics_particle_group_count", {0}), double(c.expect.size()));
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_NEAR(PS().position[i].x, c.expect[i].x, 1e-6) << i;
            EXPECT_NEAR(PS().position[i].y, c.expect[i].y, 1e-6) << i;
            EXPECT_NEAR(PS().velocity[i].x, c.expect[i].vx, 1e-6) << i;
            EXPECT_NEAR(PS().velocity[i].y, c.expect[i].vy, 1e-6) << i;
        }
        // The tolerance is relative for large values and absolute for small ones: a stat of 200
        // may be off by 0.002, one of 0.01 by 0.00001.
        for (int k = 0; k < 7; ++k)
            EXPECT_NEAR(Num(getters[k], {0}), c.stats[k], 1e-5 * std::max(1.0, std::fabs(c.stats[k]))) << getters[k];
        // The group's transform: its position, and the angle with the sign
        // the builtins turned it by.
        EXPECT_NEAR(Num("physics_particle_group_get_x", {0}), c.x, 1e-4);
        EXPECT_NEAR(Num("physics_particle_group_get_y", {0}), c.y, 1e-4);
        EXPECT_NEAR(Num("physics_particle_group_get_angle", {0}), -c.angle, 1e-4);
    }
}

TEST_F(ParticleStoreTest, FreeFlightFollowsTheModelWithTheSpeedLimit)
{
    std::vector<FillCase> fills;
    std::vector<FlightCase> flights;
    ReadTables(fills, flights);
    ASSERT_EQ(flights.size(), 4u);
    for (const FlightCase& c : flights) {
        SCOPED_TRACE(c.name);
        Restart();
        EnterEmpty(float(c.gy));
        World()->updateSpeed = c.update;
        Call("physics_particle_set_radius", {c.radius});
        Call("physics_particle_set_gravity_scale", {c.gscale});
        ASSERT_EQ(Create(c.x, c.y, 0, 0, c.xv, c.yv), 0);
        // Converts updates at the case's own rate into steps at 60 per second: 10 updates at 120
        // become 10 * 60 / 120 = 5. Multiplying first matters, since 60 / 120 alone is 0 in
        // integers. The product must divide evenly by the rate, or the flight ends short of the
        // table's state.
        Steps(c.steps * 60 / c.update);
        EXPECT_NEAR(PS().position[0].x, c.expect.x, 1e-6);
        EXPECT_NEAR(PS().position[0].y, c.expect.y, 1e-6);
        EXPECT_NEAR(PS().velocity[0].x, c.expect.vx, 1e-6);
        EXPECT_NEAR(PS().velocity[0].y, c.expect.vy, 1e-6);
    }
}

TEST_F(ParticleStoreTest, WallsNeverMoveAndZombiesLeaveAtTheNextStepKeepingOrder)
{
    EnterEmpty(10.0f);
    // The categories 1 to 5 serve as name tags, so the order that is left after the deletion can
    // be read from the category array. Index 1 is the wall, at x = 150.
    for (int i = 0; i < 5; ++i) Create(100 + 50 * i, 100, i == 1 ? int(kParticleWall) : 0, i + 1);
    Call("physics_particle_delete", {2});
    Call("physics_particle_delete", {-1});       // out of range: nothing
    // Five is the first index past the end, the closest wrong value; 1e12 does not fit in 32 bits,
    // so it must be rejected before it is narrowed to an index.
    Call("physics_particle_delete", {5});
    Call("physics_particle_delete", {1e12});
    // Marked, not gone.
    EXPECT_EQ(Num("physics_particle_count"), 5.0);
    // The mark is set at once, but the arrays are untouched until the next step, so indices a game
    // holds stay valid for the rest of the current one.
    EXPECT_EQ(PS().flags[2], kParticleZombie);
    Steps(10);
    ASSERT_EQ(Num("physics_particle_count"), 4.0);
    // Later indices shifted down in their order.
    EXPECT_EQ(PS().category, (std::vector<int32_t>{1, 2, 4, 5}));
    // The wall kept its place and a zero velocity; the others fell.
    EXPECT_EQ(PS().position[1].x, 150 * kScale);
    // Compared exactly and not with a tolerance: even a tiny drift under gravity over the ten
    // steps would show.
    EXPECT_EQ(PS().position[1].y, 100 * kScale);
    EXPECT_EQ(PS().velocity[1].y, 0.0f);
    EXPECT_GT(PS().position[0].y, 100 * kScale);
}

TEST_F(ParticleStoreTest, SlotsGrowAndAreReusedAndJoinsReorderTheRanges)
{
    EnterEmpty();
    Call("physics_particle_set_radius", {16});
    // Capacities 0, 1, 3, 6, 10, 16 as groups are added.
    const size_t capacity[] = {1, 3, 3, 6, 6, 6, 10, 10, 10, 10, 16};
    for (int g = 0; g < 11; ++g) {
        ASSERT_EQ(BoxGroup(32 * g, 0, 1, 1, 0, 0, 0xFFFFFF, g + 1), g);
        EXPECT_EQ(PS().slots.size(), capacity[g]) << g;
    }
    // Deleting slot 1 frees it for the next group; the group itself goes
    // with its particles at the next step.
    Call("physics_particle_group_delete", {1});
    EXPECT_EQ(Num("physics_particle_group_count", {1}), 0.0);
    Steps(1);
    EXPECT_EQ(PS().groups.size(), 10u);
    // Slots 11 to 15 are free as well, so getting 1 shows that the lowest free slot is taken
    // before the unused tail of the table.
    EXPECT_EQ(BoxGroup(0, 500, 1, 1, 0, 0, 0xFFFFFF, 99), 1);

    // A join: from's particles at the end, to's just before them.
    Restart();
    EnterEmpty();
    Call("physics_particle_set_radius", {8});
    ASSERT_EQ(BoxGroup(0, 0, 16, 1, 0, kParticleGroupSolid, 0xFFFFFF, 1), 0);   // 3 particles
    ASSERT_EQ(BoxGroup(100, 0, 16, 1, 0, 0, 0xFFFFFF, 2), 1);
    ASSERT_EQ(BoxGroup(200, 0, 16, 1, 0, kParticleGroupRigid, 0xFFFFFF, 3), 2);
    ASSERT_EQ(PS().Count(), 9);
    const std::vector<int32_t> before = PS().category;
    EXPECT_EQ(before, (std::vector<int32_t>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
    // The first argument is the group that stays, the second the one emptied into it. Group 0's
    // three particles move from the front to the end, next to group 2's, which keeps the joined
    // range contiguous. Group 1 slides down to fill the gap, so its first index goes from 3 to 0,
    // and group 2's from 6 to 3.
    Call("physics_particle_group_join", {2, 0});
    EXPECT_EQ(PS().category, (std::vector<int32_t>{2, 2, 2, 3, 3, 3, 1, 1, 1}));
    EXPECT_EQ(Num("physics_particle_group_count", {2}), 6.0);
    EXPECT_EQ(Num("physics_particle_group_count", {0}), 0.0);
    // The joined group carries the flags of both: solid came from group 0 and rigid from group 2.
    EXPECT_EQ(Num("physics_particle_get_group_flags", {2}), double(kParticleGroupSolid | kParticleGroupRigid));
    // A joined slot's getters give 0.
    EXPECT_EQ(Num("physics_particle_group_get_mass", {0}), 0.0);
    EXPECT_EQ(Num("physics_particle_group_get_centre_x", {0}), 0.0);
    EXPECT_EQ(PS().slots[0], nullptr);
    EXPECT_EQ(PS().Group(1)->first, 0);
    EXPECT_EQ(PS().Group(2)->first, 3);
    // Joining a group with itself changes nothing.
    Call("physics_particle_group_join", {2, 2});
    EXPECT_EQ(Num("physics_particle_group_count", {2}), 6.0);
    EXPECT_NE(PS().Group(2), nullptr);
    // Joining with an empty slot changes nothing.
    Call("physics_particle_group_join", {1, 0});
    EXPECT_EQ(Num("physics_particle_group_count", {1}), 3.0);
}

struct EdgeCase {
    const char* what;
    void (*run)(ParticleStoreTest&);
};

TEST_F(ParticleStoreTest, DefinitionColoursAndShapesEdgeCases)
{
    EnterEmpty();
    // Alpha 0.5 is byte 127, 0x0000FF is red; clamped alphas.
    Num("physics_particle_create", {0, 10, 10, 0, 0, 0x0000FF, 0.5, 7});
    // Builtin colours keep red in the low byte, so 0xFF8040 is red 0x40, green 0x80, blue 0xFF.
    // Alpha 2.0 is clamped to 1 and gives 255; on the way down, 0.5 * 255 = 127.5 is cut to 127
    // and not rounded up.
    Num("physics_particle_create", {0, 10, 10, 0, 0, 0xFF8040, 2.0, -3});
    Num("physics_particle_create", {0, 10, 10, 0, 0, 0x00FF00, -1.0, 0});
    EXPECT_EQ(PS().colour[0], (PhysicsParticleColour{255, 0, 0, 127}));
    EXPECT_EQ(PS().colour[1], (PhysicsParticleColour{0x40, 0x80, 0xFF, 255}));
    EXPECT_EQ(PS().colour[2], (PhysicsParticleColour{0, 255, 0, 0}));
    EXPECT_EQ(PS().category, (std::vector<int32_t>{7, -3, 0}));

    // The circle stays for a second begin/end pair.
    Call("physics_particle_set_radius", {16});
    Call("physics_particle_group_begin", {0, 0, 320, 320, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0, 0});
    Call("physics_particle_group_circle", {48});
    EXPECT_EQ(Num("physics_particle_group_end"), 0.0);
    // No shape call follows this begin, so the second group can only get its 13 particles from the
    // circle still held in the world's group definition.
    Call("physics_particle_group_begin", {0, 0, 640, 320, 0, 0, 0, 0, 0xFFFFFF, 1.0, 1.0, 0});
    EXPECT_EQ(Num("physics_particle_group_end"), 1.0);
    EXPECT_EQ(Num("physics_particle_group_count", {0}), 13.0);
    EXPECT_EQ(Num("physics_particle_group_count", {1}), 13.0);

    // A ninth point is ignored.
    Call("physics_particle_group_polygon");
    for (int k = 0; k < 9; ++k)
        Call("physics_particle_group_add_point",
             {64 * std::cos(k * 0.7), 64 * std::sin(k * 0.7)});
    EXPECT_EQ(World()->groupDef.shape.count, 8);

    // A polygon of fewer than 3 points, or none: a refusal and no group.
    const int before = PhysicsGuard_RefusalCount();
    // Starting a polygon drops the eight points held from before; otherwise the two added here
    // would be ignored as surplus and the old polygon would be filled.
    Call("physics_particle_group_polygon");
    Call("physics_particle_group_add_point", {0, 0});
    Call("physics_particle_group_add_point", {64, 0});
    EXPECT_EQ(Num("physics_particle_group_end"), -1.0);
    EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 1);
    // Three is the table's size after two groups, as its growth goes 0, 1, 3. The refused group
    // therefore neither grew the table nor took the free slot 2.
    EXPECT_EQ(PS().SlotCount(), 3);
    EXPECT_EQ(PS().Group(2), nullptr);
}

TEST_F(ParticleStoreTest, SettingsAndTheirRefusals)
{
    EnterEmpty();
    // The defaults.
    EXPECT_EQ(Num("physics_particle_get_radius"), 0.5 / kScale);
    EXPECT_EQ(Num("physics_particle_get_density"), 1.0);
    EXPECT_EQ(Num("physics_particle_get_damping"), 1.0);
    EXPECT_EQ(Num("physics_particle_get_gravity_scale"), 1.0);
    EXPECT_EQ(Num("physics_particle_get_max_count"), 0.0);
    struct Bad {
        const char* name;
        double value;
    };
    // Reals beyond a float are infinite in single precision.
    const Bad bad[] = {{"physics_particle_set_radius", 0},         {"physics_particle_set_radius", -4},
                       {"physics_particle_set_radius", 1e300},     {"physics_particle_set_density", 0},
                       {"physics_particle_set_density", 1e300},    {"physics_particle_set_density", -1},
                       {"physics_particle_set_damping", 1e300},    {"physics_particle_set_gravity_scale", -1e300}};
    for (const Bad& b : bad) {
        const int before = PhysicsGuard_RefusalCount();
        Call(b.name, {b.value});
        EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 1) << b.name << " " << b.value;
    }
    EXPECT_EQ(Num("physics_particle_get_radius"), 0.5 / kScale);
    EXPECT_EQ(Num("physics_particle_get_density"), 1.0);
    Call("physics_particle_set_damping", {0.25});
    EXPECT_EQ(Num("physics_particle_get_damping"), 0.25);

    // The maximum count keeps what fits, and cannot go below the count.
    Call("physics_particle_set_max_count", {5});
    Call("physics_particle_set_radius", {16});
    // A group that only partly fits is still created and gets its index, with the fill cut off at
    // five particles. A single particle that does not fit gives -1 instead.
    EXPECT_EQ(BoxGroup(320, 320, 64, 64), 0);
    EXPECT_EQ(PS().Count(), 5);
    EXPECT_EQ(Create(0, 0), -1);
    const int before = PhysicsGuard_RefusalCount();
    Call("physics_particle_set_max_count", {3});
    EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 1);
    EXPECT_EQ(Num("physics_particle_get_max_count"), 5.0);
    // A shape whose lattice is absurdly large is refused, not filled.
    Call("physics_particle_set_max_count", {0});
    Call("physics_particle_set_radius", {1e-6});
    EXPECT_EQ(BoxGroup(0, 0, 1e6, 1e6), -1);
    EXPECT_EQ(PS().Count(), 5);
}

TEST_F(ParticleStoreTest, NoWorldReportsWithTheBuiltinsPrefix)
{
    // A room without physics.
    m_game.rooms = {physicspkg::Room("room0", 60, 0.1f)};
    m_game.rooms[0].physics = 0;
    Enter(m_game);
    ASSERT_EQ(World(), nullptr);
    g_ShowErrors = true;
    struct Case {
        const char* name;
        const char* prefix;
        double result;   // NaN: left unset
    };
    // The prefix in the message is not always the builtin's name: physics_particle_get_data
    // reports as physics_particle_data, for one. These spellings are part of the expected text, so
    // they must not be tidied to match.
    const Case cases[] = {
        {"physics_particle_create", "physics_particle_create", -1},
        {"physics_particle_draw", "physics_particles_draw", NAN},
        {"physics_particle_get_data", "physics_particle_data", -1},
        {"physics_particle_count", "physics_particle_count", -1},
        {"physics_particle_group_get_mass", "physics_particle_group_get_mass", -1},
        {"physics_particle_get_max_count", "physics_particle_max_count", -1},
        {"physics_particle_get_radius", "physics_particle_radius", NAN},
        {"physics_particle_set_density", "physics_particle_set_density", NAN},
    };
    for (const Case& c : cases) {
        m_out.Clear();
        m_debug.Clear();
        Value r = CallBuiltin(c.name, {0, 0, 0, 0, 0, 0, 0, 0, 0});
        const std::string text = std::string(c.prefix) + "() The current room does not have a physics world representation";
        EXPECT_NE((Out() + Debug()).find(text), std::string::npos) << c.name << ": " << Out() << Debug();
        // NaN marks the builtins that leave their result undefined. It needs isnan, since NaN
        // compares unequal even to itself.
        if (std::isnan(c.result)) EXPECT_TRUE(r.IsUndefined()) << c.name;
        else EXPECT_EQ(r.v.val, c.result) << c.name;
    }
}

TEST_F(ParticleStoreTest, DataWritersGiveTheModelsBytesAndKeepThePosition)
{
    EnterEmpty();
    Num("physics_particle_create", {5, 32, 64, 16, -8, 0x0000FF, 0.5, 7});
    Num("physics_particle_create", {0, 96, 128, 0, 0, 0x123456, 1.0, -2});
    Num("physics_particle_create", {0x100, -32, 0, 3.5, 0, 0xFF00FF, 0.0, 0});
    const int buf = int(Num("buffer_create", {64, 1, 1}));   // grow, alignment 1
    IBuffer* b = Buffer_Lookup(buf);
    ASSERT_NE(b, nullptr);
    b->Seek(0, 4);
    // Flags 2 on 3 particles: 6 floats from the position, which stays.
    EXPECT_EQ(Num("physics_particle_get_data", {buf, 2}), -1.0);
    EXPECT_EQ(b->Position(), 4);
    float xy[6];
    std::memcpy(xy, b->GetData() + 4, sizeof xy);
    EXPECT_EQ(std::vector<float>(xy, xy + 6), (std::vector<float>{32, 64, 96, 128, -32, 0}));
    // Every field of one particle: flags, position, velocity, colour, category.
    b->Seek(0, 0);
    // The mask 31 is 1 + 2 + 4 + 8 + 16, the five fields together: 4 bytes of flags, 8 of
    // position, 8 of velocity, 4 of colour and 4 of category make the 28 of expect. Position and
    // velocity come back in pixels.
    Num("physics_particle_get_data_particle", {0, buf, 31});
    uint8_t expect[28];
    // The written colour has alpha in the top byte, then red, green and blue, unlike the builtin's
    // argument with red lowest: 0x0000FF at alpha 0.5 becomes 0x7FFF0000.
    const uint32_t flags = 5, colour = 127u << 24 | 255u << 16;
    const float fields[4] = {32, 64, 16, -8};
    const int32_t category = 7;
    std::memcpy(expect, &flags, 4);
    std::memcpy(expect + 4, fields, 16);
    std::memcpy(expect + 20, &colour, 4);
    std::memcpy(expect + 24, &category, 4);
    EXPECT_EQ(std::memcmp(b->GetData(), expect, sizeof expect), 0);
    // Out of range: nothing written.
    std::memset(b->GetData(), 0xAB, 28);
    Num("physics_particle_get_data_particle", {3, buf, 31});
    Num("physics_particle_get_data_particle", {-1, buf, 31});
    for (int i = 0; i < 28; ++i) EXPECT_EQ(b->GetData()[i], 0xAB);
    // A missing buffer is reported and nothing is written.
    g_ShowErrors = true;
    Num("physics_particle_get_data", {buf + 100, 31});
    EXPECT_NE((Out() + Debug()).find("Illegal Buffer Index"), std::string::npos);
}

TEST_F(ParticleStoreTest, RegionDeletionsMarkWhatIsInside)
{
    EnterEmpty();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) Create(32 * x, 32 * y, 0, 10 * y + x);
    // Counts the particles not yet marked. Deletion only sets the zombie flag until a step runs,
    // so the store's own count would still say 100.
    auto alive = [&] {
        int n = 0;
        for (uint32_t f : PS().flags) n += !(f & kParticleZombie);
        return n;
    };
    // Particles exactly on the rim count as inside: (32,0) is 32 away and goes, while (32,32) is
    // about 45 away and stays.
    Call("physics_particle_delete_region_circle", {0, 0, 32});   // (0,0), (32,0), (0,32)
    EXPECT_EQ(alive(), 97);
    // The last two arguments are half extents about the centre, so the box runs from 256 to 320.
    // With the edge included it takes the particles at 256 and 288 on both axes, hence four.
    Call("physics_particle_delete_region_box", {288, 288, 32, 32});   // 4 in the corner square
    EXPECT_EQ(alive(), 93);
    const int list = int(Num("ds_list_create"));
    // 7 numbers: 3 points, the last one ignored; a triangle over row 9's left end.
    for (double v : {-1.0, 280.0, 200.0, 280.0, -1.0, 300.0, 5000.0}) Call("ds_list_add", {list, v});
    Call("physics_particle_delete_region_poly", {list});
    EXPECT_EQ(alive(), 89);   // (0,288), (32,288), (64,288), (96,288)
    g_ShowErrors = true;
    Call("physics_particle_delete_region_poly", {list + 50});
    EXPECT_NE((Out() + Debug()).find("Data structure with index does not exist."), std::string::npos);
    Steps(1);
    EXPECT_EQ(PS().Count(), 89);
}

TEST_F(ParticleStoreTest, AWorldFreedWithGroupsLeavesNothingBehind)
{
    EnterEmpty();
    Call("physics_particle_set_radius", {16});
    for (int g = 0; g < 4; ++g) BoxGroup(100 * g, 0, 32, 32);
    // No step follows the join and the delete, so the world is freed with a mixed table: a slot
    // emptied by the join, a group deleted but still holding its particles, and two live groups.
    Call("physics_particle_group_join", {0, 1});
    Call("physics_particle_group_delete", {2});
    ASSERT_GT(PS().Count(), 0);
    // The room goes with its world (ASan would see anything left or used).
    TestSupport_ResetRunState();
    EXPECT_EQ(Physics_CurrentWorld(), nullptr);
}

}  // namespace

namespace {

// The writers put their words into the buffer as if each value were written
// with buffer_write in turn: the same bytes, size, used size and position
// for every kind, alignment and starting place (also where a fixed buffer
// runs out inside a record, or padding comes between the words).
TEST_F(ParticleStoreTest, DataWritersLeaveTheBufferAsTypedWritesOneByOneWould)
{
    EnterEmpty();
    // Category i - 2 runs from -2 to 2, so the signed writes see negative values, and the
    // particles mix flag words of 0 and 0x20.
    for (int i = 0; i < 5; ++i)
        Num("physics_particle_create", {i % 3 == 0 ? 0 : 0x20, 10.5 * i, -3.25 * i, 7.0 * i, 1.5, 0x102030 * i, 0.5, i - 2});
    const float inv = World()->InverseScale();
    struct Case {
        int kind, size, alignment, at, flags;
    };
    // Kinds are 0 fixed, 1 growing and 2 wrapping. With flags 31 the five particles need 140
    // bytes, which fit in the fixed 200. In the fixed 60 with flags 19, records of 16 bytes start
    // at 3: three end at 51, the fourth places two words up to 59, and its third has no room. An
    // alignment of 8 puts padding between the 4-byte words.
    const Case cases[] = {
        {1, 16, 1, 0, 31},  {1, 1, 4, 8, 31},   {1, 64, 2, 6, 7},    {0, 200, 1, 0, 31},  {0, 61, 4, 4, 31},
        {0, 60, 1, 3, 19},  {0, 40, 1, 60, 31}, {2, 50, 1, 10, 31},  {1, 16, 8, 0, 31},   {1, 16, 4, 2, 31},
        {0, 100, 8, 4, 29}, {1, 8, 1, 100, 2},  {1, 16, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " size " << c.size << " alignment " << c.alignment
                                        << " at " << c.at << " flags " << c.flags);
        // Two buffers alike: a is filled by the particle writer in one call, b by the typed writes
        // below as the reference.
        const int a = int(Num("buffer_create", {c.size, c.kind, c.alignment}));
        const int b = int(Num("buffer_create", {c.size, c.kind, c.alignment}));
        Call("buffer_seek", {a, 0, c.at});
        Call("buffer_seek", {b, 0, c.at});
        Call("physics_particle_get_data", {a, c.flags});
        for (int32_t i = 0; i < PS().Count(); ++i) {
            const size_t k = size_t(i);
            const PhysicsParticleColour& col = PS().colour[k];
            // The type codes are 5 for unsigned 32 bits, 6 for signed and 8 for a 32-bit float.
            // The fields must be written in this order, since the comparison is byte by byte.
            if (c.flags & 1) Call("buffer_write", {b, 5, double(PS().flags[k])});
            if (c.flags & 2) {
                Call("buffer_write", {b, 8, double(PS().position[k].x * inv)});
                Call("buffer_write", {b, 8, double(PS().position[k].y * inv)});
            }
            if (c.flags & 4) {
                Call("buffer_write", {b, 8, double(PS().velocity[k].x * inv)});
                Call("buffer_write", {b, 8, double(PS().velocity[k].y * inv)});
            }
            // Each channel is widened to unsigned before it is shifted; a byte would otherwise be
            // promoted to int, and an alpha of 128 or more shifted by 24 would run into the sign
            // bit.
            if (c.flags & 8)
                Call("buffer_write",
                     {b, 5, double(uint32_t(col.a) << 24 | uint32_t(col.r) << 16 | uint32_t(col.g) << 8 | col.b)});
            if (c.flags & 16) Call("buffer_write", {b, 6, double(PS().category[k])});
        }
        // The typed writes moved b's position along, while the particle writer leaves a's where it
        // began, so b is put back before the positions are compared.
        Call("buffer_seek", {b, 0, c.at});
        IBuffer* x = Buffer_Lookup(a);
        IBuffer* y = Buffer_Lookup(b);
        ASSERT_TRUE(x && y);
        // Fatal, because the memcmp below reads x's size from both buffers and would run past the
        // end of a smaller y.
        ASSERT_EQ(x->Size(), y->Size());
        EXPECT_EQ(x->GetUsedSize(), y->GetUsedSize());
        EXPECT_EQ(x->Position(), y->Position());
        EXPECT_EQ(x->Position(), c.at);
        EXPECT_EQ(std::memcmp(x->GetData(), y->GetData(), size_t(x->Size())), 0);
        Call("buffer_delete", {a});
        Call("buffer_delete", {b});
    }
}

}  // namespace
