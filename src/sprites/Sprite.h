// Sprites: the engine's image resources and the sprite table. A sprite has
// one or more frames of the same size, an origin, a bounding box, a bounding
// radius for view culling and optional collision masks. Package sprites come
// from the SPRT chunk and point their frames at the package's texture-page
// entries; sprites made at run time own bitmaps, textures and entries.
// Drawing lives in SpriteDraw.cpp, declared here too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Package.h"
#include "sprites/SpritePages.h"

struct TPageEntry;
class CBitmap32;
struct SpriteImage;
struct VectorData;
struct VectorItem;
struct VectorFill;
struct VectorObject;
struct VectorMatrix;
class CSkeletonSprite;

enum : int { kSpriteBitmap = 0, kSpriteVector = 1, kSpriteSkeleton = 2 };
enum : uint32_t { kBBoxAutomatic = 0, kBBoxFullImage = 1, kBBoxManual = 2 };

// One byte per frame pixel, row by row: 1 solid, 0 clear.
struct CollisionMask {
    uint32_t size = 0;                   // width x height
    std::vector<uint8_t> pixels;

    // The same pixels 64 to a word for the sprite-against-sprite test: row
    // after row of RowWords(width) words, column x at bit x % 64 of word
    // x / 64, then one clear word so that a span read past the last column
    // stays inside the row. The mask builders pack after filling pixels; the
    // test packs a mask that was filled without it. Whoever changes pixels
    // afterwards packs again.
    mutable std::vector<uint64_t> bits;
    mutable int32_t bitsWidth = -1;      // the width the bits were packed for
    mutable int32_t bitsHeight = -1;

    // The frame turned and scaled as one placement maps it, laid out by
    // offset from the instance's position (room pixel X, Y reads the bit at
    // X - x - left, Y - y - top), 64 to a word like bits. The mapping of a
    // room pixel depends only on its offset from the position, so a frame
    // met again at the same angle and scales is tested by word spans. Kept
    // for the last placement met; built when it is met again and the
    // overlap is not small beside it; Pack drops it.
    struct Turned {
        float qx = 0, qy = 0, s = 0, c = 0;   // inverse scales, sine, cosine
        int32_t originX = 0, originY = 0, width = -1, height = -1;
        int state = 0;                        // 0 met once, 1 built, 2 not to be built
        int64_t left = 0, top = 0, w = 0, h = 0;
        std::vector<uint64_t> bits;
    };
    mutable Turned turned;

    static size_t RowWords(int width) { return (size_t(width) + 63) / 64 + 1; }
    void Pack(int width, int height) const;
    bool Packed(int width, int height) const { return bitsWidth == width && bitsHeight == height; }
};

struct SpriteRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    uint32_t bboxMode = kBBoxAutomatic;
    int32_t  bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t  frameCount = 0;
    int32_t  width = 1, height = 1;
    int32_t  originX = 0, originY = 0;
    int32_t  boundingRadius = 0;
    bool     precise = true;
    bool     masksBuilt = false;
    bool     transparent = true;
    bool     smooth = false;
    bool     preload = true;
    bool     ownEntries = false;
    std::vector<TPageEntry*>   entries;    // own entries when ownEntries (owned), else into the package
    std::vector<CollisionMask> masks;
    std::vector<CBitmap32*>    bitmaps;    // own frame images (owned)
    std::vector<int>           textures;   // the pages of own frames (owned), -1 for none
    std::vector<SpriteFramePlace> places;  // each own frame's page and position there
    bool     hasFrames = false;            // entries is the frames array (possibly with null entries)
    CSkeletonSprite* skeleton = nullptr;   // the skeleton of a kind-2 sprite (owned)
    const char* name = nullptr;            // the table's name text (not owned)
    int32_t  index = 0;
    int32_t  kind = kSpriteBitmap;
    bool     vectorFromPackage = false;
    VectorData* vectorData = nullptr;      // items and frame list of a vector sprite (owned)

    // Fills the sprite from the SPRT record at offset of the package. The
    // record is checked against the package: false (with an "SPRT:" line on
    // the debug console) when it does not fit.
    bool LoadFromChunk(const uint8_t* package, uint32_t size, uint32_t offset);
    void Clear();
    // Texture pages (preloaded when asked) for own bitmaps (SpritePages.h),
    // and entries, registered as texture values, for each frame's rectangle
    // on its page, made anew each time; sprites whose frames are package
    // entries are left alone.
    void CreateTextures();
    void CreateFrameEntries();
    void FreeTextures();
    bool HasPackageFrames() const { return hasFrames && !ownEntries; }

    // Run-time loaders and operations (Sprite_Runtime.cpp). Files are named
    // as scripts name them and read through g_SpriteRuntime. keepAlpha takes
    // the image's pixels unchanged; otherwise they are made opaque, then the
    // background colour is removed when transparent, then smoothed when smooth.
    bool LoadFromFile(const char* fileName, int n, bool precise, bool transparent, bool smooth, bool preload,
                      int originX, int originY, bool keepAlpha);
    // Decode, then fill the sprite; a failed decode leaves it as it was.
    bool LoadPNG(const uint8_t* data, size_t size, int n, bool precise, bool transparent, bool smooth, int originX,
                 int originY, bool keepAlpha);
    bool LoadJPEG(const uint8_t* data, size_t size, int n, bool precise, bool transparent, bool smooth, int originX,
                  int originY, bool keepAlpha);
    bool LoadGIF(const uint8_t* data, size_t size, int n, bool precise, bool transparent, bool smooth, int originX,
                 int originY, bool keepAlpha);
    // A strip of n frames side by side (n clamped to 1..width); preloaded,
    // automatic box, masks when precise and transparent.
    bool LoadFromPixels(const uint32_t* pixels, int width, int height, int n, bool precise, bool transparent,
                        bool smooth, int originX, int originY, bool keepAlpha);
    void LoadStrip(const SpriteImage& image, bool transparent, bool smooth, int n, bool keepAlpha);
    void LoadFrames(const SpriteImage& image, bool transparent, bool smooth);
    // One frame from a picture of the screen or a surface.
    void CreateFromBitmap(const CBitmap32& bitmap, bool precise, bool transparent, bool smooth, bool preload,
                          int originX, int originY, bool keepAlpha);
    // One frame more, resized to the sprite; package frames are read back
    // first. False, with a report, when they cannot be.
    bool AddFromBitmap(const CBitmap32& bitmap, bool transparent, bool smooth, bool keepAlpha);
    // Both need own bitmaps, else a report and nothing changes.
    void Merge(const CSprite& other);
    void SetAlphaFromSprite(const CSprite& other);
    // Copies a bitmap sprite: package frames are shared, own bitmaps copied,
    // masks rebuilt from the bitmaps (never copied).
    void Assign(const CSprite& source);
    // Package frames read from their pages into own bitmaps of the untrimmed
    // size; false (and nothing changed) when any frame cannot be read.
    bool ReadBackFrames();

    // Frame index taken modulo the frame count into 0..count-1.
    int  WrapFrame(int frame) const;
    // -1 for a vector sprite or one without frames; else the entry as a
    // texture value, or the own texture id.
    int64_t GetTexture(int frame) const;
    SpriteRect GetFrameRect(int frame) const;
    // A copy of an own frame bitmap; null for package frames, vector sprites
    // and indexes outside 0..count-1. The caller deletes it.
    CBitmap32* GetFrameBitmap(int frame) const;
    const CollisionMask* MaskForFrame(int frame) const;

    // Largest distance from the origin to a frame corner, rounded up, in the
    // single-precision steps collisions and culling agree on.
    static int32_t ComputeRadius(int32_t width, int32_t height, int32_t originX, int32_t originY);

    // Boxes, masks and precise tests (SpriteCollision.cpp). Positions and
    // points arrive rounded to whole room pixels; box is the instance's
    // bounding box in room pixels, inclusive.
    void ComputeBoundingBox();
    void SetBoundingBox(int left, int top, int right, int bottom);   // mode 2 only
    void SetBBoxMode(int mode);
    void SetPrecise(bool flag);
    void GenerateMasks();
    void SetCollisionMask(bool separate, int bboxModeArg, SpriteRect box, int maskKind, int tolerance);
    void BuildMask(const CollisionMask* previous, CollisionMask& target, const CBitmap32* bitmap, int maskKind,
                   int tolerance) const;
    void FreeMasks();
    bool CollisionPoint(int frame, const SpriteRect& box, int ix, int iy, float xscale, float yscale, float angle,
                        int px, int py) const;
    bool CollisionRectangle(int frame, const SpriteRect& box, int ix, int iy, float xscale, float yscale,
                            float angle, const SpriteRect& rect) const;
    bool CollisionEllipse(int frame, const SpriteRect& box, int ix, int iy, float xscale, float yscale, float angle,
                          const SpriteRect& ellipse) const;
    bool CollisionLine(int frame, const SpriteRect& box, int ix, int iy, float xscale, float yscale, float angle,
                       int x1, int y1, int x2, int y2) const;

    // Vector sprites (Sprite_Vector.cpp). LoadVectorData reads a whole
    // vector block (false for no data or data that do not hold together,
    // with the reason on the debug console); LoadVectorFile reads a file by
    // name through the run-time sprites' file service.
    bool LoadVectorData(const uint8_t* data, size_t size, int originX, int originY);
    bool LoadVectorFile(const char* name, int originX, int originY);
    void LoadVectorBitmap(VectorItem& item, int imageKind, int width, int height, uint32_t dataLength,
                          uint32_t alphaLength, uint32_t paletteLength, const uint8_t* data, const uint8_t* alpha,
                          const uint8_t* palette, const uint8_t* tables, size_t tablesLength);
    void CreateGradientTexture(VectorFill& fill);
    static uint32_t GradientColour(const VectorFill& fill, int position);
    void SetVectorMasks(const uint8_t* const* runs, const uint32_t* lengths, int count);
    void FreeVectorData();
    void ComputeVectorBoundingBox();
    void DrawVector(int frame, float originX, float originY, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    void DrawVectorShape(const VectorObject& object, const VectorMatrix& frameMatrix,
                         const VectorMatrix& gradientMatrix, uint32_t colour, bool antialias);
    void DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, float left, float top,
                         float regionWidth, float regionHeight, uint32_t colour, float alpha);

    // Drawing (SpriteDraw.cpp).
    void DrawStretched(int frame, float x, float y, float w, float h, uint32_t colour, float alpha);
    void DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawPart(int frame, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha);
    void DrawGeneral(int frame, float left, float top, float w, float h, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawTiled(int frame, float x, float y, float xscale, float yscale, int htiled, int vtiled, float rx,
                   float ry, float rw, float rh, uint32_t colour, float alpha);
};

// The sprite table. Empty slots (no sprite, no name) are never reused.
struct SpriteTable {
    int        count = 0;
    CSprite**  sprites = nullptr;
    char**     names = nullptr;        // memory-manager blocks owned by the table
    int        nameCount = 0;
};
extern SpriteTable g_Sprites;

void     Sprite_Init();
// The SPRT chunk loader; refuses a record that does not fit the package.
bool     Sprite_Load(const PackageChunk& chunk, uint8_t* package, uint32_t size);
void     Sprite_InitTextures();
// The runner's start-up step: logs "Sprite_InitTextures()\n", then the above.
void     Sprite_InitTexturesStep();
int      Sprite_Count();
bool     Sprite_Exists(int index);
const char* Sprite_Name(int index);
int      Sprite_Find(const char* name);
inline CSprite* Sprite_Data(int index)
{
    return index >= 0 && index < g_Sprites.count ? g_Sprites.sprites[index] : nullptr;
}
void     Sprite_Shutdown();
void     Sprite_FreeAll();
void     Sprite_ShutdownHook();

// What the runtime asks of sprites: -1 for a missing sprite.
int  Sprite_FrameCount(int index);
bool Sprite_Size(int index, int* width, int* height);
bool Sprite_Geometry(int index, int* width, int* height, int* originX, int* originY);

// Drawing (SpriteDraw.cpp). The instance being drawn, set by room drawing
// and draw_self; sprite drawing reads it.
class CInstance;
extern CInstance* g_DrawingInstance;
void SpriteDraw(CSprite* sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                uint32_t colour, float alpha);
void SpriteDrawSimple(CSprite* sprite, int frame, float x, float y);

// Sprite against sprite over the overlap of the two instance boxes
// (SpriteCollision.cpp).
bool PreciseCollision(const CSprite* a, int frame1, const SpriteRect& box1, int x1, int y1, float xscale1,
                      float yscale1, float angle1, const CSprite* b, int frame2, const SpriteRect& box2, int x2,
                      int y2, float xscale2, float yscale2, float angle2);
