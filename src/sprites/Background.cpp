/*
 * Keeps the table of backgrounds, filled from package records at load and changed at run time by
 * adding, replacing, copying and deleting. A background gets its picture from an entry on a
 * texture page in the package or from a bitmap of its own with a texture built from it;
 * CopyFromPage turns the first form into the second. Decoded images from files, memory or
 * downloads go through CreateFromPixels to TakeBitmap, which replaces the old content. Deleting
 * leaves a null slot, so the other indices stay valid. Page entries point into the package bytes,
 * which must therefore outlive the backgrounds that use them.
 */
#include "sprites/Background.h"

#include "core/RValue.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/Bitmap32.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_Texture.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"
#include "runtime/AsyncRequests.h"
#include "sprites/Sprite_Runtime.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

BackgroundTable g_Backgrounds;
// Its read function hands back a buffer that the caller here releases with MEM_FREE; a null result
// is treated as a failed read.
BackgroundFileHost g_BackgroundFiles;

namespace {

// Five 32-bit fields, the last at offset 16, make 20 bytes.
constexpr uint32_t kRecordSize = 20;
enum : uint32_t { kName = 0, kTransparent = 4, kSmooth = 8, kPreload = 12, kEntry = 16 };

// Copies the bytes because record offsets need not be aligned for a 32-bit read. There is no
// bounds check, so the caller must know that four bytes exist at the offset.
uint32_t U32At(const uint8_t* p, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

// Walks the names by the table's count, so it has to run before FreeBackgrounds, which sets that
// count to 0.
void FreeNames()
{
    if (g_Backgrounds.names) {
        for (int i = 0; i < g_Backgrounds.count; ++i) MEM_FREE(g_Backgrounds.names[i]);
        MEM_FREE(g_Backgrounds.names);
    }
    g_Backgrounds.names = nullptr;
}

void FreeBackgrounds()
{
    if (g_Backgrounds.backgrounds) {
        for (int i = 0; i < g_Backgrounds.count; ++i) delete g_Backgrounds.backgrounds[i];
        MEM_FREE(g_Backgrounds.backgrounds);
    }
    g_Backgrounds.backgrounds = nullptr;
    g_Backgrounds.count = 0;
}

// Grows both arrays by one zero-filled slot; returns its index.
int AppendSlot()
{
    const int index = g_Backgrounds.count;
    MemoryManager_SetLengthT(g_Backgrounds.backgrounds, size_t(index) + 1, __FILE__, __LINE__);
    MemoryManager_SetLengthT(g_Backgrounds.names, size_t(index) + 1, __FILE__, __LINE__);
    g_Backgrounds.count = index + 1;
    return index;
}

// The size test comes first so that a buffer shorter than the signature is never read past its
// end.
bool StartsWith(const uint8_t* data, size_t size, std::initializer_list<uint8_t> sig)
{
    if (size < sig.size()) return false;
    size_t i = 0;
    for (uint8_t b : sig)
        if (data[i++] != b) return false;
    return true;
}

// Decodes by signature into out; false when no decoder takes the data.
bool DecodeImage(const uint8_t* data, size_t size, DecodedImage& out)
{
    // A matching signature is not enough: the decoder must succeed too. If it fails, the later
    // signatures cannot match the same first bytes, so the result is false.
    if (StartsWith(data, size, {0xFF, 0xD8, 0xFF}) && JPEG_Decode(data, size, out)) return true;
    if (StartsWith(data, size, {'G', 'I', 'F', '8'}) && GIF_Decode(data, size, out)) return true;
    return StartsWith(data, size, {0x89, 'P', 'N', 'G'}) && PNG_Decode(data, size, out);
}

// The match is case-sensitive and covers just the scheme; a name without either prefix is treated
// as a file name.
bool IsUrl(const char* name)
{
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

// Gives up the last slot again (a failed add).
void DropLastSlot()
{
    // The arrays keep their length and just the count goes down. The next AppendSlot then asks for
    // the length they already have, so both pointers must be nulled here for that slot to start
    // out empty.
    const int last = g_Backgrounds.count - 1;
    delete g_Backgrounds.backgrounds[last];
    g_Backgrounds.backgrounds[last] = nullptr;
    MEM_FREE(g_Backgrounds.names[last]);
    g_Backgrounds.names[last] = nullptr;
    g_Backgrounds.count = last;
}

} // namespace

// ---- CBackground -----------------------------------------------------------

CBackground::~CBackground() { Clear(); }

// Returns the background to its empty state. The bitmap is owned and deleted, while the entry
// belongs to the package and is merely forgotten.
void CBackground::Clear()
{
    FreeTexture();
    delete m_bitmap;
    m_bitmap = nullptr;
    m_entry = nullptr;
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
}

bool CBackground::LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t offset)
{
    Clear();
    // Subtracting after the first test avoids the overflow that offset + kRecordSize could have.
    // With size 100, offset 80 passes (20 bytes left) and offset 81 is refused.
    if (offset > size || size - offset < kRecordSize)
        return Package_Fail("BGND: record at %u lies outside the package", offset);
    const uint8_t* rec = package + offset;
    m_transparent = U32At(rec, kTransparent) != 0;
    m_smooth = U32At(rec, kSmooth) != 0;
    m_preload = U32At(rec, kPreload) != 0;
    const uint32_t at = U32At(rec, kEntry);
    // An entry offset of 0 means no picture: the record is accepted with its flags set and its
    // size left at 0 by 0.
    if (at == 0) return true;
    auto* e = (at < size && size - at >= sizeof(TPageEntry))
                  ? reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(package) + at)
                  : nullptr;
    // The round trip through the texture-value functions gives the same pointer back just when
    // they know this address as an entry, so an offset that is inside the package but not at an
    // entry is refused.
    if (!e || GR_TPE_FromValue(GR_TPE_ToValue(e)) != e)
        return Package_Fail("BGND: record at %u: entry offset %u is not a TPAG record", offset, at);
    m_entry = e;
    // The size is that of the untrimmed frame, not of the rectangle stored on the page.
    m_width = e->fullWidth;
    m_height = e->fullHeight;
    return true;
}

// The page entry takes precedence over the own texture. Without an entry the result is the
// texture's id, or -1 when there is none.
int64_t CBackground::GetTexture() const { return m_entry ? GR_TPE_ToValue(m_entry) : m_texture; }

// Resetting the id to -1 makes repeated calls harmless, such as Background_Shutdown's call
// followed by the one in the destructor.
void CBackground::FreeTexture()
{
    if (m_texture >= 0) GR_Texture_Free(m_texture);
    m_texture = -1;
}

// Rebuilds the texture from the bitmap and has to be called after each change to the pixels. A
// page-backed background has no bitmap, so it ends here without a texture of its own.
void CBackground::CreateTexture()
{
    FreeTexture();
    if (!m_bitmap) return;
    m_texture = GR_Texture_CreateFromBitmap(m_bitmap);
    if (m_preload && m_texture >= 0) GR_Texture_Preload(m_texture);
}

void CBackground::Assign(const CBackground& source)
{
    // Clear would wipe the source before it is copied if both were the same object.
    if (&source == this) return;
    Clear();
    m_width = source.m_width;
    m_height = source.m_height;
    m_transparent = source.m_transparent;
    m_smooth = source.m_smooth;
    m_preload = source.m_preload;
    m_entry = source.m_entry;
    // The bitmap is copied and gets its own texture below, so later changes to one background do
    // not reach the other. The page entry above is shared.
    if (source.m_bitmap) m_bitmap = new CBitmap32(*source.m_bitmap);
    CreateTexture();
}

// Reads the entry's rectangle back from its texture page and makes it an own bitmap of the full
// frame size. It returns false and changes nothing when there already is a bitmap, there is no
// entry, a size is not positive or the page cannot be read.
bool CBackground::CopyFromPage()
{
    if (m_bitmap || !m_entry) return false;
    const TPageEntry* e = m_entry;
    const int fullW = e->fullWidth, fullH = e->fullHeight;
    if (fullW <= 0 || fullH <= 0 || e->w <= 0 || e->h <= 0) return false;
    CTexture* page = GR_Texture_Get(e->tp);
    if (!page) return false;
    uint32_t* rows = GR_D3D_ReadTextureRegion(page, e->x, e->y, e->w, e->h);
    if (!rows) return false;
    // The trimmed rows go back to their offset inside the untrimmed frame.
    std::vector<uint32_t> frame(size_t(fullW) * size_t(fullH), 0);
    // For a 64 by 64 frame with offset (5, 7), the first pixel read goes to index 7 * 64 + 5 =
    // 453. Pixels that would fall outside the frame are skipped, and those the rectangle does not
    // cover stay 0.
    for (int y = 0; y < e->h; ++y) {
        const int ty = e->yOffset + y;
        if (ty < 0 || ty >= fullH) continue;
        for (int x = 0; x < e->w; ++x) {
            const int tx = e->xOffset + x;
            if (tx >= 0 && tx < fullW)
                frame[size_t(ty) * size_t(fullW) + size_t(tx)] = rows[size_t(y) * size_t(e->w) + size_t(x)];
        }
    }
    MEM_FREE(rows);
    FreeTexture();
    m_bitmap = new CBitmap32(frame.data(), fullW, fullH);
    // GetTexture prefers the entry, so it must go for the new texture to be used.
    m_entry = nullptr;
    CreateTexture();
    return true;
}

// Works on own bitmaps, so a page-backed background must go through CopyFromPage first, as
// Background_Duplicate does. The texture is rebuilt afterwards because it still holds the old
// alpha.
void CBackground::SetAlphaFrom(const CBackground& source)
{
    if (!m_bitmap || !source.m_bitmap) {
        g_DebugConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    m_bitmap->SetAlphaFromBitmap(*source.m_bitmap);
    CreateTexture();
}

// Takes ownership of the bitmap, which Clear or the destructor later deletes; null gives an empty
// background of size 0. The flags are set after Clear, which resets them, and before
// CreateTexture, which reads the preload flag.
void CBackground::TakeBitmap(CBitmap32* bitmap, bool transparent, bool smooth, bool preload)
{
    Clear();
    m_bitmap = bitmap;
    m_width = bitmap ? bitmap->GetWidth() : 0;
    m_height = bitmap ? bitmap->GetHeight() : 0;
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    CreateTexture();
}

// The red stand-in for an image larger than a texture can be, after its line.
static CBitmap32* TooLargeForATexture(int width, int height)
{
    const int max = GR_D3D_GetMaxTextureSize();
    if (width <= max && height <= max) return nullptr;
    g_DebugConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                           max);
    return new CBitmap32(width > max ? max : width, height > max ? max : height, 0xFF0000);
}

void CBackground::CreateFromPixels(const uint32_t* pixels, int width, int height, bool transparent, bool smooth,
                                   bool preload, bool keepAlpha)
{
    CBitmap32* b = TooLargeForATexture(width, height);
    if (!b) b = new CBitmap32(CBitmap32::Construct({pixels, width, height}, transparent, smooth, keepAlpha));
    TakeBitmap(b, transparent, smooth, preload);
}

void CBackground::CreateFromPixels(PixelVector&& pixels, int width, int height, bool transparent, bool smooth,
                                   bool preload, bool keepAlpha)
{
    CBitmap32* b = TooLargeForATexture(width, height);
    if (b) PixelVector().swap(pixels);
    else
        b = new CBitmap32(keepAlpha ? CBitmap32::ConstructFromBitmap(std::move(pixels), width, height, transparent, smooth)
                                    : CBitmap32::ConstructFromAnyBitmap(std::move(pixels), width, height, transparent,
                                                                        smooth));
    TakeBitmap(b, transparent, smooth, preload);
}

bool CBackground::LoadImage(const uint8_t* data, size_t size, bool transparent, bool smooth, bool preload,
                            bool keepAlpha)
{
    DecodedImage image;
    // A failed decode returns before TakeBitmap is reached, so the previous picture and flags stay
    // as they were.
    if (!data || !DecodeImage(data, size, image)) return false;
    // The decoded pixels become the bitmap: no copy of them is made.
    CreateFromPixels(std::move(image.pixels), image.width, image.height, transparent, smooth, preload, keepAlpha);
    return true;
}

bool CBackground::LoadFromData(const char* name, const uint8_t* data, size_t size, bool transparent, bool smooth,
                               bool preload, bool keepAlpha)
{
    if (LoadImage(data, size, transparent, smooth, preload, keepAlpha)) return true;
    g_DebugConsole->Output("Failed to decode background data in %s\n", name ? name : "");
    return false;
}

bool CBackground::LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    size_t size = 0;
    uint8_t* data = g_BackgroundFiles.read(name, &size);
    if (!data) return false;
    DecodedImage image;
    // Decoding before any change to the object means that a missing or unreadable file leaves the
    // old picture in place.
    const bool decoded = DecodeImage(data, size, image);
    // The file's bytes go as soon as the pixels are out of them.
    MEM_FREE(data);
    if (!decoded) {
        g_DebugConsole->Output("Failed to decode background data in %s\n", name ? name : "");
        return false;
    }
    CreateFromPixels(std::move(image.pixels), image.width, image.height, transparent, smooth, preload, keepAlpha);
    return true;
}

void CBackground::CreateColour(int width, int height, uint32_t colour, bool preload)
{
    TakeBitmap(new CBitmap32(width < 1 ? 1 : width, height < 1 ? 1 : height, colour), false, false, preload);
    // TakeBitmap has set the size from the bitmap, which is at least 1 by 1, so the requested size
    // is put back afterwards. A request for 0 by 5 makes a 1 by 5 bitmap but reports a width of 0.
    m_width = width;
    m_height = height;
}

void CBackground::CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload)
{
    auto* b = new CBitmap32(
        CBitmap32::ConstructGradient(width < 1 ? 1 : width, height < 1 ? 1 : height, colour1, colour2, kind));
    TakeBitmap(b, false, false, preload);
    m_width = width;
    m_height = height;
}

// ---- The table -------------------------------------------------------------

void Background_Init()
{
    FreeNames();
    FreeBackgrounds();
}

// Replaces the whole table with the chunk's backgrounds. One bad record or name empties the table
// again and fails the load, so no partly filled table remains.
bool Background_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size)
{
    Background_Init();
    // Entry offsets are checked against the package's TPAG records.
    GR_TPE_RegisterPackage(package, size);
    ByteReader pkg(package, size);
    ByteReader r = pkg.at(chunk.offset, chunk.size);
    const uint32_t count = r.u32();
    // Each background takes a 4-byte offset, so the count is tested against the chunk before it is
    // used to size the arrays.
    if (!r.ok() || !r.fits(count, 4)) return Package_Fail("BGND: count %u larger than the chunk", count);
    g_Backgrounds.backgrounds = static_cast<CBackground**>(MEM_ALLOC(sizeof(CBackground*) * (count ? count : 1)));
    g_Backgrounds.names = static_cast<char**>(MEM_ALLOC(sizeof(char*) * (count ? count : 1)));
    g_Backgrounds.count = int(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.u32();
        // The loop index still advances, so a record offset of 0 uses up its index and the later
        // backgrounds keep theirs.
        if (at == 0) continue;
        auto* background = new CBackground;
        g_Backgrounds.backgrounds[i] = background;
        if (!background->LoadFromChunk(package, size, at)) {
            g_DebugConsole->Output("BGND: background %u refused\n", i);
            Background_Init();
            return false;
        }
        const char* text = nullptr;
        // LoadFromChunk has already shown that the whole record lies inside the package, so its
        // name field can be read without another check.
        if (!Package_ReadString(package, size, U32At(package, at + kName), text) || !text) {
            Background_Init();
            return Package_Fail("BGND: background %u has no name inside the package", i);
        }
        g_Backgrounds.names[i] = VM_StrDup(text);
    }
    return true;
}

// Can be run again, since CreateTexture frees the old texture first. Page-backed backgrounds pass
// through without gaining one.
void Background_InitTextures()
{
    for (int i = 0; i < g_Backgrounds.count; ++i)
        if (CBackground* b = g_Backgrounds.backgrounds[i]) b->CreateTexture();
}

void Background_InitTexturesStep()
{
    g_DebugConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
}

int Background_Count() { return g_Backgrounds.count; }

bool Background_Exists(int index)
{
    return index >= 0 && index < g_Backgrounds.count && g_Backgrounds.backgrounds[index] != nullptr;
}

const char* Background_Name(int index)
{
    return Background_Exists(index) && g_Backgrounds.names[index] ? g_Backgrounds.names[index] : "<undefined>";
}

// Returns the lowest index whose name matches exactly, so with duplicate names the first one wins.
// Deleted slots are skipped; a null or unknown name gives -1.
int Background_Find(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < g_Backgrounds.count; ++i)
        if (g_Backgrounds.backgrounds[i] && g_Backgrounds.names[i] && std::strcmp(g_Backgrounds.names[i], name) == 0)
            return i;
    return -1;
}

CBackground* Background_Data(int index) { return Background_Exists(index) ? g_Backgrounds.backgrounds[index] : nullptr; }

// When there is no such background, both outputs are left untouched.
bool Background_Size(int index, int* width, int* height)
{
    const CBackground* b = Background_Data(index);
    if (!b) return false;
    *width = b->GetWidth();
    *height = b->GetHeight();
    return true;
}

// The generated name carries the new index, such as __newbackground12 for slot 12. The arrays may
// move as they grow, so pointers into them must not be kept across this call.
int Background_AddEmpty()
{
    const int index = AppendSlot();
    char name[32];
    std::snprintf(name, sizeof name, "__newbackground%d", index);
    g_Backgrounds.names[index] = VM_StrDup(name);
    g_Backgrounds.backgrounds[index] = new CBackground;
    return index;
}

namespace {

// The file is read before a slot is added, so a missing file leaves the table alone. If decoding
// fails, the new slot is still the last one and DropLastSlot can take it back.
int AddFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    size_t size = 0;
    uint8_t* data = g_BackgroundFiles.read(name, &size);
    if (!data) return -1;
    const int index = Background_AddEmpty();
    const bool ok =
        g_Backgrounds.backgrounds[index]->LoadFromData(name, data, size, transparent, smooth, preload, keepAlpha);
    MEM_FREE(data);
    if (ok) return index;
    DropLastSlot();
    return -1;
}

// The index must lie inside the table but may be a deleted slot, which gets a new background
// without a name.
bool ReplaceFromFile(int index, const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    if (index < 0 || index >= g_Backgrounds.count) return false;
    size_t size = 0;
    uint8_t* data = g_BackgroundFiles.read(name, &size);
    if (!data) return false;
    if (!g_Backgrounds.backgrounds[index]) g_Backgrounds.backgrounds[index] = new CBackground;
    const bool ok =
        g_Backgrounds.backgrounds[index]->LoadFromData(name, data, size, transparent, smooth, preload, keepAlpha);
    MEM_FREE(data);
    return ok;
}

} // namespace

namespace {

// The download carries the index instead of a pointer, because the background may be deleted
// before the reply comes. The request gets the record as its user data, and Background_AsyncFree
// deletes it.
void StartDownload(const char* url, int index, bool transparent, bool smooth, bool preload)
{
    auto* d = new BackgroundDownload;
    d->index = index;
    d->flags = (transparent ? BackgroundDownload::kTransparent : 0) | (smooth ? BackgroundDownload::kSmooth : 0) |
               (preload ? BackgroundDownload::kPreload : 0);
    g_SpriteRuntime.httpGet(url, Background_AsyncLoaded, Background_AsyncFree, d);
}

} // namespace

// For a URL the index comes back at once with an empty background behind it, and
// Background_AsyncLoaded fills it in later. For files, -1 means that nothing was added. keepAlpha
// is the opposite of transparent here, whereas Background_AddAlpha sets both.
int Background_Add(const char* name, bool transparent, bool smooth, bool preload)
{
    if (!name) return -1;
    if (IsUrl(name)) {
        const int index = Background_AddEmpty();
        StartDownload(name, index, transparent, smooth, preload);
        return index;
    }
    return AddFromFile(name, transparent, smooth, preload, !transparent);
}

// For a URL the result is false even though the download has been started: the old picture stays
// until Background_AsyncLoaded stores the new one.
bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload)
{
    if (!name || index < 0 || index >= g_Backgrounds.count) return false;
    if (IsUrl(name)) {
        if (!g_Backgrounds.backgrounds[index]) g_Backgrounds.backgrounds[index] = new CBackground;
        StartDownload(name, index, transparent, smooth, preload);
        return false;
    }
    return ReplaceFromFile(index, name, transparent, smooth, preload, !transparent);
}

int32_t Background_AsyncLoaded(HTTP_REQ_CONTEXT* request, void* userData, int* asyncLoad)
{
    const auto* d = static_cast<const BackgroundDownload*>(userData);
    const int index = d ? d->index : -1;
    bool stored = false;
    // The existence test is repeated on arrival because the slot may have been emptied during the
    // download; the image is then not decoded. The event at the end is still raised, with stored
    // false.
    if (d && Image_DownloadArrived(request) && Background_Exists(index)) {
        const bool transparent = d->flags & BackgroundDownload::kTransparent;
        DecodedImage image;
        if (Image_DecodeDownload(request, image)) {
            g_Backgrounds.backgrounds[index]->CreateFromPixels(std::move(image.pixels), image.width, image.height,
                                                               transparent, d->flags & BackgroundDownload::kSmooth,
                                                               d->flags & BackgroundDownload::kPreload, !transparent);
            stored = true;
        }
        if (!stored)
            g_DebugConsole->Output("Failed to decode data in Sprite_Add %s\n", request->url ? request->url : "");
    }
    return Image_DownloadEvent(request, index, stored, asyncLoad);
}

// Background_AsyncLoaded merely reads the record, so this is where it is released. Clearing the
// pointer means a second call would delete null, which does nothing.
void Background_AsyncFree(HTTP_REQ_CONTEXT* request)
{
    delete static_cast<BackgroundDownload*>(request->userData);
    request->userData = nullptr;
}

int Background_AddAlpha(const char* name, bool preload)
{
    return name ? AddFromFile(name, true, false, preload, true) : -1;
}

bool Background_ReplaceAlpha(int index, const char* name, bool preload)
{
    return name && ReplaceFromFile(index, name, true, false, preload, true);
}

// The count stays the same and the slot becomes null, so the backgrounds after it keep their
// indices. AppendSlot adds at the end and does not refill the gap.
bool Background_Delete(int index)
{
    if (!Background_Exists(index)) return false;
    delete g_Backgrounds.backgrounds[index];
    g_Backgrounds.backgrounds[index] = nullptr;
    MEM_FREE(g_Backgrounds.names[index]);
    g_Backgrounds.names[index] = nullptr;
    return true;
}

int Background_Duplicate(int index)
{
    if (!Background_Exists(index)) return -1;
    const int copy = Background_AddEmpty();
    g_Backgrounds.backgrounds[copy]->Assign(*g_Backgrounds.backgrounds[index]);
    // The copy first shares the source's page entry; this gives it pixels of its own, which
    // SetAlphaFrom needs. The result is ignored: a source with a bitmap was already copied by
    // Assign, and if the page cannot be read the copy keeps using the entry.
    g_Backgrounds.backgrounds[copy]->CopyFromPage();
    return copy;
}

// Copies the picture but not the name. An empty destination slot gets a background that still has
// no name, so Background_Find does not see it. A page entry stays shared, unlike in
// Background_Duplicate.
bool Background_Assign(int destination, int source)
{
    if (!Background_Exists(source) || destination < 0 || destination >= g_Backgrounds.count) return false;
    if (!g_Backgrounds.backgrounds[destination]) g_Backgrounds.backgrounds[destination] = new CBackground;
    g_Backgrounds.backgrounds[destination]->Assign(*g_Backgrounds.backgrounds[source]);
    return true;
}

void Background_Shutdown()
{
    // Names go first because the count they are walked by is reset in FreeBackgrounds.
    FreeNames();
    for (int i = 0; i < g_Backgrounds.count; ++i)
        if (CBackground* b = g_Backgrounds.backgrounds[i]) b->FreeTexture();
    FreeBackgrounds();
}
