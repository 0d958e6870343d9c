// Sprites made while the game runs: slots added to the sprite table from
// image files (the save area, then the game's bundle), from http(s) downloads,
// by duplicating and assigning, and empty slots for pictures taken from the
// screen or a surface. A sprite made here owns one bitmap and one
// texture-page entry per frame, and the texture pages its frames lie on
// (SpritePages.h), so it draws and collides exactly like a package sprite.
// The CSprite loaders and operations these use are declared in Sprite.h and
// defined in Sprite_Runtime.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/Bitmap32.h"

class CSprite;
struct HTTP_REQ_CONTEXT;

// An image as the sprite loaders take it: one frame for a decoded picture,
// several for an animation. Frames are views of 32-bit pixels that stay the
// caller's, so that a decoded picture is copied once, into the sprite.
struct SpriteImage {
    using Frame = BitmapView;
    std::vector<Frame> frames;

    SpriteImage() = default;
    // One frame over the pixels; no frame when the size is not positive or
    // there are no pixels.
    SpriteImage(const uint32_t* pixels, int width, int height);
    // One frame over pixels the image owns (a decoder's block): a loader may
    // take them instead of copying them. No frame for a count of pixels
    // other than width x height.
    SpriteImage(PixelVector&& pixels, int width, int height);
    SpriteImage(const SpriteImage&) = delete;
    SpriteImage& operator=(const SpriteImage&) = delete;
    bool IsAnimated() const { return frames.size() > 1; }
    int  GetFrameCount() const { return int(frames.size()); }
    // Null for an index outside the frames.
    const Frame* GetFrame(int i) const;
    // Frame 0's pixels when the image owns them, moved out once (the frame
    // then views pixels its taker holds); else nothing.
    PixelVector TakePixels() const;

private:
    mutable PixelVector m_owned;
};

// What a download carries until it completes: the slot to fill and how.
struct SpriteDownload {
    enum : uint8_t { kPrecise = 1, kTransparent = 2, kSmooth = 4, kPreload = 8 };
    int32_t index = -1;
    int32_t frames = 1;
    int32_t originX = 0;
    int32_t originY = 0;
    uint8_t flags = 0;
};

// Files by name: the save area first, then the game's bundle. read gives a
// memory-manager block the caller frees, or null. Until the save area
// connects them no file exists.
inline bool Sprite_NoFileExists(const char*) { return false; }
inline uint8_t* Sprite_NoFileRead(const char*, size_t*) { return nullptr; }
// Skeleton (".json") and vector (".nxs") sprites load elsewhere; until those
// connect, such files are refused (a ".json" name then goes on as an image).
inline bool Sprite_NoSkeleton(CSprite*, const char*) { return false; }
inline bool Sprite_NoVector(CSprite*, const char*, int, int) { return false; }
// Starts a download; the default is Sprite_HttpUnavailable below.
using SpriteHttpGetFn = void (*)(const char* url, int32_t (*completion)(HTTP_REQ_CONTEXT*, void*, int*),
                                 void (*cleanup)(HTTP_REQ_CONTEXT*), void* userData);
// Without HTTP a request finishes at once as failed (HTTP status 0, no
// data): its completion still raises the event, with "status" -1.
void Sprite_HttpUnavailable(const char* url, int32_t (*completion)(HTTP_REQ_CONTEXT*, void*, int*),
                            void (*cleanup)(HTTP_REQ_CONTEXT*), void* userData);

struct SpriteRuntimeHost {
    bool (*fileExists)(const char* name) = Sprite_NoFileExists;
    uint8_t* (*readFile)(const char* name, size_t* size) = Sprite_NoFileRead;
    // Fills the sprite from a skeleton file; true when it is valid.
    bool (*loadSkeleton)(CSprite* sprite, const char* name) = Sprite_NoSkeleton;
    // Fills the sprite from a vector file with the origin given.
    bool (*loadVector)(CSprite* sprite, const char* name, int originX, int originY) = Sprite_NoVector;
    SpriteHttpGetFn httpGet = Sprite_HttpUnavailable;
};
extern SpriteRuntimeHost g_SpriteRuntime;

// True for names starting "http://" or "https://" (case counts).
bool Sprite_IsUrl(const char* name);

// Table operations. Adding ones append a slot named "__newsprite%d" with its
// index and answer it, or -1 with the table as it was; replacing ones answer
// whether the sprite was loaded. A URL starts a download: Sprite_Add answers
// the new (empty) slot at once, Sprite_Replace answers false at once, and the
// sprite is filled when the download completes.
int  Sprite_Add(const char* name, int frames, bool precise, bool transparent, bool smooth, bool preload, int originX,
                int originY);
bool Sprite_Replace(int index, const char* name, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int originX, int originY);
// The image's own alpha, no background removal.
int  Sprite_AddAlpha(const char* name, int frames, bool precise, bool preload, int originX, int originY);
bool Sprite_ReplaceAlpha(int index, const char* name, int frames, bool precise, bool preload, int originX,
                         int originY);
// False outside the table or for an empty slot; the slot stays empty for good.
bool Sprite_Delete(int index);
// A new slot with a copy of the sprite; package frames are read back from
// their pages into own bitmaps (the copy then has no masks until a later mask
// operation). -1 outside the table or for an empty slot.
int  Sprite_Duplicate(int index);
bool Sprite_Assign(int destination, int source);
// A slot holding a new empty sprite (no frames, 1 x 1).
int  Sprite_AddEmpty();
// The completion of a download: makes the async_load map ("filename", "id",
// "http_status", "status") and fills the slot from the data when it is an
// image; "status" is 0 only when the image was decoded and stored. Answers
// the asynchronous event number, 60.
int32_t Sprite_AsyncLoaded(HTTP_REQ_CONTEXT* request, void* download, int* asyncLoad);
void    Sprite_AsyncCleanup(HTTP_REQ_CONTEXT* request);

// Shared by the sprite and background downloads. A request brought an image
// to decode when its HTTP status is 200 and data arrived.
bool Image_DownloadArrived(const HTTP_REQ_CONTEXT* request);
// Makes the completion's async_load map: "filename" (the URL), "id" (the
// slot), "http_status" as received and "status" (0 when the image was
// decoded and stored, else -1). Answers the event number, 60.
int32_t Image_DownloadEvent(const HTTP_REQ_CONTEXT* request, int index, bool stored, int* asyncLoad);
// Decodes the body of a download that arrived by its first bytes (FF D8 FF
// JPEG, "GIF8" GIF, 89 "PNG" PNG), then frees the body, so that the image is
// built from its pixels without the encoded bytes beside them. False (the
// body freed all the same) when no decoder takes it.
struct DecodedImage;
bool Image_DecodeDownload(HTTP_REQ_CONTEXT* request, DecodedImage& out);
