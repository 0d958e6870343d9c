// Backgrounds on the OpenGL device, headless: Fennick's bgMenu drawn tiled
// over the whole 960 x 540 window gives the pixels of its texture page
// (decoded here with libpng from the package's TXTR chunk), and a duplicate
// of a trimmed package background holds the page's rows at the entry's
// offset, transparent around, as PIL crops and places them
// (tests/data/backgrounds/make_trimmed.py).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "GLWindowFixture.h"
#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/Package.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Frame.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "graphics/Image_PNG.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"
#include "runtime/Wiring.h"
#include "sprites/Background.h"

namespace {

// Runs backgrounds through a real OpenGL device and checks the pixels that come out. The fixture
// holds the package bytes, Load runs both loader passes over them, and Background_InitTextures has
// to follow Load before anything is drawn or duplicated. One test reads the window back and
// compares it with a page decoded apart from the loader; the other builds a small package in
// memory and compares a duplicate's bitmap with a text file of expected pixels.
constexpr int kWidth = 960, kHeight = 540;

// Puts a little-endian word together byte by byte, so neither alignment nor the host's byte order
// matters: bytes 10 02 00 00 give 0x210. The caller must keep at + 3 inside b.
uint32_t U32(const pkgw::Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct BackgroundGL : GLWindowTest<kWidth, kHeight> {
    // Kept in the fixture and not in Load, because DecodeFirstPage walks the same bytes again
    // after the load.
    pkgw::Bytes package;

    void TearDown() override
    {
        // The game data goes first, while the base fixture's set-up and the package bytes still
        // exist.
        LoadGameData_Free();
        GLWindowTest::TearDown();
    }
    bool Load()
    {
        return LoadGameData_FirstPass(package.data(), uint32_t(package.size())) &&
               LoadGameData_ProcessChunks(package.data(), uint32_t(package.size()));
    }
    // The first texture page's PNG, decoded by libpng.
    bool DecodeFirstPage(PngImage& page)
    {
        std::vector<PackageChunk> chunks;
        std::string error;
        if (!Package_Walk(package.data(), package.size(), chunks, error)) return false;
        for (const PackageChunk& c : chunks) {
            if (std::string(c.name) != "TXTR") continue;
            // Two hops, both offsets counted from the package start: the chunk's second word leads
            // to the first page record, and that record's second word leads to the image. The
            // chunk's first word is not read.
            const uint32_t entry = U32(package, c.offset + 4);
            const uint32_t image = U32(package, entry + 4);
            // The length runs to the end of the chunk, not of the image, so it is only an upper
            // bound; a PNG marks its own end with IEND.
            return ReadPNG_Load(package.data() + image, c.end() - image, page);
        }
        return false;
    }
};

TEST_F(BackgroundGL, BgMenuTiledOverTheWindowIsItsPagePixels)
{
    package = pkgw::ReadFileBytes(RUNNER_BINARY_DIR "/game/fennick.win");
    ASSERT_FALSE(package.empty()) << "build the game first";
    ASSERT_TRUE(Load()) << Log();
    Background_InitTextures();
    const int index = Background_Find("bgMenu");
    ASSERT_GE(index, 0);
    CBackground* bg = Background_Data(index);
    const TPageEntry* e = bg->GetPageEntry();
    ASSERT_NE(e, nullptr);
    // The width becomes the divisor in x % fw below, where 0 would be undefined behaviour.
    ASSERT_GT(bg->GetWidth(), 0);

    ASSERT_TRUE(Start_Frame());
    // View and window have the same size, so one unit is one pixel and the comparison needs no
    // scaling.
    GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
    // Green is the middle byte, so it reads the same with red at either end; pixels the background
    // leaves uncovered must come back as 0xFF00FF00.
    GR_Draw_Clear(0x00FF00);
    bg->DrawTiled(0, 0, 1, 1, true, true, 0, 0, kWidth, kHeight, 0xFFFFFF, 1);
    // Drawing still queued has to reach the frame before it is read back, and the read comes
    // before End_Frame.
    GraphicsFlush();
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(GR_Screen_ReadRect(0, 0, kWidth, kHeight, px, w, h));
    End_Frame(false);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);

    PngImage page;
    ASSERT_TRUE(DecodeFirstPage(page));
    const int fw = bg->GetWidth(), fh = bg->GetHeight();
    int mismatches = 0;
    // Both loops stop at ten mismatches; a wrong tile could otherwise report up to 518400 pixels.
    for (int y = 0; y < kHeight && mismatches < 10; ++y)
        for (int x = 0; x < kWidth && mismatches < 10; ++x) {
            // The untrimmed frame repeats; outside the entry's rows it is clear.
            const int fx = x % fw - e->xOffset, fy = y % fh - e->yOffset;
            uint32_t want = 0xFF00FF00u;
            if (fx >= 0 && fy >= 0 && fx < e->w && fy < e->h) {
                const uint32_t p = page.pixels[size_t(e->y + fy) * size_t(page.width) + size_t(e->x + fx)];
                // Only an opaque pixel replaces the clear colour completely, so the exact
                // comparison rests on this.
                ASSERT_EQ(p >> 24, 0xFFu) << "an opaque background";
                want = p;
            }
            // Alpha is forced to 0xFF because only the colour of the window is compared.
            const uint32_t got = px[size_t(y) * size_t(w) + size_t(x)] | 0xFF000000u;
            if (got != want) {
                ++mismatches;
                ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got << " want " << want;
            }
        }
    ReadPNG_Free(page);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(BackgroundGL, ADuplicateOfATrimmedBackgroundIsPilsCropAtItsOffset)
{
    pkgw::PackageWriter wr;
    pkgw::Gen8Info g;
    g.gameName = "Trimmed";
    pkgw::WriteGEN8(wr, g);
    pkgw::WriteOPTN(wr, pkgw::OptionsInfo{});
    pkgw::TexturePage page;
    page.image = pkgw::ReadFileBytes(std::string(RUNNER_TEST_DATA) + "/sprites_runtime/strip.png");
    ASSERT_FALSE(page.image.empty());
    // A 50 x 30 piece at (40, 10) of the page, placed at (6, 4) in a 64 x 40 frame. It fills
    // columns 6 to 55 and rows 4 to 33, which leaves a transparent border on all four sides.
    std::vector<pkgw::Label> tpag = pkgw::WriteTPAG(wr, {{40, 10, 50, 30, 6, 4, 50, 30, 64, 40, 0}});
    pkgw::BackgroundRecord rec;
    rec.name = "bgTrimmed";
    rec.entry = 0;
    pkgw::WriteBGND(wr, {rec}, tpag);
    pkgw::WriteTXTR(wr, {page});
    wr.AddStrings();
    package = wr.Build();
    ASSERT_TRUE(Load()) << Log();
    Background_InitTextures();

    // Needs the page texture from the step above: a duplicate that cannot read its page back keeps
    // the source's entry and gets no bitmap.
    const int copy = Background_Duplicate(0);
    ASSERT_GE(copy, 1);
    const CBackground* b = Background_Data(copy);
    EXPECT_EQ(b->GetPageEntry(), nullptr) << "the copy draws from its own texture";
    ASSERT_NE(b->GetBitmap(), nullptr) << Log();
    EXPECT_EQ(b->GetWidth(), 64);
    EXPECT_EQ(b->GetHeight(), 40);

    std::ifstream f(std::string(RUNNER_TEST_DATA) + "/backgrounds/trimmed.expect");
    ASSERT_TRUE(f);
    int ew = 0, eh = 0;
    // The file starts with width and height, followed by one hexadecimal word per pixel, row by
    // row.
    f >> ew >> eh;
    ASSERT_EQ(b->GetBitmap()->GetWidth(), ew);
    ASSERT_EQ(b->GetBitmap()->GetHeight(), eh);
    int mismatches = 0;
    for (int y = 0; y < eh; ++y)
        for (int x = 0; x < ew; ++x) {
            std::string word;
            f >> word;
            const uint32_t want = uint32_t(std::stoul(word, nullptr, 16));
            // The order of the && matters: the counter moves only on a differing pixel, and every
            // one is counted though only the first five are printed.
            if (b->GetBitmap()->Pixel(x, y) != want && ++mismatches <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << b->GetBitmap()->Pixel(x, y) << " want "
                              << want;
        }
    EXPECT_EQ(mismatches, 0);
    // The package background itself still draws from the page.
    EXPECT_NE(Background_Data(0)->GetPageEntry(), nullptr);
}

} // namespace
