// The bytecode listing: names, suffixes, columns and operand forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Bytecode.h"
#include "BytecodeAsm.h"
#include "core/BytecodeListing.h"
#include "core/Console.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        uint8_t b[4];
        std::memcpy(b, &w, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

std::string Line(const std::vector<uint8_t>& code, size_t offset = 0)
{
    std::string s;
    VM_FormatInstruction("test", code.data(), code.size(), offset, s);
    return s;
}

const char* TestString(uint32_t i)
{
    static const char* const kStrings[] = {"hello", "", "x y"};
    return i < 3 ? kStrings[i] : nullptr;
}
const char* TestBuiltin(int32_t i) { return i == 7 ? "show_debug_message" : nullptr; }
// The scope arrives already converted: -1 comes from the low half FFFF of the instruction word,
// and 100005 from a low half of 5. The id is the operand without its top bits, so 0xA00186A1 gives
// 100001.
const char* TestVariable(const char*, int32_t scope, int32_t id)
{
    if (scope == -1 && id == 100001) return "score";
    if (scope == 100005 && id == 100002) return "hp";
    return nullptr;
}

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = g_VMNames;
        g_VMNames.packageString = TestString;
        g_VMNames.builtinName = TestBuiltin;
        g_VMNames.variableName = TestVariable;
    }
    void TearDown() override { g_VMNames = m_saved; }
    VMNameSource m_saved;
};

TEST_F(ListingTest, ShortIntegerPushPadsToBothColumns)
{
    std::string s = Line(Bytes({0x840F0005u}));
    EXPECT_EQ(s, "00000000 : 05000f84                 push.i.e  5\n");
    // The offset and its separator take 11 columns, the bytes 24 (room for three words) and a
    // space one more, so the name starts at 36. It is padded to ten, which puts the operand at 46.
    EXPECT_EQ(s.find("push.i"), 36u);
    // The search starts at 40 to pass over the 5 in the byte column.
    EXPECT_EQ(s.find('5', 40), 46u);
}

TEST_F(ListingTest, BranchPrintsTargetAsEightHexDigits)
{
    std::vector<uint8_t> code(0x44, 0);
    // Branch offsets count words from the branch itself: 0x40 - 2 * 4 = 0x38.
    uint32_t w = VM_BranchWord(VMByte::B, -2);
    std::memcpy(&code[0x40], &w, 4);
    EXPECT_EQ(Line(code, 0x40), "00000040 : feff7fb6                 b         0x00000038\n");
}

struct OperandCase {
    std::vector<uint32_t> words;
    const char* expect;
};

TEST_F(ListingTest, OperandsByType)
{
    // The float and double operands are built by copying their bits into words. For 2.5 the low
    // word is 0 and the high word 0x40040000, and the low word comes first in the code.
    double d = 2.5;
    uint32_t dw[2];
    std::memcpy(dw, &d, 8);
    float f = 0.25f;
    uint32_t fw;
    std::memcpy(&fw, &f, 4);
    // A boolean prints true for 1 but false for 2. Types are read low nibble first, so the 0x52 in
    // 0x0C520000 is ".i.v". An opcode without a name is still listed, as "unknown" with its type
    // suffixes.
    const OperandCase cases[] = {
        {{0xC0000000u, dw[0], dw[1]}, "00000000 : 000000c00000000000000440 push.d    2.500000\n"},
        {{0xC0010000u, fw}, "00000000 : 000001c00000803e         push.f    0.250000\n"},
        {{0xC0020000u, 0xFFFFFFF9u}, "00000000 : 000002c0f9ffffff         push.i    -7\n"},
        {{0xC0030000u, 0xFFFFFFFFu, 0x7FFFFFFFu}, "00000000 : 000003c0ffffffffffffff7f push.l    9223372036854775807\n"},
        {{0xC0040000u, 1}, "00000000 : 000004c001000000         push.b    true\n"},
        {{0xC0040000u, 2}, "00000000 : 000004c002000000         push.b    false\n"},
        {{0xC0060000u, 0}, "00000000 : 000006c000000000         push.s    \"hello\"\n"},
        {{0xC0060000u, 1}, "00000000 : 000006c001000000         push.s    \"\"\n"},
        {{0xC0060000u, 9}, "00000000 : 000006c009000000         push.s    <string 9>\n"},
        {{0xC005FFFFu, 0xA00186A1u}, "00000000 : ffff05c0a18601a0         push.v    $score$\n"},
        {{0xC0050005u, 0xE00186A2u}, "00000000 : 050005c0a28601e0         push.v    $hp$\n"},
        {{0xC0050000u, 0x800186A1u}, "00000000 : 000005c0a1860180         push.v    $unknown$\n"},
        {{0xD9020002u, 7}, "00000000 : 020002d907000000         call.i    show_debug_message\n"},
        {{0xD9020001u, 100003}, "00000000 : 010002d9a3860100         call.i    100003\n"},
        {{0xFF0FFFFFu}, "00000000 : ffff0fff                 break     -1\n"},
        {{0x0C520000u}, "00000000 : 0000520c                 add.i.v   \n"},
        {{0x9C050000u}, "00000000 : 0000059c                 ret.v     \n"},
        {{0x01000000u}, "00000000 : 00000001                 unknown.d.d\n"},
    };
    for (const OperandCase& c : cases) {
        std::vector<uint8_t> code;
        for (uint32_t w : c.words) {
            uint8_t b[4];
            std::memcpy(b, &w, 4);
            code.insert(code.end(), b, b + 4);
        }
        EXPECT_EQ(Line(code), c.expect);
    }
}

TEST_F(ListingTest, TruncatedOperandIsMarkedAndEndsTheListing)
{
    auto code = Bytes({0xC0000000u, 0});  // a double push missing four bytes
    std::string s;
    // The returned offset is the end of the code, so a caller stepping through the listing stops
    // here instead of reading a partial operand as an instruction.
    EXPECT_EQ(VM_FormatInstruction("t", code.data(), code.size(), 0, s), code.size());
    EXPECT_NE(s.find("<truncated>"), std::string::npos);
    // Now only two bytes remain at offset 4, too few even for the instruction word.
    code.resize(6);
    s.clear();
    EXPECT_EQ(VM_FormatInstruction("t", code.data(), code.size(), 4, s), code.size());
    EXPECT_NE(s.find("<truncated>"), std::string::npos);
}

TEST_F(ListingTest, WholeCodeGoesThroughTheConsole)
{
    TErrStreamConsole console;
    auto code = Bytes({0x840F0001u, 0x840F0002u, 0x0C220000u, 0x9C020000u});
    VM_DisassembleCode("t", code.data(), code.size(), &console);
    EXPECT_EQ(std::string(console.Text()),
              "00000000 : 01000f84                 push.i.e  1\n"
              "00000004 : 02000f84                 push.i.e  2\n"
              "00000008 : 0000220c                 add.i.i   \n"
              "0000000c : 0000029c                 ret.i     \n");
}

TEST(BytecodeNames, SizesSuffixesAndNames)
{
    // Indexed by the type nibble: 8 bytes for types 0 and 3, 4 for the others up to 7, and nothing
    // from 8 on.
    const int operand[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int t = 0; t < 16; ++t) EXPECT_EQ(VM_OperandSize(t), operand[t]) << t;
    EXPECT_EQ(VM_TypeSuffix(7), std::string(".ds"));
    EXPECT_EQ(VM_TypeSuffix(15), std::string(".e"));
    EXPECT_EQ(VM_TypeSuffix(8), std::string(".del"));  // pop's delete and declare forms
    EXPECT_EQ(VM_TypeSuffix(9), std::string(".dcl"));
    EXPECT_EQ(VM_TypeSuffix(10), std::string(""));
    EXPECT_EQ(VM_OpcodeName(0x99), std::string("call"));
    EXPECT_EQ(VM_OpcodeName(0x42), std::string("unknown"));
    // An operand-flagged word whose first type carries no operand is one word long.
    EXPECT_EQ(VM_InstructionSize(0xC00F0000u), 4u);
    EXPECT_EQ(VM_InstructionSize(0xC00A0000u), 4u);
    // One word for the instruction and 8 bytes for the double.
    EXPECT_EQ(VM_InstructionSize(0xC0000000u), 12u);
    // The offset field has 23 bits, so -0x400000 is the lowest value it can hold; here only its
    // sign bit is set.
    EXPECT_EQ(VM_BranchOffset(VM_BranchWord(VMByte::B, -0x400000)), -0x400000);
    EXPECT_EQ(VM_BranchOffset(VM_BranchWord(VMByte::B, 1)), 1);
}

}  // namespace
