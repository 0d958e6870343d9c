/*
 * Holds a byte buffer with a read and write position, used for binary values, hex text, file
 * contents and zlib data. The buffer is either the stream's own block or a view into another
 * stream's block, and a write that needs more room turns a view into a copy. Typed reads and
 * writes go through ReadBuffer and WriteBuffer, which check the position, so Seek may place it
 * outside the buffer. ZDecompressStream chains the parts: a length, a view of that many bytes,
 * then Inflate into a new stream.
 */
#include "files/Support_Stream.h"

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "files/LoadSave.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int64_t kMaxStreamSize = 0x7FFFFFFF;
constexpr size_t kInflateStep = 16384;

int HexValue(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    // Bit 0x40 tells letters from digits: 7 is 0x37 and gives 7, while a and A end in 1 and give 1
    // + 9 = 10.
    return (u & 0x40) ? (u & 15) + 9 : (u & 15);
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    return MemoryManager_Alloc(size_t(items) * size, __FILE__, __LINE__, true);
}

void ZFree(voidpf, voidpf p) { MEM_FREE(p); }

} // namespace

CStream::CStream(int64_t initialSize)
{
    if (initialSize > 0 && initialSize <= kMaxStreamSize) {
        m_memory = static_cast<uint8_t*>(MEM_ALLOC(size_t(initialSize)));
        m_size = initialSize;
    }
}

CStream::~CStream() { Free(); }

void CStream::Free()
{
    // A view's bytes belong to the source stream, so they are let go without being freed. The
    // position is not reset.
    if (m_memory && !m_view) MEM_FREE(m_memory);
    m_memory = nullptr;
    m_size = 0;
    m_view = false;
}

void CStream::Delete(CStream* stream) { delete stream; }

bool CStream::Grow(int64_t needed)
{
    if (needed <= m_size) return true;
    // Doubling keeps repeated small writes cheap: size 10 grows to 20 for 11 bytes, but to 50 for
    // 50. m_size then counts the whole block, so it can exceed what was written.
    int64_t newSize = std::max(m_size * 2, needed);
    if (newSize > kMaxStreamSize) newSize = needed;
    if (newSize > kMaxStreamSize) return false;
    if (m_view) {
        // A view may not reallocate memory it does not own: it takes a copy.
        uint8_t* own = static_cast<uint8_t*>(MEM_ALLOC(size_t(newSize)));
        if (m_memory && m_size > 0) std::memcpy(own, m_memory, size_t(m_size));
        m_memory = own;
        m_view = false;
    } else {
        m_memory = static_cast<uint8_t*>(MEM_REALLOC(m_memory, size_t(newSize)));
    }
    m_size = newSize;
    return true;
}

int64_t CStream::ReadBuffer(void* destination, int64_t n)
{
    if (!destination || m_position < 0 || m_position >= m_size) return 0;
    int64_t count = std::min(n, m_size - m_position);
    if (count <= 0) return 0;
    std::memcpy(destination, m_memory + m_position, size_t(count));
    m_position += count;
    return count;
}

int32_t CStream::ReadInteger()
{
    // Zeros stand in for bytes that are missing at the end of the buffer.
    uint8_t bytes[4] = {};
    if (m_position < 0 || m_position >= m_size) return 0;
    ReadBuffer(bytes, 4);          // fewer than 4 left: those bytes, position at the end
    int32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

double CStream::ReadReal()
{
    uint8_t bytes[8] = {};
    if (m_position < 0 || m_position >= m_size) return 0.0;
    ReadBuffer(bytes, 8);
    double v;
    std::memcpy(&v, bytes, 8);
    return v;
}

int64_t CStream::ReadString(char** out)
{
    *out = nullptr;
    uint8_t lenBytes[4] = {};
    ReadBuffer(lenBytes, 4);
    uint32_t length;
    std::memcpy(&length, lenBytes, 4);
    // out stays null here; otherwise the caller gets a block to free.
    if (length == 0) return 0;
    // The length comes from the data: the block is sized by what can be read.
    int64_t available = (m_position >= 0 && m_position < m_size) ? m_size - m_position : 0;
    int64_t take = std::min<int64_t>(length, available);
    char* text = static_cast<char*>(MEM_ALLOC(size_t(take) + 1));
    int64_t got = ReadBuffer(text, take);
    *out = text;
    return got;
}

int64_t CStream::WriteBuffer(const void* source, int64_t n)
{
    if (!source || n <= 0 || m_position < 0) return 0;
    if (m_position > kMaxStreamSize || n > kMaxStreamSize - m_position) return 0;
    if (!Grow(m_position + n)) return 0;
    std::memmove(m_memory + m_position, source, size_t(n));
    m_position += n;
    return n;
}

void CStream::WriteInteger(int32_t value) { WriteBuffer(&value, 4); }
void CStream::WriteReal(double value) { WriteBuffer(&value, 8); }

void CStream::WriteString(const char* text)
{
    // The text goes out without its terminator, and null as length 0, which ReadString gives back
    // as null.
    uint32_t length = text ? uint32_t(std::strlen(text)) : 0;
    WriteBuffer(&length, 4);
    if (length) WriteBuffer(text, length);
}

int64_t CStream::Seek(int64_t offset, int origin)
{
    int64_t base = origin == 1 ? m_position : origin == 2 ? m_size : 0;
    int64_t moved;
    // An unknown origin or an overflowing sum leaves the position alone. Negative positions and
    // ones past the end are accepted here and dealt with by the reads and writes.
    if (origin >= 0 && origin <= 2 && !__builtin_add_overflow(base, offset, &moved)) m_position = moved;
    return m_position;
}

int64_t CStream::ToHex(char** out) const
{
    static const char kDigits[] = "0123456789ABCDEF";
    *out = nullptr;
    if (m_position <= 0) return m_position;
    // What lies before the position is converted, up to the buffer's end if Seek went past it; the
    // result counts bytes, not characters.
    int64_t count = std::min(m_position, m_size);
    char* text = static_cast<char*>(MEM_ALLOC(size_t(count) * 2 + 1));
    for (int64_t i = 0; i < count; ++i) {
        text[2 * i] = kDigits[m_memory[i] >> 4];
        text[2 * i + 1] = kDigits[m_memory[i] & 15];
    }
    *out = text;
    return count;
}

void CStream::FromHex(const char* text)
{
    if (!text || !*text) return;
    int64_t count = 0;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        if (IsHexDigit(text[i]) && IsHexDigit(text[i + 1])) ++count;
    count = std::min(count, kMaxStreamSize);
    // Borrowed memory is dropped first, so MEM_REALLOC does not get the source stream's block.
    if (m_view) {
        m_memory = nullptr;
        m_view = false;
    }
    if (count == 0) {
        Free();
    } else {
        m_memory = static_cast<uint8_t*>(MEM_REALLOC(m_memory, size_t(count)));
    }
    m_size = count;
    m_position = 0;
    for (int64_t k = 0; k < count; ++k)
        m_memory[k] = uint8_t(16 * HexValue(text[2 * k]) + HexValue(text[2 * k + 1]));
}

void CStream::LoadFile(const char* path, int64_t start)
{
    Free();
    if (!path || !*path) return;
    std::string file = LoadSave_ReadOrderPath(path);
    if (file.empty()) return;
    size_t length = 0;
    uint8_t* block = LoadSave_ReadFile(file.c_str(), &length);
    if (!block) return;
    // A start at or past the end is refused, which covers an empty file.
    if (start < 0 || uint64_t(start) >= length || int64_t(length) - start > kMaxStreamSize) {
        MEM_FREE(block);
        return;
    }
    int64_t size = int64_t(length) - start;
    if (start == 0) {
        m_memory = block;
    } else {
        // The tail is copied because m_memory has to be the start of a block for MEM_FREE to take
        // it.
        m_memory = static_cast<uint8_t*>(MEM_ALLOC(size_t(size)));
        std::memcpy(m_memory, block + start, size_t(size));
        MEM_FREE(block);
    }
    m_size = size;
}

int64_t CStream::ReadStream(CStream* source, int64_t n, bool view)
{
    if (!source) return 0;
    // n of 0 copies the whole source whatever its position, even when a view is asked for.
    if (n == 0) {
        int64_t count = WriteBuffer(source->m_memory, source->m_size);
        source->m_position = source->m_size;
        return count;
    }
    int64_t available = (source->m_position >= 0 && source->m_position <= source->m_size)
                            ? source->m_size - source->m_position
                            : 0;
    if (view) {
        Free();
        int64_t count = std::clamp<int64_t>(n, 0, available);
        // The source has to outlive the view and must not move its block meanwhile.
        m_view = true;
        m_memory = count > 0 ? source->m_memory + source->m_position : nullptr;
        m_size = count;
        m_position = count;
        source->m_position += count;
        return count;
    }
    int64_t count = std::clamp<int64_t>(n, 0, available);
    if (count > 0) count = WriteBuffer(source->m_memory + source->m_position, count);
    source->m_position += count;
    return count;
}

int CStream::Inflate(CStream* source, CStream* destination, int64_t limit)
{
    if (limit < 0) limit = 0;
    int64_t written = 0;
    z_stream z{};
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    if (inflateInit(&z) != Z_OK) return Z_STREAM_ERROR;
    uint8_t in[kInflateStep];
    uint8_t out[kInflateStep];
    // Kept unless the end marker is reached, so cut data counts as an error.
    int result = -3;
    bool ended = false;
    while (!ended) {
        int64_t got = source->ReadBuffer(in, int64_t(sizeof in));
        if (got <= 0) break;
        z.next_in = in;
        z.avail_in = uInt(got);
        // A full output block may hide more output, so inflate runs again before new input is
        // read.
        do {
            z.next_out = out;
            z.avail_out = uInt(sizeof out);
            int ret = inflate(&z, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
                inflateEnd(&z);
                return ret == Z_MEM_ERROR ? Z_MEM_ERROR : Z_DATA_ERROR;
            }
            int64_t have = int64_t(sizeof out - z.avail_out);
            // Past the bound nothing more is inflated: what a caller takes
            // is what it asked for, whatever the stream would unpack to.
            const bool stop = have > limit - written;
            // With a limit of 20000 a full first block gives 16384 bytes, and a full second one is
            // cut to 3616. Output that ends exactly at the limit is not a stop.
            if (stop) have = limit - written;
            if (have > 0 && destination->WriteBuffer(out, have) != have) {
                inflateEnd(&z);
                return -1;
            }
            written += have;
            if (stop) {
                inflateEnd(&z);
                return kInflateLimitReached;
            }
            if (ret == Z_STREAM_END) {
                ended = true;
                break;
            }
            // No input and no progress is not an error here: the outer loop fetches more.
            if (ret == Z_BUF_ERROR && z.avail_in == 0) break;
        } while (z.avail_out == 0);
    }
    if (ended) result = 0;
    inflateEnd(&z);
    return result;
}

void CStream::ApplyByteTable(uint32_t seed, int64_t start, int64_t length)
{
    // Our own scrambling: the identity table shuffled by a fixed number of
    // swaps driven by a linear congruential sequence from the seed.
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
    uint32_t state = seed;
    for (int k = 0; k < 1024; ++k) {
        state = state * 1103515245u + 12345u;
        int a = int((state >> 16) & 255);
        state = state * 1103515245u + 12345u;
        int b = int((state >> 16) & 255);
        // Swaps keep the table a permutation, so two different bytes do not end up the same.
        std::swap(table[a], table[b]);
    }
    if (start < 0 || start >= m_size) return;
    // A length of 0 or less runs to the end; start 4 and length 3 change bytes 4 to 6.
    int64_t end = length <= 0 ? m_size : std::min(m_size, start + length);
    for (int64_t i = start; i < end; ++i) m_memory[i] = table[m_memory[i]];
}

CStream* ZDecompressStream(CStream* source, int64_t limit)
{
    uint32_t length = 0;
    if (source->GetPosition() >= 0 && source->GetPosition() < source->GetSize()) {
        uint8_t bytes[4] = {};
        source->ReadBuffer(bytes, 4);
        std::memcpy(&length, bytes, 4);
    }
    CStream* view = new CStream(0);
    view->ReadStream(source, length, true);
    view->Seek(0, 0);
    g_DebugConsole->Output("ZDecompressStream %d\n", int(length));
    CStream* out = new CStream(0);
    int rc = CStream::Inflate(view, out, limit);
    CStream::Delete(view);
    // Reaching the limit also counts as failure, and the partial output is discarded.
    if (rc != 0) {
        CStream::Delete(out);
        return nullptr;
    }
    g_DebugConsole->Output("Done ZDecompressStream\n");
    // The caller owns the result and can read it from the start.
    out->Seek(0, 0);
    return out;
}
