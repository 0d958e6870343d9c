// Whole headless runs of a one-room package with a BGND chunk: a record
// whose entry offset is not a TPAG record refuses the package and the run
// ends with exit code 1; the same package with a sound record runs its room
// creation code and ends with 0 (the two packages differ in that word only).
// Its own program: the runs fork, which must not meet the GL threads of
// other tests.
#include "HeadlessPackageRun.h"

#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include <optional>

namespace {

class BackgroundPackageRun : public HeadlessPackageRun {
protected:
    std::string Write(const char* file, std::optional<uint32_t> entryOffset)
    {
        BytecodePackage p;
        const uint32_t show = p.Add("show_debug_message", true);
        std::vector<std::string> strings;
        p.Unit("tql_Room_room0_Create",
               "push.s \"room code ran\"\nconv.s.v\ncall.i " + std::to_string(show) + " 1\npopz.v\n", 0, strings);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "BackgroundRun";
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        std::vector<pkgw::Label> tpag = pkgw::WriteTPAG(w, {{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0}});
        pkgw::BackgroundRecord b;
        b.name = "bgRun";
        b.entry = 0;
        b.entryOffset = entryOffset;
        pkgw::WriteBGND(w, {b}, tpag);
        pkgw::RoomInfo room;
        room.name = "room0";
        room.code = 0;
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{0, 0, 0});
        w.AddStrings();
        pkgw::WriteFileBytes(Path(file), w.Build());
        return Path(file);
    }
};

TEST_F(BackgroundPackageRun, ABadBackgroundRecordEndsTheRunWithExitCode1)
{
    const std::string bad = Write("bad.win", 12345678u);
    // A game that cannot start returns 1 from WinMain, which the program's
    // main returns as its exit code.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(std::_Exit(RunWinMain({"runner", "-game", bad, "-headless", "-output", Path("bad.log")})),
                ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(ReadFile(Path("bad.log")).find("room code ran"), std::string::npos) << "nothing of the game ran";

    const std::string good = Write("good.win", std::nullopt);
    ExpectRunExits(good, Path("good.log"), 0);
    EXPECT_NE(ReadFile(Path("good.log")).find("room code ran"), std::string::npos) << ReadFile(Path("good.log"));
}

}  // namespace
