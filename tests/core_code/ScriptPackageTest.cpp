// Scripts read from whole packages made by the package writer, through the
// package passes with the script table's chunk loader installed.
#include "PackageWriter.h"
#include "core/Code_Function.h"
#include "core/Console.h"
#include "core/Script.h"
#include "runtime/LoadGameData.h"
#include "runtime/Options.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class ScriptPackages : public ::testing::Test {
protected:
    // The loader is registered after the reset and before any load, because LoadGameData finds the
    // script loader through the table kept per chunk tag.
    void SetUp() override
    {
        TestSupport_ResetRunState();
        // The global console points at a member of the fixture, so messages logged while loading
        // can be read back through log.
        g_DebugConsole = &log;
        Script_RegisterLoader();
    }
    void TearDown() override
    {
        // The loader table and the find hook are global and outlive the fixture, so both are put
        // back for the tests that follow.
        Package_SetChunkLoader(Package_Tag("SCPT"), nullptr);
        g_pfnScriptFind = Code_Function_FindNone;
        TestSupport_ResetRunState();
    }
    // A package whose SCPT chunk lists {name, code index}; an empty name
    // leaves the slot empty.
    static pkgw::Bytes Make(const std::vector<std::pair<std::string, uint32_t>>& scripts)
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Test";
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::Chunk& scpt = w.AddChunk("SCPT");
        std::vector<pkgw::Label> recs;
        // The labels keep the positions of the scripts: an empty name gets an invalid label, which
        // becomes a null offset below and has no record.
        for (auto& s : scripts) recs.push_back(s.first.empty() ? pkgw::Label{} : w.NewLabel());
        // Layout of the chunk: the count, one offset per slot, then the records. With three
        // scripts the offsets lie 4, 8 and 12 bytes into the chunk.
        scpt.U32(uint32_t(scripts.size()));
        for (const pkgw::Label& l : recs) {
            if (l.valid()) scpt.Ref(l);
            else scpt.Null();
        }
        for (size_t i = 0; i < scripts.size(); ++i) {
            if (!recs[i].valid()) continue;
            scpt.Mark(recs[i]);
            scpt.Str(scripts[i].first);
            scpt.U32(scripts[i].second);
        }
        w.AddStrings();
        return w.Build();
    }
    bool Load(pkgw::Bytes& b)
    {
        // Both passes read the same buffer, and the second is skipped when the first refuses it.
        return LoadGameData_FirstPass(b.data(), uint32_t(b.size())) &&
               LoadGameData_ProcessChunks(b.data(), uint32_t(b.size()));
    }
    TErrStreamConsole log;
};

TEST_F(ScriptPackages, TheSecondPassFillsTheScriptTable)
{
    EXPECT_EQ(Package_GetChunkLoader(Package_Tag("SCPT")), &SCPT_Load);
    pkgw::Bytes b = Make({{"script_gameLoop", 3}, {"", 0}, {"script_shuffle", 7}});
    ASSERT_TRUE(Load(b)) << std::string(log.Text() ? log.Text() : "");
    ASSERT_EQ(Script_Count(), 3);
    EXPECT_STREQ(Script_GetName(0), "script_gameLoop");
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_EQ(Script_Find("script_shuffle"), 2);
    EXPECT_EQ(Script_GetByIndex(2)->m_codeIndex, 7);
    int id = -1;
    EXPECT_TRUE(Code_Function_Find("script_gameLoop", &id));
    // A script's function id is kScriptIdBase plus its slot, and script_gameLoop is in slot 0.
    EXPECT_EQ(id, kScriptIdBase);
}

TEST_F(ScriptPackages, ABrokenChunkRefusesThePackage)
{
    pkgw::Bytes b = Make({{"script_gameLoop", 3}});
    // The record offset of the only script points past the end.
    std::vector<PackageChunk> chunks;
    // The finished package is walked to learn where SCPT landed, since the writer's result is
    // plain bytes.
    std::string error;
    ASSERT_TRUE(Package_Walk(b.data(), b.size(), chunks, error)) << error;
    for (const PackageChunk& c : chunks) {
        if (c.tag != Package_Tag("SCPT")) continue;
        uint32_t far = uint32_t(b.size()) + 100;
        // Four bytes into the chunk skips the count and reaches the first record offset.
        std::memcpy(&b[c.offset + 4], &far, 4);
    }
    EXPECT_FALSE(Load(b));
    // The refusal has to name the chunk in the log as well as return false.
    EXPECT_NE(std::string(log.Text(), log.Length()).find("SCPT"), std::string::npos);
}

} // namespace
