// A whole headless run of a package made by the package writer whose room
// creation code calls every file-system, legacy-file, program, parameter and
// archive builtin and prints what they give; the test compares the log and
// what the run left on disk: the save area's files, the argument vectors the
// started programs recorded, and no temporary folder.
#include "HeadlessPackageRun.h"

#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace {

// The fixture composes one code unit as bytecode text, packs it into a package with a single room,
// and leaves it to the test to run that package in a child process. Nothing in the text is
// executed while it is built; the results come back through the log and the files on disk. The
// order of the steps matters, because later ones use files and folders that earlier ones made.
class FileSystemRun : public HeadlessPackageRun {
protected:
    std::string Write()
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> fn;
        // A builtin called below must be in this list. The map's subscript gives 0 for an unknown
        // name, so a missing entry would quietly call whatever has index 0.
        for (const char* f :
             {"show_debug_message", "file_open_write", "file_write_string", "file_writeln", "file_write_real",
              "file_close", "file_open_append", "file_open_read", "file_read_string", "file_read_real", "file_readln",
              "file_eof", "file_exists", "file_copy", "file_rename", "file_delete", "directory_create",
              "directory_exists", "directory_destroy", "file_find_first", "file_find_next", "file_find_close",
              "file_attributes", "filename_name", "filename_path", "filename_dir", "filename_drive", "filename_ext",
              "filename_change_ext", "parameter_count", "parameter_string", "environment_get_variable", "zip_unzip",
              "execute_program", "execute_shell"})
            fn[f] = p.Add(f, true);
        const uint32_t temp = p.Add("temp_directory", false, -6, 0);

        std::string c;
        // Escapes backslashes and quotes so that a literal survives the assembler's own string
        // syntax: C:\x goes into the text as "C:\\x". Other characters pass unchanged.
        auto quote = [](const std::string& s) {
            std::string out = "\"";
            for (char ch : s) {
                if (ch == '\\' || ch == '"') out.push_back('\\');
                out.push_back(ch);
            }
            return out + "\"";
        };
        // std::to_string writes six decimals, so 3.14159 becomes 3.141590 and finer digits would
        // be lost.
        auto num = [&](double d) { c += "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        auto str = [&](const std::string& s) { c += "push.s " + quote(s) + "\nconv.s.v\n"; };
        // The arguments must already be on the stack, pushed last one first, and n must match
        // their number. The call leaves one value, which drop or show has to take off again.
        auto call = [&](const char* f, int n) { c += "call.i " + std::to_string(fn[f]) + " " + std::to_string(n) + "\n"; };
        auto drop = [&] { c += "popz.v\n"; };
        // Uses the value on top of the stack as the argument of show_debug_message, so a call
        // followed by show prints that call's result on its own log line.
        auto show = [&] {
            call("show_debug_message", 1);
            drop();
        };
        auto line = [&](const char* label) { str(std::string("-- ") + label), show(); };

        line("legacy");
        // The legacy calls take no file handle after the open, so each file_close has to come
        // before the next open.
        str("legacy.txt"), call("file_open_write", 1), drop();
        str("pi"), call("file_write_string", 1), drop();
        call("file_writeln", 0), drop();
        num(3.14159), call("file_write_real", 1), drop();
        call("file_close", 0), drop();
        str("legacy.txt"), call("file_open_append", 1), drop();
        call("file_writeln", 0), drop();
        str("end"), call("file_write_string", 1), drop();
        call("file_close", 0), drop();
        str("legacy.txt"), call("file_open_read", 1), drop();
        call("file_read_string", 0), show();
        call("file_read_real", 0), show();
        call("file_read_string", 0), show();
        call("file_eof", 0), show();
        call("file_readln", 0), show();
        call("file_eof", 0), show();
        call("file_close", 0), drop();

        line("files");
        for (const char* name : {"legacy.txt", "gamefile.txt", "none.txt"}) str(name), call("file_exists", 1), show();
        // Copies gamefile.txt to copy.txt. The logged result is 0 although the copy is made: the
        // second rename below finds copy.txt and gives 1. The first rename gives 0 because
        // legacy.txt already exists.
        str("copy.txt"), str("gamefile.txt"), call("file_copy", 2), show();
        str("legacy.txt"), str("copy.txt"), call("file_rename", 2), show();
        str("moved.txt"), str("copy.txt"), call("file_rename", 2), show();
        str("moved.txt"), call("file_delete", 1), show();
        str("moved.txt"), call("file_exists", 1), show();
        num(0), str("legacy.txt"), call("file_attributes", 2), show();

        line("folders");
        // Creating d1/d2 makes d1 as well, and destroying d1 takes d2 with it. The folder kept
        // stays behind because the find step looks for it.
        str("d1/d2"), call("directory_create", 1), show();
        str("d1"), call("directory_exists", 1), show();
        str("d1"), call("directory_destroy", 1), drop();
        str("d1"), call("directory_exists", 1), show();
        str("kept"), call("directory_create", 1), show();

        line("find");
        // Expects legacy.txt from the save area, then gamefile.txt from the game folder, then an
        // empty string once the matches run out. The search with 16 has to meet the folder kept
        // first.
        num(0), str("*.txt"), call("file_find_first", 2), show();
        for (int i = 0; i < 2; ++i) call("file_find_next", 0), show();
        call("file_find_close", 0), drop();
        num(16), str("*"), call("file_find_first", 2), show();
        call("file_find_close", 0), drop();

        line("names");
        for (const char* f : {"filename_name", "filename_path", "filename_dir", "filename_drive", "filename_ext"})
            str("C:\\x\\y.txt"), call(f, 1), show();
        // The extension is cut at the last dot anywhere in the name, even in a folder: C:\a.b\file
        // with .txt gives C:\a.txt. A dot is added only where the name had none, so readme with
        // txt gives readme.txt but file.png with jpg gives filejpg.
        struct Change {
            const char* name;
            const char* ext;
        } changes[] = {{"C:\\a.b\\file", ".txt"}, {"readme", "txt"}, {"readme", ".txt"}, {"file.png", "jpg"}};
        for (const Change& ch : changes) str(ch.ext), str(ch.name), call("filename_change_ext", 2), show();

        line("parameters");
        call("parameter_count", 0), show();
        num(-1), call("parameter_string", 1), show();
        // The count is left on the stack as the index, which asks for parameter 6 of 6, one past
        // the end. Like index -1, it gives an empty string.
        call("parameter_count", 0), call("parameter_string", 1), show();
        num(1), call("parameter_string", 1), show();
        str("TQL_RUN_VARIABLE"), call("environment_get_variable", 1), show();

        line("archive");
        str("unz"), str("basic.zip"), call("zip_unzip", 2), show();

        line("programs");
        // The 1 pushed first is the wait argument, so the record is complete when the call
        // returns. The argument text mixes quotes, shell syntax and a double backslash to show
        // that no shell interprets it.
        num(1), str("one \"two three\" $(x);y back\\\\slash"), str(Path("record.sh")), call("execute_program", 3), show();
        str(""), str("-doc.txt"), call("execute_shell", 2), show();
        num(1), str(""), str(Path("missing/program")), call("execute_program", 3), show();

        line("temp");
        // temp_directory is a variable, so it is pushed instead of called.
        c += "push.b.v self." + std::to_string(temp) + "\n";
        show();

        // Unit collects the literals of the text in strings, and they are interned in the writer
        // before the code is written. The room refers to this unit by its index, 0.
        std::vector<std::string> strings;
        p.Unit("tql_Room_room0_Create", c, 0, strings);

        pkgw::PackageWriter w;
        BytecodePackage::InternStrings(w, strings);
        pkgw::Gen8Info g;
        // The game's name becomes the name of its save folder, which the test reads under
        // xdg/FileSystemGame.
        g.gameName = "FileSystemGame";
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::RoomInfo room;
        room.name = "room0";
        room.code = 0;
        pkgw::WriteROOM(w, {room});
        p.WriteCode(w, pkgw::VariableHeader{0, 0, 0});
        w.AddStrings();
        pkgw::WriteFileBytes(Path("game/fs.win"), w.Build());
        return Path("game/fs.win");
    }

    // A script that records the arguments it receives (NUL-ended fields).
    void WriteRecorder(const std::string& name)
    {
        // The fields go to a .part file that is renamed at the end, so an .out file that exists is
        // complete. The test's wait for the opener relies on this.
        WriteFile(name, "#!/bin/sh\n"
                        ": > \"$0.part\"\n"
                        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$0.part\"; done\n"
                        "mv \"$0.part\" \"$0.out\"\n");
        chmod(Path(name).c_str(), 0755);
    }
};

// Each NUL ends a field, so an empty argument is kept: "a", NUL, NUL gives "a" and "". Bytes after
// the last NUL are dropped.
std::vector<std::string> Fields(const std::string& bytes)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

TEST_F(FileSystemRun, EveryBuiltinOnDiskAndInTheLog)
{
    GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this test's folder
    std::filesystem::create_directories(Path("game"));
    std::filesystem::create_directories(Path("tmp"));
    const std::string game = Write();
    WriteFile("game/gamefile.txt", "from the game folder");
    WriteFile("game/basic.zip", ReadFile(std::string(RUNNER_TEST_DATA) + "/files/zip/basic.zip"));
    WriteRecorder("record.sh");
    WriteRecorder("bin/xdg-open");
    const std::string out = Path("out.log");
    // The environment and the working directory change only in the child. Exit code 4 means chdir
    // failed and 3 that RunWinMain returned, so neither can pass for the expected 0. The bin
    // folder goes first on PATH so that the recording xdg-open is found ahead of an installed one.
    EXPECT_EXIT(
        {
            setenv("TMPDIR", Path("tmp").c_str(), 1);
            setenv("TQL_RUN_VARIABLE", "run value", 1);
            const char* path = std::getenv("PATH");
            setenv("PATH", (Path("bin") + ":" + (path ? path : "")).c_str(), 1);
            if (chdir(Path("game").c_str()) != 0) std::_Exit(4);
            RunWinMain({"runner", "-game", game, "-headless", "-output", out});
            std::_Exit(3);  // never reached
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = ReadFile(out);
    const std::string save = Path("xdg") + "/FileSystemGame/";
    // Each block starts with its label and must appear unbroken, so a missing or additional line
    // within it fails the check.
    auto expect = [&](const std::string& block) { EXPECT_NE(text.find(block), std::string::npos) << block << "\n" << text; };
    expect("-- legacy\npi\n3.14\n\n0\nend\n1\n");
    expect("-- files\n1\n1\n0\n0\n0\n1\n1\n0\n32\n");
    expect("-- folders\n1\n1\n0\n1\n");
    expect("-- find\nlegacy.txt\ngamefile.txt\n\nkept\n");
    expect("-- names\ny.txt\nC:\\x\\\nC:\\x\nC:\n.txt\nC:\\a.txt\nreadme.txt\nreadme.txt\nfilejpg\n");
    expect("-- parameters\n6\n\n\n-game\nrun value\n");
    expect("-- archive\n3\n");
    expect("-- programs\n0\n0\n-1\n");

    // The real is stored ten characters wide with four decimals: 3.14159 becomes four spaces and
    // 3.1416. Lines end in CR LF.
    EXPECT_EQ(ReadFile(save + "legacy.txt"), "pi\r\n    3.1416\r\nend");
    EXPECT_EQ(ReadFile(save + "unz/sub/b.txt"), "beta\n");
    EXPECT_FALSE(std::filesystem::exists(save + "moved.txt"));
    EXPECT_FALSE(std::filesystem::exists(save + "d1"));
    EXPECT_EQ(Fields(ReadFile(Path("record.sh.out"))),
              (std::vector<std::string>{"one", "two three", "$(x);y", "back\\\\slash"}));
    // The shell's document went to the opener, which may still be finishing.
    for (int i = 0; i < 10000 && !std::filesystem::exists(Path("bin/xdg-open.out")); ++i) usleep(1000);
    // The name begins with a dash, so it reaches the opener as ./-doc.txt and cannot be read as an
    // option.
    EXPECT_EQ(Fields(ReadFile(Path("bin/xdg-open.out"))), (std::vector<std::string>{"./-doc.txt"}));

    // The temporary folder existed during the run and is gone.
    const size_t at = text.find("-- temp\n");
    ASSERT_NE(at, std::string::npos) << text;
    // The 8 skips the label "-- temp" and its line end. Only the beginning of the path is
    // compared, since the rest is not known in advance.
    EXPECT_EQ(text.compare(at + 8, Path("tmp/tq_ttt_").size(), Path("tmp/tq_ttt_")), 0) << text.substr(at);
    EXPECT_TRUE(std::filesystem::is_empty(Path("tmp")));
}

}  // namespace
