// The file-system rows of the file family called by name, as scripts call
// them, against a folder of the test's own (cur/, game/ and save/ as the
// current, game and save folders): files and folders, searches and
// attributes, file names, the legacy file, parameters and the environment.
#include "files_handles/FileFixture.h"

#include "files/Function_File.h"
#include "files/Function_FileSystem.h"
#include "runtime/CommandLine.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

using FileSystemTest = FileTest;

TEST_F(FileSystemTest, ExistsLooksInBothPlacesAndOnlyAtFiles)
{
    Put(Save("s.txt"), "s");
    Put(Game("g.txt"), "g");
    std::filesystem::create_directories(Save("folder"));
    std::filesystem::create_directories(Game("gfolder"));
    struct Case {
        const char* name;
        double expected;
    } cases[] = {
        {"s.txt", 1}, {"g.txt", 1}, {"none.txt", 0}, {"folder", 0}, {"gfolder", 0}, {"", 0}, {"../../outside", 0},
    };
    // A folder of that name does not count as a file in either place, and neither an empty name
    // nor one that climbs out of the roots is found.
    for (const Case& c : cases) EXPECT_EQ(Real("file_exists", {c.name}), c.expected) << c.name;
    // A real in place of the name answers 0.
    EXPECT_EQ(Real("file_exists", {3.0}), 0);
}

TEST_F(FileSystemTest, DeleteTouchesOnlyTheSaveArea)
{
    Put(Save("s.txt"), "s");
    Put(Game("g.txt"), "g");
    // A successful delete gives the real 1, while the cases below, where the save area holds no
    // such file, give undefined. A script can tell the two apart.
    EXPECT_EQ(Real("file_delete", {"s.txt"}), 1);
    EXPECT_FALSE(Exists(Save("s.txt")));
    // A game-folder file stays, and the result is undefined.
    EXPECT_EQ(Call("file_delete", {"g.txt"}).v.Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(Exists(Game("g.txt")));
    // A link in the save area goes as a link; its target stays.
    Put(m_root + "/outside.txt", "keep");
    std::filesystem::create_symlink(m_root + "/outside.txt", Save("link.txt"));
    EXPECT_EQ(Call("file_delete", {"link.txt"}).v.Kind(), VALUE_UNDEFINED);   // not a file there: links are not followed
    EXPECT_EQ(Get(m_root + "/outside.txt"), "keep");
}

TEST_F(FileSystemTest, RenameRefusesAnExistingTarget)
{
    Put(Save("a.txt"), "a");
    Put(Save("b.txt"), "b");
    Put(Game("g.txt"), "g");
    // The refusal gives 0 and must leave both files as they were, so both contents are read back.
    EXPECT_EQ(Real("file_rename", {"a.txt", "b.txt"}), 0);
    EXPECT_EQ(Get(Save("a.txt")), "a");
    EXPECT_EQ(Get(Save("b.txt")), "b");
    EXPECT_EQ(Real("file_rename", {"a.txt", "c.txt"}), 1);
    EXPECT_FALSE(Exists(Save("a.txt")));
    EXPECT_EQ(Get(Save("c.txt")), "a");
    // Only save-area files are renamed; elsewhere the result is undefined.
    EXPECT_EQ(Call("file_rename", {"g.txt", "h.txt"}).v.Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(Exists(Game("g.txt")));
    // A target outside the roots is refused.
    EXPECT_EQ(Real("file_rename", {"c.txt", "../../../elsewhere.txt"}), 0);
    EXPECT_TRUE(Exists(Save("c.txt")));
}

TEST_F(FileSystemTest, CopyReadsEitherPlaceAndWritesTheSaveArea)
{
    std::string big(300000, '\0');
    // As 7 is odd, the low byte of i * 7 runs through all 256 values before it repeats. The data
    // therefore holds zero bytes and line ends, and a copy that stops at a zero or translates line
    // ends would differ.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    Put(Game("g.bin"), big);
    // Here 0 means success and -1 failure, unlike file_rename, where 1 is success. The folder
    // "copies" does not exist yet; the copy makes it, in the save area and not beside the source.
    EXPECT_EQ(Real("file_copy", {"g.bin", "copies/g2.bin"}), 0);
    EXPECT_EQ(Get(Save("copies/g2.bin")), big);
    EXPECT_FALSE(Exists(Game("copies")));
    // Copying over an existing file replaces it.
    Put(Save("s.txt"), "short");
    // The new content is far shorter than the 300000 bytes it replaces, so an old tail left behind
    // would show.
    EXPECT_EQ(Real("file_copy", {"s.txt", "copies/g2.bin"}), 0);
    EXPECT_EQ(Get(Save("copies/g2.bin")), "short");

    DebugLines();
    EXPECT_EQ(Real("file_copy", {"missing.txt", "x.txt"}), -1);
    EXPECT_NE(DebugLines().find("Unable to open source file missing.txt"), std::string::npos);
    EXPECT_EQ(Real("file_copy", {"s.txt", "../../../x.txt"}), -1);
    EXPECT_NE(DebugLines().find("Unable to open destination file ../../../x.txt"), std::string::npos);
}

TEST_F(FileSystemTest, FoldersAreMadeTestedAndDestroyedInTheSaveArea)
{
    EXPECT_EQ(Real("directory_exists", {"a"}), 0);
    // One call makes the whole chain of folders. The name ends in a backslash, which must be taken
    // as a separator and not as part of the last name.
    EXPECT_EQ(Real("directory_create", {"a/b/c\\"}), 1);
    EXPECT_TRUE(std::filesystem::is_directory(Save("a/b/c")));
    EXPECT_EQ(Real("directory_exists", {"a/b"}), 1);
    EXPECT_EQ(Real("directory_exists", {"a\\b\\c"}), 1);
    std::filesystem::create_directories(Game("gdir"));
    // The test for existence looks in the game folder too, although folders are made and destroyed
    // in the save area.
    EXPECT_EQ(Real("directory_exists", {"gdir"}), 1);
    Put(Save("plain.txt"), "x");
    // A plain file does not count as a folder, the reverse of the rule for file_exists.
    EXPECT_EQ(Real("directory_exists", {"plain.txt"}), 0);
    EXPECT_EQ(Real("directory_create", {"../../../outside"}), 0);

    Put(Save("a/b/c/file.txt"), "x");
    // A read-only file deep in the tree must not stop the removal.
    chmod(Save("a/b/c/file.txt").c_str(), 0444);
    Call("directory_destroy", {"a"});
    EXPECT_FALSE(Exists(Save("a")));
    EXPECT_TRUE(Exists(Save("plain.txt")));
}

TEST_F(FileSystemTest, DestroyLeavesWhatALinkPointsAt)
{
    Put(m_root + "/outside/keep.txt", "keep");
    std::filesystem::create_directories(Save("d/inner"));
    // The link sits two levels down, so the recursion itself has to notice it. A walk that
    // followed it would delete keep.txt outside the save area.
    std::filesystem::create_directory_symlink(m_root + "/outside", Save("d/inner/link"));
    std::filesystem::create_symlink(m_root + "/outside/keep.txt", Save("d/filelink"));
    Call("directory_destroy", {"d"});
    EXPECT_FALSE(Exists(Save("d")));
    EXPECT_EQ(Get(m_root + "/outside/keep.txt"), "keep");

    // A link standing for the folder itself goes as a link.
    std::filesystem::create_directory_symlink(m_root + "/outside", Save("top"));
    Call("directory_destroy", {"top"});
    EXPECT_FALSE(std::filesystem::is_symlink(Save("top")));
    EXPECT_EQ(Get(m_root + "/outside/keep.txt"), "keep");
}

TEST_F(FileSystemTest, DestroyRefusesTheSaveFolderItself)
{
    Put(Save("keep.txt"), "x");
    // Each of these names leads back to the save folder once its dots are worked out: "sub/.."
    // steps in and out again, and "../save" leaves and comes back. Comparing the raw name with one
    // spelling would miss some of them.
    for (const char* name : {"", ".", "./", "sub/..", "../save"}) {
        Call("directory_destroy", {name});
        EXPECT_TRUE(Exists(Save("keep.txt"))) << name;
    }
}

TEST_F(FileSystemTest, FindListsTheSaveAreaFirstAndFiltersByMask)
{
    Put(Save("b.txt"), "1");
    Put(Save("A.TXT"), "1");
    Put(Save("both.txt"), "1");
    // A leading dot is what makes an entry hidden, attribute 2.
    Put(Save(".hidden.txt"), "1");
    Put(Save("ro.txt"), "1");
    // Taking away the write permission makes the file read-only, attribute 1.
    chmod(Save("ro.txt").c_str(), 0444);
    Put(Save("other.png"), "1");
    // The folder's name fits the "*.txt" mask, so only the attribute 16 decides whether it is
    // listed.
    std::filesystem::create_directories(Save("dir.txt"));
    // The same name lies in both places and must be listed once, at its save-area position.
    Put(Game("both.txt"), "1");
    Put(Game("c.txt"), "1");
    Put(Game("a.txt"), "1");

    // Runs a whole search and joins the names with commas, so one text shows both the content and
    // the order. An empty string marks the end, and asking again after the end must still give an
    // empty string.
    auto all = [&](const char* mask, double attributes) {
        std::string out = Text("file_find_first", {mask, attributes});
        for (std::string next = out; !next.empty();) {
            next = Text("file_find_next");
            if (!next.empty()) out += "," + next;
        }
        EXPECT_EQ(Text("file_find_next"), "");
        Call("file_find_close");
        return out;
    };
    // The value 16 adds folders to the files, while 1 and 2 narrow the list to entries that have
    // one of those bits: 1 | 2 gives the hidden and the read-only file. The mask ignores case, so
    // "*.txt" finds A.TXT, but the order is by byte value, which puts "." before "A" and "A"
    // before "b". The game folder's a.txt follows ro.txt because each place is sorted on its own.
    struct Case {
        const char* mask;
        double attributes;
        const char* expected;
    } cases[] = {
        // Save area in name order, then the game folder's names not yet listed.
        {"*.txt", 0, ".hidden.txt,A.TXT,b.txt,both.txt,ro.txt,a.txt,c.txt"},
        {"*.txt", 16, ".hidden.txt,A.TXT,b.txt,both.txt,dir.txt,ro.txt,a.txt,c.txt"},
        {"*.txt", 1, "ro.txt"},
        {"*.txt", 2, ".hidden.txt"},
        {"*.TXT", 1 | 2, ".hidden.txt,ro.txt"},
        {"b*", 0, "b.txt,both.txt"},
        {"?.png", 0, ""},
        {"nothing*", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(all(c.mask, c.attributes), c.expected) << c.mask << " " << c.attributes;

    // Without an active search next gives nothing; a new first starts over.
    EXPECT_EQ(Text("file_find_next"), "");
    EXPECT_EQ(Text("file_find_first", {"b*", 0.0}), "b.txt");
    // The "b*" search still had both.txt to give. Starting "c*" drops it, so the next call finds
    // nothing.
    EXPECT_EQ(Text("file_find_first", {"c*", 0.0}), "c.txt");
    EXPECT_EQ(Text("file_find_next"), "");
    Call("file_find_close");
    // A pattern in a folder lists bare names.
    Put(Save("sub/x.dat"), "1");
    EXPECT_EQ(Text("file_find_first", {"sub/*.dat", 0.0}), "x.dat");
    Call("file_find_close");
}

TEST_F(FileSystemTest, AttributesComeFromTheEntryItself)
{
    Put(Save("plain.txt"), "1");
    Put(Save("ro.txt"), "1");
    chmod(Save("ro.txt").c_str(), 0444);
    Put(Save(".dot"), "1");
    std::filesystem::create_directories(Save("dir"));
    Put(Game("game.txt"), "1");
    std::filesystem::create_directory_symlink(m_root + "/game", Save("link"));
    // The values are sums of bits: 32 for a plain file, 32 + 1 = 33 when read-only, 32 + 2 = 34
    // with a leading dot, and 16 for a folder. A link gives 0 like a missing name, even though its
    // target is the game folder.
    struct Case {
        const char* name;
        double expected;
    } cases[] = {
        {"plain.txt", 32}, {"ro.txt", 33}, {".dot", 34}, {"dir", 16}, {"game.txt", 32}, {"none", 0}, {"link", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Real("file_attributes", {c.name, 0.0}), c.expected) << c.name;
}

TEST_F(FileSystemTest, FileNamesFollowWindowsTextRules)
{
    // The last backslash divides folder and name, and a slash counts only when there is no
    // backslash: "a/b\c/d" has the name "c/d". filename_path ends in a backslash whichever
    // separator was found, so "/data/file.bin" gives "/data\". A dot in a folder name is no
    // extension, hence the empty result for "C:\x.d\y".
    struct Case {
        const char* builtin;
        const char* name;
        const char* expected;
    } cases[] = {
        {"filename_name", "C:\\x\\y.txt", "y.txt"},
        {"filename_name", "a/b\\c/d", "c/d"},
        {"filename_name", "bare", "bare"},
        {"filename_dir", "C:\\x\\y.txt", "C:\\x"},
        {"filename_path", "C:\\x\\y.txt", "C:\\x\\"},
        {"filename_dir", "a/b\\c/d", "a/b"},
        {"filename_path", "/data/file.bin", "/data\\"},
        {"filename_drive", "C:\\x\\y.txt", "C:"},
        {"filename_drive", "/usr/x", ""},
        {"filename_ext", "C:\\x\\y.tar.gz", ".gz"},
        {"filename_ext", "C:\\x.d\\y", ""},
        {"filename_ext", "noext", ""},
        {"filename_path", "nowhere.txt", ""},
        {"filename_dir", "nowhere.txt", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.builtin, {c.name}), c.expected) << c.builtin << " " << c.name;

    // The text is cut at its last dot, even one in a folder name: "C:\a.b\file" becomes
    // "C:\a.txt". After a cut the extension is added as given, so "jpg" yields "filejpg". Only a
    // name without a dot has the missing dot supplied, as in "readme.txt".
    struct Change {
        const char* name;
        const char* ext;
        const char* expected;
    } changes[] = {
        {"C:\\a.b\\file", ".txt", "C:\\a.txt"},
        {"readme", "txt", "readme.txt"},
        {"readme", ".txt", "readme.txt"},
        {"file.png", "jpg", "filejpg"},
        {"file.png", ".jpg", "file.jpg"},
        {"readme", "", "readme"},
    };
    for (const Change& c : changes)
        EXPECT_EQ(Text("filename_change_ext", {c.name, c.ext}), c.expected) << c.name << " " << c.ext;
    // A name that is not a string gives an empty string.
    EXPECT_EQ(Text("filename_change_ext", {1.0, ".txt"}), "");

    // A bare name that exists takes the folder of the file it reads.
    Put(Save("here.txt"), "1");
    Put(Game("there.txt"), "1");
    // These names carry no folder, and "nowhere.txt" above gave an empty string for that reason.
    // An existing file is looked up first, so here.txt yields the save folder and there.txt the
    // game folder.
    EXPECT_EQ(Text("filename_path", {"here.txt"}), m_root + "/save\\");
    EXPECT_EQ(Text("filename_dir", {"there.txt"}), m_root + "/game");
}

TEST_F(FileSystemTest, LegacyFileWritesCrLfAndReadsItBack)
{
    Call("file_open_write", {"legacy.txt"});
    Call("file_write_string", {"one"});
    Call("file_writeln");
    // Reals are written with four decimals, padded on the left to ten characters: 3.14159 becomes
    // four blanks and "3.1416", and -2 below becomes three blanks and "-2.0000".
    Call("file_write_real", {3.14159});
    Call("file_writeln");
    // The newline inside the string also reaches the disk as a carriage return and line feed, not
    // only the ones from file_writeln.
    Call("file_write_string", {"two\nthree"});
    // Nothing on disk before the file is closed.
    EXPECT_FALSE(Exists(Save("legacy.txt")));
    Call("file_close");
    EXPECT_EQ(Get(Save("legacy.txt")), "one\r\n    3.1416\r\ntwo\r\nthree");
    EXPECT_EQ(Reports(), "");

    Call("file_open_append", {"legacy.txt"});
    // The file ended in "three" without a line end, so this call closes that line before the
    // number is added.
    Call("file_writeln");
    Call("file_write_real", {-2.0});
    Call("file_close");
    EXPECT_EQ(Get(Save("legacy.txt")), "one\r\n    3.1416\r\ntwo\r\nthree\r\n   -2.0000");

    Call("file_open_read", {"legacy.txt"});
    // file_readln keeps the line end, turned back into a single newline, whereas file_read_string
    // returns the text without it.
    EXPECT_EQ(Text("file_readln"), "one\n");
    // The number read back is the rounded 3.1416 from the file, not the 3.14159 that was written.
    // Reading stops right after the digits, so the line end is still waiting for the next read.
    EXPECT_EQ(Real("file_read_real"), 3.1416);
    EXPECT_EQ(Text("file_read_string"), "");   // the rest of the number's line
    EXPECT_EQ(Text("file_read_string"), "two");
    EXPECT_EQ(Real("file_eof"), 0);
    EXPECT_EQ(Text("file_read_string"), "three");
    EXPECT_EQ(Real("file_read_real"), -2);
    EXPECT_EQ(Real("file_eof"), 1);
    // Reading past the end gives an empty string and adds no report.
    EXPECT_EQ(Text("file_readln"), "");
    Call("file_close");
    EXPECT_EQ(Reports(), "");
}

TEST_F(FileSystemTest, LegacyFileReportsTheWrongState)
{
    struct Case {
        const char* builtin;
        const char* message;
    } cases[] = {
        {"file_eof", "File is not opened for reading."},       {"file_read_string", "File not opened for reading."},
        {"file_readln", "File not opened for reading."},       {"file_read_real", "File not opened for reading."},
        {"file_write_string", "File not opened for writing."}, {"file_write_real", "File not opened for writing."},
        {"file_writeln", "File not opened for writing."},
    };
    // No legacy file has been opened yet in this test, so every row meets the closed state and
    // must report its own message.
    for (const Case& c : cases) {
        Call(c.builtin, {"x"});
        EXPECT_NE(Reports().find(c.message), std::string::npos) << c.builtin;
    }
    // Open for reading: writes are refused; a missing file stays closed.
    Put(Game("readme.txt"), "line\r\n");
    Call("file_open_read", {"readme.txt"});
    Call("file_writeln");
    EXPECT_NE(Reports().find("File not opened for writing."), std::string::npos);
    EXPECT_EQ(Text("file_read_string"), "line");
    // The failed open also ends the reading of readme.txt, so the next read reports a closed file
    // instead of going on with the old one.
    Call("file_open_read", {"missing.txt"});
    Call("file_read_string");
    EXPECT_NE(Reports().find("File not opened for reading."), std::string::npos);
    // A real is no file name; this is reported when the file is opened, not at the first write.
    Call("file_open_write", {1.0});
    EXPECT_NE(Reports().find("Error opening file for writing."), std::string::npos);
    Call("file_open_append", {1.0});
    EXPECT_NE(Reports().find("Error opening file for appending."), std::string::npos);
    // Outside the roots nothing is opened, and nothing is written there.
    Call("file_open_write", {"../../../escape.txt"});
    Call("file_writeln");
    EXPECT_NE(Reports().find("File not opened for writing."), std::string::npos);
    Call("file_close");
    EXPECT_FALSE(Exists(m_root + "/escape.txt"));
}

TEST_F(FileSystemTest, LegacyFileOpenForWritingIsKeptAtShutDown)
{
    Call("file_open_write", {"late.txt"});
    Call("file_write_string", {"kept"});
    // There is no file_close before this. The text is held in memory until the file is closed, so
    // the shutdown has to write it out, or the script's data would be lost. The slot must be free
    // afterwards.
    File_FreeAll();
    EXPECT_EQ(Get(Save("late.txt")), "kept");
    EXPECT_EQ(g_TextFileStates[0], kTextFileFree);
}

TEST_F(FileSystemTest, ParametersAndEnvironment)
{
    g_Arguments = {"runner", "-game", "x.win", "extra arg"};
    // The count includes the program's own name at index 0, so the valid indices run from 0 to 3.
    EXPECT_EQ(Real("parameter_count"), 4);
    struct Case {
        double n;
        const char* expected;
    } cases[] = {{0, "runner"}, {3, "extra arg"}, {-1, ""}, {4, ""}, {1e12, ""}};
    // Index 4 is one past the end, and 1e12 does not fit a 32-bit int. The range therefore has to
    // hold for the real value, since converting it first could give any index.
    for (const Case& c : cases) EXPECT_EQ(Text("parameter_string", {c.n}), c.expected) << c.n;
    // The arguments are global and would otherwise carry over into later tests.
    g_Arguments.clear();

    // The value holds a character outside ASCII, so the test also shows that its bytes come back
    // unchanged.
    setenv("TQL_FILESYSTEM_TEST_VAR", "välue", 1);
    EXPECT_EQ(Text("environment_get_variable", {"TQL_FILESYSTEM_TEST_VAR"}), "välue");
    unsetenv("TQL_FILESYSTEM_TEST_VAR");
    // A variable that is not set gives an empty string, not undefined.
    EXPECT_EQ(Text("environment_get_variable", {"TQL_FILESYSTEM_TEST_VAR"}), "");
}

}  // namespace
