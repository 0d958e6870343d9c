#include "core/RValue.h"

#include "core/ByteReader.h"
#include "core/Console.h"
#include "core/Crc32.h"
#include "core/MemoryManager.h"
#include "core/RealConvert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

ArrayIndexError g_ArrayIndexError = {false, 0, 0, 0, -1};
double g_CompareEpsilon = 1e-10;

void (*g_pValueErrorHook)(const char* text) = RValue_ErrorToDebugConsole;
void (*g_pObjectTextHook)(NXObjectBase* obj, std::string& out) = RValue_ObjectAppendsNothing;

// ---------------------------------------------------------------------------
// Release

namespace {

// A string made here is one memory-manager block: the record, then its bytes
// and the terminator. One allocation (and one free) per string instead of a
// record and a separate text block.
inline char* InlineText(CountedString* s)
{
    return reinterpret_cast<char*>(s + 1);
}

CountedString* NewInline(size_t n)
{
    if (n > SIZE_MAX - sizeof(CountedString) - 1) MemoryManager_OutOfMemory(n);
    void* raw = MemoryManager_Alloc(sizeof(CountedString) + n + 1, __FILE__, __LINE__, false);
    CountedString* s = new (raw) CountedString;
    s->text = InlineText(s);
    s->text[n] = 0;
    s->refCount = 1;
    s->length = n;
    return s;
}

} // namespace

void CountedString_Release(CountedString* s)
{
    if (!s) return;
    if (s->refCount == 1) {
        if (s->text == InlineText(s)) {
            // The text lives in the record's own block (a record with a
            // separate text block can never have it right behind itself).
            MemoryManager_Free(s);
            return;
        }
        // A record made with new (a null text, a taken-over block, or one set
        // up by CountedString_Init*) holding a text block of its own.
        MemoryManager_Free(s->text);
        s->text = nullptr;
        s->length = 0;
        delete s;
        return;
    }
    // A count of 0 or less is only decremented: the record belongs to someone
    // who does not count references.
    --s->refCount;
}

namespace {

void FreeArrayStorage(CountedArray* a)
{
    for (int32_t r = 0; r < a->rowCount; ++r) {
        ArrayRow& row = a->rows[r];
        // Cells holding nothing to release are left as they are: the
        // storage goes with them.
        if (!row.nothingToRelease)
            for (int32_t e = 0; e < row.length; ++e)
                if (RValue_NeedsRelease(row.items[e])) RValue_Release(row.items[e]);
        MemoryManager_Free(row.items);
        row.items = nullptr;
        row.length = 0;
        row.capacity = 0;
        row.nothingToRelease = false;
    }
    MemoryManager_Free(a->rows);
    a->rows = nullptr;
    a->rowCount = 0;
    delete a;
}

} // namespace

void CountedArray_Release(CountedArray* a, const RValue* holder)
{
    if (!a) return;
    --a->refCount;
    if (a->owner == holder) a->owner = nullptr;
    if (a->refCount <= 0) FreeArrayStorage(a);
}

void RValue_ReleaseSlow(RValue& v)
{
    switch (v.kind & kValueKindMask) {
    case VALUE_STRING:
        CountedString_Release(v.pStr);
        break;
    case VALUE_ARRAY:
        CountedArray_Release(v.pArr, &v);
        break;
    case VALUE_PTR:
        if ((v.flags & VALUE_FLAG_OWNED) && v.ptr) {
            RValueOwnedObject* obj = static_cast<RValueOwnedObject*>(v.ptr);
            // Clear first: the destructor may release values that lead back here.
            v.ptr = nullptr;
            delete obj;
        }
        break;
    default:
        break;
    }
}

void RValue_Relocated(RValue* values, size_t count, const void* oldAddress)
{
    if (!values || !oldAddress || count == 0) return;
    uintptr_t oldBase = reinterpret_cast<uintptr_t>(oldAddress);
    uintptr_t oldEnd = oldBase + count * sizeof(RValue);
    for (size_t i = 0; i < count; ++i) {
        RValue& v = values[i];
        if ((v.kind & kValueKindMask) != VALUE_ARRAY || !v.pArr) continue;
        uintptr_t o = reinterpret_cast<uintptr_t>(v.pArr->owner);
        if (o == oldBase + i * sizeof(RValue) && o < oldEnd) v.pArr->owner = &v;
    }
}

// ---------------------------------------------------------------------------
// Strings

void CountedString_InitWithLength(CountedString* s, size_t n)
{
    s->text = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
    s->text[n] = 0;
    s->length = n;
    s->refCount = 1;
}

void CountedString_InitFromText(CountedString* s, const char* text)
{
    if (!text) {
        s->text = nullptr;
        s->length = 0;
        s->refCount = 1;
        return;
    }
    size_t n = std::strlen(text);
    CountedString_InitWithLength(s, n);
    std::memcpy(s->text, text, n);
}

CountedString* CountedString_New(const char* text)
{
    if (!text) {
        CountedString* s = new CountedString;
        CountedString_InitFromText(s, nullptr);
        return s;
    }
    return CountedString_NewLength(text, std::strlen(text));
}

CountedString* CountedString_NewLength(const char* bytes, size_t n)
{
    CountedString* s = NewInline(n);
    if (n) std::memcpy(s->text, bytes, n);
    return s;
}

CountedString* CountedString_NewUninitialised(size_t n)
{
    return NewInline(n);
}

bool CountedString_Refill(CountedString* s, const char* first, size_t firstLength, const char* second,
                          size_t secondLength)
{
    if (!s || s->refCount != 1 || s->text != InlineText(s)) return false;
    const size_t n = firstLength + secondLength;
    if (MemoryManager_BlockSize(s) < sizeof(CountedString) + n + 1) return false;
    if (firstLength) std::memmove(s->text, first, firstLength);
    if (secondLength) std::memmove(s->text + firstLength, second, secondLength);
    s->text[n] = 0;
    s->length = n;
    return true;
}

CountedString* CountedString_ReleaseChecked(CountedString* s)
{
    if (s) CountedString_Release(s);
    return nullptr;
}

void RValue_InitString(RValue& v, const char* text)
{
    v.pStr = CountedString_New(text);
    v.flags = 0;
    v.kind = VALUE_STRING;
}

void RValue_SetString(RValue& v, const char* text)
{
    // Copy before releasing: text may belong to the value itself.
    CountedString* s = CountedString_New(text);
    RValue_Release(v);
    v.pStr = s;
    v.kind = VALUE_STRING;
}

void RValue_SetStringLength(RValue& v, const char* bytes, size_t n)
{
    CountedString* s = CountedString_NewLength(bytes, n);
    RValue_Release(v);
    v.pStr = s;
    v.kind = VALUE_STRING;
}

void RValue_SetStringShared(RValue& v, CountedString* s)
{
    if (s) ++s->refCount;
    RValue_Release(v);
    v.pStr = s;
    v.kind = VALUE_STRING;
}

void RValue_SetStringTakeBlock(RValue& v, char* block, size_t n)
{
    CountedString* s = new CountedString;
    s->text = block;
    s->length = n;
    s->refCount = 1;
    RValue_Release(v);
    v.pStr = s;
    v.kind = VALUE_STRING;
}

// ---------------------------------------------------------------------------
// Arrays

CountedArray* CountedArray_New(const RValue* owner)
{
    CountedArray* a = new CountedArray;
    a->refCount = 1;
    a->rows = nullptr;
    a->owner = owner;
    a->visitMark = 0;
    a->rowCount = 0;
    return a;
}

CountedArray* CountedArray_Copy(const CountedArray* src, const RValue* writer)
{
    CountedArray* a = CountedArray_New(writer);
    if (src->rowCount > 0) {
        a->rows = static_cast<ArrayRow*>(
            MemoryManager_Alloc(size_t(src->rowCount) * sizeof(ArrayRow), __FILE__, __LINE__, true));
        a->rowCount = src->rowCount;
        for (int32_t r = 0; r < src->rowCount; ++r) {
            const ArrayRow& from = src->rows[r];
            ArrayRow& to = a->rows[r];
            if (ArrayRow_Allocate(to, from.length, false)) {
                if (from.nothingToRelease) std::memcpy(to.items, from.items, size_t(from.length) * sizeof(RValue));
                else
                    for (int32_t e = 0; e < from.length; ++e) RValue_CopyInto(to.items[e], from.items[e]);
            }
            to.nothingToRelease = from.nothingToRelease;
        }
    }
    return a;
}

RValue* RValue_NewArrayRow(RValue& v, int32_t n)
{
    CountedArray* a = CountedArray_New(&v);
    v.pArr = a;
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    a->rows = static_cast<ArrayRow*>(MemoryManager_Alloc(sizeof(ArrayRow), __FILE__, __LINE__, true));
    a->rowCount = 1;
    return ArrayRow_Allocate(a->rows[0], n, true);
}

RValue* ArrayRow_Allocate(ArrayRow& row, int32_t n, bool clear)
{
    if (n <= 0) return nullptr;
    row.items = static_cast<RValue*>(MemoryManager_Alloc(size_t(n) * sizeof(RValue), __FILE__, __LINE__, clear));
    row.length = n;
    row.capacity = n;
    row.nothingToRelease = false;  // its maker fills the cells as it likes
    return row.items;
}

namespace {

void FillIndexError(const CountedArray* a, int32_t row, int32_t element)
{
    g_ArrayIndexError.failed = true;
    g_ArrayIndexError.row = row;
    g_ArrayIndexError.element = element;
    g_ArrayIndexError.rowCount = a ? a->rowCount : 0;
    g_ArrayIndexError.rowLength = (a && row >= 0 && row < a->rowCount) ? a->rows[row].length : -1;
}

// Stores a value that already carries its reference (pinned) into the cell,
// taking it over. Used so that a value living inside the array survives the
// growth of its row.
void SetElementPinned(RValue& variable, RValue& pinned, int32_t index)
{
    CountedArray* a = variable.pArr;
    int32_t i, j;
    Array_SplitIndex(index, i, j);
    if (i >= a->rowCount) {
        MemoryManager_SetLengthT(a->rows, size_t(i) + 1, __FILE__, __LINE__);
        a->rowCount = i + 1;
    }
    if (i < 0 || j < 0) {
        FillIndexError(a, i, j);
        RValue_Release(pinned);
        return;
    }
    ArrayRow& row = a->rows[i];
    if (j >= row.length) {
        // The storage grows by half again at least, so filling a row one
        // element at a time moves each element a few times in all, not once
        // per store; no further than a row's whole index range (an element
        // store never reaches past it). Slots from the old length to j read
        // as real 0 (a slot past the length may hold what a shorter row left
        // behind, so the new storage is not cleared: every slot is set when
        // the length reaches it).
        const size_t have = size_t(row.capacity);
        if (size_t(j) >= have) {
            const size_t want = std::max(size_t(j) + 1, std::min(have + have / 2 + 4, size_t(kArrayRowStride)));
            RValue* old = row.items;
            // A row's first block starts it with nothing to release.
            if (!old) row.nothingToRelease = true;
            row.items = static_cast<RValue*>(
                MemoryManager_ReAlloc(row.items, want * sizeof(RValue), __FILE__, __LINE__, false));
            row.capacity = int32_t(want);
            if (old && old != row.items && !row.nothingToRelease)
                RValue_Relocated(row.items, size_t(row.length), old);
        }
        for (int32_t k = row.length; k <= j; ++k) row.items[k] = RValue_MakeReal(0.0);
        row.length = j + 1;
    }
    RValue& cell = row.items[j];
    RValue_Release(cell);
    if (RValue_NeedsRelease(pinned)) row.nothingToRelease = false;
    cell = pinned;
    if ((pinned.kind & kValueKindMask) == VALUE_ARRAY && pinned.pArr && !pinned.pArr->owner) pinned.pArr->owner = &cell;
}

void PinCopy(RValue& pinned, const RValue& value)
{
    // Like RValue_CopyInto, but an ownerless array is not given to the
    // temporary: the cell takes it when stored.
    pinned = value;
    uint32_t k = value.kind & kValueKindMask;
    if (k == VALUE_STRING || k == VALUE_ARRAY) RValue_AddRef(value);
    else if (k == VALUE_PTR) pinned.flags &= ~uint32_t(VALUE_FLAG_OWNED);
    else if (k == VALUE_INT32) {
        pinned.v64 = 0;
        pinned.v32 = value.v32;
    } else if (k != VALUE_REAL && k != VALUE_BOOL && k != VALUE_INT64 && k != VALUE_OBJECT && k != VALUE_ITERATOR)
        pinned.v64 = 0;
}

} // namespace

void CountedArray_SetElement(RValue& variable, const RValue& value, int32_t index)
{
    RValue pinned;
    PinCopy(pinned, value);
    if ((variable.kind & kValueKindMask) != VALUE_ARRAY || !variable.pArr) {
        RValue_Release(pinned);
        return;
    }
    SetElementPinned(variable, pinned, index);
}

bool RValue_ReadIndexed(RValue& out, RValue& variable, int32_t index)
{
    if ((variable.kind & kValueKindMask) == VALUE_ARRAY) {
        CountedArray* a = variable.pArr;
        if (a && !a->owner) a->owner = &variable;
        if (index == kArrayNoIndex) {
            RValue_Copy(out, variable);
            return true;
        }
        int32_t i, j;
        Array_SplitIndex(index, i, j);
        if (a && i >= 0 && i < a->rowCount && j >= 0 && j < a->rows[i].length) {
            RValue_Copy(out, a->rows[i].items[j]);
            return true;
        }
        FillIndexError(a, i, j);
        RValue_Release(out);
        out = RValue_MakeReal(0.0);
        return false;
    }
    if (index != kArrayNoIndex) g_pValueErrorHook("trying to index a variable which is not an array");
    RValue_Copy(out, variable);
    return true;
}

void RValue_WriteIndexed(RValue& variable, const RValue& value, int32_t index)
{
    if (index == kArrayNoIndex) {
        if ((value.kind & kValueKindMask) == VALUE_ARRAY && value.pArr && !value.pArr->owner) value.pArr->owner = &value;
        RValue_Copy(variable, value);
        return;
    }
    // Pin the value first: it may live in what the variable releases or in the
    // row that grows.
    RValue pinned;
    PinCopy(pinned, value);
    if ((variable.kind & kValueKindMask) != VALUE_ARRAY) {
        RValue_Release(variable);
        variable.v64 = 0;
        variable.flags = 0;
        variable.kind = VALUE_ARRAY;
    }
    CountedArray* a = variable.pArr;
    if (!a) {
        variable.pArr = CountedArray_New(&variable);
    } else {
        if (a->owner != &variable && a->refCount != 1) {
            variable.pArr = CountedArray_Copy(a, &variable);
            --a->refCount;  // still held by the others (the count was above 1)
        }
        if (!variable.pArr->owner) variable.pArr->owner = &variable;
    }
    SetElementPinned(variable, pinned, index);
}

// ---------------------------------------------------------------------------
// Equality and hash

bool RValue_Equals(const RValue& a, const RValue& b)
{
    uint32_t k = a.kind & kValueKindMask;
    if (k != (b.kind & kValueKindMask)) return false;
    switch (k) {
    case VALUE_REAL:
        return std::fabs(a.val - b.val) <= g_CompareEpsilon;
    case VALUE_STRING: {
        if (a.pStr == b.pStr) return true;
        if (!a.pStr || !b.pStr) return false;
        const char* ta = a.pStr->text;
        const char* tb = b.pStr->text;
        if (!ta || !tb) return ta == tb;
        return a.pStr->length == b.pStr->length && std::memcmp(ta, tb, a.pStr->length) == 0;
    }
    case VALUE_ARRAY:
        if (a.pArr == b.pArr) return true;
        return a.pArr && b.pArr && a.pArr->rows == b.pArr->rows;
    case VALUE_PTR:
    case VALUE_OBJECT:
        return a.ptr == b.ptr;
    case VALUE_INT32:
        return a.v32 == b.v32;
    case VALUE_INT64:
        return a.v64 == b.v64;
    case VALUE_UNDEFINED:
        return true;
    default:
        // vec3, vec4, matrix, accessor, null, bool, iterator and unset never
        // compare equal (bool included, as the runtime always has).
        return false;
    }
}

uint32_t RValue_Hash(const RValue& v)
{
    switch (v.kind & kValueKindMask) {
    case VALUE_REAL:
        return uint32_t(Real_ToInt32(v.val));
    case VALUE_STRING:
        return (v.pStr && v.pStr->text) ? CRC32_String(v.pStr->text) : (v.pStr ? 0xFFFFFFFFu : 0u);
    case VALUE_ARRAY:
        return v.pArr ? uint32_t(reinterpret_cast<uintptr_t>(v.pArr->rows)) : 0u;
    case VALUE_UNDEFINED:
        return 0;  // payload is 0: no record to read
    default:
        return uint32_t(uint64_t(v.v64));
    }
}

// ---------------------------------------------------------------------------
// Text form

namespace {

uint64_t g_TextCounter = 0;
uint64_t g_TextStamp = 0;
int g_TextDepth = 0;

void AppendTextInner(std::string& out, const RValue& v)
{
    switch (v.kind & kValueKindMask) {
    case VALUE_REAL:
        Real_AppendText(out, v.val);
        break;
    case VALUE_STRING:
        if (v.pStr && v.pStr->text) out.append(v.pStr->text, v.pStr->length);
        break;
    case VALUE_ARRAY: {
        out += "{ ";
        CountedArray* a = v.pArr;
        if (a && RValue_TextVisit(a->visitMark)) {
            for (int32_t r = 0; r < a->rowCount; ++r) {
                out += "{ ";
                const ArrayRow& row = a->rows[r];
                for (int32_t e = 0; e < row.length; ++e) {
                    if (e) out += ',';
                    RValue_AppendText(out, row.items[e]);
                }
                out += " }, ";
            }
        }
        out += " }";
        break;
    }
    case VALUE_PTR: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", v.ptr);
        out += buf;
        break;
    }
    case VALUE_UNDEFINED:
        out += "undefined";
        break;
    case VALUE_OBJECT:
        if (!v.pObj) out += "null";
        else g_pObjectTextHook(v.pObj, out);
        break;
    case VALUE_INT32: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", v.v32);
        out += buf;
        break;
    }
    case VALUE_INT64: {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%lld", (long long)v.v64);
        out += buf;
        break;
    }
    case VALUE_BOOL:
        out += (v.val == 0.0) ? '0' : '1';
        break;
    default:
        break;
    }
}

} // namespace

bool RValue_TextVisit(uint64_t& mark)
{
    if (mark >= g_TextStamp) return false;
    mark = g_TextCounter;
    return true;
}

void Real_AppendText(std::string& out, double d)
{
    char buf[400];
    if (std::isnan(d)) {
        out += "NaN";
        return;
    }
    // to_chars gives exactly what "%lld" and "%.2f" print, without the
    // formatter's parsing and locale work.
    int64_t whole = Real_ToInt64(d);
    std::to_chars_result r;
    if (double(whole) == d) r = std::to_chars(buf, buf + sizeof buf, whole);
    else r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 2);
    if (r.ec == std::errc()) out.append(buf, size_t(r.ptr - buf));
}

void RValue_AppendText(std::string& out, const RValue& value)
{
    ++g_TextCounter;
    if (g_TextDepth == 0) g_TextStamp = g_TextCounter;
    ++g_TextDepth;
    AppendTextInner(out, value);
    --g_TextDepth;
}

std::string RValue_ToText(const RValue& value)
{
    std::string s;
    RValue_AppendText(s, value);
    return s;
}

void RValue_AppendText(char*& cursor, char*& buffer, size_t& capacity, const RValue& value)
{
    std::string text;
    RValue_AppendText(text, value);
    size_t used = buffer ? size_t(cursor - buffer) : 0;
    size_t needed = used + text.size();  // without the terminator
    if (!buffer || needed + 1 > capacity) {
        size_t grown = capacity * 2 > needed + 1 ? capacity * 2 : needed + 1;
        void* raw = buffer;
        MemoryManager_SetLength(&raw, grown, __FILE__, __LINE__);
        buffer = static_cast<char*>(raw);
        capacity = grown;
        cursor = buffer + used;
    }
    std::memcpy(cursor, text.data(), text.size());
    cursor += text.size();
    *cursor = 0;
}

// ---------------------------------------------------------------------------
// Binary form

void ByteValueWriter::WriteString(const char* text)
{
    if (text) bytes.insert(bytes.end(), text, text + std::strlen(text));
    bytes.push_back(0);
}

namespace {

// The binary form: the kind word as s32, then a real's f64, a string's text
// up to its NUL, an array's row count and rows (each its length, then its
// values), an int32's s32, an int64's low and high u32, a bool's f64; other
// kinds write nothing more.
// The int32, int64 and bool payloads came later: their kind word carries
// kValueSavedPayload (bit 24, in the top byte, which the values a game can
// save never use: the nesting marks of data structures are bits 30 and 31
// and never reach script values), and the reader reads a payload only behind
// a kind word with that bit, so a save of the older form (those kinds
// without payload) loads as it always did, as 0. The bit is dropped from the
// value read.
constexpr uint32_t kValueSavedPayload = 0x01000000u;

bool HasSavedPayload(uint32_t k)
{
    return k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

bool SerialiseAt(const RValue& v, ValueWriter& out, int depth)
{
    if (depth > kValueMaxDepth) return false;
    uint32_t k = v.kind & kValueKindMask;
    // Check the nesting before writing anything of an array, so a refused
    // value leaves no partial record behind.
    out.WriteS32(int32_t(HasSavedPayload(k) ? v.kind | kValueSavedPayload : v.kind));
    switch (k) {
    case VALUE_REAL:
        out.WriteF64(v.val);
        break;
    case VALUE_STRING:
        // A string without text is written as the empty text.
        out.WriteString(v.pStr && v.pStr->text ? v.pStr->text : "");
        break;
    case VALUE_INT32:
        out.WriteS32(v.v32);
        break;
    case VALUE_INT64:
        out.WriteU32(uint32_t(uint64_t(v.v64)));
        out.WriteU32(uint32_t(uint64_t(v.v64) >> 32));
        break;
    case VALUE_BOOL:
        out.WriteF64(v.val);
        break;
    case VALUE_ARRAY:
        if (v.pArr) {
            const CountedArray* a = v.pArr;
            out.WriteS32(a->rowCount);
            for (int32_t r = 0; r < a->rowCount; ++r) {
                out.WriteS32(a->rows[r].length);
                for (int32_t e = 0; e < a->rows[r].length; ++e)
                    if (!SerialiseAt(a->rows[r].items[e], out, depth + 1)) return false;
            }
        }
        break;
    default:
        break;
    }
    return true;
}

int NestingDepth(const RValue& v, int depth)
{
    if (depth > kValueMaxDepth) return depth;
    if ((v.kind & kValueKindMask) != VALUE_ARRAY || !v.pArr) return depth;
    int deepest = depth;
    const CountedArray* a = v.pArr;
    for (int32_t r = 0; r < a->rowCount; ++r)
        for (int32_t e = 0; e < a->rows[r].length; ++e) {
            int d = NestingDepth(a->rows[r].items[e], depth + 1);
            if (d > deepest) deepest = d;
            if (deepest > kValueMaxDepth) return deepest;
        }
    return deepest;
}

bool KindAccepted(uint32_t k)
{
    switch (k) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_ARRAY:
    case VALUE_VEC3:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_VEC4:
    case VALUE_MATRIX:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET:
        return true;
    default:
        // Pointers, objects, accessors and iterators name memory of a run
        // that is gone: never taken from outside input.
        return false;
    }
}

// True when count items of 4 bytes fit in what is left after the bytes that
// later values are already promised (each pending value needs at least its
// 4-byte kind or count). Claims therefore never add up to more than the input
// holds, so what a hostile input makes us allocate stays proportional to it.
bool FitsAfter(const ValueReader& in, int64_t count, uint64_t reserved)
{
    if (count < 0 || !in.ok()) return false;
    uint64_t left = in.remaining();
    if (left < reserved) return false;
    return uint64_t(count) <= (left - reserved) / 4;
}

bool DeserialiseAt(RValue& v, ValueReader& in, int depth, uint64_t reserved)
{
    RValue_SetUndefined(v);
    if (depth > kValueMaxDepth) {
        in.fail();
        return false;
    }
    uint32_t kindWord = in.ReadU32();
    if (!in.ok()) return false;
    uint32_t k = kindWord & kValueKindMask;
    if (!KindAccepted(k)) {
        in.fail();
        return false;
    }
    switch (k) {
    case VALUE_REAL: {
        double d = in.ReadF64();
        if (!in.ok()) return false;
        v.val = d;
        break;
    }
    case VALUE_STRING: {
        size_t n = 0;
        const char* text = in.ReadString(&n);
        if (!text) return false;
        v.pStr = CountedString_NewLength(text, n);
        break;
    }
    case VALUE_ARRAY: {
        int32_t rows = in.ReadS32();
        if (!FitsAfter(in, rows, reserved)) {
            in.fail();
            return false;
        }
        CountedArray* a = CountedArray_New(&v);
        v.pArr = a;
        v.kind = kindWord;
        if (rows > 0) {
            a->rows = static_cast<ArrayRow*>(MemoryManager_Alloc(size_t(rows) * sizeof(ArrayRow), __FILE__, __LINE__, true));
            a->rowCount = rows;
        }
        for (int32_t r = 0; r < rows; ++r) {
            uint64_t laterRows = uint64_t(rows - r - 1) * 4;
            int32_t n = in.ReadS32();
            if (!FitsAfter(in, n, reserved + laterRows)) {
                in.fail();
                RValue_Release(v);
                return false;
            }
            ArrayRow& row = a->rows[r];
            ArrayRow_Allocate(row, n, true);
            for (int32_t e = 0; e < n; ++e) {
                uint64_t later = reserved + laterRows + uint64_t(n - e - 1) * 4;
                if (!DeserialiseAt(row.items[e], in, depth + 1, later)) {
                    RValue_Release(v);
                    return false;
                }
            }
        }
        return true;
    }
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        if (kindWord & kValueSavedPayload) {
            kindWord &= ~kValueSavedPayload;
            if (k == VALUE_INT32) {
                v.v64 = 0;
                v.v32 = in.ReadS32();
            } else if (k == VALUE_INT64) {
                const uint64_t low = in.ReadU32();
                const uint64_t high = in.ReadU32();
                v.v64 = int64_t(low | high << 32);
            } else {
                v.val = in.ReadF64();
            }
            if (!in.ok()) {
                RValue_SetUndefined(v);
                return false;
            }
        }
        break;
    default:
        break;
    }
    v.kind = kindWord;
    return true;
}

} // namespace

bool RValue_Serialise(const RValue& value, ValueWriter& out)
{
    if (NestingDepth(value, 0) > kValueMaxDepth) return false;
    return SerialiseAt(value, out, 0);
}

bool RValue_Deserialise(RValue& value, ValueReader& in)
{
    if (!in.ok()) {
        RValue_SetUndefined(value);
        return false;
    }
    if (DeserialiseAt(value, in, 0, 0)) return true;
    in.fail();
    RValue_SetUndefined(value);
    return false;
}

bool RValue_Deserialise(RValue& value, ByteReader& in)
{
    ValueReader r(in.data(), in.size(), in.pos());
    bool good = in.ok() && RValue_Deserialise(value, r);
    if (!in.ok()) RValue_SetUndefined(value);
    if (good) in.seek(r.pos());
    else in.fail();
    return good;
}

// ---------------------------------------------------------------------------
// C-text helpers

char* VM_StrDup(const char* text)
{
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char* p = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(p, text, n + 1);
    return p;
}

char* VM_StrDupLen(const char* text, size_t* length)
{
    if (!text) {
        if (length) *length = 0;
        return nullptr;
    }
    size_t n = std::strlen(text);
    if (length) *length = n;
    char* p = static_cast<char*>(MemoryManager_Alloc(n + 1, __FILE__, __LINE__, false));
    std::memcpy(p, text, n + 1);
    return p;
}

size_t VM_StrNLen(const char* bytes, size_t limit)
{
    if (!bytes) return 0;
    const void* z = std::memchr(bytes, 0, limit);
    return z ? size_t(static_cast<const char*>(z) - bytes) : limit;
}

void VM_Free(void* block)
{
    MemoryManager_Free(block);
}
