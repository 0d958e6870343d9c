// Copies and combinations of sprites without a device: duplicate, assign,
// merge, alpha from another sprite, and frames made from pictures, on sprites
// with own bitmaps and on sprites whose frames live on package pages (whose
// pixels cannot be read back here).
#include "RuntimeFixture.h"
#include "graphics/GR_Texture.h"

using namespace rtsprite;

namespace {

// A sprite like a package's: one frame on a page that does not exist here.
TPageEntry g_PageEntry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0};

// The sprite points at the shared static entry and has no bitmaps, which is what makes the copying
// functions treat its frames as package frames.
int AddPackageLike()
{
    const int index = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(index);
    s->width = s->height = 8;
    s->frameCount = 1;
    s->hasFrames = true;
    s->entries = {&g_PageEntry};
    return index;
}

// Only the top-left pixel differs from argb. With more than one row the bottom-left pixel is argb,
// so a background removal clears the whole picture except the blue corner.
CBitmap32 Picture(int w, int h, uint32_t argb)
{
    std::vector<uint32_t> px(size_t(w) * h, argb);
    px[0] = 0xFF0000FFu;   // a blue corner the size checks can find
    return CBitmap32(px.data(), w, h);
}

} // namespace

TEST_F(RuntimeSprites, ADuplicateOfOwnBitmapsIsAnIndependentCopy)
{
    const int source = Sprite_Add("strip.png", 3, true, true, false, true, 5, 6);
    ASSERT_GE(source, 0);
    const int copy = Sprite_Duplicate(source);
    // The store starts empty for each test, so the copy lands in the slot right after its source,
    // and its generated name carries that slot's number.
    ASSERT_EQ(copy, source + 1);
    const CSprite* a = Sprite_Data(source);
    const CSprite* b = Sprite_Data(copy);
    EXPECT_STREQ(Sprite_Name(copy), "__newsprite1");
    EXPECT_EQ(b->index, copy);
    EXPECT_EQ(b->frameCount, 3);
    EXPECT_EQ(b->originX, 5);
    EXPECT_EQ(b->originY, 6);
    EXPECT_EQ(b->bboxRight, a->bboxRight);
    ASSERT_EQ(b->bitmaps.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Different pointers with equal pixels: the bitmaps are copied, not shared, which the
        // deletion of the source below relies on.
        EXPECT_NE(b->bitmaps[i], a->bitmaps[i]);
        EXPECT_EQ(Rgba(*b->bitmaps[i]), Rgba(*a->bitmaps[i]));
        EXPECT_NE(b->entries[i], a->entries[i]) << "own entries of its own";
    }
    EXPECT_TRUE(b->ownEntries);
    EXPECT_TRUE(b->masksBuilt) << "precise and transparent: rebuilt from the bitmaps";
    EXPECT_EQ(b->masks[1].pixels, a->masks[1].pixels);
    // Deleting the source leaves the copy whole.
    ASSERT_TRUE(Sprite_Delete(source));
    // Reads the copy's pixels after the source is gone; each frame of the strip is 100x100 with
    // four bytes a pixel.
    EXPECT_EQ(Rgba(*b->bitmaps[2]).size(), 100u * 100u * 4u);
    EXPECT_EQ(Sprite_Duplicate(source), -1) << "empty slot";
    EXPECT_EQ(Sprite_Duplicate(42), -1);
}

TEST_F(RuntimeSprites, AssignCopiesIntoAnotherSlot)
{
    const int a = Sprite_Add("alpha.png", 1, false, false, false, true, 1, 2);
    const int b = Sprite_Add("strip.png", 3, false, false, false, true, 0, 0);
    // The destination comes first and the source second: slot b loses its three strip frames and
    // takes the single 16 pixel wide one.
    ASSERT_TRUE(Sprite_Assign(b, a));
    EXPECT_EQ(Sprite_Data(b)->frameCount, 1);
    EXPECT_EQ(Sprite_Data(b)->width, 16);
    EXPECT_STREQ(Sprite_Data(b)->name, "__newsprite1") << "the destination keeps its slot's name";
    ASSERT_TRUE(Sprite_Delete(a));
    EXPECT_FALSE(Sprite_Assign(b, a)) << "empty source";
    EXPECT_TRUE(Sprite_Assign(a, b)) << "an empty destination gets a new sprite";
    EXPECT_EQ(Sprite_Data(a)->width, 16);
    EXPECT_FALSE(Sprite_Assign(9, b));
    EXPECT_FALSE(Sprite_Assign(b, -1));
    // A sprite that is not a bitmap sprite is not copied.
    Sprite_Data(b)->kind = kSpriteVector;
    const int before = Sprite_Data(a)->frameCount;
    // The call still returns true for a sprite of another kind; only the frames show that nothing
    // was copied.
    EXPECT_TRUE(Sprite_Assign(a, b));
    EXPECT_EQ(Sprite_Data(a)->frameCount, before);
    // Put back so that the sprite is a bitmap sprite again when TearDown clears the store.
    Sprite_Data(b)->kind = kSpriteBitmap;
}

TEST_F(RuntimeSprites, ADuplicateOfUnreadablePackageFramesSharesThem)
{
    const int p = AddPackageLike();
    // The page's pixels cannot be read, so the duplicate can only point at the same page entry. It
    // gets no bitmaps and therefore no masks.
    const int d = Sprite_Duplicate(p);
    ASSERT_GE(d, 0);
    const CSprite* s = Sprite_Data(d);
    EXPECT_TRUE(s->bitmaps.empty());
    EXPECT_TRUE(s->HasPackageFrames());
    ASSERT_EQ(s->entries.size(), 1u);
    EXPECT_EQ(s->entries[0], &g_PageEntry);
    EXPECT_FALSE(s->masksBuilt);
    ASSERT_TRUE(Sprite_Delete(d));
    EXPECT_EQ(g_PageEntry.w, 8) << "shared entries are not the copy's to free";
}

TEST_F(RuntimeSprites, MergeAppendsResizedFramesOrReportsWhatIsMissing)
{
    const int own = Sprite_Add("strip.png", 3, false, false, false, true, 0, 0);
    const int small = Sprite_Add("alpha.png", 1, false, false, false, true, 0, 0);
    const int package = AddPackageLike();
    struct Case {
        int into, from;
        const char* report;
    };
    // Each pair is refused for a different side: first the source has only package frames, then
    // the destination.
    const Case refused[] = {
        {own, package, "sprite_merge() requires the source sprite to have been duplicated"},
        {package, own, "sprite_merge() requires the destination sprite to have been duplicated"},
    };
    for (const Case& c : refused) {
        // Reset for each case, or the first report would satisfy the check of the second.
        g_ErrorOccurred = false;
        const int framesInto = Sprite_Data(c.into)->frameCount, framesFrom = Sprite_Data(c.from)->frameCount;
        Sprite_Data(c.into)->Merge(*Sprite_Data(c.from));
        EXPECT_TRUE(g_ErrorOccurred);
        EXPECT_NE(LastError().find(c.report), std::string::npos) << LastError();
        EXPECT_EQ(Sprite_Data(c.into)->frameCount, framesInto);
        EXPECT_EQ(Sprite_Data(c.from)->frameCount, framesFrom);
    }
    EXPECT_EQ(Sprite_Data(own)->bitmaps.size(), 3u);

    CSprite* s = Sprite_Data(own);
    // The 16x12 picture goes in as a fourth frame, scaled to the 100x100 of the destination.
    s->Merge(*Sprite_Data(small));
    ASSERT_EQ(s->frameCount, 4);
    ASSERT_EQ(s->bitmaps.size(), 4u);
    EXPECT_EQ(s->bitmaps[3]->GetWidth(), 100) << "resized to the sprite";
    EXPECT_EQ(s->bitmaps[3]->GetHeight(), 100);
    EXPECT_EQ(s->entries.size(), 4u);
    // Into itself: every frame once more.
    s->Merge(*s);
    // Source and destination are the same list here, so the number of frames to append must be
    // fixed before the list grows: 4 + 4 = 8.
    EXPECT_EQ(s->frameCount, 8);
    // An empty sprite takes the other's size.
    const int empty = Sprite_AddEmpty();
    // With no size of its own yet, the sprite has nothing to resize to and keeps the frame at
    // 16x12.
    Sprite_Data(empty)->Merge(*Sprite_Data(small));
    EXPECT_EQ(Sprite_Data(empty)->frameCount, 1);
    EXPECT_EQ(Sprite_Data(empty)->width, 16);
    EXPECT_EQ(Sprite_Data(empty)->height, 12);
}

TEST_F(RuntimeSprites, AlphaFromAnotherSpriteOrReportsWhatIsMissing)
{
    const int dest = Sprite_Add("alpha.png", 1, false, false, false, true, 0, 0);
    const int mask = Sprite_Add("palette.png", 1, false, false, false, true, 0, 0);
    const int package = AddPackageLike();
    struct Case {
        int into, from;
        const char* report;
    };
    const Case refused[] = {
        {dest, package, "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated"},
        {package, dest, "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated"},
    };
    // Taken before any call, both to show that the refused calls leave the pixels alone and as the
    // starting alpha for the model below.
    const std::vector<uint8_t> before = Rgba(*Sprite_Data(dest)->bitmaps[0]);
    for (const Case& c : refused) {
        g_ErrorOccurred = false;
        Sprite_Data(c.into)->SetAlphaFromSprite(*Sprite_Data(c.from));
        EXPECT_TRUE(g_ErrorOccurred);
        EXPECT_NE(LastError().find(c.report), std::string::npos) << LastError();
    }
    EXPECT_EQ(Rgba(*Sprite_Data(dest)->bitmaps[0]), before);
    // From a sprite without frames: nothing, no report.
    g_ErrorOccurred = false;
    Sprite_Data(dest)->SetAlphaFromSprite(*Sprite_Data(Sprite_AddEmpty()));
    EXPECT_FALSE(g_ErrorOccurred);

    CSprite* s = Sprite_Data(dest);
    const CBitmap32 source = *Sprite_Data(mask)->bitmaps[0];
    s->SetAlphaFromSprite(*Sprite_Data(mask));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            // The bytes are in RGBA order, so the alpha of pixel (x, y) is the fourth byte of its
            // group, in rows of 16.
            const uint32_t was = uint32_t(before[size_t(y * 16 + x) * 4 + 3]);
            uint32_t want = was;
            if (x < source.GetWidth() && y < source.GetHeight()) {
                const uint32_t o = source.Pixel(x, y);
                // The new alpha is the smaller of the old one and the mean of the source's three
                // channels, so it can only go down. A source pixel of 90, 120, 150 has the mean
                // 120: an alpha of 200 becomes 120, while one of 50 stays. Pixels outside the
                // source keep theirs.
                want = std::min(was, ((o >> 16 & 0xFF) + (o >> 8 & 0xFF) + (o & 0xFF)) / 3);
            }
            EXPECT_EQ(s->bitmaps[0]->Pixel(x, y) >> 24, want) << x << "," << y;
        }
    // The texture value must resolve to the sprite's current entry, not to one from before the
    // pixels changed.
    EXPECT_EQ(GR_TPE_FromValue(s->GetTexture(0)), s->entries[0]) << "entries made again";
}

TEST_F(RuntimeSprites, PicturesBecomeFramesAtTheSpritesSize)
{
    const int index = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(index);
    // Keep-alpha: the picture's alpha stays; else it is made opaque.
    s->CreateFromBitmap(Picture(6, 4, 0x40112233u), true, false, false, false, 2, 3, true);
    ASSERT_EQ(s->frameCount, 1);
    EXPECT_EQ(s->width, 6);
    EXPECT_EQ(s->height, 4);
    EXPECT_EQ(s->originX, 2);
    EXPECT_FALSE(s->preload);
    // Sampled away from the blue corner, which would hide what happens to the alpha of 0x40.
    EXPECT_EQ(s->bitmaps[0]->Pixel(3, 3), 0x40112233u);
    // The same picture with the last argument off: the alpha of 0x40 is raised to 0xFF and the
    // colour stays.
    s->CreateFromBitmap(Picture(6, 4, 0x40112233u), true, false, false, true, 0, 0, false);
    EXPECT_EQ(s->bitmaps[0]->Pixel(3, 3), 0xFF112233u);
    // Transparent: the bottom-left colour goes.
    s->CreateFromBitmap(Picture(6, 4, 0xFF112233u), true, true, false, true, 0, 0, false);
    // The removed colour is 0x112233 from the bottom-left pixel, which covers everything but the
    // blue corner checked next.
    EXPECT_EQ(s->bitmaps[0]->Pixel(3, 3) >> 24, 0u);
    EXPECT_EQ(s->bitmaps[0]->Pixel(0, 0), 0xFF0000FFu);
    EXPECT_TRUE(s->masksBuilt);

    // One frame more, resized to 6 x 4 by nearest neighbour.
    ASSERT_TRUE(s->AddFromBitmap(Picture(12, 8, 0xFF445566u), false, false, false));
    // One frame from the last CreateFromBitmap and the added one: each of the three create calls
    // replaced the frames before it.
    ASSERT_EQ(s->frameCount, 2);
    EXPECT_EQ(s->bitmaps[1]->GetWidth(), 6);
    // The halved picture is one flat colour here, far from its blue corner, so the value must come
    // through the resize unchanged.
    EXPECT_EQ(s->bitmaps[1]->Pixel(5, 3), 0xFF445566u);
    EXPECT_EQ(s->entries.size(), 2u);
    // An empty sprite takes the picture's size.
    const int empty = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_Data(empty)->AddFromBitmap(Picture(3, 5, 0xFF000000u), false, false, false));
    EXPECT_EQ(Sprite_Data(empty)->width, 3);
    EXPECT_EQ(Sprite_Data(empty)->height, 5);

    // Package frames that cannot be read back: a report, and nothing changes.
    const int package = AddPackageLike();
    g_ErrorOccurred = false;
    EXPECT_FALSE(Sprite_Data(package)->AddFromBitmap(Picture(8, 8, 0xFF000000u), false, false, false));
    EXPECT_TRUE(g_ErrorOccurred);
    // The report names the script function, not the method called here.
    EXPECT_NE(LastError().find("sprite_add_from_screen()"), std::string::npos);
    EXPECT_EQ(Sprite_Data(package)->frameCount, 1);
    EXPECT_TRUE(Sprite_Data(package)->HasPackageFrames());
}

TEST_F(RuntimeSprites, AnimatedImagesGiveOneFramePerImage)
{
    const std::vector<uint32_t> first(4 * 3, 0x20FF0000u), second(4 * 3, 0x8000FF00u);
    SpriteImage image;
    image.frames = {{first.data(), 4, 3}, {second.data(), 4, 3}};
    ASSERT_TRUE(image.IsAnimated());
    // Frames count from 0, so 2 is one past the end and gives null.
    EXPECT_EQ(image.GetFrame(2), nullptr);
    CSprite s;
    s.LoadFrames(image, false, false);
    ASSERT_EQ(s.frameCount, 2);
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 3);
    EXPECT_EQ(s.bitmaps[0]->Pixel(1, 1), 0xFFFF0000u) << "frames of an animation are made opaque";
    EXPECT_EQ(s.bitmaps[1]->Pixel(3, 2), 0xFF00FF00u);
    // With the background removed each frame loses its bottom-left colour.
    s.LoadFrames(image, true, false);
    // The second frame is all green and loses green, its own corner colour; using the first
    // frame's red would leave it opaque.
    EXPECT_EQ(s.bitmaps[1]->Pixel(0, 0) >> 24, 0u);
    // No image at all: no frames, and the loader says so.
    s.LoadStrip(SpriteImage{}, false, false, 3, true);
    // The sprite still held two frames from the call before, so a failed load also drops the old
    // ones.
    EXPECT_EQ(s.frameCount, 0);
    EXPECT_NE(Log().find("CSprite::LoadStrip :: Unable to load sprite data\n"), std::string::npos);
    // Null pixels with a size of 0x0 are refused through the return value.
    EXPECT_FALSE(s.LoadFromPixels(nullptr, 0, 0, 1, true, true, false, 0, 0, false));
}
