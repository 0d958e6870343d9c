/*
 * Collects vertices into batches so that consecutive requests with the same kind, texture and size
 * share one draw call. GR_Batch_Alloc hands out write space, extending the open batch or flushing
 * and opening another; GR_Batch_DrawPending unlocks the source, draws it and closes the batch.
 * Vertices live in a byte-counted ring (method 0), a pool of per-format buffers (method 1) or a
 * plain memory block (method 2), and g_B holds the state for all three. GR_Batch_NewFrame must run
 * once per frame, after pending vertices are drawn, because it discards them and ages the pool.
 */
#include "graphics/GR_Batch.h"

#include <cstring>

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_VertexFormat.h"
#include "platform/gfx/GfxDevice.h"

// Only the triangle count restarts with each frame; the other counters here keep growing or hold
// their peak.
BatchStats g_BatchStats;
// Change it through GR_Batch_SetMethod, which flushes first, since the pending batch can only be
// drawn by the method that filled it.
int        g_VertexBufferMethod = 0;
// Starts above 7 because new buffers are stamped with the frame minus 7, which would wrap below
// zero in this unsigned type.
uint64_t   g_BatchFrame = 10;

namespace {

// Room for 8192 vertices of 36 bytes or 12288 of 24.
constexpr uint32_t kInitialBlockBytes = 294912;
constexpr uint32_t kPoolMinVertices = 16384;
// Used when g_bOneBatchPerBuffer is set: a pool buffer then serves one draw per frame, so large
// ones would mostly stay empty.
constexpr uint32_t kPoolMinVerticesWorkaround = 4096;

// Equals no texture, so the first allocation after a flush opens a new batch.
CTexture* const kNoTextureMarker = reinterpret_cast<CTexture*>(uintptr_t(-1));

// One open batch plus the storage behind it. A kind of kBatchKindNone means nothing is pending;
// closed means the pending vertices may be drawn but not added to.
struct Batch {
    int       kind = kBatchKindNone;
    CTexture* texture = kNoTextureMarker;
    // The caller's size argument, which is a vertex size or a user format value; see FormatOfSize.
    int       size = 0;
    uint32_t  format = 0;
    uint32_t  stride = 0;
    bool      closed = true;
    // Borrowed from the list below, which owns both the ring and the pool buffers.
    DynamicVertexBuffer* current = nullptr;
    // Method 0.
    DynamicVertexBuffer* ring = nullptr;
    uint32_t  ringBytes = kInitialBlockBytes;
    // Method 1 (and the ring, which is also on the list).
    DynamicVertexBuffer* head = nullptr;
    DynamicVertexBuffer* tail = nullptr;
    uint32_t  poolMinVertices = kPoolMinVertices;
    // Method 2.
    uint8_t*  block = nullptr;
    uint32_t  blockBytes = kInitialBlockBytes;
    // Counted in vertices, while blockBytes is in bytes.
    uint32_t  used = 0;
};
Batch g_B;

// The three built-in vertex sizes map to fixed formats. Any other value is taken as the format
// itself, which is how user formats come through the same parameter.
uint32_t FormatOfSize(int size)
{
    switch (size) {
    case 16: return kFVF_XYZ_Diffuse;
    case 24: return kFVF_XYZ_Diffuse_Tex1;
    case 36: return kFVF_XYZ_Normal_Diffuse_Tex1;
    default: return uint32_t(size);
    }
}

void Append(DynamicVertexBuffer* b)
{
    b->prev = g_B.tail;
    b->next = nullptr;
    if (g_B.tail) g_B.tail->next = b;
    else g_B.head = b;
    g_B.tail = b;
}

// The buffer must be on the list. For one that was never appended, both links are null and this
// would empty the head and tail, losing every buffer.
void Unlink(DynamicVertexBuffer* b)
{
    if (b->prev) b->prev->next = b->next;
    else g_B.head = b->next;
    if (b->next) b->next->prev = b->prev;
    else g_B.tail = b->prev;
    b->prev = b->next = nullptr;
}

// Leaves g_B.ring and g_B.current alone, so a caller that destroys the buffer behind them has to
// reset them.
void Destroy(DynamicVertexBuffer* b)
{
    if (!b) return;
    Unlink(b);
    GR_VB_Release(b);
    delete b;
}

// The vertex layout of a format value: a user format's declaration, else the FVF.
void SetLayout(GfxDevice* dev, uint32_t format)
{
    if (format & kUserFormatBit) dev->SetVertexDeclaration(VertexFormat_DeclarationOf(format));
    else dev->SetFVF(format);
}

bool StatesDirty() { return g_RenderStateCache.DirtyMask() != 0; }

// Compares in the unit each source counts in: the block in vertices times stride, the ring in
// bytes, a pool buffer in vertices. With a stride of 24 and a block of 294912 bytes, 12000 used
// vertices leave room for 288 more. The sums are 64-bit so a huge count cannot wrap and seem to
// fit.
bool HasRoom(int count)
{
    if (g_VertexBufferMethod == 2)
        return (uint64_t(g_B.used) + uint32_t(count)) * g_B.stride <= g_B.blockBytes;
    DynamicVertexBuffer* b = g_B.current;
    if (!b) return false;
    if (b->flags & DynamicVertexBuffer::kByteCounted)
        return uint64_t(b->pos) + uint64_t(uint32_t(count)) * g_B.stride <= b->capacity;
    return uint64_t(b->pos) + uint32_t(count) <= b->capacity;
}

// Draws count vertices of the open batch from the current source.
void DrawBatch(int kind, uint32_t count, const void* userVertices, uint32_t streamOffset,
               DynamicVertexBuffer* buffer)
{
    int primitives = GR_PrimitiveCount(kind, int(count));
    // Relies on the triangle kinds having the highest values, so that points and lines are left
    // out.
    if (kind >= kBatchTriangles && primitives > 0) g_BatchStats.triangles += uint64_t(primitives);
    GfxDevice* dev = g_pD3DDevice;
    if (primitives <= 0 || !dev) return;
    if (userVertices) {
        SetLayout(dev, g_B.format);
        dev->DrawPrimitiveUP(GfxPrimitive(kind), uint32_t(primitives), userVertices, g_B.stride);
    } else {
        // The ring holds runs of every vertex size; a pool buffer has its own format.
        const bool ring = (buffer->flags & DynamicVertexBuffer::kByteCounted) != 0;
        SetLayout(dev, ring ? g_B.format : buffer->format);
        // The offset is in bytes and moves the stream to the batch's first vertex, which is why
        // the draw itself starts at vertex 0.
        dev->SetStreamSource(0, buffer->buffer, streamOffset, ring ? g_B.stride : buffer->stride);
        dev->DrawPrimitive(GfxPrimitive(kind), 0, uint32_t(primitives));
    }
    ++g_BatchStats.drawCalls;
}

}  // namespace

// Adds up the bytes of the parts named by the format bits: 0x142 gives 12 + 4 + 8 = 24, and 0x152
// adds a 12-byte normal for 36. User formats are looked up instead.
uint32_t GR_VertexStride(uint32_t format)
{
    if (format & kUserFormatBit) return VertexFormat_Stride(format);
    uint32_t s = 0;
    if (format & 0x2) s += 12;
    else if (format & 0x4) s += 16;
    if (format & 0x10) s += 12;
    if (format & 0x40) s += 4;
    if (format & 0x100) s += 8;
    if ((format & 0x4002) == 0x4002) s += 16;
    return s;
}

// Incomplete primitives are dropped: 7 vertices make 2 separate triangles, or 5 in a strip. Strips
// and fans can go to zero or below, 1 vertex giving -1, so callers must test for a positive
// result.
int GR_PrimitiveCount(int kind, int count)
{
    switch (kind) {
    case kBatchPoints: return count;
    case kBatchLines: return count / 2;
    case kBatchLineStrip: return count - 1;
    case kBatchTriangles: return count / 3;
    case kBatchTriangleStrip:
    case kBatchTriangleFan: return count - 2;
    default: return 0;
    }
}

// Capacity is in bytes for a byte-counted buffer and in vertices otherwise. The new buffer is not
// on the list; the caller owns it. Null comes back when both attempts fail or there is no device.
DynamicVertexBuffer* GR_VB_Create(uint32_t format, uint32_t capacity, bool dynamic, bool byteCounted)
{
    GfxDevice* dev = g_pD3DDevice;
    auto* b = new DynamicVertexBuffer;
    b->format = format;
    b->stride = GR_VertexStride(format);
    b->capacity = capacity;
    uint32_t bytes = byteCounted ? capacity : capacity * b->stride;
    uint32_t fvf = ((format & kUserFormatBit) || byteCounted) ? 0 : format;
    GfxResult r = GfxResult::InvalidCall;
    if (dev) {
        if (dynamic)
            r = dev->CreateVertexBuffer(bytes, GfxUsage_Dynamic | GfxUsage_WriteOnly, fvf, GfxPool::SystemMem,
                                        &b->buffer);
        else
            r = dev->CreateVertexBuffer(bytes, GfxUsage_WriteOnly, fvf, GfxPool::Managed, &b->buffer);
        if (r == GfxResult::Ok) {
            // Set only if the dynamic request itself succeeded. The fallback buffer below is not
            // dynamic, and the flag keeps GR_VB_Lock from using discard or no-overwrite on it.
            if (dynamic) b->flags |= DynamicVertexBuffer::kDynamic;
        } else {
            r = dev->CreateVertexBuffer(bytes, GfxUsage_WriteOnly, fvf, GfxPool::Default, &b->buffer);
        }
    }
    if (r != GfxResult::Ok) {
        char text[256];
        snprintf(text, sizeof text,
                 "Fatal Error: Can not create vertex buffer of size %d bytes\n%d vertex buffers allocated with total size of %d KB\n",
                 int(bytes), int(g_BatchStats.buffersCreated), int(g_BatchStats.bufferBytes / 1024));
        Error_Show_Action(text, true);
        delete b;
        return nullptr;
    }
    if (byteCounted) b->flags |= DynamicVertexBuffer::kByteCounted;
    ++g_BatchStats.buffersCreated;
    g_BatchStats.bufferBytes += bytes;
    return b;
}

// Maps the buffer from its current position on and records that position in start, so a batch
// covers start up to pos. A buffer already locked keeps its old start. After a failed lock the
// pointer is null and kLocked stays clear.
void GR_VB_Lock(DynamicVertexBuffer* b)
{
    if (!b || !b->buffer || (b->flags & DynamicVertexBuffer::kLocked)) return;
    const bool bytes = (b->flags & DynamicVertexBuffer::kByteCounted) != 0;
    const bool dynamic = (b->flags & DynamicVertexBuffer::kDynamic) != 0;
    uint32_t flags = 0;
    // The first lock of a pool buffer in a frame may discard, because GR_Batch_NewFrame has
    // rewound it. The ring is never rewound there, so its choice rests on the position alone.
    if (!bytes && !(b->flags & DynamicVertexBuffer::kLockedThisFrame)) {
        if (dynamic) flags = GfxLock_Discard;
        b->flags |= DynamicVertexBuffer::kLockedThisFrame;
    } else if (dynamic) {
        // No-overwrite promises the device that earlier vertices stay untouched, which holds since
        // writing goes on behind them. At position 0 they would be overwritten, so the old
        // contents are discarded instead.
        flags = b->pos != 0 ? GfxLock_NoOverwrite : GfxLock_Discard;
    }
    if (bytes) b->flags |= DynamicVertexBuffer::kLockedThisFrame;
    b->start = b->pos;
    uint32_t offset = bytes ? b->pos : b->pos * b->stride;
    void* p = nullptr;
    if (b->buffer->Lock(offset, 0, &p, flags) != GfxResult::Ok) {
        b->locked = nullptr;
        return;
    }
    b->locked = static_cast<uint8_t*>(p);
    b->flags |= DynamicVertexBuffer::kLocked;
}

void GR_VB_Unlock(DynamicVertexBuffer* b)
{
    if (!b || !(b->flags & DynamicVertexBuffer::kLocked)) return;
    if (b->buffer) b->buffer->Unlock();
    b->flags &= ~DynamicVertexBuffer::kLocked;
    b->locked = nullptr;
}

// Frees the device buffer but not the struct, which its owner must delete. A second call does
// nothing.
void GR_VB_Release(DynamicVertexBuffer* b)
{
    if (!b) return;
    GR_VB_Unlock(b);
    if (b->buffer) b->buffer->Release();
    b->buffer = nullptr;
}

bool GR_VB_Fill(DynamicVertexBuffer* b, const void* data, uint32_t bytes)
{
    if (!b || !b->buffer || (b->flags & DynamicVertexBuffer::kLocked)) return false;
    uint32_t length = b->buffer->Length();
    // Data beyond the buffer's length is dropped without an error: 1000 bytes into a 600-byte
    // buffer copies 600.
    if (bytes > length) bytes = length;
    void* p = nullptr;
    uint32_t flags = (b->flags & DynamicVertexBuffer::kDynamic) ? uint32_t(GfxLock_Discard) : 0u;
    if (b->buffer->Lock(0, 0, &p, flags) != GfxResult::Ok) {
        Error_Show_Action("Error: Could not update vertex buffer", false);
        return false;
    }
    std::memcpy(p, data, bytes);
    if (b->buffer->Unlock() != GfxResult::Ok) {
        Error_Show_Action("Error: Could not unlock vertex buffer", false);
        return false;
    }
    return true;
}

// Returns space for count vertices, valid for writing until the batch is drawn. It is null if a
// buffer cannot be created or locked, so callers must check. A negative count is treated as zero.
void* GR_Batch_Alloc(int kind, CTexture* texture, int size, int count)
{
    if (count < 0) count = 0;
    // Vertices can join only if one draw call can cover them all: same texture, kind and size, no
    // changed render state waiting, a batch that is not closed, and room left.
    if (texture == g_B.texture && kind == g_B.kind && size == g_B.size && !g_B.closed && !StatesDirty() &&
        HasRoom(count)) {
        uint8_t* p;
        if (g_VertexBufferMethod == 2) {
            p = g_B.block + size_t(g_B.used) * g_B.stride;
            g_B.used += uint32_t(count);
        } else {
            DynamicVertexBuffer* b = g_B.current;
            if (b->flags & DynamicVertexBuffer::kByteCounted) {
                // The mapped pointer stands for start, not for the buffer's beginning. With start
                // 2400 and pos 2880 the new vertices go 480 bytes in.
                p = b->locked + (b->pos - b->start);
                b->pos += uint32_t(count) * g_B.stride;
            } else {
                p = b->locked + size_t(b->pos - b->start) * g_B.stride;
                b->pos += uint32_t(count);
            }
        }
        return p;
    }

    // Must precede the assignments below, since the pending batch is described by the very fields
    // they overwrite.
    GraphicsFlush();
    g_B.kind = kind;
    g_B.texture = texture;
    g_B.size = size;
    g_B.format = FormatOfSize(size);
    g_B.stride = GR_VertexStride(g_B.format);
    const uint64_t need = uint64_t(uint32_t(count)) * g_B.stride;

    uint8_t* p = nullptr;
    if (g_VertexBufferMethod == 2) {
        // The old contents need no copy because the flush above came first. The size then doubles
        // until it fits: 700000 bytes take it from 294912 over 589824 to 1179648.
        if (g_B.block && g_B.blockBytes < need) {
            MEM_FREE(g_B.block);
            g_B.block = nullptr;
        }
        if (!g_B.block) {
            while (g_B.blockBytes < need) g_B.blockBytes *= 2;
            g_B.block = static_cast<uint8_t*>(MEM_ALLOC(g_B.blockBytes));
        }
        g_B.used = uint32_t(count);
        p = g_B.block;
    } else {
        DynamicVertexBuffer* b = nullptr;
        if (g_VertexBufferMethod == 0) {
            if (g_B.ring && g_B.ringBytes < need) {
                Destroy(g_B.ring);
                g_B.ring = nullptr;
            }
            if (!g_B.ring) {
                while (g_B.ringBytes < need) g_B.ringBytes *= 2;
                g_B.ring = GR_VB_Create(g_B.format, g_B.ringBytes, true, true);
                if (!g_B.ring) return nullptr;
                Append(g_B.ring);
                g_B.ring->stamp = g_BatchFrame - 7;
            }
            b = g_B.ring;
            // Wraps to the start when the rest is too short; at position 0 the lock then discards.
            // With a capacity of 294912, a request for 7200 bytes at 290000 wraps.
            if (uint64_t(b->pos) + need > b->capacity) b->pos = 0;
        } else {
            for (DynamicVertexBuffer* n = g_B.head; n; n = n->next) {
                // The stride too: a user format's id may name another layout by now.
                if (n->format != g_B.format || n->stride != g_B.stride ||
                    (n->flags & DynamicVertexBuffer::kByteCounted))
                    continue;
                if (n->capacity - n->pos < uint32_t(count)) continue;
                // Lets a buffer rest after the frame it was used in: one stamped in frame 10 is
                // eligible again from frame 15. The stamp changes only in GR_Batch_NewFrame, so
                // further batches of the same frame can still share it.
                if (!(n->stamp + 4 < g_BatchFrame)) continue;
                b = n;
                break;
            }
            if (!b) {
                uint32_t cap = uint32_t(count) > g_B.poolMinVertices ? uint32_t(count) : g_B.poolMinVertices;
                b = GR_VB_Create(g_B.format, cap, true, false);
                if (!b) return nullptr;
                Append(b);
                // Old enough to pass the age test at once: in frame 10 the stamp is 3, and 3 + 4
                // is below 10.
                b->stamp = g_BatchFrame - 7;
            }
        }
        g_B.current = b;
        // Has to come before the position moves, because the lock takes start from it.
        GR_VB_Lock(b);
        p = b->locked;
        if (b->flags & DynamicVertexBuffer::kByteCounted) b->pos += uint32_t(need);
        else b->pos += uint32_t(count);
    }
    // Appending to a strip or fan would connect the shapes: two strips of 4 vertices are 4
    // triangles, but one of 8 is 6.
    g_B.closed = (kind == kBatchLineStrip || kind == kBatchTriangleStrip || kind == kBatchTriangleFan);
    return p;
}

void GR_Batch_DrawPending()
{
    if (g_B.kind != kBatchKindNone) {
        DynamicVertexBuffer* b = g_B.current;
        const bool block = g_VertexBufferMethod == 2;
        if (!block && b && !(b->flags & DynamicVertexBuffer::kByteCounted) && b->pos > g_BatchStats.highestPosition)
            g_BatchStats.highestPosition = b->pos;
        GR_D3D_SetTexture(g_BaseTextureStage, g_B.texture == kNoTextureMarker ? nullptr : g_B.texture);
        if (block) {
            DrawBatch(g_B.kind, g_B.used, g_B.block, 0, nullptr);
            g_B.used = 0;
        } else if (b) {
            // The device must not draw from a buffer that is still mapped.
            GR_VB_Unlock(b);
            if (b->flags & DynamicVertexBuffer::kByteCounted) {
                DrawBatch(g_B.kind, (b->pos - b->start) / g_B.stride, nullptr, b->start, b);
            } else {
                DrawBatch(g_B.kind, b->pos - b->start, nullptr, b->start * b->stride, b);
                // Marks the buffer as full so the pool search passes over it until the next frame
                // rewinds it.
                if (g_bOneBatchPerBuffer && g_VertexBufferMethod == 1) b->pos = b->capacity;
            }
        }
    }
    // Reset even when nothing was drawn, so the next allocation opens a new batch.
    g_B.kind = kBatchKindNone;
    g_B.closed = true;
    g_B.texture = kNoTextureMarker;
    g_B.size = 0;
}

// Gives back the last vertices of the pending batch, for callers that reserved more than they
// wrote. It stops at the batch's start: with start 100 and pos 160, returning 20 leaves 140 and
// returning 80 leaves 100.
void GR_Batch_Unalloc(int count)
{
    if (g_B.kind == kBatchKindNone || count <= 0) return;
    if (g_VertexBufferMethod == 2) {
        g_B.used = uint32_t(count) > g_B.used ? 0 : g_B.used - uint32_t(count);
        return;
    }
    DynamicVertexBuffer* b = g_B.current;
    if (!b) return;
    uint32_t back = (b->flags & DynamicVertexBuffer::kByteCounted) ? uint32_t(count) * g_B.stride : uint32_t(count);
    b->pos = back > b->pos - b->start ? b->start : b->pos - back;
}

void GR_Batch_NewFrame()
{
    g_BatchStats.triangles = 0;
    for (DynamicVertexBuffer* b = g_B.head; b; b = b->next) {
        GR_VB_Unlock(b);
        if (b->flags & DynamicVertexBuffer::kLockedThisFrame) {
            // The ring keeps its position across frames and only wraps when full.
            if (!(b->flags & DynamicVertexBuffer::kByteCounted)) b->pos = 0;
            b->stamp = g_BatchFrame;
            b->flags &= ~DynamicVertexBuffer::kLockedThisFrame;
        }
    }
    // Comes after the loop, so buffers carry the number of the frame that used them.
    ++g_BatchFrame;
    g_B.current = nullptr;
    g_B.kind = kBatchKindNone;
    g_B.closed = true;
    g_B.texture = kNoTextureMarker;
    if (g_bOneBatchPerBuffer) g_B.poolMinVertices = kPoolMinVerticesWorkaround;
}

// Drops the pending vertices without drawing them; flush first if they are to appear.
void GR_Batch_Close()
{
    g_B.current = nullptr;
    g_B.kind = kBatchKindNone;
    g_B.closed = true;
    g_B.texture = kNoTextureMarker;
}

// Draws a caller's own buffer from its first vertex; ownership stays with the caller. The flush
// keeps the drawing order and has to come before the texture is set, as drawing the pending batch
// sets its own.
void GR_Batch_SubmitBuffer(int kind, int count, CTexture* texture, DynamicVertexBuffer* buffer)
{
    if (!buffer || count <= 0) return;
    GraphicsFlush();
    GR_D3D_SetTexture(g_BaseTextureStage, texture);
    int primitives = GR_PrimitiveCount(kind, count);
    if (primitives <= 0) return;
    GR_VB_Unlock(buffer);
    GfxDevice* dev = g_pD3DDevice;
    if (!dev || !buffer->buffer) return;
    if (kind >= kBatchTriangles) g_BatchStats.triangles += uint64_t(primitives);
    SetLayout(dev, buffer->format);
    dev->SetStreamSource(0, buffer->buffer, 0, buffer->stride);
    dev->DrawPrimitive(GfxPrimitive(kind), 0, uint32_t(primitives));
    ++g_BatchStats.drawCalls;
}

void GR_Batch_SetMethod(int method)
{
    // Runs under the old method, which GR_Batch_DrawPending reads to find the vertices. Storage of
    // the old method is kept until GR_Batch_FreeAll.
    GraphicsFlush();
    if (method < 0 || method > 2) method = 0;
    g_VertexBufferMethod = method;
    g_B.current = nullptr;
}

void GR_Batch_FreeAll()
{
    g_B.kind = kBatchKindNone;
    g_B.closed = true;
    g_B.texture = kNoTextureMarker;
    g_B.current = nullptr;
    while (g_B.head) Destroy(g_B.head);
    // Only cleared, because the ring was on the list and the loop has already destroyed it.
    g_B.ring = nullptr;
    g_B.ringBytes = kInitialBlockBytes;
    if (g_B.block) MEM_FREE(g_B.block);
    g_B.block = nullptr;
    g_B.blockBytes = kInitialBlockBytes;
    g_B.used = 0;
    g_B.poolMinVertices = kPoolMinVertices;
}

// To be called while the texture still exists: a pending batch that uses it is drawn now, which
// also removes the pointer from g_B.
void GR_Batch_ForgetTexture(const CTexture* texture)
{
    if (texture && g_B.texture == texture) GR_Batch_DrawPending();
}

// Null means either an untextured batch or none at all; GR_Batch_CurrentKind tells them apart.
CTexture* GR_Batch_CurrentTexture() { return g_B.texture == kNoTextureMarker ? nullptr : g_B.texture; }
int GR_Batch_CurrentKind() { return g_B.kind; }
