// The binary and text file builtins as scripts call them: slots, what lands
// on disk and where, the slot checks and their messages, the 31-slot limits,
// names the save area refuses, and the family's registration table.
#include "FileFixture.h"

#include "files/Function_File.h"
#include "runtime/AsyncRequests.h"

#include <cstring>

namespace {

// Drives the builtins by name through the fixture's Call, Real and Text, then checks returned
// values, bytes on disk and collected messages against each other. An open file lives in memory,
// so the tests look at the disk only after a close, a rewrite or File_CloseAll, except where they
// check that nothing is written yet or that an append has copied its file. Several tests expect
// slot 1 from their first open, so they rely on the reset the fixture makes before each test.
// Reports and DebugLines clear what they return, so an empty result covers only the calls since
// the last look.
class FileBuiltinsTest : public FileTest {};

TEST_F(FileBuiltinsTest, BinaryBytesRoundTrip)
{
    const double slot = Real("file_bin_open", {"data/b.bin", 1});
    ASSERT_GE(slot, 1);
    // The values cover the conversion to a byte: 300 keeps 300 - 256 = 44, -1 becomes 255, 65
    // stays, and 255.9 loses its fraction instead of rounding up to 256, which would store 0.
    for (double v : {300.0, -1.0, 65.0, 255.9}) Call("file_bin_write_byte", {slot, v});
    EXPECT_EQ(Real("file_bin_position", {slot}), 4);
    EXPECT_EQ(Real("file_bin_size", {slot}), 4);
    EXPECT_FALSE(Exists(Save("data/b.bin")));   // nothing on disk before the close
    Call("file_bin_close", {slot});
    EXPECT_EQ(Get(Save("data/b.bin")), std::string("\x2C\xFF\x41\xFF", 4));   // 300 stores 44

    const double r = Real("file_bin_open", {"data/b.bin", 0});
    ASSERT_GE(r, 1);
    EXPECT_EQ(Real("file_bin_read_byte", {r}), 44);
    EXPECT_EQ(Real("file_bin_read_byte", {r}), 255);
    // Two reads have left the position at 2, so this seek skips the 'A' and lands on the last
    // byte; the read after it brings the position to the size, 4.
    Call("file_bin_seek", {r, 3});
    EXPECT_EQ(Real("file_bin_read_byte", {r}), 255);
    // Two of the three reads so far returned a stored 255. No report here shows that such a byte
    // is not taken for the end of the file.
    EXPECT_EQ(Reports(), "");
    EXPECT_EQ(Real("file_bin_read_byte", {r}), 0);   // at the end
    EXPECT_NE(Reports().find("Error reading byte."), std::string::npos);
    Call("file_bin_write_byte", {r, 9});             // read-only: nothing, silently
    EXPECT_EQ(Reports(), "");
    EXPECT_EQ(Real("file_bin_size", {r}), 4);
    Call("file_bin_close", {r});
    // Same bytes as before the refused write, so closing a mode 0 slot changed nothing on disk.
    EXPECT_EQ(Get(Save("data/b.bin")), std::string("\x2C\xFF\x41\xFF", 4));
}

TEST_F(FileBuiltinsTest, BinaryModes)
{
    // Mode 0 of a missing file: -1 and the console line, the slot stays free.
    EXPECT_EQ(Real("file_bin_open", {"nope.bin", 0}), -1);
    // DebugLines is compared whole, so a second console line from the failed open would fail the
    // test as well.
    EXPECT_EQ(DebugLines(), "Error opening binary file nope.bin\n");
    EXPECT_FALSE(g_BinaryFileOpen[1]);

    // Seek to 10 in a new file, one byte: an 11-byte file with ten zeros first.
    const double w = Real("file_bin_open", {"gap.bin", 1});
    // Getting slot 1 proves that the failed open before it used none up.
    EXPECT_EQ(w, 1);
    // The global holds the mode text of the latest open: mode 1 gives "wb" here and mode 2 gives
    // "rw" further down.
    EXPECT_STREQ(g_BinaryFileModeText, "wb");
    Call("file_bin_seek", {w, 10});
    Call("file_bin_write_byte", {w, 1});
    EXPECT_EQ(Real("file_bin_read_byte", {w}), 0);   // write-only
    EXPECT_NE(Reports().find("Error reading byte."), std::string::npos);
    Call("file_bin_close", {w});
    EXPECT_EQ(Get(Save("gap.bin")), std::string(10, '\0') + "\x01");

    // Mode 2 of a file only in the game folder: read there, written back
    // whole into the save area.
    Put(Game("g.bin"), "ABCD");
    const double rw = Real("file_bin_open", {"g.bin", 2});
    EXPECT_STREQ(g_BinaryFileModeText, "rw");
    EXPECT_EQ(Real("file_bin_read_byte", {rw}), 'A');
    // Reads and writes share one position. The read of 'A' moved it to 1, so this byte replaces
    // 'B' and the saved copy becomes AbCD.
    Call("file_bin_write_byte", {rw, 'b'});
    Call("file_bin_close", {rw});
    EXPECT_EQ(Get(Game("g.bin")), "ABCD");
    EXPECT_EQ(Get(Save("g.bin")), "AbCD");

    // Mode 1 replaces the save-area copy, which is now the one found.
    const double again = Real("file_bin_open", {"g.bin", 1});
    // Both folders hold a g.bin by now, yet the size is 0: mode 1 starts empty whatever content
    // exists.
    EXPECT_EQ(Real("file_bin_size", {again}), 0);
    Call("file_bin_write_byte", {again, 'z'});
    Call("file_bin_close", {again});
    EXPECT_EQ(Get(Save("g.bin")), "z");
}

TEST_F(FileBuiltinsTest, SeekBeyondTheBufferCapWritesNothing)
{
    Put(Save("cap.bin"), "abc");
    const double s = Real("file_bin_open", {"cap.bin", 2});
    // The first value is the largest 32-bit int, and the other two do not fit one and must be held
    // at it. Wrapped, 3e9 would become 3e9 - 4294967296 = -1294967296, which a seek turns into 0,
    // and the next write would then overwrite the 'a'.
    for (double to : {2147483647.0, 3e9, 1e300}) {
        Call("file_bin_seek", {s, to});
        EXPECT_EQ(Real("file_bin_position", {s}), 2147483647) << to;   // never wrapped to the start
        // A byte at this position would need a buffer of 2147483648 bytes. The write is dropped
        // without a report and the size stays 3, where a normal write past the end would fill the
        // gap with zeros.
        Call("file_bin_write_byte", {s, 'x'});
        EXPECT_EQ(Real("file_bin_size", {s}), 3) << to;
    }
    // A negative target is held at 0, so the position stays within 0 to 2147483647 at both ends.
    Call("file_bin_seek", {s, -5});
    EXPECT_EQ(Real("file_bin_position", {s}), 0);
    Call("file_bin_close", {s});
    // The slot was opened for writing, so the close writes the content back; equal bytes mean none
    // of the three writes reached the buffer.
    EXPECT_EQ(Get(Save("cap.bin")), "abc");
    EXPECT_EQ(Reports(), "");
}

TEST_F(FileBuiltinsTest, RewriteWritesBackAndStartsEmpty)
{
    Put(Save("r.bin"), "1234");
    const double s = Real("file_bin_open", {"r.bin", 2});
    // Position 4 is the size of "1234", so the next byte is appended rather than replacing one.
    Call("file_bin_seek", {s, 4});
    Call("file_bin_write_byte", {s, '5'});
    // The rewrite acts like a close followed by a mode 1 open in the same slot: the five bytes go
    // to disk first, then the buffer is emptied and the position returns to 0.
    Call("file_bin_rewrite", {s});
    EXPECT_EQ(Get(Save("r.bin")), "12345");   // what was written so far
    EXPECT_EQ(Real("file_bin_size", {s}), 0);
    EXPECT_EQ(Real("file_bin_position", {s}), 0);
    EXPECT_EQ(Real("file_bin_read_byte", {s}), 0);   // mode 1 now
    Reports();
    Call("file_bin_write_byte", {s, 'n'});
    Call("file_bin_close", {s});
    // The second write-back replaces the first, so nothing of "12345" is left behind the new
    // single byte.
    EXPECT_EQ(Get(Save("r.bin")), "n");
}

TEST_F(FileBuiltinsTest, TextReadSequence)
{
    // Eight bytes: abc at 0 to 2, the break at 3 and 4, def at 5 to 7. The calls below walk
    // through them in order, so each expectation depends on the position the previous call left.
    Put(Save("t.txt"), "abc\r\ndef");
    const double f = Real("file_text_open_read", {"t.txt"});
    ASSERT_GE(f, 1);
    EXPECT_EQ(Text("file_text_read_string", {f}), "abc");
    // The position is 3, on the carriage return, which already counts as the end of a line.
    EXPECT_TRUE(Real("file_text_eoln", {f}));
    EXPECT_FALSE(Real("file_text_eof", {f}));
    EXPECT_EQ(Text("file_text_read_string", {f}), "");   // stays at the break
    // Only readln consumes the break, and it returns it too. The position goes from 3 to 5, which
    // lets the next read_string reach def.
    EXPECT_EQ(Text("file_text_readln", {f}), "\r\n");
    EXPECT_EQ(Text("file_text_read_string", {f}), "def");
    EXPECT_TRUE(Real("file_text_eof", {f}));
    // Reading at the end gives empty strings and no report, unlike file_bin_read_byte.
    EXPECT_EQ(Text("file_text_readln", {f}), "");
    EXPECT_EQ(Text("file_text_read_string", {f}), "");
    EXPECT_TRUE(Real("file_text_eof", {f}));
    Call("file_text_close", {f});
    EXPECT_EQ(Reports(), "");
}

TEST_F(FileBuiltinsTest, TextReadersTable)
{
    struct Case {
        std::string content;
        const char* reader;
        std::string expect;
    };
    // The literals are split after \xFF because a hex escape takes every hex digit that follows,
    // and the 'b' would otherwise become part of it.
    const Case kCases[] = {
        {"a\xFF" "b\n", "file_text_read_string", "ab"},      // the end marker's value is never kept
        {"a\xFF" "b\n", "file_text_readln", "a\xFF" "b\n"},
        {"x\ry", "file_text_read_string", "x"},
        {"x\ry", "file_text_readln", "x\ry"},                // only a line feed ends a line
        {"\xEF\xBB\xBFhead\n", "file_text_read_string", "head"},   // the mark is skipped
        {"", "file_text_readln", ""},
        {"no break", "file_text_readln", "no break"},
        {std::string("a\0b\n", 4), "file_text_readln", "a"}, // a text ends at a zero byte
    };
    for (const Case& c : kCases) {
        // The same file is replaced for each row. This works because the previous row closed its
        // slot and a read handle writes nothing back.
        Put(Save("r.txt"), c.content);
        const double f = Real("file_text_open_read", {"r.txt"});
        EXPECT_EQ(Text(c.reader, {f}), c.expect) << c.reader << " " << c.content;
        Call("file_text_close", {f});
    }
    // One text exercises the number parser: blanks are skipped, 12.5e1 gives 12.5 * 10 = 125, and
    // the 'x' stops the parse without being consumed, so read_string still finds it.
    const double n = Real("file_text_open_from_string", {"  12.5e1x\n-3 4"});
    EXPECT_EQ(Real("file_text_read_real", {n}), 125);
    EXPECT_EQ(Text("file_text_read_string", {n}), "x");
    EXPECT_EQ(Real("file_text_read_real", {n}), -3);   // across the line break
    EXPECT_EQ(Real("file_text_read_real", {n}), 4);
    // With no number left the result is 0, the same value a stored 0 would give; a script has to
    // ask file_text_eof to tell them apart.
    EXPECT_EQ(Real("file_text_read_real", {n}), 0);
    EXPECT_TRUE(Real("file_text_eof", {n}));
    Call("file_text_close", {n});
    EXPECT_EQ(Reports(), "");
}

TEST_F(FileBuiltinsTest, TextWriting)
{
    const double f = Real("file_text_open_write", {"sub/w.txt"});
    ASSERT_GE(f, 1);
    EXPECT_TRUE(std::filesystem::is_directory(Save("sub")));   // folders made at the open
    // A bare line feed inside the string becomes a carriage return and a line feed on disk, the
    // same break that writeln adds.
    Call("file_text_write_string", {f, "one\ntwo"});
    Call("file_text_writeln", {f});
    Call("file_text_write_real", {f, 1.5});
    // Each real is followed by one blank and keeps six significant digits, so 1234.5678 is stored
    // as 1234.57 and 1e20 as 1e+20. Reading such a file back does not restore the exact number.
    Call("file_text_write_real", {f, 1234.5678});
    Call("file_text_write_real", {f, 1e20});
    Call("file_text_write_real", {f, -0.25});
    Call("file_text_writeln", {f});
    // The open made the folder but not the file, which appears at the close.
    EXPECT_FALSE(Exists(Save("sub/w.txt")));
    Call("file_text_close", {f});
    EXPECT_EQ(Get(Save("sub/w.txt")), "one\r\ntwo\r\n1.5 1234.57 1e+20 -0.25 \r\n");
    EXPECT_EQ(Reports(), "");

    // "w" replaces; append keeps and adds at the end.
    const double a = Real("file_text_open_append", {"sub/w.txt"});
    Call("file_text_write_string", {a, "more"});
    Call("file_text_close", {a});
    // Append adds directly after the last byte, so "more" starts a new line only because the old
    // content ended with a break.
    EXPECT_EQ(Get(Save("sub/w.txt")), "one\r\ntwo\r\n1.5 1234.57 1e+20 -0.25 \r\nmore");
    const double w = Real("file_text_open_write", {"sub/w.txt"});
    Call("file_text_write_string", {w, "new"});
    Call("file_text_close", {w});
    EXPECT_EQ(Get(Save("sub/w.txt")), "new");
}

TEST_F(FileBuiltinsTest, AppendCopiesAGameFolderFileFirst)
{
    Put(Game("log.txt"), "old\r\n");
    const double a = Real("file_text_open_append", {"log.txt"});
    ASSERT_GE(a, 1);
    EXPECT_EQ(Get(Save("log.txt")), "old\r\n");   // the copy exists at once
    Call("file_text_write_string", {a, "new\n"});
    Call("file_text_close", {a});
    // Only the new text has its line feed expanded; the copied break stays \r\n and does not gain
    // a second carriage return.
    EXPECT_EQ(Get(Save("log.txt")), "old\r\nnew\r\n");
    EXPECT_EQ(Get(Game("log.txt")), "old\r\n");
}

TEST_F(FileBuiltinsTest, FileFromStringNeverWrites)
{
    const double f = Real("file_text_open_from_string", {"line one\nline two"});
    ASSERT_GE(f, 1);
    // A slot opened from a string has no path, so it carries this fixed name.
    EXPECT_EQ(g_TextFiles[int(f)].name, "FileFromString");
    EXPECT_EQ(Text("file_text_readln", {f}), "line one\n");
    Call("file_text_write_string", {f, "x"});
    Call("file_text_writeln", {f});
    EXPECT_NE(Reports().find("File not opened for writing."), std::string::npos);
    Call("file_text_close", {f});
    // Runs after the slot is closed, to show that neither the close nor the shutdown writes the
    // string out. The two folder checks then rule out a file called FileFromString in the save or
    // current folder.
    File_CloseAll();
    EXPECT_TRUE(std::filesystem::is_empty(m_root + "/save"));
    EXPECT_TRUE(std::filesystem::is_empty(m_root + "/cur"));

    // Anything but a string: -1 and the console line.
    EXPECT_EQ(Real("file_text_open_from_string", {42}), -1);
    EXPECT_EQ(DebugLines(), "ERROR!!! :: wrong type for filename\n");
    // Slot 1 was released by the close above, and the refused value must not occupy it.
    EXPECT_EQ(g_TextFileStates[1], kTextFileFree);
}

TEST_F(FileBuiltinsTest, OpenFailuresAndRefusedNames)
{
    struct Case {
        const char* builtin;
        FileValue name;
        FileValue mode;   // binary opens only
        const char* line; // the builtin's own console line
    };
    const Case kCases[] = {
        {"file_text_open_read", "missing.txt", {}, "ERROR!!! :: Failed to open file: missing.txt\n"},
        {"file_text_open_read", "../outside.txt", {}, "ERROR!!! :: Failed to open file: ../outside.txt\n"},
        {"file_text_open_write", "../outside.txt", {}, "ERROR!!! :: Failed to open file: ../outside.txt\n"},
        {"file_text_open_append", "../outside.txt", {}, "ERROR!!! :: Failed to open file: ../outside.txt\n"},
        {"file_bin_open", "../outside.bin", 1, "Error opening binary file ../outside.bin\n"},
        {"file_bin_open", "../outside.bin", 2, "Error opening binary file ../outside.bin\n"},
        {"file_bin_open", "../outside.bin", 0, "Error opening binary file ../outside.bin\n"},
    };
    for (const Case& c : kCases) {
        // A row without a mode holds an undefined value, which marks a text open with one
        // argument; the binary rows pass their mode as a second one.
        FileValue r = c.mode.v.Kind() == VALUE_UNDEFINED ? Call(c.builtin, {c.name}) : Call(c.builtin, {c.name, c.mode});
        EXPECT_EQ(r.v.val, -1) << c.builtin;
        const std::string log = DebugLines();
        // Searches instead of comparing whole, because a refused name can add a line of its own
        // before or after the builtin's.
        EXPECT_NE(log.find(c.line), std::string::npos) << c.builtin << ": " << log;
    }
    // Every refused write says why, with the full path.
    for (int i = 1; i < kFileSlotCount; ++i) {
        // Slots start at 1, so index 0 is left out here and in the other loops over the tables.
        EXPECT_FALSE(g_BinaryFileOpen[i]);
        EXPECT_EQ(g_TextFileStates[i], kTextFileFree);
    }
    Call("file_text_open_write", {"../outside.txt"});
    // The name resolves from the save folder, so ".." climbs from m_root/save to m_root and the
    // message shows the resolved path, not the name the script passed.
    EXPECT_NE(DebugLines().find("Error! not allowing save with filename '" + m_root + "/outside.txt'\n"),
              std::string::npos);
    EXPECT_FALSE(Exists(m_root + "/outside.txt"));
    EXPECT_EQ(Reports(), "");
}

TEST_F(FileBuiltinsTest, ThirtyOneSlotsPerTable)
{
    // Mode 1 needs no existing file, so each open succeeds and slots are handed out in rising
    // order.
    for (int i = 1; i <= 31; ++i) EXPECT_EQ(Real("file_bin_open", {"b" + std::to_string(i), 1}), i);
    EXPECT_EQ(Real("file_bin_open", {"one-too-many", 1}), -1);
    EXPECT_NE(Reports().find("Cannot open another file (maximum exceeded)."), std::string::npos);
    // The text table has its own 31.
    for (int i = 1; i <= 31; ++i) EXPECT_EQ(Real("file_text_open_write", {"t" + std::to_string(i)}), i);
    // Thirty-one text opens succeed while the binary table is full, so a full table does not block
    // the other.
    EXPECT_EQ(Reports(), "");
    EXPECT_EQ(Real("file_text_open_from_string", {"x"}), -1);
    EXPECT_NE(Reports().find("Cannot open another file (maximum exceeded)."), std::string::npos);
    // A closed slot is the next one given.
    Call("file_bin_close", {17});
    // Slot 17 is the only free one, so reuse is the sole way for this open to succeed.
    EXPECT_EQ(Real("file_bin_open", {"again", 1}), 17);
    Call("file_text_close", {5});
    EXPECT_EQ(Real("file_text_open_from_string", {"x"}), 5);
    EXPECT_EQ(Reports(), "");
}

TEST_F(FileBuiltinsTest, SlotChecks)
{
    const double bin = Real("file_bin_open", {"b.bin", 1});
    const double reading = Real("file_text_open_from_string", {"text"});
    const double writing = Real("file_text_open_write", {"w.txt"});
    // The loops below depend on these numbers: slot 1 is open in both tables, text slot 2 is
    // writing and text slot 3 is free. A different numbering would make the refusals meaningless,
    // hence ASSERT.
    ASSERT_EQ(bin, 1);
    ASSERT_EQ(reading, 1);
    ASSERT_EQ(writing, 2);
    struct Case {
        const char* builtin;
        int argc;
        const char* message;
    };
    const Case kBinary[] = {
        {"file_bin_rewrite", 1, "Trying to rewrite unopened file."},
        {"file_bin_close", 1, "Trying to close unopened file."},
        {"file_bin_seek", 2, "File is not opened."},
        {"file_bin_size", 1, "File is not opened."},
        {"file_bin_position", 1, "File is not opened."},
        {"file_bin_read_byte", 1, "File is not opened."},
        {"file_bin_write_byte", 2, "File is not opened."},
    };
    // Slots 2 and 31 are in range but free, 0 is never handed out, and 32 and -1 lie outside the
    // table. All five must give the same message.
    for (const Case& c : kBinary)
        for (double slot : {0.0, 2.0, 31.0, 32.0, -1.0}) {
            FileValue r = c.argc == 1 ? Call(c.builtin, {slot}) : Call(c.builtin, {slot, 0});
            EXPECT_NE(Reports().find(c.message), std::string::npos) << c.builtin << " " << slot;
            if (std::strcmp(c.builtin, "file_bin_read_byte") == 0) EXPECT_EQ(r.v.val, 0);
        }
    const Case kText[] = {
        {"file_text_eof", 1, "File is not opened for reading."},
        {"file_text_eoln", 1, "File is not opened for reading."},
        {"file_text_read_string", 1, "File is not opened for reading."},
        {"file_text_read_real", 1, "File is not opened for reading."},
        {"file_text_readln", 1, "File is not opened for reading."},
        {"file_text_write_string", 2, "File not opened for writing."},
        {"file_text_write_real", 2, "File not opened for writing."},
        {"file_text_writeln", 1, "File not opened for writing."},
    };
    for (const Case& c : kText) {
        // The message tells which state the builtin needs, and the loop then picks the open slot
        // in the opposite state: a reader gets the writing slot 2, a writer the reading slot 1.
        const bool reader = std::strstr(c.message, "reading") != nullptr;
        // The other state's slot, a free slot and slots out of range.
        for (double slot : {reader ? writing : reading, 3.0, 0.0, 32.0}) {
            if (c.argc == 1) Call(c.builtin, {slot});
            else Call(c.builtin, {slot, "x"});
            // Reports empties the console on each pass, so a message found here was made by this
            // call and not by an earlier one.
            EXPECT_NE(Reports().find(c.message), std::string::npos) << c.builtin << " " << slot;
        }
    }
    // Closing a slot outside the table is reported, while closing a free slot inside it is silent,
    // as the call after this loop shows.
    for (double slot : {0.0, 32.0}) {
        Call("file_text_close", {slot});
        EXPECT_NE(Reports().find("Trying to close text file that has not been opened."), std::string::npos) << slot;
    }
    Call("file_text_close", {9});   // free and in range: nothing
    EXPECT_EQ(Reports(), "");
    // None of the refusals touched the open files.
    EXPECT_TRUE(g_BinaryFileOpen[1]);
    EXPECT_EQ(g_TextFileStates[1], kTextFileReading);
    EXPECT_EQ(g_TextFileStates[2], kTextFileWriting);
}

TEST_F(FileBuiltinsTest, ShutDownWritesBackWhatIsStillOpen)
{
    const double bin = Real("file_bin_open", {"open.bin", 1});
    Call("file_bin_write_byte", {bin, 'B'});
    const double text = Real("file_text_open_write", {"open.txt"});
    Call("file_text_write_string", {text, "kept\n"});
    Put(Save("read.txt"), "untouched");
    // Left open on purpose, so the shutdown also meets a slot that must be released without
    // writing.
    const double reading = Real("file_text_open_read", {"read.txt"});
    ASSERT_GE(reading, 1);
    File_CloseAll();
    EXPECT_EQ(Get(Save("open.bin")), "B");
    EXPECT_EQ(Get(Save("open.txt")), "kept\r\n");
    EXPECT_EQ(Get(Save("read.txt")), "untouched");
    // A released slot must clear both its state and its file pointer in each table; a pointer left
    // behind would refer to a handle that is already closed.
    for (int i = 1; i < kFileSlotCount; ++i) {
        EXPECT_FALSE(g_BinaryFileOpen[i]);
        EXPECT_EQ(g_BinaryFiles[i].file, nullptr);
        EXPECT_EQ(g_TextFileStates[i], kTextFileFree);
        EXPECT_EQ(g_TextFiles[i].file, nullptr);
    }
}

TEST_F(FileBuiltinsTest, ShutDownLeavesTheRequestListAlone)
{
    // The request list has its own owner (Async_FreeAll); closing the files
    // must not cut it loose.
    HTTP_REQ_CONTEXT* request = new HTTP_REQ_CONTEXT("file://x", 0, nullptr, nullptr, nullptr, true);
    // Constructing the request has already put it at the head of g_AsyncRequests; the test adds it
    // nowhere itself.
    ASSERT_EQ(g_AsyncRequests, request);
    File_CloseAll();
    EXPECT_EQ(g_AsyncRequests, request);
    // Empties the list, so the test does not delete the request itself.
    Async_FreeAll();
    EXPECT_EQ(g_AsyncRequests, nullptr);
}

TEST_F(FileBuiltinsTest, RegistrationTable)
{
    const char* const kOrder[] = {
        "file_bin_open", "file_bin_rewrite", "file_bin_close", "file_bin_position", "file_bin_size", "file_bin_seek",
        "file_bin_read_byte", "file_bin_write_byte", "file_text_open_from_string", "file_text_open_read",
        "file_text_open_write", "file_text_open_append", "file_text_close", "file_text_read_string",
        "file_text_read_real", "file_text_readln", "file_text_eof", "file_text_eoln", "file_text_write_string",
        "file_text_write_real", "file_text_writeln", "file_open_read", "file_open_write", "file_open_append",
        "file_close", "file_read_string", "file_read_real", "file_readln", "file_eof", "file_write_string",
        "file_write_real", "file_writeln", "file_exists", "file_delete", "file_rename", "file_copy",
        "directory_exists", "directory_create", "directory_destroy", "file_find_first", "file_find_next",
        "file_find_close", "file_attributes", "filename_name", "filename_path", "filename_dir", "filename_drive",
        "filename_ext", "filename_change_ext", "execute_program", "execute_shell", "parameter_count",
        "parameter_string", "environment_get_variable", "ini_open_from_string", "ini_open", "ini_close",
        "ini_read_string", "ini_read_real", "ini_write_string", "ini_write_real", "ini_key_exists",
        "ini_section_exists", "ini_key_delete", "ini_section_delete", "http_post_string", "http_get",
        "http_get_file", "http_request", "json_encode", "json_decode", "zip_unzip",
    };
    // ASSERT rather than EXPECT, because the loop indexes kOrder by row number and a longer table
    // would read past its 72 names.
    ASSERT_EQ(kFileFunctionRowCount, 72);
    for (int i = 0; i < kFileFunctionRowCount; ++i) {
        const FileFunctionRow& row = kFileFunctionRows[i];
        EXPECT_STREQ(row.name, kOrder[i]) << i;
        // Every row has a way to a handler: its own or a member to fill.
        EXPECT_TRUE((row.handler != nullptr) != (row.brought != nullptr)) << row.name;
        const BuiltinHandler handler = FileFunctionRow_Handler(row);
        int id = -1;
        const bool found = Code_Function_Find(row.name, &id);
        // The first 21 rows run from file_bin_open to file_text_writeln and must be registered. A
        // later row may be absent, but only while it has no handler.
        if (i < 21) {
            ASSERT_TRUE(found) << row.name;
            const char* name = nullptr;
            BuiltinHandler registered = nullptr;
            // The flag starts at -1, so a lookup that left it unset would fail the comparison with
            // 0.
            int argc = -2, flag = -1;
            Code_Function_GetInfo(id, &name, &registered, &argc, &flag);
            EXPECT_EQ(registered, handler) << row.name;
            EXPECT_EQ(argc, row.argumentCount) << row.name;
            EXPECT_EQ(flag, 0) << row.name;
        } else if (!handler) {
            EXPECT_FALSE(found) << row.name << " has no handler yet and is skipped";
        }
    }
    // The registered rows keep the table's order.
    int previous = -1;
    for (int i = 0; i < 21; ++i) {
        int id = -1;
        Code_Function_Find(kFileFunctionRows[i].name, &id);
        // Ids must rise with the row number, so registration has to walk the table from top to
        // bottom.
        EXPECT_GT(id, previous) << kFileFunctionRows[i].name;
        previous = id;
    }
    // A member filled by another module is what its row registers.
    const FileFamilyHandlers saved = g_FileFamilyHandlers;
    BuiltinHandler probe = [](RValue&, CInstance*, CInstance*, int, RValue*) {};
    g_FileFamilyHandlers.ini_open = probe;
    for (int i = 0; i < kFileFunctionRowCount; ++i)
        if (std::strcmp(kFileFunctionRows[i].name, "ini_open") == 0) {
            // The row finds its handler through the member at the time of the call, so a member
            // filled late still counts.
            EXPECT_EQ(FileFunctionRow_Handler(kFileFunctionRows[i]), probe);
            EXPECT_EQ(kFileFunctionRows[i].argumentCount, 1);
        }
    g_FileFamilyHandlers = saved;
}

}  // namespace
