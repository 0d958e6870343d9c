/*
 * Keeps a table of vertex buffers addressed by slot number and turns their written bytes into
 * draws. A buffer starts as a memory block that Reserve enlarges; freezing moves its whole
 * vertices into a static device buffer and frees the block. Submitting picks the route: vertices
 * in memory are copied into the batch, frozen ones are handed over as a device buffer, and a
 * buffer whose format has lost its id bypasses the batch. Both freezing and submitting need a
 * final format, and both take their vertex count from DrawableVertices.
 */
#include "graphics/Buffer_Vertex.h"

#include <algorithm>
#include <cstring>

#include "core/MemoryManager.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_VertexFormat.h"
#include "platform/gfx/GfxDevice.h"

CVertexBuffer** g_VertexBuffers = nullptr;
int             g_VertexBufferSlots = 0;
// Starts at a function that finds nothing, so a caller can call it without testing for null.
bool (*g_pfnVertexSourceBytes)(int id, VertexSourceBytes& out) = VertexBuffer_NoByteBuffers;

namespace {

constexpr int kFirstTableSlots = 32;

// Releases the device buffer first, then the node that holds it, and nulls the caller's pointer so
// that a second call does nothing.
void FreeDeviceNode(DynamicVertexBuffer*& node)
{
    if (!node) return;
    GR_VB_Release(node);
    delete node;
    node = nullptr;
}

// Draws without the batch: for a buffer whose format is no longer the one its
// id names in the table (deleted, perhaps reused), so the batch's look-up by
// id would give another layout. Either memory (vertices) or a device buffer.
void DrawDirect(int kind, uint32_t count, CTexture* texture, const CVertexFormat* format,
                GfxVertexDeclaration* declaration, const uint8_t* vertices, DynamicVertexBuffer* node)
{
    // Flushed before any state changes, so that vertices already batched are drawn ahead of this
    // buffer and with their own state.
    GraphicsFlush();
    GR_D3D_SetTexture(0, texture);
    const int primitives = GR_PrimitiveCount(kind, int(count));
    GfxDevice* dev = g_pD3DDevice;
    if (primitives <= 0 || !dev) return;
    if (node && !node->buffer) return;
    if (kind >= kBatchTriangles) g_BatchStats.triangles += uint64_t(primitives);
    dev->SetVertexDeclaration(declaration);
    if (vertices) {
        dev->DrawPrimitiveUP(GfxPrimitive(kind), uint32_t(primitives), vertices, format->stride);
    } else {
        dev->SetStreamSource(0, node->buffer, 0, format->stride);
        dev->DrawPrimitive(GfxPrimitive(kind), 0, uint32_t(primitives));
    }
    ++g_BatchStats.drawCalls;
}

}  // namespace

CVertexBuffer::~CVertexBuffer()
{
    if (data) MEM_FREE(data);
    FreeDeviceNode(device);
    // The buffer holds its own references, which is why a format deleted from the table can still
    // be used to draw here.
    VertexFormat_Release(writingFormat);
    VertexFormat_Release(finalFormat);
}

bool CVertexBuffer::Reserve(uint64_t need, uint32_t stride)
{
    if (need <= capacity) return true;
    if (need > UINT32_MAX) return false;
    uint64_t size = capacity;
    while (size < need) {
        // Computed in 64 bits so that growth cannot wrap. With capacity 100, stride 20 and need
        // 200, the size goes 100, 170, 275.
        const uint64_t next = size + size / 2 + stride;
        // With stride 0, a size of 0 or 1 would not grow and the loop would never end; the 16
        // bytes keep it moving.
        size = next > size ? next : size + 16;
    }
    // The last step may overshoot 32 bits; cutting it back still leaves room, since need was
    // checked against the same limit.
    size = std::min<uint64_t>(size, UINT32_MAX);
    void* block = data;
    MemoryManager_SetLength(&block, size_t(size), __FILE__, __LINE__);
    data = static_cast<uint8_t*>(block);
    capacity = uint32_t(size);
    return true;
}

uint32_t CVertexBuffer::DrawableVertices() const
{
    const uint32_t stride = finalFormat ? finalFormat->stride : 0;
    if (stride == 0) return 0;
    // A partly written vertex is dropped: 70 bytes at stride 24 give 2 vertices, even if
    // vertexCount is 3.
    return std::min(vertexCount, length / stride);
}

int VertexBuffer_Create(uint32_t bytes)
{
    // The lowest free slot is taken, so the id of a deleted buffer is given out again.
    int slot = 0;
    while (slot < g_VertexBufferSlots && g_VertexBuffers[slot]) ++slot;
    if (slot == g_VertexBufferSlots) {
        const int slots = g_VertexBufferSlots ? g_VertexBufferSlots * 2 : kFirstTableSlots;
        MemoryManager_SetLengthT(g_VertexBuffers, size_t(slots), __FILE__, __LINE__);
        g_VertexBufferSlots = slots;
    }
    auto* b = new CVertexBuffer;
    // The block is never empty, so that a buffer of 0 bytes still has one.
    b->data = static_cast<uint8_t*>(MEM_ALLOC(std::max<uint32_t>(bytes, 16)));
    b->capacity = bytes;
    g_VertexBuffers[slot] = b;
    return slot;
}

CVertexBuffer* GR_VertexBuffer_Get(int id)
{
    if (id < 0 || id >= g_VertexBufferSlots) return nullptr;
    return g_VertexBuffers[id];
}

bool VertexBuffer_Delete(int id)
{
    CVertexBuffer* b = GR_VertexBuffer_Get(id);
    if (!b) return false;
    g_VertexBuffers[id] = nullptr;
    delete b;
    return true;
}

bool VertexBuffer_Freeze(CVertexBuffer* b)
{
    if (!b || b->frozen || b->writingFormat || !b->finalFormat) return false;
    CVertexFormat* f = b->finalFormat;
    const uint32_t vertices = b->DrawableVertices();
    // Cannot overflow, because the vertex count was derived from length / stride and the product
    // is at most length.
    const uint32_t bytes = vertices * f->stride;
    DynamicVertexBuffer* node = nullptr;
    if (bytes > 0) {
        // Counted in bytes, so that its size does not depend on looking the
        // format up by id (the id may name another format by now).
        node = GR_VB_Create(uint32_t(f->id), bytes, false, true);
        if (!node) return false;
        node->format = uint32_t(f->id);
        node->stride = f->stride;
        if (!GR_VB_Fill(node, b->data, bytes)) {
            FreeDeviceNode(node);
            return false;
        }
    }
    // The node is null when there are no whole vertices; the buffer still counts as frozen, and
    // submitting it draws nothing.
    b->device = node;
    b->frozenVertices = vertices;
    b->frozen = true;
    // Freed only after the device copy has succeeded, so that each failure above leaves the buffer
    // usable from memory.
    MEM_FREE(b->data);
    b->data = nullptr;
    return true;
}

void VertexBuffer_Submit(CVertexBuffer* b, int kind, CTexture* texture)
{
    CVertexFormat* f = b ? b->finalFormat : nullptr;
    if (!f || f->stride == 0) return;   // a format without elements has nothing to draw
    // A declaration the device refused (logged once when it was refused)
    // draws nothing.
    GfxVertexDeclaration* declaration = f->Declaration();
    if (!declaration) return;
    // The batch finds the layout by id, so the id must still lead to this very format object.
    const bool named = VertexFormat_Get(f->id) == f;
    if (b->frozen) {
        if (!b->device) return;
        if (named) GR_Batch_SubmitBuffer(kind, int(b->frozenVertices), texture, b->device);
        else DrawDirect(kind, b->frozenVertices, texture, f, declaration, nullptr, b->device);
        return;
    }
    const uint32_t vertices = b->DrawableVertices();
    if (!named) {
        DrawDirect(kind, vertices, texture, f, declaration, b->data, nullptr);
        return;
    }
    void* room = GR_Batch_Alloc(kind, texture, f->id, int(vertices));
    if (room && vertices) std::memcpy(room, b->data, size_t(vertices) * f->stride);
}

void VertexBuffer_ReleaseAllDevice()
{
    // Only the device buffers go; the nodes stay attached until their CVertexBuffer is deleted.
    for (int i = 0; i < g_VertexBufferSlots; ++i)
        if (CVertexBuffer* b = g_VertexBuffers[i]; b && b->device) GR_VB_Release(b->device);
}

void VertexBuffer_FreeAll()
{
    for (int i = 0; i < g_VertexBufferSlots; ++i) {
        delete g_VertexBuffers[i];
        g_VertexBuffers[i] = nullptr;
    }
    if (g_VertexBuffers) MEM_FREE(g_VertexBuffers);
    g_VertexBuffers = nullptr;
    g_VertexBufferSlots = 0;
}

uint64_t VertexBuffer_CopySource(uint8_t* dst, uint64_t count, const VertexSourceBytes& src, int64_t offset)
{
    if (!dst || !src.data || src.size <= 0 || count == 0) return 0;
    const uint64_t size = uint64_t(src.size);
    if (!src.wraps) {
        // The start is clamped to the last byte, so at least one byte is copied: with size 10,
        // offset 8 and count 5 give 2 bytes, and offset 50 gives 1.
        const uint64_t from = offset < 0 ? 0 : std::min<uint64_t>(uint64_t(offset), size - 1);
        const uint64_t n = std::min(count, size - from);
        std::memcpy(dst, src.data + from, size_t(n));
        return n;
    }
    int64_t from = offset % src.size;
    // The remainder keeps the sign of the offset: with size 10, offset -3 gives -3 and becomes 7.
    // A count of 5 then takes 3 bytes from 7 and 2 from the start.
    if (from < 0) from += src.size;
    uint64_t copied = 0;
    while (copied < count) {
        const uint64_t n = std::min(count - copied, size - uint64_t(from));
        std::memcpy(dst + copied, src.data + from, size_t(n));
        copied += n;
        from = 0;
    }
    return copied;
}
