// The font table from FONT chunks made with the package writer: empty slots,
// names, the record's fields, glyph look-up, and the records the loader
// refuses.
#include "PackageWriter.h"
#include "core/Code_Constant.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/Font.h"
#include "graphics/Font_Main.h"
#include "graphics/GR_Texture.h"
#include "runtime/LoadGameData.h"
#include "runtime/Torvane.h"
#include "runtime/Wiring.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Makes a glyph whose fields follow from its character, so that records differ from each other.
// The position is a cell of 8 pixels in rows of 16: A is 65, so x is 65 % 16 * 8 = 8 and y is 65 /
// 16 * 8 = 32. The width is one less than the shift.
pkgw::FontGlyph Glyph(uint16_t c, int16_t shift, int16_t height = 10)
{
    pkgw::FontGlyph g;
    g.character = c;
    g.x = int16_t(c % 16 * 8);
    g.y = int16_t(c / 16 * 8);
    g.width = int16_t(shift - 1);
    g.height = height;
    g.shift = shift;
    g.offset = 1;
    return g;
}

// A valid record to start from. Without glyphs of its own it gets A, B and C, in ascending order
// because the loader refuses any other. B is the tallest at 12, so a line height taken from the
// first or last glyph would be noticed. Entry 0 is the index of the texture page entry that Build
// writes.
pkgw::FontRecord Record(const std::string& name, std::vector<pkgw::FontGlyph> glyphs = {})
{
    pkgw::FontRecord f;
    f.name = name;
    f.face = "Harvest";
    f.points = 24;
    f.entry = 0;
    if (glyphs.empty()) glyphs = {Glyph('A', 9), Glyph('B', 8, 12), Glyph('C', 7)};
    f.glyphs = std::move(glyphs);
    return f;
}

// Building and loading are separate steps, so that a test can patch bytes of the finished package
// in between. The writer is kept after the build because it knows where the FONT chunk ended up,
// and the offset helpers work from there.
class FontTable : public ::testing::Test {
public:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        // Registers the loader by hand, so that processing the chunks reaches Font_Load without
        // the whole runner being connected.
        Package_SetChunkLoader(Package_Tag("FONT"), Font_Load);
    }
    void TearDown() override
    {
        Font_Init();
        GR_TPE_ClearRegistry();
        TestSupport_ResetRunState();
    }

    // Writes the smallest package these tests need. TPAG comes before FONT because the font
    // records refer to its labels, and the strings are added after the chunks that use them. An
    // empty table argument leaves the character table to the writer's default.
    void Build(const std::vector<pkgw::FontRecord>& fonts, const std::vector<uint16_t>& table = {})
    {
        m_writer = std::make_unique<pkgw::PackageWriter>();
        pkgw::PackageWriter& w = *m_writer;
        pkgw::Gen8Info g;
        g.gameName = "Fonts";
        pkgw::WriteGEN8(w, g);
        m_tpag = pkgw::WriteTPAG(w, {{0, 0, 128, 64, 0, 0, 128, 64, 128, 64, 0}});
        m_records = pkgw::WriteFONT(w, fonts, m_tpag, table);
        w.AddStrings();
        m_bytes = w.Build();
    }
    bool LoadBuilt()
    {
        // The steps depend on each other and stop at the first failure, so a false result can come
        // from any of the three. Tests that expect a refusal by the font loader therefore look at
        // the log as well.
        return Package_Adopt(m_bytes.data(), m_bytes.size()) && LoadGameData_FirstPass(g_Package.data, g_Package.size) &&
               LoadGameData_ProcessChunks(g_Package.data, g_Package.size);
    }
    bool Load(const std::vector<pkgw::FontRecord>& fonts, const std::vector<uint16_t>& table = {})
    {
        Build(fonts, table);
        return LoadBuilt();
    }
    uint32_t Read32(uint32_t at) const
    {
        // Copied bytewise because an offset in the package need not be aligned for a 32-bit read.
        // Offsets count from the start of the package.
        uint32_t v;
        std::memcpy(&v, m_bytes.data() + at, 4);
        return v;
    }
    // Changes the built bytes, so it has an effect on loading just when it is called after Build
    // and before LoadBuilt.
    void Patch32(uint32_t at, uint32_t value) { std::memcpy(m_bytes.data() + at, &value, 4); }
    void Patch16(uint32_t at, uint16_t value) { std::memcpy(m_bytes.data() + at, &value, 2); }
    // The chunk's data begins with the font count, followed by one 32-bit record offset per font.
    // That is why the record helper below adds 4 for the count.
    uint32_t FontData() const { return m_writer->ChunkDataOffset(size_t(m_writer->ChunkIndex("FONT"))); }
    // Absolute offsets of font i's record and of its glyph g's record.
    uint32_t RecordAt(int i) const { return Read32(FontData() + 4 + 4 * uint32_t(i)); }
    // A font record has its glyph count at 40 and its list of glyph offsets from 44 on. For glyph
    // 2 the offset is read at 44 + 8 = 52 into the record.
    uint32_t GlyphAt(int i, int g) const { return Read32(RecordAt(i) + 44 + 4 * uint32_t(g)); }
    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    TErrStreamConsole m_log;
    std::unique_ptr<pkgw::PackageWriter> m_writer;
    std::vector<pkgw::Label> m_tpag, m_records;
    pkgw::Bytes m_bytes;
};

TEST_F(FontTable, EmptySlotsNamesAndDeletion)
{
    pkgw::FontRecord empty;
    // A font that is not present still takes up its slot, so the fonts after it keep their ids and
    // the count is 4, not 3.
    empty.present = false;
    ASSERT_TRUE(Load({Record("fntA"), empty, Record("fntTwin"), Record("fntTwin")})) << Log();
    EXPECT_EQ(Font_Count(), 4);
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_STREQ(Font_GetName(1), "<undefined>");
    EXPECT_EQ(Font_Get(1), nullptr);
    EXPECT_EQ(Font_Find("fntTwin"), 2);      // the lower of two equal names
    EXPECT_EQ(Font_Find("fnta"), -1);        // case counts
    EXPECT_EQ(Font_Find("fntA"), 0);
    EXPECT_EQ(Font_Find(""), -1);
    EXPECT_EQ(Font_Find(nullptr), -1);
    // The ids just below and just above the valid range 0 to 3, and one far outside. Each query
    // has to answer with its empty result.
    for (int i : {-1, 4, 1000}) {
        EXPECT_FALSE(Font_Exists(i)) << i;
        EXPECT_STREQ(Font_GetName(i), "<undefined>") << i;
        EXPECT_EQ(Font_Get(i), nullptr) << i;
        EXPECT_FALSE(Font_Delete(i)) << i;
    }
    // A deleted id stays empty; the next twin is found instead.
    EXPECT_TRUE(Font_Delete(2));
    EXPECT_FALSE(Font_Delete(2));
    EXPECT_FALSE(Font_Exists(2));
    EXPECT_STREQ(Font_GetName(2), "<undefined>");
    EXPECT_EQ(Font_Find("fntTwin"), 3);
    // Deleting leaves the count alone, as ids are positions in the table and the later fonts must
    // not move.
    EXPECT_EQ(Font_Count(), 4);
}

TEST_F(FontTable, FieldsFromTheRecord)
{
    pkgw::FontRecord f = Record("fntFields");
    f.face = "Harvest Bold";
    f.points = 14;
    f.bold = true;
    f.italic = true;
    f.first = 33;
    f.charset = 2;
    f.antialias = 1;                          // stored as 2
    f.last = 200;
    f.xscale = 2.0f;
    f.yscale = 0.5f;
    pkgw::FontRecord plain = Record("fntPlain"); // character set and antialias bytes 0: defaults stay
    // An entry of -1 gives the record no texture page entry; the font loads all the same and
    // GetEntry is null.
    plain.entry = -1;
    ASSERT_TRUE(Load({f, plain})) << Log();
    const CFontTQ* p = Font_Get(0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetFaceName(), "Harvest Bold");
    EXPECT_EQ(p->GetSize(), 14);
    EXPECT_TRUE(p->IsBold());
    EXPECT_TRUE(p->IsItalic());
    EXPECT_EQ(p->GetFirst(), 33);
    // This font sets each field to something other than its default, so a field read from the
    // wrong place shows up.
    EXPECT_EQ(p->GetCharSet(), 2);
    EXPECT_EQ(p->GetAntialias(), 1);
    EXPECT_EQ(p->GetLast(), 200);
    EXPECT_FLOAT_EQ(p->GetXScale(), 2.0f);
    EXPECT_FLOAT_EQ(p->GetYScale(), 0.5f);
    EXPECT_EQ(p->GetGlyphCount(), 3);
    EXPECT_EQ(p->GetLineHeight(), 12);        // the largest glyph height
    EXPECT_NE(p->GetEntry(), nullptr);
    EXPECT_EQ(p->GetOwnTexture(), -1);
    EXPECT_FALSE(p->IsSpriteFont());
    // Glyphs are the package's records, used in place.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(p->GetGlyph(0)), g_Package.data + GlyphAt(0, 0));

    const CFontTQ* q = Font_Get(1);
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(q->IsBold());
    EXPECT_EQ(q->GetCharSet(), 0);
    // The antialias byte is stored one higher than its value, so a byte of 2 means 1. A byte of 0
    // means not set and leaves the default 3.
    EXPECT_EQ(q->GetAntialias(), 3);
    EXPECT_EQ(q->GetEntry(), nullptr);
}

TEST_F(FontTable, GlyphLookUpWidthsAndFallback)
{
    pkgw::FontGlyph kerned = Glyph('K', 11);
    // The pairs are there to show that they have no influence on the measured width; with them
    // applied, AK and KA would be candidates for a different sum.
    kerned.kerning = {{'A', -3}, {'B', 2}};
    ASSERT_TRUE(Load({Record("fntNoBox", {Glyph(' ', 5), Glyph('A', 9), kerned, Glyph('Z', 6)}),
                      Record("fntBox", {Glyph('A', 9), Glyph(kFallbackGlyph, 4)})}))
        << Log();
    const CFontTQ* f = Font_Get(0);
    ASSERT_NE(f, nullptr);
    struct Case {
        uint32_t c;
        int shift;
    };
    // Covers the first and last glyph, one in the middle, a gap between two glyphs, and characters
    // below and above the range. This font has no fallback glyph, so what it lacks measures 0.
    for (const Case& k : {Case{' ', 5}, Case{'A', 9}, Case{'K', 11}, Case{'Z', 6}, Case{'B', 0}, Case{0, 0},
                          Case{0xFFFF, 0}, Case{kFallbackGlyph, 0}})
        EXPECT_EQ(f->GetCharShift(k.c), k.shift) << k.c;
    ASSERT_NE(f->FindGlyph('K'), nullptr);
    EXPECT_EQ(f->FindGlyph('K')->kerningCount, 2);
    // Kerning pairs change no width.
    EXPECT_EQ(f->GetTextWidth(u"AKA Z"), 9 + 11 + 9 + 5 + 6);
    // B is missing and adds nothing, so the A alone gives 9.
    EXPECT_EQ(f->GetTextWidth(u"AB"), 9);
    EXPECT_EQ(f->GetTextWidth(u""), 0);

    const CFontTQ* box = Font_Get(1);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->FindGlyph('Q'), nullptr);
    EXPECT_EQ(box->FindGlyph('Q')->character, kFallbackGlyph);
    // Q is missing here too, but this font has the fallback glyph, whose shift 4 is added to the 9
    // of the A.
    EXPECT_EQ(box->GetTextWidth(u"AQ"), 13);
}

TEST_F(FontTable, CharacterTable)
{
    std::vector<uint16_t> table(256);
    // Each entry is its index plus 1000, so a result from the given table cannot be mistaken for
    // the character itself or for the default table.
    for (int i = 0; i < 256; ++i) table[size_t(i)] = uint16_t(1000 + i);
    ASSERT_TRUE(Load({Record("fntA")}, table)) << Log();
    EXPECT_EQ(Font_TableChar(0), 1000);
    EXPECT_EQ(Font_TableChar(255), 1255);
    // The table has 256 entries; an index outside 0 to 255 gives a question mark and is not looked
    // up.
    for (int i : {-1, 256, 10000}) EXPECT_EQ(Font_TableChar(i), '?') << i;
    Font_Init();
    EXPECT_EQ(Font_TableChar(0), '?');        // no table without a package
    ASSERT_TRUE(Load({Record("fntA")})) << Log();
    // With the default table 65 maps to itself, while 128 gives a question mark.
    EXPECT_EQ(Font_TableChar(65), 65);
    EXPECT_EQ(Font_TableChar(128), '?');
}

TEST_F(FontTable, RefusesRecordsThatDoNotFit)
{
    // Each case pairs a description with one change to an otherwise valid package of two fonts.
    // Offsets into a font record: name 0, face 4, texture page entry 28, glyph count 40, first
    // glyph offset 44, second 48. In a glyph record the number of kerning pairs is at 14.
    struct Case {
        const char* what;
        std::function<void(FontTable&)> damage;
    };
    // The character table takes 256 * 2 = 512 bytes, the room of 128 offsets. A count of 2 + 128 =
    // 130 still fits in the chunk, but its list would run over the table, so a check against the
    // chunk's size alone is not enough.
    const Case cases[] = {
        {"count past the chunk", [](FontTable& t) { t.Patch32(t.FontData(), 0x10000000u); }},
        {"offset list reaching into the character table",
         [](FontTable& t) { t.Patch32(t.FontData(), 2 + 512 / 4); }},
        {"record outside the package", [](FontTable& t) { t.Patch32(t.FontData() + 4, 0xFFFFFFF0u); }},
        {"record cut by the package's end",
         [](FontTable& t) { t.Patch32(t.FontData() + 4, uint32_t(t.m_bytes.size() - 20)); }},
        {"name outside the package", [](FontTable& t) { t.Patch32(t.RecordAt(0), 0xFFFFFF00u); }},
        {"face outside the package", [](FontTable& t) { t.Patch32(t.RecordAt(0) + 4, 0xFFFFFF00u); }},
        {"entry that is not a TPAG record", [](FontTable& t) { t.Patch32(t.RecordAt(0) + 28, t.RecordAt(0)); }},
        {"glyph count past the package", [](FontTable& t) { t.Patch32(t.RecordAt(1) + 40, 0x40000000u); }},
        {"glyph offset 0", [](FontTable& t) { t.Patch32(t.RecordAt(1) + 44, 0); }},
        {"glyph outside the package", [](FontTable& t) { t.Patch32(t.RecordAt(1) + 44, 0xFFFFFFF8u); }},
        {"glyph cut by the package's end",
         [](FontTable& t) { t.Patch32(t.RecordAt(1) + 48, uint32_t(t.m_bytes.size() - 8)); }},
        {"kerning pairs past the package", [](FontTable& t) { t.Patch16(t.GlyphAt(1, 2) + 14, 0xFFFF); }},
        {"glyphs out of order", [](FontTable& t) {
             // Both offsets are read before either is written; otherwise the second patch would
             // copy the first one and the case would test a repeated character, not a wrong order.
             const uint32_t a = t.GlyphAt(1, 0), b = t.GlyphAt(1, 1);
             t.Patch32(t.RecordAt(1) + 44, b);
             t.Patch32(t.RecordAt(1) + 48, a);
         }},
        {"the same character twice", [](FontTable& t) { t.Patch32(t.RecordAt(1) + 48, t.GlyphAt(1, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.Clear();
        // A new package for each case, so that damage does not add up. Many cases damage the
        // second font and leave the first one good, which makes the check for an empty table below
        // meaningful.
        Build({Record("fntA"), Record("fntB")});
        c.damage(*this);
        EXPECT_FALSE(LoadBuilt());
        // The prefix shows that the font loader refused the package and not an earlier step.
        EXPECT_NE(Log().find("Bad game package: FONT:"), std::string::npos) << Log();
        EXPECT_EQ(Font_Count(), 0);           // a refused chunk leaves no fonts behind
        Font_Init();
    }
    // A chunk too small to hold its character table.
    m_log.Clear();
    m_writer = std::make_unique<pkgw::PackageWriter>();
    pkgw::Gen8Info g;
    g.gameName = "Fonts";
    pkgw::WriteGEN8(*m_writer, g);
    // Two 32-bit zeros make a chunk of 8 bytes, too short for the 512 bytes of the table, even
    // though a font count of 0 would need no records.
    m_writer->AddChunk("FONT").U32(0).U32(0);
    m_writer->AddStrings();
    m_bytes = m_writer->Build();
    EXPECT_FALSE(LoadBuilt());
    EXPECT_NE(Log().find("Bad game package: FONT: chunk of 8 bytes"), std::string::npos) << Log();
    // The undamaged package loads.
    ASSERT_TRUE(Load({Record("fntA"), Record("fntB")})) << Log();
    EXPECT_EQ(Font_Count(), 2);
}

// Fonts may share a record, but all of them together list no more glyphs
// than the package has 4-byte words: a hundred fonts that name one record of
// 200 glyphs would each hold a table of all of them.
TEST_F(FontTable, SharedRecordsListNoMoreGlyphsThanThePackageHolds)
{
    struct Case {
        const char* what;
        uint32_t sharing;   // fonts whose offset is turned to the first record's
        bool loads;
    };
    const Case kCases[] = {
        {"every font its own record", 0, true},
        {"a few share the large record", 5, true},
        {"all share the large record", 99, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<pkgw::FontGlyph> many;
        // Characters 32 to 231 make 200 glyphs, in the ascending order the loader asks for.
        for (uint16_t ch = 32; ch < 232; ++ch) many.push_back(Glyph(ch, 8));
        std::vector<pkgw::FontRecord> fonts = {Record("fntBig", many)};
        for (int i = 1; i < 100; ++i) fonts.push_back(Record("fnt" + std::to_string(i)));
        Build(fonts);
        // Slot 0 already holds the large record, so sharing starts at slot 1. Listed glyphs
        // without sharing: 200 + 99 * 3 = 497. With five sharing: 6 * 200 + 94 * 3 = 1482. With
        // all: 100 * 200 = 20000, more than the package has words, although its size has not
        // changed.
        for (uint32_t i = 1; i <= c.sharing; ++i) Patch32(FontData() + 4 + 4 * i, RecordAt(0));
        m_log.Clear();
        EXPECT_EQ(LoadBuilt(), c.loads) << Log();
        if (c.loads) {
            EXPECT_EQ(Font_Count(), 100);
        } else {
            EXPECT_NE(Log().find("the fonts list more glyphs than a package of"), std::string::npos) << Log();
            EXPECT_EQ(Font_Count(), 0);
        }
        Font_Init();
    }
}

TEST(FontWiring, LoaderAssetLookUpTextureStepAndReset)
{
    TestSupport_ResetRunState();
    // Connects the real runner, so the FONT loader, the asset look-up and the texture step are
    // those that the program uses; unlike in the fixture, nothing is registered by hand.
    Runner_Connect();
    TErrStreamConsole log;
    g_DebugConsole = &log;
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Fonts";
    pkgw::WriteGEN8(w, g);
    std::vector<pkgw::Label> tpag = pkgw::WriteTPAG(w, {{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
    pkgw::WriteFONT(w, {Record("fntWired")}, tpag);
    w.AddStrings();
    pkgw::Bytes bytes = w.Build();
    ASSERT_TRUE(Package_Adopt(bytes.data(), bytes.size()));
    ASSERT_TRUE(LoadGameData_FirstPass(g_Package.data, g_Package.size)) << TestSupport_ConsoleText(log);
    ASSERT_TRUE(LoadGameData_ProcessChunks(g_Package.data, g_Package.size)) << TestSupport_ConsoleText(log);
    EXPECT_EQ(Font_Count(), 1);
    // The look-up goes through the table of functions by asset kind, not through Font_Find
    // directly, so a missing or swapped entry fails here.
    EXPECT_EQ(g_pfnAssetFind[kAssetFont]("fntWired"), 0);
    EXPECT_EQ(g_pfnAssetFind[kAssetFont]("fntMissing"), -1);
    g_RunnerHooks.fontTextures();
    EXPECT_NE(TestSupport_ConsoleText(log).find("Font_InitTextures()\n"), std::string::npos);
    EXPECT_EQ(Font_Get(0)->GetOwnTexture(), -1);   // a package font keeps drawing from its page
    // The run-state reset empties the table.
    TestSupport_ResetRunState();
    EXPECT_EQ(Font_Count(), 0);
    // The pointer is null as well as the count 0, so nothing is left that refers to the old
    // package.
    EXPECT_EQ(g_Fonts, nullptr);
    GR_TPE_ClearRegistry();
}

} // namespace

namespace {

// The FONT loader's fuzz seed (made by make_font_seed.py) loads, so the
// fuzzer starts from records that reach every part of the loader.
TEST(FontSeed, TheFuzzSeedLoads)
{
    TestSupport_ResetRunState();
    TErrStreamConsole log;
    g_DebugConsole = &log;
    const pkgw::Bytes bytes = pkgw::ReadFileBytes(RUNNER_SOURCE_DIR "/tests/fuzz/corpus/fuzz_fonts/fonts.win");
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(Package_Adopt(bytes.data(), bytes.size()));
    std::string error;
    ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
    const PackageChunk* font = g_Package.Find(Package_Tag("FONT"));
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(Font_Load(*font, g_Package.data, g_Package.size)) << TestSupport_ConsoleText(log);
    EXPECT_EQ(Font_Count(), 3);
    // The seed has a hole at slot 1, so that the fuzzer starts with an empty slot too; the font
    // after it keeps id 2.
    EXPECT_FALSE(Font_Exists(1));
    ASSERT_NE(Font_Get(0), nullptr);
    EXPECT_NE(Font_Get(0)->GetEntry(), nullptr);
    EXPECT_EQ(Font_Get(0)->FindGlyph('A')->kerningCount, 1);
    // The 0 has a shift of 6 and the fallback glyph one of 5, which makes 11.
    EXPECT_EQ(Font_Get(2)->GetTextWidth(u"0Q"), 6 + 5);   // Q falls back to U+25AF
    Font_Init();
    GR_TPE_ClearRegistry();
    TestSupport_ResetRunState();
}

} // namespace
