// Fixture definitions and binding: the convexity test, body types, the
// shapes objects give their instances (with image scales), the shape
// errors, and every input the library would stop the process on, from the
// builtins and from an object's settings: reported, no body, the run goes on.
#include "PhysicsWorldFixture.h"

#include <cmath>

namespace {

using physicspkg::At;
using physicspkg::Box;

// Adds to the base fixture a weightless room and short calls for the usual path: Fixture() makes a
// definition, builtins give it a shape and settings, and physics_fixture_bind turns it into a
// fixture on an instance's body. The tests then look at the return value (the bound id, or -1), at
// the body through Physics_ObjectOf, and at the captured consoles. Tests whose shapes come from
// the objects skip the builtins and read the body made at creation or by Physics_RebuildBody.
class FixtureTest : public PhysicsWorldTest {
protected:
    // A room with physics and no gravity, holding a plain (non-physics)
    // object 0 whose instances get their fixtures from the builtins.
    void EnterPlain(std::vector<pkgw::ObjectInfo> more = {}, std::vector<pkgw::RoomInstanceInfo> inst = {})
    {
        // The plain object has to come first: Plain() creates object 0, and the tables and At()
        // calls number the extra objects from 1 in the order they were passed.
        pkgw::ObjectInfo plain = Box("oPlain");
        plain.physics = false;
        std::vector<pkgw::ObjectInfo> objects = {plain};
        for (pkgw::ObjectInfo& o : more) objects.push_back(o);
        // At 0.1 metres a pixel a position of 100 pixels is 10 metres; every metre value expected
        // below rests on this scale. Gravity is zero, so Steps() does not make bodies fall.
        EnterRoom(objects, inst, 30, 0.1f, 0.0f);
    }
    CInstance* Plain(float x = 100.0f, float y = 100.0f) { return Command_InstanceCreate(0, x, y); }
    int Fixture() { return int(Num("physics_fixture_create")); }
    // The count keeps running through a test, so a check on one call needs a reading taken just
    // before it.
    static int Refusals() { return PhysicsGuard_RefusalCount(); }
};

TEST_F(FixtureTest, ConvexityOfPolygonPoints)
{
    EnterPlain();
    struct Case {
        std::vector<std::pair<double, double>> points;
        bool convex;
    };
    // With y pointing down, each corner has to turn by a positive cross product. For the first
    // triangle the edges (10,0) and (0,10) give 10*10 - 0*0 = 100; the same points in the other
    // order give -100. On a straight line the product is 0, which is reported as well.
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}}, true},
        {{{0, 0}, {10, 10}, {10, 0}}, false},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
        {{{0, 0}, {10, 0}, {20, 0}}, false},          // collinear
        {{{0, 0}, {10, 0}, {5, 2}, {10, 10}}, false}, // a dent
        {{{0, 0}, {10, 0}}, true},                    // two points: nothing to test yet
    };
    for (const Case& c : cases) {
        m_out.Clear();
        const int f = Fixture();
        Call("physics_fixture_set_polygon_shape", {f});
        bool last = true;
        // The test runs again at each added point. In the dent case the first three points pass
        // (10*2 - 0*-5 = 20), and the fourth brings a corner of -5*8 - 2*5 = -50.
        for (auto [x, y] : c.points) {
            // Cleared per point so that last holds the answer to the newest point alone; an
            // earlier report would otherwise count against a polygon that ends up convex.
            m_out.Clear();
            Call("physics_fixture_add_point", {f, x, y});
            last = Out().empty();
        }
        EXPECT_EQ(last, c.convex) << c.points.size() << " points " << Out();
        if (!c.convex) {
            EXPECT_NE(Out().find("ERROR: The polygon shape for fixture " + std::to_string(f) +
                                 " is concave or ordered anti-clockwise"),
                      std::string::npos)
                << Out();
            EXPECT_NE(Out().find("The fixture must be a polygon shape, convex, ordered clockwise and have no more "
                                 "than 8 points"),
                      std::string::npos);
        }
    }
    // A ninth point is refused; a circle takes no points.
    const int f = Fixture();
    Call("physics_fixture_set_polygon_shape", {f});
    // Steps of 0.785 radians reach 5.495 after eight points, short of a full turn, so no point
    // comes twice. The negative angles run against the accepted order, yet the count must still
    // reach 8: a convexity report does not take the point away.
    for (int i = 0; i < 8; ++i)
        Call("physics_fixture_add_point", {f, 10.0 * std::cos(-i * 0.785), 10.0 * std::sin(-i * 0.785)});
    EXPECT_EQ(Physics_FindFixture(f)->pointCount, 8);
    // The convexity report also speaks of 8 points, so the text left by the loop has to go before
    // the ninth point is tried.
    m_out.Clear();
    Call("physics_fixture_add_point", {f, 1.0, 1.0});
    EXPECT_EQ(Physics_FindFixture(f)->pointCount, 8);
    EXPECT_NE(Out().find("no more than 8 points"), std::string::npos);
    // Choosing the shape again empties the point list, so a definition can be filled anew.
    Call("physics_fixture_set_polygon_shape", {f});
    EXPECT_EQ(Physics_FindFixture(f)->pointCount, 0);
}

TEST_F(FixtureTest, BodyTypeComesFromTheFirstBinding)
{
    EnterPlain();
    struct Case {
        double density;
        bool kinematic;
        b2BodyType type;
    };
    // Density decides first: above zero the body is dynamic even with the kinematic flag set. Only
    // at density 0 does the flag choose between kinematic and static.
    const Case cases[] = {
        {0.0, false, b2_staticBody}, {0.0, true, b2_kinematicBody}, {0.5, false, b2_dynamicBody},
        {2.0, true, b2_dynamicBody},
    };
    for (const Case& c : cases) {
        // A new instance for each case, because only an instance without a body lets the binding
        // choose the type.
        CInstance* inst = Plain();
        const int f = Fixture();
        Call("physics_fixture_set_box_shape", {f, 4.0, 4.0});
        Call("physics_fixture_set_density", {f, c.density});
        if (c.kinematic) Call("physics_fixture_set_kinematic", {f});
        // Target -1 is the calling instance, which is why inst is passed as self. Bound ids count
        // from 0 on each body.
        EXPECT_EQ(Num("physics_fixture_bind", {f, -1.0}, inst), 0.0);
        ASSERT_NE(Physics_ObjectOf(inst), nullptr);
        EXPECT_EQ(Physics_ObjectOf(inst)->body->GetType(), c.type) << c.density;
        // A second, denser fixture keeps the type; its bound id is 1.
        const int g = Fixture();
        Call("physics_fixture_set_circle_shape", {g, 2.0});
        Call("physics_fixture_set_density", {g, 3.0});
        EXPECT_EQ(Num("physics_fixture_bind", {g, -1.0}, inst), 1.0);
        // In the first two cases a fixture of density 3 now sits on a static or kinematic body;
        // the type is not worked out again.
        EXPECT_EQ(Physics_ObjectOf(inst)->body->GetType(), c.type);
    }
}

TEST_F(FixtureTest, BindTargetsAndResults)
{
    EnterPlain();
    CInstance* a = Plain(10, 10);
    Plain(20, 10);
    CInstance* c = Plain(30, 10);
    // One definition serves all the bindings below. Binding does not use it up, and each success
    // adds another fixture to the target's body.
    const int f = Fixture();
    Call("physics_fixture_set_circle_shape", {f, 2.0});
    // A target of -2 binds nothing, and the calling instance must not be left with an empty body.
    EXPECT_EQ(Num("physics_fixture_bind", {f, -2.0}, a), -1.0);
    EXPECT_EQ(Physics_ObjectOf(a), nullptr);
    // Every instance of the object: the last one's bound id (each first is 0).
    EXPECT_EQ(Num("physics_fixture_bind", {f, 0.0}, a), 0.0);
    EXPECT_NE(Physics_ObjectOf(c), nullptr);
    // c already got fixture 0 from the binding to its whole object, so binding by instance id
    // gives it 1.
    EXPECT_EQ(Num("physics_fixture_bind", {f, double(c->id)}, a), 1.0);
    EXPECT_EQ(Num("physics_fixture_bind", {f, 100999.0}, a), -1.0);
    EXPECT_NE(Out().find("  is not valid."), std::string::npos);
    // Target -3 reaches every instance. At this point a has one fixture and c has two, so the 2
    // returned is the new id on c, the last one visited; a's would be 1.
    EXPECT_EQ(Num("physics_fixture_bind", {f, -3.0}, a), 2.0);
    EXPECT_EQ(Num("physics_fixture_bind", {f, 77.0}, a), -1.0);   // no such object
    // A deleted definition is gone; bound fixtures stay.
    Call("physics_fixture_delete", {f});
    m_out.Clear();
    EXPECT_EQ(Num("physics_fixture_bind", {f, -1.0}, a), -1.0);
    EXPECT_NE(Out().find("The physics fixture does not exist"), std::string::npos);
    EXPECT_EQ(Physics_ObjectOf(a)->body->GetFixtureList() != nullptr, true);
    // Shape setters with an unknown id report only the missing fixture,
    // also without a world.
    delete static_cast<CPhysicsWorld*>(g_RunRoom->physicsWorld);
    g_RunRoom->physicsWorld = nullptr;
    m_out.Clear();
    Call("physics_fixture_set_circle_shape", {999.0, 2.0});
    EXPECT_NE(Out().find("The physics fixture does not exist"), std::string::npos);
    // The definition is looked up before the world, so with both absent only the first is
    // reported.
    EXPECT_EQ(Out().find("physics world"), std::string::npos) << Out();
    EXPECT_EQ(Physics_ObjectOf(a), nullptr);   // the freed world took the bodies
}

TEST_F(FixtureTest, ObjectShapesTakeTheImageScales)
{
    pkgw::ObjectInfo circle = Box("oCircle");
    circle.shape = 0;
    // For a circle the first point is the centre and the second the radius in pixels, here 5 on
    // each axis.
    circle.points = {{8.0f, 6.0f}, {5.0f, 5.0f}};
    pkgw::ObjectInfo poly = Box("oPoly");
    poly.shape = 2;
    poly.points = {{0.0f, 0.0f}, {20.0f, 0.0f}, {0.0f, 10.0f}};
    EnterPlain({circle, poly});
    struct Case {
        int object;
        float xs, ys;
        float radius;           // circle: radius in metres
        float ox, oy;           // circle: offset in pixels
        b2Vec2 first;           // polygon: a vertex that must be there, in metres
    };
    // Circle at scale 2: the radius is 5 * 2 * 0.1 = 1 metre and the offset is the scaled centre
    // negated, (-16, -12) pixels. Polygon at x scale 2: the vertex at 20 pixels lands at 20 * 2 *
    // 0.1 = 4 metres.
    const Case cases[] = {
        {1, 1.0f, 1.0f, 0.5f, -8.0f, -6.0f, {}},
        {1, 2.0f, 2.0f, 1.0f, -16.0f, -12.0f, {}},
        {2, 1.0f, 1.0f, 0, 0, 0, {2.0f, 0.0f}},
        {2, 2.0f, 0.5f, 0, 0, 0, {4.0f, 0.0f}},
        {2, -1.0f, 1.0f, 0, 0, 0, {-2.0f, 0.0f}},   // mirrored: points taken in reverse
    };
    for (const Case& c : cases) {
        CInstance* inst = Command_InstanceCreate(c.object, 100.0f, 100.0f);
        inst->SetImageXScale(c.xs);
        inst->SetImageYScale(c.ys);
        // Creation already made a body at the scales of that moment; new scales reach the shape
        // only when the body is rebuilt.
        Physics_RebuildBody(inst);
        CPhysicsObject* obj = Physics_ObjectOf(inst);
        ASSERT_NE(obj, nullptr) << c.object << " " << Out();
        const b2Shape* shape = obj->body->GetFixtureList()->GetShape();
        if (c.object == 1) {
            ASSERT_EQ(shape->GetType(), b2Shape::e_circle);
            EXPECT_FLOAT_EQ(shape->m_radius, c.radius);
            EXPECT_FLOAT_EQ(obj->offsetX, c.ox);
            EXPECT_FLOAT_EQ(obj->offsetY, c.oy);
            // The instance stays where it is; the body origin is the centre.
            EXPECT_NEAR(obj->body->GetPosition().x, (100.0f - c.ox) * 0.1f, 1e-5);
        } else {
            ASSERT_EQ(shape->GetType(), b2Shape::e_polygon);
            // The cast holds only because the type was asserted on the line above.
            const b2PolygonShape* p = static_cast<const b2PolygonShape*>(shape);
            EXPECT_EQ(p->m_count, 3);
            // The library builds its own hull and may start it at another vertex, so the expected
            // one is looked for at every index.
            bool found = false;
            for (int i = 0; i < p->m_count; ++i)
                found |= std::fabs(p->m_vertices[i].x - c.first.x) < 1e-5f && std::fabs(p->m_vertices[i].y - c.first.y) < 1e-5f;
            EXPECT_TRUE(found) << c.xs << "," << c.ys;
        }
    }
}

TEST_F(FixtureTest, TheFourShapeErrors)
{
    pkgw::ObjectInfo corrupt = Box("oCorrupt");
    corrupt.shape = 0;
    // A circle needs two points, centre and radius; one is too few to read it.
    corrupt.points = {{1.0f, 1.0f}};
    pkgw::ObjectInfo circle = Box("oRound");
    circle.shape = 0;
    circle.points = {{0.0f, 0.0f}, {4.0f, 4.0f}};
    pkgw::ObjectInfo twoPoints = Box("oFlat");
    twoPoints.shape = 2;
    twoPoints.points = {{0.0f, 0.0f}, {4.0f, 0.0f}};
    EnterPlain({corrupt, circle, twoPoints});
    struct Case {
        int object;
        float xs, ys;
        const char* text;
    };
    // The round object is valid at equal scales, so its creation succeeds and the error comes from
    // the rebuild at scales 1 and 2. The null body checked afterwards shows that the earlier body
    // is dropped and not kept with its old shape.
    const Case cases[] = {
        {1, 1, 1, "Corrupt shape data for oCorrupt\n"},
        {2, 1, 2, "Image scale for physics object using circle collision should not vary across axes: oRound\n"},
        {3, 1, 1, "Too few vertices in polygon shape fixture for oFlat"},
    };
    // A definition without a shape (the game ends; the flag is cleared so
    // that the next reports are heard).
    const int f = Fixture();
    // The definition exists but was never given a shape, which is found out at the binding and not
    // when it is made.
    EXPECT_EQ(Num("physics_fixture_bind", {f, -1.0}, Plain()), -1.0);
    EXPECT_NE(Out().find("No fixture shape data present for oPlain\n"), std::string::npos) << Out();
    for (const Case& c : cases) {
        g_ErrorAbort = false;
        m_out.Clear();
        CInstance* inst = Command_InstanceCreate(c.object, 100.0f, 100.0f);
        inst->SetImageXScale(c.xs);
        inst->SetImageYScale(c.ys);
        Physics_RebuildBody(inst);
        EXPECT_EQ(Physics_ObjectOf(inst), nullptr);
        EXPECT_NE(Out().find(c.text), std::string::npos) << Out();
    }
}

// Inputs the library would stop the process on, given through the builtins.
TEST_F(FixtureTest, GuardedBuiltinInputsAreReportedAndBindNothing)
{
    EnterPlain();
    // setUp is a plain function pointer, so the lambdas capture nothing and get the definition and
    // the instance as arguments. text is the condition as the library writes it, with its trailing
    // space.
    struct Case {
        const char* what;
        void (*setUp)(FixtureTest& t, int f, CInstance* inst);
        const char* text;
    };
    auto call = [](const char* n, std::initializer_list<Value> a) { CallBuiltin(n, a); };
    (void)call;
    const Case cases[] = {
        {"collinear polygon",
         [](FixtureTest&, int f, CInstance*) {
             CallBuiltin("physics_fixture_set_polygon_shape", {f});
             // The points are a metre apart, so none are welded, but a hull over one line keeps
             // only its two ends.
             for (double x : {0.0, 10.0, 20.0}) CallBuiltin("physics_fixture_add_point", {f, x, 0.0});
         },
         "m >= 3 "},
        {"polygon welded below 3 points",
         [](FixtureTest&, int f, CInstance*) {
             CallBuiltin("physics_fixture_set_polygon_shape", {f});
             // At 0.1 metres a pixel these points lie about 0.001 metres apart, within the
             // library's welding distance, so they merge before a hull is tried.
             CallBuiltin("physics_fixture_add_point", {f, 0.0, 0.0});
             CallBuiltin("physics_fixture_add_point", {f, 0.01, 0.0});
             CallBuiltin("physics_fixture_add_point", {f, 0.01, 0.01});
         },
         "n >= 3 "},
        {"box without area, with density",
         [](FixtureTest&, int f, CInstance*) {
             // A half width of 0 gives no area. The density matters, since the library works out
             // mass only for fixtures that have some.
             CallBuiltin("physics_fixture_set_box_shape", {f, 0.0, 5.0});
             CallBuiltin("physics_fixture_set_density", {f, 1.0});
         },
         "area > b2_epsilon "},
        {"loop of two points",
         [](FixtureTest&, int f, CInstance*) {
             // The 1 asks for a closed loop, which needs three points; an open chain, with 0,
             // needs two.
             CallBuiltin("physics_fixture_set_chain_shape", {f, 1.0});
             CallBuiltin("physics_fixture_add_point", {f, 0.0, 0.0});
             CallBuiltin("physics_fixture_add_point", {f, 10.0, 0.0});
         },
         "count >= 3 "},
        {"chain of one point",
         [](FixtureTest&, int f, CInstance*) {
             CallBuiltin("physics_fixture_set_chain_shape", {f, 0.0});
             CallBuiltin("physics_fixture_add_point", {f, 0.0, 0.0});
         },
         "count >= 2 "},
        {"chain points within the slop",
         [](FixtureTest&, int f, CInstance*) {
             CallBuiltin("physics_fixture_set_chain_shape", {f, 0.0});
             CallBuiltin("physics_fixture_add_point", {f, 0.0, 0.0});
             // 0.04 pixels is 0.004 metres, under the library's slop of 0.005, so this pair is too
             // close even though the next point is far enough away.
             CallBuiltin("physics_fixture_add_point", {f, 0.04, 0.0});
             CallBuiltin("physics_fixture_add_point", {f, 10.0, 0.0});
         },
         "b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop "},
        {"negative linear damping",
         [](FixtureTest&, int f, CInstance*) {
             CallBuiltin("physics_fixture_set_circle_shape", {f, 2.0});
             CallBuiltin("physics_fixture_set_linear_damping", {f, -1.0});
         },
         "b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f "},
        {"negative angular damping",
         [](FixtureTest&, int f, CInstance*) {
             CallBuiltin("physics_fixture_set_circle_shape", {f, 2.0});
             CallBuiltin("physics_fixture_set_angular_damping", {f, -0.5});
         },
         "b2IsValid(bd->angularDamping) && bd->angularDamping >= 0.0f "},
        {"negative density",
         [](FixtureTest&, int f, CInstance*) {
             CallBuiltin("physics_fixture_set_circle_shape", {f, 2.0});
             CallBuiltin("physics_fixture_set_density", {f, -1.0});
         },
         "b2IsValid(density) && density >= 0.0f "},
        {"small square far from the body origin",
         [](FixtureTest&, int f, CInstance*) {
             CallBuiltin("physics_fixture_set_polygon_shape", {f});
             CallBuiltin("physics_fixture_set_density", {f, 1.0});
             // A square 0.02 metres wide, 500 metres out on both axes. Inertia about the centre is
             // a difference of two nearly equal large numbers, and in single precision nothing
             // positive is left.
             for (auto [x, y] : {std::pair{5000.0, 5000.0}, {5000.2, 5000.0}, {5000.2, 5000.2}, {5000.0, 5000.2}})
                 CallBuiltin("physics_fixture_add_point", {f, x, y});
         },
         "m_I > 0.0f "},
        // Shapes past a million metres from their body (1e8 pixels at 0.1 m
        // a pixel): the library's time-of-impact sums stop the process there.
        {"circle of a huge radius",
         [](FixtureTest&, int f, CInstance*) { CallBuiltin("physics_fixture_set_circle_shape", {f, 1e8}); },
         "shape within 1e6 metres of its body "},
        {"box of huge half extents",
         [](FixtureTest&, int f, CInstance*) { CallBuiltin("physics_fixture_set_box_shape", {f, 10.0, 1e13}); },
         "shape within 1e6 metres of its body "},
        {"polygon with a vertex far out",
         [](FixtureTest&, int f, CInstance*) {
             CallBuiltin("physics_fixture_set_polygon_shape", {f});
             for (auto [x, y] : {std::pair{0.0, 0.0}, {1e30, 0.0}, {0.0, 10.0}})
                 CallBuiltin("physics_fixture_add_point", {f, x, y});
         },
         "shape within 1e6 metres of its body "},
        {"edge reaching far out",
         [](FixtureTest&, int f, CInstance*) {
             // Only one end is out of range: -2e8 pixels is 2e7 metres. The distance counts in
             // either direction.
             CallBuiltin("physics_fixture_set_edge_shape", {f, 0.0, 0.0, -2e8, 5.0});
         },
         "shape within 1e6 metres of its body "},
        {"chain reaching far out",
         [](FixtureTest&, int f, CInstance*) {
             CallBuiltin("physics_fixture_set_chain_shape", {f, 0.0});
             CallBuiltin("physics_fixture_add_point", {f, 0.0, 0.0});
             CallBuiltin("physics_fixture_add_point", {f, 10.0, 0.0});
             // The first two points are ordinary and the last lies 3e8 metres out, so the whole
             // chain has to be measured and not just its start.
             CallBuiltin("physics_fixture_add_point", {f, 10.0, 3e9});
         },
         "shape within 1e6 metres of its body "},
        {"position beyond a float",
         [](FixtureTest&, int f, CInstance* inst) {
             CallBuiltin("physics_fixture_set_circle_shape", {f, 2.0});
             // The new body takes its position from the instance, so a bad instance value gets as
             // far as the body definition although the shape itself is fine.
             inst->x = INFINITY;
         },
         "bd->position.IsValid() "},
        {"angle not a number",
         [](FixtureTest&, int f, CInstance* inst) {
             CallBuiltin("physics_fixture_set_circle_shape", {f, 2.0});
             inst->image_angle = NAN;
         },
         "b2IsValid(bd->angle) "},
    };
    for (const Case& c : cases) {
        m_out.Clear();
        m_debug.Clear();
        CInstance* inst = Plain();
        const int f = Fixture();
        c.setUp(*this, f, inst);
        // Read after setUp, so the single refusal counted below belongs to the binding and not to
        // the calls that filled the definition.
        const int before = Refusals();
        EXPECT_EQ(Num("physics_fixture_bind", {f, -1.0}, inst), -1.0) << c.what;
        EXPECT_EQ(Refusals(), before + 1) << c.what;
        EXPECT_EQ(Physics_ObjectOf(inst), nullptr) << c.what;
        // Without the handler the refusal is a line of the debug console.
        EXPECT_NE(Debug().find(std::string(c.text) + "\n"), std::string::npos) << c.what << ": " << Debug();
        // The instances stay in the room after their case, so ordinary values go back before the
        // steps at the end.
        inst->x = 100.0f;
        inst->image_angle = 0.0f;
    }
    // Counted over the whole table: a body made and then left behind by a refused binding would
    // show here.
    EXPECT_EQ(World()->world->GetBodyCount(), 0);
    Steps(3);   // the run goes on
}

TEST_F(FixtureTest, LargeShapesWithinAMillionMetresStillBind)
{
    EnterPlain();
    const int before = Refusals();
    CInstance* round = Plain();
    const int circle = Fixture();
    // Just under the limit: 9.9e6 pixels * 0.1 is 990,000 metres. The box below has a half width
    // of 900,000.
    CallBuiltin("physics_fixture_set_circle_shape", {circle, 9.9e6});   // 990,000 m
    EXPECT_GE(Num("physics_fixture_bind", {circle, -1.0}, round), 0.0);
    CInstance* flat = Plain(300.0f, 300.0f);
    const int box = Fixture();
    CallBuiltin("physics_fixture_set_box_shape", {box, 9e6, 5.0});
    EXPECT_GE(Num("physics_fixture_bind", {box, -1.0}, flat), 0.0);
    EXPECT_EQ(Refusals(), before) << Debug();
    EXPECT_EQ(World()->world->GetBodyCount(), 2);
    // Binding is only half the check; the library also has to step with shapes of this size
    // without stopping.
    Steps(3);
}

TEST_F(FixtureTest, WithTheHandlerARefusalIsAnErrorReport)
{
    EnterPlain();
    // With the handler installed a refusal goes to the output console; without it, as in the table
    // test above, to the debug console.
    Physics_InstallAssertHandler();
    CInstance* inst = Plain();
    const int f = Fixture();
    // A loop without any points, the shortest way to a refusal.
    Call("physics_fixture_set_chain_shape", {f, 1.0});
    EXPECT_EQ(Num("physics_fixture_bind", {f, -1.0}, inst), -1.0);
    EXPECT_NE(Out().find("count >= 3 "), std::string::npos) << Out();
    // The report goes to one console, not to both.
    EXPECT_EQ(Debug().find("count >= 3 "), std::string::npos);
}

TEST_F(FixtureTest, GuardedObjectSettingsAreReportedAndTheRunGoesOn)
{
    pkgw::ObjectInfo damped = Box("oDamped");
    damped.linearDamping = -1.0f;
    pkgw::ObjectInfo line = Box("oLine");
    line.shape = 2;
    // The points are half a metre apart, too far to weld, so this fails at the hull, unlike oThin,
    // whose points merge first.
    line.points = {{0.0f, 0.0f}, {5.0f, 0.0f}, {10.0f, 0.0f}};
    pkgw::ObjectInfo far = Box("oFar");
    far.shape = 2;
    far.points = {{5000.0f, 5000.0f}, {5000.2f, 5000.0f}, {5000.2f, 5000.2f}, {5000.0f, 5000.2f}};
    pkgw::ObjectInfo thin = Box("oThin");
    thin.points = {{0.0f, 0.0f}, {0.01f, 0.0f}, {0.01f, 0.01f}, {0.0f, 0.01f}};
    pkgw::ObjectInfo nine = Box("oNine");
    nine.shape = 2;
    // Steps of 0.6 radians end at 4.8, less than a full turn, so the outline is convex and in the
    // right order. Its only fault is being one point over the limit of 8.
    for (int i = 0; i < 9; ++i) nine.points.push_back({float(10 * std::cos(i * 0.6)), float(10 * std::sin(i * 0.6))});
    EnterPlain({damped, line, far, thin, nine}, {At(1, 100001, 10, 10), At(2, 100002, 20, 10), At(3, 100003, 30, 10),
                                                 At(4, 100004, 40, 10), At(5, 100005, 50, 10)});
    // A refused body does not cost the room its instance: each exists and simply has no physics.
    for (int id = 100001; id <= 100005; ++id) {
        ASSERT_NE(Inst(id), nullptr) << id;
        EXPECT_EQ(Body(id), nullptr) << id;
    }
    // Absolute and not a difference, since the run state was reset just before: one refusal for
    // each of the five objects.
    EXPECT_EQ(PhysicsGuard_RefusalCount(), 5) << Debug();
    for (const char* text : {"b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f \n", "m >= 3 \n",
                             "m_I > 0.0f \n", "n >= 3 \n", "3 <= count && count <= b2_maxPolygonVertices \n"})
        EXPECT_NE(Debug().find(text), std::string::npos) << text;
    Steps(5);
}

// A listener that tries to make and destroy bodies while the world steps.
struct LockedWorldListener : b2ContactListener {
    CPhysicsWorld* world = nullptr;
    CInstance* instance = nullptr;
    CPhysicsFixture* def = nullptr;
    int tried = 0;
    void BeginContact(b2Contact*) override
    {
        // Later contacts are counted but do not try again, so the test can expect exactly one
        // refusal.
        if (tried++) return;
        EXPECT_EQ(world->AddFixture(def, instance, 0.0f, 0.0f), -1);
    }
};

TEST_F(FixtureTest, NothingIsMadeWhileTheWorldSteps)
{
    pkgw::ObjectInfo floor = Box("oFloor", 0.0f);
    floor.points = {{0.0f, 0.0f}, {100.0f, 0.0f}, {100.0f, 10.0f}, {0.0f, 10.0f}};
    // The box starts at y 99 and the static floor at y 100, so under gravity a contact begins
    // within the three steps below.
    EnterRoom({floor, Box("oBox")}, {At(0, 100001, 0, 100), At(1, 100002, 50, 99)}, 30, 0.1f, 10.0f);
    // Every object collides here through one shared group.
    for (b2Body* b = World()->world->GetBodyList(); b; b = b->GetNext())
        PhysicsFixture_Data(b->GetFixtureList())->group = 1;
    LockedWorldListener l;
    l.world = World();
    l.instance = Command_InstanceCreate(1, 300.0f, 0.0f);
    // The instance loses the body it got at creation. AddFixture would then have to make one, and
    // the null check at the end means something.
    Physics_FreeBody(l.instance);
    l.def = PhysicsFixture_NewTemporary();
    l.def->SetCircleShape(1.0f);
    World()->world->SetContactListener(&l);
    const int before = PhysicsGuard_RefusalCount();
    Steps(3);
    // The world keeps a bare pointer to the listener and outlives this function's local, so it is
    // detached first. The temporary definition belongs to the test and is deleted here too.
    World()->world->SetContactListener(nullptr);
    delete l.def;
    // Without a contact the listener would never have run, and the test would have proved nothing
    // about the lock.
    EXPECT_EQ(l.tried > 0, true);
    EXPECT_EQ(PhysicsGuard_RefusalCount(), before + 1);
    EXPECT_NE(Debug().find("IsLocked() == false \n"), std::string::npos);
    EXPECT_EQ(Physics_ObjectOf(l.instance), nullptr);
}

}  // namespace
