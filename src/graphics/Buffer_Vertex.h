// Vertex buffers that scripts build: vertex_begin opens a buffer for writing
// in a vertex format, the writers append the elements of each vertex,
// vertex_end closes it and vertex_submit draws it through the batch. A buffer
// can be frozen into a static device buffer, and made from the bytes of a
// byte buffer.
//
// The writers exist twice: the checked set validates every call and places
// each value at its element, the fast set appends values in call order and
// trusts the caller; release mode (runtime/ReleaseMode.h) switches between
// them through VertexBuffer_SetWriterChecks.
#pragma once
#include <cstdint>

class CVertexFormat;
class CTexture;
struct DynamicVertexBuffer;

class CVertexBuffer {
public:
    uint8_t* data = nullptr;         // memory manager block; freed by a freeze
    uint32_t capacity = 0;           // bytes of the block (kept after a freeze)
    uint32_t length = 0;             // bytes of completed vertices, or of values written (fast set)
    uint32_t writtenBits = 0;        // usage bits of the vertex being written (checked set)
    uint32_t elementCursor = 0;      // elements of the vertex being written (fast set)
    uint32_t elementCount = 0;       // the writing format's, copied at vertex_begin
    uint32_t vertexCount = 0;
    bool     frozen = false;
    uint32_t frozenVertices = 0;     // vertices in the device buffer
    DynamicVertexBuffer* device = nullptr;   // static device buffer of a frozen buffer
    CVertexFormat* writingFormat = nullptr;  // between vertex_begin and vertex_end (a reference)
    CVertexFormat* finalFormat = nullptr;    // of the last vertex_end; draws (a reference)

    ~CVertexBuffer();
    // Grows the block (capacity + capacity / 2 + stride, as often as needed)
    // until need bytes fit; false when the size would pass 32 bits.
    bool Reserve(uint64_t need, uint32_t stride);
    // Vertices that a draw may take: whole vertices of the final format that
    // the written bytes hold, at most the vertex count.
    uint32_t DrawableVertices() const;
};

// The table: slots of buffers; the id is the slot.
extern CVertexBuffer** g_VertexBuffers;
extern int             g_VertexBufferSlots;

constexpr uint32_t kVertexBufferDefaultBytes = 32768;
constexpr uint32_t kVertexBufferMinBytes = 256;
// The most a new buffer takes before anything is written: a larger size asked
// of vertex_create_buffer_ext starts here and grows as vertices are written,
// so that a size alone cannot take gigabytes.
constexpr uint32_t kVertexBufferMaxFirstBytes = 16u << 20;

// A new buffer of that many cleared bytes; its id.
int  VertexBuffer_Create(uint32_t bytes);
CVertexBuffer* GR_VertexBuffer_Get(int id);
bool VertexBuffer_Delete(int id);
// Copies the data into a static device buffer; false (and the buffer as it
// was) when the device buffer cannot be made or the buffer has no final format.
bool VertexBuffer_Freeze(CVertexBuffer* buffer);
// Draws a buffer that has a final format: a frozen one at once from its device
// buffer, another through the batch.
void VertexBuffer_Submit(CVertexBuffer* buffer, int kind, CTexture* texture);
// Device shut-down: every device buffer goes.
void VertexBuffer_ReleaseAllDevice();
// End of a run: every buffer and the table go.
void VertexBuffer_FreeAll();
// Installs the checked (true) or fast (false) writers, submit and freeze.
void VertexBuffer_SetWriterChecks(bool checked);

// The byte buffers that vertex_create_buffer_from_buffer(_ext) read, as the
// buffer pool hands them over: the bytes, their size and used size, and
// whether the buffer wraps. Until the pool connects a look-up none exists.
struct VertexSourceBytes {
    const uint8_t* data = nullptr;
    int64_t        size = 0;
    int64_t        used = 0;
    bool           wraps = false;
};
inline bool VertexBuffer_NoByteBuffers(int, VertexSourceBytes&) { return false; }
extern bool (*g_pfnVertexSourceBytes)(int id, VertexSourceBytes& out);

// Copies count bytes from src (offset, wrapping round its size when wraps,
// else clamped into it and cut to what is left) to dst; returns the bytes copied.
uint64_t VertexBuffer_CopySource(uint8_t* dst, uint64_t count, const VertexSourceBytes& src, int64_t offset);

// vertex_* builtins (Function_VertexBuffer.cpp).
void InitVertexBufferFunctions();
