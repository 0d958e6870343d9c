// Repeatable whole runs: the replay runner (the capture runner with the small
// game of native handlers of harness/ReplayGame.h) runs headless on its
// virtual clock with "-noaudio". A play recorded with "-record" under an
// input script, and the same file played back twice with "-playback", give
// identical CRC-32s of every presented frame: the clicks, the colour that
// randomize and irandom chose and the bar that current_time draws all
// repeat. A different click gives different frames. The recorded file holds
// one record a step, and Python's struct reader (tests/data/recording)
// decodes it to the states the runner's own reader gives, with the clicks
// where the input script put them.
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "harness/CaptureRunFixture.h"
#include "harness/ReplayGame.h"
#include "runtime/IO_Record.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 30;
constexpr size_t kRecordSize = 3034;

class ReplayRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_replay_" + std::to_string(getpid()); }

    // One object with the game's three handlers, in one 320 x 240 room.
    std::string WritePackage()
    {
        pkgw::PackageWriter w;
        pkgw::Gen8Info g;
        g.gameName = "Replay";
        g.displayName = "Replay";
        g.windowWidth = 320;
        g.windowHeight = 240;
        g.roomOrder = {0};
        pkgw::WriteGEN8(w, g);
        pkgw::WriteOPTN(w, pkgw::OptionsInfo{});
        pkgw::ObjectInfo obj;
        obj.name = "oReplay";
        obj.events[0].push_back({0, kReplayCreateCode, 1});   // Create
        obj.events[6].push_back({53, kReplayClickCode, 1});   // Glob Left Pressed
        obj.events[8].push_back({0, kReplayDrawCode, 1});     // Draw
        pkgw::WriteOBJT(w, {obj}, 15);
        pkgw::RoomInfo room;
        room.name = "rmReplay";
        room.width = 320;
        room.height = 240;
        room.speed = 60;
        pkgw::RoomInstanceInfo inst;
        inst.object = 0;
        inst.id = 100001;
        room.instances.push_back(inst);
        pkgw::WriteROOM(w, {room});
        w.AddStrings();
        pkgw::WriteFileBytes(Path("replay.win"), w.Build());
        return Path("replay.win");
    }

    std::string WriteScript(const char* name, int x, int y)
    {
        std::ofstream s(Path(name));
        s << "5 move " << x << " " << y << "\n5 down 1 " << x << " " << y << "\n8 up 1 " << x << " " << y
          << "\n12 move 200 150\n12 down 1 200 150\n12 up 1 200 150\n";
        return Path(name);
    }

    // The "frame <n> crc <hex>" lines of the last run, in order.
    std::vector<std::string> FrameHashes() const
    {
        std::vector<std::string> out;
        std::istringstream log(Log());
        std::string line;
        while (std::getline(log, line))
            if (line.rfind("frame ", 0) == 0 && line.find(" crc ") != std::string::npos) out.push_back(line);
        return out;
    }

    std::vector<std::string> Run(std::vector<std::string> extra, const std::string& game)
    {
        std::vector<std::string> args = {E2E_REPLAY_RUNNER, std::to_string(kFrames), Path("frame.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const char* a : {"-noaudio", "-game"}) args.push_back(a);
        args.push_back(game);
        const int code = RunProcess(args);
        EXPECT_EQ(code, 0) << Log();
        return FrameHashes();
    }
};

TEST_F(ReplayRun, RecordedPlayReplaysToTheSameFrames)
{
    const std::string game = WritePackage();
    const std::string rec = Path("play.rec");
    const std::vector<std::string> recorded =
        Run({"-input", WriteScript("input.txt", 100, 60), "-record", rec}, game);
    ASSERT_EQ(recorded.size(), size_t(kFrames)) << Log();
    // The bar grows and the clicks appear: the frames are not all alike.
    EXPECT_NE(recorded.front().substr(recorded.front().find(" crc ")),
              recorded.back().substr(recorded.back().find(" crc ")));
    // One record for each step, and a step for each presented frame.
    EXPECT_EQ(size_t(std::filesystem::file_size(rec)), kRecordSize * kFrames);

    const std::vector<std::string> first = Run({"-playback", rec}, game);
    EXPECT_EQ(first, recorded);
    const std::vector<std::string> second = Run({"-playback", rec}, game);
    EXPECT_EQ(second, recorded);

    const std::vector<std::string> other =
        Run({"-input", WriteScript("other.txt", 140, 60), "-record", Path("other.rec")}, game);
    ASSERT_EQ(other.size(), size_t(kFrames));
    EXPECT_NE(other, recorded);
    // Up to the click they are the same run.
    EXPECT_EQ(std::vector<std::string>(other.begin(), other.begin() + 5),
              std::vector<std::string>(recorded.begin(), recorded.begin() + 5));
}

// The Python reader and the runner's reader see the same states in a file
// recorded from injected SDL events: the click down in one step at (100, 60)
// and the tap at (200, 150).
TEST_F(ReplayRun, PythonReaderDecodesARecordedRun)
{
    const std::string game = WritePackage();
    const std::string rec = Path("play.rec");
    ASSERT_EQ(Run({"-input", WriteScript("input.txt", 100, 60), "-record", rec}, game).size(), size_t(kFrames));
    std::ifstream in(rec, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), kRecordSize * kFrames);

    ASSERT_EQ(RunProcess({"/usr/bin/python3", RUNNER_TEST_DATA "/recording/recording.py", "decode", rec}), 0) << Log();
    const std::string decoded = Log();

    std::ostringstream ours;
    std::vector<std::pair<int, int>> clicks;
    for (int step = 0; step < kFrames; ++step) {
        InputState s;
        ASSERT_EQ(IO_RecordDecode(bytes.data() + step * kRecordSize, kRecordSize, s), 18);
        auto line = [&](const char* name, const auto* v, size_t n) {
            ours << step << " " << name;
            for (size_t i = 0; i < n; ++i) ours << " " << (long long)v[i];
            ours << "\n";
        };
        line("lastChar", &s.lastChar, 1);
        line("keyboardString", s.keyboardString, kIOKeyboardStringMax + 1);
        line("lastKey", &s.lastKey, 1);
        line("currentKey", &s.currentKey, 1);
        line("keysHeld", s.keysHeld, kIOKeyCount);
        line("keysReleased", s.keysReleased, kIOKeyCount);
        line("keysPressed", s.keysPressed, kIOKeyCount);
        line("lastButton", s.lastButton, kIOMouseDevices);
        line("currentButton", s.currentButton, kIOMouseDevices);
        line("buttonsHeld", &s.buttonsHeld[0][0], kIOMouseDevices * kIOButtons);
        line("buttonsReleased", &s.buttonsReleased[0][0], kIOMouseDevices * kIOButtons);
        line("buttonsPressed", &s.buttonsPressed[0][0], kIOMouseDevices * kIOButtons);
        line("wheelUp", s.wheelUp, kIOMouseDevices);
        line("wheelDown", s.wheelDown, kIOMouseDevices);
        const int32_t cursor[2] = {s.cursorX, s.cursorY};
        line("cursor", cursor, 2);
        line("mouseX", &s.mouseX, 1);
        line("mouseY", &s.mouseY, 1);
        int length = 0;
        while (length < kIOKeyboardStringMax && s.keyboardString[length]) ++length;
        ours << step << " length " << length << "\n";
        if (s.buttonsPressed[0][0]) clicks.emplace_back(s.mouseX, s.mouseY);
    }
    EXPECT_EQ(decoded, ours.str());
    const std::vector<std::pair<int, int>> want = {{100, 60}, {200, 150}};
    EXPECT_EQ(clicks, want);
}

}  // namespace
