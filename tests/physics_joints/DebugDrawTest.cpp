// Debug drawing on a recording device that keeps every draw's vertices: the
// world's drawing for each flag (nothing for 16 and 32, only the centre-of-
// mass axes for 4, filled fans and ellipses in the library's colours for 1),
// and an instance's own drawing (a circle around the body origin, polygon
// outlines turned by the body angle, the figures of revolute, prismatic,
// distance and pulley joints, a joint once per instance that draws it).
#include "physics_world/PhysicsWorldFixture.h"

#include "graphics_batch/BatchFixture.h"
#include "physics/PhysicsDebugRender.h"
#include "physics/PhysicsJoint.h"
#include "platform_gfx/GfxTestUtil.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using gfxtest::V16;
using gfxtest::V24;
using physicspkg::At;
using physicspkg::Box;

// One vertex of any 2D draw: the position and the colour's red, green and
// blue bytes.
struct Vertex {
    float x, y;
    int r, g, b;
};
struct Shape {
    GfxPrimitive kind;
    std::vector<Vertex> v;
};

Vertex Of(float x, float y, uint32_t colour)
{
    return {x, y, int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
}

class DebugDrawTest : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        GfxPresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        dev = std::make_unique<batchtest::CapturingDevice>(batchtest::Caps(), pp, GfxRules{});
        ASSERT_EQ(dev->Initialise(), GfxResult::Ok);
        ASSERT_EQ(dev->BeginScene(), GfxResult::Ok);
        g_pD3DDevice = dev.get();
        g_DrawingDepth = 0;
        g_RenderStateCache.Reset();
        GraphicsFlush();
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
        // Room pixels as the physics drawing computes them, without the
        // primitives' own pixel offset.
        m_offsetX = g_PrimitiveOffsetX;
        m_offsetY = g_PrimitiveOffsetY;
        g_PrimitiveOffsetX = g_PrimitiveOffsetY = 0.0f;
        dev->draws.clear();
    }
    void TearDown() override
    {
        GraphicsFlush();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
        if (dev) dev->EndScene();
        dev.reset();
        g_PrimitiveOffsetX = m_offsetX;
        g_PrimitiveOffsetY = m_offsetY;
        PhysicsWorldTest::TearDown();
    }

    // Every draw since the last call, its vertices whatever their layout.
    std::vector<Shape> Drawn()
    {
        GraphicsFlush();
        std::vector<Shape> out;
        for (const batchtest::Draw& d : dev->draws) {
            Shape s{d.kind, {}};
            if (d.stride == sizeof(V16))
                for (const V16& v : d.Vertices<V16>()) s.v.push_back(Of(v.x, v.y, v.colour));
            else if (d.stride == sizeof(V24))
                for (const V24& v : d.Vertices<V24>()) s.v.push_back(Of(v.x, v.y, v.colour));
            else
                ADD_FAILURE() << "stride " << d.stride;
            out.push_back(std::move(s));
        }
        dev->draws.clear();
        return out;
    }
    // All vertices of the draws of one kind.
    std::vector<Vertex> OfKind(const std::vector<Shape>& shapes, GfxPrimitive kind)
    {
        std::vector<Vertex> all;
        for (const Shape& s : shapes)
            if (s.kind == kind) all.insert(all.end(), s.v.begin(), s.v.end());
        return all;
    }
    // A builtin's numeric result for arguments of any count.
    static double NumOf(const char* name, const std::vector<double>& args, CInstance* self)
    {
        std::vector<RValue> values;
        for (double d : args) values.push_back(RValue_MakeReal(d));
        std::vector<RValue*> ptrs;
        for (RValue& v : values) ptrs.push_back(&v);
        Value result;
        Builtin_Call(self, self, &result.v, int(ptrs.size()), BuiltinId(name), ptrs.data());
        EXPECT_TRUE(result.IsReal()) << name;
        return result.v.val;
    }
    // Entering a room sets the view's transforms, offset included: it is
    // cleared just before each draw.
    void WorldDraw(int flags)
    {
        g_PrimitiveOffsetX = g_PrimitiveOffsetY = 0.0f;
        Call("physics_world_draw_debug", {double(flags)});
    }
    void InstanceDraw(int id)
    {
        g_PrimitiveOffsetX = g_PrimitiveOffsetY = 0.0f;
        Call("physics_draw_debug", {}, Inst(id));
    }

    std::unique_ptr<batchtest::CapturingDevice> dev;
    float m_offsetX = 1.0f, m_offsetY = 1.0f;
};

// A physics object whose box spans -half..half around its origin.
pkgw::ObjectInfo Square(const char* name, float density, float half)
{
    pkgw::ObjectInfo o = Box(name, density);
    o.points = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    return o;
}

TEST_F(DebugDrawTest, ObbAndCoreShapeFlagsDrawNothing)
{
    EnterRoom({Square("oFloor", 0.0f, 20.0f), Square("oBox", 1.0f, 8.0f)},
              {At(0, 100001, 100, 200), At(1, 100002, 50, 50)}, 60, 0.1f, 0.0f);
    for (int flags : {16, 32, 16 | 32, 0, 256 + 16}) {
        WorldDraw(flags);
        EXPECT_TRUE(Drawn().empty()) << flags;
    }
    // The low byte only: 256 + 1 draws the shapes.
    WorldDraw(256 + 1);
    EXPECT_FALSE(Drawn().empty());
}

TEST_F(DebugDrawTest, CentreOfMassFlagDrawsOnlyTheAxesRedThenBlue)
{
    EnterRoom({Square("oFloor", 0.0f, 20.0f), Square("oBox", 1.0f, 8.0f)},
              {At(0, 100001, 100, 200), At(1, 100002, 50, 50, 90.0f)}, 60, 0.1f, 0.0f);
    WorldDraw(4);
    const std::vector<Shape> shapes = Drawn();
    const std::vector<Vertex> lines = OfKind(shapes, GfxPrimitive::LineList);
    size_t all = 0;
    for (const Shape& s : shapes) all += s.v.size();
    ASSERT_EQ(all, lines.size()) << "only lines";
    ASSERT_EQ(lines.size(), 8u);   // two bodies, two axes each
    struct Centre { float x, y, angle; };
    // The box turned by image_angle 90 has body angle -pi/2.
    std::vector<Centre> centres;
    for (int i = 0; i < 2; ++i) {
        const b2Body* b = Body(i == 0 ? 100001 : 100002)->body;
        centres.push_back({b->GetWorldCenter().x * 10.0f, b->GetWorldCenter().y * 10.0f, b->GetAngle()});
    }
    for (size_t axis = 0; axis < 4; ++axis) {
        const Vertex& from = lines[axis * 2];
        const Vertex& to = lines[axis * 2 + 1];
        const bool red = axis % 2 == 0;
        for (const Vertex& v : {from, to}) {
            EXPECT_EQ(v.r, red ? 255 : 0) << axis;
            EXPECT_EQ(v.g, 0) << axis;
            EXPECT_EQ(v.b, red ? 0 : 255) << axis;
        }
        EXPECT_NEAR(std::hypot(to.x - from.x, to.y - from.y), 4.0, 1e-4) << axis;
        // It starts at one body's centre and points along its x or y axis.
        bool matched = false;
        for (const Centre& c : centres) {
            if (std::fabs(from.x - c.x) > 1e-3f || std::fabs(from.y - c.y) > 1e-3f) continue;
            const float ex = red ? std::cos(c.angle) : -std::sin(c.angle);
            const float ey = red ? std::sin(c.angle) : std::cos(c.angle);
            EXPECT_NEAR(to.x - from.x, 4.0f * ex, 1e-3) << axis;
            EXPECT_NEAR(to.y - from.y, 4.0f * ey, 1e-3) << axis;
            matched = true;
        }
        EXPECT_TRUE(matched) << axis;
    }
}

TEST_F(DebugDrawTest, ShapesFlagDrawsFilledFansAndEllipsesInTheLibrarysColours)
{
    pkgw::ObjectInfo ball;
    ball.name = "oBall";
    ball.sprite = 0;
    EnterRoom({Square("oFloor", 0.0f, 20.0f), Square("oBox", 1.0f, 8.0f), ball},
              {At(0, 100001, 100, 200), At(1, 100002, 50, 50), At(2, 100003, 150, 60)}, 60, 0.1f, 0.0f);
    const double f = Num("physics_fixture_create");
    Call("physics_fixture_set_circle_shape", {f, 10.0});
    Call("physics_fixture_set_density", {f, 1.0});
    ASSERT_GE(Num("physics_fixture_bind", {f, 100003.0}), 0.0);
    WorldDraw(1);
    const std::vector<Shape> shapes = Drawn();
    std::vector<Vertex> fans, ellipse;
    for (const Shape& s : shapes) {
        ASSERT_EQ(s.kind, GfxPrimitive::TriangleList) << "filled shapes only";
        for (const Vertex& v : s.v) {
            if (std::hypot(v.x - 150.0f, v.y - 60.0f) <= 10.0f + 1e-3f) ellipse.push_back(v);
            else fans.push_back(v);
        }
    }
    // Two boxes of four corners: two triangles each, (0, 1, 2) and (0, 2, 3)
    // of the library's vertices.
    ASSERT_EQ(fans.size(), 12u);
    // The filled circle: triangles from the centre to the rim, radius 10 px.
    ASSERT_GE(ellipse.size(), 3u * 8);
    ASSERT_EQ(ellipse.size() % 3, 0u);
    for (size_t i = 0; i < ellipse.size(); i += 3) {
        EXPECT_NEAR(ellipse[i].x, 150.0f, 1e-3);
        EXPECT_NEAR(ellipse[i].y, 60.0f, 1e-3);
        EXPECT_NEAR(std::hypot(ellipse[i + 1].x - 150.0f, ellipse[i + 1].y - 60.0f), 10.0f, 1e-3);
    }
    // Colours: static (0.5, 0.9, 0.5) is 128, 230, 128; awake dynamic
    // (0.9, 0.7, 0.7) is 230, 179, 179 (each component x 256, truncated).
    struct Expect { int id; int r, g, b; };
    const Expect kBodies[] = {{100001, 128, 230, 128}, {100002, 230, 179, 179}};
    for (const Expect& e : kBodies) {
        const b2Body* body = Body(e.id)->body;
        const auto* poly = static_cast<const b2PolygonShape*>(body->GetFixtureList()->GetShape());
        ASSERT_EQ(poly->m_count, 4);
        b2Vec2 w[4];
        for (int i = 0; i < 4; ++i) w[i] = 10.0f * b2Mul(body->GetTransform(), poly->m_vertices[i]);
        const int order[6] = {0, 1, 2, 0, 2, 3};
        // The body's six vertices, wherever its fan lies in the draws.
        size_t start = fans.size();
        for (size_t i = 0; i + 6 <= fans.size(); i += 6)
            if (std::fabs(fans[i].x - w[0].x) < 1e-3f && std::fabs(fans[i].y - w[0].y) < 1e-3f) start = i;
        ASSERT_LT(start, fans.size()) << e.id;
        for (int k = 0; k < 6; ++k) {
            const Vertex& v = fans[start + size_t(k)];
            EXPECT_NEAR(v.x, w[order[k]].x, 1e-3) << e.id << " " << k;
            EXPECT_NEAR(v.y, w[order[k]].y, 1e-3) << e.id << " " << k;
            EXPECT_EQ(v.r, e.r) << e.id;
            EXPECT_EQ(v.g, e.g) << e.id;
            EXPECT_EQ(v.b, e.b) << e.id;
        }
    }
    EXPECT_EQ(ellipse.front().r, 230);
    EXPECT_EQ(ellipse.front().g, 179);
    EXPECT_EQ(ellipse.front().b, 179);
}

TEST_F(DebugDrawTest, LibraryColoursTurnIntoBytesTimes256)
{
    struct Case { float r, g, b; uint32_t colour; };
    const Case kCases[] = {
        {0.5f, 0.9f, 0.5f, 0x80E680},
        {0.9f, 0.7f, 0.7f, 0xB3B3E6},
        {0.6f, 0.6f, 0.6f, 0x999999},
        {1.0f, 0.0f, 0.5f, 0x800000},   // exactly 1.0 wraps to 0
        {0.0f, 0.999f, 0.0f, 0x00FF00},
    };
    for (const Case& c : kCases) EXPECT_EQ(PhysicsDebug_Colour(b2Color(c.r, c.g, c.b)), c.colour) << c.r;
}

TEST_F(DebugDrawTest, InstanceDrawsItsShapesInTheCurrentColour)
{
    pkgw::ObjectInfo ball;
    ball.name = "oBall";
    ball.sprite = 0;
    EnterRoom({Square("oBox", 1.0f, 8.0f), ball, Box("oPlain")},
              {At(0, 100001, 50, 50, 30.0f), At(1, 100002, 150, 60), At(1, 100003, 10, 10)}, 60, 0.1f, 0.0f);
    // A circle of radius 10 bound 20 px to the right of its instance: the
    // body origin is 20 px to the left and the circle is drawn around it.
    const double f = Num("physics_fixture_create");
    Call("physics_fixture_set_circle_shape", {f, 10.0});
    Call("physics_fixture_set_density", {f, 1.0});
    ASSERT_GE(Num("physics_fixture_bind_ext", {f, 100002.0, 20.0, 0.0}), 0.0);
    const b2Vec2 origin = 10.0f * Body(100002)->body->GetPosition();
    EXPECT_NEAR(origin.x, 130.0f, 1e-3);
    Call("draw_set_colour", {double(0x336699)});
    InstanceDraw(100002);
    std::vector<Shape> shapes = Drawn();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].kind, GfxPrimitive::LineStrip);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const Vertex& v : shapes[0].v) {
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
        EXPECT_EQ(v.r, 0x99);
        EXPECT_EQ(v.g, 0x66);
        EXPECT_EQ(v.b, 0x33);
    }
    EXPECT_NEAR((minX + maxX) / 2, origin.x, 1e-3);
    EXPECT_NEAR((minY + maxY) / 2, origin.y, 1e-3);
    EXPECT_NEAR(maxX - minX, 20.0f, 1e-3);

    // The box at image_angle 30: its outline turned by the body angle.
    InstanceDraw(100001);
    shapes = Drawn();
    const std::vector<Vertex> lines = OfKind(shapes, GfxPrimitive::LineList);
    ASSERT_EQ(lines.size(), 8u);
    const b2Body* body = Body(100001)->body;
    const float a = body->GetAngle();
    EXPECT_NEAR(a, -30.0 * 3.14159265 / 180.0, 1e-5);
    const auto* poly = static_cast<const b2PolygonShape*>(body->GetFixtureList()->GetShape());
    for (int i = 0; i < 4; ++i) {
        const b2Vec2 p = body->GetPosition();
        auto at = [&](int k) {
            const b2Vec2 v = poly->m_vertices[k % 4];
            return b2Vec2((v.x * std::cos(a) - v.y * std::sin(a) + p.x) * 10.0f,
                          (v.x * std::sin(a) + v.y * std::cos(a) + p.y) * 10.0f);
        };
        EXPECT_NEAR(lines[size_t(i) * 2].x, at(i).x, 1e-3) << i;
        EXPECT_NEAR(lines[size_t(i) * 2].y, at(i).y, 1e-3) << i;
        EXPECT_NEAR(lines[size_t(i) * 2 + 1].x, at(i + 1).x, 1e-3) << i;
        EXPECT_NEAR(lines[size_t(i) * 2 + 1].y, at(i + 1).y, 1e-3) << i;
    }
    // Nothing without a body.
    InstanceDraw(100003);
    EXPECT_TRUE(Drawn().empty());
}

// Each joint figure: the lines physics_draw_debug adds to the body's own
// outline (four lines of its box).
TEST_F(DebugDrawTest, InstanceDrawsItsJointsOncePerCallingInstance)
{
    EnterRoom({Square("oAnchor", 0.0f, 2.0f), Square("oBob", 1.0f, 2.0f)},
              {At(0, 100001, 100, 100), At(1, 100002, 200, 100), At(1, 100003, 300, 150)}, 60, 0.1f, 0.0f);
    CInstance* self = Inst(100002);
    // Only the outline of the bob, as a baseline.
    InstanceDraw(100002);
    ASSERT_EQ(OfKind(Drawn(), GfxPrimitive::LineList).size(), 8u);

    struct Case {
        const char* name;
        std::vector<double> args;
        // The joint's lines drawn for the bob at (200, 100): start and end.
        std::vector<std::array<float, 4>> lines;
    };
    const std::vector<Case> kCases = {
        {"physics_joint_revolute_create",
         {100001.0, 100002.0, 150.0, 120.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
         {{148, 118, 152, 122}, {148, 122, 152, 118}}},
        {"physics_joint_prismatic_create",
         {100001.0, 100002.0, 150.0, 120.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
         {{150, 120, 200, 100}}},
        {"physics_joint_distance_create",
         {100002.0, 100003.0, 210.0, 100.0, 300.0, 140.0, 0.0},
         {{210, 100, 300, 140}}},
        // Body A's side, then the line between the ground anchors.
        {"physics_joint_pulley_create",
         {100002.0, 100003.0, 200.0, 20.0, 300.0, 30.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0},
         {{200, 100, 200, 20}, {200, 20, 300, 30}}},
    };
    for (const Case& c : kCases) {
        const double j = NumOf(c.name, c.args, self);
        ASSERT_GT(j, 0.0) << c.name << Out();
        InstanceDraw(100002);
        const std::vector<Vertex> lines = OfKind(Drawn(), GfxPrimitive::LineList);
        ASSERT_EQ(lines.size(), 8u + 2 * c.lines.size()) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const Vertex& from = lines[8 + 2 * i];
            const Vertex& to = lines[8 + 2 * i + 1];
            EXPECT_NEAR(from.x, c.lines[i][0], 1e-3) << c.name << " " << i;
            EXPECT_NEAR(from.y, c.lines[i][1], 1e-3) << c.name << " " << i;
            EXPECT_NEAR(to.x, c.lines[i][2], 1e-3) << c.name << " " << i;
            EXPECT_NEAR(to.y, c.lines[i][3], 1e-3) << c.name << " " << i;
        }
        // The other body of a two-body joint draws it too, once.
        if (std::string(c.name) == "physics_joint_distance_create") {
            InstanceDraw(100003);
            const std::vector<Vertex> other = OfKind(Drawn(), GfxPrimitive::LineList);
            ASSERT_EQ(other.size(), 8u + 2);
            EXPECT_NEAR(other[8].x, 210.0f, 1e-3);
            EXPECT_NEAR(other[9].x, 300.0f, 1e-3);
        }
        Call("physics_joint_delete", {j});
    }
}

}  // namespace
