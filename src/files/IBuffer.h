// Byte buffers: a block of memory with a seek position through which typed
// values, texts and raw bytes are written and read, plus services over whole
// ranges (files, Base64, MD5 and SHA-1, resize, copy, fill). The buffer
// builtins keep pooled buffers by id; file handles, sockets, game saves and
// buffer sounds hold IBuffers directly.
//
// Sizes, offsets and positions are 32-bit as scripts see them; every test of
// a position against a size is done in 64 bits, so no sum can wrap. All
// multi-byte values are little-endian.
#pragma once
#include "core/RValue.h"
#include "core/RealConvert.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "buffers store values in the host's byte order");

// What a buffer does at its end.
enum BufferType : int32_t {
    buffer_fixed = 0,    // writes stop at the end
    buffer_grow = 1,     // writes past the end double the size
    buffer_wrap = 2,     // positions and copies run round to the start
    buffer_fast = 3,     // a Buffer_Fast: one-byte values, fixed size
    buffer_vbuffer = 4,  // as buffer_fixed
};

// How a value is stored.
enum BufferDataType : int32_t {
    buffer_u8 = 1,
    buffer_s8 = 2,
    buffer_u16 = 3,
    buffer_s16 = 4,
    buffer_u32 = 5,
    buffer_s32 = 6,
    buffer_f16 = 7,     // not supported: writes answer -1, reads give 0
    buffer_f32 = 8,
    buffer_f64 = 9,
    buffer_bool = 10,
    buffer_string = 11, // text and a terminating zero byte
    buffer_u64 = 12,    // the value's 8 payload bytes
    buffer_text = 13,   // text without terminator
};

// Result codes of the typed operations.
constexpr int kBufferOk = 0;
constexpr int kBufferUnsupported = -1;   // type cannot be written, missing text, or a read past the end
constexpr int kBufferNoRoom = -2;
constexpr int kBufferFastWrongType = -4;

// The value a read past the end gives.
constexpr double kBufferReadPastEnd = -3.0;

// A grow buffer never exceeds this many bytes; growth past it answers -2.
constexpr int64_t kBufferMaxSize = INT32_MAX;
// The first size a typed write gives an empty grow buffer (doubling from 0
// never reaches a size).
constexpr int32_t kBufferGrowStart = 16;

// Bytes a value of the type takes; 0 for the two text types and unknown codes.
int Buffer_SizeOfType(int type);

// The alignment a buffer gets when asked for this one: the smallest power of
// two at least (alignment AND 511), and at least 1.
int32_t Buffer_Alignment(int32_t alignment);

class IBuffer {
public:
    // An empty grow buffer: no memory, size 0, alignment 1.
    IBuffer();
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Typed access; results are kBufferOk and the codes above.
    virtual int Write(int type, const RValue& value);
    virtual int Read(int type, RValue& out);
    // Base 0 from the start, 1 relative, 2 back from the end; the new position.
    virtual int Seek(int base, int offset);
    // At an absolute offset, no alignment, the position does not move.
    virtual void Peek(int offset, int type, RValue& out);
    virtual void Poke(int offset, int type, const RValue& value);

    // Whole ranges. A negative size means the whole buffer.
    virtual bool Save(const char* name, int offset, int size);
    virtual bool Load(const char* name, int sourceOffset, int size, int destinationOffset);
    virtual void Base64Encode(RValue* out, int offset, int size);
    virtual bool Base64Decode(const char* text, int destinationOffset, int size);
    virtual void MD5(RValue* out, int offset, int size);
    virtual void SHA1(RValue* out, int offset, int size);
    virtual void Resize(int newSize);
    virtual void Copy(int sourceOffset, int size, IBuffer* destination, int destinationOffset);
    virtual void Fill(int offset, int size, int type, const RValue& value, int stride, bool zeroGaps);
    // Transfer to and from surfaces: connected with the buffer builtins; here
    // they do nothing.
    virtual void GetSurface(int surface, int mode, int offset, int rowGap);
    virtual void SetSurface(int surface, int offset, int rowGap);

    // A zero-filled block of size bytes of the given kind and alignment.
    void InitAlloc(int size, int kind, int alignment);
    // The same for a buffer used before, in the block it owns when that has
    // the room (no block freed or made): as new, scratch value included.
    void InitReuse(int size, int kind, int alignment);
    // The buffer over memory handed in (a memory-manager block when owns is
    // set: the destructor frees it).
    void InitWrap(void* data, int size, int kind, int alignment, bool owns);

    // Texts through the scratch value. A null text is written as the
    // one-character text of byte 4. ReadString answers a new memory-manager
    // block (MEM_FREE it) or null.
    int WriteString(const char* text);
    char* ReadString();
    int WriteInt64(uint32_t low, uint32_t high);
    int WritePointer(uint32_t low, uint32_t high);

    // Raw bytes, no alignment; the count of bytes stored or read.
    int WriteBytes(const void* source, int elementSize, int count);
    int ReadBytes(void* destination, int elementSize, int count);
    // A new memory-manager block (null for 0 bytes) holding a range.
    bool CopyToMemory(uint8_t** out, int* outSize, int offset, int size);
    bool CopyFromMemory(const void* data, int length, int sourceOffset, int count, int destinationOffset);

    uint8_t* GetData() const { return m_pData; }
    int GetUsedSize() const { return m_UsedSize; }
    void AddUse() { ++m_UseCount; }
    void ReleaseUse()
    {
        if (m_UseCount > 0) --m_UseCount;
    }

    int Size() const { return m_Size; }
    int Alignment() const { return m_Alignment; }
    int Kind() const { return m_Type; }
    int Position() const { return m_Position; }
    int LapOffset() const { return m_LapOffset; }
    int UseCount() const { return m_UseCount; }

protected:
    // Everything the inline paths below do not take: wrap buffers, growth,
    // values that are not reals, texts, reads and writes past the end. They
    // throw nothing (running out of memory ends the program in the memory
    // manager): a call that may throw keeps a caller's loop from holding its
    // running values in registers across the rare call.
    [[gnu::cold]] int WriteSlow(int type, const RValue& value) noexcept;
    [[gnu::cold]] int ReadSlow(int type, RValue& out) noexcept;

    friend int Buffer_CopyFromMemory(IBuffer*, const void*, int, int, int, int, bool, bool, bool);
    friend int Buffer_CopyFromFile(IBuffer*, int, int, int, int, int, bool, bool);
    // The one range copy whatever the source: fetch(to, offset, n) puts n
    // source bytes from offset at to.
    template <typename Fetch>
    int CopyRangeFrom(int64_t length, int sourceOffset, int count, int destinationOffset, bool grow,
                      bool destinationWraps, bool sourceWraps, Fetch fetch);

    bool Wraps() const { return m_Type == buffer_wrap; }
    void StartFresh(int size, int kind);
    static int64_t AlignedSkip(const uint8_t* block, int alignment);
    void NoteShape() { m_InlineSize = m_Type == buffer_wrap ? 0 : m_Size; }
    // The position moved up to the alignment, for the inline paths. Usually
    // it is aligned already: a predicted branch then keeps the rounding off
    // the chain from one call's position to the next.
    uint32_t AlignedPosition() const
    {
        uint32_t pos = uint32_t(m_Position);
        const uint32_t mask = uint32_t(m_Alignment) - 1;
        if (pos & mask) [[unlikely]]
            pos = (pos + mask) & ~mask;
        return pos;
    }
    // Moves the position to the next aligned place of the stream.
    void AlignPosition();
    // Brings a wrap buffer's position into 0..size-1, keeping the lap offset.
    void WrapPosition();
    // Sets a wrap buffer's position from a stream offset relative to the current
    // lap (negative runs back), counting the laps it crosses.
    void WrapTo(int64_t stream);
    void NoteWritten(int64_t end);
    // Doubles (from kBufferGrowStart when empty) until need bytes fit; false
    // when that would pass kBufferMaxSize.
    bool GrowTo(int64_t need);
    // Resizes to exactly need bytes; false past kBufferMaxSize.
    bool ResizeTo(int64_t need);
    // Stores or loads n bytes at offset, running round the end of a wrap
    // buffer as often as n asks.
    void StoreRound(int64_t offset, const uint8_t* bytes, int64_t n);
    void LoadRound(int64_t offset, uint8_t* bytes, int64_t n) const;
    // Digest feeder shared by MD5 and SHA1: calls feed on pieces of the range.
    template <typename Feed>
    bool ForDigestRange(int offset, int size, Feed feed);

    uint8_t* m_pMemory = nullptr;
    int64_t m_AllocSize = 0;
    uint8_t* m_pData = nullptr;
    int32_t m_Size = 0;
    int32_t m_Alignment = 1;
    int32_t m_Type = buffer_grow;
    // The size the inline paths may use: m_Size, or 0 for a wrap buffer, so
    // one test sends both a wrap buffer and the end of the room to the slow
    // halves. Kept by NoteShape wherever the size or the kind changes.
    int32_t m_InlineSize = 0;
    int32_t m_Position = 0;
    int32_t m_UsedSize = 0;
    int32_t m_LapOffset = 0;
    int32_t m_UseCount = 0;
    RValue m_Scratch;
    bool m_OwnsMemory = true;
};

// Real_ToInt64 and Real_ToInt32 in one instruction where the processor's
// truncating conversion already gives their answer for NaN and values out of
// range (the minimum integer), so the per-value paths carry no range tests.
#if defined(__x86_64__)
inline int64_t Buffer_ToInt64(double d)
{
    return _mm_cvttsd_si64(_mm_set_sd(d));
}
inline int32_t Buffer_ToInt32(double d)
{
    return _mm_cvttsd_si32(_mm_set_sd(d));
}
#else
inline int64_t Buffer_ToInt64(double d)
{
    return Real_ToInt64(d);
}
inline int32_t Buffer_ToInt32(double d)
{
    return Real_ToInt32(d);
}
#endif

// Bytes of a numeric type encoded from a real into out, or 0 when the type is
// not a plain number (7, texts, 12, unknown codes).
inline int Buffer_EncodeReal(int type, double d, uint8_t* out)
{
    switch (type) {
    case buffer_u8:
    case buffer_s8:
        out[0] = uint8_t(Buffer_ToInt64(d));
        return 1;
    case buffer_u16:
    case buffer_s16: {
        uint16_t v = uint16_t(Buffer_ToInt64(d));
        std::memcpy(out, &v, 2);
        return 2;
    }
    case buffer_u32: {
        uint32_t v = uint32_t(Buffer_ToInt64(d));
        std::memcpy(out, &v, 4);
        return 4;
    }
    case buffer_s32: {
        int32_t v = Buffer_ToInt32(d);
        std::memcpy(out, &v, 4);
        return 4;
    }
    case buffer_f32: {
        float f = float(d);
        std::memcpy(out, &f, 4);
        return 4;
    }
    case buffer_f64:
        std::memcpy(out, &d, 8);
        return 8;
    case buffer_bool:
        out[0] = d > 0.5 ? 1 : 0;
        return 1;
    default:
        return 0;
    }
}

// True when out holds nothing to release (the same test as RValue_Release),
// so the inline paths can overwrite it without a call.
inline bool Buffer_HoldsNothing(const RValue& out)
{
    return (out.kind & 0x00FFFFFCu) != 0 || (out.kind & 3u) == VALUE_REAL;
}

// Makes out, which holds nothing to release, the real d.
inline void Buffer_SetReal(RValue& out, double d)
{
    out.val = d;
    out.flags = 0;
    out.kind = VALUE_REAL;
}


// The common writes and reads in place: a real into room already there, a
// number from inside the buffer, in a buffer that does not wrap.
//
// Position, size and alignment are never negative, so these paths work on
// them as unsigned 32-bit numbers (no sum here can pass 2^32). That is also
// what keeps a loop of calls fast: the position is stored and loaded again on
// every call, and a plain 32-bit load of what was just stored is forwarded by
// the processor at once, where a sign-extending load waits for the store.
inline int IBuffer::Write(int type, const RValue& value)
{
    if (value.Kind() == VALUE_REAL) {
        const uint32_t pos = AlignedPosition();
        if (pos + 8 <= uint32_t(m_InlineSize)) {
            const uint32_t n = uint32_t(Buffer_EncodeReal(type, value.val, m_pData + pos));
            if (n > 0) {
                const uint32_t end = pos + n;
                m_Position = int32_t(end);
                if (end > uint32_t(m_UsedSize)) m_UsedSize = int32_t(end);
                return 0;
            }
        }
    }
    return WriteSlow(type, value);
}

inline int IBuffer::Read(int type, RValue& out)
{
    if ((type == buffer_u8 || type == buffer_f64) && Buffer_HoldsNothing(out)) {
        const uint32_t pos = AlignedPosition();
        const uint32_t n = type == buffer_u8 ? 1 : 8;
        if (pos + n <= uint32_t(m_InlineSize)) {
            double d;
            if (n == 1) d = m_pData[pos];
            else std::memcpy(&d, m_pData + pos, 8);
            m_Position = int32_t(pos + n);
            Buffer_SetReal(out, d);
            return 0;
        }
    }
    return ReadSlow(type, out);
}

// The class of every kind but buffer_fast.
class Buffer_Standard : public IBuffer {
public:
    Buffer_Standard() = default;
    Buffer_Standard(int size, int kind, int alignment) { InitAlloc(size, kind, alignment); }
    ~Buffer_Standard() override;
};

// A byte stream: Write, Read, Peek and Poke take only buffer_u8, without
// alignment, wrapping or used-size bookkeeping.
class Buffer_Fast : public IBuffer {
public:
    Buffer_Fast(int size, int kind, int alignment) { InitAlloc(size, kind, alignment); }
    int Write(int type, const RValue& value) override
    {
        const uint32_t pos = uint32_t(m_Position);   // unsigned: see IBuffer::Write
        if (type == buffer_u8 && value.Kind() == VALUE_REAL && pos < uint32_t(m_Size)) {
            m_pData[pos] = uint8_t(Buffer_ToInt64(value.val));
            m_Position = int32_t(pos + 1);
            return 0;
        }
        return WriteFastSlow(type, value);
    }
    int Read(int type, RValue& out) override
    {
        const uint32_t pos = uint32_t(m_Position);
        if (type == buffer_u8 && pos < uint32_t(m_Size) && Buffer_HoldsNothing(out)) {
            Buffer_SetReal(out, m_pData[pos]);
            m_Position = int32_t(pos + 1);
            return 0;
        }
        return ReadFastSlow(type, out);
    }
    void Peek(int offset, int type, RValue& out) override;
    void Poke(int offset, int type, const RValue& value) override;

private:
    [[gnu::cold]] int WriteFastSlow(int type, const RValue& value) noexcept;
    [[gnu::cold]] int ReadFastSlow(int type, RValue& out) noexcept;
};

// The one range copy: count bytes of data (length bytes) from sourceOffset
// into buffer at destinationOffset. grow lets the buffer resize to take
// them; the wrap flags let either side run round its end. The offset in the
// buffer after the copy, or -1.
int Buffer_CopyFromMemory(IBuffer* buffer, const void* data, int length, int sourceOffset, int count,
                          int destinationOffset, bool grow, bool destinationWraps, bool sourceWraps);
// The same from length bytes of an open file (fd, read at offsets), read
// straight into the buffer; the file's side never wraps.
int Buffer_CopyFromFile(IBuffer* buffer, int fd, int length, int sourceOffset, int count, int destinationOffset,
                        bool grow, bool destinationWraps);
// The same between two plain blocks, without growth or used size.
int Buffer_CopyMemoryWrapped(void* destination, int destinationSize, const void* source, int sourceSize,
                             int sourceOffset, int count, int destinationOffset, bool destinationWraps,
                             bool sourceWraps);
