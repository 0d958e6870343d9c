// Text_HashToNewline: "#" becomes a carriage return and "\#" a "#", in place,
// through multibyte and malformed text.
#include "core/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HashToNewline, Table)
{
    struct Case {
        const char* in;
        const char* out;
        size_t count;
    };
    const Case cases[] = {
        {"", "", 0},
        {"abc", "abc", 3},
        {"a#b", "a\rb", 3},
        {"a\\#b", "a#b", 3},
        {"#", "\r", 1},
        {"##", "\r\r", 2},
        {"\\#", "#", 1},
        {"\\##", "#\r", 2},
        {"\\\\#", "\\#", 2},
        {"a\\b", "a\\b", 3},                               // a backslash before anything else stays
        {"trailing\\", "trailing\\", 9},
        {"gr\xC3\xBC\xC3\x9F#dich", "gr\xC3\xBC\xC3\x9F\rdich", 9},
        {"\xE2\x82\xAC\\#\xF0\x9F\x98\x80", "\xE2\x82\xAC#\xF0\x9F\x98\x80", 3},
        {"\xE6\x97\xA5#\xE6\x9C\xAC", "\xE6\x97\xA5\r\xE6\x9C\xAC", 3},
        // Malformed bytes keep their own byte (each counts as one character).
        {"\xFF#\x80", "\xFF\r\x80", 3},
        {"\xC3#", "\xC3\r", 2},                             // a lead cut short by the hash
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        text.push_back('\0');
        text += "tail";                                      // bytes after the terminator are not read
        EXPECT_EQ(Text_HashToNewline(text.data()), c.count) << c.in;
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
    EXPECT_EQ(Text_HashToNewline(nullptr), 0u);
}

} // namespace
