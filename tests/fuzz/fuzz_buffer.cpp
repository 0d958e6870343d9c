// Random sequences of buffer operations with random arguments, on one buffer
// of each kind at a time. After every step: 0 <= used size <= size, the
// position is not negative, and a wrap buffer's position lies inside it with
// its lap offset below the alignment. AddressSanitizer reports any byte
// touched outside the buffer's block.
//
// Input: byte 0 the kind, byte 1 the size, byte 2 the alignment, then steps
// of one operation byte and argument bytes. Lengths that a wrap buffer runs
// round (fill, digests) are kept below 4096 and grow buffers below 64 KB, so
// that one input stays fast and in memory; positions and offsets still reach
// +-2^31.
#include "core/MemoryManager.h"
#include "files/IBuffer.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Small numbers mostly, sometimes the edges of 32 bits.
    int number()
    {
        uint8_t b = byte();
        switch (b & 7) {
        case 0:
            return INT32_MAX - (byte() & 7);
        case 1:
            return INT32_MIN + (byte() & 7);
        case 2:
            return -int(byte() & 63);
        default:
            return int(byte()) | (int(b & 0x30) << 4);
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void Check(const IBuffer& b)
{
    bool ok = b.GetUsedSize() >= 0 && b.GetUsedSize() <= b.Size() && b.Position() >= 0 && b.Size() >= 0;
    if (b.Kind() == buffer_wrap && b.Size() > 0)
        ok = ok && b.Position() < b.Size() && b.LapOffset() >= 0 && b.LapOffset() < b.Alignment();
    if (!ok) {
        std::fprintf(stderr, "buffer invariant broken: kind %d size %d used %d position %d lap %d\n", b.Kind(),
                     b.Size(), b.GetUsedSize(), b.Position(), b.LapOffset());
        std::abort();
    }
}

int Bounded(int n, int limit)
{
    return n > limit ? limit : n;
}

RValue SomeValue(Input& in, int type)
{
    RValue v = RValue_MakeUndefined();
    if (type == buffer_string || type == buffer_text) {
        static const char* const kTexts[] = {"", "a", "hello", "a text longer than sixteen bytes"};
        RValue_SetString(v, kTexts[in.byte() & 3]);
    } else {
        v = RValue_MakeReal(double(in.number()) / ((in.byte() & 1) ? 1.0 : 7.0));
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const int kind = in.byte() % 5;
    const int bufferSize = in.byte() & 63;
    const int alignment = in.byte() % 20;
    std::unique_ptr<IBuffer> buf;
    if (kind == buffer_fast) buf = std::make_unique<Buffer_Fast>(bufferSize, kind, alignment);
    else buf = std::make_unique<Buffer_Standard>(bufferSize, kind, alignment);
    Buffer_Standard other(in.byte() & 15, in.byte() % 3, 1);
    const bool wraps = kind == buffer_wrap;
    const bool grows = kind == buffer_grow;
    const int kGrowLimit = 1 << 16;

    int steps = 0;
    while (in.more() && steps++ < 200) {
        uint8_t op = in.byte() % 16;
        int type = in.byte() % 15;
        RValue v = SomeValue(in, type);
        RValue out = RValue_MakeUndefined();
        int a = in.number(), b = in.number(), c = in.number();
        if (grows && buf->Position() > kGrowLimit && (op <= 1 || op == 11)) op = 2;
        switch (op) {
        case 0:
            buf->Write(type, v);
            break;
        case 1:
            buf->Write(buffer_u8, v);
            break;
        case 2:
            buf->Read(type, out);
            break;
        case 3:
            buf->Seek(in.byte() % 4, a);
            break;
        case 4:
            buf->Peek(a, type, out);
            break;
        case 5:
            buf->Poke(a, type, v);
            break;
        case 6:
            buf->Fill(a, wraps ? Bounded(b, 4096) : b, type, v, Bounded(c, 64), in.byte() & 1);
            break;
        case 7:
            buf->Resize(Bounded(a, 4096));
            break;
        case 8:
            buf->MD5(&out, a, wraps ? Bounded(b, 4096) : b);
            break;
        case 9:
            buf->SHA1(&out, a, wraps ? Bounded(b, 4096) : b);
            break;
        case 10:
            buf->Base64Encode(&out, a, b);
            break;
        case 11: {
            static const uint8_t kBytes[64] = {1, 2, 3};
            buf->WriteBytes(kBytes, 1 + (in.byte() & 3), in.byte() & 15);
            break;
        }
        case 12: {
            uint8_t sink[64 * 4];
            buf->ReadBytes(sink, 1 + (in.byte() & 3), in.byte() & 63);
            break;
        }
        case 13:
            // Into the other buffer and back; grow destinations stay small.
            buf->Copy(a, Bounded(b, 4096), &other,
                      other.Kind() == buffer_grow || other.Size() == 0 ? Bounded(c, 4096) : c);
            other.Copy(b, Bounded(a, 4096), buf.get(), grows || buf->Size() == 0 ? Bounded(c, 4096) : c);
            Check(other);
            break;
        case 14:
            buf->Base64Decode("AQIDBAUG", grows || buf->Size() == 0 ? Bounded(a, 4096) : a, b);
            break;
        case 15: {
            uint8_t* block = nullptr;
            int n = 0;
            buf->CopyToMemory(&block, &n, a, b);
            if (block) MEM_FREE(block);
            static uint8_t plain[17];
            uint8_t src[5] = {9, 8, 7, 6, 5};
            Buffer_CopyMemoryWrapped(plain, 17, src, 5, a, Bounded(b, 4096), c, in.byte() & 1, in.byte() & 1);
            break;
        }
        }
        RValue_Release(v);
        RValue_Release(out);
        Check(*buf);
    }
    return 0;
}
