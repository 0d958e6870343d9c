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

namespace {

class HostileFilesRun : public HeadlessPackageRun {
protected:
    std::string Write(const std::string& outsideArchive)
    {
        BytecodeText t;
        const uint32_t temp = t.p.Add("temp_directory", false, -6, 0);
        // temp_directory + rest, the operands pushed left first.
        auto inTemp = [&](const std::string& rest) {
            return "push.b.v self." + std::to_string(temp) + "\n" + t.Str(rest) + "add.v.v\n";
        };
        std::string c;
        c += t.Print(t.Str("-- archives"));
        c += t.Print(t.Call("zip_unzip", {t.Str(outsideArchive), t.Str("esc")}));
        c += t.Print(t.Call("zip_unzip", {t.Str("bomb.zip"), t.Str("b")}));
        c += t.Print(t.Call("zip_unzip", {t.Str("overlap.zip"), t.Str("o")}));
        c += t.Print(t.Call("zip_unzip", {t.Str("basic.zip"), t.Str("ok")}));
        c += t.Print(t.Str("-- temp"));
        c += t.Do(t.Call("buffer_async_group_option", {t.Str("temprloc"), inTemp("")}));
        // The run's first buffer is buffer 0.
        c += t.Do(t.Call("buffer_create", {t.Num(8), t.Num(buffer_fixed), t.Num(1)}));
        c += t.Do(t.Call("buffer_save", {t.Num(0), inTemp("X/out.bin")}));
        c += t.Do(t.Call("buffer_save", {t.Num(0), inTemp("/in/out.bin")}));
        c += t.Print(t.Call("file_exists", {inTemp("X/out.bin")}));
        c += t.Print(t.Call("file_exists", {inTemp("/in/out.bin")}));
        c += t.Print(t.Str("-- end"));
        std::vector<std::string> strings;
        t.p.Unit("tql_Room_room0_Create", c, 0, strings);
        const std::string path = Path("game/hostile.win");
        t.p.WriteOneRoomGame(path, "HostileFilesGame", strings, 0);
        return path;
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
