// The debugger's data answers: object properties and array rows behind the
// handles the runner issued, data-structure windows and writes through the
// host the wiring fills from the library, buffer pages and the pixels of a
// texture or surface. Every count is checked against the bytes left in the
// request before its loop; a request that runs short answers a count of 0.
#include "net/Debug_Dumps.h"

#include "core/ByteReader.h"
#include "core/Code_Variable.h"
#include "core/MemoryManager.h"
#include "core/NXObjectBase.h"
#include "core/RValue.h"
#include "core/VariableList.h"
#include "files/Buffer_Pool.h"
#include "files/IBuffer.h"
#include "graphics/GR_Flush.h"
#include "graphics/GR_ReadBack.h"
#include "graphics/GR_Surface.h"
#include "graphics/GR_Texture.h"
#include "net/Debug_NetworkInterface.h"

#include <algorithm>
#include <string>

namespace {

// Reads a count of items of itemSize bytes each; false (and a count of 0
// answered) when the request does not hold that many.
bool ReadCount(IBuffer* reply, ByteReader& request, size_t itemSize, uint32_t& n)
{
    // The caller writes the count itself when this succeeds; on failure the 0 is already in the
    // reply and the caller must just return.
    n = request.u32();
    // A count of 3 with items of 8 bytes needs 24 bytes left. Checking first keeps a huge count
    // from driving a long loop over missing data.
    if (request.ok() && request.fits(n, itemSize)) return true;
    Debug_WriteU32(reply, 0);
    return false;
}

// Carries the reply through the visitor's context pointer and counts the properties, as their
// number is known only after the visit.
struct PropertyWriter {
    IBuffer* reply;
    uint32_t written = 0;
};

// Has the shape of a property visitor; context must point to a PropertyWriter.
void WriteProperty(void* context, const char* name, const RValue& value)
{
    auto* w = static_cast<PropertyWriter*>(context);
    Debug_WriteString(w->reply, name);
    Debug_WriteValue(w->reply, value);
    ++w->written;
}

// The object behind a handle, or null.
NXObjectBase* ObjectOf(uint64_t handle)
{
    const RValue* v = Debug_LookupHandle(handle);
    // A handle that stands for another kind of value also gives null, so pObj is read for objects
    // alone.
    return v && v->Kind() == VALUE_OBJECT ? v->pObj : nullptr;
}

const CountedArray* ArrayOf(uint64_t handle)
{
    const RValue* v = Debug_LookupHandle(handle);
    // Same rule as ObjectOf, for arrays.
    return v && v->Kind() == VALUE_ARRAY ? v->pArr : nullptr;
}

struct ItemWriter {
    IBuffer* reply;
    bool priority;   // the second of a pair is an f64, not a value record
};

// Called once per item. A null second means the item is a single value and one record is written.
void WriteItem(void* context, const RValue& first, const RValue* second)
{
    auto* w = static_cast<ItemWriter*>(context);
    Debug_WriteValue(w->reply, first);
    if (!second) return;
    if (!w->priority) {
        Debug_WriteValue(w->reply, *second);
        return;
    }
    // A priority that is not a number is written as 0.0, so the reader still finds its eight
    // bytes.
    const uint32_t k = second->Kind();
    Debug_WriteF64(w->reply, k == VALUE_REAL || k == VALUE_BOOL ? second->val
                             : k == VALUE_INT32                 ? double(second->v32)
                             : k == VALUE_INT64                 ? double(second->v64)
                                                                : 0.0);
}

// One structure's answer after its (kind, index, start) words.
void WriteStructure(IBuffer* reply, int32_t kind, int32_t index, int32_t start)
{
    // For an unknown kind nothing follows the three words the caller wrote.
    if (kind < kDebugList || kind > kDebugGrid) return;
    DebugStructureInfo info;
    if (!g_DebugDumpsHost.structureInfo(kind, index, &info)) {
        // Stands where a size or width would be and marks a structure that was not found.
        Debug_WriteU32(reply, 0xFFFFFFFFu);
        return;
    }
    ItemWriter w{reply, kind == kDebugPriority};
    if (kind == kDebugGrid) {
        Debug_WriteU32(reply, uint32_t(info.width));
        Debug_WriteU32(reply, uint32_t(info.height));
        int32_t first = 0, columns = 0;
        if (start < 0) {
            // A negative start asks for the whole grid, which is sent if its cells are within the
            // limit; otherwise the answer has the dimensions and 0 columns. The product is 64-bit
            // because 70000 x 70000 overflows 32 bits.
            columns = int64_t(info.width) * info.height <= kDebugGridCells ? info.width : 0;
        } else if (start < info.width) {
            // From 0 up, start picks a single column; one past the width leaves the column count
            // at 0.
            first = start;
            columns = 1;
        }
        Debug_WriteU32(reply, uint32_t(columns));
        if (columns > 0) g_DebugDumpsHost.structureItems(kind, index, first, columns, WriteItem, &w);
        return;
    }
    int from = start;
    const int count = Debug_WriteWindow(reply, info.size, from);
    // The window header is already in the reply, so an empty window ends there.
    if (count > 0) g_DebugDumpsHost.structureItems(kind, index, from, count, WriteItem, &w);
}

}  // namespace

// Follows the list's allNext chain and reports each set variable under a readable name. A missing
// object or list reports nothing, and keys that are neither strings nor 32-bit integers are passed
// over.
void DebugDumps_VariableListProperties(NXObjectBase* object, DebugPropertyVisit visit, void* context)
{
    if (!object || !object->vars) return;
    for (VariableNode* n = object->vars->First(); n; n = n->allNext) {
        // An unset slot is not reported, so it does not enter the visitor's count either.
        if (n->value.Kind() == VALUE_UNSET) continue;
        if (n->key.Kind() == VALUE_STRING) {
            visit(context, RValue_GetString(n->key), n->value);
        } else if (n->key.Kind() == VALUE_INT32) {
            // An id-keyed list: the instance-variable name of the id.
            visit(context, Code_Variable_Name("", -1, n->key.v32), n->value);
        }
    }
}

void Debug_WriteObjects(IBuffer* reply, ByteReader& request)
{
    uint32_t n;
    // Each item is one 64-bit handle.
    if (!ReadCount(reply, request, 8, n)) return;
    Debug_WriteU32(reply, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t handle = request.u64();
        Debug_WriteU64(reply, handle);
        NXObjectBase* object = ObjectOf(handle);
        if (!object) {
            // The 0 tells that the handle gives no object; no property count follows it.
            Debug_WriteU32(reply, 0);
            continue;
        }
        Debug_WriteU32(reply, 1);
        const int countAt = reply->Position();
        // A placeholder for the property count. If it sits at offset 20 and the visit writes 3
        // properties, the patch puts 3 at offset 20 and the end of the reply stays put.
        Debug_WriteU32(reply, 0);
        PropertyWriter w{reply};
        g_DebugDumpsHost.objectProperties(object, WriteProperty, &w);
        Debug_PatchU32(reply, countAt, w.written);
    }
}

void Debug_WriteArrays(IBuffer* reply, ByteReader& request)
{
    uint32_t n;
    // 12 bytes per item: a 64-bit handle and a 32-bit first row.
    if (!ReadCount(reply, request, 12, n)) return;
    Debug_WriteU32(reply, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t handle = request.u64();
        int32_t first = request.i32();
        Debug_WriteU64(reply, handle);
        const CountedArray* array = ArrayOf(handle);
        // An unknown handle or an array without rows counts as 0 rows. That makes written 0 below,
        // so the loop does not touch the null array.
        const int32_t rows = array && array->rows ? array->rowCount : 0;
        int32_t written;
        if (first < 0) {
            first = 0;
            // A negative first asks for the whole array: either every row fits the limit or none
            // is sent. The row total is still answered.
            written = rows <= kDebugArrayRows ? rows : 0;
        } else {
            // For an array of 10 rows, first = 8 leaves at most 2, and first = 12 gives -2, raised
            // to 0.
            written = std::clamp(rows - first, 0, kDebugArrayRows);
        }
        Debug_WriteU32(reply, uint32_t(rows));
        Debug_WriteU32(reply, uint32_t(first));
        Debug_WriteU32(reply, uint32_t(written));
        for (int32_t r = first; r < first + written; ++r) {
            const ArrayRow& row = array->rows[r];
            // A row without storage is sent with length 0 whatever its length field says.
            const int32_t length = row.items ? row.length : 0;
            Debug_WriteU32(reply, uint32_t(length));
            for (int32_t e = 0; e < length; ++e) Debug_WriteValue(reply, row.items[e]);
        }
    }
}

void Debug_WriteStructures(IBuffer* reply, ByteReader& request)
{
    uint32_t n;
    // Three 32-bit words per item.
    if (!ReadCount(reply, request, 12, n)) return;
    Debug_WriteU32(reply, n);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t kind = request.i32();
        const int32_t index = request.i32();
        const int32_t start = request.i32();
        Debug_WriteU32(reply, uint32_t(kind));
        Debug_WriteU32(reply, uint32_t(index));
        // The reply shows 0 for a negative start, but WriteStructure gets the raw value because
        // its sign selects the whole grid.
        Debug_WriteU32(reply, uint32_t(start < 0 ? 0 : start));
        WriteStructure(reply, kind, index, start);
    }
}

void Debug_WriteBuffers(IBuffer* reply, ByteReader& request)
{
    uint32_t n;
    // A 32-bit id and a 32-bit page number per item.
    if (!ReadCount(reply, request, 8, n)) return;
    Debug_WriteU32(reply, n);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t id = request.i32();
        const uint32_t page = request.u32();
        Debug_WriteU32(reply, uint32_t(id));
        IBuffer* buffer = Buffer_Lookup(id);
        // The reply may itself be found by id. It is refused like a missing buffer, since it would
        // be copied into itself while it grows.
        if (!buffer || buffer == reply) {
            Debug_WriteU32(reply, 0xFFFFFFFFu);
            continue;
        }
        const int64_t size = buffer->Size() > 0 ? buffer->Size() : 0;
        // Computed in 64 bits, as the page number comes from the request and can be very large.
        int64_t offset = int64_t(page) * kDebugBufferPage;
        // A page at or past the end: the last block that begins before it.
        if (offset >= size) offset = size > 0 ? (size - 1) / kDebugBufferPage * kDebugBufferPage : 0;
        const int count = int(std::min<int64_t>(size - offset, kDebugBufferPage));
        Debug_WriteU32(reply, uint32_t(size));
        Debug_WriteU32(reply, uint32_t(buffer->Kind()));
        Debug_WriteU32(reply, uint32_t(buffer->Alignment()));
        Debug_WriteU32(reply, uint32_t(buffer->Position()));
        Debug_WriteU32(reply, uint32_t(offset));
        Debug_WriteU32(reply, uint32_t(count));
        if (count <= 0) continue;
        const int at = reply->Position();
        buffer->Copy(int(offset), count, reply, at);
        // Moves the reply's position behind the copied bytes so the next item does not overwrite
        // them.
        reply->Seek(0, at + count);
    }
}

// Reads a target and one value, has the host store it, and answers 1 or 0. A request that runs
// short gets no word at all and stores nothing.
void Debug_StoreValue(IBuffer* reply, ByteReader& request)
{
    const int32_t kind = request.i32();
    const int32_t index = request.i32();
    const int32_t position = request.i32();
    const int32_t second = request.i32();
    const uint32_t type = request.u32();
    // Starts as a plain number so that releasing it is valid on each path below.
    RValue value = RValue_MakeReal(0);
    // Type 1 carries a string; any other type is read as an f64.
    if (type == 1) {
        std::string text;
        if (!Debug_ReadString(request, text)) return;
        RValue_SetStringLength(value, text.data(), text.size());
    } else {
        value.val = request.f64();
    }
    // One check covers the reads above, and it must come before the store so that a half-read
    // request changes nothing.
    if (!request.ok()) {
        RValue_Release(value);
        return;
    }
    const bool stored = g_DebugDumpsHost.structureStore(kind, index, position, second, value);
    // Released whether or not the store worked; a host that keeps the value needs its own hold on
    // it.
    RValue_Release(value);
    Debug_WriteU32(reply, stored ? 1 : 0);
}

void Debug_WritePixels(IBuffer* reply, ByteReader& request)
{
    uint32_t n;
    if (!ReadCount(reply, request, 8, n)) return;
    Debug_WriteU32(reply, n);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t id = request.i32();
        const bool isTexture = request.u32() != 0;
        // The graphics device belongs to the main thread: the service thread
        // that answers while a modal box is open reads no pixels.
        int32_t textureId = -1;
        // On the service thread textureId stays -1, and the item is answered like a missing
        // texture.
        if (!Debug_OnServiceThread()) {
            if (isTexture) textureId = id;
            else if (const SurfaceEntry* s = GR_Surface_Get(id)) textureId = s->texture;
        }
        const TextureEntry* entry = textureId >= 0 ? GR_Texture_Entry(textureId) : nullptr;
        CTexture* texture = entry ? entry->texture : nullptr;
        const int width = entry ? entry->width : 0;
        const int height = entry ? entry->height : 0;
        uint32_t* pixels = nullptr;
        if (texture && width > 0 && height > 0) {
            // Drawing still waiting in the batch has to reach the texture before it is read back.
            GraphicsFlush();
            pixels = isTexture ? GR_D3D_ReadTextureRegion(texture, 0, 0, width, height)
                               : GR_D3D_ReadTexture(texture, 0, 0, width, height);
        }
        // Covers a missing entry, an empty size and a failed read alike: a single -1 stands for
        // the item, and the loop goes on.
        if (!pixels) {
            Debug_WriteS32(reply, -1);
            continue;
        }
        // Four bytes per pixel: 640 x 480 gives 1228800.
        const int bytes = width * height * 4;
        Debug_WriteS32(reply, textureId);
        // Surfaces repeat their own id here; -1 marks a plain texture.
        Debug_WriteS32(reply, isTexture ? -1 : id);
        Debug_WriteU32(reply, uint32_t(width));
        Debug_WriteU32(reply, uint32_t(height));
        Debug_WriteU32(reply, uint32_t(bytes));
        reply->WriteBytes(pixels, 1, bytes);
        // The pixel block belongs to this loop once read, so it is freed after being copied into
        // the reply.
        MEM_FREE(pixels);
    }
}
