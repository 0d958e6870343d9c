// Recording and playback of the input state: a file written by Python's
// struct plays back field by field (tests/data/recording/recording.py), a
// recorded run is 3034 bytes a step and plays back to the states it saw,
// and files that cannot be opened say so once.
#include "RecordingFixture.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

using namespace rectest;

namespace {

// distinct.txt: "<step> <field> <values...>" lines, and "<step> length <n>".
std::vector<Fields> ReadExpected(const std::string& path, std::vector<int>* lengths)
{
    std::vector<Fields> steps;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        size_t step = 0;
        std::string name;
        s >> step >> name;
        if (steps.size() <= step) steps.resize(step + 1);
        if (lengths->size() <= step) lengths->resize(step + 1);
        long long v = 0;
        std::vector<long long> values;
        while (s >> v) values.push_back(v);
        if (name == "length") (*lengths)[step] = int(values.at(0));
        else steps[step][name] = values;
    }
    return steps;
}

size_t FileSize(const std::string& path)
{
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : size_t(n);
}

}  // namespace

using Playback = RecordingTest;

// Three whole records with distinct values in every field, one cut short
// inside the current key, then two steps past the end of the file. Keys typed
// meanwhile never reach the game.
TEST_F(Playback, PythonWrittenFileFieldByField)
{
    std::vector<int> lengths;
    const std::vector<Fields> expected = ReadExpected(RUNNER_TEST_DATA "/recording/distinct.txt", &lengths);
    ASSERT_EQ(expected.size(), 6u);
    IO_OpenRecording(false, true, RUNNER_TEST_DATA "/recording/distinct.rec");
    ASSERT_TRUE(IO_IsPlayingBack());
    for (size_t step = 0; step < expected.size(); ++step) {
        IO_OnKeyDown('Z', false);
        IO_OnMouseDown(1, 7, 8);
        IO_Update();
        const Fields seen = StateFields(g_InputState);
        for (const auto& [name, values] : expected[step]) EXPECT_EQ(seen.at(name), values) << name << " step " << step;
        EXPECT_EQ(g_KeyboardStringLength, lengths[step]) << "step " << step;
        EXPECT_EQ(g_MouseDeviceX[0], g_InputState.mouseX) << "step " << step;
        EXPECT_EQ(g_MouseDeviceY[0], g_InputState.mouseY) << "step " << step;
    }
    EXPECT_EQ(Log(), "");
}

// Window input recorded over six steps, then played back: the file holds one
// record a step, and each record decodes, and plays back, to the state its
// step saw.
TEST_F(Playback, RecordedRunPlaysBackToTheSameStates)
{
    const std::string file = Path("run.rec");
    IO_OpenRecording(true, false, file);
    ASSERT_TRUE(IO_IsRecording());
    IO_Update();   // the first take-over starts the pending side from the cleared state
    std::vector<Fields> seen{StateFields(g_InputState)};
    const std::vector<std::function<void()>> feeds = {
        [] { IO_OnKeyDown('A', false); IO_OnChar('h'); },
        [] { IO_OnMouseDown(1, 30, 40); IO_OnChar('i'); IO_OnMouseMove(30, 40); },
        [] { IO_OnKeyUp('A'); IO_OnWheelUp(); },
        [] { IO_OnMouseUp(1, 31, 41); IO_OnKeyDown(16, false); IO_OnKeyDown(160, false); },
        [] { IO_OnChar(8); IO_OnWheelDown(); },
    };
    for (const auto& feed : feeds) {
        feed();
        IO_Update();
        seen.push_back(StateFields(g_InputState));
    }
    IO_CloseRecording();
    ASSERT_EQ(FileSize(file), kIORecordSize * seen.size());

    std::vector<uint8_t> bytes(FileSize(file));
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    for (size_t step = 0; step < seen.size(); ++step) {
        InputState decoded;
        EXPECT_EQ(IO_RecordDecode(bytes.data() + step * kIORecordSize, kIORecordSize, decoded), 18);
        EXPECT_EQ(StateFields(decoded), seen[step]) << "step " << step;
    }

    IO_ResetRunState();
    IO_OpenRecording(false, true, file);
    for (size_t step = 0; step < seen.size(); ++step) {
        IO_Update();
        EXPECT_EQ(StateFields(g_InputState), seen[step]) << "step " << step;
    }
    EXPECT_STREQ(IO_GetKeyboardString(), "h");
}

// Playback wins when both are asked for: the file is read, never emptied.
TEST_F(Playback, PlaybackWinsOverRecording)
{
    const std::string file = RUNNER_TEST_DATA "/recording/distinct.rec";
    const size_t size = FileSize(file);
    IO_OpenRecording(true, true, file);
    EXPECT_TRUE(IO_IsPlayingBack());
    EXPECT_FALSE(IO_IsRecording());
    IO_Update();
    IO_CloseRecording();
    EXPECT_EQ(FileSize(file), size);
}

// A file that cannot be opened: one line naming it; playback stays on with no
// input reaching the game, recording writes nothing.
TEST_F(Playback, FileThatCannotBeOpenedIsNamedOnce)
{
    struct Case {
        bool record, playback;
        const char* mode;
    };
    const Case kCases[] = {{false, true, "playback"}, {true, false, "record"}};
    for (const Case& c : kCases) {
        IO_ResetRunState();
        log.Clear();
        const std::string file = Path("missing/folder/input.rec");
        IO_OpenRecording(c.record, c.playback, file);
        EXPECT_EQ(Log(), std::string("Input ") + c.mode + " file " + file + " could not be opened\n");
        EXPECT_EQ(IO_IsPlayingBack(), c.playback);
        IO_Update();
        IO_OnKeyDown('K', false);
        IO_Update();
        EXPECT_EQ(IO_KeyDown('K'), c.record) << c.mode;
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// A playback file must be a regular file: a FIFO without a writer (which a
// plain open would wait on for ever) and a folder are named once and give no
// input, as a file that cannot be opened.
TEST_F(Playback, APlaybackFileThatIsNoRegularFileIsRefusedAtOnce)
{
    struct Case {
        const char* what;
        bool fifo;
    };
    const Case kCases[] = {{"fifo without a writer", true}, {"folder", false}};
    for (const Case& c : kCases) {
        IO_ResetRunState();
        log.Clear();
        const std::string file = Path(c.fifo ? "input.fifo" : "input.folder");
        if (c.fifo) ASSERT_EQ(mkfifo(file.c_str(), 0600), 0) << c.what;
        else ASSERT_TRUE(std::filesystem::create_directory(file)) << c.what;
        IO_OpenRecording(false, true, file);
        EXPECT_EQ(Log(), "Input playback file " + file + " is not a regular file\n") << c.what;
        EXPECT_TRUE(IO_IsPlayingBack()) << c.what;
        IO_Update();
        IO_OnKeyDown('K', false);
        IO_Update();
        EXPECT_FALSE(IO_KeyDown('K')) << c.what;
        IO_CloseRecording();
    }
}

// A record cut short sets only the fields it holds whole.
TEST_F(Playback, ShortRecordSetsWholeFieldsOnly)
{
    InputState s;
    s.lastChar = 'q';
    s.lastKey = 77;
    s.currentKey = 66;
    uint8_t record[kIORecordSize];
    IO_RecordEncode(s, record);
    struct Case {
        size_t size;
        int fields;
    };
    const Case kCases[] = {{0, 0}, {1, 0}, {2, 1}, {2051, 1}, {2052, 2}, {2055, 2}, {2056, 3}, {2059, 3},
                           {2060, 4}, {3033, 17}, {3034, 18}};
    for (const Case& c : kCases) {
        InputState t;
        t.lastChar = 1;
        t.lastKey = 2;
        t.currentKey = 3;
        t.mouseY = 4;
        EXPECT_EQ(IO_RecordDecode(record, c.size, t), c.fields) << c.size;
        EXPECT_EQ(t.lastChar, c.fields >= 1 ? 'q' : 1) << c.size;
        EXPECT_EQ(t.lastKey, c.fields >= 3 ? 77 : 2) << c.size;
        EXPECT_EQ(t.currentKey, c.fields >= 4 ? 66 : 3) << c.size;
        EXPECT_EQ(t.mouseY, c.fields >= 18 ? 0 : 4) << c.size;
    }
}
