// CStream: the runner's plain memory stream. A block of bytes with a size and
// a read/write position that grows on writes (doubling), with little-endian
// integers and doubles, length-prefixed strings (unsigned 32-bit byte count,
// no terminator), hexadecimal text, whole files, sub-streams and zlib inflate.
// Package loading, the data-structure text formats, sprites, sounds and
// models read and write through it.
//
// The size is the capacity: there is no separate used size. A stream may be
// a view of another stream's memory, which it never frees or reallocates.
// Streams hold at most 2^31 - 1 bytes. Reads and writes at a position outside
// 0..size do nothing, so a stream seeked anywhere cannot touch memory that is
// not its own.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kInflateLimitReached = 1;

class CStream {
public:
    explicit CStream(int64_t initialSize = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    uint8_t* GetMemory() const { return m_memory; }
    int64_t GetSize() const { return m_size; }
    int64_t GetPosition() const { return m_position; }
    void SetPosition(int64_t position) { m_position = position; }
    bool IsView() const { return m_view; }

    void Free();                          // frees the memory unless a view; size becomes 0
    static void Delete(CStream* stream);  // Free, then the object

    int64_t ReadBuffer(void* destination, int64_t n);
    int64_t Read(void* destination, int64_t n) { return ReadBuffer(destination, n); }
    int32_t ReadInteger();
    double ReadReal();
    // out receives a new NUL-terminated memory-manager block (MEM_FREE it), or
    // null for a length of 0. Returns the bytes read.
    int64_t ReadString(char** out);

    int64_t WriteBuffer(const void* source, int64_t n);   // n, or 0 when nothing was written
    void WriteInteger(int32_t value);
    void WriteReal(double value);
    void WriteString(const char* text);

    int64_t Seek(int64_t offset, int origin);             // 0 start, 1 current, 2 end
    // Upper-case hex of the bytes before the position; out receives a new
    // memory-manager block (or null when the position is 0 or less).
    int64_t ToHex(char** out) const;
    void FromHex(const char* text);
    // Reads a whole file from offset start on: the save area's copy when there
    // is one, else the game folder's (LoadSave_ReadOrderPath); a missing file
    // leaves the stream empty.
    void LoadFile(const char* path, int64_t start);
    int64_t ReadStream(CStream* source, int64_t n, bool view);
    // Inflates zlib data from source's position into destination, writing
    // at most limit bytes: 0 when the stream ended within them,
    // kInflateLimitReached when limit bytes were written before its end
    // (nothing more is inflated), a zlib error code (below 0) when the data
    // are damaged or end early.
    static int Inflate(CStream* source, CStream* destination, int64_t limit);
    // Byte substitution through a 256-entry permutation derived from seed, over
    // length bytes from start (to the end when length <= 0).
    void ApplyByteTable(uint32_t seed, int64_t start, int64_t length);

private:
    bool Grow(int64_t needed);

    bool m_view = false;
    int64_t m_size = 0;
    int64_t m_position = 0;
    uint8_t* m_memory = nullptr;
};

// Reads a 32-bit length and that many bytes of zlib data from source, and
// returns a new rewound stream with the inflated bytes, or null when the data
// are damaged or would inflate to more than limit bytes.
CStream* ZDecompressStream(CStream* source, int64_t limit);
