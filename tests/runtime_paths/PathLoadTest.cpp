// The PATH loader: what a package's paths hold, stored precisions clamped,
// and broken chunks that refuse the package (run under the sanitizers).
#include "PathFixture.h"

#include <functional>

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
    const Case kCases[] = {{0, 0}, {8, 8}, {9, 8}, {1000000, 8}, {0x7FFFFFFFu, 8}, {0xFFFFFFFFu, 0}, {0x80000000u, 0}};
    for (const Case& c : kCases) {
        Path_FreeAll();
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
        std::function<void(LoadTest&, pkgw::Bytes&)> damage;
        const char* logged;
    };
    auto patch = [](pkgw::Bytes& b, size_t at, uint32_t v) { pkgw::SetU32(b, at, v); };
    pkgw::PathRecord tooMany = Record("p", {{0, 0, 100}});
    tooMany.pointCount = 0x20000000u;
    pkgw::PathRecord oneMore = Record("p", {{0, 0, 100}, {1, 1, 100}});
    oneMore.pointCount = 3;
    const Case kCases[] = {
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
        g_DebugConsole = &m_log;
        g_bHeadless = true;
        m_log.Clear();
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
        m_pathChunk = w.ChunkDataOffset(3);
        for (pkgw::Label l : recs) m_recordOffsets.push_back(l.valid() ? w.OffsetOf(l) : 0);
        if (c.damage) c.damage(*this, m_bytes);
        EXPECT_FALSE(LoadBytes()) << c.what;
        EXPECT_EQ(Path_Count(), 0) << c.what;
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.what << "\n" << Log();
    }
}

} // namespace
} // namespace pathtest
