/*
 * Implements the script builtins that create, fill, read, hash, copy, save and load pooled
 * buffers, and registers them by name. A handler defined here checks its arguments, turns an id
 * into an IBuffer through Buffer_Lookup where it needs one, and leaves the real work to the buffer
 * object. Apart from the vertex-copy handler, which never writes result, each one stores a
 * fallback in result before the checks, so an early return hands that value to the script. The
 * buffers live in the pool, and scripts refer to them by id.
 */
#include "files/Function_Buffer.h"

#include "core/ArgConvert.h"
#include "core/Code_Function.h"
#include "core/Error.h"
#include "core/RValue.h"
#include "files/BufferAsync.h"
#include "files/Buffer_Pool.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char* kCount = "Illegal argument count";
constexpr const char* kType = "Illegal argument type";
constexpr const char* kIndex = "Illegal Buffer Index";

// Two overloads take a plain literal or a prefixed std::string. Both return void, which lets a
// handler report and leave in one statement with return Report(...).
void Report(const char* message) { Error_Show_Action(message, false); }
void Report(const std::string& message) { Error_Show_Action(message.c_str(), false); }

bool IsReal(const RValue& v) { return v.Kind() == VALUE_REAL; }
// A string value whose text pointer is null fails this test, so handlers that passed it can use
// RValue_GetString without a null check of their own.
bool IsString(const RValue& v) { return v.Kind() == VALUE_STRING && RValue_GetString(v); }
// Reads val without looking at the kind, so callers must have established that the value is a real
// first.
int Int(const RValue& v) { return Real_ToInt32(v.val); }

// The common checks: exact count, every argument a real, and the first one
// a buffer (when wantBuffer). Null after reporting.
bool CheckArgs(int argc, const RValue* args, int count, const std::string& prefix = {})
{
    // The count is compared before the loop reads any element. After a true return the caller may
    // index args from 0 to count - 1 and pass each one to Int.
    if (argc != count) {
        Report(prefix + kCount);
        return false;
    }
    for (int i = 0; i < argc; ++i)
        if (!IsReal(args[i])) {
            Report(prefix + kType);
            return false;
        }
    return true;
}

// Adds the pool lookup to CheckArgs; args[0] is converted only once it is known to exist and to be
// a real. A null return means the error has already been reported, so callers just leave with
// their fallback value.
IBuffer* CheckBuffer(int argc, const RValue* args, int count, const std::string& prefix = {})
{
    if (!CheckArgs(argc, args, count, prefix)) return nullptr;
    IBuffer* b = Buffer_Lookup(Int(args[0]));
    if (!b) Report(prefix + kIndex);
    return b;
}

void F_BufferCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckArgs(argc, args, 3, "buffer_create: ")) return;
    // Checked as reals, so 0.5 is too small even though it truncates to 0.
    if (args[0].val < 1) return Report("buffer_create: Illegal size");
    const int alignment = Int(args[2]);
    // Both ends of the range are accepted. No power of two is demanded here, so 3 passes as well
    // as 4.
    if (alignment < 1 || alignment > 1024) return Report("buffer_create: Illegal alignment size");
    result = RValue_MakeReal(Buffer_Create(Int(args[0]), Int(args[1]), alignment));
}

void F_BufferDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!CheckArgs(argc, args, 1)) return;
    const int id = Int(args[0]);
    IBuffer* b = Buffer_Lookup(id);
    // An id that finds no buffer ends quietly here, whereas the other handlers report it.
    if (!b) return;
    // A buffer with a positive use count stays in the pool, and the script has to delete it again
    // after the count has dropped to zero.
    if (b->UseCount() > 0) return Report("Cannot delete buffer, it's in use");
    Buffer_Delete(id);
}

void F_BufferWrite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // The value may be a string, a real or a bool, so the helpers that insist on reals throughout
    // don't fit and the checks are spelled out. Only the id and the type must be reals.
    if (argc != 3) return Report(kCount);
    if (!IsReal(args[0]) || !IsReal(args[1])) return Report(kType);
    IBuffer* b = Buffer_Lookup(Int(args[0]));
    if (!b) return Report(kIndex);
    const int type = Int(args[1]);
    const RValue& value = args[2];
    // Strings are taken for the two text types alone. A string given with any other type falls
    // through to the kind test below and is reported there.
    if ((type == buffer_string || type == buffer_text) && value.Kind() == VALUE_STRING) {
        result = RValue_MakeReal(b->Write(type, value));
        return;
    }
    if (type == buffer_string) return Report("Wrong tql type for buffer type");
    if (value.Kind() != VALUE_REAL && value.Kind() != VALUE_BOOL) return Report("Wrong tql type for buffer type");
    if (type == buffer_text) return;   // a number as text: nothing written, -1
    // Reals and bools both reach Write as a real built from val, so Write needs no separate case
    // for a bool coming from here.
    result = RValue_MakeReal(b->Write(type, RValue_MakeReal(value.val)));
}

void F_BufferRead(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    IBuffer* b = CheckBuffer(argc, args, 2);
    if (!b) return;
    const int type = Int(args[1]);
    // Read fills a local value, so a failed read cannot disturb the 0 already standing in result.
    RValue out = RValue_MakeReal(0);
    const int code = b->Read(type, out);
    if (code != kBufferOk) {
        // Running past the end is told apart from other failures by the marker that Read leaves in
        // out. It has to be tested before out is released. Other failures return 0 without a
        // message.
        const bool pastEnd = out.Kind() == VALUE_REAL && out.val == kBufferReadPastEnd;
        RValue_Release(out);
        if (pastEnd) Report("Attempting to read from outside the buffer, returning 0");
        return;
    }
    RValue_Release(result);
    result = out;
}

void F_BufferPoke(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    // CheckBuffer requires reals in all four places, so the value to store is numeric here;
    // strings go in through F_BufferWrite.
    IBuffer* b = CheckBuffer(argc, args, 4);
    if (b) b->Poke(Int(args[1]), Int(args[2]), args[3]);
}

void F_BufferPeek(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    IBuffer* b = CheckBuffer(argc, args, 3);
    // Peek writes straight into result, which already holds a real 0. That 0 is what the script
    // gets when the checks fail.
    if (b) b->Peek(Int(args[1]), Int(args[2]), result);
}

void F_BufferSeek(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    IBuffer* b = CheckBuffer(argc, args, 3);
    if (b) result = RValue_MakeReal(b->Seek(Int(args[1]), Int(args[2])));
}

// The checks of the builtins whose argument at nameAt is a file name or a
// text and the others reals.
bool CheckWithText(int argc, const RValue* args, int count, int nameAt)
{
    if (argc != count) {
        Report(kCount);
        return false;
    }
    for (int i = 0; i < argc; ++i)
        if (i == nameAt ? !IsString(args[i]) : !IsReal(args[i])) {
            Report(kType);
            return false;
        }
    return true;
}

// For argument lists that start with a buffer id, so nameAt must not be 0. Builtins whose sole
// argument is the text call CheckWithText directly and make their own buffer.
IBuffer* BufferWithText(int argc, const RValue* args, int count, int nameAt)
{
    if (!CheckWithText(argc, args, count, nameAt)) return nullptr;
    IBuffer* b = Buffer_Lookup(Int(args[0]));
    if (!b) Report(kIndex);
    return b;
}

void F_BufferSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    // Uses the same Save call as the ext form, with 0 and -1 standing where that one passes
    // args[2] and args[3]. What Save returns is not passed to the script.
    if (IBuffer* b = BufferWithText(argc, args, 2, 1)) b->Save(RValue_GetString(args[1]), 0, -1);
}

void F_BufferSaveExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (IBuffer* b = BufferWithText(argc, args, 4, 1)) b->Save(RValue_GetString(args[1]), Int(args[2]), Int(args[3]));
}

void F_BufferLoad(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckWithText(argc, args, 1, 0)) return;
    // The object starts outside the pool and has no id yet. Until Buffer_Adopt takes it, this
    // function owns it, which is why the failure path deletes it directly instead of calling
    // Buffer_Delete.
    auto* b = new Buffer_Standard();
    if (!b->Load(RValue_GetString(args[0]), 0, -1, 0)) {
        delete b;
        return Report("Cannot load buffer file");
    }
    // Adoption comes after the load has succeeded, so a script never receives an id for a file
    // that could not be loaded.
    result = RValue_MakeReal(Buffer_Adopt(b));
}

void F_BufferLoadExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    // Loads into a buffer that already exists, so nothing is created or adopted; args[2] takes the
    // place of the final 0 in F_BufferLoad.
    if (IBuffer* b = BufferWithText(argc, args, 3, 1)) b->Load(RValue_GetString(args[1]), 0, -1, Int(args[2]));
}

void F_BufferLoadPartial(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (IBuffer* b = BufferWithText(argc, args, 5, 1))
        b->Load(RValue_GetString(args[1]), Int(args[2]), Int(args[3]), Int(args[4]));
}

void F_BufferCopy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (!CheckArgs(argc, args, 5)) return;
    // Two ids have to be resolved, at args[0] and args[3], so CheckBuffer, which looks up just the
    // first, is not enough.
    IBuffer* source = Buffer_Lookup(Int(args[0]));
    IBuffer* destination = Buffer_Lookup(Int(args[3]));
    if (!source || !destination) return Report("Illegal Source Buffer Index");
    // Copying within one buffer is refused outright, even when the two ranges would not overlap.
    if (source == destination) return Report("Source and Destination buffers can't be the same");
    source->Copy(Int(args[1]), Int(args[2]), destination, Int(args[4]));
}

void F_BufferFill(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    IBuffer* b = CheckBuffer(argc, args, 5);
    // The script's order differs from Fill's: the last argument moves up to second place.
    // Arguments (id, 0, 2, 7, 16) become Fill(0, 16, 2, 7, -1, false).
    if (b) b->Fill(Int(args[1]), Int(args[4]), Int(args[2]), args[3], -1, false);
}

void F_BufferGetSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // An empty buffer reports 0, so -1 is left to mark a failed check.
    if (IBuffer* b = CheckBuffer(argc, args, 1)) result = RValue_MakeReal(b->Size());
}

void F_BufferTell(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (IBuffer* b = CheckBuffer(argc, args, 1)) result = RValue_MakeReal(b->Position());
}

void F_BufferResize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    IBuffer* b = CheckBuffer(argc, args, 2);
    if (!b) return;
    const int size = Int(args[1]);
    // The converted integer is tested here, not the real as in F_BufferCreate. The outcome for 0.5
    // is the same, since it becomes 0 and is refused.
    if (size < 1) return Report("buffer_resize: Illegal size");
    b->Resize(size);
}

void F_BufferMD5(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set before the checks so that the script receives a string even after a reported error. The
    // digest is then written through the pointer to result.
    RValue_SetString(result, "");
    if (IBuffer* b = CheckBuffer(argc, args, 3)) b->MD5(&result, Int(args[1]), Int(args[2]));
}

void F_BufferSHA1(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetString(result, "");
    if (IBuffer* b = CheckBuffer(argc, args, 3)) b->SHA1(&result, Int(args[1]), Int(args[2]));
}

void F_BufferBase64Encode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The fallback is a real, not a string as in the two hash builtins, so a script can recognise
    // a failed check by the kind of the value.
    result = RValue_MakeReal(-1);
    if (IBuffer* b = CheckBuffer(argc, args, 3)) b->Base64Encode(&result, Int(args[1]), Int(args[2]));
}

void F_BufferBase64Decode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    if (!CheckWithText(argc, args, 1, 0)) return;
    auto* b = new Buffer_Standard();
    // Ownership runs as in F_BufferLoad: the new object is deleted here if decoding fails and goes
    // to the pool only when it succeeds.
    if (!b->Base64Decode(RValue_GetString(args[0]), 0, -1)) {
        delete b;
        return Report("Cannot load buffer file");
    }
    result = RValue_MakeReal(Buffer_Adopt(b));
}

void F_BufferBase64DecodeExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(0);
    if (IBuffer* b = BufferWithText(argc, args, 3, 1)) b->Base64Decode(RValue_GetString(args[1]), Int(args[2]), -1);
}

void F_BufferSizeof(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    // The argument is a buffer type, not an id, so the count and kind checks suffice and no lookup
    // is made.
    if (CheckArgs(argc, args, 1)) result = RValue_MakeReal(Buffer_SizeOfType(Int(args[0])));
}

void F_BufferGetAddress(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakePtr(nullptr);
    // BufferFromVertices writes contents through this same pointer, so the script gets the live
    // storage and not a copy. Holding the address does not keep the buffer alive.
    if (IBuffer* b = CheckBuffer(argc, args, 1, "buffer_get_address: ")) result = RValue_MakePtr(b->GetData());
}

void F_BufferGetSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    IBuffer* b = CheckBuffer(argc, args, 5, "Error in buffer_get_surface(): ");
    if (!b) return;
    // The host is asked about the surface first, so an unknown surface gets its own message and
    // GetSurface is not called for it.
    if (!g_BufferSurfaceHost.exists(Int(args[1]))) return Report("Error in buffer_get_surface(): surface does not exist");
    b->GetSurface(Int(args[1]), Int(args[2]), Int(args[3]), Int(args[4]));
}

void F_BufferSetSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    IBuffer* b = CheckBuffer(argc, args, 5, "Error in buffer_set_surface(): ");
    if (!b) return;
    if (!g_BufferSurfaceHost.exists(Int(args[1]))) return Report("Error in buffer_set_surface(): surface does not exist");
    b->SetSurface(Int(args[1]), Int(args[3]), Int(args[4]));
}

// The checks shared by the two creating vertex-buffer builtins; false after
// reporting.
bool VertexCreateChecks(int argc, const RValue* args, int count, const std::string& prefix, BufferVertexSource& v)
{
    if (!CheckArgs(argc, args, count, prefix)) return false;
    // The hook fills v, and the tests below read its fields, so they have to follow a successful
    // call.
    if (!g_pfnBufferVertexSource(Int(args[0]), v)) {
        Report(prefix + "Specified vertex buffer doesn't exist.");
        return false;
    }
    if (v.frozen) {
        Report(prefix + "Can't create buffer from frozen vertex buffer.");
        return false;
    }
    // Past this point the stride and vertex count are nonzero and data is set, which the copy in
    // BufferFromVertices depends on.
    if (v.vertexCount == 0 || v.stride == 0 || !v.data) {
        Report(prefix + "Can't create buffer from empty vertex buffer.");
        return false;
    }
    // Both creating builtins keep the alignment in args[2]; the ext form adds its start and count
    // after it. That shared layout is what lets one helper check both.
    const int alignment = Int(args[2]);
    if (alignment < 1 || alignment > 1024) {
        Report(prefix + "Illegal alignment size");
        return false;
    }
    return true;
}

// A new buffer holding count vertices from first on; its id or -1.
int BufferFromVertices(const BufferVertexSource& v, int kind, int alignment, int64_t first, int64_t count)
{
    const int64_t bytes = count * int64_t(v.stride);
    // The product is formed in 64 bits so that it can be compared before narrowing. For example,
    // 100,000,000 vertices of 24 bytes need 2,400,000,000 bytes, above INT32_MAX, so -1 is
    // returned without a message.
    if (bytes > INT32_MAX) return -1;
    const int id = Buffer_Create(int(bytes), kind, alignment);
    IBuffer* b = Buffer_Lookup(id);
    if (!b) {
        Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return -1;
    }
    // The real size is compared once more so that memcpy cannot run past a buffer smaller than
    // requested. With first 10 and a stride of 24, copying starts at byte 240 of the source.
    if (b->Size() >= bytes) std::memcpy(b->GetData(), v.data + first * v.stride, size_t(bytes));
    return id;
}

void F_BufferCreateFromVertexBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    BufferVertexSource v;
    if (!VertexCreateChecks(argc, args, 3, "buffer_create_from_vertex_buffer: ", v)) return;
    result = RValue_MakeReal(BufferFromVertices(v, Int(args[1]), Int(args[2]), 0, v.vertexCount));
}

void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_MakeReal(-1);
    BufferVertexSource v;
    const std::string prefix = "buffer_create_from_vertex_buffer_ext: ";
    if (!VertexCreateChecks(argc, args, 5, prefix, v)) return;
    const int64_t first = Int(args[3]);
    int64_t count = Int(args[4]);
    if (count < 1) return Report(prefix + "Specified number of verts invalid.");
    if (first < 0 || first >= int64_t(v.vertexCount)) return Report(prefix + "Specified start vertex out of range.");
    // A count that reaches too far is shortened, not refused: with 100 vertices, first 90 and
    // count 50, 10 are taken. At least one remains, because first is already known to be below
    // vertexCount.
    count = std::min<int64_t>(count, int64_t(v.vertexCount) - first);
    result = RValue_MakeReal(BufferFromVertices(v, Int(args[1]), Int(args[2]), first, count));
}

// Differs from the creating handlers: arguments are read through Arg_GetInt32 without a kind check
// here, extra arguments are tolerated, and result is left untouched.
void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const std::string prefix = "buffer_copy_from_vertex_buffer: ";
    if (argc < 5) return Report(prefix + "Illegal Vertex Buffer Index");
    BufferVertexSource v;
    if (!g_pfnBufferVertexSource(Arg_GetInt32(args, 0), v)) return Report(prefix + "Illegal Vertex Buffer Index");
    if (v.frozen) return Report(prefix + "Can't copy from frozen vertex buffer.");
    if (v.vertexCount == 0 || v.stride == 0 || !v.data) return Report(prefix + "Can't copy from empty vertex buffer.");
    const int64_t first = Arg_GetInt32(args, 1);
    int64_t count = Arg_GetInt32(args, 2);
    if (count < 1) return Report(prefix + "Specified number of verts invalid.");
    if (first < 0 || first >= int64_t(v.vertexCount)) return Report(prefix + "Specified start vertex out of range.");
    IBuffer* destination = Buffer_Lookup(Arg_GetInt32(args, 3));
    if (!destination) return Report(prefix + "Illegal Destination Buffer Index");
    count = std::min<int64_t>(count, int64_t(v.vertexCount) - first);
    const int64_t bytes = count * int64_t(v.stride);
    // This is the size of the whole vertex source, not of the chosen range, because it is passed
    // as the source length. Keeping it within INT32_MAX also covers the casts of the offset and
    // the byte count, neither of which can exceed it.
    const int64_t total = int64_t(v.vertexCount) * int64_t(v.stride);
    if (total > INT32_MAX) return;
    const bool wraps = destination->Kind() == buffer_wrap;
    // An empty destination counts as growing whatever its kind, since it has no room for even one
    // vertex.
    const bool grows = destination->Kind() == buffer_grow || destination->Size() == 0;
    // For 100 vertices of 24 bytes, first 10 and count 5 pass a total of 2400, an offset of 240
    // and a length of 120.
    Buffer_CopyFromMemory(destination, v.data, int(total), int(first * v.stride), int(bytes), Arg_GetInt32(args, 4),
                          grows, wraps, false);
}

} // namespace

void InitBufferFunctions()
{
    // Rows registered with -1 have handlers that check argc themselves and report a mismatch. The
    // asynchronous rows, whose handlers are not defined here, state their argument counts instead.
    Code_Function_Add("buffer_create", F_BufferCreate, -1, true);
    Code_Function_Add("buffer_delete", F_BufferDelete, -1, true);
    Code_Function_Add("buffer_write", F_BufferWrite, -1, true);
    Code_Function_Add("buffer_read", F_BufferRead, -1, true);
    Code_Function_Add("buffer_poke", F_BufferPoke, -1, true);
    Code_Function_Add("buffer_peek", F_BufferPeek, -1, true);
    Code_Function_Add("buffer_seek", F_BufferSeek, -1, true);
    Code_Function_Add("buffer_save", F_BufferSave, -1, true);
    Code_Function_Add("buffer_save_ext", F_BufferSaveExt, -1, true);
    Code_Function_Add("buffer_load", F_BufferLoad, -1, true);
    Code_Function_Add("buffer_load_ext", F_BufferLoadExt, -1, true);
    Code_Function_Add("buffer_load_partial", F_BufferLoadPartial, -1, true);
    Code_Function_Add("buffer_save_async", F_BUFFER_Save_Async, 4, true);
    Code_Function_Add("buffer_load_async", F_BUFFER_Load_Async, 4, true);
    Code_Function_Add("buffer_async_group_begin", F_BUFFER_Async_Group_Begin, 1, true);
    Code_Function_Add("buffer_async_group_end", F_BUFFER_Async_Group_End, 0, true);
    Code_Function_Add("buffer_async_group_option", F_BUFFER_Async_Group_Option, 2, true);
    Code_Function_Add("buffer_copy", F_BufferCopy, -1, true);
    Code_Function_Add("buffer_fill", F_BufferFill, -1, true);
    Code_Function_Add("buffer_get_size", F_BufferGetSize, -1, true);
    Code_Function_Add("buffer_tell", F_BufferTell, -1, true);
    Code_Function_Add("buffer_resize", F_BufferResize, -1, true);
    Code_Function_Add("buffer_md5", F_BufferMD5, -1, true);
    Code_Function_Add("buffer_sha1", F_BufferSHA1, -1, true);
    Code_Function_Add("buffer_base64_encode", F_BufferBase64Encode, -1, true);
    Code_Function_Add("buffer_base64_decode", F_BufferBase64Decode, -1, true);
    Code_Function_Add("buffer_base64_decode_ext", F_BufferBase64DecodeExt, -1, true);
    Code_Function_Add("buffer_sizeof", F_BufferSizeof, -1, true);
    Code_Function_Add("buffer_get_address", F_BufferGetAddress, -1, true);
    Code_Function_Add("buffer_get_surface", F_BufferGetSurface, -1, true);
    Code_Function_Add("buffer_set_surface", F_BufferSetSurface, -1, true);
    Code_Function_Add("buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, -1, true);
    Code_Function_Add("buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, -1, true);
    Code_Function_Add("buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, -1, true);
}

void Buffer_ResetRunState()
{
    // The asynchronous side is reset while the pooled buffers still exist, and the pool is emptied
    // after it. Ids handed out earlier must not be used once this returns.
    BufferAsync_ResetRunState();
    Buffer_FreeAll();
}
