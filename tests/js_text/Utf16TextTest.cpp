// UTF-16 strings and text builders: the code units of texts against Python's
// utf-16-le codec (tests/data/js_text/utf16.txt), the unit at every index,
// conversion of unit ranges back to UTF-8, searching, ill-formed UTF-8, the
// split match and both builders.
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "js/JS_Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string FromHex(const std::string& hex)
{
    std::string out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

std::vector<uint16_t> UnitsFromHex(const std::string& list)
{
    std::vector<uint16_t> out;
    if (list == "-") return out;
    std::istringstream in(list);
    for (std::string u; std::getline(in, u, ',');) out.push_back(uint16_t(std::strtoul(u.c_str(), nullptr, 16)));
    return out;
}

std::vector<uint16_t> Units(const C_UTF16String& s)
{
    return std::vector<uint16_t>(s.units, s.units + s.count);
}

// A C_UTF16String made straight from units (through their UTF-8 form would
// not keep lone surrogates apart from what the reader does).
struct UnitString {
    explicit UnitString(const std::vector<uint16_t>& units) : s("")
    {
        s.count = int32_t(units.size());
        if (!units.empty()) {
            s.units = static_cast<uint16_t*>(MEM_ALLOC(units.size() * 2));
            std::memcpy(s.units, units.data(), units.size() * 2);
        }
    }
    C_UTF16String s;
};

std::string ToUTF8(const C_UTF16String& s, int32_t first, int32_t count)
{
    RValue out = RValue_MakeUndefined();
    JS_UTF16ToUTF8(s, out, first, count);
    std::string text(RValue_GetString(out), RValue_GetStringLength(out));
    RValue_Release(out);
    return text;
}

struct Row {
    std::string utf8;
    std::vector<uint16_t> units;
};

std::vector<Row> LoadRows()
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/js_text/utf16.txt");
    std::vector<Row> rows;
    std::string a, b;
    while (in >> a >> b) rows.push_back({FromHex(a), UnitsFromHex(b)});
    return rows;
}

} // namespace

TEST(JSUtf16, PythonCodecTable)
{
    std::vector<Row> rows = LoadRows();
    ASSERT_GT(rows.size(), 200u);
    for (const Row& r : rows) {
        C_UTF16String s(r.utf8.c_str());
        EXPECT_EQ(Units(s), r.units) << r.utf8;
        // The unit at every index and one past the end.
        RValue v = RValue_MakeUndefined();
        RValue_SetString(v, r.utf8.c_str());
        for (size_t i = 0; i <= r.units.size(); ++i)
            EXPECT_EQ(JS_Utf16UnitAt(v, int64_t(i)), i < r.units.size() ? r.units[i] : 0) << r.utf8 << " at " << i;
        EXPECT_EQ(JS_Utf16UnitAt(v, -1), 0);
        RValue_Release(v);
        // The whole range goes back byte for byte.
        EXPECT_EQ(ToUTF8(s, 0, s.count), r.utf8);
    }
}

TEST(JSUtf16, EdgeCases)
{
    C_UTF16String smile("\xF0\x9F\x98\x80");
    ASSERT_EQ(smile.count, 2);
    EXPECT_EQ(smile.units[0], 0xD83D);
    EXPECT_EQ(smile.units[1], 0xDE00);
    RValue v = RValue_MakeUndefined();
    RValue_SetString(v, "\xF0\x9F\x98\x80");
    EXPECT_EQ(JS_Utf16UnitAt(v, 1), 0xDE00);
    EXPECT_EQ(JS_Utf16UnitAt(v, 2), 0);
    RValue_Release(v);
    struct Back {
        std::vector<uint16_t> units;
        const char* bytes;
    };
    static const Back kBack[] = {
        {{0x7F}, "\x7F"},
        {{0x7FF}, "\xDF\xBF"},
        {{0xFFFF}, "\xEF\xBF\xBF"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
    };
    for (const Back& b : kBack) {
        UnitString u(b.units);
        EXPECT_EQ(ToUTF8(u.s, 0, u.s.count), b.bytes);
    }
}

TEST(JSUtf16, RangesThatCutAPair)
{
    C_UTF16String s("a\xF0\x9F\x98\x80" "b");
    ASSERT_EQ(s.count, 4);
    // The high half alone and the low half alone come out in their
    // three-byte forms, which the reader takes back as the same unit.
    EXPECT_EQ(ToUTF8(s, 0, 2), "a\xED\xA0\xBD");
    EXPECT_EQ(ToUTF8(s, 2, 2), "\xED\xB8\x80" "b");
    EXPECT_EQ(ToUTF8(s, 1, 2), "\xF0\x9F\x98\x80");
    C_UTF16String lone("\xED\xA0\xBD");
    ASSERT_EQ(lone.count, 1);
    EXPECT_EQ(lone.units[0], 0xD83D);
    // Ranges are clamped to the string.
    EXPECT_EQ(ToUTF8(s, -5, 6), "a");
    EXPECT_EQ(ToUTF8(s, 3, 100), "b");
    EXPECT_EQ(ToUTF8(s, 9, 1), "");
    EXPECT_EQ(ToUTF8(s, 0, -1), "");
    EXPECT_EQ(ToUTF8(s, INT32_MAX, INT32_MAX), "");
}

TEST(JSUtf16, IndexOf)
{
    C_UTF16String hello("hello"), lo("lo"), empty(""), smile("x\xF0\x9F\x98\x80y"), low("\xED\xB8\x80");
    EXPECT_EQ(hello.IndexOf(lo, 0), 3);
    EXPECT_EQ(hello.IndexOf(lo, 4), -1);
    EXPECT_EQ(hello.IndexOf(empty, 10), 5);
    EXPECT_EQ(hello.IndexOf(empty, 2), 2);
    EXPECT_EQ(hello.IndexOf(hello, 0), 0);
    EXPECT_EQ(lo.IndexOf(hello, 0), -1);
    EXPECT_EQ(hello.IndexOf(C_UTF16String("l"), 3), 3);
    EXPECT_EQ(hello.IndexOf(lo, -3), 3);
    EXPECT_EQ(smile.IndexOf(low, 0), 2);  // a low surrogate is found inside a pair
    EXPECT_EQ(empty.IndexOf(empty, 0), 0);
}

// Ill-formed UTF-8 gives U+FFFD units and is never read past its end: each
// case sits in a heap block of exactly its bytes and terminator.
TEST(JSUtf16, IllFormedInput)
{
    struct Case {
        std::string bytes;
        std::vector<uint16_t> units;
    };
    static const Case kCases[] = {
        {"\xF0", {0xFFFD}},
        {"a\xF0\x9F", {'a', 0xFFFD, 0xFFFD}},
        {"\xF0\x9F\x98", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"\x80\xBF", {0xFFFD, 0xFFFD}},
        {"\xC0\x80", {0xFFFD, 0xFFFD}},
        {"\xE2\x82", {0xFFFD, 0xFFFD}},
        {"\xF5\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xED\xA0", {0xFFFD, 0xFFFD}},
        {"\xED\xA0\x41", {0xFFFD, 0xFFFD, 'A'}},
        {"\xFF" "b", {0xFFFD, 'b'}},
    };
    for (const Case& c : kCases) {
        std::vector<char> block(c.bytes.begin(), c.bytes.end());
        block.push_back(0);
        C_UTF16String s(block.data());
        EXPECT_EQ(Units(s), c.units) << testing::PrintToString(c.bytes);
        RValue v = RValue_MakeUndefined();
        RValue_SetString(v, block.data());
        for (size_t i = 0; i < c.units.size(); ++i) EXPECT_EQ(JS_Utf16UnitAt(v, int64_t(i)), c.units[i]);
        RValue_Release(v);
    }
    // A length that cuts a sequence: the reader stops at it, not at the NUL.
    const char* text = "\xF0\x9F\x98\x80";
    C_UTF16String cut(text, 2);
    EXPECT_EQ(Units(cut), (std::vector<uint16_t>{0xFFFD, 0xFFFD}));
    JS_Utf8Reader r;
    r.Init(text, 2);
    EXPECT_EQ(r.Next(), 0xFFFDu);
    EXPECT_EQ(r.Next(), 0xFFFDu);
    EXPECT_EQ(r.Next(), 0u);
    EXPECT_EQ(r.Next(), 0u);
    r.Init(nullptr);
    EXPECT_EQ(r.Next(), 0u);
}

TEST(JSText, SplitMatch)
{
    struct Case {
        const char* text;
        int32_t p;
        const char* separator;
        int32_t end;  // -1: no match
    };
    static const Case kCases[] = {
        {"a,b", 1, ",", 2}, {"a,b", 0, ",", -1}, {"a,b", 2, "b", 3}, {"a,b", 3, "b", -1},
        {"a::b", 1, "::", 3}, {"a:", 1, "::", -1}, {"ab", 1, "", 1}, {"ab", 5, "", -1},
    };
    for (const Case& c : kCases) {
        JS_SplitMatchRecord* m = JS_SplitMatch(c.text, c.p, c.separator);
        if (c.end < 0) {
            EXPECT_EQ(m, nullptr) << c.text << " at " << c.p;
        } else {
            ASSERT_NE(m, nullptr) << c.text << " at " << c.p;
            EXPECT_EQ(m->end, c.end);
            EXPECT_EQ(m->captures, 0);
        }
        JS_SplitMatchFree(m);
    }
}

TEST(JSText, BuilderFromEmptyAcrossGrowth)
{
    JS_TextBuilder b;
    EXPECT_STREQ(b.Text(), "");
    b.Append(nullptr);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.text, nullptr);
    std::string expect;
    for (int i = 0; i < 2000; ++i) {
        std::string piece = std::to_string(i) + ",";
        b.Append(piece.c_str());
        expect += piece;
        ASSERT_LT(b.length, b.size);
        ASSERT_EQ(b.length, expect.size());
    }
    EXPECT_EQ(std::string(b.Text()), expect);
    EXPECT_LE(b.size, MemoryManager_BlockSize(b.text));
    char* at = b.Reserve(10);
    EXPECT_EQ(at, b.text + b.length);
    EXPECT_GE(b.size - b.length - 1, 10u);
    b.Free();
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(b.size, 0u);
    b.Append("again");
    EXPECT_STREQ(b.Text(), "again");
}

TEST(JSText, FixedTextGrowsPastItsBlock)
{
    JS_FixedText t;
    EXPECT_EQ(t.Capacity(), kJSFixedTextSize);
    EXPECT_STREQ(t.Text(), "");
    std::string chunk(1000, 'x');
    std::string expect;
    for (int i = 0; i < 40; ++i) {
        t.Append(chunk.c_str());
        t.AppendChar(char('a' + i % 26));
        expect += chunk;
        expect += char('a' + i % 26);
    }
    EXPECT_GT(t.Length(), kJSFixedTextSize);
    EXPECT_LT(t.Length(), t.Capacity());
    EXPECT_LE(t.Capacity(), MemoryManager_BlockSize(t.Text()));
    EXPECT_EQ(std::string(t.Text()), expect);
    t.Append(nullptr);
    EXPECT_EQ(t.Length(), expect.size());
}

TEST(JSUtf16, LeadingAsciiRunThenAnyOtherByte)
{
    // The units of a text whose ASCII start is taken a byte a unit, whatever
    // follows it: each the reader's units one index at a time
    // (JS_Utf16UnitAtText), the count where the reader ends.
    struct Tail {
        const char* what;
        std::string bytes;
        int32_t units;  // what the tail adds
    };
    const Tail kTails[] = {
        {"nothing", "", 0},
        {"two-byte", "\xC3\xA9", 1},
        {"three-byte", "\xE2\x82\xAC", 1},
        {"four-byte (a pair)", "\xF0\x9F\x98\x80", 2},
        {"a surrogate's three-byte form", "\xED\xA0\x80", 1},
        {"a bad byte", "\xFF", 1},
        {"a sequence cut by the end (two bad bytes)", "\xE2\x82", 2},
        {"NUL, then more text", std::string("\0zz", 3), 0},
        {"DEL then more ASCII", "\x7F" "ab", 3},
    };
    for (const char* head : {"", "a", "abcdefgh", "abcdefghabcdefghabcdefgh!"}) {
        for (const Tail& t : kTails) {
            const std::string text = std::string(head) + t.bytes;
            const std::string what = std::string(t.what) + " after \"" + head + "\"";
            C_UTF16String s(text.data(), text.size());
            EXPECT_EQ(s.count, int32_t(std::strlen(head)) + t.units) << what;
            for (int32_t i = 0; i < s.count; ++i)
                EXPECT_EQ(s.units[i], JS_Utf16UnitAtText(text.data(), text.size(), i)) << what << " at " << i;
            EXPECT_EQ(JS_Utf16UnitAtText(text.data(), text.size(), s.count), 0) << what;
        }
    }
    // A length shorter than the text: only that many bytes.
    C_UTF16String cut("abcdef", 3);
    EXPECT_EQ(cut.count, 3);
    C_UTF16String none(nullptr, 4);
    EXPECT_EQ(none.count, 0);
}
