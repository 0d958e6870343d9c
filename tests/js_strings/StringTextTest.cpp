// The text work of String's methods against Node.js
// (tests/data/js_strings/make_strings.js): the case mappings, trim, split
// with non-empty separators, replace's templates, and the text rule of
// fromCharCode; then the rules where the runtime departs from the standard.
#include "js/JS_String_ObjectText.h"
#include "js/JS_Text.h"

#include <gtest/gtest.h>
#include "JSOracleTable.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

json_object* Strings()
{
    static json_object* table = OracleTable_Load("js_strings/strings.json");
    return table;
}

json_object* Rows(const char* name) { return OracleTable_Rows(Strings(), name); }
json_object* At(json_object* row, size_t i) { return OracleTable_At(row, i); }
std::string Text(json_object* v) { return OracleTable_String(v); }

std::string FromUnits(std::initializer_list<uint16_t> units)
{
    std::vector<uint16_t> u(units);
    std::string out;
    JS_TextFromUnits(u.data(), u.size(), out);
    return out;
}

std::string Lower(const std::string& s)
{
    std::string out;
    JS_TextToLowerCase(s.data(), s.size(), out);
    return out;
}
std::string Upper(const std::string& s)
{
    std::string out;
    JS_TextToUpperCase(s.data(), s.size(), out);
    return out;
}
std::string Trim(const std::string& s)
{
    std::string out;
    JS_TextTrim(s.data(), s.size(), out);
    return out;
}
std::vector<std::string> Split(const std::string& s, const std::string& sep, int64_t limit = -1)
{
    std::vector<std::pair<size_t, size_t>> pieces;
    JS_TextSplit(s.data(), s.size(), sep.data(), sep.size(), limit, pieces);
    std::vector<std::string> out;
    for (auto& p : pieces) out.push_back(s.substr(p.first, p.second));
    return out;
}
std::string Replace(const std::string& s, const std::string& search, const std::string& pattern)
{
    const int64_t at = JS_TextFind(s.data(), s.size(), search.data(), search.size());
    if (at < 0) return s;
    std::string out;
    JS_TextReplaceByTemplate(s.data(), s.size(), size_t(at), search.size(), pattern.data(), pattern.size(), out);
    return out;
}

} // namespace

TEST(StringText, CaseMappingsMatchNode)
{
    json_object* rows = Rows("caseMap");
    ASSERT_NE(rows, nullptr);
    ASSERT_GT(json_object_array_length(rows), 50u);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        const std::string t = Text(At(r, 0));
        EXPECT_EQ(Lower(t), Text(At(r, 1))) << t;
        EXPECT_EQ(Upper(t), Text(At(r, 2))) << t;
    }
}

TEST(StringText, TrimMatchesNode)
{
    json_object* rows = Rows("trim");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        EXPECT_EQ(Trim(Text(At(r, 0))), Text(At(r, 1))) << Text(At(r, 0));
    }
}

TEST(StringText, SplitMatchesNode)
{
    json_object* rows = Rows("split");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        const std::string t = Text(At(r, 0)), sep = Text(At(r, 1));
        json_object* lim = At(r, 2);
        const int64_t limit = json_object_is_type(lim, json_type_null) ? -1 : json_object_get_int64(lim);
        // An empty text and a limit of 0 are the method's own cases.
        if (t.empty() || limit == 0) continue;
        std::vector<std::string> want;
        json_object* pieces = At(r, 3);
        for (size_t k = 0; k < json_object_array_length(pieces); ++k) want.push_back(Text(At(pieces, k)));
        EXPECT_EQ(Split(t, sep, limit), want) << t << " / " << sep << " / " << limit;
    }
}

TEST(StringText, ReplaceTemplatesMatchNode)
{
    json_object* rows = Rows("replace");
    ASSERT_NE(rows, nullptr);
    ASSERT_GT(json_object_array_length(rows), 50u);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        EXPECT_EQ(Replace(Text(At(r, 0)), Text(At(r, 1)), Text(At(r, 2))), Text(At(r, 3)))
            << Text(At(r, 0)) << " / " << Text(At(r, 1)) << " / " << Text(At(r, 2));
    }
}

TEST(StringText, FromCharCodeMatchesNode)
{
    json_object* rows = Rows("fromCharCode");
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* r = At(rows, i);
        json_object* codes = At(r, 0);
        std::vector<uint16_t> units;
        for (size_t k = 0; k < json_object_array_length(codes); ++k)
            units.push_back(JS_NumberToUint16(json_object_get_double(At(codes, k))));
        // A lone surrogate has no UTF-8 form json-c would give back: those
        // rows are the hand-written ones below.
        bool lone = false;
        for (size_t k = 0; k < units.size(); ++k) {
            const bool high = units[k] >= 0xD800 && units[k] <= 0xDBFF;
            const bool low = units[k] >= 0xDC00 && units[k] <= 0xDFFF;
            if ((high && !(k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF)) ||
                (low && !(k > 0 && units[k - 1] >= 0xD800 && units[k - 1] <= 0xDBFF)))
                lone = true;
        }
        if (lone) continue;
        std::string out;
        JS_TextFromUnits(units.data(), units.size(), out);
        EXPECT_EQ(out, Text(At(r, 1))) << json_object_to_json_string(codes);
    }
}

// The text rule's own cases, where the runtime departs from the standard
// (which keeps every unit): the zero unit ends the text, a high surrogate
// before anything but a low one is dropped.
TEST(StringText, TextRuleEdges)
{
    EXPECT_EQ(FromUnits({0x41, 0, 0x42}), "A");
    EXPECT_EQ(FromUnits({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(FromUnits({0xD83D, 0x41}), "A");
    EXPECT_EQ(FromUnits({0xD83D, 0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(FromUnits({0xD83D}), "\xED\xA0\xBD");
    EXPECT_EQ(FromUnits({0x41, 0xD83D}), "A\xED\xA0\xBD");
    EXPECT_EQ(FromUnits({0xDC00}), "\xED\xB0\x80");
    EXPECT_EQ(FromUnits({0x7F}), "\x7F");
    EXPECT_EQ(FromUnits({0x7FF}), "\xDF\xBF");
    EXPECT_EQ(FromUnits({0xFFFF}), "\xEF\xBF\xBF");
    EXPECT_EQ(FromUnits({}), "");
    struct Case {
        double number;
        uint16_t unit;
    };
    static const Case kUint16[] = {{0, 0}, {NAN, 0}, {INFINITY, 0}, {-INFINITY, 0}, {65.9, 65}, {-1, 65535},
                                   {65536 + 66, 66}, {-65471, 65}, {1e20, static_cast<uint16_t>(0)}, {-0.5, 0}};
    for (const Case& c : kUint16) EXPECT_EQ(JS_NumberToUint16(c.number), c.unit) << c.number;
}

TEST(StringText, SplitAndReplaceWorkOnBytes)
{
    // Departure: the empty separator cuts bytes, so a two-byte character
    // comes out as two one-byte pieces.
    EXPECT_EQ(Split("\xC3\xA9z", ""), (std::vector<std::string>{"\xC3", "\xA9", "z"}));
    EXPECT_EQ(Split("abc", ""), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Split("abc", "", 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Split("a", ""), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Split("aXbXc", "X", 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Split("a,b", "undefined"), (std::vector<std::string>{"a,b"}));
    EXPECT_EQ(Split("a,", ","), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(Replace("abc", "b", "[$&]"), "a[b]c");
    EXPECT_EQ(Replace("abc", "b", "$$"), "a$c");
    EXPECT_EQ(Replace("abc", "b", "$x"), "a$xc");
    EXPECT_EQ(Replace("abc", "b", "$"), "a$c");
    EXPECT_EQ(Replace("abc", "z", "$&"), "abc");
    EXPECT_EQ(JS_TextFind("abc", 3, "", 0), 0);
    EXPECT_EQ(JS_TextFind("abc", 3, "c", 1), 2);
    EXPECT_EQ(JS_TextFind("abc", 2, "c", 1), -1);
}

TEST(StringText, TrimKeepsWhatIsNotItsWhiteSpace)
{
    // Departure: the vertical tab and the byte-order mark are not white
    // space to trim (the standard trims both).
    EXPECT_EQ(Trim("\v a \v"), "\v a \v");
    EXPECT_EQ(Trim("\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a");
    EXPECT_EQ(Trim(" a \xC2\xA0"), "a");
    EXPECT_EQ(Trim("\xE2\x80\x83" "a"), "\xE2\x80\x83" "a");  // an em space stays
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim(""), "");
}

// A text of a few megabytes goes through the conversions in one piece (no
// buffer on the native stack).
TEST(StringText, MegabyteTextsConvertWhole)
{
    std::string big;
    for (int i = 0; i < (4 << 20) / 8; ++i) big += "ab\xC3\xA9 cD ";
    const std::string upper = Upper(big);
    ASSERT_EQ(upper.size(), big.size());
    EXPECT_EQ(upper.substr(0, 16), "AB\xC3\x89 CD AB\xC3\x89 CD ");
    const std::string trimmed = Trim("   " + big);
    EXPECT_EQ(trimmed.size(), big.size() - 1);
    std::vector<uint16_t> units(3 << 20, 0x4E2D);
    std::string text;
    JS_TextFromUnits(units.data(), units.size(), text);
    EXPECT_EQ(text.size(), 9u << 20);
}

// Code points past the mapping tables and bytes that are not UTF-8 pass
// through unchanged (a bad byte as U+FFFD).
TEST(StringText, CaseMappingOfOddInput)
{
    EXPECT_EQ(Upper("a\xED\xA0\xBD" "b"), "A\xED\xA0\xBD" "B");
    EXPECT_EQ(Upper("a\xFF" "b"), "A\xEF\xBF\xBD" "B");
    EXPECT_EQ(Upper("a\xC3"), "A\xEF\xBF\xBD");
    EXPECT_EQ(Lower(std::string("A\0B", 3)), "a");
    // The library table maps sharp s to the capital sharp s (U+1E9E), one
    // code point (the standard special-cases it to "SS").
    EXPECT_EQ(Upper("\xC3\x9F"), "\xE1\xBA\x9E");
}

namespace {

// A length read counts a short text in place: the count must be the one its
// units give, whatever the bytes.
TEST(StringText, CountedUnitsAreTheUnitsCount)
{
    const std::string pad(13, 'a');
    const std::string texts[] = {
        "",
        "a",
        "seven77",
        "eight888",
        "nine99999",
        "sixteen chars!!!",
        std::string(63, 'x'),
        std::string(64, 'x'),
        std::string(65, 'x'),
        "caf\xC3\xA9",                        // two-byte character
        "\xE2\x82\xAC" + pad,                 // three-byte character first
        pad + "\xF0\x9F\x98\x80" + pad,       // a character past U+FFFF: two units
        pad + "\xED\xA0\x80" + pad,           // a lone high surrogate
        "\xED\xB0\x80",                       // a lone low surrogate
        "\xED\xA0\xBD\xED\xB8\x80",          // a surrogate pair written as two
        std::string("abc\0def", 7),           // a NUL: the units end there
        std::string("abcdefgh\0ijklmnop", 17),
        pad + "\x80" + pad,                   // a stray continuation byte
        pad + "\xC3" ,                        // a cut sequence at the end
        "\xFF\xFE" + pad,                     // bytes no sequence starts with
        std::string(7, 'a') + "\xC3\xA9" + std::string(7, 'b'),  // across a word's edge
    };
    for (const std::string& t : texts) {
        const C_UTF16String units(t.data(), t.size());
        EXPECT_EQ(C_UTF16String::CountUnits(t.data(), t.size()), units.count) << "text of " << t.size() << " bytes";
        for (size_t cut = 0; cut <= t.size(); ++cut)
            EXPECT_EQ(C_UTF16String::CountUnits(t.data(), cut), C_UTF16String(t.data(), cut).count)
                << "the first " << cut << " bytes of a text of " << t.size();
    }
    EXPECT_EQ(C_UTF16String::CountUnits(nullptr, 0), 0);
}

}  // namespace
