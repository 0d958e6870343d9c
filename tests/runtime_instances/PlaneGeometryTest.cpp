// The plane geometry builtins on their boundary rules.
#include "InstancesFixture.h"

using namespace insttest;

namespace {

// Each table row holds a builtin's name, its flat argument list and the exact number expected
// back. One helper wraps the arguments and makes the call with no self or other instance. No room
// is entered, since these functions work on their arguments alone.
class PlaneGeometry : public InstancesTest {};

double Geometry(const char* name, const std::vector<double>& args)
{
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_MakeReal(a));
    // The pointers are taken in a second loop, once the vector has its final size: a push_back
    // that reallocates would leave earlier pointers dangling.
    std::vector<RValue*> ptrs;
    for (RValue& v : values) ptrs.push_back(&v);
    Value r;
    int id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    Builtin_Call(nullptr, nullptr, &r.v, int(ptrs.size()), id, ptrs.data());
    // The kind is tested because the number is read straight from the value, which means something
    // only for a real.
    EXPECT_EQ(r.v.kind, VALUE_REAL) << name;
    return r.v.val;
}

TEST_F(PlaneGeometry, BoundaryRules)
{
    struct Case {
        const char* what;
        const char* name;
        std::vector<double> args;
        double expect;
    };
    // The tested shape comes first in the arguments, then the one it is held against. For the
    // rectangle tests 1 means wholly inside, 2 partly overlapping and 0 no overlap, so a source
    // that encloses the destination gives 2. In the backwards circle row x spans 9 to 30: the
    // nearest point (9, 0) is within radius 10 but the far corners are not, hence 2. The point (3,
    // 4) lies exactly 5 from the centre and counts as inside, while (3, 4.01) does not.
    const Case cases[] = {
        {"rectangle with itself", "rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"rectangles sharing only an edge", "rectangle_in_rectangle", {0, 0, 10, 10, 10, 0, 20, 10}, 2},
        {"destination inside the source", "rectangle_in_rectangle", {0, 0, 10, 10, 2, 2, 8, 8}, 2},
        {"corners given backwards", "rectangle_in_rectangle", {10, 10, 0, 0, -1, -1, 11, 11}, 1},
        {"apart", "rectangle_in_rectangle", {0, 0, 10, 10, 11, 0, 20, 10}, 0},
        {"circle centre inside a larger rectangle", "rectangle_in_circle", {0, 0, 100, 100, 50, 50, 10}, 2},
        {"rectangle inside the circle", "rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 10}, 1},
        {"rectangle beyond the circle", "rectangle_in_circle", {20, 20, 30, 30, 0, 0, 10}, 0},
        {"rectangle given backwards, nearest edge inside", "rectangle_in_circle", {30, 5, 9, -5, 0, 0, 10}, 2},
        {"triangle vertex P1", "point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},
        {"triangle vertex P2", "point_in_triangle", {10, 0, 0, 0, 10, 0, 0, 10}, 0},
        {"on the edge P2-P3", "point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0},
        {"inside", "point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"a triangle without area holds nothing", "point_in_triangle", {5, 5, 0, 0, 10, 10, 20, 20}, 0},
        {"not even its first vertex", "point_in_triangle", {0, 0, 0, 0, 10, 10, 20, 20}, 0},
        {"rectangle inside the triangle", "rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle over an edge", "rectangle_in_triangle", {4, 4, 6, 6, 0, 0, 10, 0, 0, 10}, 2},
        {"triangle inside the rectangle", "rectangle_in_triangle", {-5, -5, 20, 20, 0, 0, 10, 0, 0, 10}, 0},
        {"point on the rectangle's corner", "point_in_rectangle", {10, 10, 0, 0, 10, 10}, 1},
        {"corners not reordered", "point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0},
        {"point on the circle", "point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"point just outside", "point_in_circle", {3, 4.01, 0, 0, 5}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Geometry(c.name, c.args), c.expect) << c.what;
}

}  // namespace
