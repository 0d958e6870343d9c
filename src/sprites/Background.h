// Backgrounds: single-image resources that room layers, tiles and the
// draw_background builtins draw from. Package backgrounds come from the BGND
// chunk and draw from their texture-page entry; backgrounds made at run time
// (plain colours, gradients, copies) own a bitmap and a texture made from it.
// The table holds them by index beside a parallel table of names.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Package.h"
#include "graphics/PixelVector.h"

struct TPageEntry;
struct HTTP_REQ_CONTEXT;
class CBitmap32;

class CBackground {
public:
    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Fills the background from the BGND record at offset of the package. The
    // record and its entry are checked against the package: false (with a
    // "BGND:" line on the debug console) when either does not fit.
    bool LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t offset);

    int  GetWidth() const { return m_width; }
    int  GetHeight() const { return m_height; }
    bool GetTransparent() const { return m_transparent; }
    bool GetSmooth() const { return m_smooth; }
    bool GetPreload() const { return m_preload; }
    // The page entry as a texture value when there is one, else the own texture id.
    int64_t GetTexture() const;
    const TPageEntry* GetPageEntry() const { return m_entry; }
    const CBitmap32*  GetBitmap() const { return m_bitmap; }

    // Frees the texture and makes one from the own bitmap (-1 without one).
    void CreateTexture();
    void FreeTexture();
    // Copies size, flags, the shared page entry and a copy of the own bitmap.
    void Assign(const CBackground& source);
    // Plain opaque colour (0x00BBGGRR); the bitmap is at least 1 x 1 while
    // the stored size is the one passed.
    void CreateColour(int width, int height, uint32_t colour, bool preload);
    // Opaque gradient of the given kind from colour1 to colour2.
    void CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload);
    // Reads the page entry's pixels back into an own bitmap of the untrimmed
    // frame (the entry's rows at its offset, transparent around), drops the
    // entry and makes a texture. False when there already is an own bitmap,
    // there is no entry, or the page cannot be read.
    bool CopyFromPage();
    // Each pixel's alpha becomes the smaller of its own and the source's
    // grey level; both need own bitmaps, else "Both bitmaps need to be
    // duplicated first\n" and nothing changes.
    void SetAlphaFrom(const CBackground& source);
    // Takes a bitmap the background owns from now on, with its flags.
    void TakeBitmap(CBitmap32* bitmap, bool transparent, bool smooth, bool preload);
    // Decodes a PNG, JPEG or GIF (chosen by its first bytes) and only then
    // replaces the image: undecodable data logs "Failed to decode background
    // data in %s\n" (name) and leaves the old image drawn.
    // The same without the message: false when the data does not decode.
    bool LoadImage(const uint8_t* data, size_t size, bool transparent, bool smooth, bool preload, bool keepAlpha);
    bool LoadFromData(const char* name, const uint8_t* data, size_t size, bool transparent, bool smooth,
                      bool preload, bool keepAlpha);
    // The whole file through g_BackgroundFiles, then LoadFromData.
    bool LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha);
    // 32-bit pixels made opaque unless keepAlpha, then the background colour
    // removed and the edges smoothed as asked; an image over the maximum
    // texture size becomes opaque blue at the clamped size.
    void CreateFromPixels(const uint32_t* pixels, int width, int height, bool transparent, bool smooth, bool preload,
                          bool keepAlpha);
    // The same over decoded pixels the bitmap takes instead of copying.
    void CreateFromPixels(PixelVector&& pixels, int width, int height, bool transparent, bool smooth, bool preload,
                          bool keepAlpha);

    // Drawing (BackgroundDraw.cpp): the page entry's draw when there is one,
    // else the texture draw of the same kind; origin (0, 0); angles in degrees.
    void Draw(float x, float y);
    void DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // Nothing when the size asked for or the background's own is not positive.
    void DrawStretched(float x, float y, float width, float height, uint32_t colour, float alpha);
    void DrawPart(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha);
    void DrawGeneral(float left, float top, float width, float height, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float rx, float ry,
                   float rw, float rh, uint32_t colour, float alpha);

private:
    void Clear();

    int32_t m_width = 0, m_height = 0;
    bool m_transparent = false, m_smooth = false, m_preload = false;
    int m_texture = -1;
    CBitmap32* m_bitmap = nullptr;       // owned
    TPageEntry* m_entry = nullptr;       // inside the loaded package, not owned
};

// Whole-file reads of images by name (the save area, then the game's bundle):
// a memory-manager block the caller frees, or null when the name is found in
// neither. Until the save area connects it, no file is found.
inline uint8_t* Background_NoFiles(const char*, size_t*) { return nullptr; }
struct BackgroundFileHost {
    uint8_t* (*read)(const char* name, size_t* size) = Background_NoFiles;
};
extern BackgroundFileHost g_BackgroundFiles;

// The background table. Empty slots (no background, no name) are filled again
// only by an assign or a replace.
struct BackgroundTable {
    int           count = 0;
    CBackground** backgrounds = nullptr;   // memory-manager block
    char**        names = nullptr;         // memory-manager blocks owned by the table
};
extern BackgroundTable g_Backgrounds;

// Deletes every background and both arrays (before each package, and as the
// run-state reset).
void Background_Init();
// The BGND chunk loader; refuses a record that does not fit the package.
bool Background_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
void Background_InitTextures();
// The runner's start-up step: logs "Background_InitTextures()\n", then the above.
void Background_InitTexturesStep();
int  Background_Count();
bool Background_Exists(int index);
const char*  Background_Name(int index);
int          Background_Find(const char* name);
CBackground* Background_Data(int index);
// What rooms ask: false when the background does not exist.
bool Background_Size(int index, int* width, int* height);
// Appends a slot "__newbackground%d" holding a new empty background.
int  Background_AddEmpty();
// A new slot from an image file (keeping its alpha unless transparent); -1,
// with the count unchanged, when the file is missing or does not decode.
// A name beginning "http://" or "https://" (case counts) starts a download
// through the sprites' HTTP seam (g_SpriteRuntime.httpGet) and answers the
// new slot at once; its background stays 0 x 0 until the image arrives.
int  Background_Add(const char* name, bool transparent, bool smooth, bool preload);
// The image of a slot replaced from a file (an empty slot gets a background);
// false outside the table, for a missing file, or when it does not decode,
// which leaves the old image in place. The slot keeps its name. A URL starts
// a download for the slot and answers false at once.
bool Background_Replace(int index, const char* name, bool transparent, bool smooth, bool preload);
// The same from files only, loaded transparent, unsmoothed, keeping alpha.
int  Background_AddAlpha(const char* name, bool preload);
bool Background_ReplaceAlpha(int index, const char* name, bool preload);
bool Background_Delete(int index);
// A new slot assigned from the source, then given its own copy of the page
// pixels; -1 when the source does not exist.
int  Background_Duplicate(int index);
bool Background_Assign(int destination, int source);
// What a background download carries until it completes.
struct BackgroundDownload {
    enum : int32_t { kTransparent = 1, kSmooth = 2, kPreload = 4 };
    int32_t index = -1;
    int32_t flags = 0;
};
// The completion of a download: the async_load map ("filename", "id",
// "http_status", "status": 0 only when the image was decoded and stored);
// a status of 200 with data decodes it by its first bytes into the slot,
// unless the slot was emptied meanwhile; undecodable data logs "Failed to
// decode data in Sprite_Add %s\n" (the URL) and leaves the slot as it was.
// Answers the event number, 60.
int32_t Background_AsyncLoaded(HTTP_REQ_CONTEXT* request, void* download, int* asyncLoad);
void    Background_AsyncFree(HTTP_REQ_CONTEXT* request);
// Frees the names, the textures, then every background and the table.
void Background_Shutdown();
