// Fennick played by looking: the capture runner with Fennick's compiled game
// and its player (harness/FennickPlayer.h) on the virtual clock without
// sound. One run plays four deals joined by the restart button, each with a
// planned number of failed tries, and leaves with the exit button; the test
// reads what the player saw from its log. The screens it judged by stay in
// the build tree (fennick_screens).
#include "harness/CaptureRunFixture.h"
#include "harness/ScreenPixels.h"

#include "graphics/Image_PNG.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

class FennickPlayRun : public CaptureRunTest<> {
protected:
    std::string FolderName() const override { return "e2e_fennick_play_" + std::to_string(getpid()); }
};

std::vector<std::smatch> All(const std::string& text, const std::regex& re)
{
    std::vector<std::smatch> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back(*it);
    return out;
}

struct DealCase {
    int misses;
    const char* medal;
};
const DealCase kDeals[] = {{6, "gold"}, {7, "silver"}, {12, "silver"}, {13, "bronze"}};

TEST_F(FennickPlayRun, FourDealsByTheRestartButton)
{
    std::filesystem::create_directories(Path("screens"));
    // Drawn the general way, which the texts' model is exact for
    // (FennickFramesRuleRunTest holds the default drawing to it).
    const int code = RunProcess({E2E_FENNICK_CAPTURE, "30000", Path("last.png"), "-referencegl", "-play",
                                 "6,7,12,13", Path("screens"), FENNICK_PICTURES, "-noaudio"});
    const std::string log = Log();
    ASSERT_EQ(code, 0) << log;
    // The screens stay in the build tree for a person to look at.
    std::error_code ec;
    std::filesystem::create_directories(FENNICK_SCREENS, ec);
    std::filesystem::copy(Path("screens"), FENNICK_SCREENS,
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive,
                          ec);

    // The first screen of the first deal, entered under a held button, shows
    // the twelve backs as PIL draws them over the room's background
    // (tests/data/e2e_fennick/make_backs.py), within 1 in every channel.
    {
        int w = 0, h = 0, rw = 0, rh = 0;
        const std::vector<uint32_t> shot = ScreenPixels_Load(Path("screens/deal1_backs.png"), w, h);
        const std::vector<uint32_t> ref = ScreenPixels_Load(std::string(RUNNER_TEST_DATA) + "/e2e_fennick/backs.png", rw, rh);
        ASSERT_EQ(w, 960);
        ASSERT_EQ(h, 540);
        ASSERT_EQ(rw, w);
        ASSERT_EQ(rh, h);
        int worst = 0;
        for (int k = 0; k < 12; ++k)
            for (int y = 32 + 160 * (k / 4); y < 32 + 160 * (k / 4) + 142; ++y)
                for (int x = 32 + 160 * (k % 4); x < 32 + 160 * (k % 4) + 142; ++x)
                    for (int c = 0; c < 24; c += 8)
                        worst = std::max(worst, std::abs(int(shot[size_t(y) * w + x] >> c & 255) -
                                                         int(ref[size_t(y) * w + x] >> c & 255)));
        EXPECT_LE(worst, 1);
    }
    EXPECT_EQ(log.find("player: failed"), std::string::npos) << log;

    // rmMenu shows within two frames of the start.
    std::smatch menu;
    ASSERT_TRUE(std::regex_search(log, menu, std::regex("capture: room 1 at frame (\\d+)"))) << log;
    EXPECT_LE(std::stoi(menu[1]), 2) << log;

    // Every deal starts with twelve backs (the first one under a button held
    // from the menu), ends with its planned failed tries, which the game's
    // own "tries" agrees with, and the medal for them.
    const auto backs = All(log, std::regex("player: deal (\\d+): 12 backs"));
    const auto overs =
        All(log, std::regex("player: deal (\\d+): game over at frame \\d+, misses (\\d+), tries (-?\\d+), medal (\\w+)"));
    ASSERT_EQ(backs.size(), std::size(kDeals)) << log;
    ASSERT_EQ(overs.size(), std::size(kDeals)) << log;
    for (size_t d = 0; d < std::size(kDeals); ++d) {
        EXPECT_EQ(std::stoi(overs[d][1]), int(d + 1));
        EXPECT_EQ(std::stoi(overs[d][2]), kDeals[d].misses) << "deal " << d + 1;
        EXPECT_EQ(std::stoi(overs[d][3]), kDeals[d].misses) << "deal " << d + 1;
        EXPECT_EQ(overs[d][4].str(), kDeals[d].medal) << "deal " << d + 1;
    }

    // Before the first firework the game-over texts, "Toll gemacht!" and
    // "Fehlversuche: N", equal within 1 what a model draws from the package's
    // fonts with PIL (tests/data/e2e_fennick/make_game_over.py) in the box
    // from (160, 220) to (480, 320).
    for (size_t d = 0; d < std::size(kDeals); ++d) {
        int w = 0, h = 0, rw = 0, rh = 0;
        const std::vector<uint32_t> shot =
            ScreenPixels_Load(Path("screens/deal" + std::to_string(d + 1) + "_texts.png"), w, h);
        const std::vector<uint32_t> ref = ScreenPixels_Load(std::string(RUNNER_TEST_DATA) + "/e2e_fennick/game_over_" +
                                                         std::to_string(kDeals[d].misses) + ".png",
                                                     rw, rh);
        ASSERT_EQ(w, 960) << "deal " << d + 1;
        ASSERT_EQ(rw, 320);
        ASSERT_EQ(rh, 100);
        int worst = 0;
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x)
                for (int c = 0; c < 24; c += 8)
                    worst = std::max(worst, std::abs(int(shot[size_t(220 + y) * w + 160 + x] >> c & 255) -
                                                     int(ref[size_t(y) * rw + x] >> c & 255)));
        EXPECT_LE(worst, 1) << "deal " << d + 1;
    }

    // A miss shows both faces until the step before the judgement, 91 steps
    // after the click, and both backs from then on.
    const auto misses = All(log, std::regex("miss \\d+ \\(\\w \\w\\), backs in step (\\d+) after the click, "
                                            "faces in the step before: (\\w+)"));
    EXPECT_EQ(misses.size(), size_t(6 + 7 + 12 + 13)) << log;
    for (const std::smatch& m : misses) {
        EXPECT_EQ(std::stoi(m[1]), 91) << m[0];
        EXPECT_EQ(m[2].str(), "yes") << m[0];
    }

    // Every match lights its animal's icon: six a deal.
    const auto matches = All(log, std::regex("match \\w, removed in step \\d+ after the click, icon lit: (\\w+)"));
    EXPECT_EQ(matches.size(), size_t(24)) << log;
    for (const std::smatch& m : matches) EXPECT_EQ(m[1].str(), "yes") << m[0];

    // Clicking the face-up card again, or a third card while a pair is judged,
    // changes nothing.
    EXPECT_NE(log.find("face-up card clicked again: 1 card(s) up"), std::string::npos) << log;
    EXPECT_NE(log.find("third card during judging: stays face down"), std::string::npos) << log;

    // The fireworks of alarms 0 and 1: purple, then green particles near
    // (320, 376); the cards' places are empty after the shrink.
    const auto purple = All(log, std::regex("purple particles (\\d+) near"));
    const auto green = All(log, std::regex("green particles (\\d+) near"));
    const auto clear = All(log, std::regex("card places without a card: (\\d+)"));
    ASSERT_EQ(purple.size(), std::size(kDeals)) << log;
    ASSERT_EQ(green.size(), std::size(kDeals)) << log;
    ASSERT_EQ(clear.size(), std::size(kDeals)) << log;
    for (size_t d = 0; d < std::size(kDeals); ++d) {
        EXPECT_GT(std::stoi(purple[d][1]), 20) << "deal " << d + 1;
        EXPECT_GT(std::stoi(green[d][1]), 20) << "deal " << d + 1;
        EXPECT_EQ(std::stoi(clear[d][1]), 12) << "deal " << d + 1;
    }
    EXPECT_NE(log.find("player: leaving by the exit button"), std::string::npos) << log;
}

// The frames' CRC-32 lines of a run's log ("frame N crc X"), in order.
std::vector<std::string> FrameHashes(const std::string& log)
{
    std::vector<std::string> out;
    for (const std::smatch& m : All(log, std::regex("frame \\d+ crc [0-9a-f]{8}"))) out.push_back(m[0]);
    return out;
}

TEST_F(FennickPlayRun, ADealRecordedByThePlayerReplaysToTheSameFrames)
{
    // One deal played by looking, recorded with "-record", then the record
    // alone played back with "-playback": the shuffle, every click and the
    // exit button come back, so each presented frame hashes the same.
    std::filesystem::create_directories(Path("screens"));
    const std::string record = Path("deal.rec");
    ASSERT_EQ(RunProcess({E2E_FENNICK_CAPTURE, "30000", Path("played.png"), "-play", "6", Path("screens"),
                          FENNICK_PICTURES, "-noaudio", "-record", record}),
              0)
        << Log();
    const std::string playedLog = Log();
    ASSERT_NE(playedLog.find("player: leaving by the exit button"), std::string::npos) << playedLog;
    const std::vector<std::string> played = FrameHashes(playedLog);
    ASSERT_GT(played.size(), size_t(500)) << playedLog;
    // One record a step, 3034 bytes each.
    EXPECT_EQ(std::filesystem::file_size(record) % 3034, 0u);
    EXPECT_GE(std::filesystem::file_size(record) / 3034, played.size() - 1);

    ASSERT_EQ(RunProcess({E2E_FENNICK_CAPTURE, "30000", Path("replayed.png"), "-noaudio", "-playback", record}), 0)
        << Log();
    const std::vector<std::string> replayed = FrameHashes(Log());
    EXPECT_EQ(replayed, played);
    // The frames changed as the deal went on (not one still picture).
    std::set<std::string> distinct;
    for (const std::string& h : played) distinct.insert(h.substr(h.find(" crc ")));
    EXPECT_GT(distinct.size(), size_t(50));
}

}  // namespace
