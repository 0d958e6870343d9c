// The vertex batch: every 2D draw writes its vertices straight into one open
// run of vertices of one primitive kind, one texture and one vertex size, kept
// in a dynamic vertex buffer (or a memory block) until something forces a draw
// call. GR_Batch_Alloc hands out room; GraphicsFlush (graphics/GR_Flush.h)
// draws the run through GR_Batch_DrawPending and sends the pending render
// states.
//
// Vertex-buffer methods: 0 one growing ring buffer counted in bytes (the
// default), 1 a pool of buffers reused only several frames after their last
// use, 2 a memory block drawn from user memory.
#pragma once
#include <cstdint>

class CTexture;
class GfxVertexBuffer;
class GfxVertexDeclaration;

enum : int {
    kBatchKindNone = -1, kBatchPoints = 1, kBatchLines = 2, kBatchLineStrip = 3, kBatchTriangles = 4,
    kBatchTriangleStrip = 5, kBatchTriangleFan = 6,
};

constexpr uint32_t kFVF_XYZ_Diffuse = 0x42;            // 16-byte vertices
constexpr uint32_t kFVF_XYZ_Diffuse_Tex1 = 0x142;      // 24-byte vertices
constexpr uint32_t kFVF_XYZ_Normal_Diffuse_Tex1 = 0x152;   // 36-byte vertices
constexpr uint32_t kUserFormatBit = 0x1000000;

// One node of the buffer list; also the record of user vertex buffers.
struct DynamicVertexBuffer {
    enum : uint32_t { kLocked = 1, kDynamic = 2, kLockedThisFrame = 4, kByteCounted = 8 };
    DynamicVertexBuffer* prev = nullptr;
    DynamicVertexBuffer* next = nullptr;
    GfxVertexBuffer*     buffer = nullptr;
    uint32_t             format = 0;
    uint32_t             stride = 0;
    uint32_t             start = 0;      // start of the locked range
    uint32_t             pos = 0;        // write position
    uint32_t             capacity = 0;
    uint8_t*             locked = nullptr;
    uint64_t             stamp = 0;
    uint32_t             flags = 0;
};

struct BatchStats {
    uint64_t triangles = 0;        // this frame
    uint64_t drawCalls = 0;
    uint32_t buffersCreated = 0;
    uint64_t bufferBytes = 0;
    uint32_t highestPosition = 0;
};
extern BatchStats g_BatchStats;

extern int      g_VertexBufferMethod;   // 0, 1 or 2
extern uint64_t g_BatchFrame;           // 10 at start, advanced at every frame end
// g_bOneBatchPerBuffer (graphics/GR_Device.h): under method 1 a pool buffer takes one batch a frame.

// Room for count vertices of that size, to be filled before the next
// allocation or flush. size is 16, 24 or 36 bytes, or a vertex format value.
void* GR_Batch_Alloc(int kind, CTexture* texture, int size, int count);
// The drawing part of GraphicsFlush: draws the open batch, if any.
void GR_Batch_DrawPending();
// Gives back the last count vertices of the open batch.
void GR_Batch_Unalloc(int count);
void GR_Batch_NewFrame();
// Forgets the current buffer and closes the batch, as a new frame does (after
// a draw that bound a stream of its own, such as a 3D model's).
void GR_Batch_Close();
// Draws a user vertex buffer at once (flushing first).
void GR_Batch_SubmitBuffer(int kind, int count, CTexture* texture, DynamicVertexBuffer* buffer);
// Flushes and chooses another method (display_set_windows_vertex_buffer_method).
void GR_Batch_SetMethod(int method);
// Releases every buffer and the memory block (device shut-down).
void GR_Batch_FreeAll();
// Forgets a texture that is being released, so no batch refers to it.
void GR_Batch_ForgetTexture(const CTexture* texture);
CTexture* GR_Batch_CurrentTexture();
int       GR_Batch_CurrentKind();

uint32_t GR_VertexStride(uint32_t format);
// Primitives made of count vertices of that kind (0 for an unknown kind).
int GR_PrimitiveCount(int kind, int count);

// Buffer nodes (shared with user vertex buffers). capacity in vertices, or in
// bytes for a byte-counted buffer.
DynamicVertexBuffer* GR_VB_Create(uint32_t format, uint32_t capacity, bool dynamic, bool byteCounted);
void GR_VB_Lock(DynamicVertexBuffer* b);
void GR_VB_Unlock(DynamicVertexBuffer* b);
void GR_VB_Release(DynamicVertexBuffer* b);   // the device buffer only
bool GR_VB_Fill(DynamicVertexBuffer* b, const void* data, uint32_t bytes);
