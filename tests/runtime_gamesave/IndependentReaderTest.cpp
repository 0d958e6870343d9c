// The save of the round-trip game, decoded by the independent Python reader
// (tests/data/save/read_save.py, made into sample.expect by make_sample.sh):
// the writer's bytes are the sample's, and the reader, walking the format
// from 53 03 00 00 to the last key slot, finds the game's facts.
#include "GameSaveFixture.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

using namespace savetest;

namespace {

// A file that can't be opened gives an empty vector, so a missing sample shows up as a failed
// comparison.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Declared apart from its definition to carry the format attribute, with which the compiler checks
// the arguments against the format string.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...)
{
    // A longer line would be cut to 511 characters, and a cut fact would no longer match the
    // reader's.
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return text;
}

} // namespace

TEST_F(GameSaveTest, IndependentReaderDecodesTheSave)
{
    BuildSavedState();
    // An ASSERT inside BuildSavedState only returns from that helper, so the test has to stop
    // itself before it saves a half-built game.
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> bytes = Snapshot();
    // The same save through a buffer of alignment 4.
    Buffer_Standard buffer(64, buffer_grow, 4);
    // Writes the unchanged game a second time, so the two saves differ only by the buffer's
    // alignment.
    BufferValueWriter out(&buffer);
    GameSave_Write(out);
    // The buffer's storage can be larger than what was written; Position() marks the end of the
    // save.
    const std::vector<uint8_t> aligned(buffer.GetData(), buffer.GetData() + buffer.Position());
    // With the variable set, the test only produces new sample files and returns, since comparing
    // with the old samples would fail. Both streams are temporaries, closed at the end of their
    // statement, so the files are complete by then.
    if (const char* folder = std::getenv("TQL_WRITE_SAVE_SAMPLE")) {
        std::ofstream(std::string(folder) + "/sample.sav", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(std::string(folder) + "/sample_align4.sav", std::ios::binary)
            .write(reinterpret_cast<const char*>(aligned.data()), std::streamsize(aligned.size()));
        return;
    }
    const std::string dir = std::string(RUNNER_TEST_DATA) + "/save/";
    EXPECT_EQ(ReadFile(dir + "sample.sav"), bytes) << "the sample is out of date: run make_sample.sh";
    EXPECT_EQ(ReadFile(dir + "sample_align4.sav"), aligned) << "the sample is out of date: run make_sample.sh";
    // Read with alignment 4, the aligned save holds the same facts; only its
    // length differs.
    std::ifstream plainFacts(dir + "sample.expect"), alignedFacts(dir + "sample_align4.expect");
    std::string a, b;
    size_t lines = 0;
    while (std::getline(plainFacts, a)) {
        ASSERT_TRUE(std::getline(alignedFacts, b)) << "the aligned reading ends early";
        // The end line holds the save's length, which alignment padding changes, so it is checked
        // against the aligned size. Other lines have to be equal in both readings.
        if (a.rfind("end ", 0) == 0) EXPECT_EQ(b, Line("end %zu", aligned.size()));
        else EXPECT_EQ(a, b);
        ++lines;
    }
    // Without this, a missing or empty sample.expect would run the loop zero times and pass.
    EXPECT_GT(lines, 50u);

    // A set makes the lookup independent of line order, but a wanted line has to match a whole
    // fact exactly.
    std::set<std::string> facts;
    std::ifstream expect(dir + "sample.expect");
    for (std::string line; std::getline(expect, line);) facts.insert(line);
    ASSERT_FALSE(facts.empty());

    // Literal facts come from StartGame and BuildSavedState; those that depend on run-time
    // counters are built with Line. Some are derived: the view at 10.75, -3.5 is saved as 10 -3,
    // cut toward zero; speeds 3 and -4 give speed 5 and direction 53.13; array index 32000 starts
    // row 1, hence two rows.
    std::vector<std::string> wanted = {
        "tag 851",
        "run room 1",
        "run new_room -1",
        "run score 1234",
        "run show_score 1",
        "run caption_score 'Points: '",
        "run caption_lives <absent>",
        "run caption_health 'Health: '",
        "run lives 3",
        "run health 87.5",
        "run cursor 4",
        "run steps 321",
        "globals 3",
        "global 0 string 'hello save'",
        "global 1 array 2 [real 1.0, real 2.0] [real 3.0]",
        "global 2 real 42.0",
        Line("global_flags %d set 1", g_GlobalVarFlagCount),
        Line("rooms %d last_instance %d last_tile %d", g_RoomStateCount, g_LastInstanceId, g_LastTileId),
        "slot 0 held 1",
        "slot 1 held 1",
        "slot 2 held 0",
        "room 1 caption 'Playing' size 640 480 speed 30 persistent 0 colour 12632256 show 1 code ''",
        "room 1 views 1",
        "room 1 view 0 at 10 -3 size 640 480 port 0 0 640 480 object -1",
        Line("room 1 tiles %d", g_RunRoom->tileCount),
        "room 1 tile 10000001 at 8.0 16.0 depth 1000.0 background 2",
        Line("room 1 tile %d at 5.0 0.0 depth 7.0 background -1", g_LastTileId),
        "room 0 active 2",
        "room 0 deactivated 1",
        "room 0 deactivated 100002 object 1 deactivated 1",
        "instance 100001 property 'bonus' real 77.5",
        "instance 100001 slot 0 string 'kept text'",
        "instance 100001 alarms -1 -1 -1 9 -1 -1 -1 -1 -1 -1 -1 -1",
        "instance 100004 position 123.25 -4.5 depth 0.0",
        "instance 100004 motion 3.0 -4.0 5.0 53.130104064941406",
        Line("instance 100004 image_blend %u timeline 2 running 1 outside 1 endaction 3", 0x123456u),
        "instance 100004 slots 2",
        "instance 100004 slot 1 string 'second slot'",
        "keys 128",
        "key 0 flags 3 rect 10 20 40 60 size 30 40 key 65 button 0",
        Line("end %zu", bytes.size()),
    };
    // Each room's active list in the order the save holds it.
    for (int r = 0; r < 2; ++r) {
        // Only rooms 0 and 1 are walked, because room 2 was never entered and its slot holds no
        // state. Room 0 counts 2 active instances, as the deactivated 100002 is in the other list.
        wanted.push_back(Line("room %d active %d", r, g_RoomStates[r]->activeCount));
        for (CInstance* i = g_RoomStates[r]->activeHead; i; i = i->next)
            wanted.push_back(Line("room %d active %d object %d deactivated 0", r, i->id, i->object_index));
    }
    // EXPECT rather than ASSERT, so one run reports every fact that wasn't found.
    for (const std::string& w : wanted) EXPECT_TRUE(facts.count(w)) << "the reader did not find: " << w;
}
