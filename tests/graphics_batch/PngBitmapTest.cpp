// PNG reading and writing, and the 32-bit bitmap operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "graphics/Bitmap32.h"
#include "graphics/Image_PNG.h"

namespace {

// Decodes PNG files held whole in memory into 0xAARRGGBB words, writes RGBA bytes back out, and
// checks in-memory bitmap operations on the same word format. The reading tests go from a file
// through ReadFile to ReadPNG_Load, compare the words and hand the image to ReadPNG_Free. The
// round-trip test points the global g_pfnSavePathResolve at a temporary folder and puts it back at
// the end, because other tests share that global. A file that cannot be opened gives an empty
// vector, so it shows up as a failed decode.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string Data(const char* name) { return std::string(RUNNER_TEST_DATA) + "/batch/" + name; }

// Fixtures made by PIL decode to the words PIL gives for them.
TEST(ReadPNG, PilFixturesDecodeToTheExpectedWords)
{
    // Each line holds a name, a width, a height and then width * height hexadecimal words in row
    // order, the order in which img.pixels is indexed.
    std::ifstream table(Data("expected.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string name;
        int w, h;
        in >> name >> w >> h;
        std::vector<uint8_t> file = ReadFile(Data(name.c_str()));
        PngImage img;
        ASSERT_TRUE(ReadPNG_Load(file.data(), file.size(), img)) << name;
        ASSERT_EQ(img.width, w) << name;
        ASSERT_EQ(img.height, h) << name;
        for (int i = 0; i < w * h; ++i) {
            std::string word;
            in >> word;
            // A line with too few words leaves word empty; std::stoul then throws, so a short
            // table fails the test instead of passing unnoticed.
            EXPECT_EQ(img.pixels[i], uint32_t(std::stoul(word, nullptr, 16))) << name << " pixel " << i;
        }
        ReadPNG_Free(img);
        EXPECT_EQ(img.pixels, nullptr);
        ++checked;
    }
    // A missing or empty table would skip the loop and check nothing; this count turns that into a
    // failure.
    EXPECT_EQ(checked, 6);
}

TEST(ReadPNG, FailuresGiveNoPixelsAndNeverAnEarlierImage)
{
    // This image stays loaded while every bad input is tried, so a decoder that handed out or
    // overwrote earlier pixels would be caught.
    std::vector<uint8_t> good = ReadFile(Data("rgba.png"));
    PngImage first;
    ASSERT_TRUE(ReadPNG_Load(good.data(), good.size(), first));

    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> corrupt = good;
    corrupt[40] ^= 0xFF;   // inside the image data: the checksum no longer matches
    const std::string text = "this is a text file, not an image";
    struct Case { const char* what; const uint8_t* data; size_t size; };
    // The cases point into text, good, truncated and corrupt, which must stay alive and unresized
    // until the loop ends. The "empty" case pairs a valid pointer with size 0 and "null" pairs a
    // null pointer with a nonzero size, so each condition is tested by itself.
    const Case cases[] = {
        {"text", reinterpret_cast<const uint8_t*>(text.data()), text.size()},
        {"truncated", truncated.data(), truncated.size()},
        {"signature only", good.data(), 8},
        {"empty", good.data(), 0},
        {"null", nullptr, 10},
        {"corrupt", corrupt.data(), corrupt.size()},
    };
    for (const Case& c : cases) {
        PngImage img;
        EXPECT_FALSE(ReadPNG_Load(c.data, c.size, img)) << c.what;
        EXPECT_EQ(img.pixels, nullptr) << c.what;
        EXPECT_EQ(img.width, -1) << c.what;
        EXPECT_EQ(img.height, -1) << c.what;
        int w = 0, h = 0;
        // These two inputs begin with the good file's own bytes. A PNG's signature and header
        // chunk take the first 33 bytes and the flipped byte is at offset 40, so the size may
        // still be readable although the image does not decode.
        if (std::string(c.what) != "corrupt" && std::string(c.what) != "truncated") {
            EXPECT_FALSE(ReadPNG_GetSize(c.data, c.size, w, h)) << c.what;
        }
    }
    // The first image is untouched by the failures.
    EXPECT_EQ(first.pixels[0], 0xFFFF0000u);
    ReadPNG_Free(first);
}

TEST(ReadPNG, HeaderGivesTheSize)
{
    std::vector<uint8_t> page = ReadFile(Data("page.png"));
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPNG_GetSize(page.data(), page.size(), w, h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
}

struct TempDir {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders. The member is initialised before the constructor body creates the folder.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("batch_png_" + std::to_string(getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    // Runs on an early return from a failed ASSERT too, so the folder and what was written in it
    // do not stay behind.
    ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(WritePNG, WrittenFileReadsBackWithTheSamePixels)
{
    TempDir dir;
    // Static storage lets the resolver lambda below use base without capturing it. The value is
    // assigned separately so that it is set on each run, not just the first.
    static std::string base;
    base = dir.path.string();
    g_pfnSavePathResolve = [](const char* name) { return base + "/" + name; };
    // Four bytes per pixel in the order R, G, B, A. For 7 x 5 pixels the largest values are 180,
    // 200 and 10 and the smallest alpha is 231, so nothing wraps and both colour and alpha vary.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (uint8_t v : {uint8_t(x * 30), uint8_t(y * 50), uint8_t(x + y), uint8_t(255 - x * y)}) rgba.push_back(v);
    ASSERT_TRUE(write_png_file("shots/out.png", rgba.data(), 7, 5));   // the folder is made
    std::vector<uint8_t> file = ReadFile(base + "/shots/out.png");
    PngImage img;
    ASSERT_TRUE(ReadPNG_Load(file.data(), file.size(), img));
    ASSERT_EQ(img.width, 7);
    for (int i = 0; i < 35; ++i) {
        const uint8_t* p = &rgba[size_t(i) * 4];
        // Packs the source bytes into the decoder's word order. Pixel 8 is (1, 1) with bytes 30,
        // 50, 2, 254, which gives 0xFE1E3202.
        EXPECT_EQ(img.pixels[i], uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) << i;
    }
    ReadPNG_Free(img);
    g_pfnSavePathResolve = Image_SavePathInWorkingFolder;
}

// written_by_runner.png was written by write_png_file from the pattern below;
// PIL's reading of it (kept beside it by read_written.py) must be that
// pattern, and so must ours.
TEST(WritePNG, AnotherReaderSeesThePixelsTheRunnerWrote)
{
    // Over 16 x 9 pixels alpha goes down to 127, red up to 240 and green up to 224. Only blue can
    // pass 255 and needs the mask: at (15, 8) it is 840, which becomes 72.
    auto pattern = [](int x, int y) {
        return uint32_t(255 - x * 8 - y) << 24 | uint32_t(x * 16) << 16 | uint32_t(y * 28) << 8 | uint32_t((x * y * 7) & 255);
    };
    std::ifstream table(Data("written_by_runner.txt"));
    int w = 0, h = 0;
    table >> w >> h;
    ASSERT_EQ(w, 16);
    ASSERT_EQ(h, 9);
    std::vector<uint8_t> file = ReadFile(Data("written_by_runner.png"));
    PngImage img;
    ASSERT_TRUE(ReadPNG_Load(file.data(), file.size(), img));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::string word;
            table >> word;
            // Two separate checks: this one compares the other reader's word with the pattern, the
            // next one compares this decoder's pixel. Which of them fails tells whether the file
            // or the decoder disagrees.
            EXPECT_EQ(uint32_t(std::stoul(word, nullptr, 16)), pattern(x, y)) << x << ", " << y;
            EXPECT_EQ(img.pixels[y * w + x], pattern(x, y)) << x << ", " << y;
        }
    ReadPNG_Free(img);
}

TEST(WritePNG, NamesOutsideTheSaveAreaAndBadImagesAreRefused)
{
    // Four bytes make a complete 1 x 1 image, so in the first four calls only the name can be the
    // reason for refusal.
    const uint8_t px[4] = {1, 2, 3, 4};
    EXPECT_FALSE(write_png_file("/tmp/escape.png", px, 1, 1));
    EXPECT_FALSE(write_png_file("../escape.png", px, 1, 1));
    // Goes down one folder and up two, so checking only the start of the name for ".." would miss
    // it.
    EXPECT_FALSE(write_png_file("a/../../escape.png", px, 1, 1));
    EXPECT_FALSE(write_png_file("", px, 1, 1));
    EXPECT_FALSE(write_png_file("x.png", nullptr, 1, 1));
    EXPECT_FALSE(write_png_file("x.png", px, 0, 1));
}

TEST(Bitmap32, PartFillResizeAndBounds)
{
    std::vector<uint32_t> px(4 * 3);
    // The low byte holds the index y * 4 + x, so a pixel's value tells where it came from.
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | uint32_t(i);
    CBitmap32 b(px.data(), 4, 3);
    // Arguments are x, y, width and height in the source. Part pixel (0, 0) is source (1, 1),
    // index 5, and part pixel (2, 1) is source (3, 2), index 11 or 0x0B.
    CBitmap32 part(b, 1, 1, 3, 2);
    ASSERT_TRUE(part.IsValid());
    EXPECT_EQ(part.Pixel(0, 0), 0xFF000005u);
    EXPECT_EQ(part.Pixel(2, 1), 0xFF00000Bu);
    EXPECT_FALSE(CBitmap32(b, 2, 0, 3, 1).IsValid());   // runs past the right edge

    const int zero = 0;
    CBitmap32 filled(zero, -3, 0x0000FFu);   // sizes below 1 become 1; red in 0x00BBGGRR
    EXPECT_EQ(filled.GetWidth(), 1);
    EXPECT_EQ(filled.Pixel(0, 0), 0xFFFF0000u);

    CBitmap32 big = b;
    // Doubling both sides makes each source pixel cover 2 x 2 results without blending: (7, 5)
    // halves to (3, 2), and (2, 3) halves to (1, 1) after rounding down.
    big.Resize(8, 6);
    EXPECT_EQ(big.Pixel(7, 5), b.Pixel(3, 2));
    EXPECT_EQ(big.Pixel(2, 3), b.Pixel(1, 1));

    std::vector<uint32_t> clear(100, 0x00FFFFFF);
    CBitmap32 empty(clear.data(), 10, 10);
    int l, t, r, bo;
    empty.GetOpaqueBounds(l, t, r, bo);
    // With no opaque pixel the bounds come back inverted, left 9 greater than right 0; a caller
    // has to test for that before computing a size.
    EXPECT_EQ((std::vector<int>{l, t, r, bo}), (std::vector<int>{9, 9, 0, 0}));
    // Alpha 1 at (4, 3) and alpha 255 at (2, 6): even the faintest nonzero alpha counts. The
    // resulting bounds 2, 3, 4, 6 include both edge pixels.
    clear[3 * 10 + 4] = 0x01000000;
    clear[6 * 10 + 2] = 0xFF000000;
    CBitmap32 some(clear.data(), 10, 10);
    some.GetOpaqueBounds(l, t, r, bo);
    EXPECT_EQ((std::vector<int>{l, t, r, bo}), (std::vector<int>{2, 3, 4, 6}));
}

TEST(Bitmap32, RemoveBackgroundBleedsAndSmooths)
{
    // White background (bottom-left), a red pixel in the middle.
    std::vector<uint32_t> px(9, 0xFFFFFFFF);
    px[4] = 0xFFFF0000;
    CBitmap32 b(px.data(), 3, 3);
    // The first flag clears the background, the second smooths the edge. Smoothing is off here, so
    // the red pixel keeps its full alpha.
    b.ApplyOptions(true, false);
    EXPECT_EQ(b.Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(b.Pixel(0, 1), 0x00FF0000u);   // transparent, coloured like its right neighbour
    EXPECT_EQ(b.Pixel(0, 0) >> 24, 0u);
    CBitmap32 s(px.data(), 3, 3);
    s.ApplyOptions(true, true);
    // All eight neighbours are transparent, but 255 - 7 * 32 = 31 is already below 32, so the
    // eighth takes nothing off.
    EXPECT_EQ(s.Pixel(1, 1) >> 24, 31u);   // 32 less for each transparent neighbour while at least 32

    std::vector<uint32_t> grey = {0xFF303030, 0xFFFFFFFF};
    std::vector<uint32_t> own = {0xFFABCDEF, 0x10ABCDEF};
    CBitmap32 a(own.data(), 2, 1), m(grey.data(), 2, 1);
    // The mask's grey level limits the alpha: 0x30 brings 0xFF down to 0x30, while white leaves
    // 0x10 alone instead of raising it. The colour bits do not change.
    a.SetAlphaFromBitmap(m);
    EXPECT_EQ(a.Pixel(0, 0), 0x30ABCDEFu);
    EXPECT_EQ(a.Pixel(1, 0), 0x10ABCDEFu);
    EXPECT_EQ(a.ToRGBA(), (std::vector<uint8_t>{0xAB, 0xCD, 0xEF, 0x30, 0xAB, 0xCD, 0xEF, 0x10}));
}

TEST(Bitmap32, GradientsBlendFromTheFirstColourToTheSecond)
{
    // Black to white (0x00BBGGRR), so every channel carries t * 255.
    struct Case { int kind, x, y; uint32_t want; };
    // Channels are rounded to nearest: t = 0.5 gives 127.5 and so 0x80, t = 0.9 gives 229.5 and so
    // 0xE6. Kind 5 is kind 4 turned to the y axis: y = 2 gives min(2, 7) / 5 = 0.4, or 0x66.
    const Case cases[] = {
        {0, 0, 0, 0xFF000000}, {0, 5, 3, 0xFF808080}, {0, 9, 3, 0xFFE6E6E6},   // t = x / 10
        {1, 3, 0, 0xFF000000}, {1, 3, 2, 0xFF333333},                          // t = y / 10
        {2, 0, 5, 0xFF000000}, {2, 2, 5, 0xFF666666}, {2, 5, 5, 0xFFCCCCCC},   // t = edge distance / 5
        {4, 0, 0, 0xFF000000}, {4, 9, 0, 0xFF000000}, {4, 4, 0, 0xFFCCCCCC},   // t = min(x, 9 - x) / 5
        {5, 0, 9, 0xFF000000}, {5, 0, 2, 0xFF666666},
        {3, 0, 0, 0xFF000000}, {3, 5, 5, 0xFFCCCCCC},                          // innermost ellipse i = 4
    };
    for (const Case& c : cases) {
        CBitmap32 g = CBitmap32::ConstructGradient(10, 10, 0x000000, 0xFFFFFF, c.kind);
        EXPECT_EQ(g.Pixel(c.x, c.y), c.want) << c.kind << " (" << c.x << ", " << c.y << ")";
    }
    // Zero sizes are raised to 1, as in the filling constructor.
    EXPECT_EQ(CBitmap32::ConstructGradient(0, 0, 0x0000FF, 0, 0).GetWidth(), 1);
}

}  // namespace
