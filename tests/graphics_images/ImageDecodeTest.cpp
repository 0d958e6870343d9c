// The JPEG, GIF and BMP decoders against the words PIL reads from the same files
// (tests/data/backgrounds/images.expect, made by make_images.py beside it):
// JPEG within 2 a channel, GIF, PNG and BMP exactly, a transparent index at alpha 0.
// Truncated and bit-flipped files give no image and stay inside their buffers.
#include "PackageWriter.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"

#include <gtest/gtest.h>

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

} // namespace
