// The assembler: mnemonic text and listings to words, and the round trips
// through the listing and the source form.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Bytecode.h"
#include "BytecodeAsm.h"
#include "core/BytecodeListing.h"

namespace {

// Regroups code bytes into 32-bit words in the byte order of the host. Bytes after the last whole
// word are dropped, and empty code skips the copy.
std::vector<uint32_t> Words(const std::vector<uint8_t>& code)
{
    std::vector<uint32_t> out(code.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), code.data(), out.size() * 4);
    return out;
}

// A failed assembly is recorded without stopping the test, so the caller's comparison still runs
// and reports the words as well.
std::vector<uint32_t> Assemble(const std::string& text)
{
    VMAsmUnit unit;
    std::string err;
    EXPECT_TRUE(VM_Assemble(text, unit, err)) << err << "\n" << text;
    return Words(unit.code);
}

std::string ReadCorpus()
{
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/bytecode/corpus.asm");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Source text and the exact words it must assemble to.
struct AsmCase {
    const char* text;
    std::vector<uint32_t> words;
};

TEST(Assembler, InstructionForms)
{
    double d = 2.5;
    // The two halves are taken from memory, so the expected words follow the layout of a double on
    // the host.
    uint32_t dw[2];
    std::memcpy(dw, &d, 8);
    // The operation sits in the top byte, the types below it and a 16-bit immediate or scope at
    // the bottom: in push.v self.100001 the scope is 0xFFFF, which is -1, and the second word ends
    // in 0x186A1, which is 100001. Branch offsets count words from the branch itself: "x: b x"
    // gives 0, and bf a, one word after its label, gives -1 as 0x7FFFFF. A listing line shows its
    // bytes in memory order, so 05000f84 is 0x840F0005.
    const AsmCase cases[] = {
        {"push.i.e 5", {0x840F0005u}},
        {"push.i 5", {0xC0020000u, 5}},
        {"push.e -1", {0xC00FFFFFu}},
        {"push.d 2.5", {0xC0000000u, dw[0], dw[1]}},
        {"push.b true", {0xC0040000u, 1}},
        {"push.v self.100001", {0xC005FFFFu, 0xA00186A1u}},
        {"push.v inst:100005.100002", {0xC0050005u, 0xE00186A2u}},
        {"push.v stack.100001[]", {0xC0050000u, 0x000186A1u}},
        {"pop.v.i global.100002!", {0x4525FFFBu, 0xB00186A2u}},
        {"push.l.v local.100001", {0xC105FFF9u, 0xA00186A1u}},
        {"set.d.d eq", {0x15000300u}},
        {"set.i.v ne", {0x15520400u}},
        {"dup.v 0x8001", {0x86058001u}},
        {"call.i 100003 2", {0xD9020002u, 100003}},
        {"call.v 1", {0x99050001u}},
        {"ret.v", {0x9C050000u}},
        {"exit.i", {0x9D020000u}},
        {"popz.v", {0x9E050000u}},
        {"break -1", {0xFF0FFFFFu}},
        {"popenv break", {0xBBF00000u}},
        {"x: b x", {0xB6000000u}},
        {"b y\ny: bt y", {0xB6000001u, 0xB7000000u}},
        {"a:\n push.i.e 1\n bf a", {0x840F0001u, 0xB87FFFFFu}},
        {"pushenv obj 1", {0xBA800001u}},
        {".word 1 0xffffffff -1", {1u, 0xFFFFFFFFu, 0xFFFFFFFFu}},
        {".func f 12\n call.i f 0", {0xD9020000u, 12}},
        {".var hp 100009\n push.v other.hp", {0xC005FFFEu, 0xA00186A9u}},
        {"; only a comment\n\n", {}},
        {"00000000 : 05000f84                 push.i.e  5", {0x840F0005u}},
    };
    for (const AsmCase& c : cases) EXPECT_EQ(Assemble(c.text), c.words) << c.text;
}

TEST(Assembler, AddWordLayout)
{
    // add.i.d: first (top) type int32, second type double.
    EXPECT_EQ(Assemble("add.i.d"), std::vector<uint32_t>{0x0C020000u});
}

TEST(Assembler, RefusesBadInput)
{
    const char* bad[] = {
        "frob.i",                                   // unknown instruction
        "add.i",                                    // too few suffixes
        "push.i.e",                                 // missing operand
        "push.i.e 70000",                           // immediate out of range
        "push.i 1 2",                               // too many operands
        "push.d abc",                               // not a number
        "push.v self",                              // reference without id
        "push.v nowhere.5",                         // unknown scope
        "push.v self.name",                         // undeclared variable
        "call.i nothing 0",                         // undeclared function
        "b nowhere",                                // unknown label
        "x:\nx:",                                   // label twice
        "push.s \"open",                            // unterminated string
        "00000000 : 05000f84                 add.i.i",  // listing text disagrees with its bytes
        "00000000 : 0000",                          // listing without a word
        "00000000 : 000000c0                 push.d    1.0",  // listing missing its operand bytes
    };
    for (const char* text : bad) {
        VMAsmUnit unit;
        std::string err;
        EXPECT_FALSE(VM_Assemble(text, unit, err)) << text;
        // Searching backwards from position 0 can only match at the start, so this demands that
        // the message begins with the line it refers to.
        EXPECT_EQ(err.rfind("line ", 0), 0u) << text << " -> " << err;
    }
}

TEST(Assembler, StringsAreInterned)
{
    VMAsmUnit unit;
    std::string err;
    // The second "a" reuses index 0. The #7 form supplies an index directly and adds nothing to
    // the string table.
    ASSERT_TRUE(VM_Assemble("push.s \"a\"\npush.s \"b\"\npush.s \"a\"\npush.s #7", unit, err)) << err;
    EXPECT_EQ(unit.strings, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Words(unit.code), (std::vector<uint32_t>{0xC0060000u, 0, 0xC0060000u, 1, 0xC0060000u, 0, 0xC0060000u, 7}));
}

// Every operation byte and type suffix the corpus must cover.
TEST(Assembler, CorpusCoversEveryOperationAndSuffix)
{
    VMAsmUnit unit;
    std::string err;
    ASSERT_TRUE(VM_Assemble(ReadCorpus(), unit, err)) << err;
    std::set<uint8_t> ops;
    std::set<int> types;
    // Advancing by the size of each instruction keeps operand words from being counted as
    // operations; the bound keeps the four-byte copy inside the code.
    for (size_t off = 0; off + 4 <= unit.code.size();) {
        uint32_t w;
        std::memcpy(&w, &unit.code[off], 4);
        ops.insert(VM_OpByte(w));
        // Branches use the type bits for their offset. Reading them as types would be wrong: the
        // offset -1 would look like type 15 and satisfy the check below by accident.
        if (!VM_IsBranchForm(VM_OpByte(w))) {
            types.insert(VM_Type1(w));
            if (VM_IsTwoTypeForm(VM_OpByte(w))) types.insert(VM_Type2(w));
        }
        off += VM_InstructionSize(w);
    }
    // Given as plain numbers and not through the VMByte names, so the test also notices if one of
    // those constants changes value.
    const uint8_t named[] = {0xC0, 0x80, 0xC1, 0xC2, 0xC3, 0x84, 0x45, 0x05, 0x86, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                             0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0xB6, 0xB7, 0xB8, 0xD9,
                             0x99, 0xBA, 0xBB, 0x9C, 0x9D, 0x9E, 0xFF};
    for (uint8_t b : named) EXPECT_TRUE(ops.count(b)) << std::hex << int(b);
    for (int t : {0, 1, 2, 3, 4, 5, 6, 7, 15}) EXPECT_TRUE(types.count(t)) << t;
}

TEST(Assembler, ListingRoundTrip)
{
    VMAsmUnit unit;
    std::string err;
    ASSERT_TRUE(VM_Assemble(ReadCorpus(), unit, err)) << err;
    std::string listing;
    // Each call appends one instruction to the listing and returns the offset of the next.
    for (size_t off = 0; off < unit.code.size();)
        off = VM_FormatInstruction("corpus", unit.code.data(), unit.code.size(), off, listing);
    VMAsmUnit again;
    // A listing line carries both bytes and text, and the assembler refuses a line where the two
    // disagree, so this checks the printed mnemonics too.
    ASSERT_TRUE(VM_Assemble(listing, again, err)) << err;
    EXPECT_EQ(again.code, unit.code);
}

TEST(Assembler, SourceRoundTrip)
{
    VMAsmUnit unit;
    std::string err;
    ASSERT_TRUE(VM_Assemble(ReadCorpus(), unit, err)) << err;
    // With the string table at hand, pushes are printed as quoted text and not as indexes, which
    // lets the second assembly rebuild the same table.
    std::string source = VM_DisassembleSource(unit.code.data(), unit.code.size(), &unit.strings);
    VMAsmUnit again;
    ASSERT_TRUE(VM_Assemble(source, again, err)) << err << "\n" << source;
    EXPECT_EQ(again.code, unit.code) << source;
    // Equal tables also mean equal order; otherwise the indexes in the code would point at other
    // strings.
    EXPECT_EQ(again.strings, unit.strings);
    // The source form is stable: printing it again gives the same text.
    EXPECT_EQ(VM_DisassembleSource(again.code.data(), again.code.size(), &again.strings), source);
    // Only the words with no instruction form are printed raw.
    EXPECT_NE(source.find("    b L"), std::string::npos);
    // Quotes and newlines inside a string must be escaped in the source, or it would not assemble
    // again.
    EXPECT_NE(source.find("push.s \"with \\\"quotes\\\"\\n\""), std::string::npos) << source;
}

TEST(Assembler, SourceFormOfArbitraryBytesRoundTrips)
{
    // Words that are not instructions, branches out of the unit, odd operands.
    std::vector<uint32_t> words = {0x12345678u, 0xC0000000u, 0x7FF80001u, 0x00000001u, 0xB6400000u,
                                   0xC0050000u, 0x40000001u, 0xFFFF0000u, 0xBBF00001u, 0xC1000000u};
    std::vector<uint8_t> code(words.size() * 4);
    std::memcpy(code.data(), words.data(), code.size());
    // Cutting at each word boundary also ends the code inside instructions. At 8 bytes the push of
    // a double in the second word has no operand, at 12 bytes only half of one; both must still
    // print as something that assembles to the same bytes.
    for (size_t cut = 0; cut <= code.size(); cut += 4) {
        // With no string table given, the disassembler has to manage from the words alone.
        std::string source = VM_DisassembleSource(code.data(), cut, nullptr);
        VMAsmUnit again;
        std::string err;
        ASSERT_TRUE(VM_Assemble(source, again, err)) << err << "\n" << source;
        EXPECT_EQ(again.code, std::vector<uint8_t>(code.begin(), code.begin() + long(cut))) << source;
    }
}

TEST(Assembler, BuilderMatchesText)
{
    VMCodeBuilder b;
    // The label is bound to the push after it, so the branch runs backwards, just as "bt top" does
    // in the text it is compared with.
    b.PushE(1).Label("top").PushI32(5).Binary(VMByte::Add, VMT_Int32, VMT_Int32).Set(VMC_Less, VMT_Int32, VMT_Int32)
        .Branch(VMByte::BT, "top").PushD(2.5).Conv(VMT_Double, VMT_Var).Ret(VMT_Var);
    EXPECT_EQ(Words(b.Finish()), Assemble("push.i.e 1\ntop: push.i 5\nadd.i.i\nset.i.i lt\nbt top\npush.d 2.5\n"
                                          "conv.d.v\nret.v"));
    // A label may be defined after its use, so Branch accepts an unknown name and only Finish can
    // tell that it is missing.
    VMCodeBuilder bad;
    bad.Branch(VMByte::B, "missing");
    EXPECT_THROW(bad.Finish(), std::runtime_error);
}

}  // namespace
