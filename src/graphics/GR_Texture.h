// The texture table: every image the engine draws has a small integer id, a
// slot holding its platform texture (CTexture) with the image's size and the
// factors that turn pixel positions into texture coordinates. The package's
// texture pages become the first ids; sprite frames, backgrounds and fonts
// refer to rectangles on them through texture-page entries (TPageEntry).
//
// A CTexture wraps the device texture, keeps a copy of the pixels where
// needed, and with textures created on demand makes its device texture only
// at first use, from the image it keeps.
#pragma once
#include <cstddef>
#include <cstdint>

class GfxTexture;
class GfxSurface;
class CBitmap32;

enum : int {
    kTexKindFile = 0, kTexKindDXT1 = 1, kTexKindDXT5 = 5, kTexKindARGB = 6, kTexKindD32 = 7,
    kTexKindD24S8 = 8, kTexKindR16F = 9, kTexKindR32F = 10, kTexKindARGB4444 = 11,
};

// The largest side a texture can have (a device may allow less): 14 bits
// of the packed size, and the decoders' largest picture side.
constexpr uint32_t kMaxTextureSide = 16384;

// A number no other texture of this run had: an id and an address can both
// come back after the table is emptied, this cannot.
uint64_t CTexture_NextSerial();

class CTexture {
public:
    enum : uint32_t { kNeedsResolve = 1, kDefaultPool = 8, kManagedPool = 16 };
    int        kind = kTexKindARGB;
    uint32_t   packedSize = 0;   // bits 0-13 width - 1, 14-27 height - 1, 28-31 mip levels - 1
    uint32_t   flags = 0;
    bool       renderTarget = false;
    GfxTexture* texture = nullptr;
    GfxSurface* surface = nullptr;        // level 0, or the render-target surface
    GfxSurface* depthSurface = nullptr;   // of a render target
    CTexture*  next = nullptr;            // global list, newest first
    uint8_t*   keptBlock = nullptr;       // kept pixels (memory manager)
    uint8_t*   keptPixels = nullptr;      // first 16-byte-aligned byte of the block
    const uint8_t* imageData = nullptr;   // package image (PNG or "RAW " pixels) for on-demand creation
    size_t     imageBytes = 0;
    uint8_t*   ownedRaw = nullptr;        // converted "RAW " pixels, ours
    uint64_t   serial = CTexture_NextSerial();

    uint32_t Width() const { return (packedSize & 0x3FFF) + 1; }
    uint32_t Height() const { return ((packedSize >> 14) & 0x3FFF) + 1; }
    uint32_t Levels() const { return (packedSize >> 28) + 1; }
    void     SetSize(uint32_t w, uint32_t h, uint32_t levels);
};
extern CTexture* g_TextureList;

struct TextureEntry {
    CTexture* texture = nullptr;
    uint16_t  width = 0, height = 0;
    float     uScale = 1.0f, vScale = 1.0f;
    uint8_t   inUse = 0;
};
extern TextureEntry** g_Textures;
extern int            g_TextureCount;

// A texture-page entry as the TPAG chunk stores it (22 bytes, little-endian).
#pragma pack(push, 1)
struct TPageEntry {
    int16_t x, y, w, h;                 // source rectangle on the page
    int16_t xOffset, yOffset;           // target offset inside the full frame
    int16_t cropWidth, cropHeight;      // target size
    int16_t fullWidth, fullHeight;      // untrimmed size
    int16_t tp;                         // texture id of the page (after loading)
};
#pragma pack(pop)
static_assert(sizeof(TPageEntry) == 22);

// Values of 16385 or more passed where a texture is expected name entries:
// those of the loaded package's TPAG chunk (registered when first asked
// after a package is loaded) and those registered by their makers.
constexpr int64_t kFirstTPageValue = 16385;
void        GR_TPE_Register(TPageEntry* entry);
void        GR_TPE_Unregister(TPageEntry* entry);
void        GR_TPE_ClearRegistry();
// The entries of a loaded package's TPAG chunk (after TXTR gave them ids).
void        GR_TPE_RegisterPackage(uint8_t* package, size_t size);
// The entry a value names, or null when it names none that exists.
TPageEntry* GR_TPE_FromValue(int64_t value);
int64_t     GR_TPE_ToValue(const TPageEntry* entry);

extern bool g_bCreateTexturesOnDemand;
extern bool g_bCompressTextures;
extern int  g_WhiteTexture;             // id of the 1 x 1 white texture, -1 before it exists
extern uint32_t g_TextureSwitches;      // statistic

// Table.
int  GR_Texture_Create(int width, int height, bool renderTarget);
int  GR_Texture_Wrap(CTexture* texture, int width, int height);
int  GR_Texture_CreateFromData(int width, int height, const uint8_t* data, size_t bytes);
int  GR_Texture_LoadFromGameData(const uint8_t* image, size_t bytes, bool flag);
int  GR_Texture_CreateFromBitmap(const CBitmap32* bitmap);
int  GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* mask);
// A texture of exactly width x height (no rounding up) filled whole from
// the pixels: a page that several images share, sized to what it holds.
// -1 without pixels or a size.
int  GR_Texture_CreatePage(int width, int height, const uint32_t* pixels);
bool GR_Texture_Exists(int id);
CTexture*     GR_Texture_Get(int id);
TextureEntry* GR_Texture_Entry(int id);      // null unless the slot is in use
double GR_Texture_GetWidth(int id);
double GR_Texture_GetHeight(int id);
void GR_Texture_Preload(int id);
void GR_Texture_SetPriority(int id, int priority);
void GR_Texture_Free(int id);
// Frees every slot and the table, and empties the surface table.
void GR_Texture_FreeAll();
// The texture table's end at shut-down.
void GR_Texture_Shutdown();
void GR_Texture_FlushAll();
int  GR_Texture_CreateWhite();

// Built-in images: a 32-bit count, then (byte count, offset from the table
// start) per image.
bool      GR_Texture_RegisterBuiltins(const uint8_t* table, size_t size);
CTexture* GR_Texture_CreateBuiltin(int index);
// The size of a built-in image of 32-bit "RAW " pixels and the bounds of its
// texels whose alpha is not 0 (left and top inclusive, right and bottom
// exclusive; all 0 when every texel is clear). False for an image of
// another kind, or no such image.
struct GR_AlphaBounds {
    int width = 0, height = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};
bool      GR_Texture_BuiltinAlphaBounds(int index, GR_AlphaBounds& out);
int       GR_Texture_BuiltinCount();

// The connections the wiring makes: the package's texture pages come to this
// table, device start-up empties it and chooses the batch's vertex-buffer
// method, device shut-down frees the batch's buffers.
void GR_Texture_InstallHooks();
// Runner start-up: the 2D cores take their first state and the built-in
// textures are registered.
void GR_Texture_Init();

// Platform textures.
struct TextureInfo { int width = 0, height = 0, bits = 32, kind = kTexKindARGB; };
uint32_t  GR_D3D_RoundTextureSize(uint32_t size);
CTexture* GR_D3D_CreateTexture(int width, int height, bool renderTarget, int kind);
CTexture* GR_D3D_CreateTextureFromPixels(const uint32_t* pixels, int width, int height, TextureInfo* info);
// The same at exactly the size given, pixels filling it whole.
CTexture* GR_D3D_CreatePageTexture(const uint32_t* pixels, int width, int height);
CTexture* GR_D3D_LoadTexture(const uint8_t* data, size_t bytes, TextureInfo* info, int kind);
bool SetupD3DTexture(CTexture* texture);
bool GR_D3D_UploadTexture(CTexture* texture, int level, int width, int height, const uint8_t* pixels);
bool GR_D3D_UpdateTextureRect(CTexture* texture, int x, int y, int width, int height);
void GR_D3D_SetTexture(int stage, CTexture* texture);
void GR_D3D_PrefetchTexture(CTexture* texture);
void GR_D3D_FreeTexture(CTexture* texture);
void GR_D3D_ReleaseDeviceTexture(CTexture* texture);
int  GR_D3D_GetMaxTextureSize();

// "RAW " blocks: header check and in-place conversion of a copy.
constexpr uint32_t kRawHeaderBytes = 16;
bool Raw_ReadHeader(const uint8_t* data, size_t bytes, uint32_t& width, uint32_t& height, uint32_t& pixelKind);
