// Whole runs of the runner on packages whose SPRT chunk is broken: the
// package is refused with an "SPRT:" line and exit code 1.
#include "runtime_startup/StartupFixture.h"

#include "PackageWriter.h"
#include "graphics/GR_Window.h"
#include "runtime/RunnerPaths.h"
#include "runtime/TorvaneM.h"

#include <cstring>

namespace {

// Starts the whole runner through WinMain on small packages that are sound but for one damaged
// SPRT field, and checks the exit code and the log. The fixture keeps each run without a visible
// window and its data directory inside the test's own. The test builds the bytes anew for each
// case, overwrites a word, writes the file and runs it. An undamaged package goes first as the
// control.
class SpriteRun : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        g_bHeadless = true;
        g_bWindowOffscreen = true;
        Runner_ResetDirectories();
        setenv("XDG_DATA_HOME", Path("xdg").c_str(), 1);
    }
    void TearDown() override
    {
        Runner_ResetDirectories();
        unsetenv("XDG_DATA_HOME");
        StartupTest::TearDown();
    }
    int Run(const std::string& game)
    {
        // WinMain takes writable char pointers, so the arguments are local strings that outlive
        // the call.
        std::string a0 = "runner", a1 = "-game", a2 = game;
        char* argv[] = {a0.data(), a1.data(), a2.data()};
        return WinMain(3, argv, nullptr);
    }
};

// A field of ~1u means the first record's offset word, just after the count. When field, value and
// ofChunk are all zero nothing is written, which makes the intact case.
struct Damage {
    const char* what;
    uint32_t field;        // offset in the first record, or ~0u for the count word
    uint32_t value;
    bool ofChunk;          // value is the SPRT data offset plus this
};

TEST_F(SpriteRun, BrokenChunksExitWithOneAndSayWhy)
{
    // In a record, 4 is the width, 56 the frame count and 60 the first frame offset. The case
    // outside TPAG writes the SPRT data offset itself: inside the package, but no page entry
    // starts there.
    const Damage cases[] = {
        {"intact", 0, 0, false},
        {"count past the chunk", ~0u, 5000, false},
        {"record past the end", ~1u, 0xFFFFFF00u, false},
        {"masks past the end", 4, 8192, false},
        {"frame offset outside TPAG", 60, 0, true},
        {"frame count -2", 56, uint32_t(-2), false},
    };
    for (const Damage& d : cases) {
        // Each run starts from a fresh process's state.
        TestSupport_ResetRunState();
        // Set again after the reset, as SetUp ran only once before the loop.
        g_DebugConsole = &m_log;
        g_bHeadless = true;
        g_bWindowOffscreen = true;
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Broken";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        auto tpag = pkgw::WriteTPAG(w, {{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
        pkgw::SpriteRecord s;
        s.name = "sprBroken";
        s.width = 8, s.height = 1;
        s.frames = {0};
        s.masks = {std::vector<uint8_t>(8, 1)};
        auto recs = pkgw::WriteSPRT(w, {s}, tpag);
        w.AddStrings();
        pkgw::Bytes bytes = w.Build();
        const uint32_t chunk = w.ChunkDataOffset(size_t(w.ChunkIndex("SPRT")));
        auto put = [&](uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
        // The two markers are tested before the general branch, where they would be added to the
        // record's offset as if they were real fields.
        if (d.field == ~0u) put(chunk, d.value);
        else if (d.field == ~1u) put(chunk + 4, d.value);
        else if (d.field || d.value || d.ofChunk) put(w.OffsetOf(recs[0]) + d.field, d.ofChunk ? chunk + d.value : d.value);
        // A row packs into 1024 bytes, so 8192 rows need 8 MiB. The width alone would ask for just
        // 1024 bytes, as the record has one row.
        if (d.field == 4) put(w.OffsetOf(recs[0]) + 8, 8192);   // 8192 x 8192: the mask cannot fit
        pkgw::WriteFileBytes(Path("broken.win"), bytes);
        m_log.Clear();
        const int code = Run(Path("broken.win"));
        const std::string log = Log();
        // The control shows that the undamaged package draws no SPRT complaint, so the other cases
        // fail because of their one change. Its exit code is not compared.
        if (std::strcmp(d.what, "intact") == 0) {
            EXPECT_EQ(log.find("SPRT: "), std::string::npos) << log;
            EXPECT_EQ(log.find("Failed loading chunk SPRT"), std::string::npos) << log;
            continue;
        }
        EXPECT_EQ(code, 1) << d.what;
        EXPECT_NE(log.find("Bad game package: SPRT: "), std::string::npos) << d.what << "\n" << log;
        EXPECT_NE(log.find("Failed loading chunk SPRT"), std::string::npos) << d.what << "\n" << log;
    }
}

} // namespace
