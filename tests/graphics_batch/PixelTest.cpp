// Pixels: the test page (PIL-made PNG with coloured rectangles, trimmed
// entries and a patterned 142 x 142 region) drawn through the quad emitters
// and the 2D cores on the OpenGL device headless, read back exactly.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "graphics_batch/BatchFixture.h"
#include "platform_gfx/GfxTestUtil.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/Image_PNG.h"
#include "core/MemoryManager.h"
#include "runtime/CodeChunks.h"
#include "runtime/LoadGameData.h"
#include "platform/gfx/gl/GLDevice.h"

using namespace gfxtest;

namespace {

// Draws page entries, tiles and shapes on a headless OpenGL device and compares the pixels read
// back with colours worked out by hand or taken from the texture. SetUp opens the device, clears
// it to kClear and loads the test page, whose id goes into the four entries. A test draws, calls
// Read to flush and copy the screen into px, then checks it through At and ExpectBox. Other tests
// read blocks of the screen or of textures directly and free them with MEM_FREE. Colours here are
// 0xAARRGGBB.
constexpr uint32_t kClear = 0xFF203040;
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// A file that can't be opened gives an empty vector and no error; the package test relies on that
// to skip itself.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Pixels : ::testing::Test {
    std::unique_ptr<GfxSystem> system;
    // Declared after system, so it is destroyed before it: members go in reverse order.
    std::unique_ptr<GfxDevice> device;
    uint32_t W = 200, H = 200;
    // A member, so the PNG bytes handed to the texture loader stay valid for the whole test.
    std::vector<uint8_t> pageFile;
    int page = -1;
    // Entries on the page: a red square, a green square trimmed out of a
    // 16 x 16 frame at (4, 4), a quartered square, and the 142 x 142 pattern.
    TPageEntry red{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};
    // The values are the place and size on the page, the offset in the frame, the drawn size, the
    // frame size, and tp, which SetUp fills in.
    TPageEntry trimmed{16, 0, 8, 8, 4, 4, 8, 8, 16, 16, 0};
    TPageEntry quarters{32, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};
    TPageEntry pattern{0, 32, 142, 142, 0, 0, 142, 142, 142, 142, 0};
    std::vector<uint32_t> px;

    void SetUp() override
    {
        ASSERT_TRUE(gfxtest::OpenHeadlessDevice(W, H, system, device));
        Set2DStates(*device);
        // Point filtering returns texels unblended, without which the exact comparisons would fail
        // at scaled edges.
        device->SetSamplerState(0, GfxSamp::MagFilter, GfxFilter_Point);
        device->SetSamplerState(0, GfxSamp::MinFilter, GfxFilter_Point);
        Set2DView(*device, float(W), float(H));
        ASSERT_EQ(device->BeginScene(), GfxResult::Ok);
        ASSERT_EQ(device->Clear(GfxClear_Target, kClear, 1.0f, 0), GfxResult::Ok);
        g_pD3DDevice = device.get();
        g_DrawingDepth = 0;
        g_VertexBufferMethod = 0;
        GR_Draw_Init();
        pageFile = ReadFile(std::string(RUNNER_TEST_DATA) + "/batch/page.png");
        page = GR_Texture_LoadFromGameData(pageFile.data(), pageFile.size(), false);
        ASSERT_TRUE(GR_Texture_Exists(page));
        // The page's id is known only after loading, so the entries get it here; drawing them
        // earlier would look up texture 0.
        for (TPageEntry* e : {&red, &trimmed, &quarters, &pattern}) e->tp = int16_t(page);
    }
    void TearDown() override
    {
        // Pending draws still need their buffers, textures and device, so they are flushed before
        // any of these goes.
        GraphicsFlush();
        GR_Batch_FreeAll();
        GR_Texture_FreeAll();
        g_pD3DDevice = nullptr;
        if (device) device->EndScene();
    }
    void Read()
    {
        // Draws wait in the batch until flushed. px is a snapshot, so anything drawn later needs
        // another Read before At can see it.
        GraphicsFlush();
        px = ReadBackBuffer(*device);
    }
    // There is no range check: x and y must lie on the screen, and Read must have run.
    uint32_t At(int x, int y) const { return px[size_t(y) * W + size_t(x)]; }
    // Every pixel of the box is the colour, and the pixels just outside are not.
    void ExpectBox(int x0, int y0, int w, int h, uint32_t colour, const char* what)
    {
        int wrong = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) wrong += At(x, y) != colour;
        EXPECT_EQ(wrong, 0) << what;
        // One probe on each side. The box therefore needs a pixel of room all round, or At would
        // read from a neighbouring row or outside px.
        EXPECT_NE(At(x0 - 1, y0), colour) << what << " left";
        EXPECT_NE(At(x0 + w, y0 + h - 1), colour) << what << " right";
        EXPECT_NE(At(x0, y0 - 1), colour) << what << " above";
        EXPECT_NE(At(x0 + w - 1, y0 + h), colour) << what << " below";
    }
};

TEST_F(Pixels, DrawExtAndPartPlaceTheirPiecesExactly)
{
    ASSERT_TRUE(GR_TPE_Draw(&red, 2, 2));
    ASSERT_TRUE(GR_TPE_Draw(&trimmed, 30, 2));   // drawn at its offset inside the frame
    // Scale 2 turns each 8 x 8 quarter into 16 x 16, so the four colours start at x 60 and 76, y 2
    // and 18.
    ASSERT_TRUE(GR_TPE_DrawExt(&quarters, 0, 0, 60, 2, 2, 2, 0, 0xFFFFFF, 1.0));
    // The piece lands at position - origin + offset: 130 - 8 + 4 = 126 across and 30 - 8 + 4 = 26
    // down.
    ASSERT_TRUE(GR_TPE_DrawExt(&trimmed, 8, 8, 130, 30, 1, 1, 0, 0xFFFFFF, 1.0));   // origin at the frame's centre
    ASSERT_TRUE(GR_TPE_DrawPart(&quarters, 8, 8, 8, 8, 100, 2, 1, 1, 0, 0xFFFFFF, 1.0));
    // The part is given in frame coordinates. 0 to 8 meets the piece's 4 to 12 in 4 to 8, so a 4 x
    // 4 box appears, still shifted by 4, at (124, 6).
    ASSERT_TRUE(GR_TPE_DrawPart(&trimmed, 0, 0, 8, 8, 120, 2, 1, 1, 0, 0xFFFFFF, 1.0));   // clipped to the piece
    // 6 to 26 meets 4 to 12 in 6 to 12. The part starts inside the piece, so its 6 x 6 pixels sit
    // at (150, 2) with no shift.
    ASSERT_TRUE(GR_TPE_DrawPart(&trimmed, 6, 6, 20, 20, 150, 2, 1, 1, 0, 0xFFFFFF, 1.0)); // starts inside the piece
    Read();
    ExpectBox(2, 2, 16, 16, kRed, "draw");
    ExpectBox(34, 6, 8, 8, kGreen, "trimmed draw");
    ExpectBox(60, 2, 16, 16, kRed, "ext top-left");
    ExpectBox(76, 2, 16, 16, kGreen, "ext top-right");
    ExpectBox(60, 18, 16, 16, kBlue, "ext bottom-left");
    ExpectBox(76, 18, 16, 16, kWhite, "ext bottom-right");
    ExpectBox(126, 26, 8, 8, kGreen, "trimmed ext with origin");
    ExpectBox(100, 2, 8, 8, kWhite, "part");
    ExpectBox(124, 6, 4, 4, kGreen, "part cut at the piece");
    ExpectBox(150, 2, 6, 6, kGreen, "part inside the piece");
}

TEST_F(Pixels, EntryOf142ReproducesItsTexelsByteForByte)
{
    ASSERT_TRUE(GR_TPE_Draw(&pattern, 10, 40));
    Read();
    int wrong = 0;
    for (int y = 0; y < 142; ++y)
        for (int x = 0; x < 142; ++x) {
            // The page's pattern stores x in red, y in green and a mix of both in blue, so a
            // shift, flip or swapped channel changes the value. At (3, 0) it is 0xFF030015, since
            // 3 * 7 = 21 = 0x15.
            const uint32_t want = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x * 7 + y * 3) & 255);
            // wrong goes up only on a mismatch: all are counted, but just the first four are
            // printed.
            if (At(10 + x, 40 + y) != want && ++wrong < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << At(10 + x, 40 + y) << " want " << want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(At(9, 40), kClear);
    // The entry covers x 10 to 151 and y 40 to 181, so this is the pixel right of its last one.
    EXPECT_EQ(At(152, 181), kClear);
}

TEST_F(Pixels, TiledEntryFillsTheViewInFrameSteps)
{
    // The tiling fills the current view, so the view is set to the whole screen first.
    g_ViewBounds = GR_IntRect{0, 0, int32_t(W), int32_t(H)};
    ASSERT_TRUE(GR_TPE_DrawTiled(&trimmed, 0, 0, 3, 5, 1, 1, true, true, 0xFFFFFF, 1.0));
    Read();
    // Green 8 x 8 at (4, 4) inside every 16 x 16 step starting at (3, 5).
    int wrong = 0;
    for (int y = 0; y < int(H); ++y)
        for (int x = 0; x < int(W); ++x) {
            // C++ remainders keep the sign, so 16 is added before the second remainder: x = 0
            // gives -3, then 13, which is its column in the tile that starts at -13.
            const int fx = ((x - 3) % 16 + 16) % 16, fy = ((y - 5) % 16 + 16) % 16;
            const bool inside = fx >= 4 && fx < 12 && fy >= 4 && fy < 12;
            // Counts both errors: green where there should be none, and green missing where it
            // should be.
            wrong += (At(x, y) == kGreen) != inside;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Pixels, TiledTextureByIdStepsInWholePixels)
{
    std::vector<uint32_t> tile = {kRed, kGreen, kBlue, kWhite};
    int id = GR_Texture_CreateFromData(2, 2, reinterpret_cast<uint8_t*>(tile.data()), 16);
    // Scale 2 makes the tile 4 x 4. Stepping back from x = 1 gives a start at -3, then 1, 5, 9, 13
    // and 17; tiling is on across and off downwards.
    ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 1, 1, 2, 2, true, false, 0, 0, 20, 20, 0xFFFFFF, 1.0));
    Read();
    // One row of 4 x 4 tiles from x = -3 across the region, each quadrant 2 x 2.
    EXPECT_EQ(At(0, 1), kGreen);   // the right half of the tile that starts at -3
    ExpectBox(1, 1, 2, 2, kRed, "second tile, top-left");
    EXPECT_EQ(At(3, 1), kGreen);
    EXPECT_EQ(At(17, 3), kBlue);
    EXPECT_EQ(At(19, 3), kWhite);
    EXPECT_EQ(At(21, 1), kClear);  // past the region's right edge
    EXPECT_EQ(At(5, 5), kClear);   // one row only
}

TEST_F(Pixels, FilledRectangleCoversItsCount)
{
    GR_Draw_SetColour(0xFFFFFF);
    GR_Draw_Rectangle(0, 0, 10, 10, false);
    Read();
    int covered = 0;
    for (uint32_t p : px) covered += p == kWhite;
    // Both corners are part of the rectangle: 0 to 10 is 11 pixels each way, and 11 * 11 = 121.
    EXPECT_EQ(covered, 121);
    EXPECT_EQ(At(0, 0), kWhite);
    EXPECT_EQ(At(10, 10), kWhite);
    EXPECT_EQ(At(11, 10), kClear);
    EXPECT_EQ(At(10, 11), kClear);
}

TEST_F(Pixels, ScreenSavedAsPngMatchesTheReadBack)
{
    ASSERT_TRUE(GR_TPE_Draw(&pattern, 0, 0));
    ASSERT_TRUE(GR_TPE_DrawExt(&quarters, 0, 0, 150, 150, 2, 2, 0, 0xFFFFFF, 1.0));
    GR_Draw_SetColour(0x00FFFF);
    GR_Draw_Circle(170, 40, 20, false);
    Read();
    std::vector<uint8_t> rgba(px.size() * 4);
    for (size_t i = 0; i < px.size(); ++i) {
        // The writer takes bytes in the order red, green, blue, alpha, so each word is split by
        // shifts: 0xFF203040 becomes 20 30 40 FF.
        rgba[i * 4] = uint8_t(px[i] >> 16);
        rgba[i * 4 + 1] = uint8_t(px[i] >> 8);
        rgba[i * 4 + 2] = uint8_t(px[i]);
        rgba[i * 4 + 3] = uint8_t(px[i] >> 24);
    }
    // Static because the hook is a plain function pointer: a lambda with captures would not
    // convert to one, and a static can be used without capturing it.
    static std::string dir;
    // The process id keeps test processes running side by side out of each other's folder.
    dir = std::string(RUNNER_BINARY_DIR) + "/batch_pixels_" + std::to_string(getpid());
    g_pfnSavePathResolve = [](const char* name) { return dir + "/" + name; };
    ASSERT_TRUE(write_png_file("screen.png", rgba.data(), int(W), int(H)));
    // The hook is global, so the default goes back before later tests save anything.
    g_pfnSavePathResolve = Image_SavePathInWorkingFolder;
    std::vector<uint8_t> file = ReadFile(dir + "/screen.png");
    PngImage img;
    ASSERT_TRUE(ReadPNG_Load(file.data(), file.size(), img));
    // Compares whole words, so a lost alpha or swapped channel fails as well as a wrong colour.
    EXPECT_EQ(std::vector<uint32_t>(img.pixels, img.pixels + px.size()), px);
    ReadPNG_Free(img);
    std::filesystem::remove_all(dir);
}


TEST_F(Pixels, ScreenReadBackIsCutToTheScreen)
{
    ASSERT_TRUE(GR_TPE_Draw(&red, 2, 2));
    int w = 20, h = 20;
    // w and h go in as the wanted size and come back as the size delivered. The negative start
    // moves to 0 with the size kept, so the red square is at 2 to 17 in the block, just as on the
    // screen.
    uint32_t* block = GR_D3D_ReadScreen(int(W), int(H), -5, -5, w, h);   // batch flushed first
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(block[0], kClear);
    EXPECT_EQ(block[2 * 20 + 2], kRed);
    EXPECT_EQ(block[17 * 20 + 17], kRed);
    EXPECT_EQ(block[18 * 20 + 18], kClear);
    MEM_FREE(block);
    // Set again because the call before may have changed them. From (190, 195) only 200 - 190 = 10
    // columns and 200 - 195 = 5 rows are left.
    w = h = 20;
    block = GR_D3D_ReadScreen(int(W), int(H), 190, 195, w, h);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 5);
    MEM_FREE(block);
    w = h = 20;
    EXPECT_EQ(GR_D3D_ReadScreen(100, 100, 150, 0, w, h), nullptr);   // past the limit
    EXPECT_EQ(w, 0);
}

TEST_F(Pixels, TextureReadAndWriteRoundTrip)
{
    CTexture* t = GR_Texture_Get(page);
    uint32_t* block = GR_D3D_ReadTexture(t, 250, 32, 10, 2);   // half outside: zero-filled there
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0u);             // transparent page pixel
    // Column 6 is x = 256, the first past the page's right edge.
    EXPECT_EQ(block[6], 0u);             // outside the texture
    MEM_FREE(block);
    block = GR_D3D_ReadTexture(t, 0, 32, 4, 1);
    EXPECT_EQ(block[3], 0xFF030015u);    // the pattern's (3, 0)
    MEM_FREE(block);
    // A width of zero gives null, so there is nothing to free.
    EXPECT_EQ(GR_D3D_ReadTexture(t, 0, 0, 0, 5), nullptr);

    const uint32_t patch[4] = {kBlue, kBlue, kBlue, kBlue};
    // The last 2 x 2 pixels of the page, the furthest place a block of this size fits.
    ASSERT_TRUE(GR_D3D_WriteTexture(patch, t, 254, 254, 2, 2));
    // Page pixels 2 and 3 appear at 12 and 13 once the entry is drawn at (10, 10). Red at 11 and
    // 14 shows that the write stayed within its four pixels.
    ASSERT_TRUE(GR_D3D_WriteTexture(patch, t, 2, 2, 2, 2));   // into the red square
    ASSERT_TRUE(GR_TPE_Draw(&red, 10, 10));
    Read();
    EXPECT_EQ(At(11, 11), kRed);
    EXPECT_EQ(At(12, 12), kBlue);
    EXPECT_EQ(At(13, 13), kBlue);
    EXPECT_EQ(At(14, 14), kRed);

    int target = GR_Texture_Create(16, 16, true);
    CTexture* rt = GR_Texture_Get(target);
    ASSERT_NE(rt, nullptr);
    // The same round trip on a texture made with the flag the others leave false. Column 3 and row
    // 4 differ, so mixing up the axes would show.
    ASSERT_TRUE(GR_D3D_WriteTexture(patch, rt, 3, 4, 2, 2));
    block = GR_D3D_ReadTexture(rt, 3, 4, 2, 2);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[3], kBlue);
    MEM_FREE(block);
}

// Fennick's own package: its texture page is a real packed page whose
// entries are trimmed; every entry that fits the target is drawn at its place
// and must show the page's texels exactly, with nothing drawn around it.
TEST_F(Pixels, FennicksPageEntriesDrawTexelForTexel)
{
    std::vector<uint8_t> pkg = ReadFile(std::string(RUNNER_BINARY_DIR) + "/game/fennick.win");
    if (pkg.empty()) GTEST_SKIP() << "Fennick's package is not built";
    g_Package = GamePackage{};
    std::string error;
    ASSERT_TRUE(Package_Walk(pkg.data(), pkg.size(), g_Package.chunks, error)) << error;
    // g_Package points into pkg and doesn't own it, so it is emptied at the end, before pkg goes
    // out of scope.
    g_Package.data = pkg.data();
    g_Package.size = uint32_t(pkg.size());
    // TXTR_Load makes textures through this hook. It is set for that one call and then put back to
    // Package_NoTextures.
    g_PackageHooks.textureLoad = GR_Texture_LoadFromGameData;
    const PackageChunk* txtr = g_Package.Find(Package_Tag("TXTR"));
    const PackageChunk* tpag = g_Package.Find(Package_Tag("TPAG"));
    ASSERT_TRUE(txtr && tpag);
    ASSERT_TRUE(TXTR_Load(*txtr, pkg.data(), uint32_t(pkg.size())));
    g_PackageHooks.textureLoad = Package_NoTextures;
    ASSERT_FALSE(g_TexturePageIds.empty());
    const int pageId = g_TexturePageIds[0];
    CTexture* pageTex = GR_Texture_Get(pageId);
    ASSERT_NE(pageTex, nullptr);
    // The reference is the loaded texture itself, so the comparison tests the drawing and not the
    // decoding of the image.
    uint32_t* texels = GR_D3D_ReadTexture(pageTex, 0, 0, int(pageTex->Width()), int(pageTex->Height()));
    ASSERT_NE(texels, nullptr);

    uint32_t count;
    // The chunk starts with a 32-bit count, followed by one 32-bit offset per entry, measured from
    // the start of the package. memcpy reads them whatever their alignment.
    std::memcpy(&count, pkg.data() + tpag->offset, 4);
    int drawn = 0, trimmed = 0;
    for (uint32_t i = 0; i < count && drawn < 12; ++i) {
        uint32_t at;
        std::memcpy(&at, pkg.data() + tpag->offset + 4 + 4 * i, 4);
        TPageEntry* e = GR_TPE_FromValue(int64_t(reinterpret_cast<uintptr_t>(pkg.data() + at)));
        ASSERT_NE(e, nullptr) << i;
        // Skips entries on other pages and those too large: with the frame at (1, 1), the loops
        // below read one pixel past it, which at full width 198 is column 199, the screen's last.
        if (e->tp != pageId || e->fullWidth > int(W) - 2 || e->fullHeight > int(H) - 2) continue;
        // Cleared for each entry, or the one drawn before would show around this one.
        ASSERT_EQ(device->Clear(GfxClear_Target, kClear, 1.0f, 0), GfxResult::Ok);
        ASSERT_TRUE(GR_TPE_Draw(e, 1, 1));
        Read();
        int wrong = 0;
        for (int y = 0; y < e->fullHeight + 1; ++y)
            for (int x = 0; x < e->fullWidth + 1; ++x) {
                // px here is a column inside the piece and hides the fixture's px; At still reads
                // the member.
                const int px = x - e->xOffset, py = y - e->yOffset;
                const bool inside = px >= 0 && py >= 0 && px < e->cropWidth && py < e->cropHeight;
                const uint32_t want =
                    inside ? texels[size_t(e->y + py) * pageTex->Width() + size_t(e->x + px)] : kClear;
                wrong += At(1 + x, 1 + y) != want;
            }
        EXPECT_EQ(wrong, 0) << "entry " << i;
        trimmed += e->xOffset > 0 || e->yOffset > 0;
        ++drawn;
    }
    MEM_FREE(texels);
    // Keeps the test from passing on nothing: at least four entries must have been drawn, and one
    // of them trimmed at the left or top.
    EXPECT_GT(drawn, 3);
    EXPECT_GT(trimmed, 0);
    g_Package = GamePackage{};
}

}  // namespace
