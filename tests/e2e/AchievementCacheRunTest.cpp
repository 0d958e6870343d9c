// Whole runs of the runner with an achievement cache file in the game's save
// folder: the cache is read during the run and written back at shut-down, so
// a file ends the run holding exactly its whole entries (a cut-off last one
// dropped), and a run without a file leaves none behind.
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "harness/CaptureRunFixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string LE32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint32_t(v) >> (8 * i));
    return s;
}

std::string Entry(int32_t kind, const std::string& name, int32_t value)
{
    return LE32(kind) + name + std::string(1, '\0') + LE32(value);
}

struct CacheCase {
    const char* name;
    bool fileBefore;
    std::string before;
    std::string after;   // expected file after the run ("" with fileAfter false: none)
    bool fileAfter;
};
void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.name; }

const std::string kWhole = Entry(1, "best", 120) + Entry(2, "firstpair", 0);
const CacheCase kCases[] = {
    {"whole_file", true, kWhole, kWhole, true},
    {"cut_off_entry", true, kWhole + LE32(3) + "allp", kWhole, true},
    {"no_file", false, "", "", false},
};

class AchievementCacheRun : public CaptureRunTest<::testing::TestWithParam<CacheCase>> {
protected:
    std::string FolderName() const override
    {
        return std::string("e2e_cache_") + std::to_string(getpid()) + "_" + GetParam().name;
    }
    std::string CacheFile() const { return Path("xdg/CacheRun/playerachievementcache.dat"); }

    std::string WritePackage()
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "CacheRun";
        g.displayName = "Cache Run";
        g.windowWidth = 64;
        g.windowHeight = 48;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::RoomInfo room;
        room.name = "room_only";
        room.width = 64;
        room.height = 48;
        room.speed = 60;
        pkgw::WriteROOM(w, {room});
        w.AddStrings();
        pkgw::WriteFileBytes(Path("game.win"), w.Build());
        return Path("game.win");
    }
};

TEST_P(AchievementCacheRun, TheCacheIsCarriedToTheNextRun)
{
    const CacheCase& c = GetParam();
    if (c.fileBefore) {
        std::filesystem::create_directories(Path("xdg/CacheRun"));
        std::ofstream(CacheFile(), std::ios::binary) << c.before;
    }
    const std::string game = WritePackage();
    const int code = RunProcess({E2E_CAPTURE_RUNNER, "3", Path("frame3.png"), "-game", game});
    ASSERT_EQ(code, 0) << Log();
    EXPECT_EQ(Log().find("not allowing save"), std::string::npos) << Log();
    ASSERT_EQ(std::filesystem::exists(CacheFile()), c.fileAfter) << Log();
    if (c.fileAfter) {
        std::ifstream f(CacheFile(), std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(SaveFolder, AchievementCacheRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CacheCase>& i) { return std::string(i.param.name); });

} // namespace
