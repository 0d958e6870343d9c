// The plane geometry builtins and the collision queries against shapely, on
// random shapes kept away from their edges (tests/data/instances, made by
// make_shape_cases.py).
#include "InstancesFixture.h"

#include <fstream>
#include <sstream>

using namespace insttest;

namespace {

class ShapeCases : public InstancesTest {
protected:
    static double CallArgs(const std::string& name, const std::vector<double>& args)
    {
        std::vector<RValue> values;
        for (double a : args) values.push_back(RValue_MakeReal(a));
        std::vector<RValue*> ptrs;
        for (RValue& v : values) ptrs.push_back(&v);
        Value r;
        Builtin_Call(nullptr, nullptr, &r.v, int(ptrs.size()), Id(name.c_str()), ptrs.data());
        return r.v.val;
    }
};

TEST_F(ShapeCases, AgreeWithShapely)
{
    Enter();
    std::ifstream in(RUNNER_TEST_DATA "/instances/shape_cases.txt");
    ASSERT_TRUE(in) << "shape_cases.txt";
    std::string line;
    int geometry = 0, queries = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind, name;
        s >> kind >> name;
        std::vector<double> numbers;
        for (double v; s >> v;) numbers.push_back(v);
        ASSERT_FALSE(numbers.empty()) << line;
        const double expect = numbers.back();
        numbers.pop_back();
        if (kind == "G") {
            EXPECT_EQ(CallArgs(name, numbers), expect) << line;
            ++geometry;
            continue;
        }
        ASSERT_EQ(kind, "Q") << line;
        const int count = int(numbers[0]);
        std::vector<int> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(Make(kWall, float(numbers[size_t(1 + 2 * i)]), float(numbers[size_t(2 + 2 * i)]))->id);
        std::vector<double> args(numbers.begin() + 1 + 2 * count, numbers.end());
        const double want = expect < 0 ? -4 : ids[size_t(expect)];
        // The same answer from the active list, the object and its parent's
        // view of it, precise or not (the boxes have no precise masks).
        for (double obj : {double(kInstanceAll), double(kWall)})
            for (double precise : {0.0, 1.0}) {
                std::vector<double> full = args;
                full.insert(full.end(), {obj, precise, 0.0});
                EXPECT_EQ(CallArgs(name, full), want) << line << " (obj " << obj << ", precise " << precise << ")";
            }
        for (CInstance* i = g_RunRoom->activeHead; i; i = i->next) i->destroyed = true;
        g_RunRoom->RemoveDestroyed();
        ++queries;
    }
    EXPECT_EQ(geometry, 380);
    EXPECT_EQ(queries, 300);
}

}  // namespace
