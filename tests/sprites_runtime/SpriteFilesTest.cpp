// Sprites added from image files: each decoder by the file's first bytes
// against what PIL reads, strips cut into frames against PIL's crops, the
// flags, the table's slots and names, missing and undecodable files, the
// skeleton and vector hand-offs, and damaged files under the sanitizers.
#include "RuntimeFixture.h"
#include "graphics/GR_Texture.h"
#include "graphics/Image_Decode.h"

#include <png.h>
#include <zlib.h>

using namespace rtsprite;

namespace {

int AddPlain(const char* name, int frames = 1)
{
    return Sprite_Add(name, frames, false, false, false, true, 0, 0);
}

uint32_t Crc(const std::vector<uint8_t>& bytes) { return uint32_t(crc32(0L, bytes.data(), uInt(bytes.size()))); }

} // namespace

TEST_F(RuntimeSprites, EachDecoderByItsFirstBytesGivesPilsPixels)
{
    struct Case {
        const char* file;
        int tolerance;
    };
    const Case cases[] = {
        {"alpha.png", 0}, {"palette.png", 0}, {"index0.gif", 0}, {"grey128.jpg", 2}, {"strip.jpg", 2},
    };
    for (const Case& c : cases) {
        const int index = AddPlain(c.file);
        ASSERT_GE(index, 0) << c.file;
        const CSprite* s = Sprite_Data(index);
        const Expected e = PilPixels(c.file);
        ASSERT_EQ(s->frameCount, 1) << c.file;
        ASSERT_EQ(s->bitmaps.size(), 1u) << c.file;
        EXPECT_EQ(s->width, e.width) << c.file;
        EXPECT_EQ(s->height, e.height) << c.file;
        EXPECT_LE(MaxDifference(*s->bitmaps[0], e), c.tolerance) << c.file;
    }
    // Grey 128 at quality 100 is grey 128, opaque.
    const CSprite* grey = Sprite_Data(Sprite_Find("__newsprite3"));
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->bitmaps[0]->Pixel(7, 7), 0xFF808080u);
    // The GIF's index 0 is transparent exactly where PIL says.
    const CSprite* gif = Sprite_Data(2);
    const Expected e = PilPixels("index0.gif");
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            EXPECT_EQ(gif->bitmaps[0]->Pixel(x, y) >> 24, e.argb[size_t(y) * e.width + x] >> 24) << x << "," << y;
}

TEST_F(RuntimeSprites, StripsAreCutIntoFramesAsPilCropsThem)
{
    std::ifstream in(DataDir() + "images.expect");
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string kind, file, crcText;
        int n, frame, w, h;
        if (!(l >> kind) || kind != "crop") continue;
        ASSERT_TRUE(l >> file >> n >> frame >> w >> h >> crcText) << line;
        const int index = AddPlain(file.c_str(), n);
        ASSERT_GE(index, 0) << line;
        const CSprite* s = Sprite_Data(index);
        // n below 1 is one frame; more frames than columns are one column each.
        EXPECT_EQ(s->frameCount, std::min(std::max(n, 1), 300)) << line;
        EXPECT_EQ(s->width, w) << line;
        EXPECT_EQ(s->height, h) << line;
        ASSERT_LT(size_t(frame), s->bitmaps.size()) << line;
        EXPECT_EQ(Crc(Rgba(*s->bitmaps[size_t(frame)])), std::stoul(crcText, nullptr, 16)) << line;
        ++checked;
    }
    EXPECT_GE(checked, 9);

    // A JPEG strip: each frame within 2 of PIL's crop.
    const int index = AddPlain("strip.jpg", 3);
    ASSERT_GE(index, 0);
    const CSprite* s = Sprite_Data(index);
    const Expected whole = PilPixels("strip.jpg");
    ASSERT_EQ(s->frameCount, 3);
    for (int f = 0; f < 3; ++f) {
        Expected crop;
        crop.width = 20;
        crop.height = 20;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) crop.argb.push_back(whole.argb[size_t(y) * whole.width + f * 20 + x]);
        EXPECT_LE(MaxDifference(*s->bitmaps[size_t(f)], crop), 2) << "frame " << f;
    }
}

TEST_F(RuntimeSprites, TransparentRemovesTheBackgroundAndAlphaVariantsKeepTheImagesAlpha)
{
    const Expected e = PilPixels("alpha.png");
    // Transparent: made opaque, then the bottom-left pixel's colour removed.
    const int t = Sprite_Add("alpha.png", 1, false, true, false, true, 0, 0);
    ASSERT_GE(t, 0);
    const CBitmap32& removed = *Sprite_Data(t)->bitmaps[0];
    const uint32_t back = e.argb[size_t(e.height - 1) * e.width] & 0xFFFFFF;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) {
            const uint32_t want = (e.argb[size_t(y) * e.width + x] & 0xFFFFFF) == back ? 0u : 255u;
            EXPECT_EQ(removed.Pixel(x, y) >> 24, want) << x << "," << y;
        }
    // The alpha variants take the pixels unchanged.
    const int a = Sprite_AddAlpha("alpha.png", 1, false, true, 0, 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(MaxDifference(*Sprite_Data(a)->bitmaps[0], e), 0);
    EXPECT_TRUE(Sprite_Data(a)->transparent);
    ASSERT_TRUE(Sprite_ReplaceAlpha(t, "alpha.png", 1, false, true, 0, 0));
    EXPECT_EQ(MaxDifference(*Sprite_Data(t)->bitmaps[0], e), 0);
    EXPECT_FALSE(Sprite_ReplaceAlpha(99, "alpha.png", 1, false, true, 0, 0));
    EXPECT_FALSE(Sprite_ReplaceAlpha(t, "missing.png", 1, false, true, 0, 0));
    EXPECT_EQ(Sprite_AddAlpha("missing.png", 1, false, true, 0, 0), -1);
    EXPECT_EQ(Sprite_Count(), 2);
}

TEST_F(RuntimeSprites, ALoadedSpriteOwnsTexturesEntriesBoxAndMasks)
{
    const int index = Sprite_Add("strip.png", 3, true, true, false, false, 12, 34);
    ASSERT_GE(index, 0);
    CSprite* s = Sprite_Data(index);
    EXPECT_EQ(s->originX, 12);
    EXPECT_EQ(s->originY, 34);
    EXPECT_TRUE(s->precise);
    EXPECT_TRUE(s->preload) << "sprites from files are always preloaded";
    EXPECT_EQ(s->bboxMode, uint32_t(kBBoxAutomatic));
    EXPECT_TRUE(s->ownEntries);
    ASSERT_EQ(s->entries.size(), 3u);
    std::vector<int64_t> values;
    // The three frames share one page, side by side, a copy of each frame's
    // first column before it and a transparent column after it (the
    // 100-wide texture each had of its own was 128 wide).
    ASSERT_EQ(s->textures.size(), 1u);
    for (int f = 0; f < 3; ++f) {
        const TPageEntry* e = s->entries[size_t(f)];
        EXPECT_EQ(e->x, 102 * f);
        EXPECT_EQ(e->y, 0);
        EXPECT_EQ(e->tp, s->textures[0]);
        EXPECT_EQ(e->xOffset, 0);
        EXPECT_EQ(e->w, 100);
        EXPECT_EQ(e->cropWidth, 100);
        EXPECT_EQ(e->fullWidth, 100);
        EXPECT_EQ(e->fullHeight, 100);
        values.push_back(s->GetTexture(f));
        EXPECT_EQ(GR_TPE_FromValue(values.back()), e) << "own entries are texture values";
    }
    // Precise and transparent: one mask per frame, from the bitmaps.
    EXPECT_TRUE(s->masksBuilt);
    EXPECT_EQ(s->masks.size(), 3u);
    EXPECT_GE(s->boundingRadius, 100);
    // Not precise: no masks.
    const int plain = Sprite_Add("strip.png", 3, false, true, false, true, 0, 0);
    EXPECT_FALSE(Sprite_Data(plain)->masksBuilt);
    // Deleting frees the entries (their values name nothing any more) and the page.
    const int page = s->textures[0];
    ASSERT_TRUE(GR_Texture_Exists(page));
    ASSERT_TRUE(Sprite_Delete(index));
    for (int64_t v : values) EXPECT_EQ(GR_TPE_FromValue(v), nullptr);
    EXPECT_FALSE(GR_Texture_Exists(page));
}

TEST_F(RuntimeSprites, SlotsAreAppendedNamedByIndexAndNeverReused)
{
    for (int i = 0; i < 5; ++i) ASSERT_EQ(AddPlain("alpha.png"), i);
    ASSERT_TRUE(Sprite_Delete(3));
    EXPECT_FALSE(Sprite_Exists(3));
    EXPECT_FALSE(Sprite_Delete(3)) << "already empty";
    EXPECT_FALSE(Sprite_Delete(5));
    EXPECT_FALSE(Sprite_Delete(-1));
    const int added = AddPlain("alpha.png");
    EXPECT_EQ(added, 5);
    EXPECT_STREQ(Sprite_Name(5), "__newsprite5");
    EXPECT_EQ(Sprite_Find("__newsprite5"), 5);
    EXPECT_EQ(Sprite_Find("__newsprite3"), -1);
    EXPECT_FALSE(Sprite_Exists(3));
    EXPECT_EQ(g_Sprites.nameCount, g_Sprites.count);
    for (int i : {0, 1, 2, 4, 5}) {
        const CSprite* s = Sprite_Data(i);
        EXPECT_EQ(s->index, i);
        EXPECT_EQ(s->name, g_Sprites.names[i]) << "the sprite names itself by the slot's name";
    }
    // An empty slot replaced from a file holds a sprite again, named by its index.
    ASSERT_TRUE(Sprite_Replace(3, "palette.png", 1, false, false, false, true, 0, 0));
    EXPECT_STREQ(Sprite_Name(3), "__newsprite3");
    EXPECT_EQ(Sprite_Data(3)->width, 10);
    // An empty sprite: no frames, 1 x 1.
    const int empty = Sprite_AddEmpty();
    EXPECT_EQ(empty, 6);
    EXPECT_EQ(Sprite_Data(empty)->frameCount, 0);
    EXPECT_EQ(Sprite_Data(empty)->width, 1);
    EXPECT_EQ(Sprite_Data(empty)->height, 1);
}

TEST_F(RuntimeSprites, FilesThatAreMissingOrNoImageAddNothing)
{
    Files()["notes.txt"] = {'B', 'M', 'j', 'u', 'n', 'k'};
    Files()["empty.png"] = {};
    Files()["fake.jpg"] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 'n', 'o', 't'};
    Files()["fake.gif"] = {'G', 'I', 'F', '8', '9', 'a', 1};
    ASSERT_EQ(AddPlain("alpha.png"), 0);
    struct Case {
        const char* name;
        bool triesPng;
    };
    const Case cases[] = {
        {"missing.png", false}, {"notes.txt", true}, {"empty.png", true}, {"fake.jpg", true},
        {"fake.gif", true},     {"colour24.bmp", true}, {"", false},
    };
    for (const Case& c : cases) {
        TErrStreamConsole log;
        g_DebugConsole = &log;
        EXPECT_EQ(AddPlain(c.name), -1) << c.name;
        EXPECT_EQ(Sprite_Count(), 1) << c.name << ": the slot is taken off again";
        EXPECT_EQ(g_Sprites.nameCount, 1) << c.name;
        // PNG is the fallback after a JPEG or GIF that does not decode.
        EXPECT_EQ(TestSupport_ConsoleText(log).find("Not a PNG") != std::string::npos, c.triesPng) << c.name;
        g_DebugConsole = &m_log;
    }
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, true, 0, 0), -1);
    // A replace that fails leaves the sprite as it was.
    const CSprite* s = Sprite_Data(0);
    const std::vector<uint8_t> before = Rgba(*s->bitmaps[0]);
    for (const char* name : {"missing.png", "notes.txt", "fake.jpg"}) {
        EXPECT_FALSE(Sprite_Replace(0, name, 1, false, false, false, true, 0, 0)) << name;
        ASSERT_EQ(s->frameCount, 1) << name;
        EXPECT_EQ(Rgba(*s->bitmaps[0]), before) << name;
    }
    EXPECT_FALSE(Sprite_Replace(1, "alpha.png", 1, false, false, false, true, 0, 0)) << "outside the table";
    EXPECT_FALSE(Sprite_Replace(-1, "alpha.png", 1, false, false, false, true, 0, 0));
}

namespace {
int g_VectorLoads = 0;
bool FakeVector(CSprite* s, const char*, int originX, int)
{
    ++g_VectorLoads;
    s->kind = kSpriteVector;
    s->originX = originX;
    return true;
}
bool ValidSkeleton(CSprite*, const char* name) { return std::strcmp(name, "hero.JSON") == 0; }
} // namespace

TEST_F(RuntimeSprites, VectorAndSkeletonFilesGoToTheirLoaders)
{
    g_VectorLoads = 0;
    g_SpriteRuntime.loadVector = FakeVector;
    g_SpriteRuntime.loadSkeleton = ValidSkeleton;
    Files()["shape.NXS"] = Fixture("alpha.png");
    Files()["hero.JSON"] = {'{', '}'};
    Files()["pic.json"] = Fixture("alpha.png");

    const int v = Sprite_Add("shape.NXS", 1, false, false, false, true, 7, 0);
    ASSERT_GE(v, 0);
    EXPECT_EQ(g_VectorLoads, 1);
    EXPECT_EQ(Sprite_Data(v)->kind, kSpriteVector);
    EXPECT_EQ(Sprite_Data(v)->originX, 7);
    EXPECT_STREQ(Sprite_Name(v), "__newsprite0");
    // A replace has no vector path: the file is tried as an image.
    EXPECT_TRUE(Sprite_Replace(v, "shape.NXS", 1, false, false, false, true, 0, 0));
    EXPECT_EQ(g_VectorLoads, 1);
    EXPECT_EQ(Sprite_Data(v)->kind, kSpriteBitmap);
    Files()["junk.nxs"] = {'x'};
    EXPECT_FALSE(Sprite_Replace(v, "junk.nxs", 1, false, false, false, true, 0, 0));
    g_SpriteRuntime.loadVector = Sprite_NoVector;
    EXPECT_EQ(Sprite_Add("junk.nxs", 1, false, false, false, true, 0, 0), -1) << "no vector loader: refused";

    const int k = AddPlain("hero.JSON");
    ASSERT_GE(k, 0);
    EXPECT_EQ(Sprite_Data(k)->kind, kSpriteSkeleton);
    EXPECT_EQ(Sprite_Data(k)->frameCount, 2147483647);
    // A ".json" file that is no skeleton goes on as an image.
    const int p = AddPlain("pic.json");
    ASSERT_GE(p, 0);
    EXPECT_EQ(Sprite_Data(p)->kind, kSpriteBitmap);
    EXPECT_EQ(Sprite_Data(p)->width, 16);
}

TEST_F(RuntimeSprites, BmpFilesDecodeToPilsPixels)
{
    for (const char* file : {"colour24.bmp", "colour8.bmp"}) {
        const pkgw::Bytes bytes = Fixture(file);
        DecodedImage image;
        ASSERT_TRUE(BMP_Decode(bytes.data(), bytes.size(), image)) << file;
        const CBitmap32 b(image.pixels.data(), image.width, image.height);
        EXPECT_EQ(MaxDifference(b, PilPixels(file)), 0) << file;
    }
}

TEST_F(RuntimeSprites, DamagedImagesFailCleanly)
{
    for (const char* file : {"grey128.jpg", "strip.jpg", "index0.gif", "colour8.bmp", "colour24.bmp", "palette.png"}) {
        const pkgw::Bytes whole = Fixture(file);
        ASSERT_FALSE(whole.empty()) << file;
        std::vector<pkgw::Bytes> damaged;
        // Cut short at every length up to 64 bytes, then in steps.
        for (size_t n = 0; n < whole.size(); n += n < 64 ? 1 : 37) damaged.emplace_back(whole.begin(), whole.begin() + n);
        // Single bytes turned hostile: all bits set, all clear, flipped.
        for (size_t at = 0; at < whole.size(); at += whole.size() < 200 ? 1 : 7)
            for (uint8_t value : {uint8_t(0xFF), uint8_t(0x00), uint8_t(whole[at] ^ 0x80)}) {
                damaged.push_back(whole);
                damaged.back()[at] = value;
            }
        for (const pkgw::Bytes& bytes : damaged) {
            Files()["damaged"] = bytes;
            if (std::strstr(file, ".bmp")) {
                DecodedImage image;
                if (BMP_Decode(bytes.data(), bytes.size(), image))
                    EXPECT_EQ(image.pixels.size(), size_t(image.width) * size_t(image.height)) << file;
            }
            const int before = Sprite_Count();
            const int index = Sprite_Add("damaged", 2, true, true, true, true, 0, 0);
            if (index < 0) {
                EXPECT_EQ(Sprite_Count(), before) << file;
                continue;
            }
            // Whatever decoded is a whole sprite.
            const CSprite* s = Sprite_Data(index);
            ASSERT_GE(s->frameCount, 1) << file;
            ASSERT_EQ(s->bitmaps.size(), size_t(s->frameCount)) << file;
            EXPECT_GE(s->width, 1);
            Sprite_Delete(index);
        }
    }
}

TEST_F(RuntimeSprites, ASpriteOf4096By4096PixelsLoads)
{
    // Decoded straight into the pixels the sprite's bitmap takes over.
    constexpr uint32_t kSide = 4096;
    std::vector<uint32_t> pixels(size_t(kSide) * kSide, 0xFF336699u);
    for (uint32_t x = 0; x < kSide; ++x) pixels[size_t(kSide - 1) * kSide + x] = 0xFF00FF00u;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_BGRA;   // the words 0xAARRGGBB in memory
    png_alloc_size_t size = 0;
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    pkgw::Bytes bytes(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
    bytes.resize(size);
    Files()["big.png"] = std::move(bytes);
    const int index = AddPlain("big.png");
    ASSERT_GE(index, 0) << Log();
    const CSprite* s = Sprite_Data(index);
    ASSERT_EQ(s->bitmaps.size(), 1u);
    EXPECT_EQ(s->width, int(kSide));
    EXPECT_EQ(s->height, int(kSide));
    EXPECT_EQ(s->bitmaps[0]->Pixel(100, 100), 0xFF336699u);
    EXPECT_EQ(s->bitmaps[0]->Pixel(4095, 4095), 0xFF00FF00u);
}
