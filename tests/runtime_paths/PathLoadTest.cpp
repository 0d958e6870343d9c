// The PATH loader: what a package's paths hold, stored precisions clamped,
// and broken chunks that refuse the package (run under the sanitizers).
#include "PathFixture.h"

#include "runtime/Timeline.h"

#include <functional>
#include <stdexcept>

namespace pathtest {
namespace {

using LoadTest = PathTest;

TEST_F(LoadTest, PathsComeWithTheirSettingsAndPoints)
{
    ASSERT_TRUE(Load({Record("pth_a", {{0, 0, 100}, {10, 0, 50}}, false),
                      NoPath(),
                      Record("pth_b", {{1, 2, 3}}, true, 1, 6),
                      Record("pth_c", {}, true, 7, 2)}))
        << Log();
    ASSERT_EQ(Path_Count(), 4);
    const CPath* a = Path_Data(0);
    EXPECT_EQ(a->GetNumber(), 2);
    EXPECT_FALSE(a->GetClosed());
    EXPECT_EQ(a->GetKind(), kPathStraight);
    EXPECT_EQ(a->GetPrecision(), 4);
    EXPECT_EQ(a->GetPoint(1).speed, 50.0f);
    EXPECT_FLOAT_EQ(a->GetLength(), 10.0f);
    // An empty slot keeps its id, which is why pth_b is found at 2 and not at 1.
    EXPECT_FALSE(Path_Exists(1));
    const CPath* b = Path_Data(2);
    EXPECT_EQ(b->GetKind(), kPathSmooth);
    EXPECT_TRUE(b->GetClosed());
    EXPECT_EQ(b->GetPrecision(), 6);
    EXPECT_EQ(b->GetPoint(0).y, 2.0f);
    // A kind other than 1 is straight.
    EXPECT_EQ(Path_Data(3)->GetKind(), kPathStraight);
    EXPECT_STREQ(Path_Name(3), "pth_c");
    EXPECT_EQ(Path_Find("pth_b"), 2);
}

TEST_F(LoadTest, StoredPrecisionsAreClamped)
{
    struct Case {
        uint32_t stored;
        int precision;
    };
    // The stored value is taken as a signed 32-bit number before it is clamped. 0xFFFFFFFF is -1
    // and 0x80000000 is the lowest negative number, so both give 0, while 0x7FFFFFFF is the
    // highest and gives 8.
    const Case kCases[] = {{0, 0}, {8, 8}, {9, 8}, {1000000, 8}, {0x7FFFFFFFu, 8}, {0xFFFFFFFFu, 0}, {0x80000000u, 0}};
    for (const Case& c : kCases) {
        // Frees the path of the case before, so that id 0 is the one just loaded.
        Path_FreeAll();
        // Smooth, with three points: on a straight path the precision would not change the number
        // of computed points, and the size check below would prove nothing.
        ASSERT_TRUE(Load({Record("p", {{0, 0, 100}, {50, 0, 100}, {50, 50, 100}}, true, 1, c.stored)})) << Log();
        EXPECT_EQ(Path_Data(0)->GetPrecision(), c.precision) << c.stored;
        // However large the stored value, the curve stays small.
        EXPECT_LT(Path_Data(0)->Computed().size(), 1000u) << c.stored;
    }
}

TEST_F(LoadTest, BrokenChunksRefuseThePackage)
{
    struct Case {
        const char* what;
        std::vector<pkgw::PathRecord> paths;
        // Runs on the finished bytes, when the chunk and record offsets are known. It gets the
        // test to read them from, and is null where the records are already wrong as written.
        std::function<void(LoadTest&, pkgw::Bytes&)> damage;
        const char* logged;
    };
    auto patch = [](pkgw::Bytes& b, size_t at, uint32_t v) { pkgw::SetU32(b, at, v); };
    pkgw::PathRecord tooMany = Record("p", {{0, 0, 100}});
    // pointCount replaces the number the writer would store, so the record claims more points than
    // follow it.
    tooMany.pointCount = 0x20000000u;
    pkgw::PathRecord oneMore = Record("p", {{0, 0, 100}, {1, 1, 100}});
    // Claims three points with two written. As PATH is the last chunk here, the third would lie
    // just past the end of the package.
    oneMore.pointCount = 3;
    // Many slots sharing one record of 100 points.
    std::vector<pkgw::PathRecord> shared = {Record("p", std::vector<pkgw::PathControlPoint>(100))};
    // With the first record this makes 401 slots. Once all of them point to it, the list claims
    // 401 * 100 = 40100 points. Each record is valid by itself, so only a check on the sum can
    // refuse the package.
    for (int k = 0; k < 400; ++k) shared.push_back(NoPath());
    const Case kCases[] = {
        {"shared records beyond what the package holds", shared,
         [&](LoadTest& t, pkgw::Bytes& b) {
             // The chunk data starts with a 4-byte count, so the offset of slot k stands at 4 + 4
             // * k. Slot 0 already has its record.
             for (uint32_t k = 1; k < 401; ++k) patch(b, t.m_pathChunk + 4 + 4 * k, t.m_recordOffsets[0]);
         },
         "more points than a package"},
        {"count beyond the chunk", {Record("p", {})},
         [&](LoadTest& t, pkgw::Bytes& b) { patch(b, t.m_pathChunk, 0x40000000u); }, "PATH: count"},
        {"record outside the package", {Record("p", {})},
         [&](LoadTest& t, pkgw::Bytes& b) { patch(b, t.m_pathChunk + 4, uint32_t(b.size() - 12)); },
         "PATH: record or name"},
        {"name outside the package", {Record("p", {})},
         [&](LoadTest& t, pkgw::Bytes& b) { patch(b, t.m_recordOffsets[0], uint32_t(b.size() + 40)); },
         "PATH: record or name"},
        {"point count beyond the package", {tooMany}, nullptr, "more than the package holds"},
        {"one point more than the package holds", {oneMore}, nullptr, "more than the package holds"},
    };
    for (const Case& c : kCases) {
        TestSupport_ResetRunState();
        // Set again after the reset, so that each case logs to m_log and reports its error without
        // a dialog, as after SetUp.
        g_DebugConsole = &m_log;
        g_bHeadless = true;
        // Without this, a message from an earlier case could satisfy the search below.
        m_log.Clear();
        // The offsets are appended further down. Old ones left in front would make the damage hit
        // a place taken from the previous package.
        m_recordOffsets.clear();
        // Build without loading, damage, then load.
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Broken";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        // PATH last: its last path's points end the package.
        w.AddStrings();
        std::vector<pkgw::Label> recs = pkgw::WritePATH(w, c.paths);
        m_bytes = w.Build();
        // PATH comes fourth here, after GEN8, OPTN and the strings, so its index is 3 and not 2 as
        // in Load.
        m_pathChunk = w.ChunkDataOffset(3);
        for (pkgw::Label l : recs) m_recordOffsets.push_back(l.valid() ? w.OffsetOf(l) : 0);
        if (c.damage) c.damage(*this, m_bytes);
        EXPECT_FALSE(LoadBytes()) << c.what;
        // A refused package must leave no paths behind, not even the ones that came before the
        // broken record.
        EXPECT_EQ(Path_Count(), 0) << c.what;
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.what << "\n" << Log();
    }
}

} // namespace
} // namespace pathtest

namespace pathtest {
namespace {

// The command-line writer's description of TMLN and PATH makes the same
// chunks the library does.
TEST_F(LoadTest, DescriptionsWriteTimelinesAndPaths)
{
    const char* kJson = R"({"chunks": [
        {"tag": "GEN8", "game_name": "Described"},
        {"tag": "OPTN"},
        {"tag": "TMLN", "timelines": [{"name": "tl_a", "moments": [[0, 2], [5, -1]]}, null]},
        {"tag": "PATH", "paths": [null, {"name": "pth_b", "smooth": true, "closed": false, "precision": 12,
                                         "points": [[1, 2, 100], [3.5, -4, 50]]}]},
        {"tag": "STRG"}]})";
    m_bytes = pkgw::BuildFromDescription(kJson, ".");
    // LoadBytes installs the PATH loader by itself, but the one for timelines has to be set here
    // and taken out again afterwards.
    Package_SetChunkLoader(Package_Tag("TMLN"), TimeLine_Load);
    ASSERT_TRUE(LoadBytes()) << Log();
    Package_SetChunkLoader(Package_Tag("TMLN"), nullptr);
    ASSERT_EQ(TimeLine_Count(), 2);
    EXPECT_STREQ(TimeLine_Name(0), "tl_a");
    EXPECT_EQ(TimeLine_Data(0)->GetMomentTime(1), 5);
    // A code of -1 in the description means a moment without action.
    EXPECT_TRUE(TimeLine_Data(0)->GetMomentAction(1).IsNone());
    EXPECT_FALSE(TimeLine_Exists(1));
    ASSERT_EQ(Path_Count(), 2);
    const CPath* p = Path_Data(1);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(Path_Name(1), "pth_b");
    EXPECT_EQ(p->GetKind(), kPathSmooth);
    EXPECT_FALSE(p->GetClosed());
    // The description says 12, and the loader holds it at 8.
    EXPECT_EQ(p->GetPrecision(), 8);
    EXPECT_EQ(p->GetPoint(1).x, 3.5f);
    EXPECT_EQ(p->GetPoint(1).speed, 50.0f);
    TimeLine_Shutdown();
    // A moment that is not [time, code] is refused with its place named.
    EXPECT_THROW(pkgw::BuildFromDescription(R"({"chunks": [{"tag": "TMLN", "timelines": [{"moments": [[1]]}]}]})", "."),
                 std::runtime_error);
}

} // namespace
} // namespace pathtest
