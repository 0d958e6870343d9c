// The TMLN loader: what a package's timelines hold, and broken chunks that
// refuse the package (run under the sanitizers, so no refusal reads outside
// the package).
#include "TimelineFixture.h"

#include <functional>

namespace tltest {
namespace {

using LoadTest = TimelineTest;

// An empty slot and an empty timeline differ: slot 1 counts towards the three but has no data,
// while slot 2 has a name and data with no moments.
TEST_F(LoadTest, MomentsComeWithTheirTimesAndActions)
{
    pkgw::TimelineRecord t = Moments("tl_doors", {0, 5, 10});
    t.moments[1].codeIndex = -1;   // a moment without action
    ASSERT_TRUE(Load({t, NoTimeline(), Moments("tl_empty", {})})) << Log();
    ASSERT_EQ(TimeLine_Count(), 3);
    const CTimeLine* a = TimeLine_Data(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetMomentCount(), 3);
    EXPECT_EQ(a->GetMomentTime(2), 10);
    EXPECT_EQ(a->GetMomentAction(0).kind, TimelineAction::kEvent);
    EXPECT_TRUE(a->GetMomentAction(1).IsNone());
    EXPECT_EQ(a->GetMomentAction(2).kind, TimelineAction::kEvent);
    EXPECT_EQ(TimeLine_Data(1), nullptr);
    EXPECT_EQ(TimeLine_Data(2)->GetMomentCount(), 0);
    EXPECT_STREQ(TimeLine_Name(2), "tl_empty");
    EXPECT_TRUE(TimeLine_HasMoments(0));
    EXPECT_FALSE(TimeLine_HasMoments(2));
}

TEST_F(LoadTest, SlotsMayShareARecord)
{
    // Three slots on one record: 6 moments, well within the package.
    std::vector<pkgw::Label> recs;
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Shared";
    pkgw::WriteGEN8(w, g);
    pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
    recs = pkgw::WriteTMLN(w, {Moments("tl", {1, 2}), NoTimeline(), NoTimeline()});
    w.AddStrings();
    m_bytes = w.Build();
    // The chunk starts with a 4-byte slot count, followed by a 4-byte record offset per slot, so
    // slots 1 and 2 lie at +8 and +12. They are patched after Build, when the record's offset is
    // known.
    for (uint32_t k = 1; k < 3; ++k) pkgw::SetU32(m_bytes, w.ChunkDataOffset(2) + 4 + 4 * k, w.OffsetOf(recs[0]));
    ASSERT_TRUE(LoadBytes()) << Log();
    ASSERT_EQ(TimeLine_Count(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(TimeLine_Data(k)->GetMomentTime(1), 2) << k;
    // Each slot owns its moments.
    TimeLine_Data(1)->Clear();
    EXPECT_EQ(TimeLine_Data(2)->GetMomentCount(), 2);
}

TEST_F(LoadTest, NegativeTimesLoadInOrder)
{
    // Times are ordered as signed numbers. Read as unsigned, -1 would be 4294967295 and the 0
    // after it would look like a step back.
    ASSERT_TRUE(Load({Moments("tl", {-20, -1, 0, 2147483647})})) << Log();
    EXPECT_EQ(TimeLine_Data(0)->GetMomentTime(0), -20);
    EXPECT_EQ(TimeLine_Data(0)->GetMomentTime(3), 2147483647);
}

TEST_F(LoadTest, BrokenChunksRefuseThePackage)
{
    constexpr size_t kTmlnChunk = 2;   // GEN8, OPTN, TMLN
    struct Case {
        const char* what;
        std::vector<pkgw::TimelineRecord> timelines;
        // Damages the built bytes: the writer, the record labels, the bytes.
        std::function<void(pkgw::PackageWriter&, const std::vector<pkgw::Label>&, pkgw::Bytes&)> damage;
        const char* logged;
    };
    auto patch = [](pkgw::Bytes& b, size_t at, uint32_t v) { pkgw::SetU32(b, at, v); };
    pkgw::TimelineRecord tooMany = Moments("tl", {1, 2});
    tooMany.momentCount = 0x10000000u;
    // Many slots sharing one record of 100 moments.
    std::vector<pkgw::TimelineRecord> shared = {Moments("tl_shared", std::vector<int32_t>(100, 0))};
    // Rising times keep the record valid by itself, so the refusal has to come from the sum over
    // the slots: 401 slots of 100 moments make 40100.
    for (int k = 0; k < 100; ++k) shared[0].moments[size_t(k)].time = k;
    for (int k = 0; k < 400; ++k) shared.push_back(NoTimeline());
    // In the case "count beyond the chunk", 0x40000000 slots of 4 bytes make 2^32, which is 0 in
    // 32 bits, so a check on a wrapped product would miss it.
    const Case kCases[] = {
        {"shared records beyond what the package holds", shared,
         [&](pkgw::PackageWriter& w, auto& recs, pkgw::Bytes& b) {
             for (uint32_t k = 1; k < 401; ++k) patch(b, w.ChunkDataOffset(kTmlnChunk) + 4 + 4 * k, w.OffsetOf(recs[0]));
         },
         "more moments than a package"},
        {"count beyond the chunk", {Moments("tl", {1})},
         [&](pkgw::PackageWriter& w, auto&, pkgw::Bytes& b) { patch(b, w.ChunkDataOffset(kTmlnChunk), 0x40000000u); },
         "TMLN: count"},
        {"record outside the package", {Moments("tl", {1})},
         [&](pkgw::PackageWriter& w, auto&, pkgw::Bytes& b) {
             // The offset itself lies inside the package, but with two bytes left not even the
             // first 4-byte field fits.
             patch(b, w.ChunkDataOffset(kTmlnChunk) + 4, uint32_t(b.size() - 2));
         },
         "TMLN: record or name"},
        {"name outside the package", {Moments("tl", {1})},
         [&](pkgw::PackageWriter& w, auto& recs, pkgw::Bytes& b) { patch(b, w.OffsetOf(recs[0]), 0xFFFFFFF0u); },
         "TMLN: record or name"},
        {"moment count beyond the package", {tooMany}, nullptr, "more moments than a package"},
        {"moments one past the package's end", {Moments("tl", {1})},
         [&](pkgw::PackageWriter& w, auto& recs, pkgw::Bytes& b) {
             const uint32_t at = w.OffsetOf(recs[0]);
             // Moments start 8 bytes into the record and take 8 bytes each. With 100 bytes left,
             // 100 / 8 = 12 fit and the count becomes 13.
             patch(b, at + 4, uint32_t((b.size() - at - 8) / 8 + 1));
         },
         "more than the package holds"},
        {"equal times", {Moments("tl", {3, 3})}, nullptr, "does not come after"},
        {"falling times", {Moments("tl", {5, 9, 2})}, nullptr, "does not come after"},
        {"action list outside the package", {Moments("tl", {1})},
         [&](pkgw::PackageWriter& w, auto& recs, pkgw::Bytes& b) {
             // The first moment begins at +8 with its time, so +12 holds the offset of its action
             // list.
             patch(b, w.OffsetOf(recs[0]) + 12, uint32_t(b.size() + 64));
         },
         "outside the package"},
        {"action record outside the package", {Moments("tl", {1})},
         [&](pkgw::PackageWriter& w, auto& recs, pkgw::Bytes& b) {
             const uint32_t list = pkgw::GetU32(b, w.OffsetOf(recs[0]) + 12);
             // The list holds a count and then the record offsets. This one points into the last 8
             // bytes, too few for an action record, so checking the start alone is not enough.
             patch(b, list + 4, uint32_t(b.size() - 8));
         },
         "outside the package"},
        {"action count beyond the package", {Moments("tl", {1})},
         [&](pkgw::PackageWriter& w, auto& recs, pkgw::Bytes& b) {
             const uint32_t list = pkgw::GetU32(b, w.OffsetOf(recs[0]) + 12);
             patch(b, list, 0x7FFFFFFFu);
         },
         "outside the package"},
    };
    for (const Case& c : kCases) {
        // SetUp runs once for the whole test, so each case resets the run state itself and then
        // sets console, headless flag and handlers again.
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        g_bHeadless = true;
        UseHandlers({Note});
        m_log.Clear();
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Broken";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        std::vector<pkgw::Label> recs = pkgw::WriteTMLN(w, c.timelines);
        w.AddStrings();
        m_bytes = w.Build();
        // The finished bytes are damaged, since the offsets are known only after Build. Cases
        // without a damage function carry their fault in the records given to the writer.
        if (c.damage) c.damage(w, recs, m_bytes);
        EXPECT_FALSE(LoadBytes()) << c.what;
        // Slots read before the fault was met must not stay in the table.
        EXPECT_EQ(TimeLine_Count(), 0) << c.what;
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.what << "\n" << Log();
    }
}

} // namespace
} // namespace tltest
