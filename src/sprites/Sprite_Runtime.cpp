/*
 * Builds sprites at run time from files, memory, raw pixels, downloads and other bitmaps, and
 * manages the global table slots that hold them. The image loaders decode into a SpriteImage,
 * LoadImage turns that into frame bitmaps and settings, and Finish derives textures, entries, box
 * and masks from the bitmaps. Adding from a file appends a slot first, loads into it and takes it
 * off again on failure. Adding from a URL returns the slot at once, and a SpriteDownload record
 * carries the arguments to the completion, which fills the sprite later. File access, skeleton and
 * vector loading and HTTP go through the hooks in g_SpriteRuntime.
 */
#include "sprites/Sprite_Runtime.h"

#include "core/Console.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_Texture.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"
#include "runtime/AsyncRequests.h"
#include "sprites/Sprite.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

// The hooks are called without a test for being set, so the host must fill in those it needs
// before the first load.
SpriteRuntimeHost g_SpriteRuntime;

namespace {

bool StartsWith(const uint8_t* data, size_t size, std::initializer_list<uint8_t> signature)
{
    // The length is checked before a byte is read, so null or short data matches no signature.
    if (!data || size < signature.size()) return false;
    size_t i = 0;
    for (uint8_t b : signature)
        if (data[i++] != b) return false;
    return true;
}

// A JPEG starts with the marker FF D8, and the FF after it opens the next marker.
bool IsJPEG(const uint8_t* data, size_t size) { return StartsWith(data, size, {0xFF, 0xD8, 0xFF}); }
// Four characters cover both GIF87a and GIF89a.
bool IsGIF(const uint8_t* data, size_t size) { return StartsWith(data, size, {'G', 'I', 'F', '8'}); }
bool IsPNG(const uint8_t* data, size_t size) { return StartsWith(data, size, {0x89, 'P', 'N', 'G'}); }

bool EndsWithNoCase(const char* name, const char* suffix)
{
    // The length test must come first, because a name shorter than the suffix would put the
    // pointer before its start. For "hero.JSON" and ".json", n is 9 and s is 5, so the comparison
    // starts at offset 4 and matches.
    const size_t n = std::strlen(name), s = std::strlen(suffix);
    return n >= s && strcasecmp(name + n - s, suffix) == 0;
}

// A decoded image: with keep-alpha its pixels unchanged (no removal, no
// smoothing), else made opaque, then the background colour removed and the
// edges smoothed as asked.
CBitmap32* FromImage(BitmapView view, bool transparent, bool smooth, bool keepAlpha)
{
    // The caller owns the new bitmap. With keepAlpha the transparent and smooth arguments have no
    // effect on the pixels.
    return new CBitmap32(keepAlpha ? CBitmap32::ConstructFromBitmap(view, false, false)
                                   : CBitmap32::ConstructFromAnyBitmap(view, transparent, smooth));
}

// The same for pixels the bitmap takes over.
CBitmap32* FromDecoded(PixelVector&& pixels, int width, int height, bool transparent, bool smooth,
                       bool keepAlpha)
{
    return new CBitmap32(keepAlpha
                             ? CBitmap32::ConstructFromBitmap(std::move(pixels), width, height, false, false)
                             : CBitmap32::ConstructFromAnyBitmap(std::move(pixels), width, height, transparent, smooth));
}

// A picture of the screen or a surface: with keep-alpha its own alpha is
// kept before removal and smoothing, else it is made opaque first.
CBitmap32* FromPicture(const CBitmap32& source, bool transparent, bool smooth, bool keepAlpha)
{
    return new CBitmap32(CBitmap32::Construct(source.View(), transparent, smooth, keepAlpha));
}

// A frame larger than the device's largest texture would be drawn from a
// texture cut short: it is refused when it is made, with a line, and the
// sprite is left as it was.
bool FrameFitsATexture(int width, int height)
{
    // Each side is tested by itself, and a side equal to the limit still fits.
    const int most = GR_D3D_GetMaxTextureSize();
    if (width <= most && height <= most) return true;
    g_DebugConsole->Output("Sprite frame of %d x %d refused: the largest texture is %d x %d\n", width, height, most,
                           most);
    return false;
}

// The frames an image gives (a strip of n, or its own frames) all fit a texture.
bool ImageFramesFit(const SpriteImage& image, int n)
{
    if (image.IsAnimated()) {
        for (const SpriteImage::Frame& f : image.frames)
            if (!FrameFitsATexture(f.width, f.height)) return false;
        return true;
    }
    const SpriteImage::Frame* whole = image.GetFrame(0);
    if (!whole || whole->width < 1 || whole->height < 1) return true;   // LoadStrip reports it
    // The clamp must match the one in LoadStrip, so that the size tested is the size later cut.
    // What counts is one frame, not the strip: an image 20000 wide with n 10 needs a texture side
    // of 2000.
    n = n < 1 ? 1 : n > whole->width ? whole->width : n;
    return FrameFitsATexture(whole->width / n, whole->height);
}

// The sprite's bitmaps made into textures, entries, a box and masks.
void Finish(CSprite& s)
{
    // The order matters: the entries describe places on the textures, so those must exist first.
    // Call this after the set of bitmaps changes; SetAlphaFromSprite, which keeps the frames'
    // sizes, rebuilds just textures and entries.
    s.CreateTextures();
    s.CreateFrameEntries();
    s.ComputeBoundingBox();
    s.GenerateMasks();
}

// The strip or the frames of an image, then the sprite's settings, textures,
// entries, box and masks.
bool LoadImage(CSprite& s, const SpriteImage& image, int n, bool precise, bool transparent, bool smooth,
               int originX, int originY, bool keepAlpha)
{
    // This check stands before the loaders because both start with Clear(); an image refused here
    // leaves the old sprite intact.
    if (!ImageFramesFit(image, n)) return false;
    // An animated image brings its own frames, so n and keepAlpha are not used for it.
    if (image.IsAnimated()) s.LoadFrames(image, transparent, smooth);
    else s.LoadStrip(image, transparent, smooth, n, keepAlpha);
    // The settings are written after the load, since the loaders clear the sprite first.
    s.originX = originX;
    s.originY = originY;
    s.precise = precise;
    s.bboxMode = kBBoxAutomatic;
    s.preload = true;
    Finish(s);
    return s.frameCount > 0;
}

// Frames that live on package pages, not in own bitmaps.
bool LacksOwnBitmaps(const CSprite& s)
{
    // A sprite with no frames does not count as lacking bitmaps, which lets Merge and
    // AddFromBitmap start from an empty one. A skeleton sprite does count: its frame count is
    // 2147483647 and it has no bitmap for each.
    return s.frameCount > 0 && (s.HasPackageFrames() || s.bitmaps.size() != size_t(s.frameCount));
}

// ---- Table slots -----------------------------------------------------------

void NameSlot(int index)
{
    // The prefix has 11 characters and an int at most 11 more, so 32 bytes are enough. The text is
    // on the stack, hence the heap copy, which is later released with MEM_FREE. An earlier name in
    // the slot is not freed here, so the slot's name must be empty or new.
    char text[32];
    std::snprintf(text, sizeof text, "__newsprite%d", index);
    g_Sprites.names[index] = VM_StrDup(text);
}

void TakeSlotIdentity(int index)
{
    // The sprite borrows the table's name pointer and makes no copy, so the name must be in its
    // slot beforehand and must outlive the sprite's use of it. Callers repeat this after a load.
    CSprite* s = g_Sprites.sprites[index];
    s->index = index;
    s->name = g_Sprites.names[index];
}

// Grows the table by one slot holding a new sprite; its index.
int AppendSlot()
{
    // The old count is the new index: with 5 slots the new one is 5 and the count becomes 6.
    // Resizing may move both arrays, so don't hold a pointer into them across this call; pointers
    // to the sprites themselves stay good.
    const int index = g_Sprites.count;
    MemoryManager_SetLengthT(g_Sprites.sprites, size_t(index) + 1, __FILE__, __LINE__);
    MemoryManager_SetLengthT(g_Sprites.names, size_t(index) + 1, __FILE__, __LINE__);
    g_Sprites.count = index + 1;
    g_Sprites.nameCount = index + 1;
    g_Sprites.sprites[index] = new CSprite;
    NameSlot(index);
    TakeSlotIdentity(index);
    return index;
}

// Takes the last slot off the table again (a failed add).
void DropLastSlot()
{
    // This undoes AppendSlot and must follow it with no other append between, or it would remove
    // someone else's sprite. The sprite goes before the name it points to. The arrays keep their
    // length; the counts alone step back.
    const int last = g_Sprites.count - 1;
    delete g_Sprites.sprites[last];
    g_Sprites.sprites[last] = nullptr;
    MEM_FREE(g_Sprites.names[last]);
    g_Sprites.names[last] = nullptr;
    g_Sprites.count = last;
    g_Sprites.nameCount = last;
}

// In range does not mean in use: a deleted sprite leaves a null pointer in its slot, so callers
// that read the sprite must test for that as well.
bool InTable(int index) { return index >= 0 && index < g_Sprites.count; }

CSprite* SlotSprite(int index)
{
    // Replacing into a deleted slot revives it under the same index. The index must already have
    // passed InTable. A name still in the slot is kept, and the new sprite gets its index and name
    // when the caller runs TakeSlotIdentity.
    if (!g_Sprites.sprites[index]) {
        g_Sprites.sprites[index] = new CSprite;
        if (!g_Sprites.names[index]) NameSlot(index);
    }
    return g_Sprites.sprites[index];
}

void StartDownload(const char* url, int index, int frames, bool precise, bool transparent, bool smooth,
                   bool preload, int originX, int originY)
{
    // The load finishes after this call has returned, so the arguments travel in a heap record. It
    // is handed over as the request's user data, and Sprite_AsyncCleanup deletes it.
    auto* d = new SpriteDownload;
    d->index = index;
    d->frames = frames;
    d->originX = originX;
    d->originY = originY;
    d->flags = uint8_t((precise ? SpriteDownload::kPrecise : 0) | (transparent ? SpriteDownload::kTransparent : 0) |
                       (smooth ? SpriteDownload::kSmooth : 0) | (preload ? SpriteDownload::kPreload : 0));
    g_SpriteRuntime.httpGet(url, Sprite_AsyncLoaded, Sprite_AsyncCleanup, d);
}

} // namespace

// ---- SpriteImage -----------------------------------------------------------

SpriteImage::SpriteImage(const uint32_t* pixels, int width, int height)
{
    // These pixels are borrowed: the caller must keep them alive while the image is in use. Bad
    // input gives an image with no frames, for which GetFrame(0) returns null.
    if (pixels && width > 0 && height > 0) frames.push_back({pixels, width, height});
}

SpriteImage::SpriteImage(PixelVector&& pixels, int width, int height)
{
    // The pixel count must match exactly: 64 x 32 needs 2048. Otherwise the image stays without
    // frames.
    if (width > 0 && height > 0 && pixels.size() == size_t(width) * size_t(height)) {
        m_owned = std::move(pixels);
        // The frame's pointer is taken from m_owned after the move, so that it refers to the
        // storage this object now holds.
        frames.push_back({m_owned.data(), width, height});
    }
}

PixelVector SpriteImage::TakePixels() const
{
    // Pixels are handed out when the first frame really is the owned buffer. An empty result tells
    // LoadStrip to build from the frame's view instead. After a non-empty result the frame's pixel
    // pointer must not be used through this image.
    if (m_owned.empty() || frames.empty() || frames[0].pixels != m_owned.data()) return {};
    return std::move(m_owned);
}

const SpriteImage::Frame* SpriteImage::GetFrame(int i) const
{
    return i >= 0 && size_t(i) < frames.size() ? &frames[size_t(i)] : nullptr;
}

// ---- CSprite loaders -------------------------------------------------------

bool CSprite::LoadFromFile(const char* fileName, int n, bool precise_, bool transparent_, bool smooth_, bool preload_,
                           int originX_, int originY_, bool keepAlpha)
{
    (void)preload_;   // sprites from files are always preloaded
    if (!fileName) return false;
    if (std::strlen(fileName) > 4 && EndsWithNoCase(fileName, ".json")) {
        // If the skeleton loader turns the file down, control falls through and the file is tried
        // as an image.
        if (g_SpriteRuntime.loadSkeleton(this, fileName)) {
            // The largest 32-bit value makes the frameCount > 0 tests pass for a skeleton, whose
            // frames are not counted here. No textures, entries or masks are built on this path,
            // and the origin arguments are not applied.
            frameCount = 2147483647;
            kind = kSpriteSkeleton;
            return true;
        }
    }
    size_t size = 0;
    // The buffer belongs to this method from here on and is released below whether or not decoding
    // succeeds.
    uint8_t* data = g_SpriteRuntime.readFile(fileName, &size);
    if (!data) return false;
    DecodedImage image;
    bool decoded = false;
    // The first bytes choose the decoder, not the extension: a GIF named hero.png is still decoded
    // as a GIF.
    if (IsJPEG(data, size)) decoded = JPEG_Decode(data, size, image);
    else if (IsGIF(data, size)) decoded = GIF_Decode(data, size, image);
    // PNG is the fallback, whatever the first bytes.
    if (!decoded) decoded = PNG_Decode(data, size, image);
    // The file's bytes go as soon as the pixels are out of them, and the
    // pixels become the strip's bitmap without a copy, so building the
    // sprite's frames and textures holds one image, not three.
    MEM_FREE(data);
    if (!decoded) return false;
    return LoadImage(*this, SpriteImage(std::move(image.pixels), image.width, image.height), n, precise_,
                     transparent_, smooth_, originX_, originY_, keepAlpha);
}

bool CSprite::LoadPNG(const uint8_t* data, size_t size, int n, bool precise_, bool transparent_, bool smooth_,
                      int originX_, int originY_, bool keepAlpha)
{
    DecodedImage image;
    // Decoding comes before the sprite is touched, so bad data leaves it unchanged. The data stays
    // the caller's and is not freed; LoadJPEG and LoadGIF work the same way.
    if (!data || !PNG_Decode(data, size, image)) return false;
    return LoadImage(*this, SpriteImage(std::move(image.pixels), image.width, image.height), n, precise_,
                     transparent_, smooth_, originX_, originY_, keepAlpha);
}

bool CSprite::LoadJPEG(const uint8_t* data, size_t size, int n, bool precise_, bool transparent_, bool smooth_,
                       int originX_, int originY_, bool keepAlpha)
{
    DecodedImage image;
    if (!data || !JPEG_Decode(data, size, image)) return false;
    return LoadImage(*this, SpriteImage(std::move(image.pixels), image.width, image.height), n, precise_,
                     transparent_, smooth_, originX_, originY_, keepAlpha);
}

bool CSprite::LoadGIF(const uint8_t* data, size_t size, int n, bool precise_, bool transparent_, bool smooth_,
                      int originX_, int originY_, bool keepAlpha)
{
    DecodedImage image;
    if (!data || !GIF_Decode(data, size, image)) return false;
    return LoadImage(*this, SpriteImage(std::move(image.pixels), image.width, image.height), n, precise_,
                     transparent_, smooth_, originX_, originY_, keepAlpha);
}

bool CSprite::LoadFromPixels(const uint32_t* pixels, int w, int h, int n, bool precise_, bool transparent_,
                             bool smooth_, int originX_, int originY_, bool keepAlpha)
{
    // This image does not own its pixels, so LoadStrip goes through FromImage and the caller's
    // buffer is not taken over.
    return LoadImage(*this, SpriteImage(pixels, w, h), n, precise_, transparent_, smooth_, originX_, originY_,
                     keepAlpha);
}

void CSprite::LoadStrip(const SpriteImage& image, bool transparent_, bool smooth_, int n, bool keepAlpha)
{
    const SpriteImage::Frame* whole = image.GetFrame(0);
    // Clearing comes before the image is checked, so unusable pixel data leaves an empty sprite
    // and not the old one.
    Clear();
    transparent = transparent_;
    smooth = smooth_;
    if (!whole || !whole->pixels || whole->width < 1 || whole->height < 1) {
        // No frame count without frames: nothing may draw from it.
        g_DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return;
    }
    // More frames than columns would make frames 0 pixels wide.
    if (n < 1) n = 1;
    // An image 3 wide asked for 5 frames gives 3 frames of 1 pixel each.
    if (n > whole->width) n = whole->width;
    frameCount = n;
    // Integer division drops what is left over on the right: 100 columns in 8 frames give 12 each,
    // and the last 4 columns belong to no frame.
    width = whole->width / n;
    height = whole->height;
    // Pixels the image owns are taken, not copied.
    const int wholeWidth = whole->width, wholeHeight = whole->height;
    // Once the pixels are taken, the pointer in whole must not be read; the branch below uses
    // *whole only when nothing was taken.
    PixelVector owned = image.TakePixels();
    CBitmap32* strip = owned.empty()
                           ? FromImage(*whole, transparent_, smooth_, keepAlpha)
                           : FromDecoded(std::move(owned), wholeWidth, wholeHeight, transparent_, smooth_, keepAlpha);
    if (n == 1) {
        // The strip itself passes to the sprite, so it must not be deleted on this path.
        bitmaps.push_back(strip);   // the whole image is the frame
        return;
    }
    bitmaps.reserve(size_t(n));
    // Frame i is copied from column i * width: with width 12, frame 2 starts at 24. Background
    // removal and smoothing have already run on the uncut strip, so they worked on the whole image
    // and not frame by frame.
    for (int i = 0; i < n; ++i) bitmaps.push_back(new CBitmap32(*strip, i * width, 0, width, height));
    delete strip;
}

void CSprite::LoadFrames(const SpriteImage& image, bool transparent_, bool smooth_)
{
    Clear();
    transparent = transparent_;
    smooth = smooth_;
    // Here each frame is converted by itself, with keep-alpha off, so background removal sees one
    // frame at a time.
    for (const SpriteImage::Frame& f : image.frames) {
        CBitmap32* b = FromImage(f, transparent_, smooth_, false);
        bitmaps.push_back(b);
    }
    frameCount = int32_t(bitmaps.size());
    if (!bitmaps.empty()) {
        // The first frame sets the sprite's size; the other bitmaps are not resized to match it.
        width = bitmaps[0]->GetWidth();
        height = bitmaps[0]->GetHeight();
    }
}

void CSprite::CreateFromBitmap(const CBitmap32& bitmap, bool precise_, bool transparent_, bool smooth_, bool preload_,
                               int originX_, int originY_, bool keepAlpha)
{
    // A picture that is too large returns before Clear() and leaves the sprite alone, while an
    // invalid one, tested below, leaves it cleared.
    if (bitmap.IsValid() && !FrameFitsATexture(bitmap.GetWidth(), bitmap.GetHeight())) return;
    Clear();
    if (!bitmap.IsValid()) return;
    frameCount = 1;
    width = bitmap.GetWidth();
    height = bitmap.GetHeight();
    transparent = transparent_;
    smooth = smooth_;
    preload = preload_;
    precise = precise_;
    originX = originX_;
    originY = originY_;
    bboxMode = kBBoxAutomatic;
    bitmaps.push_back(FromPicture(bitmap, transparent_, smooth_, keepAlpha));
    Finish(*this);
}

bool CSprite::AddFromBitmap(const CBitmap32& bitmap, bool transparent_, bool smooth_, bool keepAlpha)
{
    if (kind != kSpriteBitmap || !bitmap.IsValid()) return false;
    // The size matters just for the first frame. Later pictures are resized to the sprite's size,
    // so a large one is no obstacle there.
    if (frameCount <= 0 && !FrameFitsATexture(bitmap.GetWidth(), bitmap.GetHeight())) return false;
    if (HasPackageFrames()) {
        // The old frames must become own bitmaps before a new one can join them.
        if (!ReadBackFrames()) {
            Error_Show_Action("sprite_add_from_screen() could not read back the sprite's frames", false);
            return false;
        }
        // The entries can go once the read-back has succeeded, since it works from them. If
        // hasFrames stayed set, later code would still take the frames for package frames.
        entries.clear();
        hasFrames = false;
    }
    if (LacksOwnBitmaps(*this)) {
        Error_Show_Action("sprite_add_from_screen() requires the sprite to hold its own frames", false);
        return false;
    }
    if (frameCount <= 0) {
        width = bitmap.GetWidth();
        height = bitmap.GetHeight();
    }
    CBitmap32* frame = FromPicture(bitmap, transparent_, smooth_, keepAlpha);
    // The new frame takes the sprite's size: a 128 x 32 picture added to a 64 x 64 sprite is
    // stored as 64 x 64.
    frame->Resize(width, height);
    bitmaps.push_back(frame);
    frameCount = int32_t(bitmaps.size());
    Finish(*this);
    return true;
}

void CSprite::Merge(const CSprite& other)
{
    if (LacksOwnBitmaps(*this)) {
        Error_Show_Action("sprite_merge() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (LacksOwnBitmaps(other)) {
        Error_Show_Action("sprite_merge() requires the source sprite to have been duplicated", false);
        return;
    }
    if (other.bitmaps.empty()) return;
    // An empty destination takes the source's size, so the first merged frames keep theirs.
    if (frameCount <= 0) {
        width = other.width;
        height = other.height;
    }
    // Counted first: merging a sprite into itself doubles it once.
    const size_t count = other.bitmaps.size();
    for (size_t i = 0; i < count; ++i) {
        // Frames are copied, so the source keeps its own. Indexing also matters when a sprite is
        // merged into itself: push_back may move the vector, which would invalidate an iterator.
        auto* b = new CBitmap32(*other.bitmaps[i]);
        b->Resize(width, height);
        bitmaps.push_back(b);
    }
    frameCount = int32_t(bitmaps.size());
    Finish(*this);
}

void CSprite::SetAlphaFromSprite(const CSprite& other)
{
    if (other.frameCount <= 0) return;
    if (LacksOwnBitmaps(*this)) {
        Error_Show_Action("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated",
                          false);
        return;
    }
    if (LacksOwnBitmaps(other)) {
        Error_Show_Action("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
        return;
    }
    // The source frames repeat when there are fewer of them: 5 frames with 2 alpha frames use 0,
    // 1, 0, 1, 0. The divisor can't be zero, because other has frames and the test above ensured
    // one bitmap for each.
    for (size_t i = 0; i < bitmaps.size(); ++i) bitmaps[i]->SetAlphaFromBitmap(*other.bitmaps[i % other.bitmaps.size()]);
    // The changed pixels must reach the device again. The bounding box and the masks are not
    // recomputed here.
    CreateTextures();
    CreateFrameEntries();
}

void CSprite::Assign(const CSprite& source)
{
    // Assigning a sprite to itself must stop here, or Clear() would destroy the source before it
    // is copied. A source that is not a bitmap sprite leaves the destination as it was.
    if (&source == this || source.kind != kSpriteBitmap) return;
    Clear();
    width = source.width;
    height = source.height;
    bboxLeft = source.bboxLeft;
    bboxTop = source.bboxTop;
    bboxRight = source.bboxRight;
    bboxBottom = source.bboxBottom;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    bboxMode = source.bboxMode;
    precise = source.precise;
    originX = source.originX;
    originY = source.originY;
    frameCount = source.frameCount;
    boundingRadius = source.boundingRadius;
    if (source.HasPackageFrames()) {
        entries = source.entries;   // shared: the package owns them
        hasFrames = true;
    }
    // The bitmaps are deep copies, so either sprite can be changed or deleted without touching the
    // other's pixels.
    for (const CBitmap32* b : source.bitmaps) bitmaps.push_back(new CBitmap32(*b));
    CreateTextures();
    // Shared package entries copied above must stay in place. Entries are built when the source
    // had none or had its own, since those refer to the source's textures and not to the copy's.
    if (!source.hasFrames || source.ownEntries) CreateFrameEntries();
    GenerateMasks();
}

bool CSprite::ReadBackFrames()
{
    // Each frame needs an entry to read from, so fewer entries than frames is refused before any
    // work is done.
    if (kind != kSpriteBitmap || frameCount <= 0 || size_t(frameCount) > entries.size()) return false;
    std::vector<CBitmap32*> read;
    // Frames collect in a separate list, and fail() deletes those read so far. A failure at any
    // frame therefore leaves the sprite's bitmaps as they were.
    auto fail = [&read] {
        for (CBitmap32* b : read) delete b;
        return false;
    };
    for (int32_t i = 0; i < frameCount; ++i) {
        const TPageEntry* e = entries[size_t(i)];
        if (!e || e->fullWidth <= 0 || e->fullHeight <= 0 || e->w <= 0 || e->h <= 0) return fail();
        CTexture* page = GR_Texture_Get(e->tp);
        // The rows come back in a buffer this method must release with MEM_FREE.
        uint32_t* rows = page ? GR_D3D_ReadTextureRegion(page, e->x, e->y, e->w, e->h) : nullptr;
        if (!rows) return fail();
        // The trimmed rows go back to their offset in the untrimmed frame,
        // transparent black around them.
        const int fullW = e->fullWidth, fullH = e->fullHeight;
        std::vector<uint32_t> frame(size_t(fullW) * size_t(fullH), 0);
        for (int y = 0; y < e->h; ++y) {
            // For a 32 x 32 frame trimmed to 20 x 10 at offset (6, 12), stored row 0 lands in row
            // 12 and its first texel in column 6. Texels whose target falls outside the full frame
            // are skipped.
            const int ty = e->yOffset + y;
            if (ty < 0 || ty >= fullH) continue;
            for (int x = 0; x < e->w; ++x) {
                const int tx = e->xOffset + x;
                if (tx >= 0 && tx < fullW)
                    frame[size_t(ty) * size_t(fullW) + size_t(tx)] = rows[size_t(y) * size_t(e->w) + size_t(x)];
            }
        }
        MEM_FREE(rows);
        read.push_back(new CBitmap32(frame.data(), fullW, fullH));
    }
    // The swap happens after all frames have been read. The entries are left as they are, so the
    // caller must clear them and hasFrames, then rebuild textures and entries.
    for (CBitmap32* b : bitmaps) delete b;
    bitmaps = std::move(read);
    return true;
}

// ---- The table -------------------------------------------------------------

bool Sprite_IsUrl(const char* name)
{
    return name && (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0);
}

// The slot is new at the end of the table; slots emptied by Sprite_Delete are not reused.
int Sprite_AddEmpty() { return AppendSlot(); }

int Sprite_Add(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload, int originX,
               int originY)
{
    if (!name || !*name) return -1;
    if (Sprite_IsUrl(name)) {
        const int index = AppendSlot();
        // The index is returned before any data has arrived, and the sprite has no image until
        // Sprite_AsyncLoaded stores one. A failed download does not take the slot away.
        StartDownload(name, index, frames, precise, transparent, smooth, preload, originX, originY);
        return index;
    }
    // Testing for the file before appending keeps the table untouched when there is nothing to
    // load.
    if (!g_SpriteRuntime.fileExists(name)) return -1;
    const int index = AppendSlot();
    CSprite* s = g_Sprites.sprites[index];
    // For image files keep-alpha is the opposite of transparent: asking for background removal
    // gives up the file's own alpha, and not asking for it keeps the pixels unchanged.
    const bool ok = EndsWithNoCase(name, ".nxs")
                        ? g_SpriteRuntime.loadVector(s, name, originX, originY)
                        : s->LoadFromFile(name, frames, precise, transparent, smooth, preload, originX, originY,
                                          !transparent);
    if (!ok) {
        DropLastSlot();
        return -1;
    }
    TakeSlotIdentity(index);
    return index;
}

bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int originX, int originY)
{
    if (!InTable(index) || !name) return false;
    if (Sprite_IsUrl(name)) {
        // The slot must hold a sprite now, because the completion stores nothing if the sprite
        // does not exist by then.
        SlotSprite(index);
        StartDownload(name, index, frames, precise, transparent, smooth, preload, originX, originY);
        // False means that nothing has been replaced yet, even though the download was started;
        // the outcome comes with the async event.
        return false;
    }
    if (!g_SpriteRuntime.fileExists(name)) return false;
    CSprite* s = SlotSprite(index);
    const bool ok =
        s->LoadFromFile(name, frames, precise, transparent, smooth, preload, originX, originY, !transparent);
    // This runs after a failed load too, because SlotSprite may have just made a sprite that has
    // no index or name yet.
    TakeSlotIdentity(index);
    return ok;
}

int Sprite_AddAlpha(const char* name, int frames, bool precise, bool preload, int originX, int originY)
{
    if (!name || !g_SpriteRuntime.fileExists(name)) return -1;
    const int index = AppendSlot();
    // Keep-alpha is on, so the pixels stay unchanged and the transparent flag is merely recorded
    // on the sprite. There is no URL branch in this function.
    if (!g_Sprites.sprites[index]->LoadFromFile(name, frames, precise, true, false, preload, originX, originY, true)) {
        DropLastSlot();
        return -1;
    }
    TakeSlotIdentity(index);
    return index;
}

bool Sprite_ReplaceAlpha(int index, const char* name, int frames, bool precise, bool preload, int originX,
                         int originY)
{
    if (!InTable(index) || !name || !g_SpriteRuntime.fileExists(name)) return false;
    CSprite* s = SlotSprite(index);
    const bool ok = s->LoadFromFile(name, frames, precise, true, false, preload, originX, originY, true);
    TakeSlotIdentity(index);
    return ok;
}

bool Sprite_Delete(int index)
{
    if (!InTable(index) || !g_Sprites.sprites[index]) return false;
    delete g_Sprites.sprites[index];
    // The slot stays in the table as null and the count is not reduced, so the indices of other
    // sprites keep their meaning.
    g_Sprites.sprites[index] = nullptr;
    if (index < g_Sprites.nameCount) {
        MEM_FREE(g_Sprites.names[index]);
        g_Sprites.names[index] = nullptr;
    }
    return true;
}

int Sprite_Duplicate(int index)
{
    if (!InTable(index) || !g_Sprites.sprites[index]) return -1;
    const int copy = AppendSlot();
    CSprite* s = g_Sprites.sprites[copy];
    // The source is looked up after AppendSlot, which may have moved the table.
    s->Assign(*g_Sprites.sprites[index]);
    // A copy of a package sprite has shared entries and no bitmaps, so its frames are read back
    // here. If that fails, the copy goes on using the shared entries and its index is still
    // returned.
    if (s->bitmaps.empty() && s->ReadBackFrames()) {
        // Own bitmaps now: the shared package entries give way to own ones.
        s->entries.clear();
        s->hasFrames = false;
        s->CreateTextures();
        s->CreateFrameEntries();
    }
    TakeSlotIdentity(copy);
    return copy;
}

bool Sprite_Assign(int destination, int source)
{
    if (!InTable(destination) || !InTable(source) || !g_Sprites.sprites[source]) return false;
    // With equal indices Assign returns at once and the sprite keeps its contents.
    SlotSprite(destination)->Assign(*g_Sprites.sprites[source]);
    TakeSlotIdentity(destination);
    return true;
}

// ---- Downloads -------------------------------------------------------------

void Sprite_HttpUnavailable(const char* url, int32_t (*completion)(HTTP_REQ_CONTEXT*, void*, int*),
                            void (*cleanup)(HTTP_REQ_CONTEXT*), void* userData)
{
    auto* request = new HTTP_REQ_CONTEXT(url, 0, completion, cleanup, userData, true);
    // Status 0 makes Image_DownloadArrived false, so the completion takes its ordinary failure
    // path and reports status -1.
    request->httpStatus = 0;
    // The finished mark is stored last and with release order, so a thread that sees it through an
    // acquire load also sees the fields written before it.
    request->status.store(kRequestFinished, std::memory_order_release);
}

bool Image_DownloadArrived(const HTTP_REQ_CONTEXT* request)
{
    // Just 200 counts: a 404 page with a body, or a 200 without data, is a failed download.
    return request->httpStatus == 200 && request->data && request->dataLength > 0;
}

int32_t Image_DownloadEvent(const HTTP_REQ_CONTEXT* request, int index, bool stored, int* asyncLoad)
{
    // "status" tells the game whether the resource now holds the image.
    const AsyncPair pairs[] = {
        {"filename", true, 0.0, request->url ? request->url : ""},
        {"id", false, double(index), nullptr},
        {"http_status", false, double(request->httpStatus), nullptr},
        {"status", false, stored ? 0.0 : -1.0, nullptr},
    };
    *asyncLoad = g_AsyncHooks.createMap(pairs, 4);
    return kAsyncEventFirst;
}

bool Image_DecodeDownload(HTTP_REQ_CONTEXT* request, DecodedImage& out)
{
    const uint8_t* data = request->data;
    // A length of zero or below becomes 0, which matches no signature and would otherwise turn
    // into a huge size_t.
    const size_t size = request->dataLength > 0 ? size_t(request->dataLength) : 0;
    bool decoded = false;
    // Unlike LoadFromFile, there is no PNG fallback: data without a known signature is not
    // decoded.
    if (IsJPEG(data, size)) decoded = JPEG_Decode(data, size, out);
    else if (IsGIF(data, size)) decoded = GIF_Decode(data, size, out);
    else if (IsPNG(data, size)) decoded = PNG_Decode(data, size, out);
    // The bytes are released whether or not decoding worked, since the pixels are now in out.
    // Clearing the pointer and length keeps later code from using or freeing them again.
    if (request->data) MEM_FREE(request->data);
    request->data = nullptr;
    request->dataLength = 0;
    return decoded;
}

int32_t Sprite_AsyncLoaded(HTTP_REQ_CONTEXT* request, void* userData, int* asyncLoad)
{
    const auto* d = static_cast<const SpriteDownload*>(userData);
    const char* url = request->url ? request->url : "";
    const int index = d ? d->index : -1;
    bool stored = false;
    // The game may have deleted the sprite while the download ran, so its existence is checked now
    // and not when the request started.
    if (d && Image_DownloadArrived(request) && Sprite_Exists(index)) {
        CSprite* s = g_Sprites.sprites[index];
        const bool precise = d->flags & SpriteDownload::kPrecise;
        const bool transparent = d->flags & SpriteDownload::kTransparent;
        const bool smooth = d->flags & SpriteDownload::kSmooth;
        DecodedImage image;
        if (Image_DecodeDownload(request, image))
            stored = LoadImage(*s, SpriteImage(std::move(image.pixels), image.width, image.height), d->frames,
                               precise, transparent, smooth, d->originX, d->originY, !transparent);
        // The line is also printed when the image decoded but its frames were refused. A failed
        // request or a missing sprite prints nothing here and shows up in the event below.
        if (stored) TakeSlotIdentity(index);
        else g_DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", url);
    }
    // The event is sent in each case, so the game hears of failures too: status 0 when the sprite
    // was filled, -1 when not.
    return Image_DownloadEvent(request, index, stored, asyncLoad);
}

void Sprite_AsyncCleanup(HTTP_REQ_CONTEXT* request)
{
    // The cast must name the type StartDownload allocated. Clearing the pointer afterwards means a
    // second call would delete null, which does nothing.
    delete static_cast<SpriteDownload*>(request->userData);
    request->userData = nullptr;
}
