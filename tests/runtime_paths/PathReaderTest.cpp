// The timeline and path tables of a package with the loaders' edge cases
// agree with the independent Python reader (edge.expect, made by
// tests/data/runtime_paths/make_edge.sh from edge.win); the same package
// seeds the TMLN and PATH fuzz target.
#include "PathFixture.h"
#include "runtime/Timeline.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pathtest {
namespace {

// Empty slots, equal names, negative and huge times, a moment without
// action, a smooth closed path, an empty path, a huge stored precision.
pkgw::Bytes EdgePackage()
{
    // The bytes are compared with a stored file, so the same calls must give the same package on
    // each run. A change to any value here calls for a new edge.win and edge.expect.
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Edges";
    pkgw::WriteGEN8(w, g);
    std::vector<pkgw::TimelineRecord> t(4);
    t[0].name = "tl_twin";
    // Times are signed 32-bit values: one lies below zero and one is the largest possible. The
    // third moment has code -1, which means no action.
    t[0].moments = {{-7, 0}, {0, 3}, {5, -1}, {2147483647, 9}};
    t[1].present = false;
    t[2].name = "tl_twin";
    t[3].name = "tl_one";
    t[3].moments = {{60, 1}};
    pkgw::WriteTMLN(w, t);
    std::vector<pkgw::PathRecord> p(4);
    p[0].name = "pth_square";
    p[0].points = {{0, 0, 100}, {64, 0, 50}, {64, 64, 100}, {0, 64, 25.5f}};
    p[1].present = false;
    p[2].name = "pth_round";
    p[2].kind = 1;
    // Does not fit a signed 32-bit number: read as one it is -294967296, so the loader clamps it
    // to 0 and not to 8.
    p[2].precision = 4000000000u;
    p[2].points = {{-3.25f, 8, 100}, {40, -12.5f, 0}, {7, 7, 200}};
    p[3].name = "pth_empty";
    // Neither 0 nor 1, so it has to load as a straight path.
    p[3].kind = 5;
    p[3].closed = false;
    pkgw::WritePATH(w, p);
    w.AddStrings();
    return w.Build();
}

// Timelines are loaded here as well as paths, so they are shut down before the base tear-down goes
// on to free the paths.
class PathReader : public PathTest {
protected:
    void TearDown() override
    {
        TimeLine_Shutdown();
        PathTest::TearDown();
    }
};

TEST_F(PathReader, TablesAgreeWithTheIndependentReader)
{
    TErrStreamConsole& log = m_log;
    const std::string dir = std::string(RUNNER_TEST_DATA) + "/runtime_paths/";
    // With this variable set, the test first writes the stored package and the fuzz seed anew. The
    // comparison below then reads the file just written, so it passes, but edge.expect is not
    // remade here.
    if (std::getenv("RUNNER_WRITE_SEEDS")) {
        pkgw::WriteFileBytes(dir + "edge.win", EdgePackage());
        pkgw::WriteFileBytes(std::string(RUNNER_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_paths/edge.win", EdgePackage());
    }
    const pkgw::Bytes stored = pkgw::ReadFileBytes(dir + "edge.win");
    // edge.expect was made from edge.win. If the writer's output differs, the facts would describe
    // another package, so the test stops here.
    ASSERT_EQ(stored, EdgePackage()) << "edge.win is not what the writer makes now: run make_edge.sh";
    ASSERT_TRUE(Package_Adopt(stored.data(), stored.size()));
    std::string error;
    // The walk fills the chunk list that Find searches below, so it has to come before the
    // loaders. They are called directly here, without the two passes that LoadBytes runs.
    ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
    ASSERT_TRUE(TimeLine_Load(*g_Package.Find(Package_Tag("TMLN")), g_Package.data, g_Package.size))
        << TestSupport_ConsoleText(log);
    ASSERT_TRUE(Path_Load(*g_Package.Find(Package_Tag("PATH")), g_Package.data, g_Package.size))
        << TestSupport_ConsoleText(log);
    EXPECT_EQ(TimeLine_Count(), 4);
    EXPECT_EQ(Path_Count(), 4);

    std::ifstream f(dir + "edge.expect");
    ASSERT_TRUE(f);
    std::string line;
    int checked = 0;
    // How many moments and points have been read for each of the four slots. The counters give the
    // next expected index and, at the end, the totals.
    std::vector<int> moments(4, 0), points(4, 0);
    // Each line holds a tag, a slot index and a key, followed by the values of that key.
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string tag, key;
        int index = -1;
        in >> tag >> index >> key;
        if (tag == "tmln") {
            const CTimeLine* t = TimeLine_Data(index);
            ASSERT_NE(t, nullptr) << line;
            if (key == "name") {
                std::string name;
                in >> name;
                // The name is read up to the next white space, so the names in the package must
                // not contain any.
                EXPECT_STREQ(TimeLine_Name(index), name.c_str()) << line;
            } else if (key == "moment") {
                int32_t time = 0;
                std::string code;
                in >> time >> code;
                // Moment lines carry no index of their own. Their order in the file is the index,
                // so both readers must list the moments in the same order.
                const int k = moments[size_t(index)]++;
                EXPECT_EQ(t->GetMomentTime(k), time) << line;
                // Without code in the package no moment has code to run;
                // a moment without action stays one.
                EXPECT_EQ(t->GetMomentAction(k).IsNone(), code == "none") << line;
            } else {
                ADD_FAILURE() << "unknown key: " << line;
            }
        } else if (tag == "path") {
            const CPath* p = Path_Data(index);
            ASSERT_NE(p, nullptr) << line;
            if (key == "name") {
                std::string name;
                in >> name;
                EXPECT_STREQ(Path_Name(index), name.c_str()) << line;
            } else if (key == "kind") {
                uint32_t kind = 0;
                in >> kind;
                // The file holds the kind as stored, and the loader's rule is applied here: the 5
                // of pth_empty is expected to be straight.
                EXPECT_EQ(p->GetKind(), kind == 1 ? kPathSmooth : kPathStraight) << line;
            } else if (key == "closed") {
                int closed = 0;
                in >> closed;
                EXPECT_EQ(int(p->GetClosed()), closed) << line;
            } else if (key == "precision") {
                uint32_t precision = 0;
                in >> precision;
                // Stored values are clamped as the builtin clamps them.
                EXPECT_EQ(p->GetPrecision(), std::clamp(int32_t(precision), 0, 8)) << line;
            } else if (key == "point") {
                int k = -1;
                float x = 0, y = 0, speed = 0;
                in >> k >> x >> y >> speed;
                // Point lines do carry their index. It must match the counter, so a point left
                // out, repeated or out of order is noticed.
                EXPECT_EQ(k, points[size_t(index)]++) << line;
                EXPECT_EQ(p->GetPoint(k).x, x) << line;
                EXPECT_EQ(p->GetPoint(k).y, y) << line;
                EXPECT_EQ(p->GetPoint(k).speed, speed) << line;
            } else {
                ADD_FAILURE() << "unknown key: " << line;
            }
        } else {
            // Lines with another tag are skipped and not counted.
            continue;
        }
        ++checked;
    }
    // Three names and five moments; four facts of each of three paths and
    // seven points.
    EXPECT_EQ(checked, 3 + 5 + 3 * 4 + 7) << "facts of the three timelines and three paths";
    for (int i = 0; i < 4; ++i) {
        // The opposite check: a moment the loader made but the file does not list shows up here.
        // The empty slot must have had no lines, so 0 is expected for it.
        EXPECT_EQ(moments[size_t(i)], TimeLine_Exists(i) ? TimeLine_Data(i)->GetMomentCount() : 0) << i;
        EXPECT_EQ(points[size_t(i)], Path_Exists(i) ? Path_Data(i)->GetNumber() : 0) << i;
    }
}

} // namespace
} // namespace pathtest
