// The sprite table from SPRT chunks made with the package writer: empty
// slots, names, masks, radii, and the records the loader refuses.
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/GR_Texture.h"
#include "runtime/LoadGameData.h"
#include "core/MemoryManager.h"
#include "sprites/Sprite.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds small packages in memory, loads them through the game data loader and checks what the
// sprite table then answers by index and by name. The fixture registers Sprite_Load for the SPRT
// tag, so a chunk reaches it the way it does in LoadGameData_ProcessChunks. Build makes the bytes
// and LoadBuilt loads them; a test that needs damage patches the bytes between the two, while Load
// does both at once. The sprite defaults here are 8 x 8 with one frame and no mask, and tests
// change only what they are about.
pkgw::SpriteRecord Record(const std::string& name, std::vector<int> frames = {0})
{
    pkgw::SpriteRecord s;
    s.name = name;
    s.width = 8;
    s.height = 8;
    s.frames = std::move(frames);
    return s;
}

// The writer and its labels stay members after Build, because tests turn labels into package
// offsets to patch fields or check pointers. Everything is public so that the damage functions,
// which get the fixture as a parameter, can reach it.
class SpriteTable : public ::testing::Test {
public:
    void SetUp() override
    {
        TestSupport_ResetRunState();
        g_DebugConsole = &m_log;
        // Registered after the reset, so that the reset cannot undo it.
        Package_SetChunkLoader(Package_Tag("SPRT"), Sprite_Load);
    }
    void TearDown() override
    {
        // The table goes first, as its sprites point to page entries; the registry and the run
        // state follow.
        Sprite_Init();
        GR_TPE_ClearRegistry();
        TestSupport_ResetRunState();
    }

    // Builds a package with three TPAG records and these sprites; edit, when
    // given, damages the built bytes before they load.
    void Build(const std::vector<pkgw::SpriteRecord>& sprites)
    {
        // Each Build takes a new writer. The labels in m_tpag and m_records belong to that writer,
        // so all of them are replaced together and older ones must not be used.
        m_writer = std::make_unique<pkgw::PackageWriter>();
        pkgw::PackageWriter& w = *m_writer;
        pkgw::Gen8Info g;
        g.gameName = "Sprites";
        pkgw::WriteGEN8(w, g);
        m_tpag = pkgw::WriteTPAG(w, {{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0},
                                     {8, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0},
                                     {16, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
        m_records = pkgw::WriteSPRT(w, sprites, m_tpag);
        w.AddStrings();
        m_bytes = w.Build();
    }
    // The steps run in this order and stop at the first that fails: adopt the bytes, the first
    // pass, then the chunk loaders. False therefore does not tell which step refused; the log
    // does.
    bool LoadBuilt()
    {
        return Package_Adopt(m_bytes.data(), m_bytes.size()) && LoadGameData_FirstPass(g_Package.data, g_Package.size) &&
               LoadGameData_ProcessChunks(g_Package.data, g_Package.size);
    }
    bool Load(const std::vector<pkgw::SpriteRecord>& sprites)
    {
        Build(sprites);
        return LoadBuilt();
    }
    // Takes an offset from the start of the package, not from a chunk or record. It must lie at
    // least 4 bytes before the end, as nothing checks it, and the call belongs between Build and
    // LoadBuilt.
    void Patch(uint32_t at, uint32_t value) { std::memcpy(m_bytes.data() + at, &value, 4); }
    // The chunk data opens with the sprite count, and one 4-byte record offset per slot follows:
    // slot 0 at +4, slot 1 at +8.
    uint32_t SprtData() const { return m_writer->ChunkDataOffset(size_t(m_writer->ChunkIndex("SPRT"))); }
    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    TErrStreamConsole m_log;
    std::unique_ptr<pkgw::PackageWriter> m_writer;
    std::vector<pkgw::Label> m_tpag, m_records;
    pkgw::Bytes m_bytes;
};

TEST_F(SpriteTable, EmptySlotsNamesAndCase)
{
    pkgw::SpriteRecord empty;
    empty.present = false;
    ASSERT_TRUE(Load({Record("sprA"), empty, Record("sprTwin"), Record("sprTwin"), Record("sprCase")})) << Log();
    EXPECT_EQ(Sprite_Count(), 5);
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_STREQ(Sprite_Name(1), "<undefined>");
    EXPECT_EQ(Sprite_Data(1), nullptr);
    EXPECT_EQ(Sprite_Find("sprTwin"), 2);   // the lower of two equal names
    EXPECT_EQ(Sprite_Find("sprcase"), -1);  // case counts
    EXPECT_EQ(Sprite_Find("sprCase"), 4);
    // An empty name finds nothing, even though slot 1 is there without a name.
    EXPECT_EQ(Sprite_Find(""), -1);
    // One below the first slot, the first index past five slots, and one far outside.
    for (int i : {-1, 5, 1000}) {
        EXPECT_FALSE(Sprite_Exists(i)) << i;
        EXPECT_STREQ(Sprite_Name(i), "<undefined>") << i;
        EXPECT_EQ(Sprite_Data(i), nullptr) << i;
    }
    for (int i : {0, 2, 3, 4}) {
        const CSprite* s = Sprite_Data(i);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->index, i);
        EXPECT_STREQ(s->name, Sprite_Name(i));
    }
}

TEST_F(SpriteTable, FieldsAndFramesFromTheRecord)
{
    // The frames are out of step with the page entries and have a gap in the middle, so mixing up
    // a frame number with an entry index shows.
    pkgw::SpriteRecord s = Record("sprFields", {2, -1, 0});
    s.width = 74;
    s.height = 72;
    s.bboxLeft = 3, s.bboxRight = 70, s.bboxBottom = 71, s.bboxTop = 1;
    s.transparent = true, s.smooth = false, s.preload = true, s.precise = false;
    s.bboxMode = 2;
    s.originX = 40, s.originY = 36;
    ASSERT_TRUE(Load({s})) << Log();
    const CSprite* p = Sprite_Data(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 74);
    EXPECT_EQ(p->height, 72);
    EXPECT_EQ(p->bboxLeft, 3);
    EXPECT_EQ(p->bboxRight, 70);
    EXPECT_EQ(p->bboxBottom, 71);
    EXPECT_EQ(p->bboxTop, 1);
    EXPECT_TRUE(p->transparent);
    EXPECT_FALSE(p->smooth);
    EXPECT_TRUE(p->preload);
    EXPECT_FALSE(p->precise);
    EXPECT_EQ(p->bboxMode, 2u);
    EXPECT_EQ(p->originX, 40);
    EXPECT_EQ(p->originY, 36);
    EXPECT_EQ(p->frameCount, 3);
    EXPECT_EQ(p->kind, kSpriteBitmap);
    EXPECT_FALSE(p->masksBuilt);
    ASSERT_EQ(p->entries.size(), 3u);
    // The entry is the record inside the adopted package, not a copy of it.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(p->entries[0]), g_Package.data + m_writer->OffsetOf(m_tpag[2]));
    EXPECT_EQ(p->entries[1], nullptr);
    EXPECT_EQ(p->GetTexture(1), -1);
    // Frame numbers wrap by the frame count: -1 + 3 is 2. The last frame uses page entry 0, the
    // first uses entry 2.
    EXPECT_EQ(p->GetTexture(-1), GR_TPE_ToValue(p->entries[2]));   // -1 is the last frame
    EXPECT_EQ(p->GetTexture(5), GR_TPE_ToValue(p->entries[2]));    // 5 of 3 is 2
    // The rectangle is relative to the frame: entry 2 starts at x 16 on its page, yet left is 0.
    SpriteRect r = p->GetFrameRect(0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 8);
    // No wrapping here, unlike GetTexture: 3 would wrap to frame 0 and give a right edge of 8.
    r = p->GetFrameRect(3);   // outside 0..count-1
    // The OR is 0 only when all four sides are 0.
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    EXPECT_EQ(p->GetFrameBitmap(0), nullptr);   // package frames have no own bitmap
}

TEST_F(SpriteTable, MasksUnpackBitSevenFirstWithRowsPaddedToBytes)
{
    // 20 frames on one mask.
    pkgw::SpriteRecord shared = Record("sprShared", std::vector<int>(20, 1));
    // Three pixels leave five bits of padding in each row's byte: the rows 1 0 1 and 0 1 0 pack to
    // 0xA0 and 0x40. A reader that ran on without the padding would get row 1 wrong.
    shared.width = 3;
    shared.height = 2;
    shared.masks = {{1, 0, 1, 0, 1, 0}};
    // 71 pixels wide: 9 bytes a row; pixel 8 of row 1 alone is solid.
    pkgw::SpriteRecord wide = Record("sprWide");
    wide.width = 71;
    wide.height = 2;
    std::vector<uint8_t> m(71 * 2, 0);
    m[71 + 8] = 1;
    m[70] = 1;
    wide.masks = {m};
    // One mask per frame.
    pkgw::SpriteRecord each = Record("sprEach", {0, 1});
    each.width = 2;
    each.height = 1;
    each.masks = {{1, 0}, {0, 1}};
    ASSERT_TRUE(Load({shared, wide, each})) << Log();

    const CSprite* s = Sprite_Data(0);
    ASSERT_EQ(s->masks.size(), 1u);
    EXPECT_TRUE(s->masksBuilt);
    // Every frame leads to the same mask object, and -1 wraps to frame 19.
    for (int f : {0, 7, 19, -1}) EXPECT_EQ(s->MaskForFrame(f), &s->masks[0]) << f;
    EXPECT_EQ(s->masks[0].pixels, (std::vector<uint8_t>{1, 0, 1, 0, 1, 0}));

    // The packed row: byte 1 of row 1 is 0x80 (pixel 8 in bit 7).
    const uint32_t maskAt = m_writer->OffsetOf(m_records[1]) + 60 + 4 + 4;
    // maskAt lies 68 bytes into the record: 60 up to and including the frame count, 4 for the
    // single frame offset and 4 for the mask count. Row 1 starts 9 bytes later, and its byte 1
    // holds pixels 8 to 15.
    EXPECT_EQ(m_bytes[maskAt + 9 + 1], 0x80);
    EXPECT_EQ(m_bytes[maskAt + 8], 0x02);   // pixel 70 is bit 1 of byte 8
    const CSprite* w = Sprite_Data(1);
    ASSERT_EQ(w->masks.size(), 1u);
    // The size counts unpacked pixels, 71 x 2 = 142, not the 18 packed bytes.
    EXPECT_EQ(w->masks[0].size, 142u);
    EXPECT_EQ(w->masks[0].pixels, m);

    const CSprite* e = Sprite_Data(2);
    ASSERT_EQ(e->masks.size(), 2u);
    EXPECT_EQ(e->MaskForFrame(1)->pixels, (std::vector<uint8_t>{0, 1}));
    // With two frames, -2 wraps to frame 0.
    EXPECT_EQ(e->MaskForFrame(-2)->pixels, (std::vector<uint8_t>{1, 0}));
}

TEST_F(SpriteTable, BoundingRadius)
{
    // The radius reaches from the origin to the farthest corner and is rounded up to a whole
    // number. For 80 x 80 with the origin at 40,40 that corner is 40 away on both axes, 56.57, so
    // 57. An exact 5 stays 5.
    struct Case { int w, h, ox, oy, radius; };
    const Case cases[] = {
        {142, 142, 0, 0, 201},   // 200.82 rounded up
        {80, 80, 40, 40, 57},    // 56.57
        {8, 8, 0, 0, 12},        // 11.31
        {1, 1, 0, 0, 2},         // 1.414
        {10, 10, -5, 0, 19},     // origin left of the frame: 15 x 10 is 18.03
        {3, 4, 0, 0, 5},         // exact
    };
    std::vector<pkgw::SpriteRecord> recs;
    for (const Case& c : cases) {
        // The names run from spr0 up, so no two records share one.
        pkgw::SpriteRecord s = Record("spr" + std::to_string(recs.size()));
        s.width = c.w, s.height = c.h, s.originX = c.ox, s.originY = c.oy;
        recs.push_back(s);   // no masks: the radius comes all the same
    }
    ASSERT_TRUE(Load(recs)) << Log();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Sprite_Data(int(i))->boundingRadius, c.radius) << c.w << "x" << c.h << " at " << c.ox << "," << c.oy;
        EXPECT_FALSE(Sprite_Data(int(i))->masksBuilt);
        // The static function must give the same number as the loaded sprite.
        EXPECT_EQ(CSprite::ComputeRadius(c.w, c.h, c.ox, c.oy), c.radius);
    }
}

TEST_F(SpriteTable, ExtendedRecordsLoadWithoutFrames)
{
    // The empty list matters, since Record gives one frame by default.
    pkgw::SpriteRecord vec = Record("sprVector", {});
    vec.kind = 1;
    vec.extended = pkgw::Bytes(44, 0);   // an empty vector block: no items, no frames
    pkgw::SpriteRecord other = Record("sprOther", {});
    // A kind with no vector block still loads: the number is kept as it stands and the sprite has
    // no frames.
    other.kind = 7;
    ASSERT_TRUE(Load({vec, other})) << Log();
    EXPECT_EQ(Sprite_Data(0)->kind, kSpriteVector);
    EXPECT_TRUE(Sprite_Data(0)->vectorFromPackage);
    EXPECT_EQ(Sprite_Data(0)->frameCount, 0);
    EXPECT_EQ(Sprite_Data(0)->GetTexture(0), -1);
    EXPECT_EQ(Sprite_Data(1)->kind, 7);
    EXPECT_EQ(Sprite_Data(1)->frameCount, 0);
}

TEST_F(SpriteTable, ANewPackageEmptiesTheTable)
{
    ASSERT_TRUE(Load({Record("sprOne"), Record("sprTwo")}));
    // The second load starts from an empty table, so one sprite is left and not three, and the old
    // names are no longer found.
    ASSERT_TRUE(Load({Record("sprThree")}));
    EXPECT_EQ(Sprite_Count(), 1);
    EXPECT_EQ(Sprite_Find("sprOne"), -1);
    Sprite_Shutdown();
    EXPECT_EQ(Sprite_Count(), 0);
    // Shutdown drops the name index as well as the slots.
    EXPECT_EQ(g_Sprites.names, nullptr);
}

TEST_F(SpriteTable, ReloadingFreesTheOldNames)
{
    // Each load empties the table, names included: loading again and again
    // holds no more blocks than loading once.
    ASSERT_TRUE(Load({Record("sprOne"), Record("sprTwo")}));
    // Measured after the first load, so blocks that one load rightly keeps are part of the
    // baseline.
    const int64_t once = MemoryManager_BlocksInUse();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Load({Record("sprOne"), Record("sprTwo")}));
    EXPECT_EQ(MemoryManager_BlocksInUse(), once);
    Sprite_FreeAll();
    EXPECT_EQ(g_Sprites.names, nullptr);
    // Looking up a name must still work with no name index there, and finds nothing.
    EXPECT_EQ(Sprite_Find("sprOne"), -1);
}

// Broken records: each refuses the package with an "SPRT:" line.
TEST_F(SpriteTable, BrokenRecordsRefuseThePackage)
{
    // The damage is a plain function pointer, so its lambdas capture nothing and get the fixture
    // passed in. The message is the part of the log line that belongs to one check, which keeps a
    // refusal for another reason from passing.
    struct Case {
        const char* what;
        void (*damage)(SpriteTable& t);
        const char* message;
    };
    // Record offsets used here: 0 name, 4 width, 8 height, 56 frame count, 60 first frame offset,
    // 64 mask count, the last because there is just one frame. A record 20 bytes before the end
    // starts inside the package, but its 60 bytes of fields do not fit. 0x10000000 frames at 4
    // bytes each would need 1 GiB.
    const Case cases[] = {
        {"count past the chunk", [](SpriteTable& t) { t.Patch(t.SprtData(), 1000); }, "larger than the chunk"},
        {"record past the end",
         [](SpriteTable& t) { t.Patch(t.SprtData() + 4, uint32_t(t.m_bytes.size() - 20)); }, "outside the package"},
        {"frame count -2", [](SpriteTable& t) { t.Patch(t.m_writer->OffsetOf(t.m_records[0]) + 56, uint32_t(-2)); },
         "frame count -2"},
        {"frames past the end",
         [](SpriteTable& t) { t.Patch(t.m_writer->OffsetOf(t.m_records[0]) + 56, 0x10000000); }, "past the package"},
        {"frame offset outside TPAG",
         [](SpriteTable& t) { t.Patch(t.m_writer->OffsetOf(t.m_records[0]) + 60, t.SprtData()); },
         "is not a TPAG record"},
        {"frame offset inside a TPAG record",
         [](SpriteTable& t) { t.Patch(t.m_writer->OffsetOf(t.m_records[0]) + 60, t.m_writer->OffsetOf(t.m_tpag[0]) + 2); },
         "is not a TPAG record"},
        {"frame offset past the package",
         [](SpriteTable& t) { t.Patch(t.m_writer->OffsetOf(t.m_records[0]) + 60, 0xFFFFFFF0u); },
         "is not a TPAG record"},
        {"masks past the end",
         [](SpriteTable& t) {
             // 8192 is the largest size allowed, so both sides pass the range check and the load
             // gets as far as the masks, which would need 1024 x 8192 bytes.
             t.Patch(t.m_writer->OffsetOf(t.m_records[0]) + 4, 8192);
             t.Patch(t.m_writer->OffsetOf(t.m_records[0]) + 8, 8192);
         },
         "masks run past the package"},
        {"two masks for one frame",
         [](SpriteTable& t) { t.Patch(t.m_writer->OffsetOf(t.m_records[0]) + 64, 2); }, "1 or the frame count"},
        {"width 0", [](SpriteTable& t) { t.Patch(t.m_writer->OffsetOf(t.m_records[0]) + 4, 0); }, "outside 1..8192"},
        {"height 8193", [](SpriteTable& t) { t.Patch(t.m_writer->OffsetOf(t.m_records[0]) + 8, 8193); },
         "outside 1..8192"},
        {"name outside", [](SpriteTable& t) { t.Patch(t.m_writer->OffsetOf(t.m_records[0]), 0xFFFFFF00u); }, "name"},
    };
    for (const Case& c : cases) {
        pkgw::SpriteRecord s = Record("sprBroken");
        // 64 pixels for the default 8 x 8, so the record has a mask for the mask cases to damage.
        s.masks = {std::vector<uint8_t>(64, 1)};
        Build({s});
        c.damage(*this);
        // Cleared so that the messages searched below come from this case alone.
        m_log.Clear();
        EXPECT_FALSE(LoadBuilt()) << c.what;
        EXPECT_NE(Log().find("SPRT: "), std::string::npos) << c.what << "\n" << Log();
        EXPECT_NE(Log().find(c.message), std::string::npos) << c.what << "\n" << Log();
        // A refused package leaves no half-filled table.
        EXPECT_EQ(Sprite_Count(), 0) << c.what;
    }
}

// Sprites may share a record's bytes, but all of them together read no more
// frame lists and masks than the package holds: a hundred sprites that name
// one record with a 64 x 64 mask would read it a hundred times.
TEST_F(SpriteTable, SharedRecordsReadNoMoreThanThePackageHolds)
{
    struct Case {
        const char* what;
        int sharing;   // sprites whose offset is turned to the first record's
        bool loads;
    };
    // The large mask packs to 64 x 8 = 512 bytes. Five sharers make six reads, 3072 bytes; 99 make
    // a hundred, 51200 bytes, far more than a package of one such mask and 99 small records holds.
    const Case kCases[] = {
        {"every sprite its own record", 0, true},
        {"a few share the large record", 5, true},
        {"all share the large record", 99, false},
    };
    for (const Case& c : kCases) {
        pkgw::SpriteRecord big = Record("sprBig");
        big.width = big.height = 64;
        big.masks = {std::vector<uint8_t>(64 * 64, 1)};
        std::vector<pkgw::SpriteRecord> sprites = {big};
        for (int i = 1; i < 100; ++i) sprites.push_back(Record("spr" + std::to_string(i)));
        Build(sprites);
        // Starts at 1, as slot 0 already names the large record. The offset word of slot 5 is 24
        // bytes into the chunk data.
        for (int i = 1; i <= c.sharing; ++i)
            Patch(SprtData() + 4 + 4 * uint32_t(i), m_writer->OffsetOf(m_records[0]));
        m_log.Clear();
        EXPECT_EQ(LoadBuilt(), c.loads) << c.what << "\n" << Log();
        if (c.loads) {
            // Sharing a record does not merge slots: each still counts as a sprite.
            EXPECT_EQ(Sprite_Count(), 100) << c.what;
        } else {
            EXPECT_NE(Log().find("the sprites' frames and masks are more than a package of"), std::string::npos)
                << c.what << "\n" << Log();
            EXPECT_EQ(Sprite_Count(), 0) << c.what;
        }
        // The next case begins with an empty table.
        Sprite_Init();
    }
}

} // namespace
