// The atlas reader: pages and regions with their texture coordinates, the
// host's page textures made and given back, and clear errors for broken text.
#include "SkeletonTestHost.h"

#include "platform/skeleton/SkeletonAtlas.h"

#include <memory>
#include <string>

namespace {

// The text in a block of exactly its length, so that a read past the end shows.
std::unique_ptr<SkelAtlas> ReadText(const std::string& text, const char* folder, std::string& error,
                                    void* renderer = nullptr)
{
    // An empty text still gets a block of one byte, while the size handed on stays 0. No closing
    // zero is added, so the reader has to go by the size.
    std::unique_ptr<char[]> block(new char[text.size() ? text.size() : 1]);
    std::copy(text.begin(), text.end(), block.get());
    // The block is freed on return, so whatever the callers look at afterwards, page names for
    // instance, must be held by the atlas itself.
    return SkelAtlas_Read(block.get(), text.size(), folder, renderer, error);
}

using SkeletonAtlasRead = SkeletonTest;

TEST_F(SkeletonAtlasRead, PagesAndRegionsOfTheRig)
{
    std::string error;
    auto atlas = SkelAtlas_ReadFile(SkeletonTestData("rig.atlas").c_str(), nullptr, error);
    ASSERT_TRUE(atlas) << error;
    // The count has to be right before the two pages are reached by index.
    ASSERT_EQ(atlas->pages.size(), 2u);
    const SkelAtlasPage& p0 = *atlas->pages[0];
    EXPECT_EQ(p0.name, "rig.png");
    EXPECT_EQ(p0.width, 64);
    EXPECT_EQ(p0.height, 32);
    EXPECT_EQ(p0.format, SkelPageFormat::RGBA8888);
    EXPECT_EQ(p0.minFilter, SkelPageFilter::Linear);
    EXPECT_EQ(p0.magFilter, SkelPageFilter::Linear);
    EXPECT_FALSE(p0.repeatX || p0.repeatY);
    EXPECT_EQ(p0.texture, 100);
    const SkelAtlasPage& p1 = *atlas->pages[1];
    EXPECT_EQ(p1.name, "extra.png");
    EXPECT_EQ(p1.format, SkelPageFormat::RGBA4444);
    EXPECT_EQ(p1.minFilter, SkelPageFilter::Nearest);
    EXPECT_TRUE(p1.repeatX && p1.repeatY);
    EXPECT_EQ(p1.texture, 101);
    // Page images are looked for beside the atlas, named as the text names them.
    ASSERT_EQ(g_SkeletonHost.createdPaths.size(), 2u);
    EXPECT_EQ(g_SkeletonHost.createdPaths[0], SkeletonTestData("rig.png"));
    EXPECT_EQ(g_SkeletonHost.createdPaths[1], SkeletonTestData("extra.png"));

    // One row holds a region as the text states it, followed by the corners expected on its page.
    // The first page is 64 by 32, which gives the divisors. The turned region is 8 by 12 but lies
    // on its side, so it ends at x = 20 + 12 and y = 2 + 8. The trimmed one covers only its packed
    // 6 by 4, not its original 10 by 8.
    struct Region {
        const char* name; int page, x, y, w, h; bool rotate; int ox, oy, ow, oh, index;
        float u, v, u2, v2;
    };
    // Texture coordinates worked by hand: a rotated region covers h x w on its page.
    const Region kRegions[] = {
        {"plain", 0, 2, 4, 10, 6, false, 0, 0, 10, 6, -1, 2 / 64.f, 4 / 32.f, 12 / 64.f, 10 / 32.f},
        {"turned", 0, 20, 2, 8, 12, true, 0, 0, 8, 12, -1, 20 / 64.f, 2 / 32.f, 32 / 64.f, 10 / 32.f},
        {"trimmed", 0, 40, 0, 6, 4, false, 1, 2, 10, 8, 3, 40 / 64.f, 0, 46 / 64.f, 4 / 32.f},
        {"dot", 1, 0, 0, 4, 4, false, 0, 0, 4, 4, -1, 0, 0, 0.25f, 0.25f},
    };
    // Looking regions up by name would not notice one too many, so the number is checked as well.
    ASSERT_EQ(atlas->regions.size(), std::size(kRegions));
    for (const Region& c : kRegions) {
        const SkelAtlasRegion* r = atlas->FindRegion(c.name);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->page, atlas->pages[c.page].get()) << c.name;
        EXPECT_EQ(r->x, c.x) << c.name;
        EXPECT_EQ(r->y, c.y) << c.name;
        EXPECT_EQ(r->width, c.w) << c.name;
        EXPECT_EQ(r->height, c.h) << c.name;
        EXPECT_EQ(r->rotate, c.rotate) << c.name;
        EXPECT_EQ(r->offsetX, c.ox) << c.name;
        EXPECT_EQ(r->offsetY, c.oy) << c.name;
        EXPECT_EQ(r->originalWidth, c.ow) << c.name;
        EXPECT_EQ(r->originalHeight, c.oh) << c.name;
        EXPECT_EQ(r->index, c.index) << c.name;
        EXPECT_FLOAT_EQ(r->u, c.u) << c.name;
        EXPECT_FLOAT_EQ(r->v, c.v) << c.name;
        EXPECT_FLOAT_EQ(r->u2, c.u2) << c.name;
        EXPECT_FLOAT_EQ(r->v2, c.v2) << c.name;
    }
    EXPECT_EQ(atlas->FindRegion("missing"), nullptr);
}

TEST_F(SkeletonAtlasRead, HostTexturesGoBackOnceAndHandMadePagesNever)
{
    std::string error;
    auto atlas = SkelAtlas_ReadFile(SkeletonTestData("rig.atlas").c_str(), nullptr, error);
    ASSERT_TRUE(atlas) << error;
    // A page made by hand brings its own size and texture. The region's corners follow from that
    // size: 64/256 and 32/128 give 0.25, 96/256 and 48/128 give 0.375.
    SkelAtlasPage* own = atlas->AddPage("sprite", 256, 128, 7);
    SkelAtlasRegion* region = atlas->AddRegion(own, "arm", 64, 32, 32, 16);
    EXPECT_FLOAT_EQ(region->u, 0.25f);
    EXPECT_FLOAT_EQ(region->v, 0.25f);
    EXPECT_FLOAT_EQ(region->u2, 0.375f);
    EXPECT_FLOAT_EQ(region->v2, 0.375f);
    // A region added without trimming has its packed size as its original size.
    EXPECT_EQ(region->originalWidth, 32);
    EXPECT_EQ(atlas->FindRegion("arm"), region);
    EXPECT_TRUE(g_SkeletonHost.disposedPages.empty());
    // Destroying the atlas is what hands textures back, and the page and region pointers taken
    // above must not be used after it. Only the two pages read from the file are reported, in
    // their order; the hand-made "sprite" is not.
    atlas.reset();
    EXPECT_EQ(g_SkeletonHost.disposedPages, (std::vector<std::string>{"rig.png", "extra.png"}));
}

TEST_F(SkeletonAtlasRead, TextWithAFolderAndRendererObject)
{
    const std::string text = "one.png\r\nsize: 8,4\r\nr\r\n  xy: 4, 0\r\n  size: 4, 4\r\n";
    struct Case { const char* folder; const char* path; };
    // A slash is added only where the folder does not already end in a separator, and a closing
    // backslash counts as one. With an empty or null folder the page name is passed on bare.
    const Case kCases[] = {{"pack", "pack/one.png"}, {"pack/", "pack/one.png"}, {"a\\b\\", "a\\b\\one.png"},
                           {"", "one.png"}, {nullptr, "one.png"}};
    // Only the address matters: the atlas must carry this pointer along unchanged.
    int renderer = 0;
    for (const Case& c : kCases) {
        // The log is shared by all the cases, so it is emptied to make the count of one path hold
        // for each of them.
        g_SkeletonHost = SkeletonHostLog();
        std::string error;
        auto atlas = ReadText(text, c.folder, error, &renderer);
        ASSERT_TRUE(atlas) << error;
        EXPECT_EQ(atlas->rendererObject, &renderer);
        ASSERT_EQ(g_SkeletonHost.createdPaths.size(), 1u);
        EXPECT_EQ(g_SkeletonHost.createdPaths[0], c.path);
        EXPECT_EQ(atlas->pages[0]->name, "one.png");   // carriage returns do not stick to names
        // The region starts at x = 4 on a page 8 wide.
        EXPECT_FLOAT_EQ(atlas->regions[0]->u, 0.5f);
    }
}

TEST_F(SkeletonAtlasRead, APageWithoutSizeLineTakesTheHostsImageSize)
{
    // Must be set before reading, because the page's size is needed to work out the regions'
    // coordinates.
    g_SkeletonHost.giveSize = true;
    std::string error;
    auto atlas = ReadText("img.png\nformat: RGBA8888\nr\n  xy: 64, 32\n  size: 32, 16\n", "", error);
    ASSERT_TRUE(atlas) << error;
    EXPECT_EQ(atlas->pages[0]->width, 128);
    // 64 / 128 is 0.5. The lower edge, 32 + 16 = 48, comes out at 0.75, so the height given by the
    // host is 64.
    EXPECT_FLOAT_EQ(atlas->regions[0]->u, 0.5f);
    EXPECT_FLOAT_EQ(atlas->regions[0]->v2, 0.75f);
}

TEST_F(SkeletonAtlasRead, BrokenTextsFailWithClearErrors)
{
    // The error is a piece that the message must contain, so some rows give only its beginning or
    // its end.
    struct Case { std::string text; const char* error; };
    // Faults seen on a line are reported with that line's number, counted from 1; those found only
    // once a page or region is complete name it instead. The bounds rows exceed an 8 by 8 page by
    // one: 6 + 3 = 9, and the rotated 2 by 9 region is 9 wide. In the offset row 1 + 4 = 5 exceeds
    // the original 4. The last row states its length, 6 + 10 + 3 = 19, since a string built from
    // the literal alone would stop at the zero byte.
    const Case kCases[] = {
        {"", "atlas: no pages"},
        {"\n\n", "atlas: no pages"},
        {"p.png\nsize: 8,8\n", "atlas: no regions"},
        {"p.png\nsize: 0,8\nr\n", "atlas line 2: page size must be two positive whole numbers"},
        {"p.png\nsize: 8\nr\n", "atlas line 2: page size"},
        {"p.png\nsize: 8,8\nformat: RGB9\nr\n", "atlas line 3: unknown page format \"RGB9\""},
        {"p.png\nsize: 8,8\nfilter: Linear\nr\n", "atlas line 3: page filter"},
        {"p.png\nsize: 8,8\nrepeat: z\nr\n", "atlas line 3: page repeat"},
        {"p.png\nr\n  xy: 0,0\n  size: 2,2\n", "atlas: page \"p.png\" has no size"},
        {"p.png\nsize: 8,8\nr\n  xy: a,0\n", "atlas line 4: region xy"},
        {"p.png\nsize: 8,8\nr\n  xy: 0, 0, 0\n", "atlas line 4: region xy"},
        {"p.png\nsize: 8,8\nr\n  xy: 99999999999,0\n", "atlas line 4: region xy"},
        {"p.png\nsize: 8,8\nr\n  xy: -1,0\n", "atlas line 4: region xy"},
        {"p.png\nsize: 8,8\nr\n  size: 0,2\n", "atlas line 4: region size"},
        {"p.png\nsize: 8,8\nr\n  rotate: maybe\n", "atlas line 4: region rotate"},
        {"p.png\nsize: 8,8\nr\n  index: -2\n", "atlas line 4: region index"},
        {"p.png\nsize: 8,8\nr\n  bogus line\n", "atlas line 4: expected \"key: value\""},
        {"p.png\nsize: 8,8\nr\n  xy: 0,0\n", "atlas: region \"r\" has no size"},
        {"p.png\nsize: 8,8\nr\n  xy: 0,0\n  size: 9, 1\n", "atlas: region \"r\" lies outside its page \"p.png\""},
        {"p.png\nsize: 8,8\nr\n  xy: 6,0\n  size: 3, 1\n", "lies outside its page"},
        {"p.png\nsize: 8,8\nr\n  rotate: true\n  xy: 0,0\n  size: 2,9\n", "lies outside its page"},
        {"p.png\nsize: 8,8\nr\n  xy: 0,0\n  size: 4,4\n  orig: 4,4\n  offset: 1,0\n",
         "atlas: region \"r\" with its offset does not fit its original size"},
        {std::string("p.png\nsize: 8,8\nr\0\n", 19), "atlas: the text holds a zero byte"},
    };
    for (const Case& c : kCases) {
        // Emptied for each text so that the two counts compared at the end belong to this text
        // alone.
        g_SkeletonHost = SkeletonHostLog();
        std::string error;
        auto atlas = ReadText(c.text, "", error);
        EXPECT_FALSE(atlas) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n gave: " << error;
        // Textures made before a later check failed are handed back.
        EXPECT_EQ(g_SkeletonHost.disposedPages.size(), g_SkeletonHost.createdPaths.size()) << c.text;
    }
}

TEST_F(SkeletonAtlasRead, AMissingFileIsAnError)
{
    std::string error;
    EXPECT_FALSE(SkelAtlas_ReadFile(SkeletonTestData("none.atlas").c_str(), nullptr, error));
    EXPECT_NE(error.find("atlas: cannot read"), std::string::npos) << error;
    // A null text is treated like an empty one even though the size claims 10 bytes, so the
    // pointer must be looked at before the size is believed.
    EXPECT_FALSE(SkelAtlas_Read(nullptr, 10, "", nullptr, error));
    EXPECT_EQ(error, "atlas: no pages");
}

} // namespace
