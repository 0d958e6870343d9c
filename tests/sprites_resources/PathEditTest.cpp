// The path editing builtins against a single-precision model of the edits
// (tests/data/sprites_resources/path_edits.txt, made by the script beside it):
// rotate about the bounding box's centre, mirror, flip, rescale, shift and
// append give exactly the model's points. The model rounds the cosine and
// sine correctly; where the C library's single-precision sine or cosine lands
// on the neighbouring float, that case is held to a few units in the last
// place instead.
#include "ResourceFixture.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using namespace restest;

struct EditCase {
    std::string op;
    double a = 0, b = 0;
    float c = 0, s = 0;
    std::vector<PathPoint> in, more, out;
};

std::vector<PathPoint> ReadPoints(std::istringstream& s)
{
    int n = 0;
    s >> n;
    std::vector<PathPoint> pts(size_t(n > 0 ? n : 0));
    for (PathPoint& p : pts) s >> p.x >> p.y >> p.speed;
    return pts;
}

std::vector<EditCase> ReadCases()
{
    std::vector<EditCase> cases;
    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/sprites_resources/path_edits.txt");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "case") {
            cases.emplace_back();
            s >> cases.back().op >> cases.back().a >> cases.back().b >> cases.back().c >> cases.back().s;
        } else if (tag == "in") {
            cases.back().in = ReadPoints(s);
        } else if (tag == "more") {
            cases.back().more = ReadPoints(s);
        } else if (tag == "out") {
            cases.back().out = ReadPoints(s);
        }
    }
    return cases;
}

int NewPath(const std::vector<PathPoint>& pts)
{
    int id = int(ResourceTest::Call("path_add").v.val);
    for (const PathPoint& p : pts)
        ResourceTest::Call("path_add_point", {double(id), double(p.x), double(p.y), double(p.speed)});
    return id;
}

class PathEdits : public ResourceTest {};

TEST_F(PathEdits, AgreeWithTheSinglePrecisionModel)
{
    const std::vector<EditCase> cases = ReadCases();
    ASSERT_EQ(cases.size(), 240u);
    int n = 0, exactRotations = 0, nearRotations = 0;
    for (const EditCase& c : cases) {
        const std::string where = c.op + " case " + std::to_string(n++);
        const int id = NewPath(c.in);
        if (c.op == "append")
            Call("path_append", {double(id), double(NewPath(c.more))});
        else if (c.op == "rotate")
            Call("path_rotate", {double(id), c.a});
        else if (c.op == "rescale")
            Call("path_rescale", {double(id), c.a, c.b});
        else if (c.op == "shift")
            Call("path_shift", {double(id), c.a, c.b});
        else
            Call(("path_" + c.op).c_str(), {double(id)});
        bool exact = true;
        if (c.op == "rotate") {
            const float angle = float(c.a) * 3.1415927f / 180.0f;
            exact = std::cos(angle) == c.c && std::sin(angle) == c.s;
            ++(exact ? exactRotations : nearRotations);
        }
        const CPath* path = Path_Data(id);
        ASSERT_NE(path, nullptr) << where;
        ASSERT_EQ(path->GetNumber(), int(c.out.size())) << where;
        for (int i = 0; i < path->GetNumber(); ++i) {
            const PathPoint& got = path->GetPoint(i);
            const PathPoint& want = c.out[size_t(i)];
            if (exact) {
                EXPECT_EQ(got.x, want.x) << where << " point " << i;
                EXPECT_EQ(got.y, want.y) << where << " point " << i;
            } else {
                EXPECT_NEAR(got.x, want.x, 4e-7 * 2048) << where << " point " << i;
                EXPECT_NEAR(got.y, want.y, 4e-7 * 2048) << where << " point " << i;
            }
            EXPECT_EQ(got.speed, want.speed) << where << " point " << i;
        }
    }
    // Most turns meet the model exactly.
    EXPECT_GT(exactRotations, 3 * nearRotations);
    EXPECT_EQ(Out(), "");
}

} // namespace
