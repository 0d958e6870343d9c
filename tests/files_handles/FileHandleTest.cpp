// File handles over buffers: what each mode reads, where it starts and what
// it leaves on disk at close; the end marker, numbers, text line ends, seeks
// and the bounded growth of written files.
#include "FileFixture.h"

#include "files/LoadSaveFOpen.h"

#include <cmath>
#include <memory>

namespace {

struct Closer {
    void operator()(LoadSaveFile* f) const { LoadSave_FClose(f); }
};
using Handle = std::unique_ptr<LoadSaveFile, Closer>;

class FileHandleTest : public FileTest {};

TEST_F(FileHandleTest, ModesStartAndWriteBack)
{
    struct Case {
        const char* mode;
        const char* onDisk;   // content before; null: no file
        bool opens;
        int position;         // where the handle starts
        int length;
        const char* after;    // the file after "xy" is written and the handle closed
    };
    const std::string bom = "\xEF\xBB\xBFhi";
    const Case kCases[] = {
        {"rb", "DATA", true, 0, 4, "DATA"},          // a read handle never writes
        {"r", "DATA", true, 0, 4, "DATA"},
        {"w", "DATA", true, 0, 0, "xy"},             // replaces
        {"wb", "DATA", true, 0, 0, "xy"},
        {"wb+", "DATA", true, 0, 0, "xy"},
        {"a+", "DATA", true, 4, 4, "DATAxy"},        // keeps, writes at the end
        {"rw", "DATA", true, 0, 4, "xyTA"},          // all of it written back
        {"rt", bom.c_str(), true, 3, 5, bom.c_str()},   // the mark is skipped in text mode only
        {"rb", bom.c_str(), true, 0, 5, bom.c_str()},
        {"rt", "\xEF\xBB", true, 0, 2, "\xEF\xBB"},  // too short to be a mark
        {"rb", nullptr, false, 0, 0, nullptr},
        {"rt", nullptr, false, 0, 0, nullptr},
        {"w", nullptr, true, 0, 0, "xy"},
        {"a+", nullptr, true, 0, 0, "xy"},
        {"rw", nullptr, true, 0, 0, "xy"},
    };
    for (const Case& c : kCases) {
        const std::string path = Save("m.txt");
        std::filesystem::remove(path);
        if (c.onDisk) Put(path, c.onDisk);
        LoadSaveFile* f = LoadSave_FOpen(path.c_str(), c.mode);
        ASSERT_EQ(f != nullptr, c.opens) << c.mode << " " << (c.onDisk ? c.onDisk : "(none)");
        if (!f) continue;
        EXPECT_EQ(LoadSave_FTell(f), c.position) << c.mode;
        EXPECT_EQ(LoadSave_FLength(f), c.length) << c.mode;
        EXPECT_EQ(LoadSave_FWrite("xy", 1, 2, f), 2) << c.mode;
        EXPECT_TRUE(LoadSave_FClose(f)) << c.mode;
        if (c.after) EXPECT_EQ(Get(path), c.after) << c.mode << " " << (c.onDisk ? c.onDisk : "(none)");
        else EXPECT_FALSE(Exists(path)) << c.mode;
    }
    EXPECT_EQ(DebugLines(), "");
}

TEST_F(FileHandleTest, GameFolderContentIsWrittenIntoTheSaveArea)
{
    Put(Game("lvl/a.dat"), "GAME");
    LoadSaveFile* f = LoadSave_FOpen(Game("lvl/a.dat").c_str(), "rw");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_FLength(f), 4);
    LoadSave_FSeek(f, 0, 2);
    LoadSave_FWrite("!", 1, 1, f);
    EXPECT_TRUE(LoadSave_FClose(f));
    EXPECT_EQ(Get(Game("lvl/a.dat")), "GAME");   // the game folder is never written
    EXPECT_EQ(Get(Save("lvl/a.dat")), "GAME!");
}

TEST_F(FileHandleTest, ChangesStayInMemoryUntilClosed)
{
    Put(Save("s.txt"), "old");
    Handle writer(LoadSave_FOpen(Save("s.txt").c_str(), "w"));
    LoadSave_FWriteText(writer.get(), "new text");
    // Another handle sees the disk, not the first handle's memory.
    Handle reader(LoadSave_FOpen(Save("s.txt").c_str(), "rb"));
    EXPECT_EQ(LoadSave_FLength(reader.get()), 3);
    EXPECT_EQ(Get(Save("s.txt")), "old");
    writer.reset();
    EXPECT_EQ(Get(Save("s.txt")), "new text");
}

TEST_F(FileHandleTest, EndMarkerMovesPastTheEnd)
{
    Put(Save("e.bin"), std::string("\x01\xFF", 2));
    Handle f(LoadSave_FOpen(Save("e.bin").c_str(), "rb"));
    EXPECT_EQ(LoadSave_FGetC(f.get()), 1);
    EXPECT_FALSE(LoadSave_FEof(f.get()));
    EXPECT_EQ(LoadSave_FGetC(f.get()), 255);   // a real byte of 255
    EXPECT_EQ(LoadSave_FTell(f.get()), 2);
    EXPECT_TRUE(LoadSave_FEof(f.get()));
    EXPECT_EQ(LoadSave_FGetC(f.get()), 255);
    EXPECT_EQ(LoadSave_FGetC(f.get()), 255);
    EXPECT_EQ(LoadSave_FTell(f.get()), 4);
    EXPECT_TRUE(LoadSave_FEof(f.get()));
    EXPECT_TRUE(LoadSave_FEoln(f.get()));
    char bytes[4];
    EXPECT_EQ(LoadSave_FRead(bytes, 1, 4, f.get()), 0);
}

TEST_F(FileHandleTest, EndOfLine)
{
    Handle f(LoadSave_FOpenMemory("a\rb\nc", 5));
    const bool kExpect[] = {false, true, false, true, false, true};
    for (int i = 0; i < 6; ++i) {
        LoadSave_FSeek(f.get(), i, 0);
        EXPECT_EQ(LoadSave_FEoln(f.get()), kExpect[i]) << i;
    }
}

TEST_F(FileHandleTest, ReadRealTable)
{
    struct Case {
        std::string content;
        double value;
        int taken;
        int positionAfter;
    };
    const Case kCases[] = {
        {"  12.5e1x", 125, 6, 8},       // blanks skipped, not counted
        {"abc", 0, 0, 0},               // no number: stays at the letter
        {" \r\n\t 7", 7, 1, 6},         // line breaks are white space too
        {"   ", 0, 0, 3},
        {"", 0, 0, 0},
        {"-3.25", -3.25, 5, 5},
        {"+.5;", 0.5, 3, 3},
        {"1.2.3", 1.2, 3, 3},
        {"1e", 1, 1, 1},                // an exponent without digits is not taken
        {"2E-2z", 0.02, 4, 4},
        {"0x1p4", 16, 5, 5},
        {"0xg", 0, 1, 1},               // only the zero
        {"-inf ", -INFINITY, 4, 4},
        {"Infinity!", INFINITY, 8, 8},
        {"-.e5", 0, 0, 0},
        {"12", 12, 2, 2},               // the number ends with the content
    };
    for (const Case& c : kCases) {
        // The content is copied into a buffer of exactly its size: the parse
        // must stop at its end without a terminator.
        Handle f(LoadSave_FOpenMemory(c.content.data(), c.content.size()));
        double v = -99;
        EXPECT_EQ(LoadSave_FReadReal(f.get(), &v), c.taken) << c.content;
        EXPECT_EQ(v, c.value) << c.content;
        EXPECT_EQ(LoadSave_FTell(f.get()), c.positionAfter) << c.content;
    }
    Handle nan(LoadSave_FOpenMemory("nan(x1)y", 8));
    double v = 0;
    EXPECT_EQ(LoadSave_FReadReal(nan.get(), &v), 7);
    EXPECT_TRUE(std::isnan(v));
}

TEST_F(FileHandleTest, WriteTextLineEnds)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case kCases[] = {
        {"a\nb\r\nc", "a\r\nb\r\nc"},   // six bytes in, seven written
        {"\n", "\r\n"},                  // a line feed at the start counts
        {"\n\n", "\r\n\r\n"},
        {"\r\n", "\r\n"},
        {"\r", "\r"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : kCases) {
        Handle f(LoadSave_FOpen(Save("t.txt").c_str(), "w"));
        EXPECT_EQ(LoadSave_FWriteText(f.get(), c.in.c_str()), int(c.out.size())) << c.in;
        f.reset();
        EXPECT_EQ(Get(Save("t.txt")), c.out);
    }
}

TEST_F(FileHandleTest, SeekOrigins)
{
    const std::string hundred(100, 'x');
    Handle f(LoadSave_FOpenMemory(hundred.data(), hundred.size()));
    struct Case {
        int start;
        int offset;
        int origin;
        int expect;
    };
    const Case kCases[] = {
        {0, 5, 2, 95},   {0, -3, 2, 100}, {0, 200, 2, 0},  {10, -50, 1, 0},
        {10, 5, 1, 15},  {0, -5, 0, 0},   {0, 150, 0, 150}, {40, 1, 7, 40},
    };
    for (const Case& c : kCases) {
        LoadSave_FSeek(f.get(), c.start, 0);
        EXPECT_EQ(LoadSave_FSeek(f.get(), c.offset, c.origin), c.expect)
            << c.start << " " << c.offset << " " << c.origin;
        EXPECT_EQ(LoadSave_FTell(f.get()), c.expect);
    }
    LoadSave_FSeek(f.get(), 150, 0);
    EXPECT_TRUE(LoadSave_FEof(f.get()));
    EXPECT_EQ(LoadSave_FLength(f.get()), 100);   // a seek alone does not grow the file
}

TEST_F(FileHandleTest, WriteAfterSeekPastTheEndFillsWithZeros)
{
    Handle f(LoadSave_FOpen(Save("gap.bin").c_str(), "wb"));
    LoadSave_FSeek(f.get(), 10, 0);
    const uint8_t one = 7;
    EXPECT_EQ(LoadSave_FWrite(&one, 1, 1, f.get()), 1);
    EXPECT_EQ(LoadSave_FLength(f.get()), 11);
    // Past the reserved room too: the gap is zeros again.
    LoadSave_FSeek(f.get(), 5000, 0);
    EXPECT_EQ(LoadSave_FWrite(&one, 1, 1, f.get()), 1);
    f.reset();
    std::string expect(5001, '\0');
    expect[10] = 7;
    expect[5000] = 7;
    EXPECT_EQ(Get(Save("gap.bin")), expect);
}

TEST_F(FileHandleTest, ManySmallWritesKeepEveryByte)
{
    Handle f(LoadSave_FOpen(Save("big.bin").c_str(), "wb"));
    std::string expect;
    for (int i = 0; i < 100000; ++i) {
        const uint8_t b = uint8_t(i * 7);
        LoadSave_FWrite(&b, 1, 1, f.get());
        expect.push_back(char(b));
    }
    EXPECT_EQ(LoadSave_FLength(f.get()), 100000);
    // Reads stop at the length, not at the room reserved beyond it.
    LoadSave_FSeek(f.get(), 99998, 0);
    char tail[8];
    EXPECT_EQ(LoadSave_FRead(tail, 1, 8, f.get()), 2);
    EXPECT_TRUE(LoadSave_FEof(f.get()));
    f.reset();
    EXPECT_EQ(Get(Save("big.bin")), expect);
}

TEST_F(FileHandleTest, FailedWriteBackIsLogged)
{
    // A writable handle whose name the save area refuses.
    LoadSaveFile* f = LoadSave_FOpen((m_root + "/elsewhere/x.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    LoadSave_FWriteText(f, "lost");
    EXPECT_FALSE(LoadSave_FClose(f));
    const std::string log = DebugLines();
    EXPECT_NE(log.find("Error! not allowing save with filename"), std::string::npos) << log;
    EXPECT_NE(log.find("Error writing file " + m_root + "/elsewhere/x.txt\n"), std::string::npos) << log;
    EXPECT_FALSE(Exists(m_root + "/elsewhere/x.txt"));
}

TEST_F(FileHandleTest, MemoryHandlesNeverWrite)
{
    Handle f(LoadSave_FOpenMemory("abc", 3));
    EXPECT_FALSE(f->writable);
    EXPECT_EQ(LoadSave_FWrite("zz", 1, 2, f.get()), 2);   // in memory only
    EXPECT_TRUE(LoadSave_FClose(f.release()));
    EXPECT_EQ(DebugLines(), "");
    EXPECT_TRUE(std::filesystem::is_empty(m_root + "/save"));
}

}  // namespace
