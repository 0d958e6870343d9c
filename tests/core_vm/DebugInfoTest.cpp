// Line lookup through debug entries and "#line" directives.
#include <gtest/gtest.h>

#include <string>

#include "core/DebugInfo.h"

namespace {

const std::string kDirectiveSource = "a\r\n#line obj_Create 10\r\nx=1\r\ny=2";

TEST(DebugInfo, FindEntryTakesTheLastNotAbove)
{
    const VMDebugEntry entries[] = {{0, 0}, {8, 5}, {16, 9}};
    EXPECT_EQ(DebugInfo_FindEntry(entries, 3, 12), &entries[1]);
    EXPECT_EQ(DebugInfo_FindEntry(entries, 3, 8), &entries[1]);
    EXPECT_EQ(DebugInfo_FindEntry(entries, 3, 100), &entries[2]);
    EXPECT_EQ(DebugInfo_FindEntry(entries, 0, 12), nullptr);
    // The first entry starts at 4, so offset 0 lies before it and there is no entry to take.
    const VMDebugEntry late[] = {{4, 0}};
    EXPECT_EQ(DebugInfo_FindEntry(late, 1, 0), nullptr);
}

struct LineCase {
    const char* source;
    int pos;
    int line;
    const char* name;
};

TEST(DebugInfo, LineNumbers)
{
    const LineCase cases[] = {
        {"a\r\n#line obj_Create 10\r\nx=1\r\ny=2", 29, 11, "obj_Create"},   // in "y=2"
        {"a\r\n#line obj_Create 10\r\nx=1\r\ny=2", 25, 10, "obj_Create"},   // in "x=1"
        {"a\r\n#line obj_Create 10\r\nx=1\r\ny=2", 0, 1, ""},               // above the directive
        {"one\r\ntwo\r\nthree", 11, 3, ""},
        {"one\r\ntwo\r\nthree", 500, 3, ""},                                 // clamped to the end
        {"one\r\ntwo\r\nthree", -4, -1, ""},
        {"", 0, -1, ""},
        {"x\r\n#line broken\r\ny", 18, 3, ""},                               // no number: not a directive
        {"\xC3\xA4\r\n\xE2\x82\xAC\r\nz", 9, 3, ""},                         // multi-byte text
    };
    for (const LineCase& c : cases) {
        VMDebugEntry e{0, c.pos};
        std::string name;
        EXPECT_EQ(DebugInfo_GetLineNumber(&e, c.source, &name), c.line) << c.source << " @" << c.pos;
        EXPECT_EQ(name, c.name) << c.source;
    }
    EXPECT_EQ(DebugInfo_GetLineNumber(nullptr, kDirectiveSource, nullptr), -1);
}

TEST(DebugInfo, SourceLines)
{
    VMDebugEntry e{0, 29};
    EXPECT_EQ(DebugInfo_GetSourceLine(&e, kDirectiveSource), "y=2");
    e.sourcePos = 25;
    EXPECT_EQ(DebugInfo_GetSourceLine(&e, kDirectiveSource), "x=1");
    e.sourcePos = 1000;
    EXPECT_EQ(DebugInfo_GetSourceLine(&e, kDirectiveSource), "y=2");
    EXPECT_EQ(DebugInfo_GetSourceLine(nullptr, kDirectiveSource), "<unknown source line>");
    // Positions count characters: the euro sign is one character of three bytes.
    e.sourcePos = 4;
    // In characters the euro sign is 0, the line break 1 and 2, "a" 3 and "b" 4. Counted in bytes,
    // 4 would be the line feed.
    EXPECT_EQ(DebugInfo_GetSourceLine(&e, "\xE2\x82\xAC\r\nab"), "ab");
    std::string longLine(400, 'q');
    e.sourcePos = 3;
    // The text of a line is cut to 255 characters, here from 400.
    EXPECT_EQ(DebugInfo_GetSourceLine(&e, longLine).size(), 255u);
}

}  // namespace
