// CODE, VARI, FUNC, TXTR/TPAG and the debug-information file.
#include "PackageFixture.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using pkgw::Bytes;
using pkgw::GetU32;

// Name tables standing in for the runtime core's: a few builtin variables and
// functions, user variables by slot.
std::map<std::string, int> g_builtinVars = {{"room_speed", 5}, {"x", 7}};
std::map<std::string, int> g_functions = {{"show_debug_message", 12}, {"draw_text", 40}, {"script_execute", 499999}};
std::vector<std::string> g_added;
std::vector<std::string> g_locals;
std::vector<std::string> g_errors;
int g_allocGlobals = -1, g_allocInstances = -1;

void InstallNameTables()
{
    g_added.clear();
    g_locals.clear();
    g_errors.clear();
    g_allocGlobals = g_allocInstances = -1;
    g_PackageHooks.variableSetName = [](const char* name, int scope, int slot) {
        if (scope == -6) {
            auto it = g_builtinVars.find(name);
            return it == g_builtinVars.end() ? -1 : it->second;
        }
        return 100000 + slot;
    };
    g_PackageHooks.variableFindOrAdd = [](const char* name) {
        auto it = g_builtinVars.find(name);
        if (it != g_builtinVars.end()) return it->second;
        for (size_t i = 0; i < g_added.size(); ++i)
            if (g_added[i] == name) return int(100000 + i);
        g_added.push_back(name);
        return int(100000 + g_added.size() - 1);
    };
    g_PackageHooks.variableAllocNameTables = [](int g, int i) {
        g_allocGlobals = g;
        g_allocInstances = i;
    };
    g_PackageHooks.functionFind = [](const char* name) {
        auto it = g_functions.find(name);
        return it == g_functions.end() ? -1 : it->second;
    };
    g_PackageHooks.codeLocal = [](const char* code, int slot, const char* name) {
        g_locals.push_back(std::string(code) + ":" + std::to_string(slot) + ":" + name);
    };
    g_PackageHooks.loadError = [](const char* text) { g_errors.push_back(text); };
}

class CodeChunks : public PackageTest {
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        InstallNameTables();
    }
};

// Bytecode of `slots` 8-byte slots. An occurrence slot holds an instruction
// with a 4-byte operand (bit 30, type 2) and its operand word; other slots
// hold two zero words (instruction 0 in every numbering).
constexpr uint32_t kInstr = 0x40020000u;

struct Chain {
    std::vector<uint32_t> offsets;   // occurrence offsets in the bytecode, in chain order
    uint32_t topBits;                // kept bits of each operand word
};

Bytes MakeBytecode(size_t slots, const std::vector<Chain>& chains, int distanceBits)
{
    Bytes b(slots * 8, 0);
    for (const Chain& c : chains) {
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            pkgw::SetU32(b, c.offsets[i], kInstr);
            int32_t distance = i + 1 < c.offsets.size() ? int32_t(c.offsets[i + 1]) - int32_t(c.offsets[i]) : 0;
            uint32_t mask = distanceBits == 32 ? 0xFFFFFFFFu : (1u << distanceBits) - 1;
            pkgw::SetU32(b, c.offsets[i] + 4, c.topBits | (uint32_t(distance) & mask));
        }
    }
    return b;
}

// A hand-made unit patched to the exact expected bytes: two variable chains
// (one walking backwards) and one function chain, for bytecode 15 and 14.
TEST_F(CodeChunks, ChainsPatchExactBytes)
{
    for (int version : {15, 14}) {
        SCOPED_TRACE(version);
        Package_Reset();
        InstallNameTables();
        const int varBits = version >= 15 ? 28 : 29;
        Chain a{{8, 40, 16}, 0xA0000000u};     // second step goes back 24 bytes
        Chain b{{56}, 0x50000000u};
        Chain f{{0, 64}, 0};
        Bytes code = MakeBytecode(10, {a, b}, varBits);
        Bytes withF = MakeBytecode(10, {f}, 32);
        for (uint32_t off : f.offsets) {
            pkgw::SetU32(code, off, GetU32(withF, off));
            pkgw::SetU32(code, off + 4, GetU32(withF, off + 4));
        }

        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.bytecodeVersion = uint8_t(version);
        pkgw::WriteGEN8(w, g);
        std::vector<pkgw::Label> units = pkgw::WriteCODE(w, {{"tql_Script_a", code, 2, 1}}, version);
        pkgw::VariableHeader h{3, 0, 1};
        std::vector<pkgw::VariableEntry> vars = {
            {"score", 2, -5, 3, {0, 8}},
            {"x", 0, -6, 1, {0, 56}},
            {"unused", 1, -1, 0, {}},
        };
        pkgw::WriteVARI(w, h, vars, units, version);
        pkgw::WriteFUNC(w, {{"draw_text", 2, {0, 0}}}, {{"tql_Script_a", {{0, "i"}, {1, "j"}}}}, units, version);
        w.AddStrings();
        Bytes pkg = w.Build();
        const uint32_t base = w.OffsetOf(units[0]);

        ASSERT_TRUE(LoadBoth(pkg)) << Log();

        Bytes expect = code;
        int scoreId = version >= 15 ? 100002 : 100000;      // slot 2, or the first name added
        // The top four bits of each operand stay; below version 15 bit 28 is
        // also the sign of a backward distance and stays with them.
        for (uint32_t off : a.offsets)
            pkgw::SetU32(expect, off + 4, (GetU32(code, off + 4) & 0xF0000000u) | uint32_t(scoreId));
        if (version < 15) {
            EXPECT_EQ(GetU32(expect, 44), 0xB0000000u | uint32_t(scoreId));
        }
        pkgw::SetU32(expect, 60, 0x50000000u | 7u);           // builtin x
        for (uint32_t off : f.offsets) pkgw::SetU32(expect, off + 4, 40u);
        Bytes got(pkg.begin() + base, pkg.begin() + base + code.size());
        for (size_t i = 0; i < got.size(); i += 4) EXPECT_EQ(GetU32(got, i), GetU32(expect, i)) << "word at " << i;

        ASSERT_EQ(g_CodeEntries.size(), 1u);
        EXPECT_STREQ(g_CodeEntries[0].name, "tql_Script_a");
        EXPECT_EQ(g_CodeEntries[0].bytecode, base);
        EXPECT_EQ(g_CodeEntries[0].length, code.size());
        if (version >= 15) {
            EXPECT_EQ(g_CodeEntries[0].locals, 2);
            EXPECT_EQ(g_CodeEntries[0].arguments, 1);
            EXPECT_EQ(g_allocGlobals, 3);
            EXPECT_EQ(g_allocInstances, 2);          // 0 instances is taken as 2
            EXPECT_EQ(g_VariInstanceCount, 2);
            EXPECT_EQ(g_locals, (std::vector<std::string>{"tql_Script_a:0:i", "tql_Script_a:1:j"}));
        } else {
            EXPECT_EQ(g_added, (std::vector<std::string>{"score", "unused"}));
        }
        EXPECT_TRUE(g_bCodePresent);
        EXPECT_EQ(g_CodeCount, 1);
    }
}

// A unit that starts inside another unit's bytecode shares it.
TEST_F(CodeChunks, UnitInsideAnotherUnitsBytecode)
{
    Bytes code = MakeBytecode(4, {}, 28);
    Bytes pkg = MakePackage([&](pkgw::PackageWriter& w) {
        pkgw::WriteCODE(w, {{"outer", code}, {"inner", {}, 0, 0, 0, 16}}, 15);
    });
    ASSERT_TRUE(LoadBoth(pkg)) << Log();
    ASSERT_EQ(g_CodeEntries.size(), 2u);
    EXPECT_EQ(g_CodeEntries[1].bytecode, g_CodeEntries[0].bytecode);
    EXPECT_EQ(g_CodeEntries[1].startOffset, 16u);
    EXPECT_EQ(g_CodeEntries[1].available, 16u);
}

TEST_F(CodeChunks, OldBytecodeIsRenumbered)
{
    struct Case {
        std::vector<uint32_t> in, out;
    };
    const Case kCases[] = {
        {{0x13000000}, {0x15000300}},                    // old 19: comparison, kind 3
        {{0x00000000, 0x01000000, 0x10000000}, {0x00000000, 0x05000000, 0x14000000}},
        {{0x11000000, 0x16000000}, {0x15000100, 0x15000600}},
        {{0x17000000, 0x1E000000, 0x1F000000}, {0x16000000, 0x1D000000, 0x1F000000}},
        {{0xA1001234}, {0xA5001234}},                    // bits 29 and 31 stay
        // An 8-byte operand (type 0, double) and a 4-byte one are skipped.
        {{0x41000000, 0x13000000, 0x13000000, 0x41020000, 0x13000000, 0x01000000},
         {0x45000000, 0x13000000, 0x13000000, 0x45020000, 0x13000000, 0x05000000}},
        // Type 8 and above carry no operand bytes.
        {{0x41080000, 0x01000000}, {0x45080000, 0x05000000}},
    };
    for (const Case& c : kCases) {
        Bytes code;
        for (uint32_t x : c.in) pkgw::PutU32(code, x);
        CODE_ConvertOldBytecode(code.data(), uint32_t(code.size()));
        std::vector<uint32_t> got;
        for (size_t i = 0; i < code.size(); i += 4) got.push_back(GetU32(code, i));
        EXPECT_EQ(got, c.out) << std::hex << c.in[0];
    }

    // Through the loader: bytecode 14 packages are converted in place.
    Bytes code;
    pkgw::PutU32(code, 0x13000000);
    Bytes pkg = MakePackage([&](pkgw::PackageWriter& w) { pkgw::WriteCODE(w, {{"old", code}}, 14); }, 14);
    ASSERT_TRUE(LoadBoth(pkg)) << Log();
    EXPECT_EQ(GetU32(pkg, g_CodeEntries.at(0).bytecode), 0x15000300u);
}

TEST_F(CodeChunks, UnknownNamesAreLoadErrors)
{
    Bytes code = MakeBytecode(2, {}, 32);
    Bytes funcPkg = MakePackage([&](pkgw::PackageWriter& w) {
        auto u = pkgw::WriteCODE(w, {{"a", code}}, 15);
        pkgw::WriteFUNC(w, {{"no_such_function", 0, {}}}, {}, u, 15);
    });
    EXPECT_FALSE(LoadBoth(funcPkg));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Error on load\nUnable to find function no_such_function\n");

    Package_Reset();
    g_errors.clear();
    Bytes varPkg = MakePackage([&](pkgw::PackageWriter& w) {
        auto u = pkgw::WriteCODE(w, {{"a", code}}, 15);
        pkgw::WriteVARI(w, {}, {{"not_builtin", 0, -6, 0, {}}}, u, 15);
    });
    EXPECT_FALSE(FirstPass(varPkg));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Error on load\nUnable to find variable not_builtin\n");
}

// Chains may only patch inside CODE: every way out is refused.
TEST_F(CodeChunks, ChainsLeavingTheCodeAreRefused)
{
    struct Case {
        const char* name;
        uint32_t count;
        int32_t firstDelta;      // from the unit's bytecode start
        int32_t distance;        // written into the first operand
        bool codeChunk;
        const char* message;
    };
    const Case kCases[] = {
        {"first before the code", 1, -400, 0, true, "lies outside the code"},
        {"first past the code", 1, 4000, 0, true, "lies outside the code"},
        {"operand straddles the end", 1, 28, 0, true, "lies outside the code"},
        {"distance jumps out", 2, 0, 100000, true, "occurrence 1"},
        {"distance jumps back out", 2, 0, -200, true, "occurrence 1"},
        {"more occurrences than words", 1000000, 0, 0, true, "cannot fit"},
        {"no CODE chunk", 1, 0, 0, false, "no CODE chunk"},
    };
    for (bool func : {false, true}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (func ? " (FUNC)" : " (VARI)"));
            Package_Reset();
            m_log.Clear();
            Bytes code = MakeBytecode(4, {}, 32);
            pkgw::SetU32(code, 4, uint32_t(c.distance) & (func ? 0xFFFFFFFFu : 0x0FFFFFFFu));
            pkgw::PackageWriter w;
            pkgw::WriteGEN8(w, {});
            std::vector<pkgw::Label> units;
            if (c.codeChunk) {
                units = pkgw::WriteCODE(w, {{"a", code}}, 15);
            } else {
                pkgw::Chunk& fake = w.AddChunk("SCPT");
                units.push_back(fake.Here());
                fake.Raw(code);
            }
            pkgw::Chunk& list = w.AddChunk(func ? "FUNC" : "VARI");
            if (func) list.U32(1).Str("draw_text").U32(c.count).RefPlus(units[0], c.firstDelta).U32(0);
            else list.I32(1).I32(1).I32(0).Str("v").I32(0).I32(-5).U32(c.count).RefPlus(units[0], c.firstDelta);
            w.AddStrings();
            Bytes pkg = w.Build();
            EXPECT_FALSE(LoadBoth(pkg));
            EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
        }
    }
}

// The chains of one chunk together patch at most one occurrence per 8 bytes
// of code: entries whose chains walk instructions already patched (every
// chain here starts at the code's first instruction) are refused once they
// would take more steps than that, so loading stays linear in the package's
// size.
TEST_F(CodeChunks, ChainsOfAChunkShareTheCodesInstructions)
{
    // The CODE chunk written below (entry list, record and 32 bytes of
    // bytecode) is 60 bytes: 7 steps.
    constexpr uint32_t kSteps = 60 / 8;
    struct Case {
        uint32_t first;   // the first entry's count (a chain along the 4 instructions)
        uint32_t ones;    // entries of one occurrence after it
        bool loads;
    };
    const Case kCases[] = {
        {1, kSteps - 1, true},
        {4, kSteps - 4, true},
        {1, kSteps, false},
        {4, kSteps - 3, false},
        {4, 1000, false},
    };
    const char* const kFunctions[] = {"draw_text", "show_debug_message"};
    for (bool func : {false, true}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.ones) + (func ? " (FUNC)" : " (VARI)"));
            Package_Reset();
            InstallNameTables();
            m_log.Clear();
            Bytes code = MakeBytecode(4, {Chain{{0, 8, 16, 24}, 0}}, 32);
            pkgw::PackageWriter w;
            pkgw::WriteGEN8(w, {});
            std::vector<pkgw::Label> units = pkgw::WriteCODE(w, {{"a", code}}, 15);
            pkgw::Chunk& list = w.AddChunk(func ? "FUNC" : "VARI");
            const uint32_t entries = 1 + c.ones;
            if (func) list.U32(entries);
            else list.I32(int32_t(entries)).I32(1).I32(0);
            for (uint32_t i = 0; i < entries; ++i) {
                const uint32_t count = i == 0 ? c.first : 1;
                if (func) list.Str(kFunctions[i % 2]).U32(count).RefPlus(units[0], 0);
                else list.Str("v" + std::to_string(i)).I32(int32_t(i)).I32(-5).U32(count).RefPlus(units[0], 0);
            }
            if (func) list.U32(0);
            w.AddStrings();
            Bytes pkg = w.Build();
            ASSERT_EQ(g_Package.Find(Package_Tag("CODE")), nullptr);
            EXPECT_EQ(LoadBoth(pkg), c.loads) << Log();
            const PackageChunk* chunk = g_Package.Find(Package_Tag("CODE"));
            ASSERT_NE(chunk, nullptr);
            ASSERT_EQ(chunk->size / 8, kSteps);
            if (!c.loads) {
                EXPECT_NE(Log().find("occurrences are more than the code has instructions left for"), std::string::npos)
                    << Log();
            }
        }
    }
}

TEST_F(CodeChunks, BrokenCodeEntriesAreRefused)
{
    struct Case {
        const char* name;
        void (*write)(pkgw::PackageWriter& w);
        const char* message;
    };
    const Case kCases[] = {
        {"entry outside the chunk", [](pkgw::PackageWriter& w) { w.AddChunk("CODE").U32(1).U32(4); },
         "entry 0 at offset 4"},
        {"bytecode outside the chunk",
         [](pkgw::PackageWriter& w) {
             pkgw::Chunk& c = w.AddChunk("CODE");
             pkgw::Label e = w.NewLabel();
             c.U32(1).Ref(e).Mark(e).Str("u").U32(8).U16(0).U16(0).I32(-1000).U32(0);
         },
         "bytecode of u"},
        {"length past the chunk",
         [](pkgw::PackageWriter& w) {
             pkgw::Chunk& c = w.AddChunk("CODE");
             pkgw::Label e = w.NewLabel();
             c.U32(1).Ref(e).Mark(e).Str("u").U32(9999).U16(0).U16(0).I32(8).U32(0).U32(0);
         },
         "bytecode of u"},
        {"name not a text",
         [](pkgw::PackageWriter& w) {
             pkgw::Chunk& c = w.AddChunk("CODE");
             pkgw::Label e = w.NewLabel();
             c.U32(1).Ref(e).Mark(e).U32(1).U32(0).U32(0).U32(0).U32(0);
         },
         "CODE entry 0: name"},
        {"FUNC count too large", [](pkgw::PackageWriter& w) { w.AddChunk("FUNC").U32(1000); }, "1000 functions"},
        {"FUNC local table too large", [](pkgw::PackageWriter& w) { w.AddChunk("FUNC").U32(0).U32(5000); },
         "5000 local tables"},
        {"VARI counts negative", [](pkgw::PackageWriter& w) { w.AddChunk("VARI").I32(-1).I32(0).I32(0); },
         "not possible"},
        // Every local needs a named entry in the package: more than its words
        // would be hundreds of megabytes of slots for nothing.
        {"VARI local count beyond the package", [](pkgw::PackageWriter& w) { w.AddChunk("VARI").I32(0).I32(0).I32(50000000); },
         "not possible"},
        {"STRG entry outside the package", [](pkgw::PackageWriter& w) { w.AddChunk("STRG").U32(1).U32(0xFFFFFF00u); },
         "STRG: entry 0 at offset 4294967040 is not a text inside the package"},
        {"STRG length word longer than its text",
         [](pkgw::PackageWriter& w) {
             pkgw::Chunk& c = w.AddChunk("STRG");
             pkgw::Label e = w.NewLabel();
             c.U32(1).Ref(e).Mark(e).U32(5).Raw("ab\0cd\0", 6);
         },
         "has length word 5 for a text of 2 bytes"},
        {"VARI local count huge", [](pkgw::PackageWriter& w) { w.AddChunk("VARI").I32(0).I32(0).I32(0x7b34006e); },
         "not possible"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Package_Reset();
        m_log.Clear();
        Bytes pkg = MakePackage(c.write);
        EXPECT_FALSE(LoadBoth(pkg));
        EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
    }
}

// Two texture pages: each TPAG record gets the texture id of the page it
// names; the loader sees the bytes from its image to the end of TXTR.
TEST_F(CodeChunks, TexturePagesGiveEntriesTheirIds)
{
    static std::vector<std::pair<uint8_t, size_t>> seen;
    seen.clear();
    g_PackageHooks.textureLoad = [](const uint8_t* image, size_t available, bool) {
        seen.emplace_back(image[0], available);
        return image[0] == 0xA1 ? 7 : 0x10009;
    };
    Bytes page0(37, 0xA1), page1(12, 0xB2);
    std::vector<pkgw::Label> recs;
    pkgw::PackageWriter w;
    pkgw::WriteGEN8(w, {});
    recs = pkgw::WriteTPAG(w, {{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 1}, {8, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0},
                               {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 5}, {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, -1}});
    pkgw::WriteTXTR(w, {{0, page0}, {1, page1}});
    w.AddStrings();
    Bytes pkg = w.Build();
    ASSERT_TRUE(LoadBoth(pkg)) << Log();

    ASSERT_EQ(seen.size(), 2u);
    const PackageChunk* txtr = g_Package.Find(Package_Tag("TXTR"));
    ASSERT_NE(txtr, nullptr);
    EXPECT_EQ(seen[1].second, 12u);                        // the last image ends the chunk
    EXPECT_EQ(seen[0].second, 12u + 40u);                  // 37 bytes padded to 40, then page 1
    EXPECT_EQ(g_TexturePageIds, (std::vector<int>{7, 0x10009}));
    auto page = [&](int i) {
        int16_t v;
        std::memcpy(&v, &pkg[w.OffsetOf(recs[size_t(i)]) + 20], 2);
        return v;
    };
    EXPECT_EQ(page(0), 9);        // low 16 bits of 0x10009
    EXPECT_EQ(page(1), 7);
    EXPECT_EQ(page(2), 5);        // out of range: logged, left
    EXPECT_EQ(page(3), -1);
    EXPECT_NE(Log().find("what!!!!"), std::string::npos);
}

TEST_F(CodeChunks, BrokenTexturePagesAreRefused)
{
    struct Case {
        const char* name;
        void (*write)(pkgw::PackageWriter& w);
        const char* message;
    };
    const Case kCases[] = {
        {"image outside TXTR",
         [](pkgw::PackageWriter& w) {
             pkgw::Chunk& t = w.AddChunk("TXTR");
             pkgw::Label e = w.NewLabel();
             t.U32(1).Ref(e).Mark(e).U32(0).U32(8);
         },
         "page 0 image"},
        {"page count too large", [](pkgw::PackageWriter& w) { w.AddChunk("TXTR").U32(77); }, "77 pages"},
        {"TPAG record outside TPAG",
         [](pkgw::PackageWriter& w) {
             w.AddChunk("TPAG").U32(1).U32(8);
             pkgw::WriteTXTR(w, {{0, Bytes(4, 1)}});
         },
         "TPAG: entry 0"},
        {"TPAG record cut by the chunk end",
         [](pkgw::PackageWriter& w) {
             pkgw::Chunk& t = w.AddChunk("TPAG");
             pkgw::Label e = w.NewLabel();
             t.U32(1).Ref(e).Mark(e).Zeros(21);
             pkgw::WriteTXTR(w, {{0, Bytes(4, 1)}});
         },
         "TPAG: entry 0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Package_Reset();
        m_log.Clear();
        Bytes pkg = MakePackage(c.write);
        EXPECT_FALSE(LoadBoth(pkg));
        EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
    }
}

TEST_F(CodeChunks, DebugInformation)
{
    pkgw::PackageWriter w;
    w.AddChunk("DBGI").U32(2).U32(100).U32(200);
    w.AddChunk("SCPT").U32(1).U32(300);
    w.AddChunk("INST").U32(3).Zeros(12);
    Bytes b = w.Build();
    ASSERT_TRUE(DebugInfo_Load(b.data(), b.size())) << Log();
    ASSERT_NE(g_DebugInfo.dbgi, nullptr);
    EXPECT_EQ(g_DebugInfo.dbgiCount, 2u);
    uint32_t first;
    std::memcpy(&first, g_DebugInfo.dbgi, 4);
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(g_DebugInfo.scptCount, 1u);
    EXPECT_EQ(g_DebugInfo.instCount, 3u);
    EXPECT_NE(g_DebugInfo.data, b.data());           // a copy of its own

    pkgw::PackageWriter bad;
    bad.AddChunk("DBGI").U32(1).U32(0);
    bad.SetFormSize(3);
    Bytes badBytes = bad.Build();
    EXPECT_FALSE(DebugInfo_Load(badBytes.data(), badBytes.size()));
    EXPECT_EQ(g_DebugInfo.dbgi, nullptr);

    pkgw::PackageWriter huge;
    huge.AddChunk("SCPT").U32(0x40000000);
    Bytes hugeBytes = huge.Build();
    EXPECT_FALSE(DebugInfo_Load(hugeBytes.data(), hugeBytes.size()));
    DebugInfo_Free();
}

} // namespace

namespace {

// The packages that seed the fuzz target load, so mutations start deep.
TEST_F(CodeChunks, FuzzSeedsLoad)
{
    pkgw::Bytes b;      // the last one stays loaded for the checks below
    for (const char* name : {"sample.win", "code15.win", "code14.win"}) {
        SCOPED_TRACE(name);
        Package_Reset();
        b = pkgw::ReadFileBytes(std::string(RUNNER_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_package/" + name);
        ASSERT_TRUE(LoadBoth(b)) << Log();
    }
    // code14: old comparison renumbered, chain patched with the first added name.
    EXPECT_EQ(g_FormatLevel, 700);
    // Top byte 0x53: comparison 21, kind taken from the whole old top byte (0x53 - 16).
    EXPECT_EQ(pkgw::GetU32(b, g_CodeEntries.at(0).bytecode), 0x55024300u);
}

} // namespace

namespace {

// Launched from another game, an unknown name ends that game instead of the
// process, and loading goes on without patching the name's occurrences.
TEST_F(CodeChunks, UnknownNamesInALaunchedGameEndIt)
{
    static int ended;
    ended = 0;
    g_PackageHooks.launchedFromAnotherGame = [] { return true; };
    g_PackageHooks.endGame = [] { ++ended; };
    Bytes code = MakeBytecode(2, {Chain{{0}, 0x10000000u}}, 28);
    Bytes pkg = MakePackage([&](pkgw::PackageWriter& w) {
        auto u = pkgw::WriteCODE(w, {{"a", code}}, 15);
        pkgw::WriteVARI(w, {}, {{"not_builtin", 0, -6, 1, {0, 0}}}, u, 15);
        pkgw::WriteFUNC(w, {{"no_such_function", 1, {0, 0}}}, {}, u, 15);
    });
    ASSERT_TRUE(LoadBoth(pkg)) << Log();
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(g_errors.size(), 2u);
    EXPECT_EQ(GetU32(pkg, g_CodeEntries.at(0).bytecode + 4), 0x10000000u);   // left as it was
}

// Without a name table a package that names a variable or a function is
// refused with a message naming the missing table. The name is not taken for
// an unknown one: even a launched game is not ended and loading stops.
TEST_F(CodeChunks, NamesWithoutANameTableAreRefused)
{
    struct Case {
        const char* name;
        int version;
        bool function;
        const char* message;
    };
    const Case kCases[] = {
        {"variable, bytecode 15", 15, false, "VARI: no variable table to name not_builtin in"},
        {"variable, bytecode 14", 14, false, "VARI: no variable table to name not_builtin in"},
        {"function", 15, true, "FUNC: no function table to find no_such_function in"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Package_Reset();
        m_log.Clear();
        static int ended;
        ended = 0;
        g_PackageHooks = {};
        g_PackageHooks.launchedFromAnotherGame = [] { return true; };
        g_PackageHooks.endGame = [] { ++ended; };
        Bytes code = MakeBytecode(2, {Chain{{0}, 0}}, c.version >= 15 ? 28 : 29);
        Bytes pkg = MakePackage(
            [&](pkgw::PackageWriter& w) {
                auto u = pkgw::WriteCODE(w, {{"a", code}}, c.version);
                if (c.function) pkgw::WriteFUNC(w, {{"no_such_function", 1, {0, 0}}}, {}, u, c.version);
                else pkgw::WriteVARI(w, {}, {{"not_builtin", 0, -6, 1, {0, 0}}}, u, c.version);
            },
            c.version);
        EXPECT_FALSE(LoadBoth(pkg));
        EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
        EXPECT_EQ(Log().find("Unable to find"), std::string::npos) << Log();
        EXPECT_EQ(ended, 0);
    }
}

// Without a texture store every page keeps its own index as its id, and the
// TPAG records are patched with it.
TEST_F(CodeChunks, TexturePagesWithoutAStoreKeepTheirIndex)
{
    pkgw::PackageWriter w;
    pkgw::WriteGEN8(w, {});
    std::vector<pkgw::Label> recs =
        pkgw::WriteTPAG(w, {{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 1}, {8, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
    pkgw::WriteTXTR(w, {{0, Bytes(12, 0xA1)}, {1, Bytes(12, 0xB2)}});
    w.AddStrings();
    Bytes pkg = w.Build();
    ASSERT_TRUE(LoadBoth(pkg)) << Log();
    EXPECT_EQ(g_TexturePageIds, (std::vector<int>{0, 1}));
    for (int i = 0; i < 2; ++i) {
        int16_t page;
        std::memcpy(&page, &pkg[w.OffsetOf(recs[size_t(i)]) + 20], 2);
        EXPECT_EQ(page, 1 - i);
    }
}

} // namespace
