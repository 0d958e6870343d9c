// The JPEG, GIF and BMP decoders against the words PIL reads from the same files
// (tests/data/backgrounds/images.expect, made by make_images.py beside it):
// JPEG within 2 a channel, GIF, PNG and BMP exactly, a transparent index at alpha 0.
// Truncated and bit-flipped files give no image and stay inside their buffers.
#include "PackageWriter.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"
#include "core/Console.h"
#include "ConsoleText.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDir = std::string(RUNNER_TEST_DATA) + "/backgrounds/";

bool Decode(const std::string& name, const pkgw::Bytes& bytes, DecodedImage& out)
{
    if (name.ends_with(".png")) {
        out = DecodedImage{};
        PngImage png;
        const bool ok = ReadPNG_Load(bytes.data(), bytes.size(), png);
        if (ok) {
            out.width = png.width;
            out.height = png.height;
            out.pixels.assign(png.pixels, png.pixels + size_t(png.width) * size_t(png.height));
        }
        ReadPNG_Free(png);
        return ok;
    }
    if (name.ends_with(".bmp")) return BMP_Decode(bytes.data(), bytes.size(), out);
    return name.ends_with(".jpg") ? JPEG_Decode(bytes.data(), bytes.size(), out)
                                  : GIF_Decode(bytes.data(), bytes.size(), out);
}

int Channel(uint32_t word, int shift) { return int(word >> shift & 0xFF); }

TEST(ImageDecode, FixturesGiveTheWordsPILReads)
{
    std::ifstream f(kDir + "images.expect");
    ASSERT_TRUE(f);
    std::string line;
    int files = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string name;
        int w = 0, h = 0;
        in >> name >> w >> h;
        SCOPED_TRACE(name);
        std::vector<uint32_t> want;
        std::string word;
        while (in >> word) want.push_back(uint32_t(std::stoul(word, nullptr, 16)));
        DecodedImage img;
        ASSERT_TRUE(Decode(name, pkgw::ReadFileBytes(kDir + name), img));
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        ASSERT_EQ(img.pixels.size(), want.size());
        const int tolerance = name.ends_with(".jpg") ? 2 : 0;
        for (size_t i = 0; i < want.size(); ++i)
            for (int shift : {0, 8, 16, 24})
                EXPECT_LE(std::abs(Channel(img.pixels[i], shift) - Channel(want[i], shift)), tolerance)
                    << "pixel " << i << " got " << std::hex << img.pixels[i] << " want " << want[i];
        ++files;
    }
    EXPECT_EQ(files, 7);
}

TEST(ImageDecode, GreyJpegAtQuality100IsExact)
{
    DecodedImage img;
    const pkgw::Bytes bytes = pkgw::ReadFileBytes(kDir + "grey128.jpg");
    ASSERT_TRUE(JPEG_Decode(bytes.data(), bytes.size(), img));
    for (uint32_t p : img.pixels) EXPECT_EQ(p, 0xFF808080u);
}

TEST(ImageDecode, TruncatedAndDamagedFilesGiveNoImage)
{
    for (const char* name : {"grey128.jpg", "colour.jpg", "index0.gif", "eight.bmp", "colour.bmp"}) {
        SCOPED_TRACE(name);
        const pkgw::Bytes whole = pkgw::ReadFileBytes(kDir + name);
        for (size_t n = 0; n + 1 < whole.size(); n += 1 + n / 16) {
            const pkgw::Bytes cut(whole.begin(), whole.begin() + long(n));
            DecodedImage img;
            EXPECT_FALSE(Decode(name, cut, img)) << "cut at " << n;
            EXPECT_TRUE(img.pixels.empty());
        }
        // Bit flips: decoding may still succeed, but never outside the buffers,
        // and a success always has its full size of pixels.
        for (size_t at = 0; at < whole.size(); at += 3) {
            pkgw::Bytes flipped = whole;
            flipped[at] ^= uint8_t(1u << (at % 8));
            DecodedImage img;
            if (Decode(name, flipped, img)) {
                EXPECT_EQ(img.pixels.size(), size_t(img.width) * size_t(img.height));
            } else {
                EXPECT_TRUE(img.pixels.empty());
            }
        }
    }
}

TEST(ImageDecode, ANegativeBmpHeightReadsTopDown)
{
    const pkgw::Bytes up = pkgw::ReadFileBytes(kDir + "colour.bmp");
    DecodedImage want;
    ASSERT_TRUE(BMP_Decode(up.data(), up.size(), want));
    pkgw::Bytes down = up;
    const uint32_t at = pkgw::GetU32(up, 10);
    const size_t stride = (size_t(want.width) * 24 + 31) / 32 * 4;
    for (int r = 0; r < want.height; ++r)
        std::copy_n(up.begin() + long(at + size_t(want.height - 1 - r) * stride), stride,
                    down.begin() + long(at + size_t(r) * stride));
    pkgw::SetU32(down, 22, uint32_t(-want.height));
    DecodedImage got;
    ASSERT_TRUE(BMP_Decode(down.data(), down.size(), got));
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.pixels, want.pixels);
    // Rows past the end of the data, and a pixel offset past it, give no image.
    pkgw::Bytes lying = up;
    pkgw::SetU32(lying, 22, uint32_t(want.height + 1));
    EXPECT_FALSE(BMP_Decode(lying.data(), lying.size(), got));
    lying = up;
    pkgw::SetU32(lying, 10, uint32_t(up.size() + 4));
    EXPECT_FALSE(BMP_Decode(lying.data(), lying.size(), got));
    EXPECT_TRUE(got.pixels.empty());
}

TEST(ImageDecode, OversizedAndEmptyInputsAreRefused)
{
    // A GIF screen of 20000 x 1 with no image data: refused before reading on.
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x4E, 1, 0, 0, 0, 0, 0x3B};
    DecodedImage img;
    EXPECT_FALSE(GIF_Decode(gif, sizeof gif, img));
    EXPECT_FALSE(GIF_Decode(nullptr, 0, img));
    EXPECT_FALSE(JPEG_Decode(nullptr, 0, img));
    const uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0x00, 0x01};
    EXPECT_FALSE(JPEG_Decode(junk, sizeof junk, img));
}

TEST(ImageDecode, PixelCountIsBoundedAsForPng)
{
    struct Case { int64_t width, height; bool accepted; };
    static const Case kCases[] = {
        {16384, 4096, true}, {8192, 8192, true}, {1, 16384, true},    {16384, 4097, false},
        {8193, 8192, false}, {16385, 1, false},  {0, 5, false},       {5, -1, false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Image_SizeAccepted(c.width, c.height), c.accepted) << c.width << " x " << c.height;
}

// A GIF of 107 bytes (found by fuzzing sprite_add) whose logical screen is
// 14945 x 8199 around one 9 x 7 image: 122 million pixels from nothing.
const uint8_t kScreenBomb[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x09, 0x61, 0x3A, 0x07, 0x20, 0x91, 0x00,
    0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFA, 0xFA,
    0xFA, 0x21, 0xF9, 0x04, 0xFA, 0xFF, 0xFF, 0xFF, 0x00, 0x2C, 0x00, 0x00,
    0x00, 0x00, 0x09, 0x00, 0x07, 0x00, 0x00, 0x08, 0x1B, 0x00, 0x01, 0x04,
    0x10, 0x48, 0x70, 0x60, 0x80, 0x01, 0x07, 0x13, 0x22, 0x1C, 0xC8, 0xB0,
    0x7B, 0xC2, 0x87, 0x4A, 0x0B, 0x4A, 0x54, 0x48, 0xB1, 0xA1, 0xC5, 0x80,
    0x00, 0x3B, 0x70, 0x48, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30,
    0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x00, 0x00,
};

TEST(ImageDecode, AGifScreenOverThePixelBoundIsRefused)
{
    DecodedImage img;
    EXPECT_FALSE(GIF_Decode(kScreenBomb, sizeof kScreenBomb, img));
    EXPECT_TRUE(img.pixels.empty());
    // The same file with a 16 x 16 screen decodes.
    std::vector<uint8_t> small(kScreenBomb, kScreenBomb + sizeof kScreenBomb);
    small[6] = 16, small[7] = 0, small[8] = 16, small[9] = 0;
    ASSERT_TRUE(GIF_Decode(small.data(), small.size(), img));
    EXPECT_EQ(img.width, 16);
    EXPECT_EQ(img.height, 16);
}


// ---- Files made here for the bounds of the decoders --------------------------

// A GIF made with giflib's encoder: a screen of four colours, then frames
// whose rows are given by rowIndex(frame, y); an interlaced frame's rows are
// written in the order of its four passes.
struct GifFrame {
    int left, top, width, height;
    bool interlace;
};
std::vector<uint8_t> MakeGif(int screenWidth, int screenHeight, const std::vector<GifFrame>& frames,
                             int (*rowIndex)(size_t frame, int y))
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* g = EGifOpen(&out,
                              [](GifFileType* f, const GifByteType* bytes, int n) {
                                  auto* v = static_cast<std::vector<uint8_t>*>(f->UserData);
                                  v->insert(v->end(), bytes, bytes + n);
                                  return n;
                              },
                              &error);
    if (!g) return out;
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(g, screenWidth, screenHeight, 2, 0, map);
    for (size_t i = 0; i < frames.size(); ++i) {
        const GifFrame& f = frames[i];
        EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlace, nullptr);
        std::vector<int> order;
        if (f.interlace) {
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < f.height; y += kStep[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        std::vector<GifPixelType> row(size_t(f.width));
        for (int y : order) {
            std::fill(row.begin(), row.end(), GifPixelType(rowIndex(i, y)));
            EGifPutLine(g, row.data(), f.width);
        }
    }
    EGifCloseFile(g, &error);
    GifFreeMapObject(map);
    return out;
}

int FrameColour(size_t frame, int) { return int(1 + frame % 3); }
int RowColour(size_t, int y) { return y % 4; }

TEST(ImageDecode, OnlyTheFirstGifFrameIsRead)
{
    // A first frame, then one whose data are cut short and damaged: the
    // first decodes; what follows it is never read.
    std::vector<uint8_t> gif = MakeGif(16, 16, {{0, 0, 16, 16, false}, {0, 0, 16, 16, false}}, FrameColour);
    ASSERT_GT(gif.size(), 60u);
    const std::vector<uint8_t> whole = gif;
    gif.resize(gif.size() - 12);
    for (size_t i = gif.size() - 8; i < gif.size(); ++i) gif[i] = 0xFF;
    for (const std::vector<uint8_t>* bytes : std::initializer_list<const std::vector<uint8_t>*>{&whole, &gif}) {
        DecodedImage img;
        ASSERT_TRUE(GIF_Decode(bytes->data(), bytes->size(), img));
        ASSERT_EQ(img.width, 16);
        ASSERT_EQ(img.height, 16);
        for (uint32_t p : img.pixels) EXPECT_EQ(p, 0xFFFF0000u);
    }
    // Many large frames after a small first one on a small screen.
    const std::vector<uint8_t> heavy =
        MakeGif(16, 16, {{0, 0, 8, 8, false}, {0, 0, 4096, 4096, false}, {0, 0, 4096, 4096, false}}, FrameColour);
    DecodedImage img;
    ASSERT_TRUE(GIF_Decode(heavy.data(), heavy.size(), img));
    EXPECT_EQ(img.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(img.pixels[15] >> 24, 0u) << "outside the first frame";
}

TEST(ImageDecode, GifFramesAreBoundedAndRowsDeinterlaced)
{
    const struct {
        GifFrame frame;
        bool accepted;
    } cases[] = {
        {{0, 0, 16385, 1, false}, false},    // wider than any image
        {{0, 0, 8192, 8193, false}, false},  // more pixels than any image
        {{0, 0, 40, 40, false}, true},       // larger than the screen: clipped
        {{2, 3, 9, 13, true}, true},         // interlaced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.width);
        const std::vector<uint8_t> gif = MakeGif(16, 16, {c.frame}, RowColour);
        ASSERT_GT(gif.size(), 30u);
        DecodedImage img;
        EXPECT_EQ(GIF_Decode(gif.data(), gif.size(), img), c.accepted);
        if (!c.accepted) continue;
        const GifFrame& f = c.frame;
        static const uint32_t kWords[4] = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= f.left && x < f.left + f.width && y >= f.top && y < f.top + f.height;
                EXPECT_EQ(img.pixels[size_t(y) * 16 + size_t(x)], inside ? kWords[(y - f.top) % 4] : 0u)
                    << x << "," << y;
            }
    }
}

// A PNG of one IHDR, the given chunks, the IDAT of the rows and IEND.
void PutChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data, uint32_t claimed)
{
    for (int shift : {24, 16, 8, 0}) png.push_back(uint8_t(claimed >> shift));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(0, png.data() + start, uInt(png.size() - start)));
    for (int shift : {24, 16, 8, 0}) png.push_back(uint8_t(crc >> shift));
}
void PutChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data)
{
    PutChunk(png, type, data, uint32_t(data.size()));
}

std::vector<uint8_t> MakePng(uint32_t width, uint32_t height, uint32_t (*pixel)(uint32_t x, uint32_t y),
                             const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra = {})
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0}) ihdr.push_back(uint8_t(v >> shift));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});   // 8-bit RGBA
    PutChunk(png, "IHDR", ihdr);
    for (const auto& [type, data] : extra) PutChunk(png, type.c_str(), data);
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (size_t(width) * 4 + 1));
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = pixel(x, y);
            raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 1);
    packed.resize(packedSize);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

uint32_t Plain(uint32_t, uint32_t) { return 0xFF336699u; }
uint32_t Noise(uint32_t x, uint32_t y)
{
    uint32_t v = (x * 2654435761u) ^ (y * 2246822519u);
    v ^= v >> 15;
    return 0xFF000000u | (v * 2654435761u) >> 8;
}

TEST(ImageDecode, APngChunkLongerThanTheDataIsRefusedBeforeLibpngAllocates)
{
    // 150 bytes whose text chunk claims 2 GB: refused by the chunk walk,
    // before libpng would allocate and clear the claimed length.
    std::vector<uint8_t> png = MakePng(4, 4, Plain);
    std::vector<uint8_t> bomb(png.begin(), png.begin() + 33);   // signature and IHDR
    PutChunk(bomb, "tEXt", std::vector<uint8_t>(100, 'a'), 0x7FFFFFFFu);
    // The same claim as the file's last 8 bytes, with no data or CRC after
    // them (a shape the fuzz target found): libpng acts on the header alone.
    std::vector<uint8_t> cut(png.begin(), png.begin() + 33);
    cut.insert(cut.end(), {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't'});
    DecodedImage decoded;
    for (const std::vector<uint8_t>* input : std::initializer_list<const std::vector<uint8_t>*>{&bomb, &cut}) {
        SCOPED_TRACE(input->size());
        TErrStreamConsole log;
        tagIConsole* saved = g_DebugConsole;
        g_DebugConsole = &log;
        PngImage image;
        EXPECT_FALSE(ReadPNG_Load(input->data(), input->size(), image));
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_NE(TestSupport_ConsoleText(log).find("ReadPNG :: chunk tEXt is longer than the data"),
                  std::string::npos)
            << TestSupport_ConsoleText(log);
        EXPECT_FALSE(PNG_Decode(input->data(), input->size(), decoded));
        EXPECT_TRUE(decoded.pixels.empty());
        g_DebugConsole = saved;
    }
    // The same image with an honest text chunk decodes.
    const std::vector<uint8_t> fine = MakePng(4, 4, Plain, {{"tEXt", std::vector<uint8_t>(100, 'a')}});
    ASSERT_TRUE(PNG_Decode(fine.data(), fine.size(), decoded));
    EXPECT_EQ(decoded.pixels[0], 0xFF336699u);
}

TEST(ImageDecode, LargePngsAndLargeImageDataStillDecode)
{
    // One IDAT chunk of 9.4 MB (over the ancillary chunk bound) and an image
    // of 4096 x 4096.
    const struct {
        uint32_t width, height;
        uint32_t (*pixel)(uint32_t, uint32_t);
    } cases[] = {{1536, 1536, Noise}, {4096, 4096, Plain}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const std::vector<uint8_t> png = MakePng(c.width, c.height, c.pixel);
        DecodedImage img;
        ASSERT_TRUE(PNG_Decode(png.data(), png.size(), img));
        ASSERT_EQ(img.width, int(c.width));
        ASSERT_EQ(img.height, int(c.height));
        for (uint32_t y : {0u, c.height / 2, c.height - 1})
            EXPECT_EQ(img.pixels[size_t(y) * c.width + 7], c.pixel(7, y));
    }
}

} // namespace
