// The texture table, platform textures, "RAW " blocks, texture-page entries
// as values, and packages whose TXTR pages become textures.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ConsoleText.h"
#include "PackageWriter.h"
#include "graphics_batch/BatchFixture.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_BuiltinImages.h"
#include "graphics/GR_TextureDecode.h"
#include "graphics/Image_PNG.h"
#include "runtime/CodeChunks.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"

using namespace batchtest;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// vector and no error, so a wrong test data path shows up later as a failed load.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    // The iterators below read straight from the stream buffer, so white space bytes are kept too.
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Builds a block of a 16-byte header (the four tag bytes, then width, height and pixel kind)
// followed by the pixel bytes. The pixel count is not checked against the size, which lets the
// tests build blocks whose header and data disagree.
std::vector<uint8_t> RawBlock(uint32_t w, uint32_t h, uint32_t kind, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> b = {'R', 'A', 'W', ' '};
    // Each number is written lowest byte first whatever the host's byte order: 300, which is
    // 0x12C, becomes 2C 01 00 00.
    for (uint32_t v : {w, h, kind})
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Reads one texel from the top level through a read-only lock. It takes four bytes per texel, so
// it does not suit 16-bit textures, and the device texture must exist already: a texture made on
// demand has to be bound first. The position is not checked against the size.
uint32_t TexelOf(CTexture* t, uint32_t x, uint32_t y)
{
    GfxLockedRect lr;
    EXPECT_EQ(t->texture->LockRect(0, lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
    uint32_t v;
    // Rows are found by the pitch the lock reports, which may be more than the width times four.
    std::memcpy(&v, static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch) + x * 4, 4);
    t->texture->UnlockRect(0);
    return v;
}

using Textures = BatchFixture;

TEST_F(Textures, RawPixelsAreRoundedUpToPowersOfTwo)
{
    // The image is one flat colour, so the check of its last pixel below is about where the rows
    // land and not about channel order.
    std::vector<uint32_t> px(300 * 200, 0xFF112233);
    int id = GR_Texture_CreateFromData(300, 200, reinterpret_cast<uint8_t*>(px.data()), px.size() * 4);
    CTexture* t = GR_Texture_Get(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), 512u);
    EXPECT_EQ(t->Height(), 256u);
    EXPECT_EQ(t->texture->Desc().width, 512u);
    // The width and height asked for by id are the share of the texture that the image covers,
    // 300/512 = 0.5859375 and 200/256 = 0.78125, while the texture itself reports whole texels.
    EXPECT_DOUBLE_EQ(GR_Texture_GetWidth(id), 300.0 / 512.0);
    EXPECT_DOUBLE_EQ(GR_Texture_GetHeight(id), 200.0 / 256.0);
    // The last pixel of the image. Had the 60000 pixels been copied without regard to the wider
    // rows, they would have filled only rows 0 to 117 of the 512-wide texture and this texel would
    // not hold the colour.
    EXPECT_EQ(TexelOf(t, 299, 199), 0xFF112233u);
}

// Uses a device of its own in place of the fixture's, because the limit of 2048 is what is being
// tested.
TEST(TextureRounding, PowersOfTwoUpToTheDeviceLimit)
{
    CapturingDevice dev(Caps(2048), GfxPresentParams{}, GfxRules{});
    ASSERT_EQ(dev.Initialise(), GfxResult::Ok);
    // The texture functions reach the device through this global, so it has to be set before the
    // first of them is called and cleared before dev goes out of scope.
    g_pD3DDevice = &dev;
    struct Case { uint32_t in, out; };
    // A size is raised to the next power of two and then held to the limit: 3000 would become 4096
    // but stops at 2048. Zero gives 1, so the result can still be used as a texture size.
    const Case cases[] = {{1, 1}, {2, 2}, {3, 4}, {300, 512}, {512, 512}, {513, 1024}, {3000, 2048}, {0, 1}};
    for (const Case& c : cases) EXPECT_EQ(GR_D3D_RoundTextureSize(c.in), c.out) << c.in;
    // Creating a texture goes through the same limit and does not fail for being too wide.
    int id = GR_Texture_Create(3000, 10, false);
    EXPECT_EQ(GR_Texture_Get(id)->Width(), 2048u);
    // The textures belong to the local device, so they are freed while it still exists and the
    // global still points at it.
    GR_Texture_FreeAll();
    g_pD3DDevice = nullptr;
}

TEST_F(Textures, SlotsAreReusedAndBadIdsGiveNeutralResults)
{
    // The ids are slot numbers handed out from 0, which the checks on a and b rely on: the table
    // must be empty when the test starts.
    int a = GR_Texture_Create(4, 4, false), b = GR_Texture_Create(4, 4, false);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    GR_Texture_Free(a);
    EXPECT_FALSE(GR_Texture_Exists(a));
    // The freed slot 0 is filled again before the table grows to a third slot. An id kept after
    // its texture is freed can therefore name a different texture later.
    EXPECT_EQ(GR_Texture_Create(8, 8, false), a);
    // With slots 0 and 1 in use, 2 is the first id past the end; -1 and 1000 lie further outside
    // on either side.
    for (int bad : {-1, 2, 1000}) {
        EXPECT_FALSE(GR_Texture_Exists(bad));
        EXPECT_EQ(GR_Texture_Get(bad), nullptr);
        // A bad id reports 1.0, the share of a texture that is fully covered, so a caller that
        // scales by it gets an unchanged value and never a zero.
        EXPECT_EQ(GR_Texture_GetWidth(bad), 1.0);
        GR_Texture_Free(bad);   // ignored
        EXPECT_FALSE(GR_Texture_Draw(bad, 0, 0));
    }
}

TEST_F(Textures, RawBlocksConvertIntoABufferOfTheirOwn)
{
    // Kind 0: red, green, blue, alpha bytes become the device's blue, green, red, alpha.
    std::vector<uint8_t> block = RawBlock(2, 1, 0, {0x10, 0x20, 0x30, 0xFF, 0xAA, 0xBB, 0xCC, 0x80});
    // Kept to show that the conversion from one channel order to the other does not write into the
    // caller's block.
    const std::vector<uint8_t> copy = block;
    int id = GR_Texture_LoadFromGameData(block.data(), block.size(), false);
    ASSERT_TRUE(GR_Texture_Exists(id));
    EXPECT_EQ(block, copy);   // the package bytes are left alone
    // Bytes 10 20 30 FF are red, green, blue and alpha. As a word with alpha on top they read
    // 0xFF102030.
    EXPECT_EQ(TexelOf(GR_Texture_Get(id), 0, 0), 0xFF102030u);
    EXPECT_EQ(TexelOf(GR_Texture_Get(id), 1, 0), 0x80AABBCCu);
    // Loaded twice, the same block gives the same texels.
    int again = GR_Texture_LoadFromGameData(block.data(), block.size(), false);
    // Had the first load swapped red and blue inside the block, this load would have swapped them
    // back and given 0xFF302010.
    EXPECT_EQ(TexelOf(GR_Texture_Get(again), 0, 0), 0xFF102030u);

    // Kind 1: the four nibbles are reversed.
    std::vector<uint8_t> b16 = RawBlock(1, 1, 1, {0x34, 0x12});
    // The bytes 34 12 are the little-endian word 0x1234, and reversing its nibbles gives the
    // 0x4321 expected below.
    int id16 = GR_Texture_LoadFromGameData(b16.data(), b16.size(), false);
    CTexture* t16 = GR_Texture_Get(id16);
    ASSERT_NE(t16, nullptr);
    EXPECT_EQ(t16->kind, kTexKindARGB4444);
    // Locked by hand because these texels are two bytes wide and TexelOf would read four.
    GfxLockedRect lr;
    ASSERT_EQ(t16->texture->LockRect(0, lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
    uint16_t v;
    std::memcpy(&v, lr.bits, 2);
    t16->texture->UnlockRect(0);
    EXPECT_EQ(v, 0x4321);
}

TEST_F(Textures, BadRawBlocksAreRefused)
{
    struct Case { const char* what; std::vector<uint8_t> block; };
    // Each block has one thing wrong. The first has its four pixel bytes, so only the kind is at
    // fault; the second needs 4 x 4 x 4 = 64 bytes and has 60; the third has 2^32 pixels, a count
    // that wraps to 0 in 32 bits and would then agree with its empty data; the last ends after 8
    // of the 16 header bytes.
    const Case cases[] = {
        {"pixel kind 2", RawBlock(1, 1, 2, {0, 0, 0, 0})},
        {"fewer pixels than the header says", RawBlock(4, 4, 0, std::vector<uint8_t>(60))},
        {"huge size", RawBlock(0x10000, 0x10000, 0, {})},
        {"zero width", RawBlock(0, 1, 0, {})},
        {"header cut short", {'R', 'A', 'W', ' ', 1, 0, 0, 0}},
    };
    // A refused block gives -1 and not a slot, and -1 is an id the other texture functions accept
    // as a bad one.
    for (const Case& c : cases) EXPECT_EQ(GR_Texture_LoadFromGameData(c.block.data(), c.block.size(), false), -1) << c.what;
}

TEST_F(Textures, OnDemandTexturesKeepTheirExactSizeAndAreMadeAtFirstBind)
{
    // Has to be set before the load: whether a texture is made at once or later is settled when
    // its entry is created.
    g_bCreateTexturesOnDemand = true;
    std::vector<uint8_t> png = ReadFile(std::string(RUNNER_TEST_DATA) + "/batch/rgb.png");
    int id = GR_Texture_LoadFromGameData(png.data(), png.size(), false);
    CTexture* t = GR_Texture_Get(id);
    ASSERT_NE(t, nullptr);
    // The entry and its size are known already, but there is no device texture yet, so TexelOf
    // cannot be used before the bind below.
    EXPECT_EQ(t->texture, nullptr);
    EXPECT_EQ(t->Width(), 2u);
    // Binding to a stage is what makes the device texture.
    GR_D3D_SetTexture(0, t);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(TexelOf(t, 1, 1), 0xFF4E5A7Bu);
    // Releases the device texture but leaves the entry, so t stays valid and could be bound again.
    GR_Texture_FlushAll();
    EXPECT_EQ(t->texture, nullptr);
    // The flag is a global and would outlast this test.
    g_bCreateTexturesOnDemand = false;
    GR_Texture_FlushAll();   // does nothing now
}

// A texture made from pixels keeps a copy of its own only when textures are
// made on demand, where its device texture can be released and made again;
// one without a copy keeps its device texture through a release of all.
TEST_F(Textures, TexturesFromPixelsKeepACopyOnlyWhenMadeOnDemand)
{
    // Three columns by two rows: the width is not a power of two, so making the texture at once
    // rounds it up to 4.
    std::vector<uint32_t> px(3 * 2);
    // Each pixel gets its own grey, so a texel taken from the wrong place is noticed. Pixel 5 is
    // 0xFF696969, since 5 x 0x15 = 0x69.
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i * 0x151515);
    for (bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "at once");
        g_bCreateTexturesOnDemand = onDemand;
        const int id = GR_Texture_CreateFromData(3, 2, reinterpret_cast<uint8_t*>(px.data()), px.size() * 4);
        CTexture* t = GR_Texture_Get(id);
        ASSERT_NE(t, nullptr);
        // The kept copy is what a released device texture can be made from again, and its presence
        // decides how the texture fares in the flush below.
        EXPECT_EQ(t->keptPixels != nullptr, onDemand);
        GR_D3D_SetTexture(0, t);
        ASSERT_NE(t->texture, nullptr);
        // Turned on in both passes, because the flush does nothing while the flag is off. This way
        // a texture made at once meets a real flush and has to survive it for want of a copy.
        g_bCreateTexturesOnDemand = true;
        GR_Texture_FlushAll();
        EXPECT_EQ(t->texture == nullptr, onDemand);
        // In the on-demand pass this bind makes the device texture a second time, from the kept
        // pixels. In the other pass the first device texture is still there.
        GR_D3D_SetTexture(0, t);
        ASSERT_NE(t->texture, nullptr);
        // Column 2 of row 1 is pixel 1 x 3 + 2 = 5. The check holds for both passes, whether the
        // texture survived or was made anew.
        EXPECT_EQ(TexelOf(t, 2, 1), px[5]);
        if (!onDemand) EXPECT_EQ(TexelOf(t, 3, 1), 0u);   // the column the size was rounded up by is clear
        // Empties the stage so that the next pass does not start with this texture bound.
        GR_D3D_SetTexture(0, nullptr);
    }
    g_bCreateTexturesOnDemand = false;
}

TEST_F(Textures, WhiteTextureAndAlphaMask)
{
    int white = GR_Texture_CreateWhite();
    ASSERT_TRUE(GR_Texture_Exists(white));
    EXPECT_EQ(TexelOf(GR_Texture_Get(white), 0, 0), 0xFFFFFFFFu);
    // The white texture is made once. Asking again gives the same id and takes no second slot.
    EXPECT_EQ(GR_Texture_CreateWhite(), white);
    // One alpha byte per texel, row by row. Texel (1, 0) is byte 1, and 64 is 0x40, hence
    // 0x40FFFFFF; texel (1, 1) is byte 3, fully opaque. The colour is white throughout.
    const uint8_t mask[4] = {0, 64, 128, 255};
    int id = GR_Texture_CreateFromAlpha(2, 2, mask);
    EXPECT_EQ(TexelOf(GR_Texture_Get(id), 1, 0), 0x40FFFFFFu);
    EXPECT_EQ(TexelOf(GR_Texture_Get(id), 1, 1), 0xFFFFFFFFu);
    // The bitmap's colour has red in its low byte, so 0x0000FF is red. In the texture red sits
    // above green and blue and the alpha is full: 0xFFFF0000.
    CBitmap32 bmp(3, 3, 0x0000FF);
    int fromBitmap = GR_Texture_CreateFromBitmap(&bmp);
    EXPECT_EQ(TexelOf(GR_Texture_Get(fromBitmap), 2, 2), 0xFFFF0000u);
    EXPECT_EQ(GR_Texture_CreateFromBitmap(nullptr), -1);
}

TEST_F(Textures, ValuesNameOnlyRegisteredEntries)
{
    TPageEntry e{};
    // Same type and just as real as e, but never registered, so being a valid object is not enough
    // to be accepted.
    TPageEntry other{};
    GR_TPE_Register(&e);
    // A value made from a registered entry leads back to that very entry, not to a copy.
    EXPECT_EQ(GR_TPE_FromValue(GR_TPE_ToValue(&e)), &e);
    // An address that is not a registered entry is refused, never read.
    EXPECT_EQ(GR_TPE_FromValue(GR_TPE_ToValue(&other)), nullptr);
    // Plain numbers, small, large and negative, that no entry was registered under. A script could
    // hand in any of these, and the answer has to be null without the number being followed as an
    // address.
    for (int64_t v : {int64_t(16385), int64_t(99999), int64_t(0x7FFFFFFFFFFF), int64_t(16384), int64_t(-5)})
        EXPECT_EQ(GR_TPE_FromValue(v), nullptr) << v;
    // The entry still exists after this, but its value stops being accepted. An entry has to be
    // unregistered before its memory goes away, or its value would go on leading there.
    GR_TPE_Unregister(&e);
    EXPECT_EQ(GR_TPE_FromValue(GR_TPE_ToValue(&e)), nullptr);
}

TEST_F(Textures, PackagePagesBecomeTexturesAndEntriesPointAtThem)
{
    std::vector<uint8_t> png = ReadFile(std::string(RUNNER_TEST_DATA) + "/batch/page.png");
    std::vector<uint8_t> rb = RawBlock(2, 2, 0, std::vector<uint8_t>(16, 0xFF));
    pkgw::PackageWriter w;
    // The labels remember where each entry record ends up, so the test can find the second one in
    // the finished package. The last number of a record is the page it uses, 0 for the first and 1
    // for the second.
    std::vector<pkgw::Label> recs =
        pkgw::WriteTPAG(w, {{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0}, {0, 0, 2, 2, 0, 0, 2, 2, 2, 2, 1}});
    // One page is a PNG image and the other a "RAW " block, so both forms go through the same
    // hook.
    pkgw::WriteTXTR(w, {{0, pkgw::Bytes(png.begin(), png.end())}, {0, pkgw::Bytes(rb.begin(), rb.end())}});
    w.AddStrings();
    pkgw::Bytes pkg = w.Build();
    std::string error;
    g_Package = GamePackage{};
    ASSERT_TRUE(Package_Walk(pkg.data(), pkg.size(), g_Package.chunks, error)) << error;
    // The package keeps a bare pointer to these bytes. The vector must not change or go away until
    // g_Package is reset at the end of the test.
    g_Package.data = pkg.data();
    g_Package.size = uint32_t(pkg.size());
    // The loader turns page images into textures through this hook. It is set before TXTR_Load and
    // put back to the one that makes no textures straight after.
    g_PackageHooks.textureLoad = [](const uint8_t* image, size_t available, bool flag) {
        return GR_Texture_LoadFromGameData(image, available, flag);
    };
    const PackageChunk* txtr = g_Package.Find(Package_Tag("TXTR"));
    ASSERT_NE(txtr, nullptr);
    EXPECT_TRUE(TXTR_Load(*txtr, pkg.data(), uint32_t(pkg.size())));
    g_PackageHooks.textureLoad = Package_NoTextures;
    ASSERT_EQ(g_TexturePageIds.size(), 2u);
    // The loaded package's entries are known without registering them.
    TPageEntry* e = GR_TPE_FromValue(int64_t(reinterpret_cast<uintptr_t>(pkg.data() + w.OffsetOf(recs[1]))));
    ASSERT_NE(e, nullptr);
    // The record was written with page number 1. After the load the entry holds the id of the
    // texture made from that page, so drawing code can use it directly.
    EXPECT_EQ(e->tp, g_TexturePageIds[1]);
    EXPECT_EQ(GR_Texture_Get(g_TexturePageIds[0])->Width(), 256u);
    // The entry of a texture id describes the image itself, here 2 texels wide, and not a share of
    // the texture.
    EXPECT_EQ(GR_Texture_Entry(g_TexturePageIds[1])->width, 2);
    // Drops the pointer into pkg before that vector is destroyed.
    g_Package = GamePackage{};
}

// Every texel of an image's w x h corner of a texture, as the device holds it.
std::vector<uint32_t> TexelsOf(CTexture* t, uint32_t w, uint32_t h)
{
    // Sized in 64 bits so that the product of width and height does not wrap. The result is
    // packed, w texels to a row with no gaps.
    std::vector<uint32_t> out(size_t(w) * h);
    GfxLockedRect lr;
    EXPECT_EQ(t->texture->LockRect(0, lr, nullptr, GfxLock_ReadOnly), GfxResult::Ok);
    // Copied row by row because a texture row can be longer than the image's: an image 3 wide sits
    // in rows of at least 16 bytes when its texture is 4 wide, and only 12 of them belong to it.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(&out[size_t(y) * w], static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch), size_t(w) * 4);
    t->texture->UnlockRect(0);
    return out;
}

// Pages decoded ahead give the textures the loader's own decode gives: a page
// whose size is a power of two (which keeps the decoded block), one that is
// rounded up, a palette page. A broken page fails as it always did, with its
// fault logged once; a "RAW " page is none of the decoder's business. Nothing
// is left waiting afterwards.
TEST_F(Textures, PagesDecodedAheadLoadAsTheLoaderDecodesThem)
{
    const std::string data = std::string(RUNNER_TEST_DATA) + "/batch/";
    const std::vector<std::vector<uint8_t>> pngs = {ReadFile(data + "page.png"), ReadFile(data + "rgba.png"),
                                                     ReadFile(data + "palette.png")};
    // The signature and a header chunk whose check sum is wrong.
    std::vector<uint8_t> broken(pngs[1].begin(), pngs[1].begin() + 33);
    // A PNG signature takes 8 bytes and the header chunk 25 (length 4, type 4, data 13, check sum
    // 4), so byte 32 is the last byte of the check sum. Flipping its bits leaves the header
    // readable but wrong.
    broken[32] ^= 0xFF;
    std::vector<uint8_t> rb = RawBlock(2, 2, 0, std::vector<uint8_t>(16, 0xFF));
    pkgw::PackageWriter w;
    // The order matters to the checks below: pages 0, 1 and 4 are good PNGs, page 2 is the broken
    // one and page 3 the "RAW " block.
    pkgw::WriteTXTR(w, {{0, pkgw::Bytes(pngs[0].begin(), pngs[0].end())},
                        {0, pkgw::Bytes(pngs[1].begin(), pngs[1].end())},
                        {0, pkgw::Bytes(broken.begin(), broken.end())},
                        {0, pkgw::Bytes(rb.begin(), rb.end())},
                        {0, pkgw::Bytes(pngs[2].begin(), pngs[2].end())}});
    w.AddStrings();
    pkgw::Bytes pkg = w.Build();
    std::string error;
    g_Package = GamePackage{};
    ASSERT_TRUE(Package_Walk(pkg.data(), pkg.size(), g_Package.chunks, error)) << error;
    g_Package.data = pkg.data();
    g_Package.size = uint32_t(pkg.size());

    // Catches the messages of the load so that the PNG fault can be counted.
    TErrStreamConsole log;
    tagIConsole* const savedDebug = g_DebugConsole;
    g_DebugConsole = &log;
    struct Case {
        const char* name;
        bool onDemand;
        // How many pages should be waiting after the start: the three good PNGs and the broken
        // one, or none when textures are made on demand.
        int started;
    };
    const Case cases[] = {{"decoded ahead", false, 4}, {"textures made on demand", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting matters only while decoding is started and is turned off again before the
        // load. In the second case the loader therefore finds nothing decoded and does all the
        // work itself, and the same checks must hold.
        g_Settings.createTexturesOnDemand = c.onDemand;
        GR_TextureDecode_Start(pkg.data(), pkg.size());
        EXPECT_EQ(GR_TextureDecode_Pending(), c.started);
        g_Settings.createTexturesOnDemand = false;
        g_PackageHooks.textureLoad = GR_Texture_LoadFromGameData;
        const PackageChunk* txtr = g_Package.Find(Package_Tag("TXTR"));
        ASSERT_NE(txtr, nullptr);
        // Starts each pass with an empty log, or the second pass would also count the fault of the
        // first.
        log.Clear();
        // One broken page does not fail the whole chunk; it is marked in the list of ids instead.
        EXPECT_TRUE(TXTR_Load(*txtr, pkg.data(), uint32_t(pkg.size())));
        g_PackageHooks.textureLoad = Package_NoTextures;
        // The load has taken the decoded pages, the broken one included.
        EXPECT_EQ(GR_TextureDecode_Pending(), 0);
        ASSERT_EQ(g_TexturePageIds.size(), 5u);
        // Maps the three images in pngs to their page numbers; the last is page 4, behind the
        // broken and the raw page.
        const int pngPages[] = {0, 1, 4};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            PngImage img;
            // The expected pixels come from decoding the image afresh, so the test needs no stored
            // texels.
            ASSERT_TRUE(ReadPNG_Load(pngs[size_t(i)].data(), pngs[size_t(i)].size(), img));
            CTexture* t = GR_Texture_Get(g_TexturePageIds[size_t(pngPages[i])]);
            ASSERT_NE(t, nullptr);
            // The entry keeps the width of the image, while the texture reports the width after
            // rounding up.
            EXPECT_EQ(GR_Texture_Entry(g_TexturePageIds[size_t(pngPages[i])])->width, img.width);
            EXPECT_EQ(t->Width(), GR_D3D_RoundTextureSize(uint32_t(img.width)));
            EXPECT_EQ(TexelsOf(t, uint32_t(img.width), uint32_t(img.height)),
                      std::vector<uint32_t>(img.pixels, img.pixels + size_t(img.width) * size_t(img.height)));
            // Only after the comparison, which still reads img.pixels.
            ReadPNG_Free(img);
        }
        // A failed page keeps its place with -1, so the pages after it still match the page
        // numbers in the entries.
        EXPECT_EQ(g_TexturePageIds[2], -1);
        EXPECT_NE(GR_Texture_Get(g_TexturePageIds[3]), nullptr);
        const std::string text = TestSupport_ConsoleText(log);
        size_t faults = 0;
        // Counts the places where the message occurs, moving one character past each find. The
        // text has to match the logged message letter for letter.
        for (size_t at = 0; (at = text.find("ReadPNG :: a PNG error occured", at)) != std::string::npos; ++at) ++faults;
        EXPECT_EQ(faults, 1u) << text;
        // Empties the table, so the next pass neither adds to the old textures nor reads them by
        // mistake.
        GR_Texture_FreeAll();
    }
    // Pages nobody asks for are freed when dropped.
    GR_TextureDecode_Start(pkg.data(), pkg.size());
    EXPECT_EQ(GR_TextureDecode_Pending(), 4);
    // Dropped while pkg, whose bytes were handed to the decoder, is still in scope.
    GR_TextureDecode_Drop();
    EXPECT_EQ(GR_TextureDecode_Pending(), 0);
    // The log is a local object, so the global must stop pointing at it before the test returns.
    g_DebugConsole = savedDebug;
    g_Package = GamePackage{};
}

TEST_F(Textures, StartUpHooksServePackagesAndTheDevice)
{
    GR_Texture_InstallHooks();
    EXPECT_NE(g_PackageHooks.textureLoad, Package_NoTextures);
    EXPECT_NE(g_PackageHooks.texturesDecodeAhead, Package_NoDecodingAhead);
    // An assertion that ends the test, because the hook is called below and the checks after it
    // mean nothing if it is still the default.
    ASSERT_NE(g_DeviceHooks.emptyTextureTable, &GR_Device_NothingToFree);
    // Gives the hook something to clear away: a texture in slot 0 and, with the next line, a drawn
    // point.
    GR_Texture_Create(4, 4, false);
    GR_Draw_Point(1, 1);
    // Set before the hook runs, since the hook is also where the vertex buffer method is taken
    // over from the settings; the checks below see it become 2.
    g_Settings.vertexBufferMethod = kVertexBufferMemory;
    g_DeviceHooks.emptyTextureTable();   // device start-up
    // The table is emptied first and the white texture made afterwards, which is why it lands in
    // slot 0, where the other texture was.
    EXPECT_EQ(g_TextureCount, 1);   // only the white texture
    EXPECT_EQ(g_WhiteTexture, 0);
    EXPECT_EQ(g_VertexBufferMethod, 2);
    g_Settings.vertexBufferMethod = kVertexBufferRing;
    g_DeviceHooks.freeBatchBuffers();    // device shut-down
    // Hooks are globals, so the defaults are put back for the tests that follow.
    g_PackageHooks.textureLoad = Package_NoTextures;
    g_PackageHooks.texturesDecodeAhead = Package_NoDecodingAhead;
    g_DeviceHooks = DeviceHooks{};
}

}  // namespace

namespace {

using BuiltinImages = BatchFixture;

TEST_F(BuiltinImages, ParticleShapesLoadAsWhiteImagesShapedByAlpha)
{
    size_t bytes = 0;
    const uint8_t* table = GR_BuiltinImageTable(bytes);
    ASSERT_TRUE(GR_Texture_RegisterBuiltins(table, bytes));
    // Images 0 to 14 are the particle shapes and 15 is the font sheet.
    ASSERT_EQ(GR_Texture_BuiltinCount(), 16);
    // The first index past the end gives null, as a negative one does.
    EXPECT_EQ(GR_Texture_CreateBuiltin(16), nullptr);
    EXPECT_EQ(GR_Texture_CreateBuiltin(-1), nullptr);
    for (int i = 0; i < 15; ++i) {
        CTexture* t = GR_Texture_CreateBuiltin(i);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->Width(), 64u);
        uint32_t corner = TexelOf(t, 0, 0);
        // The colour stays white even where alpha is 0, so the shape lies in alpha alone and a
        // tint colours it evenly.
        EXPECT_EQ(corner & 0xFFFFFF, 0xFFFFFFu) << i;
        if (i != 2) {  // only the square reaches near the corner
            EXPECT_EQ(corner >> 24, 0u) << i;
        }
        // Images 5, 6 and 14 are left out, as their middle need not be solid. For the others an
        // alpha above 100 of 255 is asked for at the centre of the 64-texel image.
        if (i != 5 && i != 6 && i < 14) {  // solid middles
            EXPECT_GT(TexelOf(t, 32, 32) >> 24, 100u) << i;
        }
        // A built-in image comes back as a pointer and not as a table id, so the test frees each
        // one itself.
        GR_D3D_FreeTexture(t);
    }
    // The font sheet: every glyph rectangle lies on the sheet, glyphs follow
    // each other, and the letters have ink.
    CTexture* sheet = GR_Texture_CreateBuiltin(15);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Width(), 256u);
    EXPECT_EQ(sheet->Height(), 128u);
    // Four bytes per character, starting at kBuiltinFontFirst: left, top, width and height on the
    // sheet.
    const uint8_t* rects = GR_BuiltinFontRects();
    for (int c = kBuiltinFontFirst; c <= kBuiltinFontLast; ++c) {
        const uint8_t* r = rects + (c - kBuiltinFontFirst) * 4;
        EXPECT_GT(r[2], 0) << c;
        // The bytes are added as int, so the sum can reach 256 without wrapping; a glyph may end
        // exactly at the sheet's edge.
        EXPECT_LE(r[0] + r[2], 256) << c;
        EXPECT_LE(r[1] + r[3], 128) << c;
    }
    for (char c : {'A', 'g', '0', '!'}) {
        const uint8_t* r = rects + (c - kBuiltinFontFirst) * 4;
        // Counts texels more than half opaque. More than 5 of them show that something was drawn
        // in the rectangle without fixing the exact shape.
        int ink = 0;
        for (int y = r[1]; y < r[1] + r[3]; ++y)
            for (int x = r[0]; x < r[0] + r[2]; ++x) ink += (TexelOf(sheet, uint32_t(x), uint32_t(y)) >> 24) > 128;
        EXPECT_GT(ink, 5) << c;
    }
    GR_D3D_FreeTexture(sheet);
    // A table whose entries run past its end is refused.
    std::vector<uint8_t> bad(table, table + 64);
    // The table opens with a 4-byte count and 8 bytes for each entry, 132 bytes for 16 images. The
    // first 64 bytes still claim 16 entries but end in the middle of the list.
    EXPECT_FALSE(GR_Texture_RegisterBuiltins(bad.data(), bad.size()));
    // A refused table leaves nothing registered; the good one from before does not stay in use.
    EXPECT_EQ(GR_Texture_BuiltinCount(), 0);
}

// The start-up draws the table on a thread and registers it when it is first
// asked for; a table registered before then takes its place.
TEST_F(BuiltinImages, TheStartUpTableIsRegisteredWhenFirstAskedFor)
{
    size_t bytes = 0;
    const uint8_t* table = GR_BuiltinImageTable(bytes);
    GR_Texture_Init();
    // Nothing was registered by hand here. Asking for the count is what brings the start-up table
    // in.
    EXPECT_EQ(GR_Texture_BuiltinCount(), 16);
    CTexture* sheet = GR_Texture_CreateBuiltin(kBuiltinFontImage);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Width(), 256u);
    GR_D3D_FreeTexture(sheet);
    // Started again so that a start-up table is due once more when the hand-made one is registered
    // below.
    GR_Texture_Init();
    std::vector<uint8_t> one(table, table + 4 + 8);   // the first entry alone
    const uint32_t count = 1;
    std::memcpy(one.data(), &count, 4);
    // The image data follows directly after the count (4 bytes) and the single entry (8 bytes), so
    // its offset is 12 and not the one it had in the full table.
    uint32_t offset = 12;
    std::memcpy(one.data() + 8, &offset, 4);
    uint32_t size;
    // In an entry the size comes first and the offset second, at bytes 4 and 8 of the table for
    // entry 0.
    std::memcpy(&size, table + 4, 4);
    uint32_t at;
    std::memcpy(&at, table + 8, 4);
    one.insert(one.end(), table + at, table + at + size);
    ASSERT_TRUE(GR_Texture_RegisterBuiltins(one.data(), one.size()));
    // One image and not 16: the table registered by hand is kept, and asking for the count does
    // not bring the start-up table back over it.
    EXPECT_EQ(GR_Texture_BuiltinCount(), 1);
    // The small table has only index 0, so the font image is missing from it.
    EXPECT_EQ(GR_Texture_CreateBuiltin(kBuiltinFontImage), nullptr);
    (void)bytes;
}

}  // namespace
