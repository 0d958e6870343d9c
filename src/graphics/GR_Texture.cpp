/*
 * Makes textures from bare pixels, RAW images and PNG images, and hands them out as ids. A
 * CTexture record holds the device texture and whatever memory it can be rebuilt from, and Fill
 * puts the record in a TextureEntry slot whose index is the id. Normally the device texture is
 * made together with the record. With g_bCreateTexturesOnDemand set, the record comes first,
 * SetupD3DTexture makes the device texture when it is bound or uploaded to, and
 * GR_Texture_FlushAll releases it again. The registry of texture-page entries and the list of
 * built-in images are also kept here.
 */
#include "graphics/GR_Texture.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/StartTrace.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_BuiltinImages.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Primitives.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_TextureDecode.h"
#include "graphics/GR_Transform.h"
#include "graphics/Image_PNG.h"
#include "platform/gfx/GfxDevice.h"
#include "runtime/CommandLine.h"
#include "runtime/LoadGameData.h"

// Head of a singly linked list of the finished records, whether or not they have a slot in the
// table. GR_Texture_FlushAll walks it.
CTexture*      g_TextureList = nullptr;
// An array of pointers to separately allocated entries, so growing the array leaves the address of
// an existing entry unchanged.
TextureEntry** g_Textures = nullptr;
// Slots made so far, freed ones included. It goes back to 0 in GR_Texture_FreeAll and does not
// shrink before that.
int            g_TextureCount = 0;
bool           g_bCreateTexturesOnDemand = false;
bool           g_bCompressTextures = false;
int            g_WhiteTexture = -1;
// Goes up when stage 0 is given a device texture other than the one it had; binding the same one
// again does not count.
uint32_t       g_TextureSwitches = 0;


uint64_t CTexture_NextSerial()
{
    // Incremented before it is returned, so the first serial is 1. The atomic keeps serials
    // distinct when several threads make textures.
    static std::atomic<uint64_t> s_next{0};
    return ++s_next;
}

namespace {

// Entries registered one at a time are kept apart from those of the package, because the package
// set is thrown away and rebuilt as a whole.
std::unordered_set<const TPageEntry*> s_entries;
std::unordered_set<const TPageEntry*> s_packageEntries;
const uint8_t* s_registeredPackage = nullptr;   // whose TPAG records are in s_packageEntries
// The device texture last bound to stage 0, held without a reference of its own. ReleaseDevice
// must clear it before that texture goes.
GfxTexture* s_boundDeviceTexture = nullptr;

// Points into the registered table without copying, so the table must outlive the list.
struct BuiltinImage { const uint8_t* data; uint32_t bytes; };
std::vector<BuiltinImage> s_builtins;
// The runner's own table, being made on a thread: registered when first asked for.
bool s_builtinsPending = false;

void RegisterPendingBuiltins()
{
    // GR_Texture_RegisterBuiltins clears the flag, so the table is asked for once and later calls
    // return here.
    if (!s_builtinsPending) return;
    size_t bytes = 0;
    const uint8_t* table = GR_BuiltinImageTable(bytes);
    GR_Texture_RegisterBuiltins(table, bytes);
}

GfxFormat FormatOfKind(int kind)
{
    switch (kind) {
    case 1: return GfxFormat::DXT1;
    case 2: return GfxFormat::DXT2;
    case 3: return GfxFormat::DXT3;
    case 4: return GfxFormat::DXT4;
    case 5: return GfxFormat::DXT5;
    case kTexKindD32: return GfxFormat::D32;
    case kTexKindD24S8: return GfxFormat::D24S8;
    case kTexKindR16F: return GfxFormat::R16F;
    case kTexKindR32F: return GfxFormat::R32F;
    case kTexKindARGB4444: return GfxFormat::A4R4G4B4;
    default: return GfxFormat::A8R8G8B8;
    }
}

uint32_t BytesPerPixel(int kind) { return kind == kTexKindARGB4444 ? 2 : 4; }

void Link(CTexture* t)
{
    // A record may be linked once only: linking the head again would make it its own successor,
    // and walking the list would not end.
    t->next = g_TextureList;
    g_TextureList = t;
}

void Unlink(CTexture* t)
{
    // Walks the links themselves rather than the records, so removing the head needs no case of
    // its own. A record that is not in the list changes nothing.
    for (CTexture** p = &g_TextureList; *p; p = &(*p)->next)
        if (*p == t) {
            *p = t->next;
            return;
        }
}

// clear false leaves the block as it comes: for a caller that writes all of it.
void AllocKept(CTexture* t, uint32_t width, uint32_t height, bool clear = true)
{
    // The 16 spare bytes leave room to move the start up to a 16-byte boundary: a block at 0x1008
    // gives pixels at 0x1010. Four bytes are reserved per texel whatever the kind. keptBlock is
    // the address to free, not keptPixels.
    size_t bytes = size_t(width) * height * 4 + 16;
    t->keptBlock = static_cast<uint8_t*>(MemoryManager_Alloc(bytes, __FILE__, __LINE__, clear));
    t->keptPixels = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(t->keptBlock) + 15) & ~uintptr_t(15));
}

void ReleaseDevice(CTexture* t)
{
    // Unbinds the texture before it is released. A later texture that happened to get the same
    // address would otherwise look already bound and not be counted as a switch.
    if (t->texture && s_boundDeviceTexture == t->texture) {
        if (GfxDevice* dev = g_pD3DDevice) dev->SetTexture(0, nullptr);
        s_boundDeviceTexture = nullptr;
    }
    // The surfaces belonging to the texture go before the texture itself. The pointers are then
    // nulled, which is how the other functions see that the device texture has to be made again;
    // kept memory is not touched.
    if (t->depthSurface) t->depthSurface->Release();
    if (t->surface) t->surface->Release();
    if (t->texture) t->texture->Release();
    t->depthSurface = nullptr;
    t->surface = nullptr;
    t->texture = nullptr;
}

// Whether the device texture can be made again after a release: from the
// kept pixels or the package image. A texture made from pixels when textures
// were not made on demand has only its device texture.
bool Rebuildable(const CTexture* t) { return t->keptPixels || t->imageData || t->ownedRaw; }

// Makes the device texture of a record whose size and kind are set.
bool CreateDeviceTexture(CTexture* t)
{
    GfxDevice* dev = g_pD3DDevice;
    if (!dev) return false;
    GfxResult r;
    // A render target gets one level, the default pool and a depth-stencil of its own size. Other
    // textures go in the managed pool and have no depth-stencil.
    if (t->renderTarget) {
        r = dev->CreateTexture(t->Width(), t->Height(), 1, GfxUsage_RenderTarget, FormatOfKind(t->kind),
                               GfxPool::Default, &t->texture);
        if (r == GfxResult::Ok) r = t->texture->GetSurfaceLevel(0, &t->surface);
        if (r == GfxResult::Ok)
            r = dev->CreateDepthStencilSurface(t->Width(), t->Height(), GfxFormat::D24S8, 0, true, &t->depthSurface);
        t->flags |= CTexture::kDefaultPool;
    } else {
        r = dev->CreateTexture(t->Width(), t->Height(), t->Levels(), 0, FormatOfKind(t->kind), GfxPool::Managed,
                               &t->texture);
        if (r == GfxResult::Ok) r = t->texture->GetSurfaceLevel(0, &t->surface);
        t->flags |= CTexture::kManagedPool;
    }
    // A failure may come after the texture exists, for example at the depth-stencil. Releasing
    // here leaves the record with either all of its device objects or none, so a null texture
    // reliably means not made.
    if (r != GfxResult::Ok) {
        g_DebugConsole->Output("CreateTexture failed - %08x\n", unsigned(r));
        ReleaseDevice(t);
        return false;
    }
    return true;
}

// Copies rows of pixels into level 0 of the device texture.
bool CopyToDevice(CTexture* t, const uint8_t* pixels, uint32_t width, uint32_t height)
{
    // The pixels are rows of the given width with no gaps between them. Two direct writes are
    // tried first, for a full level and for a smaller picture in its corner; locking the level is
    // the last resort.
    if (!t->texture || !pixels) return false;
    // Pixels that fill the level go to the device in one write, which may
    // keep them without a memory copy.
    if (width == t->Width() && height == t->Height() && t->texture->WriteLevel(0, pixels) == GfxResult::Ok) return true;
    // Pixels smaller than the level (its size rounded up) go the same way,
    // zeros around them, rather than through a memory copy of the whole level.
    if (width <= t->Width() && height <= t->Height() &&
        t->texture->WriteLevelCorner(0, width, height, pixels) == GfxResult::Ok)
        return true;
    width = std::min(width, t->Width());
    height = std::min(height, t->Height());
    GfxLockedRect lr;
    if (t->texture->LockRect(0, lr, nullptr, 0) != GfxResult::Ok) return false;
    const uint32_t bpp = BytesPerPixel(t->kind);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch), pixels + size_t(y) * width * bpp,
                    size_t(width) * bpp);
    t->texture->UnlockRect(0);
    return true;
}

// Converts "RAW " pixels into a block of our own, in the device's byte order.
uint8_t* ConvertRaw(const uint8_t* src, uint32_t width, uint32_t height, uint32_t pixelKind)
{
    // Gives a new block that the caller must free or hand to a record. The source is left alone,
    // since it may be part of the package or the built-in table.
    const size_t count = size_t(width) * height;
    const size_t bytes = count * (pixelKind == 0 ? 4 : 2);
    // An empty picture still gets a block of one byte, so the result can be freed like any other.
    auto* out = static_cast<uint8_t*>(MEM_ALLOC(bytes ? bytes : 1));
    std::memcpy(out, src, bytes);
    if (pixelKind == 0) {
        // Red and blue change places while green and alpha stay: the bytes 10 20 30 40 become 30
        // 20 10 40.
        for (size_t i = 0; i < count; ++i) std::swap(out[i * 4], out[i * 4 + 2]);
    } else {
        for (size_t i = 0; i < count; ++i) {
            uint16_t v = uint16_t(out[i * 2] | out[i * 2 + 1] << 8);
            // Reverses the order of the four 4-bit channels. For 0x1234 the terms are 0x4000,
            // 0x0300, 0x0020 and 0x0001, which give 0x4321.
            v = uint16_t((v & 0xF) << 12 | (v & 0xF0) << 4 | (v >> 4 & 0xF0) | v >> 12);
            out[i * 2] = uint8_t(v);
            out[i * 2 + 1] = uint8_t(v >> 8);
        }
    }
    return out;
}

int FindSlot()
{
    // The lowest free slot is taken first, so a freed id may soon name a different texture. Code
    // that holds on to an id cannot tell this from the id alone.
    for (int i = 0; i < g_TextureCount; ++i)
        if (!g_Textures[i]->inUse) return i;
    MemoryManager_SetLengthT(g_Textures, size_t(g_TextureCount) + 1, __FILE__, __LINE__);
    // The entry is constructed in a block of the memory manager, so GR_Texture_FreeAll has to call
    // the destructor itself before freeing the block.
    g_Textures[g_TextureCount] = new (MEM_ALLOC(sizeof(TextureEntry))) TextureEntry;
    return g_TextureCount++;
}

int Fill(CTexture* t, int width, int height, uint32_t scaleWidth, uint32_t scaleHeight)
{
    // A null texture still takes a slot and gets a valid id, with scales of 1. Callers that must
    // not hand out such an id check the texture first.
    int id = FindSlot();
    TextureEntry* e = g_Textures[id];
    e->texture = t;
    e->width = uint16_t(width);
    e->height = uint16_t(height);
    // Turns texels into texture coordinates, so it is based on the texture's size and not the
    // picture's. A picture 100 wide in a texture 128 wide has a scale of 1/128, and its right edge
    // lies at 0.78125.
    e->uScale = (t && scaleWidth) ? 1.0f / float(scaleWidth) : 1.0f;
    e->vScale = (t && scaleHeight) ? 1.0f / float(scaleHeight) : 1.0f;
    e->inUse = 1;
    return id;
}

}  // namespace

void CTexture::SetSize(uint32_t w, uint32_t h, uint32_t levels)
{
    // Sizes out of range are clamped, not refused, so a caller that needs the exact size must
    // compare Width and Height afterwards.
    w = std::clamp<uint32_t>(w, 1, kMaxTextureSide);
    h = std::clamp<uint32_t>(h, 1, kMaxTextureSide);
    levels = std::clamp<uint32_t>(levels, 1, 16);
    // Each side is stored less one in 14 bits, which covers 1 to 16,384, and the level count less
    // one in the top 4 bits. A 256 x 128 texture with one level is 255 | 127 << 14.
    packedSize = (w - 1) | (h - 1) << 14 | (levels - 1) << 28;
}

// ---- Texture-page entries -------------------------------------------------

void GR_TPE_Register(TPageEntry* entry)
{
    // Registering twice has the effect of once, and a single unregister removes the entry. It must
    // be unregistered before its memory is freed, or GR_TPE_FromValue would still give out its
    // address.
    if (entry) s_entries.insert(entry);
}
void GR_TPE_Unregister(TPageEntry* entry) { s_entries.erase(entry); }
void GR_TPE_ClearRegistry()
{
    s_entries.clear();
    s_packageEntries.clear();
    // With the package forgotten, the next lookup in GR_TPE_FromValue reads the records of a
    // loaded package again.
    s_registeredPackage = nullptr;
}

void GR_TPE_RegisterPackage(uint8_t* package, size_t size)
{
    s_packageEntries.clear();
    // Remembered before the checks below, so a package without usable records is not scanned again
    // at each lookup.
    s_registeredPackage = package;
    // The chunk is looked up in g_Package and not in the argument, so the package passed must be
    // the one g_Package describes.
    const PackageChunk* tpag = g_Package.Find(Package_Tag("TPAG"));
    if (!package || !tpag || tpag->size == 0) return;
    ByteReader pkg(package, size);
    ByteReader t = pkg.at(tpag->offset, tpag->size);
    uint32_t count = t.u32();
    if (!t.ok() || !t.fits(count, 4)) return;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = t.u32();
        // An entry must lie wholly inside the chunk. The subtraction comes after the test against
        // the end, so it cannot wrap. A bad offset is skipped and the rest are still registered.
        if (at < tpag->offset || at > tpag->end() || tpag->end() - at < sizeof(TPageEntry)) continue;
        s_packageEntries.insert(reinterpret_cast<TPageEntry*>(package + at));
    }
}

TPageEntry* GR_TPE_FromValue(int64_t value)
{
    // Values too small to be an entry's address are turned away before any lookup.
    if (value < kFirstTPageValue) return nullptr;
    if (g_Package.data != s_registeredPackage) GR_TPE_RegisterPackage(g_Package.data, g_Package.size);
    auto* p = reinterpret_cast<TPageEntry*>(uintptr_t(value));
    // The value is compared with registered addresses and never read through, so an arbitrary
    // number gives null instead of a bad access.
    return (s_entries.count(p) || s_packageEntries.count(p)) ? p : nullptr;
}

int64_t GR_TPE_ToValue(const TPageEntry* entry) { return int64_t(reinterpret_cast<uintptr_t>(entry)); }

// ---- Platform textures ----------------------------------------------------

int GR_D3D_GetMaxTextureSize()
{
    GfxDevice* dev = g_pD3DDevice;
    // Without a device, or when it reports no limits, 8192 is assumed, so sizes can be worked out
    // before the device exists.
    if (!dev) return 8192;
    const GfxCaps& c = dev->GetCaps();
    if (!c.maxTextureWidth || !c.maxTextureHeight) return 8192;
    // Never more than a texture record can hold, so no texture is ever made
    // smaller than the size it was asked for and reported.
    return int(std::min({c.maxTextureWidth, c.maxTextureHeight, kMaxTextureSide}));
}

// The next power of two, held to the device's limit: 100 gives 128, 128 stays, 0 gives 1, and
// 9,000 under a limit of 8,192 gives 8,192.
uint32_t GR_D3D_RoundTextureSize(uint32_t size)
{
    const uint32_t limit = uint32_t(GR_D3D_GetMaxTextureSize());
    uint32_t p = 1;
    while (p < size && p < limit) p <<= 1;
    // Matters when the limit is not a power of two: with 3,000 the doubling goes from 2,048 to
    // 4,096 and is cut back to 3,000.
    return std::min(p, limit);
}

namespace {

// What a new texture keeps of its pixels besides the device texture.
enum class Kept {
    Cleared,    // a copy of its own, all zeros to start with
    Unfilled,   // a copy of its own that the caller fills whole
    None,       // none: the device's managed texture holds them
};

// exact keeps the size asked for (a shared page sized to its contents);
// otherwise a texture that is not a render target is rounded up.
CTexture* CreateTexture(int width, int height, bool renderTarget, int kind, Kept kept, bool exact = false)
{
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    auto* t = new CTexture;
    t->kind = kind;
    t->renderTarget = renderTarget;
    uint32_t w = uint32_t(width), h = uint32_t(height);
    // On demand the size asked for is kept as it is, apart from the clamping in SetSize.
    if (!renderTarget && !g_bCreateTexturesOnDemand && !exact) {
        w = GR_D3D_RoundTextureSize(w);
        h = GR_D3D_RoundTextureSize(h);
    }
    t->SetSize(w, h, 1);
    // A render target made at once keeps no copy, since its contents come from drawing on the
    // device.
    if ((!renderTarget || g_bCreateTexturesOnDemand) && kept != Kept::None)
        AllocKept(t, t->Width(), t->Height(), kept == Kept::Cleared);
    // On demand this step is skipped and the record is returned without a device texture. On
    // failure the record has not been linked yet, so freeing the block and the record is enough.
    if (!g_bCreateTexturesOnDemand && !CreateDeviceTexture(t)) {
        if (t->keptBlock) MEM_FREE(t->keptBlock);
        delete t;
        return nullptr;
    }
    Link(t);
    return t;
}

// A texture of a decoded image whose size needs no rounding keeps the
// decoder's block as its kept copy, rather than a cleared block of its own
// that the pixels are then copied into; the image is left without pixels.
// Null, with the image untouched, when the image does not fit that way.
CTexture* CreateTextureKeeping(PngImage& img)
{
    if (g_bCreateTexturesOnDemand || !img.pixels || img.width < 1 || img.height < 1) return nullptr;
    const uint32_t w = uint32_t(img.width), h = uint32_t(img.height);
    // The block must already meet what AllocKept provides: the size the texture will have and a
    // start on a 16-byte boundary. Otherwise the caller takes the copying route.
    if (GR_D3D_RoundTextureSize(w) != w || GR_D3D_RoundTextureSize(h) != h ||
        (reinterpret_cast<uintptr_t>(img.pixels) & 15) != 0)
        return nullptr;
    auto* t = new CTexture;
    t->kind = kTexKindARGB;
    t->SetSize(w, h, 1);
    // Made before the pixels are taken over, so a failure here leaves the image whole for the
    // caller's second attempt.
    if (!CreateDeviceTexture(t)) {
        delete t;
        return nullptr;
    }
    // The record now owns the decoder's block, and GR_D3D_FreeTexture frees it. Nulling the
    // image's pointer keeps ReadPNG_Free from freeing it as well; width and height stay in the
    // image for the caller.
    t->keptBlock = t->keptPixels = reinterpret_cast<uint8_t*>(img.pixels);
    img.pixels = nullptr;
    Link(t);
    CopyToDevice(t, t->keptPixels, w, h);
    return t;
}

} // namespace

CTexture* GR_D3D_CreateTexture(int width, int height, bool renderTarget, int kind)
{
    // The kept copy starts as zeros, so a picture smaller than its rounded texture is surrounded
    // by transparent texels.
    return CreateTexture(width, height, renderTarget, kind, Kept::Cleared);
}

namespace {

// A large picture whose size rounded up to powers of two would hold more
// than half as many texels again (8,193 x 4,096 would take 16,384 x 4,096)
// gets a texture of its own size instead, with one transparent texel past
// its right and bottom edges where the rounded texture had zeros, which is
// all of them a filter can reach: it draws the same for a fraction of the
// memory. Small pictures keep the rounded size.
bool RoundedSizeWasteful(int width, int height, uint32_t& exactW, uint32_t& exactH)
{
    if (g_bCreateTexturesOnDemand || width < 1 || height < 1) return false;
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    const uint32_t rw = GR_D3D_RoundTextureSize(w), rh = GR_D3D_RoundTextureSize(h);
    const uint64_t rounded = uint64_t(rw) * rh, own = uint64_t(w) * h;
    // Applies from 16,777,216 rounded texels, as in 4,096 x 4,096. For 8,193 x 4,096 under a limit
    // of 16,384, twice the rounded 67,108,864 exceeds three times the own 33,558,528, so the exact
    // size is used: 8,194 x 4,096, the height needing no extra texel.
    if (rounded < (uint64_t(1) << 24) || 2 * rounded <= 3 * own) return false;
    exactW = rw > w ? w + 1 : rw;
    exactH = rh > h ? h + 1 : rh;
    return true;
}

} // namespace

CTexture* GR_D3D_CreateTextureFromPixels(const uint32_t* pixels, int width, int height, TextureInfo* info)
{
    // A texture made from pixels keeps a copy of them only when its device
    // texture is made on demand (and may be released again); otherwise the
    // device's managed texture holds them (zeros where the size was rounded
    // up) and the pixels are written once. The kept copy is written here:
    // the pixels by the upload, zeros around them.
    uint32_t exactW = 0, exactH = 0;
    const bool exact = RoundedSizeWasteful(width, height, exactW, exactH);
    CTexture* t = exact ? CreateTexture(int(exactW), int(exactH), false, kTexKindARGB, Kept::None, true)
                        : CreateTexture(width, height, false, kTexKindARGB,
                                        g_bCreateTexturesOnDemand ? Kept::Unfilled : Kept::None);
    if (!t) return nullptr;
    if (t->keptPixels) {
        const uint32_t tw = t->Width(), th = t->Height();
        const uint32_t w = std::min(uint32_t(std::max(width, 1)), tw), h = std::min(uint32_t(std::max(height, 1)), th);
        // Without usable pixels the upload below returns before writing anything, so the unfilled
        // block has to be cleared here.
        if (!pixels || width <= 0 || height <= 0) std::memset(t->keptPixels, 0, size_t(tw) * th * 4);
        else {
            // Clears the end of each row, then the rows below the picture. When the record has
            // exactly the picture's size, both parts are empty.
            if (w < tw)
                for (uint32_t y = 0; y < h; ++y)
                    std::memset(t->keptPixels + (size_t(y) * tw + w) * 4, 0, size_t(tw - w) * 4);
            std::memset(t->keptPixels + size_t(h) * tw * 4, 0, size_t(th - h) * tw * 4);
        }
    }
    // Reports the size of the texture and not of the picture, unlike GR_D3D_LoadTexture: a picture
    // 100 wide may be reported as 128.
    if (info) {
        info->width = int(t->Width());
        info->height = int(t->Height());
        info->bits = 32;
        info->kind = kTexKindARGB;
    }
    GR_D3D_UploadTexture(t, 0, width, height, reinterpret_cast<const uint8_t*>(pixels));
    return t;
}

CTexture* GR_D3D_CreatePageTexture(const uint32_t* pixels, int width, int height)
{
    if (!pixels || width < 1 || height < 1) return nullptr;
    // The pixels fill the level, so the kept copy (on demand) is written
    // whole by the upload and the device may keep them without a copy.
    CTexture* t = CreateTexture(width, height, false, kTexKindARGB,
                                g_bCreateTexturesOnDemand ? Kept::Unfilled : Kept::None, true);
    if (!t) return nullptr;
    // SetSize clamps a side that a record cannot hold. Such a page is refused here instead of
    // being returned cropped.
    if (t->Width() != uint32_t(width) || t->Height() != uint32_t(height)) {
        GR_D3D_FreeTexture(t);
        return nullptr;
    }
    GR_D3D_UploadTexture(t, 0, width, height, reinterpret_cast<const uint8_t*>(pixels));
    return t;
}

bool Raw_ReadHeader(const uint8_t* data, size_t bytes, uint32_t& width, uint32_t& height, uint32_t& pixelKind)
{
    ByteReader r(data, bytes);
    uint8_t tag[4];
    r.bytes(tag, 4);
    width = r.u32();
    height = r.u32();
    pixelKind = r.u32();
    if (!r.ok() || std::memcmp(tag, "RAW ", 4) != 0) return false;
    // Pixel kind 0 has four bytes per pixel and kind 1 has two. The outputs are already written at
    // this point, so they mean something only when the function returns true.
    if (pixelKind > 1 || width == 0 || height == 0 || width > 8192 || height > 8192) return false;
    // The pixels must all be present after the header. The product is taken in 64 bits, so the
    // sides cannot make it overflow.
    return r.fits(uint64_t(width) * height, pixelKind == 0 ? 4 : 2);
}

CTexture* GR_D3D_LoadTexture(const uint8_t* data, size_t bytes, TextureInfo* info, int kind)
{
    // The format is chosen by the leading bytes of the data, not by the kind argument. The
    // stand-by info lets the code below write to it without testing for null.
    TextureInfo local;
    if (!info) info = &local;
    if (!data || bytes < 8) return nullptr;
    if (bytes >= 4 && std::memcmp(data, "RAW ", 4) == 0) {
        uint32_t w, h, pk;
        if (!Raw_ReadHeader(data, bytes, w, h, pk)) {
            g_DebugConsole->Output("RAW texture refused: bad header or too few pixels\n");
            return nullptr;
        }
        info->width = int(w);
        info->height = int(h);
        info->bits = pk == 0 ? 32 : 16;
        info->kind = pk == 0 ? kTexKindARGB : kTexKindARGB4444;
        uint8_t* pixels = ConvertRaw(data + kRawHeaderBytes, w, h, pk);
        CTexture* t;
        if (g_bCreateTexturesOnDemand) {
            t = new CTexture;
            t->kind = info->kind;
            t->SetSize(w, h, 1);
            // The record takes over the converted block, so it is not freed here. imageData points
            // to the same block, which is why SetupD3DTexture looks at ownedRaw first.
            t->ownedRaw = pixels;
            t->imageData = pixels;
            t->imageBytes = size_t(w) * h * (pk == 0 ? 4 : 2);
            Link(t);
            return t;
        }
        t = GR_D3D_CreateTexture(int(w), int(h), false, info->kind);
        if (t) {
            // 16-bit pixels bypass GR_D3D_UploadTexture, which would pack them into the kept copy
            // as one run, without regard to the longer rows of a rounded texture.
            if (info->kind == kTexKindARGB4444) CopyToDevice(t, pixels, w, h);
            else GR_D3D_UploadTexture(t, 0, int(w), int(h), pixels);
        }
        MEM_FREE(pixels);
        return t;
    }
    if (ReadPNG_IsPNG(data, bytes)) {
        if (g_bCreateTexturesOnDemand) {
            int w = -1, h = -1;
            // Just the size is read now; the pixels are decoded in SetupD3DTexture when the device
            // texture is needed.
            if (!ReadPNG_GetSize(data, bytes, w, h)) {
                g_DebugConsole->Output("an error occured\n");
                return nullptr;
            }
            auto* t = new CTexture;
            t->kind = kTexKindARGB;
            t->SetSize(uint32_t(w), uint32_t(h), 1);
            // The image is neither copied nor owned, so the caller's data must stay in place as
            // long as the record can be rebuilt.
            t->imageData = data;
            t->imageBytes = bytes;
            info->width = w;
            info->height = h;
            info->bits = 32;
            info->kind = kTexKindARGB;
            Link(t);
            return t;
        }
        PngImage img;
        // Pixels already decoded ahead are taken if there are any; otherwise the image is decoded
        // here and now.
        if (!GR_TextureDecode_Take(data, bytes, img) && !ReadPNG_Load(data, bytes, img)) return nullptr;
        StartTrace_Mark("texture page: pixels ready");
        CTexture* t = CreateTextureKeeping(img);
        if (!t) {
            t = GR_D3D_CreateTexture(img.width, img.height, false, kTexKindARGB);
            if (t) GR_D3D_UploadTexture(t, 0, img.width, img.height, reinterpret_cast<uint8_t*>(img.pixels));
        }
        StartTrace_Mark("texture page: made");
        // This is the picture's own size. GR_Texture_LoadFromGameData stores it in the entry and
        // takes the scales from the texture, which may be larger.
        info->width = img.width;
        info->height = img.height;
        info->bits = 32;
        info->kind = kTexKindARGB;
        ReadPNG_Free(img);
        return t;
    }
    (void)kind;
    g_DebugConsole->Output("Texture image of an unknown format refused\n");
    return nullptr;
}

bool SetupD3DTexture(CTexture* t)
{
    // A device texture that exists already counts as success, and a null record as failure, so
    // callers may call this without checking.
    if (!t || t->texture) return t != nullptr;
    // Must come before the imageData test: for a converted RAW picture both pointers are set, and
    // the pixels would be handed to the PNG reader.
    if (t->ownedRaw) {
        if (!CreateDeviceTexture(t)) return false;
        return CopyToDevice(t, t->ownedRaw, t->Width(), t->Height());
    }
    if (t->imageData) {
        PngImage img;
        // The image is decoded again at each rebuild and the pixels are dropped afterwards, so a
        // release followed by a new binding costs a full decode.
        if (!ReadPNG_Load(t->imageData, t->imageBytes, img)) return false;
        bool ok = CreateDeviceTexture(t) &&
                  CopyToDevice(t, reinterpret_cast<uint8_t*>(img.pixels), uint32_t(img.width), uint32_t(img.height));
        ReadPNG_Free(img);
        return ok;
    }
    // A render target is left out and comes up empty through the last case, because its kept block
    // does not hold what was drawn into it.
    if (t->keptPixels && !t->renderTarget) {
        if (!CreateDeviceTexture(t)) return false;
        return CopyToDevice(t, t->keptPixels, t->Width(), t->Height());
    }
    if (!CreateDeviceTexture(t)) {
        g_DebugConsole->Output("SetupD3DTexture failed - %08x\n", 1u);
        return false;
    }
    return true;
}

bool GR_D3D_UploadTexture(CTexture* t, int level, int width, int height, const uint8_t* pixels)
{
    if (!t || !pixels || width <= 0 || height <= 0) return false;
    const uint32_t tw = t->Width(), th = t->Height();
    // The kept copy is brought up to date before the device texture, because SetupD3DTexture may
    // build the texture from that copy.
    if (t->keptPixels) {
        if (t->kind == kTexKindARGB4444) {
            std::memcpy(t->keptPixels, pixels, std::min<size_t>(size_t(width) * height, size_t(tw) * th) * 2);
        } else {
            // Rows are copied one by one because the two widths may differ: for 100 x 50 in 128 x
            // 64, row 1 is read at byte 400 and written at byte 512. What does not fit is cropped.
            uint32_t w = std::min(uint32_t(width), tw), h = std::min(uint32_t(height), th);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(t->keptPixels + size_t(y) * tw * 4, pixels + size_t(y) * uint32_t(width) * 4, size_t(w) * 4);
        }
    }
    if (!t->texture && !SetupD3DTexture(t)) return false;
    if (level != 0 || !t->texture) return false;
    // The whole kept level is sent, so the zeros around a smaller picture reach the device too.
    if (t->keptPixels) return CopyToDevice(t, t->keptPixels, tw, th);
    return CopyToDevice(t, pixels, uint32_t(width), uint32_t(height));
}

bool GR_D3D_UpdateTextureRect(CTexture* t, int x, int y, int width, int height)
{
    // Sends a rectangle of the kept pixels to the device, for a caller that has changed them in
    // place. Without a kept copy there is nothing to send.
    if (!t || !t->keptPixels) return false;
    // The rectangle is clipped to the texture: x -5 with width 20 becomes 0 to 15. Nothing left
    // after clipping counts as success.
    int x1 = std::max(x, 0), y1 = std::max(y, 0);
    int x2 = std::min(x + width, int(t->Width())), y2 = std::min(y + height, int(t->Height()));
    if (x1 >= x2 || y1 >= y2) return true;
    if (!t->texture && !SetupD3DTexture(t)) return false;
    GfxLockedRect lr;
    GfxRect rect{x1, y1, x2, y2};
    if (t->texture->LockRect(0, lr, &rect, 0) != GfxResult::Ok) return false;
    // The locked bits begin at the rectangle's corner, so the target row is counted from y1, while
    // the kept pixels are addressed from the texture's own corner.
    for (int r = y1; r < y2; ++r)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(r - y1) * size_t(lr.pitch),
                    t->keptPixels + (size_t(r) * t->Width() + size_t(x1)) * 4, size_t(x2 - x1) * 4);
    t->texture->UnlockRect(0);
    return true;
}

void GR_D3D_SetTexture(int stage, CTexture* t)
{
    if (stage < 0 || stage > 8) return;
    GfxDevice* dev = g_pD3DDevice;
    if (!dev) return;
    // On demand this is where a texture usually gets its device texture. If that fails, null is
    // bound in its place.
    if (t && !t->texture) SetupD3DTexture(t);
    GfxTexture* device = t ? t->texture : nullptr;
    if (stage == 0) {
        if (device != s_boundDeviceTexture) ++g_TextureSwitches;
        s_boundDeviceTexture = device;
    }
    dev->SetTexture(uint32_t(stage), device);
}

void GR_D3D_PrefetchTexture(CTexture* t)
{
    if (t && g_bCreateTexturesOnDemand && !t->texture) SetupD3DTexture(t);
}

void GR_D3D_ReleaseDeviceTexture(CTexture* t)
{
    // A record with nothing to rebuild from keeps its device texture, since releasing it would
    // lose the picture.
    if (t && g_bCreateTexturesOnDemand && Rebuildable(t)) ReleaseDevice(t);
}

void GR_D3D_FreeTexture(CTexture* t)
{
    if (!t) return;
    // The batch drops its references first, while the record still exists.
    GR_Batch_ForgetTexture(t);
    ReleaseDevice(t);
    // Frees the memory the record owns. imageData is not freed, because it points either to the
    // ownedRaw block or to memory of the caller.
    if (t->keptBlock) MEM_FREE(t->keptBlock);
    if (t->ownedRaw) MEM_FREE(t->ownedRaw);
    Unlink(t);
    delete t;
}

// ---- The table ------------------------------------------------------------

int GR_Texture_Create(int width, int height, bool renderTarget)
{
    CTexture* t = GR_D3D_CreateTexture(width, height, renderTarget, kTexKindARGB);
    // A failed creation still gives an id, whose texture is null; GR_Texture_CreateFromAlpha
    // checks for that.
    return Fill(t, width, height, t ? t->Width() : 0, t ? t->Height() : 0);
}

int GR_Texture_Wrap(CTexture* t, int width, int height)
{
    // The slot takes over the record, and GR_Texture_Free will free it. The scales come from the
    // size given here and not from the record, so the given width corresponds to coordinate 1.
    return Fill(t, width, height, uint32_t(std::max(width, 1)), uint32_t(std::max(height, 1)));
}

int GR_Texture_CreateFromData(int width, int height, const uint8_t* data, size_t bytes)
{
    TextureInfo info;
    CTexture* t;
    // Exactly four bytes per pixel means bare pixels, for example 1,024 bytes for 16 x 16. Any
    // other length is read as an image with a header.
    if (width > 0 && height > 0 && bytes == size_t(width) * size_t(height) * 4)
        t = GR_D3D_CreateTextureFromPixels(reinterpret_cast<const uint32_t*>(data), width, height, &info);
    else
        t = GR_D3D_LoadTexture(data, bytes, &info, kTexKindARGB);
    return Fill(t, width, height, t ? t->Width() : 0, t ? t->Height() : 0);
}

int GR_Texture_LoadFromGameData(const uint8_t* image, size_t bytes, bool flag)
{
    (void)flag;
    TextureInfo info;
    CTexture* t = GR_D3D_LoadTexture(image, bytes, &info, kTexKindFile);
    // Failure takes no slot here and gives -1, unlike GR_Texture_CreateFromData.
    if (!t) return -1;
    return Fill(t, info.width, info.height, t->Width(), t->Height());
}

int GR_Texture_CreateFromBitmap(const CBitmap32* bitmap)
{
    if (!bitmap || !bitmap->IsValid()) return -1;
    return GR_Texture_CreateFromData(bitmap->GetWidth(), bitmap->GetHeight(),
                                     reinterpret_cast<const uint8_t*>(bitmap->GetData()), bitmap->GetByteSize());
}

int GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* mask)
{
    if (!mask || width <= 0 || height <= 0) return -1;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    // White with the mask as its alpha: a mask byte of 0x80 becomes 0x80FFFFFF.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(mask[i]) << 24 | 0xFFFFFF;
    int id = GR_Texture_Create(width, height, false);
    CTexture* t = GR_Texture_Get(id);
    if (!t || !GR_D3D_UploadTexture(t, 0, width, height, reinterpret_cast<uint8_t*>(pixels.data()))) {
        // The id is in use even when no texture could be made, so the slot must be given back.
        GR_Texture_Free(id);
        return -1;
    }
    return id;
}

int GR_Texture_CreatePage(int width, int height, const uint32_t* pixels)
{
    if (!pixels || width < 1 || height < 1) return -1;
    CTexture* t = GR_D3D_CreatePageTexture(pixels, width, height);
    // The page is not rounded up, so its right and bottom edges lie at coordinate 1.
    return Fill(t, width, height, t ? t->Width() : 0, t ? t->Height() : 0);
}

bool GR_Texture_Exists(int id) { return id >= 0 && id < g_TextureCount && g_Textures[id]->inUse; }

TextureEntry* GR_Texture_Entry(int id) { return GR_Texture_Exists(id) ? g_Textures[id] : nullptr; }

// Null has two meanings: the id is not in use, or its texture could not be made.
CTexture* GR_Texture_Get(int id) { return GR_Texture_Exists(id) ? g_Textures[id]->texture : nullptr; }

double GR_Texture_GetWidth(int id)
{
    TextureEntry* e = GR_Texture_Entry(id);
    // Not pixels but the share of the texture the picture covers: 100 in a texture of 128 gives
    // 0.78125. An unknown id gives 1.
    return e ? double(e->uScale) * e->width : 1.0;
}

double GR_Texture_GetHeight(int id)
{
    TextureEntry* e = GR_Texture_Entry(id);
    return e ? double(e->vScale) * e->height : 1.0;
}

// The device layer keeps every texture resident; preload and priority only
// make the device texture exist.
void GR_Texture_Preload(int id)
{
    CTexture* t = GR_Texture_Get(id);
    if (t && t->texture) GR_D3D_PrefetchTexture(t);
}

void GR_Texture_SetPriority(int id, int priority)
{
    (void)priority;
    (void)GR_Texture_Get(id);
}

void GR_Texture_Free(int id)
{
    TextureEntry* e = GR_Texture_Entry(id);
    if (!e) return;
    GR_D3D_FreeTexture(e->texture);
    e->texture = nullptr;
    // The slot stays in the table for FindSlot to reuse, so the other ids keep their meaning.
    e->inUse = 0;
    // Otherwise the white texture's id could later name whatever texture takes over the slot.
    if (id == g_WhiteTexture) g_WhiteTexture = -1;
}

void GR_Texture_FreeAll()
{
    for (int i = 0; i < g_TextureCount; ++i) {
        GR_Texture_Free(i);
        g_Textures[i]->~TextureEntry();
        MEM_FREE(g_Textures[i]);
    }
    if (g_Textures) MEM_FREE(g_Textures);
    g_Textures = nullptr;
    g_TextureCount = 0;
    g_WhiteTexture = -1;
    // Every surface's texture went with the table.
    GR_Surface_ForgetAll();
}

void GR_Texture_Shutdown() { GR_Texture_FreeAll(); }

void GR_Texture_FlushAll()
{
    if (!g_bCreateTexturesOnDemand) return;
    // Drawing queued so far goes out first, since it may still need the textures released below.
    GraphicsFlush();
    // Walks the list and not the table, so textures without an id are released as well. Render
    // targets are passed over to keep what was drawn into them.
    for (CTexture* t = g_TextureList; t; t = t->next)
        if (!t->renderTarget && Rebuildable(t)) ReleaseDevice(t);
}

int GR_Texture_CreateWhite()
{
    if (GR_Texture_Exists(g_WhiteTexture)) return g_WhiteTexture;
    const uint32_t white = 0xFFFFFFFF;
    // One pixel of four bytes matches the bare-pixel length, so the value is not mistaken for an
    // image file.
    g_WhiteTexture = GR_Texture_CreateFromData(1, 1, reinterpret_cast<const uint8_t*>(&white), 4);
    return g_WhiteTexture;
}

bool GR_Texture_RegisterBuiltins(const uint8_t* table, size_t size)
{
    // Cleared before the table is checked, so a table that fails is not read again at each
    // request.
    s_builtinsPending = false;
    s_builtins.clear();
    ByteReader r(table, size);
    uint32_t count = r.u32();
    if (!r.ok() || !r.fits(count, 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bytes = r.u32(), offset = r.u32();
        // Written as a subtraction so that offset plus length cannot overflow. One bad record
        // empties the whole list, since skipping it would shift the indices of those after it.
        if (offset > size || size - offset < bytes) {
            s_builtins.clear();
            return false;
        }
        s_builtins.push_back({table + offset, bytes});
    }
    return true;
}

int GR_Texture_BuiltinCount()
{
    RegisterPendingBuiltins();
    return int(s_builtins.size());
}

CTexture* GR_Texture_CreateBuiltin(int index)
{
    RegisterPendingBuiltins();
    if (index < 0 || size_t(index) >= s_builtins.size()) return nullptr;
    TextureInfo info;
    // Each call makes a new record outside the table. The caller owns it, and gives it an id with
    // GR_Texture_Wrap or frees it.
    return GR_D3D_LoadTexture(s_builtins[size_t(index)].data, s_builtins[size_t(index)].bytes, &info, kTexKindFile);
}

bool GR_Texture_BuiltinAlphaBounds(int index, GR_AlphaBounds& out)
{
    out = GR_AlphaBounds();
    RegisterPendingBuiltins();
    if (index < 0 || size_t(index) >= s_builtins.size()) return false;
    const BuiltinImage& image = s_builtins[size_t(index)];
    uint32_t w = 0, h = 0, kind = 0;
    // Alpha is read straight from the stored bytes, which works just for RAW pixels of four bytes;
    // other images are refused.
    if (image.bytes < kRawHeaderBytes || std::memcmp(image.data, "RAW ", 4) != 0 ||
        !Raw_ReadHeader(image.data, image.bytes, w, h, kind) || kind != 0)
        return false;
    const uint8_t* pixels = image.data + kRawHeaderBytes;   // R, G, B, A per texel
    out.width = int(w);
    out.height = int(h);
    // The bounds start inside out, so the first texel with alpha sets all four. Right and bottom
    // are exclusive: a single texel at 3, 5 gives 3 to 4 and 5 to 6.
    int left = int(w), top = int(h), right = 0, bottom = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (pixels[(size_t(y) * w + x) * 4 + 3] != 0) {
                left = std::min(left, int(x));
                right = std::max(right, int(x) + 1);
                top = std::min(top, int(y));
                bottom = std::max(bottom, int(y) + 1);
            }
    // With no visible texel right is still 0, and the bounds keep their defaults. The size is
    // filled in and the result is still true.
    if (right > left) {
        out.left = left;
        out.top = top;
        out.right = right;
        out.bottom = bottom;
    }
    return true;
}

void GR_Texture_InstallHooks()
{
    g_PackageHooks.textureLoad = GR_Texture_LoadFromGameData;
    g_PackageHooks.texturesDecodeAhead = GR_TextureDecode_Start;
    g_DeviceHooks.emptyTextureTable = [] {
        // The table is emptied before the settings change, so the textures in it are all made
        // under the same on-demand mode. The white texture comes last because its creation depends
        // on that mode.
        GR_Texture_FreeAll();
        GR_Batch_FreeAll();
        g_VertexBufferMethod = g_Settings.vertexBufferMethod;
        g_bCreateTexturesOnDemand = g_Settings.createTexturesOnDemand;
        g_bCompressTextures = g_Settings.compressTextures;
        GR_Texture_CreateWhite();   // the white texture's id, for sprite drawing
    };
    g_DeviceHooks.freeBatchBuffers = [] {
        // The batch buffers go before the textures that batches may refer to.
        GR_Batch_FreeAll();
        GR_Texture_Shutdown();
    };
    g_DeviceHooks.freeSurfaces = GR_Surface_FreeAll;
}

void GR_Texture_Init()
{
    GR_Draw_Init();
    // The built-in images are drawn meanwhile; the first texture made from
    // them waits for the table.
    GR_BuiltinImages_StartMaking();
    // Dropping the old list and setting the flag makes the next request for a built-in image go
    // through RegisterPendingBuiltins.
    s_builtins.clear();
    s_builtinsPending = true;
}
