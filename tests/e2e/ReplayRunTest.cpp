// Repeatable whole runs: the replay runner (the capture runner with the small
// game of native handlers of harness/ReplayGame.h) runs headless on its
// virtual clock with "-noaudio". A play recorded with "-record" under an
// input script, and the same file played back twice with "-playback", give
// identical CRC-32s of every presented frame: the clicks, the colour that
// randomize and irandom chose and the bar that current_time draws all
// repeat. A different click gives different frames.
#include "PackageWriter.h"
#include "RoomWriter.h"

#include "harness/CaptureRunFixture.h"
#include "harness/ReplayGame.h"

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
    const size_t bytes = size_t(std::filesystem::file_size(rec));
    EXPECT_EQ(bytes % kRecordSize, 0u);
    EXPECT_GE(bytes / kRecordSize, size_t(kFrames));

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

}  // namespace
