// A whole headless run of a package whose room creation code hands the file
// builtins the files a hostile download would bring: an archive outside the
// save area and the game folder named by its own path, an archive of zeros
// that unpacks to 64 MB, one whose names share one body, a temporary-folder
// location whose sibling shares its first letters. The test compares what
// the builtins answered and what the run left on disk.
#include "HeadlessPackageRun.h"

#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"
#include "files/IBuffer.h"

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

class HostileFilesRun : public HeadlessPackageRun {
protected:
    std::string Write(const std::string& outsideArchive)
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> fn;
        for (const char* f : {"show_debug_message", "zip_unzip", "buffer_create", "buffer_save",
                              "buffer_async_group_option", "file_exists"})
            fn[f] = p.Add(f, true);
        const uint32_t temp = p.Add("temp_directory", false, -6, 0);

        std::string c;
        auto quote = [](const std::string& s) {
            std::string out = "\"";
            for (char ch : s) {
                if (ch == '\\' || ch == '"') out.push_back('\\');
                out.push_back(ch);
            }
            return out + "\"";
        };
        auto num = [&](double d) { c += "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        auto str = [&](const std::string& s) { c += "push.s " + quote(s) + "\nconv.s.v\n"; };
        auto call = [&](const char* f, int n) { c += "call.i " + std::to_string(fn[f]) + " " + std::to_string(n) + "\n"; };
        auto show = [&] {
            call("show_debug_message", 1);
            c += "popz.v\n";
        };
        // temp_directory + rest, the operands pushed left first.
        auto inTemp = [&](const std::string& rest) {
            c += "push.b.v self." + std::to_string(temp) + "\n";
            str(rest);
            c += "add.v.v\n";
        };

        str("-- archives"), show();
        str("esc"), str(outsideArchive), call("zip_unzip", 2), show();
        str("b"), str("bomb.zip"), call("zip_unzip", 2), show();
        str("o"), str("overlap.zip"), call("zip_unzip", 2), show();
        str("ok"), str("basic.zip"), call("zip_unzip", 2), show();
        str("-- temp"), show();
        inTemp(""), str("temprloc"), call("buffer_async_group_option", 2), c += "popz.v\n";
        // The run's first buffer is buffer 0.
        num(1), num(buffer_fixed), num(8), call("buffer_create", 3), c += "popz.v\n";
        inTemp("X/out.bin"), num(0), call("buffer_save", 2), c += "popz.v\n";
        inTemp("/in/out.bin"), num(0), call("buffer_save", 2), c += "popz.v\n";
        inTemp("X/out.bin"), call("file_exists", 1), show();
        inTemp("/in/out.bin"), call("file_exists", 1), show();
        str("-- end"), show();

        std::vector<std::string> strings;
        p.Unit("tql_Room_room0_Create", c, 0, strings);
        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        g.gameName = "HostileFilesGame";
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::RoomInfo room;
        room.name = "room0";
        room.code = 0;
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{0, 0, 0});
        w.AddStrings();
        pkgw::WriteFileBytes(Path("game/hostile.win"), w.Build());
        return Path("game/hostile.win");
    }
};

std::string ZipCase(const char* name) { return std::string(RUNNER_TEST_DATA) + "/files/zip/" + name; }

TEST_F(HostileFilesRun, RefusedArchivesAndSiblingsOfTheTemporaryFolderLeaveNothing)
{
    GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this test's folder
    std::filesystem::create_directories(Path("game"));
    std::filesystem::create_directories(Path("tmp"));
    const std::string outside = Path("elsewhere/outside.zip");
    WriteFile("elsewhere/outside.zip", ReadFile(ZipCase("basic.zip")));
    for (const char* name : {"bomb.zip", "overlap.zip", "basic.zip"})
        WriteFile(std::string("game/") + name, ReadFile(ZipCase(name)));
    WriteFile("alsoft.conf", "[general]\ndrivers = null\n");
    const std::string game = Write(outside);
    const std::string out = Path("out.log");
    EXPECT_EXIT(
        {
            setenv("ALSOFT_CONF", Path("alsoft.conf").c_str(), 1);
            setenv("TMPDIR", Path("tmp").c_str(), 1);
            if (chdir(Path("game").c_str()) != 0) std::_Exit(4);
            RunWinMain({"runner", "-game", game, "-headless", "-output", out});
            std::_Exit(3);  // never reached
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = ReadFile(out);
    auto expect = [&](const std::string& block) { EXPECT_NE(text.find(block), std::string::npos) << block << "\n" << text; };
    expect("-- archives\n0\n0\n0\n3\n");
    expect("-- temp\n0\n1\n-- end\n");

    const std::string save = Path("xdg") + "/HostileFilesGame/";
    for (const char* refused : {"esc", "b", "o"}) EXPECT_FALSE(std::filesystem::exists(save + refused)) << refused;
    EXPECT_EQ(ReadFile(save + "ok/sub/b.txt"), "beta\n");
    // Nothing beside the temporary folder: the run's own folder went at its
    // end, and no sibling of it was made.
    EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
}

}  // namespace
