// The value of the runtime. Every value that scripts see, that builtins take
// and return, and that variables, array cells, data structures and object
// properties hold is an RValue: an 8-byte payload, a flags word and a kind
// word. Strings and two-dimensional arrays are shared by reference count; an
// array is copied before a holder other than its owner writes to it.
//
// Ownership rules in short:
//   - RValue_Release drops whatever the value holds and leaves it undefined.
//   - RValue_Copy releases the target and makes it a second holder of the
//     source (strings and arrays gain a reference).
//   - A value that is moved bytewise (memmove of a table, a stack that grows)
//     must go through RValue_Move / RValue_Relocated so that an array it owns
//     still names it as owner.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ByteReader.h"
#include "core/Console.h"

class NXObjectBase;
struct RValue;

// Kind word: only the low 24 bits are the kind; the bits above may carry marks
// of their users (for example the nesting marks of ds_map values).
enum RValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_MATRIX = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0x00FFFFFF,
};
constexpr uint32_t kValueKindMask = 0x00FFFFFFu;

// Flags word: the low three bits are property attributes of the object
// runtime; bit 3 marks a pointer value that owns its object.
enum RValueFlags : uint32_t {
    VALUE_FLAG_ENUMERABLE = 1,
    VALUE_FLAG_CONFIGURABLE = 2,
    VALUE_FLAG_WRITABLE = 4,
    VALUE_FLAG_OWNED = 8,
};

// An array index i*32000+j addresses row i, element j; this value means the
// whole value, no element.
constexpr int32_t kArrayNoIndex = INT32_MIN;
constexpr int32_t kArrayRowStride = 32000;

// Objects held by an owned pointer value (flags bit 3) derive from this so that
// releasing the value can delete them through their virtual destructor.
class RValueOwnedObject {
public:
    virtual ~RValueOwnedObject() = default;
};

// Reference-counted text of a string value. text is NUL-terminated or null;
// length is in bytes without the terminator. The makers below put the record
// and its text in one memory-manager block (text points right behind the
// record); a record made with new and set up by CountedString_Init* owns a
// separate memory-manager block as its text. Release tells the two apart, and
// nothing but the release may free or replace text.
struct CountedString {
    char* text;
    int32_t refCount;
    size_t length;
};

struct ArrayRow {
    int32_t length;    // element count
    int32_t capacity;  // values items has room for (at least length); 0 with no block
    RValue* items;     // memory-manager block of capacity values, or null
    // Set while no cell holds anything to release (a string, an array, a
    // pointer): freeing or moving the row then skips its cells. Only the
    // element store sets it (on a row's first block) and keeps it (clearing
    // it when it stores such a value) and a copy passes it on; a row filled
    // any other way leaves it false and has its cells looked at.
    bool nothingToRelease;
};

// Reference-counted two-dimensional array of an array value.
struct CountedArray {
    int32_t refCount;
    ArrayRow* rows;     // memory-manager block of rowCount rows, or null
    const RValue* owner;  // the one holder that writes in place; compared, never read
    uint64_t visitMark; // stamp of the text conversion that last expanded it
    int32_t rowCount;
};

// Plain data with no constructor, so tables of values can be zero-filled
// (zero bytes read as the real 0) and copied cheaply: a declared RValue is
// uninitialised until a maker or RValue_SetUndefined gives it a value.
struct RValue {
    union {
        double val;
        int64_t v64;
        int32_t v32;
        void* ptr;
        CountedString* pStr;
        CountedArray* pArr;
        NXObjectBase* pObj;
    };
    uint32_t flags;
    uint32_t kind;

    uint32_t Kind() const { return kind & kValueKindMask; }
};
static_assert(sizeof(RValue) == 16, "RValue must stay 16 bytes");

// The record of the last failed element access, read (and cleared) by the
// interpreter's messages.
struct ArrayIndexError {
    bool failed;
    int32_t row;
    int32_t element;
    int32_t rowCount;   // 0 when the value held no array
    int32_t rowLength;  // -1 when the row does not exist
};

extern ArrayIndexError g_ArrayIndexError;
extern double g_CompareEpsilon;  // 1e-10 at start; math_set_epsilon changes it

// Reports "trying to index a variable which is not an array" and similar value
// errors. The interpreter points it at its runtime error; until then the text
// goes to the debug console.
inline void RValue_ErrorToDebugConsole(const char* text) { g_DebugConsole->Output("%s\n", text); }
extern void (*g_pValueErrorHook)(const char* text);

// Text form of an object value: the object runtime installs this to call the
// object's "toString" and append its string result; it should use
// RValue_TextVisit on the object's own visit mark. Without the object runtime
// an object that is not null appends nothing.
inline void RValue_ObjectAppendsNothing(NXObjectBase*, std::string&) {}
extern void (*g_pObjectTextHook)(NXObjectBase* obj, std::string& out);

// ---------------------------------------------------------------------------
// Makers and small inline operations.

inline void RValue_SetUndefined(RValue& v)
{
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
}
inline RValue RValue_MakeUndefined()
{
    RValue v;
    RValue_SetUndefined(v);
    return v;
}
inline RValue RValue_MakeReal(double d)
{
    RValue v;
    v.val = d;
    v.flags = 0;
    v.kind = VALUE_REAL;
    return v;
}
inline RValue RValue_MakeBool(bool b)
{
    RValue v;
    v.val = b ? 1.0 : 0.0;
    v.flags = 0;
    v.kind = VALUE_BOOL;
    return v;
}
inline RValue RValue_MakeInt32(int32_t i)
{
    RValue v;
    v.v64 = 0;
    v.v32 = i;
    v.flags = 0;
    v.kind = VALUE_INT32;
    return v;
}
inline RValue RValue_MakeInt64(int64_t i)
{
    RValue v;
    v.v64 = i;
    v.flags = 0;
    v.kind = VALUE_INT64;
    return v;
}
inline RValue RValue_MakePtr(void* p, uint32_t flags = 0)
{
    RValue v;
    v.v64 = 0;
    v.ptr = p;
    v.flags = flags;
    v.kind = VALUE_PTR;
    return v;
}
inline RValue RValue_MakeKind(uint32_t kind)
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = kind;
    return v;
}

// Out-of-line halves of release and copy (strings, arrays, owned pointers).
void RValue_ReleaseSlow(RValue& v);
void CountedString_Release(CountedString* s);
void CountedArray_Release(CountedArray* a, const RValue* holder);

// True when releasing the value has something to drop: only kinds 0 to 3
// (bits 2..23 clear) hold something, and of those the real has nothing.
inline bool RValue_NeedsRelease(const RValue& v)
{
    return (v.kind & 0x00FFFFFCu) == 0 && (v.kind & 3u) != VALUE_REAL;
}

// Releases what the value holds and leaves it undefined (flags 0, payload 0).
inline void RValue_Release(RValue& v)
{
    if (RValue_NeedsRelease(v)) RValue_ReleaseSlow(v);
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
}

// Adds the reference a new holder takes (no owner assignment).
inline void RValue_AddRef(const RValue& v)
{
    uint32_t k = v.kind & kValueKindMask;
    if (k == VALUE_STRING) {
        if (v.pStr) ++v.pStr->refCount;
    } else if (k == VALUE_ARRAY) {
        if (v.pArr) ++v.pArr->refCount;
    }
}

// Copies source into a target that holds nothing to release (fresh storage or
// a value just released). Strings and arrays gain a reference; an array
// without owner takes the target as owner. A copy of an owned pointer does not
// own the object: only the original deletes it.
inline void RValue_CopyInto(RValue& target, const RValue& source)
{
    uint32_t k = source.kind & kValueKindMask;
    target.flags = source.flags;
    target.kind = source.kind;
    switch (k) {
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT64:
    case VALUE_OBJECT:
    case VALUE_ITERATOR:
        target.v64 = source.v64;
        break;
    case VALUE_PTR:
        target.v64 = source.v64;
        target.flags &= ~uint32_t(VALUE_FLAG_OWNED);
        break;
    case VALUE_INT32:
        target.v64 = 0;
        target.v32 = source.v32;
        break;
    case VALUE_STRING:
        target.v64 = source.v64;
        if (source.pStr) ++source.pStr->refCount;
        break;
    case VALUE_ARRAY:
        target.v64 = source.v64;
        if (source.pArr) {
            ++source.pArr->refCount;
            if (!source.pArr->owner) source.pArr->owner = &target;
        }
        break;
    default:
        target.v64 = 0;
        break;
    }
}

// The assignment of the runtime: releases the target, then copies. Safe when
// the source lives inside what the target releases (a = a[0]) and for
// self-assignment.
inline void RValue_Copy(RValue& target, const RValue& source)
{
    if (&target == &source) return;
    uint32_t tk = target.kind;
    uint32_t sk = source.kind & kValueKindMask;
    if ((tk & 0x00FFFFFCu) != 0 || (tk & 3u) == VALUE_REAL) {
        // Target holds nothing to release.
        RValue_CopyInto(target, source);
        return;
    }
    if (sk == VALUE_STRING || sk == VALUE_ARRAY) {
        // Pin the source before the target lets go of what may contain it.
        RValue pinned = source;
        RValue_AddRef(pinned);
        RValue_Release(target);
        target = pinned;
        if (sk == VALUE_ARRAY && pinned.pArr && !pinned.pArr->owner) pinned.pArr->owner = &target;
        return;
    }
    RValue pinned;
    RValue_CopyInto(pinned, source);
    RValue_Release(target);
    target = pinned;
}

// Moves a value bytewise from src into dst (which holds nothing to release);
// an array owned by src is then owned by dst. src becomes undefined.
inline void RValue_Move(RValue& dst, RValue& src)
{
    if (&dst == &src) return;
    dst = src;
    if ((src.kind & kValueKindMask) == VALUE_ARRAY && src.pArr && src.pArr->owner == &src) src.pArr->owner = &dst;
    RValue_SetUndefined(src);
}

// After count values were moved as raw bytes from oldAddress to values (a
// realloc or memmove of a table), points arrays owned by the old slots at the
// new ones.
void RValue_Relocated(RValue* values, size_t count, const void* oldAddress);

// ---------------------------------------------------------------------------
// Strings.

CountedString* CountedString_New(const char* text);              // copies; null text gives null text
CountedString* CountedString_NewLength(const char* bytes, size_t n);  // n bytes + NUL
CountedString* CountedString_NewUninitialised(size_t n);           // n bytes to fill + NUL
void CountedString_InitFromText(CountedString* s, const char* text);
void CountedString_InitWithLength(CountedString* s, size_t n);   // uninitialised n+1 bytes, NUL at n
CountedString* CountedString_ReleaseChecked(CountedString* s);   // releases when not null; returns null
// Gives a string that its one holder is about to replace the text first
// followed by second, in its own block, when that block has room for it
// (the string was made here and its count is 1: nobody else sees the
// change). False, with s unchanged, otherwise. first and second must not
// be s's own text.
bool CountedString_Refill(CountedString* s, const char* first, size_t firstLength, const char* second,
                          size_t secondLength);

// Releases the value, then makes it a new string holding a copy of text. A null
// text makes a string whose record holds a null text and length 0.
void RValue_SetString(RValue& v, const char* text);
// The same for a value that holds nothing (no release).
void RValue_InitString(RValue& v, const char* text);
// Makes the value a string of exactly n bytes (may contain no NUL; a NUL follows).
void RValue_SetStringLength(RValue& v, const char* bytes, size_t n);
// Releases the value and makes it hold the given record (+1 reference).
void RValue_SetStringShared(RValue& v, CountedString* s);
// Makes the value a string that takes over a memory-manager block of n bytes
// plus terminator (no copy).
void RValue_SetStringTakeBlock(RValue& v, char* block, size_t n);
// The text of a string value; null for other kinds or a null record.
inline const char* RValue_GetString(const RValue& v)
{
    return ((v.kind & kValueKindMask) == VALUE_STRING && v.pStr) ? v.pStr->text : nullptr;
}
inline size_t RValue_GetStringLength(const RValue& v)
{
    return ((v.kind & kValueKindMask) == VALUE_STRING && v.pStr) ? v.pStr->length : 0;
}

// ---------------------------------------------------------------------------
// Arrays.

CountedArray* CountedArray_New(const RValue* owner);
// A private copy (count 1, owner = writer); elements are copied by the copy rule.
CountedArray* CountedArray_Copy(const CountedArray* a, const RValue* writer);
// Stores a copy of value at index (see RValue_WriteIndexed for copy on write;
// this writes into the variable's record as it is). Grows rows and elements.
void CountedArray_SetElement(RValue& variable, const RValue& value, int32_t index);
// Makes v (which holds nothing) an array value owning a new record with one
// row of n cells, each the real 0; returns the row's items.
RValue* RValue_NewArrayRow(RValue& v, int32_t n);
// Gives an empty row (no block) a block of n values and the length n,
// zero-filled (real 0) when clear; n <= 0 leaves it empty. The row's
// capacity is kept with it: every block a row holds comes from here or from
// the growth of an element store. The caller may store any values in the
// cells (the row is not marked as holding nothing to release).
RValue* ArrayRow_Allocate(ArrayRow& row, int32_t n, bool clear);

inline void Array_SplitIndex(int32_t index, int32_t& row, int32_t& element)
{
    row = index / kArrayRowStride;
    element = index % kArrayRowStride;
}

// Element read. Index kArrayNoIndex copies the whole value. Out of range: false,
// out is the real 0 and g_ArrayIndexError is filled. A value that is not an
// array reports the indexing error and copies the whole value.
bool RValue_ReadIndexed(RValue& out, RValue& variable, int32_t index);
// Element write with copy on write; a value that is not an array becomes one.
void RValue_WriteIndexed(RValue& variable, const RValue& value, int32_t index);

// ---------------------------------------------------------------------------
// Comparison, hash, text.

bool RValue_Equals(const RValue& a, const RValue& b);
uint32_t RValue_Hash(const RValue& v);

// Appends the text form of value at cursor in a growable memory-manager buffer
// (all three updated when it grows; buffer may start null with capacity 0).
// The text is kept NUL-terminated.
void RValue_AppendText(char*& cursor, char*& buffer, size_t& capacity, const RValue& value);
// The same into a std::string.
void RValue_AppendText(std::string& out, const RValue& value);
std::string RValue_ToText(const RValue& value);
// Text of a real by the value rules ("NaN", "%lld" when whole, else "%.2f").
void Real_AppendText(std::string& out, double d);

// Visit marks of one text conversion: true when the thing with this mark was
// not yet expanded in the current conversion (and marks it).
bool RValue_TextVisit(uint64_t& mark);

// ---------------------------------------------------------------------------
// Binary form (game saves, variable lists, instance state): the kind word as
// s32, then a real as f64, a string as NUL-terminated text, an array as its
// row count and per row the element count and the elements. Other kinds write
// nothing more.

class ValueWriter {
public:
    virtual ~ValueWriter() = default;
    virtual void WriteS32(int32_t v) = 0;
    virtual void WriteF64(double v) = 0;
    virtual void WriteString(const char* text) = 0;  // text and a NUL
    // The other fixed forms of game saves.
    virtual void WriteS16(int16_t v) = 0;
    virtual void WriteU32(uint32_t v) = 0;
    virtual void WriteF32(float v) = 0;
};

// A ValueWriter into a byte vector (little-endian, unaligned).
class ByteValueWriter : public ValueWriter {
public:
    void WriteS32(int32_t v) override { Put(&v, 4); }
    void WriteF64(double v) override { Put(&v, 8); }
    void WriteString(const char* text) override;
    void WriteS16(int16_t v) override { Put(&v, 2); }
    void WriteU32(uint32_t v) override { Put(&v, 4); }
    void WriteF32(float v) override { Put(&v, 4); }
    std::vector<uint8_t> bytes;

private:
    void Put(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

// The reading side of the binary form: a bounded cursor over bytes that are
// outside input (a save file, a buffer a script filled). Every value starts
// at the next multiple of the alignment, counted from the start of the block,
// as typed buffer reads place them. A failed read gives zero and leaves the
// reader bad, like ByteReader.
class ValueReader {
public:
    ValueReader(const void* data, size_t size, size_t start = 0, int alignment = 1)
        : m_in(data, size), m_align(alignment > 1 ? size_t(alignment) : 1)
    {
        m_in.seek(start);
    }

    bool ok() const { return m_in.ok(); }
    void fail() { m_in.fail(); }
    size_t pos() const { return m_in.pos(); }
    size_t remaining() const { return m_in.remaining(); }
    int alignment() const { return int(m_align); }
    // True when count values of itemSize bytes (each aligned) can still fit.
    bool fits(uint64_t count, size_t itemSize) const
    {
        size_t step = itemSize < m_align ? m_align : (itemSize + m_align - 1) / m_align * m_align;
        return m_in.fits(count, step);
    }

    int16_t ReadS16() { return Align(2) ? m_in.i16() : 0; }
    int32_t ReadS32() { return Align(4) ? m_in.i32() : 0; }
    uint32_t ReadU32() { return Align(4) ? m_in.u32() : 0; }
    float ReadF32() { return Align(4) ? m_in.f32() : 0.0f; }
    double ReadF64() { return Align(8) ? m_in.f64() : 0.0; }
    bool ReadFlag() { return ReadS32() != 0; }
    // The text at the cursor up to its NUL (which must lie inside the block),
    // or null (and bad). length receives its byte count.
    const char* ReadString(size_t* length = nullptr)
    {
        if (!Align(1)) return nullptr;
        const char* text = m_in.cstrAt(m_in.pos());
        if (!text) return nullptr;
        size_t n = std::strlen(text);
        m_in.skip(n + 1);
        if (length) *length = n;
        return text;
    }

private:
    bool Align(size_t need)
    {
        if (m_align > 1) {
            size_t p = m_in.pos();
            size_t aligned = (p + m_align - 1) / m_align * m_align;
            if (aligned != p) m_in.skip(aligned - p);
        }
        if (need > m_in.remaining()) {
            m_in.fail();
            return false;
        }
        return true;
    }

    ByteReader m_in;
    size_t m_align;
};

// Nesting of arrays in the binary form is limited to this depth both ways.
constexpr int kValueMaxDepth = 64;

// False (and nothing more written) when the value nests deeper than
// kValueMaxDepth, which includes an array that contains itself.
bool RValue_Serialise(const RValue& value, ValueWriter& out);
// Reads one value written by RValue_Serialise into value, which must hold
// nothing. The bytes are outside input: counts are checked against what is
// left, nesting is capped and only kinds that carry no pointer are accepted.
// On failure value is undefined, the reader is marked bad and the result false.
bool RValue_Deserialise(RValue& value, ByteReader& in);
bool RValue_Deserialise(RValue& value, ValueReader& in);

// ---------------------------------------------------------------------------
// C-text helpers of the runtime (memory-manager blocks).

char* VM_StrDup(const char* text);                     // null gives null
char* VM_StrDupLen(const char* text, size_t* length);  // also the length (0 for null)
size_t VM_StrNLen(const char* bytes, size_t limit);    // first zero byte, else limit
void VM_Free(void* block);
