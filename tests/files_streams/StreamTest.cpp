// CStream: growth, typed reads and writes, strings, hex text, sub-streams,
// files, inflate, and positions outside the stream.
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "files/LoadSave.h"
#include "files/Support_Stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Copies the whole buffer, GetSize() bytes from its start, whatever the stream's position is.
// Comparing two such vectors therefore also compares the sizes.
std::vector<uint8_t> Bytes(const CStream& s)
{
    return std::vector<uint8_t>(s.GetMemory(), s.GetMemory() + s.GetSize());
}

// Builds a heap stream holding exactly these bytes. The caller owns it and releases it with
// CStream::Delete.
CStream* StreamOf(const std::vector<uint8_t>& b)
{
    CStream* s = new CStream(0);
    s->WriteBuffer(b.data(), int64_t(b.size()));
    // Writing leaves the position at the end, where a read yields nothing, so the stream is
    // rewound for the tests to read from its first byte.
    s->Seek(0, 0);
    return s;
}

// ToHex hands over an allocated string, which is copied and then released with MEM_FREE. A null
// result becomes an empty std::string, so callers can compare without a null check.
std::string Hex(const CStream& s)
{
    char* text = nullptr;
    s.ToHex(&text);
    std::string out = text ? text : "";
    if (text) MEM_FREE(text);
    return out;
}

TEST(Stream, GrowthDoublesAndNeverShrinks)
{
    CStream s;
    // The expected size after each 4-byte write. The third write needs 12 bytes and doubles 8 to
    // 16, the fourth just fits in those 16, and the fifth needs 20 and doubles to 32.
    const int64_t sizes[] = {4, 8, 16, 16, 32};
    for (int64_t expect : sizes) {
        s.WriteInteger(7);
        EXPECT_EQ(s.GetSize(), expect);
    }
    s.Seek(0, 0);
    s.WriteInteger(1);
    EXPECT_EQ(s.GetSize(), 32);
    // A write far past the end grows to exactly what it needs, gap zeroed.
    CStream t(4);
    // Doubling 4 bytes would not reach the write's end at 100 + 8 = 108, so the size becomes 108
    // itself. Byte 50 lies in the gap that no write touched.
    t.Seek(100, 0);
    t.WriteReal(2.5);
    EXPECT_EQ(t.GetSize(), 108);
    EXPECT_EQ(t.GetMemory()[50], 0);
    EXPECT_EQ(t.WriteBuffer(nullptr, 4), 0);
    EXPECT_EQ(t.WriteBuffer("x", 0), 0);
}

TEST(Stream, TypedRoundTrip)
{
    CStream s;
    s.WriteInteger(-123456);
    // 3.25 has an exact binary form, so the value read back can be compared with plain equality.
    s.WriteReal(3.25);
    s.WriteString("Fennick");
    s.WriteString("");
    s.WriteString(nullptr);
    s.WriteInteger(0x01020304);
    s.Seek(0, 0);
    EXPECT_EQ(s.ReadInteger(), -123456);
    EXPECT_EQ(s.ReadReal(), 3.25);
    char* text = nullptr;
    EXPECT_EQ(s.ReadString(&text), 7);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Fennick");
    MEM_FREE(text);
    EXPECT_EQ(s.ReadString(&text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(s.ReadString(&text), 0);
    // This integer comes back intact only if each string before it consumed exactly what was
    // written for it, the null one included.
    EXPECT_EQ(s.ReadInteger(), 0x01020304);
    // Little-endian in memory.
    EXPECT_EQ(s.GetMemory()[0], uint8_t(-123456 & 0xFF));
}

TEST(Stream, ReadString)
{
    // One serialized string: a 4-byte little-endian length followed by characters. The count is
    // what ReadString must return, and a null text means that no string is expected.
    struct Case {
        std::vector<uint8_t> bytes;
        int64_t count;
        const char* text;
    };
    const Case kCases[] = {
        {{3, 0, 0, 0, 'a', 'b', 'c'}, 3, "abc"},
        {{0, 0, 0, 0}, 0, nullptr},
        {{5, 0, 0, 0, 'a', 'b'}, 2, "ab"},                       // short: what is there
        {{0xFF, 0xFF, 0xFF, 0x7F, 'z'}, 1, "z"},                 // huge length: no huge block
        {{2, 0}, 0, nullptr},                                    // length cut short: 2 bytes taken
    };
    for (const Case& c : kCases) {
        CStream* s = StreamOf(c.bytes);
        char* text = nullptr;
        EXPECT_EQ(s->ReadString(&text), c.count);
        if (c.text) {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        }
        if (text) MEM_FREE(text);
        // In the short cases the length promises more than is there. Reading must stop at the end
        // of the buffer and not advance the position by the promised length.
        EXPECT_LE(s->GetPosition(), s->GetSize());
        CStream::Delete(s);
    }
}

TEST(Stream, ShortAndOutsideReads)
{
    CStream* s = StreamOf({0x11, 0x22});
    // The missing high bytes count as zero: 0x11 + (0x22 << 8) = 0x2211.
    EXPECT_EQ(s->ReadInteger(), 0x2211);      // the two bytes there, position at the end
    EXPECT_EQ(s->GetPosition(), 2);
    EXPECT_EQ(s->ReadInteger(), 0);           // at the end: 0, no move
    EXPECT_EQ(s->GetPosition(), 2);
    EXPECT_EQ(s->ReadReal(), 0.0);

    // Positions before the start or past the end read and write nothing.
    uint8_t buf[4] = {9, 9, 9, 9};
    // The stream holds 2 bytes, so position 2 is its end and 3 is the first position outside it.
    // The failed reads must leave even these positions as they were set.
    for (int64_t pos : {int64_t(-1), int64_t(-1000000), int64_t(3), int64_t(1) << 40}) {
        SCOPED_TRACE(pos);
        s->SetPosition(pos);
        EXPECT_EQ(s->ReadBuffer(buf, 4), 0);
        EXPECT_EQ(s->ReadInteger(), 0);
        EXPECT_EQ(s->GetPosition(), pos);
    }
    // A 4-byte write here would end at -4, still before the start of the buffer.
    s->SetPosition(-8);
    EXPECT_EQ(s->WriteBuffer(buf, 4), 0);
    // Growing to reach this position would take a terabyte, so the write must be refused, unlike
    // the modest gap in the growth test.
    s->SetPosition(int64_t(1) << 40);
    EXPECT_EQ(s->WriteBuffer(buf, 4), 0);
    EXPECT_EQ(Bytes(*s), (std::vector<uint8_t>{0x11, 0x22}));
    CStream::Delete(s);
}

TEST(Stream, Seek)
{
    CStream s(10);
    // The second argument is the origin: 0 counts from the start, 1 from the current position and
    // 2 from the end. From the end, 10 - 4 = 6, and from there 6 + 3 = 9.
    EXPECT_EQ(s.Seek(-4, 2), 6);
    EXPECT_EQ(s.Seek(3, 1), 9);
    EXPECT_EQ(s.Seek(2, 0), 2);
    // An origin outside 0 to 2 leaves the position at 2 and returns it.
    EXPECT_EQ(s.Seek(5, 7), 2);                        // unknown origin
    s.SetPosition(INT64_MAX);
    EXPECT_EQ(s.Seek(10, 1), INT64_MAX);               // no overflow
}

TEST(Stream, Hex)
{
    CStream s;
    uint8_t b[] = {0x01, 0xAB};
    s.WriteBuffer(b, 2);
    EXPECT_EQ(Hex(s), "01AB");
    // ToHex covers the bytes before the position, so after rewinding there is nothing to convert
    // although the memory still holds both bytes.
    s.Seek(0, 0);
    // Starting from a non-null pointer shows that ToHex itself stores the null, even when it
    // converts nothing.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(s.ToHex(&text), 0);
    EXPECT_EQ(text, nullptr);

    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    };
    const Case kCases[] = {
        {"01ab", {0x01, 0xAB}},
        {"01AB", {0x01, 0xAB}},
        {"0x1F", {0x11}},              // one well-formed pair: the first pair converted
        {"FFf", {0xFF}},               // odd length: the last digit has no pair
        {"zz", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // The stream starts with 3 bytes, more than the cases produce, so a match also shows that
        // FromHex replaces the old contents and size.
        CStream h(3);
        h.FromHex(c.text);
        EXPECT_EQ(h.GetPosition(), 0);
        EXPECT_EQ(Bytes(h), c.bytes);
    }
    CStream keep(2);
    keep.FromHex("");
    EXPECT_EQ(keep.GetSize(), 2);
}

// Enough for every block these tests inflate.
constexpr int64_t kTestInflateLimit = int64_t(1) << 24;

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in)
{
    // zlib takes the buffer's capacity in len and returns the compressed length in it, which is
    // why the vector is trimmed afterwards.
    uLongf len = compressBound(uLong(in.size()));
    std::vector<uint8_t> out(len);
    EXPECT_EQ(compress(out.data(), &len, in.data(), uLong(in.size())), Z_OK);
    out.resize(len);
    return out;
}

TEST(Stream, ZDecompress)
{
    std::vector<uint8_t> plain(100000);
    // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 256 is 1.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t((i * 7) ^ (i >> 8));
    std::vector<uint8_t> z = Compress(plain);

    std::vector<uint8_t> framed = {0xEE};           // a byte before: read from the position
    uint32_t len = uint32_t(z.size());
    // The frame is a 4-byte length followed by the compressed data. The 0x55 added after them must
    // stay unread.
    framed.insert(framed.end(), reinterpret_cast<uint8_t*>(&len), reinterpret_cast<uint8_t*>(&len) + 4);
    framed.insert(framed.end(), z.begin(), z.end());
    framed.push_back(0x55);

    tagIConsole* saved = g_DebugConsole;
    TErrStreamConsole log;
    g_DebugConsole = &log;
    CStream* src = StreamOf(framed);
    src->Seek(1, 0);
    CStream* out = ZDecompressStream(src, kTestInflateLimit);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPosition(), 0);
    // Only the first plain.size() bytes are compared, because the output's buffer may be larger
    // than what was inflated into it.
    EXPECT_EQ(std::vector<uint8_t>(out->GetMemory(), out->GetMemory() + plain.size()), plain);
    // One leading byte, four length bytes and the data: the source must stop right before the
    // trailing byte.
    EXPECT_EQ(src->GetPosition(), int64_t(5 + z.size()));
    EXPECT_NE(std::string(log.Text()).find("Done ZDecompressStream"), std::string::npos);
    CStream::Delete(out);
    CStream::Delete(src);

    // Truncated, damaged, or a length larger than the data: null.
    std::vector<uint8_t> cut(framed.begin() + 1, framed.begin() + 1 + 4 + long(z.size() / 2));
    std::vector<uint8_t> bad(framed.begin() + 1, framed.end());
    // Offset 4 passes the length and 2 more passes the zlib header, so the damage hits the start
    // of the deflate data.
    bad[4 + 2] ^= 0xFF;
    bad[4 + 3] ^= 0xFF;
    std::vector<uint8_t> big = {0xFF, 0xFF, 0xFF, 0x7F, 0x78, 0x9C};
    for (const auto* input : {&cut, &bad, &big}) {
        CStream* s = StreamOf(*input);
        EXPECT_EQ(ZDecompressStream(s, kTestInflateLimit), nullptr);
        CStream::Delete(s);
    }
    CStream empty;
    EXPECT_EQ(ZDecompressStream(&empty, kTestInflateLimit), nullptr);
    g_DebugConsole = saved;
}

TEST(Stream, InflateStopsAtItsBound)
{
    // 4 MB of zeros pack to a few kilobytes; each caller names how much it
    // takes, and nothing past that is inflated.
    const std::vector<uint8_t> zeros(4u << 20, 0);
    const std::vector<uint8_t> z = Compress(zeros);
    // A result of 0 means the stream ended within the limit. With a limit of 4194304 the output
    // fits exactly and gives 0; with 4194303 the last byte has no room, so the result is
    // kInflateLimitReached.
    const struct {
        int64_t limit;
        int rc;
        int64_t written;
    } cases[] = {
        {int64_t(zeros.size()), 0, int64_t(zeros.size())},   // exactly the stream: it ended
        {int64_t(zeros.size()) + 1, 0, int64_t(zeros.size())},
        {int64_t(zeros.size()) - 1, kInflateLimitReached, int64_t(zeros.size()) - 1},
        {16, kInflateLimitReached, 16},
        {0, kInflateLimitReached, 0},
    };
    for (const auto& c : cases) {
        CStream* src = StreamOf(z);
        CStream out(0);
        EXPECT_EQ(CStream::Inflate(src, &out, c.limit), c.rc) << c.limit;
        // The position counts the bytes inflated; the size may exceed it because the buffer grows
        // ahead of need.
        EXPECT_EQ(out.GetPosition(), c.written) << c.limit;
        // What grew the destination is the bound, not the stream's size.
        EXPECT_LE(out.GetSize(), std::max<int64_t>(2 * c.written, 1 << 16)) << c.limit;
        CStream::Delete(src);
    }

    // A framed block that would inflate past its caller's bound is refused.
    std::vector<uint8_t> framed(4);
    const uint32_t len = uint32_t(z.size());
    std::memcpy(framed.data(), &len, 4);
    framed.insert(framed.end(), z.begin(), z.end());
    tagIConsole* saved = g_DebugConsole;
    TErrStreamConsole log;
    g_DebugConsole = &log;
    for (const int64_t limit : {int64_t(zeros.size()) - 1, int64_t(zeros.size())}) {
        CStream* s = StreamOf(framed);
        CStream* out = ZDecompressStream(s, limit);
        // One check covers both outcomes: null for a limit one byte short, a stream for the exact
        // size.
        EXPECT_EQ(out != nullptr, limit >= int64_t(zeros.size())) << limit;
        if (out) CStream::Delete(out);
        CStream::Delete(s);
    }
    // The log is local to this test, so the global pointer must be put back before the log is
    // destroyed.
    g_DebugConsole = saved;
}

TEST(Stream, ReadStreamViewsAndCopies)
{
    CStream* src = StreamOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    src->Seek(1, 0);
    CStream* view = new CStream(4);
    // The view takes bytes 2 to 9 without copying, replacing its own 4-byte buffer. Both positions
    // advance by 8: the view's from 0 to 8, the source's from 1 to 9.
    EXPECT_EQ(view->ReadStream(src, 8, true), 8);
    EXPECT_TRUE(view->IsView());
    EXPECT_EQ(view->GetMemory(), src->GetMemory() + 1);
    EXPECT_EQ(view->GetPosition(), 8);
    EXPECT_EQ(src->GetPosition(), 9);
    // Writing past a view's end gives it its own memory; the source is intact.
    view->WriteInteger(0x7F7F7F7F);
    EXPECT_FALSE(view->IsView());
    CStream::Delete(view);
    EXPECT_EQ(Bytes(*src), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // A view longer than what is left is cut to it.
    CStream tail;
    EXPECT_EQ(tail.ReadStream(src, 100, true), 1);
    EXPECT_EQ(tail.GetSize(), 1);

    CStream copy;
    src->Seek(2, 0);
    EXPECT_EQ(copy.ReadStream(src, 3, false), 3);
    EXPECT_EQ(Bytes(copy), (std::vector<uint8_t>{3, 4, 5}));
    EXPECT_EQ(src->GetPosition(), 5);
    CStream whole;
    // A count of 0 takes the whole source from its beginning, even though its position is 5 at
    // this point, and leaves it at the end.
    EXPECT_EQ(whole.ReadStream(src, 0, false), 10);
    EXPECT_EQ(src->GetPosition(), 10);
    EXPECT_EQ(Bytes(whole), Bytes(*src));
    CStream::Delete(src);
}

// The stream's own roots: its folder is the save folder, so the names below
// resolve to themselves.
LoadSaveRoots g_StreamRoots;
// The hook returns a reference, so the roots must outlive the call; that is why they are a
// namespace-scope object that the test fills in first.
const LoadSaveRoots& StreamRoots() { return g_StreamRoots; }

TEST(Stream, LoadFile)
{
    // The process id in the name keeps test processes running side by side out of each other's
    // folder.
    auto dir = std::filesystem::temp_directory_path() / ("stream_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    g_StreamRoots.save = dir.string() + "/";
    g_pfnLoadSaveRoots = StreamRoots;
    std::string path = (dir / "data.bin").string();
    {
        // The inner scope closes the file, which flushes the ten digits to disk before LoadFile
        // reads them.
        std::ofstream f(path, std::ios::binary);
        f << "0123456789";
    }
    CStream s;
    s.SetPosition(3);
    // The second argument is an offset into the file: skipping 4 of 10 bytes leaves 6. The
    // stream's position of 3 plays no part in the load and survives it.
    s.LoadFile(path.c_str(), 4);
    EXPECT_EQ(s.GetSize(), 6);
    EXPECT_EQ(s.GetPosition(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetMemory()), 6), "456789");
    // An offset equal to the file's length leaves nothing to load, so the earlier contents are
    // gone and the size is 0.
    s.LoadFile(path.c_str(), 10);
    EXPECT_EQ(s.GetSize(), 0);
    s.LoadFile((dir / "absent").string().c_str(), 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetMemory(), nullptr);
    LoadSave_ResetRunState();
    std::filesystem::remove_all(dir);
}

TEST(Stream, ByteTableIsASeededPermutation)
{
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
    CStream* a = StreamOf(all);
    CStream* b = StreamOf(all);
    CStream* c = StreamOf(all);
    // The arguments are seed, start and count. A count of 0 and one of -1 both run to the end, so
    // a and b must match.
    a->ApplyByteTable(42, 0, 0);
    b->ApplyByteTable(42, 0, -1);
    c->ApplyByteTable(43, 0, 0);
    std::set<uint8_t> seen(a->GetMemory(), a->GetMemory() + 256);
    // The input holds each byte value once, so 256 distinct outputs mean that no two values map to
    // the same one.
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_EQ(Bytes(*a), Bytes(*b));
    EXPECT_NE(Bytes(*a), Bytes(*c));
    EXPECT_NE(Bytes(*a), all);

    CStream* part = StreamOf(all);
    // Changes bytes 10 to 14 only, so 9 and 15 keep their values. Byte 12 matches the full run, so
    // the table does not depend on where the range starts.
    part->ApplyByteTable(42, 10, 5);
    EXPECT_EQ(part->GetMemory()[9], 9);
    EXPECT_EQ(part->GetMemory()[12], a->GetMemory()[12]);
    EXPECT_EQ(part->GetMemory()[15], 15);
    part->ApplyByteTable(42, 300, 5);             // outside: nothing
    for (CStream* s : {a, b, c, part}) CStream::Delete(s);
}

} // namespace
