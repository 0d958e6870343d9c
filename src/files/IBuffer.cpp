/*
 * Keeps typed values, text and raw bytes in one memory block with a moving position, and copies
 * ranges to and from memory, files, surfaces and digests. Typed access aligns the position, then
 * checks, wraps or grows, while EncodeNumber and DecodeNumber translate between values and
 * little-endian bytes. Range copies meet in RunCopy, which works in pieces so that either side can
 * wrap. m_pMemory is the block to free and m_pData the first data byte in it; Resize replaces
 * both, so no pointer into the block may be held across a call that can grow it.
 */
#include "files/IBuffer.h"
#include "files/Buffer_Pool.h"

#include "core/Base64.h"
#include "core/MemoryManager.h"
#include "core/RealConvert.h"
#include "files/Digest.h"
#include "files/LoadSave.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The number a value stands for when it is stored as a number. Buffers report
// through their results, never through errors, so no kind is refused here.
double ValueNumber(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return v.val;
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return double(v.v64);
    case VALUE_PTR:
        return double(uintptr_t(v.ptr));
    case VALUE_STRING: {
        // strtod takes the leading number and ignores the rest, so "12px" counts as 12 and a text
        // that starts with no number counts as 0.
        const char* t = RValue_GetString(v);
        return t ? std::strtod(t, nullptr) : 0.0;
    }
    default:
        return 0.0;
    }
}

// Integer truncation toward zero in 64 bits; integer kinds keep every bit.
int64_t ValueInt64(const RValue& v)
{
    // The integer kinds bypass the double, whose 53 bits of precision would turn 9007199254740993
    // into 9007199254740992.
    switch (v.Kind()) {
    case VALUE_INT32:
        return v.v32;
    case VALUE_INT64:
        return v.v64;
    case VALUE_PTR:
        return int64_t(uintptr_t(v.ptr));
    default:
        return Real_ToInt64(ValueNumber(v));
    }
}

// The 8 payload bytes of a value: a real's IEEE-754 bits, an integer's or a
// pointer's own bits. Values that hold records (strings, arrays) store the
// number they stand for rather than the address of their record.
uint64_t ValuePayload(const RValue& v)
{
    uint64_t bits;
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        std::memcpy(&bits, &v.val, 8);
        return bits;
    }
    case VALUE_INT32:
        // Widening through int64_t carries the sign into the upper half, so -1 becomes eight bytes
        // of 255.
        return uint64_t(int64_t(v.v32));
    case VALUE_INT64:
        return uint64_t(v.v64);
    case VALUE_PTR:
        return uint64_t(uintptr_t(v.ptr));
    default: {
        double d = ValueNumber(v);
        std::memcpy(&bits, &d, 8);
        return bits;
    }
    }
}

// Shifting, rather than copying memory, puts the low byte first whatever the byte order of the
// machine: 0x1234 in two bytes is stored as 0x34, 0x12. Bits above n bytes are dropped.
void PutLE(uint8_t* out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, int n)
{
    uint64_t v = 0;
    // The byte is widened before the shift, since shifting an int by 32 or more is undefined. The
    // result has no sign; DecodeNumber restores it by a cast.
    for (int i = 0; i < n; ++i) v |= uint64_t(in[i]) << (8 * i);
    return v;
}

// Encodes a numeric type into out (at most 8 bytes); the byte count, or 0 for
// a type that cannot be encoded as a number (7, the text types, unknown).
int EncodeNumber(int type, const RValue& value, uint8_t* out)
{
    switch (type) {
    case buffer_u8:
    case buffer_s8:
        // Keeping the low byte serves both signs: -1 is stored as 255, and 300 as 44.
        PutLE(out, uint64_t(ValueInt64(value)), 1);
        return 1;
    case buffer_u16:
    case buffer_s16:
        PutLE(out, uint64_t(ValueInt64(value)), 2);
        return 2;
    case buffer_u32:
        // The 64-bit route is needed because values from 2147483648 to 4294967295 do not fit in an
        // int32.
        PutLE(out, uint64_t(ValueInt64(value)), 4);
        return 4;
    case buffer_s32: {
        int32_t i = value.Kind() == VALUE_INT32 ? value.v32 : Real_ToInt32(ValueNumber(value));
        PutLE(out, uint32_t(i), 4);
        return 4;
    }
    case buffer_f32: {
        // Narrowing to float rounds, so a stored 0.1 reads back as a slightly different double.
        float f = float(ValueNumber(value));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutLE(out, bits, 4);
        return 4;
    }
    case buffer_f64: {
        double d = value.Kind() == VALUE_REAL ? value.val : ValueNumber(value);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        PutLE(out, bits, 8);
        return 8;
    }
    case buffer_bool:
        // The test is above one half, not unequal to zero, so 0.5 and -1 are both stored as 0.
        out[0] = ValueNumber(value) > 0.5 ? 1 : 0;
        return 1;
    case buffer_u64:
        // A real keeps its own bits here, and DecodeNumber turns the same eight bytes back into
        // that real.
        PutLE(out, ValuePayload(value), 8);
        return 8;
    default:
        return 0;
    }
}

// Decodes n bytes of a numeric type into a real value; false for a type
// without a numeric reading (7, text types, unknown).
bool DecodeNumber(int type, const uint8_t* in, RValue& out)
{
    double d;
    switch (type) {
    case buffer_u8:
    case buffer_bool:
        d = in[0];
        break;
    case buffer_s8:
        // The cast to the signed type of the same width brings the sign back: the byte 255 reads
        // as -1.
        d = int8_t(in[0]);
        break;
    case buffer_u16:
        d = uint16_t(GetLE(in, 2));
        break;
    case buffer_s16:
        d = int16_t(uint16_t(GetLE(in, 2)));
        break;
    case buffer_u32:
        d = uint32_t(GetLE(in, 4));
        break;
    case buffer_s32:
        d = int32_t(uint32_t(GetLE(in, 4)));
        break;
    case buffer_f32: {
        uint32_t bits = uint32_t(GetLE(in, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        d = f;
        break;
    }
    case buffer_f64:
    case buffer_u64: {
        uint64_t bits = GetLE(in, 8);
        std::memcpy(&d, &bits, 8);
        break;
    }
    default:
        // out is left as it was. ReadSlow and Peek set it to 0 beforehand, which is the value
        // their callers then see.
        return false;
    }
    RValue_Release(out);
    out = RValue_MakeReal(d);
    return true;
}

void SetReal(RValue& out, double d)
{
    // out may still hold a string or an array from an earlier use, so it is released before the
    // number goes in.
    RValue_Release(out);
    out = RValue_MakeReal(d);
}

// A remainder in the range 0 to m - 1 for negative a too, so it can serve as an offset into a
// buffer: Mod(-3, 10) is 7. m must be above 0, which callers check first.
int64_t Mod(int64_t a, int64_t m)
{
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// InitAlloc and Base64Decode do no clearing of their own and count on this block coming back
// zeroed.
uint8_t* AllocBlock(int64_t size)
{
    return static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
}

// A block whose bytes the caller fills or zeroes itself.
uint8_t* AllocBlockUncleared(int64_t size)
{
    return static_cast<uint8_t*>(MemoryManager_Alloc(size_t(size), __FILE__, __LINE__, false));
}

} // namespace

// Text types and unknown codes give 0, which ReadSlow and Peek take to mean that there is no fixed
// size to read. buffer_f16 has a size although EncodeNumber and DecodeNumber have no case for it.
int Buffer_SizeOfType(int type)
{
    switch (type) {
    case buffer_u8:
    case buffer_s8:
    case buffer_bool:
        return 1;
    case buffer_u16:
    case buffer_s16:
    case buffer_f16:
        return 2;
    case buffer_u32:
    case buffer_s32:
    case buffer_f32:
        return 4;
    case buffer_f64:
    case buffer_u64:
        return 8;
    default:
        return 0;
    }
}

int32_t Buffer_Alignment(int32_t alignment)
{
    // The low nine bits are rounded up to a power of two, which the mask arithmetic on m_Alignment
    // depends on: 3 gives 4 and 300 gives 512, while 0 and 512 both give 1.
    int32_t want = alignment & 511;
    int32_t a = 1;
    while (a < want) a <<= 1;
    return a;
}

// ---------------------------------------------------------------------------
// Construction.

IBuffer::IBuffer()
{
    m_Scratch = RValue_MakeReal(0.0);
}

IBuffer::~IBuffer()
{
    // The pointer to free is m_pMemory; m_pData may lie some bytes further into the block. Memory
    // wrapped without ownership is left to its provider.
    if (m_OwnsMemory && m_pMemory) MEM_FREE(m_pMemory);
    RValue_Release(m_Scratch);
}

Buffer_Standard::~Buffer_Standard() = default;

// A negative size counts as 0. The block is m_Alignment bytes larger than the data, which covers
// the skip of at most m_Alignment - 1: size 10 with alignment 8 takes 18 bytes, up to 7 of them
// before the data.
void IBuffer::InitAlloc(int size, int kind, int alignment)
{
    // m_OwnsMemory still describes the old block at this point, so it has to be tested before the
    // fields are replaced.
    if (m_OwnsMemory && m_pMemory) MEM_FREE(m_pMemory);
    if (size < 0) size = 0;
    m_Alignment = Buffer_Alignment(alignment);
    m_AllocSize = int64_t(size) + m_Alignment;
    m_pMemory = AllocBlock(m_AllocSize);
    m_pData = m_pMemory + AlignedSkip(m_pMemory, m_Alignment);
    StartFresh(size, kind);
    m_OwnsMemory = true;
}

// A buffer's state as new over the data it now has: no bytes read, all of
// them in use, no laps, no users.
void IBuffer::StartFresh(int size, int kind)
{
    m_Size = size;
    m_Type = kind;
    // Comes after size and type are set. Resize calls it as well once m_Size has changed, so new
    // code that changes either field should do the same.
    NoteShape();
    m_Position = 0;
    m_UsedSize = size;
    m_LapOffset = 0;
    m_UseCount = 0;
}

// How far into a block its first byte of the given alignment lies.
int64_t IBuffer::AlignedSkip(const uint8_t* block, int alignment)
{
    // Rounds the address up with a mask, so the alignment has to be a power of two. A block at
    // 0x1003 with alignment 8 rounds to 0x1008, a skip of 5.
    const uintptr_t base = uintptr_t(block);
    return int64_t(((base + uintptr_t(alignment) - 1) & ~uintptr_t(alignment - 1)) - base);
}

// Sets a used buffer up again and keeps its block where that is large enough, which spares an
// allocation. m_AllocSize stays at the block's true size, so a later and larger reuse can still
// fit.
void IBuffer::InitReuse(int size, int kind, int alignment)
{
    RValue_Release(m_Scratch);
    m_Scratch = RValue_MakeReal(0.0);
    if (size < 0) size = 0;
    const int a = Buffer_Alignment(alignment);
    const int64_t skip = AlignedSkip(m_pMemory, a);
    // The skip is worked out anew, because a stricter alignment can push the data further into the
    // same block. A block that is borrowed, absent or too small goes to InitAlloc, which replaces
    // it.
    if (!m_OwnsMemory || !m_pMemory || m_AllocSize < skip + size) return InitAlloc(size, kind, alignment);
    m_Alignment = a;
    m_pData = m_pMemory + skip;
    // The old contents are still in the block, and a reused buffer has to start as zeroed as a new
    // one.
    std::memset(m_pData, 0, size_t(size));
    StartFresh(size, kind);
}

// Takes over the given memory without copying. The data starts at the first byte whatever the
// address, so alignment here governs positions and not addresses. With owns set the block is later
// released by MEM_FREE and must come from the matching allocator. It must not be the block this
// buffer already owns, which is freed first.
void IBuffer::InitWrap(void* data, int size, int kind, int alignment, bool owns)
{
    if (m_OwnsMemory && m_pMemory) MEM_FREE(m_pMemory);
    if (size < 0 || !data) size = 0;
    m_Alignment = Buffer_Alignment(alignment);
    m_pMemory = static_cast<uint8_t*>(data);
    m_pData = m_pMemory;
    m_AllocSize = size;
    StartFresh(size, kind);
    m_OwnsMemory = owns;
}

// ---------------------------------------------------------------------------
// Position arithmetic. Every sum is taken in 64 bits; a wrap buffer's laps
// are counted by division, never by a loop.

void IBuffer::AlignPosition()
{
    int64_t a = m_Alignment;
    // Alignment is measured along the whole stream, not within the current lap. With size 10,
    // alignment 4 and one lap done, m_LapOffset is 2; position 1 is stream 3, rounds to 4 and
    // becomes position 2, which is byte 12 of the stream.
    int64_t stream = int64_t(m_Position) + m_LapOffset;
    int64_t aligned = ((stream + a - 1) & ~(a - 1)) - m_LapOffset;
    m_Position = int32_t(std::min<int64_t>(aligned, INT32_MAX));
}

void IBuffer::WrapPosition()
{
    WrapTo(m_Position);
}

// Splits a running position into whole laps and a rest inside the buffer. C++ division truncates
// toward zero, so a negative rest is moved up by one lap: -3 in a buffer of 10 becomes lap -1,
// position 7.
void IBuffer::WrapTo(int64_t stream)
{
    if (m_Size <= 0) {
        m_Position = 0;
        return;
    }
    const int64_t size = m_Size, a = m_Alignment;
    int64_t laps = stream / size;
    int64_t rest = stream % size;
    if (rest < 0) {
        rest += size;
        --laps;
    }
    // Each lap forward adds the size to the lap offset, each lap back takes it away.
    m_Position = int32_t(rest);
    // Keeping the offset modulo the alignment is enough for AlignPosition and stops it from
    // growing with the laps. Size 10, alignment 4 and one lap back give 3 * 2 = 6, which is kept
    // as 2, the same as -10 modulo 4.
    m_LapOffset = int32_t(Mod(m_LapOffset + Mod(laps, a) * Mod(size, a), a));
}

// The used size rises here and does not fall, and it is held to m_Size.
void IBuffer::NoteWritten(int64_t end)
{
    if (end > m_UsedSize) m_UsedSize = int32_t(std::min<int64_t>(end, m_Size));
}

// Growth for typed writes, which tend to be small and many: doubling keeps the number of
// reallocations low. Size 16 with a need of 50 goes to 32, then 64. The result is capped at
// kBufferMaxSize, which still covers the need because larger needs were refused above.
bool IBuffer::GrowTo(int64_t need)
{
    if (need <= m_Size) return true;
    if (need > kBufferMaxSize) return false;
    int64_t size = m_Size > 0 ? m_Size : kBufferGrowStart;
    while (size < need) size *= 2;
    Resize(int32_t(std::min<int64_t>(size, kBufferMaxSize)));
    return true;
}

// Growth for block copies, which know their final length: the buffer becomes exactly as large as
// needed and is not shrunk when it is already larger.
bool IBuffer::ResizeTo(int64_t need)
{
    if (need > kBufferMaxSize) return false;
    if (need > m_Size) Resize(int32_t(need));
    return true;
}

// Stores bytes round the end of the buffer without touching the position or the used size, which
// are left to the caller. bytes must not overlap the buffer, since the copies are memcpy.
void IBuffer::StoreRound(int64_t offset, const uint8_t* bytes, int64_t n)
{
    if (m_Size <= 0 || n <= 0) return;
    // Only the last lap of a write longer than the buffer stays.
    if (n > m_Size) {
        // With size 10, offset 3 and 25 bytes, the first 15 are skipped and the offset becomes 18,
        // then 8. Two bytes go to 8 and 9, and the other eight to 0 through 7.
        int64_t skip = n - m_Size;
        bytes += skip;
        offset += skip;
        n = m_Size;
    }
    offset = Mod(offset, m_Size);
    int64_t first = std::min<int64_t>(n, m_Size - offset);
    std::memcpy(m_pData + offset, bytes, size_t(first));
    if (n > first) std::memcpy(m_pData, bytes + first, size_t(n - first));
}

void IBuffer::LoadRound(int64_t offset, uint8_t* bytes, int64_t n) const
{
    if (m_Size <= 0) {
        std::memset(bytes, 0, size_t(n));
        return;
    }
    offset = Mod(offset, m_Size);
    // A read longer than the buffer goes round again and repeats bytes: size 3, offset 2 and n = 4
    // give bytes 2, 0, 1, 2.
    while (n > 0) {
        int64_t piece = std::min<int64_t>(n, m_Size - offset);
        std::memcpy(bytes, m_pData + offset, size_t(piece));
        bytes += piece;
        n -= piece;
        offset = 0;
    }
}

// ---------------------------------------------------------------------------
// Typed access.

int IBuffer::WriteSlow(int type, const RValue& value) noexcept
{
    if (Wraps() && m_Size <= 0) return kBufferNoRoom;
    // Aligning comes before wrapping, because rounding up can land on or past the end. The
    // position stays aligned even when the write then fails.
    AlignPosition();
    if (Wraps()) WrapPosition();
    // A growing buffer passes this test, since the missing room is made further down once the
    // length is known.
    if (m_Position >= m_Size && m_Type != buffer_grow) return kBufferNoRoom;

    uint8_t number[8];
    const uint8_t* bytes = number;
    int64_t n;
    if (type == buffer_string || type == buffer_text) {
        const char* text = RValue_GetString(value);
        if (!text) return kBufferUnsupported;
        bytes = reinterpret_cast<const uint8_t*>(text);
        // buffer_string stores the terminating zero that ReadSlow later stops at; buffer_text
        // stores the characters alone.
        n = int64_t(RValue_GetStringLength(value)) + (type == buffer_string ? 1 : 0);
    } else {
        n = EncodeNumber(type, value, number);
        if (n == 0) return kBufferUnsupported;
    }

    int64_t pos = m_Position;
    if (pos + n > m_Size) {
        if (m_Type == buffer_grow) {
            // Growing replaces m_pData, so the copy below has to read the pointer after this call.
            // On failure nothing has been stored.
            if (!GrowTo(pos + n)) return kBufferNoRoom;
        } else if (!Wraps()) {
            return kBufferNoRoom;
        }
    }
    if (Wraps()) {
        StoreRound(pos, bytes, n);
        int64_t end = pos + n;
        // A write that reaches the end makes the whole buffer count as used, even though it goes
        // on at the start.
        if (end >= m_Size) m_UsedSize = m_Size;
        else NoteWritten(end);
        WrapTo(end);
    } else {
        std::memcpy(m_pData + pos, bytes, size_t(n));
        m_Position = int32_t(pos + n);
        NoteWritten(pos + n);
    }
    return kBufferOk;
}

int IBuffer::ReadSlow(int type, RValue& out) noexcept
{
    // out gets a defined value before the first return, so a failed read does not leave the
    // caller's old value in place.
    SetReal(out, 0.0);
    if (Wraps() && m_Size <= 0) {
        SetReal(out, kBufferReadPastEnd);
        return kBufferUnsupported;
    }
    AlignPosition();
    if (Wraps()) WrapPosition();
    int64_t pos = m_Position;
    if (pos >= m_Size) {
        // Reading past the end is reported twice: kBufferReadPastEnd as the value and
        // kBufferUnsupported as the return code.
        SetReal(out, kBufferReadPastEnd);
        return kBufferUnsupported;
    }

    if (type == buffer_string || type == buffer_text) {
        // The search stops at the used size as well as at a zero byte, so text without a
        // terminator cannot run on past the data. A position beyond the used size gives an empty
        // text.
        int64_t end = pos;
        while (end < m_UsedSize && m_pData[end] != 0) ++end;
        int64_t length = std::max<int64_t>(end - pos, 0);
        RValue_Release(out);
        RValue_SetStringLength(out, reinterpret_cast<const char*>(m_pData + pos), size_t(length));
        // One byte more than the text is passed, to step over the terminator: "abc" read at
        // position 4 leaves the position at 8.
        int64_t next = pos + length + 1;
        if (Wraps()) WrapTo(next);
        else m_Position = Int64_HoldToInt32(next);
        return kBufferOk;
    }

    int n = Buffer_SizeOfType(type);
    if (n == 0) return kBufferUnsupported;   // unknown code: value 0, nothing moves
    // A number that fits only in part is refused whole, and the position stays at its aligned
    // start.
    if (!Wraps() && pos + n > m_Size) {
        SetReal(out, kBufferReadPastEnd);
        return kBufferUnsupported;
    }
    uint8_t bytes[8];
    if (Wraps()) {
        LoadRound(pos, bytes, n);
        WrapTo(pos + n);
    } else {
        std::memcpy(bytes, m_pData + pos, size_t(n));
        m_Position = int32_t(pos + n);
    }
    // The two bytes have been passed by now, so the next read goes on behind them, while the value
    // stays 0.
    if (!DecodeNumber(type, bytes, out)) return kBufferUnsupported;   // 16-bit float
    return kBufferOk;
}

// Base 0 counts from the start, 1 from the current position and 2 backward from the end; another
// base changes nothing. The result is the new position.
int IBuffer::Seek(int base, int offset)
{
    switch (base) {
    case 0:
        // Absolute seeks start the stream afresh, so laps from earlier access no longer shift the
        // alignment. WrapPosition then counts the laps contained in the offset itself.
        m_LapOffset = 0;
        m_Position = std::max(offset, 0);
        if (Wraps()) WrapPosition();
        break;
    case 1: {
        int64_t target = int64_t(m_Position) + offset;
        if (Wraps()) WrapTo(target);
        else m_Position = Int64_HoldToInt32(std::max<int64_t>(target, 0));
        break;
    }
    case 2:
        m_LapOffset = 0;
        // In a buffer of 100, offset 10 gives 90. An offset above 100 gives 0 and a negative one
        // gives 100, which in a wrapping buffer becomes 0.
        m_Position = m_Size - std::min(m_Size, std::max(offset, 0));
        if (Wraps()) WrapPosition();
        break;
    default:
        break;
    }
    return m_Position;
}

// Reads at the exact offset, with no alignment and no change to the position. Whatever cannot be
// read gives 0, including text types, whose size is 0.
void IBuffer::Peek(int offset, int type, RValue& out)
{
    SetReal(out, 0.0);
    if (offset < 0 || m_Size <= 0) return;
    int n = Buffer_SizeOfType(type);
    if (n == 0 || type == buffer_u64) return;
    uint8_t bytes[8];
    if (Wraps()) {
        LoadRound(offset, bytes, n);
    } else {
        // Compared by subtraction in 64 bits, so an offset near the int limit cannot overflow the
        // sum and pass the test.
        if (int64_t(offset) > int64_t(m_Size) - n) return;
        std::memcpy(bytes, m_pData + offset, size_t(n));
    }
    DecodeNumber(type, bytes, out);
}

// Writes at the exact offset without moving the position. Unlike WriteSlow it does not enlarge a
// growing buffer: a value that does not fit whole is dropped, except in a wrapping buffer, where
// it continues at the start.
void IBuffer::Poke(int offset, int type, const RValue& value)
{
    if (offset < 0 || m_Size <= 0) return;
    uint8_t number[8];
    const uint8_t* bytes = number;
    int64_t n;
    if (type == buffer_string || type == buffer_text) {
        const char* text = RValue_GetString(value);
        if (!text) return;
        bytes = reinterpret_cast<const uint8_t*>(text);
        n = int64_t(RValue_GetStringLength(value)) + (type == buffer_string ? 1 : 0);
    } else {
        if (type == buffer_u64) return;
        n = EncodeNumber(type, value, number);
    }
    if (n == 0) return;
    if (Wraps()) {
        StoreRound(offset, bytes, n);
        int64_t start = offset % m_Size;
        if (start + n >= m_Size) m_UsedSize = m_Size;
        else NoteWritten(start + n);
    } else {
        if (int64_t(offset) > int64_t(m_Size) - n) return;
        std::memcpy(m_pData + offset, bytes, size_t(n));
        NoteWritten(int64_t(offset) + n);
    }
}

int IBuffer::WriteString(const char* text)
{
    // Written in place of a null text, so that a missing text can be told from an empty one in the
    // data.
    static const char kMissing[] = "\x04";
    RValue_SetString(m_Scratch, text ? text : kMissing);
    int result = Write(buffer_string, m_Scratch);
    // The scratch value is released at once, so the buffer does not hold on to a copy of the text
    // between calls.
    RValue_Release(m_Scratch);
    return result;
}

// The result is a fresh block that the caller must release with MEM_FREE, or null when the read
// failed. An empty text gives a block with just the terminator.
char* IBuffer::ReadString()
{
    int result = Read(buffer_string, m_Scratch);
    char* copy = nullptr;
    if (result == kBufferOk) {
        size_t n = RValue_GetStringLength(m_Scratch);
        copy = static_cast<char*>(MEM_ALLOC(n + 1));
        if (n) std::memcpy(copy, RValue_GetString(m_Scratch), n);
        copy[n] = 0;
    }
    RValue_Release(m_Scratch);
    return copy;
}

int IBuffer::WriteInt64(uint32_t low, uint32_t high)
{
    RValue_Release(m_Scratch);
    // The halves are joined without sign: low 1 and high 2 make 0x200000001. As an int64 value it
    // keeps its bits through ValuePayload, where a real would be stored by its floating-point
    // pattern.
    m_Scratch = RValue_MakeInt64(int64_t(uint64_t(low) | (uint64_t(high) << 32)));
    int result = Write(buffer_u64, m_Scratch);
    RValue_Release(m_Scratch);
    return result;
}

int IBuffer::WritePointer(uint32_t low, uint32_t high)
{
    return WriteInt64(low, high);
}

// ---------------------------------------------------------------------------
// Raw bytes.

int IBuffer::WriteBytes(const void* source, int elementSize, int count)
{
    int64_t total = int64_t(elementSize) * count;
    if (total <= 0 || !source) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    int64_t pos = std::max(m_Position, 0);
    if (Wraps()) {
        if (m_Size <= 0) return 0;
        pos = Mod(pos, m_Size);
        StoreRound(pos, bytes, total);
        int64_t end = pos + total;
        if (end >= m_Size) m_UsedSize = m_Size;
        else NoteWritten(end);
        m_Position = int32_t(end % m_Size);
        // The full length is reported even when it exceeds the buffer, although StoreRound then
        // keeps the last lap alone.
        return Int64_HoldToInt32(total);
    }
    if (m_Type == buffer_grow) {
        // source must lie outside this buffer's block, because growing can free that block before
        // the bytes are copied.
        if (!ResizeTo(pos + total)) return 0;
    } else {
        if (pos >= m_Size) return 0;
        // A fixed buffer takes what fits: with size 10 and position 8, a write of 5 bytes stores 2
        // and returns 2.
        total = std::min<int64_t>(total, m_Size - pos);
    }
    std::memcpy(m_pData + pos, bytes, size_t(total));
    m_Position = int32_t(pos + total);
    NoteWritten(pos + total);
    return int32_t(total);
}

// Mirrors WriteBytes. The limit is the size of the buffer, not its used size, so bytes that were
// not written yet can be read too.
int IBuffer::ReadBytes(void* destination, int elementSize, int count)
{
    int64_t total = int64_t(elementSize) * count;
    if (total <= 0 || !destination) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    int64_t pos = std::max(m_Position, 0);
    if (Wraps()) {
        if (m_Size <= 0) return 0;
        pos = Mod(pos, m_Size);
        LoadRound(pos, bytes, total);
        m_Position = int32_t((pos + total) % m_Size);
        return Int64_HoldToInt32(total);
    }
    if (pos >= m_Size) return 0;
    total = std::min<int64_t>(total, m_Size - pos);
    std::memcpy(bytes, m_pData + pos, size_t(total));
    m_Position = int32_t(pos + total);
    return int32_t(total);
}

bool IBuffer::CopyToMemory(uint8_t** out, int* outSize, int offset, int size)
{
    // The offset is pulled to the last byte at most and the count is cut at the end, with no
    // wrapping for any buffer type: size 10, offset 7 and size -1 give 3 bytes. The inner max
    // keeps the clamp bounds in order for an empty buffer.
    int64_t start = std::clamp<int64_t>(offset, 0, std::max(m_Size - 1, 0));
    int64_t n = size < 0 ? m_Size : size;
    n = std::max<int64_t>(std::min<int64_t>(n, m_Size - start), 0);
    uint8_t* block = n > 0 ? AllocBlock(n) : nullptr;
    if (n > 0) std::memcpy(block, m_pData + start, size_t(n));
    // Ownership passes to the caller, who releases the block with MEM_FREE. An empty range gives
    // null and a size of 0.
    if (out) *out = block;
    else if (block) MEM_FREE(block);
    if (outSize) *outSize = int32_t(n);
    return true;
}

bool IBuffer::CopyFromMemory(const void* data, int length, int sourceOffset, int count, int destinationOffset)
{
    if (!data) return false;
    // An empty buffer may grow here whatever its type, taking its size from the data. The source
    // does not wrap, so count is limited to what lies behind sourceOffset.
    Buffer_CopyFromMemory(this, data, length, sourceOffset, count, destinationOffset,
                          m_Type == buffer_grow || m_Size == 0, Wraps(), false);
    return true;
}

namespace {

// The pieces of one range copy; the two callers differ only in where the
// destination lives and whether it grows.
struct CopyPlan {
    int64_t source;       // offset in the source
    int64_t count;        // bytes to copy
    int64_t destination;  // offset in the destination
    bool ok;
};

// A negative count stands for the whole length. A wrapping source keeps a count beyond its length
// and repeats; otherwise the range is cut, so with length 10 an offset of 15 becomes 9 and at most
// 1 byte is left. length must be above 0, or the clamp and Mod have no valid range.
CopyPlan PlanSource(int64_t length, int64_t s, int64_t c, bool sourceWraps)
{
    if (c < 0) c = length;
    if (sourceWraps) {
        s = Mod(s, length);
    } else {
        s = std::clamp<int64_t>(s, 0, length - 1);
        c = std::min(c, length - s);
    }
    return {s, c, 0, true};
}

// Copies plan.count bytes in pieces that stop at either side's end: fetch(to,
// s, n) puts n source bytes from offset s at to; calls piece(destOffset)
// after each. The destination offset after the last byte.
template <typename Fetch, typename Piece>
int64_t RunCopy(uint8_t* dst, int64_t dstSize, Fetch fetch, int64_t srcSize, CopyPlan plan, bool destinationWraps,
                bool sourceWraps, Piece piece)
{
    int64_t s = plan.source, d = plan.destination, c = plan.count;
    // Only the last lap of a copy longer than a wrapping destination stays.
    if (destinationWraps && c > dstSize) {
        int64_t skip = c - dstSize;
        // Source and destination skip the same distance, so the bytes that stay land where a full
        // copy would have left them.
        s = sourceWraps ? Mod(s + skip, srcSize) : s + skip;
        d = Mod(d + skip, dstSize);
        c = dstSize;
    }
    while (c > 0) {
        // The piece ends at whichever comes first: the rest of the count, the destination's end or
        // the source's end. With a wrapping destination of 8, offset 6 and 5 bytes, two go to 6
        // and 7, three to the start, and the result is 3.
        int64_t n = std::min({c, dstSize - d, srcSize - s});
        if (n <= 0) break;
        fetch(dst + d, s, n);
        d += n;
        s += n;
        c -= n;
        // Called before d returns to 0, so a piece that reaches the end reports the full size and
        // NoteWritten marks the whole buffer as used.
        piece(d);
        if (d >= dstSize) {
            if (!destinationWraps) break;
            d = 0;
        }
        if (s >= srcSize) {
            if (!sourceWraps) break;
            s = 0;
        }
    }
    return d;
}

// Source bytes from a block in memory (which may be the buffer itself).
auto FromMemory(const void* data)
{
    return [src = static_cast<const uint8_t*>(data)](uint8_t* to, int64_t s, int64_t n) {
        // memmove, because a buffer copied onto itself can have source and destination pieces that
        // overlap.
        std::memmove(to, src + s, size_t(n));
    };
}

} // namespace

template <typename Fetch>
int IBuffer::CopyRangeFrom(int64_t length, int sourceOffset, int count, int destinationOffset, bool grow,
                           bool destinationWraps, bool sourceWraps, Fetch fetch)
{
    // The result is the destination offset after the last byte, or -1 when the copy is refused.
    if (length <= 0) return -1;
    CopyPlan plan = PlanSource(length, sourceOffset, count, sourceWraps);
    int64_t d = destinationOffset;
    if (!grow) {
        if (m_Size <= 0) return -1;
        if (destinationWraps) {
            d = Mod(d, m_Size);
        } else {
            if (d < 0) d = 0;
            if (d >= m_Size) return -1;
            // A fixed destination takes what fits behind d and drops the rest.
            plan.count = std::min(plan.count, m_Size - d);
        }
    } else {
        // Growing makes room for the whole count, so there is nothing to wrap. Size 4, offset 6
        // and 5 bytes resize the buffer to 11; bytes 4 and 5 are left zero by Resize.
        destinationWraps = false;
        if (d < 0) d = 0;
        // Has to come before RunCopy, which is handed m_pData and m_Size as they are at the call.
        if (!ResizeTo(d + plan.count)) return -1;
    }
    plan.destination = d;
    int64_t end = RunCopy(m_pData, m_Size, fetch, length, plan, destinationWraps, sourceWraps,
                          [&](int64_t pieceEnd) { NoteWritten(pieceEnd); });
    if (destinationWraps && end >= m_Size) end = 0;
    return int32_t(end);
}

int Buffer_CopyFromMemory(IBuffer* buffer, const void* data, int length, int sourceOffset, int count,
                          int destinationOffset, bool grow, bool destinationWraps, bool sourceWraps)
{
    // With grow set, data must not point into the buffer's own block, which Resize may free first;
    // Copy makes a temporary for that case.
    if (!buffer || !data) return -1;
    return buffer->CopyRangeFrom(length, sourceOffset, count, destinationOffset, grow, destinationWraps, sourceWraps,
                                 FromMemory(data));
}

int Buffer_CopyFromFile(IBuffer* buffer, int fd, int length, int sourceOffset, int count, int destinationOffset,
                        bool grow, bool destinationWraps)
{
    // The descriptor is borrowed: it is not closed here, and Load closes it after the call.
    if (!buffer || fd < 0) return -1;
    // Read in place: the bytes go from the file straight into the buffer's
    // block. A file that shrank while being read gives zeros past its end.
    auto fetch = [fd](uint8_t* to, int64_t s, int64_t n) {
        const size_t got = LoadSave_ReadAt(fd, to, size_t(n), uint64_t(s));
        if (got < size_t(n)) std::memset(to + got, 0, size_t(n) - got);
    };
    return buffer->CopyRangeFrom(length, sourceOffset, count, destinationOffset, grow, destinationWraps, false, fetch);
}

int Buffer_CopyMemoryWrapped(void* destination, int destinationSize, const void* source, int sourceSize,
                             int sourceOffset, int count, int destinationOffset, bool destinationWraps,
                             bool sourceWraps)
{
    // Follows the same steps as CopyRangeFrom for two plain blocks. There is no growth and no used
    // size to keep, hence the empty callback at the end.
    if (!destination || !source || sourceSize <= 0 || destinationSize <= 0) return -1;
    CopyPlan plan = PlanSource(sourceSize, sourceOffset, count, sourceWraps);
    int64_t d = destinationOffset;
    if (destinationWraps) {
        d = Mod(d, destinationSize);
    } else {
        if (d < 0) d = 0;
        if (d >= destinationSize) return -1;
        plan.count = std::min<int64_t>(plan.count, destinationSize - d);
    }
    plan.destination = d;
    int64_t end = RunCopy(static_cast<uint8_t*>(destination), destinationSize, FromMemory(source), sourceSize, plan,
                          destinationWraps, sourceWraps, [](int64_t) {});
    if (destinationWraps && end >= destinationSize) end = 0;
    return int32_t(end);
}

// ---------------------------------------------------------------------------
// Whole ranges.

bool IBuffer::Save(const char* name, int offset, int size)
{
    uint8_t* block = nullptr;
    int n = 0;
    CopyToMemory(&block, &n, offset, size);
    static const uint8_t kNothing = 0;
    // An empty range has no block, so the address of a static byte is passed with length 0 in
    // place of a null pointer.
    bool ok = LoadSave_WriteFile(name, block ? block : &kNothing, size_t(n));
    if (block) MEM_FREE(block);
    return ok;
}

bool IBuffer::Load(const char* name, int sourceOffset, int size, int destinationOffset)
{
    if (!name) return false;
    // Web addresses are turned down before a file lookup is tried.
    if (std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0) return false;
    // The file is read once, straight into the buffer's block: no copy of
    // it is ever held beside the buffer.
    const int fd = LoadSave_OpenSaveOrBundle(name);
    if (fd < 0) return false;
    struct stat st;
    // Lengths are passed on as int, so a larger file is refused here, before the cast below could
    // cut its size. From this point on both ways out close fd.
    if (fstat(fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > uint64_t(INT32_MAX)) {
        close(fd);
        return false;
    }
    Buffer_CopyFromFile(this, fd, int(st.st_size), sourceOffset, size, destinationOffset,
                        m_Type == buffer_grow || m_Size == 0, Wraps());
    close(fd);
    return true;
}

void IBuffer::Base64Encode(RValue* out, int offset, int size)
{
    if (!out) return;
    uint8_t* block = nullptr;
    int n = 0;
    CopyToMemory(&block, &n, offset, size);
    std::string text = Base64_EncodeString(block, size_t(n));
    if (block) MEM_FREE(block);
    // The old value is released after the encoding is finished, so out changes in one step at the
    // end.
    RValue_Release(*out);
    RValue_SetStringLength(*out, text.data(), text.size());
}

bool IBuffer::Base64Decode(const char* text, int destinationOffset, int size)
{
    if (!text) return false;
    size_t length = std::strlen(text);
    // Keeps the room computed below within int, which CopyFromMemory takes as its length.
    if (length > size_t(INT32_MAX / 3)) return false;
    // Room for every decoded byte and 4 more, zero-filled: with size -1 the
    // zero bytes after the decoded ones come in too.
    int64_t k = (3 * int64_t(length)) / 4 + 4;
    uint8_t* block = AllocBlock(k);
    // Eight characters reserve 6 + 4 = 10 bytes. A size of 6 then copies the decoded part alone,
    // while -1 copies all 10.
    Base64_Decode(text, size_t(k), block, false);
    CopyFromMemory(block, int(k), 0, size, destinationOffset);
    MEM_FREE(block);
    return true;
}

template <typename Feed>
bool IBuffer::ForDigestRange(int offset, int size, Feed feed)
{
    // An empty buffer feeds nothing, and returning here also keeps Mod and the clamp away from a
    // size of 0.
    if (m_Size <= 0) return true;
    int64_t n = size < 0 ? m_Size : size;
    int64_t start;
    if (Wraps()) {
        start = Mod(offset, m_Size);
    } else {
        start = std::clamp<int64_t>(offset, 0, m_Size - 1);
        n = std::min<int64_t>(n, m_Size - start);
    }
    // The pieces are fed in stream order, so the digest equals that of the same bytes laid out in
    // a row. In a wrapping buffer a size beyond the buffer goes round and feeds bytes again.
    while (n > 0) {
        int64_t piece = std::min<int64_t>(n, m_Size - start);
        feed(m_pData + start, size_t(piece));
        n -= piece;
        start = 0;
    }
    return true;
}

void IBuffer::MD5(RValue* out, int offset, int size)
{
    // For an empty buffer out keeps its old value, whereas SHA1 goes on and gives the digest of no
    // bytes.
    if (!out || m_Size <= 0) return;
    MD5Context c;
    ForDigestRange(offset, size, [&](const uint8_t* p, size_t n) { Digest_MD5Update(c, p, n); });
    Digest_MD5Final(c);
    std::string hex = Digest_Hex(c.digest, sizeof c.digest);
    RValue_Release(*out);
    RValue_SetStringLength(*out, hex.data(), hex.size());
}

void IBuffer::SHA1(RValue* out, int offset, int size)
{
    if (!out) return;
    SHA1Context c;
    ForDigestRange(offset, size, [&](const uint8_t* p, size_t n) { Digest_SHA1Input(c, p, n); });
    Digest_SHA1Result(c);
    std::string hex = Digest_Hex(c.digest, sizeof c.digest);
    RValue_Release(*out);
    RValue_SetStringLength(*out, hex.data(), hex.size());
}

// Moves the data to a new block of the given size, larger or smaller. The old block is freed after
// the copy, and just when it was owned: a buffer wrapped around borrowed memory leaves that memory
// alone and works on its own block from then on.
void IBuffer::Resize(int newSize)
{
    if (newSize < 0) return;
    int64_t alloc = int64_t(newSize) + m_Alignment;
    // Only the bytes that are not copied over are zeroed (growth by doubling
    // would otherwise clear every byte twice).
    uint8_t* block = AllocBlockUncleared(alloc);
    uintptr_t base = uintptr_t(block);
    uint8_t* data = block + (((base + uintptr_t(m_Alignment) - 1) & ~uintptr_t(m_Alignment - 1)) - base);
    // Going from 10 to 20 bytes copies 10 and zeroes the rest; going from 20 to 10 copies the
    // first 10 and drops the others.
    int64_t keep = std::max<int64_t>(std::min<int64_t>(m_Size, newSize), 0);
    if (keep > 0) std::memcpy(data, m_pData, size_t(keep));
    // Clears the skipped bytes in front of the data. The next call clears from the last kept byte
    // to the end of the block, spare alignment bytes included.
    std::memset(block, 0, size_t(data - block));
    std::memset(data + keep, 0, size_t(block + alloc - (data + keep)));
    if (m_OwnsMemory && m_pMemory) MEM_FREE(m_pMemory);
    m_pMemory = block;
    m_AllocSize = alloc;
    m_pData = data;
    m_Size = newSize;
    NoteShape();
    m_OwnsMemory = true;
    // A position that no longer lies inside the buffer restarts at 0, and the lap offset goes with
    // it because both describe the same place in the stream.
    if (m_Position >= newSize) {
        m_Position = 0;
        m_LapOffset = 0;
    }
    m_UsedSize = std::min(std::max(m_UsedSize, m_Position), newSize);
}

void IBuffer::Copy(int sourceOffset, int size, IBuffer* destination, int destinationOffset)
{
    if (!destination || m_Size <= 0) return;
    // The same rule as in CopyFromMemory and Load: an empty destination grows whatever its type.
    bool grow = destination->m_Type == buffer_grow || destination->m_Size == 0;
    if (destination == this && grow) {
        // The source block moves when the buffer grows into itself: copy first.
        uint8_t* block = AllocBlock(m_Size);
        std::memcpy(block, m_pData, size_t(m_Size));
        Buffer_CopyFromMemory(destination, block, m_Size, sourceOffset, size, destinationOffset, grow,
                              destination->Wraps(), Wraps());
        MEM_FREE(block);
        return;
    }
    Buffer_CopyFromMemory(destination, m_pData, m_Size, sourceOffset, size, destinationOffset, grow,
                          destination->Wraps(), Wraps());
}

// Encodes the value once and repeats it over the range, leaving the position alone and the size
// unchanged. With a positive stride the copies start that far apart; otherwise they start on
// multiples of the buffer's alignment.
void IBuffer::Fill(int offset, int size, int type, const RValue& value, int stride, bool zeroGaps)
{
    if (m_Size <= 0) return;
    uint8_t number[8];
    const uint8_t* bytes = number;
    int64_t n;
    if (type == buffer_string || type == buffer_text) {
        const char* text = RValue_GetString(value);
        if (!text) return;
        bytes = reinterpret_cast<const uint8_t*>(text);
        n = int64_t(RValue_GetStringLength(value)) + (type == buffer_string ? 1 : 0);
    } else {
        if (type == buffer_u64) return;
        n = EncodeNumber(type, value, number);
    }
    if (n == 0) return;

    int64_t length = size < 0 ? m_Size : size;
    int64_t start = offset;
    if (Wraps()) {
        start = Mod(start, m_Size);
    } else {
        if (start < 0 || start >= m_Size) return;
        length = std::min<int64_t>(length, m_Size - start);
    }
    // An element longer than the stride is cut, so it does not run into the next one.
    if (stride > 0) n = std::min<int64_t>(n, stride);

    const int64_t a = m_Alignment;
    auto nextMultiple = [a](int64_t p) { return (p + a - 1) & ~(a - 1); };
    // from and to count from the start of the range, like r. The zeros are stored in runs of up to
    // 256 bytes from one static block, so a wide gap needs no allocation.
    auto zero = [&](int64_t from, int64_t to) {
        static const uint8_t kZeros[256] = {};
        for (int64_t p = from; p < to;) {
            int64_t k = std::min<int64_t>(to - p, sizeof kZeros);
            if (Wraps()) StoreRound(start + p, kZeros, k);
            else std::memcpy(m_pData + start + p, kZeros, size_t(k));
            p += k;
        }
    };

    // r runs over the range; written is how far bytes were stored or passed.
    int64_t r = stride > 0 ? 0 : nextMultiple(start) - start;
    int64_t covered = 0;
    // Whole elements only: length 10 with 2-byte elements and stride 3 fills at 0, 3 and 6, since
    // one at 9 would end at 11. n is above 0 and not larger than the stride, so r moves forward on
    // each pass.
    while (r + n <= length) {
        if (Wraps()) StoreRound(start + r, bytes, n);
        else std::memcpy(m_pData + start + r, bytes, size_t(n));
        int64_t gapEnd = stride > 0 ? r + stride : nextMultiple(start + r + n) - start;
        gapEnd = std::min(gapEnd, length);
        if (zeroGaps) zero(r + n, gapEnd);
        covered = gapEnd;
        r = gapEnd;
    }
    if (covered > 0) {
        // covered includes the gap after the last element, so the used size also takes in gap
        // bytes that were passed without being written.
        if (Wraps() && start + covered >= m_Size) m_UsedSize = m_Size;
        else NoteWritten(start + covered);
    }
}

// Surface transfers through the pool's surface host. The range is checked in
// 64 bits, and a negative offset or row gap copies nothing (it would reach
// before the buffer).
void IBuffer::GetSurface(int surface, int, int offset, int rowGap)
{
    int w = 0, h = 0;
    if (!g_BufferSurfaceHost.exists(surface) || !g_BufferSurfaceHost.size(surface, &w, &h)) return;
    if (offset < 0 || rowGap < 0 || w <= 0 || h <= 0 || !m_pData) return;
    const int64_t row = int64_t(w) * 4;
    // The last row needs no gap after it: a 4 by 2 surface with rowGap 8 needs 2 * 16 + 8 = 40
    // bytes.
    if (int64_t(offset) + int64_t(h) * row + int64_t(h - 1) * rowGap > int64_t(m_Size)) return;
    uint32_t* pixels = g_BufferSurfaceHost.read(surface);
    if (!pixels) return;
    uint8_t* out = m_pData + offset;
    const auto* in = reinterpret_cast<const uint8_t*>(pixels);
    for (int y = 0; y < h; ++y) {
        std::memcpy(out, in + int64_t(y) * row, size_t(row));
        out += row + rowGap;
    }
    // The host hands its pixel block over to this function, so it has to allocate it in a way that
    // MEM_FREE can release.
    MEM_FREE(pixels);
}

void IBuffer::SetSurface(int surface, int offset, int rowGap)
{
    (void)rowGap;   // rows are taken packed
    int w = 0, h = 0;
    if (!g_BufferSurfaceHost.exists(surface) || !g_BufferSurfaceHost.size(surface, &w, &h)) return;
    if (offset < 0 || rowGap < 0 || w <= 0 || h <= 0 || !m_pData) return;
    const int64_t bytes = int64_t(w) * int64_t(h) * 4;
    if (int64_t(offset) + bytes > int64_t(m_Size)) return;
    // A copy keeps the words aligned whatever the offset.
    auto* pixels = static_cast<uint32_t*>(MEM_ALLOC(size_t(bytes)));
    std::memcpy(pixels, m_pData + offset, size_t(bytes));
    // The copy is freed right after this call, so the host has to finish with the pixels before it
    // returns.
    g_BufferSurfaceHost.write(surface, pixels);
    MEM_FREE(pixels);
}

// ---------------------------------------------------------------------------
// Fast buffers.

int Buffer_Fast::WriteFastSlow(int type, const RValue& value) noexcept
{
    if (type != buffer_u8) return kBufferFastWrongType;
    if (m_Position >= m_Size) return kBufferNoRoom;
    uint8_t byte;
    // One byte of room is enough, because EncodeNumber writes a single byte for buffer_u8.
    EncodeNumber(buffer_u8, value, &byte);
    m_pData[m_Position++] = byte;
    return kBufferOk;
}

int Buffer_Fast::ReadFastSlow(int type, RValue& out) noexcept
{
    // As in ReadSlow, the value is 0 when the read fails, but here a read at the end returns
    // kBufferNoRoom.
    SetReal(out, 0.0);
    if (type != buffer_u8) return kBufferFastWrongType;
    if (m_Position >= m_Size) return kBufferNoRoom;
    SetReal(out, m_pData[m_Position++]);
    return kBufferOk;
}

void Buffer_Fast::Peek(int offset, int type, RValue& out)
{
    // Other types give 0 rather than an error, since Peek has no return code.
    SetReal(out, 0.0);
    if (type != buffer_u8 || offset < 0 || offset >= m_Size) return;
    SetReal(out, m_pData[offset]);
}

void Buffer_Fast::Poke(int offset, int type, const RValue& value)
{
    // EncodeNumber writes straight into the block below, so the offset has to be checked first.
    if (type != buffer_u8 || offset < 0 || offset >= m_Size) return;
    EncodeNumber(buffer_u8, value, m_pData + offset);
}
