// A whole headless run of a package made by the package writer whose room
// creation code writes a text file and a binary file, closes them, opens them
// again, reads back and prints what it read; the test compares the log and
// the exact bytes left in the save area.
#include "HeadlessPackageRun.h"

#include "BytecodePackage.h"
#include "PackageWriter.h"
#include "RoomWriter.h"

#include <cstdlib>
#include <map>

namespace {

// Builds a package file on disk from bytecode text and leaves running it to the test body; paths
// come from the base fixture.
class FilePackageRun : public HeadlessPackageRun {
protected:
    // Registers every name first, because the instruction text refers to functions and variables
    // by the index that Add returned. The text is then assembled in run order and handed over as
    // one unit.
    std::string Write()
    {
        BytecodePackage p;
        std::map<std::string, uint32_t> fn;
        for (const char* f :
             {"show_debug_message", "file_text_open_write", "file_text_write_string", "file_text_writeln",
              "file_text_write_real", "file_text_close", "file_text_open_read", "file_text_read_string",
              "file_text_readln", "file_text_read_real", "file_text_eof", "file_bin_open", "file_bin_write_byte",
              "file_bin_seek", "file_bin_close", "file_bin_size", "file_bin_read_byte", "file_text_open_append"})
            fn[f] = p.Add(f, true);
        std::map<std::string, uint32_t> var;
        int slot = 0;
        // "t" gets slot 0 and "b" slot 1, so the map's size, 2, also serves below as the number of
        // globals.
        for (const char* v : {"t", "b"}) var[v] = p.Add(v, false, -5, slot++);

        std::string c;
        // to_string prints six decimals, so 1234.5678 becomes "push.d 1234.567800".
        auto num = [&](double d) { c += "push.d " + std::to_string(d) + "\nconv.d.v\n"; };
        auto str = [&](const char* s) { c += std::string("push.s \"") + s + "\"\nconv.s.v\n"; };
        auto get = [&](const char* v) { c += "push.v global." + std::to_string(var[v]) + "\n"; };
        auto set = [&](const char* v) { c += "pop.v.v global." + std::to_string(var[v]) + "\n"; };
        // A name absent from the list above would be inserted here with index 0 and call the wrong
        // function, so add new builtins there first.
        auto call = [&](const char* f, int n) { c += "call.i " + std::to_string(fn[f]) + " " + std::to_string(n) + "\n"; };
        // Every call leaves a result on the stack; one that is neither stored nor shown has to be
        // popped.
        auto drop = [&] { c += "popz.v\n"; };
        // Takes no value of its own: the result of the call before it is still on the stack and
        // becomes the argument.
        auto show = [&] {
            call("show_debug_message", 1);
            drop();
        };
        // Arguments are pushed last first.
        str("notes.txt"), call("file_text_open_write", 1), set("t");
        str("first line"), get("t"), call("file_text_write_string", 2), drop();
        get("t"), call("file_text_writeln", 1), drop();
        // More decimals than are kept: both the file and the log are expected to hold 1234.57.
        num(1234.5678), get("t"), call("file_text_write_real", 2), drop();
        get("t"), call("file_text_writeln", 1), drop();
        get("t"), call("file_text_close", 1), drop();
        str("notes.txt"), call("file_text_open_append", 1), set("t");
        // No line break follows, so reading this text reaches the end of the file and
        // file_text_eof gives 1.
        str("last"), get("t"), call("file_text_write_string", 2), drop();
        get("t"), call("file_text_close", 1), drop();

        str("notes.txt"), call("file_text_open_read", 1), set("t");
        get("t"), call("file_text_read_string", 1), show();
        get("t"), call("file_text_readln", 1), drop();
        get("t"), call("file_text_read_real", 1), show();
        get("t"), call("file_text_readln", 1), drop();
        get("t"), call("file_text_read_string", 1), show();
        get("t"), call("file_text_eof", 1), show();
        get("t"), call("file_text_close", 1), drop();

        num(1), str("data.bin"), call("file_bin_open", 2), set("b");
        // Too large for a byte: 300 - 256 = 44 is what gets stored.
        num(300), get("b"), call("file_bin_write_byte", 2), drop();
        // The first write left the position at 1. Jumping to 10 skips offsets 1 to 9, which must
        // come out as zeros, and the next write makes the size 11.
        num(10), get("b"), call("file_bin_seek", 2), drop();
        num(7), get("b"), call("file_bin_write_byte", 2), drop();
        get("b"), call("file_bin_close", 1), drop();
        num(0), str("data.bin"), call("file_bin_open", 2), set("b");
        get("b"), call("file_bin_size", 1), show();
        get("b"), call("file_bin_read_byte", 1), show();
        // The read before this moved to offset 1; the seek goes past the zeros to the 7.
        num(10), get("b"), call("file_bin_seek", 2), drop();
        get("b"), call("file_bin_read_byte", 1), show();
        get("b"), call("file_bin_close", 1), drop();

        std::vector<std::string> strings;
        // Has to come before the game is written, since the same strings list is passed on to that
        // call.
        p.Unit("tql_Room_room0_Create", c, 0, strings);

        p.WriteOneRoomGame(Path("files.win"), "FileGame", strings, int32_t(var.size()));
        return Path("files.win");
    }
};

TEST_F(FilePackageRun, WritesClosesReopensAndReadsBack)
{
    const std::string game = Write();
    const std::string out = Path("out.log");
    ExpectRunExits(game, out, 0);
    const std::string text = ReadFile(out);
    // The text file's first line, its number, the appended line and the end;
    // the binary file's size, its first byte and the byte after the gap.
    EXPECT_NE(text.find("first line\n1234.57\nlast\n1\n11\n44\n7\n"), std::string::npos) << text;
    // The search above accepts the expected lines anywhere in the log, so errors around them need
    // their own check.
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;

    // The folder name must match the game name given to WriteOneRoomGame.
    const std::string save = Path("xdg") + "/FileGame/";
    EXPECT_EQ(ReadFile(save + "notes.txt"), "first line\r\n1234.57 \r\nlast");
    std::string bytes(11, '\0');
    bytes[0] = 44;
    bytes[10] = 7;
    EXPECT_EQ(ReadFile(save + "data.bin"), bytes);
}

}  // namespace
