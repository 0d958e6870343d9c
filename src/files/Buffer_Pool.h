// The pool of byte buffers that scripts and the engine's modules name by
// small integer ids: an id is a slot index. Slots are reused lowest first;
// the array starts empty, takes 32 slots at the first allocation and doubles
// when full; it never shrinks.
//
// Surfaces and vertex buffers belong to the graphics layer above this one:
// the surface transfers and the vertex-buffer builtins reach them through the
// hosts below, which the wiring connects (until then no surface and no vertex
// buffer exists).
#pragma once
#include "files/IBuffer.h"

#include <cstdint>

struct BufferPool {
    IBuffer** slots = nullptr;
    int count = 0;
};
extern BufferPool g_Buffers;

// The buffer of the id, or null (negative, past the slots, an empty slot).
IBuffer* Buffer_Lookup(int id);
// The lowest empty slot, growing the array when none is empty.
int Buffer_AllocSlot();
// A new buffer in a new slot; its id. A kind outside 0..4 is a fatal runtime
// error and gives -1 with no slot taken.
int Buffer_Create(int size, int kind, int alignment);
// A buffer_fixed buffer of alignment 1 over the memory (owned: the buffer
// frees it); its id.
int Buffer_WrapMemory(void* data, int size, bool owns);
// Puts a buffer made elsewhere into a slot; its id.
int Buffer_Adopt(IBuffer* buffer);
// Destroys the buffer of a valid id and empties its slot; other ids do nothing.
void Buffer_Delete(int id);
// Empties the slot of a valid id and hands its buffer back, not destroyed
// (the caller owns it); null for other ids.
IBuffer* Buffer_Detach(int id);
// Every buffer and the array go (end of a run).
void Buffer_FreeAll();

// Surfaces as the transfers see them: pixels are 32-bit words whose bytes
// are blue, green, red, alpha (0xAARRGGBB), w x h rows packed.
struct BufferSurfaceHost {
    bool (*exists)(int surface);
    // Width and height; false when the surface does not exist.
    bool (*size)(int surface, int* width, int* height);
    // A memory-manager block of width x height pixels (the caller frees it), or null.
    uint32_t* (*read)(int surface);
    bool (*write)(int surface, const uint32_t* pixels);
};
bool BufferSurface_None(int);
bool BufferSurface_NoSize(int, int*, int*);
uint32_t* BufferSurface_NoRead(int);
bool BufferSurface_NoWrite(int, const uint32_t*);
extern BufferSurfaceHost g_BufferSurfaceHost;

// A user vertex buffer as the buffer builtins see it.
struct BufferVertexSource {
    const uint8_t* data = nullptr;
    uint32_t vertexCount = 0;
    uint32_t stride = 0;      // bytes of one vertex; 0 without a format
    bool frozen = false;
};
inline bool BufferVertex_None(int, BufferVertexSource&) { return false; }
// False when no vertex buffer has that id.
extern bool (*g_pfnBufferVertexSource)(int id, BufferVertexSource& out);

// buffer_* builtins, in their registration order.
void InitBufferFunctions();
// End of a run: the pool, the open group and its options.
void Buffer_ResetRunState();
