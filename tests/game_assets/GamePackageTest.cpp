/*
 * Builds the game package from the loaded assets and reads it back with the runtime's Package_Walk
 * and Gen8_Parse, so writer and reader are tested against each other. The FennickPackage fixture
 * builds the bytes once, and its tests compare them with expected chunk sizes, header values, a
 * second build and the file written by the build. The plain tests need no finished package: they
 * cover a refused page, the generated source text and the index names of the resource tables.
 */
#include "GameAssets.h"
#include "GamePackage.h"
#include "TexturePage.h"

#include "runtime/LoadGameData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace fennick;

namespace {

class FennickPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        package = new std::vector<uint8_t>;
        // Assets and page are needed only while building; the finished bytes are all that the
        // tests share.
        GameAssets assets;
        TexturePage page;
        std::string error;
        // Each step needs the result of the one before, and && stops at the first failure, so
        // error keeps the message of that step.
        built = LoadGameAssets(RUNNER_SOURCE_DIR "/game/assets/png", kDefaultFontPath, assets, error) &&
                PackGameAssets(assets, page, error) && BuildFennickPackage(assets, page, *package, error);
        buildError = error;
    }
    static void TearDownTestSuite() { delete package; }
    void SetUp() override { ASSERT_TRUE(built) << buildError; }

    static std::vector<uint8_t>* package;
    static bool built;
    static std::string buildError;
};

std::vector<uint8_t>* FennickPackage::package = nullptr;
bool FennickPackage::built = false;
std::string FennickPackage::buildError;

TEST_F(FennickPackage, TheRunnersContainerCheckAcceptsItInChunkOrder)
{
    std::vector<PackageChunk> chunks;
    std::string error;
    ASSERT_TRUE(Package_Walk(package->data(), package->size(), chunks, error)) << error;
    struct Expect { const char* tag; int size; };    // -1: depends on the pictures or the texts
    // The rows stand in file order, because chunk i is compared with row i. Adding an object, a
    // sprite or a room changes the fixed size of its chunk, which then has to be updated here.
    const Expect kChunks[] = {
        {"GEN8", 144}, {"OPTN", 64}, {"EXTN", 4}, {"SOND", 124}, {"AGRP", 4}, {"SPRT", 42896}, {"BGND", 52},
        {"PATH", 4}, {"SCPT", 16}, {"SHDR", 4}, {"FONT", 4452}, {"TMLN", 4}, {"OBJT", 5180}, {"ROOM", 3824},
        {"DAFL", 0}, {"TPAG", 1356}, {"CODE", 0}, {"VARI", 0}, {"FUNC", 0}, {"STRG", -1}, {"TXTR", -1},
        {"AUDO", 4},
    };
    ASSERT_EQ(chunks.size(), std::size(kChunks));
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_STREQ(chunks[i].name, kChunks[i].tag) << i;
        // Size 0 is checked as well, so DAFL, CODE, VARI and FUNC must be present and empty; only
        // -1 skips the comparison.
        if (kChunks[i].size >= 0) {
            EXPECT_EQ(static_cast<int>(chunks[i].size), kChunks[i].size) << kChunks[i].tag;
        }
    }
}

TEST_F(FennickPackage, GeneralSettingsReadBack)
{
    std::vector<PackageChunk> chunks;
    std::string error;
    ASSERT_TRUE(Package_Walk(package->data(), package->size(), chunks, error)) << error;
    GameHeader h;
    // GEN8 is taken as the first chunk, which the chunk order test above establishes.
    ASSERT_TRUE(Gen8_Parse(package->data(), package->size(), chunks[0], h));
    EXPECT_EQ(h.bytecodeVersion, 15);
    EXPECT_EQ(h.debugFlag, 1);
    EXPECT_EQ(h.configName, "Default");
    EXPECT_EQ(h.displayName, "Fennick");
    EXPECT_EQ(h.gameName, h.fileName);
    EXPECT_EQ(h.lastInstanceId, 100025);
    EXPECT_EQ(h.gameId, 988080286);
    EXPECT_EQ(h.windowWidth, 960);
    EXPECT_EQ(h.windowHeight, 540);
    // Masking leaves the other flags open: the four bits of 0xB8 (0x80, 0x20, 0x10 and 0x08) must
    // all be set, and the two flags on the next line must both be clear.
    EXPECT_EQ(h.infoFlags & 0xB8u, 0xB8u);
    EXPECT_EQ(h.infoFlags & (kInfoFlagObjectRuntime | kInfoFlagRoamingSave), 0u);
    EXPECT_EQ(h.capabilities, 0x0000000008E00260ull);
    EXPECT_EQ(h.roomOrder, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(FennickPackage, BuildingTwiceGivesTheSameBytes)
{
    GameAssets assets;
    TexturePage page;
    std::vector<uint8_t> again;
    std::string error;
    // Loading, font rendering and packing are repeated too, so a result that depended on
    // addresses, time or unset bytes in any step could show up as a difference.
    ASSERT_TRUE(LoadGameAssets(RUNNER_SOURCE_DIR "/game/assets/png", kDefaultFontPath, assets, error) &&
                PackGameAssets(assets, page, error) && BuildFennickPackage(assets, page, again, error))
        << error;
    EXPECT_EQ(again, *package);
}

TEST_F(FennickPackage, TheBuildEmbedsTheSameBlock)
{
    // The build writes the package beside the executable and compiles the same
    // bytes into it; the Python check finds them inside the executable.
    FILE* f = std::fopen(RUNNER_BINARY_DIR "/game/fennick.win", "rb");
    ASSERT_NE(f, nullptr);
    // One byte more than the package, so that a longer file is noticed: it fills the buffer and
    // the sizes differ. A buffer of the exact size would cut the surplus off and the comparison
    // would pass.
    std::vector<uint8_t> file(package->size() + 1);
    const size_t n = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    file.resize(n);
    EXPECT_EQ(file, *package);
}

TEST(FennickPackageBuild, RefusesAPageThatDoesNotMatchTheAssets)
{
    GameAssets assets;
    std::string error;
    ASSERT_TRUE(LoadGameAssets(RUNNER_SOURCE_DIR "/game/assets/png", kDefaultFontPath, assets, error)) << error;
    TexturePage page;
    page.image = Image(16, 16);
    // Three entries cannot cover the frames, backgrounds and fonts of the assets. The refusal must
    // name the entry and leave out empty, so a caller never gets half a package.
    page.entries.resize(3);
    std::vector<uint8_t> out;
    EXPECT_FALSE(BuildFennickPackage(assets, page, out, error));
    EXPECT_NE(error.find("entry"), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
}

TEST(FennickPackageBuild, EmbeddedSourceHoldsEveryByteInAWritableArray)
{
    // Holds letters, a zero and 255, the ends of the byte range. They are expected as decimal
    // numbers, so 'F' becomes 70, and the last one has a comma after it too.
    const std::vector<uint8_t> bytes = {'F', 'O', 'R', 'M', 0, 255, 7};
    const std::string src = EmbeddedPackageSource(bytes, "g_Test");
    EXPECT_NE(src.find("alignas(16) uint8_t g_Test[] = {"), std::string::npos);
    EXPECT_EQ(src.find("const uint8_t g_Test"), std::string::npos);
    EXPECT_NE(src.find("70,79,82,77,0,255,7,"), std::string::npos);
    // A const at namespace scope is local to its source file in C++, so without extern the size
    // could not be linked from elsewhere.
    EXPECT_NE(src.find("extern const uint32_t g_TestSize = 7u;"), std::string::npos);
}


TEST(FennickContent, IndexNamesNameTheirEntries)
{
    // The game's code and the tables refer to resources by these indices, so
    // a table entry added or moved without its index name shows up here.
    struct Case { int index; const char* name; };
    const Case kSpriteCases[] = {
        {sprCardBg, "sprCardBg"}, {sprCardBgShrink, "sprCardBgShrink"}, {sprGameUi, "sprGameUi"},
        {sprElefant, "sprElefant"}, {sprElefantKlein, "sprElefantKlein"},
        {sprGiraffe, "sprGiraffe"}, {sprGiraffeKlein, "sprGiraffeKlein"},
        {sprPinguin, "sprPinguin"}, {sprPinguinKlein, "sprPinguinKlein"},
        {sprSchwein, "sprSchwein"}, {sprSchweinKlein, "sprSchweinKlein"},
        {sprAffe, "sprAffe"}, {sprAffeKlein, "sprAffeKlein"},
        {sprHase, "sprHase"}, {sprHaseKlein, "sprHaseKlein"},
        {sprTapMe, "sprTapMe"}, {sprUiSoundOn, "sprUiSoundOn"}, {sprUiSoundOff, "sprUiSoundOff"},
        {sprUiRestart, "sprUiRestart"}, {sprUiExit, "sprUiExit"},
        {sprBronzeMedal, "sprBronzeMedal"}, {sprSilverMedal, "sprSilverMedal"},
        {sprGoldMedal, "sprGoldMedal"},
    };
    const Case kBackgroundCases[] = {{bgSpielfeld, "bgSpielfeld"}, {bgMenu, "bgMenu"}};
    const Case kObjectCases[] = {
        {oGameInit, "oGameInit"}, {oKarte, "oKarte"}, {oKarteShrink, "oKarteShrink"},
        {oGameUIAndFlow, "oGameUIAndFlow"}, {oMenu, "oMenu"}, {oUiHase, "oUiHase"},
        {oUiSchwein, "oUiSchwein"},
        {oUiElefant, "oUiElefant"}, {oUiGiraffe, "oUiGiraffe"}, {oUiPinguin, "oUiPinguin"},
        {oUiAffe, "oUiAffe"}, {oUiSound, "oUiSound"}, {oUiRestart, "oUiRestart"}, {oUiExit, "oUiExit"},
        {oTapToStart, "oTapToStart"}, {oGameOver, "oGameOver"},
    };
    // An ASSERT returns only from the lambda, so a failure in one table does not keep the others
    // from being checked. Equal sizes catch an entry without a case, and the cast turns a negative
    // index into a huge one that fails before it is used.
    auto check = [](const auto& table, const auto& cases) {
        ASSERT_EQ(table.size(), std::size(cases));
        for (const Case& c : cases) {
            ASSERT_LT(static_cast<size_t>(c.index), table.size()) << c.name;
            EXPECT_STREQ(table[c.index].name, c.name);
        }
    };
    check(FennickSprites(), kSpriteCases);
    check(FennickBackgrounds(), kBackgroundCases);
    check(FennickObjects(), kObjectCases);
}

} // namespace
