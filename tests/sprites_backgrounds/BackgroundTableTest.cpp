// The background table from BGND chunks made with the package writer: empty
// slots, names, sizes from the entries, the records the loader refuses, and
// the backgrounds made at run time (empty slots, colours, gradients, copies).
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Texture.h"
#include "runtime/LoadGameData.h"
#include "sprites/Background.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises the background table without a graphics device: packages are assembled in memory, put
// through both loader passes and examined through the Background_ functions. Building and loading
// are separate steps, so a test can overwrite words of the finished bytes in between and watch the
// load being refused. Other tests add, delete, assign, copy and paint slots at run time. Table,
// entry registry and console are global, so the fixture sets them up and clears them around each
// test.
pkgw::BackgroundRecord Record(const std::string& name, int entry = 0)
{
    pkgw::BackgroundRecord b;
    b.name = name;
    b.entry = entry;
    return b;
}

// The members are public because the damage functions in one test reach them through a plain
// BackgroundTable reference, which protected access would not allow from a derived test class.
class BackgroundTable : public ::testing::Test {
public:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        // Registered by hand, as this fixture does not call Runner_Connect.
        Package_SetChunkLoader(Package_Tag("BGND"), Background_Load);
    }
    void TearDown() override
    {
        // Table first, registry second: the backgrounds refer to entries.
        Background_Init();
        GR_TPE_ClearRegistry();
        TestSupport_ResetRunState();
    }

    // Entry 0 is 40 x 30 untrimmed, entry 1 a 2 x 2 trim of a 6 x 5 frame.
    void Build(const std::vector<pkgw::BackgroundRecord>& backgrounds)
    {
        // A new writer for each call, so a test that builds in a loop does not append to the
        // previous package. It stays alive after Build because BgndData asks it where the chunk
        // ended up.
        m_writer = std::make_unique<pkgw::PackageWriter>();
        pkgw::PackageWriter& w = *m_writer;
        pkgw::Gen8Info g;
        g.gameName = "Backgrounds";
        pkgw::WriteGEN8(w, g);
        m_tpag = pkgw::WriteTPAG(w, {{0, 0, 40, 30, 0, 0, 40, 30, 40, 30, 0}, {40, 0, 2, 2, 3, 1, 2, 2, 6, 5, 0}});
        m_records = pkgw::WriteBGND(w, backgrounds, m_tpag);
        w.AddStrings();
        m_bytes = w.Build();
    }
    bool LoadBuilt()
    {
        // Each step runs only if the one before succeeded, so a refusal anywhere makes this false.
        // Patches to m_bytes belong before this call.
        return Package_Adopt(m_bytes.data(), m_bytes.size()) && LoadGameData_FirstPass(g_Package.data, g_Package.size) &&
               LoadGameData_ProcessChunks(g_Package.data, g_Package.size);
    }
    bool Load(const std::vector<pkgw::BackgroundRecord>& backgrounds)
    {
        Build(backgrounds);
        return LoadBuilt();
    }
    // Copies with memcpy because the offset need not be aligned; at + 4 must not pass the end of
    // m_bytes.
    void Patch(uint32_t at, uint32_t value) { std::memcpy(m_bytes.data() + at, &value, 4); }
    // Offset of the chunk's first data word, which holds the slot count.
    uint32_t BgndData() const { return m_writer->ChunkDataOffset(size_t(m_writer->ChunkIndex("BGND"))); }
    // After the count comes one word per slot with the package offset of its record: slot 1 is
    // read at BgndData() + 8. Only meaningful after Build.
    uint32_t RecordAt(size_t i) const
    {
        uint32_t v;
        std::memcpy(&v, m_bytes.data() + BgndData() + 4 + 4 * i, 4);
        return v;
    }
    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    TErrStreamConsole m_log;
    std::unique_ptr<pkgw::PackageWriter> m_writer;
    std::vector<pkgw::Label> m_tpag, m_records;
    pkgw::Bytes m_bytes;
};

TEST_F(BackgroundTable, EmptySlotsNamesAndSizes)
{
    // Entry -1 means no texture page entry, which is why the size checked further down is 0 x 0.
    pkgw::BackgroundRecord flags = Record("bgFlags", -1);
    flags.transparent = flags.smooth = flags.preload = true;
    pkgw::BackgroundRecord empty;
    empty.present = false;
    // Slots in order: 0 and 2 share a name but not an entry, 1 is empty, 3 differs from them only
    // in case, 4 has the flags.
    ASSERT_TRUE(Load({Record("bgTwin"), empty, Record("bgTwin", 1), Record("BGTWIN"), flags})) << Log();
    EXPECT_EQ(Background_Count(), 5);
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_EQ(Background_Data(1), nullptr);
    EXPECT_STREQ(Background_Name(1), "<undefined>");
    EXPECT_STREQ(Background_Name(5), "<undefined>");
    EXPECT_STREQ(Background_Name(-1), "<undefined>");
    EXPECT_STREQ(Background_Name(3), "BGTWIN");
    EXPECT_EQ(Background_Find("bgTwin"), 0) << "the lower of two equal names";
    EXPECT_EQ(Background_Find("BGTWIN"), 3) << "case-sensitive";
    EXPECT_EQ(Background_Find("bgtwin"), -1);
    EXPECT_EQ(Background_Find(nullptr), -1);

    const CBackground* b0 = Background_Data(0);
    ASSERT_NE(b0, nullptr);
    EXPECT_EQ(b0->GetWidth(), 40);
    EXPECT_EQ(b0->GetHeight(), 30);
    EXPECT_FALSE(b0->GetTransparent() || b0->GetSmooth() || b0->GetPreload());
    EXPECT_EQ(b0->GetTexture(), GR_TPE_ToValue(b0->GetPageEntry()));
    EXPECT_EQ(b0->GetBitmap(), nullptr);
    const CBackground* trimmed = Background_Data(2);
    EXPECT_EQ(trimmed->GetWidth(), 6) << "the untrimmed size of the entry";
    EXPECT_EQ(trimmed->GetHeight(), 5);
    const CBackground* f = Background_Data(4);
    EXPECT_TRUE(f->GetTransparent() && f->GetSmooth() && f->GetPreload());
    EXPECT_EQ(f->GetPageEntry(), nullptr);
    EXPECT_EQ(f->GetWidth(), 0) << "no entry: 0 x 0";
    EXPECT_EQ(f->GetHeight(), 0);
    EXPECT_EQ(f->GetTexture(), -1);

    // Start at -1 so that the values seen afterwards must have been written by the call.
    int w = -1, h = -1;
    EXPECT_TRUE(Background_Size(2, &w, &h));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 5);
    EXPECT_FALSE(Background_Size(1, &w, &h));
}

TEST_F(BackgroundTable, ABadRecordRefusesThePackage)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and get the fixture as their
        // parameter.
        void (*damage)(BackgroundTable& t);
        const char* message;
    };
    // Each case spoils one word of an otherwise good package: the count, slot 0's record offset,
    // record 0's entry offset at +16, or record 1's name offset at +0. The entry aimed at record 0
    // itself lies within the package, so a bounds check alone would let it through.
    const Case cases[] = {
        {"count past the chunk", [](BackgroundTable& t) { t.Patch(t.BgndData(), 1000000); }, "BGND: count"},
        {"record past the package",
         [](BackgroundTable& t) { t.Patch(t.BgndData() + 4, uint32_t(t.m_bytes.size() - 8)); },
         "lies outside the package"},
        {"entry past the package",
         [](BackgroundTable& t) { t.Patch(t.RecordAt(0) + 16, uint32_t(t.m_bytes.size() - 4)); },
         "is not a TPAG record"},
        {"entry inside the package but not a TPAG record",
         [](BackgroundTable& t) { t.Patch(t.RecordAt(0) + 16, t.RecordAt(0)); }, "is not a TPAG record"},
        {"name outside the package",
         [](BackgroundTable& t) { t.Patch(t.RecordAt(1), uint32_t(t.m_bytes.size() + 100)); },
         "has no name inside the package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a message from an earlier case cannot satisfy this one.
        m_log.Clear();
        // Building again also undoes the damage of the previous case.
        Build({Record("bgA"), Record("bgB", 1)});
        c.damage(*this);
        EXPECT_FALSE(LoadBuilt());
        EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
        // In the case of the bad name, slot 0 is sound and only slot 1 is spoilt, yet no
        // background may remain: the load is all or nothing.
        EXPECT_EQ(Background_Count(), 0) << "a refused package leaves no table";
        // TearDown runs only once, after the last case, so the table and registry are emptied here
        // between cases.
        Background_Init();
        GR_TPE_ClearRegistry();
    }
}

TEST_F(BackgroundTable, TheWriterRefusesAnEntryItDoesNotHave)
{
    // The fixture writes entries 0 and 1, so 2 is the first one missing. The exception leaves
    // Build, and nothing reaches the loader.
    EXPECT_THROW(Build({Record("bgA", 2)}), std::runtime_error);
}

TEST_F(BackgroundTable, RunTimeSlotsDeleteDuplicateAssign)
{
    ASSERT_TRUE(Load({Record("bgA"), Record("bgB", 1)})) << Log();
    // The new slot goes at the end, and its index becomes part of its name: slot 2 here, slot 3
    // for the duplicate below.
    const int n = Background_AddEmpty();
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(Background_Name(n), "__newbackground2");
    EXPECT_EQ(Background_Data(n)->GetWidth(), 0);
    EXPECT_EQ(Background_Data(n)->GetTexture(), -1);

    // Deleting empties the slot and keeps its place, so slot 2 keeps its index and slot 1 can be
    // filled again by the assign below.
    EXPECT_TRUE(Background_Delete(1));
    EXPECT_FALSE(Background_Delete(1)) << "already empty";
    EXPECT_FALSE(Background_Delete(7));
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_EQ(Background_Find("bgB"), -1);
    EXPECT_EQ(Background_Count(), 3) << "the table never shrinks";

    EXPECT_FALSE(Background_Assign(0, 1)) << "source slot empty";
    EXPECT_EQ(Background_Data(0)->GetWidth(), 40) << "a refused assign changes nothing";
    EXPECT_FALSE(Background_Assign(3, 0)) << "destination outside the table";
    EXPECT_FALSE(Background_Assign(-1, 0));
    EXPECT_TRUE(Background_Assign(1, 0)) << "an empty destination gets a new background";
    EXPECT_TRUE(Background_Exists(1));
    EXPECT_EQ(Background_Data(1)->GetWidth(), 40);
    EXPECT_EQ(Background_Data(1)->GetPageEntry(), Background_Data(0)->GetPageEntry()) << "the entry is shared";
    EXPECT_STREQ(Background_Name(1), "<undefined>") << "the destination keeps its (absent) name";

    EXPECT_EQ(Background_Duplicate(9), -1);
    // The failed duplicate must not leave an empty slot behind.
    EXPECT_EQ(Background_Count(), 3);
    const int d = Background_Duplicate(0);
    EXPECT_EQ(d, 3);
    EXPECT_STREQ(Background_Name(d), "__newbackground3");
    EXPECT_EQ(Background_Data(d)->GetWidth(), 40);
    EXPECT_EQ(Background_Data(d)->GetHeight(), 30);
}

TEST_F(BackgroundTable, ADuplicateWhosePageCannotBeReadKeepsDrawingFromIt)
{
    // No texture page is loaded (no device, no TXTR): the copy cannot read
    // the pixels back, so it stays a copy that shares the source's entry.
    ASSERT_TRUE(Load({Record("bgA"), Record("bgTrim", 1)})) << Log();
    const int d = Background_Duplicate(1);
    ASSERT_GE(d, 0);
    CBackground* copy = Background_Data(d);
    EXPECT_EQ(copy->GetPageEntry(), Background_Data(1)->GetPageEntry());
    EXPECT_EQ(copy->GetBitmap(), nullptr);
    EXPECT_EQ(copy->GetWidth(), 6);
    EXPECT_EQ(copy->GetHeight(), 5);
    EXPECT_FALSE(copy->CopyFromPage());

    const int c = Background_AddEmpty();
    EXPECT_FALSE(Background_Data(c)->CopyFromPage()) << "neither a bitmap nor an entry: stays empty";
    // Colours carry red in the low byte while pixels are ARGB, so 0x0000FF is red and reads back
    // as 0xFFFF0000.
    Background_Data(c)->CreateColour(2, 2, 0x0000FF, false);
    EXPECT_FALSE(Background_Data(c)->CopyFromPage()) << "already has its own bitmap";
    EXPECT_EQ(Background_Data(c)->GetBitmap()->Pixel(1, 1), 0xFFFF0000u);

    // Alpha from another background needs own bitmaps on both sides.
    m_log.Clear();
    // Slot 1 still draws from its entry and has no bitmap of its own, so the call only logs.
    Background_Data(1)->SetAlphaFrom(*Background_Data(c));
    EXPECT_EQ(Log(), "Both bitmaps need to be duplicated first\n");
    const int grey = Background_AddEmpty();
    Background_Data(grey)->CreateColour(2, 2, 0x303030, false);
    // Now both sides have bitmaps. The grey's 0x30 replaces the alpha of 0xFF, and the red
    // underneath stays as it was.
    Background_Data(c)->SetAlphaFrom(*Background_Data(grey));
    EXPECT_EQ(Background_Data(c)->GetBitmap()->Pixel(1, 1), 0x30FF0000u) << "alpha min(255, grey 0x30)";
}

TEST_F(BackgroundTable, ColoursAndGradients)
{
    // No package is loaded: a run-time slot can be added to an empty table.
    const int c = Background_AddEmpty();
    CBackground* b = Background_Data(c);
    // The bytes swap ends on the way to the pixel: 0x332211 has red 0x11, green 0x22 and blue
    // 0x33, giving 0xFF112233.
    b->CreateColour(0, 0, 0x00332211, false);
    EXPECT_EQ(b->GetWidth(), 0) << "reads 0 x 0";
    EXPECT_EQ(b->GetHeight(), 0);
    ASSERT_NE(b->GetBitmap(), nullptr);
    EXPECT_EQ(b->GetBitmap()->GetWidth(), 1) << "while its bitmap is 1 x 1";
    EXPECT_EQ(b->GetBitmap()->GetHeight(), 1);
    EXPECT_EQ(b->GetBitmap()->Pixel(0, 0), 0xFF112233u);
    EXPECT_FALSE(b->GetTransparent() || b->GetSmooth());

    b->CreateGradient(4, 1, 0x000000, 0xFFFFFF, 0, false);
    ASSERT_NE(b->GetBitmap(), nullptr);
    EXPECT_EQ(b->GetWidth(), 4);
    // The step is 255 / 4, by the width and not the width less one: 0, 63.75, 127.5 and 191.25
    // round to 0x00, 0x40, 0x80 and 0xBF, so the last pixel stops short of white.
    const uint32_t expect[4] = {0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFBFBFBFu};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b->GetBitmap()->Pixel(x, 0), expect[x]) << x;

    // Painting the same background again replaces its bitmap, here going from four pixels wide to
    // five.
    b->CreateGradient(5, 1, 0x0000FF, 0x00FF00, 2, false);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b->GetBitmap()->Pixel(x, 0), 0xFFFF0000u) << "kind 2, one high: colour 1";

    const int d = Background_Duplicate(c);
    ASSERT_NE(Background_Data(d)->GetBitmap(), nullptr) << "a copy of the own bitmap";
    // Different pointers with equal pixels: the duplicate owns its bitmap, so painting one does
    // not change the other.
    EXPECT_NE(Background_Data(d)->GetBitmap(), b->GetBitmap());
    EXPECT_EQ(Background_Data(d)->GetBitmap()->Pixel(2, 0), 0xFFFF0000u);
}

} // namespace
