// Buffers at their limits: positions near 2^31, empty grow buffers, wrap
// buffers of size 0, seeks of billions of laps, raw bytes and range copies,
// texts through the scratch value, memory handed in, and files.
#include "RunnerReset.h"
#include "core/MemoryManager.h"
#include "files/IBuffer.h"
#include "files/LoadSave.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class BufferEdge : public ::testing::Test {
protected:
    void SetUp() override { TestSupport_ResetRunState(); }
    void TearDown() override { TestSupport_ResetRunState(); }
};

std::vector<uint8_t> Bytes(const IBuffer& b)
{
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.Size());
}

std::unique_ptr<IBuffer> Make(int kind, int size, int alignment = 1)
{
    if (kind == buffer_fast) return std::make_unique<Buffer_Fast>(size, kind, alignment);
    return std::make_unique<Buffer_Standard>(size, kind, alignment);
}

const RValue kOne = RValue_MakeReal(1.0);

// The byte sizes of the data types, and the alignments asked for and given.
TEST_F(BufferEdge, TypeSizesAndAlignments)
{
    const int sizes[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0, 0};
    for (int type = 0; type < 15; ++type) EXPECT_EQ(Buffer_SizeOfType(type), sizes[type]) << type;
    EXPECT_EQ(Buffer_SizeOfType(-1), 0);
    const int alignments[][2] = {{-1, 512}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64},
                                 {300, 512}, {511, 512}, {512, 1}, {513, 1}, {1024, 1}, {1027, 4}};
    for (const auto& a : alignments) EXPECT_EQ(Buffer_Alignment(a[0]), a[1]) << a[0];
}

// After a seek to 2^31 - 1 no sum of position and length wraps negative: every
// write is refused with -2, reads answer past the end, nothing grows.
TEST_F(BufferEdge, PositionNearTwoToThe31)
{
    for (int kind : {buffer_fixed, buffer_grow, buffer_vbuffer, buffer_fast}) {
        auto b = Make(kind, 16);
        EXPECT_EQ(b->Seek(0, INT32_MAX), INT32_MAX) << kind;
        for (int type : {buffer_u8, buffer_u32, buffer_f64}) {
            int expect = kind == buffer_fast && type != buffer_u8 ? kBufferFastWrongType : kBufferNoRoom;
            EXPECT_EQ(b->Write(type, kOne), expect) << kind << " type " << type;
        }
        RValue v = RValue_MakeUndefined();
        EXPECT_NE(b->Read(buffer_u32, v), kBufferOk) << kind;
        EXPECT_EQ(b->WriteBytes("abcd", 1, 4), 0) << kind;
        EXPECT_EQ(b->Seek(1, INT32_MAX), INT32_MAX) << kind;   // no upper bound, but no wrap either
        EXPECT_EQ(b->Size(), 16) << kind;
        b->Peek(INT32_MAX, buffer_u32, v);
        EXPECT_EQ(v.val, 0.0);
        b->Poke(INT32_MAX - 1, buffer_u32, kOne);
        b->Poke(INT32_MAX, buffer_u8, kOne);
        EXPECT_EQ(Bytes(*b), std::vector<uint8_t>(16, 0)) << kind;
    }
    // Aligned positions past 2^31 - 1 stay at 2^31 - 1.
    auto aligned = Make(buffer_grow, 16, 8);
    aligned->Seek(0, INT32_MAX - 2);
    EXPECT_EQ(aligned->Write(buffer_u8, kOne), kBufferNoRoom);
    EXPECT_EQ(aligned->Position(), INT32_MAX);
    EXPECT_EQ(aligned->Size(), 16);
}

// The first typed write into an empty grow buffer gives it kBufferGrowStart bytes.
TEST_F(BufferEdge, EmptyGrowBufferTakesAWrite)
{
    struct Case {
        const char* what;
        int type;
        int64_t size;
    };
    const Case cases[] = {{"u8", buffer_u8, 16}, {"f64", buffer_f64, 16}, {"bool", buffer_bool, 16}};
    for (const Case& c : cases) {
        IBuffer fresh;
        EXPECT_EQ(fresh.Write(c.type, kOne), kBufferOk) << c.what;
        EXPECT_EQ(fresh.Size(), c.size) << c.what;
        EXPECT_EQ(fresh.Position(), Buffer_SizeOfType(c.type)) << c.what;

        Buffer_Standard resized(4, buffer_grow, 1);
        resized.Resize(0);
        EXPECT_EQ(resized.Write(c.type, kOne), kBufferOk) << c.what;
        EXPECT_EQ(resized.Size(), c.size) << c.what;
    }
    // A long text doubles from the start size until it fits.
    IBuffer text;
    EXPECT_EQ(text.WriteString("0123456789abcdefghij"), kBufferOk);
    EXPECT_EQ(text.Size(), 32);
    EXPECT_EQ(text.GetUsedSize(), 21);
}

// A wrap buffer of size 0 survives every operation and answers -2 or 0.
TEST_F(BufferEdge, WrapBufferOfSizeZero)
{
    for (int alignment : {1, 4}) {
        Buffer_Standard b(0, buffer_wrap, alignment);
        RValue v = RValue_MakeUndefined();
        RValue s = RValue_MakeUndefined();
        RValue_SetString(s, "text");
        EXPECT_EQ(b.Write(buffer_u32, kOne), kBufferNoRoom);
        EXPECT_EQ(b.Write(buffer_string, s), kBufferNoRoom);
        EXPECT_EQ(b.Read(buffer_u8, v), kBufferUnsupported);
        EXPECT_EQ(b.Read(buffer_string, v), kBufferUnsupported);
        for (int base : {0, 1, 2}) {
            EXPECT_EQ(b.Seek(base, 5), 0);
            EXPECT_EQ(b.Seek(base, INT32_MIN), 0);
        }
        b.Peek(3, buffer_u8, v);
        EXPECT_EQ(v.val, 0.0);
        b.Poke(3, buffer_u8, kOne);
        b.Fill(0, 100, buffer_u8, kOne, -1, true);
        b.Fill(-5, -1, buffer_u16, kOne, 3, false);
        EXPECT_EQ(b.WriteBytes("abc", 1, 3), 0);
        char out[4] = {};
        EXPECT_EQ(b.ReadBytes(out, 1, 3), 0);
        b.MD5(&v, 0, 10);
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_REAL));
        b.SHA1(&v, 3, 10);
        EXPECT_STREQ(RValue_GetString(v), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
        b.Base64Encode(&v, 0, -1);
        EXPECT_STREQ(RValue_GetString(v), "");
        uint8_t* block = nullptr;
        int n = -1;
        EXPECT_TRUE(b.CopyToMemory(&block, &n, 5, 5));
        EXPECT_EQ(n, 0);
        EXPECT_EQ(block, nullptr);
        Buffer_Standard other(4, buffer_wrap, 1);
        b.Copy(0, -1, &other, 0);
        other.Copy(0, -1, &b, 0);   // a size-0 destination grows to take the bytes
        EXPECT_EQ(b.Size(), 4);
        EXPECT_EQ(b.Position(), 0);
        EXPECT_EQ(b.LapOffset(), 0);
        RValue_Release(v);
        RValue_Release(s);
    }
}

// Seeks of billions of laps take one division: the lap offset is that of
// walking the laps one by one (each lap back takes the size away, modulo the
// alignment).
TEST_F(BufferEdge, WrapSeekCountsLapsByDivision)
{
    struct Case {
        int size, alignment, from, offset;
        int position, lap;
    };
    const Case cases[] = {
        {1, 1, 0, INT32_MIN, 0, 0},
        {1, 4, 0, INT32_MIN, 0, 0},            // -2^31 laps of 1 byte: a multiple of 4
        {3, 4, 0, INT32_MIN, 1, 3},            // 715827883 laps back: -2147483649 mod 4
        {3, 4, 2, INT32_MAX, 0, 1},            // 2^31 + 1 = 3 * 715827883: 715827883 laps on
        {6, 4, 4, -5, 5, 2},                   // one lap back from stream 4 to -1
        {6, 4, 4, 8, 0, 0},                    // two laps on: 12 mod 4
        {7, 8, 0, INT32_MAX, 1, 6},            // 306783378 laps of 7: 2147483646 mod 8
    };
    for (const Case& c : cases) {
        Buffer_Standard b(c.size, buffer_wrap, c.alignment);
        b.Seek(0, c.from);
        EXPECT_EQ(b.Seek(1, c.offset), c.position) << c.size << " " << c.offset;
        EXPECT_EQ(b.LapOffset(), c.lap) << c.size << " " << c.offset;
    }
}

// A resize to a negative size changes nothing; to 0 it keeps the buffer usable.
TEST_F(BufferEdge, ResizeBelowZeroChangesNothing)
{
    Buffer_Standard b(6, buffer_fixed, 1);
    b.Poke(0, buffer_u8, kOne);
    b.Seek(0, 3);
    b.Resize(-1);
    b.Resize(INT32_MIN);
    EXPECT_EQ(b.Size(), 6);
    EXPECT_EQ(b.Position(), 3);
    EXPECT_EQ(b.GetData()[0], 1);
    b.Resize(0);
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.Position(), 0);
    EXPECT_EQ(b.GetUsedSize(), 0);
    EXPECT_EQ(b.Write(buffer_u8, kOne), kBufferNoRoom);
}

// Raw bytes: growth to exactly what is needed, clipping at the end of fixed
// kinds, pieces round the end of wrap buffers.
TEST_F(BufferEdge, WriteAndReadBytes)
{
    struct Case {
        int kind, size, seek;
        const char* bytes;
        int element, count;
        int written, size_after, position;
        std::vector<uint8_t> expect;
    };
    const Case cases[] = {
        {buffer_fixed, 4, 1, "abcdef", 1, 6, 3, 4, 4, {0, 'a', 'b', 'c'}},
        {buffer_fixed, 4, 4, "abcdef", 1, 6, 0, 4, 4, {0, 0, 0, 0}},
        {buffer_grow, 2, 1, "abcdef", 2, 2, 4, 5, 5, {0, 'a', 'b', 'c', 'd'}},
        {buffer_wrap, 4, 3, "abcdef", 1, 6, 6, 4, 1, {'f', 'c', 'd', 'e'}},
        {buffer_wrap, 3, 1, "abcdefgh", 1, 8, 8, 3, 0, {'f', 'g', 'h'}},
        {buffer_fixed, 4, 0, "abcd", -1, 4, 0, 4, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(c.size, c.kind, 1);
        b.Seek(0, c.seek);
        EXPECT_EQ(b.WriteBytes(c.bytes, c.element, c.count), c.written) << c.bytes << " " << c.kind;
        EXPECT_EQ(b.Size(), c.size_after) << c.kind;
        EXPECT_EQ(b.Position(), c.position) << c.kind;
        EXPECT_EQ(Bytes(b), c.expect) << c.kind;
    }
    Buffer_Standard w(4, buffer_wrap, 1);
    w.WriteBytes("wxyz", 1, 4);
    w.Seek(0, 2);
    char out[7] = {};
    EXPECT_EQ(w.ReadBytes(out, 1, 6), 6);
    EXPECT_STREQ(out, "yzwxyz");
    Buffer_Standard f(4, buffer_fixed, 1);
    f.WriteBytes("wxyz", 1, 4);
    f.Seek(0, 1);
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(f.ReadBytes(out, 1, 6), 3);
    EXPECT_STREQ(out, "xyz");
    EXPECT_EQ(f.ReadBytes(out, 1, 6), 0);
}

// The range copy between buffers and plain blocks.
TEST_F(BufferEdge, RangeCopies)
{
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* what;
        int kind, size;
        int s, c, d;
        bool grow, dwrap, swrap;
        int result;
        std::vector<uint8_t> expect;
        int used;
    };
    const Case cases[] = {
        {"fixed clip", buffer_fixed, 4, 1, -1, 2, false, false, false, 4, {0, 0, 2, 3}, 4},
        {"past end", buffer_fixed, 4, 0, 2, 4, false, false, false, -1, {0, 0, 0, 0}, 4},
        {"negative d", buffer_fixed, 4, 0, 2, -3, false, false, false, 2, {1, 2, 0, 0}, 4},
        {"wrap dest", buffer_wrap, 4, 0, 3, 3, false, true, false, 2, {2, 3, 0, 1}, 4},
        {"wrap both", buffer_wrap, 4, 4, 5, 0, false, true, true, 1, {3, 6, 1, 2}, 4},
        {"grow", buffer_grow, 2, 2, 3, 4, true, false, false, 7, {0, 0, 0, 0, 3, 4, 5}, 7},
        {"source clamp", buffer_fixed, 4, 9, -1, 0, false, false, false, 1, {6, 0, 0, 0}, 4},
        {"source wraps", buffer_fixed, 4, -1, 4, 0, false, false, true, 4, {6, 1, 2, 3}, 4},
    };
    for (const Case& c : cases) {
        Buffer_Standard b(c.size, c.kind, 1);
        EXPECT_EQ(Buffer_CopyFromMemory(&b, src, 6, c.s, c.c, c.d, c.grow, c.dwrap, c.swrap), c.result) << c.what;
        EXPECT_EQ(Bytes(b), c.expect) << c.what;
        EXPECT_EQ(b.GetUsedSize(), c.used) << c.what;
        if (!c.grow) {
            std::vector<uint8_t> plain(size_t(c.size), 0);
            EXPECT_EQ(Buffer_CopyMemoryWrapped(plain.data(), c.size, src, 6, c.s, c.c, c.d, c.dwrap, c.swrap),
                      c.result)
                << c.what;
            EXPECT_EQ(plain, c.expect) << c.what;
        }
    }
    Buffer_Standard b(4, buffer_fixed, 1);
    EXPECT_EQ(Buffer_CopyFromMemory(nullptr, src, 6, 0, 1, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyFromMemory(&b, nullptr, 6, 0, 1, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyFromMemory(&b, src, 0, 0, 1, 0, false, false, false), -1);
    EXPECT_FALSE(b.CopyFromMemory(nullptr, 6, 0, 1, 0));

    // Copy between buffers: a grow destination takes the whole range; a buffer
    // copies into itself.
    Buffer_Standard from(6, buffer_fixed, 1);
    from.WriteBytes(src, 1, 6);
    Buffer_Standard to(1, buffer_grow, 1);
    from.Copy(2, -1, &to, 3);
    EXPECT_EQ(Bytes(to), (std::vector<uint8_t>{0, 0, 0, 3, 4, 5, 6}));
    to.Copy(3, 4, &to, 6);
    EXPECT_EQ(Bytes(to), (std::vector<uint8_t>{0, 0, 0, 3, 4, 5, 3, 4, 5, 6}));

    uint8_t* block = nullptr;
    int n = 0;
    EXPECT_TRUE(from.CopyToMemory(&block, &n, -4, 3));
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 3), (std::vector<uint8_t>{1, 2, 3}));
    MEM_FREE(block);
    EXPECT_TRUE(from.CopyToMemory(&block, &n, 40, -1));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(block[0], 6);
    MEM_FREE(block);
}

// Texts and 64-bit words through the scratch value.
TEST_F(BufferEdge, ScratchValueHelpers)
{
    Buffer_Standard b(32, buffer_fixed, 1);
    EXPECT_EQ(b.WriteString("hi"), kBufferOk);
    EXPECT_EQ(b.WriteString(nullptr), kBufferOk);
    EXPECT_EQ(b.WriteInt64(0x04030201u, 0x08070605u), kBufferOk);
    EXPECT_EQ(b.WritePointer(0xAAu, 0u), kBufferOk);
    EXPECT_EQ(std::vector<uint8_t>(b.GetData(), b.GetData() + 21),
              (std::vector<uint8_t>{'h', 'i', 0, 4, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0, 0, 0, 0, 0, 0, 0}));
    b.Seek(0, 0);
    char* first = b.ReadString();
    char* second = b.ReadString();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first, "hi");
    EXPECT_STREQ(second, "\x04");
    MEM_FREE(first);
    MEM_FREE(second);
    b.Seek(0, 40);
    EXPECT_EQ(b.ReadString(), nullptr);

    Buffer_Standard full(2, buffer_fixed, 1);
    EXPECT_EQ(full.WriteString("long"), kBufferNoRoom);
    EXPECT_EQ(full.GetUsedSize(), 2);
}

// Fast buffers take only unsigned bytes and keep no alignment or used size.
TEST_F(BufferEdge, FastBuffer)
{
    Buffer_Fast b(2, buffer_fast, 4);
    RValue v = RValue_MakeUndefined();
    EXPECT_EQ(b.Write(buffer_u16, kOne), kBufferFastWrongType);
    EXPECT_EQ(b.Write(buffer_u8, RValue_MakeReal(257)), kBufferOk);
    EXPECT_EQ(b.Write(buffer_u8, kOne), kBufferOk);
    EXPECT_EQ(b.Write(buffer_u8, kOne), kBufferNoRoom);
    EXPECT_EQ(b.Position(), 2);
    b.Seek(0, 0);
    EXPECT_EQ(b.Read(buffer_s8, v), kBufferFastWrongType);
    EXPECT_EQ(v.val, 0.0);
    EXPECT_EQ(b.Read(buffer_u8, v), kBufferOk);
    EXPECT_EQ(v.val, 1.0);
    b.Poke(1, buffer_u8, RValue_MakeReal(9));
    b.Poke(2, buffer_u8, RValue_MakeReal(9));
    b.Poke(0, buffer_u16, RValue_MakeReal(9));
    b.Peek(1, buffer_u8, v);
    EXPECT_EQ(v.val, 9.0);
    b.Peek(0, buffer_u16, v);
    EXPECT_EQ(v.val, 0.0);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{1, 9}));
}

// Memory handed in: used in place, freed only when owned; a resize moves the
// buffer into a block of its own.
TEST_F(BufferEdge, MemoryHandedIn)
{
    uint8_t outside[4] = {1, 2, 3, 4};
    {
        IBuffer b;
        b.InitWrap(outside, 4, buffer_fixed, 1, false);
        EXPECT_EQ(b.GetData(), outside);
        EXPECT_EQ(b.GetUsedSize(), 4);
        b.Poke(0, buffer_u8, RValue_MakeReal(9));
        EXPECT_EQ(outside[0], 9);
        b.Resize(6);
        EXPECT_NE(b.GetData(), outside);
        EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{9, 2, 3, 4, 0, 0}));
    }
    EXPECT_EQ(outside[3], 4);
    int64_t blocks = MemoryManager_BlocksInUse();
    {
        IBuffer owned;
        owned.InitWrap(MEM_ALLOC(8), 8, buffer_wrap, 1, true);
        owned.AddUse();
        owned.AddUse();
        owned.ReleaseUse();
        EXPECT_EQ(owned.UseCount(), 1);
        owned.ReleaseUse();
        owned.ReleaseUse();
        EXPECT_EQ(owned.UseCount(), 0);
    }
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

LoadSaveRoots g_BufferRoots;
const LoadSaveRoots& BufferRoots() { return g_BufferRoots; }

// Saving a range into the save area and loading files into buffers.
TEST_F(BufferEdge, SaveAndLoad)
{
    std::string root = (fs::temp_directory_path() / ("tql_buffers_" + std::to_string(getpid()))).string();
    fs::remove_all(root);
    fs::create_directories(root + "/game");
    fs::create_directories(root + "/save");
    g_BufferRoots = {root, root + "/game/", root + "/game/", root + "/save/"};
    g_pfnLoadSaveRoots = BufferRoots;

    Buffer_Standard b(6, buffer_fixed, 1);
    b.WriteBytes("abcdef", 1, 6);
    EXPECT_TRUE(b.Save("part.bin", 2, 3));
    EXPECT_TRUE(b.Save("empty.bin", 0, 0));

    IBuffer loaded;
    EXPECT_TRUE(loaded.Load("part.bin", 0, -1, 2));
    EXPECT_EQ(Bytes(loaded), (std::vector<uint8_t>{0, 0, 'c', 'd', 'e'}));
    IBuffer empty;
    EXPECT_TRUE(empty.Load("empty.bin", 0, -1, 0));
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_EQ(empty.Write(buffer_u8, kOne), kBufferOk);   // an empty load still takes a write
    EXPECT_EQ(empty.Size(), kBufferGrowStart);

    Buffer_Standard fixed(4, buffer_wrap, 1);
    EXPECT_TRUE(fixed.Load("part.bin", 1, -1, 3));   // "de" round the end
    EXPECT_EQ(Bytes(fixed), (std::vector<uint8_t>{'e', 0, 0, 'd'}));
    EXPECT_FALSE(fixed.Load("missing.bin", 0, -1, 0));
    EXPECT_FALSE(fixed.Load("http://example.invalid/x", 0, -1, 0));
    EXPECT_FALSE(fixed.Load("https://example.invalid/x", 0, -1, 0));
    EXPECT_FALSE(fixed.Load(nullptr, 0, -1, 0));

    g_pfnLoadSaveRoots = LoadSave_RunnerRoots;
    fs::remove_all(root);
}

} // namespace
