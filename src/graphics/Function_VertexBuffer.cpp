// The vertex_* builtins of vertex buffers. Every error is reported with
// abort. The element writers, vertex_submit and vertex_freeze exist in a
// checked form and a fast one (release mode).
#include "graphics/Buffer_Vertex.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "core/RealConvert.h"
#include "graphics/GR_Batch.h"
#include "graphics/GR_Quads.h"
#include "graphics/GR_Texture.h"
#include "graphics/GR_VertexFormat.h"

namespace {

// Lets scripts build vertex buffers and draw them. vertex_begin attaches a format and clears the
// counters, the writers add one element per call, and vertex_end turns the writing format into the
// final one that the checked vertex_submit and vertex_freeze ask for. The from-buffer builtins
// skip these steps and create a buffer that is already ended. All progress lives in CVertexBuffer:
// the checked writers track a vertex in writtenBits, the fast ones in elementCursor.
// InitVertexBufferFunctions registers the checked forms, and VertexBuffer_SetWriterChecks swaps
// between the two sets.
void Fail(const char* message) { Error_Show_Action(message, true); }

// Reads n arguments without knowing how many were passed, so callers that check the count must do
// so first.
bool AllReal(const RValue* args, int n)
{
    for (int i = 0; i < n; ++i)
        if (args[i].Kind() != VALUE_REAL) return false;
    return true;
}

// An argument as a number without reports: the fast writers convert no
// kinds and check nothing, and the checked ones have made sure of reals.
[[gnu::always_inline]] inline double Num(const RValue& v)
{
    // The raw kind field is compared first because reals are the common case; the switch below
    // goes through Kind() and so lists VALUE_REAL again.
    if (v.kind == VALUE_REAL) [[likely]]
        return v.val;
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return v.val;
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return double(v.v64);
    // Any other kind, such as a string, counts as 0 without a report.
    default: return 0;
    }
}
// The low 32 bits of an argument's integer value (truncated towards zero).
inline uint32_t Bits(const RValue& v)
{
    // A 64-bit integer is taken directly, since a trip through double would lose low bits above
    // 2^53.
    if (v.Kind() == VALUE_INT64) return uint32_t(uint64_t(v.v64));
    // Going through 64 bits keeps words above the signed 32-bit range: 4278190335 arrives as
    // 0xFF0000FF.
    return uint32_t(uint64_t(Real_ToInt64(Num(v))));
}

// ---- the values the writers store (values = the arguments after the buffer)

template <int N>
[[gnu::always_inline]] inline void PutFloats(const RValue* values, uint8_t* out)
{
    for (int i = 0; i < N; ++i) {
        const float f = float(Num(values[i]));
        // memcpy stores the float's bytes without asking for any alignment of out.
        std::memcpy(out + 4 * i, &f, 4);
    }
}
[[gnu::always_inline]] inline void PutColour(const RValue* values, uint8_t* out)
{
    // Colour and alpha are two script arguments but make one 4-byte element.
    const uint32_t word = GR_ColourToARGB(Bits(values[0]), Num(values[1]));
    std::memcpy(out, &word, 4);
}
[[gnu::always_inline]] inline void PutARGB(const RValue* values, uint8_t* out)
{
    // The script supplies the finished word here, so no colour conversion takes place.
    const uint32_t word = Bits(values[0]);
    std::memcpy(out, &word, 4);
}
[[gnu::always_inline]] inline void PutUByte4(const RValue* values, uint8_t* out)
{
    // Only the low 8 bits of each value are kept: 256 is stored as 0 and -1 as 255.
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(Bits(values[i]));
}

using PutFn = void (*)(const RValue*, uint8_t*);

// One writer: the element it fills (usage 0: any usage of the type), its
// argument count and the bytes it stores.
template <int Usage, int Type, int Args, uint32_t Bytes, PutFn Put>
struct Writer {
    // Finds the element's place by type and usage, so the elements of a vertex may be written in
    // any order. Every check comes before the first byte is stored.
    static void Checked(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
    {
        result = RValue_MakeReal(0);
        if (argc != Args) return Fail("VERTEX BUILDER: Illegal argument count");
        if (!AllReal(args, Args)) return Fail("VERTEX BUILDER: Illegal argument type");
        CVertexBuffer* b = GR_VertexBuffer_Get(Real_ToInt32(args[0].val));
        if (!b || b->frozen) return Fail("VERTEX BUILDER: Illegal vertex buffer specified.");
        const CVertexFormat* f = b->writingFormat;
        if (!f) return Fail("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        // Room for a whole vertex is made at its first element, so the remaining elements of that
        // vertex need no further test.
        if (b->writtenBits == 0 && !b->Reserve(uint64_t(b->length) + f->stride, f->stride))
            return Fail("VERTEX BUILDER: vertex buffer too large");
        // Separates the two failures below: the format has no such element, or all of that sort
        // are already filled.
        bool matched = false;
        const VertexElement* slot = nullptr;
        for (int i = 0; i < f->elementCount; ++i) {
            const VertexElement& e = f->elements[i];
            if (e.type != Type || (Usage != 0 && e.usage != Usage)) continue;
            matched = true;
            // A filled element is passed over, so with two texture coordinates in the format the
            // first call fills the first and the second call the second.
            if (b->writtenBits & e.bit) continue;
            slot = &e;
            break;
        }
        if (!slot) {
            return Fail(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                                : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        }
        // length still marks the start of the current vertex, and the element's own offset is
        // added to it. The data pointer is read after Reserve, which may have changed it.
        Put(args + 1, b->data + b->length + slot->offset);
        b->writtenBits |= slot->bit;
        // The vertex counts only once every element is in. With a position of 8 bytes and a colour
        // of 4, the first call leaves length at 0; the second moves it to 12, raises vertexCount
        // to 1 and clears the bits.
        if (b->writtenBits == f->usageMask) {
            ++b->vertexCount;
            b->length += f->stride;
            b->writtenBits = 0;
        }
    }

    // Appends in call order. The one test kept: a buffer in the writing state.
    static void Fast(RValue&, CInstance*, CInstance*, int, RValue* args)
    {
        const int32_t id = Real_ToInt32(Num(args[0]));
        // The unsigned comparison refuses negative ids and ids past the table in one test.
        if (uint32_t(id) >= uint32_t(g_VertexBufferSlots)) return;
        CVertexBuffer* b = g_VertexBuffers[id];
        if (!b || !b->writingFormat) return;
        const uint32_t at = b->length;
        // Added in 64 bits so that the sum cannot wrap before it is compared with the capacity.
        const uint64_t end = uint64_t(at) + Bytes;
        if (end > b->capacity && !b->Reserve(end, b->writingFormat->stride)) [[unlikely]]
            return;
        // The element goes to the next free byte with no look at the format's offsets, so the
        // script must write the elements in the format's order.
        Put(args + 1, b->data + at);
        // Here length grows with each element, while the checked form moves it by a whole stride
        // at the end of a vertex.
        b->length = at + Bytes;
        // The cursor counts calls, not types. In a format of three elements, the third call brings
        // it to 3, which adds a vertex and starts again at 0.
        uint32_t cursor = b->elementCursor + 1;
        if (cursor >= b->elementCount) {
            ++b->vertexCount;
            cursor = 0;
        }
        b->elementCursor = cursor;
    }
};

using WPosition = Writer<kVFUsagePosition, kVFTypeFloat2, 3, 8, PutFloats<2>>;
using WPosition3D = Writer<kVFUsagePosition, kVFTypeFloat3, 4, 12, PutFloats<3>>;
using WColour = Writer<kVFUsageColour, kVFTypeColour, 3, 4, PutColour>;
using WARGB = Writer<kVFUsageColour, kVFTypeColour, 2, 4, PutARGB>;
using WTexCoord = Writer<kVFUsageTexCoord, kVFTypeFloat2, 3, 8, PutFloats<2>>;
using WNormal = Writer<kVFUsageNormal, kVFTypeFloat3, 4, 12, PutFloats<3>>;
using WFloat1 = Writer<0, kVFTypeFloat1, 2, 4, PutFloats<1>>;
using WFloat2 = Writer<0, kVFTypeFloat2, 3, 8, PutFloats<2>>;
using WFloat3 = Writer<0, kVFTypeFloat3, 4, 12, PutFloats<3>>;
using WFloat4 = Writer<0, kVFTypeFloat4, 5, 16, PutFloats<4>>;
using WUByte4 = Writer<0, kVFTypeUByte4, 5, 4, PutUByte4>;

// One writer in both forms. args includes the buffer argument and must agree with the count in the
// Writer type.
struct WriterRow {
    const char*    name;
    BuiltinHandler checked;
    BuiltinHandler fast;
    int            args;
};
// Both registration and the switch between forms walk this table, so a new writer needs its row
// only here.
const WriterRow kWriters[] = {
    {"vertex_position", WPosition::Checked, WPosition::Fast, 3},
    {"vertex_position_3d", WPosition3D::Checked, WPosition3D::Fast, 4},
    {"vertex_colour", WColour::Checked, WColour::Fast, 3},
    {"vertex_argb", WARGB::Checked, WARGB::Fast, 2},
    {"vertex_texcoord", WTexCoord::Checked, WTexCoord::Fast, 3},
    {"vertex_normal", WNormal::Checked, WNormal::Fast, 4},
    {"vertex_float1", WFloat1::Checked, WFloat1::Fast, 2},
    {"vertex_float2", WFloat2::Checked, WFloat2::Fast, 3},
    {"vertex_float3", WFloat3::Checked, WFloat3::Fast, 4},
    {"vertex_float4", WFloat4::Checked, WFloat4::Fast, 5},
    {"vertex_ubyte4", WUByte4::Checked, WUByte4::Fast, 5},
};

// ---- submit and freeze

bool TextureKind(const RValue& v)
{
    // The kinds that can carry a texture id or a page entry value; others make SubmitTexture
    // return null.
    const uint32_t k = v.Kind();
    return k == VALUE_REAL || k == VALUE_PTR || k == VALUE_INT32 || k == VALUE_INT64;
}

// A texture id gives its texture, a page entry value its page; anything else none.
CTexture* SubmitTexture(const RValue& v)
{
    if (!TextureKind(v)) return nullptr;
    const int64_t value = int64_t(reinterpret_cast<intptr_t>(Arg_GetPointer(&v, 0)));
    // Values below kFirstTPageValue are plain ids and are tested for existence before the lookup,
    // so an unknown id means no texture.
    if (value >= 0 && value < kFirstTPageValue) return GR_Texture_Exists(int(value)) ? GR_Texture_Get(int(value)) : nullptr;
    const TPageEntry* e = GR_TPE_FromValue(value);
    return e ? GR_Texture_Get(e->tp) : nullptr;
}

void F_VertexSubmit(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 3) return Fail("vertex_submit: Illegal argument count");
    // Only the buffer and the primitive kind must be reals; the texture has its own, wider test.
    if (!AllReal(args, 2) || !TextureKind(args[2])) return Fail("vertex_submit: Illegal argument type");
    CVertexBuffer* b = GR_VertexBuffer_Get(Real_ToInt32(args[0].val));
    if (!b) return Fail("vertex_submit: Illegal vertex buffer specified.");
    // finalFormat is set by vertex_end or by the from-buffer builtins, so a buffer begun but never
    // ended stops here.
    if (!b->finalFormat) return Fail("vertex_submit: Must finish with vertex_end() before submitting.");
    const int32_t kind = Real_ToInt32(args[1].val);
    if (kind < kBatchPoints || kind > kBatchTriangleStrip) return Fail("vertex_submit: Primitive type error.");
    VertexBuffer_Submit(b, kind, SubmitTexture(args[2]));
}

void F_VertexSubmitFast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(-1);
    CVertexBuffer* b = GR_VertexBuffer_Get(Real_ToInt32(Num(args[0])));
    const int32_t kind = Real_ToInt32(Num(args[1]));
    // An unknown buffer or primitive kind returns without a report, and the result is -1 in either
    // case.
    if (!b || kind < kBatchPoints || kind > kBatchTriangleFan) return;
    VertexBuffer_Submit(b, kind, SubmitTexture(args[2]));
}

void F_VertexFreeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) return Fail("vertex_freeze: Illegal argument count");
    if (!AllReal(args, 1)) return Fail("vertex_freeze: Illegal argument type");
    CVertexBuffer* b = GR_VertexBuffer_Get(Real_ToInt32(args[0].val));
    if (!b || b->frozen) return Fail("vertex_freeze: Illegal vertex buffer specified.");
    // A buffer begun again after an earlier end still has its old finalFormat, so the open writing
    // state needs a test of its own.
    if (b->writingFormat) return Fail("vertex_freeze: must end the vertex builder first");
    // A buffer that was never ended has no layout to freeze in.
    if (!b->finalFormat) return Fail("vertex_freeze: Illegal vertex buffer specified.");
    VertexBuffer_Freeze(b);
}

void F_VertexFreezeFast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(-1);
    // Count, kinds and buffer state are not examined here; the result of the lookup is handed on
    // as it is.
    VertexBuffer_Freeze(GR_VertexBuffer_Get(Real_ToInt32(Num(args[0]))));
}

// ---- buffers

void F_VertexCreateBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_MakeReal(-1);
    if (argc != 0) return Fail("vertex_create_buffer: Illegal argument count");
    result = RValue_MakeReal(VertexBuffer_Create(kVertexBufferDefaultBytes));
}

void F_VertexCreateBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) return Fail("vertex_create_buffer: Illegal argument count");
    if (!AllReal(args, 1)) return Fail("vertex_create_buffer: Illegal argument type");
    const int32_t size = Real_ToInt32(args[0].val);
    // Compared as signed before the cast, because a negative size would otherwise turn into a huge
    // unsigned one. Negative and tiny sizes give the minimum.
    const uint32_t bytes = size < int32_t(kVertexBufferMinBytes) ? kVertexBufferMinBytes : uint32_t(size);
    // The cap applies to this first allocation; the writers ask Reserve for more when they run out
    // of room.
    result = RValue_MakeReal(VertexBuffer_Create(std::min(bytes, kVertexBufferMaxFirstBytes)));
}

void F_VertexDeleteBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) return Fail("vertex_delete_buffer: Illegal argument count");
    if (!AllReal(args, 1)) return Fail("vertex_delete_buffer: Illegal argument type");
    // The result stays -1 whether or not the buffer existed; only the report tells the two apart.
    if (!VertexBuffer_Delete(Real_ToInt32(args[0].val))) Fail("vertex_delete_buffer: Invalid vertex buffer specified");
}

void F_VertexBegin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (argc != 2) return Fail("vertex_begin: Illegal argument count");
    if (!AllReal(args, 2)) return Fail("vertex_begin: Illegal argument type");
    CVertexBuffer* b = GR_VertexBuffer_Get(Real_ToInt32(args[0].val));
    if (!b || b->frozen) return Fail("vertex_begin: Illegal vertex buffer specified.");
    CVertexFormat* f = VertexFormat_Get(Real_ToInt32(args[1].val));
    if (!f) return Fail("vertex_create_buffer: Illegal vertex format specified");
    // The new format is referenced before the old one is released, so beginning again with the
    // same format cannot drop its last reference in between.
    VertexFormat_AddRef(f);
    VertexFormat_Release(b->writingFormat);
    b->writingFormat = f;
    // Copied into the buffer for the fast writers, which compare their cursor with it on every
    // call.
    b->elementCount = uint32_t(f->elementCount);
    // Writing starts again at the first byte and overwrites earlier contents, while data and
    // capacity are left alone. finalFormat also stays until vertex_end replaces it.
    b->length = 0;
    b->writtenBits = 0;
    b->elementCursor = 0;
    b->vertexCount = 0;
}

void F_VertexEnd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (argc != 1) return Fail("vertex_end: Illegal argument count");
    if (!AllReal(args, 1)) return Fail("vertex_end: Illegal argument type");
    CVertexBuffer* b = GR_VertexBuffer_Get(Real_ToInt32(args[0].val));
    if (!b || b->frozen) return Fail("vertex_end: Illegal vertex buffer specified.");
    // Both trackers are tested because the checked writers leave a half-written vertex in
    // writtenBits and the fast ones in elementCursor.
    if (b->writtenBits != 0 || b->elementCursor != 0) return Fail("vertex_end: Must finish writing vertex before end.");
    // Ending a buffer that is not being written keeps the layout it has.
    if (!b->writingFormat) return;
    VertexFormat_Release(b->finalFormat);
    // The reference taken in vertex_begin moves over with the pointer, so no new one is added and
    // writingFormat is cleared without a release.
    b->finalFormat = b->writingFormat;
    b->writingFormat = nullptr;
}

void F_VertexGetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (argc != 1) return Fail("vertex_get_number: Illegal argument count");
    if (!AllReal(args, 1)) return Fail("vertex_get_number: Illegal argument type");
    const CVertexBuffer* b = GR_VertexBuffer_Get(Real_ToInt32(args[0].val));
    if (!b) return Fail("vertex_get_number: specified vertex buffer doesn't exists");
    // Only completed vertices are counted, so the number does not change in the middle of a
    // vertex.
    result = RValue_MakeReal(b->vertexCount);
}

void F_VertexGetBufferSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result = RValue_MakeReal(-1);
    const CVertexBuffer* b = GR_VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (!b) {
        Runtime_Error("Vertex Buffer index is out of range");
        return;
    }
    // This is the space allocated, not the bytes written, so it can exceed vertex count times
    // stride.
    result = RValue_MakeReal(b->capacity);
}

// The checks both from-buffer builtins share; the format, or null after a report.
CVertexFormat* FromBufferChecks(const char* name, int argc, int want, const RValue* args, VertexSourceBytes& src)
{
    const std::string n(name);
    // The count has to be right before AllReal reads that many arguments. The comma expression
    // reports first and then returns null.
    if (argc != want) return Fail((n + ": Illegal argument count").c_str()), nullptr;
    if (!AllReal(args, want)) return Fail((n + ": Illegal argument type").c_str()), nullptr;
    // Fills src with the description of the source bytes that the callers copy from.
    if (!g_pfnVertexSourceBytes(Real_ToInt32(args[0].val), src))
        return Fail((n + ": specified buffer doesn't exists").c_str()), nullptr;
    CVertexFormat* f = VertexFormat_Get(Real_ToInt32(args[1].val));
    if (!f) return Fail((n + ": specified vertex format doesn't exist").c_str()), nullptr;
    return f;
}

// A new buffer ended in format with the given bytes and vertices.
void AdoptFormat(int id, CVertexFormat* f, uint32_t length, uint32_t vertices)
{
    CVertexBuffer* b = GR_VertexBuffer_Get(id);
    // The buffer holds its own reference to the format, next to the one vertex_begin takes for a
    // buffer being written.
    VertexFormat_AddRef(f);
    b->finalFormat = f;
    // Both numbers come from the caller and are not compared with the data, so they must describe
    // what was copied.
    b->length = length;
    b->vertexCount = vertices;
}

void F_VertexCreateBufferFromBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    constexpr const char* name = "vertex_create_buffer_from_buffer";
    VertexSourceBytes src;
    CVertexFormat* f = FromBufferChecks(name, argc, 2, args, src);
    if (!f) return;
    // Takes the smaller of the two so that the copy never asks for more than the source's size.
    const int64_t used = std::min(src.used, src.size);
    // Keeps the casts to 32 bits below from cutting the value.
    if (used < 0 || used > int64_t(INT32_MAX)) return Fail("vertex_create_buffer_from_buffer: could not create vertex buffer");
    // An empty source still gets a buffer of the minimum size, with length and vertex count 0.
    const int id = VertexBuffer_Create(std::max(uint32_t(used), kVertexBufferMinBytes));
    // Wrapping is switched off in a copy of the description, as this form reads the used bytes
    // once from the start.
    VertexSourceBytes whole = src;
    whole.wraps = false;
    VertexBuffer_CopySource(GR_VertexBuffer_Get(id)->data, uint64_t(used), whole, 0);
    // Leftover bytes make no vertex: 100 bytes with a stride of 24 give 4 vertices, while length
    // stays 100. A stride of 0 gives 0 instead of a division by zero.
    AdoptFormat(id, f, uint32_t(used), f->stride ? uint32_t(used) / f->stride : 0);
    result = RValue_MakeReal(id);
}

void F_VertexCreateBufferFromBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    constexpr const char* name = "vertex_create_buffer_from_buffer_ext";
    VertexSourceBytes src;
    CVertexFormat* f = FromBufferChecks(name, argc, 4, args, src);
    if (!f) return;
    const int64_t offset = Real_ToInt64(args[2].val);
    const int64_t n = Real_ToInt64(args[3].val);
    // A negative count is taken as 0 only to keep the product meaningful; the next test refuses
    // it.
    const uint64_t bytes = uint64_t(f->stride) * uint64_t(n < 0 ? 0 : n);
    // The count has its own limit because the product of a larger one could wrap in 64 bits. With
    // a stride of 24, 200000000 vertices need 4800000000 bytes and are refused.
    if (n < 0 || n > int64_t(UINT32_MAX) || bytes > UINT32_MAX)
        return Fail("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
    const int id = VertexBuffer_Create(uint32_t(bytes));
    // Here the source keeps its own wraps setting, and reading starts at the script's offset.
    VertexBuffer_CopySource(GR_VertexBuffer_Get(id)->data, bytes, src, offset);
    AdoptFormat(id, f, uint32_t(bytes), uint32_t(n));
    result = RValue_MakeReal(id);
}

}  // namespace

// Replaces handlers under the names InitVertexBufferFunctions adds. The two forms track an
// unfinished vertex in different fields, so switch between vertices and not inside one.
void VertexBuffer_SetWriterChecks(bool checked)
{
    for (const WriterRow& w : kWriters) Code_Function_Replace(w.name, checked ? w.checked : w.fast);
    Code_Function_Replace("vertex_submit", checked ? F_VertexSubmit : F_VertexSubmitFast);
    Code_Function_Replace("vertex_freeze", checked ? F_VertexFreeze : F_VertexFreezeFast);
}

void InitVertexBufferFunctions()
{
    Code_Function_Add("vertex_create_buffer", F_VertexCreateBuffer, 0, true);
    Code_Function_Add("vertex_create_buffer_ext", F_VertexCreateBufferExt, 1, true);
    Code_Function_Add("vertex_delete_buffer", F_VertexDeleteBuffer, 1, true);
    Code_Function_Add("vertex_begin", F_VertexBegin, 2, true);
    Code_Function_Add("vertex_end", F_VertexEnd, 1, true);
    // Writers start out in their checked form, as do vertex_submit and vertex_freeze below.
    for (const WriterRow& w : kWriters) Code_Function_Add(w.name, w.checked, w.args, true);
    Code_Function_Add("vertex_submit", F_VertexSubmit, 3, true);
    Code_Function_Add("vertex_freeze", F_VertexFreeze, 1, true);
    Code_Function_Add("vertex_get_number", F_VertexGetNumber, 1, true);
    Code_Function_Add("vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2, true);
    Code_Function_Add("vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4, true);
    Code_Function_Add("vertex_get_buffer_size", F_VertexGetBufferSize, 1, true);
}
