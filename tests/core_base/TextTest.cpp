/*
 * Checks the UTF-8, UTF-16, Base64, CRC-32, trimming, environment and random number helpers
 * against hand-written tables, zlib and data lines prepared with Python. The data-driven tests
 * read whitespace-separated fields through DataLines, select lines by their first field and turn
 * hex fields into bytes with FromHex, so the field order in the data files is fixed by the indexes
 * used here. Tests of functions that return memory blocks compare MemoryManager_BlocksInUse before
 * and after. The random tests share one global generator, so they seed it before comparing draws.
 */
#include "core/Base64.h"
#include "core/Common.h"
#include "core/Crc32.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "core/Utf8.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Takes two digits at a time, so "C3A9" gives the bytes C3 and A9. A single "-" stands for no
// bytes, because an empty field would disappear when DataLines splits on whitespace. An odd last
// digit is ignored by the i + 1 bound, and a pair that does not begin as a number makes std::stoul
// throw.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A file that cannot be opened is reported but does not stop the caller: the result is then an
// empty list, and a loop over it would pass without checking anything. That is why the tests
// assert a line count before looping. Field 0 is kept, so a line's data starts at index 1 when a
// tag is used.
std::vector<std::vector<std::string>> DataLines(const char* file, const char* tag)
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/core/" + file);
    EXPECT_TRUE(in) << file;
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<std::string> f;
        for (std::string w; ls >> w;) f.push_back(w);
        // The emptiness test must come first, since blank lines have no f[0]. A null tag keeps
        // each line that has at least one field.
        if (!f.empty() && (!tag || f[0] == tag)) out.push_back(f);
    }
    return out;
}

// Taking ints lets callers write 0xE2 in braces, which would be a narrowing error for a list of
// signed chars. Appending one by one also keeps zero bytes, where a C string would end.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b) s.push_back(char(c));
    return s;
}

} // namespace

// A malformed sequence must give U+FFFD and advance by one byte, whatever length its lead byte
// announces. E2 'A' 'B' therefore reads as U+FFFD, 'A', 'B' in steps of 1, 1, 1, and no valid
// character after a broken lead is swallowed.
TEST(Utf8, DecodeTable)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint32_t> codePoints;
        // Runs parallel to codePoints, one entry for each decode call. The steps add up to the
        // length of bytes (4 + 1 for the four-byte character followed by 'z'), so the pointer must
        // stand on the terminator after the last one.
        std::vector<int> steps;
    };
    const Case cases[] = {
        {"ascii", "ab", {'a', 'b'}, {1, 1}},
        {"euro", Bytes({0xE2, 0x82, 0xAC}), {0x20AC}, {3}},
        {"two-byte", Bytes({0xC3, 0xA9, 'x'}), {0xE9, 'x'}, {2, 1}},
        {"four-byte is one character", Bytes({0xF0, 0x9F, 0x98, 0x80, 'z'}), {0x1F600, 'z'}, {4, 1}},
        {"stray continuation is one byte", Bytes({0x82, 'a'}), {0xFFFD, 'a'}, {1, 1}},
        {"lead cut by a non-continuation", Bytes({0xE2, 'A', 'B'}), {0xFFFD, 'A', 'B'}, {1, 1, 1}},
        {"impossible lead", Bytes({0xFF, 'a'}), {0xFFFD, 'a'}, {1, 1}},
        {"beyond U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, {1, 1, 1, 1}},
        {"overlong NUL is not a terminator", Bytes({0xC0, 0x80, 'a'}), {0xFFFD, 0xFFFD, 'a'}, {1, 1, 1}},
        {"overlong three-byte slash", Bytes({0xE0, 0x80, 0xAF}), {0xFFFD, 0xFFFD, 0xFFFD}, {1, 1, 1}},
        {"overlong four-byte", Bytes({0xF0, 0x80, 0x80, 0x80}), {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, {1, 1, 1, 1}},
        {"highest character", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), {0x10FFFF}, {4}},
        {"encoded high surrogate", Bytes({0xED, 0xA0, 0x80}), {0xFFFD, 0xFFFD, 0xFFFD}, {1, 1, 1}},
        {"encoded low surrogate", Bytes({0xED, 0xBF, 0xBF}), {0xFFFD, 0xFFFD, 0xFFFD}, {1, 1, 1}},
        {"last character before the surrogates", Bytes({0xED, 0x9F, 0xBF}), {0xD7FF}, {3}},
    };
    for (const Case& c : cases) {
        const char* p = c.bytes.c_str();
        for (size_t i = 0; i < c.codePoints.size(); ++i) {
            const char* before = p;
            EXPECT_EQ(UTF8_DecodeChar(p), c.codePoints[i]) << c.name << " #" << i;
            EXPECT_EQ(p - before, c.steps[i]) << c.name << " #" << i;
        }
        // Decoding at the terminator gives 0 and leaves the pointer where it is. Loops that decode
        // until 0 depend on both: afterwards they still have a valid pointer to the end of the
        // text.
        EXPECT_EQ(*p, 0) << c.name;
        EXPECT_EQ(UTF8_DecodeChar(p), 0u) << c.name;
        EXPECT_EQ(*p, 0) << c.name << ": stepped over the terminator";
    }
}

// Every prefix of a multi-byte character, each in a block of exactly its own
// size: the walkers must stop at the terminator (ASan catches a read past it).
TEST(Utf8, CutShortSequencesNeverReadPastTheEnd)
{
    // One plain character comes before the four-byte one, so the cuts 1 to 5 cover the lead byte
    // missing, the sequence broken after one, two and three bytes, and the whole character.
    const std::string full = Bytes({'h', 0xF0, 0x9F, 0x98, 0x80});
    for (size_t cut = 1; cut <= full.size(); ++cut) {
        std::vector<char> block(full.begin(), full.begin() + long(cut));
        block.push_back(0);
        // The push_back above may leave spare capacity behind the terminator, and a read into it
        // could go unnoticed. The copy is allocated for its own size.
        std::vector<char> exact(block);  // heap block of exactly cut + 1 bytes
        const char* p = exact.data();
        size_t chars = 0;
        while (UTF8_DecodeChar(p)) ++chars;
        EXPECT_EQ(p, exact.data() + cut) << cut;
        EXPECT_EQ(UTF8_Length(exact.data()), chars) << cut;
        // Each byte of a broken sequence counts as one U+FFFD, so characters equal bytes: cut 3
        // leaves 'h', F0, 9F and gives 3. Only the full five bytes collapse to 2.
        EXPECT_EQ(chars, cut == full.size() ? 2u : cut) << cut;
        EXPECT_EQ(UTF8_Find(exact.data(), "\xF0\x9F\x98\x80") != nullptr, cut == full.size()) << cut;
    }
}

// The cases cover each encoded length from one to four bytes. 0x110000 lies above the last code
// point and is written as U+FFFD, so UTF8_EncodedLength must report the 3 bytes of the
// replacement, not 4.
TEST(Utf8, EncodeTable)
{
    struct Case {
        uint32_t cp;
        std::string bytes;
    };
    const Case cases[] = {
        {'A', "A"},
        {0xE9, Bytes({0xC3, 0xA9})},
        {0x20AC, Bytes({0xE2, 0x82, 0xAC})},
        {0xFFFF, Bytes({0xEF, 0xBF, 0xBF})},
        {0x1F600, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {0x110000, Bytes({0xEF, 0xBF, 0xBD})},
    };
    for (const Case& c : cases) {
        // The encoder moves cur, and the distance from buf is the encoded length. The string is
        // built from that distance, so the zeros in buf play no part in the comparison.
        char buf[8] = {};
        char* cur = buf;
        UTF8_EncodeChar(cur, c.cp);
        EXPECT_EQ(std::string(buf, size_t(cur - buf)), c.bytes) << std::hex << c.cp;
        EXPECT_EQ(UTF8_EncodedLength(c.cp), int(c.bytes.size()));
    }
}

TEST(Utf8, LengthCompareFind)
{
    EXPECT_EQ(UTF8_Length("h\xC3\xA9llo"), 5u);
    EXPECT_EQ(UTF8_Length(""), 0u);
    EXPECT_EQ(UTF8_Length(nullptr), 0u);
    EXPECT_EQ(UTF8_Length("\xF0\x9F\x98\x80"), 1u);

    struct Cmp {
        const char *a, *b;
        int noCase;
    };
    // The result is the difference of the first characters that differ after folding, taken from
    // the characters as written: "Ab" against "aC" gives 'b' - 'C', which is 31, not 'b' - 'c'.
    // The last case shows that an accented letter is not folded, since C9 and E9 differ by -32.
    const Cmp cmps[] = {
        {"HELLO", "hello", 0}, {"Ab", "aC", 'b' - 'C'}, {"abc", "ab", 'c'}, {"", "x", -'x'}, {"\xC3\x89", "\xC3\xA9", 0xC9 - 0xE9},
    };
    for (const Cmp& c : cmps) EXPECT_EQ(UTF8_CompareNoCase(c.a, c.b), c.noCase) << c.a << " / " << c.b;

    // The limit ends the comparison before the difference at the fourth character is seen. A
    // terminator ends it too, so a limit of 10 on shorter strings is allowed, and a string that is
    // a prefix of the other compares as 0 against the next character.
    EXPECT_EQ(UTF8_CompareN("abcdef", "abcxyz", 3), 0);
    EXPECT_EQ(UTF8_CompareN("abcdef", "abcxyz", 4), 'd' - 'x');
    EXPECT_EQ(UTF8_CompareN("abc", "xyz", 0), 0);
    EXPECT_EQ(UTF8_CompareN("ab", "ab", 10), 0);
    EXPECT_EQ(UTF8_CompareN("ab", "abc", 10), -'c');

    const char* text = "abcabc";
    EXPECT_EQ(UTF8_Find(text, "ca"), text + 2);
    // An empty needle matches at the start of the text, except when the text is empty as well,
    // which gives null.
    EXPECT_EQ(UTF8_Find(text, ""), text);
    EXPECT_EQ(UTF8_Find("", ""), nullptr);
    EXPECT_EQ(UTF8_Find(text, "abcabcd"), nullptr);
    // Each euro sign takes three bytes, so the second one starts at byte 6. The search must give
    // up on the first one after its blank, where 'x' meets 'y'. Character 2 is the 'x' at byte 4,
    // and an index past the end stops at the terminator.
    const char* wide = "\xE2\x82\xAC x \xE2\x82\xAC y";
    EXPECT_EQ(UTF8_Find(wide, "\xE2\x82\xAC y"), wide + 6);
    EXPECT_EQ(UTF8_CharAt(wide, 2), wide + 4);
    EXPECT_EQ(UTF8_CharAt(wide, 99), wide + std::strlen(wide));
}

// Well-formed text agrees with Python's utf-8 and utf-16-le codecs
// (tests/data/core/make_text_codecs.py).
TEST(Utf8, AgreesWithPythonCodecs)
{
    // Fields are the UTF-8 bytes, the UTF-16 bytes and the character count in decimal.
    auto lines = DataLines("text_codecs.txt", "utf");
    ASSERT_GT(lines.size(), 300u);
    for (const auto& f : lines) {
        std::vector<uint8_t> u8 = FromHex(f[1]);
        std::vector<uint8_t> u16b = FromHex(f[2]);
        std::string text(u8.begin(), u8.end());
        std::u16string wide(u16b.size() / 2, u'\0');
        // The file holds little-endian pairs that are copied unchanged, so the comparison relies
        // on a little-endian host. The copy is skipped for empty text because an empty vector may
        // have a null data pointer, which memcpy does not accept even for a size of zero.
        if (!u16b.empty()) std::memcpy(wide.data(), u16b.data(), u16b.size());
        EXPECT_EQ(UTF8_Length(text.c_str()), std::stoul(f[3])) << f[1];
        EXPECT_TRUE(UTF8_ToUTF16(text.c_str()) == wide) << f[1];
        EXPECT_EQ(UTF16_ToUTF8(wide.c_str()), text) << f[1];
        // Decoding and encoding character by character reproduces the bytes.
        std::string again;
        const char* p = text.c_str();
        while (uint32_t cp = UTF8_DecodeChar(p)) {
            char buf[4];
            char* c = buf;
            UTF8_EncodeChar(c, cp);
            again.append(buf, size_t(c - buf));
        }
        EXPECT_EQ(again, text) << f[1];
    }
}

TEST(Utf8, EncodedSurrogatePairSurvivesARoundTripUnchanged)
{
    // A pair written as two three-byte sequences is not a character: each
    // byte reads as U+FFFD, so UTF-16 and back gives the same six U+FFFD
    // whatever the walker, not a joined four-byte character.
    const std::string text = Bytes({0xED, 0xAE, 0x95, 0xED, 0xB3, 0x95});
    EXPECT_EQ(UTF8_Length(text.c_str()), 6u);
    const std::u16string wide = UTF8_ToUTF16(text.c_str());
    EXPECT_EQ(wide, std::u16string(6, char16_t(0xFFFD)));
    const std::string back = UTF16_ToUTF8(wide.c_str());
    // The first pass has already turned the malformed bytes into well-formed U+FFFD characters, so
    // a second pass must change nothing.
    EXPECT_EQ(UTF16_ToUTF8(UTF8_ToUTF16(back.c_str()).c_str()), back);
}

TEST(Utf16, MalformedAndBlocks)
{
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    // Either half of a surrogate pair on its own becomes U+FFFD. The literal is split before 'b'
    // because the compiler would otherwise read that letter as another digit of the hex escape.
    EXPECT_EQ(UTF16_ToUTF8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(UTF16_StrLen(lone), 4u);
    EXPECT_EQ(UTF16_StrLen(nullptr), 0u);

    // Taken before the first conversion. The blocks returned below belong to the caller, and the
    // same count at the end shows that MEM_FREE gave each of them back and that the null call left
    // none behind.
    int64_t blocks = MemoryManager_BlocksInUse();
    char16_t* w = UTF8_ToWideBlock("x\xF0\x9F\x98\x80");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(UTF16_StrLen(w), 3u);
    char* back = UTF16_ToUTF8Block(w);
    EXPECT_STREQ(back, "x\xF0\x9F\x98\x80");
    // Narrowing keeps the low byte of a unit, so 0x0141 comes out as 0x41, the letter 'A'.
    const char16_t name[] = {u'g', u'a', 0x0141, u'e', 0};
    char* narrow = String_WideToNarrow(name);
    EXPECT_STREQ(narrow, "ga\x41" "e");
    MEM_FREE(w);
    MEM_FREE(back);
    MEM_FREE(narrow);
    EXPECT_EQ(UTF8_ToWideBlock(nullptr), nullptr);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST(Base64, AgreesWithPython)
{
    auto lines = DataLines("text_codecs.txt", "b64");
    ASSERT_GT(lines.size(), 200u);
    for (const auto& f : lines) {
        std::vector<uint8_t> bytes = FromHex(f[1]);
        std::string expect = f[2] == "-" ? "" : f[2];
        // The size has to include room for the terminator, since out is read as a C string below,
        // while Base64_Encode returns the length without it. Filling with 'X' keeps a zero left by
        // the vector from passing as a written terminator.
        std::vector<char> out(Base64_EncodedSize(bytes.size()), 'X');
        EXPECT_EQ(Base64_Encode(bytes.data(), bytes.size(), out.data()), expect.size());
        EXPECT_EQ(std::string(out.data()), expect) << f[1];
        EXPECT_EQ(Base64_DecodeBytes(expect.c_str()), bytes) << expect;
    }
}

// With terminate set, one byte of size is reserved: size 4 gives "abc" and a zero, so 3 is
// returned and 4 are written. Leftover bits short of a byte are dropped: "YWJ" carries 18 bits and
// gives two bytes, and a lone "Z" carries 6 and gives none.
TEST(Base64, DecodeStopsAndLimits)
{
    struct Case {
        const char* name;
        const char* text;
        size_t size;
        bool terminate;
        std::string expect;
        size_t written;  // including the terminator
    };
    const Case cases[] = {
        {"stops at a blank", "YW Jj", 16, true, "a", 2},
        {"stops at padding", "YQ==YWJj", 16, true, "a", 2},
        {"partial group of three", "YWJ", 16, false, "ab", 2},
        {"single leftover character gives nothing", "YWJjZ", 16, false, "abc", 3},
        {"at most size - 1 bytes", "YWJjZGVm", 4, true, "abc", 4},
        {"size one writes only the terminator", "YWJj", 1, true, "", 1},
        {"size zero writes nothing", "YWJj", 0, true, "", 0},
    };
    for (const Case& c : cases) {
        uint8_t out[16];
        // The filler occurs in no expected output, so the first 0xEE left in the buffer marks how
        // far the call wrote. This catches a terminator written when size is zero or terminate is
        // false.
        std::memset(out, 0xEE, sizeof out);
        size_t n = Base64_Decode(c.text, c.size, out, c.terminate);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.expect) << c.name;
        size_t touched = 0;
        while (touched < sizeof out && out[touched] != 0xEE) ++touched;
        EXPECT_EQ(touched, c.written) << c.name;
    }
}

// The same slot goes through the cases, so each call has to release the block that the previous
// one stored. Otherwise the block count at the end would be too high.
TEST(Common, TrimCopy)
{
    int64_t blocks = MemoryManager_BlocksInUse();
    char* slot = nullptr;
    struct Case {
        const char* text;
        const char* expect;
    };
    // Bytes outside ASCII are trimmed from the ends like blanks, which reduces the fifth text to
    // "x", while a blank between letters stays. A null text empties the slot.
    const Case cases[] = {
        {"  name \t", "name"}, {"   ", ""}, {"", ""}, {"a b", "a b"}, {"\xC3\xA9x\xC3\xA9", "x"}, {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        String_TrimCopy(&slot, c.text);
        if (c.expect) EXPECT_STREQ(slot, c.expect) << c.text;
        else EXPECT_EQ(slot, nullptr);
    }
    String_TrimCopy(&slot, "last");
    MEM_FREE(slot);
    EXPECT_EQ(MemoryManager_BlocksInUse(), blocks);
}

TEST(Common, EnvironmentVariables)
{
    // The process id makes a clash with a variable that is already set unlikely, as the test
    // overwrites and then removes it.
    std::string name = "RUNNER_TEST_ENV_" + std::to_string(getpid());
    setenv(name.c_str(), "caf\xC3\xA9", 1);
    char* v = Env_GetVariableUTF8(name.c_str());
    EXPECT_STREQ(v, "caf\xC3\xA9");
    MEM_FREE(v);
    unsetenv(name.c_str());
    EXPECT_EQ(Env_GetVariableUTF8(name.c_str()), nullptr);
    EXPECT_EQ(Env_GetVariableUTF8(nullptr), nullptr);
}

// These functions leave out the final inversion that zlib applies. zlib gives 0x352441C2 for
// "abc", and its complement is the 0xCADBBE3D expected here; empty and null input leave the
// starting value 0xFFFFFFFF.
TEST(Crc32, MatchesZlibComplement)
{
    CRC32_InitTable();
    EXPECT_EQ(CRC32_String("abc"), 0xCADBBE3Du);
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_String(""), 0xFFFFFFFFu);
    EXPECT_EQ(g_CRC32Table[1], 0x77073096u);
    EXPECT_EQ(g_CRC32Table[255], 0x2D02EF8Du);
    auto lines = DataLines("text_codecs.txt", "crc");
    ASSERT_GT(lines.size(), 200u);
    for (const auto& f : lines) {
        std::vector<uint8_t> bytes = FromHex(f[1]);
        EXPECT_EQ(CRC32_Buffer(bytes.data(), bytes.size()), uint32_t(std::stoul(f[2], nullptr, 16))) << f[1];
    }
    // Every length and alignment of the 8-byte loop against zlib itself.
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
    // The eight offsets give each start position within a word. Stepping the length by 13 reaches
    // each remainder modulo 8 (0, 5, 2, 7, 4, 1, 6, 3), so the bytes left over after the 8-byte
    // loop are covered too.
    for (size_t off = 0; off < 8; ++off)
        for (size_t len = 0; len + off <= data.size(); len += 13) {
            uint32_t z = uint32_t(crc32(0L, data.data() + off, uInt(len)));
            EXPECT_EQ(CRC32_Buffer(data.data() + off, len), z ^ 0xFFFFFFFFu) << off << "+" << len;
        }
}

TEST(Random, SeedFillsTheState)
{
    Random_SetSeed(0);
    EXPECT_EQ(g_RandomState.state[0], 38u);
    EXPECT_EQ(g_RandomState.state[1], 162u);
    EXPECT_EQ(g_RandomState.state[2], 567u);
    EXPECT_EQ(g_RandomState.index, 0u);
    EXPECT_EQ(Random_GetSeed(), 0u);
}

// First outputs for fixed seeds and both masks, from an independent Python
// transcription (tests/data/core/make_random.py).
TEST(Random, FirstOutputsForFixedSeeds)
{
    auto lines = DataLines("random_outputs.txt", nullptr);
    ASSERT_EQ(lines.size(), 10u);
    // A line holds the seed in decimal, the mask in hex and then the expected draws in hex. No tag
    // is used because the first field is the seed.
    for (const auto& f : lines) {
        uint32_t seed = uint32_t(std::stoul(f[0]));
        uint32_t mask = uint32_t(std::stoul(f[1], nullptr, 16));
        Random_UseOldVersion(mask == kRandomMaskOld);
        Random_SetSeed(seed);
        for (size_t i = 2; i < f.size(); ++i)
            EXPECT_EQ(Random_Next32(), uint32_t(std::stoul(f[i], nullptr, 16))) << "seed " << seed << " #" << i - 2;
    }
    // The choice of mask is global and would carry over into later tests.
    Random_UseOldVersion(false);
}

// Random_Int is the draw modulo |n| for every divisor: those that fit 32 bits
// (with their own division) and wider ones (which leave the draw whole).
TEST(Random, IntIsTheDrawModuloTheDivisorForEveryWidth)
{
    const int64_t divisors[] = {1,          2,          9,           -9,           1000,        0x7FFFFFFF,
                                0x80000000, 0xFFFFFFFF, 0x100000000, -0x100000000, 0x10000000001, INT64_MAX,
                                INT64_MIN};
    for (int64_t n : divisors) {
        // The same seed is set twice, first to record the raw draws and then to repeat them
        // through Random_Int. The comparison holds only while Random_Int takes exactly one draw
        // per call.
        Random_SetSeed(4321);
        std::vector<uint32_t> raw;
        for (int i = 0; i < 64; ++i) raw.push_back(Random_Next32());
        Random_SetSeed(4321);
        // Negating INT64_MIN as a signed value would overflow. In unsigned arithmetic it gives
        // 2^63, and -9 gives 9.
        const uint64_t m = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(Random_Int(n), int64_t(uint64_t(raw[size_t(i)]) % m)) << n << " #" << i;
    }
    Random_SetSeed(0);
}

TEST(Random, RealAndIntAreScaledDraws)
{
    Random_SetSeed(77);
    std::vector<uint32_t> raw;
    for (int i = 0; i < 4; ++i) raw.push_back(Random_Next32());
    Random_SetSeed(77);
    // The calls below use up the recorded draws in order, so adding or moving one shifts the index
    // of those after it. The equality is exact, which also fixes the order of operations: divide
    // by 2^32 first, then multiply by the bound.
    EXPECT_EQ(Random_Real(1), raw[0] / 4294967296.0);
    EXPECT_EQ(Random_Real(1.0000001), raw[1] / 4294967296.0 * 1.0000001);
    EXPECT_EQ(Random_Int(-10), int64_t(raw[2] % 10));
    EXPECT_EQ(Random_Int(0), 0);  // a zero bound gives 0 instead of dividing by zero
    // Both ranges leave out their upper bound: the largest draw, 4294967295, still scales to just
    // under 5.
    for (int i = 0; i < 1000; ++i) {
        double r = Random_Real(5);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 5.0);
        int64_t k = Random_Int(7);
        EXPECT_GE(k, 0);
        EXPECT_LT(k, 7);
    }
    Random_SetSeed(0);
}
