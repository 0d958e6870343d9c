/*
 * Keeps buffers in a growing array where a null slot means a free id. Creating, wrapping and
 * adopting take a slot from Buffer_AllocSlot and fill it at once; deleting and detaching empty it,
 * so the id can later name another buffer. The pool owns what its slots hold until Buffer_Detach
 * hands a buffer over.
 */
#include "files/Buffer_Pool.h"

#include "core/Error.h"
#include "core/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <new>

BufferPool g_Buffers;

bool BufferSurface_None(int) { return false; }
bool BufferSurface_NoSize(int, int*, int*) { return false; }
uint32_t* BufferSurface_NoRead(int) { return nullptr; }
bool BufferSurface_NoWrite(int, const uint32_t*) { return false; }
BufferSurfaceHost g_BufferSurfaceHost = {BufferSurface_None, BufferSurface_NoSize, BufferSurface_NoRead,
                                         BufferSurface_NoWrite};
bool (*g_pfnBufferVertexSource)(int id, BufferVertexSource& out) = BufferVertex_None;

IBuffer* Buffer_Lookup(int id)
{
    if (id < 0 || id >= g_Buffers.count) return nullptr;
    return g_Buffers.slots[id];
}

// The slot is not reserved: it stays null until the caller stores a buffer, so a second call
// before that returns the same id.
int Buffer_AllocSlot()
{
    for (int i = 0; i < g_Buffers.count; ++i)
        if (!g_Buffers.slots[i]) return i;
    const int old = g_Buffers.count;
    const int grown = old == 0 ? 32 : old * 2;
    auto** slots = static_cast<IBuffer**>(std::realloc(g_Buffers.slots, sizeof(IBuffer*) * size_t(grown)));
    if (!slots) MemoryManager_OutOfMemory(sizeof(IBuffer*) * size_t(grown));
    // realloc leaves the added part unset, and null is what marks a free slot. Growing from 32 to
    // 64 clears slots 32 to 63 and returns 32.
    std::memset(slots + old, 0, sizeof(IBuffer*) * size_t(grown - old));
    g_Buffers.slots = slots;
    g_Buffers.count = grown;
    return old;
}

int Buffer_Create(int size, int kind, int alignment)
{
    if (kind < buffer_fixed || kind > buffer_vbuffer) {
        Runtime_Error("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                      "buffer_vbuffer");
        return -1;
    }
    const int id = Buffer_AllocSlot();
    if (kind == buffer_fast) g_Buffers.slots[id] = new Buffer_Fast(size, kind, alignment);
    else g_Buffers.slots[id] = new Buffer_Standard(size, kind, alignment);
    return id;
}

int Buffer_WrapMemory(void* data, int size, bool owns)
{
    auto* buffer = new Buffer_Standard();
    buffer->InitWrap(data, size, buffer_fixed, 1, owns);
    return Buffer_Adopt(buffer);
}

int Buffer_Adopt(IBuffer* buffer)
{
    const int id = Buffer_AllocSlot();
    g_Buffers.slots[id] = buffer;
    return id;
}

void Buffer_Delete(int id)
{
    IBuffer* buffer = Buffer_Lookup(id);
    if (!buffer) return;
    // The slot is emptied before the destructor runs, so a lookup of the id meanwhile gives null.
    g_Buffers.slots[id] = nullptr;
    delete buffer;
}

IBuffer* Buffer_Detach(int id)
{
    IBuffer* buffer = Buffer_Lookup(id);
    if (buffer) g_Buffers.slots[id] = nullptr;
    return buffer;
}

void Buffer_FreeAll()
{
    for (int i = 0; i < g_Buffers.count; ++i) {
        delete g_Buffers.slots[i];
        g_Buffers.slots[i] = nullptr;
    }
    std::free(g_Buffers.slots);
    // With slots null and count 0 again, the next allocation calls realloc on null, which
    // allocates afresh, and starts over with 32 slots.
    g_Buffers = BufferPool{};
}
