// Vector sprites as sprites: package records of kind 1 (read, or refused
// with the package), ".nxs" files added through the wiring from the save
// area, and collisions by masks or by the box.
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "VectorFixture.h"
#include "core/Package.h"
#include "files/LoadSave.h"
#include "runtime/LoadGameData.h"
#include "runtime/Wiring.h"
#include "sprites/Sprite_Runtime.h"

using namespace vectortest;

namespace {

// Each test gets a folder tree of its own under the temp directory, with fixtures put in the save
// and game roots, and runs with the hooks that Runner_Connect sets up. Packages are built in
// memory by LoadPackage instead.
class VectorSprites : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetVectorState();
        g_DebugConsole = &m_log;
        Runner_Connect();
        // The process id keeps test programs that run at the same time out of each other's files.
        root = ::testing::TempDir() + "vector_files_" + std::to_string(getpid()) + "/";
        // Static because the hook below is a lambda without captures that returns a reference,
        // which must stay valid after SetUp. It outlives the test, so the next line clears what
        // the last one left.
        static LoadSaveRoots roots;
        roots = LoadSaveRoots{};
        roots.current = root + "cwd";
        roots.game = root + "game/";
        roots.working = roots.game;
        roots.save = root + "save/";
        for (const std::string& dir : {root, roots.current + "/", roots.game, roots.save})
            ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
        g_pfnLoadSaveRoots = []() -> const LoadSaveRoots& { return roots; };
        // The extension is in capitals in the save root and in small letters in the game root, so
        // the adds cover both spellings and both places.
        Write(roots.save + "ship.NXS", Fixture("versioned6.nxs"));
        Write(roots.game + "masked.nxs", Fixture("masks.nxs"));
        Write(roots.save + "broken.nxs", Fixture("bad_triangle.nxs"));
    }
    void TearDown() override
    {
        Sprite_Init();
        GR_TPE_ClearRegistry();
        std::system(("rm -rf '" + root + "'").c_str());
        g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
        ResetVectorState();
    }
    static void Write(const std::string& path, const pkgw::Bytes& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Builds a package with one sprite record and takes it through the load steps. The steps are
    // joined by &&, so false means that one of them refused and the later ones did not run.
    bool LoadPackage(const pkgw::SpriteRecord& record)
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Vectors";
        pkgw::WriteGEN8(w, g);
        const auto tpag = pkgw::WriteTPAG(w, {{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
        pkgw::WriteSPRT(w, {record}, tpag);
        w.AddStrings();
        m_package = w.Build();
        Package_SetChunkLoader(Package_Tag("SPRT"), Sprite_Load);
        return Package_Adopt(m_package.data(), m_package.size()) &&
               LoadGameData_FirstPass(g_Package.data, g_Package.size) &&
               LoadGameData_ProcessChunks(g_Package.data, g_Package.size);
    }
    std::string Log() const { return TestSupport_ConsoleText(m_log); }

    std::string root;
    pkgw::Bytes m_package;
    TErrStreamConsole m_log;
};

}  // namespace

TEST_F(VectorSprites, AddedNxsFilesLoadAsVectorSprites)
{
    const int ship = Sprite_Add("ship.NXS", 1, true, false, false, false, 3, 4);
    ASSERT_GE(ship, 0) << Log();
    const CSprite* s = Sprite_Data(ship);
    EXPECT_EQ(s->kind, kSpriteVector);
    // The file's own three frames count, not the 1 passed to the add.
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->originX, 3);
    EXPECT_EQ(s->originY, 4);
    EXPECT_FALSE(s->precise) << "no masks: the file's sprite collides by its box";
    EXPECT_TRUE(s->preload);
    EXPECT_EQ(s->GetTexture(0), -1);
    EXPECT_EQ(std::string(Sprite_Name(ship)), "__newsprite" + std::to_string(ship));

    // The third argument is the opposite of the outcome in both adds: true for the ship, which
    // ends up not precise, and false here, where the sprite is precise. The masks in the file
    // decide.
    const int masked = Sprite_Add("masked.nxs", 1, false, false, false, true, 0, 0);
    ASSERT_GE(masked, 0) << Log();
    EXPECT_TRUE(Sprite_Data(masked)->precise);
    EXPECT_TRUE(Sprite_Data(masked)->masksBuilt);

    const int count = Sprite_Count();
    EXPECT_EQ(Sprite_Add("broken.nxs", 1, false, false, false, true, 0, 0), -1) << "a bad file fails the add";
    // A failed add must not leave an empty slot behind.
    EXPECT_EQ(Sprite_Count(), count);
    EXPECT_NE(Log().find("Vector sprite data refused"), std::string::npos);
    // Replacing tries the file as an image, which it is not.
    EXPECT_FALSE(Sprite_Replace(ship, "ship.NXS", 1, false, false, false, true, 0, 0));
}

TEST_F(VectorSprites, TheWiredInflaterReadsZlibAlpha)
{
    std::vector<uint8_t> plain(300);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7);
    uLongf size = compressBound(uLong(plain.size()));
    std::vector<uint8_t> packed(size);
    ASSERT_EQ(compress(packed.data(), &size, plain.data(), uLong(plain.size())), Z_OK);
    std::vector<uint8_t> out;
    ASSERT_TRUE(g_VectorSpriteHost.inflate(packed.data(), size, plain.size(), out));
    EXPECT_EQ(out, plain) << "exactly the inflated bytes, however the stream grew";
    // The plain bytes begin 0, 7; a zlib stream names its method in the low four bits of its first
    // byte, and that must be 8.
    EXPECT_FALSE(g_VectorSpriteHost.inflate(plain.data(), 20, plain.size(), out)) << "not zlib";
}

TEST_F(VectorSprites, TheAlphaInflatesNoFurtherThanThePixels)
{
    // 16 MB of alpha packed into about 16 KB, for a bitmap of 16 pixels:
    // the inflater stops at the 16 bytes it was asked for.
    const std::vector<uint8_t> plain(16u << 20, 0x80);
    uLongf size = compressBound(uLong(plain.size()));
    std::vector<uint8_t> packed(size);
    ASSERT_EQ(compress(packed.data(), &size, plain.data(), uLong(plain.size())), Z_OK);
    // Stopping at the limit counts as success even though the stream goes on, and a limit of 0
    // gives an empty result, not a failure.
    for (const size_t limit : {size_t(16), size_t(1), size_t(0)}) {
        std::vector<uint8_t> out;
        ASSERT_TRUE(g_VectorSpriteHost.inflate(packed.data(), size, limit, out)) << limit;
        EXPECT_EQ(out, std::vector<uint8_t>(limit, 0x80)) << limit;
    }
    // A stream shorter than the pixels gives what it has, and the bitmap
    // refuses it (it needs one byte a pixel).
    std::vector<uint8_t> out;
    ASSERT_TRUE(g_VectorSpriteHost.inflate(packed.data(), size, plain.size() + 1, out));
    EXPECT_EQ(out.size(), plain.size());
}

TEST_F(VectorSprites, MasksDecideCollisionsWhereThereAreSome)
{
    const int masked = Sprite_Add("masked.nxs", 1, false, false, false, true, 0, 0);
    const int boxed = Sprite_Add("ship.NXS", 1, false, false, false, true, 0, 0);
    ASSERT_GE(masked, 0);
    ASSERT_GE(boxed, 0);
    const CSprite* m = Sprite_Data(masked);
    // Frame 0: row 0 11111100, row 1 00001111; the instance at (100, 50).
    const SpriteRect box{100, 50, 107, 51};
    // The box includes its last pixel: 100 to 107 is 8 columns. At scale 1 and angle 0 a point
    // maps to the mask by subtracting the instance's position, so (106, 50) is column 6 of row 0,
    // a 0, and (104, 51) is column 4 of row 1, the first 1 there.
    struct Case {
        int x, y;
        bool hit;
    };
    const Case cases[] = {{100, 50, true}, {105, 50, true}, {106, 50, false}, {100, 51, false},
                          {104, 51, true}, {107, 51, true}};
    for (const Case& c : cases)
        EXPECT_EQ(m->CollisionPoint(0, box, 100, 50, 1, 1, 0, c.x, c.y), c.hit) << c.x << "," << c.y;
    // Frame 1's mask is empty.
    EXPECT_FALSE(m->CollisionPoint(1, box, 100, 50, 1, 1, 0, 100, 50));

    // Without masks the sprite is not precise, and its frame is solid
    // wherever a precise test is asked.
    const CSprite* b = Sprite_Data(boxed);
    EXPECT_FALSE(b->precise);
    EXPECT_FALSE(b->masksBuilt);
    const SpriteRect frame{0, 0, 29, 24};
    // Point (0, 0) lies outside the file's bounds, which start at (2, 3), and still hits because
    // there is no mask to say otherwise.
    EXPECT_TRUE(b->CollisionPoint(0, frame, 0, 0, 1, 1, 0, 0, 0));
    EXPECT_TRUE(b->CollisionPoint(0, frame, 0, 0, 1, 1, 0, 29, 24));
}

TEST_F(VectorSprites, PackageRecordsReadTheirVectorData)
{
    pkgw::SpriteRecord r;
    r.name = "sprShip";
    r.kind = 1;
    r.width = 40;
    r.height = 30;
    // The box differs from the file's bounds of 2, 3, 30 and 25 on every side, so the checks below
    // can tell which was kept.
    r.bboxLeft = 1, r.bboxTop = 2, r.bboxRight = 11, r.bboxBottom = 12;
    r.originX = 6, r.originY = 7;
    r.precise = false;
    r.extended = Fixture("versioned6.nxs");
    ASSERT_TRUE(LoadPackage(r)) << Log();
    const CSprite* s = Sprite_Data(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, kSpriteVector);
    EXPECT_TRUE(s->vectorFromPackage);
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->bboxLeft, 1) << "a package record keeps its box";
    EXPECT_EQ(s->bboxBottom, 12);
    EXPECT_EQ(s->originX, 6);
    // The radius follows the record's box: each corner is 5 across and 5 down from the origin, and
    // the square root of 50 is cut to 7.
    EXPECT_EQ(Vector_BoxRadius(1, 2, 11, 12, 6, 7), s->boundingRadius);
    EXPECT_FALSE(s->precise);

    // A precise record with masks takes the box of the vector bounds.
    r.precise = true;
    r.extended = Fixture("masks.nxs");
    ASSERT_TRUE(LoadPackage(r)) << Log();
    s = Sprite_Data(0);
    EXPECT_TRUE(s->masksBuilt);
    EXPECT_EQ(s->bboxLeft, 0);
    EXPECT_EQ(s->bboxRight, 8);
    // The origin still comes from the record, although the box does not.
    EXPECT_EQ(s->originX, 6);
}

TEST_F(VectorSprites, ABadRecordRefusesThePackage)
{
    for (const char* bad : {"bad_triangle.nxs", "bad_count.nxs", "bad_item.nxs", "bad_edge.nxs"}) {
        pkgw::SpriteRecord r;
        r.name = "sprBad";
        r.kind = 1;
        r.width = r.height = 8;
        r.extended = Fixture(bad);
        EXPECT_FALSE(LoadPackage(r)) << bad;
        // The text shows that the refusal came while the SPRT records were read, not in an earlier
        // step.
        EXPECT_NE(Log().find("Bad game package: SPRT: record at"), std::string::npos) << Log();
    }
}
