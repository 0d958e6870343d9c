// Vector sprites (kind 1): a library of shapes (triangle meshes with solid,
// gradient or bitmap fills and outlines) and bitmaps, and a list of frames
// that place those items with a transform, a colour transform, a depth and an
// optional clip depth. The data come from an extended SPRT record or a ".nxs"
// file; both are outside input, so the reader bounds every count, length,
// offset and index by the bytes it has and refuses what does not fit.
//
// Drawing goes through the vertex batch: every path's triangles are
// transformed on the CPU into 16-byte (untextured) or 24-byte (textured)
// vertices; clips are counted on the stencil buffer; with anti-aliasing on,
// fill and line edges become quads that fade out over a pixel or so.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTexture;

// x' = a x + c y + tx, y' = b x + d y + ty
struct VectorMatrix {
    float a = 1, c = 0, tx = 0, b = 0, d = 1, ty = 0;
};

struct VectorPoint {
    float x, y;
};

struct VectorStop {
    int32_t  position;
    uint32_t colour;   // 0xAARRGGBB
};

enum : int32_t { kVectorFillNone = 0, kVectorFillSolid = 1, kVectorFillGradient = 2, kVectorFillBitmap = 3 };
enum : int32_t { kGradientLinear = 0, kGradientRadial = 1 };

struct VectorFill {
    int32_t  kind = kVectorFillNone;
    uint32_t colour = 0;               // solid: 0xAARRGGBB
    int32_t  gradientKind = 0;
    VectorMatrix matrix;               // gradient or bitmap matrix
    std::vector<VectorStop> stops;
    int      texture = -1;             // gradient texture id
    int32_t  fillMode = 0;             // bitmap: 0 and 2 repeat, 1 and 3 clamp
    int32_t  bitmapId = 0;
    int32_t  bitmapItem = -1;          // index of the bitmap item, -1 when no earlier item has the id
};

// Indexes are shorts; triangles hold three, edges two.
struct VectorPath {
    int32_t fillStyle = -1, lineStyle = -1;
    std::vector<VectorPoint> fillPoints;
    std::vector<uint16_t>    fillTriangles;
    std::vector<VectorPoint> linePoints;
    std::vector<uint16_t>    lineTriangles;
    std::vector<uint16_t>    fillEdges;
    std::vector<VectorPoint> fillEdgeDirections;
    std::vector<uint16_t>    lineEdges;
    std::vector<VectorPoint> lineEdgeDirections;
};

struct VectorSubShape {
    std::vector<VectorFill> fills;
    std::vector<uint32_t>   lineColours;   // 0xAARRGGBB
    std::vector<VectorPath> paths;
};

enum : int32_t { kVectorItemEmpty = 0, kVectorItemShape = 1, kVectorItemBitmap = 2 };

struct VectorItem {
    int32_t type = kVectorItemEmpty;
    int32_t id = 0;
    std::vector<VectorSubShape> subShapes;   // shape
    int32_t imageKind = -1;                  // bitmap
    int32_t width = 0, height = 0;
    int       texture = -1;
    CTexture* platformTexture = nullptr;
    int32_t   textureWidth = 0, textureHeight = 0;
};

struct VectorObject {
    int32_t kind = 0;        // 0 places nothing
    int32_t item = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;   // 0 or below: not a clip
    int32_t multiply[4] = {256, 256, 256, 256};   // red, green, blue, alpha
    int32_t add[4] = {0, 0, 0, 0};
    float   bounds[4] = {};
    VectorMatrix matrix;
};

struct VectorFrame {
    float minX = 0, maxX = 0, minY = 0, maxY = 0;   // pixels
    std::vector<VectorObject> objects;
};

struct VectorFrameList {
    uint32_t kept = 0;
    float    minX = 0, maxX = 0, minY = 0, maxY = 0;   // pixels
    int32_t  maskWidth = 0, maskHeight = 0;
    std::vector<VectorFrame> frames;
};

struct VectorData {
    int32_t version = 4;
    std::vector<uint8_t>    jpegTables;
    std::vector<VectorItem> items;
    VectorFrameList         frameList;
};

// The reader's result beside the data: a reason when it refused the block.
struct VectorMasksRead {
    std::vector<const uint8_t*> runs;
    std::vector<uint32_t>       lengths;
};

// Reads a whole vector block. False, with the reason in error, when anything
// in it runs past the data or names what does not exist; no textures are made.
bool Vector_Read(const uint8_t* data, size_t size, VectorData& out, VectorMasksRead& masks, std::string& error);

// Pixels of a bitmap item as 0xAARRGGBB words, by image kind (0 to 9). False
// when the image does not decode (the item then has no texture).
struct DecodedImage;
bool Vector_DecodeBitmap(int32_t kind, int32_t width, int32_t height, const uint8_t* data, uint32_t dataLength,
                         const uint8_t* alpha, uint32_t alphaLength, const uint8_t* palette, uint32_t paletteLength,
                         const uint8_t* tables, size_t tablesLength, DecodedImage& out);

// The pixels of a gradient texture: 256 x 1 for linear, 64 x 64 for radial,
// none for other kinds.
bool Vector_GradientPixels(const VectorFill& fill, std::vector<uint32_t>& pixels, int& width, int& height);

// Bounding radius of a vector sprite: the largest distance from the origin
// to a corner of the box, truncated.
int32_t Vector_BoxRadius(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t originX,
                         int32_t originY);

// Expands run bytes into a mask of size bytes: bit 7 the value, the low 7
// bits plus 1 the run length; stops at the mask's end.
void Vector_ExpandRuns(const uint8_t* runs, uint32_t length, uint8_t* mask, size_t size);

// Services vector sprites need from higher layers. inflate reads a zlib
// stream into out (the kind-2 alpha), at most limit bytes of it (a stream
// that goes on past them is not an error: the rest is never inflated); the
// wiring points it at the stream module; until then it refuses, and such
// bitmaps have no texture.
inline bool Vector_NoInflate(const uint8_t*, size_t, size_t, std::vector<uint8_t>&) { return false; }
struct VectorSpriteHost {
    bool (*inflate)(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) = Vector_NoInflate;
};
extern VectorSpriteHost g_VectorSpriteHost;

// What the last DrawVector left for tests and the benchmark to read.
struct VectorDrawStats {
    uint64_t triangles = 0;     // fill and line triangles written
    uint64_t edgeQuads = 0;
    int      deepestClip = 0;
};
extern VectorDrawStats g_VectorDrawStats;

// The ".nxs" hook of run-time sprites.
class CSprite;
bool Vector_LoadFileHook(CSprite* sprite, const char* name, int originX, int originY);
