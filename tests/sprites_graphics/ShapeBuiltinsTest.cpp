// Shapes and user primitives drawn through the builtins onto the recording
// device: what reaches the device (kinds, counts, corners, colours).
#include <cmath>
#include <fstream>
#include <sstream>

#include "sprites_graphics/GraphicsFixture.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "graphics/GR_Primitives.h"

using namespace gfxbuiltins;
using batchtest::Draw;

namespace {

// Draws through the builtins and inspects what the recording device received. A call fills the
// batch, Drawn flushes it and hands over the recorded draws, and Vertices reads their data as one
// of the two layouts here: 16 bytes for shape outlines, 24 for filled shapes and user primitives.
// Field order and size must therefore match what the renderer writes. The last tests look at the
// global error state as well, to tell a reported error from one that ends the run.
struct V16 { float x, y, z; uint32_t c; };
// Adds texture coordinates after the colour. User primitives use this layout even for points and
// lines, unlike the outlines of shapes.
struct V24 { float x, y, z; uint32_t c; float u, v; };

struct ShapeBuiltins : GraphicsBuiltinsFixture {
    // Flushes the batch and hands over what the device drew since the last call.
    std::vector<Draw> Drawn()
    {
        // Shapes stay in the batch until a flush, so without it they would be missing here and
        // turn up in a later call.
        GraphicsFlush();
        std::vector<Draw> d = std::move(dev->draws);
        // A moved-from vector holds an unspecified state, so it is cleared explicitly before the
        // device records into it again.
        dev->draws.clear();
        return d;
    }
};

TEST_F(ShapeBuiltins, CirclePrecisionGivesTheSegments)
{
    struct Case { double set; int segments; };
    // The precision is limited to 4..64 and rounded down to a multiple of 4: 30 becomes 28, 63
    // becomes 60, 2 becomes 4.
    const Case kCases[] = {{30, 28}, {2, 4}, {100, 64}, {24, 24}, {63, 60}};
    for (const Case& c : kCases) {
        CallBuiltin("draw_set_circle_precision", {c.set});
        CallBuiltin("draw_circle", {32, 32, 10, 1});
        CallBuiltin("draw_circle", {32, 32, 10, 0});
        std::vector<Draw> d = Drawn();
        // Outline and filled circle are different primitive kinds and cannot share a batch, so
        // there are two draws, in call order.
        ASSERT_EQ(d.size(), 2u) << c.set;
        EXPECT_EQ(d[0].kind, GfxPrimitive::LineStrip);
        // A closed strip repeats its first point, so 28 segments take 29 vertices; the filled
        // circle takes one triangle per segment.
        EXPECT_EQ(d[0].Vertices<V16>().size(), size_t(c.segments + 1)) << c.set;
        EXPECT_EQ(d[1].kind, GfxPrimitive::TriangleList);
        EXPECT_EQ(d[1].primitives, uint32_t(c.segments)) << c.set;
    }
    // Precision 4: the outline is a diamond of 5 points, the last the first.
    CallBuiltin("draw_set_circle_precision", {4});
    CallBuiltin("draw_circle", {32, 32, 10, 1});
    std::vector<V16> v = Drawn().at(0).Vertices<V16>();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_FLOAT_EQ(v[4].x, v[0].x);
    EXPECT_FLOAT_EQ(v[4].y, v[0].y);
    // Points 1 and 3 lie above each other and points 0 and 2 side by side, so the diamond stands
    // on its tip.
    EXPECT_NEAR(v[1].x, v[3].x, 1e-4);
    EXPECT_NEAR(v[0].y, v[2].y, 1e-4);
}

TEST_F(ShapeBuiltins, ArrowHeadsAgainstTheModel)
{
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/graphics/arrows.txt");
    int cases = 0;
    // Each line holds the arrow's two points and size, then the expected head length and the two
    // back corners of the head.
    for (std::string line; std::getline(f, line); ++cases) {
        std::istringstream in(line);
        double x1, y1, x2, y2, size, length, ax, ay, bx, by;
        in >> x1 >> y1 >> x2 >> y2 >> size >> length >> ax >> ay >> bx >> by;
        CallBuiltin("draw_arrow", {x1, y1, x2, y2, size});
        std::vector<Draw> d = Drawn();
        ASSERT_EQ(d.size(), 2u) << line;   // the line, then the head
        EXPECT_EQ(d[0].kind, GfxPrimitive::LineList);
        ASSERT_EQ(d[1].kind, GfxPrimitive::TriangleList);
        std::vector<V24> head = d[1].Vertices<V24>();
        ASSERT_EQ(head.size(), 3u);
        // Vertices 0 and 2 are the back corners and vertex 1 is the tip, which must sit exactly on
        // the arrow's end point.
        EXPECT_NEAR(head[0].x, ax, 1e-3) << line;
        EXPECT_NEAR(head[0].y, ay, 1e-3) << line;
        EXPECT_FLOAT_EQ(head[1].x, float(x2)) << line;
        EXPECT_FLOAT_EQ(head[1].y, float(y2)) << line;
        EXPECT_NEAR(head[2].x, bx, 1e-3) << line;
        EXPECT_NEAR(head[2].y, by, 1e-3) << line;
        // The head is never longer than the arrow.
        const double mx = (head[0].x + head[2].x) / 2, my = (head[0].y + head[2].y) / 2;
        // The head's length is measured from the middle of its back edge to the tip: with corners
        // (4, 2) and (4, -2) and the tip at (10, 0), it is 6.
        EXPECT_NEAR(std::hypot(x2 - mx, y2 - my), length, 1e-3) << line;
    }
    // If the data file cannot be read the loop runs zero times, and only this count fails.
    EXPECT_EQ(cases, 10);
    CallBuiltin("draw_arrow", {12, 12, 12, 12, 10});
    EXPECT_TRUE(Drawn().empty()) << "equal points draw nothing, not even the line";
}

// Health bars: min red, max green; their middle is 0x008080 (127.5 rounds to 128).
constexpr double kBack = 0x404040, kMin = 0x0000FF, kMax = 0x00FF00;

TEST_F(ShapeBuiltins, HealthBarAmounts)
{
    // Alpha 0.5 becomes byte 127, which is the 0x7F on top of the colours compared below, border
    // included.
    CallBuiltin("draw_set_alpha", {0.5});
    struct Case {
        double amount, direction;
        size_t draws;       // back, border strip and corners, then the bar and its border
        uint32_t barColour; // 0x00BBGGRR of the bar, when there is one
        float x1, y1, x2, y2;
    };
    // Amounts are limited to 0..100: 150 fills the bar, while 0, -10 and NAN leave only the three
    // draws of the back and its border. Directions 0 to 3 grow the bar from the left, right, top
    // and bottom, and 9 behaves as 0. Amount 75 mirrors 25: halfway from the middle to green, red
    // is 64 and green 192.
    const Case kCases[] = {
        {0, 0, 3, 0, 0, 0, 0, 0},
        {-10, 0, 3, 0, 0, 0, 0, 0},
        {NAN, 0, 3, 0, 0, 0, 0, 0},
        {150, 0, 6, 0x00FF00, 0, 0, 100, 10},
        // 25: halfway from red to the middle: red 191.5 rounds to 192, green 64.
        {25, 0, 6, 0x0040C0, 0, 0, 25, 10},
        {25, 1, 6, 0x0040C0, 75, 0, 100, 10},
        {50, 2, 6, 0x008080, 0, 0, 100, 5},
        {50, 3, 6, 0x008080, 0, 5, 100, 10},
        {75, 9, 6, 0x00C040, 0, 0, 75, 10},
    };
    for (const Case& c : kCases) {
        CallBuiltin("draw_healthbar", {0, 0, 100, 10, c.amount, kBack, kMin, kMax, c.direction, 1, 1});
        std::vector<Draw> d = Drawn();
        ASSERT_EQ(d.size(), c.draws) << c.amount;
        std::vector<V24> back = d[0].Vertices<V24>();
        EXPECT_EQ(back[0].c, 0x7F404040u) << c.amount;
        EXPECT_EQ(d[1].Vertices<V16>()[0].c, 0x7F000000u) << "black border";
        // An empty bar makes no draws of its own, so d[3] exists only beyond this point.
        if (c.draws == 3) continue;
        ASSERT_EQ(d[3].kind, GfxPrimitive::TriangleFan);
        std::vector<V24> bar = d[3].Vertices<V24>();
        ASSERT_EQ(bar.size(), 5u);
        // Swaps red and blue from script order to vertex order: 0x0040C0 becomes 0x7FC04000.
        const uint32_t argb = 0x7F000000u | (c.barColour & 0xFF) << 16 | (c.barColour & 0xFF00) | c.barColour >> 16;
        for (const V24& p : bar) EXPECT_EQ(p.c, argb) << c.amount << " " << c.direction;
        EXPECT_FLOAT_EQ(bar[0].x, c.x1) << c.amount << " " << c.direction;
        EXPECT_FLOAT_EQ(bar[0].y, c.y1) << c.amount << " " << c.direction;
        // Vertices 0 and 2 are opposite corners. The far one lies about one unit beyond the given
        // coordinate, and the tolerance allows for a small extra offset.
        EXPECT_NEAR(bar[2].x, c.x2 + 1, 0.02) << c.amount << " " << c.direction;   // far edge offset
        EXPECT_NEAR(bar[2].y, c.y2 + 1, 0.02) << c.amount << " " << c.direction;
    }
    // Without the back the border goes around the bar only.
    CallBuiltin("draw_healthbar", {0, 0, 100, 10, 40, kBack, kMin, kMax, 0, 0, 1});
    std::vector<Draw> d = Drawn();
    ASSERT_EQ(d.size(), 3u);   // bar, border strip, border corners
    std::vector<V16> border = d[1].Vertices<V16>();
    EXPECT_EQ(d[1].kind, GfxPrimitive::LineStrip);
    // 40 percent of a width of 100 is 40; a border around the whole back would measure 100.
    EXPECT_FLOAT_EQ(border[1].x - border[0].x, 40.0f);
}

TEST_F(ShapeBuiltins, OutlineFlagsOfRoundrectsAndTriangles)
{
    struct Case { const char* name; std::vector<Arg> args; GfxPrimitive kind; };
    // The threshold of the outline flag depends on the builtin: draw_roundrect_ext and
    // draw_triangle take anything above 0 as outline, while draw_roundrect and
    // draw_triangle_colour still fill at 0.3 and 0.2. Sharing one conversion between them would
    // break these rows.
    const Case kCases[] = {
        {"draw_roundrect_ext", {0, 0, 100, 50, 30, 30, 0.3}, GfxPrimitive::LineStrip},   // above 0: outline
        {"draw_roundrect_ext", {0, 0, 100, 50, 30, 30, 0}, GfxPrimitive::TriangleFan},
        {"draw_roundrect", {0, 0, 100, 50, 0.3}, GfxPrimitive::TriangleFan},             // not above 0.5
        {"draw_roundrect", {0, 0, 100, 50, 0.6}, GfxPrimitive::LineStrip},
        {"draw_roundrect_colour", {0, 0, 100, 50, 255, 65280, 0.3}, GfxPrimitive::TriangleFan},
        {"draw_roundrect_colour_ext", {0, 0, 100, 50, 8, 8, 255, 65280, 1}, GfxPrimitive::LineStrip},
        {"draw_triangle", {0, 0, 10, 0, 0, 10, 0.2}, GfxPrimitive::LineStrip},
        {"draw_triangle", {0, 0, 10, 0, 0, 10, 0}, GfxPrimitive::TriangleList},
        {"draw_triangle_colour", {0, 0, 10, 0, 0, 10, 255, 255, 255, 0.2}, GfxPrimitive::TriangleList},
        {"draw_rectangle", {0, 0, 10, 10, 0.4}, GfxPrimitive::TriangleList},
        {"draw_ellipse", {0, 0, 10, 20, 1}, GfxPrimitive::LineStrip},
    };
    for (const Case& c : kCases) {
        CallBuiltin(c.name, c.args);
        std::vector<Draw> d = Drawn();
        ASSERT_EQ(d.size(), 1u) << c.name;
        // The flag is the last argument in each of these cases, so it identifies the failing row.
        EXPECT_EQ(d[0].kind, c.kind) << c.name << " " << c.args.back().real;
    }
    // draw_roundrect's corners are 10 x 10: radius 5 at the precision's quarter.
    CallBuiltin("draw_roundrect", {0, 0, 100, 50, 0});
    std::vector<V24> v = Drawn().at(0).Vertices<V24>();
    ASSERT_EQ(v.size(), size_t(g_CirclePrecision + 6));
    float left = v[1].x, right = v[1].x;
    for (const V24& p : v) left = std::min(left, p.x), right = std::max(right, p.x);
    // The width is 100 plus a tiny offset, unlike the health bar, whose far edge moves by a whole
    // unit.
    EXPECT_NEAR(right - left, 100.01f, 0.02);
}

TEST_F(ShapeBuiltins, UserPrimitivesHandWholePrimitives)
{
    struct Case { double kind; int vertices; uint32_t drawn; };
    // Incomplete primitives are cut off: 5 vertices as a triangle list (4) keep 3, and as a line
    // list (2) keep 4, while a line strip (3) uses all 5. A fan (6) of 2 vertices has no triangle,
    // and kind 7 draws nothing.
    const Case kCases[] = {
        {4, 5, 3}, {4, 2, 0}, {4, 6, 6}, {2, 5, 4}, {3, 5, 5}, {1, 3, 3}, {5, 4, 4}, {6, 2, 0}, {7, 9, 0},
    };
    for (const Case& c : kCases) {
        CallBuiltin("draw_primitive_begin", {c.kind});
        for (int i = 0; i < c.vertices; ++i) CallBuiltin("draw_vertex", {double(i), double(i * 2)});
        CallBuiltin("draw_primitive_end");
        std::vector<Draw> d = Drawn();
        if (c.drawn == 0) {
            EXPECT_TRUE(d.empty()) << c.kind << " with " << c.vertices;
            continue;
        }
        ASSERT_EQ(d.size(), 1u) << c.kind;
        EXPECT_EQ(d[0].Vertices<V24>().size(), size_t(c.drawn)) << c.kind << " with " << c.vertices;
    }
    // The next draw of the same kind starts a triangle of its own: the two
    // left over vertices of the 5 never pair with it.
    CallBuiltin("draw_primitive_begin", {4});
    for (int i = 0; i < 5; ++i) CallBuiltin("draw_vertex", {100.0 + i, 0});
    CallBuiltin("draw_primitive_end");
    CallBuiltin("draw_triangle", {1, 2, 3, 4, 5, 6, 0});
    std::vector<Draw> d = Drawn();
    // Both calls are untextured triangle lists, so they share one draw: 3 vertices kept from the
    // 5, then 3 from draw_triangle.
    ASSERT_EQ(d.size(), 1u);
    std::vector<V24> v = d[0].Vertices<V24>();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[2].x, 102.0f);
    EXPECT_FLOAT_EQ(v[3].x, 1.0f);
    EXPECT_FLOAT_EQ(v[3].y, 2.0f);
}

TEST_F(ShapeBuiltins, VerticesBeyondTheLimitAreDropped)
{
    CallBuiltin("draw_primitive_begin", {1});
    for (int i = 0; i < 1002; ++i) CallBuiltin("draw_vertex_colour", {double(i), 0, 255, 0.5});
    // 1002 vertices are sent and 1001 kept, so the last one stored has x = 1000 and the one with x
    // = 1001 is gone.
    EXPECT_EQ(GR_Draw_PrimitiveVertexCount(), 1001);
    CallBuiltin("draw_primitive_end");
    std::vector<Draw> d = Drawn();
    ASSERT_EQ(d.size(), 1u);
    std::vector<V24> v = d[0].Vertices<V24>();
    ASSERT_EQ(v.size(), 1001u);
    EXPECT_FLOAT_EQ(v[1000].x, 1000.0f);
    // Red 255 moves to bits 16 to 23 and alpha 0.5 becomes 0x7F.
    EXPECT_EQ(v[0].c, 0x7FFF0000u);
}

TEST_F(ShapeBuiltins, IllegalTextureIsReportedWithoutEndingTheGame)
{
    g_ShowErrors = false;
    CallBuiltin("draw_primitive_begin_texture", {4, 5000});
    // The error is recorded but is not an aborting one; had it asked for an exit, the fixture's
    // hook would have failed the test.
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_FALSE(g_ErrorAbort);
    ASSERT_NE(g_ErrorLast, nullptr);
    EXPECT_NE(std::string(g_ErrorLast->text).find("Illegal texture supplied."), std::string::npos);
    // The primitive must still be open after the error, otherwise these vertices would produce no
    // draw.
    for (int i = 0; i < 3; ++i) CallBuiltin("draw_vertex", {double(i), 0});
    CallBuiltin("draw_primitive_end");
    std::vector<Draw> d = Drawn();
    ASSERT_EQ(d.size(), 1u);   // drawn untextured
    EXPECT_EQ(d[0].texture, nullptr);
}

// Globals, because the exit hook below is a lambda without captures.
int g_ExitRequests = 0;
std::string g_FirstReport;

// A run ends at its first report, so the first argument reported is the
// first one missing.
TEST_F(ShapeBuiltins, MissingArgumentsAreReportedInOrderAndReadAsZero)
{
    g_ShowErrors = false;
    g_ExitRequests = 0;
    g_FirstReport.clear();
    // Replaces the fixture's hook, which would fail the test. This one returns, so the builtin
    // carries on and later arguments are reported too; only the first text is kept, as g_ErrorLast
    // can change with the next report. The fixture's set-up installs its own hook again for the
    // next test.
    g_ErrorHost.exitProcess = [](int) {
        if (g_ExitRequests++ == 0 && g_ErrorLast) g_FirstReport = g_ErrorLast->text;
    };
    CallBuiltin("draw_rectangle", {5, 6});
    EXPECT_EQ(g_ExitRequests, 3);   // arguments 3, 4 and 5
    EXPECT_NE(g_FirstReport.find("draw_rectangle argument 3 incorrect type (5)"), std::string::npos) << g_FirstReport;
    // The missing numbers read as 0, including the outline flag, so a filled rectangle is still
    // drawn.
    std::vector<Draw> d = Drawn();
    ASSERT_EQ(d.size(), 1u);
    std::vector<V24> v = d[0].Vertices<V24>();
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);   // corners sorted: (0, 0) to (5, 6)
    EXPECT_FLOAT_EQ(v[0].y, 0.0f);

    // A string where a number is wanted, and the alpha missing.
    g_ExitRequests = 0;
    g_FirstReport.clear();
    // Cleared so that the second call does not start with the abort flag of the first.
    g_ErrorAbort = false;
    CallBuiltin("draw_text_ext_transformed_colour", {1, 2, "x", 3, 4, "big", 1, 0, 255, 255, 255, 255});
    EXPECT_NE(g_FirstReport.find("draw_text_ext_transformed_colour argument 6 incorrect type (1)"), std::string::npos)
        << g_FirstReport;
    // Twelve arguments are given: the sixth is a string of kind 1, and the thirteenth, the alpha,
    // is padded as undefined.
    EXPECT_EQ(g_ExitRequests, 2);   // arguments 6 and 13
}

TEST_F(ShapeBuiltins, PathDrawingReportsTheMissingPath)
{
    g_ShowErrors = false;
    CallBuiltin("draw_path", {0, 10, 10, 0});
    EXPECT_TRUE(g_ErrorOccurred);
    // A missing path is reported without aborting, and nothing reaches the device.
    EXPECT_FALSE(g_ErrorAbort);
    ASSERT_NE(g_ErrorLast, nullptr);
    EXPECT_NE(std::string(g_ErrorLast->text).find("Trying to drawn non-existing path."), std::string::npos);
    EXPECT_TRUE(Drawn().empty());
}

}  // namespace
