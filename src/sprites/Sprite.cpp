/*
 * Keeps the table of sprites, loads them from the package and answers lookups by index or name.
 * Sprite_Load fills the table by giving each record to CSprite::LoadFromChunk, and one refused
 * record empties the whole table again. Frames come either from page entries that lie inside the
 * package's own bytes, which must therefore outlive the sprites, or from bitmaps, for which
 * Sprite_InitTextures builds textures first and then entries the sprite owns. The flag ownEntries
 * tells the two apart when memory is released.
 */
#include "sprites/Sprite.h"

#include "core/RValue.h"
#include "core/RealConvert.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Texture.h"
#include "sprites/Sprite_Vector.h"
#include "sprites/Animation_Skeleton.h"

#include <climits>
#include <cmath>
#include <cstring>

// Both arrays are indexed by sprite number, and a slot may be null. The table owns the names; a
// sprite's name field only borrows its pointer.
SpriteTable g_Sprites;

namespace {

constexpr uint32_t kRecordHeader = 60;     // fixed fields up to and including the frame count
constexpr uint32_t kExtendedHeader = 72;   // frame count -1: version, kind and a spare word follow
// The limit also keeps width times height small: 8192 x 8192 is 67108864, which fits the 32-bit
// mask size.
constexpr int32_t kMaxSpriteSize = 8192;   // the largest texture a frame can come from

// Bytes of frame lists and masks the SPRT load may still read. Records are
// found through offsets, so many sprites may share one record's bytes; all
// sprites together read no more than the package holds, or a small package
// of shared records would make a frame table and masks eight times their
// bytes for every sprite that names them.
uint64_t g_RecordBytesLeft = UINT64_MAX;

bool TakeRecordBytes(uint64_t n)
{
    // A refused request leaves the budget as it was. Outside a load the budget is UINT64_MAX, so
    // it sets no practical limit.
    if (n > g_RecordBytesLeft) return false;
    g_RecordBytesLeft -= n;
    return true;
}

// Record fields by offset.
enum : uint32_t {
    // The box is stored as left, right, bottom, top, not in the usual order. The kind at 64 exists
    // only in extended records, past the 60 bytes of a plain one.
    kName = 0, kWidth = 4, kHeight = 8, kLeft = 12, kRight = 16, kBottom = 20, kTop = 24, kTransparent = 28,
    kSmooth = 32, kPreload = 36, kBBoxMode = 40, kPrecise = 44, kOriginX = 48, kOriginY = 52, kFrames = 56,
    kKind = 64,
};

int32_t I32At(const uint8_t* p, uint32_t at)
{
    // Copied bytewise because a record may start at any offset, aligned or not. The caller has
    // checked that the four bytes are there.
    int32_t v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

void FreeNames()
{
    if (g_Sprites.names) {
        for (int i = 0; i < g_Sprites.nameCount; ++i) MEM_FREE(g_Sprites.names[i]);
        MEM_FREE(g_Sprites.names);
    }
    // Pointer and count are reset together, so a second call does nothing; Sprite_Shutdown reaches
    // this twice.
    g_Sprites.names = nullptr;
    g_Sprites.nameCount = 0;
}

} // namespace

// ---- CSprite ---------------------------------------------------------------

CSprite::CSprite() { Clear(); }

CSprite::~CSprite() { Clear(); }

// Releases what the sprite holds and returns every field to its default. It serves the
// constructor, the destructor and the start of a load, so it must cope with an empty sprite.
void CSprite::Clear()
{
    FreeVectorData();
    FreeTextures();
    for (CBitmap32* b : bitmaps) delete b;
    bitmaps.clear();
    // Entries from the package are not heap objects and must not be deleted, so the flag has to be
    // read before it is reset. An own entry is unregistered first, so that the register never
    // holds a freed one.
    if (ownEntries)
        for (TPageEntry* e : entries) {
            GR_TPE_Unregister(e);
            delete e;
        }
    entries.clear();
    hasFrames = false;
    ownEntries = false;
    masks.clear();
    masksBuilt = false;
    Skeleton_FreeSprite(this);
    vectorFromPackage = false;
    frameCount = 0;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    width = height = 1;
    transparent = true;
    smooth = false;
    preload = true;
    bboxMode = kBBoxAutomatic;
    precise = true;
    originX = originY = 0;
    boundingRadius = 0;
    // Only the borrowed pointer is dropped; the table frees the text.
    name = nullptr;
    index = 0;
    kind = kSpriteBitmap;
}

// Distance from the origin to the furthest corner, rounded up. A 32 x 32 sprite with its origin at
// 16, 16 gives the root of 512, about 22.6, and so 23.
int32_t CSprite::ComputeRadius(int32_t w, int32_t h, int32_t ox, int32_t oy)
{
    const int64_t xs[2] = {0, w}, ys[2] = {0, h};
    int64_t best = 0;
    for (int64_t cx : xs)
        for (int64_t cy : ys) {
            // 64-bit, because an origin near the int32 limits would overflow the difference and
            // its square.
            int64_t dx = cx - ox, dy = cy - oy;
            float sx = float(dx * dx), sy = float(dy * dy);
            // The values are narrowed to float at each step. Near a whole number that rounding
            // decides what ceil returns, so computing in double throughout could change the radius
            // by one.
            float sum = float(double(sx) + double(sy));
            float root = float(std::sqrt(double(sum)));
            double up = std::ceil(double(root));
            // Held at INT32_MAX, since an origin far outside the sprite can lie further away than
            // an int32 holds.
            int64_t r = up >= double(INT32_MAX) ? INT32_MAX : int64_t(up);
            if (r > best) best = r;
        }
    return int32_t(best);
}

bool CSprite::LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t offset)
{
    Clear();
    // Written as a subtraction because offset + 60 could wrap around in 32 bits; the first test
    // keeps size - offset from wrapping.
    if (offset > size || size - offset < kRecordHeader)
        return Package_Fail("SPRT: record at %u lies outside the package", offset);
    const uint8_t* rec = package + offset;
    width = I32At(rec, kWidth);
    height = I32At(rec, kHeight);
    bboxLeft = I32At(rec, kLeft);
    bboxRight = I32At(rec, kRight);
    bboxBottom = I32At(rec, kBottom);
    bboxTop = I32At(rec, kTop);
    transparent = I32At(rec, kTransparent) != 0;
    smooth = I32At(rec, kSmooth) != 0;
    preload = I32At(rec, kPreload) != 0;
    bboxMode = uint32_t(I32At(rec, kBBoxMode));
    precise = I32At(rec, kPrecise) != 0;
    originX = I32At(rec, kOriginX);
    originY = I32At(rec, kOriginY);
    const int32_t n = I32At(rec, kFrames);
    // Checked before any use in sizes, since the mask lengths below are computed from width and
    // height.
    if (width < 1 || width > kMaxSpriteSize || height < 1 || height > kMaxSpriteSize)
        return Package_Fail("SPRT: record at %u has size %d x %d outside 1..%d", offset, width, height,
                            kMaxSpriteSize);
    if (n < -1) return Package_Fail("SPRT: record at %u has frame count %d", offset, n);

    if (n == -1) {
        // The first check covered only 60 bytes, and the kind lies beyond them.
        if (size - offset < kExtendedHeader)
            return Package_Fail("SPRT: extended record at %u lies outside the package", offset);
        // Vector and skeleton data load with their own kinds; until then such
        // a sprite keeps its kind, its record's size and origin, and no frames.
        kind = I32At(rec, kKind);
        frameCount = 0;
        boundingRadius = ComputeRadius(width, height, originX, originY);
        if (kind == kSpriteVector) {
            vectorFromPackage = true;
            // The data starts right after the 72 header bytes. The length passed is all that
            // remains of the package, as the record does not state its own.
            if (!LoadVectorData(rec + kExtendedHeader, size - offset - kExtendedHeader, originX, originY))
                return Package_Fail("SPRT: record at %u: vector data refused", offset);
        }
        if (kind == kSpriteSkeleton) return Skeleton_LoadSpriteRecord(this, package, size, offset);
        return true;
    }

    ByteReader r(package, size);
    r.seek(offset + kRecordHeader);
    if (!r.fits(uint32_t(n), 4)) return Package_Fail("SPRT: record at %u: %d frames run past the package", offset, n);
    if (!TakeRecordBytes(4ull * uint64_t(n)))
        return Package_Fail("SPRT: record at %u: the sprites' frames and masks are more than a package of %u bytes holds",
                            offset, size);
    frameCount = n;
    hasFrames = true;
    // All frames start as null, and an offset of 0 leaves its frame that way, so the later frames
    // keep their numbers.
    entries.assign(size_t(n), nullptr);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t at = r.u32();
        if (at == 0) continue;
        auto* e = (at < size && size - at >= sizeof(TPageEntry))
                      ? reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(package) + at)
                      : nullptr;
        // The round trip returns the same pointer only for a registered entry, so an offset into
        // the middle of a record is refused. Sprite_Load must have registered the package before
        // this.
        if (!e || GR_TPE_FromValue(GR_TPE_ToValue(e)) != e)
            return Package_Fail("SPRT: record at %u: frame %d offset %u is not a TPAG record", offset, i, at);
        entries[size_t(i)] = e;
    }
    // The mask count follows the frame list directly. Zero or a negative count means no masks, and
    // masksBuilt stays false.
    const int32_t m = r.i32();
    if (!r.ok()) return Package_Fail("SPRT: record at %u: mask count lies outside the package", offset);
    if (m > 0) {
        // Either one mask serves all frames or each frame has its own; MaskForFrame depends on
        // this.
        if (m != 1 && m != n)
            return Package_Fail("SPRT: record at %u: %d masks for %d frames (1 or the frame count)", offset, m, n);
        // Rows are padded to whole bytes: a width of 10 takes 2 bytes, so a mask 4 rows high takes
        // 8.
        const size_t rowBytes = (size_t(width) + 7) / 8;
        const size_t maskBytes = rowBytes * size_t(height);
        if (!r.fits(uint32_t(m), maskBytes))
            return Package_Fail("SPRT: record at %u: %d masks run past the package", offset, m);
        if (!TakeRecordBytes(uint64_t(m) * maskBytes))
            return Package_Fail("SPRT: record at %u: the sprites' frames and masks are more than a package of %u bytes holds",
                                offset, size);
        masks.resize(size_t(m));
        for (CollisionMask& mask : masks) {
            const uint8_t* bits = r.take(maskBytes);
            mask.size = uint32_t(width) * uint32_t(height);
            mask.pixels.assign(mask.size, 0);
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* row = bits + size_t(y) * rowBytes;
                uint8_t* out = mask.pixels.data() + size_t(y) * size_t(width);
                // The highest bit is the leftmost pixel. For x = 10 this reads byte 1 and shifts
                // it right by 5.
                for (int32_t x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
            }
            mask.Pack(width, height);
        }
        masksBuilt = true;
    }
    boundingRadius = ComputeRadius(width, height, originX, originY);
    return true;
}

// Must run before CreateFrameEntries, which reads the pages and places filled in here. Old
// textures are freed first, so it can be called again.
void CSprite::CreateTextures()
{
    FreeTextures();
    if (HasPackageFrames()) return;
    SpritePages_Build(bitmaps, preload, textures, places);
}

void CSprite::CreateFrameEntries()
{
    if (HasPackageFrames()) return;
    if (ownEntries)
        for (TPageEntry* e : entries) {
            GR_TPE_Unregister(e);
            delete e;
        }
    entries.clear();
    ownEntries = false;
    hasFrames = false;
    if (bitmaps.empty()) return;
    entries.assign(bitmaps.size(), nullptr);
    for (size_t i = 0; i < bitmaps.size(); ++i) {
        // Zeroed on creation, so the entry's offsets are 0: a bitmap frame is not cropped.
        auto* e = new TPageEntry{};
        // A missing bitmap still gets an entry, of size 0, so that frame numbers and entries stay
        // in step.
        const int16_t w = int16_t(bitmaps[i] ? bitmaps[i]->GetWidth() : 0);
        const int16_t h = int16_t(bitmaps[i] ? bitmaps[i]->GetHeight() : 0);
        e->w = e->cropWidth = e->fullWidth = w;
        e->h = e->cropHeight = e->fullHeight = h;
        const SpriteFramePlace place = i < places.size() ? places[i] : SpriteFramePlace{};
        const bool placed = place.page >= 0 && size_t(place.page) < textures.size();
        e->x = int16_t(placed ? place.x : 0);
        e->y = int16_t(placed ? place.y : 0);
        // The entry keeps the low 16 bits of the texture id, or -1 when the frame has no place on
        // a page.
        e->tp = int16_t(placed ? textures[size_t(place.page)] & 0xFFFF : -1);
        GR_TPE_Register(e);
        entries[i] = e;
    }
    ownEntries = true;
    hasFrames = true;
}

void CSprite::FreeTextures()
{
    for (int& t : textures)
        if (t >= 0) {
            GR_Texture_Free(t);
            t = -1;
        }
    textures.clear();
    // The places are indices into textures and mean nothing once that list is empty.
    places.clear();
}

// Wraps in both directions: with 4 frames, 5 gives 1 and -1 gives 3, because % keeps the sign in
// C++. A sprite without frames gives 0.
int CSprite::WrapFrame(int frame) const
{
    if (frameCount <= 0) return 0;
    int i = frame % frameCount;
    return i < 0 ? i + frameCount : i;
}

int64_t CSprite::GetTexture(int frame) const
{
    if (kind == kSpriteVector || frameCount <= 0) return -1;
    const int i = WrapFrame(frame);
    // The result is an entry's value when the sprite has entries and a plain texture id otherwise;
    // -1 stands for no texture in both cases.
    if (hasFrames) return size_t(i) < entries.size() && entries[size_t(i)] ? GR_TPE_ToValue(entries[size_t(i)]) : -1;
    return size_t(i) < places.size() && places[size_t(i)].page >= 0 ? textures[size_t(places[size_t(i)].page)] : -1;
}

SpriteRect CSprite::GetFrameRect(int frame) const
{
    SpriteRect r;
    // Not wrapped, unlike GetTexture: a frame out of range gets the default rectangle.
    if (frame < 0 || frame >= frameCount) return r;
    if (kind == kSpriteVector) {
        if (vectorData && size_t(frame) < vectorData->frameList.frames.size()) {
            const VectorFrame& f = vectorData->frameList.frames[size_t(frame)];
            r = {Real_ToInt32(f.minX), Real_ToInt32(f.minY), Real_ToInt32(f.maxX), Real_ToInt32(f.maxY)};
        }
        return r;
    }
    if (hasFrames) {
        const TPageEntry* e = size_t(frame) < entries.size() ? entries[size_t(frame)] : nullptr;
        // Right and bottom are offset plus size: an xOffset of 3 and a width of 10 give 13.
        if (e) r = {e->xOffset, e->yOffset, e->xOffset + e->w, e->yOffset + e->h};
    } else if (size_t(frame) < bitmaps.size() && bitmaps[size_t(frame)]) {
        bitmaps[size_t(frame)]->GetOpaqueBounds(r.left, r.top, r.right, r.bottom);
    }
    return r;
}

// Returns a new copy that the caller must delete. Sprites loaded from package records have no
// bitmaps and give null.
CBitmap32* CSprite::GetFrameBitmap(int frame) const
{
    if (kind == kSpriteVector || frame < 0 || frame >= frameCount) return nullptr;
    if (size_t(frame) >= bitmaps.size() || !bitmaps[size_t(frame)]) return nullptr;
    return new CBitmap32(*bitmaps[size_t(frame)]);
}

const CollisionMask* CSprite::MaskForFrame(int frame) const
{
    if (!masksBuilt || masks.empty()) return nullptr;
    // Wraps by the number of masks, not of frames, so a single mask answers for every frame: 5 % 1
    // is 0.
    int count = int(masks.size());
    int i = frame % count;
    if (i < 0) i += count;
    return &masks[size_t(i)];
}

// ---- The table -------------------------------------------------------------

void Sprite_FreeAll()
{
    // The names first: they are counted by nameCount, which goes with them.
    FreeNames();
    if (g_Sprites.sprites) {
        // Slots may be null, which delete accepts.
        for (int i = 0; i < g_Sprites.count; ++i) delete g_Sprites.sprites[i];
        MEM_FREE(g_Sprites.sprites);
    }
    g_Sprites.sprites = nullptr;
    g_Sprites.count = 0;
    g_Sprites.nameCount = 0;
}

void Sprite_Init()
{
    Sprite_FreeAll();
}

bool Sprite_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    Sprite_Init();
    // Frame offsets are checked against the package's TPAG records.
    GR_TPE_RegisterPackage(package, size);
    ByteReader pkg(package, size);
    // The count and the offset list must fit in the chunk, but the offsets themselves count from
    // the start of the package.
    ByteReader r = pkg.at(chunk.offset, chunk.size);
    const uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 4))
        return Package_Fail("SPRT: count %u larger than the chunk", count);
    // At least one slot is allocated, even for a count of 0. Skipped slots are never written, so
    // the code counts on MEM_ALLOC giving zeroed memory.
    g_Sprites.sprites = static_cast<CSprite**>(MEM_ALLOC(sizeof(CSprite*) * (count ? count : 1)));
    g_Sprites.names = static_cast<char**>(MEM_ALLOC(sizeof(char*) * (count ? count : 1)));
    g_Sprites.count = int(count);
    g_Sprites.nameCount = int(count);
    // The budget is the package's size for this load only; endBudget lifts it again on every way
    // out.
    g_RecordBytesLeft = size;
    struct EndBudget {
        ~EndBudget() { g_RecordBytesLeft = UINT64_MAX; }
    } endBudget;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.u32();
        // An offset of 0 leaves a gap, so later sprites keep their index.
        if (at == 0) continue;
        auto* sprite = new CSprite;
        // Stored before loading, so that on failure Sprite_Init frees this sprite along with the
        // rest.
        g_Sprites.sprites[i] = sprite;
        if (!sprite->LoadFromChunk(package, size, at)) {
            g_DebugConsole->Output("SPRT: sprite %u refused\n", i);
            Sprite_Init();
            return false;
        }
        uint32_t nameRef;
        // Reading here needs no check of its own, as LoadFromChunk has already accepted at least
        // 60 bytes at this offset.
        std::memcpy(&nameRef, package + at + kName, sizeof nameRef);
        const char* text = nullptr;
        if (!Package_ReadString(package, size, nameRef, text) || !text) {
            Sprite_Init();
            return Package_Fail("SPRT: sprite %u has no name inside the package", i);
        }
        // The table gets its own copy, which FreeNames releases, and the sprite points to that
        // same copy.
        g_Sprites.names[i] = VM_StrDup(text);
        sprite->index = int32_t(i);
        sprite->name = g_Sprites.names[i];
    }
    return true;
}

void Sprite_InitTextures()
{
    for (int i = 0; i < g_Sprites.count; ++i)
        if (CSprite* s = g_Sprites.sprites[i]) {
            // The order matters: the entries take their texture ids and positions from what
            // CreateTextures has just built.
            s->CreateTextures();
            s->CreateFrameEntries();
        }
}

void Sprite_InitTexturesStep()
{
    g_DebugConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
}

int Sprite_Count() { return g_Sprites.count; }

bool Sprite_Exists(int index)
{
    return index >= 0 && index < g_Sprites.count && g_Sprites.sprites[index] != nullptr;
}

// Does not return null: a bad index, a gap or a missing name gives the placeholder text.
const char* Sprite_Name(int index)
{
    return Sprite_Exists(index) && g_Sprites.names && index < g_Sprites.nameCount && g_Sprites.names[index]
               ? g_Sprites.names[index]
               : "<undefined>";
}

int Sprite_Find(const char* name)
{
    if (!name) return -1;
    // A linear search that respects case. If two sprites share a name, the lower index wins.
    for (int i = 0; i < g_Sprites.count; ++i)
        if (g_Sprites.sprites[i] && i < g_Sprites.nameCount && g_Sprites.names[i] &&
            std::strcmp(g_Sprites.names[i], name) == 0)
            return i;
    return -1;
}

void Sprite_ShutdownHook() {}

void Sprite_Shutdown()
{
    Sprite_ShutdownHook();
    FreeNames();
    for (int i = 0; i < g_Sprites.count; ++i)
        if (g_Sprites.sprites[i]) g_Sprites.sprites[i]->FreeTextures();
    Sprite_FreeAll();
}

int Sprite_FrameCount(int index)
{
    const CSprite* s = Sprite_Data(index);
    // A missing sprite gives -1, which keeps it apart from an existing one with 0 frames.
    return s ? s->frameCount : -1;
}

bool Sprite_Size(int index, int* w, int* h)
{
    const CSprite* s = Sprite_Data(index);
    if (!s) return false;
    // Either pointer may be null if that size is not wanted. For a missing sprite both targets
    // stay untouched.
    if (w) *w = s->width;
    if (h) *h = s->height;
    return true;
}

// Unlike Sprite_Size, all four pointers must be valid, as they are written without a check once
// the sprite is found.
bool Sprite_Geometry(int index, int* w, int* h, int* ox, int* oy)
{
    const CSprite* s = Sprite_Data(index);
    if (!s) return false;
    *w = s->width;
    *h = s->height;
    *ox = s->originX;
    *oy = s->originY;
    return true;
}
