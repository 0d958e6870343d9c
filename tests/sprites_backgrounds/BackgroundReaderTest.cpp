// The background table of a package with the loader's edge cases agrees with
// the independent Python reader (edge.expect, made by
// tests/data/backgrounds/make_edge.sh from edge.win); the same package seeds
// the BGND fuzz target.
#include "PackageWriter.h"
#include "core/Console.h"
#include "core/Package.h"
#include "graphics/GR_Texture.h"
#include "sprites/Background.h"
#include "ConsoleText.h"
#include "RunnerReset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Empty slots, equal and case-differing names, a trimmed entry, no entry, and
// every flag set.
pkgw::Bytes EdgePackage()
{
    pkgw::PackageWriter w;
    pkgw::Gen8Info g;
    g.gameName = "Edges";
    pkgw::WriteGEN8(w, g);
    // The entries are written before BGND because its records refer to the labels returned here.
    // Entry 1 is a 2 x 2 piece at (1, 1) of a 4 x 4 frame, so the trimmed and untrimmed sizes
    // differ.
    std::vector<pkgw::Label> tpag = pkgw::WriteTPAG(w, {{0, 0, 960, 540, 0, 0, 960, 540, 960, 540, 0},
                                                        {4, 4, 2, 2, 1, 1, 2, 2, 4, 4, 0}});
    std::vector<pkgw::BackgroundRecord> b(7);
    b[0].name = "bgTwin";
    b[0].entry = 0;
    // One empty slot lies in the middle and another, slot 6, at the end: the first must not shift
    // later indices, the second must still count towards the seven.
    b[1].present = false;
    b[2].name = "bgTwin";
    b[2].entry = 1;
    b[3].name = "BGTWIN";
    b[3].entry = 1;
    b[4].name = "bgNoEntry";
    b[5].name = "bgFlags";
    b[5].entry = 0;
    b[5].transparent = b[5].smooth = b[5].preload = true;
    b[6].present = false;
    pkgw::WriteBGND(w, b, tpag);
    w.AddStrings();
    return w.Build();
}

TEST(BackgroundReader, TableAgreesWithTheIndependentReader)
{
    TestSupport_ResetRunState();
    TErrStreamConsole log;
    g_DebugConsole = &log;
    const std::string dir = std::string(RUNNER_TEST_DATA) + "/backgrounds/";
    // With the variable set, both stored copies are rewritten before the comparison below. The
    // expectations in edge.expect are not touched here.
    if (std::getenv("RUNNER_WRITE_SEEDS")) {
        pkgw::WriteFileBytes(dir + "edge.win", EdgePackage());
        pkgw::WriteFileBytes(std::string(RUNNER_SOURCE_DIR) + "/tests/fuzz/corpus/fuzz_backgrounds/edge.win",
                             EdgePackage());
    }
    const pkgw::Bytes stored = pkgw::ReadFileBytes(dir + "edge.win");
    // The expectations describe the stored file, so they apply to the writer's package only while
    // the two are equal byte for byte.
    ASSERT_EQ(stored, EdgePackage()) << "edge.win is not what the writer makes now: run make_edge.sh";
    ASSERT_TRUE(Package_Adopt(stored.data(), stored.size()));
    std::string error;
    // Fills the chunk list that Find searches, so it has to run before the loader is called.
    ASSERT_TRUE(Package_Walk(g_Package.data, g_Package.size, g_Package.chunks, error)) << error;
    ASSERT_TRUE(Background_Load(*g_Package.Find(Package_Tag("BGND")), g_Package.data, g_Package.size))
        << TestSupport_ConsoleText(log);
    EXPECT_EQ(Background_Count(), 7);

    std::ifstream f(dir + "edge.expect");
    ASSERT_TRUE(f);
    std::string line;
    int checked = 0;
    // One flag per slot, set when the expectations mention it; at the end the flags are held
    // against Background_Exists.
    std::vector<bool> seen(size_t(Background_Count()), false);
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string tag, key, value;
        int index = -1;
        in >> tag >> index >> key >> value;
        if (tag != "bgnd") continue;
        const CBackground* b = Background_Data(index);
        // A fact about an empty slot stops the test here, before b is dereferenced.
        ASSERT_NE(b, nullptr) << line;
        seen[size_t(index)] = true;
        if (key == "name") EXPECT_EQ(Background_Name(index), value) << line;
        else if (key == "transparent") EXPECT_EQ(int(b->GetTransparent()), std::stoi(value)) << line;
        else if (key == "smooth") EXPECT_EQ(int(b->GetSmooth()), std::stoi(value)) << line;
        else if (key == "preload") EXPECT_EQ(int(b->GetPreload()), std::stoi(value)) << line;
        else if (key == "width") EXPECT_EQ(b->GetWidth(), std::stoi(value)) << line;
        else if (key == "height") EXPECT_EQ(b->GetHeight(), std::stoi(value)) << line;
        else if (key == "entry") {
            const TPageEntry* e = b->GetPageEntry();
            // The entry is compared as its distance from the package start, which does not depend
            // on where the bytes lie in memory; 0 stands for no entry.
            EXPECT_EQ(e ? uint32_t(reinterpret_cast<const uint8_t*>(e) - g_Package.data) : 0u,
                      uint32_t(std::stoul(value)))
                << line;
        } else {
            ADD_FAILURE() << "unknown key: " << line;
        }
        ++checked;
    }
    // Without this count an empty or shortened expectation file would pass for lack of lines to
    // disagree with. Seven slots less two empty ones leave five, so 35 facts.
    EXPECT_EQ(checked, 5 * 7) << "five backgrounds of seven facts each";
    for (int i = 0; i < Background_Count(); ++i)
        EXPECT_EQ(bool(seen[size_t(i)]), Background_Exists(i)) << "slot " << i << " empty in one reader only";

    // The table is emptied before the entry registry, since backgrounds point at entries.
    Background_Init();
    GR_TPE_ClearRegistry();
    TestSupport_ResetRunState();
}

} // namespace
