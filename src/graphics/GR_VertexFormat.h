// Vertex formats: the element layouts that scripts build for their own vertex
// buffers (vertex_format_begin, the vertex_format_add_* builtins,
// vertex_format_end). A format's id is its table slot with bit 24 set, and
// the id is accepted wherever the batch expects a vertex kind: the batch takes
// its stride and its device declaration from here.
//
// A format is shared: the table holds one reference and every vertex buffer
// that was begun or ended in it holds another, so deleting a format frees its
// id at once while the buffers written in it keep drawing with its layout.
#pragma once
#include <cstdint>

class GfxVertexDeclaration;

// Element types (the numbers scripts pass to vertex_format_add_custom).
enum : int {
    kVFTypeFloat1 = 1, kVFTypeFloat2 = 2, kVFTypeFloat3 = 3, kVFTypeFloat4 = 4, kVFTypeColour = 5,
    kVFTypeUByte4 = 6,
};
// Element usages (1 to 14).
enum : int {
    kVFUsagePosition = 1, kVFUsageColour = 2, kVFUsageNormal = 3, kVFUsageTexCoord = 4,
    kVFUsageBlendWeight = 5, kVFUsageBlendIndices = 6, kVFUsageDepth = 13, kVFUsageSample = 14,
};
constexpr int      kVertexFormatMaxElements = 32;   // one usage bit each
constexpr uint32_t kVertexFormatIdBit = 0x1000000;

// Bytes of an element type; 0 outside 1..6.
uint32_t VertexFormat_TypeSize(int type);

struct VertexElement {
    uint32_t offset = 0;   // byte offset within the vertex
    int      type = 0;
    int      usage = 0;
    uint32_t bit = 0;      // the element's usage bit
};

class CVertexFormat {
public:
    int           id = -1;           // slot | kVertexFormatIdBit while in the table
    int           elementCount = 0;
    VertexElement elements[kVertexFormatMaxElements];
    uint32_t      usageMask = 0;
    uint32_t      stride = 0;
    GfxVertexDeclaration* declaration = nullptr;
    bool          declarationRefused = false;   // the device would not make it
    uint32_t      refs = 1;                     // the creator's (then the table's) reference

    ~CVertexFormat();
    // Appends an element after the others; returns the new stride.
    uint32_t AddElement(int type, int usage, uint32_t bit);
    // Builds the device declaration from the elements (usage indices counted
    // per usage as scripts number them). False when there is no device or it
    // refuses the declaration; a refusal is remembered.
    bool CreateDeclaration();
    void ReleaseDeclaration();
    // The declaration, made now when it is missing and has not been refused.
    GfxVertexDeclaration* Declaration();
    // Reverses the byte order of every component of count vertices from start.
    // size < 0: no limit; otherwise without wrap the count is cut to the whole
    // vertices between start and size, and with wrap every byte position is
    // taken modulo size.
    void ByteSwapVertices(uint8_t* data, int count, int64_t start, int64_t size, bool wrap) const;
};

// The format table.
extern CVertexFormat** g_VertexFormats;
extern int             g_VertexFormatCount;

// The format an id names, or null.
CVertexFormat* VertexFormat_Get(int id);
// Puts a format into the first empty slot (or a new one) and sets its id.
void VertexFormat_Register(CVertexFormat* format);
// Empties every slot that holds the format and drops the table's reference.
void VertexFormat_Free(CVertexFormat* format);
// Shared ownership for the vertex buffers.
void VertexFormat_AddRef(CVertexFormat* format);
void VertexFormat_Release(CVertexFormat* format);
// Every format out of the table, and the table itself (shut-down).
void VertexFormat_FreeAll();
// The same and the builder forgotten (game end).
void VertexFormat_Reset();

// What the batch asks of a vertex-kind value with bit 24 set: the stride and
// the declaration of the format in the table under that id (0 and null when
// none is there).
uint32_t              VertexFormat_Stride(uint32_t id);
GfxVertexDeclaration* VertexFormat_DeclarationOf(uint32_t id);

// The builder between vertex_format_begin and vertex_format_end.
extern CVertexFormat* g_VertexFormatBuilding;
extern uint32_t       g_VertexFormatNextBit;

// vertex_format_* builtins (Function_VertexFormat.cpp).
void InitVertexFormatFunctions();
